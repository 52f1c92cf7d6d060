// chart_style_import.cpp - chart-style import: reads the typed records of a chart-style file into
// the settings block, which starts as the default style, and hands the block over as one record.
#include <string.h>

#include "chart_style_format.h"
#include "picture_stream.h"
#include "token_records_page.h"

namespace {

enum : uint16_t { NAME_BYTES = 264, RECORD12_MAX = 3 + 256, NAME_CHARS_MAX = 128 };

// The working values of one reading; the block itself is the import state.
struct Reader {
    ConvControl* cc;
    HostServices* sv;
    uint8_t kind;
    uint8_t version[2];  // (1, 0) until a record 23 comes
    bool stop;
    uint8_t image[CHART_IMAGE_MAX];
};

uint8_t* block(Reader& r) { return (uint8_t*)r.cc->import_state; }

Status read_u8(Reader& r, uint8_t* b)
{
    *b = 0;
    return status_low(r.sv->read_byte(r.cc->input, b));
}

Status read_u16(Reader& r, uint16_t* w)
{
    *w = 0;
    return status_low(r.sv->read_word_lsb(r.cc->input, w));
}

uint32_t position(Reader& r)
{
    uint32_t at = 0;
    r.sv->tell(r.cc->input, &at, FILE_READ);
    return at;
}

// Moves over n bytes of the file; past its end is the end of the input.
Status pass(Reader& r, uint32_t n)
{
    if (n == 0) return ST_OK;
    uint32_t length = r.sv->file_length(r.cc->input), at = position(r);
    if (at > length || n > length - at) return ST_END_OF_INPUT;
    return status_low(r.sv->skip(r.cc->input, (int32_t)n));
}

// Up to n bytes into buf; *got is how many came.
Status read_bytes(Reader& r, uint8_t* buf, uint32_t n, uint16_t* got)
{
    *got = 0;
    if (n == 0) return ST_OK;
    Status st = status_low(r.sv->read_block(r.cc->input, buf, (uint16_t)n, got));
    if (*got > n) *got = (uint16_t)n;
    return st;
}

// Type byte and length: a byte below 0xFF, else a 16-bit length, whose bit 15 adds a second word
// as the low half of a 31-bit length.
Status read_record_header(Reader& r, uint8_t* type, uint32_t* length)
{
    Status st = read_u8(r, type);
    if (st) return st;
    uint8_t b = 0;
    if ((st = read_u8(r, &b))) return st;
    if (b != 0xFF) {
        *length = b;
        return ST_OK;
    }
    uint16_t w = 0;
    if ((st = read_u16(r, &w))) return st;
    if (!(w & 0x8000)) {
        *length = w;
        return ST_OK;
    }
    uint16_t low = 0;
    if ((st = read_u16(r, &low))) return st;
    *length = (uint32_t)(w & 0x7FFF) << 16 | low;
    return ST_OK;
}

// ---- record 12 -------------------------------------------------------------------------------

Status read_attributes(Reader& r, uint32_t length)
{
    uint8_t buf[RECORD12_MAX];
    uint16_t got = 0;
    uint32_t take = length < sizeof buf ? length : (uint32_t)sizeof buf;
    Status st = read_bytes(r, buf, take, &got);
    if (got >= 3) {
        StyleAttributes a;
        chart_default_attributes(&a);
        bool older = r.version[0] == 1 && r.version[1] == 0;
        chart_unpack_attributes(buf + 3, (uint16_t)(got - 3), older, &a);
        int32_t at = chart_attribute_offset(r.kind, buf[0], (int16_t)chart_u16(buf + 1));
        if (at >= 0) memcpy(block(r) + at, &a, sizeof a);
    }
    if (st) return st;
    return pass(r, length - got);
}

// ---- record 24 -------------------------------------------------------------------------------

// The face name from its 16-bit characters in up to four zero-ended parts: "a b (c) (d)".
void assemble_name(Reader& r, const uint8_t* chars, uint16_t bytes, char* name, uint16_t room)
{
    uint16_t out = 0, part = 0, count = 0;
    bool space = false, opening = false, open = false;
    auto put = [&](char c) {
        if (out + 1 < room) name[out++] = c;
    };
    for (uint16_t i = 0; i + 1 < bytes && part < 4 && count < NAME_CHARS_MAX; i += 2) {
        uint16_t ch = chart_u16(chars + i);
        if (ch == 0) {
            space = true;
            part++;
            if (part == 2 || part == 3) opening = true;
            continue;
        }
        count++;
        if (open && part == 3) {
            put(')');
            open = false;
        }
        if (space) put(' ');
        space = false;
        if (opening) {
            put('(');
            open = true;
            opening = false;
        }
        put((char)(uint8_t)r.sv->map_char_out(r.cc, (uint8_t)(ch >> 8), (uint8_t)ch));
    }
    if (open) put(')');
    name[out] = 0;
}

// The font entry of the face name and size, through the engine's font resolution; false when the
// engine could not resolve it and the entry keeps its values.
Status build_font_entry(Reader& r, const char* name, uint16_t size, StyleFontEntry* e, bool* resolved)
{
    *resolved = false;
    void* p = nullptr;
    Status st = status_low(r.sv->allocate(&p, sizeof(FontDescriptor)));
    if (st) return st;
    FontDescriptor* f = (FontDescriptor*)p;
    r.sv->clear_memory(f, sizeof *f);
    f->point_size = size;
    f->flags |= FONT_FROM_GROUP | FONT_FROM_TABLE;
    r.sv->copy_text(f->face_name, name, sizeof f->face_name - 1);
    if (status_low(r.sv->resolve_font(f)) == ST_OK) {
        memcpy(e->metrics, f->metrics, sizeof e->metrics);
        e->family_class = f->family_class;
        e->style_class = f->style_class;
        e->symbol_set = f->symbol_set ? f->symbol_set : 19;
        memcpy(e->charset_bits, f->charset_bits, sizeof e->charset_bits);
        e->point_size = f->point_size;
        e->style_bits = f->style_bits;
        *resolved = true;
    }
    r.sv->release(&p);
    return ST_OK;
}

Status read_font(Reader& r, uint32_t length)
{
    // The fixed part: index, two values and the 28-byte description; missing bytes are zero.
    uint8_t fixed[CHART_FONT_FIXED];
    memset(fixed, 0, sizeof fixed);
    uint16_t got = 0;
    Status st = read_bytes(r, fixed, length < sizeof fixed ? length : (uint32_t)sizeof fixed, &got);
    uint32_t rest = length - got;
    // The face name, within the record and within its own length.
    uint8_t chars[NAME_BYTES];
    uint16_t name_got = 0;
    if (!st) {
        uint32_t n = chart_u16(fixed + 31);
        if (n > rest) n = rest;
        if (n > sizeof chars) n = sizeof chars;
        st = read_bytes(r, chars, n, &name_got);
        rest -= name_got;
    }
    if (got < 5) return st ? st : pass(r, rest);
    char name[sizeof(((FontDescriptor*)0)->face_name)];
    assemble_name(r, chars, name_got, name, sizeof name);
    uint16_t size = chart_u16(fixed + 7);
    uint8_t* b = block(r);
    int32_t i = fixed[0];
    int32_t value_at, masked_at, entry_at;
    if (r.kind == 0) {
        if (i >= CHART_FONTS) return st ? st : pass(r, rest);
        value_at = 2767 + CHART_TEXT_STRIDE * i;
        masked_at = CHART_TEXT_BASE + CHART_TEXT_STRIDE * i;
        entry_at = CHART_FONT_BASE + CHART_FONT_STRIDE * i;
    } else if (r.kind == 1) {
        if (i >= CHART_KIND1_ENTRIES) return st ? st : pass(r, rest);
        value_at = 77 + CHART_KIND1_STRIDE * i;
        masked_at = CHART_KIND1_STRIDE * i;
        entry_at = 2 + CHART_KIND1_STRIDE * i;
    } else {
        value_at = 154;
        masked_at = 77;
        entry_at = 79;
    }
    StyleFontEntry e;
    memcpy(&e, b + entry_at, sizeof e);
    bool resolved = false;
    Status fs = build_font_entry(r, name, size, &e, &resolved);
    if (fs) return fs;
    b = block(r);
    if (r.kind != 0 || e.point_size != 0) {
        memcpy(b + value_at, fixed + 1, 2);
        chart_put_u16(b + masked_at, (uint16_t)(chart_u16(fixed + 3) & (r.kind == 0 ? 0xFF80 : 0xFFFF)));
        memcpy(b + entry_at, &e, sizeof e);
    }
    return st ? st : pass(r, rest);
}

// ---- the records -----------------------------------------------------------------------------

bool previous_image(uint8_t type) { return type >= CR_OPTIONS_16 && type <= CR_OPTIONS_21; }

Status read_record(Reader& r, uint8_t type, uint32_t length)
{
    switch (type) {
    case CR_KIND: {
        if (length == 0) return ST_OK;
        uint8_t kind = 0;
        Status st = read_u8(r, &kind);
        if (st) return st;
        if (kind != r.kind) r.stop = true;  // a second style begins: this one is complete
        return pass(r, length - 1);
    }
    case CR_VERSION: {
        uint16_t got = 0;
        uint8_t v[2] = {r.version[0], r.version[1]};
        Status st = read_bytes(r, v, length < 2 ? length : 2, &got);
        if (got == 2) memcpy(r.version, v, 2);
        return st ? st : pass(r, length - got);
    }
    case CR_ATTRIBUTES: return read_attributes(r, length);
    case CR_FONT: return read_font(r, length);
    default: break;
    }
    uint8_t size = type <= CR_LAST ? k_chart_record_size[type] : 0;
    if (size == 0) return pass(r, length);  // records without content, and unknown types
    // Bytes the record does not carry come from the block (entry 0) or from the previous record.
    if (!previous_image(type)) chart_build_image(block(r), r.kind, type, 0, r.image);
    uint16_t got = 0;
    Status st = read_bytes(r, r.image, length < size ? length : size, &got);
    if (got) chart_store_image(block(r), r.kind, type, r.image);
    return st ? st : pass(r, length - got);
}

Status skip_chart_prefix(Reader& r)
{
    // The engine's own mark that the caller named no format code does not count here.
    if ((r.cc->import_driver->driver_flags & ~DRV_DEFAULT_FORMAT) == DRV_NO_PREFIX) return ST_OK;
    uint16_t low = 0, high = 0;
    Status st = pass(r, 4);
    if (!st) st = read_u16(r, &low);
    if (!st) st = read_u16(r, &high);
    if (st) return st;
    uint32_t at = (uint32_t)high << 16 | low;
    if (at > r.sv->file_length(r.cc->input)) return ST_END_OF_INPUT;
    return status_low(r.sv->seek(r.cc->input, at, FILE_READ));
}

// The picture record type of a file kind.
uint8_t record_type_of(uint8_t kind) { return kind == 0 ? PR_PICTURE_HEADER : kind == 1 ? PR_STYLE_KIND1 : PR_STYLE_KIND2; }

Status convert_document(ConvControl* cc)
{
    Reader r;
    memset(&r, 0, sizeof r);
    r.cc = cc;
    r.sv = cc->services;
    r.version[0] = 1;
    Status st = skip_chart_prefix(r);
    uint8_t type = 0;
    uint32_t length = 0;
    if (!st) st = read_record_header(r, &type, &length);
    if (st == ST_END_OF_INPUT) return ST_BAD_FORMAT;  // no first record: not a chart-style file
    if (st) return st;
    if (type != CR_KIND) return ST_BAD_RECORD;
    st = length ? read_u8(r, &r.kind) : (Status)ST_END_OF_INPUT;
    if (st == ST_END_OF_INPUT) return ST_BAD_FORMAT;
    if (st) return st;
    if (r.kind > 2) return ST_BAD_FORMAT;  // no layout and no picture record type for it
    st = pass(r, length - 1);
    while (!st && !r.stop) {
        st = read_record_header(r, &type, &length);
        if (!st) st = read_record(r, type, length);
    }
    // A file that ends early still converts: what it had is applied.
    if (st && st != ST_END_OF_INPUT) return st;
    PictureRecord* pr = cc->picture;
    uint8_t* engine_buffer = pr->record_data;
    pr->record_data = (uint8_t*)cc->import_state;
    pr->record_flags = PR_FLAG_SETTINGS;
    st = picture_record_put(cc, CHART_BLOCK_SIZE, 0, record_type_of(r.kind));
    cc->picture->record_data = engine_buffer;
    return status_low(st);
}

Status finish_import(ConvControl* cc) { return status_low(cc->services->release(&cc->import_state)); }

}  // namespace

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status st = status_low(cc->services->allocate(&cc->import_state, CHART_BLOCK_SIZE));
    if (st) return st;
    chart_default_block((uint8_t*)cc->import_state);
    return ST_OK;
}
