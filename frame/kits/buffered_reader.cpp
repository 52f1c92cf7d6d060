// buffered_reader.cpp - the block refills, ungets across block starts, and the repositioning of the
// buffered reader. The engine's file is always read at the reader's own position before a refill.
#include "buffered_reader.h"

#include <string.h>

// The engine's status for a call it refuses (a reader that is not open, a move before the start).
enum : uint16_t { BR_REFUSED = 27 };

Status br_open(BufferedReader* r, HostServices* sv, HostFile* file)
{
    memset(r, 0, sizeof *r);
    r->sv = sv;
    r->file = file;
    void* block = nullptr;
    Status s = sv->allocate(&block, BR_BLOCK_SIZE);
    if (status_low(s) != ST_OK) return status_low(s);
    r->block = (uint8_t*)block;
    r->length = sv->file_length(file);
    uint32_t pos = 0;
    sv->tell(file, &pos, FILE_READ);
    r->start = pos;
    return ST_OK;
}

void br_close(BufferedReader* r)
{
    if (r->block) {
        void* block = r->block;
        r->sv->release(&block);
    }
    r->block = nullptr;
    r->fill = r->index = 0;
}

// Loads the block that starts at position; the bytes the engine could give, or its failure.
static Status load(BufferedReader* r, uint32_t position)
{
    r->start = position;
    r->fill = r->index = 0;
    if (position >= r->length) return ST_END_OF_INPUT;
    Status s = status_low(r->sv->seek(r->file, position, FILE_READ));
    if (s != ST_OK) return s;
    uint32_t left = r->length - position;
    uint16_t want = left < BR_BLOCK_SIZE ? (uint16_t)left : (uint16_t)BR_BLOCK_SIZE;
    uint16_t got = 0;
    s = status_low(r->sv->read_block(r->file, r->block, want, &got));
    r->fill = got > want ? want : got;
    if (s == ST_END_OF_INPUT && r->fill) s = ST_OK;  // the file shrank: what was read is kept
    return s;
}

Status br_get_slow(BufferedReader* r, uint8_t* out)
{
    *out = 0;
    if (!r->block) return BR_REFUSED;
    Status s = load(r, r->start + r->fill);
    if (s == ST_OK && r->fill == 0) s = ST_END_OF_INPUT;
    if (s != ST_OK) {
        r->phantom = s == ST_END_OF_INPUT;
        return s;
    }
    r->phantom = false;
    *out = r->block[r->index++];
    return ST_OK;
}

Status br_unget(BufferedReader* r, uint8_t* out)
{
    if (out) *out = 0;
    if (r->phantom) {
        r->phantom = false;
        return ST_OK;
    }
    if (r->index > 0) {
        r->index--;
        if (out) *out = r->block[r->index];
        return ST_OK;
    }
    uint32_t pos = br_tell(r);
    if (pos == 0) return ST_END_OF_INPUT;
    if (pos - 1 >= r->length) {  // past the end (after a seek or skip there): only the position moves
        r->start = pos - 1;
        r->fill = r->index = 0;
        return ST_OK;
    }
    // Half a block back, so that further ungets and the reads after them stay in the block.
    uint32_t back = pos - 1 < BR_BLOCK_SIZE / 2 ? pos - 1 : BR_BLOCK_SIZE / 2;
    Status s = load(r, pos - 1 - back);
    if (s != ST_OK) {
        r->start = pos;  // where it stood: the next get retries
        r->fill = r->index = 0;
        return s;
    }
    if (r->fill <= back) {  // the file shrank under the reader
        r->start = pos - 1;
        r->fill = r->index = 0;
        return ST_OK;
    }
    r->index = (uint16_t)back;
    if (out) *out = r->block[r->index];
    return ST_OK;
}

// Whether the block holds count bytes from the current position (they are the file's: a block
// holds no more than the file had there).
static inline bool held(const BufferedReader* r, uint16_t count)
{
    return r->block && r->index <= r->fill && count <= r->fill - r->index;
}

