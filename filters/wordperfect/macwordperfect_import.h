// macwordperfect_import.h - Macintosh WordPerfect import (3.x, and 2.x when built with MACWP_V2):
// state block and the routines the driver and the handlers share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

#ifdef MACWP_V2
enum : uint8_t { MACWP_MAJOR = 2 };
#else
enum : uint8_t { MACWP_MAJOR = 3 };
#endif

enum : uint8_t { MACWP_MAX_COLUMNS = 32, MACWP_MAX_DEPTH = 8, MACWP_MAX_TABS = 40, MACWP_STYLE_NAME = 22,
                 MACWP_BOX_KINDS = 6, MACWP_BOX_OPTIONS = 60 };

#pragma pack(push, 1)
// One column of the table row being read: what the row scan collected for its cell.
struct MacWpCell {
    uint8_t line[4];         // line kinds: top, left, bottom, right (0 = none)
    uint16_t colour[4][3];   // side colours, in the order left, top, right, bottom
    uint8_t pattern;         // shading pattern, 0 = not shaded
    uint16_t shade[3];
    uint32_t attr_bits;
    uint8_t align;
    uint8_t span;            // bits 0..6 columns covered; bit 7: continues a cell of an earlier row
    uint8_t rows_left;       // rows the cell still covers, itself included
    uint8_t cell_flags;
    uint16_t formula_length;
    uint8_t formula[1024];
};
enum : uint8_t { MW_TOP = 0, MW_LEFT = 1, MW_BOTTOM = 2, MW_RIGHT = 3 };      // MacWpCell.line
enum : uint8_t { MWC_LEFT = 0, MWC_TOP = 1, MWC_RIGHT = 2, MWC_BOTTOM = 3 };  // MacWpCell.colour

struct MacWpState {
    uint8_t at_end;           // a read met the end of the input
    uint8_t suppress;         // no token is put (a style definition being read)
    uint16_t status;          // first failure: a put, or a damaged group
    int16_t text_width;       // page width less both margins
    int16_t cur_page_width;
    int16_t cur_page_height;
    int16_t text_height;
    int16_t cur_left;
    int16_t cur_top;
    uint16_t group_length;    // length word of the group being handled
    uint32_t group_end;       // file offset where the data of that group end
    uint32_t nested_end;      // end of the nested content being read, 0 = not counted
    uint8_t depth;            // nested reads open
    uint8_t cut_short;        // the input ended inside a code or group: the document ends there
    uint8_t damaged;          // a group whose lengths do not agree: the document ends before it
    uint16_t font_size;       // 1/50 point
    char face[130];           // current face name
    uint32_t type_list_pos;   // file offset of the resource type list, 0 = none
    uint32_t file_length;
    uint8_t raw_chars;        // inside plain box text 0xC0 carries two raw bytes
    uint16_t table_columns;   // 0 outside a table
    uint8_t cell_index;
    uint8_t endnotes_seen;
    HostFile* picture_file;   // temporary file of the last picture
    // paragraph spacing, line advance (2.x: the paragraph indent) and tab stops
    int16_t space_before, space_after;
    uint8_t spacing_pending;
    int16_t advance;          // 3.x line advance after each line end; 2.x paragraph indent
    uint8_t advance_pending;
    uint32_t line_spacing;    // 16.16 lines
    uint8_t tabs_absolute;    // 2.x: tab positions are absolute
    uint16_t tab_count;
    int16_t tab_pos[MACWP_MAX_TABS];
    uint8_t tab_kind[MACWP_MAX_TABS];
    uint8_t tab_marker[MACWP_MAX_TABS];  // 2.x: 1 stop inserted for the indent, 2 indent on this stop
    // styles
    uint16_t style_index;     // style number + 1 of the style whose codes are open, 0 = none
    uint8_t style_skip;       // the next end of codes ends a skipped style
    uint8_t style_error;      // a style could not be defined: groups are stepped over
    uint8_t style_def_state;  // 1 a definition being read, 3 its closing codes, 0 none
    char style_names[256][MACWP_STYLE_NAME];  // length byte, name, 0; length 0 = no entry
    // box options kept per box kind, put before the kind's next box when changed
    uint8_t box_options[MACWP_BOX_KINDS][MACWP_BOX_OPTIONS];
    uint8_t box_options_changed;  // bit k: kind k
    uint8_t endnote_options_pending;
    uint16_t page_number_size, line_number_size;
    // tables
    uint8_t table_outer_kind[4];          // top, left, bottom, right
    uint16_t table_outer_colour[4][3];    // left, top, right, bottom
    uint8_t cell_default_kind[4];
    uint16_t cell_default_colour[4][3];
    uint8_t cell_default_pattern;
    uint16_t cell_default_shade[3];
    uint8_t table_rows;
    uint16_t row_index;
    uint8_t table_def_mode;   // a row is being scanned ahead: settings only, no output
    uint8_t row_stop;         // the scan reached the row's end
    uint8_t row_flags;
    uint32_t row_height;
    MacWpCell* cell_array;
    uint8_t watermark_bits;
    uint16_t newspaper_count, newspaper_pos, parallel_left, parallel_count;
};
#pragma pack(pop)

extern ConvControl* mw_cc;
MacWpState* mw(void);
bool mw_ok(void);
void mw_fail(uint16_t status);
// The input ends inside a code or group: every read stops, what was read is kept, and the
// conversion reports the cut.
void mw_cut(void);

uint8_t mw_byte(void);
uint16_t mw_word(void);
uint32_t mw_dword(void);
void mw_skip(int32_t count);
uint32_t mw_tell(void);
void mw_seek(uint32_t pos);

uint8_t* mw_data(void);
void mw_set8(uint32_t offset, uint8_t value);
void mw_set16(uint32_t offset, uint16_t value);
// Puts the token (unless suppressed) and clears `clear` data bytes.
void mw_emit(uint8_t code, uint8_t sub_code, uint16_t clear);
void mw_flush_text(void);
// Puts the paragraph spacing and line advance (2.x: indent tabs) a line end left pending.
void mw_before_char(void);

// Reads the body from the current position up to `end` (0: to the end of the input).
void mw_read_nested(uint32_t end);
// Handles a group whose code and sub-code are read; the data start at the current position.
void mw_group(uint8_t code, uint8_t sub);
void mw_single(uint8_t b);
void mw_fixed(uint8_t lead, const uint8_t* body);
void mw_font_change(void);
// Whether the export side takes style definitions / pictures.
bool mw_export_has(uint16_t flag);
// Steps to the end of the current group's data.
void mw_to_group_end(void);
uint32_t mw_group_end(void);
// Handlers of the other files.
void mw_styles(uint8_t sub);
void mw_close_open_style(void);
void mw_box(uint8_t kind);
void mw_box_options(uint8_t kind);
void mw_borders(uint8_t sub);
void mw_watermark(uint8_t sub);
void mw_table_group(uint8_t sub);
void mw_table_line_end(uint8_t sub);
void mw_formula_group(void);
void mw_table_release(void);
void mw_tab_set(void);
void mw_indent_group(void);
void mw_indent_tabs(void);
// Reads the nested text of `length` bytes from here, never past the group's data.
void mw_nested_text(uint32_t length);
// Turns the postfix file formula into the neutral infix form; returns its length (0: none).
uint16_t mw_decode_formula(const uint8_t* in, uint16_t in_length, uint8_t* out, uint16_t out_size);
// Looks up a resource; returns its data length with the input at its data, or 0 when missing.
uint32_t mw_resource(const char* type, uint16_t id);
