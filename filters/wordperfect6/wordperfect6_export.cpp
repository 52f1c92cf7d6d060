// wordperfect6_export.cpp - WordPerfect 6.x export: entry point, token dispatch, text and single-byte
// codes, and the assembly of header, index, packets and document area at the end.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inline_hints.h"
#include "loss_report.h"
#include "wp6_export.h"

Wp6Writer wx;

static void bind(ConvControl* cc)
{
    wx.cc = cc;
    wx.st = (Wp6ExportState*)cc->export_state;
    wx.tk = cc->token;
}

// ---- single-byte codes -------------------------------------------------------------------------------

// Bytes written for the control and single-byte tokens 128..178 (0: nothing; a second byte follows).
struct Sb {
    uint8_t token, b, s;
};
static const Sb SINGLE[] = {
    {TK_HARD_RETURN, 0xCC, 0},      {TK_SOFT_PAGE, WP6_SPACE, 0},   {TK_HARD_PAGE, 0xC7, 0},
    {TK_SOFT_RETURN, 0xCF, 0},      {TK_END_ALIGN, 0x88, 0},        {TK_HARD_RETURN_SOFT_PAGE, 0xCC, 0},
    {TK_END_ALIGN_ALT, 0x89, 0},    {TK_DELETABLE_RETURN, 0xBC, 0}, {TK_INVISIBLE_RETURN, 0x86, 0},
    {TK_INVISIBLE_RETURN_EOL, 0x86, 0xBC}, {TK_INVISIBLE_RETURN_EOP, 0x86, 0xBA},
    {TK_DORMANT_RETURN, 0x87, 0},   {TK_CANCEL_HYPHENATION, 0x90, 0}, {TK_HARD_SPACE, 0x81, 0},
    {TK_MATH_A1, 0x91, 0},          {TK_MATH_A2, 0x92, 0},          {TK_MATH_A3, 0x93, 0},
    {TK_MATH_A4, 0x94, 0},          {TK_MATH_A5, 0x95, 0},          {TK_MATH_A6, 0x96, 0},
    {TK_HYPHEN, 0x84, 0},           {TK_HYPHEN_EOL, 0x84, 0xBC},    {TK_HYPHEN_EOP, 0x84, 0xBA},
    {TK_SOFT_HYPHEN, 0x82, 0},      {TK_SOFT_HYPHEN_EOL, 0x83, 0xBC}, {TK_SOFT_HYPHEN_EOP, 0x83, 0xBA},
    {TK_MATH_NEGATE, 0x97, 0},
};

// A page end: inside text columns it moves to the next column (C9) until the last column, where a
// newspaper definition ends the page again (C7). Only a real page end puts the text at a page top,
// and never inside a text that lives in a packet.
static void page_ends(uint8_t* b)
{
    Wp6ExportState* st = wx.st;
    if (st->columns_on && st->column_count) {
        if (*b == WP6_HARD_PAGE) *b = 0xC9;
        if (++st->column_number >= st->column_count) {
            st->column_number = 0;
            if (*b == 0xC9 && (st->column_type & 0xC0) == 0) *b = WP6_HARD_PAGE;
        }
        if (*b == 0xC9) return;
    }
    if (st->subdoc_depth || st->box_open || (st->style_mode & WP6XS_IN_DEFINITION) || st->toa_open) return;
    st->mode |= WP6XM_TOP_OF_PAGE;
}

static Status single_byte(uint8_t code)
{
    Wp6ExportState* st = wx.st;
    switch (code) {
    case TK_PAGE_NUMBER: return wp6x_display_pair(4, 0);
    case TK_JUSTIFY_ON:
    case TK_JUSTIFY_OFF:
        if (st->initial_open) st->justify_given = true;
        return wp6x_byte_function(WP6_PARAGRAPH, 5, code == TK_JUSTIFY_ON);
    case TK_CENTER_PAGE: return (st->mode & WP6XM_TOP_OF_PAGE) ? wp6x_byte_function(WP6_PAGE, 4, 1) : (Status)ST_OK;
    case TK_WIDOW_ORPHAN_ON:
    case TK_WIDOW_ORPHAN_OFF: return wp6x_byte_function(WP6_PAGE, 6, code == TK_WIDOW_ORPHAN_ON);
    case TK_HYPHENATION_ON:
    case TK_HYPHENATION_OFF:
        wx.st->format_now.hyphenation = code == TK_HYPHENATION_ON;
        return wp6x_byte_function(WP6_PARAGRAPH, 6, code == TK_HYPHENATION_ON);
    case TK_MATH_ON:
    case TK_MATH_OFF: return wp6x_byte_function(WP6_PARAGRAPH, 17, code == TK_MATH_ON);
    case TK_COLUMNS_ON:
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: return wp6x_columns(code);
    case TK_END_GENERATED: return wp6x_end_generated();
    case TK_BOX_NUMBER: return wp6x_box_number();
    case TK_OUTLINE_OFF: return wp6x_outline(false);
    case TK_NOTE_NUMBER: return (st->mode & WP6XM_IN_NOTE) ? wp6x_note_opening(1) : (Status)ST_OK;
    default: break;
    }
    for (const Sb& e : SINGLE) {
        if (e.token != code) continue;
        uint8_t b = e.b;
        if (st->mode & WP6XM_IN_NOTE) {
            if (b == 0xC7) b = 0xCC;  // a page end inside a note's text is a line end there
        }
        bool page_end = code == TK_SOFT_PAGE || code == TK_HARD_PAGE || code == TK_HARD_RETURN_SOFT_PAGE ||
                        code == TK_INVISIBLE_RETURN_EOP;
        if (page_end) page_ends(&b);
        if (code == TK_HARD_RETURN) st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
        Status s = ST_OK;
        bool write = true;
        if (st->merge_depth && b) s = wp6x_merge_scan(b, &write);
        if (s != ST_OK) return s;
        if (b == WP6_SOFT_HYPHEN || b == 0x83) {
            // A hyphen that a 199 (0x02) asked to drop is not written; else its place is kept for
            // a later 199 that takes it back.
            if (st->drop_hyphen) {
                st->drop_hyphen = false;
                return ST_OK;
            }
            st->hyphen_stream = st->current;
            st->hyphen_at = wp6x_tell(st->current);
            st->hyphen_two = e.s != 0;
        }
        // (a hard return changes the style state only where one of these is set)
        if ((b == WP6_HARD_RETURN || b == WP6_HARD_PAGE) &&
            (st->style_mode & (WP6XS_RETURN_SUPPRESSED | WP6XS_IN_CODES | WP6XS_RETURN_REQUESTED | WP6XS_RETURN_PLACED)))
            wp6x_style_hard_return();
        if (write) s = wp6x_byte(b);
        if (s == ST_OK && write && e.s) s = wp6x_byte(e.s);
        if (s != ST_OK) return s;
        switch (code) {
        case TK_HARD_RETURN:
        case TK_HARD_PAGE:
        case TK_HARD_RETURN_SOFT_PAGE: return wp6x_line_end(true);
        case TK_SOFT_PAGE:
        case TK_SOFT_RETURN:
        case TK_INVISIBLE_RETURN_EOL:
        case TK_DORMANT_RETURN:
        case TK_HYPHEN_EOL:
        case TK_SOFT_HYPHEN_EOL: return wp6x_line_end(false);
        default: return s;
        }
    }
    if (code == TK_DELETABLE_RETURN_PAGE || code == TK_DELETABLE_HARD_PAGE || code == TK_HYPHEN_EOP ||
        code == TK_SOFT_HYPHEN_EOP) {
        uint8_t none = 0;
        page_ends(&none);
    }
    return ST_OK;
}

