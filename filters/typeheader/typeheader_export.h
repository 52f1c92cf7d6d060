// typeheader_export.h - TYPE-header export: state block and the routines its two sources share.
// The header is written when the first body token comes; line count and body length are patched last.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "region_loss.h"
#include "small_output_kit.h"
#include "typeheader_format.h"

// Bits of ThExportState.flags.
enum : uint8_t {
    THX_HEADER_WRITTEN = 0x01,
    THX_LINE_PENDING = 0x04,   // the next output starts a new line
    THX_RULER_PENDING = 0x08,
    THX_JUSTIFY_PENDING = 0x10,
    THX_CAPTURING = 0x20,      // header or footer text is being captured
    THX_WIDE = 0x40,           // a ruler wider than 78 columns was written
};

// The capture fields.
enum : uint8_t { THX_HEADER_1 = 0, THX_HEADER_2 = 1, THX_FOOTER_1 = 2, THX_FOOTER_2 = 3, THX_DISCARD = 4 };
enum : uint8_t { THX_CAPTURE_LIMIT = 73, THX_PAGE_MARK_LIMIT = 71 };

#pragma pack(push, 1)
struct ThRuler {
    uint8_t left_count;
    uint8_t decimal_count;
    uint8_t left[TH_STOPS];
    uint8_t decimal[TH_STOPS];
    uint16_t left_margin;   // column
    uint16_t right_margin;  // columns from the right page edge
};

struct ThExportState {
    uint8_t selector;            // sub-code of the last opening header or footer token
    uint8_t justify_written;     // 1 after "*jy y*", 0 after "*jy n*"
    uint8_t justify_wanted;
    uint8_t flags;
    uint8_t attrs;               // TH_ATTR_ bits of the text being written
    uint8_t capture_field;       // THX_ field
    uint8_t header_1[1 + TH_LINE1_CHARS];
    uint8_t header_2[1 + TH_LINE2_CHARS];
    uint8_t footer_1[1 + TH_LINE1_CHARS];
    uint8_t footer_2[1 + TH_LINE2_CHARS];
    uint8_t discard[1 + TH_LINE1_CHARS];
    ThRuler ruler;               // in force
    ThRuler pending;             // waiting for the next text
    uint16_t page_width;         // columns
    uint16_t page_height, top_margin, bottom_margin;  // lines
    uint16_t column, line_count, capture_count, blank_lines_after, indent_column;
    uint16_t header_align, footer_align, header_attrs, footer_attrs;
    uint16_t header_left, header_right, footer_left, footer_right;
    uint32_t type_byte_at;       // position of the current line's type byte
    RegionLossCounts regions;  // notes and comments the format has no place for
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
    SmallOutputState kit;
};
#pragma pack(pop)

extern ConvControl* thx_cc;
ThExportState* thx(void);
uint16_t thx_word(uint16_t offset);  // little-endian word of the token data

void thx_write_header(void);
void thx_write_ruler(void);
void thx_write_empty_record(void);
void thx_open_line(void);
// A token that arrives while header or footer text is captured.
void thx_capture(void);
void thx_open_capture(uint8_t sub_code);
