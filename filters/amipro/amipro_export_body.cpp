// amipro_export_body.cpp - Ami Pro export, the body codes: text and its escapes, paragraphs and
// their styles, fonts and attributes, notes, bookmarks, dates, page and paragraph numbers, and the
// token dispatch.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "amipro_export.h"

namespace ami_export {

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
bool s_wide;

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

void paragraph_end(void)
{
    AmiExportState* st = g_st;
    // Two CR LF end a paragraph's text; each further CR LF at once is an empty paragraph.
    bool body = st->target == TO_BODY && !st->in_note && !st->in_hf && !st->in_comment;
    if (body && !st->text_written && st->line_start && st->body_begun) PUT_LITERAL("\r\n");
    else PUT_LITERAL("\r\n\r\n");
    if (body) st->body_begun = 1;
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
                // Written whole as a bullet code: asking the Unicode page for it tells the engine
                // the character the code page lacks was not replaced.
                g_sv->set_code_page(g_cc, (int16_t)AMI_UNICODE_PAGE, SIDE_EXPORT);
                g_sv->map_char_out(g_cc, set, number);
                g_sv->set_code_page(g_cc, -1, SIDE_EXPORT);
                return;
            }
    }
    put_char((uint8_t)code);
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

// A text run: its plain pieces as they are, the bytes between them escaped.
XLAT_NOINLINE void text_token(const TokenRecord* tk)
{
    uint16_t n = tk->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : tk->length;
    const uint8_t* d = tk->data;
    if (n) begin_paragraph();
    if (n && g_st->target == TO_BODY) {
        if (g_st->columns_changed == 1) {
            g_st->columns_changed = 2;
            report_loss(g_cc, ST_LEFT_OUT, 1, "text columns switched on or off inside a page: changed at the next page");
        }
        g_st->page_text = 1;
    }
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
        if (st->page.column_count < 2) st->page.column_count = st->defined_columns;
        // Columns are a page layout's. Before the first page break the first layout takes them (the
        // text of the page before them goes into columns too); later, switched on after text of a
        // page, they begin at the next page.
        if (st->page.column_count >= 2 && !st->paged && st->first.column_count < 2) {
            if (st->page_text)
                report_loss(g_cc, ST_LEFT_OUT, 1, "text columns switched on inside the first page: from its top");
            st->first.column_count = st->page.column_count;
            memcpy(st->first.column_edges, st->page.column_edges, sizeof st->first.column_edges);
            st->written.column_count = st->first.column_count;
            memcpy(st->written.column_edges, st->first.column_edges, sizeof st->written.column_edges);
        } else if (st->page_text && !st->break_due && st->page.column_count >= 2) {
            st->columns_changed = 1;
        }
        break;
    case TK_COLUMNS_OFF: case TK_COLUMNS_END_EOL: case TK_COLUMNS_END_EOP:
        // The layout from the next page break on has one column; the text between stays in columns.
        if (st->in_columns && st->target == TO_BODY && !st->in_note && !st->in_hf && !st->in_comment)
            PUT_LITERAL("\r\n\r\n\r\n\r\n");
        if (st->in_columns && st->page.column_count >= 2) {
            st->page.column_count = 0;
            st->columns_changed = 1;
        }
        st->in_columns = 0;
        break;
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
            PUT_LITERAL("><:O->");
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

}  // namespace ami_export
