// ww_import_sprm.cpp - Word for Windows import: the property codes and their effect on the
// paragraph, character, section and table records, with the defaults and the character merge.
#include "ww_import.h"

// ---- character records -------------------------------------------------------------------------


static void set_look(uint8_t* c, uint16_t mask, uint16_t value)
{
    // Bits of value outside mask are dropped and the other bits of the look word survive, so a
    // caller can pass an operand shifted into place without trimming it first.
    uint8_t at = ww.v1 ? WW1C_LOOK : WW2C_LOOK;
    ww_put16(c + at, (uint16_t)((ww_get16(c + at) & ~mask) | (value & mask)));
}

// Clears WW_CHP_MAX bytes whichever generation is loaded, so c must have room for that many. The
// font and size are then stored as single bytes, which is enough because the loop has just zeroed
// everything around them.
void ww_chp_defaults(uint8_t* c)
{
    for (int i = 0; i < WW_CHP_MAX; ++i) c[i] = 0;
    if (ww.v1) {
        c[WW1C_FONT] = 2;
        c[WW1C_SIZE] = 24;
    } else {
        c[WW2C_FONT] = 2;
        c[WW2C_SIZE] = 24;
    }
}

// Toggles the attribute bits the delta has, takes the fields it selects, and its picture position.
void ww_chp_merge(uint8_t* base, const uint8_t* d, bool keep_hidden)
{
    if (ww.v1) {
        // The low ten bits of the 1.x word are toggles and the top six select fields. The toggles
        // are XORed, so an attribute set in both base and delta comes out clear. With keep_hidden
        // the two hidden bits leave the mask and base keeps its own.
        uint16_t mask = keep_hidden ? (uint16_t)(0x03FF & ~(WWC_HIDDEN | WWC_HIDDEN2)) : (uint16_t)0x03FF;
        uint16_t a = (uint16_t)(ww_get16(base) ^ (ww_get16(d) & mask));
        uint8_t sel = d[1] & 0xFC;
        // The selectors are ORed into base as well, so base gathers which fields any merged delta
        // has set.
        a = (uint16_t)(a | (uint16_t)sel << 8);
        ww_put16(base, a);
        uint16_t look = ww_get16(base + WW1C_LOOK), dl = ww_get16(d + WW1C_LOOK);
        if (sel & 0x04) look = (uint16_t)((look & ~0x0F00) | (dl & 0x0F00));
        if (sel & 0x08) ww_put16(base + WW1C_FONT, ww_get16(d + WW1C_FONT));
        if (sel & 0x10) base[WW1C_SIZE] = d[WW1C_SIZE];
        if (sel & 0x20) look = (uint16_t)((look & ~0x7000) | (dl & 0x7000));
        if (sel & 0x40) base[WW1C_POSITION] = d[WW1C_POSITION];
        if (sel & 0x80) look = (uint16_t)((look & ~0x003F) | (dl & 0x003F));
        ww_put16(base + WW1C_LOOK, look);
        // The picture position has no selector: it is copied every time, so a delta holding zero
        // there clears the one in base.
        for (int i = 0; i < 4; ++i) base[WW1C_PICTURE + i] = d[WW1C_PICTURE + i];
        return;
    }
    // The 2.x word has twelve toggle bits and no selectors; these sit in a byte of their own, one
    // bit per field, and are gathered in base in the same way.
    uint16_t mask = keep_hidden ? (uint16_t)(0x0FFF & ~(WWC_HIDDEN | WWC_HIDDEN2)) : (uint16_t)0x0FFF;
    ww_put16(base, (uint16_t)(ww_get16(base) ^ (ww_get16(d) & mask)));
    uint8_t sel = d[WW2C_SELECT];
    base[WW2C_SELECT] |= sel;
    // Three selectors share the look word, so it is changed in a local copy and stored once after
    // the last of them.
    uint16_t look = ww_get16(base + WW2C_LOOK), dl = ww_get16(d + WW2C_LOOK);
    if (sel & 0x01) look = (uint16_t)((look & ~0x1F00) | (dl & 0x1F00));
    if (sel & 0x02) ww_put16(base + WW2C_FONT, ww_get16(d + WW2C_FONT));
    if (sel & 0x04) ww_put16(base + WW2C_SIZE, ww_get16(d + WW2C_SIZE));
    if (sel & 0x08) look = (uint16_t)((look & ~0xE000) | (dl & 0xE000));
    if (sel & 0x10) base[WW2C_POSITION] = d[WW2C_POSITION];
    if (sel & 0x20) look = (uint16_t)((look & ~0x003F) | (dl & 0x003F));
    if (sel & 0x40) ww_put16(base + WW2C_LANGUAGE, ww_get16(d + WW2C_LANGUAGE));
    ww_put16(base + WW2C_LOOK, look);
    for (int i = 0; i < 4; ++i) base[WW2C_PICTURE + i] = d[WW2C_PICTURE + i];
}

