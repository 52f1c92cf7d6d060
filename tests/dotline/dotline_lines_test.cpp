// dotline_lines_test.cpp - double-dot export through xlat, read back by the double-dot import: a
// layout line stands at a line's start even after codes written there, a tab, indent or margin
// release that does not move on still keeps the words apart, and a break inside a word joins it.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct RoundTrip {
    int rc;
    std::string output;  // the double-dot file
    std::string trace;   // its tokens as the import reads them
};

RoundTrip round_trip(const std::string& name, const std::string& script)
{
    std::string dir = scratch_dir("dot_lines_" + name);
    write_file(dir + "/in.txt", script);
    std::string bin = XLAT_TEST_BIN_DIR;
    RoundTrip r;
    std::string said;
    r.rc = run_command(bin + "/xlat convert --from token_script --to dotline_export " + dir + "/in.txt " + dir +
                           "/out.dot 2>&1",
                       &said);
    r.output = read_file(dir + "/out.dot");
    run_command(bin + "/xlat trace --from dotline_import " + dir + "/out.dot", &r.trace);
    return r;
}

// Every "..LAYOUT" of the text starts a line.
bool layouts_at_line_starts(const std::string& out)
{
    for (size_t at = out.find("..LAYOUT"); at != std::string::npos; at = out.find("..LAYOUT", at + 1))
        if (at != 0 && out[at - 1] != '\n') return false;
    return true;
}

TEST(DotlineLines, LayoutLinesStandAtLineStarts)
{
    const struct {
        const char* name;
        std::string script;
        const char* layout_token;  // the token the layout line gives back
    } cases[] = {
        {"after_advance", "TK_TEXT \"first\"\nTK_HARD_RETURN\nTK_SET_ADVANCE amount=-100\n"
                          "TK_PAGEFMT_TAB_SET pos=[1853,2507,4251,65535]\nTK_TEXT \"Subject\"\nTK_TAB\nTK_TEXT \"161\"\n"
                          "TK_HARD_RETURN\n",
         "TK_PAGEFMT_TAB_SET"},
        {"after_bold", "TK_TEXT \"first\"\nTK_HARD_RETURN\nTK_ATTR_ON attr=ATTR_BOLD\n"
                       "TK_PAGEFMT_LR_MARGINS left=2400 right=1200\nTK_TEXT \"second\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
                       "TK_HARD_RETURN\n",
         "TK_PAGEFMT_LR_MARGINS"},
        {"after_superscript", "TK_TEXT \"first\"\nTK_HARD_RETURN\nTK_ATTR_ON attr=ATTR_SUPERSCRIPT\n"
                              "TK_PAGEFMT_LR_MARGINS left=2400 right=1200\nTK_TEXT \"second\"\n"
                              "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT\nTK_HARD_RETURN\n",
         "TK_PAGEFMT_LR_MARGINS"},
        // A tab that starts a line after a tab change: the layout line comes before its blanks.
        {"before_tab", "TK_TEXT \"first\"\nTK_HARD_RETURN\nTK_PAGEFMT_TAB_SET pos=[2400,4800,65535]\n"
                       "TK_TAB current=2400 target=2400\nTK_TEXT \"second\"\nTK_HARD_RETURN\n",
         "TK_PAGEFMT_TAB_SET"},
    };
    for (const auto& c : cases) {
        RoundTrip r = round_trip(c.name, c.script);
        EXPECT_EQ(r.rc, 0) << c.name;
        EXPECT_TRUE(layouts_at_line_starts(r.output)) << c.name << ": " << hex(r.output);
        EXPECT_EQ(r.trace.find("LAYOUT"), std::string::npos) << c.name << ": " << r.trace;
        // The layout switch comes back between the two lines.
        size_t first = r.trace.find("\"first\""), layout = r.trace.find(c.layout_token, first),
               second = r.trace.find("second");
        EXPECT_TRUE(first != std::string::npos && layout != std::string::npos && layout < second)
            << c.name << ": " << r.trace;
    }
}

TEST(DotlineLines, WordsStayApartAndBrokenWordsJoin)
{
    const struct {
        const char* name;
        std::string between;  // tokens between "Note:" and "WP5.1"
        const char* wanted;   // the text read back
    } cases[] = {
        {"tab_behind", "TK_TAB current=1200 target=1200\n", "Note: WP5.1"},
        {"indent_behind", "TK_INDENT current=1200 indent=1200\n", "Note: WP5.1"},
        {"centre_within", "TK_TAB kind=0xe0 current=2400 target=5100\n", "Note: WP5.1"},
        {"release_within", "TK_TAB kind=0x80 current=1200 target=1200\n", "Note: WP5.1"},
        {"deletable", "TK_DELETABLE_RETURN\n", "Note:WP5.1"},
        {"invisible", "TK_INVISIBLE_RETURN\n", "Note: WP5.1"},
    };
    for (const auto& c : cases) {
        RoundTrip r = round_trip(c.name, "TK_TEXT \"Note:\"\n" + c.between + "TK_TEXT \"WP5.1\"\nTK_HARD_RETURN\n");
        EXPECT_EQ(r.rc, 0) << c.name;
        std::string text;
        for (size_t at = r.trace.find("TK_TEXT \""); at != std::string::npos; at = r.trace.find("TK_TEXT \"", at + 1)) {
            size_t end = r.trace.find('"', at + 9);
            text += r.trace.substr(at + 9, end - at - 9);
        }
        size_t from = text.find_first_not_of(' ');
        text = from == std::string::npos ? "" : text.substr(from);
        while (text.find("  ") != std::string::npos) text.replace(text.find("  "), 2, " ");
        EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), c.wanted) << c.name << ": " << r.trace;
    }
}

}  // namespace
