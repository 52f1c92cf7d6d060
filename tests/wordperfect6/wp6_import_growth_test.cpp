// wp6_import_growth_test.cpp - WordPerfect 6.x import of large and pathological documents: memory
// that does not grow with the input, and work (reads, tokens) that grows at most linearly with it.
#include <gtest/gtest.h>

#include <fstream>

#include "wp6_test_util.h"

namespace {

// The peak resident size of this process so far, in kilobytes.
long peak_kb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A document of about `mb` megabytes of text lines, written a line at a time.
std::string big_document(unsigned mb)
{
    std::string path = scratch6() + "/big" + std::to_string(mb) + ".wpd";
    std::string head = wp6_file(Wp6Doc{"", {}});
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string line = "Some words of text in a long document, line after line.\xCC";
    for (size_t n = 0; n < (size_t)mb * 1024 * 1024; n += line.size()) out << line;
    return path;
}

ConversionResult to_text(const std::string& in)
{
    ConversionRequest rq = test_request("wordperfect6_import", "plain_text_export", in, scratch6() + "/big.txt");
    return run_conversion(rq);
}

TEST(Wp6ImportGrowth, MemoryDoesNotGrowWithTheInput)
{
    if (peak_kb() < 0) GTEST_SKIP() << "no /proc/self/status here";
    ConversionResult small = to_text(big_document(1));
    ASSERT_EQ(status_low(small.status), ST_OK) << small.message;
    long before = peak_kb();
    // 40 MB: the whole input in memory would add 40 MB to the peak.
    std::string in = big_document(40);
    ConversionResult large = to_text(in);
    ASSERT_EQ(status_low(large.status), ST_OK) << large.message;
    long grown = peak_kb() - before;
    EXPECT_LT(grown, 8 * 1024) << "the peak grew by " << grown << " KB for 39 MB more input";
    std::remove(in.c_str());
}

// A pathological document of `n` units: notes, page numbers, references and dates without their
// closing groups, tables that never end, and headers whose packets refer four times to the packet below, nine deep.
std::string pathological(unsigned n)
{
    Wp6Doc doc;
    doc.packets.push_back({8, wp6_subdoc("note text")});  // packet 1
    for (uint16_t k = 2; k <= 9; ++k) {
        std::string codes = "level";
        for (unsigned r = 0; r < 4; ++r) codes += wp6_group(0xD6, 0, bytes({3}), {(uint16_t)(k - 1)});
        doc.packets.push_back({8, wp6_subdoc(codes)});
    }
    // A table definition of one column whose table never ends.
    std::string table_on = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0')) +
                           wp6_group(0xD4, 44, bytes({0}) + le16(2000) + le16(100) + le16(100) + le16(0) + le16(0) +
                                                   bytes({0}) + le16(0) + le16(0) + bytes({0})) +
                           wp6_group(0xD4, 43, "") + wp6_group(0xD0, 11, le16(0));
    std::string unit = "w" + wp6_group(0xD7, 0, "", {1}) + "p" + wp6_group(0xDA, 4, bytes({0})) + "r" +
                       wp6_group(0xD5, 2, le16(0)) + "d" + wp6_group(0xD4, 32, "") + "h" +
                       wp6_group(0xD6, 0, bytes({3}), {9}) + table_on + "t";
    for (unsigned i = 0; i < n; ++i) doc.body += unit;
    doc.body += bytes({0xCC});
    return wp6_file(doc);
}

TEST(Wp6ImportGrowth, WorkGrowsLinearlyWithPathologicalInput)
{
    Wp6Run one = wp6_trace_bytes(pathological(1500)), eight = wp6_trace_bytes(pathological(12000));
    ASSERT_TRUE(one.status == ST_OK || one.status == ST_END_OF_INPUT) << one.status << " " << one.result.message;
    ASSERT_TRUE(eight.status == ST_OK || eight.status == ST_END_OF_INPUT) << eight.result.message;
    // Tokens put and reads of the input (a block at a time): eight times the input, at most about
    // eight times the work.
    EXPECT_LE(eight.result.tokens, 9 * one.result.tokens) << one.result.tokens;
    EXPECT_LE(eight.result.reads, 9 * one.result.reads + 64) << one.result.reads;
    EXPECT_GT(one.result.tokens, 1500u * 5);  // each unit's text came through
}

TEST(Wp6ImportGrowth, ReferencesRepeatedTenDeepAreConvertedOncePerReference)
{
    // The shape of a file whose nested packets each refer six times to the one below: 6^10 copies
    // of the deepest text if each reference converted its packet anew.
    Wp6Doc doc;
    doc.packets.push_back({8, wp6_subdoc("deep")});
    for (uint16_t k = 2; k <= 10; ++k) {
        std::string codes;
        for (unsigned r = 0; r < 6; ++r) codes += "x" + wp6_group(0xD6, 0, bytes({3}), {(uint16_t)(k - 1)});
        doc.packets.push_back({8, wp6_subdoc(codes)});
    }
    for (unsigned r = 0; r < 6; ++r) doc.body += wp6_group(0xD6, 0, bytes({3}), {10});
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    EXPECT_EQ(run.status, ST_OK) << run.result.message;
    EXPECT_LT(run.result.tokens, 2000u);
    size_t deep = 0;
    for (size_t at = run.trace.find("\"deep\""); at != std::string::npos; at = run.trace.find("\"deep\"", at + 1)) ++deep;
    EXPECT_EQ(deep, 6u);  // once for each of the six references to it
    ASSERT_FALSE(run.result.losses.empty());
    EXPECT_EQ(run.result.losses[0].kind, ST_LEFT_OUT);
}

TEST(Wp6ImportGrowth, OutputFarBeyondTheInputIsRefused)
{
    // 2000 header groups naming one header of 60,000 characters: 120 million characters of
    // headers from 100 KB.
    std::string text;
    for (unsigned i = 0; i < 6000; ++i) text += "many words";
    Wp6Doc doc;
    doc.packets.push_back({8, wp6_subdoc(text)});
    for (unsigned i = 0; i < 2000; ++i) doc.body += wp6_group(0xD6, 0, bytes({3}), {1});
    std::string in = scratch6() + "/wide.wpd";
    write_file(in, wp6_file(doc));
    ConversionRequest rq = test_request("wordperfect6_import", "plain_text_export", in, scratch6() + "/wide.txt");
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(status_low(r.status), ST_BAD_STRUCTURE) << r.message;
    EXPECT_LT(r.tokens, 4000000u);
}

}  // namespace

