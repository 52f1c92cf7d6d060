// winword6_text.cpp - the text walk of the Word 6/7 import: characters of a story in piece order,
// with the section, paragraph, run and note boundaries on the way, and the special characters.
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

// Neutral number/set of the Symbol font's codes 32..255 (number << 8 | set).
static const uint16_t k_symbol[224] = {
#define S(n, s) (uint16_t)((n) << 8 | (s))
    S(32,0), S(33,0), S(122,6), S(35,0), S(121,6), S(37,0), S(38,0), S(219,6),
    S(40,0), S(41,0), S(42,0), S(43,0), S(44,0), S(45,0), S(46,0), S(47,0),
    S(48,0), S(49,0), S(50,0), S(51,0), S(52,0), S(53,0), S(54,0), S(55,0),
    S(56,0), S(57,0), S(58,0), S(59,0), S(60,0), S(61,0), S(62,0), S(63,0),
    S(116,6), S(0,8), S(2,8), S(46,8), S(8,8), S(10,8), S(44,8), S(6,8),
    S(14,8), S(18,8), S(62,8), S(20,8), S(22,8), S(24,8), S(26,8), S(30,8),
    S(32,8), S(16,8), S(34,8), S(36,8), S(40,8), S(42,8), S(39,8), S(50,8),
    S(28,8), S(48,8), S(14,8), S(91,0), S(102,6), S(93,0), S(89,6), S(95,0),
    S(38,6), S(1,8), S(3,8), S(47,8), S(9,8), S(11,8), S(45,8), S(7,8),
    S(15,8), S(19,8), S(51,8), S(21,8), S(23,8), S(25,8), S(27,8), S(31,8),
    S(33,8), S(17,8), S(35,8), S(37,8), S(41,8), S(43,8), S(64,8), S(68,8),
    S(29,8), S(49,8), S(13,8), S(123,0), S(124,0), S(125,0), S(126,0), S(32,0),
    // 128..160
    S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0),
    S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0),
    S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0),
    S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0), S(32,0),
    S(32,0), S(66,8), S(45,6), S(2,6), S(6,6), S(11,6), S(14,4), S(2,5),
    S(1,5), S(0,5), S(3,5), S(25,6), S(22,6), S(23,6), S(21,6), S(24,6),
    S(33,6), S(1,6), S(46,6), S(3,6), S(39,6), S(4,6), S(44,6), S(34,6),
    S(8,6), S(99,6), S(14,6), S(13,6), S(221,6), S(9,6), S(34,4), S(145,6),
    S(32,0), S(51,6), S(52,6), S(53,6), S(154,7), S(156,7), S(72,6), S(16,6),
    S(66,6), S(68,6), S(70,6), S(187,6), S(67,6), S(69,6), S(15,6), S(189,6),
    S(79,6), S(43,6), S(22,4), S(23,4), S(41,4), S(41,6), S(4,7), S(31,6),
    S(20,6), S(85,6), S(86,6), S(60,6), S(57,6), S(58,6), S(56,6), S(59,6),
    S(95,6), S(10,6), S(22,4), S(23,4), S(41,4), S(18,6), S(104,7), S(106,7),
    S(105,7), S(118,7), S(120,7), S(119,7), S(25,7), S(27,7), S(26,7), S(28,7),
    S(32,0), S(11,6), S(9,7), S(0,7), S(2,7), S(1,7), S(111,7), S(113,7),
    S(112,7), S(125,7), S(127,7), S(126,7), S(33,7), S(35,7), S(34,7), S(32,0),
#undef S
};

void symbol_char(uint8_t code, uint8_t* number, uint8_t* set)
{
    uint16_t v = code < 32 ? (uint16_t)(32 << 8) : k_symbol[code - 32];
    *number = (uint8_t)(v >> 8);
    *set = (uint8_t)v;
}

static bool face_starts(uint16_t font, const char* prefix)
{
    W6State* s = w6();
    if (font >= s->font_count) return false;
    return strncmp(s->fonts[font].face, prefix, strlen(prefix)) == 0;
}

// The double-byte code page of a Far-East document's language, 0 for any other language.
uint16_t language_code_page(uint16_t lid)
{
    switch (lid) {
    case 0x0411: return 932;               // Japanese
    case 0x0412: return 934;               // Korean
    case 0x0804: case 0x1004: return 936;  // Chinese, simplified
    case 0x0404: case 0x0C04: return 938;  // Chinese, traditional
    default: return 0;
    }
}

