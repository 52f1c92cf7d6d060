// rtf_import.h - the state of the RTF reader and the routines its files share.
// One reader state per conversion, kept in file-scope pointers; every property lives in the group record.
#pragma once
#include <stdint.h>
#include <string.h>

#include "conv.h"
#include "formats.h"
#include "inline_hints.h"
#include "queued_emit.h"
#include "rtf_format.h"
#include "rtf_import_keywords.h"
#include "token_records.h"
#include "tokens.h"

// Destination states of a group: what its closing brace does.
enum : uint8_t {
    DEST_NORMAL = 0,
    DEST_COMMENT = 1,
    DEST_STYLE_ENTRY = 2,
    DEST_FOOTNOTE = 3,
    DEST_HEADER_FOOTER = 4,
    DEST_STYLESHEET = 5,
    DEST_FONT_TABLE = 6,
    DEST_INDEX_ENTRY = 7,
    DEST_TOC_ENTRY = 8,
    DEST_INFO = 9,
    DEST_INFO_ITEM = 10,
    DEST_PICTURE = 11,
    DEST_COLOUR_TABLE = 12,
    DEST_OBJECT = 13,
    DEST_OBJECT_DATA = 14,
    DEST_RESULT = 15,
    DEST_FIELD_INSTRUCTION = 16,
    DEST_FIELD = 17,
    DEST_FIELD_RESULT = 18,
    DEST_OBJECT_NAME = 19,
    DEST_IGNORABLE = 21,
    DEST_OBJECT_PART = 22,
};

static constexpr uint16_t RTF_TEXT_BUFFER = 1536;  // pending text
static constexpr uint16_t RTF_TEXT_FLUSH = 1514;   // a run is put when it reaches this many bytes
static constexpr uint16_t RTF_HIDDEN_MAX = 256;    // hidden-text collector
static constexpr uint16_t RTF_TABS = 40;           // tab-stop entries of a paragraph
static constexpr uint16_t RTF_TABS_COUNTED = 39;   // stops counted at most
static constexpr uint16_t RTF_TABS_PUT = 19;       // stops of a default tab set
static constexpr uint16_t RTF_FONTS = 256;
static constexpr uint16_t RTF_FONT_NAME_MAX = 128;
static constexpr uint16_t RTF_COLOURS = 64;
static constexpr uint16_t RTF_STYLES = 256;
static constexpr uint16_t RTF_STYLE_NAME_MAX = 20;
static constexpr uint16_t RTF_CELLS = 64;          // cells of a row definition
static constexpr uint16_t RTF_MERGE_CELLS = 32;    // cells with merge counts and shaded markers
static constexpr uint16_t RTF_COLUMNS_MAX = 24;    // columns of a column definition
static constexpr uint16_t RTF_LISTS = 8;           // header and footer deferral lists
static constexpr uint16_t RTF_PARAM_MAX = 19;      // characters of a parameter text
static constexpr uint16_t RTF_INPUT_BLOCK = 4096;  // bytes read from the input at a time
static constexpr uint16_t RTF_GROUP_DEPTH_MAX = 12000;  // nested groups; deeper is a damaged file
static constexpr uint16_t RTF_WORD_MAX = 32;
static constexpr uint16_t RTF_ENTRY_LOOK = 2048;    // bytes an index or contents entry is read ahead        // letters of a control word compared with the vocabulary

// Character properties of a group.
enum : uint8_t { CF_BOLD, CF_ITALIC, CF_STRIKE, CF_OUTLINE, CF_SHADOW, CF_SMALL_CAPS, CF_ALL_CAPS, CF_HIDDEN, CF_FLAGS };
enum : uint8_t { UL_CONTINUOUS, UL_WORD, UL_DOTTED, UL_DOUBLE, UL_KINDS };
struct CharFormat {
    uint8_t flag[CF_FLAGS];
    uint16_t font;
    uint16_t size;  // half points
    int16_t expansion;
    uint8_t underline[UL_KINDS];
    uint16_t up, down;  // half points
    uint8_t revised;
    uint8_t colour;
};

