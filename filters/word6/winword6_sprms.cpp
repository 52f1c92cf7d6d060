// winword6_sprms.cpp - the property codes of Word 6/7: operand sizes and their effect on the
// character, paragraph, section and table-row images.
#include <string.h>

#include "tokens.h"
#include "winword6_import.h"

// Operand size of each code: a byte count, VAR (a length byte, then that many bytes) or VAR2
// (a 16-bit length, then one byte less than it).
enum : uint8_t { VAR = 0xFE, VAR2 = 0xFD };
// Maps a property code to the length of its operand for apply_properties. VAR and VAR2 are
// markers, not lengths: they tell the caller to read the length from the list. The sizes must be
// right even for codes apply_one ignores, because one wrong size makes the walk take operand bytes
// for the codes that follow.
static uint8_t operand_size(uint8_t code)
{
    switch (code) {
    case 3: case 12: case 15: case 23: case 68: case 74: case 81: case 82: case 103: case 105: case 106:
    case 108: case 113: case 114: case 115: case 116: case 120: case 133: case 191:
        return VAR;
    case 188: case 190: return VAR2;
    case 83: return 0;
    case 2: case 16: case 17: case 18: case 19: case 21: case 22: case 26: case 27: case 28:
    case 45: case 46: case 47: case 48: case 49: case 69: case 72: case 80: case 93: case 96: case 97:
    case 99: case 101: case 107: case 109: case 110: case 111: case 112: case 140: case 141: case 144:
    case 145: case 148: case 149: case 154: case 155: case 156: case 157: case 160: case 161: case 195:
    case 197: case 198:
        return 2;
    case 20: case 70: case 192: case 194: case 196: case 200: return 4;
    case 73: case 95: case 136: case 137: return 3;
    case 187: return 12;
    case 193: case 199: return 5;
    // Must stay a case of its own: the 30 to 43 range under default would otherwise give code 37
    // two bytes and swallow the next code.
    case 37: return 1;
    default:
        if (code >= 30 && code <= 43) return 2;
        if (code >= 121 && code <= 124) return 2;
        if (code >= 164 && code <= 184) return 2;
        if (code == 189) return 2;
        // Codes not named above take one byte, so an unfamiliar one is stepped over and the list
        // goes on.
        return 1;
    }
}

// Built byte by byte, low byte first, so the pointer needs no alignment and the host's byte order
// does not matter. F0 FF gives -16.
static int16_t s16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
static uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t u32(const uint8_t* p) { return (uint32_t)u16(p) | (uint32_t)u16(p + 2) << 16; }

// Toggle operand: below 0x80 sets the bit to its low bit; 0x80 keeps it; 0x81 inverts it.
static void toggle(uint16_t* flags, uint16_t bit, uint8_t b)
{
    // The current bit matters only from 0x80 up, so what the image already holds decides the
    // result: 0x81 on a bold run clears bold, on a plain run sets it. Values above 0x81 keep the
    // bit, like 0x80.
    bool on = b < 0x80 ? (b & 1) != 0 : b == 0x81 ? !(*flags & bit) : (*flags & bit) != 0;
    if (on) *flags |= bit;
    else *flags &= (uint16_t)~bit;
}

// Appends in the order of arrival, with no sorting and no check for a position already there. Once
// the table is full, further tabs are dropped without an error.
static void add_tab(ParaImage* p, int16_t position, uint8_t kind)
{
    if (p->tab_count >= W6_MAX_TABS) return;
    p->tabs[p->tab_count].position = position;
    p->tabs[p->tab_count].kind = kind;
    p->tab_count++;
}

// The operand holds a count of deletions, two bytes for each, a count of additions, all the added
// positions, then one kind byte for each addition. The bytes 0, 1, D0, 02, 1 delete nothing and
// add one tab at 720 with kind 1 | 4 = 5.
static void change_tabs(ParaImage* p, const uint8_t* op, uint32_t n)
{
    if (n < 1) return;
    uint32_t deleted = op[0];
    uint32_t at = 1 + 2 * deleted;  // deletions are not applied
    if (at >= n) return;
    uint32_t added = op[at++];
    // Each added tab needs three bytes, two of position and one of kind. If they do not all fit,
    // none is added, so no tab gets a kind read from beyond the operand.
    if (at + 3 * added > n) return;
    for (uint32_t i = 0; i < added; i++) add_tab(p, s16(op + at + 2 * i), (uint8_t)(op[at + 2 * added + i] | 4));
}

