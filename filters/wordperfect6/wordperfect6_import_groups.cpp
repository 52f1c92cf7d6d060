// wordperfect6_import_groups.cpp - the page, paragraph and character function groups: margins,
// page size, columns, line height and spacing, tabs, justification, fonts, colour and the like.
#include "wp6_charmap.h"
#include "wp6_import.h"

// Whether the next function after g is one of the (code, sub) pairs. With `past_deletable`, pairs
// of the run marked deletable (flags 0x40, which their handler passes over) are stepped across.
static bool next_is(const Wp6Group* g, const uint8_t* pairs, bool past_deletable = false)
{
    // Only the bytes after g are looked at and nothing is consumed, so the groups found here still
    // reach their own handlers.
    uint32_t p = g->end;
    for (;;) {
        if (p >= g->limit) return false;
        uint8_t code = wp6_byte_at(p), sub = 0;
        if (code >= 0xD0 && code <= 0xEF) {
            if (g->limit - p < 2) return false;
            sub = wp6_byte_at(p + 1);
        }
        bool in_run = false;
        // Single-byte codes keep sub 0 and match no pair, since the run tables hold only group
        // codes. Ordinary text therefore ends a run.
        for (const uint8_t* q = pairs; q[0] && !in_run; q += 2) in_run = q[0] == code && q[1] == sub;
        if (!in_run) return false;
        // A deletable group emits nothing, so it must not count as the one that will finish the
        // run. With a left margin, a deletable right margin and then text, the answer is false and
        // the left margin's handler emits the record.
        if (!past_deletable || g->limit - p < 5 || !(wp6_byte_at(p + 4) & 0x40)) return true;
        // The size word counts the whole group from its code byte, so adding it to p lands on the
        // next function.
        uint16_t size = wp6_word_at(p + 2);
        if (size < 5 || size > g->limit - p) return true;  // a group cut short: left to its handler
        p += size;
    }
}

// Each table lists (code, sub) pairs and ends with a zero code. A handler whose group is followed
// by another of its run only stores its value and returns; the last group of the run emits one
// record for all of them.
static const uint8_t LR_RUN[] = {0xD2, 0, 0xD2, 1, 0xD3, 12, 0xD3, 13, 0};
static const uint8_t TB_RUN[] = {0xD1, 0, 0xD1, 1, 0};
static const uint8_t FONT_RUN[] = {0xD4, 26, 0xD4, 27, 0};
static const uint8_t ALIGN_RUN[] = {0xD4, 0, 0xD4, 1, 0};
static const uint8_t HYPH_RUN[] = {0xD3, 2, 0xD3, 3, 0};
static const uint8_t PAGE_RUN[] = {0xD1, 17, 0xD1, 15, 0xD1, 18, 0xD1, 19, 0};

// Column groups (subs 0 and 1) set the margins, paragraph groups (subs 12 and 13) the adjustments
// added to them. The record carries the sums and the adjustments: a left margin of 1200 with an
// adjustment of 300 gives 1500 and 300.
static Status lr_margins(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    // This must agree with the `past_deletable` argument below: whatever is ignored here has to be
    // stepped over there, or the last real margin of a run would never be emitted.
    if (g->flags & 0x40) return ST_OK;
    Wp6Cursor c = wp6_fixed(g);
    uint16_t v = wp6_u16(&c);
    if (g->code == WP6_COLUMN) (g->sub == 0 ? st->pa.left : st->pa.right) = v;
    else (g->sub == 12 ? st->pa.left_adjust : st->pa.right_adjust) = v;
    // The side's bit is cleared even when the record is left to a later group of the run.
    st->emit_mask &= (uint16_t)~((g->sub == 0 || g->sub == 12) ? 0x01 : 0x02);
    if (next_is(g, LR_RUN, true)) return ST_OK;
    wp6_set16(0, (uint16_t)(st->pa.left + st->pa.left_adjust));
    wp6_set16(2, (uint16_t)(st->pa.right + st->pa.right_adjust));
    wp6_set16(4, st->pa.left_adjust);
    wp6_set16(6, st->pa.right_adjust);
    return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
}

