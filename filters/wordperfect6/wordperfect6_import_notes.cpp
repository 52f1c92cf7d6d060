// wordperfect6_import_notes.cpp - footnote and endnote options: the groups that change them and the
// options token sent after each change.
#include "wp6_charmap.h"
#include "wp6_import.h"

// The option block of a kind (0 footnote, 1 endnote): +0 flags (bits 0..1 numbering kind, 0x04
// restart each page, 0x08, 0x10 at the bottom, 0x20/0x40 separator line), +1 method | 0x80, +2 count
// of numbering characters, +3 five 16-bit characters, +13 line spacing in notes (8.8), +15 space
// between notes, +17 amount kept together, +19 number style packet, +21 number in the note (19
// bytes), +40 number in the text (19 bytes).
Status wp6_send_note_options(uint8_t which)
{
    wp6_options_init();
    if (wp6.st->mode & WP6M_INITIAL_CODES) wp6.st->mode |= (which & 1) ? WP6M_ENDNOTE_SET : WP6M_FOOTNOTE_SET;
    const uint8_t* o = wp6.st->note_options[which & 1];
    NoteOptions* r = (NoteOptions*)wp6_data();
    r->spacing_in_notes = (uint16_t)(o[13] | o[14] << 8);
    r->space_between = (uint16_t)(o[15] | o[16] << 8);
    r->keep_together = (uint16_t)(o[17] | o[18] << 8);
    r->flags = o[0];
    r->mark_count = o[2];
    for (unsigned i = 0; i < 5; ++i) r->numbering_chars[i] = (uint16_t)(o[3 + 2 * i] | o[4 + 2 * i] << 8);
    // Unset forms show the number alone.
    for (unsigned i = 0; i < 19; ++i) r->style_in_text[i] = o[40 + i], r->style_in_note[i] = o[21 + i];
    if (!r->style_in_text[0]) r->style_in_text[0] = TK_NOTE_NUMBER;
    if (!r->style_in_note[0]) r->style_in_note[0] = TK_NOTE_NUMBER;
    wp6_take_copy((which & 1) ? WP6_COPY_ENDNOTE : WP6_COPY_FOOTNOTE);
    return wp6_emit(TK_GROUP_DEF, which ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, sizeof(NoteOptions));
}

static void set16(uint8_t* o, unsigned at, uint16_t v) { o[at] = (uint8_t)v, o[at + 1] = (uint8_t)(v >> 8); }

static void set_flag(uint8_t* o, uint8_t bit, bool on) { o[0] = (uint8_t)(on ? o[0] | bit : o[0] & ~bit); }

// D1/7..D1/14 (spacing, keep-together, the footnote switches and separator line), D9/7 and D9/8
// (numbering method).
Status wp6_note_options_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    Wp6Cursor c = wp6_fixed(g);
    uint8_t which = 0;
    if (g->code == WP6_PAGE) {
        which = (g->sub == 8 || g->sub == 10) ? 1 : 0;
        uint8_t* o = st->note_options[which];
        switch (g->sub) {
        case 7:
        case 8: set16(o, 15, wp6_u16(&c)); break;
        case 9:
        case 10: set16(o, 17, wp6_u16(&c)); break;
        case 11: set_flag(o, 0x04, wp6_u8(&c) != 0); break;
        case 12: set_flag(o, 0x08, wp6_u8(&c) != 0); break;
        case 13: set_flag(o, 0x10, wp6_u8(&c) == 0); break;
        case 14: {
            o[0] &= (uint8_t)~0x60;
            Wp6Cursor pk;
            if (g->id_count && wp6_packet(g->ids[0], &pk)) {
                wp6_skip(&pk, 4);
                o[0] |= wp6_u8(&pk) ? 0x40 : 0x20;
            }
            break;
        }
        default: return ST_OK;
        }
    } else {
        static const uint8_t KIND[7] = {0, 2, 2, 0, 0, 1, 0};
        which = g->sub == 8 ? 1 : 0;
        uint8_t* o = st->note_options[which];
        if (wp6_u8(&c) != 0) return ST_OK;
        uint8_t m = wp6_u8(&c);
        if (!(m & 0x80)) {
            uint8_t k = (m & 7) > 6 ? 0 : KIND[m & 7];
            o[0] = (uint8_t)((o[0] & ~0x03) | k);
            if (k == 1) {
                uint8_t n = 0;
                for (; n < 5; ++n) {
                    uint16_t raw = wp6_u16(&c);
                    if (c.overrun || raw == 0) break;
                    set16(o, 3 + 2u * n, wp6_map_char((uint8_t)(raw >> 8), (uint8_t)raw));
                }
                for (uint8_t i = n; i < 5; ++i) set16(o, 3 + 2u * i, 0);
                o[2] = n;
            }
        }
        o[1] = (uint8_t)(m | 0x80);
    }
    return wp6_send_note_options(which);
}

