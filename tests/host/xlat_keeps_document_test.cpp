// xlat_keeps_document_test.cpp - xlat never loses the user's document: the same file as input and
// output is refused, a lost picture keeps the rest of the output, the double-byte edition is read right.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "test_support.h"

namespace {

const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";
const std::string k_wp5_data = XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data";

bool tool_available(const std::string& command)
{
    return run_command("command -v " + command + " >/dev/null 2>&1") == 0;
}

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!tool_available(name)) {                                 \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

// Every spelling of "the input again" is refused before anything is written, by identity and not
// by name, and the source is left byte for byte as it was.
TEST(XlatKeepsDocument, InputAndOutputTheSameFileAreRefused)
{
    std::string dir = scratch_dir("xlat-same");
    const std::string source = "Line one\r\nLine two\r\n";
    write_file(dir + "/doc.txt", source);
    ASSERT_EQ(symlink("doc.txt", (dir + "/link.txt").c_str()), 0);
    ASSERT_EQ(link((dir + "/doc.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
    struct Case {
        const char* name;
        std::string in, out;
        std::string cwd;  // run from here, for relative spellings
    } cases[] = {
        {"the same path", dir + "/doc.txt", dir + "/doc.txt", ""},
        {"output through a symbolic link", dir + "/doc.txt", dir + "/link.txt", ""},
        {"input through a symbolic link", dir + "/link.txt", dir + "/doc.txt", ""},
        {"./ spelling", "doc.txt", "./doc.txt", dir},
        {"folder spelled twice", dir + "/doc.txt", dir + "/./../" + dir.substr(dir.rfind('/') + 1) + "/doc.txt", ""},
        {"a hard link", dir + "/doc.txt", dir + "/hard.txt", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string cd = c.cwd.empty() ? "" : "cd '" + c.cwd + "' && ";
        int rc = run_command(cd + k_xlat + " convert --from plain_text_import --to plain_text_export '" + c.in +
                                 "' '" + c.out + "' 2>&1",
                             &out);
        EXPECT_EQ(rc, 1) << c.name << ": " << out;
        EXPECT_NE(out.find("(HOST_BAD_ARGUMENT, 27)"), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(out.find(c.in + " and " + c.out + " are the same file"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(read_file(dir + "/doc.txt"), source) << c.name;
    }
    std::string out;
    EXPECT_EQ(run_command("ls -A '" + dir + "'", &out), 0);
    EXPECT_EQ(out, "doc.txt\nhard.txt\nlink.txt\n") << "a temporary file was left behind";
}

// A picture that cannot be converted costs only the picture: the document is written, xlat warns
// with the status and exits with the code documented in --help, and another reader reads the text.
TEST(XlatKeepsDocument, ALostPictureKeepsTheOutputWithAWarningAndItsOwnExitCode)
{
    REQUIRE_TOOL("wpd2text");
    std::string dir = scratch_dir("xlat-picture");
    // A PNG into WordPerfect 5.1, which holds only WPG pictures: no filter converts it.
    write_file(dir + "/pic.rtf",
               "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 First paragraph before the picture.\\par "
               "Second paragraph with more words.\\par "
               "{\\pict\\pngblip\\picw10\\pich10 89504e470d0a1a0a0000000d49484452}"
               "Words after the picture.\\par}");
    write_file(dir + "/out.wp", "previous");
    std::string out;
    int rc = run_command(k_xlat + " convert --from rtf_import --to wordperfect5_export " + dir + "/pic.rtf " + dir +
                             "/out.wp 2>&1",
                         &out);
    EXPECT_EQ(rc, 3) << out;
    EXPECT_NE(out.find("xlat: " + dir + "/pic.rtf: "), std::string::npos) << out;
    EXPECT_NE(out.find("(ST_OBJECT_FAILED, 67)"), std::string::npos) << out;
    std::string text;
    ASSERT_EQ(run_command("wpd2text " + dir + "/out.wp", &text), 0);
    EXPECT_NE(text.find("First paragraph before the picture."), std::string::npos) << text;
    EXPECT_NE(text.find("Second paragraph with more words."), std::string::npos) << text;
    // The picture's box is closed: the text after it stays in the body.
    EXPECT_NE(text.find("Words after the picture."), std::string::npos) << text;
    EXPECT_EQ(run_command("ls -A '" + dir + "' | wc -l", &out), 0);
    EXPECT_EQ(out, "2\n") << "a temporary file was left behind";

    std::string help;
    ASSERT_EQ(run_command(k_xlat + " --help", &help), 0);
    EXPECT_NE(help.find("  3   converted, but something was left out: a picture or object that could not be\n"
                        "      converted"),
              std::string::npos)
        << help;
}

// A conversion that loses a picture and then fails for real is a failure: nothing replaces the
// target. The last write of the conversion is found by bisection and made to fail.
TEST(XlatKeepsDocument, ALaterRealFailureStillLeavesTheTargetAlone)
{
    std::string dir = scratch_dir("xlat-picture-fail");
    write_file(dir + "/pic.rtf",
               "{\\rtf1\\ansi Text.\\par{\\pict\\pngblip\\picw10\\pich10 89504e470d0a1a0a0000000d49484452}}");
    auto run = [&](uint32_t n, std::string* out) {
        write_file(dir + "/out.wp", "previous");
        return run_command("XLAT_FAULT_WRITE=" + std::to_string(n) + " " + k_xlat +
                               " convert --from rtf_import --to wordperfect5_export " + dir + "/pic.rtf " + dir +
                               "/out.wp 2>&1",
                           out);
    };
    std::string out;
    uint32_t lo = 1, hi = 1u << 20;  // the fault at lo hits a write, the one at hi none
    ASSERT_EQ(run(lo, &out), 1) << out;
    ASSERT_EQ(run(hi, &out), 3) << out;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        int rc = run(mid, &out);
        ASSERT_TRUE(rc == 1 || rc == 3) << mid << ": " << out;
        (rc == 1 ? lo : hi) = mid;
    }
    EXPECT_EQ(run(lo, &out), 1) << out;
    EXPECT_NE(out.find("(ST_WRITE_FAILED, 20)"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir + "/out.wp"), "previous");
    EXPECT_EQ(run_command("ls -A '" + dir + "' | wc -l", &out), 0);
    EXPECT_EQ(out, "2\n") << "a temporary file was left behind";
}

// The double-byte edition names itself in its header: without a format code it is read as such,
// under an explicit other code it is refused rather than read as single-byte text.
TEST(XlatKeepsDocument, TheDoubleByteEditionIsReadAsItselfOrRefused)
{
    std::string in = k_wp5_data + "/FormTab5FE.wp";
    std::string plain, dbcs, out;
    ASSERT_EQ(run_command(k_xlat + " trace --from wordperfect5_import " + in + " 2>&1", &plain), 0) << plain;
    ASSERT_EQ(run_command(k_xlat + " trace --from wordperfect5_import:620 " + in + " 2>&1", &dbcs), 0) << dbcs;
    EXPECT_EQ(plain, dbcs);
    for (const char* code : {"3", "2"}) {
        EXPECT_EQ(run_command(k_xlat + " trace --from wordperfect5_import:" + std::string(code) + " " + in + " 2>&1", &out),
                  1)
            << code;
        EXPECT_NE(out.find("(ST_BAD_FORMAT, 36)"), std::string::npos) << code << ": " << out;
    }
    // A single-byte document is not affected by leaving the code out.
    std::string a, b;
    ASSERT_EQ(run_command(k_xlat + " trace --from wordperfect5_import " + k_wp5_data + "/test5.wp", &a), 0);
    ASSERT_EQ(run_command(k_xlat + " trace --from wordperfect5_import:3 " + k_wp5_data + "/test5.wp", &b), 0);
    EXPECT_EQ(a, b);
}

// An output of several megabytes, handed to the device a megabyte at a time while it is written,
// is there whole under the target's name, and replaces a longer file that stood there.
TEST(XlatKeepsDocument, AnOutputOfSeveralMegabytesIsWrittenWhole)
{
    std::string dir = scratch_dir("xlat-large");
    std::string text;
    for (int i = 0; text.size() < 5u * 1024 * 1024 + 777; i++)
        text += "Line " + std::to_string(i) + std::string((size_t)(i % 97), 'x') + " of a long document.\r\n";
    write_file(dir + "/in.txt", text);
    write_file(dir + "/out.txt", text + text);
    std::string out;
    ASSERT_EQ(run_command(k_xlat + " convert --from plain_text_import --to plain_text_export '" + dir + "/in.txt' '" +
                              dir + "/out.txt' 2>&1",
                          &out),
              0)
        << out;
    std::string written = read_file(dir + "/out.txt");
    ASSERT_EQ(written.size(), text.size());
    EXPECT_TRUE(written == text) << "the output differs from its text";
}

// Outputs past several passes of the sync that runs while they are written (one every 2 MB):
// the file holds what standard output gets, also where the writer keeps its body aside and copies
// it in at the end (rtf_export), and so does a companion file; a pass that fails, on the output
// or on its companion, fails the conversion with the system's reason, and nothing is put in place
// or left behind.
TEST(XlatKeepsDocument, AnOutputSyncedWhileItIsWrittenIsWholeOrFailsWithTheSystemsReason)
{
    std::string dir = scratch_dir("xlat-synced");
    std::string text;
    for (int i = 0; text.size() < 13u * 1024 * 1024 + 345; i++)
        text += "Line " + std::to_string(i) + std::string((size_t)(i % 89), 'y') + " of a longer document.\r\n";
    write_file(dir + "/in.txt", text);
    std::string in = "'" + dir + "/in.txt' ";
    for (const char* exp : {"plain_text_export", "rtf_export"}) {
        std::string convert = k_xlat + " convert --date 2026-01-02T03:04 --from plain_text_import --to " + exp + " " + in;
        std::string out;
        ASSERT_EQ(run_command(convert + "'" + dir + "/file.out' 2>&1", &out), 0) << exp << out;
        ASSERT_EQ(run_command(convert + "- > '" + dir + "/piped.out'", &out), 0) << exp << out;
        std::string file = read_file(dir + "/file.out");
        EXPECT_GT(file.size(), 12u * 1024 * 1024) << exp;
        EXPECT_TRUE(file == read_file(dir + "/piped.out")) << exp;
    }
    std::string out;
    ASSERT_EQ(run_command(k_xlat + " convert --from plain_text_import --to text_attribute_export " + in + "'" + dir +
                              "/attr.txt' 2>&1",
                          &out),
              0)
        << out;
    EXPECT_GT(read_file(dir + "/attr.ATR").size(), 12u * 1024 * 1024);
    struct Case {
        const char* exp;
        const char* failed;  // the file the message names
    } cases[] = {
        {"plain_text_export", "out.txt"},
        {"rtf_export", "out.txt"},
        {"text_attribute_export", "out.ATR"},
    };
    for (const Case& c : cases) {
        write_file(dir + "/out.txt", "previous");
        write_file(dir + "/out.ATR", "previous attributes");
        int rc = run_command("XLAT_FAULT_SYNC=1 " + k_xlat + " convert --from plain_text_import --to " + c.exp + " " +
                                 in + "'" + dir + "/out.txt' 2>&1",
                             &out);
        std::string what = std::string(c.exp) + ": " + out;
        EXPECT_EQ(rc, 1) << what;
        EXPECT_NE(out.find("(ST_WRITE_FAILED, 20)"), std::string::npos) << what;
        EXPECT_NE(out.find(std::string(c.failed) + " failed: " + strerror(EIO)), std::string::npos) << what;
        EXPECT_TRUE(read_file(dir + "/out.txt") == "previous") << what;
        EXPECT_TRUE(read_file(dir + "/out.ATR") == "previous attributes") << what;
        EXPECT_EQ(run_command("ls -A '" + dir + "' | grep -c xlat-", &out), 1) << what;  // grep finds none
        EXPECT_EQ(out, "0\n") << what << ": a temporary file was left behind";
    }
}

}  // namespace
