// wp6_export.h - what the files of wordperfect6_export share: the state, the stream slots, the
// packet and function writer, character and attribute output, and the token handlers.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "formats.h"
#include "token_records.h"
#include "token_records_table.h"
#include "tokens.h"
#include "wp6_format.h"

enum : uint8_t {
    WP6X_LEVELS = 5,       // packets open inside one another
    WP6X_FONTS_BUILT = 4,  // font descriptors kept as built
    WP6X_MAX_IDS = 10,     // prefix ids of one function
    WP6X_MAX_BLOCKS = 10,  // size-prefixed blocks open
    WP6X_MAX_SAVED = 16,   // saved format states (sub-documents inside one another)
    WP6X_MAX_FONTS = 64,   // font packets remembered for reuse
    WP6_MAX_COLUMN_PAIRS = 24,  // text columns of a definition
    WP6X_MAX_MERGE = 16,   // merge commands open inside one another
    WP6X_LINE_SLOTS = 6,   // border line-style slots
    WP6X_MAX_TABLES = 8,   // tables open inside one another
    WP6X_BODY_SPLIT = 16,    // the body's opening style group, DD 10 with its prefix id
    WP6X_BOX_GEOMETRY = 16,  // a box's position fields (anchor, places, offsets, sizes) and its wrap
};

// Mode bits.
enum : uint16_t {
    WP6XM_BARE = 0x0001,       // no prefix: the output is the document area alone
    WP6XM_IN_HF = 0x0002,      // inside a header or footer
    WP6XM_IN_NOTE = 0x0004,    // inside a footnote or endnote
    WP6XM_NOTE_TEXT = 0x0008,  // the note's text has started
    WP6XM_IN_COMMENT = 0x0010,
    WP6XM_ROW_PENDING = 0x0020,  // the next cell starts a row
    WP6XM_IN_TABLE = 0x0040,
    WP6XM_SKIP = 0x0080,        // inside a bracket whose content is not written (style definitions)
    WP6XM_TOP_OF_PAGE = 0x0100,
};

// A border line-style slot: shade in percent (0x80: changed), width, gap (0: one line), dash values.
struct Wp6LineSlot {
    uint8_t shade;
    uint16_t width, gap, d1, d2;
};

// The format state a sub-document's text may change and the text after it must not see: the left
// margin, the font and the border line-style slots.
struct Wp6FormatState {
    uint16_t left_margin, column_margin, form_margin;
    uint16_t font_packet, font_size;
    bool font_flag_serif;
    struct Wp6LineSlot slots[WP6X_LINE_SLOTS];
};

// The paragraph and character settings a sub-document's text starts with where they differ from
// the text around it: the font, the hyphenation zone and bit, the tab set, the decimal-alignment
// and thousands characters, the attributes on.
struct Wp6FormatRecord {
    uint16_t font_packet, font_size;
    bool serif;
    uint8_t hyph_zone[2];
    bool hyphenation;
    bool tabs_set;
    uint8_t tabs[sizeof(TabSetRecord)];
    uint16_t decimal, thousands;
    uint32_t wanted;
    int16_t adjust[2];  // the paragraph-margin adjustments, left and right
};

// The records of the sub-documents: the five box kinds, footnotes and endnotes, headers and footers.
enum : uint8_t { WP6X_FMT_BOX = 0, WP6X_FMT_NOTE = 5, WP6X_FMT_HF = 7, WP6X_FMT_RECORDS = 8 };

// Where a sub-document's text goes while it is written.
struct Wp6SubDoc {
    struct Wp6FormatState format;  // saved when the text starts, put back when it ends
    struct Wp6FormatRecord record;
    HostFile* saved_stream;
    uint32_t size_at;   // position of the 32-bit size placeholder in the level stream
    uint16_t packet;    // the packet id (an unkept text: the packet around it)
    bool unkept;        // past the packets a file can index: the text goes to the discard stream
    uint8_t kind;       // token code of the bracket
    uint8_t sub;
    uint8_t occurrence;
    int16_t counts[WP6_ATTR_LIMIT + 1];
    uint32_t wanted;
};

struct Wp6Level {
    uint16_t packet;
    HostFile* saved;
    uint32_t start;
};

struct Wp6Font {
    uint16_t packet;
    uint16_t length;  // of the descriptor's name area in bytes
    uint32_t hash, hash2;  // two unrelated check values of the descriptor and its name
};

// A merge command whose parameters are open.
struct Wp6MergeOpen {
    uint8_t code;   // its merge code
    uint8_t args;   // parameters still to come (99: bracketed)
    uint8_t flags;  // the field states of command 54
    HostFile* stream;  // where its opening function is
    uint32_t start;
    HostFile* semi_stream;  // command 78: the ';' its first '~' became
    uint32_t semi_at;
};

