// block512_export_test.cpp - chained 512-byte-block export: the one-page byte-wide file byte for byte,
// the bytes written for tokens, the word-wide tables, and what the writer leaves out.
#include <gtest/gtest.h>

#include "formats.h"
#include "line_format_test_util.h"

namespace {

std::string zeros(size_t n) { return std::string(n, '\0'); }

// Block 0 of a document without a summary, as written on the test date (3 April 2026).
std::string header_block(uint16_t pages, uint8_t version)
{
    std::string h = std::string(20, ' ') + zeros(384) + "04/03/26" + "04/03/26";
    h += le16(7) + le16(10);
    for (int i = 0; i < 5; i++) h += le16(1);
    h += le16(66) + le16(2) + le16(1) + le16(4) + zeros(8) + "\x06" + le16(6) + le16(80) + zeros(13) + le16(3);
    h += zeros(508 - h.size()) + le16(pages) + "\x01" + std::string(1, (char)version);
    return h;
}

// The default format line: spacing '1', columns 12..74, tab stops every 5 columns from 15.
std::string default_format_line()
{
    std::string f = "\xB3" "1";
    for (int c = 12; c < 75; c++) f += (c % 5 == 0 && c <= 70) ? '\xAF' : '.';
    return f + "\xAE";
}

TEST(Block512Export, OnePageByteWideFileByteForByte)
{
    ConvOut r = write_script("block512_export", "TK_TEXT \"Hi\"\n");
    ASSERT_EQ(r.status, ST_OK);
    // | block | bytes                                                              |
    // | 0     | header: blank title, zero summary, dates, setup words, 1 page, 1, 0 |
    // | 1     | index entry 0 = 2; link entries 0, 1, 2 = 1                          |
    // | 2     | 01 00 (was 03 00), FF 03, format line, "Hi", zero padding            |
    std::string tables = "\x02" + zeros(255) + "\x01\x01\x01" + zeros(253);
    std::string text = bytes({0x01, 0x00, 0xFF, 0x03}) + default_format_line() + "Hi";
    text += zeros(512 - text.size());
    std::string expected = header_block(1, 0) + tables + text;
    ASSERT_EQ(r.out.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ((uint8_t)r.out[i], (uint8_t)expected[i]) << "byte " << i;
}

// The text block's bytes after the page's 0xFF 0x03 and format line, up to the zero padding.
std::string written_text(const ConvOut& r, size_t block = 2)
{
    size_t start = block * 512 + 2 + 2 + default_format_line().size();
    if (r.out.size() < start) return "";
    std::string t = r.out.substr(start, block * 512 + 512 - start);
    size_t end = t.find_last_not_of('\0');
    return end == std::string::npos ? "" : t.substr(0, end + 1);
}

struct Case {
    const char* name;
    const char* script;
    std::string text;
};

TEST(Block512Export, TokensGiveTheirBytes)
{
    const Case cases[] = {
        {"hard return and soft return", "TK_TEXT \"a\"\nTK_SOFT_RETURN\nTK_TEXT \"b\"\nTK_HARD_RETURN\n", "a b\xAE"},
        {"attributes", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"x\"\n"
                       "TK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         "\xB2\xFF\x01x\xFF\x03\xB2"},
        {"super and subscript", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\n"
                                "TK_ATTR_ON attr=ATTR_SUBSCRIPT\nTK_ATTR_OFF attr=ATTR_SUBSCRIPT\n",
         "\x18\x19\x19\x18"},
        {"tabs", "TK_TAB current=1200 target=1800\nTK_TAB kind=0x40 current=1200 target=1800\n"
                 "TK_TAB kind=0x60 current=1200 target=8000\nTK_INDENT current=0 indent=1200\n",
         "\xAF\xFE\xAF\x1A"},
        {"centred text", "TK_TAB kind=0xe0 current=1200 target=5100\nTK_TEXT \"T\"\nTK_END_ALIGN\n", "\x1DT\x1D"},
        {"hyphens and spaces", "TK_TEXT \"a\"\nTK_HYPHEN\nTK_SOFT_HYPHEN_EOL\nTK_HARD_SPACE\n", "a-\xF7\xED"},
        {"date and paragraph number", "TK_DISP_DATE\nTK_DISP_PARANUM level=0x80 text=\"1.\"\n", "&DATE&1."},
        {"line drawing and the special characters",
         "TK_EXT_CHAR number=1 set=3\nTK_EXT_CHAR number=5 set=4\nTK_EXT_CHAR number=4 set=3\n",
         bytes({0xFF, 0x23, 0x84, 0xFF, 0x03, 0x14})},
        {"merge field name", "TK_MERGE_FIELD\nTK_TEXT \"name~rest~\"\n", "\xC3name\xC3rest~"},
        {"comment", "TK_MISC_COMMENT value=1\nTK_TEXT \"c\"\nTK_MISC_COMMENT\n", "\x13\xAE" "c\xAE\x13\xAE"},
        {"a note is kept as a comment", "TK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n", "\x13\xAEn\xAE\x13\xAE"},
        {"paragraph spacing", "TK_MARK_PARA_SPACING before=400 after=200\nTK_TEXT \"p\"\nTK_HARD_RETURN\n",
         "\xAE\xAEp\xAE\xAE"},
        {"watermark and hidden text dropped",
         "TK_HF_WATERMARK_A\nTK_TEXT \"w\"\nTK_HF_WATERMARK_A\nTK_MARK_HIDDEN\nTK_TEXT \"h\"\nTK_MARK_HIDDEN value=0x80\n"
         "TK_TEXT \"k\"\n",
         "k"},
        {"a control byte in a run is a blank", "TK_TEXT \"a\\x01\\xaeb\"\n", "a  b"},
    };
    for (const Case& c : cases) {
        ConvOut r = write_script("block512_export", c.script);
        EXPECT_EQ(r.status, ST_OK) << c.name;
        EXPECT_EQ(written_text(r), c.text) << c.name;
    }
}

TEST(Block512Export, PitchChangeWritesANewFormatLine)
{
    ConvOut r = write_script("block512_export", "TK_FONT_CHANGE char_width=100\nTK_TEXT \"x\"\n");
    ASSERT_EQ(r.status, ST_OK);
    std::string t = written_text(r);
    // At 12 characters per inch the ruler runs to column 90, tab stops every 6 columns.
    std::string ruler;
    for (int c = 12; c < 90; c++) ruler += c % 6 == 0 && c <= 84 ? '\xAF' : '.';
    EXPECT_EQ(t, "\x9E" "5\xB3" "1" + ruler + "\xAEx");
}

TEST(Block512Export, RightMarginPastThePageEndsTheRuler)
{
    // The ruler runs from column 12 to the right margin column: one past the page leaves none.
    ConvOut r = write_script("block512_export", "TK_PAGEFMT_LR_MARGINS left=1200 right=60000\nTK_TEXT \"x\"\n");
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(r.out.substr(1024 + 4, 4), "\xB3" "1\xAEx");
    // A page far wider than the format's columns: the ruler stops at its widest.
    r = write_script("block512_export", "TK_PAGEFMT_PAGE_SIZE height=13200 width=65000\n"
                                        "TK_PAGEFMT_LR_MARGINS left=1200 right=0\nTK_TEXT \"x\"\n");
    ASSERT_EQ(r.status, ST_OK);
    size_t end = r.out.find('\xAE', 1024 + 6);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - (1024 + 6), 255u);
}

TEST(Block512Export, HeadersAndFootersGoWhereTheFormatWantsThem)
{
    ConvOut r = write_script("block512_export",
                         "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Top\"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
                         "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Bottom\"\nTK_HF_FOOTER_A\nTK_TEXT \"Body\"\n");
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(written_text(r), "\xD7\xAETop#\xAE\xD7\xAE" "Body\xAE\x9F" "55\xAE" "Bottom\xAE\x9F\xAE");
}

TEST(Block512Export, SummaryAndLateSummary)
{
    ConvOut r = write_script("block512_export", "TK_DOC_SUMMARY title=\"T\" author=\"A\" abstract=\"Abs\"\nTK_TEXT \"x\"\n");
    ASSERT_EQ(r.status, ST_OK);
    ASSERT_GE(r.out.size(), 512u);
    EXPECT_EQ(r.out.substr(0, 20), "T" + std::string(19, ' '));
    EXPECT_EQ(r.out.substr(20, 20), "A" + zeros(19));
    EXPECT_EQ(r.out.substr(140, 4), "Abs" + zeros(1));
    // A summary after the first text: the header was written already with blanks and zeros.
    r = write_script("block512_export", "TK_TEXT \"x\"\nTK_DOC_SUMMARY title=\"Late\"\n");
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(r.out.substr(0, 20), std::string(20, ' '));
}

TEST(Block512Export, VariantsAndColumns)
{
    const char* cols = "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\nTK_TEXT \"c\"\n"
                       "TK_HARD_PAGE\nTK_TEXT \"d\"\nTK_COLUMNS_OFF\n";
    ConvOut with = write_script("block512_export", cols, FMT_B512_BYTE);
    ConvOut without = write_script("block512_export", cols, FMT_B512_NOCOLS);
    ASSERT_EQ(with.status, ST_OK);
    ASSERT_EQ(without.status, ST_OK);
    // 102: a format line with the columns, a column break, the end of columns.
    std::string w = written_text(with);
    EXPECT_NE(w.find("]2"), std::string::npos) << w;
    EXPECT_NE(w.find("c\x11" "d\x04"), std::string::npos) << w;
    // 100: no columns at all; the break is a page break.
    EXPECT_EQ(written_text(without), "c\xC1");
    EXPECT_EQ(without.out[511], '\0');
    EXPECT_EQ(without.out.substr(508, 2), le16(2));

    // 103: blocks 1 to 3 are the tables; text starts in block 4.
    ConvOut word = write_script("block512_export", "TK_TEXT \"Hi\"\n", FMT_B512_WORD);
    ASSERT_EQ(word.status, ST_OK);
    ASSERT_EQ(word.out.size(), 5u * 512);
    EXPECT_EQ(word.out[511], '\x04');
    EXPECT_EQ(word.out.substr(512, 2), le16(4));          // page 0 starts at block 4
    EXPECT_EQ(word.out.substr(512 + 508, 4), le16(0xFFFF) + le16(2));
    EXPECT_EQ(word.out.substr(1024, 10), le16(1) + le16(1) + le16(1) + le16(1) + le16(1));
    EXPECT_EQ(word.out.substr(1024 + 510, 2), le16(0xFFFF));
    EXPECT_EQ(word.out.substr(1536, 8), le16(0xFFFF) + le16(1) + le16(202) + le16(437));
    EXPECT_EQ(word.out.substr(2048, 2), le16(1));
}

TEST(Block512Export, FullPageEndsWithoutPadding)
{
    // A page of exactly one block: 510 - 4 - 66 format bytes = 440 characters.
    std::string text(512 - 2 - 2 - default_format_line().size(), 'x');
    ConvOut r = write_script("block512_export", "TK_TEXT \"" + text + "\"\n");
    ASSERT_EQ(r.status, ST_OK);
    ASSERT_EQ(r.out.size(), 3u * 512);
    EXPECT_EQ((uint8_t)r.out[1024], 1);
    EXPECT_EQ(r.out[1535], 'x');
}

// The tables end the file: byte-wide (102) at 255 blocks, word-wide (103) at 65,535 blocks. Text
// past them is left out, and the command says so and exits 3; a text that fits gives exit 0.
TEST(Block512Export, TextPastTheTablesIsReportedThroughXlat)
{
    std::string dir = scratch_dir("b512_limit");
    std::string line = "alpha beta gamma delta block page text word alpha beta gamma delta\r\n";
    struct Case {
        const char* format;
        size_t bytes;          // input size
        uint32_t output_max;   // the format's limit in bytes
        int exit_code;
    } cases[] = {
        {"102", 100 * 1024, 256u * 512u, 0},
        {"102", 4 * 1024 * 1024, 256u * 512u, 3},
        {"103", 34 * 1024 * 1024, 65536u * 512u, 3},
    };
    for (const Case& c : cases) {
        std::string text;
        text.reserve(c.bytes + line.size());
        while (text.size() < c.bytes) text += line;
        write_file(dir + "/in.txt", text);
        std::string said;
        int rc = run_command(std::string(XLAT_TEST_BIN_DIR) + "/xlat convert --from plain_text_import --to block512_export:" +
                                 c.format + " " + dir + "/in.txt " + dir + "/out.b5 2>&1",
                             &said);
        EXPECT_EQ(rc, c.exit_code) << c.format << " " << c.bytes << ": " << said;
        EXPECT_EQ(said.find("characters past the format's") != std::string::npos, c.exit_code == 3) << said;
        std::string out = read_file(dir + "/out.b5");
        EXPECT_LE(out.size(), c.output_max) << c.format;
        EXPECT_GT(out.size(), c.exit_code == 3 ? c.output_max / 2 : 0u) << c.format;
    }
}

TEST(Block512Export, FailedWritesAreReturned)
{
    for (uint32_t n : {1u, 5u, 600u, 1100u}) {
        FaultPlan f;
        f.fail_write = n;
        ConvOut r = write_script("block512_export", "TK_TEXT \"" + std::string(900, 'y') + "\"\nTK_HARD_PAGE\nTK_TEXT \"z\"\n",
                             0, f);
        EXPECT_EQ(r.status, ST_WRITE_FAILED) << n;
        EXPECT_EQ(r.result.leaked_blocks, 0u);
    }
}

}  // namespace

namespace {

// Past the first 4 KB the text of a block is written as one run: a failed run write, the last one
// of a long document's text included, is the conversion's status, and nothing is left behind.
TEST(Block512Export, FailedRunWritesPastTheStartAreReturned)
{
    std::string script;
    for (int p = 0; p < 400; p++) script += "TK_TEXT \"" + std::string(300, (char)('a' + p % 26)) + "\"\nTK_HARD_PAGE\n";
    for (uint16_t format : {FMT_B512_BYTE, FMT_B512_WORD}) {
        ConvOut clean = write_script("block512_export", script, format);
        ASSERT_EQ(clean.status, ST_OK) << format;
        ASSERT_GT(clean.out.size(), 100u * 1024) << format;
        uint32_t writes = clean.result.writes;
        for (uint32_t n : {writes / 2, writes - 8, writes}) {
            FaultPlan f;
            f.fail_write = n;
            ConvOut r = write_script("block512_export", script, format, f);
            EXPECT_EQ(r.status, ST_WRITE_FAILED) << format << " " << n << " of " << writes;
            EXPECT_EQ(r.result.leaked_blocks, 0u);
        }
    }
}

}  // namespace
