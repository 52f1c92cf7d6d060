// worddos_export_tokens.cpp - the Word for DOS export's token handlers: text bytes and the
// character, paragraph and section records; the brackets are in worddos_export_brackets.cpp.
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inline_hints.h"
#include "token_records.h"
#include "tokens.h"
#include "worddos_export.h"

// Carries tokens into the state from wx(): text bytes go out at once, while formatting tokens
// change the character, paragraph or section properties that later text takes on.
// dosexp_handle_token picks the handler, and dosexp_text_token may write text into the output
// block itself. Character changes go through dosexp_chars(), and section changes after text
// through dosexp_section(), since those first end the run or section in force; otherwise text
// already written would take the new properties. Paragraph properties are set directly, with flags
// and saved values left in the state for changes that are to be undone.
uint16_t dosexp_w16(const uint8_t* d, uint16_t at) { return (uint16_t)(d[at] | d[at + 1] << 8); }

// A character property change ends the run in force.
CharProps* dosexp_chars(void)
{
    dosexp_flush_char_run();
    return &wx()->ch;
}

// A section property change ends the section when text came since the last one.
SectionProps* dosexp_section(void)
{
    WxState* s = wx();
    // The route test keeps a change made inside a note or running head from ending the main text's
    // section.
    if (s->text_since_section && s->route == WX_MAIN) dosexp_end_section(false);
    return &wx()->se;
}

static void put_mapped(uint8_t set, uint8_t number)
{
    // Plain ASCII from set 0 goes out unchanged; the rest passes through the code page mapping.
    if (set == 0 && number < 0x80) {
        dosexp_put_byte(number);
        return;
    }
    dosexp_put_byte((uint8_t)g_wxsv->map_char_out(g_wxcc, set, number));
}

static void special_byte(uint8_t b)
{
    // The byte gets a run of its own: dosexp_chars() ends the run before the flag goes on and
    // again after the byte, so the text on either side does not carry CP_SPECIAL.
    CharProps* c = dosexp_chars();
    c->flags |= CP_SPECIAL;
    dosexp_put_byte(b);
    dosexp_chars()->flags = (uint8_t)(wx()->ch.flags & ~CP_SPECIAL);
}

// ---- fonts and colours ----------------------------------------------------------------------------

struct FontRow {
    uint8_t first, last;
    uint16_t type_bits;
    uint8_t family, style;
};
static const FontRow k_font_rows[] = {
    {0, 0, 0x0400, 0x11, 0x40}, {1, 1, 0x0000, 0x10, 0x40}, {2, 2, 0x0400, 0x11, 0x40},
    {3, 3, 0x0400, 0x10, 0x40}, {4, 7, 0x0400, 0x11, 0x40}, {8, 8, 0x0000, 0x10, 0x50},
    {9, 9, 0x0400, 0x11, 0x50}, {10, 10, 0x0002, 0x10, 0x50}, {11, 12, 0x0400, 0x11, 0x50},
    {13, 14, 0x0400, 0x11, 0x40}, {15, 15, 0x1000, 0x10, 0x40}, {16, 18, 0x1000, 0x20, 0x50},
    {19, 19, 0x0000, 0x00, 0x50}, {20, 20, 0x1000, 0x20, 0x50}, {21, 21, 0x8280, 0x00, 0x50},
    {22, 22, 0x1200, 0x20, 0x50}, {23, 24, 0x1000, 0x20, 0x50}, {25, 25, 0x0012, 0x20, 0x50},
    {26, 26, 0x1000, 0x20, 0x50}, {27, 27, 0x0050, 0x01, 0x50}, {28, 28, 0x0A80, 0x20, 0x70},
    {29, 29, 0x8012, 0x20, 0x50}, {30, 30, 0x1000, 0x20, 0x50}, {31, 31, 0x0248, 0x05, 0x50},
    {32, 35, 0x4048, 0x10, 0x58}, {36, 36, 0x4A01, 0x24, 0x50}, {37, 37, 0x4048, 0x10, 0x58},
    {38, 38, 0x4800, 0x00, 0x58}, {39, 40, 0x4048, 0x10, 0x58}, {41, 47, 0x1000, 0x20, 0x50},
    {48, 51, 0x0148, 0x04, 0x50}, {52, 52, 0x6800, 0x00, 0x50}, {53, 55, 0x0148, 0x04, 0x50},
    {56, 63, 0x2013, 0x0E, 0x40},
};

// The last font looked up and its number: a document changes among a few fonts.
static uint32_t s_font_key = 0xFFFFFFFFu;
// Belongs to s_font_key and means something only while the key matches.
static uint8_t s_font_found;

static uint8_t font_number(const FontDescriptor* f)
{
    // The style is cut to five bits, as in the search below. No descriptor can therefore yield the
    // starting key of all ones, and the first lookup does search the table.
    uint32_t key = (uint32_t)f->type_bits << 16 | (uint32_t)f->family_class << 8 | (uint32_t)(f->style_class & 0x1F);
    if (key == s_font_key) return s_font_found;
    uint8_t n = 0;
    // The first match wins: type 0x0400, family 0x11 and style 0x40 also fit the rows of fonts 2,
    // 4 and 13, yet give 0. No match gives 0 as well.
    for (const FontRow& r : k_font_rows)
        if (r.type_bits == f->type_bits && r.family == f->family_class && (r.style & 0x1F) == (f->style_class & 0x1F)) {
            n = r.first;
            break;
        }
    s_font_key = key;
    s_font_found = n;
    return n;
}

