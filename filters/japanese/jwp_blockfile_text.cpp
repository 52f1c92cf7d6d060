// jwp_blockfile_text.cpp - the block-file reader's walk of the text stream: characters, in-text and
// record attributes, control records, paragraph ends, ruled tables and figures.
#include <string.h>

#include "formats.h"
#include "jwp_blockfile_import.h"
#include "jwp_multifile_format.h"
#include "sjis_letters.h"
#include "token_records_box.h"
#include "token_records_doc.h"
#include "token_records_table.h"
#include "tokens.h"

// Walks the extracted text stream and emits a token for each character, attribute change, break,
// table cell, note and figure. The main loop in bf_convert_text first applies the attribute and
// figure records due at the current position, then lets handle_byte consume one byte or construct
// and return the position after it; a note's text goes through handle_byte again from inside its
// control record. A ruled grid is scanned ahead for its column boundaries, and the same bytes are
// then walked a second time to produce rows and cells. In-text flags gather in the state and are
// settled by in_text_changes before the next output.
enum : uint8_t {
    BF_TAB = 0x09, BF_IN_TEXT = 0x1D, BF_RECORD_A = 0x1E, BF_RECORD_B = 0x1F, BF_CELL = 0xFD, BF_PARAGRAPH = 0xFE,
};
// In-text attribute flags.
enum : uint8_t { IT_VERY_LARGE = 0x01, IT_SUB = 0x02, IT_LARGE = 0x04, IT_EXTRA_LARGE = 0x08, IT_SUPER = 0x10, IT_SMALL = 0x20 };

