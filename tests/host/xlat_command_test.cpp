// xlat_command_test.cpp - the xlat command: exit statuses, messages, and an untouched target.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";

TEST(XlatCommand, FailedWriteExitsWithTheStatusNameAndKeepsTheTarget)
{
    std::string dir = scratch_dir("xlat-writefail");
    // The input must be long enough for the conversion to reach the fault set by
    // XLAT_FAULT_WRITE=100; with a shorter one the run could succeed and test nothing.
    write_file(dir + "/in.bin", std::string(3000, 'q'));
    write_file(dir + "/out.t7", "previous content");
    std::string out;
    int rc = run_command("XLAT_FAULT_WRITE=100 " + k_xlat + " convert --to transport7_encode " + dir + "/in.bin " +
                             dir + "/out.t7 2>&1",
                         &out);
    EXPECT_NE(rc, 0);
    EXPECT_NE(out.find("(ST_WRITE_FAILED, 20)"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir + "/out.t7"), "previous content");
    // Only in.bin and out.t7 may be there, and ls -A counts hidden names too.
    EXPECT_EQ(run_command("ls -A " + dir + " | wc -l", &out), 0);
    EXPECT_EQ(out, "2\n") << "a temporary file was left behind";
}

TEST(XlatCommand, ConvertsAndLists)
{
    std::string dir = scratch_dir("xlat-ok");
    write_file(dir + "/in.bin", "\x01\xFFplain");
    std::string out;
    // Each direction names one filter only, --to for encoding and --from for decoding, so the
    // round trip also covers leaving the other side out. The bytes 0x01 and 0xFF check that the
    // data need not be plain text.
    ASSERT_EQ(run_command(k_xlat + " convert --to transport7_encode " + dir + "/in.bin " + dir + "/mid.t7", &out), 0);
    ASSERT_EQ(run_command(k_xlat + " convert --from transport7_decode " + dir + "/mid.t7 " + dir + "/back.bin", &out), 0);
    EXPECT_EQ(read_file(dir + "/back.bin"), "\x01\xFFplain");
    ASSERT_EQ(run_command(k_xlat + " list", &out), 0);
    EXPECT_NE(out.find("transport7_encode"), std::string::npos) << out;
}

// Standard output gets the document a file gets, also from writers that place and patch what
// they write past the first block (the Word headers, the 512-byte block form, the WordPerfect 5
// body behind its prefix), and also through a pipe.
TEST(XlatCommand, StandardOutputGetsTheDocumentAFileGets)
{
    std::string dir = scratch_dir("xlat-stdout");
    std::string text;
    // Every line has at least 51 bytes, so the text is over 1,000,000 bytes long.
    for (int i = 0; i < 20000; ++i) text += "Line " + std::to_string(i) + " of a text longer than the engine's window.\r\n";
    write_file(dir + "/in.txt", text);
    for (const char* exp : {"wordperfect5_export", "winword2_export", "worddos_export", "block512_export:103"}) {
        std::string out;
        // The fixed --date keeps the time of the run out of the documents; otherwise two
        // conversions could differ by their dates alone.
        std::string convert = k_xlat + " convert --date 2026-01-02T03:04 --from plain_text_import --to " + exp + " " +
                              dir + "/in.txt ";
        ASSERT_EQ(run_command(convert + dir + "/file.out", &out), 0) << exp << out;
        // The status of a pipeline is that of its last command, here cat, so a failure of xlat
        // shows in the comparison below and not in this check.
        ASSERT_EQ(run_command(convert + "- | cat > " + dir + "/piped.out", &out), 0) << exp << out;
        std::string file = read_file(dir + "/file.out");
        // The lower bound keeps two outputs that are equally empty or cut short from passing as
        // equal.
        EXPECT_GT(file.size(), 100000u) << exp;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both documents in full.
        EXPECT_TRUE(read_file(dir + "/piped.out") == file) << exp;
    }
}

TEST(XlatCommand, BadUsageAndMissingFiltersAreReported)
{
    std::string out;
    EXPECT_EQ(run_command(k_xlat + " convert 2>&1", &out), 2);
    EXPECT_EQ(run_command(k_xlat + " frobnicate 2>&1", &out), 2);
    // Help that was asked for is a success and goes to standard output, hence no 2>&1 here.
    EXPECT_EQ(run_command(k_xlat + " --help", &out), 0);
    EXPECT_NE(out.find("xlat convert"), std::string::npos);
    std::string dir = scratch_dir("xlat-missing");
    write_file(dir + "/in.txt", "x");
    // The input exists, so the status 2 comes from the filter name; an unknown filter counts as
    // bad usage and not as a failed conversion.
    EXPECT_EQ(run_command(k_xlat + " convert --from no_such_filter --to transport7_encode " + dir + "/in.txt " + dir +
                              "/o 2>&1",
                          &out),
              2);
    EXPECT_NE(out.find("no filter named no_such_filter"), std::string::npos) << out;
    // A filter name written as a path ends with the same status as an unknown name.
    EXPECT_EQ(run_command(k_xlat + " convert --from '../../etc/x' --to transport7_encode " + dir + "/in.txt " + dir +
                              "/o 2>&1",
                          &out),
              2);
}

}  // namespace
