// jwp_blockfile_import.h - the state of the block-file reader: the streams taken out of the block
// chains, the settings it read, and what the text walk, the attributes and the tables share.
#pragma once
#include "ccb_arg_kit.h"
#include "char_in_cache.h"
#include "foreign_input.h"

enum : uint16_t {
    BF_BLOCK = 1024,
    BF_STREAMS = 8,
    BF_MAP_WORDS = 328,  // block-map words at header offsets 272..927
    BF_MAP_OFFSET = 272,
    BF_DIR_ENTRY = 64,
    BF_END_OF_CHAIN = 0xFFFF,
    BF_TEXT = 0,
    BF_ATTRIBUTES = 1,
    BF_SETTINGS = 2,
    BF_FIRST_FIGURE = 3,
    BF_GRID_MAX = 120,     // column boundaries of a ruled table
    BF_TABLE_COLUMNS = 64,
};

struct BfStream {
    uint8_t key1, key2;   // descrambling parameters
    uint16_t key_sum;
    uint16_t head;        // first block, BF_END_OF_CHAIN none
    uint32_t length;      // from the directory
    uint32_t start;       // in the stream buffer
    uint32_t got;         // bytes taken from the chain (at most length)
};

struct BfReader {
    CcbStateHead head;
    uint8_t kit[FOREIGN_INPUT_SPACE];  // for the look at the file's first bytes
    uint16_t saved_code_page;
    HostFile* figures;  // the figure streams rebuilt as a block file of their own
    uint8_t* streams;   // streams 0..2, one after the other
    uint32_t streams_size;
    BfStream stream[BF_STREAMS];
    uint16_t map[BF_MAP_WORDS];

    uint32_t settings_length;  // L: the figure records follow it
    uint32_t figure_ptr;       // offset in the settings stream of the next figure record
    uint32_t next_figure;      // text position of the next figure record
    uint32_t attr_ptr;         // offset in the attribute stream of the next record
    uint32_t next_attr;

    uint32_t attr, prev_attr;
    uint8_t in_text, prev_in_text;  // in-text attribute flags of the pending and previous character
    uint8_t paragraph;              // BFP_ flags of what the paragraph opened
    uint16_t page_height, page_width, top, bottom, left, right;
    uint16_t gutter2, gutter3;
    uint16_t chars_per_line, column_pitch, lines_per_page;
    uint8_t dbcs;

    bool in_note;
    bool in_table;
    uint32_t grid_end;  // text position where the ruled table ends
    uint16_t boundaries[BF_GRID_MAX];
    uint8_t boundary_count;
    uint16_t column;    // half-width columns of the current line
    uint8_t cell;       // cells of the current table row so far
    bool row_open;
    bool cell_blank;    // the last character of the cell was a blank
    CharInCache chars;  // the code page's mapping of the characters met
};

enum : uint8_t { BFP_TOC = 0x01, BFP_COMMENT = 0x02, BFP_KEEP = 0x04, BFP_SPACING = 0x08, BFP_HEIGHT = 0x10 };

static inline BfReader* bf(ConvControl* cc) { return (BfReader*)cc->import_state; }
static inline uint8_t* bf_data(ConvControl* cc) { return bf(cc)->head.data; }
static inline void bf_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Reads of a stream taken out: 0 beyond its end.
uint8_t bf_byte(ConvControl* cc, unsigned s, uint32_t at);
uint16_t bf_word(ConvControl* cc, unsigned s, uint32_t at);
uint32_t bf_dword(ConvControl* cc, unsigned s, uint32_t at);
static inline uint32_t bf_length(ConvControl* cc, unsigned s) { return bf(cc)->stream[s].got; }

// 1/40 mm to 1/1200 inch.
static inline uint16_t bf_convert_units(uint32_t v)
{
    uint32_t r = v * 10u / 40u * 1200u / 254u;
    return (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
}

// Undoes the scrambling of the text, attribute and settings streams, one block at a time.
void bf_descramble(uint8_t* data, uint16_t count, uint8_t key1, uint8_t key2, uint16_t key_sum);
// Takes the streams out of the block chains; returns the first failure.
Status bf_extract(ConvControl* cc);
void bf_page_setup(ConvControl* cc);
void bf_convert_text(ConvControl* cc);
