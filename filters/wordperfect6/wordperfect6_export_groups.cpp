// wordperfect6_export_groups.cpp - the group tokens of wordperfect6_export: page and paragraph
// format, fonts, headers, footers and notes as sub-document packets, tables.
#include "loss_report.h"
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
        s = wp6x_word_function(WP6_COLUMN, 0, left);
        if (s == ST_OK) s = wp6x_word_function(WP6_COLUMN, 1, right);
        // The paragraph-margin adjustments: set, or put back to 0 when one is active.
        int16_t* adjust = wx.st->format_now.adjust;
        if (s == ST_OK && (li || adjust[0])) s = wp6x_word_function(WP6_PARAGRAPH, 12, (uint16_t)li);
        if (s == ST_OK && (ri || adjust[1])) s = wp6x_word_function(WP6_PARAGRAPH, 13, (uint16_t)ri);
        adjust[0] = li, adjust[1] = ri;
        return s;
    }
    case TK_PAGEFMT_TB_MARGINS:
    case TK_PAGEFMT_SUPPRESS:
    case TK_PAGEFMT_PAGENUM_POS:
    case TK_PAGEFMT_PAGE_SIZE: return wp6x_page_codes(sub);
    case TK_PAGEFMT_LINE_HEIGHT: return wp6x_word_function(WP6_PARAGRAPH, 0, d[2] ? 0 : word_at(0));
    case TK_PAGEFMT_LINE_SPACING: {
        // The fraction of the 8.8 value in 1/65536, then the whole lines; 0xFFFF stays the largest.
        uint16_t v = word_at(0);
        uint32_t t = ((uint32_t)(v & 0xFF) * 100 + 128) / 255, f = (t * 65535 + 50) / 100;
        s = wp6x_begin_function(WP6_PARAGRAPH, 1, 0);
        if (s == ST_OK) s = v == 0xFFFF ? wp6x_dword(0x1000000u) : wp6x_word((uint16_t)f);
        if (s == ST_OK && v != 0xFFFF) s = wp6x_word((uint16_t)(v >> 8));
        return s == ST_OK ? wp6x_end_function() : s;
    }
    case TK_PAGEFMT_HYPH_ZONE:
        wx.st->format_now.hyph_zone[0] = d[0], wx.st->format_now.hyph_zone[1] = d[1];
        s = wp6x_byte_function(WP6_PARAGRAPH, 2, d[0]);
        return s == ST_OK ? wp6x_byte_function(WP6_PARAGRAPH, 3, d[1]) : s;
    case TK_PAGEFMT_JUSTIFY: {
        static const uint8_t JUSTIFY[5] = {0, 1, 2, 3, 5};
        if (wx.st->initial_open) wx.st->justify_given = true;
        return wp6x_byte_function(WP6_PARAGRAPH, 5, d[0] < 5 ? JUSTIFY[d[0]] : 0);
    }
    case TK_PAGEFMT_TAB_SET: {
        const TabSetRecord* t = (const TabSetRecord*)d;
        __builtin_memcpy(wx.st->format_now.tabs, d, sizeof wx.st->format_now.tabs);
        wx.st->format_now.tabs_set = true;
        return wp6x_tab_set_function(t);
    }
    default: return ST_OK;
    }
}

