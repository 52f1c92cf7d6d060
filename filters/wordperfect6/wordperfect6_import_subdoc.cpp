// wordperfect6_import_subdoc.cpp - functions whose text lives in a packet: headers, footers and
// watermarks, footnotes and endnotes, comments, box text; displayed numbers; the style groups.
#include <stddef.h>

#include "wp6_charmap.h"
#include "wp6_import.h"

// Attributes that are on are closed around text placed elsewhere and opened again after it.
static Status attributes(bool on)
{
    uint32_t a = wp6.st->attrs;
    for (uint8_t n = 0; n < 32; ++n) {
        if (!(a & (1u << n))) continue;
        Status s = wp6_emit_attr(on, n);
        if (s != ST_OK) return s;
    }
    return ST_OK;
}

// Converts the text of sub-document packet `id` with the paragraph state kept around it.
static Status subdocument(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    uint16_t keep[8] = {st->left, st->right, st->left_adjust, st->right_adjust,
                        st->font_id, st->font_size, (uint16_t)st->attrs, (uint16_t)(st->attrs >> 16)};
    bool cols = st->columns_on;
    uint16_t mode = st->mode;
    st->attrs = 0;
    st->columns_on = false;
    st->mode &= (uint16_t)~WP6M_SUPPRESS;
    Status s = wp6_convert_packet(id);
    st = wp6.st;
    st->left = keep[0], st->right = keep[1], st->left_adjust = keep[2], st->right_adjust = keep[3];
    st->font_id = keep[4], st->font_size = keep[5];
    st->attrs = keep[6] | (uint32_t)keep[7] << 16;
    st->columns_on = cols;
    st->mode = (uint16_t)((st->mode & ~WP6M_SUPPRESS) | (mode & WP6M_SUPPRESS));
    return s;
}

static Status header_footer(const Wp6Group* g)
{
    static const uint8_t OCCURRENCE[4] = {HF_DISCONTINUE, HF_ODD_PAGES, HF_EVEN_PAGES, HF_EVERY_PAGE};
    if (g->sub > 5 || (wp6.st->mode & WP6M_INITIAL_CODES)) return ST_OK;
    Wp6Cursor c = wp6_fixed(g);
    uint8_t occ = wp6_u8(&c);
    occ = occ < 4 ? OCCURRENCE[occ] : (uint8_t)HF_EVERY_PAGE;
    Status s = occ ? attributes(false) : (Status)ST_OK;
    if (s != ST_OK) return s;
    wp6_set8(0, occ);
    s = wp6_emit(TK_GROUP_HF, g->sub, sizeof(HeaderFooterRecord));
    if (s == ST_OK && occ) s = subdocument(wp6_first_id(g));
    if (s == ST_OK) s = wp6_emit(TK_GROUP_HF, g->sub, 0);
    if (s == ST_OK && occ) s = attributes(true);
    return s;
}

// The note's number as its text shows it: the digits or the marks between DA/14 (DA/16) and its end.
static void note_mark(uint16_t id, uint8_t* flags, uint16_t* number)
{
    *flags = 0, *number = 0;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk) || pk.end - pk.pos <= 10) return;
    uint32_t p = pk.pos + 10;
    bool in_number = false;
    uint16_t n = 0, last = 0;
    uint8_t marks = 0;
    while (p < pk.end) {
        uint8_t c = wp6_byte_at(p);
        uint16_t ch = 0;
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, pk.end, &g, &bad)) return;
            if (g.code == WP6_NUMBER_DISPLAY && (g.sub == 14 || g.sub == 16)) {
                in_number = true, n = 0, marks = 0, last = 0;
            } else if (g.code == WP6_NUMBER_DISPLAY && (g.sub == 15 || g.sub == 17) && in_number) {
                if (marks) *flags = (uint8_t)(NOTE_CUSTOM_MARK | (marks & NOTE_MARK_REPEAT_MASK)), *number = last;
                else *number = n;
                return;
            }
            p = g.end;
            continue;
        }
        if (c >= 0xF0) {
            if (c == WP6_EXT_CHAR) ch = wp6_map_char(wp6_byte_at(p + 2), wp6_byte_at(p + 1));
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            if (c > 0 && c < 0x80) {
                const uint8_t* e = wp6.st->char_map[c - 1];
                ch = wp6_map_char(e[1], e[0]);
            }
            ++p;
        }
        if (!in_number || ch == 0) continue;
        if (ch >= '0' && ch <= '9') n = (uint16_t)(n * 10 + (ch - '0'));
        else ++marks, last = ch;
    }
}

