// macwordperfect_import_tables.cpp - Macintosh WordPerfect 3.x tables: the definition, the scan ahead
// over each row that collects the cell settings stored after the cells, and the row and cell tokens.
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// Turns table groups into a definition token, then a row token and cell tokens for each row. The
// definition, and later each row code, runs row_setup, which fills cell_array with defaults and
// calls scan_row to read the row's settings ahead; only then do row_token and cell_token write
// from the array. During that read table_def_mode is 1, and the group handlers change the array
// and write no tokens; afterwards the input goes back and the same codes are met again, this time
// driving the tokens. cell_index walks the columns in both passes, and table_columns is nonzero
// only while a table is open.
static const uint8_t LINE_KINDS[9] = {0, 1, 1, 5, 6, 3, 4, 2, 2};
// Indexed by bit number in attr_bits; cell_token ORs the entries of the set bits. Bits 5 to 7 map
// to 0 and so add nothing. Example: bits 1 and 13 give 256 | 1 = 257.
static const uint16_t ATTR_WORDS[19] = {4096, 256, 16384, 128, 512, 0, 0, 0, 1024, 8192,
                                        64, 32, 2048, 1, 2, 4, 8, 16, 32768};
// Indexed by the file's pattern byte modulo 65. A result of 0 means no shading, because cell_token
// then leaves the shading fields out.
static const uint8_t PATTERNS[65] = {0,  1,  4,  4,  4,  3,  3,  3,  3,  2,  2,  2,  2,  2,  2,  2,  2,
                                     2,  2,  2,  2,  2,  2,  2,  2,  13, 15, 13, 15, 13, 15, 13, 15, 9,
                                     11, 9,  11, 9,  11, 9,  11, 4,  4,  18, 18, 6,  6,  11, 12, 17, 17,
                                     28, 28, 6,  6,  17, 17, 25, 25, 23, 23, 23, 20, 28, 25};

// Null once the index reaches table_columns, which is where cell_index stands after the last cell
// of a row; callers use that as their end test.
static MacWpCell* cell(unsigned i)
{
    MacWpState* st = mw();
    return st->cell_array && i < st->table_columns ? &st->cell_array[i] : nullptr;
}

// The low seven bits of span count columns; bit 7 marks an entry that continues a cell from an
// earlier row. Example: 0x83 is a continued cell three columns wide.
static uint8_t span_of(const MacWpCell* e)
{
    uint8_t n = e->span & 0x7F;
    return n ? n : 1;  // a span always advances
}

static void read_colour(uint16_t* c)
{
    for (int i = 0; i < 3; ++i) c[i] = mw_word();
}

// Clearing table_columns is what closes the table: mw_table_line_end then ignores its codes, and
// mw_table_group accepts a new definition.
void mw_table_release(void)
{
    MacWpState* st = mw();
    st->table_columns = 0;
    st->row_index = 0;
    st->table_def_mode = 0;
    if (st->cell_array) mw_cc->services->release((void**)&st->cell_array);
    mw()->cell_array = nullptr;
}

// ---- row setup and the scan ahead -------------------------------------------------------------------

static void scan_row(void)
{
    MacWpState* st = mw();
    // The nested read moves the input and the group bounds, so all three values are kept here and
    // put back at the end; the live pass then resumes in the group that started the row.
    uint32_t back = mw_tell();
    uint16_t length = st->group_length;
    uint32_t end = st->group_end;
    st->table_def_mode = 1;
    // Entries held by cells from earlier rows have no settings of their own in this row, so the
    // first settings must go to the first entry without bit 7. Example: a first entry of 0x82
    // moves cell_index from 0 to 2.
    while (cell(st->cell_index) && (cell(st->cell_index)->span & 0x80))
        st->cell_index = (uint8_t)(st->cell_index + span_of(cell(st->cell_index)));
    mw_seek(end + 4);
    mw_read_nested(st->nested_end);
    st = mw();
    // A table cut off by the end of its text: its cells still get their text.
    st->at_end = 0;
    // The end code normally clears this mode, but a row without one would leave it set, and the
    // live pass would then write no tokens.
    st->table_def_mode = 0;
    st->row_stop = 0;
    st->cell_index = 0;
    st->group_length = length;
    st->group_end = end;
    mw_seek(back);
}

