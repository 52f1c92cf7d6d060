// ww_import_frames.cpp - Word for Windows import: framed paragraphs as text boxes, opened at the
// first framed paragraph and closed at the first one outside it, and the user box of an object.
#include "ww_import.h"

// A field whose instruction starts with I, E or a backslash, or a picture character, at the
// paragraph's start: the frame then belongs to that field or picture.
static bool starts_with_picture_or_import(uint32_t cp, uint32_t limit)
{
    uint32_t fc;
    uint8_t b = 0;
    if (cp >= limit || !ww_cp_to_fc(cp, &fc) || !ww_byte_at(fc, &b)) return false;
    if (b == WWT_PICTURE) return true;
    if (b != WWT_FIELD_BEGIN) return false;
    for (uint32_t c = cp + 1, n = 0; c < limit && n < 16; ++c, ++n) {
        if (!ww_cp_to_fc(c, &fc) || !ww_byte_at(fc, &b)) return false;
        if (b == ' ') continue;
        uint8_t l = (uint8_t)(b | 0x20);
        return l == 'i' || l == 'e' || b == '\\';
    }
    return false;
}

// The box options' border word from the paragraph's border flags (0x01 top, 0x02 left, 0x04
// bottom, 0x08 right, 0x10 between, 0x20 bar, 0x40 box) and kinds. A shadowed box (2.x word 7,
// 1.x style 3) sets the shadow bits of the flagged sides instead of their kinds.
uint16_t ww_box_border(uint8_t flags, uint16_t word)
{
    // 1.x keeps one line style for every side; 2.x a nibble per side (left, right, top, bottom).
    uint16_t left = word & 0x0F, right = (word >> 4) & 0x0F, top = (word >> 8) & 0x0F, bottom = (word >> 12) & 0x0F;
    if (ww.v1) left = right = top = bottom = (uint16_t)(word & 0x0F);
    bool box = (flags & 0x40) != 0;
    bool on_top = box || (flags & 0x01), on_bottom = box || (flags & 0x14), on_right = box || (flags & 0x08),
         on_left = box || (flags & 0x22);
    uint16_t border = 0;
    if (ww.v1 ? (word & 0x0F) == 3 : word == 7) {
        uint8_t b2 = 0, b3 = 0;
        if (ww.v1) {
            if (on_top || on_bottom) b2 = 0x05;
            if (on_right || on_left) b3 = 0x05;
        } else {
            if (on_top) b2 |= 0x10;
            if (on_bottom) b2 |= 0x05;
            if (on_right) b3 |= 0x05;
            if (on_left) b3 |= 0x10;
        }
        return (uint16_t)(b2 | b3 << 8);
    }
    if (on_top) border |= (uint16_t)(top << 4);
    if (on_bottom) border |= bottom;
    if (on_right) border |= (uint16_t)(right << 8);
    if (on_left) border |= (uint16_t)(left << 12);
    return border;
}

Status ww_end_frame()
{
    WwImportState* st = ww.st;
    if (!st->in_frame) return ST_OK;
    st->in_frame = 0;
    Status s = ww_flush();
    if (!s) s = ww_put(TK_GROUP_BOX, TK_BOX_TEXT, nullptr, sizeof(BoxRecord));
    if (s) return s;
    // The receiver's paragraph settings return to those before the box.
    st->para_out = st->frame_saved_out;
    if (st->left_saved) {
        st->left_saved = st->left_moved = 0;
        st->para_out.left = st->saved_left;
        s = ww_put_margins();
    }
    return s ? s : ww_put_pending_break();
}

Status ww_open_text_frame()
{
    WwImportState* st = ww.st;
    st->frame_saved_out = st->para_out;
    st->in_frame = 1;
    return ww_emit_frame(TK_BOX_TEXT);
}

