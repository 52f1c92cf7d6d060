// rtf_oracle_test.cpp - real RTF files (the corpus sample, and RTF written by pandoc, latex2rtf and
// LibreOffice) through rtf_import and plain_text_export give the words unrtf reads from them.
#include <gtest/gtest.h>

#include "rtf_test_util.h"

namespace {

// unrtf's text without its banner: "###" lines and the document information up to its rule.
bool unrtf_words(const std::string& path, std::vector<std::string>* words)
{
    std::string out;
    if (run_command("unrtf --text '" + path + "' 2>/dev/null", &out) != 0 || out.empty()) return false;
    size_t rule = out.find("\n-----------------\n");
    if (rule != std::string::npos) out = out.substr(rule + 19);
    std::string kept, line;
    for (size_t i = 0; i <= out.size(); i++) {
        if (i == out.size() || out[i] == '\n') {
            if (line.compare(0, 3, "###") != 0) kept += line + "\n";
            line.clear();
        } else {
            line.push_back(out[i]);
        }
    }
    *words = words_of(kept);
    return true;
}

// The text the reader marks as a table-of-contents entry (between 215/0 and 215/1), in order.
// The reader reads a \tc group again as marked text, as the document's own word processor showed
// it; unrtf leaves an entry's text out.
std::vector<std::vector<std::string>> marked_texts(const std::string& path)
{
    RtfRun t = rtf_trace_file(path);
    std::vector<std::vector<std::string>> marks;
    bool in = false, hidden = false;
    std::string text;
    for (const std::string& l : t.lines) {
        // The hidden text of a {\tc} entry is no body text: no reader shows it.
        if (l.compare(0, 15, "TK_MISC_COMMENT") == 0) hidden = l.find("value=0x01") != std::string::npos;
        if (l.compare(0, 17, "TK_GEN_MARK_BEGIN") == 0) {
            in = true;
            text.clear();
        } else if (l.compare(0, 15, "TK_GEN_MARK_END") == 0) {
            in = false;
            marks.push_back(words_of(text));
        } else if (in && !hidden && l.compare(0, 8, "TK_TEXT ") == 0) {
            text += l.substr(8) + " ";
        }
    }
    return marks;
}

void erase_sequence(std::vector<std::string>* words, const std::vector<std::string>& seq)
{
    if (seq.empty()) return;
    for (size_t i = 0; i + seq.size() <= words->size(); i++) {
        if (std::equal(seq.begin(), seq.end(), words->begin() + (long)i)) {
            words->erase(words->begin() + (long)i, words->begin() + (long)(i + seq.size()));
            return;
        }
    }
    ADD_FAILURE() << "marked text not found in the output: " << seq.front();
}

struct RealInput {
    const char* path;  // from the source root
    size_t min_words;  // a floor, so that an empty pair of outputs cannot pass
};

class RtfOracle : public ::testing::TestWithParam<RealInput> {};

TEST_P(RtfOracle, SameWordsAsUnrtf)
{
    std::string path = std::string(XLAT_SOURCE_DIR) + "/" + GetParam().path;
    std::vector<std::string> expected;
    if (!unrtf_words(path, &expected)) GTEST_SKIP() << "unrtf is not installed";
    RtfRun r = rtf_text_file(path);
    ASSERT_EQ(r.status, ST_OK) << r.result.message;
    EXPECT_EQ(r.result.leaked_blocks, 0u);
    std::vector<std::string> ours = words_of(r.output);
    for (const auto& seq : marked_texts(path)) erase_sequence(&ours, seq);
    EXPECT_GE(expected.size(), GetParam().min_words);
    EXPECT_EQ(ours, expected);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, RtfOracle,
                         ::testing::Values(RealInput{"tests/corpus/rtf/testRTF.rtf", 60},
                                           RealInput{"tests/rtf/rtf_import/data/pandoc_sample.rtf", 40},
                                           RealInput{"tests/rtf/rtf_import/data/latex2rtf_sample.rtf", 20},
                                           RealInput{"tests/rtf/rtf_import/data/libreoffice_sample.rtf", 40}));

// The corpus sample's title is a table-of-contents entry: the trace marks it and shows its text.
TEST(RtfOracle, CorpusTitleIsMarkedForTheContents)
{
    RtfRun t = rtf_trace_file(std::string(XLAT_SOURCE_DIR) + "/tests/corpus/rtf/testRTF.rtf");
    ASSERT_EQ(t.status, ST_OK);
    std::string missing;
    EXPECT_TRUE(lines_in_order(t.lines,
                               {"TK_ATTR_ON attr=ATTR_BOLD", "TK_GEN_MARK_BEGIN",
                                "TK_TEXT \"Sluwe Sjaantje sloeg de slome slager\"", "TK_GEN_MARK_END",
                                "TK_ATTR_OFF attr=ATTR_BOLD"},
                               &missing))
        << missing;
}

}  // namespace
