// host_file.cpp - buffered host files and temporary streams, and the file services of the table.
// Each file keeps separate read and write positions as a block start and an index into that
// 512-byte block; the index of the direction in use is the HostFile.block_index filters read and set.
#include "host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "background_sync.h"
#include "engine_context.h"
#include "file_guard.h"

#if defined(_WIN32)
#include <io.h>
#define O_BINARY_FLAG O_BINARY
static ssize_t pread_all(int fd, void* buf, size_t n, uint32_t off)
{
    if (_lseek(fd, (long)off, SEEK_SET) < 0) return -1;
    return _read(fd, buf, (unsigned)n);
}
static ssize_t pwrite_all(int fd, const void* buf, size_t n, uint32_t off, bool sequential)
{
    if (sequential) return _write(fd, buf, (unsigned)n);
    if (_lseek(fd, (long)off, SEEK_SET) < 0) return -1;
    return _write(fd, buf, (unsigned)n);
}
#else
#define O_BINARY_FLAG 0
static ssize_t pread_all(int fd, void* buf, size_t n, uint32_t off)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, (char*)buf + done, n - done, (off_t)off + (off_t)done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += (size_t)r;
    }
    return (ssize_t)done;
}
static ssize_t pwrite_all(int fd, const void* buf, size_t n, uint32_t off, bool sequential)
{
    size_t done = 0;
    bool stream = sequential;
    while (done < n) {
        ssize_t r = stream ? write(fd, (const char*)buf + done, n - done)
                           : pwrite(fd, (const char*)buf + done, n - done, (off_t)off + (off_t)done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        done += (size_t)r;
    }
    return (ssize_t)done;
}
#endif

// The window of a conversion's own file (its input, its output, a companion): one read or write
// of the system per 64 KB, which costs less than reading into the caller's smaller blocks
// directly; a larger one costs more than it saves where a reader jumps about (notes read at their
// references). A temporary stream moved into a file keeps a small one: a long document may move
// many streams, and their windows must not add up to memory that grows with it. A stream that grows
// past STREAM_WIDEN_AT (a body set aside whole) takes a file's window from there: few streams get
// that long, and at 16 KB its system calls cost more than its writes.
enum : uint32_t { FILE_WINDOW_SIZE = 64 * 1024, STREAM_WINDOW_SIZE = 16 * 1024, MAX_FILE_LENGTH = 0x7FFFFFFFu };
// A companion file written beside the output or read beside the input (a control or attribute
// file) starts with a stream's window too and takes a file's past COMPANION_WIDEN_AT: most are a
// small part of their document, and a 64 KB window a short document fills only in part would make
// the memory of a long one seem to grow with it.
enum : uint32_t { STREAM_WIDEN_AT = 16 * 1024 * 1024, COMPANION_WIDEN_AT = 4 * 1024 * 1024 };
// A temporary stream stays in memory up to the window it would take in a file, and one that grows
// past it moves to a file: a stream then holds at most that much memory however long the document
// is (a writer whose streams grow with the document, its notes or its tables, holds as much at
// 100 MB as at 1 MB). Copies from KERNEL_COPY_MIN go through the kernel.
enum : uint32_t { STREAM_IN_MEMORY = STREAM_WINDOW_SIZE, KERNEL_COPY_MIN = 64 * 1024 };
// A read of an input of at least this many bytes that no window holds goes straight to the caller.
enum : uint32_t { DIRECT_READ_MIN = 16 * 1024 };

static EngineFile* new_file(FileBacking backing)
{
    EngineFile* f = (EngineFile*)calloc(1, sizeof(EngineFile));
    if (!f) return nullptr;
    f->magic = FILE_MAGIC;
    f->backing = backing;
    f->fd = -1;
    f->active = FILE_READ;
    f->window_size = FILE_WINDOW_SIZE;
    return f;
}

// ---- storage below the block view -------------------------------------------------------

// Bytes of a write-behind file gathered before they are handed to the device in one request.
enum : uint32_t { WRITE_BEHIND_STEP = 1024 * 1024 };
// Bytes of a write-behind file between two passes of its sync thread; the sync at the end then
// waits for at most the last step's cache flush instead of the whole file's (at 4 MB a step, that
// wait was about a tenth of a 10 MB conversion's time; a pass asked while one runs joins it, so a
// slow device gets fewer, longer passes instead of a queue). The thread starts
// with the file, whatever it comes to hold: a thread takes about 0.2 MB of the process's memory
// (its stack and the library code it runs), which a start at the first step would add to long
// documents only, so that memory would step up with the document's size.
enum : uint32_t { SYNC_STEP = 2 * 1024 * 1024 };

// Starts the device write of what a write-behind file holds below end (the end of its last write),
// a step at a time, without waiting for it, and asks for a pass at each sync step. The file's sync
// thread makes both calls (Linux sync_file_range and fdatasync), so that the writer goes on at once;
// a file without one makes the range writes itself; elsewhere the sync at the end does all of it.
static void write_behind(EngineFile* f, uint32_t end)
{
#if defined(__linux__)
    if (!f->write_behind || end < f->behind_from + WRITE_BEHIND_STEP) return;
    uint32_t to = end - end % WRITE_BEHIND_STEP;
    bool pass = to >= f->sync_asked + SYNC_STEP;
    if (f->syncer) {
        background_sync_ask(f->syncer, to, pass);
    } else if (sync_file_range(f->fd, f->behind_from, to - f->behind_from, SYNC_FILE_RANGE_WRITE) != 0) {
        f->write_behind = false;  // not supported here: the sync at the end writes it all
        return;
    }
    f->behind_from = to;
    if (pass) f->sync_asked = to;
#else
    (void)f, (void)end;
#endif
}

// Ends the file's sync thread; a pass that failed is the file's write failure.
static void stop_syncing(EngineFile* f)
{
    if (!f->syncer) return;
    int e = background_sync_stop(f->syncer);
    f->syncer = nullptr;
    if (e && !f->write_error) {
        f->write_error = ST_WRITE_FAILED;
        f->error_number = e;
    }
}

static Status flush_window(EngineFile* f)
{
    if (f->backing != BACKING_DESCRIPTOR || f->dirty_to <= f->dirty_from) return ST_OK;
    // Standard output and pipes take no positioned writes: their bytes go in order.
    if (!f->seekable) f->seekable = lseek(f->fd, 0, SEEK_CUR) < 0 ? 2 : 1;
    ssize_t n = pwrite_all(f->fd, f->window + f->dirty_from, f->dirty_to - f->dirty_from,
                           f->window_start + f->dirty_from, f->seekable == 2);
    uint32_t end = f->window_start + f->dirty_to;
    f->dirty_from = f->dirty_to = 0;
    if (n >= 0) write_behind(f, end);
    if (n < 0) {
        if (!f->write_error) {
            f->write_error = ST_WRITE_FAILED;
            f->error_number = errno;
        }
        return ST_WRITE_FAILED;
    }
    return ST_OK;
}

// A file opened for reading: the window goes to the front of the spares, or to their back when the
// reader goes on to the next window after it had come to this one from the one before (a part
// read in order is seldom read again, while the places it left for, its tables and property
// pages, are: these stay; a reader that steps to and fro across a boundary keeps both windows at
// the front). A spare that covers start becomes
// the window (true); else the least recent spare's buffer, or a new one while there are fewer
// than the spares' places, becomes the window, to be read (false).
static bool take_spare(EngineFile* f, uint32_t start)
{
    bool onward = start == f->window_start + f->window_size;
    bool to_back = onward && f->entered_onward;
    f->entered_onward = onward;
    const uint8_t places = (uint8_t)(sizeof f->spares / sizeof f->spares[0]);
    EngineFile::Spare left = {f->window, f->window_start, f->window_valid};
    uint8_t i = 0;
    while (i < f->spare_count && f->spares[i].start != start) i++;
    EngineFile::Spare taken;
    if (i < f->spare_count) {
        taken = f->spares[i];
    } else if (f->spare_count < places) {
        uint8_t* data = (uint8_t*)malloc(f->window_size);
        if (!data) return false;  // the window is read again in place
        taken = {data, start + 1, 0};  // not a window start: covers nothing until read
        i = f->spare_count++;
    } else {
        i = (uint8_t)(places - 1);
        taken = f->spares[i];
        taken.valid = 0;
        taken.start = start + 1;  // not a window start: covers nothing until read
    }
    if (to_back) {
        memmove(&f->spares[i], &f->spares[i + 1], (f->spare_count - 1 - i) * sizeof f->spares[0]);
        f->spares[f->spare_count - 1] = left;
    } else {
        memmove(&f->spares[1], &f->spares[0], i * sizeof f->spares[0]);
        f->spares[0] = left;
    }
    f->window = taken.data;
    f->window_start = taken.start;
    f->window_valid = taken.valid;
    return taken.start == start;
}

static void drop_spares(EngineFile* f);

// Makes the window cover pos; false when the descriptor cannot be read.
static bool load_window(EngineFile* f, uint32_t pos)
{
    uint32_t start = pos - pos % f->window_size;
    if (f->window && start == f->window_start) return true;
    if (f->window && flush_window(f) != ST_OK) return false;
    if (f->window_size < FILE_WINDOW_SIZE && pos >= (f->temporary ? STREAM_WIDEN_AT : COMPANION_WIDEN_AT)) {
        if (f->spare_count) drop_spares(f);
        free(f->window);
        f->window = nullptr;
        f->window_size = FILE_WINDOW_SIZE;
        start = pos - pos % f->window_size;
    }
    if (f->window && f->read_only) {
        // A look back to the window just before (a record read again across a window's start) is
        // not a jump: the reader goes on from there.
        if (!f->out_of_order && start != f->window_start + f->window_size &&
            start + f->window_size != f->window_start && ++f->jumps >= 2)
            f->out_of_order = true;
        if (f->out_of_order && take_spare(f, start)) return true;
    }
    if (!f->window) {
        f->window = (uint8_t*)malloc(f->window_size);
        if (!f->window) return false;
    }
    f->window_start = start;
    f->window_valid = 0;
    if (start < f->length) {
        uint32_t want = std::min<uint32_t>(f->window_size, f->length - start);
        ssize_t n = pread_all(f->fd, f->window, want, start);
        if (n < 0) {
            if (!f->error_number) f->error_number = errno;
            return false;
        }
        // Fewer bytes than the file held at the start: it was cut while it was read.
        if ((uint32_t)n < want && !f->temporary) f->shrank = true;
        f->window_valid = (uint32_t)n;
    }
    return true;
}

// The common read: n bytes (n > 0) that the memory or the window holds as it stands, copied
// without the general loop. False when host_file_read_at must run (a window to load, the end).
static inline bool read_in_place(EngineFile* f, uint32_t pos, uint8_t* buf, uint32_t n)
{
    if (n == 0 || pos > f->length || n > f->length - pos) return false;
    const uint8_t* p;
    if (f->backing == BACKING_MEMORY) {
        p = f->mem + pos;
    } else {
        uint32_t off = pos - f->window_start;  // wraps below the window: then too large
        if (!f->window || off > f->window_valid || n > f->window_valid - off) return false;
        p = f->window + off;
    }
    memcpy(buf, p, n);
    return true;
}

// Whether the window or a spare holds the block that starts at pos.
static bool covered(const EngineFile* f, uint32_t pos)
{
    uint32_t start = pos - pos % f->window_size;
    if (f->window && start == f->window_start) return true;
    for (uint8_t i = 0; i < f->spare_count; i++)
        if (f->spares[i].start == start) return true;
    return false;
}

uint32_t host_file_read_at(EngineFile* f, uint32_t pos, uint8_t* buf, uint32_t n)
{
    if (pos >= f->length) return 0;
    n = std::min(n, f->length - pos);
    if (f->backing == BACKING_MEMORY) {
        memcpy(buf, f->mem + pos, n);
        return n;
    }
    uint32_t done = 0;
    if (f->read_only && n >= DIRECT_READ_MIN && f->backing == BACKING_DESCRIPTOR && !covered(f, pos)) {
        // A large block of an input goes straight into the caller's buffer: one copy, and no
        // window pages of the engine's own to fill.
        ssize_t k = pread_all(f->fd, buf, n, pos);
        if (k < 0) {
            if (!f->error_number) f->error_number = errno;
            return 0;
        }
        if ((uint32_t)k < n) f->shrank = true;
        return (uint32_t)k;
    }
    while (done < n) {
        if (!load_window(f, pos + done)) break;
        uint32_t off = pos + done - f->window_start;
        if (off >= f->window_valid) break;
        uint32_t k = std::min(n - done, f->window_valid - off);
        memcpy(buf + done, f->window + off, k);
        done += k;
    }
    return done;
}

static uint32_t grown_capacity(const EngineFile* f, uint32_t need)
{
    uint32_t cap = f->mem_capacity ? f->mem_capacity : 4096;
    while (cap < need) cap = cap > MAX_FILE_LENGTH / 2 ? MAX_FILE_LENGTH : cap * 2;
    return cap;
}

static bool grow_memory(EngineFile* f, uint32_t need)
{
    if (need <= f->mem_capacity) return true;
    uint32_t cap = grown_capacity(f, need);
    uint8_t* m = (uint8_t*)realloc(f->mem, cap);
    if (!m) return false;
    f->mem = m;
    f->mem_capacity = cap;
    return true;
}

static void free_memory(EngineFile* f)
{
    free(f->mem);
    f->mem = nullptr;
    f->mem_capacity = 0;
}

// True when f's memory would have to grow past STREAM_IN_MEMORY to hold need bytes.
static bool past_memory(const EngineFile* f, uint32_t need)
{
    return need > f->mem_capacity && need > STREAM_IN_MEMORY;
}

// A temporary stream that grows past STREAM_IN_MEMORY moves from memory into an unnamed file of
// the system's temporary folder, so that long documents do not grow the conversion's memory.
// Its bytes (no more than a window holds) become the first window's, still to be written: the
// file gets them with the window's first write-out instead of a write now and a read back. The
// memory itself is the window when it has the window's size, as it has after growing to it.
static bool spill_to_file(EngineFile* f)
{
#if defined(_WIN32)
    (void)f;
    return false;
#else
    static_assert((uint32_t)STREAM_IN_MEMORY <= (uint32_t)STREAM_WINDOW_SIZE, "a stream's memory fits in its first window");
    if (f->length > STREAM_WINDOW_SIZE) return false;
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = -1;
#if defined(O_TMPFILE)
    fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        std::string path = std::string(dir) + "/xlat-stream-XXXXXX";
        fd = mkstemp(&path[0]);
        if (fd < 0) return false;
        unlink(path.c_str());
    }
    uint8_t* window = f->mem;
    if (f->mem_capacity == STREAM_WINDOW_SIZE) {
        f->mem = nullptr;
        f->mem_capacity = 0;
    } else {
        window = (uint8_t*)malloc(STREAM_WINDOW_SIZE);
        if (!window) {
            close(fd);
            return false;
        }
        if (f->length) memcpy(window, f->mem, f->length);
        free_memory(f);
    }
    f->fd = fd;
    f->owns_fd = true;
    f->backing = BACKING_DESCRIPTOR;
    f->window = window;
    f->window_size = STREAM_WINDOW_SIZE;
    f->window_start = 0;
    f->window_valid = f->length;
    f->dirty_from = 0;
    f->dirty_to = f->length;
    return true;
#endif
}