static void font_change(const FontDescriptor* f)
{
    CharProps* c = dosexp_chars();
    uint8_t n = font_number(f);
    // The low two style bits stay and the font number goes above them, where the initial font case
    // reads it back with a shift.
    c->style = (uint8_t)((c->style & 3) | n << 2);
    // A point_size of 600 gives 24 half-points, which is 12 points. Zero also falls back to 24,
    // and large sizes stop at 255 to fit the byte.
    uint16_t hp = (uint16_t)(f->point_size / 25);
    c->half_points = (uint8_t)(hp == 0 ? 24 : hp > 255 ? 255 : hp);
}

static void colour(const uint8_t* d)
{
    static const uint8_t k_index[8] = {0, 1, 2, 5, 3, 4, 6, 7};
    // A component counts as on or off, whatever its strength: 255, 128, 0 gives mask 3, which
    // k_index turns into colour 5.
    uint8_t mask = (uint8_t)((d[0] ? 1 : 0) | (d[1] ? 2 : 0) | (d[2] ? 4 : 0));
    CharProps* c = dosexp_chars();
    c->colour = k_index[mask];
}

// ---- attributes -----------------------------------------------------------------------------------

static void attribute(bool on, uint8_t a)
{
    WxState* s = wx();
    CharProps* c = dosexp_chars();
    switch (a) {
    case ATTR_EXTRA_LARGE:
    case ATTR_VERY_LARGE:
    case ATTR_LARGE:
    case ATTR_SMALL:
    case ATTR_FINE: {
        if (!on) {
            // saved_half_points is 0 while no size attribute is on, so a stray off token leaves
            // the size alone.
            if (s->saved_half_points) c->half_points = s->saved_half_points;
            s->saved_half_points = 0;
            break;
        }
        // Indexed by the attribute code itself, so the five size attributes must be numbered 0 to
        // 4.
        static const uint8_t k_scale[5] = {20, 15, 12, 8, 6};  // tenths
        // The size from before the first size attribute is kept as the base, so a second one does
        // not build on the first: from 24, factor 15 gives 36, and factor 8 after it gives 19, not
        // 28.
        if (!s->saved_half_points) s->saved_half_points = c->half_points;
        uint32_t hp = (uint32_t)s->saved_half_points * k_scale[a] / 10;
        c->half_points = (uint8_t)(hp > 255 ? 255 : hp < 2 ? 2 : hp);
        break;
    }
    case ATTR_SUPERSCRIPT:
    case ATTR_SUBSCRIPT: {
        // The shift is three tenths of the size: 24 half-points give 7. Bit 7 marks a subscript,
        // hence the limit of 127, and the minimum of 1 keeps a tiny size from losing its shift.
        uint8_t v = (uint8_t)(c->half_points * 3 / 10);
        if (v > 127) v = 127;
        if (v == 0) v = 1;
        c->position = on ? (uint8_t)(a == ATTR_SUBSCRIPT ? v | 0x80 : v) : 0;
        break;
    }
    case ATTR_ITALIC: c->style = on ? (uint8_t)(c->style | CP_ITALIC) : (uint8_t)(c->style & ~CP_ITALIC); break;
    case ATTR_BOLD: c->style = on ? (uint8_t)(c->style | CP_BOLD) : (uint8_t)(c->style & ~CP_BOLD); break;
    case ATTR_REDLINE: c->flags = on ? (uint8_t)(c->flags | CP_REVISION) : (uint8_t)(c->flags & ~CP_REVISION); break;
    case ATTR_DOUBLE_UNDERLINE:
        c->flags = on ? (uint8_t)(c->flags | CP_DOUBLE_UNDERLINE) : (uint8_t)(c->flags & ~CP_DOUBLE_UNDERLINE);
        break;
    case ATTR_STRIKEOUT: c->flags = on ? (uint8_t)(c->flags | CP_STRIKE) : (uint8_t)(c->flags & ~CP_STRIKE); break;
    case ATTR_UNDERLINE: c->flags = on ? (uint8_t)(c->flags | CP_UNDERLINE) : (uint8_t)(c->flags & ~CP_UNDERLINE); break;
    case ATTR_SMALL_CAPS:
    case 19:
        // 0xCF clears a two-bit field shared with all caps below, so one replaces the other and
        // switching either off clears both.
        c->flags = (uint8_t)((c->flags & 0xCF) | (on ? CP_CASE_SMALL_CAPS << 4 : 0));
        break;
    case ATTR_ALL_CAPS: c->flags = (uint8_t)((c->flags & 0xCF) | (on ? 1 << 4 : 0)); break;
    default: break;
    }
}

// ---- paragraphs -----------------------------------------------------------------------------------

