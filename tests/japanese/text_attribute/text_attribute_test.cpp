// text_attribute_test.cpp - the text with attribute companion export end to end: token scripts and
// cp932 text in, the text checked with iconv and the companion's header fields and per-character
// records checked against the text they describe.
#include <gtest/gtest.h>
#include <stdio.h>

#include "../japanese_test_util.h"
#include "test_support.h"

namespace {

uint32_t u16(const std::string& s, size_t at) { return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8; }
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

struct Written {
    std::string text, atr;
};

Written convert(const std::string& from, const std::string& input, const std::string& name = "out.txt",
                int32_t in_cp = -1)
{
    std::string dir = scratch_dir("tatr");
    write_file(dir + "/in.txt", input);
    ConversionRequest rq = test_request(from, "text_attribute_export", dir + "/in.txt", dir + "/" + name);
    rq.in_code_page = in_cp;
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
    size_t dot = name.rfind('.');
    return {read_file(dir + "/" + name), read_file(dir + "/" + name.substr(0, dot) + ".ATR")};
}

// The records after the header, up to the end record.
std::string records(const Written& w)
{
    if (w.atr.size() < 3706) return "";
    return w.atr.substr(3700, u32(w.atr, 3664) - 3700);
}

TEST(TextAttribute, EmptyDocumentIsTheHeaderAndTheEndRecord)
{
    Written w = convert("token_script", "");
    EXPECT_EQ(w.text, "\x1A");
    ASSERT_EQ(w.atr.size(), 3706u);
    EXPECT_EQ(u32(w.atr, 3664), 3700u);
    EXPECT_EQ(w.atr.substr(3700), std::string("\xF0\x0F\0\0\0\0", 6));
    // The header templates around the run of 0xFF bytes.
    EXPECT_EQ(u16(w.atr, 12), 79u);
    EXPECT_EQ((uint8_t)w.atr[46], 0x30);
    EXPECT_EQ(w.atr.substr(149, 3062), std::string(3062, '\xFF'));
    EXPECT_EQ(u16(w.atr, 3357), 2970u);
    EXPECT_EQ(w.atr.substr(3660, 4), "Exta");
}

TEST(TextAttribute, RecordsLineUpWithTheText)
{
    struct {
        const char* what;
        const char* script;
        std::string text;
        std::string records;
    } cases[] = {
        {"plain, bold and underlined characters and line ends",
         "TK_TEXT \"ab\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"c\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_HARD_RETURN\n"
         "TK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"d\"\nTK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_HARD_RETURN\n",
         "abc\r\nd\r\n\x1A", "\x85\x85\x05\x02\x40\x88\x05\x01\x10\x88"},
        {"a tab's blanks are padding positions", "TK_TEXT \"ab\"\nTK_TAB\nTK_TEXT \"c\"\n",
         "ab      c\r\n\x1A", "\x85\x85\x85\x85\x85\x85\x85\x85\x85\x88"},
        {"flush right ends at the line's end", "TK_TAB kind=0x60\nTK_TEXT \"xy\"\nTK_HARD_RETURN\n",
         std::string(66, ' ') + "xy\r\n\x1A", std::string(68, '\x85') + "\x88"},
        {"size classes: a single-byte character is held to its half-width class",
         "TK_ATTR_ON attr=ATTR_EXTRA_LARGE\nTK_TEXT \"a\"\nTK_ATTR_OFF attr=ATTR_EXTRA_LARGE\nTK_ATTR_ON attr=ATTR_SUPERSCRIPT\n"
         "TK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\nTK_HYPHEN\n",
         "ab-\r\n\x1A", "\x86\x81\x85\x88"},
        {"a red italic character", "TK_FONT_COLOR red=255\nTK_ATTR_ON attr=ATTR_ITALIC\nTK_TEXT \"r\"\n", "r\r\n\x1A",
         std::string("\x05\x02\x22\x88", 4)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Written w = convert("token_script", c.script);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(records(w), c.records);
    }
}

TEST(TextAttribute, RunsAboutTheVectorStepsKeepEveryPrintableByte)
{
    // Runs about the sixteen- and thirty-two-byte steps of the printable scan, with a byte that is
    // left out (a control byte or DEL) at each place or none, one line each: the lines cross the
    // writer's block at many places.
    std::string script, text, recs;
    for (unsigned length : {15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u, 100u}) {
        for (unsigned cut = 0; cut <= length; cut++) {
            std::string run;
            script += "TK_TEXT \"";
            for (unsigned i = 0; i < length; i++) {
                if (i == cut) {
                    script += i % 2 ? "\\x7F" : "\\x01";
                    continue;
                }
                char c = (char)('a' + (i + cut) % 26);
                script += c;
                run += c;
            }
            script += "\"\nTK_HARD_RETURN\n";
            text += run + "\r\n";
            recs += std::string(run.size(), '\x85') + "\x88";
        }
    }
    Written w = convert("token_script", script);
    EXPECT_EQ(w.text, text + "\x1A");
    EXPECT_EQ(records(w), recs);
}

TEST(TextAttribute, LongRunsOfPlainAndBoldCharactersCrossTheBlocks)
{
    // Runs up to a token's most, plain ones (one-byte records) and bold ones (three-byte records) in
    // turn, with no line end between them: where a run meets a writer's block that lacks room for
    // it, its text and records still follow those before whole and in order.
    std::string script, text, recs;
    unsigned n = 0;
    for (unsigned length : {2048u, 1500u, 2047u, 700u, 2048u, 1999u, 33u, 2048u}) {
        bool bold = n++ % 2 == 1;
        if (bold) script += "TK_ATTR_ON attr=ATTR_BOLD\n";
        std::string run;
        for (unsigned i = 0; i < length; i++) run += (char)('a' + (i * 7 + length) % 26);
        script += "TK_TEXT \"" + run + "\"\n";
        if (bold) script += "TK_ATTR_OFF attr=ATTR_BOLD\n";
        text += run;
        for (unsigned i = 0; i < length; i++) recs += bold ? std::string("\x05\x02\x40") : std::string("\x85");
    }
    Written w = convert("token_script", script);
    EXPECT_EQ(w.text, text + "\r\n\x1A");
    EXPECT_EQ(records(w), recs + "\x88");
}

TEST(TextAttribute, HeaderAndPageFields)
{
    Written w = convert("token_script",
                        "TK_PAGEFMT_PAGENUM_POS position=6\nTK_HF_HEADER_A occurrence=1\nTK_TAB kind=0xe0\n"
                        "TK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_HF_FOOTER_A occurrence=1\nTK_TEXT \"0123456789\"\n"
                        "TK_TEXT \"0123456789\"\nTK_HF_FOOTER_A\nTK_TEXT \"body\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\n");
    EXPECT_EQ(u16(w.atr, 3387), 5u);
    EXPECT_EQ(w.atr.substr(3475, 5), std::string("Head\0", 5));
    EXPECT_EQ(u16(w.atr, 3391), 2u);
    // A footer text longer than its field keeps the field's terminating zero.
    EXPECT_EQ(w.atr.substr(3496, 20), std::string("0123456789012345678") + '\0');
    EXPECT_EQ(u16(w.atr, 3393), 1u);
    EXPECT_EQ(w.text, "body\r\ntwo\r\n\x1A");
    EXPECT_EQ(u16(w.atr, 28), 1u);  // lines - 1
}

TEST(TextAttribute, JapaneseTextDecodesAndHasARecordPerCharacter)
{
    std::string text;
    ASSERT_EQ(run_command("printf '\\346\\227\\245\\346\\234\\254\\350\\252\\236 text \\357\\275\\266\\r\\n' | iconv -f UTF-8 -t CP932",
                          &text),
              0);
    Written w = convert("plain_text_import", text, "noext", 932);
    std::string dir = scratch_dir("tatr-iconv");
    write_file(dir + "/t.txt", w.text);
    std::string utf8;
    ASSERT_EQ(run_command("iconv -f CP932 -t UTF-8 " + dir + "/t.txt", &utf8), 0);
    EXPECT_EQ(utf8, "日本語 text ｶ\r\n\x1A");
    // Three full-width characters (class 8), seven half-width ones (class 5), the line end.
    EXPECT_EQ(records(w), "\x88\x88\x88\x85\x85\x85\x85\x85\x85\x85\x88");
}

TEST(TextAttribute, AFailedWriteIsReported)
{
    std::string dir = scratch_dir("tatr-fail");
    write_file(dir + "/in.txt", "TK_TEXT \"ABCDEFGH\"\nTK_HARD_RETURN\nTK_TEXT \"IJ\"\n");
    // The first write, one in the middle and the last of those a whole conversion makes.
    ConversionResult all = run_conversion(test_request("token_script", "text_attribute_export", dir + "/in.txt", dir + "/out.txt"));
    ASSERT_TRUE(conversion_succeeded(all.status));
    ASSERT_GT(all.writes, 2u);
    remove((dir + "/out.txt").c_str());
    for (uint32_t n : {1u, all.writes / 2, all.writes}) {
        ConversionRequest rq = test_request("token_script", "text_attribute_export", dir + "/in.txt", dir + "/out.txt");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << "write " << n;
        EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
        EXPECT_FALSE(file_exists(dir + "/out.txt"));
    }
}

}  // namespace

namespace {

// A header's lines are joined by a blank; what its field cannot hold, and a watermark, are reported.
TEST(TextAttribute, HeaderTextsSayWhatTheirFieldsLeaveOut)
{
    struct {
        const char* what;
        const char* script;
        std::string header, footer;
        const char* losses;
    } cases[] = {
        {"a header of two lines", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"One\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\nTK_HARD_RETURN\n"
                                  "TK_HF_HEADER_A\nTK_TEXT \"body\"\n",
         std::string("One two\0", 8), std::string(8, '\0'), ""},
        {"a footer past its field", "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"0123456789abcdefghijklm\"\nTK_HF_FOOTER_A\n",
         std::string(8, '\0'), "0123456789abcdefghi", "header and footer characters past the 19 bytes a field holds: 4\n"},
        {"a watermark", "TK_HF_WATERMARK_A occurrence=1\nTK_TEXT \"Draft\"\nTK_HF_WATERMARK_A\nTK_TEXT \"body\"\n",
         std::string(8, '\0'), std::string(8, '\0'), "watermarks (the format has none): 1\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        jp_test::Run r = jp_test::convert_script(c.script, "text_attribute_export", {}, "out.txt");
        ASSERT_EQ(r.status, ST_OK);
        std::string atr = jp_test::companion(r, "ATR");
        ASSERT_GT(atr.size(), 3700u);
        EXPECT_EQ(atr.substr(3475, c.header.size()), c.header);
        EXPECT_EQ(atr.substr(3496, c.footer.size()), c.footer);
        EXPECT_EQ(jp_test::losses_of(r), c.losses);
    }
}

}  // namespace
