// wordperfect6_import_state.cpp - the paragraph state and the context saved around nested text
// (headers, footers, notes, comments, box text, a style's codes) and given back after it.
#include "loss_report.h"
#include "wp6_import.h"

// One record per level in a temporary stream: the paragraph state, then the context.
enum : uint32_t { SAVED_RECORD = sizeof(Wp6Para) + sizeof(Wp6Context) };

static Status write_region(HostFile* f, const void* p, uint32_t n)
{
    const uint8_t* b = (const uint8_t*)p;
    while (n) {
        uint16_t k = n > 0x4000 ? 0x4000 : (uint16_t)n;
        Status s = status_low(wp6.sv->write_block(f, b, k));
        if (s != ST_OK) return s;
        b += k, n -= k;
    }
    return ST_OK;
}

static Status read_region(HostFile* f, void* p, uint32_t n)
{
    uint8_t* b = (uint8_t*)p;
    while (n) {
        uint16_t k = n > 0x4000 ? 0x4000 : (uint16_t)n, got = 0;
        Status s = status_low(wp6.sv->read_block(f, b, k, &got));
        if (got != k) return s != ST_OK ? s : (Status)ST_END_OF_INPUT;
        b += k, n -= k;
    }
    return ST_OK;
}

static Status save(bool keep_context)
{
    Wp6ImportState* st = wp6.st;
    Status s = ST_OK;
    if (!st->saved_states) s = status_low(wp6.sv->open_file(&st->saved_states, nullptr, FILE_WRITE));
    if (s == ST_OK) {
        st->saved_states->block_index = 0;
        s = status_low(wp6.sv->seek(st->saved_states, (uint32_t)st->saved_level * SAVED_RECORD, FILE_WRITE));
    }
    if (s == ST_OK) s = write_region(st->saved_states, &st->pa, sizeof(Wp6Para));
    if (s == ST_OK) s = write_region(st->saved_states, &st->cx, sizeof(Wp6Context));
    if (s == ST_OK) s = status_low(wp6.sv->flush_file(st->saved_states));
    if (s != ST_OK) return s;
    ++st->saved_level;
    // The nested text starts with no columns, table or open styles of its own.
    if (!keep_context) wp6.sv->clear_memory(&st->cx, (uint16_t)sizeof(Wp6Context));
    return ST_OK;
}

Status wp6_save_state() { return save(false); }

Status wp6_save_paragraph(uint8_t* level)
{
    Wp6ImportState* st = wp6.st;
    *level = 0;
    if (st->saved_level == 0xFF) return ST_OK;  // no level left: the state is simply kept
    Status s = save(true);
    if (s == ST_OK) *level = wp6.st->saved_level;
    return s;
}

Status wp6_restore_paragraph(uint8_t level)
{
    Wp6ImportState* st = wp6.st;
    if (level == 0 || level > st->saved_level) return ST_OK;
    st->saved_level = (uint8_t)(level - 1);
    HostFile* f = st->saved_states;
    f->block_index = 0;
    Status r = status_low(wp6.sv->seek(f, (uint32_t)st->saved_level * SAVED_RECORD, FILE_READ));
    return r == ST_OK ? read_region(f, &st->pa, sizeof(Wp6Para)) : r;
}

// What the nested text left open of its own ends with it: a table it never closed is closed, so that
// the outer table's cells go on.
static Status close_nested()
{
    Wp6ImportState* st = wp6.st;
    Status s = ST_OK;
    if (st->cx.in_table) {
        s = wp6_table_end(TK_GROUP_TABLE);
        st = wp6.st;
    }
    if (st->cx.cell_stream) wp6_cell_borders_close();
    return s;
}

Status wp6_restore_state(Status s)
{
    Wp6ImportState* st = wp6.st;
    if (st->saved_level == 0) return s;
    Status closed = close_nested();
    if (s == ST_OK) s = closed;
    st = wp6.st;
    // Styles the nested text left open saved their levels after its own: those go with it.
    for (uint8_t i = 0; i < st->cx.node_count; ++i) {
        uint8_t at = st->cx.nodes[i].saved_at;
        if (at && at <= st->saved_level) st->saved_level = (uint8_t)(at - 1);
    }
    if (st->saved_level == 0) return s;
    --st->saved_level;
    HostFile* f = st->saved_states;
    f->block_index = 0;
    Status r = status_low(wp6.sv->seek(f, (uint32_t)st->saved_level * SAVED_RECORD, FILE_READ));
    if (r == ST_OK) r = read_region(f, &st->pa, sizeof(Wp6Para));
    if (r == ST_OK) r = read_region(f, &st->cx, sizeof(Wp6Context));
    return s != ST_OK ? s : r;
}

void wp6_saved_states_close()
{
    Wp6ImportState* st = wp6.st;
    if (st->saved_states) wp6.sv->close_file(&st->saved_states);
    st->saved_level = 0;
}

// ---- references converted -------------------------------------------------------------------------
// A packet's text is converted once for each group of the file that refers to it: the same group,
// met again because the text around it is converted again, does not convert it a second time. So a
// file whose packets refer to each other many times over gives no more work than it holds groups.

static uint32_t slot_of(uint64_t key, uint32_t room)
{
    key ^= key >> 29;
    key *= 0x9E3779B97F4A7C15ull;
    return (uint32_t)(key >> 32) & (room - 1);
}

static bool insert(uint64_t* table, uint32_t room, uint64_t key)
{
    for (uint32_t i = slot_of(key, room);; i = (i + 1) & (room - 1)) {
        if (table[i] == key) return false;
        if (table[i] == 0) {
            table[i] = key;
            return true;
        }
    }
}

static Status grow(Wp6ImportState* st)
{
    uint32_t room = st->refs_room ? st->refs_room * 2 : 64;
    uint64_t* table = nullptr;
    Status s = status_low(wp6.sv->allocate((void**)&table, room * (uint32_t)sizeof(uint64_t)));
    if (s != ST_OK) return s;
    for (uint32_t i = 0; i < st->refs_room; ++i)
        if (st->refs_done[i]) insert(table, room, st->refs_done[i]);
    if (st->refs_done) wp6.sv->release((void**)&st->refs_done);
    st->refs_done = table;
    st->refs_room = room;
    return ST_OK;
}

bool wp6_first_conversion(uint16_t id, Status* s)
{
    Wp6ImportState* st = wp6.st;
    *s = ST_OK;
    // The body is walked once, forward: a reference in it beyond every one met so far is met for
    // the first time and needs no record (the records would grow with the document). One met again
    // (a walk back over the body) is recorded like any other.
    if (st->nesting_depth == 0 && st->ref_pos >= st->body_offset && st->ref_pos + 1 > st->body_refs_end) {
        st->body_refs_end = st->ref_pos + 1;
        return true;
    }
    uint64_t key = (uint64_t)(st->ref_pos + 1) << 16 | id;  // never 0, the empty slot
    if (2 * (st->refs_count + 1) > st->refs_room && (*s = grow(st)) != ST_OK) return false;
    if (!insert(st->refs_done, st->refs_room, key)) {
        report_loss(wp6.cc, ST_LEFT_OUT, 1, "sub-document text its reference repeats");
        return false;
    }
    ++st->refs_count;
    return true;
}

void wp6_release_conversions()
{
    Wp6ImportState* st = wp6.st;
    if (st->refs_done) wp6.sv->release((void**)&st->refs_done);
    st->refs_room = st->refs_count = 0;
}
