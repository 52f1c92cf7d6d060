// ww_import_scan.h - the wide scan of the text readers: the first byte of a stretch that a vector
// test picks out, thirty-two lanes at a time, where the processor has the wide vector compares.
#pragma once
#include "cpu_wide.h"
#include <stdint.h>

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define WW_SCAN_WIDE 1
#include <immintrin.h>

// The first byte of p from i on, below n (i + 32 or more), whose lane odd(x) sets for the thirty-two
// bytes x it is in, or n: sixty-four bytes at a time while none is set; fewer than thirty-two left,
// the thirty-two that end at n, whose lanes before i are known clear. Odd is a function object whose
// call has the wide compares too, inlined here.
template <class Odd>
__attribute__((target("avx2"))) static inline uint32_t ww_first_odd_wide(const uint8_t* p, uint32_t i, uint32_t n,
                                                                         Odd odd)
{
    while (i + 64 <= n) {
        __m256i lx = odd(_mm256_loadu_si256((const __m256i*)(p + i)));
        __m256i ly = odd(_mm256_loadu_si256((const __m256i*)(p + i + 32)));
        if (_mm256_movemask_epi8(_mm256_or_si256(lx, ly))) {
            uint32_t m = (uint32_t)_mm256_movemask_epi8(lx);
            if (m) return i + (uint32_t)__builtin_ctz(m);
            return i + 32 + (uint32_t)__builtin_ctz((uint32_t)_mm256_movemask_epi8(ly));
        }
        i += 64;
    }
    if (i + 32 <= n) {
        uint32_t m = (uint32_t)_mm256_movemask_epi8(odd(_mm256_loadu_si256((const __m256i*)(p + i))));
        if (m) return i + (uint32_t)__builtin_ctz(m);
        i += 32;
    }
    if (i >= n) return n;
    uint32_t at = n - 32;
    uint32_t m = (uint32_t)_mm256_movemask_epi8(odd(_mm256_loadu_si256((const __m256i*)(p + at)))) >> (i - at);
    return m ? i + (uint32_t)__builtin_ctz(m) : n;
}

#endif
