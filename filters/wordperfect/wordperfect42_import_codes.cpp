// wordperfect42_import_codes.cpp - WordPerfect 4.2 import: the multi-byte functions. Fixed-length
// functions are read whole by their table length and decoded from that copy; the others are read up to
// their closing byte. Columns, lines and half-lines become 1/1200 inch.
#include "wordperfect42_import.h"

#include <string.h>

#include "loss_report.h"
#include "tokens.h"
#include "token_records.h"
#include "wp42_format.h"

// Turns each 4.2 function longer than one byte into tokens of the common form. w42_multi_byte gets
// the lead byte, offers it to w42_bracket, then sends it either to a reader that takes bytes up to
// the closing byte or, after reading the whole function into a local copy, to fixed_function. The
// decoders fill one token by byte offset and hand it over, or emit several and leave none. They
// share the import state: column width and line height scale what follows, so a pitch, margin or
// line-height change must update the state before later functions are decoded.
enum : uint16_t { CLEAR_LOW = 104, CLEAR_HIGH = 150 };

// Width of one column in 1/1200 inch, fetched at each use because font_change alters it; a pitch
// of 10 gives 120.
static int16_t cw(void) { return w42()->column_width; }
// Half the line height, rounded down: at 6 lines per inch the height is 200 and this gives 100.
static int16_t half_line(void) { return (int16_t)(w42()->line_height / 2); }

// The high byte comes first in the file: 01 02 reads as 258.
static uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// 209/1 from row `index` (0-based, clamped to the table) of the user's 4.2 font table; put.
void w42_font_from_entry(uint16_t index, bool proportional)
{
    // The page defaults may be missing; the metric is then 0 and the fields taken from the table
    // row are not set.
    const PageDefaults* pd = w42_cc->defaults ? w42_cc->defaults->page_defaults : nullptr;
    if (index > 7) index = 7;
    w42_start(TK_GROUP_FONT, TK_FONT_CHANGE);
    w42_set16(0, pd ? pd->wp42_fonts[index].metric : 0);
    w42_set16(2, (uint16_t)cw());
    if (pd) {
        const Wp42FontEntry* e = &pd->wp42_fonts[index];
        w42_set16(12, e->type_bits);
        w42_set8(14, e->family_class);
        w42_set8(15, e->style_class);
        w42_set16(21, e->point_size);
        // The style class is stored twice. The proportional mark below goes into byte 15 alone, so
        // byte 23 keeps the row's own value.
        w42_set8(23, e->style_class);
    }
    // The pitch's proportional mark travels in the style class, where the 4.2 writer looks for it.
    if (proportional) w42_token()->data[15] |= 0x10;
    // A 4.2 font is a printer font known only by its number: the engine names it from its kind
    // (a fixed-pitch font reads as Courier), and a row that gives no kind is read as the printer's
    // Courier too, as other readers of 4.2 files show it, so that writers never get a font without
    // a name.
    FontDescriptor* fd = (FontDescriptor*)w42_token()->data;
    // resolve_font works on the token's own bytes seen as a FontDescriptor, so the fields above
    // must be in place first.
    w42_cc->services->resolve_font(fd);
    // An empty output name means that the first attempt found none; the second starts from the
    // face name Courier.
    if (!fd->output_name[0]) {
        memcpy(fd->face_name, "Courier", sizeof "Courier");
        w42_cc->services->resolve_font(fd);
    }
    // Replaces the size chosen from the lead byte, because resolve_font was handed the whole
    // descriptor.
    w42()->kit.clear_size = sizeof(FontDescriptor);
    w42_put();
}

