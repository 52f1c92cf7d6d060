// token_records_page.h - records of group 208 (page format) and group 209 (font), FontDescriptor included.
// Lengths in 1/1200 inch, font sizes in 1/50 point; unused bytes are 0.
#pragma once
#include <stdint.h>

#include "layout_check.h"

#pragma pack(push, 1)

// 208/0 TK_PAGEFMT_LINE_HEIGHT.
struct LineHeight {
    uint16_t height;
    uint8_t auto_height;  // 1 = automatic (the WordPerfect 5.x reader then puts 200 as the height)
};

// 208/1 TK_PAGEFMT_LR_MARGINS.
struct LeftRightMargins {
    uint16_t left;  // from the page edges
    uint16_t right;
    int16_t left_indent;  // paragraph indents, 0 where the source has none
    int16_t right_indent;
};

// 208/2 TK_PAGEFMT_LINE_SPACING.
struct LineSpacingRecord {
    uint16_t spacing;  // 8.8 fixed point, SPACING_SINGLE = 256
};

// 208/3 TK_PAGEFMT_HYPH_ZONE: each zone a fraction of the line width in 1/256.
struct HyphZoneRecord {
    uint8_t left_zone;
    uint8_t right_zone;
};

// 208/4 TK_PAGEFMT_TAB_SET.
enum : uint16_t {
    TABSET_STOPS = 40,
    TABSET_NO_STOP = 0xFFFF,   // in pos: the list ends here
    TABSET_ABSOLUTE = 0xFFFF,  // in base: positions from the left page edge
};
struct TabSetRecord {
    uint16_t pos[40];  // ascending; the list ends at the first TABSET_NO_STOP
    uint8_t kind[20];  // two stops a byte: high nibble = even stop, low nibble = the next (TABSTOP_ values)
    uint16_t base;     // TABSET_ABSOLUTE, or the left margin the positions are relative to
};
static inline uint8_t tabset_stop_kind(const TabSetRecord* t, unsigned stop)
{
    uint8_t b = t->kind[(stop / 2) % 20];
    return (stop & 1) ? (uint8_t)(b & 0x0F) : (uint8_t)(b >> 4);
}

// 208/5 TK_PAGEFMT_TB_MARGINS.
struct TopBottomMargins {
    uint16_t top;
    uint16_t bottom;
};

// 208/6 TK_PAGEFMT_JUSTIFY.
enum : uint8_t { JUSTIFY_LEFT = 0, JUSTIFY_FULL = 1, JUSTIFY_CENTER = 2, JUSTIFY_RIGHT = 3, JUSTIFY_FULL_ALL = 4 };
struct JustifyRecord {
    uint8_t mode;  // JUSTIFY_ value; JUSTIFY_FULL_ALL = full including the last line
};

// 208/7 TK_PAGEFMT_SUPPRESS: bits 0..5 in the WordPerfect 5.x order.
struct SuppressRecord {
    uint8_t bits;
};

// 208/8 TK_PAGEFMT_PAGENUM_POS.
enum : uint8_t {
    PAGENUM_NONE = 0, PAGENUM_TOP_RIGHT = 1, PAGENUM_TOP_CENTER = 2, PAGENUM_TOP_LEFT = 3,
    PAGENUM_TOP_OUTSIDE = 4, PAGENUM_BOTTOM_RIGHT = 5, PAGENUM_BOTTOM_CENTER = 6, PAGENUM_BOTTOM_LEFT = 7,
    PAGENUM_BOTTOM_OUTSIDE = 8,
};
struct PageNumPosRecord {
    uint8_t position;  // PAGENUM_ value
    uint16_t value;    // carried with it
};

// 208/11 TK_PAGEFMT_PAGE_SIZE.
enum : uint8_t { FORM_LABELS = 0x01, FORM_ROTATED = 0x04, FORM_PAPER_FLAG = 0x08 };
struct PageSizeRecord {
    uint16_t height;  // paper height first
    uint16_t width;
    uint8_t paper_type;  // 1 where the source has none
    uint8_t name_length;
    char paper_name[41];
    uint8_t landscape;   // non-zero = landscape
    uint8_t form_flags;  // FORM_ bits
    uint16_t carried_49;
    uint8_t carried_51;
    uint8_t carried_52;
    uint16_t adjust[10];  // form adjustments and label values
};

