// wordstar_import_dots.cpp - WordStar import: the dot-command lines, their argument readers, the
// header and footer blocks and the ruler line.
#include "wordstar_import.h"

#include "token_records.h"

// The extra element holds the closing zero of the literal; paragraph_numbering copies the 24
// characters without it.
static const uint8_t DEFAULT_PATTERN[24 + 1] = " 1 .1 .1 .1 .1 .1 .1 .1 ";

// The limits also keep writes inside the records: 24 text columns fill 48 edge words, and 8
// numbering levels of 6 bytes fill offsets 0 to 47, just before the word set at 48.
enum : uint16_t { UNIT_SCAN_MAX = 64, RULER_COLUMNS_MAX = 255, COLUMNS_MAX = 24, PARANUM_LEVELS = 8 };

// ---- argument readers -------------------------------------------------------------------------------

// Reads up to b; with keep 0 steps back over it, so that a CR is read again and ends the line.
static void skip_to_byte(uint8_t b, uint8_t keep)
{
    // A failed read ends the search too. In that case nothing is stepped back, whatever keep says.
    while (ws_ok())
        if (ws_get_byte(0) == b) {
            if (!keep) ws_unget(1);
            return;
        }
}

// Leaves the CR as the next byte, so a second call on the same line finds the same CR and changes
// nothing. Handlers rely on this when a helper such as send_page_size has already skipped the
// line.
static void skip_line(void) { skip_to_byte(WS_CR, 0); }

// Reads one byte too far to find the first non-blank and then steps back over it, so a CR directly
// after the command is still there for the caller. It also marks the line as no longer at its
// start.
static void skip_spaces(void)
{
    uint8_t b;
    do b = ws_get_byte(0);
    while (ws_ok() && b == ' ');
    ws.st->line_flags &= (uint16_t)~WSL_LINE_START;
    if (ws_ok()) ws_unget(1);
}

// Returns 0 for "OF" and one more byte, for "0", and for "D" with the two bytes after it;
// everything else, an empty argument or a failed read included, counts as on. For "ON" the "N" is
// put back and left for the skip_line of the caller.
static uint8_t parse_on_off(void)
{
    skip_spaces();
    uint8_t b = ws_get_upper();
    if (!ws_ok()) return 1;
    if (b == 'O') {
        if (ws_get_upper() == 'F') {
            ws_get_upper();
            return 0;
        }
        ws_unget(1);
        return 1;
    }
    if (b == '0') return 0;
    if (b == 'D') {
        ws_get_upper();
        ws_get_upper();
        return 0;
    }
    ws_unget(1);
    return 1;
}

// These are start values only: parse_measure changes M_LINE_HEIGHT to M_VERTICAL or M_INTEGER when
// it meets a unit letter.
enum : uint8_t { M_INTEGER = 1, M_VERTICAL = 2, M_LINE_HEIGHT = 3, M_HORIZONTAL = 4 };

// A number with at most one decimal place and an optional unit: kind 1 an integer, 2 lines,
// 3 lines per inch, 4 1/1200 inch.
static uint16_t parse_measure(uint8_t kind)
{
    skip_spaces();
    uint8_t b = ws_get_byte(0);
    uint32_t value = 0;
    uint8_t digits = 0, point = 0;
    while (ws_ok() && ((b >= '0' && b <= '9') || b == '.')) {
        if (b == '.') {
            // For an integer the point ends the number and is put back below, so the caller sees
            // it as the next byte.
            if (kind == M_INTEGER || point) break;
            // Holds the digit count at which the first decimal is complete. In "1.5" the point
            // comes after one digit, so this is 2 and the loop stops after the "5" with value 15.
            point = (uint8_t)(digits + 1);
        } else {
            // Stops at 255 so that a very long run of digits cannot wrap the count; the value
            // itself is kept modulo 65536.
            if (digits < 255) digits++;
            value = (value * 10 + (uint32_t)(b - '0')) & 0xFFFF;
        }
        b = ws_get_byte(0);
        // b already holds the byte after the decimal. Further decimals fall to the unit loop,
        // which reads past them: "1.25" counts as 12 tenths.
        if (point && digits == point) break;
    }
    if (!ws_ok()) return (uint16_t)value;
    // Zero needs no scaling, so both cases return here with the byte that ended the number put
    // back.
    if (value == 0 || kind == M_INTEGER) {
        ws_unget(1);
        return (uint16_t)value;
    }
    // From here on the value is in tenths, whether or not a decimal was written: "2" becomes 20,
    // as "2.0" would.
    if (!point) value = (value * 10) & 0xFFFF;
    bool unit = false;
    // Reads letter by letter up to a CR, blank, comma or end mark, so longer unit names work by
    // the letters that are known. With a unit the value turns into tenths of an inch: "72PT" gives
    // 720 / 72 = 10, which is one inch, and "5CM" gives 50 * 10 / 25 = 20.
    for (uint16_t i = 0; i < UNIT_SCAN_MAX && ws_ok(); ++i) {
        if (b == WS_CR || b == ' ' || b == ',' || b == WS_EOF) break;
        if (b >= 'a' && b <= 'z') b = (uint8_t)(b - 'a' + 'A');
        // An embedded record inside the argument is passed over up to its closing mark, so its
        // bytes are not taken for unit letters.
        if (b == WS_RECORD) {
            skip_to_byte(WS_RECORD, 1);
        } else if (b == '"' || b == 'I') {
            unit = true;
            if (kind == M_LINE_HEIGHT) kind = M_VERTICAL;
        } else if (b == 'C') {
            unit = true;
            value = (uint32_t)((int32_t)(int16_t)value * 10 / 25) & 0xFFFF;
            if (kind == M_LINE_HEIGHT) kind = M_VERTICAL;
        } else if (b == 'P') {
            unit = true;
            value /= 72;
            if (kind == M_LINE_HEIGHT) kind = M_VERTICAL;
        } else if (b == 'R') {
            unit = true;
        } else if (b == 'L') {
            if (kind == M_LINE_HEIGHT) kind = M_INTEGER;
        }
        b = ws_get_upper();
    }
    // Without a unit a horizontal number counts columns of 1/10 inch, so dropping the decimal
    // leaves tenths of an inch: "65" goes 650, 65, then 65 * 120 = 7800. A line height turns into
    // lines per inch: "8" gives 500 / 80 = 6.
    if (!unit) {
        if (kind == M_VERTICAL) value /= 6;
        else if (kind == M_LINE_HEIGHT) value = value ? 500 / value : 0;
        else value /= 10;
    }
    // Tenths of an inch become lines at six to the inch, or 1/1200 inch units: one inch is 10,
    // which gives 6 lines or 1200 units.
    if (kind == M_VERTICAL) value = value * 6 / 10;
    else if (kind == M_HORIZONTAL) value = (value * 120) & 0xFFFF;
    // The byte that ended the argument goes back, so a comma or CR is still there for the caller
    // to test.
    if (ws_ok()) ws_unget(1);
    return (uint16_t)value;
}

