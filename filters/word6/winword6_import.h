// winword6_import.h - the state block of the Word for Windows 6/7 import and the routines its files
// share: compound-file stream layer, header tables, property images, text walk and token output.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "queued_emit.h"
#include "ole_storage.h"
#include "word6_format.h"

enum : uint16_t {
    W6_MAX_FONTS = 256,
    W6_FACE = 32,
    W6_MAX_TABS = 40,
    W6_MAX_CELLS = 32,
    W6_FIELD_BUFFER = 512,
    W6_FIELD_DEPTH = 16,
    W6_TEXT_FLUSH = 511,
    W6_PAGE_BATCH = 64,                 // property pages read at a time
    W6_TEXT_BLOCK = 8 * 512,            // text bytes that read or fail together
};
// Text bytes read at a time: the host's read window, so that the main text, its notes and the
// property pages each cost one read per window however they alternate.
enum : uint32_t { W6_TEXT_WINDOW = 16u * W6_TEXT_BLOCK };

// Character properties (bits of CharImage.flags).
enum : uint16_t {
    CH_BOLD = 0x0001,
    CH_ITALIC = 0x0002,
    CH_DELETED = 0x0004,
    CH_OUTLINE = 0x0008,
    CH_HIDDEN = 0x0010,
    CH_SMALL_CAPS = 0x0020,
    CH_CAPS = 0x0040,
    CH_SHADOW = 0x0100,
    CH_SPECIAL = 0x0200,
    CH_STRIKE = 0x0400,
    CH_OBJECT = 0x0800,
    CH_DATA = 0x4000,
    CH_OLE2 = 0x8000,
};

#pragma pack(push, 1)
struct CharImage {
    uint16_t flags;
    uint16_t font;
    uint16_t size;  // half points
    int16_t spacing;
    uint8_t underline;
    uint8_t colour;
    uint8_t script;  // 1 superscript, 2 subscript
    int16_t position;
    uint32_t picture;  // picture or object offset
    uint16_t symbol_font;
    uint8_t symbol_char;
    uint16_t style;
};

struct TabStop {
    int16_t position;  // twips from the section's left margin
    uint8_t kind;      // alignment in bits 0..1, leader in bits 3..5, 4 from a tab code
};

struct ParaImage {
    uint16_t style;
    uint8_t justify;
    uint8_t keep;
    int16_t left;
    int16_t right;
    int16_t first;
    uint16_t before;
    uint16_t after;
    int16_t line;
    uint8_t widow;
    uint8_t in_table;
    uint8_t row_end;
    uint8_t level;
    uint8_t number_format;  // automatic number: format, start, texts before and after
    uint8_t number_before;
    uint8_t number_after;
    uint8_t number_set;     // an automatic number is defined
    uint16_t number_start;
    uint8_t number_text[32];
    uint8_t border_flags;        // sides present: 1 top, 2 left, 4 bottom, 8 right, 16 between
    uint16_t border_word;        // line style per side, a nibble each: left, right, top, bottom
    uint8_t between_style;
    uint8_t border_shadow;
    uint16_t border_spacing[5];  // left, right, top, bottom, between; 1/1200 inch
    uint8_t border_colour[5];    // colour index per side
    uint16_t shading;            // pattern bits 10..15, foreground 0..4, background 5..9
    int16_t from_text_h, from_text_v;
    uint8_t tab_count;
    TabStop tabs[W6_MAX_TABS];
    // Frame: positions (twips; -1 right, -2 centre), width, anchors (vertical bits 4..5,
    // horizontal bits 6..7), whether a frame code came; a drop capital's word.
    int16_t frame_x, frame_y;
    uint16_t frame_width;
    uint8_t frame_anchor;
    uint8_t framed;
    uint16_t drop_cap;
    uint8_t page_before;    // a page break comes before the paragraph
    uint8_t side_by_side;
    uint8_t no_line_numbers;
};

