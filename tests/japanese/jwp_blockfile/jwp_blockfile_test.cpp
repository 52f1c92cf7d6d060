// jwp_blockfile_test.cpp - the block-file import end to end: fixtures made by make_block.py (which
// scrambles its streams as the reader's descrambler expects) read as their text, and the container
// and text-stream constructs as token traces.
#include <gtest/gtest.h>
#include <stdio.h>

#include "../japanese_test_util.h"
#include "test_support.h"
#include "token_records_doc.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/japanese/jwp_blockfile/data/";

struct BlockRun {
    uint16_t status;
    std::string output;
};

BlockRun convert(const std::string& file, const std::string& to, int32_t out_cp = -1, uint16_t export_flags = 0)
{
    jp_test::Options o;
    o.out_code_page = out_cp;
    if (export_flags) o.export_flags = export_flags;
    jp_test::Run r = jp_test::convert("jwp_blockfile_import", to, k_data + file, o);
    return {r.status, r.output};
}

using jp_test::utf8_of;

TEST(JwpBlockfile, StreamsDescrambleIntoTheirText)
{
    BlockRun text = convert("sample.jbf", "plain_text_export", 932);
    ASSERT_EQ(text.status, ST_OK);
    std::string utf8 = utf8_of(text.output);
    for (const char* w : {"日本語の文書です。", "Bold and x 下線。", "行間の広い段落。", "ｶﾀｶﾅ x-y",
                          "二段組。", "ＡＢ", "はに"})
        EXPECT_NE(utf8.find(w), std::string::npos) << w << " in\n" << utf8;
    // Two blocks of one stream: each descrambles from the stream's parameters; the last block's
    // bytes beyond the stream's length are not text.
    BlockRun long_text = convert("long.jbf", "plain_text_export", 932);
    ASSERT_EQ(long_text.status, ST_OK);
    std::string all = utf8_of(long_text.output);
    size_t n = 0;
    for (size_t at = all.find("長い文書。"); at != std::string::npos; at = all.find("長い文書。", at + 1)) n++;
    EXPECT_EQ(n, 150u);
    EXPECT_EQ(all.substr(all.size() - 3), "end");
}

TEST(JwpBlockfile, ConstructsGiveTheirTokens)
{
    struct {
        const char* file;
        uint16_t export_flags;
        uint16_t status;
        std::vector<std::string> wanted;  // in this order
    } cases[] = {
        {"sample.jbf",
         0,
         ST_OK,
         {"TK_DBCS_SETTING len=1 setting=0x01",
          "TK_PAGEFMT_PAGE_SIZE len=73 height=14031 width=9921 paper_type=1 name_length=2 paper_name=\"A4\"",
          "TK_PAGEFMT_LR_MARGINS len=8 left=944 right=944", "TK_PAGEFMT_PAGENUM_POS len=3 position=6",
          "TK_SET_PAGE_NUMBER len=3 number=5", "TK_SET_PAGENUM_STYLE len=30 style=\"- \\x02 -\"",
          // two of the three header slots, the third not kept; a footer
          "TK_HF_HEADER_A len=8 occurrence=1 dbcs_setting=0x01\nTK_TAB len=5 kind=0xe0",
          "TK_HF_HEADER_B len=8 occurrence=2 dbcs_setting=0x01\nTK_TEXT \"o\"",
          "TK_HF_FOOTER_A len=8 occurrence=1 dbcs_setting=0x01\nTK_TAB len=5 kind=0x60",
          // attribute records at their text positions, an in-text superscript for one character
          "TK_ATTR_ON len=1 attr=ATTR_BOLD\nTK_TEXT \"B\"", "TK_TEXT \"d\"\nTK_ATTR_OFF len=1 attr=ATTR_BOLD",
          "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE\nTK_ATTR_ON len=1 attr=ATTR_SUPERSCRIPT\nTK_TEXT \"x\"\n"
          "TK_ATTR_OFF len=1 attr=ATTR_SUPERSCRIPT",
          "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE\nTK_HARD_RETURN",
          // a paragraph with a spacing record ends with single spacing
          "TK_PAGEFMT_LINE_SPACING len=2 spacing=128", "TK_HARD_RETURN\nTK_PAGEFMT_LINE_SPACING len=2 spacing=256",
          "TK_NOTE_FOOTNOTE len=3\nTK_EXT_CHAR", "TK_NOTE_FOOTNOTE len=3", "TK_HARD_PAGE",
          "TK_TEXT \"x\"\nTK_TEXT \"-\"\nTK_TEXT \"y\"\nTK_TAB len=5",
          // a ruled table of two rows and two columns
          "TK_DEF_TABLE len=624 column_count=2 left_edge=50 gutter_left=50 gutter_right=57 width=[800,800]",
          "TK_TABLE_ROW len=196 row_flags=0x03 border_bytes=4\nTK_TABLE_CELL len=1072 col_span=0x01 row_span=1\nTK_EXT_CHAR",
          "TK_TABLE_CELL len=1072 column=1", "TK_TABLE_ROW", "TK_TEXT \"1\"\nTK_TEXT \"2\"\nTK_TEXT \" \"\nTK_TABLE_CELL",
          "TK_TABLE_OFF\nTK_HARD_RETURN", "TK_DEF_COLUMNS len=98 count_flags=0x42 edges=[944,4724,5196,8977]"}},
        // A figure record hands over "DX", the figure number and the figure block file from byte 4.
        {"sample.jbf",
         DRV_PICTURES,
         ST_OK,
         {"TK_DOC_PICTURE len=" + std::to_string(sizeof(PictureStreamRef)) + " stream=", "  | 44580100", "TK_BOX_FIGURE len=369 number=0x0021 align=0x31",
          "TK_BOX_FIGURE len=369 number=0x0021", "TK_HARD_RETURN"}},
        {"loop.jbf", 0, ST_OK, {"TK_TEXT \"l\""}},
        {"bare.jbf", 0, ST_OK, {"TK_DOC_START", "TK_TEXT \"b\"", "TK_HARD_RETURN"}},
        {"short.jbf", 0, ST_BAD_FORMAT, {}},
        // Lengths and positions that point past what exists end where the data ends.
        {"hostile.jbf", DRV_PICTURES, ST_OK, {"TK_TEXT \"k\"", "TK_TEXT \"t\"", "TK_HARD_RETURN"}},
        {"beyond.jbf", 0, ST_OK, {"TK_DOC_INITIAL_CODES\nTK_DBCS_SETTING", "TK_DOC_INITIAL_CODES"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        BlockRun r = convert(c.file, "token_trace", -1, c.export_flags);
        ASSERT_EQ(r.status, c.status);
        size_t at = 0;
        for (const std::string& w : c.wanted) {
            size_t found = r.output.find(w, at);
            ASSERT_NE(found, std::string::npos) << "missing " << w << " in\n" << r.output;
            at = found + w.size();
        }
    }
    // Without the picture capability no figure is handed over.
    EXPECT_EQ(convert("sample.jbf", "token_trace").output.find("TK_DOC_PICTURE"), std::string::npos);
}

}  // namespace
