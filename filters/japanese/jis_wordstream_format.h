// jis_wordstream_format.h - the JIS word-stream document shared by its reader and writer: the two
// header layouts, the paper tables and the character and function words of the text stream.
#pragma once
#include <stdint.h>

// Header fields (byte offsets; 16-bit and 32-bit values least significant byte first).
enum : uint16_t {
    JWS_SHORT_HEADER = 266,  // FMT_JWS_SHORT
    JWS_LONG_HEADER = 402,   // FMT_JWS_LONG
    JWS_LAYOUT_OFFSET = 48,  // u32: the layout section
    JWS_TEXT_OFFSET = 68,    // u32: the text stream
    JWS_PAPER = 72,          // paper type (1-based), orientation, 2, margins top, bottom, left, right
    JWS_FLAGS = 86,          // bit 0 double-byte setting; writer: 0x04 header, 0x08 footer, 0x8000 notes
    JWS_SHORT_CHARS = 88,    // characters per line, lines per page, gutter
    JWS_SHORT_CUSTOM = 106,  // custom paper width, height
    JWS_LONG_CHARS = 92,
    JWS_LONG_GUTTER = 120,
    JWS_LONG_CUSTOM = 134,
    JWS_LONG_NOTES = 210,      // note kind + 1, 1, note layout value
    JWS_LONG_HEADER_KIND = 222,  // header line kind, date/time, page-number place, brackets
    JWS_LONG_NOTE_MARK = 380,  // 6 JIS words, then the note-number form at 392
    JWS_LONG_NOTE_FORM = 392,
    JWS_LAYOUT_TAB = 10,       // from the layout section: the default tab interval
};

// Words of the text stream.
enum : uint16_t {
    JWS_END_OF_LINE = 0x8000,
    JWS_END_OF_TEXT = 0x8400,
    JWS_NOTE_NUMBER_MARK = 0x2331,  // in the note mark template: the note number
};

// Paper sizes in 1/1200 inch, width by height; the last entry of each layout is the custom paper.
struct JwsPaper {
    const char* name;
    uint16_t width, height;
};
static const JwsPaper k_jws_short_papers[8] = {
    {"A4", 9921, 14031},    {"B4", 12141, 17196},  {"A5", 6992, 9921},    {"B5", 8598, 12141},
    {"A4x12", 9921, 14362}, {"10x11", 9600, 13200}, {"15x11", 16818, 13200}, {nullptr, 0, 0},
};
static const JwsPaper k_jws_long_papers[6] = {
    {"A4", 9921, 14031}, {"B4", 12141, 17196}, {"A5", 6992, 9921}, {"B5", 8598, 12141}, {"A3", 14031, 19842}, {nullptr, 0, 0},
};

// The custom paper's name and the landscape suffix, as (number, set) pairs.
static const uint8_t k_jws_custom_name[6][2] = {{0x68, 0x31}, {0x12, 0x3A}, {0x1A, 0x0B},
                                               {0x11, 0x0B}, {0x1C, 0x0B}, {0x3D, 0x0B}};
static const uint8_t k_jws_landscape_suffix[2][2] = {{0x60, 0x2C}, {0x76, 0x35}};

// JIS X 0208 (row and cell bytes 0x21..0x7E) to Shift-JIS, and back.
static inline uint16_t jis_to_sjis(uint16_t jis)
{
    unsigned r = (jis >> 8) - 0x21, k = (jis & 0xFF) - 0x21;
    unsigned trail = k + 0x40 + ((r & 1) ? 0x5E : 0);
    if (trail > 0x7E) trail++;
    unsigned lead = (r >> 1) + 0x81;
    if (lead > 0x9F) lead += 0x40;
    return (uint16_t)(lead << 8 | trail);
}
static inline uint16_t sjis_to_jis(uint16_t sjis)
{
    unsigned lead = sjis >> 8, trail = sjis & 0xFF;
    if (lead >= 0xE0) lead -= 0x40;
    unsigned r = (lead - 0x81) << 1;
    if (trail >= 0x9F) {
        r++;
        trail -= 0x9F - 0x40;
    } else if (trail > 0x7F) {
        trail--;
    }
    unsigned k = trail - 0x40;
    return (uint16_t)((r + 0x21) << 8 | (k + 0x21));
}