struct SectionImage {
    uint8_t break_kind;
    uint8_t title_page;
    uint8_t hf_flags;
    uint8_t vjust;
    uint8_t landscape;
    uint8_t evenly;
    uint16_t columns;
    uint16_t column_spacing;
    uint16_t page_width;
    uint16_t page_height;
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
    uint16_t gutter;
    uint16_t start_page;
    uint8_t restart;
    uint8_t page_format;
    uint16_t page_number_x, page_number_y;  // where the page number stands, twips
    uint8_t line_mode;                      // line numbering: 1 per page, 2 per section, 4 continuous, 0 none
    uint16_t line_step;
    uint16_t line_distance;
    uint16_t line_start;
    uint8_t endnotes_here;     // the section's endnotes are placed at its end
    uint8_t line_between;      // a line between the columns
    uint16_t header_top, footer_bottom;
    uint16_t column_width[44];   // uneven columns: width and spacing after each (0 = not given)
    uint16_t column_after[44];
};

struct RowImage {
    uint8_t cells;
    int16_t left;
    int16_t gap;
    int16_t height;
    uint8_t justify;
    uint8_t header_row;
    int16_t edge[W6_MAX_CELLS + 1];
    // Per cell: merge (the group's first cell counts the cells merged into it, 0x80 a merged
    // cell), line styles top, left, bottom, right (0..7 as for paragraphs), shading word.
    uint8_t merge[W6_MAX_CELLS];
    uint8_t border[W6_MAX_CELLS][4];
    uint16_t shade[W6_MAX_CELLS];
    uint16_t table_border[6];  // top, left, bottom, right, inside horizontal, inside vertical
};

// Styles, one per slot of the style sheet.
struct StyleRecord {
    char name[21];
    uint8_t used;
    uint8_t paragraph;  // a paragraph style
    uint16_t base;
    uint16_t builtin;   // built-in style id: 1..9 the headings
    CharImage chars;
    ParaImage para;
};

struct FontRecord {
    char face[W6_FACE];
    uint8_t family;
    uint8_t charset;
};

// One piece of the text: character positions [start, end) at stream offset text_offset.
struct Piece {
    uint32_t start;
    uint32_t end;
    uint32_t text_offset;
    uint16_t modifier;
    uint16_t flags;
};

// A position table of the stream, read through a window: count + 1 positions from `offset`, then
// count entries of `entry_size` bytes. Only the window is held, so that memory stays the same
// however long the table is (table_position, table_entry, table_search in winword6_header.cpp).
enum : uint32_t { W6_TABLE_WINDOW = 64, W6_ENTRY_WINDOW = 256 };
struct PositionTable {
    uint32_t offset;
    uint32_t count;
    uint16_t entry_size;
    // Positions [position_first, position_first + position_count) and the entries'
    // bytes from entry_first (entry_count entries), as last read.
    mutable uint32_t position_first, position_count;
    mutable uint32_t entry_first, entry_count;
    mutable uint8_t order;  // 0 not known yet, 1 positions never fall, 2 they do somewhere
    mutable uint32_t positions[W6_TABLE_WINDOW];
    mutable uint8_t entries[W6_ENTRY_WINDOW];
};

// The bounds of property page `index`: its first run start and the end of its last run (first
// 0xFFFFFFFE: the page does not read as one).
struct PageBounds {
    uint32_t index, first, last;
};
enum : uint32_t { W6_BOUNDS_HELD = 64, W6_NUMBERS_HELD = 128 };

