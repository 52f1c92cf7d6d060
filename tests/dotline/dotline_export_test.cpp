// dotline_export_test.cpp - double-dot command-line export: a two-letter document byte for byte with
// its trailer, the lines written for tokens, layouts met again, headers, footers and page numbers.
#include <gtest/gtest.h>

#include "line_format_test_util.h"

namespace {

// The trailer of a document whose records are `records` (312 bytes each), after `text_size` bytes.
std::string trailer(size_t text_size, const std::string& records, uint8_t count)
{
    // The marker line takes 14 bytes with its two 0x1A.
    std::string t = std::string("\x1A\x1A") + "LAYOUT 000\r\n";
    // At least one pad byte is written, even when the text and marker already end on a 128-byte
    // boundary. Five bytes of text give 19, so 109 pads bring the records to offset 128.
    do t += '\x1A'; while ((text_size + t.size()) % 128);
    // The length counts the 0x02, the count byte and the records, but not itself: one record gives
    // 314.
    t += le16((uint16_t)(count * 312 + 2)) + "\x02" + std::string(1, (char)count) + records;
    // The zeros run two bytes past the next 128-byte boundary, and 126 bytes of 0x1A complete the
    // last block. For five bytes of text and one record the data ends at 444, the zeros at 514 and
    // the file at 640.
    size_t end = (text_size + t.size() + 127) / 128 * 128 + 2;
    t += std::string(end - text_size - t.size(), '\0') + std::string(126, '\x1A');
    return t;
}

// The writer's first layout: 66 lines, 6 per inch, single spacing, ruler from column 10, text from
// line 7 to 60, justified, margins at columns 10 and 75, stops every 5 columns, a zone of 7.
std::string default_record(uint8_t first = 7, uint8_t last = 60)
{
    // These 34 bytes fill offsets 4 to 37 after the two words. The ruler's length follows at 38
    // and its characters at 40, so adding or dropping a byte here shifts all that follows and
    // breaks the 312-byte record size.
    std::string r = le16(1) + le16(1) + bytes({0, 66, 6, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, first, last,
                                               0, 0, 0, 0, 0, '?', 1, 0, 0, 0, 0, 0, 0});
    r += le16(250);
    std::string ruler(250, '-');
    ruler[0] = '\\';
    // Index j stands for column 10 + j, so the stops run from column 15 to 70. The right margin at
    // index 65 is column 75, and '@' stands 7 columns before it, at index 58.
    for (int j = 5; j <= 60; j += 5) ruler[(size_t)j] = '+';
    ruler[58] = '@';
    ruler[65] = '/';
    return r + ruler + bytes({first, 10}) + std::string(20, '\0');
}

TEST(DotlineExport, TwoLettersByteForByte)
{
    ConvOut r = write_script("dotline_export", "TK_TEXT \"ab\"\n");
    ASSERT_EQ(r.status, ST_OK);
    // The script has no hard return: the writer closes the open last line itself, with the
    // paragraph end 0x14 before CR LF.
    std::string text = "ab\x14\r\n";
    std::string expected = text + trailer(text.size(), default_record(), 1);
    // Equal sizes are required first, because the loop below indexes both strings by the expected
    // length. It stops at the first wrong byte and names its offset.
    ASSERT_EQ(r.out.size(), expected.size());
    EXPECT_EQ(r.out.size() % 128, 0u);
    for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ((uint8_t)r.out[i], (uint8_t)expected[i]) << "byte " << i;
}

// Without the marker, find() gives npos and the whole output comes back.
std::string text_part(const ConvOut& r) { return r.out.substr(0, r.out.find("\x1A\x1A" "LAYOUT")); }

// `text` is a std::string because a hard space is written as a zero byte, which would end a C
// string.
struct Case {
    const char* name;
    const char* script;
    std::string text;
};

// A script gets a conversion of its own, so layout numbers start again at 1. In the case that
// returns to its first margins, the writer finds the equal layout and names number 1 instead of
// adding a third.
TEST(DotlineExport, TokensGiveTheirLines)
{
    const Case cases[] = {
        {"paragraph of two lines", "TK_TEXT \"one\"\nTK_SOFT_RETURN\nTK_TEXT \"two\"\nTK_HARD_RETURN\n",
         "one\r\ntwo\x14\r\n"},
        {"a layout met again is switched back to",
         "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=2400 right=1200\nTK_TEXT \"b\"\nTK_HARD_RETURN\n"
         "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\nTK_TEXT \"c\"\n",
         "a\x14\r\n..LAYOUT 2  \r\n          b\x14\r\n..LAYOUT 1  \r\nc\x14\r\n"},
        {"attributes", "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\n"
                       "TK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\n",
         "\x12" "b\x12\x1F\x1F\x18\x19\x14\r\n"},
        {"tab as blanks, a margin release takes them back", "TK_TEXT \"ab\"\nTK_TAB current=1440 target=2400\n"
                                                           "TK_TAB kind=0x80 current=2400 target=1560\nTK_TEXT \"c\"\n",
         "ab c\x14\r\n"},
        {"the margin release walk stops at the line's start", "TK_TEXT \"ab\"\nTK_HARD_RETURN\n"
                                                             "TK_TAB kind=0x80 current=1200 target=0\nTK_TEXT \"c\"\n",
         "ab\x14\r\n..LAYOUT 2  \r\nc\x14\r\n"},
        {"a tab that does not move keeps words apart", "TK_TEXT \"abcdefghijk\"\nTK_TAB current=1200 target=1200\n"
                                                       "TK_TEXT \"l\"\n",
         "abcdefghijk l\x14\r\n"},
        {"centred line", "TK_TAB kind=0xe0 current=1200 target=5100\nTK_TEXT \"Title\"\nTK_END_ALIGN\nTK_HARD_RETURN\n",
         "Title\x07\x14\r\n"},
        {"hyphens, hard space, soft hyphen", "TK_TEXT \"a\"\nTK_HYPHEN\nTK_HARD_SPACE\nTK_TEXT \"b\"\nTK_SOFT_HYPHEN_EOL\n"
                                             "TK_TEXT \"c\"\n",
         std::string("a-") + '\0' + "b\x16\r\nc\x14\r\n"},
        {"page break and new page numbers in full", "TK_TEXT \"x\"\nTK_HARD_PAGE\nTK_SET_PAGE_NUMBER number=300\n"
                                                    "TK_SET_PAGE_NUMBER number=0\n",
         "x\x14\r\n..page\r\n..pgno300\r\n..pgno0\r\n"},
        {"printer command without its brackets", "TK_MISC_PRINTER_CMD len=4 data=\"<27>\"\n", "..cmd27\r\n"},
        {"comment line", "TK_TEXT \"a\"\nTK_MISC_COMMENT value=1\nTK_TEXT \"c\"\nTK_HARD_RETURN\nTK_TEXT \"d\"\n"
                         "TK_MISC_COMMENT\nTK_TEXT \"b\"\n",
         "a\x14\r\n...c d\x14\r\nb\x14\r\n"},
        {"a note is kept as a comment line", "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n",
         "a\x14\r\n...n\x14\r\n"},
        {"header whose top margin is below a line", "TK_PAGEFMT_TB_MARGINS top=100 bottom=1200\n"
                                                    "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"H\"\nTK_HF_HEADER_A\n",
         "..head00lH\x14\r\n"},
        {"header of two lines, centred and mixed",
         "TK_HF_HEADER_A occurrence=1\nTK_TAB kind=0xe0 current=0 target=5100\nTK_TEXT \"T\"\nTK_END_ALIGN\n"
         "TK_HARD_RETURN\nTK_TEXT \"L\"\nTK_TAB kind=0xe0 current=0 target=5100\nTK_TEXT \"M\"\nTK_PAGE_NUMBER\n"
         "TK_HF_HEADER_A\n",
         "..head06cT\x14\r\n..head07mL|M##\x14\r\n"},
        {"odd-page footer", "TK_HF_FOOTER_A occurrence=2\nTK_TAB kind=0x60 current=0 target=9000\nTK_TEXT \"F\"\n"
                            "TK_HF_FOOTER_A\n",
         "..foot60orF\x14\r\n"},
        {"watermark and hidden text dropped",
         "TK_HF_WATERMARK_A\nTK_TEXT \"w\"\nTK_HF_WATERMARK_A\nTK_MARK_HIDDEN\nTK_TEXT \"h\"\nTK_MARK_HIDDEN value=0x80\n"
         "TK_TEXT \"k\"\n",
         "k\x14\r\n"},
    };
    for (const Case& c : cases) {
        ConvOut r = write_script("dotline_export", c.script);
        EXPECT_EQ(r.status, ST_OK) << c.name;
        EXPECT_EQ(text_part(r), c.text) << c.name;
    }
}

TEST(DotlineExport, LayoutRecordsInTheTrailer)
{
    // Spacing below single stays single; double spacing is 1; header lines push the first text line.
    ConvOut r = write_script("dotline_export",
                             "TK_PAGEFMT_LINE_SPACING spacing=128\nTK_TEXT \"a\"\nTK_HARD_RETURN\n"
                             "TK_PAGEFMT_LINE_SPACING spacing=512\nTK_TEXT \"b\"\n"
                             "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"H\"\nTK_HF_HEADER_A\n");
    ASSERT_EQ(r.status, ST_OK);
    size_t at = r.out.find("\x1A\x1A" "LAYOUT 000\r\n");
    ASSERT_NE(at, std::string::npos);
    // Round up past the 14-byte marker to the block where the records begin: with 30 bytes of
    // text, (30 + 14 + 127) / 128 * 128 = 128. The count is the last of the four bytes ahead of
    // the first record, hence + 3 and + 4 below.
    size_t records = (at + 14 + 127) / 128 * 128;
    ASSERT_EQ((uint8_t)r.out[records + 3], 2);
    EXPECT_EQ((uint8_t)r.out[records + 4 + 7], 0);
    EXPECT_EQ((uint8_t)r.out[records + 4 + 312 + 7], 1);
    // The header comes after both layouts are in use, yet the first record already carries the
    // moved line, 8 instead of 7.
    EXPECT_EQ((uint8_t)r.out[records + 4 + 23], 8);
    EXPECT_EQ(r.out.size() % 128, 0u);
}

TEST(DotlineExport, LayoutRecordFieldsByOffset)
{
    ConvOut r = write_script("dotline_export",
                             "TK_PAGEFMT_PAGE_SIZE height=14000 width=10200\nTK_PAGEFMT_LINE_HEIGHT height=150\n"
                             "TK_PAGEFMT_LINE_SPACING spacing=512\nTK_PAGEFMT_LR_MARGINS left=1440 right=1440\n"
                             "TK_PAGEFMT_TB_MARGINS top=1000 bottom=800\nTK_PAGEFMT_JUSTIFY\n"
                             "TK_PAGEFMT_TAB_SET pos=[2400,3600,65535] base=0xffff\nTK_TEXT \"x\"\n");
    ASSERT_EQ(r.status, ST_OK);
    size_t at = r.out.find("\x1A\x1A" "LAYOUT 000\r\n");
    ASSERT_NE(at, std::string::npos);
    // Skips the length, the 0x02 and the count, so the offsets in the table are relative to the
    // record itself.
    size_t rec = (at + 14 + 127) / 128 * 128 + 4;
    ASSERT_EQ((uint8_t)r.out[rec - 1], 1);  // one record
    struct Field {
        size_t offset;
        uint8_t value;
        const char* meaning;
    };
    // Ruler characters are at 40 plus the column less 10: the stop at column 20 is at 40 + 10, the
    // right margin at column 73 at 40 + 63, and the zone 7 columns before that.
    const Field fields[] = {
        {0, 1, "word 1"},          {2, 1, "word 1"},         {5, 70, "page length in lines"},
        {6, 8, "lines per inch"},  {7, 1, "spacing - 1"},    {11, 10, "ruler start column"},
        {17, 0, "word 1 msb"},     {18, 1, "word 1 lsb"},    {23, 6, "first text line"},
        {24, 66, "last text line"}, {30, '?', "mark"},       {31, 0, "not justified"},
        {38, 250, "ruler length"}, {40 + 2, '\\', "left margin"}, {40 + 10, '+', "stop at column 20"},
        {40 + 20, '+', "stop at column 30"}, {40 + 56, '@', "hyphenation zone"}, {40 + 63, '/', "right margin"},
        {40 + 64, '-', "plain"},   {290, 6, "first text line again"}, {291, 12, "left margin column"},
        {311, 0, "last of 20 zeros"},
    };
    for (const Field& f : fields) EXPECT_EQ((uint8_t)r.out[rec + f.offset], f.value) << f.meaning << " at +" << f.offset;
}

TEST(DotlineExport, FailedWritesAreReturned)
{
    // The failure is planned at three different points, and the status must come back as a write
    // error from each of them, with no memory block left behind on the way out.
    for (uint32_t n : {1u, 3u, 40u}) {
        FaultPlan f;
        f.fail_write = n;
        ConvOut r = write_script("dotline_export", "TK_TEXT \"" + std::string(30, 'y') + "\"\nTK_HARD_RETURN\n", 0, f);
        EXPECT_EQ(r.status, ST_WRITE_FAILED) << n;
        EXPECT_EQ(r.result.leaked_blocks, 0u);
    }
}

}  // namespace