static void row_setup(void)
{
    MacWpState* st = mw();
    unsigned n = st->table_columns;
    uint8_t carried_rows[MACWP_MAX_COLUMNS] = {0}, carried_cols[MACWP_MAX_COLUMNS] = {0};
    st->row_flags = 3;
    st->row_height = 0;
    // Zero here means the array was just allocated and cleared, so there is no previous row to
    // carry from. After the first setup each entry holds at least 1.
    if (st->cell_array[0].rows_left) {
        for (unsigned i = 0; i < n; ++i) {
            const MacWpCell& e = st->cell_array[i];
            // rows_left includes the current row. A cell of three rows has 3 in its first row,
            // then 2, then 1, and in the row after that the column starts a fresh cell.
            carried_rows[i] = e.rows_left ? (uint8_t)(e.rows_left - 1) : 0;
            if (carried_rows[i]) carried_cols[i] = (uint8_t)(span_of(&e) - 1);
        }
    }
    // The carried counts had to be taken out first, since this wipes the previous row.
    mw_cc->services->clear_memory(st->cell_array, (uint16_t)(n * sizeof(MacWpCell)));
    for (unsigned i = 0; i < n; ++i) {
        MacWpCell& e = st->cell_array[i];
        for (int k = 0; k < 4; ++k) {
            e.line[k] = st->cell_default_kind[k];
            for (int c = 0; c < 3; ++c) e.colour[k][c] = st->cell_default_colour[k][c];
        }
        e.pattern = st->cell_default_pattern;
        for (int c = 0; c < 3; ++c) e.shade[c] = st->cell_default_shade[c];
        e.span = 1;
        if (carried_rows[i]) {
            // Rebuilds the continued mark and the full width: one carried extra column gives 0x82.
            e.span = (uint8_t)(0x80 | (1 + carried_cols[i]));
            e.rows_left = carried_rows[i];
            // The top line would cut through the cell, and so would the bottom line as long as a
            // further row follows.
            e.line[MW_TOP] = 0;
            if (carried_rows[i] > 1) e.line[MW_BOTTOM] = 0;
        } else {
            e.rows_left = 1;
        }
    }
    // The other columns of a carried cell were set up as ordinary entries, so the lines inside it
    // are removed here. With two extra columns from entry 0, entries 0 and 1 lose their right line
    // and entries 1 and 2 their left and top.
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < carried_cols[i] && i + j < n; ++j) {
            st->cell_array[i + j].line[MW_RIGHT] = 0;
            if (i + j + 1 >= n) continue;
            MacWpCell& next = st->cell_array[i + j + 1];
            next.line[MW_TOP] = 0;
            next.line[MW_LEFT] = 0;
            if (carried_rows[i] > 1) next.line[MW_BOTTOM] = 0;
        }
    // Takes the side and the colour index separately because line kinds and colours are stored in
    // different side orders.
    auto outer = [&](MacWpCell& e, uint8_t side, uint8_t colour) {
        e.line[side] = st->table_outer_kind[side];
        for (int c = 0; c < 3; ++c) e.colour[colour][c] = st->table_outer_colour[colour][c];
    };
    // The table's edge is applied after the defaults and the carried spans, so it overrides them;
    // settings found by the scan can still replace it.
    outer(st->cell_array[0], MW_LEFT, MWC_LEFT);
    for (unsigned i = 0; i < n; ++i) {
        if (st->row_index == 0) outer(st->cell_array[i], MW_TOP, MWC_TOP);
        // row_index counts from 0, so with four rows the bottom edge goes on at index 3, and on
        // any row past the declared count.
        if (st->row_index + 1u >= st->table_rows) outer(st->cell_array[i], MW_BOTTOM, MWC_BOTTOM);
    }
    outer(st->cell_array[n - 1], MW_RIGHT, MWC_RIGHT);
    scan_row();
}