// The Japanese 1.x edition stores character deltas in the 18-byte layout.
void ww_chp_from_2x(uint8_t* out, const uint8_t* in)
{
    // Bit 2 and the bits above 9 are not copied across. Strike is carried separately, from
    // WWC_STRIKE to WWC_STRIKE2, the bit that codes 53 and 62 use in 1.x.
    uint16_t a = ww_get16(in);
    uint16_t r = (uint16_t)(a & 0x03FB);
    if (a & WWC_STRIKE) r |= WWC_STRIKE2;
    // Six selectors move to bits 10 to 15, where the 1.x branch of ww_chp_merge tests them: the
    // font selector 0x02 becomes 0x0800, which is 0x08 in the high byte. The language selector
    // 0x40 is dropped, as the 1.x branch merges no language.
    r = (uint16_t)(r | (uint16_t)(in[WW2C_SELECT] & 0x3F) << 10);
    // out is cleared before the remaining fields are read from in, so the two must be separate
    // buffers, and out needs WW_CHP_MAX bytes.
    for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = 0;
    ww_put16(out, r);
    ww_put16(out + WW1C_FONT, ww_get16(in + WW2C_FONT));
    out[WW1C_SIZE] = in[WW2C_SIZE];
    out[WW1C_POSITION] = in[WW2C_POSITION];
    uint16_t l = ww_get16(in + WW2C_LOOK);
    // Repacks the look word: bits 0 to 5 and 8 to 11 stay, bit 7 moves to 6, bits 13 to 15 move to
    // 12 to 14, and bit 6 moves to 15. So 0xE000 becomes 0x7000, the field that selector 0x20
    // takes in the 1.x merge. Bit 12 is lost.
    uint16_t w = (uint16_t)((l & 0x3F) | ((l >> 1) & 0x40) | (l & 0x0F00) | (((l >> 13) & 7) << 12) | ((l & 0x40) << 9));
    ww_put16(out + WW1C_LOOK, w);
    // With 0x0800 set in the attribute word the picture position is not carried over and becomes
    // 0.
    uint32_t pic = (a & 0x0800) ? 0 : ww_get32(in + WW2C_PICTURE);
    ww_put32(out + WW1C_PICTURE, pic);
}

// ---- defaults -------------------------------------------------------------------------------------

void ww_para_defaults(WwPara* p)
{
    WwPara z = WwPara();
    *p = z;
    // The same value that code 20 puts back when its operand is 0.
    p->line = 240;
    p->dist_x = ww.v1 ? 51 : 20;
}

// Replaces the whole section record, so it has to run before the section's own codes are applied.
// It reads doc_start and, for 1.x, the document properties, which must be in place by then.
// Paragraph tabs are measured from the left margin set here.
void ww_sect_defaults()
{
    WwImportState* st = ww.st;
    WwSection s = WwSection();
    s.break_kind = st->doc_start ? 0 : 2;
    s.page_start = 1;
    s.page_x = s.page_y = 720;
    s.header_top = s.footer_bottom = 720;
    s.line_distance = 270;
    // Without a start code numbering starts at 1 (the code stores the start less one).
    s.line_start = 1;
    s.column_spacing = 720;
    s.columns = 1;
    s.endnotes = ww.v1 ? 0 : 1;
    s.height = 15840;
    s.width = 12240;
    s.left = s.right = 1800;
    s.top = s.bottom = 1440;
    if (ww.v1) {
        // 1.x keeps the page in the document properties.
        const uint8_t* d = st->dop;
        // A zero in the document properties leaves the default above in force, for the page size
        // and the four margins. The gutter is taken as it is, zero included.
        if (ww_get16(d + 10)) s.height = (int16_t)ww_get16(d + 10);
        if (ww_get16(d + 12)) s.width = (int16_t)ww_get16(d + 12);
        if (ww_get16(d + 14)) s.top = (int16_t)ww_get16(d + 14);
        if (ww_get16(d + 16)) s.left = (int16_t)ww_get16(d + 16);
        if (ww_get16(d + 18)) s.bottom = (int16_t)ww_get16(d + 18);
        if (ww_get16(d + 20)) s.right = (int16_t)ww_get16(d + 20);
        s.gutter = (int16_t)ww_get16(d + 22);
        s.orientation = (d[0] & 0x80) ? 1 : 0;
    }
    st->sect = s;
}

