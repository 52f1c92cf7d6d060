// ww_export_pages.cpp - Word for Windows export: runs turned into 512-byte property pages (identical
// deltas shared, a run too large for a page written without its delta), the paragraphs' as they end,
// the characters' from their runs stream at the end; and the section records with their position
// table.
#include "ww_export.h"

#include "loss_report.h"

struct RunRecord {
    uint16_t n;
    uint8_t d[WX_PEX_MAX];
    uint32_t end;
};

bool wwexp_read_slow(WxReader* rd, uint8_t* p, uint16_t n)
{
    while (n) {
        if (rd->at == rd->len) {
            if (rd->done) return false;
            uint16_t got = 0;
            Status s = status_low(wx.s->read_block(rd->h, rd->buf, sizeof rd->buf, &got));
            if (s != ST_OK && s != ST_END_OF_INPUT) {  // a stream that cannot be read back fails the export
                wwexp_keep(s);
                got = 0;
            }
            if (s != ST_OK || got < sizeof rd->buf) rd->done = 1;
            rd->at = 0;
            rd->len = got;
            if (!got) return false;
        }
        uint16_t k = (uint16_t)(rd->len - rd->at);
        if (k > n) k = n;
        __builtin_memcpy(p, rd->buf + rd->at, k);
        rd->at = (uint16_t)(rd->at + k);
        p += k;
        n = (uint16_t)(n - k);
    }
    return true;
}

// The next record of a runs stream.
static bool next_record(WxReader* rd, RunRecord* r)
{
    uint8_t b[4];
    if (!wwexp_read(rd, b, 2)) return false;
    uint16_t n = ww_get16(b);
    if (n > WX_PEX_MAX) return false;
    r->n = n;
    if (!wwexp_read(rd, r->d, n)) return false;
    if (!wwexp_read(rd, b, 4)) return false;
    r->end = ww_get32(b);
    return true;
}

// ---- the pages ---------------------------------------------------------------------------------------

static void clear_page(WxPages* b)
{
    __builtin_memset(b->page, 0, sizeof b->page);
    __builtin_memset(b->starts, 0, sizeof b->starts);
    b->placed_count = b->count = b->used = 0;
    b->top = 510;
    b->same_below = 0;
}

void wwexp_pages_start(WxPages* b, bool para, HostFile* to)
{
    clear_page(b);
    b->first = WW_TEXT_START;
    b->pages = 0;
    b->room = WX_BINS_MAX;
    b->para = para;
    b->may_share = 1;
    b->more = b->ended = b->last_off = 0;
    b->pic_at = wx.v1 && !wx.jp ? (uint8_t)WW1C_PICTURE : (uint8_t)WW2C_PICTURE;
    b->pic_area = b->obj_area = 0;
    b->to = to;
    b->firsts = nullptr;
    b->first_page = nullptr;
}

// The filled page: its first position, each run's end and delta offset, the run count.
static void page_out(WxPages* b)
{
    uint16_t count = b->count;
    uint8_t* page = b->page;
    ww_put32(page, b->first);
    for (uint16_t i = 0; i < count; ++i) ww_put32(page + 4 * (i + 1), b->ends[i]);
    for (uint16_t i = 0; i < count; ++i) page[4 * (count + 1) + i] = b->offsets[i];
    page[WW_PAGE - 1] = (uint8_t)count;
    if (b->to) {
        wwexp_write(b->to, page, WW_PAGE);
    } else {
        uint32_t at = wwexp_here();
        if (b->pages == 0) *b->first_page = (uint16_t)(at / WW_PAGE);
        b->firsts[b->pages] = b->first;
        wwexp_out_block(page, WW_PAGE);
    }
    ++b->pages;
    b->first = b->ends[count - 1];
    clear_page(b);
}

