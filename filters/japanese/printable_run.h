// printable_run.h - the length of a run of printable ASCII, measured sixteen bytes at a time where
// the machine allows, for the writers that put such runs as one piece.
#pragma once
#include <stdint.h>
#if defined(__SSE2__)
#include <emmintrin.h>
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
