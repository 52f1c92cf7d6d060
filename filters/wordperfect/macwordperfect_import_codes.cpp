// macwordperfect_import_codes.cpp - Macintosh WordPerfect import: single-byte and fixed-length codes
// and the groups (formatting, line ends, headers, notes, marks, boxes, tables), as tokens.
#include "formats.h"
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// Maps the codes and groups of the body to tokens: one-byte codes, codes of fixed length, and
// groups, which mw_group sends on by code and sub-code. A handler reads its fields in file order,
// fills the shared data area by offset and puts the token, which clears those bytes for the next
// one. State ties the handlers together: margins give the text width that columns and the
// hyphenation zone are computed from, and column counts decide what a break becomes. Handlers that
// look past their own group save the position, clear at_end and seek back.
static uint32_t data_end(void) { return mw()->group_end; }

// ---- characters, single-byte and fixed-length codes ------------------------------------------------

static void ext_char(uint8_t set, uint8_t number)
{
    if (set == 0xFF) return;
    if (set == 0 && number >= 0x20 && number < 0x7F) {
        mw_set8(0, number);
        mw_cc->token->length = 1;
        mw_emit(TK_TEXT, 0, 1);
        return;
    }
    mw_set8(0, number);
    mw_set8(1, set);
    mw_emit(TK_EXT_CHAR, 0, 2);
}

// A character of the document's WordPerfect character sets (set << 8 | number), or, for 0xFFFE, the
// Macintosh byte through the engine's mapping.
static void document_char(uint8_t byte, uint16_t ch)
{
    if (ch == 0xFFFE) {
        uint16_t m = mw_cc->services->map_char_in(mw_cc, byte);
        ext_char(ext_char_set(m), ext_char_number(m));
        return;
    }
    // The Macintosh writes its opening quotes (bytes 0xD4 and 0xD2) as the reversed-comma forms of the
    // typographic set; the byte tells which glyph the document shows.
    if (ch == 0x041B && byte == 0xD4) ch = 0x041D;
    else if (ch == 0x041E && byte == 0xD2) ch = 0x0420;
    ext_char(ext_char_set(ch), ext_char_number(ch));
}

// These codes carry no data, so the position fields of the tab and indent tokens go out as zeros.
// A code that is not listed is dropped.
void mw_single(uint8_t b)
{
    switch (b) {
    case 0x80: mw_emit(TK_HARD_RETURN, 0, 0); return;
    case 0x81: mw_emit(TK_HARD_PAGE, 0, 0); return;
    case 0x82:
        mw_set8(0, 2);
        mw_emit(TK_TAB, 0, 5);
        return;
    case 0x83:
        mw_set8(0, TAB_MARGIN_RELEASE);
        mw_emit(TK_TAB, 0, 5);
        return;
    case 0x84:
    case 0x85:
        mw_set8(0, b == 0x85 ? INDENT_BOTH_MARGINS : 0);
        mw_emit(TK_INDENT, 0, 5);
        return;
    case 0x96: mw_emit(TK_HYPHEN, 0, 0); return;
    case 0x97: mw_emit(TK_SOFT_HYPHEN, 0, 0); return;
    case 0x9A: mw_emit(TK_CANCEL_HYPHENATION, 0, 0); return;
    case 0xA0: mw_emit(TK_HARD_SPACE, 0, 0); return;
    case 0xA1: mw_emit(TK_PAGE_NUMBER, 0, 0); return;
    case 0xA3: mw_emit(TK_PAGE_NUMBER_ALT, 0, 0); return;
    case 0xA6: mw_emit(TK_END_ALIGN, 0, 0); return;
    case 0xA7: mw_emit(TK_END_GENERATED, 0, 0); return;
    case 0xA8: mw_emit(TK_CENTER_PAGE, 0, 0); return;
    case 0xB2:
    case 0xB6: mw_emit(TK_BLOCK_ON, 0, 0); return;
    case 0xB3:
    case 0xB7: mw_emit(TK_BLOCK_OFF, 0, 0); return;
    default: return;
    }
}

// The file stores numbers high byte first: 00 01 80 00 reads as 0x00018000. Building them from
// bytes works at odd addresses and on hosts of either byte order. The first byte is widened before
// the shift, since shifting it by 24 as an int could reach the sign bit.
static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
static uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// Indexed by the file's attribute number, which mw_fixed checks against 24 first: attribute 0
// becomes 12 and attribute 14 becomes 1.
static const uint8_t ATTRIBUTES[24] = {12, 8, 14, 7, 9, 0, 0, 0, 10, 13, 6, 5, 11, 0, 1, 2, 3, 4, 15, 0, 0, 0, 0, 0};