// 208/4 from a bit map of columns, bit 7 of byte 0 = column 0; at most 40 stops.
static void tab_set(const uint8_t* map, uint16_t bytes, const uint8_t* kinds)
{
    w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
    uint16_t stops = 0;
    // Column 8 * k + bit times the column width is the stop. With byte 1 holding 0x40, that is
    // column 9, or 1080 at a width of 120. Both loops test the count, so set bits beyond the last
    // free slot are ignored.
    for (uint16_t k = 0; k < bytes && stops < TABSET_STOPS; ++k)
        for (int bit = 0; bit < 8 && stops < TABSET_STOPS; ++bit)
            if (map[k] & (0x80 >> bit)) w42_set16(2u * stops++, (uint16_t)((8 * k + bit) * cw()));
    // Free slots need their own mark, since 0 is a real stop at column 0.
    for (; stops < TABSET_STOPS; ++stops) w42_set16(2u * stops, TABSET_NO_STOP);
    // The kind bytes follow the stops; the short form of the function passes none and gets zeros.
    for (uint16_t i = 0; i < 20; ++i) w42_set8(80 + i, kinds ? kinds[i] : 0);
    w42_set16(100, TABSET_ABSOLUTE);
    w42_pending();
}

// 210/1: the new count byte and pairs of left and right columns.
static void column_definition(const uint8_t* newdef, uint16_t columns)
{
    w42_start(TK_GROUP_DEF, TK_DEF_COLUMNS);
    w42_set8(0, newdef[0]);
    // The loop runs over the table size, 5 or 24, not over the count in newdef[0], so every pair
    // in the record is converted.
    for (uint16_t k = 0; k < columns; ++k) {
        uint8_t left = newdef[1 + 2 * k], right = newdef[2 + 2 * k];
        w42_set16(1 + 4u * k, (uint16_t)(left * cw()));
        // The right column belongs to the text, so its edge lies one column further: columns 10
        // and 30 at a width of 120 give 1200 and 3720. A right column of 0 stays 0 instead of
        // becoming one column width.
        w42_set16(3 + 4u * k, right ? (uint16_t)((right + 1) * cw()) : 0);
    }
    w42_pending();
}

// 210/2 from the seven level bytes: number style in the low nibble, punctuation in the high one.
static void numbering_definition(const uint8_t* levels)
{
    // Indexed by the low nibble, 0 to 4; 5 is handled apart and higher values fall back to '1'.
    static const char STYLES[] = "IiAa1";
    // Indexed by the high nibble: nothing, a period, a closing parenthesis, and again a closing
    // parenthesis for the form that also has an opening one.
    static const char AFTER[] = " .))";
    w42_start(TK_GROUP_DEF, TK_DEF_PARANUM);
    uint8_t flags = 0;
    for (uint16_t j = 0; j < 7; ++j) {
        uint8_t s = levels[j] & 0x0F, p = levels[j] >> 4;
        // Each level takes three words: prefix, number style and suffix. Seven levels fill bytes 0
        // to 41.
        uint16_t at = 6 * j;
        if (s == 5) {
            // Legal numbering: "." joins the level to the one above; the punctuation stays the suffix.
            w42_set16(at, j ? '.' : ' ');
            w42_set16(at + 2, '1');
            w42_set16(at + 4, p < 4 ? AFTER[p] : ' ');
            // Bit j marks level j as joined to the one above; the first level has none above it,
            // so it gets a blank prefix and no bit.
            if (j) flags |= (uint8_t)(1 << j);
        } else {
            // Only punctuation 3 has a prefix. A level byte of 0x32 gives '(', 'A' and ')'.
            w42_set16(at, p == 3 ? '(' : ' ');
            w42_set16(at + 2, s < 5 ? STYLES[s] : '1');
            w42_set16(at + 4, p < 4 ? AFTER[p] : ' ');
        }
    }
    // The source has seven levels but the token has room for an eighth, at bytes 42 to 47; it is
    // filled with blanks.
    for (uint16_t i = 0; i < 3; ++i) w42_set16(42 + 2 * i, ' ');
    w42_set8(64, flags);
    w42_pending();
}

