// wordperfect42_export.h - WordPerfect 4.2 export: state block and the routines its source files share.
// Tokens are written straight to the output as 4.2 codes; tables become text columns.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "small_output_kit.h"

// Bits of Wp42ExportState.open_flags.
enum : uint8_t {
    W42X_HF_OPEN = 0x01,
    W42X_NOTE_OPEN = 0x02,
    W42X_TOA_OPEN = 0x04,
    W42X_COMMENT_OPEN = 0x08,
    W42X_SUBSCRIPT = 0x10,
    W42X_SUPERSCRIPT = 0x20,
    W42X_ROW_OPEN = 0x40,
    W42X_ALIGN_OPEN = 0x80,
};

// The PC code page the 4.2 writer uses for extended characters when the engine gives the Windows one.
enum : uint16_t { W42X_WINDOWS_PAGE = 1252, W42X_DOS_PAGE = 437 };

#pragma pack(push, 1)
struct Wp42ExportState {
    uint8_t open_flags;
    uint8_t suppress;        // the tokens of a dropped region are arriving: bit 0 watermark or caption,
                             // bit 1 hidden text, bit 2 an equation box
    uint8_t handled;         // the handler wrote everything itself
    uint8_t closing;         // the byte the dispatcher writes after a handler that left handled at 0
    uint8_t left_col;        // current left margin column
    uint8_t right_col;       // current right margin column
    uint8_t top_half;        // top margin, half-lines
    uint8_t bottom_half;     // bottom margin, half-lines
    uint8_t page_lines;      // page length in lines
    uint8_t underline_style; // bit 0 double underline, bit 1 underline mode
    uint8_t decimal_char;
    uint8_t close_char;      // written for the next "~" of a text run
    uint8_t hf_occurrence;
    uint8_t hf_definition;
    uint8_t tab_map[32];
    uint8_t level_bytes[7];
    int16_t column_width;    // 1/1200 inch per column
    int16_t line_height;     // 1/1200 inch per line
    int16_t cur_page_width;
    int16_t hf_height;
    int16_t pending_returns;
    uint8_t own_code_page;   // the export side's code page was switched to the DOS page
    SmallOutputState kit;
};
#pragma pack(pop)

typedef void (*W42Handler)(void);

extern ConvControl* w42x_cc;
Wp42ExportState* w42x(void);
const uint8_t* w42x_data(void);
uint16_t w42x_word(uint32_t offset);  // little-endian word of the token data
void w42x_put(uint8_t b);
void w42x_close_with(uint8_t lead);  // the dispatcher writes `lead` after the handler
void w42x_done(void);                // the handler wrote all it writes
uint8_t w42x_char_out(uint8_t set, uint8_t number);
int16_t w42x_cw(void);               // the column width, never 0
int16_t w42x_lh(void);               // the line height, never 0
void w42x_attr_on(uint8_t attr, bool single_bytes);
void w42x_attr_off(uint8_t attr, bool single_bytes);
void w42x_close_open(void);          // closes the rows, entries, notes and headers still open

// Handler tables: fixed-length functions 192..199 and the groups 208..221 by sub-code.
extern const W42Handler W42X_FIXED[8];
extern const W42Handler* const W42X_GROUPS[14];
extern const uint8_t W42X_GROUP_SIZES[14];