// A write makes the spare windows stale.
static void drop_spares(EngineFile* f)
{
    for (uint8_t i = 0; i < f->spare_count; i++) free(f->spares[i].data);
    f->spare_count = 0;
}

// A short write into bytes the file holds already, wholly inside the window just before this one
// (a length patched into the start of a record once the record is written, the record having
// crossed into this window): it goes to the file at once, where moving the window there and back
// would write out the window's bytes early and read both windows again. A write further back (a
// writer that patches an index at the file's head many times over) moves the window there, so
// that its patches are written together. A file opened for reading keeps such a write in its
// window, as any other.
enum : uint32_t { PATCH_IN_PLACE_MAX = HOST_BLOCK_SIZE };

static bool patches_in_place(const EngineFile* f, uint32_t pos, uint32_t n)
{
    return n <= PATCH_IN_PLACE_MAX && f->window && f->seekable == 1 && !f->read_only && !f->temporary &&
           pos + n <= f->length &&
           pos + n <= f->window_start && pos >= f->window_start - std::min(f->window_start, f->window_size);
}

// The common write: n bytes (n > 0) that go wholly into the memory a stream has, or into the
// window as it stands, from inside or at the end of the bytes it holds; the dirty range grows as
// in write_at's loop. False when the general path must run (a gap to zero, a window to move,
// spares to drop, memory to grow or leave for a file).
static inline bool write_in_place(EngineFile* f, uint32_t pos, const uint8_t* buf, uint32_t n)
{
    if (n == 0) return false;
    if (f->backing == BACKING_MEMORY) {
        if (pos > f->length || n > f->mem_capacity - pos) return false;  // length <= capacity
        memcpy(f->mem + pos, buf, n);
    } else {
        uint32_t off = pos - f->window_start;  // wraps below the window: then too large
        if (!f->window || f->spare_count || off > f->window_valid || n > f->window_size - off ||
            (uint64_t)pos + n > MAX_FILE_LENGTH)
            return false;
        memcpy(f->window + off, buf, n);
        if (f->dirty_to <= f->dirty_from) {
            f->dirty_from = off;
            f->dirty_to = off + n;
        } else {
            f->dirty_from = std::min(f->dirty_from, off);
            f->dirty_to = std::max(f->dirty_to, off + n);
        }
        f->window_valid = std::max(f->window_valid, off + n);
    }
    f->length = std::max(f->length, pos + n);
    return true;
}

