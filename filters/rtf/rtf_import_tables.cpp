// rtf_import_tables.cpp - frames, boxes and tables of rtf_import: the frame words, the box emitter and
// box close, the table-row definition and the table, row and cell tokens.
#include <stddef.h>
#include <string.h>

#include "loss_report.h"
#include "rtf_import.h"

static void mark_framed()
{
    if (S->para_put.p.style == 0 && !S->in_stylesheet) G()->para.p.framed = 1;
}

void h_frame()
{
    uint16_t v = (uint16_t)S->param;
    switch (S->key_arg) {
    case 0: S->frame.posx = v; mark_framed(); break;
    case 1: S->frame.posy = v; mark_framed(); break;
    case 2: S->frame.width = v; mark_framed(); break;
    case 3: S->frame.distance = v; break;
    }
}

void h_halign()
{
    S->frame.halign = (uint8_t)S->key_arg;
    if (S->key_arg != 0) mark_framed();
}

void h_posxdist()
{
    uint16_t t = (uint16_t)((uint16_t)(S->sec.page_width - S->sec.margin_left - S->sec.margin_right) / 3u);
    uint16_t n = (uint16_t)S->param;
    S->frame.halign = n < t ? 0 : n > 2 * t ? 1 : 2;
    if (S->frame.halign) mark_framed();
}

void h_valign()
{
    S->frame.valign = (uint8_t)S->key_arg;
    S->frame.valign_set = 1;
    if (S->key_arg != 0) mark_framed();
}

void h_vref() { S->frame.vref = (uint8_t)S->key_arg; }
void h_href() { S->frame.href = (uint8_t)S->key_arg; }
void h_nowrap() { G()->para.p.no_wrap = 1; }