// ---- decoders -------------------------------------------------------------------------------------

static const uint8_t kBorderWidth[7] = {0, 17, 48, 46, 17, 76, 150};

// The tests run in order of priority: 0x4000 wins over everything, then any of the low three bits,
// and only then does the field in bits 6 to 8 decide. For example 0x0180 has 6 in that field and
// gives kind 4, while 0x0181 gives 2.
static uint8_t short_border_kind(uint16_t a)
{
    if (a & 0x4000) return 7;
    if (a & 7) return 2;
    switch ((a >> 6) & 7) {
    case 0: return 0;
    case 1:
    case 7: return 1;
    case 6: return 4;
    default: return 5;
    }
}

// Decodes a border descriptor for one side into the border word (sides 0..3) or the fifth kind.
static void border_descriptor(uint16_t b, uint8_t side, uint16_t* word, uint8_t* fifth, uint16_t* widest,
                              uint8_t* colour, int16_t* spacing)
{
    // Bit 0x20 overrides the rest: the whole word is assigned 7, replacing the sides gathered so
    // far, and the fifth kind, width, colour and spacing are left as they were.
    if (b & 0x20) {
        *word = 7;
        return;
    }
    // Bits 0 to 2 are the width and bits 3 and 4 the type, and together they choose the kind. For
    // example 0x0009 has width 1 and type 1 and gives kind 1; 0x0013 has width 3 and type 2 and
    // gives kind 6. The kind stays within 0 to 6, the range of kBorderWidth.
    uint8_t w = b & 7, t = (b >> 3) & 3, kind;
    switch (t) {
    case 0: kind = w == 6 ? 4 : w == 7 ? 3 : 0; break;
    case 1: kind = w == 6 ? 3 : w == 7 ? 4 : w >= 3 ? 5 : 1; break;
    case 2: kind = w >= 3 ? 6 : 5; break;
    default: kind = 2; break;
    }
    static const uint8_t shift[4] = {0, 4, 8, 12};
    // The kind is ORed into its side's four bits, not stored over them, which is why
    // row_definition and cell_borders start from a zero word.
    if (side < 4) *word = (uint16_t)(*word | (uint16_t)kind << shift[side]);
    else if (fifth) *fifth = kind;
    // widest only grows here, so one variable can collect the maximum over several sides;
    // row_definition resets it for each row.
    if (widest && kBorderWidth[kind] > *widest) *widest = kBorderWidth[kind];
    uint8_t c = (uint8_t)((b >> 6) & 0x1F);
    // Colour 0 is reported as 1, so a caller that asks for the colour does not get 0 from a
    // decoded descriptor.
    if (colour) *colour = c ? c : 1;
    // The top five bits are a signed count, so b is made signed before the shift: 0x0800 gives 17
    // and 0xF800 gives -17.
    if (spacing) *spacing = (int16_t)(((int16_t)b >> 11) * 17);
}

// For callers that want the word alone. With no place for the fifth kind, side 4 changes nothing
// unless bit 0x20 is set.
void ww_border_descriptor(uint16_t b, uint8_t side, uint16_t* word) { border_descriptor(b, side, word, nullptr, nullptr, nullptr, nullptr); }

// Percentage of foreground for each pattern number; shading_percent turns away numbers past the
// end before indexing.
static const uint8_t kDensity[26] = {0, 100, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90,
                                     60, 60, 60, 60, 60, 60, 30, 30, 30, 30, 30, 30};
// Darkness in percent for each colour number; 0 and any number past the end are dealt with in
// shading_percent.
static const uint8_t kDarkness[18] = {0, 100, 80, 20, 30, 40, 60, 5, 0, 90, 50, 60, 70, 70, 60, 40, 10, 0};

// Mixes the darkness of the two colours, weighted by the pattern's density. Colour 0 stands for 1
// in front and 8 behind, so pattern 5 with both colours 0 gives 100 * 25 / 100 + 75 * 0 / 100 =
// 25. The weights add up to 100, so the result never exceeds 100. A pattern above 25 gives 0.
static uint8_t shading_percent(uint8_t p, uint8_t f, uint8_t g)
{
    if (p > 25) return 0;
    if (f == 0) f = 1;
    if (g == 0) g = 8;
    uint32_t dens = kDensity[p];
    uint32_t df = f < 18 ? kDarkness[f] : 0, dg = g < 18 ? kDarkness[g] : 0;
    return (uint8_t)(df * dens / 100 + (100 - dens) * dg / 100);
}

