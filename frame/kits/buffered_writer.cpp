// buffered_writer.cpp - the gathering of small writes into whole blocks for the engine's write_block.
#include "buffered_writer.h"

#include <string.h>

// Small writes gather in one block for one file at a time; the block goes out when full, when the
// file changes or on a flush.
void bw_init(BufferedWriter* w, Status (*write_block)(HostFile*, const void*, uint16_t))
{
    w->write_block = write_block;
    w->file = nullptr;
    w->fill = 0;
}

Status bw_flush(BufferedWriter* w)
{
    uint16_t n = w->fill;
    HostFile* f = w->file;
    // Emptied before the write, so bytes whose write fails are dropped and not sent again by the
    // next flush.
    w->fill = 0;
    w->file = nullptr;
    if (!n || !f) return ST_OK;
    return status_low(w->write_block(f, w->block, n));
}

Status bw_put_slow(BufferedWriter* w, HostFile* file, const void* bytes, uint32_t n)
{
    const uint8_t* p = (const uint8_t*)bytes;
    if (w->file != file) {
        Status s = bw_flush(w);
        if (s != ST_OK) return s;
    }
    while (n) {
        if (w->fill == BW_BLOCK_SIZE) {
            Status s = bw_flush(w);
            if (s != ST_OK) return s;
        }
        w->file = file;
        // With 4000 bytes waiting and n = 5000, the passes copy 96, 4096 and 808.
        uint32_t k = BW_BLOCK_SIZE - w->fill;
        if (k > n) k = n;
        memcpy(w->block + w->fill, p, k);
        w->fill = (uint16_t)(w->fill + k);
        p += k;
        n -= k;
    }
    return ST_OK;
}
