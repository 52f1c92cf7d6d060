// winword6_emit.cpp - the difference emitters of the Word 6/7 import: what changed between the
// current and the previous character, paragraph and section images becomes tokens.
#include <string.h>

#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

static uint8_t* data(void) { return g_w6cc->token->data; }
static uint16_t units(uint16_t twips) { return twips_to_units_mul(twips); }
static int16_t units_signed(int16_t twips) { return twips_to_units_mul_signed(twips); }

Status emit_attribute(uint8_t code, uint8_t attr)
{
    ((AttrData*)data())->attr = attr;
    return emit_token(code, 0, 4);
}

Status emit_ext_char(uint8_t number, uint8_t set)
{
    ExtCharData* d = (ExtCharData*)data();
    d->number = number;
    d->set = set;
    return emit_token(TK_EXT_CHAR, 0, 4);
}

static const uint8_t k_colours[17][3] = {
    {192, 192, 192}, {0, 0, 0},       {0, 0, 255},   {0, 255, 255}, {0, 255, 0},   {255, 0, 255},
    {255, 0, 0},     {255, 255, 0},   {255, 255, 255}, {0, 0, 127}, {0, 127, 127}, {0, 127, 0},
    {127, 0, 127},   {127, 0, 0},     {127, 127, 0}, {127, 127, 127}, {192, 192, 192},
};