void mw_fixed(uint8_t lead, const uint8_t* b)
{
    switch (lead) {
    case 0xC0:
        // In raw mode the first two bytes are the character number and its set. Otherwise they are
        // the Macintosh byte and the high half of the character word.
        if (mw()->raw_chars) ext_char(b[1], b[0]);
        else document_char(b[0], be16(b + 1));
        return;
    // This code brings no Macintosh byte, so 0 is passed and the quote correction, which needs
    // 0xD4 or 0xD2, cannot apply.
    case 0xC8: document_char(0, be16(b)); return;
    case 0xC1: {
        uint8_t k = b[0];
        if (k == 4) return;
        uint8_t kind = k == 1 ? TAB_CENTER_MARGINS : k == 2 ? TAB_FLUSH_RIGHT : k == 3 ? TAB_MARGIN_RELEASE : 0x02;
        // Any of bits 4..6 asks for the dot leader, which is added to the tab kind chosen above.
        if (b[1] & 0x70) kind |= TAB_DOT_LEADER;
        int16_t p = macwp_conv(be32(b + 2));
        mw_set8(0, kind);
        // The file has one position and the token two fields for it, so both get the same value.
        mw_set16(1, (uint16_t)p);
        mw_set16(3, (uint16_t)p);
        mw_emit(TK_TAB, 0, 5);
        return;
    }
    case 0xC2: {
        int16_t p = macwp_conv(be32(b + 1));
        mw_set8(0, b[0]);
        mw_set16(1, (uint16_t)p);
        mw_set16(3, (uint16_t)p);
        mw_emit(TK_INDENT, 0, 5);
        return;
    }
    case 0xC3:
        // Keeps the index inside the 24 entries of ATTRIBUTES; higher numbers put nothing.
        if (b[0] >= 24) return;
        mw_set8(0, ATTRIBUTES[b[0]]);
        mw_emit((b[1] & 1) ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
        return;
    case 0xC5:
        mw_set8(0, b[0] & 0x7F);
        mw_set16(1, (uint16_t)macwp_conv(be32(b + 1)));
        mw_emit(TK_BLOCK_PROTECT, 0, 3);
        return;
    case 0xC6: mw_emit(TK_END_INDENT, 0, 1); return;
    case 0xCD:
        // Paired range marks (0/1 and 2/3 with a number and a stamp) around text the document shows:
        // real files bracket most of their body with them, so they hide nothing.
        return;
    default: return;
    }
}

// ---- fonts --------------------------------------------------------------------------------------

void mw_font_change(void)
{
    static const char* const FACES[][2] = {
#ifdef MACWP_V2
        {"Chicago", "arial bold"}, {"Geneva", "arial"},   {"London", "london text"}, {"Los Angeles", "cursive"},
        {"Monaco", "courier"},     {"New York", "cg times"}, {"Venice", "ashley script"},
#else
        {"Chicago", "Arial Bold"}, {"Geneva", "Arial"},   {"London", "London Text"}, {"Los Angeles", "Cursive"},
        {"Monaco", "Courier"},     {"New York", "Times New Roman"}, {"Venice", "Ashley Script"},
#endif
    };
    MacWpState* st = mw();
    HostServices* sv = mw_cc->services;
    for (const auto& f : FACES)
        if (sv->compare_text(st->face, f[0]) == 0) {
            sv->copy_text(st->face, f[1], sizeof st->face);
            break;
        }
    FontDescriptor* fd = (FontDescriptor*)mw_data();
    // Both sides count in 1/50 point, so 12 points is 600 and needs no scaling.
    fd->point_size = st->font_size;
    sv->copy_text(fd->face_name, st->face, sizeof fd->face_name);
    fd->flags = FONT_FACE_VALID;
    sv->resolve_font(fd);
    mw_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
}

// All n bytes are consumed even when `out` is full, so the reader ends behind the name whatever
// its length. At most size - 1 characters are kept, followed by a 0; a count of 0 gives an empty
// string.
static void read_name(char* out, uint16_t size)
{
    uint8_t n = mw_byte();
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) {
        uint8_t c = mw_byte();
        if (k + 1 < size) out[k++] = (char)c;
    }
    out[k] = 0;
}

// ---- page format --------------------------------------------------------------------------------

// The page-number (line-number) font around its token, when it is not the current one.
static bool numbering_font(const char* face, uint16_t size, char* saved_face, uint16_t* saved_size)
{
    MacWpState* st = mw();
    HostServices* sv = mw_cc->services;
    // With the right font already in force the caller puts its token alone, without a font change
    // on either side.
    if (st->font_size == size && sv->compare_text(st->face, face) == 0) return false;
    // The copy is limited by the size of st->face, so saved_face must have room for 130 bytes. It
    // has to be taken before the state is overwritten below.
    sv->copy_text(saved_face, st->face, sizeof st->face);
    *saved_size = st->font_size;
    sv->copy_text(st->face, face, sizeof st->face);
    st->font_size = size;
    mw_font_change();
    return true;
}

// Call only when numbering_font returned true; otherwise the saved face was never filled in.
static void restore_font(const char* saved_face, uint16_t saved_size)
{
    MacWpState* st = mw();
    mw_cc->services->copy_text(st->face, saved_face, sizeof st->face);
    st->font_size = saved_size;
    mw_font_change();
}

static const char* const UNIVERS = "Univers";

static void paragraph_spacing(void)
{
    MacWpState* st = mw();
    mw_byte();
    mw_dword();
    mw_dword();
    uint8_t f = mw_byte();
    uint32_t b = mw_dword(), a = mw_dword();
    // A group cut short leaves the spacing that was in force.
    if (!mw_ok()) return;
    if (f) {
        st->space_before = macwp_conv(b);
        st->space_after = macwp_conv(a);
    } else {
        st->space_before = st->space_after = 0;  // the percent form has no base to scale
    }
    // The spacing is put right here, so a put still pending from an earlier line end would only
    // repeat it.
    st->spacing_pending = 0;
    mw_set16(0, (uint16_t)st->space_before);
    mw_set16(2, (uint16_t)st->space_after);
    mw_emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
}

