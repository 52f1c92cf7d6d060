// rtf_import_document.cpp - document and section words of rtf_import, the document setup and the
// section emitter that turns section values into page, column, page-number and line-number tokens.
#include <stddef.h>
#include <string.h>

#include "rtf_import.h"
#include "inline_hints.h"

static uint16_t absval(int16_t v) { return (uint16_t)(v < 0 ? -v : v); }

void set_document_defaults()
{
    DocumentFormat& d = S->doc;
    d.paper_width = RTF_PAPER_WIDTH;
    d.paper_height = RTF_PAPER_HEIGHT;
    d.margin_left = d.margin_right = RTF_MARGIN_LR;
    d.margin_top = d.margin_bottom = RTF_MARGIN_TB;
    d.default_tab = RTF_DEFAULT_TAB;
    d.note_flags = 0x08;
    d.footnote_start = d.pgn_start = d.line_start = 1;
    d.rev_attr = d.rev_bar = 3;
    d.flags = 0x08;
}

void set_section_defaults()
{
    SectionFormat& s = S->sec;
    g_sv->clear_memory(&s, sizeof s);
    const DocumentFormat& d = S->doc;
    s.break_kind = 2;
    s.page_height = d.paper_height;
    s.page_width = d.paper_width;
    s.margin_left = d.margin_left;
    s.margin_right = d.margin_right;
    s.margin_top = d.margin_top;
    s.margin_bottom = d.margin_bottom;
    s.gutter = d.gutter;
    s.landscape = d.flags & 0x01;
    s.facing = d.facing;
    s.pgn_start = (uint8_t)d.pgn_start;
    s.pgn_x = s.pgn_y = s.header_y = s.footer_y = 720;
    s.line_x = 270;
    s.line_start = 1;
    s.col_gap = 720;
}

void h_ansi() {}

void h_deff() { S->doc.default_font = S->param > 256 || S->param < 0 ? 0 : (uint16_t)S->param; }

void h_doc()
{
    DocumentFormat& d = S->doc;
    uint16_t v = (uint16_t)S->param;
    switch (S->key_arg) {
    case 0: d.paper_width = v; break;
    case 1: d.paper_height = v; break;
    case 2: d.margin_left = absval(S->param); break;
    case 3: d.margin_right = absval(S->param); break;
    case 4: d.margin_top = absval(S->param); break;
    case 5: d.margin_bottom = absval(S->param); break;
    case 6: d.facing = 1; break;
    case 7: d.gutter = v; break;
    case 8: d.flags |= 0x01; S->sec.landscape = 1; break;
    case 9: d.default_tab = v; break;
    case 10: d.widow = 1; break;
    case 11: d.hyph_zone = v; break;
    case 12: d.flags |= 0x08; d.revisions_given = 1; break;
    case 13: d.flags |= 0x08; d.rev_attr = (uint8_t)v; d.revisions_given = 1; break;
    case 14: d.flags |= 0x08; d.rev_bar = (uint8_t)v; d.revisions_given = 1; break;
    case 15: d.footnote_start = v; break;
    case 16: d.note_flags |= 0x80; break;
    case 17: d.pgn_start = v; break;
    case 18: d.line_start = v; break;
    case 19: d.note_flags |= 0x04; skip_group(); break;
    }
}

void h_notepos()
{
    S->doc.note_flags = (uint8_t)((S->doc.note_flags & ~0x78) | S->key_arg);
    S->endnotes_given = (S->key_arg & 0x18) != 0;
}

void h_sectd()
{
    set_section_defaults();
    S->title_page = 0;
    S->hold_text = 0;
    S->formats_flushed = 0;
}

void h_sbk() { S->sec.break_kind = (uint8_t)S->key_arg; }

void h_sec()
{
    SectionFormat& s = S->sec;
    uint16_t v = (uint16_t)S->param;
    switch (S->key_arg) {
    case 0: s.pgn_start = v; break;
    case 1: s.pgn_restart = 1; break;
    case 2: s.page_width = v; break;
    case 3: s.page_height = v; break;
    case 4: s.margin_left = v; break;
    case 5: s.margin_right = v; break;
    case 6: s.margin_top = absval(S->param); break;
    case 7: s.margin_bottom = absval(S->param); break;
    case 8: s.gutter = v; break;
    case 9: s.landscape = (uint8_t)v; break;
    case 10: s.facing = (uint8_t)v; break;
    case 11: s.pgn_x = v; break;
    case 12: s.pgn_y = v; break;
    case 13: s.header_y = v; break;
    case 14: s.footer_y = v; break;
    case 15:
        s.line_mod = v;
        if (v && s.line_mode == 0) s.line_mode = 2;
        break;
    case 16: s.line_x = v ? v : 360; break;
    case 17: s.line_start = v; break;
    case 18: s.cols = (uint8_t)v; break;
    case 19: s.col_gap = v; break;
    case 20: s.line_between = 1; break;
    case 21:
        if (S->doc.note_flags & 0x18) s.endnotes_here = 1;
        break;
    }
}

