// wordperfect6_import_borders.cpp - borders and fills: the line styles of the document, border
// packets, the paragraph, column and page border token and the line styles announced to the export side.
#include "wp6_import.h"

// The built-in line styles (ids -1..-7): none, single, double, dashed, dotted, thick, extra thick.
static const Wp6LineStyle BUILTIN[WP6_BUILTIN_LINE_STYLES] = {
    {-1, 0, 0, {0, 0, 0, 0}, 0, 0, 0, 100},        {-2, 1, 100, {16, 0, 0, 0}, 16, 0, 0, 100},
    {-3, 2, 100, {16, 16, 0, 0}, 48, 0, 0, 100},   {-4, 3, 100, {16, 0, 16, 64}, 16, 0, 0, 100},
    {-5, 4, 100, {16, 0, 16, 16}, 16, 0, 0, 100},  {-6, 5, 100, {75, 0, 0, 0}, 75, 0, 0, 100},
    {-7, 6, 100, {150, 0, 0, 0}, 150, 0, 0, 100}};

// Default options of the five box kinds: numbered 1, 2, 3, no shading, no lines, 1/12 inch inside
// and 1/6 inch outside, the caption number text.
static void default_box_options(uint8_t kind, uint8_t* o)
{
    static const char* const CAPTION[5] = {"Figure 1", "Table 1", "1", "1", "1"};
        o[0] = 0x01;  // numbered 1, 2, 3, the caption below the box
    for (unsigned i = 0; i < 4; ++i) {
        o[2 + 2 * i] = 100;   // inside 1/12 inch
        o[10 + 2 * i] = 200;  // outside 1/6 inch
    }
    for (unsigned i = 0; CAPTION[kind][i] && i < 19; ++i) o[18 + i] = (uint8_t)CAPTION[kind][i];
}

// Default note options: +0 flags (numbers, notes at the bottom, a short separator line), +1 method,
// +2 count of numbering characters, +3 the characters, +13 line spacing in the notes (8.8),
// +15 space between notes, +17 amount kept together.
static void default_note_options(uint8_t which, uint8_t* o)
{
    o[0] = which == 0 ? 0x10 | 0x20 : 0x00;
    o[1] = 0x80;
    o[13] = 0x00, o[14] = 0x01;  // 1.0
    o[15] = 200 & 0xFF, o[16] = 0;
    o[17] = 600 & 0xFF, o[18] = 600 >> 8;
}

// The line styles of the document (packets of type 66) and the box counters (type 17).
static void read_line_style(uint16_t id, Wp6Cursor pk, Wp6LineStyle* e)
{
    *e = BUILTIN[1];
    e->id = (int16_t)id;
    // Ids, the data length, a block of its own length, the length of the rest, three bytes and the
    // number of lines; each line: its length (not counting itself), kind, width, spacing, colour, pattern.
    uint16_t n = wp6_u16(&pk);
    wp6_skip(&pk, 2u * n + 2u);
    wp6_skip(&pk, wp6_u16(&pk));
    wp6_skip(&pk, 2 + 3);
    uint8_t lines = wp6_u8(&pk);
    uint32_t shade = 0, width = 0, spacing = 0, pattern = 0, off = 0, first = 0, second = 0;
    unsigned seen = 0;
    for (unsigned i = 0; i < lines && !pk.overrun && pk.pos < pk.end; ++i) {
        uint16_t length = wp6_u16(&pk);
        Wp6Cursor item = wp6_cursor(pk.pos, pk.pos + length);
        wp6_skip(&pk, length);
        uint8_t kind = wp6_u8(&item) & 3;
        uint16_t w = wp6_u16(&item), gap = wp6_u16(&item);
        uint8_t colour[4];
        for (uint8_t& b : colour) b = wp6_u8(&item);
        if (item.overrun) break;
        shade += wp6_shading(colour);
        width += w;
        if (seen) spacing += gap;
        (seen ? second : first) = w;
        ++seen;
        if (kind == 1) {
            uint8_t b = wp6_u8(&item);
            // A dash and the space after it: the dash's length tells dashed from dotted.
            if (b > 1) {
                pattern = wp6_u16(&item);
                off = wp6_u16(&item);
            }
        } else if (kind == 0) {
            // Pattern index: 0 solid; the others a dash and the space after it, in line widths.
            static const uint8_t DASH[16] = {0, 1, 4, 2, 3, 6, 8, 12, 1, 2, 4, 6, 8, 12, 16, 3};
            static const uint8_t GAP[16] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 2, 3, 3, 4, 4, 4, 2};
            uint8_t index = wp6_u8(&item);
            if (index && index < 16) pattern = DASH[index] * (uint32_t)w, off = GAP[index] * (uint32_t)w;
        }
    }
    if (seen == 0) return;
    uint32_t total = width + spacing;
    if (seen > 1 && spacing) e->kind = 2;
    else if (pattern) e->kind = pattern < 2u * first ? 4 : 3;
    else e->kind = total < 30 ? 1 : total < 100 ? 5 : 6;
    e->percent = (uint8_t)((shade + seen / 2) / seen);
    e->width[0] = (uint16_t)first;
    e->width[1] = (uint16_t)spacing;
    e->width[2] = (uint16_t)(seen > 1 ? second : pattern ? off : 0);
    e->width[3] = (uint16_t)pattern;
    e->total = (uint16_t)(total > 0xFFFF ? 0xFFFF : total);
}

