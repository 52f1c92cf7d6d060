// wordperfect6_export_boxes.cpp - boxes: the pictures handed over in 252/8 converted to WordPerfect
// Graphics 2.x in a graphics packet, the content packet naming it, the box text, the box function.
#include <stddef.h>

#include <initializer_list>

#include "loss_report.h"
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
Status wp6x_picture_source()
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
        ++st->pictures_lost;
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
        s = wp6x_begin_packet(0, WP6_PK_GRAPHICS, 1);
        graphics = wp6x_current_packet();
        if (s == ST_OK) s = status_low(wx.sv->seek(pic, 0, FILE_REWIND_TEMP));
        if (s == ST_OK) s = status_low(wx.sv->copy_file(pic, st->current, 0));
        Status e = wp6x_end_packet();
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
        ++wx.st->pictures_lost;
        return ST_OK;
    }
    // An embedded object of the same name goes with the picture.
    uint16_t object = wp6x_object_packet(r->file_name, sizeof r->file_name);
    s = wp6x_begin_packet(1, WP6_PK_CONTENT, 1);
    *content = wp6x_current_packet();
    if (s == ST_OK) s = wp6x_word(object ? 2 : 1);
    if (s == ST_OK) s = wp6x_word(graphics);
    if (s == ST_OK && object) s = wp6x_word(object);
    wp6x_add_use(object, 1);
    if (s == ST_OK) s = wp6x_word(1);
    if (s == ST_OK && object) s = wp6x_word(0xA000);
    for (unsigned i = 0; i < sizeof r->file_name && r->file_name[i] && s == ST_OK; ++i)
        s = wp6x_word(wx.sv->map_char_in(wx.cc, (uint8_t)r->file_name[i]));
    if (s == ST_OK) s = wp6x_word(0);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// ---- box options, templates, counters ---------------------------------------------------------------

// The built-in options of the five box kinds: flags, shade, side code, the caption template.
static void default_options(uint8_t kind, Wp6BoxOptions* o)
{
    static const uint8_t FLAGS[5] = {0x01, 0x13, 0x01, 0x01, 0x31}, SHADE[5] = {0, 0, 10, 0, 0};
    static const uint16_t SIDES[5] = {0x1111, 0x0055, 0x0055, 0, 0};
    static const char* const CAPTION[5] = {"Figure 1", "Table 1", "1", "1", "(1)"};
    *o = Wp6BoxOptions();
    // Border settings: figures and user boxes 200 outside and none inside, table and text boxes
    // 200 both, equations 100 both.
    static const uint16_t OUTSIDE[5] = {200, 200, 200, 200, 100}, INSIDE[5] = {0, 200, 200, 0, 100};
    o->flags = FLAGS[kind];
    o->shade = SHADE[kind];
    o->sides = SIDES[kind];
    for (unsigned i = 0; i < 4; ++i) o->outside[i] = OUTSIDE[kind], o->inside[i] = INSIDE[kind];
    unsigned n = 0;
    o->caption[n++] = 0xC3, o->caption[n++] = 12, o->caption[n++] = 0xC3;  // bold
    for (const char* c = CAPTION[kind]; *c; ++c) o->caption[n++] = (uint8_t)*c;
    o->caption[n++] = 0xC4, o->caption[n++] = 12, o->caption[n++] = 0xC4;
}

static Wp6BoxOptions* options_of(uint8_t kind)
{
    Wp6ExportState* st = wx.st;
    Wp6BoxOptions* o = &st->box_options[kind];
    if (!(o->flags & 0x80)) {
        default_options(kind, o);
        o->flags |= 0x80;
    }
    return o;
}

// 210/5..9: the options of a box kind, for the boxes that follow.
Status wp6x_box_options(uint8_t kind)
{
    const uint8_t* d = wx.tk->data;
    if (kind > 4) return ST_OK;
    Wp6BoxOptions* o = &wx.st->box_options[kind];
    *o = Wp6BoxOptions();
    o->flags = (uint8_t)(d[0] | 0x80);
    o->shade = d[1];
    o->sides = (uint16_t)(d[2] | d[3] << 8);
    for (unsigned i = 0; i < 4; ++i) {
        o->outside[i] = (uint16_t)(d[6 + 2 * i] | d[7 + 2 * i] << 8);
        o->inside[i] = (uint16_t)(d[14 + 2 * i] | d[15 + 2 * i] << 8);
    }
    for (unsigned i = 0; i < sizeof o->caption; ++i) o->caption[i] = d[22 + i];
    o->given = true;
    return ST_OK;
}

// The current box's number as digits.
static Status box_digits()
{
    char text[8];
    unsigned n = 0;
    for (uint16_t v = wx.st->box_number ? wx.st->box_number : 1; v && n < 6; v /= 10) text[n++] = (char)('0' + v % 10);
    Status s = ST_OK;
    while (n && s == ST_OK) s = wp6x_byte((uint8_t)text[--n]);
    return s;
}