// Paragraph flags.
enum : uint8_t {
    PF_IN_TABLE = 0x01, PF_KEEP = 0x02, PF_KEEP_NEXT = 0x04, PF_SIDE_BY_SIDE = 0x08, PF_PAGE_BEFORE = 0x10,
    PF_NO_LINE_NUMBERS = 0x20,
};
// Tab-stop kinds and types.
enum : uint8_t {
    TS_RIGHT = 0x01, TS_CENTRE = 0x02, TS_DECIMAL = 0x04, TS_BAR = 0x08, TS_LEADERS = 0xF0,
};
enum : uint8_t { TT_EXPLICIT = 0, TT_LEFT_INDENT = 1, TT_FIRST_INDENT = 2 };
struct TabStop {
    uint8_t kind;
    uint8_t type;
    int16_t pos;  // twips from the page edge
};

// Paragraph properties without the tab stops (what a style keeps).
struct ParaProps {
    uint16_t style;
    uint8_t align;
    int16_t first_indent, left_indent, right_indent;
    uint16_t space_before, space_after, line_spacing, level;
    uint8_t flags;
    uint8_t border_sides;
    uint8_t border_style;
    uint16_t shading;
    uint16_t border_spacing;
    uint8_t framed;
    uint8_t no_wrap;
    uint8_t list_flags;    // PL_ bits: whose indents the paragraph has
    uint8_t list_level;    // \ilvl
    uint16_t list_number;  // \ls: the list override it belongs to; 0 none
};
enum : uint8_t {
    PL_INDENT_GIVEN = 0x01,  // the paragraph gave its own \li or \fi
    PL_INDENT_LISTED = 0x02, // its indents are those of its list level
};
struct ParaFormat {
    ParaProps p;
    uint8_t tab_count;  // counted stops (at most 39)
    // Names the entries and count as they are: every change of them takes a new stamp, a copy
    // keeps it, so equal stamps are equal stops (compared without reading the entries).
    uint64_t tab_stamp;
    TabStop tabs[RTF_TABS];  // ORDER: last, so that a group record's copy can leave them out
};

// What was last put of the paragraph's properties (its stops are kept apart, in tabs_put).
struct ParaPut {
    ParaProps p;
};

// What was last put of the paragraph and character formats is no group's: it stays put when a
// group closes (see chr_put and para_put in the reader state).
struct GroupRecord {
    CharFormat chr;
    uint8_t dest;
    uint8_t list_text;   // inside \listtext or \pntext: the number of a list paragraph, not a paragraph
    uint8_t uc;          // bytes of fallback after a Unicode character (\uc)
    uint16_t text_font;  // the font number as given, which selects the code page of the text
    uint8_t held;        // inside the font table, colour table, style sheet or information group
    GroupRecord* child;
    GroupRecord* parent;
    // ORDER: last, its tab entries at the very end (see open_group).
    ParaFormat para;
};

struct FontEntry {
    uint16_t number;
    uint16_t code_page;  // of its character set; 0: the document's
    uint8_t family;
    char name[1];  // zero-terminated, allocated to length
};

struct StyleSlot {
    char name[RTF_STYLE_NAME_MAX + 1];
    CharFormat chr;
    ParaProps para;
    uint8_t tab_count;
    TabStop* tabs;  // tab_count stops, or none
};

struct SectionFormat {
    uint8_t break_kind;
    uint16_t page_height, page_width;
    uint16_t margin_left, margin_right, margin_top, margin_bottom, gutter;
    uint8_t landscape, facing;
    uint16_t pgn_start;
    uint8_t pgn_restart, pgn_style;
    uint16_t pgn_x, pgn_y, header_y, footer_y;
    uint16_t line_mod, line_x, line_start;
    uint8_t line_mode, vert_align, cols;
    uint16_t col_gap;
    uint8_t line_between, endnotes_here;
};

struct DocumentFormat {
    uint16_t paper_width, paper_height;
    uint16_t margin_left, margin_right, margin_top, margin_bottom;
    uint8_t facing;
    uint16_t gutter, default_tab, widow, hyph_zone;
    uint8_t note_flags;
    uint16_t footnote_start, pgn_start, line_start;
    uint8_t flags;  // 0x01 landscape, 0x08 revision marks
    uint8_t rev_attr, rev_bar;
    uint8_t revisions_given;  // \revisions, \revprop or \revbar was read
    uint16_t default_font;
};

