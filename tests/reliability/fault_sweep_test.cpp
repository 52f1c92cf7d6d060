// fault_sweep_test.cpp - runs real conversions once for each allocation, write and read they make,
// failing that one operation: every run must end with a failure status (or the reference output,
// where the failed operation was not needed), leak nothing, close every stream and, when it fails,
// leave the target and its folder as they were.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "test_support.h"

namespace {

struct SweepCase {
    const char* name;
    const char* import_filter;  // "" = a transport encoder alone
    const char* export_filter;  // "" = a transport decoder alone
    const char* input;          // relative to the source folder
    // A fault of a filter that the sweep found and that is not fixed yet: a failed read that the
    // filter takes for the end of its input, so that it reports a truncated output as converted.
    // Such runs are counted and printed instead of failing; remove the mark with the fix.
    bool known_read_fault;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

const SweepCase k_cases[] = {
    {"transport encode", "", "transport7_encode", "samples/letter.txt", false},
    {"transport decode", "transport7_decode", "", "fuzz/seeds/transport7_decode/letter.t7", false},
    {"transport decode, every byte", "transport7_decode", "", "fuzz/seeds/transport7_decode/every-byte.t7", false},
    {"plain text", "plain_text_import", "plain_text_export", "samples/letter.txt", false},
    {"planar bitmap to TGA", "planar_bitmap_import", "tga_export", "tests/pictures/data/colours13x5.pb", false},
    {"interleaved bitmap to TGA", "interleaved_bitmap_import", "tga_export", "tests/pictures/data/colours24x4.ib", false},
};

enum Kind { ALLOCATION, WRITE, READ };
const char* const k_kind_names[] = {"allocation", "write", "read"};

bool built(const char* filter)
{
    return !*filter || file_exists(std::string(XLAT_TEST_FILTER_DIR "/lib") + filter + ".so");
}

int folder_entries(const std::string& dir)
{
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] && !(e->d_name[1] == '.' && !e->d_name[2]))) n++;
        closedir(d);
    }
    return n;
}

class FaultSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, EveryFailedOperationEndsCleanly)
{
    const SweepCase& c = GetParam();
    if (!built(c.import_filter) || !built(c.export_filter))
        GTEST_SKIP() << c.name << ": filter not built, not swept";

    std::string dir = scratch_dir("fault-sweep");
    std::string input = dir + "/input", target = dir + "/target";
    write_file(input, read_file(std::string(XLAT_SOURCE_DIR "/") + c.input));
    ConversionRequest rq = test_request(c.import_filter, c.export_filter, input, target);

    ConversionResult clean = run_conversion(rq);
    ASSERT_EQ(clean.status, ST_OK) << clean.message;
    ASSERT_EQ(clean.leaked_blocks + clean.bad_releases + clean.streams_left, 0u);
    const std::string reference = read_file(target);
    const uint32_t counts[3] = {clean.allocations, clean.writes, clean.reads};
    const int entries = folder_entries(dir);

    unsigned runs = 0, failures = 0, known = 0;
    for (int kind = ALLOCATION; kind <= READ; kind++) {
        for (uint32_t n = 1; n <= counts[kind]; n++) {
            ConversionRequest faulty = rq;
            faulty.faults = FaultPlan{};
            (kind == ALLOCATION ? faulty.faults.fail_allocation : kind == WRITE ? faulty.faults.fail_write
                                                                                 : faulty.faults.fail_read) = n;
            write_file(target, "old target");
            ConversionResult r = run_conversion(faulty);
            runs++;
            SCOPED_TRACE(std::string(c.name) + ": failed " + k_kind_names[kind] + " " + std::to_string(n) +
                         ", status " + status_name(r.status));
            EXPECT_EQ(r.leaked_blocks, 0u);
            EXPECT_EQ(r.bad_releases, 0u);
            EXPECT_EQ(r.streams_left, 0u);
            if (r.status == ST_OK && kind == READ && c.known_read_fault && read_file(target) != reference) {
                known++;
            } else if (r.status == ST_OK) {
                EXPECT_EQ(read_file(target), reference) << "a failure was reported as success";
            } else {
                failures++;
                EXPECT_EQ(read_file(target), "old target");
                EXPECT_EQ(folder_entries(dir), entries) << "a temporary file was left behind";
            }
            if (HasFailure()) return;
        }
    }
    printf("fault sweep: %s: %u allocations, %u writes, %u reads: %u runs, %u failed cleanly, %u did not need "
           "the operation\n",
           c.name, counts[ALLOCATION], counts[WRITE], counts[READ], runs, failures, runs - failures - known);
    if (known)
        printf("fault sweep: %s: KNOWN FAULT, not fixed yet: %u failed reads were reported as success with a "
               "truncated output\n",
               c.name, known);
    EXPECT_EQ(runs, counts[ALLOCATION] + counts[WRITE] + counts[READ]);
}

INSTANTIATE_TEST_SUITE_P(Conversions, FaultSweep, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

}  // namespace
