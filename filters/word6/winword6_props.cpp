// winword6_props.cpp - the property state that follows the text walk: the character and paragraph
// property pages, the pieces of fast-saved files, style images and the section table.
#include <stdlib.h>
#include <string.h>

#include "tokens.h"
#include "winword6_import.h"
#include "inline_hints.h"

void default_chars(CharImage* c)
{
    memset(c, 0, sizeof *c);
    c->font = w6()->default_font;
    c->size = 20;
}

void default_para(ParaImage* p)
{
    memset(p, 0, sizeof *p);
    p->line = 240;
    p->widow = (w6()->dop[0] >> 1) & 1;  // the document's widow control
}

void default_section(SectionImage* s, bool first)
{
    memset(s, 0, sizeof *s);
    s->break_kind = first ? 0 : 2;
    s->start_page = 1;
    s->columns = 1;
    s->column_spacing = 720;
    s->page_width = 12240;
    s->page_height = 15840;
    s->left = s->right = 1800;
    s->top = s->bottom = 1440;
    s->evenly = 1;
    s->header_top = s->footer_bottom = 720;
    s->page_number_x = s->page_number_y = 720;
    s->line_distance = 270;
    s->line_start = 1;
}

const StyleRecord* style_at(uint16_t number)
{
    W6State* s = w6();
    if (!s->styles || number >= s->style_count || !s->styles[number].used) return nullptr;
    return &s->styles[number];
}

// Piece of a character position; the last piece when it lies beyond the table.
uint32_t piece_for(uint32_t cp)
{
    W6State* s = w6();
    uint32_t lo = 0, hi = s->piece_count;
    while (lo + 1 < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (s->pieces[mid].start <= cp) lo = mid;
        else hi = mid;
    }
    return lo;
}

uint32_t stream_offset_of(uint32_t cp)
{
    W6State* s = w6();
    const Piece& p = s->pieces[piece_for(cp)];
    return p.text_offset + (cp - p.start);
}

// The page numbers from i, as many as the window holds, read from the bin table; the pages past
// the table's own numbers follow the last of them.
uint16_t property_page_number(PropertyPageCache* c, uint32_t i)
{
    if (i - c->number_first < c->number_count) return c->numbers[i - c->number_first];
    if (i >= c->listed) {
        if (c->listed == 0) return (uint16_t)i;
        return (uint16_t)(property_page_number(c, c->listed - 1) + (i - (c->listed - 1)));
    }
    uint32_t n = c->listed - i < W6_NUMBERS_HELD ? c->listed - i : (uint32_t)W6_NUMBERS_HELD;
    uint8_t bytes[2 * W6_NUMBERS_HELD];
    c->number_count = 0;
    Status st = read_stream_range(c->numbers_offset + 2 * i, bytes, 2 * n);
    if (st) {
        w6_keep(st);
        return 0;
    }
    for (uint32_t k = 0; k < n; k++) c->numbers[k] = (uint16_t)(bytes[2 * k] | bytes[2 * k + 1] << 8);
    c->number_first = i;
    c->number_count = n;
    return c->numbers[0];
}

// Page i's bytes from the cache's block, reading W6_PAGE_BATCH pages from it at once when it is
// not there: the text and the two page tables lie apart in the file, and a page at a time sent
// the host's read window back and forth between them. Null when the block cannot be had or read
// (the page is then read alone, as it would fail or read without the block).
static const uint8_t* block_page(PropertyPageCache* c, uint32_t i)
{
    W6State* s = w6();
    uint32_t base = (uint32_t)property_page_number(c, i) * W6_PAGE;
    for (uint32_t k = 0; k < 2; k++) {
        if (c->block[k] && base >= c->block_base[k] && base - c->block_base[k] < c->block_length[k] &&
            c->block_length[k] - (base - c->block_base[k]) >= W6_PAGE)
            return c->block[k] + (base - c->block_base[k]);
    }
    if (base > s->stream_size || s->stream_size - base < W6_PAGE) return nullptr;
    uint32_t k = s->w.story ? 1 : 0;
    if (!c->block[k]) {
        void* p = nullptr;
        if (status_low(g_w6sv->allocate(&p, W6_PAGE * W6_PAGE_BATCH)) || !p) {
            if (p) g_w6sv->release(&p);
            return nullptr;
        }
        c->block[k] = (uint8_t*)p;
    }
    uint32_t n = s->stream_size - base < W6_PAGE * W6_PAGE_BATCH ? s->stream_size - base : W6_PAGE * W6_PAGE_BATCH;
    n -= n % W6_PAGE;
    c->block_length[k] = 0;
    if (read_stream_range(base, c->block[k], n) != ST_OK) return nullptr;
    c->block_base[k] = base;
    c->block_length[k] = n;
    return c->block[k];
}

