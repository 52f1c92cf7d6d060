// wordperfect6_export_tables.cpp - tables: the definition D4/42 with a D4/44 per column and D4/43,
// the cells as D0 functions naming their lines and fill, the table's name packet, 0xBF at the end.
#include <stddef.h>

#include "token_records_table.h"
#include "inline_hints.h"
#include "wp6_export.h"

static Wp6Table* open_table()
{
    Wp6ExportState* st = wx.st;
    return st->table_depth && st->tables[st->table_depth - 1] ? st->tables[st->table_depth - 1] : nullptr;
}

// ---- the name packet -----------------------------------------------------------------------------------

// The table-name packet (type 97): the table's own name and the named ranges of the list the
// import side passed in the control block. Each block's length counts its own length word.
static Status table_name_packet(uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    ConvControl* cc = wx.cc;
    Status s = wp6x_begin_packet(0, 97, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    uint32_t outer, count_at;
    s = wp6x_sized_begin(&outer);
    count_at = wp6x_tell(st->current);
    if (s == ST_OK) s = wp6x_word(0);
    // A table's own name as the definition carries it (its flag 0x80, the name at +539);
    // otherwise the engine's table-name stem with the table's number as letters in place of its
    // last four.
    const TableDefinition* d = (const TableDefinition*)wx.tk->data;
    char name[96] = {};
    unsigned n = 0;
    if ((d->column_flags & 0x80) && d->carried_539[0]) {
        while (n < 80 && d->carried_539[n]) name[n] = (char)d->carried_539[n], ++n;
    } else {
        const char* stem = wx.sv->get_host_text(100);
        while (stem && stem[n] && n < 60) name[n] = stem[n], ++n;
        char letters[8];
        unsigned k = 0;
        for (uint32_t v = st->table_count; k < 7; v = v / 26 - 1) {
            letters[k++] = (char)('A' + v % 26);
            if (v < 26) break;
        }
        unsigned at = n >= 4 ? n - 4 : 0;
        while (k) name[at++] = letters[--k];
        name[at] = 0;
    }
    if (s == ST_OK) s = wp6x_wide_text(name, 95);
    uint16_t ranges = 0;
    for (uint16_t i = 1; i < cc->table_name_count && cc->table_names && s == ST_OK; ++i) {
        const TableNameEntry* e = &cc->table_names[i];
        if (!e->range_name || !e->range_record) continue;
        uint32_t block;
        s = wp6x_sized_begin(&block);
        for (unsigned c = 0; c < 255 && e->range_name[c] && s == ST_OK; ++c) s = wp6x_word(e->range_name[c]);
        if (s == ST_OK) s = wp6x_word(0);
        uint16_t w[6];
        for (int j = 0; j < 6; ++j) w[j] = (uint16_t)(e->range_record[2 * j] | e->range_record[2 * j + 1] << 8);
        uint32_t flags = w[4] | (uint32_t)w[5] << 16;
        if (s != ST_OK) break;
        if (flags & 0x04000000) {
            s = wp6x_byte(2);
            if (s == ST_OK) s = wp6x_word(w[0]);
        } else if (flags & 0x20000000) {
            s = wp6x_byte(3);
            if (s == ST_OK) s = wp6x_word(w[1]);
        } else {
            bool cell = w[0] == w[3] && w[1] == w[4];
            s = wp6x_byte(cell ? 4 : 1);
            if (s == ST_OK) s = wp6x_word(w[0]);
            if (s == ST_OK) s = wp6x_word(w[1]);
            if (!cell && s == ST_OK) s = wp6x_word(w[3]);
            if (!cell && s == ST_OK) s = wp6x_word(w[4]);
        }
        if (s == ST_OK) s = wp6x_sized_end(block, true);
        ++ranges;
    }
    if (s == ST_OK) s = wp6x_poke_word(st->current, count_at, ranges);
    if (s == ST_OK) s = wp6x_sized_end(outer, true);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// ---- lines and fills -----------------------------------------------------------------------------------

// The width a border code's line takes: its slot's width; a double line (code 2) twice plus the gap.
static uint16_t line_width(uint8_t code)
{
    if (code == 0 || code > WP6X_LINE_SLOTS) return 0;
    const Wp6LineSlot& s = wx.st->slots[code - 1];
    return code == 2 ? (uint16_t)(2 * s.width + s.gap) : s.width;
}

// A reference to the line style of a border code (0 none); a packet used again counts once more.
static inline Status line_ref(uint8_t code, uint16_t* id)
{
    *id = 0;
    if (code == 0 || code > WP6X_LINE_SLOTS || wx.st->slots[code - 1].width == 0) return ST_OK;
    uint16_t before = wx.st->slot_ids[code - 1];
    Status s = wp6x_line_style((uint8_t)(code - 1), id);
    if (s == ST_OK && *id && *id == before) wp6x_add_use(*id, 1);
    return s;
}

static Status fill_ref(uint8_t pattern, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    uint16_t before = pattern ? st->pattern_ids[pattern > 31 ? 0 : pattern] : st->shade_ids[9];
    Status s = wp6x_fill_style(100, pattern, id);
    if (s == ST_OK && *id && *id == before) wp6x_add_use(*id, 1);
    return s;
}

// ---- definition, rows, cells, end -------------------------------------------------------------------

static XLAT_NOINLINE Status table_definition()
{
    Wp6ExportState* st = wx.st;
    const TableDefinition* d = (const TableDefinition*)wx.tk->data;
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    if (st->table_depth >= WP6X_MAX_TABLES) return ST_TOO_DEEP;
    // The record of the table closed last when there is one, cleared as a new one would be.
    Wp6Table* t = st->table_spare;
    Status s = ST_OK;
    if (t) {
        st->table_spare = nullptr;
        __builtin_memset(t, 0, sizeof *t);
    } else {
        s = status_low(wx.sv->allocate((void**)&t, sizeof(Wp6Table)));
        if (s != ST_OK) return s;
    }
    st->tables[st->table_depth++] = t;
    uint16_t n = d->column_count > TABLE_MAX_COLUMNS ? (uint16_t)TABLE_MAX_COLUMNS : d->column_count;
    t->columns = (uint8_t)n;
    t->flags = d->flags;
    t->gutter_left = d->gutter_left;
    t->gutter_right = d->gutter_right;
    t->margin_top = d->carried_12[0];
    t->margin_bottom = d->carried_12[1];
    t->header_rows = d->carried_12[2];
    t->stream = st->current;
    st->table_columns = (uint8_t)n;
    st->mode |= WP6XM_IN_TABLE;
    if (d->shading) {
        uint16_t fill = 0;
        s = wp6x_fill_style(d->shading, 0, &fill);
        if (s != ST_OK) return s;
        t->shading = d->shading;
        t->shade_id = fill;
    }
    uint16_t number = 0, names = 0;
    if (!(st->mode & WP6XM_BARE)) {
        s = wp6x_begin_packet(0, WP6_PK_TABLE, 1);
        if (s != ST_OK) return s;
        number = wp6x_current_packet();
        s = wp6x_word(st->table_count);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s == ST_OK) s = table_name_packet(&names);
        if (s != ST_OK) return s;
    }
    st = wx.st;
    ++st->table_count;
    wp6x_push_id(number);
    wp6x_push_id(0);
    wp6x_push_id(0);
    wp6x_push_id(names);
    s = wp6x_begin_function(WP6_CHARACTER, 42, 0x03);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_byte(d->flags & 7);
    if (s == ST_OK) s = wp6x_word(d->left_edge_22);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_byte(100);
    if (s == ST_OK) s = wp6x_word(2);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_end_function();
    static const uint8_t ALIGN[8] = {0, 1, 2, 3, 5, 0, 0, 0};
    bool own = (d->column_flags & 1) != 0;
    for (uint16_t i = 0; i < n && s == ST_OK; ++i) {
        uint8_t a = d->col_align[i];
        s = wp6x_begin_function(WP6_CHARACTER, 44, 0);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_word(d->width[i]);
        t->patch_at[i] = wp6x_tell(st->current);
        if (s == ST_OK) s = wp6x_word(d->gutter_left);  // patched at the end with the widest lines
        if (s == ST_OK) s = wp6x_word(d->gutter_right);
        if (s == ST_OK) s = wp6x_word(d->col_attr[i]);
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_byte((uint8_t)(ALIGN[a & 7] | (a & 0xF0)));
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_word(own ? d->column_values[i] : 0);
        if (s == ST_OK) s = wp6x_byte(own ? d->column_bytes[i] : 0);
        if (s == ST_OK) s = wp6x_end_function();
    }
    return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 43, 3) : s;
}