static Status write_at(EngineFile* f, uint32_t pos, const uint8_t* buf, uint32_t n)
{
    if (f->write_error) return f->write_error;
    if (write_in_place(f, pos, buf, n)) return ST_OK;
    if (f->spare_count) drop_spares(f);
    if (n == 0) return ST_OK;
    if ((uint64_t)pos + n > MAX_FILE_LENGTH) return ST_WRITE_FAILED;
    if (f->backing == BACKING_MEMORY && past_memory(f, pos + n)) spill_to_file(f);
    if (f->backing == BACKING_MEMORY) {
        if (!grow_memory(f, pos + n)) return HOST_NO_MEMORY;
        // Only the bytes below the length are the stream's: a write past the end zeroes the gap.
        if (pos > f->length) memset(f->mem + f->length, 0, pos - f->length);
        memcpy(f->mem + pos, buf, n);
    } else if (patches_in_place(f, pos, n)) {
        if (pwrite_all(f->fd, buf, n, pos, false) != (ssize_t)n) {
            if (!f->write_error) {
                f->write_error = ST_WRITE_FAILED;
                f->error_number = errno;
            }
            return ST_WRITE_FAILED;
        }
    } else {
        uint32_t done = 0;
        while (done < n) {
            if (!load_window(f, pos + done)) return f->write_error ? f->write_error : (Status)ST_WRITE_FAILED;
            uint32_t off = pos + done - f->window_start;
            uint32_t k = std::min(n - done, f->window_size - off);
            if (off > f->window_valid) memset(f->window + f->window_valid, 0, off - f->window_valid);
            memcpy(f->window + off, buf + done, k);
            if (f->dirty_to <= f->dirty_from) {
                f->dirty_from = off;
                f->dirty_to = off + k;
            } else {
                f->dirty_from = std::min(f->dirty_from, std::min(off, f->window_valid));
                f->dirty_to = std::max(f->dirty_to, off + k);
            }
            f->window_valid = std::max(f->window_valid, off + k);
            done += k;
        }
    }
    f->length = std::max(f->length, pos + n);
    return ST_OK;
}

