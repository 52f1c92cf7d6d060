// ole_storage_write.cpp - the OLE 1.0 stream form of a stored object: its header and class name,
// and as native data the object's storage written out as a compound file of its own.
#include <string.h>

#include "ole_storage_internal.h"

// Turns a stored object into a byte stream written front to back, sized in full beforehand because
// the length of the native data goes out ahead of it. collect flattens the storage tree into a
// Plan, layout gives each stream its place, and write_compound emits the parts in the order layout
// counted them. Plan indexes double as directory entry numbers, so the plan must not be reordered
// in between. In Out, failed stays set after the first short write and stops later ones.
enum : uint32_t {
    SECTOR = 512, MINI = 64, END_OF_CHAIN = 0xFFFFFFFEu, FREE = 0xFFFFFFFFu, FAT_MARK = 0xFFFFFFFDu,
    MAX_ENTRIES = 1024, MAX_FAT_SECTORS = 109,
};

// The object's entries in the new file: its storage as the root, then every entry below it.
struct Plan {
    uint32_t source[MAX_ENTRIES];  // entry in the container
    uint32_t parent[MAX_ENTRIES];  // index in the plan
    uint32_t start[MAX_ENTRIES];   // first sector (or mini sector) in the new file
    uint32_t count;
    uint32_t regular_sectors;      // sectors of the large streams
    uint32_t mini_units;
    uint32_t mini_sectors, mini_fat_sectors, dir_sectors, fat_sectors;
};

// The plan serves as its own queue: the outer loop reaches storages that earlier rounds appended,
// so a parent stands before its children and siblings lie together.
static bool collect(OleContainer* c, Plan* p, uint32_t storage)
{
    p->count = 1;
    p->source[0] = storage;
    p->parent[0] = FREE;
    uint32_t visited = 0;
    for (uint32_t i = 0; i < p->count; i++) {
        if (c->entries[p->source[i]].type != 1 && c->entries[p->source[i]].type != 5) continue;
        // The children of storage i, by walking its tree with an explicit stack.
        uint32_t stack[64], depth = 0;
        uint32_t child = c->entries[p->source[i]].child;
        if (child < c->entry_count) stack[depth++] = child;
        while (depth) {
            uint32_t e = stack[--depth];
            // A sound tree reaches an entry once at most, so more visits than entries means the
            // links loop; without this count the walk might not end.
            if (++visited > c->entry_count || p->count >= MAX_ENTRIES) return false;
            const OleEntry& x = c->entries[e];
            if (x.type == 1 || x.type == 2) {
                p->source[p->count] = e;
                p->parent[p->count] = i;
                p->count++;
            }
            if (x.left < c->entry_count && depth < 64) stack[depth++] = x.left;
            if (x.right < c->entry_count && depth < 64) stack[depth++] = x.right;
        }
    }
    return true;
}

static bool is_mini(OleContainer* c, uint32_t e) { return c->entries[e].size < 4096; }

// Sector numbers count from the first sector after the header. A 100-byte stream takes 2 mini
// units, a 5000-byte one 10 sectors. END_OF_CHAIN as a start also tells write_compound that the
// entry has no data to copy or chain.
static void layout(OleContainer* c, Plan* p)
{
    p->regular_sectors = p->mini_units = 0;
    for (uint32_t i = 1; i < p->count; i++) {
        const OleEntry& e = c->entries[p->source[i]];
        if (e.type != 2 || e.size == 0) {
            p->start[i] = END_OF_CHAIN;
        } else if (is_mini(c, p->source[i])) {
            p->start[i] = p->mini_units;
            p->mini_units += (e.size + MINI - 1) / MINI;
        } else {
            p->start[i] = p->regular_sectors;
            p->regular_sectors += (e.size + SECTOR - 1) / SECTOR;
        }
    }
    p->mini_sectors = (p->mini_units * MINI + SECTOR - 1) / SECTOR;
    p->mini_fat_sectors = (p->mini_units * 4 + SECTOR - 1) / SECTOR;
    p->dir_sectors = (p->count * 128 + SECTOR - 1) / SECTOR;
    uint32_t data = p->regular_sectors + p->mini_sectors + p->mini_fat_sectors + p->dir_sectors;
    // The FAT needs entries for its own sectors too, hence the search: 127 other sectors fit with
    // one FAT sector (128 entries), but 128 need two.
    p->fat_sectors = 1;
    while (p->fat_sectors * (SECTOR / 4) < data + p->fat_sectors) p->fat_sectors++;
}

struct Out {
    OleStreamWriter* writer;
    bool failed;
    uint8_t block[SECTOR];
    uint32_t used;
};