// Style bits.
enum : uint16_t {
    WP6XS_IN_DEFINITION = 0x0001,  // between the two 252/16 of a source definition
    WP6XS_TYPE1_OPEN = 0x0002,     // an open style (type 1) is being defined
    WP6XS_MARKER = 0x0004,         // the 0x99 marker is still to come
    WP6XS_LEVEL_RETURN = 0x0008,
    WP6XS_IN_CODES = 0x0010,       // the codes of a known style's token, up to its 219/3
    WP6XS_RETURN_BEFORE = 0x0020,  // of the style whose off is written
    WP6XS_RETURN_PAGE = 0x0040,
    WP6XS_LATER_PART = 0x0080,     // a definition's second part has started
    WP6XS_RETURN_REQUESTED = 0x0100,  // a level style wants its return placeholder
    WP6XS_RETURN_PLACED = 0x0200,     // the placeholder byte is written
    WP6XS_RETURN_SUPPRESSED = 0x0400,
    WP6XS_DELAYED_OFF = 0x0800,  // an open style of page codes alone waits in a delayed-codes packet
};

// A style name and the packets that bear it or that it refers to.
struct Wp6Style {
    uint16_t level_id, paired_id, written_id;
    uint8_t long_len, short_len;  // byte lengths of the name up to 20 and up to 12 characters
    char name[21];
    uint8_t flags;  // 0x01 page codes, 0x02 other codes, 0x10 return before part 2, 0x20 hard page
    uint8_t type;
    uint32_t on[2], touched[2];  // attribute masks of the first and of the later parts
};

// A style packet being written.
struct Wp6StyleOpen {
    HostFile* stream;
    uint32_t data_start, codes, part2, part3;
    uint16_t packet;
    uint16_t record;
    uint8_t type, flags;
};

// A box border worked out from its side code.
struct Wp6Border {
    uint8_t sides[4];  // 0 none, else slot + 1
    uint8_t number;    // the border-style number, 0 none
    uint8_t shadow;    // direction 1..4, 0 none
    uint16_t shadow_width;
    uint8_t shadow_shade;
};

// The options of a box kind: flags (0x80: set), fill shade, border side code, caption template,
// and the border settings: the four outside spacings (200 unless set) and the four inside ones.
struct Wp6BoxOptions {
    uint8_t flags, shade;
    uint16_t sides;
    uint8_t caption[20];
    uint16_t outside[4], inside[4];
    bool given;  // by a 210/5..9 of the source, not the built-in defaults
};

// An open table: what its cells and its end need.
struct Wp6Table {
    HostFile* stream;  // of the column functions
    uint32_t patch_at[TABLE_MAX_COLUMNS];  // their two patch words
    uint16_t left_line[TABLE_MAX_COLUMNS], right_line[TABLE_MAX_COLUMNS];  // widest lines per column
    uint16_t codes[TABLE_MAX_COLUMNS];  // border codes of the current row's cells
    uint16_t gutter_left, gutter_right;
    uint16_t shade_id;
    uint16_t row_height;
    uint8_t columns, flags, shading, next_cell, row_kind, row_flags;
    bool row_pending;
    uint16_t margin_top, margin_bottom;  // the cells' default top and bottom margins
    uint16_t header_rows;                // header rows still to come
};

// A paragraph-numbering definition and the outline packet written for it.
struct Wp6Numbering {
    uint16_t chars[24];  // before, style and after character of each level
    uint8_t flags;      // bit i: level i continues the text of the level before
    char name[18];
    uint16_t packet;
    uint16_t level_ids[8];
    uint8_t levels[8];  // numbering method of each level
    bool named;
};

// A packet that holds a reference's name: its type, id and a check value over the name.
struct Wp6Named {
    uint16_t id;
    uint8_t type;
    uint16_t chars;
    uint32_t hash;
};

// An embedded object: its name and its packet.
struct Wp6Object {
    uint16_t packet;
    char name[21];
};

// What a source style definition's codes may set and the document after it must not see: kept
// aside while the definition is written, the definition starting from the defaults.
struct Wp6DefinitionSaved {
    struct Wp6FormatRecord format_now;
    uint16_t left_margin, top_margin, font_packet, font_size, decimal_char, language;
    bool top_margin_set, font_flag_serif;
    int16_t leading_base, spacing_adjust;
};

enum : uint32_t { WP6X_IN_PLACE_FROM = 4u << 20 };  // body bytes from which the body goes into the output

