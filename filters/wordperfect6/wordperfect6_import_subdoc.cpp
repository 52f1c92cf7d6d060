// wordperfect6_import_subdoc.cpp - functions whose text lives in a packet: headers, footers and
// watermarks, footnotes and endnotes, comments; displayed numbers. Boxes are in _boxes.cpp.
#include <stddef.h>

#include "wp6_charmap.h"
#include "wp6_import.h"

// Attributes that are on are closed around text placed elsewhere and opened again after it.
Status wp6_attributes(bool on)
{
    uint32_t a = wp6.st->pa.attrs;
    for (uint8_t n = 0; n < 32; ++n) {
        if (!(a & (1u << n))) continue;
        Status s = wp6_emit_attr(on, n);
        if (s != ST_OK) return s;
    }
    return ST_OK;
}

void wp6_take_copy(uint8_t n)
{
    Wp6ImportState* st = wp6.st;
    if (n >= WP6_PARA_COPIES) return;
    st->para_copy[n] = st->pa;
    st->copies_set = (uint8_t)(st->copies_set | 1u << n);
}

// The paragraph state a nested text starts from: the document's defaults; the page's top and bottom
// margins and the underline and line-numbering settings go on.
static void reset_paragraph(bool keep_margins)
{
    Wp6ImportState* st = wp6.st;
    Wp6Para old = st->pa;
    Wp6Para& pa = st->pa;
    pa = Wp6Para();
    pa.top = old.top, pa.bottom = old.bottom;
    pa.underline_mode = old.underline_mode;
    for (unsigned i = 0; i < sizeof pa.line_numbering; ++i) pa.line_numbering[i] = old.line_numbering[i];
    if (keep_margins) {
        pa.left = old.left, pa.right = old.right, pa.left_adjust = old.left_adjust, pa.right_adjust = old.right_adjust;
    } else {
        pa.left = pa.right = 1200;
    }
    pa.align_chars[0] = '.', pa.align_chars[1] = ',';
    pa.hyph_left = 25, pa.hyph_right = 10;
    pa.pitch_integer = 1;
    pa.font_id = st->base_font_id, pa.font_size = st->base_font_size;
}

// Codes that occupy a line: what ends the settings at a text's start.
static bool occupies_line(uint8_t c, const Wp6Group* g)
{
    if (c < 0xD0 || c == WP6_EXT_CHAR) return c != 0;
    if (c >= 0xF0 || !g) return false;
    switch (g->code) {
    case WP6_EOL:
    case WP6_CROSSREF:
    case WP6_NOTE:
    case WP6_NUMBER_DISPLAY:
    case WP6_MERGE:
    case WP6_BOX:
    case WP6_TAB: return true;
    case WP6_PARAGRAPH: return g->sub == 20;
    case WP6_CHARACTER:
        switch (g->sub) {
        case 9: case 14: case 15: case 29: case 32: case 33: case 41: case 46: case 47: case 50: case 51:
        case 56: case 57: case 58: case 59: case 64: case 65: return true;
        default: return false;
        }
    default: return false;
    }
}

enum : uint8_t { SETS_MARGINS = 0x01, SETS_ZONE = 0x02, SETS_TABS = 0x04, SETS_HYPHENATION = 0x08,
                 SETS_ALIGN = 0x10, SETS_FONT = 0x20 };

// The settings a sub-document's text sets itself before its first line.
static uint8_t settings_at_start(uint16_t id)
{
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return 0;
    uint8_t sets = 0;
    for (uint32_t p = pk.pos + 10; p < pk.end;) {
        uint8_t c = wp6_byte_at(p);
        if (c == 0) {
            ++p;
            continue;
        }
        if (c < 0xD0 || c >= 0xF0) {
            if (occupies_line(c, nullptr)) break;
            p += c >= 0xF0 ? WP6_FIXED_LENGTH[c - 0xF0] : 1;
            continue;
        }
        Wp6Group g;
        Status bad;
        if (!wp6_read_group(p, pk.end, &g, &bad) || occupies_line(c, &g)) break;
        p = g.end;
        bool deletable = (g.flags & 0x40) != 0;
        if ((g.code == WP6_COLUMN && g.sub <= 1) || (g.code == WP6_PARAGRAPH && (g.sub == 12 || g.sub == 13))) {
            if (!deletable) sets |= SETS_MARGINS;
        } else if (g.code == WP6_PARAGRAPH) {
            if (g.sub == 2 || g.sub == 3) sets |= SETS_ZONE;
            else if (g.sub == 4) sets |= SETS_TABS;
            else if (g.sub == 6) sets |= SETS_HYPHENATION;
        } else if (g.code == WP6_CHARACTER) {
            if (g.sub <= 1) sets |= SETS_ALIGN;
            else if (g.sub == 26 || g.sub == 27) sets |= SETS_FONT;
        }
    }
    return sets;
}

