// ole_storage_read.cpp - the structured-storage stand-in's reader: the compound file's FAT,
// directory and mini stream read through the engine, storages and streams found by the tree.
#include <string.h>

#include "ole_storage_internal.h"

// Loads the allocation tables and the directory of a compound file into memory once, when the root
// is opened, and serves name lookups and stream reads from them. Storage and stream handles hold
// little more than the shared container pointer and a directory index. A stream read picks the
// ordinary or the mini table by the stream's size, follows its chain and fetches each piece
// through the engine's seek and block read. The container belongs to the root handle, so other
// handles must be released before the root.
enum : uint32_t { HEADER = 512, MINI = 64, END_OF_CHAIN = 0xFFFFFFFEu, NONE = 0xFFFFFFFFu };

// A request for zero bytes asks for 4, so null can mean failure alone; chain_of relies on this for
// an empty chain.
void* stg_allocate(OleContainer* c, uint32_t size)
{
    void* p = nullptr;
    if (status_low(c->cc->services->allocate(&p, size ? size : 4))) return nullptr;
    return p;
}

// Null is accepted, which lets release_container run after a load that stopped halfway.
void stg_free(OleContainer* c, void* p)
{
    if (p) c->cc->services->release(&p);
}

// A last sector cut short at the end of the file reads as zeros past the end.
static bool read_at(OleContainer* c, uint32_t offset, void* buffer, uint32_t count)
{
    uint32_t unit = c->sector ? c->sector : HEADER;
    // Rounds the file size up to a whole unit: 1000 bytes with unit 512 give 1024, so reading 512
    // bytes at offset 512 delivers 488 from the file and 24 zeros. The outer remainder keeps an
    // exact multiple from gaining a unit.
    uint32_t padded = c->file_size + (unit - c->file_size % unit) % unit;
    if (offset >= c->file_size || count > padded - offset) return count == 0;
    HostServices* sv = c->cc->services;
    if (status_low(sv->seek(c->file, offset, FILE_READ))) return false;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t there = c->file_size - offset < count ? c->file_size - offset : count;
    memset(out + there, 0, count - there);
    count = there;
    // read_block takes a 16-bit count, so larger reads go in pieces of at most 0x4000 bytes.
    while (count) {
        uint16_t n = count > 0x4000 ? (uint16_t)0x4000 : (uint16_t)count;
        uint16_t got = 0;
        sv->read_block(c->file, out, n, &got);
        if (got != n) return false;
        out += n;
        count -= n;
    }
    return true;
}

// The header takes up one sector slot and is not counted, while a partial last sector is: 1300
// bytes with 512-byte sectors give 2.
static uint32_t sectors_in_file(OleContainer* c)
{
    return c->file_size <= c->sector ? 0 : (c->file_size - c->sector + c->sector - 1) / c->sector;
}
static uint32_t sector_at(OleContainer* c, uint32_t s) { return c->sector * (s + 1); }

// The sectors of a chain into a new array; a chain longer than `limit` (a cycle) fails.
static uint32_t* chain_of(OleContainer* c, const uint32_t* table, uint32_t entries, uint32_t start, uint32_t limit,
                          uint32_t* length)
{
    // The first walk validates every link and counts them, so the second can copy without checks.
    // An empty chain succeeds with length 0.
    uint32_t n = 0;
    for (uint32_t s = start; s != END_OF_CHAIN; s = table[s])
        if (s >= entries || s >= limit || ++n > limit) return nullptr;
    uint32_t* chain = (uint32_t*)stg_allocate(c, n * 4);
    if (!chain) return nullptr;
    uint32_t i = 0;
    for (uint32_t s = start; s != END_OF_CHAIN; s = table[s]) chain[i++] = s;
    *length = n;
    return chain;
}

// The container goes last, because stg_free reaches the engine's services through it.
static void release_container(OleContainer* c)
{
    stg_free(c, c->fat);
    stg_free(c, c->mini_fat);
    stg_free(c, c->root_chain);
    stg_free(c, c->entries);
    stg_free(c, c);
}

