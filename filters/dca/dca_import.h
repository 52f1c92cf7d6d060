// dca_import.h - dca_import's state block and the routines its readers, format application and
// text interpreter share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "dca_format.h"
#include "small_input_kit.h"
#include "token_records.h"
#include "tokens.h"

#pragma pack(push, 1)
// One page layout (E5 07, E5 01/04/08, E6 03, E9 04); positions in 1/1440 inch as read.
struct DcaPageLayout {
    uint16_t depth;
    uint16_t width;
    uint16_t first_baseline;
    uint16_t first_baseline_2;
    uint16_t last_baseline;
    uint16_t line_num_first;
    uint16_t line_num_distance;  // already 1/1200 inch
    uint16_t page_number;        // 0 = none
    uint16_t header_space;       // 1/1200 inch, computed when the headers are sent
    uint16_t footer_space;
    uint8_t header_stop;
    uint8_t footer_stop;
    uint8_t hf_occurrence[4];  // header A, header B, footer A, footer B: HF_ values
    uint16_t hf_length[4];
    uint16_t hf_index[4];      // where each text starts (tell_input pair)
    uint32_t hf_block[4];
    uint8_t number_indents[8];
    uint8_t numbering[24];     // prefix, style, suffix of levels 1..8
    uint8_t indent_after[8];
    uint8_t numbering_flags;
    uint8_t toc_levels;
    uint8_t line_num_flags;
};

// One line format (E6 01, D4 05, D1 05 and the stream's D2 sequences).
enum : uint8_t { DCA_TAB_STOPS = 48 };
struct DcaLineFormat {
    uint16_t font_id;
    uint16_t code_page;
    uint16_t point_size;  // 1/20 point, 0 = none given
    uint16_t char_width;  // 1/1440 inch
    uint16_t left;
    uint16_t right;
    uint16_t line_height;
    uint8_t font_type;
    uint8_t spacing;  // half lines
    uint8_t flow;
    uint8_t hyph_zone;
    uint8_t justify;
    uint8_t line_num_mode;
    uint8_t colour;
    uint16_t tab_pos[DCA_TAB_STOPS];  // 1/1200 inch from the left page edge, TABSET_NO_STOP = none
    uint8_t tab_kind[DCA_TAB_STOPS / 2];  // TABSTOP_ kinds, two a byte, high nibble first
};
#pragma pack(pop)

// Bits of text_flags.
enum : uint8_t {
    TF_ALTERNATE = 0x01,      // the alternate format is current
    TF_DECIMAL_WAIT = 0x02,   // a decimal alignment waits for its character
    TF_ALIGNED_TAB = 0x04,    // inside an aligned tab (TK_END_ALIGN closes it)
    TF_LINE_START = 0x08,
    TF_SYMBOLS = 0x10,        // the symbol code page is selected
    TF_FLOW = 0x20,           // CR and NL line ends are soft
    TF_LINE_PENDING = 0x40,
    TF_PARANUM_MARK = 0x80,   // a paragraph-number mark is open
};
// Bits of unit_flags.
enum : uint8_t {
    UF_HEADERS = 0x01,
    UF_FOOTERS = 0x02,
    UF_IN_HF = 0x04,          // a header or footer text is being converted
    UF_BLOCK_MODE = 0x08,
    UF_IN_NOTE = 0x10,        // a note or marked unit is being converted
    UF_KEEP = 0x20,           // keep-together is on
    UF_LAYOUT_READ = 0x40,    // an E5 07 was read since the last text unit started
};

// Records of the state: three page layouts and four line formats.
enum : uint8_t { LAYOUT_PRIMARY = 0, LAYOUT_ALTERNATE = 1, LAYOUT_THIRD = 2 };
enum : uint8_t { FORMAT_PRIMARY = 0, FORMAT_ALTERNATE = 1, FORMAT_THIRD = 2, FORMAT_FOURTH = 3 };

#pragma pack(push, 1)
struct DcaImportState {
    SmallInputState kit;
    uint8_t field_class;
    uint8_t field_type;
    int32_t field_left;  // bytes left in the current field or text unit
    int32_t seq_left;    // parameter bytes left in the current control sequence
    uint8_t last_byte;   // the last byte read from a text unit

    // Last sent values: a token goes out only when its value changes.
    uint16_t sent_line_height, sent_left, sent_right, sent_spacing, sent_top, sent_bottom;
    uint16_t sent_height, sent_width;
    uint8_t sent_hyph, sent_justify, sent_colour;
    uint16_t sent_tab_pos[TABSET_STOPS];
    uint8_t sent_tab_kind[TABSET_STOPS / 2];
    uint8_t sent_numbering[24];
    uint8_t sent_line_num_flags;
    uint16_t sent_font_id;
    uint8_t align_char;  // decimal alignment character

    uint16_t char_width;  // 1/1200 inch
    int32_t left_columns;
    int32_t column;
    int32_t tab_target;
    uint16_t line_count;
    uint16_t indent_count;
    uint16_t format_changes;
    uint8_t underline_attr;
    uint8_t para_level;
    uint8_t column_count, column_number, column_kind;
    uint8_t text_flags;
    uint8_t unit_flags;
    uint8_t keep_on;

    // Block file: the chain.
    uint16_t next_chain_block;
    uint8_t entries_left;
    uint16_t entry_index;   // saved position of the next chain entry
    uint32_t entry_block;
    uint8_t entry_digits[6];
    uint32_t chain_steps;   // entries and chain records visited: bounded by the file's blocks
    uint8_t chain_seen[1024];  // chain records the main walk has visited (blocks below 8192)