struct FrameValues {
    uint16_t posx;
    uint8_t halign;
    uint16_t posy;
    uint8_t valign;  // 0 none, else given (value + 1 kept in valign_set)
    uint8_t valign_set;
    uint16_t width, height, distance;
    uint8_t vref, href;
};

struct CellDef {
    uint16_t right;
    uint8_t border[4];  // top, bottom, left, right
    uint8_t has_border_colour, shaded;
    uint8_t border_rgbp[4], fore_rgbp[4], back_rgbp[4];
    uint8_t pattern;
};
struct RowDef {
    int16_t height;
    uint16_t left;
    uint16_t gap;
    uint8_t align;
    CellDef cells[RTF_CELLS];
};

// The indents of the levels of one list of \listtable, and the list overrides (\ls) that use it.
static constexpr uint16_t RTF_DOC_LISTS = 32;
static constexpr uint16_t RTF_LIST_LEVELS = 9;
static constexpr uint16_t RTF_LIST_OVERRIDES = 64;
static constexpr uint16_t RTF_LIST_UNITS = 24;  // characters and tabs of a list paragraph's number
struct ListLevel {
    int16_t left, first;
    uint8_t given;  // 1 \li, 2 \fi
};
struct ListEntry {
    uint32_t id;
    ListLevel level[RTF_LIST_LEVELS];
};
struct ListOverride {
    uint16_t number;  // \ls
    uint32_t id;      // \listid of its list
};

// What the section and paragraph part of a flush of the pending formats reads that it leaves as it
// found it, as it was after the last such part that put nothing: a part that finds the same puts
// nothing again (see flush_pending_formats).
struct FlushInputs {
    ParaProps para, para_put;
    SectionFormat sec, sec_put;
    uint64_t tab_stamp, tabs_put_stamp;
    uint32_t tabs_put_gen;
    uint16_t page_height_put, page_width_put;
    uint16_t margin_left_put, margin_right_put, margin_top_put, margin_bottom_put;
    uint16_t default_tab, doc_margin_left;
    uint8_t tab_count, tab_count_put, tabs_put_n, tab_set_put;
    uint8_t landscape_put, break_kind_put, note_flags, endnote_placement, comment_depth;
    uint16_t cell_put;
    uint8_t cell_index, cell_counter, new_row, table_open;
};

// A font of the font table as a font change puts it: its face as copied, and what the engine's
// resolve_font gave for that face (a function of the face and the fixed-pitch bit alone).
static constexpr uint16_t RTF_FACES_KEPT = 4;
static constexpr uint16_t RTF_FACE_NAME = 118;    // FontDescriptor::face_name
static constexpr uint16_t RTF_OUTPUT_NAME = 148;  // FontDescriptor::output_name
struct FaceKept {
    // The font number asked for, the fonts in the table then and the fixed-pitch bits of the
    // descriptor then, as one number (see face_key); 0: empty place.
    uint64_t key;
    uint8_t face_len;        // bytes of the face copied
    uint8_t family;          // the family put
    uint8_t output_len;
    char face[RTF_FACE_NAME];  // the face as copied, and its zero
    char output[RTF_OUTPUT_NAME];
};

