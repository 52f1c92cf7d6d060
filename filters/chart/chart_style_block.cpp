// chart_style_block.cpp - the chart-style settings block: the built-in default style, the packed
// attribute form, and the mapping between record images and block offsets for both filters.
#include <string.h>

#include "chart_style_format.h"

// Translates chart-style settings between three forms: a flat block of CHART_BLOCK_SIZE bytes,
// typed record images, and packed attributes in which a flag word tells which fields follow.
// chart_build_image and chart_store_image share one table of byte runs, so both directions use the
// same offsets, and the sizes below are indexed by record type, 0 meaning that there is nothing to
// build. Attribute structures are located by chart_attribute_offset and have their own pack and
// unpack pair. chart_default_block fills a block with the built-in style through the same offsets.
const uint8_t k_chart_record_size[CR_LAST + 1] = {
    1, 0, 35, 8, 13, 5, 4, 54, 16, 52, 34, 5, 0, 8, 0, 4, 6, 5, 8, 3, 43, 5, 3, 2, CHART_FONT_FIXED,
};

// ---- attributes -------------------------------------------------------------------------------

void chart_default_attributes(StyleAttributes* a)
{
    memset(a, 0, sizeof *a);
    a->w8 = 1;
    a->w10 = 1;
    a->d16 = 0x00FFFFFF;
    a->b23 = 0x40;
    a->count = 1;
    a->w34 = 2;
    a->d36 = 0x00FF0000;
    a->d40 = 0x00FFFFFF;
    a->d44 = 0x00FFFFFF;
}

namespace {

// A bounded little-endian reader over the packed bytes: past the end it gives zeros and stops.
struct Cursor {
    const uint8_t* p;
    uint16_t n, at;
    bool room(uint16_t k) const { return at + k <= n; }
    uint8_t u8() { return room(1) ? p[at++] : (at = n, (uint8_t)0); }
    // The position moves first, hence the - 2 in the address.
    uint16_t u16() { return room(2) ? (at += 2, chart_u16(p + at - 2)) : (at = n, (uint16_t)0); }
    uint32_t u32()
    {
        if (!room(4)) {
            at = n;
            return 0;
        }
        uint32_t v = (uint32_t)chart_u16(p + at) | (uint32_t)chart_u16(p + at + 2) << 16;
        at += 4;
        return v;
    }
};

// Low half first, the order in which Cursor::u32 reads it back.
void put32(uint8_t* p, uint32_t v)
{
    chart_put_u16(p, (uint16_t)v);
    chart_put_u16(p + 2, (uint16_t)(v >> 16));
}

}  // namespace

// Fields whose bit is clear are not touched, so the caller has to fill a beforehand, for instance
// with chart_default_attributes. The order of the tests is the order of the bytes. A field that is
// flagged but lies past the end of the record is set to 0.
void chart_unpack_attributes(const uint8_t* p, uint16_t n, bool older, StyleAttributes* a)
{
    Cursor c = {p, n, 0};
    uint16_t f = c.u16();
    a->flags = f;
    if (f & SA_BYTES_2) {
        a->b2 = c.u8();
        a->b3 = c.u8();
    }
    if (f & SA_WORD_4) a->w4 = c.u16();
    if (f & SA_WORD_6) a->w6 = c.u16();
    if (f & SA_WORDS_8) {
        a->w8 = c.u16();
        a->w10 = c.u16();
    }
    if (f & SA_DWORD_12) a->d12 = c.u32();
    if (f & SA_DWORD_16) a->d16 = c.u32();
    if (f & SA_WORD_20) a->w20 = c.u16();
    if (f & SA_BYTES_22) {
        a->b22 = c.u8();
        a->b23 = c.u8();
    }
    if (f & SA_WORDS_24) {
        a->w24 = c.u16();
        a->w26 = c.u16();
    }
    if (f & SA_WORDS_28) {
        a->w28 = c.u16();
        a->w30 = c.u16();
    }
    if (f & SA_COUNTED) {
        // n 32-bit values and n - 1 16-bit values; only the first of each kind (two 32-bit) are kept.
        // A count larger than the record stops at the record's end.
        uint16_t count = c.u16();
        a->count = count;
        // A count of 3 means three 32-bit and two 16-bit values, 16 bytes in all, of which d36,
        // d40 and w34 are kept.
        uint16_t words = count >= 2 ? (uint16_t)(count - 1) : (uint16_t)0;
        for (int part = 0; part < 2; part++) {
            // The older layout has the 16-bit values first, the newer one the 32-bit values; the
            // two passes only swap their order.
            bool words_now = (part == 0) == older;
            if (words_now) {
                // The test on c.at ends the loop with the data, so a large count costs no extra
                // rounds and does not put zeros over values for which no bytes are left.
                for (uint32_t i = 0; i < words && c.at < c.n; i++) {
                    uint16_t v = c.u16();
                    if (i == 0) a->w34 = v;
                }
            } else {
                for (uint32_t i = 0; i < count && c.at < c.n; i++) {
                    uint32_t v = c.u32();
                    if (i == 0) a->d36 = v;
                    if (i == 1) a->d40 = v;
                }
            }
        }
    }
    if (f & SA_DWORD_44) a->d44 = c.u32();
}

