// wordperfect42_export_groups.cpp - WordPerfect 4.2 export: the handlers of the fixed-length functions
// and of the groups, by sub-code. Lengths in 1/1200 inch become columns, lines and half-lines.
#include "wordperfect42_export.h"

#include "loss_report.h"
#include "tokens.h"
#include "token_records.h"
#include "wp42_format.h"

static const uint8_t* d(void) { return w42x_data(); }
static Wp42ExportState* st(void) { return w42x(); }
static void put(uint8_t b) { w42x_put(b); }
static void zeros(unsigned n)
{
    for (unsigned i = 0; i < n; ++i) put(0);
}
// Division truncates and the result is cut to one byte: 1250 units at a column width of 120 give
// column 10, and a result above 255 wraps. w42x_cw() never returns 0, so no check is needed here.
static uint8_t cols(int32_t v) { return (uint8_t)(v / w42x_cw()); }

// ---- attributes -----------------------------------------------------------------------------------

static void underline_style_code(void)
{
    put(WP42_UNDERLINE_STYLE);
    put(0);
    put(st()->underline_style);
    put(WP42_UNDERLINE_STYLE);
}

// single_bytes clear: only the underline-style change is written (inside an overstrike).
void w42x_attr_on(uint8_t attr, bool single_bytes)
{
    Wp42ExportState* s = st();
    switch (attr) {
    // Superscript and subscript write no byte here. They only set a flag, which h_overstrike reads
    // to put the code in front of each character.
    case ATTR_SUPERSCRIPT: s->open_flags |= W42X_SUPERSCRIPT; return;
    case ATTR_SUBSCRIPT: s->open_flags |= W42X_SUBSCRIPT; return;
    case ATTR_REDLINE: if (single_bytes) put(WP42_REDLINE_ON); return;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE: {
        bool dbl = attr == ATTR_DOUBLE_UNDERLINE;
        // 4.2 has one underline code whose look depends on the current style, so a style change
        // has to go out before WP42_UNDERLINE_ON. Nothing is written when the style already fits.
        if (dbl != ((s->underline_style & 1) != 0)) {
            // Only bit 0 changes. The mode in bit 1, set by h_underline_mode, survives both ways:
            // style 3 becomes 2 for a single underline, and 2 becomes 3 for a double one.
            s->underline_style = dbl ? (uint8_t)(s->underline_style | 1) : (uint8_t)(s->underline_style & 2);
            underline_style_code();
        }
        if (single_bytes) put(WP42_UNDERLINE_ON);
        return;
    }
    case ATTR_BOLD:
    case ATTR_SHADOW: if (single_bytes) put(WP42_BOLD_ON); return;
    case ATTR_STRIKEOUT: if (single_bytes) put(WP42_STRIKEOUT_ON); return;
    case ATTR_ITALIC: if (single_bytes) put(WP42_ITALIC_ON); return;
    case ATTR_REVERSE_VIDEO: if (single_bytes) put(WP42_REVERSE_ON); return;
    default: return;
    }
}

void w42x_attr_off(uint8_t attr, bool single_bytes)
{
    Wp42ExportState* s = st();
    switch (attr) {
    case ATTR_SUPERSCRIPT: s->open_flags &= (uint8_t)~W42X_SUPERSCRIPT; return;
    case ATTR_SUBSCRIPT: s->open_flags &= (uint8_t)~W42X_SUBSCRIPT; return;
    case ATTR_REDLINE: if (single_bytes) put(WP42_REDLINE_OFF); return;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE: if (single_bytes) put(WP42_UNDERLINE_OFF); return;
    case ATTR_BOLD:
    case ATTR_SHADOW: if (single_bytes) put(WP42_BOLD_OFF); return;
    case ATTR_STRIKEOUT: if (single_bytes) put(WP42_STRIKEOUT_OFF); return;
    case ATTR_ITALIC: if (single_bytes) put(WP42_ITALIC_OFF); return;
    case ATTR_REVERSE_VIDEO: if (single_bytes) put(WP42_REVERSE_OFF); return;
    default: return;
    }
}

// ---- fixed-length functions 192..199 -------------------------------------------------------------

static void ext_char(uint8_t set, uint8_t number)
{
    put(WP42_EXT_CHAR);
    put(w42x_char_out(set, number));
    put(WP42_EXT_CHAR);
}

// The token holds the character number first and its set second, so the two are swapped for
// ext_char.
static void h_ext_char(void) { ext_char(d()[1], d()[0]); }

