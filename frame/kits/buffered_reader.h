// buffered_reader.h - an input read a block at a time through the engine, with get, unget, tell,
// seek and skip served from the block: the per-byte reads of an import cost no service call.
#pragma once
#include <stdint.h>

#include "conv.h"

// Bytes asked of the engine per read_block.
enum : uint16_t { BR_BLOCK_SIZE = 8192 };

// The reader's words, kept by the filter (its state block or file-scope state). The block itself
// is allocated through the engine by br_open and released by br_close.
struct BufferedReader {
    HostServices* sv;
    HostFile* file;
    uint8_t* block;
    uint32_t start;    // file position of block[0]
    uint32_t length;   // the file's length, fixed at br_open
    uint16_t fill;     // bytes of the block that hold file data
    uint16_t index;    // the next byte to get
    bool phantom;      // the last get met the end: the next unget undoes only that
};

// Reads file from its current read position. A failed allocation is returned.
Status br_open(BufferedReader* r, HostServices* sv, HostFile* file);
void br_close(BufferedReader* r);

// The refills behind the inline paths below.
Status br_get_slow(BufferedReader* r, uint8_t* out);

// The next byte; ST_END_OF_INPUT at the end (then *out is 0), or the engine's read failure.
static inline Status br_get(BufferedReader* r, uint8_t* out)
{
    if (r->index < r->fill) {
        *out = r->block[r->index++];
        r->phantom = false;
        return ST_OK;
    }
    return br_get_slow(r, out);
}

// The bytes already in the block from the current position, for a caller that scans a run of
// them itself; br_take moves over n of them (at most what br_peek gave).
static inline uint16_t br_peek(const BufferedReader* r, const uint8_t** bytes)
{
    *bytes = r->block + r->index;
    return (uint16_t)(r->fill - r->index);
}
static inline void br_take(BufferedReader* r, uint16_t n)
{
    r->index = (uint16_t)(r->index + n);
    if (n) r->phantom = false;
}

// Steps back one byte and gives it; after a get that met the end, undoes only that get. At the
// start of the file: ST_END_OF_INPUT.
Status br_unget(BufferedReader* r, uint8_t* out);

// count bytes into buffer; *got what was read. A short read at the end gives ST_END_OF_INPUT and
// moves over what was read. With whole set, a short read gives the bytes there but moves over
// nothing, as the engine's word reads do.
Status br_read(BufferedReader* r, void* buffer, uint16_t count, uint16_t* got, bool whole = false);
Status br_get_word_lsb(BufferedReader* r, uint16_t* out);
Status br_get_dword_lsb(BufferedReader* r, uint32_t* out);

static inline uint32_t br_tell(const BufferedReader* r) { return r->start + r->index; }

// Positions for reading; the engine's file is positioned too, so that copy_file starts there.
Status br_seek(BufferedReader* r, uint32_t position);
// Moves count bytes (either way) from the current position, as the engine's skip does.
Status br_skip(BufferedReader* r, int32_t count);
// Takes the engine's read position as the reader's after the file was read directly (copy_file).
void br_resync(BufferedReader* r);
