// wordperfect6_import_boxes.cpp - boxes: the box style and the box's own overrides, its place and
// size, its picture or embedded object, its options, caption and text; graphics lines; bar codes.
#include <stddef.h>

#include "wp6_charmap.h"
#include "loss_report.h"
#include "wp6_import.h"

// What the box style and the box group's overrides give a box.
struct BoxInfo {
    uint8_t kind;  // 0 figure .. 4 equation
    uint16_t counter_id, caption_id, number_id, border_id, fill_id, content_id;
    uint8_t anchor, horizontal, first_col, last_col, vertical, width_flag, height_flag;
    uint16_t h_offset, v_offset, width, height;
    uint8_t content_type;  // 1 text, 3 image, 4 equation, 0 none given
    uint8_t text_rotation;
    uint16_t native_w, native_h;
    uint8_t image_flags;
    uint32_t scale_x, scale_y, rotation;
    int32_t off_x, off_y;
    uint8_t content_flags;
    uint8_t caption_pos;
    uint8_t layout;
    uint8_t fill[8];
    bool fill_given;
    uint32_t items_pos, items_end;  // the box style's own border items (0: none)
    uint32_t own_pos, own_end;      // the box group's border items over them (0: none)
};

// The end of a box section whose 16-bit length at start counts the bytes after it, kept inside
// what holds the section.
static uint32_t section_end(uint32_t start, uint16_t length, uint32_t limit)
{
    uint32_t end = start + 2u + length;
    return end < limit ? end : limit;
}

static unsigned bits_of(uint8_t v)
{
    unsigned n = 0;
    for (; v; v &= (uint8_t)(v - 1)) ++n;
    return n;
}

static uint8_t packet_type(uint16_t id)
{
    Wp6Cursor pk;
    uint8_t type = 0;
    return wp6_packet(id, &pk, &type) ? type : 0;
}

// ---- the box style (packet type 65) ------------------------------------------------------------------

static void read_position(Wp6Cursor* c, BoxInfo* b)
{
    b->anchor = wp6_u8(c);
    b->horizontal = wp6_u8(c);
    b->h_offset = wp6_u16(c);
    b->first_col = wp6_u8(c);
    b->last_col = wp6_u8(c);
    b->vertical = wp6_u8(c);
    b->v_offset = wp6_u16(c);
    b->width_flag = wp6_u8(c);
    b->width = wp6_u16(c);
    b->height_flag = wp6_u8(c);
    b->height = wp6_u16(c);
}

static uint8_t content_of(uint8_t type)
{
    if (type == 1) return 16;
    if (type == 3) return wp6_export_has(DRV_PICTURES) ? 2 : 0;
    if (type == 4) return 8;
    return 0;
}

// Sections of eight kinds, each a 16-bit length (counting itself), a flag byte whose set bits take
// the style's ids in order, and the section's fields.
static bool read_style(uint16_t id, BoxInfo* b)
{
    Wp6Cursor pk;
    uint8_t type = 0;
    if (!wp6_packet(id, &pk, &type) || type != WP6_PK_BOX_STYLE) return false;
    uint16_t ids[12] = {0};
    uint16_t n = wp6_u16(&pk);
    for (uint16_t i = 0; i < n && !pk.overrun; ++i) {
        uint16_t v = wp6_u16(&pk);
        if (i < 12) ids[i] = v;
    }
    wp6_skip(&pk, 2);
    unsigned next = 0;
    for (unsigned section = 0; section < 8 && !pk.overrun && pk.pos < pk.end; ++section) {
        // A section's length counts the bytes after it, as readers of the format take it.
        uint32_t start = pk.pos;
        uint16_t length = wp6_u16(&pk);
        uint32_t end = section_end(start, length, pk.end);
        Wp6Cursor c = wp6_cursor(start + 2, end);
        pk = wp6_cursor(end, pk.end);
        uint8_t flag = wp6_u8(&c);
        uint16_t taken[8] = {0};
        for (unsigned bit = 0; bit < 8; ++bit)
            if (flag & (1u << bit)) taken[bit] = next < 12 ? ids[next] : 0, ++next;
        switch (section) {
        case 0: {
            wp6_skip(&c, 1);
            int16_t v = (int16_t)wp6_u16(&c);
            b->kind = (v <= 0 && v >= -4) ? (uint8_t)-v : 3;
            break;
        }
        case 1: b->counter_id = taken[0]; break;
        case 2: read_position(&c, b); break;
        case 3: {
            uint8_t t = wp6_u8(&c);
            wp6_skip(&c, 1);
            uint16_t data = wp6_u16(&c);
            b->content_type = t;
            for (uint16_t v : taken)
                if (v && !b->content_id) b->content_id = v;
            // A text box's style names its box-text style next, without a bit of its own: the
            // caption, border and fill ids follow it.
            if (t == 1 && !flag && next < n && next < 12 && packet_type(ids[next]) == WP6_PK_STYLE) ++next;
            if (!data) break;
            uint8_t f = wp6_u8(&c);
            if (t == 1) b->text_rotation = (uint8_t)((f >> 2) & 3);
            if (t == 3) {
                b->native_w = wp6_u16(&c);
                b->native_h = wp6_u16(&c);
                b->image_flags = wp6_u8(&c);
                b->scale_x = wp6_u32(&c);
                b->scale_y = wp6_u32(&c);
                b->off_x = (int32_t)wp6_u32(&c);
                b->off_y = (int32_t)wp6_u32(&c);
                b->rotation = wp6_u32(&c);
            }
            break;
        }
        case 4:
            if (taken[1]) b->caption_id = taken[1];
            if (taken[2]) b->number_id = taken[2];
            b->caption_pos = wp6_u8(&c);
            break;
        case 5: {
            // The border packet, then a 16-bit size and, when it is not 0, the style's own border items.
            b->border_id = taken[0];
            uint16_t size = wp6_u16(&c);
            if (size && !c.overrun) b->items_pos = c.pos, b->items_end = c.end;
            break;
        }
        case 6:
            b->fill_id = taken[0];
            if (wp6_u16(&c) && (wp6_u16(&c) & 0x8000)) {
                for (uint8_t& v : b->fill) v = wp6_u8(&c);
                b->fill_given = !c.overrun;
            }
            break;
        case 7:
            wp6_skip(&c, 1);
            b->layout = wp6_u8(&c);
            break;
        }
    }
    return true;
}