// The operand is a length byte, a count of deletions with two bytes each, a count of additions,
// the added positions as words, then one kind byte per addition. The deletions are stepped over.
// With one of each, the addition count is at op[4], the position at op[5] and the kind at op[7].
static void tab_changes(const uint8_t* op, uint32_t avail)
{
    WwPara* p = &ww.st->para;
    if (avail < 2) return;
    uint32_t at = 1;  // past the total length byte
    uint8_t del = op[at++];
    at += 2u * del;
    if (at >= avail) return;
    uint8_t add = op[at++];
    uint32_t pos_at = at, kind_at = at + 2u * add;
    int16_t left = ww.st->sect.left;
    for (uint8_t i = 0; i < add && p->tab_count < WW_TABS; ++i) {
        // A position that is cut off ends the list, while a missing kind byte just reads as 0.
        if (pos_at + 2u * i + 2 > avail) break;
        WwTab* t = &p->tabs[p->tab_count++];
        // Stored positions include the section's left margin, so the section must be set up before
        // its paragraphs' tabs are read.
        t->pos = (int16_t)(left + (int16_t)ww_get16(op + pos_at + 2u * i));
        t->kind = kind_at + i < avail ? op[kind_at + i] : 0;
        t->origin = 4;
    }
}

// Replaces the row layout in the table record: cell count, widths, merges and borders. After the
// length word and the count come n + 1 cell bounds, then one descriptor per cell, eight bytes in
// 1.x and ten in 2.x.
static void row_definition(const uint8_t* op, uint32_t avail)
{
    WwTable* t = &ww.st->table;
    if (avail < 3) return;
    uint16_t L = ww_get16(op);
    uint32_t len = (uint32_t)L + 2 > avail + 1 ? avail : (uint32_t)L + 1;  // bytes from the length word on
    uint8_t n = op[2];
    if (n > WW_CELLS) n = WW_CELLS;
    t->widest = 0;
    t->cell_count = n;
    uint32_t bounds = 3;
    // n cells need n + 1 bounds. If they do not all fit, the count falls to what the whole bounds
    // present can delimit: with len 9 there are (9 - 3) / 2 = 3 bounds, hence 2 cells.
    if (bounds + 2u * (n + 1u) > len) {
        n = len > bounds ? (uint8_t)((len - bounds) / 2u) : 0;
        n = n ? (uint8_t)(n - 1) : 0;
        t->cell_count = n;
    }
    int16_t b0 = n ? (int16_t)ww_get16(op + bounds) : 0;
    // A first bound of zero or less leaves the table's left edge as it was, for instance as code
    // 147 set it.
    if (b0 > 0) t->left = b0;
    for (uint8_t i = 0; i < n; ++i)
        t->width[i] = (int16_t)(ww_get16(op + bounds + 2u * (i + 1)) - ww_get16(op + bounds + 2u * i));
    // Cleared for every possible cell, not just the n in this row, so no merge mark of a longer
    // earlier row remains.
    for (uint8_t i = 0; i < WW_CELLS; ++i) t->merge[i] = 0;
    uint32_t at = bounds + 2u * (n + 1u);
    uint8_t first = 0;
    for (uint8_t i = 0; i < n; ++i) {
        t->kind_top[i] = t->kind_left[i] = t->kind_bottom[i] = t->kind_right[i] = 0;
        if (ww.v1) {
            uint16_t v[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                if (at + 2 <= len) v[k] = ww_get16(op + at);
                else if (at + 1 == len) v[k] = op[at];
                at += 2;
            }
            t->kind_top[i] = short_border_kind(v[0]);
            t->kind_left[i] = short_border_kind(v[1]);
            t->kind_bottom[i] = short_border_kind(v[2]);
            t->kind_right[i] = short_border_kind(v[3]);
            continue;
        }
        if (at + 2 > len) break;
        uint16_t flags = ww_get16(op + at);
        // Flag 1 opens a merged run and flag 2 continues it. The opening cell counts its followers
        // and each follower gets 0x80, so flags 1, 2, 2 give 2, 0x80, 0x80. The count stops at
        // 0x7F to stay distinct from that mark.
        if (flags & 1) first = i;
        if ((flags & 2) && first < i) {
            if (t->merge[first] < 0x7F) t->merge[first]++;
            t->merge[i] = 0x80;
        }
        uint16_t word = 0;
        static const uint8_t side_of[4] = {2, 0, 3, 1};  // top, left, bottom, right
        t->border_colour[i] = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t d = at + 2 + 2u * k;
            if (d + 2 <= len) {
                uint16_t v = ww_get16(op + d);
                // A cell keeps one colour for all four sides: the last side with a colour other
                // than 0 wins.
                if (v && !(v & 0x20) && ((v >> 6) & 0x1F)) t->border_colour[i] = (uint8_t)((v >> 6) & 0x1F);
            }
            if (d + 2 <= len) border_descriptor(ww_get16(op + d), side_of[k], &word, nullptr, &t->widest, nullptr, nullptr);
            else if (d + 1 == len) border_descriptor(op[d], side_of[k], &word, nullptr, &t->widest, nullptr, nullptr);
        }
        t->kind_left[i] = (uint8_t)(word & 0xF);
        t->kind_right[i] = (uint8_t)((word >> 4) & 0xF);
        t->kind_top[i] = (uint8_t)((word >> 8) & 0xF);
        t->kind_bottom[i] = (uint8_t)((word >> 12) & 0xF);
        // The flag word and four border words make ten bytes.
        at += 10;
    }
}