Status wp6x_template(const uint8_t* t, unsigned length, bool numbering)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < length && t[i] && s == ST_OK; ++i) {
        uint8_t b = t[i];
        if (b == ' ') {
            s = wp6x_byte(WP6_SPACE);
        } else if (b == 0x83) {
            s = wp6x_byte(0x88);
        } else if ((b == 0xC3 || b == 0xC4) && i + 2 < length) {
            uint8_t a = t[i + 1] > WP6_ATTR_LIMIT ? (uint8_t)WP6_ATTR_FALLBACK : t[i + 1];
            s = wp6x_style_marker(b == 0xC3 ? WP6_ATTR_ON : WP6_ATTR_OFF, 0);
            if (s == ST_OK) s = wp6x_byte(b == 0xC3 ? WP6_ATTR_ON : WP6_ATTR_OFF);
            if (s == ST_OK) s = wp6x_byte(a);
            if (s == ST_OK) s = wp6x_byte(b == 0xC3 ? WP6_ATTR_ON : WP6_ATTR_OFF);
            i += 2;
        } else if (b == 0xC0 && i + 2 < length) {
            s = wp6x_char(t[i + 1], t[i + 2]);
            i += (i + 3 < length && t[i + 3] == 0xC0) ? 3 : 2;
        } else if ((b == '1' || b == '2') && numbering) {
            s = box_digits();
        } else if (b >= 0xD0) {
            if (i + 2 >= length) break;
            i += (unsigned)(t[i + 1] | t[i + 2] << 8) + 2;
        } else if (b > 0x20 && b < 0x7F) {
            s = wp6x_byte(b);
        } else if (b > 0x80) {
            s = wp6x_byte(b);
        }
    }
    return s;
}

// The caption counter definition (type 17) of a kind: its kind code, one level, five level names.
Status wp6x_counter_definition(uint8_t kind, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    if (st->counter_ids[kind]) {
        *id = st->counter_ids[kind];
        return ST_OK;
    }
    Status s = wp6x_begin_packet(8, WP6_PK_BOX_COUNTER, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    s = wp6x_byte((uint8_t)(129 + kind));
    if (s == ST_OK) s = wp6x_zeros(31);
    if (s == ST_OK) s = wp6x_byte(1);  // levels
    if (s == ST_OK) s = wp6x_byte(0);  // numbering: digits
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_zeros(3);
    for (uint8_t level = 1; level <= 5 && s == ST_OK; ++level) {
        static const char LEVEL[] = "  Level ";
        unsigned n = 0;
        for (; LEVEL[n] && s == ST_OK; ++n) s = wp6x_word((uint8_t)LEVEL[n]);
        if (s == ST_OK) s = wp6x_word((uint16_t)('0' + level)), ++n;
        for (; n < 15 && s == ST_OK; ++n) s = wp6x_word(0);
    }
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK) wx.st->counter_ids[kind] = *id;
    return s;
}

// The sections of a box style and of a box function: a 16-bit length of the bytes that follow it.
static Status section_begin(uint32_t* at) { return wp6x_sized_begin(at); }
static Status section_end(uint32_t at) { return wp6x_sized_end(at, false); }

static bool same_options(const Wp6BoxOptions& a, const Wp6BoxOptions& b)
{
    if (a.flags != b.flags || a.shade != b.shade || a.sides != b.sides) return false;
    for (unsigned i = 0; i < sizeof a.caption; ++i)
        if (a.caption[i] != b.caption[i]) return false;
    return true;
}

// The place and size of the open box as the position fields hold them: anchor, horizontal placing
// and offset, first and last column, vertical placing and offset, width and height each with its
// automatic flag, and the wrap.
static void box_geometry(uint8_t g[WP6X_BOX_GEOMETRY])
{
    Wp6ExportState* st = wx.st;
    BoxRecord r = BoxRecord();
    __builtin_memcpy(&r, st->box_record, sizeof st->box_record);
    uint8_t k = r.anchor & BOX_H_KIND_MASK;
    static const uint8_t VERTICAL[8] = {(3 << 2) | 1, (0 << 2) | 1, (2 << 2) | 1, (1 << 2) | 1, 0, 0, 0, 0};
    uint8_t ref = box_reference(r.align);
    uint8_t v[WP6X_BOX_GEOMETRY] = {
        (uint8_t)(k == 0 ? 1 : k == 1 ? 0 : 2),  // paragraph, page, character
        (uint8_t)(((r.align & 3) << 2) | (ref == BOX_REF_MARGINS ? 1 : ref == BOX_REF_COLUMN ? 2 : 0)),
        (uint8_t)r.position_28, (uint8_t)(r.position_28 >> 8),
        (uint8_t)(r.carried_32[0] + 1), (uint8_t)(r.carried_32[1] + 1),
        VERTICAL[box_vpos_kind(r.anchor)],
        (uint8_t)r.position_30, (uint8_t)(r.position_30 >> 8),
        (uint8_t)((r.align & BOX_WIDTH_AUTO) ? 1 : 0), (uint8_t)r.width, (uint8_t)(r.width >> 8),
        (uint8_t)((r.align & BOX_HEIGHT_AUTO) ? 1 : 0), (uint8_t)r.height, (uint8_t)(r.height >> 8),
        (uint8_t)((r.align & BOX_NO_FLOW) ? 6 : 0)};
    for (unsigned i = 0; i < WP6X_BOX_GEOMETRY; ++i) g[i] = v[i];
    if (k == 1 && box_vpos_kind(r.anchor) == 4) {
        // A page box placed from the top of the page: the readers of the format take a vertical
        // offset against the page itself as one from the top margin, so the box is placed against
        // the top margin, where every reader puts it alike.
        int32_t top = st->top_margin_set ? st->top_margin : 1200;
        int32_t y = (int32_t)r.position_30 - top;
        g[6] = (0 << 2) | 1;
        g[7] = (uint8_t)y, g[8] = (uint8_t)((uint32_t)y >> 8);
    }
    // A box the source gave no size is sized by its contents, not drawn as a point.
    if (r.width == 0) g[9] = 1, g[10] = (uint8_t)3900, g[11] = (uint8_t)(3900 >> 8);
    if (r.height == 0) g[12] = 1, g[13] = (uint8_t)3900, g[14] = (uint8_t)(3900 >> 8);
}