// A group gives one side only, while the record needs both, so the other side comes from the
// paragraph state.
static Status tb_margins(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    (g->sub == 0 ? st->pa.top : st->pa.bottom) = wp6_u16(&c);
    st->emit_mask &= (uint16_t)~(g->sub == 0 ? 0x04 : 0x08);
    if (next_is(g, TB_RUN)) return ST_OK;
    wp6_set16(0, st->pa.top);
    wp6_set16(2, st->pa.bottom);
    return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof(TopBottomMargins));
}

// D1/17 paper, D1/18 labels, D1/19 paper flags, D1/15 binding: one page-size record for the run.
static Status page_size(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    // The record is built up in the import state, because the groups of a run each fill in a part
    // of it and only the last one emits.
    uint8_t* rec = st->page_rec;
    Wp6Cursor c = wp6_fixed(g);
    if (g->sub == 17) {
        wp6_skip(&c, 3);
        uint16_t h = wp6_u16(&c), w = wp6_u16(&c);
        // The height comes before the width. If either is zero, both keep their earlier values.
        if (h && w) st->page_height = h, st->page_width = w;
        rec[4] = wp6_u8(&c);   // paper type
        rec[47] = wp6_u8(&c);  // orientation
        st->emit_mask &= (uint16_t)~0x30;
        // The old name is wiped first, so that a shorter name does not keep the tail of a longer
        // one.
        for (unsigned i = 6; i < 47; ++i) rec[i] = 0;
        rec[5] = 0;
        if (wp6_u8(&c)) {
            // The name goes through the token data's text encoding, then into the record.
            uint8_t* d = wp6_data();
            uint16_t n = wp6_text_field(&c, 6, 40);
            // The bytes are taken back out of the token data, because this group may return
            // without emitting and would leave them there for the next record.
            for (uint16_t i = 0; i < n; ++i) rec[6 + i] = d[6 + i], d[6 + i] = 0;
            rec[5] = (uint8_t)n;
        }
    } else if (g->sub == 18) {
        // Here the width comes first, the reverse of the paper group's order.
        uint16_t w = wp6_u16(&c), h = wp6_u16(&c);
        rec[52] = wp6_u8(&c);
        rec[51] = wp6_u8(&c);
        if (rec[51] || rec[52]) {
            if (h && w) st->page_height = h, st->page_width = w;
            // The record offsets for the next six 16-bit values, in the order the file gives them:
            // the first goes to 57, the third to 53. Each is stored low byte first.
            static const uint8_t AT[6] = {57, 59, 53, 55, 63, 61};
            for (uint8_t at : AT) {
                uint16_t v = wp6_u16(&c);
                rec[at] = (uint8_t)v, rec[at + 1] = (uint8_t)(v >> 8);
            }
            // Margins are saved only when labels go from off to on. A second label group would
            // otherwise save the first one's label margins as the page's own.
            if (!st->labels_on) {
                st->label_saved[0] = st->pa.left, st->label_saved[1] = st->pa.right;
                st->label_saved[2] = st->pa.left_adjust, st->label_saved[3] = st->pa.right_adjust;
            }
            st->labels_on = true;
            uint16_t l = wp6_u16(&c), r = wp6_u16(&c);
            // The label margins replace the page's, and the adjustments drop to zero so that they
            // are not added on top.
            st->pa.left = l, st->pa.right = r, st->pa.left_adjust = st->pa.right_adjust = 0;
            rec[65] = (uint8_t)l, rec[66] = (uint8_t)(l >> 8), rec[67] = (uint8_t)r, rec[68] = (uint8_t)(r >> 8);
            for (unsigned at = 69; at <= 71; at += 2) {
                uint16_t v = wp6_u16(&c);
                rec[at] = (uint8_t)v, rec[at + 1] = (uint8_t)(v >> 8);
            }
            uint8_t* d = wp6_data();
            for (unsigned i = 6; i < 47; ++i) rec[i] = 0;
            uint16_t n = wp6_text_field(&c, 6, 40);
            for (uint16_t i = 0; i < n; ++i) rec[6 + i] = d[6 + i], d[6 + i] = 0;
            rec[5] = (uint8_t)n;
        } else {
            // Labels off: the page keeps its size (a page of no size helps no reader) and the
            // margins come back.
            rec[5] = 0;
            // Without this test, a labels-off group with no labels before it would load margins
            // that were never saved.
            if (st->labels_on) {
                st->pa.left = st->label_saved[0], st->pa.right = st->label_saved[1];
                st->pa.left_adjust = st->label_saved[2], st->pa.right_adjust = st->label_saved[3];
            }
            st->labels_on = false;
        }
    } else if (g->sub == 19) {
        st->paper_flags = wp6_u8(&c);
    } else if (g->sub == 15) {
        st->binding_edge = wp6_u8(&c);
        uint16_t width = wp6_u16(&c);
        st->binding[6] = (uint8_t)width, st->binding[7] = (uint8_t)(width >> 8);
    }
    if (g->sub != 15) st->page_size_given = true;
    if (next_is(g, PAGE_RUN)) return ST_OK;
    // Whether the page counts as rotated depends on the binding edge: a page 13200 wide and 10200
    // high is rotated with edge 0 but not with edge 2. A square page is never rotated.
    bool rotated = (st->binding_edge >= 2 && st->page_width < st->page_height) || (st->binding_edge < 2 && st->page_width > st->page_height);
    // A binding code alone does not give the page a size: with no size set and nothing rotated,
    // the binding is kept for the binding record and no page size is invented.
    if (!st->page_size_given && !rotated && !(st->paper_flags & 0x01)) return ST_OK;
    // Bytes 0 to 3 are left out because the size is written from the state below. Byte 48 is
    // copied here and then replaced by the form flags.
    for (unsigned i = 4; i < sizeof(PageSizeRecord); ++i) wp6_set8(i, rec[i]);
    wp6_set16(0, st->page_height);
    wp6_set16(2, st->page_width);
    uint8_t form = 0;
    if (rec[51] || rec[52]) form |= FORM_LABELS;
    if (rotated) form |= FORM_ROTATED;
    if (st->paper_flags & 0x01) form |= FORM_PAPER_FLAG;
    wp6_set8(48, form);
    return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof(PageSizeRecord));
}

