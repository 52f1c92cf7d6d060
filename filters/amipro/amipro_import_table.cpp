// amipro_import_table.cpp - Ami Pro import: a table's section, its column widths and its cell list,
// read as rows of cells with their spans, alignment, line styles and texts.
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "amipro_import.h"
#include "token_records.h"

enum : uint16_t { TABLE_COLUMNS_MAX = 64, CELLS_FIRST = 256 };  // the cell list's first size; it grows

// The comma- or blank-separated numbers of a line, at most max: they end at a NUL, or at any
// other byte that is neither a digit, a separator nor a sign.
static uint8_t line_numbers(const char* line, int32_t* out, uint8_t max)
{
    const uint8_t* p = (const uint8_t*)line;
    uint8_t n = 0;
    while (n < max) {
        while (*p == ',' || *p == ' ' || *p == '\t') ++p;
        bool negative = *p == '-';
        p += negative;
        uint32_t d = (uint32_t)(*p - '0');
        if (d > 9) break;
        int32_t v = 0;
        do {
            if (v < 100000000) v = v * 10 + (int32_t)d;
            d = (uint32_t)(*++p - '0');
        } while (d <= 9);
        out[n++] = negative ? -v : v;
    }
    return n;
}

// The numbers of a cell line the read block holds whole, as reading the line and then its numbers
// would give them: the line has no CR but the one before its LF and no more bytes than a line
// keeps, and its first byte after tabs and CRs is not '['. The count of numbers, the line taken;
// -1 (nothing taken) for any other line.
static int ami_cell_line_in_block(int32_t* out, uint8_t max)
{
    const uint8_t* p;
    uint16_t avail = br_peek(&ami_in, &p);
    if (!avail || !ami_ok()) return -1;
    const uint8_t* nl = (const uint8_t*)memchr(p, '\n', avail);
    if (!nl) return -1;
    const uint8_t* q = p;
    while (q < nl && (*q == '\t' || *q == '\r')) ++q;
    const uint8_t* e = nl > q && nl[-1] == '\r' ? nl - 1 : nl;
    if ((q < e && *q == '[') || e - q > AMI_LINE_MAX || memchr(q, '\r', (size_t)(e - q))) return -1;
    uint8_t n = line_numbers((const char*)q, out, max);  // the CR or LF at e ends them
    ami_in.phantom = false;
    br_take(&ami_in, (uint16_t)(nl - p + 1));
    return n;
}

// Past the code whose '<' has been read: its two leading bytes, then to its own '>' over nested codes.
static void skip_code(uint8_t depth)
{
    uint8_t a = ami_get();
    if (!ami_ok() || a == '<') return;  // "<<": a literal '<'
    uint8_t b = ami_get();
    if (!ami_ok() || b == '>') return;
    for (uint16_t i = 0; i < 8192 && ami_ok(); ++i) {
        uint8_t c = ami_get();
        if (c == '>') return;
        if (c == '<' && depth < 8) skip_code((uint8_t)(depth + 1));
    }
}

// The count of bytes at the start of p[0..n) other than '<' and '>' (the two bytes b with b | 2 == '>').
static uint32_t until_bracket(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi8(2), gt = _mm_set1_epi8('>');
    for (; k + 16 <= n; k += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        unsigned mask = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x, two), gt));
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
    }
#endif
    while (k < n && (p[k] | 2) != '>') ++k;
    return k;
}

// Past a cell's text: to the '>' that is not part of a code, within 65536 bytes. The bytes before
// a bracket are passed over in the read block.
static void skip_cell_text(void)
{
    for (uint32_t i = 0; i < 65536 && ami_ok();) {
        const uint8_t* p;
        uint16_t avail = br_peek(&ami_in, &p);
        if (avail) {
            uint32_t m = avail < 65536 - i ? avail : 65536 - i;
            uint32_t k = until_bracket(p, m);
            ami_in.phantom = false;
            br_take(&ami_in, (uint16_t)k);
            i += k;
            if (k == m) continue;
        }
        uint8_t c = ami_get();
        ++i;
        if (c == '>') return;
        if (c == '<') skip_code(0);
    }
}

// One cell line of "[data]": row, column, format word, row span and column span less one, a
// carried value, the line-style word, a carried value and the cell's own flag.
struct AmiCell {
    uint16_t row;
    uint8_t column;
    uint8_t col_span, row_span;
    uint8_t flags;  // cell record flags
    uint8_t align;
    uint16_t border;  // the row record's border word for the cell
    uint32_t text;    // input position of its text
};

// The line-style nibbles of a cell mapped to line kinds and packed into a row border word:
// top, left, bottom, right from the lowest nibble up.
static uint16_t border_word(int32_t styles)
{
    static const uint8_t KIND[16] = {0, 1, 1, 1, 5, 5, 6, 6, 2, 2, 2, 2, 2, 4, 4, 4};
    static const uint8_t SHIFT[4] = {0, 3, 8, 11};
    uint16_t w = 0;
    for (int i = 0; i < 4; ++i) w = (uint16_t)(w | KIND[(styles >> (4 * i)) & 0x0F] << SHIFT[i]);
    return w;
}

