// ww_import_headers.cpp - Word for Windows import: header and footer texts read at their
// section into deferral lists that are put ahead of the section's text, and pictures taken
// from the file into temporary streams with their figure boxes.
#include "loss_report.h"
#include "ww_import.h"

Status ww_walk_range(uint32_t from, uint32_t to);

// ---- headers and footers ---------------------------------------------------------------------------

static Status read_header_footer(uint8_t slot, uint8_t occurrence, uint8_t list)
{
    WwImportState* st = ww.st;
    uint32_t table = ww_entry_pos(WW_HEADERS);
    if (st->hdr_index + 1 >= st->hdr_count) return ST_OK;  // no text left in the table
    uint32_t from = ww_read32_at(table + 4 * st->hdr_index, nullptr);
    uint32_t to = ww_read32_at(table + 4 * (st->hdr_index + 1), nullptr);
    ++st->hdr_index;
    if (to > st->part[2] || from > to) return ST_OK;  // a position outside the header text
    // An empty text still puts its pair: it ends the header or footer of the section before.
    Status s = ww_flush();
    if (!s) s = ww_end_frame();  // a frame of the main text ends before the header's text
    if (s) return s;
    WwPara para = st->para, para_out = st->para_out;
    uint8_t chp[WW_CHP_MAX];
    for (int i = 0; i < WW_CHP_MAX; ++i) chp[i] = st->chp[i];
    WwCharOut chp_out = st->chp_out;
    uint8_t comment = st->comment_open;
    st->comment_open = 0;
    set_deferral_list_kind(list, slot);
    select_deferral_list(list);
    set_deferral(true);
    st->deferring_text = 1;
    HeaderFooterRecord r = HeaderFooterRecord();
    r.occurrence = occurrence;
    s = ww_put(TK_GROUP_HF, slot, &r, sizeof r);
    uint32_t base = st->part[0] + st->part[1];
    if (!s && from < to) s = ww_walk_range(base + from, base + to);
    if (!s) s = ww_end_frame();
    st->frame_pending = 0;
    if (!s) s = ww_put(TK_GROUP_HF, slot, &r, sizeof r);
    set_deferral(false);
    st->deferring_text = 0;
    queued_state()->pending_lists = 1;
    st->para = para;
    st->para_out = para_out;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = chp[i];
    st->chp_out = chp_out;
    st->comment_open = comment;
    return s;
}

Status ww_read_headers()
{
    WwImportState* st = ww.st;
    uint8_t flags = st->header_flags;
    st->header_flags = 0;
    bool facing = (st->dop[0] & 0x01) != 0;
    struct Entry {
        uint8_t bit, slot, occurrence;
    };
    const Entry entries[6] = {
        {0x01, TK_HF_HEADER_B, 4},
        {0x02, TK_HF_HEADER_A, (uint8_t)(facing ? 2 : 1)},
        {0x04, TK_HF_FOOTER_B, 4},
        {0x08, TK_HF_FOOTER_A, (uint8_t)(facing ? 2 : 1)},
        {0x10, TK_HF_HEADER_A, 2},
        {0x20, TK_HF_FOOTER_A, 2},
    };
    for (uint8_t k = 0; k < 6; ++k) {
        if (!(flags & entries[k].bit)) continue;
        Status s = read_header_footer(entries[k].slot, entries[k].occurrence, k);
        if (s) return s;
    }
    return ST_OK;
}

// ---- pictures -----------------------------------------------------------------------------------------

static Status write_bytes(HostFile* h, const uint8_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        Status s = status_low(ww.s->write_byte(h, b[i]));
        if (s) return s;
    }
    return ST_OK;
}

// Copies n bytes of the input from fc into the stream, through the input window.
Status ww_copy_to_stream(HostFile* h, uint32_t fc, uint32_t n)
{
    uint8_t buf[WW_PAGE];
    while (n) {
        uint16_t want = (uint16_t)(n < WW_PAGE ? n : (uint32_t)WW_PAGE);
        uint16_t got = ww_read_at(fc, buf, want);
        if (got < want) return ST_BAD_FORMAT;
        Status s = status_low(ww.s->write_block(h, buf, got));
        if (s) return s;
        fc += got;
        n -= got;
    }
    return ST_OK;
}

