// bitmap_planes.cpp - headers, palette and plane packing shared by the planar bitmap imports.
#include "bitmap_planes.h"

// Index: 0 black, 1..7 half intensity, 8 light grey, 9..15 full intensity, 15 white.
static const uint8_t k_builtin_colour_table[16][3] = {
    {0, 0, 0},       {0, 0, 127},   {0, 127, 0},   {0, 127, 127}, {127, 0, 0},     {127, 0, 127},
    {127, 127, 0},   {127, 127, 127}, {191, 191, 191}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

// Stores the low byte first whatever the host's byte order, and p needs no alignment.
static void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Both sizes become 16.16 fixed point; height goes in the second slot and width in the third, with
// zeros in the outer two.
static void fill_rect(FixedRect* r, uint16_t width, uint16_t height)
{
    r->v[0] = 0;
    r->v[1] = fixed_16_16(height);
    r->v[2] = fixed_16_16(width);
    r->v[3] = 0;
}

// Each record is built in the picture's record_data and put before the next is begun. The caller's
// sequence number goes up by one per put, even for a put that fails, and the first failure ends
// the run.
Status put_bitmap_headers(ConvControl* cc, const BitmapGeometry* g, uint16_t* sequence)
{
    uint8_t* data = cc->picture->record_data;
    PictureHeader* ph = (PictureHeader*)data;
    memset(ph, 0, sizeof *ph);
    ph->picture_flags = 5;
    ph->producer_code = g->producer_code;
    ph->eight = 8;
    fill_rect(&ph->picture_bounds, g->width, g->height);
    fill_rect(&ph->picture_frame, g->width, g->height);
    ph->picture_resolution[0] = ph->picture_resolution[1] = fixed_16_16(g->dpi);
    Status st = picture_record_put(cc, sizeof *ph, (*sequence)++, PR_PICTURE_HEADER);
    if (status_low(st)) return st;

    data = cc->picture->record_data;
    ImageHeader* ih = (ImageHeader*)data;
    memset(ih, 0, sizeof *ih);
    fill_rect(&ih->image_bounds, g->width, g->height);
    ih->width = g->width;
    ih->height = g->height;
    ih->x_dpi = ih->y_dpi = g->dpi;
    ih->bits_per_pixel = g->colour ? 4 : 1;
    ih->image_flags = g->colour ? IMAGE_COLOUR : 0;
    st = picture_record_put(cc, sizeof *ih, (*sequence)++, PR_IMAGE_HEADER);
    // A monochrome bitmap ends here with two records; a colour one goes on to two palette records.
    if (status_low(st) || !g->colour) return st;

    data = cc->picture->record_data;
    PaletteHeader* pal = (PaletteHeader*)data;
    pal->first_index = 0;
    pal->count = 16;
    st = picture_record_put(cc, sizeof *pal, (*sequence)++, PR_PALETTE_HEADER);
    if (status_low(st)) return st;

    data = cc->picture->record_data;
    put_u16(data, 16);
    for (int i = 0; i < 16; i++) {
        // Entries of 8 bytes follow the 2-byte count, so entry 15 starts at byte 122 and the
        // record is 130 bytes long.
        uint8_t* e = data + 2 + 8 * i;
        put_u16(e, k_builtin_colour_table[i][0]);
        put_u16(e + 2, k_builtin_colour_table[i][1]);
        put_u16(e + 4, k_builtin_colour_table[i][2]);
        put_u16(e + 6, 0);
    }
    return picture_record_put(cc, 2 + 8 * 16, (*sequence)++, PR_PALETTE);
}

void pack_planes(const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3, uint16_t row_bytes,
                 uint8_t* out, uint32_t packed_bytes, PlaneMapping mapping)
{
    // One plane byte gives 8 pixels, or 4 output bytes. With row_bytes 10 and packed_bytes 42, all
    // 42 bytes are cleared and the last 2 stay zero as padding. out must hold the larger of the
    // two sizes, and the clearing is needed because pixels are ORed in.
    uint32_t clear = 4u * row_bytes > packed_bytes ? 4u * row_bytes : packed_bytes;
    memset(out, 0, clear);
    for (uint32_t p = 0; p < row_bytes; p++) {
        for (int k = 0; k < 8; k++) {
            uint8_t m = (uint8_t)(0x80 >> k);
            bool a = plane1[p] & m, b = plane2[p] & m, c = plane3[p] & m;
            uint8_t value;
            if (mapping == PLANES_ALL_SET_BLACK && a && b && c) value = 0;
            else if (!a && !b && !c) value = mapping == PLANES_ALL_SET_BLACK ? 15 : 0;
            else value = (uint8_t)(8 + (b ? 4 : 0) + (c ? 2 : 0) + (a ? 1 : 0));
            // The even pixel takes the high nibble: pixel 5 lands in the low half of byte 2.
            uint32_t pixel = 8 * p + k;
            out[pixel / 2] |= (pixel & 1) ? value : (uint8_t)(value << 4);
        }
    }
}

Status read_exactly(HostServices* sv, HostFile* h, uint8_t* buffer, uint16_t count)
{
    uint16_t got = 0;
    Status st = sv->read_block(h, buffer, count, &got);
    // A short read counts as a malformed file, even when the read itself reports success; other
    // failures pass through unchanged.
    if (status_low(st) == ST_END_OF_INPUT || (status_low(st) == ST_OK && got != count)) return ST_BAD_FORMAT;
    return st;
}