// The property pages of a bin table and the 512-byte pages last loaded. The table itself stays in
// the file: its page numbers and the pages' bounds are read as they are needed and held in small
// windows, so that memory does not grow with the document.
struct PropertyPageCache {
    uint32_t numbers_offset;  // stream offset of the bin table's page numbers
    uint32_t listed;          // numbers the table holds; the pages after them follow one another
    uint32_t count;
    uint32_t number_first, number_count;  // the page numbers held, from number_first
    uint16_t numbers[W6_NUMBERS_HELD];
    PageBounds bounds[W6_BOUNDS_HELD];    // page i's at i % W6_BOUNDS_HELD (index 0xFFFFFFFF: none)
    int32_t loaded[2];  // index of the page in each slot, -1 none
    uint32_t slot_base[2];  // stream offset of the page in each slot
    uint32_t hint;      // the page of the last run found
    uint32_t story_hint[2];  // the page of the last run found in the main text, in a story
    uint8_t run_hint[2];  // the run of the last hit in each slot: the walk moves forward run by run
    uint8_t order;      // 0 not known yet, 1 every page readable and in ascending order, 2 neither
    PageBounds* sorted; // order 2: the readable pages and their bounds by first offset, then by index
    uint32_t sorted_count;
    uint8_t slot;       // the slot of the page last asked for
    // The last hit: page fast_page (ending at fast_last) in slot fast_slot, its run fast_run; a
    // position in [fast_lo, fast_hi) finds it again while the page, the slot's run hint and the
    // page hint are as they were.
    uint8_t fast_ok, fast_slot, fast_run;
    uint32_t fast_page, fast_lo, fast_hi, fast_end, fast_list, fast_last, fast_first;
    // W6_PAGE_BATCH pages read at once from block_base (block_length bytes), one block for the
    // main text and one for the notes and headers, as the page slots.
    uint8_t* block[2];
    uint32_t block_base[2], block_length[2];
    // Slot 0 serves the main text, slot 1 the notes and headers visited from it: a note does not
    // send the main text's page away.
    uint8_t page[2][W6_PAGE];
};
// The page number of page i of a bin table (winword6_props.cpp).
uint16_t property_page_number(PropertyPageCache* c, uint32_t i);

// An open field: where its instruction is gathered and what its handler decided.
struct FieldLevel {
    uint8_t state;       // 1 instruction, 2 result
    uint8_t type;        // field kind
    uint8_t drop_result; // the handler replaced the result text
    uint8_t generated;   // the result is generated text: TK_END_GENERATED at the end
    uint8_t closes;      // what the field's end closes: FIELD_CLOSE_ bits
    uint8_t dispatched;  // its handler acted at a field inside its instruction
    uint32_t cp;         // position of the begin mark in its story
};
enum : uint8_t { FIELD_CLOSE_SUBDOC = 1, FIELD_CLOSE_DDE = 2, FIELD_CLOSE_USER_BOX = 8 };

struct TextWindow {
    uint32_t base, length;
    uint8_t bytes[W6_TEXT_WINDOW];
};

// The state of one walk over a story, saved around sub-stories.
struct WalkState {
    uint32_t cp;
    uint32_t piece;
    uint32_t run_start, run_end;  // stream offsets of the current character run
    uint8_t para_pending;         // the next character starts a paragraph
    uint8_t in_row;               // a table row is open
    uint8_t table;                // 0 no table, 1 open, 2 its last row ended: closes unless a row follows
    uint8_t cell;                 // cell index in the row
    uint8_t paragraph_style_open; // a paragraph style is open (TK_STYLE_ON put)
    uint16_t open_style;
    uint32_t story_base;          // character position of the story's first character
    uint8_t story;                // 0 main, 1 footnote, 2 header, 3 annotation, 4 endnote
    uint8_t note_start;           // the story's first character is the note number
    CharImage chars, prev_chars;
    ParaImage para, prev_para;
    RowImage row, prev_row;
    uint8_t field_depth;
    FieldLevel fields[W6_FIELD_DEPTH];
    uint8_t text_level;       // fields inside an instruction shown as text: levels of '{'
    uint8_t text_separators;  // separators met while shown so
    uint16_t field_length;
    uint32_t text_results;    // bit n: level n + 1 of those fields is in its result
    uint16_t shown_length;    // what those fields show (their results), in field_shown
};

enum : uint16_t { W6_OUTLINE_BYTES = 212 };

