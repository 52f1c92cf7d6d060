// temporary_target.cpp - the file a conversion writes before it replaces its target: created
// exclusively under an unpredictable name beside the target, and removed when xlat is interrupted.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include "file_guard.h"

#if defined(_WIN32)
#include <io.h>
#define O_NOFOLLOW 0
#define O_CLOEXEC 0
#define O_FLAGS_EXTRA O_BINARY
#else
#define O_FLAGS_EXTRA 0
#endif

enum { RANDOM_CHARS = 12, CREATE_TRIES = 64 };

static std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Random letters and digits from the system's generator; the clock and a counter where it fails.
std::string temporary_name_part()
{
    static const char k_chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t raw[RANDOM_CHARS];
    bool got = false;
#if defined(__linux__)
    got = getrandom(raw, sizeof raw, 0) == (ssize_t)sizeof raw;
#endif
#if !defined(_WIN32)
    if (!got) {
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            got = read(fd, raw, sizeof raw) == (ssize_t)sizeof raw;
            close(fd);
        }
    }
#endif
    if (!got) {
        static uint32_t counter;
        uint64_t x = (uint64_t)time(nullptr) * 6364136223846793005ull ^ (uint64_t)clock() ^ ((uint64_t)++counter << 32);
        for (uint8_t& b : raw) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            b = (uint8_t)(x >> 56);
        }
    }
    std::string s;
    for (uint8_t b : raw) s += k_chars[b % (sizeof k_chars - 1)];
    return s;
}

// The folder entry's name alone (after the last slash).
static std::string base_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_target_prefix(const std::string& target)
{
    // FNV-1a of the target's name: the partial outputs of one target share it.
    uint32_t h = 2166136261u;
    for (unsigned char c : base_of(target)) h = (h ^ c) * 16777619u;
    char hex[9];
    snprintf(hex, sizeof hex, "%08x", (unsigned)h);
    return std::string(".xlat-") + hex + "-";
}

#if !defined(_WIN32)
// Removes the partial outputs of the same target that a process killed outright left: named with
// the target's prefix and ".partial", made by a process that no longer runs, owned by this user, a
// regular file (not a link), and older than this conversion.
void temporary_target_sweep(const std::string& target)
{
    static const time_t started = time(nullptr);
    std::string dir = folder_of(target), prefix = temporary_target_prefix(target);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() < prefix.size() + 10 || n.compare(0, prefix.size(), prefix) != 0 ||
            n.compare(n.size() - 8, 8, ".partial") != 0)
            continue;
        char* end = nullptr;
        long pid = strtol(n.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || !end || *end != '-' || pid == (long)getpid()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        std::string p = (dir == "/" ? "/" : dir + "/") + n;
        struct stat sb;
        if (lstat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid() || sb.st_mtime >= started)
            continue;
        unlink(p.c_str());
    }
    closedir(d);
}
#else
void temporary_target_sweep(const std::string&) {}
#endif

