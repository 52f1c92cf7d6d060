// wordperfect6_export_buffer.cpp - the writer's services: bytes, words and blocks are gathered and
// written a block at a time, in one block for each of the few files written side by side (the
// body, the level streams, the placements, the output), so that going from one to another writes
// nothing. Every other service that touches a file first writes what waits for every file, so that
// each file holds the same bytes as with the engine's own services. A failed write is kept and
// returned by every later service and at the end.
#include <string.h>

#include "wp6_export.h"

enum : uint32_t {
    SLOTS = 8,
    SLOT_SIZE = WP6X_SLOT_SIZE,
    // When a block is full, its last bytes stay behind, so that a patch of a function or packet
    // that started shortly before still finds them in the block.
    SLOT_KEEP = 1024,
};
typedef Wp6Slot Slot;

static Slot s_slots[SLOTS];
Wp6Slot* wp6x_slot_last;
#define s_last wp6x_slot_last
static uint32_t s_clock;
static HostServices s_engine;    // the engine's own services
static HostServices s_buffered;  // what the writer calls
static Status s_failed;
// A file whose bytes the engine keeps in another at a distance: what the writer puts at position p
// of s_alias lands at s_alias_at + p of s_alias_to (the body, written into the output in place).
static HostFile* s_alias;
static HostFile* s_alias_to;
static uint32_t s_alias_at;

// A file watched until it has written `s_watch_from` bytes: then wp6x_watch_due is set.
static HostFile* s_watch;
static uint32_t s_watch_from;
bool wp6x_watch_due;

static inline HostFile* eng(HostFile* f) { return f && f == s_alias ? s_alias_to : f; }
static inline uint32_t shift(HostFile* f) { return f && f == s_alias ? s_alias_at : 0; }

static void keep_failure(Status s)
{
    if (status_low(s) != ST_OK && status_low(s_failed) == ST_OK) s_failed = s;
    if (status_low(s) != ST_OK) s_last = nullptr;
}

// The first n bytes of the slot to the engine; the rest move to the front.
static Status write_front(Slot* sl, uint32_t n)
{
    if (!n) return ST_OK;
    Status s = s_engine.write_block(eng(sl->file), sl->block, (uint16_t)n);
    if (status_low(s) == ST_OK) {
        sl->base += n;
        if (sl->file == s_watch && sl->known && sl->base >= s_watch_from) wp6x_watch_due = true;
    } else {
        sl->known = false;
        keep_failure(s);
    }
    if (n < sl->fill) memmove(sl->block, sl->block + n, sl->fill - n);
    sl->fill -= n;
    return status_low(s);
}

// Everything waiting in a slot is written and the slot freed.
static Status write_slot(Slot* sl)
{
    Status s = sl->file && sl->fill ? write_front(sl, sl->fill) : (Status)ST_OK;
    sl->file = nullptr;
    sl->fill = 0;
    sl->known = false;
    return s;
}

static Status write_waiting()
{
    for (Slot& sl : s_slots) write_slot(&sl);
    s_last = nullptr;
    return s_failed;
}

// The slot of file f, a free one or the one used longest ago (its bytes written) taken for it.
static Slot* slot_of(HostFile* f)
{
    if (s_last && s_last->file == f) return s_last;
    Slot* pick = nullptr;
    for (Slot& sl : s_slots)
        if (sl.file == f) {
            pick = &sl;
            break;
        }
    if (!pick) {  // none holds it: the first free one, else the one used longest ago
        for (Slot& sl : s_slots)
            if (!pick || (pick->file && (!sl.file || sl.used < pick->used))) pick = &sl;
        write_slot(pick);
        pick->file = f;
    }
    pick->used = ++s_clock;
    s_last = status_low(s_failed) == ST_OK ? pick : nullptr;
    return pick;
}

// The slot holding file f's bytes, if one does.
static Slot* slot_holding(HostFile* f)
{
    if (s_last && s_last->file == f) return s_last;
    for (Slot& sl : s_slots)
        if (sl.file == f) return &sl;
    return nullptr;
}

static Status put(HostFile* f, const void* p, uint32_t n)
{
    if (status_low(s_failed) != ST_OK) return s_failed;
    Slot* sl = slot_of(f);
    const uint8_t* from = (const uint8_t*)p;
    while (n) {
        if (sl->fill == SLOT_SIZE) {
            Status s = write_front(sl, SLOT_SIZE - SLOT_KEEP);
            if (s != ST_OK) return s_failed;
        }
        uint32_t k = SLOT_SIZE - sl->fill;
        if (k > n) k = n;
        memcpy(sl->block + sl->fill, from, k);
        sl->fill += k;
        from += k;
        n -= k;
    }
    return ST_OK;
}