// Writes the fields in the order chart_unpack_attributes reads them with older false, and returns
// the number of bytes. There is no bound on out: with every tested flag set the result is 48
// bytes, so the buffer needs at least that much room.
uint16_t chart_pack_attributes(const StyleAttributes* a, uint8_t* out)
{
    uint16_t n = 0, f = a->flags;
    chart_put_u16(out, f);
    n = 2;
    if (f & SA_BYTES_2) {
        out[n++] = a->b2;
        out[n++] = a->b3;
    }
    if (f & SA_WORD_4) chart_put_u16(out + n, a->w4), n += 2;
    if (f & SA_WORD_6) chart_put_u16(out + n, a->w6), n += 2;
    if (f & SA_WORDS_8) {
        chart_put_u16(out + n, a->w8);
        chart_put_u16(out + n + 2, a->w10);
        n += 4;
    }
    if (f & SA_DWORD_12) put32(out + n, a->d12), n += 4;
    if (f & SA_DWORD_16) put32(out + n, a->d16), n += 4;
    if (f & SA_WORD_20) chart_put_u16(out + n, a->w20), n += 2;
    if (f & SA_BYTES_22) {
        out[n++] = a->b22;
        out[n++] = a->b23;
    }
    if (f & SA_WORDS_24) {
        chart_put_u16(out + n, a->w24);
        chart_put_u16(out + n + 2, a->w26);
        n += 4;
    }
    if (f & SA_WORDS_28) {
        chart_put_u16(out + n, a->w28);
        chart_put_u16(out + n + 2, a->w30);
        n += 4;
    }
    if (f & SA_COUNTED) {
        // The newer layout with at most two values: a stored count of 3 or more is written as 2.
        uint16_t count = a->count >= 2 ? (uint16_t)2 : a->count;
        chart_put_u16(out + n, count);
        put32(out + n + 2, a->d36);
        n += 6;
        if (count >= 2) {
            put32(out + n, a->d40);
            chart_put_u16(out + n + 4, a->w34);
            n += 6;
        }
    }
    if (f & SA_DWORD_44) put32(out + n, a->d44), n += 4;
    return n;
}

// ---- offsets ----------------------------------------------------------------------------------

int32_t chart_attribute_offset(uint8_t kind, uint8_t area, int32_t index)
{
    switch (area) {
    case CA_AREA_0: return 361;
    case CA_AREA_1: return 309;
    case CA_SERIES:
        return index >= 0 && index < CHART_SERIES ? 540 + CHART_SERIES_STRIDE * index : -1;
    case CA_TEXT:
        if (kind == 0) return index >= 0 && index < CHART_TEXTS ? 2657 + CHART_TEXT_STRIDE * index : -1;
        if (kind == 1) return index >= 0 && index < CHART_KIND1_ENTRIES ? 29 + CHART_KIND1_STRIDE * index : -1;
        return kind == 2 ? 106 : -1;
    case CA_TEXT_LINE:
        if (kind == 0) return index >= 0 && index < CHART_TEXTS ? 2713 + CHART_TEXT_STRIDE * index : -1;
        if (kind == 1) return 369;
        return kind == 2 ? 16 : -1;
    default: return -1;
    }
}

// Numbers the cells of a 3 x 3 grid row by row and leaves out the centre, so the codes run from 0
// to 7. Column 0 of row 1 is cell 3 and code 3; column 2 of row 1 is cell 5 and code 4. The centre
// and anything off the grid give -1.
int chart_position_code(uint8_t column, uint8_t row)
{
    if (column > 2 || row > 2 || (column == 1 && row == 1)) return -1;
    int cell = row * 3 + column;
    return cell > 4 ? cell - 1 : cell;
}

