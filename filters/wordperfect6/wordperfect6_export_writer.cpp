// wordperfect6_export_writer.cpp - the output primitives of wordperfect6_export: bytes and words on
// the current stream, packets with their index entries, function groups with their size fields,
// sub-document packets, characters and balanced attributes.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inline_hints.h"
#include "loss_report.h"
#include "wp6_charmap.h"
#include "wp6_export.h"


HostFile* wp6x_prefix_file() { return wx.st->prefix ? wx.st->prefix : wx.cc->output; }

Status wp6x_open_temp(HostFile** f) { return *f ? (Status)ST_OK : status_low(wx.sv->open_file(f, nullptr, FILE_WRITE)); }

// ---- packets ----------------------------------------------------------------------------------------

// Where the data of packet `id` (written or being written) start: its level stream and position.
// Nothing (a null stream) for an id not given out.
Status wp6x_find_packet(uint16_t id, HostFile** f, uint32_t* start)
{
    Wp6ExportState* st = wx.st;
    *f = nullptr;
    *start = 0;
    if (!id || id > st->packet_count || !st->placements) return ST_OK;
    uint32_t end = wp6x_tell(st->placements);
    Status s = status_low(wx.sv->flush_file(st->placements));
    if (s == ST_OK) s = status_low(wx.sv->seek(st->placements, (uint32_t)(id - 1) * WP6X_PLACEMENT, FILE_READ));
    uint8_t place[5] = {};
    uint16_t got = 0;
    if (s == ST_OK) s = status_low(wx.sv->read_block(st->placements, place, sizeof place, &got));
    Status e = status_low(wx.sv->seek(st->placements, end, FILE_WRITE));
    if (s == ST_OK) s = e;
    if (s != ST_OK || got != sizeof place || place[0] >= WP6X_LEVELS) return s;
    *f = st->levels[place[0]];
    *start = place[1] | (uint32_t)place[2] << 8 | (uint32_t)place[3] << 16 | (uint32_t)place[4] << 24;
    return ST_OK;
}

// A search of the packets written so far, by type, read back from the index entries in the output
// file. The output's and every level stream's write positions and the current stream are kept
// and put back when the search ends.
void wp6x_begin_packet_search(Wp6Search* q, uint16_t from)
{
    Wp6ExportState* st = wx.st;
    *q = Wp6Search();
    q->saved = st->current;
    q->next = from ? from : 1;
    q->output_at = wp6x_tell(wp6x_prefix_file());
    for (unsigned i = 0; i < WP6X_LEVELS; ++i)
        if (st->levels[i]) q->level_at[i] = wp6x_tell(st->levels[i]);
}

// The next packet of `type` (0: any) from the search's place on: its id (0: none left), its level
// stream, which becomes the current stream, positioned to read its data, and its data length.
// A packet still open (its length not yet in its entry) is passed over.
Status wp6x_find_packet_type(Wp6Search* q, uint8_t type, uint16_t* id, HostFile** f, uint32_t* length)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    *f = nullptr;
    *length = 0;
    if (st->mode & WP6XM_BARE) return ST_OK;
    HostFile* out = wp6x_prefix_file();
    for (; q->next && q->next <= st->packet_count; ++q->next) {
        uint8_t e[WP6_INDEX_ENTRY];
        uint16_t got = 0;
        Status s = status_low(wx.sv->seek(out, WP6_HEADER_SIZE + (uint32_t)WP6_INDEX_ENTRY * q->next, FILE_READ));
        if (s == ST_OK) s = status_low(wx.sv->read_block(out, e, sizeof e, &got));
        if (s != ST_OK) return s;
        if (got != sizeof e) break;
        uint16_t level = (uint16_t)(e[4] | e[5] << 8);
        uint32_t n = e[6] | (uint32_t)e[7] << 8 | (uint32_t)e[8] << 16 | (uint32_t)e[9] << 24;
        uint32_t at = e[10] | (uint32_t)e[11] << 8 | (uint32_t)e[12] << 16 | (uint32_t)e[13] << 24;
        if ((type && e[1] != type) || level >= WP6X_LEVELS || !st->levels[level] || n == 0) continue;
        bool open = false;
        for (int8_t l = 0; l <= st->level; ++l) open = open || st->level_info[l].packet == q->next;
        if (open || at > q->level_at[level] || n > q->level_at[level] - at) continue;
        s = status_low(wx.sv->seek(st->levels[level], at, FILE_READ));
        if (s != ST_OK) return s;
        *id = q->next++;
        *f = st->current = st->levels[level];
        *length = n;
        return ST_OK;
    }
    q->next = 0;
    return ST_OK;
}