static Status put_figure(const uint8_t* ph, uint8_t contents, const char* name, uint16_t sx, uint16_t sy)
{
    WwImportState* st = ww.st;
    BoxOptions o = BoxOptions();
    ((uint8_t*)&o)[0] = 1;
    // The picture's own border: four descriptors (2.x) or one style byte (1.x).
    uint8_t flags = 0;
    uint16_t word = 0;
    if (ww.v1) {
        uint8_t b = ph[44];
        static const uint8_t kStyle[4] = {1, 5, 2, 3};
        if (!(b & 0x04)) {
            flags = 0x20;
            word = kStyle[b & 3];
        }
    } else {
        static const uint8_t kFlag[4] = {0x01, 0x02, 0x04, 0x08}, kSide[4] = {2, 0, 3, 1};
        for (int i = 0; i < 4; ++i) {
            uint16_t d = ww_get16(ph + 46 + 2 * i);
            if (!d) continue;
            flags |= kFlag[i];
            ww_border_descriptor(d, kSide[i], &word);
        }
    }
    o.border = ww_box_border(flags, word);
    BoxRecord b = BoxRecord();
    b.number = (uint16_t)(++st->figure_number << 5);
    b.anchor = 18;
    b.align = 1;
    uint16_t gw = ww_get16(ph + 28), gh = ww_get16(ph + 30);
    if (gw) {
        uint16_t w = ww_twips((int32_t)((uint32_t)gw * sx / 100));
        uint16_t h = ww_twips((int32_t)((uint32_t)gh * sy / 100));
        b.width = b.unscaled_width = b.width_103 = w;
        b.height = b.unscaled_height = b.height_105 = h;
    }
    b.scale_x = b.scale_y = 100;
    b.contents = contents;
    b.object_flag = st->object_follows;  // the object put before is this box's contents
    st->object_follows = 0;
    for (int i = 0; name && name[i] && i < 20; ++i) b.file_name[i] = name[i];
    Status s = ST_OK;
    for (int k = 0; k < 2 && !s; ++k) {
        s = ww_put(TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, &o, sizeof o);
        if (!s) s = ww_put(TK_GROUP_BOX, TK_BOX_FIGURE, &b, sizeof b);
    }
    return s;
}

// A picture the export would have taken but that is left out: told once per picture (the
// conversion warns and exits 3); the text around it goes on. An export without pictures takes
// none, so nothing is lost there.
static Status picture_lost(const char* what)
{
    if (ww_export_has(DRV_PICTURES) && !ww.st->quiet) report_loss(ww.cc, ST_OBJECT_FAILED, 1, what);
    return ST_OK;
}

