// winword6_numbering.cpp - automatic numbers of the Word 6/7 import: the numbering templates, the
// section's outline list and the paragraph numbers, written as text.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

static uint8_t* data(void) { return g_w6cc->token->data; }

// A number in a style: 1 upper-case roman, 2 lower-case roman, 3 upper-case letters, 4 lower-case
// letters, else arabic. `out` holds 24 bytes.
uint32_t format_number(uint16_t value, uint8_t format, char* out)
{
    uint32_t n = 0;
    if (format == 1 || format == 2) {
        static const char* const k_roman[13] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        static const uint16_t k_values[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        uint16_t v = value > 3999 ? 3999 : value;
        for (int i = 0; i < 13; i++)
            while (v >= k_values[i] && n < 20) {
                for (const char* c = k_roman[i]; *c; c++) out[n++] = format == 1 ? (char)(*c - 32) : *c;
                v = (uint16_t)(v - k_values[i]);
            }
    } else if (format == 3 || format == 4) {
        uint16_t v = value ? (uint16_t)(value - 1) : 0;
        char letter = (char)((format == 3 ? 'A' : 'a') + v % 26);
        for (uint16_t i = 0; i <= v / 26 && n < 20; i++) out[n++] = letter;
    } else {
        char digits[8];
        uint32_t d = 0;
        uint16_t v = value;
        do {
            digits[d++] = (char)('0' + v % 10);
            v = (uint16_t)(v / 10);
        } while (v && d < sizeof digits);
        while (d) out[n++] = digits[--d];
    }
    out[n] = 0;
    return n;
}

// At most size - 1 bytes of a number in an outline level's style (none for a bullet).
static uint32_t put_number(uint16_t value, uint8_t format, char* out, uint32_t size)
{
    char text[24];
    uint32_t n = format <= 6 ? format_number(value, format, text) : 0;
    uint32_t k = 0;
    for (; k < n && k + 1 < size; k++) out[k] = text[k];
    return k;
}

// The numbering of one of the fixed kinds: per level the text before, the number style and the
// text after. Told again only when another kind was told since.
// Level i (0..8) of the outline list: its 16-byte entry and where its texts begin.
static const uint8_t* outline_level(uint8_t i, uint32_t* text_at)
{
    W6Layout& l = w6()->layout;
    uint32_t at = 148;
    for (uint8_t k = 0; k < i; k++) at += (uint32_t)l.outline[16 * k + 1] + l.outline[16 * k + 2];
    *text_at = at;
    return l.outline + 16 * i;
}

static uint8_t outline_char(uint32_t at) { return at < W6_OUTLINE_BYTES ? w6()->layout.outline[at] : (uint8_t)0; }

// The outline list as a numbering definition: per level the last character of the text before
// and after the number, and the number's style.
static void outline_template(NumberingDefinition* n)
{
    W6State* s = w6();
    static const char k_styles[7] = {'1', 'I', 'i', 'A', 'a', '1', '1'};
    for (uint8_t i = 0; i < 8; i++) {
        uint32_t text;
        const uint8_t* v = outline_level(i, &text);
        uint8_t before = v[1], after = v[2];
        uint16_t* c = n->level_chars + 3 * i;
        c[0] = before ? outline_char(text + before - 1u) : (uint16_t)' ';
        c[2] = after ? outline_char(text + before + after - 1u) : (uint16_t)' ';
        if (v[0] <= 6) {
            c[1] = (uint16_t)k_styles[v[0]];
        } else {
            uint16_t font = (uint16_t)(v[6] | v[7] << 8);
            bool symbol = font < s->font_count && strncmp(s->fonts[font].face, "Symbol", 6) == 0;
            if (symbol) {
                uint8_t number, set;
                symbol_char(before ? outline_char(text) : (uint8_t)0xB7, &number, &set);
                c[1] = (uint16_t)(set << 8 | number);
            } else if (font == 0) {
                c[1] = ' ';
            } else {
                c[1] = 0;
                c[2] = 4;
            }
        }
        if (v[3] & 4) n->level_flags |= (uint8_t)(1 << i);
        uint16_t start = (uint16_t)(v[10] | v[11] << 8);
        n->start[i] = start ? (uint16_t)(start - 1) : 0;
    }
}

bool outline_number_text(uint8_t level, const uint16_t* counts, char* out, uint32_t size, uint16_t* start)
{
    W6Layout& l = w6()->layout;
    if (!l.outline_length || level < 1 || level > 9 || size < 2) return false;
    uint32_t text;
    const uint8_t* v = outline_level((uint8_t)(level - 1), &text);
    *start = (uint16_t)(v[10] | v[11] << 8);
    uint32_t n = 0;
    for (uint8_t k = 0; k < v[1] && n + 1 < size; k++) {
        uint8_t ch = outline_char(text + k);
        if (ch >= 32 && ch < 127) out[n++] = (char)ch;
    }
    if (v[3] & 4) {
        // The numbers of the levels above come first, each with a full stop.
        for (uint8_t k = 1; k < level && n + 2 < size; k++) {
            uint32_t at;
            const uint8_t* u = outline_level((uint8_t)(k - 1), &at);
            n += put_number(counts[k] ? counts[k] : 1, u[0], out + n, size - n);
            if (n + 1 < size) out[n++] = '.';
        }
    }
    n += put_number(counts[level], v[0], out + n, size - n);
    for (uint8_t k = 0; k < v[2] && n + 1 < size; k++) {
        uint8_t ch = outline_char(text + v[1] + k);
        if (ch >= 32 && ch < 127) out[n++] = (char)ch;
    }
    out[n] = 0;
    return true;
}

Status put_numbering_template(uint8_t kind)
{
    W6State* s = w6();
    if (kind < 1 || kind > 5 || s->layout.numbering == kind) return ST_OK;
    if (kind == 5) {
        if (!s->layout.outline_length) return ST_OK;
        Status st = w6_flush();
        if (st) return st;
        outline_template((NumberingDefinition*)data());
        s->layout.numbering = 5;
        return emit_token(TK_GROUP_DEF, TK_DEF_PARANUM, 84);
    }
    static const char* const k_templates[5] = {nullptr, " I. A. 1. a.(1)(a) i) a)", nullptr,
                                               " 1. 1. 1. 1. 1. 1. 1. 1.", " 1 .1 .1 .1 .1 .1 .1 .1 "};
    static const uint16_t k_bullets[24] = {0, 3, 4, 0, 1, 4, 0, 45, 0, 0, 2, 4, 0, 42, 0, 0, 43, 0, 0, 0, 4, 0, 120, 0};
    Status st = w6_flush();
    if (st) return st;
    NumberingDefinition* n = (NumberingDefinition*)data();
    for (int i = 0; i < 24; i++) n->level_chars[i] = kind == 2 ? k_bullets[i] : (uint16_t)(uint8_t)k_templates[kind][i];
    if (kind == 4) n->level_flags = 0xFE;
    s->layout.numbering = kind;
    return emit_token(TK_GROUP_DEF, TK_DEF_PARANUM, 84);
}

// Automatic paragraph numbers are written as their text, followed by a tab, so that every
// reader shows them.
Status emit_paragraph_number(void)
{
    W6State* s = w6();
    ParaImage& p = s->w.para;
    if (!p.number_set && p.level >= 1 && p.level <= 9 && s->w.story == 0) {
        // An outline level numbered by the section's outline list: deeper levels count anew.
        uint16_t& count = s->number_count[p.level];
        char text[64];
        uint16_t start = 1;
        if (!outline_number_text(p.level, s->number_count, text, sizeof text, &start)) return ST_OK;
        count = count ? (uint16_t)(count + 1) : (start ? start : (uint16_t)1);
        for (uint8_t k = (uint8_t)(p.level + 1); k <= 9; k++) s->number_count[k] = 0;
        outline_number_text(p.level, s->number_count, text, sizeof text, &start);
        Status st = put_numbering_template(5);
        if (!st) st = w6_flush();
        if (!st) {
            // The paragraph number of its level (automatic), with the number's text for the
            // receivers that do not number outlines themselves.
            ParagraphNumber* r = (ParagraphNumber*)data();
            uint8_t n = p.level < 8 ? p.level : (uint8_t)8;
            r->level = (uint8_t)((n - 1) | PARANUM_AUTOMATIC);
            uint32_t len = 0;
            while (text[len] && len + 1 < sizeof r->text) {
                r->text[len] = text[len];
                len++;
            }
            g_w6cc->token->length = (uint16_t)(len + 1);
            st = emit_token(TK_GROUP_DISP, TK_DISP_PARANUM, sizeof(ParagraphNumber));
        }
        if (!st) {
            ((TabData*)data())->kind = 2;
            st = emit_token(TK_TAB, 0, 5);
        }
        return st;
    }
    if (!p.number_set || p.level == 0 || p.level > 11) {
        // A paragraph without a number ends a list; outline levels count on.
        if (s->w.story == 0) s->number_count[10] = s->number_count[11] = 0;
        return ST_OK;
    }
    uint8_t level = p.level;
    // Bullets and one-level numbering have templates of their own.
    Status template_status = put_numbering_template(level == 11 ? 2 : level == 10 ? 1 : 0);
    if (template_status) return template_status;
    uint16_t& count = s->number_count[level];
    count = count ? (uint16_t)(count + 1) : (p.number_start ? p.number_start : 1);
    if (level <= 9)
        for (uint8_t k = (uint8_t)(level + 1); k <= 9; k++) s->number_count[k] = 0;
    uint8_t before = p.number_before < 32 ? p.number_before : 32;
    uint8_t after = p.number_after;
    Status st = ST_OK;
    uint16_t font = p.number_format == 23 || level == 11 ? 0xFFFF : 0;
    for (uint8_t i = 0; i < before && !st; i++) {
        uint8_t ch = p.number_text[i];
        if (font == 0xFFFF && ch >= 128) {
            uint8_t number, set;
            symbol_char(ch, &number, &set);
            st = w6_flush();
            if (!st) st = emit_ext_char(number, set);
        } else if (ch >= 32 && ch < 127) {
            st = append_text_byte(ch);
        }
    }
    if (!st && p.number_format != 23 && level != 11) {
        char text[24];
        uint32_t n = format_number(count, p.number_format, text);
        for (uint32_t i = 0; i < n && !st; i++) st = append_text_byte((uint8_t)text[i]);
    }
    for (uint32_t i = before; i < (uint32_t)before + after && i < 32 && !st; i++) {
        uint8_t ch = p.number_text[i];
        if (ch >= 32 && ch < 127) st = append_text_byte(ch);
    }
    if (!st) st = w6_flush();
    if (!st) {
        ((TabData*)data())->kind = 2;
        st = emit_token(TK_TAB, 0, 5);
    }
    return st;
}
