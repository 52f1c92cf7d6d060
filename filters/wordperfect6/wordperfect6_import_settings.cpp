// wordperfect6_import_settings.cpp - numbering and spacing settings: page numbers and their method,
// new note numbers, page-number position, forced pages, underline mode, advances, spacing and
// justification limits, paragraph spacing, bookmarks, leading, line numbering, the math definition
// and the page-number style.
#include "wp6_import.h"

// The next function after g is (code, sub).
static bool next_is(const Wp6Group* g, uint8_t code, uint8_t sub)
{
    if (g->end + 2 > g->limit) return false;
    return wp6_byte_at(g->end) == code && wp6_byte_at(g->end + 1) == sub;
}

// D8/2 and D9/2, the page number and its numbering method, sent once for a run of both.
static Status page_number(const Wp6Group* g)
{
    static const uint8_t METHOD[7] = {0, 0, 0, 1, 3, 0, 0};
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    if (g->code == WP6_NUMBER_SET) {
        wp6_skip(&c, 1);
        if (wp6_u8(&c) == 0) st->page_counter = wp6_u16(&c);
    } else if (wp6_u8(&c) == 0) {
        uint8_t m = wp6_u8(&c);
        st->page_method = m < 7 ? METHOD[m] : 0;
    }
    if (next_is(g, WP6_NUMBER_SET, 2) || next_is(g, WP6_NUMBER_METHOD, 2)) return ST_OK;
    uint16_t number = st->page_counter;
    if (st->page_method & 1) number |= 0x8000;
    wp6_set16(0, number);
    wp6_set8(2, st->page_method);
    return wp6_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
}

static Status two_words(const Wp6Group* g, uint8_t sub)
{
    Wp6Cursor c = wp6_fixed(g);
    wp6_set16(0, wp6_u16(&c));
    wp6_set16(2, wp6_u16(&c));
    return wp6_emit(TK_GROUP_SET, sub, 4);
}

static Status bookmark(const Wp6Group* g)
{
    uint8_t f = g->flags & 7;
    wp6_set8(0, f == 7 ? 2 : f == 6 ? 4 : 1);
    Wp6Cursor pk;
    uint16_t n = 0;
    if (wp6_packet(wp6_first_id(g), &pk)) {
        wp6_skip(&pk, 4);
        n = wp6_text_field(&pk, 1, sizeof(BookmarkRecord::name));  // receivers read `length` bytes
    }
    wp6.tk->length = n;
    return wp6_emit(TK_GROUP_MARK, TK_MARK_BOOKMARK, 129);
}

// D3/7 leading and D3/10 line pitch, sent once for a run of both: the leading and the line height
// that the pitch factor gives the current font's automatic height.
static Status leading(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    if (g->sub == 7) {
        st->pa.leading = wp6_u16(&c);
    } else {
        st->pa.pitch_fraction = wp6_u16(&c);
        st->pa.pitch_integer = wp6_u16(&c);
        st->pa.pitch_set = true;
    }
    if (next_is(g, WP6_PARAGRAPH, 7) || next_is(g, WP6_PARAGRAPH, 10)) return ST_OK;
    // The automatic line height of the current font: a proportional face takes a little more.
    int32_t auto_height = st->pa.proportional ? (st->pa.font_size + 100) / 3 : st->pa.font_size / 3;
    if (auto_height == 0) auto_height = 200;
    int32_t line = auto_height + (int16_t)st->pa.leading;
    uint16_t integer = st->pa.pitch_set ? st->pa.pitch_integer : 1;
    int32_t v = (int32_t)(((int64_t)st->pa.pitch_fraction * line + 0x8000) >> 16) + line * integer - auto_height;
    wp6_set16(0, st->pa.leading);
    wp6_set16(2, (uint16_t)v);
    return wp6_emit(TK_GROUP_MISC, TK_MISC_LEADING, 4);
}

// D3/18 line numbering and D8/9 its new start value, sent once for a run of both.
static Status line_numbering(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    bool send = true;
    if (g->code == WP6_PARAGRAPH) {
        wp6_skip(&c, 7);
        uint8_t f = wp6_u8(&c);
        uint16_t pos = wp6_u16(&c);
        wp6_skip(&c, 2);
        uint8_t style = wp6_u8(&c);
        if (f & 0x01) style |= 0x80;
        if (f & 0x02) style |= 0x20;
        if (f & 0x80) {
            int32_t left = st->pa.left + st->pa.left_adjust;
            pos = left > pos ? (uint16_t)(left - pos) : 0;
        }
        st->pa.line_numbering[0] = (f & 0x04) ? style : (uint8_t)(style | 0x40);
        st->pa.line_numbering[1] = (uint8_t)pos, st->pa.line_numbering[2] = (uint8_t)(pos >> 8);
    } else {
        wp6_skip(&c, 1);
        if (wp6_u8(&c) != 0) return ST_OK;
        uint16_t start = wp6_u16(&c);
        st->pa.line_numbering[3] = (uint8_t)start, st->pa.line_numbering[4] = (uint8_t)(start >> 8);
        send = (st->pa.line_numbering[0] & 0x80) != 0;
    }
    if (next_is(g, WP6_NUMBER_SET, 9) || next_is(g, WP6_PARAGRAPH, 18) || !send) return ST_OK;
    for (unsigned i = 0; i < 5; ++i) wp6_set8(i, st->pa.line_numbering[i]);
    return wp6_emit(TK_GROUP_SET, TK_SET_LINE_NUMBERING, sizeof(LineNumberingRecord));
}

