// ww_export_boxes.cpp - Word for Windows export: boxes as framed paragraphs; a box's picture is
// converted to a metafile and kept as a picture record, its character written only with the record.
#include "ww_export.h"

#include "formats.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

// Turns box tokens into framed paragraphs and their pictures or embedded objects into records and
// fields. The first token of a box ends the running paragraph, saves the character properties and
// works out the frame's place, size and borders; the next one ends the framed paragraph and clears
// all that. In between, wwexp_frame_sprms can express the frame state as paragraph codes. Pictures
// and objects come from sources handed over by their own tokens and are used up in order as boxes
// ask for them. Their records gather in temporary streams, and the text holds characters whose
// properties point into those streams.
enum : uint16_t { WX_WPG_MAX = 256 };  // lengths read from a picture source's index at most

// Takes over the source's handle: it is closed here when another source replaces it, or when the
// export state is released. Counting starts again at the first picture.
void wwexp_picture_source(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    PictureStreamRef ref;
    __builtin_memcpy(&ref, tk->data, sizeof ref);
    if (st->pic_source) wx.s->close_file(&st->pic_source);
    st->pic_source = ref.handle_var ? *ref.handle_var : nullptr;
    st->pic_count = ref.count;
    st->pic_format = ref.format;
    st->pic_taken = 0;
}

// Adds the frame's codes to the paragraph's property record. It reads only what box_open left in
// the state, so it has to run before box_close clears those fields.
void wwexp_frame_sprms()
{
    WwExportState* st = wx.st;
    // The reference goes into the upper bits: 0 gives 0x40, 1 gives none, 2 and above 0x80. A
    // bottom frame with reference 0 therefore yields 0x60.
    uint8_t pos = (uint8_t)(st->frame_bottom ? 0x20 : 0);
    if (st->frame_ref == 0) pos |= 0x40;
    else if (st->frame_ref >= 2) pos |= 0x80;
    wwexp_pex_byte(29, pos);
    if (st->frame_dist) wwexp_pex_word(36, st->frame_dist);
    int16_t h;
    // Kinds 0 to 2 have fixed values; kinds 3 and 8, which box_open can also set, use the measured
    // offset.
    switch (st->frame_hkind) {
    case 0: h = 0; break;
    case 1: h = -8; break;
    case 2: h = -4; break;
    default: h = st->frame_h; break;
    }
    wwexp_pex_word(26, (uint16_t)h);
    int16_t v;
    // Kinds 0 to 3 have fixed values; from 4 on the measured offset counts.
    switch (st->frame_vkind) {
    case 0: v = 0; break;
    case 1: v = -4; break;
    case 2: v = -8; break;
    case 3: v = -12; break;
    default: v = st->frame_v; break;
    }
    wwexp_pex_word(27, (uint16_t)v);
    if (st->frame_width) {
        wwexp_pex_word(28, st->frame_width);
        // The width is needed twice, as a code and in the leading bytes of the record.
        ww_put16(st->pex + 3, st->frame_width);
    }
    if (st->frame_height) {
        // In 1.x the height has no code of its own and goes into the record's leading bytes with a
        // flag; in 2.x it is a code like the width.
        if (wx.v1) {
            st->pex[1] |= 0x04;
            st->pex[2] = 0;
            ww_put16(st->pex + 5, st->frame_height);
        } else {
            wwexp_pex_word(45, st->frame_height);
        }
    }
    const WxPara& p = st->para;
    // Flags and spacings are stored in another order than the border codes. In 2.x, flags 0x05
    // give code 38 with style 0 and spacing 2, and code 39 with style 1 and spacing 0. Border code
    // 1 with a spacing of 34 becomes 0x1009.
    static const uint8_t kFlag[4] = {0x01, 0x04, 0x02, 0x08};
    static const uint8_t kSpacing[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i)
        if (p.border_flags & kFlag[i])
            wwexp_pex_word((uint8_t)((wx.v1 ? 30 : 38) + i), wwexp_brc(p.border_style[i], wx.v1 ? 0 : p.spacing[kSpacing[i]]));
    if (!wx.v1 && p.shading) wwexp_pex_word(47, p.shading);
}