// Goes straight to the writer, past the block that emit fills, so bytes keep their order only if
// that block is empty when this is called.
static void put(Out* o, const void* data, uint32_t n)
{
    if (!o->failed && o->writer->put(o->writer, data, n) != n) o->failed = true;
}
static void put32(Out* o, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    put(o, b, 4);
}
// Bytes gathered into whole sectors.
static void emit(Out* o, const void* data, uint32_t n)
{
    const uint8_t* p = (const uint8_t*)data;
    while (n) {
        uint32_t k = SECTOR - o->used < n ? SECTOR - o->used : n;
        memcpy(o->block + o->used, p, k);
        o->used += k;
        p += k;
        n -= k;
        if (o->used == SECTOR) {
            put(o, o->block, SECTOR);
            o->used = 0;
        }
    }
}
// Works on the offset within the current sector, so unit has to divide SECTOR, as 64 and 512 do.
// With 100 bytes used and a unit of 64 it adds 28 zeros.
static void pad_to(Out* o, uint32_t unit)
{
    static const uint8_t zeros[SECTOR] = {0};
    if (o->used % unit) emit(o, zeros, unit - o->used % unit);
}
static void emit32(Out* o, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    emit(o, b, 4);
}
// Must run when the table being written has reached entry "first". For first 10 and n 3 it gives
// 11, 12, END_OF_CHAIN; for n 0, nothing.
static void chain(Out* o, uint32_t first, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) emit32(o, i + 1 < n ? first + i + 1 : END_OF_CHAIN);
}

static bool copy_stream(OleContainer* c, Out* o, uint32_t e, uint32_t unit)
{
    uint8_t buffer[SECTOR];
    uint32_t size = c->entries[e].size;
    for (uint32_t at = 0; at < size; at += SECTOR) {
        uint32_t n = size - at < SECTOR ? size - at : (uint32_t)SECTOR;
        if (!stg_read_entry(c, e, at, buffer, n)) return false;
        emit(o, buffer, n);
    }
    pad_to(o, unit);
    return true;
}

static bool write_compound(OleContainer* c, Plan* p, Out* o)
{
    uint32_t mini_start = p->regular_sectors;
    uint32_t mini_fat_start = mini_start + p->mini_sectors;
    uint32_t dir_start = mini_fat_start + p->mini_fat_sectors;
    uint32_t fat_start = dir_start + p->dir_sectors;
    uint8_t header[SECTOR];
    memset(header, 0, sizeof header);
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(header, signature, 8);
    auto set16 = [&](uint32_t at, uint16_t v) { header[at] = (uint8_t)v, header[at + 1] = (uint8_t)(v >> 8); };
    auto set32 = [&](uint32_t at, uint32_t v) { set16(at, (uint16_t)v), set16(at + 2, (uint16_t)(v >> 16)); };
    set16(24, 0x3E);
    set16(26, 3);
    set16(28, 0xFFFE);
    set16(30, 9);
    set16(32, 6);
    set32(44, p->fat_sectors);
    set32(48, dir_start);
    // The same limit as in is_mini: a reader picks the FAT or the mini FAT by comparing a stream's
    // size with it.
    set32(56, 4096);
    set32(60, p->mini_fat_sectors ? mini_fat_start : END_OF_CHAIN);
    set32(64, p->mini_fat_sectors);
    // No further list of FAT sectors is needed: the caller has refused a FAT that the 109 slots
    // below cannot hold.
    set32(68, END_OF_CHAIN);
    for (uint32_t i = 0; i < 109; i++) set32(76 + 4 * i, i < p->fat_sectors ? fat_start + i : FREE);
    emit(o, header, SECTOR);
    for (uint32_t i = 1; i < p->count; i++)
        if (p->start[i] != END_OF_CHAIN && !is_mini(c, p->source[i]) && !copy_stream(c, o, p->source[i], SECTOR)) return false;
    // Small streams go in a pass of their own since their starts count 64-byte units within the
    // mini stream, which is chained as one unbroken run of sectors.
    for (uint32_t i = 1; i < p->count; i++)
        if (p->start[i] != END_OF_CHAIN && is_mini(c, p->source[i]) && !copy_stream(c, o, p->source[i], MINI)) return false;
    pad_to(o, SECTOR);
    for (uint32_t i = 1; i < p->count; i++) {
        if (p->start[i] == END_OF_CHAIN || !is_mini(c, p->source[i])) continue;
        chain(o, p->start[i], (c->entries[p->source[i]].size + MINI - 1) / MINI);
    }
    for (uint32_t k = p->mini_units; k % (SECTOR / 4); k++) emit32(o, FREE);
    // Directory: each storage's children chained through their right links.
    for (uint32_t i = 0; i < p->count; i++) {
        OleEntry e = c->entries[p->source[i]];
        e.left = e.right = e.child = FREE;
        e.colour = 1;
        // For children at 1, 2 and 3 of the root, child becomes 1 and the right links run 1 to 2
        // to 3, then FREE.
        for (uint32_t j = i + 1; j < p->count; j++)
            if (p->parent[j] == p->parent[i] && i != 0) {
                e.right = j;
                break;
            }
        for (uint32_t j = 1; j < p->count; j++)
            if (p->parent[j] == i) {
                e.child = j;
                break;
            }
        if (i == 0) {
            static const char root[] = "Root Entry";
            memset(e.name, 0, sizeof e.name);
            for (uint32_t k = 0; root[k]; k++) e.name[k] = (uint16_t)root[k];
            e.name_bytes = sizeof root * 2;
            e.type = 5;
            e.start = p->mini_sectors ? mini_start : END_OF_CHAIN;
            e.size = p->mini_units * MINI;
        } else if (e.type == 2) {
            e.start = p->start[i] == END_OF_CHAIN ? END_OF_CHAIN
                      : is_mini(c, p->source[i]) ? p->start[i] : p->start[i];
        } else {
            e.start = 0;
            e.size = 0;
        }
        e.size_high = 0;
        // layout reckons 128 bytes an entry, so OleEntry must have just that size or the FAT after
        // it would be misplaced.
        emit(o, &e, sizeof e);
    }
    pad_to(o, SECTOR);
    // FAT: the chains of the large streams, the mini stream, the mini FAT and the directory.
    for (uint32_t i = 1; i < p->count; i++) {
        if (p->start[i] == END_OF_CHAIN || is_mini(c, p->source[i])) continue;
        chain(o, p->start[i], (c->entries[p->source[i]].size + SECTOR - 1) / SECTOR);
    }
    // These calls follow the order of the data sectors, since an entry's position in the FAT is
    // the sector it speaks for.
    chain(o, mini_start, p->mini_sectors);
    chain(o, mini_fat_start, p->mini_fat_sectors);
    chain(o, dir_start, p->dir_sectors);
    for (uint32_t i = 0; i < p->fat_sectors; i++) emit32(o, FAT_MARK);
    uint32_t used = fat_start + p->fat_sectors;
    for (uint32_t k = used; k < p->fat_sectors * (SECTOR / 4); k++) emit32(o, FREE);
    return !o->failed && o->used == 0;
}