// D3/16: the math definition, its last 80 bytes from the group's packet.
static Status math_definition(const Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 2);
    for (unsigned i = 0; i < 24; ++i) wp6_set8(i, wp6_u8(&c));
    Wp6Cursor pk;
    if (wp6_packet(wp6_first_id(g), &pk))
        for (unsigned i = 0; i < 80; ++i) wp6_set8(24 + i, wp6_u8(&pk));
    return wp6_emit(TK_GROUP_DEF, TK_DEF_MATH, 104);
}

// D1/24: the page-number style text, kept for the page-number displays (D4/64) that follow.
static Status page_number_style(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    uint8_t n = 0;
    for (unsigned i = 0; i < sizeof st->page_style; ++i) st->page_style[i] = 0;
    if (wp6_packet(wp6_first_id(g), &pk)) {
        for (;;) {
            uint16_t raw = wp6_u16(&pk);
            if (raw == 0 || pk.overrun) break;
            uint8_t set = (uint8_t)(raw >> 8), num = (uint8_t)raw, out[4], k = 0;
            if (set == 249) {
                if (num == ' ') out[k++] = 2;  // where the number goes
                else if (num == '$') out[k++] = ' ';
                else if (num == '%') out[k++] = '-';
            } else if (set == 0) {
                out[k++] = num;
            } else {
                out[0] = 0xC0, out[1] = num, out[2] = set, out[3] = 0xC0;
                k = 4;
            }
            if (n + k > 29) break;
            for (uint8_t i = 0; i < k; ++i) st->page_style[n++] = out[i];
        }
    }
    for (unsigned i = 0; i < n; ++i) wp6_set8(i, st->page_style[i]);
    return wp6_emit(TK_GROUP_SET, TK_SET_PAGENUM_STYLE, sizeof(PageNumStyleRecord));
}

void wp6_page_style_text(uint32_t off)
{
    for (unsigned i = 0; i < sizeof wp6.st->page_style; ++i) wp6_set8(off + i, wp6.st->page_style[i]);
}

Status wp6_settings_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    switch (g->code) {
    case WP6_PAGE:  // D1/3: where the page number is printed
        if (g->sub == 24) return page_number_style(g);
        wp6_skip(&c, 7);
        wp6_set8(0, wp6_u8(&c));
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
    case WP6_PARAGRAPH:
        if (g->sub == 11) {  // paragraph spacing
            if (st->mode & WP6M_INITIAL_CODES) return ST_OK;
            uint16_t v = wp6_u16(&c);
            st->cx.para_spacing = v;  // sent again at each page start
            if (v == 0) return ST_OK;
            wp6_set8(0, 0x82);
            wp6_set16(1, v);
            return wp6_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
        if (g->sub == 7 || g->sub == 10) return leading(g);
        if (g->sub == 16) return math_definition(g);
        if (g->sub == 18) return line_numbering(g);
        if (g->sub == 19) {  // force an odd or an even page, after the page break it replaces
            uint8_t b = wp6_u8(&c);
            bool pending = st->cx.pending_page;
            st->cx.pending_page = false;
            if (b >= 2) return pending ? wp6_emit(TK_HARD_PAGE, 0, 0) : (Status)ST_OK;
            if (pending) {
                Status s = wp6_emit(TK_DELETABLE_HARD_PAGE, 0, 0);
                if (s != ST_OK) return s;
            }
            wp6_set8(0, b);
            return wp6_emit(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        }
        return ST_OK;
    case WP6_CHARACTER:
        switch (g->sub) {
        case 2:
        case 3: {  // underline spaces (2) and tabs (3)
            uint8_t bit = g->sub == 2 ? 1 : 2;
            if (wp6_u8(&c) & 1) st->pa.underline_mode |= bit;
            else st->pa.underline_mode &= (uint8_t)~bit;
            wp6_set8(0, st->pa.underline_mode);
            return wp6_emit(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
        }
        case 4:
        case 5: {  // advance
            uint8_t b = wp6_u8(&c);
            wp6_set8(0, (uint8_t)((g->sub == 4 ? 0x02 : 0) | (b & 1)));
            wp6_set16(1, wp6_u16(&c));
            return wp6_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
        case 35: return two_words(g, TK_SET_SPACING);
        case 36: return two_words(g, TK_SET_JUSTIFY_LIMITS);
        case 37: return bookmark(g);
        default: return ST_OK;
        }
    case WP6_NUMBER_SET:
        if (g->sub == 2) return page_number(g);
        if (g->sub == 6) return wp6_outline_group(g);
        if (g->sub == 9) return line_numbering(g);
        if (g->sub == 7 || g->sub == 8) {  // a new footnote or endnote number
            if (wp6_u8(&c) != 0) return ST_OK;
            wp6_set16(0, (uint16_t)(wp6_u16(&c) - 1));
            return wp6_emit(TK_GROUP_SET, g->sub == 7 ? TK_SET_FOOTNOTE_NUMBER : TK_SET_ENDNOTE_NUMBER, 2);
        }
        return ST_OK;
    case WP6_NUMBER_METHOD: return g->sub == 2 ? page_number(g) : (Status)ST_OK;
    default: return ST_OK;
    }
}