// ---- the block view ------------------------------------------------------------------------

static void activate(EngineFile* f, uint8_t dir)
{
    if (f->active == dir) return;
    uint16_t other = f->saved_index;
    f->saved_index = f->pub.block_index;
    f->pub.block_index = other;
    f->active = dir;
}

static uint32_t position(EngineFile* f, uint8_t dir)
{
    uint16_t idx = f->active == dir ? f->pub.block_index : f->saved_index;
    return f->block_start[dir] + idx;
}

// Sets a direction's position as the block view shows it after moving over bytes: the index is
// 512 after a block's last byte and 1 after the first byte of a new block.
static void set_position_after_move(EngineFile* f, uint8_t dir, uint32_t pos)
{
    activate(f, dir);
    if (pos == 0) {
        f->block_start[dir] = 0;
        f->pub.block_index = 0;
        return;
    }
    f->block_start[dir] = (pos - 1) & ~(uint32_t)(HOST_BLOCK_SIZE - 1);
    f->pub.block_index = (uint16_t)(pos - f->block_start[dir]);
}

// Sets a direction's position as a seek does: the block that holds pos, index within it.
static void set_position_seek(EngineFile* f, uint8_t dir, uint32_t pos)
{
    activate(f, dir);
    f->block_start[dir] = pos & ~(uint32_t)(HOST_BLOCK_SIZE - 1);
    f->pub.block_index = (uint16_t)(pos - f->block_start[dir]);
}

static EngineFile* as_engine(HostFile* h) { return (EngineFile*)h; }

// A handle the conversion opened and did not close: close_file checks this.
static bool tracked(HostFile* h)
{
    return h && engine_context()->files.count(as_engine(h)) != 0;
}

// A handle of a file that is open: the per-byte services check only this, to stay cheap.
static inline bool live(HostFile* h) { return h && as_engine(h)->magic == FILE_MAGIC; }

// ---- opening and closing ---------------------------------------------------------------------

// A descriptor opened for reading: its length fixed now, as the file holds it.
static EngineFile* wrap_for_reading(int fd, Status* status)
{
    off_t len = lseek(fd, 0, SEEK_END);
    if (len < 0 || (uint64_t)len > MAX_FILE_LENGTH) {
        close(fd);
        *status = HOST_OPEN_FAILED;
        return nullptr;
    }
    EngineFile* f = new_file(BACKING_DESCRIPTOR);
    if (!f) {
        close(fd);
        *status = HOST_NO_MEMORY;
        return nullptr;
    }
    f->fd = fd;
    f->owns_fd = true;
    f->read_only = true;
    f->length = (uint32_t)len;
    *status = ST_OK;
    return f;
}

EngineFile* host_file_open_existing(const std::string& path, Status* status, bool* not_regular)
{
    int fd = open_regular_for_reading(path, status, not_regular);
    return fd < 0 ? nullptr : wrap_for_reading(fd, status);
}

EngineFile* host_file_wrap_new(int fd, Status* status)
{
    EngineFile* f = new_file(BACKING_DESCRIPTOR);
    if (!f) {
        close(fd);
        *status = HOST_NO_MEMORY;
        return nullptr;
    }
    f->fd = fd;
    f->owns_fd = true;
    f->active = FILE_WRITE;
    *status = ST_OK;
    return f;
}