Status br_read(BufferedReader* r, void* buffer, uint16_t count, uint16_t* got, bool whole)
{
    if (held(r, count)) {  // the common read, without the loop
        memcpy(buffer, r->block + r->index, count);
        r->index = (uint16_t)(r->index + count);
        r->phantom = false;
        if (got) *got = count;
        return ST_OK;
    }
    uint8_t* dst = (uint8_t*)buffer;
    if (got) *got = 0;
    if (!r->block) return BR_REFUSED;
    uint32_t pos = br_tell(r);
    uint32_t avail = pos < r->length ? r->length - pos : 0;
    if (whole && avail < count) {
        // As the engine's word reads: the bytes there are given, and the position does not move.
        uint16_t part = 0;
        Status s = br_read(r, buffer, (uint16_t)avail, &part);
        if (r->start <= pos && pos - r->start <= r->fill) {
            r->index = (uint16_t)(pos - r->start);
        } else {
            r->start = pos;
            r->fill = r->index = 0;
        }
        r->phantom = true;
        return s == ST_OK ? (Status)ST_END_OF_INPUT : s;
    }
    uint16_t done = 0;
    while (done < count) {
        if (r->index >= r->fill) {
            Status s = load(r, r->start + r->fill);
            if (s == ST_END_OF_INPUT || (s == ST_OK && r->fill == 0)) break;
            if (s != ST_OK) {
                if (got) *got = done;
                return s;
            }
        }
        uint16_t k = (uint16_t)(r->fill - r->index);
        if (k > count - done) k = (uint16_t)(count - done);
        memcpy(dst + done, r->block + r->index, k);
        r->index = (uint16_t)(r->index + k);
        done = (uint16_t)(done + k);
    }
    if (got) *got = done;
    r->phantom = done < count;
    return done < count ? (Status)ST_END_OF_INPUT : (Status)ST_OK;
}

Status br_get_word_lsb(BufferedReader* r, uint16_t* out)
{
    if (held(r, 2)) {
        const uint8_t* p = r->block + r->index;
        *out = (uint16_t)(p[0] | p[1] << 8);
        r->index = (uint16_t)(r->index + 2);
        r->phantom = false;
        return ST_OK;
    }
    uint8_t b[2] = {0, 0};
    Status s = br_read(r, b, 2, nullptr, true);
    *out = (uint16_t)(b[0] | b[1] << 8);
    return s;
}

Status br_get_dword_lsb(BufferedReader* r, uint32_t* out)
{
    if (held(r, 4)) {
        const uint8_t* p = r->block + r->index;
        *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        r->index = (uint16_t)(r->index + 4);
        r->phantom = false;
        return ST_OK;
    }
    uint8_t b[4] = {0, 0, 0, 0};
    Status s = br_read(r, b, 4, nullptr, true);
    *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return s;
}

Status br_seek(BufferedReader* r, uint32_t position)
{
    r->phantom = false;
    Status s = status_low(r->sv->seek(r->file, position, FILE_READ));
    if (s != ST_OK) return s;
    // Inside the block already read: only the index moves.
    if (position >= r->start && position - r->start <= r->fill) {
        r->index = (uint16_t)(position - r->start);
        return ST_OK;
    }
    r->start = position;
    r->fill = r->index = 0;
    return ST_OK;
}

Status br_skip(BufferedReader* r, int32_t count)
{
    int64_t pos = (int64_t)br_tell(r) + count;
    if (pos < 0 || pos > 0x7FFFFFFF) return BR_REFUSED;
    return br_seek(r, (uint32_t)pos);
}

void br_resync(BufferedReader* r)
{
    uint32_t pos = 0;
    r->sv->tell(r->file, &pos, FILE_READ);
    r->start = pos;
    r->fill = r->index = 0;
    r->phantom = false;
}