// ---- layout records ---------------------------------------------------------------------------------

static void send_margins(void)
{
    WsImportState* st = ws.st;
    LeftRightMargins* m = (LeftRightMargins*)ws_data();
    m->left = (uint16_t)((st->page_offset + st->left_margin) * 120);
    m->right = (uint16_t)(st->right_distance * 120);
    ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 0);
}

// Turns lines of 1/6 inch and columns of 1/10 inch into 1/1200 inch units: 66 lines by 85 columns
// give 13200 by 10200. It also skips the rest of the command line, so it can only be used once the
// arguments have been read.
static void send_page_size(void)
{
    WsImportState* st = ws.st;
    PageSizeRecord* p = (PageSizeRecord*)ws_data();
    // In landscape a page of more than 65 lines gets the height 10200 and a paper of fewer than 86
    // columns the width 13200, so the portrait size of 66 by 85 comes out with its sides
    // exchanged.
    if (st->landscape == 1) {
        p->height = st->page_length > 65 ? 10200 : (uint16_t)(st->page_length * 200);
        p->width = st->paper_width < 86 ? 13200 : (uint16_t)(st->paper_width * 120);
        p->paper_type = 1;
        p->landscape = 1;
    } else {
        p->height = (uint16_t)(st->page_length * 200);
        p->width = (uint16_t)(st->paper_width * 120);
    }
    p->carried_49 = 1;
    ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 0);
    skip_line();
}

// Sends a record whose only set byte is the first; the others stay zero because the token data is
// cleared after each put.
static void send_byte(uint8_t code, uint8_t sub, uint8_t value)
{
    ws_data()[0] = value;
    ws_emit(code, sub, 0);
}

// Closes a stop list that was built in the token data: entries from count on are marked unused,
// both in the record and in the state, and the record goes out. After the call t no longer holds
// the stops.
static void end_tab_set(TabSetRecord* t, uint8_t count)
{
    WsImportState* st = ws.st;
    for (uint8_t i = count; i < TABSET_STOPS; ++i) {
        t->pos[i] = TABSET_NO_STOP;
        st->tab_columns[i] = WS_TAB_END;
    }
    t->base = TABSET_ABSOLUTE;
    ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 0);
}

// Sends the margins as they stand in the state, so the caller must set left_margin and
// right_distance first. They go out before the stops are written, because both records are built
// in the same token data.
static void default_ruler(void)
{
    WsImportState* st = ws.st;
    send_margins();
    TabSetRecord* t = (TabSetRecord*)ws_data();
    // Thirty-nine stops half an inch apart, at 600, 1200 and so on up to 23400; the fortieth entry
    // ends the list.
    for (uint8_t i = 0; i < 39; ++i) t->pos[i] = (uint16_t)((i + 1) * 600);
    t->pos[39] = TABSET_NO_STOP;
    t->base = TABSET_ABSOLUTE;
    for (uint8_t i = 0; i < WS_TAB_COLUMNS; ++i) {
        st->tab_columns[i] = i < WS_DEFAULT_TABS ? (uint16_t)((i + 1) * WS_TAB_STEP) : 0xFFFF;
        st->tab_kinds[i] = 0;
    }
    ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 0);
}

// Adds one stop to the record and to the state, and drops it when the list is full. t must be
// cleared token data, since the kind bits are only or-ed in.
static void set_stop(TabSetRecord* t, uint8_t* count, uint16_t column, bool decimal)
{
    if (*count >= TABSET_STOPS) return;  // forty stops at most
    uint8_t i = (*count)++;
    t->pos[i] = (uint16_t)(column * 120);
    ws.st->tab_columns[i] = column;
    ws.st->tab_kinds[i] = decimal ? TABSTOP_DECIMAL : 0;
    // Two stops share a kind byte: an even index uses the high four bits, an odd one the low four.
    // Stop 3 is in the low half of kind[1].
    if (decimal) t->kind[i / 2] |= (uint8_t)((i & 1) ? TABSTOP_DECIMAL : TABSTOP_DECIMAL << 4);
}

// Widens the paper for a right margin beyond it; the page size then goes out in landscape.
static void widen_paper(uint16_t column)
{
    WsImportState* st = ws.st;
    uint16_t width = 0;
    // The width goes up to the next step: column 100 gives 110, 120 gives 140, and beyond 140 the
    // column itself is the width, so 150 stays 150.
    if (column > 140) width = column;
    else if (column > 110) width = 140;
    else if (column > 85) width = 110;
    // Up to column 85 neither the state nor the output changes.
    if (!width) return;
    st->paper_width = width;
    st->landscape = 1;
    {
        // Built here and not by send_page_size, because that would skip the rest of a ruler line
        // that read_ruler is still reading.
        PageSizeRecord* p = (PageSizeRecord*)ws_data();
        p->height = st->page_length > 65 ? 10200 : (uint16_t)(st->page_length * 200);
        p->width = st->paper_width < 86 ? 13200 : (uint16_t)(st->paper_width * 120);
        p->paper_type = 1;
        p->landscape = 1;
        p->carried_49 = 1;
        ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 0);
    }
}