void host_file_write_behind(EngineFile* f, uint32_t fail_sync)
{
    if (!f || f->backing != BACKING_DESCRIPTOR) return;
    f->write_behind = true;
#if defined(__linux__)
    if (!f->syncer) f->syncer = background_sync_start(f->fd, fail_sync);
#else
    (void)fail_sync;
#endif
}

EngineFile* host_file_open_temporary()
{
    EngineFile* f = new_file(BACKING_MEMORY);
    if (f) {
        f->temporary = true;
        f->active = FILE_WRITE;
    }
    return f;
}

Status host_file_copy_out(EngineFile* f, int fd)
{
    if (!f) return ST_OK;
    if (flush_window(f)) return ST_WRITE_FAILED;
#if defined(_WIN32)
    _setmode(fd, O_BINARY);  // the bytes as written, without CR LF translation
#endif
    uint8_t buf[64 * 1024];
    for (uint32_t pos = 0; pos < f->length;) {
        uint32_t n = host_file_read_at(f, pos, buf, sizeof buf);
        if (n == 0) return ST_WRITE_FAILED;
        if (pwrite_all(fd, buf, n, 0, true) != (ssize_t)n) {
            if (!f->error_number) f->error_number = errno;
            return ST_WRITE_FAILED;
        }
        pos += n;
    }
    return ST_OK;
}

Status host_file_sync(EngineFile* f)
{
    if (!f) return ST_OK;
    flush_window(f);
    stop_syncing(f);
    if (f->write_error) return f->write_error;
#if !defined(_WIN32)
    if (f->backing == BACKING_DESCRIPTOR && fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
        f->write_error = ST_WRITE_FAILED;
        f->error_number = errno;
    }
#else
    if (f->backing == BACKING_DESCRIPTOR) _commit(f->fd);
#endif
    return f->write_error;
}

bool host_file_changed_size(EngineFile* f)
{
    if (!f || f->backing != BACKING_DESCRIPTOR) return false;
    if (f->shrank) return true;
    off_t len = lseek(f->fd, 0, SEEK_END);
    return len >= 0 && (uint64_t)len != f->length;
}

Status host_file_close(EngineFile* f)
{
    if (!f) return ST_OK;
    flush_window(f);
#if defined(__linux__)
    // A companion's last bytes (those since the last step) go to the device now, without waiting:
    // they are written while the output is synced, and the companion's own sync, after the
    // output's, has little left to wait for.
    if (f->companion && f->write_behind && f->length > f->behind_from)
        sync_file_range(f->fd, f->behind_from, 0, SYNC_FILE_RANGE_WRITE);
#endif
    stop_syncing(f);
    Status st = f->write_error;
    if (f->owns_fd && close(f->fd) != 0 && !st) {
        st = ST_WRITE_FAILED;
        f->error_number = errno;
    }
    if (st && f->companion) companion_failed(f->companion_of, f->companion - 1, f->error_number);
    free(f->window);
    drop_spares(f);
    free_memory(f);
    f->magic = 0;
    free(f);
    return st;
}

static Status svc_open_file(HostFile** out, const char* name, uint16_t mode)
{
    if (!out) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = nullptr;
    Status st = ST_OK;
    if (!name) {
        f = host_file_open_temporary();
        if (!f) st = HOST_NO_MEMORY;
    } else {
        EngineContext* ctx = engine_context();
        size_t listed = ctx->companions.size();
        int fd = companion_open(name, mode, &st);
        if (fd < 0) return host_status(st);
        f = mode == FILE_READ ? wrap_for_reading(fd, &st) : host_file_wrap_new(fd, &st);
        // A companion, read or written, starts with a stream's window, widened past
        // COMPANION_WIDEN_AT (load_window): most are a small part of their document.
        if (f) f->window_size = STREAM_WINDOW_SIZE;
        if (f && mode != FILE_READ) {
            host_file_write_behind(f, ctx->faults.fail_sync);  // it is synced before it is put in place
            if (ctx->companions.size() > listed && ctx->companions.size() <= 0xFFFF) {
                f->companion_of = ctx;
                f->companion = (uint16_t)ctx->companions.size();
            }
        }
    }
    if (!f) return host_status(st);
    engine_context()->files.insert(f);
    *out = &f->pub;
    return host_status(ST_OK);
}

static Status svc_close_file(HostFile** file)
{
    if (!file || !*file) return host_status(ST_OK);
    if (!tracked(*file)) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = as_engine(*file);
    engine_context()->files.erase(f);
    *file = nullptr;
    return host_status(host_file_close(f));
}

static Status svc_tell(HostFile* h, uint32_t* out, uint16_t mode)
{
    if (!live(h) || !out) return host_status(HOST_BAD_ARGUMENT);
    *out = position(as_engine(h), mode == FILE_READ ? FILE_READ : FILE_WRITE);
    return host_status(ST_OK);
}

static Status svc_flush_file(HostFile* h)
{
    if (!live(h)) return host_status(HOST_BAD_ARGUMENT);
    return host_status(flush_window(as_engine(h)));
}

static Status svc_seek(HostFile* h, uint32_t pos, uint16_t mode)
{
    if (!live(h)) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = as_engine(h);
    f->phantom_read = false;
    if (mode == FILE_REWIND_TEMP) {
        Status st = flush_window(f);
        set_position_seek(f, FILE_READ, pos);
        f->copy_origin = pos;
        f->copy_origin_set = true;
        return host_status(st);
    }
    if (pos > MAX_FILE_LENGTH) return host_status(HOST_BAD_ARGUMENT);
    set_position_seek(f, mode == FILE_READ ? FILE_READ : FILE_WRITE, pos);
    f->copy_origin = pos;
    f->copy_origin_set = true;
    return host_status(ST_OK);
}