// ---- the box group's own data -------------------------------------------------------------------------

struct IdTaker {
    const Wp6Group* g;
    unsigned next;  // the group's first id is the box style
};

// Items flag 0x8000: two bytes whose common bits count the ids the section takes; the first one.
static uint16_t take_ids(Wp6Cursor* c, IdTaker* t, uint16_t items, uint16_t* second = nullptr)
{
    if (!(items & 0x8000)) return 0;
    uint8_t a = wp6_u8(c), b = wp6_u8(c);
    unsigned n = bits_of((uint8_t)(a & b));
    uint16_t first = 0;
    for (unsigned i = 0; i < n; ++i, ++t->next) {
        uint16_t id = t->next < t->g->id_count ? t->g->ids[t->next] : 0;
        if (i == 0) first = id;
        if (i == 1 && second) *second = id;
    }
    return first;
}

static void content_section(Wp6Cursor* c, uint16_t items, IdTaker* t, BoxInfo* b)
{
    if (items & 0x4000) b->content_type = wp6_u8(c);
    if (items & 0x2000) {
        uint32_t start = c->pos;
        uint16_t length = wp6_u16(c);
        uint32_t end = section_end(start, length, c->end);
        Wp6Cursor n = wp6_cursor(start + 2, end);
        if (end > c->pos) c->pos = end;  // the outer items go on after the nested section
        uint16_t inner = wp6_u16(&n);
        uint16_t id = take_ids(&n, t, inner);
        if (id) b->content_id = id;
        if (b->content_type == 3) {
            if (inner & 0x4000) b->native_w = wp6_u16(&n), b->native_h = wp6_u16(&n);
            if (inner & 0x2000) {
                uint8_t mask = wp6_u8(&n), value = wp6_u8(&n);
                b->image_flags = (uint8_t)((b->image_flags & ~mask) | (value & mask));
            }
            if (inner & 0x1000) b->scale_x = wp6_u32(&n), b->scale_y = wp6_u32(&n);
            else b->scale_x = b->scale_y = 0x10000;
            if (inner & 0x0800) b->off_x = (int32_t)wp6_u32(&n), b->off_y = (int32_t)wp6_u32(&n);
            if (inner & 0x0400) b->rotation = wp6_u32(&n);
        } else if (b->content_type == 1 && (inner & 0x4000)) {
            if (wp6_u8(&n) & 0x0C) b->text_rotation = (uint8_t)((wp6_u8(&n) & 0x0C) >> 2);
        }
    }
    if (items & 0x1000) {
        uint8_t mask = wp6_u8(c), value = wp6_u8(c);
        b->content_flags = (uint8_t)((b->content_flags & ~mask) | (value & mask));
    }
}

static void read_overrides(const Wp6Group* g, BoxInfo* b)
{
    static const uint16_t SECTIONS[7] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200};
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 18);
    uint16_t flags = wp6_u16(&c);
    IdTaker t{g, 1};
    for (uint16_t bit : SECTIONS) {
        if (!(flags & bit) || c.overrun) continue;
        uint32_t start = c.pos;
        uint16_t length = wp6_u16(&c);
        if (length < 2) break;
        uint32_t end = section_end(start, length, c.end);
        Wp6Cursor s = wp6_cursor(start + 2, end);
        c = wp6_cursor(end, c.end);
        uint16_t items = wp6_u16(&s);
        if (bit == 0x2000) {
            content_section(&s, items, &t, b);
            continue;
        }
        uint16_t second = 0;
        uint16_t id = take_ids(&s, &t, items, &second);
        switch (bit) {
        case 0x8000:
            if (id) b->counter_id = id;
            break;
        case 0x4000:
            if (items & 0x4000) {
                uint8_t mask = wp6_u8(&s), value = wp6_u8(&s);
                b->anchor = (uint8_t)((b->anchor & ~mask) | (value & mask));
            }
            if (items & 0x2000) {
                b->horizontal = wp6_u8(&s);
                b->h_offset = wp6_u16(&s);
                b->first_col = wp6_u8(&s);
                b->last_col = wp6_u8(&s);
            }
            if (items & 0x1000) b->vertical = wp6_u8(&s), b->v_offset = wp6_u16(&s);
            if (items & 0x0800) b->width_flag = wp6_u8(&s), b->width = wp6_u16(&s);
            if (items & 0x0400) b->height_flag = wp6_u8(&s), b->height = wp6_u16(&s);
            break;
        case 0x1000:
            // The caption's text is a sub-document; another id is its number style.
            for (unsigned i = 0; i < 2; ++i) {
                uint16_t v = i ? second : id;
                if (!v) continue;
                if (packet_type(v) == WP6_PK_SUBDOC) b->caption_id = v;
                else b->number_id = v;
            }
            if (items & 0x4000) b->caption_pos = wp6_u8(&s);
            break;
        case 0x0800:
            if (id) b->border_id = id;
            b->own_pos = start + 2, b->own_end = end;  // the items word and what it names
            break;
        case 0x0400:
            if (id) b->fill_id = id;
            break;
        default: break;
        }
    }
}

