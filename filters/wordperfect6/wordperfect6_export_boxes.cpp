// wordperfect6_export_boxes.cpp - boxes: the pictures handed over in 252/8 converted to WordPerfect
// Graphics 2.x in a graphics packet, the content packet naming it, the box text, the box function.
#include <stddef.h>

#include "token_records_box.h"
#include "token_records_doc.h"
#include "wp6_export.h"

// The service may run a whole conversion on this control block: the pointers are read again.
static void rebind()
{
    wx.st = (Wp6ExportState*)wx.cc->export_state;
    wx.tk = wx.cc->token;
}

static Status release_source()
{
    Wp6ExportState* st = wx.st;
    if (!st->picture_source) return ST_OK;
    wx.sv->convert_picture(wx.cc, &st->picture_source, st->picture_format, st->picture_format, PICTURE_RELEASE, nullptr);
    rebind();
    wx.st->picture_source = nullptr;
    return ST_OK;
}

// 252/8: the picture stream is this filter's from now on; the handle is taken out of the variable.
Status wx_picture_source()
{
    PictureStreamRef ref;
    __builtin_memcpy(&ref, wx.tk->data, sizeof ref);
    if (!ref.handle_var || !*ref.handle_var) return ST_OK;
    release_source();  // an earlier source whose pictures were not all used
    Wp6ExportState* st = wx.st;
    st->picture_source = *ref.handle_var;
    *ref.handle_var = nullptr;
    st->picture_format = ref.format;
    st->picture_total = ref.count ? ref.count : 1;
    st->picture_used = 0;
    st->picture_offset = st->picture_total > 1 ? 4u * st->picture_total : 0;
    return ST_OK;
}

// The next picture of the source as a stream of its own: the whole source for a single picture,
// else the next length of the table at the source's start and that many bytes.
static Status next_picture(HostFile** out)
{
    Wp6ExportState* st = wx.st;
    HostFile* src = st->picture_source;
    if (st->picture_total <= 1) {
        *out = src;
        st->picture_source = nullptr;
        st->picture_used = 1;
        return ST_OK;
    }
    uint32_t length = 0;
    uint8_t b[4] = {0};
    uint16_t got = 0;
    Status s = status_low(wx.sv->seek(src, 4u * st->picture_used, FILE_READ));
    if (s == ST_OK) s = status_low(wx.sv->read_block(src, b, 4, &got));
    if (s != ST_OK || got != 4) return s != ST_OK ? s : (Status)ST_BAD_FORMAT;
    length = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    uint32_t total = wx.sv->file_length(src);
    if (st->picture_offset > total || length > total - st->picture_offset) return ST_BAD_FORMAT;
    s = status_low(wx.sv->open_file(out, nullptr, FILE_WRITE));
    if (s == ST_OK) s = status_low(wx.sv->seek(src, st->picture_offset, FILE_READ));
    if (s == ST_OK && length) s = status_low(wx.sv->copy_file(src, *out, length));
    if (s == ST_OK) s = status_low(wx.sv->flush_file(*out));
    if (s == ST_OK) s = status_low(wx.sv->seek(*out, 0, FILE_REWIND_TEMP));
    st->picture_offset += length;
    ++st->picture_used;
    if (s != ST_OK && *out) wx.sv->close_file(out);
    return s;
}

// The box's picture: converted, written whole into a graphics packet, named by a content packet.
// A picture that cannot be had or converted leaves the box empty and is reported at the end.
static Status picture_content(const BoxRecord* r, uint16_t* content)
{
    Wp6ExportState* st = wx.st;
    *content = 0;
    if (!st->picture_source) {
        st->picture_failed = true;
        return ST_OK;
    }
    HostFile* pic = nullptr;
    uint16_t from = st->picture_format;
    Status s = next_picture(&pic);
    if (s == ST_OK) {
        void* context = nullptr;
        s = status_low(wx.sv->convert_picture(wx.cc, &pic, from, FMT_PIC_WPG2, PICTURE_CONVERT, &context));
        rebind();
        st = wx.st;
    }
    uint16_t graphics = 0;
    if (s == ST_OK && pic && wx.sv->file_length(pic) > 0) {
        s = wx_begin_packet(0, WP6_PK_GRAPHICS, 1);
        graphics = wx_current_packet();
        if (s == ST_OK) s = status_low(wx.sv->seek(pic, 0, FILE_REWIND_TEMP));
        if (s == ST_OK) s = status_low(wx.sv->copy_file(pic, st->current, 0));
        Status e = wx_end_packet();
        if (s == ST_OK) s = e;
    } else if (s == ST_OK) {
        s = ST_OBJECT_FAILED;
    }
    if (pic) {
        wx.sv->convert_picture(wx.cc, &pic, FMT_PIC_WPG2, FMT_PIC_WPG2, PICTURE_RELEASE, nullptr);
        rebind();
        st = wx.st;
    }
    if (st->picture_used >= st->picture_total) release_source();
    if (s != ST_OK) {
        // A failed conversion is not a failed document: the box stays without its picture.
        wx.st->picture_failed = true;
        return ST_OK;
    }
    s = wx_begin_packet(1, WP6_PK_CONTENT, 1);
    *content = wx_current_packet();
    if (s == ST_OK) s = wx_word(1);
    if (s == ST_OK) s = wx_word(graphics);
    if (s == ST_OK) s = wx_word(1);
    for (unsigned i = 0; i < sizeof r->file_name && r->file_name[i] && s == ST_OK; ++i)
        s = wx_word(wx.sv->map_char_in(wx.cc, (uint8_t)r->file_name[i]));
    if (s == ST_OK) s = wx_word(0);
    Status e = wx_end_packet();
    return s == ST_OK ? e : s;
}