void h_pgnstyle() { S->sec.pgn_style = (uint8_t)S->key_arg; }

void h_linemode()
{
    S->sec.line_mode = (uint8_t)S->key_arg;
    if (S->key_arg == 1) S->sec_put.line_mode = 0xFF;  // \linerestart: the mode is put again
}

void h_vertalign() { S->sec.vert_align = (uint8_t)S->key_arg; }

// \titlepg: the first-page header and footer lists are replayed on their own first.
void h_titlepg() { S->title_page = 1; }

static uint16_t default_as_twips(uint16_t units) { return (uint16_t)((uint16_t)(units / 5u) * 6u); }

static void put_page_size(uint16_t height, uint16_t width, uint8_t landscape)
{
    PageSizeRecord* r = (PageSizeRecord*)tdata();
    r->height = cvt(height);
    r->width = cvt(width);
    r->landscape = landscape ? 1 : 0;
    emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof(PageSizeRecord));
}

static void put_lr_margins(uint16_t left, uint16_t right)
{
    LeftRightMargins* r = (LeftRightMargins*)tdata();
    r->left = cvt(left);
    r->right = cvt(right);
    emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
}

static void put_tb_margins(uint16_t top, uint16_t bottom)
{
    TopBottomMargins* r = (TopBottomMargins*)tdata();
    r->top = cvt(top);
    r->bottom = cvt(bottom);
    emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof(TopBottomMargins));
}

void emit_document_setup()
{
    PageDefaults* pd = g_cc->defaults ? g_cc->defaults->page_defaults : nullptr;
    if (!pd) return;
    DocumentFormat& d = S->doc;
    S->page_height_put = d.paper_height;
    S->page_width_put = d.paper_width;
    S->landscape_put = d.flags & 0x01;
    if (default_as_twips(pd->page_width) != d.paper_width || default_as_twips(pd->page_height) != d.paper_height)
        put_page_size(d.paper_height, d.paper_width, d.flags & 0x01);
    S->margin_left_put = d.margin_left;
    S->margin_right_put = d.margin_right;
    if (default_as_twips(pd->left_margin) != d.margin_left || default_as_twips(pd->right_margin) != d.margin_right)
        put_lr_margins(d.margin_left, d.margin_right);
    if ((d.gutter || (d.flags & 0x08)) && !S->binding_done) {
        S->binding_done = 1;
        BindingRecord* b = (BindingRecord*)tdata();
        b->gutter = cvt(d.gutter);
        // Revision bars only for a document that asks for revision marking: readers of the record
        // turn marking on, which a document without it must not get.
        if (d.rev_bar && d.revisions_given) {
            b->flags = 0x04;
            if (d.facing || d.rev_bar == 3) b->flags |= 0x02;
            b->carried_2 = 124;
        }
        emit(TK_GROUP_DOC, TK_DOC_BINDING, sizeof(BindingRecord));
        S->sec_put.gutter = d.gutter;
    }
    S->margin_top_put = d.margin_top;
    S->margin_bottom_put = d.margin_bottom;
    if (default_as_twips(pd->top_margin) != d.margin_top || default_as_twips(pd->bottom_margin) != d.margin_bottom)
        put_tb_margins(d.margin_top, d.margin_bottom);
    S->facing_put = d.facing;
    if (d.default_tab != RTF_DEFAULT_TAB) {
        tab_reset(&G()->para);
        // A tab set of 19 stops every default tab from the left margin.
        TabSetRecord* t = (TabSetRecord*)tdata();
        for (int i = 0; i < TABSET_STOPS; i++)
            t->pos[i] = i < RTF_TABS_PUT ? cvt((uint16_t)(i * d.default_tab + d.margin_left)) : (uint16_t)TABSET_NO_STOP;
        t->base = cvt(S->margin_left_put);
        emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof(TabSetRecord));
    }
    if (d.widow) emit_simple(TK_WIDOW_ORPHAN_ON);
    if (d.hyph_zone) {
        int16_t w = (int16_t)(d.paper_width - d.margin_left - d.margin_right);
        if (w != 0) {  // a line of no width has no zone
            int32_t z = (int16_t)d.hyph_zone / 14;
            uint8_t* p = tdata();
            p[0] = (uint8_t)((uint32_t)(uint16_t)(z * 1000 / w) * 256u / 100u);
            p[1] = (uint8_t)((uint32_t)(uint16_t)(z * 400 / w) * 256u / 100u);
            emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, 2);
            emit_simple(TK_HYPHENATION_ON);
        }
    }
    if (d.pgn_start != 1) S->sec.pgn_restart = (uint8_t)d.pgn_start;
    if (d.footnote_start != 1) {
        S->note_number = (uint16_t)(d.footnote_start - 1);
        S->note_char_put = 0;
    }
    uint16_t keep = G()->chr.font;
    G()->chr.font = d.default_font;
    emit_character_format_changes();
    G()->chr.font = keep;
}