// ---- place and size -------------------------------------------------------------------------------------

// The box record's place and size from the position fields, the page and margins and the picture.
static void geometry(const BoxInfo* b, const Wp6Border* border, uint8_t contents)
{
    Wp6ImportState* st = wp6.st;
    uint16_t width = b->width, height = b->height;
    if (contents == 2 || contents == 128) {
        wp6_set16(offsetof(BoxRecord, unscaled_width), b->native_w);
        wp6_set16(offsetof(BoxRecord, unscaled_height), b->native_h);
        uint32_t fx = b->scale_x ? b->scale_x : 0x10000, fy = b->scale_y ? b->scale_y : 0x10000;
        uint32_t sx = (uint32_t)(((uint64_t)fx * 100 + 0x8000) >> 16), sy = (uint32_t)(((uint64_t)fy * 100 + 0x8000) >> 16);
        uint32_t a = (uint32_t)(((uint64_t)b->rotation + 0x8000) >> 16);
        if (a % 180 == 90) {
            uint32_t t = sx;
            sx = sy, sy = t;
        }
        uint8_t f = b->image_flags;
        if (f & 0x40) {
            f ^= 0xC0;
            a = a >= 180 ? a - 180 : a + 180;
        }
        if (a > 4095) a = 3736 + (a - 3736) % 360;
        uint16_t rot = (uint16_t)a;
        if (f & 0x80) rot |= 0x8000;
        if (f & 0x04) rot |= 0x4000;
        if (f & 0x08) rot |= 0x2000;
        if (f & 0x03) rot |= 0x1000;
        wp6_set16(offsetof(BoxRecord, carried_38), rot);
        wp6_set16(offsetof(BoxRecord, scale_x), (uint16_t)sx);
        wp6_set16(offsetof(BoxRecord, scale_y), (uint16_t)sy);
        int32_t offs[2] = {b->off_x, b->off_y};
        uint32_t natives[2] = {b->native_w, b->native_h}, scales[2] = {sx, sy};
        for (unsigned i = 0; i < 2; ++i) {
            uint32_t o = offs[i] < 0 ? (uint32_t)(-(int64_t)offs[i]) : (uint32_t)offs[i];  // |o| fits: 2^31 at most
            uint32_t v = scales[i] ? (uint32_t)(((uint64_t)o * 100 + (scales[i] + 1) / 2) / scales[i]) : o;
            uint32_t r = (uint32_t)(((uint64_t)natives[i] * v + 0x8000) >> 16);
            uint16_t r16 = (uint16_t)r;
            wp6_set16(offsetof(BoxRecord, carried_44) + 2 * i, offs[i] >= 0 ? (uint16_t)(0u - r16) : r16);
        }
        // A size taken from the picture; a native size of 0 leaves the size as the box gives it.
        bool wf = b->width_flag & 1, hf = b->height_flag & 1;
        if (wf && hf) width = b->native_w, height = b->native_h;
        else if (wf && b->native_h) width = (uint16_t)(((uint32_t)b->native_w * height + b->native_h / 2) / b->native_h);
        else if (hf && b->native_w) height = (uint16_t)(((uint32_t)b->native_h * width + b->native_w / 2) / b->native_w);
    }
    static const uint8_t VERTICAL[4] = {4, 12, 8, 0};
    static const uint8_t REFERENCE[4] = {8, 0, 4, 8};
    uint8_t k = (b->anchor & 7) == 0 ? 1 : (b->anchor & 7) == 1 ? 0 : 2;
    uint8_t v = (b->vertical & 3) ? VERTICAL[(b->vertical >> 2) & 3] : 16;
    uint8_t gref = REFERENCE[b->horizontal & 3];
    uint8_t al = (b->horizontal >> 2) & 3;
    int32_t e1 = (int32_t)st->pa.left + st->pa.left_adjust;
    int32_t e2 = (int32_t)st->page_width - ((int32_t)st->pa.right + st->pa.right_adjust);
    if (st->cx.columns_on && st->cx.columns > 1) {
        // In columns: the first and last column of the box's position, else the current column.
        uint8_t n = st->cx.columns > WP6_MAX_TEXT_COLUMNS ? (uint8_t)WP6_MAX_TEXT_COLUMNS : st->cx.columns;
        uint8_t first = st->cx.column_now, last = st->cx.column_now;
        if (gref == 4 && b->first_col) first = (uint8_t)(b->first_col - 1), last = (uint8_t)(b->last_col ? b->last_col - 1 : first);
        if (first >= n) first = (uint8_t)(n - 1);
        if (last >= n || last < first) last = first;
        e1 = st->cx.column_edges[2 * first];
        e2 = st->cx.column_edges[2 * last + 1];
    }
    if (e2 < e1) e2 = e1;
    int32_t x = b->h_offset, y = b->v_offset;
    bool keep_offset = false;
    if (k == 0 && gref == 8) {
        gref = 0, al = 0;
        x = (st->cx.in_table || x <= e1) ? 0 : x - e1;
    } else if (k == 0 && gref == 0 && al == 0 && x) {
        keep_offset = true;
        wp6_set8(78, 160);
    }
    if (!keep_offset && (k == 1 || (k == 0 && (gref || al))) && !st->cx.in_table && !(b->width_flag & 1) && gref != 8 &&
        al != 3 && x) {
        int32_t w = width;
        int32_t base[3] = {e1, e2 - w, e1 + (int32_t)((e2 - e1 - w) >> 1)};
        // The offset is signed: a box may stand left of the edge it is placed against.
        int32_t p = base[al] + (int16_t)x;
        if (p == base[0] || p == base[1] || p == base[2]) {
            al = p == base[2] ? 2 : p == base[1] ? 1 : 0;
            x = 0;
        } else if (k == 1) {
            // Off every alignment: the page box keeps its place as an offset from the left edge
            // of the page, not the nearest alignment, so the offset is not lost.
            gref = 8, al = 0;
            x = p < 0 ? 0 : p;
        } else {
            // A paragraph box off every alignment keeps its offset from the left edge of its
            // margins or column.
            al = 0;
            x = p > e1 ? p - e1 : 0;
            if (gref == 0 && x) wp6_set8(78, 160);
        }
    }
    bool from_page_top = false;
    if (k == 1 && !(b->height_flag & 1) && (v == 4 || v == 8 || v == 12) && y) {
        int32_t h = height;
        int32_t top = st->pa.top, bottom = (int32_t)st->page_height - st->pa.bottom - h;
        int32_t centre = top + (((int32_t)st->page_height - st->pa.bottom - top - h) >> 1);
        // The offset is signed: a box may stand above the margin it is placed against.
        int32_t q = (v == 4 ? top : v == 8 ? centre : bottom) + (int16_t)y;
        if (q == top || q == centre || q == bottom) {
            v = q == centre ? 8 : q == bottom ? 12 : 4;
            y = 0;
        } else {
            // Off every alignment: the box keeps its place as an offset from the top of the page,
            // not the nearest alignment, so the offset is not lost.
            v = 16;
            from_page_top = true;
            y = q < 0 ? 0 : q;
        }
    }
    if (k == 0 || (k == 1 && v == 16 && !from_page_top)) {
        uint16_t outside = (uint16_t)(border->line[2][3] | border->line[2][4] << 8);
        y = y > outside ? y - outside : 0;
    }
    uint8_t align = (uint8_t)(gref | al);
    if (b->width_flag & 1) align |= 0x10;
    if (b->height_flag & 1) align |= 0x20;
    if (b->layout == 6) align |= 0x80;
    wp6_set8(offsetof(BoxRecord, anchor), (uint8_t)(k | v));
    wp6_set8(offsetof(BoxRecord, align), align);
    wp6_set16(offsetof(BoxRecord, width), width);
    wp6_set16(offsetof(BoxRecord, height), height);
    wp6_set16(offsetof(BoxRecord, width_103), width);
    wp6_set16(offsetof(BoxRecord, height_105), height);
    wp6_set16(offsetof(BoxRecord, position_28), (uint16_t)x);
    wp6_set16(offsetof(BoxRecord, position_30), (uint16_t)y);
    // The same offsets where the stream's other readers take a box's place.
    wp6_set16(offsetof(BoxRecord, h_offset), (uint16_t)x);
    wp6_set16(offsetof(BoxRecord, v_offset), (uint16_t)y);
    wp6_set8(32, (uint8_t)(b->first_col ? b->first_col - 1 : 0));
    wp6_set8(33, (uint8_t)(b->last_col ? b->last_col - 1 : 0));
}

