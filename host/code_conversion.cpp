// code_conversion.cpp - ext_services entry 0: the WordPerfect 5.1 font-change group of a temporary
// stream (and the face-name group that may follow it) rewritten as a WordPerfect 6 font group.
//
// The 6.x form written is one font group D4/26 of a document area without packets:
//   +0 D4, 1A, 16-bit size, flags 0, 16-bit fixed-data size 36
//   +7  fixed data: 16-bit font number, 16-bit typeface-descriptor index, the entry index, the pool
//       byte, family class, style class, symbol set, style bits, 0
//   +18 the font description's first four bytes: 16-bit 0, 16-bit point size
//   +22 the seven metric words, the four character-set bytes, three zero bytes (end of fixed data)
//   +43 the typeface record: five 32-bit values a, b, c, d, f derived from the metrics as the
//       6.x reader derives metrics from them, two zero bytes, the 16-bit name length in bytes
//   +67 the face name as 16-bit characters (set << 8 | number) in four zero-ended parts
//   then the size again and D4.
#include "code_conversion.h"

#include <string.h>

#include "engine.h"
#include "engine_context.h"
#include "formats.h"

namespace {

enum : uint8_t { WP5_FONT_GROUP = 0xD1, WP5_FONT_CHANGE = 0x01, WP5_NAME_GROUP = 0xFD, WP5_NAME_SUB = 0x02 };
enum : uint8_t { WP6_CHAR_GROUP = 0xD4, WP6_FONT_FACE = 0x1A };
enum : uint16_t { GROUP_MAX = 256, NAME_MAX = 117, FIXED_SIZE = 36, TYPEFACE_AT = 43, NAME_AT = 67 };

struct Wp5Font {
    bool found;
    uint16_t metrics[7];
    uint8_t family_class, style_class, pool_byte, symbol_set;
    uint16_t typeface_index;
    uint8_t charset[4];
    uint8_t entry_index;
    uint16_t font_number, point_size;
    uint8_t style_bits;
    char name[NAME_MAX + 1];
};

uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, (uint16_t)v);
    put16(p + 2, (uint16_t)(v >> 16));
}

void take_font_change(const uint8_t* d, uint16_t n, Wp5Font* f)
{
    // b 0; 7 w metrics; b family class; b style class; b pool byte; b symbol set; w typeface index;
    // 4 b character-set bits; b entry index; w font number; w point size; b style bits (31 bytes).
    uint8_t g[31];
    memset(g, 0, sizeof g);
    memcpy(g, d, n < sizeof g ? n : sizeof g);
    for (int i = 0; i < 7; i++) f->metrics[i] = u16(g + 1 + 2 * i);
    f->family_class = g[15];
    f->style_class = g[16];
    f->pool_byte = g[17];
    f->symbol_set = g[18];
    f->typeface_index = u16(g + 19);
    memcpy(f->charset, g + 21, 4);
    f->entry_index = g[25];
    f->font_number = u16(g + 26);
    f->point_size = u16(g + 28);
    f->style_bits = g[30];
    f->found = true;
}

void take_name(const uint8_t* d, uint16_t n, Wp5Font* f)
{
    uint16_t k = 0;
    while (k < n && k < NAME_MAX && d[k]) {
        f->name[k] = (char)d[k];
        k++;
    }
    f->name[k] = 0;
}

// Reads the 5.1 codes: groups are code, sub, 16-bit length, then that many bytes ending in the
// length, sub and code again. Other bytes are passed over.
Status read_wp5(ConvControl* cc, HostFile* in, Wp5Font* f)
{
    HostServices* sv = cc->services;
    for (;;) {
        uint8_t code = 0, sub = 0;
        Status st = status_low(sv->read_byte(in, &code));
        if (st == ST_END_OF_INPUT) return ST_OK;
        if (st) return st;
        if (code < 0xD0) continue;
        uint16_t length = 0;
        if ((st = status_low(sv->read_byte(in, &sub)))) return st == ST_END_OF_INPUT ? (Status)ST_OK : st;
        if ((st = status_low(sv->read_word_lsb(in, &length)))) return st == ST_END_OF_INPUT ? (Status)ST_OK : st;
        uint8_t data[GROUP_MAX];
        uint16_t got = 0, want = length < sizeof data ? length : (uint16_t)sizeof data;
        st = want ? status_low(sv->read_block(in, data, want, &got)) : (Status)ST_OK;
        uint16_t body = got >= 4 ? (uint16_t)(got - 4) : (uint16_t)0;  // without the trailing length, sub, code
        if (code == WP5_FONT_GROUP && sub == WP5_FONT_CHANGE && !f->found) take_font_change(data, body, f);
        else if (code == WP5_NAME_GROUP && sub == WP5_NAME_SUB) take_name(data + 0, body, f);
        if (st == ST_END_OF_INPUT) return ST_OK;
        if (st) return st;
        if (length > got) {
            uint32_t at = 0;
            sv->tell(in, &at, FILE_READ);
            uint32_t total = sv->file_length(in);
            if (at >= total || (uint32_t)(length - got) >= total - at) return ST_OK;
            if ((st = status_low(sv->skip(in, (int32_t)(length - got))))) return st;
        }
    }
}

