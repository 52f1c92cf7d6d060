// wordperfect6_import_cells.cpp - the lines between a table's cells: worked out for the whole table
// when its definition ends, kept per row in a temporary stream, taken by each row token.
#include "wp6_import.h"

// Cell border code: top line bits 0..2, left 3..5, bottom 8..10, right 11..13, shaded 0x4000.
enum : uint8_t { SIDE_TOP = 0x01, SIDE_LEFT = 0x02, SIDE_BOTTOM = 0x04, SIDE_RIGHT = 0x08 };

static uint16_t top_of(uint16_t c) { return c & 7; }
static uint16_t left_of(uint16_t c) { return (c >> 3) & 7; }
static uint16_t bottom_of(uint16_t c) { return (c >> 8) & 7; }
static uint16_t right_of(uint16_t c) { return (c >> 11) & 7; }
static uint16_t with(uint16_t c, unsigned shift, uint16_t kind) { return (uint16_t)((c & ~(7u << shift)) | (kind & 7) << shift); }

// The line kind of a line-style packet; the style becomes the current one of its kind.
uint16_t wp6_line_kind(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    if (!id) return 0;
    for (uint8_t i = WP6_BUILTIN_LINE_STYLES; i < st->line_style_count; ++i) {
        const Wp6LineStyle* ls = &st->line_styles[i];
        if ((uint16_t)ls->id != id) continue;
        if (ls->kind >= 1 && ls->kind <= 6) st->slot_current[ls->kind] = i;
        return ls->kind;
    }
    return 0;
}

static bool row_code(uint8_t code) { return code >= 0xC0 && code <= 0xC5; }

// One table row as it is being worked out.
struct RowLines {
    uint16_t code[WP6_MAX_COLUMNS];
    uint8_t flags[WP6_MAX_COLUMNS];
    uint8_t column;
    bool open;
    uint16_t top_space, bottom_space;  // items 0x82 and 0x83
    uint16_t widest_top, widest_bottom;
};

struct Walk {
    HostFile* f;
    uint8_t columns;
    uint16_t w;  // the table's default lines
    uint8_t d;   // the inner line kind
    uint16_t row;
    RowLines now;
    uint8_t above[WP6_MAX_COLUMNS];  // side flags of the previous row
    uint16_t span_code[WP6_MAX_COLUMNS];
    uint8_t span_left[WP6_MAX_COLUMNS];
    uint8_t span_flags[WP6_MAX_COLUMNS];
    bool prev_right;
    uint16_t widest_left[WP6_MAX_COLUMNS], widest_right[WP6_MAX_COLUMNS];
    int32_t top_sum, bottom_sum;
    uint16_t flagged_rows;
    uint8_t smallest;  // the least shading of a shaded cell (255: none)
};

// The width of a line of kind k: the total width of the current line style of that kind.
static uint16_t line_width(uint16_t kind)
{
    Wp6ImportState* st = wp6.st;
    return (kind >= 1 && kind <= 6) ? st->line_styles[st->slot_current[kind]].total : 0;
}

static void widen(uint16_t* widest, uint16_t kind)
{
    uint16_t w = line_width(kind);
    if (w > *widest) *widest = w;
}

static uint16_t or_inner(uint16_t kind, uint8_t d) { return kind ? kind : d; }

static Status write_row(Walk* w, bool last)
{
    RowLines* r = &w->now;
    if (!r->open) return ST_OK;
    if (last)
        for (uint8_t c = 0; c < w->columns; ++c)
            if (r->flags[c] & SIDE_BOTTOM) {
                r->code[c] = with(r->code[c], 8, or_inner(bottom_of(w->w), w->d));
                widen(&r->widest_bottom, bottom_of(r->code[c]));
            }
    w->top_sum += (int32_t)r->top_space - r->widest_top;
    w->bottom_sum += (int32_t)r->bottom_space - r->widest_bottom;
    uint8_t out[3 * WP6_MAX_COLUMNS];
    for (uint8_t c = 0; c < w->columns; ++c) {
        out[2 * c] = (uint8_t)r->code[c], out[2 * c + 1] = (uint8_t)(r->code[c] >> 8);
        out[2 * w->columns + c] = r->flags[c];
        w->above[c] = r->flags[c];
    }
    r->open = false;
    return status_low(wp6.sv->write_block(w->f, out, (uint16_t)(3u * w->columns)));
}