// ---- pictures and objects ----------------------------------------------------------------------------------

// The graphics data (type 111) and the embedded object (type 112) of a box's content packet: the
// packet itself, or the ids a content packet (type 64) starts with.
// The picture file's name that a content packet holds after its ids, a word 1 and, with an object,
// the word 0xA000: 16-bit characters up to a zero one, of which the part after the last "/" or "\"
// is kept, at most 20 characters.
static void picture_name(Wp6Cursor pk, uint16_t ids, char* out)
{
    wp6_skip(&pk, 2u * ids);
    wp6_skip(&pk, 2);
    uint16_t ch = wp6_u16(&pk);
    if (ch == 0xA000) ch = wp6_u16(&pk);
    unsigned k = 0;
    // No fixed cap on the path: it is read to its end, and only the last 20 characters of its last
    // part are held.
    for (uint32_t guard = 0; ch && !pk.overrun && guard < 0x10000; ++guard, ch = wp6_u16(&pk)) {
        uint8_t b = (uint8_t)wp6.sv->map_char_out(wp6.cc, (uint8_t)(ch >> 8), (uint8_t)ch);
        if (b == '/' || b == '\\') {
            k = 0;
            continue;
        }
        if (!b) continue;
        if (k < 20) out[k++] = (char)b;
    }
    out[k] = 0;
}

