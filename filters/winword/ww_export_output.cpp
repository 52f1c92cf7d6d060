// ww_export_output.cpp - Word for Windows export: where the bytes go. Text of the main part goes to
// the output, note text to a temporary stream, header and footer text into memory; runs are recorded.
#include "ww_export.h"
#include "cpu_wide.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kits/kit_memory.h"
#include "loss_report.h"
#include "tokens.h"

WwWriter wx;

void wwexp_keep(Status s)
{
    s = status_low(s);
    if (s && wx.st->status == ST_OK) wx.st->status = (uint16_t)s;
}

// ---- growing buffers --------------------------------------------------------------------------------

bool wwexp_buf_add(WxBuf* b, const void* data, uint32_t n)
{
    if (!wwexp_ok()) return false;
    if (b->size + n > b->room) {
        if (b->size + n > WX_BUF_MAX) return false;  // bounded: the bytes are dropped
        uint32_t room = b->room ? b->room * 2 : 256;
        while (room < b->size + n) room *= 2;
        void* fresh = nullptr;
        Status s = status_low(wx.s->allocate(&fresh, room));
        if (s) {
            wwexp_keep(s);
            return false;
        }
        uint8_t* d = (uint8_t*)fresh;
        for (uint32_t i = 0; i < b->size; ++i) d[i] = b->data[i];
        if (b->data) {
            void* old = b->data;
            wx.s->release(&old);
        }
        b->data = d;
        b->room = room;
    }
    const uint8_t* p = (const uint8_t*)data;
    for (uint32_t i = 0; i < n; ++i) b->data[b->size + i] = p[i];
    b->size += n;
    return true;
}

void wwexp_buf_free(WxBuf* b)
{
    if (b->data) {
        void* p = b->data;
        wx.s->release(&p);
    }
    b->data = nullptr;
    b->size = b->room = 0;
}

// ---- gathered writes ---------------------------------------------------------------------------------

void wwexp_flush_out(WxOut* o)
{
    uint32_t n = o->fill;
    o->fill = 0;
    if (n && o->h && wwexp_ok()) wwexp_keep(wx.s->write_block(o->h, o->block, (uint16_t)n));
}

static WxOut* out_of(HostFile* h)
{
    WwExportState* st = wx.st;
    if (!h) return nullptr;
    if (h == st->out.h) return &st->out;
    if (h == st->char_out.h) return &st->char_out;
    if (h == st->para_out.h) return &st->para_out;
    return nullptr;
}

void wwexp_flush_stream(HostFile* h)
{
    if (WxOut* o = out_of(h)) wwexp_flush_out(o);
}

// Bytes that do not fit the block: what waits is written, then the bytes join the block, or go
// straight to the stream when they would fill it.
static void put_slow(WxOut* o, const uint8_t* b, uint32_t n)
{
    wwexp_flush_out(o);
    if (n < WX_OUT_BLOCK) {
        __builtin_memcpy(o->block, b, n);
        o->fill = n;
        return;
    }
    while (n && wwexp_ok()) {
        uint16_t k = (uint16_t)(n > 0x7FFF ? 0x7FFF : n);
        wwexp_keep(wx.s->write_block(o->h, b, k));
        b += k;
        n -= k;
    }
}

// Bytes for the stream's block: a size known here copied in place, a text run's by the library
// (an empty one, such as an empty header's text, may have no bytes at all).
static inline void put(WxOut* o, const void* p, uint32_t n)
{
    if (!n) return;
    if (n > WX_OUT_BLOCK - o->fill) {
        put_slow(o, (const uint8_t*)p, n);
        return;
    }
    if (__builtin_constant_p(n)) __builtin_memcpy(o->block + o->fill, p, n);
    else kit_copy(o->block + o->fill, p, n);
    o->fill += n;
}

