// wordperfect6_export_lines.cpp - line, fill and border styles: the six border line-style slots the
// source sets, and the shared definition packets (types 66, 67, 68) that boxes and lines refer to.
#include "wp6_export.h"

// Defaults of the slots: shade, width, gap, dash values.
static const Wp6LineSlot DEFAULT_SLOTS[WP6X_LINE_SLOTS] = {
    {100, 16, 0, 0, 0}, {100, 16, 16, 0, 0}, {100, 16, 0, 16, 64},
    {100, 16, 0, 16, 16}, {100, 75, 0, 0, 0}, {100, 150, 0, 0, 0},
};

void wp6x_reset_line_slots()
{
    for (unsigned i = 0; i < WP6X_LINE_SLOTS; ++i) wx.st->slots[i] = DEFAULT_SLOTS[i];
}

static uint16_t word_at(const uint8_t* d, unsigned off) { return (uint16_t)(d[off] | d[off + 1] << 8); }

// 210/17: widths and shades of the six slots, the gap of slot 1 and the dash values of slots 2 and 3.
Status wp6x_line_slots()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    for (unsigned j = 0; j < WP6X_LINE_SLOTS; ++j) {
        Wp6LineSlot* s = &st->slots[j];
        uint16_t width = word_at(d, 1 + 3 * j);
        uint8_t shade = d[3 + 3 * j];
        if (width != s->width || shade != s->shade) s->width = width, s->shade = (uint8_t)(shade | 0x80);
        auto take = [s](uint16_t* field, uint16_t v) {
            if (*field != v) *field = v, s->shade |= 0x80;
        };
        if (j == 1) take(&s->gap, word_at(d, 19));
        if (j == 2) take(&s->d1, word_at(d, 21)), take(&s->d2, word_at(d, 23));
        if (j == 3) take(&s->d1, word_at(d, 25));
    }
    return ST_OK;
}

static bool same_values(const Wp6LineSlot& a, const Wp6LineSlot& b)
{
    return (a.shade & 0x7F) == (b.shade & 0x7F) && a.width == b.width && a.gap == b.gap && a.d1 == b.d1 &&
           a.d2 == b.d2;
}

// A name block: two zero bytes, the name field, the name's characters.
static Status name_block(uint16_t field, const char* text)
{
    uint32_t at;
    Status s = wp6x_sized_begin(&at);
    if (s == ST_OK) s = wp6x_zeros(2);
    if (s == ST_OK) s = wp6x_word(field);
    for (unsigned i = 0; text && text[i] && s == ST_OK; ++i) s = wp6x_word((uint8_t)text[i]);
    return s == ST_OK ? wp6x_sized_end(at, false) : s;
}