static void content_packets(uint16_t id, uint16_t* picture, uint16_t* object, char* name = nullptr)
{
    uint8_t type = packet_type(id);
    if (type == WP6_PK_GRAPHICS) *picture = id;
    if (type == WP6_PK_OBJECT) *object = id;
    if (type != WP6_PK_CONTENT) return;
    Wp6Cursor pk;
    wp6_packet(id, &pk);
    uint16_t n = wp6_u16(&pk);
    if (name && !name[0]) picture_name(pk, n, name);
    for (uint16_t k = 0; k < n && !pk.overrun; ++k) {
        uint16_t v = wp6_u16(&pk);
        uint8_t t = packet_type(v);
        Wp6Cursor data;
        if (!wp6_packet(v, &data) || data.end <= data.pos) continue;
        if (t == WP6_PK_GRAPHICS && !*picture) *picture = v;
        if (t == WP6_PK_OBJECT && !*object) *object = v;
    }
}

static Status open_temp(HostFile** f) { return status_low(wp6.sv->open_file(f, nullptr, FILE_WRITE)); }

static Status write_bytes(HostFile* f, const uint8_t* p, uint32_t n)
{
    Status s = ST_OK;
    while (n && s == ST_OK) {
        uint16_t k = n > 0x4000 ? (uint16_t)0x4000 : (uint16_t)n;
        s = status_low(wp6.sv->write_block(f, p, k));
        p += k, n -= k;
    }
    return s;
}

// n bytes of the input from pos, through a small buffer.
static Status write_input(HostFile* f, uint32_t pos, uint32_t n)
{
    uint8_t buf[512];
    Status s = ST_OK;
    while (n && s == ST_OK) {
        uint16_t k = n > sizeof buf ? (uint16_t)sizeof buf : (uint16_t)n;
        for (uint16_t i = 0; i < k; ++i) buf[i] = wp6_byte_at(pos + i);
        s = write_bytes(f, buf, k);
        pos += k, n -= k;
    }
    return s;
}

static Status ready_for_reading(HostFile** f, Status s)
{
    if (s == ST_OK) s = status_low(wp6.sv->flush_file(*f));
    if (s == ST_OK) s = status_low(wp6.sv->seek(*f, 0, FILE_REWIND_TEMP));
    if (s != ST_OK) wp6.sv->close_file(f);
    return s;
}

// Hands the graphics packet over as a picture stream (WordPerfect Graphics 2.x, as the file has it).
static Status send_picture(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    wp6_packet(id, &pk);
    HostFile* f = nullptr;
    Status s = open_temp(&f);
    if (s != ST_OK) return s;
    s = ready_for_reading(&f, write_input(f, pk.pos, pk.end - pk.pos));
    if (s != ST_OK) return s;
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

// The object stream: the name's length + 1, the name and a zero, the data's length and the data
// (what follows the object packet's marker text and its kind fields).
static Status send_object(uint16_t id, const char* name)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    wp6_packet(id, &pk);
    wp6_skip(&pk, 44);
    uint32_t kind = wp6_u32(&pk);
    uint16_t v = wp6_u16(&pk);
    wp6_skip(&pk, v == 0 ? 2 : kind == 2 ? 10 : 14);
    uint32_t length = pk.end - pk.pos;
    HostFile* f = nullptr;
    Status s = open_temp(&f);
    if (s != ST_OK) return s;
    uint8_t head[2 + 13 + 4];
    uint16_t n = 0;
    while (name[n] && n < 12) ++n;
    head[0] = (uint8_t)(n + 1), head[1] = 0;
    for (uint16_t i = 0; i < n; ++i) head[2 + i] = (uint8_t)name[i];
    head[2 + n] = 0;
    uint8_t* l = head + 3 + n;
    l[0] = (uint8_t)length, l[1] = (uint8_t)(length >> 8), l[2] = (uint8_t)(length >> 16), l[3] = (uint8_t)(length >> 24);
    s = write_bytes(f, head, 3u + n + 4u);
    if (s == ST_OK) s = write_input(f, pk.pos, length);
    s = ready_for_reading(&f, s);
    if (s != ST_OK) return s;
    st->object_stream = f;
    ObjectStreamRef* ref = (ObjectStreamRef*)wp6_data();
    ref->handle_var = &st->object_stream;
    ref->count = 1;
    s = wp6_emit(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof(ObjectStreamRef));
    wp6.st->object_stream = nullptr;  // the receiver's now
    return s;
}

// ---- options --------------------------------------------------------------------------------------------

static const Wp6BoxCounter* box_counter(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    for (uint8_t i = 0; id && i < st->box_counter_count; ++i)
        if (st->box_counters[i].id == id) return &st->box_counters[i];
    return nullptr;
}