// Whether the document has a style packet of system style `a` or `b`.
static bool system_style(uint8_t a, uint8_t b)
{
    Wp6ImportState* st = wp6.st;
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(id, &pk, &type) || type != WP6_PK_STYLE || pk.end - pk.pos <= 32) continue;
        uint8_t n = (uint8_t)(wp6_byte_at(pk.pos + 32) & 0x7F);
        if ((wp6_byte_at(pk.pos + 27) & 0x02) && (n == a || n == b)) return true;
    }
    return false;
}

// A style's codes (its first two parts) as the neutral text of a note number form: characters,
// attributes on and off, and the note's number as TK_NOTE_NUMBER; at most `room` bytes.
static void style_text(uint16_t id, uint8_t* out, unsigned room)
{
    for (unsigned i = 0; i < room; ++i) out[i] = 0;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return;
    uint32_t base = pk.pos;
    uint16_t n = wp6_u16(&pk);
    wp6_skip(&pk, 2u * n + 2u);
    uint32_t at = wp6_u32(&pk), l1 = wp6_u32(&pk), l2 = wp6_u32(&pk);
    if (pk.overrun || at >= pk.end - base) return;
    uint32_t p = base + at, length = l1 + l2 < l1 ? 0xFFFFFFFFu : l1 + l2;
    uint32_t end = length > pk.end - p ? pk.end : p + length;
    unsigned k = 0;
    while (p < end) {
        uint8_t c = wp6_byte_at(p), item[4];
        unsigned size = 0;
        uint16_t ch = 0;
        if (c >= 0xD0 && c < 0xF0) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, end, &g, &bad)) break;
            p = g.end;
            if (g.code == WP6_NUMBER_DISPLAY && (g.sub == 14 || g.sub == 16)) {
                item[size++] = TK_NOTE_NUMBER;
                p = wp6_skip_to(g.end, end, WP6_NUMBER_DISPLAY, (uint8_t)(g.sub + 1));
            }
        } else if (c >= 0xF0) {
            uint8_t a = wp6_byte_at(p + 1), b = wp6_byte_at(p + 2);
            if (c == WP6_EXT_CHAR) ch = wp6_map_char(b, a);
            else if ((c == WP6_ATTR_ON || c == WP6_ATTR_OFF) && !(a & 0xC0)) {
                uint8_t mark = c == WP6_ATTR_ON ? 0xC3 : 0xC4;
                item[size++] = mark, item[size++] = a, item[size++] = mark;
            }
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            if (c == WP6_SPACE) ch = ' ';
            else if (c && c < 0x80) ch = wp6_map_char(wp6.st->char_map[c - 1][1], wp6.st->char_map[c - 1][0]);
            ++p;
        }
        if (ch) {
            uint8_t set = (uint8_t)(ch >> 8), num = (uint8_t)ch;
            if (set == 0 && num >= 0x20 && num < 0x7F) item[size++] = num;
            else if (set) item[0] = 0xC0, item[1] = num, item[2] = set, item[3] = 0xC0, size = 4;
        }
        if (k + size > room) break;
        for (unsigned i = 0; i < size; ++i) out[k++] = item[i];
    }
}

// The note number forms of the document's system styles: 16 and 17 in the text, 36 and 37 in the
// note, for footnotes and endnotes.
void wp6_note_style_texts()
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    static const uint8_t STYLES[2][2] = {{16, 36}, {17, 37}};
    for (uint8_t which = 0; which < 2; ++which) {
        uint8_t* o = st->note_options[which];
        uint16_t in_text = st->system_styles[STYLES[which][0]], in_note = st->system_styles[STYLES[which][1]];
        if (in_text) style_text(in_text, o + 40, 19);
        if (in_note) style_text(in_note, o + 21, 19);
    }
}

Status wp6_note_align(uint8_t which, uint8_t displayed, uint16_t style)
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    uint8_t* o = st->note_options[which & 1];
    uint8_t want[19] = {0};
    Wp6Cursor pk;
    uint8_t type = 0;
    bool styled = displayed == 1 && style && wp6_packet(style, &pk, &type) && type == WP6_PK_STYLE;
    if (styled) style_text(style, want, sizeof want);
    else want[0] = TK_NOTE_NUMBER;
    // An unset form is sent as the number alone: it counts as that form.
    bool same = true;
    for (unsigned i = 0; i < sizeof want && same; ++i) {
        uint8_t have = o[21 + i];
        if (i == 0 && have == 0 && o[22] == 0) have = TK_NOTE_NUMBER;
        same = have == want[i];
    }
    uint16_t id = styled ? style : 0;
    o[19] = (uint8_t)id, o[20] = (uint8_t)(id >> 8);
    if (same) return ST_OK;
    for (unsigned i = 0; i < sizeof want; ++i) o[21 + i] = want[i];
    return wp6_send_note_options(which);
}

Status wp6_initial_note_options()
{
    Status s = ST_OK;
    if (!(wp6.st->mode & WP6M_FOOTNOTE_SET) && system_style(16, 36)) s = wp6_send_note_options(0);
    if (s == ST_OK && !(wp6.st->mode & WP6M_ENDNOTE_SET) && system_style(17, 37)) s = wp6_send_note_options(1);
    return s;
}