// Tokens that give the nested text the defaults it starts from, where the text around differed.
static Status reestablish(const Wp6Para& copy, uint8_t sets)
{
    Wp6ImportState* st = wp6.st;
    const Wp6Para& pa = st->pa;
    Status s = ST_OK;
    if (!(sets & SETS_MARGINS) && (pa.left != copy.left || pa.right != copy.right || pa.left_adjust != copy.left_adjust ||
                                   pa.right_adjust != copy.right_adjust)) {
        wp6_set16(0, (uint16_t)(pa.left + pa.left_adjust));
        wp6_set16(2, (uint16_t)(pa.right + pa.right_adjust));
        wp6_set16(4, pa.left_adjust);
        wp6_set16(6, pa.right_adjust);
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
    }
    if (s == ST_OK && !(sets & SETS_ZONE) && (copy.hyph_left != 25 || copy.hyph_right != 10)) {
        wp6_set8(0, 25);
        wp6_set8(1, 10);
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, 2);
    }
    if (s == ST_OK && !(sets & SETS_HYPHENATION) && copy.hyphenation) s = wp6_emit(TK_HYPHENATION_OFF, 0, 0);
    if (s == ST_OK && !(sets & SETS_TABS) && copy.tab_from) s = wp6_default_tab_set();
    if (s == ST_OK && !(sets & SETS_ALIGN) && (copy.align_chars[0] != '.' || copy.align_chars[1] != ',')) {
        wp6_set16(0, '.');
        wp6_set16(2, ',');
        s = wp6_emit(TK_GROUP_SET, TK_SET_ALIGN_CHAR, 4);
    }
    st = wp6.st;
    bool base_known = st->base_font_id || st->base_font_size;
    if (s == ST_OK && !(sets & SETS_FONT) && base_known &&
        (copy.font_id != st->base_font_id || copy.font_size != st->base_font_size)) {
        st->pa.proportional = wp6_fill_font(0, st->base_font_id, st->base_font_size);
        s = wp6_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
    }
    return s;
}

// A text inside a box that is not a text box (an equation): its right margin moves in so that its
// lines are no wider than `limit`. The state alone changes: the text is the box's content, and a
// margin token in it would become part of it on the export side.
static void limit_width(uint16_t limit)
{
    Wp6ImportState* st = wp6.st;
    Wp6Para& pa = st->pa;
    uint32_t left = (uint32_t)pa.left + pa.left_adjust, right = (uint32_t)pa.right + pa.right_adjust;
    if (st->page_width <= left + right || st->page_width - left - right <= limit || st->page_width <= left + limit)
        return;
    pa.right = (uint16_t)(st->page_width - left - limit);
    pa.right_adjust = 0;
}

// Converts the text of sub-document packet `id` with the paragraph state kept around it.
Status wp6_subdocument(uint16_t id, uint8_t copy, bool keep_margins)
{
    Status s = wp6_save_state();
    if (s != ST_OK) return s;
    Wp6ImportState* st = wp6.st;
    uint16_t mode = st->mode;
    st->mode &= (uint16_t)~WP6M_SUPPRESS;
    uint16_t limit = st->text_limit, outer_width = st->text_width;
    bool margins = st->limit_margins;
    st->text_limit = 0, st->limit_margins = false;
    if (copy != WP6_COPY_NONE) {
        Wp6Para around = copy < WP6_PARA_COPIES && (st->copies_set & (1u << copy)) ? st->para_copy[copy] : st->pa;
        reset_paragraph(keep_margins);
        s = reestablish(around, settings_at_start(id));
        st = wp6.st;
    }
    if (s == ST_OK && limit && margins) limit_width(limit);
    st = wp6.st;
    if (limit) st->text_width = limit;
    st->pa.attrs = 0;
    if (s == ST_OK) s = wp6_convert_packet(id);
    s = wp6_restore_state(s);
    st = wp6.st;
    st->mode = (uint16_t)((st->mode & ~WP6M_SUPPRESS) | (mode & WP6M_SUPPRESS));
    st->text_width = outer_width;
    return s;
}

