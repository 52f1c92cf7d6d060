// rtf_writers_test.cpp - RTF as current writers emit it: the reported reproducers as text and through
// rtf_export in LibreOffice, real writers' files RTF -> RTF, WordPerfect samples -> RTF, linear look-aheads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "charmap.h"
#include "rtf_test_util.h"

namespace {

// `command -v` exits with 0 when the shell can find the command. The name is put into the shell
// line unquoted, so it has to be a plain word.
bool tool_available(const std::string& command) { return run_command("command -v " + command + " >/dev/null 2>&1") == 0; }

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!tool_available(name)) {                                 \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

// Root of the source tree, supplied by the build as a macro; fixture and corpus paths are appended
// to it with a leading slash.
const std::string kSource = XLAT_SOURCE_DIR;

// One LibreOffice start turns every file into UTF-8 text in dir/txt (NAME.txt for NAME.ext).
void soffice_text(const std::string& dir, const std::vector<std::string>& files)
{
    std::string cmd = "cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                      "/lo-profile --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir txt";
    // Single quotes keep blanks in a name together; a name that itself holds a single quote would
    // break the command.
    for (const std::string& f : files) cmd += " '" + f + "'";
    // The exit status is dropped. A file that LibreOffice could not convert shows up later as a
    // missing NAME.txt, which lo_text turns into an empty string.
    run_command(cmd + " >/dev/null 2>&1");
}

// name is the converted file's name without its last extension: "a.orig.rtf" was written as
// txt/a.orig.txt, so the caller passes "a.orig". A missing file gives "", which makes a caller's
// search for expected text fail rather than stop the test run.
std::string lo_text(const std::string& dir, const std::string& name)
{
    std::string path = dir + "/txt/" + name + ".txt";
    if (!file_exists(path)) return "";
    std::string t = read_file(path);
    // Drops the three-byte UTF-8 byte order mark if the text starts with one, so that it does not
    // stick to the first word.
    return t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? t.substr(3) : t;
}

// Splits at white space, so line breaks, tabs and runs of blanks make no difference to a
// comparison. It also splits a command's output into paths, which works only for paths without
// blanks.
std::vector<std::string> blank_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Share of the reference's words (with their counts) that the other text has too.
double kept_share(const std::string& reference, const std::string& other)
{
    // Counts each word of the other text, so that a repeated word has to be there as often as the
    // reference has it.
    std::map<std::string, int> have;
    for (const std::string& w : blank_words(other)) have[w]++;
    std::vector<std::string> ref = blank_words(reference);
    size_t kept = 0;
    // Each match uses up one occurrence. Reference "a a b" against "a b b": the first a is kept,
    // the second finds the count at 0, b is kept, so the share is 2/3. Word order is not compared,
    // and extra words in the other text do not lower the share.
    for (const std::string& w : ref)
        if (have[w]-- > 0) kept++;
    // An empty reference counts as fully kept, which also avoids dividing by zero. Callers that
    // need real text must check the reference for words first.
    return ref.empty() ? 1.0 : (double)kept / (double)ref.size();
}

// Runs one conversion between two named formats on top of the defaults of test_request.
// out_code_page replaces the request's value in every call, also when it is the default -1.
ConversionResult convert(const std::string& from, const std::string& to, const std::string& in, const std::string& out,
                         int32_t out_code_page = -1)
{
    ConversionRequest rq = test_request(from, to, in, out);
    rq.out_code_page = out_code_page;
    return run_conversion(rq);
}

// One small RTF document with what must come out of it on two routes: as plain text in a given
// code page, and as RTF read back by LibreOffice. Both tests walk the same table, so a new row is
// checked on both routes.
struct Reproducer {
    // Becomes the test's name and part of file and directory names, so it must be unique and made
    // of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    std::string rtf;
    int32_t code_page;     // of the plain text
    // Searched for as a part of the output, so it need not cover the whole text or its line ends.
    std::string text;      // bytes the plain text holds in that page
    std::string utf8;      // what LibreOffice reads from the rtf_export of it
    // Empty means nothing is checked. The value "?" is checked on the plain text route only.
    std::string absent;    // text that must not appear
};

// GoogleTest prints parameters through this operator; with it a failure shows the case's name
// instead of a dump of the struct's bytes. It has to stay in the struct's namespace to be found.
std::ostream& operator<<(std::ostream& os, const Reproducer& r) { return os << r.name; }

// The table is built on the first call, so it does not matter in which order static objects are
// set up when the parameterised tests ask for it.
const std::vector<Reproducer>& reproducers()
{
    static const std::vector<Reproducer> cases = {
        {"TableStyle", "{\\rtf1{\\stylesheet{\\fs24 Normal;}{\\*\\ts11\\tsrowd Normal Table;}}hello\\par}", 1252, "hello",
         "hello", "Table"},
        {"ThemeColours",
         "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;\\chyperlink\\ctint255\\cshade255\\red5\\green99\\blue193;}hello\\par}", 1252,
         "hello", "hello", ""},
        {"MissingFinalBrace", "{\\rtf1 hello\\par", 1252, "hello", "hello", ""},
        {"BinData", "{\\rtf1 A{\\pict\\wmetafile8\\picw10\\pich10\\bin4 }}{}}B\\par}", 1252, "AB", "AB", "}"},
        {"Unicode", "{\\rtf1\\ansi\\uc1 caf\\u233?, \\u8364?\\par}", 1252, "caf\xE9, \x80", "caf\xC3\xA9, \xE2\x82\xAC", "?"},
        {"UnicodeAbove32767", "{\\rtf1\\ansi\\uc1 \\u35486?\\u-30050?\\par}", 932, "\x8C\xEA\x8C\xEA",
         "\xE8\xAA\x9E\xE8\xAA\x9E", "?"},
        {"UnicodeOutsideTheSetsKeepsItsFallback", "{\\rtf1\\ansi \\u-10179?\\u-8704?x\\par}", 1252, "?x", "?x", ""},
        {"Cp1251", "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'cf\\'f0\\'e8\\par}", 1251,
         "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8", ""},
        {"Cp1250Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset238 A CE;}}\\f1 \\'e8\\'9a\\'f8\\par}", 1250,
         "\xE8\x9A\xF8", "\xC4\x8D\xC5\xA1\xC5\x99", ""},
        {"Cp1253Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset161 Greek;}}\\f0 \\'ea\\'e1\\'eb\\'dc\\par}", 1253,
         "\xEA\xE1\xEB\xDC", "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xAC", ""},
        {"Cp932Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'93\\'fa\\'96\\'7b\\par}", 932,
         "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC", ""},
        {"Cp936Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'c4\\'e3\\'ba\\'c3\\par}", 936,
         "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", ""},
        {"Cp950Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset136 MingLiU;}}\\f0 \\'a4\\'a4\\'a4\\'e5\\par}", 950,
         "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87", ""},
        {"Cp949Font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset129 Batang;}}\\f0 \\'c7\\'d1\\'b1\\'db\\par}", 949,
         "\xC7\xD1\xB1\xDB", "\xED\x95\x9C\xEA\xB8\x80", ""},
        {"UnicodeWithDoubleByteFallback", "{\\rtf1\\ansi\\uc2 \\u26085\\'93\\'fa\\u26412\\'96\\'7b x\\par}", 932,
         "\x93\xFA\x96\x7B x", "\xE6\x97\xA5\xE6\x9C\xAC x", ""},
        {"Quotes", "{\\rtf1 \\ldblquote x\\rdblquote  \\lquote y\\rquote  \\bullet z\\par}", 1252,
         "\x93x\x94 \x91y\x92 \x95z", "\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x98y\xE2\x80\x99 \xE2\x80\xA2z", ""},
        {"ListTable",
         "{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
         "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard{\\listtext 1.\\tab}item\\par}",
         1252, "item", "item", ";;"},
        {"Hyperlink", "{\\rtf1 see {\\field{\\*\\fldinst {HYPERLINK \"http://x.org/\"}}{\\fldrslt here}} now\\par}", 1252,
         "see here now", "see here now", "http"},
        {"SymbolFontBullet", "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\f1 \\'b7}\\tab item\\par}", 1252,
         "\x95", "\xE2\x80\xA2", ""},
        {"TcFieldInstruction",
         "{\\rtf1 {Table 1: Results}{\\field{\\*\\fldinst TC \"1 Results\" \\\\f t}{\\fldrslt }} end\\par}", 1252,
         "Table 1: Results end", "Table 1: Results end", "\""},
        {"SymbolFontPrivateUse", "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\f1 \\u61623?}\\tab item\\par}", 1252,
         "\x95", "\xE2\x80\xA2", "?"},
        {"TextEditLineEnds", "{\\rtf1\\ansi one\\\ntwo\\\nthree}", 1252, "two", "one", "onetwo"},
    };
    return cases;
}

// Holds no state of its own; it only carries the Reproducer to the test body.
class RtfReproducer : public ::testing::TestWithParam<Reproducer> {};

// Imports the case's RTF, writes plain text in the case's code page and looks for the expected
// bytes. The plain text route needs no outside tool, so these tests are not skipped anywhere.
TEST_P(RtfReproducer, GivesItsText)
{
    const Reproducer& c = GetParam();
    // The case's name is part of the directory's name, which keeps in.rtf and out.txt of different
    // cases apart.
    std::string dir = scratch_dir(std::string("rtf-repro-") + c.name);
    write_file(dir + "/in.rtf", c.rtf);
    // The page must be the one that text is written in: the character of UnicodeAbove32767, for
    // example, is the bytes 8C EA in page 932 and has no place in 1252.
    ConversionResult r = convert("rtf_import", "plain_text_export", dir + "/in.rtf", dir + "/out.txt", c.code_page);
    ASSERT_EQ(status_low(r.status), ST_OK) << r.message;
    std::string text = read_file(dir + "/out.txt");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (!c.absent.empty()) {
        EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
}

// Names each test after its row, as in Cases/RtfReproducer.GivesItsText/BinData, where GoogleTest
// would otherwise use the row's index. A reordered table thus keeps its test names.
INSTANTIATE_TEST_SUITE_P(Cases, RtfReproducer, ::testing::ValuesIn(reproducers()),
                         [](const ::testing::TestParamInfo<Reproducer>& i) { return std::string(i.param.name); });

// The same documents through rtf_export (code page 1252): what the page lacks travels as \uN.
TEST(RtfWriters, ReproducersThroughRtfExportReadInLibreOffice)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-repro-lo");
    std::vector<std::string> files;
    for (const Reproducer& c : reproducers()) {
        // The input gets the extension .in because the converted file takes NAME.rtf in the same
        // directory.
        write_file(dir + "/" + c.name + ".in", c.rtf);
        ConversionResult r = convert("rtf_import", "rtf_export", dir + "/" + c.name + ".in", dir + "/" + c.name + ".rtf");
        ASSERT_EQ(status_low(r.status), ST_OK) << c.name << ": " << r.message;
        files.push_back(std::string(c.name) + ".rtf");
    }
    // All files are converted before LibreOffice starts, so the whole table costs a single start.
    soffice_text(dir, files);
    for (const Reproducer& c : reproducers()) {
        std::string t = lo_text(dir, c.name);
        EXPECT_NE(t.find(c.utf8), std::string::npos) << c.name << ": " << t;
        // Cases whose absent text is "?" are checked here only for the presence of their utf8
        // text.
        if (!c.absent.empty() && c.absent != "?") {
            EXPECT_EQ(t.find(c.absent), std::string::npos) << c.name << ": " << t;
        }
    }
}

// A real writer's file RTF -> RTF: LibreOffice reads at least 0.97 of the words it reads from the original.
void expect_rtf_to_rtf_keeps_words(const std::string& dir, const std::vector<std::string>& originals)
{
    // Holds pairs: an even index is the copy of an original, the next odd index is our conversion
    // of it. The loop after the LibreOffice run relies on this order.
    std::vector<std::string> files;
    for (const std::string& path : originals) {
        // Reduces the path to the bare name: ".../writers/word2016.rtf" becomes "word2016". Two
        // originals with the same bare name in one call would overwrite each other's files.
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        // The original is copied because soffice_text works on names inside dir; .orig and .out
        // keep the two texts apart in dir/txt.
        write_file(dir + "/" + name + ".orig.rtf", read_file(path));
        ConversionResult r = convert("rtf_import", "rtf_export", path, dir + "/" + name + ".out.rtf");
        // A failed ASSERT leaves only this helper, not the calling test, so callers should have
        // nothing after the call that relies on its success.
        ASSERT_EQ(status_low(r.status), ST_OK) << path << ": " << r.message;
        files.push_back(name + ".orig.rtf");
        files.push_back(name + ".out.rtf");
    }
    soffice_text(dir, files);
    for (size_t i = 0; i < files.size(); i += 2) {
        // Cutting four characters removes ".rtf" and leaves "NAME.orig", the name that lo_text
        // expects.
        std::string orig = lo_text(dir, files[i].substr(0, files[i].size() - 4));
        std::string out = lo_text(dir, files[i + 1].substr(0, files[i + 1].size() - 4));
        // Needed because kept_share gives 1.0 for an empty reference: without this check a
        // LibreOffice run that produced nothing would pass.
        ASSERT_FALSE(blank_words(orig).empty()) << files[i] << " gave LibreOffice no words";
        // The limit allows 3 lost words in 100. A text of fewer than 34 words may lose none, as
        // 32/33 is already below 0.97.
        EXPECT_GE(kept_share(orig, out), 0.97) << files[i] << "\n--- original:\n" << orig << "\n--- ours:\n" << out;
    }
}

// A flat OpenDocument text with a page header, curly quotes, Greek, Russian, Czech and Japanese
// paragraphs, a footnote and a table. Some literals are split, as in "\x9C" "curly", because a hex
// escape takes in every hex digit that follows it: joined, the c would become part of the escape.
// Keep such splits when editing the text.
const char kMultilingual[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
    "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties "
    "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\"/><style:header-style/></style:page-layout></office:automatic-styles>"
    "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header>"
    "<text:p>Header line Kopfzeile</text:p></style:header></style:master-page></office:master-styles>"
    "<office:body><office:text>"
    "<text:p>English opening with \xE2\x80\x9C" "curly quotes\xE2\x80\x9D and \xE2\x80\x98single ones\xE2\x80\x99 "
    "\xE2\x80\x94 and a dash.</text:p>"
    "<text:p>\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC: \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC"
    "\xCE\xAD\xCF\x81\xCE\xB1 \xCF\x83\xCE\xB1\xCF\x82, \xCE\xB7 \xCE\xB3\xCE\xBB\xCF\x8E\xCF\x83\xCF\x83\xCE\xB1.</text:p>"
    "<text:p>\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9: \xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C "
    "\xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA."
    "</text:p>"
    "<text:p>\xC4\x8C" "e\xC5\xA1tina: P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
    "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1" "belsk\xC3\xA9 \xC3\xB3" "dy.</text:p>"
    "<text:p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E: \xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAF\xE5\xA4\xA7\xE3\x81\x8D\xE3\x81\x84"
    "\xE9\x83\xBD\xE5\xB8\x82\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82</text:p>"
    "<text:p>A paragraph with a note<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
    "<text:note-body><text:p>Footnote text with \xC4\x9B\xC5\xA1\xC4\x8D\xC5\x99 and \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3"
    "\xCE\xB1.</text:p></text:note-body></text:note> in the middle.</text:p>"
    "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/>"
    "<table:table-row><table:table-cell><text:p>Cell one \xCE\xA8</text:p></table:table-cell><table:table-cell>"
    "<text:p>\xD0\xAF\xD1\x87\xD0\xB5\xD0\xB9\xD0\xBA\xD0\xB0 two</text:p></table:table-cell></table:table-row>"
    "<table:table-row><table:table-cell><text:p>T\xC5\x99" "et\xC3\xAD</text:p></table:table-cell><table:table-cell>"
    "<text:p>\xE5\x9B\x9B\xE7\x95\xAA\xE7\x9B\xAE</text:p></table:table-cell></table:table-row></table:table>"
    "<text:p>Closing paragraph, the end.</text:p></office:text></office:body></office:document>\n";

// LibreOffice first writes the RTF itself from the flat document, so the importer meets that
// writer's own markup, with several scripts in one file, rather than hand-made RTF.
TEST(RtfWriters, LibreOfficeMultilingualRtfSurvivesRtfToRtf)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-writers-lo");
    write_file(dir + "/multi.fodt", kMultilingual);
    // With no --outdir the result lands in the current directory, which the `cd` has made dir. The
    // profile is the one soffice_text uses again later.
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/lo-profile --headless --norestore --convert-to rtf multi.fodt >/dev/null 2>&1");
    // The exit status was not looked at, so the existence of the file is what shows that the
    // conversion worked.
    ASSERT_TRUE(file_exists(dir + "/multi.rtf")) << "LibreOffice wrote no RTF";
    expect_rtf_to_rtf_keeps_words(dir, {dir + "/multi.rtf"});
}

// The Markdown source mixes accents that page 1252 holds with letters it lacks, such as the first
// and last of the Polish city name, so both ways of writing a character in the exported RTF are
// used.
TEST(RtfWriters, PandocRtfWithAccentsSurvivesRtfToRtf)
{
    REQUIRE_TOOL("pandoc");
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-writers-pandoc");
    write_file(dir + "/acc.md",
               "# T\xC3\xADtulo\n\nUn caf\xC3\xA9 \xC3\xA0 Paris, na\xC3\xAFve fa\xC3\xA7" "ade, cr\xC3\xA8me "
               "br\xC3\xBBl\xC3\xA9" "e.\n\n*Z\xC3\xBCrich* und **K\xC3\xB6ln** \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D, "
               "se\xC3\xB1or, \xC3\xA5ngstr\xC3\xB6m, \xC3\x98resund, \xC5\x81\xC3\xB3" "d\xC5\xBA.\n\n| a | b |\n|---|---|\n"
               "| \xC3\xB1 | \xC3\xBC |\n\nA note[^1].\n\n[^1]: Footnote d\xC3\xA9j\xC3\xA0 vu.\n");
    // -s asks for a complete document with the RTF header; without it pandoc writes only a
    // fragment.
    ASSERT_EQ(run_command("pandoc -s " + dir + "/acc.md -o " + dir + "/acc.rtf"), 0);
    expect_rtf_to_rtf_keeps_words(dir, {dir + "/acc.rtf"});
}

// latex2rtf's RTF (rows and cells in groups of their own, footnotes, lists, accents as \\'xx) RTF -> RTF,
// and its table as one table of the stream.
TEST(RtfWriters, Latex2rtfRtfSurvivesRtfToRtf)
{
    REQUIRE_TOOL("latex2rtf");
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-writers-latex2rtf");
    write_file(dir + "/doc.tex",
               "\\documentclass{article}\n\\begin{document}\n\\section{Introduction}\n"
               "Some text before the table with caf\\'e and na\\\"ive words.\n\n"
               "\\begin{tabular}{|l|c|r|}\n\\hline\nName & City & Amount \\\\\n\\hline\n"
               "Ada Okafor & Lagos & 12 \\\\\nJonas Lindqvist & Z\\\"urich & 345 \\\\\n\\hline\n\\end{tabular}\n\n"
               "Text after the table.\\footnote{A footnote in the text.}\n"
               "\\begin{itemize}\n\\item First point\n\\item Second point\n\\end{itemize}\n"
               "\\begin{enumerate}\n\\item One numbered\n\\item Two numbered\n\\end{enumerate}\n\\end{document}\n");
    run_command("cd " + dir + " && latex2rtf doc.tex >/dev/null 2>&1");
    ASSERT_TRUE(file_exists(dir + "/doc.rtf")) << "latex2rtf wrote no RTF";
    // The trace is checked before the round trip because a comparison of words alone would not
    // notice a table that had been split up.
    RtfRun r = rtf_trace_file(dir + "/doc.rtf");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    // Rows that sit in groups of their own must not close and reopen the table: one definition and
    // one end for all of them.
    EXPECT_EQ(count_prefix(r.lines, "TK_DEF_TABLE"), 1u) << r.output;
    EXPECT_EQ(count_prefix(r.lines, "TK_TABLE_OFF"), 1u) << r.output;
    // The heading row and the two rows of people.
    EXPECT_EQ(count_prefix(r.lines, "TK_TABLE_ROW"), 3u) << r.output;
    expect_rtf_to_rtf_keeps_words(dir, {dir + "/doc.rtf"});
}

// Files from several writers go through the same round trip. They share one directory and one
// LibreOffice start, so their bare names must differ.
TEST(RtfWriters, WriterFixturesAndCorpusFilesSurviveRtfToRtf)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-writers-fixtures");
    std::vector<std::string> files;
    for (const char* f : {"writers/word2016.rtf", "writers/wordpad.rtf", "writers/textedit.rtf", "writers/outlook.rtf",
                          "corpus/testRTF-ms932.rtf", "corpus/testRTFWithCurlyBraces.rtf", "corpus/wordpad_chinese.rtf",
                          "libreoffice_sample.rtf", "pandoc_sample.rtf"})
        files.push_back(kSource + "/tests/rtf/rtf_import/data/" + f);
    // This sample lies in the general corpus, outside the importer's data directory, so the loop's
    // prefix does not fit it.
    files.push_back(kSource + "/tests/corpus/rtf/testRTF.rtf");
    expect_rtf_to_rtf_keeps_words(dir, files);
}

