// wordperfect6_export_groups.cpp - the group tokens of wordperfect6_export: page and paragraph
// format, fonts, headers, footers and notes as sub-document packets, tables.
#include "token_records_doc.h"
#include "wp6_charmap.h"
#include "wp6_export.h"

static uint16_t word_at(unsigned off) { return (uint16_t)(wx.tk->data[off] | wx.tk->data[off + 1] << 8); }

// ---- page and paragraph ------------------------------------------------------------------------------

static Status pagefmt(uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    Status s = ST_OK;
    switch (sub) {
    case TK_PAGEFMT_LR_MARGINS: {
        int16_t li = (int16_t)word_at(4), ri = (int16_t)word_at(6);
        uint16_t left = (uint16_t)(word_at(0) - li), right = (uint16_t)(word_at(2) - ri);
        wx.st->left_margin = word_at(0);
        s = wx_word_function(WP6_COLUMN, 0, left);
        if (s == ST_OK) s = wx_word_function(WP6_COLUMN, 1, right);
        if (s == ST_OK && li) s = wx_word_function(WP6_PARAGRAPH, 12, (uint16_t)li);
        if (s == ST_OK && ri) s = wx_word_function(WP6_PARAGRAPH, 13, (uint16_t)ri);
        return s;
    }
    case TK_PAGEFMT_TB_MARGINS:
        s = wx_word_function(WP6_PAGE, 0, word_at(0));
        return s == ST_OK ? wx_word_function(WP6_PAGE, 1, word_at(2)) : s;
    case TK_PAGEFMT_LINE_HEIGHT: return wx_word_function(WP6_PARAGRAPH, 0, d[2] ? 0 : word_at(0));
    case TK_PAGEFMT_LINE_SPACING: {
        uint16_t v = word_at(0);
        s = wx_begin_function(WP6_PARAGRAPH, 1, 0);
        if (s == ST_OK) s = wx_dword(v == 0xFFFF ? 0x1000000u : (uint32_t)v << 8);
        return s == ST_OK ? wx_end_function() : s;
    }
    case TK_PAGEFMT_HYPH_ZONE:
        s = wx_byte_function(WP6_PARAGRAPH, 2, d[0]);
        return s == ST_OK ? wx_byte_function(WP6_PARAGRAPH, 3, d[1]) : s;
    case TK_PAGEFMT_JUSTIFY: {
        static const uint8_t JUSTIFY[5] = {0, 1, 2, 3, 5};
        return wx_byte_function(WP6_PARAGRAPH, 5, d[0] < 5 ? JUSTIFY[d[0]] : 0);
    }
    case TK_PAGEFMT_SUPPRESS: return wx_byte_function(WP6_PAGE, 2, d[0]);
    case TK_PAGEFMT_TAB_SET: {
        const TabSetRecord* t = (const TabSetRecord*)d;
        unsigned n = 0;
        while (n < TABSET_STOPS && t->pos[n] != TABSET_NO_STOP) ++n;
        s = wx_begin_function(WP6_PARAGRAPH, 4, 0);
        bool absolute = t->base == TABSET_ABSOLUTE;
        if (s == ST_OK) s = wx_byte(absolute ? 0 : 1);
        if (s == ST_OK) s = wx_word(absolute ? 0 : t->base);
        if (s == ST_OK) s = wx_byte((uint8_t)n);
        for (unsigned i = 0; i < n && s == ST_OK; ++i) {
            s = wx_byte(tabset_stop_kind(t, i) & 0x0F);
            if (s == ST_OK) s = wx_word(t->pos[i]);
        }
        return s == ST_OK ? wx_end_function() : s;
    }
    case TK_PAGEFMT_PAGE_SIZE: {
        s = wx_begin_function(WP6_PAGE, 17, 0);
        for (int i = 0; i < 3 && s == ST_OK; ++i) s = wx_byte(0);
        if (s == ST_OK) s = wx_word(word_at(0));
        if (s == ST_OK) s = wx_word(word_at(2));
        if (s == ST_OK) s = wx_byte(d[4]);
        if (s == ST_OK) s = wx_byte(d[47]);
        if (s == ST_OK) s = wx_byte(0);
        return s == ST_OK ? wx_end_function() : s;
    }
    default: return ST_OK;
    }
}

// ---- fonts ----------------------------------------------------------------------------------------------