    // Notes: the search key and where the search starts.
    uint8_t note_key[6];
    uint16_t note_start_index;
    uint32_t note_start_block;
    uint8_t note_start_known;
    uint8_t list_code;
    // Structured-field document: every stored unit's id and place, sorted by id, made by one walk
    // of the file at the first search (index_state 1; 2 when it could not be allocated).
    struct DcaUnitPlace* unit_places;
    uint32_t unit_count, unit_room;
    uint8_t index_state;
    // Structured-field document whose stored units stand in the order their references name them:
    // each search walks on from the last unit passed (order_place), so no index is kept. The walk
    // has seen every stored unit before that place, their ids rising up to order_last; a unit out
    // of that order ends the walks for good (order_broken) and the index takes over.
    uint8_t order_broken, order_started;
    uint8_t order_last[6];
    uint16_t order_index;
    uint32_t order_block;
    int32_t order_field_left;

    uint32_t file_length;
    uint32_t file_blocks;  // bound of every chain walk
    uint8_t in_cache[4096];  // text bytes read ahead of the engine's position, outside block files
    uint16_t in_cache_pos, in_cache_fill;
    uint8_t underscore[128];

    DcaPageLayout layouts[3];
    DcaLineFormat formats[4];
    uint8_t cur_layout;  // LAYOUT_ index
    uint8_t cur_format;  // FORMAT_ index
};
#pragma pack(pop)

// ---- shared routines ---------------------------------------------------------------------------
// dca_import_driver.cpp
extern ConvControl* g_dca_cc;  // the running conversion, bound at every entry
// Read afresh each time: a nested conversion during a put may move the state block.
inline DcaImportState* dca(void) { return (DcaImportState*)g_dca_cc->import_state; }
inline ConvControl* dca_cc(void) { return g_dca_cc; }
inline uint16_t dca_status(void) { return dca()->kit.read_status; }  // the kit's read_status
inline bool dca_ok(void) { return dca()->kit.read_status == ST_OK; }
void dca_fail(uint16_t status);  // keeps the first failure
uint16_t convert_units(uint16_t twips);
DcaPageLayout* cur_layout(void);
DcaLineFormat* cur_format(void);
uint8_t* begin_record(uint16_t bytes);  // flushes the run; clear_size covers bytes
void dca_skip(int32_t count);
bool read_introducer(void);  // reads LL, class, type, flag into the state; false at the end
void skip_field(void);
bool advance_chain_entry(void);

// dca_import_input.cpp: the input readers. Every read of the input goes through them.
uint8_t in_text_byte(void);  // the next byte, from the run cache when there is one
// The bytes of the cache not yet taken, for a caller that scans a run of them; in_take moves
// over n of them (at most what in_cached gave).
uint16_t in_cached(const uint8_t** bytes);
void in_take(uint16_t n);
uint8_t in_get_byte(void);
uint8_t in_unget_byte(void);
uint16_t in_read_word(void);
void in_skip(int16_t count);
uint16_t in_tell(uint32_t* block_start);
void in_seek(uint16_t index, uint32_t block_start);

// dca_import_format.cpp: format units and their parameters.
uint16_t parse_unit_fields(uint8_t layout, uint8_t format);  // the structured-field layout
uint16_t parse_unit_block(uint8_t layout, uint8_t format);   // the block-file layout
uint16_t parse_hf_definitions(uint8_t layout);
void read_line_format(DcaLineFormat* f, int32_t* left_bytes, bool block_layout);
void read_tabs(DcaLineFormat* f, int32_t* left_bytes, bool block_layout);
void format_select(uint8_t type);
void read_sequence_line_format(DcaLineFormat* f);  // a D4 05 sequence's parameters
void read_sequence_tabs(DcaLineFormat* f);         // a D2 01 sequence's parameters

// dca_import_apply.cpp: format application.
void apply_formats(void);
void send_line_format_group(void);
void send_tab_set(void);
void send_font(void);
void reload_line_format(void);  // the current format's values without sending
void send_align_pair(uint8_t ch, uint8_t thousands);

// dca_import_text.cpp: the text interpreter.
uint16_t convert_text_unit(void);
uint8_t unit_get_slow(void);    // a byte of the text unit (the count goes down)
// unit_get: the byte straight from the input cache where it holds one, else through unit_get_slow.
inline uint8_t unit_get(void)
{
    DcaImportState* s = dca();
    if (s->in_cache_pos < s->in_cache_fill && s->kit.read_status == ST_OK) {
        uint8_t v = s->in_cache[s->in_cache_pos++];
        s->field_left--;
        s->last_byte = v;
        return v;
    }
    return unit_get_slow();
}
bool plain_run(void);           // a run of ordinary characters at once; false when none is next
bool text_get_slow(uint8_t* b);  // a byte of the text, into the next unit when this one ends
// text_get: the next byte of the unit straight from the input cache where it holds one (control
// sequences are read a byte at a time), else through text_get_slow.
inline bool text_get(uint8_t* b)
{
    DcaImportState* s = dca();
    if (s->field_left > 0 && s->in_cache_pos < s->in_cache_fill && s->kit.read_status == ST_OK) {
        *b = unit_get();
        return true;
    }
    return text_get_slow(b);
}
void interpret_byte(uint8_t b, bool stream);
void resolve_hard(void);
void close_aligned_tab(void);
void resolve_by_content(void);
void send_indent(void);
void send_tab(uint8_t stop_kind, int32_t target, bool found);
uint8_t next_stop(int32_t* target);  // kind of the first stop beyond the column
void put_char_cell(uint16_t cell);
void send_comment_summary(int32_t bytes);
bool next_text_unit(void);

// dca_import_sequences.cpp: control sequences.
void control_sequence(bool stream);
uint8_t seq_byte(void);
uint16_t seq_word(void);
void seq_finish(void);

// dca_import_notes.cpp: notes and marked units.
void note_reference(void);
void marked_unit(void);
void release_unit_index(void);
