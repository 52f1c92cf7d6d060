// bitmap_planes.h - what the two planar bitmap imports share: the picture and image headers, the
// built-in 16-colour palette and the packing of three 1-bit planes into 4-bit pixels.
#pragma once
#include "picture_stream.h"

struct BitmapGeometry {
    uint16_t width;
    uint16_t height;
    uint8_t producer_code;  // 104 plane after plane, 103 row-interleaved
    uint16_t dpi;
    bool colour;  // three planes and a palette; otherwise one plane, monochrome
};

// How a pixel's three plane bits become a colour index.
enum PlaneMapping : uint8_t {
    PLANES_ALL_SET_BLACK,  // all three set 0, none set 15 (plane after plane)
    PLANES_NONE_SET_BLACK  // none set 0, all three set 15 (row-interleaved)
};

// Reads exactly `count` bytes; the input ending first is a damaged file (36).
Status read_exactly(HostServices* sv, HostFile* h, uint8_t* buffer, uint16_t count);

// Puts the picture header, the image header and, for a colour picture, the palette header and
// palette; advances *sequence past each record.
Status put_bitmap_headers(ConvControl* cc, const BitmapGeometry* g, uint16_t* sequence);

// Packs one row of the three planes (row_bytes each) into 4-bit pixels in `out`, which is cleared
// for `packed_bytes` first (the bytes sent beyond the planes' pixels are zero).
void pack_planes(const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3, uint16_t row_bytes,
                 uint8_t* out, uint32_t packed_bytes, PlaneMapping mapping);