// ---- fixed tokens ---------------------------------------------------------------------------------------

static Status tab(uint8_t code)
{
    const uint8_t* d = wx.tk->data;
    uint8_t k = d[0];
    uint8_t e = (uint8_t)(((k & 0x10) ? 2 : 0) | ((k & 0x02) ? 1 : 0));
    uint8_t g;
    if (code == TK_INDENT) {
        g = (uint8_t)(((k & INDENT_BOTH_MARGINS) ? 0x38 : 0x30) | (e & 2));
    } else {
        switch (k & TAB_KIND_MASK) {
        case 0x00: g = (uint8_t)(0x10 | e); break;
        case 0x40: g = (uint8_t)(0xD0 | e); break;
        case 0x48: g = (uint8_t)(0x90 | e); break;
        case 0x60:
        case 0x68: g = (uint8_t)(0x80 | (e & 2)); break;
        case 0x80: g = (uint8_t)(e & 2); break;
        case 0xC0: g = (uint8_t)(0x48 | e); break;
        case 0xC8: g = (uint8_t)(0x50 | e); break;
        case 0xE0: g = (k & 0x10) ? 0x42 : 0x40; break;
        default: g = e; break;
        }
    }
    uint16_t target = (uint16_t)(d[3] | d[4] << 8), current = (uint16_t)(d[1] | d[2] << 8);
    Status s = wp6x_begin_function(WP6_TAB, g, 0);
    if (s == ST_OK) s = wp6x_word(target);
    if (s == ST_OK) s = wp6x_word(wx.st->decimal_char ? wx.st->decimal_char : (uint16_t)'.');
    if (s == ST_OK) s = wp6x_word('.');
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_word(current);
    wx.st->deletable = 9;
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status fixed_token(uint8_t code)
{
    const uint8_t* d = wx.tk->data;
    wx.st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    bool write = true;
    Status s = ST_OK;
    switch (code) {
    case TK_EXT_CHAR:  // passes the merge scanner as a letter
        if (wx.st->merge_depth) s = wp6x_merge_scan('a', &write);
        return s == ST_OK && write ? wp6x_char(d[0], d[1]) : s;
    case TK_TAB:
    case TK_INDENT:  // and as a space
        if (wx.st->merge_depth) s = wp6x_merge_scan(WP6_SPACE, &write);
        return s == ST_OK && write ? tab(code) : s;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: return wp6x_attribute(d[0], code == TK_ATTR_ON);
    case TK_BLOCK_PROTECT:
        s = wp6x_begin_function(WP6_CHARACTER, (d[0] & BLOCK_PROTECT_END) ? 39 : 38, 1);
        if (s == ST_OK) s = wp6x_word(0);
        return s == ST_OK ? wp6x_end_function() : s;
    case TK_HYPH_ALT_CHAR: {
        // 0x02: the next soft hyphen is dropped; else the one written last is taken back.
        Wp6ExportState* st = wx.st;
        if (d[0] & 0x02) {
            st->drop_hyphen = true;
        } else if (st->hyphen_stream) {
            s = status_low(wx.sv->poke_byte(st->hyphen_stream, st->hyphen_at, 0));
            if (s == ST_OK && st->hyphen_two) s = status_low(wx.sv->poke_byte(st->hyphen_stream, st->hyphen_at + 1, 0));
            st->hyphen_stream = nullptr;
            if (s != ST_OK) return s;
        }
        uint16_t ch = (uint16_t)(d[1] | d[2] << 8);
        return ch ? wp6x_char((uint8_t)ch, (uint8_t)(ch >> 8)) : (Status)ST_OK;
    }
    default: return ST_OK;
    }
}

static_assert(WP6_SPACE == 0x80, "the space code is 0x20 ^ 0xA0");

// The printable stretch (0x20-0x7E) at the start of `d`, at most `n` bytes, copied to `run` with
// spaces as the document area's space code; its length is returned. Sixteen or eight bytes are
// tested at a time; the first byte that is not printable ends the stretch where it stands.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define WP6X_WIDE 1
static bool s_wide;  // the processor has the wide compares: set when an export starts
// The same, sixty-four bytes at a time where the processor has the wide compares (n >= 32).
// A byte is printable where one more than it is above 0x20, signed: 0x20..0x7E become 0x21..0x7F,
// DEL and the bytes from 0x80 up wrap to zero or below. Two vectors are tested together (the
// smaller of the two, byte by byte) and stored before the test; what lands past the stretch is
// past the bytes counted.
__attribute__((target("avx2"))) static inline XLAT_ALWAYS_INLINE unsigned printable_pair(const uint8_t* d, uint8_t* run,
                                                                                        uint32_t a, uint32_t b)
{
    const __m256i one = _mm256_set1_epi8(1), space = _mm256_set1_epi8(0x20), code = _mm256_set1_epi8((char)WP6_SPACE);
    __m256i x = _mm256_loadu_si256((const __m256i*)(d + a)), y = _mm256_loadu_si256((const __m256i*)(d + b));
    __m256i xs = _mm256_add_epi8(x, one), ys = _mm256_add_epi8(y, one);
    _mm256_storeu_si256((__m256i*)(run + a), _mm256_blendv_epi8(x, code, _mm256_cmpeq_epi8(x, space)));
    _mm256_storeu_si256((__m256i*)(run + b), _mm256_blendv_epi8(y, code, _mm256_cmpeq_epi8(y, space)));
    // All ones where both bytes are printable.
    __m256i good = _mm256_cmpgt_epi8(_mm256_min_epi8(xs, ys), space);
    if ((unsigned)_mm256_movemask_epi8(good) == 0xFFFFFFFFu) return ~0u;
    // The first that is not: in the first vector, else in the second (whose bytes before the end of
    // the first, where they overlap, are the first's and printable).
    unsigned gx = (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(xs, space));
    if (gx != 0xFFFFFFFFu) return a + (unsigned)__builtin_ctz(~gx);
    unsigned gy = (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(ys, space));
    return b + (unsigned)__builtin_ctz(~gy);
}

__attribute__((target("avx2"))) static inline XLAT_ALWAYS_INLINE uint16_t printable_wide(const uint8_t* d, uint16_t count,
                                                                                        uint8_t* run)
{
    uint32_t n = count, j = 0;
    if (n < 64) {  // the first and last thirty-two bytes
        unsigned k = printable_pair(d, run, 0, n - 32);
        return k == ~0u ? count : (uint16_t)k;
    }
    for (; j + 64 <= n; j += 64) {
        unsigned k = printable_pair(d, run, j, j + 32);
        if (k != ~0u) return (uint16_t)k;
    }
    if (j >= n) return count;
    // The last sixty-four bytes, some of them tested already (printable).
    unsigned k = printable_pair(d, run, n - 64, n - 32);
    return k == ~0u ? count : (uint16_t)k;
}

__attribute__((target("avx2"))) static uint16_t printable_run_wide(const uint8_t* d, uint16_t count, uint8_t* run)
{
    return printable_wide(d, count, run);
}

// A stretch shorter than thirty-two bytes, as printable_run with the wide compares: its first and
// last sixteen, eight or four bytes (the bytes between them taken twice) are tested and stored
// together, with no loop; below four bytes one at a time.
__attribute__((target("avx2"))) static inline XLAT_ALWAYS_INLINE uint16_t printable_short(const uint8_t* d, uint16_t n,
                                                                                         uint8_t* run)
{
    const __m128i one = _mm_set1_epi8(1), space = _mm_set1_epi8(0x20), space_to_code = _mm_set1_epi8((char)0xA0);
    if (n >= 16) {
        const __m256i one2 = _mm256_set1_epi8(1), space2 = _mm256_set1_epi8(0x20), code2 = _mm256_set1_epi8((char)0xA0);
        __m128i a = _mm_loadu_si128((const __m128i*)d), b = _mm_loadu_si128((const __m128i*)(d + n - 16));
        __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        unsigned good = (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(x, one2), space2));
        x = _mm256_xor_si256(x, _mm256_and_si256(_mm256_cmpeq_epi8(x, space2), code2));
        _mm_storeu_si128((__m128i*)run, _mm256_castsi256_si128(x));
        _mm_storeu_si128((__m128i*)(run + n - 16), _mm256_extracti128_si256(x, 1));
        if (good == 0xFFFFFFFFu) return n;
        unsigned k = (unsigned)__builtin_ctz(~good);  // in the last sixteen only where the first are printable
        return (uint16_t)(k < 16 ? k : n - 32 + k);
    }
    if (n >= 8) {
        __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)d), _mm_loadl_epi64((const __m128i*)(d + n - 8)));
        unsigned good = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), space));
        x = _mm_xor_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, space), space_to_code));
        _mm_storel_epi64((__m128i*)run, x);
        _mm_storel_epi64((__m128i*)(run + n - 8), _mm_unpackhi_epi64(x, x));
        if (good == 0xFFFFu) return n;
        unsigned k = (unsigned)__builtin_ctz(~good);
        return (uint16_t)(k < 8 ? k : n - 16 + k);
    }
    if (n >= 4) {
        uint32_t lo, hi;
        __builtin_memcpy(&lo, d, 4);
        __builtin_memcpy(&hi, d + n - 4, 4);
        __m128i x = _mm_set_epi32(0, 0, (int)hi, (int)lo);
        unsigned good = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), space)) & 0xFFu;
        x = _mm_xor_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, space), space_to_code));
        lo = (uint32_t)_mm_cvtsi128_si32(x);
        hi = (uint32_t)_mm_extract_epi32(x, 1);
        __builtin_memcpy(run, &lo, 4);
        __builtin_memcpy(run + n - 4, &hi, 4);
        if (good == 0xFFu) return n;
        unsigned k = (unsigned)__builtin_ctz(~good);
        return (uint16_t)(k < 4 ? k : n - 8 + k);
    }
    uint16_t j = 0;
    for (; j < n && (uint8_t)(d[j] - 0x20) < 0x5F; ++j) run[j] = d[j] == ' ' ? (uint8_t)WP6_SPACE : d[j];
    return j;
}
#endif

