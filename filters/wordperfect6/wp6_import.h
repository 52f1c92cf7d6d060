// wp6_import.h - what the files of wordperfect6_import share: the state block, the reader's
// file-scope context, the input held in memory, token emission, the body loop and the group handlers.
#pragma once
#include <stdint.h>

#include "buffered_reader.h"
#include "conv.h"
#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "wp6_format.h"

// Mode bits of the state.
enum : uint16_t {
    WP6M_IN_NOTE = 0x0008,
    WP6M_INITIAL_CODES = 0x0010,
    WP6M_JUSTIFY_SET = 0x0020,
    WP6M_FOOTNOTE_SET = 0x0040,  // the initial codes set the footnote options
    WP6M_ENDNOTE_SET = 0x0080,   // and the endnote options
    WP6M_TEXT_OPEN = 0x0200,
    WP6M_IN_COMMENT = 0x0400,
    WP6M_IN_BOX_TEXT = 0x0800,
    WP6M_IN_CAPTION = 0x1000,
    WP6M_SUPPRESS = 0x4000,  // inside the document style: its codes are not converted
};

enum : uint8_t {
    WP6_WINDOWS = 8,       // block windows of 8 KB over the input
    WP6_KEPT_ENTRIES = 64,  // index entries kept from the last one read
    WP6_MAX_IDS = 32,      // prefix ids of one group that the reader keeps
    WP6_MAX_NESTING = 10,  // packets being converted inside one another
    WP6_MAX_COLUMNS = 64,  // table columns
    WP6_MAX_TEXT_COLUMNS = 24,
    WP6_MAX_TABLE_DEPTH = 8,
    WP6_MAX_ROW_LINES = 16,  // lines between rows of parallel columns that a column break gives  // tables inside the cells of tables, in one stream of codes
    WP6_MAX_STYLE_DEPTH = 32,  // styles open inside one another
    WP6_SYSTEM_STYLES = 76,
};

enum : uint8_t { WP6_LIST_SLOTS = 10, WP6_MAX_MERGE = 16, WP6_MAX_STYLES = 255, WP6_MAX_LISTS = 16, WP6_MAX_SECTIONS = 10 };  // merge commands open inside one another

// An open paired merge command: its start sub-function, its 222 sub-code, the arguments left.
struct Wp6Merge {
    uint8_t start;
    uint8_t code;
    uint8_t args;
};

enum : uint8_t {
    WP6_MAX_LINE_STYLES = 7 + 120,  // the built-in line styles, then the document's
    WP6_BUILTIN_LINE_STYLES = 7,
    WP6_BOX_OPTIONS = 42,
    WP6_NOTE_OPTIONS = 59,
    WP6_MAX_BOX_COUNTERS = 32,
};

// A line style: its kind 0..6 for the export side, shading percent, the widths of its lines and gaps.
struct Wp6LineStyle {
    int16_t id;  // packet id, or -1..-7 for the built-in ones
    uint8_t kind;
    uint8_t percent;
    uint16_t width[4];  // first line, gap, second line or dash, pattern length
    uint16_t total;
    uint16_t value_14;
    uint8_t byte_16;
    uint8_t percent_17;
};

// A box counter: its packet, number of levels (at most 2) and the numbering method of each level.
struct Wp6BoxCounter {
    uint16_t id;
    uint8_t levels;
    uint8_t method[2];
    uint8_t kind;
};

// A border as a border packet and the group's own items give it.
struct Wp6Border {
    uint8_t line[5][9];  // left, right, top, bottom, shadow: kind, inside and outside spacing, colour
    uint8_t common[4];   // the common line colour
    uint8_t flags;       // 0x01 every line takes the common colour; 0x02 spacings as given
    uint16_t value;
    uint8_t shadow;  // 0 none, 1..4 the shadowed corner
    uint16_t shadow_width;
    uint8_t shadow_colour[4];
    bool found;
    uint8_t sides;  // bit i: line i has a line style
    uint16_t styles[4];
    uint16_t inside[4], outside[4];
};