// The code page of a run: the character set of its font selects it (the text of a Cyrillic or
// Central European font is in that script's code page); ANSI and default fonts use the import's,
// or in a Far-East document its double-byte code page, as that edition wrote them.
static uint16_t run_code_page(void)
{
    W6State* s = w6();
    uint16_t font = s->w.chars.font;
    // (Wide text gives its double-byte characters as codes of their own: its single bytes are
    // the font's.)
    uint16_t far_east = s->wide_text ? 0 : language_code_page(s->header.language);
    if (font < s->font_count) {
        switch (s->fonts[font].charset) {
        case 128: return 932;
        case 129: return 934;
        case 134: return 936;
        case 136: return 938;
        case 238: return 1250;
        case 204: return 1251;
        case 161: return 1253;
        case 162: return 1254;
        case 177: return 1255;
        case 186: return 1257;
        case 77: return 10000;
        case 255: return 850;
        case 2: return s->code_page;  // symbol fonts: one byte a character
        default: break;
        }
    }
    return far_east ? far_east : s->code_page;
}

static bool lead_byte(uint16_t page, uint8_t b)
{
    switch (page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 934: return b >= 0xA1 && b <= 0xFE;
    case 936: return b >= 0x81 && b <= 0xFE;
    case 938: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

uint32_t piece_text_offset(const Piece& p, uint32_t cp)
{
    W6State* s = w6();
    if (!s->wide_text) return p.text_offset + (cp - p.start);
    // The part's text starts as far before the offset the property lookup is told as it is long;
    // a part told at the stream's end lies past it.
    if (p.text_offset >= s->stream_size) return s->stream_size;
    return p.text_offset - (p.end - p.start) + 2 * (cp - p.start);
}

uint16_t char_at(uint32_t cp)
{
    W6State* s = w6();
    uint32_t fc = piece_text_offset(s->pieces[piece_for(cp)], cp);
    uint16_t ch = text_byte(fc);
    if (s->wide_text) ch = (uint16_t)(ch | text_byte(fc + 1) << 8);
    return ch;
}

Status append_text_byte(uint8_t ch)
{
    QueuedEmitState* q = &w6()->q;
    if (q->text_ptr == q->text_start) {
        Status st = replay_headers();
        if (st) return st;
    }
    *q->text_ptr++ = ch;
    if (q->text_ptr - q->text_start > W6_TEXT_FLUSH) return w6_flush();
    return ST_OK;
}

Status w6_flush(void)
{
    Status st = flush_text();
    return st ? w6_keep(st) : (Status)ST_OK;
}

Status put_control(uint8_t code)
{
    Status st = w6_flush();
    if (!st) st = replay_headers();
    if (!st) st = emit_token(code, 0, 0);
    return st;
}

// A character outside the plain range: a double-byte pair, the Symbol table or the code page.
static Status extended_char(uint16_t code, uint16_t font)
{
    Status st = w6_flush();
    if (st) return st;
    uint8_t number, set;
    if (code < 256 && face_starts(font, "Symbol")) {
        symbol_char((uint8_t)code, &number, &set);
    } else {
        uint16_t page = run_code_page();
        bool changed = page != w6()->saved_code_page;
        if (changed) g_w6sv->set_code_page(g_w6cc, (int16_t)page, SIDE_IMPORT);
        uint16_t v = g_w6sv->map_char_in(g_w6cc, code);
        if (changed) g_w6sv->set_code_page(g_w6cc, -1, SIDE_IMPORT);
        number = (uint8_t)v;
        set = (uint8_t)(v >> 8);
        if (set == 0 && number >= 32 && number < 127) return append_text_byte(number);
    }
    return emit_ext_char(number, set);
}

// A double-byte code of wide text: the run's code page when it is a double-byte one, else the
// document language's; a Western font's run keeps the code's two bytes as its characters.
static Status wide_char(uint16_t code, uint16_t font)
{
    uint16_t page = run_code_page();
    if (!lead_byte(page, (uint8_t)(code >> 8))) {
        uint16_t far_east = language_code_page(w6()->header.language);
        if (!far_east) {
            Status st = extended_char(code >> 8, font);
            return st ? st : extended_char(code & 0xFF, font);
        }
        page = far_east;
    }
    Status st = w6_flush();
    if (st) return st;
    bool changed = page != w6()->saved_code_page;
    if (changed) g_w6sv->set_code_page(g_w6cc, (int16_t)page, SIDE_IMPORT);
    uint16_t v = g_w6sv->map_char_in(g_w6cc, code);
    if (changed) g_w6sv->set_code_page(g_w6cc, -1, SIDE_IMPORT);
    return emit_ext_char((uint8_t)v, (uint8_t)(v >> 8));
}

static uint32_t next_section_start(void)
{
    W6State* s = w6();
    const PositionTable& t = s->sections;
    if (s->section_index + 1 <= t.count) return table_position(t, s->section_index + 1);
    return 0xFFFFFFFFu;
}

static uint32_t next_note(const PositionTable& t, uint32_t index)
{
    return index < t.count ? table_position(t, index) : 0xFFFFFFFFu;
}

// One special character (the character properties mark it special).
static Status special_char(uint8_t ch)
{
    W6State* s = w6();
    Status st = w6_flush();
    if (st) return st;
    switch (ch) {
    case 1:
        if (field_gathering()) return ST_OK;
        return extract_picture();
    case 5:
        if (s->w.story == 0 && !s->in_annotation) return convert_annotation();
        // The annotation's own mark at its start keeps its text apart from the word before it.
        if (s->in_annotation && !field_gathering()) return append_text_byte(' ');
        return ST_OK;
    case 19: return field_begin();
    case 20: return field_separator();
    case 21: return field_end();
    case '(': {
        if (field_gathering()) return ST_OK;
        CharImage& c = s->w.chars;
        if (face_starts(c.symbol_font, "MS LineDraw")) {
            g_w6sv->set_code_page(g_w6cc, 437, SIDE_IMPORT);
            uint16_t v = g_w6sv->map_char_in(g_w6cc, c.symbol_char);
            g_w6sv->set_code_page(g_w6cc, -1, SIDE_IMPORT);
            return emit_ext_char((uint8_t)v, (uint8_t)(v >> 8));
        }
        if (c.symbol_char >= 32 && c.symbol_char < 127 && !face_starts(c.symbol_font, "Symbol") &&
            !face_starts(c.symbol_font, "Wingdings"))
            return append_text_byte(c.symbol_char);
        return extended_char(c.symbol_char, c.symbol_font);
    }
    default: return ST_OK;  // note marks, separators, drawn objects
    }
}

static Status control_char(uint8_t ch)
{
    W6State* s = w6();
    WalkState& w = s->w;
    bool gathering = field_gathering();
    switch (ch) {
    case 7:
        // End of a cell, or of a row when the paragraph ends one.
        w.para_pending = 1;
        if (gathering) return ST_OK;
        if (w.in_row) return table_cell_end();
        if (w.para.row_end) {
            s->line_written = 1;
            return put_control(TK_HARD_RETURN);
        }
        {
            Status st = w6_flush();
            if (st) return st;
            ((TabData*)g_w6cc->token->data)->kind = 2;
            return emit_token(TK_TAB, 0, 5);
        }
    case 9:
        if (gathering) field_add(' ');
        return ST_OK;
    case 11:
        s->line_written = 1;
        if (gathering) {
            field_add(' ');
            return ST_OK;
        }
        return put_control(TK_HARD_RETURN);
    case 12:
        if (w.story == 0 && w.cp + 1 == next_section_start()) {
            // The section mark ends the paragraph; the section start puts the break (or, for a
            // continuous section, the paragraph's end).
            w.para_pending = 1;
            s->section_mark = 1;
            return ST_OK;
        }
        s->line_written = 1;
        if (gathering) return ST_OK;
        if (s->layout.frame_open && w.story == 0) {
            // A page break at the end of a framed paragraph waits for the next paragraph's start,
            // outside the box when the frame ends there.
            uint16_t status = s->status;
            uint16_t next = char_at(w.cp + 1);
            s->status = status;
            if (next == 13) {
                s->page_break_deferred = 1;
                return w6_flush();
            }
        }
        if (s->section.columns > 1) {
            Status st = put_control(TK_COLUMNS_END_EOL);
            if (!st) st = emit_token(TK_HARD_PAGE, 0, 0);
            if (!st) st = emit_token(TK_COLUMNS_ON, 0, 0);
            return st;
        }
        return put_control(TK_HARD_PAGE);
    case 14:
        s->line_written = 1;
        if (gathering) return ST_OK;
        return put_control(TK_HARD_PAGE);
    case 13:
        w.para_pending = 1;
        s->line_written = 1;
        if (gathering) {
            field_add(' ');
            return ST_OK;
        }
        if (paragraph_style_open()) {
            Status st = w6_flush();
            if (!st) st = replay_headers();
            return st ? st : close_paragraph_style(true);
        }
        return put_control(TK_HARD_RETURN);
    case 30:
        if (gathering) return ST_OK;
        return append_text_byte('-');
    case 31:
        if (gathering) return ST_OK;
        return put_control(TK_SOFT_HYPHEN);
    case 1: case 2: case 3: case 4: case 5: case 8: case 19: case 20: case 21: {
        // Without the special mark these are characters of the text, not pictures, notes or fields.
        if (gathering) return ST_OK;
        Status st = w6_flush();
        return st ? st : extended_char(ch, w.chars.font);
    }
    default: return ST_OK;
    }
}

// The tab token carries its kind in the data.
static Status put_tab(void)
{
    Status st = w6_flush();
    if (!st) st = replay_headers();
    if (st) return st;
    ((TabData*)g_w6cc->token->data)->kind = 2;
    return emit_token(TK_TAB, 0, 5);
}

// The first position of the main text at which a section, a note reference, a bookmark's start or
// end or a subdocument comes next (0xFFFFFFFF none). Each comes from its table at its index, and
// the indexes only move forward: their sum changes whenever one of them does, and the position is
// found again only then.
static uint32_t find_main_events(W6State* s, uint32_t key)
{
    const PositionTable& b = s->bookmark_starts;
    const PositionTable& e = s->bookmark_ends;
    uint32_t next[6] = {next_section_start(), next_note(s->footnote_refs, s->footnote_index),
                        next_note(s->endnote_refs, s->endnote_index),
                        s->bookmark_start_index < b.count ? table_position(b, s->bookmark_start_index) : 0xFFFFFFFFu,
                        s->bookmark_end_index < e.count ? table_position(e, s->bookmark_end_index) : 0xFFFFFFFFu,
                        next_subdocument()};
    uint32_t first = 0xFFFFFFFFu;
    for (uint32_t v : next)
        if (v < first) first = v;
    s->events_valid = 1;
    s->events_key = key;
    s->events_at = first;
    return first;
}

static inline uint32_t main_events(W6State* s)
{
    uint32_t key = s->section_index + s->footnote_index + s->endnote_index + s->bookmark_start_index +
                   s->bookmark_end_index + s->subdoc_index;
    return s->events_valid && key == s->events_key ? s->events_at : find_main_events(s, key);
}

// The first position past w.cp at which the walk must look again: the end of the piece, of the
// character run or of the story, or the next section, bookmark or note of the main text. *clear:
// nothing of the main text comes at or before w.cp, so before the limit nothing comes at all.
static uint32_t plain_limit(const Piece& p, uint32_t fc, uint32_t end, bool* clear)
{
    W6State* s = w6();
    WalkState& w = s->w;
    uint32_t limit = end < p.end ? end : p.end;
    uint32_t run = w.cp + (w.run_end - fc);
    if (run < limit) limit = run;
    uint32_t events = w.story == 0 ? main_events(s) : 0;
    *clear = w.story != 0 || events > w.cp;
    if (events > w.cp) {
        // Every one of them lies past w.cp.
        if (events < limit) limit = events;
    } else if (w.story == 0) {
        uint32_t next[6] = {next_section_start(), next_note(s->footnote_refs, s->footnote_index),
                            next_note(s->endnote_refs, s->endnote_index), 0xFFFFFFFFu, 0xFFFFFFFFu,
                            next_subdocument()};
        const PositionTable& b = s->bookmark_starts;
        const PositionTable& e = s->bookmark_ends;
        if (s->bookmark_start_index < b.count) next[3] = table_position(b, s->bookmark_start_index);
        if (s->bookmark_end_index < e.count) next[4] = table_position(e, s->bookmark_end_index);
        for (uint32_t v : next)
            if (v > w.cp && v < limit) limit = v;
    }
    return limit;
}

// What ends a span of plain text: bit 0 for every run, bit 1 in a run of special characters.
struct SpanStops {
    uint8_t stop[256];
    constexpr SpanStops() : stop()
    {
        for (int c = 0; c < 256; c++) stop[c] = (uint8_t)((c < 32 || c >= 127 || c == '-') ? 1 : c == '(' ? 2 : 0);
    }
};
static constexpr SpanStops k_span_stops;

#if !defined(__SSE2__)
// Eight bytes at once: none of them ends a span (a control, a byte past 0x7E, a hyphen, and in a
// run of special characters an opening parenthesis).
static inline bool eight_plain(const uint8_t* p, bool special)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t x;
    memcpy(&x, p, 8);
    uint64_t hit = (x - ones * 0x20) | x | (x + ones);  // below 0x20, or 0x7F and above
    uint64_t dash = x ^ (ones * '-');
    hit |= (dash - ones) & ~dash;
    if (special) {
        uint64_t paren = x ^ (ones * '(');
        hit |= (paren - ones) & ~paren;
    }
    return (hit & highs) == 0;
}
#endif

#if defined(__SSE2__)
// The bytes of 16 at p that end a span: x + 0x60 is above 0xDE, taken as signed, exactly where x
// lies outside 0x20..0x7E; then hyphens, and in a run of special characters opening parentheses.
template <bool special>
static inline __m128i span_hits16(const uint8_t* p)
{
    __m128i x = _mm_loadu_si128((const __m128i*)p);
    __m128i hit = _mm_cmpgt_epi8(_mm_add_epi8(x, _mm_set1_epi8(0x60)), _mm_set1_epi8((char)0xDE));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8('-')));
    if (special) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8('(')));
    return hit;
}