// Equal bytes of two records of one size, compared a word at a time (inline, the sizes are known).
template <size_t N> static inline XLAT_ALWAYS_INLINE bool same_bytes(const void* a, const void* b)
{
    const uint8_t* x = (const uint8_t*)a;
    const uint8_t* y = (const uint8_t*)b;
    uint64_t diff = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i + 8 <= N; i += 8) {
        uint64_t u, v;
        memcpy(&u, x + i, 8);
        memcpy(&v, y + i, 8);
        diff |= u ^ v;
    }
    constexpr size_t t = N & ~(size_t)7;
    if constexpr ((N & 4) != 0) {
        uint32_t u, v;
        memcpy(&u, x + t, 4);
        memcpy(&v, y + t, 4);
        diff |= u ^ v;
    }
    if constexpr ((N & 2) != 0) {
        uint16_t u, v;
        memcpy(&u, x + t + (N & 4), 2);
        memcpy(&v, y + t + (N & 4), 2);
        diff |= (uint16_t)(u ^ v);
    }
    if constexpr ((N & 1) != 0) diff |= (uint64_t)(x[N - 1] ^ y[N - 1]);
    return diff == 0;
}

void emit_section_changes()
{
    SectionFormat& s = S->sec;
    SectionFormat& p = S->sec_put;
    // The section as it was put, no break or page number waiting, the page and margins as put:
    // nothing below puts anything, only what it notes is noted.
    if (!S->pending_page_break && !S->pending_odd_even && !s.pgn_restart && same_bytes<sizeof(SectionFormat)>(&s, &p) &&
        s.page_height == S->page_height_put && s.page_width == S->page_width_put && s.landscape == S->landscape_put &&
        s.margin_top == S->margin_top_put && s.margin_bottom == S->margin_bottom_put &&
        s.margin_left == S->margin_left_put && s.margin_right == S->margin_right_put) {
        if (((S->doc.note_flags & 0x08) || s.endnotes_here) && !(S->doc.note_flags & 0x10)) S->endnote_placement = 1;
        S->break_kind_put = s.break_kind;
        return;
    }
    p.break_kind = s.break_kind;
    bool new_page = false;
    if (s.break_kind == 2 || s.break_kind == 4 || s.break_kind == 8) {
        if (S->pending_page_break) {
            new_page = true;
            emit_simple(TK_HARD_PAGE);
            if (S->rearm) {
                S->rearm = 0;
                S->replay_pending = 1;
            }
        }
        if (s.break_kind != 2 && S->pending_odd_even) emit_byte(TK_GROUP_SET, TK_SET_FORCE_PAGE, s.break_kind == 8 ? 1 : 0);
    }
    S->pending_page_break = S->pending_odd_even = 0;
    if (s.page_height != S->page_height_put || s.page_width != S->page_width_put || s.landscape != S->landscape_put) {
        S->page_height_put = s.page_height;
        S->page_width_put = s.page_width;
        S->landscape_put = s.landscape;
        if (!fragment()) put_page_size(s.page_height, s.page_width, s.landscape);
    }
    // Centring is put once for the page that starts the section, not again before every character.
    if (s.vert_align == 2 && (p.vert_align != 2 || new_page)) emit_simple(TK_CENTER_PAGE);
    p.vert_align = s.vert_align;
    if (((S->doc.note_flags & 0x08) || s.endnotes_here) && !(S->doc.note_flags & 0x10)) S->endnote_placement = 1;
    if (s.cols != p.cols || s.col_gap != p.col_gap) {
        if (p.cols > 1) emit_simple(S->break_kind_put == 0 ? TK_COLUMNS_END_EOL : TK_COLUMNS_END_EOP);
        p.cols = s.cols;
        p.col_gap = s.col_gap;
        uint8_t n = s.cols > RTF_COLUMNS_MAX ? RTF_COLUMNS_MAX : s.cols;  // a column definition holds 24
        if (n > 1) {
            int32_t w = ((int32_t)s.col_gap * (1 - n) + s.page_width - s.margin_left - s.margin_right) / n;
            ColumnDefinition* c = (ColumnDefinition*)tdata();
            c->count_flags = n;
            for (int i = 0; i < n; i++) {
                int32_t left = i * (s.col_gap + w) + s.margin_left;
                c->edges[2 * i] = cvt((uint16_t)left);
                c->edges[2 * i + 1] = cvt((uint16_t)(left + w));
            }
            emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof(ColumnDefinition));
            emit_simple(TK_COLUMNS_ON);
        }
    }
    S->break_kind_put = s.break_kind;
    if (s.pgn_x != p.pgn_x || s.pgn_y != p.pgn_y) {
        p.pgn_x = s.pgn_x;
        p.pgn_y = s.pgn_y;
        uint8_t pos;
        if (s.pgn_x < 4560) pos = s.pgn_y < 7920 ? 3 : 7;
        else if (s.pgn_x > 9120) pos = (uint8_t)((s.pgn_y < 7920 ? 1 : 5) + (s.facing ? 3 : 0));
        else pos = s.pgn_y < 7920 ? 2 : 6;
        PageNumPosRecord* r = (PageNumPosRecord*)tdata();
        r->position = pos;
        r->value = 200;
        emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, sizeof(PageNumPosRecord));
    }
    if (s.pgn_style != p.pgn_style || s.pgn_restart || s.pgn_start != p.pgn_start) {
        p.pgn_style = s.pgn_style;
        p.pgn_start = s.pgn_start;
        uint16_t number = s.pgn_start ? s.pgn_start : 1;
        uint8_t style = 0;
        switch (s.pgn_style) {
        case 2: case 8: style = 3; number |= 0x8000; break;
        case 4: case 16: style = 1; number |= 0x8000; break;
        case 32: style = 0x40; break;
        case 64: style = 0x80; break;
        }
        PageNumberRecord* r = (PageNumberRecord*)tdata();
        r->number = number;
        r->style = style;
        emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, sizeof(PageNumberRecord));
        s.pgn_restart = 0;
    }
    if (s.line_mode != p.line_mode) {
        p.line_mode = s.line_mode;
        p.line_x = s.line_x;
        p.line_start = s.line_start;
        p.line_mod = s.line_mod;
        LineNumberingRecord* r = (LineNumberingRecord*)tdata();
        r->flags = (uint8_t)(0x80 + (s.line_mod & 0x1F));
        r->position = cvt((uint16_t)(s.margin_left - s.line_x));
        switch (s.line_mode) {
        case 1: r->start = s.line_start; S->line_continuous = 1; break;
        case 2: r->flags += 0x20; r->start = s.line_start; S->line_continuous = 0; break;
        case 4:
            if (!S->line_continuous) r->start = s.line_start;
            S->line_continuous = 1;
            break;
        default: r->flags = 0; r->position = 0; r->start = 0; S->line_continuous = 0; break;
        }
        if (r->start || r->flags == 0) emit(TK_GROUP_SET, TK_SET_LINE_NUMBERING, sizeof(LineNumberingRecord));
        else g_sv->clear_memory(tdata(), sizeof(LineNumberingRecord));
    }
    if (s.margin_top != S->margin_top_put || s.margin_bottom != S->margin_bottom_put) {
        S->margin_top_put = s.margin_top;
        S->margin_bottom_put = s.margin_bottom;
        if (!fragment()) put_tb_margins(s.margin_top, s.margin_bottom);
    }
    if (s.margin_left != S->margin_left_put || s.margin_right != S->margin_right_put) {
        S->margin_left_put = s.margin_left;
        S->margin_right_put = s.margin_right;
        if (!fragment()) put_lr_margins(s.margin_left, s.margin_right);
    }
}

