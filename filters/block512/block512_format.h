// block512_format.h - the chained 512-byte-block document: header block, index and link tables,
// text blocks and their byte codes, shared by block512_import and block512_export.
#pragma once
#include <stdint.h>

// File layout (every number 16 bits, least significant byte first):
//   block 0          header: summary texts, two dates, page setup, page count, version byte
//   byte-wide (0)    block 1: index table (256 bytes at 512) and link table (256 bytes at 768);
//                    text from block 2
//   word-wide (4)    block 1: index table (256 words: 0..253 page starts, 254 next index block or
//                    0xFFFF, 255 first link block = 2); block 2: first link block (0..254 links,
//                    255 next link block); block 3: fixed words; text from block 4
//   text block       2-byte block header, 510 bytes of text, the unused end of a page's last block 0
// The link of block b is entry b mod 255 of the (b div 255)-th link block (word-wide), entry b of
// the one link table (byte-wide); a link of 0 or 1 ends the page.
enum : uint16_t {
    B512_BLOCK = 512,
    B512_BLOCK_HEAD = 2,        // text starts at this in-block index
    B512_TABLE_ENTRIES = 256,
    B512_LINKS_PER_BLOCK = 255, // word-wide: links per link block; word 255 chains them
    B512_PAGES_PER_INDEX = 254, // word-wide: page starts per index block; word 254 chains them
    B512_INDEX_NEXT = 254,
    B512_INDEX_FIRST_LINK = 255,
    B512_LINK_NEXT = 255,
    B512_END_LINK = 1,          // link: the block ends its page
    B512_NO_BLOCK = 0xFFFF,     // word-wide: no further index or link block
    B512_BYTE_FIRST_TEXT = 2,
    B512_WORD_FIRST_LINK = 2,
    B512_WORD_FIXED_BLOCK = 3,
    B512_WORD_FIRST_TEXT = 4,
    B512_BYTE_MAX_PAGES = 254,  // byte-wide tables hold this many pages
    B512_BYTE_MAX_BLOCKS = 255, // and links for this many blocks
};

// Header block offsets and the summary fields' sizes.
enum : uint16_t {
    B512H_TITLE = 0, B512H_TITLE_SIZE = 20,
    B512H_AUTHOR = 20, B512H_AUTHOR_SIZE = 20,
    B512H_TYPIST = 40, B512H_TYPIST_SIZE = 20,
    B512H_ACCOUNT = 60, B512H_ACCOUNT_SIZE = 20,
    B512H_KEYWORDS = 80, B512H_KEYWORDS_SIZE = 60,
    B512H_ABSTRACT = 140, B512H_ABSTRACT_SIZE = 264,
    B512H_SUMMARY_END = 404,
    B512H_DATES = 404,          // two dates "MM/DD/YY"
    B512H_LEFT_MARGIN = 422,    // character columns
    B512H_FIRST_PAGE = 428,     // 0 means 1
    B512H_PAGE_LINES = 434,     // lines of 1/6 inch; 0 = the engine's page height
    B512H_JUSTIFY = 436,        // bit 1: full justification
    B512H_PITCH = 440,          // 0 and 4: 10 characters per inch
    B512H_LINE_HEIGHT = 450,    // byte: 0 and 6 six lines per inch, else eight
    B512H_TOP_MARGIN = 451,     // lines; 0 means 3
    B512H_OUTLINE = 482,        // byte: paragraph numbering in use
    B512H_TEXT_LINES = 483,     // byte: text lines per page
    B512H_PAGE_COUNT = 508,
    B512H_ONE = 510,            // byte 1
    B512H_VERSION = 511,        // 0 byte-wide, above 3 word-wide, 1..3 refused
};

enum : uint8_t { B512_VERSION_BYTE = 0, B512_VERSION_WORD = 4, B512_VERSION_FIRST_WORD = 4 };

// The word-wide variant's block 3: these words, then 0xFFFF to the block's end.
static const uint16_t B512_FIXED_WORDS[4] = {0xFFFF, 1, 202, 437};