static uint16_t printable_run(const uint8_t* d, uint16_t n, uint8_t* run)
{
    uint16_t j = 0;
#if WP6X_WIDE
    if (s_wide && n >= 32) return printable_run_wide(d, n, run);
#endif
#if defined(__SSE2__)
    // Sixteen at a time where the processor allows; the last sixteen bytes of the stretch are
    // taken together with some already tested, which are printable.
    const __m128i below = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), space_to_code = _mm_set1_epi8((char)0xA0);
    if (n >= 16) {
        for (;;) {
            if (j + 16 > n) j = (uint16_t)(n - 16);
            __m128i x = _mm_loadu_si128((const __m128i*)(d + j));
            // Signed, bytes from 0x80 up are below 0x20 too.
            unsigned bad = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpeq_epi8(x, del)));
            x = _mm_xor_si128(x, _mm_and_si128(_mm_cmpeq_epi8(x, below), space_to_code));
            _mm_storeu_si128((__m128i*)(run + j), x);
            if (bad) return (uint16_t)(j + __builtin_ctz(bad));
            j = (uint16_t)(j + 16);
            if (j >= n) return n;
        }
    }
#endif
    // Eight at a time (a stretch shorter than the vectors take).
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; j + 8 <= n; j += 8) {
        uint64_t x;
        __builtin_memcpy(&x, d + j, 8);
        // Any byte below 0x20, or 0x7F and above, stops the fast path.
        uint64_t low = (x - ones * 0x20) & ~x & highs;
        uint64_t high = ((x + ones) | x) & highs;
        if (low | high) break;
        // Exactly the bytes equal to a space: 0x20 ^ 0xA0 gives the space code 0x80.
        uint64_t y = x ^ (ones * 0x20);
        uint64_t spaces = ~(((y & ~highs) + ~highs) | y) & highs;
        x ^= spaces | spaces >> 2;
        __builtin_memcpy(run + j, &x, 8);
    }
    for (; j < n && (uint8_t)(d[j] - 0x20) < 0x5F; ++j) run[j] = d[j] == ' ' ? (uint8_t)WP6_SPACE : d[j];
    return j;
}

