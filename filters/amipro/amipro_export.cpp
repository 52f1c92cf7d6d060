// amipro_export.cpp - Ami Pro export: the body and the frame texts go to temporary streams while
// tokens arrive; the terminate callback writes the header sections, the style, the frames, the
// page layout, "[edoc]" and the body, and closes the document with '>'. The frames ahead of the
// body (every table is one) grow to the end of the document, and the format leaves no room between
// them and the body: a body that grows long moves into the output, where the engine makes room for
// the sections ahead of it at the end (a copy of it at the end would leave the device all of it
// to write after the conversion).
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "amipro_format.h"
#include "buffered_writer.h"
#include "conv.h"
#include "inline_hints.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

namespace {

enum : uint8_t { TO_BODY = 0, TO_FRAMES = 1, TO_OUTPUT = 2, TO_LAYOUTS = 3, TO_HELD = 4, TO_TABS = 5 };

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

ConvControl* g_cc;
HostServices* g_sv;
AmiExportState* g_st;

void bind(ConvControl* cc)
{
    g_cc = cc;
    g_sv = cc->services;
    g_st = (AmiExportState*)cc->export_state;
}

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

void put_text(const char* s) { put_bytes((const uint8_t*)s, (uint32_t)strlen(s)); }

// A constant text, its length known where it is written.
#define PUT_LITERAL(text) put_bytes((const uint8_t*)(text), sizeof(text) - 1)

// v in decimal at to (room for 11 bytes); the bytes written.
uint32_t decimal(uint8_t* to, int32_t v)
{
    if ((uint32_t)v < 10) {
        to[0] = (uint8_t)('0' + v);
        return 1;
    }
    if ((uint32_t)v < 100) {
        to[0] = (uint8_t)('0' + v / 10);
        to[1] = (uint8_t)('0' + v % 10);
        return 2;
    }
    if ((uint32_t)v < 10000) {  // the usual widths and positions in twips
        uint32_t u = (uint32_t)v, n = u < 1000 ? 3 : 4;
        for (uint32_t i = n; i--; u /= 10) to[i] = (uint8_t)('0' + u % 10);
        return n;
    }
    uint8_t digits[12];
    int n = 12;
    bool negative = v < 0;
    uint32_t u = negative ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
    do {
        digits[--n] = (uint8_t)('0' + u % 10);
        u /= 10;
    } while (u && n > 1);
    if (negative) digits[--n] = '-';
    memcpy(to, digits + n, (size_t)(12 - n));
    return (uint32_t)(12 - n);
}

void put_number(int32_t v)
{
    uint8_t digits[12];
    put_bytes(digits, decimal(digits, v));
}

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

void value_line(int32_t v, uint8_t tabs = 1)
{
    uint8_t line[4 + 12 + 2];
    put_bytes(line, make_value_line(line, v, tabs));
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

void text_line(const char* text, uint8_t tabs = 1)
{
    for (uint8_t i = 0; i < tabs; ++i) put('\t');
    for (; *text; ++text)
        if ((uint8_t)*text >= ' ' && (uint8_t)*text != 0x7F) put((uint8_t)*text);
    PUT_LITERAL("\r\n");
}

// A byte of text with the escapes that keep it text: '<' doubled, '>' and '[' as codes, a '@' that
// starts a paragraph doubled, control and high bytes as character escapes.
void put_char(uint8_t b)
{
    AmiExportState* st = g_st;
    uint8_t code[4];
    if (b == '<') PUT_LITERAL("<<");
    else if (b == '>') PUT_LITERAL("<;>");
    else if (b == '[') PUT_LITERAL("<[>");
    else if (b == '@' && !st->text_written) PUT_LITERAL("@@");
    else if (b == '<' - 32 || b == '>' - 32)
        put(' ');  // their escapes would read as codes
    else if (b < ' ' || b >= 0x80) {
        // '<', then '*' and b + 32 for a control byte, '/' and b - 64 up to 0xBF, '\\' and b - 128 above
        code[0] = '<';
        code[1] = b < ' ' ? '*' : b < 0xC0 ? '/' : '\\';
        code[2] = (uint8_t)(b < ' ' ? b + 32 : b < 0xC0 ? b - 64 : b - 128);
        code[3] = '>';
        put_bytes(code, 4);
    } else {
        put(b);
    }
    st->text_written = 1;
}

// Bytes of text that need no escape, written as one piece (as put_char writes them one by one);
// 0 when the first byte needs put_char.
// Bytes that need no escape: printable ASCII but the code brackets and '['; '@' is one of them
// except as the first byte of a paragraph.
struct PlainBytes {
    bool is[256];
    constexpr PlainBytes() : is()
    {
        for (int b = ' '; b < 0x80; b++) is[b] = b != '<' && b != '>' && b != '[';
    }
};
constexpr PlainBytes k_plain;

#if defined(__GNUC__) && defined(__x86_64__)
#define AMI_WIDE 1
bool s_wide;  // the processor has the wide vector compares: set when an export starts

// The lanes of the thirty-two bytes in x that must be escaped, as in the sixteen-byte test below:
// signed, bytes from 0x80 up are below 0x20; '<' and '>' are the two bytes x with x | 2 == '>'.
__attribute__((target("avx2"))) inline unsigned escaped_lanes_wide(__m256i x)
{
    const __m256i below = _mm256_set1_epi8(0x20), two = _mm256_set1_epi8(2), gt = _mm256_set1_epi8('>'),
                  sq = _mm256_set1_epi8('[');
    return (unsigned)_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi8(below, x), _mm256_cmpeq_epi8(_mm256_or_si256(x, two), gt)),
        _mm256_cmpeq_epi8(x, sq)));
}

// The number of plain bytes at the start of b[0..n), n >= 32, thirty-two at a time; the last
// thirty-two bytes are tested together, those before k being known plain.
__attribute__((target("avx2"))) uint16_t plain_prefix_wide(const uint8_t* b, uint16_t n)
{
    uint16_t k = 0;
    while (k + 32 <= n) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(b + k));
        unsigned mask = escaped_lanes_wide(x);
        if (mask) return (uint16_t)(k + __builtin_ctz(mask));
        k = (uint16_t)(k + 32);
    }
    if (k == n) return n;
    __m256i x = _mm256_loadu_si256((const __m256i*)(b + n - 32));
    unsigned mask = escaped_lanes_wide(x) >> (32 - (n - k));
    return mask ? (uint16_t)(k + __builtin_ctz(mask)) : n;
}
#endif

// The number of plain bytes at the start of b[0..n): thirty-two or sixteen at a time where the
// processor has the vector compares, then byte by byte.
uint16_t plain_prefix(const uint8_t* b, uint16_t n)
{
    uint16_t k = 0;
#if defined(AMI_WIDE)
    if (n >= 32 && s_wide) return plain_prefix_wide(b, n);
#endif
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), two = _mm_set1_epi8(2), gt = _mm_set1_epi8('>'),
                  sq = _mm_set1_epi8('[');
    // Signed, bytes from 0x80 up are below 0x20 too; '<' and '>' are the two bytes x with x | 2 == '>'.
#define AMI_ESCAPED(x)                                                                                 \
    ((unsigned)_mm_movemask_epi8(_mm_or_si128(                                                         \
        _mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpeq_epi8(_mm_or_si128(x, two), gt)), _mm_cmpeq_epi8(x, sq))))
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k));
        unsigned mask = AMI_ESCAPED(x);
        if (mask) return (uint16_t)(k + __builtin_ctz(mask));
        k = (uint16_t)(k + 16);
    }
    if (k < n && n >= 16) {  // the last sixteen bytes, of which those before k are known plain
        __m128i x = _mm_loadu_si128((const __m128i*)(b + n - 16));
        unsigned mask = AMI_ESCAPED(x) >> (16 - (n - k));
        return mask ? (uint16_t)(k + __builtin_ctz(mask)) : n;
    }
#undef AMI_ESCAPED
#endif
    while (k < n && k_plain.is[b[k]]) ++k;
    return k;
}

#if defined(AMI_WIDE)
// plain_prefix_wide that also copies to `to` whole blocks of b from its start, the plain bytes
// among them (n >= 32): the bytes copied past the plain ones are left for the caller to ignore.
__attribute__((target("avx2"))) uint16_t plain_prefix_copy_wide(const uint8_t* b, uint16_t n, uint8_t* to)
{
    uint16_t k = 0;
    while (k + 32 <= n) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(b + k));
        _mm256_storeu_si256((__m256i*)(to + k), x);
        unsigned mask = escaped_lanes_wide(x);
        if (mask) return (uint16_t)(k + __builtin_ctz(mask));
        k = (uint16_t)(k + 32);
    }
    if (k == n) return n;
    __m256i x = _mm256_loadu_si256((const __m256i*)(b + n - 32));
    _mm256_storeu_si256((__m256i*)(to + n - 32), x);
    unsigned mask = escaped_lanes_wide(x) >> (32 - (n - k));
    return mask ? (uint16_t)(k + __builtin_ctz(mask)) : n;
}
#endif