// What is left of the paper to the right of the margin: 85 columns less an offset of 8 and column
// 65 leaves 12. A margin beyond the paper falls back to 10 columns. The paper width must be up to
// date before the call.
static void set_right_distance(uint16_t column)
{
    WsImportState* st = ws.st;
    int32_t r = (int32_t)st->paper_width - st->page_offset - column;
    st->right_distance = r < 0 ? 10 : (uint16_t)r;
}

// .RR: a ruler line. "L" or the first blank or "-" is the left margin, "R" the right margin,
// "!" "P" "V" tab stops and "#" decimal stops; a digit selects a standard ruler.
static void read_ruler(void)
{
    WsImportState* st = ws.st;
    skip_spaces();
    uint8_t b = ws_get_byte(0);
    // Zero stands for "not set yet", so only the first blank or "-" sets the margin, while an "L"
    // overrides it wherever it comes.
    st->left_margin = 0;
    st->right_distance = 10;
    uint16_t column = 4;
    // An empty ruler line asks for the default ruler. Both CR and LF are then put back, since the
    // line end still has to be read by the byte loop. When no LF follows, the byte after the CR is
    // taken as the first ruler column.
    if (b == WS_CR) {
        b = ws_get_raw();
        st->left_margin = 2;
        if (b == WS_LF) {
            default_ruler();
            ws_unget(2);
            return;
        }
        column = 1;
    }
    // The stops collect in the token data until end_tab_set, so a put inside the loop would clear
    // them.
    TabSetRecord* t = (TabSetRecord*)ws_data();
    uint8_t count = 0;
    bool right_seen = false;
    for (; ws_ok() && b != WS_CR && column < RULER_COLUMNS_MAX; ++column, b = ws_get_byte(0)) {
        switch (b) {
        case ' ': case '-':
            if (!st->left_margin) st->left_margin = column;
            break;
        case 'L': case 'l': st->left_margin = column; break;
        case '!': case 'P': case 'V': case 'p': case 'v':
            set_stop(t, &count, (uint16_t)(column + st->page_offset), false);
            break;
        case '#': set_stop(t, &count, (uint16_t)(column + st->page_offset), true); break;
        case '1': case '2': case '0': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            // Stops collected before the digit are dropped, because default_ruler builds its own
            // list in the same buffer.
            ws.sv->clear_memory(t, sizeof(TabSetRecord));
            // Ruler 1 gets left margin 7 and right distance 15, ruler 2 gets 7 and 10, and the
            // other digits get 2 and 10. default_ruler sends these, so end_tab_set is not needed
            // on this path.
            st->left_margin = 7;
            st->right_distance = b == '1' ? 15 : 10;
            if (b != '1' && b != '2') st->left_margin = 2;
            default_ruler();
            skip_line();
            return;
        case 'R': case 'r':
            right_seen = true;
            if (st->ws_level >= WS_LEVEL_DOT) {
                uint16_t c = (uint16_t)(column + st->page_offset);
                if (c > 85) {
                    // The page size is built in the same token data as the stops, so they are
                    // copied aside and put back after it has gone out.
                    TabSetRecord keep;
                    ws.sv->copy_memory(&keep, t, sizeof keep);
                    widen_paper(c);
                    t = (TabSetRecord*)ws_data();  // marked again: the put of the page size cleared it
                    ws.sv->copy_memory(t, &keep, sizeof keep);
                }
            }
            // Comes after the widening, so that the distance is measured on the new paper width.
            set_right_distance(column);
            break;
        default: break;
        }
    }
    if (ws_ok()) ws_unget(1);
    // The stops must go out before the page size and the margins below, which use the same buffer.
    end_tab_set(t, count);
    // Without an "R" the column where the ruler ended serves as the right margin.
    if (!right_seen && st->ws_level >= WS_LEVEL_DOT) {
        if (column > 85) widen_paper(column);
        set_right_distance(column);
    }
    send_margins();
    skip_line();
}

// .TB: tab stops, "#" before a stop makes it decimal.
static void read_tab_set(void)
{
    WsImportState* st = ws.st;
    if (st->ws_level < WS_LEVEL_5) {
        skip_line();
        return;
    }
    TabSetRecord* t = (TabSetRecord*)ws_data();
    uint8_t count = 0;
    bool decimal = false;
    skip_spaces();
    // The bound ends the loop after 512 steps even on a line without a CR; the remainder is left
    // to skip_line.
    for (uint16_t guard = 0; ws_ok() && guard < 512; ++guard) {
        uint8_t b = ws_get_byte(0);
        if (!ws_ok() || b == WS_CR) break;
        if ((b >= '0' && b <= '9') || b == '.') {
            // The first digit or point goes back so that parse_measure reads the whole number.
            ws_unget(1);
            uint16_t a = parse_measure(M_HORIZONTAL);
            if (!ws_ok()) break;
            if (count < TABSET_STOPS) {
                uint8_t i = count++;
                // The record counts from the paper edge and the state from the page offset: 1.5
                // inches at an offset of 8 give 1800 + 960 = 2760 in the record and column 15 in
                // the state.
                t->pos[i] = (uint16_t)(a + st->page_offset * 120);
                st->tab_columns[i] = (uint16_t)(a / 120);
                st->tab_kinds[i] = decimal ? TABSTOP_DECIMAL : 0;
                if (decimal) t->kind[i / 2] |= (uint8_t)((i & 1) ? TABSTOP_DECIMAL : TABSTOP_DECIMAL << 4);
            }
            // A "#" holds for the next stop only, even when that stop was dropped because the list
            // is full.
            decimal = false;
            if (a == 0) {  // a lone "." or "0": step over it
                ws_get_byte(0);
            }
        } else if (b == '#') {
            decimal = true;
        }
    }
    if (ws_ok()) ws_unget(1);
    end_tab_set(t, count);
    skip_line();
}

