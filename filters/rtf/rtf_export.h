// rtf_export.h - state and routines shared by the files of the RTF export filter.
// Body text goes to a temporary stream; the header and tables are written in front of it at the end.
// A body that grows past RX_DIRECT_FROM goes on straight into the output, behind room kept for them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "buffered_writer.h"
#include "conv.h"

enum : uint16_t {
    RX_LINE_SIZE = 2048,
    RX_LINE_LIMIT = 2046,    // the line buffer is flushed when its length passes this
    RX_LINE_LIMIT_EXT = 2036,
    RX_NODE_TEXT = 512,
    RX_FONTS = 128,
    RX_COLOURS = 64,
    RX_TABS = 40,
    RX_TABS_WRITTEN = 19,
    RX_INDENT_TABS = 40,
    RX_CELLS = 31,
    RX_PARALLEL = 24,
    RX_BOX_TEXT = 256,
    RX_HEADINGS = 9,
    RX_NAME_SCRATCH = 451,
    RX_SAVE_DEPTH = 4,  // brackets inside brackets: a box in a header, a note in a box
    RX_CHR_WORDS = 126,  // the longest character words: every flag word, three numbers of 11 digits
    RX_CHR_KEPT = 8,     // character settings whose words are kept
    RX_FONT_NAME = 148,  // the longest name of a font descriptor
    RX_ROW_WORDS = 512,  // row definitions kept for the next row up to this length
};

// A body stream longer than this is written straight into the output from then on, behind a reserved head
// area that takes the font table, colour table and style sheet at the end (what is left of it holds
// line ends, which readers pass over); a shorter body waits aside and is copied behind them.
enum : uint32_t { RX_DIRECT_FROM = 4u << 20 };

// The largest head the tables can make: every font (its number, family word and escaped name, which
// the scratch bounds), every colour, the style sheet of every heading, a line end before each entry.
#define RX_LITERAL(s) (uint32_t)(sizeof s - 1)
constexpr uint32_t RX_HEAD_MAX =
    RX_LITERAL("\\deff-2147483648{\\fonttbl") +
    RX_FONTS * (2 + RX_LITERAL("{\\f127\\fscript ;}") + (RX_NAME_SCRATCH - 1)) +
    RX_LITERAL("}{\\colortbl") + RX_COLOURS * (2 + RX_LITERAL("\\red255\\green255\\blue255;")) +
    RX_LITERAL("}\r\n{\\stylesheet{\\fs20 \\snext0 Normal;}\r\n") +
    RX_HEADINGS * RX_LITERAL("{\\s254 \\sbasedon0\\snext0 heading 9;}\r\n") + RX_LITERAL("}");
// The reserve: line-end pairs, a whole number of them.
constexpr uint32_t RX_HEAD_RESERVE = (RX_HEAD_MAX + 1) & ~1u;

// Character flag bytes.
enum : uint8_t {
    CF_BOLD = 0x01, CF_ITALIC = 0x02, CF_STRIKE = 0x04, CF_OUTLINE = 0x08, CF_SHADOW = 0x10, CF_SCAPS = 0x20,
    CF_UL = 0x40, CF_ULDB = 0x80,
};
enum : uint8_t { CF2_UP = 0x01, CF2_DN = 0x02, CF2_REVISED = 0x04, CF2_ULW = 0x08, CF2_HIDDEN = 0x10, CF2_CAPS = 0x20 };

// Paragraph flags.
enum : uint8_t { PF_KEEP = 0x02, PF_KEEPN = 0x04, PF_SBYS = 0x08 };

// Alignments, as the paragraph writer knows them.
enum : uint8_t { AL_LEFT = 0, AL_RIGHT = 1, AL_JUSTIFY = 2, AL_CENTER = 4 };

enum : uint8_t { PAR_NONE = 0, PAR_DEFINED = 1, PAR_ACTIVE = 2 };