static uint16_t name_hash(const char* name)
{
    uint16_t h = 0;
    for (unsigned i = 0; i < 118 && name[i]; ++i) h = (uint16_t)(h * 31 + (uint8_t)name[i]);
    return (uint16_t)(h ? h : 1);
}

// A font packet (type 85): the typeface record with the face name; reused for the same name.
static Status font_packet(const char* name, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    uint16_t h = name_hash(name);
    for (uint8_t i = 0; i < st->font_count; ++i)
        if (st->fonts[i].hash == h) {
            *id = st->fonts[i].packet;
            return ST_OK;
        }
    unsigned n = 0;
    while (n < 59 && name[n]) ++n;
    Status s = wx_begin_packet(0, WP6_PK_FONT_REF, 1);
    if (s != ST_OK) return s;
    *id = wx_current_packet();
    for (int i = 0; i < 11 && s == ST_OK; ++i) s = wx_word(0);
    if (s == ST_OK) s = wx_word((uint16_t)(2 * n + 2));
    for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wx_word((uint8_t)name[i]);
    if (s == ST_OK) s = wx_word(0);
    Status e = wx_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK && st->font_count < WP6X_MAX_FONTS) st->fonts[st->font_count++] = Wp6Font{*id, h};
    return s;
}

// The document's initial font (252/12): its font packet, and the initial-font packet (type 37) that
// names it: the count of ids, the id, the size.
Status wx_initial_font(const FontDescriptor* fd)
{
    const char* name = fd->face_name[0] ? fd->face_name : fd->output_name;
    if (!name[0] || (wx.st->mode & WP6XM_BARE)) return ST_OK;
    uint16_t id = 0;
    Status s = font_packet(name, &id);
    if (s == ST_OK) s = wx_begin_packet(9, WP6_PK_INITIAL_FONT, 1);
    if (s != ST_OK) return s;
    s = wx_word(1);
    if (s == ST_OK) s = wx_word(id);
    if (s == ST_OK) s = wx_word(fd->point_size ? fd->point_size : 600);
    Status e = wx_end_packet();
    return s == ST_OK ? e : s;
}

Status wx_font(const FontDescriptor* fd, uint8_t sub)
{
    (void)sub;
    const char* name = fd->face_name[0] ? fd->face_name : fd->output_name;
    uint16_t size = fd->point_size ? fd->point_size : 600;
    Status s = ST_OK;
    if (name[0]) {
        uint16_t id = 0;
        s = font_packet(name, &id);
        if (s != ST_OK) return s;
        wx_push_id(id);
        s = wx_begin_function(WP6_CHARACTER, 26, 0);
        if (s == ST_OK) s = wx_word(size);
        if (s == ST_OK) s = wx_word(0);
        if (s == ST_OK) s = wx_word(0);
        if (s == ST_OK) s = wx_word(size);
        if (s == ST_OK) s = wx_end_function();
    }
    if (s == ST_OK) {
        s = wx_begin_function(WP6_CHARACTER, 27, 0);
        if (s == ST_OK) s = wx_word(size);
        if (s == ST_OK) s = wx_word(0);
        if (s == ST_OK) s = wx_word(0);
        if (s == ST_OK) s = wx_end_function();
    }
    return s;
}

static Status font(uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    switch (sub) {
    case TK_FONT_CHANGE: return wx_font((const FontDescriptor*)d, sub);
    case TK_FONT_COLOR: {
        Status s = wx_begin_function(WP6_CHARACTER, 24, 0);
        for (int i = 0; i < 3 && s == ST_OK; ++i) s = wx_byte(d[i]);
        if (s == ST_OK) s = wx_byte(100);
        return s == ST_OK ? wx_end_function() : s;
    }
    default: return ST_OK;
    }
}

// ---- headers, footers and notes ------------------------------------------------------------------------

static Status header_footer(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    Wp6SubDoc* top = st->subdoc_depth ? &st->subdocs[st->subdoc_depth - 1] : nullptr;
    if (top && top->kind == TK_GROUP_HF && top->sub == sub && (st->mode & WP6XM_IN_HF)) {
        uint8_t occ = top->occurrence;
        uint16_t id = 0;
        Status s = wx_end_subdoc(&id);
        st->mode &= (uint16_t)~WP6XM_IN_HF;
        if (s != ST_OK) return s;
        wx_push_id(id);
        s = wx_begin_function(WP6_HEADER_FOOTER, sub, 0);
        if (s == ST_OK) s = wx_byte(occ);
        return s == ST_OK ? wx_end_function() : s;
    }
    static const uint8_t OCCURRENCE[5] = {0, 3, 1, 0, 2};
    uint8_t o = wx.tk->data[0];
    uint8_t occ = o < 5 ? OCCURRENCE[o] : 3;
    st->mode |= WP6XM_IN_HF;
    return wx_begin_subdoc(TK_GROUP_HF, sub, occ);
}