// .CO count [, gap]: text columns.
static void read_columns(void)
{
    WsImportState* st = ws.st;
    st->right_distance = 10;
    send_margins();
    uint16_t n = parse_measure(M_INTEGER);
    if (n < 2) {
        ws_emit(TK_COLUMNS_OFF, 0, 0);
        st->line_flags &= (uint16_t)~WSL_COLUMNS;
        skip_line();
        return;
    }
    if (n > COLUMNS_MAX) n = COLUMNS_MAX;
    skip_spaces();
    uint16_t gap = 0;
    if (ws_get_upper() == ',') gap = parse_measure(M_HORIZONTAL);
    else ws_unget(1);
    // A missing or zero gap becomes a quarter of an inch.
    if (gap == 0) gap = 300;
    // The gaps and the right margin of 1200 units are taken off before the rest is divided. Two
    // columns with gap 300 on 85 columns of paper, left margin 2 and offset 8: (-300 + 75 * 120 -
    // 1200) / 2 = 3750.
    int32_t width = ((int32_t)gap * (1 - (int32_t)n) +
                     ((int32_t)st->paper_width - st->left_margin - st->page_offset) * 120 - 1200) / (int32_t)n;
    ColumnDefinition* c = (ColumnDefinition*)ws_data();
    c->count_flags = (uint8_t)n;
    int32_t x = (st->page_offset + st->left_margin) * 120;
    // Stores a left and a right edge for each column. With the width 3750 and a start at 1200 the
    // edges are 1200, 4950, 5250 and 9000.
    for (uint16_t i = 0; i < n; ++i) {
        c->edges[2 * i] = (uint16_t)x;
        c->edges[2 * i + 1] = (uint16_t)(x + width);
        x += width + gap;
    }
    // One more edge follows the last column as long as there is room; 24 columns already fill all
    // 48 entries.
    if (2 * n < 48) c->edges[2 * n] = (uint16_t)x;
    // The definition goes out before the token that switches columns on.
    ws_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, 0);
    ws_emit(TK_COLUMNS_ON, 0, 0);
    st->line_flags |= WSL_COLUMNS;
    skip_line();
}

// .E# and .F#: note numbering.
static void note_options(bool footnotes)
{
    WsImportState* st = ws.st;
    uint16_t n = parse_measure(M_INTEGER);
    uint8_t kind = 0;
    uint16_t mark = 0;
    // A number is stored as the mark with kind 0, "*" as itself with kind 1. Anything else is put
    // back and gives kind 2 with mark 0.
    if (n) {
        mark = n;
    } else if (ws_get_upper() == '*') {
        mark = '*';
        kind = 1;
    } else {
        ws_unget(1);
        kind = 2;
    }
    uint8_t* d = ws_data();
    ws_set16(0, 256);
    ws_set16(2, 200);
    ws_set16(4, 600);
    // Footnotes carry extra bits above the kind: kind 1 is stored as 0x3D for them and as 1 for
    // endnotes.
    d[6] = footnotes ? (uint8_t)(kind + 0x3C) : kind;
    d[7] = 1;
    ws_set16(8, mark);
    static const uint8_t IN_TEXT[8] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4, 0x00};
    static const uint8_t IN_NOTE[4] = {0x8D, 0x2E, 0x20, 0x00};
    ws.sv->copy_memory(d + 18, IN_TEXT, sizeof IN_TEXT);
    ws.sv->copy_memory(d + 38, IN_NOTE, sizeof IN_NOTE);
    // The record repeats the current margins, worked out as in send_margins.
    ws_set16(58, (uint16_t)((st->page_offset + st->left_margin) * 120));
    ws_set16(60, (uint16_t)(st->right_distance * 120));
    ws_emit(TK_GROUP_DEF, footnotes ? TK_DEF_FOOTNOTE_OPTS : TK_DEF_ENDNOTE_OPTS, 0);
    skip_line();
}

// .P#: paragraph numbering, numbers then a pattern of level styles.
static void paragraph_numbering(void)
{
    // Passes over the starting numbers, whose values are not kept, up to a comma, a point or the
    // first byte that is not a digit. A line that ends here sends nothing.
    for (uint16_t guard = 0; ws_ok() && guard < 64; ++guard) {
        parse_measure(M_INTEGER);
        skip_spaces();
        uint8_t b = ws_get_upper();
        if (!ws_ok()) return;
        if (b == ',') break;
        if (b == WS_CR) {
            ws_unget(1);
            return;
        }
        if (b == '.') {
            ws_unget(1);
            break;
        }
        if (b < '0' || b > '9') {
            ws_unget(1);
            break;
        }
    }
    uint8_t* d = ws_data();
    ws.sv->copy_memory(d, DEFAULT_PATTERN, 24);
    uint8_t level = 0;
    bool any = false;
    for (uint16_t guard = 0; ws_ok() && guard < 256 && level < PARANUM_LEVELS; ++guard) {
        skip_spaces();
        uint8_t b = ws_get_byte(0);
        if (!ws_ok()) break;
        if (b == WS_CR) {
            ws_unget(1);
            break;
        }
        // Each level has three words: opening bracket, number style and closing bracket. For "(1)"
        // the "(" goes to offset 0 and the "1" to offset 2, which moves on to level 1; the ")"
        // then goes back to offset 4 of level 0.
        uint16_t at = (uint16_t)(6 * level);
        switch (b) {
        case 0x14: ws_set16(at, 0); ws_set16(at + 2, 5); ws_set16(at + 4, 4); level++; any = true; break;
        case 0x15: ws_set16(at, 0); ws_set16(at + 2, 6); ws_set16(at + 4, 4); level++; any = true; break;
        case '(': case '[': case '{': ws_set16(at, b); any = true; break;
        case ')': case ']': case '}':
            // The style has already moved the level on, so the bracket belongs to the level
            // before. One that comes before any style has no level and is not stored.
            if (level) ws_set16((uint16_t)(at - 6 + 4), b);
            any = true;
            break;
        case '1': case '9': ws_set16(at + 2, '1'); level++; any = true; break;
        case 'I': case 'i': ws_set16(at + 2, b); level++; any = true; break;
        case 'Z': ws_set16(at + 2, 'A'); level++; any = true; break;
        case 'z': ws_set16(at + 2, 'a'); level++; any = true; break;
        default: break;
        }
    }
    if (!any) {
        // Nothing is sent on this path, so no put clears the default pattern; left in place it
        // would show up in the next record.
        ws.sv->clear_memory(d, 96);
        skip_line();
        return;
    }
    ws_set16(48, 0);
    d[64] = 0;
    d[65] = 0xFE;
    d[66] = 0;
    ws_emit(TK_GROUP_DEF, TK_DEF_PARANUM, 0);
    skip_line();
}