static void page_format(uint8_t sub)
{
    MacWpState* st = mw();
    switch (sub) {
    case 0:
        mw_dword();
        mw_set16(0, (uint16_t)macwp_conv(mw_dword()));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
        return;
    case 1:
    case 5: {
        mw_dword();
        mw_dword();
        uint32_t a = mw_dword(), b = mw_dword();
        // A margin marked as not set leaves both margins and the text size as they were, and no
        // token is put.
        if (a == MACWP_NOT_SET || b == MACWP_NOT_SET || !mw_ok()) return;
        int16_t first = macwp_conv(a), second = macwp_conv(b);
        if (sub == 1) {
            st->cur_left = first;
            // Kept up to date for the column widths and the hyphenation zone: a page 10200 wide
            // with margins of 1200 on both sides leaves 7800.
            st->text_width = (int16_t)(st->cur_page_width - second - first);
        } else {
            st->cur_top = first;
            st->text_height = (int16_t)(st->cur_page_height - second - first);
        }
        mw_set16(0, (uint16_t)first);
        mw_set16(2, (uint16_t)second);
        mw_emit(TK_GROUP_PAGEFMT, sub == 1 ? TK_PAGEFMT_LR_MARGINS : TK_PAGEFMT_TB_MARGINS, sub == 1 ? 8 : 4);
        return;
    }
    case 2: {
        mw_dword();
        uint32_t spacing = mw_dword();
        st->line_spacing = spacing;
        // The file's 16.16 value becomes 8.8: one and a half lines, 0x00018000, is put as 0x0180.
        // The full value stays in the state for conditional_end_of_page.
        mw_set16(0, (uint16_t)(spacing >> 8));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
        return;
    }
    case 3: {
        mw_dword();
        mw_dword();
        int16_t a = macwp_conv(mw_dword()), b = macwp_conv(mw_dword());
        if (!mw_ok() || st->text_width <= 0) return;  // no width to take a share of
        // The zone is given in 1/256 of the text width: 780 of 7800 gives 25. The multiplication
        // is done in 32 bits and before the division, which would otherwise yield 0.
        mw_set8(0, (uint8_t)((int32_t)a * 256 / st->text_width));
        mw_set8(1, (uint8_t)((int32_t)b * 256 / st->text_width));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, 2);
        return;
    }
    case 4: mw_tab_set(); return;
    case 6: {
#ifdef MACWP_V2
        static const uint8_t JUSTIFY[8] = {0, 2, 3, 1, 1, 0, 0, 0};
#else
        static const uint8_t JUSTIFY[8] = {0, 2, 3, 1, 1, 4, 0, 0};
#endif
        mw_skip(1);
        uint8_t j = mw_byte();
        if (st->table_def_mode) {
            // Inside a table row scan: the alignment of the current cell.
            if (j && st->cell_array && st->cell_index < st->table_columns) {
                st->cell_array[st->cell_index].cell_flags |= CELL_OWN_ALIGN;
                st->cell_array[st->cell_index].align |= JUSTIFY[j & 7];
            }
            return;
        }
        mw_set8(0, JUSTIFY[j & 7]);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
        return;
    }
    case 7:
        mw_word();
        mw_set8(0, (uint8_t)(mw_word() & 0x3F));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
        return;
    case 8: {
        mw_byte();
        uint8_t position = mw_byte();
        char face[130];
        uint16_t size = 0;
        // The token is framed by font changes because it takes the font in force when it is put;
        // the frame is left out when that font is already the numbering font.
        bool switched = numbering_font(UNIVERS, mw()->page_number_size, face, &size);
        mw_set8(0, position);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
        if (switched) restore_font(face, size);
        return;
    }
    case 9: paragraph_spacing(); return;
    case 12:
#ifdef MACWP_V2
        mw_indent_group();
#else
        mw_dword();
        st->advance = macwp_conv(mw_dword());
        // The advance is put at once, so none is owed from an earlier line end. The value stays in
        // the state, and hard_return_family asks for it again after each hard line end; 0 stops
        // that and puts nothing.
        st->advance_pending = 0;
        if (st->advance) {
            mw_set8(0, 0x82);
            mw_set16(1, (uint16_t)st->advance);
            mw_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
#endif
        return;
    case 13:  // a byte, then the flags
        mw_byte();
        mw_emit((mw_byte() & 3) ? TK_WIDOW_ORPHAN_ON : TK_WIDOW_ORPHAN_OFF, 0, 0);
        return;
    case 14:
        mw_byte();
        mw_emit((mw_byte() & 1) ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0, 0);
        return;
    default: return;
    }
}

static void font_group(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == 1) {
        mw_skip(12);
        read_name(st->face, sizeof st->face);
        mw_font_change();
    } else if (sub == 2) {
        mw_word();
        uint16_t size = mw_word();
        // Whole points become 1/50 points: 12 gives 600. A size of 0 keeps the current size,
        // though the font token is still put.
        if (size) mw()->font_size = (uint16_t)(size * 50);
        mw_font_change();
    } else if (sub == 0) {
        uint16_t v[6];
        // All six words are read to stay in step, but only the last three are used, reduced to
        // their high bytes: 0xABCD becomes 0xAB.
        for (uint16_t& x : v) x = mw_word();
        mw_set8(0, (uint8_t)(v[3] >> 8));
        mw_set8(1, (uint8_t)(v[4] >> 8));
        mw_set8(2, (uint8_t)(v[5] >> 8));
        mw_emit(TK_GROUP_FONT, TK_FONT_COLOR, 3);
    } else if (sub == 3) {
        mw_dword();
        uint32_t v = mw_dword();
        int16_t leading = v == MACWP_NOT_SET ? 0 : macwp_conv(v);
        mw_set16(0, (uint16_t)leading);
        mw_set16(2, (uint16_t)leading);
        mw_emit(TK_GROUP_MISC, TK_MISC_LEADING, 4);
    }
}

// Text columns: widths are fractions (16.16) of the room left after the gaps.
static void columns(void)
{
    MacWpState* st = mw();
    if (mw_byte()) {
        uint8_t n = mw_byte();
        // Steps over a block of n widths and n - 1 gaps: three columns take 6 + 8 = 14 bytes. The
        // test for 0 keeps the gap count from becoming -1.
        mw_skip(2 * n + 4 * (n ? n - 1 : 0));
    }
    uint8_t t = mw_byte();
    if (t == 0) {
        st->newspaper_count = st->newspaper_pos = 0;
        st->parallel_count = st->parallel_left = 0;
        mw_emit(TK_COLUMNS_OFF, 0, 0);
        return;
    }
    uint8_t k = mw_byte();
    // The arrays hold 24 columns, and the edges of 24 columns end at byte 96 of the 98 that the
    // token clears.
    if (k > 24) k = 24;
    uint16_t widths[24] = {0};
    uint32_t gaps[24] = {0};
    uint32_t gap_sum = 0;
    for (uint8_t i = 0; i < k && mw_ok(); ++i) {
        widths[i] = mw_word();
        // A gap is stored between two columns, so none follows the last one and its entry stays 0.
        if (i + 1 < k) {
            gaps[i] = mw_dword();
            gap_sum += gaps[i];
        }
    }
    int32_t available = st->text_width - macwp_conv(gap_sum);
    uint8_t flags = k;
    // The count fills the low bits and the type the top two: three columns give 3 for type 1, 0xC3
    // for type 2 and 0x43 for higher types.
    if (t > 1) flags |= (uint8_t)(0x40 | (t == 2 ? 0x80 : 0));
#ifndef MACWP_V2
    if (t == 1) st->newspaper_count = k;
#endif
    // page_or_column_break counts parallel_left down and reloads it from parallel_count, so both
    // start equal.
    if (t > 1) st->parallel_count = st->parallel_left = k;
    mw_set8(0, flags);
    int32_t left = st->cur_left;
    for (uint8_t i = 0; i < k; ++i) {
        // With a left margin of 1200, a text width of 7800 and one gap of 600, 7200 is available.
        // A width of 0x8000 is half of that, so the first column runs from 1200 to 4800 and the
        // second starts at 5400. The product is taken in 64 bits because it can exceed 32.
        int32_t right = left + (int32_t)(((int64_t)widths[i] * available) >> 16);
        // The last column is set to the right margin itself, so the rounding of the fractions does
        // not leave it short.
        if (i + 1 == k) right = st->cur_left + st->text_width;
        mw_set16(1 + 4u * i, (uint16_t)left);
        mw_set16(3 + 4u * i, (uint16_t)right);
        left = right + macwp_conv(gaps[i]);
    }
    mw_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, 98);
    mw_emit(TK_COLUMNS_ON, 0, 0);
}

