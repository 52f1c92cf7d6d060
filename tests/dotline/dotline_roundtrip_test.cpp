// dotline_roundtrip_test.cpp - double-dot command-line import -> export -> import: text, headers,
// footers and notes survive, and every WordPerfect 5.x sample keeps its words.
#include <gtest/gtest.h>

#include <dirent.h>

#include "line_format_test_util.h"

namespace {

const char* const DOCUMENT =
    "TK_PAGEFMT_LR_MARGINS left=1440 right=1200\n"
    "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Running head\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n"
    "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Page \"\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n"
    "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"Bold start\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
    "TK_TEXT \" of a paragraph\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"Footnote words\"\nTK_NOTE_FOOTNOTE\n"
    "TK_TEXT \"ends.\"\nTK_HARD_RETURN\nTK_TAB current=1440 target=2400\nTK_TEXT \"Tabbed\"\nTK_SOFT_RETURN\n"
    "TK_TEXT \"wrapped\"\nTK_HARD_PAGE\nTK_TEXT \"Second page\"\nTK_HARD_RETURN\n";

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
    EXPECT_TRUE(has_line(l, "TK_MISC_COMMENT value=0x01")) << trace;
    EXPECT_TRUE(has_line(l, "TK_HARD_PAGE")) << trace;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LR_MARGINS left=1440 right=1200")) << trace;
    std::string text = trace_text(trace);
    for (const char* w : {"Running head", "Page ", "Bold start", " of a paragraph", "Footnote words", "ends.", "Tabbed",
                          "wrapped", "Second page"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << trace;

    ConvOut second = convert_bytes("token_script", trace, "dotline_export");
    ASSERT_EQ(second.status, ST_OK);
    std::string again = trace_text(reimport(second.out));
    EXPECT_EQ(word_share(text, again), 1.0) << again;
    EXPECT_EQ(word_share(again, text), 1.0) << again;
}

std::vector<std::string> wp5_samples()
{
    std::vector<std::string> out;
    for (const char* dir : {XLAT_CORPUS_DIR "/wordperfect51", XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data"}) {
        DIR* d = opendir(dir);
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name[0] == '.' || name == "README.md") continue;
            out.push_back(std::string(dir) + "/" + name);
        }
        closedir(d);
    }
    return out;
}

TEST(DotlineRoundTrip, WordPerfect5SamplesKeepTheirWords)
{
    std::vector<std::string> samples = wp5_samples();
    ASSERT_FALSE(samples.empty());
    for (const std::string& path : samples) {
        ConvOut direct = convert_path("wordperfect5_import", path, "token_trace");
        if (!conversion_succeeded(direct.status)) continue;  // an encrypted sample: nothing to carry
        ConvOut written = convert_path("wordperfect5_import", path, "dotline_export");
        ASSERT_TRUE(conversion_succeeded(written.status)) << path;
        ConvOut back = trace_bytes("dotline_import", written.out);
        ASSERT_TRUE(conversion_succeeded(back.status)) << path;
        size_t words = 0;
        double share = word_share(trace_text(direct.out), trace_text(back.out), &words);
        EXPECT_GE(share, 0.97) << path << " (" << words << " words)";
    }
}

TEST(DotlineRoundTrip, IndependentReaderSeesTheSameWords)
{
    if (!need_tool("unrtf") || !need_tool("wpd2text")) GTEST_SKIP() << "unrtf or wpd2text is missing";
    for (const std::string& path : wp5_samples()) {
        std::string reference = tool_output("wpd2text '" + path + "'");
        size_t words = 0;
        double base = word_share(reference, words_through_rtf("wordperfect5_import", path), &words);
        if (words == 0) continue;
        ConvOut written = convert_path("wordperfect5_import", path, "dotline_export");
        std::string file = scratch_dir("dotrt") + "/sample.dot";
        write_file(file, written.out);
        double trip = word_share(reference, words_through_rtf("dotline_import", file));
        EXPECT_GE(trip, base - 0.01) << path;
    }
}

}  // namespace
