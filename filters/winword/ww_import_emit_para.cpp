// ww_import_emit_para.cpp - Word for Windows import: the paragraph emitter and the tables (the
// row read ahead for its definition, rows, cells and the table end).
#include "ww_import.h"

#include "kit_memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Shading patterns: the density of patterns 0 to 13, the drawn pattern code of patterns 14 to 25.
static const uint8_t kShadePattern[12] = {8, 10, 14, 12, 16, 16, 8, 10, 14, 12, 4, 6};

Status ww_put_margins()
{
    WwImportState* st = ww.st;
    LeftRightMargins m;
    m.left = ww_twips(st->sect_out.left + st->para_out.left);
    m.right = ww_twips(st->sect_out.right + st->para_out.right);
    m.left_indent = ww_twips_signed(st->para_out.left);
    m.right_indent = ww_twips_signed(st->para_out.right);
    return ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, &m, sizeof m);
}

// Sorts the stops, merges those at one position, and drops implicit stops left of the margin.

static void tidy_tabs(TabList* p, int16_t left_margin)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (uint16_t i = 0; i + 1 < p->tab_count; ++i)
            if (p->tabs[i].pos > p->tabs[i + 1].pos) {
                WwTab t = p->tabs[i];
                p->tabs[i] = p->tabs[i + 1];
                p->tabs[i + 1] = t;
                swapped = true;
            }
    }
    uint16_t out = 0;
    for (uint16_t i = 0; i < p->tab_count; ++i) {
        WwTab t = p->tabs[i];
        if (t.origin == 0 && t.pos < left_margin) continue;
        if (out && p->tabs[out - 1].pos == t.pos) {
            p->tabs[out - 1].kind |= t.kind;
            p->tabs[out - 1].origin |= t.origin;
            continue;
        }
        p->tabs[out++] = t;
    }
    p->tab_count = out;
}

static bool same_tabs(const TabList* a, const WwPara* b)
{
    if (a->tab_count != b->tab_count) return false;
    // Stops that are the same bytes are the same stops; only others are compared field by field.
    if (a->tab_count == 0 || __builtin_memcmp(a->tabs, b->tabs, a->tab_count * sizeof(WwTab)) == 0) return true;
    for (uint16_t i = 0; i < a->tab_count; ++i)
        if (a->tabs[i].pos != b->tabs[i].pos || (a->tabs[i].kind & 0x3B) != (b->tabs[i].kind & 0x3B)) return false;
    return true;
}

static Status put_tabs(const TabList* p)
{
    WwImportState* st = ww.st;
    TabSetRecord t;
    for (int i = 0; i < TABSET_STOPS; ++i) t.pos[i] = TABSET_NO_STOP;
    for (int i = 0; i < 20; ++i) t.kind[i] = 0;
    uint16_t n = p->tab_count > TABSET_STOPS ? (uint16_t)TABSET_STOPS : p->tab_count;
    for (uint16_t i = 0; i < n; ++i) {
        t.pos[i] = ww_twips(p->tabs[i].pos);
        uint8_t k = (uint8_t)(p->tabs[i].kind & 3);
        if (p->tabs[i].kind & 0x38) k |= 4;
        t.kind[i / 2] |= (i & 1) ? k : (uint8_t)(k << 4);
    }
    // The rest are default stops after the last one.
    int32_t interval = st->default_tab > 0 ? st->default_tab : 720;
    int32_t left = st->sect_out.left;
    int32_t at = n ? p->tabs[n - 1].pos - left : 0;
    at = (at / interval + 1) * interval;
    int32_t limit = st->sect_out.width - st->sect_out.right;
    // The positions only grow: past the limit, every stop left stays as set above.
    for (uint16_t i = n; i < TABSET_STOPS && left + at <= limit; ++i, at += interval) t.pos[i] = ww_twips(left + at);
    t.base = 0xFFFF;
    return ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, &t, sizeof t);
}