// The inverse: from code 4 on, the missing centre is added back, so 4 becomes cell 5, column 2 of
// row 1. A code above 7 falls back to column 0, row 0.
void chart_position_pair(uint8_t code, uint8_t* column, uint8_t* row)
{
    int cell = code > 7 ? 0 : code >= 4 ? code + 1 : code;
    *column = (uint8_t)(cell % 3);
    *row = (uint8_t)(cell / 3);
}

// ---- record images ----------------------------------------------------------------------------

namespace {

// One run of data bytes that lives at a block offset (plus stride x the record's index).
struct Segment {
    uint8_t type;
    uint8_t kinds;  // bit k: the segment belongs to file kind k
    uint8_t d;      // first data byte
    uint8_t n;      // bytes
    uint16_t offset;
    uint8_t stride;  // 0: not indexed; else the entry stride in bytes / 2
    uint8_t when_d;  // 0xFF: always; else taken by the reader only when data byte when_d is 0
};

enum : uint8_t { ALL = 7, K0 = 1, K1 = 2, K2 = 4, ALWAYS = 0xFF };

// For example, the first row ties data bytes 1 to 32 of a CR_SCALE record to block offset 48, and
// for index 1 to 48 + 50 x 2 = 148. Data bytes without a row stay 0 when an image is built. Some
// block bytes belong to more than one record type, such as 359 in CR_OPTIONS_3 and CR_OPTIONS_21,
// so the record stored last decides.
const Segment k_segments[] = {
    {CR_SCALE, ALL, 1, 32, 48, 50, ALWAYS},      {CR_SCALE, ALL, 33, 1, 92, 50, ALWAYS},
    {CR_SCALE, ALL, 34, 1, 93, 50, ALWAYS},      {CR_OPTIONS_3, ALL, 0, 1, 308, 0, ALWAYS},
    {CR_OPTIONS_3, ALL, 1, 1, 360, 0, ALWAYS},   {CR_OPTIONS_3, ALL, 2, 1, 359, 0, ALWAYS},
    {CR_OPTIONS_3, ALL, 4, 2, 409, 0, 4},        {CR_OPTIONS_3, ALL, 6, 2, 357, 0, 4},
    {CR_SCALE_TAIL, ALL, 1, 12, 94, 50, ALWAYS}, {CR_OPTIONS_5, ALL, 0, 1, 0, 0, ALWAYS},
    {CR_OPTIONS_5, ALL, 1, 1, 1, 0, ALWAYS},     {CR_OPTIONS_5, ALL, 2, 2, 474, 0, ALWAYS},
    {CR_OPTIONS_5, ALL, 4, 1, 2, 0, ALWAYS},     {CR_OPTIONS_6, ALL, 0, 4, 415, 0, ALWAYS},
    {CR_OPTIONS_7, ALL, 0, 2, 413, 0, ALWAYS},   {CR_OPTIONS_7, ALL, 2, 24, 419, 0, ALWAYS},
    {CR_OPTIONS_7, ALL, 26, 24, 443, 0, ALWAYS}, {CR_OPTIONS_7, ALL, 50, 2, 467, 0, ALWAYS},
    {CR_OPTIONS_7, ALL, 52, 2, 469, 0, ALWAYS},  {CR_SERIES, ALL, 2, 12, 528, 31, ALWAYS},
    {CR_SERIES, ALL, 14, 2, 588, 31, 14},        {CR_OPTIONS_9, K0, 0, 52, 476, 0, ALWAYS},
    {CR_OPTIONS_9, K1, 0, 32, 422, 0, ALWAYS},   {CR_TYPE_ENTRY, ALL, 2, 32, 2016, 16, ALWAYS},
    {CR_OPTIONS_11, ALL, 0, 4, 3, 0, ALWAYS},    {CR_OPTIONS_11, ALL, 4, 1, 7, 0, ALWAYS},
    {CR_TEXT_13, K0, 1, 1, 2710, 57, ALWAYS},    {CR_TEXT_13, K0, 2, 1, 2711, 57, ALWAYS},
    {CR_TEXT_13, K0, 3, 4, 2761, 57, ALWAYS},    {CR_TEXT_13, K0, 7, 1, 2712, 57, ALWAYS},
    {CR_TEXT_13, K1, 1, 1, 367, 0, ALWAYS},      {CR_TEXT_13, K1, 2, 1, 368, 0, ALWAYS},
    {CR_TEXT_13, K1, 3, 4, 417, 0, ALWAYS},      {CR_TEXT_13, K2, 1, 1, 14, 0, ALWAYS},
    {CR_TEXT_13, K2, 2, 1, 15, 0, ALWAYS},       {CR_TEXT_13, K2, 3, 4, 64, 0, ALWAYS},
    {CR_TEXT_15, ALL, 1, 3, 2705, 57, ALWAYS},   {CR_OPTIONS_16, ALL, 1, 1, 2, 0, ALWAYS},
    {CR_OPTIONS_16, ALL, 2, 1, 4, 0, ALWAYS},    {CR_OPTIONS_16, ALL, 3, 1, 6, 0, ALWAYS},
    {CR_OPTIONS_16, ALL, 4, 1, 7, 0, ALWAYS},    {CR_OPTIONS_16, ALL, 5, 1, 8, 0, ALWAYS},
    {CR_OPTIONS_17, ALL, 0, 1, 74, 0, ALWAYS},   {CR_OPTIONS_17, ALL, 1, 1, 75, 0, ALWAYS},
    {CR_OPTIONS_17, ALL, 2, 3, 9, 0, ALWAYS},    {CR_OPTIONS_18, ALL, 1, 1, 68, 0, ALWAYS},
    {CR_OPTIONS_18, ALL, 2, 1, 73, 0, ALWAYS},   {CR_OPTIONS_18, ALL, 3, 1, 13, 0, ALWAYS},
    {CR_OPTIONS_18, ALL, 4, 4, 69, 0, ALWAYS},   {CR_OPTIONS_19, ALL, 0, 3, 364, 0, ALWAYS},
    {CR_OPTIONS_20, ALL, 0, 1, 316, 0, ALWAYS},  {CR_OPTIONS_20, ALL, 1, 42, 317, 0, ALWAYS},
    {CR_OPTIONS_21, ALL, 0, 1, 359, 0, ALWAYS},  {CR_OPTIONS_21, ALL, 1, 4, 360, 0, ALWAYS},
    {CR_OPTIONS_22, ALL, 0, 1, 473, 0, ALWAYS},  {CR_OPTIONS_22, ALL, 1, 2, 471, 0, ALWAYS},
};

// Lies below any signed 16-bit value, so no index read from a record can be mistaken for it.
enum : int32_t { NOT_INDEXED = -0x10000 };

// The entry a record's index field selects; NOT_INDEXED for a record without one.
int32_t record_index(uint8_t type, uint8_t kind, const uint8_t* image)
{
    switch (type) {
    case CR_SCALE:
    case CR_SCALE_TAIL: return image[0];
    case CR_SERIES:
    // Read as signed, so 0xFFFF becomes -1 and chart_store_image ignores the record.
    case CR_TYPE_ENTRY: return (int16_t)chart_u16(image);
    case CR_TEXT_13: return kind == 0 ? (int32_t)image[0] : (int32_t)NOT_INDEXED;
    case CR_TEXT_15: return image[0];
    default: return NOT_INDEXED;
    }
}

// Meant for indexed types only; the default branch serves the two text records.
int32_t index_limit(uint8_t type)
{
    switch (type) {
    case CR_SCALE:
    case CR_SCALE_TAIL: return CHART_SCALES;
    case CR_SERIES: return CHART_SERIES;
    case CR_TYPE_ENTRY: return CHART_TYPE_ENTRIES;
    default: return CHART_TEXTS;
    }
}

// Must write the index in the width and place where record_index reads it.
void set_index(uint8_t type, int32_t index, uint8_t* image)
{
    if (type == CR_SERIES || type == CR_TYPE_ENTRY) chart_put_u16(image, (uint16_t)index);
    else image[0] = (uint8_t)index;
}

}  // namespace

