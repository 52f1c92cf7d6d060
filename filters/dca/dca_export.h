// dca_export.h - dca_export's state block and the routines its document writer, token handlers,
// character writer and control-sequence stream form share. The writer's own names start with
// dcaout_ (the DCA output): dcaout() is the state block, dcaout_put and the like write bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include "buffered_writer.h"
#include "conv.h"
#include "dca_format.h"
#include "small_output_kit.h"
#include "token_records.h"
#include "tokens.h"

// Bits of flags_a.
enum : uint8_t {
    FA_PAGE_CHANGE = 0x01,  // written as a format change unit at the next text group
    FA_LINE_CHANGE = 0x02,  // written as an in-text format change before the next content
    FA_GROUP_OPEN = 0x04,   // structured fields: a text group is open; stream: a page has started
    FA_UNIT_OPEN = 0x08,
    FA_COLLECTING = 0x10,   // a header or footer is being collected
    FA_STORED = 0x20,       // a separately stored unit goes to the scratch file
    FA_STORED_FLAG = 0x40,  // the document-parameters flag byte has been set
};
// Bits of flags_b.
enum : uint8_t {
    FB_KEEP = 0x01,
    FB_COLUMNS = 0x02,
    FB_STREAM = 0x08,
    FB_PRIMARY_WRITTEN = 0x10,
    FB_SYMBOLS = 0x40,  // the symbol code page is selected in the output
    FB_FONT_ONLY = 0x80,  // the pending line-level change is a font change alone
};

enum : uint16_t { HF_BUFFER = 1536, HF_COLLECT_LIMIT = 1535, UNIT_LIMIT = 28000 };
enum : uint8_t { HELD_MAX = 16, HELD_DATA = 8 };

#pragma pack(push, 1)
struct DcaExportState {
    SmallOutputState kit;
    uint8_t flags_a, flags_b;
    uint8_t hf_kind;
    uint8_t hf_buffer[4][HF_BUFFER];
    uint16_t hf_length[4];
    uint8_t hf_code[4];      // header A/B 1, 2, 3; footer A/B 4, 5, 6; 0 none
    uint16_t hf_height[4];   // 1/1440 inch
    uint8_t group_digits[6];
    uint8_t unit_digits[6];
    uint16_t page_width, page_depth, top_margin, bottom_margin;  // 1/1440
    uint16_t left_margin;   // 1/1200
    uint16_t right_margin;  // 1/1440
    uint16_t line_height;   // 1/1440
    uint16_t char_width;    // 1/1200
    uint16_t font_id;
    uint8_t font_type;
    uint16_t point_size;  // 1/50 point
    uint8_t spacing, hyph_zone, justify, token_justify;
    uint8_t line_num_mode, line_num_flags;
    uint16_t line_num_distance;  // 1/1200
    uint8_t colour;
    uint8_t hf_waiting;      // a header or footer collected that no page has shown yet
    uint8_t colour_waiting;  // a colour before the first text: 1 + its code, written when the text unit opens
    // Attributes and spacings before the first text, held so that the headers and footers that
    // follow them still go into the primary format unit; put once the first group opens.
    uint8_t held_count;
    uint32_t chars_replaced;
    uint32_t notes_left_out;  // the control-sequence form holds none  // characters the EBCDIC tables lack: written as the nearest, or left out
    uint8_t held_code[HELD_MAX], held_sub[HELD_MAX];
    uint16_t held_length[HELD_MAX];
    uint8_t held_data[HELD_MAX][HELD_DATA];
    uint16_t page_number;
    uint16_t tab_pos[TABSET_STOPS];
    uint8_t tab_kind[TABSET_STOPS / 2];
    uint16_t tab_columns[TABSET_STOPS];
    uint8_t tab_codes[TABSET_STOPS];
    uint8_t tab_count;
    uint8_t align_code;
    uint8_t numbering[24];
    uint8_t numbering_flags;
    uint8_t numbering_def[8 * 12];
    uint8_t numbering_length;
    int32_t left_columns, column, tab_target;
    uint8_t last_tab_kind;
    uint8_t column_count, column_number, column_flags;
    uint16_t column_gutter;
    uint16_t extra_lines;
    uint32_t unit_start, scratch_unit_start;
    uint8_t list_id;
    uint16_t last_baseline;
    // Stream form.
    int32_t line_count;  // half lines on the current page
    int32_t indent_column;
    uint8_t comment_open;    // between the begin- and end-comment sequences
    uint8_t hidden_open;     // inside hidden text (the kit drops it)
    uint8_t hidden_counted;  // the open hidden text is counted
    uint8_t equation_open;   // inside an equation box, dropped
    uint32_t hidden_left_out, equations_left_out;
};
#pragma pack(pop)