// Line values of 9 and up become 0. The results stay at 6 or below, so they fit the three-bit
// fields of the border word.
static uint8_t kind(uint8_t line) { return line < 9 ? LINE_KINDS[line] : 0; }

static void row_token(void)
{
    MacWpState* st = mw();
    mw_set8(offsetof(TableRowRecord, row_flags), st->row_flags);
    // The height is 0 unless the scan found a row setting. A value of 0x000C0000, 12 points,
    // becomes 200.
    mw_set16(offsetof(TableRowRecord, height), (uint16_t)macwp_conv(st->row_height));
    mw_set8(offsetof(TableRowRecord, border_bytes), (uint8_t)(2 * st->table_columns));
    for (unsigned i = 0; i < st->table_columns; ++i) {
        const MacWpCell& e = st->cell_array[i];
        // Top is in bits 0-2, left in 3-5, bottom in 8-10 and right in 11-13. Kind 1 on all four
        // sides gives 1 + 8 + 256 + 2048 = 2313.
        uint16_t w = (uint16_t)(kind(e.line[MW_TOP]) | kind(e.line[MW_LEFT]) << 3 | kind(e.line[MW_BOTTOM]) << 8 |
                                kind(e.line[MW_RIGHT]) << 11);
        mw_set16(offsetof(TableRowRecord, border) + 2 * i, w);
    }
    mw_emit(TK_GROUP_TABLE, TK_TABLE_ROW, sizeof(TableRowRecord));
}

// The cell token of the entry at cell_index, and of the entries after it that continue cells of
// earlier rows; cell_index ends on the last entry the tokens cover.
static void cell_token(void)
{
    // Each pass writes one token, and the loop goes on only after a continued entry. With spans
    // 0x81 and 1, one call writes both tokens and leaves cell_index at 1, so the caller's
    // increment reaches column 2.
    for (unsigned guard = 0; guard < MACWP_MAX_COLUMNS && mw_ok(); ++guard) {
        MacWpState* st = mw();
        MacWpCell* e = cell(st->cell_index);
        if (!e) return;
        bool continued = (e->span & 0x80) != 0;
        TableCellRecord* c = (TableCellRecord*)mw_data();
        c->flags = e->cell_flags;
        c->column = st->cell_index;
        c->col_span = e->span;
        // The last column covered, held inside the table: in three columns, index 1 with span 4
        // gives 4, which is cut to 2.
        unsigned last = st->cell_index + span_of(e) - 1u;
        st->cell_index = (uint8_t)(last < st->table_columns ? last : st->table_columns - 1u);
        // A continued entry counts only its own row; the full row count went out with the cell's
        // first row.
        c->row_span = continued ? 1 : e->rows_left;
        c->align = e->align;
        uint16_t attrs = 0;
        for (unsigned k = 0; k < 19; ++k)
            if (e->attr_bits & (1u << k)) attrs |= ATTR_WORDS[k];
        c->attributes = attrs;
        // The record has room for one border colour, so the first that is not all zero wins, tried
        // in the order bottom, right, top, left.
        for (int side = 3; side >= 0; --side) {
            const uint16_t* col = e->colour[side];
            if (!col[0] && !col[1] && !col[2]) continue;
            c->colour_flags |= CELL_COLOUR_BORDER;
            for (int k = 0; k < 3; ++k) c->border_rgbp[k] = (uint8_t)col[k];
            c->border_rgbp[3] = 100;
            break;
        }
        if (e->pattern) {
            c->colour_flags |= CELL_COLOUR_SHADING;
            for (int k = 0; k < 3; ++k) c->fore_rgbp[k] = (uint8_t)e->shade[k];
            c->fore_rgbp[3] = 100;
            for (int k = 0; k < 3; ++k) c->back_rgbp[k] = 255;
            c->back_rgbp[3] = 100;
            c->pattern = e->pattern;
        }
        uint16_t flen = e->formula_length > CELL_FORMULA_MAX ? (uint16_t)CELL_FORMULA_MAX : e->formula_length;
        if (flen == 1) {
            c->ext_flags = 1;
            c->wp_formula_length = 1;
        } else if (flen > 1) {
            c->formula_length = flen;
        }
        if (flen) mw_cc->services->copy_memory(c->formula, e->formula, flen);
        e->formula_length = 0;
        mw_emit(TK_GROUP_TABLE, TK_TABLE_CELL, sizeof(TableCellRecord));
        st = mw();
        if (!continued || st->cell_index + 1u >= st->table_columns) return;
        st->cell_index++;
    }
}

