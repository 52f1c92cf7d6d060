// atmarkup_import.h - the state of the at-sign markup reader and what its driver, its byte reader
// and its command handlers share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "atmarkup_format.h"
#include "buffered_reader.h"
#include "conv.h"
#include "queued_emit.h"
#include "token_records.h"
#include "tokens.h"

enum : uint16_t {
    ATM_TABS = 20,
    ATM_ATTRS = 10,
    ATM_DELIMS = 84,
    ATM_VALUE_MAX = 256,
    ATM_NAME_MAX = 63,   // no command name is longer than 15 characters
    ATM_FONT_MAX = 129,
    ATM_SCAN_MAX = 4096, // bytes a look-ahead or a skipped argument reads at most
    ATM_TAB_END = 10000, // end mark of a tab list
};

// Deferral lists: headers and footers held before the first text (sub-code + occurrence - 1),
// box contents and caption contents.
enum : uint8_t { ATL_HF_FIRST = 0, ATL_HF_COUNT = 4, ATL_BOX = 4, ATL_CAPTION = 5, ATL_LISTS = 6 };

// List kinds.
enum : uint8_t { ATK_NONE, ATK_NUMBERED, ATK_MARKS, ATK_DESCRIPTION };

struct AtmString {  // a string defined by "string": name and value, allocated through the engine
    char* name;
    char* value;
    AtmString* next;
};

#pragma pack(push, 1)
struct AtmBlockSave {  // what a block environment changes and gives back at its closing
    uint16_t left, right, spacing;
    uint8_t justify;
    uint8_t used;
};

struct AtmState {
    QueuedEmitState queue;
    uint8_t cur;      // the byte under the reader
    uint8_t eof;      // the input has ended
    uint16_t status;  // a failed read
    uint8_t completed;  // the main call reached the end of the input
    // page layout as sent last, and what "style" collects
    uint16_t left, right, top, bottom, page_height, page_width;
    uint8_t justify, justify_sent;
    uint16_t spacing;  // 8.8 line spacing as sent last
    uint16_t style_left, style_right, style_top, style_bottom, style_width, style_height;
    uint8_t left_fixed, right_fixed;  // set by "@[" and "@]"
    // font
    uint16_t char_width;  // 1/1200 inch a column
    uint16_t font_size, default_size;
    uint8_t size_changed, font_sent;
    char font[ATM_FONT_MAX + 1], default_font[ATM_FONT_MAX + 1], saved_font[ATM_FONT_MAX + 1];
    // tabs and columns of the line
    uint16_t tabs[ATM_TABS];
    uint8_t tab_count;
    uint16_t saved_tabs[ATM_TABS];
    uint8_t saved_tab_count;
    uint16_t column;
    uint16_t pending_tab_column;
    uint8_t tab_pending;
    uint16_t indent_column;
    uint8_t indent_pending, indent_set;
    uint8_t decimal_open;  // a decimal alignment waits for its closing tab
    uint8_t align_centre;  // "@=": the next alignment is centred
    uint8_t align_leader;  // "@<" or "@>": the next alignment has a dot leader
    uint8_t align_open;    // an aligned item waits for its closing 0x06
    // attributes
    uint8_t attrs[ATM_ATTRS];
    uint8_t attr_count;
    uint8_t hf_attrs[ATM_ATTRS];
    uint8_t hf_attr_count;
    uint8_t word_underline, word_mode;
    // argument reader
    char value[ATM_VALUE_MAX + 1];
    uint16_t value_len;
    char name[ATM_NAME_MAX + 1];
    uint16_t name_len;
    uint32_t integer, fraction, power;
    uint8_t has_number;
    // delimiter stack
    uint8_t delims[ATM_DELIMS];
    uint16_t delim_command[ATM_DELIMS];
    uint16_t delim_count;
    uint8_t in_argument, closing, done, line_start, comma, ruler;
    // document
    uint8_t french, text_seen, doc_start;
    uint16_t chapter, appendix;
    uint8_t level_used[5];
    uint16_t level_count[5];
    uint8_t style_sent;
    uint8_t list_depth, list_kind, spread;
    uint16_t line_ends;  // line ends in a row
    uint16_t para_spacing;
    uint16_t footnote, endnote;
    uint8_t custom_marks, note_open, endnotes_pending, hf_open;
    uint8_t pagenum_pos_startup;  // the start-up page-number position still holds
    uint8_t comment_pending;
    AtmBlockSave blocks[8];  // environments that change the layout, innermost last
    uint8_t block_depth;
    uint8_t description;
    uint8_t justify_restore;  // 0x80 | the justification to send after the next line end
    char saved_font_block[ATM_FONT_MAX + 1];
    uint8_t deferring_hf, deferring_box, deferring_caption, hf_replay;
    uint8_t hf_list;
    uint8_t index_seen, toc_forced, captions_seen;
    uint8_t text_columns, parallel_columns, reading_columns;
    uint16_t column_width, column_indent;
    uint8_t in_box, box_kind;
    uint16_t figure_number;
    uint8_t box_options_sent;
    uint8_t margin_release;
    AtmString* strings;
    uint8_t overprint;  // the character held for an overprint
    uint8_t index_attrs;  // attribute codes met inside an index entry
    BoxRecord box;
};
#pragma pack(pop)