uint16_t plain_text(const uint8_t* b, uint16_t n)
{
    AmiExportState* st = g_st;
    uint16_t k = 0;
    if (n && b[0] == '@' && !st->text_written) return 0;
#if defined(AMI_WIDE)
    // Text the writer's block has room for is tested and copied in one pass, straight into it.
    BufferedWriter* w = st->out;
    if (n >= 32 && s_wide && !st->skip_depth && !(st->generated && st->target != TO_OUTPUT) &&
        w->file == target_file() && n <= (uint16_t)(BW_BLOCK_SIZE - w->fill)) {
        k = plain_prefix_copy_wide(b, n, w->block + w->fill);
        if (!k) return 0;
        st->text_written = 1;
        w->fill = (uint16_t)(w->fill + k);
        if (st->target == TO_BODY) st->line_start = 0;
        return k;
    }
#endif
    k = plain_prefix(b, n);
    if (!k) return 0;
    st->text_written = 1;
    if (st->skip_depth || (st->generated && st->target != TO_OUTPUT)) return k;
    Status s = bw_put(st->out, target_file(), b, k);
    if (status_low(s) != ST_OK && st->write_status == ST_OK) st->write_status = status_low(s);
    if (st->target == TO_BODY) st->line_start = 0;
    return k;
}

// Colon code 'f': size in twentieths of a point, family digit and face name, red, green, blue. The
// code is made again only after the size, face or colour changed (font_code_length 0).
void font_code(void)
{
    AmiExportState* st = g_st;
    if (!st->font_code_length) {
        for (const AmiFontCode& m : st->made_codes)
            if (m.length && m.size == st->size && !memcmp(m.rgb, st->rgb, 3) && !strcmp(m.face, st->face)) {
                memcpy(st->font_code_bytes, m.bytes, m.length);
                st->font_code_length = m.length;
                break;
            }
    }
    if (!st->font_code_length) {
        uint8_t* code = st->font_code_bytes;
        uint32_t n = 3;
        memcpy(code, "<:f", 3);
        n += decimal(code + n, st->size);
        code[n++] = ',';
        code[n++] = '0';
        size_t face = strnlen(st->face, sizeof st->face);
        memcpy(code + n, st->face, face);
        n += (uint32_t)face;
        for (int i = 0; i < 3; ++i) {
            code[n++] = ',';
            n += decimal(code + n, st->rgb[i]);
        }
        code[n++] = '>';
        st->font_code_length = (uint8_t)n;
        AmiFontCode& m = st->made_codes[st->made_next];
        st->made_next = (uint8_t)!st->made_next;
        m.size = st->size;
        memcpy(m.rgb, st->rgb, 3);
        memcpy(m.face, st->face, sizeof m.face);
        m.length = (uint8_t)n;
        memcpy(m.bytes, code, n);
    }
    put_bytes(st->font_code_bytes, st->font_code_length);
}

// Colon code 'S': the line spacing in twips a line, single, one and a half and double by their
// own numbers.
void spacing_code(void)
{
    AmiExportState* st = g_st;
    int32_t twips = ((st->spacing ? st->spacing : 256) / 16) * 15;
    uint8_t code[4 + 12 + 1];
    memcpy(code, "<:S+", 4);
    uint32_t n = 4 + decimal(code + 4, twips == 240 ? -1 : twips == 360 ? -2 : twips == 480 ? -3 : twips);
    code[n++] = '>';
    put_bytes(code, n);
}

void tab_ruler(const TabSetRecord* t);

bool para_plain(const AmiParaValues* v)
{
    static const AmiParaValues PLAIN = {};
    return !memcmp(v, &PLAIN, sizeof *v);
}

// The style of a paragraph whose values differ from "Body Text": a written style with the same
// values, or a new one named "Style #" and its number. Null when the list cannot grow.
const AmiParaStyle* paragraph_style_for(const AmiParaValues* v)
{
    AmiExportState* st = g_st;
    for (uint16_t i = 0; i < st->style_count; ++i)
        if (!memcmp(&st->styles[i].values, v, sizeof *v)) return &st->styles[i];
    if (st->style_count == st->style_capacity) {
        uint16_t capacity = st->style_capacity ? (uint16_t)(st->style_capacity * 2) : 16;
        if (capacity <= st->style_capacity) return nullptr;
        void* block = nullptr;
        if (status_low(g_sv->allocate(&block, (uint32_t)capacity * sizeof(AmiParaStyle))) != ST_OK) return nullptr;
        if (st->styles) {
            memcpy(block, st->styles, (size_t)st->style_count * sizeof(AmiParaStyle));
            void* old = st->styles;
            g_sv->release(&old);
        }
        st->styles = (AmiParaStyle*)block;
        st->style_capacity = capacity;
    }
    AmiParaStyle* n = &st->styles[st->style_count++];
    memcpy(&n->values, v, sizeof *v);
    char digits[8];
    int k = 0;
    for (uint32_t u = st->style_count; u && k < 7; u /= 10) digits[k++] = (char)('0' + u % 10);
    memcpy(n->name, "Style #", 7);
    int at = 7;
    while (k && at < AMI_STYLE_NAME_MAX) n->name[at++] = digits[--k];
    n->name[at] = 0;
    return n;
}

Status copy_stream(HostFile* f, HostFile* to);

// The leading codes of a paragraph whose first text or code is coming: its style, alignment, font,
// spacing and tab sets.
void open_paragraph(void)
{
    AmiExportState* st = g_st;
    st->para_open = 1;
    if (st->in_note && !st->in_hf && !st->in_comment) {  // a later paragraph of a note
        PUT_LITERAL("@" AMI_NOTE_STYLE "@");
    } else if (st->toc_level && !st->in_note && !st->in_hf) {
        uint8_t name[] = {'@', 'T', 'O', 'C', ' ', (uint8_t)('0' + st->toc_level), '@'};
        put_bytes(name, sizeof name);
    } else if (!st->in_note && !st->in_hf && !para_plain(&st->para)) {
        const AmiParaStyle* style = paragraph_style_for(&st->para);
        if (style) {
            uint8_t name[AMI_STYLE_NAME_MAX + 3];
            size_t k = strlen(style->name);
            name[0] = '@';
            memcpy(name + 1, style->name, k);
            name[k + 1] = '@';
            put_bytes(name, (uint32_t)k + 2);
        }
    }
    // Each paragraph starts in its style: the alignment and font in force are written again.
    if (st->align_char) {
        uint8_t code[] = {'<', '+', (uint8_t)st->align_char, '>'};
        put_bytes(code, sizeof code);
    }
    if (st->font_set) font_code();
    if (st->spacing) spacing_code();
    if (st->tabs) {  // earlier tab sets before the paragraph, in their order
        Status s = copy_stream(st->tabs, target_file());
        if (s && !st->write_status) st->write_status = s;
        g_sv->close_file(&st->tabs);
        st->tabs = nullptr;
    }
    if (st->tab_set_due) {
        st->tab_set_due = 0;
        tab_ruler(&st->tab_set);
    }
}

// Before anything the paragraph writes: its leading codes, once.
inline void begin_paragraph(void)
{
    if (!g_st->text_written && !g_st->para_open) open_paragraph();
}

void place_body(void);

void paragraph_end(void)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("\r\n\r\n");  // the end of the text, or an empty paragraph
    if (!st->body_placed && st->target == TO_BODY && !--st->place_countdown) place_body();
    st->text_written = 0;
    st->para_open = 0;
    // Numbering, space above and below and keeping are the paragraph's own.
    uint8_t hyphenate = st->para.hyphenate;
    int16_t percent = st->para.percent;
    memset(&st->para, 0, sizeof st->para);
    st->para.hyphenate = hyphenate;
    st->para.percent = percent;
    st->line_align = 0;
}

// ---- tokens ---------------------------------------------------------------------------------------

// The character of each attribute number in the attribute codes (0: none); word underline and the
// reader's second small-caps character are not written for their numbers.
struct AttrChars {
    char of[ATTR_COUNT];
    constexpr AttrChars() : of()
    {
        for (const AmiAttrChar& a : AMI_ATTR_CHARS)
            if (a.attr < ATTR_COUNT && !of[a.attr] && a.code != '$' && a.code != '+') of[a.attr] = a.code;
    }
};
constexpr AttrChars k_attr_chars;

void font_code(void);

void attribute(bool on)
{
    AmiExportState* st = g_st;
    uint8_t attr = g_cc->token->data[0];
    if (attr >= ATTR_COUNT || (st->attrs[attr] != 0) == on) return;
    if (attr <= ATTR_FINE) {  // a relative size: 10, 8, 6, 4 or 3 fifths of the base size
        static const uint8_t FIFTHS[5] = {10, 8, 6, 4, 3};
        int32_t base = st->base_size ? st->base_size : 240;
        st->attrs[attr] = on ? 1 : 0;
        st->size = on ? base * FIFTHS[attr] / 5 : base;
        if (!st->face[0]) strcpy(st->face, st->base_face[0] ? st->base_face : "Tms Rmn");
        st->font_code_length = 0;
        st->font_set = 1;
        if (st->text_written || st->para_open) font_code();
        return;
    }
    if (attr == ATTR_REDLINE) {  // a revision mark
        st->attrs[attr] = on ? 1 : 0;
        begin_paragraph();
        put_text(on ? "<:VS+>" : "<:VE+>");
        return;
    }
    char c = k_attr_chars.of[attr];
    if (attr == ATTR_UNDERLINE && st->word_underline) c = '$';
    if (!c) return;
    st->attrs[attr] = on ? 1 : 0;
    begin_paragraph();
    uint8_t code[] = {'<', (uint8_t)(on ? '+' : '-'), (uint8_t)c, '>'};
    put_bytes(code, sizeof code);
}

