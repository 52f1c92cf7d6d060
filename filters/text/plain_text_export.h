// plain_text_export.h - state and routines shared by the files of the plain-text export filter.
// The line buffer and layout (plain_text_line_buffer.cpp), tables, delimited data and token handlers.
#pragma once
#include <stdint.h>

#include "buffered_writer.h"
#include "conv.h"

enum : int32_t {
    PTE_BUFFER_SIZE = 4096,
    PTE_TAB_STOPS = 40,
    PTE_NO_STOP = -1,
    PTE_STOP_STEP = 600,       // default stop every half inch
    PTE_COLUMN_UNITS = 120,    // 1/1200 inch per column
    PTE_COLUMN_MAX = 0x7FFFFF, // the column saturates here, so column * 120 always fits 32 bits
    PTE_MAX_TABLE_COLUMNS = 64,
    PTE_MAX_ROW_TEXT = 1000,   // widest row of the column variant, in columns
    PTE_CELL_GAP = 2,          // blank columns between two cells of the column variant
    PTE_KEPT_TAB_SETS = 2,     // tab sets remembered with the stops they set
    PTE_BUFFER_SLACK = 16,     // bytes past the line buffer that a short copy may write and nothing reads
};

// Variant bits, from the export format code.
enum : uint8_t {
    PTE_UNFORMATTED = 0x01,  // 165
    PTE_COLUMNS = 0x04,      // 162
    PTE_DELIMITED = 0x08,    // 163
    PTE_WP51 = 0x10,         // 164
};

// Bits of ExportState.mode.
enum : uint16_t {
    MODE_NEEDS_QUOTES = 0x0001,   // the current delimited field needs quotes
    MODE_FIELD_WRITTEN = 0x0002,  // a field was written in this record
    MODE_FIELD_ENDED = 0x0004,    // an end of field was just seen: its line end is layout, not data
    MODE_TEXT_COLUMNS = 0x0008,
    MODE_ROW_LAID_OUT = 0x0010,   // column variant: the buffer holds a table row grid
    MODE_IN_TABLE = 0x0020,
    MODE_SUPPRESSED = 0x0040,     // inside a header, note, comment, box or style definition
    MODE_FIELD_OPENED = 0x0080,   // the field's delimiter and opening quote are already written
    MODE_ROW_START = 0x0100,      // the next cell starts a row (tables by convert option 0x10)
    MODE_MERGE_SKIP = 0x0200,     // skipping a merge record, up to the next end of record
};

// Bits of ExportState.alignment.
enum : uint16_t {
    ALIGN_CENTRE = 0x01,
    ALIGN_FLUSH_RIGHT = 0x02,
    ALIGN_DOT_LEADER = 0x04,
    ALIGN_FROM_STOP = 0x10,  // measured from a tab stop, else from the margins
};

// A tab set that dropped no position, with the margins it was read against and the stops it set:
// every slot comes from the set, so the same set against the same margins sets the same stops.
// Documents most often switch between a few sets, paragraph by paragraph.
struct KeptTabSet {
    uint16_t pos[PTE_TAB_STOPS];
    uint16_t base;
    bool valid;
    int32_t margin_offset, left_margin;
    int32_t stops[PTE_TAB_STOPS];
};

// Kinds of the regions the export does not write.
enum : uint8_t { PTE_REGION_HF, PTE_REGION_NOTE, PTE_REGION_BOX, PTE_REGION_COMMENT, PTE_REGION_OTHER, PTE_REGION_KINDS };

struct ExportState {
    int32_t indent;
    int32_t tab_stops[PTE_TAB_STOPS];  // 1/1200 inch from the text's left edge; PTE_NO_STOP = not set
    int32_t page_columns;
    int32_t left_margin;
    int32_t right_margin;
    int32_t margin_offset;
    KeptTabSet kept_tab_sets[PTE_KEPT_TAB_SETS];
    uint8_t kept_tab_next;  // the entry the next new set replaces
    uint16_t mode;
    uint16_t write_status;  // first failed write; every later callback reports it (beside mode: one test for both)
    uint16_t alignment;
    uint8_t variant;
    uint8_t spacing;  // line ends per hard line end (0 and 1 both mean one)