Status wp6x_end_packet_search(Wp6Search* q)
{
    Wp6ExportState* st = wx.st;
    Status s = status_low(wx.sv->seek(wp6x_prefix_file(), q->output_at, FILE_WRITE));
    for (unsigned i = 0; i < WP6X_LEVELS; ++i) {
        if (!st->levels[i]) continue;
        Status e = status_low(wx.sv->seek(st->levels[i], q->level_at[i], FILE_WRITE));
        if (s == ST_OK) s = e;
    }
    st->current = q->saved;
    return s;
}

Status wp6x_begin_packet(uint8_t flags, uint8_t type, uint16_t use_count)
{
    Wp6ExportState* st = wx.st;
    if (st->level >= WP6X_LEVELS - 1) return ST_TOO_DEEP;
    int8_t level = (int8_t)(st->level + 1);
    Status s = wp6x_open_temp(&st->levels[level]);
    if (s != ST_OK) return s;
    if (st->packet_count + 1u >= st->entry_room && st->entry_room < WP6X_USES_HELD) {  // the table of use counts grows
        uint32_t room = st->entry_room ? st->entry_room * 2 : 64;
        if (room > WP6X_USES_HELD) room = WP6X_USES_HELD;
        uint16_t* grown = nullptr;
        s = status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(uint16_t)));
        if (s != ST_OK) return s;
        for (uint32_t i = 0; i < st->entry_room; ++i) grown[i] = st->uses[i];
        if (st->uses) wx.sv->release((void**)&st->uses);
        st->uses = grown;
        st->entry_room = room;
    }
    if (st->packet_count == 0xFFFE) return ST_TOO_DEEP;
    // Where the packet's data go is kept in a stream, read once when the file is assembled.
    s = wp6x_open_temp(&st->placements);
    uint32_t start = wp6x_tell(st->levels[level]);
    uint8_t place[WP6X_PLACEMENT] = {(uint8_t)level,           (uint8_t)start,         (uint8_t)(start >> 8),
                                     (uint8_t)(start >> 16),   (uint8_t)(start >> 24), (uint8_t)use_count,
                                     (uint8_t)(use_count >> 8)};
    if (s == ST_OK) s = wp6x_put(st->placements, place, sizeof place);
    if (s != ST_OK) return s;
    st->level = level;
    Wp6Level* l = &st->level_info[level];
    l->packet = ++st->packet_count;
    l->saved = st->current;
    l->start = start;
    if (l->packet < st->entry_room) st->uses[l->packet] = use_count;
    // Without a prefix there is no index: the packet's data go to a level stream that is never
    // copied, so nothing of it lands in the document area.
    if (st->mode & WP6XM_BARE) {
        st->current = st->levels[level];
        return ST_OK;
    }
    // The index entry goes to the output at once, in one run; its length is patched when the
    // packet ends.
    st->current = wp6x_prefix_file();
    uint8_t spare[WP6_INDEX_ENTRY];
    uint8_t* e = wp6x_run_begin(sizeof spare, spare);
    e[0] = flags, e[1] = type, e[2] = (uint8_t)use_count, e[3] = (uint8_t)(use_count >> 8);
    e[4] = (uint8_t)level, e[5] = 0, e[6] = e[7] = e[8] = e[9] = 0;
    e[10] = (uint8_t)start, e[11] = (uint8_t)(start >> 8), e[12] = (uint8_t)(start >> 16), e[13] = (uint8_t)(start >> 24);
    if (e == spare) s = wp6x_put(st->current, spare, sizeof spare);
    else wp6x_slot_last->fill += sizeof spare;
    st->current = st->levels[level];
    return s;
}

Status wp6x_end_packet()
{
    Wp6ExportState* st = wx.st;
    if (st->level < 0) return ST_OK;
    Wp6Level* l = &st->level_info[st->level];
    uint32_t length = wp6x_tell(st->levels[st->level]) - l->start;
    uint32_t at = WP6_HEADER_SIZE + (uint32_t)WP6_INDEX_ENTRY * l->packet + 6;
    Status s = ST_OK;
    if (!(st->mode & WP6XM_BARE)) {
        s = wp6x_poke_word(wp6x_prefix_file(), at, (uint16_t)length);
        if (s == ST_OK) s = wp6x_poke_word(wp6x_prefix_file(), at + 2, (uint16_t)(length >> 16));
    }
    st->current = l->saved;
    --st->level;
    return s;
}

