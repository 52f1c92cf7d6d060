// ww_export_pages.cpp - Word for Windows export: the run records turned into 512-byte property pages
// (identical deltas shared, a run too large for a page written without its delta), and the section
// records with their position table.
#include "ww_export.h"

#include "loss_report.h"

struct RunRecord {
    uint16_t n;
    uint8_t d[WX_PEX_MAX];
    uint32_t end;
};

// The runs stream read a block at a time: the records are small, a read per field cost more
// than the pages made of them.
struct RunReader {
    HostFile* h;
    uint16_t at, len;
    uint8_t done;  // the stream ended or a read failed: nothing more comes
    uint8_t buf[4096];
};

static bool read_exact_slow(RunReader* rd, uint8_t* p, uint16_t n)
{
    while (n) {
        if (rd->at == rd->len) {
            if (rd->done) return false;
            uint16_t got = 0;
            Status s = status_low(wx.s->read_block(rd->h, rd->buf, sizeof rd->buf, &got));
            if (s != ST_OK && s != ST_END_OF_INPUT) got = 0;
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

// n bytes from the block when it holds them, else through the reads.
static inline bool read_exact(RunReader* rd, uint8_t* p, uint16_t n)
{
    if (rd->len - rd->at < n) return read_exact_slow(rd, p, n);
    __builtin_memcpy(p, rd->buf + rd->at, n);
    rd->at = (uint16_t)(rd->at + n);
    return true;
}

// The next record; one that repeats the properties of the one before keeps r's length and bytes.
static bool next_record(RunReader* rd, RunRecord* r)
{
    uint8_t b[4];
    if (!read_exact(rd, b, 2)) return false;
    uint16_t n = ww_get16(b);
    if (n != WX_RUN_SAME) {
        if (n > WX_PEX_MAX) return false;
        r->n = n;
        if (!read_exact(rd, r->d, n)) return false;
    }
    if (!read_exact(rd, b, 4)) return false;
    r->end = ww_get32(b);
    return true;
}

// Writes the pages of one kind from a runs stream; lists each page's first position in `firsts`
// (at most `room`) and returns the number of pages. The stream is closed.
uint16_t wx_write_pages(HostFile* runs, bool para, uint32_t* firsts, uint16_t room, uint16_t* first_page, uint32_t pic_area,
                       uint32_t obj_area)
{
    WwExportState* st = wx.st;
    uint16_t pages = 0;
    if (runs == st->char_runs) wx_release_held_run();
    wx_flush_stream(runs);
    wx_keep(wx.s->flush_file(runs));
    if (wx_ok()) wx_keep(wx.s->seek(runs, 0, FILE_READ));
    RunRecord r;
    r.n = 0;
    RunReader rd;
    rd.h = runs;
    rd.at = rd.len = 0;
    rd.done = 0;
    bool have = wx_ok() && next_record(&rd, &r);
    uint32_t first = WW_TEXT_START;
    uint8_t pic_at = wx.v1 ? (uint8_t)WW1C_PICTURE : (uint8_t)WW2C_PICTURE;
    while (have && wx_ok() && pages < room) {
        uint8_t page[WW_PAGE] = {0};
        uint32_t ends[102];
        uint8_t offsets[102];
        uint8_t starts[256] = {0};  // by offset: some run of the page names it
        uint16_t placed[102];        // where the page's deltas start, the newest (lowest) last
        uint16_t placed_count = 0;
        uint16_t count = 0, top = 510, used = 0;
        while (have && count < 100) {
            uint16_t n = r.n;
            // Picture and object positions become file positions (an object's has bit 31).
            if (!para && (pic_area || obj_area) && n >= pic_at + 4u) {
                uint32_t v = ww_get32(r.d + pic_at);
                if (v & 0x80000000u) v = (v & 0x7FFFFFFFu) + obj_area;
                else if (v) v += pic_area;
                ww_put32(r.d + pic_at, v);
            }
            uint16_t size = (uint16_t)(n == 0 ? 0 : para ? 2 * ((n + 1) / 2) + 2 : 2 * ((n + 2) / 2));
            uint16_t table = (uint16_t)(4 * (count + 2) + count + 1);
            bool fits = 2u + used + 5u * count + n <= 500 && table + size <= top;
            if (!fits && count) break;
            uint8_t off = 0;
            if (n && fits) {
                // A delta already on the page is shared.
                uint16_t shared = 0;
                bool may_share = para || !(st->any_picture || st->any_object);
                // The search below tries the newest delta first: when it is the last run's and the
                // same, it is the one found.
                if (may_share && count && offsets[count - 1] * 2u == top && top + 1u + n <= 510 &&
                    page[top] == (para ? (n + 1) / 2 : n) && __builtin_memcmp(page + top + 1, r.d, n) == 0)
                    shared = top;
                // Only where a delta starts can one be shared: those, from the lowest up.
                if (may_share && !shared)
                    for (uint16_t k = placed_count; k-- > 0 && !shared;) {
                        uint16_t at = placed[k];
                        if (at + 1u >= 510) continue;
                        bool head = para ? page[at] == (n + 1) / 2 : page[at] == n;
                        if (!head) continue;
                        bool same = at + 1u + n <= 510 && starts[at / 2] && __builtin_memcmp(page + at + 1, r.d, n) == 0;
                        if (same) shared = at;
                    }
                if (shared) {
                    off = (uint8_t)(shared / 2);
                } else {
                    top = (uint16_t)(top - size);
                    placed[placed_count++] = top;
                    page[top] = (uint8_t)(para ? (n + 1) / 2 : n);
                    for (uint16_t i = 0; i < n; ++i) page[top + 1 + i] = r.d[i];
                    off = (uint8_t)(top / 2);
                    used = (uint16_t)(used + size);
                }
            }
            // A run whose delta fits no page keeps its place without properties.
            offsets[count] = off;
            starts[off] = 1;
            ends[count] = r.end;
            ++count;
            have = next_record(&rd, &r);
        }
        ww_put32(page, first);
        for (uint16_t i = 0; i < count; ++i) ww_put32(page + 4 * (i + 1), ends[i]);
        for (uint16_t i = 0; i < count; ++i) page[4 * (count + 1) + i] = offsets[i];
        page[WW_PAGE - 1] = (uint8_t)count;
        uint32_t at = wx_here();
        if (pages == 0) *first_page = (uint16_t)(at / WW_PAGE);
        firsts[pages++] = first;
        wx_out_block(page, WW_PAGE);
        first = ends[count - 1];
    }
    // Runs beyond the pages the format can number have no properties in the file.
    if (have && wx_ok()) report_loss(wx.cc, ST_LEFT_OUT, 1, para ? "paragraph properties past the format's property pages" : "character properties past the format's property pages");
    if (runs == st->char_out.h) st->char_out.h = nullptr;
    if (runs == st->para_out.h) st->para_out.h = nullptr;
    wx.s->close_file(&runs);
    return pages;
}

// The pages that can still be numbered from the current position, at most `room`.
uint16_t wx_page_room(uint16_t room)
{
    uint32_t next = (wx_here() + WW_PAGE - 1) / WW_PAGE;
    uint32_t left = next < WX_PAGE_NUMBERS ? WX_PAGE_NUMBERS - next : 0;
    return (uint16_t)(left < room ? left : room);
}

// Section records: a count byte and the codes, none across a 512-byte boundary of the area; each
// section's record position (0xFFFFFFFF without codes) is kept for the section table.
void wx_write_section_records()
{
    WwExportState* st = wx.st;
    uint32_t area = wx_here();
    uint32_t o = 0;
    for (uint32_t at = 0; at + 6 <= st->sections.size && wx_ok();) {
        const uint8_t* rec = st->sections.data + at;
        uint16_t n = ww_get16(rec + 4);
        if (at + 6u + n > st->sections.size) break;
        uint32_t pos = 0xFFFFFFFF;
        if (n) {
            if (n + (o % WW_PAGE) >= WW_PAGE)
                while (o % WW_PAGE && wx_ok()) {
                    wx_out_byte(0);
                    ++o;
                }
            pos = area + o;
            wx_out_byte((uint8_t)n);
            wx_out_block(rec + 6, n);
            o += n + 1u;
        }
        uint8_t b[8];
        ww_put32(b, ww_get32(rec));
        ww_put32(b + 4, pos);
        wx_buf_add(&st->section_positions, b, 8);
        at += 6u + n;
    }
}

// The section table: 0, each section's end; per section 0x0011 and its record's position.
void wx_write_section_table()
{
    WwExportState* st = wx.st;
    const WxBuf& p = st->section_positions;
    wx_out32(0);
    for (uint32_t at = 0; at + 8 <= p.size; at += 8) wx_out32(ww_get32(p.data + at));
    for (uint32_t at = 0; at + 8 <= p.size; at += 8) {
        wx_out16(0x0011);
        wx_out32(ww_get32(p.data + at + 4));
    }
}
