// dca_export_chars.cpp - dca_export: the character writer (number and set to EBCDIC, selecting the
// symbol code page where a character lives there) and the font rules.
#include "dca_export.h"

#include <string.h>

uint8_t set0_byte(uint8_t n) { return n >= 0x20 && n < 0x80 ? k_dca_write_set0[n - 0x20] : 0; }

void select_symbols(bool on)
{
    DcaExportState* s = dx();
    bool selected = (s->flags_b & FB_SYMBOLS) != 0;
    if (selected == on) return;
    if (on) {
        dx_bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x54, 0x01, 0x03});
        dx()->flags_b |= FB_SYMBOLS;
    } else {
        dx_bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00});
        dx()->flags_b &= (uint8_t)~FB_SYMBOLS;
    }
}

void plain_char(uint8_t b)
{
    select_symbols(false);
    dx_put(b);
    dx()->column++;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define DCA_SHUFFLE 1
// Sixteen bytes at a time through the set-0 table, where the processor has the byte shuffle: the
// low half of each byte picks from the sixteen entries of its high half (0x20-0x7F; any other
// byte gives 0, as in the table). From `i` on, all of `in` is done when it holds sixteen bytes or
// more (the last sixteen taken together with some done before); the count of bytes done is
// returned and *zero tells whether any came out 0.
__attribute__((target("ssse3"))) static uint32_t set0_blocks(const uint8_t* in, uint32_t i, uint32_t n, uint8_t* out, bool* zero)
{
    const __m128i r2 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 0));
    const __m128i r3 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 16));
    const __m128i r4 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 32));
    const __m128i r5 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 48));
    const __m128i r6 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 64));
    const __m128i r7 = _mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 80));
    const __m128i low_half = _mm_set1_epi8(0x0F), none = _mm_setzero_si128();
    __m128i zeros = none;
    if (n < 16) return i;
    while (i < n) {
        if (i + 16 > n) i = n - 16;
        __m128i x = _mm_loadu_si128((const __m128i*)(in + i));
        __m128i lo = _mm_and_si128(x, low_half);
        // The high half of each byte, 0-15, then one row at a time.
        __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), low_half);
        __m128i r = _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(2)), _mm_shuffle_epi8(r2, lo));
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(3)), _mm_shuffle_epi8(r3, lo)));
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(4)), _mm_shuffle_epi8(r4, lo)));
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(5)), _mm_shuffle_epi8(r5, lo)));
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(6)), _mm_shuffle_epi8(r6, lo)));
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi8(hi, _mm_set1_epi8(7)), _mm_shuffle_epi8(r7, lo)));
        zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(r, none));
        _mm_storeu_si128((__m128i*)(out + i), r);
        i += 16;
    }
    *zero = *zero || _mm_movemask_epi8(zeros) != 0;
    return n;
}

// The same, thirty-two bytes at a time, for the whole blocks of 32 where the processor has the
// wide shuffle (each half of the register shuffles within itself: the rows are in both halves).
__attribute__((target("avx2"))) static uint32_t set0_wide_blocks(const uint8_t* in, uint32_t n, uint8_t* out, bool* zero)
{
    const __m256i r2 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 0)));
    const __m256i r3 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 16)));
    const __m256i r4 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 32)));
    const __m256i r5 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 48)));
    const __m256i r6 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 64)));
    const __m256i r7 = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(k_dca_write_set0 + 80)));
    const __m256i low_half = _mm256_set1_epi8(0x0F), none = _mm256_setzero_si256();
    __m256i zeros = none;
    uint32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(in + i));
        __m256i lo = _mm256_and_si256(x, low_half);
        __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), low_half);
        __m256i r = _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(2)), _mm256_shuffle_epi8(r2, lo));
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(3)), _mm256_shuffle_epi8(r3, lo)));
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(4)), _mm256_shuffle_epi8(r4, lo)));
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(5)), _mm256_shuffle_epi8(r5, lo)));
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(6)), _mm256_shuffle_epi8(r6, lo)));
        r = _mm256_or_si256(r, _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(7)), _mm256_shuffle_epi8(r7, lo)));
        zeros = _mm256_or_si256(zeros, _mm256_cmpeq_epi8(r, none));
        _mm256_storeu_si256((__m256i*)(out + i), r);
    }
    *zero = _mm256_movemask_epi8(zeros) != 0;
    return i;
}
#endif