uint16_t wp6x_current_packet() { return wx.st->level >= 0 ? wx.st->level_info[wx.st->level].packet : 0; }

// ---- functions ------------------------------------------------------------------------------------------

// The longest opening of a function: code, sub-code, size word, flags, the count and words of the
// prefix ids, and the size word of the fixed part.
enum { WP6X_OPENING_MAX = 5 + 1 + 2 * WP6X_MAX_IDS + 2 };

// A function's opening written at p (room for WP6X_OPENING_MAX bytes), its size words zero (patched
// at the end); the prefix ids pushed for it are taken. The byte after it.
static XLAT_ALWAYS_INLINE inline uint8_t* function_opening(Wp6ExportState* st, uint8_t* p, uint8_t code, uint8_t sub,
                                                           uint8_t flags)
{
    *p++ = code, *p++ = sub, *p++ = 0, *p++ = 0, *p++ = flags;
    if (st->id_count) {
        *p++ = st->id_count;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Every id word in one copy: the room is there, and what lands past the count is past the
        // opening, written over by what follows or left past the end of the block's bytes.
        __builtin_memcpy(p, st->ids, sizeof st->ids);
        p += 2 * st->id_count;
#else
        for (uint8_t i = 0; i < st->id_count; ++i) *p++ = (uint8_t)st->ids[i], *p++ = (uint8_t)(st->ids[i] >> 8);
#endif
    }
    *p++ = 0, *p++ = 0;
    st->id_count = 0;
    return p;
}

// The opening where the style marker is due or the current stream's block has no room for it.
static XLAT_NOINLINE Status begin_function_slow(uint8_t code, uint8_t sub, uint8_t flags)
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_MARKER) {
        Status m = wp6x_style_marker(code, sub);
        if (m != ST_OK) return m;
    }
    st->fn_code = code;
    st->fn_sub = sub;
    st->fn_ids = st->id_count;
    if (st->id_count) flags |= WP6_GROUP_IDS;
    Wp6Slot* sl = wp6x_slot_last;
    if (sl && sl->file == st->current && sl->known && WP6X_SLOT_SIZE - sl->fill >= WP6X_OPENING_MAX) {
        st->fn_start = sl->base + sl->fill;
        uint8_t* p = sl->block + sl->fill;
        sl->fill += (uint32_t)(function_opening(st, p, code, sub, flags) - p);
        return ST_OK;
    }
    st->fn_start = wp6x_tell(st->current);
    // Else the opening in one write.
    uint8_t b[WP6X_OPENING_MAX];
    return wp6x_put(st->current, b, (uint16_t)(function_opening(st, b, code, sub, flags) - b));
}

// Straight into the current stream's block where its position is known and the longest opening
// fits, as wp6x_tell and wp6x_put would do then; the rest out of line, so that this saves no
// registers.
Status wp6x_begin_function(uint8_t code, uint8_t sub, uint8_t flags)
{
    Wp6ExportState* st = wx.st;
    Wp6Slot* sl = wp6x_slot_last;
    if ((st->style_mode & WP6XS_MARKER) || !sl || sl->file != st->current || !sl->known ||
        WP6X_SLOT_SIZE - sl->fill < WP6X_OPENING_MAX)
        return begin_function_slow(code, sub, flags);
    st->fn_code = code;
    st->fn_sub = sub;
    st->fn_ids = st->id_count;
    if (st->id_count) flags |= WP6_GROUP_IDS;
    st->fn_start = sl->base + sl->fill;
    uint8_t* p = sl->block + sl->fill;
    sl->fill += (uint32_t)(function_opening(st, p, code, sub, flags) - p);
    return ST_OK;
}

static XLAT_NOINLINE Status end_function_slow();

