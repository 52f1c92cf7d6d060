// winword6_compound.cpp - the compound-file reader of the Word 6/7 import: finds the root's
// WordDocument stream, maps its sectors, and reads the stream through a small cursor and text window.
#include <string.h>

#include "winword6_import.h"

#include "refusal.h"
#include "status.h"

// Every chain walk is bounded by the sectors the file holds, so a cyclic chain ends with 36.
// The last sector may be cut short at the end of the file: its missing bytes read as zeros.
static Status read_file_block(uint32_t offset, void* buffer, uint32_t count)
{
    W6State* s = w6();
    uint32_t padded = s->file_size + (s->sector_size - s->file_size % s->sector_size) % s->sector_size;
    if (offset >= s->file_size || count > padded - offset) return ST_BAD_FORMAT;
    Status st = status_low(g_w6sv->seek(g_w6cc->input, offset, FILE_READ));
    if (st) return st;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t there = s->file_size - offset < count ? s->file_size - offset : count;
    for (uint32_t i = there; i < count; i++) out[i] = 0;
    count = there;
    while (count) {
        uint16_t n = count > 0x8000 ? (uint16_t)0x8000 : (uint16_t)count;
        uint16_t got = 0;
        st = status_low(g_w6sv->read_block(g_w6cc->input, out, n, &got));
        if (got != n) return st && st != ST_END_OF_INPUT ? st : (Status)ST_BAD_FORMAT;
        out += n;
        count -= n;
    }
    return ST_OK;
}

// Sector s starts one sector past the file's start (the header fills the first); a last sector
// cut short still counts.
static uint32_t sector_count(void)
{
    W6State* s = w6();
    uint32_t ss = s->sector_size;
    return s->file_size <= ss ? 0 : (s->file_size - ss + ss - 1) / ss;
}
static uint32_t sector_offset(uint32_t s) { return w6()->sector_size * (s + 1); }

static Status allocate_block(void** out, uint32_t size) { return status_low(g_w6sv->allocate(out, size ? size : 4)); }
static void release_block(void* p)
{
    if (p) g_w6sv->release(&p);
}

// The FAT, read a sector at a time as a chain walk needs it: only the list of its sectors (from
// the header and the DIFAT chain) is held, not the table, which grows with the file. A table in
// memory (the mini FAT) is taken as it is.
struct ChainTable {
    const uint32_t* table;  // the whole table, or null: read through `numbers`
    uint32_t entries;
    uint32_t* numbers;      // the FAT's sectors
    uint32_t* block;        // the FAT sector last read
    uint32_t held;          // its index among `numbers`, or 0xFFFFFFFF
};

// Reads FAT sector i into the block; false when it does not read.
static bool read_fat_sector(ChainTable* t, uint32_t i)
{
    W6State* s = w6();
    t->held = 0xFFFFFFFF;
    if (read_file_block(sector_offset(t->numbers[i]), t->block, s->sector_size)) return false;
    t->held = i;
    return true;
}

// The entry for sector k (k < entries); false when its FAT sector does not read. A sector holds
// a power of two of entries (128 or 1024).
static inline bool chain_next(ChainTable* t, uint32_t k, uint32_t* next)
{
    if (t->table) {
        *next = t->table[k];
        return true;
    }
    uint32_t shift = w6()->container.sector_shift - 2u, i = k >> shift;
    if (i != t->held && !read_fat_sector(t, i)) return false;
    *next = t->block[k & ((1u << shift) - 1)];
    return true;
}

static void release_fat(ChainTable* t)
{
    release_block(t->numbers);
    release_block(t->block);
    t->numbers = t->block = nullptr;
}

