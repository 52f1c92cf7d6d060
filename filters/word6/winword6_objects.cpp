// winword6_objects.cpp - embedded objects of the Word 6/7 import: an EMBED or LINK field's object
// handed to the export side as an OLE 1.0 stream in TK_DOC_OBJECT, with its presentation picture.
#include <string.h>

#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

static uint32_t olestream_put(OleStreamWriter* self, const void* buffer, uint32_t count)
{
    (void)self;
    W6State* s = w6();
    const uint8_t* p = (const uint8_t*)buffer;
    for (uint32_t done = 0; done < count;) {
        uint16_t n = count - done > 0x4000 ? (uint16_t)0x4000 : (uint16_t)(count - done);
        if (status_low(g_w6sv->write_block(s->conversion_stream, p + done, n))) {
            s->conversion_failed = 1;
            return done;
        }
        done += n;
        s->conversion_count += n;
    }
    return count;
}

static void write32(HostFile* f, uint32_t v)
{
    g_w6sv->write_word_lsb(f, (uint16_t)v);
    g_w6sv->write_word_lsb(f, (uint16_t)(v >> 16));
}

// The object stream: the name, the data length and the data, put in TK_DOC_OBJECT.
static Status open_object_stream(uint32_t length)
{
    W6State* s = w6();
    if (s->object_count == 0) {
        s->object_count = 1;
        memcpy(s->object_name, "object1", 8);
    }
    if (s->object_stream) g_w6sv->close_file(&s->object_stream);
    Status st = status_low(g_w6sv->open_file(&s->object_stream, nullptr, FILE_WRITE));
    if (st) {
        s->object_stream = nullptr;
        return st;
    }
    g_w6sv->write_word_lsb(s->object_stream, 8);
    g_w6sv->write_block(s->object_stream, s->object_name, 8);
    write32(s->object_stream, length);
    return ST_OK;
}

static Status put_object(void)
{
    W6State* s = w6();
    Status st = status_low(g_w6sv->flush_file(s->object_stream));
    if (!st) st = status_low(g_w6sv->seek(s->object_stream, 0, FILE_REWIND_TEMP));
    if (st) {
        g_w6sv->close_file(&s->object_stream);
        return w6_keep(st);
    }
    ObjectStreamRef* r = (ObjectStreamRef*)g_w6cc->token->data;
    r->handle_var = &s->object_stream;
    r->count = 1;
    st = emit_token(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof(ObjectStreamRef));
    HostFile** node = deferred_handle(0);
    if (!st && s->q.deferring && node) {
        *node = s->object_stream;  // the stream travels with the deferred token
        s->object_stream = nullptr;
    }
    s->object_box_name = 1;
    if (!st) s->objects_put++;
    return st;
}

