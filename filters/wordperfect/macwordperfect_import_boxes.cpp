// macwordperfect_import_boxes.cpp - Macintosh WordPerfect import: boxes with captions and contents,
// the box options and border settings kept per box kind, paragraph borders, watermarks, pictures.
#include "formats.h"
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// Turns the boxes, watermarks and borders of the document into tokens, filling the shared data
// area at fixed record offsets. The option and border groups of a box kind put no token: they
// change the record kept in the state and set a bit, and the next box of that kind puts the record
// first. A box goes out as two box tokens with its caption and contents read between them. Its
// picture has to be put before the first of them, so the reader leaves the group for the resource
// and comes back.
static const uint8_t OCCURRENCE[4] = {0, 4, 2, 1};

static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// A PICT resource copied into a stream of its own and offered to an export side that takes pictures.
// False when the copy failed (the conversion then ends).
static bool picture(uint16_t id)
{
    // Nothing to offer counts as success, so the caller still puts the box itself.
    if (MACWP_MAJOR == 2 || !mw_export_has(DRV_PICTURES)) return true;
    uint32_t back = mw_tell();
    uint32_t length = mw_resource("PICT", id);
    if (!length) {
        mw()->at_end = 0;  // missing, not the end of the document
        mw_seek(back);
        return true;
    }
    HostServices* sv = mw_cc->services;
    HostFile* f = nullptr;
    // The engine copies from its own read position: the resource data, where the reader stands.
    Status st = status_low(sv->open_file(&f, nullptr, FILE_WRITE));
    if (!st) st = status_low(sv->seek(mw_cc->input, mw_tell(), FILE_READ));
    if (!st) st = status_low(sv->copy_file(mw_cc->input, f, length));
    if (!st) st = status_low(sv->seek(f, 0, FILE_REWIND_TEMP));
    if (st) {
        if (f) sv->close_file(&f);
        mw_fail(st);
        return false;
    }
    mw()->picture_file = f;
    sv->clear_memory(mw_data(), sizeof(PictureStreamRef));
    PictureStreamRef* ref = (PictureStreamRef*)mw_data();
    // The token carries the address of the state's field, not the handle, so picture_file must be
    // set before the put and cleared only after it.
    ref->handle_var = &mw()->picture_file;
    ref->count = 1;
    ref->format = FMT_PIC_PICT;
    mw_emit(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof(PictureStreamRef));
    mw()->picture_file = nullptr;  // the receiver owns it now
    mw_seek(back);
    return mw_ok();
}

// Puts the record kept for this kind if a group changed it since the last put; kind 2 tests bit
// 0x04. The record stays in the state, so a later group that changes a few fields builds on it.
static void put_box_options(uint8_t kind)
{
    MacWpState* st = mw();
    if (!(st->box_options_changed & (1u << kind))) return;
    st->box_options_changed = (uint8_t)(st->box_options_changed & ~(1u << kind));
    // Set at each put because box_borders zeroes this byte with the rest of the record.
    st->box_options[kind][22] = '1';
    mw_cc->services->copy_memory(mw_data(), st->box_options[kind], MACWP_BOX_OPTIONS);
    mw_cc->token->length = 1;
    mw_emit(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + kind), MACWP_BOX_OPTIONS);
}

