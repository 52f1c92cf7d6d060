// jis_wordstream_export.h - the state of the JIS word-stream writer and its header template.
#pragma once
#include "buffered_writer.h"
#include "conv.h"
#include "formats.h"
#include "jis_wordstream_format.h"

// Attribute bits of the writer.
enum : uint16_t {
    JX_COLOUR = 0x0007, JX_ITALIC = 0x0008, JX_SHADOW = 0x0010, JX_OUTLINE = 0x0020, JX_SUPERSCRIPT = 0x0040,
    JX_SUBSCRIPT = 0x0080, JX_VERY_LARGE = 0x0100, JX_LARGE = 0x0200, JX_BOLD = 0x0400, JX_UNDERLINE = 0x0800,
    JX_STRIKEOUT = 0x1000, JX_REDLINE = 0x2000, JX_SMALL = 0x4000,
};
// Mode bits.
enum : uint16_t { JX_TEXTBOX = 0x01, JX_COMMENT = 0x02, JX_HF = 0x04, JX_COLUMNS = 0x08, JX_NOTE = 0x10, JX_MERGE = 0x20 };

enum : uint16_t { JX_COLUMNS_PER_LINE = 78, JX_LINES_PER_PAGE = 40 };

struct JwsWriter {
    uint8_t* data;
    Status status;   // of the last write
    Status failure;  // the first failed write, reported at the end
    uint16_t saved_code_page;
    uint16_t format;
    uint16_t attrs, modes;
    int16_t line_pitch, column_pitch;  // 0.1 mm
    uint16_t column, lines;
    uint8_t landscape, dbcs_setting;
    uint16_t height, width, top, bottom, left, right;  // 0.1 mm
    uint8_t page_form;  // '1', '2' or 0
    uint8_t text_columns;  // count minus 1
    uint16_t gutter;
    uint8_t underline_kind;
    uint16_t tab_columns[40];
    uint16_t footnotes, endnotes;
    bool notes_written, header_written, footer_written;
    uint32_t equations;  // equation boxes met, reported at the end
    BufferedWriter out;  // the words gathered into blocks for the output
};

// Fills `out` with the header template of the layout; returns its size.
uint16_t jws_build_header(uint16_t format, uint8_t* out);