// atmarkup_import.cpp: the conversion's handles, reading and emission.
extern ConvControl* g_atm_cc;
extern HostServices* g_atm_sv;
extern AtmState* g_atm;
extern BufferedReader g_atm_in;  // the input, read a block at a time
static inline uint8_t* atm_data(void) { return g_atm_cc->token->data; }
static inline bool atm_ok(void) { return g_atm->status == ST_OK && g_atm->queue.status == ST_OK; }
// The queue kit's state is the one in g_atm (its bind takes the same state block): the inline
// paths below reach it without the kit's call.
void atm_put_run_slow(void);
// The pending text run, when there is one.
static inline void atm_put_run(void)
{
    if (g_atm->queue.text_ptr != g_atm->queue.text_start) atm_put_run_slow();
}
uint8_t atm_get_slow(void);
// The next byte into cur; 0 at the end (eof set). A byte of the reader's block is taken inline.
static inline uint8_t atm_get(void)
{
    AtmState* st = g_atm;
    if (!st->eof && atm_ok() && g_atm_in.index < g_atm_in.fill) {
        (void)br_get(&g_atm_in, &st->cur);
        return st->cur;
    }
    return atm_get_slow();
}
void atm_append_slow(uint8_t b);
static inline void atm_append(uint8_t b)
{
    QueuedEmitState* q = &g_atm->queue;
    if (q->text_ptr - q->text_start >= TK_TEXT_MAX) {
        atm_append_slow(b);
        return;
    }
    *q->text_ptr++ = b;
}
// The token buffer for a record: the pending text run, built in the same buffer, goes out first.
static inline uint8_t* atm_record(void)
{
    atm_put_run();
    return atm_data();
}
void atm_unget(void);      // steps back over cur
void atm_emit(uint8_t code, uint8_t sub, uint16_t size);
void atm_emit_byte(uint8_t code, uint8_t sub, uint8_t value);
void atm_text(const char* s);  // a text as text runs (and extended characters above 0x7E)
void atm_ext_char(uint8_t b);
void atm_attr_push(uint8_t attr);
void atm_attr_pop(void);
void atm_update_deferral(void);
void atm_write_heading(const char* prefix, const char* text, bool mark, uint8_t before, uint8_t after,
                       uint8_t between);
void atm_hard_returns(unsigned n);
void atm_send_font(void);
void atm_send_tabs(void);
void atm_send_margins(void);
void atm_send_justify(uint8_t mode);
void atm_send_spacing(uint16_t spacing);
void atm_send_numbering(uint8_t style, uint16_t number);

// atmarkup_reader.cpp: commands, arguments, measures, the byte loop and its control bytes.
void atm_byte_loop(void);
void atm_ruler_line(void);
void atm_command_line(void);
const AtmCommand* atm_find(const char* name);
void atm_run(uint16_t index, bool in_argument, bool closing);
bool atm_arg_word(void);              // the next word of the argument into name/value; false at its end
uint16_t atm_measure(bool vertical);  // the next number and unit word of the argument
uint16_t atm_read_text(void);
bool atm_next_word_is(const char* name);  // the next word is taken only when it is `name`
bool atm_argument_ended(void);
void atm_run_plain(uint16_t index);
bool atm_arg_byte(uint8_t* b);         // the argument bytes into value, up to 0x0E or the closing delimiter
void atm_skip_argument(void);
void atm_line_end(void);
void atm_align(void);
void atm_line_ends_up_to(unsigned n);
uint8_t atm_top_delimiter(void);

// atmarkup_handlers_*.cpp
void atm_handle(const AtmCommand* c, uint16_t index);
void atm_handle_text(const AtmCommand* c);
void atm_handle_block(const AtmCommand* c);
void atm_handle_layout(const AtmCommand* c);
void atm_handle_refs(const AtmCommand* c);
void atm_field_reference(void);
void atm_index_entry(uint8_t close);
void atm_release_strings(void);
