// wp42_samples_test.cpp - WordPerfect 4.2 filters on real documents, judged by readers no one here
// wrote: wpd2text and wpd2raw read the 4.2 originals and what the writer makes.
#include <gtest/gtest.h>

#include <algorithm>

#include "wp42_test_util.h"

namespace {

std::string data(const std::string& name) { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect42/data/" + name; }
std::string wp5_data(const std::string& name) { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data/" + name; }

const std::string CORPUS_42 = std::string(XLAT_CORPUS_DIR) + "/wordperfect42/testWordPerfect_42.doc";

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Characters of a text a line each: ASCII and not white space (the readers differ on separators
// and on the PC code page's upper half).
std::vector<RawChar> plain_chars(const std::string& text)
{
    std::vector<RawChar> chars;
    for (unsigned char c : text)
        if (c > ' ' && c < 0x7F) chars.push_back({(char)c, false, false});
    return chars;
}

// Every real 4.2 file converts to text that holds what wpd2text reads from it.
TEST(Wp42Samples, TextHoldsWhatWpd2textReads)
{
    if (!need_tool("wpd2text")) GTEST_SKIP() << "libwpd-tools is not installed";
    for (const std::string& in : {CORPUS_42, data("torture4.wp")}) {
        ConvRun run = convert("wordperfect42_import", in, "plain_text_export", base_name(in) + ".txt");
        ASSERT_TRUE(conversion_succeeded(run.status)) << in << " " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << in;
        RawMatch m = match_body(plain_chars(tool_output("wpd2text '" + in + "'")), plain_chars(run.text));
        ASSERT_GT(m.reference, 300u) << in;
        EXPECT_GE(m.matched, m.reference * 99 / 100) << in << ": " << m.matched << " of " << m.reference;
    }
}

TEST(Wp42Samples, LockedFilesAreRefused)
{
    for (const char* name : {"crypt1.wp", "crypt4.wp"}) {
        ConvRun run = convert("wordperfect42_import", data(name), "plain_text_export", std::string(name) + ".txt");
        EXPECT_EQ(run.status, ST_PROTECTED) << name;
        EXPECT_TRUE(run.text.empty()) << name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << name;
    }
}

// The trace without what the writer restates (page length and margins after each other, note
// options it has no code for), a hyphen as the character the writer gives it, consecutive text
// runs joined.
std::vector<std::string> carried(const std::string& trace)
{
    std::vector<std::string> out;
    for (std::string line : lines_of(trace)) {
        if (line == "TK_HYPHEN") line = "TK_TEXT \"-\"";
        if (line.find("TK_PAGEFMT_PAGE_SIZE") == 0 || line.find("TK_PAGEFMT_TB_MARGINS") == 0 ||
            line.find("TK_DEF_FOOTNOTE_OPTS") == 0)
            continue;
        bool text = line.compare(0, 9, "TK_TEXT \"") == 0;
        if (text && !out.empty() && out.back().compare(0, 9, "TK_TEXT \"") == 0) {
            out.back() = out.back().substr(0, out.back().size() - 1) + line.substr(9);
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// 4.2 read and written again reads the same in wpd2text and gives the same tokens back.
TEST(Wp42Samples, RoundTripKeepsTextAndTokens)
{
    bool oracle = need_tool("wpd2text");
    for (const std::string& in : {CORPUS_42, data("torture4.wp")}) {
        ConvRun run = convert("wordperfect42_import", in, "wordperfect42_export", base_name(in) + ".rt.wp");
        ASSERT_TRUE(conversion_succeeded(run.status)) << in << " " << status_name(run.status);
        std::string out = scratch42() + "/" + base_name(in) + ".rt.wp";
        EXPECT_EQ(carried(trace_file("wordperfect42_import", out).text), carried(trace_file("wordperfect42_import", in).text))
            << in;
        if (oracle) {
            RawMatch m = match_body(plain_chars(tool_output("wpd2text '" + in + "'")),
                                    plain_chars(tool_output("wpd2text '" + out + "'")));
            EXPECT_EQ(m.matched, m.reference) << in;
        }
    }
}

// Every WordPerfect 5.x sample written as 4.2 keeps, in wpd2raw, the body text and the bold and
// underline state that the 5.x original has.
TEST(Wp42Samples, WordPerfect5SamplesKeepTextAndSpans)
{
    if (!need_tool("wpd2raw")) GTEST_SKIP() << "libwpd-tools is not installed";
    const std::string samples[] = {wp5_data("test5.wp"),      wp5_data("chars5.wp"), wp5_data("equation5.wp"),
                                   wp5_data("prn_test5.wp"),  wp5_data("texchars.wp"),
                                   std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc"};
    for (const std::string& in : samples) {
        ConvRun run = convert("wordperfect5_import", in, "wordperfect42_export", base_name(in) + ".42");
        ASSERT_TRUE(conversion_succeeded(run.status)) << in << " " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << in;
        std::vector<RawChar> original = raw_body(in);
        RawMatch m = match_body(original, raw_body(scratch42() + "/" + base_name(in) + ".42"));
        ASSERT_GT(m.reference, 300u) << in;
        EXPECT_GE(m.matched, m.reference * 99 / 100) << in << ": " << m.matched << " of " << m.reference;
        EXPECT_GE(m.same_attributes, m.matched * 99 / 100) << in << ": " << m.same_attributes << " of " << m.matched;
        bool any_bold = std::any_of(original.begin(), original.end(), [](const RawChar& r) { return r.bold; });
        if (any_bold) {
            EXPECT_GT(m.same_attributes, 0u) << in;
        }
    }
}

// The fonts of a 4.2 file have numbers only; an RTF written from one names every font it uses
// (an empty name made readers show Courier as their sans default).
TEST(Wp42Samples, FontsComeOutNamedInRtf)
{
    for (const std::string& in : {CORPUS_42, data("torture4.wp")}) {
        ConvRun run = convert("wordperfect42_import", in, "rtf_export", base_name(in) + ".rtf");
        ASSERT_TRUE(conversion_succeeded(run.status)) << in << " " << status_name(run.status);
        size_t table = run.text.find("{\\fonttbl");
        ASSERT_NE(table, std::string::npos) << in;
        size_t end = run.text.find("{\\colortbl", table);
        std::string fonts = run.text.substr(table, end - table);
        EXPECT_EQ(fonts.find(" ;}"), std::string::npos) << in << ": " << fonts;
        EXPECT_EQ(fonts.find("\\fnil"), std::string::npos) << in << ": " << fonts;
        EXPECT_NE(fonts.find("Courier"), std::string::npos) << in << ": " << fonts;
    }
}

}  // namespace
