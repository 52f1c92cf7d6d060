// winword6_layout.cpp - layout of the Word 6/7 import beyond the paragraph image: framed paragraphs
// as text boxes, drop capitals and the block protection of kept paragraphs.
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
    uint16_t ch = char_at(w.cp);
    bool picture = false;
    if (ch == 1) {
        picture = true;
    } else if (ch == 19) {
        for (uint32_t i = 1; i < 16 && s->status == status; i++) {
            uint16_t b = char_at(w.cp + i);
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
        uint16_t ch = char_at(cp);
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
    for (int i = 0; i < 4; i++) o->inside_spacing[i] = p.border_spacing[i];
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
    s->tabs_sent_built = 0;
    return st;
}

// A note at a reference inside a framed paragraph goes outside the box: the box is closed before
// the note and opened again after it.
Status frame_around_note(bool before, bool* reopen)
{
    W6State* s = w6();
    if (before) {
        *reopen = s->w.story == 0 && s->layout.frame_open;
        return *reopen ? close_frame() : (Status)ST_OK;
    }
    return *reopen ? open_frame() : (Status)ST_OK;
}

// A frame at the column's left edge, level with its paragraph and as wide as the text is no
// frame at all (readers keep such a paragraph in line): only a placed or narrowed one is boxed.
static bool framed(const ParaImage& p)
{
    return p.framed && (p.frame_x || p.frame_y || p.frame_width) && !p.in_table && !p.drop_cap;
}

Status frame_paragraph_change(bool closing_only)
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
Status keep_paragraph_change(void)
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