// The rest of a run from byte i on: see text_run.
static XLAT_NOINLINE Status text_run_from(const uint8_t* d, uint16_t i, uint16_t n)
{
    Status s = ST_OK;
    if (wx.st->merge_depth) {
        for (; i < n && s == ST_OK; ++i) s = wp6x_merge_text_byte(d[i]);
    } else {
        uint8_t run[256];
        while (i < n && s == ST_OK) {
            uint16_t end = (uint16_t)(n - i > (int)sizeof run ? i + sizeof run : n);
            // Straight into the current stream's block when it has room for the whole stretch.
            Wp6Slot* sl = wp6x_slot_last;
            bool direct = sl && sl->file == wx.st->current && WP6X_SLOT_SIZE - sl->fill >= (uint32_t)(end - i);
            uint16_t k = printable_run(d + i, (uint16_t)(end - i), direct ? sl->block + sl->fill : run), j = (uint16_t)(i + k);
            if (!k) {
                s = wp6x_text_byte(d[i++]);
                continue;
            }
            if (direct) sl->fill += k;
            else s = wp6x_put(wx.st->current, run, k);
            i = j;
        }
    }
    return s;
}

// Printable characters and spaces are single bytes in the document area: a stretch of them goes
// out as one block, anything else through the character map. A run that is one printable stretch
// and fits in the current stream's block (nearly every run) is copied there at once. Out of line:
// the dispatch of the other tokens saves no registers for it.
static XLAT_NOINLINE Status text_run()
{
    TokenRecord* tk = wx.tk;
    Wp6ExportState* st = wx.st;
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    uint16_t i = 0;
    Wp6Slot* sl = wp6x_slot_last;
    if (!st->merge_depth && sl && sl->file == st->current && WP6X_SLOT_SIZE - sl->fill >= n) {
#if WP6X_WIDE
        // (the wide compares called at once, not through printable_run)
        i = s_wide && n >= 32 ? printable_run_wide(tk->data, n, sl->block + sl->fill)
                              : printable_run(tk->data, n, sl->block + sl->fill);
#else
        i = printable_run(tk->data, n, sl->block + sl->fill);
#endif
        sl->fill += i;
    }
    Status s = i == n ? (Status)ST_OK : text_run_from(tk->data, i, n);
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    return s;
}

static Status close_comment();

// 217/2 (a bracket): the comment's text goes into a sub-document packet, named by a comment packet
// (type 27) that D4/29 refers to. A comment inside a comment stays in the outer one's text.
static Status comment()
{
    Wp6ExportState* st = wx.st;
    bool opens = wx.tk->data[0] != COMMENT_CLOSE;
    if (opens) {
        if (st->comment_depth++) return ST_OK;
        if (st->mode & WP6XM_BARE) {  // no packet to hold it
            report_loss(wx.cc, ST_LEFT_OUT, 1, "comments");
            return ST_OK;
        }
        st->mode |= WP6XM_IN_COMMENT;
        return wp6x_begin_subdoc(TK_GROUP_MISC, TK_MISC_COMMENT, 0);
    }
    if (st->comment_depth == 0) return ST_OK;
    if (st->comment_depth == 1 && !(st->mode & WP6XM_BARE) && !wp6x_top_subdoc(TK_GROUP_MISC)) return ST_OK;
    if (--st->comment_depth || (st->mode & WP6XM_BARE)) return ST_OK;
    return close_comment();
}

static Status close_comment()
{
    Wp6ExportState* st = wx.st;
    st->comment_depth = 0;
    st->mode &= (uint16_t)~WP6XM_IN_COMMENT;
    uint16_t text = 0;
    Status s = wp6x_end_subdoc(&text);
    if (s != ST_OK) return s;
    s = wp6x_begin_packet(5, WP6_PK_COMMENT, 1);
    if (s != ST_OK) return s;
    uint16_t id = wp6x_current_packet();
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(text);
    if (s == ST_OK) s = wp6x_zeros(19);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wp6x_push_id(id);
    return wp6x_empty_function(WP6_CHARACTER, 29, 0x80);
}

// In the bare document area a comment has nowhere to go: its content is dropped.
static bool dropped(const Wp6ExportState* st, uint8_t code, uint8_t sub)
{
    return (st->mode & WP6XM_BARE) && st->comment_depth > 0 && !(code == TK_GROUP_MISC && sub == TK_MISC_COMMENT);
}


static XLAT_NOINLINE Status body_in_place();  // once, when the body passes the size watched
static XLAT_NOINLINE Status dispatch_other(Wp6ExportState* st, uint8_t code, uint8_t sub);

// A text token where the dispatch takes it at once: the run, then the body put in place once it
// grew past the size watched. Out of line and called last, so that the dispatch keeps nothing
// across a call on its way here.
static XLAT_NOINLINE Status text_token(Wp6ExportState* st)
{
    Status s = text_run();
    if (wp6x_watch_due && s == ST_OK) s = body_in_place();
    return st->status = s;
}

#if WP6X_WIDE
// The rest of a text token whose run stopped at byte i (text_token_wide).
static XLAT_NOINLINE Status text_token_from(Wp6ExportState* st, uint16_t i, uint16_t n)
{
    Status s = text_run_from(wx.tk->data, i, n);
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    if (wp6x_watch_due && s == ST_OK) s = body_in_place();
    return st->status = s;
}

// The same with the run's wide compares inline (where s_wide is set), a short stretch included.
// A run that fits the current stream's block, outside merge codes and with no body to put in
// place, is copied there at once and leaves the status as it is (ST_OK, nothing being called);
// anything else takes text_token.
__attribute__((target("avx2"))) static XLAT_NOINLINE Status text_token_wide(Wp6ExportState* st)
{
    TokenRecord* tk = wx.tk;
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    Wp6Slot* sl = wp6x_slot_last;
    if (st->merge_depth || wp6x_watch_due || !sl || sl->file != st->current || WP6X_SLOT_SIZE - sl->fill < n)
        return text_token(st);
    uint8_t* to = sl->block + sl->fill;
    uint16_t i = n >= 32 ? printable_wide(tk->data, n, to) : printable_short(tk->data, n, to);
    sl->fill += i;
    if (i != n) return text_token_from(st, i, n);
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    return ST_OK;
}
#endif

