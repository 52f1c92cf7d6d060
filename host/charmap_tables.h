// charmap_tables.h - layout of the generated code-page tables shared by charmap.cpp.
// The tables themselves are in charmap_tables.cpp, written by tools/gen_charmap.py.
#pragma once
#include <stdint.h>

// How a page's two-byte codes are laid out (ORDER FAMILY: tools/gen_charmap.py FAMILIES).
enum CharmapFamily : uint8_t {
    FAMILY_SINGLE,  // single-byte page
    FAMILY_JIS,     // Shift-JIS over the JIS X 0208 rows 1..93
    FAMILY_KS,      // EUC over the KS X 1001 rows 1..94
    FAMILY_GB,      // EUC over the GB 2312 rows 1..94
    FAMILY_BIG5,    // Big5 from lead byte 0xA1, 157 trail bytes a lead
};

struct CharmapPage {
    uint16_t code_page;
    CharmapFamily family;
    const uint16_t* single;      // single-byte pages: neutral character of 0x80..0xFF
    const uint32_t* grid_valid;  // double-byte pages: bit per grid position the page has
    const uint16_t* to_extra;    // pairs (code, neutral) for codes outside the grid, by code
    uint16_t to_extra_count;
    const uint16_t* from_extra;  // pairs (neutral, code) outside the page's own sets, by neutral
    uint16_t from_extra_count;
};

extern const CharmapPage charmap_pages[];
extern const unsigned charmap_page_count;

// The Unicode page (1200): sorted (code unit, neutral) and (neutral, code unit) pairs.
extern const uint16_t charmap_unicode_to_neutral[];
extern const uint16_t charmap_unicode_to_neutral_count;
extern const uint16_t charmap_neutral_to_unicode[];
extern const uint16_t charmap_neutral_to_unicode_count;
