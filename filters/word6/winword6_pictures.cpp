// winword6_pictures.cpp - pictures of the Word 6/7 import: the picture record at the offset the
// character properties give, copied into a temporary stream and placed in a figure box.
#include <string.h>

#include "formats.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

static void put16(uint8_t* b, uint32_t at, uint16_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* b, uint32_t at, uint32_t v)
{
    put16(b, at, (uint16_t)v);
    put16(b, at + 2, (uint16_t)(v >> 16));
}

// The 62-byte file header of a two-colour bitmap, written in one block.
static Status bitmap_header(HostFile* f, const PictureHeader& h, uint32_t data)
{
    uint8_t b[62] = {'B', 'M'};
    put32(b, 2, 62 + data);
    put16(b, 6, 0xFFFF);
    put32(b, 10, 62);
    put32(b, 14, 40);
    put32(b, 18, h.bitmap_width);
    put32(b, 22, h.bitmap_height);
    put16(b, 26, h.planes);
    put16(b, 28, h.bits_per_pixel);
    put32(b, 38, 2835);
    put32(b, 42, 2835);
    put32(b, 46, 2);
    put32(b, 58, 0x00FFFFFF);
    return status_low(g_w6sv->write_block(f, b, sizeof b));
}

// The figure box around the picture just put (or named, for a linked one), opened and closed.
static Status figure_box(uint8_t contents, const char* name, uint16_t border = 0)
{
    W6State* s = w6();
    uint8_t* d = g_w6cc->token->data;
    BoxOptions* o = (BoxOptions*)d;
    o->numbering = 1;
    o->border = border;
    Status st = emit_token(TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, sizeof(BoxOptions));
    if (st) return st;
    BoxRecord* b = (BoxRecord*)d;
    b->number = (uint16_t)(++s->box_count * 32 + 1);
    b->anchor = 0;
    b->align = 1;
    b->width = twips_to_units_mul(s->frame_width);
    b->height = s->picture_height;
    uint16_t sx = s->scale_x ? s->scale_x : 1000, sy = s->scale_y ? s->scale_y : 1000;
    b->unscaled_width = (uint16_t)((uint32_t)b->width * 1000 / sx);
    b->unscaled_height = (uint16_t)((uint32_t)b->height * 1000 / sy);
    b->scale_x = b->scale_y = 100;
    b->contents = contents;
    const char* label = s->object_box_name ? s->object_name : name;
    for (uint32_t i = 0; label && label[i] && i < sizeof b->file_name - 1; i++) b->file_name[i] = label[i];
    b->width_103 = (uint16_t)(b->width + 900);
    b->height_105 = (uint16_t)(b->height + 900);
    if (s->object_box_name) b->object_flag = 1;
    s->object_box_name = 0;
    // The box is a bracket: the record opens it and again closes it.
    BoxRecord box = *b;
    st = emit_token(TK_GROUP_BOX, TK_BOX_FIGURE, sizeof(BoxRecord));
    if (st) return st;
    memcpy(g_w6cc->token->data, &box, sizeof box);
    return emit_token(TK_GROUP_BOX, TK_BOX_FIGURE, sizeof(BoxRecord));
}

static Status put_picture(uint16_t format)
{
    W6State* s = w6();
    Status st = status_low(g_w6sv->flush_file(s->picture_stream));
    if (!st) st = status_low(g_w6sv->seek(s->picture_stream, 0, FILE_REWIND_TEMP));
    if (st) {
        g_w6sv->close_file(&s->picture_stream);
        return w6_keep(st);
    }
    PictureStreamRef* r = (PictureStreamRef*)g_w6cc->token->data;
    r->handle_var = &s->picture_stream;
    r->count = 1;
    r->format = format;
    st = emit_token(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof(PictureStreamRef));
    HostFile** node = deferred_handle(1);
    if (!st && s->q.deferring && node) {
        *node = s->picture_stream;
        s->picture_stream = nullptr;
    }
    return st;
}

