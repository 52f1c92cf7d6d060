// macwordperfect_import_codes.cpp - Macintosh WordPerfect import: single-byte and fixed-length codes
// and the groups (formatting, line ends, headers, notes, marks, boxes, tables), as tokens.
#include "formats.h"
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// A file offset to compare with mw_tell(), not a length. Handlers bound open-ended reads with it:
// tab lists, overstrike characters and nested text. It comes from shared state and describes the
// group being handled at that moment.
static uint32_t data_end(void) { return mw()->group_end; }

// ---- characters, single-byte and fixed-length codes ------------------------------------------------

static void ext_char(uint8_t set, uint8_t number)
{
    // Set 0xFF marks a character without a counterpart here; no token is put for it.
    if (set == 0xFF) return;
    // Printable ASCII goes out as a one-byte text token with its length set; everything else
    // becomes a (number, set) pair.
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
    ext_char(ext_char_set(ch), ext_char_number(ch));
}

// Codes without a case are dropped without a token. Tabs and indents have no position in the file
// here, so only the first byte of their five-byte record is filled.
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

// Reads from a body already in memory, high byte first; mw_fixed() uses it because its bytes no
// longer come from the input.
static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
static uint16_t be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

// Indexed by the attribute number of the 0xC3 code, which mw_fixed() checks against the table's 24
// entries before the lookup.
static const uint8_t ATTRIBUTES[24] = {12, 8, 14, 7, 9, 0, 0, 0, 10, 13, 6, 5, 11, 0, 1, 2, 3, 4, 15, 0, 0, 0, 0, 0};