struct Wp6ExportState {
    uint16_t mode;
    uint32_t chars_lacking;  // characters written as spaces: WordPerfect 6 has no set for them
    HostFile* discard;       // where the texts past the packet limit go (never copied)
    uint32_t texts_unkept;   // notes, headers and other texts left out for that limit
    uint16_t status;  // sticky: the first non-zero status of a handler
    HostFile* current;
    HostFile* body;
    // A large body is written into the output in place, from body_at on, once it passes
    // WP6X_IN_PLACE_FROM; header and index then gather in `prefix` (else the output holds them).
    HostFile* prefix;
    uint32_t body_at;
    HostFile* levels[WP6X_LEVELS];
    int8_t level;  // -1: no packet open
    Wp6Level level_info[WP6X_LEVELS];
    uint16_t packet_count;
    // function being written
    uint32_t fn_start;
    uint8_t fn_code, fn_sub;
    uint16_t ids[WP6X_MAX_IDS];
    uint8_t id_count, fn_ids;
    uint16_t deletable;
    // attributes: wanted mask and net counters
    uint32_t wanted;
    int16_t counts[WP6_ATTR_LIMIT + 1];
    // sub-documents
    Wp6SubDoc subdocs[WP6X_MAX_SAVED];
    uint8_t subdoc_depth;
    uint8_t skip_depth;     // brackets whose content is dropped
    uint8_t comment_depth;
    // tables
    uint8_t table_columns;
    uint8_t table_depth;
    struct Wp6Table* tables[WP6X_MAX_TABLES];
    struct Wp6Table* table_spare;  // a closed table's record, kept for the next table (released at the end)
    uint16_t table_count;
    // fonts
    Wp6Font fonts[WP6X_MAX_FONTS];
    uint8_t font_count;
    uint16_t font_packet;
    uint16_t font_size;
    uint8_t binding[8];
    bool have_binding;
    uint16_t box_depth;
    uint16_t note_numbers[2];
    uint16_t left_margin;       // as the last 208/1 gave it
    uint8_t column_count;       // of the last 210/1
    uint8_t column_kind;
    uint16_t column_edges[48];
    uint8_t column_type;        // count and kind bits of the last 210/1
    bool column_defined;
    bool columns_on;  // the last number of each note kind
    // Per packet id below entry_room: its use count, written into the index at the end. The
    // table grows to WP6X_USES_HELD entries at most; the counts of later ids stay in their
    // placements (the ids that gain uses later are mostly the first few: fonts, styles).
    uint16_t* uses;
    uint32_t entry_room;
    // Per packet in id order (WP6X_PLACEMENT bytes): level byte, dword offset in its level
    // stream, word use count (for ids from entry_room on).
    HostFile* placements;
    // boxes and the pictures of 252/8
    HostFile* picture_source;  // this filter's once taken from the token
    uint16_t picture_format;
    uint16_t picture_total, picture_used;
    uint32_t picture_offset;  // of the next picture in a source of several
    uint32_t pictures_lost;   // not had or not converted: reported at the end
    bool box_open, box_text_open;
    uint8_t box_kind;
    uint8_t box_anchor;
    uint8_t box_content_kind;  // 0 none, 1 text, 3 picture or object, 4 text with size
    uint16_t box_sized;        // the empty type 100 packet of a text with size
    uint8_t box_record[48];    // the place, size and picture geometry fields of the open box's record
    uint8_t box_style_geometry[5][WP6X_BOX_GEOMETRY];  // what each kind's box style was written with
    uint16_t box_content;     // the content packet (pictures) or the text packet
    uint16_t box_styles[5];   // box-style packet of each kind, once written
    struct Wp6BoxOptions box_options[5];
    struct Wp6BoxOptions box_style_options[5];  // the options each kind's box style was written with
    uint16_t counter_ids[5];  // caption counter definition of each kind
    uint16_t box_number;
    bool caption_open;
    uint16_t caption_packet;
    bool line_open;
    uint16_t graphic_line_style;
    // the D3/8 of the last list definition, until the end of its generated text
    HostFile* define_stream;
    uint32_t define_at;
    uint16_t define_size;
    bool define_held;  // a define inside a style token's codes: its D3/8 comes at their end
    // merge codes
    struct Wp6MergeOpen merge[WP6X_MAX_MERGE];
    uint8_t merge_depth;
    uint8_t merge_last;    // the last command written without parameters, or closed
    uint8_t merge_packet;  // 0 until the merge packet is written, then 1 (form) or 4 (data)
    HostFile* merge_last_stream;   // the opening function of the command closed last
    uint32_t merge_last_start;
    HostFile* merge_close_stream;  // and its closing function
    uint32_t merge_close_at;
    // objects, dates, bookmarks, links
    struct Wp6Object* objects;
    uint16_t object_count;
    uint16_t date_packet;
    uint16_t language;  // the last 211/17, letters in the low and high byte
    uint16_t decimal_char;  // of the last 211/0, 0 before any
    struct Wp6Named* named;  // the named-reference packets written, grown through the allocator
    uint32_t named_count, named_room;
    bool toa_open;         // the text of a full-form authority entry is being written
    uint16_t toa_packet;
    uint32_t toa_at;       // its placeholder for the text packet
    int16_t leading_base;  // the first value of the last 217/5
    int16_t spacing_adjust;
    bool spacing_pending;
    bool cond_eop_pending;
    uint8_t cond_eop_lines;
    HostFile* initial;      // the source's initial codes (252/3), captured for the '!' style
    HostFile* initial_saved;
    bool initial_open;
    uint16_t bookmark_packet;
    uint8_t link_depth;
    uint16_t link_packets[2];
    uint16_t dde_packet;
    uint8_t hidden_depth;
    // line, fill and border styles
    struct Wp6LineSlot slots[WP6X_LINE_SLOTS];
    struct Wp6LineSlot slot_copy[WP6X_LINE_SLOTS];  // the values each slot's first packet holds
    struct Wp6LineSlot saved_slots[WP6X_LINE_SLOTS];
    uint16_t slot_ids[WP6X_LINE_SLOTS];
    uint16_t line_names;
    uint16_t shade_ids[10], pattern_ids[32];
    uint16_t border_ids[8];
    struct Wp6LineSlot border_slots[8];
    // paragraph numbering
    struct Wp6Numbering* numberings;
    uint16_t numbering_count, numbering_room, numbering_current;
    bool outline_on;
    // styles
    uint16_t style_mode;
    struct Wp6Style* styles;
    uint16_t style_count, style_room;
    uint16_t style_names;    // generated-name counter
    uint16_t style_current;  // the record being defined
    struct Wp6StyleOpen style_open[WP6X_LEVELS];
    uint8_t style_open_depth;
    uint8_t style_stack[32];  // kinds of the open style groups
    uint8_t style_depth;
    uint16_t system_styles[256];  // packet of each built-in style letter
    HostFile* return_stream;  // where the level style's return placeholder is
    uint32_t return_at;
    uint32_t saved_wanted;    // the document's attributes while a definition is written
    int16_t saved_counts[WP6_ATTR_LIMIT + 1];
    // page and set codes
    uint8_t colour[3];          // of the last 209/0, as written
    uint16_t delayed_bits;      // one bit per begin_delayed: a wrapper packet was opened
    uint8_t delayed_depth;
    uint32_t delayed_at[16];    // the size placeholder of each open wrapper
    bool form_active;           // a labels form (D1/18) is in force
    uint16_t form_margin;       // the left margin it put aside
    bool page_size_given;       // a page size came inside the source's initial codes
    bool page_size_written;     // a page size was written anywhere: its D1/15 carries the binding
    bool justify_given;         // so did a justification
    bool doc_flag;              // a 211/8 with a non-zero byte outside style definitions
    bool bracket_mode;          // toggled by 212/4
    bool hidden_seen;           // hidden text outside style definitions
    bool generation_seen;       // a generated-list, index or reference code was written
    HostFile* fixups;           // 9-byte records: kind, stream slot, position
    bool initial_captured;      // the source gave its initial codes (252/3)
    uint16_t top_margin;        // of the last 208/2 (1200 before any)
    struct Wp6DefinitionSaved definition_saved;
    uint16_t* open_subdocs;     // name packets of the expanded sub-documents not yet ended
    uint16_t open_subdocs_count, open_subdocs_room;
    uint8_t note_template;      // 1 footnote, 2 endnote: the system style being written holds its number
    uint8_t note_style_template[2][20];  // the in-note template each note-text style was written with
    uint16_t note_style_spacing[2];
    bool top_margin_set;
    HostFile* toa_return_stream;  // the first hard return of the authorities style (32)
    uint32_t toa_return_at;
    bool toa_return_erase;      // a section definition asked for it to go
    uint16_t lists_defined, lists_used;        // bit n: list n was defined / used by a mark
    uint16_t sections_defined, sections_used;  // the same for the sections of authorities
    // columns
    bool columns_deferred;      // the end of parallel columns waits for the next token
    uint16_t column_returns;    // hard returns counted while it waits
    uint16_t column_r;          // the count written into the last column function
    HostFile* column_r_stream;  // where that word is
    uint32_t column_r_at;
    uint16_t column_margin;     // the left margin before columns started
    uint8_t column_number;      // the column the text is in (page ends inside columns)
    // platform data of 209/5
    uint8_t platform_q;
    uint8_t platform_select, platform_second;
    uint8_t platform_a[4], platform_b[4], platform_bytes[8];
    uint16_t platform_count;
    uint8_t* platform_table1;
    uint8_t* platform_table2;
    // fonts: the last descriptor and its name area, the font-map stream and the pairs it holds
    uint8_t font_descriptor[24];
    uint16_t font_names[59];
    // the last fonts a descriptor was built from, with what was built: the same font again needs
    // neither the descriptor built nor its check values taken
    struct Wp6BuiltFont {
        FontDescriptor from;
        uint8_t descriptor[24];
        uint16_t names[59];
        uint16_t size, length, names_set;  // names_set: the name words the descriptor sets
        uint32_t hash, hash2;
        bool used;
    } fonts_built[WP6X_FONTS_BUILT];
    uint8_t font_built_next;
    HostFile* font_map;
    uint32_t* font_pairs;
    uint32_t font_pair_count, font_pair_room;
    bool font_flag_serif;  // of the current font: 100 more for the line-spacing base
    // note options of footnotes and endnotes as last written
    uint8_t note_options[2][83];
    bool note_options_given[2];
    bool drop_hyphen;          // a 199 asked to drop the next soft hyphen
    HostFile* hyphen_stream;   // the soft hyphen written last, for a 199 that takes it back
    uint32_t hyphen_at;
    bool hyphen_two;
    uint16_t separator_line;  // the line style of the footnote separator, once written
    // format records: what the current text has that the font fields above do not keep, and the
    // record each sub-document kind starts with (taken by its options, else at the initial codes' end)
    struct Wp6FormatRecord format_now;
    struct Wp6FormatRecord format_records[WP6X_FMT_RECORDS];
    bool format_taken[WP6X_FMT_RECORDS];
};