static Status box_options(const BoxInfo* b, const Wp6Border* border, bool has_content)
{
    static const uint8_t CAPTION[8] = {0, 0, 16, 0, 0, 0, 48, 32};
    static const uint8_t CAPTION_EQUATION[8] = {0, 0, 16, 0, 32, 48, 0, 0};
    static const uint8_t STYLE[7] = {1, 2, 2, 3, 3, 1, 1};
    Wp6ImportState* st = wp6.st;
    uint8_t* stored = st->box_options[b->kind];
    uint8_t o[WP6_BOX_OPTIONS];
    for (unsigned i = 0; i < WP6_BOX_OPTIONS; ++i) o[i] = stored[i];
    uint8_t number = (b->kind == 4 ? CAPTION_EQUATION : CAPTION)[b->caption_pos & 7];
    const Wp6BoxCounter* c = box_counter(b->counter_id);
    if (c) {
        number |= c->method[0] < 7 ? STYLE[c->method[0]] : 1;
        if (c->levels == 2) number |= (uint8_t)((c->method[1] < 7 ? STYLE[c->method[1]] : 1) << 2);
    } else if (!b->counter_id) {
        number |= stored[0] & 0x0F;
    }
    o[0] = number;
    uint8_t fill[9];
    if (b->fill_given) o[1] = wp6_shading(b->fill);
    else o[1] = (b->fill_id && wp6_read_fill(b->fill_id, fill)) ? wp6_shading(fill) : 0;
    for (unsigned i = 0; i < 4; ++i) {
        const uint8_t* l = border->line[i];
        uint16_t inside = (uint16_t)(l[1] | l[2] << 8), outside = (uint16_t)(l[3] | l[4] << 8);
        if (!(border->flags & 0x02)) inside = has_content ? 100 : 0, outside = 200;
        o[2 + 2 * i] = (uint8_t)inside, o[3 + 2 * i] = (uint8_t)(inside >> 8);
        o[10 + 2 * i] = (uint8_t)outside, o[11 + 2 * i] = (uint8_t)(outside >> 8);
        o[38 + i] = (uint8_t)(l[0] % 7);
    }
    Status s = wp6_send_border_definition();
    if (s != ST_OK) return s;
    bool same = true;
    for (unsigned i = 0; i < WP6_BOX_OPTIONS; ++i) same = same && o[i] == stored[i];
    if (same) return ST_OK;
    for (unsigned i = 0; i < WP6_BOX_OPTIONS; ++i) stored[i] = o[i];
    wp6_take_copy(b->kind);  // the kind's captions and texts start against the state of now
    wp6_set8(0, o[0]);
    wp6_set8(1, o[1]);
    wp6_set16(2, (uint16_t)((o[38] & 0xF) << 12 | (o[39] & 0xF) << 8 | (o[40] & 0xF) << 4 | (o[41] & 0xF)));
    for (unsigned i = 0; i < 4; ++i) {
        wp6_set8(6 + 2 * i, o[10 + 2 * i]), wp6_set8(7 + 2 * i, o[11 + 2 * i]);
        wp6_set8(14 + 2 * i, o[2 + 2 * i]), wp6_set8(15 + 2 * i, o[3 + 2 * i]);
    }
    for (unsigned i = 0; i < 20; ++i) wp6_set8(22 + i, i < 19 ? o[18 + i] : 0);
    return wp6_emit(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + b->kind), sizeof(BoxOptions));
}

// ---- the box ----------------------------------------------------------------------------------------------

// Characters of a text, an extended character counting 4.
static uint16_t count_chars(uint16_t id)
{
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk) || pk.end - pk.pos <= 10) return 0;
    uint32_t n = 0;
    for (uint32_t p = pk.pos + 10; p < pk.end;) {
        uint8_t c = wp6_byte_at(p);
        if (c >= 0xD0 && c <= 0xEF) {
            uint16_t size = wp6_word_at(p + 2);
            if (size < WP6_GROUP_MIN) break;
            p += size;
        } else if (c >= 0xF0) {
            if (c == WP6_EXT_CHAR) n += 4;
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            if (c && c <= 0x80) ++n;
            ++p;
        }
    }
    return (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
}

// A text that a section takes for its caption is converted as the caption. Any other text packet
// among the ids stays box text, whatever a section took it for, so that no words go.
static bool used_id(const BoxInfo* b, uint16_t id) { return id == b->caption_id; }

// A box's caption and text start against the paragraph copy of the box's kind; `limit` (0: none)
// is the most the text's lines may be wide.
static Status box_text(uint16_t id, uint16_t mode_bit, uint8_t kind, uint16_t limit = 0, bool margins = false)
{
    uint16_t mode = wp6.st->mode;
    wp6.st->mode |= mode_bit;
    wp6.st->text_limit = limit;
    wp6.st->limit_margins = margins;
    Status s = wp6_subdocument(id, kind < WP6_PARA_COPIES ? kind : (uint8_t)WP6_COPY_CURRENT);
    wp6.st->mode = (uint16_t)((wp6.st->mode & ~mode_bit) | (mode & mode_bit));
    return s;
}

// The width a box's text may take: the box's width less its left and right lines.
static uint16_t text_limit(const BoxInfo* b, const Wp6Border* border)
{
    Wp6ImportState* st = wp6.st;
    uint32_t lines = 0;
    for (unsigned side = 0; side < 2; ++side) {
        uint8_t k = border->line[side][0];
        if (k >= 1 && k <= 6) lines += st->line_styles[st->slot_current[k]].total;
    }
    return b->width > lines ? (uint16_t)(b->width - lines) : (uint16_t)0;
}