// Sorts the tab by its flag bits into a plain tab, a centre code, an align code or a margin
// release. The order of the tests matters, because the bit tests for 0x40 and 0x80 are only
// reached once the centre kinds are ruled out.
static void h_tab(void)
{
    Wp42ExportState* s = st();
    uint8_t k = d()[0] & 0xF8;
    uint8_t p1 = cols((int16_t)w42x_word(1)), p3 = cols((int16_t)w42x_word(3));
    bool marked = false;
    // With the low three bits masked off, this matches only when the dot leader is the sole flag
    // left. A plain 4.2 tab has no place for a leader, so the tab goes out as an align code with
    // the leader bit 0x80 in its type.
    if (k == TAB_DOT_LEADER) {  // a left tab with a dot leader: a right tab that ends at once
        k = TAB_RIGHT | TAB_DOT_LEADER;
        marked = true;
    }
    uint8_t kind = k & TAB_KIND_MASK;
    if (kind == 0) {
        put(WP42_TAB);
    } else if (kind == TAB_CENTER_STOP || kind == TAB_CENTER_AT || kind == TAB_CENTER_MARGINS) {
        if (kind == TAB_CENTER_AT) put(WP42_TAB);
        put(WP42_CENTRE);
        put(kind == TAB_CENTER_MARGINS ? 0 : 1);
        put(p3);
        put(p1);
        w42x_close_with(WP42_CENTRE);
    } else if (k & 0x40) {
        // Without the 0x20 or 0x08 bit this is alignment on a character, and the type byte is then
        // that character itself, as last set by h_align_char.
        uint8_t type = (k & 0x20) ? 0x0A : (k & 0x08) ? 0x09 : s->decimal_char;
        if (k & TAB_DOT_LEADER) type |= 0x80;
        put(WP42_ALIGN);
        put(type);
        put(p3);
        put(p1);
        put(WP42_ALIGN);
        s = st();
        // The flag stays set because the aligned text still follows this token. For the rewritten
        // dot-leader tab no such text is expected, so the end code is written and the flag cleared
        // at once.
        s->open_flags |= W42X_ALIGN_OPEN;
        if (marked) {
            put(WP42_END_TAB_ALIGN);
            st()->open_flags &= (uint8_t)~W42X_ALIGN_OPEN;
        }
    } else if (k & 0x80) {
        put(WP42_MARGIN_RELEASE);
        put(p1);
        w42x_close_with(WP42_MARGIN_RELEASE);
    }
}

static void h_indent(void)
{
    // An indent from both margins takes its column from the word at offset 3, a left indent from
    // the word at offset 1.
    if (d()[0] & INDENT_BOTH_MARGINS) {
        put(WP42_INDENT_BOTH);
        put(0);
        put(cols((int16_t)w42x_word(3)));
        w42x_close_with(WP42_INDENT_BOTH);
    } else {
        put(WP42_INDENT);
        put(0x0A);
        put(cols((int16_t)w42x_word(1)));
        w42x_close_with(WP42_INDENT);
    }
}

static void h_attr_on(void) { w42x_attr_on(d()[0], true); }
static void h_attr_off(void) { w42x_attr_off(d()[0], true); }

static void h_block_protect(void)
{
    put(WP42_BLOCK_PROTECT);
    put(d()[0] & 1);
    // The height is cut to whole lines before doubling, so the half-line count is even: 500 units
    // at a line height of 200 give 2 lines and the value 4.
    put((uint8_t)(((int16_t)w42x_word(1) / w42x_lh()) * 2));
    w42x_close_with(WP42_BLOCK_PROTECT);
}

static void h_end_indent(void)
{
    put(WP42_END_INDENT);
    put(st()->left_col);
    put(st()->right_col);
    w42x_close_with(WP42_END_INDENT);
}

// Writes a character of set 0 within the printable 4.2 range as its plain byte and any other as an
// extended character. A zero character writes nothing.
static void character(uint16_t ch)
{
    uint8_t set = ext_char_set(ch), number = ext_char_number(ch);
    if (!ch) return;
    if (set == 0 && number >= WP42_FIRST_CHAR && number <= WP42_LAST_CHAR) put(number);
    else ext_char(set, number);
}

// The token carries two characters, and bit 0 of its first byte picks the one to write: the word
// at offset 3 when set, at offset 1 when clear.
static void h_hyph_alt_char(void) { character(w42x_word((d()[0] & 1) ? 3 : 1)); }

const W42Handler W42X_FIXED[8] = {h_ext_char,      h_tab,        h_indent,       h_attr_on,
                                  h_attr_off,      h_block_protect, h_end_indent, h_hyph_alt_char};

// ---- 208 page format ----------------------------------------------------------------------------

static void page_length_code(void)
{
    Wp42ExportState* s = st();
    put(WP42_PAGE_LENGTH);
    put(0x42);
    put(0x6C);
    put(s->page_lines);
    put((uint8_t)(2 * s->page_lines - s->bottom_half - s->top_half));
    put(WP42_PAGE_LENGTH);
}