static Status block_protect(bool start);

// Columns on and off; parallel columns with block protect (kind 3) protect each row as well.
Status wp6_columns_switch(bool on)
{
    Wp6ImportState* st = wp6.st;
    // Asking for the state already in force emits nothing, so callers may switch off without
    // checking first.
    if (st->cx.columns_on == on) return ST_OK;
    st->cx.columns_on = on;
    Status s = wp6_emit(on ? TK_COLUMNS_ON : TK_COLUMNS_OFF, 0, 0);
    // The kind is the one in force at this moment, so an off switch must come before a new kind is
    // stored.
    if (s == ST_OK && st->cx.column_kind == 3) s = block_protect(on);
    return s;
}

// A count of 0 or 1 turns columns off. Otherwise the edges are worked out from the current
// margins, the definition is emitted, and only then are columns switched on.
static Status columns(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    // These bits are combined with the column count in the record's first byte: three columns give
    // 67 for kind 2 and 131 for kind 3. Kind 1 has no bit here and is marked in byte 97 instead.
    static const uint8_t KIND_BITS[7] = {0, 0, 64, 128, 127, 127, 127};
    Wp6Cursor c = wp6_fixed(g);
    uint8_t kind = wp6_u8(&c);
    // The column count follows the four spacing bytes, so a copy of the cursor keeps their place
    // until the count is known.
    Wp6Cursor row = c;  // the row spacing, 16.16
    wp6_skip(&c, 4);
    uint8_t n = wp6_u8(&c);
    Status s = ST_OK;
    wp6_set_start_hooks();
    if (n <= 1) return wp6_columns_switch(false);
    // The old columns end before the new kind is stored, so that a block protection opened for
    // kind 3 is closed under the kind that opened it.
    s = wp6_columns_switch(false);
    if (s != ST_OK) return s;
    if (n > WP6_MAX_TEXT_COLUMNS) n = WP6_MAX_TEXT_COLUMNS;
    st->cx.columns = n;
    st->cx.column_kind = kind;
    uint32_t spacing = wp6_u32(&row);
    // Rounded to the nearest whole line: 0x18000, one and a half, becomes 2.
    st->cx.row_lines = (uint16_t)((spacing + 0x8000) >> 16);
    st->cx.column_now = 0;
    wp6_set8(0, (uint8_t)(n | (kind < 7 ? KIND_BITS[kind] : 0)));
    if (kind == 1) wp6_set8(97, 1);
    // Edges: fixed widths as given, shares of what the fixed widths leave.
    int32_t left = st->pa.left + st->pa.left_adjust;
    int32_t text = (int32_t)st->page_width - left - (st->pa.right + st->pa.right_adjust);
    if (st->text_width && st->text_width < text) text = st->text_width;  // inside a box: the box's width
    // The pairs are read twice: this copy adds up the fixed widths, and the second pass, through
    // c, needs that sum to size the shares.
    Wp6Cursor pairs = c;
    int32_t fixed = 0;
    // There are n column widths with n - 1 gaps between them, so three columns have five entries.
    for (unsigned i = 0; i + 1 < 2u * n; ++i) {
        uint8_t type = wp6_u8(&pairs);
        uint16_t v = wp6_u16(&pairs);
        if (type) fixed += v;
    }
    int32_t rest = text - fixed;
    // Fixed widths wider than the text leave nothing to share, and the proportional entries become
    // zero.
    if (rest < 0) rest = 0;
    int32_t edge = left;
    // The record's edges start with the first column's left edge, then each right and left edge.
    st->cx.column_edges[0] = (uint16_t)left;
    wp6_set16(1, (uint16_t)left);
    for (unsigned i = 0; i + 1 < 2u * n; ++i) {
        uint8_t type = wp6_u8(&c);
        uint16_t v = wp6_u16(&c);
        // A share is a fraction of 0xFFFF: 0x8000 of a rest of 9000 gives 4500. The product can
        // pass 32 bits, hence the 64-bit type.
        edge += type ? v : (int32_t)(((int64_t)rest * v + 0x8000) / 0xFFFF);
        wp6_set16(3 + 2 * i, (uint16_t)edge);
        st->cx.column_edges[i + 1] = (uint16_t)edge;  // boxes place themselves by the columns
    }
    s = wp6_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof(ColumnDefinition));
    return s == ST_OK ? wp6_columns_switch(true) : s;
}