template <bool special>
static inline unsigned span_stops16(const uint8_t* p)
{
    return (unsigned)_mm_movemask_epi8(span_hits16<special>(p));
}

template <bool special>
static inline uint32_t plain_length16(const uint8_t* text, uint32_t n, uint32_t readable)
{
    uint32_t i = 0;
    // 64 bytes a step with one test of the four vectors' stops together; the step that holds a
    // stop finds the first of them as the 32-byte step does.
    while (i + 64 <= n) {
        __m128i h0 = span_hits16<special>(text + i), h1 = span_hits16<special>(text + i + 16);
        __m128i h2 = span_hits16<special>(text + i + 32), h3 = span_hits16<special>(text + i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3)))) {
            unsigned a = (unsigned)_mm_movemask_epi8(h0) | (unsigned)_mm_movemask_epi8(h1) << 16;
            if (a) return i + (uint32_t)__builtin_ctz(a);
            unsigned b = (unsigned)_mm_movemask_epi8(h2) | (unsigned)_mm_movemask_epi8(h3) << 16;
            return i + 32 + (uint32_t)__builtin_ctz(b);
        }
        i += 64;
    }
    while (i + 32 <= n) {
        unsigned a = span_stops16<special>(text + i), b = span_stops16<special>(text + i + 16);
        if (a | b) return i + (uint32_t)__builtin_ctz(a | b << 16);
        i += 32;
    }
    // The rest as whole vectors while the window holds 16 bytes more, the bytes past n masked off.
    while (i < n && readable - i >= 16) {
        uint32_t left = n - i;
        unsigned mask = span_stops16<special>(text + i);
        if (left < 16) mask &= (1u << left) - 1;
        if (mask) return i + (uint32_t)__builtin_ctz(mask);
        if (left <= 16) return n;
        i += 16;
    }
    while (i < n && !(k_span_stops.stop[text[i]] & (special ? 3 : 1))) i++;
    return i;
}
#endif

