// wordperfect42_import.h - WordPerfect 4.2 import: state block and the routines its source files share.
// The byte handler turns one character or function code into tokens; the code handlers fill them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "buffered_reader.h"
#include "small_input_kit.h"

// Bits of Wp42ImportState.mode_flags.
enum : uint8_t {
    W42I_PENDING = 0x01,       // a token is waiting for the loop to put it
    W42I_UNDERLINE = 0x02,     // underline is on
    W42I_ARG_MACRO = 0x08,     // a ^G argument is open
    W42I_ARG_PROMPT = 0x10,    // a ^O argument is open
    W42I_ARG_PRIMARY = 0x20,   // a ^P argument is open
    W42I_ARG_SECONDARY = 0x40, // a ^S argument is open
};

// Brackets (headers, notes, comments, authority entries) nest at most this deep; a bracket code
// deeper than that is stepped over like an unknown function, so no input can exhaust the stack.
enum : uint8_t { W42I_MAX_DEPTH = 3 };

// WordPerfect 4.2 is a DOS program: its extended characters are bytes of the PC code page. The engine's
// Windows default cannot be the document's own, so the import reads them as the PC page instead.
enum : uint16_t { W42_WINDOWS_PAGE = 1252, W42_DOS_PAGE = 437 };

#pragma pack(push, 1)
struct Wp42ImportState {
    uint8_t mode_flags;
    uint8_t underline_attr;  // ATTR_UNDERLINE or ATTR_DOUBLE_UNDERLINE
    int16_t column_width;    // 1/1200 inch per character column
    int16_t line_height;     // 1/1200 inch per line
    int16_t cur_page_height;
    int16_t cur_page_width;
    int16_t cur_top;
    int16_t cur_bottom;
    int16_t cur_left;
    int16_t cur_right;
    uint8_t depth;           // brackets open around the byte being handled
    uint8_t own_code_page;   // the import side's code page was switched to the DOS page
    uint8_t cut_short;       // the input ended inside a function: the document ends there
    SmallInputState kit;     // read_status and clear_size of the input kit
};
#pragma pack(pop)

extern ConvControl* w42_cc;
Wp42ImportState* w42(void);
uint16_t w42_status(void);  // the kit's read_status
bool w42_ok(void);
TokenRecord* w42_token(void);

// Token data, bounded by the engine's buffer; every write raises the bytes cleared after the put.
void w42_set8(uint32_t offset, uint8_t value);
void w42_set16(uint32_t offset, uint16_t value);
void w42_start(uint8_t code, uint8_t sub_code);  // the token the handler is filling
void w42_pending(void);                          // leave it for the loop to put
void w42_no_token(void);                         // nothing to put
void w42_put(void);                              // put it now
void w42_reset_token(void);                      // clear it without a put

// The document's bytes, through a block reader; each leaves its status in kit.read_status (0 when
// the read failed), as the kit's readers do.
uint8_t w42_get(void);
uint8_t w42_unget(void);    // steps back one byte and returns it
uint16_t w42_word(void);    // most significant byte first
uint32_t w42_tell(void);
void w42_seek(uint32_t position);

uint16_t w42_map_in(uint8_t byte);  // (set << 8) | number of a byte of the document's code page
uint16_t w42_ext_char_in(uint8_t byte);  // the same for the byte of an extended character (PC symbols below 0x20)

// Reads up to `count` bytes into buf (stopping at the first failed read); returns the bytes read.
uint16_t w42_read(uint8_t* buf, uint16_t count);
// Steps over a function: by its table length, or up to the next byte equal to its lead.
void w42_step_over(uint8_t lead);
// Reads bytes up to one equal to `end` (included); returns false when the input ended first.
bool w42_read_to(uint8_t end);

void w42_handle_byte(uint8_t b);
void w42_multi_byte(uint8_t lead);       // the 0xC0..0xFF codes
void w42_font_from_entry(uint16_t index, bool proportional); // 209/1 from a font table row, put
bool w42_is_bracket(uint8_t lead);
bool w42_bracket(uint8_t lead);          // headers, notes, comments, authority entries