// ---- header and footer blocks -----------------------------------------------------------------------

// .HE / .H1...H5 and .FO / .F1...F5: the text of the line, and at level 2 and above the lines that
// follow with the same command letter, between an opening and a closing token.
static void read_hf_block(bool footer)
{
    WsImportState* st = ws.st;
    // A header or footer command met inside such a block is skipped, so blocks do not nest; the
    // depth test also limits nesting inside records.
    if (st->depth >= WS_MAX_DEPTH || st->in_header_text) {
        skip_line();
        return;
    }
    uint16_t region = footer ? WSR_FOOTER : WSR_HEADER;
    uint8_t letter = footer ? 'F' : 'H';
    uint8_t sub_a = footer ? TK_HF_FOOTER_A : TK_HF_HEADER_A;
    uint8_t sub_b = footer ? TK_HF_FOOTER_B : TK_HF_HEADER_B;
    st->region_flags |= region;
    // Attributes are closed before the block and set again after it, so that body formatting does
    // not run into the header text and header formatting does not run out of it.
    uint8_t saved = st->attributes;
    ws_close_attributes();
    uint8_t occurrence = HF_EVERY_PAGE, parity = 0, sub = sub_a;
    uint8_t b = ws_get_byte(0);
    if (!ws_ok()) return;
    if (st->ws_level >= WS_LEVEL_5 && (b == 'O' || b == 'o' || b == 'E' || b == 'e')) {
        bool even = b == 'E' || b == 'e';
        sub = even ? sub_b : sub_a;
        uint8_t next = ws_get_byte(0);
        // Only the parity letter on the line means that the header for those pages ends.
        if (next == WS_CR) {
            occurrence = HF_DISCONTINUE;
        } else {
            occurrence = even ? HF_EVEN_PAGES : HF_ODD_PAGES;
            parity = even ? 2 : 1;
        }
        b = next;
    } else if (b == WS_CR) {
        occurrence = HF_DISCONTINUE;
    }
    if (b != ' ') ws_unget(1);  // one blank after the command separates it from the text
    if (footer) {
        // The flag cleared here makes was_open false at the end, so that ending a footer brings
        // the page number position back. A footer with text sends position 0 first.
        if (occurrence != HF_DISCONTINUE) send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 0);
        else st->region_flags &= (uint16_t)~WSR_FOOTER;
    }
    HeaderFooterRecord* h = (HeaderFooterRecord*)ws_data();
    h->occurrence = occurrence;
    h->height = (uint16_t)((footer ? st->footer_margin : st->header_margin) * 200);
    ws_emit(TK_GROUP_HF, sub, 0);
    st->depth++;
    for (uint16_t lines = 0; ws_ok(); ++lines) {
        st->in_header_text = 1;
        ws_convert(WS_UNTIL_LINE, 0);
        st->in_header_text = 0;
        // Below WS_LEVEL_DOT a block is one line, and a discontinued one has no text to go on
        // with.
        if (!ws_ok() || st->ws_level < WS_LEVEL_DOT || occurrence == HF_DISCONTINUE) break;
        // A following ".H" (".F") line goes on with the block.
        uint8_t dot = ws_get_upper();
        if (!ws_ok()) break;
        if (dot != '.') {
            ws_unget(1);
            break;
        }
        uint8_t c = ws_get_upper();
        uint8_t n = ws_get_upper();
        if (!ws_ok() || c != letter || n == WS_CR || !(n >= '1' && n <= '5')) {
            // All three bytes go back, so the byte loop meets the "." again and the line runs as a
            // command of its own.
            if (ws_ok()) ws_unget(3);
            else ws_unget(1);
            break;
        }
        if (st->ws_level >= WS_LEVEL_5) {
            uint8_t p = ws_get_upper();
            // A continuation must have the parity the block began with. In a block for odd pages
            // ".H2E" is put back whole and later starts a new block; a block for every page takes
            // neither letter.
            if ((p == 'O' && parity != 1) || (p == 'E' && parity != 2)) {
                ws_unget(4);
                break;
            }
            if (p != 'O' && p != 'E' && p != ' ') ws_unget(1);
            else if (p != ' ' && ws_get_byte(0) != ' ') ws_unget(1);
        } else if (ws_get_byte(0) != ' ') {
            ws_unget(1);
        }
        ws_emit(TK_HARD_RETURN, 0, 0);
    }
    st->depth--;
    // Order matters: waiting text first, then the ends of its attributes, then the closing token,
    // so that all of them lie inside the block.
    ws_flush_text();
    ws_close_attributes();
    ws_emit(TK_GROUP_HF, sub, 0);
    st->attributes = saved;
    ws_reopen_attributes();
    // ws_convert has already read the line end of the last header line, so the flags are set as at
    // the start of a new line.
    st->line_flags &= (uint16_t)~(WSL_DOT_LINE | WSL_SOFT_NO_LF);
    st->line_flags |= WSL_LINE_START;
    bool was_open = (st->region_flags & region) != 0;
    st->region_flags &= (uint16_t)~region;
    if (footer && !was_open) send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, st->page_number_position);
}