static Status font(uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    switch (sub) {
    case TK_FONT_CHANGE: return wp6x_font((const FontDescriptor*)d, sub);
    case TK_FONT_PLATFORM: return wp6x_platform();
    case TK_FONT_COLOR: {
        // The display colours of the source become the full ones; other colours stay.
        static const uint8_t COLOURS[9][6] = {
            {171, 0, 0, 255, 0, 0},     {0, 171, 0, 0, 255, 0},     {0, 0, 171, 0, 0, 255},
            {171, 171, 0, 255, 255, 0}, {171, 0, 171, 255, 0, 255}, {0, 171, 171, 0, 255, 255},
            {171, 64, 0, 255, 148, 0},  {128, 128, 128, 127, 127, 127}, {171, 84, 0, 174, 84, 0}};
        uint8_t c[3] = {d[0], d[1], d[2]};
        for (const auto& e : COLOURS)
            if (e[0] == c[0] && e[1] == c[1] && e[2] == c[2]) c[0] = e[3], c[1] = e[4], c[2] = e[5];
        for (int i = 0; i < 3; ++i) wx.st->colour[i] = c[i];
        Status s = wp6x_begin_function(WP6_CHARACTER, 24, 0);
        for (int i = 0; i < 3 && s == ST_OK; ++i) s = wp6x_byte(c[i]);
        if (s == ST_OK) s = wp6x_byte(100);
        return s == ST_OK ? wp6x_end_function() : s;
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
        Status s = wp6x_end_subdoc(&id);
        st->mode &= (uint16_t)~WP6XM_IN_HF;
        if (s != ST_OK || (st->mode & WP6XM_BARE)) return s;
        wp6x_push_id(id);
        s = wp6x_begin_function(WP6_HEADER_FOOTER, sub, 0);
        if (s == ST_OK) s = wp6x_byte(occ);
        return s == ST_OK ? wp6x_end_function() : s;
    }
    static const uint8_t OCCURRENCE[5] = {0, 3, 1, 0, 2};
    uint8_t o = wx.tk->data[0];
    uint8_t occ = o < 5 ? OCCURRENCE[o] : 3;
    st->mode |= WP6XM_IN_HF;
    Status s = wp6x_begin_subdoc(TK_GROUP_HF, sub, occ);
    if (s != ST_OK || (st->mode & WP6XM_BARE)) return s;
    // The text starts with the system style of its kind: header A, B, footer A, B, watermark A, B.
    uint16_t style = 0;
    uint8_t letter = (uint8_t)(39 + sub);
    s = wp6x_system_style(letter, 1, nullptr, 0, &style);
    if (s != ST_OK) return s;
    wp6x_push_id(style);
    s = wp6x_begin_function(WP6_STYLE, 10, 0x83);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(letter);
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK) s = wp6x_empty_function(WP6_STYLE, 11, 3);
    return s == ST_OK ? wp6x_apply_format_record(WP6X_FMT_HF, false) : s;
}

static Status note(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    Wp6SubDoc* top = st->subdoc_depth ? &st->subdocs[st->subdoc_depth - 1] : nullptr;
    if (top && top->kind == TK_GROUP_NOTE && (st->mode & WP6XM_IN_NOTE)) {
        uint16_t id = 0;
        Status s = wp6x_end_subdoc(&id);
        st->mode &= (uint16_t)~(WP6XM_IN_NOTE | WP6XM_NOTE_TEXT);
        if (s != ST_OK || (st->mode & WP6XM_BARE) || !id) return s;  // no packet: no note in the text
        uint8_t g = top->sub ? 2 : 0;
        wp6x_push_id(id);
        s = wp6x_empty_function(WP6_NOTE, g, 3);
        return s == ST_OK ? wp6x_empty_function(WP6_NOTE, (uint8_t)(g + 1), 3) : s;
    }
    // The note's number: the counter the number templates show.
    const NoteRecord* r = (const NoteRecord*)wx.tk->data;
    uint16_t* counter = &st->note_numbers[sub ? 1 : 0];
    uint16_t number = (r->flags & NOTE_CUSTOM_MARK) ? 0 : r->number;
    *counter = number ? number : (uint16_t)(*counter + 1);
    // The style of the number in the text, from the in-text template of the note options.
    uint16_t style = 0;
    st->note_template = (uint8_t)(sub ? 2 : 1);
    Status s = (st->mode & WP6XM_BARE) ? (Status)ST_OK : wp6x_system_style((uint8_t)(16 + (sub ? 1 : 0)), 0, nullptr, 0, &style);
    st = wx.st;
    st->note_template = 0;
    if (s != ST_OK) return s;
    st->mode |= WP6XM_IN_NOTE;
    st->mode &= (uint16_t)~WP6XM_NOTE_TEXT;
    return wp6x_begin_subdoc(TK_GROUP_NOTE, sub, 0);
}

