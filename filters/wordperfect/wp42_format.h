// wp42_format.h - the WordPerfect 4.2 byte stream: code ranges, the locked-document signature and the
// length table by which multi-byte functions are stepped over. Shared by the 4.2 reader and writer.
#pragma once
#include <stdint.h>

// Byte ranges of the body.
enum : uint8_t {
    WP42_FIRST_CHAR = 0x20,
    WP42_LAST_CHAR = 0x7E,
    WP42_FIRST_SINGLE = 0x7F,
    WP42_LAST_SINGLE = 0xBF,
    WP42_FIRST_MULTI = 0xC0,
    WP42_LAST_TABLED = 0xF3,  // leads above this have no fixed length
};

// The length table's mark of a function that ends at the next byte equal to its lead.
enum : uint8_t { WP42_VARIABLE = 255 };

// A locked document starts with these four bytes and a 16-bit key.
enum : uint8_t { WP42_LOCK_0 = 0xFE, WP42_LOCK_1 = 0xFF, WP42_LOCK_2 = 0x61, WP42_LOCK_3 = 0x61 };
enum : uint8_t { WP42_LOCK_HEADER_BYTES = 6 };

// Control codes.
enum : uint8_t {
    WP42_PAGE_NUMBER = 0x02,
    WP42_MERGE_KEYBOARD = 0x03,
    WP42_MERGE_DATE = 0x04,
    WP42_MERGE_END_RECORD = 0x05,
    WP42_MERGE_FIELD = 0x06,
    WP42_MERGE_MACRO = 0x07,
    WP42_TAB = 0x09,
    WP42_HARD_RETURN = 0x0A,
    WP42_SOFT_PAGE = 0x0B,
    WP42_HARD_PAGE = 0x0C,
    WP42_SOFT_RETURN = 0x0D,
    WP42_MERGE_NEXT = 0x0E,
    WP42_MERGE_PROMPT = 0x0F,
    WP42_MERGE_PRIMARY = 0x10,
    WP42_MERGE_QUIT = 0x11,
    WP42_MERGE_END_FIELD = 0x12,
    WP42_MERGE_SECONDARY = 0x13,
    WP42_MERGE_TYPE = 0x14,
    WP42_MERGE_REWRITE = 0x15,
    WP42_MERGE_LITERAL = 0x16,
};

// Single-byte functions the filters treat themselves (the rest pass as the token of the same number).
enum : uint8_t {
    WP42_JUSTIFY_ON = 0x81,
    WP42_JUSTIFY_OFF = 0x82,
    WP42_END_CENTRE = 0x83,
    WP42_END_TAB_ALIGN = 0x84,
    WP42_COLUMNS_ON = 0x87,
    WP42_DROPPED_89 = 0x89,
    WP42_REDLINE_ON = 0x90,
    WP42_REDLINE_OFF = 0x91,
    WP42_STRIKEOUT_ON = 0x92,
    WP42_STRIKEOUT_OFF = 0x93,
    WP42_UNDERLINE_ON = 0x94,
    WP42_UNDERLINE_OFF = 0x95,
    WP42_REVERSE_ON = 0x96,
    WP42_REVERSE_OFF = 0x97,
    WP42_OVERSTRIKE = 0x99,
    WP42_BOLD_OFF = 0x9C,
    WP42_BOLD_ON = 0x9D,
    WP42_COLUMNS_END_EOL = 0xAF,
    WP42_ITALIC_ON = 0xB2,
    WP42_ITALIC_OFF = 0xB3,
    WP42_SUPERSCRIPT = 0xBC,
    WP42_SUBSCRIPT = 0xBD,
    WP42_HALF_UP = 0xBE,
    WP42_HALF_DOWN = 0xBF,
    WP42_ESCAPE = 0xBF,  // in a printer command: the next byte minus 0x41 is the command byte
};

