// rtf_export_interop_test.cpp - rtf_export's RTF read by unrtf and LibreOffice: a text file's words, and the
// WordPerfect 5.x samples as LibreOffice shows the originals (text, attributes, tables, notes, headers).
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "rtf_export_test_util.h"

namespace {

bool tool_available(const std::string& command)
{
    return run_command("command -v " + command + " >/dev/null 2>&1") == 0;
}

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!tool_available(name)) {                                 \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

// One LibreOffice start converts all files; its exit status says nothing, so callers look for the outputs.
void soffice_convert(const std::string& dir, const std::string& filter, const std::string& to,
                     const std::vector<std::string>& files, const std::string& outdir)
{
    std::string cmd = "cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                      "/lo-profile --headless --norestore " + (filter.empty() ? "" : "--infilter=\"" + filter + "\" ") +
                      "--convert-to " + to + " --outdir " + outdir;
    for (const std::string& f : files) cmd += " '" + f + "'";
    std::string out;
    run_command(cmd + " 2>&1", &out);
}

std::string strip_bom(const std::string& s) { return s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? s.substr(3) : s; }

// Words split at white space; LibreOffice's non-breaking hyphen (U+2011) reads as "-".
std::vector<std::string> words_of(std::string text)
{
    for (size_t at; (at = text.find("\xE2\x80\x91")) != std::string::npos;) text.replace(at, 3, "-");
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

const char k_text[] =
    "Plain text through RTF: a back\\slash, {braces} and a literal \\par stay text.\n"
    "A second line with more words, digits 1234 and punctuation; see: here!\n"
    "\n"
    "A new paragraph after an empty line, with a-hyphen.\n";

TEST(RtfExportInterop, PlainTextReadsTheSameInUnrtfAndLibreOffice)
{
    REQUIRE_TOOL("unrtf");
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtfx_interop_text");
    write_file(dir + "/in.txt", k_text);
    ConversionResult r = run_conversion(test_request("plain_text_import", "rtf_export", dir + "/in.txt", dir + "/doc.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::vector<std::string> expected = words_of(k_text);

    std::string unrtf;
    ASSERT_EQ(run_command("unrtf --text " + dir + "/doc.rtf 2>/dev/null", &unrtf), 0);
    size_t body = unrtf.find("-----------------");
    ASSERT_NE(body, std::string::npos) << unrtf;
    // A text file's "-" is the ordinary hyphen, which unrtf keeps (it drops only \_).
    EXPECT_EQ(words_of(unrtf.substr(body + 17)), expected) << unrtf;

    soffice_convert(dir, "", "txt:Text", {"doc.rtf"}, dir + "/lo");
    ASSERT_TRUE(file_exists(dir + "/lo/doc.txt")) << "LibreOffice did not read the RTF";
    std::string lo = strip_bom(read_file(dir + "/lo/doc.txt"));
    EXPECT_EQ(words_of(lo), expected) << lo;
    EXPECT_NE(lo.find("back\\slash, {braces} and a literal \\par stay"), std::string::npos) << lo;
}

// The stream's hyphen byte (a non-breaking hyphen; WordPerfect documents use it for the hyphens of
// compound words) is written so that unrtf keeps it as "-" and LibreOffice shows U+2011, and the
// RTF import reads it back as the same byte.
TEST(RtfExportInterop, TheHyphenByteKeepsItsWordsInEveryReader)
{
    REQUIRE_TOOL("unrtf");
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtfx_interop_hyphen");
    write_file(dir + "/in.rtf", "{\\rtf1\\ansi least\\_squares fit\\par}");
    ConversionResult r = run_conversion(test_request("rtf_import", "rtf_export", dir + "/in.rtf", dir + "/doc.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string unrtf;
    ASSERT_EQ(run_command("unrtf --text " + dir + "/doc.rtf 2>/dev/null", &unrtf), 0);
    EXPECT_NE(unrtf.find("least-squares fit"), std::string::npos) << unrtf;
    soffice_convert(dir, "", "txt:Text", {"doc.rtf"}, dir + "/lo");
    std::string lo = strip_bom(read_file(dir + "/lo/doc.txt"));
    EXPECT_NE(lo.find("least\u2011squares fit"), std::string::npos) << lo;
    r = run_conversion(test_request("rtf_import", "token_trace", dir + "/doc.rtf", dir + "/trace.txt"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string trace = read_file(dir + "/trace.txt");
    EXPECT_NE(trace.find("TK_TEXT \"-squares fit\""), std::string::npos) << trace;
}

// Reads two LibreOffice HTML files: the original's and the RTF's. Prints, per measure, the
// original's count or coverage: how much of the original's shown text (hidden text left out,
// white space removed, characters that the 1252 code page lacks left out) the RTF's reading holds
// in order, in all and under each of bold, italic and underline; and the counts of tables, cells,
// notes, headers and footers in both.
const char k_compare_py[] = R"PY(
import sys, difflib
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(); self.stack = []; self.hidden = 0; self.skip = 0
        self.text = []; self.attr = {'b': [], 'i': [], 'u': []}
        self.count = {'tables': 0, 'notes': 0, 'headers': 0, 'footers': 0}
        self.cells = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs); hidden = 'display: none' in (a.get('style') or '')
        self.stack.append((tag, hidden)); self.hidden += hidden
        if tag in ('style', 'title'): self.skip += 1
        if tag == 'table': self.count['tables'] += 1
        if tag == 'td': self.cell = []
        if tag == 'a' and a.get('class') in ('sdfootnoteanc', 'sdendnoteanc'): self.count['notes'] += 1
        if tag == 'div' and a.get('title') == 'header': self.count['headers'] += 1
        if tag == 'div' and a.get('title') == 'footer': self.count['footers'] += 1
    def handle_endtag(self, tag):
        while self.stack:
            t, h = self.stack.pop(); self.hidden -= h
            if t in ('style', 'title'): self.skip -= 1
            if t == 'td' and self.cell is not None: self.cells.append(''.join(self.cell)); self.cell = None
            if t == tag: break
    def handle_data(self, data):
        if self.hidden or self.skip: return
        d = ''.join(c for c in data.replace('\u2011', '-') if not c.isspace() and c.encode('cp1252', 'ignore'))
        self.text.append(d)
        if self.cell is not None: self.cell.append(d)
        tags = [t for t, h in self.stack]
        for k, names in (('b', ('b', 'strong')), ('i', ('i', 'em')), ('u', ('u',))):
            if any(n in tags for n in names): self.attr[k].append(d)
def read(path):
    r = Reader(); r.feed(open(path, encoding='utf-8', errors='replace').read()); return r
def coverage(a, b):
    if not a: return 1.0
    m = difflib.SequenceMatcher(None, a, b, autojunk=False)
    return sum(x.size for x in m.get_matching_blocks()) / len(a)
o, x = read(sys.argv[1]), read(sys.argv[2])
print('text', round(coverage(''.join(o.text), ''.join(x.text)), 4))
print('extra', round(coverage(''.join(x.text), ''.join(o.text)), 4))
for k in 'biu': print(k, round(coverage(''.join(o.attr[k]), ''.join(x.attr[k])), 4))
for k in o.count: print(k, o.count[k], x.count[k])
# Cells the original shows with text, and how many of them the RTF's tables show too.
wanted = [c for c in o.cells if c]
print('cells', len(wanted), sum(1 for c in wanted if c in x.cells))
)PY";

struct Measures {
    std::map<std::string, double> coverage;
    std::map<std::string, std::pair<int, int>> counts;
};

Measures compare_html(const std::string& dir, const std::string& original, const std::string& converted)
{
    Measures m;
    std::string out;
    run_command("python3 " + dir + "/compare.py '" + original + "' '" + converted + "'", &out);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string key;
        double a = 0, b = -1;
        f >> key >> a;
        if (f >> b)
            m.counts[key] = {(int)a, (int)b};
        else
            m.coverage[key] = a;
    }
    return m;
}

TEST(RtfExportInterop, WordPerfectSamplesShowInLibreOfficeAsTheOriginalsDo)
{
    REQUIRE_TOOL("soffice");
    REQUIRE_TOOL("python3");
    // The samples LibreOffice reads itself: not the encrypted one, nor the double-byte edition.
    const char* const samples[] = {
        "wordperfect/wordperfect5/data/test5.wp",    "wordperfect/wordperfect5/data/chars5.wp",   "wordperfect/wordperfect5/data/equation5.wp",
        "wordperfect/wordperfect5/data/images5.wp",  "wordperfect/wordperfect5/data/prn_test5.wp", "wordperfect/wordperfect5/data/texchars.wp",
        "corpus/wordperfect51/testWordPerfect_51_52.doc",
    };
    std::string dir = scratch_dir("rtfx_interop_wp5");
    write_file(dir + "/compare.py", k_compare_py);
    std::vector<std::string> originals, rtfs;
    for (const char* s : samples) {
        std::string name = std::string(s).substr(std::string(s).rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        std::string src = std::string(XLAT_SOURCE_DIR) + "/tests/" + s;
        write_file(dir + "/" + name + ".wp", read_file(src));
        ConversionResult r = run_conversion(test_request("wordperfect5_import", "rtf_export", src, dir + "/" + name + ".rtf"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << name << ": " << r.message;
        std::string why;
        EXPECT_TRUE(rtf_groups_balanced(read_file(dir + "/" + name + ".rtf"), &why)) << name << ": " << why;
        originals.push_back(name + ".wp");
        rtfs.push_back(name + ".rtf");
    }
    soffice_convert(dir, "WordPerfect", "html", originals, dir + "/original");
    soffice_convert(dir, "Rich Text Format", "html", rtfs, dir + "/rtf");
    for (const std::string& o : originals) {
        std::string name = o.substr(0, o.size() - 3);
        std::string a = dir + "/original/" + name + ".html", b = dir + "/rtf/" + name + ".html";
        ASSERT_TRUE(file_exists(a)) << "LibreOffice did not read " << o;
        ASSERT_TRUE(file_exists(b)) << "LibreOffice did not read " << name << ".rtf";
        Measures m = compare_html(dir, a, b);
        ASSERT_EQ(m.coverage.size(), 5u) << name;
        EXPECT_GE(m.coverage["text"], 0.995) << name;
        EXPECT_GE(m.coverage["b"], 0.95) << name;
        EXPECT_GE(m.coverage["i"], 0.95) << name;
        EXPECT_GE(m.coverage["u"], 0.95) << name;
        // The RTF may show more (box contents that LibreOffice's WordPerfect reader leaves out), not less.
        for (const char* k : {"tables", "notes", "headers", "footers"})
            EXPECT_GE(m.counts[k].second, m.counts[k].first) << name << " " << k;
        EXPECT_EQ(m.counts["notes"].second, m.counts["notes"].first) << name;
        EXPECT_EQ(m.counts["cells"].second, m.counts["cells"].first) << name << ": cells with text found";
    }
}

// A header A on every page and a header B on even pages (WordPerfect's usual pair), and footers
// on odd and even pages: LibreOffice shows A on odd pages, A and B on even pages, each footer on
// its own pages (read from the page styles of the document it makes of the RTF).
TEST(RtfExportInterop, HeaderKindsShowInLibreOfficeOnTheirPages)
{
    REQUIRE_TOOL("soffice");
    REQUIRE_TOOL("python3");
    std::string dir = scratch_dir("rtfx_interop_hf");
    write_file(dir + "/in.tks",
               "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Alphahead\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n"
               "TK_HF_HEADER_B occurrence=4\nTK_TEXT \"Betaeven\"\nTK_HARD_RETURN\nTK_HF_HEADER_B\n"
               "TK_HF_FOOTER_A occurrence=2\nTK_TEXT \"Oddfoot\"\nTK_HARD_RETURN\nTK_HF_FOOTER_A\n"
               "TK_HF_FOOTER_B occurrence=4\nTK_TEXT \"Evenfoot\"\nTK_HARD_RETURN\nTK_HF_FOOTER_B\n"
               "TK_TEXT \"Body words\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"Page two\"\nTK_HARD_RETURN\n");
    ConversionResult r = run_conversion(test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/doc.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    soffice_convert(dir, "", "odt", {"doc.rtf"}, dir + "/lo");
    ASSERT_TRUE(file_exists(dir + "/lo/doc.odt")) << "LibreOffice did not read the RTF";
    std::string out;
    ASSERT_EQ(run_command("python3 -c \"import re,sys,zipfile\n"
                          "s=zipfile.ZipFile(sys.argv[1]).read('styles.xml').decode()\n"
                          "for k,t in re.findall(r'<style:(header|header-left|footer|footer-left)[ >](.*?)</style:\\\\1>',s):"
                          " print(k+':'+' '.join(re.sub('<[^>]+>',' ',t).split()))\" '" +
                              dir + "/lo/doc.odt'",
                          &out),
              0)
        << out;
    std::map<std::string, std::string> shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(':');
        if (colon != std::string::npos) shown[line.substr(0, colon)] += line.substr(colon + 1) + " ";
    }
    EXPECT_NE(shown["header"].find("Alphahead"), std::string::npos) << out;
    EXPECT_EQ(shown["header"].find("Betaeven"), std::string::npos) << out;
    EXPECT_NE(shown["header-left"].find("Alphahead"), std::string::npos) << out;
    EXPECT_NE(shown["header-left"].find("Betaeven"), std::string::npos) << out;
    EXPECT_NE(shown["footer"].find("Oddfoot"), std::string::npos) << out;
    EXPECT_EQ(shown["footer"].find("Evenfoot"), std::string::npos) << out;
    EXPECT_NE(shown["footer-left"].find("Evenfoot"), std::string::npos) << out;
}

// Real RTF from other writers, RTF -> RTF: LibreOffice shows at least 99 percent of the text it shows
// for the original, and little it does not show (no information items, no field instructions in
// the body). One LibreOffice call reads all of them.
TEST(RtfExportInterop, RealRtfFilesShowInLibreOfficeAsTheOriginalsDo)
{
    REQUIRE_TOOL("soffice");
    REQUIRE_TOOL("python3");
    // Word 2016, Word (the corpus file), WordPad, and the review's reproducers of leaked text.
    const char* const samples[] = {
        "corpus/rtf/testRTF.rtf",       "rtf/rtf_import/data/writers/word2016.rtf", "rtf/rtf_import/data/corpus/wordpad_chinese.rtf",
        "rtf/rtf_import/data/faults/info_items.rtf", "rtf/rtf_import/data/faults/xe_field.rtf",
    };
    std::string dir = scratch_dir("rtfx_interop_rtf");
    write_file(dir + "/compare.py", k_compare_py);
    std::vector<std::string> files, names;
    for (const char* s : samples) {
        std::string name = std::string(s).substr(std::string(s).rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        std::string src = std::string(XLAT_SOURCE_DIR) + "/tests/" + s;
        write_file(dir + "/" + name + ".rtf", read_file(src));
        ConversionResult r = run_conversion(test_request("rtf_import", "rtf_export", src, dir + "/" + name + "_x.rtf"));
        ASSERT_TRUE(conversion_succeeded(r.status)) << name << ": " << r.message;
        std::string why;
        EXPECT_TRUE(rtf_groups_balanced(read_file(dir + "/" + name + "_x.rtf"), &why)) << name << ": " << why;
        files.push_back(name + ".rtf");
        files.push_back(name + "_x.rtf");
        names.push_back(name);
    }
    soffice_convert(dir, "Rich Text Format", "html", files, dir + "/html");
    for (const std::string& name : names) {
        std::string a = dir + "/html/" + name + ".html", b = dir + "/html/" + name + "_x.html";
        ASSERT_TRUE(file_exists(a)) << "LibreOffice did not read " << name;
        ASSERT_TRUE(file_exists(b)) << "LibreOffice did not read " << name << "_x.rtf";
        Measures m = compare_html(dir, a, b);
        EXPECT_GE(m.coverage["text"], 0.99) << name;
        // What the RTF shows besides: the text of \\tc entries (read as marked text) and list bullets
        // kept as text; the reproducers show nothing besides.
        EXPECT_GE(m.coverage["extra"], name.find("info_") == 0 || name == "xe_field" ? 0.999 : 0.9) << name;
        EXPECT_EQ(m.counts["notes"].second, m.counts["notes"].first) << name;
    }
}

}  // namespace
