// tga_export.cpp - export filter that writes the first picture of a picture-record stream as an
// uncompressed TGA 2.0 file: header, colour map, rows in arrival order, footer.
#include "picture_stream.h"

// TGA header fields (offsets in the file).
enum : uint8_t {
    TGA_HEADER_SIZE = 18,
    TGA_MAP_TYPE = 1,
    TGA_IMAGE_TYPE = 2,
    TGA_MAP_LENGTH = 5,
    TGA_MAP_ENTRY_SIZE = 7,
    TGA_WIDTH = 12,
    TGA_HEIGHT = 14,
    TGA_DEPTH = 16,
    TGA_DESCRIPTOR = 17,
};
enum : uint8_t { TGA_COLOUR_MAPPED = 1, TGA_TRUE_COLOUR = 2, TGA_GREY = 3 };
enum : uint8_t { TGA_TOP_LEFT = 0x20 };
enum : uint16_t { TGA_MAP_ENTRIES = 256 };

// The state only moves forward: the first image header starts WRITING, and a second one or a
// record type without its own case makes it CLOSED, after which rows and palettes are ignored.
enum : uint8_t { NO_PICTURE = 0, WRITING = 1, CLOSED = 2 };

struct TgaState {
    // Stays as first written: the later patches change only the file, so the width and the source
    // depth can still be read from here.
    uint8_t header[TGA_HEADER_SIZE];
    uint8_t picture_state;
    uint8_t origin_bits;
    uint16_t palette_count;  // 256 once a colour map was written
    uint8_t palette_written;
    uint8_t image_flags;
    uint8_t trailer_written;
};

// Two zero 32-bit offsets, meaning no extension or developer area, then the signature with its
// full stop and zero byte.
static const uint8_t k_footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S',
                                     'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

static HostServices* s_sv;

static uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

static uint8_t bits_per_pixel(const TgaState* s) { return s->header[TGA_DEPTH]; }
static uint16_t width_of(const TgaState* s) { return rd16(s->header + TGA_WIDTH); }

// Rows arrive bottom row first when either row-order pair of the image header is (0xFFFFFFFF, 0).
static void set_origin_bits(TgaState* s, const ImageHeader* ih)
{
    bool bottom_first = (ih->row_order_marks_1[0] == 0xFFFFFFFFu && ih->row_order_marks_1[1] == 0) ||
                        (ih->row_order_marks_2[0] == 0xFFFFFFFFu && ih->row_order_marks_2[1] == 0);
    s->origin_bits = bottom_first ? 0 : TGA_TOP_LEFT;
}

static Status write_tga_header(ConvControl* cc, TgaState* s, const ImageHeader* ih)
{
    uint8_t* h = s->header;
    memset(h, 0, TGA_HEADER_SIZE);
    // Set even if no map follows. Map type, image type and map length stay 0 until
    // write_tga_trailer patches them, because a palette record can still arrive after this header.
    h[TGA_MAP_ENTRY_SIZE] = 24;
    h[TGA_WIDTH] = (uint8_t)ih->width;
    h[TGA_WIDTH + 1] = (uint8_t)(ih->width >> 8);
    h[TGA_HEIGHT] = (uint8_t)ih->height;
    h[TGA_HEIGHT + 1] = (uint8_t)(ih->height >> 8);
    h[TGA_DEPTH] = ih->bits_per_pixel;
    uint8_t descriptor = s->origin_bits;
    // A 4-bit picture keeps its index width as attribute bits; a monochrome one is written as
    // black-and-white bytes with none, so that viewers show it.
    if (ih->bits_per_pixel == 4) descriptor |= (uint8_t)((8 - ih->bits_per_pixel) & 0x0F);
    // For 32 bits per pixel this gives 32 >> 2 = 8 attribute bits.
    if (ih->image_flags & IMAGE_ATTRIBUTE_BITS) descriptor |= (uint8_t)((ih->bits_per_pixel & 0x3C) >> 2);
    h[TGA_DESCRIPTOR] = descriptor;
    s->image_flags = ih->image_flags;
    return s_sv->write_block(cc->output, h, TGA_HEADER_SIZE);
}