// A number template of the note options: characters and attribute codes as written, and '1', '2'
// or 0x8D as the note's counter display. Empty templates show the number alone (in the text) or
// the number and a space (in the note).
Status wp6x_note_template(uint8_t which, bool in_note)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* t = st->note_options[which] + (in_note ? offsetof(NoteOptions, style_in_note) : offsetof(NoteOptions, style_in_text));
    static const uint8_t IN_TEXT[1] = {'1'}, IN_NOTE[2] = {'1', ' '};
    unsigned n = 20;
    if (!st->note_options_given[which] || !t[0]) t = in_note ? IN_NOTE : IN_TEXT, n = in_note ? 2 : 1;
    uint8_t kind = which ? 16 : 14;
    Status s = ST_OK;
    unsigned from = 0;
    for (unsigned i = 0; i <= n && s == ST_OK; ++i) {
        bool end = i == n || !t[i];
        if (!end && t[i] != '1' && t[i] != '2' && t[i] != 0x8D) continue;
        if (i > from) s = wp6x_template(t + from, i - from, false);
        if (end) break;
        if (s == ST_OK) s = wp6x_begin_function(WP6_NUMBER_DISPLAY, kind, 3);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_end_function();
        char digits[6];
        int k = 0;
        for (uint16_t v = st->note_numbers[which]; v && k < 5; v /= 10) digits[k++] = (char)('0' + v % 10);
        while (k > 0 && s == ST_OK) s = wp6x_byte((uint8_t)digits[--k]);
        if (s == ST_OK) s = wp6x_empty_function(WP6_NUMBER_DISPLAY, (uint8_t)(kind + 1), 3);
        from = i + 1;
    }
    return s;
}

// D3/1 with the line spacing inside notes (8.8; 0 is single spacing).
Status wp6x_note_spacing(uint8_t which)
{
    NoteOptions o;
    __builtin_memcpy(&o, wx.st->note_options[which], sizeof o);
    uint16_t v = wx.st->note_options_given[which] && o.spacing_in_notes ? o.spacing_in_notes : 0x0100;
    uint32_t t = ((uint32_t)(v & 0xFF) * 100 + 128) / 255, f = (t * 65535 + 50) / 100;
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 1, 0);
    if (s == ST_OK) s = wp6x_word((uint16_t)f);
    if (s == ST_OK) s = wp6x_word((uint16_t)(v >> 8));
    return s == ST_OK ? wp6x_end_function() : s;
}

// The start of a note's text: mode 0 its number starts it, 1 a later number, 2 other text first.
// The note-text style (36 footnote, 37 endnote) holds the document style, the spacing and the
// number; while the options stay as that style was written, its style group alone opens the text.
Status wp6x_note_opening(uint8_t mode)
{
    Wp6ExportState* st = wx.st;
    const Wp6SubDoc* top = st->subdoc_depth ? &st->subdocs[st->subdoc_depth - 1] : nullptr;
    uint8_t which = top && top->sub ? 1 : 0;
    if (mode == 1 || (st->mode & WP6XM_BARE)) return mode == 2 ? (Status)ST_OK : wp6x_note_template(which, true);
    uint8_t letter = (uint8_t)(36 + which);
    const uint8_t* t = st->note_options[which] + offsetof(NoteOptions, style_in_note);
    NoteOptions o;
    __builtin_memcpy(&o, st->note_options[which], sizeof o);
    uint16_t spacing = st->note_options_given[which] ? o.spacing_in_notes : 0;
    bool same = __builtin_memcmp(st->note_style_template[which], t, 20) == 0;
    bool spacing_changed = st->note_style_spacing[which] != spacing;
    Status s = ST_OK;
    if (mode == 0 && (!st->system_styles[letter] || (same && !spacing_changed))) {
        if (!st->system_styles[letter]) {
            __builtin_memcpy(st->note_style_template[which], t, 20);
            st->note_style_spacing[which] = spacing;
        }
        uint16_t id = 0;
        st->note_template = (uint8_t)(which + 1);
        s = wp6x_system_style(letter, 0, nullptr, 0, &id);
        st = wx.st;
        st->note_template = 0;
        if (s != ST_OK) return s;
        wp6x_add_use(id, 1);
        wp6x_push_id(id);
        s = wp6x_begin_function(WP6_STYLE, 10, 0x83);
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_byte(letter);
        if (s == ST_OK) s = wp6x_end_function();
        if (s == ST_OK) s = wp6x_empty_function(WP6_STYLE, 11, 3);
        return s == ST_OK ? wp6x_apply_format_record((uint8_t)(WP6X_FMT_NOTE + which), false) : s;
    }
    s = wp6x_style_pair('!');
    if (s == ST_OK) s = wp6x_apply_format_record((uint8_t)(WP6X_FMT_NOTE + which), false);
    if (s == ST_OK && (mode == 2 || spacing_changed)) s = wp6x_note_spacing(which);
    if (s == ST_OK && mode == 0) s = wp6x_note_template(which, true);
    return s;
}

