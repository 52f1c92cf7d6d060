// wordperfect6_import_table.cpp - tables: the definition groups (D4/42 on, D4/44 per column, D4/43
// end) become 210/11, the row and cell codes row and cell tokens, the table-end codes 220/2 or 221/2.
#include "wp6_import.h"

// Border code of a cell with single lines on all four sides.
enum : uint16_t { CELL_SINGLE_LINES = 0x0909 };

// Total sizes of the cell items 0x80..0x8D, code byte included (0x81 gives its own).
static const uint8_t ITEM_SIZE[14] = {5, 0, 4, 4, 9, 4, 10, 6, 6, 11, 0, 3, 4, 1};

static bool is_row(uint8_t code) { return code >= 0xC0 && code <= 0xC5; }

bool wp6_table_next(Wp6TableWalk* w)
{
    if (w->p >= w->limit) return false;
    uint8_t c = wp6_byte_at(w->p);
    w->code = 0;
    w->grouped = false;
    if (c >= 0xD0 && c <= 0xEF) {
        Status bad;
        if (!wp6_read_group(w->p, w->limit, &w->g, &bad)) return false;
        if (w->g.code == WP6_EOL && w->g.sub <= 34) w->code = (uint8_t)(0xD0 - w->g.sub), w->grouped = true;
        // A table inside a cell; tables nested deeper than any writer nests them are tables whose
        // end was lost, and the walk ends at them.
        if (w->g.code == WP6_CHARACTER && w->g.sub == 42 && ++w->depth > WP6_MAX_TABLE_DEPTH) return false;
        w->p = w->g.end;
    } else if (c >= 0xF0) {
        w->p += WP6_FIXED_LENGTH[c - 0xF0];
    } else if (c <= WP6_SPACE) {
        // A run of characters and spaces is one step: no walker looks at them.
        w->code = c;
        w->p = wp6_chars_end(w->p + 1, w->limit);
    } else {
        w->code = c;
        ++w->p;
    }
    if (w->code >= 0xBD && w->code <= 0xBF) {
        if (w->depth == 0) return false;
        --w->depth;  // the end of a table inside a cell
        w->code = 0;
    }
    return true;
}

// Codes met ahead while counting the table's rows.
static uint16_t count_rows(uint32_t from, uint32_t limit)
{
    uint16_t rows = 0;
    Wp6TableWalk w = Wp6TableWalk();
    w.p = from, w.limit = limit;
    while (wp6_table_next(&w))
        if (w.depth == 0 && is_row(w.code) && rows < 0xFFFF) ++rows;
    return rows;
}

// One range of the name packet into entry i of the list: its name and its 12-byte record.
static Status read_range(Wp6Cursor* c, TableNameEntry* e)
{
    uint32_t start = c->pos;
    uint16_t length = wp6_u16(c);
    if (length < 6 || length > c->end - start) return ST_BAD_FORMAT;
    Wp6Cursor r = wp6_cursor(start + 2, start + length);
    uint32_t room = (uint32_t)length - 5;  // bytes of the name buffer, its zero character included
    Status s = status_low(wp6.sv->allocate((void**)&e->range_name, room + 2));
    if (s == ST_OK) s = status_low(wp6.sv->allocate((void**)&e->range_record, 12));
    if (s != ST_OK) return s;
    uint32_t n = 0;
    for (;;) {
        uint16_t ch = wp6_u16(&r);
        if (ch == 0 || r.overrun) break;
        if (2 * (n + 1) < room) e->range_name[n++] = ch;  // a longer name is cut, its zero kept
    }
    uint8_t kind = wp6_u8(&r);
    uint16_t v[4] = {};
    uint16_t flags = 0x8000;
    if (kind == 1) {
        for (int i = 0; i < 4; ++i) v[i] = wp6_u16(&r);
    } else if (kind == 2) {
        v[0] = v[2] = wp6_u16(&r);
        v[1] = 0, v[3] = 0xFFFF;
        flags = 0x8400;
    } else if (kind == 3) {
        v[1] = v[3] = wp6_u16(&r);
        v[0] = 0, v[2] = 0xFFFF;
        flags = 0xA000;
    } else {
        v[0] = v[2] = wp6_u16(&r);
        v[1] = v[3] = wp6_u16(&r);
    }
    uint8_t* rec = e->range_record;
    uint16_t words[6] = {v[0], v[1], 0, v[2], v[3], flags};
    for (int i = 0; i < 6; ++i) rec[2 * i] = (uint8_t)words[i], rec[2 * i + 1] = (uint8_t)(words[i] >> 8);
    c->pos = start + length;
    return ST_OK;
}

