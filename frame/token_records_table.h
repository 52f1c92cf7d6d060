// token_records_table.h - the table definition (210/11) and the row and cell records of groups 220, 221.
// A table is 210/11, then per row a row token and per cell a cell token and its text, then 220/2 or 221/2.
#pragma once
#include <stdint.h>

#include "layout_check.h"

enum : uint16_t { TABLE_MAX_COLUMNS = 64 };

#pragma pack(push, 1)

// 210/11 TK_DEF_TABLE.
enum : uint8_t { TABLE_ALIGN_MASK = 0x07, TABLE_ALIGN_RIGHT = 1, TABLE_ALIGN_CENTER = 2,
                 TABLE_ALIGN_CENTER_ALT = 3 };
struct TableDefinition {
    uint8_t flags;  // table alignment in bits 0..2: 1 right, 2 and 3 centre, other left
    uint8_t shading;
    uint16_t column_count;  // at most TABLE_MAX_COLUMNS
    uint16_t carried_4;
    uint16_t left_edge;
    uint16_t gutter_left;   // space left of the text in a cell
    uint16_t gutter_right;  // space right of the text in a cell
    uint16_t carried_12[5];
    uint16_t left_edge_22;  // a second left position some producers fill
    uint16_t width[64];     // column widths
    uint16_t col_attr[64];  // column attribute words
    uint8_t col_align[64];  // as TableCellRecord.align
    uint16_t row_count;     // rows that follow
    uint16_t column_values[64];
    uint8_t column_bytes[64];
    uint8_t column_flags;  // bit 0: column_values and column_bytes count
    uint8_t carried_539[85];
};

// 220/1 TK_TABLE_ROW, 220/3, 221/1, 221/3.
enum : uint16_t {
    ROW_BORDER_RUN = 0x8000,     // a run: the low byte counts the cells the next word applies to
    ROW_BORDER_SHADED = 0x4000,  // the cell is shaded with the table shading
    ROW_BORDER_WORDS = 96,
};
struct TableRowRecord {
    uint8_t row_flags;
    uint16_t height;
    uint8_t border_bytes;  // bytes of border words that follow (twice the number of words)
    uint16_t border[96];
};
// Line kinds (1..6, 0 none) of a border word.
static inline uint8_t border_top(uint16_t w) { return (uint8_t)(w & 7); }
static inline uint8_t border_left(uint16_t w) { return (uint8_t)((w >> 3) & 7); }
static inline uint8_t border_bottom(uint16_t w) { return (uint8_t)((w >> 8) & 7); }
static inline uint8_t border_right(uint16_t w) { return (uint8_t)((w >> 11) & 7); }

// The border word of cell `cell` (from 0), expanding runs; false when the row gives none.
// Never reads past border_bytes nor past the record.
static inline bool table_row_cell_border(const TableRowRecord* row, unsigned cell, uint16_t* out)
{
    unsigned words = row->border_bytes / 2u;
    if (words > ROW_BORDER_WORDS) words = ROW_BORDER_WORDS;
    unsigned first = 0;
    for (unsigned i = 0; i < words; ++i) {
        uint16_t w = row->border[i];
        unsigned span = 1;
        if (w & ROW_BORDER_RUN) {
            if (i + 1 >= words) return false;
            span = w & 0xFFu;
            w = row->border[++i];
        }
        if (cell < first + span) {
            *out = w;
            return true;
        }
        first += span;
    }
    return false;
}

// 220/0 TK_TABLE_CELL, 221/0 TK_TABLEPG_CELL; the cell's text follows.
enum : uint8_t {
    CELL_OWN_ALIGN = 0x01,        // flags: the cell has its own alignment
    CELL_HAS_FORMULA = 0x20,      // flags: set by the WordPerfect 5.x writer
    CELL_SPAN_MASK = 0x1F,        // col_span: columns spanned
    CELL_ROW_SPAN_CONT = 0x80,    // col_span: the cell continues a row span from above
    CELL_ALIGN_JUSTIFY = 1, CELL_ALIGN_CENTER = 2, CELL_ALIGN_RIGHT = 3, CELL_ALIGN_RIGHT_ALT = 4,
    CELL_COLOUR_VALUE = 0x01,     // colour_flags: value_word and value_byte are set
    CELL_COLOUR_DATA = 0x02,      // number_format is set
    CELL_COLOUR_BORDER = 0x04,    // border_rgbp is set
    CELL_COLOUR_SHADING = 0x08,   // fore_rgbp, back_rgbp and pattern are set
};
enum : uint16_t { CELL_FORMULA_MAX = 1024 };
struct TableCellRecord {
    uint8_t flags;
    uint8_t column;  // 0 = first cell of a row
    uint8_t col_span;
    uint8_t row_span;
    uint16_t attributes;
    uint8_t align;      // CELL_ALIGN_; other values left
    uint8_t ext_flags;  // formula kind in the WordPerfect 5.x form (1)
    uint8_t wp_formula_length;
    uint8_t formula[1024];  // the neutral formula, formula_length bytes
    uint8_t colour_flags;
    uint16_t formula_length;  // 0 = no formula
    uint8_t number_format[8];
    uint16_t value_word;
    uint8_t value_byte;
    uint8_t border_rgbp[4];  // red, green, blue, percent
    uint8_t fore_rgbp[4];
    uint8_t back_rgbp[4];
    uint8_t pattern;
    uint8_t zero_1060[12];
};