    // Column variant: the grid of the current table.
    int32_t saved_left_margin, saved_right_margin;
    int32_t cell, span;        // current cell and its span, clamped to the table's columns
    int32_t row_width;         // bytes of one grid line, line end included
    int32_t line, deepest;     // current and deepest line of the row
    int32_t grid_lines;        // lines the grid holds
    int32_t column_count;      // 0 = no table definition in force
    uint32_t cell_text_dropped;  // characters of cells past the last line of their row's grid
    // Regions that are not written (headers, notes, boxes...): whether the open one held text, and
    // how many of each kind with text were left out, for the loss report.
    bool region_text;
    uint32_t regions_left_out[PTE_REGION_KINDS];
    uint32_t wp51_replaced;  // characters of sets the WordPerfect 5.1 variant cannot hold
    int32_t start[PTE_MAX_TABLE_COLUMNS + 1];

    char quote_text[6];
    char strip_text[21];
    char field_delimiter[21];
    char record_delimiter[21];
    uint8_t quote_match;  // quote characters matched so far while writing a quoted field

    uint8_t buffer[PTE_BUFFER_SIZE + PTE_BUFFER_SLACK];
    int32_t count;
    int32_t column;
    // The short path of text runs in the token handler moves count alone, while count is at most
    // fast_end (-1 while output does not go plainly into the buffer); the columns it adds, count
    // less column_mark, join column before any other code of the export runs.
    int32_t fast_end;
    int32_t column_mark;
    int32_t align_position;  // 1/1200 inch
    uint16_t code, sub_code;
    uint16_t opener_code, opener_sub_code;
    bool opener_open;
    uint16_t saved_code_page;
    BufferedWriter out;     // output bytes gathered into blocks for write_block
};

// File-scope bindings of the filter (one conversion at a time).
extern ConvControl* g_pte_cc;
extern ExportState* g_pte;
extern Status (*g_pte_write_block)(HostFile*, const void*, uint16_t);
extern uint16_t (*g_pte_map_char_out)(ConvControl*, uint8_t, uint8_t);

static inline bool pte_suppressed() { return (g_pte->mode & (MODE_SUPPRESSED | MODE_MERGE_SKIP)) != 0; }
static inline bool pte_has(uint8_t variant) { return (g_pte->variant & variant) != 0; }

// Output, gathered into blocks that go out through write_block; a failure is kept and nothing more
// is written after it. pte_out_finish writes what waits (at the end of the document).
void pte_out_byte(uint8_t ch);
void pte_out_text(const char* text);
void pte_out_bytes(const uint8_t* bytes, int32_t n);
void pte_out_finish();

// Line buffer and layout.
void pte_put_byte_slow(uint8_t ch);
// One byte into the line buffer. The common case inline: output on, no delimited field or table
// row grid to keep, room in the buffer; everything else as pte_put_byte_slow does it.
static inline void pte_put_byte(uint8_t ch)
{
    ExportState* st = g_pte;
    if (!(st->mode & (MODE_SUPPRESSED | MODE_MERGE_SKIP | MODE_ROW_LAID_OUT)) && !(st->variant & PTE_DELIMITED) &&
        st->count < PTE_BUFFER_SIZE) {
        st->buffer[st->count++] = ch;
        if (st->column < PTE_COLUMN_MAX) st->column++;
        return;
    }
    pte_put_byte_slow(ch);
}
void pte_put_run(const uint8_t* bytes, int32_t n);  // as n pte_put_byte calls, copied where it can be
void pte_put_text(const char* text, int32_t max);
void pte_insert_fill(uint8_t ch, int32_t at, int32_t n);
void pte_remove_trailing(uint8_t ch, int32_t n);
void pte_flush_output();
void pte_hard_line_end();
void pte_soft_line_end();
void pte_page_break();
void pte_align_pending();
void pte_put_line_end();

enum TabCondition { STOP_FOR_TAB, STOP_FOR_INDENT, STOP_FOR_ALIGN };
int32_t pte_next_tab_stop(TabCondition condition, int32_t* index);
int32_t pte_stop_column(int32_t index);

// Layout tokens.
void pte_tab(const uint8_t* data);
void pte_indent();
void pte_margins(const uint8_t* data);
void pte_tab_set(const uint8_t* data);
void pte_page_size(const uint8_t* data);
void pte_justify(const uint8_t* data);

// Tables.
void pte_table_definition(const uint8_t* data);
void pte_table_cell(const uint8_t* data);
void pte_table_row();
void pte_table_end();
bool pte_row_line_down();  // column variant: the next line of the current cell; false when the row has none left

// Delimited data and merge codes.
void pte_merge(uint8_t sub_code);
void pte_delimited_spill();   // the buffer is full in the middle of a field
void pte_delimited_finish();  // end of the document: a pending field is ended
