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

}  // namespace