void ensure_document_setup()
{
    if (!S->setup_done) {
        S->setup_done = 1;
        if (!fragment()) emit_document_setup();
    }
}


// A flush of the pending formats outside boxes, side-by-side columns and the style sheet, with no
// page break or list number waiting, reads in its section and paragraph part only what FlushInputs
// keeps (and a new paragraph's indents and the space after); the character formats it puts after
// them are no input of that part. After such a part that put nothing, those inputs are as it left
// them; a later flush that finds them the same puts nothing in that part either, so only what it
// would set is set, and only the character formats are compared and put.
static inline XLAT_ALWAYS_INLINE bool flush_outside_special()
{
    const GroupRecord* g = G();
    const ParaProps& c = g->para.p;
    return S->setup_done && !S->in_stylesheet && !S->sbs_active && !S->text_box_open && !S->list_unit_count &&
           !S->pending_page_break && !S->pending_odd_even && c.framed == S->para_put.p.framed;
}

static void keep_flush_inputs()
{
    const GroupRecord* g = G();
    FlushInputs& f = S->settled;
    f.para = g->para.p;
    f.para_put = S->para_put.p;
    f.sec = S->sec;
    f.sec_put = S->sec_put;
    f.tab_stamp = g->para.tab_stamp;
    f.tabs_put_stamp = S->tabs_put_stamp;
    f.tabs_put_gen = S->tabs_put_gen;
    f.page_height_put = S->page_height_put;
    f.page_width_put = S->page_width_put;
    f.margin_left_put = S->margin_left_put;
    f.margin_right_put = S->margin_right_put;
    f.margin_top_put = S->margin_top_put;
    f.margin_bottom_put = S->margin_bottom_put;
    f.default_tab = S->doc.default_tab;
    f.doc_margin_left = S->doc.margin_left;
    f.tab_count = g->para.tab_count;
    f.tab_count_put = S->tab_count_put;
    f.tabs_put_n = S->tabs_put_n;
    f.tab_set_put = S->tab_set_put;
    f.landscape_put = S->landscape_put;
    f.break_kind_put = S->break_kind_put;
    f.note_flags = S->doc.note_flags;
    f.endnote_placement = S->endnote_placement;
    f.comment_depth = S->comment_depth;
    f.cell_put = S->cell_put;
    f.cell_index = S->cell_index;
    f.cell_counter = S->cell_counter;
    f.new_row = S->new_row;
    f.table_open = S->table_open;
}