void wwexp_write(HostFile* h, const void* p, uint32_t n)
{
    if (!wwexp_ok()) return;
    if (WxOut* o = out_of(h)) {
        put(o, p, n);
        return;
    }
    const uint8_t* b = (const uint8_t*)p;
    while (n && wwexp_ok()) {
        uint16_t k = (uint16_t)(n > 0x7FFF ? 0x7FFF : n);
        wwexp_keep(wx.s->write_block(h, b, k));
        b += k;
        n -= k;
    }
}

// ---- the output file ---------------------------------------------------------------------------------

void wwexp_out_byte(uint8_t b)
{
    if (wwexp_ok()) put(&wx.st->out, &b, 1);
}

void wwexp_out_block(const void* p, uint32_t n)
{
    if (wwexp_ok()) put(&wx.st->out, p, n);
}

void wwexp_out16(uint16_t v)
{
    uint8_t b[2];
    ww_put16(b, v);
    wwexp_out_block(b, 2);
}

void wwexp_out32(uint32_t v)
{
    uint8_t b[4];
    ww_put32(b, v);
    wwexp_out_block(b, 4);
}

// The output's position: where the stream's writes are, and the bytes that wait after them.
uint32_t wwexp_here()
{
    uint32_t at = 0;
    if (wwexp_ok()) wwexp_keep(wx.s->tell(wx.cc->output, &at, FILE_WRITE));
    return at + wx.st->out.fill;
}

void wwexp_pad_to(uint32_t multiple)
{
    uint32_t at = wwexp_here();
    while (wwexp_ok() && at % multiple) {
        wwexp_out_byte(0);
        ++at;
    }
}

// ---- text --------------------------------------------------------------------------------------------

static WxStory* current_story() { return &wx.st->cur_array->story[wx.st->story_index]; }

void wwexp_put_byte(uint8_t b)
{
    WwExportState* st = wx.st;
    if (!wwexp_ok()) return;
    uint8_t place = wwexp_place();
    if (place != 1 && st->main_pos + st->note_pos >= WX_TEXT_CAP) {
        if (!st->text_capped) report_loss(wx.cc, ST_LEFT_OUT, 1, "text past the format's 24 MB (its property pages' numbers are 16-bit)");
        st->text_capped = 1;
        return;
    }
    if (place == 1) {
        if (!wwexp_buf_add(&current_story()->text, &b, 1)) return;
    } else {
        if (st->capture_len >= 1 && st->capture_len < 511 && !st->capture_paused && place == 0) {
            if ((b == '"' || b == '\\') && st->capture_len < 510) st->capture[st->capture_len++] = '\\';
            st->capture[st->capture_len++] = b;
        }
        if (place == 2) wwexp_keep(wx.s->write_byte(st->note_text, b));
        else put(&st->out, &b, 1);
        if (!wwexp_ok()) return;
        if (place == 0) st->main_last = b;
    }
    st->last_char = b;
    ++*wwexp_counter();
    st->at_para_start = 0;
}

// Two bytes (a paragraph, cell or row end): in the main text, away from the cap and with no field
// instruction captured, straight to the output's block; elsewhere a byte at a time.
void wwexp_put_pair(uint8_t a, uint8_t b)
{
    WwExportState* st = wx.st;
    WxOut* o = &st->out;
    if (st->story_mode != 1 && !st->note_open && wwexp_ok() && st->main_pos + st->note_pos + 2 <= WX_TEXT_CAP &&
        !(st->capture_len >= 1 && st->capture_len < 511 && !st->capture_paused) && o->fill + 2 <= WX_OUT_BLOCK) {
        o->block[o->fill] = a;
        o->block[o->fill + 1] = b;
        o->fill += 2;
        st->main_last = st->last_char = b;
        st->main_pos += 2;
        st->at_para_start = 0;
        return;
    }
    // Past the cap (outside a header's text) neither byte goes in: the loss is reported once.
    if (st->story_mode != 1 && wwexp_ok() && st->main_pos + st->note_pos >= WX_TEXT_CAP) {
        wwexp_put_byte(a);
        return;
    }
    wwexp_put_byte(a);
    wwexp_put_byte(b);
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define WX_WIDE 1
#include <immintrin.h>
// copy_seeing_hyphen thirty-two bytes at a time, n >= 32, where the processor has the wide vectors.
__attribute__((target("avx2"))) static bool copy_seeing_hyphen_wide(uint8_t* to, const uint8_t* d, uint16_t n)
{
    const __m256i hyphen = _mm256_set1_epi8(0x2D);
    __m256i seen = _mm256_setzero_si256();
    for (uint16_t k = 0; k + 32 <= n; k = (uint16_t)(k + 32)) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(d + k));
        _mm256_storeu_si256((__m256i*)(to + k), x);
        seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(x, hyphen));
    }
    __m256i x = _mm256_loadu_si256((const __m256i*)(d + n - 32));
    _mm256_storeu_si256((__m256i*)(to + n - 32), x);
    seen = _mm256_or_si256(seen, _mm256_cmpeq_epi8(x, hyphen));
    return _mm256_movemask_epi8(seen) != 0;
}
static const bool k_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