static void h_line_height(void)
{
    uint16_t h = w42x_word(0);
    if (h) st()->line_height = (int16_t)h;  // a height of 0 keeps the last one
    // 4.2 gets only 6 or 8 lines per inch, and 180 divides the two: a height of 200 (1/6 inch)
    // gives 6, one of 150 (1/8 inch) gives 8. The exact height stays in the state for later
    // conversions to lines.
    uint8_t n = st()->line_height < 180 ? 8 : 6;
    put(WP42_LINES_PER_INCH);
    put(n);
    put(n);
    w42x_close_with(WP42_LINES_PER_INCH);
}

static void h_lr_margins(void)
{
    Wp42ExportState* s = st();
    s->left_col = cols(w42x_word(0));
    // The token gives the right margin as a distance from the right paper edge, while 4.2 wants
    // the last text column. With a page width of 10200, a margin of 1200 and columns of 120,
    // (10200 - 1200) / 120 - 1 = 74. The page width must therefore be known before this runs;
    // h_page_size sets it.
    s->right_col = (uint8_t)(cols(s->cur_page_width - (int32_t)w42x_word(2)) - 1);
    put(WP42_MARGINS);
    put(0x0A);
    put(0x4A);
    put(st()->left_col);
    put(st()->right_col);
    w42x_close_with(WP42_MARGINS);
}

static void h_spacing(void)
{
    put(WP42_SPACING);
    put(0x02);
    // The shift leaves two units for each 256 in the word: 256 is written as 2 and 384 as 3.
    put((uint8_t)(w42x_word(0) >> 7));
    w42x_close_with(WP42_SPACING);
}

static void h_hyph_zone(void)
{
    put(WP42_HYPH_ZONE);
    put(0x07);
    put(0x00);
    put(d()[0] >> 2);
    put(d()[1] >> 2);
    w42x_close_with(WP42_HYPH_ZONE);
}

// Turns the list of stop positions into a bitmap of 256 columns, 32 bytes with the highest bit
// first. The bitmap is cleared beforehand, so stops of an earlier setting do not remain.
static void h_tab_set(void)
{
    Wp42ExportState* s = st();
    for (uint8_t& b : s->tab_map) b = 0;
    for (unsigned i = 0; i < TABSET_STOPS; ++i) {
        uint16_t pos = w42x_word(2 * i);
        if (pos == TABSET_NO_STOP) break;
        int32_t col = pos / w42x_cw();
        // A stop at 600 with columns of 120 is column 5, bit 0x04 of byte 0. Stops past column 255
        // have no bit and are dropped, and two stops in one column become one.
        if (col >= 0 && col <= 255) s->tab_map[col / 8] |= (uint8_t)(0x80 >> (col % 8));
    }
    put(WP42_TAB_SET_EXT);
    zeros(52);
    for (unsigned i = 0; i < 32; ++i) put(st()->tab_map[i]);
    for (unsigned i = 0; i < 20; ++i) put(d()[80 + i]);
    w42x_close_with(WP42_TAB_SET_EXT);
}

static void h_tb_margins(void)
{
    Wp42ExportState* s = st();
    // Both margins are stored before anything is written, since page_length_code subtracts them
    // from the page length. Each is cut to whole lines first: 1300 at a line height of 200 gives 6
    // lines, stored as 12 half-lines.
    s->bottom_half = (uint8_t)((w42x_word(2) / w42x_lh()) * 2);
    s->top_half = (uint8_t)((w42x_word(0) / w42x_lh()) * 2);
    put(WP42_TOP_MARGIN);
    put(0x0C);
    put(st()->top_half);
    put(WP42_TOP_MARGIN);
    page_length_code();
}

static void h_justify(void) { put(d()[0] == 1 ? WP42_JUSTIFY_ON : WP42_JUSTIFY_OFF); }

static void h_suppress(void)
{
    uint8_t b = d()[0];
    put(WP42_SUPPRESS);
    // Spreads the flags out to their 4.2 places: bits 0 and 1 move up by one, bits 2 to 5 by two,
    // and bits 6 and 7 fall off the byte. 0x05 becomes 0x12.
    put((uint8_t)((((b & 0xFC) * 2) | (b & 3)) * 2));
    w42x_close_with(WP42_SUPPRESS);
}

static void h_pagenum_pos(void)
{
    put(WP42_PAGENUM_POS);
    put(0);
    put(d()[0]);
    w42x_close_with(WP42_PAGENUM_POS);
}

static void h_page_size(void)
{
    Wp42ExportState* s = st();
    // The length is counted at a fixed 200 units per line, whatever the current line height: 13200
    // gives 66 lines. The width goes into the state for h_lr_margins and writes nothing by itself.
    s->page_lines = (uint8_t)(w42x_word(0) / 200);
    s->cur_page_width = (int16_t)w42x_word(2);
    page_length_code();
}

static const W42Handler PAGEFMT[12] = {h_line_height, h_lr_margins, h_spacing, h_hyph_zone,  h_tab_set, h_tb_margins,
                                       h_justify,     h_suppress,   h_pagenum_pos, nullptr, nullptr, h_page_size};