static void tab(uint8_t k)
{
    WxState* s = wx();
    if ((k & 0xC0) == 0x80) {
        if (!s->reset_first) s->para_first_indent = s->pa.first_indent;
        s->pa.first_indent = (int16_t)(s->pa.first_indent - 720);
        s->reset_first = 1;
        return;
    }
    bool centre = (k & 0xC0) == 0xC0 && !(k & 0x08);
    bool flush_right = (k & 0x60) == 0x60 && !centre;
    // Alignment holds for a whole paragraph, so centre and flush right turn into it only at the
    // paragraph's start. Further on they are written as a plain tab.
    if ((centre || flush_right) && s->para_start) {
        s->pa.align = (uint8_t)((s->pa.align & ~PP_ALIGN_MASK) | (centre ? 1 : 2));
        s->reset_align = 1;
        return;
    }
    dosexp_put_byte(WD_TAB);
}

static void indent(const uint8_t* d)
{
    WxState* s = wx();
    int16_t target = (int16_t)dosexp_w16(d, 3);
    // The target counts from the page edge; taking off the section margin and the present indent
    // leaves the step to add. A target of 2880 twips with margin 1440 and indent 720 gives 720.
    int16_t position = (int16_t)(dosexp_twips_signed(target) - s->se.left_margin - s->pa.left_indent);
    // Inside columns, or without a target, a fixed step is used instead.
    if (s->columns_on || target == 0) position = 720;
    // Only the first indent of a series saves the old values; later ones add to indents that are
    // already changed.
    if (!s->reset_indents) {
        s->para_left_indent = s->pa.left_indent;
        s->para_right_indent = s->pa.right_indent;
        s->reset_indents = 1;
    }
    if (d[0] & INDENT_BOTH_MARGINS) s->pa.right_indent = (int16_t)(s->pa.right_indent + position);
    s->pa.left_indent = (int16_t)(s->pa.left_indent + position);
    // In the middle of a line the new left indent would move the first line too, so that line is
    // pulled back by the same step and a tab carries the text on to the indent.
    if (!s->para_start) {
        if (!s->reset_first) s->para_first_indent = s->pa.first_indent;
        s->reset_first = 1;
        s->pa.first_indent = (int16_t)-position;
        dosexp_put_byte(WD_TAB);
    }
}

static void margins(const uint8_t* d)
{
    WxState* s = wx();
    int16_t left = dosexp_twips(dosexp_w16(d, 0)), right = dosexp_twips(dosexp_w16(d, 2));
    // Before any text the section itself takes the margins, and the column gets what is left:
    // 12240 less 1440 on each side is 9360.
    if (!s->text_since_section) {
        s->se.left_margin = left;
        s->se.column_width = (int16_t)(s->se.page_width - left - right);
        return;
    }
    // After text the section's margins stay and the difference goes into paragraph indents. With
    // the 9360 column and a new right margin of 2160, the right indent is 2160 + 1440 + 9360 -
    // 12240 = 720.
    s->pa.left_indent = (int16_t)(left - s->se.left_margin);
    s->pa.right_indent = (int16_t)(right + s->se.left_margin + s->se.column_width - s->se.page_width);
}

static void tab_set(const uint8_t* d)
{
    WxState* s = wx();
    const TabSetRecord* t = (const TabSetRecord*)d;
    uint16_t interval = s->header.tab_width ? s->header.tab_width : (uint16_t)WD_DEFAULT_TAB;
    uint16_t run = 0;
    // Counts the stops that follow each other at 600 units. When such a row spans the page, the
    // default tabs serve and none are stored: for width 12240 and interval 720, 16 stops are
    // enough.
    for (uint8_t i = 1; i < TABSET_STOPS && t->pos[i] != TABSET_NO_STOP && t->pos[i] == t->pos[i - 1] + 600; i++) run++;
    if (t->pos[0] != TABSET_NO_STOP && run + 1 >= s->se.page_width / interval - 1) {
        g_wxsv->clear_memory(s->pa.tabs, sizeof s->pa.tabs);
        return;
    }
    g_wxsv->clear_memory(s->pa.tabs, sizeof s->pa.tabs);
    // Positions are stored as distances from this base, so a stop at or before it is passed over
    // and takes no place in tabs.
    int32_t base = t->base == TABSET_ABSOLUTE ? s->se.left_margin : dosexp_twips(t->base);
    uint8_t k = 0;
    for (uint8_t i = 0; i < TABSET_STOPS && k < WD_TABS && t->pos[i] != TABSET_NO_STOP; i++) {
        int32_t p = dosexp_twips(t->pos[i]) - base;
        if (p <= 0) continue;
        uint8_t kind = tabset_stop_kind(t, i);
        s->pa.tabs[k].position = (int16_t)p;
        // Bits 0 and 1 of the kind stay in place, while bit 2 moves up to bit 3.
        s->pa.tabs[k].kind = (uint8_t)((kind & 3) | ((kind & 4) ? 1 << 3 : 0));
        k++;
    }
}

static void line_spacing(uint16_t v)
{
    WxState* s = wx();
    // v has eight fraction bits: 256 is single spacing and gives 240 twips, 384 gives 360. A sum
    // that a negative leading brings to zero or below falls back to 240.
    int32_t twips = (int32_t)((v * 15u) >> 4) + s->leading;
    s->pa.line_spacing = (int16_t)(twips > 0 ? twips : 240);
}

// ---- dispatch --------------------------------------------------------------------------------------

