// plain_text_unicode.cpp - plain-text import: text that opens with a Unicode byte-order mark.
// UTF-8 and UTF-16 characters: ASCII as the byte reader takes it, the rest through the Unicode page.
#include "plain_text_import.h"

#include <string.h>

// Characters of code page 1252's 0x80..0x9F row, from 0x80: a UTF-8 byte that starts no sequence
// is read as a byte of that page.
static const uint16_t k_cp1252_row8[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

enum : uint32_t { REPLACEMENT_CHAR = 0xFFFD, LAST_BMP = 0xFFFF };

uint8_t pti_unicode_mark()
{
    uint8_t first;
    if (status_low(pti_read_byte(&first)) != ST_OK) return PTI_BYTES;
    const uint8_t* p;
    uint16_t n = br_peek(&g_pti_in, &p);
    uint8_t form = PTI_BYTES;
    uint16_t take = 0;
    if (first == 0xEF && n >= 2 && p[0] == 0xBB && p[1] == 0xBF) form = PTI_UTF8, take = 2;
    else if (first == 0xFF && n >= 1 && p[0] == 0xFE) form = PTI_UTF16LE, take = 1;
    else if (first == 0xFE && n >= 1 && p[0] == 0xFF) form = PTI_UTF16BE, take = 1;
    if (form == PTI_BYTES) {
        pti_unread_byte();
        return form;
    }
    br_take(&g_pti_in, take);
    // Delimited data is matched byte by byte: UTF-16 is read as the UTF-8 bytes of its characters.
    if ((form == PTI_UTF16LE || form == PTI_UTF16BE) && (g_pti->variant & PTI_DELIMITED)) {
        g_pti->utf16_form = form;
        g_pti->window_pos = g_pti->window_len = 0;
        return PTI_UTF8;
    }
    return form;
}

enum : uint8_t { WINDOW_KEPT = 24 };  // more than the longest delimiter, quote or strip text

// One 16-bit unit of the input in its byte order; false at the end (a last odd byte is dropped).
static bool read_unit(uint16_t* unit, Status* st)
{
    uint8_t b[2];
    for (uint8_t& x : b)
        if ((*st = status_low(br_get(&g_pti_in, &x))) != ST_OK) return false;
    *unit = g_pti->utf16_form == PTI_UTF16LE ? (uint16_t)(b[0] | b[1] << 8) : (uint16_t)(b[0] << 8 | b[1]);
    return true;
}

Status pti_read_utf16_as_utf8(uint8_t* out)
{
    ImportState* s = g_pti;
    if (s->window_pos == s->window_len) {
        if (s->window_len > WINDOW_KEPT) {
            memmove(s->window, s->window + s->window_len - WINDOW_KEPT, WINDOW_KEPT);
            s->window_pos = s->window_len = WINDOW_KEPT;
        }
        uint16_t unit;
        Status st;
        if (!read_unit(&unit, &st)) {
            *out = 0;
            return st;
        }
        uint32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint16_t low;
            if (read_unit(&low, &st) && low >= 0xDC00 && low <= 0xDFFF)
                cp = 0x10000 + ((uint32_t)(unit - 0xD800) << 10) + (low - 0xDC00);
            else
                cp = REPLACEMENT_CHAR;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = REPLACEMENT_CHAR;
        }
        uint8_t* w = s->window + s->window_len;
        uint8_t n;
        if (cp < 0x80) w[0] = (uint8_t)cp, n = 1;
        else if (cp < 0x800) w[0] = (uint8_t)(0xC0 | cp >> 6), w[1] = (uint8_t)(0x80 | (cp & 0x3F)), n = 2;
        else if (cp < 0x10000)
            w[0] = (uint8_t)(0xE0 | cp >> 12), w[1] = (uint8_t)(0x80 | (cp >> 6 & 0x3F)), w[2] = (uint8_t)(0x80 | (cp & 0x3F)), n = 3;
        else
            w[0] = (uint8_t)(0xF0 | cp >> 18), w[1] = (uint8_t)(0x80 | (cp >> 12 & 0x3F)),
            w[2] = (uint8_t)(0x80 | (cp >> 6 & 0x3F)), w[3] = (uint8_t)(0x80 | (cp & 0x3F)), n = 4;
        s->window_len = (uint8_t)(s->window_len + n);
    }
    *out = s->window[s->window_pos++];
    return ST_OK;
}

// Reads the next character; false at the end of the input or on a failed read (status in *st).
static bool next_char(uint32_t* cp, Status* st)
{
    uint8_t b[2];
    if (g_pti->unicode == PTI_UTF8) {
        if ((*st = status_low(pti_read_byte(&b[0]))) != ST_OK) return false;
        uint8_t lead = b[0];
        uint8_t more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
        if (lead < 0x80 || !more || lead > 0xF4) {
            // ASCII, or a byte that starts no sequence: taken as a code page 1252 byte.
            *cp = lead < 0x80 ? lead : (k_cp1252_row8[lead & 0x1F] && lead < 0xA0 ? k_cp1252_row8[lead & 0x1F] : lead);
            return true;
        }
        uint32_t v = lead & (0x3F >> more);
        for (uint8_t i = 0; i < more; ++i) {
            uint8_t c;
            if ((*st = status_low(pti_read_byte(&c))) != ST_OK) return false;
            if ((c & 0xC0) != 0x80) {
                pti_unread_byte();  // a broken sequence: the byte that broke it starts the next character
                *cp = REPLACEMENT_CHAR;
                return true;
            }
            v = v << 6 | (c & 0x3F);
        }
        *cp = v;
        return true;
    }
    for (;;) {
        for (uint8_t& x : b)
            if ((*st = status_low(pti_read_byte(&x))) != ST_OK) return false;
        uint16_t unit = g_pti->unicode == PTI_UTF16LE ? (uint16_t)(b[0] | b[1] << 8) : (uint16_t)(b[0] << 8 | b[1]);
        if (unit < 0xD800 || unit > 0xDFFF) {
            *cp = unit;
            return true;
        }
        // A surrogate pair is a character outside the basic plane: none of them has a byte here.
        if (unit <= 0xDBFF) {
            for (uint8_t& x : b)
                if ((*st = status_low(pti_read_byte(&x))) != ST_OK) return false;
            *cp = REPLACEMENT_CHAR;
            return true;
        }
    }
}

Status pti_unicode_step()
{
    uint32_t cp = 0;
    Status st = ST_OK;
    if (!next_char(&cp, &st)) return st;
    while (cp == 0x0D && g_pti->unicode != PTI_UTF8) {
        // CR LF, CR alone: one line end. The byte reader would look for the LF a byte later.
        pti_process_byte(0x0A);
        if (!next_char(&cp, &st)) return st;
        if (cp == 0x0A) return ST_OK;
    }
    if (cp < 0x80) {
        pti_process_byte((uint8_t)cp);
        return ST_OK;
    }
    if (cp == 0xFEFF) return ST_OK;  // a byte-order mark again (joined files): nothing to show
    // The Unicode page maps 16-bit units: a character beyond them has no neutral form.
    pti_emit_char((uint16_t)(cp > LAST_BMP ? REPLACEMENT_CHAR : cp));
    return ST_OK;
}