// On failure the tables allocated so far stay in the container for the caller to release; only the
// temporary arrays are freed here.
static bool load(OleContainer* c)
{
    uint8_t header[HEADER];
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (!read_at(c, 0, header, HEADER) || memcmp(header, signature, 8) != 0) return false;
    auto word = [&](uint32_t at) { return (uint32_t)(header[at] | header[at + 1] << 8); };
    auto dword = [&](const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); };
    // Accepts the little-endian mark, sector shifts 9 (512 bytes) and 12 (4096), and mini shift 6,
    // which must agree with MINI.
    if (word(28) != 0xFFFE || (word(30) != 9 && word(30) != 12) || word(32) != 6) return false;
    c->sector = 1u << word(30);
    const uint32_t SECTOR = c->sector, PER = SECTOR / 4;
    uint32_t sectors = sectors_in_file(c);
    uint32_t fat_sectors = dword(header + 44);
    if (fat_sectors == 0 || fat_sectors > sectors) return false;
    c->mini_cutoff = dword(header + 56);
    c->fat = (uint32_t*)stg_allocate(c, fat_sectors * SECTOR);
    if (!c->fat) return false;
    c->fat_entries = fat_sectors * PER;
    uint32_t difat = dword(header + 68), steps = 0;
    uint8_t* block = (uint8_t*)stg_allocate(c, SECTOR);
    if (!block) return false;
    bool read = true;
    // Each DIFAT sector names FAT sectors in all its entries but the last, which links the next.
    for (uint32_t i = 0; read && i < fat_sectors; i++) {
        uint32_t s;
        // The header has room for the first 109 FAT sector numbers, from byte 76 to its end at
        // 512.
        if (i < 109) {
            s = dword(header + 76 + 4 * i);
        } else {
            // With 512-byte sectors each DIFAT sector names 127 FAT sectors, so a new one is
            // loaded at i = 109, 236 and so on. The step count stops a DIFAT chain that loops.
            uint32_t k = (i - 109) % (PER - 1);
            if (k == 0) {
                if (difat >= sectors || ++steps > sectors || !read_at(c, sector_at(c, difat), block, SECTOR)) {
                    read = false;
                    break;
                }
                difat = dword(block + 4 * (PER - 1));
            }
            s = dword(block + 4 * k);
        }
        read = s < sectors && read_at(c, sector_at(c, s), c->fat + i * PER, SECTOR);
    }
    stg_free(c, block);
    if (!read) return false;
    uint32_t length = 0;
    uint32_t* dir = chain_of(c, c->fat, c->fat_entries, dword(header + 48), sectors, &length);
    if (!dir) return false;
    c->entries = (OleEntry*)stg_allocate(c, length * SECTOR);
    bool ok = c->entries != nullptr;
    for (uint32_t i = 0; ok && i < length; i++) ok = read_at(c, sector_at(c, dir[i]), (uint8_t*)c->entries + i * SECTOR, SECTOR);
    stg_free(c, dir);
    if (!ok || c->entries[0].type != 5) return false;
    c->entry_count = length * (SECTOR / sizeof(OleEntry));
    uint32_t mini_length = 0;
    uint32_t mini_start = dword(header + 60);
    if (mini_start != END_OF_CHAIN && mini_start != NONE) {
        uint32_t* chain = chain_of(c, c->fat, c->fat_entries, mini_start, sectors, &mini_length);
        if (!chain) return false;
        c->mini_fat = (uint32_t*)stg_allocate(c, mini_length * SECTOR);
        ok = c->mini_fat != nullptr;
        for (uint32_t i = 0; ok && i < mini_length; i++) ok = read_at(c, sector_at(c, chain[i]), c->mini_fat + i * PER, SECTOR);
        stg_free(c, chain);
        if (!ok) return false;
        c->mini_entries = mini_length * PER;
    }
    // The root entry's start is the first sector of the mini stream. Keeping its chain as an array
    // lets stg_read_entry find a mini sector by division.
    if (c->entries[0].start != END_OF_CHAIN && c->entries[0].start != NONE) {
        c->root_chain = chain_of(c, c->fat, c->fat_entries, c->entries[0].start, sectors, &c->root_sectors);
        if (!c->root_chain) return false;
    }
    return true;
}

StgResult stg_open_root(ConvControl* cc, HostFile* file, OleStorage** root)
{
    *root = nullptr;
    // Allocation needs a container to reach the services, so a temporary one stands in until the
    // real one exists.
    OleContainer probe = {};
    probe.cc = cc;
    OleContainer* c = (OleContainer*)stg_allocate(&probe, sizeof(OleContainer));
    if (!c) return STG_NO_MEMORY;
    c->cc = cc;
    c->file = file;
    c->file_size = cc->services->file_length(file);
    // Any load failure, running out of memory included, is reported as STG_BAD_FILE.
    if (!load(c)) {
        release_container(c);
        return STG_BAD_FILE;
    }
    OleStorage* s = (OleStorage*)stg_allocate(c, sizeof(OleStorage));
    if (!s) {
        release_container(c);
        return STG_NO_MEMORY;
    }
    s->container = c;
    s->entry = 0;
    *root = s;
    return STG_OK;
}

// The stored length is in bytes and includes the terminator: "\1CompObj" has 8 characters, so it
// must be 18. Only a to z are folded.
static bool name_is(const OleEntry& e, const char* name)
{
    size_t n = strlen(name);
    if (n >= 32 || e.name_bytes != (n + 1) * 2) return false;
    for (size_t i = 0; i < n; i++) {
        uint16_t a = e.name[i], b = (uint8_t)name[i];
        if (a >= 'a' && a <= 'z') a = (uint16_t)(a - 32);
        if (b >= 'a' && b <= 'z') b = (uint16_t)(b - 32);
        if (a != b) return false;
    }
    return true;
}