// The presentation of an OLE 2 object: "\3PIC" gives its size, "\3META" its metafile.
static void read_presentation(OleStorage* object, bool quattro)
{
    W6State* s = w6();
    OleStream* pic = nullptr;
    uint8_t info[64] = {0};
    uint32_t got = 0;
    uint16_t width = 0, height = 0;
    s->scale_x = s->scale_y = 1000;
    if (stg_open_stream(object, "\003PIC", &pic) == STG_OK) {
        stg_read(pic, info, sizeof info, &got);
        if (got >= 52) {
            width = (uint16_t)(info[20] | info[21] << 8);
            height = (uint16_t)(info[24] | info[25] << 8);
            uint16_t x = (uint16_t)(info[44] | info[45] << 8), y = (uint16_t)(info[48] | info[49] << 8);
            if (x) s->scale_x = x;
            if (y) s->scale_y = y;
        }
        stg_release_stream(&pic);
    }
    s->frame_width = (uint16_t)((uint32_t)width * s->scale_x / 1000);
    s->picture_height = (uint16_t)((uint32_t)height * s->scale_y / 1000);
    OleStream* meta = nullptr;
    if (stg_open_stream(object, "\003META", &meta) != STG_OK) return;
    if (s->picture_stream) g_w6sv->close_file(&s->picture_stream);
    if (status_low(g_w6sv->open_file(&s->picture_stream, nullptr, FILE_WRITE))) {
        s->picture_stream = nullptr;
        stg_release_stream(&meta);
        return;
    }
    HostFile* f = s->picture_stream;
    uint32_t skip = quattro ? 8 : 12;
    if (!quattro) {
        // A placeable metafile header: key, handle, bounds, units per inch, reserved, checksum.
        uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, width, height, 1440, 0, 0};
        uint16_t sum = 0;
        for (int i = 0; i < 10; i++) sum ^= words[i];
        for (int i = 0; i < 10; i++) g_w6sv->write_word_lsb(f, words[i]);
        g_w6sv->write_word_lsb(f, sum);
    }
    uint8_t* buffer = g_w6cc->token->data;
    bool first = true;
    do {
        stg_read(meta, buffer, 2048, &got);
        uint32_t from = first ? (got < skip ? got : skip) : 0;
        if (got > from) g_w6sv->write_block(f, buffer + from, (uint16_t)(got - from));
        first = false;
    } while (got == 2048);
    g_w6sv->clear_memory(buffer, 2048);
    stg_release_stream(&meta);
    s->presentation_ready = 1;
}

// Whether the presentation is copied as it is, without a placeable header of its own: for a
// Quattro object, and for an object without a class stream. A class stream that cannot be opened
// for another reason fails the object (its presentation is still copied).
static bool plain_presentation(OleStorage* object)
{
    OleStream* comp = nullptr;
    uint8_t data[64] = {0};
    uint32_t got = 0;
    int32_t r = stg_open_stream(object, "\001CompObj", &comp);
    if (r == STG_NOT_FOUND) return true;
    if (r != STG_OK) {
        w6()->object_failed = 1;
        return true;
    }
    stg_read(comp, data, sizeof data, &got);
    stg_release_stream(&comp);
    return got >= 39 && memcmp(data + 32, "Quattro", 7) == 0;
}

static Status ole2_object(void)
{
    W6State* s = w6();
    uint32_t number = s->w.chars.picture;
    char name[16] = "_";
    char digits[12];
    uint32_t n = 0;
    do {
        digits[n++] = (char)('0' + number % 10);
        number /= 10;
    } while (number && n < sizeof digits);
    for (uint32_t i = 1; n; i++) name[i] = digits[--n];

    s->conversion_count = 0;
    s->conversion_failed = 0;
    Status st = status_low(g_w6sv->open_file(&s->conversion_stream, nullptr, FILE_WRITE));
    if (st) {
        s->conversion_stream = nullptr;
        return w6_keep(st);
    }
    OleStorage *root = nullptr, *pool = nullptr, *object = nullptr;
    bool failed = stg_open_root(g_w6cc, g_w6cc->input, &root) != STG_OK ||
                  stg_open_storage(root, "ObjectPool", &pool) != STG_OK ||
                  stg_open_storage(pool, name, &object) != STG_OK;
    s->writer.put = olestream_put;
    if (!failed) failed = stg_convert_to_olestream(object, &s->writer) != STG_OK || s->conversion_failed;
    if (!failed) {
        st = status_low(g_w6sv->flush_file(s->conversion_stream));
        if (!st) st = status_low(g_w6sv->seek(s->conversion_stream, 0, FILE_REWIND_TEMP));
        if (!st) st = open_object_stream(s->conversion_count);
        if (!st) st = status_low(g_w6sv->copy_file(s->conversion_stream, s->object_stream, s->conversion_count));
        if (!st) st = put_object();
        else if (s->object_stream) g_w6sv->close_file(&s->object_stream);
        if (st) failed = true;
        else read_presentation(object, plain_presentation(object));
    }
    g_w6sv->close_file(&s->conversion_stream);
    stg_release_storage(&object);
    stg_release_storage(&pool);
    stg_release_storage(&root);
    if (failed) s->object_failed = 1;
    return s->status;
}

