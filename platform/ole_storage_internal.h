// ole_storage_internal.h - the container record shared by the storage reader and the writer of
// the OLE 1.0 stream form.
#pragma once
#include <stdint.h>

#include "ole_storage.h"

#pragma pack(push, 1)
struct OleEntry {  // directory entry, 128 bytes
    uint16_t name[32];
    uint16_t name_bytes;
    uint8_t type;  // 1 storage, 2 stream, 5 root
    uint8_t colour;
    uint32_t left, right, child;
    uint8_t class_id[16];
    uint32_t state_bits;
    uint8_t times[16];
    uint32_t start;
    uint32_t size;
    uint32_t size_high;
};
#pragma pack(pop)
static_assert(sizeof(OleEntry) == 128, "OleEntry size");

struct OleContainer {
    ConvControl* cc;
    HostFile* file;
    uint32_t file_size;
    uint32_t* fat;
    uint32_t fat_entries;
    uint32_t* mini_fat;
    uint32_t mini_entries;
    uint32_t* root_chain;  // sectors of the mini stream
    uint32_t root_sectors;
    uint32_t mini_cutoff;
    uint32_t sector;  // sector size: 512, or 4096 in the later container version
    OleEntry* entries;
    uint32_t entry_count;
};

void* stg_allocate(OleContainer* c, uint32_t size);
void stg_free(OleContainer* c, void* p);
// The entry of a direct child of `storage` named `name`, or 0xFFFFFFFF.
uint32_t stg_find_child(OleContainer* c, uint32_t storage, const char* name);
// Reads count bytes of entry's stream from offset; false when they are not all there.
bool stg_read_entry(OleContainer* c, uint32_t entry, uint32_t offset, void* buffer, uint32_t count);