// Visits the sibling tree without relying on its sort order, and never descends into a sibling's
// own children. The visit count ends a looping tree. A failed allocation also returns NONE, which
// the open functions report as not found.
uint32_t stg_find_child(OleContainer* c, uint32_t storage, const char* name)
{
    if (storage >= c->entry_count) return NONE;
    uint32_t* stack = (uint32_t*)stg_allocate(c, c->entry_count * 4);
    if (!stack) return NONE;
    uint32_t depth = 0, visited = 0, found = NONE;
    if (c->entries[storage].child < c->entry_count) stack[depth++] = c->entries[storage].child;
    while (depth && found == NONE && ++visited <= c->entry_count) {
        const OleEntry& e = c->entries[stack[--depth]];
        if (e.type && name_is(e, name)) found = (uint32_t)(&e - c->entries);
        if (e.left < c->entry_count && depth < c->entry_count) stack[depth++] = e.left;
        if (e.right < c->entry_count && depth < c->entry_count) stack[depth++] = e.right;
    }
    stg_free(c, stack);
    return found;
}

StgResult stg_open_storage(OleStorage* parent, const char* name, OleStorage** out)
{
    *out = nullptr;
    OleContainer* c = parent->container;
    uint32_t e = stg_find_child(c, parent->entry, name);
    // The root has type 5, so a handle opened here never has entry 0, the value
    // stg_release_storage takes as the root.
    if (e == NONE || c->entries[e].type != 1) return STG_NOT_FOUND;
    OleStorage* s = (OleStorage*)stg_allocate(c, sizeof(OleStorage));
    if (!s) return STG_NO_MEMORY;
    s->container = c;
    s->entry = e;
    *out = s;
    return STG_OK;
}

StgResult stg_open_stream(OleStorage* parent, const char* name, OleStream** out)
{
    *out = nullptr;
    OleContainer* c = parent->container;
    uint32_t e = stg_find_child(c, parent->entry, name);
    if (e == NONE || c->entries[e].type != 2) return STG_NOT_FOUND;
    OleStream* s = (OleStream*)stg_allocate(c, sizeof(OleStream));
    if (!s) return STG_NO_MEMORY;
    s->container = c;
    s->entry = e;
    s->position = 0;
    *out = s;
    return STG_OK;
}

bool stg_read_entry(OleContainer* c, uint32_t entry, uint32_t offset, void* buffer, uint32_t count)
{
    const OleEntry& e = c->entries[entry];
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset > e.size || count > e.size - offset) return false;
    bool mini = e.size < c->mini_cutoff;
    const uint32_t SECTOR = c->sector;
    uint32_t unit = mini ? MINI : SECTOR;
    const uint32_t* table = mini ? c->mini_fat : c->fat;
    uint32_t entries = mini ? c->mini_entries : c->fat_entries;
    // For mini streams the limit is what the root chain can hold, 8 mini sectors per 512-byte
    // sector, which keeps the root_chain index below in range.
    uint32_t limit = mini ? c->root_sectors * (SECTOR / MINI) : sectors_in_file(c);
    if (!table) return count == 0;
    uint32_t s = e.start, steps = 0;
    // Chains can only be followed from the start: offset 1300 in 512-byte units skips 2 links and
    // begins 276 bytes into the third sector.
    for (uint32_t skip = offset / unit; skip; skip--) {
        if (s >= entries || s >= limit || ++steps > limit) return false;
        s = table[s];
    }
    uint8_t* out = (uint8_t*)buffer;
    uint32_t within = offset % unit;
    while (count) {
        if (s >= entries || s >= limit || ++steps > limit) return false;
        uint32_t n = unit - within < count ? unit - within : count;
        uint32_t at;
        if (mini) {
            // Mini sector 10 lies at byte 640 of the mini stream: with 512-byte sectors, 128 bytes
            // into the sector root_chain[1] names.
            uint32_t byte = s * MINI;
            at = sector_at(c, c->root_chain[byte / SECTOR]) + byte % SECTOR + within;
        } else {
            at = sector_at(c, s) + within;
        }
        if (!read_at(c, at, out, n)) return false;
        out += n;
        count -= n;
        within = 0;
        s = table[s];
    }
    return true;
}

StgResult stg_read(OleStream* stream, void* buffer, uint32_t count, uint32_t* got)
{
    *got = 0;
    OleContainer* c = stream->container;
    uint32_t size = c->entries[stream->entry].size;
    // Clamps to what is left: size 100, position 90 and count 20 give 10. At the end this is a
    // successful read of 0 bytes.
    uint32_t n = stream->position >= size ? 0 : size - stream->position < count ? size - stream->position : count;
    if (!stg_read_entry(c, stream->entry, stream->position, buffer, n)) return STG_READ_FAILED;
    stream->position += n;
    *got = n;
    return STG_OK;
}

void stg_release_stream(OleStream** stream)
{
    if (!*stream) return;
    OleContainer* c = (*stream)->container;
    stg_free(c, *stream);
    *stream = nullptr;
}

void stg_release_storage(OleStorage** storage)
{
    if (!*storage) return;
    OleContainer* c = (*storage)->container;
    // Read before the handle is freed, since the decision to release the container depends on it.
    bool root = (*storage)->entry == 0;
    stg_free(c, *storage);
    *storage = nullptr;
    if (root) release_container(c);
}
