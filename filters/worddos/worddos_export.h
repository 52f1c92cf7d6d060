// worddos_export.h - the Word for DOS export's state block and the routines its output, token
// handlers and file assembly share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "buffered_writer.h"
#include "conv.h"
#include "word_dos_format.h"

enum : uint8_t { WX_MAIN = 0, WX_NOTE = 1, WX_HEAD = 2 };
enum : uint8_t { WX_SLOTS = 4, WX_BOOKMARK_NAME = 32, WX_COLUMNS = 64, WX_CAPTURE = 255 };

// Run records in the temporary run streams: cch, the stored bytes, the 32-bit end position.
// Section records: cch, the 34-byte record, the 32-bit end cp.
// Note records: 32-bit end of the note's text in the note stream, 32-bit reference cp.

// One captured running head: its text and its runs, positions counted from the slot's start.
struct WxSlot {
    HostFile* text;
    HostFile* chars;
    HostFile* paras;
    uint32_t length;
    uint8_t used;
};

struct WxBookmark {
    char name[WX_BOOKMARK_NAME];
    uint8_t name_length;
    uint8_t ended;
    uint16_t end_order;
    uint32_t start_cp, end_cp;
    uint32_t next_same;  // the next bookmark of the same name, in start order
};

// The bookmark table's counts are 16-bit, its name count one more than the bookmarks.
enum : uint32_t { WX_BOOKMARK_LIMIT = 65534u, WX_NONE = 0xFFFFFFFFu };

// One name of the bookmarks' look-up: a bookmark that bears it, and the first and last of those
// not yet ended.
struct WxNameSlot {
    uint32_t key, head, tail;
};

struct WxState {
    uint16_t status;  // sticky: every output result ORed in
    uint16_t write_failed;  // the first failed output service
    WordDosHeader header;
    uint8_t route;    // WX_ value: where text goes
    uint32_t pos[3];  // position in use per route (main from 128)
    uint32_t char_flushed[3];
    uint8_t last_byte;
    uint8_t para_start;
    uint8_t para_start_saved, last_byte_saved;  // around a running head
    uint8_t text_since_section;

    CharProps ch, ch_base, ch_saved_note, ch_saved_head, ch_saved_box;
    ParaProps pa, pa_base, pa_saved_note, pa_saved_head, pa_saved_box;
    SectionProps se, se_base;
    uint8_t saved_half_points;
    uint8_t default_font;

    HostFile* char_runs;
    HostFile* para_runs;
    HostFile* sections;
    HostFile* note_text;
    HostFile* note_chars;
    HostFile* note_paras;
    HostFile* notes;
    uint16_t note_count;
    uint32_t note_ref_cp;  // the reference of the note being written
    uint8_t skipping;      // inside a watermark: every token is dropped
    uint16_t section_count;

    WxSlot slots[WX_SLOTS];
    uint8_t head_sub;
    uint8_t heads_waiting;
    uint8_t head_discontinued;
    uint8_t no_first_page;  // 208/7 came: every-page heads do not get the first-page bit
    uint8_t finishing;
    uint8_t code_page_set;  // the export side's code page was changed

    uint8_t hidden;
    uint8_t in_box;
    uint8_t in_caption;
    uint32_t box_borders[5];  // from the box options per kind; bit 31: given
    int16_t box_spacing[5];
    uint8_t in_table;
    uint8_t table_cell;
    uint8_t ending_cell;
    uint8_t table_columns;
    int16_t column_left[WX_COLUMNS], column_right[WX_COLUMNS];
    int16_t saved_left_indent, saved_right_indent;
    uint8_t parallel;     // the last 210/1 was parallel columns
    uint8_t columns_on;
    uint8_t def_columns;
    int16_t def_column_width, def_column_space;
    int16_t saved_text_width;
    uint8_t region_letter;
    uint8_t toa_open;
    char capture[WX_CAPTURE + 1];
    uint8_t capture_len;
    uint8_t capturing;
    uint8_t delay;  // 144/145 arm it; a following 210/11 ends the paragraph first

    uint8_t align_restore;  // alignment of the last 208/6
    uint8_t reset_align, reset_first, reset_indents, reset_keep;
    int16_t para_left_indent, para_right_indent, para_first_indent;  // before 194 and 193 changed them
    uint8_t protecting;
    int16_t leading;
    int16_t space_after_next;
    int16_t note_line_spacing, note_spacing;
    uint8_t date_written;