static void attr_token(ConvControl* cc, bool on, uint8_t attr)
{
    bf_data(cc)[0] = attr;
    ccb_emit_token(cc, on ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
}

static void spacing_token(ConvControl* cc, uint16_t percent)
{
    bf_put_u16(bf_data(cc), percent);
    bf_put_u16(bf_data(cc) + 2, percent);
    ccb_emit_token(cc, TK_GROUP_SET, TK_SET_SPACING, 4);
}

// ---- attributes -------------------------------------------------------------------------------

static void in_text_changes(ConvControl* cc)
{
    BfReader* r = bf(cc);
    // Each character brings its own flags, so a run with equal flags gives one on and one off. Two
    // characters each preceded by code 21 turn superscript on before the first and send nothing
    // before the second; the next character without a code turns it off.
    if (r->in_text == r->prev_in_text) {  // nothing goes on or off
        r->in_text = 0;
        return;
    }
    static const struct {
        uint8_t flag, attr;
    } k[] = {{IT_SUPER, ATTR_SUPERSCRIPT}, {IT_SUB, ATTR_SUBSCRIPT},  {IT_SMALL, ATTR_SMALL},
             {IT_VERY_LARGE, ATTR_VERY_LARGE}, {IT_LARGE, ATTR_LARGE}, {IT_EXTRA_LARGE, ATTR_EXTRA_LARGE}};
    for (const auto& a : k) {
        bool now = (r->in_text & a.flag) != 0, was = (r->prev_in_text & a.flag) != 0;
        if (now != was) attr_token(cc, now, a.attr);
    }
    r->prev_in_text = r->in_text;
    r->in_text = 0;  // the flags hold for one character
}

static uint16_t fit_percent(ConvControl* cc, uint32_t pos)
{
    // Measures the text from pos up to and including the first run of fill bytes, and returns the
    // percentage that would spread the text over both. Ten columns of text followed by five fill
    // bytes give 15 * 100 / 10 = 150.
    uint32_t count = 0, fill = 0, end = bf_length(cc, BF_TEXT);
    for (uint32_t i = pos; i < end && i < pos + 4096; i++) {
        uint8_t b = bf_byte(cc, BF_TEXT, i);
        if (b == MF_FILL_BYTE) {
            fill++;
            continue;
        }
        // Once fill bytes have been seen, the first other byte ends the measurement.
        if (fill || b == 0x1A || b == BF_PARAGRAPH) break;
        // Widths are in half-width columns: a double-byte character counts two and its second byte
        // is stepped over, while ASCII and half-width katakana count one.
        if (jwp_is_lead(b)) count += 2, i++;
        else if ((b >= 0x20 && b <= 0x7D) || (b >= 0xA1 && b <= 0xDF)) count++;
    }
    // 100 leaves the spacing as it is; the test also keeps a zero count out of the division.
    if (!count || !fill) return 100;
    uint32_t p = (count + fill) * 100 / count;
    return (uint16_t)(p > 1000 ? 1000 : p);
}

static uint8_t underline_attr(uint32_t bits)
{
    // Kinds 7 and 14 are drawn as a double underline, the others as a single one. Callers check
    // first that the kind is not zero.
    unsigned kind = (bits >> 24) & 0xF;
    return (kind == 7 || kind == 14) ? ATTR_DOUBLE_UNDERLINE : ATTR_UNDERLINE;
}

static void record_changes(ConvControl* cc, uint32_t pos)
{
    BfReader* r = bf(cc);
    // prev_attr holds what the tokens sent so far have turned on. Records met inside a table
    // change only attr, so the first call after the table sends the accumulated difference.
    uint32_t now = r->attr, was = r->prev_attr;
    static const struct {
        uint32_t bit;
        uint8_t attr;
    } simple[] = {{0x10, ATTR_BOLD}, {0x40, ATTR_ITALIC}, {0x80, ATTR_OUTLINE}};
    for (const auto& a : simple)
        if ((now ^ was) & a.bit) attr_token(cc, (now & a.bit) != 0, a.attr);
    if ((now ^ was) & 0x400) spacing_token(cc, (now & 0x400) ? fit_percent(cc, pos) : 100);
    if ((now ^ was) & 0x800) spacing_token(cc, (now & 0x800) ? 80 : 100);
    if ((now ^ was) & 0x70000) {
        // Bits 16 to 18 pick a table entry whose low three bits switch the three colour bytes: an
        // entry of 5 gives AB 00 AB.
        uint8_t c = k_jwp_colours[(now >> 16) & 7];
        uint8_t* d = bf_data(cc);
        d[0] = (c & 1) ? 0xAB : 0;
        d[1] = (c & 2) ? 0xAB : 0;
        d[2] = (c & 4) ? 0xAB : 0;
        ccb_emit_token(cc, TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
    // The two bits are reduced to on or off, so a change from one non-zero value to another sends
    // nothing.
    if (!!(now & 0xC00000) != !!(was & 0xC00000)) attr_token(cc, (now & 0xC00000) != 0, ATTR_STRIKEOUT);
    if ((now ^ was) & 0xF000000) {
        // The off token is chosen from the old kind so that it matches the on token sent for it:
        // going from kind 7 to kind 1 turns double underline off and single underline on.
        if (was & 0xF000000) attr_token(cc, false, underline_attr(was));
        if (now & 0xF000000) attr_token(cc, true, underline_attr(now));
    }
    if (!!(now & 0x70000000) != !!(was & 0x70000000)) attr_token(cc, (now & 0x70000000) != 0, ATTR_REDLINE);
    r->prev_attr = now;
}

// ---- characters -------------------------------------------------------------------------------

static bool is_ruling(uint16_t code) { return code >= 0x849F && code <= 0x84BE; }

static void put_char(ConvControl* cc, uint16_t code)
{
    BfReader* r = bf(cc);
    // This runs before the table tests, so the in-text flags are used up even when the character
    // itself is dropped.
    in_text_changes(cc);
    if (r->in_table) {
        // Cell text: the rules are the grid's, and runs of blanks are one blank.
        if (is_ruling(code)) return;
        if (code == ' ' || code == 0x8140) {
            // cell_mark starts a cell with cell_blank set, so leading blanks are dropped as well
            // as repeated ones.
            if (r->cell_blank) return;
            r->cell_blank = true;
        } else {
            r->cell_blank = false;
        }
    }
    // A zero from sjis_letter means it has no mapping, and the cached code page lookup takes over.
    uint16_t n = sjis_letter(code);
    ccb_put_char(cc, n ? n : char_in_cached(cc, &r->chars, code));
}

// ---- ruled tables -----------------------------------------------------------------------------

static void add_boundary(BfReader* r, uint16_t column)
{
    // Keeps the boundaries ascending and free of duplicates, as the width subtraction and the
    // search in cell_mark need: adding 14 to 0, 10, 20 gives 0, 10, 14, 20. Once the array is
    // full, further boundaries are ignored.
    for (unsigned i = 0; i < r->boundary_count; i++) {
        if (r->boundaries[i] == column) return;
        if (r->boundaries[i] > column) {
            if (r->boundary_count == BF_GRID_MAX) return;
            memmove(r->boundaries + i + 1, r->boundaries + i, (r->boundary_count - i) * sizeof r->boundaries[0]);
            r->boundaries[i] = column;
            r->boundary_count++;
            return;
        }
    }
    if (r->boundary_count < BF_GRID_MAX) r->boundaries[r->boundary_count++] = column;
}

// Scans the grid from pos: cell marks give the column boundaries; rows end with 'H' or 'I'.
// Returns true and sets the grid's end when there are boundaries and more than one ruled row.
static bool scan_grid(ConvControl* cc, uint32_t pos)
{
    BfReader* r = bf(cc);
    uint32_t end = bf_length(cc, BF_TEXT);
    uint16_t column = 0;
    uint32_t rows = 0;
    bool marked = false;
    r->boundary_count = 0;
    uint32_t i = pos;
    while (i < end) {
        uint8_t b = bf_byte(cc, BF_TEXT, i);
        if (b == BF_CELL) {
            // Boundaries from all rows go into one list, so a column split in a single row splits
            // the grid there.
            add_boundary(r, column);
            marked = true;
            i += 2;
            continue;
        }
        if (b == BF_PARAGRAPH) {
            uint8_t code = bf_byte(cc, BF_TEXT, i + 1);
            i += 2;
            // The closing paragraph mark has already been stepped over, so it lies inside the
            // grid; paragraph_end leaves the table when the walk reaches it.
            if (code != 'H' && code != 'I') break;
            // A line with no cell mark, such as one made only of rules, is not counted as a row.
            if (marked) rows++;
            marked = false;
            column = 0;
            continue;
        }
        if (b == BF_RECORD_A || b == BF_RECORD_B) {
            uint16_t len = bf_word(cc, BF_TEXT, i + 2);
            // Stops before the record, not after it, so the walk leaves the table there and then
            // handles the record itself.
            if (bf_word(cc, BF_TEXT, i + 4) == 256) break;  // the next grid or a column change
            i += len + 1u < 6 ? 6 : len + 1u;
            continue;
        }
        if (b == BF_IN_TEXT) {
            i += 2;
            continue;
        }
        if (jwp_is_lead(b)) {
            column = (uint16_t)(column + 2);
            i += 2;
        } else {
            if (b >= 0x20 || b == 0x06) column++;
            i++;
        }
    }
    r->grid_end = i;
    // One boundary encloses no column, and a single row is not taken as a table; such text is then
    // walked as ordinary text.
    return r->boundary_count > 1 && rows > 1;
}

static void put_table_definition(ConvControl* cc)
{
    BfReader* r = bf(cc);
    TableDefinition* t = (TableDefinition*)bf_data(cc);
    memset(t, 0, sizeof *t);
    // Runs only after scan_grid has returned true, so there are at least two boundaries and the
    // subtraction cannot wrap. The list can describe up to 119 columns, hence the cut to 64.
    unsigned columns = r->boundary_count - 1u;
    if (columns > BF_TABLE_COLUMNS) columns = BF_TABLE_COLUMNS;
    t->column_count = (uint16_t)columns;
    t->left_edge = 50;
    t->gutter_left = 50;
    t->gutter_right = 57;
    for (unsigned i = 0; i < columns; i++) {
        // Boundaries at 10 and 30 with a column pitch of 198 give a width of 3960, in 1/1200 inch.
        uint32_t w = (uint32_t)(r->boundaries[i + 1] - r->boundaries[i]) * r->column_pitch;
        t->width[i] = (uint16_t)(w > 0xFFFF ? 0xFFFF : w);
    }
    ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_TABLE, sizeof *t);
}

static void start_row(ConvControl* cc)
{
    BfReader* r = bf(cc);
    TableRowRecord* row = (TableRowRecord*)bf_data(cc);
    unsigned columns = r->boundary_count - 1u;
    if (columns > BF_TABLE_COLUMNS) columns = BF_TABLE_COLUMNS;
    row->row_flags = 3;
    row->border_bytes = (uint8_t)(2 * columns);
    ccb_emit_token(cc, TK_GROUP_TABLE, TK_TABLE_ROW, sizeof *row);
    r->row_open = true;
    r->cell = 0;
    r->column = 0;
}

static void cell_mark(ConvControl* cc)
{
    BfReader* r = bf(cc);
    // The row token waits for the first cell mark, so a line of rules alone produces no empty row.
    if (!r->row_open) start_row(cc);
    unsigned columns = r->boundary_count - 1u;
    if (columns > BF_TABLE_COLUMNS) columns = BF_TABLE_COLUMNS;
    // The cell that starts at this boundary; a mark at the last boundary closes the row's cells.
    unsigned at = 0;
    while (at + 1 < r->boundary_count && r->boundaries[at] < r->column) at++;
    // r->cell is the lowest column still free in this row, so a second mark for the same column
    // does not open its cell again.
    if (at >= columns || at < r->cell) return;
    TableCellRecord* c = (TableCellRecord*)bf_data(cc);
    c->column = (uint8_t)at;
    c->col_span = 1;
    c->row_span = 1;
    ccb_emit_token(cc, TK_GROUP_TABLE, TK_TABLE_CELL, sizeof *c);
    r->cell = (uint8_t)(at + 1);
    r->cell_blank = true;
}

static void leave_table(ConvControl* cc)
{
    BfReader* r = bf(cc);
    // Several paths may end the same table; this test lets the off token go out once.
    if (!r->in_table) return;
    r->in_table = false;
    r->row_open = false;
    ccb_emit_token(cc, TK_GROUP_TABLE, TK_TABLE_OFF, 0);
}

// ---- control records --------------------------------------------------------------------------

static uint32_t handle_byte(ConvControl* cc, uint32_t pos);

static void put_columns(ConvControl* cc, unsigned count)
{
    BfReader* r = bf(cc);
    uint8_t* d = bf_data(cc);
    int32_t W = r->page_width, L = r->left, R = r->right;
    int32_t G = count == 2 ? r->gutter2 : r->gutter3;
    // Divides what the margins and gutters leave into equal columns. For two columns on a 9921
    // page with margins of 1000 and a gutter of 400, w is 7521 / 2 = 3760.
    int32_t w = (W - (int32_t)(count - 1) * G - R - L) / (int32_t)count;
    if (w < 0) w = 0;
    // Left and right edges in turn; two columns use only the first four. The last edge is taken
    // from the right margin, so it absorbs the division's remainder: in the case above the edges
    // are 1000, 4760, 5160 and 8921.
    int32_t e[6] = {L, L + w, L + G + w, count == 2 ? W - R : L + G + 2 * w, L + 2 * G + 2 * w, W - R};
    d[0] = (uint8_t)(0x40 + count);
    for (unsigned i = 0; i < 2 * count; i++) bf_put_u16(d + 1 + 2 * i, (uint16_t)(e[i] < 0 ? 0 : e[i] > 0xFFFF ? 0xFFFF : e[i]));
    ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_COLUMNS, 98);
}

static void line_record(ConvControl* cc, uint16_t value)
{
    BfReader* r = bf(cc);
    uint8_t* d = bf_data(cc);
    // With the top bit set, the low 12 bits are a fixed line height in 1/40 mm: 0x8140 holds 320,
    // which becomes 377. Otherwise the value is an index of line spacing, and 7 or more means
    // single.
    if (value & 0x8000) {
        bf_put_u16(d, bf_convert_units(value & 0x0FFF));
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
        r->paragraph |= BFP_HEIGHT;
        return;
    }
    static const uint16_t spacing[7] = {256, 0, 128, 85, 64, 171, 192};
    bf_put_u16(d, value < 7 ? spacing[value] : (uint16_t)SPACING_SINGLE);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    r->paragraph |= BFP_SPACING;
}

// A control record of length + 1 bytes from its first byte; returns the position after it.
static uint32_t control_record(ConvControl* cc, uint32_t pos)
{
    BfReader* r = bf(cc);
    uint8_t sub = bf_byte(cc, BF_TEXT, pos + 1);
    uint16_t length = bf_word(cc, BF_TEXT, pos + 2), kind = bf_word(cc, BF_TEXT, pos + 4);
    // The smallest step covers the six header bytes, so a length of 0 still moves the walk
    // forward. scan_grid must step over records by the same rule.
    uint32_t end = pos + (length + 1u < 6 ? 6u : length + 1u);
    uint8_t* d = bf_data(cc);
    in_text_changes(cc);
    // Inside a table only kind 256 is acted on; other records are skipped whole, a note together
    // with its text.
    if (r->in_table && kind != 256) return end;
    switch (kind) {
    case 5: {  // a note: its text is inside the record; a note within it is not followed
        if (r->in_note) return end;
        uint16_t n = bf_word(cc, BF_TEXT, pos + 8);
        uint32_t text = pos + 20, stop = text + n;
        // The note's own length is not allowed to run past the record that holds it.
        if (stop > end) stop = end;
        ccb_emit_token(cc, TK_GROUP_NOTE, TK_NOTE_FOOTNOTE, 3);
        r->in_note = true;
        // This inner walk does not look at attribute or figure records; those due within the note
        // wait until the main loop resumes after it.
        for (uint32_t p = text; p < stop && !status_low(r->head.status);) p = handle_byte(cc, p);
        r->in_note = false;
        // Turns off what the note's last character left on, so that the change falls inside the
        // note.
        in_text_changes(cc);
        ccb_emit_token(cc, TK_GROUP_NOTE, TK_NOTE_FOOTNOTE, 3);
        return end;
    }
    case 10:
    case 1025: line_record(cc, bf_word(cc, BF_TEXT, pos + 6)); return end;
    case 262:
        ccb_emit_token(cc, TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
        r->paragraph |= BFP_TOC;
        return end;
    case 263:
        d[0] = 1;
        ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        r->paragraph |= BFP_COMMENT;
        return end;
    case 264:
        ccb_emit_token(cc, TK_BLOCK_PROTECT, 0, 0);
        r->paragraph |= BFP_KEEP;
        return end;
    case 515: ccb_emit_token(cc, TK_INDENT, 0, 5); return end;
    case 256:
        if (r->in_note) return end;
        leave_table(cc);
        // This only defines the columns; paragraph codes J and K turn them on and off.
        if (sub == 3) {
            uint16_t columns = bf_word(cc, BF_TEXT, pos + 6);
            if (columns == 2 || columns == 3) put_columns(cc, columns);
            return end;
        }
        // The definition has to precede the first row, so the grid is scanned before any of it is
        // walked.
        if (scan_grid(cc, end)) {
            put_table_definition(cc);
            r->in_table = true;
            r->row_open = false;
            r->column = 0;
        }
        return end;
    default: return end;
    }
}

static void paragraph_end(ConvControl* cc, uint8_t code)
{
    BfReader* r = bf(cc);
    uint8_t* d = bf_data(cc);
    in_text_changes(cc);
    if (r->in_table) {
        // These codes end a grid row without a return; the next cell mark opens a new row. Another
        // code ends the table and is then handled as an ordinary paragraph end.
        if (code == 'H' || code == 'I') {
            r->row_open = false;
            r->column = 0;
            return;
        }
        leave_table(cc);
    }
    // Marks opened by this paragraph's control records are closed before the break goes out.
    if (r->paragraph & BFP_TOC) ccb_emit_token(cc, TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    if (r->paragraph & BFP_COMMENT) {
        d[0] = 1;
        ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    }
    if (r->paragraph & BFP_KEEP) {
        d[0] = 1;
        ccb_emit_token(cc, TK_BLOCK_PROTECT, 0, 3);
    }
    if (code == 'B' || code == 'C') ccb_emit_token(cc, TK_HARD_PAGE, 0, 0);
    else if (code == 'J') ccb_emit_token(cc, TK_COLUMNS_ON, 0, 0);
    else if (code == 'K') ccb_emit_token(cc, TK_COLUMNS_OFF, 0, 0);
    else ccb_emit_token(cc, TK_HARD_RETURN, 0, 0);
    // Line spacing and height hold for one paragraph, so they are reset after its break.
    if (r->paragraph & BFP_SPACING) {
        bf_put_u16(d, SPACING_SINGLE);
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    if (r->paragraph & BFP_HEIGHT) {
        d[2] = 1;
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
    }
    r->paragraph = 0;
    r->column = 0;
}

// One byte (or the construct it starts) of the text stream; returns the position after it.
static uint32_t handle_byte(ConvControl* cc, uint32_t pos)
{
    // Each path returns a position beyond pos, which the main loop and the note loop need in order
    // to end.
    BfReader* r = bf(cc);
    uint8_t b = bf_byte(cc, BF_TEXT, pos);
    switch (b) {
    case BF_TAB:
        in_text_changes(cc);
        if (!r->in_table) ccb_emit_token(cc, TK_TAB, 0, 5);
        return pos + 1;
    case BF_IN_TEXT: {
        static const struct {
            uint8_t code, flag;
        } k[] = {{2, IT_VERY_LARGE}, {5, IT_SUB}, {8, IT_LARGE}, {10, IT_EXTRA_LARGE}, {21, IT_SUPER}, {32, IT_SMALL}};
        uint8_t code = bf_byte(cc, BF_TEXT, pos + 1);
        // Codes before one character add up, and an unknown code is skipped with its mark.
        for (const auto& a : k)
            if (a.code == code) r->in_text |= a.flag;
        return pos + 2;
    }
    case BF_RECORD_A:
    case BF_RECORD_B: return control_record(cc, pos);
    case BF_CELL:
        // Cell marks outside a table, as in a grid that scan_grid turned down, produce nothing.
        if (r->in_table) cell_mark(cc);
        return pos + 2;
    case BF_PARAGRAPH:
        if (r->in_note) return pos + 2;  // a note's paragraphs run together
        paragraph_end(cc, bf_byte(cc, BF_TEXT, pos + 1));
        return pos + 2;
    case 0x06:
    case MF_FILL_BYTE: r->column++; return pos + 1;
    }
    if (b < 0x20) return pos + 1;
    if (jwp_is_lead(b)) {
        // A lead byte at the very end of the stream has no second byte and is dropped.
        if (pos + 1 >= bf_length(cc, BF_TEXT)) return pos + 1;
        put_char(cc, (uint16_t)(b << 8 | bf_byte(cc, BF_TEXT, pos + 1)));
        // Counted here and not in put_char, so rules and blanks dropped from a cell still move the
        // column that cell_mark compares with the boundaries.
        r->column = (uint16_t)(r->column + 2);
        return pos + 2;
    }
    if (b >= 0x7F && b <= 0xA0) return pos + 1;
    put_char(cc, b);
    r->column++;
    return pos + 1;
}

// ---- figures ----------------------------------------------------------------------------------

static void figure_record(ConvControl* cc)
{
    BfReader* r = bf(cc);
    HostServices* sv = cc->services;
    uint32_t at = r->figure_ptr;
    uint16_t kind = bf_word(cc, BF_SETTINGS, at + 6);
    uint8_t flag = bf_byte(cc, BF_SETTINGS, at + 8);
    uint32_t size = kind == 2 ? 22 : 14;
    // The position of the next figure follows this record. For a kind 2 record at 410 it is read
    // at 432, and the cursor moves to 436. This happens before the checks below, so a figure that
    // is not converted is still passed.
    uint32_t next = bf_dword(cc, BF_SETTINGS, at + size);
    r->figure_ptr = at + size + 4;
    // Figure records come in text order: one that would not move on ends them.
    r->next_figure = (r->figure_ptr + 4 <= bf_length(cc, BF_SETTINGS) && next > r->next_figure) ? next : 0xFFFFFFFFu;
    if (kind != 2 || !r->figures || !(cc->export_driver->driver_flags & DRV_PICTURES)) return;
    uint16_t number = bf_word(cc, BF_SETTINGS, at + 14);
    uint16_t width = bf_convert_units(bf_word(cc, BF_SETTINGS, at + 16));
    uint16_t height = bf_convert_units(bf_word(cc, BF_SETTINGS, at + 18));
    // The picture converter takes "DX" and the figure's number before the figure stream.
    const uint8_t head[4] = {'D', 'X', (uint8_t)number, (uint8_t)(number >> 8)};
    // The four bytes of head stand in for the first four of the figure file, so reading resumes
    // after those.
    Status st = sv->seek(r->figures, 4, FILE_REWIND_TEMP);
    HostFile* rest = sv->file_length(r->figures) > 4 ? r->figures : nullptr;
    if (!status_low(st)) st = ccb_put_picture(cc, head, sizeof head, rest, FMT_PIC_JWP4);
    // A picture that cannot be had is left out without an error; on other failures the status is
    // kept and no box is sent.
    if (status_low(st) == ST_NO_PICTURE) return;
    ccb_keep(cc, st);
    if (status_low(st)) return;
    // The box token goes out twice, and the record is filled each time so that the second does not
    // depend on what the first left in the buffer.
    for (int i = 0; i < 2; i++) {
        BoxRecord* box = (BoxRecord*)bf_data(cc);
        box->number = (uint16_t)(number * 32 + 1);
        box->align = flag ? '1' : '0';
        box->scale_x = box->scale_y = 100;
        box->unscaled_width = box->width_103 = width;
        box->unscaled_height = box->height_105 = height;
        box->contents = BOX_CONTENTS_PICTURE;
        ccb_emit_token(cc, TK_GROUP_BOX, TK_BOX_FIGURE, sizeof *box);
    }
}

// ---- the walk ---------------------------------------------------------------------------------

void bf_convert_text(ConvControl* cc)
{
    BfReader* r = bf(cc);
    uint32_t end = bf_length(cc, BF_TEXT), attr_end = bf_length(cc, BF_ATTRIBUTES);
    r->attr_ptr = 0;
    // An attribute record is six bytes, four of bits and two of run length. 0xFFFFFFFF stands for
    // no further record, as no position below end can reach it.
    r->next_attr = attr_end >= 6 ? 0 : 0xFFFFFFFFu;
    uint32_t pos = 0;
    while (pos < end && !status_low(r->head.status)) {
        if (pos >= r->next_attr) {
            uint32_t bits = bf_dword(cc, BF_ATTRIBUTES, r->attr_ptr);
            uint16_t count = bf_word(cc, BF_ATTRIBUTES, r->attr_ptr + 4);
            r->attr_ptr += 6;
            // A record takes effect at the current due position and its count sets the next: a
            // first record with count 12 puts the second at position 12. The loop repeats before
            // reading text, so a count of 0 lets two records apply at one place.
            r->next_attr = r->attr_ptr + 6 <= attr_end ? r->next_attr + count : 0xFFFFFFFFu;
            // A record with bit 0x8000 only moves the due position on; the attributes in force
            // stay.
            if (!(bits & 0x8000)) {
                r->attr = bits;
                if (!r->in_table) record_changes(cc, pos);
            }
            continue;
        }
        // The figure goes in before the character at its position. figure_record raises
        // next_figure on each call, so the loop cannot stay here.
        if (pos >= r->next_figure) {
            figure_record(cc);
            continue;
        }
        if (r->in_table && pos >= r->grid_end) leave_table(cc);
        pos = handle_byte(cc, pos);
    }
    // The stream may end inside a table or just after an attributed character, so both are closed
    // here.
    leave_table(cc);
    in_text_changes(cc);
}
