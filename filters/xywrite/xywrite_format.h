// xywrite_format.h - the command-text format shared by xywrite_import and xywrite_export: the bytes
// that frame commands and escapes, the units of columns and lines, and the limits both sides keep.
#pragma once
#include <stdint.h>

// Bytes of the stream. A command is XY_OPEN, two upper-case letters, its arguments, XY_CLOSE.
enum : uint8_t {
    XY_OPEN = 0xAE,   // opens a command
    XY_CLOSE = 0xAF,  // closes a command, and the text of a text-enclosing command
    XY_HEX = 0xFF,    // followed by two hexadecimal digits: that byte as a character
    XY_END = 0x1A,    // end of the text; nothing after it is read
    XY_CR = 0x0D,     // CR LF is a hard line end; a lone CR is dropped
    XY_LF = 0x0A,
    XY_TAB = 0x09,
    XY_HYPHEN = '-',       // the breakable hyphen
    XY_SOFT_HYPHEN = '~',  // the soft hyphen
};

// Horizontal positions count character columns of 1/10 inch, vertical lengths lines of 1/6 inch.
// Tab stops count the same columns on both sides, so a stop read from a file is written back unchanged.
enum : uint16_t { XY_COLUMN = 120, XY_LINE = 200, XY_TAB_DIVISOR = 120 };

// The page widths a right margin selects, and the default page, in 1/1200 inch.
enum : uint16_t { XY_WIDTH_LETTER = 10200, XY_WIDTH_WIDE = 13200, XY_WIDTH_WIDEST = 16800, XY_PAGE_LENGTH = 13200 };

enum : uint16_t {
    XY_STYLE_NAME_MAX = 20,  // characters of a style name
    XY_PRINTER_MAX = 80,     // characters of a printer command
    XY_WORD_MAX = 200,       // characters of a word marked by a command after it
    XY_FRACTION_DIGITS = 2,  // digits after the point that a decimal argument keeps (1.5, 2.25)
    XY_TS_WRITTEN = 20,      // tab stops a writer puts in one tab set
};

// A hexadecimal digit as the format reads it: only 0-9 and A-F are digits, so a lower-case letter
// gives its low four bits, not the value it spells.
static inline uint8_t xy_hex_value(uint8_t c) { return (uint8_t)((c & 0x0F) + (c >= 'A' && c <= 'F' ? 9 : 0)); }
static inline uint8_t xy_hex_digit(uint8_t v) { return (uint8_t)("0123456789ABCDEF"[v & 0x0F]); }

// Roman numerals of page numbers, lower case: the k-th decimal place uses the three letters from 2k
// (ones i v x, tens x l c, hundreds c d m, thousands m q w).
static const char XY_ROMAN_LETTERS[] = "ivxlcdmqwy";

// The note number as a note's options carry it: superscript on, the number, superscript off.
static const uint8_t XY_NOTE_NUMBER_FORM[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