static Status box(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (st->mode & (WP6M_IN_BOX_TEXT | WP6M_INITIAL_CODES)) return ST_OK;
    wp6_options_init();
    BoxInfo b = BoxInfo();
    b.kind = 3;
    bool styled = false;
    for (uint8_t i = 0; i < g->id_count && !styled; ++i) styled = read_style(g->ids[i], &b);
    read_overrides(g, &b);
    if (b.caption_id && packet_type(b.caption_id) != WP6_PK_SUBDOC) b.caption_id = 0;  // only a text is a caption
    // The content: the packet the box names, else what its ids hold (texts, pictures, objects).
    uint16_t picture = 0, object = 0, texts[WP6_MAX_IDS];
    char file_name[21] = {0};
    uint8_t n = 0;
    if (b.content_id) {
        if (packet_type(b.content_id) == WP6_PK_SUBDOC) texts[n++] = b.content_id;
        else content_packets(b.content_id, &picture, &object, file_name);
    }
    // Texts among the ids that are not the caption are kept as box text too.
    bool named = n || picture || object;
    for (uint8_t i = 0; i < g->id_count && n < WP6_MAX_IDS; ++i) {
        uint16_t id = g->ids[i];
        if (used_id(&b, id) || id == b.content_id) continue;
        bool seen = false;
        for (uint8_t k = 0; k < i && !seen; ++k) seen = g->ids[k] == id;
        if (seen) continue;
        uint8_t t = packet_type(id);
        if (t == WP6_PK_SUBDOC) texts[n++] = id;
        else if (!named && (t == WP6_PK_CONTENT || t == WP6_PK_GRAPHICS || t == WP6_PK_OBJECT))
            content_packets(id, &picture, &object, file_name);
    }
    if (!styled) b.kind = (picture || object) && !n ? TK_BOX_FIGURE : TK_BOX_TEXT;  // no style: by what it holds
    if (b.content_type == 0) b.content_type = n ? 1 : (picture || object) ? 3 : 0;
    uint8_t contents = content_of(b.content_type);
    if (n && contents != 16 && contents != 8) contents = 16;
    // An image goes only to an export side that takes pictures; its embedded object also only to
    // one that takes objects, before the picture that shows it.
    // Nor while a style's codes are being read: they are the style's, not a place in the text.
    bool in_codes = wp6_style_codes_open();
    bool image = contents == 2 && !st->defining && !in_codes;
    if (contents == 2 && in_codes && !st->defining && (picture || object) && wp6_export_has(DRV_PICTURES))
        report_loss(wp6.cc, ST_OBJECT_FAILED, 1, "picture inside a style's codes");
    if (!image) picture = 0;
    if (!(image && wp6_export_has(DRV_OBJECTS))) object = 0;
    // A box that shows nothing here (a picture the export side does not take, no caption) is left out.
    if (!n && !picture && !object && !b.caption_id) return ST_OK;
    Wp6Border border;
    wp6_border_slots_reset();
    Wp6Cursor items = wp6_cursor(b.items_pos, b.items_end);
    Wp6Cursor own = wp6_cursor(b.own_pos, b.own_end);
    if (!wp6_read_border(b.border_id, &border, b.items_pos ? &items : nullptr, b.own_pos ? &own : nullptr))
        border = Wp6Border();
    wp6_border_shadow(&border);
    bool has_content = b.content_id || n || picture;
    Status s = ST_OK;
    char name[21] = {0};
    if (object) {
        uint16_t k = ++st->object_count;
        const char* head = "OBJECT #";
        unsigned i = 0;
        for (; head[i]; ++i) name[i] = head[i];
        for (int d = 3; d >= 0; --d) name[i + d] = (char)('0' + k % 10), k /= 10;
        s = send_object(object, name);
        if (s != ST_OK) return s;
    }
    if (picture) {
        s = send_picture(picture);
        if (s != ST_OK) return s;
        contents = 128;
        if (!object)
            for (unsigned i = 0; i < sizeof name; ++i) name[i] = file_name[i];
    } else if (contents == 2) {
        contents = 0;
    }
    s = box_options(&b, &border, has_content);
    if (s == ST_OK) s = wp6_attributes(false);
    if (s != ST_OK) return s;
    geometry(&b, &border, contents);
    // The box's number among the boxes of its kind, in the record's form (number << 5).
    uint16_t* count = &st->box_numbers[b.kind < 5 ? b.kind : 3];
    if (*count < 0x07FF) ++*count;
    wp6_set16(offsetof(BoxRecord, number), (uint16_t)(*count << 5));
    wp6_set8(offsetof(BoxRecord, contents), contents);
    for (unsigned i = 0; name[i]; ++i) wp6_set8(offsetof(BoxRecord, file_name) + i, (uint8_t)name[i]);
    if (object) wp6_set16(offsetof(BoxRecord, object_flag), 1);
    uint8_t kind = b.kind;
    wp6.tk->length = 256;  // the low byte is a countdown to some receivers: none here
    s = wp6_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
    if (s == ST_OK && b.caption_id) {
        s = wp6_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
        uint16_t outer_style = st->caption_style;
        st->caption_style = b.number_id;  // its number shows as the box's number
        if (s == ST_OK) s = box_text(b.caption_id, WP6M_IN_CAPTION, b.kind);
        st = wp6.st;
        st->caption_style = outer_style;
        // The caption's last word stays apart from the box text that follows it.
        if (s == ST_OK) s = wp6_append_text(' ');
        if (s == ST_OK) s = wp6_flush_text();
        if (s == ST_OK) s = wp6_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
    }
    for (uint8_t i = 0; i < n && s == ST_OK; ++i) {
        if (contents == 16) {
            wp6_set16(0, (uint16_t)(8 | (b.text_rotation & 3)));
            wp6_set16(2, count_chars(texts[i]));
            s = wp6_emit(TK_GROUP_BOXTEXT, TK_BOXTEXT, sizeof(BoxTextRecord));
            if (s == ST_OK) s = box_text(texts[i], WP6M_IN_BOX_TEXT, kind, text_limit(&b, &border));
            if (s == ST_OK) s = wp6_emit(TK_GROUP_BOXTEXT, TK_BOXTEXT, 0);
        } else {
            s = box_text(texts[i], WP6M_IN_BOX_TEXT, kind, text_limit(&b, &border), true);
        }
    }
    if (s == ST_OK) s = wp6_emit(TK_GROUP_BOX, kind, 0);
    return s == ST_OK ? wp6_attributes(true) : s;
}