Status wp6x_end_function()
{
    Wp6ExportState* st = wx.st;
    // The whole function still in the current stream's block: its size words are set there and
    // its end put after it, as the patches and the write below would.
    Wp6Slot* sl = wp6x_slot_last;
    if (sl && sl->file == st->current && sl->known && st->fn_start >= sl->base && sl->fill + 3 <= WP6X_SLOT_SIZE) {
        uint32_t at = st->fn_start - sl->base;
        uint32_t total = sl->fill - at + 3;
        uint32_t head = 7 + (st->fn_ids ? 1u + 2u * st->fn_ids : 0);
        if (at + head <= sl->fill) {
            uint16_t fixed = (uint16_t)(total - head - 3 - st->deletable);
            st->deletable = 0;
            uint8_t* p = sl->block + at;
            p[2] = (uint8_t)total, p[3] = (uint8_t)(total >> 8);
            p[head - 2] = (uint8_t)fixed, p[head - 1] = (uint8_t)(fixed >> 8);
            p = sl->block + sl->fill;
            p[0] = (uint8_t)total, p[1] = (uint8_t)(total >> 8), p[2] = st->fn_code;
            sl->fill += 3;
            return ST_OK;
        }
    }
    return end_function_slow();
}

// The function's size words patched where they are and its end written.
static Status end_function_slow()
{
    Wp6ExportState* st = wx.st;
    uint32_t total = wp6x_tell(st->current) - st->fn_start + 3;
    uint32_t head = 7 + (st->fn_ids ? 1u + 2u * st->fn_ids : 0);
    uint16_t fixed = (uint16_t)(total - head - 3 - st->deletable);
    st->deletable = 0;
    Status s = wp6x_poke_word(st->current, st->fn_start + 2, (uint16_t)total);
    if (s == ST_OK) s = wp6x_poke_word(st->current, st->fn_start + head - 2, fixed);
    uint8_t b[3] = {(uint8_t)total, (uint8_t)(total >> 8), st->fn_code};
    return s == ST_OK ? wp6x_put(st->current, b, 3) : s;
}

uint8_t* wp6x_function_open(uint8_t code, uint8_t sub, uint8_t flags, uint32_t max)
{
    Wp6ExportState* st = wx.st;
    Wp6Slot* sl = wp6x_slot_last;
    if ((st->style_mode & WP6XS_MARKER) || !sl || sl->file != st->current || !sl->known ||
        max > WP6X_SLOT_SIZE - WP6X_OPENING_MAX - 3 || WP6X_SLOT_SIZE - WP6X_OPENING_MAX - 3 - max < sl->fill)
        return nullptr;
    st->fn_code = code;
    st->fn_sub = sub;
    st->fn_ids = st->id_count;
    if (st->id_count) flags |= WP6_GROUP_IDS;
    st->fn_start = sl->base + sl->fill;
    return function_opening(st, sl->block + sl->fill, code, sub, flags);
}

// As wp6x_end_function's first steps, with the function known to be in the block (wp6x_function_open).
void wp6x_function_close(uint8_t* end, uint16_t deletable)
{
    Wp6ExportState* st = wx.st;
    Wp6Slot* sl = wp6x_slot_last;
    uint32_t at = st->fn_start - sl->base;
    uint8_t* p = sl->block + at;
    uint32_t total = (uint32_t)(end - p) + 3;
    uint32_t head = 7 + (st->fn_ids ? 1u + 2u * st->fn_ids : 0);
    uint16_t fixed = (uint16_t)(total - head - 3 - deletable);
    st->deletable = 0;
    p[2] = (uint8_t)total, p[3] = (uint8_t)(total >> 8);
    p[head - 2] = (uint8_t)fixed, p[head - 1] = (uint8_t)(fixed >> 8);
    end[0] = (uint8_t)total, end[1] = (uint8_t)(total >> 8), end[2] = st->fn_code;
    sl->fill = at + total;
}