// The box style of a kind: written once per kind with its kind number, referred to by every box.
static Status box_style(uint8_t kind, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    if (st->box_styles[kind]) {
        *id = st->box_styles[kind];
        return ST_OK;
    }
    Status s = wx_begin_packet(9, WP6_PK_BOX_STYLE, 1);
    *id = st->box_styles[kind] = wx_current_packet();
    if (s == ST_OK) s = wx_word(0);  // no ids
    if (s == ST_OK) s = wx_word(8);  // the sections' block
    // The kind section: two zero bytes, then the negated kind.
    if (s == ST_OK) s = wx_word(6);
    if (s == ST_OK) s = wx_byte(0);
    if (s == ST_OK) s = wx_byte(0);
    if (s == ST_OK) s = wx_word((uint16_t)-(int16_t)kind);
    Status e = wx_end_packet();
    return s == ST_OK ? e : s;
}

// 218/0..4: the first token opens the box, the next one closes it and writes its function.
Status wx_box(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    if (st->box_open) {
        if (st->box_text_open) {
            uint16_t id = 0;
            Status s = wx_end_subdoc(&id);
            st->box_text_open = false;
            if (s != ST_OK) return s;
            if (!st->box_content) st->box_content = id;
        }
        st->box_open = false;
        uint16_t style = 0;
        Status s = box_style(st->box_kind, &style);
        if (s != ST_OK) return s;
        wx_push_id(style);
        if (st->box_content) wx_push_id(st->box_content);
        uint8_t anchor = (st->box_anchor & BOX_ANCHOR_PAGE) ? 1 : 0;
        s = wx_begin_function(WP6_BOX, anchor, 0);
        for (int i = 0; i < 14 && s == ST_OK; ++i) s = wx_byte(0);
        // An outer and an inner sized block; the inner one holds the box flags and no overrides.
        if (s == ST_OK) s = wx_word(8);
        if (s == ST_OK) s = wx_word(4);
        if (s == ST_OK) s = wx_word(0x0800);
        if (s == ST_OK) s = wx_word(0);
        return s == ST_OK ? wx_end_function() : s;
    }
    const BoxRecord* r = (const BoxRecord*)wx.tk->data;
    st->box_open = true;
    st->box_kind = sub <= TK_BOX_EQUATION ? sub : 0;
    st->box_anchor = r->anchor;
    st->box_content = 0;
    st->box_text_open = false;
    if ((r->contents & BOX_CONTENTS_PICTURE) || r->contents == BOX_CONTENTS_FILE_ONLY) {
        uint16_t content = 0;
        Status s = picture_content(r, &content);
        st = wx.st;
        st->box_content = content;
        return s;
    }
    return ST_OK;
}

// 223/0: the box's text goes into a sub-document packet that the box function names.
Status wx_box_text()
{
    Wp6ExportState* st = wx.st;
    if (!st->box_open) return ST_OK;
    if (st->box_text_open) {
        uint16_t id = 0;
        Status s = wx_end_subdoc(&id);
        st->box_text_open = false;
        if (s == ST_OK && !st->box_content) st->box_content = id;
        return s;
    }
    if (st->box_content) return ST_OK;  // a second text: it stays in the body
    st->box_text_open = true;
    return wx_begin_subdoc(TK_GROUP_BOXTEXT, TK_BOXTEXT, 0);
}

Status wx_finish_pictures()
{
    release_source();
    return wx.st->picture_failed ? (Status)ST_OBJECT_FAILED : (Status)ST_OK;
}