static void group_pagefmt(uint8_t sub, const uint8_t* d)
{
    WxState* s = wx();
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT:
        if (dosexp_w16(d, 0)) s->pa.line_spacing = (int16_t)(dosexp_twips(dosexp_w16(d, 0)) + s->leading);
        break;
    case TK_PAGEFMT_LR_MARGINS:
        if (!s->text_since_section) dosexp_section();
        margins(d);
        break;
    case TK_PAGEFMT_LINE_SPACING: line_spacing(dosexp_w16(d, 0)); break;
    case TK_PAGEFMT_TAB_SET: tab_set(d); break;
    case TK_PAGEFMT_TB_MARGINS: {
        SectionProps* se = dosexp_section();
        se->top_margin = dosexp_twips(dosexp_w16(d, 0));
        se->text_height = (int16_t)(se->page_height - se->top_margin - dosexp_twips(dosexp_w16(d, 2)));
        break;
    }
    case TK_PAGEFMT_JUSTIFY: {
        // The values are those tab() uses, 1 for centre and 2 for flush right. Codes 1 and 4 give
        // 3, as does a code past the table.
        static const uint8_t k_align[5] = {0, 3, 1, 2, 3};
        uint8_t a = d[0] < 5 ? k_align[d[0]] : 3;
        s->pa.align = (uint8_t)((s->pa.align & ~PP_ALIGN_MASK) | a);
        s->align_restore = a;
        break;
    }
    case TK_PAGEFMT_SUPPRESS: s->no_first_page = 1; break;
    case TK_PAGEFMT_PAGENUM_POS: {
        SectionProps* se = dosexp_section();
        uint8_t code = d[0];
        // Codes 1 to 4 lie at the top of the page and 5 to 8 at the bottom, with the columns
        // repeating. Code 6 gives col 1, so half the page width, 720 above the bottom edge. Codes
        // 4 and 8 take the left position and add SP_MIRROR.
        if (code == 0 || code > 8) {
            se->flags = (uint8_t)(se->flags & ~SP_PAGE_NUMBERS);
            break;
        }
        se->flags |= SP_PAGE_NUMBERS;
        if (code == 4 || code == 8) se->flags |= SP_MIRROR;
        uint8_t col = (uint8_t)((code - 1) % 4);
        se->pagenum_left = col == 0 || col == 3 ? 1800 : col == 1 ? (int16_t)(se->page_width / 2) : (int16_t)(se->page_width - 1800);
        se->pagenum_top = code <= 4 ? 720 : (int16_t)(se->page_height - 720);
        break;
    }
    case TK_PAGEFMT_PAGE_SIZE: {
        SectionProps* se = dosexp_section();
        int16_t h = dosexp_twips(dosexp_w16(d, 0)), w = dosexp_twips(dosexp_w16(d, 2));
        if (!h || !w) break;
        // The column, text height and footer move by the change in page size, which keeps the
        // margins: from width 12240 to 15840 the column gains 3600. page_width and page_height are
        // overwritten last because the differences need their old values.
        se->column_width = (int16_t)(se->column_width + (w - se->page_width));
        se->text_height = (int16_t)(se->text_height + (h - se->page_height));
        se->footer_pos = (int16_t)(se->footer_pos + (h - se->page_height));
        se->page_height = h;
        se->page_width = w;
        // The new size needs a fresh page, so a break that would stay on the same one becomes a
        // page break.
        uint8_t kind = se->kind & SP_BREAK_MASK;
        if (kind == BREAK_CONTINUOUS || kind == BREAK_COLUMN) se->kind = (uint8_t)((se->kind & ~SP_BREAK_MASK) | BREAK_PAGE);
        break;
    }
    default: break;
    }
}

static void summary(const uint8_t* d)
{
    WxState* s = wx();
    // Kept raw until summary_block reads it at the end; a later record replaces an earlier one.
    g_wxsv->copy_memory(s->summary, d, sizeof s->summary);
    s->have_summary = 1;
}

// A text byte as the file takes it: 0 for a control (left out) and for a character the code
// page maps; a hyphen is the non-breaking one.
struct TextBytes {
    uint8_t byte[256];
    constexpr TextBytes() : byte()
    {
        // 0x7F is kept along with the printable characters. Entries not set here stay 0 from
        // byte().
        for (int b = 0x20; b < 0x80; b++) byte[b] = (uint8_t)b;
        byte['-'] = WD_NB_HYPHEN;
    }
};
static constexpr TextBytes k_text_bytes;

// The bytes from d + i whose lanes are set in odd, controls or from 0x80 up: a control is taken off
// the count, a byte from 0x80 up is mapped.
static inline void odd_bytes(const uint8_t* d, uint32_t i, uint64_t odd, uint32_t* n)
{
    // The lowest lane comes first, so the mapping sees the bytes in text order. Its result is not
    // needed, as a mapped byte counts as one whatever it becomes.
    for (; odd; odd &= odd - 1) {
        uint8_t b = d[i + (uint32_t)__builtin_ctzll(odd)];
        if (b < 0x80) --*n;
        else g_wxsv->map_char_out(g_wxcc, 0, b);
    }
}

