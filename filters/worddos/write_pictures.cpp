// write_pictures.cpp - picture paragraphs of Write files: the bitmap, metafile or embedded object
// copied to a temporary stream, handed over where the export takes it, and placed as a box.
#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "word_dos_reader.h"

enum : uint8_t { BOX_KIND_FIGURE = 0, BOX_KIND_USER = 3, BMP_HEADER = 62 };

static uint16_t units(uint16_t twips) { return (uint16_t)((uint16_t)(twips / 6) * 5); }

static Status put_len(uint8_t code, uint8_t sub, uint16_t length)
{
    g_wdcc->token->length = length;
    return wd_put(code, sub, length);
}

static Status write_bytes(HostFile* f, const uint8_t* p, uint16_t n)
{
    for (uint16_t i = 0; i < n; i++) {
        Status st = status_low(g_wdsv->write_byte(f, p[i]));
        if (st) return st;
    }
    return ST_OK;
}

static void put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

// The bitmap as a BMP file: a 62-byte header with a two-colour palette, the rows padded to 4 bytes.
static Status copy_bitmap(HostFile* f, const WritePictureHeader& h, uint32_t data_at, uint32_t size)
{
    uint16_t row = h.kind.bitmap.row_bytes;
    bool pad = row % 4 != 0;
    uint32_t rows = row ? size / row : 0;
    uint8_t head[BMP_HEADER] = {'B', 'M'};
    put32(head + 2, pad ? size + 2 * rows : size);
    head[6] = 0xFF, head[7] = 0xFF;
    put32(head + 10, BMP_HEADER);
    put32(head + 14, 40);
    put32(head + 18, h.kind.bitmap.width_px);
    put32(head + 22, h.kind.bitmap.height_px);
    head[26] = h.kind.bitmap.planes;
    head[28] = h.kind.bitmap.bits_per_pixel;
    put32(head + 38, 2835);
    put32(head + 42, 2835);
    put32(head + 46, 2);
    head[58] = head[59] = head[60] = 0xFF;
    Status st = write_bytes(f, head, sizeof head);
    if (st || !size) return st;
    g_wdcc->input->block_index = 0;
    st = status_low(g_wdsv->seek(g_wdcc->input, data_at, FILE_READ));
    if (st) return st;
    if (!pad) return status_low(g_wdsv->copy_file(g_wdcc->input, f, size));
    static const uint8_t zeros[2] = {0, 0};
    for (uint32_t r = 0; r < rows && !st; r++) {
        st = status_low(g_wdsv->copy_file(g_wdcc->input, f, row));
        if (!st) st = write_bytes(f, zeros, 2);
    }
    return st;
}

static Status hand_over(bool object, uint16_t format)
{
    WdState* s = wd();
    uint16_t flags = g_wdcc->export_driver->driver_flags;
    Status st = ST_OK;
    // A stream handed over stays open: the export reads it when the box comes and may close it.
    if (object && (flags & DRV_OBJECTS)) {
        ObjectStreamRef* r = (ObjectStreamRef*)wd_data();
        r->handle_var = &s->picture_stream;
        r->count = 1;
        st = put_len(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof *r);
    } else if (!object && (flags & DRV_PICTURES)) {
        PictureStreamRef* r = (PictureStreamRef*)wd_data();
        r->handle_var = &s->picture_stream;
        r->count = 1;
        r->format = format;
        st = put_len(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof *r);
    } else {
        // A stream the export does not take is closed here.
        s = wd();
        if (s->picture_stream) g_wdsv->close_file(&s->picture_stream);
    }
    return st;
}

