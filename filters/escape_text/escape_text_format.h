// escape_text_format.h - ECMA-48 escape text: the control sequences this format gives meaning to and
// its private character tables, shared by escape_text_import and escape_text_export.
#pragma once
#include <stdint.h>

// A sequence is ESC '[', parameters (decimal, ';' between), an intermediate (blank or '$') and a final
// byte; or ESC and one byte (ESC_NEXT_LINE and the partial line moves). The file starts with ESC '['.
enum : uint8_t {
    ESC = 0x1B,
    ESC_CSI = '[',
    ESC_PRIVATE = '$',     // the intermediate of this format's own sequences
    ESC_SPACE = ' ',       // the standard's intermediate blank
    ESC_SGR = 'm',         // 1/22 bold, 4/24 underline, 9/29 strikeout
    ESC_NEXT_LINE = 'E',   // hard return
    ESC_LINE_DOWN = 'K',   // partial line down
    ESC_LINE_UP = 'L',     // partial line up
    ESC_TAB = 0x09,

    // After ESC_SPACE.
    ESC_JUSTIFY = 'F',     // 0 left (and end of centring), 2 full, 6 centred
    ESC_PITCH = 'K',       // 0 ten characters per inch, other twelve
    ESC_TAB_STOPS = 'N',   // stop columns

    // After ESC_PRIVATE.
    ESC_LEFT_MARGIN = 0x40,
    ESC_RIGHT_MARGIN = 'A',
    ESC_TOP_MARGIN = 'B',      // lines
    ESC_TEXT_END = 'C',        // the last text line
    ESC_HEADER_DEF = 'D',
    ESC_FOOTER_DEF = 'E',
    ESC_INDENT = 'F',          // to column n
    ESC_TAB_STOPS_2 = 'G',
    ESC_HARD_SPACE = 'H',
    ESC_HYPHEN = 'I',
    ESC_PAGE = 'J',            // 1 start of a page, 0 its end
    ESC_DOCUMENT = 'K',        // 1 start, 0 end of the document
    ESC_PAGE_LINES = 'L',
    ESC_PAGE_COLUMNS = 'M',
    ESC_FIRST_PAGE = 'N',
    ESC_SETUP_DONE = 'O',
    ESC_HEADER_LEFT = 'P', ESC_HEADER_RIGHT = 'Q', ESC_HEADER_LEFT_2 = 'V', ESC_HEADER_RIGHT_2 = 'W',
    ESC_FOOTER_LEFT = 'S', ESC_FOOTER_RIGHT = 'T', ESC_FOOTER_LEFT_2 = 'Y', ESC_FOOTER_RIGHT_2 = 'Z',
    ESC_SPACING = '\\',        // line spacing n + 1
    ESC_HEADER_TEXT = ']',     // 1 … 0 around the header text
    ESC_FOOTER_TEXT = '^',
    ESC_SOFT_HYPHEN = 'a',
    ESC_DECIMAL_TAB = 0x60,
};

// Character shifts: SHIFT_PREFIX and the table the bytes after it come from.
enum : uint8_t { SHIFT_PREFIX = 0xFF, SHIFT_SECOND = 0xF1, SHIFT_FIRST = 0x00 };

enum : uint8_t { ESC_MAX_PARAMS = 40, ESC_NO_CHAR = 255, ESC_HEADER_MAX = 150 };

// The reader's final byte for a sequence with private parameter bytes of other programs: no meaning here.
enum : uint8_t { ESC_FOREIGN = 0x01 };

// ---- the first table (unshifted) --------------------------------------------------------------------

struct EscCharEntry {
    uint8_t byte;
    uint8_t set;
    uint8_t number;
};

// 0xA1..0xBF are characters of set 4 (255 where the table names none); the other bytes are listed.
static const EscCharEntry ESC_FIRST_TABLE[] = {
    {0xA1, 4, 7},  {0xA2, 4, 19}, {0xA3, 4, 11}, {0xA5, 4, 12}, {0xA7, 4, 6},  {0xAB, 4, 9},
    {0xB6, 4, 5},  {0xBB, 4, 10}, {0xBC, 4, 18}, {0xBD, 4, 17}, {0xBE, 4, 24}, {0xBF, 4, 8},
    {0xD2, 4, 21}, {0xD3, 4, 22}, {0xE3, 4, 15}, {0xEB, 4, 16}, {0xE1, 1, 36}, {0xE9, 1, 80},
    {0xF1, 1, 37}, {0xF9, 1, 81}, {0xFB, 1, 23},
};