struct Wp6Writer {
    ConvControl* cc;
    Wp6ExportState* st;
    TokenRecord* tk;
    HostServices* sv;
};
extern Wp6Writer wx;

// The services the writer calls: the engine's, with small writes gathered into blocks (every other
// file service writes what waits first). wp6x_write_waiting writes it now and returns the first
// failure of any write.
HostServices* wp6x_buffer_services(HostServices* engine);
Status wp6x_write_waiting();
// Keeps a failure met outside the writes: every later service and the end return it.
void wp6x_keep_failure(Status s);
Status wp6x_alias_file(HostFile* f, HostFile* to, uint32_t at);
// wp6x_watch_due is set once file f has written `from` bytes to the engine (null f: no watch).
void wp6x_watch(HostFile* f, uint32_t from);
extern bool wp6x_watch_due;
// The file that holds the header and the index entries.
HostFile* wp6x_prefix_file();
// The bytes waiting for one file (wordperfect6_export_buffer.cpp), and where the engine's write
// position of that file is while only the blocks written from there move it.
enum : uint32_t { WP6X_SLOT_SIZE = 8192 };
enum : uint32_t { WP6X_USES_HELD = 2048, WP6X_PLACEMENT = 7 };
// Texts (notes, headers, captions...) get packets up to this id; the rest of the 65,534 a file can
// index stays for the styles, fonts and settings written at the end.
enum : uint16_t { WP6X_LAST_TEXT_PACKET = 0xFFFE - 512 };
struct Wp6Slot {
    HostFile* file;  // null: the slot is free
    uint32_t base;   // the engine's write position (when known)
    bool known;
    uint32_t fill;
    uint32_t used;  // when the slot was last used, for the choice of the one to write out
    uint8_t block[WP6X_SLOT_SIZE];
};
// The slot used last; null after a failed write, so that every put takes the slow path.
extern Wp6Slot* wp6x_slot_last;
Status wp6x_put_slow(HostFile* f, const void* p, uint32_t n);