void wp6_options_init()
{
    Wp6ImportState* st = wp6.st;
    if (st->options_ready) return;
    st->options_ready = true;
    for (unsigned i = 0; i < WP6_BUILTIN_LINE_STYLES; ++i) st->line_styles[i] = BUILTIN[i];
    st->line_style_count = WP6_BUILTIN_LINE_STYLES;
    for (uint8_t k = 0; k < 7; ++k) st->slot_current[k] = st->slot_announced[k] = k;
    for (uint8_t k = 0; k < 5; ++k) default_box_options(k, st->box_options[k]);
    for (uint8_t k = 0; k < 2; ++k) default_note_options(k, st->note_options[k]);
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(id, &pk, &type)) continue;
        if (type == WP6_PK_LINE_STYLE && st->line_style_count < WP6_MAX_LINE_STYLES)
            read_line_style(id, pk, &st->line_styles[st->line_style_count++]);
        if (type == WP6_PK_BOX_COUNTER && st->box_counter_count < WP6_MAX_BOX_COUNTERS) {
            Wp6BoxCounter* c = &st->box_counters[st->box_counter_count++];
            c->id = id;
            uint16_t kind = wp6_word_at(pk.pos);
            c->kind = (kind >= 129 && kind <= 133 && pk.end - pk.pos >= 2) ? (uint8_t)kind : 0;
            uint8_t levels = pk.end - pk.pos > 32 ? wp6_byte_at(pk.pos + 32) : 0;
            c->levels = levels > 2 ? 2 : levels;
            c->method[0] = pk.end - pk.pos > 33 ? wp6_byte_at(pk.pos + 33) : 0;
            c->method[1] = pk.end - pk.pos > 34 ? wp6_byte_at(pk.pos + 34) : 0;
        }
    }
}

uint8_t wp6_shading(const uint8_t* c)
{
    uint32_t grey = ((uint32_t)c[0] * 77 + (uint32_t)c[1] * 151 + (uint32_t)c[2] * 28 + 127) >> 8;
    uint32_t pct = c[3] > 100 ? 100 : c[3];
    return (uint8_t)(((255 - grey) * pct + 128) / 255);
}

static uint8_t style_entry(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    for (uint8_t i = WP6_BUILTIN_LINE_STYLES; i < st->line_style_count; ++i)
        if ((uint16_t)st->line_styles[i].id == id) return i;
    return 0xFF;
}

// A group's own border items: a 16-bit item-flag word, then the items its bits name, in this order:
// 0x8000 the side flags and the sides with line styles of their own, 0x4000 the border flags (two bytes),
// 0x2000 the 16-bit value, 0x1000 four inside and 0x0800 four outside spacings, 0x0400 the shadow
// (position; with one its width and colour), 0x0200 the common line colour.
static void own_items(Wp6Cursor c, Wp6Border* b)
{
    uint16_t items = wp6_u16(&c);
    Wp6Border o = *b;
    if (items & 0x8000) {
        o.sides = wp6_u8(&c);
        wp6_skip(&c, 1);
    }
    if (items & 0x4000) {  // the border flags and a second byte, as the files hold them
        o.flags = wp6_u8(&c);
        wp6_skip(&c, 1);
    }
    if (items & 0x2000) o.value = wp6_u16(&c);
    if (items & 0x1000)
        for (uint16_t& v : o.inside) v = wp6_u16(&c);
    if (items & 0x0800)
        for (uint16_t& v : o.outside) v = wp6_u16(&c);
    if (items & 0x0400) {
        o.shadow = wp6_u8(&c);
        if (o.shadow) {
            o.shadow_width = wp6_u16(&c);
            for (uint8_t& v : o.shadow_colour) v = wp6_u8(&c);
        }
    }
    if (items & 0x0200)
        for (uint8_t& v : o.common) v = wp6_u8(&c);
    if (!c.overrun) *b = o;  // items cut short change nothing
}