// A little-endian 32-bit word of a page.
static inline uint32_t page_word(const uint8_t* p)
{
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The bounds of property page i, read from the page when they are not held; whether it reads.
static void page_bounds_read(PropertyPageCache* c, uint32_t i, PageBounds* out);
static inline bool page_bounds(PropertyPageCache* c, uint32_t i, uint32_t* first, uint32_t* last)
{
    PageBounds* b = &c->bounds[i % W6_BOUNDS_HELD];
    if (b->index != i) page_bounds_read(c, i, b);
    *first = b->first;
    *last = b->last;
    return b->first != 0xFFFFFFFEu;
}

static void page_bounds_read(PropertyPageCache* c, uint32_t i, PageBounds* out)
{
    W6State* s = w6();
    out->index = i;
    out->first = 0xFFFFFFFEu;  // unreadable until shown otherwise
    out->last = 0;
    if (!s->status) {
        if (const uint8_t* b = block_page(c, i)) {
            uint8_t runs = b[W6_PAGE - 1];
            auto at = [b](uint32_t k) { return (uint32_t)(b[k] | b[k + 1] << 8 | b[k + 2] << 16 | (uint32_t)b[k + 3] << 24); };
            uint32_t first = at(0), last = runs <= 101 ? at(4u * runs) : 0;
            if (runs && runs <= 101 && last > first) {
                out->first = first;
                out->last = last;
            }
            return;
        }
    }
    uint32_t base = (uint32_t)property_page_number(c, i) * W6_PAGE;
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    if (base + W6_PAGE <= s->stream_size && !seek_document_stream(base + W6_PAGE - 1)) {
        uint8_t runs = get_byte();
        seek_document_stream(base);
        uint32_t first = read_dword();
        seek_document_stream(base + 4u * runs);
        uint32_t last = read_dword();
        if (!s->status && runs && runs <= 101 && last > first) {
            out->first = first;
            out->last = last;
        }
    }
    s->status = status;
    s->pos = saved;
}

static bool load_page(PropertyPageCache* c, uint32_t i)
{
    for (uint8_t k = 0; k < 2; k++) {
        if (c->loaded[k] == (int32_t)i) {
            c->slot = k;
            return true;
        }
    }
    W6State* s = w6();
    uint8_t k = s->w.story ? 1 : 0;
    uint32_t base = (uint32_t)property_page_number(c, i) * W6_PAGE;
    c->slot_base[k] = base;
    if (!s->status) {
        if (const uint8_t* b = block_page(c, i)) {
            memcpy(c->page[k], b, W6_PAGE);
            c->loaded[k] = (int32_t)i;
            c->slot = k;
            return true;
        }
    }
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    seek_document_stream(base);
    read_bytes(c->page[k], W6_PAGE);
    bool ok = s->status == status;
    s->status = status;
    s->pos = saved;
    c->loaded[k] = ok ? (int32_t)i : -1;
    c->slot = k;
    return ok;
}

// Run r of page i (bytes b, `runs` runs) holds the position looked for: it becomes the slot's run
// hint and the last hit. Returns its list's stream offset (0 = none).
static inline uint32_t run_found(PropertyPageCache* c, uint32_t i, const uint8_t* b, uint32_t runs, uint32_t r,
                                 uint16_t entry_size, uint32_t start, uint32_t end)
{
    c->run_hint[c->slot] = (uint8_t)r;
    uint8_t word = b[4 * (runs + 1) + entry_size * r];
    uint32_t list = word ? c->slot_base[c->slot] + 2u * word : 0;
    uint32_t first = 0, last = 0;
    c->fast_ok = page_bounds(c, i, &first, &last);
    c->fast_slot = c->slot;
    c->fast_run = (uint8_t)r;
    c->fast_page = i;
    c->fast_lo = start > first ? start : first;
    c->fast_hi = end < last ? end : last;
    c->fast_end = end;
    c->fast_first = first;
    c->fast_last = last;
    c->fast_list = list;
    return list;
}

// The run of page i that holds fc, when the page loads and one does: its list's stream offset
// (0 = none) in *list and its end in *run_end.
static bool run_in_page(PropertyPageCache* c, uint32_t i, uint32_t fc, uint32_t* run_end, uint16_t entry_size,
                        uint32_t* list)
{
    if (!load_page(c, i)) return false;
    const uint8_t* b = c->page[c->slot];
    uint8_t runs = b[W6_PAGE - 1];
    uint32_t limit = (W6_PAGE - 1 - 4) / (4u + entry_size);
    if (runs > limit) runs = (uint8_t)limit;
    // Run starts ascend in a sound page: a binary search finds the last start at or below fc,
    // and a page out of order is searched run by run.
    auto at = [b](uint32_t r) { return page_word(b + 4 * r); };
    uint32_t lo = 0, hi = runs;
    // The run of the last hit in this slot, or the one after it, usually holds fc: no search then.
    for (uint32_t r = c->run_hint[c->slot], k = 0; k < 2 && hi > 1; k++, r++) {
        if (r < runs && at(r) <= fc && fc < at(r + 1)) {
            lo = r;
            hi = 0;
        }
    }
    while (lo + 1 < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (at(mid) <= fc) lo = mid;
        else hi = mid;
    }
    for (uint32_t pass = 0; pass < 2; pass++) {
        for (uint32_t r = pass ? 0 : lo; r < runs; r++) {
            uint32_t start = at(r), end = at(r + 1);
            if (fc < start || fc >= end) {
                if (!pass) break;
                continue;
            }
            *list = run_found(c, i, b, runs, r, entry_size, start, end);
            *run_end = end;
            return true;
        }
    }
    return false;
}

// Pages out of order: their readable pages sorted by first offset once, so that a look-up is a
// search by halves and not a walk over every page (which made such a file cost the square of its
// size). Without room for the index the walk stays.
static int compare_pages(const void* a, const void* b)
{
    const PageBounds* x = (const PageBounds*)a;
    const PageBounds* y = (const PageBounds*)b;
    if (x->first != y->first) return x->first < y->first ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index ? 1 : 0;
}

static bool sort_pages(PropertyPageCache* c)
{
    void* p = nullptr;
    if (!c->count || w6_keep(g_w6sv->allocate(&p, c->count * (uint32_t)sizeof(PageBounds))) || !p) return false;
    PageBounds* index = (PageBounds*)p;
    uint32_t n = 0;
    for (uint32_t i = 0; i < c->count; i++) {
        uint32_t first = 0, last = 0;
        if (page_bounds(c, i, &first, &last)) index[n++] = PageBounds{i, first, last};
    }
    qsort(index, n, sizeof(PageBounds), compare_pages);
    c->sorted = index;
    c->sorted_count = n;
    return true;
}

// The page holding fc among the sorted ones: of those starting at the greatest first offset at or
// below fc, the first in the table that ends past fc. Without one the run reaches the next start.
static uint32_t find_in_sorted(PropertyPageCache* c, uint32_t fc, uint32_t* run_end, uint16_t entry_size)
{
    uint32_t lo = 0, hi = c->sorted_count;  // the first sorted page starting past fc
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (c->sorted[mid].first <= fc) lo = mid + 1;
        else hi = mid;
    }
    uint32_t next = lo < c->sorted_count ? c->sorted[lo].first : 0xFFFFFFFFu;
    if (lo == 0) {
        *run_end = next;
        return 0;
    }
    uint32_t start = c->sorted[lo - 1].first;
    uint32_t k = lo - 1;
    while (k > 0 && c->sorted[k - 1].first == start) --k;
    for (; k < lo; k++) {
        uint32_t i = c->sorted[k].index;
        if (fc >= c->sorted[k].last) continue;
        uint32_t list = 0;
        if (load_page(c, i) && run_in_page(c, i, fc, run_end, entry_size, &list)) {
            c->hint = i;
            return list;
        }
        *run_end = next;
        return 0;
    }
    *run_end = next;
    return 0;
}