Status wp6x_empty_function(uint8_t code, uint8_t sub, uint8_t flags)
{
    uint8_t* p = wp6x_function_open(code, sub, flags, 0);
    if (p) {
        wp6x_function_close(p, wx.st->deletable);
        return ST_OK;
    }
    Status s = wp6x_begin_function(code, sub, flags);
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_byte_function(uint8_t code, uint8_t sub, uint8_t b)
{
    uint8_t* p = wp6x_function_open(code, sub, 0, 1);
    if (p) {
        *p = b;
        wp6x_function_close(p + 1, wx.st->deletable);
        return ST_OK;
    }
    Status s = wp6x_begin_function(code, sub, 0);
    if (s == ST_OK) s = wp6x_byte(b);
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_word_function(uint8_t code, uint8_t sub, uint16_t w)
{
    uint8_t* p = wp6x_function_open(code, sub, 0, 2);
    if (p) {
        p[0] = (uint8_t)w, p[1] = (uint8_t)(w >> 8);
        wp6x_function_close(p + 2, wx.st->deletable);
        return ST_OK;
    }
    Status s = wp6x_begin_function(code, sub, 0);
    if (s == ST_OK) s = wp6x_word(w);
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_display_pair(uint8_t kind, uint8_t b)
{
    Status s = wp6x_begin_function(WP6_NUMBER_DISPLAY, kind, 3);
    if (s == ST_OK) s = wp6x_byte(b);
    if (s == ST_OK) s = wp6x_end_function();
    return s == ST_OK ? wp6x_empty_function(WP6_NUMBER_DISPLAY, (uint8_t)(kind + 1), 3) : s;
}

// The document style bracket: DD 10 (prefix id 0, the letter) and DD 11.
Status wp6x_style_pair(uint8_t letter)
{
    // The initial-codes style is written at the end: its id is filled in then.
    Status s = letter == '!' ? wp6x_add_fixup(1, 6) : (Status)ST_OK;
    if (s != ST_OK) return s;
    wp6x_push_id(0);
    uint8_t* p = wp6x_function_open(WP6_STYLE, 10, 0x83, 3);
    if (p) {
        p[0] = 0, p[1] = 0, p[2] = letter;
        wp6x_function_close(p + 3, wx.st->deletable);
    } else {
        s = wp6x_begin_function(WP6_STYLE, 10, 0x83);
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_byte(letter);
        if (s == ST_OK) s = wp6x_end_function();
    }
    return s == ST_OK ? wp6x_empty_function(WP6_STYLE, 11, 3) : s;
}

// ---- sub-documents --------------------------------------------------------------------------------------

Status wp6x_begin_subdoc(uint8_t kind, uint8_t sub, uint8_t occurrence)
{
    Wp6ExportState* st = wx.st;
    if (st->subdoc_depth >= WP6X_MAX_SAVED) return ST_TOO_DEEP;
    Status s = wp6x_close_attributes();
    if (s != ST_OK) return s;
    // A document area without its prefix has no packet to hold the text: it is left out.
    if (st->mode & WP6XM_BARE) report_loss(wx.cc, ST_LEFT_OUT, 1, "notes, headers, footers or captions");
    Wp6SubDoc* d = &st->subdocs[st->subdoc_depth];
    d->saved_stream = st->current;
    d->kind = kind;
    d->sub = sub;
    d->occurrence = occurrence;
    d->wanted = st->wanted;
    for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) d->counts[i] = st->counts[i], st->counts[i] = 0;
    Wp6FormatState* f = &d->format;
    f->left_margin = st->left_margin, f->column_margin = st->column_margin, f->form_margin = st->form_margin;
    f->font_packet = st->font_packet, f->font_size = st->font_size, f->font_flag_serif = st->font_flag_serif;
    for (unsigned i = 0; i < WP6X_LINE_SLOTS; ++i) f->slots[i] = st->slots[i];
    wp6x_format_save(&d->record);
    d->record.decimal = st->decimal_char;
    st->wanted = 0;
    d->unkept = st->packet_count >= WP6X_LAST_TEXT_PACKET && !(st->mode & WP6XM_BARE);
    if (d->unkept) {  // no packet left to index it: the text is written where nothing copies it
        ++st->texts_unkept;
        s = wp6x_open_temp(&st->discard);
        if (s == ST_OK) s = status_low(wx.sv->seek(st->discard, 0, FILE_WRITE));
        if (s != ST_OK) return s;
        d->packet = wp6x_current_packet();
        st->current = st->discard;
    } else {
        s = wp6x_begin_packet(6, WP6_PK_SUBDOC, 1);
        if (s != ST_OK) return s;
        d->packet = wp6x_current_packet();
    }
    ++st->subdoc_depth;
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_dword(10);
    d->size_at = wp6x_tell(st->current);
    if (s == ST_OK) s = wp6x_dword(0);
    return s;
}

// Whether the newest open sub-document is of this kind: a closing token closes only its own.
bool wp6x_top_subdoc(uint8_t kind)
{
    Wp6ExportState* st = wx.st;
    return st->subdoc_depth && st->subdocs[st->subdoc_depth - 1].kind == kind &&
           st->subdocs[st->subdoc_depth - 1].packet == wp6x_current_packet();
}

Status wp6x_end_subdoc(uint16_t* packet)
{
    Wp6ExportState* st = wx.st;
    if (st->subdoc_depth == 0) return ST_OK;
    Status s = wp6x_close_attributes();
    Wp6SubDoc* d = &st->subdocs[--st->subdoc_depth];
    if (!d->unkept) {
        // The size goes into the packet's own level stream, wherever the output is now.
        int8_t level = st->level;
        while (level > 0 && st->level_info[level].packet != d->packet) --level;
        HostFile* f = level >= 0 && level < WP6X_LEVELS && st->levels[level] ? st->levels[level] : st->current;
        uint32_t size = wp6x_tell(f) - d->size_at - 4;
        if (s == ST_OK) s = wp6x_poke_word(f, d->size_at, (uint16_t)size);
        if (s == ST_OK) s = wp6x_poke_word(f, d->size_at + 2, (uint16_t)(size >> 16));
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
    }
    st->current = d->saved_stream;
    st->wanted = d->wanted;
    for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) st->counts[i] = d->counts[i];
    const Wp6FormatState* fmt = &d->format;
    st->left_margin = fmt->left_margin, st->column_margin = fmt->column_margin, st->form_margin = fmt->form_margin;
    st->font_packet = fmt->font_packet, st->font_size = fmt->font_size, st->font_flag_serif = fmt->font_flag_serif;
    for (unsigned i = 0; i < WP6X_LINE_SLOTS; ++i) st->slots[i] = fmt->slots[i];
    wp6x_format_restore(&d->record);
    *packet = d->unkept ? 0 : d->packet;
    return s;
}

// ---- characters and attributes ----------------------------------------------------------------------------

unsigned wp6x_unmap_char(uint8_t set, uint8_t number, uint16_t out[2])
{
    unsigned n = wp6_unmap_char(set, number, out);
    if (n) return n;
    ++wx.st->chars_lacking;
    out[0] = ' ';
    return 1;
}

Status wp6x_char(uint8_t number, uint8_t set)
{
    uint16_t out[2];
    unsigned n = wp6x_unmap_char(set, number, out);
    Status s = ST_OK;
    for (unsigned i = 0; i < n && s == ST_OK; ++i) {
        uint8_t cs = (uint8_t)(out[i] >> 8), cn = (uint8_t)out[i];
        if (cs == 0 && cn == 0x20) {
            s = wp6x_byte(WP6_SPACE);
        } else if (cs == 0 && cn > 0x20 && cn < 0x7F) {
            s = wp6x_byte(cn);
        } else {
            int single = -1;
            if (cs == 1)
                for (int k = 0; k < 32; ++k)
                    if (WP6_DEFAULT_MAP_SET1[k] == cn) single = k;
            if (single >= 0) {
                s = wp6x_byte((uint8_t)(single + 1));
            } else if (cs == 0 && cn < 0x20) {
                s = wp6x_byte(WP6_SPACE);  // control bytes have no character of their own
            } else {
                s = wp6x_byte(WP6_EXT_CHAR);
                if (s == ST_OK) s = wp6x_byte(cn);
                if (s == ST_OK) s = wp6x_byte(cs);
                if (s == ST_OK) s = wp6x_byte(WP6_EXT_CHAR);
            }
        }
    }
    return s;
}

Status wp6x_text_byte(uint8_t b)
{
    if (b == ' ') return wp6x_byte(WP6_SPACE);
    if (b > 0x20 && b < 0x7F) return wp6x_byte(b);
    return wp6x_char(b, 0);
}

static inline Status attr_code(uint8_t code, uint8_t a)
{
    uint8_t* p = wp6x_room(3);
    if (p) {
        p[0] = code, p[1] = a, p[2] = code;
        return ST_OK;
    }
    uint8_t b[3] = {code, a, code};
    return wp6x_put(wx.st->current, b, 3);
}

// The attributes whose count is above (*above) and below (*below) zero, a bit each. Inline: the
// attribute steps take it on every attribute token.
static inline XLAT_ALWAYS_INLINE void count_signs(const int16_t* counts, uint32_t* above, uint32_t* below)
{
    static_assert(WP6_ATTR_LIMIT + 1 == 18, "sixteen counts in two vectors, then two in a third");
    uint32_t a = 0, b = 0;
    unsigned i = 0;
#if defined(__SSE2__)
    // The counts packed to bytes (saturated: each keeps its sign, and is zero only where it was):
    // the bytes' sign bits are the counts below zero.
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_loadu_si128((const __m128i*)counts), hi = _mm_loadu_si128((const __m128i*)(counts + 8));
    int32_t last2;
    __builtin_memcpy(&last2, counts + 16, 4);
    __m128i first = _mm_packs_epi16(lo, hi), top = _mm_packs_epi16(_mm_cvtsi32_si128(last2), zero);
    a = (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi8(first, zero)) | (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi8(top, zero)) << 16;
    b = (uint32_t)_mm_movemask_epi8(first) | (uint32_t)_mm_movemask_epi8(top) << 16;
    i = WP6_ATTR_LIMIT + 1;
#endif
    for (; i <= WP6_ATTR_LIMIT; ++i) {
        a |= (uint32_t)(counts[i] > 0) << i;
        b |= (uint32_t)(counts[i] < 0) << i;
    }
    *above = a;
    *below = b;
}

// What the balance writes, given the signs of the counts (count_signs).
static Status balance(uint32_t above, uint32_t below)
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    // Nothing to write unless a wanted attribute's count is below zero or another's above.
    if (!((below & st->wanted) | (above & ~st->wanted))) return ST_OK;
    for (uint8_t i = 0; i <= WP6_ATTR_LIMIT && s == ST_OK; ++i) {
        if (!st->counts[i]) continue;  // balanced whether wanted or not
        bool want = (st->wanted >> i) & 1;
        while (want && st->counts[i] < 0 && s == ST_OK) s = attr_code(WP6_ATTR_ON, i), ++st->counts[i];
        while (!want && st->counts[i] > 0 && s == ST_OK) s = attr_code(WP6_ATTR_OFF, i), --st->counts[i];
    }
    return s;
}