Status ww_emit_frame(uint8_t kind)
{
    WwImportState* st = ww.st;
    const WwPara* p = &st->para;
    Status s = ww_flush();
    if (s) return s;
    if (!st->table_open && !st->comment_open) {
        s = ww_replay_check();
        if (s) return s;
    }
    BoxOptions o = BoxOptions();
    o.numbering = 1;
    o.shading = ww.v1 ? 0 : p->shade_percent;
    o.border = ww_box_border(p->border_flags, p->border_word);
    st->para_out.border_flags = p->border_flags;
    st->para_out.border_word = p->border_word;
    uint16_t dy = ww_twips(p->dist_y), dx = ww_twips(p->dist_x);
    o.outside_spacing[0] = o.outside_spacing[1] = dy;
    o.outside_spacing[2] = o.outside_spacing[3] = dx;
    if (ww.v1) {  // one distance for every side, inside the box too but for figures
        for (int i = 0; i < 4; ++i) {
            o.outside_spacing[i] = dx;
            o.inside_spacing[i] = kind == TK_BOX_FIGURE ? 0 : dx;
        }
    } else if (kind != TK_BOX_FIGURE) {
        // The border spacings (already in 1/1200 inch): top and bottom, then left and right.
        static const uint8_t side[4] = {2, 3, 0, 1};
        for (int i = 0; i < 4; ++i) {
            int16_t v = p->border_space[side[i]];
            o.inside_spacing[i] = (uint16_t)(v > 0 ? v : 0);
        }
    }
    s = ww_put(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + kind), &o, sizeof o);
    if (s) return s;

    BoxRecord b = BoxRecord();
    if (st->box_number[kind & 3] < 255) ++st->box_number[kind & 3];
    b.number = (uint16_t)(st->box_number[kind & 3] << 5);
    int32_t text_width = st->sect_out.width - st->sect_out.left - st->sect_out.right - p->left - p->right;
    if (text_width < 0) text_width = 0;
    int32_t y = p->frame_y, x = p->frame_x;
    if (p->anchor_v == 1) {
        if (y <= 0) b.anchor = (uint8_t)(-y | 1);
        else {
            b.anchor = 17;
            b.v_offset = b.position_30 = ww_twips(y);
        }
    } else if (y < 0) {
        b.anchor = (uint8_t)(-y | 1);
    } else {
        b.anchor = (p->frame_width && p->frame_width != text_width) ? 2 : 0;
    }
    if (p->anchor_h == 0) {
        if (x > 0) {
            b.align = 4;
            b.h_offset = b.position_28 = ww_twips(x);
        } else {
            b.align = (uint8_t)(-x | 4);
        }
    } else if (p->anchor_h == 1) {
        if (x > 0) {
            b.h_offset = b.position_28 = ww_twips(x);
        } else {
            b.align = (uint8_t)-x;
            if (x != 0 && b.anchor == 2) b.anchor = 0;
        }
    } else if (x > 0) {
        b.align = 8;
        b.h_offset = b.position_28 = ww_twips(x);
    } else if (x == 0 && kind == TK_BOX_TEXT && st->in_frame && !st->left_saved) {
        // A text box at the page's left edge: the text's left margin moves out of its way until
        // the box ends.
        st->saved_left = st->para_out.left;
        st->left_saved = st->left_moved = 1;
        int32_t left = (int32_t)st->sect_out.left - 3 * (int32_t)p->dist_x - p->frame_width;
        st->para_out.left = (int16_t)(left < -32767 ? -32767 : left > 32767 ? 32767 : left);
        s = ww_put_margins();
        if (s) return s;
    }
    b.align = (uint8_t)(b.align + 0x20);
    int32_t width = (int32_t)p->dist_x * 2 + p->frame_width;
    if (!p->frame_width || p->frame_width == text_width) {
        width = text_width;
        b.align = (uint8_t)(b.align + 3);
    }
    b.width = ww_twips(width);
    b.h_distance = dx;
    b.v_distance = dy;
    b.contents = BOX_CONTENTS_TEXT;
    b.width_103 = (uint16_t)(b.width + 900);
    b.height_105 = (uint16_t)(b.height + 900);
    s = ww_put(TK_GROUP_BOX, kind, &b, sizeof b);
    st->chp_out.size = 0;  // the box's text repeats its font
    return s;
}

// At a paragraph start: close the text box when the paragraph is outside the frame, open one at
// the first framed paragraph (or leave it pending for the field or picture that starts it).
Status ww_frame_paragraph_full(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    WwPara* p = &st->para;
    if (st->note_depth || st->reading_annotation || st->style_sheet_mode) return ST_OK;
    bool framed = p->framed && !p->in_table;
    Status s = ST_OK;
    if (st->in_frame && (!framed || p->frame_x != st->para_out.frame_x || p->frame_y != st->para_out.frame_y ||
                         p->frame_width != st->para_out.frame_width)) {
        s = ww_end_frame();
        if (s) return s;
    }
    if (!framed) {
        st->frame_pending = 0;
        st->para_out.framed = 0;
        return ST_OK;
    }
    if (st->in_frame || st->frame_pending) return ST_OK;
    st->para_out.framed = 1;
    st->para_out.frame_x = p->frame_x;
    st->para_out.frame_y = p->frame_y;
    st->para_out.frame_width = p->frame_width;
    if (starts_with_picture_or_import(cp, limit)) {
        st->frame_pending = 1;
        return ST_OK;
    }
    return ww_open_text_frame();
}
