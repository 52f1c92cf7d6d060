// kit_conversion_test.cpp - the kits end to end through the engine, compiled into test-only filters:
// conversions that show reading, emission, deferral and routing, and every allocation, write and
// read failed in turn.
#include <gtest/gtest.h>

#include <string>

#include "charmap.h"
#include "test_support.h"

namespace {

struct Pair {
    const char* importer;
    uint16_t format;
};
const Pair k_small{"kit_probe_import", 0}, k_blocks{"kit_probe_import", 1}, k_queued{"kit_probe_queued_import", 0};

ConversionResult convert(const std::string& dir, const Pair& p, const std::string& input, std::string* output,
                         const FaultPlan& faults = FaultPlan())
{
    write_file(dir + "/in.txt", input);
    ConversionRequest rq = test_request(p.importer, "kit_probe_export", dir + "/in.txt", dir + "/out.txt");
    rq.import_format = p.format;
    // The code page has to match the one ext_char looks up, or the expected text of the extended
    // character case no longer fits.
    rq.in_code_page = 1252;
    rq.faults = faults;
    ConversionResult r = run_conversion(rq);
    // After a failure the caller gets an empty string, so a partly written out.txt cannot be
    // mistaken for a result.
    if (output) *output = r.status == ST_OK ? read_file(dir + "/out.txt") : "";
    return r;
}

// Three blocks, each starting with two link bytes "##" that the block reader must not see.
std::string linked_blocks(std::string* data)
{
    // Each block is 2 + 510 = 512 bytes. The letters shift by 7 from block to block, so the blocks
    // start with 'a', 'h' and 'o', and a block that is lost, repeated or read out of place changes
    // the expected data.
    std::string file;
    data->clear();
    for (int b = 0; b < 3; b++) {
        file += "##";
        for (int i = 0; i < 510; i++) {
            char c = (char)('a' + (b * 7 + i) % 26);
            file += c;
            *data += c;
        }
    }
    return file;
}

std::string ext_char(uint8_t byte)
{
    // The expected text is computed from the character map instead of being written out: the high
    // byte is the set and the low byte the number, so a neutral value of 0x0105 would give
    // "&1,5;".
    uint16_t ch = charmap_to_neutral(1252, byte);
    return "&" + std::to_string(ch >> 8) + "," + std::to_string(ch & 0xFF) + ";";
}

TEST(KitConversion, ImportAndExportThroughTheKits)
{
    std::string dir = scratch_dir("kit-conversions");
    std::string block_data;
    std::string block_file = linked_blocks(&block_data);
    // In the header case "Header l" fills the exporter's 8 bytes. The rest, "ong text", goes
    // straight to the output and so lands ahead of the bracketed part, which is written only at
    // the closing ">".
    struct {
        const char* name;
        Pair pair;
        std::string input, output;
    } cases[] = {
        {"text, attributes and returns", k_small, "Hi *there*\n", "Hi *there*\n"},
        {"header text past the collect buffer goes on to the output", k_small, "<Header long text>end\n",
         "ong text<Header l>end\n"},
        {"a note goes to the scratch file and follows the body", k_small, "a{note}b\n", "ab\n[note:note]"},
        {"an extended character", k_small, "x~\xE9y", "x" + ext_char(0xE9) + "y"},
        {"the last run is put by the terminate callback", k_small, "no line end", "no line end"},
        {"runs longer than 2048 bytes", k_small, std::string(5000, 'r'), std::string(5000, 'r')},
        {"block reads skip every block's link bytes", k_blocks, block_file, block_data},
        {"a deferred story comes out at the decision point", k_queued, "A[deferred]B|C\n", "ABdeferredC\n"},
        {"a story never replayed is dropped and freed", k_queued, "A[never]B\n", "AB\n"},
        {"long runs through the queue", k_queued, "[" + std::string(3000, 'q') + "]|", std::string(3000, 'q')},
    };
    for (auto& c : cases) {
        std::string out;
        ConversionResult r = convert(dir, c.pair, c.input, &out);
        EXPECT_EQ(r.status, ST_OK) << c.name << ": " << r.message;
        EXPECT_EQ(out, c.output) << c.name;
        EXPECT_EQ(r.leaked_blocks, 0u) << c.name;
        EXPECT_EQ(r.bad_releases, 0u) << c.name;
        EXPECT_EQ(r.streams_left, 0u) << c.name;
    }
}

// Failing each allocation, write and read of a conversion in turn: a non-zero status every time,
// nothing leaked, nothing released twice, no stream left open.
TEST(KitConversion, EveryFailedAllocationWriteOrReadIsReported)
{
    std::string dir = scratch_dir("kit-faults");
    struct {
        const char* name;
        Pair pair;
        std::string input;
    } cases[] = {
        {"small kits", k_small, "Hi *there* <Header long text>{a note} and ~\xE9 more\nlast"},
        {"queued emission", k_queued, "A[deferred story]B|C[second]|\n[left over]"},
    };
    for (auto& c : cases) {
        std::string out;
        ConversionResult clean = convert(dir, c.pair, c.input, &out);
        ASSERT_EQ(clean.status, ST_OK) << c.name;
        // These minimums keep the allocation and write loops below from passing merely because
        // there was nothing to fail.
        ASSERT_GT(clean.allocations, 1u) << c.name;
        ASSERT_GT(clean.writes, 10u) << c.name;
        struct {
            const char* what;
            uint32_t count;
            // A pointer to member lets one loop set whichever of the three fault fields is being
            // tried.
            uint32_t FaultPlan::*field;
        } kinds[] = {{"allocation", clean.allocations, &FaultPlan::fail_allocation},
                     {"write", clean.writes, &FaultPlan::fail_write},
                     {"read", clean.reads, &FaultPlan::fail_read}};
        for (auto& k : kinds) {
            for (uint32_t n = 1; n <= k.count; n++) {
                // A fresh plan for each run means that exactly one field is set, so kinds of
                // failure are not mixed.
                FaultPlan f;
                f.*k.field = n;
                ConversionResult r = convert(dir, c.pair, c.input, nullptr, f);
                EXPECT_NE(r.status, ST_OK) << c.name << ", " << k.what << " " << n;
                EXPECT_EQ(r.leaked_blocks, 0u) << c.name << ", " << k.what << " " << n;
                EXPECT_EQ(r.bad_releases, 0u) << c.name << ", " << k.what << " " << n;
                EXPECT_EQ(r.streams_left, 0u) << c.name << ", " << k.what << " " << n;
            }
        }
    }
}

}  // namespace
