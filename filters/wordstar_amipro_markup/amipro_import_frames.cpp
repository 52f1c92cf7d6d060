// amipro_import_frames.cpp - Ami Pro import: anchored and unanchored text frames, tables and page
// layouts, read by seeking to the sections indexed before the body and back.
#include <string.h>

#include "amipro_import.h"
#include "token_records.h"

// Turns text that Ami Pro keeps outside the body flow into token records: framed text, tables,
// headers, footers and page dimensions. Text takes the same route each time: emit an opening
// token, let ami_read_body handle the content, flush, then emit what follows. The functions share
// ami.st, whose depth counter limits nesting and whose margins, set by a layout, place the left
// edge of later tables. ami_read_frame goes back to the body afterwards, while
// ami_emit_unanchored_frames and ami_apply_layout leave the input where reading stopped.
enum : uint16_t { TABLE_COLUMNS_MAX = 64, CELLS_MAX = 4096 };

// Values of the current section's lines until the sub-section `until` or the next section.
static void read_values(int32_t* out, uint8_t count)
{
    for (uint8_t i = 0; i < count; ++i) out[i] = ami_read_number();
}

// Needs the input at the frame's indexed section, which both callers seek to. The closing token
// goes out even without a "txt" sub-section, so box tokens stay paired.
static void text_frame(AmiFrame* f)
{
    int32_t v[4];
    read_values(v, 4);  // number, flags, x and y
    BoxRecord* box = (BoxRecord*)ami_data();
    box->anchor = 16;
    box->h_offset = (uint16_t)ami_twips_to_units(v[2] < 0 ? 0 : v[2] > 65535 ? 65535 : v[2]);
    box->v_offset = (uint16_t)ami_twips_to_units(v[3] < 0 ? 0 : v[3] > 65535 ? 65535 : v[3]);
    box->scale_x = box->scale_y = 100;
    box->contents = 16;
    box->frame_number = f->number;
    ami_emit(TK_GROUP_BOX, TK_BOX_TEXT, 400);
    if (ami_find_subsection("txt", 0)) {
        AmiImportState* st = ami.st;
        // Reading the frame's text can change the shared mode and paragraph state, so both are put
        // back for the text around the anchor.
        uint8_t saved_mode = st->mode, saved_start = st->para_start;
        st->depth++;
        ami_read_body(false);
        st->depth--;
        st->mode = saved_mode;
        st->para_start = saved_start;
    }
    ami_flush_text();
    ami_emit(TK_GROUP_BOX, TK_BOX_TEXT, 0);
}

// The numbers of a cell line: row and column first.
static bool cell_line(int32_t* row, int32_t* column)
{
    char* line = ami.st->line;
    ami_read_line(line, AMI_LINE_MAX);
    const char* p = line;
    int32_t v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        // A line such as "12,3,0" gives row 12 and column 3; a line with one number fails on the
        // second pass and leaves the outputs untouched. Digits stop once the value reaches 100000,
        // so it can't overflow.
        if (*p < '0' || *p > '9') return false;
        while (*p >= '0' && *p <= '9' && v[k] < 100000) v[k] = v[k] * 10 + (*p++ - '0');
        if (*p == ',') ++p;
    }
    *row = v[0];
    *column = v[1];
    return true;
}

