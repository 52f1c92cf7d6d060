// ww_export_tables.cpp - Word for Windows export: tables as paragraphs in a table, each cell ended by
// a cell mark and each row by one more mark carrying the row's properties; parallel columns as a
// one-row table.
#include "ww_export.h"

#include "token_records.h"
#include "tokens.h"

// Tables and parallel columns become rows of cells that are written late: a definition token fills
// the column array in the shared export state, a row token sets height and borders, and a cell
// token merely opens a cell. The marks follow when the next cell, the next row or the table's end
// arrives, so the row's properties can still take in what its cells brought. Widths and edges come
// from the definition, so it has to precede its rows. Parallel columns take the same path as one
// borderless row, with hard page codes moving to the next cell.
static void end_cells()
{
    WwExportState* st = wx.st;
    if (st->pending_cells == 0) st->pending_cells = 1;
    while (st->pending_cells > 0 && wwexp_ok()) {
        --st->pending_cells;
        wwexp_put_pair(13, 7);
        // The width index stops at WX_CELLS - 2 and the running index at WX_CELLS - 1, so a row
        // with too many cells repeats the last width instead of reading past the array.
        uint8_t i = st->cell_index < WX_CELLS - 1 ? st->cell_index : WX_CELLS - 2;
        ww_put16(st->pex + 3, st->cells[i].width);
        if (st->cell_index < WX_CELLS - 1) ++st->cell_index;
        st->pex[2] = 1;
        wwexp_pex_byte(24, 1);
        wwexp_build_para_sprms();
        wwexp_flush_para_run();
        // A span of 3 yields the flags 1, 2, 2: the first cell sees others pending and starts the
        // merge, the rest continue it until pending_cells is 0. A single cell yields 0.
        uint8_t flag = st->merging ? 2 : st->pending_cells ? 1 : 0;
        if (st->merge_index < WX_CELLS) st->merge[st->merge_index++] = flag;
        st->merging = st->pending_cells ? 1 : 0;
    }
}

// Reads the ended row's cell_index and merge flags, so it has to run before they are reset.
static void write_row_properties()
{
    WwExportState* st = wx.st;
    if (st->table_align) wwexp_pex_word(146, st->table_align == 1 ? 2 : 1);
    if (st->gap_half) wwexp_pex_word(148, st->gap_half);
    if (st->row_height) wwexp_pex_word(153, st->row_height);
    if (st->table_left) wwexp_pex_word(147, (uint16_t)st->table_left);
    uint8_t n = st->table_cols;
    // Without a column count from a definition, the number of cells ended in this row is used, and
    // at least one.
    if (n == 0) n = st->cell_index ? st->cell_index : 1;
    if (n > WX_CELLS - 1) n = WX_CELLS - 1;
    // Room for the code, the length word, the count, n + 1 edges and n cells of at most 10 bytes.
    // This fits because n is held to WX_CELLS - 1.
    uint8_t b[3 + 1 + 2 * WX_CELLS + 10 * WX_CELLS];
    uint16_t at = 3;
    b[at++] = n;
    ww_put16(b + at, (uint16_t)st->table_left);
    at = (uint16_t)(at + 2);
    for (uint8_t i = 0; i < n; ++i, at = (uint16_t)(at + 2)) {
        uint16_t right = st->cells[i].right;
        if (!right) right = (uint16_t)(st->table_left + 1440 * (i + 1));  // a column the definition lacked
        ww_put16(b + at, right);
    }
    // Each cell: a merge word (2.x only: a 1.x row knows no merged cells and its readers take four
    // border words a cell), then the top, left, bottom and right border words.
    uint16_t desc = at;
    for (uint8_t i = 0; i < n; ++i) {
        const WxCell& c = st->cells[i];
        if (!wx.v1) {
            ww_put16(b + at, i < st->merge_index ? st->merge[i] : 0);
            at = (uint16_t)(at + 2);
        }
        ww_put16(b + at, wwexp_brc(c.top, 0));
        ww_put16(b + at + 2, wwexp_brc(c.left, 0));
        ww_put16(b + at + 4, wwexp_brc(c.bottom, 0));
        ww_put16(b + at + 6, wwexp_brc(c.rightb, 0));
        at = (uint16_t)(at + 8);
    }
    while (at > desc && b[at - 1] == 0 && b[at - 2] == 0) at = (uint16_t)(at - 2);
    // A last cell cut short that still has a border is written whole: readers take a cell whose
    // border words are cut short as one without any borders.
    uint16_t cell_bytes = wx.v1 ? 8 : 10, part = (uint16_t)((at - desc) % cell_bytes);
    // If the last nonzero word of a 2.x row is the top border of its second cell, 14 bytes are
    // left, part is 4 and the row grows back to 20; the bytes regained are zeros already in the
    // buffer. If only a merge word is left over, the cut stands.
    if (part) {
        uint16_t start = (uint16_t)(at - part);
        bool border = false;
        for (uint16_t k = (uint16_t)(start + (wx.v1 ? 0 : 2)); k < at; ++k) border |= b[k] != 0;
        if (border) at = (uint16_t)(start + cell_bytes);
    }
    // With no cell data left, one zero byte still follows the edges. For n = 1 that makes at 9 and
    // the length word 7, with 6 bytes after it.
    if (at == desc) b[at++] = 0;
    b[0] = wx.v1 ? 152 : 154;
    // Readers take the stored word as the operand's length + 1 (they skip word + 2 bytes after
    // the code), so the word counts one more than the bytes that follow it.
    ww_put16(b + 1, (uint16_t)(at - 2));
    wwexp_pex_add(b, at);
    if (wx.v1) return;
    uint8_t s = 0;
    // The list ends at the last shaded cell, and unshaded cells before it are written as 0. With
    // cells 0 and 2 shaded, s is 3 and the operand takes 6 bytes.
    for (uint8_t i = 0; i < n; ++i)
        if (st->cells[i].shading) s = (uint8_t)(i + 1);
    if (s) {
        uint8_t sh[2 + 2 * WX_CELLS] = {155, (uint8_t)(2 * s)};
        for (uint8_t i = 0; i < s; ++i) ww_put16(sh + 2 + 2 * i, st->cells[i].shading);
        wwexp_pex_add(sh, (uint16_t)(2 + 2 * s));
    }
}