// A cell: its lines from its ids (top, left, bottom, right) and items, the table's defaults, spans.
static void cell(Walk* w, const Wp6Group* g)
{
    RowLines* r = &w->now;
    uint8_t col = r->column;
    if (col >= w->columns) return;
    uint16_t code = 0;
    uint8_t flags = 0, span = 1, rows = 1, no_line = 0;
    bool continues = false, shade_given = false, shaded = false;
    uint8_t shade = 0;
    static const unsigned SHIFT[4] = {0, 3, 8, 11};
    static const uint8_t FLAG[4] = {SIDE_TOP, SIDE_LEFT, SIDE_BOTTOM, SIDE_RIGHT};
    static const uint8_t NO_LINE[4] = {0x04, 0x01, 0x08, 0x02};
    if (!g) {
        flags = SIDE_TOP | SIDE_LEFT | SIDE_BOTTOM | SIDE_RIGHT;
    } else {
        Wp6Cursor c = wp6_fixed(g);
        wp6_skip(&c, wp6_u16(&c));
        while (!c.overrun && c.pos < c.end) {
            uint32_t at = c.pos;
            uint8_t item = wp6_u8(&c);
            static const uint8_t SIZE[14] = {5, 0, 4, 4, 9, 4, 10, 6, 6, 11, 0, 3, 4, 1};
            if (item < 0x80 || item > 0x8D) break;
            uint32_t size = item == 0x81 ? wp6_word_at(at + 1) : SIZE[item - 0x80];
            if (size == 0) break;
            Wp6Cursor it = wp6_cursor(at + 1, at + size);
            if (item == 0x80 && g->sub >= 11 && g->sub <= 16) {
                if (wp6_u8(&it) & 0x04) ++w->flagged_rows;
            } else if (item == 0x82) {
                r->top_space = wp6_u16(&it);
            } else if (item == 0x83) {
                r->bottom_space = wp6_u16(&it);
            } else if (item == 0x85) {
                uint8_t cs = wp6_u8(&it), rs = wp6_u8(&it);
                span = (cs & 0x7F) ? (cs & 0x7F) : 1;
                continues = (cs & 0x80) != 0;
                rows = rs ? rs : 1;
            } else if (item == 0x86) {
                uint8_t colour[4];
                for (uint8_t& v : colour) v = wp6_u8(&it);
                shade_given = true, shade = wp6_shading(colour), shaded = shade != 0;
            } else if (item == 0x8B) {
                no_line = wp6_u8(&it);
            }
            c = wp6_cursor(at + size, c.end);
        }
        for (unsigned side = 0; side < 4; ++side) {
            uint16_t id = side < g->id_count ? g->ids[side] : 0;
            if (id) code = with(code, SHIFT[side], wp6_line_kind(id));
            else if (!(no_line & NO_LINE[side])) flags |= FLAG[side];
        }
        uint8_t fill[9];
        if (g->id_count > 4 && g->ids[4] && wp6_read_fill(g->ids[4], fill))
            shade_given = true, shade = wp6_shading(fill), shaded = shade != 0;
    }
    // A table without a shading of its own takes the least of its cells'.
    if (shade_given && shade && !(w->w & 0x4000) && shade < w->smallest) w->smallest = shade;
    if (!shade_given) shaded = (w->w & 0x4000) != 0;
    if (shaded) code |= 0x4000;
    if (col + span > w->columns) span = (uint8_t)(w->columns - col);
    // The table's lines where the cell gives none: outer sides the table border's, inner ones D.
    if ((flags & SIDE_LEFT) && col == 0) code = with(code, 3, or_inner(left_of(w->w), w->d));
    else if ((flags & SIDE_LEFT) && w->prev_right) code = with(code, 3, w->d);
    if ((flags & SIDE_RIGHT) && col + span >= w->columns) code = with(code, 11, or_inner(right_of(w->w), w->d));
    if ((flags & SIDE_TOP) && w->row == 1) code = with(code, 0, or_inner(top_of(w->w), w->d));
    else if ((flags & SIDE_TOP) && (w->above[col] & SIDE_BOTTOM)) code = with(code, 0, w->d);
    w->prev_right = (flags & SIDE_RIGHT) != 0;
    if (continues && w->span_left[col]) {
        uint16_t saved = w->span_code[col];
        code = (uint16_t)((code & 0x0707 & ~0x0007) | (saved & (0x38 | 0x3800 | 0x4000)));
        flags = (uint8_t)(w->span_flags[col] & ~SIDE_TOP);
        if (w->span_left[col] == 1) {
            code = with(code, 8, bottom_of(saved));
            w->span_left[col] = 0;
        } else {
            code = with(code, 8, 0);
            flags &= (uint8_t)~SIDE_BOTTOM;
            --w->span_left[col];
        }
    } else if (rows > 1) {
        w->span_code[col] = code;
        w->span_left[col] = (uint8_t)(rows - 1);
        w->span_flags[col] = flags;
        code = with(code, 8, 0);
        flags &= (uint8_t)~SIDE_BOTTOM;
    }
    for (uint8_t k = 0; k < span; ++k) {
        uint16_t v = code;
        uint8_t f = flags;
        if (k > 0) v = with(v, 3, 0), f &= (uint8_t)~SIDE_LEFT;
        if (k + 1 < span) v = with(v, 11, 0), f &= (uint8_t)~SIDE_RIGHT;
        r->code[col + k] = v;
        r->flags[col + k] = f;
        widen(&w->widest_left[col + k], left_of(v));
        widen(&w->widest_right[col + k], right_of(v));
        widen(&r->widest_top, top_of(v));
        widen(&r->widest_bottom, bottom_of(v));
    }
    r->column = (uint8_t)(col + span);
}