// The inputs but the stops and the cells of the table (see flush_pending_formats).
static inline XLAT_ALWAYS_INLINE bool flush_inputs_kept_but_stops_and_cells()
{
    const GroupRecord* g = G();
    const FlushInputs& f = S->settled;
    return S->tabs_put_gen == f.tabs_put_gen && S->tabs_put_stamp == f.tabs_put_stamp &&
           S->tab_count_put == f.tab_count_put && S->tabs_put_n == f.tabs_put_n && S->tab_set_put == f.tab_set_put &&
           S->page_height_put == f.page_height_put && S->page_width_put == f.page_width_put &&
           S->margin_left_put == f.margin_left_put && S->margin_right_put == f.margin_right_put &&
           S->margin_top_put == f.margin_top_put && S->margin_bottom_put == f.margin_bottom_put &&
           S->doc.default_tab == f.default_tab && S->doc.margin_left == f.doc_margin_left &&
           S->landscape_put == f.landscape_put && S->break_kind_put == f.break_kind_put &&
           S->doc.note_flags == f.note_flags && S->endnote_placement == f.endnote_placement &&
           S->comment_depth == f.comment_depth && S->table_open == f.table_open &&
           same_bytes<sizeof(ParaProps)>(&g->para.p, &f.para) &&
           same_bytes<sizeof(ParaProps)>(&S->para_put.p, &f.para_put) &&
           same_bytes<sizeof(SectionFormat)>(&S->sec, &f.sec) && same_bytes<sizeof(SectionFormat)>(&S->sec_put, &f.sec_put);
}

static inline XLAT_ALWAYS_INLINE bool same_stops()
{
    return G()->para.tab_stamp == S->settled.tab_stamp && G()->para.tab_count == S->settled.tab_count;
}