// Changes chosen sides of the cells from first up to but not including end: 1 and 3 touch cells 1
// and 2. The range is cut at cell_count, so the row definition has to come earlier in the list to
// have any cells to change.
static void cell_borders(const uint8_t* op, uint32_t avail)
{
    WwTable* t = &ww.st->table;
    if (avail < 5) return;
    uint8_t first = op[0], end = op[1], sides = op[2];
    uint16_t d = ww_get16(op + 3);
    for (uint32_t i = first; i < end && i < t->cell_count; ++i) {
        uint16_t w = 0;
        if ((sides & 0x0F) && !(d & 0x20)) t->border_colour[i] = (uint8_t)((d >> 6) & 0x1F);
        // Each side is decoded into a cleared word and picked out of its own four bits, the same
        // packing as in row_definition.
        if (sides & 0x01) { w = 0; border_descriptor(d, 2, &w, nullptr, &t->widest, nullptr, nullptr); t->kind_top[i] = (uint8_t)((w >> 8) & 0xF); }
        if (sides & 0x02) { w = 0; border_descriptor(d, 0, &w, nullptr, &t->widest, nullptr, nullptr); t->kind_left[i] = (uint8_t)(w & 0xF); }
        if (sides & 0x04) { w = 0; border_descriptor(d, 3, &w, nullptr, &t->widest, nullptr, nullptr); t->kind_bottom[i] = (uint8_t)((w >> 12) & 0xF); }
        if (sides & 0x08) { w = 0; border_descriptor(d, 1, &w, nullptr, &t->widest, nullptr, nullptr); t->kind_right[i] = (uint8_t)((w >> 4) & 0xF); }
    }
}

// ---- the code table ---------------------------------------------------------------------------------

// Length of the entry (code byte included), from the code and its operand.
static uint32_t code_length(uint8_t code, const uint8_t* op, uint32_t avail)
{
    // An absent operand counts as length 0, which still gives an entry of two bytes.
    uint8_t b0 = avail ? op[0] : 0;
    switch (code) {
    case 3: case 15: case 23: case 78: return (uint32_t)b0 + 2;
    case 155: return ww.v1 ? 2 : (uint32_t)b0 + 2;
    // The length word gives the entry's size less two: 28 means 30 bytes, the code and 29 of
    // operand, which agrees with the len that row_definition works out.
    case 152: return (avail >= 2 ? (uint32_t)ww_get16(op) : 0) + 2;
    case 154: return ww.v1 ? 2 : (avail >= 2 ? (uint32_t)ww_get16(op) : 0) + 2;
    case 16: case 17: case 18: case 19: case 20: case 21: case 22:
    case 26: case 27: case 28: case 30: case 31: case 32: case 33: case 34: case 35: case 36:
    case 68: case 71: case 72: case 96: case 97: case 98: case 99: case 115: case 116:
    case 119: case 120: case 129: case 130: case 131: case 132: case 135: case 136:
    case 146: case 147: case 148: case 153: case 159: case 161: case 162:
        return 3;
    case 38: case 39: case 40: case 41: case 42: case 43: case 45: case 47: case 48: case 49:
    case 123: case 124: case 139: case 140: case 141: case 142: case 143: case 144: case 145:
        return ww.v1 ? 2 : 3;
    case 70: case 164: return 4;
    case 158: case 160: return 5;  // both generations: a 4-byte operand, skipped
    case 157: return ww.v1 ? 2 : 6;
    case 163: return 6;
    case 95: return 14;
    // Codes not listed count as having one operand byte, so the walk steps over them and goes on.
    default: return 2;
    }
}