// Multi-byte functions (lead bytes; each also closes its function).
enum : uint8_t {
    WP42_MARGINS = 0xC0,
    WP42_SPACING = 0xC1,
    WP42_MARGIN_RELEASE = 0xC2,
    WP42_CENTRE = 0xC3,
    WP42_ALIGN = 0xC4,
    WP42_HYPH_ZONE = 0xC5,
    WP42_PAGENUM_POS = 0xC6,
    WP42_PAGE_NUMBER_SET = 0xC7,
    WP42_TAB_SET = 0xC9,
    WP42_COND_EOP = 0xCA,
    WP42_FONT = 0xCB,
    WP42_INDENT = 0xCC,
    WP42_TOP_MARGIN = 0xCE,
    WP42_SUPPRESS = 0xCF,
    WP42_PAGE_LENGTH = 0xD0,
    WP42_HEADER_FOOTER = 0xD1,
    WP42_ADVANCE_LINE = 0xD4,
    WP42_LINES_PER_INCH = 0xD5,
    WP42_MATH_DEF = 0xD7,
    WP42_ALIGN_CHAR = 0xD8,
    WP42_UNDERLINE_STYLE = 0xDA,
    WP42_COLUMNS_5 = 0xDD,
    WP42_END_INDENT = 0xDE,
    WP42_PRINTER_CMD = 0xDF,
    WP42_INDENT_BOTH = 0xE0,
    WP42_EXT_CHAR = 0xE1,
    WP42_NOTE = 0xE2,
    WP42_NOTE_OPTIONS = 0xE3,
    WP42_NOTE_NUMBER = 0xE4,
    WP42_PARANUM_DEF_SHORT = 0xE5,
    WP42_PARANUM_SHORT = 0xE6,
    WP42_MARK_BEGIN = 0xE7,
    WP42_MARK_END = 0xE8,
    WP42_LIST_DEF = 0xE9,
    WP42_INDEX_MARK = 0xEA,
    WP42_DATE_FORMAT = 0xEB,
    WP42_BLOCK_PROTECT = 0xEC,
    WP42_AUTHORITY = 0xED,
    WP42_PARANUM_DEF_LONG = 0xEE,
    WP42_PARANUM_LONG = 0xEF,
    WP42_LINE_NUMBERING = 0xF0,
    WP42_TAB_SET_EXT = 0xF1,
    WP42_COMMENT = 0xF2,
    WP42_COLUMNS_24 = 0xF3,
};

// Bytes after the lead byte up to and including the closing byte, for leads 0xC0..0xF3.
static const uint8_t WP42_LENGTHS[WP42_LAST_TABLED - WP42_FIRST_MULTI + 1] = {
    5, 3, 2, 4, 4, 5, 3, 5, 7, 41, 2, 5, 3, 2, 3, 2,                  // 0xC0
    5, 255, 255, 3, 3, 3, 5, 255, 3, 3, 3, 3, 255, 23, 3, 255,        // 0xD0
    3, 2, 255, 149, 5, 22, 10, 255, 2, 255, 255, 31, 3, 255, 43, 17,  // 0xE0
    5, 105, 255, 99,                                                  // 0xF0
};

static inline uint8_t wp42_length(uint8_t lead)
{
    if (lead < WP42_FIRST_MULTI || lead > WP42_LAST_TABLED) return WP42_VARIABLE;
    return WP42_LENGTHS[lead - WP42_FIRST_MULTI];
}

// The header and footer definition byte: kind in bits 0-1, occurrence above.
static inline uint8_t wp42_hf_kind(uint8_t definition) { return (uint8_t)(definition & 3); }
static inline uint8_t wp42_hf_occurrence(uint8_t definition) { return (uint8_t)(definition >> 2); }

// Standard paper widths a margin reset is fitted to, in 1/1200 inch.
static const int16_t WP42_PAPER_WIDTHS[4] = {10200, 13200, 16800, 20400};

// The byte of an extended character (0xE1, byte, 0xE1) is a character of the PC's own set, where
// the bytes below 0x20 are the symbols the screen shows for them (smileys, card suits, arrows), not
// controls: they are the neutral characters they show (set << 8 | number), 0 a blank. The rest goes
// through the document's code page.
static const uint16_t WP42_PC_SYMBOLS[32] = {
    0x0020, 0x0507, 0x0508, 0x0500, 0x0501, 0x0502, 0x0503, 0x0403,  // blank, smileys, suits, bullet
    0x0512, 0x0401, 0x0513, 0x0504, 0x0505, 0x0509, 0x050A, 0x0506,  // inverse bullet/circle, signs, notes, sun
    0x061B, 0x061C, 0x061A, 0x050D, 0x0405, 0x0406, 0x050B, 0x050F,  // pointers, arrow, double !, pilcrow, section, bar
    0x0617, 0x0618, 0x0615, 0x0616, 0x030D, 0x0619, 0x0573, 0x0574,  // arrows, right angle, pointers up and down
};