Status ww_extract_picture()
{
    WwImportState* st = ww.st;
    uint32_t at = ww_chp_picture(st->chp);
    uint16_t hsize = ww.v1 ? WW1_PICTURE_HEADER : WW2_PICTURE_HEADER;
    uint8_t ph[WW2_PICTURE_HEADER] = {0};
    // A picture character whose run gives no position names no picture (as an object field's).
    if (at == 0) return ST_OK;
    // No picture there: the character is left out.
    if (ww_read_at(at, ph, hsize) != hsize) return picture_lost("pictures whose record is missing");
    uint32_t total = ww_get32(ph);
    uint16_t hlen = ww_get16(ph + 4);
    uint16_t mode = ww_get16(ph + 6);
    // A header that claims more than the record or the file holds is refused.
    if (hlen < hsize || hlen > total || total > st->file_length - at) return picture_lost("pictures whose record is damaged");
    uint32_t data = total - hlen;
    uint16_t sx = (uint16_t)(ww_get16(ph + 32) / 10), sy = (uint16_t)(ww_get16(ph + 34) / 10);
    if (!sx) sx = 100;
    if (!sy) sy = 100;
    char name[21] = {0};
    if (mode == WW_PICTURE_LINKED) {
        uint8_t n = 0;
        ww_byte_at(at + hlen, &n);
        char full[256] = {0};
        ww_read_at(at + hlen + 1, full, n);
        int start = 0;
        for (int i = 0; i < n; ++i)
            if (full[i] == ':' || full[i] == '\\') start = i + 1;
        for (int i = 0; start + i < n && i < 20; ++i) name[i] = full[start + i];
        if (!ww_export_has(DRV_PICTURES)) return ST_OK;
        return put_figure(ph, BOX_CONTENTS_FILE_ONLY, name, 100, 100);
    }
    // A picture of no data (an empty frame) holds nothing to carry over.
    if (!ww_export_has(DRV_PICTURES) || data == 0) return ST_OK;
    HostFile* h = nullptr;
    Status s = status_low(ww.s->open_file(&h, nullptr, FILE_WRITE));
    if (s) return s;
    uint16_t format = FMT_PIC_WMF;
    if (mode == WW_PICTURE_BITMAP && !ww.v1) {
        uint8_t bm[62] = {'B', 'M'};
        ww_put32(bm + 2, 62 + data);  // the whole file, header included
        ww_put16(bm + 6, 0xFFFF);
        ww_put32(bm + 10, 62);
        ww_put32(bm + 14, 40);
        ww_put32(bm + 18, ww_get16(ph + 16));
        ww_put32(bm + 22, ww_get16(ph + 18));
        ww_put16(bm + 26, ph[22]);
        ww_put16(bm + 28, ph[23]);
        ww_put32(bm + 38, 2835);
        ww_put32(bm + 42, 2835);
        ww_put32(bm + 46, 2);
        bm[58] = bm[59] = bm[60] = 255;
        s = write_bytes(h, bm, 62);
        format = FMT_PIC_BMP;
    } else if (mode == WW_PICTURE_BITMAP) {
        uint8_t dd[34] = {0};
        ww_put16(dd + 2, 1);
        ww_put16(dd + 4, ww_get16(ph + 8));
        ww_put16(dd + 6, ww_get16(ph + 10));
        ww_put16(dd + 8, ww_get16(ph + 28));
        ww_put16(dd + 10, ww_get16(ph + 30));
        ww_put16(dd + 12, (uint16_t)(ww_get16(ph + 32) / 100));
        ww_put16(dd + 14, (uint16_t)(ww_get16(ph + 34) / 100));
        ww_put16(dd + 18, ww_get16(ph + 38));
        ww_put16(dd + 20, ww_get16(ph + 42));
        ww_put16(dd + 22, ww_get16(ph + 36));
        ww_put16(dd + 24, ww_get16(ph + 40));
        ww_put16(dd + 26, ph[23]);
        ww_put16(dd + 28, ph[22]);
        ww_put16(dd + 30, ww_get16(ph + 20));
        s = write_bytes(h, dd, 34);
        format = FMT_PIC_DDB;
    }
    if (!s) s = ww_copy_to_stream(h, at + hlen, data);
    if (s) {
        ww.s->close_file(&h);
        return s == ST_BAD_FORMAT ? picture_lost("pictures whose data is cut short") : s;  // the picture is left out
    }
    st->picture_stream = h;
    PictureStreamRef r;
    r.handle_var = &st->picture_stream;
    r.count = 1;
    r.format = format;
    bool deferring = queued_state()->deferring;
    s = st->quiet ? (Status)ST_OK : ww_put(TK_GROUP_DOC, TK_DOC_PICTURE, &r, sizeof r);
    HostFile** node = !s && deferring && !st->quiet ? deferred_handle(0) : nullptr;
    if (node) {
        *node = st->picture_stream;  // the stream travels with the deferred token
        st->picture_stream = nullptr;
    } else if (s || st->quiet || deferring) {
        ww.s->close_file(&st->picture_stream);
    } else {
        // The receiver took the stream during the put; it reads it later (at the figure box) and
        // closes it itself.
        st->picture_stream = nullptr;
    }
    if (!s) s = put_figure(ph, BOX_CONTENTS_PICTURE, nullptr, sx, sy);
    return s;
}
