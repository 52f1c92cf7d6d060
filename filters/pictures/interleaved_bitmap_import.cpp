// interleaved_bitmap_import.cpp - import filter for 16-colour bitmaps behind a 4-byte header whose
// three planes are interleaved row by row.
#include "bitmap_planes.h"

// Turns a bitmap of three interleaved 1-bit planes into a stream of picture records with 4-bit
// pixels. XlatDrvrInitFr registers the two callbacks and creates the zeroed state;
// convert_document then reads the size, checks the file length and puts the headers, one record
// per row and the end record. finish_import releases what was allocated. Rows are packed straight
// into the shared record buffer, so each must be handed over before the next is built.
enum : uint16_t { IB_HEADER_SIZE = 4 };

struct InterleavedState {
    uint16_t width;
    uint16_t height;
    uint16_t sequence;
    uint16_t row_bytes;     // width / 8: the pixels past the last full byte are not in the file
    uint32_t packed_bytes;  // (4 x width + 7) / 8
    uint8_t* rows[3];
};

static HostServices* s_sv;

// The file must be exactly 4 + 3 x height x row_bytes bytes long.
static Status check_length(ConvControl* cc, InterleavedState* s)
{
    // Offset of the last byte: one read there must succeed and the next must hit the end. Width 20
    // and height 2 give row_bytes 2 and last 3 + 12 = 15, so a file of 16 bytes.
    uint64_t last = 3 + 3ull * s->height * s->row_bytes;
    if (last > 0xFFFFFFFFu) return ST_BAD_FORMAT;
    Status st = s_sv->seek(cc->input, (uint32_t)last, FILE_READ);
    if (status_low(st)) return status_low(st) == ST_END_OF_INPUT ? (Status)ST_BAD_FORMAT : st;
    uint8_t b;
    st = s_sv->read_byte(cc->input, &b);
    if (status_low(st)) return status_low(st) == ST_END_OF_INPUT ? (Status)ST_BAD_FORMAT : st;
    st = s_sv->read_byte(cc->input, &b);
    if (status_low(st) == ST_END_OF_INPUT) return ST_OK;
    return status_low(st) ? st : (Status)ST_BAD_FORMAT;
}

static Status convert_document(ConvControl* cc)
{
    InterleavedState* s = (InterleavedState*)cc->import_state;
    if (!cc->picture || !cc->picture->record_data) return ST_BAD_STRUCTURE;
    uint8_t header[IB_HEADER_SIZE];
    Status st = read_exactly(s_sv, cc->input, header, IB_HEADER_SIZE);
    if (status_low(st)) return st;
    s->width = (uint16_t)(header[0] | header[1] << 8);
    s->height = (uint16_t)(header[2] | header[3] << 8);
    s->sequence = 0;
    s->row_bytes = (uint16_t)(s->width / 8);
    // Width 20 needs 10 packed bytes, but its 2 bytes per plane give only 16 pixels, or 8 bytes;
    // pack_planes leaves the last 2 zero.
    s->packed_bytes = (4u * s->width + 7) / 8;
    st = check_length(cc, s);
    if (status_low(st)) return st;

    BitmapGeometry g = {s->width, s->height, 103, 87, true};
    st = put_bitmap_headers(cc, &g, &s->sequence);
    if (status_low(st)) return st;
    for (int p = 0; p < 3; p++) {
        // A width below 8 makes row_bytes 0, so at least one byte is asked for. After a failure
        // the buffers already held stay in the state for finish_import.
        st = s_sv->allocate((void**)&s->rows[p], s->row_bytes ? s->row_bytes : 1);
        if (status_low(st)) return st;
    }
    // check_length moved the read position to the end of the file.
    st = s_sv->seek(cc->input, IB_HEADER_SIZE, FILE_READ);
    if (status_low(st)) return st;
    for (uint32_t y = 0; y < s->height; y++) {
        for (int p = 0; p < 3; p++) {
            st = read_exactly(s_sv, cc->input, s->rows[p], s->row_bytes);
            if (status_low(st)) return st;
        }
        pack_planes(s->rows[0], s->rows[1], s->rows[2], s->row_bytes, cc->picture->record_data, s->packed_bytes,
                    PLANES_NONE_SET_BLACK);
        st = picture_record_put(cc, s->packed_bytes, s->sequence++, PR_SCANLINE);
        if (status_low(st)) return st;
    }
    return picture_record_put(cc, 0, s->sequence++, PR_END);
}

static Status finish_import(ConvControl* cc)
{
    InterleavedState* s = (InterleavedState*)cc->import_state;
    if (!s) return ST_OK;
    for (int p = 0; p < 3; p++)
        if (s->rows[p]) s_sv->release((void**)&s->rows[p]);
    return s_sv->release(&cc->import_state);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    s_sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status st = s_sv->allocate(&cc->import_state, sizeof(InterleavedState));
    if (status_low(st)) return st;
    // finish_import releases the rows whose pointers are not null, so they must start as null.
    memset(cc->import_state, 0, sizeof(InterleavedState));
    return ST_OK;
}