static Status b_write_byte(HostFile* f, uint16_t v)
{
    uint8_t b = (uint8_t)v;
    return put(f, &b, 1);
}
static Status b_write_word_lsb(HostFile* f, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return put(f, b, 2);
}
static Status b_write_word_msb(HostFile* f, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
    return put(f, b, 2);
}
static Status b_write_block(HostFile* f, const void* p, uint16_t n) { return put(f, p, n); }

// The services that read, place or measure a file: what waits is written first.
#define FLUSHED(call)                                     \
    do {                                                  \
        Status w = write_waiting();                       \
        return status_low(w) != ST_OK ? w : s_engine.call; \
    } while (0)

static Status b_seek(HostFile* f, uint32_t pos, uint16_t mode) { FLUSHED(seek(eng(f), pos + shift(f), mode)); }

// The slot of f with the engine's write position known, asked once.
static Status known_slot(HostFile* f, Slot** out)
{
    Slot* sl = slot_of(f);
    if (!sl->known) {
        Status s = s_engine.tell(eng(f), &sl->base, FILE_WRITE);
        if (status_low(s) != ST_OK) return s;
        sl->base -= shift(f);
        sl->known = true;
    }
    *out = sl;
    return ST_OK;
}

static Status engine_tell(HostFile* f, uint32_t* pos, uint16_t mode)
{
    Status s = s_engine.tell(eng(f), pos, mode);
    *pos -= shift(f);
    return s;
}

// The write position of a file is the engine's plus what waits for it: the bytes are neither
// written nor moved for it. A read position is the engine's.
static Status b_tell(HostFile* f, uint32_t* pos, uint16_t mode)
{
    if (f && mode != FILE_READ) {
        if (status_low(s_failed) != ST_OK) return s_failed;
        // Nothing waits for a file without a slot: its position is the engine's.
        if (!slot_holding(f)) return engine_tell(f, pos, mode);
        Slot* sl = nullptr;
        Status s = known_slot(f, &sl);
        if (status_low(s) != ST_OK) return s;
        *pos = sl->base + sl->fill;
        return ST_OK;
    }
    Status w = write_waiting();
    return status_low(w) != ST_OK ? w : engine_tell(f, pos, mode);
}

// A patch of bytes that wait is made in the block; one of bytes written already goes to the engine
// while the others keep waiting; one across both, or past the end, writes them first.
static Status engine_poke(HostFile* f, uint32_t pos, const uint8_t* b, unsigned n)
{
    pos += shift(f);
    f = eng(f);
    return n == 1 ? s_engine.poke_byte(f, pos, b[0]) : s_engine.poke_word(f, pos, (uint16_t)(b[0] | b[1] << 8));
}

static Status poke(HostFile* f, uint32_t pos, const uint8_t* b, unsigned n)
{
    if (f && status_low(s_failed) == ST_OK) {
        // Nothing waits for a file without a slot: the patch goes to the engine as it is.
        if (!slot_holding(f)) return engine_poke(f, pos, b, n);
        Slot* sl = nullptr;
        Status s = known_slot(f, &sl);
        if (status_low(s) != ST_OK) return s;
        uint32_t base = sl->base;
        if (pos >= base && pos - base + n <= sl->fill) {
            sl->block[pos - base] = b[0];
            if (n == 2) sl->block[pos - base + 1] = b[1];
            return ST_OK;
        }
        if (pos + n <= base) return engine_poke(f, pos, b, n);
    }
    Status w = write_waiting();
    if (status_low(w) != ST_OK) return w;
    return engine_poke(f, pos, b, n);
}
static Status b_poke_byte(HostFile* f, uint32_t pos, uint16_t v)
{
    uint8_t b = (uint8_t)v;
    return poke(f, pos, &b, 1);
}
static Status b_poke_word(HostFile* f, uint32_t pos, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return poke(f, pos, b, 2);
}
static Status b_read_byte(HostFile* f, uint8_t* out) { FLUSHED(read_byte(eng(f), out)); }
static Status b_read_word_msb(HostFile* f, uint16_t* out) { FLUSHED(read_word_msb(eng(f), out)); }
static Status b_read_word_lsb(HostFile* f, uint16_t* out) { FLUSHED(read_word_lsb(eng(f), out)); }
static Status b_unread_byte(HostFile* f, uint8_t* out) { FLUSHED(unread_byte(eng(f), out)); }
static Status b_unwrite_byte(HostFile* f, uint8_t* out) { FLUSHED(unwrite_byte(eng(f), out)); }
static Status b_read_dword_lsb(HostFile* f, uint32_t* out) { FLUSHED(read_dword_lsb(eng(f), out)); }
static Status b_skip(HostFile* f, int32_t n) { FLUSHED(skip(eng(f), n)); }
static Status b_flush_file(HostFile* f) { FLUSHED(flush_file(eng(f))); }
static Status b_read_block(HostFile* f, void* p, uint16_t n, uint16_t* got) { FLUSHED(read_block(eng(f), p, n, got)); }
static Status b_copy_file(HostFile* from, HostFile* to, uint32_t n) { FLUSHED(copy_file(eng(from), eng(to), n)); }
static Status b_convert_picture(ConvControl* cc, HostFile** f, uint16_t from, uint16_t to, uint16_t phase, void* x)
{
    FLUSHED(convert_picture(cc, f, from, to, phase, x));
}
#undef FLUSHED