void ext_char(uint8_t set, uint8_t number)
{
    uint16_t code = g_sv->map_char_out(g_cc, set, number);
    begin_paragraph();
    if (code > 0xFF) {  // a double-byte character: its lead byte first
        put_char((uint8_t)(code >> 8));
        put_char((uint8_t)code);
        return;
    }
    if ((code & 0xFF) == ' ' && !(set == 0 && number == ' ')) {
        for (int8_t b = 0; b < (int8_t)(sizeof AMI_BULLETS / sizeof AMI_BULLETS[0]); ++b)
            if (AMI_BULLETS[b].set == set && AMI_BULLETS[b].number == number && set) {
                PUT_LITERAL("<:B<*");
                put((uint8_t)(AMI_BULLET_FIRST + b + 32));
                PUT_LITERAL(">>");
                g_st->text_written = 1;
                return;
            }
    }
    put_char((uint8_t)code);
}

// A "[frm]" section in the frame stream: the number, the flags, position and size (twips), the fixed
// values, then "[frmlay]" with the extent (down, then across) and the distances.
void frame_head(uint32_t flags, int32_t x, int32_t y, int32_t width, int32_t height)
{
    AmiExportState* st = g_st;
    uint8_t keep = st->target;
    st->target = TO_FRAMES;
    // The lines of the values, the fixed ones as written text: the number, the flags, x, y, width,
    // height, 1, 1, 1, 1, 0, 16777215, 1, the number, 0, the width; then "[frmlay]" with height,
    // width, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0.
    uint8_t text[512];
    uint32_t n = 0;
    memcpy(text, "[frm]\r\n", 7);
    n = 7;
    const int32_t head[] = {st->anchor, (int32_t)flags, x, y, width, height};
    for (int32_t v : head) n += make_value_line(text + n, v, 1);
    static const char FIXED[] = "\t1\r\n\t1\r\n\t1\r\n\t1\r\n\t0\r\n\t16777215\r\n\t1\r\n";
    memcpy(text + n, FIXED, sizeof FIXED - 1);
    n += (uint32_t)sizeof FIXED - 1;
    n += make_value_line(text + n, st->anchor, 1);
    memcpy(text + n, "\t0\r\n", 4);
    n += 4;
    n += make_value_line(text + n, width, 1);
    memcpy(text + n, "\t[frmlay]\r\n", 11);
    n += 11;
    n += make_value_line(text + n, height, 2);
    n += make_value_line(text + n, width, 2);
    static const char LAY[] = "\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n"
                              "\t\t2\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t1\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n";
    memcpy(text + n, LAY, sizeof LAY - 1);
    n += (uint32_t)sizeof LAY - 1;
    put_bytes(text, n);
    st->target = keep;
}

void anchor_code(char letter)
{
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    begin_paragraph();
    PUT_LITERAL("<:");
    put((uint8_t)letter);
    put_number(st->anchor);
    put('>');
    st->text_written = 1;
    st->anchor++;
}

void table_definition(void)
{
    AmiExportState* st = g_st;
    if (st->in_table || st->in_box || st->in_note || st->in_hf) return;
    const TableDefinition* t = (const TableDefinition*)g_cc->token->data;
    uint16_t columns = t->column_count ? t->column_count : 1;
    if (columns > 64) columns = 64;
    st->in_table = 1;
    st->table_rows = t->row_count;
    st->table_columns = columns;
    st->table_row = 0;
    st->cell_open = 0;
    int32_t total = 0;
    for (uint16_t c = 0; c < columns; ++c) total += ami_units_to_twips(t->width[c] ? t->width[c] : 1200);
    frame_head(AMI_FRAME_FLAGS_TABLE, ami_units_to_twips(t->left_edge), 0, total, 345 * (int32_t)t->row_count + 1440);
    st->target = TO_FRAMES;
    PUT_LITERAL("\t[tbl]\r\n");
    value_line(t->row_count, 2);
    value_line(columns, 2);
    value_line(345, 2);
    value_line(0, 2);
    value_line(ami_units_to_twips(t->width[0] ? t->width[0] : 1200), 2);
    value_line(0, 2);
    value_line(1, 2);
    PUT_LITERAL("\t[w]\r\n");
    for (uint16_t c = 0; c < columns; ++c) {
        PUT_LITERAL("\t\t");
        put_number(c);
        put(',');
        put_number(ami_units_to_twips(t->width[c] ? t->width[c] : 1200));
        PUT_LITERAL(",0,0,0\r\n");
    }
    PUT_LITERAL("\t[e]\r\n");
    PUT_LITERAL("\t[data]\r\n");
}

// A row border word as four line-style nibbles: top, left, bottom, right from the lowest up.
static int32_t line_styles(uint16_t w)
{
    static const uint8_t STYLE[8] = {0, 1, 8, 1, 13, 4, 6, 1};
    uint8_t kinds[4] = {border_top(w), border_left(w), border_bottom(w), border_right(w)};
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (int32_t)STYLE[kinds[i]] << (4 * i);
    return v;
}

// The border words of the row's first 64 cells, its runs spread out in one pass (0 where the row
// gives none), as table_row_cell_border finds them cell by cell.
void row_borders(const TableRowRecord* r)
{
    AmiExportState* st = g_st;
    unsigned words = r->border_bytes / 2u;
    if (words > ROW_BORDER_WORDS) words = ROW_BORDER_WORDS;
    unsigned cell = 0;
    for (unsigned i = 0; i < words && cell < 64; ++i) {
        uint16_t w = r->border[i];
        unsigned span = 1;
        if (w & ROW_BORDER_RUN) {
            if (i + 1 >= words) break;
            span = w & 0xFFu;
            w = r->border[++i];
        }
        for (unsigned k = 0; k < span && cell < 64; ++k) st->row_border[cell++] = w;
    }
    while (cell < 64) st->row_border[cell++] = 0;
}

void close_cell(void)
{
    if (!g_st->cell_open) return;
    PUT_LITERAL("\r\n>\r\n");
    g_st->cell_open = 0;
}

void table_token(uint8_t code, uint8_t sub)
{
    AmiExportState* st = g_st;
    if (!st->in_table) return;
    bool row = (code == TK_GROUP_TABLE && sub == TK_TABLE_ROW) ||
               (code == TK_GROUP_TABLEPG && (sub == TK_TABLEPG_ROW_SOFT || sub == TK_TABLEPG_ROW_HARD));
    bool end = sub == TK_TABLE_OFF;
    if (row) {
        st->table_row++;
        row_borders((const TableRowRecord*)g_cc->token->data);
    } else if (code == TK_GROUP_TABLE && sub == TK_TABLE_CELL) {
        const TableCellRecord* c = (const TableCellRecord*)g_cc->token->data;
        if (c->col_span & CELL_ROW_SPAN_CONT) return;  // covered by the cell above: no cell line
        close_cell();
        uint8_t align = (c->flags & CELL_OWN_ALIGN) ? c->align : 0;
        static const uint8_t FORMAT[5] = {8, 32, 24, 16, 16};
        uint8_t down = c->row_span ? (uint8_t)(c->row_span - 1) : 0;
        uint8_t across = (uint8_t)(c->col_span & CELL_SPAN_MASK);
        across = across ? (uint8_t)(across - 1) : 0;
        // The cell's line: row, column, format, rows and columns spanned, 0, line styles, 1, the flag.
        uint8_t line[8 * 12 + 8];
        uint32_t n = decimal(line, st->table_row ? st->table_row - 1 : 0);
        line[n++] = ',';
        n += decimal(line + n, c->column);
        line[n++] = ',';
        n += decimal(line + n, FORMAT[align <= 4 ? align : 0]);
        line[n++] = ',';
        n += decimal(line + n, down);
        line[n++] = ',';
        n += decimal(line + n, across);
        memcpy(line + n, ",0,", 3);
        n += 3;
        n += decimal(line + n, line_styles(c->column < 64 ? st->row_border[c->column] : 0));
        memcpy(line + n, ",1,", 3);
        n += 3;
        line[n++] = (c->flags & 0x40) ? '1' : '0';
        line[n++] = '\r';
        line[n++] = '\n';
        put_bytes(line, n);
        st->cell_open = 1;
        st->text_written = 1;
    } else if (end) {
        close_cell();
        PUT_LITERAL("\t[e]\r\n");
        st->in_table = 0;
        anchor_code('t');
        PUT_LITERAL("\r\n\r\n");
        st->text_written = 0;
        st->para_open = 0;
    }
}

// A font change: the face (without the characters that would end the code) and the size.
void font_change(const FontDescriptor* f)
{
    AmiExportState* st = g_st;
    const char* name = f->output_name[0] ? f->output_name : f->face_name;
    uint8_t n = 0;
    for (uint8_t i = 0; name[i] && i < 118 && n < AMI_FACE_NAME_MAX; ++i)
        if (name[i] != ',' && name[i] != '>' && name[i] != '<' && (uint8_t)name[i] >= ' ') st->face[n++] = name[i];
    st->face[n] = 0;
    st->size = f->point_size ? (f->point_size / 50) * 20 : 240;
    st->font_code_length = 0;
    // The style's own font needs no code.
    bool plain = st->size == 240 && !st->rgb[0] && !st->rgb[1] && !st->rgb[2] &&
                 (!strncmp(f->face_name, "Tms Rmn", 8) || !strcmp(st->face, "Tms Rmn"));
    st->font_set = plain ? 0 : 1;
    if (st->text_written || st->para_open) font_code();  // inside the paragraph, back to plain too
}