// ---- the second table (after SHIFT_PREFIX SHIFT_SECOND), all set 1 ---------------------------------

struct EscShiftEntry {
    uint8_t byte;
    uint8_t number;
};

// 0x20..0x41 and 0xA1..0xE5 are its ranges; the bytes the writer uses for set 1 characters beyond
// them (0x44 … 0x65, 0xBE, 0xBF) are read as those characters too, so that what is written reads back.
static const EscShiftEntry ESC_SECOND_TABLE[] = {
    {0x21, 32}, {0x22, 26}, {0x23, 28}, {0x24, 76}, {0x27, 30}, {0x28, 34}, {0x2D, 38}, {0x30, 46},
    {0x31, 40}, {0x32, 42}, {0x33, 44}, {0x3E, 54}, {0x3F, 48}, {0x40, 50}, {0xA1, 33}, {0xA2, 27},
    {0xA3, 29}, {0xA4, 77}, {0xA7, 31}, {0xA8, 35}, {0xAD, 39}, {0xB0, 47}, {0xB1, 41}, {0xB2, 43},
    {0xB5, 45}, {0xBC, 71}, {0xBD, 39}, {0xC0, 51}, {0xC4, 53}, {0xCC, 57}, {0xCF, 65}, {0xD0, 59},
    {0xD1, 61}, {0xD2, 83}, {0xD4, 63}, {0xDF, 73}, {0xE0, 67}, {0xE1, 69}, {0xE5, 71},
    // The writer's further bytes.
    {0x44, 52}, {0x4C, 56}, {0x4F, 64}, {0x50, 58}, {0x51, 60}, {0x52, 82}, {0x54, 62}, {0x5F, 72},
    {0x60, 66}, {0x61, 68}, {0x65, 70}, {0xBE, 55}, {0xBF, 49},
};

static inline bool esc_shifted_range(uint8_t b) { return (b >= 0x20 && b <= 0x41) || (b >= 0xA1 && b <= 0xE5); }

// ---- the writer's tables ----------------------------------------------------------------------------

// Set 1 numbers 23..83 (0 = no byte). Bytes of ESC_FIRST_TABLE go unshifted, the others shifted.
static const uint8_t ESC_SET1_BYTES[61] = {
    /* 23 */ 0xFB, 0, 0, 0x22, 0xA2, 0x23, 0xA3, 0x27, 0xA7, 0x21,
    /* 33 */ 0xA1, 0x28, 0xA8, 0xE1, 0xF1, 0x2D, 0xAD, 0x31, 0xB1, 0x32,
    /* 43 */ 0xB2, 0x33, 0xB5, 0x30, 0xB0, 0x3F, 0xBF, 0x40, 0xC0, 0x44,
    /* 53 */ 0xC4, 0x3E, 0xBE, 0x4C, 0xCC, 0x50, 0xD0, 0x51, 0xD1, 0x54,
    /* 63 */ 0xD4, 0x4F, 0xCF, 0x60, 0xE0, 0x61, 0xE2, 0x65, 0xE5, 0x5F,
    /* 73 */ 0xDF, 0, 0, 0x24, 0xA4, 0, 0, 0xE9, 0xF9, 0x52,
    /* 83 */ 0xD2,
};
enum : uint8_t { ESC_SET1_FIRST = 23, ESC_SET1_LAST = 83 };

// Set 4 numbers 0..24 (0 = no byte), written unshifted.
static const uint8_t ESC_SET4_BYTES[25] = {
    0, 0, 0, 0, 0, 0xB6, 0xA7, 0xA1, 0xBF, 0xAB, 0xBB, 0xA3, 0xA5, 0, 0, 0xE3, 0xEB, 0xBD, 0xBC, 0xA2, 0, 0xD2, 0xD3, 0, 0xBE,
};

static inline bool esc_unshifted_set1_byte(uint8_t b)
{
    return b == 0xE1 || b == 0xE9 || b == 0xF1 || b == 0xF9 || b == 0xFB;
}