Status extract_picture(void)
{
    W6State* s = w6();
    bool pictures = (g_w6cc->export_driver->driver_flags & DRV_PICTURES) != 0;
    Status st;
    if ((s->w.chars.flags & CH_OLE2) && s->presentation_ready && !s->object_failed) {
        // The presentation the object export prepared.
        s->presentation_ready = 0;
        if (!pictures || !s->picture_stream) {
            if (s->picture_stream) g_w6sv->close_file(&s->picture_stream);
            return ST_OK;
        }
        st = put_picture(FMT_PIC_WMF);
        return st ? st : figure_box(BOX_CONTENTS_PICTURE, nullptr);
    }
    if (!pictures) return ST_OK;
    uint32_t at = s->w.chars.picture & 0x00FFFFFF;
    PictureHeader h;
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    seek_document_stream(at);
    read_bytes(&h, sizeof h);
    bool ok = s->status == status && h.header_length >= sizeof h && h.total_length >= h.header_length &&
              at + h.total_length <= s->stream_size;
    s->status = status;
    s->pos = saved;
    if (!ok) {
        // No readable picture record: the character is left out, and said so.
        report_loss(g_w6cc, ST_OBJECT_FAILED, 1, "pictures whose record cannot be read");
        return ST_OK;
    }
    s->scale_x = h.scale_x ? h.scale_x : 1000;
    s->scale_y = h.scale_y ? h.scale_y : 1000;
    s->frame_width = (uint16_t)((uint32_t)h.goal_width * s->scale_x / 1000);
    s->picture_height = (uint16_t)((uint32_t)twips_to_units_mul(h.goal_height) * s->scale_y / 1000);
    uint32_t data = h.total_length - h.header_length;
    if (h.mapping_mode == PIC_LINK_A || h.mapping_mode == PIC_LINK_B || h.mapping_mode == PIC_LINK_C) {
        // A linked file: only its name, after the last ':' or '\'.
        char path[256] = {0}, name[21] = {0};
        uint32_t length = 0;
        if (data) {
            seek_document_stream(at + h.header_length);
            length = get_byte();
            if (length > data - 1) length = data - 1;
            if (length > sizeof path - 1) length = sizeof path - 1;
            read_bytes(path, length);
            if (s->status != status) length = 0, path[0] = 0;
            s->status = status;
            s->pos = saved;
        }
        uint32_t from = 0;
        for (uint32_t i = 0; i < length; i++)
            if (path[i] == ':' || path[i] == '\\') from = i + 1;
        for (uint32_t i = 0; from + i < length && i < 20; i++) name[i] = path[from + i];
        s->scale_x = s->scale_y = 1000;
        if (h.mapping_mode == PIC_LINK_A) {
            // A link without a picture: a square ten times the font size, lined on all four sides.
            uint32_t half_points = s->w.chars.size ? s->w.chars.size : 20;
            uint32_t twips = half_points * 10 * 10;
            s->frame_width = (uint16_t)(twips < 0xFFFF ? twips : 0xFFFF);
            s->picture_height = twips_to_units_mul(s->frame_width);
            return figure_box(0, name, 0x1111);
        }
        return figure_box(BOX_CONTENTS_FILE_ONLY, name);
    }
    if (s->picture_stream) g_w6sv->close_file(&s->picture_stream);
    st = status_low(g_w6sv->open_file(&s->picture_stream, nullptr, FILE_WRITE));
    if (st) {
        s->picture_stream = nullptr;
        return w6_keep(st);
    }
    st = h.mapping_mode == PIC_BITMAP ? bitmap_header(s->picture_stream, h, data) : (Status)ST_OK;
    if (!st) st = stream_copy(at + h.header_length, data, s->picture_stream);
    if (st) {
        // A picture that cannot be copied is left out; the rest of the document converts.
        g_w6sv->close_file(&s->picture_stream);
        report_loss(g_w6cc, ST_OBJECT_FAILED, 1, "pictures that could not be copied");
        return ST_OK;
    }
    st = put_picture(h.mapping_mode == PIC_BITMAP ? FMT_PIC_BMP : FMT_PIC_WMF);
    return st ? st : figure_box(BOX_CONTENTS_PICTURE, nullptr);
}