// The Word fixture's text and none of its tables' data: styles, themes, lists and pictures are read as such.
TEST(RtfWriters, WordFixtureGivesItsTextAndNoData)
{
    // Here the importer's text is read directly, without rtf_export or LibreOffice, so the
    // expected strings are in page 1252, with \x93 and \x94 as the curly quotes.
    RtfRun r = rtf_text_file(kSource + "/tests/rtf/rtf_import/data/writers/word2016.rtf");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    for (const char* w : {"Heading of the sample", "Body text with \x93quotes\x94, caf\xE9", "the site", "today.",
                          "\x95", "First listed item", "Second listed item", "Outer cell", "Inner cell", "Picture follows",
                          "after the picture."})
        EXPECT_NE(r.output.find(w), std::string::npos) << w << "\n" << r.output;
    // Each entry is searched for as a part of the whole output, so the fixture's visible text may
    // contain none of them. The lone ";" catches the separators that end entries in RTF's font,
    // colour and style tables.
    for (const char* junk : {"Normal", "Default Paragraph", "504b03", "lsd", "HYPERLINK", "example.org", "Sample", ";"})
        EXPECT_EQ(r.output.find(junk), std::string::npos) << junk << "\n" << r.output;
}

// Word's \\trleft-108: the table's left edge (from the page's edge) is 90 units left of the 1500-unit
// margin, not near the page's right edge.
TEST(RtfWriters, NegativeRowIndentKeepsItsSign)
{
    // RTF measures in twips, 1440 to the inch; the trace uses 1200 units to the inch. So -108
    // twips become -108 * 1200 / 1440 = -90 units, and 1500 - 90 gives the 1410 expected below.
    RtfRun r = rtf_trace("{\\rtf1\\trowd\\trleft-108\\cellx1000\\pard\\intbl a\\cell\\row\\pard x\\par}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_DEF_TABLE shading=10 column_count=1 left_edge=1410"}, &missing)) << r.output;
}