// What the layout emitters have opened and told: the text box of framed paragraphs, the block
// protection of kept paragraphs, the binding, the numbering template (winword6_layout.cpp).
struct W6Layout {
    uint8_t frame_open;       // framed paragraphs are being written into a text box
    uint8_t frame_pending;    // the frame belongs to the picture or field that starts it: no box
    int16_t frame_x, frame_y; // of the open frame
    uint16_t frame_width;
    uint8_t frame_anchor;
    ParaImage before_frame;   // the paragraph image the export side had before the box
    uint8_t tabs_before_frame[102];
    uint16_t box_count;
    uint8_t protect_open;     // a kept paragraph's block protection waits for its end
    uint8_t binding_told;
    uint8_t numbering;        // the numbering template told last: 0 none, 1 outline, 2 bullets, 3 automatic, 4 legal, 5 a list's own
    uint16_t autonum_count[3];
    uint8_t outline[W6_OUTLINE_BYTES];  // the section's outline list: 9 levels of 16 bytes, 4 flags, the texts
    uint8_t outline_length;
};

struct W6State {
    QueuedEmitState q;
    HostFile* object_stream;   // handed over in TK_DOC_OBJECT
    HostFile* picture_stream;  // handed over in TK_DOC_PICTURE
    HostFile* conversion_stream;
    uint16_t status;  // sticky: the first failed read, allocation or put
    uint16_t saved_code_page;
    uint8_t object_failed;
    uint8_t object_count;
    char object_name[8];
    OleStreamWriter writer;       // the OLE 1.0 stream goes through it into conversion_stream
    uint32_t conversion_count;    // bytes written to conversion_stream
    uint8_t conversion_failed;
    uint8_t presentation_ready;   // picture_stream holds the presentation of the last object
    uint8_t object_box_name;      // the next figure box is named for the object
    uint16_t frame_width;         // twips, of the next figure box
    uint16_t picture_height;      // 1/1200 inch
    uint16_t scale_x, scale_y;    // per mille
    uint16_t box_count;
    uint16_t user_box_count;
    uint32_t objects_put;

    // Compound file and the WordDocument stream.
    CompoundHeader container;
    // The WordDocument stream's units, as extents of units that follow one another in the file.
    uint32_t* unit_first;   // per extent, its first unit
    uint32_t* unit_offset;  // per extent, the file offset of that unit
    uint32_t extent_count;
    uint32_t unit_count;
    uint32_t unit_size;
    uint32_t stream_size;
    uint32_t file_size;
    uint32_t pos;  // logical position of the cursor
    uint32_t cache_base, cache_length;
    uint8_t cache[W6_PAGE];
    // Text windows: 0 for the main text, 1 for the notes, headers and annotations the walk visits
    // from it, so that neither reloads the other's.
    TextWindow text_windows[2];

    // Header and tables.
    Word6Header header;
    uint8_t dop[86];
    uint8_t complex;
    Piece* pieces;
    uint32_t piece_count;
    uint32_t* modifier_lists;  // stream offsets of the complex part's property lists (length word first)
    uint32_t modifier_count;
    FontRecord fonts[W6_MAX_FONTS];
    uint16_t font_count;
    StyleRecord* styles;
    uint16_t style_count;
    uint16_t default_font;
    PropertyPageCache char_pages;
    PropertyPageCache para_pages;
    PositionTable sections;       // entries: section descriptors
    PositionTable footnote_refs;  // entries: 16-bit automatic-number words
    PositionTable footnote_texts;
    PositionTable endnote_refs;
    PositionTable endnote_texts;
    PositionTable annotation_refs;
    PositionTable annotation_texts;
    PositionTable header_stories;
    PositionTable fields_main;
    PositionTable fields_footnotes, fields_headers, fields_annotations;
    PositionTable bookmark_starts;  // entries: 16-bit index of the bookmark's end
    PositionTable bookmark_ends;
    uint32_t bookmark_start_index, bookmark_end_index;
    uint32_t* bookmark_name_at;    // stream offset of each bookmark's name (its length byte)
    uint32_t* bookmark_end_start;  // for each end, the bookmark that it ends (0xFFFFFFFF none)
    PositionTable subdocs;         // subdocument positions; the names follow the positions
    uint32_t subdoc_index;
    uint32_t subdoc_names, subdoc_names_end;  // name cursor and the table's end
    uint32_t header_story_next;  // next header story to read
    uint16_t code_page;
    uint8_t dbcs;