// n bytes (n > 0) copied from d to `to`; true when one of them is a hyphen. Sixteen or thirty-two
// at a time where the machine allows, the last ones over some already copied: nothing is read or
// stored outside the n bytes.
static inline bool copy_seeing_hyphen(uint8_t* to, const uint8_t* d, uint16_t n)
{
#if defined(WX_WIDE)
    if (n >= 32 && k_wide) return copy_seeing_hyphen_wide(to, d, n);
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i hyphen = _mm_set1_epi8(0x2D);
        __m128i seen = _mm_setzero_si128();
        for (uint16_t k = 0; k + 16 <= n; k = (uint16_t)(k + 16)) {
            __m128i x = _mm_loadu_si128((const __m128i*)(d + k));
            _mm_storeu_si128((__m128i*)(to + k), x);
            seen = _mm_or_si128(seen, _mm_cmpeq_epi8(x, hyphen));
        }
        __m128i x = _mm_loadu_si128((const __m128i*)(d + n - 16));
        _mm_storeu_si128((__m128i*)(to + n - 16), x);
        seen = _mm_or_si128(seen, _mm_cmpeq_epi8(x, hyphen));
        return _mm_movemask_epi8(seen) != 0;
    }
#endif
    bool seen = false;
    for (uint16_t i = 0; i < n; ++i) {
        to[i] = d[i];
        seen |= d[i] == 0x2D;
    }
    return seen;
}