// Copies the next picture of the source into a new temporary file; null when there is none.
static HostFile* take_picture()
{
    WwExportState* st = wx.st;
    HostFile* src = st->pic_source;
    if (!src) return nullptr;
    uint32_t total = wx.s->file_length(src);
    uint32_t offset = 0, length = total;
    // A source of this format starts with an index of 32-bit lengths, the pictures following in
    // the same order. In any other format the whole stream is one picture.
    if (st->pic_format == FMT_PIC_WPG1) {
        uint16_t count = st->pic_count < (uint16_t)WX_WPG_MAX ? st->pic_count : (uint16_t)WX_WPG_MAX;
        if (st->pic_taken >= count || 4u * count > total) return nullptr;
        if (status_low(wx.s->seek(src, 0, FILE_REWIND_TEMP))) return nullptr;
        // Data begins behind the full index, even when fewer lengths are read. With three pictures
        // of 100, 200 and 50 bytes and one taken, the second starts at 12 + 100 = 112 and has 200
        // bytes. The 64-bit sum cannot wrap before it is checked against the file length.
        uint64_t sum = 4u * (uint64_t)st->pic_count;
        length = 0;
        for (uint16_t i = 0; i <= st->pic_taken; ++i) {
            uint32_t n = 0;
            if (status_low(wx.s->read_dword_lsb(src, &n))) return nullptr;
            if (i < st->pic_taken) sum += n;
            else length = n;
        }
        if (sum > total || length > total - sum) return nullptr;
        offset = (uint32_t)sum;
    }
    // Counted before the copy, so an empty or uncopyable picture uses up its turn and the next box
    // still gets its own.
    ++st->pic_taken;
    if (!length) return nullptr;
    if (status_low(wx.s->seek(src, 0, FILE_REWIND_TEMP))) return nullptr;
    if (offset && status_low(wx.s->seek(src, offset, FILE_READ))) return nullptr;
    HostFile* h = nullptr;
    Status s = status_low(wx.s->open_file(&h, nullptr, FILE_WRITE));
    if (s) {
        // Failing to open a temporary file is kept and stops the export; a failed copy below only
        // loses this picture.
        wwexp_keep(s);
        return nullptr;
    }
    s = status_low(wx.s->copy_file(src, h, length));
    if (!s) s = status_low(wx.s->flush_file(h));
    // The copy is handed over standing at its start, ready to be read.
    if (!s) s = status_low(wx.s->seek(h, 0, FILE_REWIND_TEMP));
    if (s) {
        wx.s->close_file(&h);
        return nullptr;
    }
    return h;
}

static void picture_header(const BoxRecord* r, uint8_t* ph, bool data)
{
    WwExportState* st = wx.st;
    const uint8_t* b = (const uint8_t*)r;
    uint16_t size = wx.v1 ? WW1_PICTURE_HEADER : WW2_PICTURE_HEADER;
    // The whole 2.x size is cleared in either generation, which covers the buffer the callers
    // pass.
    for (uint16_t i = 0; i < WW2_PICTURE_HEADER; ++i) ph[i] = 0;
    ww_put16(ph + 4, size);
    ww_put16(ph + 6, data ? WW_PICTURE_METAFILE : WW_PICTURE_LINKED);
    uint16_t x = (uint16_t)(ww_get16(b + 34) >> 2), y = (uint16_t)(ww_get16(b + 36) >> 2);
    ww_put16(ph + 8, x);
    ww_put16(ph + 16, x);
    ww_put16(ph + 10, y);
    ww_put16(ph + 18, y);
    // Eighths of the width, plus one, plus one more for a remainder: a width of 300 gives 37 + 1 +
    // 1 = 39.
    ww_put16(ph + 20, (uint16_t)((x >> 3) + 1 + ((x & 7) ? 1 : 0)));
    ph[22] = ph[23] = 1;
    if (wx.v1) {
        uint16_t uw = ww_get16(b + 34), uh = ww_get16(b + 36);
        ww_put16(ph + 28, wwexp_convert_units(uw));
        ww_put16(ph + 30, wwexp_convert_units(uh));
        // Scale in thousandths of the original size: 600 shown from 1200 is 500. A zero size, a
        // zero result or one too large for the field falls back to 1000.
        uint32_t sx = uw ? (uint32_t)ww_get16(b + 103) * 1000 / uw : 1000;
        uint32_t sy = uh ? (uint32_t)ww_get16(b + 105) * 1000 / uh : 1000;
        ww_put16(ph + 32, (uint16_t)(sx && sx < 0xFFFF ? sx : 1000));
        ww_put16(ph + 34, (uint16_t)(sy && sy < 0xFFFF ? sy : 1000));
        ww_put16(ph + 44, 4);
    } else {
        // The record's factors are multiplied by ten to reach the same thousandths, 100 becoming
        // 1000.
        ww_put16(ph + 32, (uint16_t)(ww_get16(b + 40) * 10));
        ww_put16(ph + 34, (uint16_t)(ww_get16(b + 42) * 10));
        ww_put16(ph + 28, st->frame_width);
        ww_put16(ph + 30, st->frame_height);
    }
}