void mw_box(uint8_t kind)
{
    MacWpState* st = mw();
    uint16_t style = st->style_index;
    // Inside the box no outer style counts as open, so the close at the end concerns only a style
    // the contents opened. The outer one is put back afterwards.
    st->style_index = 0;
    put_box_options(kind);
    mw_skip(8);
    uint16_t number = mw_word();
    mw_skip(4);
    uint8_t anchor = (uint8_t)(mw_byte() & 0x1F), align = mw_byte();
    // With bit 0 set, a 01 in bits 2..3 is rewritten as bit 0x10: 0x05 becomes 0x11. An alignment
    // with both low bits clear gets bit 0x08, which later adds the left margin to v8.
    if (anchor & 1) {
        if ((anchor & 0x0C) == 4) anchor = (uint8_t)((anchor & 3) | 0x10);
        if (!(align & 3)) align = (uint8_t)((align & 0xF0) | 8);
    }
    mw_skip(2);
    uint8_t b32 = (uint8_t)(mw_byte() - 1), b33 = (uint8_t)(mw_byte() - 1);
    int16_t w34 = macwp_conv(mw_dword()), w36 = macwp_conv(mw_dword());
    mw_skip(8);
    uint16_t w38 = mw_word();
    int16_t w44 = macwp_conv(mw_dword()), w46 = macwp_conv(mw_dword());
    if (kind != 0) w44 = w46 = 0;
    mw_skip(2);
    uint8_t t = mw_byte();
    mw_skip(1);
    uint16_t pict = mw_word();
    if (!mw_ok()) {
        mw()->style_index = style;
        return;
    }
    if (t == 1 && !picture(pict)) return;
    int16_t v10 = macwp_conv(mw_dword());
    int16_t v10b = v10;
#ifndef MACWP_V2
    // Has to be decided on the file's value, before the top margin is added: with a margin of 1200
    // an offset of 0 would become 1200 and look set.
    if ((anchor & 1) && v10 && !(anchor & 0x1C)) anchor |= 0x10;
#endif
    if (anchor & 1) v10 = v10b = (int16_t)(v10 + mw()->cur_top);
    int16_t v8 = macwp_conv(mw_dword());
#ifdef MACWP_V2
    if (align & 0x08) v8 = (int16_t)(v8 + mw()->cur_left);
#else
    if ((align & 0x08) && !(anchor & 0x10)) v8 = (int16_t)(v8 + mw()->cur_left);
#endif
    int16_t w4 = macwp_conv(mw_dword()), w6 = macwp_conv(mw_dword());
    mw_skip(9);
    uint8_t j = mw_byte();
    mw_skip(8 * j);
    if (!mw_ok()) {
        mw()->style_index = style;
        return;
    }
#ifdef MACWP_V2
    static const uint8_t CONTENTS[8] = {0x10, 0, 0, 0, 0x10, 0x10, 0, 0};
#else
    static const uint8_t CONTENTS[8] = {0x10, 0x80, 0, 0, 0x10, 0x10, 0, 0};
    // A figure's crop values are scaled to its shown size (a size of 0 leaves them).
    if (kind == 0) {
        // With w46 = 300, w36 = 5000 and w6 = 2500 the result is 600. The product is formed in 32
        // unsigned bits because it exceeds 16. The other value is negated as well: 200 is stored
        // as 0xFF38.
        if (w6) w46 = (int16_t)(uint16_t)((uint32_t)(uint16_t)w46 * (uint16_t)w36 / (uint16_t)w6);
        if (w4) w44 = (int16_t)(uint16_t)(0u - (uint16_t)((uint32_t)(uint16_t)w34 * (uint16_t)w44 / (uint16_t)w4));
    }
#endif
    // The number sits above five low bits, so box 3 gives 97.
    mw_set16(0, (uint16_t)(number * 32 + 1));
    mw_set8(2, anchor);
    mw_set8(3, align);
    mw_set16(4, (uint16_t)w4);
    mw_set16(103, (uint16_t)w4);
    mw_set16(6, (uint16_t)w6);
    mw_set16(105, (uint16_t)w6);
    mw_set16(8, (uint16_t)v8);
    mw_set16(28, (uint16_t)v8);
    mw_set16(10, (uint16_t)v10);
    mw_set16(30, (uint16_t)v10b);
    mw_set8(32, b32);
    mw_set8(33, b33);
    mw_set16(34, (uint16_t)w34);
    mw_set16(36, (uint16_t)w36);
    mw_set16(38, w38);
    mw_set16(40, 100);
    mw_set16(42, 100);
    mw_set16(44, (uint16_t)w44);
    mw_set16(46, (uint16_t)w46);
    uint8_t contents = t < 8 ? CONTENTS[t] : 0;
    if (MACWP_MAJOR == 3 && t == 2 && kind == 4) contents = 8;
    mw_set8(48, contents);
    // The put clears the record, so the closing token below carries zeros instead of a second
    // copy.
    mw_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
    uint16_t caption = mw_word();
    if (caption && mw_ok()) {
        mw_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
        mw_nested_text(caption);
        mw_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
    }
    uint16_t length = mw_word();
    if (length && mw_ok()) {
        // Saved and restored because this box may itself lie in text being read in the other mode.
        uint8_t raw = mw()->raw_chars;
        mw()->raw_chars = (t == 2 && MACWP_MAJOR == 3) ? 1 : 0;
        mw_nested_text(length);
        mw()->raw_chars = raw;
    }
    if (MACWP_MAJOR == 3) mw_close_open_style();
    mw()->style_index = style;
    mw_emit(TK_GROUP_BOX, kind, sizeof(BoxRecord));
}

// Group 0xD2 sub-codes 5..9: options of a box kind, kept until its next box.
void mw_box_options(uint8_t kind)
{
    static const uint8_t NUMBERING[4] = {1, 3, 3, 2};
    MacWpState* st = mw();
    mw_skip(6);
    uint8_t b1 = mw_byte(), b2 = mw_byte();
    int16_t w = macwp_conv(mw_dword());
    if (!mw_ok() || kind >= MACWP_BOX_KINDS) return;
    uint8_t* r = st->box_options[kind];
    // Bits 2..3 survive from the earlier value. From a zero byte, b1 = 0 and b2 = 0 give 0x21; b1
    // = 3 and b2 = 2 give 0x02.
    r[0] = (uint8_t)((r[0] & 0x0C) | NUMBERING[b1 & 3] | (uint8_t)((b2 ^ 2) << 4));
    put16(r + 4, (uint16_t)w);
    st->box_options_changed |= (uint8_t)(1u << kind);
}