// One function as the body loop met it.
struct Wp6Group {
    uint8_t code;
    uint8_t sub;
    uint8_t flags;
    uint8_t id_count;  // ids kept (at most WP6_MAX_IDS)
    uint16_t size;
    uint16_t fixed_size;
    uint16_t optional_size;
    uint16_t ids[WP6_MAX_IDS];
    uint32_t start;  // the code byte
    uint32_t end;    // first byte after the group
    uint32_t fixed;  // first byte of the fixed data
    uint32_t limit;  // end of the span the group is in
};

// A style packet of the document: its flags, and the number its definition was given.
struct Wp6StyleEntry {
    uint16_t id;
    uint16_t flags;
    uint8_t packet_flags;  // 0x02 system style
    uint8_t system;        // system style number
    uint8_t number;
};

// A style open in the text: its table entry (-1: none), the group that made its state, and what a
// paragraph style deferred to its closing group.
struct Wp6StyleNode {
    int16_t entry;
    uint8_t kind;
    uint16_t flags;
    uint8_t code;         // a deferred table row or cell code
    uint8_t table_token;  // a deferred table end
    bool has_group;
    Wp6Group group;
    uint8_t saved_at;  // the saved-state level its start made (0: none)
};

// A search for a closing group remembered: from `from` to `limit` the first (code, sub) group ends at
// `found` (0: none), so that a run of unpaired groups does not search the same stretch again.
struct Wp6SkipMemo {
    uint32_t from, limit, found_start, found;
    uint8_t code, sub;
    bool valid;
};

// Output units (a token, and a byte of text) an input may give: so many for each of its bytes, and
// a base for the document-level tokens.
enum : uint32_t { WP6_WORK_PER_BYTE = 16, WP6_WORK_BASE = 1u << 20 };
enum : uint8_t { WP6_SKIP_MEMOS = 16 };

// A font descriptor as from_typeface made it, with what it was made from: its place in the token
// data, the size, the typeface record and the bytes the descriptor held before.
enum : uint8_t { WP6_FONT_MEMOS = 4 };
struct Wp6FontMemo {
    bool valid;
    bool proportional;  // what from_typeface returned
    uint32_t off;
    uint16_t size;
    uint8_t typeface[142];  // WP6_TYPEFACE_SIZE
    uint8_t before[sizeof(FontDescriptor)];
    uint8_t after[sizeof(FontDescriptor)];
};

// An index entry as the reader keeps it; refs counts the groups that name the packet, uses the
// conversions of its text so far.
// A cursor over a stretch of the input: reads never pass `end` and give 0 there.
struct Wp6Cursor {
    uint32_t pos;
    uint32_t end;
    bool overrun;
};

// The paragraph state: margins, font, attributes, tabs, alignment characters, spacing. Nested text
// (a header, a note, a box's text, a style's codes) starts from it and gives it back when it ends.
// The top and bottom margins are kept here too, so that a style or a header that sets them never
// changes the body's.
struct Wp6Para {
    uint16_t left, right, left_adjust, right_adjust, top, bottom;
    uint32_t attrs;  // bit n while attribute n is on
    uint8_t line_height_auto;
    uint8_t hyph_left, hyph_right;
    uint16_t font_id, font_size;
    uint16_t font_check, font_table;  // the font-table record the font change selects, and its check
    bool proportional;                // the current typeface is proportional
    uint32_t face_pos, face_end;      // without a prefix: the typeface record of the last face change
    bool hyphenation;                 // hyphenation is on
    uint16_t tab_base;
    uint32_t tab_from, tab_end;  // the data of the tab set in force (0: the default set)
    uint16_t align_chars[2];  // decimal alignment and thousands characters
    uint8_t underline_mode;   // bit 0x01 spaces, 0x02 tabs are underlined
    uint16_t leading, pitch_fraction, pitch_integer;  // line pitch factor: integer . fraction
    bool pitch_set;
    uint8_t line_numbering[5];  // the LineNumberingRecord
};

