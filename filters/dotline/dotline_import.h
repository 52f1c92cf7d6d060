// dotline_import.h - double-dot command-line import: state block and the routines its files share.
// dotline_import.cpp checks the trailer, loads the layouts and reads lines; dotline_import_text.cpp the text.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "dotline_format.h"
#include "small_input_kit.h"

// Bits of DotImportState.line_bits.
enum : uint8_t {
    DTI_PARAGRAPH = 0x01,   // a paragraph began
    DTI_LINE_START = 0x02,
    DTI_CENTER_DUE = 0x04,  // the line holds 0x07: a centre token is due
    DTI_LONE_CR = 0x08,     // the line is printed over the one before
};

// Bits of DotImportState.attr_bits, in the order they are turned off at a paragraph end.
enum : uint8_t {
    DTI_BOLD = 0x01,
    DTI_SUPERSCRIPT = 0x02,
    DTI_SUBSCRIPT = 0x04,
    DTI_STRIKEOUT = 0x08,
    DTI_SHADOW = 0x10,
    DTI_UNDERLINE = 0x20,
};

#pragma pack(push, 1)
struct DotImportState {
    uint8_t line_bits;
    uint8_t attr_bits;
    uint8_t layout_count;
    uint8_t current_layout;   // 0 = none applied yet, else record number from 1
    uint8_t line[DOT_LINE_SIZE];
    uint16_t line_pos;
    uint16_t line_length;
    uint8_t sent_justification;
    uint8_t header_numbers[2];
    uint8_t footer_numbers[2];
    uint8_t sent_tab_kinds[20];
    uint8_t sent_zone;
    uint16_t ruler_start;
    uint16_t sent_line_height;
    uint16_t left_margin;
    uint16_t right_edge;
    uint16_t sent_spacing;
    uint16_t page_length;
    uint16_t page_width;
    uint16_t top_margin;
    uint16_t text_end;
    uint16_t sent_tabs[DOT_MAX_TABS];
    DotLayout layouts[DOT_MAX_LAYOUTS];
    SmallInputState kit;
};
#pragma pack(pop)

extern ConvControl* dti_cc;
DotImportState* dti(void);
bool dti_ok(void);

uint8_t dti_get(void);      // the next byte of the line (reads the next line when it is used up)
void dti_unget(void);       // steps back one byte, never before the line's start
bool dti_line_left(void);   // bytes remain in the current line
void dti_next_line(void);   // drops the rest of the line and reads the next

uint8_t* dti_data(uint16_t bytes);
void dti_put(uint8_t code, uint8_t sub_code);
void dti_apply_layout(uint8_t number);  // from 1
void dti_put_margins(void);             // 208/5 from the top margin and text end
Status dti_convert(void);               // the text, after the trailer check