static uint8_t line_style(uint8_t d)
{
#ifdef MACWP_V2
    static const uint8_t STYLES[13] = {0, 1, 1, 1, 5, 5, 5, 5, 6, 6, 6, 6, 6};
    return STYLES[d % 13];
#else
    static const uint8_t STYLES[7] = {0, 1, 1, 1, 5, 5, 5};
    return STYLES[d % 7];
#endif
}

// The word at offset 2 holds four line styles of four bits. With double_line a side that already
// has a style becomes 2: nibble 1 of 0x0010 gives 0x0020, while an empty side takes `value`.
static void set_nibble(uint8_t* record, unsigned nibble, uint8_t value, bool double_line)
{
    uint16_t w = get16(record + 2);
    uint16_t old = (uint16_t)((w >> (4 * nibble)) & 0xF);
    uint16_t v = double_line && old ? 2 : value;
    w = (uint16_t)((w & ~(0xF << (4 * nibble))) | (v & 0xF) << (4 * nibble));
    put16(record + 2, w);
}

// Group 0xDF sub-codes 4..8: border settings of a box kind, kept until its next box.
static void box_borders(uint8_t kind)
{
    MacWpState* st = mw();
    uint8_t* r = st->box_options[kind];
    uint16_t keep4 = get16(r + 4);
    // Byte 0 and the word at 4 belong to mw_box_options and must outlive a border group, so the
    // loop starts at 1 and the word is put back.
    for (unsigned i = 1; i < MACWP_BOX_OPTIONS; ++i) r[i] = 0;
    put16(r + 4, keep4);
    st->box_options_changed |= (uint8_t)(1u << kind);
    if (st->group_length == 8) {
        for (unsigned i = 0; i < 4; ++i) {
            put16(r + 6 + 2 * i, MACWP_MAJOR == 2 ? 200 : 150);
            put16(r + 14 + 2 * i, MACWP_MAJOR == 2 && kind ? 200 : 0);
        }
        return;
    }
    mw_skip(61);
    mw_skip(10 * mw_byte());
    uint16_t f = mw_word();
    static const uint8_t AT[8] = {10, 6, 12, 8, 18, 14, 20, 16};
    for (uint8_t at : AT) put16(r + at, (uint16_t)macwp_conv(mw_dword()));
    mw_skip(6);
    unsigned sum = 0;
    for (int i = 0; i < 3; ++i) sum += mw_word() & 0xFF;
    mw_skip(6);
    uint32_t v = mw_dword();
    mw_skip(4);
    // The average of the three colour bytes picks the shade: 120 gives 60, 100 gives 30 and 50
    // gives 0. A dword other than 0xFFFFFFFF overrides this with 10.
    if (f & 0x4000) {
        unsigned a = sum / 3;
        r[1] = v != 0xFFFFFFFFu ? 10 : a > 240 ? 100 : a > 100 ? 60 : a > 50 ? 30 : 0;
    }
    uint8_t g = mw_byte(), m = mw_byte();
    static const uint8_t SIDE[4] = {1, 3, 0, 2};
    for (unsigned k = 0; k < m && mw_ok(); ++k) {
        uint8_t e = mw_byte(), d = mw_byte();
        mw_skip(8);
        for (unsigned b = 0; b < 4; ++b)
            if (e & (1u << b)) set_nibble(r, SIDE[b], line_style(d), g && m > 1);
    }
    if (!(f & 0x8000)) put16(r + 2, 0);
}