// Paragraph numbering: per level a prefix, a numbering style and a suffix.
static void paragraph_numbering(void)
{
    static const char STYLES[] = "IiAa11";
    static const char SUFFIX[] = " .))    ";
    mw_skip(24);
    uint8_t level_flags = 0;
    for (unsigned i = 0; i < 8; ++i) {
        uint8_t a = mw_byte();
        // The low nibble selects the numbering style, the high one the punctuation: 0x31 gives
        // prefix '(', style 'i' and suffix ')', that is "(i)".
        uint8_t style = a & 0x0F, punct = (a >> 4) & 0x0F;
        char prefix = (a & 0x30) == 0x30 ? '(' : ' ';
        // Below the first level, style 5 joins the number with a '.' prefix and sets the bit of
        // that level; the level with i = 2 sets 0x04.
        if (style == 5 && i >= 1) {
            prefix = '.';
            level_flags |= (uint8_t)(1u << i);
        }
        // Three words per level fill bytes 0..47. The eight words read next go to 48..63, and the
        // level flags follow at 64.
        mw_set16(6 * i, (uint8_t)prefix);
        mw_set16(6 * i + 2, (uint8_t)(style < 6 ? STYLES[style] : '1'));
        mw_set16(6 * i + 4, (uint8_t)(punct < 8 ? SUFFIX[punct] : ' '));
    }
    for (unsigned i = 0; i < 8; ++i) mw_set16(48 + 2 * i, mw_word());
    mw_set8(64, level_flags);
    mw_emit(TK_GROUP_DEF, TK_DEF_PARANUM, 84);
}

static const uint8_t NOTE_STYLE[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};

static void note_options(uint8_t sub)
{
    MacWpState* st = mw();
    mw_skip(20);
    int16_t between = macwp_conv(mw_dword());
    uint8_t keep = mw_byte(), f = mw_byte(), count = mw_byte();
    mw_set16(0, 256);
    mw_set16(2, (uint16_t)between);
    mw_set16(4, (uint16_t)(keep * 200));
    // Rearranges the flag bits: 1..2 move to 0..1, bit 0 to bit 2 and bit 7 to bit 4, while 5..6
    // stay. 0x83 becomes 0x15. Endnotes take just the first pair.
    if (sub == 3) mw_set8(6, (uint8_t)(((f >> 1) & 3) | ((f & 1) << 2) | (f & 0x60) | ((f & 0x80) >> 3)));
    else mw_set8(6, (uint8_t)((f >> 1) & 3));
    mw_set8(7, count);
    for (unsigned i = 0; i < 5; ++i) mw_set16(8 + 2 * i, mw_byte());
    for (unsigned i = 0; i < 7; ++i) mw_set8(18 + i, NOTE_STYLE[i]);
    if (sub == 3) {
        for (unsigned i = 0; i < 5; ++i) mw_set8(38 + i, ' ');
        for (unsigned i = 0; i < 7; ++i) mw_set8(43 + i, NOTE_STYLE[i]);
        mw_emit(TK_GROUP_DEF, TK_DEF_FOOTNOTE_OPTS, 83);
    } else {
        mw_set8(38, 0x8D);
        // The document now has endnote options of its own, so the defaults must not be put over
        // them before the first endnote.
        st->endnote_options_pending = 0;
        mw_emit(TK_GROUP_DEF, TK_DEF_ENDNOTE_OPTS, 83);
    }
}

static void definitions(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == 1) {
        columns();
#ifndef MACWP_V2
        // columns() may stop early, at a type of 0 or at its limit of 24 columns, so the reader is
        // moved past what is left.
        mw_to_group_end();
#endif
    } else if (sub == 2) {
        paragraph_numbering();
    } else if (sub == 3 || sub == 4) {
        note_options(sub);
    } else if (sub >= 5 && sub <= 9) {
        mw_box_options((uint8_t)(sub - 5));
    } else if (sub == 12 || sub == 13) {
        mw_skip(10);
        mw_word();
        // Remembered in 1/50 point until a page-number position or line numbering is put. A size
        // of 0 keeps the earlier one.
        uint16_t size = (uint16_t)(mw_word() * 50);
        if (!mw_ok() || !size) return;
        if (sub == 12) st->line_number_size = size;
        else st->page_number_size = size;
    }
}

