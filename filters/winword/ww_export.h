// ww_export.h - what the Word for Windows export files share: the writer's state, its growing
// buffers and the operations the token handlers and the file assembly call on each other.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "ww_format.h"

struct FontDescriptor;
struct BoxRecord;

enum : uint32_t {
    WX_PEX_MAX = 384,         // bytes of one paragraph's property record at most
    WX_FONTS2 = 197,          // added fonts of the 2.x writer
    WX_FONTS1 = 128,          // added fonts of the 1.x writer
    WX_FONT_NAME = 48,        // bytes kept of a font name, its zero included
    WX_ARRAYS_MAX = 1000,     // header and footer story sets (six stories each) after the first
    WX_HDR_MAX = 6 * WX_ARRAYS_MAX + 8,  // entries of the header position table (16-bit size)
    WX_BOOKMARK_NAME = 40,    // characters of a bookmark name at most
    WX_BOOKMARKS_MAX = 4000,  // bookmarks kept
    WX_BUF_MAX = 1u << 24,    // bytes of one growing buffer at most
    WX_CELLS = 32,            // cell entries of a table row
    WX_TABS = 40,
    WX_SECTIONS_MAX = 6000,   // the section table stays within a 16-bit size
    WX_NOTES_MAX = 10000,     // so do the note tables
    WX_FIELD_MARKS_MAX = 10000,
    WX_NAME_MAX = 80,         // characters of a file name in a field instruction
    WX_BINS_MAX = 10000,      // property pages of one kind
};
// Property pages are named by 16-bit page numbers: everything lies below 65,536 pages of 512
// bytes (32 MB). The text stops at 24 MB, leaving the rest for pictures, pages and tables.
enum : uint32_t { WX_PAGE_NUMBERS = 65536u, WX_TEXT_CAP = 24u << 20 };

// Bytes gathered for one stream and written a block at a time: the text and the run records
// cost no service call each.
enum : uint32_t { WX_OUT_BLOCK = 8192 };
struct WxOut {
    HostFile* h;  // the stream; null when it is closed
    uint32_t fill;
    uint8_t block[WX_OUT_BLOCK];
};

// A temporary stream read a block at a time: its records are small, a read per field cost more
// than what is made of them.
struct WxReader {
    HostFile* h;
    uint16_t at, len;
    uint8_t done;  // the stream ended or a read failed: nothing more comes
    uint8_t buf[4096];
};

// A property page being filled: runs join it one at a time and the page is written when the next
// one does not fit (identical deltas shared, a run too large for a page kept without its delta).
struct WxPages {
    uint8_t page[WW_PAGE];
    uint32_t ends[102];
    uint16_t placed[102];  // where the page's deltas start, the newest (lowest) last
    uint8_t offsets[102];
    uint8_t starts[256];  // by offset: some run of the page names it
    uint16_t placed_count, count, top, used;
    uint32_t first;  // the first text position of the page being filled
    uint16_t pages, room;
    uint8_t para, may_share;
    uint8_t more;   // runs past the room were left out
    uint8_t ended;  // a record too long for a page's delta ended the runs
    uint8_t last_off;  // the offset the last run was given
    uint8_t same_below;  // a run with the last one's bytes takes its delta while the count is below
    uint8_t pic_at;
    uint32_t pic_area, obj_area;  // picture and object positions turned into file positions (characters)
    HostFile* to;      // where finished pages go; null: the output, listed in firsts
    uint32_t* firsts;
    uint16_t* first_page;
};

// A byte buffer that grows through the engine's allocator, bounded by WX_BUF_MAX.
struct WxBuf {
    uint8_t* data;
    uint32_t size, room;
};

// One header or footer text: its characters and its run records (16-bit length, bytes, 32-bit end
// relative to the story).
struct WxStory {
    WxBuf text, chars, paras, fields;
};
struct WxStoryArray {
    WxStory story[7];  // 1 even header, 2 odd header, 3 even footer, 4 odd footer, 5 and 6 first page
    WxStoryArray* next;
};