// The other tokens the dispatch takes at once (see there), each with its status kept. Out of line
// and called last, as text_token.
static XLAT_NOINLINE Status hard_return_rest(Wp6ExportState* st, bool written)
{
    Status s = written ? (Status)ST_OK : wp6x_byte(WP6_HARD_RETURN);
    if (s == ST_OK && (st->spacing_pending || st->cond_eop_pending)) s = wp6x_line_end(true);
    return st->status = s;
}

static XLAT_NOINLINE Status attribute_token(Wp6ExportState* st, uint8_t code)
{
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;  // as fixed_token
    return st->status = wp6x_attribute(wx.tk->data[0], code == TK_ATTR_ON);
}

static XLAT_NOINLINE Status table_token(Wp6ExportState* st, uint8_t code, uint8_t sub)
{
    return st->status = wp6x_table(code, sub);  // as wp6x_group
}

Status wp6x_dispatch(ConvControl* cc)
{
    bind(cc);
    Wp6ExportState* st = wx.st;
    if (st->status != ST_OK) return st->status;
    uint8_t code = wx.tk->code, sub = wx.tk->sub_code;
    // Text, hard returns, attributes and table tokens outside notes, style definitions, deferred
    // column ends and a document area without its prefix need none of the steps of the other
    // tokens: they go to their handlers at once (each called last: the dispatch saves nothing).
    if (!(st->mode & (WP6XM_BARE | WP6XM_IN_NOTE)) && !(st->style_mode & (WP6XS_IN_CODES | WP6XS_TYPE1_OPEN)) &&
        !st->columns_deferred) {
        switch (code) {
#if WP6X_WIDE
        case TK_TEXT: return s_wide ? text_token_wide(st) : text_token(st);
#else
        case TK_TEXT: return text_token(st);
#endif
        case TK_HARD_RETURN: {
            // Outside merge codes and the return steps of styles: its byte, then what waits for
            // a line end (single_byte, less the steps that do not apply).
            if (st->merge_depth || (st->style_mode & (WP6XS_RETURN_SUPPRESSED | WP6XS_RETURN_REQUESTED | WP6XS_RETURN_PLACED)))
                break;
            st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
            uint8_t* p = wp6x_room(1);
            if (p) *p = WP6_HARD_RETURN;
            if (p && !st->spacing_pending && !st->cond_eop_pending) return ST_OK;  // the status stays as it is
            return hard_return_rest(st, p != nullptr);
        }
        case TK_ATTR_ON:
        case TK_ATTR_OFF: return attribute_token(st, code);
        case TK_GROUP_TABLE: return table_token(st, code, sub);
        default: break;
        }
    }
    return dispatch_other(st, code, sub);
}

static Status dispatch_other(Wp6ExportState* st, uint8_t code, uint8_t sub)
{
    Status s = ST_OK;
    // The style steps have nothing to do outside a style's codes and open-style definitions.
    if (dropped(st, code, sub) || ((st->style_mode & WP6XS_IN_CODES) && wp6x_style_drops(code))) return ST_OK;
    if ((st->style_mode & WP6XS_TYPE1_OPEN) && !(st->mode & WP6XM_IN_HF) && code != TK_GROUP_AUX && code != TK_GROUP_DOC)
        wp6x_style_note_token(code, sub);
    if ((st->mode & (WP6XM_IN_NOTE | WP6XM_NOTE_TEXT)) == WP6XM_IN_NOTE && code != TK_GROUP_NOTE) {
        // The first token of a note's text opens it: a number token is the opening's number.
        st->mode |= WP6XM_NOTE_TEXT;
        s = wp6x_note_opening(code == TK_NOTE_NUMBER ? 0 : 2);
        if (s != ST_OK || code == TK_NOTE_NUMBER) return st->status = s;
    }
    if (st->columns_deferred) {
        if (code == TK_HARD_RETURN || code == TK_HARD_RETURN_SOFT_PAGE) {
            ++st->column_returns;
            return ST_OK;
        }
        if (code != TK_GROUP_AUX && (s = wp6x_column_deferred_end()) != ST_OK) return st->status = s;
    }
    if (code == TK_GROUP_MISC && sub == TK_MISC_COMMENT) s = comment();
    else if (code == TK_TEXT) s = text_run();
    else if (code <= 178) s = single_byte(code);
    else if (code >= TK_EXT_CHAR && code <= TK_HYPH_ALT_CHAR) s = fixed_token(code);
    else if ((code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_BOXTEXT) || code == TK_GROUP_MARK) s = wp6x_group(code, sub);
    else if (code == TK_GROUP_DOC && sub == TK_DOC_INITIAL_FONT)
        s = wp6x_initial_font((const FontDescriptor*)(wx.tk->data + offsetof(InitialFontRecord, font)));
    else if (code == TK_GROUP_DOC && sub == TK_DOC_PICTURE)
        s = wp6x_picture_source();
    else if (code == TK_GROUP_DOC && (sub == TK_DOC_SUMMARY || sub == TK_DOC_OBJECT || sub == TK_DOC_INITIAL_CODES))
        s = wp6x_document(sub);
    else if (code == TK_GROUP_DOC && sub >= TK_DOC_STYLE_DEF && sub <= TK_DOC_STYLE_PART3)
        s = wp6x_style_definition(sub);
    else if (code == TK_GROUP_DOC && sub == TK_DOC_BINDING) {
        for (unsigned i = 0; i < sizeof(BindingRecord); ++i) st->binding[i] = wx.tk->data[i];
        st->have_binding = true;
    }
    wx.st->status = s;
    return s;
}

// ---- assembly -------------------------------------------------------------------------------------------

static Status rewind(HostFile* f)
{
    Status s = status_low(wx.sv->flush_file(f));
    if (s == ST_OK) s = status_low(wx.sv->seek(f, 0, FILE_REWIND_TEMP));
    return s;
}

// A whole stream to the end of `to`.
static Status append(HostFile* f, HostFile* to)
{
    if (!f || wp6x_tell(f) == 0) return ST_OK;
    Status s = rewind(f);
    if (s == ST_OK) s = status_low(wx.sv->flush_file(to));
    if (s == ST_OK) s = status_low(wx.sv->copy_file(f, to, 0));
    return s;
}

// `count` bytes of a stream from `from` (0: to its end) to the output.
static Status append_part(HostFile* f, uint32_t from, uint32_t count)
{
    Status s = status_low(wx.sv->flush_file(f));
    if (s == ST_OK) s = status_low(wx.sv->seek(f, from, FILE_REWIND_TEMP));
    if (s == ST_OK) s = status_low(wx.sv->flush_file(wx.cc->output));
    if (s == ST_OK) s = status_low(wx.sv->copy_file(f, wx.cc->output, count));
    return s;
}