// A run of text, a hyphen written as the format's non-breaking one: the same as a byte at a time,
// written as one block.
void wwexp_put_text(const uint8_t* d, uint16_t n)
{
    WwExportState* st = wx.st;
    WxOut* o = &st->out;
    // The main text away from the cap, with no field instruction captured: copied into the
    // output's block and its hyphens turned there.
    if (st->story_mode != 1 && !st->note_open && st->status == ST_OK && n && n <= TK_TEXT_MAX &&
        st->main_pos + st->note_pos + n <= WX_TEXT_CAP && n <= WX_OUT_BLOCK - o->fill &&
        !(st->capture_len >= 1 && st->capture_len < 511 && !st->capture_paused)) {
        uint8_t* to = o->block + o->fill;
        if (copy_seeing_hyphen(to, d, n))
            for (uint16_t i = 0; i < n; ++i)
                if (to[i] == 0x2D) to[i] = 0x1E;
        o->fill += n;
        st->main_last = st->last_char = to[n - 1];
        st->main_pos += n;
        st->at_para_start = 0;
        return;
    }
    if (!n || !wwexp_ok()) return;
    uint8_t place = wwexp_place();
    if (place == 0 && st->capture_len >= 1 && st->capture_len < 511 && !st->capture_paused) {
        for (uint16_t i = 0; i < n && wwexp_ok(); ++i) wwexp_put_byte(d[i] == 0x2D ? 0x1E : d[i]);
        return;
    }
    if (place != 1 && st->main_pos + st->note_pos >= WX_TEXT_CAP) {  // past the cap: nothing more goes in
        if (!st->text_capped) report_loss(wx.cc, ST_LEFT_OUT, 1, "text past the format's 24 MB (its property pages' numbers are 16-bit)");
        st->text_capped = 1;
        return;
    }
    uint8_t copy[TK_TEXT_MAX];
    if (n > TK_TEXT_MAX) n = TK_TEXT_MAX;
    const uint8_t* buf = d;
    if (__builtin_memchr(d, 0x2D, n)) {
        for (uint16_t i = 0; i < n; ++i) copy[i] = d[i] == 0x2D ? 0x1E : d[i];
        buf = copy;
    }
    uint16_t k = n;
    if (place == 1) {
        WxBuf* text = &current_story()->text;
        uint32_t room = text->size < WX_BUF_MAX ? WX_BUF_MAX - text->size : 0;
        if (k > room) k = (uint16_t)room;
        if (!k || !wwexp_buf_add(text, buf, k)) return;
    } else {
        uint32_t used = st->main_pos + st->note_pos;
        uint32_t room = used < WX_TEXT_CAP ? WX_TEXT_CAP - used : 0;
        if (k > room) {
            k = (uint16_t)room;
            if (!st->text_capped) report_loss(wx.cc, ST_LEFT_OUT, 1, "text past the format's 24 MB (its property pages' numbers are 16-bit)");
            st->text_capped = 1;
            if (!k) return;
        }
        if (place == 2) wwexp_keep(wx.s->write_block(st->note_text, buf, k));
        else put(&st->out, buf, k);
        if (!wwexp_ok()) return;
        if (place == 0) st->main_last = buf[k - 1];
    }
    st->last_char = buf[k - 1];
    *wwexp_counter() += k;
    st->at_para_start = 0;
}

void wwexp_put_string(const char* s)
{
    while (*s) wwexp_put_byte((uint8_t)*s++);
}

// ---- runs -------------------------------------------------------------------------------------------

// A run record: 16-bit length, the bytes, 32-bit end; to the main streams or to the story's or the
// notes' lists.
// One run record to a stream, in one write when it is of the usual size.
static void put_record(HostFile* h, const uint8_t* head, const uint8_t* d, uint16_t n, const uint8_t* tail)
{
    if (n <= WX_PEX_MAX) {
        uint8_t rec[2 + WX_PEX_MAX + 4];
        rec[0] = head[0];
        rec[1] = head[1];
        __builtin_memcpy(rec + 2, d, n);
        __builtin_memcpy(rec + 2 + n, tail, 4);
        wwexp_write(h, rec, n + 6u);
        return;
    }
    wwexp_write(h, head, 2);
    wwexp_write(h, d, n);
    wwexp_write(h, tail, 4);
}

// A run of the main text, a note or a header (n is at most WW_CHP_MAX for characters, WX_PEX_MAX
// for paragraphs).
static void record_run(bool para, uint8_t* d, uint16_t n)
{
    WwExportState* st = wx.st;
    uint8_t place = wwexp_place();
    if (place == 0 && !para) {
        // A run of the same properties as the one held extends it: one run record, not two.
        if (st->run_held && st->run_held_len == n && __builtin_memcmp(st->run_held_chp, d, n) == 0) {
            st->run_held_end = *wwexp_counter();
            return;
        }
        wwexp_release_held_run();
        st->run_held = 1;
        st->run_held_len = (uint8_t)n;
        __builtin_memcpy(st->run_held_chp, d, n);
        st->run_held_end = *wwexp_counter();
        return;
    }
    if (place == 0 && para) {
        // A paragraph of the same properties as the last one is given the same delta on its page
        // without a search.
        bool same = st->para_last_set && st->para_last_len == n && __builtin_memcmp(st->para_last, d, n) == 0;
        if (!same) {
            st->para_last_set = n <= WX_PEX_MAX;
            st->para_last_len = n;
            if (n <= WX_PEX_MAX) __builtin_memcpy(st->para_last, d, n);
        }
        wwexp_pages_add(&st->para_build, n, d, *wwexp_counter(), same);
        return;
    }
    uint8_t head[2], tail[4];
    ww_put16(head, n);
    ww_put32(tail, *wwexp_counter());
    if (place == 2) {
        // Note runs go to their own temporary streams: the engine bounds the memory each one holds.
        HostFile* h = para ? st->note_para_runs : st->note_char_runs;
        put_record(h, head, d, n, tail);
        return;
    }
    WxBuf* list = para ? &current_story()->paras : &current_story()->chars;
    wwexp_buf_add(list, head, 2);
    wwexp_buf_add(list, d, n);
    wwexp_buf_add(list, tail, 4);
}

