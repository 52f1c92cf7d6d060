// corpus_oracle_test.cpp - every real document of the corpus (and the WordPerfect files that come
// with wp2latex) through xlat into RTF, read by LibreOffice, against LibreOffice's reading of the
// original: the output keeps at least 97% of the reader's characters, or xlat exits 3 with a line
// that names what it left out. Password-protected files are refused with their reason.
//
// Characters are compared, not words: the two readings break words apart differently where a tab,
// a footnote number or a replaced character stands, while a lost word loses its letters either way.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kWp2latex = "/usr/share/doc/wp2latex/examples/";

// What xlat must do with a file: read it whole (the reader's characters kept), or refuse it.
enum Want { KEEP, REFUSE_PROTECTED };

struct CorpusFile {
    const char* path;    // under tests/corpus/, or "@" and a name among wp2latex's examples
    const char* import;  // the filter detection must name, and the one the conversion uses
    Want want;
    const char* detected = nullptr;  // what detection says where it names no filter
};

const CorpusFile kFiles[] = {
    {"wordperfect42/testWordPerfect_42.doc", "wordperfect42_import", KEEP},
    {"wordperfect51/testWordPerfect_51_52.doc", "wordperfect5_import", KEEP},
    {"wordperfect6/testWordPerfect_6_61.wpd", "wordperfect6_import", KEEP},
    {"wordperfect6/feature_test.wpd", "wordperfect6_import", KEEP},
    {"wordperfect6/header_footer.wpd", "wordperfect6_import", KEEP},
    {"rtf/testRTF.rtf", "rtf_import", KEEP},
    {"rtf/testRTFWithCurlyBraces.rtf", "rtf_import", KEEP},
    {"rtf/testRTF-ms932.rtf", "rtf_import", KEEP},
    {"rtf/wordpad_chinese.rtf", "rtf_import", KEEP},
    {"write/testWindowsWrite.wri", "write_import", KEEP},
    {"write/README_write3.wri", "write_import", KEEP},
    {"winword2/NEWSSLID.DOC", "winword2_import", KEEP},
    {"winword6/Word6_sections2.doc", "winword6_import", KEEP},
    {"winword6/resume_57843.doc", "winword6_import", KEEP},
    {"winword6/wv-95list.doc", "winword6_import", KEEP},
    {"worddos/register_worddos4.doc", "worddos_import", KEEP},
    {"@RTassays2.wp", "macwordperfect2_import", KEEP},
    {"@algeria3.wp", "macwordperfect3_import", KEEP},
    {"@chars5.wp", "wordperfect5_import", KEEP},
    {"@chars6.wp", "wordperfect6_import", KEEP},
    {"@equation5.wp", "wordperfect5_import", KEEP},
    {"@images5.wp", "wordperfect5_import", KEEP},
    {"@prn_test5.wp", "wordperfect5_import", KEEP},
    {"@test5.wp", "wordperfect5_import", KEEP},
    {"@texchars.wp", "wordperfect5_import", KEEP},
    {"@torture4.wp", "wordperfect42_import", KEEP},
    {"@crypt1.wp", "wordperfect42_import", REFUSE_PROTECTED},
    {"@crypt4.wp", "wordperfect42_import", REFUSE_PROTECTED},
    {"@crypt5.wp", "wordperfect5_import", REFUSE_PROTECTED},
    {"@crypt3.wp", "macwordperfect3_import", REFUSE_PROTECTED, "not recognised: a Macintosh WordPerfect document of version 4"},
};

// Files no reader here can judge, and why (their own tests cover them with round trips).
const char* const kNoReader[] = {
    "amipro/testAmiPro30.sam: LibreOffice reads Ami Pro as plain text",
    "dca/testIBM_DCA.rft: no program here reads DCA",
    "wordstar/SAMPLE.WS, wordstar/BOLD.WS: LibreOffice reads WordStar as plain text",
    "wp2latex's FormTab5FE.wp: the double-byte 5.1 edition, which LibreOffice does not load",
};

std::string source_of(const CorpusFile& f)
{
    if (f.path[0] == '@') return kWp2latex + (f.path + 1);
    return std::string(XLAT_CORPUS_DIR) + "/" + f.path;
}

// A name for the file's copies in the scratch folder: its folder and name, '/' made '_'.
std::string flat_name(const CorpusFile& f)
{
    std::string n = f.path[0] == '@' ? std::string("wp2latex_") + (f.path + 1) : f.path;
    for (char& c : n)
        if (c == '/' || c == ' ') c = '_';
    return n;
}

// Appends code point cp to s as UTF-8.
void put_utf8(std::string& s, unsigned cp)
{
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | (cp >> 18));
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
}

// LibreOffice's HTML as text: the style sheet and head dropped, every tag a blank, entities decoded.
std::string html_text(const std::string& html)
{
    std::string text;
    size_t body = html.find("<body");
    for (size_t i = body == std::string::npos ? 0 : body; i < html.size(); ++i) {
        char c = html[i];
        if (c == '<') {
            size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            text += ' ';
            i = end;
        } else if (c == '&') {
            size_t end = html.find(';', i);
            if (end == std::string::npos || end - i > 10) {
                text += c;
                continue;
            }
            std::string e = html.substr(i + 1, end - i - 1);
            if (!e.empty() && e[0] == '#') {
                unsigned cp = e.size() > 1 && (e[1] == 'x' || e[1] == 'X') ? (unsigned)strtoul(e.c_str() + 2, nullptr, 16)
                                                                          : (unsigned)strtoul(e.c_str() + 1, nullptr, 10);
                put_utf8(text, cp);
            } else if (e == "amp") {
                text += '&';
            } else if (e == "lt") {
                text += '<';
            } else if (e == "gt") {
                text += '>';
            } else {
                text += ' ';
            }
            i = end;
        } else {
            text += c;
        }
    }
    return text;
}

