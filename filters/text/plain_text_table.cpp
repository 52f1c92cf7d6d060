// plain_text_table.cpp - tables in plain_text_export: cells side by side in a grid of lines (column
// variant), or cells and rows separated by tabs, line ends or page breaks (the other variants).
#include <string.h>

#include "plain_text_export.h"
#include "token_records.h"

enum : uint8_t { CH_TAB = 0x09 };
enum : int32_t { CELL_GAP = PTE_CELL_GAP, LINE_END_BYTES = 2 };

static bool grid_in_force() { return pte_has(PTE_COLUMNS) && g_pte->column_count > 0; }

static uint8_t convert_options()
{
    const DefaultsHolder* holder = g_pte_cc->defaults;
    return holder && holder->page_defaults ? holder->page_defaults->convert_options : 0;
}

// Column count, widths and start columns are bounded so that a row of the grid is at most
// PTE_MAX_ROW_TEXT columns and every column keeps at least CELL_GAP of them.
void pte_table_definition(const uint8_t* data)
{
    ExportState* st = g_pte;
    if (!pte_has(PTE_COLUMNS)) return;
    const TableDefinition* d = (const TableDefinition*)data;
    int32_t n = d->column_count;
    if (n > PTE_MAX_TABLE_COLUMNS) n = PTE_MAX_TABLE_COLUMNS;
    st->saved_left_margin = st->left_margin;
    st->saved_right_margin = st->right_margin;
    st->start[0] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        int32_t next = st->start[i - 1] + d->width[i - 1] / PTE_COLUMN_UNITS + CELL_GAP;
        int32_t cap = PTE_MAX_ROW_TEXT - CELL_GAP * (n - i);
        st->start[i] = next > cap ? cap : next;
    }
    st->column_count = n;
}

// Blanks the text of the grid's lines, keeping their line ends.
static void blank_grid()
{
    ExportState* st = g_pte;
    int32_t text = st->row_width - LINE_END_BYTES;
    for (int32_t i = 0; i < st->grid_lines; ++i) memset(st->buffer + i * st->row_width, ' ', (size_t)text);
}

bool pte_row_line_down()
{
    ExportState* st = g_pte;
    if (st->line + 1 >= st->grid_lines) {
        // No line left in the row's grid: the lines so far go out and the row goes on in a fresh
        // grid below them, the current cell at its first line (cells after it start there too).
        pte_out_bytes(st->buffer, st->grid_lines * st->row_width);
        blank_grid();
        st->line = st->deepest = 0;
        st->count = st->column = st->start[st->cell];
        return true;
    }
    st->line++;
    if (st->line > st->deepest) st->deepest = st->line;
    st->count = st->start[st->cell] + st->row_width * st->line;
    st->column = st->start[st->cell];
    return true;
}

static void grid_row()
{
    ExportState* st = g_pte;
    pte_flush_output();
    pte_put_line_end();
    pte_flush_output();
    st->mode |= MODE_ROW_LAID_OUT | MODE_IN_TABLE;
    st->line = st->deepest = 0;
    st->cell = 0;
    st->span = 1;
    int32_t text = st->start[st->column_count];
    st->row_width = text + LINE_END_BYTES;
    if (st->page_columns < st->row_width + st->right_margin) st->page_columns = st->row_width + st->right_margin;
    int32_t filled = 0, lines = 0;
    while (filled < PTE_BUFFER_SIZE - 2 * st->row_width) {
        memset(st->buffer + filled, ' ', (size_t)text);
        filled += text;
        st->buffer[filled++] = '\r';
        st->buffer[filled++] = '\n';
        lines++;
    }
    st->grid_lines = lines;
    st->count = st->column = st->start[st->cell];
}

static void grid_cell(const TableCellRecord* c)
{
    ExportState* st = g_pte;
    if (!(st->mode & MODE_ROW_LAID_OUT)) grid_row();  // a cell without its row token starts one
    int32_t n = st->column_count;
    int32_t cell = c->column < n ? c->column : n - 1;
    int32_t span = c->col_span & CELL_SPAN_MASK;
    if (span < 1) span = 1;
    if (cell + span > n) span = n - cell;
    st->cell = cell;
    st->span = span;
    st->left_margin = st->start[cell];
    st->right_margin = st->page_columns - st->start[cell + span];
    st->column = 0;
    st->count = st->start[cell];
    st->line = 0;
}

void pte_table_cell(const uint8_t* data)
{
    ExportState* st = g_pte;
    if (pte_suppressed()) return;
    if (grid_in_force()) {
        grid_cell((const TableCellRecord*)data);
        return;
    }
    uint8_t opts = convert_options();
    if (!(opts & (CONV_CELL_TAB | CONV_ROW_LINE_TABS)))
        pte_hard_line_end();
    else if ((opts & CONV_ROW_LINE_TABS) && (st->mode & MODE_ROW_START))
        st->mode &= (uint16_t)~MODE_ROW_START;
    else
        pte_put_byte(CH_TAB);
}

void pte_table_row()
{
    ExportState* st = g_pte;
    if (pte_suppressed()) return;
    if (grid_in_force()) {
        grid_row();
        return;
    }
    uint8_t opts = convert_options();
    if (opts & CONV_ROW_LINE_TABS) {
        pte_hard_line_end();
        st->mode |= MODE_ROW_START;
    } else if (opts & CONV_ROW_PAGE) {
        pte_page_break();
    } else {
        pte_hard_line_end();
        pte_hard_line_end();
    }
    st->mode |= MODE_IN_TABLE;
}

void pte_table_end()
{
    ExportState* st = g_pte;
    if (pte_suppressed()) return;
    if (grid_in_force()) {
        pte_flush_output();
        st->left_margin = st->saved_left_margin;
        st->right_margin = st->saved_right_margin;
        st->mode &= (uint16_t)~(MODE_ROW_LAID_OUT | MODE_IN_TABLE);
        st->column_count = 0;
        st->column = 0;
        return;
    }
    pte_hard_line_end();
    pte_hard_line_end();
    st->mode &= (uint16_t)~MODE_IN_TABLE;
}
