// transport_test.cpp - the 7-bit transport encoder and decoder end to end through the engine.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace {

// Runs the encoder with no import name, so the raw file goes straight to transport7_encode. A
// failed run returns "", the same as a good run with empty output; callers that must tell the two
// apart pass status.
std::string encode(const std::string& dir, const std::string& bytes, Status* status = nullptr)
{
    write_file(dir + "/in.bin", bytes);
    ConversionResult r = run_conversion(test_request("", "transport7_encode", dir + "/in.bin", dir + "/out.t7"));
    if (status) *status = r.status;
    EXPECT_EQ(r.leaked_blocks, 0u);
    return r.status == ST_OK ? read_file(dir + "/out.t7") : "";
}

// Sets *bytes only when the status is ST_OK; after a failure the caller's old value stays, so the
// returned status has to be checked too.
ConversionResult decode(const std::string& dir, const std::string& text, std::string* bytes)
{
    write_file(dir + "/in.t7", text);
    ConversionResult r = run_conversion(test_request("transport7_decode", "", dir + "/in.t7", dir + "/out.bin"));
    if (r.status == ST_OK) *bytes = read_file(dir + "/out.bin");
    EXPECT_EQ(r.leaked_blocks, 0u);
    return r;
}

TEST(Transport7, ByteExamples)
{
    std::string dir = scratch_dir("t7-examples");
    struct {
        uint8_t byte;
        // A set high bit is written as '&' and removed; a remaining value outside the plain range
        // becomes '#' plus the value XOR 0x40. So 0x8D gives '&', then 0x0D ^ 0x40 = 0x4D, "&#M".
        // 0x23 and 0x26 are escaped because they are the prefixes themselves, while 0x27 and 0x7E,
        // the ends of the plain range, stay as they are.
        const char* encoded;
    } cases[] = {{0x0D, "#M"}, {0x26, "#f"}, {0x7F, "#?"}, {0x8D, "&#M"}, {0xC1, "&A"},
                 {0xFF, "&#?"}, {0x23, "#c"}, {0x27, "'"},  {0x7E, "~"},   {0x80, "&#@"}};
    for (auto& c : cases) {
        EXPECT_EQ(encode(dir, std::string(1, (char)c.byte)), c.encoded) << std::hex << (int)c.byte;
        std::string back;
        decode(dir, c.encoded, &back);
        EXPECT_EQ(back, std::string(1, (char)c.byte));
    }
}

TEST(Transport7, LinesEndAfterEightyCharacters)
{
    std::string dir = scratch_dir("t7-lines");
    EXPECT_EQ(encode(dir, std::string(79, 'a')), std::string(79, 'a'));
    // The line end follows the 80th character at once, even when no more input comes; a shorter
    // last line gets none.
    EXPECT_EQ(encode(dir, std::string(80, 'a')), std::string(80, 'a') + "\r\n");
    // An escape counts as its characters: 79 plain and one escaped byte wrap inside the escape.
    EXPECT_EQ(encode(dir, std::string(79, 'a') + "\x01"), std::string(79, 'a') + "#\r\nA");
}

TEST(Transport7, EmptyInputGivesEmptyOutput)
{
    std::string dir = scratch_dir("t7-empty");
    Status st = 1;
    EXPECT_EQ(encode(dir, "", &st), "");
    EXPECT_EQ(st, ST_OK);
    // Filled beforehand so that the empty result below must come from the decoded file.
    std::string back = "x";
    EXPECT_EQ(decode(dir, "", &back).status, ST_OK);
    EXPECT_EQ(back, "");
}