bool wp6_read_border(uint16_t id, Wp6Border* b, const Wp6Cursor* items, const Wp6Cursor* more)
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    *b = Wp6Border();
    Wp6Cursor pk;
    bool have = wp6_packet(id, &pk);
    if (!have && !items && !more) return false;
    if (have) {
        uint16_t n = wp6_u16(&pk);
        for (uint16_t i = 0; i < n && !pk.overrun; ++i) {
            uint16_t v = wp6_u16(&pk);
            if (i < 4) b->styles[i] = v;
        }
        wp6_skip(&pk, 2);
        wp6_skip(&pk, wp6_u16(&pk));
        wp6_skip(&pk, 2);
        b->sides = wp6_u8(&pk);
        b->flags = wp6_u8(&pk);
        b->value = wp6_u16(&pk);
        for (uint16_t& v : b->inside) v = wp6_u16(&pk);
        for (uint16_t& v : b->outside) v = wp6_u16(&pk);
        for (uint8_t& v : b->common) v = wp6_u8(&pk);
        b->shadow = wp6_u8(&pk);
        if (b->shadow) {
            b->shadow_width = wp6_u16(&pk);
            for (uint8_t& v : b->shadow_colour) v = wp6_u8(&pk);
        }
    }
    if (items) own_items(*items, b);
    if (more) own_items(*more, b);
    if (b->shadow > 4) b->shadow = 0;
    unsigned next = 0;
    for (unsigned i = 0; i < 4; ++i) {
        uint8_t* l = b->line[i];
        l[1] = (uint8_t)b->inside[i], l[2] = (uint8_t)(b->inside[i] >> 8);
        l[3] = (uint8_t)b->outside[i], l[4] = (uint8_t)(b->outside[i] >> 8);
        if (b->sides & (1u << i)) {
            uint8_t e = next < 4 ? style_entry(b->styles[next]) : 0xFF;
            ++next;
            if (e == 0xFF) {
                l[5] = l[6] = l[7] = 0, l[8] = 100;  // a missing line style draws nothing
                continue;
            }
            const Wp6LineStyle* ls = &st->line_styles[e];
            l[0] = ls->kind;
            if (ls->kind >= 1 && ls->kind <= 6) st->slot_current[ls->kind] = e;
            l[5] = l[6] = l[7] = 0, l[8] = ls->percent;
        } else {
            l[0] = (b->inside[i] || b->outside[i]) ? 7 : 0;
        }
    }
    b->found = !have || !pk.overrun || b->sides;
    return true;
}

void wp6_border_shadow(Wp6Border* b)
{
    static const uint8_t SIDES[5][2] = {{0, 0}, {0, 2}, {0, 3}, {1, 3}, {1, 2}};
    Wp6ImportState* st = wp6.st;
    if (b->shadow < 1 || b->shadow > 4) return;
    uint8_t kind = b->shadow_width < 100 ? 5 : 6;
    uint8_t pct = wp6_shading(b->shadow_colour);
    uint8_t e = 0xFF;
    for (uint8_t i = 0; i < st->line_style_count && e == 0xFF; ++i) {
        const Wp6LineStyle* ls = &st->line_styles[i];
        if (ls->kind == kind && ls->width[0] == b->shadow_width && ls->percent == pct) e = i;
    }
    if (e == 0xFF) {
        Wp6LineStyle* ls = &st->line_styles[0];  // the "none" entry takes the shadow's line
        *ls = BUILTIN[0];
        ls->kind = kind;
        ls->width[0] = ls->total = b->shadow_width;
        ls->percent = pct;
        e = 0;
    }
    st->slot_current[kind] = e;
    for (uint8_t side : SIDES[b->shadow]) {
        b->line[side][0] = kind;
        for (unsigned i = 0; i < 4; ++i) b->line[side][5 + i] = b->shadow_colour[i];
    }
}

void wp6_border_slots_reset()
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    for (uint8_t k = 0; k < 7; ++k) st->slot_current[k] = st->slot_announced[k];
}