// One deferred-text node: header/footer texts and the text of a table row wait in these.
#pragma pack(push, 1)
struct TextNode {
    TextNode* next;
    char text[RX_NODE_TEXT];  // ends with a zero byte where it is not full; nothing past it is read
    char end;  // always 0
};
#pragma pack(pop)
#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(sizeof(TextNode) == 517, "TextNode is 517 bytes");
#endif

struct TabStop {
    uint8_t kind;      // 1 right, 2 centre, 4 decimal; 0x10 dot leader
    int32_t position;  // twips; 0 ends the list, a stop at 0 is stored as 1
};

struct ParagraphSettings {
    int32_t style;
    uint8_t align;
    int32_t first_indent, left_indent, right_indent;
    int32_t space_before, space_after;
    int32_t line_spacing;  // 240 single; negative = exact
    uint8_t flags;         // PF_ bits
    TabStop tabs[RX_TABS];
    uint8_t frame_h_kind;
    int32_t frame_h_offset;
    uint8_t frame_v_kind;
    int32_t frame_width, frame_height, frame_dx, frame_dy;
    uint8_t frame_ref;
    uint16_t border;
    uint16_t shading;
    uint8_t no_wrap;
};

struct SectionSettings {
    uint8_t break_kind;  // 0 none, 1 column, 2 page, 3 odd, 4 even (8 odd as well)
    int32_t pgn_start;
    uint8_t pgn_continue, pgn_restart, pgn_format;
    int32_t pgn_x, pgn_y;
    int32_t header_y, footer_y;
    int32_t line_mod, line_x, line_start;
    uint8_t line_bits;  // 1 restart, 2 per page, 4 continuous
    uint8_t valign;
    uint8_t cols;
    int32_t col_gap;
    int32_t page_w, page_h, marg_l, marg_r, marg_t, marg_b;
    uint8_t landscape, line_between, endnotes_here, title_page;
};

struct DocumentSettings {
    int32_t paper_w, paper_h, marg_l, marg_r, marg_t, marg_b;
    uint8_t facing;
    int32_t gutter, deftab;
    uint16_t widow;
    int32_t hyph_hotz;
    uint8_t note_flags;
    int32_t ftn_start, pgn_start, line_start;
    uint8_t doc_flags, revprop, revbar;
};

struct CharacterSettings {
    uint8_t flags1, flags2;
    int32_t font;  // -1: none yet
    int32_t size;  // half points
    int32_t colour;
};

struct HeaderFooterSlot {
    TextNode* head;
    uint8_t occurrence;
};

struct CellDef {
    uint8_t merge;
    int32_t right;
    uint8_t top, bottom, left, rightb;
    uint16_t shading;
    uint8_t align;
};

// The words of one character setting, built once: "}{", then "\\plain" and the rest.
struct CharacterWords {
    CharacterSettings from;
    int32_t default_font;  // they were built with
    uint8_t built;
    uint8_t len;  // of the words, after the "}{"
    char text[RX_CHR_WORDS + 2];
};

// The words of the last row definition written, with the settings they were made from.
struct RowWords {
    uint8_t built;
    uint8_t count;  // of the cells defined
    uint8_t frame_open, row_align;
    int32_t cell_gap, row_height, row_left;
    CellDef cells[RX_CELLS];
    uint16_t len;
    char text[RX_ROW_WORDS];
};

// The words of the tab stops last written, with the stops they were made from.
struct TabWords {
    uint8_t built;
    uint8_t count;  // of the stops
    uint16_t len;
    TabStop from[RX_TABS_WRITTEN];
    char text[512];
};

struct FontEntry {
    uint8_t family;
    char* name;
};

struct RtfWriterState {
    HostFile* body;      // the temporary stream of the body; the output itself once `direct`
    uint32_t head_at;     // where the reserved head area starts in the output
    uint8_t direct;       // the body goes straight into the output
    char line[RX_LINE_SIZE];
    int32_t line_len;
    int32_t open_groups;