// Loads the tab set whose data starts at `from` (0: none, the default set: stops every 600 from 0,
// relative to 1200). A run of stops (kind bit 0x80) keeps the kind of the stop before it.
static void load_tab_set(uint32_t from, uint32_t end, TabSetRecord* t)
{
    // Unused places keep TABSET_NO_STOP, which is where wp6_next_tab_stop ends its search.
    for (unsigned i = 0; i < TABSET_STOPS; ++i) t->pos[i] = TABSET_NO_STOP;
    for (unsigned i = 0; i < sizeof t->kind; ++i) t->kind[i] = 0;
    if (from == 0) {
        t->base = 1200;
        for (unsigned i = 0; i < 29; ++i) t->pos[i] = (uint16_t)(600 * i);
        return;
    }
    Wp6Cursor c = wp6_cursor(from, end);
    uint8_t absolute = wp6_u8(&c);
    uint16_t base = wp6_u16(&c);
    t->base = absolute == 0 ? (uint16_t)TABSET_ABSOLUTE : base;
    uint8_t count = wp6_u8(&c);
    unsigned n = 0;
    uint16_t last = 0;
    uint8_t last_kind = 0;
    for (unsigned i = 0; i < count && n < TABSET_STOPS && !c.overrun; ++i) {
        uint8_t kind = wp6_u8(&c);
        uint16_t v = wp6_u16(&c);
        unsigned repeat = 1;
        uint8_t k = kind;
        // A kind of 0x83 with value 600 after a stop at 1200 adds stops at 1800, 2400 and 3000
        // with that stop's kind. A kind with bit 0x10 is lowered by 12, so 0x11 becomes 5.
        if (kind & 0x80) repeat = kind & 0x7F, k = last_kind;
        else if (kind & 0x10) k = (uint8_t)(kind - 12);
        for (unsigned r = 0; r < repeat && n < TABSET_STOPS; ++r) {
            uint16_t pos = (kind & 0x80) ? (uint16_t)(last + v) : v;
            // Stops must rise strictly. One at or before its predecessor is dropped, which also
            // ends a run with a step of zero or one that wraps past 16 bits.
            if (n && pos <= t->pos[n - 1]) break;
            uint8_t nib = k & 0x0F;
            // Two kinds share a byte, the even stop in the high half: kinds 2 and 5 for stops 0
            // and 1 make 0x25.
            if (n & 1) t->kind[n / 2] |= nib;
            else t->kind[n / 2] |= (uint8_t)(nib << 4);
            t->pos[n++] = pos;
            last = pos;
        }
        last_kind = k;
    }
}