Status wp6_send_border_definition()
{
    Wp6ImportState* st = wp6.st;
    wp6_options_init();
    bool changed = false;
    for (uint8_t k = 1; k <= 6; ++k) {
        if (st->slot_current[k] == st->slot_announced[k]) continue;
        const Wp6LineStyle* a = &st->line_styles[st->slot_announced[k]];
        const Wp6LineStyle* c = &st->line_styles[st->slot_current[k]];
        if (a->percent != c->percent || a->width[0] != c->width[0] || a->width[1] != c->width[1] ||
            a->width[2] != c->width[2] || a->width[3] != c->width[3])
            changed = true;
        st->slot_announced[k] = st->slot_current[k];
    }
    if (!changed) return ST_OK;
    wp6_set8(0, 0);
    for (uint8_t k = 1; k <= 6; ++k) {
        const Wp6LineStyle* ls = &st->line_styles[st->slot_current[k]];
        wp6_set16(1 + 3u * (k - 1), ls->width[0]);
        wp6_set8(3 + 3u * (k - 1), ls->percent);
    }
    wp6_set16(19, st->line_styles[st->slot_current[2]].width[1]);
    wp6_set16(21, st->line_styles[st->slot_current[3]].width[2]);
    wp6_set16(23, st->line_styles[st->slot_current[3]].width[3]);
    wp6_set16(25, st->line_styles[st->slot_current[4]].width[2]);
    return wp6_emit(TK_GROUP_DEF, TK_DEF_PARA_BORDER, 27);
}

// The fill packet: the common header, a byte, the foreground and background colours and a byte.
bool wp6_read_fill(uint16_t id, uint8_t* out9)
{
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return false;
    uint16_t n = wp6_u16(&pk);
    wp6_skip(&pk, 2u * n + 2u);
    wp6_skip(&pk, wp6_u16(&pk));
    wp6_skip(&pk, 2 + 1);
    for (unsigned i = 0; i < 9; ++i) out9[i] = wp6_u8(&pk);
    return !pk.overrun;
}

void wp6_border_entries(const Wp6Border* b, uint32_t at)
{
    for (unsigned i = 0; i < 5; ++i) {
        wp6_set8(at + 9 * i, (uint8_t)(b->line[i][0] % 7));
        for (unsigned k = 1; k < 5; ++k) wp6_set8(at + 9 * i + k, b->line[i][k]);
        for (unsigned k = 0; k < 4; ++k) wp6_set8(at + 5 + 9 * i + k, (b->flags & 0x01) ? b->common[k] : b->line[i][5 + k]);
    }
    uint8_t flags = (b->flags & 0x02) ? 0 : 0x01;
    if (b->shadow) {
        flags = (uint8_t)(flags + (b->shadow - 1) * 2);
        wp6_set16(at + 46, b->shadow_width);
        for (unsigned k = 0; k < 4; ++k) wp6_set8(at + 48 + k, b->shadow_colour[k]);
    }
    wp6_set8(at + 45, flags);
    wp6_set16(at + 52, b->value);
}

// D1/16 page, D2/3 column and D3/15 paragraph border: 253/7.
Status wp6_border_group(Wp6Group* g)
{
    uint8_t kind = g->code == WP6_PAGE ? 3 : g->code == WP6_COLUMN ? 2 : 1;
    uint8_t fill[9] = {0};
    if (g->id_count > 1) wp6_read_fill(g->ids[1], fill);
    // The group's own data: with 0x8000 border items over the packet's, with 0x4000 its own fill colours.
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 16);
    uint16_t own = wp6_u16(&c);
    Wp6Cursor items = c;
    if (own & 0x8000) {
        uint16_t length = wp6_u16(&c);
        items = wp6_cursor(c.pos, c.pos + length);
        wp6_skip(&c, length);
    }
    Wp6Border b;
    wp6_read_border(wp6_first_id(g), &b, (own & 0x8000) ? &items : nullptr);
    wp6_set8(0, kind);
    if (own & 0x4000) {
        wp6_skip(&c, 2);
        if (wp6_u16(&c) & 0x8000) {
            uint8_t colours[8];
            for (uint8_t& v : colours) v = wp6_u8(&c);
            if (!c.overrun)
                for (unsigned i = 0; i < 8; ++i) fill[i] = colours[i];
        }
    }
    for (unsigned i = 0; i < 9; ++i) wp6_set8(1 + i, fill[i]);
    wp6_border_shadow(&b);
    wp6_border_entries(&b, 10);
    if (kind == 1 && !(b.flags & 0x02)) {
        // Spacings the writer leaves at their defaults: 1/36 inch inside, and below the paragraph.
        for (unsigned side = 0; side < 3; ++side) wp6_set16(10 + 9 * side + 1, 33);
        wp6_set16(10 + 9 * 3 + 3, 33);
    }
    return wp6_emit(TK_GROUP_MARK, TK_MARK_BORDER, sizeof(BorderRecord));
}
