// companion_files.cpp - files reached by name: identities, regular-file opening without blocking,
// and the confinement of the files a filter opens beside the input or the output.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "file_guard.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#define O_CLOEXEC 0
#define O_FLAGS_EXTRA O_BINARY
#else
#define O_FLAGS_EXTRA 0
#endif

#if !defined(_WIN32)
static FileId id_of(const struct stat& sb)
{
    FileId id;
    id.dev = (uint64_t)sb.st_dev;
    id.ino = (uint64_t)sb.st_ino;
    id.set = true;
    return id;
}
#endif

#if defined(_WIN32)
// Windows has no inode numbers in stat: a file is its volume's serial number and its file index.
static FileId id_of_handle(HANDLE h, DWORD* links = nullptr)
{
    FileId id;
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return id;
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    id.set = true;
    if (links) *links = info.nNumberOfLinks;
    return id;
}

// Opened without access rights (folders too), following links as stat does.
static HANDLE open_for_identity(const std::string& path, DWORD flags)
{
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FileId file_id_of_path(const std::string& path)
{
    HANDLE h = open_for_identity(path, 0);
    FileId id = id_of_handle(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return id;
}

FileId file_id_of_fd(int fd) { return id_of_handle((HANDLE)_get_osfhandle(fd)); }

// A symbolic link, a junction or another reparse point (not followed).
static bool is_reparse_point(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
FileId file_id_of_path(const std::string& path)
{
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0) return FileId();
    return id_of(sb);
}

FileId file_id_of_fd(int fd)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0) return FileId();
    return id_of(sb);
}
#endif

static bool is_protected(const FileId& id)
{
    const std::vector<FileId>& p = engine_context()->protected_files;
    return std::find(p.begin(), p.end(), id) != p.end();
}

// The descriptor back in blocking mode once it is known to be a regular file.
static int accept_regular(int fd, Status* status, bool* not_regular)
{
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        if (not_regular) *not_regular = true;
        close(fd);
        *status = HOST_OPEN_FAILED;
        return -1;
    }
#if !defined(_WIN32)
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
#endif
    *status = ST_OK;
    return fd;
}

int open_regular_for_reading(const std::string& path, Status* status, bool* not_regular)
{
    if (not_regular) *not_regular = false;
    // Without blocking: opening a FIFO with no writer would otherwise wait for ever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_FLAGS_EXTRA);
    if (fd < 0) {
        *status = HOST_OPEN_FAILED;
        return -1;
    }
    return accept_regular(fd, status, not_regular);
}

static std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void confine_to_folders(EngineContext* ctx, const std::string& input, const std::string& output)
{
    ctx->allowed_dirs.clear();
    ctx->allowed_dir_ids.clear();
    for (const std::string& f : {input, output}) {
        std::string dir = f == "-" ? "." : folder_of(f);
        ctx->allowed_dirs.push_back(dir);
        ctx->allowed_dir_ids.push_back(file_id_of_path(dir));
    }
    ctx->protected_path = input;
}

// DOS device names stay refused on every system: a document written on one may name them.
static bool is_device_name(const std::string& base)
{
    std::string stem = base.substr(0, base.find('.'));
    for (char& c : stem) c = (char)toupper((unsigned char)c);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : devices)
        if (stem == d) return true;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        isdigit((unsigned char)stem[3]))
        return true;
    return false;
}

// Which of the conversion's folders a name lives in (its index), or -1; *base gets the file name.
static int folder_of_name(const char* name, uint16_t mode, std::string* base)
{
    EngineContext* ctx = engine_context();
    std::string n(name);
    if (n.empty() || ctx->allowed_dirs.empty()) return -1;
    std::replace(n.begin(), n.end(), '\\', '/');
    size_t slash = n.find_last_of('/');
    *base = slash == std::string::npos ? n : n.substr(slash + 1);
    if (base->empty() || *base == "." || *base == ".." || is_device_name(*base) ||
        base->find(':') != std::string::npos)
        return -1;
    // A bare name lives beside the file of the side that opens it: input for reading, output for writing.
    if (slash == std::string::npos) return mode == FILE_READ ? 0 : (int)ctx->allowed_dirs.size() - 1;
    std::string dir = slash == 0 ? "/" : n.substr(0, slash);
    // By identity: "./", a second spelling (another case, on Windows) or a link to the folder is
    // the same folder.
    FileId id = file_id_of_path(dir);
    for (size_t i = 0; i < ctx->allowed_dir_ids.size(); i++)
        if (id == ctx->allowed_dir_ids[i]) return (int)i;
    return -1;
}

