// w6_growth_test.cpp - winword6_import on documents that make_large.py writes at n and 8n units
// of one construct: the work the engine counts (reads, writes, tokens, allocations) grows
// at most in step with the units.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "w6_test_util.h"

namespace {

const std::string& work_dir()
{
    static const std::string dir = scratch_dir("winword6_growth");
    return dir;
}

uint64_t counted_work(const std::string& path, std::string* text)
{
    std::string out = work_dir() + "/growth.txt";
    ConversionResult r = run_conversion(test_request("winword6_import", "plain_text_export", path, out));
    EXPECT_EQ(status_low(r.status), 0) << path << ": " << r.message;
    if (getenv("XLAT_GROWTH_SHOW")) printf("%s: reads %u writes %u tokens %u allocations %u\n", path.c_str(), r.reads, r.writes, r.tokens, r.allocations);
    *text = read_file(out);
    return (uint64_t)r.reads + r.writes + r.tokens + r.allocations;
}

TEST(W6Growth, WorkGrowsLinearlyWithNotesFontsStylesCellsFieldsAndNesting)
{
    W6_REQUIRE_TOOL("python3");
    std::string dir = work_dir() + "/growth";
    ASSERT_EQ(run_command("python3 " XLAT_SOURCE_DIR "/tests/word6/make_large.py growth " + dir), 0);
    // shape, a word of the last unit at 8n (the text is all there), whether the counted work must
    // grow: fields nested inside instructions are never looked up in the field table, which is
    // read only where it is looked up, so that shape may cost the same at 8n as at n
    const struct {
        const char* shape;
        const char* last_words;
        bool grows;
    } shapes[] = {
        {"notes", "Word 3199 more.", true}, {"fonts", "x3199", true}, {"styles", "Paragraph 2399 in a style.", true},
        {"cells", "a2399", true},          {"fields", "w3199", true}, {"nesting", "after", false},
        {"bookmarks", "Marked 3199.", true},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.shape);
        std::string small_text, large_text;
        uint64_t small = counted_work(dir + "/growth_" + c.shape + "_1.doc", &small_text);
        uint64_t large = counted_work(dir + "/growth_" + c.shape + "_8.doc", &large_text);
        EXPECT_NE(large_text.find(c.last_words), std::string::npos);
        if (c.grows) EXPECT_GT(large, small);
        else EXPECT_GE(large, small);
        EXPECT_LE((double)large, 8 * 1.15 * (double)small + 256) << small << " -> " << large;
    }
}

// The peak resident memory, in KB, of a child process that converts path to text; -1 when the
// conversion failed.
long child_peak_kb(const std::string& path)
{
    std::string out = work_dir() + "/peak.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // On one processor: the kernel adds each processor's count of resident pages to the total
        // in steps, so a child that moves between processors reads some hundred KB more or less.
        cpu_set_t one;
        CPU_ZERO(&one);
        int cpu = sched_getcpu();
        CPU_SET(cpu > 0 ? cpu : 0, &one);
        sched_setaffinity(0, sizeof one, &one);
        ConversionResult r = run_conversion(test_request("winword6_import", "plain_text_export", path, out));
        _exit(status_low(r.status) == 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) return -1;
    return ru.ru_maxrss;
}

// The container's tables (the sector chain of the WordDocument stream, the FAT) are not held
// whole: a stream 48 times as long costs less than a tenth more memory to read (it cost a sixth
// more when they were).
TEST(W6Growth, LongStreamDoesNotGrowMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // ASan's quarantine keeps freed blocks resident, so the peak says nothing about what is held.
    GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
#endif
    W6_REQUIRE_TOOL("python3");
    long peak[2];
    const int megabytes[2] = {1, 48};
    for (int k = 0; k < 2; ++k) {
        std::string doc = work_dir() + "/padded" + std::to_string(k) + ".doc";
        ASSERT_EQ(run_command("python3 " XLAT_SOURCE_DIR "/tests/word6/make_large.py padded " + std::to_string(megabytes[k]) + " " + doc), 0);
        peak[k] = child_peak_kb(doc);
        ASSERT_GT(peak[k], 0);
        EXPECT_NE(read_file(work_dir() + "/peak.txt").find("A short text in a long stream."), std::string::npos);
        remove(doc.c_str());
    }
    EXPECT_LT(peak[1] - peak[0], peak[0] / 10) << peak[0] << " -> " << peak[1] << " KB";
}

}  // namespace