// A code's text: printable characters other than those that end or open a code; extended
// characters (marked quadruples) are left out.
void code_text(const char* text, uint16_t max, bool bars_as_commas)
{
    for (uint16_t i = 0; i < max && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        if (b == EXT_CHAR_MARK) {
            i = (uint16_t)(i + 3);
            continue;
        }
        if (bars_as_commas && b == '|') b = ',';
        if (b >= ' ' && b < 0x7F && b != '<' && b != '>') put(b);
    }
}

// A bookmark: its name, then the name again behind '~' (the pair's second mark).
void bookmark(const BookmarkRecord* r, uint16_t length)
{
    uint16_t n = length > 1 ? (uint16_t)(length - 1) : 0;
    if (n > sizeof r->name) n = sizeof r->name;
    char name[18];
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && k < 17; ++i) {
        uint8_t b = (uint8_t)r->name[i];
        if (b == EXT_CHAR_MARK) {
            i = (uint16_t)(i + 3);
            continue;
        }
        if (!b) break;
        if (b > ' ' && b < 0x7F && b != '<' && b != '>' && b != '~') name[k++] = (char)b;
    }
    name[k] = 0;
    if (!k) return;
    begin_paragraph();
    PUT_LITERAL("<:Z");
    put_text(name);
    PUT_LITERAL("><:Z~");
    put_text(name);
    put('>');
}

void dde_link(const DdeLinkRecord* r)
{
    begin_paragraph();
    PUT_LITERAL("<:e");
    code_text(r->link_text, sizeof r->link_text, true);
    put('>');
}

void box(uint8_t sub)
{
    AmiExportState* st = g_st;
    if (sub != TK_BOX_TEXT || st->in_table || st->in_note || st->in_hf) {
        st->skip_box = (uint8_t)!st->skip_box;  // other boxes: their contents (captions) go on in place
        return;
    }
    if (!st->in_box) {
        st->in_box = 1;
        const BoxRecord* r = (const BoxRecord*)g_cc->token->data;
        int32_t w = r->width ? ami_units_to_twips(r->width) : 2880, h = r->height ? ami_units_to_twips(r->height) : 1440;
        frame_head(AMI_FRAME_FLAGS_TEXT, ami_units_to_twips(r->h_offset), ami_units_to_twips(r->v_offset), w, h);
        st->target = TO_FRAMES;
        PUT_LITERAL("\t[txt]\r\n");
        st->text_written = 0;
        st->para_open = 0;
    } else {
        PUT_LITERAL("\r\n>\r\n");
        st->in_box = 0;
        anchor_code('A');
    }
}

void bracket_text(const char* open, bool* flag_open)
{
    if (!*flag_open) {
        begin_paragraph();
        put_text(open);
        *flag_open = true;
    } else {
        put('>');
        *flag_open = false;
    }
    g_st->text_written = 1;
}

// A note: colon code 'F', its paragraphs in the style "Footnote", closed after a paragraph end.
void note(uint8_t sub)
{
    AmiExportState* st = g_st;
    if (!st->in_note) {
        begin_paragraph();
        PUT_LITERAL("<:F\r\n@" AMI_NOTE_STYLE "@");
        st->in_note = 1;
        st->notes_seen |= sub == TK_NOTE_ENDNOTE ? 2 : 1;
        st->text_written = 1;
        return;
    }
    put_text(st->text_written ? "\r\n\r\n>" : ">");
    st->in_note = 0;
    st->text_written = 1;
}

// The end of a header or footer written to the held stream: back to the text it stood in.
void end_held_header(void)
{
    AmiExportState* st = g_st;
    if (!st->hf_held) return;
    st->hf_held = 0;
    st->target = st->held_saved_target;
    st->text_written = st->held_text_written;
    st->para_open = st->held_para_open;
}


// Held headers and footers go into the body once the body is written again, outside every note,
// frame and table; the held stream is then closed (a new one is opened when needed).
void write_held(void)
{
    AmiExportState* st = g_st;
    if (!st->held || st->in_note || st->in_box || st->in_table || st->in_hf || st->target != TO_BODY) return;
    if (!st->line_start) PUT_LITERAL("\r\n");
    Status s = copy_stream(st->held, st->body);
    if (s && !st->write_status) st->write_status = s;
    g_sv->close_file(&st->held);
    st->held = nullptr;
    st->text_written = 1;
}

void header_footer(uint8_t sub)
{
    AmiExportState* st = g_st;
    bool footer = sub == TK_HF_FOOTER_A || sub == TK_HF_FOOTER_B;
    if (st->in_hf) {
        put('>');
        st->in_hf = 0;
        st->text_written = 1;
        end_held_header();
        return;
    }
    uint8_t occurrence = g_cc->token->data[0];
    int32_t e = occurrence == HF_EVEN_PAGES ? 5 : occurrence == HF_ODD_PAGES ? 9 : 13;
    if (footer) e++;
    if (st->in_note || st->in_box || st->in_table) {
        // A body code: it cannot stand in the note, frame or table text, so it is held and
        // written to the body after them.
        if (!st->held && status_low(g_sv->open_file(&st->held, nullptr, FILE_WRITE)) != ST_OK) {
            st->held = nullptr;
            st->in_hf = 2;  // its text is dropped up to its closing token
            st->skip_depth = 1;
            report_loss(g_cc, ST_LEFT_OUT, 1, "header or footer inside a table, note or frame");
            return;
        }
        st->hf_held = 1;
        st->held_saved_target = st->target;
        st->held_text_written = st->text_written;
        st->held_para_open = st->para_open;
        st->target = TO_HELD;
    } else {
        begin_paragraph();
    }
    put_text(footer ? "<:h<*" : "<:H<*");
    put((uint8_t)(e + 32));
    put('>');
    st->in_hf = 1;
    st->text_written = 1;
    if (occurrence == HF_DISCONTINUE) {  // an empty part ends the earlier one
        put('>');
        st->in_hf = 0;
        st->skip_depth = 0;
        st->in_hf = 2;
        end_held_header();
    }
}


// ---- paragraph numbers, dates, page numbers, tabs and columns ---------------------------------------

// The escape character of a number style: ':' digits, '=' upper and '>' lower letters, ';' upper and
// '<' lower roman.
char number_escape(char style)
{
    switch (style) {
    case '1': return ':';
    case 'A': return '=';
    case 'I': return ';';
    case 'a': return '>';
    case 'i': return '<';
    default: return 0;
    }
}

void numbering_template(const NumberingDefinition* d)
{
    AmiExportState* st = g_st;
    bool wide = true;  // 16-bit level characters, or 24 single bytes
    for (int i = 1; i < 48; i += 2)
        if (d->level_chars_narrow[i]) wide = false;
    for (int i = 0; i < 24; ++i) {
        uint16_t c = wide ? d->level_chars[i] : d->level_chars_narrow[i];
        st->numbering[i] = c >= ' ' && c < 0x7F && c != '<' && c != '>' && c != '@' ? (char)c : ' ';
    }
    st->numbering_set = 1;
}

// A numbered paragraph: its style holds the outline level and the level's bullet line.
void paragraph_number(uint8_t level)
{
    AmiExportState* st = g_st;
    static const char* const DEFAULTS[8] = {"<*;>.", "<*=>.", "<*:>.", "<*>>.", "(<*:>)", "(<*>>)", "(<*<>)", "(<*=>)"};
    if (level > 7) level = 7;
    char* b = st->para.bullet;
    memset(b, 0, sizeof st->para.bullet);
    const char* t = st->numbering + 3 * level;
    char escape = st->numbering_set ? number_escape(t[1]) : 0;
    if (escape) {
        int n = 0;
        if (t[0] != ' ') b[n++] = t[0];
        b[n++] = '<';
        b[n++] = '*';
        b[n++] = escape;
        b[n++] = '>';
        if (t[2] != ' ') b[n++] = t[2];
    } else {
        strcpy(b, DEFAULTS[level]);
    }
    st->para.level = (uint8_t)(level + 1);
}

// A date or time: the letter of the matching template (its '%' and '$' markers left aside), 'b'
// when none matches; the time of day as colon code 'b'.
void date_code(const char* tmpl, uint16_t length)
{
    char plain[64];
    uint16_t n = 0;
    bool date = false, time = false;
    if (length == 0 || length > sizeof plain) length = sizeof plain;
    for (uint16_t i = 0; i < length && tmpl[i] && n < sizeof plain - 1; ++i) {
        char c = tmpl[i];
        if (c == '%' || c == '$') continue;
        if (c >= '1' && c <= '6') date = true;
        if (c >= '7' && c <= '9') time = true;
        plain[n++] = c;
    }
    plain[n] = 0;
    if (!date && !time) date = true;
    begin_paragraph();
    if (date) {
        char letter = 'b';
        for (int i = 0; i < 12; ++i)
            if (!strcmp(plain, AMI_DATE_TEMPLATES[i])) {
                letter = (char)('a' + i);
                break;
            }
        PUT_LITERAL("<:D");
        put((uint8_t)letter);
        put('>');
    }
    if (time) PUT_LITERAL("<:b<* >>");
    g_st->text_written = 1;
}

