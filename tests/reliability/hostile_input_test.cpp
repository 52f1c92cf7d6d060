// hostile_input_test.cpp - xlat against input and places that work against it: standard input
// that never ends or is not the format, links another user planted in a shared sticky folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";

// Files of dir whose names start with prefix, with their sizes.
std::vector<std::pair<std::string, off_t>> files_starting(const std::string& dir, const std::string& prefix)
{
    std::vector<std::pair<std::string, off_t>> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        struct stat sb;
        if (n.compare(0, prefix.size(), prefix) == 0 && stat((dir + "/" + n).c_str(), &sb) == 0) out.push_back({n, sb.st_size});
    }
    closedir(d);
    return out;
}

// Standard input is refused at its first block when it lacks the import's signature, and bounded
// otherwise; neither leaves its copy behind.
TEST(HostileInput, StandardInputIsCheckedFirstAndBounded)
{
    std::string dir = scratch_dir("hostile-stdin");
    std::string env = "TMPDIR=" + dir + " ";
    std::string out;
    auto started = std::chrono::steady_clock::now();
    // 2 GB of zeros to an import with a signature: refused before a byte is spooled.
    int rc = run_command("head -c 2000000000 /dev/zero | " + env + k_xlat +
                             " convert --from rtf_import --to rtf_export - " + dir + "/out.rtf 2>&1",
                         &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("standard input: not a file rtf_import reads"), std::string::npos) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(files_starting(dir, "xlat-stdin-").empty());
    // Past the limit the user set: refused with the limit and the option that raises it.
    rc = run_command("head -c 3000000 /dev/zero | " + env + k_xlat +
                         " convert --stdin-limit 1M --from plain_text_import --to plain_text_export - " + dir +
                         "/out.txt 2>&1",
                     &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("longer than 1048576 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("--stdin-limit"), std::string::npos) << out;
    EXPECT_TRUE(files_starting(dir, "xlat-stdin-").empty());
    EXPECT_FALSE(file_exists(dir + "/out.txt"));
    // Within it, converted.
    rc = run_command("printf 'Some text.\\r\\n' | " + env + k_xlat +
                         " convert --stdin-limit 1K --from plain_text_import --to plain_text_export - " + dir +
                         "/out.txt 2>&1",
                     &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(files_starting(dir, "xlat-stdin-").empty());
}

// A signal while standard input is being copied removes the copy.
TEST(HostileInput, ASignalWhileSpoolingRemovesTheSpool)
{
    std::string dir = scratch_dir("hostile-spool-signal");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(p[0], 0);
            close(p[0]);
            close(p[1]);
            setenv("TMPDIR", dir.c_str(), 1);
            execl(k_xlat.c_str(), "xlat", "convert", "--from", "plain_text_import", "--to", "plain_text_export", "-",
                  (dir + "/out.txt").c_str(), (char*)nullptr);
            _exit(127);
        }
        close(p[0]);
        std::string chunk(1 << 16, 'a');
        bool seen = false;
        auto start = std::chrono::steady_clock::now();
        while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            ASSERT_EQ(write(p[1], chunk.data(), chunk.size()), (ssize_t)chunk.size());
            for (const auto& f : files_starting(dir, "xlat-stdin-")) seen |= f.second > 0;
        }
        ASSERT_TRUE(seen) << "no spool appeared";
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        close(p[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
        EXPECT_TRUE(files_starting(dir, "xlat-stdin-").empty()) << "signal " << sig;
    }
}

// In a sticky folder anyone may write to, a link of another user is not followed (the kernel's
// protected_symlinks rule); the caller's own link is. Needs root to plant a link of another user.
TEST(HostileInput, ALinkPlantedInAStickyFolderIsNotFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    std::string dir = scratch_dir("hostile-planted-link");
    ASSERT_EQ(mkdir((dir + "/shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir + "/shared").c_str(), 01777), 0);
    ASSERT_EQ(mkdir((dir + "/victim").c_str(), 0755), 0);
    write_file(dir + "/victim/secret.txt", "victim data");
    write_file(dir + "/in.txt", "Hello.\r\n");
    ASSERT_EQ(symlink("../victim/secret.txt", (dir + "/shared/out.txt").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/shared/out.txt").c_str(), 65534, 65534), 0);
    std::string out;
    int rc = run_command(k_xlat + " convert --from plain_text_import --to plain_text_export " + dir + "/in.txt " + dir +
                             "/shared/out.txt 2>&1",
                         &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("is a link of another user (uid 65534) in a sticky folder"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir + "/victim/secret.txt"), "victim data");
    // A dangling planted link creates nothing where it points.
    ASSERT_EQ(symlink("../victim/new.txt", (dir + "/shared/new.txt").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/shared/new.txt").c_str(), 65534, 65534), 0);
    rc = run_command(k_xlat + " convert --from plain_text_import --to plain_text_export " + dir + "/in.txt " + dir +
                         "/shared/new.txt 2>&1",
                     &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_FALSE(file_exists(dir + "/victim/new.txt"));
    // The caller's own link in the same folder is followed.
    ASSERT_EQ(symlink("../victim/mine.txt", (dir + "/shared/mine.txt").c_str()), 0);
    rc = run_command(k_xlat + " convert --from plain_text_import --to plain_text_export " + dir + "/in.txt " + dir +
                         "/shared/mine.txt 2>&1",
                     &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(read_file(dir + "/victim/mine.txt").find("Hello."), std::string::npos);
}

// A conversion killed outright leaves its partial output under a name no document has; the next
// conversion to the same target removes it, and leaves those of other targets and live processes.
TEST(HostileInput, APartialOutputAfterKillIsRemovedByTheNextConversion)
{
    std::string dir = scratch_dir("hostile-kill9");
    std::string line = "A line of text that is long enough to be folded once or twice by the export.\r\n";
    std::string text;
    while (text.size() < 10u * 1024 * 1024) text += line;
    write_file(dir + "/in.txt", text);
    std::string partial;
    for (int attempt = 0; attempt < 20 && partial.empty(); attempt++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(k_xlat.c_str(), "xlat", "convert", "--from", "plain_text_import", "--to", "rtf_export",
                  (dir + "/in.txt").c_str(), (dir + "/out.rtf").c_str(), (char*)nullptr);
            _exit(127);
        }
        auto start = std::chrono::steady_clock::now();
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            for (const auto& f : files_starting(dir, ".xlat-")) seen |= f.second > 0;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        }
        if (seen) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (const auto& f : files_starting(dir, ".xlat-")) partial = f.first;
        unlink((dir + "/out.rtf").c_str());
    }
    ASSERT_FALSE(partial.empty()) << "xlat always finished before it was killed";
    EXPECT_EQ(partial.substr(partial.size() - 8), ".partial") << partial;
    // One of another target, and one of a process that still runs (this one).
    std::string prefix = partial.substr(0, 15);  // ".xlat-HHHHHHHH-"
    std::string live = prefix + std::to_string((long)getpid()) + "-abcdefghijkl.partial";
    std::string foreign = ".xlat-00000000-1-abcdefghijkl.partial";
    write_file(dir + "/" + live, "x");
    write_file(dir + "/" + foreign, "x");
    sleep(1);  // the leftovers are older than the next conversion
    std::string out;
    int rc = run_command(k_xlat + " convert --from plain_text_import --to rtf_export " + dir + "/in.txt " + dir +
                             "/out.rtf 2>&1",
                         &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(file_exists(dir + "/" + partial));
    EXPECT_TRUE(file_exists(dir + "/" + live));
    EXPECT_TRUE(file_exists(dir + "/" + foreign));
}

// On a full file system every size of output fails with its name and the system's reason, also
// where the filter itself saw the write fail, and leaves nothing behind. Needs root to mount one.
TEST(HostileInput, AFullDiskNamesTheOutputAndTheReasonAtEverySize)
{
    std::string dir = scratch_dir("hostile-full-disk");
    std::string mnt = dir + "/full";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    if (geteuid() != 0 || run_command("mount -t tmpfs -o size=256k tmpfs " + mnt + " 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    std::string line = "Text that fills the disk, line after line of it, to the end of the room.\r\n";
    int failed = 0;
    for (size_t size : {200u, 20000u, 150000u, 400000u, 3000000u}) {
        std::string text;
        while (text.size() < size) text += line;
        write_file(dir + "/in.txt", text);
        for (const char* to : {"rtf_export", "plain_text_export"}) {
            std::string out;
            // Leave about 16 KB free.
            run_command("rm -f " + mnt + "/fill; head -c 245760 /dev/zero > " + mnt + "/fill 2>/dev/null");
            int rc = run_command(k_xlat + " convert --from plain_text_import --to " + to + " " + dir + "/in.txt " + mnt +
                                     "/out 2>&1",
                                 &out);
            if (rc == 0) continue;
            failed++;
            EXPECT_EQ(rc, 1) << size << " " << to << ": " << out;
            EXPECT_NE(out.find("writing " + mnt + "/out failed: No space left on device"), std::string::npos)
                << size << " " << to << ": " << out;
            EXPECT_TRUE(files_starting(mnt, ".xlat-").empty()) << size << " " << to;
            run_command("rm -f " + mnt + "/out");
        }
    }
    run_command("umount " + mnt);
    EXPECT_GE(failed, 4);
}

}  // namespace