// Each attribute's net count is brought back to what is wanted of it.
Status wp6x_balance_attributes()
{
    uint32_t above, below;
    count_signs(wx.st->counts, &above, &below);
    return balance(above, below);
}

Status wp6x_attribute(uint8_t a, bool on)
{
    Wp6ExportState* st = wx.st;
    if (a > WP6_ATTR_LIMIT) a = WP6_ATTR_FALLBACK;  // all caps is written as small caps
    uint8_t code = on ? WP6_ATTR_ON : WP6_ATTR_OFF;
    Status s = ST_OK;
    if (st->style_mode & (WP6XS_MARKER | WP6XS_IN_CODES | WP6XS_IN_DEFINITION)) {
        if (st->style_mode & WP6XS_MARKER) s = wp6x_style_marker(code, 0);
        if (s == ST_OK) s = attr_code(code, a);
        if (s != ST_OK || ((st->style_mode & (WP6XS_IN_CODES | WP6XS_IN_DEFINITION)) && wp6x_style_attribute(a, on)))
            return s;
    } else {
        // The style steps have nothing to do outside the codes and definitions of styles.
        s = attr_code(code, a);
        if (s != ST_OK) return s;
    }
    uint32_t bit = 1u << a, wanted = on ? st->wanted | bit : st->wanted & ~bit;
    st->wanted = wanted;
    // The signs are taken before the one count changes and that count's bits set after: the
    // vector loads would otherwise wait for the count's store to retire.
    uint32_t above, below;
    count_signs(st->counts, &above, &below);
    int16_t n = (int16_t)(st->counts[a] + (on ? 1 : -1));
    st->counts[a] = n;
    above = (above & ~bit) | (n > 0 ? bit : 0);
    below = (below & ~bit) | (n < 0 ? bit : 0);
    // The balance only where a count is off what is wanted (nearly never).
    return (below & wanted) | (above & ~wanted) ? balance(above, below) : (Status)ST_OK;
}