#pragma pack(pop)

// Items of the neutral formula (infix byte code).
enum : uint8_t {
    FORMULA_ADD_1 = 1,  // binary, additive precedence
    FORMULA_ADD_2 = 2,
    FORMULA_MUL_3 = 3,  // binary, multiplicative precedence
    FORMULA_MUL_4 = 4,
    FORMULA_NEGATE = 5,
    FORMULA_COLUMN_TOTAL = 14,  // whole formula: 14, 1, k, 1, 64, 0, 0, 0, 0 with k = 1..3
    FORMULA_OPEN = 23,
    FORMULA_CLOSE = 24,
    FORMULA_NUMBER = 30,  // 8-byte double, 16-bit count n, n characters of text
    FORMULA_ZERO = 35,
    FORMULA_CELL_REF = 64,   // 4 bytes carried
    FORMULA_SMALL_REF = 65,  // 16-bit 0, 16-bit value 0..31
};

LAYOUT_AT(TableDefinition, flags, 0);
LAYOUT_AT(TableDefinition, shading, 1);
LAYOUT_AT(TableDefinition, column_count, 2);
LAYOUT_AT(TableDefinition, carried_4, 4);
LAYOUT_AT(TableDefinition, left_edge, 6);
LAYOUT_AT(TableDefinition, gutter_left, 8);
LAYOUT_AT(TableDefinition, gutter_right, 10);
LAYOUT_AT(TableDefinition, carried_12, 12);
LAYOUT_AT(TableDefinition, left_edge_22, 22);
LAYOUT_AT(TableDefinition, width, 24);
LAYOUT_AT(TableDefinition, col_attr, 152);
LAYOUT_AT(TableDefinition, col_align, 280);
LAYOUT_AT(TableDefinition, row_count, 344);
LAYOUT_AT(TableDefinition, column_values, 346);
LAYOUT_AT(TableDefinition, column_bytes, 474);
LAYOUT_AT(TableDefinition, column_flags, 538);
LAYOUT_AT(TableDefinition, carried_539, 539);
LAYOUT_SIZE(TableDefinition, 624);
LAYOUT_AT(TableRowRecord, row_flags, 0);
LAYOUT_AT(TableRowRecord, height, 1);
LAYOUT_AT(TableRowRecord, border_bytes, 3);
LAYOUT_AT(TableRowRecord, border, 4);
LAYOUT_SIZE(TableRowRecord, 196);
LAYOUT_AT(TableCellRecord, flags, 0);
LAYOUT_AT(TableCellRecord, column, 1);
LAYOUT_AT(TableCellRecord, col_span, 2);
LAYOUT_AT(TableCellRecord, row_span, 3);
LAYOUT_AT(TableCellRecord, attributes, 4);
LAYOUT_AT(TableCellRecord, align, 6);
LAYOUT_AT(TableCellRecord, ext_flags, 7);
LAYOUT_AT(TableCellRecord, wp_formula_length, 8);
LAYOUT_AT(TableCellRecord, formula, 9);
LAYOUT_AT(TableCellRecord, colour_flags, 1033);
LAYOUT_AT(TableCellRecord, formula_length, 1034);
LAYOUT_AT(TableCellRecord, number_format, 1036);
LAYOUT_AT(TableCellRecord, value_word, 1044);
LAYOUT_AT(TableCellRecord, value_byte, 1046);
LAYOUT_AT(TableCellRecord, border_rgbp, 1047);
LAYOUT_AT(TableCellRecord, fore_rgbp, 1051);
LAYOUT_AT(TableCellRecord, back_rgbp, 1055);
LAYOUT_AT(TableCellRecord, pattern, 1059);
LAYOUT_AT(TableCellRecord, zero_1060, 1060);
LAYOUT_SIZE(TableCellRecord, 1072);