// The line-style packet (type 66) of a slot's values under a name field and name.
static Status line_packet(const Wp6LineSlot& v, uint16_t field, const char* name, uint16_t* id)
{
    Status s = wp6x_begin_packet(9, WP6_PK_LINE_STYLE, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    uint32_t outer, lines;
    s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_sized_begin(&outer);
    if (s == ST_OK) s = name_block(field, name);
    if (s == ST_OK) s = wp6x_sized_begin(&lines);
    uint8_t n = v.gap ? 2 : 1;
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(v.gap ? (uint16_t)(v.gap + 2 * v.width) : v.width);
    if (s == ST_OK) s = wp6x_byte(n);
    for (uint8_t i = 0; i < n && s == ST_OK; ++i) {
        uint32_t line;
        s = wp6x_sized_begin(&line);
        if (s == ST_OK) s = wp6x_byte(v.d1 ? 1 : 0);
        if (s == ST_OK) s = wp6x_word(v.width);
        // The gap before a line is read from the lines after the first: both lines of a double
        // line carry it.
        if (s == ST_OK) s = wp6x_word(v.gap);
        if (s == ST_OK) s = wp6x_zeros(3);
        if (s == ST_OK) s = wp6x_byte(v.shade & 0x7F);
        // A dashed line gives its two dash values; a solid one the pattern index 0 and a zero byte,
        // as real files have it (another index would read back as a patterned line).
        if (v.d1) {
            if (s == ST_OK) s = wp6x_byte(2);
            if (s == ST_OK) s = wp6x_word(v.d2);
            if (s == ST_OK) s = wp6x_word(v.d1);
        } else if (s == ST_OK) {
            s = wp6x_zeros(2);
        }
        if (s == ST_OK) s = wp6x_sized_end(line, false);
    }
    if (s == ST_OK) s = wp6x_sized_end(lines, false);
    if (s == ST_OK) s = wp6x_sized_end(outer, false);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// The line-style packet of a slot: reused while its values are those it was written with; a slot
// changed since gets a packet of its own under the next generated name.
Status wp6x_line_style(uint8_t slot, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    if (slot >= WP6X_LINE_SLOTS) return ST_OK;
    Wp6LineSlot v = st->slots[slot];
    v.shade &= 0x7F;
    if (st->slot_ids[slot] && same_values(v, st->slot_copy[slot])) {
        *id = st->slot_ids[slot];
        return ST_OK;
    }
    char name[8] = {0};
    uint16_t field;
    if (!st->slot_ids[slot]) {
        st->slot_copy[slot] = v;
        field = (uint16_t)-(int16_t)slot;
    } else {
        ++st->line_names;
        wx.sv->format_int_alt((int16_t)st->line_names, name, 10);
        name[7] = 0;
        unsigned n = 0;
        while (name[n]) ++n;
        field = (uint16_t)(2 * n);
    }
    uint16_t got = 0;
    Status s = line_packet(v, field, name, &got);
    if (s == ST_OK) wx.st->slot_ids[slot] = *id = got;
    return s;
}

// The fill-style packet (type 67) of a shade in percent, or of a pattern.
Status wp6x_fill_style(uint8_t shade, uint8_t pattern, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    uint16_t* slot;
    uint16_t field;
    char digits[4] = {0};
    uint8_t shade_byte = shade;
    if (pattern) {
        uint8_t p = pattern > 31 ? 0 : pattern;
        slot = &st->pattern_ids[p];
        unsigned v = p + 1u;
        if (v >= 10) digits[0] = (char)('0' + v / 10), digits[1] = (char)('0' + v % 10);
        else digits[0] = (char)('0' + v);
        field = v >= 10 ? 4 : 2;
        pattern = p;
    } else {
        unsigned d = shade < 10 ? 0 : (shade + 5u) / 10 - 1;
        if (d > 9) d = 9;  // shades are percentages: above 100 is the darkest level
        slot = &st->shade_ids[d];
        field = (uint16_t)-(int16_t)d;
        shade_byte = (uint8_t)(10 * (d + 1));
    }
    if (*slot) {
        *id = *slot;
        return ST_OK;
    }
    Status s = wp6x_begin_packet(9, WP6_PK_FILL_STYLE, 1);
    if (s != ST_OK) return s;
    uint16_t got = wp6x_current_packet();
    uint32_t outer, body;
    s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_sized_begin(&outer);
    if (s == ST_OK) s = name_block(field, digits);
    if (s == ST_OK) s = wp6x_sized_begin(&body);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_byte(shade_byte);
    for (int i = 0; i < 3 && s == ST_OK; ++i) s = wp6x_byte(255);
    if (s == ST_OK) s = wp6x_byte(100);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(2);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_byte(pattern);
    if (s == ST_OK) s = wp6x_sized_end(body, false);
    if (s == ST_OK) s = wp6x_sized_end(outer, false);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK) *slot = got, *id = got;
    return s;
}

// The four sides of a box's side code, highest field first: 0 none, 1..6 slot + 1; a field whose
// slot has no width, or that names no slot, counts as none. Two heavy and two light sides in one of
// four patterns make a shadow; the heavy sides then take a light side's line.
void wp6x_box_border(uint16_t code, Wp6Border* b)
{
    Wp6ExportState* st = wx.st;
    *b = Wp6Border();
    for (int i = 0; i < 4; ++i) {
        uint8_t v = (uint8_t)((code >> (12 - 4 * i)) & 0x0F);
        if (v > WP6X_LINE_SLOTS || (v && st->slots[v - 1].width == 0)) v = 0;
        b->sides[i] = v;
    }
    uint8_t pattern = 0, light = 0, heavy5 = 0, heavies = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t v = b->sides[i];
        if (v >= 5) pattern |= (uint8_t)(8 >> i), ++heavies, heavy5 += v == 5;
        else if (v) light = light ? light : v;
    }
    uint8_t lights = 0;
    for (int i = 0; i < 4; ++i) lights += b->sides[i] >= 1 && b->sides[i] <= 4;
    if (heavies == 2 && lights == 2) {
        // The heavy sides as a bit pattern, first side highest: 0101, 0110, 1001, 1010.
        static const uint8_t DIRECTION[16] = {0, 0, 0, 0, 0, 3, 4, 0, 0, 2, 1, 0, 0, 0, 0, 0};
        uint8_t dir = DIRECTION[pattern];
        if (dir) {
            const Wp6LineSlot& s = st->slots[heavy5 == 2 ? 4 : 5];
            b->shadow = dir;
            b->shadow_width = s.width;
            b->shadow_shade = s.shade & 0x7F;
            for (int i = 0; i < 4; ++i)
                if (b->sides[i] >= 5) b->sides[i] = light;
        }
    }
    for (int i = 0; i < 4 && !b->number; ++i) b->number = b->sides[i];
    if (code == 0x0055 && b->number) b->number = 7;
}