struct WxPara {
    uint8_t align;  // 0 left, 1 centred, 2 right, 3 justified
    int16_t first, left, right;
    uint16_t before, after;
    int16_t line;  // 240 single; negative: exact
    uint8_t keep;  // 0x02 keep lines together, 0x04 keep with next
    uint16_t tab_pos[WX_TABS + 1];
    uint8_t tab_kind[WX_TABS + 1];
    uint8_t border_flags;
    uint8_t border_style[4];
    uint16_t spacing[4];
    uint16_t dist_x, dist_y;
    uint16_t shading;
};

struct WxSection {
    uint8_t break_kind;
    uint16_t page_start;
    uint8_t restart, page_format, line_mode;
    uint16_t count_by, line_distance, line_start;
    uint8_t centre;
    uint8_t columns;  // the column definition's count byte
    uint16_t gap;
    uint8_t line_between, title_page;
    uint16_t height, width, top, bottom, left, right;
    uint8_t landscape;
    uint16_t gutter;
    uint8_t header_present, present;
};

// An open header or footer text set aside while another one, met inside it, is written.
struct WxNest {
    uint8_t sub, index, at_para_start;
    uint32_t pos, run_start;
    uint8_t pex[WX_PEX_MAX];
    uint16_t pex_len;
    WxPara para;
    uint8_t chp[WW_CHP_MAX];
};

struct WxCell {
    uint16_t width, right;
    uint8_t top, bottom, left, rightb;
    uint16_t shading;
    uint8_t align;
};

struct WxBoxKind {
    uint8_t flags;
    uint8_t style[4];
    uint16_t shading;
};

struct WxFont {
    uint8_t family;
    char name[WX_FONT_NAME];
};

struct WwExportState {
    HostFile* char_runs;
    HostFile* para_pages;  // the paragraph property pages, made as the paragraphs end
    // The last main-text character run, held while the runs after it have the same properties.
    uint8_t run_held, run_held_len;
    uint8_t run_held_chp[WW_CHP_MAX];
    uint32_t run_held_end;
    // The properties of the last main-text paragraph run, while it is the last of para_pages.
    uint8_t para_last_set;
    uint16_t para_last_len;
    uint8_t para_last[WX_PEX_MAX];
    // The tab stops of the last paragraph that had any, and the tab code made from them.
    uint8_t tabs_cached;
    uint16_t tabs_key_pos[WX_TABS + 1];
    uint8_t tabs_key_kind[WX_TABS + 1];
    uint16_t tabs_code_len;
    uint8_t tabs_code[4 + 3 * WX_TABS];
    HostFile* note_text;
    HostFile* note_char_runs;  // the notes' run records, ends relative to the note text
    HostFile* note_para_runs;
    HostFile* pictures;
    HostFile* pic_source;
    uint16_t pic_count, pic_format, pic_taken;
    uint16_t pic_status;  // the first failed picture conversion
    HostFile* obj_source;
    HostFile* objects;
    uint16_t obj_count, obj_taken;
    uint8_t obj_started, any_object;
    uint16_t status;      // the first failed write or allocation
    uint8_t any_picture;

    uint32_t main_pos, story_pos, note_pos;
    uint8_t text_capped;  // text past WX_TEXT_CAP was left out (reported once)
    uint32_t run_start[3];  // per place: main, story, note
    uint32_t main_length, footnote_length, header_length;

    uint8_t chp[WW_CHP_MAX], base_chp[WW_CHP_MAX], saved_chp[WW_CHP_MAX];
    uint8_t text_pending, at_para_start, last_char, doc_started;
    uint8_t main_last;  // the last character of the main text
    int16_t saved_size;
    uint8_t underline_mode;
    uint8_t last_code;
    uint8_t deletable_countdown;
    uint8_t watermark;

    WxPara para;
    uint8_t pex[WX_PEX_MAX];
    uint16_t pex_len;
    uint8_t default_align;
    uint8_t first_reset, indent_reset, restore_align, aligned_item;
    uint8_t block_protect, block_ended, keep_lines;
    uint8_t column;  // current newspaper column, 0 off
    uint16_t leading, default_after;
    uint8_t absolute_tabs;
    uint8_t in_initial_codes, initial_font_changed;
    uint16_t note_line, note_space;
    WxBoxKind box_kind[5];

