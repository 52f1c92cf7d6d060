// xywrite_import.h - the state and shared routines of xywrite_import: the reader loop and arguments
// (xywrite_import.cpp), the commands (xywrite_import_commands.cpp) and the styles (xywrite_import_styles.cpp).
#pragma once
#include <stdint.h>

#include "conv.h"
#include "small_input_kit.h"
#include "xywrite_format.h"

// Character modes on (XyImportState.modes), in the order modes are turned off and on again.
enum : uint8_t {
    XYM_BOLD = 0x01,
    XYM_UNDERLINE = 0x02,
    XYM_SUPERSCRIPT = 0x04,
    XYM_SUBSCRIPT = 0x08,
    XYM_REDLINE = 0x10,
    XYM_STRIKEOUT = 0x20,
};

// XyImportState.status.
enum : uint8_t {
    XYS_KEEP_REST = 0x01,   // the text after this command is its content: do not skip to its end
    XYS_IN_HF = 0x02,       // a header or footer is open
    XYS_IN_NOTE = 0x04,     // a note is open
    XYS_MARK_OPEN = 0x08,   // marked text is open
    XYS_PAGE_BREAK = 0x20,  // the next hard line end is a page break
};

// XyImportState.pending.
enum : uint8_t {
    XYP_LR = 0x01,         // left and right margins to send
    XYP_TB = 0x02,         // top and bottom margins to send
    XYP_PAGE = 0x04,       // page size to send
    XYP_COLUMNS = 0x08,    // snaking columns are on
    XYP_SEPARATOR = 0x10,  // a note separator was asked for
};

enum : uint16_t { XY_CLEAR_SIZE = 16, XY_STYLES_MAX = 255 };

#pragma pack(push, 1)
struct XyStyleNode {
    char name[XY_STYLE_NAME_MAX + 1];
    uint16_t name_length;  // characters plus one
    uint16_t number;
    uint16_t modes;  // modes turned on while the style was defined
    XyStyleNode* next;
};

struct XyImportState {
    SmallInputState kit;  // read_status and clear_size
    uint8_t word[XY_WORD_MAX];
    char style_name[XY_STYLE_NAME_MAX + 1];
    uint8_t modes;
    uint8_t status;
    uint8_t pending;
    uint8_t saved_modes;
    uint8_t justify;
    uint8_t prev_justify;
    uint8_t letters[3];
    uint8_t note_flags;
    uint8_t note_mark;
    uint8_t note_kind;
    uint8_t hf_sub;
    uint8_t terminator;
    uint8_t endnote_letter;
    uint8_t mark_list;
    uint8_t ended;  // the end-of-text byte was read
    uint8_t number_digits;  // digits of the last number read
    uint16_t saved_spacing;
    uint16_t spacing;
    uint16_t left, right, top, bottom;
    uint16_t page_length, page_width;
    uint16_t style_count;
    uint16_t note_spacing;
    uint16_t note_left, note_right;
    XyStyleNode* styles;
};
#pragma pack(pop)

extern ConvControl* xy_cc;
XyImportState* xy(void);
TokenRecord* xy_token(void);
bool xy_ok(void);

// Input. xy_get returns 0 once the input failed or the end-of-text byte was met.
uint8_t xy_get(void);
void xy_unget(void);
uint8_t xy_upper(uint8_t b);
void xy_set_terminator(uint8_t b);
void xy_skip_command(void);
bool xy_setting_name(uint8_t* l1, uint8_t* l2);
uint16_t xy_number(void);
uint16_t xy_decimal(uint16_t scale);
uint16_t xy_text_arg(uint8_t* out, uint16_t max, bool stop_at_comma);
void xy_skip_to_item_end(void);

// Output.
void xy_raise_clear(uint32_t bytes);
void xy_set16(uint16_t offset, uint16_t value);
void xy_put(uint8_t code, uint8_t sub_code);
void xy_put_byte(uint8_t code, uint8_t sub_code, uint8_t value);
void xy_send_page_size(void);
void xy_send_tb_margins(void);
void xy_send_lr_margins(void);
void xy_send_pending(void);
void xy_justify(uint8_t mode);
void xy_modes_off(void);
void xy_modes_on(uint8_t modes);

// Commands, dispatched on their letters; each leaves the terminator of its last argument.
void xy_dispatch(uint8_t first, uint8_t second, uint8_t third);
void xy_close_enclosing(void);
void xy_close_hf(void);
void xy_close_note(void);
void xy_close_open_regions(void);
void xy_hard_line_end(void);
void xy_close_mark(void);
uint8_t xy_modes(uint8_t mode_letter);
void xy_tab_set(void);
void xy_right_margin(void);
void xy_indent(void);
void xy_line_spacing(void);
void xy_leading(void);
void xy_page_length_lines(void);

// Styles.
void xy_style_define(void);
void xy_style_use(uint8_t which);  // 'U' by name, 'N' the next, 'P' the previous
void xy_styles_release(void);