    // Deferred text.
    TextNode* cur_node;
    int32_t cur_count;
    TextNode* saved_node;
    int32_t saved_count;
    TextNode* row_head;
    TextNode* spare_nodes;  // released lists, taken again before the engine is asked for a node
    TextNode* hf_saved_node;
    int32_t hf_saved_count;
    // A row open where a header or footer began: kept aside while the header collects its text.
    TextNode* hf_row_head;
    TextNode* hf_row_saved_node;
    int32_t hf_row_saved_count, hf_row_open_cells;
    uint16_t hf_row_cell_attrs;
    uint8_t hf_row_off;    // that row's table ended inside the header
    uint8_t hf_after_row;  // a header or footer ended inside a row and waits for the section words
    // The rare states every token looks at first, together: the dispatch reads them as one word.
    Status sticky;      // a failed node allocation
    uint8_t deletable_countdown, watermark_suppress, authority_suppress, first_body;
    Status first_fail;  // the first failed write of the body

    DocumentSettings doc;
    SectionSettings sect, initial_section;
    ParagraphSettings para, saved_para;  // saved_para, saved_chr: the most recent save
    ParagraphSettings para_stack[RX_SAVE_DEPTH];
    CharacterSettings chr_stack[RX_SAVE_DEPTH];
    int32_t save_depth;
    uint8_t base_align;
    CharacterSettings chr, saved_chr;
    int32_t default_font;
    int32_t kept_size;
    HeaderFooterSlot slots[4];

    FontEntry fonts[RX_FONTS];
    uint8_t font_count;
    uint8_t font_memo;  // the entry of the name looked up last, plus one; 0 none
    uint8_t font_memo_len;
    char font_memo_name[RX_FONT_NAME];
    uint8_t colours[RX_COLOURS][3];
    uint8_t colour_count;
    uint8_t heading_used[RX_HEADINGS];

    // Pending flags.
    uint8_t para_dirty, sect_dirty, doc_dirty, char_dirty;
    uint8_t doc_pending, first_section;
    uint8_t at_line_start, text_on_line;
    uint8_t underline_words;  // 211/1: later underlines are word underlines
    uint8_t pgn_format_pending;
    uint8_t first_page_suppressed;

    // Text and single-byte codes.
    uint8_t tab_end_consumed, align_to_para_end, margin_release_pending, indent_pending;
    int32_t indent_step;
    int32_t indent_tabs[RX_INDENT_TABS];
    int32_t indent_tab_count;
    uint8_t keep_running, keep_end_seen;
    int32_t cond_eop_lines;
    int32_t column_countdown;
    uint8_t page_passed, page_break_pending;
    // The section words written last (after their one-time words were used up), and whether a
    // page break was written since: a change of headers or footers alone then redefines the
    // section it falls in instead of starting a continuous one, whose headers readers drop.
    SectionSettings sect_written;
    uint8_t sect_written_set, page_in_section;
    uint8_t parallel_state;
    int32_t parallel_index;
    uint8_t prev_end_from_10;
    uint8_t columns_on;

    // Definitions.
    int32_t leading, leading_space_after;
    uint8_t absolute_tabs;
    uint8_t col_def;
    int32_t col_gap, col_pitch, col_first_right;
    int32_t par_left[RX_PARALLEL], par_right[RX_PARALLEL];
    int32_t par_count;
    uint8_t par_protected;
    uint8_t numbering_style;
    int32_t note_spacing, note_line_spacing, note_font, note_size;
    uint16_t box_border[5], box_shading[5];
    uint8_t font_in_initial;
    uint8_t initial_open;

    // Headers, notes, lists.
    uint8_t collecting_hf;
    uint8_t hf_slot, hf_lines, footer_lines, header_exists;
    uint8_t in_note;
    uint8_t note_in_row;  // the open note's reference stands in a table row
    uint8_t note_sect_dirty;  // section words that were waiting when the note began
    uint8_t field_open, skip_closing;
    uint8_t heading_para;
    uint8_t comment_hidden, hidden_text;
    uint8_t toa_open;  // inside an authority-entry bracket
    uint8_t tc_open;  // a table-of-contents mark: its text is shown and also copied into the entry
    char tc_text[RX_BOX_TEXT + 1];
    int32_t tc_len;