// Two-letter language codes by the 32-bit language code of the file.
static const struct {
    uint32_t code;
    char letters[3];
} LANGUAGES[48] = {
    {0, "XX"},          {0x00240111, "MA"}, {0x1D230112, "CZ"}, {0x071F0404, "YK"}, {0x000F0724, "AF"},
    {0x07120400, "RU"}, {0x000E0110, "PL"}, {0x00110112, "CZ"}, {0x000D0108, "CA"}, {0x151D020A, "XX"},
    {0x02170204, "CT"}, {0x02150202, "CS"}, {0x03160201, "KR"}, {0xFFFF0603, "XX"}, {0x00050106, "DK"},
    {0x001C0205, "XX"}, {0x001B0207, "XX"}, {0x001E011B, "HR"}, {0x000C0606, "TK"}, {0x06130113, "XX"},
    {0x00040118, "XX"}, {0x000B011A, "IS"}, {0x0613010C, "GR"}, {0x0010010D, "SU"}, {0x04180600, "AR"},
    {0x01140200, "JP"}, {0x05190602, "HE"}, {0x000A010E, "NO"}, {0x00090501, "BR"}, {0x00090109, "PO"},
    {0x00000117, "DK"}, {0x00080108, "ES"}, {0x0003010F, "SV"}, {0x00070105, "NL"}, {0x00060104, "NL"},
    {0x00040107, "IT"}, {0x00020102, "DE"}, {0x00020103, "SD"}, {0x00020114, "DE"}, {0x00010105, "FR"},
    {0x00010103, "FR"}, {0x00010001, "CF"}, {0x00010101, "FR"}, {0x0000010A, "EF"}, {0x00000300, "OZ"},
    {0x00000001, "CE"}, {0x00000100, "UK"}, {0x00000000, "US"},
};

