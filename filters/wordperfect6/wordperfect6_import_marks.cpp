// wordperfect6_import_marks.cpp - groups whose content is passed on as a record: printer commands,
// file and DDE links, drop capitals and the platform font data.
#include "wp6_charmap.h"
#include "wp6_import.h"

enum : uint8_t { PRINTER_ROOM = 80, LINK_LEVELS = 4 };

// A neutral character in the export's code page; 0 when it has none there.
static uint8_t out_char(uint16_t ch)
{
    uint8_t set = (uint8_t)(ch >> 8), num = (uint8_t)ch;
    if (set == 0) return num >= 0x20 && num < 0x80 ? num : 0;
    uint16_t b = wp6.sv->map_char_out(wp6.cc, set, num);
    return b == 0 || b > 0xFF ? 0 : (uint8_t)b;
}

// D4/21: the command text of the group's first packet; "<27>" in a byte command is the byte 27.
static Status printer_command(const Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    uint8_t form = wp6_u8(&c);
    Wp6Cursor pk;
    if (form > 1 || !wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    uint16_t n = 0;
    while (pk.pos < pk.end && n < PRINTER_ROOM) {
        if (form == 0) {
            uint16_t raw = wp6_u16(&pk);
            if (raw == 0 || pk.overrun) break;
            uint8_t b = out_char(wp6_map_char((uint8_t)(raw >> 8), (uint8_t)raw));
            if (b) wp6_set8(1 + n++, b);
            continue;
        }
        uint8_t b = wp6_u8(&pk);
        if (b == 0) break;
        if (b == '<' && pk.pos < pk.end && wp6_byte_at(pk.pos) >= '0' && wp6_byte_at(pk.pos) <= '9') {
            uint32_t v = 0;
            while (pk.pos < pk.end && wp6_byte_at(pk.pos) >= '0' && wp6_byte_at(pk.pos) <= '9') {
                v = v * 10 + (uint32_t)(wp6_u8(&pk) - '0');
                if (v > 0xFFFF) v = 0xFFFF;
            }
            wp6_skip(&pk, 1);  // the character that ends the number
            if (v < 256) wp6_set8(1 + n++, (uint8_t)v);
            continue;
        }
        wp6_set8(1 + n++, b);
    }
    wp6_set8(0, (uint8_t)(1 - form));
    wp6.tk->length = n;
    return wp6_emit(TK_GROUP_MISC, TK_MISC_PRINTER_CMD, 1 + PRINTER_ROOM);
}

// (number, set) pairs mapped into the data at `off`, at most `max`; returns the index of the first
// pair that does not map or does not fit (the count when all do). Every pair is read.
static uint8_t pair_text(Wp6Cursor* c, unsigned count, uint32_t off, unsigned max)
{
    unsigned n = 0;
    bool stopped = false;
    for (unsigned i = 0; i < count && !c->overrun; ++i) {
        uint8_t num = wp6_u8(c), set = wp6_u8(c);
        if (stopped) continue;
        uint8_t b = out_char(wp6_map_char(set, num));
        if (!b || n >= max) {
            stopped = true;
            continue;
        }
        wp6_set8(off + n++, b);
    }
    return (uint8_t)n;
}

// The file name of a link: the pairs of the group's first packet.
static void link_file_name(const Wp6Group* g, uint32_t length_at)
{
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return;
    unsigned pairs = (uint8_t)(pk.end - pk.pos);
    wp6_set8(length_at, pair_text(&pk, pairs, length_at + 1, 79));
}

// D4/58 link begin, D4/59 link end; links nest, the first four are followed.
static Status file_link(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (g->sub == 59) {
        if (st->link_depth == 0) return ST_OK;
        uint8_t level = --st->link_depth;
        if (level >= LINK_LEVELS || st->link_pos[level] == 0) return ST_OK;
        Wp6Cursor v = wp6_cursor(st->link_pos[level], st->link_end[level]);
        st->link_pos[level] = 0;
        uint16_t a = wp6_u16(&v), b = wp6_u16(&v), c3 = wp6_u16(&v), d = wp6_u16(&v), e = wp6_u16(&v),
                 f = wp6_u16(&v);
        wp6_set8(0, 1);
        wp6_set16(1, (uint16_t)((b & 0xFF) | (c3 & 0xFF) << 8));
        wp6_set16(3, a);
        wp6_set16(5, (uint16_t)((e & 0xFF) | (f & 0xFF) << 8));
        wp6_set16(7, d);
        link_file_name(g, 9);
        return wp6_emit(TK_GROUP_DEF, TK_DEF_LINK_END, sizeof(LinkEndRecord));
    }
    uint8_t level = st->link_depth;
    if (st->link_depth < 255) ++st->link_depth;
    if (level >= LINK_LEVELS) return ST_OK;
    st->link_pos[level] = 0;
    Wp6Cursor c = wp6_fixed(g);
    uint16_t p = wp6_u16(&c), q = wp6_u16(&c);
    if (wp6_u8(&c) != 1) return ST_OK;
    wp6_set16(2, p);
    wp6_set16(4, q);
    wp6_set8(1, wp6_u8(&c) == 1);
    uint8_t kind = wp6_u8(&c);
    uint32_t at = kind == 1 ? 95 : 116;
    unsigned count = (uint8_t)wp6_u16(&c);
    wp6_set8(at, pair_text(&c, count, at + 1, kind == 1 ? 20 : 15));
    wp6_skip(&c, 2);
    if (c.overrun) return ST_OK;
    st->link_pos[level] = c.pos;
    st->link_end[level] = c.end;
    uint16_t a = wp6_u16(&c), b = wp6_u16(&c), c3 = wp6_u16(&c), d = wp6_u16(&c), e = wp6_u16(&c), f = wp6_u16(&c);
    wp6_set16(8, a);
    wp6_set16(6, (uint16_t)((b & 0xFF) | (c3 & 0xFF) << 8));
    wp6_set16(12, d);
    wp6_set16(10, (uint16_t)((e & 0xFF) | (f & 0xFF) << 8));
    link_file_name(g, 14);
    wp6_set8(0, 1);
    return wp6_emit(TK_GROUP_DEF, TK_DEF_FILE_LINK, sizeof(FileLinkRecord));
}

// E1/0 DDE link begin: the group's packet names, after the value 0x9800, the packet of the link.
static Status dde_link(const Wp6Group* g)
{
    if (g->sub == 1) return wp6_emit(TK_GROUP_DEF, TK_DEF_DDE_END, sizeof(DdeLinkRecord));
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    uint16_t ids = wp6_u16(&pk);
    uint16_t link = 0;
    for (unsigned i = 0; i <= ids && i < 16 && !pk.overrun; ++i) {
        if (wp6_u16(&pk) == 0x9800) {
            link = wp6_u16(&pk);
            break;
        }
    }
    Wp6Cursor d;
    if (!wp6_packet(link, &d)) return ST_OK;
    wp6_set8(2, wp6_u8(&d));
    wp6_skip(&d, 2);
    uint32_t v = wp6_u32(&d);
    for (unsigned i = 0; i < 4; ++i) wp6_set8(3 + i, (uint8_t)(v >> (8 * i)));
    wp6_set16(7, wp6_u16(&d));
    uint32_t name = d.pos;
    wp6_text_field(&d, 9, 127);
    Wp6Cursor text = wp6_cursor(name + 256, d.end);
    for (unsigned i = 0; i < 127; ++i) {
        uint8_t b = wp6_u8(&text);
        if (b == 0) break;
        wp6_set8(137 + i, b);
    }
    return wp6_emit(TK_GROUP_DEF, TK_DEF_DDE_LINK, sizeof(DdeLinkRecord));
}

// D3/23: the drop capital's values, and its font when the group names one.
static Status drop_capital(const Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    uint32_t off = 0;
    wp6_set8(off++, wp6_u8(&c));
    for (int i = 0; i < 4; ++i, off += 2) wp6_set16(off, wp6_u16(&c));
    for (int i = 0; i < 4; ++i) wp6_set8(off++, wp6_u8(&c));
    for (int i = 0; i < 2; ++i, off += 2) {
        uint32_t v = wp6_u32(&c);
        wp6_set16(off, v >= 0x1000000 ? 0xFFFF : (uint16_t)((v + 128) >> 8));
    }
    for (int i = 0; i < 2; ++i, off += 2) wp6_set16(off, wp6_u16(&c));
    wp6_set8(off++, wp6_u8(&c));
    if (g->id_count && g->ids[0]) wp6_fill_font(off, g->ids[0], wp6.st->pa.font_size, 9999, 9999);
    // After the font: the fill (foreground, background colour and a byte) at +474, the border's
    // entries from +483.
    uint8_t fill[9];
    if (g->id_count > 2 && g->ids[2] && wp6_read_fill(g->ids[2], fill))
        for (unsigned i = 0; i < 9; ++i) wp6_set8(474 + i, fill[i]);
    Wp6Border b;
    if (g->id_count > 1 && g->ids[1] && wp6_read_border(g->ids[1], &b)) {
        wp6_border_shadow(&b);
        wp6_border_entries(&b, 483);
    }
    return wp6_emit(TK_GROUP_MARK, TK_MARK_DROP_CAP, sizeof(DropCapRecord));
}

// E1/12..E1/27: font data of the platform the file was written on, passed through.
static Status platform_font(const Wp6Group* g)
{
    struct Kind {
        uint8_t kind, at, id, length;
    };
    static const Kind KINDS[16] = {{0, 5, 0x08, 4}, {2, 5, 0x08, 8}, {0, 5, 0x04, 4}, {2, 5, 0x04, 8},
                                   {0, 5, 0x40, 2}, {0, 5, 0x20, 2}, {0, 5, 0x10, 4}, {1, 5, 0x10, 8},
                                   {0, 4, 0x30, 8}, {1, 4, 0x30, 8}, {0, 0, 0, 0},    {2, 0, 0, 0},
                                   {0, 4, 0x04, 4}, {2, 4, 0x04, 8}, {0, 4, 0x80, 2}, {0, 0, 0, 0}};
    Wp6ImportState* st = wp6.st;
    uint8_t s = g->sub;
    Wp6Cursor c = wp6_fixed(g);
    if (s == 27) {
        st->platform = (wp6_u8(&c) & 1) ? 0x80 : 0xA0;
        wp6_set8(3, st->platform);
        wp6.tk->length = 6;
        return wp6_emit(TK_GROUP_FONT, TK_FONT_PLATFORM, 6);
    }
    const Kind& k = KINDS[s - 12];
    uint16_t header = 6;
    uint32_t length = k.length;
    wp6_set8(0, k.kind);
    if (s == 22 || s == 23) {
        uint8_t b = wp6_u8(&c);
        if (b) {
            uint8_t n = (uint8_t)wp6_u16(&c);
            wp6_set8(4, 0x48);
            wp6_set8(6, (uint8_t)(b - 1));
            wp6_set8(8, n);
            length = n ? (s == 22 ? 6u : 10u) * n - 2 : 0;
            header = 10;
        } else {
            wp6_set8(4, 8);
            wp6_set8(6, 1);
            length = s == 22 ? 4 : 8;
            header = 8;
        }
    } else {
        wp6_set8(k.at, k.id);
    }
    wp6_set8(3, st->platform ? st->platform : 0xA0);
    if (length > (uint32_t)TOKEN_BUFFER_SIZE - header) length = (uint32_t)TOKEN_BUFFER_SIZE - header;
    for (uint32_t i = 0; i < length; ++i) wp6_set8(header + i, wp6_u8(&c));
    wp6.tk->length = (uint16_t)(header + length);
    return wp6_emit(TK_GROUP_FONT, TK_FONT_PLATFORM, (uint16_t)(header + length));
}

Status wp6_marks_group(Wp6Group* g)
{
    if (g->code == WP6_PARAGRAPH) return g->sub == 23 ? drop_capital(g) : (Status)ST_OK;
    if (g->code == WP6_PLATFORM) {
        if (g->sub <= 1) return dde_link(g);
        if (g->sub >= 12 && g->sub <= 27) return platform_font(g);
        return ST_OK;
    }
    switch (g->sub) {
    case 21: return printer_command(g);
    case 58:
    case 59: return file_link(g);
    default: return ST_OK;
    }
}