    // Boxes and tables.
    uint8_t frame_open, box_open, after_import;
    uint8_t object_in_box;  // an object whose box holds text: its result group closes with the box
    int32_t box_number;
    int32_t box_countdown;
    char box_text[RX_BOX_TEXT + 1];
    int32_t box_text_len;
    uint16_t saved_border;
    CellDef cells[RX_CELLS + 1];
    uint8_t cells_merged;  // a spanning cell marked merges since the last row end
    uint8_t row_align;
    int32_t row_height, row_left, cell_gap;
    int32_t open_cells;
    uint8_t cell_align_pending;
    uint16_t table_shading;
    uint16_t cell_attrs;  // attributes of the current cell, switched off at its end
    uint8_t table_ended;  // a table ended and nothing followed yet
    HostFile* picture_stream;
    uint16_t picture_count, picture_format;
    HostFile* object_stream;
    uint16_t object_count, object_counter;
    uint32_t object_bytes_left;  // what the object stream still holds
    uint8_t bookmark_counter;

    uint16_t saved_code_page;
    char scratch[RX_NAME_SCRATCH];
    uint8_t rtl_words_put;  // the run's group holds its right-to-left words (\ab, \ai, \afs)

    // The character words of the last few settings written: runs mostly go back and forth
    // between a few (plain text, an italic or bold stretch).
    CharacterWords chr_words[RX_CHR_KEPT];
    CharacterWords* chr_words_last;  // the entry written last
    uint8_t chr_words_next;
    RowWords row_words;
    TabWords tab_words;
};

// File-scope bindings (one conversion at a time).
extern ConvControl* g_rx_cc;
extern RtfWriterState* g_rx;
extern HostServices* g_rx_sv;

