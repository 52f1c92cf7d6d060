// dca_export_chars.cpp - dca_export: the character writer (number and set to EBCDIC, selecting the
// symbol code page where a character lives there) and the font rules.
#include "dca_export.h"

#include <string.h>

uint8_t set0_byte(uint8_t n) { return n >= 0x20 && n < 0x80 ? k_dca_write_set0[n - 0x20] : 0; }

void select_symbols(bool on)
{
    DcaExportState* s = dcaout();
    bool selected = (s->flags_b & FB_SYMBOLS) != 0;
    if (selected == on) return;
    if (on) {
        dcaout_bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x54, 0x01, 0x03});
        dcaout()->flags_b |= FB_SYMBOLS;
    } else {
        dcaout_bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00});
        dcaout()->flags_b &= (uint8_t)~FB_SYMBOLS;
    }
}

void plain_char(uint8_t b)
{
    select_symbols(false);
    dcaout_put(b);
    dcaout()->column++;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define DCA_SHUFFLE 1
// The set-0 table by the byte shuffle: its six rows of sixteen (bytes 0x20-0x7F), each XORed with
// the row before it. Row r of a byte x picks its entry from every row up to r with the index
// x - 0x20 - 16k (k the row picked from), and the XOR of those entries is row r's own; the index
// of a later row, and every index of a byte outside 0x20-0x7F, is negative (the subtraction
// saturates), and a negative index picks 0. So every byte gives what set0_byte gives.
static uint8_t s_set0_rows[6][16];

static void make_set0_rows(void)
{
    for (int r = 0; r < 6; r++)
        for (int i = 0; i < 16; i++)
            s_set0_rows[r][i] = (uint8_t)(k_dca_write_set0[16 * r + i] ^ (r ? k_dca_write_set0[16 * (r - 1) + i] : 0));
}

// The whole of in[0..n), 16 <= n, sixteen at a time, the last sixteen taken together with some
// done before (which come out the same); *zero tells whether any came out 0.
__attribute__((target("ssse3"))) static void set0_blocks(const uint8_t* in, uint32_t n, uint8_t* out, bool* zero)
{
    const __m128i r0 = _mm_loadu_si128((const __m128i*)s_set0_rows[0]), r1 = _mm_loadu_si128((const __m128i*)s_set0_rows[1]);
    const __m128i r2 = _mm_loadu_si128((const __m128i*)s_set0_rows[2]), r3 = _mm_loadu_si128((const __m128i*)s_set0_rows[3]);
    const __m128i r4 = _mm_loadu_si128((const __m128i*)s_set0_rows[4]), r5 = _mm_loadu_si128((const __m128i*)s_set0_rows[5]);
    const __m128i step = _mm_set1_epi8(16), low = _mm_set1_epi8(0x20), none = _mm_setzero_si128();
    __m128i zeros = none;
    for (uint32_t i = 0; i < n; i += 16) {
        if (i + 16 > n) i = n - 16;
        __m128i j = _mm_subs_epi8(_mm_loadu_si128((const __m128i*)(in + i)), low);
        __m128i r = _mm_shuffle_epi8(r0, j);
        j = _mm_subs_epi8(j, step);
        r = _mm_xor_si128(r, _mm_shuffle_epi8(r1, j));
        j = _mm_subs_epi8(j, step);
        r = _mm_xor_si128(r, _mm_shuffle_epi8(r2, j));
        j = _mm_subs_epi8(j, step);
        r = _mm_xor_si128(r, _mm_shuffle_epi8(r3, j));
        j = _mm_subs_epi8(j, step);
        r = _mm_xor_si128(r, _mm_shuffle_epi8(r4, j));
        j = _mm_subs_epi8(j, step);
        r = _mm_xor_si128(r, _mm_shuffle_epi8(r5, j));
        zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(r, none));
        _mm_storeu_si128((__m128i*)(out + i), r);
    }
    *zero = _mm_movemask_epi8(zeros) != 0;
}