// Builds head, n copies of unit, then tail. The length grows in step with n, which the cost
// comparison below depends on.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, int n)
{
    std::string s = head;
    for (int i = 0; i < n; i++) s += unit;
    return s + tail;
}

// The look-aheads of frames, table paragraphs and index entries: eight times the input costs at most
// about eight times the work the engine counts (a look-ahead re-reads what it scans past its block),
// and no more CPU time than a linear reader can take under load.
TEST(RtfWriters, LookAheadsCostTimeLinearInTheInput)
{
    // Each shape puts off what a look-ahead searches for. If each of n blocks scanned to the end
    // of the input, the work would be about n * n / 2 blocks, 720,000 for n = 1200, and eight
    // times the input would cost 64 times as much. make is a plain function pointer, so the
    // lambdas must not capture anything.
    struct Shape {
        const char* name;
        std::string (*make)(int);
    } shapes[] = {
        {"frames", [](int n) { return repeated("{\\rtf1\\ansi ", "\\pard\\absw4680 x\\pard y ", "}\n", n); }},
        {"intbl", [](int n) {
             // The repeated paragraphs carry no \intbl; the next one comes only in the tail, after
             // all n of them. In the xe shape the groups are nested instead, and all closing
             // braces stand at the end.
             return repeated("{\\rtf1{\\stylesheet{\\s1 A;}}\\trowd\\cellx1000\\pard\\intbl a\\cell", "\\pard\\plain \\s1 ",
                             "\\intbl b\\cell\\row}\n", n);
         }},
        {"xe", [](int n) { return repeated("{\\rtf1\\ansi ", "{\\xe a", "", n) + std::string((size_t)n, '}') + "}\n"; }},
    };
    // The builder itself is handed over, not a finished string, so that the helper can make the
    // same shape in different sizes.
    for (const Shape& s : shapes) expect_linear_growth(s.name, "rtf_import", "plain_text_export", s.make, 1200);
}

