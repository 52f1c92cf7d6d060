// xywrite_refusal_test.cpp - the XyWrite import has no header to test: through xlat it refuses a
// file that starts as another format's does (exit 1, nothing written; the import names what the file looks like)
// and still reads its own text.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

int convert(const std::string& name, const std::string& doc, std::string* said)
{
    std::string dir = scratch_dir("xy_refusal_" + name);
    write_file(dir + "/in.xy", doc);
    int rc = run_command(std::string(XLAT_TEST_BIN_DIR) + "/xlat convert --from xywrite_import --to plain_text_export " +
                             dir + "/in.xy " + dir + "/out.txt 2>&1",
                         said);
    if (rc == 1) {
        EXPECT_FALSE(file_exists(dir + "/out.txt")) << name;
    }
    return rc;
}

TEST(XyWriteRefusal, ForeignFilesAreRefusedOwnTextIsRead)
{
    const struct {
        const char* name;
        std::string doc;
        int rc;
        const char* said;  // the import's words for its refusal
    } cases[] = {
        {"compound", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0'), 1,
         "a compound file (Word 6 or later, or a WordPerfect 6 container)"},
        {"wordperfect", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A", 10) + std::string(200, 'a'), 1,
         "a WordPerfect 5 or 6 document"},
        {"rtf", "{\\rtf1\\ansi Hello world}", 1, "an RTF document"},
        {"zip", std::string("PK\x03\x04\x14\x00", 6) + "word/document.xml", 1, "a zip archive (such as .docx or .odt)"},
        {"pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 1, "a PDF document"},
        {"amipro", "[ver]\n\t4\n[sty]\n", 1, "an Ami Pro document"},
        {"write", std::string("\x31\xBE\x00\x00\x00\xAB", 6) + std::string(200, '\0'), 1, "a Word for DOS or Write document"},
        // Its own text, and text that only mentions such a start further on.
        {"own", "Plain words \xAEMDBO\xAF" "bold\xAEMDNM\xAF here.\r\n", 0, ""},
        {"mention", "A note on {\\rtf and %PDF files.\r\n", 0, ""},
        {"short", "PK", 0, ""},
    };
    for (const auto& c : cases) {
        std::string said;
        EXPECT_EQ(convert(c.name, c.doc, &said), c.rc) << c.name << ": " << said;
        // xlat refuses such a file before the import runs; the engine gives the import's own words.
        if (!c.rc) continue;
        std::string dir = scratch_dir("xy_refusal_words_" + std::string(c.name));
        write_file(dir + "/in.xy", c.doc);
        ConversionResult r = run_conversion(test_request("xywrite_import", "plain_text_export", dir + "/in.xy", dir + "/out.txt"));
        EXPECT_EQ(r.message, c.said) << c.name;
    }
}

}  // namespace