static void settings(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == 0) {
        mw_skip(8);
        uint8_t a = mw_byte();
        mw_byte();
        uint8_t h = mw_byte(), l = mw_byte();
        if (!mw_ok() || a) return;
        mw_set16(0, (uint16_t)(h << 8 | l));
        mw_set16(2, ',');
        mw_emit(TK_GROUP_SET, TK_SET_ALIGN_CHAR, 4);
    } else if (sub == 2 || sub == 3) {
        mw_skip(2);
        // The file's value is one higher than the token's: 1 is put as 0, and 0 wraps to 0xFFFF.
        mw_set16(0, (uint16_t)(mw_word() - 1));
        mw_emit(TK_GROUP_SET, sub, 2);
    } else if (sub == 4) {
        mw_skip(3);
        uint8_t a = mw_byte();
        uint16_t n = mw_word();
        // A non-zero style byte is flagged in the top bit of the number and given in byte 2: page
        // 5 with style 2 puts 0x8005 and 3. Without a style byte 2 is left alone.
        mw_set16(0, a ? (uint16_t)(n | 0x8000) : n);
        if (a) mw_set8(2, a == 2 ? 3 : 1);
        mw_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    } else if (sub == 1) {
        mw_byte();
        mw_set8(0, mw_byte());
        mw_emit(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
    } else if (sub == 5) {
        mw_skip(8);
        uint8_t f = mw_byte(), g = mw_byte();
        int16_t pos = macwp_conv(mw_dword());
        uint16_t value = mw_word();
        if (!mw_ok()) return;
        // The line-number font group that follows gives its size at once.
        uint32_t back = mw_tell();
        // The next code starts four bytes behind this group's data, so the look ahead begins
        // there.
        mw_seek(mw_group_end() + 4);
        if (mw_byte() == MACWP_DEF && mw_byte() == 12) {
            // Past the length word, this steps over the same ten bytes and one word that
            // definitions() passes before it reads the size.
            mw_skip(2 + 10 + 2);
            uint16_t size = (uint16_t)(mw_word() * 50);
            if (mw_ok() && size) mw()->line_number_size = size;
        }
        // The look ahead may have run into the end of the input. Left set, the flag would end the
        // document here.
        mw()->at_end = 0;
        mw_seek(back);
        char face[130];
        uint16_t size = 0;
        bool switched = numbering_font(UNIVERS, mw()->line_number_size, face, &size);
        // The top three bits come from one byte and the low five from the other: 0xA3 and 0x05
        // give 0xA5.
        mw_set8(0, (uint8_t)((f & 0xE0) | (g & 0x1F)));
        mw_set16(1, (uint16_t)pos);
        mw_set16(3, value);
        mw_emit(TK_GROUP_SET, TK_SET_LINE_NUMBERING, 5);
        if (switched) restore_font(face, size);
    } else if (sub == 7) {
        mw_set8(0, mw_byte());
        mw_emit(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
    } else if (sub >= 12 && sub <= 16) {
        mw_skip(2);
        // The same packing as the number of a box: 2 becomes 65.
        mw_set16(0, (uint16_t)(mw_word() << 5 | 1));
        mw_emit(TK_GROUP_SET, sub, 2);
    } else if (sub == 17) {
        mw_skip(4);
        uint32_t code = mw_dword();
        if (!mw_ok()) return;
        unsigned row = 0;
        // Searching from the end finds "US" for code 0, which also stands in row 0. That row is
        // left out of the search and serves as the answer "XX" for unknown codes.
        for (unsigned i = 47; i >= 1; --i)
            if (LANGUAGES[i].code == code) {
                row = i;
                break;
            }
        mw_set8(0, (uint8_t)LANGUAGES[row].letters[0]);
        mw_set8(1, (uint8_t)LANGUAGES[row].letters[1]);
        mw_emit(TK_GROUP_SET, TK_SET_LANGUAGE, 2);
    }
    (void)st;
}

// ---- line ends ----------------------------------------------------------------------------------

// Hard returns and pages: paragraph spacing and the line advance (2.x: indent) are put again
// before the next character.
static void hard_return_family(uint8_t token)
{
    MacWpState* st = mw();
    mw_to_group_end();
    if (st->table_def_mode) return;
    // Only marked here: mw_before_char puts what is owed ahead of the next character, so several
    // line ends in a row do not repeat it.
    if (st->space_before || st->space_after) st->spacing_pending = 1;
    if (st->advance) st->advance_pending = 1;
    mw_emit(token, 0, 0);
}

// A page or column break: a column break where a column definition follows, else a page break;
// inside newspaper or parallel columns it moves to the next column or row of columns.
static void page_or_column_break(void)
{
    MacWpState* st = mw();
    if (st->table_def_mode) return;
    uint32_t back = mw_tell();
    mw_seek(mw_group_end() + 4);
    uint8_t b = mw_byte();
    // Steps over a run of 0xAA bytes between the two groups; the guard bounds the loop at 0x10000
    // of them.
    for (unsigned guard = 0; b == 0xAA && guard < 0x10000 && mw_ok(); ++guard) b = mw_byte();
    bool column = b == MACWP_DEF && mw_byte() == 1;
    mw()->at_end = 0;
    mw_seek(back);
    st = mw();
    uint8_t choice = column ? TK_HARD_RETURN : TK_HARD_PAGE;
    if (MACWP_MAJOR == 3 && st->newspaper_count) {
        st->newspaper_pos++;
        // With three columns the first two breaks only count, and the third starts a new row of
        // columns: a return, the end of the columns, and columns on again.
        if (st->newspaper_pos % st->newspaper_count == 0) {
            st->newspaper_pos = 0;
            hard_return_family(TK_HARD_RETURN);
            mw_emit(TK_COLUMNS_END_EOL, 0, 0);
            mw_emit(TK_COLUMNS_ON, 0, 0);
        }
        return;
    }
    if (choice == TK_HARD_PAGE && st->parallel_count) {
        // Counts down instead of up: with two columns the first break leaves 1, the second reaches
        // 0, reloads 2 and starts the next row. A break followed by a column definition does not
        // come here, since its choice is a return.
        if (st->parallel_left) st->parallel_left--;
        if (!st->parallel_left) {
            st->parallel_left = st->parallel_count;
            mw_emit(TK_COLUMNS_END_EOL, 0, 0);
            hard_return_family(TK_HARD_RETURN);
            mw_emit(TK_COLUMNS_ON, 0, 0);
        }
        return;
    }
    hard_return_family(choice);
}

static void line_end(uint8_t sub)
{
    // The defaults may be missing at either level; the options are then 0 and line and page ends
    // stay soft.
    const PageDefaults* pd = mw_cc->defaults ? mw_cc->defaults->page_defaults : nullptr;
    uint8_t options = pd ? pd->convert_options : 0;
    MacWpState* st = mw();
    switch (sub) {
    case 0: mw_emit((options & CONV_LINE_ENDS_HARD) ? TK_HARD_RETURN : TK_SOFT_RETURN, 0, 0); return;
    case 1:
        // A soft page end uses up a column too, so the count stays in step for the next hard
        // break.
        if (MACWP_MAJOR == 3 && st->newspaper_count) st->newspaper_pos++;
        mw_emit((options & CONV_SOFT_PAGES_HARD) ? TK_HARD_PAGE : TK_SOFT_PAGE, 0, 0);
        return;
    case 2:
    case 10: hard_return_family(TK_HARD_RETURN); return;
    case 3:
    case 11: hard_return_family(TK_HARD_RETURN_SOFT_PAGE); return;
    // 2.x puts an ordinary hard return where 3.x has the deletable one.
    case 4: hard_return_family(MACWP_MAJOR == 2 ? TK_HARD_RETURN : TK_DELETABLE_RETURN); return;
    case 5: hard_return_family(MACWP_MAJOR == 2 ? TK_HARD_RETURN : TK_DELETABLE_RETURN_PAGE); return;
    case 7: hard_return_family(TK_HARD_PAGE); return;
    case 8:
    case 9:
    case 20:
    case 21: page_or_column_break(); return;
    case 12: mw_emit(TK_HYPHEN_EOL, 0, 0); return;
    case 13: mw_emit(TK_HYPHEN_EOP, 0, 0); return;
    case 14:
    case 16: mw_emit(TK_SOFT_HYPHEN_EOL, 0, 0); return;
    case 15:
    case 17: mw_emit(TK_SOFT_HYPHEN_EOP, 0, 0); return;
    default: break;
    }
    if (MACWP_MAJOR == 3) mw_table_line_end(sub);
}

// ---- structures with text inside ---------------------------------------------------------------

void mw_nested_text(uint32_t length)
{
    uint32_t end = data_end();
    uint32_t at = mw_tell();
    if (!length || at >= end) return;
    uint32_t stop = at + length;
    // A length that runs past the group, or wraps around 32 bits, is cut to the end of the group's
    // data. A caller can therefore pass 0xFFFF to mean the rest of the group.
    if (stop > end || stop < at) stop = end;
    mw_read_nested(stop);
}

// Indexed by the low two bits of the file's occurrence byte: 1 becomes 4, 2 stays 2, 3 becomes 1
// and 0 stays 0.
static const uint8_t OCCURRENCE[4] = {0, 4, 2, 1};

static void header_footer(uint8_t sub)
{
    mw_skip(14);
    uint16_t w = mw_word();
    mw_skip(w);
    uint8_t o = mw_byte();
    mw_skip(4);
    uint16_t length = mw_word();
    if (!mw_ok()) return;
    MacWpState* st = mw();
    uint16_t style = st->style_index;
    // As with boxes, the surrounding style is set aside so that the close below touches only a
    // style opened in the header's own text.
    if (MACWP_MAJOR == 3) st->style_index = 0;
    mw_set8(0, OCCURRENCE[o & 3]);
    mw_emit(TK_GROUP_HF, sub, 8);
    // An occurrence of 0 puts the two tokens with nothing between them, even if the group holds
    // text.
    if (o) mw_nested_text(length);
    if (MACWP_MAJOR == 3) {
        mw_close_open_style();
        mw()->style_index = style;
    }
    mw_emit(TK_GROUP_HF, sub, 8);
}

// The endnote options a document that sets none gets before its first endnote.
static void default_endnote_options(void)
{
    MacWpState* st = mw();
    // Makes this a one-time step: the flag is cleared by the first endnote or by the document's
    // own endnote options, whichever comes first.
    if (!st->endnote_options_pending) return;
    st->endnote_options_pending = 0;
    mw_set16(0, 256);
    mw_set16(2, 200);
    mw_set16(4, 600);
    for (unsigned i = 0; i < 7; ++i) mw_set8(18 + i, NOTE_STYLE[i]);
    mw_set8(38, 0x8D);
    mw_emit(TK_GROUP_DEF, TK_DEF_ENDNOTE_OPTS, 83);
}

static void note(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == TK_NOTE_ENDNOTE) {
        // Must come before the note token, as the options would otherwise land inside the note.
        default_endnote_options();
        mw()->endnotes_seen = 1;
    }
    // The fixed part in front of the counted list differs by note type; the list has six bytes per
    // entry, and the text takes the rest of the group.
    uint32_t head = sub == TK_NOTE_ENDNOTE ? 27 : 31;
    uint32_t end = data_end();
    mw_skip((int32_t)head);
    uint16_t n = mw_word();
    mw_skip(6 * n);
    if (!mw_ok()) return;
    mw_emit(TK_GROUP_NOTE, sub, 3);
    uint32_t at = mw_tell();
    // A note without text must not start a nested read; its two tokens then stand next to each
    // other.
    if (at < end) mw_read_nested(end);
    mw_emit(TK_GROUP_NOTE, sub, 3);
    (void)st;
}