// DF/3: a horizontal or vertical graphics line.
static Status graphics_line(const Wp6Group* g)
{
    static const uint8_t H_ALIGN[4][2] = {{0, 16}, {1, 4}, {5, 12}, {9, 8}};
    if (wp6.st->mode & (WP6M_IN_BOX_TEXT | WP6M_INITIAL_CODES)) return ST_OK;
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 14);
    uint32_t start = c.pos;
    uint16_t length = wp6_u16(&c);
    Wp6Cursor sct = wp6_cursor(start + 2, start + (length >= 2 ? length : 2));
    // flags (0x01 vertical), the placing across the line, the vertical position, level + 1, a
    // vertical line's horizontal alignment (a horizontal line's 0x02: against the margins), the
    // horizontal position, the thickness and the length.
    uint8_t b = wp6_u8(&sct), cpos = wp6_u8(&sct);
    uint16_t v_pos = wp6_u16(&sct);
    uint8_t e = wp6_u8(&sct), f = wp6_u8(&sct);
    uint16_t h_pos = wp6_u16(&sct), thickness = wp6_u16(&sct), length_along = wp6_u16(&sct);
    uint8_t sub, anchor = 0, align = 4;
    uint16_t w, ht;
    if (b & 0x01) {
        sub = TK_BOX_VLINE, w = thickness, ht = length_along;
        anchor = cpos == 3 ? 3 : cpos == 2 ? 2 : (uint8_t)(cpos & 1);
        align = 16;
        for (const auto& p : H_ALIGN)
            if (p[0] == f) align = p[1];
    } else {
        sub = TK_BOX_HLINE, w = length_along, ht = thickness;
        uint8_t a = cpos & 0x1F;
        align = a == 1 ? 0 : a == 5 ? 1 : a == 9 ? 2 : a == 13 ? 3 : 4;
        if (!(f & 0x02)) align |= 16;
    }
    uint8_t shade = 0;
    if (g->id_count) {
        Wp6Cursor pk;
        if (wp6_packet(g->ids[0], &pk) && packet_type(g->ids[0]) != WP6_PK_LINE_STYLE) {
            uint16_t k = wp6_u16(&pk);
            wp6_skip(&pk, 2u * k + 2u);
            wp6_skip(&pk, wp6_u16(&pk));
            wp6_skip(&pk, 3);
            uint8_t colour[4];
            for (uint8_t& v : colour) v = wp6_u8(&pk);
            if (!pk.overrun) shade = wp6_shading(colour);
        }
    }
    wp6_set8(offsetof(BoxRecord, anchor), anchor);
    wp6_set8(offsetof(BoxRecord, align), align);
    wp6_set16(offsetof(BoxRecord, width), w);
    wp6_set16(offsetof(BoxRecord, height), ht);
    wp6_set16(offsetof(BoxRecord, h_offset), h_pos);
    wp6_set16(offsetof(BoxRecord, v_offset), v_pos);
    wp6_set8(32, shade);
    wp6_set8(33, (uint8_t)(e ? e - 1 : 0));
    wp6_set16(offsetof(BoxRecord, scale_x), 100);
    wp6_set16(offsetof(BoxRecord, scale_y), 100);
    Status s = wp6_emit(TK_GROUP_BOX, sub, sizeof(BoxRecord));
    return s == ST_OK ? wp6_emit(TK_GROUP_BOX, sub, 0) : s;
}

Status wp6_box_group(Wp6Group* g)
{
    if (g->sub <= 2) return box(g);
    if (g->sub == 3) return graphics_line(g);
    return ST_OK;
}

// D9/0: the numbering method of a box counter's first or second level.
Status wp6_box_numbering(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    Wp6Cursor c = wp6_fixed(g);
    uint8_t level = wp6_u8(&c), method = wp6_u8(&c);
    if (c.overrun || level > 1) return ST_OK;
    uint16_t id = wp6_first_id(g);
    for (uint8_t i = 0; id && i < st->box_counter_count; ++i)
        if (st->box_counters[i].id == id) st->box_counters[i].method[level] = method;
    return ST_OK;
}

// D4/48: the digits of a bar code.
Status wp6_barcode(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    if (wp6_u8(&c) != 0) return ST_OK;
    uint16_t kind = wp6_u16(&c);
    if (kind != 10 && kind != 14 && kind != 16) return ST_OK;
    wp6_skip(&c, 4);
    uint16_t n = 0;
    for (; n < kind - 5u && !c.overrun; ++n) {
        uint8_t v = wp6_u8(&c);
        if (c.overrun) break;
        wp6_set8(n, v);
    }
    wp6.tk->length = n;
    return wp6_emit(TK_GROUP_MARK, TK_MARK_BARCODE, 12);
}