// The line style of a border value: from the kind and width of the line; 7 shadowed.
uint8_t border_style(uint16_t value)
{
    // Bits 0 to 2 are the width and bits 3 and 4 the kind. Value 0x0E has width 6 and kind 1,
    // giving style 3; 0x11 has width 1 and kind 2, giving style 5. Kind 0 with a width up to 5
    // gives style 0.
    uint8_t width = value & 7, kind = (value >> 3) & 3, style;
    switch (kind) {
    case 1: style = width == 6 ? 3 : width == 7 ? 4 : (width >= 3 && width <= 5) ? 5 : 1; break;
    case 2: style = width > 2 ? 6 : 5; break;
    case 3: style = 2; break;
    default: style = width == 6 ? 4 : width == 7 ? 3 : 0; break;
    }
    // The shadow bit outranks kind and width, so 0x20 alone already gives 7.
    return (value & 0x20) ? (uint8_t)7 : style;
}

// A paragraph border of one side: the line style, its colour and its distance from the text.
static void set_border(ParaImage* p, uint8_t code, uint16_t value)
{
    // Both tables are indexed by code - 38 and must stay in step. Code 43 shares flag 2 and side 0
    // with code 39, so whichever comes later in a list overwrites the other.
    static const uint8_t k_flag[6] = {1, 2, 4, 8, 16, 2};     // codes 38..43
    static const uint8_t k_side[6] = {2, 0, 3, 1, 4, 0};      // left 0, right 1, top 2, bottom 3, between 4
    uint8_t i = (uint8_t)(code - 38);
    uint8_t style = border_style(value);
    if (value & 0x20) p->border_shadow = 1;
    uint8_t side = k_side[i];
    // A zero value clears the side's flag but does not stop here: the style, colour and spacing
    // below are still written, replacing what an earlier code or a style left.
    if (value == 0) p->border_flags &= (uint8_t)~k_flag[i];
    else p->border_flags |= k_flag[i];
    if (side == 4) {
        p->between_style = style;
    } else {
        // Each of the four outer sides owns four bits of the word, so the old style is masked out
        // before the new one goes in. For the bottom, side 3, style 5 clears 0xF000 and sets
        // 0x5000. The word has no room for a fifth side, hence the separate between_style.
        p->border_word = (uint16_t)((p->border_word & ~(0xF << (4 * side))) | (style & 0xF) << (4 * side));
    }
    uint8_t colour = (value >> 6) & 0x1F;
    // Bits 6 to 10 hold the colour, and 0 is stored as 1. Value 0x0849 gives colour 1, style 1
    // and, from its top five bits, a spacing of 1 * 17 = 17.
    p->border_colour[side] = colour ? colour : 1;
    p->border_spacing[side] = (uint16_t)((value >> 11) * 17);
}

