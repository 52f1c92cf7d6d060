// escape_text_losses_test.cpp - ECMA-48 escape-text export through xlat: characters the private
// tables lack are written as their nearest form or as blanks and counted, notes and comments the
// format has no place for are reported, and a document kept whole exits 0.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

struct Converted {
    int rc;
    std::string said;    // xlat's messages
    std::string output;  // the escape text written
};

Converted convert(const std::string& name, const std::string& script)
{
    std::string dir = scratch_dir("esc_losses_" + name);
    write_file(dir + "/in.txt", script);
    Converted c;
    c.rc = run_command(std::string(XLAT_TEST_BIN_DIR) + "/xlat convert --from token_script --to escape_text_export " +
                           dir + "/in.txt " + dir + "/out.esc 2>&1",
                       &c.said);
    c.output = read_file(dir + "/out.esc");
    return c;
}

TEST(EscapeTextLosses, CharactersAndRegionsAreWrittenOrReported)
{
    const struct {
        const char* name;
        std::string script;
        std::string written;  // bytes the output holds
        int rc;
        const char* said;     // a loss line xlat prints, "" for none
    } cases[] = {
        // A right quote, a bullet and a W with circumflex have no byte here: their nearest forms.
        {"quotes", "TK_TEXT \"it\"\nTK_EXT_CHAR number=29 set=4\nTK_TEXT \"s a \"\nTK_EXT_CHAR number=3 set=4\n"
                   "TK_TEXT \" bullet \"\nTK_EXT_CHAR number=200 set=1\nTK_TEXT \" x\"\nTK_HARD_RETURN\nTK_TEXT \"y\"\n",
         "it's a * bullet W x", 3, "characters written as their nearest form: 3"},
        {"ellipsis", "TK_TEXT \"wait\"\nTK_EXT_CHAR number=56 set=4\nTK_TEXT \"now\"\n", "wait...now", 3,
         "characters written as their nearest form: 1"},
        // A Greek letter has no form here at all: a blank keeps the words apart, and it is counted.
        {"greek", "TK_TEXT \"a\"\nTK_EXT_CHAR number=1 set=8\nTK_TEXT \"b\"\n", "a b", 3,
         "characters the format cannot hold, written as blanks: 1"},
        // Characters of the tables are no loss.
        {"table", "TK_TEXT \"x\"\nTK_EXT_CHAR number=5 set=4\nTK_EXT_CHAR number=41 set=1\nTK_TEXT \"y\"\n",
         "x\xb6\xff\xf1\xb1\xff" + std::string(1, '\0') + "y", 0, ""},
        {"footnote", "TK_TEXT \"body\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"noteword\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \" more\"\nTK_HARD_RETURN\n",
         "body more", 3, "footnotes left out: 1"},
        {"comment", "TK_TEXT \"body\"\nTK_MISC_COMMENT\nTK_TEXT \"remark\"\nTK_MISC_COMMENT\nTK_TEXT \" more\"\n", "body more", 3,
         "comments left out: 1"},
        // A header captured before the first text holds printable bytes only.
        {"header", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Bob\"\nTK_EXT_CHAR number=28 set=4\nTK_TEXT \"s\"\n"
                   "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"body\"\n",
         "\x1b[1$]Bob's\x1b[0$]", 3, "characters written as their nearest form: 1"},
    };
    for (const auto& c : cases) {
        Converted got = convert(c.name, c.script);
        EXPECT_EQ(got.rc, c.rc) << c.name << ": " << got.said;
        EXPECT_NE(got.output.find(c.written), std::string::npos) << c.name << ": " << hex(got.output);
        if (*c.said) {
            EXPECT_NE(got.said.find(c.said), std::string::npos) << c.name << ": " << got.said;
        } else {
            EXPECT_EQ(got.said.find("xlat:"), std::string::npos) << c.name << ": " << got.said;
        }
    }
}

}  // namespace