// n bytes for file f, straight to its block (the write_block service without the table).
static inline Status wp6x_put(HostFile* f, const void* p, uint32_t n)
{
    Wp6Slot* sl = wp6x_slot_last;
    if (!sl || sl->file != f || n > WP6X_SLOT_SIZE - sl->fill) return wp6x_put_slow(f, p, n);
    uint8_t* to = sl->block + sl->fill;
    const uint8_t* from = (const uint8_t*)p;
    // Up to thirty-two bytes in two fixed-size copies that overlap where n is not their sum (a
    // length the compiler knows takes one of the branches), more through the library.
    if (n >= 4) {
        if (n <= 8) {
            __builtin_memcpy(to, from, 4);
            __builtin_memcpy(to + n - 4, from + n - 4, 4);
        } else if (n <= 16) {
            __builtin_memcpy(to, from, 8);
            __builtin_memcpy(to + n - 8, from + n - 8, 8);
        } else if (n <= 32) {
            __builtin_memcpy(to, from, 16);
            __builtin_memcpy(to + n - 16, from + n - 16, 16);
        } else {
            __builtin_memcpy(to, from, n);
        }
    } else if (n) {
        to[0] = from[0];
        to[n >> 1] = from[n >> 1];
        to[n - 1] = from[n - 1];
    }
    sl->fill += n;
    return ST_OK;
}

