// kit_memory.h - clears and copies of a size known only when they run, done by the C library's
// routines. For a size it knows a bound of, the compiler writes the string instruction (rep stos,
// rep movs) in place, which takes tens of cycles to start: more than the few bytes most tokens
// and writes have cost the library's routine.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The size goes through an empty asm, so that the compiler knows no bound of it and calls the library.
static inline void kit_clear(void* p, size_t n)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(n));
#endif
    memset(p, 0, n);
}

static inline void kit_copy(void* to, const void* from, size_t n)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(n));
#endif
    memcpy(to, from, n);
}

// Zeroes the n bytes at p and no others: up to 32 bytes (most tokens' records, many words) in at
// most two overlapping stores of each width, without the call; longer runs by the library.
static inline void kit_clear_data(uint8_t* p, uint32_t n)
{
    if (n > 32) {
        kit_clear(p, n);
    } else if (n >= 16) {
        const uint64_t z[2] = {0, 0};
        memcpy(p, z, 16);
        memcpy(p + n - 16, z, 16);
    } else if (n >= 8) {
        const uint64_t z = 0;
        memcpy(p, &z, 8);
        memcpy(p + n - 8, &z, 8);
    } else if (n >= 4) {
        const uint32_t z = 0;
        memcpy(p, &z, 4);
        memcpy(p + n - 4, &z, 4);
    } else if (n > 0) {
        p[0] = 0;
        p[n / 2] = 0;
        p[n - 1] = 0;
    }
}