// Closes every attribute that is on (before text that lives elsewhere, and at the end).
Status wp6x_close_attributes()
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    // Only the attributes whose count is above zero, in their order (most often none).
    uint32_t above, below;
    count_signs(st->counts, &above, &below);
    for (; above && s == ST_OK; above &= above - 1) {
        uint8_t i = (uint8_t)__builtin_ctz(above);
        while (st->counts[i] > 0 && s == ST_OK) s = attr_code(WP6_ATTR_OFF, i), --st->counts[i];
    }
    return s;
}

Status wp6x_wide_text(const char* text, unsigned max)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < max && text[i] && s == ST_OK; ++i) s = wp6x_word((uint8_t)text[i]);
    return s == ST_OK ? wp6x_word(0) : s;
}

// ---- use counts, sized blocks, texts ------------------------------------------------------------------

// Another reference to a packet already written; the counts go to the index at the end.
void wp6x_add_use(uint16_t id, uint16_t n)
{
    Wp6ExportState* st = wx.st;
    if (id == 0 || id > st->packet_count || n == 0) return;
    if (id < st->entry_room) {
        st->uses[id] = (uint16_t)(st->uses[id] + n);
        return;
    }
    // A later id's count is in its placement: read, added to and written back in place. A
    // failure is kept for the end, as a failed write is.
    if (!st->placements) return;
    uint32_t at = (uint32_t)(id - 1) * WP6X_PLACEMENT + 5;
    Status s = status_low(wx.sv->flush_file(st->placements));
    if (s == ST_OK) s = status_low(wx.sv->seek(st->placements, at, FILE_READ));
    uint16_t count = 0;
    if (s == ST_OK) s = status_low(wx.sv->read_word_lsb(st->placements, &count));
    if (s == ST_OK) s = wp6x_poke_word(st->placements, at, (uint16_t)(count + n));
    if (s != ST_OK) wp6x_keep_failure(s);
}