// Room for n bytes at the end of the current stream's block: where they go (the block's fill is
// moved past them), or null where the bytes must take wp6x_put. The caller stores them there itself,
// with no copy through a buffer on the stack.
static inline uint8_t* wp6x_room(uint32_t n)
{
    Wp6Slot* sl = wp6x_slot_last;
    if (!sl || sl->file != wx.st->current || n > WP6X_SLOT_SIZE - sl->fill) return nullptr;
    uint8_t* p = sl->block + sl->fill;
    sl->fill += n;
    return p;
}

// A run of bytes stored through a pointer by the caller, at most `max` of them: straight into the
// current stream's block where it has room for them all, else into `spare` (room for `max`);
// wp6x_run_end takes the bytes up to `end` (nothing else may write in between). Each store then
// goes where the pointer is, without the block's fill loaded and stored again for every field.
static inline uint8_t* wp6x_run_begin(uint32_t max, uint8_t* spare)
{
    Wp6Slot* sl = wp6x_slot_last;
    return sl && sl->file == wx.st->current && max <= WP6X_SLOT_SIZE - sl->fill ? sl->block + sl->fill : spare;
}
static inline Status wp6x_run_end(const uint8_t* start, const uint8_t* end, const uint8_t* spare)
{
    if (start == spare) return wp6x_put(wx.st->current, spare, (uint32_t)(end - spare));
    wp6x_slot_last->fill += (uint32_t)(end - start);
    return ST_OK;
}

// Output primitives on the current stream; each returns the host status.
static inline Status wp6x_byte(uint8_t b) { return wp6x_put(wx.st->current, &b, 1); }
static inline Status wp6x_word(uint16_t w)
{
    uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
    return wp6x_put(wx.st->current, b, 2);
}
static inline Status wp6x_dword(uint32_t d)
{
    Status s = wp6x_word((uint16_t)d);
    return s == ST_OK ? wp6x_word((uint16_t)(d >> 16)) : s;
}
uint32_t wp6x_tell_slow(HostFile* f);
Status wp6x_poke_word_slow(HostFile* f, uint32_t pos, uint16_t w);
// The write position of f (what waits for it included).
static inline uint32_t wp6x_tell(HostFile* f)
{
    Wp6Slot* sl = wp6x_slot_last;
    return sl && sl->file == f && sl->known ? sl->base + sl->fill : wp6x_tell_slow(f);
}
// A word patched at pos of f: in its block while the bytes there still wait.
static inline Status wp6x_poke_word(HostFile* f, uint32_t pos, uint16_t w)
{
    Wp6Slot* sl = wp6x_slot_last;
    if (sl && sl->file == f && sl->known && pos >= sl->base && pos - sl->base + 2 <= sl->fill) {
        sl->block[pos - sl->base] = (uint8_t)w;
        sl->block[pos - sl->base + 1] = (uint8_t)(w >> 8);
        return ST_OK;
    }
    return wp6x_poke_word_slow(f, pos, w);
}
Status wp6x_open_temp(HostFile** f);

// Packets and functions.
Status wp6x_begin_packet(uint8_t flags, uint8_t type, uint16_t use_count);
Status wp6x_end_packet();
Status wp6x_find_packet(uint16_t id, HostFile** f, uint32_t* start);
// A search of the packets written, by type: begin (from packet id `from`, 0: the first), the next
// packet of a type (its level stream current and positioned at its data), end (positions back).
struct Wp6Search {
    HostFile* saved;
    uint32_t output_at;
    uint32_t level_at[WP6X_LEVELS];
    uint16_t next;
};
void wp6x_begin_packet_search(Wp6Search* q, uint16_t from);
Status wp6x_find_packet_type(Wp6Search* q, uint8_t type, uint16_t* id, HostFile** f, uint32_t* length);
Status wp6x_end_packet_search(Wp6Search* q);
uint16_t wp6x_current_packet();
// A prefix id for the next function (at most WP6X_MAX_IDS are kept).
static inline void wp6x_push_id(uint16_t id)
{
    Wp6ExportState* st = wx.st;
    if (st->id_count < WP6X_MAX_IDS) st->ids[st->id_count++] = id;
}
Status wp6x_begin_function(uint8_t code, uint8_t sub, uint8_t flags);
Status wp6x_end_function();
// A whole function stored through a pointer where no style marker is due and the current stream's
// block has room for its opening, `max` bytes of data and its end: where its data go (its opening
// written, the prefix ids taken), else null with nothing written (the function then takes
// wp6x_begin_function and wp6x_end_function). wp6x_function_close ends it at `end`, the byte after its
// data, the last `deletable` of them past its fixed part; nothing else may write in between.
uint8_t* wp6x_function_open(uint8_t code, uint8_t sub, uint8_t flags, uint32_t max);
void wp6x_function_close(uint8_t* end, uint16_t deletable);
Status wp6x_empty_function(uint8_t code, uint8_t sub, uint8_t flags);
Status wp6x_byte_function(uint8_t code, uint8_t sub, uint8_t b);
Status wp6x_word_function(uint8_t code, uint8_t sub, uint16_t w);
Status wp6x_display_pair(uint8_t kind, uint8_t b);
Status wp6x_style_pair(uint8_t letter);
// A sub-document packet (type 8): word 1, dword 10, dword size of the text, the text.
Status wp6x_begin_subdoc(uint8_t kind, uint8_t sub, uint8_t occurrence);
Status wp6x_end_subdoc(uint16_t* packet);
bool wp6x_top_subdoc(uint8_t kind);