// One number-style text of the note options: at most 15 bytes looked at, 20 stored.
static void note_style_text(const uint8_t* src, uint16_t at)
{
    enum : uint16_t { FIELD = 20, EXAMINED = 15 };
    uint16_t n = 0;
    bool super = false;
    // Captures n by reference, so each call measures against what has been stored so far.
    auto fits = [&](uint16_t k) { return n + k <= FIELD; };
    for (uint16_t i = 0; i < EXAMINED && src[i]; ++i) {
        uint8_t b = src[i];
        if (b < 0x7F) {
            // Codes from 0x7F up are dropped, apart from the two handled below.
            if (fits(1)) w42_set8(at + n++, b);
        } else if (b == WP42_SUPERSCRIPT) {
            // Only remembered here: it takes effect at the next note code, and is lost if none
            // follows.
            super = true;
        } else if (b == WP42_NOTE) {
            if (super) {
                // The sequence is stored whole or not at all, since half of it would leave
                // superscript on. It still fits at n = 13, but not at 14.
                if (!fits(7)) continue;
                // Superscript on, the note number, superscript off; each attribute code stands on
                // both sides of its attribute number.
                const uint8_t seq[7] = {0xC3, ATTR_SUPERSCRIPT, 0xC3, TK_NOTE_NUMBER, 0xC4, ATTR_SUPERSCRIPT, 0xC4};
                for (uint8_t v : seq) w42_set8(at + n++, v);
                super = false;
            } else if (fits(1)) {
                w42_set8(at + n++, TK_NOTE_NUMBER);
            }
        }
    }
}

// 210/3 from the footnote options (the new half of the code).
static void note_options(const uint8_t* b)
{
    const uint8_t* nw = b + 74;
    w42_start(TK_GROUP_DEF, TK_DEF_FOOTNOTE_OPTS);
    // Half-lines become 1/256 lines: 2 gives 256.
    for (uint16_t i = 0; i < 3; ++i) w42_set16(2 * i, (uint16_t)(nw[i] * 128));
    uint8_t f = nw[3];
    // Bits 1 and 2 move down to 0 and 1, bit 0 to bit 2 and bit 7 to bit 4; bits 5 and 6 stay, and
    // bit 3 is set in all cases. For example, 0x83 becomes 0x1D.
    uint8_t flags = (uint8_t)(((f >> 1) & 3) | ((f & 1) ? 4 : 0) | 8 | ((f & 0x80) ? 0x10 : 0) | (f & 0x60));
    w42_set8(6, flags);
    w42_set8(7, nw[4]);
    for (uint16_t i = 0; i < 5; ++i) w42_set16(8 + 2 * i, w42_map_in(nw[5 + i]));
    // Each text has 20 bytes in the token, at 18 and 38, so the second ends just before the
    // margins at 58.
    note_style_text(nw + 11, 18);
    note_style_text(nw + 43, 38);
    // Margins and line height as they stand at this point in the text; a later change does not
    // reach this token.
    w42_set16(58, (uint16_t)w42()->cur_left);
    w42_set16(60, (uint16_t)w42()->cur_right);
    w42_set16(62, (uint16_t)w42()->line_height);
    w42_pending();
}

static void margins(const uint8_t* b)
{
    Wp42ImportState* st = w42();
    st->cur_left = (int16_t)(b[2] * cw());
    // Right edge of the text, measured from the left side of the paper; the right column itself is
    // included.
    int32_t edge = (b[3] + 1) * cw();
    // Used when no listed paper width reaches the edge: the right margin then comes out equal to
    // the left one.
    int32_t width = st->cur_left + edge;
    for (int16_t w : WP42_PAPER_WIDTHS)
        if (w >= edge) {
            width = w;
            break;
        }
    // The page size goes out only when the width changes, and before the margins, since the right
    // margin is measured from the new width.
    if ((int16_t)width != st->cur_page_width) {
        st->cur_page_width = (int16_t)width;
        emit_page_size((uint16_t)st->cur_page_height, (uint16_t)st->cur_page_width);
        if (!w42_ok()) return;
    }
    st = w42();
    st->cur_right = (int16_t)(st->cur_page_width - edge);
    emit_lr_margins((uint16_t)st->cur_left, (uint16_t)st->cur_right);
    w42_no_token();
}

static void top_margin(uint8_t halves)
{
    Wp42ImportState* st = w42();
    int16_t t = (int16_t)(halves * half_line());
    // The text area keeps its height: what the top margin loses, the bottom one gains. With both
    // at 1200, a new top of 600 makes the bottom 1800. If the top grows by more than the bottom
    // margin holds, the bottom stays as it is.
    if (t <= st->cur_top) st->cur_bottom = (int16_t)(st->cur_bottom + (st->cur_top - t));
    else if (t - st->cur_top <= st->cur_bottom) st->cur_bottom = (int16_t)(st->cur_bottom - (t - st->cur_top));
    // Stored last, because the lines above still need the old top margin.
    st->cur_top = t;
    emit_tb_margins((uint16_t)st->cur_top, (uint16_t)st->cur_bottom);
    w42_no_token();
}