// Inline wherever a run is looked up: the fast paths then cost no call frame of their own.
#define W6_INLINE inline XLAT_ALWAYS_INLINE

// The last hit's run again, or the run after it in the same page: what the search of
// find_run_in would find, without it (the walk asks for these nearly every time). False when the
// search is needed.
static W6_INLINE bool find_run_fast(PropertyPageCache* c, uint32_t fc, uint32_t* run_end, uint16_t entry_size,
                                 uint32_t* found)
{
    // The run of the last hit again: the search would end on it, the page held, the slot's run
    // hint and the page hint unchanged.
    if (c->fast_ok && fc >= c->fast_lo && fc < c->fast_hi && c->hint == c->fast_page) {
        uint8_t k = c->loaded[0] == (int32_t)c->fast_page ? 0 : c->loaded[1] == (int32_t)c->fast_page ? 1 : 2;
        if (k == c->fast_slot && c->run_hint[k] == c->fast_run) {
            c->slot = k;
            *run_end = c->fast_end;
            *found = c->fast_list;
            return true;
        }
    }
    // The run after the last hit, in the same page: the search would take it through the slot's
    // run hint (the hint, then the run after it) with nothing else changed.
    if (c->fast_ok && fc == c->fast_end && c->hint == c->fast_page && fc < c->fast_last) {
        uint32_t i = c->fast_page;
        uint8_t k = c->loaded[0] == (int32_t)i ? 0 : c->loaded[1] == (int32_t)i ? 1 : 2;
        if (k == c->fast_slot && c->run_hint[k] == c->fast_run) {
            const uint8_t* b = c->page[k];
            uint32_t runs = b[W6_PAGE - 1], limit = (W6_PAGE - 1 - 4) / (4u + entry_size);
            if (runs > limit) runs = limit;
            uint32_t r = c->fast_run + 1u;
            if (r < runs && page_word(b + 4 * r) <= fc && fc < page_word(b + 4 * r + 4)) {
                // As run_found, the page's bounds those of the last hit.
                c->slot = k;
                uint32_t start = page_word(b + 4 * r), end = page_word(b + 4 * r + 4);
                uint8_t word = b[4 * (runs + 1) + entry_size * r];
                uint32_t list = word ? c->slot_base[k] + 2u * word : 0;
                c->run_hint[k] = (uint8_t)r;
                c->fast_run = (uint8_t)r;
                c->fast_lo = start > c->fast_first ? start : c->fast_first;
                c->fast_hi = end < c->fast_last ? end : c->fast_last;
                c->fast_end = end;
                c->fast_list = list;
                *found = list;
                *run_end = end;
                return true;
            }
        }
    }
    return false;
}