static uint8_t align_token(uint8_t a)
{
    if (!ww.v1) return a;
    switch (a) {
    case 1: return JUSTIFY_RIGHT;
    case 2: return JUSTIFY_FULL;
    case 4: return JUSTIFY_CENTER;
    default: return JUSTIFY_LEFT;
    }
}

// A paragraph border: its shading colours, then a line entry for each side (left, right, top,
// bottom, between); a shadowed box has single lines with a shadow.
static Status put_border(const WwPara* p)
{
    uint8_t r[64] = {0};
    r[0] = BORDER_PARAGRAPH;
    uint8_t fore = p->shade_fore ? p->shade_fore : 17, back = p->shade_back ? p->shade_back : 17;
    ww_colour_rgb(fore, r + 1);
    r[4] = 100;
    ww_colour_rgb(back, r + 5);
    r[8] = 100;
    if (p->shade_pattern < 14) r[4] = kWwShadePercent[p->shade_pattern];
    else if (p->shade_pattern < 26) r[9] = kShadePattern[p->shade_pattern - 14];
    bool shadow = p->border_word == 7;
    static const uint8_t kShift[4] = {0, 4, 8, 12};
    for (int side = 0; side < 5; ++side) {
        uint8_t* e = r + 10 + 9 * side;
        uint8_t kind = shadow ? (side < 4 ? 1 : 0) : side < 4 ? (uint8_t)((p->border_word >> kShift[side]) & 0x0F) : p->border5;
        e[0] = kind;
        if (!kind) continue;
        ww_put16(e + 1, ww_twips(p->border_space[side] > 0 ? p->border_space[side] : 0));
        ww_put16(e + 3, ww_twips(side < 2 ? p->dist_x : p->dist_y));
        ww_colour_rgb(p->border_colour[side] ? p->border_colour[side] : 1, e + 5);
        e[8] = 100;
    }
    if (shadow) {
        r[45] = 2;
        ww_put16(r + 46, 72);
    }
    return ww_put(TK_GROUP_MARK, TK_MARK_BORDER, r, sizeof r);
}

// Whether the paragraph's borders differ from those put last: the kinds, or (with a border) the
// colours and spacings the border record carries.
static bool border_differs(const WwPara* p, const WwPara* o)
{
    if (p->border_flags != o->border_flags || p->border_word != o->border_word) return true;
    if (!p->border_word && !p->border5) return false;
    if (p->border5 != o->border5) return true;
    for (int i = 0; i < 5; ++i)
        if (p->border_colour[i] != o->border_colour[i] || p->border_space[i] != o->border_space[i]) return true;
    return false;
}