static void page_length(const uint8_t* b)
{
    Wp42ImportState* st = w42();
    // Paper length counts lines of 1/6 inch whatever the current line height: 66 lines give 13200,
    // or 11 inches.
    st->cur_page_height = (int16_t)(b[2] * 200);
    int32_t body = st->cur_top + b[3] * half_line();
    // The bottom margin is what remains under the text. With a top of 1200 and 108 half-lines of
    // 100 on a page of 13200, it is 1200; text that fills or passes the page leaves 0.
    int16_t bottom = body < st->cur_page_height ? (int16_t)(st->cur_page_height - body) : 0;
    emit_page_size((uint16_t)st->cur_page_height, (uint16_t)st->cur_page_width);
    st = w42();
    // The margins are sent again only if the bottom one changed, and after the page size they
    // refer to.
    if (w42_ok() && bottom != st->cur_bottom) {
        st->cur_bottom = bottom;
        emit_tb_margins((uint16_t)st->cur_top, (uint16_t)st->cur_bottom);
    }
    w42_no_token();
}

static void font_change(const uint8_t* b)
{
    // The pitch is a signed byte whose negative values mean proportional: 0xF4 is 12 with the
    // mark, a column width of 100. The width must be set before the font token is built, which
    // reads it.
    uint16_t pitch = b[2] & 0x80 ? (uint16_t)(256 - b[2]) : b[2];
    if (pitch) w42()->column_width = (int16_t)(1200 / pitch);  // a pitch of 0 keeps the width
    // Font numbers count from 1 and rows from 0; number 0 shares the first row with number 1.
    w42_font_from_entry(b[3] ? (uint16_t)(b[3] - 1) : 0, (b[2] & 0x80) != 0);
    w42_no_token();
}

static void underline_style(const uint8_t* b)
{
    Wp42ImportState* st = w42();
    bool on = (st->mode_flags & W42I_UNDERLINE) != 0;
    // An underline in progress is ended with the old attribute before the style changes, otherwise
    // its end would not match its start. It is started again below with the new one.
    if (on) {
        w42_start(TK_ATTR_OFF, 0);
        w42_set8(0, st->underline_attr);
        w42_put();
    }
    st = w42();
    st->underline_attr = (b[1] & 1) ? ATTR_DOUBLE_UNDERLINE : ATTR_UNDERLINE;
    w42_start(TK_GROUP_SET, TK_SET_UNDERLINE_MODE);
    w42_set8(0, (b[1] & 2) ? 3 : 1);
    w42_put();
    if (on) {
        w42_start(TK_ATTR_ON, 0);
        w42_set8(0, w42()->underline_attr);
        w42_pending();
    } else {
        w42_no_token();
    }
}

static void tab_function(uint8_t kind, const uint8_t* b)
{
    w42_start(TK_TAB, 0);
    w42_set8(0, kind);
    // The two positions change places: b[1] goes to offset 3 and b[2] to offset 1.
    w42_set16(3, (uint16_t)(b[1] * cw()));
    w42_set16(1, (uint16_t)(b[2] * cw()));
    w42_pending();
}

static void align_tab(const uint8_t* b)
{
    uint8_t t = b[0];
    // The low seven bits are the alignment character and bit 7 asks for dots: 0x8A is flush right
    // with a dot leader. Characters other than the two named give a decimal tab.
    uint8_t kind = (t & 0x7F) == 0x0A ? TAB_FLUSH_RIGHT : (t & 0x7F) == 0x09 ? TAB_RIGHT : TAB_DECIMAL;
    if (t & 0x80) kind |= TAB_DOT_LEADER;
    tab_function(kind, b);
}

static void suppress(uint8_t b)
{
    // A value of 1 sets the fixed mask 0x3D. Otherwise bits 1 and 2 move to 0 and 1, while bit 3
    // sets all of bits 2 to 5, which else come from bits 4 to 7: 0x12 becomes 0x05.
    uint8_t v = b == 1 ? 0x3D : (uint8_t)(((b >> 1) & 3) | ((b & 8) ? 0x3C : ((b >> 2) & 0x3C)));
    w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS);
    w42_set8(0, v);
    w42_pending();
}

