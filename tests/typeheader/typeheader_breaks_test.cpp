// typeheader_breaks_test.cpp - TYPE-header export through xlat, read back by its import: a break the
// source made inside a word (a deletable return) keeps the word whole, an invisible return keeps the
// words apart, and notes the format has no place for are reported (exit 3) with the text around them kept.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct RoundTrip {
    int rc;
    std::string said;
    std::string text;  // the text read back, runs joined
};

RoundTrip round_trip(const std::string& name, const std::string& script)
{
    std::string dir = scratch_dir("th_breaks_" + name);
    write_file(dir + "/in.txt", script);
    std::string bin = XLAT_TEST_BIN_DIR;
    RoundTrip r;
    r.rc = run_command(bin + "/xlat convert --from token_script --to typeheader_export " + dir + "/in.txt " + dir +
                           "/out.th 2>&1",
                       &r.said);
    std::string trace;
    run_command(bin + "/xlat trace --from typeheader_import " + dir + "/out.th", &trace);
    for (size_t at = trace.find("TK_TEXT \""); at != std::string::npos; at = trace.find("TK_TEXT \"", at + 1)) {
        size_t end = trace.find('"', at + 9);
        r.text += trace.substr(at + 9, end - at - 9) + "|";
    }
    return r;
}

TEST(TypeheaderBreaks, WordsBrokenInsideStayWholeAndDroppedRegionsAreReported)
{
    const struct {
        const char* name;
        std::string script;
        const char* text;  // read back, runs ended by '|'
        int rc;
        const char* said;
    } cases[] = {
        {"deletable", "TK_TEXT \"docu\"\nTK_DELETABLE_RETURN\nTK_TEXT \"ment here\"\nTK_HARD_RETURN\n", "document here|", 0, ""},
        {"deletable_page", "TK_TEXT \"docu\"\nTK_DELETABLE_RETURN_PAGE\nTK_TEXT \"ment\"\nTK_HARD_RETURN\n", "document|", 0, ""},
        // An invisible return stands between words, as a blank does.
        {"invisible", "TK_TEXT \"Invisible\"\nTK_INVISIBLE_RETURN\nTK_TEXT \"Soft\"\nTK_HARD_RETURN\n", "Invisible|Soft|", 0, ""},
        {"footnote", "TK_TEXT \"body\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"noteword\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \" more\"\nTK_HARD_RETURN\n",
         "body more|", 3, "footnotes left out: 1"},
        {"endnotes", "TK_TEXT \"a\"\nTK_NOTE_ENDNOTE\nTK_TEXT \"n1\"\nTK_NOTE_ENDNOTE\nTK_TEXT \"b\"\nTK_NOTE_ENDNOTE\n"
                     "TK_TEXT \"n2\"\nTK_NOTE_ENDNOTE\nTK_HARD_RETURN\n",
         "ab|", 3, "endnotes left out: 2"},
    };
    for (const auto& c : cases) {
        RoundTrip r = round_trip(c.name, c.script);
        EXPECT_EQ(r.rc, c.rc) << c.name << ": " << r.said;
        EXPECT_NE(r.text.find(c.text), std::string::npos) << c.name << ": " << r.text;
        if (*c.said) {
            EXPECT_NE(r.said.find(c.said), std::string::npos) << c.name << ": " << r.said;
        }
    }
}

}  // namespace
