// rtf_import_pictures.cpp - pictures and embedded objects of rtf_import: their hexadecimal data become
// temporary streams handed to the export side in 252/8 and 252/21, with the boxes that show them.
#include <string.h>

#include "loss_report.h"
#include "rtf_import.h"

// Closes a user box bracket with a zero record.
static void close_figure_box(uint8_t kind)
{
    memset(tdata(), 0, sizeof(BoxRecord));
    emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
}

// A picture's figure box and its close, a zero record: receivers that nest boxes (the WordPerfect
// exports) tell a close from the opening of a further box by it.
static void put_figure_box_pair()
{
    emit_box(TK_BOX_FIGURE);
    S->box_object = 0;
    close_figure_box(TK_BOX_FIGURE);
}

// The box shows the object only when the object's data went out: without a stream the flag would
// name an object the export side never gets.
static bool box_shows_object() { return S->object_data_put && (export_flags() & DRV_OBJECTS); }

void h_pict()
{
    G()->dest = DEST_PICTURE;
    g_sv->clear_memory(S->pic, sizeof S->pic);
    S->picture_follows = 1;
}

void h_pichdr()
{
    uint16_t i = S->key_arg;
    if (i >= 17) return;
    S->pic[i] = i == 1 ? (int16_t)(S->param + 1) : S->param;
    if (i == 4) S->frame.width = (uint16_t)S->param;
    if (i == 5) S->frame.height = (uint16_t)S->param;
}

void h_macpict() { S->pic[0] = -1; }

// Writes the bytes of the hexadecimal pairs up to the group's closing brace, which stays current.
static Status copy_hex_data(HostFile* h, uint32_t* count)
{
    uint8_t b = S->ch;
    for (;;) {
        if (S->end_of_input) return ST_OK;  // the document ends after whole pairs
        if (b == '}') return ST_OK;
        if (b >= 48 && b <= 102) {
            int v = rtf_hex_value(b);
            uint8_t second = get_byte();
            if (S->end_of_input) return ST_BAD_FORMAT;
            bool pair_ends = second == '}' || second == '{';  // a brace never belongs to a pair
            int d = pair_ends ? -1 : rtf_hex_value(second);
            int value = v < 0 ? 0 : d < 0 ? v : v * 16 + d;
            Status st = status_low(g_sv->write_byte(h, (uint16_t)value));
            if (st) return st;
            (*count)++;
            if (pair_ends) {
                b = second;
                continue;
            }
        }
        b = get_byte();
    }
}

// The picture's stream at its first data byte, the bitmap header first when \wbitmap was given.
static Status open_picture_stream()
{
    Status st = status_low(g_sv->open_file(&S->picture_stream, nullptr, FILE_WRITE));
    if (st) {
        S->picture_stream = nullptr;
        return st;
    }
    if (S->pic[1]) {
        for (int i = 0; i < 17 && !st; i++) st = status_low(g_sv->write_word_lsb(S->picture_stream, (uint16_t)S->pic[i]));
    }
    return st;
}

// \binN inside a picture: the N bytes from `start` on are the picture's data as they are.
void read_picture_binary(uint32_t start, uint32_t n)
{
    Status st = S->picture_stream ? (Status)ST_OK : open_picture_stream();
    input_seek(start);
    for (uint32_t i = 0; i < n && !st; i++) {
        if (S->in_pos >= S->in_len && !input_refill()) {
            st = ST_BAD_FORMAT;
            break;
        }
        st = status_low(g_sv->write_byte(S->picture_stream, S->in_buf[S->in_pos++]));
    }
    if (!st) st = status_low(g_sv->flush_file(S->picture_stream));
    if (st) fail(st);
}

void read_picture_data()
{
    if (S->picture_stream) {  // data after the data: read on to the brace
        uint32_t n = 0;
        Status st = copy_hex_data(S->picture_stream, &n);
        if (st) fail(st);
        return;
    }
    Status st = open_picture_stream();
    if (st) {
        fail(st);
        return;
    }
    uint32_t n = 0;
    if (!st) st = copy_hex_data(S->picture_stream, &n);
    if (!st) st = status_low(g_sv->flush_file(S->picture_stream));
    if (st) fail(st);
}

// The figure box of an embedded object's result picture, when no picture is put: it carries the
// object, which reaches the export side only through a box.
static void put_embedded_object_box()
{
    if (!S->object_embedded || S->object_box_put || !(export_flags() & DRV_OBJECTS) || deferring()) return;
    S->object_embedded = 0;
    S->box_contents = 0;
    S->box_object = box_shows_object();
    put_figure_box_pair();
    S->box_object = 0;
}

void picture_close()
{
    GroupRecord* parent = G()->parent;
    if (!S->picture_stream) return;
    // A header's tokens are kept and put again later, but a stream is handed over once: a picture
    // there is left out rather than handed over empty.
    if (!(export_flags() & DRV_PICTURES) || deferring()) {
        g_sv->close_file(&S->picture_stream);
        S->picture_stream = nullptr;
        report_loss(g_cc, ST_OBJECT_FAILED, 1, "pictures left out");
        put_embedded_object_box();
        return;
    }
    g_sv->seek(S->picture_stream, 0, FILE_REWIND_TEMP);
    PictureStreamRef* r = (PictureStreamRef*)tdata();
    r->handle_var = &S->picture_stream;
    r->count = 1;
    r->format = S->pic[0] == -1 ? FMT_PIC_PICT : S->pic[0] ? FMT_PIC_WMF : FMT_PIC_DDB;
    emit(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof(PictureStreamRef));
    S->picture_stream = nullptr;  // the stream is the export side's now
    S->box_contents = BOX_CONTENTS_PICTURE;
    bool caption = S->text_box_open && parent && parent->para.p.framed;
    if (!caption && S->text_box_open) close_box();
    if (!S->object_box_put) {
        S->box_object = S->object_embedded && box_shows_object();
        S->object_embedded = 0;
        if (caption) {
            emit_box(TK_BOX_FIGURE);
            emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
            S->caption_open = 1;
            S->text_box_open = 1;
        } else {
            put_figure_box_pair();
        }
        S->box_object = 0;
    }
    S->box_contents = 0;
    // An object's user box waits for the end of its result, which closes it.
    if (!S->object_box_put) S->box_waiting = 0;
}

