// printable_run.h - the length of a run of printable ASCII, measured sixteen bytes at a time where
// the machine allows, for the writers that put such runs as one piece; and the same measure taken
// as the run is copied into a writer's block.
#pragma once
#include "cpu_wide.h"
#include <stdint.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// The count of printable ASCII bytes (0x20..0x7E) that start b, at most limit; *visible when one of
// them is not a blank.
static inline unsigned printable_prefix(const uint8_t* b, unsigned limit, bool* visible)
{
    unsigned k = 0;
    bool seen = false;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8((char)0x80), low = _mm_set1_epi8((char)(0x1F ^ 0x80)),
                  high = _mm_set1_epi8((char)(0x7F ^ 0x80)), blank = _mm_set1_epi8(' ');
    for (; k + 16 <= limit; k += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k));
        __m128i y = _mm_xor_si128(x, flip);  // signed order of the unsigned bytes
        unsigned ok = (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(y, low), _mm_cmplt_epi8(y, high)));
        unsigned blanks = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, blank));
        if (ok != 0xFFFF) {
            unsigned first = (unsigned)__builtin_ctz(~ok);
            if (((1u << first) - 1u) & ~blanks) seen = true;
            *visible = seen;
            return k + first;
        }
        if (~blanks & 0xFFFF) seen = true;
    }
    if (k < limit && limit >= 16) {
        // The last bytes: the 16 that end at the limit, those before k shifted out.
        unsigned base = limit - 16, skip = k - base;
        __m128i x = _mm_loadu_si128((const __m128i*)(b + base));
        __m128i y = _mm_xor_si128(x, flip);
        unsigned ok = (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(y, low), _mm_cmplt_epi8(y, high)));
        unsigned blanks = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, blank));
        ok >>= skip;  // the bits past the limit are clear: a stop
        unsigned first = (unsigned)__builtin_ctz(~ok);
        if (first > 16 - skip) first = 16 - skip;
        if (((1u << first) - 1u) & ~(blanks >> skip)) seen = true;
        *visible = seen;
        return k + first;
    }
#endif
    while (k < limit && b[k] >= 0x20 && b[k] < 0x7F) seen |= b[k++] > ' ';
    *visible = seen;
    return k;
}

// The count of printable ASCII bytes (0x20..0x7E) that start b, at most limit.
static inline unsigned printable_length(const uint8_t* b, unsigned limit)
{
    unsigned k = 0;
#if defined(__SSE2__)
    // A byte plus one, as a signed byte, is above 0x20 for 0x20..0x7E alone: 0x7F and the bytes
    // above it wrap below zero.
    const __m128i one = _mm_set1_epi8(1), low = _mm_set1_epi8(0x20);
    // Thirty-two at a time while both halves are printable, then the half that is not.
    for (; k + 32 <= limit; k += 32) {
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k)), y = _mm_loadu_si128((const __m128i*)(b + k + 16));
        __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low), _mm_cmpgt_epi8(_mm_add_epi8(y, one), low));
        if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    }
    for (; k + 16 <= limit; k += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k));
        unsigned ok = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low));
        if (ok != 0xFFFF) return k + (unsigned)__builtin_ctz(~ok);
    }
    if (k < limit && limit >= 16) {
        // The last bytes: the 16 that end at the limit, those before k shifted out.
        unsigned skip = k - (limit - 16);
        __m128i x = _mm_loadu_si128((const __m128i*)(b + limit - 16));
        unsigned ok = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low));
        ok = (ok >> skip) | (0xFFFFu << (16 - skip));  // past the limit: printable, cut below
        unsigned first = ok == 0xFFFFu ? 16 - skip : (unsigned)__builtin_ctz(~ok);
        return k + (first < 16 - skip ? first : 16 - skip);
    }
#endif
    while (k < limit && b[k] >= 0x20 && b[k] < 0x7F) k++;
    return k;
}

#if defined(__SSE2__)
// The printable bytes (0x20..0x7E) at the start of b[0..n), n >= 16, counted as they are copied to
// `to` thirty-two, then sixteen at a time: a piece is stored before it is tested, so bytes past the
// count may be copied too (the caller ignores them). Nothing is read or stored past n: the last
// sixteen bytes are taken together, those before k being known printable.
static inline unsigned printable_copy(const uint8_t* b, unsigned n, uint8_t* to)
{
    // A byte plus one, as a signed byte, is above 0x20 for 0x20..0x7E alone.
    const __m128i one = _mm_set1_epi8(1), low = _mm_set1_epi8(0x20);
    unsigned k = 0;
    for (; k + 32 <= n; k += 32) {  // thirty-two at a time while both halves are printable
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k)), y = _mm_loadu_si128((const __m128i*)(b + k + 16));
        _mm_storeu_si128((__m128i*)(to + k), x);
        _mm_storeu_si128((__m128i*)(to + k + 16), y);
        __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low), _mm_cmpgt_epi8(_mm_add_epi8(y, one), low));
        if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    }
    for (; k + 16 <= n; k += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(b + k));
        _mm_storeu_si128((__m128i*)(to + k), x);
        unsigned ok = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low));
        if (ok != 0xFFFF) return k + (unsigned)__builtin_ctz(~ok);
    }
    if (k == n) return n;
    __m128i x = _mm_loadu_si128((const __m128i*)(b + n - 16));
    _mm_storeu_si128((__m128i*)(to + n - 16), x);
    unsigned ok = (unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), low)) >> (16 - (n - k));
    unsigned bad = ~ok & ((1u << (n - k)) - 1u);
    return bad ? k + (unsigned)__builtin_ctz(bad) : n;
}
#endif

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define PRINTABLE_WIDE 1

// printable_copy thirty-two bytes at a time, n >= 32. With `records`, the byte rec is stored there
// at the same places as the text is in `to` (n bytes of room there too): the one-byte record of
// each character, set in the same pass.
template <bool records>
__attribute__((target("avx2"))) static unsigned printable_copy_wide(const uint8_t* b, unsigned n, uint8_t* to,
                                                                    uint8_t* rto, uint8_t rec)
{
    const __m256i one = _mm256_set1_epi8(1), low = _mm256_set1_epi8(0x20), r = _mm256_set1_epi8((char)rec);
    unsigned k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(b + k));
        _mm256_storeu_si256((__m256i*)(to + k), x);
        if (records) _mm256_storeu_si256((__m256i*)(rto + k), r);
        unsigned ok = (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(x, one), low));
        if (ok != 0xFFFFFFFFu) return k + (unsigned)__builtin_ctz(~ok);
    }
    if (k == n) return n;
    __m256i x = _mm256_loadu_si256((const __m256i*)(b + n - 32));
    _mm256_storeu_si256((__m256i*)(to + n - 32), x);
    if (records) _mm256_storeu_si256((__m256i*)(rto + n - 32), r);
    unsigned ok = (unsigned)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(x, one), low)) >> (32 - (n - k));
    unsigned bad = ~ok & ((1u << (n - k)) - 1u);
    return bad ? k + (unsigned)__builtin_ctz(bad) : n;
}

static const bool k_printable_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif
