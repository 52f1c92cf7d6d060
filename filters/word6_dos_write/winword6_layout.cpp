// winword6_layout.cpp - layout of the Word 6/7 import beyond the paragraph image: framed paragraphs
// as text boxes, drop capitals, block protection of kept paragraphs and the numbering templates.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

enum : uint16_t { BOX_PUT_BYTES = 256 };

static uint8_t* data(void) { return g_w6cc->token->data; }
static uint16_t units(int32_t twips) { return twips_to_units_mul((uint16_t)(twips > 0 ? (twips < 0xFFFF ? twips : 0xFFFF) : 0)); }

// ---- frames -----------------------------------------------------------------------------------

// A framed paragraph that starts with a picture or an imported picture's field: the picture's own
// figure box is the frame.
static bool starts_with_picture(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    uint16_t status = s->status;
    uint32_t fc = stream_offset_of(w.cp);
    uint8_t ch = text_byte(fc);
    bool picture = false;
    if (ch == 1) {
        picture = true;
    } else if (ch == 19) {
        for (uint32_t i = 1; i < 16 && s->status == status; i++) {
            uint8_t b = text_byte(stream_offset_of(w.cp + i));
            if (b == ' ') continue;
            picture = (b | 0x20) == 'i';
            break;
        }
    }
    s->status = status;
    return picture;
}

// A picture or object in the paragraph: its figure box cannot stand inside a text box.
static bool paragraph_holds_picture(void)
{
    W6State* s = w6();
    uint16_t status = s->status;
    bool found = false;
    uint32_t end = s->header.ccp_main;
    for (uint32_t cp = s->w.cp, n = 0; cp < end && n < 4096 && s->status == status; cp++, n++) {
        uint8_t ch = text_byte(stream_offset_of(cp));
        if (ch == 13 || ch == 7) break;
        if (ch == 1) {
            found = true;
            break;
        }
    }
    s->status = status;
    return found;
}

// The box's line styles from the paragraph's border sides, a nibble each: bottom, top, right, left.
static uint16_t box_border(const ParaImage& p)
{
    if (p.border_shadow) return 0x1515;
    uint16_t word = 0;
    static const uint8_t k_flag[4] = {2, 8, 1, 4};   // left, right, top, bottom
    static const uint8_t k_shift[4] = {12, 8, 4, 0};
    for (uint8_t side = 0; side < 4; side++) {
        if (!(p.border_flags & k_flag[side])) continue;
        word = (uint16_t)(word | ((p.border_word >> (4 * side)) & 0xF) << k_shift[side]);
    }
    return word;
}

static uint8_t shade_of(uint16_t shading)
{
    static const uint8_t k_shade[14] = {0, 100, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    uint8_t pattern = (uint8_t)(shading >> 10);
    return pattern <= 13 ? k_shade[pattern] : 50;
}

static Status open_frame(void)
{
    W6State* s = w6();
    W6Layout& l = s->layout;
    WalkState& w = s->w;
    const ParaImage& p = w.para;
    Status st = w6_flush();
    if (!st) st = replay_headers();  // headers never go inside the box
    if (st) return st;
    BoxOptions* o = (BoxOptions*)data();
    o->numbering = 1;
    o->shading = shade_of(p.shading);
    o->border = box_border(p);
    uint16_t dy = units(p.from_text_v), dx = units(p.from_text_h);
    o->outside_spacing[0] = o->outside_spacing[1] = dy;
    o->outside_spacing[2] = o->outside_spacing[3] = dx;
    for (int i = 0; i < 4; i++) o->inside_spacing[i] = units(p.border_spacing[i] * 6 / 5);
    st = emit_token(TK_GROUP_DEF, TK_DEF_TEXTBOX_OPTS, sizeof(BoxOptions));
    if (st) return st;

    BoxRecord* b = (BoxRecord*)data();
    if (l.box_count < 2047) l.box_count++;
    b->number = (uint16_t)(l.box_count << 5 | 1);
    const SectionImage& sec = s->section;
    int32_t text_width = (int32_t)sec.page_width - sec.left - sec.right - p.left - p.right;
    if (text_width < 0) text_width = 0;
    int32_t x = p.frame_x, y = p.frame_y;
    uint8_t vertical = (p.frame_anchor >> 4) & 3, horizontal = (p.frame_anchor >> 6) & 3;
    if (vertical == 1) {  // the page
        if (y <= 0) {
            b->anchor = (uint8_t)(-y | 1);
        } else {
            b->anchor = 17;
            b->v_offset = b->position_30 = units(y);
        }
    } else if (y < 0) {
        b->anchor = (uint8_t)(-y | 1);
    } else {
        b->anchor = (p.frame_width && p.frame_width != text_width) ? 2 : 0;
    }
    uint8_t alignment = x == -1 ? 1 : x == -2 ? 2 : 0;  // right, centre
    if (horizontal == 0) {  // the column
        if (x > 0) {
            b->align = 4;
            b->h_offset = b->position_28 = units(x);
        } else {
            b->align = (uint8_t)(4 | alignment);
        }
    } else if (horizontal == 1) {  // the margin
        if (x > 0) {
            b->h_offset = b->position_28 = units(x);
        } else {
            b->align = alignment;
            if (alignment && b->anchor == 2) b->anchor = 0;
        }
    } else {  // the page
        b->align = (uint8_t)(8 | (x > 0 ? 0 : alignment));
        if (x > 0) b->h_offset = b->position_28 = units(x);
    }
    int32_t width = p.frame_width;
    if (!width || width == text_width) {
        width = text_width;
        b->align |= 3;
    }
    b->align |= BOX_HEIGHT_AUTO;
    b->width = units(width);
    b->h_distance = dx;
    b->v_distance = dy;
    b->scale_x = b->scale_y = 100;
    b->contents = BOX_CONTENTS_TEXT;
    b->width_103 = (uint16_t)(b->width + 900);
    b->height_105 = 900;
    // All the fields set lie in the first 256 bytes: put as 256 bytes, so that a receiver that
    // takes the low byte of the count as a count of caption tokens finds none.
    static_assert(sizeof(BoxRecord) > BOX_PUT_BYTES, "the box record holds the count");
    g_w6cc->token->length = BOX_PUT_BYTES;
    st = emit_token(TK_GROUP_BOX, TK_BOX_TEXT, BOX_PUT_BYTES);
    if (st) return st;
    l.frame_open = 1;
    l.frame_x = p.frame_x;
    l.frame_y = p.frame_y;
    l.frame_width = p.frame_width;
    l.frame_anchor = p.frame_anchor;
    // What the export side had before the box comes back when the box closes; the box's text
    // tells its font again.
    l.before_frame = w.prev_para;
    memcpy(l.tabs_before_frame, s->tabs_sent, sizeof l.tabs_before_frame);
    w.prev_chars.size = 0;
    return ST_OK;
}

Status close_frame(void)
{
    W6State* s = w6();
    W6Layout& l = s->layout;
    l.frame_pending = 0;
    if (!l.frame_open) return ST_OK;
    l.frame_open = 0;
    Status st = w6_flush();
    if (st) return st;
    st = emit_token(TK_GROUP_BOX, TK_BOX_TEXT, sizeof(BoxRecord));
    s->w.prev_para = l.before_frame;
    memcpy(s->tabs_sent, l.tabs_before_frame, sizeof l.tabs_before_frame);
    return st;
}

// A frame at the column's left edge, level with its paragraph and as wide as the text is no
// frame at all (readers keep such a paragraph in line): only a placed or narrowed one is boxed.
static bool framed(const ParaImage& p)
{
    return p.framed && (p.frame_x || p.frame_y || p.frame_width) && !p.in_table && !p.drop_cap;
}

Status frame_paragraph_start(bool closing_only)
{
    W6State* s = w6();
    W6Layout& l = s->layout;
    const ParaImage& p = s->w.para;
    if (s->w.story != 0) return ST_OK;  // notes, headers and comments keep their frames' text in line
    bool in_frame = framed(p);
    bool same = in_frame && p.frame_x == l.frame_x && p.frame_y == l.frame_y && p.frame_width == l.frame_width &&
                p.frame_anchor == l.frame_anchor;
    if ((l.frame_open || l.frame_pending) && !same) {
        Status st = close_frame();
        if (st) return st;
    }
    if (l.frame_open && !closing_only && paragraph_holds_picture()) {
        // The rest of the frame goes without a box.
        Status st = close_frame();
        l.frame_pending = 1;
        if (st) return st;
    }
    if (closing_only || !in_frame || l.frame_open || l.frame_pending) return ST_OK;
    l.frame_x = p.frame_x;
    l.frame_y = p.frame_y;
    l.frame_width = p.frame_width;
    l.frame_anchor = p.frame_anchor;
    if (starts_with_picture() || paragraph_holds_picture()) {
        l.frame_pending = 1;
        return ST_OK;
    }
    return open_frame();
}

// ---- kept paragraphs ----------------------------------------------------------------------------

Status close_block_protect(void)
{
    W6Layout& l = w6()->layout;
    if (!l.protect_open) return ST_OK;
    l.protect_open = 0;
    Status st = w6_flush();
    if (st) return st;
    ((BlockProtectData*)data())->flags = BLOCK_PROTECT_END;
    return emit_token(TK_BLOCK_PROTECT, 0, 3);
}

// A paragraph kept together (or with the next, which keeps it together too) is a protected block
// up to its end; the next paragraph start ends it.
Status keep_paragraph_start(void)
{
    W6State* s = w6();
    if (s->w.story != 0) return ST_OK;
    Status st = close_block_protect();
    if (st || !(s->w.para.keep & 6) || s->w.para.in_table) return st;
    st = w6_flush();
    if (st) return st;
    s->layout.protect_open = 1;
    return emit_token(TK_BLOCK_PROTECT, 0, 3);
}

// ---- drop capitals ------------------------------------------------------------------------------

static void colour_record(uint8_t* out, uint8_t index)
{
    static const uint8_t k_colours[17][3] = {
        {192, 192, 192}, {0, 0, 0},     {0, 0, 255},   {0, 255, 255},   {0, 255, 0},   {255, 0, 255},
        {255, 0, 0},     {255, 255, 0}, {255, 255, 255}, {0, 0, 127},   {0, 127, 127}, {0, 127, 0},
        {127, 0, 127},   {127, 0, 0},   {127, 127, 0}, {127, 127, 127}, {192, 192, 192},
    };
    uint8_t i = index > 16 ? 0 : index == 0 ? 1 : index;
    out[0] = k_colours[i][0];
    out[1] = k_colours[i][1];
    out[2] = k_colours[i][2];
    out[3] = 100;
}

// The drop capital of a paragraph: its line count and whether it stands in the margin, the
// colours and fill of the paragraph's shading.
Status emit_drop_cap(void)
{
    W6State* s = w6();
    const ParaImage& p = s->w.para;
    if (!p.drop_cap || !(p.drop_cap & 7) || s->w.story != 0) return ST_OK;
    Status st = w6_flush();
    if (st) return st;
    uint8_t* d = data();
    uint16_t kind = (uint16_t)((p.drop_cap & ~7u) << 5);
    d[0] = (uint8_t)kind;
    d[1] = (uint8_t)(kind >> 8);
    if (p.drop_cap & 2) d[4] = d[5] = 0xFF;
    d[16] = 1;
    d[17] = 0x00;
    d[18] = 0x06;  // 1536
    uint8_t fore = p.shading & 0x1F, back = (p.shading >> 5) & 0x1F;
    colour_record(d + 474, fore ? fore : 1);
    colour_record(d + 478, back ? back : 8);
    d[477] = shade_of(p.shading);
    uint8_t pattern = (uint8_t)(p.shading >> 10);
    static const uint8_t k_fill[12] = {8, 10, 14, 12, 16, 16, 8, 10, 14, 12, 4, 6};
    d[482] = pattern >= 14 && pattern <= 25 ? k_fill[pattern - 14] : 0;
    return emit_token(TK_GROUP_MARK, TK_MARK_DROP_CAP, sizeof(DropCapRecord));
}

// ---- numbering templates ------------------------------------------------------------------------

// The numbering of one of the fixed kinds: per level the text before, the number style and the
// text after. Told again only when another kind was told since.
// Level i (0..8) of the outline list: its 16-byte entry and where its texts begin.
static const uint8_t* outline_level(uint8_t i, uint32_t* text_at)
{
    W6Layout& l = w6()->layout;
    uint32_t at = 148;
    for (uint8_t k = 0; k < i; k++) at += (uint32_t)l.outline[16 * k + 1] + l.outline[16 * k + 2];
    *text_at = at;
    return l.outline + 16 * i;
}

static uint8_t outline_char(uint32_t at) { return at < W6_OUTLINE_BYTES ? w6()->layout.outline[at] : (uint8_t)0; }

// The outline list as a numbering definition: per level the last character of the text before
// and after the number, and the number's style.
static void outline_template(NumberingDefinition* n)
{
    W6State* s = w6();
    static const char k_styles[7] = {'1', 'I', 'i', 'A', 'a', '1', '1'};
    for (uint8_t i = 0; i < 8; i++) {
        uint32_t text;
        const uint8_t* v = outline_level(i, &text);
        uint8_t before = v[1], after = v[2];
        uint16_t* c = n->level_chars + 3 * i;
        c[0] = before ? outline_char(text + before - 1u) : (uint16_t)' ';
        c[2] = after ? outline_char(text + before + after - 1u) : (uint16_t)' ';
        if (v[0] <= 6) {
            c[1] = (uint16_t)k_styles[v[0]];
        } else {
            uint16_t font = (uint16_t)(v[6] | v[7] << 8);
            bool symbol = font < s->font_count && strncmp(s->fonts[font].face, "Symbol", 6) == 0;
            if (symbol) {
                uint8_t number, set;
                symbol_char(before ? outline_char(text) : (uint8_t)0xB7, &number, &set);
                c[1] = (uint16_t)(set << 8 | number);
            } else if (font == 0) {
                c[1] = ' ';
            } else {
                c[1] = 0;
                c[2] = 4;
            }
        }
        if (v[3] & 4) n->level_flags |= (uint8_t)(1 << i);
        uint16_t start = (uint16_t)(v[10] | v[11] << 8);
        n->start[i] = start ? (uint16_t)(start - 1) : 0;
    }
}

static uint32_t put_number(uint16_t value, uint8_t format, char* out, uint32_t size)
{
    char text[24];
    uint32_t n = 0;
    if (format == 1 || format == 2) {
        static const char* const k_roman[13] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        static const uint16_t k_values[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        uint16_t v = value > 3999 ? 3999 : value;
        for (int i = 0; i < 13; i++)
            while (v >= k_values[i] && n < 20) {
                for (const char* c = k_roman[i]; *c && n < 20; c++) text[n++] = format == 1 ? (char)(*c - 32) : *c;
                v = (uint16_t)(v - k_values[i]);
            }
    } else if (format == 3 || format == 4) {
        uint16_t v = value ? (uint16_t)(value - 1) : 0;
        char letter = (char)((format == 3 ? 'A' : 'a') + v % 26);
        for (uint16_t i = 0; i <= v / 26 && n < 20; i++) text[n++] = letter;
    } else if (format <= 6) {
        char digits[8];
        uint32_t d = 0;
        uint16_t v = value;
        do {
            digits[d++] = (char)('0' + v % 10);
            v = (uint16_t)(v / 10);
        } while (v && d < sizeof digits);
        while (d) text[n++] = digits[--d];
    }
    uint32_t k = 0;
    for (; k < n && k + 1 < size; k++) out[k] = text[k];
    return k;
}

bool outline_number_text(uint8_t level, const uint16_t* counts, char* out, uint32_t size, uint16_t* start)
{
    W6Layout& l = w6()->layout;
    if (!l.outline_length || level < 1 || level > 9 || size < 2) return false;
    uint32_t text;
    const uint8_t* v = outline_level((uint8_t)(level - 1), &text);
    *start = (uint16_t)(v[10] | v[11] << 8);
    uint32_t n = 0;
    for (uint8_t k = 0; k < v[1] && n + 1 < size; k++) {
        uint8_t ch = outline_char(text + k);
        if (ch >= 32 && ch < 127) out[n++] = (char)ch;
    }
    if (v[3] & 4) {
        // The numbers of the levels above come first, each with a full stop.
        for (uint8_t k = 1; k < level && n + 2 < size; k++) {
            uint32_t at;
            const uint8_t* u = outline_level((uint8_t)(k - 1), &at);
            n += put_number(counts[k] ? counts[k] : 1, u[0], out + n, size - n);
            if (n + 1 < size) out[n++] = '.';
        }
    }
    n += put_number(counts[level], v[0], out + n, size - n);
    for (uint8_t k = 0; k < v[2] && n + 1 < size; k++) {
        uint8_t ch = outline_char(text + v[1] + k);
        if (ch >= 32 && ch < 127) out[n++] = (char)ch;
    }
    out[n] = 0;
    return true;
}

Status put_numbering_template(uint8_t kind)
{
    W6State* s = w6();
    if (kind < 1 || kind > 5 || s->layout.numbering == kind) return ST_OK;
    if (kind == 5) {
        if (!s->layout.outline_length) return ST_OK;
        Status st = w6_flush();
        if (st) return st;
        outline_template((NumberingDefinition*)data());
        s->layout.numbering = 5;
        return emit_token(TK_GROUP_DEF, TK_DEF_PARANUM, 84);
    }
    static const char* const k_templates[5] = {nullptr, " I. A. 1. a.(1)(a) i) a)", nullptr,
                                               " 1. 1. 1. 1. 1. 1. 1. 1.", " 1 .1 .1 .1 .1 .1 .1 .1 "};
    static const uint16_t k_bullets[24] = {0, 3, 4, 0, 1, 4, 0, 45, 0, 0, 2, 4, 0, 42, 0, 0, 43, 0, 0, 0, 4, 0, 120, 0};
    Status st = w6_flush();
    if (st) return st;
    NumberingDefinition* n = (NumberingDefinition*)data();
    for (int i = 0; i < 24; i++) n->level_chars[i] = kind == 2 ? k_bullets[i] : (uint16_t)(uint8_t)k_templates[kind][i];
    if (kind == 4) n->level_flags = 0xFE;
    s->layout.numbering = kind;
    return emit_token(TK_GROUP_DEF, TK_DEF_PARANUM, 84);
}