// Past the last page the main text is only counted: the bytes the file would have held (all but
// the controls). Those from 0x80 up are still mapped, in order, as the code page counts the ones it lacks.
static uint32_t dropped_text(const uint8_t* d, uint16_t length)
{
    uint32_t n = length, i = 0, end = length;  // every byte, less the controls found
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20);  // signed: from 0x80 up too
    for (; i + 64 <= end; i += 64) {
        __m128i a = _mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + i)));
        __m128i b = _mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + i + 16)));
        __m128i c = _mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + i + 32)));
        __m128i e = _mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + i + 48)));
        // Nothing to correct in these 64 bytes, since n started out counting every byte.
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e)))) continue;
        // The four 16-bit masks join into one, where bit k stands for byte i + k.
        odd_bytes(d, i,
                  (uint64_t)(uint32_t)_mm_movemask_epi8(a) | (uint64_t)(uint32_t)_mm_movemask_epi8(b) << 16 |
                      (uint64_t)(uint32_t)_mm_movemask_epi8(c) << 32 | (uint64_t)(uint32_t)_mm_movemask_epi8(e) << 48,
                  &n);
    }
    for (; i + 16 <= end; i += 16)
        odd_bytes(d, i, (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + i)))), &n);
    if (i < end && end >= 16) {
        // The last sixteen bytes, of which the lanes before i were looked at above: shifted out.
        uint32_t odd = (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi8(below, _mm_loadu_si128((const __m128i*)(d + end - 16))));
        // With end 20 and i 16 the load starts at byte 4, and the shift by 12 leaves four lanes,
        // the lowest of them for byte 16.
        odd_bytes(d, i, odd >> (16 - (end - i)), &n);
        return n;
    }
#endif
    // With SSE2 only texts shorter than sixteen bytes have anything left here.
    for (; i < end; i++) {
        uint8_t b = d[i];
        if (b >= 0x80) g_wxsv->map_char_out(g_wxcc, 0, b);
        else if (b < 0x20) n--;
    }
    return n;
}

// A text run's bytes as the file holds them: hyphens non-breaking, controls left out. Stores go no
// further than run + end: the run never gets ahead of the token.
static XLAT_ALWAYS_INLINE inline uint32_t file_bytes(const uint8_t* d, uint16_t end, uint8_t* run)
{
    uint32_t n = 0;
    uint16_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while none is a control, a hyphen or from 0x80 up (signed, those
    // are below 0x20 too): they are stored as they are.
    const __m128i below = _mm_set1_epi8(0x20), hyphen = _mm_set1_epi8('-');
    while (i + 16 <= end) {
        __m128i x = _mm_loadu_si128((const __m128i*)(d + i));
        uint32_t hit = (uint32_t)_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(below, x), _mm_cmpeq_epi8(x, hyphen)));
        // Stored before hit is looked at: the bytes ahead of a hit are right as they are, and the
        // rest lie beyond n and do not count. As n is at most i, the sixteen bytes end no later
        // than run + end.
        _mm_storeu_si128((__m128i*)(run + n), x);
        if (!hit) {
            i = (uint16_t)(i + 16), n += 16;
            continue;
        }
        uint32_t k = (uint32_t)__builtin_ctz(hit);
        i = (uint16_t)(i + k), n += k;
        // The byte that stopped the block is handled alone, and the next block starts right after
        // it. A control adds nothing, which is how n falls behind i.
        uint8_t b = d[i++];
        uint8_t v = k_text_bytes.byte[b];
        if (v) run[n++] = v;
        else if (b >= 0x80) run[n++] = (uint8_t)g_wxsv->map_char_out(g_wxcc, 0, b);
    }
    // Eight more the same way, where as many are left.
    if (i + 8 <= end) {
        __m128i x = _mm_loadl_epi64((const __m128i*)(d + i));
        uint32_t hit = 0xFFu & (uint32_t)_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(below, x), _mm_cmpeq_epi8(x, hyphen)));
        // On a hit nothing is stored, and the loop below takes these bytes one at a time.
        if (!hit) {
            _mm_storel_epi64((__m128i*)(run + n), x);
            i = (uint16_t)(i + 8), n += 8;
        }
    }
#endif
    for (; i < end; i++) {
        uint8_t b = d[i];
        uint8_t v = k_text_bytes.byte[b];
        if (v) run[n++] = v;
        else if (b >= 0x80) run[n++] = (uint8_t)g_wxsv->map_char_out(g_wxcc, 0, b);
    }
    return n;
}