static uint8_t cell_align(int32_t format)
{
    switch (format & 0x38) {
    case 0x20: return CELL_ALIGN_JUSTIFY;
    case 0x18: return CELL_ALIGN_CENTER;
    case 0x10: return CELL_ALIGN_RIGHT;
    default: return 32;  // left
    }
}

static void empty_row(uint8_t columns, const AmiCell* cells, uint32_t count, uint16_t row)
{
    TableRowRecord* r = (TableRowRecord*)ami_record(sizeof(TableRowRecord));
    r->row_flags = 3;
    r->height = 401;
    r->border_bytes = (uint8_t)(2 * columns);
    for (uint32_t i = 0; i < count; ++i)
        if (cells[i].row == row && cells[i].column < columns) r->border[cells[i].column] = cells[i].border;
    ami_emit(TK_GROUP_TABLE, TK_TABLE_ROW, 0);
}

static void emit_cell(const AmiCell* c, uint8_t column, uint8_t continued)
{
    TableCellRecord* r = (TableCellRecord*)ami_record(sizeof(TableCellRecord));
    r->column = column;
    r->col_span = (uint8_t)((c ? c->col_span : 1) | continued);
    r->row_span = c ? c->row_span : 1;
    if (c) {
        r->flags = c->flags;
        r->align = c->align;
    }
    ami_emit(TK_GROUP_TABLE, TK_TABLE_CELL, 0);
}

// Room for one more cell in the list, which doubles through the engine when it is full; false
// (the status set) when no more memory is given.
static bool cell_room(AmiCell** cells, uint32_t* cap, uint32_t n)
{
    if (n < *cap) return true;
    void* bigger = nullptr;
    Status got = ami.sv->allocate(&bigger, (*cap * 2) * (uint32_t)sizeof(AmiCell));
    if (status_low(got) != ST_OK) {
        ami_fail(status_low(got));
        return false;
    }
    memcpy(bigger, *cells, n * sizeof(AmiCell));
    void* old = *cells;
    ami.sv->release(&old);
    *cells = (AmiCell*)bigger;
    *cap *= 2;
    return true;
}

// The cell lines of "[data]" up to the end of the cells; each cell's text is passed over and read
// later in row order.
static uint32_t read_cells(AmiCell** cells, uint32_t* cap, uint8_t columns)
{
    char* line = ami.st->line;
    uint32_t n = 0;
    while (ami_ok()) {  // each line read moves on by one byte or more
        int32_t v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        int got = ami_cell_line_in_block(v, 9);
        if (got < 0) {
            if (ami_section_ahead() || !ami_ok()) break;
            ami_read_line(line, AMI_LINE_MAX);
            if (line[0] == '[') break;  // "[e]", "[tble]": the end of the cells
            got = line_numbers(line, v, 9);
        }
        if (got < 2) continue;
        uint32_t text = ami_tell();
        skip_cell_text();
        if (v[0] < 0 || v[0] > 0xFFFF || v[1] < 0 || v[1] >= columns) continue;
        if (!cell_room(cells, cap, n)) break;
        AmiCell* c = &(*cells)[n++];
        c->row = (uint16_t)v[0];
        c->column = (uint8_t)v[1];
        int32_t down = v[3] < 0 ? 0 : v[3] > 254 ? 254 : v[3];
        int32_t across = v[4] < 0 ? 0 : v[4];
        if (across > columns - 1 - c->column) across = columns - 1 - c->column;
        if (across > CELL_SPAN_MASK - 1) across = CELL_SPAN_MASK - 1;
        c->row_span = (uint8_t)(down + 1);
        c->col_span = (uint8_t)(across + 1);
        c->align = cell_align(v[2]);
        c->flags = (uint8_t)((v[6] ? 0x1B : 0) | (c->align != 32 ? CELL_OWN_ALIGN : 0) | (v[8] ? 0x40 : 0));
        c->border = border_word(v[6]);
        c->text = text;
    }
    return n;
}

static int cell_order(const void* a, const void* b)
{
    const AmiCell* x = (const AmiCell*)a;
    const AmiCell* y = (const AmiCell*)b;
    if (x->row != y->row) return x->row < y->row ? -1 : 1;
    if (x->column != y->column) return x->column < y->column ? -1 : 1;
    return x->text < y->text ? -1 : x->text > y->text ? 1 : 0;
}