// ---- 209 fonts ----------------------------------------------------------------------------------

static const Wp42FontEntry* font_table(void)
{
    const PageDefaults* pd = w42x_cc->defaults ? w42x_cc->defaults->page_defaults : nullptr;
    return pd ? pd->wp42_fonts : nullptr;
}

static void font_code(uint8_t number, uint8_t style_class)
{
    // The pitch is derived from the column width in the state, so callers must set that first. A
    // width of 120 gives 10 characters per inch; with style bit 0x10 the same pitch is written
    // negated, as 246.
    int16_t pitch = (int16_t)(1200 / w42x_cw());
    uint8_t p = (style_class & 0x10) ? (uint8_t)(256 - pitch) : (uint8_t)pitch;
    put(WP42_FONT);
    put(0x0A);
    put(0x01);
    put(p);
    put(number);
    put(WP42_FONT);
}

// The top three bits of the style form a class from 0 to 7. Class 3 counts as both high and low,
// so it can match a font from either side.
static bool high_style(uint8_t style) { return (style >> 5) >= 3; }
static bool low_style(uint8_t style) { return (style >> 5) <= 3; }

// Looks for the first of eight table fonts that agrees in type, family, low style bits and high or
// low class, and writes its position counted from 1. Without a match, font 1 is used.
static void h_font_change(void)
{
    const FontDescriptor* f = (const FontDescriptor*)d();
    const Wp42FontEntry* table = font_table();
    uint8_t number = 1;
    for (uint8_t i = 0; table && i < 8; ++i) {
        const Wp42FontEntry* e = &table[i];
        bool both_high = high_style(e->style_class) && high_style(f->style_class);
        bool both_low = low_style(e->style_class) && low_style(f->style_class);
        if (e->type_bits == f->type_bits && e->family_class == f->family_class &&
            (e->style_class & 0x1F) == (f->style_class & 0x1F) && (both_high || both_low)) {
            number = (uint8_t)(i + 1);
            break;
        }
    }
    // The column width falls back from the character width to a fifth of the point size, then to
    // 120, so it never becomes 0 from an empty descriptor. It takes effect for every later length
    // that cols converts.
    uint16_t width = f->char_width ? f->char_width : (uint16_t)(f->point_size / 5);
    st()->column_width = (int16_t)(width ? width : 120);
    font_code(number, f->style_class);
}

void w42x_initial_font(void)
{
    const FontDescriptor* f = &((const InitialFontRecord*)d())->font;
    const Wp42FontEntry* table = font_table();
    uint8_t number = 1;
    // The match is stricter on style than in h_font_change: the whole style byte must be equal,
    // though the type bits are not compared. The width has no point-size fallback either.
    for (uint8_t i = 0; table && i < 8; ++i)
        if (table[i].family_class == f->family_class && table[i].style_class == f->style_class) {
            number = (uint8_t)(i + 1);
            break;
        }
    st()->column_width = (int16_t)(f->char_width ? f->char_width : 120);
    font_code(number, f->style_class);
}

static const W42Handler FONT[4] = {nullptr, h_font_change, nullptr, nullptr};

// ---- 210 definitions ----------------------------------------------------------------------------

static void h_math(void)
{
    put(WP42_MATH_DEF);
    for (int i = 0; i < 24; ++i) put(0x22);
    zeros(4);
    put(0xFF);
    for (int i = 0; i < 24; ++i) put(d()[i]);
    // Four strings of at most 20 bytes follow, each read from its own fixed slot but written only
    // up to and including its 0 byte. A string that fills its slot goes out without a 0.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 20; ++i) {
            uint8_t b = d()[24 + 20 * k + i];
            put(b);
            if (!b) break;
        }
    w42x_close_with(WP42_MATH_DEF);
}

static void h_columns(void)
{
    put(WP42_COLUMNS_24);
    put(0);
    zeros(48);
    put(d()[0] & 0x9F);
    // A right edge is the position after the column's last character; 4.2 keeps that last column.
    for (unsigned i = 0; i < 48; ++i) {
        uint16_t edge = w42x_word(1 + 2 * i);
        uint8_t col = edge ? cols(edge) : 0;
        // Odd entries are right edges. With columns of 120, an edge at 4200 is column 35 and is
        // written as 34, while an unused edge of 0 stays 0 instead of wrapping to 255.
        if ((i & 1) && col) --col;
        put(col);
    }
    w42x_close_with(WP42_COLUMNS_24);
}