// The FAT's sector numbers from the header and the DIFAT chain, each checked to lie in the file.
static Status load_fat(ChainTable* fat)
{
    W6State* s = w6();
    uint32_t sectors = sector_count();
    uint32_t ss = s->sector_size, per = ss / 4;
    uint32_t n = s->container.fat_sectors;
    *fat = ChainTable{nullptr, 0, nullptr, nullptr, 0xFFFFFFFF};
    if (n == 0 || n > sectors) return ST_BAD_FORMAT;
    uint32_t *numbers = nullptr, *block = nullptr;
    Status st = allocate_block((void**)&numbers, n * 4);
    if (!st) st = allocate_block((void**)&block, ss);
    if (st) {
        release_block(numbers);
        release_block(block);
        return st;
    }
    uint32_t have = n < CF_HEADER_FAT_NUMBERS ? n : (uint32_t)CF_HEADER_FAT_NUMBERS;
    for (uint32_t i = 0; i < have; i++) numbers[i] = s->container.fat_numbers[i];
    uint32_t difat = s->container.difat_start;
    uint32_t steps = 0;
    // Each DIFAT sector names FAT sectors in all its entries but the last, which links the next.
    while (have < n && !st) {
        if (difat >= sectors || ++steps > sectors) st = ST_BAD_FORMAT;
        else st = read_file_block(sector_offset(difat), block, ss);
        for (uint32_t i = 0; !st && i < per - 1 && have < n; i++) numbers[have++] = block[i];
        difat = block[per - 1];
    }
    for (uint32_t i = 0; !st && i < n; i++)
        if (numbers[i] >= sectors) st = ST_BAD_FORMAT;
    fat->numbers = numbers;
    fat->block = block;
    if (st) {
        release_fat(fat);
        return st;
    }
    fat->entries = n * per;
    return ST_OK;
}

// The length of a chain, checked: every sector below `limit` and the table's size, at most
// `limit` of them (a cyclic chain fails).
static Status chain_length(ChainTable* t, uint32_t start, uint32_t limit, uint32_t* length)
{
    uint32_t n = 0;
    for (uint32_t s = start; s != CF_END_OF_CHAIN;) {
        if (s >= t->entries || s >= limit || ++n > limit) return ST_BAD_FORMAT;
        if (!chain_next(t, s, &s)) return ST_BAD_FORMAT;
    }
    *length = n;
    return ST_OK;
}

// The sectors of a chain, in order, into a new array. `limit` bounds its length.
static Status walk_chain(ChainTable* t, uint32_t start, uint32_t limit, uint32_t** out, uint32_t* length)
{
    uint32_t n = 0;
    Status st = chain_length(t, start, limit, &n);
    if (st) return st;
    uint32_t* chain = nullptr;
    st = allocate_block((void**)&chain, n * 4);
    if (st) return st;
    uint32_t i = 0;
    for (uint32_t s = start; i < n;) {
        chain[i++] = s;
        if (i < n && !chain_next(t, s, &s)) {
            release_block(chain);
            return ST_BAD_FORMAT;
        }
    }
    *out = chain;
    *length = n;
    return ST_OK;
}

// The file offset of unit u of a chain: a sector, or (with the root's sectors) a mini unit.
static uint32_t unit_offset(uint32_t u, const uint32_t* root_chain)
{
    if (!root_chain) return sector_offset(u);
    uint32_t ss = w6()->sector_size, byte = u * CF_MINI_SECTOR;
    return sector_offset(root_chain[byte / ss]) + byte % ss;
}

// The WordDocument stream's units as extents, each a run of units that follow one another in
// the file: its first unit and that unit's file offset. A stream written in one piece is one
// extent, whatever its size. The first walk checks the chain as chain_length does and counts its
// units and extents; the second fills the extents.
static Status map_stream(ChainTable* t, uint32_t start, uint32_t limit, const uint32_t* root_chain, uint32_t unit_size)
{
    W6State* s = w6();
    uint32_t n = 0, extents = 0, prev = 0;
    for (uint32_t u = start; u != CF_END_OF_CHAIN;) {
        if (u >= t->entries || u >= limit || ++n > limit) return ST_BAD_FORMAT;
        uint32_t at = unit_offset(u, root_chain);
        if (n == 1 || at != prev + unit_size) extents++;
        prev = at;
        if (!chain_next(t, u, &u)) return ST_BAD_FORMAT;
    }
    uint32_t *first = nullptr, *offset = nullptr;
    Status st = allocate_block((void**)&first, extents * 4);
    if (!st) st = allocate_block((void**)&offset, extents * 4);
    if (st) {
        release_block(first);
        return st;
    }
    uint32_t k = 0, u = start;
    bool ok = true;
    if (extents == 1) {
        // One run of units from the first: nothing to walk again.
        first[0] = 0;
        offset[0] = unit_offset(start, root_chain);
        k = 1;
    }
    for (uint32_t i = 0; ok && extents > 1 && i < n; i++) {
        uint32_t at = unit_offset(u, root_chain);
        if (i == 0 || at != prev + unit_size) {
            ok = k < extents;  // not so when the table reads otherwise the second time
            if (ok) {
                first[k] = i;
                offset[k] = at;
                k++;
            }
        }
        prev = at;
        if (ok && i + 1 < n) ok = chain_next(t, u, &u);
    }
    if (!ok || k != extents) {
        release_block(first);
        release_block(offset);
        return ST_BAD_FORMAT;
    }
    s->unit_first = first;
    s->unit_offset = offset;
    s->extent_count = extents;
    s->unit_count = n;
    s->unit_size = unit_size;
    return ST_OK;
}

