// wordstar_export.h - the state and the shared routines of wordstar_export: the line buffer and its
// writers (wordstar_export.cpp) and the dot-command and record handlers (wordstar_export_dots.cpp).
#pragma once
#include <stdint.h>

#include "conv.h"
#include "region_loss.h"
#include "tokens.h"
#include "wordstar_format.h"

// line_flags.
enum : uint16_t {
    WXL_LINE_START = 0x0001,
    WXL_DOT_ENDED = 0x0002,   // a dot-command line was just ended
    WXL_SUPPRESS = 0x0004,    // a region that is not written
    WXL_DIRECT = 0x0010,      // bytes go straight to the output (inside records)
    WXL_COLUMNS = 0x0040,
    WXL_TOC_MARK = 0x0080,    // a table-of-contents mark is open
};
// align_flags.
enum : uint16_t { WXA_FROM_TAB = 0x0001, WXA_CENTRE = 0x0002, WXA_CENTRING = 0x0004, WXA_RIGHT = 0x0008, WXA_DOTS = 0x0020 };
// region_flags.
enum : uint16_t {
    WXR_COMMENT = 0x0001, WXR_HEADER = 0x0002, WXR_ODD = 0x0008, WXR_EVEN = 0x0010,
    WXR_SECOND_LINE = 0x0020, WXR_THIRD_LINE = 0x0040, WXR_FOOTER = 0x0100, WXR_NOTE = 0x0200,
};
// Attribute bits.
enum : uint8_t { WXB_BOLD = 0x01, WXB_ITALIC = 0x02, WXB_UNDERLINE = 0x04, WXB_SUPER = 0x08, WXB_SUB = 0x10, WXB_DOUBLE = 0x20, WXB_STRIKE = 0x40 };

enum : uint16_t { WX_LINE_MAX = 4097 };

#pragma pack(push, 1)
struct WsExportState {
    uint16_t page_length, page_offset, paper_width, left_margin, right_distance, top_margin, bottom_margin;
    uint16_t char_width;  // 1/1200 inch per column
    uint16_t tab_columns[WS_TAB_COLUMNS];
    uint8_t tab_kinds[WS_TAB_COLUMNS];
    uint8_t attributes;
    uint16_t line_flags, align_flags, region_flags;
    uint16_t pending, column, tab_start;
    uint16_t saved_pending, saved_column;
    uint16_t saved_align_flags, saved_tab_start;  // the body line's alignment while a region line is built
    uint32_t record_start;      // output position of the open note's length word
    uint32_t comment_start;     // output position of the open comment's length word
    uint8_t column_count;
    uint16_t column_gap, column_width, saved_right_distance;
    uint8_t paragraph_lines;
    uint8_t hanging_indent;
    uint8_t landscape;
    uint8_t ws_level;
    uint8_t underline_mode;     // 1 while .UL ON is in force
    uint8_t pagenum_position;   // the page-number position written last
    uint16_t write_status;      // first failed write
    uint8_t suppress_depth;     // brackets of regions that are not written, nested
    uint8_t suppress_code[8];
    uint8_t suppress_sub[8];
    RegionLossCounts left_out;  // regions not written, counted as each opens, reported at the end
    uint16_t boxes_left_out, equations_left_out;
    char number_text[10];
    uint8_t width_due;          // a width change met inside a line waits for the next line start
    uint8_t line[WX_LINE_MAX];
    uint8_t saved_line[WX_LINE_MAX];
};
#pragma pack(pop)

struct WsWriter {
    ConvControl* cc;
    TokenRecord* tk;
    WsExportState* st;
    HostServices* sv;
};
// The running conversion as the writer sees it; the ws_out_ routines are the writer's own.
extern WsWriter ws_out;

void ws_out_write_direct(uint8_t b);
void ws_out_put_byte(uint8_t b, bool counts);
Status ws_out_flush_output(void);
void ws_out_begin_dot_line(void);
void ws_out_put_text(const char* text, uint16_t max);
void ws_out_put_number(int32_t value);
void ws_out_write_word(uint16_t value);
// Bytes straight to the output (gathered into blocks), whatever the line buffer holds.
void ws_out_direct_bytes(const uint8_t* b, uint16_t n);
void ws_out_put_char(uint8_t set, uint8_t number);
void ws_out_save_line_buffer(void);
void ws_out_restore_line_buffer(void);
void ws_out_write_hard_return(void);
void ws_out_write_due_width(void);  // the width change a line held back, as its dot command
void ws_out_write_hard_page(void);
void ws_out_write_line_prefix(void);
uint32_t ws_out_tell(void);
void ws_out_patch_length(uint32_t start);

// Handlers of wordstar_export_dots.cpp; each returns true when it took the token.
bool ws_out_layout_token(uint8_t code, uint8_t sub);
void ws_out_update_direct(void);
// One loss line for each kind of region that was left out.
void ws_out_report_left_out(void);