// One level of the numbering definition as the 4.2 level byte. Legal numbering (style 5, "1.1.1")
// arrives as a "." before the level's "1"; its first level has no "." and is told by the second
// level's flag in the level-flags byte.
static uint8_t level_byte(unsigned j)
{
    uint8_t prefix = d()[6 * j], style = d()[6 * j + 2], suffix = d()[6 * j + 4];
    uint8_t flags = d()[offsetof(NumberingDefinition, level_flags)];
    bool legal = style == '1' && (prefix == '.' || (j == 0 && prefix == ' ' && (flags & 0x02)));
    uint8_t bits = 0, punct = 0;
    if (prefix == '(') punct = 3;
    if (legal) bits = 5;
    else if (style == '1') bits = 4;
    else bits = (uint8_t)((!(style & 0x08) ? 2 : 0) + ((style & 0x20) ? 1 : 0));
    if (suffix == ')' && punct != 3) punct = (uint8_t)(punct + 2);  // "(1)" is enclosed, not "1)"
    else if (suffix == '.') punct = (uint8_t)(punct + 1);
    // The punctuation goes in the high half of the byte, the number style in the low half: "1."
    // gives 0x14, "1)" 0x24 and "(1)" 0x34.
    return (uint8_t)(bits | punct << 4);
}

static void h_paranum_def(void)
{
    Wp42ExportState* s = st();
    for (unsigned j = 0; j < 7; ++j) s->level_bytes[j] = level_byte(j);
    put(WP42_PARANUM_DEF_LONG);
    zeros(21);
    for (unsigned j = 0; j < 7; ++j) put(st()->level_bytes[j]);
    zeros(14);
    w42x_close_with(WP42_PARANUM_DEF_LONG);
}

// A table becomes text columns: one column per table column, each row protected as a block.
static void h_table_def(void)
{
    const TableDefinition* t = (const TableDefinition*)d();
    // The definition has room for 24 pairs of edges. The cap also keeps the padding count 48 -
    // written from going below zero.
    uint16_t count = t->column_count > 24 ? 24 : t->column_count;
    int32_t cw = w42x_cw();
    int32_t g = t->left_edge / cw, gl = t->gutter_left / cw, gr = t->gutter_right / cw;
    // Each gutter takes at least one column, so that the text of neighbouring cells does not
    // touch.
    if (!gl) gl = 1;
    if (!gr) gr = 1;
    put(WP42_COLUMNS_24);
    put(0);
    zeros(48);
    put((uint8_t)(count | 0x80));
    unsigned written = 0;
    for (uint16_t i = 0; i < count; ++i) {
        put((uint8_t)(g + gl));
        int32_t w = t->width[i] / cw;
        // At least 2 columns per cell, so that with gutters of 1 one text column is left. Example
        // at a column width of 120: left edge 1200, cell width 2400 and gutters of 60 give g = 10
        // and text from 11 to 29, and the next cell starts at 31.
        g += w < 2 ? 2 : w;
        put((uint8_t)(g - gr));
        written += 2;
    }
    zeros(48 - written);
    w42x_close_with(WP42_COLUMNS_24);
}

// Note options are not written: the notes keep their text, their layout goes.
static void h_note_options(void) { report_loss(w42x_cc, ST_LEFT_OUT, 1, "note options (not written)"); }

static const W42Handler DEF[18] = {h_math,  h_columns, h_paranum_def, h_note_options, h_note_options, nullptr,
                                   nullptr, nullptr,   nullptr,       nullptr, nullptr, h_table_def};

// ---- 211 settings -------------------------------------------------------------------------------

static void h_align_char(void)
{
    uint16_t w = w42x_word(0);
    st()->decimal_char = (uint8_t)w;
    // A character with a non-zero high byte gets no code, but its low byte has already been stored
    // for h_tab.
    if (w >> 8) return;
    put(WP42_ALIGN_CHAR);
    put('.');
    put(st()->decimal_char);
    w42x_close_with(WP42_ALIGN_CHAR);
}

static void h_underline_mode(void)
{
    st()->underline_style |= (uint8_t)(d()[0] & 2);
    underline_style_code();
}

static void h_note_number(void)
{
    int16_t n = (int16_t)w42x_word(0);
    put(WP42_NOTE_NUMBER);
    put(0);
    put(0);
    // The note number is split into 7-bit halves, unlike the page number below with its full
    // bytes: 300 is written here as 2 and 44, there as 1 and 44.
    put((uint8_t)(n >> 7));
    put((uint8_t)(n & 0x7F));
    w42x_close_with(WP42_NOTE_NUMBER);
}

static void h_page_number(void)
{
    uint16_t n = w42x_word(0);
    put(WP42_PAGE_NUMBER_SET);
    put(0);
    put(1);
    put((uint8_t)(n >> 8));
    put((uint8_t)n);
    w42x_close_with(WP42_PAGE_NUMBER_SET);
}

static void h_line_numbering(void)
{
    put(WP42_LINE_NUMBERING);
    put(0);
    put(0);
    put(d()[0]);
    // The distance goes from 1/1200 inch to tenths of an inch: 720 gives 6.
    put((uint8_t)(w42x_word(1) / 120));
    w42x_close_with(WP42_LINE_NUMBERING);
}

