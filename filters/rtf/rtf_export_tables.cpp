// rtf_export_tables.cpp - the RTF writer's tables: a row's text is collected while its cells arrive
// and written behind the row's definition when the row ends.
#include <string.h>

#include "rtf_export.h"
#include "token_records.h"
#include "tokens.h"

static Status start_row_list()
{
    RtfWriterState* st = g_rx;
    TextNode* head;
    Status s = rx_new_node(&head);
    if (s) return s;
    st->row_head = head;
    st->saved_node = st->cur_node;
    st->saved_count = st->cur_count;
    st->cur_node = head;
    st->cur_count = 0;
    return ST_OK;
}

Status rx_table_definition()
{
    RtfWriterState* st = g_rx;
    const TableDefinition* t = (const TableDefinition*)rx_data();
    Status s;
    if (st->note_in_row) return ST_OK;  // a table inside a note in a cell: its text stays in the note
    if (st->deletable_countdown && (s = rx_hard_return())) return s;
    st->deletable_countdown = 0;
    if (st->parallel_state != PAR_NONE && (s = rx_columns_off())) return s;
    if (st->open_groups > 0) {
        rx_close_group();
        st->char_dirty = 1;
    }
    if ((s = rx_flush_pending())) return s;
    // A table right after another would join it in a reader: an empty paragraph keeps them apart.
    if (st->table_ended && (s = rx_put_string("\\pard \\par\r\n"))) return s;
    st->table_ended = 0;
    if (st->row_head) {  // a table that never ended: its last row is dropped with its list
        st->open_cells = 0;
        st->cur_node = st->saved_node;
        st->cur_count = st->saved_count;
        rx_release_list(&st->row_head);
    }
    if ((s = start_row_list())) return s;
    st->row_align = t->flags & TABLE_ALIGN_MASK;
    if (t->left_edge) st->row_left = rx_twips(t->left_edge) - st->sect.marg_l;
    st->cell_gap = rx_twips(t->gutter_right);
    memset(st->cells, 0, sizeof st->cells);
    int32_t e = st->row_left;
    uint16_t count = t->column_count > RX_CELLS ? (uint16_t)RX_CELLS : t->column_count;
    for (uint16_t i = 0; i < count; ++i) {
        e += rx_twips(t->width[i]);
        if (e > 27072 + 144 * i) e = 27072 + 144 * i;
        st->cells[i].right = e;
        st->cells[i].align = t->col_align[i];
    }
    st->cells[count].right = 0;
    st->table_shading = (uint16_t)(t->shading * 100);
    return ST_OK;
}

// A cell's own attributes hold for its text only.
static void cell_attributes(uint16_t attrs)
{
    RtfWriterState* st = g_rx;
    uint32_t old = st->cell_attrs;  // each loop stops after its highest bit: most cells have none
    for (uint8_t a = 0; old >> a; ++a)
        if (old & (1u << a)) rx_attribute(a, false);
    st->cell_attrs = attrs;
    for (uint8_t a = 0; (uint32_t)attrs >> a; ++a)
        if (attrs & (1u << a)) rx_attribute(a, true);
}

// The end marks of the open cells; the count stays, so what follows still goes to the row.
static Status close_cells()
{
    Status s = ST_OK;
    for (int32_t i = 0; i < g_rx->open_cells && !s; ++i) s = rx_put_string("\r\n\\cell \\pard \\intbl ");
    return s;
}

static Status cell(const TableCellRecord* c)
{
    RtfWriterState* st = g_rx;
    Status s;
    if (st->open_groups > 0) {
        rx_close_group();
        st->char_dirty = 1;
    }
    if (st->open_cells > 0) {
        st->para_dirty = 1;
        if ((s = rx_flush_pending())) return s;
    }
    if (!st->row_head) return ST_OK;  // a cell outside a table: its text stays in the body
    if (c->column >= RX_CELLS) return rx_put_string("     ");
    if ((s = close_cells())) return s;
    st->open_cells = 0;
    uint8_t span = c->col_span & CELL_SPAN_MASK;
    if (span) {
        st->open_cells = span;
        st->cells[c->column].merge = (uint8_t)(span - 1);
        for (int i = c->column + 1; i < c->column + span && i < RX_CELLS; ++i) st->cells[i].merge = 0x80;
        if (span > 1) st->cells_merged = 1;
    } else {
        st->open_cells = 1;
    }
    uint8_t align = (c->flags & CELL_OWN_ALIGN) ? c->align : st->cells[c->column].align;
    const char* word = align == CELL_ALIGN_JUSTIFY ? "\\qj " : align == CELL_ALIGN_CENTER ? "\\qc "
                       : (align == CELL_ALIGN_RIGHT || align == CELL_ALIGN_RIGHT_ALT) ? "\\qr " : nullptr;
    if (word && (s = rx_put_string(word))) return s;
    cell_attributes(c->attributes);
    st->at_line_start = 1;
    return ST_OK;
}