static Status b_close_file(HostFile** f)
{
    Status w = write_waiting();  // the file is closed even when its bytes could not be written
    if (*f && *f == s_alias) s_alias = nullptr;  // its own file is closed; the bytes stay where they are
    Status c = s_engine.close_file(f);
    return status_low(w) != ST_OK ? w : c;
}
static Status b_open_file(HostFile** f, const char* name, uint16_t mode)
{
    write_waiting();
    return s_engine.open_file(f, name, mode);
}
static uint32_t b_file_length(HostFile* f)
{
    write_waiting();
    uint32_t n = s_engine.file_length(eng(f));
    return n > shift(f) ? n - shift(f) : 0;
}

HostServices* wp6x_buffer_services(HostServices* engine)
{
    s_engine = *engine;
    s_failed = ST_OK;
    for (Slot& sl : s_slots) sl.file = nullptr, sl.fill = 0, sl.known = false, sl.used = 0;
    s_last = nullptr;
    s_clock = 0;
    s_alias = s_alias_to = nullptr;
    s_alias_at = 0;
    s_watch = nullptr;
    wp6x_watch_due = false;
    s_buffered = s_engine;
    s_buffered.write_byte = b_write_byte;
    s_buffered.write_word_lsb = b_write_word_lsb;
    s_buffered.write_word_msb = b_write_word_msb;
    s_buffered.write_block = b_write_block;
    s_buffered.tell = b_tell;
    s_buffered.seek = b_seek;
    s_buffered.poke_byte = b_poke_byte;
    s_buffered.poke_word = b_poke_word;
    s_buffered.read_byte = b_read_byte;
    s_buffered.read_word_msb = b_read_word_msb;
    s_buffered.read_word_lsb = b_read_word_lsb;
    s_buffered.unread_byte = b_unread_byte;
    s_buffered.unwrite_byte = b_unwrite_byte;
    s_buffered.read_dword_lsb = b_read_dword_lsb;
    s_buffered.skip = b_skip;
    s_buffered.flush_file = b_flush_file;
    s_buffered.read_block = b_read_block;
    s_buffered.copy_file = b_copy_file;
    s_buffered.convert_picture = b_convert_picture;
    s_buffered.close_file = b_close_file;
    s_buffered.open_file = b_open_file;
    s_buffered.file_length = b_file_length;
    return &s_buffered;
}

Status wp6x_write_waiting() { return write_waiting(); }

void wp6x_keep_failure(Status s) { keep_failure(s); }

void wp6x_watch(HostFile* f, uint32_t from)
{
    s_watch = f;
    s_watch_from = from;
    wp6x_watch_due = false;
}

// From now on file f's bytes go to `to` from position `at` on (null f: no longer).
Status wp6x_alias_file(HostFile* f, HostFile* to, uint32_t at)
{
    Status s = write_waiting();
    s_alias = f;
    s_alias_to = to;
    s_alias_at = at;
    return s;
}

// The writer's own primitives go straight to the blocks, without the table of services.
Status wp6x_put_slow(HostFile* f, const void* p, uint32_t n) { return status_low(put(f, p, n)); }
uint32_t wp6x_tell_slow(HostFile* f)
{
    uint32_t pos = 0;
    b_tell(f, &pos, FILE_WRITE);
    return pos;
}
Status wp6x_poke_word_slow(HostFile* f, uint32_t pos, uint16_t w) { return status_low(b_poke_word(f, pos, w)); }