// The stream is created with the first record, so a document without pictures has none and gets no
// picture area.
static bool open_picture_stream()
{
    WwExportState* st = wx.st;
    if (st->pictures) return true;
    wwexp_keep(wx.s->open_file(&st->pictures, nullptr, FILE_WRITE));
    return wwexp_ok();
}

// The picture character, pointing at the record just written at `at` in the picture stream.
static void picture_char(uint32_t at)
{
    WwExportState* st = wx.st;
    // Text still waiting is closed off as its own run first, so that it does not receive the
    // picture's properties.
    if (*wwexp_counter() != st->run_start[wwexp_place()]) wwexp_flush_char_run();
    wwexp_set_attr(WWC_SPECIAL, true);
    wwexp_set_picture(at + 0x05000000u);  // never 0, so the delta keeps it until the area position is added
    wwexp_put_byte(1);
    // The run must end while the properties are still set; clearing them afterwards keeps them off
    // the text that follows.
    wwexp_flush_char_run();
    wwexp_set_attr(WWC_SPECIAL, false);
    wwexp_set_picture(0);
    st->any_picture = 1;
}

// Takes over the object source the same way as the picture source; obj_started is cleared so that
// the first object rewinds it.
void wwexp_object_source(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    ObjectStreamRef ref;
    __builtin_memcpy(&ref, tk->data, sizeof ref);
    if (st->obj_source) wx.s->close_file(&st->obj_source);
    st->obj_source = ref.handle_var ? *ref.handle_var : nullptr;
    st->obj_count = ref.count;
    st->obj_taken = 0;
    st->obj_started = 0;
}