// Clears all CHART_IMAGE_MAX bytes, so image needs that room even for a short record. Returns the
// record size, or 0 for a type that has none or does not fit; a kind above 2 gives the size with
// an all-zero image. index has to name an existing entry, as only the end of the block is tested
// here.
uint8_t chart_build_image(const uint8_t* block, uint8_t kind, uint8_t type, int32_t index, uint8_t* image)
{
    uint8_t size = type <= CR_LAST ? k_chart_record_size[type] : 0;
    memset(image, 0, CHART_IMAGE_MAX);
    if (kind > 2 || size == 0 || size > CHART_IMAGE_MAX) return size > CHART_IMAGE_MAX ? 0 : size;
    bool indexed = type == CR_SCALE || type == CR_SCALE_TAIL || type == CR_SERIES || type == CR_TYPE_ENTRY ||
                   (type == CR_TEXT_13 && kind == 0) || type == CR_TEXT_15;
    if (indexed) set_index(type, index, image);
    if (type == CR_TEXT_15 && index == CHART_POSITION_TEXT) {
        // The position form: the grid pair of the stored code and the byte at 411.
        chart_position_pair(block[CHART_POSITION], &image[1], &image[2]);
        image[3] = block[411];
        return size;
    }
    for (const Segment& s : k_segments) {
        if (s.type != type || !(s.kinds & (1 << kind))) continue;
        // The table keeps half the stride so that it fits in a byte; a stride of 57 stands for
        // entries 114 bytes apart. A negative index counts as 0.
        uint32_t at = s.offset + (uint32_t)s.stride * 2 * (uint32_t)(index > 0 ? index : 0);
        if (at + s.n > CHART_BLOCK_SIZE) continue;
        memcpy(image + s.d, block + at, s.n);
    }
    // Byte 0 has no table row because storing it has a side effect on block[1].
    if (type == CR_OPTIONS_16) image[0] = block[0];
    return size;
}