static inline TokenRecord* rx_token() { return g_rx_cc->token; }
static inline const uint8_t* rx_data() { return g_rx_cc->token->data; }
static inline uint16_t rx_word(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline int32_t rx_twips(uint16_t units) { return (int32_t)(uint16_t)((uint16_t)(units / 5u) * 6u); }
static inline int32_t rx_twips_signed(int32_t d) { return d < 0 ? -rx_twips((uint16_t)-d) : rx_twips((uint16_t)d); }

// Escaping of document text (rtf_export_output.cpp). Every text that comes from a document passes here.
enum RxEscape {
    ESC_BODY,   // body text: 0x2D is the non-breaking hyphen, a tab is "\tab "
    ESC_PLAIN,  // names, summary texts, index entries
    ESC_FIELD,  // field instructions: a backslash becomes four
    ESC_DDE,    // a DDE link: as a field, and "|" becomes a space
};
// Appends the escaped form of `n` bytes (or up to a zero byte) to `out` (size `size`); returns its length.
uint32_t rx_escape(const char* text, uint32_t n, RxEscape mode, char* out, uint32_t size);
uint32_t rx_escape_body_byte(uint8_t b, char* out);  // one byte of body text, at most 7 bytes out

// Output routing. Body bytes are gathered in g_rx_body (rtf_export_output.cpp) and written a block
// at a time; text routed to a header or a row goes into its deferred-text list.
extern BufferedWriter g_rx_body;
Status rx_put_bytes_slow(const char* text, uint32_t n);  // a full block or node
// n bytes of text, as rx_put_string puts a string. Inline: bytes for the body that fit in its block
// are copied there at once, and the length of a literal is known where it is put.
static inline Status rx_put_bytes(const char* text, uint32_t n)
{
    RtfWriterState* st = g_rx;
    if (st->sticky) return st->sticky;
    if (!((st->collecting_hf || st->open_cells > 0) && st->cur_node)) {
        BufferedWriter* w = &g_rx_body;
        if (st->body == w->file && n <= (uint32_t)(BW_BLOCK_SIZE - w->fill)) {
            memcpy(w->block + w->fill, text, n);
            w->fill = (uint16_t)(w->fill + n);
            return ST_OK;
        }
    } else if ((uint32_t)st->cur_count + n <= RX_NODE_TEXT) {  // the list's last node has room
        memcpy(st->cur_node->text + st->cur_count, text, n);
        st->cur_count += (int32_t)n;
        if (st->cur_count < RX_NODE_TEXT) st->cur_node->text[st->cur_count] = 0;  // the text's end
        return ST_OK;
    }
    return rx_put_bytes_slow(text, n);
}
static inline Status rx_put_string(const char* text) { return rx_put_bytes(text, (uint32_t)strlen(text)); }
void rx_body_begin();     // the body's gathered bytes: none wait
Status rx_flush_body();   // writes the body's gathered bytes; before the body is read
void rx_body_drop();      // forgets the gathered bytes of a body that is not written
Status rx_body_direct();  // rtf_export_driver.cpp: the body from here on straight into the output
Status rx_put_escaped(const char* text, uint32_t max, RxEscape mode);
Status rx_append(const char* text);
Status rx_append_n(const char* text, size_t n);  // text of n bytes, none of them 0
void rx_append_char(char c);
Status rx_append_escaped(const char* text, uint32_t max, RxEscape mode);
void rx_open_group();
void rx_close_group();
Status rx_flush_pending();
Status rx_write_line();  // the line buffer through put_string, then emptied
void rx_save_paragraph_state();
void rx_restore_paragraph_state();
// A header or footer that began inside a table row gives the row back its text (rtf_export_notes.cpp).
void rx_resume_row_after_header();
void rx_reset_paragraph();
uint32_t rx_format_decimal(int32_t value, char* out);  // its length
static constexpr uint16_t RX_UNICODE_PAGE = 1200;  // the engine's page of Unicode code units
void rx_format_hex_byte(uint8_t value, char* out);
Status rx_put_number(int32_t value);
Status rx_append_number(int32_t value);
Status rx_new_node(TextNode** out);
void rx_release_list(TextNode** head);  // onto the spare nodes
void rx_release_spare_nodes();
Status rx_end_table();  // ends an open table as its closing token does
Status rx_write_list(TextNode* head);

// Property writers (rtf_export_props.cpp).
Status rx_write_document_properties();
Status rx_write_section_properties();
Status rx_write_paragraph_properties();
void rx_write_character_properties();
Status rx_write_row_definition();

// Token handlers.
Status rx_text_run();                      // rtf_export_text.cpp
Status rx_control(uint8_t code);
Status rx_single(uint8_t code);
Status rx_fixed(uint8_t code);
Status rx_hard_return();
Status rx_hard_return_opt(bool write_par);
Status rx_columns_off();
void rx_attribute(uint8_t attr, bool on);
Status rx_group_page(uint8_t sub);         // rtf_export_page.cpp
Status rx_group_font(uint8_t sub);
Status rx_group_def(uint8_t sub);
Status rx_group_set(uint8_t sub);
Status rx_register_font(const uint8_t* descriptor);
Status rx_group_hf(uint8_t sub);           // rtf_export_notes.cpp
Status rx_group_note(uint8_t sub);
Status rx_group_gen(uint8_t sub);
Status rx_group_disp(uint8_t sub);
Status rx_group_misc(uint8_t sub);
Status rx_hidden_toggle();
Status rx_close_generated_list();
void rx_end_heading();
Status rx_group_box(uint8_t sub);          // rtf_export_boxes.cpp
Status rx_close_open_box();                // a box the stream left open, at the end
Status rx_group_doc(uint8_t sub);
Status rx_group_mark(uint8_t sub);
void rx_box_countdown_step();
Status rx_table_definition();              // rtf_export_tables.cpp
Status rx_group_table(uint8_t code, uint8_t sub);