static Status tab_set(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    // The place of the tab set in the input is remembered rather than its stops; wp6_next_tab_stop
    // loads it again from there.
    st->pa.tab_from = g->fixed;
    st->pa.tab_end = g->fixed + g->fixed_size;
    load_tab_set(st->pa.tab_from, st->pa.tab_end, (TabSetRecord*)wp6_data());
    return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof(TabSetRecord));
}

// The built-in tab set, which nested text starts from.
Status wp6_default_tab_set()
{
    load_tab_set(0, 0, (TabSetRecord*)wp6_data());
    return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof(TabSetRecord));
}

// Returns the first stop at or after pos, held at 0xFFFF, or pos itself when no stop is left. With
// the default set, 1900 gives 2400: the stop at 1200 plus the base of 1200.
uint16_t wp6_next_tab_stop(uint16_t pos)
{
    Wp6ImportState* st = wp6.st;
    TabSetRecord t;
    load_tab_set(st->pa.tab_from, st->pa.tab_end, &t);
    uint32_t base = t.base == TABSET_ABSOLUTE ? 0 : t.base;
    for (unsigned i = 0; i < TABSET_STOPS && t.pos[i] != TABSET_NO_STOP; ++i)
        if (t.pos[i] + base >= pos) return (uint16_t)(t.pos[i] + base > 0xFFFF ? 0xFFFF : t.pos[i] + base);
    return pos;
}

// Sub 26 brings the face and sub 27 the size. Each is kept in the paragraph state, so a change of
// one is emitted together with the current value of the other.
static Status font_change(const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    if (wp6_no_prefix()) {
        // No font packets: the face's typeface record follows the group's fixed data.
        if (g->sub == 26) st->pa.face_pos = g->fixed + g->fixed_size, st->pa.face_end = g->end - 3;
        else st->pa.font_size = wp6_u16(&c);
        if (next_is(g, FONT_RUN)) return ST_OK;
        st->pa.proportional = wp6_fill_font_from(0, st->pa.face_pos, st->pa.face_end, st->pa.font_size);
        ((FontDescriptor*)wp6_data())->flags |= FONT_FROM_GROUP;
        return wp6_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
    }
    uint16_t v = wp6_u16(&c);
    // A missing or zero id keeps the current font, just as a zero size keeps the current size.
    if (g->id_count && g->ids[0]) st->pa.font_id = g->ids[0];
    if (g->sub == 27 && v) st->pa.font_size = v;
    // Then the check value and the index of the font-table record the change selects.
    if (g->fixed_size >= 6) {
        st->pa.font_check = wp6_u16(&c);
        st->pa.font_table = wp6_u16(&c);
    }
    if (next_is(g, FONT_RUN)) return ST_OK;
    st->pa.proportional = wp6_fill_font(0, st->pa.font_id, st->pa.font_size, st->pa.font_table, st->pa.font_check);
    return wp6_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
}

// Sub 0 and sub 1 each set one of two characters, and the record always holds both. The raw value
// has the character set in its high byte.
static Status align_chars(const Wp6Group* g)
{
    uint16_t* chars = wp6.st->pa.align_chars;
    Wp6Cursor c = wp6_fixed(g);
    uint16_t raw = wp6_u16(&c);
    chars[g->sub & 1] = wp6_map_char((uint8_t)(raw >> 8), (uint8_t)raw);
    wp6.st->emit_mask &= (uint16_t)~(g->sub == 0 ? 0x40 : 0x80);
    if (next_is(g, ALIGN_RUN)) return ST_OK;
    wp6_set16(0, chars[0]);
    wp6_set16(2, chars[1]);
    return wp6_emit(TK_GROUP_SET, TK_SET_ALIGN_CHAR, 4);
}

// For groups whose record is just the first byte of their fixed data, passed on unchanged.
static Status simple_byte(const Wp6Group* g, uint8_t code, uint8_t sub, uint16_t clear)
{
    Wp6Cursor c = wp6_fixed(g);
    wp6_set8(0, wp6_u8(&c));
    return wp6_emit(code, sub, clear);
}

