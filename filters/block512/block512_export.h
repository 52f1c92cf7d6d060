// block512_export.h - chained 512-byte-block export: state block and the routines its files share.
// block512_export.cpp dispatches tokens, block512_export_blocks.cpp keeps the block chain and tables,
// block512_export_format.cpp writes format lines, headers and footers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "block512_format.h"
#include "conv.h"
#include "region_loss.h"
#include "small_output_kit.h"

// Bits of B512ExportState.page_bits.
enum : uint8_t {
    BLOCK512_OUT_PAGE_BEGUN = 0x01,     // the page's 0xFF 0x03 and format line are due
    BLOCK512_OUT_CAPTURING = 0x02,      // a header or footer is being captured
    BLOCK512_OUT_FORMAT_CHANGED = 0x04,
    BLOCK512_OUT_COMMENT = 0x08,
    BLOCK512_OUT_CENTERING = 0x10,
    BLOCK512_OUT_COLUMNS_ON = 0x20,
    BLOCK512_OUT_NEWSPAPER = 0x40,
    BLOCK512_OUT_NOTE = 0x80,           // a note is being written as a comment
};

// Bits of B512ExportState.output_bits.
enum : uint8_t {
    BLOCK512_OUT_TABLES_FULL = 0x02,    // nothing more is written
    BLOCK512_OUT_SUMMARY = 0x04,
    BLOCK512_OUT_HEADER_BLOCK = 0x08,
};

enum : uint16_t { BLOCK512_OUT_CAPTURE_SIZE = 1024 };
enum : uint8_t { BLOCK512_OUT_SLOTS = 4 };  // header A, header B, footer A, footer B

#pragma pack(push, 1)
struct B512ExportState {
    uint32_t dropped;          // text bytes the full tables had no room for
    uint8_t page_bits;
    uint8_t output_bits;
    uint8_t word_wide;
    uint8_t no_columns;        // format 100: text columns are not written
    uint8_t capture_slot;
    uint8_t slot_occurrence[BLOCK512_OUT_SLOTS];
    uint8_t last_byte;
    uint8_t column_count;
    uint8_t current_column;
    uint8_t tilde;             // written for the next '~' of a text run
    uint8_t own_code_page;     // the export side was switched to the PC code page
    uint8_t capture[BLOCK512_OUT_SLOTS][BLOCK512_OUT_CAPTURE_SIZE];
    uint16_t capture_length;
    uint16_t slot_length[BLOCK512_OUT_SLOTS];
    uint16_t current_block;
    uint16_t last_block;       // the highest block written so far
    uint16_t index_count;      // index entry of the current page
    uint16_t index[B512_TABLE_ENTRIES];
    uint16_t link[B512_TABLE_ENTRIES];
    uint16_t index_block;      // word-wide: the block the index table goes to
    uint16_t link_block;       // word-wide: the block the link table goes to
    uint16_t link_page;        // word-wide: the link table holds blocks link_page * 255 onward
    uint16_t left_column;
    uint16_t page_number;
    uint16_t char_width;
    uint16_t right_margin;
    uint16_t page_width;
    uint16_t spacing_code;
    uint16_t tabs[B512_MAX_TABS];
    uint16_t column_left[B512_MAX_COLUMNS];
    uint16_t column_right[B512_MAX_COLUMNS];
    uint16_t blank_lines;
    RegionLossCounts regions;  // the regions the kit drops, counted as each opens
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
    SmallOutputState kit;
    // Text of the current block gathered once the first SOK_DIRECT_BYTES text bytes are written;
    // written as one run when the block is full or before anything else reaches the output.
    uint32_t direct_text;
    uint16_t gather_fill;
    uint8_t gather[B512_BLOCK];
};
#pragma pack(pop)

extern ConvControl* block512_out_cc;
B512ExportState* block512_out_state(void);
const uint8_t* block512_out_data(void);
uint16_t block512_out_word(uint16_t offset);

void block512_out_put(uint8_t b);        // into the capture buffer while capturing, else to the block chain
void block512_out_write(uint8_t b);      // to the block chain
void block512_out_write_run(const uint8_t* bytes, uint16_t n);  // as block512_out_write for each
void block512_out_flush(void);           // writes the gathered text of the block
void block512_out_char(uint8_t number, uint8_t set);

void block512_out_summary(void);         // 252/1 at the file's start
void block512_out_header_block(void);    // the rest of block 0, the table blocks, the first text block
void block512_out_page_end(uint8_t code);
void block512_out_footer_step(uint8_t code);
void block512_out_page_header(void);     // the header that applies to the current page
void block512_out_format_line(void);
void block512_out_capture(uint8_t sub_code);
void block512_out_finish_file(void);