static void h_advance(void)
{
    int16_t amount = (int16_t)w42x_word(1);
    if (d()[0] == 1) {
        put(WP42_ADVANCE_LINE);
        put(0);
        // An advance to a line is given from the top of the page; 4.2 gets it in half-lines below
        // the top margin. 2400 with a top margin of 12 half-lines gives 24 - 12 = 12.
        put((uint8_t)(amount / 100 - st()->top_half));
        w42x_close_with(WP42_ADVANCE_LINE);
    } else if (d()[0] == 0) {
        // A relative advance becomes a single half-line code, of which the amount only decides the
        // direction.
        put(amount < 0 ? WP42_HALF_UP : WP42_HALF_DOWN);
    }
}

static const W42Handler SET[19] = {h_align_char, h_underline_mode, h_note_number, h_note_number, h_page_number,
                                   h_line_numbering, h_advance};

// ---- 213 headers and footers, 214 notes ----------------------------------------------------------

static void h_header_footer(void)
{
    Wp42ExportState* s = st();
    uint8_t sub = w42x_cc->token->sub_code;
    if (!(s->open_flags & W42X_HF_OPEN)) {
        s->hf_height = (int16_t)w42x_word(1);
        s->hf_occurrence = d()[0];
        // The occurrence sits above the two low bits that hold the sub-code: occurrence 1 with
        // sub-code 2 gives 6.
        s->hf_definition = (uint8_t)((d()[0] << 2) | sub);
        put(WP42_HEADER_FOOTER);
        put(st()->hf_definition);
        put(0x00);
        put(0xFF);
        put(0xFF);
        put(st()->left_col);
        put(st()->right_col);
        st()->open_flags |= W42X_HF_OPEN;
        return;
    }
    uint8_t h = 0;
    if (s->hf_occurrence) {
        // Rounds to the nearest whole line of 200 units: 500 gives 2 with a remainder of 100, so 3
        // lines, written as 6 half-lines. An occurrence of 0 leaves the height at 0.
        int16_t lines = (int16_t)(s->hf_height / 200 + (s->hf_height % 200 >= 100 ? 1 : 0));
        h = (uint8_t)(2 * lines);  // half-lines, as the reader takes them back
    }
    put(0xFF);
    put(h);
    put(st()->hf_definition);
    put(WP42_HEADER_FOOTER);
    st()->open_flags &= (uint8_t)~W42X_HF_OPEN;
}

// Opens a note or, if one is open, closes it with the lone note code. The flag alone decides, so a
// note must be closed before the next one can start.
static void h_note(void)
{
    Wp42ExportState* s = st();
    if (s->open_flags & W42X_NOTE_OPEN) {
        put(WP42_NOTE);
        st()->open_flags &= (uint8_t)~W42X_NOTE_OPEN;
        return;
    }
    uint8_t flags = d()[0];
    put(WP42_NOTE);
    put((uint8_t)((w42x_cc->token->sub_code * 2) | (flags >> 7)));
    // The top bit of the flags means that the note has its own mark instead of a number. Sub-code
    // 1 with flags 0x81 is written as 3, then 1, then the mark; a mark that comes out as a blank
    // is replaced by "*" so that it stays visible.
    if (flags & 0x80) {
        uint8_t mark = w42x_char_out(d()[2], d()[1]);
        if (mark == ' ') mark = '*';
        put(flags & 0x7F);
        put(mark);
    } else {
        put(0);
        put(0);
    }
    put(0);
    put(1);
    put(0);
    put(0xFF);
    put(st()->left_col);
    put(st()->right_col);
    st()->open_flags |= W42X_NOTE_OPEN;
}

static const W42Handler HF[6] = {h_header_footer, h_header_footer, h_header_footer, h_header_footer};
static const W42Handler NOTE[6] = {h_note, h_note};

// ---- 215 generated text -------------------------------------------------------------------------

static void h_mark(void)
{
    uint8_t lead = w42x_cc->token->sub_code == TK_GEN_MARK_BEGIN ? WP42_MARK_BEGIN : WP42_MARK_END;
    put(lead);
    put(d()[0]);
    w42x_close_with(lead);
}

static void h_list_def(void)
{
    uint16_t n = w42x_cc->token->length;
    // The text starts after six fixed bytes, so its length is capped to keep the reads inside the
    // token buffer.
    if (n > TOKEN_BUFFER_SIZE - 6) n = TOKEN_BUFFER_SIZE - 6;
    put(WP42_LIST_DEF);
    for (unsigned i = 0; i < 6; ++i) put(d()[i]);
    for (unsigned i = 0; i < n; ++i) put(d()[6 + i]);
    w42x_close_with(WP42_LIST_DEF);
}