static bool is_word_document(const CompoundEntry* e)
{
    static const char name[] = "WordDocument";
    if (e->type != CF_TYPE_STREAM || e->name_bytes != 26) return false;
    for (int i = 0; i < 12; i++)
        if (e->name[i] != (uint16_t)name[i]) return false;
    return e->name[12] == 0;
}

// The WordDocument stream among the root's children (a red-black tree): an embedded document's
// stream of the same name lies deeper and is not taken.
static Status find_main_stream(const CompoundEntry* dir, uint32_t count, uint32_t* found)
{
    if (count == 0 || dir[0].type != CF_TYPE_ROOT) return ST_BAD_FORMAT;
    uint32_t* stack = nullptr;
    Status st = allocate_block((void**)&stack, count * 4);
    if (st) return st;
    uint32_t depth = 0, visited = 0;
    *found = CF_NO_ENTRY;
    if (dir[0].child < count) stack[depth++] = dir[0].child;
    while (depth && *found == CF_NO_ENTRY) {
        uint32_t e = stack[--depth];
        if (++visited > count) break;  // a cycle among the siblings
        if (is_word_document(&dir[e])) *found = e;
        if (dir[e].left < count && depth < count) stack[depth++] = dir[e].left;
        if (dir[e].right < count && depth < count) stack[depth++] = dir[e].right;
    }
    release_block(stack);
    return *found == CF_NO_ENTRY ? (Status)ST_BAD_FORMAT : (Status)ST_OK;
}

// A file without the compound container, in words: another Word's file named by its first bytes.
static Status refuse_container(const uint8_t* head, uint32_t have)
{
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (have == 0) return refuse(g_w6cc, ST_BAD_FORMAT, "the file is empty");
    uint16_t ident = have >= 2 ? (uint16_t)(head[0] | head[1] << 8) : 0;
    const char* why = "not a Word 6/95 document (no compound-file container)";
    if (ident == 0xA5DB || ident == 0xA694) why = "a Word for Windows 2.x document: winword2_import reads it";
    else if (ident == 0xA59B || ident == 0xA691 || ident == 0xA693) why = "a Word for Windows 1.x document: winword1_import reads it";
    else if (ident == 0xBE31 || ident == 0xBE32) why = "a Word for DOS or Write document: worddos_import or write_import reads it";
    else if (have >= 8 && memcmp(head, signature, 8) == 0) why = "it ends inside its compound-file header";
    return refuse(g_w6cc, ST_BAD_FORMAT, why);
}