// The reverse of chart_build_image, with the index taken from the image itself. image must hold
// the whole record, since its length is not passed in.
void chart_store_image(uint8_t* block, uint8_t kind, uint8_t type, const uint8_t* image)
{
    if (kind > 2 || type > CR_LAST) return;
    int32_t index = record_index(type, kind, image);
    if (type == CR_TEXT_15 && index == CHART_POSITION_TEXT) {
        block[411] = image[3];
        int code = chart_position_code(image[1], image[2]);
        // For the centre or a cell off the grid the earlier position stays, though the byte at 411
        // has already been replaced.
        if (code >= 0) block[CHART_POSITION] = (uint8_t)code;
        return;
    }
    // Indices used as block offsets are checked: a record for an entry that does not exist is ignored.
    if (index != NOT_INDEXED && (index < 0 || index >= index_limit(type))) return;
    // Records without an index use the plain offset, as the stride is then multiplied by 0.
    if (index == NOT_INDEXED) index = 0;
    for (const Segment& s : k_segments) {
        if (s.type != type || !(s.kinds & (1 << kind))) continue;
        // Some runs count only while a certain data byte is 0. In CR_OPTIONS_3 byte 4 decides for
        // bytes 4 to 7, and if it is not 0 the block keeps its old values there.
        if (s.when_d != ALWAYS && image[s.when_d] != 0) continue;
        uint32_t at = s.offset + (uint32_t)s.stride * 2 * (uint32_t)index;
        // A run that would pass the end of the block is left out whole, not cut short.
        if (at + s.n > CHART_BLOCK_SIZE) continue;
        memcpy(block + at, image + s.d, s.n);
    }
    if (type == CR_OPTIONS_16) {
        block[0] = image[0];
        block[1] = 0;
    }
}

// ---- the default chart style ------------------------------------------------------------------

void chart_default_block(uint8_t* block)
{
    memset(block, 0, CHART_BLOCK_SIZE);
    // Every attribute structure of the kind-0 layout starts as the reader's default structure:
    // areas 0 and 1, the 24 series and the two structures of each of the 13 text elements.
    StyleAttributes a;
    chart_default_attributes(&a);
    // The offsets are used without a test for -1 because the loops stay within the limits that
    // chart_attribute_offset checks. The structure's layout in memory is also its layout in the
    // block, so changing StyleAttributes changes the block.
    memcpy(block + chart_attribute_offset(0, CA_AREA_0, 0), &a, sizeof a);
    memcpy(block + chart_attribute_offset(0, CA_AREA_1, 0), &a, sizeof a);
    for (int i = 0; i < CHART_SERIES; i++) memcpy(block + chart_attribute_offset(0, CA_SERIES, i), &a, sizeof a);
    for (int i = 0; i < CHART_TEXTS; i++) {
        memcpy(block + chart_attribute_offset(0, CA_TEXT, i), &a, sizeof a);
        memcpy(block + chart_attribute_offset(0, CA_TEXT_LINE, i), &a, sizeof a);
    }
    // The 13 fonts: 12 points (600 in 1/50 point), and symbol set 19, as the reader gives an entry
    // whose resolved descriptor has none. Everything else starts at zero.
    for (int i = 0; i < CHART_FONTS; i++) {
        StyleFontEntry* f = (StyleFontEntry*)(block + CHART_FONT_BASE + CHART_FONT_STRIDE * i);
        f->symbol_set = 19;
        f->point_size = 600;
    }
}
