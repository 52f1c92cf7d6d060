// printable_span.h - the length of the run of printable ASCII (0x20-0x7E) that starts a block of
// bytes: sixteen tested at a time where the processor has the vector compares, else eight at a
// time, then byte by byte. For the readers and writers that pass such runs on in one piece.
#pragma once
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The count of bytes from 0x20 to 0x7E at the start of p[0..n), none of them `avoid` or `avoid2`
// (the default, 0, is not printable: it avoids nothing more).
static inline uint32_t printable_span(const uint8_t* p, uint32_t n, uint8_t avoid = 0, uint8_t avoid2 = 0)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), avoided = _mm_set1_epi8((char)avoid),
                  avoided2 = _mm_set1_epi8((char)avoid2);
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + i));
        // As signed bytes, those below 0x20 and those from 0x80 up are less than 0x20.
        __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpeq_epi8(x, del)),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, avoided), _mm_cmpeq_epi8(x, avoided2)));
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
        if ((((x - 0x20 * ones) & ~x) | x | (x + ones) | ((a - ones) & ~a) | ((b - ones) & ~b)) & highs) break;
    }
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F && p[i] != avoid && p[i] != avoid2) i++;
    return i;
}
