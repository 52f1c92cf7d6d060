// escape_text_export.h - ECMA-48 escape-text export: state block and the routines its source files share.
// escape_text_export.cpp dispatches tokens; escape_text_export_layout.cpp writes layouts, line and page ends.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "escape_text_format.h"
#include "region_loss.h"
#include "small_output_kit.h"

// Bits of EscExportState.bits.
enum : uint8_t {
    ESCAPE_OUT_MARGINS_CHANGED = 0x01,
    ESCAPE_OUT_SPACING_CHANGED = 0x02,
    ESCAPE_OUT_TABS_CHANGED = 0x04,
    ESCAPE_OUT_LINE_DUE = 0x08,
    ESCAPE_OUT_PAGE_DUE = 0x10,
    ESCAPE_OUT_CAPTURE = 0x20,
    ESCAPE_OUT_CENTRE_ASKED = 0x40,
    ESCAPE_OUT_CENTRE_ON = 0x80,
};

enum : uint8_t { ESCAPE_OUT_NONE = 0, ESCAPE_OUT_PLAIN = 1, ESCAPE_OUT_CENTRED = 2 };  // header and footer kinds

#pragma pack(push, 1)
struct EscExportState {
    uint8_t bits;
    uint8_t layout_written;
    uint8_t shift;          // SHIFT_FIRST or SHIFT_SECOND
    uint8_t justification;
    uint8_t header_kind, footer_kind;
    uint8_t capture_slot;
    uint8_t header_text[ESC_HEADER_MAX];
    uint8_t footer_text[ESC_HEADER_MAX];
    uint16_t header_length, footer_length, capture_length;
    uint16_t stops[40];     // 1/1200 inch from the page edge
    uint16_t spacing_code;  // 1..3
    uint16_t left_column, right_column;
    uint16_t char_width;    // 100 or 120
    uint16_t page_lines;
    uint16_t page_width;    // 1/1200 inch
    uint16_t top_margin, bottom_margin;  // 1/1200 inch
    uint16_t page_number;
    uint16_t blank_lines;
    uint32_t near_chars;    // characters written as their nearest printable form
    uint32_t blank_chars;   // characters without any form here, written as blanks
    uint16_t header_cut;    // header and footer bytes past ESC_HEADER_MAX
    RegionLossCounts regions;
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
    SmallOutputState kit;
};
#pragma pack(pop)

extern ConvControl* escape_out_cc;
static inline EscExportState* escape_out_state(void) { return (EscExportState*)escape_out_cc->export_state; }

// As put_byte: straight into the kit's gathered block while it has room (nothing here collects or
// routes bytes to a scratch file).
static inline void escape_out_byte(uint8_t b)
{
    SmallOutputState* k = &escape_out_state()->kit;
    if (!(k->flags & (SOK_COLLECT | SOK_SCRATCH)) && k->pending && k->pending_fill < SOK_BLOCK_SIZE) {
        k->pending[k->pending_fill++] = b;
        return;
    }
    put_byte(b);
}
void escape_out_csi(void);                           // ESC [
void escape_out_number(uint16_t v);                  // decimal, no leading zeros
void escape_out_seq(uint16_t n, uint8_t intermediate, uint8_t final);  // ESC [ n intermediate final
void escape_out_seq_text(const char* text);          // ESC then the text
void escape_out_unshift(void);
void escape_out_shift_second(void);

void escape_out_document_layout(void);
void escape_out_page_layout(void);
void escape_out_centre_if_asked(void);  // ESC [6 F when centring was asked for
void escape_out_due_ends(void);      // a due page end, then a due line end
void escape_out_capture(void);       // the current token while a header or footer is captured

// The nearest printable form of a character (one to four bytes, zero-ended), null when there is none.
const char* escape_out_nearest(uint8_t number, uint8_t set);
