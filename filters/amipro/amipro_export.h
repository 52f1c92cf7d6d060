// amipro_export.h - the state and shared routines of amipro_export: the driver and the sections
// ahead of the body (amipro_export.cpp), the body codes (amipro_export_body.cpp), frames, tables,
// headers and footers (amipro_export_frames.cpp), tab rulers, page breaks and page layouts
// (amipro_export_layouts.cpp).
#pragma once
#include <stdint.h>
#include <string.h>

#include "amipro_format.h"
#include "buffered_writer.h"
#include "conv.h"
#include "inline_hints.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

namespace ami_export {

enum : uint8_t { TO_BODY = 0, TO_FRAMES = 1, TO_OUTPUT = 2, TO_LAYOUTS = 3, TO_HELD = 4, TO_TABS = 5 };

enum : uint16_t { AMI_UNICODE_PAGE = 1200 };  // the engine's page of Unicode code units

#define AMI_NOTE_STYLE "Footnote"  // the style of a note's paragraphs

// Flags of a "[lay]" section beyond the writer's fixed 514: the page-number suppressions the reader
// turns into a suppress token, and the page's orientation and size class.
enum : uint16_t {
    AMI_LAYOUT_FLAGS = 514,
    AMI_LAYOUT_LANDSCAPE = 0x0004,
    AMI_LAYOUT_OVERSIZE = 0x0008,
    AMI_LAYOUT_SUPPRESS_LOW = 0x0800,   // suppress bits 0x0C
    AMI_LAYOUT_SUPPRESS_HIGH = 0x1000,  // suppress bits 0x30
    AMI_OVERSIZE_TWIPS = 20160,         // a side longer than 14 inches
};

#pragma pack(push, 1)
// The paragraph values a "[tag]" section holds beyond the base font; all zero for "Body Text".
struct AmiParaValues {
    uint8_t level;        // numbered paragraph: the outline level (1..8); 0 none
    char bullet[16];      // the numbering's bullet line: text before, the style escape, text after
    int32_t above, below; // space above and below the paragraph, twips
    uint8_t keep;         // the paragraph is kept on one page
    uint8_t hyphenate;    // hyphenation on (kept from paragraph to paragraph)
    int16_t percent;      // spacing percentage other than 100, 0 for 100 (kept likewise)
};
struct AmiParaStyle {
    AmiParaValues values;
    char name[AMI_STYLE_NAME_MAX + 1];
};
#pragma pack(pop)

#pragma pack(push, 1)
// The values of one page layout, twips.
struct AmiLayoutValues {
    uint16_t page_height, page_width, margin_left, margin_right, margin_top, margin_bottom;
    uint16_t gutter;
    uint8_t column_count;       // text columns (0 or 1: none)
    uint16_t column_edges[48];  // from the page's left edge
    uint8_t suppress;           // page-number suppression bits
    uint8_t landscape;
};
#pragma pack(pop)

#pragma pack(push, 1)
// A colon code 'f' made for a size, face and colour (length 0: none).
struct AmiFontCode {
    int32_t size;
    uint8_t rgb[3];
    char face[AMI_FACE_NAME_MAX + 1];
    uint8_t length;
    uint8_t bytes[16 + AMI_FACE_NAME_MAX + 1 + 3 * 12];
};
#pragma pack(pop)

#pragma pack(push, 1)
struct AmiExportState {
    BufferedWriter* out;      // the bytes of every stream gathered into blocks
    HostFile* body;           // the output itself once the body is written in place
    HostFile* frames;
    HostFile* head_out;       // where the sections ahead of the body go (TO_OUTPUT)
    uint8_t body_placed;      // the body was moved into the output, or cannot be
    uint16_t place_countdown; // paragraphs until the body's length is looked at again
    uint8_t target;          // TO_ value of the stream bytes go to
    uint16_t write_status;   // first failed write
    uint8_t text_written;    // the paragraph has text
    uint8_t line_start;      // the next byte starts a line of the body
    uint8_t in_comment;
    uint8_t in_note;
    uint8_t in_hf;
    uint8_t in_box;          // a text frame is open
    uint8_t in_table;
    uint8_t skip_depth;      // watermarks, captions, hidden text: not written
    uint8_t generated;       // a generated list is not written until its end
    uint8_t toc_level;       // 1..3: the marked paragraph gets the style "TOC n"
    uint16_t anchor;         // the next frame or table number
    uint16_t table_row;
    uint16_t table_rows;
    uint16_t table_columns;
    uint8_t cell_open;
    uint16_t row_border[64];  // the current row's border word per cell
    uint8_t para_open;        // the paragraph's leading codes are written
    char align_char;          // alignment code of the paragraphs: 0 left (the style's)
    uint8_t font_set;         // a font other than the style's is in force
    char face[AMI_FACE_NAME_MAX + 1];
    int32_t size;             // twentieths of a point
    uint8_t rgb[3];
    uint16_t spacing;         // line spacing in force, 8.8 (0: single)
    uint8_t notes_seen;       // 1 footnotes, 2 endnotes
    uint8_t doc_flags;        // "[docopts]": 0x02 widow and orphan control, 0x01 kerning
    uint8_t have_summary;
    char subject[161];
    char title[68];
    char author[61];
    char typist[61];
    uint16_t language;
    AmiLayoutValues page;     // the page values as the tokens set them
    AmiLayoutValues first;    // those of the first layout ("Standard"), taken where the body starts
    AmiLayoutValues written;  // those of the layout in force where the body is
    HostFile* layouts;        // the layouts after the first, written at their page breaks
    uint16_t layout_number;   // the last layout written after the first
    uint8_t head_fixed;       // the body has begun: the first layout's values are taken
    uint8_t initial_codes;    // inside the document's initial codes: the body has not begun
    uint8_t paged;            // a page break was written: the first layout's columns are settled
    uint8_t break_due;        // a page break waits for the values of the page it starts
    uint8_t attrs[ATTR_COUNT];
    HostFile* held;           // headers and footers met inside a table, note or frame, written to
                              // the body where it goes on after them (null: none waiting)
    uint8_t hf_held;          // the open header or footer goes to the held stream
    uint8_t held_saved_target, held_text_written, held_para_open;
    uint8_t skip_box;         // a non-text box's contents are being written as body text
    // The paragraph's values that go into its style; those of "Body Text" are all zero.
    AmiParaValues para;
    uint8_t word_underline;   // underline leaves the blanks out ('$' for '#')
    uint8_t line_align;       // an aligned line ('<+A>', '<+B>') was written in this paragraph
    uint8_t numbering_set;    // a numbering template arrived
    char numbering[24];       // per level: text before, number style (1 A I a i), text after
    AmiParaStyle* styles;     // the "Style #" styles written, grown through the allocator
    uint16_t style_count, style_capacity;
    uint8_t tab_set_due;      // a tab set met before the paragraph's text: written after its style
    TabSetRecord tab_set;
    HostFile* tabs;           // the tab sets before that one, written ahead of it (null: none)
    uint8_t in_columns;
    uint8_t defined_columns;  // the column count of the last column definition
    uint8_t page_text;        // the body has text on the page the last page break started
    uint8_t columns_changed;  // columns switched on or off inside a page: 1 to be reported with the next
                              // text, 2 reported
    uint8_t body_begun;       // a paragraph of the body has ended
    uint8_t inner_tables;     // tables inside a header, footer, note, frame or table: their text only
    uint16_t page_start;      // the first page number
    uint8_t page_style;       // its numerals (PAGE_STYLE_)
    uint8_t line_numbering;   // "[lnopts]" flags
    int16_t line_interval;    // the interval when none of 1, 2 and 5
    char base_face[AMI_FACE_NAME_MAX + 1];  // the document's base font ("Body Text")
    int32_t base_size;        // twentieths of a point
    // Colon code 'f' of the size, face and colour in force, as font_code writes it; 0: to be made.
    uint8_t font_code_length;
    uint8_t font_code_bytes[16 + AMI_FACE_NAME_MAX + 1 + 3 * 12];
    // The codes made last, for their size, face and colour: a document goes back and forth
    // between two fonts, and a code made before is taken again instead of made again.
    AmiFontCode made_codes[2];
    uint8_t made_next;  // the entry the next code made replaces
};
#pragma pack(pop)

extern ConvControl* g_cc;
extern HostServices* g_sv;
extern AmiExportState* g_st;

#if defined(__GNUC__) && defined(__x86_64__)
#define AMI_WIDE 1
extern bool s_wide;  // the processor has the wide vector compares: set when an export starts
#endif

// Driver and sections (amipro_export.cpp).
void bind(ConvControl* cc);
void put_text(const char* s);
uint32_t decimal(uint8_t* to, int32_t v);  // v in decimal at to (room for 11 bytes); the bytes written
void put_number(int32_t v);
void value_line(int32_t v, uint8_t tabs = 1);
void text_line(const char* text, uint8_t tabs = 1);
void write_head(void);
void write_style(const char* name, const AmiParaValues* v);
void write_styles(void);
Status copy_stream(HostFile* f, HostFile* to);
void place_body(void);
void write_version(uint32_t pad);
Status write_sections(void);
Status finish_placed_body(void);
Status finish_export(ConvControl* cc);

// Body codes (amipro_export_body.cpp).
void put_char(uint8_t b);
uint16_t plain_prefix(const uint8_t* b, uint16_t n);
uint16_t plain_text(const uint8_t* b, uint16_t n);
void font_code(void);
void spacing_code(void);
bool para_plain(const AmiParaValues* v);
const AmiParaStyle* paragraph_style_for(const AmiParaValues* v);
void open_paragraph(void);
void paragraph_end(void);
void attribute(bool on);
void ext_char(uint8_t set, uint8_t number);
void font_change(const FontDescriptor* f);
void code_text(const char* text, uint16_t max, bool bars_as_commas);
void bookmark(const BookmarkRecord* r, uint16_t length);
void dde_link(const DdeLinkRecord* r);
void bracket_text(const char* open, bool* flag_open);
void note(uint8_t sub);
char number_escape(char style);
void numbering_template(const NumberingDefinition* d);
void paragraph_number(uint8_t level);
void date_code(const char* tmpl, uint16_t length);
void page_number_code(const uint8_t* d, uint16_t length);
void tab_token(uint8_t kind);
void end_alignment(void);
void set_alignment(char code);
XLAT_NOINLINE void text_token(const TokenRecord* tk);
void hard_return(void);
XLAT_NOINLINE Status dispatch_other(ConvControl* cc);
Status dispatch_token(ConvControl* cc);

// Frames, tables, headers and footers (amipro_export_frames.cpp).
void frame_head(uint32_t flags, int32_t x, int32_t y, int32_t width, int32_t height);
void anchor_code(char letter);
void table_definition(void);
void row_borders(const TableRowRecord* r);
void close_cell(void);
void table_token(uint8_t code, uint8_t sub);
void box(uint8_t sub);
void end_held_header(void);
void write_held(void);
void header_footer(uint8_t sub);

// Tab rulers, page breaks and page layouts (amipro_export_layouts.cpp).
void tab_ruler(const TabSetRecord* t);
void columns_definition(const ColumnDefinition* d);
bool document_level(uint8_t code, uint8_t sub);
void page_break(void);
bool page_value(uint8_t code, uint8_t sub);
void write_page_break(void);
void layout_page(const AmiLayoutValues* v, uint16_t left, uint16_t right);
uint16_t layout_flags(const AmiLayoutValues* v);
void layout_hf_frame(const char* name, int32_t flags, const AmiLayoutValues* v, bool footer);
void layout_section(const AmiLayoutValues* v, uint16_t number);

// ---- output -------------------------------------------------------------------------------------

// The stream the selector names.
inline HostFile* target_file(void)
{
    AmiExportState* st = g_st;
    return st->target == TO_BODY      ? st->body
           : st->target == TO_OUTPUT  ? st->head_out
           : st->target == TO_FRAMES  ? st->frames
           : st->target == TO_LAYOUTS ? st->layouts
           : st->target == TO_HELD    ? st->held
           : st->target == TO_TABS    ? st->tabs
                                      : st->body;
}

// n bytes to the stream in use, in one write (none while its text is skipped).
inline void put_bytes(const uint8_t* b, uint32_t n)
{
    AmiExportState* st = g_st;
    if (!n || st->skip_depth || (st->generated && st->target != TO_OUTPUT)) return;
    Status s = bw_put(st->out, target_file(), b, n);
    if (status_low(s) != ST_OK && st->write_status == ST_OK) st->write_status = status_low(s);
    if (st->target == TO_BODY) st->line_start = b[n - 1] == '\n';
}

inline void put(uint8_t b) { put_bytes(&b, 1); }

// A constant text, its length known where it is written.
#define PUT_LITERAL(text) put_bytes((const uint8_t*)(text), sizeof(text) - 1)

// A line of a section at to (room for 18 bytes): the tabs, the number and the line end; the bytes made.
inline uint32_t make_value_line(uint8_t* to, int32_t v, uint8_t tabs)
{
    if (tabs > 4) tabs = 4;
    for (uint8_t i = 0; i < tabs; ++i) to[i] = '\t';
    uint32_t n = tabs + decimal(to + tabs, v);
    to[n++] = '\r';
    to[n++] = '\n';
    return n;
}

// The lines of the values of a section (at most 20), in one write.
template <size_t N>
void value_lines(const int32_t (&values)[N], uint8_t tabs)
{
    static_assert(N <= 20, "value_lines: at most 20 lines");
    uint8_t lines[20 * (4 + 12 + 2)];
    uint32_t n = 0;
    for (int32_t v : values) n += make_value_line(lines + n, v, tabs);
    put_bytes(lines, n);
}


// Before anything the paragraph writes: its leading codes, once.
inline void begin_paragraph(void)
{
    if (!g_st->text_written && !g_st->para_open) open_paragraph();
}

}  // namespace ami_export