// The run of the page that holds fc: its list's stream offset (0 = none) and its end.
// Without a page for fc the run reaches the next page's start. The walk moves forward, so the
// page of the last hit or the one after it is tried first: the cost per run stays flat however
// many pages the document has.
static uint32_t find_run_in(PropertyPageCache* c, uint32_t fc, uint32_t* run_end, uint16_t entry_size)
{
    *run_end = 0xFFFFFFFFu;
    uint32_t list = 0;
    uint32_t first = 0, last = 0;
    for (uint32_t k = 0; k < 2; k++) {
        uint32_t i = c->hint + k;
        if (i >= c->count || !page_bounds(c, i, &first, &last) || fc < first || fc >= last) continue;
        if (run_in_page(c, i, fc, run_end, entry_size, &list)) {
            c->hint = i;
            return list;
        }
        *run_end = 0xFFFFFFFFu;
    }
    if (c->order == 0) {
        // Known once: pages read in order let a jump (into a note, out of it) search by halves.
        c->order = 1;
        uint32_t before = 0;
        for (uint32_t i = 0; i < c->count && c->order == 1; i++) {
            if (!page_bounds(c, i, &first, &last) || (i && first < before)) c->order = 2;
            before = last;
        }
    }
    if (c->order == 1) {
        // Pages in order do not overlap: a page whose bounds hold fc is the one the search by
        // halves finds. The page this story's walk was last in, or the one after it, usually is.
        uint32_t here = c->story_hint[w6()->w.story ? 1 : 0];
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t i = here + k;
            if (i >= c->count || !page_bounds(c, i, &first, &last) || fc < first || fc >= last) continue;
            if (run_in_page(c, i, fc, run_end, entry_size, &list)) {
                c->hint = i;
                return list;
            }
            *run_end = 0xFFFFFFFFu;
            break;
        }
        uint32_t lo = 0, hi = c->count;  // the first page that ends past fc
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            page_bounds(c, mid, &first, &last);
            if (last <= fc) lo = mid + 1;
            else hi = mid;
        }
        if (lo == c->count) return 0;
        page_bounds(c, lo, &first, &last);
        if (fc < first) {
            *run_end = first;
            return 0;
        }
        if (!load_page(c, lo)) {
            if (lo + 1 < c->count) {
                page_bounds(c, lo + 1, &first, &last);
                *run_end = first;
            }
            return 0;
        }
        if (run_in_page(c, lo, fc, run_end, entry_size, &list)) c->hint = lo;
        return list;
    }
    if (c->sorted || sort_pages(c)) return find_in_sorted(c, fc, run_end, entry_size);
    for (uint32_t i = 0; i < c->count; i++) {
        if (!page_bounds(c, i, &first, &last)) continue;
        if (fc < first) {
            if (first < *run_end) *run_end = first;
            continue;
        }
        if (fc >= last || !load_page(c, i)) continue;
        uint32_t end = *run_end;
        if (run_in_page(c, i, fc, run_end, entry_size, &list)) {
            c->hint = i;
            return list;
        }
        *run_end = end;
        return 0;
    }
    return 0;
}

