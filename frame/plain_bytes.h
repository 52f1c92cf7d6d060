// plain_bytes.h - whether a whole run of bytes is printable ASCII, tested sixteen bytes at a time
// where the processor has the vector compares: for the writers that put such a run out in one piece
// and take any other byte by byte.
#pragma once
#include <stdint.h>

#include "inline_hints.h"
#include "kits/printable_span.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Whether from[0..n) is all printable ASCII (0x20..0x7E) and holds no `avoid` (0 avoids nothing
// more; 0x7E, the last printable byte, ends the range a byte lower instead of a compare of its own):
// sixty-four, then sixteen bytes a step, the last sixteen taken again ending at n, so that no byte
// past n is read; a run shorter than sixteen byte by byte. `avoid` is a constant in every caller:
// the tests it does not need fold away.
static XLAT_ALWAYS_INLINE inline bool all_printable(const uint8_t* from, uint16_t n, uint8_t avoid)
{
#if defined(__SSE2__)
    if (n >= 16) {
        const bool narrow = avoid == 0x7E, compare = avoid && !narrow;
        // As a signed byte, x + k is at least 0x20 + k for 0x20..0x7F - k only.
        const char k = narrow ? 2 : 1;
        const __m128i add = _mm_set1_epi8(k), low = _mm_set1_epi8((char)(0x20 + k));
        const __m128i avoided = _mm_set1_epi8((char)avoid);
        auto odd = [&](const uint8_t* p) {
            __m128i x = _mm_loadu_si128((const __m128i*)p);
            __m128i o = _mm_cmplt_epi8(_mm_add_epi8(x, add), low);
            return compare ? _mm_or_si128(o, _mm_cmpeq_epi8(x, avoided)) : o;
        };
        const uint8_t *p = from, *end = from + n;
        __m128i any = _mm_setzero_si128();
        for (; end - p >= 64; p += 64) {
            __m128i a = _mm_or_si128(odd(p), odd(p + 16)), b = _mm_or_si128(odd(p + 32), odd(p + 48));
            any = _mm_or_si128(any, _mm_or_si128(a, b));
        }
        for (; end - p >= 16; p += 16) any = _mm_or_si128(any, odd(p));
        if (p < end) any = _mm_or_si128(any, odd(end - 16));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    return printable_span(from, n, avoid) == n;
}