// Every WordPerfect 5.x sample -> RTF: each character wpd2text shows that the neutral sets hold is in
// what LibreOffice reads from the RTF.
TEST(RtfWriters, WordPerfectSamplesKeepTheCharactersWpd2textShows)
{
    REQUIRE_TOOL("wpd2text");
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-wp5-chars");
    // The sample from the source tree is always in the list; the others depend on an installed
    // package.
    std::vector<std::string> samples = {kSource + "/tests/corpus/wordperfect51/testWordPerfect_51_52.doc"};
    std::string listing;
    // Without dpkg or the package the listing stays empty, and the test goes on with the one
    // sample above.
    run_command("dpkg -L wp2latex 2>/dev/null | grep '/examples/.*\\.wp$'", &listing);
    for (const std::string& f : blank_words(listing)) samples.push_back(f);
    // In CI a short list is a failure, so that a missing package cannot quietly shrink the test to
    // a single file.
    if (samples.size() < 5 && getenv("CI")) FAIL() << "the wp2latex examples are missing";
    // Parallel lists: files[i] is the RTF made from made[i]. A sample that is skipped must be
    // added to neither.
    std::vector<std::string> made, files;
    for (const std::string& s : samples) {
        // The old extension stays in the name: "a.wp" gives "a.wp.rtf", and later the text
        // "a.wp.txt".
        std::string name = s.substr(s.rfind('/') + 1);
        ConversionResult r = convert("wordperfect5_import", "rtf_export", s, dir + "/" + name + ".rtf");
        if (status_low(r.status) != ST_OK) continue;  // encrypted and damaged samples have their own tests
        made.push_back(s);
        files.push_back(name + ".rtf");
    }
    // If every conversion had failed, the loops below would have nothing to check and the test
    // would pass.
    ASSERT_FALSE(made.empty());
    soffice_text(dir, files);
    for (size_t i = 0; i < made.size(); i++) {
        std::string theirs;
        run_command("wpd2text '" + made[i] + "' 2>/dev/null", &theirs);
        std::string ours = lo_text(dir, files[i].substr(0, files[i].size() - 4));
        // LibreOffice's text has U+2011 for a non-breaking hyphen; it is turned into the plain
        // hyphen before the comparison. The loop ends because the replacement holds no such
        // sequence.
        for (size_t at; (at = ours.find("\xE2\x80\x91")) != std::string::npos;) ours.replace(at, 3, "-");  // \_
        std::set<uint32_t> have;
        std::vector<uint32_t> theirs_cp;
        // The first pass collects the characters of our text, the second those of wpd2text, both
        // with the same decoder.
        for (int pass = 0; pass < 2; pass++) {
            const std::string& t = pass ? theirs : ours;
            for (size_t k = 0; k < t.size();) {
                unsigned char c = (unsigned char)t[k];
                // The lead byte gives the length of the sequence; the input is taken to be valid
                // UTF-8.
                int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                // The shift leaves the lead byte's payload bits, 0x0F for three bytes. E2 80 91
                // gives 2, then 0x80, then 0x2011, as each further byte adds six bits. The bound
                // on k + j keeps a sequence cut off at the end from being read past the string.
                uint32_t u = n == 1 ? c : c & (0x7F >> n);
                for (int j = 1; j < n && k + j < t.size(); j++) u = u << 6 | ((unsigned char)t[k + j] & 0x3F);
                k += n;
                if (pass) theirs_cp.push_back(u);
                else have.insert(u);
            }
        }
        std::string missing;
        // The set removes repeats, so a lost character is reported once per sample. Only presence
        // is compared: how often or where a character stands is not checked.
        for (uint32_t u : std::set<uint32_t>(theirs_cp.begin(), theirs_cp.end())) {
            // Blanks and control characters say nothing about lost text. Characters above 0xFFFF
            // are left out here, so the 16-bit cast in the charmap call below cannot cut a value
            // short.
            if (u <= 0x20 || u == 0xA0 || u > 0xFFFF || have.count(u)) continue;
            // Signs that are canonically the letters (Angstrom, Ohm, Kelvin) count as the letters.
            if ((u == 0x212B && have.count(0xC5)) || (u == 0x2126 && have.count(0x3A9)) || (u == 0x212A && have.count('K')))
                continue;
            // Note numbers in brackets are wpd2text's own; the kana of WordPerfect's set 11 are not the
            // neutral set 11 (JIS row 1); the final sigma is read there as the look-alike stigma.
            if (u == '[' || u == ']' || (u >= 0x3040 && u <= 0x30FF) || u == 0x03DB) continue;
            if (u >= 0x80 && charmap_to_neutral(1200, (uint16_t)u) == 0x0020) continue;  // no set holds it
            missing += " U+" + std::to_string(u);
        }
        // An EXPECT inside the loop, so one sample with losses does not hide the results of the
        // rest.
        EXPECT_TRUE(missing.empty()) << made[i] << " lost" << missing;
    }
}

}  // namespace