    // Walk.
    WalkState w;
    SectionImage section, prev_section;
    uint32_t section_index;
    uint32_t footnote_index, endnote_index, annotation_index;
    uint32_t footnote_number, endnote_number;
    uint8_t footnote_format, endnote_format;  // the number-format character told last: '1', a mark, 0 none
    uint8_t note_numbers_started;
    uint8_t note_mark;  // the custom mark of the note being converted, 0 for a number
    uint8_t in_annotation;
    uint8_t title_pending;
    uint8_t last_char;
    uint8_t line_written;
    uint8_t underline_open;  // 0 none, 1 single, 3 double, 5 at the start
    uint8_t hidden_open;     // 1 as a comment, 2 as hidden marks
    uint8_t comment_open;
    uint8_t prev_run_style;
    uint16_t number_count[12];  // automatic numbers given per level
    uint8_t tabs_sent[102];     // the tab set the export side was last told
    uint8_t tabs_known;
    // The stops and margins the last tab set was built from, and what it came to: a paragraph with
    // the same ones (most of them) takes it without building it again.
    uint8_t tabs_built_valid;
    uint8_t tabs_built_count;
    int32_t tabs_built_left, tabs_built_right, tabs_built_width;
    TabStop tabs_built_from[W6_MAX_TABS];
    uint8_t tabs_built[102];
    uint8_t tabs_sent_built;    // tabs_sent holds the bytes of tabs_built
    uint8_t field_buffer[W6_FIELD_BUFFER + 1];
    uint8_t field_shown[W6_FIELD_BUFFER + 1];
    W6Layout layout;
    uint32_t sector_size;  // of the container: 512, or 4096 in the later version
    uint8_t wide_text;     // the text holds two bytes a character (Far-East editions)
    uint8_t section_mark;  // the paragraph before the section start ended with the section mark
    uint8_t page_break_deferred;  // a page break at a framed paragraph's end waits for the next paragraph
    uint8_t endnotes_pending;  // the section before places its endnotes: told at the next section start
    // The first position of the main text where a section, note reference, bookmark start or end
    // or subdocument comes next, found for the sum of their indexes (winword6_text.cpp).
    uint8_t events_valid;
    uint32_t events_key, events_at;
    // The main text's walk while a story of its own converts (stories do not nest): allocated at
    // the first story, kept for the next ones.
    WalkState* story_saved;
};
#pragma pack(pop)

// The running conversion (winword6_import.cpp).
extern ConvControl* g_w6cc;
extern HostServices* g_w6sv;
inline W6State* w6(void) { return (W6State*)g_w6cc->import_state; }
Status w6_keep(Status st);  // latches the first failure into the sticky status

// Compound file and stream layer (winword6_compound.cpp).
Status open_compound_document(void);
Status seek_document_stream(uint32_t offset);
Status read_stream_range(uint32_t offset, uint8_t* out, uint32_t count);  // no sticky status
uint8_t get_byte(void);
uint16_t read_word(void);
uint32_t read_dword(void);
void skip_input(uint32_t count);
void read_bytes(void* buffer, uint32_t count);
uint8_t text_byte(uint32_t offset);  // one byte of the stream through the text window
// The text at a stream offset and the bytes of it at hand; null when it does not read (the
// status is then set). The main text's window at hand is tried inline, the rest out of line.
const uint8_t* text_window_at(uint32_t offset, uint32_t* available);
inline const uint8_t* text_at(uint32_t offset, uint32_t* available)
{
    W6State* s = w6();
    const TextWindow* t = &s->text_windows[0];
    if (s->status || offset - t->base >= t->length) return text_window_at(offset, available);
    *available = t->base + t->length - offset;
    return t->bytes + (offset - t->base);
}
Status stream_copy(uint32_t offset, uint32_t count, HostFile* target);