// The row's cells: count, edges, then a 10-byte descriptor per cell (merge flags, then the
// borders top, left, bottom, right), as much of it as the operand holds. Cells without a border
// of their own take the table's.
static void table_definition(RowImage* r, const uint8_t* op, uint32_t n)
{
    if (!r || n < 1) return;
    uint8_t stored = op[0];
    uint8_t cells = stored > W6_MAX_CELLS ? (uint8_t)W6_MAX_CELLS : stored;
    // The count byte may promise more edges than the operand holds. With 5 cells stored and n = 9,
    // six edges would need 13 bytes, so the count drops to (9 - 3) / 2 = 3, whose four edges end
    // exactly at byte 9.
    if (1u + 2u * (cells + 1u) > n) cells = n >= 3 ? (uint8_t)((n - 3) / 2) : 0;
    r->cells = cells;
    // There is one edge more than there are cells: cell i lies between edge[i] and edge[i + 1].
    // cell_range and insert_cells rely on this.
    for (uint32_t i = 0; i <= cells; i++) r->edge[i] = s16(op + 1 + 2 * i);
    if (cells) r->left = r->edge[0];
    memset(r->merge, 0, sizeof r->merge);
    // The descriptors follow all the edges stored, so their place comes from the stored count and
    // not from the reduced one. Using cells here would read leftover edges as descriptors.
    const uint8_t* tc = op + 1 + 2 * (stored + 1u);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge room
    // when the edges fill or overrun the operand.
    uint32_t room = n > 1u + 2u * (stored + 1u) ? n - (1u + 2u * (stored + 1u)) : 0;
    int first = -1;
    for (uint32_t i = 0; i < cells; i++) {
        static const uint8_t k_default[4] = {0, 1, 2, 3};
        // The table's borders are taken as they stand now, so code 187 must come earlier in the
        // list than the definition to have an effect on it.
        for (uint8_t side = 0; side < 4; side++) r->border[i][side] = border_style(r->table_border[k_default[side]]);
        // A cell whose descriptor is missing or cut short keeps the table's borders and stays
        // unmerged.
        if (room < 10u * (i + 1)) continue;
        const uint8_t* d = tc + 10 * i;
        uint16_t flags = u16(d);
        for (uint8_t side = 0; side < 4; side++) {
            uint16_t v = u16(d + 2 + 2 * side);
            if (v) r->border[i][side] = border_style(v);
        }
        // Bit 0 starts a merged group and bit 1 continues it. The first cell counts its followers
        // and each follower is marked 0x80: flags 1, 2, 2, 0 give merge values 2, 0x80, 0x80, 0. A
        // continuation with no start before it is an ordinary cell.
        if (flags & 1) {
            first = (int)i;
        } else if ((flags & 2) && first >= 0) {
            r->merge[i] = 0x80;
            r->merge[first]++;
        } else {
            first = -1;
        }
    }
}

// Border, width or shading for cells first .. last - 1 of the row.
static void cell_range(RowImage* r, uint8_t code, const uint8_t* op, uint32_t n)
{
    if (!r || n < 3) return;
    uint32_t first = op[0], last = op[1];
    // The range is cut to the cells the row has now, so these codes do nothing until a definition
    // or an insertion has given it cells.
    if (last > r->cells) last = r->cells;
    for (uint32_t i = first; i < last; i++) {
        if (code == 193 || code == 199) {
            if (n < 5) return;
            // Byte 2 is a mask of the sides to change, and the border value follows it at byte 3.
            // Sides not in the mask keep their style.
            uint8_t style = border_style(u16(op + 3));
            static const uint8_t k_bit[4] = {8, 2, 4, 1};  // top, left, bottom, right
            for (uint8_t side = 0; side < 4; side++)
                if (op[2] & k_bit[side]) r->border[i][side] = style;
        } else if (code == 196 && n >= 4) {
            // Widths are not stored, so a new width moves every edge to the right of the cell and
            // leaves the other cells as wide as before. With edges 0, 1000, 2000, setting cell 0
            // to 1500 gives a delta of 500 and edges 0, 1500, 2500.
            int16_t delta = (int16_t)(s16(op + 2) - (r->edge[i + 1] - r->edge[i]));
            for (uint32_t k = i + 1; k <= r->cells; k++) r->edge[k] = (int16_t)(r->edge[k] + delta);
        } else if (code == 200 && n >= 4) {
            r->shade[i] = u16(op + 2);
        }
    }
}

// Cells inserted at an index, each of the given width.
static void insert_cells(RowImage* r, const uint8_t* op, uint32_t n)
{
    if (!r || n < 4) return;
    uint32_t at = op[0], count = op[1];
    int16_t width = s16(op + 2);
    // An index past the last cell appends at the end of the row.
    if (at > r->cells) at = r->cells;
    // Trimmed to the room left, so the shifts below stay within the row's maximum and the final
    // count still fits.
    if (r->cells + count > W6_MAX_CELLS) count = W6_MAX_CELLS - r->cells;
    if (!count) return;
    // Runs from the right end because each edge moves to a higher index; going upwards would
    // overwrite edges not yet moved. Inserting one cell of 500 at index 1 into 0, 1000, 2000 gives
    // 0, 1000, 1500, 2500.
    for (int32_t i = r->cells; i >= (int32_t)at; i--) r->edge[i + count] = (int16_t)(r->edge[i] + width * (int32_t)count);
    for (uint32_t k = 1; k <= count; k++) r->edge[at + k] = (int16_t)(r->edge[at] + width * (int32_t)k);
    for (int32_t i = r->cells - 1; i >= (int32_t)at; i--) {
        r->merge[i + count] = r->merge[i];
        memcpy(r->border[i + count], r->border[i], 4);
        r->shade[i + count] = r->shade[i];
    }
    // The slots opened up still hold the values of the cells that moved, so they are cleared. New
    // cells start with border style 0 on each side, not with the table's borders as in
    // table_definition.
    for (uint32_t k = 0; k < count; k++) {
        r->merge[at + k] = 0;
        memset(r->border[at + k], 0, 4);
        r->shade[at + k] = 0;
    }
    r->cells = (uint8_t)(r->cells + count);
}

