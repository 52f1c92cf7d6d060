// rtf_plain_bytes.h - the bytes of RTF body text that stand for themselves (printable ASCII but for
// \ { } and the hyphen), and how many of them start a buffer, for the reader's and writer's text runs.
#pragma once
#include "cpu_wide.h"
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct RtfPlainBytes {
    bool is[256];
    constexpr RtfPlainBytes() : is()
    {
        for (int b = 0x20; b < 0x7F; b++) is[b] = b != '\\' && b != '{' && b != '}' && b != '-';
    }
};
static constexpr RtfPlainBytes k_rtf_plain_bytes;

static inline bool rtf_plain_byte(uint8_t b) { return k_rtf_plain_bytes.is[b]; }

// True when all eight bytes of x are plain: none below 32 or above 126, and none of \ { } -.
static inline bool rtf_eight_plain_bytes(uint64_t x)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t a = x ^ ('\\' * ones), b = x ^ ('{' * ones), c = x ^ ('}' * ones), d = x ^ ('-' * ones);
    uint64_t hit = ((x - 0x20 * ones) & ~x)  // a byte below 32
                   | (x + ones) | x          // a byte above 126
                   | ((a - ones) & ~a) | ((b - ones) & ~b) | ((c - ones) & ~c) | ((d - ones) & ~d);
    return (hit & highs) == 0;
}

// The vector forms below set a lane where its byte may not be plain: below 32 or from 0x80 up
// (signed, those are below 32 too), above 'z' (0x7B to 0x7F: the braces and DEL, but also | and ~,
// which are plain and passed over when found), a backslash or a hyphen.

#if defined(__SSE2__)
// The lanes of the sixteen bytes in x that may not be plain, set whole: as a signed byte x + 5 is
// at least 0x25 for 0x20..0x7A only.
static inline __m128i rtf_not_plain_lanes16(__m128i x)
{
    __m128i o = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(5)), _mm_set1_epi8(0x25));
    return _mm_or_si128(o, _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))));
}
#endif

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define RTF_PLAIN_WIDE 1
#include <immintrin.h>
// The lanes of the thirty-two bytes in x that may not be plain, set whole.
__attribute__((target("avx2"))) static inline __m256i rtf_not_plain_lanes32(__m256i x)
{
    // Moved by 0x60, the bytes from 0x20 to 'z' are the lowest 0x5B signed numbers: one compare
    // finds every byte outside them.
    const __m256i move = _mm256_set1_epi8(0x60), last = _mm256_set1_epi8((char)(0x7A + 0x60)),
                  bs = _mm256_set1_epi8('\\'), hy = _mm256_set1_epi8('-');
    __m256i outside = _mm256_cmpgt_epi8(_mm256_add_epi8(x, move), last);
    return _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpeq_epi8(x, bs), _mm256_cmpeq_epi8(x, hy)));
}
// The same lanes as a mask, a bit a byte.
__attribute__((target("avx2"))) static inline uint32_t rtf_maybe_not_plain32(__m256i x)
{
    return (uint32_t)_mm256_movemask_epi8(rtf_not_plain_lanes32(x));
}

// The plain bytes at the start of from[0..m), m >= 32, thirty-two at a time where the processor has
// the wide vector compares; with `copy`, copied to `to` (room for m bytes) in the stores of their
// loads. The bytes past the last whole thirty-two in one more load, of the last thirty-two, the
// lanes before them (known plain, stored again alike) shifted out. Bytes of to[0..m) past the plain
// ones may be written too. Returns the count.
template <bool copy>
__attribute__((target("avx2"))) static uint32_t rtf_plain_wide(const uint8_t* from, uint32_t m, uint8_t* to)
{
    uint32_t j = 0;
    while (j + 32 <= m) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(from + j));
        if (copy) _mm256_storeu_si256((__m256i*)(to + j), x);
        uint32_t mask = rtf_maybe_not_plain32(x);
        if (!mask) {
            j += 32;
            continue;
        }
        j += (uint32_t)__builtin_ctz(mask);
        if (from[j] != '|' && from[j] != '~') return j;
        j++;
    }
    if (j == m) return m;
    __m256i x = _mm256_loadu_si256((const __m256i*)(from + m - 32));
    if (copy) _mm256_storeu_si256((__m256i*)(to + m - 32), x);
    for (uint32_t mask = rtf_maybe_not_plain32(x) >> (32 - (m - j)); mask; mask &= mask - 1) {
        uint32_t k = j + (uint32_t)__builtin_ctz(mask);
        if (from[k] != '|' && from[k] != '~') return k;
    }
    return m;
}
static inline uint32_t rtf_plain_prefix_wide(const uint8_t* from, uint32_t m)
{
    return rtf_plain_wide<false>(from, m, nullptr);
}
static inline uint32_t rtf_plain_copy_wide(const uint8_t* from, uint32_t m, uint8_t* to)
{
    return rtf_plain_wide<true>(from, m, to);
}
static const bool k_rtf_plain_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

// The number of plain bytes at the start of from[0..m): thirty-two or sixteen at a time where the
// processor has the vector compares, else eight at a time, then byte by byte.
static inline uint32_t rtf_plain_prefix(const uint8_t* from, uint32_t m)
{
#if defined(RTF_PLAIN_WIDE)
    if (m >= 32 && k_rtf_plain_wide) return rtf_plain_prefix_wide(from, m);
#endif
    uint32_t j = 0;
#if defined(__SSE2__)
    while (j + 16 <= m) {
        unsigned mask = (unsigned)_mm_movemask_epi8(rtf_not_plain_lanes16(_mm_loadu_si128((const __m128i*)(from + j))));
        if (!mask) {
            j += 16;
            continue;
        }
        j += (uint32_t)__builtin_ctz(mask);
        if (from[j] != '|' && from[j] != '~') return j;
        j++;
    }
#endif
    for (uint64_t x; j + 8 <= m && (memcpy(&x, from + j, 8), rtf_eight_plain_bytes(x));) j += 8;
    while (j < m && rtf_plain_byte(from[j])) j++;
    return j;
}