// A row: its kind, flags and height, and the border codes of its cells; the widest line on each
// side of a column is kept for the column functions.
static void table_row(uint8_t code, uint8_t sub)
{
    Wp6Table* t = open_table();
    if (!t) return;
    const TableRowRecord* r = (const TableRowRecord*)wx.tk->data;
    t->row_kind = code == TK_GROUP_TABLEPG ? sub : 0;
    t->row_flags = r->row_flags;
    t->row_height = r->height;
    t->next_cell = 0;
    t->row_pending = true;
    for (unsigned c = 0; c < t->columns; ++c) {
        uint16_t w = 0;
        if (!table_row_cell_border(r, c, &w)) w = 0;
        t->codes[c] = w;
        uint16_t left = line_width(border_left(w)), right = line_width(border_right(w));
        if (left > t->left_line[c]) t->left_line[c] = left;
        if (right > t->right_line[c]) t->right_line[c] = right;
    }
}

// A tagged block of a cell function (at most nine bytes between its tags) stored at p; the byte
// after it. Inline: its length is known where it is called.
static inline XLAT_ALWAYS_INLINE uint8_t* block(uint8_t* p, uint8_t tag, const uint8_t* b, unsigned n)
{
    if (n > 9) n = 9;
    p[0] = tag;
    for (unsigned i = 0; i < n; ++i) p[1 + i] = b[i];
    p[1 + n] = tag;
    return p + n + 2;
}