// Carries out one code on the image it belongs to: below 65 the paragraph, 65 up to 118 the
// characters, 131 to 170 the section, from 182 the row. A null image means its codes are ignored,
// which lets callers run one list for just the images they want. Changes are made in place, so of
// two codes for the same value the later wins.
static void apply_one(uint8_t code, const uint8_t* op, uint32_t n, uint8_t what, CharImage* c, ParaImage* p,
                      SectionImage* s, RowImage* r)
{
    // Both stay 0 when the operand is too short, so cases that use only b or w need no length
    // check. Cases that read further into op test n themselves.
    uint8_t b = n ? op[0] : 0;
    int16_t w = n >= 2 ? s16(op) : 0;
    if (c && (what & APPLY_CHARS || code >= 65)) {
        switch (code) {
        case 65: case 87: toggle(&c->flags, CH_STRIKE, b); return;
        case 66: case 89: toggle(&c->flags, CH_SHADOW, b); return;
        case 67: case 92: toggle(&c->flags, CH_HIDDEN, b); return;
        case 68:
            if (n >= 4) c->picture = u32(op);
            return;
        case 71: toggle(&c->flags, CH_DATA, b); return;
        case 74:
            // The font and character kept here are what the text walk shows when it meets '(' in a
            // special run. Without CH_SPECIAL that parenthesis would come out as plain text.
            if (n >= 3) {
                c->symbol_font = u16(op);
                c->symbol_char = op[2];
                c->flags |= CH_SPECIAL;
            }
            return;
        case 75: toggle(&c->flags, CH_OLE2, b); return;
        case 80: {
            // A character style: its properties go over the paragraph style's, toggles inverting.
            c->style = (uint16_t)w;
            // With APPLY_STYLE only the style's number is recorded; its properties are not merged
            // in.
            if (what & APPLY_STYLE) return;
            const StyleRecord* cs = style_at(c->style);
            if (!cs || cs->paragraph || c->style == 0 || c->style == 10) return;
            // The default image is the yardstick for what the style sets: a value equal to the
            // default counts as not set and leaves the run's own.
            CharImage base;
            default_chars(&base);
            const CharImage& x = cs->chars;
            const uint16_t toggles =
                CH_BOLD | CH_ITALIC | CH_OUTLINE | CH_HIDDEN | CH_SMALL_CAPS | CH_CAPS | CH_SHADOW | CH_STRIKE;
            // Exclusive or makes the toggles invert: a bold character style over a bold paragraph
            // style gives plain text, over a plain one bold text.
            c->flags ^= (uint16_t)((x.flags ^ base.flags) & toggles);
            if (x.font != base.font) c->font = x.font;
            if (x.size != base.size) c->size = x.size;
            if (x.spacing) c->spacing = x.spacing;
            if (x.underline) c->underline = x.underline;
            if (x.colour) c->colour = x.colour;
            if (x.script) c->script = x.script;
            if (x.position) c->position = x.position;
            return;
        }
        case 82:
            c->flags &= (uint16_t)~0x01FF;
            c->underline = 0;
            c->colour = 0;
            return;
        case 83: {
            // Resets the run to its paragraph style, or to the defaults when there is none, but
            // carries the special bit across. The text walk needs it to tell a picture or field
            // mark from an ordinary character.
            uint16_t special = c->flags & CH_SPECIAL;
            const StyleRecord* st = p ? style_at(p->style) : nullptr;
            if (st) *c = st->chars;
            else default_chars(c);
            c->flags = (uint16_t)((c->flags & ~CH_SPECIAL) | special);
            return;
        }
        case 85: toggle(&c->flags, CH_BOLD, b); return;
        case 86: toggle(&c->flags, CH_ITALIC, b); return;
        case 88: toggle(&c->flags, CH_OUTLINE, b); return;
        case 90: toggle(&c->flags, CH_SMALL_CAPS, b); return;
        case 91: toggle(&c->flags, CH_CAPS, b); return;
        // The unsigned comparison sends negative numbers to font 0 as well as those above 256.
        case 93: c->font = (uint16_t)w > 256 ? 0 : (uint16_t)w; return;
        case 94: c->underline = b & 7; return;
        case 95:
            if (n >= 3 && op[0]) c->size = op[0];
            return;
        case 96: c->spacing = w; return;
        case 98: c->colour = b & 0x1F; return;
        case 99:
            if (w > 0) c->size = (uint16_t)w;
            return;
        case 101: c->position = w; return;
        case 104: c->script = b & 7; return;
        case 105:
            if (n >= 3 && s16(op + 1) > 0) c->size = (uint16_t)s16(op + 1);
            return;
        case 117: toggle(&c->flags, CH_SPECIAL, b); return;
        case 118: toggle(&c->flags, CH_OBJECT, b); return;
        default: break;
        }
    }
    if (p && code < 65) {
        switch (code) {
        case 5: p->justify = b & 3; return;
        case 6: p->side_by_side = b ? 1 : 0; return;
        case 9: p->page_before = b ? 1 : 0; return;
        case 14: p->no_line_numbers = b ? 1 : 0; return;
        case 7: if (b) p->keep |= 2; return;
        case 8: if (b) p->keep |= 4; return;
        case 12:
            // The first 20 bytes are fixed fields and the number's text follows them, at most 32
            // bytes of it: n = 25 copies 5.
            if (n >= 20) {
                p->number_set = 1;
                p->number_format = op[0];
                p->number_before = op[1];
                p->number_after = op[2];
                p->number_start = u16(op + 10);
                uint32_t text = n - 20 < 32 ? n - 20 : 32;
                memcpy(p->number_text, op + 20, text);
            }
            return;
        case 13: p->level = b; return;
        case 15: change_tabs(p, op, n); return;
        case 16: p->right = w; return;
        // Also leaves a tab where the first line starts, worked out from the first-line indent
        // known at this point: left 720 with first -360 puts it at 360.
        case 17:
            p->left = w;
            add_tab(p, (int16_t)(p->left + p->first), 0);
            return;
        case 18:
            p->left = (int16_t)(p->left + w);
            // A relative indent cannot push the paragraph past the margin: 360 changed by -720
            // ends at 0, not -360.
            if (p->left < 0) p->left = 0;
            return;
        case 19:
            p->first = w;
            if (p->left && p->tab_count) p->tabs[p->tab_count - 1].position = (int16_t)(p->left + p->first);
            return;
        case 20:
            if (n >= 4) {
                int16_t a = s16(op), d = s16(op + 2);
                p->line = d && !(a < 0) ? a : a;
                if (p->line == 0) p->line = 240;
            }
            return;
        case 21: p->before = (uint16_t)w; return;
        case 22: p->after = (uint16_t)w; return;
        case 24: p->in_table = b ? 1 : 0; return;
        case 26:
            // Negative positions are the special ones: centred and right, else the left edge.
            p->frame_x = w == -4 ? (int16_t)-2 : w == -8 ? (int16_t)-1 : w < 0 ? (int16_t)0 : w;
            p->framed = 1;
            return;
        case 27: p->frame_y = w; p->framed = 1; return;
        case 28: p->frame_width = (uint16_t)(w > 0 ? w : 0); p->framed = 1; return;
        case 29: p->frame_anchor = b; p->framed = 1; return;
        case 36:
            p->from_text_h = p->from_text_v = w;
            // Outside tables and style definitions, a distance from the text is enough to make the
            // paragraph a framed one. The test sees in_table as the codes before this one left it.
            if (!p->in_table && !(what & APPLY_STYLE)) p->framed = 1;
            return;
        case 37: p->framed = 1; return;
        case 46: p->drop_cap = (uint16_t)w; return;
        case 25: p->row_end = b ? 1 : 0; return;
        case 38: case 39: case 40: case 41: case 42: case 43: set_border(p, code, (uint16_t)w); return;
        case 47: p->shading = (uint16_t)w; return;
        case 48: p->from_text_v = w; return;
        case 49: p->from_text_h = w; return;
        case 51: p->widow = b; return;
        default: return;
        }
    }
    if (s && code >= 131 && code <= 170) {
        switch (code) {
        case 133: {
            // This code writes to the shared layout, not to the section image. The list is cut to
            // the buffer's size and the rest zeroed, so nothing of a longer earlier list shows
            // through.
            W6Layout& l = w6()->layout;
            uint32_t keep = n < (uint32_t)W6_OUTLINE_BYTES ? n : (uint32_t)W6_OUTLINE_BYTES;
            memcpy(l.outline, op, keep);
            memset(l.outline + keep, 0, W6_OUTLINE_BYTES - keep);
            l.outline_length = (uint8_t)keep;
            if (l.numbering == 5) l.numbering = 0;  // told again for the new list
            return;
        }
        case 136: case 137:
            // Uneven columns: the width of column b, or the spacing after it.
            if (n >= 3 && op[0] < 44) (code == 136 ? s->column_width : s->column_after)[op[0]] = u16(op + 1);
            return;
        case 138: s->evenly = b; return;
        case 151: s->endnotes_here = b ? 1 : 0; return;
        case 156: s->header_top = (uint16_t)w; return;
        case 157: s->footer_bottom = (uint16_t)w; return;
        case 158: s->line_between = b ? 1 : 0; return;
        case 142: s->break_kind = b; return;
        case 143:
            s->title_page = b;
            if (b) w6()->title_pending = 1;
            return;
        // The operand is the number of columns less one, so 1 means two columns. The text walk
        // compares the stored count with 1 to choose how a page break is put.
        case 144: s->columns = (uint16_t)(w + 1); return;
        case 145: s->column_spacing = (uint16_t)w; return;
        case 147: s->page_format = b; return;
        case 148: s->page_number_y = (uint16_t)w; return;
        case 149: s->page_number_x = (uint16_t)w; return;
        case 150: s->restart = b; return;
        case 152:
            // Per page (0), per section (1) or continuous (2); numbering itself is on with a step.
            s->line_mode = (uint8_t)(b <= 2 ? 1 << b : 1);
            return;
        case 153: s->hf_flags = b; return;
        case 154:
            s->line_step = (uint16_t)(w > 0 ? w : 0);
            return;
        case 155: s->line_distance = (uint16_t)(w > 0 ? w : 0); return;
        case 159: s->vjust = b; return;
        case 160: s->line_start = (uint16_t)(w + 1); return;
        case 161: s->start_page = (uint16_t)w; return;
        case 162: s->landscape = b & 1; return;
        case 164: if (w > 0) s->page_width = (uint16_t)w; return;
        case 165: if (w > 0) s->page_height = (uint16_t)w; return;
        case 166: s->left = (uint16_t)w; return;
        case 167: s->right = (uint16_t)w; return;
        case 168: s->top = (uint16_t)(w < 0 ? -w : w); return;
        case 169: s->bottom = (uint16_t)(w < 0 ? -w : w); return;
        case 170: s->gutter = (uint16_t)w; return;
        default: return;
        }
    }
    if (r && code >= 182) {
        switch (code) {
        // Operand values 1 and 2 change places in the stored form; other values keep their low two
        // bits.
        case 182: r->justify = (uint8_t)(b == 1 ? 2 : b == 2 ? 1 : b & 3); return;
        case 183: r->left = w; return;
        case 184: r->gap = w; return;
        case 186: r->header_row = b ? 1 : 0; return;
        case 187:
            // A short operand replaces only the borders it holds. table_definition draws its cell
            // defaults from the first four.
            for (uint32_t i = 0; i < 6 && 2 * i + 1 < n; i++) r->table_border[i] = u16(op + 2 * i);
            return;
        case 188: case 190: table_definition(r, op, n); return;
        case 189: r->height = w; return;
        case 191:
            // Shading, one word per cell from the first.
            for (uint32_t i = 0; i < W6_MAX_CELLS && 2 * i + 1 < n; i++) r->shade[i] = u16(op + 2 * i);
            return;
        case 193: case 196: case 199: case 200: cell_range(r, code, op, n); return;
        case 194: insert_cells(r, op, n); return;
        default: return;
        }
    }
}