// The counts of the characters that carry content: ASCII letters and digits, and every character
// beyond ASCII but the blanks, joiners, marks and hyphens readers put of their own accord.
std::map<unsigned, int> content_chars(const std::string& text)
{
    std::map<unsigned, int> counts;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = (unsigned char)text[i];
        unsigned cp = b;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (len > 1) {
            cp = b & (0x3F >> (len - 1));
            for (int k = 1; k < len && i + k < text.size(); k++) cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3F);
        }
        i += len;
        bool blank = cp == 0xA0 || cp == 0xAD || cp == 0xFEFF || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x2011 ||
                     cp == 0x2028 || cp == 0x2029 || cp == 0xFFFD;
        if (cp < 0x80 ? isalnum((int)cp) != 0 : !blank) counts[cp]++;
    }
    return counts;
}

// The share of the reference's characters (with their counts) that got holds.
double char_share(const std::map<unsigned, int>& ref, const std::map<unsigned, int>& got, std::string* missing)
{
    long total = 0, kept = 0;
    for (const auto& [cp, n] : ref) {
        total += n;
        auto it = got.find(cp);
        int have = it == got.end() ? 0 : it->second;
        kept += std::min(n, have);
        if (have < n && missing->size() < 120) put_utf8(*missing, cp);
    }
    return total == 0 ? 1.0 : (double)kept / (double)total;
}

bool have_tool(const std::string& name)
{
    if (run_command("command -v " + name + " >/dev/null 2>&1") == 0) return true;
    if (getenv("CI")) ADD_FAILURE() << name << " is missing (scripts/setup-deps.sh installs it)";
    return false;
}

struct XlatRun {
    int exit = -1;
    std::string err;
};

XlatRun xlat(const std::string& args)
{
    XlatRun r;
    std::string out;
    int rc = run_command(std::string(XLAT_TEST_BIN_DIR) + "/xlat " + args + " 2>&1", &out);
    r.exit = rc;
    r.err = out;
    return r;
}

TEST(CorpusOracle, EveryRealDocumentKeepsWhatLibreOfficeReadsOrSaysWhatItLeftOut)
{
    if (!have_tool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    if (run_command("test -d " + kWp2latex) != 0) {
        if (getenv("CI")) ADD_FAILURE() << "wp2latex's examples are missing (scripts/setup-deps.sh installs wp2latex)";
        else GTEST_SKIP() << "wp2latex is not installed";
        return;
    }
    std::string dir = scratch_dir("corpus_oracle");
    run_command("mkdir -p '" + dir + "/out'");
    std::string files;
    std::map<std::string, XlatRun> runs;
    for (const CorpusFile& f : kFiles) {
        std::string src = source_of(f), name = flat_name(f);
        XlatRun d = xlat("detect '" + src + "'");
        std::string named = f.detected ? f.detected : std::string(": ") + f.import;
        EXPECT_NE(d.err.find(named), std::string::npos) << f.path << ": " << d.err;
        XlatRun r = xlat(std::string("convert --date 2026-01-01T00:00 --from ") + f.import + " --to rtf_export '" + src + "' '" + dir + "/ours_" + name + ".rtf'");
        runs[name] = r;
        if (f.want == REFUSE_PROTECTED) {
            EXPECT_EQ(r.exit, 1) << f.path;
            EXPECT_NE(r.err.find("password-protected"), std::string::npos) << f.path << ": " << r.err;
            continue;
        }
        ASSERT_TRUE(r.exit == 0 || r.exit == 3) << f.path << " exit " << r.exit << ": " << r.err;
        // The original under a name of its own, so that the two readings land apart.
        run_command("cp '" + src + "' '" + dir + "/orig_" + name + "'");
        files += " '" + dir + "/orig_" + name + "' '" + dir + "/ours_" + name + ".rtf'";
    }
    std::string log;
    run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore --convert-to html --outdir '" + dir +
                    "/out'" + files + " 2>&1",
                &log);
    std::string table;
    for (const CorpusFile& f : kFiles) {
        if (f.want != KEEP) continue;
        std::string name = flat_name(f), stem = name.substr(0, name.rfind('.'));
        std::string ref_html = read_file(dir + "/out/orig_" + stem + ".html");
        std::string our_html = read_file(dir + "/out/ours_" + name + ".html");
        ASSERT_FALSE(ref_html.empty()) << f.path << ": LibreOffice did not read the original\n" << log;
        ASSERT_FALSE(our_html.empty()) << f.path << ": LibreOffice did not read our RTF\n" << log;
        std::string missing;
        double share = char_share(content_chars(html_text(ref_html)), content_chars(html_text(our_html)), &missing);
        const XlatRun& r = runs[name];
        char line[200];
        snprintf(line, sizeof line, "%-44s %.3f exit %d\n", f.path, share, r.exit);
        table += line;
        if (share >= 0.97) continue;
        // Below the mark only with the loss named: a warning line of xlat's own.
        EXPECT_EQ(r.exit, 3) << f.path << " keeps " << share << " of LibreOffice's characters with exit 0; short: " << missing;
        EXPECT_NE(r.err.find("xlat: "), std::string::npos) << f.path << ": no warning names the loss";
    }
    std::cout << "share of the reader's characters, per file:\n" << table;
    for (const char* n : kNoReader) std::cout << "not judged: " << n << "\n";
}

}  // namespace