// How many of the n bytes at text end no span (`readable` >= n bytes at text may be read): 32 and
// 16 at a time where SSE2 is there (each hit is exactly a stop of the table), eight at a time
// otherwise, the tail byte by byte.
static inline uint32_t plain_length(const uint8_t* text, uint32_t n, uint32_t readable, uint8_t stops)
{
#if defined(__SSE2__)
    return (stops & 2) ? plain_length16<true>(text, n, readable) : plain_length16<false>(text, n, readable);
#else
    (void)readable;
    uint32_t i = 0;
    while (i + 8 <= n && eight_plain(text + i, stops & 2)) i += 8;
    while (i < n && !(k_span_stops.stop[text[i]] & stops)) i++;
    return i;
#endif
}

// The printable characters from w.cp up to limit, put as text in one pass: the piece's bytes are
// taken from the text window while they need nothing but the text run. `taken` counts them; the
// first character that needs more stops the pass (*stopped: one such character was seen).
static Status plain_span(uint32_t at, uint32_t limit, uint32_t* taken, bool* stopped)
{
    W6State* s = w6();
    WalkState& w = s->w;
    const uint8_t stops = (w.chars.flags & CH_SPECIAL) ? 3 : 1;
    uint32_t count = 0;
    uint32_t want = limit > w.cp ? limit - w.cp : 0;
    while (count < want) {
        uint32_t offset = at + count;
        if (offset >= s->stream_size) break;
        uint16_t status = s->status;
        uint32_t n = 0;
        const uint8_t* text = text_at(offset, &n);
        if (!text) {
            s->status = status;  // the character walk reports it
            break;
        }
        uint32_t readable = n;
        if (n > want - count) n = want - count;
        QueuedEmitState* q = &s->q;
        uint32_t pending = (uint32_t)(q->text_ptr - q->text_start);
        uint32_t room = pending <= W6_TEXT_FLUSH ? W6_TEXT_FLUSH + 1 - pending : 0;
        if (n > room) n = room;
        uint32_t i = 0;
        i = plain_length(text, n, readable, stops);
        if (i && pending == 0 && q->pending_lists) {
            // Deferred header lists go before the first text of a run, as a single character's would.
            Status st = replay_headers();
            if (st) return st;
            s = w6();
            q = &s->q;
            uint32_t again = 0;
            text = text_at(offset, &again);
            if (!text) {
                s->status = status;
                break;
            }
            if (n > again) n = again;
            if (i > n) i = n;
            pending = (uint32_t)(q->text_ptr - q->text_start);
            room = pending <= W6_TEXT_FLUSH ? W6_TEXT_FLUSH + 1 - pending : 0;
            if (i > room) i = n = room;
        }
        __builtin_memmove(q->text_ptr, text, (uint16_t)i);
        q->text_ptr += i;
        count += i;
        if (i) s->last_char = text[i - 1];
        if (q->text_ptr - q->text_start > W6_TEXT_FLUSH) {
            Status st = w6_flush();
            if (st) {
                *taken = count;
                return st;
            }
            s = w6();
        }
        if (i < n || n == 0) {
            *stopped = i < n;
            break;
        }
    }
    *taken = count;
    return ST_OK;
}