void wwexp_release_held_run()
{
    WwExportState* st = wx.st;
    if (!st->run_held) return;
    st->run_held = 0;
    uint8_t head[2], tail[4];
    ww_put16(head, st->run_held_len);
    ww_put32(tail, st->run_held_end);
    put_record(st->char_runs, head, st->run_held_chp, st->run_held_len, tail);
}

uint8_t wwexp_chp_size() { return wx.v1 ? (uint8_t)WW1_CHP_SIZE : (uint8_t)WW2_CHP_SIZE; }

// A 12-byte 1.x record in the 18-byte layout the Japanese edition stores: the attribute bits in
// place but strikeout, the selection bits to their own byte, the look word's fields moved.
void wwexp_chp_to_2x(uint8_t* out, const uint8_t* in)
{
    uint16_t r = ww_get16(in);
    for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = 0;
    uint16_t a = (uint16_t)(r & 0x03FB);
    if (r & WWC_STRIKE2) a |= WWC_STRIKE;
    ww_put16(out, a);
    out[WW2C_SELECT] = (uint8_t)((r >> 10) & 0x3F);
    ww_put16(out + WW2C_FONT, ww_get16(in + WW1C_FONT));
    ww_put16(out + WW2C_SIZE, in[WW1C_SIZE]);
    out[WW2C_POSITION] = in[WW1C_POSITION];
    uint16_t w = ww_get16(in + WW1C_LOOK);
    uint16_t l = (uint16_t)((w & 0x3F) | ((w & 0x40) << 1) | (w & 0x0F00) | (((w >> 12) & 7) << 13) | ((w >> 9) & 0x40));
    ww_put16(out + WW2C_LOOK, l);
    ww_put32(out + WW2C_PICTURE, ww_get32(in + WW1C_PICTURE));
}

void wwexp_flush_char_run()
{
    WwExportState* st = wx.st;
    uint8_t place = wwexp_place();
    uint32_t at = *wwexp_counter();
    st->text_pending = 0;
    if (at == st->run_start[place]) return;  // no character since the last run
    uint8_t n = wwexp_chp_size();
    if (wx.jp) {
        uint8_t d[WW_CHP_MAX], base[WW_CHP_MAX];
        wwexp_chp_to_2x(d, st->chp);
        wwexp_chp_to_2x(base, st->base_chp);
        n = WW2_CHP_SIZE;
        while (n && d[n - 1] == base[n - 1]) --n;
        record_run(false, d, n);
    } else {
        while (n && st->chp[n - 1] == st->base_chp[n - 1]) --n;
        record_run(false, st->chp, n);
    }
    st->run_start[place] = at;
}

void wwexp_reset_pex()
{
    WwExportState* st = wx.st;
    for (uint32_t i = 0; i < WW_PARA_HEAD; ++i) st->pex[i] = 0;
    st->pex[2] = 1;
    ww_put16(st->pex + 3, (uint16_t)(wwexp_page_width() - wwexp_right_margin() - wwexp_left_margin()));
    ww_put16(st->pex + 5, 235);
    st->pex_len = WW_PARA_HEAD;
}