// Walks a list of codes, each followed by its operand, and applies them in order. The bytes 85, 1,
// 93, 5, 0 turn bold on and then choose font 5. The walk ends quietly at a code of 0, at one from
// 202 up or at a truncated operand, and the changes made before that point stay.
void apply_properties(const uint8_t* list, uint32_t length, uint8_t what, CharImage* c, ParaImage* p,
                      SectionImage* s, RowImage* r)
{
    uint32_t at = 0;
    while (at < length) {
        uint8_t code = list[at++];
        if (code == 0 || code >= 202) return;
        uint8_t size = operand_size(code);
        uint32_t n;
        if (size == VAR) {
            if (at >= length) return;
            n = list[at++];
        } else if (size == VAR2) {
            if (at + 2 > length) return;
            uint16_t cb = u16(list + at);
            at += 2;
            // The stored length is one more than the bytes that follow, so 24 means 23. Zero is
            // handled apart because taking one from it would wrap.
            n = cb ? cb - 1u : 0u;
        } else {
            n = size;
        }
        // The checks above keep at from passing length, so this difference cannot wrap, while at +
        // n compared with length could depend on the size of n.
        if (n > length - at) return;  // an operand past the list ends it
        apply_one(code, list + at, n, what, c, p, s, r);
        // Moves on by the full operand whether or not apply_one used it, which keeps the walk
        // aligned past codes it ignores.
        at += n;
    }
}

