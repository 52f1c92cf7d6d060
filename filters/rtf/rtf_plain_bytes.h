// rtf_plain_bytes.h - the bytes of RTF body text that stand for themselves (printable ASCII but for
// \ { } and the hyphen), and how many of them start a buffer, for the reader's and writer's text runs.
#pragma once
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

// The number of plain bytes at the start of from[0..m): sixteen at a time where the processor has
// the vector compares, else eight at a time, then byte by byte.
static inline uint32_t rtf_plain_prefix(const uint8_t* from, uint32_t m)
{
    uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), bs = _mm_set1_epi8('\\'),
                  ob = _mm_set1_epi8('{'), cb = _mm_set1_epi8('}'), hy = _mm_set1_epi8('-');
    while (j + 16 <= m) {
        __m128i x = _mm_loadu_si128((const __m128i*)(from + j));
        // Signed, bytes from 0x80 up are below 0x20 too.
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpeq_epi8(x, del)),
                                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, bs), _mm_cmpeq_epi8(x, ob)),
                                                _mm_or_si128(_mm_cmpeq_epi8(x, cb), _mm_cmpeq_epi8(x, hy))));
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        if (mask) return j + (uint32_t)__builtin_ctz(mask);
        j += 16;
    }
#endif
    for (uint64_t x; j + 8 <= m && (memcpy(&x, from + j, 8), rtf_eight_plain_bytes(x));) j += 8;
    while (j < m && rtf_plain_byte(from[j])) j++;
    return j;
}