// ---- the groups ---------------------------------------------------------------------------------

static void definition(void)
{
    static const uint8_t ALIGN[8] = {0, 2, 1, 3, 4, 0, 0, 0};
    MacWpState* st = mw();
    mw_skip(8);
    // The fixed part is read into locals, so a read that fails or a column count of 0 leaves the
    // table state as it was.
    uint8_t outer_kind[4], cell_kind[4];
    uint16_t outer[4][3], cells[4][3], shade[3];
    for (uint8_t& k : outer_kind) k = mw_byte();
    for (auto& c : outer) read_colour(c);  // top, left, bottom, right
    for (uint8_t& k : cell_kind) k = mw_byte();
    for (auto& c : cells) read_colour(c);
    read_colour(shade);
    uint8_t pattern = mw_byte();
    uint8_t t = mw_byte();
    uint32_t v[5];
    for (uint32_t& x : v) x = mw_dword();
    uint16_t r = mw_word();
    uint8_t h = mw_byte();
    uint8_t n = mw_byte();
    if (!mw_ok() || n == 0) return;
    if (n > MACWP_MAX_COLUMNS) n = MACWP_MAX_COLUMNS;
    // Sides in the file order top, left, bottom, right; colours kept as left, top, right, bottom.
    static const uint8_t COLOUR_OF_SIDE[4] = {MWC_TOP, MWC_LEFT, MWC_BOTTOM, MWC_RIGHT};
    for (int s = 0; s < 4; ++s) {
        st->table_outer_kind[s] = outer_kind[s];
        // Default bottom and right lines are dropped; the line between two cells comes from the
        // top or left of the next one, and row_setup adds the outer edges.
        st->cell_default_kind[s] = s == MW_BOTTOM || s == MW_RIGHT ? 0 : cell_kind[s];
        for (int c = 0; c < 3; ++c) {
            st->table_outer_colour[COLOUR_OF_SIDE[s]][c] = outer[s][c];
            st->cell_default_colour[COLOUR_OF_SIDE[s]][c] = cells[s][c];
        }
    }
    for (int c = 0; c < 3; ++c) st->cell_default_shade[c] = shade[c];
    st->cell_default_pattern = pattern;
    mw_set8(offsetof(TableDefinition, flags), ALIGN[t & 7]);
    mw_set16(22, (uint16_t)macwp_conv(v[0]));
    mw_set16(12, (uint16_t)macwp_conv(v[1]));
    mw_set16(offsetof(TableDefinition, gutter_left), (uint16_t)macwp_conv(v[2]));
    mw_set16(14, (uint16_t)macwp_conv(v[3]));
    mw_set16(offsetof(TableDefinition, gutter_right), (uint16_t)macwp_conv(v[4]));
    mw_set16(16, h);
    // h is written on its own above and is also part of the total: h = 1 and r = 4 make 5 rows.
    st->table_rows = (uint8_t)(h + r);
    mw_set16(offsetof(TableDefinition, row_count), st->table_rows);
    mw_set16(offsetof(TableDefinition, column_count), n);
    for (uint8_t i = 0; i < n && mw_ok(); ++i) {
        mw_skip(2);
        mw_set16(offsetof(TableDefinition, width) + 2u * i, (uint16_t)macwp_conv(mw_dword()));
        int16_t a = macwp_conv(mw_dword());
        // Whole steps of 120 units (a tenth of an inch) go into the high four bits: 240 gives 2,
        // stored as 0x20.
        mw_set8(offsetof(TableDefinition, col_align) + i, (uint8_t)((a / 120) << 4));
    }
    if (!mw_ok()) return;
    // Also passes over the entries of columns beyond MACWP_MAX_COLUMNS, which the loop did not
    // read.
    mw_to_group_end();
    mw_emit(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
    st = mw();
    st->cell_index = 0;
    st->row_index = 0;
    Status s = status_low(mw_cc->services->allocate((void**)&st->cell_array, (uint32_t)n * sizeof(MacWpCell)));
    if (s) {
        mw()->cell_array = nullptr;
        mw_fail(s);
        return;
    }
    st = mw();
    // Set only once the array exists, because a nonzero count is taken elsewhere to mean that
    // cell_array can be used.
    st->table_columns = n;
    mw_cc->services->clear_memory(st->cell_array, (uint16_t)(n * sizeof(MacWpCell)));
    // The definition itself opens the first row and its first cell. The order matters: both tokens
    // need what the scan in row_setup collected.
    row_setup();
    row_token();
    cell_token();
    mw()->cell_index++;
}

// Settings of the current cell, read during the scan ahead.
static void cell_setting(uint8_t sub)
{
    MacWpState* st = mw();
    MacWpCell* e = cell(st->cell_index);
    MacWpCell scratch;
    if (!e) e = &scratch;  // read and dropped
    switch (sub) {
    case 2: {
        uint16_t m = mw_word(), r = mw_word();
        if (!mw_ok() || e == &scratch) return;
        unsigned i = st->cell_index;
        // Columns to the right of this cell. In four columns, cell 1 has room for 2, so a request
        // for 5 more is cut to 2 and the span becomes 3.
        unsigned room = st->table_columns - 1u - i;
        if (m > room) m = (uint16_t)room;
        e->span = (uint8_t)((e->span & 0x80) | ((span_of(e) + m) & 0x7F));
        // The last covered entry takes over the cell's right line before the loop clears it on the
        // cell itself.
        st->cell_array[i + m].line[MW_RIGHT] = e->line[MW_RIGHT];
        for (unsigned j = 0; j < m; ++j) {
            st->cell_array[i + j].line[MW_RIGHT] = 0;
            st->cell_array[i + j + 1].line[MW_LEFT] = 0;
        }
        // r counts the rows beyond the first, so 1 + 2 gives 3; the sum is held at 255 to fit the
        // byte.
        e->rows_left = (uint8_t)(e->rows_left + r > 255 ? 255 : e->rows_left + r);
        if (r)
            for (unsigned j = 0; j <= m; ++j) st->cell_array[i + j].line[MW_BOTTOM] = 0;
        // Moves to the last covered column, so that the next cell code steps to the first column
        // after the span.
        st->cell_index = (uint8_t)(i + m);
        return;
    }
    case 3: e->line[MW_TOP] = mw_byte(); return;
    case 4: e->line[MW_LEFT] = mw_byte(); return;
    case 5: e->line[MW_BOTTOM] = mw_byte(); return;
    case 6: e->line[MW_RIGHT] = mw_byte(); return;
    case 7: read_colour(e->colour[MWC_TOP]); return;
    case 8: read_colour(e->colour[MWC_LEFT]); return;
    case 9: read_colour(e->colour[MWC_BOTTOM]); return;
    case 10: read_colour(e->colour[MWC_RIGHT]); return;
    case 11:
        read_colour(e->shade);
        e->pattern = PATTERNS[mw_byte() % 65];
        return;
    case 12:
        e->attr_bits = mw_dword();
        e->cell_flags |= 0x02;
        return;
    case 13: {
        static const uint8_t FLAGS[4] = {0, 2, 1, 2};
        e->cell_flags |= FLAGS[mw_byte() & 3];
        return;
    }
    case 15: {
        uint8_t f = mw_byte();
        // The result is 0 only when bit 1 is set and bit 0 is clear: f = 2 gives 0, while 0, 1 and
        // 3 give 1. Without this setting the 3 from row_setup stands.
        st->row_flags = ((f & 1) || !(f & 2)) ? 1 : 0;
        st->row_height = mw_dword();
        return;
    }
    default: return;
    }
}

// Group 0xE2: the definition, and outside the scan nothing else.
void mw_table_group(uint8_t sub)
{
    MacWpState* st = mw();
    if (sub == 1) {
        // A definition met while a table is open is ignored.
        if (!st->table_columns && !st->table_def_mode) definition();
        return;
    }
    if (st->table_def_mode) cell_setting(sub);
}

// Group 0xE3: a cell formula, kept for the cell token.
void mw_formula_group(void)
{
    MacWpState* st = mw();
    MacWpCell* e = cell(st->cell_index);
    // Formulas are taken only during the scan; when the live pass meets the same group, the entry
    // already holds its result.
    if (!st->table_def_mode || !e) return;
    mw_skip(10);
    uint16_t length = mw_word();
    uint32_t end = mw_group_end(), at = mw_tell();
    if (!mw_ok() || at >= end) return;
    // The stated length is cut to what is left of the group, then to the buffer, so the loop reads
    // no byte beyond the group's end.
    if (length > end - at) length = (uint16_t)(end - at);
    uint8_t file[1024];
    if (length > sizeof file) length = sizeof file;
    for (uint16_t i = 0; i < length; ++i) file[i] = mw_byte();
    if (!mw_ok()) return;
    e->cell_flags |= CELL_HAS_FORMULA;
    e->formula_length = mw_decode_formula(file, length, e->formula, CELL_FORMULA_MAX);
}

// Cell, row and table-end codes of group 0xDC.
void mw_table_line_end(uint8_t sub)
{
    MacWpState* st = mw();
    if (!st->table_columns) return;
    bool row = sub == 24 || sub == 25 || sub == 28 || sub == 29, end = sub == 26 || sub == 27;
    if (st->table_def_mode) {
        if (sub == 22) {
            // Steps over entries continued from earlier rows, so the next settings reach a cell of
            // this row. From index 0, with entry 1 holding 0x82 and entry 3 ordinary, cell_index
            // goes to 2 here and to 3 below.
            for (unsigned guard = 0; guard < MACWP_MAX_COLUMNS; ++guard) {
                MacWpCell* next = cell(st->cell_index + 1u);
                if (!next || !(next->span & 0x80)) break;
                st->cell_index = (uint8_t)(st->cell_index + span_of(next));
            }
            if (st->cell_index < st->table_columns) st->cell_index++;
        } else if (row || end) {
            // Ends the scan at the row's closing code: handlers go back to live mode, and row_stop
            // is raised until scan_row clears it.
            st->cell_index = 0;
            st->table_def_mode = 0;
            st->row_stop = 1;
        }
        return;
    }
    // Live pass from here on. The group is finished before tokens are written or a new scan starts
    // from its end.
    mw_to_group_end();
    if (sub == 22) {
        cell_token();
        mw()->cell_index++;
    } else if (row) {
        st->cell_index = 0;
        st->row_index++;
        // Must come before the row token, whose borders, height and flags are settled by the scan.
        row_setup();
        row_token();
        cell_token();
        mw()->cell_index++;
    } else if (end) {
        mw_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
        mw_table_release();
    }
}