// ---- reading ------------------------------------------------------------------------------------

// Reads n bytes at the read position. On a short read nothing moves and 22 is returned.
static Status read_bytes(HostFile* h, uint8_t* buf, uint32_t n, uint32_t* got, bool partial)
{
    if (!live(h)) return HOST_BAD_ARGUMENT;
    if (fault_read()) return HOST_READ_FAILED;
    EngineFile* f = as_engine(h);
    f->copy_origin_set = false;
    uint32_t pos = position(f, FILE_READ);
    uint32_t k = read_in_place(f, pos, buf, n) ? n : host_file_read_at(f, pos, buf, n);
    if (got) *got = k;
    if (k < n && !partial) {
        f->phantom_read = true;
        return ST_END_OF_INPUT;
    }
    f->phantom_read = k < n;
    set_position_after_move(f, FILE_READ, pos + k);
    return k < n ? ST_END_OF_INPUT : ST_OK;
}

// The per-byte services keep their slow paths out of line, so that the fast path saves nothing.
#if defined(__GNUC__)
#define HOST_COLD __attribute__((noinline, cold))
#else
#define HOST_COLD
#endif

static HOST_COLD Status read_byte_slow(HostFile* h, uint8_t* out)
{
    uint8_t b = 0;
    Status st = read_bytes(h, &b, 1, nullptr, false);
    if (out) *out = b;
    return host_status(st);
}

static Status svc_read_byte(HostFile* h, uint8_t* out)
{
    // The common case without a call below: a byte inside the block, in memory or in the window.
    EngineFile* f = as_engine(h);
    EngineContext* ctx = g_engine_current;
    if (h && out && f->magic == FILE_MAGIC && f->active == FILE_READ && f->pub.block_index < HOST_BLOCK_SIZE &&
        ctx->faults.fail_read == 0 && ctx->faults.shrink_input == 0) {
        uint32_t pos = f->block_start[FILE_READ] + f->pub.block_index;
        const uint8_t* p = nullptr;
        if (pos < f->length) {
            // (the offset is unsigned: a position before the window is past its valid bytes too;
            // valid bytes are only ever loaded into an allocated window)
            uint32_t off = pos - f->window_start;
            if (f->backing == BACKING_MEMORY)
                p = f->mem + pos;
            else if (off < f->window_valid)
                p = f->window + off;
        }
        if (p) {
            ctx->reads++;
            f->copy_origin_set = false;
            f->phantom_read = false;
            f->pub.block_index++;
            *out = *p;
            return (Status)ST_OK | ctx->noise;
        }
    }
    return read_byte_slow(h, out);
}

static Status svc_read_word_lsb(HostFile* h, uint16_t* out)
{
    uint8_t b[2] = {0, 0};
    Status st = read_bytes(h, b, 2, nullptr, false);
    if (out) *out = (uint16_t)(b[0] | b[1] << 8);
    return host_status(st);
}

static Status svc_read_word_msb(HostFile* h, uint16_t* out)
{
    uint8_t b[2] = {0, 0};
    Status st = read_bytes(h, b, 2, nullptr, false);
    if (out) *out = (uint16_t)(b[0] << 8 | b[1]);
    return host_status(st);
}

static Status svc_read_dword_lsb(HostFile* h, uint32_t* out)
{
    uint8_t b[4] = {0, 0, 0, 0};
    Status st = read_bytes(h, b, 4, nullptr, false);
    if (out) *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return host_status(st);
}

static Status svc_read_block(HostFile* h, void* buffer, uint16_t count, uint16_t* got)
{
    uint32_t k = 0;
    Status st = read_bytes(h, (uint8_t*)buffer, count, &k, true);
    if (got) *got = (uint16_t)k;
    return host_status(st);
}

static Status svc_unread_byte(HostFile* h, uint8_t* out)
{
    if (!live(h)) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = as_engine(h);
    if (out) *out = 0;
    if (f->phantom_read) {  // undo the read that met the end; the position did not move
        f->phantom_read = false;
        return host_status(ST_OK);
    }
    activate(f, FILE_READ);
    uint32_t pos = position(f, FILE_READ);
    if (pos == 0) return host_status(ST_END_OF_INPUT);
    pos -= 1;
    if (f->pub.block_index > 0) {
        f->pub.block_index -= 1;
    } else {
        f->block_start[FILE_READ] -= HOST_BLOCK_SIZE;
        f->pub.block_index = HOST_BLOCK_SIZE - 1;
    }
    uint8_t b = 0;
    host_file_read_at(f, pos, &b, 1);
    if (out) *out = b;
    return host_status(ST_OK);
}

static Status svc_skip(HostFile* h, int32_t count)
{
    if (!live(h)) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = as_engine(h);
    int64_t pos = (int64_t)position(f, FILE_READ) + count;
    if (pos < 0 || pos > (int64_t)MAX_FILE_LENGTH) return host_status(HOST_BAD_ARGUMENT);
    f->phantom_read = false;
    f->copy_origin_set = false;
    set_position_seek(f, FILE_READ, (uint32_t)pos);
    return host_status(ST_OK);
}

static uint32_t svc_file_length(HostFile* h)
{
    if (!live(h)) return 0;
    return as_engine(h)->length;
}

// ---- writing ----------------------------------------------------------------------------------

static Status write_bytes(HostFile* h, const uint8_t* buf, uint32_t n)
{
    if (!live(h)) return HOST_BAD_ARGUMENT;
    if (fault_write()) return ST_WRITE_FAILED;
    EngineFile* f = as_engine(h);
    uint32_t pos = position(f, FILE_WRITE);
    if (f->write_error || !write_in_place(f, pos, buf, n)) {
        Status st = write_at(f, pos, buf, n);
        if (st) return st;
    }
    set_position_after_move(f, FILE_WRITE, pos + n);
    return ST_OK;
}