// The fixed-length functions, decoded from their whole copy b (closing byte included).
static void fixed_function(uint8_t lead, const uint8_t* b)
{
    // Cases that break leave a filled token for the w42_pending at the end; those that return have
    // finished their own.
    switch (lead) {
    case WP42_MARGINS: margins(b); return;
    case WP42_SPACING:
        w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING);
        w42_set16(0, (uint16_t)(b[1] * 128));
        break;
    case WP42_MARGIN_RELEASE:
        w42_start(TK_TAB, 0);
        w42_set8(0, TAB_MARGIN_RELEASE);
        w42_set16(1, (uint16_t)(10 * cw()));
        w42_set16(3, (uint16_t)(10 * cw()));
        break;
    case WP42_CENTRE: tab_function(b[0] ? TAB_CENTER_STOP : TAB_CENTER_MARGINS, b); return;
    case WP42_ALIGN: align_tab(b); return;
    case WP42_HYPH_ZONE:
        w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE);
        w42_set8(0, (uint8_t)(b[2] * 4));
        w42_set8(1, (uint8_t)(b[3] * 4));
        break;
    case WP42_PAGENUM_POS:
        w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS);
        w42_set8(0, b[1]);
        w42_set16(1, 600);
        break;
    case WP42_PAGE_NUMBER_SET: {
        uint16_t n = be16(b + 2);
        w42_start(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
        w42_set16(0, n);
        // The top bit is copied to a byte of its own and also stays in the number.
        w42_set8(2, (n & 0x8000) ? 1 : 0);
        break;
    }
    // 20 bytes of map cover 160 columns; the extended form below has 32 bytes, for 256 columns,
    // with the kinds right after them.
    case WP42_TAB_SET: tab_set(b + 20, 20, nullptr); return;
    case WP42_COND_EOP:
        w42_start(TK_GROUP_MISC, TK_MISC_COND_EOP);
        w42_set8(0, (uint8_t)(b[0] / 2));
        break;
    case WP42_FONT: font_change(b); return;
    case WP42_INDENT:
        w42_start(TK_INDENT, 0);
        w42_set8(0, 0);
        w42_set16(1, (uint16_t)(b[1] * cw()));
        w42_set16(3, (uint16_t)(b[1] * cw()));
        break;
    case WP42_TOP_MARGIN: top_margin(b[1]); return;
    case WP42_SUPPRESS: suppress(b[0]); return;
    case WP42_PAGE_LENGTH: page_length(b); return;
    case WP42_ADVANCE_LINE:
        w42_start(TK_GROUP_SET, TK_SET_ADVANCE);
        w42_set8(0, 1);
        // Counted from the top of the page, so the top margin is added: 12 half-lines of 100 under
        // a margin of 1200 give 2400.
        w42_set16(1, (uint16_t)(b[1] * half_line() + w42()->cur_top));
        break;
    case WP42_LINES_PER_INCH:
        if (b[1]) w42()->line_height = (int16_t)(1200 / b[1]);  // 0 keeps the line height
        w42_start(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT);
        w42_set16(0, (uint16_t)w42()->line_height);
        w42_set8(2, 0);
        break;
    case WP42_ALIGN_CHAR:
        w42_start(TK_GROUP_SET, TK_SET_ALIGN_CHAR);
        w42_set16(0, b[1]);
        w42_set16(2, ',');
        w42_put();
        return;
    case WP42_UNDERLINE_STYLE: underline_style(b); return;
    // The old definition is skipped: a count and five pairs make 11 bytes, and in the form with 24
    // columns 49.
    case WP42_COLUMNS_5: column_definition(b + 11, 5); return;
    case WP42_INDENT_BOTH:
        w42_start(TK_INDENT, 0);
        w42_set8(0, INDENT_BOTH_MARGINS);
        w42_set16(1, (uint16_t)(15 * cw()));
        w42_set16(3, (uint16_t)(15 * cw()));
        break;
    case WP42_EXT_CHAR: {
        uint16_t ch = w42_ext_char_in(b[0]);
        w42_start(TK_EXT_CHAR, 0);
        w42_set8(0, ext_char_number(ch));
        w42_set8(1, ext_char_set(ch));
        break;
    }
    case WP42_NOTE_OPTIONS: note_options(b); return;
    case WP42_NOTE_NUMBER:
        w42_start(TK_GROUP_SET, TK_SET_FOOTNOTE_NUMBER);
        // The number is kept in units of seven bits: 1 and 2 give 130.
        w42_set16(0, (uint16_t)((b[2] << 7) | b[3]));
        break;
    case WP42_PARANUM_DEF_SHORT: numbering_definition(b + 14); return;
    case WP42_PARANUM_DEF_LONG: numbering_definition(b + 21); return;
    case WP42_PARANUM_SHORT:
    case WP42_PARANUM_LONG:
        w42_start(TK_GROUP_DISP, TK_DISP_PARANUM);
        w42_set8(0, b[0]);
        break;
    case WP42_MARK_END:
        w42_start(TK_GROUP_GEN, TK_GEN_MARK_END);
        w42_set8(0, b[0]);
        break;
    case WP42_DATE_FORMAT:
        w42_start(TK_GROUP_DISP, TK_DISP_DATE);
        for (uint16_t i = 0; i < 30; ++i) w42_set8(i, b[i]);
        w42_token()->length = 30;
        break;
    case WP42_BLOCK_PROTECT:
        w42_start(TK_BLOCK_PROTECT, 0);
        w42_set8(0, b[0]);
        w42_set16(1, (uint16_t)(b[1] * half_line()));
        break;
    case WP42_LINE_NUMBERING:
        w42_start(TK_GROUP_SET, TK_SET_LINE_NUMBERING);
        w42_set8(0, b[2]);
        w42_set16(1, (uint16_t)(b[3] * 120));
        w42_set16(3, 1);
        break;
    case WP42_TAB_SET_EXT: tab_set(b + 52, 32, b + 84); return;
    case WP42_COLUMNS_24: column_definition(b + 49, 24); return;
    default: w42_no_token(); return;
    }
    w42_pending();
}