// The next object of the source as an EMBED field up to its separator, whose character points at
// the object's record; false when there is none.
static bool object_steps()
{
    WwExportState* st = wx.st;
    HostFile* src = st->obj_source;
    if (!src || st->obj_taken >= st->obj_count) return false;
    // Rewound only once: objects are read one after another, each copy leaving the source at the
    // next one.
    if (!st->obj_started) {
        if (status_low(wx.s->seek(src, 0, FILE_REWIND_TEMP))) return false;
        st->obj_started = 1;
    }
    if (!st->objects) {
        wwexp_keep(wx.s->open_file(&st->objects, nullptr, FILE_WRITE));
        if (!wwexp_ok()) return false;
    }
    ++st->obj_taken;
    uint16_t n = 0;
    uint32_t d = 0, p = 0, total = wx.s->file_length(src);
    // An entry is a 16-bit count, that many bytes to pass over, a 32-bit size and the object
    // itself, which starts at p.
    if (status_low(wx.s->read_word_lsb(src, &n)) || status_low(wx.s->skip(src, n)) ||
        status_low(wx.s->read_dword_lsb(src, &d)) || status_low(wx.s->tell(src, &p, FILE_READ)))
        return false;
    // The size is compared with what is left, not added to p, so it cannot overflow. At least 12
    // bytes are required because the class name begins there, and d - 12 below must not go
    // negative.
    if (p > total || d > total - p || d < 12) return false;  // an object the source does not hold
    // The class name, from the object's own header (bounded by the scratch page).
    uint16_t m = 0;
    char* name = (char*)st->scratch;
    name[0] = 0;
    // The name is optional: if its header cannot be read it stays empty and the object is still
    // copied. Its length is cut to the object and to 64, so a length of 50 in an object of 40
    // bytes becomes 28.
    if (!status_low(wx.s->skip(src, 8)) && !status_low(wx.s->read_word_lsb(src, &m)) && !status_low(wx.s->skip(src, 2))) {
        if (m > d - 12) m = (uint16_t)(d - 12);
        if (m > 64) m = 64;
        uint16_t got = 0;
        wx.s->read_block(src, name, m, &got);
        name[got] = 0;
    }
    // Back to the object's first byte, since the copy includes the header just looked at.
    if (status_low(wx.s->seek(src, p, FILE_READ))) return false;
    uint32_t at = 0;
    // The record's offset in the object stream, taken before anything of it is written.
    wwexp_keep(wx.s->tell(st->objects, &at, FILE_WRITE));
    uint8_t head[8];
    // The size counts these eight bytes as well as the object.
    ww_put32(head, d + 8);
    ww_put16(head + 4, 8);
    ww_put16(head + 6, 3);
    wwexp_keep(wx.s->write_block(st->objects, head, 8));
    if (wwexp_ok()) wwexp_keep(wx.s->copy_file(src, st->objects, d));
    if (!wwexp_ok()) return false;
    char cls[80];
    uint32_t k = 0;
    for (; k < 64 && name[k]; ++k) cls[k] = name[k];
    cls[k] = 0;
    // The mark is added before its character is written, while the counter still stands at that
    // character's position.
    wwexp_add_field_mark(19, 58);
    wwexp_write_field_char(19, 0, 0);
    wwexp_put_string("EMBED ");
    wwexp_put_string(cls);
    wwexp_put_string(" \\s \\* mergeformat");
    wwexp_add_field_mark(20, 0xFF);
    // The separator gets a run of its own: the text before it is flushed, and the properties are
    // set between writing the character and flushing it.
    wwexp_flush_char_run();
    wwexp_put_byte(20);
    wwexp_set_attr(WWC_SPECIAL | 0x1000, true);
    // The top bit distinguishes an object's position from a picture's, which is offset by
    // 0x05000000 instead.
    wwexp_set_picture(at | 0x80000000u);
    wwexp_flush_char_run();
    wwexp_set_attr(WWC_SPECIAL | 0x1000, false);
    wwexp_set_picture(0);
    st->any_object = 1;
    return true;
}

static void picture_body(const BoxRecord* r, bool data);

// Joins object and picture into one field: object_steps writes it up to the separator,
// picture_body supplies the result and the end character follows here. When no object can be
// taken, the box falls back to its picture or file name.
static void picture_steps(const BoxRecord* r)
{
    bool data = (r->contents & BOX_CONTENTS_PICTURE) != 0;
    bool object = !wx.v1 && r->object_flag && object_steps();
    // With an object the picture is its shown result; without picture data the object is all.
    if (!object || data) picture_body(r, data);
    if (object) {
        wwexp_add_field_mark(21, 0);
        wwexp_write_field_char(21, 0, 0);
    }
}