// The initial codes that go into the document area after the body's opening style group.
static uint32_t initial_length(uint32_t total)
{
    Wp6ExportState* st = wx.st;
    return st->initial && total >= WP6X_BODY_SPLIT ? wp6x_tell(st->initial) : 0;
}

// The body: its opening style group, the source's initial codes again when they were captured,
// then the rest from the group's end on.
static Status append_body()
{
    Wp6ExportState* st = wx.st;
    uint32_t total = wp6x_tell(st->body);
    if (initial_length(total) == 0) return append(st->body, wx.cc->output);
    Status s = append_part(st->body, 0, WP6X_BODY_SPLIT);
    if (s == ST_OK) s = append(st->initial, wx.cc->output);
    if (s == ST_OK && total > WP6X_BODY_SPLIT) s = append_part(st->body, WP6X_BODY_SPLIT, total - WP6X_BODY_SPLIT);
    return s;
}

// A large body goes into the output where it will stay, so that its bytes reach the file as they
// are written rather than in one copy at the end. Header, index and packets must then fit below
// it: their room is what they take so far, scaled by how much of the input is still to come, with
// an eighth and 64 KB to spare; the gap that they leave is referred to by nothing. When they do not
// fit after all, the body is moved up at the end (place_prefix). Without a measurable input
// the body stays in its own stream.
static XLAT_NOINLINE Status body_in_place()
{
    Wp6ExportState* st = wx.st;
    wp6x_watch(nullptr, 0);
    HostFile* out = wx.cc->output;
    HostFile* in = wx.cc->input;
    uint32_t in_at = 0;
    if (!in || status_low(wx.sv->tell(in, &in_at, FILE_READ)) != ST_OK) return ST_OK;
    uint32_t in_length = wx.sv->file_length(in);
    // An input read to its end already (or not at all) tells nothing of what is still to come.
    if (in_at == 0 || in_at >= in_length) return ST_OK;
    uint32_t index_end = wp6x_tell(out);
    uint64_t prefix = index_end;
    for (unsigned i = 0; i < WP6X_LEVELS && st->levels[i]; ++i) prefix += wp6x_tell(st->levels[i]);
    uint64_t room = prefix * in_length / in_at;
    room += room / 8 + 0x10000;
    room = (room + 0xFFF) & ~(uint64_t)0xFFF;
    if (room > 0x10000000u) return ST_OK;  // a forecast past 256 MB is no forecast
    HostFile* head = nullptr;
    Status s = wp6x_open_temp(&head);
    // What the output holds (header and index) moves to its own stream.
    if (s == ST_OK) s = status_low(wx.sv->flush_file(out));
    if (s == ST_OK) s = status_low(wx.sv->seek(out, 0, FILE_REWIND_TEMP));
    if (s == ST_OK) s = status_low(wx.sv->copy_file(out, head, index_end));
    if (s == ST_OK && wp6x_tell(head) != index_end) s = ST_WRITE_FAILED;
    if (s != ST_OK) {
        if (head) wx.sv->close_file(&head);
        return s;
    }
    st->prefix = head;
    st->body_at = (uint32_t)room;
    s = status_low(wx.sv->seek(out, st->body_at, FILE_WRITE));
    if (s == ST_OK) s = append(st->body, out);
    if (s == ST_OK) s = wp6x_alias_file(st->body, out, st->body_at);
    return s;
}

// The level streams, one after another, to the end of `to`.
static Status append_levels(HostFile* to)
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    for (unsigned i = 0; i < WP6X_LEVELS && st->levels[i]; ++i) {
        Status t = append(st->levels[i], to);
        if (s == ST_OK) s = t;
    }
    return s;
}

// Header and index gathered in their own stream go to the start of the output, the packets of the
// level streams after them (straight from their streams, not through the prefix stream). The
// document area starts as many bytes before the body's place as the initial codes take: the body's
// opening style group moves down that far and the codes follow it. When the prefix grew past the
// room left, the body moves up: it is copied out first and assembled as a body kept aside is.
static Status place_prefix(uint32_t document, bool fits)
{
    Wp6ExportState* st = wx.st;
    HostFile* out = wx.cc->output;
    uint32_t total = wp6x_tell(st->body);
    uint32_t codes = initial_length(total);
    Status s = ST_OK;
    if (fits) {
        // The group's bytes, read before anything is written over them.
        uint8_t group[WP6X_BODY_SPLIT] = {};
        uint16_t got = 0;
        if (codes) {
            s = status_low(wx.sv->seek(st->body, 0, FILE_READ));
            if (s == ST_OK) s = status_low(wx.sv->read_block(st->body, group, sizeof group, &got));
            if (s == ST_OK && got != sizeof group) s = ST_WRITE_FAILED;
        }
        if (s == ST_OK) s = status_low(wx.sv->seek(out, 0, FILE_WRITE));
        if (s == ST_OK) s = append(st->prefix, out);
        if (s == ST_OK) s = append_levels(out);
        if (s == ST_OK && codes) {
            s = status_low(wx.sv->seek(out, document, FILE_WRITE));
            if (s == ST_OK) s = wp6x_put(out, group, sizeof group);
            if (s == ST_OK) s = append(st->initial, out);
        }
        return s;
    }
    HostFile* moved = nullptr;
    s = wp6x_open_temp(&moved);
    if (s == ST_OK) s = status_low(wx.sv->seek(st->body, 0, FILE_REWIND_TEMP));
    if (s == ST_OK) s = status_low(wx.sv->copy_file(st->body, moved, total));
    if (s == ST_OK && wp6x_tell(moved) != total) s = ST_WRITE_FAILED;
    if (s != ST_OK) {
        if (moved) wx.sv->close_file(&moved);
        return s;
    }
    wx.sv->close_file(&st->body);  // its own stream, not the output it stood for
    st->body = moved;
    s = status_low(wx.sv->seek(out, 0, FILE_WRITE));
    if (s == ST_OK) s = append(st->prefix, out);
    if (s == ST_OK) s = append_levels(out);
    if (s == ST_OK) s = append_body();
    return s;
}