// The collected row after its definition, into the outer target.
static Status replay_row_text()
{
    RtfWriterState* st = g_rx;
    Status s = rx_write_list(st->row_head);
    rx_release_list(&st->row_head);
    return s;
}

static void row_borders(const TableRowRecord* r)
{
    RtfWriterState* st = g_rx;
    st->row_height = rx_twips(r->height);
    int cellno = 0;
    uint32_t read = 0;
    const uint8_t* p = (const uint8_t*)r->border;
    while (read < r->border_bytes && read < 64 && cellno < RX_CELLS) {
        uint16_t w = rx_word(p + read);
        uint32_t n = 1;
        read += 2;
        if (w & ROW_BORDER_RUN) {
            n = w & 0xFF;
            w = rx_word(p + read);
            read += 2;
        }
        for (uint32_t k = 0; k < n && cellno < RX_CELLS; ++k, ++cellno) {
            CellDef& c = st->cells[cellno];
            auto kind = [](uint8_t v) { return (uint8_t)(v >= 1 && v <= 6 ? v : 0); };
            c.top = kind(border_top(w));
            c.left = kind(border_left(w));
            c.bottom = kind(border_bottom(w));
            c.rightb = kind(border_right(w));
            c.shading = (w & ROW_BORDER_SHADED) ? st->table_shading : 0;
        }
    }
}

static Status row_end(bool more)
{
    RtfWriterState* st = g_rx;
    Status s;
    if (st->open_groups > 0) {
        rx_close_group();
        st->char_dirty = 1;
    }
    if ((s = rx_flush_pending())) return s;
    if ((s = close_cells())) return s;
    if ((s = rx_put_string("\\row\r\n"))) return s;
    cell_attributes(0);
    st->open_cells = 0;
    if ((s = rx_write_row_definition()) || (s = replay_row_text())) return s;
    if (st->cells_merged) {  // only a spanning cell leaves marks to clear
        for (int i = 0; i < RX_CELLS; ++i) st->cells[i].merge = 0;
        st->cells_merged = 0;
    }
    return more ? start_row_list() : (Status)ST_OK;
}

Status rx_group_table(uint8_t code, uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    Status s;
    // A note is written whole inside its cell: the table's tokens inside it (an import that ended
    // the table at the note's paragraph) leave the row alone.
    if (st->note_in_row) return ST_OK;
    if (code == TK_GROUP_TABLE && sub == TK_TABLE_CELL) return cell((const TableCellRecord*)d);
    if (sub == TK_TABLE_ROW || (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD)) {
        if (st->open_cells > 0 && st->row_head && (s = row_end(true))) return s;
        if (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD && (s = rx_put_string("\\pard \\page \\par\r\n")))
            return s;
        row_borders((const TableRowRecord*)d);
        return ST_OK;
    }
    if (sub == TK_TABLE_OFF) {
        // The end of a table the header began inside: it ends when the header does.
        if (st->collecting_hf && !st->row_head && st->hf_row_head) {
            st->hf_row_off = 1;
            return ST_OK;
        }
        return rx_end_table();
    }
    return ST_OK;
}

// The table's end: the open row is written after its definition, and the row list released.
Status rx_end_table()
{
    RtfWriterState* st = g_rx;
    Status s;
    {
        st->para_dirty = 1;
        if (!st->row_head) return ST_OK;
        if (st->open_groups > 0) {
            rx_close_group();
            st->char_dirty = 1;
        }
        if ((s = rx_flush_pending())) return s;
        bool any = st->open_cells > 0;
        if ((s = rx_put_string("\r\n")) || (s = close_cells())) return s;
        if (any && (s = rx_put_string("\\row\r\n"))) return s;
        if (st->frame_open && (s = rx_put_string("\\pard "))) return s;
        cell_attributes(0);
        st->table_ended = 1;
        st->open_cells = 0;
        if ((s = rx_write_row_definition()) || (s = replay_row_text())) return s;
        st->para_dirty = 1;
        return ST_OK;
    }
}