void wwexp_pages_add(WxPages* b, uint16_t n, uint8_t* d, uint32_t end, bool same)
{
    // A paragraph with the properties of the one before it, while they fit the page: the delta
    // of the one before, as the search below would find it.
    if (same && b->count < b->same_below) {
        b->offsets[b->count] = b->last_off;
        b->ends[b->count++] = end;
        return;
    }
    if (b->ended || !wwexp_ok()) return;
    if (n > WX_PEX_MAX) {
        b->ended = 1;
        b->same_below = 0;
        return;
    }
    // Picture and object positions become file positions (an object's has bit 31), once: a run
    // moved to the next page keeps the delta made here.
    if (!b->para && (b->pic_area || b->obj_area) && n >= b->pic_at + 4u) {
        uint32_t v = ww_get32(d + b->pic_at);
        if (v & 0x80000000u) v = (v & 0x7FFFFFFFu) + b->obj_area;
        else if (v) v += b->pic_area;
        ww_put32(d + b->pic_at, v);
    }
    for (;;) {
        if (b->count == 100 || b->pages >= b->room) {
            if (b->count) page_out(b);
            if (b->pages >= b->room || !wwexp_ok()) {
                b->more = 1;
                return;
            }
        }
        uint16_t count = b->count, top = b->top;
        uint8_t* page = b->page;
        uint16_t size = (uint16_t)(n == 0 ? 0 : b->para ? 2 * ((n + 1) / 2) + 2 : 2 * ((n + 2) / 2));
        uint16_t table = (uint16_t)(4 * (count + 2) + count + 1);
        bool fits = 2u + b->used + 5u * count + n <= 500 && table + size <= top;
        if (!fits && count) {
            page_out(b);
            if (b->pages >= b->room || !wwexp_ok()) {
                b->more = 1;
                return;
            }
            continue;
        }
        uint8_t off = 0;
        if (n && fits) {
            // A delta already on the page is shared.
            uint16_t shared = 0;
            bool may_share = b->may_share;
            // The search below tries the newest delta first: when it is the last run's and the
            // same, it is the one found.
            uint16_t head_len = (uint16_t)(b->para ? (n + 1) / 2 : n);
            if (may_share && !shared && count && b->offsets[count - 1] * 2u == top && top + 1u + n <= 510 &&
                page[top] == head_len && __builtin_memcmp(page + top + 1, d, n) == 0)
                shared = top;
            // Only where a delta starts can one be shared: those, from the lowest up. The first and
            // the last byte, compared first, set most of them aside.
            if (may_share && !shared)
                for (uint16_t k = b->placed_count; k-- > 0 && !shared;) {
                    uint16_t at = b->placed[k];
                    if (at + 1u >= 510) continue;
                    if (page[at] != head_len) continue;
                    bool match = at + 1u + n <= 510 && b->starts[at / 2] && page[at + 1] == d[0] && page[at + n] == d[n - 1] &&
                                 __builtin_memcmp(page + at + 1, d, n) == 0;
                    if (match) shared = at;
                }
            if (shared) {
                off = (uint8_t)(shared / 2);
            } else {
                top = (uint16_t)(top - size);
                b->top = top;
                b->placed[b->placed_count++] = top;
                page[top] = (uint8_t)head_len;
                __builtin_memcpy(page + top + 1, d, n);
                off = (uint8_t)(top / 2);
                b->used = (uint16_t)(b->used + size);
            }
        }
        // A run whose delta fits no page keeps its place without properties.
        b->offsets[count] = off;
        b->starts[off] = 1;
        b->ends[count] = end;
        b->count = (uint16_t)(count + 1);
        b->last_off = off;
        // The counts at which a run of the same n bytes still fits the page: 2 + used + 5 count +
        // n <= 500 and the table, 5 count + 9, with its delta's size below the top.
        b->same_below = 0;
        if (off && b->para && b->may_share) {
            int32_t k1 = 498 - (int32_t)b->used - (int32_t)n;
            int32_t k2 = (int32_t)b->top - 9 - (int32_t)size;
            int32_t k = k1 < k2 ? k1 : k2;
            int32_t below = k < 0 ? 0 : k / 5 + 1;
            if (below > 100) below = 100;
            b->same_below = (uint8_t)below;
        }
        return;
    }
}

// The character pages, from the runs stream (closed here), written to the output.
uint16_t wwexp_write_char_pages(uint32_t* firsts, uint16_t room, uint16_t* first_page, uint32_t pic_area, uint32_t obj_area)
{
    WwExportState* st = wx.st;
    HostFile* runs = st->char_runs;
    wwexp_release_held_run();
    wwexp_flush_stream(runs);
    wwexp_keep(wx.s->flush_file(runs));
    if (wwexp_ok()) wwexp_keep(wx.s->seek(runs, 0, FILE_READ));
    WxPages b;
    wwexp_pages_start(&b, false, nullptr);
    b.room = room;
    b.may_share = !(st->any_picture || st->any_object);
    b.pic_area = pic_area;
    b.obj_area = obj_area;
    b.firsts = firsts;
    b.first_page = first_page;
    RunRecord r;
    r.n = 0;
    WxReader rd;
    wwexp_reader_start(&rd, runs);
    while (wwexp_ok() && !b.more && next_record(&rd, &r)) wwexp_pages_add(&b, r.n, r.d, r.end, false);
    if (b.count && !b.more && wwexp_ok()) page_out(&b);
    // Runs beyond the pages the format can number have no properties in the file.
    if (b.more && wwexp_ok()) report_loss(wx.cc, ST_LEFT_OUT, 1, "character properties past the format's property pages");
    st->char_out.h = nullptr;
    st->char_runs = nullptr;
    wx.s->close_file(&runs);
    return b.pages;
}