static Status font_change(const CharImage* c)
{
    W6State* s = w6();
    FontDescriptor* f = (FontDescriptor*)data();
    f->point_size = (uint16_t)(c->size * 25u);
    uint8_t family = 0;
    if (c->font < s->font_count) {
        const FontRecord& r = s->fonts[c->font];
        memcpy(f->face_name, r.face, W6_FACE);
        f->face_name[W6_FACE - 1] = 0;
        family = r.family;
    }
    f->flags |= FONT_FACE_VALID;
    g_w6sv->resolve_font(f);
    f->family = (uint8_t)(family & 0x70);
    return emit_token(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
}

struct AttrBit {
    uint16_t bit;
    uint8_t attr;
};
static const AttrBit k_attrs[] = {
    {CH_BOLD, ATTR_BOLD},     {CH_ITALIC, ATTR_ITALIC},       {CH_STRIKE, ATTR_STRIKEOUT},
    {CH_OUTLINE, ATTR_OUTLINE}, {CH_SMALL_CAPS, ATTR_SMALL_CAPS}, {CH_CAPS, ATTR_ALL_CAPS},
    {CH_SHADOW, ATTR_REDLINE},
};
// The bits of k_attrs together: a change outside them puts no attribute.
static const uint16_t k_attr_bits = CH_BOLD | CH_ITALIC | CH_STRIKE | CH_OUTLINE | CH_SMALL_CAPS | CH_CAPS | CH_SHADOW;

static uint8_t underline_kind(uint8_t k) { return k == 0 ? 0 : k == 2 ? 2 : k == 3 ? 3 : 1; }

static Status put_underline_mode(uint8_t mode)
{
    ((UnderlineModeRecord*)data())->mode = mode;
    return emit_token(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, sizeof(UnderlineModeRecord));
}

// Ends the open underline. Word underline (2) and the conversion's start (5) hand the export side
// back the host's underline mode, spaces underlined.
static Status close_underline(void)
{
    W6State* s = w6();
    Status st = ST_OK;
    uint8_t open = s->underline_open;
    if (open == 3) st = emit_attribute(TK_ATTR_OFF, ATTR_DOUBLE_UNDERLINE);
    else if (open && open != 5) st = emit_attribute(TK_ATTR_OFF, ATTR_UNDERLINE);
    if (!st && (open == 2 || open == 5)) {
        const PageDefaults* pd = g_w6cc->defaults ? g_w6cc->defaults->page_defaults : nullptr;
        st = put_underline_mode((uint8_t)((pd ? pd->underline_mode : 0) | UNDERLINE_SPACES));
    }
    s->underline_open = 0;
    return st;
}

Status close_hidden(void)
{
    W6State* s = w6();
    Status st = ST_OK;
    if (s->hidden_open == 2) {
        ((HiddenRecord*)data())->value = HIDDEN_OFF;
        st = emit_token(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
    } else if (s->hidden_open == 1) {
        st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        s->comment_open = 0;
    }
    s->hidden_open = 0;
    return st;
}

Status emit_character_difference(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    CharImage& c = w.chars;
    CharImage& p = w.prev_chars;
    Status st = ST_OK;
    uint16_t flags = (uint16_t)(c.flags | ((c.flags & CH_DELETED) ? CH_STRIKE : 0));
    uint16_t prev = (uint16_t)(p.flags | ((p.flags & CH_DELETED) ? CH_STRIKE : 0));
    bool marks = g_w6cc->export_driver->format_code == FMT_WP6 && !s->in_annotation;
    if ((flags ^ prev) & CH_HIDDEN) {
        if (!(flags & CH_HIDDEN)) {
            st = close_hidden();
        } else if (marks && !s->hidden_open) {
            // A WordPerfect 6 export side has hidden text of its own.
            ((HiddenRecord*)data())->value = 0;
            st = emit_token(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
            s->hidden_open = 2;
        } else if (!s->comment_open) {
            // Elsewhere hidden text travels as a comment, which readers leave out of the text.
            data()[0] = 1;
            st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
            s->comment_open = 1;
            s->hidden_open = 1;
        }
    }
    if (c.position) {
        // An offset under half the character's height is left out; a larger one keeps the font
        // of the text it moves away from.
        uint8_t low = (uint8_t)c.position;
        uint8_t e = low > 127 ? (uint8_t)(256 - low) : low;
        if (2u * e < c.size) {
            c.position = 0;
        } else if (p.size) {
            c.font = p.font;
            c.size = p.size;
        }
    }
    if (!st && (c.font != p.font || c.size != p.size)) st = font_change(&c);
    if ((flags ^ prev) & k_attr_bits) {
        for (const AttrBit& a : k_attrs) {
            if (st || !((flags ^ prev) & a.bit)) continue;
            st = emit_attribute((flags & a.bit) ? TK_ATTR_ON : TK_ATTR_OFF, a.attr);
        }
    }
    uint8_t u = underline_kind(c.underline);
    if (!st && (u != underline_kind(p.underline) || (s->underline_open == 5 && u))) {
        if (s->underline_open == 5 && u == 2) s->underline_open = 0;  // its own mode follows
        st = close_underline();
        if (!st && u == 2) st = put_underline_mode(0);  // words only: spaces not underlined
        if (!st && u) {
            st = emit_attribute(TK_ATTR_ON, u == 3 ? ATTR_DOUBLE_UNDERLINE : ATTR_UNDERLINE);
            s->underline_open = u;
        }
    }
    if (!st && c.spacing != p.spacing) {
        // The spacing as a share of the character width, per cent.
        int32_t base = (int32_t)(c.size ? c.size : 20) * 10;
        int32_t share = (base + c.spacing * 7 / 4) * 100 / base;
        if (share < 1) share = 1;
        if (share > 0xFFFF) share = 0xFFFF;
        SpacingRecord* r = (SpacingRecord*)data();
        r->word_spacing = r->letter_spacing = (uint16_t)share;
        st = emit_token(TK_GROUP_SET, TK_SET_SPACING, 4);
    }
    if (!st && c.position != p.position) {
        // Raised or lowered text: back to the line first, then the new offset (half points).
        if (p.position) {
            AdvanceRecord* a = (AdvanceRecord*)data();
            a->kind = ADVANCE_DOWN;
            a->amount = units_signed((int16_t)(p.position * 10));
            st = emit_token(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
        if (!st && c.position) {
            AdvanceRecord* a = (AdvanceRecord*)data();
            a->kind = ADVANCE_DOWN;
            a->amount = units_signed((int16_t)(-c.position * 10));
            st = emit_token(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
    }
    if (!st && c.script != p.script) {
        if (p.script == 1 || p.script == 2) st = emit_attribute(TK_ATTR_OFF, p.script == 1 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT);
        if (!st && (c.script == 1 || c.script == 2))
            st = emit_attribute(TK_ATTR_ON, c.script == 1 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT);
    }
    if (!st && c.colour != p.colour) {
        uint8_t i = c.colour > 16 ? 0 : c.colour == 0 ? 1 : c.colour;
        FontColorRecord* r = (FontColorRecord*)data();
        r->red = k_colours[i][0];
        r->green = k_colours[i][1];
        r->blue = k_colours[i][2];
        r->shade = 100;
        st = emit_token(TK_GROUP_FONT, TK_FONT_COLOR, 4);
    }
    p = c;
    return st;
}

static uint8_t justify_code(uint8_t j) { return j == 1 ? JUSTIFY_CENTER : j == 2 ? JUSTIFY_RIGHT : j == 3 ? JUSTIFY_FULL : JUSTIFY_LEFT; }

// The tab set of a paragraph: its own stops in order (equal positions merged; an indent's stop at
// or left of the margin left out), then the document's default stops beyond the last, up to the
// right margin. Positions from the page edge with the left margin as the base.
static void build_tab_set(const ParaImage* p, TabSetRecord* r)
{
    W6State* s = w6();
    memset(r, 0, sizeof *r);
    for (uint16_t i = 0; i < TABSET_STOPS; i++) r->pos[i] = TABSET_NO_STOP;
    TabStop stops[W6_MAX_TABS];
    uint8_t n = 0;
    for (uint8_t i = 0; i < p->tab_count && i < W6_MAX_TABS; i++) {
        TabStop t = p->tabs[i];
        if (t.position < 0 || (t.position == 0 && !(t.kind & 4))) continue;
        uint8_t k = 0;
        while (k < n && stops[k].position < t.position) k++;
        if (k < n && stops[k].position == t.position) {
            if (t.kind & 4) stops[k] = t;  // a stop of its own outranks an indent's
            continue;
        }
        memmove(&stops[k + 1], &stops[k], (size_t)(n - k) * sizeof stops[0]);
        stops[k] = t;
        n++;
    }
    int32_t margin = s->section.left;
    int32_t limit = (int32_t)s->section.page_width - s->section.right;
    uint16_t count = 0;
    int32_t last = 0;
    for (uint8_t i = 0; i < n && count < TABSET_STOPS; i++) {
        int32_t at = margin + stops[i].position;
        if (at > 0xFFFF) break;
        r->pos[count] = units((uint16_t)at);
        uint8_t kind = (uint8_t)(stops[i].kind & TABSTOP_KIND_MASK);
        if (stops[i].kind & 0x38) kind |= TABSTOP_DOT_LEADER;
        r->kind[count / 2] |= (uint8_t)((count & 1) ? kind : kind << 4);
        count++;
        last = stops[i].position;
    }
    uint16_t width = (uint16_t)(s->dop[10] | s->dop[11] << 8);
    if (width == 0 || width > 0x7FFF) width = 720;
    for (int32_t at = (last / width + 1) * width; count < TABSET_STOPS && margin + at <= limit && margin + at <= 0xFFFF;
         at += width)
        r->pos[count++] = units((uint16_t)(margin + at));
    r->base = units((uint16_t)margin);
}

static Status emit_tab_set(const ParaImage* p)
{
    W6State* s = w6();
    TabSetRecord r;
    static_assert(sizeof r == sizeof s->tabs_built, "tab set record size");
    uint8_t n = p->tab_count < W6_MAX_TABS ? p->tab_count : (uint8_t)W6_MAX_TABS;
    if (s->tabs_built_valid && s->tabs_built_count == n && s->tabs_built_left == s->section.left &&
        s->tabs_built_right == s->section.right && s->tabs_built_width == (int32_t)s->section.page_width &&
        (n == 0 || memcmp(s->tabs_built_from, p->tabs, n * sizeof p->tabs[0]) == 0)) {
        // The record built last: the same as the one sent last puts nothing, without a copy (or a
        // compare, when nothing was sent since it was).
        if (s->tabs_known && (s->tabs_sent_built || memcmp(s->tabs_built, s->tabs_sent, sizeof r) == 0)) {
            s->tabs_sent_built = 1;
            return ST_OK;
        }
        memcpy(&r, s->tabs_built, sizeof r);
    } else {
        build_tab_set(p, &r);
        s->tabs_built_valid = 1;
        s->tabs_built_count = n;
        s->tabs_built_left = s->section.left;
        s->tabs_built_right = s->section.right;
        s->tabs_built_width = (int32_t)s->section.page_width;
        memcpy(s->tabs_built_from, p->tabs, n * sizeof p->tabs[0]);
        memcpy(s->tabs_built, &r, sizeof r);
    }
    // r holds the bytes of tabs_built here: once the export side's set is r, it holds them too.
    s->tabs_sent_built = 1;
    if (s->tabs_known && memcmp(&r, s->tabs_sent, sizeof r) == 0) return ST_OK;
    memcpy(s->tabs_sent, &r, sizeof r);
    s->tabs_known = 1;
    memcpy(data(), &r, sizeof r);
    return emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof r);
}

// A tab width other than the usual half inch is told once at the start; the paragraphs then put
// a tab set only where theirs differs.
Status emit_document_defaults(void)
{
    W6State* s = w6();
    ParaImage none;
    default_para(&none);
    TabSetRecord r;
    build_tab_set(&none, &r);
    memcpy(s->tabs_sent, &r, sizeof r);
    s->tabs_sent_built = 0;
    s->tabs_known = 1;
    Status st = ST_OK;
    uint16_t width = (uint16_t)(s->dop[10] | s->dop[11] << 8);
    if (width != 720 && width != 0) {
        memcpy(data(), &r, sizeof r);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof r);
    }
    if (!st && (s->dop[0] & 2)) st = emit_token(TK_WIDOW_ORPHAN_ON, 0, 0);
    // The hyphenation zone as shares of the text width, in 1/256.
    uint16_t zone = (uint16_t)(s->dop[14] | s->dop[15] << 8);
    int32_t text = (int32_t)s->section.page_width - s->section.left - s->section.right;
    if (!st && zone != 360 && zone != 0 && zone < 0x8000 && text > 0) {
        HyphZoneRecord* h = (HyphZoneRecord*)data();
        int32_t right = (int32_t)zone / 14 * 400 / text * 256 / 100;
        int32_t left = (int32_t)zone / 14 * 1000 / text * 256 / 100;
        h->right_zone = (uint8_t)(right > 255 ? 255 : right);
        h->left_zone = (uint8_t)(left > 255 ? 255 : left);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, sizeof(HyphZoneRecord));
    }
    return st;
}

static void colour_record(uint8_t* out, uint8_t index)
{
    uint8_t i = index > 16 ? 0 : index == 0 ? 1 : index;
    out[0] = k_colours[i][0];
    out[1] = k_colours[i][1];
    out[2] = k_colours[i][2];
    out[3] = 100;
}

static bool same_borders(const ParaImage& a, const ParaImage& b)
{
    return a.border_flags == b.border_flags && a.border_word == b.border_word && a.between_style == b.between_style &&
           a.shading == b.shading && a.border_shadow == b.border_shadow &&
           memcmp(a.border_colour, b.border_colour, sizeof a.border_colour) == 0 &&
           memcmp(a.border_spacing, b.border_spacing, sizeof a.border_spacing) == 0;
}

// The paragraph's borders and shading: the shading's colours and fill, then a line entry per
// side (left, right, top, bottom, between).
static Status emit_borders(const ParaImage& p)
{
    uint8_t* d = data();
    d[0] = BORDER_PARAGRAPH;
    uint8_t pattern = (uint8_t)(p.shading >> 10);
    uint8_t fore = p.shading & 0x1F, back = (p.shading >> 5) & 0x1F;
    colour_record(d + 1, fore ? fore : 1);
    colour_record(d + 5, back ? back : 8);
    static const uint8_t k_shade[14] = {0, 100, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    static const uint8_t k_fill[12] = {8, 10, 14, 12, 16, 16, 8, 10, 14, 12, 4, 6};
    d[4] = pattern <= 13 ? k_shade[pattern] : 0;
    d[9] = pattern <= 13 ? 0 : pattern <= 25 ? k_fill[pattern - 14] : 0;
    for (uint8_t side = 0; side < 5; side++) {
        static const uint8_t k_flag[5] = {2, 8, 1, 4, 16};
        if (!(p.border_flags & k_flag[side])) continue;
        uint8_t* e = d + 10 + 9 * side;
        uint8_t style = side == 4 ? p.between_style : (uint8_t)((p.border_word >> (4 * side)) & 0xF);
        e[0] = p.border_shadow ? 1 : style;
        e[1] = (uint8_t)p.border_spacing[side];
        e[2] = (uint8_t)(p.border_spacing[side] >> 8);
        uint16_t from = units((uint16_t)(side < 2 ? (p.from_text_h > 0 ? p.from_text_h : 0) : (p.from_text_v > 0 ? p.from_text_v : 0)));
        e[3] = (uint8_t)from;
        e[4] = (uint8_t)(from >> 8);
        colour_record(e + 5, p.border_colour[side]);
    }
    if (p.border_shadow) {
        uint8_t side = p.border_flags & 2 ? 0 : p.border_flags & 8 ? 1 : p.border_flags & 1 ? 2 : 3;
        d[45] = 4;
        d[46] = 36;
        d[47] = 0;
        colour_record(d + 48, p.border_colour[side]);
    }
    return emit_token(TK_GROUP_MARK, TK_MARK_BORDER, sizeof(BorderRecord));
}

static Status put_first_indent(const ParaImage& p)
{
    AdvanceRecord* a = (AdvanceRecord*)data();
    a->kind = 0x82;
    a->amount = units_signed(p.first);
    return emit_token(TK_GROUP_SET, TK_SET_ADVANCE, 3);
}

Status emit_paragraph_changes(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    ParaImage& p = w.para;
    ParaImage& q = w.prev_para;
    Status st = ST_OK;
    if (memcmp(&p, &q, sizeof p) == 0) {
        // The image of the paragraph before: only the tab set, which the export side may have been
        // told otherwise since, and a first-line indent after lines were written.
        st = emit_tab_set(&p);
        if (!st && p.first && s->line_written) st = put_first_indent(p);
        s->line_written = 0;
        return st;
    }
    // A box carries its frame's borders, and a drop capital has none of its own.
    if (!same_borders(p, q) && !s->layout.frame_open && !(p.drop_cap & 7)) st = emit_borders(p);
    if (!st && p.widow != q.widow) st = emit_token(p.widow ? TK_WIDOW_ORPHAN_ON : TK_WIDOW_ORPHAN_OFF, 0, 0);
    if (!st && (p.before || p.after) && (p.before != q.before || p.after != q.after)) {
        ParaSpacingRecord* r = (ParaSpacingRecord*)data();
        r->before = units(p.before);
        r->after = units(p.after);
        st = emit_token(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    }
    if (!st && p.justify != q.justify) {
        ((JustifyRecord*)data())->mode = justify_code(p.justify);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
    }
    if (!st && (p.left != q.left || p.right != q.right)) {
        LeftRightMargins* m = (LeftRightMargins*)data();
        m->left = units((uint16_t)(s->section.left + p.left));
        m->right = units((uint16_t)(s->section.right + p.right));
        m->left_indent = units_signed(p.left);
        m->right_indent = units_signed(p.right);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
    }
    if (!st) st = emit_tab_set(&p);
    if (!st && p.first && (p.first != q.first || s->line_written)) st = put_first_indent(p);
    if (!st && p.line != q.line) {
        if (q.line < 0 && p.line >= 0) {
            st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
        }
        if (!st && p.line < 0) {
            ((LineHeight*)data())->height = units((uint16_t)-p.line);
            st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
        } else if (!st && p.line > 0) {
            uint16_t h = (uint16_t)p.line;
            ((LineSpacingRecord*)data())->spacing = (uint16_t)((h / 240) << 8 | (h % 240) * 256 / 240);
            st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
        }
    }
    s->line_written = 0;
    q = p;
    return st;
}

// Where the page number stands, by thirds of the page across and halves down it; on the right
// with facing pages it goes to the outside edge.
static Status emit_page_number_position(const SectionImage& c)
{
    W6State* s = w6();
    uint16_t x = c.page_number_x, y = c.page_number_y;
    bool low = y > 7919;
    uint8_t where;
    if (x <= 4559) where = low ? 7 : 3;
    else if (x < 9121) where = low ? 6 : 2;
    else where = (uint8_t)((low ? 5 : 1) + ((s->dop[0] & 1) ? 3 : 0));
    uint8_t* d = data();
    d[0] = where;
    d[1] = 200;
    return emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
}

// Line numbers: the step (on with any step), restarting on each page or counting on, where they
// stand and where they start; a continuous count is given its start only once.
static Status emit_line_numbering(const SectionImage& c, const SectionImage& p, bool first)
{
    bool on = c.line_step != 0, was = !first && p.line_step != 0;
    if (!on && !was) return ST_OK;
    uint8_t mode = c.line_mode ? c.line_mode : 1;
    if (on && was && c.line_step == p.line_step && mode == (p.line_mode ? p.line_mode : 1) &&
        c.line_distance == p.line_distance && c.line_start == p.line_start && c.left == p.left)
        return ST_OK;
    LineNumberingRecord* r = (LineNumberingRecord*)data();
    if (on) {
        uint8_t step = (uint8_t)(c.line_step > 31 ? 31 : c.line_step);
        r->flags = (uint8_t)(LINENUM_ON | step | (mode == 1 ? LINENUM_RESTART_PAGE : 0));
        int32_t at = (int32_t)c.left - c.line_distance;
        r->position = units(at > 0 ? (uint16_t)at : (uint16_t)0);
        bool continuing = mode == 4 && was;
        r->start = continuing ? 0 : (c.line_start ? c.line_start : (uint16_t)1);
    }
    return emit_token(TK_GROUP_SET, TK_SET_LINE_NUMBERING, sizeof(LineNumberingRecord));
}

Status emit_section_changes(bool first)
{
    W6State* s = w6();
    SectionImage& c = s->section;
    SectionImage& p = s->prev_section;
    Status st = ST_OK;
    if (!first && s->endnotes_pending) {
        // The section before places its endnotes at its end, before the break.
        s->endnotes_pending = 0;
        ((EndnotePlaceRecord*)data())->value = 1;
        st = emit_token(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, sizeof(EndnotePlaceRecord));
    }
    // Endnotes at section ends (the DOP's endnote position 0) are placed where the section ends.
    if (c.endnotes_here && ((s->dop[54] | s->dop[55] << 8) & 3) == 0) s->endnotes_pending = 1;
    if (st) return st;
    if (first) {
        // The first section is compared with the engine's page defaults.
        p.page_width = p.page_height = 0;
        p.left = p.right = 0xFFFF;
    } else if (c.break_kind >= 1 && c.break_kind <= 4) {
        st = emit_token(TK_HARD_PAGE, 0, 0);
        if (!st && (c.break_kind == 3 || c.break_kind == 4)) {
            // A section that starts on an even (3) or an odd (4) page.
            ((ForcePageRecord*)data())->parity = c.break_kind == 4 ? 1 : 0;
            st = emit_token(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        }
    } else if (s->last_char >= 32 || s->section_mark) {
        st = emit_token(TK_HARD_RETURN, 0, 0);
    }
    s->section_mark = 0;
    if (!st && p.columns > 1 && c.columns != p.columns) st = emit_token(TK_COLUMNS_END_EOL, 0, 0);
    if (!st && (c.page_width != p.page_width || c.page_height != p.page_height || c.landscape != p.landscape)) {
        PageSizeRecord* r = (PageSizeRecord*)data();
        r->height = units(c.page_height);
        r->width = units(c.page_width);
        if (c.landscape) r->landscape = 1;
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof(PageSizeRecord));
    }
    if ((s->dop[6] & 0x10) && c.left != c.right) {
        // Mirrored margins: both take the mean, half their difference goes to the gutter.
        uint16_t diff = (uint16_t)(c.left > c.right ? c.left - c.right : c.right - c.left);
        c.left = c.right = (uint16_t)(((uint32_t)c.left + c.right) / 2);
        c.gutter = (uint16_t)(c.gutter + diff / 2);
    }
    if (!st && (c.left != p.left || c.right != p.right)) {
        LeftRightMargins* m = (LeftRightMargins*)data();
        m->left = units(c.left);
        m->right = units(c.right);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
        s->w.prev_para.left = s->w.prev_para.right = 0;
    }
    if (!st && !s->layout.binding_told && (c.gutter || (s->dop[5] & 0x40))) {
        // A binding offset is told once a document.
        s->layout.binding_told = 1;
        BindingRecord* b = (BindingRecord*)data();
        if (s->dop[0] & 1) b->flags = BINDING_FACING_PAGES;
        b->gutter = units(c.gutter);
        st = emit_token(TK_GROUP_DOC, TK_DOC_BINDING, sizeof(BindingRecord));
    }
    if (!st && (c.top != p.top || c.bottom != p.bottom)) {
        TopBottomMargins* m = (TopBottomMargins*)data();
        m->top = units(c.top);
        m->bottom = units(c.bottom);
        st = emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof(TopBottomMargins));
    }
    if (!st && c.vjust == 1) st = emit_token(TK_CENTER_PAGE, 0, 0);
    // Page numbers that restart from the given number, or whose style changed. (The number is
    // told without bit 15: receivers take the word as the page number.)
    if (!st && (c.restart || c.page_format != p.page_format)) {
        PageNumberRecord* r = (PageNumberRecord*)data();
        r->number = c.start_page ? c.start_page : (uint16_t)1;
        uint8_t f = c.page_format;
        r->style = f == 1 || f == 3 ? PAGE_STYLE_UPPER_ROMAN : f == 2 || f == 4 ? PAGE_STYLE_LOWER_ROMAN : PAGE_STYLE_ARABIC;
        st = emit_token(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    }
    if (!st && (c.page_number_x != p.page_number_x || c.page_number_y != p.page_number_y) && !first) {
        st = emit_page_number_position(c);
    } else if (!st && first && (c.page_number_x != 720 || c.page_number_y != 720)) {
        st = emit_page_number_position(c);
    }
    if (!st) st = emit_line_numbering(c, p, first);
    if (!st && c.columns > 1 && c.columns != p.columns) {
        ColumnDefinition* d = (ColumnDefinition*)data();
        uint16_t n = c.columns > 24 ? (uint16_t)24 : c.columns;
        int32_t text = (int32_t)c.page_width - c.left - c.right;
        int32_t width = (text - (int32_t)c.column_spacing * (n - 1)) / n;
        if (width < 1) width = 1;
        d->count_flags = (uint8_t)n;
        int32_t left = c.left;
        for (uint16_t i = 0; i < n && i < 24; i++) {
            // Uneven columns take their own widths and spacings where given.
            int32_t wi = !c.evenly && c.column_width[i] ? c.column_width[i] : width;
            int32_t after = !c.evenly && c.column_width[i] ? c.column_after[i] : c.column_spacing;
            d->edges[2 * i] = units((uint16_t)left);
            d->edges[2 * i + 1] = units((uint16_t)(left + wi));
            left += wi + after;
        }
        d->line_flags = c.line_between ? 3 : 1;
        st = emit_token(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof(ColumnDefinition));
        if (!st) st = emit_token(TK_COLUMNS_ON, 0, 0);
    }
    return st;
}

// Tables. A row's definition comes from the paragraph that ends the row, found ahead of the
// text; where none is found the cells fall back to tabs and the row end to a hard return.
static Status end_table(void)
{
    WalkState& w = w6()->w;
    if (!w.table) return ST_OK;
    w.table = 0;
    w.in_row = 0;
    memset(&w.prev_row, 0, sizeof w.prev_row);
    Status st = w6_flush();
    return st ? st : emit_token(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
}

// At the end of a story: its table, and in the main text a kept paragraph's block and a box.
Status close_table(void)
{
    Status st = end_table();
    if (!st && w6()->w.story == 0) st = close_block_protect();
    if (!st && w6()->w.story == 0) st = close_frame();
    return st;
}

static bool same_row(const RowImage& a, const RowImage& b)
{
    if (a.cells != b.cells || a.left != b.left || a.justify != b.justify || a.height != b.height) return false;
    for (uint8_t i = 0; i <= a.cells; i++)
        if (a.edge[i] != b.edge[i]) return false;
    return true;
}

// The grey of a shading word, per cent: the pattern's share of the foreground's darkness and the
// rest of the background's.
static uint8_t shade_percent(uint16_t shd)
{
    static const uint8_t k_darkness[17] = {0, 100, 80, 20, 30, 40, 60, 5, 0, 90, 50, 60, 70, 70, 60, 40, 10};
    static const uint8_t k_share[14] = {0, 100, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    uint8_t pattern = (uint8_t)(shd >> 10);
    uint8_t fore = shd & 0x1F, back = (shd >> 5) & 0x1F;
    if (!fore) fore = 1;
    if (!back) back = 8;
    uint32_t p = pattern <= 13 ? k_share[pattern] : pattern <= 19 ? 60 : pattern <= 25 ? 30 : 0;
    uint32_t df = fore <= 16 ? k_darkness[fore] : 0, db = back <= 16 ? k_darkness[back] : 0;
    return (uint8_t)((df * p + (100 - p) * db) / 100);
}

// A cell starts: the first of a merged group spans the cells merged into it; a shaded cell tells
// its colours; a cell whose paragraph is not left-aligned carries that justification.
static Status put_cell(uint8_t index, uint8_t justify)
{
    const RowImage& r = w6()->w.row;
    TableCellRecord* c = (TableCellRecord*)data();
    if (justify) {
        c->flags |= CELL_OWN_ALIGN;
        c->align = justify_code(justify);
    }
    c->column = index;
    c->col_span = (uint8_t)(1 + (index < r.cells && !(r.merge[index] & 0x80) ? r.merge[index] : 0));
    c->row_span = 1;
    uint16_t shd = index < r.cells ? r.shade[index] : 0;
    if (shd >> 10) {
        uint8_t fore = shd & 0x1F, back = (shd >> 5) & 0x1F;
        c->colour_flags |= CELL_COLOUR_SHADING;
        colour_record(c->fore_rgbp, fore ? fore : 1);
        colour_record(c->back_rgbp, back ? back : 8);
        c->fore_rgbp[3] = shade_percent(shd);
        c->pattern = 0;
    }
    return emit_token(TK_GROUP_TABLE, TK_TABLE_CELL, sizeof(TableCellRecord));
}

Status table_paragraph_change(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    ParaImage& p = w.para;
    Status st = ST_OK;
    if (w.table == 2 && !p.in_table) return end_table();
    if (!p.in_table || w.in_row) return ST_OK;
    RowImage r;
    memset(&r, 0, sizeof r);
    uint32_t end = s->header.ccp_main + s->header.ccp_footnote + s->header.ccp_header + s->header.ccp_macro +
                   s->header.ccp_annotation;
    if (!find_row_definition(w.cp, end, &r)) return end_table();
    if (w.table && !same_row(r, w.prev_row)) st = end_table();
    st = st ? st : w6_flush();
    if (!st && !w.table) {
        TableDefinition* t = (TableDefinition*)data();
        t->flags = (uint8_t)(r.justify | (r.height < 0 ? 4 : 0));
        // The table's shading: the darkest of its shaded cells (10 when none is).
        uint8_t shade = 0;
        for (uint8_t i = 0; i < r.cells; i++)
            if (r.shade[i] >> 10 && shade_percent(r.shade[i]) > shade) shade = shade_percent(r.shade[i]);
        t->shading = shade ? shade : 10;
        t->column_count = r.cells;
        t->left_edge = units((uint16_t)(s->section.left + (r.left > 0 ? r.left : 0)));
        t->gutter_left = t->gutter_right = units((uint16_t)(r.gap > 0 ? r.gap : 0));
        t->carried_12[0] = 40;
        t->left_edge_22 = t->left_edge;
        for (uint8_t i = 0; i < r.cells; i++)
            t->width[i] = units((uint16_t)(r.edge[i + 1] > r.edge[i] ? r.edge[i + 1] - r.edge[i] : 0));
        st = emit_token(TK_GROUP_DEF, TK_DEF_TABLE, sizeof(TableDefinition));
    }
    if (!st) {
        TableRowRecord* row = (TableRowRecord*)data();
        row->row_flags = r.height < 0 ? 1 : 3;
        row->height = units((uint16_t)(r.height < 0 ? -r.height : r.height));
        row->border_bytes = (uint8_t)(2 * r.cells);
        for (uint8_t i = 0; i < r.cells && i < ROW_BORDER_WORDS; i++) {
            auto kind = [](uint8_t style) { return (uint16_t)(style == 7 ? 1 : style > 6 ? 0 : style); };
            row->border[i] = (uint16_t)(kind(r.border[i][0]) | kind(r.border[i][1]) << 3 | kind(r.border[i][2]) << 8 |
                                        kind(r.border[i][3]) << 11 | ((r.shade[i] >> 10) ? ROW_BORDER_SHADED : 0));
        }
        st = emit_token(TK_GROUP_TABLE, TK_TABLE_ROW, sizeof(TableRowRecord));
    }
    w.table = 1;
    w.in_row = 1;
    w.cell = 0;
    w.row = r;
    w.prev_row = r;
    return st ? st : put_cell(0, p.justify);
}

Status table_cell_end(void)
{
    WalkState& w = w6()->w;
    Status st = w6_flush();
    if (st) return st;
    if (w.para.row_end) {
        w.in_row = 0;
        w.table = 2;
        return ST_OK;
    }
    if (w.cell + 1 < w.row.cells) {
        // A cell merged into the one before starts no cell: its text joins the group's first.
        ++w.cell;
        return (w.row.merge[w.cell] & 0x80) ? (Status)ST_OK : put_cell(w.cell, paragraph_justify_at(w.cp + 1));
    }
    // The last cell's mark, or one of more marks than the definition has cells: a text that follows
    // before the row's end stays in the last cell, a tab apart.
    W6State* s = w6();
    uint16_t status = s->status;
    uint16_t next = char_at(w.cp + 1);
    bool more = s->status == status && next != 7;
    s->status = status;
    if (!more) return ST_OK;
    ((TabData*)data())->kind = 2;
    return emit_token(TK_TAB, 0, 5);
}