// The table's name packet: 2 bytes, the range count, the table's own name, then the ranges. The
// ranges go to the control block's list when no other table's list is open.
static Status table_names(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    ConvControl* cc = wp6.cc;
    Wp6Cursor c;
    if (!wp6_packet(id, &c)) return ST_OK;
    wp6_skip(&c, 2);
    uint16_t k = wp6_u16(&c);
    uint16_t n = wp6_text_field(&c, 539, 80);
    // A name other than the engine's default one (its stem, then the table's letters in the last
    // four places: "Table A") is the table's own name.
    const char* stem = wp6.sv->get_host_text(100);
    unsigned stem_length = 0;
    while (stem && stem[stem_length]) ++stem_length;
    bool own = !stem || stem_length < 4 || stem_length - 4 >= n;
    for (unsigned i = 0; !own && i < n && i < stem_length - 4; ++i) own = wp6_data()[539 + i] != (uint8_t)stem[i];
    if (own) st->cx.table_name_flag = 0x80;
    if (k == 0 || cc->table_name_count != 0 || cc->table_names) return ST_OK;
    if (k > 1024) k = 1024;  // never more than the packet can hold
    Status s = status_low(wp6.sv->allocate((void**)&cc->table_names, (uint32_t)(k + 1) * sizeof(TableNameEntry)));
    if (s != ST_OK) return s;
    cc->table_name_count = (uint16_t)(k + 1);
    st->cx.names_mine = true;
    for (uint16_t i = 1; i <= k && s == ST_OK; ++i) {
        s = read_range(&c, &cc->table_names[i]);
        if (s == ST_BAD_FORMAT) {
            s = ST_OK;  // the ranges end where the packet does
            break;
        }
    }
    return s;
}

static Status table_on(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 1);
    st->cx.table_flags = (uint8_t)(wp6_u8(&c) & 7);
    st->cx.table_left = wp6_u16(&c);
    st->cx.table_columns = 0;
    st->cx.table_name_flag = 0;
    st->cx.table_names_id = g->id_count >= 4 ? g->ids[3] : 0;
    st->cx.table_border_id = g->id_count >= 2 ? g->ids[1] : 0;
    st->cx.table_fill_id = g->id_count >= 5 ? g->ids[4] : 0;
    st->cx.table_inner_id = g->id_count >= 3 ? g->ids[2] : 0;
    // The flag word: 0x8000 border items of the group's own, 0x4000 its own fill.
    st->cx.table_own_shade = 0;
    st->cx.table_items_pos = st->cx.table_items_end = 0;
    wp6_skip(&c, 6);
    uint16_t own = wp6_u16(&c);
    if (own & 0x8000) {
        uint16_t length = wp6_u16(&c);
        if (!c.overrun) st->cx.table_items_pos = c.pos, st->cx.table_items_end = c.pos + length;
        wp6_skip(&c, length);
    }
    if (own & 0x4000) {
        wp6_skip(&c, 2);
        if (wp6_u16(&c) & 0x8000) {
            uint8_t colour[4];
            for (uint8_t& v : colour) v = wp6_u8(&c);
            if (!c.overrun) st->cx.table_own_shade = wp6_shading(colour);
        }
    }
    return ST_OK;
}

static Status table_column(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (st->cx.table_columns >= WP6_MAX_COLUMNS) return ST_OK;
    uint8_t i = st->cx.table_columns++;
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 1);
    st->cx.table_widths[i] = wp6_u16(&c);
    st->cx.table_spacing[i][0] = wp6_u16(&c);
    st->cx.table_spacing[i][1] = wp6_u16(&c);
    st->cx.table_values[i] = wp6_u16(&c);
    wp6_skip(&c, 2);
    uint8_t align = wp6_u8(&c);
    static const uint8_t JUSTIFY[8] = {0, 1, 2, 3, 1, 4, 0, 0};
    st->cx.table_align[i] = (uint8_t)((align & 0xF0) | JUSTIFY[align & 7]);
    wp6_skip(&c, 2);
    st->cx.table_attr[i] = wp6_u16(&c);
    st->cx.table_final[i] = wp6_u8(&c);
    return ST_OK;
}