// 209/0 TK_FONT_COLOR (209/3 TK_FONT_SUB3 carries the same three colour bytes).
struct FontColorRecord {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t shade;  // 100 = full
};
struct FontSub3Record {
    uint8_t values[3];
};

// 209/2 TK_FONT_SUB2.
struct FontSub2Record {
    uint8_t value;
};

// FontDescriptor.style_bits, .flags and .family.
enum : uint8_t { FONT_STYLE_BOLD = 0x80, FONT_STYLE_ITALIC = 0x08, FONT_STYLE_SERIF = 0x10 };
enum : uint8_t {
    FONT_FROM_GROUP = 0x01,       // face and size came from the group itself (no prefix)
    FONT_FROM_TABLE = 0x02,       // taken from a document with a font table
    FONT_FACE_VALID = 0x04,       // face_name is valid
    FONT_ENGINE_SUPPLIED = 0x08,  // resolve_font supplied the face name or the width itself
    FONT_NO_TYPEFACE = 0x10,      // no typeface descriptor matched; the face name stands for it
    FONT_TYPEFACE_VALID = 0x20,   // the typeface descriptor fields (WordPerfect 6) are valid
};
enum : uint16_t { FONT_FIXED_PITCH_MASK = 0x3F80 };  // in type_bits: a fixed-pitch kind
enum : uint8_t { FONT_FAMILY_CLASS_BIT = 0x20, FONT_CLASS_NAME_BYTES = 0x80 };
static inline uint8_t font_family_number(uint8_t family) { return (uint8_t)((family >> 4) & 0x07); }

// 209/1 TK_FONT_CHANGE, and InitialFontRecord.font. The importer fills face_name, point_size and
// flags and calls resolve_font, which fills family and output_name; writers use those and point_size.
struct FontDescriptor {
    union {
        uint16_t metrics[7];  // metric words of the printer font
        struct {
            uint16_t metric_0;
            uint16_t char_width;  // 120 = 10 characters per inch
            uint16_t metric_4;
            uint16_t metric_6;
            uint16_t metric_8;
            uint16_t metric_10;
            uint16_t type_bits;  // FONT_FIXED_PITCH_MASK marks a fixed-pitch kind
        };
    };
    uint8_t family_class;
    uint8_t style_class;  // readers put the style byte here too
    uint8_t symbol_set;
    uint8_t charset_bits[4];
    uint16_t point_size;  // 1/50 point
    uint8_t style_bits;   // FONT_STYLE_ bits
    char face_name[118];  // zero-terminated
    uint8_t carried_142[11];
    uint16_t typeface_word;
    uint8_t family;         // set by resolve_font: family number in bits 4..6
    char output_name[148];  // set by resolve_font, zero-terminated
    uint8_t flags;          // FONT_ bits
    uint8_t dbcs_byte;
    uint8_t pool_byte;
    uint16_t pool_index;  // number of the typeface descriptor in the source file
    uint16_t typeface_metrics[5];
    uint8_t typeface_value;
    uint8_t typeface_class_bytes[9];  // FONT_CLASS_NAME_BYTES in [0]: the descriptor has the name as bytes
    uint16_t wide_name_length;
    uint16_t wide_name[59];
    uint16_t typeface_tail;
};

#pragma pack(pop)