// Between rows keep_align is false and the row mark gets alignment 0; at the table's end it is
// true, and wwexp_end_table sets the alignment right afterwards.
static void end_row(bool keep_align)
{
    WwExportState* st = wx.st;
    end_cells();
    wwexp_put_pair(13, 7);
    // end_cells put a line count and a cell width into this head; clearing it keeps them out of
    // the row mark.
    for (uint32_t i = 0; i < WW_PARA_HEAD; ++i) st->pex[i] = 0;
    st->pex_len = WW_PARA_HEAD;
    wwexp_pex_byte(24, 1);
    wwexp_pex_byte(25, 1);
    if (!keep_align) st->para.align = 0;
    write_row_properties();
    wwexp_build_para_sprms();
    wwexp_flush_para_run();
    st->cell_open = 0;
    st->merge_index = 0;
    st->merging = 0;
}

// The saved alignment is restored even when no row is open, so saved_align must have been set by
// then.
void wwexp_end_table()
{
    WwExportState* st = wx.st;
    if (st->cell_open) end_row(true);
    st->default_align = st->para.align = st->saved_align;
}

// Ends the previous row first, which leaves cell_open at 0 until cell_start runs. That keeps the
// page break paragraph below out of the table.
static void row_start(const TableRowRecord* r, bool borders, bool after_page_break)
{
    WwExportState* st = wx.st;
    if (st->cell_open) end_row(false);
    if (after_page_break && wwexp_ok()) {
        // The row begins a new page: a paragraph of its own holds the break.
        wwexp_put_byte(12);
        wwexp_end_paragraph();
    }
    st->row_height = wwexp_convert_units(r->height);
    // Cells that the border words do not reach keep the borders and shading they had before.
    if (borders && r->border_bytes > 1) {
        uint32_t words = r->border_bytes / 2u;
        if (words > ROW_BORDER_WORDS) words = ROW_BORDER_WORDS;
        uint32_t cell = 0;
        for (uint32_t j = 0; j < words && j < WX_CELLS && cell < WX_CELLS; ++j) {
            uint16_t w = r->border[j];
            uint32_t span = 1;
            // A run word holds a cell count in its low 15 bits, and the next word is the border
            // for all of those cells: a run of 3 and one word fill three cells. A run word at the
            // very end has no border word and stops the loop.
            if (w & ROW_BORDER_RUN) {
                if (j + 1 >= words) break;
                span = w & 0x7FFF;
                w = r->border[++j];
            }
            for (uint32_t k = 0; k < span && cell < WX_CELLS; ++k, ++cell) {
                WxCell& c = st->cells[cell];
                c.top = border_top(w);
                c.left = border_left(w);
                c.bottom = border_bottom(w);
                c.rightb = border_right(w);
                c.shading = (!wx.v1 && (w & ROW_BORDER_SHADED)) ? st->table_shading : 0;
            }
        }
    } else if (!borders) {
        for (uint32_t i = 0; i < WX_CELLS; ++i) st->cells[i].top = st->cells[i].left = st->cells[i].bottom = st->cells[i].rightb = 0;
    }
    st->cell_index = 0;
}

