// dotline_format.h - the double-dot command-line document: text bytes, command lines and the layout
// trailer with its numbered layout records, shared by dotline_import and dotline_export.
#pragma once
#include <stdint.h>

// File: the text (lines ended by CR LF, command lines begin "..") ended by 0x1A, then the trailer:
//   0x1A 0x1A "LAYOUT 000" CR LF                  14 bytes
//   0x1A up to the next multiple of 128 (a whole 128 when already there)
//   word count * 312 + 2, byte 2, byte count       count layout records of 312 bytes follow
//   zero bytes up to two beyond the next multiple of 128, then 126 bytes 0x1A
enum : uint8_t {
    DOT_HARD_SPACE = 0x00,
    DOT_CHAR_PREFIX = 0x01,  // before a character of the code page; carries nothing itself
    DOT_CENTER = 0x07,       // a line holding it is centred; it ends the centred text
    DOT_BOLD = 0x12,
    DOT_PARAGRAPH_END = 0x14,
    DOT_SOFT_HYPHEN = 0x16,
    DOT_UP = 0x18,
    DOT_DOWN = 0x19,
    DOT_END = 0x1A,
    DOT_STRIKEOUT = 0x1C,
    DOT_SHADOW = 0x1D,
    DOT_UNDERLINE = 0x1F,
    DOT_CR = 0x0D,
    DOT_LF = 0x0A,
    DOT_NO_TEXT = 0x0E,      // after a header's alignment letter: the header is discontinued
};

enum : uint16_t {
    DOT_BLOCK = 128,
    DOT_RECORD_SIZE = 312,
    DOT_RULER_SIZE = 250,
    DOT_MAX_LAYOUTS = 15,
    DOT_LINE_SIZE = 2048,
    DOT_MAX_TABS = 40,
    DOT_COLUMN = 120,        // 1/1200 inch per character column
    DOT_LINE = 200,          // 1/1200 inch per line
};

static const char DOT_TRAILER_WORD[] = "LAYOUT";
static const char DOT_TRAILER_DIGITS[] = "000";

// Layout record offsets.
enum : uint8_t {
    DOTR_PAGE_LINES = 5,
    DOTR_LINES_PER_INCH = 6,
    DOTR_SPACING = 7,        // line spacing minus 1
    DOTR_RULER_START = 11,
    DOTR_FIRST_LINE = 23,    // first text line: the top margin is this minus one, in lines
    DOTR_LAST_LINE = 24,     // the bottom margin is the page length minus this
    DOTR_QUESTION = 30,      // '?'
    DOTR_JUSTIFY = 31,
    DOTR_RULER_LENGTH = 38,
    DOTR_RULER = 40,
};

// Ruler bytes, one a character column from the ruler start column.
enum : uint8_t {
    DOT_RULER_PLAIN = '-',
    DOT_RULER_LEFT = '\\',
    DOT_RULER_RIGHT = '/',
    DOT_RULER_TAB = '+',
    DOT_RULER_OUTDENT = '#',
    DOT_RULER_DECIMAL = '.',
    DOT_RULER_ZONE = 0x40,
};

// A layout as both sides keep it (positions in 1/1200 inch on import, columns on export).
#pragma pack(push, 1)
struct DotLayout {
    uint16_t line_height;
    uint16_t spacing;
    uint16_t left_margin;
    uint16_t right_edge;
    uint16_t tabs[DOT_MAX_TABS];  // 0xFFFF (import) or 0 (export): unused
    uint8_t tab_kinds[20];        // two a byte, even stops in the high nibble
    uint8_t outdent;
    uint8_t zone;
    uint8_t justification;
};
#pragma pack(pop)
static_assert(sizeof(DotLayout) == 111, "DotLayout is 111 bytes");