// Writes the box's picture, either as a link to a named file inside an IMPORT field or as
// converted metafile data. The record goes to the picture stream first; the character pointing at
// it is written only if that succeeded.
static void picture_body(const BoxRecord* r, bool data)
{
    WwExportState* st = wx.st;
    uint8_t ph[WW2_PICTURE_HEADER];
    uint16_t hsize = wx.v1 ? WW1_PICTURE_HEADER : WW2_PICTURE_HEADER;
    if (!data) {
        // The name ends at a zero, at the end of its field or after 21 characters, whichever comes
        // first.
        uint8_t n = 0;
        while (n < 21 && n < sizeof r->file_name && r->file_name[n]) ++n;
        if (!n) return;  // neither data nor a file name: the frame stays empty
        if (!open_picture_stream()) return;
        picture_header(r, ph, false);
        // Header, one length byte and the name: 12 characters make the header size plus 13.
        ww_put32(ph, (uint32_t)hsize + 1 + n);
        uint32_t at = 0;
        wwexp_keep(wx.s->tell(st->pictures, &at, FILE_WRITE));
        wwexp_keep(wx.s->write_block(st->pictures, ph, hsize));
        if (wwexp_ok()) wwexp_keep(wx.s->write_byte(st->pictures, n));
        if (wwexp_ok()) wwexp_keep(wx.s->write_block(st->pictures, r->file_name, n));
        if (!wwexp_ok()) return;
        wwexp_add_field_mark(19, 55);
        wwexp_write_field_char(19, 0, 0);
        wwexp_put_string("IMPORT ");
        for (uint8_t i = 0; i < n; ++i) {
            // Backslashes are doubled inside the field instruction, so A\B is written as A\\B.
            if (r->file_name[i] == '\\') wwexp_put_byte('\\');
            wwexp_put_byte((uint8_t)r->file_name[i]);
        }
        wwexp_add_field_mark(20, 0xFF);
        wwexp_write_field_char(20, 0, 0);
        // Between separator and end mark, the picture character is the field's result.
        picture_char(at);
        wwexp_add_field_mark(21, 0x24);
        wwexp_write_field_char(21, 0, 0);
        return;
    }
    HostFile* pic = take_picture();
    // A null picture with a failed status is a service failure already kept; with a good status
    // the picture is merely missing, which is noted while the export goes on.
    if (!wwexp_ok()) return;
    if (!pic) {
        if (!st->pic_status) st->pic_status = ST_OBJECT_FAILED;  // the box names a picture nobody handed over
        return;
    }
    ConvControl* cc = wx.cc;
    void* name = nullptr;
    Status s = status_low(wx.s->convert_picture(cc, &pic, st->pic_format, FMT_PIC_WMF, PICTURE_CONVERT, &name));
    wx.cc = cc;
    // wx is global, so its control block and state are set again after the conversion, and st is
    // reloaded to match.
    wx.st = st = (WwExportState*)cc->export_state;
    if (s || !pic) {
        // A converted picture goes back through convert_picture to be released, here even when the
        // conversion failed.
        wx.s->convert_picture(cc, &pic, FMT_PIC_WMF, FMT_PIC_WMF, PICTURE_RELEASE, nullptr);
        if (!st->pic_status) st->pic_status = ST_OBJECT_FAILED;
        return;
    }
    uint32_t length = wx.s->file_length(pic);
    // An empty result writes neither record nor character.
    if (open_picture_stream() && length) {
        picture_header(r, ph, true);
        ww_put32(ph, (uint32_t)hsize + length);  // the record's size, known before it is written
        uint32_t at = 0;
        wwexp_keep(wx.s->tell(st->pictures, &at, FILE_WRITE));
        wwexp_keep(wx.s->write_block(st->pictures, ph, hsize));
        if (wwexp_ok()) wwexp_keep(wx.s->seek(pic, 0, FILE_REWIND_TEMP));
        if (wwexp_ok()) wwexp_keep(wx.s->copy_file(pic, st->pictures, length));
        if (wwexp_ok()) picture_char(at);
    }
    wwexp_keep(wx.s->convert_picture(cc, &pic, FMT_PIC_WMF, FMT_PIC_WMF, PICTURE_RELEASE, nullptr));
}