// The same, thirty-two at a time, 32 <= n, where the processor has the wide shuffle (each half of
// the register shuffles within itself: the rows are in both halves).
__attribute__((target("avx2"))) static void set0_wide_blocks(const uint8_t* in, uint32_t n, uint8_t* out, bool* zero)
{
#define DCA_ROW(k) _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)s_set0_rows[k]))
    const __m256i r0 = DCA_ROW(0), r1 = DCA_ROW(1), r2 = DCA_ROW(2), r3 = DCA_ROW(3), r4 = DCA_ROW(4), r5 = DCA_ROW(5);
#undef DCA_ROW
    const __m256i step = _mm256_set1_epi8(16), low = _mm256_set1_epi8(0x20), none = _mm256_setzero_si256();
    __m256i zeros = none;
    for (uint32_t i = 0; i < n; i += 32) {
        if (i + 32 > n) i = n - 32;
        __m256i j = _mm256_subs_epi8(_mm256_loadu_si256((const __m256i*)(in + i)), low);
        __m256i r = _mm256_shuffle_epi8(r0, j);
        j = _mm256_subs_epi8(j, step);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(r1, j));
        j = _mm256_subs_epi8(j, step);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(r2, j));
        j = _mm256_subs_epi8(j, step);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(r3, j));
        j = _mm256_subs_epi8(j, step);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(r4, j));
        j = _mm256_subs_epi8(j, step);
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(r5, j));
        zeros = _mm256_or_si256(zeros, _mm256_cmpeq_epi8(r, none));
        _mm256_storeu_si256((__m256i*)(out + i), r);
    }
    *zero = _mm256_movemask_epi8(zeros) != 0;
}
#endif

// The current text token in the set-0 table, as plain_char writes each of its bytes; straight
// into the output block when nothing routes the bytes elsewhere.
void dcaout_text_run(void)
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
        make_set0_rows();
#endif
        set0_ready = true;
    }
    const TokenRecord* t = dcaout_token();
    uint16_t n = t->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : t->length;
    const uint8_t* data = t->data;
    // With the symbol code page not selected and nothing routed elsewhere, the bytes are made where
    // they go: at the end of the output block (select_symbols would write nothing before them).
    uint8_t local[TK_TEXT_MAX];
    uint8_t* room = !(dcaout()->flags_b & FB_SYMBOLS) && dcaout_direct_route() ? dcaout_out_room(n) : nullptr;
    uint8_t* out = room ? room : local;
    uint32_t i = 0;
    bool zero = false;
#if DCA_SHUFFLE
    if (wide && n >= 32) {
        set0_wide_blocks(data, n, out, &zero);
        i = n;
    } else if (shuffle && n >= 16) {
        set0_blocks(data, n, out, &zero);
        i = n;
    }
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
    if (room) {
        dcaout_out_commit((uint16_t)m);
        dcaout()->column += m;
        return;
    }
    select_symbols(false);
    DcaExportState* st = dcaout();
    if (dcaout_direct_route()) {
        dcaout_out_bytes(out, (uint16_t)m);
    } else if ((st->kit.flags & (SOK_COLLECT | SOK_SCRATCH | SOK_SCRATCH_OPEN)) == (SOK_SCRATCH | SOK_SCRATCH_OPEN) &&
               !(st->flags_a & FA_COLLECTING)) {
        // Every byte would go to the open scratch file (a stored unit): one write.
        Status w = status_low(dcaout_cc()->services->write_block(st->kit.scratch, out, (uint16_t)m));
        if (w && !dcaout()->kit.write_status) dcaout()->kit.write_status = (uint16_t)w;
    } else {
        for (i = 0; i < m; i++) dcaout_put(out[i]);
    }
    dcaout()->column += m;
}

static void symbol_char(uint8_t b)
{
    // Inside a comment the reader skips the sequence that selects the symbol code page.
    if (dcaout()->comment_open) {
        dcaout()->chars_replaced++;
        return;
    }
    select_symbols(true);
    dcaout_put(b);
    dcaout()->column++;
}

