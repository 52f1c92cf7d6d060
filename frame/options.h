// options.h - the options record and the page defaults that the engine gives every conversion.
// Filters read these records and never write them. Lengths are in 1/1200 inch.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "abi.h"

#pragma pack(push, 1)
struct DateStamp {
    uint16_t year;   // four digits
    uint8_t year2;   // 0..99
    uint8_t month;   // 1..12
    uint8_t day;
    uint8_t weekday;  // 1..7, 1 = Sunday
    uint8_t hour;     // 0..23
    uint8_t minute;
    uint8_t engine_8;
    const char* month_names[12];
    const char* weekday_names[7];
};

struct OptionsRecord {
    uint16_t document_key;  // non-zero = locked with this key
    DateStamp now;
    uint8_t engine_87[12];
    char field_delimiter[21];
    char record_delimiter[21];
    char strip_text[21];
    char quote_text[6];
};

struct Wp42FontEntry {
    uint16_t unused;
    uint16_t metric;
    uint16_t pitch;
    uint16_t type_bits;
    uint8_t family_class;
    uint8_t style_class;
    uint16_t point_size;  // 1/50 point
};

struct DcaFontEntry {
    uint16_t font_id;
    uint16_t metric;
    uint16_t char_width;
    uint16_t type_bits;
    uint8_t family_class;
    uint8_t style_class;  // 0x10 = proportional
    uint16_t point_size;
};

// Bits of PageDefaults.emit_mask: which values the user set.
enum : uint16_t {
    EMIT_LEFT = 0x01, EMIT_RIGHT = 0x02, EMIT_TOP = 0x04, EMIT_BOTTOM = 0x08,
    EMIT_PAGE_HEIGHT = 0x10, EMIT_PAGE_WIDTH = 0x20, EMIT_ALIGN_CHAR = 0x40, EMIT_THOUSANDS = 0x80,
};

// Bits of PageDefaults.convert_options.
enum : uint8_t {
    CONV_LINE_ENDS_HARD = 0x01,   // source line ends become hard returns
    CONV_SOFT_PAGES_HARD = 0x02,  // soft page breaks become hard page breaks
    CONV_CELL_TAB = 0x04,         // a table cell ends with a tab
    CONV_ROW_PAGE = 0x08,         // a table row ends with a page break
    CONV_ROW_LINE_TABS = 0x10,    // a row ends with one line end, cells separated by tabs
};

struct PageDefaults {
    uint16_t left_margin;
    uint16_t right_margin;
    uint16_t top_margin;
    uint16_t bottom_margin;
    uint16_t page_width;
    uint16_t page_height;
    uint16_t wp42_initial_font;  // 1-based; 1 = no font token
    uint16_t engine_14;
    uint16_t align_char;
    uint16_t thousands_char;
    uint16_t engine_20;
    uint16_t emit_mask;
    uint8_t underline_mode;
    char language[2];
    uint8_t engine_27;
    uint8_t convert_options;
    Wp42FontEntry wp42_fonts[8];
    DcaFontEntry dca_fonts[16];
};

struct DefaultsHolder {
    uint8_t engine_0[8];
    PageDefaults* page_defaults;
};
#pragma pack(pop)

#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(DateStamp, year) == 0 && offsetof(DateStamp, year2) == 2 &&
              offsetof(DateStamp, month) == 3 && offsetof(DateStamp, day) == 4 &&
              offsetof(DateStamp, weekday) == 5 && offsetof(DateStamp, hour) == 6 &&
              offsetof(DateStamp, minute) == 7 && offsetof(DateStamp, month_names) == 9 &&
              offsetof(DateStamp, weekday_names) == 57 && sizeof(DateStamp) == 85,
              "DateStamp layout");
#endif
#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(OptionsRecord, document_key) == 0 && offsetof(OptionsRecord, now) == 2 &&
              offsetof(OptionsRecord, field_delimiter) == 99 &&
              offsetof(OptionsRecord, record_delimiter) == 120 &&
              offsetof(OptionsRecord, strip_text) == 141 && offsetof(OptionsRecord, quote_text) == 162 &&
              sizeof(OptionsRecord) == 168,
              "OptionsRecord layout");
#endif
static_assert(sizeof(Wp42FontEntry) == 12 && offsetof(Wp42FontEntry, pitch) == 4 &&
              offsetof(Wp42FontEntry, family_class) == 8 && offsetof(Wp42FontEntry, point_size) == 10,
              "Wp42FontEntry layout");
static_assert(sizeof(DcaFontEntry) == 12 && offsetof(DcaFontEntry, char_width) == 4 &&
              offsetof(DcaFontEntry, style_class) == 9 && offsetof(DcaFontEntry, point_size) == 10,
              "DcaFontEntry layout");
static_assert(offsetof(PageDefaults, page_width) == 8 && offsetof(PageDefaults, page_height) == 10 &&
              offsetof(PageDefaults, wp42_initial_font) == 12 && offsetof(PageDefaults, align_char) == 16 &&
              offsetof(PageDefaults, thousands_char) == 18 && offsetof(PageDefaults, emit_mask) == 22 &&
              offsetof(PageDefaults, underline_mode) == 24 && offsetof(PageDefaults, language) == 25 &&
              offsetof(PageDefaults, convert_options) == 28 && offsetof(PageDefaults, wp42_fonts) == 29 &&
              offsetof(PageDefaults, dca_fonts) == 125 && sizeof(PageDefaults) == 317,
              "PageDefaults layout");
#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(DefaultsHolder, page_defaults) == 8 && sizeof(DefaultsHolder) == 12,
              "DefaultsHolder layout");
#endif