static void table(void)
{
    AmiImportState* st = ami.st;
    if (!ami_find_subsection("tbl", 0)) return;
    // Declarators are evaluated in order, so the first number is the row count, the second the
    // columns.
    int32_t rows = ami_read_number(), columns = ami_read_number();
    if (columns < 1) columns = 1;
    if (columns > TABLE_COLUMNS_MAX) columns = TABLE_COLUMNS_MAX;
    if (rows < 0) rows = 0;
    ami_read_number();
    ami_read_number();
    int32_t width = ami_read_number();
    if (width <= 0) width = 1440;
    TableDefinition* t = (TableDefinition*)ami_data();
    t->column_count = (uint16_t)columns;
    t->left_edge = st->margin_left;
    t->gutter_left = 100;
    t->gutter_right = 100;
    for (int32_t c = 0; c < columns; ++c) {
        t->width[c] = (uint16_t)ami_twips_to_units(width);
        t->col_align[c] = 0x20;
    }
    t->row_count = (uint16_t)(rows > 0xFFFF ? 0xFFFF : rows);
    ami_emit(TK_GROUP_DEF, TK_DEF_TABLE, 190);
    bool have_data = ami_find_subsection("data", 0);
    int32_t current_row = -1;
    // The counter also rises for lines that hold no cell, so the loop gives up after 4096 tries
    // whatever the data contains.
    for (uint16_t cells = 0; have_data && cells < CELLS_MAX && ami_ok(); ++cells) {
        uint32_t at = ami_tell();
        uint8_t first = ami_get();
        if (!ami_ok()) break;
        ami_unget();
        if (first == '[') {
            ami_seek(at);
            break;
        }
        int32_t row = 0, column = 0;
        if (!cell_line(&row, &column)) {
            if (first == '\t') break;  // "[e]", "[tble]": the end of the cells
            continue;
        }
        // Rows are derived from the cell lines: row numbers 1, 1, 2 give two row tokens. The start
        // value of -1, which cell_line never returns, makes the first cell open a row.
        if (row != current_row) {
            current_row = row;
            TableRowRecord* r = (TableRowRecord*)ami_data();
            r->row_flags = 3;
            r->height = 401;
            r->border_bytes = 0;
            ami_emit(TK_GROUP_TABLE, TK_TABLE_ROW, 0);
        }
        TableCellRecord* c = (TableCellRecord*)ami_data();
        c->column = (uint8_t)(column < 0 ? 0 : column > 255 ? 255 : column);
        c->col_span = 1;
        c->row_span = 1;
        c->align = 32;
        ami_emit(TK_GROUP_TABLE, TK_TABLE_CELL, 0);
        uint8_t saved_mode = st->mode;
        st->depth++;
        ami_read_body(false);
        st->depth--;
        st->mode = saved_mode;
        ami_flush_text();
    }
    ami_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
}

// An anchored frame or table: read where it was indexed, then back to the body.
void ami_read_frame(uint16_t number, bool is_table)
{
    AmiImportState* st = ami.st;
    if (st->depth >= AMI_DEPTH_MAX) return;
    for (uint16_t i = 0; i < st->frame_count; ++i) {
        AmiFrame* f = &st->frames[i];
        if (f->number != number || f->table != (is_table ? 1 : 0)) continue;
        if (f->reading) return;  // a frame inside itself is not read again
        if (!is_table && (f->kind & 7) != 1) return;  // pictures and other frames have no text here
        uint32_t body = ami_tell();
        // Set before the section is read, so that a reference to this frame from within its own
        // text returns at the test above.
        f->reading = 1;
        // Each nested text frame adds two to depth, one here and one in text_frame.
        st->depth++;
        ami_seek(f->position);
        if (is_table) table();
        else text_frame(f);
        st->depth--;
        f->reading = 0;
        uint16_t keep = st->status;
        // A frame stored last in the file can run into the end of the input; the body still has
        // bytes to read, so only other errors are kept.
        if (keep == ST_END_OF_INPUT) st->status = ST_OK;
        ami_seek(body);
        return;
    }
}

// Picks frames numbered 0xFFFE whose whole kind is 1, where anchored ones need only the low three
// bits to match. End of input is cleared after each frame, or the loop would stop before the rest.
void ami_emit_unanchored_frames(void)
{
    AmiImportState* st = ami.st;
    for (uint16_t i = 0; i < st->frame_count && ami_ok(); ++i) {
        AmiFrame* f = &st->frames[i];
        if (f->number != 0xFFFE || f->kind != 1) continue;
        f->reading = 1;
        ami_seek(f->position);
        text_frame(f);
        f->reading = 0;
        if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
    }
}

// ---- page layouts ----------------------------------------------------------------------------------

static void layout_margins(const int32_t* v)
{
    AmiImportState* st = ami.st;
    // The values come in the layout's own order: height is entry 0, width 1, left 3, bottom 4, top
    // 6 and right 7; entries 2 and 5 are not used.
    uint16_t height = (uint16_t)ami_twips_to_units(v[0]), width = (uint16_t)ami_twips_to_units(v[1]);
    if (height && width && (height != st->page_height || width != st->page_width)) {
        st->page_height = height;
        st->page_width = width;
        PageSizeRecord* p = (PageSizeRecord*)ami_data();
        p->height = height;
        p->width = width;
        p->paper_type = 1;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 0);
    }
    uint16_t left = (uint16_t)ami_twips_to_units(v[3]), bottom = (uint16_t)ami_twips_to_units(v[4]);
    uint16_t top = (uint16_t)ami_twips_to_units(v[6]), right = (uint16_t)ami_twips_to_units(v[7]);
    if (left != st->margin_left || right != st->margin_right) {
        st->margin_left = left;
        st->margin_right = right;
        LeftRightMargins* m = (LeftRightMargins*)ami_data();
        m->left = left;
        m->right = right;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 0);
    }
    if (top != st->margin_top || bottom != st->margin_bottom) {
        st->margin_top = top;
        st->margin_bottom = bottom;
        TopBottomMargins* m = (TopBottomMargins*)ami_data();
        m->top = top;
        m->bottom = bottom;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 0);
    }
}

