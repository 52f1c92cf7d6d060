// rtf_lists_test.cpp - list paragraphs of RTF: the number text of \listtext and \pntext put after the
// paragraph's indents wherever the writer puts it, and the indents of \listtable's levels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "rtf_test_util.h"

namespace {

bool tool_available(const std::string& command) { return run_command("command -v " + command + " >/dev/null 2>&1") == 0; }

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!tool_available(name)) {                                 \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

const char kListTable[] =
    "{\\*\\listtable{\\list\\listtemplateid7{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}{\\levelnumbers;}"
    "\\f1\\fi-360\\li720\\lin720 }{\\listlevel\\levelnfc23{\\leveltext\\'01o;}{\\levelnumbers;}\\fi-360\\li1440 }"
    "\\listid-1798011658}}{\\*\\listoverridetable{\\listoverride\\listid-1798011658\\listoverridecount0\\ls1}}";
const char kFonts[] = "{\\fonttbl{\\f0 Times New Roman;}{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset2 OpenSymbol;}}";

struct ListCase {
    const char* name;
    std::string body;
    std::vector<std::string> lines;  // in this order in the trace
};

// The margin release to the first line's indent, the bullet, the tab to the left indent, the text.
std::vector<std::string> bullet_item(const std::string& indent, const std::string& release, const std::string& text)
{
    return {"TK_INDENT current=" + indent, "TK_TAB kind=0x80 current=" + release, "TK_EXT_CHAR number=3 set=4",
            "TK_TAB kind=0x02", "TK_TEXT \"" + text + "\""};
}

TEST(RtfLists, NumberTextFollowsTheParagraphsIndents)
{
    const ListCase cases[] = {
        {"Word: the number after the paragraph's words, in the Symbol font",
         "\\pard\\fi-360\\li720\\ls1 {\\listtext\\pard\\plain\\s3\\f1\\fs20 \\'b7\\tab}First item\\par",
         bullet_item("2100", "1800", "First item")},
        {"LibreOffice: the number before the paragraph's \\pard, as a private-use character",
         "{\\listtext\\pard\\plain  \\u61589\\'3f\\tab}\\pard\\plain \\s0\\ilvl0\\ls1 \\li720\\fi-360 Second item\\par",
         {"TK_INDENT current=2100", "TK_TAB kind=0x80 current=1800", "TK_TEXT \" \"", "TK_EXT_CHAR number=3 set=4",
          "TK_TAB kind=0x02", "TK_TEXT \"Second item\""}},
        {"Word 95: \\pntext with a bullet word", "\\pard\\fi-360\\li720{\\pntext\\bullet\\tab}Old style\\par",
         bullet_item("2100", "1800", "Old style")},
        {"a level's indents where the paragraph gives none",
         "\\pard\\ls1\\ilvl1 {\\listtext\\pard\\plain\\f1 \\'b7\\tab}Nested\\par",
         bullet_item("2700", "2400", "Nested")},
        {"the paragraph's own indent after \\ls wins over its level's",
         "\\pard\\ls1\\ilvl1\\fi-360\\li1080 {\\listtext\\pard\\plain\\f1 \\'b7\\tab}Own indent\\par",
         bullet_item("2400", "2100", "Own indent")},
        {"a numbered item", "\\pard\\ls1\\fi-360\\li720 {\\listtext 1.\\tab}Numbered\\par",
         {"TK_INDENT current=2100", "TK_TAB kind=0x80 current=1800", "TK_TEXT \"1.\"", "TK_TAB kind=0x02",
          "TK_TEXT \"Numbered\""}},
        {"an empty item keeps its number", "\\pard\\ls1\\fi-360\\li720 {\\listtext 2.\\tab}\\par Next\\par",
         {"TK_TEXT \"2.\"", "TK_TAB kind=0x02", "TK_HARD_RETURN", "TK_TEXT \"Next\""}},
    };
    for (const ListCase& c : cases) {
        RtfRun r = rtf_trace(std::string("{\\rtf1\\ansi") + kFonts + kListTable + "\\pard Before\\par " + c.body +
                             "\\pard After\\par}");
        ASSERT_EQ(r.status, ST_OK) << c.name << "\n" << r.output;
        std::string missing;
        EXPECT_TRUE(lines_in_order(r.lines, c.lines, &missing)) << c.name << ": " << missing << "\n" << r.output;
        // The paragraph words of the number text do not end the list paragraph's indents.
        EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"?"), 0u) << c.name << "\n" << r.output;
        for (const char* junk : {"TK_TEXT \"o;", "TK_TEXT \"?;", "TK_TEXT \";"})
            EXPECT_EQ(r.output.find(junk), std::string::npos) << c.name << ": " << junk << "\n" << r.output;
    }
}