// Header and tables (winword6_header.cpp).
Status check_header(void);
Status load_position_table(uint32_t offset, uint32_t length, uint16_t entry_size, PositionTable* table);
// Position i (i <= count) of a table, and entry i (i < count; its bytes stay until the table's next
// entry is asked for). A read that fails latches the status and gives 0xFFFFFFFF, or zeros.
uint32_t table_position_read(const PositionTable& t, uint32_t i);
inline uint32_t table_position(const PositionTable& t, uint32_t i)
{
    uint32_t k = i - t.position_first;
    return k < t.position_count ? t.positions[k] : table_position_read(t, i);
}
const uint8_t* table_entry(const PositionTable& t, uint32_t i);
// The first of positions [0, count) at or past cp, or count.
uint32_t table_search(const PositionTable& t, uint32_t cp);
void release_tables(void);

// Style definitions for an export side that takes them, and paragraph styles in the text
// (winword6_styles.cpp).
Status put_style_definitions(void);
Status open_paragraph_style(void);   // at a paragraph start in a style other than 0
Status close_paragraph_style(bool with_return);  // at its end: the style's end carries the paragraph end
bool paragraph_style_open(void);
Status character_style_run(uint16_t style);  // at a run start: ends and opens character styles
Status close_character_style(void);

// Property pages, runs, paragraphs, sections (winword6_props.cpp).
void default_chars(CharImage* c);
void default_para(ParaImage* p);
void default_section(SectionImage* s, bool first);
const StyleRecord* style_at(uint16_t number);
uint32_t find_char_run(uint32_t fc, uint32_t* run_end);  // the run's property list offset, 0 none
uint32_t find_paragraph(uint32_t fc, uint32_t* para_end);
// The bytes [at, at + n) of the stream from a property page in memory; null when none holds them.
const uint8_t* loaded_page_bytes(uint32_t at, uint32_t n);  // the paragraph's list offset, 0 none
Status start_character_run(void);
Status start_paragraph(void);
Status start_section(uint32_t index);
// The row definition of the table row that starts at cp: from the paragraph that ends the row.
bool find_row_definition(uint32_t cp, uint32_t end, RowImage* row);
uint8_t paragraph_justify_at(uint32_t cp);
uint32_t piece_for(uint32_t cp);
uint32_t stream_offset_of(uint32_t cp);

// Property codes (winword6_sprms.cpp).
enum : uint8_t { APPLY_CHARS = 1, APPLY_PARA = 2, APPLY_SECTION = 4, APPLY_ROW = 8, APPLY_STYLE = 0x10 };
void apply_properties(const uint8_t* list, uint32_t length, uint8_t what, CharImage* c, ParaImage* p,
                      SectionImage* s, RowImage* r);
// Reads the list [offset, offset + length) of the stream and applies it.
void apply_list_at(uint32_t offset, uint32_t length, uint8_t what, CharImage* c, ParaImage* p,
                   SectionImage* s, RowImage* r);
void apply_piece_modifier(uint16_t modifier, CharImage* c, ParaImage* p);
uint8_t border_style(uint16_t value);  // line style 0..7 (7 shadowed) of a border value

// Difference emitters (winword6_emit.cpp).
// What changed in the character image since the one told last (emit_character_changes, below
// field_gathering, tests first whether anything did).
Status emit_character_difference(void);
Status close_hidden(void);  // ends hidden text that is open (comment or hidden mark)
Status emit_paragraph_changes(void);
Status emit_document_defaults(void);  // the document's default tab set and widow control
Status emit_section_changes(bool first);
Status emit_attribute(uint8_t code, uint8_t attr);
Status emit_ext_char(uint8_t number, uint8_t set);
Status close_table(void);
Status emit_paragraph_number(void);
// At a paragraph start: a table row opens, or the table the paragraph leaves ends
// (table_paragraph_change does it; outside a table and with none ending, nothing happens).
Status table_paragraph_change(void);
inline Status table_paragraph_start(void)
{
    const WalkState& w = w6()->w;
    return !w.para.in_table && w.table != 2 ? (Status)ST_OK : table_paragraph_change();
}
Status table_cell_end(void);  // character 7 inside an open row

