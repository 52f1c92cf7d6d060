// output_target.cpp - what a conversion's OUTPUT names: standard output, a device or FIFO that is
// written in place, or a regular file (through any links) that is replaced beside itself.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_guard.h"

#if defined(_WIN32)
#include <io.h>
#define O_CLOEXEC 0
#define O_NOCTTY 0
#endif

enum { LINK_LIMIT = 40 };

#if !defined(_WIN32)
static std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
#endif

static std::string reason(int e) { return e ? std::string(": ") + strerror(e) : std::string(); }

Status resolve_output_target(const std::string& output, OutputTarget* t, std::string* message)
{
    t->kind = OUTPUT_STDOUT;
    t->path = output;
    t->fd = -1;
    t->existing = false;
    if (output == "-") return ST_OK;
    std::string p = output;
#if !defined(_WIN32)
    // A link is followed to the file it names, so that the file is replaced, not the link.
    for (int hops = 0;; hops++) {
        struct stat lb;
        if (lstat(p.c_str(), &lb) != 0 || !S_ISLNK(lb.st_mode)) break;
        if (hops == LINK_LIMIT) {
            *message = "cannot write " + output + reason(ELOOP);
            return HOST_OPEN_FAILED;
        }
        // As the kernel's protected_symlinks: in a sticky folder anyone may write to, a link is
        // followed only when its owner is the caller or the folder's owner, since another user
        // could have planted it to redirect this write.
        struct stat db;
        if (stat(folder_of(p).c_str(), &db) == 0 && (db.st_mode & S_ISVTX) && (db.st_mode & S_IWOTH) &&
            lb.st_uid != geteuid() && lb.st_uid != db.st_uid) {
            *message = "cannot write " + output + ": " + p + " is a link of another user (uid " +
                       std::to_string((unsigned long)lb.st_uid) +
                       ") in a sticky folder anyone may write to; it is not followed";
            return HOST_OPEN_FAILED;
        }
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            *message = "cannot write " + output + reason(errno);
            return HOST_OPEN_FAILED;
        }
        buf[n] = 0;
        p = buf[0] == '/' ? std::string(buf) : folder_of(p) + "/" + buf;
    }
#endif
    t->path = p;
    struct stat sb;
    if (stat(p.c_str(), &sb) != 0) {
        if (errno == ENOENT) {
            t->kind = OUTPUT_REPLACE;
            return ST_OK;
        }
        *message = "cannot write " + output + reason(errno);
        return HOST_OPEN_FAILED;
    }
    if (S_ISDIR(sb.st_mode)) {
        *message = "cannot write " + output + ": it is a directory";
        return HOST_BAD_ARGUMENT;
    }
    if (S_ISREG(sb.st_mode)) {
        // As cp without -f: a file the user may not write is not replaced, nor one that is
        // read-only for everyone (which root could write).
        if (!(sb.st_mode & 0222) || access(p.c_str(), W_OK) != 0) {
            *message = "cannot write " + output + reason(EACCES) + " (the file is read-only)";
            return HOST_OPEN_FAILED;
        }
        t->kind = OUTPUT_REPLACE;
        t->existing = true;
        return ST_OK;
    }
#if !defined(_WIN32)
    if (S_ISCHR(sb.st_mode) || S_ISBLK(sb.st_mode) || S_ISFIFO(sb.st_mode)) {
        // Written in place, once the conversion has finished: a reader of a FIFO gets the document.
        t->kind = OUTPUT_IN_PLACE;
        return ST_OK;
    }
#endif
    *message = "cannot write " + output + ": not a regular file, device or FIFO";
    return HOST_BAD_ARGUMENT;
}

int open_output_in_place(const OutputTarget& t, std::string* message)
{
    int fd;
    do fd = open(t.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) *message = "cannot open " + t.path + reason(errno);
    return fd;
}
