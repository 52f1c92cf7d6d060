// worddos_samples_test.cpp - real Word for DOS documents through rtf_export: LibreOffice must read
// from our RTF at least 97 of every 100 words that wps2text reads from the original, headers and
// notes included; the same document twice gives the same trace and leaks nothing.
#include <gtest/gtest.h>

#include "wd_test_util.h"

namespace {

// The Word for DOS layout (the second one was found named as a Write file).
const char* const k_corpus[][2] = {{"worddos", "register_worddos4.doc"}, {"write", "testWindowsWrite.wri"}};

TEST(WordDosSamples, RealDocumentsKeepTheirWordsThroughRtf)
{
    WD_REQUIRE_TOOL("wps2text");
    WD_REQUIRE_TOOL("soffice");
    std::string dir = wd_scratch() + "/samples";
    run_command("mkdir -p '" + dir + "'");
    std::vector<std::string> rtfs;
    for (const auto& c : k_corpus) {
        std::string base = std::string(c[1]).substr(0, std::string(c[1]).rfind('.'));
        WdRun run = wd_convert("worddos_import", "rtf_export", wd_corpus(c[0], c[1]), dir + "/" + base + ".rtf");
        EXPECT_TRUE(conversion_succeeded(run.result.status)) << c[1] << ": " << status_name(run.result.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c[1];
        rtfs.push_back(dir + "/" + base + ".rtf");
    }
    // LibreOffice's HTML keeps the headers and footers that its plain text leaves out.
    wd_soffice("Rich Text Format", "html", rtfs, dir);
    for (const auto& c : k_corpus) {
        std::string base = std::string(c[1]).substr(0, std::string(c[1]).rfind('.'));
        std::string html = dir + "/" + base + ".html";
        ASSERT_TRUE(file_exists(html)) << "LibreOffice did not read our RTF of " << c[1];
        std::string ref = wd_tool("wps2text '" + wd_corpus(c[0], c[1]) + "'");
        std::string missing;
        double share = word_count_share(wd_words(ref), wd_words(wd_html_text(read_file(html))), &missing);
        EXPECT_GE(share, 0.97) << c[1] << " keeps " << share << " of wps2text's words; missing:" << missing;
    }
}

TEST(WordDosSamples, RealDocumentsTraceTheSameTwice)
{
    for (const auto& c : k_corpus) {
        WdRun a = wd_trace_file("worddos_import", wd_corpus(c[0], c[1]));
        WdRun b = wd_trace_file("worddos_import", wd_corpus(c[0], c[1]));
        EXPECT_EQ(a.status, 0) << c[1];
        EXPECT_EQ(a.trace, b.trace) << c[1];
        EXPECT_EQ(a.result.leaked_blocks, 0u) << c[1];
        EXPECT_GT(a.result.tokens, 20u) << c[1];
    }
}

// The register's page header is a running head: its text goes into a header bracket, once.
TEST(WordDosSamples, RunningHeadOfTheRegister)
{
    WdRun run = wd_trace_file("worddos_import", wd_corpus("worddos", "register_worddos4.doc"));
    size_t open = run.trace.find("TK_HF_HEADER_A len=8 occurrence=1");
    ASSERT_NE(open, std::string::npos) << run.trace.substr(0, 2000);
    size_t close = run.trace.find("TK_HF_HEADER_A len=8\n", open);
    ASSERT_NE(close, std::string::npos);
    std::string head = run.trace.substr(open, close - open);
    EXPECT_NE(head.find("TK_TEXT \"Requestor\""), std::string::npos) << head;
    EXPECT_EQ(run.trace.find("TK_HF_HEADER_A len=8 occurrence=1", close), std::string::npos);
}

}  // namespace