// The document packet: binding flags and the settings of 252/6.
static Status document_packet()
{
    Wp6ExportState* st = wx.st;
    Status s = wp6x_begin_packet(8, WP6_PK_SETTINGS, 1);
    if (s != ST_OK) return s;
    // 0x18 when generated lists, indexes or references were written; bit 0 says a 211/8 asked for it.
    uint8_t b0 = (uint8_t)((st->generation_seen ? 0x18 : 0x08) | (st->binding[0] & ~0x01) | (st->doc_flag ? 1 : 0));
    uint8_t b1 = st->have_binding ? st->binding[1] : 0x23;
    uint16_t w2 = st->have_binding ? (uint16_t)(st->binding[2] | st->binding[3] << 8) : 124;
    uint16_t w4 = st->have_binding ? (uint16_t)(st->binding[4] | st->binding[5] << 8) : 120;
    s = wp6x_byte(b0);
    if (s == ST_OK) s = wp6x_byte(b1);
    if (s == ST_OK) s = wp6x_word(w2 ? w2 : 124);
    if (s == ST_OK) s = wp6x_word(w4 ? w4 : 120);
    if (s == ST_OK) s = wp6x_word(0x0201);
    for (int i = 0; i < 3 && s == ST_OK; ++i) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(st->hidden_seen ? 3 : 1);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// The index entries get their use counts and offsets (the level word 0), a stretch of entries at
// a time: read back from `out`, patched and written over, with the placements they come from; the
// write position of `out` is put back after.
static Status patch_index(HostFile* out, uint32_t end_of_index, const uint32_t* lengths)
{
    enum : uint32_t { STRETCH = 256 };
    Wp6ExportState* st = wx.st;
    uint8_t index[STRETCH * WP6_INDEX_ENTRY];
    uint8_t places[STRETCH * WP6X_PLACEMENT];
    uint32_t back = wp6x_tell(out);
    Status t = ST_OK;
    for (uint32_t first = 1; first <= st->packet_count && t == ST_OK; first += STRETCH) {
        uint32_t k = st->packet_count - first + 1 < STRETCH ? st->packet_count - first + 1 : (uint32_t)STRETCH;
        uint32_t at = WP6_HEADER_SIZE + (uint32_t)WP6_INDEX_ENTRY * first;
        uint16_t got = 0;
        t = status_low(wx.sv->read_block(st->placements, places, (uint16_t)(k * WP6X_PLACEMENT), &got));
        if (t == ST_OK && got != k * WP6X_PLACEMENT) t = ST_WRITE_FAILED;
        if (t == ST_OK) t = status_low(wx.sv->seek(out, at, FILE_READ));
        if (t == ST_OK) t = status_low(wx.sv->read_block(out, index, (uint16_t)(k * WP6_INDEX_ENTRY), &got));
        if (t == ST_OK && got != k * WP6_INDEX_ENTRY) t = ST_WRITE_FAILED;
        if (t != ST_OK) break;
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t j = first + i;
            const uint8_t* place = places + i * WP6X_PLACEMENT;
            uint8_t* e = index + i * WP6_INDEX_ENTRY;
            uint8_t level = place[0];
            uint32_t offset = end_of_index + (place[1] | (uint32_t)place[2] << 8 | (uint32_t)place[3] << 16 |
                                              (uint32_t)place[4] << 24);
            for (unsigned l = 0; l < level && l < WP6X_LEVELS; ++l) offset += lengths[l];
            uint16_t uses = j < st->entry_room ? st->uses[j] : (uint16_t)(place[5] | place[6] << 8);
            e[2] = (uint8_t)uses, e[3] = (uint8_t)(uses >> 8);
            e[4] = 0, e[5] = 0;
            e[10] = (uint8_t)offset, e[11] = (uint8_t)(offset >> 8), e[12] = (uint8_t)(offset >> 16), e[13] = (uint8_t)(offset >> 24);
        }
        t = status_low(wx.sv->seek(out, at, FILE_WRITE));
        if (t == ST_OK) t = status_low(wx.sv->write_block(out, index, (uint16_t)(k * WP6_INDEX_ENTRY)));
    }
    Status b = status_low(wx.sv->seek(out, back, FILE_WRITE));
    return t == ST_OK ? b : t;
}

static Status assemble()
{
    Wp6ExportState* st = wx.st;
    HostFile* out = wp6x_prefix_file();
    uint32_t lengths[WP6X_LEVELS] = {};
    uint32_t sum = 0;
    for (unsigned i = 0; i < WP6X_LEVELS && st->levels[i]; ++i) sum += lengths[i] = wp6x_tell(st->levels[i]);
    uint32_t end_of_index = WP6_HEADER_SIZE + (uint32_t)WP6_INDEX_ENTRY * (st->packet_count + 1u);
    uint32_t body = end_of_index + sum;
    // The body in place: the document area starts where it stands, less the initial codes that go
    // before it, unless the prefix does not fit below.
    uint32_t codes = initial_length(wp6x_tell(st->body));
    bool fits = st->prefix && codes <= st->body_at && body <= st->body_at - codes;
    if (fits) body = st->body_at - codes;
    Status s = wp6x_poke_word(out, 4, (uint16_t)body);
    Status t = wp6x_poke_word(out, 6, (uint16_t)(body >> 16));
    if (s == ST_OK) s = t;
    if (st->packet_count) {
        uint32_t count = st->packet_count + 1u;
        t = wp6x_poke_word(out, 18, (uint16_t)count);
        if (s == ST_OK) s = t;
        t = wp6x_poke_word(out, 22, (uint16_t)(count * WP6_INDEX_ENTRY));
        if (s == ST_OK) s = t;
        t = wp6x_poke_word(out, 24, (uint16_t)((count * WP6_INDEX_ENTRY) >> 16));
        if (s == ST_OK) s = t;
        // Each entry's offset: the end of the index, the level streams below its own, its place.
        t = st->placements ? status_low(wx.sv->flush_file(st->placements)) : (Status)ST_WRITE_FAILED;
        if (t == ST_OK) t = status_low(wx.sv->seek(st->placements, 0, FILE_REWIND_TEMP));
        if (s == ST_OK) s = t;
        if (t == ST_OK) t = patch_index(out, end_of_index, lengths);
        if (s == ST_OK) s = t;
    }
    if (!st->prefix) {
        t = append_levels(out);
        if (s == ST_OK) s = t;
    }
    t = st->prefix ? place_prefix(body, fits) : append_body();
    return s == ST_OK ? t : s;
}