// Walks the table from the end of its definition to its end code; a table inside a cell is passed over.
Status wp6_cell_borders(uint32_t from, uint32_t limit, uint8_t columns, uint16_t w, uint8_t d, uint32_t* rows)
{
    Wp6ImportState* st = wp6.st;
    *rows = 0xFFFFFFFF;
    wp6_cell_borders_close();
    st->cx.table_gutters[0] = st->cx.table_gutters[1] = 0xFFFF;
    st->cx.table_gutters[2] = 100, st->cx.table_gutters[3] = 48, st->cx.table_gutters[4] = 0;
    if (columns == 0) return ST_OK;
    if (columns > WP6_MAX_COLUMNS) columns = WP6_MAX_COLUMNS;
    Walk walk = Walk();
    walk.columns = columns, walk.w = w, walk.d = d, walk.smallest = 255;
    Status s = status_low(wp6.sv->open_file(&walk.f, nullptr, FILE_WRITE));
    if (s != ST_OK) return s;
    Wp6TableWalk t = Wp6TableWalk();
    t.p = from, t.limit = limit;
    uint32_t counted = 0;
    bool walked = false;
    while (s == ST_OK) {
        if (!wp6_table_next(&t)) {
            walked = true;
            break;
        }
        if (t.depth || !(row_code(t.code) || t.code == 0xC6)) continue;
        if (row_code(t.code)) {
            ++counted;
            s = write_row(&walk, false);
            walk.now = RowLines();
            walk.now.open = true;
            walk.now.top_space = 100, walk.now.bottom_space = 48;
            walk.prev_right = false;
            ++walk.row;
        }
        if (walk.now.open) cell(&walk, t.grouped ? &t.g : nullptr);
    }
    // The walk met every row code of the table: the definition's row count is taken from it. After a
    // failed read the bytes read again could differ; then the rows are counted again.
    if (walked && s == ST_OK && wp6.st->status == ST_OK) *rows = counted;
    if (s == ST_OK) s = write_row(&walk, true);
    if (s == ST_OK) s = status_low(wp6.sv->flush_file(walk.f));
    if (s == ST_OK) s = status_low(wp6.sv->seek(walk.f, 0, FILE_REWIND_TEMP));
    if (s != ST_OK) {
        wp6.sv->close_file(&walk.f);
        return s;
    }
    st = wp6.st;
    st->cx.cell_stream = walk.f;
    st->cx.table_cell_shade = walk.smallest;
    st->cx.cell_columns = columns;
    // Gutters: the least spacing left beside the widest lines of a column; a table without rows
    // keeps the spacings.
    uint16_t* gut = st->cx.table_gutters;
    gut[0] = gut[1] = 0xFFFF;
    for (uint8_t c = 0; c < columns; ++c)
        for (unsigned side = 0; side < 2; ++side) {
            int32_t v = (int32_t)st->cx.table_spacing[c][side] - (side ? walk.widest_right[c] : walk.widest_left[c]);
            if (v < 0) v = 0;
            if ((uint32_t)v < gut[side]) gut[side] = (uint16_t)v;
        }
    int32_t top = walk.row ? walk.top_sum / walk.row : 100, bottom = walk.row ? walk.bottom_sum / walk.row : 48;
    gut[2] = (uint16_t)(top < 0 ? 0 : top);
    gut[3] = (uint16_t)(bottom < 0 ? 0 : bottom);
    gut[4] = walk.flagged_rows;
    return ST_OK;
}

// The next row's border codes and side flags into a row record; nothing when the stream has no more.
void wp6_row_borders(uint8_t* row)
{
    Wp6ImportState* st = wp6.st;
    if (!st->cx.cell_stream) return;
    uint8_t in[3 * WP6_MAX_COLUMNS];
    uint16_t want = (uint16_t)(3u * st->cx.cell_columns), got = 0;
    Status s = status_low(wp6.sv->read_block(st->cx.cell_stream, in, want, &got));
    if (s != ST_OK || got != want) return;
    for (uint8_t c = 0; c < st->cx.cell_columns; ++c) {
        row[4 + 2 * c] = in[2 * c], row[5 + 2 * c] = in[2 * c + 1];
        row[132 + c] = in[2 * st->cx.cell_columns + c];
    }
}

void wp6_cell_borders_close()
{
    Wp6ImportState* st = wp6.st;
    if (st && st->cx.cell_stream) wp6.sv->close_file(&st->cx.cell_stream);
}