// ---- variable-length functions ------------------------------------------------------------------

// 210/0: old definition and formulas skipped, the new ones kept.
static void math_definition(void)
{
    uint8_t junk[24];
    w42_read(junk, 24);
    // With at = 0 the bytes are only skipped, which serves the old formulas; otherwise they are
    // stored with their 0 byte.
    auto formula = [&](uint32_t at) {  // up to a 0 byte, at most 20 bytes
        for (uint16_t i = 0; i < 20 && w42_ok(); ++i) {
            uint8_t b = w42_get();
            if (!w42_ok()) return;
            if (at) w42_set8(at + i, b);
            if (b == 0) return;
        }
    };
    for (int k = 0; k < 4; ++k) formula(0);
    w42_get();
    w42_start(TK_GROUP_DEF, TK_DEF_MATH);
    uint8_t def[24] = {0};
    uint16_t got = w42_read(def, 24);
    for (uint16_t i = 0; i < got; ++i) w42_set8(i, def[i]);
    // Four slots of 20 bytes, at 24, 44, 64 and 84.
    for (int k = 0; k < 4; ++k) formula(24 + 20 * k);
    w42_read_to(WP42_MATH_DEF);
    w42_pending();
}

static void printer_command(void)
{
    w42_start(TK_GROUP_MISC, TK_MISC_PRINTER_CMD);
    w42_set8(0, 0);
    uint16_t n = 0;
    for (;;) {
        uint8_t b = w42_get();
        if (!w42_ok() || b == WP42_PRINTER_CMD) break;
        // The byte after an escape is stored less 0x41, so 0x4D becomes 0x0C. It is fetched here,
        // past the test for the closing byte, and so cannot end the command.
        if (b == WP42_ESCAPE) {
            b = w42_get();
            if (!w42_ok()) break;
            b = (uint8_t)(b - 0x41);
        }
        // Bytes beyond the buffer are read and dropped, so that the input still ends up after the
        // closing byte.
        if (n < TOKEN_BUFFER_SIZE - 1) w42_set8(1 + n++, b);
    }
    w42_token()->length = n;
    w42_pending();
}

