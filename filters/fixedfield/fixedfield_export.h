// fixedfield_export.h - fixed-field header export: state block and the routines its source files share.
// fixedfield_export.cpp dispatches tokens; fixedfield_export_layout.cpp writes the header, blocks and format lines.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "fixedfield_format.h"
#include "region_loss.h"
#include "small_output_kit.h"

// Bits of FfExportState.layout.
enum : uint8_t {
    FFX_FORMAT_DUE = 0x01,      // a format line goes before the next body content
    FFX_FORMAT_CHANGED = 0x02,  // margins, stops, spacing or columns changed since the last format line
    FFX_CENTRING = 0x04,        // the line being written is centred
    FFX_COLUMNS = 0x08,
    FFX_NEWSPAPER = 0x10,
};

// Bits of FfExportState.output.
enum : uint8_t {
    FFX_CAPTURE = 0x02,         // header or footer text goes to its buffer
    FFX_SUMMARY = 0x04,         // the summary fields are written
    FFX_HEADER = 0x08,          // the header block and both text blocks are written
    FFX_NOTE = 0x10,            // note text goes to the notes stream
    FFX_LATE_BLOCK = 0x20,      // a header or footer came after the blocks were written: they are rewritten at the end
};

enum : uint16_t { FFX_CAPTURE_SIZE = 512, FFX_LINE_MAX = 1024 };

#pragma pack(push, 1)
struct FfExportState {
    uint8_t layout;
    uint8_t output;
    uint8_t capture_slot;      // 0..3
    uint8_t line_height_code;  // 6 or 8 lines per inch
    uint8_t justification;
    uint8_t column_count;
    uint8_t current_column;
    uint16_t note_number;      // the last note number given
    uint8_t header_text[FFX_CAPTURE_SIZE];
    uint8_t footer_text[FFX_CAPTURE_SIZE];
    uint16_t capture_length, header_length, footer_length;
    uint16_t left_column;      // left margin / 120
    uint16_t ruler_base;       // the left margin column of the header block: format lines count from it
    uint16_t right_margin, left_margin;  // 1/1200 inch
    uint16_t page_width;       // columns
    uint16_t page_length;      // tenths of an inch
    uint16_t spacing_code;     // line spacing >> 6
    uint16_t stops[FF_MAX_STOPS];  // 1/1200 inch from the page edge
    uint16_t top_margin, bottom_margin;  // tenths of an inch
    uint16_t column_left[FF_MAX_COLUMNS], column_right[FF_MAX_COLUMNS];  // columns
    uint16_t saved[4];         // left margin, right margin, page width, spacing code
    uint16_t blank_lines;      // hard line ends due after the next line end
    RegionLossCounts regions;  // the regions the kit drops, counted as each opens
    uint16_t equation_tokens;  // opening and closing: the equations' text is written as plain text
    SmallOutputState kit;
};
#pragma pack(pop)

extern ConvControl* ffx_cc;
FfExportState* ffx(void);

// A byte of content: to the capture buffer while capturing (bytes past it are dropped), to the notes
// stream while a note is open, else to the output.
void ffx_put(uint8_t b);
void ffx_put_text(const char* text);

// Builds the format line into `out` (at most FFX_LINE_MAX bytes); returns its length.
uint16_t ffx_format_line(uint8_t* out);
void ffx_write_format_line(void);  // through ffx_put; the format counts as written
void ffx_write_summary(void);      // 252/1 at the start of the file
void ffx_write_header(void);       // the header block and the two text blocks
void ffx_rewrite_blocks(void);     // a late header or footer, put into its block at the end
Status ffx_notes_section(void);    // the notes stream after FF_NOTES