    WxSection sec;
    uint8_t section_pending, terminating;
    // A header or footer opened inside a paragraph: the section it starts begins after that
    // paragraph, which keeps the title-page flag of the section before it.
    uint8_t break_at_para_end, deferred_title_page;
    WxBuf sections;  // per section: 32-bit end, 16-bit length, codes
    uint32_t section_bytes;
    uint32_t section_count;
    WxBuf section_positions;  // per section at the end: 32-bit end, 32-bit record position

    // Stories.
    WxStoryArray first_array;
    WxStoryArray* cur_array;
    uint8_t array_count;
    uint8_t story_mode, story_index, any_story, array_pending;
    uint8_t story_sub, nested;
    WxNest nest;
    uint8_t remembered[4];
    WxPara saved_para;
    uint8_t saved_pex[WX_PEX_MAX];
    uint16_t saved_pex_len;
    uint8_t saved_at_para_start;
    uint32_t hdr_list[WX_HDR_MAX];
    uint16_t hdr_count;

    // Notes.
    // Per note, in a temporary stream (the engine bounds the memory it holds): 32-bit
    // text end, 16-bit automatic flag, 32-bit reference. The open note's record is held until
    // its text ends.
    HostFile* note_table;
    uint32_t note_count;
    uint8_t note_record[10];
    uint8_t note_record_held;
    uint8_t note_open;
    uint8_t note_in_story;  // a note met inside a header keeps its text in place

    // Fields, bookmarks, summary.
    WxBuf fields;  // per field character: character, flag, 32-bit position
    WxBuf note_fields, header_fields;  // the same for the note and the header texts
    uint8_t gen_open, dde_open;
    uint8_t capture[512];
    uint16_t capture_len;
    uint8_t capture_paused;
    uint8_t hidden_on, toa_section, paranum_style;
    WxBuf bookmarks;  // per bookmark: 32-bit start, 32-bit end, open flag, name length, name
    uint32_t bookmark_count;
    uint8_t unnamed;
    WxBuf summary;
    uint8_t have_summary;

    uint8_t dop[WW1_DOP_SIZE];
    int16_t kept_code_page;
    uint16_t language;

    WxFont fonts[WX_FONTS2];
    uint8_t font_count;

    // Tables and parallel columns.
    uint8_t table_align, table_cols;
    int16_t table_left;
    uint16_t gap_half, row_height, table_shading;
    WxCell cells[WX_CELLS];
    uint8_t merge[WX_CELLS];
    uint8_t merge_index, merging;
    uint8_t cell_open, cell_index, pending_cells, cell_align;
    uint8_t saved_align;
    uint8_t parallel, parallel_index, suppress;

    // Boxes.
    uint8_t box_open, box_closing, box_kind_now;
    uint8_t table_box;  // inside a table box, whose contents are plain text
    uint16_t box_number;
    int16_t frame_h, frame_v;
    uint8_t frame_hkind, frame_vkind, frame_bottom, frame_ref;
    uint16_t frame_width, frame_height, frame_dist;
    uint8_t box_saved_chp[WW_CHP_MAX];

    uint8_t scratch[WW_PAGE];

    // The gathered bytes of the output, of the character runs and of the paragraph pages.
    WxOut out, char_out, para_out;
    WxPages para_build;
};

struct WwWriter {
    ConvControl* cc;
    HostServices* s;
    uint8_t v1;  // winword1_export
    // The Japanese 1.x edition: its character deltas have the 18-byte 2.x layout, and its added
    // fonts follow seven built-in ones (four Japanese ones first).
    uint8_t jp;
    uint8_t font_base;  // the font index of the first added font
    WwExportState* st;
};
extern WwWriter wx;

Status ww_init_export(ConvControl* cc, uint8_t generation);