// A count and that many bytes into the data at `offset`, at most `room` of them kept (with a 0).
static uint16_t read_counted(uint32_t offset, uint16_t room)
{
    uint8_t n = mw_byte();
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) {
        uint8_t c = mw_byte();
        // Bytes beyond the room are still read, so that the next field starts in the right place.
        // One byte is kept for the closing 0: a room of 54 keeps 53 characters, and the result is
        // the kept count.
        if (k + 1u < room) mw_set8(offset + k++, c);
    }
    mw_set8(offset + k, 0);
    return k;
}

static void marks(uint8_t sub)
{
    switch (sub) {
    case 0:
    case 1:
    case 12:
    case 13: {
        uint8_t b = mw_byte();
        // Sub-codes 12 and 13 are the begin and end of 0 and 1 with bit 0x20 added; in both pairs
        // the odd one ends the mark.
        mw_set8(0, sub >= 12 ? (uint8_t)(b | 0x20) : b);
        mw_emit(TK_GROUP_GEN, (sub & 1) ? TK_GEN_MARK_END : TK_GEN_MARK_BEGIN, 1);
        return;
    }
    case 2: {
        uint8_t a = mw_byte();
        uint8_t f[5];
        for (uint8_t& x : f) x = mw_byte();
        mw_set8(0, a);
        for (unsigned i = 0; i < 5; ++i) {
            // Each level byte is repacked in one of two ways, chosen by bits 4..5 of the first
            // byte. With both set, bits 5, 6 and 2 move to 0, 4 and 1, so 0x64 gives 0x13.
            // Otherwise the low nibble stays and bit 7 moves to bit 4, so 0x83 gives 0x13.
            uint8_t v = (a & 0x30) == 0x30 ? (uint8_t)(((f[i] >> 5) & 1) | ((f[i] & 0x40) >> 2) | ((f[i] & 4) >> 1))
                                           : (uint8_t)((f[i] & 0x0F) | ((f[i] & 0x80) >> 3));
            mw_set8(1 + i, v);
        }
        // Only this kind carries a name; its kept length is the token's length.
        if ((a & 0x30) == 0x10) mw_cc->token->length = read_counted(6, 80);
        uint16_t len = mw_cc->token->length;
        mw_emit(TK_GROUP_GEN, TK_GEN_DEFINE, 86);
        (void)len;
        return;
    }
    case 3: {
        read_counted(0, 63);
        // The two strings have fixed places, 0..62 and 63..127, which together make up the 128
        // bytes put.
        read_counted(63, 65);
        mw_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, 128);
        return;
    }
    case 4: {
        mw_skip(9);
        uint8_t s = mw_byte();
        mw_set8(0, s);
        read_counted(1, 54);
        mw_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 55);
        // A blank here means an entry without text, put as a single token. Otherwise the rest of
        // the group is the entry's text, enclosed by a second token.
        if (s != ' ') {
            mw_nested_text(0xFFFF);
            mw_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 55);
        }
        return;
    }
    case 7: {
        mw_set8(0, mw_byte());
        read_counted(1, 32);
        read_counted(33, 80);
        mw_emit(TK_GROUP_GEN, TK_GEN_REFERENCE, 113);
        return;
    }
    case 8: {
        mw_cc->token->length = read_counted(0, 113);
        mw_emit(TK_GROUP_GEN, TK_GEN_TARGET, 113);
        return;
    }
    default: return;
    }
}

// A date template: the file's codes below 32 become the template codes.
static void date_format(void)
{
    // Indexed by the file's code: 4, 16, 1 gives "2/1", and one code can produce two characters,
    // as 3 gives "%6". The empty entries and the codes 19..31 add nothing.
    static const char* const CODES[19] = {nullptr, "1", "6", "%6", "2", "3", "%3", "5", nullptr, "4",
                                          "8",     "7", "9", nullptr, "0", "%", "/", ":", "th"};
    // A counted string comes before the template and is stepped over whole.
    mw_skip(mw_byte());
    uint8_t n = mw_byte();
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) {
        uint8_t b = mw_byte();
        const char* code = nullptr;
        char one[2] = {(char)b, 0};
        if (b >= 32) code = one;
        else if (b < 19) code = CODES[b];
        for (const char* c = code; c && *c; ++c)
            if (k + 1u < sizeof(DateFormat)) mw_set8(k++, (uint8_t)*c);
    }
    mw_emit(TK_GROUP_DISP, TK_DISP_DATE, 64);
}