static Status note(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    Wp6SubDoc* top = st->subdoc_depth ? &st->subdocs[st->subdoc_depth - 1] : nullptr;
    if (top && top->kind == TK_GROUP_NOTE && (st->mode & WP6XM_IN_NOTE)) {
        uint16_t id = 0;
        Status s = wx_end_subdoc(&id);
        st->mode &= (uint16_t)~(WP6XM_IN_NOTE | WP6XM_NOTE_TEXT);
        if (s != ST_OK) return s;
        uint8_t g = top->sub ? 2 : 0;
        wx_push_id(id);
        s = wx_empty_function(WP6_NOTE, g, 3);
        return s == ST_OK ? wx_empty_function(WP6_NOTE, (uint8_t)(g + 1), 3) : s;
    }
    // The note's number opens its text: the number display with the digits it shows.
    const NoteRecord* r = (const NoteRecord*)wx.tk->data;
    uint16_t* counter = &st->note_numbers[sub ? 1 : 0];
    uint16_t number = (r->flags & NOTE_CUSTOM_MARK) ? 0 : r->number;
    *counter = number ? number : (uint16_t)(*counter + 1);
    st->mode |= WP6XM_IN_NOTE;
    st->mode &= (uint16_t)~WP6XM_NOTE_TEXT;
    Status s = wx_begin_subdoc(TK_GROUP_NOTE, sub, 0);
    uint8_t kind = sub ? 16 : 14;
    if (s == ST_OK) s = wx_begin_function(WP6_NUMBER_DISPLAY, kind, 3);
    if (s == ST_OK) s = wx_byte(0);
    if (s == ST_OK) s = wx_end_function();
    char digits[6];
    int n = 0;
    for (uint16_t v = *counter; v && n < 5; v /= 10) digits[n++] = (char)('0' + v % 10);
    while (n > 0 && s == ST_OK) s = wx_byte((uint8_t)digits[--n]);
    if (s == ST_OK) s = wx_empty_function(WP6_NUMBER_DISPLAY, (uint8_t)(kind + 1), 3);
    if (s == ST_OK) s = wx_byte(WP6_SPACE);
    return s;
}

// ---- columns ------------------------------------------------------------------------------------------

// The column definition function: kind, row spacing 1.0, the count, then each column and gap as a
// fixed width; a count of 1 switches columns off.
static Status column_function(uint8_t n)
{
    Wp6ExportState* st = wx.st;
    Status s = wx_begin_function(WP6_COLUMN, 2, 0);
    if (s == ST_OK) s = wx_byte(n > 1 ? st->column_kind : 0);
    if (s == ST_OK) s = wx_dword(0x10000);
    if (s == ST_OK) s = wx_byte(n);
    uint16_t prev = st->left_margin ? st->left_margin : 1200;
    for (unsigned i = 0; n > 1 && i + 1 < 2u * n && i < 47 && s == ST_OK; ++i) {
        uint16_t e = st->column_edges[i];
        s = wx_byte(1);
        if (s == ST_OK) s = wx_word((uint16_t)(e > prev ? e - prev : 0));
        prev = e;
    }
    return s == ST_OK ? wx_end_function() : s;
}

Status wx_columns(uint8_t code)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    if (code == TK_GROUP_DEF) {
        uint8_t n = d[0] & 0x3F;
        st->column_count = n > WP6_MAX_COLUMN_PAIRS ? (uint8_t)WP6_MAX_COLUMN_PAIRS : n;
        st->column_kind = (d[0] & 0xC0) == 0x40 ? 2 : (d[0] & 0xC0) == 0x80 ? 3 : 0;
        for (unsigned i = 0; i < 47; ++i) st->column_edges[i] = word_at(1 + 2 * i);
        return ST_OK;
    }
    if (code == TK_COLUMNS_ON) {
        if (st->column_count < 2 || st->columns_on) return ST_OK;
        st->columns_on = true;
        return column_function(st->column_count);
    }
    if (!st->columns_on) return ST_OK;
    st->columns_on = false;
    return column_function(1);
}

