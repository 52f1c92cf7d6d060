// xlat_unicode_text_test.cpp - UTF-8 and UTF-16 as code pages of plain text, read back by iconv.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";

// Cyrillic, Greek and Hebrew, and a Latin letter with an accent, as RTF writes them.
const char k_rtf[] = "{\\rtf1\\ansi\\uc1 \\u1055?\\u1088?\\u1080?\\u1074?\\u1077?\\u1090? "
                     "\\u945?\\u946?\\u947? \\u1513?\\u1500?\\u1493?\\u1501? caf\\'e9\\par}";
const char k_words[] = "Привет αβγ שלום café";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. iconv fails on
// malformed input, so its status checks the encoding too.
std::string iconv_to_utf8(const std::string& path, const char* from)
{
    std::string out;
    EXPECT_EQ(run_command(std::string("iconv -f ") + from + " -t UTF-8 " + path, &out), 0) << from;
    return out;
}

TEST(XlatUnicodeText, RtfToUtf8AndUtf16ReadsBackWithIconv)
{
    std::string d = scratch_dir("xlat-unicode-out");
    write_file(d + "/in.rtf", k_rtf);
    // Each encoding is asked for by name and by number, and both must give the same result.
    const struct {
        const char* page;
        const char* iconv_name;
        bool mark;  // UTF-16 starts with its byte-order mark, UTF-8 has none
    } cases[] = {{"utf-8", "UTF-8", false}, {"65001", "UTF-8", false}, {"utf-16", "UTF-16", true}, {"1200", "UTF-16", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        std::string out;
        ASSERT_EQ(run_command(k_xlat + " convert --to plain_text_export --out-code-page " + c.page + " " + d + "/in.rtf " +
                                  d + "/out.txt 2>&1",
                              &out),
                  0)
            << out;
        std::string bytes = read_file(d + "/out.txt");
        EXPECT_EQ(bytes.compare(0, 2, "\xFF\xFE") == 0, c.mark);
        EXPECT_NE(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
        // Given plain UTF-16, iconv takes the byte order from the mark and drops it.
        std::string text = iconv_to_utf8(d + "/out.txt", c.iconv_name);
        EXPECT_NE(text.find(k_words), std::string::npos) << text;
    }
    // Standard output gets the same bytes.
    std::string piped;
    // The pipeline's status is that of cat, so the comparison below is the real check. Standard
    // error is not merged, as it would mix with the text.
    ASSERT_EQ(run_command(k_xlat + " convert --to plain_text_export --out-code-page utf-8 " + d + "/in.rtf - | cat", &piped), 0);
    // Needed because the loop left out.txt in UTF-16.
    run_command(k_xlat + " convert --to plain_text_export --out-code-page utf-8 " + d + "/in.rtf " + d + "/out.txt");
    EXPECT_EQ(piped, read_file(d + "/out.txt"));
}

// UTF-8 and UTF-16 text without a byte-order mark in, through RTF, back out in UTF-8.
TEST(XlatUnicodeText, Utf8AndUtf16TextWithoutAMarkIsRead)
{
    std::string d = scratch_dir("xlat-unicode-in");
    write_file(d + "/in8.txt", std::string(k_words) + "\r\n");
    // Naming the byte order keeps iconv from writing a mark, which plain UTF-16 would add.
    ASSERT_EQ(run_command("iconv -f UTF-8 -t UTF-16LE " + d + "/in8.txt > " + d + "/in16.txt"), 0);
    // Each entry holds the file name and its option, pasted together after the folder.
    for (const char* in : {"in8.txt --in-code-page utf-8", "in16.txt --in-code-page utf-16"}) {
        SCOPED_TRACE(in);
        std::string out;
        ASSERT_EQ(run_command(k_xlat + " convert --from plain_text_import --to rtf_export " + d + "/" + in + " " + d +
                                  "/mid.rtf 2>&1",
                              &out),
                  0)
            << out;
        ASSERT_EQ(run_command(k_xlat + " convert --to plain_text_export --out-code-page utf-8 " + d + "/mid.rtf " + d +
                                  "/back.txt 2>&1",
                              &out),
                  0)
            << out;
        EXPECT_NE(iconv_to_utf8(d + "/back.txt", "UTF-8").find(k_words), std::string::npos) << read_file(d + "/back.txt");
    }
    // Without the page the same bytes are read as code page 1252: not the words.
    std::string out;
    // Read as code page 1252, the two bytes D0 9F of the first letter become two separate
    // characters. back.txt still holds the right words from the loop, so the last check passes
    // only if it is written anew.
    run_command(k_xlat + " convert --from plain_text_import --to rtf_export " + d + "/in8.txt " + d + "/mid.rtf");
    run_command(k_xlat + " convert --to plain_text_export --out-code-page utf-8 " + d + "/mid.rtf " + d + "/back.txt");
    EXPECT_EQ(read_file(d + "/back.txt").find(k_words), std::string::npos);
}

TEST(XlatUnicodeText, UnicodePagesAreForPlainTextOnly)
{
    std::string d = scratch_dir("xlat-unicode-usage");
    write_file(d + "/in.rtf", k_rtf);
    // The request with format code 164 shows that a code on the plain text export also rules out
    // the Unicode pages.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--to rtf_export --out-code-page utf-8 DIR/in.rtf DIR/o.rtf", "written by plain_text_export only"},
        {"--to plain_text_export:164 --out-code-page utf-16 DIR/in.rtf DIR/o.txt", "written by plain_text_export only"},
        {"--from rtf_import --to plain_text_export --in-code-page utf-8 DIR/in.rtf DIR/o.txt", "read by plain_text_import only"},
        {"--to plain_text_export --out-code-page utf-7 DIR/in.rtf DIR/o.txt", "utf-8 (65001) or utf-16 (1200)"},
    };
    for (const auto& c : cases) {
        std::string args = c.args;
        // Searches from the start each time, so it ends only if the folder's own path does not
        // contain DIR.
        for (size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, d);
        std::string out;
        EXPECT_EQ(run_command(k_xlat + " convert " + args + " 2>&1", &out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
    }
}

}  // namespace
