// dotline_export.h - double-dot command-line export: state block and the routines its files share.
// dotline_export.cpp dispatches tokens; dotline_export_layout.cpp keeps layouts, headers, footers
// and writes the trailer.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "dotline_format.h"
#include "region_loss.h"
#include "small_output_kit.h"

// Bits of DotExportState.bits.
enum : uint8_t {
    DOTLINE_OUT_LINE_START = 0x01,
    DOTLINE_OUT_LAYOUT_CHANGED = 0x02,
    DOTLINE_OUT_CENTERING = 0x04,
    DOTLINE_OUT_CAPTURING = 0x10,
    DOTLINE_OUT_COMMENT = 0x20,
    DOTLINE_OUT_RELEASE = 0x40,  // a margin release is pending
    DOTLINE_OUT_NOTE = 0x80,     // a note is being written as a comment line
};

enum : uint16_t { DOTLINE_OUT_CAPTURE_SIZE = 512 };
enum : uint8_t { DOTLINE_OUT_HELD_MAX = 16 };  // codes held at a line's start

#pragma pack(push, 1)
struct DotExportState {
    uint8_t bits;
    uint8_t outdent;
    uint8_t zone;
    uint8_t capture_slot;
    uint8_t capture_align;    // 2 centred, 3 right, 4 mixed, else left
    uint8_t current_layout;   // index of the layout in force
    uint8_t layout_count;
    uint8_t page_lines;
    uint8_t justification;
    uint8_t tab_kinds[20];
    uint8_t first_line;       // top margin in lines + 1
    uint8_t bottom_lines;
    uint8_t capture_occurrence;
    uint8_t header_counts[3]; // lines of headers on all, odd and even pages
    uint8_t footer_counts[3];
    uint8_t header_buffer[DOTLINE_OUT_CAPTURE_SIZE];
    uint8_t footer_buffer[DOTLINE_OUT_CAPTURE_SIZE];
    uint16_t capture_length;
    uint16_t ruler_start;
    uint16_t line_height;
    uint16_t left_margin;
    uint16_t right_margin;    // columns from the right edge
    uint16_t page_width;      // columns
    uint16_t spacing;
    uint16_t tabs[DOT_MAX_TABS];
    uint16_t column;
    uint16_t blank_lines;
    uint16_t indent_column;
    uint16_t line_bytes;      // bytes written since the line began: the margin release stops there
    DotLayout layouts[DOT_MAX_LAYOUTS];
    // Attribute and line-move codes met at a line's start, held until the line's first output so
    // that a layout line due there still comes first; bit i of held_indented: held[i] follows the
    // indentation.
    uint8_t held[DOTLINE_OUT_HELD_MAX];
    uint8_t held_count;
    uint16_t held_indented;
    RegionLossCounts regions;  // the regions the kit drops, counted as each opens
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
    SmallOutputState kit;
};
#pragma pack(pop)

extern ConvControl* dotline_out_cc;
DotExportState* dotline_out_state(void);
const uint8_t* dotline_out_data(void);
uint16_t dotline_out_word(uint16_t offset);

void dotline_out_byte(uint8_t b);     // one byte of a line: the column advances
void dotline_out_raw(uint8_t b);      // a byte that takes no column
void dotline_out_text(const char* s); // a command word
void dotline_out_crlf(void);
void dotline_out_hard_line_end(void);
void dotline_out_soft_line_end(void);
void dotline_out_blanks_to(uint16_t column);
uint8_t dotline_out_char_byte(uint8_t number, uint8_t set);  // the code-page byte of a character, 0 for none

void dotline_out_layout_line(void);
void dotline_out_capture(uint8_t sub_code);
void dotline_out_capture_step(uint8_t code, uint8_t sub_code);
void dotline_out_write_trailer(void);
