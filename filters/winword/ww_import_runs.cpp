// ww_import_runs.cpp - Word for Windows import: the property pages and their runs, the piece
// modifiers, and taking the character and paragraph properties for a position of the text.
#include "ww_import.h"
#include "ww_import_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reads the bin table: the stored page numbers, then consecutive ones up to the header's count.
// Pages outside the file are left out; each page's first and last positions are kept for lookups.
Status ww_load_bins(WwBins* b, uint16_t entry, uint16_t count_offset)
{
    WwImportState* st = ww.st;
    uint32_t pos = ww_entry_pos(entry);
    uint16_t size = ww_entry_size(entry);
    uint32_t n = size >= 10 ? (size - 4u) / 6u : 0;
    uint32_t count = ww_h16(count_offset);
    if (count < n) count = n;
    uint32_t max_pages = st->file_length / WW_PAGE + 1;
    if (count > max_pages) count = max_pages;
    ww_reset_bins(b);
    b->count = 0;
    b->run_start = b->run_end = 0;
    if (count == 0) return ST_OK;
    Status s = status_low(ww.s->allocate((void**)&b->page, 2 * count));
    if (!s) s = status_low(ww.s->allocate((void**)&b->first, 4 * count));
    if (!s) s = status_low(ww.s->allocate((void**)&b->last, 4 * count));
    if (s) return s;
    uint16_t last_page = 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t pn;
        if (i < n) pn = ww_read16_at(pos + 4 * (n + 1) + 2 * i, nullptr);
        else pn = (uint16_t)(last_page + 1);
        last_page = pn;
        uint32_t at = (uint32_t)pn * WW_PAGE;
        if (at + WW_PAGE > st->file_length) continue;
        const uint8_t* page = ww_page_bytes(at);
        if (!page) continue;
        uint8_t runs = page[WW_PAGE_COUNT_AT];
        if (runs == 0 || 5u * runs + 4 > WW_PAGE_COUNT_AT) continue;
        b->page[kept] = pn;
        b->first[kept] = ww_get32(page);
        b->last[kept] = ww_get32(page + 4u * runs);
        if (b->last[kept] <= b->first[kept]) continue;
        ++kept;
    }
    b->count = (uint16_t)kept;
    b->sorted = 1;
    for (uint32_t i = 1; i < kept; ++i)
        if (b->first[i] < b->last[i - 1]) b->sorted = 0;
    return ST_OK;
}

void ww_reset_bins(WwBins* b)
{
    b->loaded = -1;
    b->slot_page[0] = b->slot_page[1] = -1;
    b->cur = 0;
    b->buf = b->slots[0];
}

static bool load_page(WwBins* b, uint32_t index)
{
    if (b->loaded == (int32_t)index) return true;
    if (b->loaded >= 0) b->slot_hint[b->cur] = b->hint;
    for (uint8_t k = 0; k < 2; ++k) {
        if (b->slot_page[k] == (int32_t)index) {
            b->cur = k;
            b->buf = b->slots[k];
            b->loaded = (int32_t)index;
            b->ordered = b->slot_ordered[k];
            b->hint = b->slot_hint[k];
            return true;
        }
    }
    // The slot not used last takes the page.
    uint8_t k = b->loaded >= 0 ? (uint8_t)(b->cur ^ 1) : b->cur;
    b->loaded = -1;
    b->slot_page[k] = -1;
    b->cur = k;
    b->buf = b->slots[k];
    uint8_t* page = b->slots[k];
    if (!ww_read_page((uint32_t)b->page[index] * WW_PAGE, page)) return false;
    b->slot_page[k] = (int32_t)index;
    b->loaded = (int32_t)index;
    b->hint = 0;
    uint8_t n = page[WW_PAGE_COUNT_AT];
    b->ordered = 1;
    for (uint32_t r = 0; r < n && 4u * (r + 1) + 4 <= WW_PAGE_COUNT_AT; ++r)
        if (ww_get32(page + 4 * (r + 1)) < ww_get32(page + 4 * r)) b->ordered = 0;
    b->slot_ordered[k] = b->ordered;
    return true;
}