static void display(uint8_t sub)
{
    if (sub == 0) {
        date_format();
    } else if (sub == 1) {
        mw_set8(0, mw_byte());
        mw_to_group_end();
        mw_emit(TK_GROUP_DISP, TK_DISP_PARANUM, 81);
    } else if (sub == 2) {
        // Overstrike: the characters, with embedded 0xC0 codes as (number, set) pairs.
        mw_skip(5);
        uint32_t end = data_end();
        uint16_t n = 0;
        // An embedded character adds four bytes, so starting one at 27 ends at 31, still within
        // the 32 bytes the token clears.
        while (mw_ok() && mw_tell() < end && n < 28) {
            uint8_t b = mw_byte();
            if (b == 0xC0) {
                mw_byte();
                // The file has the set before the number and the token wants the number first, so
                // the two are exchanged. The bytes read on either side of them are dropped.
                uint8_t hi = mw_byte(), lo = mw_byte();
                mw_byte();
                mw_set8(n++, 0xC0);
                mw_set8(n++, lo);
                mw_set8(n++, hi);
                mw_set8(n++, 0xC0);
            } else if (b >= 0x20 && b < 0x80) {
                mw_set8(n++, b);
            }
        }
        mw_cc->token->length = n;
        mw_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, 32);
    } else if (sub == 6) {
        mw_skip(4);
        uint8_t n = mw_byte();
        uint16_t k = 0;
        for (uint16_t i = 0; i < n && mw_ok() && k < 30; ++i) mw_set8(k++, mw_byte());
        mw_cc->token->length = k;
        mw_emit(TK_GROUP_DISP, TK_DISP_PAGENUM, 30);
    } else if (sub == 7 || sub == 8) {
        // Only puts a note number while nested content is being read; in the main text the code is
        // dropped.
        if (mw()->nested_end) mw_emit(TK_NOTE_NUMBER, 0, 0);
    } else if (sub == 4) {
        mw_emit(TK_BOX_NUMBER, 0, 0);
    }
}

static void merge(uint8_t sub)
{
    if (sub == 0) {
        static const uint8_t CODES[23] = {0, 0, 0, '>', '.', '4', 0, 0, 0, 0, 0, 0, 0, 0, 'H', 0, 0, 'Q', '1', 0, 'O'};
        // The remainder keeps the index inside the table, and entries of 0 put nothing.
        uint8_t c = CODES[mw_byte() % 23];
        if (c) mw_emit(TK_GROUP_MERGE, c, 0);
        return;
    }
    if (sub != 1) return;
#ifdef MACWP_V2
    static const uint8_t CODES[14] = {0, '(', 'E', 'Y', '6', 0, '6'};
#else
    static const uint8_t CODES[14] = {0, '(', 'E', 'Y', '6', 0, '6', 0, 0, 0, 0, 0, '`', '>'};
#endif
    uint8_t c = CODES[mw_byte() % 14];
    mw_skip(1);
    // The keyword goes out before its text is collected in the data area, so the argument follows
    // it in the output.
    if (c) mw_emit(TK_GROUP_MERGE, c, 0);
    uint8_t n = mw_byte();
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) mw_set8(k++, mw_byte());
    if (!c) {
        // The text is already in the data area but no token will clear it, so it is wiped here to
        // keep it out of the next record.
        mw_cc->services->clear_memory(mw_data(), k);
        return;
    }
    // The terminator counts as part of the text, so the length is taken after it is added.
    mw_set8(k++, TK_MERGE_ARG_END);
    mw_cc->token->length = k;
    mw_emit(TK_TEXT, 0, k);
#ifndef MACWP_V2
    // A deletable return that follows ends the merge text's line.
    uint32_t back = mw_tell();
    mw_seek(mw_group_end() + 4);
    bool line_end = mw_byte() == MACWP_LINE_ENDS && mw_byte() == 4;
    mw()->at_end = 0;
    mw_seek(back);
    if (line_end) mw_emit(TK_HARD_RETURN, 0, 0);
#endif
}

static void conditional_end_of_page(void)
{
    MacWpState* st = mw();
    uint8_t a = mw_byte();
    uint32_t n = mw_word();
    // Without the first byte set, the count is scaled by the line spacing: 3 lines at 1.5 give 1 +
    // 3 = 4. The fraction and the whole part are multiplied separately, so that the fractional
    // product fits in 32 bits.
    if (!a) n = ((n * (st->line_spacing & 0xFFFF)) >> 16) + n * (st->line_spacing >> 16);
    mw_set8(0, (uint8_t)n);
    mw_emit(TK_GROUP_MISC, TK_MISC_COND_EOP, 1);
}

void mw_formula_group(void);

void mw_group(uint8_t code, uint8_t sub)
{
    MacWpState* st = mw();
    // While output is suppressed, only style groups get through, and only during a definition;
    // they are what can bring the definition to its end.
    if (st->suppress && !(st->style_def_state && code == MACWP_STYLES)) return;
    if (st->style_error && code != MACWP_STYLES) return;
    // During a row scan only groups that can describe the row or its cells pass. Justification is
    // among them because page_format stores it as the alignment of the current cell.
    if (st->table_def_mode && code != MACWP_TABLES && code != MACWP_FORMULA && code != MACWP_LINE_ENDS &&
        !(code == MACWP_PAGEFMT && sub == 6))
        return;
    switch (code) {
    case MACWP_PAGEFMT: page_format(sub); return;
    case MACWP_FONT: font_group(sub); return;
    case MACWP_DEF: definitions(sub); return;
    case MACWP_SET: settings(sub); return;
    case MACWP_HEADERS:
        // Sub-codes 0..3 are headers and footers and go on unchanged as the token's sub-code; 4
        // and 5 are watermarks, which only 3.x has.
        if (sub <= 3) header_footer(sub);
        else if ((sub == 4 || sub == 5) && MACWP_MAJOR == 3) mw_watermark(sub);
        return;
    case MACWP_NOTES:
        if (sub <= 1) note(sub);
        return;
    case MACWP_MARKS: marks(sub); return;
    case MACWP_DISPLAY: display(sub); return;
    case MACWP_COND_EOP:
        if (sub == 1) conditional_end_of_page();
        return;
    case MACWP_BOXES:
        // The sub-code serves as the box kind and indexes the kept options, so larger values must
        // not reach mw_box.
        if (sub <= 4) mw_box(sub);
        return;
    case MACWP_STYLES: mw_styles(sub); return;
    case MACWP_LINE_ENDS: line_end(sub); return;
    case MACWP_MERGE: merge(sub); return;
    case MACWP_BORDERS: mw_borders(sub); return;
    case MACWP_TABLES:
        if (MACWP_MAJOR == 3) mw_table_group(sub);
        return;
    case MACWP_FORMULA:
        if (MACWP_MAJOR == 3 && sub <= 3) mw_formula_group();
        return;
    default: return;
    }
}