// Status bookkeeping: the first failure is kept and returned; later writes are skipped. Inline:
// every write and many handlers ask.
static inline bool wwexp_ok() { return wx.st->status == ST_OK; }
void wwexp_keep(Status s);

// Buffers.
bool wwexp_buf_add(WxBuf* b, const void* data, uint32_t n);
// Writes the held note record to the note table.
void wwexp_put_note_record();
void wwexp_buf_free(WxBuf* b);

// Output of text and runs.
void wwexp_put_byte(uint8_t b);
void wwexp_put_pair(uint8_t a, uint8_t b);
void wwexp_put_string(const char* s);
void wwexp_put_text(const uint8_t* d, uint16_t n);
// Where text goes now: 0 main, 1 story, 2 note; and the position counter of that place.
static inline uint8_t wwexp_place()
{
    const WwExportState* st = wx.st;
    if (st->story_mode == 1) return 1;
    return st->note_open ? 2 : 0;
}
static inline uint32_t* wwexp_counter()
{
    WwExportState* st = wx.st;
    switch (wwexp_place()) {
    case 1: return &st->story_pos;
    case 2: return &st->note_pos;
    default: return &st->main_pos;
    }
}
void wwexp_flush_char_run();
void wwexp_flush_para_run();
void wwexp_reset_pex();
// Gathered writes: wwexp_write puts bytes for any stream (those of the output and of the main runs
// streams wait in their blocks); wwexp_flush_stream writes what waits for a stream before anything
// else is done with it (flush, seek, read, close).
void wwexp_write(HostFile* h, const void* p, uint32_t n);
void wwexp_flush_out(WxOut* o);
void wwexp_flush_stream(HostFile* h);
void wwexp_out_byte(uint8_t b);
void wwexp_out_block(const void* p, uint32_t n);
void wwexp_out16(uint16_t v);
void wwexp_out32(uint32_t v);
uint32_t wwexp_here();
void wwexp_pad_to(uint32_t multiple);

// Character properties in the generation's layout.
uint8_t wwexp_chp_size();  // bytes of the record
void wwexp_set_attr(uint16_t bit, bool on);
void wwexp_set_select(uint8_t bit2, bool on);  // the 2.x selection bit; the 1.x one is shifted
int16_t wwexp_size();
void wwexp_set_size(int16_t half_points);
void wwexp_set_position(int8_t v);
void wwexp_set_underline(uint8_t kind);
uint8_t wwexp_underline();
void wwexp_set_font(uint16_t index);
uint16_t wwexp_font();
void wwexp_set_colour(uint8_t colour);
void wwexp_set_spacing(uint8_t bits);
void wwexp_set_picture(uint32_t pos);

// Paragraphs and sections.
uint16_t wwexp_convert_units(uint16_t v);
// The page's width and side margins: the document's in 1.x, the section's in 2.x.
inline uint16_t wwexp_page_width() { return wx.v1 ? ww_get16(wx.st->dop + 12) : wx.st->sec.width; }
inline uint16_t wwexp_left_margin() { return wx.v1 ? ww_get16(wx.st->dop + 16) : wx.st->sec.left; }
inline uint16_t wwexp_right_margin() { return wx.v1 ? ww_get16(wx.st->dop + 20) : wx.st->sec.right; }
void wwexp_end_paragraph();
void wwexp_pex_add(const uint8_t* b, uint16_t n);
void wwexp_pex_byte(uint8_t code, uint8_t v);
void wwexp_pex_word(uint8_t code, uint16_t v);
void wwexp_build_para_sprms();
void wwexp_build_section_sprms();
void wwexp_section_break_if_pending();
void wwexp_hard_page();
void wwexp_columns_off();
// The border word of a border code and its spacing, by generation; inline: a row asks four per cell.
static inline uint16_t wwexp_brc(uint8_t code, uint16_t spacing)
{
    if (wx.v1) {
        switch (code) {
        case 1: case 3: case 4: return 0x0040;
        case 2: return 0x0049;
        case 5: case 6: return 0x0080;
        default: return 0;
        }
    }
    uint16_t w;
    switch (code) {
    case 1: case 3: case 4: w = 0x0009; break;
    case 2: w = 0x0019; break;
    case 5: w = 0x0012; break;
    case 6: w = 0x0014; break;
    default: return 0;
    }
    return (uint16_t)(w | ((spacing / 17) & 0x1F) << 11);
}