static HOST_COLD Status write_byte_slow(HostFile* h, uint16_t value)
{
    uint8_t b = (uint8_t)value;
    return host_status(write_bytes(h, &b, 1));
}

static Status svc_write_byte(HostFile* h, uint16_t value)
{
    // The common case without a call below: the next byte of a memory stream, or a byte of the
    // window that extends its dirty range.
    EngineFile* f = as_engine(h);
    EngineContext* ctx = g_engine_current;
    if (h && f->magic == FILE_MAGIC && f->active == FILE_WRITE && f->pub.block_index < HOST_BLOCK_SIZE &&
        !f->write_error && ctx->faults.fail_write == 0) {
        uint32_t pos = f->block_start[FILE_WRITE] + f->pub.block_index;
        uint8_t* p = nullptr;
        if (f->backing == BACKING_MEMORY) {
            if (pos <= f->length && pos < f->mem_capacity) p = f->mem + pos;
        } else if (f->window && f->dirty_to > f->dirty_from) {
            uint32_t off = pos - f->window_start;  // wraps below the window: then too large
            if (off < f->window_size && off <= f->window_valid && off <= f->dirty_to && off >= f->dirty_from) {
                p = f->window + off;
                if (off + 1 > f->dirty_to) f->dirty_to = off + 1;
                if (off + 1 > f->window_valid) f->window_valid = off + 1;
            }
        }
        if (p) {
            ctx->writes++;
            *p = (uint8_t)value;
            if (pos + 1 > f->length) f->length = pos + 1;
            f->pub.block_index++;
            return (Status)ST_OK | ctx->noise;
        }
    }
    return write_byte_slow(h, value);
}

static Status svc_write_word_lsb(HostFile* h, uint16_t value)
{
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return host_status(write_bytes(h, b, 2));
}

static Status svc_write_word_msb(HostFile* h, uint16_t value)
{
    uint8_t b[2] = {(uint8_t)(value >> 8), (uint8_t)value};
    return host_status(write_bytes(h, b, 2));
}

static Status svc_write_block(HostFile* h, const void* buffer, uint16_t count)
{
    return host_status(write_bytes(h, (const uint8_t*)buffer, count));
}

static Status poke(HostFile* h, uint32_t pos, const uint8_t* b, uint32_t n)
{
    if (!live(h)) return HOST_BAD_ARGUMENT;
    if (fault_write()) return ST_WRITE_FAILED;
    return write_at(as_engine(h), pos, b, n);
}

static Status svc_poke_byte(HostFile* h, uint32_t pos, uint16_t value)
{
    uint8_t b = (uint8_t)value;
    return host_status(poke(h, pos, &b, 1));
}

static Status svc_poke_word(HostFile* h, uint32_t pos, uint16_t value)
{
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return host_status(poke(h, pos, b, 2));
}

static Status svc_unwrite_byte(HostFile* h, uint8_t* out)
{
    if (!live(h)) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* f = as_engine(h);
    if (out) *out = 0;
    uint32_t pos = position(f, FILE_WRITE);
    if (pos == 0) return host_status(HOST_BAD_ARGUMENT);
    pos -= 1;
    uint8_t b = 0;
    host_file_read_at(f, pos, &b, 1);
    if (out) *out = b;
    if (pos + 1 == f->length) {
        if (f->backing == BACKING_DESCRIPTOR) {
            flush_window(f);
            if (f->spare_count) drop_spares(f);
            if (ftruncate(f->fd, pos) != 0 && !f->write_error) f->write_error = ST_WRITE_FAILED;
            if (f->window && f->window_start + f->window_valid > pos)
                f->window_valid = pos > f->window_start ? pos - f->window_start : 0;
        }
        f->length = pos;
    }
    set_position_after_move(f, FILE_WRITE, pos);
    return host_status(ST_OK);
}