// v (16.16: fraction in the low half) applied to h.
static uint32_t times(uint32_t h, uint32_t v)
{
    uint64_t g = (uint64_t)h * (v >> 16) + (((uint64_t)h * (v & 0xFFFF) + 0x8000) >> 16);
    return g > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)g;
}

// Whether a typeface's flag word marks it proportional.
static bool proportional_font(uint16_t id)
{
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return false;
    wp6_skip(&pk, 16);
    return (wp6_u32(&pk) & 0x10) != 0;
}

// The height the text of sub-document packet `id` needs: its lines, each the height of its tallest
// code (the fixed line height, else one from the font size) plus leading, times spacing and pitch.
static uint16_t measure_subdocument(uint16_t id)
{
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return 0;
    // The walk counts as work, as the text it measures does: a packet measured again and again
    // through many references cannot cost without bound.
    Wp6ImportState* st = wp6.st;
    st->work += (pk.end - pk.pos) / 4;
    if (st->work > st->work_limit) {
        st->status = ST_BAD_STRUCTURE;
        return 0;
    }
    uint32_t fixed = 0, spacing = 0x10000, pitch = 0x10000, sum = 0, d = 0;
    int32_t leading = 0;
    uint16_t size = wp6.st->pa.font_size;
    bool prop = false;
    auto in_force = [&]() -> uint32_t {
        if (fixed) return fixed;
        uint32_t h = prop ? (size + 100u) / 3 : size / 3u;
        return h ? h : 200;
    };
    auto line_end = [&](bool hard) {
        int64_t h = (int64_t)(d ? d : in_force()) + leading;
        uint32_t u = h < 0 ? 0 : h > 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)h;
        if (hard) u = times(times(u, spacing), pitch);
        sum = sum + u < sum ? 0xFFFFFFFFu : sum + u;
        d = 0;
    };
    auto occupy = [&]() {
        if (d < in_force()) d = in_force();
    };
    // Line ends by single-byte code: 1 soft, 2 hard.
    auto ends = [](uint8_t c) -> int {
        switch (c) {
        case 0x83: case 0x85: case 0x87: case 0xB3: case 0xBC: case 0xCF: return 1;
        case 0xB0: case 0xB9: case 0xCC: return 2;
        default: return 0;
        }
    };
    uint32_t p = pk.pos + 10;
    while (p < pk.end) {
        uint8_t c = wp6_byte_at(p);
        if (c == 0) {
            ++p;
            continue;
        }
        if (c <= WP6_SPACE) {  // a run of characters
            occupy();
            p = wp6_chars_end(p + 1, pk.end);
            continue;
        }
        if (c < 0xD0) {
            occupy();
            if (int e = ends(c)) line_end(e == 2);
            ++p;
            continue;
        }
        if (c >= 0xF0) {
            if (c == WP6_EXT_CHAR) occupy();
            p += WP6_FIXED_LENGTH[c - 0xF0];
            continue;
        }
        Wp6Group g;
        Status bad;
        if (!wp6_read_group(p, pk.end, &g, &bad)) break;
        p = g.end;
        Wp6Cursor f = wp6_fixed(&g);
        switch (g.code) {
        case WP6_EOL:
            occupy();
            if (g.sub <= 34)
                if (int e = ends((uint8_t)(0xD0 - g.sub))) line_end(e == 2);
            break;
        case WP6_CROSSREF:
        case WP6_NOTE:
        case WP6_NUMBER_DISPLAY:
        case WP6_MERGE:
        case WP6_BOX:
        case WP6_TAB: occupy(); break;
        case WP6_PARAGRAPH:
            if (g.sub == 0) fixed = wp6_u16(&f);
            else if (g.sub == 1) spacing = wp6_u16(&f), spacing |= (uint32_t)wp6_u16(&f) << 16;
            else if (g.sub == 7) leading = (int16_t)wp6_u16(&f);
            else if (g.sub == 10) pitch = wp6_u16(&f), pitch |= (uint32_t)wp6_u16(&f) << 16;
            else if (g.sub == 20) occupy();
            break;
        case WP6_CHARACTER:
            switch (g.sub) {
            case 26: prop = proportional_font(wp6_first_id(&g)); break;
            case 27: {
                uint16_t v = wp6_u16(&f);
                if (v) size = v;
                break;
            }
            case 5:
                if (!(wp6_u8(&f) & 0x01)) {
                    uint32_t distance = wp6_u16(&f);
                    sum = sum + distance < sum ? 0xFFFFFFFFu : sum + distance;
                    d = 0;
                }
                break;
            case 9: case 14: case 15: case 29: case 32: case 33: case 41: case 46: case 47: case 50: case 51:
            case 56: case 57: case 58: case 59: case 64: case 65: occupy(); break;
            default: break;
            }
            break;
        default: break;
        }
    }
    uint32_t h = sum + (d ? d : in_force());
    return h > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)h;
}