// The current text token in the set-0 table, as plain_char writes each of its bytes; straight
// into the output block when nothing routes the bytes elsewhere.
void dx_text_run(void)
{
    static uint8_t set0[256];  // set0_byte of every byte, made at the first run
    static bool set0_ready;
#if DCA_SHUFFLE
    static bool shuffle, wide;
#endif
    if (!set0_ready) {
        for (int b = 0; b < 256; b++) set0[b] = set0_byte((uint8_t)b);
#if DCA_SHUFFLE
        shuffle = __builtin_cpu_supports("ssse3");
        wide = __builtin_cpu_supports("avx2");
#endif
        set0_ready = true;
    }
    const TokenRecord* t = dx_token();
    uint16_t n = t->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : t->length;
    const uint8_t* data = t->data;
    uint8_t out[TK_TEXT_MAX];
    uint32_t i = 0;
    bool zero = false;
#if DCA_SHUFFLE
    if (wide) i = set0_wide_blocks(data, n, out, &zero);
    if (shuffle) i = set0_blocks(data, i, n, out, &zero);
#endif
    // Four bytes a step: the look-ups do not wait on one another.
    for (; i + 4 <= n; i += 4) {
        uint8_t a = set0[data[i]], b = set0[data[i + 1]], c = set0[data[i + 2]], d = set0[data[i + 3]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
        zero |= !a || !b || !c || !d;
    }
    for (; i < n; i++) {
        out[i] = set0[data[i]];
        zero |= !out[i];
    }
    uint32_t m = n;
    if (zero) {
        // Bytes the code page lacks are left out.
        m = 0;
        for (i = 0; i < n; i++) {
            out[m] = out[i];
            m += out[i] != 0;
        }
    }
    if (!m) return;
    select_symbols(false);
    DcaExportState* st = dx();
    if (dx_direct_route()) {
        dx_out_bytes(out, (uint16_t)m);
    } else if ((st->kit.flags & (SOK_COLLECT | SOK_SCRATCH | SOK_SCRATCH_OPEN)) == (SOK_SCRATCH | SOK_SCRATCH_OPEN) &&
               !(st->flags_a & FA_COLLECTING)) {
        // Every byte would go to the open scratch file (a stored unit): one write.
        Status w = status_low(dx_cc()->services->write_block(st->kit.scratch, out, (uint16_t)m));
        if (w && !dx()->kit.write_status) dx()->kit.write_status = (uint16_t)w;
    } else {
        for (i = 0; i < m; i++) dx_put(out[i]);
    }
    dx()->column += m;
}

static void symbol_char(uint8_t b)
{
    select_symbols(true);
    dx_put(b);
    dx()->column++;
}

void dca_put_char(uint8_t n, uint8_t set)
{
    switch (set) {
    case 0:
        if (n >= 0x20 && n < 0x80) plain_char(k_dca_write_set0[n - 0x20]);
        break;
    case 1:
        if (n < sizeof(k_dca_write_set1) && k_dca_write_set1[n]) plain_char(k_dca_write_set1[n]);
        break;
    case 3:
        if (n >= 8 && n < sizeof(k_dca_write_set3) && k_dca_write_set3[n]) symbol_char(k_dca_write_set3[n]);
        break;
    case 4:
        if (n == 0) symbol_char(0xBC);
        else if (n == 23) symbol_char(0x4E);
        else if (n == 39) symbol_char(0x4B);
        else if (n == 40) symbol_char(0x59);
        else if (n < sizeof(k_dca_write_set4) && k_dca_write_set4[n]) plain_char(k_dca_write_set4[n]);
        // Typographic quotes and dashes the code page lacks become their plain forms, so that the
        // words they stand beside keep their shape.
        else if (n >= 27 && n <= 29) plain_char(0x7D);
        else if (n >= 30 && n <= 32) plain_char(0x7F);
        else if (n == 33 || n == 34) plain_char(0x60);
        break;
    case 5:
        if (n == 4) symbol_char(0x6C);
        else if (n == 5) symbol_char(0x6B);
        else if (n == 14) symbol_char(0x4F);
        break;
    case 6:
        if (n < sizeof(k_dca_write_set6) && k_dca_write_set6[n]) symbol_char(k_dca_write_set6[n]);
        break;
    case 8:
        if (n < sizeof(k_dca_write_set8) && k_dca_write_set8[n]) symbol_char(k_dca_write_set8[n]);
        break;
    default:
        break;
    }
}

static const PageDefaults* page_defaults(void)
{
    const ConvControl* cc = dx_cc();
    return cc->defaults ? cc->defaults->page_defaults : nullptr;
}

void font_rule(const FontDescriptor* d)
{
    DcaExportState* s = dx();
    s->font_type = 1;
    const PageDefaults* pd = page_defaults();
    bool proportional = (d->style_class & 0x10) != 0;
    for (int i = 0; pd && i < 16; i++) {
        const DcaFontEntry* e = &pd->dca_fonts[i];
        if (e->type_bits != d->type_bits || e->family_class != d->family_class) continue;
        if ((e->style_class & 0x1F) != (d->style_class & 0x1F)) continue;
        bool both_high = e->style_class >= 96 && d->style_class >= 96;
        bool both_low = e->style_class < 128 && d->style_class < 128;
        if (!both_high && !both_low) continue;
        int diff = proportional ? (int)e->point_size - d->point_size : (int)e->char_width - d->char_width;
        int limit = proportional ? 99 : 15;
        if (diff < -limit || diff > limit) continue;
        s->font_id = e->font_id;
        s->char_width = e->char_width ? e->char_width : 100;
        s->point_size = e->point_size;
        if (e->style_class & 0x10) s->font_type = 2;
        return;
    }
    if (proportional) {
        s->char_width = 100;
        s->font_type = 2;
        s->font_id = 159;
    } else if (d->char_width >= 120) {
        s->char_width = 120;
        s->font_id = 11;
    } else if (d->char_width < 92) {
        s->char_width = 80;
        s->font_id = 223;
    } else {
        s->char_width = 100;
        s->font_id = 85;
    }
}

void initial_font_rule(const InitialFontRecord* r)
{
    const FontDescriptor* d = &r->font;
    const PageDefaults* pd = page_defaults();
    for (int i = 0; pd && i < 16; i++) {
        const DcaFontEntry* e = &pd->dca_fonts[i];
        if (e->char_width != d->char_width || e->family_class != d->family_class || e->style_class != d->style_class) continue;
        DcaExportState* s = dx();
        s->font_id = e->font_id;
        s->char_width = e->char_width ? e->char_width : 100;
        s->point_size = e->point_size;
        if (e->style_class & 0x10) s->font_type = 2;
        return;
    }
}