struct RtfReaderState {
    // Input block: in_buf[in_pos..in_len) are the bytes before file position in_end; a zero byte
    // follows them (in_buf[in_len]), so that a run of letters or digits read from the block ends there.
    uint8_t in_buf[RTF_INPUT_BLOCK + 8];
    uint16_t in_pos, in_len;
    uint32_t in_end;
    uint8_t in_met_end;  // the last read met the end: an unread gives nothing back
    uint8_t flush_due;   // text bytes that still flush the pending formats (see text_byte)
    uint8_t tabs_resettled;  // a flush settled the paragraph's stops into other entries
    // ORDER: formats_settled and para_found side by side, then formats_kept and para_kept: the
    // reader loop ands each pair of the first with its pair of the second in one step.
    // The last flush of the pending formats put no token and settled no tab stop: a flush before
    // anything else changes (the reader loop clears it after every word, group and special byte)
    // finds nothing either.
    uint8_t formats_settled;
    // The section and paragraph inputs of a flush are as the last flush left them, and that flush
    // found them as its kept inputs (settled) hold them: a flush finds them again without comparing
    // them, once it sees the comment depth as kept (what a text run or a character change may move).
    uint8_t para_found;
    // The group or word the reader loop has just read changed nothing a flush reads (a group of
    // the same kind as the enclosing one, a \plain that leaves the characters as they were).
    uint8_t formats_kept;
    // The group or word the reader loop has just read changed none of those inputs (a character
    // word, a group of the same kind, the close of a group that kept the paragraph as it found it).
    uint8_t para_kept;
    uint32_t tokens_put;     // tokens put so far (a flush that put none is seen by the count)
    // What the look-aheads found from [from, to): a look from inside that stretch finds the same.
    uint32_t intbl_from, intbl_to, pict_from, pict_to;
    uint8_t intbl_found, pict_found, intbl_valid, pict_valid;

    // Text and input.
    uint8_t text[RTF_TEXT_BUFFER];
    uint16_t text_len;
    uint8_t text_marked;  // the pending text holds a character mark or a hyphen code (bytes >= 127)
    // ORDER: end_of_input and done side by side: the reader loop tests both in one step.
    uint8_t end_of_input;
    uint8_t done;
    uint8_t ch;
    char param_text[RTF_PARAM_MAX + 1];
    int16_t param;
    uint32_t key;
    char word[RTF_WORD_MAX + 1];  // the last word's letters in lower case (a symbol: its character)
    uint8_t word_len;             // RTF_WORD_MAX + 1: longer than any word of the vocabulary
    uint8_t symbol;  // the last word was a control symbol (its character is current)
    uint16_t key_arg;  // argument of the current word's row
    uint16_t status;
    GroupRecord* group;
    GroupRecord* outer;
    // The paragraph and character formats last put: the current group compares its own with them.
    ParaPut para_put;
    CharFormat chr_put;
    uint16_t depth;  // groups open inside the outer one
    GroupRecord* free_groups;
    uint8_t hold_text;
    uint8_t formats_flushed;
    uint16_t brace_skip;
    uint8_t last_before_group;
    uint16_t text_skip;
    uint8_t ignorable;
    uint8_t star_dest;  // the kind of the group that \* made ignorable
    uint8_t star_seen;  // \* made a group ignorable once (before, no group is, and ignorable is clear)
    uint8_t setup_done;
    uint16_t saved_code_page;
    uint8_t code_page_changed;
    uint16_t code_page;      // the import page now selected in the engine
    uint16_t doc_code_page;  // the document's page (\ansicpg, \pca, \mac)
    uint16_t page_font, page_font_cp;
    uint8_t page_font_valid;
    uint8_t uc_skip;  // fallback bytes of a Unicode character still to pass over
    uint16_t symbol_font;  // RTF_PAGE_SYMBOL or RTF_PAGE_WINGDINGS while such a font is current

    // Document and section.
    DocumentFormat doc;
    SectionFormat sec, sec_put;
    uint8_t pending_page_break, pending_odd_even, binding_done, endnote_placement, line_continuous;
    uint16_t margin_left_put, margin_right_put;  // left and right margins last put
    uint16_t margin_top_put, margin_bottom_put;
    uint16_t page_width_put, page_height_put;
    uint8_t landscape_put, facing_put;
    uint8_t break_kind_put;

    // Characters.
    FontEntry* fonts[RTF_FONTS];
    uint16_t font_count;
    FaceKept faces_kept[RTF_FACES_KEPT];
    uint8_t faces_kept_next;
    uint8_t colours_put[RTF_COLOURS][3];
    uint8_t colours_plain[RTF_COLOURS][3];
    uint8_t word_ul_off_mode;
    uint8_t suppress_font;