// The context of the text being converted: its columns, its table, its open styles. Nested text
// starts with none of them and the outer text's come back when it ends.
struct Wp6Context {
    uint8_t columns, column_kind, column_now;
    uint16_t row_lines;  // lines between rows of parallel columns
    bool columns_on;
    bool block_protect;
    uint16_t column_edges[2 * WP6_MAX_TEXT_COLUMNS];  // of the text columns in force: left, right, left, ...
    uint16_t para_spacing;  // the paragraph spacing sent at page starts
    bool pending_page;      // a page break waits for the forced odd or even page after it
    bool in_table;
    uint8_t table_columns;
    uint8_t table_column;
    uint16_t table_widths[WP6_MAX_COLUMNS];
    uint16_t table_attr[WP6_MAX_COLUMNS];
    uint8_t table_final[WP6_MAX_COLUMNS];
    uint16_t table_values[WP6_MAX_COLUMNS];
    uint8_t table_align[WP6_MAX_COLUMNS];
    uint8_t table_flags;
    uint16_t table_left;
    uint16_t table_names_id;  // the name packet of the table being defined
    uint8_t table_name_flag;  // 0x80: the table's name is its own
    bool names_mine;          // this table made the control block's table-name list
    uint16_t table_border_id, table_fill_id;  // of the table being defined
    uint16_t table_inner_id;                  // the line style between its cells
    uint32_t table_items_pos, table_items_end;  // the table-on group's own border items (0: none)
    HostFile* cell_stream;                    // per row: the cells' border codes and side flags
    uint8_t cell_columns;
    uint8_t table_cell_shade;  // the least shading of the table's shaded cells (255: none)
    uint8_t table_own_shade;   // the shading the table-on group's own fill colours give
    uint16_t table_spacing[WP6_MAX_COLUMNS][2];  // left and right spacing of each column
    uint16_t table_gutters[5];  // left and right gutter, mean top and bottom space, rows flagged 0x04
    Wp6StyleNode nodes[WP6_MAX_STYLE_DEPTH];  // the styles open in the text, newest last
    uint8_t node_count;
};

// State block, allocated through the engine (zero-filled) and released at the end. Not packed: the
// stream handles are handed over by address.
enum : uint8_t { WP6_PARA_COPIES = 7, WP6_COPY_FOOTNOTE = 5, WP6_COPY_ENDNOTE = 6, WP6_COPY_CURRENT = 0xFE,
                 WP6_COPY_NONE = 0xFF };

