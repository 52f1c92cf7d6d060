// hostile_folders_test.cpp - conversions in folders that work against them: planted links, private
// targets, signals, long names, FIFOs, and companion files named to reach the input or leave the folder.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine_context.h"
#include "file_guard.h"
#include "test_support.h"

namespace {

const std::string k_xlat = XLAT_TEST_BIN_DIR "/xlat";

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temporary(const std::string& dir)
{
    for (const std::string& n : names_in(dir))
        if (n.compare(0, 6, ".xlat-") == 0) return true;
    return false;
}

unsigned mode_of(const std::string& path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 ? (unsigned)(sb.st_mode & 07777) : 0u;
}

int convert(const std::string& in, const std::string& out)
{
    ConversionRequest rq = test_request("plain_text_import", "plain_text_export", in, out);
    return status_low(run_conversion(rq).status);
}

// Links planted at every name the temporary file could once be guessed by (the target's name, the
// process id and a serial) point at a victim; the conversion writes past them and the victim stays.
TEST(HostileFolders, PlantedLinksAtTemporaryNamesLeaveTheirVictimIntact)
{
    std::string dir = scratch_dir("hostile-links");
    write_file(dir + "/in.txt", "Some text.\r\n");
    write_file(dir + "/victim", "precious");
    for (int serial = 0; serial < 50; serial++) {
        std::string planted = dir + "/.out.txt.xlat-" + std::to_string((long)getpid()) + "-" +
                              std::to_string(serial) + ".tmp";
        ASSERT_EQ(symlink((dir + "/victim").c_str(), planted.c_str()), 0);
    }
    for (int run = 0; run < 3; run++) ASSERT_EQ(convert(dir + "/in.txt", dir + "/out.txt"), ST_OK);
    EXPECT_EQ(read_file(dir + "/victim"), "precious");
    EXPECT_NE(read_file(dir + "/out.txt").find("Some text."), std::string::npos);
    EXPECT_FALSE(has_temporary(dir));
}

// The replaced target keeps its permissions, whatever the umask; a new one gets the umask's.
TEST(HostileFolders, TheTargetKeepsItsPermissions)
{
    std::string dir = scratch_dir("hostile-modes");
    write_file(dir + "/in.txt", "Some text.\r\n");
    mode_t old_mask = umask(022);
    struct Case {
        unsigned before, after;  // 0 = no target before
    } cases[] = {{0600, 0600}, {0640, 0640}, {0664, 0664}, {0, 0644}};
    for (const Case& c : cases) {
        std::string out = dir + "/out-" + std::to_string(c.before) + ".txt";
        if (c.before) {
            write_file(out, "old");
            chmod(out.c_str(), c.before);
        }
        EXPECT_EQ(convert(dir + "/in.txt", out), ST_OK);
        EXPECT_EQ(mode_of(out), c.after) << std::oct << c.before;
    }
    umask(old_mask);
}

// A signal in the middle of a long conversion ends xlat, and the temporary file goes with it; the
// target is not created. xlat is started and killed as soon as its temporary file has grown.
TEST(HostileFolders, ASignalDuringALongConversionLeavesNoTemporaryFile)
{
    std::string dir = scratch_dir("hostile-signal");
    std::string line = "A line of text that is long enough to be folded once or twice by the export.\r\n";
    std::string text;
    while (text.size() < 10u * 1024 * 1024) text += line;
    write_file(dir + "/in.txt", text);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; attempt++) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                execl(k_xlat.c_str(), "xlat", "convert", "--from", "plain_text_import", "--to", "rtf_export",
                      (dir + "/in.txt").c_str(), (dir + "/out.rtf").c_str(), (char*)nullptr);
                _exit(127);
            }
            // Wait until the temporary file holds something, then signal.
            auto start = std::chrono::steady_clock::now();
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                for (const std::string& n : names_in(dir)) {
                    struct stat sb;
                    if (n.compare(0, 6, ".xlat-") == 0 && stat((dir + "/" + n).c_str(), &sb) == 0 && sb.st_size > 0)
                        seen = true;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            }
            if (seen) kill(pid, sig);
            int status = 0;
            waitpid(pid, &status, 0);
            if (WIFSIGNALED(status)) {
                caught = true;
                EXPECT_EQ(WTERMSIG(status), sig);
                EXPECT_FALSE(has_temporary(dir)) << "signal " << sig;
                EXPECT_FALSE(file_exists(dir + "/out.rtf")) << "signal " << sig;
            }
            unlink((dir + "/out.rtf").c_str());
        }
        EXPECT_TRUE(caught) << "xlat always finished before signal " << sig << " reached it";
    }
}