// The body b starts after the lead byte and carries no length, so the caller must supply all bytes
// the code uses: up to six, for 0xC1.
void mw_fixed(uint8_t lead, const uint8_t* b)
{
    switch (lead) {
    case 0xC0:
        // With raw_chars set, the first two bytes are number and set directly. Otherwise the first
        // is the Macintosh byte and the next two the character, high byte first.
        if (mw()->raw_chars) ext_char(b[1], b[0]);
        else document_char(b[0], be16(b + 1));
        return;
    case 0xC8: document_char(0, be16(b)); return;
    case 0xC1: {
        uint8_t k = b[0];
        if (k == 4) return;
        // Values other than 1 to 3 fall back to kind 2, the same as the plain tab code 0x82; value
        // 4 has already left without a token.
        uint8_t kind = k == 1 ? TAB_CENTER_MARGINS : k == 2 ? TAB_FLUSH_RIGHT : k == 3 ? TAB_MARGIN_RELEASE : 0x02;
        if (b[1] & 0x70) kind |= TAB_DOT_LEADER;
        int16_t p = macwp_conv(be32(b + 2));
        mw_set8(0, kind);
        // The file gives one position, and the record takes it twice.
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
        if (b[0] >= 24) return;
        mw_set8(0, ATTRIBUTES[b[0]]);
        // One code serves both ends of an attribute: the low bit of the second byte tells on from
        // off.
        mw_emit((b[1] & 1) ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
        return;
    case 0xC5:
        mw_set8(0, b[0] & 0x7F);
        mw_set16(1, (uint16_t)macwp_conv(be32(b + 1)));
        mw_emit(TK_BLOCK_PROTECT, 0, 3);
        return;
    case 0xC6: mw_emit(TK_END_INDENT, 0, 1); return;
    case 0xCD:
        // Both 0 and 1 flip the flag instead of setting it, so a second such code ends the
        // stretch. The flag is changed directly, not through a token, and therefore still works
        // while tokens are suppressed.
        if (b[0] < 2) mw()->suppress ^= 1;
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
    // The replacement is written back into the state, so a later size change, which brings no face
    // name, still uses the substituted face.
    for (const auto& f : FACES)
        if (sv->compare_text(st->face, f[0]) == 0) {
            sv->copy_text(st->face, f[1], sizeof st->face);
            break;
        }
    // The descriptor is laid directly over the token data, so resolve_font() works on the very
    // bytes that mw_emit() puts and then clears.
    FontDescriptor* fd = (FontDescriptor*)mw_data();
    fd->point_size = st->font_size;
    sv->copy_text(fd->face_name, st->face, sizeof fd->face_name);
    fd->flags = FONT_FACE_VALID;
    sv->resolve_font(fd);
    mw_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
}

// Reads a length byte and that many characters. Those that do not fit are still consumed, so that
// the next field is read from the right place: with a size of 54 and 60 characters, 53 are kept
// and 60 read. The result is always terminated.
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

static void tab_set(void)
{
    MacWpState* st = mw();
    mw_skip(1);
    // Steps over a first list of stops, each a kind byte and four bytes of position, up to its
    // 0xFF. Only the second list below is used; the guard bounds the walk if no end mark turns up.
    for (int guard = 0; guard < 256 && mw_ok(); ++guard) {
        if (mw_byte() == 0xFF) break;
        mw_skip(4);
    }
    mw_skip(1);
    int16_t pos[TABSET_STOPS];
    uint8_t kind[TABSET_STOPS];
    unsigned n = 0;
    uint32_t end = data_end();
    while (mw_ok() && mw_tell() < end) {
        uint8_t b = mw_byte();
        if (b == 0xFF || !mw_ok()) break;
        int16_t p = macwp_conv(mw_dword());
        if (b & 0x80) {
            // A byte from 0x80 up repeats the previous stop at a fixed distance: 0xFD with
            // distance 50 after a stop at 100 adds 150, 200 and 250. Without a previous stop there
            // is nothing to repeat.
            unsigned repeat = 256u - b;
            for (unsigned r = 0; r < repeat && n && n < TABSET_STOPS; ++r) {
                pos[n] = (int16_t)(pos[n - 1] + p);
                kind[n] = kind[n - 1];
                ++n;
            }
        } else if (n < TABSET_STOPS) {
            pos[n] = p;
            // The low two bits keep the alignment kind, and any of the bits 0x70 collapses into
            // the single flag 4.
            kind[n] = (uint8_t)((b & 3) | ((b & 0x70) ? 4 : 0));
            ++n;
        }
    }
    for (unsigned i = 0; i < TABSET_STOPS; ++i) {
        // File positions count from the left margin while the token wants them from the page edge,
        // so cur_left must be current. Results left of the page are set to 0, and unused slots get
        // the no-stop mark.
        int32_t abs = i < n ? st->cur_left + pos[i] : -1;
        mw_set16(2 * i, i < n ? (uint16_t)(abs < 0 ? 0 : abs) : (uint16_t)TABSET_NO_STOP);
    }
    for (unsigned i = 0; i < 20; ++i) {
        // Two kinds share a byte, the even stop in the high half: stops 0 and 1 are in byte 80,
        // stops 2 and 3 in byte 81.
        uint8_t hi = 2 * i < n ? kind[2 * i] : 0, lo = 2 * i + 1 < n ? kind[2 * i + 1] : 0;
        mw_set8(80 + i, (uint8_t)(hi << 4 | lo));
    }
    mw_set16(100, (uint16_t)st->cur_left);
    mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 102);
}

static void page_format(uint8_t sub)
{
    MacWpState* st = mw();
    switch (sub) {
    case 0:
        // The leading value is read only to get past it; the one after it takes effect. The margin
        // and spacing cases follow the same pattern.
        mw_dword();
        mw_set16(0, (uint16_t)macwp_conv(mw_dword()));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
        return;
    case 1:
    case 5: {
        mw_dword();
        mw_dword();
        uint32_t a = mw_dword(), b = mw_dword();
        // If either margin is unset or a read failed, no token is put and the remembered margins
        // stay as they were.
        if (a == MACWP_NOT_SET || b == MACWP_NOT_SET || !mw_ok()) return;
        int16_t first = macwp_conv(a), second = macwp_conv(b);
        if (sub == 1) {
            st->cur_left = first;
            // A page 10200 wide with margins of 1200 on both sides leaves 7800. columns() divides
            // this width, and tab_set() adds cur_left to its stops, so both must be kept in step
            // with the margin token.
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
    case 2:
        mw_dword();
        // Drops the lowest byte and keeps the next 16 bits: 0x00018000 becomes 0x0180.
        mw_set16(0, (uint16_t)(mw_dword() >> 8));
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
        return;
    case 4: tab_set(); return;
    case 6: {
#ifdef MACWP_V2
        static const uint8_t JUSTIFY[8] = {0, 2, 3, 1, 1, 0, 0, 0};
#else
        static const uint8_t JUSTIFY[8] = {0, 2, 3, 1, 1, 4, 0, 0};
#endif
        mw_skip(1);
        uint8_t j = mw_byte();
        if (mw()->table_columns && false) return;
        // The mask keeps the index within the eight table entries.
        mw_set8(0, JUSTIFY[j & 7]);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
        return;
    }
    case 13:
        mw_emit((mw_byte() & 3) ? TK_WIDOW_ORPHAN_ON : TK_WIDOW_ORPHAN_OFF, 0, 0);
        return;
    case 14:
        mw_emit((mw_byte() & 1) ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0, 0);
        return;
    default: return;
    }
}

// Face and size arrive in separate groups, so each updates its part of the state and
// mw_font_change() then puts a complete font built from both.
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
        // The state counts in 1/50 point, so 12 becomes 600. A size of 0 keeps the previous one.
        if (size) mw()->font_size = (uint16_t)(size * 50);
        mw_font_change();
    } else if (sub == 0) {
        uint16_t v[6];
        for (uint16_t& x : v) x = mw_word();
        // Only the last three of the six words are used, each reduced to its high byte.
        mw_set8(0, (uint8_t)(v[3] >> 8));
        mw_set8(1, (uint8_t)(v[4] >> 8));
        mw_set8(2, (uint8_t)(v[5] >> 8));
        mw_emit(TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
}

// Text columns: widths are fractions (16.16) of the room left after the gaps.
static void columns(void)
{
    MacWpState* st = mw();
    // A nonzero first byte announces another definition ahead of the one that applies. It has n
    // two-byte widths and n - 1 four-byte gaps, so three columns take 6 + 8 = 14 bytes.
    if (mw_byte()) {
        uint8_t n = mw_byte();
        mw_skip(2 * n + 4 * (n ? n - 1 : 0));
    }
    uint8_t t = mw_byte();
    if (t == 0) {
        mw_emit(TK_COLUMNS_OFF, 0, 0);
        return;
    }
    uint8_t k = mw_byte();
    // The arrays and the token record have room for 24 columns; 24 pairs of edges fill bytes 1 to
    // 96.
    if (k > 24) k = 24;
    uint16_t widths[24] = {0};
    uint32_t gaps[24] = {0};
    uint32_t gap_sum = 0;
    for (uint8_t i = 0; i < k && mw_ok(); ++i) {
        widths[i] = mw_word();
        // Gaps lie between columns, so none follows the last one.
        if (i + 1 < k) {
            gaps[i] = mw_dword();
            gap_sum += gaps[i];
        }
    }
    int32_t available = st->text_width - macwp_conv(gap_sum);
    uint8_t flags = k;
    // The column count shares its byte with the type flags: three columns of type 2 give 0xC3, of
    // type 3 give 0x43.
    if (t > 1) flags |= (uint8_t)(0x40 | (t == 2 ? 0x80 : 0));
    mw_set8(0, flags);
    int32_t left = st->cur_left;
    for (uint8_t i = 0; i < k; ++i) {
        // With a left margin of 1200, a text width of 9600, one gap of 600 and two widths of
        // 0x8000, 9000 is left to share: the columns run from 1200 to 5700 and from 6300 to 10800.
        int32_t right = left + (int32_t)(((int64_t)widths[i] * available) >> 16);
        // The last column ends exactly at the right margin, which absorbs what the shifts above
        // rounded away.
        if (i + 1 == k) right = st->cur_left + st->text_width;
        mw_set16(1 + 4u * i, (uint16_t)left);
        mw_set16(3 + 4u * i, (uint16_t)right);
        left = right + macwp_conv(gaps[i]);
    }
    mw_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, 98);
    // The definition goes first, so that the columns are known when they are switched on.
    mw_emit(TK_COLUMNS_ON, 0, 0);
}

static void settings(uint8_t sub)
{
    if (sub == 2 || sub == 3) {
        mw_skip(2);
        // The token holds one less than the number in the file: 5 is put as 4. The sub-code passes
        // through unchanged.
        mw_set16(0, (uint16_t)(mw_word() - 1));
        mw_emit(TK_GROUP_SET, sub, 2);
    } else if (sub == 4) {
        mw_skip(3);
        uint8_t a = mw_byte();
        uint16_t n = mw_word();
        // A nonzero first byte selects another number style: it sets the top bit of the number and
        // fills byte 2. Zero leaves byte 2 untouched.
        mw_set16(0, a ? (uint16_t)(n | 0x8000) : n);
        if (a) mw_set8(2, a == 2 ? 3 : 1);
        mw_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    } else if (sub == 1) {
        mw_byte();
        mw_set8(0, mw_byte());
        mw_emit(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
    }
}

// ---- line ends ----------------------------------------------------------------------------------

static void table_cell_token(void);
static void table_row_start(void);

static void line_end(uint8_t sub)
{
    // The defaults may be absent; the options then count as 0 and line and page ends stay soft.
    const PageDefaults* pd = mw_cc->defaults ? mw_cc->defaults->page_defaults : nullptr;
    uint8_t options = pd ? pd->convert_options : 0;
    switch (sub) {
    case 0: mw_emit((options & CONV_LINE_ENDS_HARD) ? TK_HARD_RETURN : TK_SOFT_RETURN, 0, 0); return;
    case 1: mw_emit((options & CONV_SOFT_PAGES_HARD) ? TK_HARD_PAGE : TK_SOFT_PAGE, 0, 0); return;
    case 2:
    case 10: mw_emit(TK_HARD_RETURN, 0, 0); return;
    case 3:
    case 11: mw_emit(TK_HARD_RETURN_SOFT_PAGE, 0, 0); return;
    case 4: mw_emit(MACWP_MAJOR == 2 ? TK_HARD_RETURN : TK_DELETABLE_RETURN, 0, 0); return;
    case 5: mw_emit(MACWP_MAJOR == 2 ? TK_HARD_RETURN : TK_DELETABLE_RETURN_PAGE, 0, 0); return;
    case 7:
    case 8:
    case 9:
    case 20:
    case 21: mw_emit(TK_HARD_PAGE, 0, 0); return;
    case 12: mw_emit(TK_HYPHEN_EOL, 0, 0); return;
    case 13: mw_emit(TK_HYPHEN_EOP, 0, 0); return;
    case 14:
    case 16: mw_emit(TK_SOFT_HYPHEN_EOL, 0, 0); return;
    case 15:
    case 17: mw_emit(TK_SOFT_HYPHEN_EOP, 0, 0); return;
    default: break;
    }
    // The remaining sub-codes are table separators and mean something only between a table
    // definition and the end of the table.
    if (MACWP_MAJOR == 2 || !mw()->table_columns) return;
    if (sub == 22) {
        table_cell_token();
    } else if (sub == 24 || sub == 25 || sub == 28 || sub == 29) {
        // The index must be reset first, because table_row_start() also puts the row's first cell.
        mw()->cell_index = 0;
        table_row_start();
    } else if (sub == 26 || sub == 27) {
        mw_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
        // A column count of 0 is what marks being outside a table: later separators are ignored
        // and mw_group() accepts a new definition.
        mw()->table_columns = 0;
    }
}

// ---- tables: the definition, then row and cell tokens at the separators ------------------------------

static void table_row_start(void)
{
    MacWpState* st = mw();
    mw_set8(0, 3);
    // At most 32 columns are kept, so the doubled count, up to 64, fits its byte.
    mw_set8(3, (uint8_t)(2 * st->table_columns));
    mw_emit(TK_GROUP_TABLE, TK_TABLE_ROW, 196);
    // The first cell has no separator of its own, so it is opened together with the row; sub-code
    // 22 opens the following ones.
    table_cell_token();
}

static void table_cell_token(void)
{
    MacWpState* st = mw();
    // Separators beyond the defined columns put no cell, which keeps cell indexes below the column
    // count.
    if (st->cell_index >= st->table_columns) return;
    mw_set8(1, st->cell_index);
    mw_set8(2, 1);
    mw_set8(3, 1);
    mw_emit(TK_GROUP_TABLE, TK_TABLE_CELL, sizeof(TableCellRecord));
    mw()->cell_index++;
}

static void table_definition(void)
{
    static const uint8_t ALIGN[8] = {0, 2, 1, 3, 4, 0, 0, 0};
    // Steps over 71 bytes of the group to the alignment byte.
    mw_skip(8 + 4 + 24 + 4 + 30 + 1);
    uint8_t t = mw_byte();
    uint32_t v[5];
    for (uint32_t& x : v) x = mw_dword();
    uint16_t r = mw_word();
    uint8_t h = mw_byte();
    uint8_t n = mw_byte();
    // Keeps the per-column arrays of the record within their room; entries past the limit are not
    // read.
    if (n > MACWP_MAX_COLUMNS) n = MACWP_MAX_COLUMNS;
    mw_set8(0, ALIGN[t & 7]);
    mw_set16(22, (uint16_t)macwp_conv(v[0]));
    mw_set16(12, (uint16_t)macwp_conv(v[1]));
    mw_set16(8, (uint16_t)macwp_conv(v[2]));
    mw_set16(14, (uint16_t)macwp_conv(v[3]));
    mw_set16(10, (uint16_t)macwp_conv(v[4]));
    mw_set16(16, h);
    mw_set16(344, (uint8_t)(h + r));
    mw_set16(2, n);
    for (uint8_t i = 0; i < n && mw_ok(); ++i) {
        mw_skip(2);
        mw_set16(24 + 2u * i, (uint16_t)macwp_conv(mw_dword()));
        int16_t a = macwp_conv(mw_dword());
        // The second value of a column is counted in steps of 120 and kept in the high half of the
        // byte: 240 gives 0x20.
        mw_set8(280 + i, (uint8_t)((a / 120) << 4));
    }
    // Without columns or after a failed read the table is not opened, so its later separators are
    // ignored too.
    if (!mw_ok() || n == 0) return;
    mw_emit(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
    MacWpState* st = mw();
    st->table_columns = n;
    st->cell_index = 0;
    // No separator precedes the first row, so it is started here, after the count and index it
    // relies on are set.
    table_row_start();
}

// ---- structures with text inside ---------------------------------------------------------------

// Reads `length` bytes of nested text from the current position; a length beyond the group is cut.
static void nested_text(uint32_t length)
{
    // box() calls this twice within one group, so group_end must again be that of the outer group
    // once the nested read returns.
    uint32_t end = data_end();
    uint32_t at = mw_tell();
    if (!length || at >= end) return;
    uint32_t stop = at + length;
    // The second test catches a sum that wrapped past 32 bits.
    if (stop > end || stop < at) stop = end;
    mw_read_nested(stop);
}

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
    mw_set8(0, OCCURRENCE[o & 3]);
    // The same token opens and closes the text. The first put clears the record, so the closing
    // one carries no occurrence value.
    mw_emit(TK_GROUP_HF, sub, 8);
    // With an occurrence byte of 0 the text is not read, but the closing token is put all the
    // same.
    if (o) nested_text(length);
    mw_emit(TK_GROUP_HF, sub, 8);
}

static void note(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == TK_NOTE_ENDNOTE) st->endnotes_seen = 1;
    uint32_t head = sub == TK_NOTE_ENDNOTE ? 27 : 31;
    // The end is taken before anything is read: the note text has no length of its own and runs to
    // the end of the group.
    uint32_t end = data_end();
    mw_skip((int32_t)head);
    uint16_t n = mw_word();
    // The fixed head, 4 bytes longer for the other kind of note, is followed by n entries of six
    // bytes.
    mw_skip(6 * n);
    if (!mw_ok()) return;
    mw_emit(TK_GROUP_NOTE, sub, 3);
    uint32_t at = mw_tell();
    if (at < end) mw_read_nested(end);
    mw_emit(TK_GROUP_NOTE, sub, 3);
}

static void marks(uint8_t sub)
{
    switch (sub) {
    case 0:
    case 1:
    case 12:
    case 13: {
        uint8_t b = mw_byte();
        // Sub-codes 12 and 13 are a second pair of begin and end marks, told from 0 and 1 by the
        // bit 0x20. In both pairs the odd one is the end.
        mw_set8(0, sub >= 12 ? (uint8_t)(b | 0x20) : b);
        mw_emit(TK_GROUP_GEN, (sub & 1) ? TK_GEN_MARK_END : TK_GEN_MARK_BEGIN, 1);
        return;
    }
    case 3: {
        // The two buffers together make up the 128 bytes of the record: the subheading starts at
        // 63, directly after the heading's room.
        char heading[63], subheading[65];
        read_name(heading, sizeof heading);
        read_name(subheading, sizeof subheading);
        mw_cc->services->copy_text((char*)mw_data(), heading, sizeof heading);
        mw_cc->services->copy_text((char*)mw_data() + 63, subheading, sizeof subheading);
        mw_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, 128);
        return;
    }
    case 4: {
        mw_skip(9);
        uint8_t s = mw_byte();
        char shortform[54];
        read_name(shortform, sizeof shortform);
        mw_set8(0, s);
        mw_cc->services->copy_text((char*)mw_data() + 1, shortform, sizeof shortform);
        mw_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 55);
        // A space means a reference by short form alone, which is one token. Otherwise the full
        // text follows, enclosed between two tokens.
        if (s != ' ') {
            // The group length is a 16-bit word, so this value reaches at least to the end of the
            // group, where nested_text() cuts it.
            nested_text(0xFFFF);
            mw_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 55);
        }
        return;
    }
    default: return;
    }
}