// A text token, put at once. The dispatch calls it directly, as most tokens are text.
void dosexp_text_token(const uint8_t* d, uint16_t length)
{
    WxState* s = wx();
    // A longer token is cut here, because run below holds no more than TOKEN_BUFFER_SIZE bytes.
    uint16_t end = length < TOKEN_BUFFER_SIZE ? length : (uint16_t)TOKEN_BUFFER_SIZE;
    HostFile* out = g_wxcc->output;
    if (s->route == WX_MAIN && !s->capturing && out) {
        s->text_since_section = 1;
        if (s->full) {
            s->dropped += dropped_text(d, end);
            return;
        }
        // Where the writer holds the text file's bytes, has room for the whole token and the page
        // count need not be looked at before it, the bytes are made in the writer's block (as
        // dosexp_put_run would put them).
        BufferedWriter* w = &s->bw;
        // The room is tested against end, the most the token can produce, before the true count n
        // is known.
        if (w->file == out && s->room >= end && (uint32_t)(BW_BLOCK_SIZE - w->fill) >= end) {
            uint32_t n = file_bytes(d, end, w->block + w->fill);
            // A token of nothing but controls leaves last_byte and para_start as they were.
            if (!n) return;
            w->fill = (uint16_t)(w->fill + n);
            s->room -= n;
            // Position, last byte and paragraph start are kept up to date by hand on this path.
            // The early return above guarantees that a byte stands before fill.
            s->pos[WX_MAIN] += n;
            s->last_byte = w->block[w->fill - 1];
            s->para_start = 0;
            return;
        }
    }
    // Notes, running heads, captured text and tokens that do not fit the writer's block go through
    // this local buffer instead.
    uint8_t run[TOKEN_BUFFER_SIZE];
    dosexp_put_run(run, file_bytes(d, end, run));
    if (s->route == WX_MAIN) s->text_since_section = 1;
}