// 256 entries of blue, green, red; those past the record's count are zero.
static Status write_colour_map(ConvControl* cc, TgaState* s, const PictureRecord* r)
{
    s->palette_count = TGA_MAP_ENTRIES;
    s->palette_written = 1;
    const uint8_t* d = r->record_data;
    uint32_t count = r->data_length >= 2 ? rd16(d) : 0;
    uint32_t held = r->data_length >= 2 ? (r->data_length - 2) / 8 : 0;
    // The stated count is capped by the entries the record really holds: 18 bytes hold (18 - 2) /
    // 8 = 2.
    if (count > held) count = held;
    uint8_t map[3 * TGA_MAP_ENTRIES];
    memset(map, 0, sizeof map);
    for (uint32_t i = 0; i < count && i < TGA_MAP_ENTRIES; i++) {
        // An entry is four 16-bit values, of which only the low bytes are used: red at offset 0,
        // green at 2, blue at 4. The file wants blue first.
        const uint8_t* e = d + 2 + 8 * i;
        map[3 * i] = e[4];
        map[3 * i + 1] = e[2];
        map[3 * i + 2] = e[0];
    }
    return s_sv->write_block(cc->output, map, sizeof map);
}

// Converts one row into `out`; returns the bytes to write. Only the record's own bytes are read;
// an index row shorter than the width is padded with zeros.
static uint32_t convert_row(const TgaState* s, const uint8_t* src, uint32_t length, uint8_t* out)
{
    uint8_t bpp = bits_per_pixel(s);
    uint32_t width = width_of(s);
    // For direct colour the record length, not the width, decides how much is written; an
    // incomplete last pixel is dropped.
    if (s->image_flags && !s->palette_written && (bpp == 24 || bpp == 32)) {
        uint32_t n = 0;
        if (bpp == 24)
            for (; n + 3 <= length; n += 3) {
                out[n] = src[n + 2];
                out[n + 1] = src[n + 1];
                out[n + 2] = src[n];
            }
        else
            for (; n + 4 <= length; n += 4) {
                // All four bytes are reversed, so the first source byte ends up last.
                out[n] = src[n + 3];
                out[n + 1] = src[n + 2];
                out[n + 2] = src[n + 1];
                out[n + 3] = src[n];
            }
        return n;
    }
    // Index and monochrome rows become one byte per pixel, always width bytes; clearing them first
    // provides the padding for short rows.
    memset(out, 0, width);
    if (bpp == 1) {
        // Without a colour map a set pixel is white.
        uint8_t on = s->palette_written ? 1 : 255;
        // The top bit is the leftmost pixel: 0xA0 sets pixels 0 and 2.
        for (uint32_t x = 0; x < width && x / 8 < length; x++) out[x] = (src[x / 8] & (0x80 >> (x & 7))) ? on : 0;
    } else if (bpp == 4) {
        // The high half is the left pixel: 0x3C gives indices 3 and 12.
        for (uint32_t x = 0; x < width && x / 2 < length; x++) out[x] = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
    } else if (bpp == 8) {
        memcpy(out, src, length < width ? length : width);
    } else {
        return 0;  // a direct-colour row in a picture that is not direct colour: nothing defined
    }
    return width;
}

// Writes in parts of at most 0x8000 bytes, as the part length is 16 bits wide: 70000 bytes go out
// as 32768, 32768 and 4464. With n = 0 nothing is written.
static Status write_block_all(HostFile* h, const uint8_t* p, uint32_t n)
{
    while (n) {
        uint16_t part = n > 0x8000 ? 0x8000 : (uint16_t)n;
        Status st = s_sv->write_block(h, p, part);
        if (status_low(st)) return st;
        p += part;
        n -= part;
    }
    return ST_OK;
}

static Status write_tga_row(ConvControl* cc, TgaState* s, const PictureRecord* r)
{
    // A 1-bit row grows to eight bytes per source byte. A short row still needs width bytes, since
    // convert_row clears that many: length 1 and width 20 give 20, not 8.
    uint32_t size = 8u * r->data_length;
    if (size < width_of(s)) size = width_of(s);
    void* work = nullptr;
    Status st = s_sv->allocate(&work, size ? size : 1);
    if (status_low(st)) return st;
    uint32_t n = convert_row(s, r->record_data, r->data_length, (uint8_t*)work);
    st = write_block_all(cc->output, (uint8_t*)work, n);
    // Released whether or not the write succeeded; the status returned is the write's.
    s_sv->release(&work);
    return st;
}

// Overwrites one byte already in the file and leaves the position behind it, so anything to be
// appended must be written before the first patch.
static Status patch_byte(ConvControl* cc, uint32_t at, uint8_t value)
{
    Status st = s_sv->seek(cc->output, at, FILE_WRITE);
    return status_low(st) ? st : s_sv->write_byte(cc->output, value);
}