// ---- command handlers -------------------------------------------------------------------------------

static void comment_line(void)
{
    ws_flush_text();
    send_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
    ws_append_text(' ');
    ws_convert(WS_UNTIL_LINE, 0);
    ws_flush_text();
    send_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
}

static void language(void)
{
    struct Country {
        uint16_t number;
        char code[3];
    };
    static const Country COUNTRIES[] = {
        {1, "EN"},  {2, "CA"},  {31, "NE"}, {33, "FR"}, {34, "ES"}, {39, "IT"},   {44, "UK"},
        {45, "DA"}, {46, "SV"}, {47, "NO"}, {49, "DE"}, {351, "PO"}, {358, "SU"},
    };
    uint16_t n = parse_measure(M_INTEGER);
    // A number not in the table leaves both letters zero, and the record is still sent; 49 gives
    // "DE".
    for (const Country& c : COUNTRIES)
        if (c.number == n) {
            ws_data()[0] = (uint8_t)c.code[0];
            ws_data()[1] = (uint8_t)c.code[1];
        }
    ws_emit(TK_GROUP_SET, TK_SET_LANGUAGE, 0);
    skip_line();
}

static void line_numbering(void)
{
    skip_spaces();
    uint8_t* d = ws_data();
    uint8_t flags = 0xA1;
    // "D" and "P" are read past; a different byte is the start of the number and goes back.
    uint8_t b = ws_get_upper();
    if (b == 'D') flags = 0x81;
    else if (b != 'P') ws_unget(1);
    uint16_t n = parse_measure(M_INTEGER);
    // A count of 0, or none, sends the record with zero flags. Other counts only choose the flags
    // and are not stored themselves.
    if (n == 0) {
        flags = 0;
    } else if (ws_get_upper() == ',') {
        // The position after the comma is in columns: 5 gives 600 in bytes 1 and 2.
        uint16_t at = (uint16_t)(parse_measure(M_INTEGER) * 120);
        ws_set16(1, at);
        d[3] = 0;
    } else {
        ws_unget(1);
    }
    d[0] = flags;
    ws_emit(TK_GROUP_SET, TK_SET_LINE_NUMBERING, 0);
    skip_line();
}

static void index_line(void)
{
    ws_flush_text();
    skip_spaces();
    uint8_t* d = ws_data();
    uint16_t n = 0, k = 0;
    uint8_t b = 0;
    for (uint16_t guard = 0; ws_ok() && guard < 1024; ++guard) {
        b = ws_get_byte(0);
        if (!ws_ok() || b == WS_CR || b == ',') break;
        // One byte of the field is kept free, so the heading always ends in a zero. Longer text is
        // read but dropped, as are control bytes.
        if (b >= ' ' && n < WS_INDEX_HEADING_MAX - 1) d[n++] = b;
    }
    if (ws_ok() && b == ',') {
        for (uint16_t guard = 0; ws_ok() && guard < 1024; ++guard) {
            b = ws_get_byte(0);
            if (!ws_ok() || b == WS_CR) break;
            // Later commas are part of the subheading, which starts at a fixed offset whatever the
            // length of the heading.
            if (b >= ' ' && k < WS_INDEX_SUBHEADING_MAX - 1) d[WS_INDEX_HEADING_MAX + k++] = b;
        }
    }
    // With the CR put back, the line end is read by the byte loop; only the subheading length goes
    // along with the token.
    if (ws_ok()) ws_unget(1);
    ws_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, k);
}

// Sends the text of the line as ordinary text between a begin and an end mark of the same level;
// levels above 4 count as 4.
static void contents_line(void)
{
    uint16_t n = parse_measure(M_INTEGER);
    uint8_t level = n > 4 ? 4 : (uint8_t)n;
    send_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, level);
    for (uint16_t guard = 0; ws_ok() && guard < 4096; ++guard) {
        uint8_t b = ws_get_raw();
        if (!ws_ok()) break;
        if (b == WS_CR) {
            ws_unget(1);
            break;
        }
        // The soft codes are compared before the mask below, which clears the top bit they are
        // told apart by.
        if (b == WS_SOFT_SPACE || b == '#') continue;
        if (b == WS_SOFT_LINE_END) b = ' ';
        b &= 0x7F;
        if (b < ' ') ws_dispatch_control(b);
        else ws_append_text(b);
    }
    ws_flush_text();
    send_byte(TK_GROUP_GEN, TK_GEN_MARK_END, level);
    ws.st->line_flags |= WSL_DOT_LINE;  // the line end ends the dot line, not a paragraph
}

// The record is a byte of 1 and then up to 80 upper-case name bytes, ended by a blank, a zero or
// the CR. The length counts the first byte: a name of 7 bytes gives 8.
static void subdocument(void)
{
    skip_spaces();
    uint8_t* d = ws_data();
    d[0] = 1;
    uint16_t n = 0;
    for (; n < 80 && ws_ok(); ++n) {
        uint8_t b = ws_get_upper();
        if (!ws_ok() || b == 0 || b == ' ' || b == WS_CR) {
            ws_unget(1);
            break;
        }
        d[1 + n] = b;
    }
    ws_emit(TK_GROUP_GEN, TK_GEN_SUBDOC, (uint16_t)(n + 1));
    skip_line();
}

static void left_margin_command(void)
{
    WsImportState* st = ws.st;
    skip_spaces();
    uint8_t b = ws_get_byte(0);
    int32_t a;
    // A sign makes the value relative to the current margin. From column 2, "+5" gives 600 + 240 =
    // 840, so column 7, while "-5" gives -360 and falls back to 2. A missing number also gives 2.
    if (b == '+') a = parse_measure(M_HORIZONTAL) + st->left_margin * 120;
    else if (b == '-') a = st->left_margin * 120 - parse_measure(M_HORIZONTAL);
    else {
        ws_unget(1);
        a = parse_measure(M_HORIZONTAL);
    }
    st->left_margin = a <= 0 ? 2 : (uint16_t)(a / 120);
    send_margins();
    skip_line();
}