void emit_box(uint8_t kind)
{
    ParaProps& p = G()->para.p;
    FrameValues& f = S->frame;
    if (p.border_sides != S->box_sides_put || p.border_style != S->box_style_put || !S->box_seen[kind] ||
        S->hf_kind) {
        S->box_seen[kind] = 1;
        BoxOptions* o = (BoxOptions*)tdata();
        o->numbering = 1;
        o->shading = (uint8_t)(p.shading / 100);
        uint16_t w = 0;
        uint8_t s = p.border_style & 0x0F, sides = p.border_sides;
        if (p.border_style == 3) {
            if (sides & 0x21) w |= 1 << 4;
            if (sides & 0x22) w |= 5;
            if (sides & 0x28) w |= 5 << 8;
            if (sides & 0x24) w |= 1 << 12;
        } else {
            if (sides & 0x21) w |= (uint16_t)(s << 4);
            if (sides & 0x22) w |= s;
            if (sides & 0x28) w |= (uint16_t)(s << 8);
            if (sides & 0x24) w |= (uint16_t)(s << 12);
        }
        o->border = w;
        uint16_t sp = cvt(p.border_spacing);
        for (int i = 0; i < 4; i++) o->outside_spacing[i] = o->inside_spacing[i] = sp;
        emit(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + kind), sizeof(BoxOptions));
        S->box_sides_put = p.border_sides;
        S->box_style_put = p.border_style;
    }
    BoxRecord* r = (BoxRecord*)tdata();
    if (f.vref == 1) {
        r->anchor = 0x11;
        r->v_offset = r->position_30 = cvt(f.posy);
    } else if (f.valign_set) {
        r->anchor = (uint8_t)(f.valign * 4 + 1);
    } else {
        r->anchor = (f.width || kind == TK_BOX_FIGURE) ? 2 : 0;
    }
    uint8_t align = 0;
    if (f.href == 0) {
        if (f.halign == 4 || f.halign == 8) {
            align = 0;
            r->h_offset = cvt(f.posx);
        } else {
            align = f.halign & 3;
        }
    } else if (f.href == 1) {
        if (f.halign == 4 || f.halign == 8) {
            align = 4;
            r->h_offset = cvt(f.posx);
        } else {
            align = (uint8_t)((f.halign & 3) + 4);
        }
    } else {
        align = (uint8_t)((f.halign & 3) + 8);
        if (f.posx == 0 && f.posy == 0) {
            // A second record of the same box (a picture's close) keeps the margin saved first.
            if (!S->margin_saved) S->saved_margin_left = S->margin_left_put;
            S->margin_saved = 1;
            // A frame wider than the margin: the margin cannot go below the page edge.
            int32_t left = (int32_t)S->doc.margin_left - 3 * (int32_t)f.distance - (int32_t)f.width;
            uint16_t m = (uint16_t)(left < 0 ? 0 : left);
            S->margin_left_put = m;
            LeftRightMargins* lr = (LeftRightMargins*)tdata();
            BoxRecord keep = *r;
            g_sv->clear_memory(tdata(), sizeof(BoxRecord));
            lr->left = cvt(m);
            lr->right = cvt(S->margin_right_put);
            emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
            r = (BoxRecord*)tdata();
            *r = keep;
            align = 0;
        }
        if (align != 1 && align != 2) r->h_offset = r->position_28 = cvt(f.posx);
    }
    if (p.no_wrap) align |= 0x80;
    S->box_counter[kind]++;
    r->number = (uint16_t)(S->box_counter[kind] * 32 + 1);
    uint16_t width = f.width;
    if (kind == TK_BOX_FIGURE) {
        r->contents = S->box_contents;
        if (S->box_contents == BOX_CONTENTS_PICTURE) {
            uint16_t sx = S->pic[6] ? (uint16_t)S->pic[6] : 100;
            uint16_t sy = S->pic[7] ? (uint16_t)S->pic[7] : 100;
            width = (uint16_t)((uint32_t)(uint16_t)S->pic[4] * sx / 100u);
            if (S->pic[5]) r->height = r->height_105 = (uint16_t)((uint32_t)cvt((uint16_t)S->pic[5]) * sy / 100u);
        } else if (S->box_file[0]) {
            g_sv->copy_text(r->file_name, S->box_file, sizeof r->file_name);
        }
        p.framed = 0;
    } else {
        r->contents = BOX_CONTENTS_TEXT;
    }
    r->scale_x = S->pic[6] && kind == TK_BOX_FIGURE ? (uint16_t)S->pic[6] : 100;
    r->scale_y = S->pic[7] && kind == TK_BOX_FIGURE ? (uint16_t)S->pic[7] : 100;
    r->width = cvt((uint16_t)(2 * f.distance + width));
    bool height_set = r->height != 0;
    if (f.height && r->height == 0) {
        r->height = r->height_105 = cvt(f.height);
        height_set = true;
    }
    if (!height_set) align |= BOX_HEIGHT_AUTO;
    if (!width) {
        if (kind == TK_BOX_FIGURE) align = 0x33;
        else
            r->width = cvt((uint16_t)(S->doc.paper_width - p.left_indent - p.right_indent - S->doc.margin_left -
                                      S->doc.margin_right));
    }
    r->align = align;
    if (S->box_object) {
        r->object_flag = 1;
        g_sv->copy_text(r->file_name, S->object_name, sizeof r->file_name);
    }
    r->width_103 = r->width;
    S->frame_put = S->frame;
    emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
}

void close_box()
{
    S->para_put.p.framed = 0;
    S->text_box_open = 0;
    CharFormat keep = G()->chr;
    set_char_defaults(&G()->chr);
    emit_character_format_changes();
    uint8_t kind = TK_BOX_TEXT;
    if (S->caption_open) {
        S->caption_open = 0;
        emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
        kind = TK_BOX_FIGURE;
    }
    emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
    G()->chr = keep;
    if (S->margin_saved) {
        S->margin_saved = 0;
        S->margin_left_put = S->saved_margin_left;
        LeftRightMargins* lr = (LeftRightMargins*)tdata();
        lr->left = cvt(S->margin_left_put);
        lr->right = cvt(S->margin_right_put);
        emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
    }
}