void apply_list_at(uint32_t offset, uint32_t length, uint8_t what, CharImage* c, ParaImage* p, SectionImage* s,
                   RowImage* r)
{
    uint8_t list[1024];
    // A list longer than the buffer is cut, and a property split by the cut is dropped by
    // apply_properties as a truncated operand.
    if (length > sizeof list) length = sizeof list;
    if (const uint8_t* b = loaded_page_bytes(offset, length)) {
        // Copied before use, so the list does not depend on the page staying loaded while its
        // codes are applied. This path leaves the stream position alone.
        memcpy(list, b, length);
        apply_properties(list, length, what, c, p, s, r);
        return;
    }
    W6State* st = w6();
    uint32_t saved = st->pos;
    uint16_t status = st->status;
    if (seek_document_stream(offset)) {
        st->status = status;
        return;
    }
    read_bytes(list, length);
    bool failed = st->status != status;
    st->status = status;  // an unreadable list leaves the images as they were
    // Reading moved the position shared with the caller, so it is put back before the codes are
    // applied.
    st->pos = saved;
    if (!failed) apply_properties(list, length, what, c, p, s, r);
}

// The modifier has two forms. With bit 0 set, the rest is an index into the stored lists: 5 means
// list 2. Otherwise bits 1 to 7 are a code and the high byte its operand: 0x01AA is code 85 with
// operand 1, bold on.
void apply_piece_modifier(uint16_t modifier, CharImage* c, ParaImage* p)
{
    W6State* s = w6();
    if (modifier & 1) {
        uint32_t index = modifier >> 1;
        if (index >= s->modifier_count) return;
        uint32_t saved = s->pos;
        uint16_t status = s->status;
        seek_document_stream(s->modifier_lists[index]);
        uint16_t n = read_word();
        // The list's bytes begin right after its length word, so their offset must be noted before
        // the position is restored.
        uint32_t at = s->pos;
        s->status = status;
        s->pos = saved;
        if (!status) apply_list_at(at, n, APPLY_CHARS | APPLY_PARA, c, p, nullptr, nullptr);
        return;
    }
    uint8_t list[2] = {(uint8_t)((modifier >> 1) & 0x7F), (uint8_t)(modifier >> 8)};
    // Code 0 means no change. The list has room for one operand byte only, so a code with a fixed
    // operand of two bytes or more is dropped by apply_properties.
    if (list[0]) apply_properties(list, 2, APPLY_CHARS | APPLY_PARA, c, p, nullptr, nullptr);
}