static Status finish_export(ConvControl* cc)
{
    bind(cc);
    Wp6ExportState* st = wx.st;
    if (!st) return ST_OK;
    Status s = st->status;
    // What the stream left open is closed where it was written, the innermost first: merge codes,
    // links and tables in their own text, then every packet still open.
    if (st->merge_depth) {
        Status t = wp6x_end_open_merge_codes();
        if (s == ST_OK) s = t;
    }
    if (st->columns_deferred) {
        Status t = wp6x_column_deferred_end();
        if (s == ST_OK) s = t;
    }
    Status links = wp6x_close_links();
    if (s == ST_OK) s = links;
    Status tables = wp6x_finish_tables();
    if (s == ST_OK) s = tables;
    while (st->level >= 0) {
        uint16_t top = st->level_info[st->level].packet;
        int8_t before = st->level;
        Status t;
        if (st->subdoc_depth && st->subdocs[st->subdoc_depth - 1].packet == top) {
            // A text the stream never closed keeps its place: it is closed as its end would have.
            const Wp6SubDoc* d = &st->subdocs[st->subdoc_depth - 1];
            uint16_t id;
            if (d->kind == TK_GROUP_NOTE && (st->mode & WP6XM_IN_NOTE)) t = wp6x_group(TK_GROUP_NOTE, d->sub);
            else if (d->kind == TK_GROUP_HF && (st->mode & WP6XM_IN_HF)) t = wp6x_group(TK_GROUP_HF, d->sub);
            else if (d->kind == TK_GROUP_MISC && (st->mode & WP6XM_IN_COMMENT)) t = close_comment();
            else if (d->kind == TK_GROUP_GEN && st->toa_open) t = wp6x_close_authority();
            else if ((d->kind == TK_GROUP_BOXTEXT || d->kind == TK_GROUP_MARK) && st->box_open) t = wp6x_box(st->box_kind);
            else t = wp6x_end_subdoc(&id);
        } else if (wp6x_style_packet_open(top)) {
            t = wp6x_finish_style_packet();
        } else {
            t = wp6x_end_packet();
        }
        if (s == ST_OK) s = t;
        if (st->level >= before) break;  // nothing closed: stop rather than loop
    }
    st->subdoc_depth = 0;
    if (st->initial_open) st->initial_open = false;
    st->current = st->body ? st->body : cc->output;
    Status subdocs = wp6x_close_subdocuments();
    if (s == ST_OK) s = subdocs;
    if (st->define_stream) {
        Status t = wp6x_finish_generated();
        if (s == ST_OK) s = t;
    }
    Status defs = wp6x_finish_definitions();
    if (s == ST_OK) s = defs;
    Status packets = wp6x_finish_definition_packets();
    if (s == ST_OK) s = packets;
    Status t1 = wp6x_finish_initial_codes();
    if (s == ST_OK) s = t1;
    Status t0 = wp6x_finish_styles();
    if (s == ST_OK) s = t0;
    Status pictures = wp6x_finish_pictures();
    if (s == ST_OK) s = pictures;
    if (st->texts_unkept)
        report_loss(cc, ST_LEFT_OUT, st->texts_unkept, "notes, headers or other texts past the 65,534 packets a file indexes");
    if (st->chars_lacking)
        report_loss(cc, ST_CHARS_REPLACED, st->chars_lacking, "characters WordPerfect 6 has no set for, written as spaces");
    st = wx.st;
    Status t = wp6x_finish_page_codes(&st->initial);
    if (s == ST_OK) s = t;
    t = wp6x_resolve_fixups();
    if (s == ST_OK) s = t;
    if (!(st->mode & WP6XM_BARE)) {
        t = document_packet();
        if (s == ST_OK) s = t;
        t = wp6x_finish_fonts();
        if (s == ST_OK) s = t;
        t = assemble();
        if (s == ST_OK) s = t;
    }
    for (unsigned i = 0; i < WP6X_LEVELS; ++i)
        if (st->levels[i]) wx.sv->close_file(&st->levels[i]);
    if (st->body) wx.sv->close_file(&st->body);
    if (st->prefix) wx.sv->close_file(&st->prefix);
    if (st->uses) wx.sv->release((void**)&st->uses);
    if (st->placements) wx.sv->close_file(&st->placements);
    if (st->discard) wx.sv->close_file(&st->discard);
    wp6x_finish_document();
    wp6x_release_names();
    wp6x_finish_outline();
    wp6x_release_platform();
    wp6x_release_fonts();
    if (st->fixups) wx.sv->close_file(&st->fixups);
    t = wp6x_write_waiting();  // the output's last bytes, and any write that failed on the way
    if (s == ST_OK) s = t;
    wx.sv->release(&cc->export_state);
    wx.st = nullptr;
    return s;
}

static Status write_header()
{
    static const uint8_t HEAD[12] = {0xFF, 0x57, 0x50, 0x43, 0, 0, 0, 0, WP6_PRODUCT, WP6_FILE_TYPE, WP6_MAJOR, 0};
    static const uint8_t TAIL[16] = {0, 0, 0x02, 0, 0x01, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0};
    Status s = ST_OK;
    for (uint8_t b : HEAD)
        if (s == ST_OK) s = wp6x_byte(b);
    if (s == ST_OK) s = wp6x_word(wx.cc->options ? wx.cc->options->document_key : 0);
    for (uint8_t b : TAIL)
        if (s == ST_OK) s = wp6x_byte(b);
    return s;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    wx = Wp6Writer();
    bind(cc);
#if WP6X_WIDE
    s_wide = __builtin_cpu_supports("avx2");
#endif
    wx.sv = wp6x_buffer_services(cc->services);
    cc->export_driver->main_callback = wp6x_dispatch;
    cc->export_driver->terminate_callback = finish_export;
    Status s = status_low(wx.sv->allocate(&cc->export_state, sizeof(Wp6ExportState)));
    if (s != ST_OK) return s;
    Wp6ExportState* st = (Wp6ExportState*)cc->export_state;
    wx.st = st;
    st->level = -1;
    st->mode = WP6XM_TOP_OF_PAGE;
    st->left_margin = 1200;
    wp6x_reset_line_slots();
    wp6x_format_init();
    // Pictures, styles and objects are taken; the other bits are read by no filter.
    cc->export_driver->driver_flags |= DRV_PICTURES | DRV_STYLES | DRV_OBJECTS | 0x0040 | 0x0080 | 0x0200;
    if (cc->export_driver->driver_flags & DRV_NO_PREFIX) {
        st->mode |= WP6XM_BARE;
        st->current = cc->output;
        return ST_OK;
    }
    s = wp6x_open_temp(&st->body);
    if (s == ST_OK) {
        st->current = cc->output;
        s = write_header();
    }
    if (s == ST_OK) {
        st->current = st->body;
        s = wp6x_style_pair('!');
        wp6x_watch(st->body, WP6X_IN_PLACE_FROM);
    }
    if (s != ST_OK) {  // the engine calls neither callback now: nothing may be left behind
        if (st->body) wx.sv->close_file(&st->body);
        wx.sv->release(&cc->export_state);
        wx.st = nullptr;
    }
    return s;
}
