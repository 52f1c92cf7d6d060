// host_file.h - the engine's buffered files: real files and in-memory temporary streams behind
// the HostFile handles, with the 512-byte block view that block-oriented filters rely on.
#pragma once
#include <stdint.h>

#include <string>

#include "conv.h"

enum FileBacking : uint8_t { BACKING_MEMORY, BACKING_DESCRIPTOR };

enum : uint32_t { FILE_MAGIC = 0x454C4946 };  // marks a live EngineFile

struct EngineFile {
    HostFile pub;  // what filters see: block_index at +775
    uint32_t magic;
    FileBacking backing;
    int fd;
    bool owns_fd;
    bool temporary;
    uint8_t* mem;
    uint32_t mem_capacity;
    uint32_t length;
    // A window of a descriptor-backed file kept in memory.
    uint8_t* window;
    uint32_t window_size;    // bytes the window holds at most, a multiple of the 512-byte block
    uint32_t window_start;
    uint32_t window_valid;   // bytes of the window that hold file data
    uint32_t dirty_from, dirty_to;  // bytes of the window still to be written out
    // A file opened for reading keeps the windows it left, the most recent first (a window passed
    // in order last): a reader that goes back and forth between a few places (the text, its
    // notes, its property pages) reads none of them again. A file read only in order keeps none
    // (it would never read them again): the spares start at the second move to a window other
    // than the next or the one before, so that a reader that looks back across a window's start
    // now and then reads that window again instead of keeping spares to the end (and memory that
    // depends on how many such looks its document has).
    bool read_only;
    bool out_of_order;
    bool entered_onward;  // the window was reached from the one before it
    uint8_t jumps;        // moves to a window other than the next or the one before, up to the second
    uint8_t spare_count;
    struct Spare {
        uint8_t* data;
        uint32_t start, valid;
    } spares[4];
    // Read and write positions, each a block start plus an index; the active one's index lives in
    // pub.block_index, the other's in saved_index.
    uint32_t block_start[2];  // [FILE_WRITE], [FILE_READ]
    uint16_t saved_index;
    uint8_t active;           // FILE_READ or FILE_WRITE
    bool phantom_read;        // the last read_byte met the end: the next unread_byte undoes only it
    bool copy_origin_set;     // a seek since the last read fixed where copy_file starts
    uint32_t copy_origin;
    Status write_error;       // a deferred write failure, reported at flush and close
    int error_number;         // the system's reason (errno) for the first failed read or write, or 0
    bool shrank;              // a read found fewer bytes than the file held when it was opened
    uint8_t seekable;         // the descriptor takes positioned writes: 0 not yet known, 1 yes, 2 no (a pipe)
    bool write_behind;        // written bytes go to the device as the file grows (it is synced at the end)
    uint32_t behind_from;     // the bytes before this were handed to the device already
    uint32_t sync_asked;      // the sync thread was last asked for a pass when the file reached this
    struct BackgroundSync* syncer;  // the file's sync thread while it is written (Linux), or null
    // A companion file: the context that lists it and its place there plus 1 (else 0). A failed
    // close marks it there, so that the conversion does not put a damaged companion in place.
    struct EngineContext* companion_of;
    uint16_t companion;
};

// Engine-side opening of the conversion's own files. Return null with *status set on failure.
// An existing regular file for reading; anything else (a FIFO, a device, a folder) is refused
// without blocking, with *not_regular set.
EngineFile* host_file_open_existing(const std::string& path, Status* status, bool* not_regular = nullptr);
// A new file written through fd (owned from now on, closed on failure too).
EngineFile* host_file_wrap_new(int fd, Status* status);
// The file will be synced before it is kept (host_file_sync): what is written is handed to the
// device while the conversion runs, so that the sync at the end has little left to wait for.
// fail_sync: the conversion's fault plan for the file's sync thread (0 = none).
void host_file_write_behind(EngineFile* f, uint32_t fail_sync);
EngineFile* host_file_open_temporary();

// Writes the whole of f to the descriptor, in order (standard output, which cannot be written out
// of order, gets the output once it is complete).
Status host_file_copy_out(EngineFile* f, int fd);
// Flushes and closes; returns the first write failure the file met (a failed background sync too).
Status host_file_close(EngineFile* f);
// Flushes what is buffered and makes the system write it to the device (before a rename puts the
// file under the target's name); returns the first write failure.
Status host_file_sync(EngineFile* f);
// True when a descriptor-backed file now holds another length than when it was opened, or a read
// met its end early: the file changed while it was read.
bool host_file_changed_size(EngineFile* f);

// ext_services entry 2: count zero bytes made at the start of a written file, its bytes moved up
// after them, and the write position put there; count 0 asks whether the file can (a pipe cannot).
Status host_file_make_room(HostFile* h, uint32_t count);

// Absolute read and write of file bytes, below the block view (used by copy and by tests).
uint32_t host_file_read_at(EngineFile* f, uint32_t pos, uint8_t* buf, uint32_t n);