// One flag serves both the protect groups and the parallel columns, so a start while protection is
// on, or an end while it is off, emits nothing.
static Status block_protect(bool start)
{
    Wp6ImportState* st = wp6.st;
    if (st->cx.block_protect == start) return ST_OK;
    st->cx.block_protect = start;
    wp6_set8(0, start ? 0 : BLOCK_PROTECT_END);
    return wp6_emit(TK_BLOCK_PROTECT, 0, 3);
}

static Status page_group(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    switch (g->sub) {
    case 0:
    case 1: return tb_margins(g);
    case 2: return simple_byte(g, TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
    case 3: return wp6_settings_group(g);
    // Only a set low bit yields a token; a cleared one is dropped without an "off" token.
    case 4: return (wp6_u8(&c) & 1) ? wp6_emit(TK_CENTER_PAGE, 0, 0) : (Status)ST_OK;
    case 6: return wp6_emit(wp6_u8(&c) ? TK_WIDOW_ORPHAN_ON : TK_WIDOW_ORPHAN_OFF, 0, 0);
    case 15:
    case 17:
    case 18:
    case 19: return page_size(g);
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: return wp6_note_options_group(g);
    case 16: return wp6_border_group(g);
    case 24: return wp6_settings_group(g);
    case 21: {  // page codes delayed to the next page: their sub-document's codes, taken here
        Wp6Cursor pk;
        uint8_t type = 0;
        uint16_t id = wp6_first_id(g);
        // A missing id, or a packet that is not a sub-document, is passed over without an error.
        if (!id || !wp6_packet(id, &pk, &type) || type != WP6_PK_SUBDOC) return ST_OK;
        return wp6_convert_packet(id);
    }
    case 22:  // a style's applied codes: converted with the style's token when it had one
        if (wp6_style_codes_sent()) g->end = wp6_skip_to(g->end, g->limit, WP6_PAGE, 23);
        return ST_OK;
    default: return ST_OK;
    }
}

static Status paragraph_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    switch (g->sub) {
    case 0: {
        uint16_t h = wp6_u16(&c);
        wp6_set16(0, h);
        // A height of zero sets this byte to 1; any given height sets it to 0.
        wp6_set8(2, h == 0);
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
    }
    case 1: {
        uint32_t v = wp6_u32(&c);
        // The spacing goes from 16.16 to 8.8 with rounding: 0x18000, one and a half, becomes
        // 0x0180. Values of 256 and above are held at 0xFFFF.
        wp6_set16(0, v >= 0x1000000 ? 0xFFFF : (uint16_t)((v + 128) >> 8));
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    case 2:
    case 3:
        (g->sub == 2 ? st->pa.hyph_left : st->pa.hyph_right) = wp6_u8(&c);
        if (next_is(g, HYPH_RUN)) return ST_OK;
        wp6_set8(0, st->pa.hyph_left);
        wp6_set8(1, st->pa.hyph_right);
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, 2);
    case 4: return tab_set(g);
    case 5: {
        // Indexed by the file's justification value: 4 shares the result of 1, and 5 becomes 4.
        // Values past the table fall back to 0.
        static const uint8_t JUSTIFY[6] = {0, 1, 2, 3, 1, 4};
        uint8_t j = wp6_u8(&c);
        st->mode |= WP6M_JUSTIFY_SET;
        wp6_set8(0, j < 6 ? JUSTIFY[j] : 0);
        return wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
    }
    case 6:
        st->pa.hyphenation = (wp6_u8(&c) & 1) != 0;
        return wp6_emit(st->pa.hyphenation ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0, 0);
    case 9: return wp6_emit(TK_END_GENERATED, 0, 0);
    case 12:
    case 13: return lr_margins(g);
    case 14: return wp6_outline_group(g);
    case 17: return wp6_emit(wp6_u8(&c) ? TK_MATH_ON : TK_MATH_OFF, 0, 0);
    case 20:
        wp6_set8(0, 1);
        // Everything up to the closing group D3/21 is passed over, so it is not converted as
        // ordinary text.
        g->end = wp6_skip_to(g->end, g->limit, WP6_PARAGRAPH, 21);
        return wp6_emit(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, 9);
    case 22: return wp6_generated_group(g);
    case 23: return wp6_marks_group(g);
    case 7:
    case 10:
    case 11:
    case 16:
    case 18:
    case 19: return wp6_settings_group(g);
    case 15: return wp6_border_group(g);
    default: return ST_OK;
    }
}

