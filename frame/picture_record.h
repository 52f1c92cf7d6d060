// picture_record.h - the current record of the picture-record stream (ConvControl.picture).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "abi.h"

// The engine's record buffer: the widest 4-bit row of a 16-bit width, and room for any header.
enum : uint32_t { PICTURE_BUFFER_BYTES = 32768 + 256 };

#pragma pack(push, 1)
struct PictureRecord {
    uint32_t data_length;  // number of data bytes
    uint16_t sequence;     // number of the record within the picture, from 0
    uint8_t record_type;   // PR_ value
    uint8_t record_flags;
    uint8_t* record_data;
};
#pragma pack(pop)
static_assert(offsetof(PictureRecord, data_length) == 0, "PictureRecord.data_length");
static_assert(offsetof(PictureRecord, sequence) == 4, "PictureRecord.sequence");
static_assert(offsetof(PictureRecord, record_type) == 6, "PictureRecord.record_type");
static_assert(offsetof(PictureRecord, record_flags) == 7, "PictureRecord.record_flags");
static_assert(offsetof(PictureRecord, record_data) == 8, "PictureRecord.record_data");
#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(sizeof(PictureRecord) == 12, "PictureRecord size");
#endif