static inline XLAT_ALWAYS_INLINE bool same_cells()
{
    const FlushInputs& f = S->settled;
    return S->cell_put == f.cell_put && S->cell_index == f.cell_index && S->cell_counter == f.cell_counter &&
           S->new_row == f.new_row;
}

// In a row of a table whose cells the table part has begun (no new row waiting), the part puts the
// next cell by what it reads of the row and the cell counters alone, and no other part reads those:
// a flush whose other inputs are found is that cell and nothing else. The kept inputs take the
// counters as the table part leaves them.
static inline bool next_cell_only()
{
    const FlushInputs& f = S->settled;
    return (G()->para.p.flags & PF_IN_TABLE) && S->cell_index && S->cell_index == f.cell_index && !S->new_row &&
           !f.new_row && S->cell_counter;
}

// After a flush whose section and paragraph part was found again or put nothing, and whose
// character part left its comment depth as it was, a flush that follows at once takes the path
// above and finds the characters as put: it would put nothing.
static inline bool found_again()
{
    return S->para_found && S->comment_depth == S->settled.comment_depth && same_char_format(G()->chr, S->chr_put);
}


static XLAT_NOINLINE void flush_formats_compared();

// The end of a flush whose inputs were found: what the paragraph and table parts set when they find
// their formats put, and the character formats put where they changed (with nothing to put,
// found_again needs no second look); the formats stay settled only where `may_settle`.
static inline XLAT_ALWAYS_INLINE void finish_found_flush(const ParaProps& c, bool may_settle)
{
    paragraph_part_found(c);
    GroupRecord* g = G();
    bool chars_put = same_char_format(g->chr, S->chr_put);
    if (!chars_put) put_character_format_changes();
    S->formats_flushed = 1;
    S->para_found = 1;
    S->formats_settled = may_settle && (chars_put ? S->comment_depth == S->settled.comment_depth : found_again());
}

// The common flush, whose inputs are found as the last one left them, is taken here; any other
// compares them, or puts them (out of line, so that this one saves few registers).
void flush_pending_formats()
{
    const ParaProps& c = G()->para.p;
    if (!flush_quiet(c) || !S->para_found || S->comment_depth != S->settled.comment_depth) {
        flush_formats_compared();
        return;
    }
    S->tabs_resettled = 0;
    finish_found_flush(c, true);
}

static XLAT_NOINLINE void flush_formats_compared()
{
    const ParaProps& c = G()->para.p;
    bool quiet = flush_quiet(c);
    bool found = quiet && S->para_found && S->comment_depth == S->settled.comment_depth;
    bool cell = false, resettle = false;
    if (!found && quiet && S->settled_valid && flush_outside_special()) {
        bool stops = same_stops(), cells = same_cells();
        if (stops && cells) {
            found = flush_inputs_kept_but_stops_and_cells();
        } else if (flush_inputs_kept_but_stops_and_cells() && (cells || next_cell_only())) {
            // A paragraph reset in a table row (\cell \pard \intbl): the next cell, and its stops
            // settled back into the kept entries without a tab set.
            cell = !cells;
            if (stops) {
                found = true;
            } else if ((c.flags & PF_IN_TABLE) && tabs_settle_to(&G()->para, S->settled.tab_stamp, S->settled.tab_count)) {
                found = resettle = true;
            }
        }
    }
    if (found) {
        S->tabs_resettled = resettle;
        if (cell) {
            table_tokens();
            FlushInputs& f = S->settled;
            f.cell_put = S->cell_put;
            f.cell_counter = S->cell_counter;
            f.new_row = S->new_row;
        }
        finish_found_flush(c, !cell && !resettle);
        return;
    }
    uint32_t tokens_before = S->tokens_put;
    S->tabs_resettled = 0;
    ensure_document_setup();
    emit_section_changes();
    apply_pending_paragraph_format();
    // A section and paragraph part that put nothing is found again by a later flush (see above).
    S->settled_valid = S->tokens_put == tokens_before && !S->tabs_resettled && !S->new_paragraph && flush_outside_special();
    if (S->settled_valid) keep_flush_inputs();
    emit_character_format_changes();
    S->formats_flushed = 1;
    if (S->list_unit_count) put_list_text();
    S->para_found = S->settled_valid && flush_outside_special();
    S->formats_settled = (S->tokens_put == tokens_before && !S->tabs_resettled) || found_again();
}
