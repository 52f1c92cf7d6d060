// ww_format.h - the Word for Windows 1.x and 2.x file layout shared by the readers and the writers:
// header offsets, piece descriptors, property pages, character records and picture headers.
#pragma once
#include <stdint.h>

#include "layout_check.h"

// File header. 2.x: 326 bytes; 1.x: 314, the fields from the document properties on 12 bytes earlier.
//   0x00 ident   0x02 version   0x0A file flags   0x18 text start   0x1C text end
//   0x34..0x44   the five part lengths (main, footnote, header, macro, annotation)
//   0x58..       6-byte entries: a 4-byte file position and a 2-byte size
enum : uint16_t {
    WW2_HEADER_SIZE = 326,
    WW1_HEADER_SIZE = 314,
    WW_TEXT_START = 384,  // where the writers put the first character
    WW_PAGE = 512,

    WW_IDENT = 0x00,
    WW_VERSION = 0x02,
    WW_PRODUCT = 0x04,
    WW_LANGUAGE = 0x06,
    WW_FILE_FLAGS = 0x0A,
    WW_BACK_VERSION = 0x0C,
    WW_TEXT_START_AT = 0x18,
    WW_TEXT_END_AT = 0x1C,
    WW_FILE_LENGTH = 0x20,
    WW_MAIN_LENGTH = 0x34,
    WW_FOOTNOTE_LENGTH = 0x38,
    WW_HEADER_LENGTH = 0x3C,
    WW_MACRO_LENGTH = 0x40,
    WW_ANNOTATION_LENGTH = 0x44,

    // Entries at the same offset in both generations.
    WW_STYLES_0 = 0x58,  // written with the style sheet too
    WW_STYLES = 0x5E,
    WW_FOOTNOTE_REFS = 0x64,
    WW_FOOTNOTE_TEXTS = 0x6A,
    WW_ANNOTATION_REFS = 0x70,
    WW_ANNOTATION_TEXTS = 0x76,
    WW_SECTIONS = 0x7C,
    WW_HEADERS = 0x9A,
    WW_CHAR_BINS = 0xA0,
    WW_PARA_BINS = 0xA6,
    WW_FONTS = 0xB2,
    WW_FIELDS_MAIN = 0xB8,
    WW_FIELDS_HEADER = 0xBE,
    WW_FIELDS_FOOTNOTE = 0xC4,
    WW_FIELDS_ANNOTATION = 0xCA,
    WW_BOOKMARK_NAMES = 0xD6,
    WW_BOOKMARK_STARTS = 0xDC,
    WW_BOOKMARK_ENDS = 0xE2,

    // Entries whose 1.x offset is 12 lower.
    WW2_DOC_PROPERTIES = 0x112,
    WW2_SUMMARY = 0x118,
    WW2_PIECE_TABLE = 0x11E,
    WW2_LAST_ENTRY_END = 0x13C,
    WW2_FIRST_CHAR_PAGE = 0x13E,
    WW2_FIRST_PARA_PAGE = 0x140,
    WW2_CHAR_BIN_COUNT = 0x142,
    WW2_PARA_BIN_COUNT = 0x144,
    WW1_SHIFT = 12,
};

enum : uint16_t {
    WW2_IDENT = 0xA5DB,
    WW2_VERSION = 45,
    WW2_IDENT_B = 0xA694,
    WW2_VERSION_B = 46,
    WW1_IDENT_A = 0xA59B,
    WW1_VERSION_A = 33,
    WW1_IDENT_B = 0xA691,
    WW1_VERSION_B = 34,
    WW1_IDENT_C = 0xA693,
    WW1_VERSION_C = 36,
};

enum : uint16_t {
    WW_FLAG_FAST_SAVED = 0x0004,
    WW_FLAG_PICTURES = 0x0008,
    WW_FLAG_ENCRYPTED = 0x0100,
};

// Piece descriptor of the piece table's type-2 entry.
#pragma pack(push, 1)
struct WwPieceDescriptor {
    uint16_t flags;     // WW_PIECE_NO_PARA_END
    uint32_t position;  // file position of the piece's first character
    uint16_t modifier;  // bit 0 clear: code in bits 1..7, operand in 8..15; set: list index in 1..15
};
#pragma pack(pop)
LAYOUT_SIZE(WwPieceDescriptor, 8);
enum : uint16_t { WW_PIECE_NO_PARA_END = 0x0001 };
enum : uint8_t { WW_PIECE_LIST = 1, WW_PIECE_PIECES = 2 };

