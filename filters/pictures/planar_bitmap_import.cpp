// planar_bitmap_import.cpp - import filter for bitmaps stored plane after plane behind a 22-byte
// header: three planes of a 16-colour picture, or one plane of a monochrome one.
#include "bitmap_planes.h"

// Input header (little-endian).
enum : uint16_t {
    PB_HEADER_SIZE = 22,
    PB_FORM = 1,    // 0: three planes (colour), else one plane (monochrome)
    PB_WIDTH = 2,   // 16-bit pixels
    PB_HEIGHT = 4,  // 16-bit rows
    PB_LENGTH = 18  // 32-bit total file length
};

struct PlanarState {
    uint8_t header[PB_HEADER_SIZE];
    uint16_t sequence;
    uint16_t row_bytes;     // (width + 7) / 8
    uint32_t packed_bytes;  // (4 x width + 7) / 8
    uint8_t* rows[3];       // one row of each plane
    HostFile* planes[3];    // the planes split into temporary files
};

static HostServices* s_sv;

static uint16_t header_u16(const uint8_t* h, int at) { return (uint16_t)(h[at] | h[at + 1] << 8); }
static uint32_t header_u32(const uint8_t* h, int at)
{
    return (uint32_t)h[at] | (uint32_t)h[at + 1] << 8 | (uint32_t)h[at + 2] << 16 | (uint32_t)h[at + 3] << 24;
}

// Opens the three temporary plane files and their row buffers, then copies each plane's rows into
// its file and rewinds the files for reading.
static Status split_planes(ConvControl* cc, PlanarState* s, uint16_t height)
{
    for (int p = 0; p < 3; p++) {
        Status st = s_sv->open_file(&s->planes[p], nullptr, FILE_WRITE);
        if (status_low(st)) return st;
        st = s_sv->allocate((void**)&s->rows[p], s->row_bytes ? s->row_bytes : 1);
        if (status_low(st)) return st;
    }
    for (int p = 0; p < 3 && s->row_bytes; p++) {
        for (uint32_t y = 0; y < height; y++) {
            uint8_t* buffer = cc->picture->record_data;
            Status st = read_exactly(s_sv, cc->input, buffer, s->row_bytes);
            if (status_low(st)) return st;
            st = s_sv->write_block(s->planes[p], buffer, s->row_bytes);
            if (status_low(st)) return st;
        }
        Status st = s_sv->seek(s->planes[p], 0, FILE_READ);
        if (status_low(st)) return st;
    }
    return ST_OK;
}

static Status put_colour_row(ConvControl* cc, PlanarState* s)
{
    for (int p = 0; p < 3; p++) {
        Status st = read_exactly(s_sv, s->planes[p], s->rows[p], s->row_bytes);
        if (status_low(st)) return st;
    }
    pack_planes(s->rows[0], s->rows[1], s->rows[2], s->row_bytes, cc->picture->record_data, s->packed_bytes,
                PLANES_ALL_SET_BLACK);
    return picture_record_put(cc, s->packed_bytes, s->sequence++, PR_SCANLINE);
}

// A monochrome row: its bytes inverted, since a set bit in the stream means white.
static Status put_mono_row(ConvControl* cc, PlanarState* s)
{
    uint8_t* data = cc->picture->record_data;
    Status st = read_exactly(s_sv, cc->input, data, s->row_bytes);
    if (status_low(st)) return st;
    for (uint16_t i = 0; i < s->row_bytes; i++) data[i] = (uint8_t)~data[i];
    return picture_record_put(cc, s->row_bytes, s->sequence++, PR_SCANLINE);
}

static Status convert_document(ConvControl* cc)
{
    PlanarState* s = (PlanarState*)cc->import_state;
    if (!cc->picture || !cc->picture->record_data) return ST_BAD_STRUCTURE;
    Status st = read_exactly(s_sv, cc->input, s->header, PB_HEADER_SIZE);
    if (status_low(st)) return st;
    bool colour = s->header[PB_FORM] == 0;
    uint16_t width = header_u16(s->header, PB_WIDTH), height = header_u16(s->header, PB_HEIGHT);
    s->sequence = 0;
    s->row_bytes = (uint16_t)(((uint32_t)width + 7) / 8);
    s->packed_bytes = (4u * width + 7) / 8;
    uint64_t expected = PB_HEADER_SIZE + (uint64_t)height * s->row_bytes * (colour ? 3 : 1);
    if (header_u32(s->header, PB_LENGTH) != expected) return ST_BAD_FORMAT;

    BitmapGeometry g = {width, height, 104, 180, colour};
    st = put_bitmap_headers(cc, &g, &s->sequence);
    if (status_low(st)) return st;
    if (colour) {
        st = split_planes(cc, s, height);
        if (status_low(st)) return st;
    }
    for (uint32_t y = 0; y < height; y++) {
        st = colour ? put_colour_row(cc, s) : put_mono_row(cc, s);
        if (status_low(st)) return st;
    }
    return picture_record_put(cc, 0, s->sequence++, PR_END);
}

static Status finish_import(ConvControl* cc)
{
    PlanarState* s = (PlanarState*)cc->import_state;
    if (!s) return ST_OK;
    for (int p = 0; p < 3; p++) {
        if (s->planes[p]) s_sv->close_file(&s->planes[p]);
        if (s->rows[p]) s_sv->release((void**)&s->rows[p]);
    }
    return s_sv->release(&cc->import_state);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    s_sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status st = s_sv->allocate(&cc->import_state, sizeof(PlanarState));
    if (status_low(st)) return st;
    memset(cc->import_state, 0, sizeof(PlanarState));
    return ST_OK;
}