// What a box style's position section holds, in the order of box_geometry: every box states in
// its own function where it differs.
static void style_geometry(uint8_t kind, uint8_t g[WP6X_BOX_GEOMETRY])
{
    const uint8_t v[WP6X_BOX_GEOMETRY] = {1, (uint8_t)(kind == 4 ? 13 : 5), 0, 0, 1, 2, 1, 0, 0,
                                          0, (uint8_t)3900, (uint8_t)(3900 >> 8), 1, (uint8_t)3900, (uint8_t)(3900 >> 8), 0};
    for (unsigned i = 0; i < WP6X_BOX_GEOMETRY; ++i) g[i] = v[i];
}

// The box style of a kind (type 65): its counter, caption and box-text styles, its border and fill,
// the content kind and the wrap. Boxes of the kind share it while its options stay as they were.
static Status box_style(uint8_t kind, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    Wp6BoxOptions o = *options_of(kind);
    uint8_t geometry[WP6X_BOX_GEOMETRY];
    box_geometry(geometry);
    bool same_place = true;
    // The style keeps the wrap; the place and size are the box function's.
    uint8_t wrap = geometry[WP6X_BOX_GEOMETRY - 1];
    style_geometry(kind, geometry);
    geometry[WP6X_BOX_GEOMETRY - 1] = wrap;
    for (unsigned i = 0; i < WP6X_BOX_GEOMETRY; ++i) same_place = same_place && geometry[i] == st->box_style_geometry[kind][i];
    if (st->box_styles[kind] && same_place && same_options(o, st->box_style_options[kind])) {
        *id = st->box_styles[kind];
        wp6x_add_use(*id, 1);
        return ST_OK;
    }
    Wp6Border border;
    wp6x_box_border(o.sides, &border);
    uint16_t border_id = 0, side_ids[4] = {0, 0, 0, 0}, counter = 0, caption = 0, text_style = 0, hash = 0, fill = 0;
    uint8_t side_bits = 0, sides = 0;
    Status s = wp6x_border_style(&border, &border_id);
    if (s == ST_OK) s = wp6x_border_sides(&border, &side_bits, side_ids, &sides);
    if (s == ST_OK) s = wp6x_counter_definition(kind, &counter);
    if (s == ST_OK) s = wp6x_system_style(35, 1, nullptr, 0, &hash);
    if (s == ST_OK) s = wp6x_system_style((uint8_t)(18 + kind), 1, o.caption, sizeof o.caption, &caption);
    if (s == ST_OK && kind == 2) s = wp6x_system_style(34, 1, nullptr, 0, &text_style);
    if (s == ST_OK && o.shade) s = wp6x_fill_style(o.shade, 0, &fill);
    if (s != ST_OK) return s;
    st = wx.st;
    wp6x_add_use(counter, 1);
    wp6x_add_use(border_id, 1);
    for (uint8_t i = 0; i < sides; ++i) wp6x_add_use(side_ids[i], 1);
    wp6x_add_use(fill, 1);
    s = wp6x_begin_packet(9, WP6_PK_BOX_STYLE, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    uint16_t n = (uint16_t)(4 + (kind == 2) + sides + (fill ? 1 : 0));
    s = wp6x_word(n);
    if (s == ST_OK) s = wp6x_word(counter);
    if (s == ST_OK && kind == 2) s = wp6x_word(text_style);
    if (s == ST_OK) s = wp6x_word(hash);
    if (s == ST_OK) s = wp6x_word(caption);
    if (s == ST_OK) s = wp6x_word(border_id);
    for (uint8_t i = 0; i < sides && s == ST_OK; ++i) s = wp6x_word(side_ids[i]);
    if (s == ST_OK && fill) s = wp6x_word(fill);
    uint8_t v = kind == 2 ? 1 : kind == 4 ? 4 : 0;
    uint32_t outer, sec, inner;
    if (s == ST_OK) s = wp6x_sized_begin(&outer);
    // a: the kind
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_zeros(2);
    if (s == ST_OK) s = wp6x_word((uint16_t)-(int16_t)kind);
    if (s == ST_OK) s = section_end(sec);
    // b
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = section_end(sec);
    // c: anchor, position and size
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(0);
    for (unsigned i = 0; i + 1 < WP6X_BOX_GEOMETRY && s == ST_OK; ++i) s = wp6x_byte(geometry[i]);
    if (s == ST_OK) s = section_end(sec);
    // d: the content kind
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_byte(v);
    if (s == ST_OK) s = wp6x_byte(10);
    if (s == ST_OK) s = section_begin(&inner);
    if (s == ST_OK && v == 4) {
        s = wp6x_zeros(7);
        if (s == ST_OK) s = wp6x_byte(100);
        if (s == ST_OK) s = wp6x_zeros(4);
    } else if (s == ST_OK && v == 1) {
        s = wp6x_word(2);
    }
    if (s == ST_OK) s = section_end(inner);
    if (s == ST_OK) s = section_end(sec);
    // e: the wrap
    static const uint8_t T[8] = {3, 2, 7, 6, 3, 2, 4, 5};
    uint8_t m = (uint8_t)(0x60 | T[((o.flags >> 4) & 3) + (kind == 4 ? 4 : 0)]);
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(6);
    if (s == ST_OK) s = wp6x_byte(m);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_word((m & 0x02) ? 0xFFFF : 0x5555);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = section_end(sec);
    // f: the border's sides and shadow
    uint8_t border_bits = border.number == 7 ? 0x0C : border.number ? 0x0F : 0;
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = section_begin(&inner);
    uint16_t what = (uint16_t)((border_bits ? 0x8000 : 0) | (border.shadow ? 0x0400 : 0));
    if (s == ST_OK) s = wp6x_word(what);
    if (s == ST_OK && border_bits) {
        s = wp6x_byte(border_bits);
        if (s == ST_OK) s = wp6x_byte(side_bits);
    }
    if (s == ST_OK && border.shadow) {
        s = wp6x_byte(border.shadow);
        if (s == ST_OK) s = wp6x_word(border.shadow_width);
        if (s == ST_OK) s = wp6x_zeros(3);
        if (s == ST_OK) s = wp6x_byte(border.shadow_shade);
    }
    if (s == ST_OK) s = section_end(inner);
    if (s == ST_OK) s = section_end(sec);
    // g: the fill
    if (s == ST_OK) s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_byte(fill ? 1 : 0);
    if (s == ST_OK) s = section_begin(&inner);
    if (s == ST_OK && o.shade % 10) {
        s = wp6x_word(0x8000);
        if (s == ST_OK) s = wp6x_zeros(3);
        if (s == ST_OK) s = wp6x_byte(o.shade);
        for (int i = 0; i < 3 && s == ST_OK; ++i) s = wp6x_byte(255);
        if (s == ST_OK) s = wp6x_byte(100);
    } else if (s == ST_OK) {
        s = wp6x_word(0);
    }
    if (s == ST_OK) s = section_end(inner);
    if (s == ST_OK) s = section_end(sec);
    // h: the wrap, whose third byte 6 keeps text from beside the box; i
    for (int k = 0; k < 2 && s == ST_OK; ++k) {
        s = section_begin(&sec);
        if (s == ST_OK) s = wp6x_zeros(2);
        if (s == ST_OK && k == 0 && geometry[WP6X_BOX_GEOMETRY - 1]) s = wp6x_byte(geometry[WP6X_BOX_GEOMETRY - 1]);
        if (s == ST_OK) s = section_end(sec);
    }
    if (s == ST_OK) s = wp6x_sized_end(outer, false);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    st = wx.st;
    st->box_styles[kind] = *id;
    st->box_style_options[kind] = o;
    for (unsigned i = 0; i < WP6X_BOX_GEOMETRY; ++i) st->box_style_geometry[kind][i] = geometry[i];
    return ST_OK;
}

// At the end: the box style of each kind whose options the document gave and that no box wrote,
// and the line style of each set slot that no border or line named, so readers find the settings.
Status wp6x_finish_definition_packets()
{
    Wp6ExportState* st = wx.st;
    if (st->mode & WP6XM_BARE) return ST_OK;
    Status s = ST_OK;
    for (uint8_t i = 0; i < WP6X_LINE_SLOTS && s == ST_OK; ++i) {
        uint16_t id = 0;
        if (st->slots[i].width && (st->slots[i].shade & 0x80) && !st->slot_ids[i]) s = wp6x_line_style(i, &id);
        st = wx.st;
    }
    for (uint8_t kind = 0; kind < 5 && s == ST_OK; ++kind) {
        if (!(st->box_options[kind].flags & 0x80) || st->box_styles[kind]) continue;
        uint16_t id = 0;
        __builtin_memset(st->box_record, 0, sizeof st->box_record);
        s = box_style(kind, &id);
        st = wx.st;
    }
    return s;
}

// 253/3 (a bracket inside a box): the caption's text in a sub-document packet the box names.
Status wp6x_caption()
{
    Wp6ExportState* st = wx.st;
    if (st->caption_open) {
        if (!wp6x_top_subdoc(TK_GROUP_MARK)) return ST_OK;
        uint16_t id = 0;
        Status s = wp6x_end_subdoc(&id);
        st->caption_open = false;
        if (s == ST_OK && !st->caption_packet) st->caption_packet = id;
        return s;
    }
    bool own_text = st->box_content_kind == 1 || st->box_content_kind == 4;  // open since the box began
    if (!st->box_open || st->caption_packet || (st->box_text_open && !own_text)) return ST_OK;
    st->caption_open = true;
    return wp6x_begin_subdoc(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
}

// 142: the number of the current box.
Status wp6x_box_number() { return box_digits(); }

// 211/12..16: a box kind's counter set: D8/0 naming its counter definition.
Status wp6x_box_counter_set(uint8_t kind)
{
    if (kind > 4 || (wx.st->mode & WP6XM_BARE)) return ST_OK;
    const uint8_t* d = wx.tk->data;
    uint16_t value = (uint16_t)(d[0] | d[1] << 8);
    uint16_t counter = 0;
    bool existed = wx.st->counter_ids[kind] != 0;
    Status s = wp6x_counter_definition(kind, &counter);
    if (s != ST_OK) return s;
    if (existed) wp6x_add_use(counter, 1);
    wp6x_push_id(counter);
    s = wp6x_begin_function(WP6_NUMBER_SET, 0, 0);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word((uint16_t)(value + 1));
    return s == ST_OK ? wp6x_end_function() : s;
}

// 218/5, 218/6 (brackets): a graphic line: DF/3 naming the line style of slot 0 and the document's
// graphic-line style (type 69).
Status wp6x_graphic_line(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    st->line_open = !st->line_open;
    if (!st->line_open || (st->mode & WP6XM_BARE)) return ST_OK;
    const BoxRecord* r = (const BoxRecord*)wx.tk->data;
    Status s = ST_OK;
    if (!st->graphic_line_style) {
        s = wp6x_begin_packet(0, WP6_PK_GRAPHIC_LINE, 1);
        if (s != ST_OK) return s;
        uint16_t id = wp6x_current_packet();
        s = wp6x_word(0);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
        st = wx.st;
        st->graphic_line_style = id;
    } else {
        wp6x_add_use(st->graphic_line_style, 1);
    }
    // The line style of slot 0: its packet when it has one (a new one when the slot changed since).
    // A vertical line between columns (alignment bit 1) gets it written now; any other line names it
    // through a fix-up at the end, when the slot holds its last values.
    bool vertical = sub == TK_BOX_VLINE;
    uint8_t align = (uint8_t)(r->align & 0x0F);  // bit 1: a vertical line between columns
    uint16_t line = 0, had = st->slot_ids[0];
    bool deferred = false;
    if (had) {
        s = wp6x_line_style(0, &line);
        if (s != ST_OK) return s;
        st = wx.st;
        if (line == had) wp6x_add_use(line, 1);
    } else if (vertical && (align & 0x02)) {
        if (st->slots[0].width == 0) st->slots[0] = Wp6LineSlot{100, 16, 0, 0, 0};
        s = wp6x_line_style(0, &line);
        if (s != ST_OK) return s;
        st = wx.st;
    } else {
        deferred = true;
    }
    wp6x_push_id(line);
    wp6x_push_id(st->graphic_line_style);
    // The first prefix id follows the code, sub-code, size, flags and id count.
    if (deferred) s = wp6x_add_fixup(7, 6);
    if (s == ST_OK) s = wp6x_begin_function(WP6_BOX, 3, 0x80);
    if (s == ST_OK) s = wp6x_zeros(14);
    uint32_t block;
    if (s == ST_OK) s = wp6x_sized_begin(&block);
    // The line's data: byte 2 (horizontal) or 3 (vertical); the placing across the line (a
    // horizontal line's alignment 1, 5, 9, 13 left, right, centre, full, 0 at its position; a
    // vertical line's vertical placing); the vertical position; level + 1; a vertical line's
    // horizontal alignment 0, 1, 5, 9 (set, left, right, centre), or 0x02 for a horizontal line
    // placed against the margins; the horizontal position, the thickness, the length, the spacing.
    static const uint8_t H_PLACE[8] = {1, 5, 9, 13, 0, 0, 0, 0};
    uint8_t across, along;
    if (vertical) {
        uint8_t a = r->align & 0x1C;
        across = (uint8_t)(r->anchor & 3);
        along = a == 4 ? 1 : a == 12 ? 5 : a == 8 ? 9 : 0;
    } else {
        across = H_PLACE[r->align & 7];
        along = (r->align & 0x10) ? 0 : 0x02;
    }
    if (s == ST_OK) s = wp6x_byte(vertical ? 3 : 2);
    if (s == ST_OK) s = wp6x_byte(across);
    if (s == ST_OK) s = wp6x_word(r->v_offset);
    if (s == ST_OK) s = wp6x_byte((uint8_t)(r->carried_32[1] + 1));
    if (s == ST_OK) s = wp6x_byte(along);
    if (s == ST_OK) s = wp6x_word(r->h_offset);
    if (s == ST_OK) s = wp6x_word(vertical ? r->width : r->height);
    if (s == ST_OK) s = wp6x_word(vertical ? r->height : r->width);
    if (s == ST_OK) s = wp6x_word(vertical ? 150 : 0);
    if (s == ST_OK) s = wp6x_zeros(2);
    if (s == ST_OK) s = wp6x_sized_end(block, true);
    if (s == ST_OK) s = wp6x_sized_begin(&block);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_byte(100);
    if (s == ST_OK) s = wp6x_sized_end(block, true);
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status put_u8s(std::initializer_list<uint8_t> v)
{
    Status s = ST_OK;
    for (uint8_t b : v)
        if (s == ST_OK) s = wp6x_byte(b);
    return s;
}

// The box's place and size where they differ from its style's: items 0x4000 the anchor (mask and
// value), 0x2000 the horizontal placing, offset and columns, 0x1000 the vertical placing and
// offset, 0x0800 the width, 0x0400 the height, each with its flag byte.
static Status position_section(uint8_t kind)
{
    uint8_t g[WP6X_BOX_GEOMETRY], d[WP6X_BOX_GEOMETRY];
    box_geometry(g);
    style_geometry(kind, d);
    struct Item {
        uint16_t bit;
        uint8_t from, count;
    };
    static const Item ITEMS[5] = {{0x4000, 0, 1}, {0x2000, 1, 5}, {0x1000, 6, 3}, {0x0800, 9, 3}, {0x0400, 12, 3}};
    uint16_t items = 0;
    for (const Item& it : ITEMS)
        for (unsigned i = it.from; i < it.from + it.count; ++i)
            if (g[i] != d[i]) items |= it.bit;
    if (!items) return ST_OK;
    uint32_t sec = 0;
    Status s = section_begin(&sec);
    if (s == ST_OK) s = wp6x_word(items);
    for (const Item& it : ITEMS) {
        if (!(items & it.bit) || s != ST_OK) continue;
        if (it.bit == 0x4000) s = wp6x_byte(7);
        for (unsigned i = it.from; i < it.from + it.count && s == ST_OK; ++i) s = wp6x_byte(g[i]);
    }
    return s == ST_OK ? section_end(sec) : s;
}

// T(v, size, p) of a picture's offset: v in the record's units of its size, as a 16.16 share of
// the picture scaled by p percent; positive offsets move the picture the other way.
static int32_t picture_offset(uint16_t raw, uint16_t size, uint32_t p)
{
    if (!size) return 0;
    int32_t v = (int16_t)raw;
    uint32_t a = (uint32_t)(v < 0 ? -v : v);
    uint32_t m = (uint32_t)(((uint64_t)a * 65536 + (size + 1) / 2) / size);
    uint32_t t = (uint32_t)(((uint64_t)p * m + 50) / 100);
    return v < 0 ? (int32_t)t : -(int32_t)t;
}

// A picture's items in its box's content section: the packet (0x8000), its size (0x4000), its
// flips (0x2000, from the rotation word's high bits), and where they are not the identity its
// scale (0x1000), offset (0x0800) and rotation (0x0400), each a 16.16 value.
static Status picture_items()
{
    const uint8_t* b = wx.st->box_record;
    auto word = [b](size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); };
    uint16_t w = word(offsetof(BoxRecord, unscaled_width)), h = word(offsetof(BoxRecord, unscaled_height));
    if (!w || !h) w = word(offsetof(BoxRecord, width)), h = word(offsetof(BoxRecord, height));
    uint16_t rot = word(offsetof(BoxRecord, carried_38));
    uint32_t r = rot & 0x0FFF;
    uint32_t px = word(offsetof(BoxRecord, scale_x)), py = word(offsetof(BoxRecord, scale_y));
    if (!px) px = 100;
    if (!py) py = 100;
    if (r % 180 == 90) {
        uint32_t t = px;
        px = py, py = t;
    }
    uint32_t sx = (px * 65536 + 50) / 100, sy = (py * 65536 + 50) / 100;
    int32_t tx = picture_offset(word(offsetof(BoxRecord, carried_44)), w, px);
    int32_t ty = picture_offset(word(offsetof(BoxRecord, carried_46)), h, py);
    uint8_t high = (uint8_t)(rot >> 8);
    uint8_t flips = (uint8_t)(((high & 0x80) ? 0x80 : 0) | ((high & 0x40) ? 0x04 : 0) | ((high & 0x20) ? 0x08 : 0));
    uint16_t k = (uint16_t)(0xC000 | ((high & 0xE0) ? 0x2000 : 0) | (sx != 0x10000 || sy != 0x10000 ? 0x1000 : 0) |
                            (tx || ty ? 0x0800 : 0) | (r ? 0x0400 : 0));
    Status s = wp6x_word(k);
    if (s == ST_OK) s = put_u8s({1, 1});
    if (s == ST_OK) s = wp6x_word(w);
    if (s == ST_OK) s = wp6x_word(h);
    if (s == ST_OK && (k & 0x2000)) s = put_u8s({flips, flips});
    if (s == ST_OK && (k & 0x1000)) s = wp6x_dword(sx);
    if (s == ST_OK && (k & 0x1000)) s = wp6x_dword(sy);
    if (s == ST_OK && (k & 0x0800)) s = wp6x_dword((uint32_t)tx);
    if (s == ST_OK && (k & 0x0800)) s = wp6x_dword((uint32_t)ty);
    if (s == ST_OK && (k & 0x0400)) s = wp6x_dword(r << 16);
    return s;
}

static bool has_position(uint8_t kind)
{
    uint8_t g[WP6X_BOX_GEOMETRY], d[WP6X_BOX_GEOMETRY];
    box_geometry(g);
    style_geometry(kind, d);
    for (unsigned i = 0; i + 1 < WP6X_BOX_GEOMETRY; ++i)
        if (g[i] != d[i]) return true;
    return false;
}

// The box function DF: the box style, the content and caption packets by prefix id, and the
// sections that state the box's own place and size, its content and its caption.
static Status box_function(uint16_t style)
{
    Wp6ExportState* st = wx.st;
    uint8_t k = st->box_record[offsetof(BoxRecord, anchor)] & BOX_H_KIND_MASK;
    uint8_t sub = k == 0 ? 1 : k == 1 ? 2 : 0;  // paragraph, page, character
    bool content = st->box_content != 0, caption = st->caption_packet != 0;
    bool position = has_position(st->box_kind);
    uint8_t wrap = (st->box_record[offsetof(BoxRecord, align)] & BOX_NO_FLOW) ? 6 : 1;
    const Wp6BoxOptions* o = options_of(st->box_kind);
    st = wx.st;
    // Spacings the source gave; without its options a reader takes its own defaults, as the source did.
    bool spacing = false;
    for (unsigned i = 0; i < 4 && o->given; ++i) spacing = spacing || o->outside[i] != 200 || o->inside[i] != 0;
    if (style) wp6x_push_id(style);
    if (content) wp6x_push_id(st->box_content);
    if (caption) wp6x_push_id(st->caption_packet);
    if (st->box_sized) wp6x_push_id(st->box_sized);
    Status s = wp6x_begin_function(WP6_BOX, sub, 0);  // 0x80 comes with the prefix ids
    if (s == ST_OK) s = wp6x_zeros(14);
    uint32_t outer = 0, inner = 0, sec = 0, nested = 0;
    if (s == ST_OK) s = section_begin(&outer);
    if (s == ST_OK) s = section_begin(&inner);
    uint16_t flags = (uint16_t)((position ? 0x4000 : 0) | (content ? 0x2000 : 0) | (caption ? 0x1000 : 0) |
                                (spacing ? 0x0800 : 0) | (wrap != 1 ? 0x0200 : 0));
    if (s == ST_OK) s = wp6x_word(flags);
    if (s == ST_OK && position) s = position_section(st->box_kind);
    if (s == ST_OK && content) {  // the content kind and the packet that holds it
        s = section_begin(&sec);
        if (s == ST_OK) s = wp6x_word(0x6000);
        if (s == ST_OK) s = wp6x_byte(st->box_content_kind);
        if (s == ST_OK) s = section_begin(&nested);
        if (s == ST_OK && st->box_content_kind == 3) {
            s = picture_items();
        } else if (s == ST_OK) {
            s = wp6x_word(0x8000);
            if (s == ST_OK) s = put_u8s({1, 1});
        }
        if (s == ST_OK) s = section_end(nested);
        if (s == ST_OK) s = section_end(sec);
    }
    if (s == ST_OK && caption) {
        s = section_begin(&sec);
        if (s == ST_OK) s = wp6x_word(0x8000);
        if (s == ST_OK) s = put_u8s({1, 1});
        if (s == ST_OK) s = section_end(sec);
    }
    if (s == ST_OK && spacing) {
        // The border settings of the kind's options: the border flags 0x02 (two bytes, as the files
        // hold them) say the spacings are given, then the four inside and the four outside spacings.
        // Both sets go together, so a box without a border style of its own does not take 0 for the other.
        s = section_begin(&sec);
        if (s == ST_OK) s = wp6x_word(0x4000 | 0x1000 | 0x0800);
        if (s == ST_OK) s = wp6x_word(0x0202);
        for (unsigned i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_word(o->inside[i]);
        for (unsigned i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_word(o->outside[i]);
        if (s == ST_OK) s = section_end(sec);
    }
    if (s == ST_OK && wrap != 1) {  // text kept from beside the box
        s = section_begin(&sec);
        if (s == ST_OK) s = wp6x_word(0x4000);
        if (s == ST_OK) s = put_u8s({15, wrap});
        if (s == ST_OK) s = section_end(sec);
    }
    if (s == ST_OK) s = section_end(inner);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = section_end(outer);
    return s == ST_OK ? wp6x_end_function() : s;
}

// 218/0..4: the first token opens the box, the next one closes it and writes its function.
Status wp6x_box(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    if (st->bracket_mode) {  // a box token inside a bracket is passed over; its text stays in the body
        if (!st->box_open) report_loss(wx.cc, ST_LEFT_OUT, 1, "boxes inside a bracket");
        return ST_OK;
    }
    if (st->box_open) {
        // The box's text and caption close first, when they are the newest open text.
        if (st->box_text_open && !wp6x_top_subdoc(TK_GROUP_BOXTEXT) && !wp6x_top_subdoc(TK_GROUP_MARK)) return ST_OK;
        if (st->caption_open && !st->box_text_open && !wp6x_top_subdoc(TK_GROUP_MARK)) return ST_OK;
        if (st->caption_open && wp6x_top_subdoc(TK_GROUP_MARK)) {
            uint16_t id = 0;
            Status s = wp6x_end_subdoc(&id);
            st->caption_open = false;
            if (s != ST_OK) return s;
            if (!st->caption_packet) st->caption_packet = id;
        }
        if (st->box_text_open && !wp6x_top_subdoc(TK_GROUP_BOXTEXT)) return ST_OK;
        if (st->box_text_open) {
            uint16_t id = 0;
            Status s = wp6x_end_subdoc(&id);
            st->box_text_open = false;
            if (s != ST_OK) return s;
            if (!st->box_content) st->box_content = id;
        }
        if (st->caption_open) {
            uint16_t id = 0;
            Status s = wp6x_end_subdoc(&id);
            st->caption_open = false;
            if (s != ST_OK) return s;
            if (!st->caption_packet) st->caption_packet = id;
        }
        st->box_open = false;
        uint16_t style = 0;
        Status s = (st->mode & WP6XM_BARE) ? (Status)ST_OK : box_style(st->box_kind, &style);
        if (s == ST_OK) s = box_function(style);
        Status e = wp6x_end_delayed();
        return s == ST_OK ? e : s;
    }
    const BoxRecord* r = (const BoxRecord*)wx.tk->data;
    // The record says how many pages the box waits for (0: none).
    Status s = wp6x_begin_delayed(wx.tk->data[102], false);
    if (s != ST_OK) return s;
    st->box_open = true;
    st->box_kind = sub <= TK_BOX_EQUATION ? sub : 0;
    st->box_anchor = r->anchor;
    st->box_number = box_number(r->number);
    st->box_content = 0;
    st->box_sized = 0;
    st->caption_packet = 0;
    st->box_text_open = false;
    st->box_content_kind = 0;
    __builtin_memcpy(st->box_record, r, sizeof st->box_record);
    if (((r->contents & BOX_CONTENTS_PICTURE) || r->contents == BOX_CONTENTS_FILE_ONLY) && (st->mode & WP6XM_BARE)) {
        report_loss(wx.cc, ST_LEFT_OUT, 1, "pictures");  // no packet to hold it
        return ST_OK;
    }
    if ((r->contents & BOX_CONTENTS_PICTURE) || r->contents == BOX_CONTENTS_FILE_ONLY) {
        uint16_t content = 0;
        s = picture_content(r, &content);
        st = wx.st;
        st->box_content = content;
        if (content) st->box_content_kind = 3;
        return s;
    }
    if (st->mode & WP6XM_BARE) return ST_OK;
    // Text: the box's own text follows at once and goes into its packet, not into the body.
    st->box_content_kind = r->contents == BOX_CONTENTS_TEXT_ALT ? 4 : 1;
    if (st->box_content_kind == 4) {
        s = wp6x_begin_packet(4, WP6_PK_BOX_SIZED, 1);
        if (s != ST_OK) return s;
        st->box_sized = wp6x_current_packet();
        s = wp6x_word(1);
        if (s == ST_OK) s = wp6x_dword(10);
        if (s == ST_OK) s = wp6x_dword(0);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
    }
    st->box_text_open = true;
    s = wp6x_begin_subdoc(TK_GROUP_BOXTEXT, TK_BOXTEXT, 0);
    if (s != ST_OK || st->box_content_kind != 1) return s;
    // A text box's text starts with the box-text style.
    uint16_t text_style = 0;
    s = wp6x_system_style(34, 1, nullptr, 0, &text_style);
    if (s != ST_OK) return s;
    wp6x_push_id(text_style);
    s = wp6x_begin_function(WP6_STYLE, 10, 0x83);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(34);
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK) s = wp6x_empty_function(WP6_STYLE, 11, 3);
    return s == ST_OK ? wp6x_apply_format_record((uint8_t)(WP6X_FMT_BOX + st->box_kind), false) : s;
}

// 223/0: the box's text goes into a sub-document packet that the box function names.
Status wp6x_box_text()
{
    Wp6ExportState* st = wx.st;
    if (!st->box_open) return ST_OK;
    if (st->box_text_open) {
        if (st->box_content_kind == 1 || st->box_content_kind == 4) return ST_OK;  // it ends with the box
        if (!wp6x_top_subdoc(TK_GROUP_BOXTEXT)) return ST_OK;
        uint16_t id = 0;
        Status s = wp6x_end_subdoc(&id);
        st->box_text_open = false;
        if (s == ST_OK && !st->box_content) st->box_content = id;
        return s;
    }
    if (st->box_content) return ST_OK;  // a second text: it stays in the body
    if (st->box_content_kind == 1 || st->box_content_kind == 4) return ST_OK;  // the text is open already
    st->box_text_open = true;
    return wp6x_begin_subdoc(TK_GROUP_BOXTEXT, TK_BOXTEXT, 0);
}

// The pictures that could not be had or converted: their boxes stand empty, the rest of the
// document is whole, and the loss is reported.
Status wp6x_finish_pictures()
{
    release_source();
    if (wx.st->pictures_lost)
        report_loss(wx.cc, ST_OBJECT_FAILED, wx.st->pictures_lost, "pictures that could not be converted (their boxes are empty)");
    return ST_OK;
}
