// printable_span.h - the length of the run of printable ASCII (0x20-0x7E) that starts a block of
// bytes: sixteen tested at a time where the processor has the vector compares, else eight at a
// time, then byte by byte. For the readers and writers that pass such runs on in one piece.
#pragma once
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The count of bytes from 0x20 to 0x7E at the start of p[0..n), none of them an avoided byte.
// With `four` four bytes are avoided, else two (0, not printable, avoids nothing more).
template <bool four>
static inline uint32_t printable_span_avoiding(const uint8_t* p, uint32_t n, uint8_t avoid, uint8_t avoid2,
                                               uint8_t avoid3, uint8_t avoid4)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), avoided = _mm_set1_epi8((char)avoid),
                  avoided2 = _mm_set1_epi8((char)avoid2), avoided3 = _mm_set1_epi8((char)avoid3),
                  avoided4 = _mm_set1_epi8((char)avoid4);
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + i));
        // As signed bytes, those below 0x20 and those from 0x80 up are less than 0x20.
        __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpeq_epi8(x, del)),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, avoided), _mm_cmpeq_epi8(x, avoided2)));
        if (four) odd = _mm_or_si128(odd, _mm_or_si128(_mm_cmpeq_epi8(x, avoided3), _mm_cmpeq_epi8(x, avoided4)));
        unsigned stops = (unsigned)_mm_movemask_epi8(odd);
        if (stops) return i + (uint32_t)__builtin_ctz(stops);
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, p + i, 8);
        uint64_t a = x ^ (avoid * ones), b = x ^ (avoid2 * ones);  // a zero byte where one stands
        // A byte below 0x20, at 0x7F or above, or avoided sets its high bit here (a borrow or carry
        // can only add a false alarm, which the byte-wise loop settles).
        uint64_t hit = ((x - 0x20 * ones) & ~x) | x | (x + ones) | ((a - ones) & ~a) | ((b - ones) & ~b);
        if (four) {
            uint64_t c = x ^ (avoid3 * ones), d = x ^ (avoid4 * ones);
            hit |= ((c - ones) & ~c) | ((d - ones) & ~d);
        }
        if (hit & highs) break;
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F && p[i] != avoid && p[i] != avoid2 &&
           (!four || (p[i] != avoid3 && p[i] != avoid4)))
        i++;
    return i;
}

static inline uint32_t printable_span(const uint8_t* p, uint32_t n, uint8_t avoid = 0, uint8_t avoid2 = 0)
{
    return printable_span_avoiding<false>(p, n, avoid, avoid2, 0, 0);
}

// The same with four bytes avoided.
static inline uint32_t printable_span4(const uint8_t* p, uint32_t n, uint8_t avoid, uint8_t avoid2, uint8_t avoid3,
                                       uint8_t avoid4)
{
    return printable_span_avoiding<true>(p, n, avoid, avoid2, avoid3, avoid4);
}