// Text of a record up to its 0 byte (at most `limit` bytes); extended characters in their 4.2 form.
static void record_text(uint32_t at, uint32_t limit)
{
    for (uint32_t i = 0; i < limit && at + i < TOKEN_BUFFER_SIZE; ++i) {
        uint8_t b = d()[at + i];
        if (!b) return;
        // An extended character takes four bytes with the number before the set. One that is cut
        // off by the limit or the buffer end is not decoded, and one for which w42x_char_out
        // returns 0xFF is left out whole.
        if (b == EXT_CHAR_MARK && i + 3 < limit && at + i + 3 < TOKEN_BUFFER_SIZE) {
            uint8_t c = w42x_char_out(d()[at + i + 2], d()[at + i + 1]);
            if (c != 0xFF) {
                put(WP42_EXT_CHAR);
                put(c);
                put(WP42_EXT_CHAR);
            }
            i += 3;
            continue;
        }
        if (b >= WP42_FIRST_CHAR && b <= WP42_LAST_CHAR) put(b);
    }
}

static void h_index_entry(void)
{
    put(WP42_INDEX_MARK);
    // The record holds two texts in fixed slots, 63 bytes from offset 0 and 65 bytes from offset
    // 63. The 0 between them is written even when one is empty, as it is what separates them.
    record_text(0, 63);
    put(0);
    record_text(63, 65);
    w42x_close_with(WP42_INDEX_MARK);
}

static void h_authority(void)
{
    Wp42ExportState* s = st();
    if (s->open_flags & W42X_TOA_OPEN) {
        put(WP42_AUTHORITY);
        st()->open_flags &= (uint8_t)~W42X_TOA_OPEN;
        return;
    }
    if (d()[0] == 0 && d()[1] == 0) {
        w42x_done();  // the empty closing token of an entry that has already ended (a short form)
        return;
    }
    put(WP42_AUTHORITY);
    put(d()[0]);
    put(0);
    record_text(1, 54);
    put(0);
    // A short form has no text of its own to follow, so its code is closed here and the flag stays
    // clear. The full form stays open until the next authority token, which takes the first
    // branch.
    if (d()[0] == ' ') put(WP42_AUTHORITY);
    else st()->open_flags |= W42X_TOA_OPEN;
}

static const W42Handler GEN[12] = {h_mark, h_mark, h_list_def, h_index_entry, h_authority};

// ---- 216 display --------------------------------------------------------------------------------

static void h_date(void)
{
    put(WP42_DATE_FORMAT);
    for (unsigned i = 0; i < 29; ++i) put(d()[i]);
    put(0);
    w42x_close_with(WP42_DATE_FORMAT);
}

static void h_paranum(void)
{
    uint8_t level = d()[0];
    // 4.2 has seven levels, 0 to 6. Bit 7 is ignored for this test but written along with the
    // level.
    if ((level & 0x7F) >= 7) return;
    put(WP42_PARANUM_LONG);
    put(level);
    put(0);
    zeros(14);
    w42x_close_with(WP42_PARANUM_LONG);
}

// The characters printed in one place, 0x99 between each two; attribute codes inside switch the
// writer's state, and only an underline-style change is written for them.
static void h_overstrike(void)
{
    uint16_t n = w42x_cc->token->length;
    if (n > TOKEN_BUFFER_SIZE) n = TOKEN_BUFFER_SIZE;
    // joined says that the separator before the next character is already out. For "a", underline
    // on, "b" the attribute branch writes it ahead of a possible style code, and before_char then
    // leaves it out, so only one stands between the two characters.
    bool have_char = false, joined = false;
    auto before_char = [&]() {
        if (have_char && !joined) put(WP42_OVERSTRIKE);
        Wp42ExportState* s = st();
        if (s->open_flags & W42X_SUPERSCRIPT) put(WP42_SUPERSCRIPT);
        else if (s->open_flags & W42X_SUBSCRIPT) put(WP42_SUBSCRIPT);
        have_char = true;
        joined = false;
    };
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = d()[i];
        // An extended character is four bytes: C0, number, set, C0.
        if (b == 0xC0 && i + 3 < n && d()[i + 3] == 0xC0) {
            before_char();
            ext_char(d()[i + 2], d()[i + 1]);
            i += 3;
            continue;
        }
        if ((b == 0xC3 || b == 0xC4) && i + 2 < n && d()[i + 2] == b) {
            uint8_t v = d()[i + 1];
            if (b == 0xC3) {
                if (have_char && !joined) {
                    put(WP42_OVERSTRIKE);
                    joined = true;
                }
                w42x_attr_on(v, false);
                i += 2;
                continue;
            }
            if (b == 0xC4) {
                w42x_attr_off(v, false);
                i += 2;
                continue;
            }
        }
        before_char();
        // A byte outside the printable range becomes a blank and is not dropped, because
        // before_char may already have written a separator that needs a character behind it.
        if (b >= WP42_FIRST_CHAR && b <= WP42_LAST_CHAR) put(b);
        else put(' ');
    }
}

static void h_pagenum(void) { put(WP42_PAGE_NUMBER); }

