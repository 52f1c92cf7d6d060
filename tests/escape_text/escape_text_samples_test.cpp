// escape_text_samples_test.cpp - escape text written and read again: token scripts keep their text,
// header, footer and rulers; real WordPerfect 5.x documents keep their words as unrtf reads them.
#include <gtest/gtest.h>

#include "filter_runs.h"

namespace {

TEST(EscapeTextRoundTrip, KeepsTextHeadersFootersAndRulers)
{
    FilterRun written = run_script("escape_text_export",
                                   "TK_PAGEFMT_LR_MARGINS left=1800 right=1200\n"
                                   "TK_PAGEFMT_TAB_SET pos=[2400,3600,6000] base=0xffff\n"
                                   "TK_PAGEFMT_LINE_SPACING spacing=512\n"
                                   "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Running head \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
                                   "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"The foot\"\nTK_HF_FOOTER_A\n"
                                   "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"Bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
                                   "TK_TEXT \" body\"\nTK_HARD_RETURN\n"
                                   "TK_PAGEFMT_TAB_SET pos=[3000] base=0xffff\n"
                                   "TK_TAB\nTK_TEXT \"second line\"\nTK_HARD_RETURN\nTK_HARD_PAGE\n"
                                   "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Later foot\"\nTK_HF_FOOTER_A\n"
                                   "TK_TEXT \"next page\"\n");
    ASSERT_EQ(written.status, ST_OK) << read_file(run_dir() + "/in.script.err");
    FilterRun back = run_file("escape_text_import", written.path, "token_trace", "back.trace");
    ASSERT_TRUE(conversion_succeeded(back.status)) << status_name(back.status);
    EXPECT_TRUE(clean(back));
    auto stops = [](const std::string& list) {
        std::string s = "TK_PAGEFMT_TAB_SET pos=[" + list;
        int n = 1;
        for (char c : list) n += c == ',';
        for (; n < 40; ++n) s += ",65535";
        return s + "] base=0xffff";
    };
    EXPECT_TRUE(has_sequence(back.text, {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Running head ###\"",
                                         "TK_HF_HEADER_A occurrence=1", "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"The foot\"",
                                         "TK_HF_FOOTER_A occurrence=1", stops("2400,3600,6000"),
                                         "TK_PAGEFMT_LR_MARGINS left=1800 right=1200", "TK_PAGEFMT_LINE_SPACING spacing=512",
                                         "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Bold\"", "TK_ATTR_OFF attr=ATTR_BOLD",
                                         "TK_TEXT \" body\"", stops("3000"), "TK_HARD_RETURN",
                                         "TK_TAB current=1800 target=1800", "TK_TEXT \"second line\"", "TK_HARD_RETURN",
                                         "TK_HARD_PAGE", "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"Later foot\"",
                                         "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"next page\""}))
        << back.text;
}

// Each document straight to RTF, and through escape text to RTF: unrtf reads nearly the same words from
// both (the format has no notes, comments or boxes; their words are left out).
TEST(EscapeTextSamples, WordPerfectDocumentsKeepTheirWords)
{
    check_samples_keep_words("escape_text_export", "escape_text_import", ".esc", 0.85);
}

}  // namespace