    // Paragraphs and styles.
    uint8_t border_target;  // 0 the paragraph's border style, 1..4 a side of the cell being defined
    uint16_t kept_space_after;  // space after of the paragraph, for \line
    uint8_t border_defined;
    uint8_t exact_spacing, line_spacing_pending, para_spacing_state;
    uint16_t para_spacing_words[2];
    uint16_t line_spacing_put;
    uint8_t new_paragraph;
    int16_t margin_indent;
    uint8_t sbs_active, sbs_count, sbs_index;
    int16_t sbs_left, sbs_right;
    uint8_t block_open;
    uint8_t after_keep_next;  // the paragraph before this one was kept with it
    StyleSlot* styles[RTF_STYLES];
    uint8_t in_stylesheet, style_on_put, suppress_space_before;
    uint16_t style_number;  // number of the style entry being read
    uint8_t tab_kind_next;
    uint8_t tab_count_put;
    uint8_t tab_set_put;  // a tab set was put: the first paragraph puts one, the default set included
    TabStop tabs_put[RTF_TABS];
    uint64_t tabs_put_stamp;  // stamp of the paragraph entries last put (0: not known)
    uint8_t tabs_put_n;       // how many of them were put
    uint32_t tabs_put_gen;    // counts the writes of tabs_put
    // Whether the first RTF_TABS_PUT stops of tabs_put, at write defaults_cmp_gen, differ from the
    // default set of that default tab and left margin (kept once compared: defaults_cmp_valid).
    uint32_t defaults_cmp_gen;
    uint16_t defaults_cmp_tab, defaults_cmp_margin;
    uint8_t defaults_cmp_valid, defaults_cmp_differ;
    // Entries of this stamp, as many as tabs_alike_n, were found to put the same stops as tabs_put
    // held at write tabs_alike_gen: found so again without a comparison.
    uint64_t tabs_alike_stamp;
    uint32_t tabs_alike_gen;
    uint8_t tabs_alike_n;
    FlushInputs settled;      // the inputs of the last flush whose section and paragraph part put nothing
    uint8_t settled_valid;
    uint8_t tab_count_saved;
    uint8_t para_intbl_seen;

    // Frames, boxes, tables.
    FrameValues frame, frame_put;
    uint16_t box_counter[5];
    uint8_t box_sides_put, box_style_put, box_shading_put;
    uint8_t box_seen[5];
    uint8_t box_contents;
    char box_file[21];
    uint8_t text_box_open, caption_open, box_reopen;
    uint8_t margin_saved;
    uint16_t saved_margin_left;
    RowDef row, row_put;
    uint8_t row_put_cells;  // the cell being defined when row_put was taken: the cells after it are clear
    uint8_t cell_index, cell_counter, cells_handled, new_row, in_table, table_open, prev_in_table;
    uint16_t cell_put;
    uint8_t merge_count[RTF_MERGE_CELLS];
    uint8_t merge_start;
    uint8_t shaded_cell[RTF_MERGE_CELLS];
    uint8_t skip_cells;

    // Text, hidden text, comments.
    uint8_t comment_depth, hidden_pending, hidden_mark_open;
    CharFormat comment_saved;
    char hidden[RTF_HIDDEN_MAX + 1];
    uint16_t hidden_len;

    // Notes, headers, footers, information.
    uint16_t nest_props_depth;  // the group depth of an open \nesttableprops; 0: none
    uint8_t nested_reported;    // a nested table's cells were read into their outer cell
    uint8_t shape_text_seen;    // the open \shp had its \shptxt: its \shprslt repeats it
    uint8_t in_annotation;  // an annotation group is open: like a note, it leaves the table alone
    uint8_t in_footnote, note_due, note_mark_seen, note_kind, mark_pending;
    uint16_t note_number;
    uint16_t note_char_put;
    uint16_t note_count;
    uint8_t hf_kind;
    QueuedEmitState queue;  // the deferral lists of the queued_emit kit
    uint8_t replay_pending, rearm, title_page;
    uint8_t date_target;  // 1 the creation date, else the scratch area
    char date_scratch[32];
    char created_parts[5][8];  // the year, month, day, hour and minute words of \creatim, as read
    uint8_t summary[sizeof(SummaryRecord)];
    uint8_t endnotes_given;  // \endnotes or \enddoc was given

