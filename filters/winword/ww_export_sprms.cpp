// ww_export_sprms.cpp - Word for Windows export: the property codes of a paragraph (appended to its
// property record, which is capped) and of a section (kept until the file is assembled).
#include "ww_export.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// a[0..n) and b[0..n) hold the same bytes, n >= 16: sixteen at a time and the last sixteen over
// some compared already, without a call or a branch per piece.
static inline bool same_bytes(const void* a, const void* b, unsigned n)
{
#if defined(__SSE2__)
    const uint8_t *x = (const uint8_t*)a, *y = (const uint8_t*)b;
    __m128i diff = _mm_setzero_si128();
    for (unsigned k = 0; k + 16 <= n; k += 16)
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128((const __m128i*)(x + k)), _mm_loadu_si128((const __m128i*)(y + k))));
    diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128((const __m128i*)(x + n - 16)), _mm_loadu_si128((const __m128i*)(y + n - 16))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
#else
    return memcmp(a, b, n) == 0;
#endif
}

void wwexp_pex_add(const uint8_t* b, uint16_t n)
{
    WwExportState* st = wx.st;
    if (st->pex_len + n > WX_PEX_MAX) return;  // the record is full: the code is dropped
    __builtin_memcpy(st->pex + st->pex_len, b, n);
    st->pex_len = (uint16_t)(st->pex_len + n);
}

// A code of one or two operand bytes, stored in place: no copy through the library.
void wwexp_pex_byte(uint8_t code, uint8_t v)
{
    WwExportState* st = wx.st;
    uint16_t at = st->pex_len;
    if (at + 2u > WX_PEX_MAX) return;
    st->pex[at] = code;
    st->pex[at + 1] = v;
    st->pex_len = (uint16_t)(at + 2);
}

void wwexp_pex_word(uint8_t code, uint16_t v)
{
    WwExportState* st = wx.st;
    uint16_t at = st->pex_len;
    if (at + 3u > WX_PEX_MAX) return;
    st->pex[at] = code;
    st->pex[at + 1] = (uint8_t)v;
    st->pex[at + 2] = (uint8_t)(v >> 8);
    st->pex_len = (uint16_t)(at + 3);
}

void wwexp_build_para_sprms()
{
    WwExportState* st = wx.st;
    WxPara* p = &st->para;
    bool in_row = st->cell_open && wwexp_place() == 0;  // a note or header inside a cell is not in the table
    if (p->align) wwexp_pex_byte(5, p->align);
    if (!in_row) {
        if (p->first) wwexp_pex_word(19, (uint16_t)p->first);
        if (p->left) wwexp_pex_word(17, (uint16_t)p->left);
        if (p->right) wwexp_pex_word(16, (uint16_t)p->right);
        if (p->tab_pos[0]) {
            // The same stops as the last paragraph's make the same code.
            static_assert(sizeof p->tab_pos >= 16 && sizeof p->tab_kind >= 16, "same_bytes takes 16 bytes at least");
            if (!st->tabs_cached || !same_bytes(st->tabs_key_pos, p->tab_pos, sizeof p->tab_pos) ||
                !same_bytes(st->tabs_key_kind, p->tab_kind, sizeof p->tab_kind)) {
                uint8_t n = 0;
                while (n < WX_TABS && p->tab_pos[n]) ++n;
                uint8_t* b = st->tabs_code;
                b[0] = 15;
                b[1] = (uint8_t)(2 + 3 * n);
                b[2] = 0;
                b[3] = n;
                uint16_t at = 4;
                for (uint8_t i = 0; i < n; ++i, at = (uint16_t)(at + 2)) ww_put16(b + at, p->tab_pos[i]);
                for (uint8_t i = 0; i < n; ++i) b[at++] = p->tab_kind[i];
                st->tabs_code_len = at;
                __builtin_memcpy(st->tabs_key_pos, p->tab_pos, sizeof p->tab_pos);
                __builtin_memcpy(st->tabs_key_kind, p->tab_kind, sizeof p->tab_kind);
                st->tabs_cached = 1;
            }
            wwexp_pex_add(st->tabs_code, st->tabs_code_len);
        }
    }
    if (p->line != 240) wwexp_pex_word(20, (uint16_t)p->line);
    if (p->before) {
        wwexp_pex_word(21, p->before);
        p->before = 0;
    }
    if (p->after) {
        wwexp_pex_word(22, p->after);
        p->after = st->default_after;
    }
    if (p->keep & 0x02) wwexp_pex_byte(7, 1);
    if (p->keep & 0x04) wwexp_pex_byte(8, 1);
    if (wx.v1) {
        if (in_row && p->dist_x) wwexp_pex_word(17, p->dist_x);
    } else if (!in_row) {
        if (p->dist_x) wwexp_pex_word(49, p->dist_x);
        if (p->dist_y) wwexp_pex_word(48, p->dist_y);
    }
    if (st->box_closing && st->parallel == 0) wwexp_frame_sprms();
}