void h_object()
{
    G()->dest = DEST_OBJECT;
    S->object_name_len = 0;
    S->no_object_data = 0;
    S->object_box_put = 0;
    S->object_embedded = 0;
    S->object_data_put = 0;
    if (export_flags() & DRV_OBJECTS) {
        S->object_pending = 1;
        S->object_box_due = 1;
    }
}

void h_objemb()
{
    S->object_box_due = 0;
    S->object_embedded = S->object_pending;
}
void h_objnodata() { S->no_object_data = 1; }

void h_objtime()
{
    if (G()->dest != DEST_OBJECT_PART) return;
    S->no_object_data = 1;
    S->object_pending = S->object_box_due = 0;
    skip_group();
}

void h_objname()
{
    G()->dest = DEST_OBJECT_NAME;
    if (!(export_flags() & DRV_OBJECTS) || S->no_object_data) {
        skip_group();
        return;
    }
    if (S->ch == ' ') get_byte();
    uint8_t n = 0;
    while (!S->end_of_input && S->ch != '}') {
        if (S->ch != 10 && S->ch != 13 && n < sizeof S->object_name - 1) S->object_name[n++] = (char)S->ch;
        get_byte();
    }
    S->object_name[n] = 0;
    S->object_name_len = n;
}

void h_objsize()
{
    if (S->key_arg == 0) S->frame.width = (uint16_t)S->param;
    else S->frame.height = (uint16_t)S->param;
}

void h_objdata()
{
    G()->dest = DEST_OBJECT_DATA;
    if (!(export_flags() & DRV_OBJECTS) || S->no_object_data) {
        skip_group();
        return;
    }
    HostFile* h = nullptr;
    Status st = status_low(g_sv->open_file(&h, nullptr, FILE_WRITE));
    if (st) {
        fail(st);
        return;
    }
    char name[21];
    uint16_t len;
    if (S->object_name_len) {
        g_sv->copy_memory(name, S->object_name, S->object_name_len);
        name[S->object_name_len] = 0;
        len = (uint16_t)(S->object_name_len + 1);
    } else {
        S->object_counter++;
        const char* base = "object";
        for (len = 0; base[len]; len++) name[len] = base[len];
        name[len++] = (char)('0' + S->object_counter % 10);
        name[len++] = 0;
        g_sv->copy_memory(S->object_name, name, len);  // the box names the object as its stream does
        S->object_name_len = (uint8_t)(len - 1);
    }
    st = status_low(g_sv->write_word_lsb(h, len));
    for (uint16_t i = 0; i < len && !st; i++) st = status_low(g_sv->write_byte(h, (uint8_t)name[i]));
    uint32_t at = 2u + len;
    if (!st) st = status_low(g_sv->write_word_lsb(h, 0));
    if (!st) st = status_low(g_sv->write_word_lsb(h, 0));
    if (S->ch == ' ') get_byte();
    uint32_t count = 0;
    if (!st) st = copy_hex_data(h, &count);
    if (!st) st = status_low(g_sv->flush_file(h));
    if (!st) st = status_low(g_sv->poke_word(h, at, (uint16_t)count));
    if (!st) st = status_low(g_sv->poke_word(h, at + 2, (uint16_t)(count >> 16)));
    if (!st) st = status_low(g_sv->seek(h, 0, FILE_REWIND_TEMP));
    if (st) {
        g_sv->close_file(&h);
        fail(st);
        return;
    }
    if (deferring()) {  // in a header: a stream is handed over once, so the object is left out
        g_sv->close_file(&h);
        return;
    }
    S->object_stream = h;
    ObjectStreamRef* r = (ObjectStreamRef*)tdata();
    r->handle_var = &S->object_stream;
    r->count = 1;
    emit(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof(ObjectStreamRef));
    S->object_stream = nullptr;  // the stream is the export side's now
    S->object_data_put = 1;
}

void put_object_box_due()
{
    if (!S->object_box_due) return;
    S->object_box_due = 0;
    if (S->text_box_open) close_box();
    S->box_object = box_shows_object();
    emit_box(TK_BOX_USER);
    S->box_object = 0;
    S->box_waiting = 1;
    S->object_pending = 0;
    S->object_box_put = 1;
}

void h_result() { G()->dest = DEST_RESULT; }

void result_close()
{
    if (!S->box_waiting) return;
    end_table();
    close_figure_box(TK_BOX_USER);
    S->box_waiting = 0;
}

void release_picture_state()
{
    if (S->picture_stream) g_sv->close_file(&S->picture_stream);
    if (S->object_stream) g_sv->close_file(&S->object_stream);
    S->picture_stream = S->object_stream = nullptr;
}