// ---- columns ------------------------------------------------------------------------------------------

// The column function D2/2: kind, word 0, word R (the hard returns counted at the last deferred end of
// parallel columns), the count, then the widths of columns and gutters in turn from the differences of
// their edges. The on form first moves the left margin to the first edge; the off form puts it back.
static Status column_function(bool on)
{
    Wp6ExportState* st = wx.st;
    uint8_t type = st->column_type;
    uint8_t kind = (type & 0x80) ? 3 : (type & 0x40) ? 2 : 0;
    Status s = ST_OK;
    if (on) {
        st->columns_on = true;
        st->column_number = 0;
        st->column_margin = st->left_margin;
        if (st->column_edges[0] != st->left_margin) {
            s = wp6x_word_function(WP6_COLUMN, 0, st->column_edges[0]);
            st->left_margin = st->column_edges[0];
        }
    } else {
        st->columns_on = false;
    }
    uint8_t n = on ? st->column_count : 1;
    if (s == ST_OK) s = wp6x_begin_function(WP6_COLUMN, 2, 0);
    if (s == ST_OK) s = wp6x_byte(kind);
    if (s == ST_OK) s = wp6x_word(0);
    st->column_r_stream = st->current;
    st->column_r_at = wp6x_tell(st->current);
    if (s == ST_OK) s = wp6x_word(st->column_r);
    if (s == ST_OK) s = wp6x_byte(n);
    for (unsigned i = 0; on && i + 1 < 2u * n && i + 1 < 48 && s == ST_OK; ++i) {
        uint16_t a = st->column_edges[i], b = st->column_edges[i + 1];
        s = wp6x_byte(1);
        if (s == ST_OK) s = wp6x_word((uint16_t)(b > a ? b - a : 0));
    }
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK && !on && st->left_margin != st->column_margin) {
        s = wp6x_word_function(WP6_COLUMN, 0, st->column_margin);
        st->left_margin = st->column_margin;
    }
    return s;
}

// The end of parallel columns waits until the hard returns after it are counted: their count goes
// into the last column function, then a column break and the off form follow.
Status wp6x_column_deferred_end()
{
    Wp6ExportState* st = wx.st;
    st->columns_deferred = false;
    st->column_r = st->column_returns;
    st->column_returns = 0;
    Status s = ST_OK;
    if (st->column_r_stream) s = status_low(wx.sv->poke_byte(st->column_r_stream, st->column_r_at, (uint8_t)st->column_r));
    if (s == ST_OK) s = wp6x_byte(0xC9);
    return s == ST_OK ? column_function(false) : s;
}

Status wp6x_columns(uint8_t code)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    if (code == TK_GROUP_DEF) {
        uint8_t n = d[0] & 0x1F;
        st->column_count = n > WP6_MAX_COLUMN_PAIRS ? (uint8_t)WP6_MAX_COLUMN_PAIRS : n;
        st->column_type = d[0];
        for (unsigned i = 0; i < 48; ++i) st->column_edges[i] = word_at(1 + 2 * i);
        st->column_defined = true;
        return ST_OK;
    }
    if (!st->column_defined) return ST_OK;
    if (code == TK_COLUMNS_ON) {
        st->column_returns = 0;
        return column_function(true);
    }
    if (!st->columns_on || st->columns_deferred) return ST_OK;
    if (st->column_type & 0xC0) {  // parallel columns end at the next token that is not a hard return
        st->columns_deferred = true;
        return ST_OK;
    }
    return column_function(false);
}

// ---- dispatch of the groups ---------------------------------------------------------------------------