// Ends the current section: its mark in the text (unless the file is being assembled), its codes
// kept with its end position.
void wwexp_build_section_sprms()
{
    WwExportState* st = wx.st;
    WxSection* s = &st->sec;
    uint8_t e = st->last_char;
    if (!st->terminating && e != 12) wwexp_put_byte(12);
    uint8_t c[96];
    uint8_t n = 0;
    auto byte_code = [&](uint8_t code, uint8_t v) {
        c[n++] = code;
        c[n++] = v;
    };
    auto word_code = [&](uint8_t code, uint16_t v) {
        c[n++] = code;
        c[n++] = (uint8_t)v;
        c[n++] = (uint8_t)(v >> 8);
    };
    if (s->break_kind != 2) byte_code(117, s->break_kind);
    s->break_kind = e == 12 ? (st->column ? 1 : 2) : 0;
    bool newspaper = st->column && !(s->columns & 0xC0);
    uint8_t cols = (uint8_t)(s->columns & 0x1F);
    if (newspaper && cols > 1) word_code(119, (uint16_t)(cols - 1));
    if (newspaper && s->gap != 720) word_code(120, s->gap);
    if (newspaper && s->line_between) byte_code(133, 1);
    if (s->centre) byte_code(134, 1);
    if (s->page_start != 1 || (s->restart && !wx.v1)) {
        word_code(136, s->page_start);
        s->page_start = 1;
    }
    if (s->restart) {
        byte_code(125, 1);
        s->restart = 0;
    }
    if (s->page_format) byte_code(122, s->page_format);
    if (s->line_start != 1) {
        word_code(135, (uint16_t)(s->line_start - 1));
        s->line_start = 1;
    }
    if (s->line_mode) {
        byte_code(127, (uint8_t)(s->line_mode - 1));
        if (s->count_by) word_code(129, s->count_by);
        if (s->line_distance != 360) word_code(130, s->line_distance);
        if (s->line_mode == 2) s->line_mode = 3;
    }
    if (s->title_page) byte_code(118, 1);
    if (!wx.v1) {
        if (s->left != 1800) word_code(141, s->left);
        if (s->right != 1800) word_code(142, s->right);
        if (s->top != 1440) word_code(143, s->top);
        if (s->bottom != 1440) word_code(144, s->bottom);
        if (s->width != 12240) word_code(139, s->width);
        if (s->height != 15840) word_code(140, s->height);
        if (s->landscape) byte_code(137, 1);
        if (s->gutter) word_code(145, s->gutter);
    }
    if (s->header_present) {
        byte_code(128, s->present);
        s->header_present = 0;
    }
    // Beyond the table's room a section joins the next one (the last is always kept).
    if (st->section_count >= WX_SECTIONS_MAX && !st->terminating) return;
    uint8_t head[6];
    ww_put32(head, st->main_pos - WW_TEXT_START);
    ww_put16(head + 4, n);
    if (!wwexp_buf_add(&st->sections, head, 6) || !wwexp_buf_add(&st->sections, c, n)) return;
    st->section_bytes += n ? n + 1u : 0u;
    ++st->section_count;
}