// Ends the cell before it and opens the new one in the state alone; its marks wait in
// pending_cells until end_cells runs.
static void cell_start(uint8_t flags, uint8_t align, uint8_t span)
{
    WwExportState* st = wx.st;
    if (st->cell_open) {
        // Once 30 cells have been ended, the contents of further cells join the open one as text,
        // set off by spaces.
        if (st->cell_index < 30) {
            end_cells();
        } else {
            wwexp_put_string("     ");
            return;
        }
    }
    st->cell_open = 1;
    // Read after end_cells has moved cell_index on, so it is the new cell's column that supplies
    // the alignment.
    if (!(flags & CELL_OWN_ALIGN)) align = st->cells[st->cell_index < WX_CELLS ? st->cell_index : 0].align;
    uint8_t a;
    // Alignment 0 wraps to 255, which matches the mask and gives 0, as do 5 to 7. Of the others, 1
    // gives 3 (justified), 2 gives 1 (centred), and 3 and 4 give 2 (right).
    if ((uint8_t)(align - 1) & 4) a = 0;
    else if ((align & 7) == 1) a = 3;
    else if ((align & 7) == 2) a = 1;
    else a = 2;
    st->cell_align = st->para.align = a;
    st->pending_cells = (uint8_t)(span & CELL_SPAN_MASK);
    if (!st->pending_cells) st->pending_cells = 1;
    if (wx.v1) st->at_para_start = 1;
}

// A table still open is closed before the new columns are loaded, because ending its row reads
// table_cols and cells, and wwexp_end_table restores the old saved_align.
void wwexp_table_definition(const uint8_t* d)
{
    WwExportState* st = wx.st;
    const TableDefinition* t = (const TableDefinition*)d;
    if (st->deletable_countdown) {
        wwexp_end_paragraph();
        st->deletable_countdown = 0;
    }
    if (st->cell_open) {
        st->pending_cells = 1;
        // Fills the row up to its column count. With 4 columns and the second cell open,
        // cell_index goes from 1 to 3 here, and wwexp_end_table ends the fourth cell.
        while (st->table_cols > st->cell_index + 1 && st->cell_index < WX_CELLS - 2 && wwexp_ok()) {
            end_cells();
            st->pending_cells = 1;
        }
        wwexp_end_table();
        st->cell_open = 0;
        // Rows that follow each other directly form one table in Word, so paragraphs outside the
        // table keep the old one and the new one apart.
        wwexp_end_paragraph();
        wwexp_end_paragraph();
        st->suppress = 1;
    }
    st->saved_align = st->default_align;
    st->table_align = (uint8_t)(t->flags & 7);
    if (t->left_edge) st->table_left = (int16_t)(wwexp_convert_units(t->left_edge) - wwexp_left_margin());
    else st->table_left = 0;
    st->gap_half = wwexp_convert_units(t->gutter_right);
    uint16_t n = t->column_count > WX_CELLS - 1 ? WX_CELLS - 1 : t->column_count;
    int32_t right = st->table_left;
    for (uint32_t i = 0; i < WX_CELLS; ++i) st->cells[i] = WxCell();
    for (uint16_t i = 0; i < n; ++i) {
        int32_t w = wwexp_convert_units(t->width[i]);
        right += w;
        // A second column reaching 27300 passes its limit of 27072 + 144 = 27216, so its width
        // loses 84 and its edge becomes 27216.
        int32_t limit = 27072 + 144 * i;
        if (!wx.v1 && right > limit) {
            w -= right - limit;
            right = limit;
        }
        if (right > 32000) right = 32000;
        st->cells[i].width = (uint16_t)(w > 0 ? w : 0);
        st->cells[i].right = (uint16_t)right;
        st->cells[i].align = t->col_align[i];
    }
    st->table_cols = (uint8_t)n;
    st->table_shading = (uint16_t)(((t->shading / 10) + 2) << 10);
    st->cell_index = 0;
    st->merge_index = 0;
    st->merging = 0;
}

void wwexp_table_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    switch (tk->sub_code) {
    case TK_TABLE_CELL:
        if (tk->code == TK_GROUP_TABLE) {
            const TableCellRecord* c = (const TableCellRecord*)tk->data;
            // A cell's own shading takes the place of the table's.
            if (!wx.v1 && (c->colour_flags & CELL_COLOUR_SHADING) && c->column < WX_CELLS)
                st->cells[c->column].shading = ww_shading_of_percent(c->fore_rgbp[3]);
            cell_start(c->flags, c->align, c->col_span);
        }
        break;
    case TK_TABLE_ROW:
    case TK_TABLEPG_ROW_HARD:
        // Both groups share this case, but in the table group only TK_TABLE_ROW starts a row.
        if (tk->code == TK_GROUP_TABLE && tk->sub_code != TK_TABLE_ROW) break;
        row_start((const TableRowRecord*)tk->data, true, tk->code == TK_GROUP_TABLEPG && tk->sub_code == TK_TABLEPG_ROW_HARD);
        break;
    case TK_TABLE_OFF: wwexp_end_table(); break;
    default: break;
    }
    (void)st;
}

