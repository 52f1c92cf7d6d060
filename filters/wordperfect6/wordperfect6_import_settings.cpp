// wordperfect6_import_settings.cpp - numbering and spacing settings: page numbers and their method,
// new note numbers, page-number position, forced pages, underline mode, advances, spacing and
// justification limits, paragraph spacing, bookmarks.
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
        n = wp6_text_field(&pk, 1, 127);
    }
    wp6.tk->length = n;
    return wp6_emit(TK_GROUP_MARK, TK_MARK_BOOKMARK, 129);
}

Status wp6_settings_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    switch (g->code) {
    case WP6_PAGE:  // D1/3: where the page number is printed
        wp6_skip(&c, 7);
        wp6_set8(0, wp6_u8(&c));
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
    case WP6_PARAGRAPH:
        if (g->sub == 11) {  // paragraph spacing
            if (st->mode & WP6M_INITIAL_CODES) return ST_OK;
            uint16_t v = wp6_u16(&c);
            st->para_spacing = v;  // sent again at each page start
            if (v == 0) return ST_OK;
            wp6_set8(0, 0x82);
            wp6_set16(1, v);
            return wp6_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
        if (g->sub == 19) {  // force an odd or an even page
            uint8_t b = wp6_u8(&c);
            if (b >= 2) return ST_OK;
            wp6_set8(0, b);
            return wp6_emit(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        }
        return ST_OK;
    case WP6_CHARACTER:
        switch (g->sub) {
        case 2:
        case 3: {  // underline spaces (2) and tabs (3)
            uint8_t bit = g->sub == 2 ? 1 : 2;
            if (wp6_u8(&c) & 1) st->underline_mode |= bit;
            else st->underline_mode &= (uint8_t)~bit;
            wp6_set8(0, st->underline_mode);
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