// Frames as text boxes, drop capitals, kept paragraphs (winword6_layout.cpp); numbering templates
// and numbers (winword6_numbering.cpp).
// Closes a box the paragraph leaves, opens one it starts (frame_paragraph_change does it; without
// a frame, a box open or one waiting, nothing happens).
Status frame_paragraph_change(bool closing_only);
inline Status frame_paragraph_start(bool closing_only)
{
    const W6State* s = w6();
    if (!s->w.para.framed && !s->layout.frame_open && !s->layout.frame_pending) return ST_OK;
    return frame_paragraph_change(closing_only);
}
Status close_frame(void);
Status frame_around_note(bool before, bool* reopen);  // closes an open box before a note, reopens it after
// The block protection of kept paragraphs (keep_paragraph_change does it; with no block open and
// the paragraph not kept, nothing happens).
Status keep_paragraph_change(void);
inline Status keep_paragraph_start(void)
{
    const W6State* s = w6();
    return !s->layout.protect_open && !(s->w.para.keep & 6) ? (Status)ST_OK : keep_paragraph_change();
}
Status close_block_protect(void);
Status emit_drop_cap(void);
Status put_numbering_template(uint8_t kind);  // 1 outline, 2 bullets, 3 automatic, 4 legal, 5 the outline list
// The text of outline level 1..9 from the section's outline list, with the given counts per level;
// false when the document has no such list.
bool outline_number_text(uint8_t level, const uint16_t* counts, char* out, uint32_t size, uint16_t* start);
// A number as text: 1 upper-case roman, 2 lower-case roman, 3 upper-case letters, 4 lower-case
// letters, else arabic; `out` holds 24 bytes. Returns the length.
uint32_t format_number(uint16_t value, uint8_t format, char* out);

// Text walk (winword6_text.cpp).
Status convert_text(uint32_t start, uint32_t end);
Status append_text_byte(uint8_t ch);
Status put_control(uint8_t code);  // flushes the text, then puts a token without data
Status w6_flush(void);
void symbol_char(uint8_t code, uint8_t* number, uint8_t* set);
uint16_t language_code_page(uint16_t lid);  // a Far-East language's double-byte code page, or 0
// The stream offset of the character at cp of a piece: two bytes a character in wide text.
uint32_t piece_text_offset(const Piece& p, uint32_t cp);
// The character at cp of the text: a byte, or in wide text a byte or a double-byte code.
uint16_t char_at(uint32_t cp);

// Fields (winword6_fields.cpp).
Status field_begin(void);
Status field_separator(void);
Status field_end(void);
bool field_levels_gathering(void);  // field_gathering where a field is open
// Characters go to an instruction, or to a dropped result; outside every field at once.
inline bool field_gathering(void)
{
    const WalkState& w = w6()->w;
    return (w.text_level || w.field_depth) && field_levels_gathering();
}
// The character image against the one told last: unchanged (nothing raised or lowered, no
// underline waiting for the conversion's first run) or inside a gathered field it puts nothing.
inline Status emit_character_changes(void)
{
    const W6State* s = w6();
    const CharImage& c = s->w.chars;
    if (field_gathering()) return ST_OK;
    if (c.position == 0 && !(s->underline_open == 5 && c.underline) &&
        __builtin_memcmp(&c, &s->w.prev_chars, sizeof c) == 0)
        return ST_OK;
    return emit_character_difference();
}
Status flush_field_text(void);
Status finish_story_fields(void);

void field_add(uint8_t ch);

// Bookmarks at their start and end positions (winword6_notes.cpp).
Status emit_bookmarks(uint32_t cp);
Status index_bookmarks(void);
Status emit_subdocuments(uint32_t cp);
uint32_t next_subdocument(void);

// Notes, annotations, headers and footers (winword6_notes.cpp).
Status read_headers_footers(uint8_t flags);
Status convert_footnote(bool endnote);
Status convert_annotation(void);
Status replay_headers(void);

// Pictures and objects (winword6_pictures.cpp, winword6_objects.cpp).
Status extract_picture(void);
Status export_embedded_object(bool link, bool* user_box);
void release_object_resources(void);