static Status note(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (g->sub != 0 && g->sub != 2) return ST_OK;  // the closing groups
    uint8_t kind = g->sub == 0 ? TK_NOTE_FOOTNOTE : TK_NOTE_ENDNOTE;
    uint16_t id = wp6_first_id(g);
    uint8_t flags;
    uint16_t number;
    note_mark(id, &flags, &number);
    Status s = attributes(false);
    if (s != ST_OK) return s;
    wp6_set8(0, flags);
    wp6_set16(1, number);
    s = wp6_emit(TK_GROUP_NOTE, kind, sizeof(NoteRecord));
    if (s != ST_OK) return s;
    uint16_t mode = st->mode;
    st->mode |= WP6M_IN_NOTE;
    s = subdocument(id);
    st = wp6.st;
    st->mode = (uint16_t)((st->mode & ~WP6M_IN_NOTE) | (mode & WP6M_IN_NOTE));
    if (s != ST_OK) return s;
    g->end = wp6_skip_to(g->end, g->limit, WP6_NOTE, (uint8_t)(g->sub + 1));
    s = wp6_emit(TK_GROUP_NOTE, kind, 0);
    return s == ST_OK ? attributes(true) : s;
}

static Status comment(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (st->mode & WP6M_IN_COMMENT) return ST_OK;
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    wp6_skip(&pk, 2);
    uint16_t text = wp6_u16(&pk);
    st->mode |= WP6M_IN_COMMENT;
    wp6_set8(0, 1);
    Status s = wp6_emit(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    if (s == ST_OK) s = subdocument(text);
    st = wp6.st;
    st->mode &= (uint16_t)~WP6M_IN_COMMENT;
    if (s == ST_OK) s = wp6_emit(TK_GROUP_MISC, TK_MISC_COMMENT, 0);
    return s;
}

static Status number_display(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    switch (g->sub) {
    case 4: {
        uint8_t b = wp6_u8(&c);
        g->end = wp6_skip_to(g->end, g->limit, WP6_NUMBER_DISPLAY, 5);
        return b == 0 ? wp6_emit(TK_PAGE_NUMBER, 0, 0) : (Status)ST_OK;
    }
    case 14:
    case 16:
        g->end = wp6_skip_to(g->end, g->limit, WP6_NUMBER_DISPLAY, (uint8_t)(g->sub + 1));
        return (wp6.st->mode & WP6M_IN_NOTE) ? wp6_emit(TK_NOTE_NUMBER, 0, 0) : (Status)ST_OK;
    default: return ST_OK;
    }
}

// The graphics data packet (type 111) that a content packet (type 64) of the box names among the
// ids it starts with; 0 for none.
static uint16_t picture_packet(const Wp6Group* g)
{
    for (uint8_t i = 0; i < g->id_count; ++i) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(g->ids[i], &pk, &type) || type != WP6_PK_CONTENT) continue;
        uint16_t n = wp6_u16(&pk);
        for (uint16_t k = 0; k < n && !pk.overrun; ++k) {
            uint16_t id = wp6_u16(&pk);
            Wp6Cursor data;
            uint8_t t = 0;
            if (wp6_packet(id, &data, &t) && t == WP6_PK_GRAPHICS && data.end > data.pos) return id;
        }
    }
    return 0;
}