// dca_export_driver.cpp
extern ConvControl* g_dcaout_cc;  // the running conversion, bound at every entry
inline DcaExportState* dcaout(void) { return (DcaExportState*)g_dcaout_cc->export_state; }
inline ConvControl* dcaout_cc(void) { return g_dcaout_cc; }
inline TokenRecord* dcaout_token(void) { return g_dcaout_cc->token; }
// Straight to the output (not routed), through the output block; dcaout_flush writes the block, as
// everything that tells, patches or copies the output must first.
extern BufferedWriter g_dcaout_out;  // the output block: it holds bytes for the output alone
void dcaout_out_bytes_slow(const uint8_t* bytes, uint16_t n);  // bw_put's own way, a failure kept
inline void dcaout_out_bytes(const uint8_t* bytes, uint16_t n)
{
    BufferedWriter* w = &g_dcaout_out;
    if (w->file == g_dcaout_cc->output && n <= (uint16_t)(BW_BLOCK_SIZE - w->fill)) {
        uint8_t* to = w->block + w->fill;
        for (uint16_t i = 0; i < n; i++) to[i] = bytes[i];
        w->fill = (uint16_t)(w->fill + n);
        return;
    }
    dcaout_out_bytes_slow(bytes, n);
}
inline void dcaout_out_byte(uint8_t b) { dcaout_out_bytes(&b, 1); }
void dcaout_out_word(uint16_t w);
// Routed bytes would reach the output.
inline bool dcaout_direct_route(void)
{
    DcaExportState* s = dcaout();
    return !(s->kit.flags & (SOK_COLLECT | SOK_SCRATCH)) && !(s->flags_a & FA_COLLECTING);
}
// Room for n bytes at the end of the output block, null when they do not fit there; dcaout_out_commit
// then takes the bytes written into it.
uint8_t* dcaout_out_room(uint16_t n);
inline void dcaout_out_commit(uint16_t n) { g_dcaout_out.fill = (uint16_t)(g_dcaout_out.fill + n); }
void dcaout_forget_position(void);  // the output's position moved by other means than the output block
void dcaout_text_run(void);      // the current text token's characters
void dcaout_flush(void);
void dcaout_poke(HostFile* f, uint32_t at, uint8_t value);  // a failure becomes the write status
void dcaout_patch_length(HostFile* f, uint32_t at, uint16_t length);  // most significant byte first
void dcaout_put_routed(uint8_t b);
// Routed; header text past its buffer is dropped.
inline void dcaout_put(uint8_t b)
{
    if (dcaout_direct_route()) {
        dcaout_out_byte(b);
        return;
    }
    dcaout_put_routed(b);
}
void dcaout_word(uint16_t w);
// skip_region_toggle: only five groups open or close a dropped region; any other token is dropped
// while one is open.
inline bool dcaout_skipped(const TokenRecord* t)
{
    uint8_t code = t->code;
    if (code >= TK_GROUP_HF && (code == TK_GROUP_HF || code == TK_GROUP_NOTE || code == TK_GROUP_MISC ||
                                code == TK_GROUP_MARK || code == TK_GROUP_GEN))
        return skip_region_toggle(code, t->sub_code);
    return (dcaout()->kit.flags & SOK_SUPPRESS) != 0;
}
void dcaout_bytes(std::initializer_list<uint8_t> list);
uint16_t units_out(uint16_t units);  // 1/1200 to 1/1440 inch
uint32_t output_position(void);

// dca_export_units.cpp
void build_numbering(void);
void write_primary_unit(void);
void write_change_unit(void);
void write_hf_parameters(void);
void write_in_text_change(void);
void recompute_tab_columns(void);
void write_line_format_body(void);

// dca_export_tokens.cpp
bool state_handler(void);  // true when the token is content
int content_dispatch(void);  // 12 when the token ended a page
void hf_collect(void);
void close_generated(void);
void font_rule(const FontDescriptor* d);
void initial_font_rule(const InitialFontRecord* r);
void attribute_sequence(bool on, uint8_t attr, bool stream);
void tab_stream_or_fields(void);
int32_t next_stop_column(uint8_t* kind);
void overstrike(void);
bool header_open(uint8_t code, uint8_t sub);
void dcaout_increment_group_id(void);
void stored_unit_check_size(void);

// dca_export_chars.cpp
void dca_put_char(uint8_t number, uint8_t set);
void plain_char(uint8_t ebcdic_byte);
void select_symbols(bool on);
uint8_t set0_byte(uint8_t n);  // 0 when absent

// dca_export_regions.cpp
bool region_left_out(const TokenRecord* t);  // true: the token is dropped (an equation box's)
bool comment_token(const TokenRecord* t);
void comment_toggle(void);
void comment_content(void);  // a token inside an open comment
void report_regions_left_out(ConvControl* cc);

// dca_export_stream.cpp
Status stream_dispatch(void);  // the conversion is bound
void stream_prologue(void);
void stream_finish(void);
