// wp6_format.h - the WordPerfect 6.x file as the reader and the writer share it: header, index
// entries, packet types, the layout of a function group, the fixed-length functions, the character map.
#pragma once
#include <stdint.h>

#include "layout_check.h"

// File header (offset 0):
//   +0 signature FF 57 50 43  +4 document-area offset  +8 product 1  +9 file type 0x0A
//   +10 major version 2  +11 minor version  +12 document key (non-zero: encrypted)  +14 index offset
enum : uint32_t { WP6_SIGNATURE = 0x435057FF };
enum : uint8_t { WP6_PRODUCT = 1, WP6_FILE_TYPE = 0x0A, WP6_MAJOR = 2 };
enum : uint16_t { WP6_HEADER_SIZE = 16, WP6_INDEX_ENTRY = 14 };

#pragma pack(push, 1)
struct Wp6Header {
    uint32_t signature;
    uint32_t body_offset;
    uint8_t product;
    uint8_t file_type;
    uint8_t major;
    uint8_t minor;
    uint16_t key;
    uint16_t index_offset;  // below 16 counts as 16
};
// One 14-byte index entry. Entry 0 is the index header: count in use_count, index length in length.
struct Wp6IndexEntry {
    uint8_t flags;
    uint8_t type;
    uint16_t use_count;
    uint16_t level;  // 0 in a finished file
    uint32_t length;
    uint32_t offset;
};
#pragma pack(pop)
LAYOUT_AT(Wp6Header, body_offset, 4);
LAYOUT_AT(Wp6Header, key, 12);
LAYOUT_AT(Wp6Header, index_offset, 14);
LAYOUT_SIZE(Wp6Header, 16);
LAYOUT_AT(Wp6IndexEntry, type, 1);
LAYOUT_AT(Wp6IndexEntry, use_count, 2);
LAYOUT_AT(Wp6IndexEntry, length, 6);
LAYOUT_AT(Wp6IndexEntry, offset, 10);
LAYOUT_SIZE(Wp6IndexEntry, 14);

// Packet types.
enum : uint8_t {
    WP6_PK_SETTINGS = 2,
    WP6_PK_FILE_NAME = 7,     // a linked file's name
    WP6_PK_BOOKMARK = 9,
    WP6_PK_CHARMAP = 6,
    WP6_PK_SUBDOC = 8,      // headers, footers, notes, comments, box text: 10 bytes, then codes
    WP6_PK_LIST_DEF = 11,
    WP6_PK_SUBDOC_NAME = 12,  // the file name of a sub-document
    WP6_PK_AUTHORITY = 13,    // a table-of-authorities entry's short form
    WP6_PK_INDEX_ENTRY = 14,
    WP6_PK_TARGET = 15,       // a reference target's name
    WP6_PK_BOX_COUNTER = 17,
    WP6_PK_COMMENT = 27,      // a comment: the id of its text packet
    WP6_PK_SUMMARY = 18,
    WP6_PK_FONT_NAMES = 32,
    WP6_PK_FONT_TABLE = 34,
    WP6_PK_PRINTER = 35,
    WP6_PK_PRINTER_CMD = 36,
    WP6_PK_INITIAL_FONT = 37,
    WP6_PK_STYLE = 48,
    WP6_PK_OUTLINE = 49,
    WP6_PK_LINE_STYLE = 66,
    WP6_PK_FILL_STYLE = 67,
    WP6_PK_BORDER_STYLE = 68,
    WP6_PK_GRAPHIC_LINE = 69,
    WP6_PK_CONTENT = 64,    // a box's content: the ids of its data packets first
    WP6_PK_BOX_STYLE = 65,
    WP6_PK_FONT_REF = 85,
    WP6_PK_MERGE = 86,      // the document is a merge form (1) or data file (4)
    WP6_PK_GRAPHICS = 111,  // picture data (WordPerfect Graphics)
    WP6_PK_OBJECT = 112,
    WP6_PK_MATH = 99,         // a math definition's blocks
    WP6_PK_DATE = 101,        // the date field's format
    WP6_PK_TABLE = 102,       // a table's number
    WP6_PK_DDE_NAME = 115,
    WP6_PK_DDE_DATA = 116,
};

// Function group (0xD0..0xEF):
//   code, sub, 16-bit size, flags [0x80: count k, k 16-bit packet ids], 16-bit fixed size m,
//   m fixed bytes, optional bytes, 16-bit size, code.  size counts from code to code inclusive.
enum : uint8_t { WP6_GROUP_IDS = 0x80 };
enum : uint16_t { WP6_GROUP_MIN = 10 };  // a group without data
enum : uint8_t {
    WP6_EOL = 0xD0,
    WP6_PAGE = 0xD1,
    WP6_COLUMN = 0xD2,
    WP6_PARAGRAPH = 0xD3,
    WP6_CHARACTER = 0xD4,
    WP6_CROSSREF = 0xD5,
    WP6_HEADER_FOOTER = 0xD6,
    WP6_NOTE = 0xD7,
    WP6_NUMBER_SET = 0xD8,
    WP6_NUMBER_METHOD = 0xD9,
    WP6_NUMBER_DISPLAY = 0xDA,
    WP6_STYLE = 0xDD,
    WP6_MERGE = 0xDE,
    WP6_BOX = 0xDF,
    WP6_TAB = 0xE0,
    WP6_PLATFORM = 0xE1,
    WP6_LAST_GROUP = 0xE2,
    WP6_EXT_CHAR = 0xF0,
    WP6_UNDO = 0xF1,
    WP6_ATTR_ON = 0xF2,
    WP6_ATTR_OFF = 0xF3,
};

// Total lengths of the fixed-length functions F0..FF, code bytes included (FF stands alone).
static const uint8_t WP6_FIXED_LENGTH[16] = {4, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8, 1};

// Single-byte codes the writer uses.
enum : uint8_t {
    WP6_SPACE = 0x80,
    WP6_HARD_SPACE = 0x81,
    WP6_SOFT_HYPHEN = 0x82,
    WP6_HYPHEN = 0x84,
    WP6_TABLE_OFF = 0xBE,
    WP6_TABLE_ROW = 0xC5,
    WP6_TABLE_CELL = 0xC6,
    WP6_HARD_PAGE = 0xC7,
    WP6_HARD_RETURN = 0xCC,
    WP6_SOFT_PAGE = 0xCD,
    WP6_SOFT_RETURN = 0xCF,
};

// Default character map: body bytes 1..32 are these numbers of character set 1; 33..126 are set 0.
static const uint8_t WP6_DEFAULT_MAP_SET1[32] = {35, 34, 37, 36, 31, 30, 27, 33, 29, 77, 76, 39, 38, 45, 41, 40,
                                                 47, 43, 49, 57, 56, 81, 80, 83, 82, 63, 62, 71, 70, 67, 73, 23};

// Attributes of F2/F3 that both sides know (the neutral attribute numbers 0..17).
enum : uint8_t { WP6_ATTR_LIMIT = 17, WP6_ATTR_FALLBACK = 15 };