// ---- dispatch of the groups ---------------------------------------------------------------------------

Status wx_group(uint8_t code, uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    switch (code) {
    case TK_GROUP_PAGEFMT: return pagefmt(sub);
    case TK_GROUP_FONT: return font(sub);
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) return wx_columns(code);
        if (sub >= TK_DEF_FILE_LINK && sub <= TK_DEF_DDE_END) return wx_mark(code, sub);
        if (sub == TK_DEF_PARA_BORDER) return wx_line_slots();
        if (sub == TK_DEF_MATH) return wx_math_definition();
        if (sub == TK_DEF_PARANUM) return wx_numbering_definition();
        if (sub >= TK_DEF_FIGURE_OPTS && sub <= TK_DEF_EQUATION_OPTS) return wx_box_options((uint8_t)(sub - TK_DEF_FIGURE_OPTS));
        return sub == TK_DEF_TABLE ? wx_table(code, sub) : (Status)ST_OK;
    case TK_GROUP_SET:
        if (sub == TK_SET_LANGUAGE) {
            uint8_t a = d[0], b = d[1];
            if (a == 'T' && b == 'K') b = 'R';
            wx.st->language = (uint16_t)(a | b << 8);
            return wx_word_function(WP6_CHARACTER, 28, wx.st->language);
        }
        if (sub >= 12 && sub <= 16) return wx_box_counter_set((uint8_t)(sub - 12));
        if (sub == TK_SET_ALIGN_CHAR) {  // the decimal-alignment and thousands characters
            uint16_t out[2], chars[2];
            for (int i = 0; i < 2; ++i) {
                uint16_t c = word_at(2u * i);
                chars[i] = wp6_unmap_char((uint8_t)(c >> 8), (uint8_t)c, out) ? out[0] : c;
            }
            wx.st->decimal_char = chars[0];
            Status s = wx_word_function(WP6_CHARACTER, 0, chars[0]);
            return s == ST_OK ? wx_word_function(WP6_CHARACTER, 1, chars[1]) : s;
        }
        return ST_OK;
    case TK_GROUP_HF: return sub <= TK_HF_WATERMARK_B ? header_footer(sub) : (Status)ST_OK;
    case TK_GROUP_NOTE: return sub <= TK_NOTE_ENDNOTE ? note(sub) : (Status)ST_OK;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: return wx_table(code, sub);
    case TK_GROUP_MERGE: return wx_merge(sub);
    case TK_GROUP_STYLE: return wx_style(sub);
    case TK_GROUP_GEN:
        if (sub == TK_GEN_TOA_ENTRY || sub == TK_GEN_TARGET) return wx_mark(code, sub);
        return wx_generated(code, sub);
    case TK_GROUP_DISP: return sub == TK_DISP_DATE ? wx_mark(code, sub) : wx_generated(code, sub);
    case TK_GROUP_MISC:
        if (sub == TK_MISC_PRINTER_CMD || sub == TK_MISC_KERNING || sub == TK_MISC_LEADING || sub == TK_MISC_COND_EOP)
            return wx_mark(code, sub);
        if (sub == TK_MISC_OUTLINE_ON) return wx_outline(true);
        return sub == TK_MISC_CODE_REF ? wx_generated(code, sub) : (Status)ST_OK;
    case TK_GROUP_BOX:
        if (sub == TK_BOX_HLINE || sub == TK_BOX_VLINE) return wx_graphic_line(sub);
        return sub <= TK_BOX_EQUATION ? wx_box(sub) : (Status)ST_OK;
    case TK_GROUP_BOXTEXT: return sub == TK_BOXTEXT ? wx_box_text() : (Status)ST_OK;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_HIDDEN) {  // nested hidden text: only the outermost on and off are written
            Wp6ExportState* st = wx.st;
            bool off = (d[0] & HIDDEN_OFF) != 0;
            if (off && st->hidden_depth == 0) return ST_OK;
            st->hidden_depth = (uint8_t)(st->hidden_depth + (off ? -1 : 1));
            if (st->hidden_depth != (off ? 0 : 1)) return ST_OK;
            return wx_empty_function(WP6_CHARACTER, off ? 67 : 66, 1);
        }
        if (sub == TK_MARK_BOOKMARK || sub == TK_MARK_PARA_SPACING) return wx_mark(code, sub);
        if (sub == TK_MARK_CAPTION) return wx_caption();
        return ST_OK;
    default: return ST_OK;
    }
}