void ami_read_table(void)
{
    AmiImportState* st = ami.st;
    if (!ami_find_subsection("tbl", 0)) return;
    int32_t rows = ami_read_number(), columns = ami_read_number();
    if (columns < 1) columns = 1;
    if (columns > TABLE_COLUMNS_MAX) columns = TABLE_COLUMNS_MAX;
    if (rows < 0) rows = 0;
    ami_read_number();
    ami_read_number();
    int32_t width = ami_read_number();
    if (width <= 0) width = 1440;
    uint16_t widths[TABLE_COLUMNS_MAX];
    for (int32_t c = 0; c < columns; ++c) widths[c] = (uint16_t)ami_twips_to_units(width > 65535 ? 65535 : width);
    // "[w]" overrides column widths; "[data]" holds the cells; "[tble]" without it: no cell data.
    char* line = st->line;
    bool in_widths = false, have_data = false;
    for (int guard = 0; guard < 4096 && ami_ok(); ++guard) {
        if (ami_section_ahead() || !ami_ok()) break;
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] == '[') {
            char c = line[1] >= 'A' && line[1] <= 'Z' ? (char)(line[1] | 0x20) : line[1];
            in_widths = c == 'w';
            if (c == 'd') have_data = true;
            if (c == 'd' || c == 't') break;
            continue;
        }
        int32_t v[2];
        if (in_widths && line_numbers(line, v, 2) == 2 && v[0] >= 0 && v[0] < columns && v[1] > 0)
            widths[v[0]] = (uint16_t)ami_twips_to_units(v[1] > 65535 ? 65535 : v[1]);
    }
    TableDefinition* t = (TableDefinition*)ami_data();
    t->column_count = (uint16_t)columns;
    t->left_edge = st->margin_left;
    t->gutter_left = 100;
    t->gutter_right = 100;
    t->carried_12[0] = 120;
    for (int32_t c = 0; c < columns; ++c) {
        t->width[c] = widths[c];
        t->col_align[c] = 0x20;
    }
    t->row_count = (uint16_t)(rows > 0xFFFF ? 0xFFFF : rows);
    ami_emit(TK_GROUP_DEF, TK_DEF_TABLE, 190);
    uint8_t ncols = (uint8_t)columns;
    if (!have_data) {  // rows of empty cells; a count from the file drives no more than a page of them
        int32_t shown = rows > 256 ? 256 : rows;
        for (int32_t r = 0; r < shown && ami_ok(); ++r) {
            empty_row(ncols, nullptr, 0, 0);
            for (uint8_t c = 0; c < ncols && ami_ok(); ++c) emit_cell(nullptr, c, 0);
        }
        ami_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
        return;
    }
    // The cell list is kept from table to table (released with the import's state): it is as
    // large as the largest table read. A table inside a cell of another has a list of its own.
    bool kept = !st->cells_busy;
    AmiCell* cells = kept ? (AmiCell*)st->cells : nullptr;
    uint32_t cap = kept ? st->cell_capacity : 0;
    if (!cells) {
        void* block = nullptr;
        Status got = ami.sv->allocate(&block, (uint32_t)(CELLS_FIRST * sizeof(AmiCell)));
        if (status_low(got) != ST_OK) {
            ami_fail(status_low(got));
            return;
        }
        cells = (AmiCell*)block;
        cap = CELLS_FIRST;
    }
    uint32_t count = read_cells(&cells, &cap, ncols);
    if (kept) {
        st->cells = cells;
        st->cell_capacity = cap;
        st->cells_busy = 1;
    }
    uint32_t end = ami_tell();
    // The cell lines mostly come in row and column order already (positions differ from cell to
    // cell, so the order is the same whether sorted or found sorted).
    uint32_t unordered = 1;
    while (unordered < count && cell_order(&cells[unordered - 1], &cells[unordered]) < 0) ++unordered;
    if (unordered < count) qsort(cells, count, sizeof *cells, cell_order);
    // Rows in order; a row without cells only inside the rows the table declares (and a page of
    // them at most), so a large row number in a cell line drives no loop of empty rows.
    enum : int32_t { EMPTY_ROWS_MAX = 1024 };
    uint16_t covered[TABLE_COLUMNS_MAX];  // rows still covered by a cell above, per column
    memset(covered, 0, sizeof covered);
    uint32_t i = 0;
    for (int32_t r = 0; ami_ok(); ++r) {
        bool has = i < count && cells[i].row == r;
        if (!has && (r >= rows || r >= EMPTY_ROWS_MAX)) {
            if (i >= count) break;
            r = cells[i].row;
            memset(covered, 0, sizeof covered);
        }
        uint32_t first = i, last = i;
        while (last < count && cells[last].row == r) ++last;
        empty_row(ncols, cells + first, last - first, (uint16_t)r);
        for (uint8_t c = 0; c < ncols && ami_ok();) {
            while (i < last && cells[i].column < c) ++i;  // a cell under another's span
            const AmiCell* cell = i < last && cells[i].column == c ? &cells[i++] : nullptr;
            if (!cell) {
                emit_cell(nullptr, c, covered[c] ? CELL_ROW_SPAN_CONT : 0);
                if (covered[c]) covered[c]--;
                ++c;
                continue;
            }
            emit_cell(cell, c, 0);
            for (uint8_t k = 0; k < cell->col_span && c + k < ncols; ++k) covered[c + k] = (uint16_t)(cell->row_span - 1);
            ami_seek(cell->text);
            uint8_t saved_mode = st->mode;
            st->depth++;
            ami_read_body(false);
            st->depth--;
            st->mode = saved_mode;
            ami_flush_text();
            if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
            c = (uint8_t)(c + cell->col_span);
        }
        i = last;
    }
    if (kept) {
        st->cells_busy = 0;
    } else {
        void* block = cells;
        ami.sv->release(&block);
    }
    ami_seek(end);
    ami_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
}
