// block512_xlat_test.cpp - the 512-byte-block filters through xlat: a break the source made inside a
// word keeps the word whole on the way out, and the import, which has no signature of its own to
// test, refuses a file that starts as another format's does.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string bin() { return XLAT_TEST_BIN_DIR; }

TEST(Block512Xlat, WordsBrokenInsideStayWhole)
{
    const struct {
        const char* name;
        const char* brk;
        const char* wanted;
    } cases[] = {
        {"deletable", "TK_DELETABLE_RETURN", "document"},
        {"deletable_page", "TK_DELETABLE_RETURN_PAGE", "document"},
        {"invisible", "TK_INVISIBLE_RETURN", "docu ment"},
    };
    for (const auto& c : cases) {
        std::string dir = scratch_dir(std::string("b512_breaks_") + c.name);
        write_file(dir + "/in.txt", std::string("TK_TEXT \"docu\"\n") + c.brk + "\nTK_TEXT \"ment\"\nTK_HARD_RETURN\n");
        ASSERT_EQ(run_command(bin() + "/xlat convert --from token_script --to block512_export " + dir + "/in.txt " + dir +
                              "/out.b5 2>&1"),
                  0)
            << c.name;
        std::string trace;
        run_command(bin() + "/xlat trace --from block512_import " + dir + "/out.b5", &trace);
        EXPECT_NE(trace.find(std::string("TK_TEXT \"") + c.wanted + "\""), std::string::npos) << c.name << ": " << trace;
    }
}

// Files of other formats, by their first bytes; each is refused (exit 1), nothing written as text.
const struct {
    const char* name;
    std::string start;
} FOREIGN[] = {
    {"compound", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
    {"wordperfect", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A", 10)},
    {"rtf", "{\\rtf1\\ansi Hello}"},
    {"zip", std::string("PK\x03\x04\x14\x00", 6)},
    {"pdf", "%PDF-1.4\n"},
    {"amipro", "[ver]\n\t4\n"},
    {"word2", std::string("\xDB\xA5\x2D\x00\x00\x00", 6)},
    {"write", std::string("\x31\xBE\x00\x00\x00\xAB", 6)},
};

TEST(Block512Xlat, ForeignFilesAreRefused)
{
    for (const auto& f : FOREIGN) {
        std::string dir = scratch_dir(std::string("b512_foreign_") + f.name);
        std::string doc = f.start + std::string(2048, 'x');
        write_file(dir + "/in.bin", doc);
        std::string said;
        int rc = run_command(bin() + "/xlat convert --from block512_import --to plain_text_export " + dir + "/in.bin " +
                                 dir + "/out.txt 2>&1",
                             &said);
        EXPECT_EQ(rc, 1) << f.name << ": " << said;
        EXPECT_FALSE(file_exists(dir + "/out.txt")) << f.name;
    }
}

}  // namespace
