// fixedfield_samples_test.cpp - fixed-field header files written and read again: token scripts keep
// their text, header, footer and notes; real WordPerfect 5.x documents keep their words as unrtf reads them.
#include <gtest/gtest.h>

#include "filter_runs.h"

namespace {

TEST(FixedFieldRoundTrip, KeepsTextHeadersFootersAndNotes)
{
    FilterRun written = run_script("fixedfield_export",
                                   "TK_PAGEFMT_LR_MARGINS left=1200 right=1200\n"
                                   "TK_PAGEFMT_TAB_SET pos=[1800,3600] base=0xffff\n"
                                   "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Running head \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n"
                                   "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"The foot\"\nTK_HF_FOOTER_A\n"
                                   "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"Bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"
                                   "TK_TEXT \" body\"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"A note\"\nTK_NOTE_FOOTNOTE\n"
                                   "TK_HARD_RETURN\nTK_TAB\nTK_TEXT \"second line\"\nTK_HARD_RETURN\n");
    ASSERT_EQ(written.status, ST_OK) << read_file(run_dir() + "/in.script.err");
    FilterRun back = run_file("fixedfield_import", written.path, "token_trace", "back.trace");
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_TRUE(clean(back));
    EXPECT_TRUE(has_sequence(back.text, {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200", "TK_HF_HEADER_A occurrence=1",
                                         "TK_TEXT \"Running head \"", "TK_PAGE_NUMBER", "TK_HF_HEADER_A occurrence=1",
                                         "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"The foot\"",
                                         "TK_HF_FOOTER_A occurrence=1", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Bold\"", "TK_ATTR_OFF attr=ATTR_BOLD",
                                         "TK_TEXT \" body\"", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"A note\"",
                                         "TK_NOTE_FOOTNOTE", "TK_HARD_RETURN", "TK_TAB current=2400 target=2400",
                                         "TK_TEXT \"second line\""}))
        << back.text;
    EXPECT_NE(back.text.find("TK_PAGEFMT_TAB_SET pos=[1800,3600,65535"), std::string::npos) << back.text;
}

// A header that comes after the body began is put into its block at the end.
TEST(FixedFieldRoundTrip, LateHeaderIsKept)
{
    FilterRun written = run_script("fixedfield_export", "TK_TEXT \"first\"\nTK_HARD_RETURN\n"
                                                        "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Late head\"\nTK_HF_HEADER_A\n"
                                                        "TK_TEXT \"after\"\n");
    ASSERT_EQ(written.status, ST_OK);
    EXPECT_EQ(written.text[400], 'y');
    FilterRun back = run_file("fixedfield_import", written.path, "token_trace", "late.trace");
    EXPECT_TRUE(has_sequence(back.text, {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Late head\"", "TK_HF_HEADER_A occurrence=1",
                                         "TK_TEXT \"first\"", "TK_HARD_RETURN", "TK_TEXT \"after\""}))
        << back.text;
}

// Each document straight to RTF, and through the fixed-field format to RTF: unrtf reads nearly the same
// words from both (what the format has no place for - comments, boxes - is left out).
TEST(FixedFieldSamples, WordPerfectDocumentsKeepTheirWords)
{
    check_samples_keep_words("fixedfield_export", "fixedfield_import", ".ff", 0.95);
}

}  // namespace

// Notes are found where the last one ended: reading a document with 8 times the notes does about 8
// times the reads (the search from the notes section's start for every note made it 64 times).
TEST(FixedFieldImport, NoteLookupsGrowInStepWithTheNotes)
{
    auto document = [](int notes) {
        std::string script;
        for (int i = 0; i < notes; ++i)
            script += "TK_TEXT \"body " + std::to_string(i) + " \"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"note " +
                      std::to_string(i) + "\"\nTK_NOTE_FOOTNOTE\nTK_HARD_RETURN\n";
        FilterRun written = run_script("fixedfield_export", script);
        EXPECT_EQ(status_low(written.status), ST_OK);
        return written.text;
    };
    FilterRun once = trace_bytes("fixedfield_import", document(200));
    FilterRun eight = trace_bytes("fixedfield_import", document(1600));
    ASSERT_EQ(status_low(once.status), ST_OK);
    ASSERT_EQ(status_low(eight.status), ST_OK);
    for (const char* want : {"TK_TEXT \"note 0\"", "TK_TEXT \"note 1599\""})
        EXPECT_NE(eight.text.find(want), std::string::npos) << want;
    EXPECT_LT((double)eight.result.reads / once.result.reads, 8 * 1.5)
        << eight.result.reads << " reads against " << once.result.reads;
}
