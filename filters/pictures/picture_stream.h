// picture_stream.h - the picture-record stream shared by the picture filters: record types, the
// header layouts producers fill and consumers read, and the put that hands one record over.
#pragma once
#include <string.h>

#include "conv.h"
#include "layout_check.h"

// Record types of PictureRecord.record_type.
enum : uint8_t {
    PR_PICTURE_HEADER = 0,  // 248 bytes; with PR_FLAG_SETTINGS a kind-0 chart-style settings block
    PR_STYLE_KIND2 = 1,
    PR_STYLE_KIND1 = 2,
    PR_IMAGE_HEADER = 25,    // 227 bytes
    PR_PALETTE_HEADER = 26,  // first index, count
    PR_END = 31,             // no data
    PR_FILE = 32,            // the address of a variable holding an open HostFile
    PR_SCANLINE = 34,        // one packed row
    PR_PALETTE = 35,         // count, then count x (red, green, blue, 0) as 16-bit values
};
enum : uint8_t { PR_FLAG_SETTINGS = 4 };
enum : uint8_t { IMAGE_COLOUR = 0x01, IMAGE_ATTRIBUTE_BITS = 0x02 };

#pragma pack(push, 1)
// 16.16 fixed-point rectangle: top, bottom, right, left as the producers fill it.
struct FixedRect {
    int32_t v[4];
};
struct PictureHeader {
    uint32_t picture_flags;  // 5
    uint8_t zero_4[197];
    uint8_t producer_code;
    uint16_t eight;  // always 8
    FixedRect picture_bounds;
    FixedRect picture_frame;
    int32_t picture_resolution[2];
    uint8_t zero_244[4];
};
struct ImageHeader {
    uint8_t zero_0[10];
    uint32_t row_order_marks_1[2];  // (0xFFFFFFFF, 0): rows arrive bottom row first
    uint8_t zero_18[16];
    uint32_t row_order_marks_2[2];
    uint8_t zero_42[159];
    FixedRect image_bounds;
    uint16_t width;
    uint16_t height;
    uint16_t x_dpi;
    uint16_t y_dpi;
    uint8_t bits_per_pixel;
    uint8_t image_flags;
};
struct PaletteHeader {
    uint16_t first_index;
    uint16_t count;
};
#pragma pack(pop)
LAYOUT_AT(PictureHeader, producer_code, 201);
LAYOUT_AT(PictureHeader, picture_bounds, 204);
LAYOUT_AT(PictureHeader, picture_frame, 220);
LAYOUT_AT(PictureHeader, picture_resolution, 236);
LAYOUT_SIZE(PictureHeader, 248);
LAYOUT_AT(ImageHeader, row_order_marks_1, 10);
LAYOUT_AT(ImageHeader, row_order_marks_2, 34);
LAYOUT_AT(ImageHeader, image_bounds, 201);
LAYOUT_AT(ImageHeader, width, 217);
LAYOUT_AT(ImageHeader, height, 219);
LAYOUT_AT(ImageHeader, bits_per_pixel, 225);
LAYOUT_AT(ImageHeader, image_flags, 226);
LAYOUT_SIZE(ImageHeader, 227);

// Stores the record's length, sequence and type (its data is already in place) and hands it over;
// the status is the export side's.
static inline Status picture_record_put(ConvControl* cc, uint32_t length, uint16_t sequence, uint8_t type)
{
    PictureRecord* r = cc->picture;
    r->data_length = length;
    r->sequence = sequence;
    r->record_type = type;
    return cc->services->put_token(cc);
}

static inline int32_t fixed_16_16(int32_t whole) { return (int32_t)((uint32_t)whole << 16); }