    // Fields, entries, bookmarks.
    uint8_t keep_result, gen_end_pending, dde_end_pending, dde_count;
    char include_name[80];
    uint16_t include_len;
    uint8_t toc_ids[32];
    uint8_t toc_id_count;
    uint8_t toc_list;
    uint8_t tc_kind, tc_marking;
    uint8_t paranum_style_put;

    // Pictures and objects.
    int16_t pic[17];
    HostFile* picture_stream;
    uint8_t picture_follows;
    HostFile* object_stream;
    uint8_t object_counter;
    char object_name[20];
    uint8_t object_name_len;
    uint8_t object_pending, object_box_due, object_box_put, box_waiting, no_object_data;
    uint8_t object_embedded;  // \objemb: the result picture's figure box is the object's box
    uint8_t box_object;       // the box being put shows the object: object flag and name
    uint8_t object_data_put;  // the current object's data went out in 252/21

    // Lists.
    ListEntry lists[RTF_DOC_LISTS];
    uint8_t list_count;
    ListOverride list_overrides[RTF_LIST_OVERRIDES];
    uint8_t list_override_count;
    uint8_t list_unit_kind[RTF_LIST_UNITS];  // the number of \listtext waiting for its paragraph
    uint16_t list_unit_value[RTF_LIST_UNITS];
    uint8_t list_unit_count;
};

// File-scope bindings of the conversion.
extern ConvControl* g_cc;
extern HostServices* g_sv;
extern RtfReaderState* S;

static inline TokenRecord* tok() { return g_cc->token; }
static inline uint8_t* tdata() { return g_cc->token->data; }
static inline GroupRecord* G() { return S->group; }
static inline uint16_t export_flags() { return g_cc->export_driver->driver_flags; }
static inline bool fragment() { return (g_cc->import_driver->driver_flags & DRV_FRAGMENT) != 0; }
static inline uint16_t cvt(uint16_t twips) { return rtf_twips_to_units(twips); }
static inline void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static inline void fail(uint16_t st) { if (!S->status) S->status = st; }
static inline bool has_param() { return S->param_text[0] != 0; }
// On/off words: bare or non-zero sets 1, zero sets 0.
static inline uint8_t onoff() { return (!has_param() || S->param != 0) ? 1 : 0; }

// rtf_import_driver.cpp
bool input_refill();  // the next block of the input; false at its end (or a failed read)
uint8_t get_byte_past_zero(RtfReaderState* s);  // get_byte_of where the byte at in_pos is a zero
// The next input byte, made current; 0 (and end_of_input) at the end of the input. The state is
// passed in (s is S): read through the global, a byte stored could be the pointer S itself for all
// the compiler knows, which would have it load S again after every such store. A byte that is not
// zero lies inside the block (the zero after the block ends it), so one test finds the common byte.
static inline uint8_t get_byte_of(RtfReaderState* s)
{
    uint16_t pos = s->in_pos;
    uint8_t b = s->in_buf[pos];
    if (b == 0) return get_byte_past_zero(s);
    s->in_pos = (uint16_t)(pos + 1);
    s->in_met_end = 0;
    s->ch = b;
    return b;
}
static inline uint8_t get_byte() { return get_byte_of(S); }
// Makes current the byte b just read from in_buf[pos - 1], as get_byte would have.
static inline void take_byte_read(uint16_t pos, uint8_t b)
{
    RtfReaderState* s = S;
    s->in_pos = pos;
    s->in_met_end = 0;
    if (b == 0) s->end_of_input = 1;
    s->ch = b;
}
uint32_t input_tell();
void input_seek(uint32_t pos);
void input_unread();
void read_picture_binary(uint32_t start, uint32_t n);
void skip_group();
GroupRecord* parent_group();