Status wp6x_group(uint8_t code, uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    switch (code) {
    case TK_GROUP_PAGEFMT: return pagefmt(sub);
    case TK_GROUP_FONT: return font(sub);
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) return wp6x_columns(code);
        if (sub >= TK_DEF_FILE_LINK && sub <= TK_DEF_DDE_END) return wp6x_mark(code, sub);
        if (sub == TK_DEF_PARA_BORDER) return wp6x_line_slots();
        if (sub == TK_DEF_MATH) return wp6x_math_definition();
        if (sub == TK_DEF_PARANUM) return wp6x_numbering_definition();
        if (sub == TK_DEF_FOOTNOTE_OPTS || sub == TK_DEF_ENDNOTE_OPTS) {
            wp6x_take_format_record((uint8_t)(WP6X_FMT_NOTE + sub - TK_DEF_FOOTNOTE_OPTS));
            return wp6x_note_options((uint8_t)(sub - TK_DEF_FOOTNOTE_OPTS));
        }
        if (sub >= TK_DEF_FIGURE_OPTS && sub <= TK_DEF_EQUATION_OPTS) {
            wp6x_take_format_record((uint8_t)(WP6X_FMT_BOX + sub - TK_DEF_FIGURE_OPTS));
            return wp6x_box_options((uint8_t)(sub - TK_DEF_FIGURE_OPTS));
        }
        return sub == TK_DEF_TABLE ? wp6x_table(code, sub) : (Status)ST_OK;
    case TK_GROUP_SET: return wp6x_settings(sub);
    case TK_GROUP_AUX:
        if (sub == TK_AUX_BRACKET) wx.st->bracket_mode = !wx.st->bracket_mode;
        return ST_OK;
    case TK_GROUP_HF: return sub <= TK_HF_WATERMARK_B ? header_footer(sub) : (Status)ST_OK;
    case TK_GROUP_NOTE: return sub <= TK_NOTE_ENDNOTE ? note(sub) : (Status)ST_OK;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: return wp6x_table(code, sub);
    case TK_GROUP_MERGE: return wp6x_merge(sub);
    case TK_GROUP_STYLE: return wp6x_style(sub);
    case TK_GROUP_GEN:
        // Every generation code but a mark's end, the endnote place and a sub-document's end
        // tells readers the document has lists to generate (outside style definitions).
        if (sub != TK_GEN_MARK_END && sub != TK_GEN_ENDNOTE_PLACE && sub != TK_GEN_SUBDOC_END &&
            !(wx.st->style_mode & WP6XS_IN_DEFINITION))
            wx.st->generation_seen = true;
        if (sub == TK_GEN_TOA_ENTRY || sub == TK_GEN_TARGET) return wp6x_mark(code, sub);
        return wp6x_generated(code, sub);
    case TK_GROUP_DISP: return sub == TK_DISP_DATE ? wp6x_mark(code, sub) : wp6x_generated(code, sub);
    case TK_GROUP_MISC:
        if (sub == TK_MISC_PRINTER_CMD || sub == TK_MISC_KERNING || sub == TK_MISC_LEADING || sub == TK_MISC_COND_EOP)
            return wp6x_mark(code, sub);
        if (sub == TK_MISC_OUTLINE_ON) return wp6x_outline(true);
        return sub == TK_MISC_CODE_REF ? wp6x_generated(code, sub) : (Status)ST_OK;
    case TK_GROUP_BOX:
        if (sub == TK_BOX_HLINE || sub == TK_BOX_VLINE) return wp6x_graphic_line(sub);
        return sub <= TK_BOX_EQUATION ? wp6x_box(sub) : (Status)ST_OK;
    case TK_GROUP_BOXTEXT: return sub == TK_BOXTEXT ? wp6x_box_text() : (Status)ST_OK;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_HIDDEN) {  // nested hidden text: only the outermost on and off are written
            Wp6ExportState* st = wx.st;
            bool off = (d[0] & HIDDEN_OFF) != 0;
            if (off && st->hidden_depth == 0) return ST_OK;
            st->hidden_depth = (uint8_t)(st->hidden_depth + (off ? -1 : 1));
            if (st->hidden_depth != (off ? 0 : 1)) return ST_OK;
            if (!off && !(st->style_mode & WP6XS_IN_DEFINITION)) st->hidden_seen = true;
            return wp6x_empty_function(WP6_CHARACTER, off ? 67 : 66, 1);
        }
        if (sub == TK_MARK_BOOKMARK || sub == TK_MARK_PARA_SPACING) return wp6x_mark(code, sub);
        if (sub == TK_MARK_CAPTION) return wp6x_caption();
        if (sub == TK_MARK_BARCODE) report_loss(wx.cc, ST_LEFT_OUT, 1, "bar codes");
        return ST_OK;
    default: return ST_OK;
    }
}