Status convert_text(uint32_t start, uint32_t end)
{
    W6State* s = w6();
    WalkState& w = s->w;
    s->events_valid = 0;
    w.cp = start;
    w.piece = piece_for(start);
    w.run_start = w.run_end = 0;
    w.para_pending = 1;
    while (w.cp < end) {
        if (s->status || s->q.status) {
            Status st = s->status ? s->status : s->q.status;
            return st == ST_END_OF_INPUT ? (Status)ST_BAD_FORMAT : st;
        }
        Status st = ST_OK;
        if (w.cp >= s->pieces[w.piece].end || w.cp < s->pieces[w.piece].start) {
            st = w6_flush();
            w.piece = piece_for(w.cp);
            const Piece& p = s->pieces[w.piece];
            if (w.cp >= p.end || w.cp < p.start) break;  // past the piece table
            w.run_start = w.run_end = 0;
        }
        if (!st && w.story == 0 && w.cp >= next_section_start() && s->section_index + 1 < s->sections.count) {
            st = w6_flush();
            s->section_index++;
            if (!st) st = start_section(s->section_index);
            if (!st && s->section.hf_flags) st = read_headers_footers(s->section.hf_flags);
        }
        if (!st && w.para_pending) {
            st = w6_flush();
            if (!st) st = start_paragraph();
            w.para_pending = 0;
            w.run_start = w.run_end = 0;
            if (!st) st = start_character_run();
            if (!st) st = emit_paragraph_number();
        }
        const Piece& p = s->pieces[w.piece];
        // The run's bounds are told in the offsets the property pages are searched by; the text
        // itself is read at the character's own offset (two bytes a character in wide text).
        uint32_t fc = p.text_offset + (w.cp - p.start);
        uint32_t at = piece_text_offset(p, w.cp);
        if (!st && (at >= s->stream_size || s->stream_size - at < (1u << s->wide_text))) {
            // A piece whose text lies past the stream is left out; the rest of the story converts.
            w.cp = p.end;
            continue;
        }
        if (!st && (fc < w.run_start || fc >= w.run_end)) {
            st = w6_flush();
            if (!st) st = start_character_run();
        }
        if (!st && w.story == 0) {
            const PositionTable& b = s->bookmark_starts;
            const PositionTable& e = s->bookmark_ends;
            if ((s->bookmark_start_index < b.count && table_position(b, s->bookmark_start_index) <= w.cp) ||
                (s->bookmark_end_index < e.count && table_position(e, s->bookmark_end_index) <= w.cp)) {
                st = w6_flush();
                if (!st) st = emit_bookmarks(w.cp);
            }
        }
        if (!st && w.story == 0 && w.cp >= next_subdocument()) {
            st = w6_flush();
            if (!st) st = emit_subdocuments(w.cp);
        }
        if (st) return st;
        // A note converts at its reference mark, which it replaces; a note whose mark the walk
        // passed by (inside a double-byte character, or a piece left out) converts where the walk is.
        bool passed = false;
        if (w.story == 0 && w.cp >= next_note(s->footnote_refs, s->footnote_index)) {
            passed = w.cp > next_note(s->footnote_refs, s->footnote_index);
            st = w6_flush();
            if (!st) st = convert_footnote(false);
            if (!passed) w.cp++;
            if (st) return st;
            continue;
        }
        if (w.story == 0 && w.cp >= next_note(s->endnote_refs, s->endnote_index)) {
            passed = w.cp > next_note(s->endnote_refs, s->endnote_index);
            st = w6_flush();
            if (!st) st = convert_footnote(true);
            if (!passed) w.cp++;
            if (st) return st;
            continue;
        }
        if (!s->wide_text && !w.note_start && fc >= w.run_start && fc < w.run_end && !field_gathering()) {
            uint32_t taken = 0;
            bool clear = false, stopped = false;
            uint32_t limit = plain_limit(p, fc, end, &clear);
            st = plain_span(at, limit, &taken, &stopped);
            if (st) return st;
            if (taken) {
                w.cp += taken;
                // The boundary checks come first at the new position, unless the pass stopped at a
                // character before the limit with nothing of the main text at or before it: the
                // checks would find nothing there, and the pass again would take nothing.
                if (!clear || !stopped || w.cp >= limit || s->status || s->q.status) continue;
                at += taken;
            }
        }
        uint8_t ch = text_byte(at);
        uint8_t high = s->wide_text ? text_byte(at + 1) : 0;
        if (s->status) continue;
        bool special = (w.chars.flags & CH_SPECIAL) != 0;
        if (w.note_start) {
            // The note's own reference mark becomes the note number.
            w.note_start = 0;
            if (special || ch < 32 || (s->note_mark && ch == s->note_mark)) {
                st = put_control(TK_NOTE_NUMBER);
                w.cp++;
                if (st) return st;
                continue;
            }
            st = put_control(TK_NOTE_NUMBER);
            if (st) return st;
        }
        if (high) {
            // A double-byte code of wide text, in the code page of its run.
            if (field_gathering()) {
                field_add(high);
                field_add(ch);
            } else {
                st = wide_char((uint16_t)(high << 8 | ch), w.chars.font);
            }
        } else if (special && (ch < 32 || ch == '(')) {
            st = special_char(ch);
        } else if (ch < 32) {
            st = ch == 9 && !field_gathering() ? put_tab() : control_char(ch);
        } else if (field_gathering()) {
            field_add(ch);
        } else if (ch < 127 && ch != '-') {
            st = append_text_byte(ch);
        } else if (ch == '-') {
            st = put_control(TK_HYPHEN);
        } else if (ch == 160) {
            st = put_control(TK_HARD_SPACE);
        } else {
            uint16_t code = ch;
            uint16_t page = run_code_page();
            if (!s->wide_text && lead_byte(page, ch) && w.cp + 1 < end && w.cp + 1 < p.end) {
                code = (uint16_t)(ch << 8 | text_byte(at + 1));
                w.cp++;
            }
            st = extended_char(code, w.chars.font);
        }
        if (st) return st;
        s->last_char = ch;
        w.cp++;
    }
    Status st = w6_flush();
    // Fields that the story ends inside keep what they show.
    if (!st) st = finish_story_fields();
    if (!st) st = close_table();
    if (!st && (s->status || s->q.status)) st = s->status ? s->status : s->q.status;
    return st == ST_END_OF_INPUT ? (Status)ST_BAD_FORMAT : st;
}