// rtf_import_emit.cpp (token emission and the deferral lists come from the queued_emit kit)
extern const QueuedEmitConfig k_queue_config;
// emit_token, a failure kept in the state.
static inline Status emit(uint8_t code, uint8_t sub_code, uint16_t clear_size)
{
    S->tokens_put++;
    Status st = status_low(emit_token(code, sub_code, clear_size));
    if (st) fail(st);
    return st;
}
static inline Status emit_simple(uint8_t code) { return emit(code, 0, 0); }
static inline Status emit_byte(uint8_t code, uint8_t sub_code, uint8_t value)
{
    tdata()[0] = value;
    return emit(code, sub_code, 1);
}
Status put_pending_text();  // the pending run, after what must precede it (there is one to put)
// The reader's flush_text: most calls find no run to put, and return at once.
static inline Status flush_pending_text()
{
    if (S->text_len == 0 || S->hold_text) return ST_OK;
    return put_pending_text();
}
void text_append(uint8_t b);
void text_discard();
// Only the font table, colour table, style sheet and information groups hold their text: text in
// any other group, the outermost or one opened inside it before the first \pard, is put.
static inline void release_held_text()
{
    RtfReaderState* s = S;
    if (s->hold_text && (s->group == s->outer || !s->group->held)) s->hold_text = 0;
}
void defer_start(uint8_t list);
void defer_stop();
bool deferring();
bool deferred_tokens_wait();
void replay_waiting_lists();  // the reader's replay_deferred_tokens decision
// Puts the header and footer lists that wait; most calls find none waiting and return here.
static inline void replay_header_footer_lists()
{
    if (S->replay_pending) replay_waiting_lists();
}
void replay_single_list(uint8_t list);

// rtf_import_lookup.cpp
void scan_control_word();
uint16_t find_key(uint32_t key);
uint16_t find_word();  // the row of the last word scanned, checked by its spelling
uint16_t read_control_word();  // scan_control_word, then find_word
typedef void (*RtfWordHandler)();
extern const RtfWordHandler k_rtf_handlers[RH_COUNT];  // by RH_ number
// Calls the handler of a row with its argument (a row past the table is the unknown word's).
static inline void dispatch_word(uint16_t row)
{
    if (row > RTF_KEY_COUNT) row = RTF_KEY_COUNT;
    const RtfKeyRow& r = rtf_key_rows[row];
    S->key_arg = r.arg;
    k_rtf_handlers[r.handler < RH_COUNT ? r.handler : (uint16_t)RH_unknown]();
}

// rtf_import_document.cpp
void set_document_defaults();
void set_section_defaults();
void emit_document_setup();
void emit_section_changes();
void flush_pending_formats();
// Space after is put by the first flush of a paragraph; a new paragraph puts indent tokens.
static inline XLAT_ALWAYS_INLINE bool flush_quiet(const ParaProps& c)
{
    return !(c.space_after && !S->formats_flushed) && !(S->new_paragraph && (c.left_indent || c.first_indent));
}
// What the section and paragraph part of a flush sets when it finds its inputs.
static inline XLAT_ALWAYS_INLINE void paragraph_part_found(const ParaProps& c)
{
    if (!(c.flags & PF_IN_TABLE)) S->prev_in_table = 0;
    else if (S->cell_index) S->prev_in_table = 1;
    S->new_paragraph = 0;
}
// The paragraph part of a flush (apply_pending_paragraph_format) when the inputs are those a flush
// found as the last one left them: it would put nothing, and only what it sets is set (true).
static inline bool apply_paragraph_found()
{
    const ParaProps& c = G()->para.p;
    if (!flush_quiet(c) || !S->para_found || S->comment_depth != S->settled.comment_depth) return false;
    paragraph_part_found(c);
    return true;
}
void ensure_document_setup();

