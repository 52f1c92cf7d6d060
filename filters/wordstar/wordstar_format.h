// wordstar_format.h - the WordStar-family file layout shared by wordstar_import and wordstar_export:
// variants, control codes, the embedded record framing and the record types.
#pragma once
#include <stdint.h>

#include "formats.h"

// Variant levels, compared numerically: a test for level 2 or more means every variant but the classic one.
enum : uint8_t {
    WS_LEVEL_CLASSIC = 1,  // codes 30..32
    WS_LEVEL_DOT = 2,      // code 33
    WS_LEVEL_5 = 4,        // code 34, version byte 0x50
    WS_LEVEL_55 = 8,       // code 35, 0x55
    WS_LEVEL_6 = 16,       // code 36, 0x60
    WS_LEVEL_7 = 32,       // code 37, 0x70
};

// The level of a format code, 0 for a code of another family.
static inline uint8_t ws_level_of(uint16_t format)
{
    switch (format) {
    case FMT_WS_CLASSIC_A: case FMT_WS_CLASSIC_B: case FMT_WS_CLASSIC_C: return WS_LEVEL_CLASSIC;
    case FMT_WS_DOT: return WS_LEVEL_DOT;
    case FMT_WS5: return WS_LEVEL_5;
    case FMT_WS55: return WS_LEVEL_55;
    case FMT_WS6: return WS_LEVEL_6;
    case FMT_WS7: return WS_LEVEL_7;
    default: return 0;
    }
}

// The version byte of the header record of a level (0 where the variant has no header).
static inline uint8_t ws_version_byte(uint8_t level)
{
    switch (level) {
    case WS_LEVEL_5: return 0x50;
    case WS_LEVEL_55: return 0x55;
    case WS_LEVEL_6: return 0x60;
    case WS_LEVEL_7: return 0x70;
    default: return 0;
    }
}

// The level a version byte stands for, 0 for an unknown byte.
static inline uint8_t ws_level_of_version(uint8_t version)
{
    switch (version) {
    case 0x50: return WS_LEVEL_5;
    case 0x55: return WS_LEVEL_55;
    case 0x60: return WS_LEVEL_6;
    case 0x70: return WS_LEVEL_7;
    default: return 0;
    }
}

// Control codes of the text.
enum : uint8_t {
    WS_ALT_PITCH = 0x01,
    WS_BOLD = 0x02,
    WS_DOUBLE = 0x04,
    WS_BACKSPACE = 0x08,
    WS_TAB = 0x09,
    WS_LF = 0x0A,
    WS_INDEX_MARK = 0x0B,
    WS_PAGE = 0x0C,
    WS_CR = 0x0D,
    WS_NORMAL_PITCH = 0x0E,
    WS_HARD_SPACE = 0x0F,
    WS_PRINTER_CODE = 0x11,
    WS_UNDERLINE = 0x13,
    WS_SUPERSCRIPT = 0x14,
    WS_SUBSCRIPT = 0x16,
    WS_STRIKEOUT = 0x18,
    WS_ITALIC = 0x19,
    WS_EOF = 0x1A,
    WS_ESC = 0x1B,
    WS_ESC_END = 0x1C,
    WS_RECORD = 0x1D,
    WS_SOFT_HYPHEN = 0x1E,
    WS_SOFT_HYPHEN_EOL = 0x1F,
    WS_SOFT_LINE_END = 0x8D,  // followed by 0x8A normally
    WS_SOFT_SPACE = 0xA0,
    WS_FLAG_BIT = 0x80,       // the flagged character: the low seven bits are the character
};

// Embedded record (little-endian words):
//   +0 0x1D | +1 L (bytes after this word, up to and including the closing 0x1D) | +3 type
//   +4 body ... | +L L again | +L+2 0x1D                            (L + 3 bytes in all)
enum : uint8_t {
    WS_REC_VERSION = 0,
    WS_REC_FOOTNOTE = 3,
    WS_REC_ENDNOTE = 4,
    WS_REC_ANNOTATION = 5,
    WS_REC_COMMENT = 6,
    WS_REC_TAB = 9,
    WS_REC_PARANUM = 13,
    WS_REC_INDEX = 14,
};
enum : uint16_t {
    WS_REC_MIN_LENGTH = 4,     // type, the closing length word and 0x1D
    WS_NOTE_MIN_LENGTH = 9,    // a note or comment: A, B and the mark kind byte besides
    WS_TAB_LENGTH = 10,        // the tab record: two words, the kind character and the count
    WS_VERSION_LENGTH = 125,   // the version header record
    WS_VERSION_ZEROS = 120,
    WS_NOTE_MARK_PART = 0x8000,  // in B: a mark part follows, ending at B & 0x7FFF
    WS_NOTE_TEXT_START = 9,      // offset of the mark part or the note text in a note record
    WS_INDEX_HEADING_MAX = 63,
    WS_INDEX_SUBHEADING_MAX = 65,
};

// Mark kind bytes of a note record.
enum : uint8_t {
    WS_MARK_CUSTOM_OTHER = 0x00,
    WS_MARK_CUSTOM_CAPITAL = 0x10,
    WS_MARK_CUSTOM_SMALL = 0x20,
    WS_MARK_AUTOMATIC = 0x30,
    WS_MARK_COMMENT = 6,
};

// The end of a file: one 0x1A, or 128 of them for the classic and dot-command forms.
enum : uint16_t { WS_EOF_BLOCK = 128 };

// Default tab columns: every fifth column up to 150.
enum : uint8_t { WS_TAB_COLUMNS = 40, WS_DEFAULT_TABS = 30, WS_TAB_STEP = 5, WS_TAB_END = 255 };