static void right_margin_command(void)
{
    WsImportState* st = ws.st;
    // Read before the level test, but used only from WS_LEVEL_DOT on; below that the command has
    // no effect.
    uint16_t a = parse_measure(M_HORIZONTAL);
    if (st->ws_level < WS_LEVEL_DOT) {
        skip_line();
        return;
    }
    a = (uint16_t)(a / 120);
    if (a > 85) {
        // The paper grows in the steps widen_paper uses: a margin at 100 gives 110, at 120 gives
        // 140.
        st->paper_width = a > 140 ? a : a > 110 ? 140 : 110;
        send_page_size();
    }
    set_right_distance(a);
    send_margins();
    skip_line();
}

// Changes one margin but sends both, since one record holds the pair. Zero or no number gives 3
// lines at the top and 8 at the bottom; 3 lines are 600 units, half an inch.
static void tb_margin(bool top)
{
    WsImportState* st = ws.st;
    uint16_t n = parse_measure(M_VERTICAL);
    if (top) st->top_margin = n ? n : 3;
    else st->bottom_margin = n ? n : 8;
    TopBottomMargins* m = (TopBottomMargins*)ws_data();
    m->top = (uint16_t)(st->top_margin * 200);
    m->bottom = (uint16_t)(st->bottom_margin * 200);
    ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 0);
    skip_line();
}