Status ww_emit_paragraph_changes()
{
    WwImportState* st = ww.st;
    WwPara* p = &st->para;
    WwPara* o = &st->para_out;
    Status s = ST_OK;
    if (!ww.v1 && !st->in_frame && !st->frame_pending && !p->framed && border_differs(p, o)) {
        o->border_flags = p->border_flags;
        o->border_word = p->border_word;
        o->border5 = p->border5;
        for (int i = 0; i < 5; ++i) {
            o->border_colour[i] = p->border_colour[i];
            o->border_space[i] = p->border_space[i];
        }
        s = put_border(p);
        if (s) return s;
    }
    if (p->first != o->first || p->first) {
        o->first = p->first;
        if (p->first) {
            uint8_t rec[3] = {0x82, 0, 0};
            ww_put16(rec + 1, (uint16_t)ww_twips_signed(p->first));
            s = ww_put(TK_GROUP_SET, TK_SET_ADVANCE, rec, 3);
            if (s) return s;
        }
    }
    if ((p->before || p->after) && !st->sending_style) {
        ParaSpacingRecord r;
        r.before = ww_twips(p->before);
        r.after = ww_twips(st->style_sheet_mode && p->after >= 200 ? 0 : p->after);
        s = ww_put(TK_GROUP_MARK, TK_MARK_PARA_SPACING, &r, sizeof r);
        if (s) return s;
    }
    if (p->align != o->align) {
        o->align = p->align;
        s = ww_put_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, align_token(p->align), 1);
        if (s) return s;
    }
    // The stops as tidied: those tidied last when the same stops come at the same margin.
    uint16_t in_count = p->tab_count < WW_TABS ? p->tab_count : (uint16_t)WW_TABS;
    if (!(st->tidy_valid && st->tidy_left == st->sect_out.left && st->tidy_in.tab_count == in_count &&
          (in_count == 0 || __builtin_memcmp(st->tidy_in.tabs, p->tabs, in_count * sizeof(WwTab)) == 0))) {
        st->tidy_in.tab_count = st->tidy_out.tab_count = in_count;
        __builtin_memcpy(st->tidy_in.tabs, p->tabs, in_count * sizeof(WwTab));
        __builtin_memcpy(st->tidy_out.tabs, p->tabs, in_count * sizeof(WwTab));
        tidy_tabs(&st->tidy_out, st->sect_out.left);
        st->tidy_left = st->sect_out.left;
        st->tidy_valid = 1;
    }
    const TabList* tabs = &st->tidy_out;
    if (!same_tabs(tabs, o)) {
        o->tab_count = tabs->tab_count;
        for (uint16_t i = 0; i < tabs->tab_count; ++i) o->tabs[i] = tabs->tabs[i];
        s = put_tabs(tabs);
        if (s) return s;
    }
    if (p->keep != o->keep && !st->style_sheet_mode) {
        uint8_t before = o->keep;
        o->keep = p->keep;
        if ((p->keep & 0x06) && !(before & 0x04)) {
            uint8_t rec[3] = {0, 0, 0};
            s = ww_put(TK_BLOCK_PROTECT, 0, rec, 3);
            if (s) return s;
        }
    }
    if (p->line != o->line) {
        int16_t L = p->line, E = o->line;
        if (E < 0) s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, nullptr, 3);
        if (!s && E != 240 && L < 0) {
            uint8_t rec[2];
            ww_put16(rec, 256);
            s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, rec, 2);
        }
        if (!s && L < 0) {
            LineHeight h = {ww_twips(-L), 0};
            s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, &h, sizeof h);
        } else if (!s && !(L == 240 && E < 0)) {
            uint16_t v = E == 0 ? 256 : (uint16_t)(((L / 240) << 8) | ((L % 240) * 256 / 240));
            uint8_t rec[2];
            ww_put16(rec, v);
            s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, rec, 2);
        }
        o->line = L;
    }
    return s;
}

// ---- tables -----------------------------------------------------------------------------------------

Status ww_leave_table()
{
    WwImportState* st = ww.st;
    Status s = ST_OK;
    bool comment = st->comment_open != 0;
    if (comment) s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
    if (!s) s = ww_put(TK_GROUP_TABLE, TK_TABLE_OFF, nullptr, 0);
    st->table_open = 0;
    st->cell_pending = st->row_ended = 0;
    st->table_out = WwTable();
    if (!s && st->sect_out.columns > 1) s = ww_put(TK_COLUMNS_ON, 0, nullptr, 0);
    if (!s && comment) s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 1, 1);
    return s;
}

static bool same_table(const WwTable* a, const WwTable* b)
{
    if (a->left != b->left || a->gap != b->gap || a->justify != b->justify || a->cell_count != b->cell_count) return false;
    for (uint8_t i = 0; i < a->cell_count; ++i)
        if (a->width[i] != b->width[i]) return false;
    return true;
}

