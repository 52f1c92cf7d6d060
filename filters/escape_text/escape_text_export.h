// escape_text_export.h - ECMA-48 escape-text export: state block and the routines its source files share.
// escape_text_export.cpp dispatches tokens; escape_text_export_layout.cpp writes layouts, line and page ends.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "escape_text_format.h"
#include "small_output_kit.h"

// Bits of EscExportState.bits.
enum : uint8_t {
    ESX_MARGINS_CHANGED = 0x01,
    ESX_SPACING_CHANGED = 0x02,
    ESX_TABS_CHANGED = 0x04,
    ESX_LINE_DUE = 0x08,
    ESX_PAGE_DUE = 0x10,
    ESX_CAPTURE = 0x20,
    ESX_CENTRE_ASKED = 0x40,
    ESX_CENTRE_ON = 0x80,
};

enum : uint8_t { ESX_NONE = 0, ESX_PLAIN = 1, ESX_CENTRED = 2 };  // header and footer kinds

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
    SmallOutputState kit;
};
#pragma pack(pop)

extern ConvControl* esx_cc;
EscExportState* esx(void);

void esx_byte(uint8_t b);
void esx_csi(void);                           // ESC [
void esx_number(uint16_t v);                  // decimal, no leading zeros
void esx_seq(uint16_t n, uint8_t intermediate, uint8_t final);  // ESC [ n intermediate final
void esx_seq_text(const char* text);          // ESC then the text
void esx_unshift(void);
void esx_shift_second(void);

void esx_document_layout(void);
void esx_page_layout(void);
void esx_centre_if_asked(void);  // ESC [6 F when centring was asked for
void esx_due_ends(void);      // a due page end, then a due line end
void esx_capture(void);       // the current token while a header or footer is captured
