// amipro_export_layouts.cpp - Ami Pro export: tab rulers, text columns, page breaks and the
// "[lay]" sections of the page layouts.
#include "amipro_export.h"

namespace ami_export {

// as kind + 1, dot leaders with bit 0x8000.
void tab_ruler(const TabSetRecord* t)
{
    AmiExportState* st = g_st;
    int32_t base = t->base == TABSET_ABSOLUTE ? ami_twips_to_units(st->page.margin_left) : t->base;
    uint8_t count = 0;
    for (uint8_t i = 0; i < TABSET_STOPS && t->pos[i] != TABSET_NO_STOP; ++i)
        if ((int32_t)t->pos[i] >= base) ++count;
    PUT_LITERAL("<:R");
    if (count) {
        PUT_LITERAL("1,");
        put_number(count);
        for (uint8_t i = 0; i < TABSET_STOPS && t->pos[i] != TABSET_NO_STOP; ++i) {
            if ((int32_t)t->pos[i] < base) continue;
            uint8_t k = tabset_stop_kind(t, i);
            int32_t kind = (k & 3) + 1;
            if (k & TABSTOP_DOT_LEADER) kind |= 0x8000;
            put(',');
            put_number(kind);
            put(',');
            put_number(ami_units_to_twips((int32_t)t->pos[i] - base));
        }
    }
    put('>');
}

// The page layout's text columns. Ami Pro sets columns per page layout: a layout that differs goes
// out at the next page break.
void columns_definition(const ColumnDefinition* d)
{
    AmiExportState* st = g_st;
    uint8_t n = (uint8_t)(d->count_flags & 0x1F);
    if (n > 24) n = 24;
    st->page.column_count = n;
    st->defined_columns = n;
    for (uint8_t i = 0; i < 2 * n; ++i) st->page.column_edges[i] = (uint16_t)ami_units_to_twips(d->edges[i]);
}

// Tokens that set the document's own values: they may come before its head without ending it.
bool document_level(uint8_t code, uint8_t sub)
{
    if (code == TK_WIDOW_ORPHAN_ON || code == TK_WIDOW_ORPHAN_OFF) return true;
    if (code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_AUX) return true;
    if (code == TK_GROUP_MISC && sub == TK_MISC_KERNING) return true;
    return code == TK_GROUP_DOC || code == TK_GROUP_MARK;
}

// A page break; when the page values differ from the layout in force, the break starts a new
// layout, written to the layout stream under its number.
void page_break(void)
{
    AmiExportState* st = g_st;
    st->paged = 1;
    st->page.suppress = 0;  // a suppression holds for its page only
    st->break_due = 1;
}

// The page values that may follow a page break and still belong to the page it starts.
bool page_value(uint8_t code, uint8_t sub)
{
    if (code == TK_GROUP_PAGEFMT)
        return sub == TK_PAGEFMT_LR_MARGINS || sub == TK_PAGEFMT_TB_MARGINS || sub == TK_PAGEFMT_PAGE_SIZE ||
               sub == TK_PAGEFMT_SUPPRESS;
    if (code == TK_GROUP_DEF) return sub == TK_DEF_COLUMNS;
    if (code == TK_GROUP_DOC) return sub == TK_DOC_BINDING;
    return code == TK_COLUMNS_ON;
}

// The page break written once the values of the page it starts are known: with a new layout when
// they differ from the layout in force.
void write_page_break(void)
{
    AmiExportState* st = g_st;
    st->break_due = 0;
    st->page_text = 0;
    st->columns_changed = 0;
    if (st->head_fixed && memcmp(&st->page, &st->written, sizeof st->page)) {
        st->written = st->page;
        ++st->layout_number;
        PUT_LITERAL("<:p</@>");
        put_number(st->layout_number);
        put('>');
        uint8_t target = st->target;
        st->target = TO_LAYOUTS;
        layout_section(&st->page, st->layout_number);
        st->target = target;
    } else {
        PUT_LITERAL("<:p<* >>");
    }
    st->text_written = 1;
    paragraph_end();
}

// One page's values: size, margins, then the text columns (or one column of the text width with
// ten tab stops).
void layout_page(const AmiLayoutValues* v, uint16_t left, uint16_t right)
{
    const int32_t values[] = {v->page_height, v->page_width, 1, left, v->margin_bottom, 1,
                              v->margin_top, right, 0, 0, 0, 0, 0, 2};
    value_lines(values, 2);
    if (v->column_count >= 2) {
        value_line(v->column_count, 2);
        for (uint8_t i = 0; i < 2 * v->column_count; ++i) value_line(v->column_edges[i], 2);
    } else {
        value_line(1, 2);
    }
}

uint16_t layout_flags(const AmiLayoutValues* v)
{
    uint16_t f = AMI_LAYOUT_FLAGS;
    if (v->suppress & 0x0C) f |= AMI_LAYOUT_SUPPRESS_LOW;
    if (v->suppress & 0x30) f |= AMI_LAYOUT_SUPPRESS_HIGH;
    if (v->landscape) f |= AMI_LAYOUT_LANDSCAPE;
    if (v->page_height > AMI_OVERSIZE_TWIPS || v->page_width > AMI_OVERSIZE_TWIPS) f |= AMI_LAYOUT_OVERSIZE;
    return f;
}

// The frame of one header or footer part of a page layout, with an empty text: the headers and
// footers themselves are codes in the body. Headers span the top margin, footers the bottom one.
void layout_hf_frame(const char* name, int32_t flags, const AmiLayoutValues* v, bool footer)
{
    int32_t height = v->page_height, width = v->page_width;
    int32_t top = footer ? height - v->margin_bottom : 0, bottom = footer ? height : v->margin_top;
    int32_t inner = footer ? 360 : 72, outer = footer ? height - 1368 : 360;
    int32_t text_width = width - v->margin_left - v->margin_right;
    put('\t');
    put_text(name);
    PUT_LITERAL("\r\n\t[lyfrm]\r\n");
    const int32_t frame[] = {1, flags, 0, top, width, bottom, 1, 1, 3, 1, 0, 0, 0};
    value_lines(frame, 2);
    PUT_LITERAL("\t[frmlay]\r\n");
    const int32_t lay[] = {bottom, width, 1, 1440, inner, 1, outer, v->margin_left, 0, 1, 0, 1, 1, 0, 1,
                           v->margin_left, text_width > 0 ? text_width : 1, 0};
    value_lines(lay, 2);
    PUT_LITERAL("\t[txt]\r\n>\r\n");
}

// A "[lay]" section: "Standard" for the first layout, the number for the later ones.
void layout_section(const AmiLayoutValues* v, uint16_t number)
{
    PUT_LITERAL("[lay]\r\n");
    if (number) value_line(number);
    else text_line("Standard");
    value_line(layout_flags(v));
    PUT_LITERAL("\t[rght]\r\n");
    layout_page(v, v->margin_left, v->margin_right);
    if (v->gutter) {  // a left page: the binding offset on its inner (right) side
        PUT_LITERAL("\t[lft]\r\n");
        layout_page(v, v->margin_left, (uint16_t)(v->margin_right + v->gutter));
    }
    layout_hf_frame("[hlft]", 3008, v, false);
    layout_hf_frame("[hrght]", 11200, v, false);
    layout_hf_frame("[flft]", 5056, v, true);
    layout_hf_frame("[frght]", 13248, v, true);
    PUT_LITERAL("[elay]\r\n");
}

}  // namespace ami_export
