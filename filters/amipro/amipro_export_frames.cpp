// amipro_export_frames.cpp - Ami Pro export: "[frm]" sections of text frames and tables, table
// cells and rows, and headers and footers (held while a table, note or frame is open).
#include "amipro_export.h"

namespace ami_export {

// A "[frm]" section in the frame stream: the number, the flags, position and size (twips), the fixed
// values, then "[frmlay]" with the extent (down, then across) and the distances.
void frame_head(uint32_t flags, int32_t x, int32_t y, int32_t width, int32_t height)
{
    AmiExportState* st = g_st;
    uint8_t keep = st->target;
    st->target = TO_FRAMES;
    // The lines of the values, the fixed ones as written text: the number, the flags, x, y, width,
    // height, 1, 1, 1, 1, 0, 16777215, 1, the number, 0, the width; then "[frmlay]" with height,
    // width, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0.
    uint8_t text[512];
    uint32_t n = 0;
    memcpy(text, "[frm]\r\n", 7);
    n = 7;
    const int32_t head[] = {st->anchor, (int32_t)flags, x, y, width, height};
    for (int32_t v : head) n += make_value_line(text + n, v, 1);
    static const char FIXED[] = "\t1\r\n\t1\r\n\t1\r\n\t1\r\n\t0\r\n\t16777215\r\n\t1\r\n";
    memcpy(text + n, FIXED, sizeof FIXED - 1);
    n += (uint32_t)sizeof FIXED - 1;
    n += make_value_line(text + n, st->anchor, 1);
    memcpy(text + n, "\t0\r\n", 4);
    n += 4;
    n += make_value_line(text + n, width, 1);
    memcpy(text + n, "\t[frmlay]\r\n", 11);
    n += 11;
    n += make_value_line(text + n, height, 2);
    n += make_value_line(text + n, width, 2);
    static const char LAY[] = "\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n"
                              "\t\t2\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n";
    memcpy(text + n, LAY, sizeof LAY - 1);
    n += (uint32_t)sizeof LAY - 1;
    put_bytes(text, n);
    st->target = keep;
}

void anchor_code(char letter)
{
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    begin_paragraph();
    PUT_LITERAL("<:");
    put((uint8_t)letter);
    put_number(st->anchor);
    put('>');
    st->text_written = 1;
    st->anchor++;
}

void table_definition(void)
{
    AmiExportState* st = g_st;
    if (st->in_table || st->in_box || st->in_note || st->in_hf) {
        // A table cannot stand there: its cells are text of what holds it, its end ends nothing else.
        if (st->inner_tables < 255) st->inner_tables++;
        return;
    }
    const TableDefinition* t = (const TableDefinition*)g_cc->token->data;
    uint16_t columns = t->column_count ? t->column_count : 1;
    if (columns > 64) columns = 64;
    st->in_table = 1;
    st->table_rows = t->row_count;
    st->table_columns = columns;
    st->table_row = 0;
    st->cell_open = 0;
    int32_t total = 0;
    for (uint16_t c = 0; c < columns; ++c) total += ami_units_to_twips(t->width[c] ? t->width[c] : 1200);
    frame_head(AMI_FRAME_FLAGS_TABLE, ami_units_to_twips(t->left_edge), 0, total, 345 * (int32_t)t->row_count + 1440);
    st->target = TO_FRAMES;
    PUT_LITERAL("\t[tbl]\r\n");
    value_line(t->row_count, 2);
    value_line(columns, 2);
    value_line(345, 2);
    value_line(0, 2);
    value_line(ami_units_to_twips(t->width[0] ? t->width[0] : 1200), 2);
    value_line(0, 2);
    value_line(1, 2);
    PUT_LITERAL("\t[w]\r\n");
    for (uint16_t c = 0; c < columns; ++c) {
        PUT_LITERAL("\t\t");
        put_number(c);
        put(',');
        put_number(ami_units_to_twips(t->width[c] ? t->width[c] : 1200));
        PUT_LITERAL(",0,0,0\r\n");
    }
    PUT_LITERAL("\t[e]\r\n");
    PUT_LITERAL("\t[data]\r\n");
}

// A row border word as four line-style nibbles: top, left, bottom, right from the lowest up.
static int32_t line_styles(uint16_t w)
{
    static const uint8_t STYLE[8] = {0, 1, 8, 1, 13, 4, 6, 1};
    uint8_t kinds[4] = {border_top(w), border_left(w), border_bottom(w), border_right(w)};
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (int32_t)STYLE[kinds[i]] << (4 * i);
    return v;
}

// The border words of the row's first 64 cells, its runs spread out in one pass (0 where the row
// gives none), as table_row_cell_border finds them cell by cell.
void row_borders(const TableRowRecord* r)
{
    AmiExportState* st = g_st;
    unsigned words = r->border_bytes / 2u;
    if (words > ROW_BORDER_WORDS) words = ROW_BORDER_WORDS;
    unsigned cell = 0;
    for (unsigned i = 0; i < words && cell < 64; ++i) {
        uint16_t w = r->border[i];
        unsigned span = 1;
        if (w & ROW_BORDER_RUN) {
            if (i + 1 >= words) break;
            span = w & 0xFFu;
            w = r->border[++i];
        }
        for (unsigned k = 0; k < span && cell < 64; ++k) st->row_border[cell++] = w;
    }
    while (cell < 64) st->row_border[cell++] = 0;
}

void close_cell(void)
{
    if (!g_st->cell_open) return;
    PUT_LITERAL("\r\n>\r\n");
    g_st->cell_open = 0;
}

void table_token(uint8_t code, uint8_t sub)
{
    AmiExportState* st = g_st;
    if (st->inner_tables) {
        if (sub == TK_TABLE_OFF) {
            st->inner_tables--;
        } else if (code == TK_GROUP_TABLE && sub == TK_TABLE_CELL &&
                   ((const TableCellRecord*)g_cc->token->data)->column) {
            begin_paragraph();
            put('\t');  // the cells apart
            st->text_written = 1;
        }
        return;
    }
    if (!st->in_table) return;
    bool row = (code == TK_GROUP_TABLE && sub == TK_TABLE_ROW) ||
               (code == TK_GROUP_TABLEPG && (sub == TK_TABLEPG_ROW_SOFT || sub == TK_TABLEPG_ROW_HARD));
    bool end = sub == TK_TABLE_OFF;
    if (row) {
        st->table_row++;
        row_borders((const TableRowRecord*)g_cc->token->data);
    } else if (code == TK_GROUP_TABLE && sub == TK_TABLE_CELL) {
        const TableCellRecord* c = (const TableCellRecord*)g_cc->token->data;
        if (c->col_span & CELL_ROW_SPAN_CONT) return;  // covered by the cell above: no cell line
        close_cell();
        uint8_t align = (c->flags & CELL_OWN_ALIGN) ? c->align : 0;
        static const uint8_t FORMAT[5] = {8, 32, 24, 16, 16};
        uint8_t down = c->row_span ? (uint8_t)(c->row_span - 1) : 0;
        uint8_t across = (uint8_t)(c->col_span & CELL_SPAN_MASK);
        across = across ? (uint8_t)(across - 1) : 0;
        // The cell's line: row, column, format, rows and columns spanned, 0, line styles, 1, the flag.
        uint8_t line[8 * 12 + 8];
        uint32_t n = decimal(line, st->table_row ? st->table_row - 1 : 0);
        line[n++] = ',';
        n += decimal(line + n, c->column);
        line[n++] = ',';
        n += decimal(line + n, FORMAT[align <= 4 ? align : 0]);
        line[n++] = ',';
        n += decimal(line + n, down);
        line[n++] = ',';
        n += decimal(line + n, across);
        memcpy(line + n, ",0,", 3);
        n += 3;
        n += decimal(line + n, line_styles(c->column < 64 ? st->row_border[c->column] : 0));
        memcpy(line + n, ",1,", 3);
        n += 3;
        line[n++] = (c->flags & 0x40) ? '1' : '0';
        line[n++] = '\r';
        line[n++] = '\n';
        put_bytes(line, n);
        st->cell_open = 1;
        st->text_written = 1;
    } else if (end) {
        close_cell();
        PUT_LITERAL("\t[e]\r\n");
        st->in_table = 0;
        anchor_code('t');
        PUT_LITERAL("\r\n\r\n");
        st->text_written = 0;
        st->para_open = 0;
    }
}

void box(uint8_t sub)
{
    AmiExportState* st = g_st;
    if (sub != TK_BOX_TEXT || st->in_table || st->in_note || st->in_hf) {
        st->skip_box = (uint8_t)!st->skip_box;  // other boxes: their contents (captions) go on in place
        if (st->skip_box && sub == TK_BOX_EQUATION) report_loss(g_cc, ST_LEFT_OUT, 1, "equations written as plain text");
        return;
    }
    if (!st->in_box) {
        st->in_box = 1;
        const BoxRecord* r = (const BoxRecord*)g_cc->token->data;
        int32_t w = r->width ? ami_units_to_twips(r->width) : 2880, h = r->height ? ami_units_to_twips(r->height) : 1440;
        frame_head(AMI_FRAME_FLAGS_TEXT, ami_units_to_twips(r->h_offset), ami_units_to_twips(r->v_offset), w, h);
        st->target = TO_FRAMES;
        PUT_LITERAL("\t[txt]\r\n");
        st->text_written = 0;
        st->para_open = 0;
    } else {
        PUT_LITERAL("\r\n>\r\n");
        st->in_box = 0;
        anchor_code('A');
    }
}

// The end of a header or footer written to the held stream: back to the text it stood in.
void end_held_header(void)
{
    AmiExportState* st = g_st;
    if (!st->hf_held) return;
    st->hf_held = 0;
    st->target = st->held_saved_target;
    st->text_written = st->held_text_written;
    st->para_open = st->held_para_open;
}

// Held headers and footers go into the body once the body is written again, outside every note,
// frame and table; the held stream is then closed (a new one is opened when needed).
void write_held(void)
{
    AmiExportState* st = g_st;
    if (!st->held || st->in_note || st->in_box || st->in_table || st->in_hf || st->target != TO_BODY) return;
    if (!st->line_start) PUT_LITERAL("\r\n");
    Status s = copy_stream(st->held, st->body);
    if (s && !st->write_status) st->write_status = s;
    g_sv->close_file(&st->held);
    st->held = nullptr;
    st->text_written = 1;
}

void header_footer(uint8_t sub)
{
    AmiExportState* st = g_st;
    bool footer = sub == TK_HF_FOOTER_A || sub == TK_HF_FOOTER_B;
    if (st->in_hf) {
        put('>');
        st->in_hf = 0;
        st->text_written = 1;
        end_held_header();
        return;
    }
    uint8_t occurrence = g_cc->token->data[0];
    int32_t e = occurrence == HF_EVEN_PAGES ? 5 : occurrence == HF_ODD_PAGES ? 9 : 13;
    if (footer) e++;
    if (st->in_note || st->in_box || st->in_table) {
        // A body code: it cannot stand in the note, frame or table text, so it is held and
        // written to the body after them.
        if (!st->held && status_low(g_sv->open_file(&st->held, nullptr, FILE_WRITE)) != ST_OK) {
            st->held = nullptr;
            st->in_hf = 2;  // its text is dropped up to its closing token
            st->skip_depth = 1;
            report_loss(g_cc, ST_LEFT_OUT, 1, "header or footer inside a table, note or frame");
            return;
        }
        st->hf_held = 1;
        st->held_saved_target = st->target;
        st->held_text_written = st->text_written;
        st->held_para_open = st->para_open;
        st->target = TO_HELD;
    } else {
        begin_paragraph();
    }
    put_text(footer ? "<:h<*" : "<:H<*");
    put((uint8_t)(e + 32));
    put('>');
    st->in_hf = 1;
    st->text_written = 1;
    if (occurrence == HF_DISCONTINUE) {  // an empty part ends the earlier one
        put('>');
        st->in_hf = 0;
        st->skip_depth = 0;
        st->in_hf = 2;
        end_held_header();
    }
}

}  // namespace ami_export