struct Wp6ImportState {
    uint16_t mode;
    uint16_t status;  // first failing put or service; 0 while all is well
    uint16_t clear_size;
    uint8_t char_map[127][2];  // (number, set) of body bytes 1..127
    // The input, read through block windows (the body, the code a look-ahead reached, the packets
    // the body refers to), the one used longest ago reloaded; a document inside a compound file is
    // read from a temporary copy of its stream.
    BufferedReader in[WP6_WINDOWS];
    uint32_t in_used[WP6_WINDOWS];  // when each window was last used
    uint32_t in_clock;
    uint8_t in_last;
    HostFile* doc_stream;
    uint32_t input_length;
    bool have_index;  // packets are found through the index entries, read where the input holds them
    bool entries_kept;  // entries_first.. (a multiple of WP6_KEPT_ENTRIES) are in `entries`
    uint16_t entries_first;
    uint8_t entries[WP6_INDEX_ENTRY * WP6_KEPT_ENTRIES];
    uint32_t work, work_limit;       // units of output put so far, and the most the input may give
    uint32_t puts, body_puts;        // tokens put so far, and before the body
    Wp6SkipMemo skip_memo[WP6_SKIP_MEMOS];
    uint8_t skip_next;
    uint32_t ref_pos;   // the group whose handler is running: the reference of a packet converted now
    uint64_t* refs_done;  // (group position, packet id) of each reference whose packet was converted
    uint32_t refs_room, refs_count;
    uint32_t body_refs_end;  // just past the furthest body reference converted
    uint32_t body_offset;
    uint32_t index_offset;
    uint16_t index_count;
    uint16_t base_font_id;
    uint16_t base_font_size;
    Wp6Para pa;
    Wp6Context cx;
    uint16_t page_width, page_height;
    uint8_t page_rec[73];    // the PageSizeRecord past its height and width: paper, labels
    uint8_t binding_edge, paper_flags;
    uint16_t label_saved[4];  // the margins a label definition replaced
    bool labels_on;
    bool page_size_given;  // a paper, label or paper-flag code, or the defaults, gave the page size
    uint16_t page_counter;
    HostFile* saved_states;  // one saved paragraph state and context per level of nested text
    uint8_t saved_level;
    // nesting of packets being converted, for loops
    uint16_t nesting[WP6_MAX_NESTING];
    uint8_t nesting_depth;
    uint8_t link_depth;
    HostFile* picture_stream;  // handed over with 252/8
    uint8_t binding[8];        // the BindingRecord sent at the end
    uint8_t comment_depth;
    uint16_t object_count;
    Wp6Merge merge[WP6_MAX_MERGE];
    uint8_t merge_depth;
    uint8_t merge_skip;   // 66 commands open: their content is dropped but for their merge groups
    uint8_t merge_state;  // what a 54 command's look-ahead found
    Wp6StyleEntry styles[WP6_MAX_STYLES];  // one per style packet
    uint8_t style_count;
    bool styles_built;
    uint8_t style_number;                      // the number the last definition was given
    uint16_t system_styles[WP6_SYSTEM_STYLES];  // style packets by system style number
    bool defining;  // a style definition's codes are being converted
    uint16_t defining_entry;  // 1 + the style entry whose definition is converted (0: none)
    bool in_endnote;          // the note being converted is an endnote
    uint16_t list_ids[WP6_MAX_LISTS];  // definition packets of the lists numbered so far
    uint16_t section_ids[WP6_MAX_SECTIONS];  // and of the table-of-authorities sections
    uint8_t list_count, section_count;
    uint32_t date_format_pos, date_format_end;  // the text of the last date format
    uint8_t page_method;     // page numbering method of the last D9/2
    // Per box kind (129..133 at slots 5..9): where the caption-list packet of that kind goes on (its
    // byte 11); 0 for none.
    uint32_t list_pos[WP6_LIST_SLOTS];
    // borders, boxes and note options (filled on first use)
    bool options_ready;
    uint8_t line_style_count;                        // entries of line_styles in use, the built-in ones first
    Wp6LineStyle line_styles[WP6_MAX_LINE_STYLES];
    uint8_t slot_current[7], slot_announced[7];      // line kind 1..6 -> entry of line_styles
    uint8_t box_options[5][WP6_BOX_OPTIONS];         // the options each box kind last announced
    uint8_t note_options[2][WP6_NOTE_OPTIONS];       // footnote, endnote
    Wp6BoxCounter box_counters[WP6_MAX_BOX_COUNTERS];
    uint8_t box_counter_count;
    uint16_t box_numbers[5];  // boxes of each kind put so far: the next one's number
    HostFile* object_stream;  // handed over with 252/21
    uint32_t link_pos[4], link_end[4];  // the values of each open file link (0: none sent)
    uint8_t platform;                   // platform byte of the platform font data (0: not set)
    uint16_t outline_numbers[8];        // level numbers the next outline definition starts from
    uint16_t outline_id;                // the outline packet of the last definition
    bool outline_active;                // an outline definition outside styles was sent
    uint16_t emit_mask;                 // page defaults of the user that the initial codes did not set
    uint8_t page_style[30];     // page-number style text shown by page-number displays
    // Font packets: the name table (32), the font table (34, 123-byte records), the printer (35),
    // the converted font records (110, 171 bytes each) and the matches of 85 keys against them.
    uint32_t font_names_pos, font_table_pos, font_table_count, printer_pos, printer_end, converted_pos, converted_count;
    bool have_font_names, have_printer;
    struct Wp6FontNode* font_nodes;
    uint32_t font_node_count, font_node_room;
    // Copies of the paragraph state that nested text starts against: one per box kind, then the
    // footnotes' and the endnotes' (bit n of copies_set: copy n was taken).
    Wp6Para para_copy[WP6_PARA_COPIES];
    uint16_t caption_style;  // the number style of the caption being converted (0: none)
    uint16_t text_limit;     // the widest the lines of the next nested text may be (0: any)
    bool limit_margins;      // its right margin moves in to keep it so
    uint16_t text_width;     // the width of the text being converted, while inside a box (0: the page's)
    uint8_t copies_set;
    // Body bytes that go into a text run as they are (0: any other), built from the character map
    // on first use.
    uint8_t text_bytes[256];
    bool text_bytes_ready;
    bool text_identity;  // the printable bytes but ' ' and '-' stand for themselves
    // The line the last line look-ahead passed over after the first: from look_from to look_next
    // within a span ending at look_end, holding nothing that ends a look-ahead.
    uint32_t look_from, look_next, look_end;
    bool look_valid;
    // The last descriptors from_typeface made (a document changes between a few fonts again and
    // again), the next to be replaced.
    Wp6FontMemo font_memo[WP6_FONT_MEMOS];
    uint8_t font_memo_next;
};