// Hands the graphics packet over as a picture stream (WordPerfect Graphics 2.x, as the file has it).
static Status send_picture(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    wp6_packet(id, &pk);
    HostFile* f = nullptr;
    Status s = status_low(wp6.sv->open_file(&f, nullptr, FILE_WRITE));
    if (s != ST_OK) return s;
    for (uint32_t at = pk.pos; at < pk.end && s == ST_OK;) {
        uint32_t n = pk.end - at > 0x4000 ? 0x4000 : pk.end - at;
        s = status_low(wp6.sv->write_block(f, st->input + at, (uint16_t)n));
        at += n;
    }
    if (s == ST_OK) s = status_low(wp6.sv->flush_file(f));
    if (s == ST_OK) s = status_low(wp6.sv->seek(f, 0, FILE_REWIND_TEMP));
    if (s != ST_OK) {
        wp6.sv->close_file(&f);
        return s;
    }
    // The variable is valid during the put only; the export side takes the handle then.
    st->picture_stream = f;
    PictureStreamRef* ref = (PictureStreamRef*)wp6_data();
    ref->handle_var = &st->picture_stream;
    ref->count = 1;
    ref->format = FMT_PIC_WPG2;
    s = wp6_emit(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof(PictureStreamRef));
    wp6.st->picture_stream = nullptr;  // the stream is the receiver's now: this filter never closes it
    return s;
}

// What a box style (packet type 65) gives a box: its kind, its content and its position and size.
struct BoxStyle {
    bool found;
    uint8_t kind;     // 0 figure .. 4 equation
    uint8_t content;  // 16 text, 2 image, 8 equation, 0 none
    uint8_t anchor, horizontal, vertical, width_flag, height_flag;
    uint16_t h_offset, v_offset, width, height;
};

static void read_box_style(const Wp6Group* g, BoxStyle* bs)
{
    *bs = BoxStyle();
    for (uint8_t i = 0; i < g->id_count && !bs->found; ++i) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(g->ids[i], &pk, &type) || type != WP6_PK_BOX_STYLE) continue;
        bs->found = true;
        bs->kind = 3;
        uint16_t n = wp6_u16(&pk);
        wp6_skip(&pk, 2u * n + 2u);
        // Eight sections, each a 16-bit length (counting itself), a flag byte and its fields.
        for (unsigned section = 0; section < 8 && !pk.overrun && pk.pos < pk.end; ++section) {
            uint32_t start = pk.pos;
            uint16_t length = wp6_u16(&pk);
            if (length < 2) break;
            Wp6Cursor c = wp6_cursor(start + 2, start + length);
            wp6_skip(&c, 1);  // the flag byte: how many of the ids the section uses
            if (section == 0) {
                wp6_skip(&c, 1);
                int16_t v = (int16_t)wp6_u16(&c);
                bs->kind = (v <= 0 && v >= -4) ? (uint8_t)-v : 3;
            } else if (section == 2) {
                bs->anchor = wp6_u8(&c);
                bs->horizontal = wp6_u8(&c);
                bs->h_offset = wp6_u16(&c);
                wp6_skip(&c, 2);  // the first and the last column
                bs->vertical = wp6_u8(&c);
                bs->v_offset = wp6_u16(&c);
                bs->width_flag = wp6_u8(&c);
                bs->width = wp6_u16(&c);
                bs->height_flag = wp6_u8(&c);
                bs->height = wp6_u16(&c);
            } else if (section == 3) {
                uint8_t t = wp6_u8(&c);
                bs->content = t == 1 ? 16 : t == 3 ? (wp6_export_has(DRV_PICTURES) ? 2 : 0) : t == 4 ? 8 : 0;
            }
            wp6_skip(&pk, (uint32_t)length - 2u);
        }
    }
}