// Text bytes.
enum : uint8_t {
    B512_COLUMNS_END = 0x04,
    B512_PARANUM_LEVEL = 0x0F,
    B512_COLUMN_BREAK = 0x11,
    B512_COMMENT = 0x13,
    B512_SPECIAL_1 = 0x14,  // character set 4, number 5
    B512_SPECIAL_2 = 0x15,  // character set 4, number 6
    B512_DOUBLE_UNDERLINE = 0x17,
    B512_UP = 0x18,
    B512_DOWN = 0x19,
    B512_INDENT = 0x1A,
    B512_SOFT_COLUMN_BREAK = 0x1B,
    B512_CENTER = 0x1D,
    B512_PITCH_CHANGE = 0x9E,
    B512_FOOTER = 0x9F,
    B512_HARD_RETURN = 0xAE,
    B512_TAB = 0xAF,
    B512_BOLD = 0xB2,
    B512_FORMAT_LINE = 0xB3,
    B512_HARD_PAGE = 0xC1,
    B512_MERGE = 0xC3,
    B512_STRIKEOUT = 0xC5,
    B512_SHADOW = 0xC7,
    B512_HEADER = 0xD7,
    B512_IGNORED_EB = 0xEB,
    B512_HARD_SPACE = 0xED,
    B512_IGNORED_EF = 0xEF,
    B512_SOFT_HYPHEN = 0xF7,
    B512_DECIMAL_TAB = 0xFE,
    B512_ESCAPE = 0xFF,     // 0xFF 0x01 underline on, 0xFF 0x03 (any other) underline off,
    B512_ESC_UNDERLINE = 0x01,
    B512_ESC_UNDERLINE_OFF = 0x03,
    B512_ESC_SKIP3 = 0x13,  // 0xFF 0x13 and three bytes: ignored
    B512_ESC_LINES = 0x23,  // 0xFF 0x23, line-drawing codes, 0xFF, one byte
};

// Ruler bytes of a format line (0xB3, spacing character, one byte a column, 0xAE).
enum : uint8_t { B512_RULER_PLAIN = '.', B512_RULER_LEFT = '[', B512_RULER_RIGHT = ']' };

// Pitch codes (header word 440 and the byte after 0x9E) and their column widths in 1/1200 inch.
enum : uint8_t { B512_PITCH_10 = '4', B512_PITCH_12 = '5', B512_PITCH_15 = '7' };
enum : uint16_t { B512_WIDTH_10 = 120, B512_WIDTH_12 = 100, B512_WIDTH_15 = 80 };

// Line-drawing codes: the code of character n (0..47) of character set 3; 0xFF = no character.
enum : uint8_t { B512_LINE_CHARS = 48, B512_LINE_SET = 3, B512_NO_LINE = 0xFF };
static const uint8_t B512_LINE_CODES[B512_LINE_CHARS] = {
    0x88, 0x84, 0x82, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 12, 3,  6,  10, 9,  5,  7,  14,
    11,   13,   15,   60,   51,   54,   58,   57,   53, 55, 62, 59, 61, 63, 38, 42,
    41,   37,   22,   26,   25,   21,   39,   30,   43, 29, 23, 46, 27, 45, 31, 47,
};

// The reader folds a few codes before it looks them up.
static inline uint8_t b512_fold_line_code(uint8_t code)
{
    if (code <= 2) return 3;
    if (code == 4 || code == 8) return 12;
    if (code >= 48 && code <= 50) return 51;
    if (code == 52 || code == 56) return 60;
    return code;
}

// Line spacing (8.8) of a format line's spacing character.
static inline uint16_t b512_spacing_of(uint8_t c)
{
    switch (c) {
    case '0': case '1': return 256;
    case 'H': return 128;
    case '+': return 384;
    case '2': return 512;
    case '=': return 640;
    case '3': return 768;
    case 'Q': return 64;
    default: break;
    }
    if (c >= '4' && c <= '9') return (uint16_t)((c - '0') * 256);
    return c > '9' ? 128 : 256;
}

// The spacing character the writer puts for a spacing code (line spacing >> 7).
static inline uint8_t b512_spacing_char(uint16_t code)
{
    if (code == 1) return 'H';
    if (code == 3) return '+';
    if (code == 5) return '=';
    uint16_t half = (uint16_t)(code >> 1);
    return (uint8_t)('0' + (half > 3 ? 3 : half));
}

// Columns of a ruler that positions are kept for (255 columns of 80 units fill a 17-inch page).
enum : uint16_t { B512_MAX_COLUMN = 255, B512_MAX_TABS = 40, B512_MAX_COLUMNS = 8 };

// Lines are 1/6 inch; a page of 66 lines is 11 inches.
enum : uint16_t { B512_LINE = 200, B512_LETTER_HEIGHT = 13200, B512_HALF_INCH_TEXT = 2400 };

// The format is a DOS one: its code bytes sit where the PC code page has box drawing, and its text
// bytes are that page's characters. Under the Windows page the filters read and write the PC page.
enum : uint16_t { B512_WINDOWS_PAGE = 1252, B512_DOS_PAGE = 437 };

// High bytes that are codes, never characters.
static inline bool b512_is_code_byte(uint8_t b)
{
    switch (b) {
    case 0x9E: case 0x9F: case 0xAE: case 0xAF: case 0xB2: case 0xB3: case 0xC1: case 0xC3: case 0xC5:
    case 0xC7: case 0xD7: case 0xEB: case 0xED: case 0xEF: case 0xF7: case 0xFE: case 0xFF:
        return true;
    default:
        return false;
    }
}
