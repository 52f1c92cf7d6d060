// typeheader_import.h - TYPE-header import: state block and the routines its two sources share.
// The header gives page layout, tab set, header and footer; the body is read a byte at a time.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "small_import_records.h"
#include "small_input_kit.h"
#include "typeheader_format.h"

// Bits of ThImportState.flags.
enum : uint8_t {
    THI_HEADER = 0x01,        // the header has text
    THI_FOOTER = 0x02,        // the footer has text
    THI_ALIGN_OPEN = 0x04,    // a centring or flush-right tab waits for its end
    THI_DOUBLE = 0x08,        // double line spacing is on
    THI_LINE_CONTENT = 0x10,  // the current line has put text or a function
};

// Bits of ThImportState.attrs.
enum : uint8_t {
    THI_ATTR_TURNED_ON = 0x01,  // a character's attribute byte turned an attribute on
};

// Line states: how the current line ends.
enum : uint8_t { THI_SOFT = 0, THI_HARD = 1, THI_NO_END = 2, THI_DOUBLE_NO_END = 3 };

enum : uint16_t { THI_HF_TEXT = TH_LINE1_CHARS + 1 + TH_LINE2_CHARS + 1 };  // two lines, a byte 10, zero

#pragma pack(push, 1)
struct ThImportState {
    uint8_t flags;
    uint8_t attrs;            // THI_ATTR_TURNED_ON, then 0x02 << n for attribute n on
    uint8_t line_state;
    uint8_t scratch[9];       // command name
    uint8_t header_text[THI_HF_TEXT];
    uint8_t footer_text[THI_HF_TEXT];
    uint8_t left_columns[TH_STOPS];
    uint8_t decimal_columns[TH_STOPS];
    uint8_t kinds[20];
    uint8_t sent_kinds[20];
    uint16_t positions[TH_STOPS];
    uint16_t sent_positions[TH_STOPS];
    uint16_t header_align, footer_align, header_attrs, footer_attrs;
    uint16_t header_left, header_right, footer_left, footer_right;
    uint16_t left_column, right_column;
    uint16_t top_margin, bottom_margin, page_height, page_width;
    SmallInputState kit;      // read_status: the body loop runs while it is 0
};
#pragma pack(pop)

extern ConvControl* thi_cc;
ThImportState* thi(void);
bool thi_ok(void);

// One inch and its fractions in 1/1200 inch from columns, clamped to 16 bits.
uint16_t thi_columns(uint32_t columns);
// The right margin in 1/1200 inch for a right margin column counted from the left page edge.
uint16_t thi_right_margin(uint16_t column);

void thi_apply_attributes(uint8_t bits);
void thi_all_attributes_off(void);
void thi_emit_tab_set(void);
void thi_text(uint8_t byte);  // a character of set 0 joins the run ('-' is the breakable hyphen)
void thi_put(uint8_t code, uint8_t sub_code);  // flushes the run, puts the token

// The body loop; returns at the end byte or the first failed read or put.
void thi_read_body(void);