// The runs of page i that hold fc; false when the page does not cover it.
static bool run_in_page(WwBins* b, uint32_t i, uint32_t fc, uint32_t* start, uint32_t* end, uint16_t* delta)
{
    if (i >= b->count || fc < b->first[i] || fc >= b->last[i] || !load_page(b, i)) return false;
    uint8_t n = b->buf[WW_PAGE_COUNT_AT];
    uint8_t r = 0;
    if (b->ordered && b->hint < n && ww_get32(b->buf + 4 * b->hint) <= fc && fc < ww_get32(b->buf + 4 * (b->hint + 1))) {
        r = b->hint;  // the search below would end on it: the runs before it end at or before fc
    } else if (b->ordered && b->hint + 1 < n && ww_get32(b->buf + 4 * (b->hint + 1)) <= fc &&
               fc < ww_get32(b->buf + 4 * (b->hint + 2))) {
        r = (uint8_t)(b->hint + 1);
    } else if (b->ordered) {
        // The first run that ends past fc is the one that holds it, if any does.
        uint8_t lo = 0, hi = n;
        while (lo < hi) {
            uint8_t mid = (uint8_t)((lo + hi) / 2);
            if (ww_get32(b->buf + 4 * (mid + 1)) <= fc) lo = (uint8_t)(mid + 1);
            else hi = mid;
        }
        r = lo;
    }
    for (; r < n; ++r) {
        uint32_t s = ww_get32(b->buf + 4 * r), e = ww_get32(b->buf + 4 * (r + 1));
        if (fc >= s && fc < e) {
            b->hint = r;
            *start = s;
            *end = e;
            *delta = (uint16_t)(2 * b->buf[4 * (n + 1) + r]);
            // In an ordered page the runs do not overlap: any position in this one finds it.
            if (b->ordered) {
                b->run_page = b->loaded;
                b->run_start = s;
                b->run_end = e;
                b->run_delta = *delta;
            } else {
                b->run_end = 0;
            }
            return true;
        }
        if (b->ordered) break;
    }
    return false;
}

bool ww_find_run_search(WwBins* b, uint32_t fc, uint32_t* start, uint32_t* end, uint16_t* delta)
{
    *delta = 0;
    // The walk moves forward: the page held, or the one after it, holds the next run; only a
    // jump (a note, a header, a piece out of order) scans the bin table.
    if (b->loaded >= 0) {
        uint32_t held = (uint32_t)b->loaded;
        if (run_in_page(b, held, fc, start, end, delta) || run_in_page(b, held + 1, fc, start, end, delta)) return true;
    }
    uint32_t next_first = 0xFFFFFFFF;
    uint32_t i = 0;
    if (b->sorted && b->count) {
        // The first page that ends past fc; the pages before it end at or before fc.
        uint32_t lo = 0, hi = b->count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (b->last[mid] <= fc) lo = mid + 1;
            else hi = mid;
        }
        i = lo;
    }
    for (; i < b->count; ++i) {
        if (fc >= b->first[i] && fc < b->last[i]) {
            if (run_in_page(b, i, fc, start, end, delta)) return true;
            break;
        }
        if (b->first[i] > fc && b->first[i] < next_first) next_first = b->first[i];
    }
    // Not covered: the defaults, up to the next page that covers text.
    *start = fc;
    *end = next_first;
    return false;
}

// Applies the piece's modifier: one code with a byte operand, or a stored list of codes.
void ww_apply_stored_modifier(uint32_t piece)
{
    WwImportState* st = ww.st;
    if (!st->fast_saved || piece >= st->piece_count) return;
    uint16_t m = st->piece[piece].modifier;
    if (!(m & 1)) {
        uint8_t code[2] = {(uint8_t)((m >> 1) & 0x7F), (uint8_t)(m >> 8)};
        if (code[0]) ww_apply_codes(code, 2, nullptr);
        return;
    }
    uint32_t index = m >> 1;
    uint32_t pos = ww_entry_pos(WW2_PIECE_TABLE);
    uint32_t end = pos + ww_entry_size(WW2_PIECE_TABLE);
    for (uint32_t k = 0; pos + 3 <= end; ++k) {
        uint8_t type = 0;
        if (!ww_byte_at(pos, &type) || type != WW_PIECE_LIST) return;
        uint16_t len = ww_read16_at(pos + 1, nullptr);
        if (k == index) {
            uint8_t buf[WW_PAGE];
            uint16_t n = len < WW_PAGE ? len : (uint16_t)WW_PAGE;
            n = ww_read_at(pos + 3, buf, n);
            ww_apply_codes(buf, n, nullptr);
            return;
        }
        pos += 3u + len;
    }
}