static Status header_footer(const Wp6Group* g)
{
    static const uint8_t OCCURRENCE[4] = {HF_DISCONTINUE, HF_ODD_PAGES, HF_EVEN_PAGES, HF_EVERY_PAGE};
    if (g->sub > 5 || (wp6.st->mode & WP6M_INITIAL_CODES)) return ST_OK;
    Wp6Cursor c = wp6_fixed(g);
    uint8_t occ = wp6_u8(&c);
    occ = occ < 4 ? OCCURRENCE[occ] : (uint8_t)HF_EVERY_PAGE;
    Status s = occ ? wp6_attributes(false) : (Status)ST_OK;
    if (s != ST_OK) return s;
    wp6_set8(0, occ);
    if (occ) wp6_set16(1, measure_subdocument(wp6_first_id(g)));
    s = wp6_emit(TK_GROUP_HF, g->sub, sizeof(HeaderFooterRecord));
    if (s == ST_OK && occ) s = wp6_subdocument(wp6_first_id(g), WP6_COPY_CURRENT);
    if (s == ST_OK) s = wp6_emit(TK_GROUP_HF, g->sub, 0);
    if (s == ST_OK && occ) s = wp6_attributes(true);
    return s;
}

// The note's number as its text shows it: the digits or the marks between DA/14 (DA/16) and its end.
// Also counts the displayed numbers (*displayed) and finds the first style the text opens at its
// outermost level through a packet (*style).
static void note_mark(uint16_t id, uint8_t* flags, uint16_t* number, uint8_t* displayed, uint16_t* style)
{
    *flags = 0, *number = 0, *displayed = 0, *style = 0;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk) || pk.end - pk.pos <= 10) return;
    uint32_t p = pk.pos + 10;
    bool in_number = false;
    uint16_t n = 0, last = 0;
    uint8_t marks = 0;
    int level = 0;
    while (p < pk.end) {
        uint8_t c = wp6_byte_at(p);
        uint16_t ch = 0;
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, pk.end, &g, &bad)) return;
            if (g.code == WP6_STYLE) {
                if (g.sub & 1) {
                    if (level > 0) --level;
                } else {
                    if (level == 0 && !*style && wp6_first_id(&g)) *style = wp6_first_id(&g);
                    ++level;
                }
            } else if (g.code == WP6_NUMBER_DISPLAY && (g.sub == 14 || g.sub == 16)) {
                in_number = true, n = 0, marks = 0, last = 0;
                if (*displayed < 255) ++*displayed;
            } else if (g.code == WP6_NUMBER_DISPLAY && (g.sub == 15 || g.sub == 17) && in_number) {
                // The first number shown is the note's: a later one (the number again in the text)
                // may be empty.
                in_number = false;
                if (*displayed == 1) {
                    if (marks) *flags = (uint8_t)(NOTE_CUSTOM_MARK | (marks & NOTE_MARK_REPEAT_MASK)), *number = last;
                    else *number = n;
                }
            }
            p = g.end;
            continue;
        }
        if (c >= 0xF0) {
            if (c == WP6_EXT_CHAR) ch = wp6_map_char(wp6_byte_at(p + 2), wp6_byte_at(p + 1));
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            if (c > 0 && c < 0x80) {
                const uint8_t* e = wp6.st->char_map[c - 1];
                ch = wp6_map_char(e[1], e[0]);
            }
            ++p;
        }
        if (!in_number || ch == 0) continue;
        if (ch >= '0' && ch <= '9') n = (uint16_t)(n * 10 + (ch - '0'));
        else ++marks, last = ch;
    }
}