LAYOUT_AT(LineHeight, height, 0);
LAYOUT_AT(LineHeight, auto_height, 2);
LAYOUT_SIZE(LineHeight, 3);
LAYOUT_AT(LeftRightMargins, left, 0);
LAYOUT_AT(LeftRightMargins, right, 2);
LAYOUT_AT(LeftRightMargins, left_indent, 4);
LAYOUT_AT(LeftRightMargins, right_indent, 6);
LAYOUT_SIZE(LeftRightMargins, 8);
LAYOUT_AT(LineSpacingRecord, spacing, 0);
LAYOUT_SIZE(LineSpacingRecord, 2);
LAYOUT_AT(HyphZoneRecord, left_zone, 0);
LAYOUT_AT(HyphZoneRecord, right_zone, 1);
LAYOUT_SIZE(HyphZoneRecord, 2);
LAYOUT_AT(TabSetRecord, pos, 0);
LAYOUT_AT(TabSetRecord, kind, 80);
LAYOUT_AT(TabSetRecord, base, 100);
LAYOUT_SIZE(TabSetRecord, 102);
LAYOUT_AT(TopBottomMargins, top, 0);
LAYOUT_AT(TopBottomMargins, bottom, 2);
LAYOUT_SIZE(TopBottomMargins, 4);
LAYOUT_SIZE(JustifyRecord, 1);
LAYOUT_SIZE(SuppressRecord, 1);
LAYOUT_AT(PageNumPosRecord, position, 0);
LAYOUT_AT(PageNumPosRecord, value, 1);
LAYOUT_SIZE(PageNumPosRecord, 3);
LAYOUT_AT(PageSizeRecord, height, 0);
LAYOUT_AT(PageSizeRecord, width, 2);
LAYOUT_AT(PageSizeRecord, paper_type, 4);
LAYOUT_AT(PageSizeRecord, name_length, 5);
LAYOUT_AT(PageSizeRecord, paper_name, 6);
LAYOUT_AT(PageSizeRecord, landscape, 47);
LAYOUT_AT(PageSizeRecord, form_flags, 48);
LAYOUT_AT(PageSizeRecord, carried_49, 49);
LAYOUT_AT(PageSizeRecord, carried_51, 51);
LAYOUT_AT(PageSizeRecord, carried_52, 52);
LAYOUT_AT(PageSizeRecord, adjust, 53);
LAYOUT_SIZE(PageSizeRecord, 73);
LAYOUT_AT(FontColorRecord, red, 0);
LAYOUT_AT(FontColorRecord, green, 1);
LAYOUT_AT(FontColorRecord, blue, 2);
LAYOUT_AT(FontColorRecord, shade, 3);
LAYOUT_SIZE(FontColorRecord, 4);
LAYOUT_SIZE(FontSub3Record, 3);
LAYOUT_SIZE(FontSub2Record, 1);
LAYOUT_AT(FontDescriptor, metrics, 0);
LAYOUT_AT(FontDescriptor, char_width, 2);
LAYOUT_AT(FontDescriptor, type_bits, 12);
LAYOUT_AT(FontDescriptor, family_class, 14);
LAYOUT_AT(FontDescriptor, style_class, 15);
LAYOUT_AT(FontDescriptor, symbol_set, 16);
LAYOUT_AT(FontDescriptor, charset_bits, 17);
LAYOUT_AT(FontDescriptor, point_size, 21);
LAYOUT_AT(FontDescriptor, style_bits, 23);
LAYOUT_AT(FontDescriptor, face_name, 24);
LAYOUT_AT(FontDescriptor, carried_142, 142);
LAYOUT_AT(FontDescriptor, typeface_word, 153);
LAYOUT_AT(FontDescriptor, family, 155);
LAYOUT_AT(FontDescriptor, output_name, 156);
LAYOUT_AT(FontDescriptor, flags, 304);
LAYOUT_AT(FontDescriptor, dbcs_byte, 305);
LAYOUT_AT(FontDescriptor, pool_byte, 306);
LAYOUT_AT(FontDescriptor, pool_index, 307);
LAYOUT_AT(FontDescriptor, typeface_metrics, 309);
LAYOUT_AT(FontDescriptor, typeface_value, 319);
LAYOUT_AT(FontDescriptor, typeface_class_bytes, 320);
LAYOUT_AT(FontDescriptor, wide_name_length, 329);
LAYOUT_AT(FontDescriptor, wide_name, 331);
LAYOUT_AT(FontDescriptor, typeface_tail, 449);
LAYOUT_SIZE(FontDescriptor, 451);