static Status table_cell()
{
    Wp6Table* t = open_table();
    if (!t) return ST_OK;
    const TableCellRecord* c = (const TableCellRecord*)wx.tk->data;
    bool first = t->row_pending;
    t->row_pending = false;
    uint8_t span = c->col_span & CELL_SPAN_MASK;
    if (span == 0) span = 1;
    bool continued = (c->col_span & CELL_ROW_SPAN_CONT) != 0;
    unsigned at = t->next_cell < t->columns ? t->next_cell : (t->columns ? t->columns - 1u : 0u);
    unsigned last = at + span - 1u < t->columns ? at + span - 1u : (t->columns ? t->columns - 1u : 0u);
    uint16_t code = t->columns ? t->codes[at] : 0, right_code = t->columns ? t->codes[last] : 0;
    // The prefix ids: top, left, bottom and right lines, then the fill, up to the last one needed.
    uint16_t ids[5] = {0, 0, 0, 0, 0};
    Status s = ST_OK;
    if (!(wx.st->mode & WP6XM_BARE)) {
        if (!continued) {
            s = line_ref(border_top(code), &ids[0]);
            if (s == ST_OK) s = line_ref(border_left(code), &ids[1]);
            if (s == ST_OK) s = line_ref(border_right(right_code), &ids[3]);
        }
        if (s == ST_OK) s = line_ref(border_bottom(code), &ids[2]);
        if (s == ST_OK && (c->colour_flags & CELL_COLOUR_SHADING)) s = fill_ref(c->pattern, &ids[4]);
        else if (s == ST_OK && (c->attributes & ROW_BORDER_SHADED) && t->shade_id) {
            ids[4] = t->shade_id;
            wp6x_add_use(t->shade_id, 1);
        }
        if (s != ST_OK) return s;
    }
    // Up to the last one that is not zero, found without a loop (most cells have none): the first
    // four taken as one word, the highest set bit's id the last.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t four;
    __builtin_memcpy(&four, ids, sizeof four);
    unsigned used = ids[4] ? 5u : four ? (unsigned)(63 - __builtin_clzll(four)) / 16u + 1u : 0u;
#else
    unsigned used = ids[4] ? 5u : ids[3] ? 4u : ids[2] ? 3u : ids[1] ? 2u : ids[0] ? 1u : 0u;
#endif
    for (unsigned i = 0; i < used; ++i) wp6x_push_id(ids[i]);
    uint8_t sub = first ? (t->row_kind == TK_TABLEPG_ROW_HARD ? 16 : 11) : 10;
    t->next_cell = (uint8_t)(at + span);
    // Without a formula (nearly every cell) the whole function in one run where the block has
    // room. Else the fixed part, a zero word, and the row's block in one run; after the formula
    // the other blocks in another.
    enum : uint32_t { HEAD_MAX = 2 + 5, TAIL_MAX = 4 + 4 + 9 + 4 + 10 + 6 + 6 + 11 };
    uint16_t formula = c->formula_length > CELL_FORMULA_MAX ? (uint16_t)CELL_FORMULA_MAX : c->formula_length;
    uint8_t* whole = formula ? nullptr : wp6x_function_open(WP6_EOL, sub, 0, HEAD_MAX + TAIL_MAX);
    if (!whole) {
        s = wp6x_begin_function(WP6_EOL, sub, 0);
        if (s != ST_OK) return s;
    }
    uint8_t spare[TAIL_MAX];
    uint8_t* start = whole ? whole : wp6x_run_begin(HEAD_MAX, spare);
    uint8_t* p = start;
    *p++ = 0, *p++ = 0;
    if (first) {
        uint8_t header = t->header_rows ? 0x04 : 0;
        if (t->header_rows) --t->header_rows;
        uint8_t b[3] = {(uint8_t)((~t->row_flags & 3) | header), (uint8_t)t->row_height, (uint8_t)(t->row_height >> 8)};
        p = block(p, 0x80, b, 3);
    }
    if (!whole) {
        s = wp6x_run_end(start, p, spare);
        if (formula && s == ST_OK) {
            s = wp6x_byte(0x81);
            if (s == ST_OK) s = wp6x_word((uint16_t)(formula + 8));
            if (s == ST_OK) s = wp6x_word(formula);
            for (uint16_t i = 0; i < formula && s == ST_OK; ++i) s = wp6x_byte(c->formula[i]);
            if (s == ST_OK) s = wp6x_word((uint16_t)(formula + 8));
            if (s == ST_OK) s = wp6x_byte(0x81);
        }
        if (s != ST_OK) return s;
        start = wp6x_run_begin(TAIL_MAX, spare);
        p = start;
    }
    // The row's space above and below its text where it differs from the defaults: the table's
    // margins are the space left beside the row's widest lines, which the space takes in (0: the
    // source gave no margin).
    uint16_t above = 0, below = 0;
    for (unsigned i = 0; first && i < t->columns; ++i) {
        uint16_t top = line_width(border_top(t->codes[i])), bottom = line_width(border_bottom(t->codes[i]));
        if (top > above) above = top;
        if (bottom > below) below = bottom;
    }
    uint16_t space_top = (uint16_t)(t->margin_top + above), space_bottom = (uint16_t)(t->margin_bottom + below);
    if (first && t->margin_top && space_top != 100) {
        uint8_t b[2] = {(uint8_t)space_top, (uint8_t)(space_top >> 8)};
        p = block(p, 0x82, b, 2);
    }
    if (first && t->margin_bottom && space_bottom != 48) {
        uint8_t b[2] = {(uint8_t)space_bottom, (uint8_t)(space_bottom >> 8)};
        p = block(p, 0x83, b, 2);
    }
    if (!continued) {
        static const uint8_t ALIGN[8] = {0, 1, 2, 3, 5, 0, 0, 0};
        uint8_t f = c->flags;
        uint8_t mapped = (uint8_t)(((f & 0x02) ? 0x01 : 0) | ((f & 0x01) ? 0x02 : 0) | ((f & 0x30) ? 0x40 : 0) |
                                   ((f & 0x40) ? 0x80 : 0));
        // (the block's bytes stored in place, as block would)
        p[0] = 0x84, p[1] = mapped, p[2] = ALIGN[c->align & 7], p[3] = (uint8_t)((f >> 2) & 3);
        p[4] = (uint8_t)c->attributes, p[5] = (uint8_t)(c->attributes >> 8), p[6] = 0, p[7] = 0, p[8] = 0x84;
        p += 9;
    }
    // The span byte as the files hold it: the columns and, in bit 7, the continuation of a row span.
    if (span > 1 || c->row_span > 1 || continued) {
        uint8_t b[2] = {(uint8_t)(span | (continued ? CELL_ROW_SPAN_CONT : 0)), (uint8_t)(c->row_span ? c->row_span : 1)};
        p = block(p, 0x85, b, 2);
    }
    if (c->colour_flags & CELL_COLOUR_SHADING) {
        uint8_t b[8];
        for (int i = 0; i < 4; ++i) b[i] = c->fore_rgbp[i], b[4 + i] = c->back_rgbp[i];
        p = block(p, 0x86, b, 8);
    } else if ((c->attributes & ROW_BORDER_SHADED) && t->shade_id) {
        uint8_t b[8] = {0, 0, 0, t->shading, 255, 255, 255, 100};
        p = block(p, 0x86, b, 8);
    }
    if (c->colour_flags & CELL_COLOUR_BORDER) p = block(p, 0x87, c->border_rgbp, 4);
    if (c->colour_flags & CELL_COLOUR_VALUE) {
        uint8_t b[4] = {(uint8_t)c->value_word, (uint8_t)(c->value_word >> 8), c->value_byte, 1};
        p = block(p, 0x88, b, 4);
    } else if (formula) {
        uint8_t b[4] = {0, 0, 0, 1};
        p = block(p, 0x88, b, 4);
    }
    if (c->colour_flags & CELL_COLOUR_DATA) {
        uint8_t b[9];
        for (int i = 0; i < 8; ++i) b[i] = c->number_format[i];
        b[8] = formula ? 3 : 1;
        p = block(p, 0x89, b, 9);
    }
    if (whole) {
        wp6x_function_close(p, wx.st->deletable);
        return ST_OK;
    }
    s = wp6x_run_end(start, p, spare);
    return s == ST_OK ? wp6x_end_function() : s;
}