// The typeface record's values, so that the 6.x reader derives the group's metrics from them.
void typeface_values(const Wp5Font* f, uint8_t* out)
{
    static const uint16_t PITCH[16] = {0, 4096, 128, 0, 512, 1024, 8192, 0, 0, 0, 0, 0, 2, 32, 0, 0};
    static const uint8_t WEIGHT[8] = {32, 48, 96, 128, 144, 176, 208, 255};
    uint32_t s = f->point_size;
    uint32_t width = s ? (f->metrics[1] * 300u + s / 2) / s : 0;
    uint32_t height = s ? (f->metrics[0] * 10000u) / s : 0;
    uint32_t b = (uint32_t)f->metrics[3] | (uint32_t)f->metrics[4] << 16;
    uint32_t above = height > f->metrics[4] ? height - f->metrics[4] : 0;
    uint32_t a = (width & 0xFFFF) | (above & 0xFFFF) << 16;
    uint8_t klass = f->family_class == 8 ? 33 : f->family_class == 16 ? 65 : f->family_class == 1 ? 73
                    : f->family_class == 2 ? 81 : 0;
    uint32_t c = f->metrics[5] | (uint32_t)klass << 24;
    uint8_t set = 0;
    for (uint8_t n = 0; n < 16; n++)
        if ((n < 8 ? f->charset[0] >> n : f->charset[1] >> (n - 8)) & 1) {
            set = n;
            break;
        }
    uint32_t d = (uint32_t)set << 8 | (uint32_t)WEIGHT[f->style_bits >> 5] << 24;
    uint32_t flags = 0;
    if (f->style_bits & 0x10) flags |= 0x1000;
    if (f->style_bits & 0x08) flags |= 0x01;
    if (f->style_bits & 0x04) flags |= 0x02;
    if (f->style_bits & 0x02) flags |= 0x04;
    if (f->style_bits & 0x01) flags |= 0x08;
    uint16_t type_bits = f->metrics[6];
    for (uint32_t k = 1; k < 16; k++)
        if (PITCH[k] && (type_bits & PITCH[k])) {
            flags |= k << 16;
            break;
        }
    if (type_bits & 0x01) flags |= 1 << 8;
    else if (type_bits & 0x08) flags |= 2 << 8;
    if (type_bits & 0x40) flags |= 0x0C << 8;
    put32(out, a);
    put32(out + 4, b);
    put32(out + 8, c);
    put32(out + 12, d);
    put32(out + 16, flags);
}

uint16_t build_wp6(ConvControl* cc, const Wp5Font* f, uint8_t* g)
{
    memset(g, 0, NAME_AT);
    uint8_t* fixed = g + 7;
    put16(fixed, f->font_number);
    put16(fixed + 2, f->typeface_index);
    fixed[4] = f->entry_index;
    fixed[5] = f->pool_byte;
    fixed[6] = f->family_class;
    fixed[7] = f->style_class;
    fixed[8] = f->symbol_set;
    fixed[9] = f->style_bits;
    put16(g + 20, f->point_size);
    for (int i = 0; i < 7; i++) put16(g + 22 + 2 * i, f->metrics[i]);
    memcpy(g + 36, f->charset, 4);
    typeface_values(f, g + TYPEFACE_AT);
    // The face name in the 6.x character sets, then the zero characters that end its four parts.
    uint16_t at = NAME_AT;
    for (uint16_t i = 0; f->name[i]; i++) {
        uint16_t ch = cc->services->map_char_in(cc, (uint8_t)f->name[i]);
        put16(g + at, ch);
        at += 2;
    }
    for (int i = 0; i < 4; i++, at += 2) put16(g + at, 0);
    put16(g + TYPEFACE_AT + 22, (uint16_t)(at - NAME_AT));
    uint16_t size = (uint16_t)(at + 3);
    g[0] = WP6_CHAR_GROUP;
    g[1] = WP6_FONT_FACE;
    put16(g + 2, size);
    g[4] = 0;
    put16(g + 5, FIXED_SIZE);
    put16(g + at, size);
    g[at + 2] = WP6_CHAR_GROUP;
    return size;
}

}  // namespace

Status convert_stream_codes(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to, uint16_t)
{
    if (!cc || !file || !*file) return host_status(HOST_BAD_ARGUMENT);
    if (from != FMT_WP51 || to != FMT_WP6) return host_status(HOST_NOT_SUPPORTED);
    HostServices* sv = cc->services;
    HostFile* in = *file;
    Status st = status_low(sv->flush_file(in));
    if (!st) st = status_low(sv->seek(in, 0, FILE_REWIND_TEMP));
    Wp5Font font;
    memset(&font, 0, sizeof font);
    if (!st) st = read_wp5(cc, in, &font);
    if (st) return st;
    if (!font.found) return ST_BAD_FORMAT;  // no font group to convert
    uint8_t group[NAME_AT + 2 * (NAME_MAX + 4) + 3];
    uint16_t size = build_wp6(cc, &font, group);
    HostFile* out = nullptr;
    st = status_low(sv->open_file(&out, nullptr, FILE_WRITE));
    if (st) return st;
    st = status_low(sv->write_block(out, group, size));
    if (!st) st = status_low(sv->flush_file(out));
    if (!st) st = status_low(sv->seek(out, 0, FILE_REWIND_TEMP));
    if (st) {
        sv->close_file(&out);
        return st;
    }
    sv->close_file(file);
    *file = out;
    return ST_OK;
}
