// block512_import.h - chained 512-byte-block import: state block and the routines its files share.
// block512_import.cpp reads the header, the tables and the block chain; block512_import_text.cpp the text.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "block512_format.h"
#include "conv.h"
#include "small_import_records.h"
#include "small_input_kit.h"

// Bits of B512ImportState.page_bits.
enum : uint8_t {
    BLOCK512_IN_FORMAT_READ = 0x01,
    BLOCK512_IN_CENTERING = 0x02,
    BLOCK512_IN_COLUMNS_ON = 0x04,
    BLOCK512_IN_NEWSPAPER = 0x08,
    BLOCK512_IN_MERGE_FIELD = 0x10,
    BLOCK512_IN_HARD_PAGE = 0x20,  // the page before was ended by a hard page
};

// Bits of B512ImportState.attr_bits.
enum : uint8_t {
    BLOCK512_IN_BOLD = 0x01,
    BLOCK512_IN_STRIKEOUT = 0x02,
    BLOCK512_IN_SHADOW = 0x04,
    BLOCK512_IN_SUBSCRIPT = 0x08,
    BLOCK512_IN_SUPERSCRIPT = 0x10,
    BLOCK512_IN_DOUBLE_UNDERLINE = 0x20,
    BLOCK512_IN_AMP_PENDING = 0x40,
};

// Comments and headers nest inside one another at most this deep; deeper openers are ignored.
enum : uint8_t { BLOCK512_IN_MAX_DEPTH = 4 };

#pragma pack(push, 1)
struct B512ImportState {
    uint8_t page_bits;
    uint8_t attr_bits;
    uint8_t footer_occurrence;
    uint8_t column_count;
    uint8_t current_column;
    uint8_t outline;
    uint8_t level_count;     // 0x0F bytes before the current paragraph number
    uint8_t depth;           // comments and headers open around the byte being handled
    uint8_t word_wide;       // the tables are word-wide
    uint8_t in_text;         // reads follow the block chain
    uint8_t has_pushback;
    uint8_t pushback;        // a byte read ahead, returned by the next read
    uint8_t own_code_page;   // the import side was switched to the PC code page
    int16_t loaded_link_page;
    int16_t last_header_page;
    int16_t last_footer_page;
    uint16_t current_block;
    uint16_t index_position;
    uint16_t first_link_block;
    uint16_t index[B512_TABLE_ENTRIES];
    uint16_t link[B512_TABLE_ENTRIES];
    uint16_t left_column;
    uint16_t right_column;
    uint16_t page_number;
    uint16_t pages_left;
    uint16_t top_margin;
    uint16_t page_length;
    uint16_t page_width;
    uint16_t char_width;
    uint16_t line_spacing;
    uint16_t sent_tabs[B512_MAX_TABS];
    uint16_t new_tabs[B512_MAX_TABS];
    uint16_t column_left[B512_MAX_COLUMNS];
    uint16_t column_right[B512_MAX_COLUMNS];
    uint32_t file_blocks;    // blocks the file holds
    uint32_t blocks_read;    // text blocks entered so far: never more than the file holds
    SmallInputState kit;
};
#pragma pack(pop)

extern ConvControl* block512_in_cc;
B512ImportState* block512_in_state(void);
bool block512_in_ok(void);
void block512_in_fail(uint16_t status);  // keeps the first failure as the read status

// One byte of the text, across the block chain; 0 once the read status is set.
uint8_t block512_in_get(void);
void block512_in_unget(uint8_t byte);  // the next block512_in_get returns it

TokenRecord* block512_in_token(void);
uint8_t* block512_in_data(uint16_t bytes);  // the token data after the pending run went out; cleared after the put
void block512_in_set16(uint8_t* at, uint16_t value);
void block512_in_put(uint8_t code, uint8_t sub_code);

void block512_in_font_change(uint8_t pitch);  // 209/1 for a pitch code
void block512_in_format_line(void);           // after 0xB3
void block512_in_handle_byte(uint8_t b);      // one text byte of the main loop