static Status character_group(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    switch (g->sub) {
    case 0:
    case 1: return align_chars(g);
    case 22: return simple_byte(g, TK_GROUP_MISC, TK_MISC_KERNING, 1);
    case 24: {
        uint8_t r = wp6_u8(&c), gr = wp6_u8(&c), b = wp6_u8(&c);
        // Only the exact triple 127, 127, 127 is changed, each part to 128; other colours pass
        // through as they are.
        if (r == 127 && gr == 127 && b == 127) r = gr = b = 128;
        wp6_set8(0, r);
        wp6_set8(1, gr);
        wp6_set8(2, b);
        return wp6_emit(TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
    case 26:
    case 27: return font_change(g);
    case 28: {
        uint8_t a = wp6_u8(&c), b = wp6_u8(&c);
        // The language letters TR are written as TK; other pairs are kept.
        if (a == 'T' && b == 'R') b = 'K';
        wp6_set8(0, a);
        wp6_set8(1, b);
        return wp6_emit(TK_GROUP_SET, TK_SET_LANGUAGE, 2);
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 35:
    case 36:
    case 37: return wp6_settings_group(g);
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 32:
    case 34:
    case 41:
    case 50:
    case 62: return wp6_generated_group(g);
    case 29: return wp6_subdoc_group(g);
    case 48: return wp6_barcode(g);
    case 21:
    case 58:
    case 59: return wp6_marks_group(g);
    case 38:
    // Sub 38 starts protection and sub 39 ends it.
    case 39: return block_protect(g->sub == 38);
    case 42:
    case 43:
    case 44: return wp6_table_group(g);
    case 64:  // the page number shown here: a field; the number the file shows is passed over
        g->end = wp6_skip_to(g->end, g->limit, WP6_CHARACTER, 65);
        wp6_page_style_text(0);
        return wp6_emit(TK_GROUP_DISP, TK_DISP_PAGENUM, sizeof(PageNumStyleRecord));
    case 66:
    case 67:
        // The same token marks both ends of hidden text: 0 for the start (sub 66) and 0x80 for the
        // end (sub 67).
        wp6_set8(0, g->sub == 66 ? 0 : 0x80);
        return wp6_emit(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
    default: return ST_OK;
    }
}

static Status column_group(Wp6Group* g)
{
    switch (g->sub) {
    case 0:
    case 1: return lr_margins(g);
    case 2: wp6_set_start_hooks(); return columns(g);
    case 3: return wp6_border_group(g);
    default: return ST_OK;
    }
}

// Picks the handler by group code; codes without one return ST_OK and emit nothing. The group is
// not const because some handlers move g->end past following content that they have consumed or
// want dropped.
Status wp6_group(Wp6Group* g)
{
    switch (g->code) {
    case WP6_PAGE: return page_group(g);
    case WP6_COLUMN: return column_group(g);
    case WP6_PARAGRAPH: return paragraph_group(g);
    case WP6_CHARACTER: return character_group(g);
    case WP6_CROSSREF: return wp6_reference(g);
    case WP6_NUMBER_SET: return wp6_settings_group(g);
    case WP6_NUMBER_METHOD:
        // This code is shared by several features, so the sub decides: 0 is box numbering, 7 and 8
        // belong to the note options, and the rest are settings.
        if (g->sub == 0) return wp6_box_numbering(g);
        if (g->sub == 7 || g->sub == 8) return wp6_note_options_group(g);
        return wp6_settings_group(g);
    case WP6_HEADER_FOOTER:
    case WP6_NOTE:
    case WP6_NUMBER_DISPLAY: return wp6_subdoc_group(g);
    case WP6_BOX: return wp6_box_group(g);
    case WP6_STYLE: return wp6_style_group(g);
    case WP6_MERGE: return wp6_merge_group(g);
    case WP6_PLATFORM: return wp6_marks_group(g);
    default: return ST_OK;
    }
}