// The longest name a folder entry can have is a valid output name.
TEST(HostileFolders, AnOutputNameOfTheLongestLengthWorks)
{
    std::string dir = scratch_dir("hostile-long");
    write_file(dir + "/in.txt", "Some text.\r\n");
    std::string name = std::string(251, 'n') + ".txt";
    ASSERT_EQ(name.size(), 255u);
    std::string out;
    EXPECT_EQ(run_command(k_xlat + " convert --from plain_text_import --to plain_text_export " + dir + "/in.txt " +
                              dir + "/" + name + " 2>&1",
                          &out),
              0)
        << out;
    EXPECT_NE(read_file(dir + "/" + name).find("Some text."), std::string::npos);
    EXPECT_FALSE(has_temporary(dir));
}

// Inputs that are not regular files end at once with a status instead of blocking in open().
TEST(HostileFolders, AFifoOrOtherNonRegularInputIsRefusedAtOnce)
{
    std::string dir = scratch_dir("hostile-fifo");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    for (std::string in : {dir + "/fifo", dir, std::string("/dev/null")}) {
        std::string out;
        auto start = std::chrono::steady_clock::now();
        int rc = run_command("timeout 20 " + k_xlat + " convert --from plain_text_import --to plain_text_export " +
                                 in + " " + dir + "/out.txt 2>&1",
                             &out);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(rc, 1) << in << ": " << out;
        EXPECT_NE(out.find("(HOST_OPEN_FAILED, 23)"), std::string::npos) << in << ": " << out;
        EXPECT_NE(out.find("is not a regular file"), std::string::npos) << in << ": " << out;
        EXPECT_LT(seconds, 10) << in;
        EXPECT_FALSE(file_exists(dir + "/out.txt"));
    }
}

// Companion files opened by name through the service table, inside a conversion's context: the
// folders are compared by identity, and no name reaches the input, the target or outside.
TEST(HostileFolders, CompanionFilesStayInTheirFoldersAndNeverWriteTheInput)
{
    std::string dir = scratch_dir("hostile-companion");
    std::string outside = scratch_dir("hostile-outside");
    write_file(dir + "/in.rtf", "input");
    write_file(dir + "/out.wp", "target");
    write_file(dir + "/picture.wpg", "picture");
    write_file(outside + "/secret", "secret");
    ASSERT_EQ(link((dir + "/in.rtf").c_str(), (dir + "/hard.rtf").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/secret").c_str(), (dir + "/out-link").c_str()), 0);
    ASSERT_EQ(symlink("picture.wpg", (dir + "/in-link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/new").c_str(), (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

    EngineContext ctx;
    confine_to_folders(&ctx, dir + "/in.rtf", dir + "/out.wp");
    ctx.protected_files.push_back(file_id_of_path(dir + "/in.rtf"));
    ctx.protected_files.push_back(file_id_of_path(dir + "/out.wp"));
    EngineContext* previous = engine_context();
    engine_enter(&ctx);
    HostServices* s = host_services();
    struct Case {
        std::string name;
        uint16_t mode;
        bool opens;
    } cases[] = {
        {"picture.wpg", FILE_READ, true},
        {dir + "/picture.wpg", FILE_READ, true},
        {dir + "/./picture.wpg", FILE_READ, true},
        {"in-link", FILE_READ, true},               // a link that stays in the folder
        {"out-link", FILE_READ, false},             // a link out of it
        {outside + "/secret", FILE_READ, false},
        {dir + "/../" + outside.substr(outside.rfind('/') + 1) + "/secret", FILE_READ, false},
        {"fifo", FILE_READ, false},
        {"in.rtf", FILE_WRITE, false},
        {"./in.rtf", FILE_WRITE, false},
        {dir + "/./in.rtf", FILE_WRITE, false},
        {"hard.rtf", FILE_WRITE, false},            // the input by another name
        {"out.wp", FILE_WRITE, false},
        {"out-link", FILE_WRITE, false},
        {"dangling", FILE_WRITE, false},            // would create a file outside
        {"fifo", FILE_WRITE, false},
        {"new.wpg", FILE_WRITE, true},
    };
    for (const Case& c : cases) {
        HostFile* h = nullptr;
        Status st = status_low(s->open_file(&h, c.name.c_str(), c.mode));
        EXPECT_EQ(st == ST_OK, c.opens) << c.name << " mode " << c.mode << ": status " << st;
        EXPECT_EQ(h != nullptr, c.opens) << c.name;
        if (h) s->close_file(&h);
    }
    engine_leave(previous == &ctx ? nullptr : previous);
    EXPECT_EQ(read_file(dir + "/in.rtf"), "input");
    EXPECT_EQ(read_file(dir + "/out.wp"), "target");
    EXPECT_EQ(read_file(outside + "/secret"), "secret");
    EXPECT_FALSE(file_exists(outside + "/new"));
    // A companion written by name is put in place only when the conversion commits it.
    EXPECT_FALSE(file_exists(dir + "/new.wpg"));
    std::string failed;
    companions_commit(&ctx, &failed);
    EXPECT_EQ(failed, "");
    EXPECT_TRUE(file_exists(dir + "/new.wpg"));
}

}  // namespace