// Colon code 'P': 1, the numeral style (1 arabic, I and i roman), the first page number, the text
// that goes with the number.
void page_number_code(const uint8_t* d, uint16_t length)
{
    begin_paragraph();
    PUT_LITERAL("<:P1,");
    put((uint8_t)(g_st->page_style == PAGE_STYLE_UPPER_ROMAN ? 'I' : g_st->page_style == PAGE_STYLE_LOWER_ROMAN ? 'i' : '1'));
    put(',');
    put_number(g_st->page_start ? g_st->page_start : 1);
    put(',');
    if (length > 30) length = 30;
    for (uint16_t i = 0; i < length && d[i]; ++i)
        if (d[i] >= ' ' && d[i] < 0x7F && d[i] != '<' && d[i] != '>' && d[i] != ',') put(d[i]);
    put('>');
    g_st->text_written = 1;
}

// Colon code 'R': the stops at or right of the left margin, positions from it in twips; kinds 0..3
// as kind + 1, dot leaders with bit 0x8000.
void tab_ruler(const TabSetRecord* t)
{
    AmiExportState* st = g_st;
    int32_t base = t->base == TABSET_ABSOLUTE ? ami_twips_to_units(st->page.margin_left) : t->base;
    uint8_t count = 0;
    for (uint8_t i = 0; i < TABSET_STOPS && t->pos[i] != TABSET_NO_STOP; ++i)
        if ((int32_t)t->pos[i] >= base) ++count;
    PUT_LITERAL("<:R");
    if (count) {
        PUT_LITERAL("1,");
        put_number(count);
        for (uint8_t i = 0; i < TABSET_STOPS && t->pos[i] != TABSET_NO_STOP; ++i) {
            if ((int32_t)t->pos[i] < base) continue;
            uint8_t k = tabset_stop_kind(t, i);
            int32_t kind = (k & 3) + 1;
            if (k & TABSTOP_DOT_LEADER) kind |= 0x8000;
            put(',');
            put_number(kind);
            put(',');
            put_number(ami_units_to_twips((int32_t)t->pos[i] - base));
        }
    }
    put('>');
}

// The page layout's text columns. Ami Pro sets columns per page layout: a layout that differs goes
// out at the next page break.
void columns_definition(const ColumnDefinition* d)
{
    AmiExportState* st = g_st;
    uint8_t n = (uint8_t)(d->count_flags & 0x1F);
    if (n > 24) n = 24;
    st->page.column_count = n;
    for (uint8_t i = 0; i < 2 * n; ++i) st->page.column_edges[i] = (uint16_t)ami_units_to_twips(d->edges[i]);
}

// A tab of an aligned kind sets the line's alignment; a margin release moves no text on.
void tab_token(uint8_t kind)
{
    AmiExportState* st = g_st;
    char align = 0;
    if (kind == TAB_FLUSH_RIGHT) align = 'A';
    else if (kind == TAB_CENTER_STOP || kind == TAB_CENTER_MARGINS) align = 'B';
    else if (kind == TAB_MARGIN_RELEASE) return;
    begin_paragraph();
    if (align) {
        PUT_LITERAL("<+");
        put((uint8_t)align);
        put('>');
        st->line_align = 1;
        return;
    }
    put('\t');
    st->text_written = 1;
}

// The end of an aligned item: back to the paragraph's alignment.
void end_alignment(void)
{
    AmiExportState* st = g_st;
    if (!st->line_align) return;
    PUT_LITERAL("<+");
    put((uint8_t)(st->align_char ? st->align_char : '@'));
    put('>');
    st->line_align = 0;
}

void set_alignment(char code)
{
    AmiExportState* st = g_st;
    st->align_char = code;
    if (st->text_written || st->para_open) {  // inside the paragraph: at once
        PUT_LITERAL("<+");
        put((uint8_t)(st->align_char ? st->align_char : '@'));
        put('>');
    }
}

// Tokens that set the document's own values: they may come before its head without ending it.
bool document_level(uint8_t code, uint8_t sub)
{
    if (code == TK_WIDOW_ORPHAN_ON || code == TK_WIDOW_ORPHAN_OFF) return true;
    if (code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_AUX) return true;
    if (code == TK_GROUP_MISC && sub == TK_MISC_KERNING) return true;
    return code == TK_GROUP_DOC || code == TK_GROUP_MARK;
}

void layout_section(const AmiLayoutValues* v, uint16_t number);

// A page break; when the page values differ from the layout in force, the break starts a new
// layout, written to the layout stream under its number.
void page_break(void)
{
    AmiExportState* st = g_st;
    st->paged = 1;
    st->page.suppress = 0;  // a suppression holds for its page only
    st->break_due = 1;
}

// The page values that may follow a page break and still belong to the page it starts.
bool page_value(uint8_t code, uint8_t sub)
{
    if (code == TK_GROUP_PAGEFMT)
        return sub == TK_PAGEFMT_LR_MARGINS || sub == TK_PAGEFMT_TB_MARGINS || sub == TK_PAGEFMT_PAGE_SIZE ||
               sub == TK_PAGEFMT_SUPPRESS;
    if (code == TK_GROUP_DEF) return sub == TK_DEF_COLUMNS;
    if (code == TK_GROUP_DOC) return sub == TK_DOC_BINDING;
    return code == TK_COLUMNS_ON;
}

// The page break written once the values of the page it starts are known: with a new layout when
// they differ from the layout in force.
void write_page_break(void)
{
    AmiExportState* st = g_st;
    st->break_due = 0;
    if (st->head_fixed && memcmp(&st->page, &st->written, sizeof st->page)) {
        st->written = st->page;
        ++st->layout_number;
        PUT_LITERAL("<:p</@>");
        put_number(st->layout_number);
        put('>');
        uint8_t target = st->target;
        st->target = TO_LAYOUTS;
        layout_section(&st->page, st->layout_number);
        st->target = target;
    } else {
        PUT_LITERAL("<:p<* >>");
    }
    st->text_written = 1;
    paragraph_end();
}

// A text run: its plain pieces as they are, the bytes between them escaped.
XLAT_NOINLINE void text_token(const TokenRecord* tk)
{
    uint16_t n = tk->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : tk->length;
    const uint8_t* d = tk->data;
    if (n) begin_paragraph();
    for (uint16_t i = 0; i < n;) {
        uint16_t k = plain_text(d + i, (uint16_t)(n - i));
        if (k) {
            i = (uint16_t)(i + k);
            continue;
        }
        put_char(d[i++]);
    }
}

// The end of a paragraph, or of a line inside a table cell.
void hard_return(void)
{
    AmiExportState* st = g_st;
    if (st->in_table && st->cell_open) PUT_LITERAL("\r\n\r\n");
    else paragraph_end();
    if (st->toc_level) st->toc_level = 0;
}