    WxBookmark* bookmarks;     // grown as they come, through the engine
    uint32_t bookmark_count, bookmark_room;
    uint32_t bookmarks_dropped;  // past the table's limit
    WxNameSlot* names;         // open addressing, a power of two slots
    uint32_t name_slots, names_used;
    uint8_t unnamed_bookmarks;
    uint16_t ends_seen;
    uint8_t summary[1513];
    uint8_t have_summary;
    // The file's page numbers are 16-bit: text that would carry it past the last page is left out.
    uint32_t run_bytes;     // page room the run records will take
    uint8_t full;           // the file has reached its last page: text is dropped
    uint32_t dropped;       // characters left out for it
    uint32_t para_flushed_full[3];  // per route, 1 + where the last paragraph run ended once full
    uint32_t room;                  // text bytes that may follow before the page count is looked at again
    BufferedWriter bw;              // the text and the other files' records, written a block at a time
    BufferedWriter bw_runs[2];      // the main character and paragraph runs, each gathered on its own
};

// 65,535 pages of 128 bytes; the reserve holds the tables, the summary and the header behind the
// text and the runs.
enum : uint32_t { WX_PAGE_LIMIT = 65535u, WX_PAGE_RESERVE = 256u };

extern ConvControl* g_wxcc;
extern HostServices* g_wxsv;
inline WxState* wx(void) { return (WxState*)g_wxcc->export_state; }
uint16_t dosexp_or(Status st);  // ORs a result into the sticky status and returns the status

// The engine's file services for the export's files: the bytes the writer holds are written
// first, so that no file is seen, moved or closed without them.
Status dosexp_file_seek(HostFile* f, uint32_t position, uint16_t mode);
Status dosexp_file_tell(HostFile* f, uint32_t* position, uint16_t mode);
Status dosexp_file_read_byte(HostFile* f, uint8_t* out);
Status dosexp_file_read_block(HostFile* f, void* buffer, uint16_t count, uint16_t* got);
Status dosexp_file_unwrite_byte(HostFile* f, uint8_t* out);
Status dosexp_file_copy(HostFile* source, HostFile* target, uint32_t count);
Status dosexp_file_close(HostFile** f);
Status dosexp_file_flush(HostFile* f);
Status dosexp_file_write_block(HostFile* f, const void* buffer, uint16_t count);
Status dosexp_file_write_byte(HostFile* f, uint16_t value);  // through the writer
// The page count changed other than by text: look at it before the next byte.
void dosexp_recount(void);

void dosexp_put_byte(uint8_t b);
void dosexp_put_run(const uint8_t* bytes, uint32_t n);  // as many dosexp_put_byte calls
uint32_t dosexp_pages_estimate(void);
void dosexp_put_text(const char* text);
void dosexp_put_hidden(const char* text);
void dosexp_flush_char_run(void);
void dosexp_flush_para_run(void);
void dosexp_paragraph_end(bool page_break);
void dosexp_end_section(bool final);
void dosexp_place_heads(void);
void dosexp_default_chars(CharProps* c);
void dosexp_default_para(ParaProps* p);
void dosexp_default_section(SectionProps* s);
int16_t dosexp_twips(uint16_t units);
int16_t dosexp_twips_signed(int16_t units);
Status dosexp_write_record(HostFile* f, const void* p, uint16_t n);
Status dosexp_open_temp(HostFile** f);

// Shared by the token handlers: a 16-bit value of token data; the character record after its
// run was ended; the section record after the section was ended where text came since.
uint16_t dosexp_w16(const uint8_t* d, uint16_t at);
CharProps* dosexp_chars(void);
SectionProps* dosexp_section(void);
// The brackets and their definitions.
void dosexp_footnote(uint8_t sub, const uint8_t* d);
void dosexp_running_head(uint8_t sub, const uint8_t* d);
void dosexp_box_options(uint8_t kind, const uint8_t* d);
void dosexp_box(const uint8_t* d, uint8_t kind);
void dosexp_end_cell(void);
void dosexp_table_definition(const uint8_t* d);
void dosexp_columns_definition(const uint8_t* d);
void dosexp_columns_on(void);
void dosexp_columns_off(void);
void dosexp_bookmark(const uint8_t* d, uint16_t length);
void dosexp_release_bookmarks(void);
void dosexp_generated(uint8_t sub, const uint8_t* d);
void dosexp_end_region(void);

Status dosexp_handle_token(uint8_t code, uint8_t sub, const uint8_t* d, uint16_t length);
void dosexp_text_token(const uint8_t* d, uint16_t length);  // code TK_TEXT
Status dosexp_assemble(void);
