// block512_export_format.cpp - chained 512-byte-block export: format lines (spacing, ruler with tab
// stops and text columns), and headers and footers captured and written where the format wants them.
#include "block512_export.h"

#include "token_records.h"
#include "tokens.h"

// The ruler covers columns left margin + 2 up to the right margin column. A right margin past the
// page, or past the widest ruler, is clamped so the ruler always ends.
static uint16_t right_margin_column(void)
{
    const B512ExportState* st = block512_out_state();
    int32_t cw = st->char_width ? (int32_t)st->char_width : (int32_t)B512_WIDTH_10;
    int32_t used = (int32_t)st->page_width - (int32_t)st->right_margin;
    int32_t column = used > 0 ? used / cw : 0;
    int32_t start = st->left_column + 2;
    if (column < start) column += 2;
    if (column < start) column = start;
    if (column > start + B512_MAX_COLUMN) column = start + B512_MAX_COLUMN;
    return (uint16_t)column;
}

static uint8_t ruler_byte(uint16_t c, uint16_t* next_tab)
{
    const B512ExportState* st = block512_out_state();
    uint16_t cw = st->char_width ? st->char_width : (uint16_t)B512_WIDTH_10;
    while (*next_tab < B512_MAX_TABS && st->tabs[*next_tab] != TABSET_NO_STOP && st->tabs[*next_tab] / cw < c)
        (*next_tab)++;
    if ((st->page_bits & BLOCK512_OUT_COLUMNS_ON) && st->column_count > 1) {
        for (uint8_t j = 0; j < st->column_count; j++) {
            if (st->column_left[j] == c) return B512_RULER_LEFT;
            if (st->column_right[j] == c) return B512_RULER_RIGHT;
        }
    }
    if (*next_tab < B512_MAX_TABS && st->tabs[*next_tab] != TABSET_NO_STOP && st->tabs[*next_tab] / cw == c) {
        (*next_tab)++;
        return B512_TAB;
    }
    return B512_RULER_PLAIN;
}

void block512_out_format_line(void)
{
    uint16_t right = right_margin_column();
    block512_out_write(B512_FORMAT_LINE);
    block512_out_write(b512_spacing_char(block512_out_state()->spacing_code));
    uint16_t next_tab = 0;
    const uint8_t snaking = BLOCK512_OUT_COLUMNS_ON | BLOCK512_OUT_NEWSPAPER;
    bool newspaper = (block512_out_state()->page_bits & snaking) == snaking && block512_out_state()->column_count > 1;
    for (uint16_t c = (uint16_t)(block512_out_state()->left_column + 2); c < right; c++) {
        uint8_t b = ruler_byte(c, &next_tab);
        block512_out_write(b);
        if (newspaper && b == B512_RULER_RIGHT) {
            // The first column's right edge, the count, and the gutter up to the second column.
            const B512ExportState* st = block512_out_state();
            block512_out_write((uint8_t)('0' + st->column_count));
            for (uint16_t g = (uint16_t)(c + 2); g < st->column_left[1] && g < c + B512_MAX_COLUMN; g++)
                block512_out_write(B512_RULER_PLAIN);
            break;
        }
    }
    block512_out_write(B512_HARD_RETURN);
    B512ExportState* st = block512_out_state();
    st->page_bits &= (uint8_t)~BLOCK512_OUT_FORMAT_CHANGED;
    st->current_column = 1;
}

// ---- headers and footers --------------------------------------------------------------------

static bool applies(uint8_t occurrence, uint16_t page)
{
    return occurrence == HF_EVERY_PAGE || (occurrence == HF_ODD_PAGES && (page & 1)) ||
           (occurrence == HF_EVEN_PAGES && !(page & 1));
}

// Slot a (or a + 1) when its captured text applies to the current page; -1 when neither does.
static int chosen_slot(uint8_t a)
{
    const B512ExportState* st = block512_out_state();
    if (applies(st->slot_occurrence[a], st->page_number)) return a;
    if (applies(st->slot_occurrence[a + 1], st->page_number)) return a + 1;
    return -1;
}

static void write_captured(int slot, uint8_t mark)
{
    B512ExportState* st = block512_out_state();
    st->slot_occurrence[slot] = 0;
    uint16_t n = st->slot_length[slot];
    for (uint16_t i = 0; i < n; i++) block512_out_write(block512_out_state()->capture[slot][i]);
    if (n == 0 || block512_out_state()->capture[slot][n - 1] != B512_HARD_RETURN) block512_out_write(B512_HARD_RETURN);
    block512_out_write(mark);
}

void block512_out_page_header(void)
{
    int slot = chosen_slot(0);
    if (slot < 0) return;
    block512_out_write(B512_HEADER);
    block512_out_write(B512_HARD_RETURN);
    write_captured(slot, B512_HEADER);
    block512_out_write(B512_HARD_RETURN);
}

void block512_out_footer_step(uint8_t code)
{
    int slot = chosen_slot(2);
    if (slot < 0) {
        if (code == TK_HARD_RETURN_SOFT_PAGE) block512_out_write(B512_HARD_RETURN);
        return;
    }
    uint8_t last = block512_out_state()->last_byte;
    if (last != B512_HARD_RETURN && last != B512_COLUMNS_END) block512_out_write(B512_HARD_RETURN);
    block512_out_write(B512_FOOTER);
    block512_out_write('5');
    block512_out_write('5');
    block512_out_write(B512_HARD_RETURN);
    write_captured(slot, B512_FOOTER);
    block512_out_write(B512_HARD_RETURN);
}

// The opening 213 starts capturing into its slot; the next 213 ends it.
void block512_out_capture(uint8_t sub_code)
{
    B512ExportState* st = block512_out_state();
    if (st->page_bits & BLOCK512_OUT_CAPTURING) {
        st->page_bits &= (uint8_t)~BLOCK512_OUT_CAPTURING;
        st->slot_length[st->capture_slot] = st->capture_length;
        if (st->capture_slot < 2 && !(st->page_bits & BLOCK512_OUT_PAGE_BEGUN)) block512_out_page_header();
        return;
    }
    if (sub_code >= BLOCK512_OUT_SLOTS) return;
    st->capture_slot = sub_code;
    st->slot_occurrence[sub_code] = block512_out_data()[0];
    st->capture_length = 0;
    st->page_bits |= BLOCK512_OUT_CAPTURING;
}
