// jis_wordstream_header.cpp - the header templates the JIS word-stream writer starts from: the
// fixed bytes of both layouts as the format is written, with the fields the writer patches later.
#include "jis_wordstream_export.h"

#include <string.h>

// One 16-bit header field: offset counts bytes from the start of the header, and value is stored
// there low byte first. Offsets missing from a table stay zero.
struct TemplateWord {
    uint16_t offset, value;
};

static const TemplateWord k_short_words[] = {
    {72, 1},   {74, 1},   {76, 2},   {78, 300}, {80, 300}, {82, 200}, {84, 200}, {86, 0x0E00},
    {88, 39},  {90, 40},  {92, 100}, {94, 100}, {96, 100}, {98, 100}, {102, 1},  {104, 1},
    {106, 2102}, {108, 2973}, {114, 16}, {120, 266}, {126, 1}, {128, 8}, {130, 8}, {184, 1},
    {258, 0x8400}, {260, 0x8400}, {262, 0x8400}, {264, 0x8400},
};
static const TemplateWord k_long_words[] = {
    {72, 1},    {74, 1},    {76, 2},    {78, 300},  {80, 300},  {82, 200},  {84, 200},  {86, 0x0C00},
    {88, 2},    {92, 39},   {94, 40},   {96, 52},   {98, 40},   {100, 39},  {102, 40},  {104, 31},
    {106, 40},  {108, 39},  {110, 1},   {112, 39},  {114, 1},   {116, 52},  {118, 1},   {120, 100},
    {122, 100}, {124, 100}, {126, 100}, {130, 1},   {132, 1},   {134, 2102}, {136, 2973}, {138, 1},
    {144, 24},  {150, 7},   {152, 10},  {160, 7},   {162, 16},  {170, 15},  {172, 16},  {210, 1},
    {212, 1},   {214, 2},   {216, 4},   {218, 4},   {220, 1},   {222, 1},   {224, 2},   {226, 1},
    {228, 1},   {230, 1},   {232, 50},  {234, 1},   {236, 1},   {242, 402}, {248, 2},   {252, 8},
    {306, 1},   {380, 0x2331}, {382, 0x214B}, {392, 1}, {394, 0x8400}, {396, 0x8400}, {398, 0x8400},
    {400, 0x8400},
};

static void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Fills out with a complete header and returns its size. The caller's buffer must hold that many
// bytes, since the whole size is cleared before the prefix, pointers and template words go in. A
// format other than FMT_JWS_LONG gets the short layout.
uint16_t jws_build_header(uint16_t format, uint8_t* out)
{
    bool is_long = format == FMT_JWS_LONG;
    uint16_t size = is_long ? JWS_LONG_HEADER : JWS_SHORT_HEADER;
    memset(out, 0, size);
    static const uint8_t k_short_prefix[7] = {0x1A, 0x4D, 0x02, 0x01, 0x0A, 0x19, 0x00};
    static const uint8_t k_long_prefix[7] = {0x00, 0x4D, 0x01, 0x02, 0x00, 0x00, 0x00};
    memcpy(out, is_long ? k_long_prefix : k_short_prefix, 7);
    // The text is exactly 31 characters, so it fills bytes 7 to 37 without its terminator.
    memcpy(out + 7, "Transcribulous Conversion (TVQ)", 31);
    if (!is_long) out[46] = 0xE9, out[47] = 0xCC;
    put_u32(out + JWS_LAYOUT_OFFSET, is_long ? 242 : 120);
    // Four 32-bit offsets, two bytes apart, that point at the four 0x8400 words of the template:
    // 258, 260, 262 and 264 in the short layout, 394 to 400 in the long one.
    for (int i = 0; i < 4; i++) put_u32(out + 52 + 4 * i, (uint32_t)(is_long ? 394 : 258) + 2 * i);
    // The text begins directly behind the header, so its offset equals the header size.
    put_u32(out + JWS_TEXT_OFFSET, size);
    const TemplateWord* words = is_long ? k_long_words : k_short_words;
    size_t n = is_long ? sizeof k_long_words / sizeof *k_long_words : sizeof k_short_words / sizeof *k_short_words;
    for (size_t i = 0; i < n; i++) {
        out[words[i].offset] = (uint8_t)words[i].value;
        out[words[i].offset + 1] = (uint8_t)(words[i].value >> 8);
    }
    return size;
}