static Status put_cell()
{
    WwImportState* st = ww.st;
    uint8_t i = st->cell_index;
    if (i < WW_CELLS && (st->table_out.merge[i] & 0x80)) return ST_OK;
    Status s = ww_flush();
    if (s) return s;
    TableCellRecord* c = (TableCellRecord*)ww.tk->data;
    kit_clear(c, sizeof(TableCellRecord));  // the library's clear: the compiler's string store costs more
    c->column = i;
    c->col_span = (uint8_t)((i < WW_CELLS && !ww.v1 ? st->table_out.merge[i] : 0) + 1);
    c->row_span = 1;
    uint8_t a = align_token(st->para.align);
    if (a) {
        c->flags |= CELL_OWN_ALIGN;
        c->align = a;
    }
    if (i < WW_CELLS && !ww.v1) {
        const WwTable* t = &st->table_out;
        if (t->border_colour[i]) {
            c->colour_flags |= 0x04;
            ww_colour_rgb(t->border_colour[i], c->border_rgbp);
            c->border_rgbp[3] = 100;
        }
        uint8_t p = t->shade[i];
        if (p) {
            // Patterns up to 13 are a density; the others are drawn, at full strength.
            c->colour_flags |= 0x08;
            uint8_t percent = p < 14 ? kWwShadePercent[p] : 100;
            ww_colour_rgb(t->fore[i] ? t->fore[i] : 17, c->fore_rgbp);
            ww_colour_rgb(t->back[i] ? t->back[i] : 17, c->back_rgbp);
            c->fore_rgbp[3] = c->back_rgbp[3] = percent;
            if (p >= 14 && p < 26) c->pattern = kShadePattern[p - 14];
        }
    }
    ww.tk->length = sizeof(TableCellRecord);
    if (st->quiet) return ST_OK;
    return emit_token(TK_GROUP_TABLE, TK_TABLE_CELL, sizeof(TableCellRecord));
}

// Reads on to the paragraph that ends the row, where the row's table codes are. Each paragraph's
// codes apply to a cleared row: it is cleared again only after codes that changed it.
static void read_row_ahead(uint32_t cp, uint32_t limit, WwTable* out)
{
    WwImportState* st = ww.st;
    WwPara saved;
    ww_para_copy(&saved, &st->para);
    uint8_t cs = st->cur_style, ps = st->prev_style;
    WwRunMark mark;
    ww_mark_run(&st->pbins, &mark);
    // The row records go through the library's routines: the compiler's string moves cost more.
    kit_clear(&st->table, sizeof st->table);
    st->row_reading = 1;
    st->pend_count = st->pend_taken = 0;
    bool changed = false;
    for (uint32_t guard = 0; cp < limit && guard < 4096; ++guard) {
        if (changed) kit_clear(&st->table, sizeof st->table);
        ww_set_paragraph(cp, limit);
        changed = ww_codes_beyond_para != 0;
        if (st->para.row_end || !st->para.in_table) break;
        // The next paragraph starts after this one's end: the end just found when it is a 10 or
        // a 7, else the first of them.
        uint32_t c = st->para_end, fc = 0;
        uint8_t b = 0;
        bool at_end = c >= cp && c < limit && ww_cp_to_fc(c, &fc) && ww_byte_at(fc, &b);
        if (at_end && b == WWT_CR && c + 1 < limit) {
            // A 13 on its own ends the paragraph, so no 10 or 7 comes before it: the search below
            // would find the byte after it when that is one.
            uint32_t f2 = 0;
            uint8_t n = 0;
            if (ww_cp_to_fc(c + 1, &f2) && ww_byte_at(f2, &n) && (n == WWT_LF || n == WWT_CELL)) {
                ++c;
                b = n;
            }
        }
        if (!(at_end && (b == WWT_LF || b == WWT_CELL))) {
            c = cp;
            while (c < limit) {
                const uint8_t* p = nullptr;
                uint32_t n = ww_text_span(c, limit, &p), i = 0;
                if (!n) break;
#if defined(__SSE2__)
                // Sixteen bytes at a time while none of them is a 10 or a 7.
                const __m128i lf = _mm_set1_epi8(WWT_LF), cell = _mm_set1_epi8(WWT_CELL);
                while (i + 16 <= n) {
                    __m128i x = _mm_loadu_si128((const __m128i*)(p + i));
                    unsigned m = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cell)));
                    if (m) {
                        i += (uint32_t)__builtin_ctz(m);
                        break;
                    }
                    i += 16;
                }
#endif
                while (i < n && p[i] != WWT_LF && p[i] != WWT_CELL) ++i;
                c += i;
                if (i < n) break;
            }
        }
        if (c <= cp && c < limit) c = cp;
        cp = c + 1;
    }
    st->row_reading = 0;
    // The walk takes the row's paragraphs again from its first one: the run before it is the one
    // to go on from.
    ww_back_to_run(&st->pbins, &mark);
    kit_copy(out, &st->table, sizeof *out);
    ww_para_copy(&st->para, &saved);
    st->cur_style = cs;
    st->prev_style = ps;
}