// The character record where the record kept for the run's style, page and delta is not there.
void ww_make_character_run(uint16_t delta)
{
    WwImportState* st = ww.st;
    if (delta && st->cbins.loaded >= 0 && delta < WW_PAGE_COUNT_AT) {
        uint16_t page = st->cbins.page[st->cbins.loaded];
        uint32_t k = (delta >> 1) % WW_CHP_SLOTS;
        ww_style_chp(st->para.style, st->chp);
        const uint8_t* p = st->cbins.buf + delta;
        uint8_t t = p[0];
        uint8_t d[WW_CHP_MAX] = {0};
        bool as_2x = !ww.v1 || ww.cc->import_driver->format_code == FMT_WFW1_DBCS;
        uint8_t room = as_2x ? (uint8_t)WW2_CHP_SIZE : (uint8_t)WW1_CHP_SIZE;
        if (t > room) t = room;
        if (delta + 1u + t > WW_PAGE_COUNT_AT) t = (uint8_t)(WW_PAGE_COUNT_AT - delta - 1);
        __builtin_memcpy(d, p + 1, t);
        if (ww.v1 && as_2x) {
            uint8_t c[WW_CHP_MAX] = {0};
            ww_chp_from_2x(c, d);
            ww_chp_merge(st->chp, c, false);
        } else {
            ww_chp_merge(st->chp, d, false);
        }
        st->ccache_valid[k] = 1;
        st->ccache_page[k] = page;
        st->ccache_delta[k] = delta;
        st->ccache_style[k] = st->para.style;
        __builtin_memcpy(st->ccache_chp[k], st->chp, WW_CHP_MAX);
    } else {
        ww_style_chp(st->para.style, st->chp);
    }
    ww_apply_piece_modifier(st->cur_piece);
}

#if defined(WW_SCAN_WIDE)
// The lanes of the bytes at most 13: a byte at most 13 is its own minimum with 13.
struct LowLanes {
    __m256i thirteen;
    __attribute__((target("avx2"))) __m256i operator()(__m256i x) const
    {
        return _mm256_cmpeq_epi8(_mm256_min_epu8(x, thirteen), x);
    }
};
// The first byte from i on, below n (i + 32 or more), that is at most 13, or n, where the processor
// has the wide vector compares.
__attribute__((target("avx2"))) static uint32_t first_low_byte_wide(const uint8_t* p, uint32_t i, uint32_t n)
{
    return ww_first_odd_wide(p, i, n, LowLanes{_mm256_set1_epi8(13)});
}
static const bool k_low_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

// The first byte of p from i on, below n, that is at most 13 (a paragraph, cell or page end, or
// another control byte), or n.
static inline uint32_t first_low_byte(const uint8_t* p, uint32_t i, uint32_t n)
{
#if defined(WW_SCAN_WIDE)
    if (i + 32 <= n && k_low_wide) return first_low_byte_wide(p, i, n);
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time while none of them is below 14.
    const __m128i thirteen = _mm_set1_epi8(13);
    while (i + 32 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + i)), y = _mm_loadu_si128((const __m128i*)(p + i + 16));
        __m128i lx = _mm_cmpeq_epi8(_mm_min_epu8(x, thirteen), x), ly = _mm_cmpeq_epi8(_mm_min_epu8(y, thirteen), y);
        if (_mm_movemask_epi8(_mm_or_si128(lx, ly))) break;
        i += 32;
    }
    while (i + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + i));
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, thirteen), x));
        if (m) return i + (uint32_t)__builtin_ctz(m);
        i += 16;
    }
#endif
    // Eight bytes at a time while none of them is below 14.
    while (i + 8 <= n) {
        uint64_t x;
        __builtin_memcpy(&x, p + i, 8);
        if ((x - 0x0E0E0E0E0E0E0E0EULL) & ~x & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < n && p[i] > WWT_CR) ++i;
    return i;
}

// The end of the paragraph that holds cp: the 10 of 13 10, a cell mark 7, a lone 13, or the
// section break 12. Searched up to the limit; the last position before it when none is found.
static uint32_t paragraph_end(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    uint32_t c = cp;
    while (c < limit) {
        const uint8_t* p = nullptr;
        uint32_t n = ww_text_span(c, limit, &p);
        if (!n) return c;
        uint32_t i = 0;
        for (; i < n; ++i) {
            i = first_low_byte(p, i, n);
            if (i >= n) break;
            uint8_t b = p[i];
            if (b == WWT_LF || b == WWT_CELL) return c + i;
            if (b == WWT_CR) {
                if (i + 1 < n) return p[i + 1] != WWT_LF ? c + i : c + i + 1;
                // The byte after it lies in another piece or window, which the look-up loads.
                uint32_t f2;
                uint8_t nx = 0;
                if (c + i + 1 >= limit || !ww_cp_to_fc(c + i + 1, &f2) || !ww_byte_at(f2, &nx) || nx != WWT_LF)
                    return c + i;
                ++i;
                break;  // the window may have moved: take the span again from the 10
            }
            if (b == WWT_PAGE_BREAK && st->depth == 0 && c + i + 1 == st->next_section) return c + i;
        }
        c += i;
    }
    return limit ? limit - 1 : 0;
}