// The reader's context: the control block, the service entries it uses and the current token.
struct Wp6Reader {
    ConvControl* cc;
    Wp6ImportState* st;
    TokenRecord* tk;
    HostServices* sv;
};
extern Wp6Reader wp6;

// The input. Reads past the end give 0.
Status wp6_open_input(HostFile* file);
void wp6_close_input();
static inline Wp6Cursor wp6_cursor(uint32_t pos, uint32_t end)
{
    if (end > wp6.st->input_length) end = wp6.st->input_length;
    if (pos > end) pos = end;
    return Wp6Cursor{pos, end, false};
}
uint32_t wp6_u32(Wp6Cursor* c);
void wp6_skip(Wp6Cursor* c, uint32_t n);
uint8_t wp6_byte_slow(uint32_t pos);
// The byte at pos, 0 past the end: from the window read last when it holds it (a window holds no
// byte past the input's length, see wp6_open_input).
static inline uint8_t wp6_byte_at(uint32_t pos)
{
    const Wp6ImportState* st = wp6.st;
    const BufferedReader* r = &st->in[st->in_last];
    if (pos - r->start < r->fill) return r->block[pos - r->start];
    return wp6_byte_slow(pos);
}
// The first position from pos (before end) whose byte is above 0x80: a run of characters and spaces.
uint32_t wp6_chars_end(uint32_t pos, uint32_t end);
// Copies up to n input bytes from pos into out, a window at a time: how many the input held.
uint32_t wp6_copy_bytes(uint32_t pos, uint8_t* out, uint32_t n);
static inline uint16_t wp6_word_at(uint32_t pos) { return (uint16_t)(wp6_byte_at(pos) | wp6_byte_at(pos + 1) << 8); }
// The cursor over the fixed data of a group.
Wp6Cursor wp6_fixed(const Wp6Group* g);
// Packet `id` of the index: its data as a cursor; false when there is none.
bool wp6_packet(uint16_t id, Wp6Cursor* out, uint8_t* type = nullptr);
uint8_t wp6_packet_type(uint16_t id);        // 0 for an id the index does not hold
uint16_t wp6_packet_use_count(uint16_t id);  // as the index gives it
uint16_t wp6_first_id(const Wp6Group* g);

static inline uint8_t wp6_u8(Wp6Cursor* c)
{
    if (c->pos >= c->end) {
        c->overrun = true;
        return 0;
    }
    return wp6_byte_at(c->pos++);
}

static inline uint16_t wp6_u16(Wp6Cursor* c)
{
    uint16_t lo = wp6_u8(c);
    return (uint16_t)(lo | wp6_u8(c) << 8);
}

// Token emission. The token data is the engine's buffer; every put clears what was filled.
static inline uint8_t* wp6_data() { return wp6.tk->data; }
static inline void wp6_set8(uint32_t off, uint8_t v)
{
    if (off < TOKEN_BUFFER_SIZE) wp6.tk->data[off] = v;
}
static inline void wp6_set16(uint32_t off, uint16_t v)
{
    wp6_set8(off, (uint8_t)v);
    wp6_set8(off + 1, (uint8_t)(v >> 8));
}
Status wp6_emit(uint8_t code, uint8_t sub, uint16_t clear);
Status wp6_flush_text();
Status wp6_append_text(uint8_t b);
// Puts the run of plain text bytes at pos into the text run; the position after them.
uint32_t wp6_text_run(uint32_t pos, uint32_t end);
Status wp6_emit_char(uint16_t ch);  // neutral set << 8 | number
Status wp6_emit_attr(bool on, uint8_t n);
bool wp6_export_has(uint16_t bit);
bool wp6_no_prefix();
// Reads 16-bit characters up to a zero one into the data at `off` in the neutral text encoding;
// at most `max` bytes; returns the count.
uint16_t wp6_text_field(Wp6Cursor* c, uint32_t off, uint16_t max);