static Status start_row(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    WwTable t;
    read_row_ahead(cp, limit, &t);
    Status s = ST_OK;
    if (!st->table_open || !same_table(&t, &st->table_out)) {
        if (st->table_open) {
            s = ww_put(TK_GROUP_TABLE, TK_TABLE_OFF, nullptr, 0);
            if (s) return s;
        } else if (!ww.v1 && st->sect_out.columns > 1) {
            s = ww_put(TK_COLUMNS_END_EOL, 0, nullptr, 0);
            if (s) return s;
        }
        kit_copy(&st->table_out, &t, sizeof t);
        s = ww_flush();
        if (s) return s;
        TableDefinition* d = (TableDefinition*)ww.tk->data;
        ww.s->clear_memory(d, sizeof(TableDefinition));
        d->flags = t.left > 0 ? 4 : t.justify;
        d->left_edge = ww_twips(t.left);
        d->left_edge_22 = ww_twips(st->sect_out.left + t.left);
        int32_t gap = ww_twips(t.gap) - t.widest / 2;
        d->gutter_left = d->gutter_right = (uint16_t)(gap > 0 ? gap : 0);
        d->carried_12[0] = 40;
        d->column_count = t.cell_count ? t.cell_count : 1;
        d->shading = st->para.shade_percent ? st->para.shade_percent : 10;
        for (uint8_t i = 0; i < t.cell_count; ++i) d->width[i] = ww_twips(t.width[i]);
        if (!t.cell_count) d->width[0] = ww_twips(st->sect_out.width - st->sect_out.left - st->sect_out.right);
        ww.tk->length = sizeof(TableDefinition);
        if (!st->quiet) s = emit_token(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
        if (s) return s;
        st->table_open = 1;
    } else {
        kit_copy(&st->table_out, &t, sizeof t);
    }
    TableRowRecord r;  // the bytes put are all set below
    r.row_flags = t.row_height < 0 ? 1 : 3;
    r.height = ww_twips(t.row_height < 0 ? -t.row_height : t.row_height);
    uint8_t n = t.cell_count > ROW_BORDER_WORDS ? (uint8_t)ROW_BORDER_WORDS : t.cell_count;
    r.border_bytes = (uint8_t)(2 * n);
    for (uint8_t i = 0; i < n; ++i)
        r.border[i] = (uint16_t)((t.kind_top[i] & 7) | (t.kind_left[i] & 7) << 3 | (t.kind_bottom[i] & 7) << 8 |
                                 (t.kind_right[i] & 7) << 11 | (t.shade[i] ? ROW_BORDER_SHADED : 0));
    s = ww_put(TK_GROUP_TABLE, TK_TABLE_ROW, &r, (uint16_t)(4 + 2 * n));
    if (s) return s;
    st->cell_index = 0;
    st->row_ended = st->cell_pending = 0;
    return put_cell();
}

Status ww_table_paragraph_full(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    if (st->depth && !st->table_open && !st->para.in_table) return ST_OK;
    if (st->para.in_table) {
        if (!st->table_open || st->row_ended) return start_row(cp, limit);
        if (st->cell_pending && !st->para.row_end) {
            st->cell_pending = 0;
            if (st->cell_index < 255) ++st->cell_index;
            return put_cell();
        }
        if (st->para.row_end) st->cell_pending = 0;
        return ST_OK;
    }
    if (st->table_open) return ww_leave_table();
    return ST_OK;
}

Status ww_table_cell_mark()
{
    WwImportState* st = ww.st;
    if (!st->table_open) return ST_OK;
    st->cell_pending = 1;
    if (st->para.row_end) st->row_ended = 1;
    return ST_OK;
}
