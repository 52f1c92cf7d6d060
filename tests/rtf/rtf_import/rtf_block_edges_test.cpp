// rtf_block_edges_test.cpp - what the RTF reader takes from its input block at once: the plain-byte
// measure of text runs against the byte-by-byte rule, and control words, numbers and text that
// cross the end of a 4096-byte block reading as they do anywhere else.
#include <gtest/gtest.h>

#include <string>

#include "rtf_plain_bytes.h"
#include "rtf_test_util.h"

namespace {

uint32_t reference_prefix(const uint8_t* p, uint32_t m)
{
    uint32_t j = 0;
    while (j < m && p[j] >= 0x20 && p[j] < 0x7F && p[j] != '\\' && p[j] != '{' && p[j] != '}' && p[j] != '-') j++;
    return j;
}

// Every byte value at every place of buffers of 1 to 80 bytes, among plain letters and among the
// plain bytes the vector compares look at twice (| and ~).
TEST(RtfPlainBytes, PrefixStopsAtTheFirstByteThatIsNotPlain)
{
    for (int filler : {'a', '|', '~'}) {
        for (uint32_t m = 1; m <= 80; m++) {
            for (uint32_t at = 0; at < m; at++) {
                for (int b = 0; b < 256; b++) {
                    uint8_t buf[96];
                    for (uint32_t i = 0; i < sizeof buf; i++) buf[i] = (uint8_t)filler;
                    buf[at] = (uint8_t)b;
                    ASSERT_EQ(rtf_plain_prefix(buf, m), reference_prefix(buf, m))
                        << "length " << m << ", byte " << b << " at " << at << ", among " << (char)filler;
                }
            }
        }
    }
}

// A document whose words come at the end of the first input block: an ignorable group before them
// (no tokens) moves them across it one byte at a time. Line ends inside the text are passed over.
std::string shifted(size_t pad)
{
    return "{\\rtf1\\ansi{\\*\\pad " + std::string(pad, 'a') +
           "}\\pard\\plain\\fs28\\b\\expndtw-20\\li-0000000000000000000000720\\ri00000000000000000000000360 Te\nxt\\abcdefghijklmnopqrstuvwxyzabcdefghijklm7 more\r\nwords\\par}";
}

TEST(RtfBlockEdges, WordsAndNumbersAcrossTheBlockEndReadAsElsewhere)
{
    RtfRun ref = rtf_trace(shifted(0));
    ASSERT_EQ(ref.status, 0);
    ASSERT_NE(ref.output.find("Text"), std::string::npos);
    ASSERT_NE(ref.output.find("morewords"), std::string::npos);
    const std::string head = shifted(0).substr(0, shifted(0).find("\\pard"));
    // The words and text take 180 bytes after the group; the header's look-ahead may start the blocks a few
    // bytes after the file's start, so the block end lies within 4096..4110.
    for (size_t pad = 4096 - head.size() - 190; pad < 4096 - head.size() + 16; pad++) {
        RtfRun r = rtf_trace(shifted(pad));
        ASSERT_EQ(r.status, 0) << pad;
        EXPECT_EQ(r.output, ref.output) << "words from byte " << (head.size() + pad + 1);
    }
}

}  // namespace
