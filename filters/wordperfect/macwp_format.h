// macwp_format.h - the Macintosh WordPerfect 2.x and 3.x body: header values, code ranges, fixed
// function lengths and the fixed-point position converter. Numbers are most significant byte first.
#pragma once
#include <stdint.h>

enum : uint8_t { MACWP_PRODUCT = 1, MACWP_FILE_TYPE = 0x2C, MACWP_MAJOR_2 = 2, MACWP_MAJOR_3 = 3 };
enum : uint16_t { MACWP_HEADER_BYTES = 16 };
enum : uint32_t { MACWP_RESOURCE_DATA_BASE = 272, MACWP_NOT_SET = 0x80000000u };

enum : uint8_t {
    MACWP_FIRST_CHAR = 0x20,
    MACWP_LAST_CHAR = 0x7F,
    MACWP_FIRST_SINGLE = 0x80,
    MACWP_FIRST_FIXED = 0xC0,
    MACWP_FIRST_GROUP = 0xD0,
};

// Total bytes of the fixed-length functions 0xC0..0xCF, lead and closing byte included.
static const uint8_t MACWP_FIXED_LENGTHS[16] = {5, 8, 7, 4, 4, 7, 10, 7, 4, 5, 6, 6, 7, 9, 7, 4};

// Groups.
enum : uint8_t {
    MACWP_PAGEFMT = 0xD0,
    MACWP_FONT = 0xD1,
    MACWP_DEF = 0xD2,
    MACWP_SET = 0xD3,
    MACWP_HEADERS = 0xD5,
    MACWP_NOTES = 0xD6,
    MACWP_MARKS = 0xD7,
    MACWP_DISPLAY = 0xD8,
    MACWP_COND_EOP = 0xD9,
    MACWP_BOXES = 0xDA,
    MACWP_STYLES = 0xDB,
    MACWP_LINE_ENDS = 0xDC,
    MACWP_MERGE = 0xDE,
    MACWP_BORDERS = 0xDF,
    MACWP_TABLES = 0xE2,
    MACWP_FORMULA = 0xE3,
};

// A 16.16 fixed-point length in points as 1/1200 inch.
static inline int16_t macwp_conv(uint32_t v)
{
    int32_t hi = (int16_t)(v >> 16);
    uint32_t lo = v & 0xFFFF;
    int32_t whole = hi * 50 / 3;
    int32_t frac = (int32_t)((lo * 50 / 3) >> 16);
    return (int16_t)((int32_t)v < 0 ? whole - frac : whole + frac);
}