static const W42Handler DISP[4] = {h_date, h_paranum, h_overstrike, h_pagenum};

// ---- 217 miscellaneous --------------------------------------------------------------------------

static void h_printer_cmd(void)
{
    if (d()[0] != 0) return;
    uint16_t n = w42x_cc->token->length;
    // The command text starts at offset 1, so one byte less than the buffer may be read.
    if (n > TOKEN_BUFFER_SIZE - 1) n = TOKEN_BUFFER_SIZE - 1;
    put(WP42_PRINTER_CMD);
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = d()[1 + i];
        // Bytes from the escape value upward, the escape itself included, are written as a pair so
        // that they cannot be taken for codes. The sum wraps to one byte: 0xFF becomes 0x40.
        if (b >= WP42_ESCAPE) {
            put(WP42_ESCAPE);
            put((uint8_t)(b + 0x41));
        } else {
            put(b);
        }
    }
    w42x_close_with(WP42_PRINTER_CMD);
}

static void h_cond_eop(void)
{
    put(WP42_COND_EOP);
    put((uint8_t)(d()[0] * 2));
    w42x_close_with(WP42_COND_EOP);
}

static void h_comment(void)
{
    Wp42ExportState* s = st();
    if (s->open_flags & W42X_COMMENT_OPEN) {
        put(WP42_COMMENT);
        st()->open_flags &= (uint8_t)~W42X_COMMENT_OPEN;
        return;
    }
    put(WP42_COMMENT);
    put(0x00);
    put(0x0A);
    put(d()[0]);
    put(0x00);
    st()->open_flags |= W42X_COMMENT_OPEN;
}

static const W42Handler MISC[10] = {h_printer_cmd, h_cond_eop, h_comment};

// ---- 220, 221 tables as text columns ------------------------------------------------------------

static void block_protect(uint8_t end)
{
    put(WP42_BLOCK_PROTECT);
    put(end);
    put(0);
    put(WP42_BLOCK_PROTECT);
}

// The cell in column 0 starts a row: protection goes on first, then the columns. Every other cell
// needs only a hard page, which moves to the next column while columns are on.
static void h_cell(void)
{
    if (d()[1] == 0) {
        block_protect(0);
        put(WP42_COLUMNS_ON);
        st()->open_flags |= W42X_ROW_OPEN;
    } else {
        put(WP42_HARD_PAGE);
    }
}

static void h_row_end(void)
{
    // Without an open row there is nothing to end, and the columns must not be switched off twice.
    // The flag set by h_cell makes repeated ends harmless.
    if (!(st()->open_flags & W42X_ROW_OPEN)) return;
    block_protect(1);
    put(WP42_COLUMNS_END_EOL);
    // h_row_end serves several slots of the two table groups, so the token itself has to tell
    // whether the row ended at a hard page.
    bool hard = w42x_cc->token->code == TK_GROUP_TABLEPG && w42x_cc->token->sub_code == TK_TABLEPG_ROW_HARD;
    put(hard ? WP42_HARD_PAGE : WP42_HARD_RETURN);
    st()->open_flags &= (uint8_t)~W42X_ROW_OPEN;
}

// Ends the last row; a row already ended leaves nothing to close.
static void h_table_off(void)
{
    if (!(st()->open_flags & W42X_ROW_OPEN)) return;
    block_protect(1);
    put(WP42_COLUMNS_END_EOL);
    st()->open_flags &= (uint8_t)~W42X_ROW_OPEN;
}

static const W42Handler TABLE[4] = {h_cell, h_row_end, h_table_off, nullptr};
static const W42Handler TABLEPG[4] = {nullptr, h_row_end, h_table_off, h_row_end};

static const W42Handler NONE[12] = {};

// Indexed by group code minus 208. Null entries mark sub-codes without a handler, so a caller must
// check the sub-code against W42X_GROUP_SIZES and the pointer against null before a call.
const W42Handler* const W42X_GROUPS[14] = {PAGEFMT, FONT, DEF,  SET,   NONE, HF,    NOTE,
                                           GEN,     DISP, MISC, NONE,  NONE, TABLE, TABLEPG};
const uint8_t W42X_GROUP_SIZES[14] = {12, 4, 18, 19, 6, 6, 2, 12, 4, 10, 7, 4, 4, 4};

// ---- the end of the stream ----------------------------------------------------------------------

// Each code still open gets its closing code, innermost kinds first.
void w42x_close_open(void)
{
    // The row goes first, and the flags are read afterwards. The handlers below act as switches,
    // so each may be called only while its flag is set; with the flag clear it would open a new
    // code instead of closing one.
    h_table_off();
    uint8_t open = st()->open_flags;
    if (open & W42X_TOA_OPEN) h_authority();
    if (open & W42X_COMMENT_OPEN) h_comment();
    if (open & W42X_NOTE_OPEN) h_note();
    if (open & W42X_HF_OPEN) h_header_footer();
}