static Status write_tga_trailer(ConvControl* cc, TgaState* s)
{
    // Set before the first write, so a further end record does not start a second trailer even if
    // this one fails.
    s->trailer_written = 1;
    Status st = s_sv->write_block(cc->output, k_footer, sizeof k_footer);
    if (status_low(st)) return st;
    uint8_t bpp = bits_per_pixel(s);
    // A 1-bit picture ignores its image flags, so without a map it becomes grey, matching the 0
    // and 255 bytes of convert_row.
    uint8_t flags = bpp == 1 ? 0 : s->image_flags;
    if (s->palette_written) {
        st = patch_byte(cc, TGA_MAP_TYPE, 1);
        if (status_low(st)) return st;
    }
    uint8_t type = s->palette_written ? TGA_COLOUR_MAPPED : flags == 0 ? TGA_GREY : TGA_TRUE_COLOUR;
    st = patch_byte(cc, TGA_IMAGE_TYPE, type);
    if (status_low(st)) return st;
    // These rows were expanded to one byte per pixel, so the depth in the file must become 8.
    if (bpp == 1 || bpp == 4) {
        st = patch_byte(cc, TGA_DEPTH, 8);
        if (status_low(st)) return st;
    }
    // Written without a map too; palette_count is then still 0.
    st = s_sv->seek(cc->output, TGA_MAP_LENGTH, FILE_WRITE);
    return status_low(st) ? st : s_sv->write_word_lsb(cc->output, s->palette_count);
}

// The record names a variable holding an open file: close it, which clears the variable too.
static Status close_named_file(const PictureRecord* r)
{
    HostFile** var = nullptr;
    if (r->data_length < sizeof var) return ST_OK;
    // Copied out bytewise, since the record data need not be aligned for a pointer.
    memcpy(&var, r->record_data, sizeof var);
    return var && *var ? s_sv->close_file(var) : (Status)ST_OK;
}

static Status dispatch_token(ConvControl* cc)
{
    TgaState* s = (TgaState*)cc->export_state;
    const PictureRecord* r = cc->picture;
    // A record with a length but no data is refused here, so the handlers can read up to
    // data_length without testing the pointer.
    if (!r || (r->data_length && !r->record_data)) return ST_BAD_RECORD;
    switch (r->record_type) {
    case PR_IMAGE_HEADER:
        if (s->picture_state == NO_PICTURE) {
            // Checked before the state changes, so a short header leaves the export without a
            // picture.
            if (r->data_length < sizeof(ImageHeader)) return ST_BAD_RECORD;
            s->picture_state = WRITING;
            const ImageHeader* ih = (const ImageHeader*)r->record_data;
            set_origin_bits(s, ih);
            return write_tga_header(cc, s, ih);
        }
        if (s->picture_state == WRITING) s->picture_state = CLOSED;
        return ST_OK;
    case PR_PALETTE_HEADER:
        return ST_OK;
    case PR_PALETTE:
        return s->picture_state == WRITING ? write_colour_map(cc, s, r) : (Status)ST_OK;
    case PR_SCANLINE:
        return s->picture_state == WRITING ? write_tga_row(cc, s, r) : (Status)ST_OK;
    case PR_END:
        // A CLOSED picture still gets its trailer here, once.
        return s->picture_state != NO_PICTURE && !s->trailer_written ? write_tga_trailer(cc, s) : (Status)ST_OK;
    case PR_FILE:
        // Done in every state, so a file named by a record is closed even when its picture is not
        // written.
        return close_named_file(r);
    default:
        if (s->picture_state == WRITING) s->picture_state = CLOSED;
        return ST_OK;
    }
}

static Status finish_export(ConvControl* cc)
{
    TgaState* s = (TgaState*)cc->export_state;
    // Worked out before the release, which gives up the state it reads.
    bool none = !s || s->picture_state == NO_PICTURE;
    if (s) s_sv->release(&cc->export_state);
    return none ? ST_NO_PICTURE : ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    s_sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    Status st = s_sv->allocate(&cc->export_state, sizeof(TgaState));
    if (status_low(st)) return st;
    // Zero means NO_PICTURE, no palette and no trailer, the state dispatch_token expects at the
    // first record.
    memset(cc->export_state, 0, sizeof(TgaState));
    return ST_OK;
}
