// picture_conversion.h - nested picture conversions: convert_picture runs a picture import and a
// picture export on the outer conversion's control block and gives its fields back afterwards.
#pragma once
#include "conv.h"

// The engine's own codes for the picture formats that have no format code of their own, so that
// convert_picture can name them.
enum : uint16_t {
    PICTURE_CODE_PLANAR = 0xF001,       // planar_bitmap_import
    PICTURE_CODE_INTERLEAVED = 0xF002,  // interleaved_bitmap_import
    PICTURE_CODE_TGA = 0xF003,          // tga_export
};

// Converts the picture in *file from one picture format to another through the picture filters;
// on success *file is the converted picture, rewound for reading, and the old stream is closed.
// Pairs no picture filters join give HOST_NOT_SUPPORTED; a failure leaves *file as it was.
Status convert_picture_nested(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to);
