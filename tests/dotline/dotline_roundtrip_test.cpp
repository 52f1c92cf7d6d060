// dotline_roundtrip_test.cpp - double-dot command-line import -> export -> import: text, headers,
// footers and notes survive, and every WordPerfect 5.x sample keeps its words.
#include <gtest/gtest.h>

#include "line_format_test_util.h"

namespace {

// The header, the footer and the footnote are each bracketed by the same token written twice, the
// second closing what the first opened, so a region added here needs both. The script holds no
// TK_MISC_COMMENT, and the test below relies on that.
const char* const DOCUMENT =
    "TK_PAGEFMT_LR_MARGINS left=1440 right=1200\n"
    "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Running head\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n"
    "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Page \"\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n"
    "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"Bold start\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
    "TK_TEXT \" of a paragraph\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"Footnote words\"\nTK_NOTE_FOOTNOTE\n"
    "TK_TEXT \"ends.\"\nTK_HARD_RETURN\nTK_TAB current=1440 target=2400\nTK_TEXT \"Tabbed\"\nTK_SOFT_RETURN\n"
    "TK_TEXT \"wrapped\"\nTK_HARD_PAGE\nTK_TEXT \"Second page\"\nTK_HARD_RETURN\n";

// Uses EXPECT because gtest's fatal ASSERT needs a function that returns void. After a failed
// import the caller still gets whatever trace came out.
std::string reimport(const std::string& written)
{
    ConvOut r = trace_bytes("dotline_import", written);
    EXPECT_EQ(r.status, ST_OK);
    return r.out;
}

TEST(DotlineRoundTrip, TextHeadersFootersAndNotesSurvive)
{
    ConvOut first = write_script("dotline_export", DOCUMENT);
    ASSERT_EQ(first.status, ST_OK);
    std::string trace = reimport(first.out);
    std::vector<std::string> l = lines_of(trace);
    EXPECT_TRUE(has_line(l, "TK_HF_HEADER_A occurrence=1")) << trace;
    EXPECT_TRUE(has_line(l, "TK_HF_FOOTER_A occurrence=1")) << trace;
    EXPECT_TRUE(has_line(l, "TK_PAGE_NUMBER")) << trace;
    EXPECT_TRUE(has_line(l, "TK_ATTR_ON attr=ATTR_BOLD")) << trace;
    // The footnote comes back as a comment with value 0x01: the script has no comment of its own
    // that could give this line.
    EXPECT_TRUE(has_line(l, "TK_MISC_COMMENT value=0x01")) << trace;
    EXPECT_TRUE(has_line(l, "TK_HARD_PAGE")) << trace;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LR_MARGINS left=1440 right=1200")) << trace;
    std::string text = trace_text(trace);
    for (const char* w : {"Running head", "Page ", "Bold start", " of a paragraph", "Footnote words", "ends.", "Tabbed",
                          "wrapped", "Second page"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << trace;

    // The trace can be read as a token script, so the second export starts from what the first
    // import produced and not from DOCUMENT.
    ConvOut second = convert_bytes("token_script", trace, "dotline_export");
    ASSERT_EQ(second.status, ST_OK);
    std::string again = trace_text(reimport(second.out));
    // Compared in both argument orders, so that words lost and words added on the second trip both
    // count.
    EXPECT_EQ(word_share(text, again), 1.0) << again;
    EXPECT_EQ(word_share(again, text), 1.0) << again;
}

TEST(DotlineRoundTrip, WordPerfect5SamplesKeepTheirWords)
{
    check_samples_keep_words("dotline_import", "dotline_export");
}

TEST(DotlineRoundTrip, IndependentReaderSeesTheSameWords)
{
    check_independent_reader_words("dotline_import", "dotline_export", "sample.dot");
}

}  // namespace