static void box_open(uint8_t kind, const BoxRecord* r)
{
    WwExportState* st = wx.st;
    // The frame applies to whole paragraphs, so text already begun is ended first.
    if (!st->at_para_start) wwexp_end_paragraph();
    for (int i = 0; i < WW_CHP_MAX; ++i) st->box_saved_chp[i] = st->chp[i];
    st->box_kind_now = kind;
    st->box_number = (uint16_t)(r->number >> 5);
    uint8_t anchor = r->anchor, align = r->align;
    if (anchor & BOX_ANCHOR_VPOS_GIVEN) {
        // Bits 0x1C hold the vertical kind: 0x10 gives 4, which also marks the frame as a bottom
        // one.
        st->frame_vkind = (uint8_t)((anchor & 0x1C) >> 2);
        st->frame_bottom = st->frame_vkind == 4;
    } else {
        st->frame_vkind = 0;
    }
    // Clears the horizontal kind and forces reference 2, which in turn makes the kind 8 below, so
    // the horizontal offset is used as given.
    if (anchor & BOX_ANCHOR_PAGE) align = (uint8_t)((align & 0xF8) | 0x08);
    st->frame_hkind = (uint8_t)(align & 3);
    st->frame_ref = (uint8_t)((align & 0x0C) >> 2);
    if (st->frame_ref == 2) st->frame_hkind = 8;
    // An automatic height leaves the field at the zero box_close stored, and no height is written.
    if (!(align & BOX_HEIGHT_AUTO)) st->frame_height = wwexp_convert_units(r->height);
    st->frame_width = wwexp_convert_units(r->width);
    // Kept in 32 bits for the subtraction and the limits. For references 0 and 1 the offset is
    // made relative to the left margin: 1000 with a margin of 1440 becomes -440.
    int32_t h = wwexp_convert_units(r->h_offset);
    if (st->frame_ref < 2) h -= wwexp_left_margin();
    st->frame_h = (int16_t)(h < -20000 ? -20000 : h > 30000 ? 30000 : h);
    uint16_t v = wwexp_convert_units(r->v_offset);
    st->frame_v = (int16_t)(v > 30000 ? 30000 : v);
    st->frame_dist = wwexp_convert_units(r->h_distance);
    const WxBoxKind& k = st->box_kind[kind];
    st->para.border_flags = k.flags;
    for (int i = 0; i < 4; ++i) st->para.border_style[i] = k.style[i];
    if (!wx.v1) st->para.shading = k.shading;
    // Set after the preceding paragraph has ended and before the picture is written, so that only
    // the latter belongs to the box.
    st->box_open = 1;
    // Text arrives with the tokens that follow, up to the one that closes the box.
    if (r->contents == BOX_CONTENTS_TEXT || r->contents == BOX_CONTENTS_TEXT_ALT) return;
    picture_steps(r);
}

// Ends the framed paragraph while the frame fields still hold their values, with box_closing set
// just for that call, and clears them afterwards for the next box_open.
static void box_close()
{
    WwExportState* st = wx.st;
    st->box_open = 0;
    st->box_closing = 1;
    wwexp_end_paragraph();
    st->box_closing = 0;
    // Waiting text must be flushed before the saved character properties come back, or it would
    // take on those of the text around the box.
    if (st->text_pending) wwexp_flush_char_run();
    st->frame_h = st->frame_v = 0;
    st->frame_hkind = st->frame_vkind = st->frame_bottom = st->frame_ref = 0;
    st->frame_width = st->frame_height = st->frame_dist = 0;
    // Borders and shading are cleared, not restored; box_open had overwritten them.
    st->para.border_flags = 0;
    st->para.shading = 0;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = st->box_saved_chp[i];
}

// The same group token opens and closes a box; box_open in the state decides which. Table boxes
// and lines are dealt with first and never become frames.
void wwexp_box_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    if (tk->code == TK_BOX_NUMBER) {
        char b[12];
        // The number is written as ordinary text at the current place; the last byte is zeroed so
        // the string ends within the buffer.
        wx.s->format_int((int16_t)st->box_number, b, 10);
        b[11] = 0;
        wwexp_put_string(b);
        return;
    }
    uint8_t sub = tk->sub_code;
    if (sub > TK_BOX_VLINE) return;
    if (sub == TK_BOX_TABLE) {
        // A table box's contents flow as ordinary text, apart from the text before them.
        if (!st->table_box && !st->at_para_start && wwexp_place() != 1) wwexp_end_paragraph();
        st->table_box = (uint8_t)!st->table_box;
        return;
    }
    if (sub == TK_BOX_VLINE) {
        const uint8_t* d = tk->data;
        // A vertical line is kept only as the section's line between columns, so it needs more
        // than one column and the flag in the token's data.
        if ((st->sec.columns & 0x1F) > 1 && (d[3] & 0x02)) st->sec.line_between = 1;
        return;
    }
    // A horizontal line produces no output.
    if (sub == TK_BOX_HLINE) return;
    if (!st->box_open) {
        // The format has no equation object of this kind: the equation's text goes in a frame.
        if (sub == TK_BOX_EQUATION) report_loss(wx.cc, ST_LEFT_OUT, 1, "equations (their text kept in a frame)");
        // Only an opening token's data is read as a box record.
        box_open(sub, (const BoxRecord*)tk->data);
    } else {
        box_close();
    }
}