void end_table()
{
    if (!S->table_open) return;
    bool comment = S->comment_depth != 0;
    if (comment) emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
    emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
    S->table_open = 0;
    g_sv->clear_memory(&S->row_put, sizeof S->row_put);
    S->row_put_cells = 0;
    if (S->sec.cols > 1) emit_simple(TK_COLUMNS_ON);
    if (comment) emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
}

static const uint8_t k_border_width[7] = {0, 9, 27, 26, 17, 43, 87};

static bool row_changed()
{
    const RowDef& a = S->row;
    const RowDef& b = S->row_put;
    if (a.left != b.left || a.gap != b.gap || a.align != b.align) return true;
    // Past the cells set since their \trowd (see h_trowd) both rows' cells are clear.
    unsigned set = S->cell_index > S->row_put_cells ? S->cell_index : S->row_put_cells;
    unsigned n = set < RTF_MERGE_CELLS ? set + 1u : (unsigned)RTF_MERGE_CELLS;
    for (unsigned i = 0; i < n; i++)
        if (a.cells[i].right != b.cells[i].right) return true;
    return !S->table_open;
}

void table_tokens()
{
    // A note or annotation is a destination of its own: its paragraphs neither end nor open the
    // table that holds its reference.
    if (S->in_footnote || S->in_annotation) return;
    ParaProps& c = G()->para.p;
    bool in_table = (c.flags & PF_IN_TABLE) != 0;
    if (!in_table) {
        if (S->table_open) end_table();
        S->prev_in_table = 0;
        return;
    }
    if (S->cell_index == 0) return;
    uint8_t cells = S->cell_index > RTF_CELLS ? RTF_CELLS : S->cell_index;
    if (S->new_row) {
        replay_header_footer_lists();
        if (row_changed()) {
            if (S->prev_in_table && S->table_open) {
                emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
                S->table_open = 0;
            }
            if (S->sec.cols > 1) emit_simple(TK_COLUMNS_END_EOL);
            S->row_put = S->row;
            S->row_put_cells = S->cell_index;
            S->cell_counter = 0;
            S->skip_cells = 0;
            S->cell_put = 9999;
            TableDefinition* d = (TableDefinition*)tdata();
            int16_t left = (int16_t)S->row.left;
            d->flags = left > 0 ? 4 : S->row.align;
            d->shading = c.shading ? (uint8_t)(c.shading / 100) : 10;
            d->column_count = cells;
            // The table's left edge from the page's edge, as the writers read it (they take the margin
            // off again); Word's \\trleft-108 puts it a little left of the margin, never before the edge.
            int32_t edge = (int32_t)left + (int32_t)S->margin_left_put;
            d->left_edge = cvt((uint16_t)(edge < 0 ? 0 : edge > 0xFFFF ? 0xFFFF : edge));
            d->left_edge_22 = cvt((uint16_t)(S->row.left + S->margin_left_put));
            uint8_t bw = k_border_width[c.border_style < 7 ? c.border_style : 0];
            uint16_t gap = S->row.gap < bw ? bw : S->row.gap;
            d->gutter_left = d->gutter_right = cvt((uint16_t)(gap - bw));
            d->carried_12[0] = 40;
            int32_t prev = left;
            for (uint8_t i = 0; i < cells; i++) {
                int32_t r = (int16_t)S->row.cells[i].right;
                d->width[i] = cvt((uint16_t)(r - prev));
                prev = r;
            }
            // A paragraph kept with the next one before a table: its block ends where the table
            // starts (the cells end with no paragraph end that would close it).
            if (S->block_open && S->after_keep_next && !S->table_open) {
                S->block_open = 0;
                emit_byte(TK_BLOCK_PROTECT, 0, BLOCK_PROTECT_END);
            }
            emit(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
            S->table_open = 1;
        }
    }
    S->prev_in_table = 1;
    if (S->cell_counter == 0) {
        S->skip_cells = 0;
        S->cell_counter = 1;
        S->new_row = 0;
        TableRowRecord* r = (TableRowRecord*)tdata();
        r->row_flags = S->row.height < 0 ? 1 : 3;
        r->height = cvt((uint16_t)(S->row.height < 0 ? -S->row.height : S->row.height));
        r->border_bytes = (uint8_t)(2 * cells);
        uint8_t words = cells < ROW_BORDER_WORDS ? cells : (uint8_t)ROW_BORDER_WORDS;
        for (uint8_t i = 0; i < words; i++) {
            const CellDef& cd = S->row.cells[i];
            uint16_t w = (uint16_t)((cd.border[0] & 7) | (cd.border[2] & 7) << 3 | (cd.border[1] & 7) << 8 |
                                    (cd.border[3] & 7) << 11);
            if (i < RTF_MERGE_CELLS && S->shaded_cell[i]) w |= ROW_BORDER_SHADED;
            r->border[i] = w;
        }
        // The record is put (and cleared, or kept) as far as it was written: the rest of the
        // buffer is zero as it was.
        emit(TK_GROUP_TABLE, TK_TABLE_ROW, (uint16_t)(offsetof(TableRowRecord, border) + 2u * words));
    }
    if (S->cell_counter <= cells && S->cell_counter != S->cell_put) {
        S->cell_put = S->cell_counter;
        uint8_t col = (uint8_t)(S->cell_counter - 1);
        if (S->skip_cells) {
            S->skip_cells--;
            return;
        }
        uint8_t span = (uint8_t)(1 + (col < RTF_MERGE_CELLS ? S->merge_count[col] : 0));
        TableCellRecord* r = (TableCellRecord*)tdata();
        r->column = col;
        r->col_span = span;
        r->row_span = 1;
        if (c.align) {
            r->flags |= CELL_OWN_ALIGN;
            r->align = c.align;
        }
        const CellDef& cd = S->row.cells[col];
        if (cd.has_border_colour) {
            r->colour_flags |= CELL_COLOUR_BORDER;
            g_sv->copy_memory(r->border_rgbp, cd.border_rgbp, 4);
        }
        if (cd.shaded) {
            r->colour_flags |= CELL_COLOUR_SHADING;
            g_sv->copy_memory(r->fore_rgbp, cd.fore_rgbp, 4);
            g_sv->copy_memory(r->back_rgbp, cd.back_rgbp, 4);
            r->pattern = cd.pattern;
        }
        S->skip_cells = (uint8_t)(span - 1);
        // Without colours only the fields before the formula were written: as far as those the
        // record is put (and cleared, or kept), the rest of the buffer being zero as it was.
        emit(TK_GROUP_TABLE, TK_TABLE_CELL,
             r->colour_flags ? (uint16_t)sizeof(TableCellRecord) : (uint16_t)offsetof(TableCellRecord, formula));
    }
}

void h_intbl()
{
    put_object_box_if_due();
    G()->para.p.flags |= PF_IN_TABLE;
    S->para_intbl_seen = 1;
    S->in_table = 1;
}

void h_trowd()
{
    if (in_nest_props()) return;
    h_pard();
    if (S->text_box_open) apply_pending_paragraph_format();
    // Only the cells up to the one being defined can have been set since the last \trowd (a cell's
    // words set the cell at cell_index, which only \cellx moves on, and only here back to 0): the
    // cells after them are clear already.
    static_assert(offsetof(RowDef, cells) + sizeof S->row.cells == sizeof S->row, "the cells end the row");
    unsigned set = S->cell_index < RTF_CELLS ? S->cell_index + 1u : (unsigned)RTF_CELLS;
    memset(&S->row, 0, offsetof(RowDef, cells) + set * sizeof(CellDef));
    memset(S->merge_count, 0, sizeof S->merge_count);
    memset(S->shaded_cell, 0, sizeof S->shaded_cell);
    S->skip_cells = 0;
    S->cell_index = 0;
    S->merge_start = 0;
    S->border_target = 0;
}

void h_trq()
{
    if (!in_nest_props()) S->row.align = (uint8_t)S->key_arg;
}

void h_rowval()
{
    if (in_nest_props()) return;
    switch (S->key_arg) {
    case 0: S->row.gap = (uint16_t)S->param; break;
    case 1: S->row.height = S->param; break;
    case 2: S->row.left = (uint16_t)S->param; break;
    }
}

void h_cellx()
{
    if (in_nest_props()) return;
    // Boundaries past the 64th cell are read and dropped.
    if (S->cell_index < RTF_CELLS) S->row.cells[S->cell_index].right = (uint16_t)S->param;
    if (S->cell_index < 255) S->cell_index++;
    S->border_target = 0;
}

void h_clmgf()
{
    if (!in_nest_props()) S->merge_start = S->cell_index;
}

void h_clmrg()
{
    if (in_nest_props()) return;
    if (S->merge_start < RTF_MERGE_CELLS && S->merge_count[S->merge_start] < 255) S->merge_count[S->merge_start]++;
}

void h_clbrdr()
{
    if (!in_nest_props()) S->border_target = (uint8_t)(S->key_arg + 1);
}

static void plain_colour(uint8_t* rgbp)
{
    int16_t n = S->param;
    uint8_t i = (n < 0 || n >= RTF_COLOURS) ? 0 : (uint8_t)n;
    rgbp[0] = S->colours_plain[i][0];
    rgbp[1] = S->colours_plain[i][1];
    rgbp[2] = S->colours_plain[i][2];
    rgbp[3] = 100;
}

void h_brdrcf()
{
    if (S->cell_index >= RTF_CELLS) return;
    CellDef& c = S->row.cells[S->cell_index];
    c.has_border_colour = 1;
    plain_colour(c.border_rgbp);
}

void h_clcolour()
{
    if (in_nest_props()) return;
    if (S->cell_index >= RTF_CELLS) return;
    CellDef& c = S->row.cells[S->cell_index];
    c.shaded = 1;
    plain_colour(S->key_arg == 0 ? c.fore_rgbp : c.back_rgbp);
}

void h_clpattern()
{
    if (in_nest_props()) return;
    if (S->cell_index >= RTF_CELLS) return;
    CellDef& c = S->row.cells[S->cell_index];
    c.shaded = 1;
    c.pattern = (uint8_t)S->key_arg;
}

void h_cell()
{
    if (in_nest_props()) return;
    if (S->cell_counter == 0 || S->cell_counter > S->cells_handled) {
        if (!S->formats_flushed && !apply_paragraph_found()) apply_pending_paragraph_format();
        emit_character_format_changes();
        if (S->list_unit_count) put_list_text();  // the number of an empty list paragraph
        S->cells_handled = S->cell_counter;
    }
    replay_header_footer_lists();
    if (S->cell_counter < 255) S->cell_counter++;
    S->formats_flushed = 0;
}

void h_row()
{
    if (in_nest_props()) return;
    S->cell_counter = 0;
    S->cells_handled = 0;
    S->cell_put = 9999;
    S->new_row = 1;
    G()->para.p.flags &= (uint8_t)~PF_IN_TABLE;
    S->in_table = 1;
    S->formats_flushed = 0;
}

// A nested table (\itap2 and deeper, \nestcell, \nesttableprops): its cells' text is read into
// the outer cell, a line each, and the flattening is reported once.
static void nesting_flattened()
{
    if (S->nested_reported) return;
    S->nested_reported = 1;
    report_loss(g_cc, ST_LEFT_OUT, 1, "nested tables (their text kept in the outer cell)");
}

void h_nestprops()
{
    if (!S->nest_props_depth) S->nest_props_depth = S->depth;
    nesting_flattened();
}

void h_itap()
{
    if (has_param() && S->param >= 2) nesting_flattened();
}

// A Word shape ({\shp{\*\shpinst ...{\shptxt ...}}{\shprslt ...}}): the text of its text box is read
// as paragraphs where it stands; the result group repeats it for older readers and is passed over
// when the box had its text.
void h_shape() { S->shape_text_seen = 0; }

void h_shapetext()
{
    S->shape_text_seen = 1;
    report_loss(g_cc, ST_LEFT_OUT, 1, "text boxes (their text kept as paragraphs)");
}

void h_shaperesult()
{
    if (S->shape_text_seen) skip_group();
}