XLAT_NOINLINE Status dispatch_other(ConvControl* cc)
{
    AmiExportState* st = g_st;
    TokenRecord* tk = cc->token;
    uint8_t code = tk->code, sub = tk->sub_code;
    const uint8_t* d = tk->data;
    if (st->break_due && !page_value(code, sub)) write_page_break();
    if (code >= TK_GROUP_PAGEFMT) {  // the groups that open or close what is not written as it comes
        if (st->in_hf == 2 && code == TK_GROUP_HF) {  // the closing token of a discontinue
            st->in_hf = 0;
            st->skip_depth = 0;
            return st->write_status;
        }
        // Watermarks, hidden text and the long form of authorities are not written.
        bool hidden = code == TK_GROUP_MARK && sub == TK_MARK_HIDDEN;
        if ((code == TK_GROUP_HF && sub >= TK_HF_WATERMARK_A) || hidden ||
            (code == TK_GROUP_GEN && sub == TK_GEN_TOA_ENTRY && d[0] != ' ')) {
            if (hidden) {  // hidden text: 0 starts it, HIDDEN_OFF ends it
                st->skip_depth = (d[0] & HIDDEN_OFF) ? 0 : 1;
                if (st->skip_depth) report_loss(g_cc, ST_LEFT_OUT, 1, "hidden text");
            } else {
                st->skip_depth = st->skip_depth ? 0 : 1;
                if (st->skip_depth && code == TK_GROUP_HF) report_loss(g_cc, ST_LEFT_OUT, 1, "watermark");
            }
            return st->write_status;
        }
        if (code == TK_GROUP_MISC && sub == TK_MISC_COMMENT) {
            bool open = st->in_comment != 0;
            bracket_text("<:N", &open);
            st->in_comment = open ? 1 : 0;
            return st->write_status;
        }
    }
    if (st->skip_depth && !(code == TK_GROUP_BOX)) return st->write_status;
    if (!st->head_fixed && !st->initial_codes && !document_level(code, sub)) {
        st->head_fixed = 1;
        st->first = st->page;
        st->written = st->page;
    }
    switch (code) {
    case TK_TEXT: text_token(tk); break;
    case TK_PAGE_NUMBER: page_number_code(d, tk->length); break;
    case TK_INDENT:
        begin_paragraph();
        if (!st->text_written) {  // the paragraph's indent
            const IndentData* in = (const IndentData*)d;
            int32_t all = ami_units_to_twips(in->indent) - st->page.margin_left;
            PUT_LITERAL("<:I");
            put_number(all > 0 ? all : 720);
            PUT_LITERAL(",0,0>");
        } else {
            put('\t');
            st->text_written = 1;
        }
        break;
    case TK_TAB: tab_token(d[0]); break;
    case TK_END_ALIGN: case TK_END_ALIGN_ALT: end_alignment(); break;
    case TK_JUSTIFY_ON: set_alignment('C'); break;
    case TK_JUSTIFY_OFF: set_alignment(0); break;
    case TK_HYPHENATION_ON: st->para.hyphenate = 1; break;
    case TK_HYPHENATION_OFF: st->para.hyphenate = 0; break;
    case TK_BLOCK_PROTECT:
        if (!(d[0] & BLOCK_PROTECT_END) && !st->text_written) st->para.keep = 1;
        break;
    case TK_COLUMNS_ON:
        st->in_columns = 1;
        // Before the first page break the first layout takes the columns where they are switched on.
        if (st->page.column_count >= 2 && !st->paged && st->first.column_count < 2) {
            st->first.column_count = st->page.column_count;
            memcpy(st->first.column_edges, st->page.column_edges, sizeof st->first.column_edges);
            st->written.column_count = st->first.column_count;
            memcpy(st->written.column_edges, st->first.column_edges, sizeof st->written.column_edges);
        }
        break;
    case TK_COLUMNS_OFF: case TK_COLUMNS_END_EOL: case TK_COLUMNS_END_EOP: st->in_columns = 0; break;
    case TK_TAB_CHAR:
        begin_paragraph();
        put('\t');
        st->text_written = 1;
        break;
    case TK_HARD_RETURN: case TK_HARD_RETURN_SOFT_PAGE: hard_return(); break;
    case TK_SOFT_RETURN: case TK_SOFT_PAGE: PUT_LITERAL(" \r\n"); break;
    case TK_HARD_PAGE:
        if (st->in_columns && !st->in_note && !st->in_hf && !st->in_box && !st->in_table) {
            begin_paragraph();
            PUT_LITERAL("<:c>");
            st->text_written = 1;
            paragraph_end();
        } else if (!st->in_note && !st->in_hf && !st->in_box && !st->in_table) {
            page_break();
        }
        break;
    case TK_HARD_SPACE: begin_paragraph(); put(' '); st->text_written = 1; break;
    case TK_HYPHEN: case TK_HYPHEN_EOL: case TK_HYPHEN_EOP: begin_paragraph(); put('-'); st->text_written = 1; break;
    case TK_SOFT_HYPHEN: case TK_SOFT_HYPHEN_EOL: case TK_SOFT_HYPHEN_EOP: PUT_LITERAL("<*7>"); break;
    case TK_EXT_CHAR: ext_char(d[1], d[0]); break;
    case TK_HYPH_ALT_CHAR: {
        const HyphAltCharData* h = (const HyphAltCharData*)d;
        ext_char(ext_char_set(h->normal), ext_char_number(h->normal));
        break;
    }
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_GROUP_NOTE:
        if (st->in_hf || st->in_box || st->in_table) break;
        note(sub);
        break;
    case TK_WIDOW_ORPHAN_ON: st->doc_flags |= 0x02; break;
    case TK_WIDOW_ORPHAN_OFF: st->doc_flags &= (uint8_t)~0x02; break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_KERNING) st->doc_flags = (uint8_t)(d[0] ? st->doc_flags | 0x01 : st->doc_flags & ~0x01);
        break;
    case TK_GROUP_HF: header_footer(sub); break;
    case TK_GROUP_BOX: box(sub); break;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_TABLE) table_definition();
        else if (sub == TK_DEF_COLUMNS) columns_definition((const ColumnDefinition*)d);
        else if (sub == TK_DEF_PARANUM) numbering_template((const NumberingDefinition*)d);
        else if (sub == TK_DEF_FOOTNOTE_OPTS) st->notes_seen &= (uint8_t)~2;
        else if (sub == TK_DEF_ENDNOTE_OPTS) st->notes_seen = 2;
        else if (sub == TK_DEF_DDE_LINK) dde_link((const DdeLinkRecord*)d);
        else if (sub == TK_DEF_DDE_END) {
            begin_paragraph();
            PUT_LITERAL("<:e>");
        }
        break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_BOOKMARK && !(d[0] & 0x04)) bookmark((const BookmarkRecord*)d, tk->length);
        else if (sub == TK_MARK_PARA_SPACING && !st->text_written) {
            const ParaSpacingRecord* r = (const ParaSpacingRecord*)d;
            st->para.above = ami_units_to_twips(r->before);
            st->para.below = ami_units_to_twips(r->after);
        }
        break;
    case TK_GROUP_TABLE: case TK_GROUP_TABLEPG: table_token(code, sub); break;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_MARK_BEGIN && d[0] < 3 && !(d[0] & GEN_MARK_LIST_BITS)) st->toc_level = (uint8_t)(d[0] + 1);
        else if (sub == TK_GEN_DEFINE && (d[0] >> 4) != 1) st->generated = 1;
        break;
    case TK_END_GENERATED: st->generated = 0; break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            date_code((const char*)d, tk->length);
        } else if (sub == TK_DISP_PAGENUM) {
            page_number_code(d, tk->length);
        } else if (sub == TK_DISP_PARANUM) {
            if (!st->text_written && !st->in_note && !st->in_hf) paragraph_number((uint8_t)(d[0] & PARANUM_LEVEL_MASK));
        } else if (sub == TK_DISP_OVERSTRIKE) {
            begin_paragraph();
            PUT_LITERAL("<:O");
            uint16_t n = tk->length > 30 ? 30 : tk->length;
            for (uint16_t i = 0; i < n; ++i)
                if (d[i] >= 0x21 && d[i] < 0x7F && d[i] != '<' && d[i] != '>') {
                    put('+');
                    put(d[i]);
                }
            put('>');
            st->text_written = 1;
        }
        break;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_CHANGE) font_change((const FontDescriptor*)d);
        else if (sub == TK_FONT_COLOR) {
            memcpy(st->rgb, d, 3);
            st->font_code_length = 0;
            st->font_set = 1;
            if (st->text_written || st->para_open) font_code();
        }
        break;
    case TK_GROUP_PAGEFMT:
        if (sub == TK_PAGEFMT_LINE_SPACING) {
            uint16_t v = (uint16_t)(d[0] | d[1] << 8);
            uint16_t was = st->spacing;
            st->spacing = v == SPACING_SINGLE || v == 0 ? 0 : v;
            if (st->spacing != was && (st->text_written || st->para_open)) spacing_code();
        } else if (sub == TK_PAGEFMT_JUSTIFY) {
            static const char CODES[4] = {0, 'C', 'B', 'A'};
            st->align_char = d[0] < 4 ? CODES[d[0]] : 0;
            if (st->text_written || st->para_open) {  // inside the paragraph: at once
                PUT_LITERAL("<+");
                put((uint8_t)(st->align_char ? st->align_char : '@'));
                put('>');
            }
        } else if (sub == TK_PAGEFMT_TAB_SET) {
            if (st->text_written || st->para_open) {
                tab_ruler((const TabSetRecord*)d);
            } else {
                // A tab set already due goes out ahead of this one, once the paragraph begins.
                if (st->tab_set_due &&
                    (st->tabs || status_low(g_sv->open_file(&st->tabs, nullptr, FILE_WRITE)) == ST_OK)) {
                    uint8_t target = st->target;
                    st->target = TO_TABS;
                    tab_ruler(&st->tab_set);
                    st->target = target;
                } else if (st->tab_set_due) {
                    st->tabs = nullptr;
                    report_loss(g_cc, ST_LEFT_OUT, 1, "tab sets replaced before a paragraph");
                }
                memcpy(&st->tab_set, d, sizeof st->tab_set);
                st->tab_set_due = 1;
            }
        } else if (sub == TK_PAGEFMT_LR_MARGINS) {
            const LeftRightMargins* m = (const LeftRightMargins*)d;
            st->page.margin_left = (uint16_t)ami_units_to_twips(m->left);
            st->page.margin_right = (uint16_t)ami_units_to_twips(m->right);
        } else if (sub == TK_PAGEFMT_TB_MARGINS) {
            const TopBottomMargins* m = (const TopBottomMargins*)d;
            st->page.margin_top = (uint16_t)ami_units_to_twips(m->top);
            st->page.margin_bottom = (uint16_t)ami_units_to_twips(m->bottom);
        } else if (sub == TK_PAGEFMT_PAGE_SIZE) {
            const PageSizeRecord* p = (const PageSizeRecord*)d;
            if (p->height && p->width) {
                st->page.page_height = (uint16_t)ami_units_to_twips(p->height);
                st->page.page_width = (uint16_t)ami_units_to_twips(p->width);
            }
            st->page.landscape = p->landscape ? 1 : 0;
        } else if (sub == TK_PAGEFMT_SUPPRESS) {
            st->page.suppress = (uint8_t)(d[0] & 0x3C);
        }
        break;
    case TK_GROUP_SET:
        if (sub == TK_SET_UNDERLINE_MODE) {
            st->word_underline = d[0] == 0 ? 1 : 0;  // neither blanks nor tabs underlined
        } else if (sub == TK_SET_PAGE_NUMBER) {
            st->page_start = ((const PageNumberRecord*)d)->number;
            st->page_style = (uint8_t)(((const PageNumberRecord*)d)->style & ~PAGE_STYLE_GIVEN);
        } else if (sub == TK_SET_LINE_NUMBERING) {
            const LineNumberingRecord* r = (const LineNumberingRecord*)d;
            uint8_t interval = (uint8_t)(r->flags & LINENUM_INTERVAL_MASK);
            uint8_t f = 0;
            if (r->flags & LINENUM_ON) {
                f = (uint8_t)(0x01 | ((r->flags & LINENUM_RESTART_PAGE) ? 0x10 : 0));
                f |= interval <= 1 ? 0x02 : interval == 2 ? 0x04 : interval == 5 ? 0x08 : 0x20;
            }
            st->line_numbering = f;
            st->line_interval = interval;
        } else if (sub == TK_SET_SPACING) {
            uint16_t v = ((const SpacingRecord*)d)->word_spacing;
            st->para.percent = (int16_t)(v == 100 || v == 0 ? 0 : v < 100 ? 90 : 115);
        } else if (sub == TK_SET_LANGUAGE)
            for (const AmiLanguage& l : AMI_LANGUAGES)
                if (l.code[0] == (char)d[0] && l.code[1] == (char)d[1]) st->language = l.number;
        break;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_SUMMARY) {
            const SummaryRecord* r = (const SummaryRecord*)d;
            memcpy(st->subject, r->subject, sizeof st->subject - 1);
            memcpy(st->title, r->title, sizeof st->title - 1);
            memcpy(st->author, r->author, sizeof st->author - 1);
            memcpy(st->typist, r->typist, sizeof st->typist - 1);
            st->have_summary = 1;
        } else if (sub == TK_DOC_INITIAL_CODES) {
            st->initial_codes = (uint8_t)!st->initial_codes;
        } else if (sub == TK_DOC_BINDING) {
            st->page.gutter = (uint16_t)ami_units_to_twips(((const BindingRecord*)d)->gutter);
        } else if (sub == TK_DOC_INITIAL_FONT) {
            const FontDescriptor* f = &((const InitialFontRecord*)d)->font;
            const char* name = f->output_name[0] ? f->output_name : f->face_name;
            uint8_t n = 0;
            for (uint8_t i = 0; name[i] && i < 118 && n < AMI_FACE_NAME_MAX; ++i)
                if (name[i] != '(' && (uint8_t)name[i] >= ' ') st->base_face[n++] = name[i];
            st->base_face[n] = 0;
            if (f->point_size) st->base_size = (f->point_size / 50) * 20;
        }
        break;
    default: break;
    }
    if (st->held) write_held();
    return st->write_status;
}

Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    AmiExportState* st = g_st;
    const TokenRecord* tk = cc->token;
    // Text and paragraph ends once the body has begun, most of the tokens: none of the general
    // path's tests apply (no page break waits, nothing is skipped, no header or footer is held).
    if (st->head_fixed && !st->break_due && !st->skip_depth && !st->held) {
        if (tk->code == TK_TEXT) {
            text_token(tk);
            return st->write_status;
        }
        if (tk->code == TK_HARD_RETURN) {
            hard_return();
            return st->write_status;
        }
    }
    return dispatch_other(cc);
}