TEST(Transport7, RandomMegabyteRoundTripsInSevenBitLines)
{
    std::string dir = scratch_dir("t7-random");
    // The fixed seed gives the same megabyte on every run.
    std::mt19937 rng(1234);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = (char)(rng() & 0xFF);
    std::string text = encode(dir, bytes);
    ASSERT_FALSE(text.empty());
    size_t line_start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\r') {
            ASSERT_EQ(i - line_start, 80u) << "line ending at " << i;
            ASSERT_EQ(text[i + 1], '\n');
            // The next line starts after CR LF; the extra i++ here and the loop's own step move i
            // to that same place.
            line_start = i + 2;
            i++;
            continue;
        }
        ASSERT_TRUE((c >= 0x27 && c <= 0x7E) || c == '#' || c == '&') << "byte " << (int)c << " at " << i;
    }
    // The last line may be partial, or empty when the text ends with a line end.
    EXPECT_LE(text.size() - line_start, 80u);
    std::string back;
    ASSERT_EQ(decode(dir, text, &back).status, ST_OK);
    EXPECT_TRUE(back == bytes);

    // Line ends added, removed or moved, also inside escapes, change nothing.
    std::string moved;
    // Positions count in the encoded text, its dropped line ends included. At i = 0 both breaks
    // are inserted, so the first character is followed by "\n\r\r\n".
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' || text[i] == '\n') continue;
        moved += text[i];
        if (i % 37 == 0) moved += "\n";
        if (i % 53 == 0) moved += "\r\r\n";
    }
    std::string back2;
    ASSERT_EQ(decode(dir, moved, &back2).status, ST_OK);
    EXPECT_TRUE(back2 == bytes);
}

// The bytes decoded before the cut are kept; the cut escape is reported as a loss.
TEST(Transport7, InputEndingInsideAnEscapeKeepsWhatWasDecodedAndSaysSo)
{
    std::string dir = scratch_dir("t7-truncated");
    std::string back;
    const struct {
        const char* text;
        const char* kept;
    } damaged[] = {{"abc&", "abc"}, {"ab#", "ab"}, {"ab&#", "ab"}, {"ab&\r\n", "ab"}, {"&#\n", ""}};
    for (const auto& d : damaged) {
        // Written anew for each case, so even the empty result of "&#\n" shows that the target was
        // replaced.
        write_file(dir + "/out.bin", "old target");
        ConversionResult r = decode(dir, d.text, &back);
        EXPECT_EQ(r.status, ST_OK) << d.text;
        EXPECT_EQ(read_file(dir + "/out.bin"), d.kept) << d.text;
        // Must stop the test on a mismatch, since losses[0] is read next.
        ASSERT_EQ(r.losses.size(), 1u) << d.text;
        EXPECT_EQ(r.losses[0].kind, ST_BAD_FORMAT);
        EXPECT_EQ(r.losses[0].count, 1u);
    }
    EXPECT_TRUE(decode(dir, "abc", &back).losses.empty());
    EXPECT_EQ(decode(dir, "&A", &back).status, ST_OK);
    EXPECT_EQ(back, "\xC1");
}

TEST(Transport7, FailedWriteLeavesTheTargetUntouched)
{
    std::string dir = scratch_dir("t7-writefail");
    write_file(dir + "/in.bin", std::string(5000, 'x'));
    write_file(dir + "/out.t7", "old target");
    // The 5000 plain characters encode to 62 full lines and 40 more characters, 5124 bytes with
    // line ends, so each n is below the output's length.
    for (uint32_t n : {1u, 2u, 81u, 4000u}) {
        ConversionRequest rq = test_request("", "transport7_encode", dir + "/in.bin", dir + "/out.t7");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.status, ST_WRITE_FAILED) << n;
        EXPECT_EQ(r.leaked_blocks, 0u);
        EXPECT_EQ(read_file(dir + "/out.t7"), "old target");
    }
    // A fresh request, so the write fault of the loop is not carried into the allocation case.
    ConversionRequest rq = test_request("", "transport7_encode", dir + "/in.bin", dir + "/out.t7");
    rq.faults.fail_allocation = 1;
    EXPECT_EQ(run_conversion(rq).status, HOST_NO_MEMORY);
}

}  // namespace