// Codes and subcodes without a case are passed over. The result is ST_OK on every path; a failed
// write is kept in the state and comes back from dosexp_assemble.
Status dosexp_handle_token(uint8_t code, uint8_t sub, const uint8_t* d, uint16_t length)
{
    WxState* s = wx();
    switch (code) {
    case TK_TEXT: dosexp_text_token(d, length); return ST_OK;
    case TK_PAGE_NUMBER: special_byte(WD_PAGE_NUMBER); return ST_OK;
    case TK_HARD_RETURN:
    case TK_HARD_RETURN_SOFT_PAGE: dosexp_paragraph_end(false); return ST_OK;
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN: dosexp_put_byte(' '); return ST_OK;
    case TK_HARD_PAGE:
        dosexp_end_region();
        if (s->in_table && s->parallel && s->table_cell != 0xFF) {
            // In parallel columns the break moves to the next column.
            uint8_t next = (uint8_t)(s->table_cell + 1);
            dosexp_end_cell();
            s = wx();
            // Wraps after the last column: with three of them, cell 2 leads to 3 % 3 = 0. A column
            // count of zero gives cell 0 and avoids the division.
            s->table_cell = s->table_columns ? (uint8_t)(next % s->table_columns) : 0;
            return ST_OK;
        }
        // A page break right after a paragraph end does not make an empty paragraph.
        if (s->para_start && s->last_byte == WD_LF && !s->in_table && !s->in_box)
            dosexp_put_byte(s->columns_on ? WD_COLUMN_BREAK : WD_PAGE_BREAK);
        else
            dosexp_paragraph_end(true);
        return ST_OK;
    case TK_JUSTIFY_ON: s->pa.align = (uint8_t)((s->pa.align & ~PP_ALIGN_MASK) | 2); return ST_OK;
    // The alignment itself is not touched, so the paragraph in progress keeps it; the flag asks
    // for the reset.
    case TK_JUSTIFY_OFF:
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT: s->reset_align = 1; return ST_OK;
    case TK_COLUMNS_ON: dosexp_columns_on(); return ST_OK;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: dosexp_columns_off(); return ST_OK;
    case TK_WIDOW_ORPHAN_ON: s->header.doc_flags |= WD_FLAG_WIDOW; return ST_OK;
    case TK_WIDOW_ORPHAN_OFF: s->header.doc_flags = (uint16_t)(s->header.doc_flags & ~WD_FLAG_WIDOW); return ST_OK;
    case TK_DELETABLE_RETURN:
    case TK_DELETABLE_RETURN_PAGE: s->delay = 1; return ST_OK;
    case TK_END_GENERATED: dosexp_end_region(); return ST_OK;
    case TK_HARD_SPACE: dosexp_put_byte(WD_NB_SPACE); return ST_OK;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: dosexp_put_byte(WD_HYPHEN); return ST_OK;
    case TK_SOFT_HYPHEN:
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: dosexp_put_byte(WD_OPTIONAL_HYPHEN); return ST_OK;
    case TK_EXT_CHAR: put_mapped(d[1], d[0]); return ST_OK;
    case TK_TAB: tab(d[0]); return ST_OK;
    case TK_INDENT: indent(d); return ST_OK;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: attribute(code == TK_ATTR_ON, d[0]); return ST_OK;
    case TK_BLOCK_PROTECT:
        if (d[0] & BLOCK_PROTECT_END) {
            // PP_KEEP_TOGETHER is not cleared here, so the paragraph in progress stays protected.
            s->reset_keep = 1;
            s->protecting = 0;
        } else {
            s->protecting = 1;
            s->pa.align |= PP_KEEP_TOGETHER;
        }
        return ST_OK;
    case TK_HYPH_ALT_CHAR: {
        // Bit 0 of the first byte picks one of two stored characters, its number in the low byte
        // and its set in the high one. Zero writes nothing.
        uint16_t c = dosexp_w16(d, (d[0] & 1) ? 3 : 1);
        if (c) put_mapped((uint8_t)(c >> 8), (uint8_t)c);
        return ST_OK;
    }
    case TK_GROUP_PAGEFMT: group_pagefmt(sub, d); return ST_OK;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_COLOR) colour(d);
        else if (sub == TK_FONT_CHANGE) font_change((const FontDescriptor*)d);
        return ST_OK;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) dosexp_columns_definition(d);
        else if (sub == TK_DEF_FOOTNOTE_OPTS || sub == TK_DEF_ENDNOTE_OPTS) {
            // The record's units become twips at 6 / 5, and a line of 240 is added: 500 gives 840.
            s->note_spacing = (int16_t)(dosexp_w16(d, 2) * 6 / 5 + 240);
            s->note_line_spacing = (int16_t)((dosexp_w16(d, 0) * 15u) >> 4);
            if (s->note_line_spacing <= 0) s->note_line_spacing = 240;
        } else if (sub == TK_DEF_TABLE) {
            dosexp_table_definition(d);
        } else if (sub >= TK_DEF_FIGURE_OPTS && sub <= TK_DEF_EQUATION_OPTS) {
            dosexp_box_options((uint8_t)(sub - TK_DEF_FIGURE_OPTS), d);
        } else if (sub == TK_DEF_FILE_LINK) {
            const FileLinkRecord* r = (const FileLinkRecord*)d;
            char buf[120];
            uint8_t n = 0;
            // Stops at a zero byte or when only the place for the closing zero is left. The
            // longest link here is 3 + 80 + 1 + 20 = 104 characters, which fits.
            auto add = [&](const char* t, uint8_t len) {
                for (uint8_t i = 0; i < len && t[i] && n < sizeof buf - 1; i++) buf[n++] = t[i];
            };
            add(".L.", 3);
            add(r->file_name, r->file_name_length < 80 ? r->file_name_length : 80);
            add(",", 1);
            add(r->range_name, r->range_name_length < 20 ? r->range_name_length : 20);
            buf[n] = 0;
            dosexp_put_hidden(buf);
            dosexp_put_byte(WD_NEW_LINE);
        } else if (sub == TK_DEF_LINK_END || sub == TK_DEF_DDE_END) {
            dosexp_put_hidden(".L.");
            dosexp_paragraph_end(false);
        } else if (sub == TK_DEF_DDE_LINK) {
            const DdeLinkRecord* r = (const DdeLinkRecord*)d;
            char buf[140] = ".L.";
            uint8_t n = 3, bars = 0;
            // Text before the first bar is dropped, the second bar becomes a comma and further
            // ones vanish: App|a.xls|R1 gives .L.a.xls,R1.
            for (uint8_t i = 0; i < 127 && r->link_text[i] && n < sizeof buf - 1; i++) {
                char ch = r->link_text[i];
                if (ch == '|') {
                    if (++bars == 2) buf[n++] = ',';
                    continue;
                }
                if (bars >= 1) buf[n++] = ch;
            }
            buf[n] = 0;
            dosexp_put_hidden(buf);
            dosexp_put_byte(WD_NEW_LINE);
        }
        return ST_OK;
    case TK_GROUP_SET:
        if (sub == TK_SET_PAGE_NUMBER) {
            SectionProps* se = dosexp_section();
            se->first_page = (int16_t)(dosexp_w16(d, 0) & PAGE_NUMBER_MASK);
            uint8_t f = d[2] & 0x7F;
            se->kind = (uint8_t)((se->kind & ~(7 << SP_NUMFMT_SHIFT)) | (f == 1 ? 2 : f == 3 ? 1 : 0) << SP_NUMFMT_SHIFT);
        } else if (sub == TK_SET_LINE_NUMBERING) {
            SectionProps* se = dosexp_section();
            if (!(d[0] & LINENUM_ON)) se->flags = (uint8_t)(se->flags & ~SP_LINE_NUMBERS);
            else {
                se->flags |= SP_LINE_NUMBERS;
                // The mode takes the top two bits, which 0x3F clears first: 0 when the numbers
                // restart on each page, else 2.
                se->kind = (uint8_t)((se->kind & 0x3F) | ((d[0] & LINENUM_RESTART_PAGE) ? 0 : 2) << SP_LINEMODE_SHIFT);
                se->linenum_interval = d[0] & LINENUM_INTERVAL_MASK;
                // Turns a position on the page into a distance from the text: margin 1440 and
                // position 720 give 720.
                se->linenum_distance = (int16_t)(se->left_margin - dosexp_twips(dosexp_w16(d, 1)));
            }
        } else if (sub == TK_SET_ADVANCE) {
            // A move can be shown as space before only while the paragraph has no text yet and the
            // low two bits are clear. Repeated moves add up.
            if (s->para_start && (d[0] & 3) == 0)
                s->pa.space_before = (int16_t)(s->pa.space_before + dosexp_twips(dosexp_w16(d, 1)));
        } else if (sub == TK_SET_FORCE_PAGE) {
            SectionProps* se = dosexp_section();
            se->kind = (uint8_t)((se->kind & ~SP_BREAK_MASK) | (d[0] ? BREAK_ODD : BREAK_EVEN));
        }
        return ST_OK;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) dosexp_running_head(sub, d);
        return ST_OK;
    case TK_GROUP_NOTE: dosexp_footnote(sub, d); return ST_OK;
    case TK_GROUP_GEN: dosexp_generated(sub, d); return ST_OK;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            const char* t = (const char*)d;
            bool date = false, time = false;
            // Only digits in the format matter: 2 or 3 asks for a date and 8 for a time. With
            // both, the date comes first, whatever order the format has.
            for (uint8_t i = 0; i < 64 && t[i]; i++) {
                date = date || t[i] == '3' || t[i] == '2';
                time = time || t[i] == '8';
            }
            if (date) special_byte(WD_DATE);
            if (time) {
                if (date) dosexp_put_byte(' ');
                special_byte(WD_TIME);
            }
        } else if (sub == TK_DISP_PARANUM) {
            s->pa.outline_level = d[0] & 0x7F;
            // Bit 0 is kept. For d[0] = 1 the sum 2 - 82 is -80, whose low seven bits are 48, and
            // the shift stores that as 96.
            s->pa.style_code = (uint8_t)((s->pa.style_code & 1) | ((((d[0] & 0x7F) * 2 - 82) & 0x7F) << 1));
            for (uint16_t i = 1; i < length && i <= 80 && d[i]; i++) {
                // The same four-byte form as in summary_text; the loop's own step passes the
                // fourth byte.
                if (d[i] == 192 && i + 3 < length) {
                    put_mapped(d[i + 2], d[i + 1]);
                    i += 3;
                } else {
                    put_mapped(0, d[i]);
                }
            }
        } else if (sub == TK_DISP_PAGENUM) {
            special_byte(WD_PAGE_NUMBER);
        }
        return ST_OK;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_COMMENT) {
            CharProps* c = dosexp_chars();
            // One token serves as both opening and closing mark, so the flag is toggled.
            c->flags ^= CP_HIDDEN;
        } else if (sub == TK_MISC_LEADING) {
            int16_t leading = dosexp_twips_signed((int16_t)dosexp_w16(d, 0));
            // The old leading comes out as the new one goes in, so repeated changes do not pile
            // up: spacing 260 with leading 20 becomes 290 at leading 50.
            s->pa.line_spacing = (int16_t)(s->pa.line_spacing + leading - s->leading);
            s->leading = leading;
            s->space_after_next = dosexp_twips_signed((int16_t)dosexp_w16(d, 2));
            s->pa.space_after = s->space_after_next;
            s->note_spacing = s->space_after_next;
        }
        return ST_OK;
    case TK_GROUP_BOX:
        // A table box is a box too: its text would otherwise run into the text before it.
        if (sub <= TK_BOX_EQUATION) dosexp_box(d, sub);
        return ST_OK;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG:
        if (sub == TK_TABLE_CELL && code == TK_GROUP_TABLE) {
            // The first cell enters the table and saves the indents; a later one has to end the
            // cell before it.
            if (!s->in_table) {
                s->in_table = 1;
                s->saved_left_indent = s->pa.left_indent;
                s->saved_right_indent = s->pa.right_indent;
            } else {
                dosexp_end_cell();
            }
            s = wx();
            // Cell numbers past the limit share the last column.
            s->table_cell = d[1] < WX_COLUMNS ? d[1] : (uint8_t)(WX_COLUMNS - 1);
        } else if (sub == TK_TABLE_ROW || (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD)) {
            if (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD) dosexp_put_byte(WD_PAGE_BREAK);
            dosexp_end_cell();
        } else if (sub == TK_TABLE_OFF) {
            dosexp_end_cell();
            s = wx();
            s->in_table = 0;
            // The indents from before the first cell come back, whatever the cells did to them.
            s->pa.left_indent = s->saved_left_indent;
            s->pa.right_indent = s->saved_right_indent;
        }
        return ST_OK;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_SUMMARY) summary(d);
        else if (sub == TK_DOC_BINDING) {
            SectionProps* se = dosexp_section();
            se->gutter = dosexp_twips(dosexp_w16(d, 6));
            if (d[0] & 0x06) {
                s = wx();
                s->header.doc_flags = (uint16_t)((s->header.doc_flags & ~0x22) | 0x01 | 0x10 | 0x0C);
                if ((d[0] & 0x06) == 0x06) s->header.doc_flags |= 0x30;
            }
        } else if (sub == TK_DOC_INITIAL_FONT) {
            const InitialFontRecord* r = (const InitialFontRecord*)d;
            font_change(&r->font);
            s = wx();
            // Reads back the number font_change has just packed above the two low style bits.
            s->default_font = (uint8_t)(s->ch.style >> 2);
        }
        return ST_OK;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            s->pa.space_before = dosexp_twips(dosexp_w16(d, 0));
            s->pa.space_after = dosexp_twips(dosexp_w16(d, 2));
        } else if (sub == TK_MARK_HIDDEN) {
            CharProps* c = dosexp_chars();
            c->flags ^= CP_HIDDEN;
        } else if (sub == TK_MARK_BOOKMARK) {
            dosexp_bookmark(d, length);
        } else if (sub == TK_MARK_CAPTION) {
            // A caption is a line of its own before the box's text.
            s->in_caption = !s->in_caption;
            // Acts at the closing mark. A caption that wrote nothing, or whose paragraph has
            // already ended, adds no empty paragraph.
            if (!s->in_caption && !s->para_start) dosexp_paragraph_end(false);
        }
        return ST_OK;
    default: return ST_OK;
    }
}