// Group 0xDF sub-codes 1..3: the border of a paragraph, column or page.
static void paragraph_border(uint8_t sub)
{
    MacWpState* st = mw();
    uint8_t* b = mw_data();
    if (st->group_length == 8) {
        mw_to_group_end();
        mw_set8(0, sub);
        mw_emit(TK_GROUP_MARK, TK_MARK_BORDER, 64);
        return;
    }
    mw_skip(61);
    mw_skip(10 * mw_byte());
    uint16_t f = mw_word();
    // The record holds nine bytes for each side, starting at 10, 19, 28 and 37: line style at +0,
    // distances at +1 and +3, colour at +5 and a 100 at +8. The file gives the four +3 distances
    // first, then the four +1 ones.
    static const uint8_t AT[8] = {31, 13, 40, 22, 29, 11, 38, 20};
    for (uint8_t at : AT) mw_set16(at, (uint16_t)macwp_conv(mw_dword()));
    // One line colour, copied to the four sides.
    uint8_t colour[3];
    for (int i = 0; i < 3; ++i) colour[i] = (uint8_t)(mw_word() >> 8);
    static const uint8_t COLOURS[4] = {15, 24, 33, 42};
    for (uint8_t at : COLOURS) {
        for (int i = 0; i < 3; ++i) mw_set8(at + i, colour[i]);
        mw_set8(at + 3u, 100);
    }
    for (int i = 0; i < 3; ++i) mw_set8(1 + i, (uint8_t)(mw_word() >> 8));
    mw_set8(4, 0);
    for (int i = 0; i < 3; ++i) mw_word();
    for (int i = 5; i < 8; ++i) mw_set8(i, 255);
    mw_set8(8, 100);
    uint32_t first = mw_dword();
    mw_dword();
    if (f & 0x4000) {
        mw_set8(4, 100);
        if (first != 0xFFFFFFFFu) mw_set8(9, 3);
    }
    mw_byte();
    uint8_t m = mw_byte();
    for (unsigned k = 0; k < m && mw_ok(); ++k) {
        uint8_t e = mw_byte(), d = mw_byte();
        mw_skip(8);
        static const uint8_t LINE_AT[4] = {28, 10, 37, 19};
        for (unsigned s = 0; s < 4; ++s)
            if (e & (1u << s)) b[LINE_AT[s]] = b[LINE_AT[s]] ? 2 : line_style(d);
        if ((e & 4) && sub < MACWP_BOX_KINDS) set_nibble(st->box_options[sub], 0, line_style(d), false);
        if ((e & 8) && sub < MACWP_BOX_KINDS) set_nibble(st->box_options[sub], 2, line_style(d), false);
        if (e & 0x10) mw_set16(62, 100);
        if (e & 0x20) {
            mw_set16(56, 100);
            for (int i = 0; i < 3; ++i) mw_set8(58 + i, b[15 + i]);
            mw_set8(61, 100);
        }
    }
    // Copies the whole side at 19 into a fifth slot at 46, so it must follow the loop that sets
    // the line styles.
    if (f & 0x1800)
        for (int i = 0; i < 9; ++i) mw_set8(46 + i, b[19 + i]);
    if (!(f & 0x8000))
        for (int i = 1; i < 64; ++i) b[i] = 0;
    mw_set8(0, sub);
    mw_emit(TK_GROUP_MARK, TK_MARK_BORDER, 64);
}

void mw_borders(uint8_t sub)
{
    if (sub >= 4 && sub <= 8) box_borders((uint8_t)(sub - 4));
    else if (sub >= 1 && sub <= 3 && MACWP_MAJOR == 3) paragraph_border(sub);
}

// Group 0xD5 sub-codes 4 and 5: a watermark, a picture on every page of its occurrence.
void mw_watermark(uint8_t sub)
{
    MacWpState* st = mw();
    mw_skip(7);
    uint8_t o = mw_byte();
    uint8_t bit = (uint8_t)(1u << sub);
    if (!mw_ok()) return;
    // Switching off a watermark that is not on puts nothing.
    if (!o && !(st->watermark_bits & bit)) return;
    if (o) st->watermark_bits |= bit;
    else st->watermark_bits = (uint8_t)(st->watermark_bits & ~bit);
    mw_set8(0, OCCURRENCE[o & 3]);
    mw_emit(TK_GROUP_HF, sub, 8);
    uint16_t id = mw_word();
    if (id && mw_ok() && picture(id)) {
        mw_set8(0, 1);
        for (unsigned i = 0; i < 4; ++i) {
            mw_set16(6 + 2 * i, 200);
            mw_set16(14 + 2 * i, 200);
        }
        mw_emit(TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, MACWP_BOX_OPTIONS);
        // The options just put replace the document's own for figures, so the kept record is
        // marked for putting again before the next figure.
        mw()->box_options_changed |= 1;
        mw_set16(0, 33);
        mw_set8(3, 3);
        mw_set16(4, 7800);
        mw_set16(34, 7800);
        mw_set16(6, 10800);
        mw_set16(36, 10800);
        mw_set16(40, 100);
        mw_set16(42, 100);
        mw_set16(103, 7800);
        mw_set16(105, 10800);
        mw_set8(48, 0x80);
        mw_emit(TK_GROUP_BOX, TK_BOX_FIGURE, sizeof(BoxRecord));
        mw_emit(TK_GROUP_BOX, TK_BOX_FIGURE, sizeof(BoxRecord));
    }
    if (!mw()->status) mw_emit(TK_GROUP_HF, sub, 8);
}
