// block512_export_format.cpp - chained 512-byte-block export: format lines (spacing, ruler with tab
// stops and text columns), and headers and footers captured and written where the format wants them.
#include "block512_export.h"

#include "token_records.h"
#include "tokens.h"

// The ruler covers columns left margin + 2 up to the right margin column. A right margin past the
// page, or past the widest ruler, is clamped so the ruler always ends.
static uint16_t right_margin_column(void)
{
    const B512ExportState* st = b5x();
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
    const B512ExportState* st = b5x();
    uint16_t cw = st->char_width ? st->char_width : (uint16_t)B512_WIDTH_10;
    while (*next_tab < B512_MAX_TABS && st->tabs[*next_tab] != TABSET_NO_STOP && st->tabs[*next_tab] / cw < c)
        (*next_tab)++;
    if ((st->page_bits & B5X_COLUMNS_ON) && st->column_count > 1) {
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

void b5x_format_line(void)
{
    uint16_t right = right_margin_column();
    b5x_write(B512_FORMAT_LINE);
    b5x_write(b512_spacing_char(b5x()->spacing_code));
    uint16_t next_tab = 0;
    bool newspaper = (b5x()->page_bits & (B5X_COLUMNS_ON | B5X_NEWSPAPER)) == (B5X_COLUMNS_ON | B5X_NEWSPAPER) &&
                     b5x()->column_count > 1;
    for (uint16_t c = (uint16_t)(b5x()->left_column + 2); c < right; c++) {
        uint8_t b = ruler_byte(c, &next_tab);
        b5x_write(b);
        if (newspaper && b == B512_RULER_RIGHT) {
            // The first column's right edge, the count, and the gutter up to the second column.
            const B512ExportState* st = b5x();
            b5x_write((uint8_t)('0' + st->column_count));
            for (uint16_t g = (uint16_t)(c + 2); g < st->column_left[1] && g < c + B512_MAX_COLUMN; g++)
                b5x_write(B512_RULER_PLAIN);
            break;
        }
    }
    b5x_write(B512_HARD_RETURN);
    B512ExportState* st = b5x();
    st->page_bits &= (uint8_t)~B5X_FORMAT_CHANGED;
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
    const B512ExportState* st = b5x();
    if (applies(st->slot_occurrence[a], st->page_number)) return a;
    if (applies(st->slot_occurrence[a + 1], st->page_number)) return a + 1;
    return -1;
}

static void write_captured(int slot, uint8_t mark)
{
    B512ExportState* st = b5x();
    st->slot_occurrence[slot] = 0;
    uint16_t n = st->slot_length[slot];
    for (uint16_t i = 0; i < n; i++) b5x_write(b5x()->capture[slot][i]);
    if (n == 0 || b5x()->capture[slot][n - 1] != B512_HARD_RETURN) b5x_write(B512_HARD_RETURN);
    b5x_write(mark);
}

void b5x_page_header(void)
{
    int slot = chosen_slot(0);
    if (slot < 0) return;
    b5x_write(B512_HEADER);
    b5x_write(B512_HARD_RETURN);
    write_captured(slot, B512_HEADER);
    b5x_write(B512_HARD_RETURN);
}

void b5x_footer_step(uint8_t code)
{
    int slot = chosen_slot(2);
    if (slot < 0) {
        if (code == TK_HARD_RETURN_SOFT_PAGE) b5x_write(B512_HARD_RETURN);
        return;
    }
    uint8_t last = b5x()->last_byte;
    if (last != B512_HARD_RETURN && last != B512_COLUMNS_END) b5x_write(B512_HARD_RETURN);
    b5x_write(B512_FOOTER);
    b5x_write('5');
    b5x_write('5');
    b5x_write(B512_HARD_RETURN);
    write_captured(slot, B512_FOOTER);
    b5x_write(B512_HARD_RETURN);
}

// The opening 213 starts capturing into its slot; the next 213 ends it.
void b5x_capture(uint8_t sub_code)
{
    B512ExportState* st = b5x();
    if (st->page_bits & B5X_CAPTURING) {
        st->page_bits &= (uint8_t)~B5X_CAPTURING;
        st->slot_length[st->capture_slot] = st->capture_length;
        if (st->capture_slot < 2 && !(st->page_bits & B5X_PAGE_BEGUN)) b5x_page_header();
        return;
    }
    if (sub_code >= B5X_SLOTS) return;
    st->capture_slot = sub_code;
    st->slot_occurrence[sub_code] = b5x_data()[0];
    st->capture_length = 0;
    st->page_bits |= B5X_CAPTURING;
}