static W6_INLINE uint32_t find_run(PropertyPageCache* c, uint32_t fc, uint32_t* run_end, uint16_t entry_size)
{
    uint32_t list = 0;
    if (!find_run_fast(c, fc, run_end, entry_size, &list)) list = find_run_in(c, fc, run_end, entry_size);
    c->story_hint[w6()->w.story ? 1 : 0] = c->hint;
    return list;
}

uint32_t find_char_run(uint32_t fc, uint32_t* run_end)
{
    return find_run(&w6()->char_pages, fc, run_end, 1);
}

uint32_t find_paragraph(uint32_t fc, uint32_t* para_end)
{
    return find_run(&w6()->para_pages, fc, para_end, W6_PAPX_ENTRY);
}

// The bytes [at, at + n) from the page in slot k of c, or null when it does not hold them.
static inline const uint8_t* slot_bytes(const PropertyPageCache* c, uint32_t k, uint32_t at, uint32_t n)
{
    int32_t i = c->loaded[k];
    if (i < 0 || (uint32_t)i >= c->count) return nullptr;
    uint32_t base = c->slot_base[k];
    return at >= base && n <= W6_PAGE && at - base <= W6_PAGE - n ? c->page[k] + (at - base) : nullptr;
}

const uint8_t* loaded_page_bytes(uint32_t at, uint32_t n)
{
    W6State* s = w6();
    // Any slot that holds the bytes gives the same ones: the page of the last run found is tried
    // first (the list just found lies in it).
    for (uint32_t j = 0; j < 2; j++) {
        const PropertyPageCache* c = j ? &s->para_pages : &s->char_pages;
        if (const uint8_t* b = slot_bytes(c, c->slot & 1, at, n)) return b;
    }
    for (uint32_t k = 0; k < 4; k++) {
        const PropertyPageCache* c = k & 2 ? &s->para_pages : &s->char_pages;
        if (const uint8_t* b = slot_bytes(c, k & 1, at, n)) return b;
    }
    return nullptr;
}

// As loaded_page_bytes, the page of c's last run found tried first: a list found in c lies there.
static inline const uint8_t* found_page_bytes(const PropertyPageCache* c, uint32_t at, uint32_t n)
{
    const uint8_t* b = slot_bytes(c, c->slot & 1, at, n);
    return b ? b : loaded_page_bytes(at, n);
}

// The list inside its page: a length byte (characters) or a word count (paragraphs). The page
// of the run just found holds it nearly always; the rest is out of line.
static uint32_t list_length_read(uint32_t at, bool words);
static inline uint32_t list_length(const PropertyPageCache* c, uint32_t at, bool words)
{
    uint32_t in_page = W6_PAGE - at % W6_PAGE;
    const uint8_t* b = slot_bytes(c, c->slot & 1, at, 1);
    if (!b) return list_length_read(at, words);
    uint32_t n = words ? 2u * b[0] : b[0];
    return n + 1 > in_page ? in_page - 1 : n;
}