// Without 0x80 the low bit of op sets or clears the attribute. With it the attribute is relative
// to what the record holds: 0x81 inverts it and 0x80 leaves it alone.
static void char_bit(uint16_t bit, uint8_t op)
{
    uint8_t* c = ww.st->chp;
    uint16_t a = ww_get16(c);
    if (op & 0x80) {
        if (op & 1) a ^= bit;
    } else if (op & 1) {
        a |= bit;
    } else {
        a = (uint16_t)(a & ~bit);
    }
    ww_put16(c, a);
}

// No mark is made while the style sheet is being read, so styles do not count as a frame change in
// the text.
static void frame_changed()
{
    if (!ww.st->style_sheet_mode) ww.st->para.frame_changed = 1;
}

// apply_one only ever sets these, so a caller that wants to know what one list touched must clear
// them first.
uint8_t ww_codes_beyond_para, ww_codes_beyond_table;

static void apply_one(uint8_t code, const uint8_t* op, uint32_t avail, const uint8_t* layout)
{
    WwImportState* st = ww.st;
    // The codes up to 49 change the paragraph alone; those from 146 on the table (and the paragraph).
    if (code > 49) {
        ww_codes_beyond_para = 1;
        if (code < 146) ww_codes_beyond_table = 1;
    }
    WwPara* p = &st->para;
    WwSection* s = &st->sect;
    WwTable* t = &st->table;
    uint8_t* c = st->chp;
    uint8_t b = avail ? op[0] : 0;
    // With a single operand byte w falls back to that byte, and with none to 0; a full word is
    // signed.
    int16_t w = avail >= 2 ? (int16_t)ww_get16(op) : (int16_t)b;
    bool v1 = ww.v1;
    switch (code) {
    case 5:
        if (v1) p->align = b == 1 ? 4 : b == 2 ? 1 : b == 3 ? 2 : 0;
        else p->align = b == 1 ? 2 : b == 2 ? 3 : b == 3 ? 1 : 0;
        break;
    // The flag codes set or clear their flag: a style's delta may clear what its base set.
    case 6: p->layout = (uint8_t)(b ? p->layout | 0x08 : p->layout & ~0x08); break;
    case 7: p->keep = (uint8_t)(b ? p->keep | 0x02 : p->keep & ~0x02); break;
    case 8: p->keep = (uint8_t)(b ? p->keep | 0x04 : p->keep & ~0x04); break;
    case 9: p->page_break_before = b ? 1 : 0; break;
    case 14: p->layout = (uint8_t)(b ? p->layout | 0x20 : p->layout & ~0x20); break;
    case 15: tab_changes(op, avail); break;
    case 16: p->right = w; break;
    case 17:
        p->left = w;
        // A left indent also adds a tab where the first line starts. It uses the first-line value
        // known so far, which is why code 19 recomputes the newest tab. With a section margin of
        // 1800, left 720 and first 0 the tab is at 2520; first -360 then moves it to 2160.
        if (p->tab_count < WW_TABS) {
            WwTab* tab = &p->tabs[p->tab_count++];
            tab->pos = (int16_t)(s->left + p->left + p->first);
            tab->kind = 0;
            tab->origin = 0;
        }
        break;
    case 18: p->left = (int16_t)(p->left + w); break;
    case 19:
        p->first = w;
        if (p->left && p->tab_count) p->tabs[p->tab_count - 1].pos = (int16_t)(s->left + p->left + p->first);
        break;
    case 20: p->line = w ? w : 240; break;
    case 21: p->before = w; break;
    case 22: p->after = w; break;
    case 24: p->in_table = b ? 1 : 0; break;
    case 25: p->row_end = b ? 1 : 0; break;
    case 26: p->frame_x = w >= 0 ? w : w == -4 ? -2 : w == -8 ? -1 : 0; p->framed = 1; break;
    case 27: p->frame_y = w; p->framed = 1; break;
    case 28: p->frame_width = w; p->framed = 1; break;
    case 29: p->anchor_v = (b >> 4) & 3; p->anchor_h = (b >> 6) & 3; p->framed = 1; break;
    case 30: case 31: case 32: case 33: case 34: case 35:
        // In 1.x the border word holds a single kind that each of these codes replaces, and the
        // flags tell which sides have been given. Code 30 with kind 0 adds no flag.
        if (v1) {
            static const uint8_t flag1[6] = {0x01, 0x04, 0x02, 0x08, 0x40, 0x10};
            uint8_t k = short_border_kind((uint16_t)w);
            if (k == 7) k = 3;
            p->border_word = k;
            if (code != 30 || k) p->border_flags |= flag1[code - 30];
        } else {
            p->border_word = short_border_kind((uint16_t)w);
            p->border_flags |= (uint8_t)(1 << (code - 30));
        }
        frame_changed();
        break;
    case 36:
        p->dist_x = p->dist_y = w;
        if (st->table_open && !v1) frame_changed();
        break;
    case 38: case 39: case 40: case 41: case 42: case 43: {
        if (v1) break;
        // Side and flag for codes 38 to 43; 43 acts on the same side as 39. Side 4 goes to
        // border5, but it also indexes border_colour and border_space, so both need five entries.
        static const uint8_t side[6] = {2, 0, 3, 1, 4, 0};
        static const uint8_t flag[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x02};
        uint8_t sd = side[code - 38];
        border_descriptor((uint16_t)w, sd, &p->border_word, &p->border5, &p->widest, &p->border_colour[sd],
                          &p->border_space[sd]);
        p->border_flags |= flag[code - 38];
        break;
    }
    case 47:
        if (v1) break;
        // Pattern in the top six bits, back colour in the next five, fore colour in the lowest
        // five: 0x1400 is pattern 5 with both colours 0, which makes 25 percent.
        p->shade_pattern = (uint8_t)(((uint16_t)w >> 10) & 0x3F);
        p->shade_fore = (uint8_t)(w & 0x1F);
        p->shade_back = (uint8_t)(((uint16_t)w >> 5) & 0x1F);
        p->shade_percent = shading_percent(p->shade_pattern, p->shade_fore, p->shade_back);
        break;
    case 48: if (!v1) p->dist_y = w; break;
    case 49: if (!v1) p->dist_x = w; break;
    // Codes 53 to 55 keep just the low bit, so unlike 60 to 67 they cannot invert.
    case 53: char_bit(v1 ? WWC_STRIKE2 : WWC_STRIKE, (uint8_t)(b & 1)); break;
    case 54: char_bit(WWC_REVISION, (uint8_t)(b & 1)); break;
    case 55: char_bit(WWC_HIDDEN2, (uint8_t)(b & 1)); break;
    case 57: {
        uint16_t a = ww_get16(c);
        if (v1) {
            a = (uint16_t)(a & ~(0x0001 | 0x0002 | 0x0008 | 0x0004 | 0x0100 | 0x0020 | 0x0040 | 0x0080));
            ww_put16(c, a);
            set_look(c, 0x7000, 0);
        } else {
            a = (uint16_t)(a & ~(0x0001 | 0x0002 | 0x0008 | 0x0400 | 0x0100 | 0x0020 | 0x0040 | 0x0080 | 0xE000));
            ww_put16(c, a);
        }
        break;
    }
    case 58: {
        // The character record goes back to that of the paragraph's style, so p->style must be set
        // by now. The special bit belongs to the text itself and is put back afterwards.
        uint16_t special = (uint16_t)(ww_get16(c) & WWC_SPECIAL);
        ww_style_chp(p->style, c);
        ww_put16(c, (uint16_t)((ww_get16(c) & ~WWC_SPECIAL) | special));
        break;
    }
    case 60: char_bit(WWC_BOLD, b); break;
    case 61: char_bit(WWC_ITALIC, b); break;
    case 62: char_bit(v1 ? WWC_STRIKE2 : WWC_STRIKE, b); break;
    case 63: char_bit(WWC_OUTLINE, b); break;
    case 64: char_bit(WWC_REVISION, b); break;
    case 65: char_bit(WWC_SMALL_CAPS, b); break;
    case 66: char_bit(WWC_CAPS, b); break;
    case 67: char_bit(WWC_HIDDEN2, b); break;
    case 68: ww_put16(c + (v1 ? WW1C_FONT : WW2C_FONT), (uint16_t)w); break;
    case 69: if (v1) set_look(c, 0x7000, (uint16_t)(b << 12)); else set_look(c, 0xE000, (uint16_t)(b << 13)); break;
    case 71: set_look(c, 0x003F, (uint16_t)w); break;
    case 73: case 75: case 77:
        if (v1) set_look(c, 0x0F00, (uint16_t)(b << 8)); else set_look(c, 0x1F00, (uint16_t)(b << 8));
        break;
    case 74: if (v1) c[WW1C_SIZE] = b; else ww_put16(c + WW2C_SIZE, b); break;
    case 76: c[v1 ? WW1C_POSITION : WW2C_POSITION] = b; break;
    case 78: {
        uint32_t n = b;
        // The bytes overwrite the start of the record, limited to the record size and to the bytes
        // that follow the count; the rest of the record keeps its values.
        if (n > ww.chp_size) n = ww.chp_size;
        if (n + 1 > avail) n = avail ? avail - 1 : 0;
        for (uint32_t i = 0; i < n; ++i) c[i] = op[1 + i];
        break;
    }
    case 117: s->break_kind = b; break;
    case 118: s->title_page = b; if (b) s->first_header = 1; break;
    case 119: s->columns = (uint8_t)(w + 1); break;
    case 120: s->column_spacing = w; break;
    case 122: s->page_format = (uint16_t)(1u << (b & 15)); break;
    case 123: case 140: if (!v1) s->height = w; break;
    case 124: case 139: if (!v1) s->width = w; break;
    case 125: s->restart = b; break;
    case 126: s->endnotes = b; break;
    case 127: s->line_kind = (uint16_t)(1u << (b & 15)); break;
    case 128: st->header_flags = b; break;
    case 129: if (w) s->line_step = w; else s->line_kind = 0; if (!s->line_kind) s->line_kind = 1; break;
    case 130: s->line_distance = w; break;
    case 131: s->header_top = w; break;
    case 132: s->footer_bottom = w; break;
    case 133: s->line_between = b; break;
    case 134: s->valign = b; break;
    case 135: s->line_start = (int16_t)(w + 1); break;
    case 136: s->page_start = w; break;
    case 137: if (!v1) s->orientation = b; break;
    case 141: if (!v1) s->left = w; break;
    case 142: if (!v1) s->right = w; break;
    case 143: if (!v1) s->top = w; break;
    case 144: if (!v1) s->bottom = w; break;
    case 145: if (!v1) s->gutter = w; break;
    case 146: t->justify = w == 1 ? 2 : w == 2 ? 1 : 0; break;
    case 147: t->left = w; break;
    case 148: t->gap = w; break;
    case 152: row_definition(op, avail); break;
    case 154: if (!v1) row_definition(op, avail); break;
    case 153: t->row_height = w; break;
    case 155:
        if (v1 || avail < 3) break;
        // The first cell's shading word also gives the paragraph its percentage.
        p->shade_percent = shading_percent((uint8_t)(ww_get16(op + 1) >> 10), (uint8_t)(ww_get16(op + 1) & 0x1F),
                                           (uint8_t)((ww_get16(op + 1) >> 5) & 0x1F));
        // b counts bytes and each cell takes two, so b of 4 shades cells 0 and 1. Cells without a
        // word keep their shading.
        for (uint32_t i = 0; i < t->cell_count && 2 * i < b && 1 + 2 * i + 2 <= avail; ++i) {
            uint16_t v = ww_get16(op + 1 + 2 * i);
            t->shade[i] = (uint8_t)(v >> 10);
            t->fore[i] = (uint8_t)(v & 0x1F);
            t->back[i] = (uint8_t)((v >> 5) & 0x1F);
        }
        break;
    case 157: case 163: if (!v1) cell_borders(op, avail); break;
    default: break;
    }
    // Outside the style sheet, a frame or border code marks the frame as changed when the layout
    // has bit 0x04 in its first byte.
    if (layout && code >= 26 && code <= (v1 ? 35 : 47) && !st->style_sheet_mode && (layout[0] & 0x04))
        p->frame_changed = 1;
    // Runs after every code, so a marked frame still without a width takes the one from the layout
    // at once; a later code 28 replaces it. A layout that is passed must have at least four bytes.
    if (!v1 && layout && p->frame_changed == 1 && p->frame_width == 0) p->frame_width = (int16_t)ww_get16(layout + 2);
}

// Applies a list of property codes; a code 0 or one beyond the table ends it. An entry whose
// operand runs past the list is applied with the bytes that exist.
void ww_apply_codes(const uint8_t* codes, uint32_t length, const uint8_t* layout)
{
    uint8_t last = ww.v1 ? 163 : 165;
    uint32_t at = 0;
    while (at < length) {
        uint8_t code = codes[at];
        if (code == 0 || code > last) break;
        // Counts what follows the code byte, and can be 0 when the list ends in a bare code.
        uint32_t avail = length - at - 1;
        uint32_t n = code_length(code, codes + at + 1, avail);
        if (n < 2) n = 2;
        // The handler sees its own entry's operand and no more, cut at the end of the list: code
        // 16 with one byte left gets avail 1 and uses that byte as its value. Adding n then
        // carries at past length and ends the loop.
        apply_one(code, codes + at + 1, n - 1 < avail ? n - 1 : avail, layout);
        at += n;
    }
}