// Property pages: n = byte 511; 4 (n + 1) file positions from 0, then n delta bytes (offset / 2).
enum : uint16_t { WW_PAGE_COUNT_AT = 511 };

// Character property record, 2.x (18 bytes) and 1.x (12 bytes).
enum : uint16_t {
    WW2_CHP_SIZE = 18,
    WW1_CHP_SIZE = 12,
    WW_CHP_MAX = 18,
};
enum : uint16_t {
    WWC_BOLD = 0x0001,
    WWC_ITALIC = 0x0002,
    WWC_STRIKE2 = 0x0004,  // 2.x: the second strikeout bit; 1.x: strikeout
    WWC_OUTLINE = 0x0008,
    WWC_HIDDEN2 = 0x0010,
    WWC_SMALL_CAPS = 0x0020,
    WWC_CAPS = 0x0040,
    WWC_HIDDEN = 0x0080,
    WWC_REVISION = 0x0100,
    WWC_SPECIAL = 0x0200,
    WWC_STRIKE = 0x0400,
};
// 2.x record offsets.
enum : uint8_t {
    WW2C_ATTR = 0,
    WW2C_SELECT = 2,
    WW2C_FONT = 4,
    WW2C_SIZE = 6,
    WW2C_LOOK = 8,  // spacing 0..5, colour 8..12, underline 13..15
    WW2C_POSITION = 10,
    WW2C_LANGUAGE = 12,
    WW2C_PICTURE = 14,
    // 1.x record offsets (one enumeration with the 2.x ones: code picks one or the other).
    WW1C_ATTR = 0,  // with byte 1: revision 0x0100, special 0x0200, selection bits 0x0400..0x8000
    WW1C_FONT = 2,
    WW1C_SIZE = 4,
    WW1C_POSITION = 5,
    WW1C_LOOK = 6,  // spacing 0..5, colour 8..11, underline 12..14
    WW1C_PICTURE = 8,
};

// Paragraph delta: a word count, then the style code, 6 line-layout bytes and the property codes.
enum : uint8_t { WW_PARA_HEAD = 7 };

// Picture record header.
enum : uint16_t {
    WW2_PICTURE_HEADER = 58,
    WW1_PICTURE_HEADER = 46,
    WW_PICTURE_BITMAP = 99,
    WW_PICTURE_LINKED = 98,
    WW_PICTURE_METAFILE = 8,
};

// Document properties: 58 bytes (2.x), 66 (1.x as written).
enum : uint16_t { WW2_DOP_SIZE = 58, WW1_DOP_SIZE = 66 };

// Text bytes with a meaning of their own.
enum : uint8_t {
    WWT_PICTURE = 1,
    WWT_FOOTNOTE_REF = 2,
    WWT_ANNOTATION_REF = 5,
    WWT_CELL = 7,
    WWT_TAB = 9,
    WWT_LF = 10,
    WWT_LINE_BREAK = 11,
    WWT_PAGE_BREAK = 12,
    WWT_CR = 13,
    WWT_COLUMN_BREAK = 14,
    WWT_FIELD_BEGIN = 19,
    WWT_FIELD_SEPARATOR = 20,
    WWT_FIELD_END = 21,
    WWT_NB_HYPHEN = 30,
    WWT_OPT_HYPHEN = 31,
    WWT_HYPHEN = 45,
    WWT_NB_SPACE = 160,
};

static inline uint16_t ww_get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t ww_get32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void ww_put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void ww_put32(uint8_t* p, uint32_t v)
{
    ww_put16(p, (uint16_t)v);
    ww_put16(p + 2, (uint16_t)(v >> 16));
}

// Shading words: the pattern in bits 10-15; patterns 1 to 13 are solid and densities in percent.
static const uint8_t kWwShadePercent[14] = {0, 100, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
static inline uint16_t ww_shading_of_percent(uint8_t percent)
{
    if (!percent) return 0;
    uint8_t best = 1;
    for (uint8_t i = 2; i < 14; ++i) {
        int d = kWwShadePercent[i] - percent, b = kWwShadePercent[best] - percent;
        if ((d < 0 ? -d : d) < (b < 0 ? -b : b)) best = i;
    }
    return (uint16_t)(best << 10);
}