// rtf_import_chars.cpp
void set_char_defaults(CharFormat* c);
void put_character_format_changes();  // what differs from what was put (something does)
// Equal character formats, compared a word at a time (the record has no padding).
static inline bool same_char_format(const CharFormat& a, const CharFormat& b)
{
    static_assert(sizeof(CharFormat) == 24, "three words");
    const char* p = (const char*)&a;
    const char* q = (const char*)&b;
    uint64_t x0, x1, x2, y0, y1, y2;  // each word by itself: no copy of the records on the stack
    memcpy(&x0, p, 8);
    memcpy(&x1, p + 8, 8);
    memcpy(&x2, p + 16, 8);
    memcpy(&y0, q, 8);
    memcpy(&y1, q + 8, 8);
    memcpy(&y2, q + 16, 8);
    return ((x0 ^ y0) | (x1 ^ y1) | (x2 ^ y2)) == 0;
}
// Puts the character formats that differ from those put; most calls find none and return here.
static inline void emit_character_format_changes()
{
    GroupRecord* g = S->group;
    if (!same_char_format(g->chr, S->chr_put)) put_character_format_changes();
}
void read_font_table();
void read_colour_table();
void release_fonts();

// rtf_import_paragraph.cpp
void paragraph_reset();
// Indents and lists (rtf_import_paragraph.cpp, rtf_import_lists.cpp).
void set_first_indent(ParaFormat* p, int16_t value);
void set_left_indent(ParaFormat* p, int16_t value);
void drop_indent_stops(ParaFormat* p);  // the stops of the indents, and the indents, go
void own_indent_given(ParaFormat* p);
static inline bool in_list_text() { return S->group->list_text != 0; }
void put_list_text();  // the number of a list paragraph that waits, after the paragraph's formats
bool emit_unicode_char(uint16_t u);  // false when no neutral set holds u
void tab_reset(ParaFormat* p);
void tabs_changed(ParaFormat* p);  // the entries or their count were changed: a new stamp
// Settles the entries as the paragraph emitter would when that gives the entries of this stamp
// and count and puts no tab set (false: nothing is done).
bool tabs_settle_to(ParaFormat* p, uint64_t stamp, uint8_t count);
void apply_pending_paragraph_format(bool document_end = false);
void style_entry_close();
void stylesheet_close();
void release_styles();
void paragraph_end_pard();

// rtf_import_codepages.cpp
bool rtf_page_held(uint16_t cp);
bool rtf_is_lead(uint16_t cp, uint8_t b);
// Fonts of the symbol character set: their bytes are symbols, not letters of a code page.
static constexpr uint16_t RTF_PAGE_SYMBOL = 2, RTF_PAGE_WINGDINGS = 3;
bool emit_symbol_font_char(uint8_t b);
uint16_t rtf_charset_page(int16_t charset);
void select_text_code_page();

// rtf_import_tables.cpp
void emit_box(uint8_t kind);
void close_box();
// Inside a nested table's properties: its row words leave the outer table's row alone.
inline bool in_nest_props() { return S->nest_props_depth && S->depth >= S->nest_props_depth; }
void h_nestprops();
void h_itap();
void h_shape();
void h_shapetext();
void h_shaperesult();
void table_tokens();
void end_table();

// rtf_import_text.cpp
void emit_char(uint16_t code);
void emit_ext(uint8_t number, uint8_t set);
uint16_t neutral_of_unicode(uint16_t u);  // the neutral character of a Unicode one, 0x0020 for none
void toggle_comment(bool open);
void hidden_changed(uint8_t hidden);
void open_pending_comment();
bool do_par();  // true: the paragraph part of a flush ran
void do_tab();
void put_page_number_char();
void dot_marker_lookup();

// rtf_import_notes.cpp
void footnote_close();
void header_footer_close();
void info_close();

// rtf_import_fields.cpp
void field_result_close();
void index_entry_close();
void toc_entry_close();
void instruction_scan();

// rtf_import_pictures.cpp
void read_picture_data();
void picture_close();
void result_close();
void put_object_box_due();
// The box of an object whose result picture is waiting for it; most calls find none due.
static inline void put_object_box_if_due()
{
    if (S->object_box_due) put_object_box_due();
}
void release_picture_state();

// Handlers of the control words (one per RH_ number).
#define RTF_DECLARE_HANDLER(name) void h_##name();
RTF_HANDLER_LIST(RTF_DECLARE_HANDLER)
#undef RTF_DECLARE_HANDLER
// Words whose key is that of another word of the vocabulary (\ls is \sl's, \listtable \bgdkhoriz's):
// h_unknown finds them by their letters.
void h_ls();
void h_listtable();