// The box record's anchor, alignment and size from the box style.
static void box_geometry(const BoxStyle* bs)
{
    static const uint8_t VERTICAL[4] = {4, 12, 8, 0};
    static const uint8_t REFERENCE[4] = {8, 0, 4, 8};
    uint8_t k = (bs->anchor & 7) == 0 ? 1 : (bs->anchor & 7) == 1 ? 0 : 2;
    uint8_t v = (bs->vertical & 3) ? VERTICAL[(bs->vertical >> 2) & 3] : 16;
    uint8_t align = (uint8_t)(REFERENCE[bs->horizontal & 3] | ((bs->horizontal >> 2) & 3));
    if (bs->width_flag & 1) align |= 0x10;
    if (bs->height_flag & 1) align |= 0x20;
    wp6_set8(offsetof(BoxRecord, anchor), (uint8_t)(k | v));
    wp6_set8(offsetof(BoxRecord, align), align);
    wp6_set16(offsetof(BoxRecord, width), bs->width);
    wp6_set16(offsetof(BoxRecord, height), bs->height);
    wp6_set16(offsetof(BoxRecord, width_103), bs->width);
    wp6_set16(offsetof(BoxRecord, height_105), bs->height);
}

// Boxes: the picture of an image box, then the text of the sub-document packets among the group's
// ids, inside the box bracket. The box style, when the group names one, gives the kind and place.
static Status box(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (g->sub > 2 || (st->mode & (WP6M_IN_BOX_TEXT | WP6M_INITIAL_CODES))) return ST_OK;
    uint16_t texts[WP6_MAX_IDS];
    uint8_t n = 0;
    for (uint8_t i = 0; i < g->id_count; ++i) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (wp6_packet(g->ids[i], &pk, &type) && type == WP6_PK_SUBDOC) texts[n++] = g->ids[i];
    }
    uint16_t picture = wp6_export_has(DRV_PICTURES) ? picture_packet(g) : 0;
    if (n == 0 && picture == 0) return ST_OK;
    BoxStyle bs;
    read_box_style(g, &bs);
    uint8_t kind = picture ? TK_BOX_FIGURE : TK_BOX_TEXT;
    if (bs.found) kind = bs.kind;
    Status s = attributes(false);
    if (s != ST_OK) return s;
    if (picture) {
        s = send_picture(picture);
        if (s != ST_OK) return s;
    }
    wp6_set16(0, 1);
    wp6_set8(2, 0x10);
    if (bs.found) box_geometry(&bs);
    uint8_t contents = picture ? 128 : 0x10;
    if (bs.found && !picture && bs.content == 8) contents = 8;
    wp6_set8(48, contents);
    wp6_set8(40, 100);
    wp6_set8(42, 100);
    s = wp6_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
    uint16_t mode = st->mode;
    for (uint8_t i = 0; i < n && s == ST_OK; ++i) {
        wp6_set8(0, 8);
        s = wp6_emit(TK_GROUP_BOXTEXT, TK_BOXTEXT, sizeof(BoxTextRecord));
        wp6.st->mode |= WP6M_IN_BOX_TEXT;
        if (s == ST_OK) s = subdocument(texts[i]);
        wp6.st->mode = (uint16_t)((wp6.st->mode & ~WP6M_IN_BOX_TEXT) | (mode & WP6M_IN_BOX_TEXT));
        if (s == ST_OK) s = wp6_emit(TK_GROUP_BOXTEXT, TK_BOXTEXT, 0);
    }
    if (s == ST_OK) s = wp6_emit(TK_GROUP_BOX, kind, 0);
    return s == ST_OK ? attributes(true) : s;
}

Status wp6_subdoc_group(Wp6Group* g)
{
    switch (g->code) {
    case WP6_HEADER_FOOTER: return header_footer(g);
    case WP6_NOTE: return note(g);
    case WP6_NUMBER_DISPLAY: return number_display(g);
    case WP6_BOX: return box(g);
    case WP6_CHARACTER: return comment(g);
    default: return ST_OK;
    }
}