Status wp6x_zeros_slow(unsigned n);
// n zero bytes: up to sixteen in one put.
static inline Status wp6x_zeros(unsigned n)
{
    static const uint8_t zeros[16] = {};
    return n <= sizeof zeros ? wp6x_put(wx.st->current, zeros, n) : wp6x_zeros_slow(n);
}
void wp6x_add_use(uint16_t id, uint16_t n);
Status wp6x_sized_begin(uint32_t* at);
Status wp6x_sized_end(uint32_t at, bool counts_self);
Status wp6x_text(const uint8_t* t, unsigned count, unsigned min_chars, unsigned max_chars, bool terminate, bool trim);

// Characters and attributes.
Status wp6x_char(uint8_t number, uint8_t set);
// wp6_unmap_char for the export: a character WordPerfect 6 cannot hold is counted and becomes a space.
unsigned wp6x_unmap_char(uint8_t set, uint8_t number, uint16_t out[2]);
Status wp6x_text_byte(uint8_t b);
Status wp6x_attribute(uint8_t a, bool on);
Status wp6x_close_attributes();
// A neutral text as 16-bit characters ending in a zero word.
Status wp6x_wide_text(const char* text, unsigned max);

Status wp6x_balance_attributes();

// Document-level tokens, dates, printer commands, bookmarks, links.
Status wp6x_document(uint8_t sub);  // 252/1, 252/21
uint16_t wp6x_object_packet(const char* name, unsigned max);
void wp6x_finish_document();
Status wp6x_initial_codes();          // 252/3
Status wp6x_finish_initial_codes();   // the '!' style and the body's reference to it
Status wp6x_mark(uint8_t code, uint8_t sub);  // 216/0, 217/0, 253/5, 210/13..16
Status wp6x_close_links();
Status wp6x_close_authority();
Status wp6x_named_reference(uint8_t sub, uint8_t type, unsigned max, const uint8_t* text);
void wp6x_release_names();
Status wp6x_line_end(bool spacing_reset);  // after a hard or soft line end

// Line, fill and border styles.
void wp6x_reset_line_slots();
Status wp6x_line_slots();  // 210/17
Status wp6x_line_style(uint8_t slot, uint16_t* id);
Status wp6x_fill_style(uint8_t shade, uint8_t pattern, uint16_t* id);
void wp6x_box_border(uint16_t code, Wp6Border* b);
Status wp6x_border_style(const Wp6Border* b, uint16_t* id);
Status wp6x_border_sides(const Wp6Border* b, uint8_t* bits, uint16_t ids[4], uint8_t* count);

// Styles.
Status wp6x_style(uint8_t sub);                 // 219
Status wp6x_style_definition(uint8_t sub);      // 252/16, 17, 18
bool wp6x_style_attribute(uint8_t a, bool on);  // true: the change belongs to a style
bool wp6x_style_drops(uint8_t code);
void wp6x_style_note_token(uint8_t code, uint8_t sub);
Status wp6x_style_marker(uint8_t code, uint8_t sub);
Status wp6x_finish_styles();
bool wp6x_style_packet_open(uint16_t packet);
Status wp6x_finish_style_packet();
void wp6x_style_hard_return();  // a hard return or page is about to be written
Status wp6x_initial_style(HostFile* codes, uint16_t* id);
// The level-style packet of the style named `name` (0: none); `numbered` marks its record as the
// numbered level style of an outline packet.
uint16_t wp6x_style_level_id(const char* name, unsigned n, bool numbered);
Status wp6x_style_description(uint16_t id, uint16_t* out, unsigned max, unsigned* n);
Status wp6x_outline_name(const char* name, unsigned n, char* out, unsigned* out_len);