// Damage inside the list table is damage; a document cut off inside it ends there.
TEST(RtfLists, ListTablesCutOffEndTheDocument)
{
    std::string rtf = std::string("{\\rtf1") + kListTable + "x\\par}";
    for (size_t n = 8; n < rtf.size(); n += 3) {
        std::string cut = rtf.substr(0, n);
        RtfRun r = rtf_trace(cut);
        bool after_backslash = cut.back() == '\\' || (cut.size() >= 2 && cut.compare(cut.size() - 2, 2, "\\'") == 0) ||
                               (cut.size() >= 3 && cut.compare(cut.size() - 3, 2, "\\'") == 0);
        if (after_backslash) EXPECT_EQ(r.status, ST_BAD_FORMAT) << cut;
        else EXPECT_EQ(r.status, ST_OK) << cut;
        EXPECT_EQ(r.result.leaked_blocks, 0u) << cut;
    }
}

// The lines of LibreOffice's text of a file, without its byte order mark.
std::vector<std::string> lo_lines(const std::string& dir, const std::string& file)
{
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/lo-profile --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir txt '" + file +
                "' >/dev/null 2>&1");
    std::string t = read_file(dir + "/txt/" + file.substr(0, file.rfind('.')) + ".txt");
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t = t.substr(3);
    std::vector<std::string> lines;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// LibreOffice's own list RTF (numbers before each \pard, private-use bullets) through rtf_import
// and rtf_export: LibreOffice reads each item back with its bullet or number before its text.
TEST(RtfLists, LibreOfficeListsComeBackWithTheirBullets)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("rtf-lists-lo");
    write_file(dir + "/list.fodt",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
               "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
               "<text:p>Opening words.</text:p><text:list><text:list-item><text:p>Alpha item</text:p></text:list-item>"
               "<text:list-item><text:p>Beta item</text:p><text:list><text:list-item><text:p>Gamma nested</text:p>"
               "</text:list-item></text:list></text:list-item></text:list><text:p>Closing words.</text:p>"
               "</office:text></office:body></office:document>\n");
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                "/lo-profile --headless --norestore --convert-to rtf list.fodt >/dev/null 2>&1");
    ASSERT_TRUE(file_exists(dir + "/list.rtf")) << "LibreOffice wrote no RTF";
    ConversionResult r = run_conversion(test_request("rtf_import", "rtf_export", dir + "/list.rtf", dir + "/ours.rtf"));
    ASSERT_EQ(status_low(r.status), ST_OK) << r.message;
    std::vector<std::string> lines = lo_lines(dir, "ours.rtf");
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    for (const char* item : {"Alpha item", "Beta item", "Gamma nested"}) {
        bool found = false;
        for (const std::string& l : lines) {
            size_t at = l.find(item);
            if (at == std::string::npos) continue;
            found = true;
            // "\xE2\x80\xA2" is the bullet; a blank or tab stands between it and the text.
            EXPECT_NE(l.substr(0, at).find("\xE2\x80\xA2"), std::string::npos) << item << "\n" << all;
        }
        EXPECT_TRUE(found) << item << "\n" << all;
    }
    EXPECT_NE(all.find("Opening words."), std::string::npos) << all;
    EXPECT_NE(all.find("Closing words."), std::string::npos) << all;
}

}  // namespace