// ---- parallel columns ---------------------------------------------------------------------------------

void wwexp_parallel_definition(const uint8_t* d)
{
    WwExportState* st = wx.st;
    uint8_t n = (uint8_t)(d[0] & 0x1F);
    if (n > WX_CELLS - 1) n = WX_CELLS - 1;
    st->table_left = (int16_t)(wwexp_convert_units(ww_get16(d + 1)) - wwexp_left_margin());
    // A first column ending at 5700 and a second starting at 6300 leave 600 units, converted to
    // 720 and halved to 360.
    int32_t gap = (int32_t)ww_get16(d + 5) - (int32_t)ww_get16(d + 3);
    st->gap_half = gap > 0 ? (uint16_t)(wwexp_convert_units((uint16_t)gap) / 2) : 0;
    st->table_cols = n;
    st->table_align = 0;
    int32_t right = 0;
    for (uint32_t i = 0; i < WX_CELLS; ++i) st->cells[i] = WxCell();
    // The last byte read for column i is d[4 + 4 * i], which the test keeps below 96; from the
    // 24th column on the width stays 0.
    for (uint8_t i = 0; i < n && 1 + 4 * i + 3 < 96; ++i) {
        int32_t w = (int32_t)ww_get16(d + 3 + 4 * i) - (int32_t)ww_get16(d + 1 + 4 * i);
        uint16_t tw = w > 0 ? wwexp_convert_units((uint16_t)w) : 0;
        right += tw;
        if (right > 32000) right = 32000;
        st->cells[i].width = tw;
        st->cells[i].right = (uint16_t)right;
    }
    st->parallel = 2;
    st->suppress = 0;
}

// parallel_index advances even when cell_start adds no cell, so the loops that fill up columns
// come to an end.
static void parallel_cell()
{
    WwExportState* st = wx.st;
    cell_start(CELL_OWN_ALIGN, 0, 1);
    ++st->parallel_index;
}

// Returns true when the code was used up by parallel columns, and false when the caller should
// handle it as an ordinary page or column code.
bool wwexp_parallel_token(uint8_t code)
{
    WwExportState* st = wx.st;
    if (code == TK_COLUMNS_ON) {
        // The 1.x writer starts parallel columns whenever the last column definition was parallel.
        if (wx.v1 ? !(st->sec.columns & 0xC0) : st->parallel != 2) return false;
        if (!st->suppress) {
            st->saved_align = st->default_align;
            TableRowRecord r = TableRowRecord();
            row_start(&r, false, false);
            st->row_height = 0;
            cell_start(CELL_OWN_ALIGN, 0, 1);
        }
        st->parallel = 1;
        st->parallel_index = 1;
        return true;
    }
    if (code == TK_HARD_PAGE) {
        if (st->parallel != 1) return false;
        if (!st->suppress) parallel_cell();
        return true;
    }
    if (st->parallel == 0) return false;
    // With suppress set the end code is swallowed and no row is closed; 2.x output clears the flag
    // here, 1.x output keeps it.
    if (st->suppress) {
        if (!wx.v1) st->suppress = 0;
        return true;
    }
    // The columns not reached are filled: a row with fewer cells than its edges is dropped by readers.
    while (st->parallel_index < st->table_cols && st->cell_open && wwexp_ok()) parallel_cell();
    wwexp_end_table();
    // Going back to 2 lets the next columns-on code start another row from the same definition in
    // 2.x output.
    st->parallel = 2;
    st->parallel_index = 0;
    return true;
}

void wwexp_finish_tables()
{
    WwExportState* st = wx.st;
    if (st->parallel == 2) st->parallel = 0;
    if (st->parallel == 1 && wx.v1)  // the 1.x writer fills the open row's columns first
        while (!st->suppress && st->parallel_index < st->table_cols && st->cell_open && wwexp_ok()) parallel_cell();
    if (st->parallel == 1) wwexp_parallel_token(TK_COLUMNS_OFF);
    st->parallel = 0;
    // Catches an ordinary table that had no end token, and a row left open above because suppress
    // was set.
    if (st->cell_open) wwexp_end_table();
}