// An OLE 1 object lies in the WordDocument stream: total length, header length, header, data.
static Status ole1_object(void)
{
    W6State* s = w6();
    uint32_t at = s->w.chars.picture & 0x00FFFFFF;
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    seek_document_stream(at);
    uint32_t total = read_dword();
    uint16_t header = read_word();
    bool ok = s->status == status && header >= 6 && total > header && at + total <= s->stream_size;
    bool cut = s->status != status || (header >= 6 && total > header && at + total > s->stream_size);
    s->status = status;
    s->pos = saved;
    if (cut) {
        // The file ends inside the object: it is left out, the text converts, and the loss is told.
        report_loss(g_w6cc, ST_BAD_FORMAT, 1, "objects the file ends inside");
        return ST_OK;
    }
    if (!ok) {
        s->object_failed = 1;
        return ST_OK;
    }
    Status st = open_object_stream(total - header);
    if (st) return ST_OK;
    st = stream_copy(at + header, total - header, s->object_stream);
    if (st) {
        g_w6sv->close_file(&s->object_stream);
        s->object_failed = 1;
        return ST_OK;
    }
    return put_object();
}

// A linked object stands in a user box of its own, named for the object: a text box open for its
// frame closes first. The box closes at the field's end.
static Status open_user_box(void)
{
    W6State* s = w6();
    Status st = s->layout.frame_open ? close_frame() : (Status)ST_OK;
    if (st) return st;
    BoxOptions* o = (BoxOptions*)g_w6cc->token->data;
    o->numbering = 1;
    st = emit_token(TK_GROUP_DEF, TK_DEF_USERBOX_OPTS, sizeof(BoxOptions));
    if (st) return st;
    BoxRecord* b = (BoxRecord*)g_w6cc->token->data;
    if (s->user_box_count < 2047) s->user_box_count++;
    b->number = (uint16_t)(s->user_box_count << 5 | 1);
    const SectionImage& sec = s->section;
    const ParaImage& p = s->w.para;
    int32_t text_width = (int32_t)sec.page_width - sec.left - sec.right - p.left - p.right;
    if (text_width < 0) text_width = 0;
    int32_t width = s->frame_width;
    b->align = 4;  // in the column, at the text's place
    if (!width || width == text_width) {
        width = text_width;
        b->align |= 3;
    }
    b->anchor = width != text_width ? 2 : 0;
    b->align |= BOX_HEIGHT_AUTO;
    b->width = twips_to_units_mul((uint16_t)(width < 0xFFFF ? width : 0xFFFF));
    b->height = s->picture_height;
    b->scale_x = b->scale_y = 100;
    b->contents = BOX_CONTENTS_TEXT;
    for (uint32_t i = 0; i < sizeof s->object_name && s->object_name[i] && i < sizeof b->file_name - 1; i++)
        b->file_name[i] = s->object_name[i];
    b->object_flag = 1;
    b->width_103 = (uint16_t)(b->width + 900);
    b->height_105 = (uint16_t)(b->height + 900);
    return emit_token(TK_GROUP_BOX, TK_BOX_USER, sizeof(BoxRecord));
}

Status export_embedded_object(bool link, bool* user_box)
{
    *user_box = false;
    if (!(g_w6cc->export_driver->driver_flags & DRV_OBJECTS)) return ST_OK;
    Status st = w6_flush();
    if (st) return st;
    W6State* s = w6();
    uint32_t before = s->objects_put;
    st = (s->w.chars.flags & CH_OLE2) ? ole2_object() : ole1_object();
    s = w6();
    bool put = !st && s->objects_put != before;
    if (put && link) {
        st = open_user_box();
        *user_box = !st;
    }
    return st;
}

void release_object_resources(void)
{
    W6State* s = w6();
    if (s->conversion_stream) g_w6sv->close_file(&s->conversion_stream);
}