int temporary_target_create(const std::string& target, std::string* path, Status* status)
{
    temporary_target_sweep(target);
    // The target's permissions, so that replacing a private file keeps it private.
    struct stat sb;
    bool existing = stat(target.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
    unsigned mode = existing ? (unsigned)(sb.st_mode & 0777) : 0666;
    std::string dir = folder_of(target);
    for (int attempt = 0; attempt < CREATE_TRIES; attempt++) {
        // A short hash of the target's name (so that a target name of any allowed length works),
        // the process, random letters and an ending no document has: what a later conversion of the
        // same target needs to know a partial output whose writer was killed outright.
        std::string p = (dir == "/" ? "/" : dir + "/") + temporary_target_prefix(target) +
                        std::to_string((long)getpid()) + "-" + temporary_name_part() + ".partial";
        int fd = open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_FLAGS_EXTRA, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
#if !defined(_WIN32)
        if (existing) {
            // The target's owner and group where the process may give them (root, or a group
            // the user is in), then exactly its permissions, whatever the umask.
            if (fchown(fd, sb.st_uid, sb.st_gid) != 0 && fchown(fd, (uid_t)-1, sb.st_gid) != 0) {
            }
            fchmod(fd, (mode_t)mode);
        }
#endif
        *path = p;
        *status = ST_OK;
        return fd;
    }
    *status = HOST_OPEN_FAILED;
    return -1;
}

// ---- removal on interruption ------------------------------------------------------------------

#if defined(_WIN32)
void temporary_target_arm(const std::string&) {}
void temporary_target_disarm() {}
void temporary_spool_arm(const std::string&) {}
void temporary_spool_disarm() {}
#else
enum { ARMED_MAX = 16, ARMED_PATH_MAX = 4096 };
static char g_armed_path[ARMED_MAX][ARMED_PATH_MAX];
static volatile sig_atomic_t g_armed;  // how many of g_armed_path are set
static const int k_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction g_previous[3];
static bool g_installed[3];
// The copy of standard input: armed for the whole run, with handlers of its own.
static char g_spool_path[ARMED_PATH_MAX];
static volatile sig_atomic_t g_spool_armed;
static struct sigaction g_spool_previous[3];
static bool g_spool_installed[3];

// Removes the temporary target and the spool, puts back what the signal did before and raises it again.
static void on_signal(int sig)
{
    for (int i = 0; i < g_armed && i < ARMED_MAX; i++) unlink(g_armed_path[i]);
    g_armed = 0;
    if (g_spool_armed) unlink(g_spool_path);
    g_spool_armed = 0;
    for (int i = 0; i < 3; i++)
        if (k_signals[i] == sig) sigaction(sig, g_installed[i] ? &g_previous[i] : &g_spool_previous[i], nullptr);
    raise(sig);
}

void temporary_spool_arm(const std::string& path)
{
    if (path.size() >= ARMED_PATH_MAX) return;
    memcpy(g_spool_path, path.c_str(), path.size() + 1);
    g_spool_armed = 1;
    for (int i = 0; i < 3; i++) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        g_spool_installed[i] = false;
        if (sigaction(k_signals[i], nullptr, &g_spool_previous[i]) != 0) continue;
        if (g_spool_previous[i].sa_handler == SIG_IGN || g_spool_previous[i].sa_handler == on_signal) continue;
        g_spool_installed[i] = sigaction(k_signals[i], &sa, nullptr) == 0;
    }
}

void temporary_spool_disarm()
{
    g_spool_armed = 0;
    for (int i = 0; i < 3; i++)
        if (g_spool_installed[i]) sigaction(k_signals[i], &g_spool_previous[i], nullptr);
}

void temporary_target_arm(const std::string& path)
{
    if (path.size() >= ARMED_PATH_MAX || g_armed >= ARMED_MAX) return;
    memcpy(g_armed_path[g_armed], path.c_str(), path.size() + 1);
    g_armed = g_armed + 1;
    if (g_armed > 1) return;  // the handlers are in place
    for (int i = 0; i < 3; i++) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        g_installed[i] = false;
        if (sigaction(k_signals[i], nullptr, &g_previous[i]) != 0) continue;
        if (g_previous[i].sa_handler == SIG_IGN) continue;  // nohup and the like: the signal stays ignored
        if (g_previous[i].sa_handler == on_signal) continue;  // in place for the spool already
        g_installed[i] = sigaction(k_signals[i], &sa, nullptr) == 0;
    }
}

void temporary_target_disarm()
{
    // Only the paths in use are cleared: each of the others lies on a page of its own that the
    // process has not touched (clearing all of them cost a page fault each).
    int armed = g_armed < ARMED_MAX ? (int)g_armed : ARMED_MAX;
    g_armed = 0;
    for (int i = 0; i < 3; i++)
        if (g_installed[i]) sigaction(k_signals[i], &g_previous[i], nullptr);
    for (int i = 0; i < armed; i++) g_armed_path[i][0] = 0;
}
#endif
