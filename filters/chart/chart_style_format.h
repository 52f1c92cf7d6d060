// chart_style_format.h - the chart-style file and its 5141-byte settings block: record types and
// sizes, the attribute and font entries, the block offsets, and the routines both filters share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "layout_check.h"

enum : uint16_t { CHART_BLOCK_SIZE = 5141, CHART_PREFIX_SIZE = 16 };

// Record types.
enum : uint8_t {
    CR_KIND = 0,
    CR_NOTHING = 1,
    CR_SCALE = 2,
    CR_OPTIONS_3 = 3,
    CR_SCALE_TAIL = 4,
    CR_OPTIONS_5 = 5,
    CR_OPTIONS_6 = 6,
    CR_OPTIONS_7 = 7,
    CR_SERIES = 8,
    CR_OPTIONS_9 = 9,
    CR_TYPE_ENTRY = 10,
    CR_OPTIONS_11 = 11,
    CR_ATTRIBUTES = 12,
    CR_TEXT_13 = 13,
    CR_EMPTY_14 = 14,
    CR_TEXT_15 = 15,
    CR_OPTIONS_16 = 16,
    CR_OPTIONS_17 = 17,
    CR_OPTIONS_18 = 18,
    CR_OPTIONS_19 = 19,
    CR_OPTIONS_20 = 20,
    CR_OPTIONS_21 = 21,
    CR_OPTIONS_22 = 22,
    CR_VERSION = 23,
    CR_FONT = 24,
    CR_LAST = 24,
};

// Attribute areas of record 12.
enum : uint8_t { CA_AREA_0 = 0, CA_AREA_1 = 1, CA_SERIES = 2, CA_TEXT = 3, CA_TEXT_LINE = 4, CA_AREAS = 5 };

// Entry counts and strides of the kind-0 layout.
enum : uint16_t {
    CHART_SCALES = 3, CHART_SCALE_STRIDE = 100,
    CHART_SERIES = 24, CHART_SERIES_BASE = 528, CHART_SERIES_STRIDE = 62,
    CHART_TYPE_ENTRIES = 9, CHART_TYPE_BASE = 2016, CHART_TYPE_STRIDE = 32,
    CHART_FONTS = 13, CHART_FONT_BASE = 2304, CHART_FONT_STRIDE = 27,
    CHART_TEXTS = 13, CHART_TEXT_BASE = 2655, CHART_TEXT_STRIDE = 114,
    CHART_KIND1_ENTRIES = 4, CHART_KIND1_STRIDE = 79,
    CHART_POSITION = 412,      // the position code of record 15 with d0 = 6
    CHART_POSITION_TEXT = 6,   // the text element whose record 15 is the position form
    CHART_TYPE_SELECT = 8,     // block byte 0 of a chart type that has its nine entries written
};

// Size of the record image the writer writes and the reader takes, by type (records 1, 12 and 24
// have their own rules); 0 for types with no content.
extern const uint8_t k_chart_record_size[CR_LAST + 1];
enum : uint8_t { CHART_IMAGE_MAX = 54, CHART_FONT_FIXED = 33, CHART_FONT_NAME_MAX = 222 };

#pragma pack(push, 1)
struct StyleAttributes {
    uint16_t flags;
    uint8_t b2, b3;
    uint16_t w4, w6, w8, w10;
    uint32_t d12, d16;
    uint16_t w20;
    uint8_t b22, b23;
    uint16_t w24, w26, w28, w30;
    uint16_t count;  // n
    uint16_t w34;
    uint32_t d36, d40, d44;
};

struct StyleFontEntry {
    uint8_t metrics[14];  // the first 14 bytes of a FontDescriptor: char_width at +2, type_bits at +12
    uint8_t family_class;
    uint8_t style_class;
    uint8_t kept_16;
    uint8_t symbol_set;
    uint16_t kept_18;
    uint8_t charset_bits[4];
    uint16_t point_size;
    uint8_t style_bits;
};
#pragma pack(pop)
LAYOUT_AT(StyleAttributes, d12, 12);
LAYOUT_AT(StyleAttributes, w20, 20);
LAYOUT_AT(StyleAttributes, count, 32);
LAYOUT_AT(StyleAttributes, d44, 44);
LAYOUT_SIZE(StyleAttributes, 48);
LAYOUT_AT(StyleFontEntry, symbol_set, 17);
LAYOUT_AT(StyleFontEntry, charset_bits, 20);
LAYOUT_AT(StyleFontEntry, point_size, 24);
LAYOUT_SIZE(StyleFontEntry, 27);

// Packed attribute groups, by flag bit.
enum : uint16_t {
    SA_BYTES_2 = 0x8000, SA_WORD_4 = 0x4000, SA_WORD_6 = 0x2000, SA_WORDS_8 = 0x1000, SA_DWORD_12 = 0x0800,
    SA_DWORD_16 = 0x0400, SA_WORD_20 = 0x0080, SA_BYTES_22 = 0x0040, SA_WORDS_24 = 0x0020, SA_WORDS_28 = 0x0010,
    SA_COUNTED = 0x0008, SA_DWORD_44 = 0x0004,
};

// The attribute structure every decoded record 12 starts from.
void chart_default_attributes(StyleAttributes* a);
// Decodes the packed form of `n` bytes; `older` puts the counted group's 16-bit values first.
void chart_unpack_attributes(const uint8_t* p, uint16_t n, bool older, StyleAttributes* a);
// Packs in the newer layout; returns the bytes written to `out` (at most 46).
uint16_t chart_pack_attributes(const StyleAttributes* a, uint8_t* out);

// The built-in default chart style.
void chart_default_block(uint8_t* block);

// Block offset of the attribute structure of record 12 (area, index) for a file kind; -1 when the
// pair names nothing.
int32_t chart_attribute_offset(uint8_t kind, uint8_t area, int32_t index);

// The record image of `type` for entry `index` from the block (the writer's data bytes; the reader
// starts from it); returns its size. Records 12 and 24 are built by their own code.
uint8_t chart_build_image(const uint8_t* block, uint8_t kind, uint8_t type, int32_t index, uint8_t* image);
// Stores a record image of `type` into the block; out-of-range indices store nothing.
void chart_store_image(uint8_t* block, uint8_t kind, uint8_t type, const uint8_t* image);

// The position code for a (column, row) pair of the 3 x 3 grid without its centre; -1 for none.
int chart_position_code(uint8_t column, uint8_t row);
void chart_position_pair(uint8_t code, uint8_t* column, uint8_t* row);

static inline uint16_t chart_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline void chart_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