static std::string companion_path(const std::string& dir, const std::string& name)
{
    return (dir == "/" ? "/" : dir + "/") + name;
}

void companion_failed(EngineContext* ctx, size_t index, int error)
{
    if (!ctx || index >= ctx->companions.size() || ctx->companions[index].failed) return;
    ctx->companions[index].failed = true;
    ctx->companions[index].error = error;
}

std::string companions_damaged(const EngineContext* ctx, int* error)
{
    for (const EngineContext::Companion& c : ctx->companions)
        if (c.failed) {
            *error = c.error;
            return companion_path(c.dir, c.name);
        }
    return std::string();
}

#if defined(_WIN32)
// True when the file a path names, links followed, lies in one of the conversion's folders.
static bool resolves_inside(const std::string& path)
{
    HANDLE h = open_for_identity(path, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    char real[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleA(h, real, sizeof real, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= sizeof real) return false;
    std::string r(real, n);
    FileId id = file_id_of_path(folder_of(r));
    const std::vector<FileId>& dirs = engine_context()->allowed_dir_ids;
    return std::find(dirs.begin(), dirs.end(), id) != dirs.end();
}

int companion_open(const char* name, uint16_t mode, Status* status)
{
    EngineContext* ctx = engine_context();
    std::string base;
    int which = folder_of_name(name, mode, &base);
    *status = HOST_BAD_ARGUMENT;
    if (which < 0) return -1;
    std::string dir = ctx->allowed_dirs[which];
    std::string full = companion_path(dir, base);
    if (mode == FILE_READ) {
        // A link is followed only where it stays in the conversion's folders.
        if (is_reparse_point(full) && !resolves_inside(full)) {
            *status = HOST_OPEN_FAILED;
            return -1;
        }
        return open_regular_for_reading(full, status, nullptr);
    }
    // Writing, as on POSIX systems: never a link, never the input, the target or the temporary
    // target (compared by identity, whatever the name); written under a temporary name beside its
    // place and moved there only when the conversion succeeds, so that an existing companion
    // survives a failed conversion and one that is a hard link of another is replaced, not
    // written through.
    DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return -1;
        HANDLE h = CreateFileA(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        FileId id = id_of_handle(h);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!id.set || is_protected(id)) return -1;
    }
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 64 && fd < 0; attempt++) {
        temp = temporary_target_prefix(base) + std::to_string((long)_getpid()) + "-" + temporary_name_part() + ".partial";
        fd = _open(companion_path(dir, temp).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *status = HOST_OPEN_FAILED;
        return -1;
    }
    EngineContext::Companion c;
    c.dir = dir;
    c.name = base;
    c.temp = temp;
    ctx->companions.push_back(c);
    ctx->protected_files.push_back(file_id_of_fd(fd));
    return accept_regular(fd, status, nullptr);
}

void companions_commit(EngineContext* ctx, std::string* failed)
{
    for (const EngineContext::Companion& c : ctx->companions) {
        std::string temp = companion_path(c.dir, c.temp), final_name = companion_path(c.dir, c.name);
        if (c.failed) {
            if (failed && failed->empty())
                failed->assign(final_name + ": " + (c.error ? strerror(c.error) : "the write failed"));
            remove(temp.c_str());
            continue;
        }
        // Replaces an existing companion in one step, its data on the disk before the new name.
        if (!MoveFileExA(temp.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            if (failed && failed->empty())
                failed->assign(final_name + ": cannot replace it (Windows error " + std::to_string(GetLastError()) + ")");
            remove(temp.c_str());
        }
    }
    ctx->companions.clear();
}

void companions_discard(EngineContext* ctx)
{
    for (const EngineContext::Companion& c : ctx->companions) remove(companion_path(c.dir, c.temp).c_str());
    ctx->companions.clear();
}
#else
// True when a path's real folder is one of the conversion's folders.
static bool resolves_inside(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return false;
    FileId id = file_id_of_path(folder_of(real));
    free(real);
    const std::vector<FileId>& dirs = engine_context()->allowed_dir_ids;
    return std::find(dirs.begin(), dirs.end(), id) != dirs.end();
}

int companion_open(const char* name, uint16_t mode, Status* status)
{
    EngineContext* ctx = engine_context();
    std::string base;
    int which = folder_of_name(name, mode, &base);
    *status = HOST_BAD_ARGUMENT;
    if (which < 0) return -1;
    int dfd = open(ctx->allowed_dirs[which].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -1;
    if (!(file_id_of_fd(dfd) == ctx->allowed_dir_ids[which])) {  // the folder was replaced meanwhile
        close(dfd);
        return -1;
    }
    int fd = -1;
    if (mode == FILE_READ) {
        fd = openat(dfd, base.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) {
            // A link is followed only where it stays in the conversion's folders.
            std::string full = ctx->allowed_dirs[which] + "/" + base;
            if (resolves_inside(full)) fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        close(dfd);
        if (fd < 0) {
            *status = HOST_OPEN_FAILED;
            return -1;
        }
        return accept_regular(fd, status, nullptr);
    }
    // Writing: never a link, never the input, the target or the temporary target, whatever the
    // name; checked before anything is written. The file is written under a temporary name
    // beside its place and renamed there only when the conversion succeeds: an existing one
    // survives a failed conversion, and one that is a hard link of another is replaced, not
    // written through.
    struct stat sb;
    bool existing = fstatat(dfd, base.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
    if (existing && (!S_ISREG(sb.st_mode) || is_protected(id_of(sb)))) {
        close(dfd);
        return -1;
    }
    mode_t perms = existing ? (sb.st_mode & 0777) : 0666;
    std::string temp;
    temporary_target_sweep(ctx->allowed_dirs[which] + "/" + base);
    for (int attempt = 0; attempt < 64 && fd < 0; attempt++) {
        temp = temporary_target_prefix(base) + std::to_string((long)getpid()) + "-" + temporary_name_part() + ".partial";
        fd = openat(dfd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
        if (fd < 0 && errno != EEXIST) break;
    }
    close(dfd);
    if (fd < 0) {
        *status = HOST_OPEN_FAILED;
        return -1;
    }
    if (existing) {
        if (fchown(fd, sb.st_uid, sb.st_gid) != 0 && fchown(fd, (uid_t)-1, sb.st_gid) != 0) {
        }
        fchmod(fd, perms);
    }
    EngineContext::Companion c;
    c.dir = ctx->allowed_dirs[which];
    c.name = base;
    c.temp = temp;
    ctx->companions.push_back(c);
    std::string full = (c.dir == "/" ? "/" : c.dir + "/") + temp;
    temporary_target_arm(full);
    ctx->protected_files.push_back(file_id_of_fd(fd));
    return accept_regular(fd, status, nullptr);
}

void companions_commit(EngineContext* ctx, std::string* failed)
{
    for (const EngineContext::Companion& c : ctx->companions) {
        std::string temp = companion_path(c.dir, c.temp), final_name = companion_path(c.dir, c.name);
        if (c.failed) {
            if (failed && failed->empty())
                failed->assign(final_name + ": " + (c.error ? strerror(c.error) : "the write failed"));
            unlink(temp.c_str());
            continue;
        }
        // On the device before the rename, as the main output is.
        int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        if (rename(temp.c_str(), final_name.c_str()) != 0) {
            if (failed && failed->empty()) failed->assign(final_name + ": " + strerror(errno));
            unlink(temp.c_str());
        }
    }
    ctx->companions.clear();
}

void companions_discard(EngineContext* ctx)
{
    for (const EngineContext::Companion& c : ctx->companions) unlink(companion_path(c.dir, c.temp).c_str());
    ctx->companions.clear();
}
#endif