static uint32_t list_length_read(uint32_t at, bool words)
{
    W6State* s = w6();
    uint32_t in_page = W6_PAGE - at % W6_PAGE;
    if (const uint8_t* b = loaded_page_bytes(at, 1)) {
        uint32_t n = words ? 2u * b[0] : b[0];
        return n + 1 > in_page ? in_page - 1 : n;
    }
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    seek_document_stream(at);
    uint32_t n = get_byte();
    if (words) n *= 2;
    bool ok = s->status == status;
    s->status = status;
    s->pos = saved;
    if (!ok) return 0;
    return n + 1 > in_page ? in_page - 1 : n;
}

Status start_character_run(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    const StyleRecord* style = style_at(w.para.style);
    if (style) w.chars = style->chars;
    else default_chars(&w.chars);
    const Piece& piece = s->pieces[w.piece];
    uint32_t fc = piece.text_offset + (w.cp - piece.start);
    uint32_t end = 0;
    uint32_t at = find_char_run(fc, &end);
    if (at) {
        uint32_t n = list_length(&s->char_pages, at, false);
        if (n) apply_list_at(at + 1, n, APPLY_CHARS, &w.chars, &w.para, nullptr, nullptr);
    }
    if (s->complex) apply_piece_modifier(piece.modifier, &w.chars, &w.para);
    w.run_start = fc;
    uint32_t piece_end = piece.text_offset + (piece.end - piece.start);
    w.run_end = end < piece_end ? end : piece_end;
    if (w.run_end <= fc) w.run_end = fc + 1;
    Status st = w.story == 0 ? character_style_run(w.chars.style) : (Status)ST_OK;
    return st ? st : emit_character_changes();
}

// The property list of the paragraph that holds cp: the entry of its paragraph mark, which in a
// fast-saved file may lie in a later piece than the paragraph's first character. *piece is the
// piece of cp on entry and that of the mark's entry on return.
static uint32_t paragraph_entry(uint32_t cp, uint32_t* piece)
{
    W6State* s = w6();
    uint32_t pi = *piece;
    uint32_t fc = s->pieces[pi].text_offset + (cp - s->pieces[pi].start);
    uint32_t at = 0, end = 0;
    for (uint32_t guard = 0; guard < s->piece_count; guard++) {
        const Piece& p = s->pieces[pi];
        uint32_t piece_end = p.text_offset + (p.end - p.start);
        at = find_paragraph(fc, &end);
        if (end < piece_end || pi + 1 >= s->piece_count || !s->complex) break;
        // A run that ends with its piece ends the paragraph only when the piece's last character
        // is the mark; otherwise it keeps what an earlier save gave it and the mark lies further on.
        if (end == piece_end && p.end > p.start) {
            uint16_t status = s->status;
            uint16_t last = char_at(p.end - 1);
            s->status = status;
            if (last == 13 || last == 7 || last == 12) break;
        }
        pi++;
        fc = s->pieces[pi].text_offset;
    }
    *piece = pi;
    return at;
}

// The paragraph image of the property list at `at` (0: none): the style's image, or the defaults
// (a list too short for a style word has no style); the paragraph's own codes then apply to it.
static void load_paragraph(uint32_t at, ParaImage* para, CharImage* chars, RowImage* row)
{
    W6State* s = w6();
    uint32_t n = at ? list_length(&s->para_pages, at, true) : 0;
    uint16_t style = 0;
    const StyleRecord* r = at ? nullptr : style_at(0);
    if (n >= 2) {
        bool ok = true;
        if (const uint8_t* b = found_page_bytes(&s->para_pages, at + 1, 2)) {
            style = (uint16_t)(b[0] | b[1] << 8);
        } else {
            uint32_t saved = s->pos;
            uint16_t status = s->status;
            seek_document_stream(at + 1);
            style = read_word();
            ok = s->status == status;
            s->status = status;
            s->pos = saved;
        }
        r = ok ? style_at(style) : nullptr;
    }
    if (r) *para = r->para;
    else default_para(para);
    para->style = n >= 2 && r ? style : 0;
    if (n > 2) apply_list_at(at + 3, n - 2, APPLY_PARA, chars, para, nullptr, row);
}