// The border-style packet (type 68) of a border number: the ids of its line styles and its sides.
Status wp6x_border_style(const Wp6Border* b, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    uint8_t number = b->number;
    if (number == 0 || number > 7) return ST_OK;
    if (st->border_ids[number]) {
        *id = st->border_ids[number];
        return ST_OK;
    }
    uint8_t slot = number == 7 ? 4 : (uint8_t)(number - 1);
    uint8_t n = number == 7 ? 2 : 4;
    uint16_t line = 0;
    Status s = wp6x_line_style(slot, &line);
    if (s != ST_OK) return s;
    s = wp6x_begin_packet(9, WP6_PK_BORDER_STYLE, 1);
    if (s != ST_OK) return s;
    uint16_t got = wp6x_current_packet();
    s = wp6x_word(n);
    for (uint8_t i = 0; i < n && s == ST_OK; ++i) s = wp6x_word(line);
    wp6x_add_use(line, n);
    uint32_t outer, body;
    if (s == ST_OK) s = wp6x_sized_begin(&outer);
    if (s == ST_OK) s = name_block((uint16_t)-(int16_t)(number == 7 ? 9 : number), nullptr);
    if (s == ST_OK) s = wp6x_sized_begin(&body);
    if (s == ST_OK) s = wp6x_byte(number == 7 ? 0x0C : 0x0F);
    if (s == ST_OK) s = wp6x_zeros(11);
    for (int i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_word(200);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_byte(100);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(120);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_byte(100);
    if (s == ST_OK) s = wp6x_sized_end(body, false);
    if (s == ST_OK) s = wp6x_sized_end(outer, false);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    st = wx.st;
    st->border_ids[number] = *id = got;
    st->border_slots[number] = st->slots[slot];
    return ST_OK;
}

// The sides whose line differs from the border's own (or whose slot changed since): each gets its
// own line-style packet; the bits say which.
Status wp6x_border_sides(const Wp6Border* b, uint8_t* bits, uint16_t ids[4], uint8_t* count)
{
    Wp6ExportState* st = wx.st;
    *bits = 0;
    *count = 0;
    uint8_t number = b->number;
    if (number == 0 || number > 7) return ST_OK;
    uint8_t own = number == 7 ? 5 : number;
    for (int i = 0; i < 4; ++i) {
        uint8_t v = b->sides[i];
        if (v == 0 || (number == 7 && i < 2)) continue;
        Wp6LineSlot now = st->slots[v - 1];
        if (v == own && same_values(now, st->border_slots[number])) continue;
        uint16_t id = 0;
        Status s = wp6x_line_style((uint8_t)(v - 1), &id);
        if (s != ST_OK) return s;
        *bits |= (uint8_t)(8 >> i);
        ids[(*count)++] = id;
    }
    return ST_OK;
}
