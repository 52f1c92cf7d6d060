// block512_roundtrip_test.cpp - chained 512-byte-block import -> export -> import in both table widths:
// text, headers, footers and notes survive, long documents chain their tables, and every WordPerfect
// 5.x sample keeps its words.
#include <gtest/gtest.h>

#include "formats.h"
#include "line_format_test_util.h"

namespace {

const char* const DOCUMENT =
    "TK_DOC_SUMMARY title=\"Round\" author=\"Someone\"\n"
    "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Running head\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n"
    "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Page \"\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n"
    "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"Bold start\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
    "TK_TEXT \" of a paragraph\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"Footnote words\"\nTK_NOTE_FOOTNOTE\n"
    "TK_TEXT \" ends.\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"Second page\"\nTK_HARD_RETURN\n";

std::string reimport(const std::string& written)
{
    ConvOut r = trace_bytes("block512_import", written);
    EXPECT_EQ(r.status, ST_OK);
    return r.out;
}

TEST(Block512RoundTrip, TextHeadersFootersAndNotesSurvive)
{
    for (uint16_t format : {(uint16_t)FMT_B512_BYTE, (uint16_t)FMT_B512_WORD}) {
        ConvOut first = write_script("block512_export", DOCUMENT, format);
        ASSERT_EQ(first.status, ST_OK) << format;
        std::string trace = reimport(first.out);
        std::vector<std::string> l = lines_of(trace);
        EXPECT_NE(l[0].find("title=\"Round\""), std::string::npos) << format;
        EXPECT_TRUE(has_line(l, "TK_HF_HEADER_A occurrence=1")) << trace;
        EXPECT_TRUE(has_line(l, "TK_HF_FOOTER_A occurrence=1")) << trace;
        EXPECT_TRUE(has_line(l, "TK_ATTR_ON attr=ATTR_BOLD")) << trace;
        EXPECT_TRUE(has_line(l, "TK_MISC_COMMENT value=0x01")) << trace;
        std::string text = trace_text(trace);
        for (const char* w : {"Running head", "Page ", "Bold start", " of a paragraph", "Footnote words", " ends.",
                              "Second page"})
            EXPECT_NE(text.find(w), std::string::npos) << format << ": " << w;

        // The trace of the re-import, written again and read again, is the same.
        ConvOut second = convert_bytes("token_script", trace, "block512_export", format);
        ASSERT_EQ(second.status, ST_OK);
        std::string again = trace_text(reimport(second.out));
        EXPECT_EQ(word_share(text, again), 1.0) << format << "\n" << again;
        EXPECT_EQ(word_share(again, text), 1.0) << format << "\n" << again;
    }
}

std::string long_document(int pages)
{
    std::string s;
    for (int p = 1; p <= pages; p++) {
        s += "TK_TEXT \"Page " + std::to_string(p) + " " + std::string(600, 'x') + "\"\nTK_HARD_RETURN\n";
        if (p < pages) s += "TK_HARD_PAGE\n";
    }
    return s;
}

int pages_read(const std::string& trace)
{
    int n = 0;
    for (const std::string& l : lines_of(trace))
        if (l.compare(0, 14, "TK_TEXT \"Page ") == 0) n++;
    return n;
}

TEST(Block512RoundTrip, LongDocumentsChainTheirTables)
{
    // 300 pages of two blocks each: 600 text blocks, two index blocks and three link blocks.
    ConvOut word = write_script("block512_export", long_document(300), FMT_B512_WORD);
    ASSERT_EQ(word.status, ST_OK);
    EXPECT_EQ(word.out.substr(508, 2), le16(300));
    EXPECT_NE(word.out.substr(512 + 508, 2), le16(0xFFFF));  // the first index block links on
    EXPECT_NE(word.out.substr(1024 + 510, 2), le16(0xFFFF)); // so does the first link block
    std::string trace = reimport(word.out);
    EXPECT_EQ(pages_read(trace), 300);
    EXPECT_NE(trace.find("TK_TEXT \"Page 300 "), std::string::npos);

    // Byte-wide tables hold 254 pages and blocks up to 255: the document is cut there, cleanly.
    ConvOut byte = write_script("block512_export", long_document(300), FMT_B512_BYTE);
    ASSERT_EQ(byte.status, ST_OK);
    EXPECT_LE(byte.out.size(), 256u * 512);
    trace = reimport(byte.out);
    int n = pages_read(trace);
    EXPECT_GE(n, 120);
    EXPECT_LE(n, 254);
    EXPECT_NE(trace.find("TK_TEXT \"Page " + std::to_string(n) + " "), std::string::npos);

    // One page longer than a link block covers: its chain goes on through the next link block.
    std::string page;
    for (int i = 0; i < 150; i++) {
        std::string run;
        for (int w = 0; w < 170; w++) run += "w" + std::to_string(10000 + i * 170 + w) + " ";
        page += "TK_TEXT \"" + run + "\"\n";
    }
    word = write_script("block512_export", page, FMT_B512_WORD);
    ASSERT_EQ(word.status, ST_OK);
    EXPECT_GT(word.out.size(), 300u * 512);
    std::string text = trace_text(reimport(word.out));
    EXPECT_NE(text.find("w10000 "), std::string::npos);
    EXPECT_NE(text.find("w35499 "), std::string::npos);
    EXPECT_EQ(word_share(trace_text(convert_bytes("token_script", page, "token_trace").out), text), 1.0);

    // 254 short pages fill the byte-wide index exactly; each page still reads back.
    std::string many;
    for (int p = 1; p <= 254; p++) many += "TK_TEXT \"Page " + std::to_string(p) + "\"\n" + (p < 254 ? "TK_HARD_PAGE\n" : "");
    byte = write_script("block512_export", many, FMT_B512_BYTE);
    ASSERT_EQ(byte.status, ST_OK);
    EXPECT_EQ(pages_read(reimport(byte.out)), 254);
}

TEST(Block512RoundTrip, WordPerfect5SamplesKeepTheirWords)
{
    check_samples_keep_words("block512_import", "block512_export", FMT_B512_BYTE);
    check_samples_keep_words("block512_import", "block512_export", FMT_B512_WORD);
}

// What an independent reader sees: the trip through the format loses no more words than the
// sample's own conversion to RTF.
TEST(Block512RoundTrip, IndependentReaderSeesTheSameWords)
{
    check_independent_reader_words("block512_import", "block512_export", "sample.b512");
}

}  // namespace
