// buffered_writer.h - small writes of an export gathered and passed to the engine a block at a time,
// so that byte and word writes cost no service call each. One file at a time; any other use of it waits.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "kit_memory.h"

// Bytes gathered before they are written.
enum : uint16_t { BW_BLOCK_SIZE = 4096 };

// The writer's words and its block, kept by the filter (usually file-scope state).
struct BufferedWriter {
    Status (*write_block)(HostFile*, const void*, uint16_t);
    HostFile* file;  // where the gathered bytes go; null while none wait
    uint16_t fill;
    uint8_t block[BW_BLOCK_SIZE];
};

// Nothing waits; bytes go through write_block.
void bw_init(BufferedWriter* w, Status (*write_block)(HostFile*, const void*, uint16_t));

// Writes what waits. Anything else done with the file (tell, seek, patch, copy, close) must come
// after this, so that the file holds every byte put before it. The engine's failure is returned.
Status bw_flush(BufferedWriter* w);

// The full block or the change of file behind bw_put.
Status bw_put_slow(BufferedWriter* w, HostFile* file, const void* bytes, uint32_t n);

// n bytes for file, after those that wait: bytes for another file first write the waiting ones.
static inline Status bw_put(BufferedWriter* w, HostFile* file, const void* bytes, uint32_t n)
{
    if (file != w->file || n > (uint32_t)(BW_BLOCK_SIZE - w->fill)) return bw_put_slow(w, file, bytes, n);
    uint8_t* to = w->block + w->fill;
    const uint8_t* from = (const uint8_t*)bytes;
    if (n == 1) {
        to[0] = from[0];
    } else if (n == 2) {
        to[0] = from[0];
        to[1] = from[1];
    } else if (__builtin_constant_p(n)) {
        __builtin_memcpy(to, from, n);
    } else {
        kit_copy(to, from, n);
    }
    w->fill = (uint16_t)(w->fill + n);
    return ST_OK;
}