Status wr_picture_paragraph(uint32_t at, uint32_t end)
{
    WdState* s = wd();
    WritePictureHeader h;
    uint16_t got = 0;
    Status st = wd_read_at(at, &h, sizeof h, &got);
    if (st) return st;
    if (got < sizeof h) return ST_OK;  // a cut picture paragraph: its bytes are read as text
    bool object = (h.mapping_mode & 0xFF) == WR_MM_OBJECT;
    bool bitmap = (h.mapping_mode & 0xFF) == WR_MM_BITMAP;
    uint8_t kind = object ? BOX_KIND_USER : BOX_KIND_FIGURE;
    uint16_t format = bitmap ? FMT_PIC_BMP : FMT_PIC_WMF;
    uint32_t data_at = at + sizeof h;
    uint32_t size = object ? h.kind.object.size : h.data_size;
    s = wd();
    uint32_t limit = end < s->file_length ? end : s->file_length;
    if (data_at > limit) data_at = limit;
    if (size > limit - data_at) size = limit - data_at;
    s->picture_skip_to = data_at + size;

    st = wd_flush();
    if (st) return st;
    s = wd();
    if (!s->object_name[0]) {
        const char* base = "object";
        for (uint8_t i = 0; i < 6; i++) s->object_name[i] = base[i];
        s->object_name[6] = (char)('0' + s->object_count % 10);
    }
    // The previous picture's stream, if the export left it open, is done with by now.
    if (s->picture_stream) g_wdsv->close_file(&s->picture_stream);
    s = wd();
    st = status_low(g_wdsv->open_file(&s->picture_stream, nullptr, FILE_WRITE));
    if (st) {
        wd()->picture_stream = nullptr;
        return wd_keep(st);
    }
    s = wd();
    HostFile* f = s->picture_stream;
    if (object) {
        uint8_t n[2] = {8, 0};
        st = write_bytes(f, n, 2);
        if (!st) st = write_bytes(f, (const uint8_t*)s->object_name, 8);
        uint8_t sz[4];
        put32(sz, size);
        if (!st) st = write_bytes(f, sz, 4);
        if (!st && size) {
            g_wdcc->input->block_index = 0;
            st = status_low(g_wdsv->seek(g_wdcc->input, data_at, FILE_READ));
            if (!st) st = status_low(g_wdsv->copy_file(g_wdcc->input, f, size));
        }
    } else if (bitmap) {
        st = copy_bitmap(f, h, data_at, size);
    } else if (size) {
        g_wdcc->input->block_index = 0;
        st = status_low(g_wdsv->seek(g_wdcc->input, data_at, FILE_READ));
        if (!st) st = status_low(g_wdsv->copy_file(g_wdcc->input, f, size));
    }
    if (!st) st = status_low(g_wdsv->seek(f, 0, FILE_REWIND_TEMP));
    if (!st) st = hand_over(object, format);
    else if (wd()->picture_stream) g_wdsv->close_file(&wd()->picture_stream);
    if (st) return wd_keep(st);

    s = wd();
    if (!s->picture_box_sent[kind]) {
        s->picture_box_sent[kind] = 1;
        BoxOptions* o = (BoxOptions*)wd_data();
        for (uint8_t i = 0; i < 4; i++) o->outside_spacing[i] = o->inside_spacing[i] = 100;
        st = put_len(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + kind), sizeof *o);
        if (st) return st;
    }
    s = wd();
    if (s->picture_count < 0xFF) s->picture_count++;
    uint16_t width = h.width, height = h.height;
    if (bitmap && width == 0) {
        width = (uint16_t)((uint32_t)h.kind.bitmap.width_px * 47244u / 2835u);
        height = (uint16_t)((uint32_t)h.kind.bitmap.height_px * 47244u / 2835u);
    } else {
        width = units(width);
        height = units(height);
    }
    uint16_t sx = h.scale_x ? h.scale_x : 1000, sy = h.scale_y ? h.scale_y : 1000;
    BoxRecord* b = (BoxRecord*)wd_data();
    b->number = (uint16_t)(s->picture_count * 32 + 1);
    if (object) b->object_flag = 1;
    else b->contents = BOX_CONTENTS_PICTURE;
    g_wdsv->copy_text(b->file_name, s->object_name, sizeof b->file_name);
    b->unscaled_width = width;
    b->unscaled_height = height;
    b->width = b->width_103 = (uint16_t)((uint32_t)width * sx / 1000);
    b->height = b->height_105 = (uint16_t)((uint32_t)height * sy / 1000);
    b->h_offset = units((uint16_t)(h.h_offset < 0 ? 0 : h.h_offset));
    b->scale_x = b->scale_y = 100;
    BoxRecord keep = *b;
    st = put_len(TK_GROUP_BOX, kind, sizeof *b);
    if (!st) {
        *(BoxRecord*)wd_data() = keep;
        st = put_len(TK_GROUP_BOX, kind, sizeof keep);
    }
    s = wd();
    s->object_count++;
    s->object_name[6] = (char)('0' + s->object_count % 10);
    return st;
}