// Math and paragraph numbering.
Status wp6x_math_definition();       // 210/0
Status wp6x_numbering_definition();  // 210/2
Status wp6x_outline(bool on);        // 217/4, 178
void wp6x_finish_outline();
Status wp6x_outline_before_number();
Status wp6x_system_style(uint8_t letter, uint16_t count, const uint8_t* codes, unsigned length, uint16_t* id);
// A neutral template (a caption's numbering text): characters, attribute codes, the number.
Status wp6x_template(const uint8_t* t, unsigned length, bool numbering);

// Token handlers.
Status wp6x_dispatch(ConvControl* cc);
Status wp6x_group(uint8_t code, uint8_t sub);
Status wp6x_table(uint8_t code, uint8_t sub);
Status wp6x_finish_tables();
Status wp6x_font(const FontDescriptor* fd, uint8_t sub);
Status wp6x_columns(uint8_t code);
Status wp6x_initial_font(const FontDescriptor* fd);
// Generated text and displayed values (215, 216, 217/8).
Status wp6x_generated(uint8_t code, uint8_t sub);
Status wp6x_end_generated();     // 155
Status wp6x_finish_generated();  // erases a define that no 155 confirmed
Status wp6x_held_define();       // at 219/3: the D3/8 of a define held back inside style codes
Status wp6x_finish_definitions();  // lists and sections used but not defined
Status wp6x_close_subdocuments();  // the expanded sub-documents still open
// Merge codes (222) and the text of their parameters.
Status wp6x_merge(uint8_t sub);
Status wp6x_merge_text_byte(uint8_t b);
// A byte that passes the scanner while merge parameters are open; *write: the caller writes it.
Status wp6x_merge_scan(uint8_t b, bool* write);
Status wp6x_end_open_merge_codes();
// Boxes and pictures.
Status wp6x_picture_source();  // 252/8
Status wp6x_box(uint8_t sub);  // 218/0..4
Status wp6x_box_text();        // 223/0
Status wp6x_box_options(uint8_t kind);     // 210/5..9
Status wp6x_caption();                    // 253/3
Status wp6x_box_number();                 // 142
Status wp6x_box_counter_set(uint8_t kind);  // 211/12..16
// The caption counter definition (type 17) of box kind 0..4, written on first use.
Status wp6x_counter_definition(uint8_t kind, uint16_t* id);
Status wp6x_finish_definition_packets();  // box and line styles given but not yet written
Status wp6x_graphic_line(uint8_t sub);    // 218/5, 218/6
Status wp6x_finish_pictures();  // releases the source; reports the pictures lost

// Packet types of the page and set codes.
enum : uint8_t { WP6_PK_PAGE_STYLE = 98, WP6_PK_BOX_SIZED = 100, WP6_PK_FONT_MAP = 110 };

// Page and set codes (group 208 page codes, group 211), delayed page codes, fix-ups.
Status wp6x_begin_delayed(uint16_t count, bool only_mid_page);
Status wp6x_end_delayed();
Status wp6x_page_codes(uint8_t sub);   // 208/5, 7, 8, 11
Status wp6x_settings(uint8_t sub);     // 211
Status wp6x_note_options(uint8_t which);  // 210/3, 210/4
Status wp6x_platform();                // 209/5
void wp6x_release_platform();
Status wp6x_finish_fonts();  // the font-map packet (type 110)
void wp6x_release_fonts();
Status wp6x_finish_page_codes(HostFile** into);  // the initial-codes stream
// A 16-bit placeholder at the current position plus delta, filled at the end: kind 8 the binding.
Status wp6x_add_fixup(uint8_t kind, int delta);
Status wp6x_resolve_fixups();
Status wp6x_column_deferred_end();
// Notes: a number template of the options, the spacing inside notes, the start of a note's text.
Status wp6x_note_template(uint8_t which, bool in_note);
Status wp6x_note_spacing(uint8_t which);
Status wp6x_note_opening(uint8_t mode);
// Format records: the current settings into a kind's record; at the initial codes' end into every
// record no options took; the differences of a record from the current settings written at the
// start of a sub-document's text (`skip`: only the font and the attributes).
void wp6x_format_init();
void wp6x_format_reset();  // the current settings back to the defaults (a style definition starts)
void wp6x_take_format_record(uint8_t which);
void wp6x_format_initial_codes_end();
Status wp6x_apply_format_record(uint8_t which, bool skip);
Status wp6x_tab_set_function(const TabSetRecord* t);
void wp6x_format_save(Wp6FormatRecord* into);
void wp6x_format_restore(const Wp6FormatRecord* from);
// D4/27 and D4/26 for a font packet already written (its descriptor read back).
Status wp6x_font_by_id(uint16_t id, uint16_t size, bool serif);     // the first token after a deferred end of parallel columns