// A 16-bit length placeholder; the length counts the bytes after it, or itself too (counts_self).
Status wp6x_sized_begin(uint32_t* at)
{
    *at = wp6x_tell(wx.st->current);
    return wp6x_word(0);
}

Status wp6x_sized_end(uint32_t at, bool counts_self)
{
    uint32_t n = wp6x_tell(wx.st->current) - at - (counts_self ? 0 : 2);
    return wp6x_poke_word(wx.st->current, at, (uint16_t)n);
}

Status wp6x_zeros_slow(unsigned n)
{
    static const uint8_t ZEROS[64] = {0};
    Status s = ST_OK;
    while (n && s == ST_OK) {
        unsigned k = n < sizeof ZEROS ? n : (unsigned)sizeof ZEROS;
        s = wp6x_put(wx.st->current, ZEROS, (uint16_t)k);
        n -= k;
    }
    return s;
}

// A neutral text of at most `count` bytes as 16-bit characters: 0 ends it, 0x0A is the line break
// character, 0xC0 n s 0xC0 a character of another set, attribute codes are left out; with `trim`
// trailing spaces are dropped. At most `max_chars` characters (one kept for the terminator), then
// zero words up to `min_chars`.
Status wp6x_text(const uint8_t* t, unsigned count, unsigned min_chars, unsigned max_chars, bool terminate, bool trim)
{
    Status s = ST_OK;
    unsigned room = terminate && max_chars ? max_chars - 1 : max_chars, written = 0, spaces = 0;
    for (unsigned i = 0; i < count && t[i] && s == ST_OK; ++i) {
        uint16_t ch[2];
        unsigned n = 1;
        if (t[i] == 0xC0) {
            if (i + 2 >= count) break;
            n = wp6x_unmap_char(t[i + 2], t[i + 1], ch);
            i += 3;
        } else if (t[i] == 0xC3 || t[i] == 0xC4) {
            i += 2;
            continue;
        } else if (t[i] == 0x0A) {
            ch[0] = 0xF90A;
        } else {
            ch[0] = t[i];
        }
        if (n == 1 && ch[0] == ' ' && trim) {
            if (written + spaces + 1 > room) break;
            ++spaces;
            continue;
        }
        if (written + spaces + n > room) break;
        for (; spaces && s == ST_OK; --spaces, ++written) s = wp6x_word(' ');
        for (unsigned k = 0; k < n && s == ST_OK; ++k, ++written) s = wp6x_word(ch[k]);
    }
    unsigned zeros = terminate ? 1 : 0;
    if (min_chars > written && min_chars - written > zeros) zeros = min_chars - written;
    for (unsigned k = 0; k < zeros && s == ST_OK; ++k) s = wp6x_word(0);
    return s;
}