// The end: each column's patch words get the gutter plus the widest line on that side.
static XLAT_NOINLINE Status table_end()
{
    Wp6ExportState* st = wx.st;
    Wp6Table* t = open_table();
    if (!t) return ST_OK;
    Status s = ST_OK;
    for (unsigned i = 0; i < t->columns && s == ST_OK; ++i) {
        s = wp6x_poke_word(t->stream, t->patch_at[i], (uint16_t)(t->gutter_left + t->left_line[i]));
        if (s == ST_OK) s = wp6x_poke_word(t->stream, t->patch_at[i] + 2, (uint16_t)(t->gutter_right + t->right_line[i]));
    }
    // The record is kept for the next table (one is kept at most).
    --st->table_depth;
    if (!st->table_spare) {
        st->table_spare = st->tables[st->table_depth];
        st->tables[st->table_depth] = nullptr;
    } else {
        wx.sv->release((void**)&st->tables[st->table_depth]);
    }
    if (!st->table_depth) st->mode &= (uint16_t)~WP6XM_IN_TABLE;
    Status e = wp6x_byte(0xBF);
    return s == ST_OK ? e : s;
}

Status wp6x_table(uint8_t code, uint8_t sub)
{
    if (code == TK_GROUP_DEF) return table_definition();
    switch (sub) {
    case TK_TABLE_OFF: return table_end();
    case TK_TABLE_CELL: return code == TK_GROUP_TABLE ? table_cell() : (Status)ST_OK;
    case TK_TABLE_ROW: table_row(code, sub); return ST_OK;
    case TK_TABLEPG_ROW_HARD:
        if (code == TK_GROUP_TABLEPG) table_row(code, sub);
        return ST_OK;
    default: return ST_OK;
    }
}

// Tables the stream never closed: their ends are written and their records released.
Status wp6x_finish_tables()
{
    Status s = ST_OK;
    while (wx.st->table_depth && s == ST_OK) s = table_end();
    while (wx.st->table_depth) wx.sv->release((void**)&wx.st->tables[--wx.st->table_depth]);
    if (wx.st->table_spare) wx.sv->release((void**)&wx.st->table_spare);
    return s;
}
