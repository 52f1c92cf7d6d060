// plain_text_import.h - state and shared routines of the plain-text and delimited-text import filter.
// The reader loop lives in plain_text_import.cpp, the delimited-data filter in plain_text_delimited_in.cpp.
#pragma once
#include <stdint.h>

#include "buffered_reader.h"
#include "conv.h"

// Variant bits, chosen by the import format code.
enum : uint8_t {
    PTI_UNFORMATTED = 0x01,   // 165: read as plain text; nothing tests it
    PTI_DELIMITED = 0x08,     // 163: field and record ends become merge tokens
    PTI_SOFT_RETURNS = 0x20,  // 166: line ends near the right margin are soft
};

// Bits of ImportState.flags.
enum : uint16_t {
    PTI_IN_QUOTES = 0x0001,    // inside a quoted stretch of delimited data
    PTI_RECORD_OPEN = 0x0002,  // delimited data read since the last record end
};

enum : uint16_t { PTI_COLUMN_MAX = 0xFFFF };  // the column saturates here instead of wrapping

struct ImportState {
    uint16_t status;   // 0 while reading; 22 after NUL or Ctrl-Z; the status of a failed put
    uint8_t variant;   // PTI_ bits
    uint16_t flags;    // PTI_IN_QUOTES, PTI_RECORD_OPEN
    char quote_text[6];
    char strip_text[21];
    char field_delimiter[21];
    char record_delimiter[21];
    uint16_t pending;  // bytes of the current text run already in TokenRecord.data
    uint16_t column;   // characters in the current line
    uint8_t unicode;   // PTI_ form the byte-order mark at the start gave
    int16_t saved_code_page;  // the import code page before a Unicode form replaced it
    uint32_t replaced;        // characters read as blanks: no neutral character holds them
    uint8_t ended_by;         // PTI_END_NUL or PTI_END_CTRL_Z: a byte that ended the text, else 0
    // Delimited data in UTF-16: its characters turned into UTF-8 bytes as they are read, so that
    // quotes and delimiters are matched byte by byte as in any other input. The last bytes stay
    // in the window for the look-ahead to step back over.
    uint8_t utf16_form;       // PTI_UTF16LE or PTI_UTF16BE while the window is used, else 0
    uint8_t window_pos, window_len;
    uint8_t window[32];
};

enum : uint16_t { PTI_UNICODE_PAGE = 1200 };
enum : uint8_t { PTI_END_NUL = 1, PTI_END_CTRL_Z = 2 };

// Forms of the input, told by a byte-order mark at its start.
enum : uint8_t { PTI_BYTES = 0, PTI_UTF8 = 1, PTI_UTF16LE = 2, PTI_UTF16BE = 3 };

// File-scope bindings of the filter (one conversion at a time).
extern ConvControl* g_pti_cc;
extern ImportState* g_pti;
extern BufferedReader g_pti_in;  // the input, read a block at a time

Status pti_read_utf16_as_utf8(uint8_t* b);
static inline Status pti_read_byte(uint8_t* b)
{
    if (g_pti->utf16_form) return pti_read_utf16_as_utf8(b);
    return br_get(&g_pti_in, b);
}
static inline void pti_unread_byte()
{
    if (g_pti->utf16_form) {
        if (g_pti->window_pos) g_pti->window_pos--;
        return;
    }
    br_unget(&g_pti_in, nullptr);
}

void pti_flush_text();
void pti_emit_token(uint8_t code, uint8_t sub_code, uint16_t length);
void pti_process_byte(uint8_t b);
// A character code of the import code page (lead << 8 | trail for two bytes) as TK_EXT_CHAR, or
// as a blank where it has no neutral form (counted in ImportState.replaced).
void pti_emit_char(uint16_t code);

// A byte-order mark at the start: its form (consumed), or PTI_BYTES with nothing consumed. Delimited
// data in UTF-16 is read through the UTF-8 window and gives PTI_UTF8.
uint8_t pti_unicode_mark();
// One character of a Unicode input: ASCII through pti_process_byte, the rest through the Unicode
// page; returns the read status (22 at the end of the input).
Status pti_unicode_step();

// Delimited data (format 163): consumes b and what follows when it starts a quote, a delimiter or
// the strip text; returns false when b is to be processed as an ordinary byte.
bool pti_delimited_filter(uint8_t b);
// At the end of the input: a last record without a record delimiter is ended like any other.
void pti_delimited_finish();