// Handlers by group.
void wwexp_text_token(const TokenRecord* tk);
void wwexp_attribute(uint8_t a, bool on);
void wwexp_settings_token(const TokenRecord* tk);
void wwexp_font_change(const FontDescriptor* fd);
void wwexp_story_token(const TokenRecord* tk);
void wwexp_note_token(const TokenRecord* tk);
void wwexp_field_token(const TokenRecord* tk);
void wwexp_write_field_char(uint8_t c, uint8_t hidden_before, uint8_t hidden_after);
void wwexp_add_field_mark(uint8_t c, uint8_t flag);
void wwexp_close_open_fields();
void wwexp_bookmark(const TokenRecord* tk);
void wwexp_summary(const TokenRecord* tk);
void wwexp_table_token(const TokenRecord* tk);
void wwexp_table_definition(const uint8_t* d);
void wwexp_parallel_definition(const uint8_t* d);
bool wwexp_parallel_token(uint8_t code);
void wwexp_end_table();
void wwexp_finish_tables();
void wwexp_box_token(const TokenRecord* tk);
void wwexp_picture_source(const TokenRecord* tk);
void wwexp_object_source(const TokenRecord* tk);
void wwexp_frame_sprms();

// Assembly at terminate.
void wwexp_append_notes();
void wwexp_append_stories();
void wwexp_deferred_section_break();  // at a paragraph's end, the section a story opened inside it
void wwexp_present_stories();
// Writes the held main-text character run to its stream (before the stream is read or appended to).
void wwexp_release_held_run();
// A list or a stream of note- or header-relative runs appended to the character runs stream, or
// to the paragraph pages (stream null).
void wwexp_write_run_list(HostFile* stream, WxBuf* list);
void wwexp_write_run_stream(HostFile* stream, HostFile** list);
// Reads from the stream's read position (the caller flushes it and seeks first).
inline void wwexp_reader_start(WxReader* rd, HostFile* h)
{
    rd->h = h;
    rd->at = rd->len = 0;
    rd->done = 0;
}
bool wwexp_read_slow(WxReader* rd, uint8_t* p, uint16_t n);
// n bytes from the block when it holds them, else through the reads; false when fewer are left.
inline bool wwexp_read(WxReader* rd, void* p, uint16_t n)
{
    if (rd->len - rd->at < n) return wwexp_read_slow(rd, (uint8_t*)p, n);
    __builtin_memcpy(p, rd->buf + rd->at, n);
    rd->at = (uint16_t)(rd->at + n);
    return true;
}
uint16_t wwexp_page_room(uint16_t room);
void wwexp_pages_start(WxPages* b, bool para, HostFile* to);
// One run for the pages; `same`: its bytes are those of the run before it. d may be changed (the
// picture positions of character runs).
void wwexp_pages_add(WxPages* b, uint16_t n, uint8_t* d, uint32_t end, bool same);
uint16_t wwexp_write_char_pages(uint32_t* firsts, uint16_t room, uint16_t* first_page, uint32_t pic_area, uint32_t obj_area);
uint16_t wwexp_copy_para_pages(uint32_t* firsts, uint16_t room, uint16_t* first_page);
void wwexp_write_section_records();
void wwexp_write_section_table();
void wwexp_write_style_sheet();
void wwexp_write_font_table();
void wwexp_write_note_tables(uint32_t text_end);
void wwexp_write_note_texts();
void wwexp_write_field_table(const WxBuf* f, uint32_t length);
void wwexp_write_bookmark_tables(uint32_t text_end, uint16_t* names_size, uint32_t* starts_at, uint16_t* starts_size,
                              uint32_t* ends_at, uint16_t* ends_size);
void wwexp_release_all();