static void mark_begin(void)
{
    uint8_t b[2];
    w42_read(b, 2);
    w42_start(TK_GROUP_GEN, TK_GEN_MARK_BEGIN);
    w42_set8(0, b[0]);
    w42_pending();
}

static void list_definition(void)
{
    enum : uint16_t { NAME_LIMIT = 80 };
    uint8_t head[6] = {0};
    w42_read(head, 6);
    w42_start(TK_GROUP_GEN, TK_GEN_DEFINE);
    for (uint16_t i = 0; i < 6; ++i) w42_set8(i, head[i]);
    uint16_t n = 0;
    for (;;) {
        uint8_t b = w42_get();
        if (!w42_ok() || b == WP42_LIST_DEF) break;
        // The 81st byte moves n past the limit, so the loss is reported once however long the name
        // is; the line after the loop takes n back to 80.
        if (n < NAME_LIMIT) w42_set8(6 + n++, b);
        else if (n == NAME_LIMIT && ++n) report_loss(w42_cc, ST_LEFT_OUT, 1, "list file names longer than 80 bytes (cut)");
    }
    if (n > NAME_LIMIT) n = NAME_LIMIT;
    w42_token()->length = n;
    w42_pending();
}

// 215/3: heading up to a 0 (or 0xFF) byte, subheading up to the closing byte; extended characters dropped.
static void index_mark(void)
{
    // The heading fills bytes 0 to 61 and the subheading 63 to 126; byte 62 between them is not
    // written.
    enum : uint16_t { HEADING_LIMIT = 62, SUB_AT = 63, SUB_LIMIT = 64 };
    w42_start(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY);
    uint16_t n = 0;
    bool sub = false, cut = false;
    for (;;) {
        uint8_t b = w42_get();
        if (!w42_ok() || b == WP42_INDEX_MARK) break;
        // Tested before the separator, so that a 0 or 0xFF inside the character is not taken for
        // the end of the heading.
        if (b == WP42_EXT_CHAR) {
            uint8_t c[2] = {0, 0};
            w42_read(c, 2);
            continue;
        }
        if (!sub && (b == 0 || b == 0xFF)) {
            sub = true;
            n = 0;
            continue;
        }
        if (!sub && n < HEADING_LIMIT) w42_set8(n++, b);
        else if (sub && n < SUB_LIMIT) w42_set8(SUB_AT + n++, b);
        else cut = true;
    }
    if (cut) report_loss(w42_cc, ST_LEFT_OUT, 1, "index headings longer than their field (cut)");
    w42()->kit.clear_size = 128;
    w42_pending();
}

void w42_multi_byte(uint8_t lead)
{
    Wp42ImportState* st = w42();
    // Must precede the calls below, as the font and index decoders replace it with sizes of their
    // own.
    st->kit.clear_size = (lead >= 0xD0 && lead <= 0xEF) ? CLEAR_HIGH : CLEAR_LOW;
    if (w42_bracket(lead)) return;
    switch (lead) {
    case WP42_MATH_DEF: math_definition(); return;
    case WP42_PRINTER_CMD: printer_command(); return;
    case WP42_MARK_BEGIN: mark_begin(); return;
    case WP42_LIST_DEF: list_definition(); return;
    case WP42_INDEX_MARK: index_mark(); return;
    default: break;
    }
    uint8_t len = wp42_length(lead);
    bool known = lead <= WP42_LAST_TABLED && len != WP42_VARIABLE && lead != 0xC8 && lead != 0xCD &&
                 lead != 0xD2 && lead != 0xD3 && lead != 0xD6 && lead != 0xD9 && lead != 0xDB &&
                 lead != 0xDC && lead != WP42_END_INDENT;
    if (!known) {
        w42_step_over(lead);
        w42_no_token();
        return;
    }
    // Zeroed, so that a decoder looking beyond the function's length finds zeros.
    uint8_t b[WP42_VARIABLE] = {0};
    w42_read(b, len);
    if (!w42_ok()) {
        w42_no_token();  // cut short: the caller reports it
        return;
    }
    fixed_function(lead, b);
}
