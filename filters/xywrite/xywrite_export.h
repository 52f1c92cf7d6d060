// xywrite_export.h - the state and shared routines of xywrite_export: the byte writers, line ends and
// token dispatch (xywrite_export.cpp) and the group tokens (xywrite_export_groups.cpp).
#pragma once
#include <stdint.h>

#include "conv.h"
#include "region_loss.h"
#include "small_output_kit.h"
#include "xywrite_format.h"

// XyExportState.modes.
enum : uint8_t {
    XWM_BOLD = 0x01,
    XWM_UNDERLINE = 0x02,
    XWM_REVERSE = 0x04,
    XWM_BLINK = 0x08,
    XWM_SUPERSCRIPT = 0x10,
    XWM_SUBSCRIPT = 0x20,
    XWM_MD = 0x40,  // a «MD» command is in force
};

// XyExportState.line.
enum : uint8_t {
    XWL_CENTRED = 0x01,   // a centred item is open
    XWL_FL_DUE = 0x02,    // «FL» is due at the next line end
    XWL_ALIGNED = 0x04,   // an aligned tab item is open
    XWL_INDENT = 0x08,    // an indent is in force
    XWL_HF = 0x10,        // a header or footer is open
    XWL_COMMENT = 0x20,   // a comment is open
};

// XyExportState.layout.
enum : uint8_t {
    XWY_NEWSPAPER = 0x01,   // newspaper columns are defined
    XWY_COLUMNS_ON = 0x02,  // parallel columns or a table are on
    XWY_FIRST_CELL = 0x04,  // first cell of a row
    XWY_TABLE = 0x08,       // a table is defined
    XWY_MARKED = 0x10,      // marked text ended on this line
    XWY_SKIP = 0x20,        // generated text or an over-wide row is being dropped
    XWY_LIST_DUE = 0x40,    // the list generation is written at the end
};

// XyExportState.notes.
enum : uint8_t {
    XWN_OPEN = 0x01,        // a note is open
    XWN_SEPARATOR = 0x02,   // the note separator is still to write
    XWN_ENDNOTE = 0x04,     // an endnote was written and not yet placed
    XWN_NF_DUE = 0x08,      // «NF2» is still to write
    XWN_NUMBERING = 0x10,   // the default paragraph-numbering styles are still to write
};

enum : uint16_t { XW_EDGES = 22, XW_PICTURE = 30, XW_CELLS_MAX = 10, XW_LINE_ENDS_MAX = 100 };

#pragma pack(push, 1)
struct XyExportState {
    SmallOutputState kit;  // the first failed write
    char picture[XW_PICTURE];
    uint8_t modes;
    uint8_t line;
    uint8_t layout;
    uint8_t notes;
    uint8_t last_byte;
    uint16_t edges[XW_EDGES];  // left and right edge of each column, in columns
    uint16_t column_count;
    uint16_t left, right;  // margins in columns
    uint16_t text_lines, page_lines;
    uint16_t page_width;   // columns
    uint16_t line_height;  // 1/1200 inch
    uint16_t indent_column;
    uint16_t cell_counter;
    uint16_t saved_left;
    uint16_t blank_lines;
    RegionLossCounts regions;  // hidden text and the regions the kit drops, counted as each opens
    uint16_t comments_as_labels;
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
};
#pragma pack(pop)

extern ConvControl* xw_cc;
XyExportState* xw(void);
const uint8_t* xw_data(void);
uint16_t xw_word(uint16_t offset);

void xw_byte(uint8_t b);
void xw_bytes(const char* s);
void xw_open(const char* letters);  // « and the letters
void xw_close(void);                // »
void xw_command(const char* letters);
void xw_number(uint16_t v);
void xw_decimal(uint16_t hundredths);
void xw_hex(uint8_t b);
void xw_text_byte(uint8_t b);
void xw_char(uint8_t number, uint8_t set);
void xw_name(const uint8_t* name, uint16_t max);
void xw_line_end(void);
void xw_page_break(void);
void xw_column_break(void);
void xw_columns_on(void);
void xw_columns_off(void);
void xw_end_table(void);

void xw_group(uint8_t code, uint8_t sub_code);