static void display(uint8_t sub)
{
    if (sub == 2) {
        // Overstrike: the characters, with embedded 0xC0 codes as (number, set) pairs.
        mw_skip(5);
        uint32_t end = data_end();
        uint16_t n = 0;
        // An embedded code adds four bytes at once, so stopping at 28 leaves at most 31, within
        // the 32 that are cleared after the put.
        while (mw_ok() && mw_tell() < end && n < 28) {
            uint8_t b = mw_byte();
            if (b == 0xC0) {
                // The Macintosh byte before the character and the closing byte after it are read
                // but not passed on; the number then goes ahead of the set, the reverse of the
                // file's order.
                mw_byte();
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
        // A note number counts only inside nested text; elsewhere it is dropped.
        if (mw()->nested_end) mw_emit(TK_NOTE_NUMBER, 0, 0);
    } else if (sub == 4) {
        mw_emit(TK_BOX_NUMBER, 0, 0);
    }
}

// Copies the picture resource to a temporary file and hands that over. The input is moved to the
// resource meanwhile, and box() still has the rest of its group to read, so the position is
// restored when the resource is missing and after success.
static void picture(uint16_t id)
{
    if (!(mw_cc->export_driver->driver_flags & DRV_PICTURES)) return;
    uint32_t back = mw_tell();
    uint32_t length = mw_resource("PICT", id);
    if (!length) {
        // The search may have met the end of the input; that must not end the body, so the mark is
        // cleared before going back.
        mw()->at_end = 0;
        mw_seek(back);
        return;
    }
    HostServices* sv = mw_cc->services;
    HostFile* f = nullptr;
    Status st = status_low(sv->open_file(&f, nullptr, FILE_WRITE));
    if (!st) st = status_low(sv->copy_file(mw_cc->input, f, length));
    // The copy leaves the temporary file at its end, so it is rewound for the receiver.
    if (!st) st = status_low(sv->seek(f, 0, FILE_REWIND_TEMP));
    if (st) {
        if (f) sv->close_file(&f);
        mw_fail(st);
        return;
    }
    // The token passes the address of the handle, so it has to live in the state block and not in
    // a local variable.
    mw()->picture_file = f;
    PictureStreamRef* ref = (PictureStreamRef*)mw_data();
    ref->handle_var = &mw()->picture_file;
    ref->count = 1;
    ref->format = FMT_PIC_PICT;
    mw_emit(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof(PictureStreamRef));
    mw_seek(back);
}

static void box(uint8_t kind)
{
    mw_skip(8);
    uint16_t number = mw_word();
    mw_skip(4);
    uint8_t anchor = mw_byte(), align = mw_byte();
    mw_skip(2 + 2);
    uint32_t w = mw_dword(), h = mw_dword();
    mw_skip(8 + 2 + 8 + 2);
    uint8_t t = mw_byte();
    mw_skip(1);
    uint16_t pict = mw_word();
    if (!mw_ok()) return;
    // This has to come before the box record is filled, since picture() builds and clears its own
    // token in the same data buffer.
    if (t == 1 && MACWP_MAJOR == 3) picture(pict);
    mw_dword();
    mw_dword();
    mw_dword();
    mw_dword();
    mw_skip(9);
    uint8_t j = mw_byte();
    mw_skip(8 * j);
    if (!mw_ok()) return;
    static const uint8_t CONTENTS[8] = {0x10, 0x80, 0, 0, 0x10, 0x10, 0, 0};
    // The box number sits above the low five bits: box 3 gives 97.
    mw_set16(0, (uint16_t)(number * 32 + 1));
    mw_set8(2, anchor & 0x1F);
    mw_set8(3, align);
    mw_set16(4, (uint16_t)macwp_conv(w));
    mw_set16(6, (uint16_t)macwp_conv(h));
    mw_set16(40, 100);
    mw_set16(42, 100);
    mw_set8(48, t < 8 ? CONTENTS[t] : 0);
    mw_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
    // Two stretches follow, each with its own length word: the caption, enclosed in a pair of
    // caption marks, then the contents. A length of 0 leaves the stretch out.
    uint16_t caption = mw_word();
    if (caption && mw_ok()) {
        mw_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
        nested_text(caption);
        mw_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
    }
    uint16_t contents = mw_word();
    if (contents && mw_ok()) {
        MacWpState* st = mw();
        uint8_t raw = st->raw_chars;
        // The contents may hold further boxes, so the setting is saved here and put back
        // afterwards instead of being simply cleared.
        st->raw_chars = (t == 2 && MACWP_MAJOR == 3) ? 1 : 0;
        nested_text(contents);
        mw()->raw_chars = raw;
    }
    mw_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
}

static void merge(uint8_t sub)
{
    if (sub == 0) {
        static const uint8_t CODES[23] = {0, 0, 0, '>', '.', '4', 0, 0, 0, 0, 0, 0, 0, 0, 'H', 0, 0, 'Q', '1', 0, 'O'};
        // The remainder keeps any byte within the table; an entry of 0 means that the code has no
        // token.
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
    if (c) mw_emit(TK_GROUP_MERGE, c, 0);
    uint8_t n = mw_byte();
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) mw_set8(k++, mw_byte());
    if (!c) return;
    // The argument follows the merge token as ordinary text, closed by the end mark, which counts
    // in the length: "AB" is put with length 3.
    mw_set8(k++, TK_MERGE_ARG_END);
    mw_cc->token->length = k;
    mw_emit(TK_TEXT, 0, k);
}

// Handlers need not consume their group, and ignored sub-codes read nothing, so the input position
// on return does not tell where the next code starts.
void mw_group(uint8_t code, uint8_t sub)
{
    MacWpState* st = mw();
    if (st->suppress && code != MACWP_STYLES) return;
    switch (code) {
    case MACWP_PAGEFMT: page_format(sub); return;
    case MACWP_FONT: font_group(sub); return;
    case MACWP_DEF:
        if (sub == 1) columns();
        return;
    case MACWP_SET: settings(sub); return;
    case MACWP_HEADERS:
        if (sub <= 3) header_footer(sub);
        return;
    case MACWP_NOTES:
        if (sub <= 1) note(sub);
        return;
    case MACWP_MARKS: marks(sub); return;
    case MACWP_DISPLAY: display(sub); return;
    case MACWP_COND_EOP:
        if (sub == 1) {
            mw_byte();
            // The count is a word in the file but only its low byte is put.
            mw_set8(0, (uint8_t)mw_word());
            mw_emit(TK_GROUP_MISC, TK_MISC_COND_EOP, 1);
        }
        return;
    case MACWP_BOXES:
        if (sub <= 4) box(sub);
        return;
    case MACWP_LINE_ENDS: line_end(sub); return;
    case MACWP_MERGE: merge(sub); return;
    case MACWP_TABLES:
        // A definition met while a table is still open is ignored, so the column count cannot
        // change in the middle of its rows.
        if (sub == 1 && MACWP_MAJOR == 3 && !st->table_columns) table_definition();
        return;
    default: return;
    }
}
