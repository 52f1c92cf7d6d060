// formats.h - format codes of documents and pictures (DriverRecord.format_code, convert_picture).
#pragma once
#include <stdint.h>

// Assigns the 16-bit codes that name document and picture formats, and tests whether a code
// belongs to the double-byte group. The test goes by number range alone, so the value chosen for a
// new code decides how it is classed.
enum : uint16_t {
    FMT_WP50 = 2,
    FMT_WP51 = 3,
    FMT_WP6 = 4,
    FMT_WS_CLASSIC_A = 30,
    FMT_WS_CLASSIC_B = 31,
    FMT_WS_CLASSIC_C = 32,
    FMT_WS_DOT = 33,
    FMT_WS5 = 34,
    FMT_WS55 = 35,
    FMT_WS6 = 36,
    FMT_WS7 = 37,
    FMT_DCA_FIELDS = 80,
    FMT_DCA_CONTROLS = 81,
    FMT_DCA_BLOCKS = 82,  // import only: chained 512-byte blocks
    FMT_B512_NOCOLS = 100,
    FMT_B512_BYTE = 102,
    FMT_B512_WORD = 103,
    FMT_TYPEHDR_3 = 110,
    FMT_TEXT = 160,
    FMT_TEXT_COLUMNS = 162,
    FMT_TEXT_DELIMITED = 163,
    FMT_TEXT_WP51 = 164,
    FMT_TEXT_UNFORMATTED = 165,
    FMT_TEXT_WRAPPED = 166,
    FMT_WP51_DBCS = 620,
    FMT_WFW1_DBCS = 621,
    FMT_WFW2_DBCS = 622,
    FMT_RTF_DBCS = 641,
    FMT_JWS_SHORT = 647,
    FMT_JWS_LONG = 648,
    // Upper bound of the first double-byte range; the next code, 650, already lies outside it.
    FMT_DBCS_LAST = 649,
    FMT_WP5_BODY = 650,
    FMT_DBCS2_FIRST = 880,
    FMT_DBCS2_LAST = 899,

    FMT_PIC_WPG1 = 725,
    FMT_PIC_WPG2 = 726,
    FMT_PIC_TGF = 727,
    FMT_PIC_WMF = 729,
    FMT_PIC_BMP = 730,
    FMT_PIC_DDB = 735,
    FMT_PIC_PICT = 736,
    FMT_PIC_JWP3 = 790,
    FMT_PIC_JWP4 = 791,
    FMT_PIC_JWS = 794,
};

// Double-byte formats: 620..649 and 880..899.
static inline bool format_is_dbcs(uint16_t code)
{
    // Both ends are included: 620 and 649 pass, 650 does not. The picture codes, 725 to 794, fall
    // between the two ranges and give false.
    return (code >= FMT_WP51_DBCS && code <= FMT_DBCS_LAST) ||
           (code >= FMT_DBCS2_FIRST && code <= FMT_DBCS2_LAST);
}
