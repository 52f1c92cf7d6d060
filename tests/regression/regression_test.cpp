// regression_test.cpp - replays every input under tests/regression/FILTER/ through that filter:
// the conversion must end with a status (the one in NAME.status when given), leak nothing,
// close every stream, leave the target untouched when it fails, and put only well-formed tokens
// (the null export's check: codes, lengths, text-run bytes), as under the fuzz targets.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string k_root = XLAT_SOURCE_DIR "/tests/regression";

struct Replay {
    std::string filter;
    std::string file;
};

std::vector<std::string> entries(const std::string& dir, bool folders)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            bool is_dir = e->d_type == DT_DIR;
            if (is_dir == folders) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<Replay> all_replays()
{
    std::vector<Replay> all;
    for (const std::string& filter : entries(k_root, true))
        for (const std::string& file : entries(k_root + "/" + filter, false))
            if (!ends_with(file, ".status") && file.compare(0, 6, "README") != 0) all.push_back({filter, file});
    return all;
}

std::string test_name(const testing::TestParamInfo<Replay>& info)
{
    std::string n = info.param.filter + "_" + info.param.file;
    for (char& c : n)
        if (!isalnum((unsigned char)c)) c = '_';
    return n;
}

void PrintTo(const Replay& rp, std::ostream* os) { *os << rp.filter << "/" << rp.file; }

class RegressionReplay : public testing::TestWithParam<Replay> {};

TEST_P(RegressionReplay, EndsWithAStatusAndLeavesNothingBehind)
{
    const Replay& rp = GetParam();
    std::string input = k_root + "/" + rp.filter + "/" + rp.file;
    const DeliverableInfo* d = find_deliverable(rp.filter);
    bool transport = d && d->transport;
    ASSERT_TRUE(file_exists(XLAT_TEST_FILTER_DIR "/lib" + rp.filter + ".so")) << rp.filter << " is not built";

    std::string dir = scratch_dir("regression");
    std::string target = dir + "/target";
    write_file(target, "old target");
    // A picture import writes into the TGA export, the only kind of receiver it converts to.
    const char* receiver = transport ? "" : d && d->picture ? "tga_export" : "null_export";
    std::string bad_tokens = dir + "/bad_tokens";
    setenv("XLAT_NULL_EXPORT_LOG", bad_tokens.c_str(), 1);
    ConversionResult r = run_conversion(test_request(rp.filter, receiver, input, target));
    unsetenv("XLAT_NULL_EXPORT_LOG");

    if (*receiver == 'n') {
        EXPECT_EQ(read_file(bad_tokens), "");
    }

    EXPECT_NE(r.status, HOST_NO_FILTER) << r.message;
    EXPECT_EQ(r.leaked_blocks, 0u);
    EXPECT_EQ(r.bad_releases, 0u);
    EXPECT_EQ(r.streams_left, 0u);
    if (r.status != ST_OK) {
        EXPECT_EQ(read_file(target), "old target");
    }
    if (file_exists(input + ".status")) {
        unsigned long want = strtoul(read_file(input + ".status").c_str(), nullptr, 10);
        EXPECT_EQ(r.status, want) << status_name(r.status) << ": " << r.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, RegressionReplay, testing::ValuesIn(all_replays()), test_name);

// The folder is never empty: at least the damaged transport file is replayed.
TEST(RegressionSet, HoldsInputs) { EXPECT_FALSE(all_replays().empty()); }

}  // namespace