namespace {

// Notes of the body, each a reference of its own to one text: what the reader keeps of the
// references it converted does not grow with their number (the body is walked once, forward).
TEST(Wp6ImportGrowth, BodyReferencesKeepNoRecordEach)
{
    auto notes = [](unsigned n) {
        Wp6Doc doc;
        doc.packets.push_back({8, wp6_subdoc("note text")});
        for (unsigned i = 0; i < n; ++i) doc.body += "w" + wp6_group(0xD7, 0, "", {1});
        return wp6_file(doc);
    };
    Wp6Run one = wp6_trace_bytes(notes(1000)), eight = wp6_trace_bytes(notes(8000));
    ASSERT_EQ(one.status, ST_OK);
    ASSERT_EQ(eight.status, ST_OK);
    EXPECT_EQ(eight.result.allocations, one.result.allocations);
    EXPECT_EQ(eight.result.leaked_blocks, 0u);
}

}  // namespace

namespace {

// Text taken a run at a time straight from the input: runs across the reader's blocks, around a
// note whose text lies elsewhere in the file, with spaces, hyphens and mapped characters between,
// give the same text runs as one character at a time would.
TEST(Wp6ImportGrowth, TextRunsAcrossBlocksAndPackets)
{
    std::string before, after;
    for (int i = 0; i < 700; ++i) before += "word\x80";
    for (int i = 0; i < 300; ++i) after += "x-y\x80";
    Wp6Doc doc{before + wp6_group(0xD7, 0, "", {1}) + wp6_group(0xD7, 1, "") + after, {{8, wp6_subdoc("note\x80text")}}};
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> runs;
    std::string text;
    for (const std::string& l : body_lines(run.trace)) {
        if (l.compare(0, 9, "TK_TEXT \"") == 0) {
            runs.push_back(l.substr(9, l.size() - 10));
            text += runs.back();
        } else if (l == "TK_HYPHEN") {
            text += "-";
        } else {
            text += "|";
        }
    }
    std::string want;
    for (int i = 0; i < 700; ++i) want += "word ";
    want += "|note text|";
    for (int i = 0; i < 300; ++i) want += "x-y ";
    EXPECT_EQ(text.substr(0, 3500), want.substr(0, 3500));
    EXPECT_EQ(text, want);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 2048u);
    for (const std::string& r : runs) EXPECT_LE(r.size(), 2048u);
}

}  // namespace