// The class name is the program id at the end of "\1CompObj": after a 28-byte header, the user
// type and the clipboard format.
static uint32_t class_name(OleContainer* c, uint32_t storage, char* out, uint32_t size)
{
    static const char fallback[] = "Unknown";
    uint32_t e = stg_find_child(c, storage, "\001CompObj");
    uint8_t data[1024];
    uint32_t n = e == FREE ? 0 : c->entries[e].size < sizeof data ? c->entries[e].size : (uint32_t)sizeof data;
    if (e == FREE || !stg_read_entry(c, e, 0, data, n)) n = 0;
    auto dword = [&](uint32_t at) { return (uint32_t)(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | (uint32_t)data[at + 3] << 24); };
    uint32_t at = 28;
    bool ok = at + 4 <= n;
    if (ok) at += 4 + dword(at);  // user type
    ok = ok && at + 4 <= n;
    if (ok) {
        uint32_t mark = dword(at);
        // Zero has nothing after it, the two highest values are followed by 4 bytes, and another
        // value is itself a length: a mark of 10 skips 14 bytes in all.
        at += 4 + (mark == 0 ? 0 : mark >= 0xFFFFFFFEu ? 4 : mark);
    }
    ok = ok && at + 4 <= n;
    uint32_t length = ok ? dword(at) : 0;
    ok = ok && length > 1 && length <= size && at + 4 + length <= n;
    if (!ok) {
        memcpy(out, fallback, sizeof fallback);
        return sizeof fallback;
    }
    memcpy(out, data + at + 4, length);
    // The stored name may hold an earlier null; counting again makes the length agree with the
    // text, so ABC with two nulls gives 4, not 5.
    out[length - 1] = 0;
    return (uint32_t)strlen(out) + 1;
}

StgResult stg_convert_to_olestream(OleStorage* storage, OleStreamWriter* writer)
{
    OleContainer* c = storage->container;
    Plan* p = (Plan*)stg_allocate(c, sizeof(Plan));
    if (!p) return STG_NO_MEMORY;
    StgResult r = STG_OK;
    if (!collect(c, p, storage->entry)) r = STG_BAD_FILE;
    if (!r) {
        layout(c, p);
        // 109 FAT sectors describe 13952 sectors, about 7 MB; a larger file is refused before any
        // output.
        if (p->fat_sectors > MAX_FAT_SECTORS) r = STG_BAD_FILE;
    }
    if (!r) {
        // Must equal what write_compound emits. One 100-byte stream gives header, mini stream,
        // mini FAT, directory and FAT at a sector each: 5 sectors, 2560 bytes.
        uint32_t sectors = 1 + p->regular_sectors + p->mini_sectors + p->mini_fat_sectors + p->dir_sectors + p->fat_sectors;
        char name[256];
        uint32_t length = class_name(c, storage->entry, name, sizeof name);
        Out o = {writer, false, {0}, 0};
        put32(&o, 0x00000501);
        put32(&o, 2);  // an embedded object
        put32(&o, length);
        put(&o, name, length);
        put32(&o, 0);  // topic
        put32(&o, 0);  // item
        put32(&o, sectors * SECTOR);
        // Without a failed write, false is put down to reading. Bytes already written are not
        // taken back, so an error can leave a partial stream.
        if (!write_compound(c, p, &o)) r = o.failed ? STG_WRITE_FAILED : STG_READ_FAILED;
        put32(&o, 0x00000501);
        put32(&o, 0);  // no presentation
        if (!r && o.failed) r = STG_WRITE_FAILED;
    }
    stg_free(c, p);
    return r;
}