static Status note(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (g->sub != 0 && g->sub != 2) return ST_OK;  // the closing groups
    uint8_t kind = g->sub == 0 ? TK_NOTE_FOOTNOTE : TK_NOTE_ENDNOTE;
    uint16_t id = wp6_first_id(g);
    uint8_t flags, displayed;
    uint16_t number, style;
    note_mark(id, &flags, &number, &displayed, &style);
    Status s = wp6_attributes(false);
    if (s == ST_OK && displayed) s = wp6_note_align(g->sub == 0 ? 0 : 1, displayed, style);
    if (s != ST_OK) return s;
    wp6_set8(0, flags);
    wp6_set16(1, number);
    s = wp6_emit(TK_GROUP_NOTE, kind, sizeof(NoteRecord));
    if (s != ST_OK) return s;
    uint16_t mode = st->mode;
    bool was_endnote = st->in_endnote;
    st->mode |= WP6M_IN_NOTE;
    st->in_endnote = g->sub == 2;
    s = wp6_subdocument(id, g->sub == 0 ? WP6_COPY_FOOTNOTE : WP6_COPY_ENDNOTE);
    st = wp6.st;
    st->mode = (uint16_t)((st->mode & ~WP6M_IN_NOTE) | (mode & WP6M_IN_NOTE));
    st->in_endnote = was_endnote;
    if (s != ST_OK) return s;
    g->end = wp6_skip_to(g->end, g->limit, WP6_NOTE, (uint8_t)(g->sub + 1));
    s = wp6_emit(TK_GROUP_NOTE, kind, 0);
    return s == ST_OK ? wp6_attributes(true) : s;
}

static Status comment(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    wp6_skip(&pk, 2);
    uint16_t text = wp6_u16(&pk);
    if (st->mode & WP6M_IN_COMMENT) {  // its text stays in the outer comment, once
        for (uint8_t i = 0; i < st->nesting_depth; ++i)
            if (st->nesting[i] == text) return ST_OK;
        return wp6_subdocument(text);
    }
    st->mode |= WP6M_IN_COMMENT;
    wp6_set8(0, 1);
    Status s = wp6_emit(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    if (s == ST_OK) s = wp6_subdocument(text);
    st = wp6.st;
    st->mode &= (uint16_t)~WP6M_IN_COMMENT;
    if (s == ST_OK) s = wp6_emit(TK_GROUP_MISC, TK_MISC_COMMENT, 0);
    return s;
}

static Status number_display(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    switch (g->sub) {
    case 4: {
        uint8_t b = wp6_u8(&c);
        g->end = wp6_skip_to(g->end, g->limit, WP6_NUMBER_DISPLAY, 5);
        return b == 0 ? wp6_emit(TK_PAGE_NUMBER, 0, 0) : (Status)ST_OK;
    }
    case 14:
    case 16:
        wp6_style_mark_note_number(g->sub == 16);
        g->end = wp6_skip_to(g->end, g->limit, WP6_NUMBER_DISPLAY, (uint8_t)(g->sub + 1));
        return (wp6.st->mode & WP6M_IN_NOTE) ? wp6_emit(TK_NOTE_NUMBER, 0, 0) : (Status)ST_OK;
    default: return ST_OK;
    }
}

Status wp6_subdoc_group(Wp6Group* g)
{
    switch (g->code) {
    case WP6_HEADER_FOOTER: return header_footer(g);
    case WP6_NOTE: return note(g);
    case WP6_NUMBER_DISPLAY: return number_display(g);
    case WP6_BOX: return wp6_box_group(g);
    case WP6_CHARACTER: return comment(g);
    default: return ST_OK;
    }
}