// Runs the command of a letter pair; false when the pair is not known.
static bool run_command(uint8_t first, uint8_t second)
{
    WsImportState* st = ws.st;
    uint16_t pair = (uint16_t)(first << 8 | second);
#define WS_PAIR(a, b) ((uint16_t)((a) << 8 | (b)))
    switch (pair) {
    case WS_PAIR('I', 'G'): comment_line(); return true;
    case WS_PAIR('A', 'V'): case WS_PAIR('C', 'S'): case WS_PAIR('D', 'F'): case WS_PAIR('D', 'M'):
    case WS_PAIR('E', 'F'): case WS_PAIR('E', 'I'): case WS_PAIR('E', 'L'): case WS_PAIR('E', 'X'):
    case WS_PAIR('G', 'O'): case WS_PAIR('I', 'F'): case WS_PAIR('I', 'J'): case WS_PAIR('K', 'R'):
    case WS_PAIR('P', 'M'): case WS_PAIR('R', 'V'): case WS_PAIR('S', 'V'): case WS_PAIR('U', 'J'):
    case WS_PAIR('X', 'E'): case WS_PAIR('X', 'L'): case WS_PAIR('X', 'Q'): case WS_PAIR('X', 'R'):
    case WS_PAIR('X', 'W'): case WS_PAIR('X', 'X'): case WS_PAIR('C', 'V'):
        skip_line();
        return true;
    // The argument is read but not used.
    case WS_PAIR('A', 'W'): case WS_PAIR('L', 'Q'): case WS_PAIR('P', 'F'): parse_on_off(); skip_line(); return true;
    case WS_PAIR('B', 'N'): parse_measure(M_INTEGER); skip_line(); return true;
    case WS_PAIR('R', 'P'): parse_measure(M_INTEGER); skip_line(); return true;
    case WS_PAIR('S', 'R'): parse_measure(M_HORIZONTAL); skip_line(); return true;
    case WS_PAIR('M', 'A'): return true;  // the expression is read as text
    case WS_PAIR('B', 'P'): send_byte(TK_GROUP_MARK, TK_MARK_BIDIR_PRINT, parse_on_off()); skip_line(); return true;
    case WS_PAIR('C', 'B'): case WS_PAIR('P', 'A'): ws_emit(TK_HARD_PAGE, 0, 0); skip_line(); return true;
    case WS_PAIR('C', 'C'): case WS_PAIR('C', 'P'): {
        uint16_t n = parse_measure(M_INTEGER);
        send_byte(TK_GROUP_MISC, TK_MISC_COND_EOP, n ? (uint8_t)n : 3);
        skip_line();
        return true;
    }
    case WS_PAIR('C', 'O'): read_columns(); return true;
    case WS_PAIR('C', 'W'): {
        uint16_t n = parse_measure(M_INTEGER);
        // Without a number the width is 12, which gives a point_size of 600, a metric_0 of 480 and
        // a char_width of 120.
        if (!n) n = 12;
        skip_line();
        FontDescriptor* f = (FontDescriptor*)ws_data();
        f->point_size = (uint16_t)(n * 50);
        f->metric_0 = (uint16_t)(n * 40);
        f->char_width = (uint16_t)(n * 10);
        f->type_bits = 4;
        f->family_class = 17;
        f->style_class = 64;
        ws_emit(TK_GROUP_FONT, TK_FONT_CHANGE, 0);
        return true;
    }
    case WS_PAIR('E', '#'): note_options(false); return true;
    case WS_PAIR('F', '#'): note_options(true); return true;
    case WS_PAIR('F', 'I'): subdocument(); return true;
    case WS_PAIR('F', 'M'): { uint16_t n = parse_measure(M_VERTICAL); st->footer_margin = n ? (uint8_t)n : 2; skip_line(); return true; }
    case WS_PAIR('H', 'M'): { uint16_t n = parse_measure(M_VERTICAL); st->header_margin = n ? (uint8_t)n : 2; skip_line(); return true; }
    case WS_PAIR('F', 'O'): case WS_PAIR('F', '1'): case WS_PAIR('F', '2'): case WS_PAIR('F', '3'):
    case WS_PAIR('F', '4'): case WS_PAIR('F', '5'):
        read_hf_block(true);
        return true;
    case WS_PAIR('H', 'E'): case WS_PAIR('H', '1'): case WS_PAIR('H', '2'): case WS_PAIR('H', '3'):
    case WS_PAIR('H', '4'): case WS_PAIR('H', '5'):
        read_hf_block(false);
        return true;
    case WS_PAIR('I', 'X'): index_line(); return true;
    case WS_PAIR('L', 'A'): language(); return true;
    case WS_PAIR('L', '#'): line_numbering(); return true;
    case WS_PAIR('L', 'H'): {
        uint16_t a = parse_measure(M_LINE_HEIGHT);
        // Lines per inch become the height of one line: 6 give 200. Zero is passed on as 0, which
        // also avoids the division.
        ws_set16(0, a ? (uint16_t)(1200 / a) : 0);
        ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 0);
        skip_line();
        return true;
    }
    case WS_PAIR('L', 'M'): left_margin_command(); return true;
    case WS_PAIR('L', 'S'): {
        uint16_t n = parse_measure(M_INTEGER) & 0xFF;
        // The line count goes in the high byte, so double spacing is 512; zero counts as single.
        ws_set16(0, (uint16_t)((n ? n : 1) * 256));
        ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 0);
        skip_line();
        return true;
    }
    case WS_PAIR('M', 'B'): tb_margin(false); return true;
    case WS_PAIR('M', 'T'): tb_margin(true); return true;
    case WS_PAIR('O', 'C'):
        send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, parse_on_off() ? JUSTIFY_CENTER : JUSTIFY_LEFT);
        skip_line();
        return true;
    case WS_PAIR('O', 'J'):
        if (st->ws_level >= WS_LEVEL_DOT)
            send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, parse_on_off() ? JUSTIFY_FULL : JUSTIFY_LEFT);
        skip_line();
        return true;
    case WS_PAIR('O', 'P'): send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 0); skip_line(); return true;
    case WS_PAIR('P', '#'): paragraph_numbering(); return true;
    case WS_PAIR('P', 'C'): {
        uint16_t a = parse_measure(M_HORIZONTAL);
        // The limits are columns 28 and 56: column 20 is 2400 and gives 5, column 60 is 7200 and
        // gives 7. Those between, and a missing number, give 6. The value is kept for .PG, .PN and
        // the end of a footer.
        st->page_number_position = (a > 0 && a < 3360) ? 5 : a > 6720 ? 7 : 6;
        send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, st->page_number_position);
        skip_line();
        return true;
    }
    case WS_PAIR('P', 'E'): send_byte(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, 1); skip_line(); return true;
    case WS_PAIR('P', 'G'):
        send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, st->page_number_position);
        skip_line();
        return true;
    case WS_PAIR('P', 'L'): {
        uint16_t n = parse_measure(M_VERTICAL);
        if (n == 0) n = 66;
        // Lengths from 84 to 88 lines all count as 84, which is 16800 units or 14 inches.
        if (n >= 84 && n <= 88) n = 84;
        st->page_length = n;
        send_page_size();
        return true;
    }
    case WS_PAIR('P', 'N'): {
        uint16_t n = parse_measure(M_INTEGER);
        if (n) {
            ws_set16(0, n);
            ws_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 0);
        } else {
            send_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, st->page_number_position);
        }
        skip_line();
        return true;
    }
    case WS_PAIR('P', 'O'): {
        uint8_t b = ws_get_upper();
        // The parity letter is dropped, so the offset holds for odd and even pages alike.
        if (b != 'O' && b != 'E') ws_unget(1);
        int16_t a = (int16_t)parse_measure(M_HORIZONTAL);
        // Values above 32767 units turn negative in the signed type and count as 0, so an offset
        // of 300 columns (36000) becomes 0.
        st->page_offset = a < 0 ? 0 : (uint16_t)(a / 120);
        send_margins();
        skip_line();
        return true;
    }
    case WS_PAIR('P', 'R'): {
        skip_spaces();
        // Three bytes are passed over before the letter: in "OR=L" the "L" is what counts.
        for (int i = 0; i < 3; ++i) ws_get_byte(0);
        skip_spaces();
        st->landscape = ws_get_upper() == 'L' ? 1 : 0;
        send_page_size();
        return true;
    }
    case WS_PAIR('P', 'S'): ws_emit(parse_on_off() ? TK_JUSTIFY_ON : TK_JUSTIFY_OFF, 0, 0); skip_line(); return true;
    case WS_PAIR('R', 'M'): right_margin_command(); return true;
    case WS_PAIR('R', 'R'): read_ruler(); return true;
    case WS_PAIR('T', 'B'): read_tab_set(); return true;
    case WS_PAIR('T', 'C'): contents_line(); return true;
    case WS_PAIR('U', 'L'):
        send_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, parse_on_off() ? 3 : 0);
        skip_line();
        return true;
    default: return false;
    }
#undef WS_PAIR
}

// A line that starts with ".": ".." is a comment, "." and a letter pair a command. Letters without
// commands leave the rest of the line to be read as text.
void ws_dispatch_dot_command(void)
{
    WsImportState* st = ws.st;
    // Waiting text lies in the same token data the handlers build their records in, so it has to
    // go out first.
    ws_flush_text();
    uint8_t first = ws_get_upper();
    if (!ws_ok()) return;
    st->line_flags |= WSL_DOT_LINE;
    if (first == '.') {
        comment_line();
        return;
    }
    // The byte goes back and is read as text.
    if (first < 'A' || first > 'X') {
        ws_unget(1);
        return;
    }
    // No command starts with these letters; the letter itself stays consumed.
    if (first == 'J' || first == 'N' || first == 'Q' || first == 'V' || first == 'W') return;
    uint8_t second = ws_get_upper();
    if (!ws_ok()) return;
    if (second == WS_CR) {  // a line of "." and one letter
        ws_unget(1);
        return;
    }
    // The result is not needed: for an unknown pair nothing more has been read, so the byte loop
    // goes on with what follows the two letters.
    run_command(first, second);
}