// After a paragraph its record keeps its style; the line layout starts again.
void wwexp_flush_para_run()
{
    WwExportState* st = wx.st;
    record_run(true, st->pex, st->pex_len);
    uint8_t style = st->pex[0];
    wwexp_reset_pex();
    st->pex[0] = style;
}

// ---- character properties ----------------------------------------------------------------------------

void wwexp_set_attr(uint16_t bit, bool on)
{
    uint16_t w = ww_get16(wx.st->chp);
    w = (uint16_t)(on ? w | bit : w & ~bit);
    ww_put16(wx.st->chp, w);
}

void wwexp_set_select(uint8_t bit2, bool on)
{
    uint8_t* p = wx.v1 ? &wx.st->chp[1] : &wx.st->chp[WW2C_SELECT];
    uint8_t bit = wx.v1 ? (uint8_t)(bit2 << 2) : bit2;
    *p = (uint8_t)(on ? *p | bit : *p & ~bit);
}

int16_t wwexp_size() { return wx.v1 ? (int16_t)wx.st->chp[WW1C_SIZE] : (int16_t)ww_get16(wx.st->chp + WW2C_SIZE); }

void wwexp_set_size(int16_t v)
{
    if (v < 2) v = 2;
    if (v > 255 && wx.v1) v = 255;
    if (v > 3276) v = 3276;
    if (wx.v1) wx.st->chp[WW1C_SIZE] = (uint8_t)v;
    else ww_put16(wx.st->chp + WW2C_SIZE, (uint16_t)v);
    wwexp_set_select(0x04, v != 20);
}

void wwexp_set_position(int8_t v)
{
    wx.st->chp[wx.v1 ? (uint8_t)WW1C_POSITION : (uint8_t)WW2C_POSITION] = (uint8_t)v;
    wwexp_set_select(0x10, v != 0);
}

static uint8_t* look() { return wx.st->chp + (wx.v1 ? (uint8_t)WW1C_LOOK : (uint8_t)WW2C_LOOK); }

void wwexp_set_underline(uint8_t kind)
{
    uint16_t w = ww_get16(look());
    if (wx.v1) w = (uint16_t)((w & ~0x7000) | (kind & 7) << 12);
    else w = (uint16_t)((w & ~0xE000) | (kind & 7) << 13);
    ww_put16(look(), w);
    wwexp_set_select(0x08, kind != 0);
}

uint8_t wwexp_underline()
{
    uint16_t w = ww_get16(look());
    return (uint8_t)(wx.v1 ? (w >> 12) & 7 : (w >> 13) & 7);
}

void wwexp_set_font(uint16_t index)
{
    ww_put16(wx.st->chp + (wx.v1 ? (uint8_t)WW1C_FONT : (uint8_t)WW2C_FONT), index);
    wwexp_set_select(0x02, true);
}

uint16_t wwexp_font() { return ww_get16(wx.st->chp + (wx.v1 ? (uint8_t)WW1C_FONT : (uint8_t)WW2C_FONT)); }

void wwexp_set_colour(uint8_t colour)
{
    uint16_t w = ww_get16(look());
    if (wx.v1) w = (uint16_t)((w & ~0x0F00) | (colour & 0x0F) << 8);
    else w = (uint16_t)((w & ~0x1F00) | (colour & 0x1F) << 8);
    ww_put16(look(), w);
    wwexp_set_select(0x01, colour != 0);
}

void wwexp_set_spacing(uint8_t bits)
{
    uint16_t w = ww_get16(look());
    ww_put16(look(), (uint16_t)((w & ~0x3F) | (bits & 0x3F)));
    wwexp_set_select(0x20, bits != 0);
}

void wwexp_set_picture(uint32_t pos) { ww_put32(wx.st->chp + (wx.v1 ? (uint8_t)WW1C_PICTURE : (uint8_t)WW2C_PICTURE), pos); }