// The paragraph pages made while converting, copied to the output (the stream is closed).
uint16_t wwexp_copy_para_pages(uint32_t* firsts, uint16_t room, uint16_t* first_page)
{
    WwExportState* st = wx.st;
    WxPages* b = &st->para_build;
    if (b->count && !b->more && wwexp_ok()) page_out(b);
    HostFile* h = st->para_pages;
    wwexp_flush_stream(h);
    wwexp_keep(wx.s->flush_file(h));
    if (wwexp_ok()) wwexp_keep(wx.s->seek(h, 0, FILE_READ));
    WxReader rd;
    wwexp_reader_start(&rd, h);
    uint16_t pages = 0;
    uint8_t page[WW_PAGE];
    while (pages < b->pages && pages < room && wwexp_ok() && wwexp_read(&rd, page, WW_PAGE)) {
        uint32_t at = wwexp_here();
        if (pages == 0) *first_page = (uint16_t)(at / WW_PAGE);
        firsts[pages++] = ww_get32(page);
        wwexp_out_block(page, WW_PAGE);
    }
    // Fewer pages read back than were made: the stream lost them, and the document would lack them.
    if (wwexp_ok() && pages < b->pages && pages < room) wwexp_keep(ST_WRITE_FAILED);
    if ((b->more || b->pages > room) && wwexp_ok()) report_loss(wx.cc, ST_LEFT_OUT, 1, "paragraph properties past the format's property pages");
    st->para_out.h = nullptr;
    st->para_pages = nullptr;
    wx.s->close_file(&h);
    return pages;
}

// The pages that can still be numbered from the current position, at most `room`.
uint16_t wwexp_page_room(uint16_t room)
{
    uint32_t next = (wwexp_here() + WW_PAGE - 1) / WW_PAGE;
    uint32_t left = next < WX_PAGE_NUMBERS ? WX_PAGE_NUMBERS - next : 0;
    return (uint16_t)(left < room ? left : room);
}

// Section records: a count byte and the codes, none across a 512-byte boundary of the area; each
// section's record position (0xFFFFFFFF without codes) is kept for the section table.
void wwexp_write_section_records()
{
    WwExportState* st = wx.st;
    uint32_t area = wwexp_here();
    uint32_t o = 0;
    for (uint32_t at = 0; at + 6 <= st->sections.size && wwexp_ok();) {
        const uint8_t* rec = st->sections.data + at;
        uint16_t n = ww_get16(rec + 4);
        if (at + 6u + n > st->sections.size) break;
        uint32_t pos = 0xFFFFFFFF;
        if (n) {
            if (n + (o % WW_PAGE) >= WW_PAGE)
                while (o % WW_PAGE && wwexp_ok()) {
                    wwexp_out_byte(0);
                    ++o;
                }
            pos = area + o;
            wwexp_out_byte((uint8_t)n);
            wwexp_out_block(rec + 6, n);
            o += n + 1u;
        }
        uint8_t b[8];
        ww_put32(b, ww_get32(rec));
        ww_put32(b + 4, pos);
        wwexp_buf_add(&st->section_positions, b, 8);
        at += 6u + n;
    }
}

// The section table: 0, each section's end; per section 0x0011 and its record's position.
void wwexp_write_section_table()
{
    WwExportState* st = wx.st;
    const WxBuf& p = st->section_positions;
    wwexp_out32(0);
    for (uint32_t at = 0; at + 8 <= p.size; at += 8) wwexp_out32(ww_get32(p.data + at));
    for (uint32_t at = 0; at + 8 <= p.size; at += 8) {
        wwexp_out16(0x0011);
        wwexp_out32(ww_get32(p.data + at + 4));
    }
}