// A packet reached again through the same reference is not converted again; true when it may be.
bool wp6_first_conversion(uint16_t id, Status* s);
void wp6_release_conversions();

// Body loop.
Status wp6_convert_span(uint32_t start, uint32_t end);
// Converts a sub-document packet (codes from +10); status 4 for a packet already being converted.
Status wp6_convert_packet(uint16_t id, uint32_t skip = 10);
Status wp6_single_byte(uint8_t code, const Wp6Group* g);
bool wp6_read_group(uint32_t pos, uint32_t limit, Wp6Group* g, Status* bad);
// The look-aheads of line and page starts run before the next code of the span being converted.
void wp6_set_start_hooks();
// Position after the next group with this code and sub-function from `from`, else `from`.
uint32_t wp6_skip_to(uint32_t from, uint32_t limit, uint8_t code, uint8_t sub);

// Group handlers; each returns a status and may move g->end forward.
Status wp6_group(Wp6Group* g);
Status wp6_table_group(Wp6Group* g);
Status wp6_table_code(uint8_t code, const Wp6Group* g);
Status wp6_table_end(uint8_t code);
Status wp6_subdoc_group(Wp6Group* g);
Status wp6_style_group(Wp6Group* g);
Status wp6_merge_group(Wp6Group* g);
Status wp6_generated_group(Wp6Group* g);  // D3/22 and the generated-text D4 groups
Status wp6_reference(Wp6Group* g);        // D5
Status wp6_settings_group(Wp6Group* g);   // numbering, spacing and the like
Status wp6_marks_group(Wp6Group* g);
Status wp6_outline_group(Wp6Group* g);    // D3/14 and D8/6
const char* wp6_outline_name(uint8_t number);  // of a built-in outline by its style number ("" for none)
void wp6_page_style_text(uint32_t off);   // the page-number style text into the token data      // printer commands, links, drop capitals, platform data
Status wp6_send_style_definitions(bool after_body);
// A style group naming a packet that is no style.
enum : Status { WP6_ST_NO_STYLE = 8 };
// Paragraph styles that defer page breaks and table codes to their closing group (0x8C switches).
void wp6_style_switch_deferral();
bool wp6_style_defer(uint8_t what, uint8_t code, const Wp6Group* g);
Status wp6_style_hard_return();
bool wp6_style_codes_sent();  // the newest open style converted its applied codes
void wp6_style_end_suppression();  // the document style ends where text starts
// A note number (DA/14 footnote, DA/16 endnote) among the codes of the style being defined: that
// style is the note's number style.
void wp6_style_mark_note_number(bool endnote);
// A character inside a merge command's arguments; true when the merge codes took it.
bool wp6_merge_char(uint16_t ch, Status* s);