static Status table_definition(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    // The table's border gives the default lines (+622), its fill the default shading (+1); the
    // line styles it uses are announced before the definition.
    wp6_border_slots_reset();
    Wp6Border border;
    uint16_t lines = 0;
    uint8_t shade = 0, fill[9];
    Wp6Cursor items = wp6_cursor(st->cx.table_items_pos, st->cx.table_items_end);
    const Wp6Cursor* own = st->cx.table_items_pos ? &items : nullptr;
    if ((st->cx.table_border_id || own) && wp6_read_border(st->cx.table_border_id, &border, own)) {
        uint16_t w = (uint16_t)((border.line[2][0] % 7) | (border.line[0][0] % 7) << 3 | (border.line[3][0] % 7) << 8 |
                                (border.line[1][0] % 7) << 11);
        lines = (uint16_t)(w & 0x3F3F);
    }
    if (st->cx.table_fill_id && wp6_read_fill(st->cx.table_fill_id, fill)) shade = wp6_shading(fill);
    if (st->cx.table_own_shade) shade = st->cx.table_own_shade;
    uint8_t inner = (uint8_t)wp6_line_kind(st->cx.table_inner_id);
    uint32_t rows = 0xFFFFFFFF;
    Status s = wp6_cell_borders(g->end, g->limit, st->cx.table_columns, (uint16_t)(lines | (shade ? 0x4000 : 0)), inner, &rows);
    if (s == ST_OK) s = wp6_send_border_definition();
    if (s != ST_OK) return s;
    st = wp6.st;
    uint8_t n = st->cx.table_columns;
    uint32_t sum = 0;
    for (uint8_t i = 0; i < n; ++i) {
        sum += st->cx.table_widths[i];
        wp6_set16(24 + 2u * i, st->cx.table_widths[i]);
        wp6_set16(152 + 2u * i, st->cx.table_attr[i]);
        wp6_set8(280 + i, st->cx.table_align[i]);
        wp6_set16(346 + 2u * i, st->cx.table_values[i]);
        wp6_set8(474 + i, st->cx.table_final[i]);
        if (st->cx.table_attr[i] & 0x4000) st->cx.table_flags |= 0x20;
    }
    int32_t margin = st->pa.left + st->pa.left_adjust;
    int32_t text = (int32_t)st->page_width - margin - (st->pa.right + st->pa.right_adjust);
    if (st->text_width && st->text_width < text) text = st->text_width;  // inside a box: the box's width
    int32_t left = margin;
    uint8_t pos = st->cx.table_flags & 7;
    if (pos == 1 && (int32_t)sum < text) left = margin + text - (int32_t)sum;
    else if (pos == 2 && (int32_t)sum < text) left = margin + (text - (int32_t)sum) / 2;
    else if (pos == 4) left = st->cx.table_left;
    wp6_set8(0, st->cx.table_flags);
    // Without a fill of the table's own: the least shading of its cells, else 10.
    wp6_set8(1, st->cx.table_cell_shade && st->cx.table_cell_shade != 255 ? st->cx.table_cell_shade : 10);
    wp6_set16(2, n);
    wp6_set16(6, (uint16_t)left);
    // The gutters and the mean space above and below the rows, less the widest lines there.
    wp6_set16(8, st->cx.table_gutters[0]);
    wp6_set16(10, st->cx.table_gutters[1]);
    wp6_set16(12, st->cx.table_gutters[2]);
    wp6_set16(14, st->cx.table_gutters[3]);
    wp6_set16(16, st->cx.table_gutters[4]);
    wp6_set16(22, st->cx.table_left);
    // The walk for the cells' lines counted the rows when it ran to the table's end.
    wp6_set16(344, rows != 0xFFFFFFFF ? (uint16_t)(rows < 0xFFFF ? rows : 0xFFFF) : count_rows(g->end, g->limit));
    s = st->cx.table_names_id ? table_names(st->cx.table_names_id) : (Status)ST_OK;
    if (s != ST_OK) return s;
    if (lines) wp6_set16(622, lines);
    if (inner) wp6_set16(620, (uint16_t)(inner | inner << 3));
    if (shade) wp6_set8(1, shade);
    wp6_set8(538, (uint8_t)(0x41 | wp6.st->cx.table_name_flag));
    st = wp6.st;
    st->cx.in_table = true;
    st->cx.table_column = 0;
    return wp6_emit(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
}

Status wp6_table_group(Wp6Group* g)
{
    switch (g->sub) {
    case 42: return table_on(g);
    case 44: return table_column(g);
    case 43: return table_definition(g);
    default: return ST_OK;
    }
}

// The items of a row or cell group: a 16-bit length and that many bytes skipped, then items.
static void read_items(const Wp6Group* g, uint8_t* row_flags, uint16_t* height)
{
    Wp6Cursor c = wp6_fixed(g);
    uint16_t lead = wp6_u16(&c);
    wp6_skip(&c, lead);
    while (!c.overrun && c.pos < c.end) {
        uint32_t at = c.pos;
        uint8_t code = wp6_u8(&c);
        if (code < 0x80 || code > 0x8D) break;
        uint32_t size = ITEM_SIZE[code - 0x80];
        if (code == 0x81) size = wp6_word_at(at + 1);
        if (size == 0) break;
        Wp6Cursor it = wp6_cursor(at + 1, at + size);
        switch (code) {
        case 0x80:
            *row_flags = (uint8_t)(~wp6_u8(&it) & 3);
            *height = wp6_u16(&it);
            break;
        case 0x84: {
            static const uint8_t JUSTIFY[8] = {0, 1, 2, 3, 1, 4, 0, 0};
            uint8_t align = wp6_u8(&it), just = wp6_u8(&it), valign = wp6_u8(&it);
            uint8_t f = 0;
            if (align & 0x01) f |= 0x02;
            if (align & 0x02) f |= 0x01;
            if (align & 0x40) f |= 0x10;
            if (align & 0x80) f |= 0x40;
            if (valign == 1) f |= 0x04;
            if (valign == 2) f |= 0x08;
            wp6_set8(0, (uint8_t)(f | (wp6_data()[0] & 0x20)));  // keeps the formula flag
            wp6_set16(4, wp6_u16(&it));
            wp6_set8(6, JUSTIFY[just & 7]);
            break;
        }
        case 0x81: {  // the cell's formula, when it fits the record
            wp6_skip(&it, 2);
            uint16_t n = wp6_u16(&it);
            if (n > 1024 || n > it.end - it.pos) break;
            for (uint16_t i = 0; i < n; ++i) wp6_set8(9 + i, wp6_u8(&it));
            wp6_set16(1034, n);
            wp6_set8(0, (uint8_t)(wp6_data()[0] | 0x20));
            break;
        }
        case 0x85: {
            uint8_t cs = wp6_u8(&it), rs = wp6_u8(&it);
            uint8_t span = cs & 0x7F;
            if (span == 0) span = 1;
            wp6_set8(2, (uint8_t)(span | (cs & 0x80)));
            wp6_set8(3, rs ? rs : 1);
            break;
        }
        case 0x86:  // the cell's own fill colours, over its fill packet's
            for (unsigned i = 0; i < 8; ++i) wp6_set8(1051 + i, wp6_u8(&it));
            wp6_set8(1033, (uint8_t)(wp6_data()[1033] | 0x08));
            break;
        case 0x87:
            for (unsigned i = 0; i < 4; ++i) wp6_set8(1047 + i, wp6_u8(&it));
            wp6_set8(1033, (uint8_t)(wp6_data()[1033] | 0x04));
            break;
        case 0x88:
            wp6_set16(1044, wp6_u16(&it));
            wp6_set8(1046, wp6_u8(&it));
            break;
        case 0x89:
            for (unsigned i = 0; i < 8; ++i) wp6_set8(1036 + i, wp6_u8(&it));
            wp6_set8(1033, (uint8_t)(wp6_data()[1033] | 0x02));
            break;
        default: break;
        }
        c = wp6_cursor(at + size, c.end);
    }
}

Status wp6_table_code(uint8_t code, const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (!st->cx.in_table) return ST_OK;  // row and cell codes outside a table carry nothing
    uint8_t n = st->cx.table_columns;
    uint8_t row_flags = 3;
    uint16_t height = 336;
    // The cell record is filled first; a row's token goes out before it.
    uint8_t col = is_row(code) ? 0 : st->cx.table_column;
    if (col >= n && n) col = (uint8_t)(n - 1);
    wp6_set8(2, 1);
    wp6_set8(3, 1);
    wp6_set8(1033, 0x01);
    if (col < WP6_MAX_COLUMNS) {
        wp6_set16(1044, st->cx.table_attr[col]);
        wp6_set8(1046, st->cx.table_final[col]);
    }
    // The cell's fill packet: its fifth prefix id, else the table's default fill.
    uint16_t fill_id = g && g->id_count >= 5 ? g->ids[4] : st->cx.table_fill_id;
    uint8_t fill[9];
    if (fill_id && wp6_read_fill(fill_id, fill)) {
        for (unsigned i = 0; i < 9; ++i) wp6_set8(1051 + i, fill[i]);
        wp6_set8(1033, 0x01 | 0x08);
    }
    if (g) read_items(g, &row_flags, &height);
    st = wp6.st;
    if (is_row(code)) {
        // The row token's record is built in a buffer of its own while the cell record waits.
        uint8_t row[sizeof(TableRowRecord)] = {};
        row[0] = row_flags;
        row[1] = (uint8_t)height, row[2] = (uint8_t)(height >> 8);
        row[3] = (uint8_t)(2 * (n > ROW_BORDER_WORDS ? (unsigned)ROW_BORDER_WORDS : (unsigned)n));
        if (st->cx.cell_stream) {
            wp6_row_borders(row);
        } else {
            for (unsigned i = 0; i < n && i < ROW_BORDER_WORDS; ++i) {
                row[4 + 2 * i] = (uint8_t)CELL_SINGLE_LINES;
                row[5 + 2 * i] = (uint8_t)(CELL_SINGLE_LINES >> 8);
            }
        }
        uint8_t sub = code <= 0xC2 ? (uint8_t)TK_TABLEPG_ROW_HARD : code <= 0xC4 ? (uint8_t)TK_TABLEPG_ROW_SOFT : (uint8_t)TK_TABLE_ROW;
        uint8_t token = code == 0xC5 ? TK_GROUP_TABLE : TK_GROUP_TABLEPG;
        uint8_t* saved = wp6.tk->data;
        wp6.tk->data = row;
        wp6.tk->code = token;
        wp6.tk->sub_code = sub;
        Status s = status_low(wp6.sv->put_token(wp6.cc));
        wp6.st = (Wp6ImportState*)wp6.cc->import_state;
        wp6.tk = wp6.cc->token;
        wp6.tk->data = saved;
        wp6.tk->length = 0;
        if (s != ST_OK) {
            wp6.st->status = s;
            wp6.sv->clear_memory(saved, sizeof(TableCellRecord));
            return s;
        }
        st = wp6.st;
    }
    wp6_set8(1, col);
    uint8_t span = (uint8_t)(wp6_data()[2] & 0x7F);
    st->cx.table_column = (uint8_t)(col + (span ? span : 1));
    return wp6_emit(TK_GROUP_TABLE, TK_TABLE_CELL, sizeof(TableCellRecord));
}

Status wp6_table_end(uint8_t token)
{
    Wp6ImportState* st = wp6.st;
    if (!st->cx.in_table) return ST_OK;
    st->cx.in_table = false;
    wp6_cell_borders_close();
    Status s = wp6_emit(token, TK_TABLE_OFF, 0);
    wp6_release_names();
    return s;
}

void wp6_release_names()
{
    ConvControl* cc = wp6.cc;
    Wp6ImportState* st = wp6.st;
    if (!st || !st->cx.names_mine || !cc->table_names || !cc->table_name_count) return;
    for (uint16_t i = 1; i < cc->table_name_count; ++i) {
        if (cc->table_names[i].range_record) wp6.sv->release((void**)&cc->table_names[i].range_record);
        if (cc->table_names[i].range_name) wp6.sv->release((void**)&cc->table_names[i].range_name);
    }
    wp6.sv->release((void**)&cc->table_names);
    cc->table_names = nullptr;
    cc->table_name_count = 0;
    st->cx.names_mine = false;
}