// The end of the paragraph that starts at cp. Below the top level (in every walk) it depends on
// the text alone, so an end found before is taken again: the last one found, which the row's read
// ahead asks for first, and those the read ahead found, in their order, which the walk asks for
// next. An end found through a failed read is not kept.
static uint32_t paragraph_end_of(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    if (st->depth == 0) return paragraph_end(cp, limit);
    uint32_t k = st->pend_taken;
    if (k < st->pend_count && st->pend_start[k] == cp && st->pend_limit[k] == limit) {
        st->pend_taken = k + 1;
        return st->pend_end[k];
    }
    if (st->last_start == cp && st->last_limit == limit) return st->last_end;
    uint32_t end = paragraph_end(cp, limit);
    if (ww_ok()) {
        st->last_start = cp;
        st->last_limit = limit;  // never 0 for a paragraph: the cleared state matches none
        st->last_end = end;
        if (st->row_reading && st->pend_count < WW_END_SLOTS) {
            k = st->pend_count++;
            st->pend_start[k] = cp;
            st->pend_limit[k] = limit;
            st->pend_end[k] = end;
        }
    }
    return end;
}

// The paragraph properties for the paragraph that starts at cp: taken from the run that holds
// its paragraph end, which in a fast-saved file may lie in a later piece. Leaves
// ww_codes_beyond_para set when codes beyond the paragraph were applied (st->table among them).
void ww_set_paragraph(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    uint32_t end = paragraph_end_of(cp, limit);
    st->para_end = end;
    uint32_t fc = 0;
    uint16_t delta = 0;
    uint32_t rs = 0, re = 0;
    bool found = ww_cp_to_fc(end, &fc) && ww_find_run(&st->pbins, fc, &rs, &re, &delta);
    WwPara* p = &st->para;
    ww_codes_beyond_para = 0;
    if (!found || delta == 0 || st->pbins.loaded < 0) {
        ww_para_copy(p, &st->styles[0].para);
        p->style = 0;
    } else {
        // Records repeat within a page: the properties made from one, when they depended on
        // nothing that has changed since, are taken again. Table codes change st->table, which
        // only the row's read ahead reads, clearing it before each paragraph: there the row they
        // made from a cleared one is taken again with them, elsewhere it is not needed.
        uint16_t page = st->pbins.page[st->pbins.loaded];
        uint32_t k = (delta >> 1) % WW_PARA_SLOTS;
        if (st->pcache_valid[k] && st->pcache_page[k] == page && st->pcache_delta[k] == delta &&
            st->pcache_left[k] == st->sect.left && st->pcache_table_open[k] == st->table_open &&
            st->pcache_sheet[k] == st->style_sheet_mode &&
            (!st->pcache_has_table[k] || !st->row_reading || st->pcache_table_valid[k])) {
            ww_para_copy(p, &st->pcache[k]);
            if (st->pcache_has_table[k]) {
                ww_codes_beyond_para = 1;
                if (st->row_reading) st->table = st->pcache_table[k];
            }
        } else {
            const uint8_t* d = st->pbins.buf + delta;
            uint32_t len = 2u * d[0];
            if (delta + 1u + len > WW_PAGE_COUNT_AT) len = WW_PAGE_COUNT_AT - delta - 1u;
            uint8_t code = len ? d[1] : 0;
            if (!st->styles[code].defined) code = 0;
            ww_para_copy(p, &st->styles[code].para);
            p->style = code;
            ww_codes_beyond_table = 0;
            if (len > WW_PARA_HEAD) ww_apply_codes(d + 1 + WW_PARA_HEAD, len - WW_PARA_HEAD, d + 2);
            // Codes beyond the paragraph and the table have effects that taking the properties
            // again would miss.
            st->pcache_valid[k] = !ww_codes_beyond_table;
            if (st->pcache_valid[k]) {
                st->pcache_page[k] = page;
                st->pcache_delta[k] = delta;
                st->pcache_left[k] = st->sect.left;
                st->pcache_table_open[k] = st->table_open;
                st->pcache_sheet[k] = st->style_sheet_mode;
                ww_para_copy(&st->pcache[k], p);
                st->pcache_has_table[k] = ww_codes_beyond_para;
                st->pcache_table_valid[k] = ww_codes_beyond_para && st->row_reading;
                if (st->pcache_table_valid[k]) st->pcache_table[k] = st->table;
            }
        }
    }
    uint32_t piece = ww_piece_of(end);
    if (piece < st->piece_count) ww_apply_piece_modifier(piece);
    st->prev_style = st->cur_style;
    st->cur_style = p->style;
}