// Borders and fills.
void wp6_options_init();
uint8_t wp6_shading(const uint8_t* colour);  // the shading value 0..100 of red, green, blue, percent
// The border of packet `id`; a group's own border items (from `items`, when given) override the
// packet's item by item.
// `items`: a group's or a style's own border items over the packet's; `more`: further items over those.
bool wp6_read_border(uint16_t id, Wp6Border* b, const Wp6Cursor* items = nullptr, const Wp6Cursor* more = nullptr);
bool wp6_read_fill(uint16_t id, uint8_t* out9);  // foreground, background colour and a byte
void wp6_border_shadow(Wp6Border* b);     // the shadowed sides as lines of kind 5 or 6
// The border's entries as the border token holds them from its +10: five lines, flags, shadow, value.
void wp6_border_entries(const Wp6Border* b, uint32_t at);
void wp6_border_slots_reset();            // a box or a table starts from the announced line styles
Status wp6_send_border_definition();      // 210/17 when the line styles in use changed
Status wp6_border_group(Wp6Group* g);     // D1/16, D2/3, D3/15
uint16_t wp6_line_kind(uint16_t id);      // of a line-style packet, which becomes the current one of its kind
// The lines between a table's cells, worked out from the end of its definition; each row token takes
// its row's share; the stream goes at the table's end.
// A walk through a table's codes ahead of the reader: the code met at each step (0 for none; an
// end-of-line group gives its code), and the depth of tables inside cells.
struct Wp6TableWalk {
    uint32_t p, limit;
    int depth;
    uint8_t code;
    bool grouped;  // the code came from the group g
    Wp6Group g;
};
bool wp6_table_next(Wp6TableWalk* w);  // false at the data's end, a bad group or the table's end
// *rows gets the count of the table's rows that its walk met (as the definition's row count takes
// it), or 0xFFFFFFFF when the walk did not run to the table's end.
Status wp6_cell_borders(uint32_t from, uint32_t limit, uint8_t columns, uint16_t w, uint8_t d, uint32_t* rows);
void wp6_row_borders(uint8_t* row);
void wp6_cell_borders_close();
// Boxes, graphics lines, bar codes; note options.
Status wp6_box_group(Wp6Group* g);        // DF
Status wp6_box_numbering(Wp6Group* g);    // D9/0
Status wp6_barcode(Wp6Group* g);          // D4/48
Status wp6_note_options_group(Wp6Group* g);  // D1/7..14, D9/7, D9/8
Status wp6_send_note_options(uint8_t which);
// A note whose text shows `displayed` numbers, the first through style packet `style` (0: none):
// the note options' number form in the note is brought in line with it, and sent again when it changed.
Status wp6_note_align(uint8_t which, uint8_t displayed, uint16_t style);
// At the end of the initial codes: the note options that they did not set, for notes whose styles exist.
Status wp6_initial_note_options();
// The paragraph state and the context saved before nested text, and given back after it; restore
// takes the nested text's status and returns it, or its own failure. Nested text starts with an
// empty context; what it left open (a table) is closed at the restore.
Status wp6_save_state();
Status wp6_restore_state(Status s);
// The paragraph state alone, kept around a style's text: the context (and its open-style list) stays.
// The save returns its level through *level; the restore gives back the state saved at that level
// and drops the levels saved after it (nothing when that level is gone already).
Status wp6_save_paragraph(uint8_t* level);
Status wp6_restore_paragraph(uint8_t level);
void wp6_saved_states_close();
// Converts a sub-document packet with the paragraph state kept around it (headers, notes, boxes).
// Nested text against paragraph copy `copy` (WP6_COPY_CURRENT: the state around it; WP6_COPY_NONE:
// the state goes on as it is): the state is reset to the document's defaults and what the text does
// not set itself is re-established where it differs from the copy.
Status wp6_subdocument(uint16_t id, uint8_t copy = WP6_COPY_NONE, bool keep_margins = false);
// Takes paragraph copy n from the current state.
void wp6_take_copy(uint8_t n);
Status wp6_default_tab_set();
// The newest open style is between its start group and the group that ends its codes.
bool wp6_style_codes_open();
// The note options take the number forms of the system styles for note numbers.
void wp6_note_style_texts();
Status wp6_attributes(bool on);
Status wp6_columns_switch(bool on);
uint16_t wp6_next_tab_stop(uint16_t pos);  // the first stop of the tab set in force at or after pos  // 135 or 136 when the state changes  // every attribute that is on, sent on or off

// Fonts.
void wp6_face_name(const uint8_t* typeface, char* out, unsigned room);
// Fills the FontDescriptor at `off` of the token data for font packet `id` at `size`, with the
// font-table record index and check value the font change names; true for a proportional typeface.
bool wp6_fill_font(uint32_t off, uint16_t id, uint16_t size, uint16_t table_index = 0, uint16_t check = 0);
// The same from the typeface record at pos (a file without a prefix carries it in the group).
bool wp6_fill_font_from(uint32_t off, uint32_t pos, uint32_t end, uint16_t size);
// Font packets found in the index: positions kept and the converted records matched.
Status wp6_font_packets();
void wp6_release_fonts();
// A match of a type 85 packet's typeface record in the converted-record table.
struct Wp6FontNode {
    uint16_t id, size;
    uint32_t index;
};
enum : uint8_t { WP6_PK_CONVERTED_FONTS = 110 };
enum : uint16_t { WP6_TYPEFACE_SIZE = 142, WP6_FONT_RECORD = 123, WP6_CONVERTED_RECORD = 171 };

// A document inside a compound file replaces the input by its document stream.
Status wp6_unwrap_container();

// Prefix.
Status wp6_read_prefix();
Status wp6_initial_codes();
void wp6_release_names();