// The text of a header or footer part: nothing when it is empty.
static void layout_text(uint8_t part)
{
    AmiImportState* st = ami.st;
    static const uint8_t SUBS[4] = {TK_HF_HEADER_A, TK_HF_HEADER_B, TK_HF_FOOTER_A, TK_HF_FOOTER_B};
    uint8_t b = 0;
    for (int i = 0; i < 16 && ami_ok(); ++i) {
        b = ami_get();
        if (b != '\r' && b != '\n') break;
    }
    if (!ami_ok()) return;
    // An empty part sends tokens only if the same part had text before: an opening and a closing
    // token with nothing between them.
    if (b == '>') {
        if (st->hf_seen[part]) {
            ami_emit(TK_GROUP_HF, SUBS[part], 0);
            ami_emit(TK_GROUP_HF, SUBS[part], 0);
        }
        return;
    }
    ami_unget();
    ami_data()[0] = (part & 1) ? HF_ODD_PAGES : (st->hf_seen[part + 1] ? HF_EVEN_PAGES : HF_EVERY_PAGE);
    ami_emit(TK_GROUP_HF, SUBS[part], 0);
    st->hf_seen[part] = 1;
    uint8_t saved_mode = st->mode;
    st->mode |= AMM_IN_HF;
    st->depth++;
    ami_read_body(false);
    st->depth--;
    st->mode = saved_mode;
    ami_flush_text();
    ami_emit(TK_GROUP_HF, SUBS[part], 0);
}

// Chooses the last layout with the given name, or the first in the index when none matches; with
// no layouts at all nothing is sent.
void ami_apply_layout(const char* name)
{
    AmiImportState* st = ami.st;
    const AmiLayout* l = nullptr;
    for (uint16_t i = 0; i < st->layout_count; ++i)
        if (!strcmp(st->layouts[i].name, name)) l = &st->layouts[i];
    if (!l && st->layout_count) l = &st->layouts[0];
    if (!l || st->depth >= AMI_DEPTH_MAX) return;
    st->depth++;
    ami_seek(l->position);
    char* line = st->line;
    int8_t part = -1;  // 0..3 header and footer parts, 4 the right page
    int32_t values[8];
    uint8_t filled = 0;
    for (int guard = 0; guard < 5000 && ami_ok(); ++guard) {
        uint8_t first = ami_get();
        if (!ami_ok()) break;
        ami_unget();
        // A bracket in the first column ends the layout; the tests on line[0] below are for tags
        // that stood further in on their line.
        if (first == '[') break;  // "[elay]"
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] == '[') {
            if (part == 4 && filled >= 8) layout_margins(values);
            filled = 0;
            // The tags [lyfrm] and [frmlay] leave part alone, so a [txt] below them still belongs
            // to the header or footer named before; other unknown tags reset it.
            if (!strcmp(line, "[rght]")) part = 4;
            else if (!strcmp(line, "[hrght]")) part = 0;
            else if (!strcmp(line, "[hlft]")) part = 1;
            else if (!strcmp(line, "[frght]")) part = 2;
            else if (!strcmp(line, "[flft]")) part = 3;
            else if (!strcmp(line, "[txt]") && part >= 0 && part < 4) layout_text((uint8_t)part);
            else if (strcmp(line, "[lyfrm]") && strcmp(line, "[frmlay]")) part = -1;
            continue;
        }
        if (part == 4 && filled < 8) {
            const char* p = line;
            int32_t v = 0;
            while (*p >= '0' && *p <= '9' && v < 10000000) v = v * 10 + (*p++ - '0');
            values[filled++] = v;
        }
    }
    // Covers a right page that comes last in the layout, with no tag after it to apply its
    // margins.
    if (part == 4 && filled >= 8) layout_margins(values);
    st->depth--;
    if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
}