// ---- assembly ---------------------------------------------------------------------------------------

void write_head(void)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("[files]\r\n[charset]\r\n");
    value_line(82);
    uint16_t page = g_cc->export_driver->code_page;
    text_line(page == 932 ? "SHIFTJIS (Windows)" : page == 938 ? "CHINESEBIG5 (Windows)" : "ANSI (Windows, IBM CP 1252)");
    if (st->have_summary) {
        PUT_LITERAL("[desc]\r\n");
        const char* texts[5] = {st->subject, st->title, st->author, st->typist, ""};
        for (const char* t : texts) text_line(t);
        for (int i = 0; i < 15; ++i) PUT_LITERAL("\r\n");
        value_line(1);
    }
    PUT_LITERAL("[toc]\r\n\tTOC 1\r\n\tTOC 2\r\n\tTOC 3\r\n\r\n\r\n\r\n");
    value_line(63);
    PUT_LITERAL("[prn]\r\n\tPCL / HP LaserJet\r\n[lang]\r\n");
    value_line(st->language ? st->language : 1);
    PUT_LITERAL("[fopts]\r\n");
    value_line(st->notes_seen == 2 ? 5 : 4);  // notes that are all endnotes stay endnotes
    value_line(1);
    value_line(2880);
    value_line(0);
    PUT_LITERAL("[lnopts]\r\n");
    value_line(st->line_numbering);
    if (st->line_numbering & 0x20) value_line(st->line_interval);
    text_line("Body Text");
    PUT_LITERAL("[docopts]\r\n");
    value_line(5);
    value_line(st->doc_flags);
}

void write_style(const char* name, const AmiParaValues* v)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("[tag]\r\n");
    text_line(name);
    value_line(2);
    PUT_LITERAL("\t[fnt]\r\n");
    text_line(st->base_face[0] ? st->base_face : "Tms Rmn", 2);
    value_line(st->base_size ? st->base_size : 240, 2);
    value_line(0, 2);
    value_line(32768, 2);
    PUT_LITERAL("\t[algn]\r\n");
    value_line(v->hyphenate ? 1 | AMI_ALIGN_HYPHENATE : 1, 2);
    value_line(1, 2);
    value_line(0, 2);
    value_line(v->level ? 360 * v->level : 0, 2);  // the number's first-line indent
    value_line(0, 2);
    PUT_LITERAL("\t[spc]\r\n");
    const int32_t spc[] = {33, 273, 1, v->above, v->below, 1, v->percent ? v->percent : 100};
    value_lines(spc, 2);
    PUT_LITERAL("\t[brk]\r\n");
    value_line(v->keep ? 0 : 4, 2);
    PUT_LITERAL("\t[line]\r\n");
    static const int32_t LINE[] = {8, 0, 1, 0, 1, 1, 1, 10, 10, 1};
    value_lines(LINE, 2);
    PUT_LITERAL("\t[" AMI_STYLE_NUMBERING "]\r\n");
    value_line(0, 2);
    value_line(v->level, 2);
    if (v->bullet[0]) {
        PUT_LITERAL("\t\t");
        for (const char* b = v->bullet; *b; ++b) put((uint8_t)*b);
    }
    PUT_LITERAL("\r\n");
    static const int32_t NUMBERING[] = {0, 1, 0, 0, 2, 0, 0};
    value_lines(NUMBERING, 2);
    PUT_LITERAL("\t[nfmt]\r\n");
    static const int32_t NFMT[] = {272, 1, 2};
    value_lines(NFMT, 2);
    PUT_LITERAL("\t\t.\r\n\t\t,\r\n\t\t$\r\n");
}

// The styles: "Body Text", the three contents levels, then every "Style #" the body used.
void write_styles(void)
{
    AmiExportState* st = g_st;
    static const AmiParaValues PLAIN = {};
    write_style("Body Text", &PLAIN);
    write_style("TOC 1", &PLAIN);
    write_style("TOC 2", &PLAIN);
    write_style("TOC 3", &PLAIN);
    for (uint16_t i = 0; i < st->style_count; ++i) write_style(st->styles[i].name, &st->styles[i].values);
}

// One page's values: size, margins, then the text columns (or one column of the text width with
// ten tab stops).
void layout_page(const AmiLayoutValues* v, uint16_t left, uint16_t right)
{
    const int32_t values[] = {v->page_height, v->page_width, 1, left, v->margin_bottom, 1,
                              v->margin_top, right, 0, 0, 0, 0, 0, 2};
    value_lines(values, 2);
    if (v->column_count >= 2) {
        value_line(v->column_count, 2);
        for (uint8_t i = 0; i < 2 * v->column_count; ++i) value_line(v->column_edges[i], 2);
    } else {
        value_line(1, 2);
    }
}

uint16_t layout_flags(const AmiLayoutValues* v)
{
    uint16_t f = AMI_LAYOUT_FLAGS;
    if (v->suppress & 0x0C) f |= AMI_LAYOUT_SUPPRESS_LOW;
    if (v->suppress & 0x30) f |= AMI_LAYOUT_SUPPRESS_HIGH;
    if (v->landscape) f |= AMI_LAYOUT_LANDSCAPE;
    if (v->page_height > AMI_OVERSIZE_TWIPS || v->page_width > AMI_OVERSIZE_TWIPS) f |= AMI_LAYOUT_OVERSIZE;
    return f;
}

// The frame of one header or footer part of a page layout, with an empty text: the headers and
// footers themselves are codes in the body. Headers span the top margin, footers the bottom one.
void layout_hf_frame(const char* name, int32_t flags, const AmiLayoutValues* v, bool footer)
{
    int32_t height = v->page_height, width = v->page_width;
    int32_t top = footer ? height - v->margin_bottom : 0, bottom = footer ? height : v->margin_top;
    int32_t inner = footer ? 360 : 72, outer = footer ? height - 1368 : 360;
    int32_t text_width = width - v->margin_left - v->margin_right;
    put('\t');
    put_text(name);
    PUT_LITERAL("\r\n\t[lyfrm]\r\n");
    const int32_t frame[] = {1, flags, 0, top, width, bottom, 1, 1, 3, 1, 0, 0, 0};
    value_lines(frame, 2);
    PUT_LITERAL("\t[frmlay]\r\n");
    const int32_t lay[] = {bottom, width, 1, 1440, inner, 1, outer, v->margin_left, 0, 1, 0, 1, 1, 0, 1,
                           v->margin_left, text_width > 0 ? text_width : 1, 0};
    value_lines(lay, 2);
    PUT_LITERAL("\t[txt]\r\n>\r\n");
}