Status open_compound_document(void)
{
    W6State* s = w6();
    static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    s->file_size = g_w6sv->file_length(g_w6cc->input);
    s->sector_size = CF_SECTOR;
    if (s->file_size < 2 * CF_SECTOR) {
        uint8_t head[8] = {0};
        uint32_t have = s->file_size < 8 ? s->file_size : 8;
        if (have && read_file_block(0, head, have)) have = 0;
        return refuse_container(head, have);
    }
    Status st = read_file_block(0, &s->container, sizeof s->container);
    if (st) return st;
    for (int i = 0; i < 8; i++)
        if (s->container.signature[i] != signature[i]) return refuse_container(s->container.signature, 8);
    // 512-byte sectors, or the 4096-byte sectors of the later container version.
    uint16_t shift = s->container.sector_shift;
    if (s->container.byte_order != 0xFFFE || (shift != 9 && shift != 12) || s->container.mini_shift != 6)
        return ST_BAD_FORMAT;
    s->sector_size = 1u << shift;
    uint32_t ss = s->sector_size;
    if (s->file_size < 2 * ss) return ST_BAD_FORMAT;

    ChainTable fat;
    st = load_fat(&fat);
    if (st) return st;
    uint32_t sectors = sector_count();
    uint32_t *dir_chain = nullptr, *root_chain = nullptr, *mini_fat_chain = nullptr, *mini_fat = nullptr;
    uint32_t dir_length = 0, root_length = 0, mini_fat_length = 0;
    CompoundEntry* dir = nullptr;
    uint32_t word = CF_NO_ENTRY;
    st = walk_chain(&fat, s->container.directory_start, sectors, &dir_chain, &dir_length);
    if (!st) st = allocate_block((void**)&dir, dir_length * ss);
    for (uint32_t i = 0; !st && i < dir_length; i++)
        st = read_file_block(sector_offset(dir_chain[i]), (uint8_t*)dir + i * ss, ss);
    if (!st) st = find_main_stream(dir, dir_length * (ss / sizeof(CompoundEntry)), &word);

    uint32_t size = 0, start = 0;
    if (!st) {
        size = dir[word].size;
        start = dir[word].start;
        if (size < 512) st = refuse(g_w6cc, ST_BAD_FORMAT, "its WordDocument stream ends inside its header");
    }
    if (!st && size < s->container.mini_cutoff) {
        // In the mini stream: 64-byte units inside the root entry's chain, linked by the mini FAT.
        uint32_t root_start = dir[0].start;
        st = walk_chain(&fat, root_start, sectors, &root_chain, &root_length);
        if (!st) st = walk_chain(&fat, s->container.mini_fat_start, sectors, &mini_fat_chain, &mini_fat_length);
        if (!st) st = allocate_block((void**)&mini_fat, mini_fat_length * ss);
        for (uint32_t i = 0; !st && i < mini_fat_length; i++)
            st = read_file_block(sector_offset(mini_fat_chain[i]), (uint8_t*)mini_fat + i * ss, ss);
        uint32_t mini_units = root_length * (ss / CF_MINI_SECTOR);
        ChainTable mini = {mini_fat, mini_fat_length * (ss / 4), nullptr, nullptr, 0xFFFFFFFF};
        if (!st) st = map_stream(&mini, start, mini_units, root_chain, CF_MINI_SECTOR);
    } else if (!st) {
        st = map_stream(&fat, start, sectors, nullptr, ss);
    }
    if (!st) {
        // A chain shorter than the stated size: the stream ends where its sectors end.
        uint32_t have = s->unit_count * s->unit_size;
        s->stream_size = size < have ? size : have;
        s->cache_length = s->text_windows[0].length = s->text_windows[1].length = 0;
    }
    release_fat(&fat);
    release_block(dir_chain);
    release_block(dir);
    release_block(root_chain);
    release_block(mini_fat_chain);
    release_block(mini_fat);
    return st;
}

// Reads [offset, offset + count) of the stream, unit by unit.
static Status stream_read(uint32_t offset, uint8_t* out, uint32_t count)
{
    W6State* s = w6();
    if (offset > s->stream_size || count > s->stream_size - offset) return ST_BAD_FORMAT;
    while (count) {
        uint32_t unit = offset / s->unit_size, within = offset % s->unit_size;
        // The extent that holds the unit (the last one starting at or before it): its units
        // follow one another in the file and are read at once.
        uint32_t lo = 0, hi = s->extent_count;
        while (hi - lo > 1) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (s->unit_first[mid] <= unit) lo = mid;
            else hi = mid;
        }
        uint32_t end_unit = lo + 1 < s->extent_count ? s->unit_first[lo + 1] : s->unit_count;
        uint32_t at = s->unit_offset[lo] + (unit - s->unit_first[lo]) * s->unit_size + within;
        uint32_t n = (end_unit - unit) * s->unit_size - within;
        if (n > count) n = count;
        Status st = read_file_block(at, out, n);
        if (st) return st;
        offset += n;
        out += n;
        count -= n;
    }
    return ST_OK;
}

Status read_stream_range(uint32_t offset, uint8_t* out, uint32_t count) { return stream_read(offset, out, count); }

// Fills a window of `size` bytes (a multiple of the sector) at the block holding `offset`; false
// past the stream.
static bool fill_window(uint32_t offset, uint8_t* buffer, uint32_t size, uint32_t* base, uint32_t* length)
{
    W6State* s = w6();
    if (offset >= s->stream_size) return false;
    uint32_t b = offset - offset % size;
    uint32_t n = s->stream_size - b < size ? s->stream_size - b : size;
    Status st = stream_read(b, buffer, n);
    if (st) {
        w6_keep(st);
        *length = 0;
        return false;
    }
    *base = b;
    *length = n;
    return true;
}