// Copies n bytes between two plain files inside the kernel (Linux copy_file_range), from the
// source's offset from to the target's write position, without passing them through the windows.
// Returns the bytes copied, a whole number of the loop's pieces unless all n; the rest (all n
// where the call is not supported for these files) is left to the caller's read and write loop.
// Only without fault injection, and the engine's count of writes grows as the loop's would.
static uint32_t copy_in_kernel(EngineFile* s, EngineFile* t, uint32_t from, uint32_t n, uint32_t piece)
{
#if defined(__linux__)
    EngineContext* ctx = g_engine_current;
    if (n < KERNEL_COPY_MIN || s->backing != BACKING_DESCRIPTOR || t->backing != BACKING_DESCRIPTOR ||
        t->write_error || ctx->faults.fail_write || ctx->faults.fail_read || ctx->faults.shrink_input)
        return 0;
    uint32_t to = position(t, FILE_WRITE);
    if ((uint64_t)to + n > MAX_FILE_LENGTH || flush_window(t) != ST_OK) return 0;
    // The target's window may hold bytes the copy replaces: it is read again when next needed.
    if (t->spare_count) drop_spares(t);
    if (t->window) {
        free(t->window);
        t->window = nullptr;
        t->window_start = t->window_valid = 0;
    }
    loff_t in = from, out = to;
    uint32_t done = 0;
    while (done < n) {
        // A file synced at the end is copied a sync step at a time, each step handed to the
        // device and its sync thread as it is done, so that the device's flush overlaps the copy.
        uint32_t want = t->write_behind ? std::min<uint32_t>(n - done, SYNC_STEP) : n - done;
        ssize_t r = copy_file_range(s->fd, &in, t->fd, &out, want, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // not supported here (other file systems, old kernels): the loop goes on
        done += (uint32_t)r;
        write_behind(t, to + done);
    }
    if (done < n) done -= done % piece;  // the loop writes the rest again from a piece's start
    ctx->writes += (done + piece - 1) / piece;
    if (done) {
        t->length = std::max(t->length, to + done);
        set_position_after_move(t, FILE_WRITE, to + done);
    }
    return done;
#else
    (void)s, (void)t, (void)from, (void)n, (void)piece;
    return 0;
#endif
}

// Copies count bytes (0 = to the end) from where the source's last seek put it, or from its read
// position when it was read since, to the target's write position.
static Status svc_copy_file(HostFile* source, HostFile* target, uint32_t count)
{
    if (!live(source) || !live(target) || source == target) return host_status(HOST_BAD_ARGUMENT);
    EngineFile* s = as_engine(source);
    flush_window(s);
    uint32_t from = s->copy_origin_set ? s->copy_origin : position(s, FILE_READ);
    uint32_t available = from < s->length ? s->length - from : 0;
    uint32_t n = count == 0 ? available : std::min(count, available);
    uint8_t buf[8192];
    uint32_t done = copy_in_kernel(s, as_engine(target), from, n, sizeof buf);
    while (done < n) {
        uint32_t k = host_file_read_at(s, from + done, buf, std::min<uint32_t>(sizeof buf, n - done));
        if (k == 0) break;
        Status st = write_bytes(target, buf, k);
        if (st) return host_status(st);
        done += k;
    }
    s->copy_origin_set = false;
    s->phantom_read = false;
    set_position_after_move(s, FILE_READ, from + done);
    return host_status(count != 0 && done < count ? ST_END_OF_INPUT : ST_OK);
}

// Moves every byte of a written file count bytes up and leaves count zero bytes at its start,
// where the write position goes. A file of the Linux file systems that shift a file's blocks (ext4,
// XFS) moves without a byte copied when count is a multiple of their block; any other moves its
// bytes from the end down, a window at a time. A pipe or a device cannot: count 0 asks only that.
Status host_file_make_room(HostFile* h, uint32_t count)
{
    if (!live(h)) return HOST_BAD_ARGUMENT;
    EngineFile* f = as_engine(h);
    if (f->read_only) return HOST_BAD_ARGUMENT;
    if (f->write_error) return f->write_error;
    if (f->backing == BACKING_DESCRIPTOR) {
        if (!f->seekable) f->seekable = lseek(f->fd, 0, SEEK_CUR) < 0 ? 2 : 1;
        if (f->seekable == 2) return HOST_NOT_SUPPORTED;
    }
    if (count == 0) return ST_OK;
    if (fault_write()) return ST_WRITE_FAILED;
    if ((uint64_t)f->length + count > MAX_FILE_LENGTH) return ST_WRITE_FAILED;
    f->copy_origin_set = false;
    f->phantom_read = false;
    if (f->backing == BACKING_MEMORY && past_memory(f, f->length + count)) spill_to_file(f);
    if (f->backing == BACKING_MEMORY) {
        if (!grow_memory(f, f->length + count)) return HOST_NO_MEMORY;
        memmove(f->mem + count, f->mem, f->length);
        memset(f->mem, 0, count);
    } else {
        Status st = flush_window(f);
        if (st) return st;
        if (f->spare_count) drop_spares(f);
        free(f->window);  // it holds bytes of places that move
        f->window = nullptr;
        f->window_valid = 0;
        bool moved = false;
#if defined(__linux__) && defined(FALLOC_FL_INSERT_RANGE)
        moved = f->length && count % 4096 == 0 && fallocate(f->fd, FALLOC_FL_INSERT_RANGE, 0, (off_t)count) == 0;
#endif
        if (!moved) {
            uint8_t* buf = (uint8_t*)malloc(FILE_WINDOW_SIZE);
            if (!buf) return HOST_NO_MEMORY;
            for (uint32_t end = f->length; end > 0;) {
                uint32_t n = std::min<uint32_t>(FILE_WINDOW_SIZE, end);
                end -= n;
                if (pread_all(f->fd, buf, n, end) != (ssize_t)n || pwrite_all(f->fd, buf, n, end + count, false) != (ssize_t)n) {
                    if (!f->write_error) {
                        f->write_error = ST_WRITE_FAILED;
                        f->error_number = errno;
                    }
                    free(buf);
                    return ST_WRITE_FAILED;
                }
            }
            memset(buf, 0, FILE_WINDOW_SIZE);
            for (uint32_t at = 0; at < count;) {
                uint32_t n = std::min<uint32_t>(FILE_WINDOW_SIZE, count - at);
                if (pwrite_all(f->fd, buf, n, at, false) != (ssize_t)n) {
                    if (!f->write_error) {
                        f->write_error = ST_WRITE_FAILED;
                        f->error_number = errno;
                    }
                    free(buf);
                    return ST_WRITE_FAILED;
                }
                at += n;
            }
            free(buf);
        }
    }
    f->length += count;
    set_position_seek(f, FILE_WRITE, 0);
    return ST_OK;
}

void fill_file_services(HostServices* s)
{
    s->open_file = svc_open_file;
    s->close_file = svc_close_file;
    s->tell = svc_tell;
    s->seek = svc_seek;
    s->poke_byte = svc_poke_byte;
    s->poke_word = svc_poke_word;
    s->read_byte = svc_read_byte;
    s->write_byte = svc_write_byte;
    s->read_word_msb = svc_read_word_msb;
    s->write_word_msb = svc_write_word_msb;
    s->read_word_lsb = svc_read_word_lsb;
    s->write_word_lsb = svc_write_word_lsb;
    s->unread_byte = svc_unread_byte;
    s->unwrite_byte = svc_unwrite_byte;
    s->read_dword_lsb = svc_read_dword_lsb;
    s->skip = svc_skip;
    s->flush_file = svc_flush_file;
    s->read_block = svc_read_block;
    s->write_block = svc_write_block;
    s->file_length = svc_file_length;
    s->copy_file = svc_copy_file;
}
