// token_records_fixed.h - the data of the fixed-length functions 192..199.
// Offsets are from TokenRecord.data; 16-bit fields are little-endian and unaligned.
#pragma once
#include <stdint.h>

#include "layout_check.h"

#pragma pack(push, 1)

// 192 TK_EXT_CHAR: one character outside character set 0.
struct ExtCharData {
    uint8_t number;
    uint8_t set;
};

// 193 TK_TAB: kind (TAB_ values) and positions in 1/1200 inch.
struct TabData {
    uint8_t kind;
    int16_t current;  // position before the function
    int16_t target;   // position reached
};

// 194 TK_INDENT: indent to `indent` until the end of the paragraph or TK_END_INDENT.
enum : uint8_t { INDENT_BOTH_MARGINS = 0x01 };
struct IndentData {
    uint8_t flags;
    int16_t current;
    int16_t indent;
};

// 195 TK_ATTR_ON, 196 TK_ATTR_OFF.
struct AttrData {
    uint8_t attr;  // ATTR_ number
};

// 197 TK_BLOCK_PROTECT: bit 0 clear = start of the protected block, set = its end.
enum : uint8_t { BLOCK_PROTECT_END = 0x01 };
struct BlockProtectData {
    uint8_t flags;
    int16_t size;  // block size as the source gives it
};

// 199 TK_HYPH_ALT_CHAR: characters as set << 8 | number.
enum : uint8_t { HYPH_ALT_HYPHENATED = 0x01 };
struct HyphAltCharData {
    uint8_t flags;
    uint16_t normal;      // shown normally
    uint16_t hyphenated;  // shown when the word is hyphenated here
};

#pragma pack(pop)

// The character a TK_HYPH_ALT_CHAR token shows (set << 8 | number; 0 for none).
static inline uint16_t hyph_alt_char_shown(const void* data)
{
    const HyphAltCharData* d = (const HyphAltCharData*)data;
    return (d->flags & HYPH_ALT_HYPHENATED) ? d->hyphenated : d->normal;
}

LAYOUT_AT(ExtCharData, number, 0);
LAYOUT_AT(ExtCharData, set, 1);
LAYOUT_SIZE(ExtCharData, 2);
LAYOUT_AT(TabData, kind, 0);
LAYOUT_AT(TabData, current, 1);
LAYOUT_AT(TabData, target, 3);
LAYOUT_SIZE(TabData, 5);
LAYOUT_AT(IndentData, flags, 0);
LAYOUT_AT(IndentData, current, 1);
LAYOUT_AT(IndentData, indent, 3);
LAYOUT_SIZE(IndentData, 5);
LAYOUT_AT(AttrData, attr, 0);
LAYOUT_SIZE(AttrData, 1);
LAYOUT_AT(BlockProtectData, flags, 0);
LAYOUT_AT(BlockProtectData, size, 1);
LAYOUT_SIZE(BlockProtectData, 3);
LAYOUT_AT(HyphAltCharData, flags, 0);
LAYOUT_AT(HyphAltCharData, normal, 1);
LAYOUT_AT(HyphAltCharData, hyphenated, 3);
LAYOUT_SIZE(HyphAltCharData, 5);