Status seek_document_stream(uint32_t offset)
{
    W6State* s = w6();
    if (offset > s->stream_size) return w6_keep(ST_BAD_FORMAT);
    s->pos = offset;
    return ST_OK;
}

uint8_t get_byte(void)
{
    W6State* s = w6();
    if (s->status) return 0;
    if (s->pos < s->cache_base || s->pos >= s->cache_base + s->cache_length) {
        if (!fill_window(s->pos, s->cache, W6_PAGE, &s->cache_base, &s->cache_length)) {
            w6_keep(ST_BAD_FORMAT);  // past the end of the stream
            return 0;
        }
    }
    return s->cache[s->pos++ - s->cache_base];
}

uint16_t read_word(void)
{
    uint16_t lo = get_byte();
    return (uint16_t)(lo | get_byte() << 8);
}

uint32_t read_dword(void)
{
    uint32_t lo = read_word();
    return lo | (uint32_t)read_word() << 16;
}

void skip_input(uint32_t count)
{
    W6State* s = w6();
    if (count > s->stream_size - s->pos) {
        w6_keep(ST_BAD_FORMAT);
        return;
    }
    s->pos += count;
}

// As many get_byte calls, a window at a time: past the stream's end (or after a failure) the
// rest is zeros and the status is kept.
void read_bytes(void* buffer, uint32_t count)
{
    W6State* s = w6();
    uint8_t* out = (uint8_t*)buffer;
    while (count) {
        if (!s->status && (s->pos < s->cache_base || s->pos >= s->cache_base + s->cache_length) &&
            !fill_window(s->pos, s->cache, W6_PAGE, &s->cache_base, &s->cache_length))
            w6_keep(ST_BAD_FORMAT);
        if (s->status) {
            memset(out, 0, count);
            return;
        }
        uint32_t n = s->cache_base + s->cache_length - s->pos;
        if (n > count) n = count;
        memcpy(out, s->cache + (s->pos - s->cache_base), n);
        s->pos += n;
        out += n;
        count -= n;
    }
}

// A text window: its blocks in one read when they all read; otherwise the block at offset
// alone, so that a block that does not read fails only its own bytes.
static bool fill_text_window(uint32_t offset, TextWindow* t)
{
    W6State* s = w6();
    if (offset >= s->stream_size) return false;
    uint32_t b = offset - offset % W6_TEXT_WINDOW;
    uint32_t n = s->stream_size - b < W6_TEXT_WINDOW ? s->stream_size - b : (uint32_t)W6_TEXT_WINDOW;
    if (stream_read(b, t->bytes, n) == ST_OK) {
        t->base = b;
        t->length = n;
        return true;
    }
    return fill_window(offset, t->bytes, W6_TEXT_BLOCK, &t->base, &t->length);
}

const uint8_t* text_window_at(uint32_t offset, uint32_t* available)
{
    W6State* s = w6();
    if (s->status) return nullptr;
    TextWindow* t = &s->text_windows[0];
    if (offset - t->base >= t->length) {
        t = &s->text_windows[1];
        if (offset - t->base >= t->length) {
            t = &s->text_windows[s->w.story ? 1 : 0];
            if (!fill_text_window(offset, t)) {
                w6_keep(ST_BAD_FORMAT);
                return nullptr;
            }
        }
    }
    *available = t->base + t->length - offset;
    return t->bytes + (offset - t->base);
}

uint8_t text_byte(uint32_t offset)
{
    uint32_t n;
    const uint8_t* at = text_at(offset, &n);
    return at ? *at : 0;
}

// Copies count bytes of the stream to a host file; a short stream or a failed write is returned.
Status stream_copy(uint32_t offset, uint32_t count, HostFile* target)
{
    W6State* s = w6();
    if (offset > s->stream_size || count > s->stream_size - offset) return ST_BAD_FORMAT;
    uint8_t block[W6_PAGE];
    while (count) {
        uint32_t n = count > W6_PAGE ? (uint32_t)W6_PAGE : count;
        Status st = stream_read(offset, block, n);
        if (!st) st = status_low(g_w6sv->write_block(target, block, (uint16_t)n));
        if (st) return st;
        offset += n;
        count -= n;
    }
    return ST_OK;
}