// Latin Extended-A (U+0100-U+017F) without its accents.
static const char k_latin_a[129] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The nearest the set-0 table holds for a character by its Unicode value: a Latin letter without
// its accent, typographic quotes, dashes and spaces as their plain forms, the ellipsis as three
// dots; nullptr where there is none.
static const char* nearest_plain(uint16_t u, char* one)
{
    one[1] = 0;
    if (u >= 0x100 && u < 0x180) return one[0] = k_latin_a[u - 0x100], one;
    switch (u) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB: case 0x00BB: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: case 0x00AD: return "-";
    case 0x2026: return "...";
    case 0x2022: case 0x25CF: case 0x00B7: case 0x2219: return "*";
    case 0x00A0: case 0x2002: case 0x2003: case 0x2009: case 0x2007: return " ";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2122: return "TM";
    case 0x0192: return "f";
    case 0x02C6: return "^";
    case 0x02DC: return "~";
    default: return nullptr;
    }
}

// A character the tables lack: its nearest plain form when it has one, else nothing; counted
// either way.
static void substitute(uint8_t n, uint8_t set)
{
    ConvControl* cc = dcaout_cc();
    dcaout()->chars_replaced++;
    cc->services->set_code_page(cc, 1200, SIDE_EXPORT);
    uint16_t u = cc->services->map_char_out(cc, set, n);
    cc->services->set_code_page(cc, (int16_t)cc->export_driver->code_page, SIDE_EXPORT);
    char one[2];
    const char* p = nearest_plain(u, one);
    for (; p && *p; p++) plain_char(set0_byte((uint8_t)*p));
}

void dca_put_char(uint8_t n, uint8_t set)
{
    switch (set) {
    case 0:
        if (n < 0x20) return;  // control bytes are not text
        if (n < 0x7F) return plain_char(k_dca_write_set0[n - 0x20]);
        break;
    case 1:
        if (n < sizeof(k_dca_write_set1) && k_dca_write_set1[n]) return plain_char(k_dca_write_set1[n]);
        break;
    case 3:
        if (n >= 8 && n < sizeof(k_dca_write_set3) && k_dca_write_set3[n]) return symbol_char(k_dca_write_set3[n]);
        break;
    case 4:
        if (n == 0) return symbol_char(0xBC);
        if (n == 23) return symbol_char(0x4E);
        if (n == 39) return symbol_char(0x4B);
        if (n == 40) return symbol_char(0x59);
        if (n < sizeof(k_dca_write_set4) && k_dca_write_set4[n]) return plain_char(k_dca_write_set4[n]);
        // Typographic quotes and dashes the code page lacks become their plain forms, so that the
        // words they stand beside keep their shape.
        dcaout()->chars_replaced += (n >= 27 && n <= 34);
        if (n >= 27 && n <= 29) return plain_char(0x7D);
        if (n >= 30 && n <= 32) return plain_char(0x7F);
        if (n == 33 || n == 34) return plain_char(0x60);
        break;
    case 5:
        if (n == 4) return symbol_char(0x6C);
        if (n == 5) return symbol_char(0x6B);
        if (n == 14) return symbol_char(0x4F);
        break;
    case 6:
        if (n < sizeof(k_dca_write_set6) && k_dca_write_set6[n]) return symbol_char(k_dca_write_set6[n]);
        break;
    case 8:
        if (n < sizeof(k_dca_write_set8) && k_dca_write_set8[n]) return symbol_char(k_dca_write_set8[n]);
        break;
    default:
        break;
    }
    substitute(n, set);
}

static const PageDefaults* page_defaults(void)
{
    const ConvControl* cc = dcaout_cc();
    return cc->defaults ? cc->defaults->page_defaults : nullptr;
}

void font_rule(const FontDescriptor* d)
{
    DcaExportState* s = dcaout();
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
        DcaExportState* s = dcaout();
        s->font_id = e->font_id;
        s->char_width = e->char_width ? e->char_width : 100;
        s->point_size = e->point_size;
        if (e->style_class & 0x10) s->font_type = 2;
        return;
    }
}