// The justification of the paragraph that starts at cp, read ahead for the cell it starts.
uint8_t paragraph_justify_at(uint32_t cp)
{
    W6State* s = w6();
    uint16_t status = s->status;
    uint32_t pi = piece_for(cp);
    uint32_t at = paragraph_entry(cp, &pi);
    ParaImage p;
    CharImage c = s->w.chars;
    RowImage r;
    memset(&r, 0, sizeof r);
    load_paragraph(at, &p, &c, &r);
    if (s->complex) apply_piece_modifier(s->pieces[pi].modifier, &c, &p);
    s->status = status;
    return p.justify;
}

// The paragraph's properties come from the entry of its paragraph mark: in a fast-saved file
// the mark may lie in a later piece than the paragraph's first character.
Status start_paragraph(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    uint32_t pi = w.piece;
    uint32_t at = paragraph_entry(w.cp, &pi);
    load_paragraph(at, &w.para, &w.chars, &w.row);
    if (s->complex) {
        CharImage keep = w.chars;
        apply_piece_modifier(s->pieces[pi].modifier, &w.chars, &w.para);
        w.chars = keep;
    }
    Status st = close_block_protect();
    if (!st) st = frame_paragraph_start(true);
    if (!st) st = table_paragraph_start();
    // A page break deferred from a framed paragraph's end; one before the paragraph, unless a
    // break has just been put.
    if (!st && s->page_break_deferred && w.story == 0) {
        s->page_break_deferred = 0;
        st = emit_token(TK_HARD_PAGE, 0, 0);
    } else if (!st && w.para.page_before && !w.para.in_table && w.story == 0 && w.cp > 0 && s->last_char != 12) {
        st = emit_token(TK_HARD_PAGE, 0, 0);
    }
    if (!st) st = frame_paragraph_start(false);
    if (!st) st = emit_drop_cap();
    if (!st) st = open_paragraph_style();
    if (!st) st = emit_paragraph_changes();
    return st ? st : keep_paragraph_start();
}

bool find_row_definition(uint32_t cp, uint32_t end, RowImage* row)
{
    W6State* s = w6();
    uint16_t status = s->status;
    uint32_t limit = end - cp > 0x10000 ? cp + 0x10000 : end;
    for (; cp < limit; cp++) {
        uint16_t ch = char_at(cp);  // two bytes a character in wide-text files
        if (s->status != status) break;
        if (ch != 7) continue;
        uint32_t fc = stream_offset_of(cp);
        uint32_t para_end = 0;
        uint32_t at = find_paragraph(fc, &para_end);
        uint32_t n = at ? list_length(&s->para_pages, at, true) : 0;
        if (n <= 2) continue;
        ParaImage p;
        CharImage c;
        default_para(&p);
        default_chars(&c);
        RowImage r;
        memset(&r, 0, sizeof r);
        apply_list_at(at + 3, n - 2, APPLY_PARA, &c, &p, nullptr, &r);
        if (!p.row_end) continue;
        *row = r;
        return r.cells > 0;
    }
    s->status = status;
    return false;
}

Status start_section(uint32_t index)
{
    W6State* s = w6();
    if (index > 0) {
        // A box and a protected block end with their section: its headers never go inside them.
        Status st = close_frame();
        if (!st) st = close_block_protect();
        if (st) return st;
    }
    s->prev_section = s->section;
    default_section(&s->section, index == 0);
    const PositionTable& t = s->sections;
    if (index < t.count) {
        const SectionDescriptor* d = (const SectionDescriptor*)table_entry(t, index);
        uint32_t at = d ? d->properties : 0xFFFFFFFFu;
        if (at != 0xFFFFFFFFu && at + 2 <= s->stream_size) {
            uint32_t saved = s->pos;
            uint16_t status = s->status;
            seek_document_stream(at);
            uint16_t n = read_word();
            bool ok = s->status == status;
            s->status = status;
            s->pos = saved;
            if (ok) apply_list_at(at + 2, n, APPLY_SECTION, nullptr, nullptr, &s->section, nullptr);
        }
    }
    return emit_section_changes(index == 0);
}