// A "[lay]" section: "Standard" for the first layout, the number for the later ones.
void layout_section(const AmiLayoutValues* v, uint16_t number)
{
    PUT_LITERAL("[lay]\r\n");
    if (number) value_line(number);
    else text_line("Standard");
    value_line(layout_flags(v));
    PUT_LITERAL("\t[rght]\r\n");
    layout_page(v, v->margin_left, v->margin_right);
    if (v->gutter) {  // a left page: the binding offset on its inner (right) side
        PUT_LITERAL("\t[lft]\r\n");
        layout_page(v, v->margin_left, (uint16_t)(v->margin_right + v->gutter));
    }
    layout_hf_frame("[hlft]", 3008, v, false);
    layout_hf_frame("[hrght]", 11200, v, false);
    layout_hf_frame("[flft]", 5056, v, true);
    layout_hf_frame("[frght]", 13248, v, true);
    PUT_LITERAL("[elay]\r\n");
}

// Bytes of a temporary stream read and written back per service call (larger pieces save calls,
// not copies).
enum : uint16_t { AMI_COPY_BLOCK = 8 * 1024 };

// A temporary stream appended to another, after the bytes gathered before it: read back a block
// at a time straight from the engine, each block written to the engine as it is. Not the engine's
// kernel copy: it fills the output faster than the device takes it, and the sync at the end then
// waits longer than this loop takes.
Status copy_stream(HostFile* f, HostFile* to)
{
    Status s = bw_flush(g_st->out);
    if (!s) s = status_low(g_sv->flush_file(f));
    if (!s) s = status_low(g_sv->seek(f, 0, FILE_READ));
    void* block = nullptr;
    if (!s) s = status_low(g_sv->allocate(&block, AMI_COPY_BLOCK));
    while (!s) {
        uint16_t got = 0;
        Status r = status_low(g_sv->read_block(f, block, AMI_COPY_BLOCK, &got));
        if (r && r != ST_END_OF_INPUT) {
            s = r;
            break;
        }
        if (got) s = status_low(g_sv->write_block(to, block, got));
        if (r == ST_END_OF_INPUT) break;
    }
    if (block) g_sv->release(&block);
    return s;
}

// A body of AMI_BODY_PLACED_AT bytes goes on in the output; shorter ones wait in their stream, and
// their documents are laid out as they always were. The length is looked at every
// AMI_PLACE_EVERY paragraphs.
enum : uint32_t { AMI_BODY_PLACED_AT = 1024 * 1024, AMI_PLACE_EVERY = 256 };
// The room made ahead of a body in the output is a multiple of AMI_ROOM_UNIT bytes (the file
// systems that move a file's blocks instead of its bytes take whole blocks); the sections fill it
// up with empty lines after the one line of "[sty]", which readers take as they take that line.
enum : uint32_t { AMI_ROOM_UNIT = 4096 };

// The body stream moves into the output once it is long, when the engine can make room at the
// output's start for the sections ahead of it (not in a pipe), and the body goes on there.
void place_body(void)
{
    AmiExportState* st = g_st;
    st->place_countdown = AMI_PLACE_EVERY;
    if (g_sv->file_length(st->body) < AMI_BODY_PLACED_AT) return;
    st->body_placed = 1;
    ExtServices* ext = g_cc->ext_services;
    if (!ext || !ext->make_room || g_sv->file_length(g_cc->output) != 0 ||
        status_low(ext->make_room(g_cc->output, 0)) != ST_OK)
        return;
    Status s = copy_stream(st->body, g_cc->output);
    if (s) {
        if (!st->write_status) st->write_status = s;
        return;
    }
    g_sv->close_file(&st->body);
    st->body = g_cc->output;
}

// The first section and "[sty]"'s line, then pad bytes of empty lines (none, or 2 or more).
void write_version(uint32_t pad)
{
    PUT_LITERAL("[ver]\r\n");
    value_line(AMI_VERSION);
    PUT_LITERAL("[sty]\r\n\r\n");
    if (pad & 1) {
        PUT_LITERAL("\t\r\n");
        pad -= 3;
    }
    static const char empty_lines[] = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    for (; pad; pad -= pad < 32 ? pad : 32) put_bytes((const uint8_t*)empty_lines, pad < 32 ? pad : 32);
}

// The sections from "[files]" to "[edoc]", to the stream TO_OUTPUT names.
Status write_sections(void)
{
    AmiExportState* st = g_st;
    st->target = TO_OUTPUT;
    write_head();
    write_styles();
    Status s = st->write_status;
    if (!s) s = copy_stream(st->frames, st->head_out);
    if (!s) {
        if (!st->head_fixed) st->first = st->page;
        layout_section(&st->first, 0);
        s = st->write_status;
    }
    if (!s) s = copy_stream(st->layouts, st->head_out);
    if (!s) {
        PUT_LITERAL("[l1]\r\n\t0\r\n[edoc]\r\n");
        s = st->write_status;
    }
    return s;
}

// A body written in place: its end, then the sections, gathered in a stream of their own, into the
// room the engine makes for them ahead of it.
Status finish_placed_body(void)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("\r\n>\r\n");
    Status s = st->write_status;
    HostFile* head = nullptr;
    if (!s) s = status_low(g_sv->open_file(&head, nullptr, FILE_WRITE));
    if (!s) {
        st->head_out = head;
        s = write_sections();
    }
    Status flushed = bw_flush(st->out);
    if (!s) s = flushed;
    st->head_out = g_cc->output;
    if (!s) {
        static_assert(AMI_VERSION == 4, "the first section as write_version writes it");
        static const uint32_t version_length = sizeof "[ver]\r\n\t4\r\n[sty]\r\n\r\n" - 1;
        uint32_t length = version_length + g_sv->file_length(head);
        uint32_t pad = (AMI_ROOM_UNIT - length % AMI_ROOM_UNIT) % AMI_ROOM_UNIT;
        if (pad == 1) pad += AMI_ROOM_UNIT;
        s = status_low(g_cc->ext_services->make_room(g_cc->output, length + pad));
        if (!s) {
            write_version(pad);
            s = st->write_status;
        }
        if (!s) s = copy_stream(head, g_cc->output);
    }
    if (head) g_sv->close_file(&head);
    st->body = nullptr;  // the output's, not the filter's to close
    return s;
}

Status finish_export(ConvControl* cc)
{
    bind(cc);
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    st->skip_depth = 0;
    st->generated = 0;
    if (st->break_due) write_page_break();
    // Page values changed after the last page break: Ami Pro takes them per layout, from a page
    // break on, and no page follows for them.
    if (st->head_fixed && memcmp(&st->page, &st->written, sizeof st->page))
        report_loss(cc, ST_LEFT_OUT, 1, "page layout changes after the last page break");
    if (st->cell_open) close_cell();
    if (st->in_hf) {  // a header or footer the stream left open
        put('>');
        st->in_hf = 0;
        end_held_header();
    }
    if (st->in_note || st->in_comment || st->in_box) put('>');
    st->in_note = st->in_box = st->in_table = 0;
    st->target = TO_BODY;
    if (st->held) write_held();
    Status s;
    if (st->body == g_cc->output) {
        s = finish_placed_body();
    } else {
        st->target = TO_OUTPUT;
        write_version(0);
        s = write_sections();
        if (!s) s = copy_stream(st->body, g_cc->output);
        if (!s) {
            PUT_LITERAL("\r\n>\r\n");
            s = st->write_status;
        }
    }
    Status flushed = bw_flush(st->out);
    if (!s) s = flushed;
    if (st->body) g_sv->close_file(&st->body);
    g_sv->close_file(&st->frames);
    g_sv->close_file(&st->layouts);
    if (st->held) g_sv->close_file(&st->held);
    if (st->tabs) g_sv->close_file(&st->tabs);
    void* writer = st->out;
    g_sv->release(&writer);
    if (st->styles) {
        void* styles = st->styles;
        g_sv->release(&styles);
    }
    void* block = cc->export_state;
    g_sv->release(&block);
    cc->export_state = nullptr;
    return s;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AmiExportState));
    if (status_low(s) != ST_OK) return s;
    cc->export_state = block;
    bind(cc);
    AmiExportState* st = g_st;
    void* writer = nullptr;
    s = g_sv->allocate(&writer, sizeof(BufferedWriter));
    if (status_low(s) != ST_OK) {
        g_sv->release(&block);
        cc->export_state = nullptr;
        return s;
    }
    st->out = (BufferedWriter*)writer;
    bw_init(st->out, g_sv->write_block);
    s = g_sv->open_file(&st->body, nullptr, FILE_WRITE);
    if (status_low(s) == ST_OK) s = g_sv->open_file(&st->frames, nullptr, FILE_WRITE);
    if (status_low(s) == ST_OK) s = g_sv->open_file(&st->layouts, nullptr, FILE_WRITE);
    if (status_low(s) != ST_OK) {
        if (st->body) g_sv->close_file(&st->body);
        if (st->frames) g_sv->close_file(&st->frames);
        g_sv->release(&writer);
        g_sv->release(&block);
        cc->export_state = nullptr;
        return s;
    }
#if defined(AMI_WIDE)
    s_wide = __builtin_cpu_supports("avx2");
#endif
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    cc->export_driver->driver_flags |= AMI_EXPORT_DRIVER_FLAG;
    st->page.page_height = 15840;
    st->page.page_width = 12240;
    st->page.margin_left = st->page.margin_right = st->page.margin_top = st->page.margin_bottom = 1440;
    st->line_start = 1;
    st->head_out = cc->output;
    st->place_countdown = AMI_PLACE_EVERY;
    return ST_OK;
}
