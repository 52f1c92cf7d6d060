// escape_text_import.h - ECMA-48 escape-text import: state block and the routines its source files share.
// escape_text_import.cpp reads bytes and sequences; escape_text_import_actions.cpp turns sequences into tokens.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "escape_text_format.h"
#include "small_input_kit.h"

// Bits of EscImportState.bits.
enum : uint8_t {
    ESCAPE_IN_LAYOUT_SENT = 0x01,  // the first page's layout was put
    ESCAPE_IN_SUBSCRIPT = 0x02,
    ESCAPE_IN_SUPERSCRIPT = 0x04,
    ESCAPE_IN_DECIMAL = 0x08,      // a decimal tab is open
    ESCAPE_IN_CENTRING = 0x10,     // centring was asked for before the layout
};

// Bits of EscImportState.attrs: what SGR switched on, so that a reset turns exactly that off.
enum : uint8_t { ESCAPE_IN_BOLD = 0x01, ESCAPE_IN_UNDERLINE = 0x02, ESCAPE_IN_STRIKEOUT = 0x04 };

#pragma pack(push, 1)
struct EscImportState {
    uint8_t final_byte;    // 0 for a two-byte sequence
    uint8_t second_byte;   // the byte after the final byte (or after ESC)
    uint8_t bits;
    uint8_t attrs;
    uint8_t param_count;
    uint8_t justification; // the last 208/6 put
    uint8_t shift;         // SHIFT_FIRST or SHIFT_SECOND (another value drops every byte)
    uint8_t last_was_cr;   // a carriage return was met: a line feed after it is the same line end
    uint16_t left_column, right_column;
    uint16_t sent_left, sent_right;
    uint16_t spacing, sent_spacing;  // 8.8
    uint16_t top_margin, text_end;   // 1/1200 inch
    uint16_t char_width;
    uint16_t page_length;            // 1/1200 inch
    uint16_t page_columns;           // page width in columns
    uint16_t page_number;
    uint16_t params[ESC_MAX_PARAMS];
    SmallInputState kit;
};
#pragma pack(pop)

extern ConvControl* escape_in_cc;
EscImportState* escape_in_state(void);
bool escape_in_ok(void);

uint8_t* escape_in_fixed(uint16_t bytes);  // the run is put first; the record is cleared after the put
void escape_in_put(uint8_t code, uint8_t sub_code);
void escape_in_centre_tab(void);
uint16_t escape_in_param(uint8_t i);  // 0 when the sequence has fewer

void escape_in_read_sequence(void);   // after ESC: fills final byte, second byte and parameters
void escape_in_sequence(void);        // the tokens of the sequence just read
void escape_in_header_footer(uint8_t sub_code);  // after ESC [ n $ ] or $ ^
void escape_in_line_update(bool hard_return);
