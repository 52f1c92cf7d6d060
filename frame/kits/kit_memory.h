// kit_memory.h - clears and copies of a size known only when they run, done by the C library's
// routines. For a size it knows a bound of, the compiler writes the string instruction (rep stos,
// rep movs) in place, which takes tens of cycles to start: more than the few bytes most tokens
// and writes have cost the library's routine.
#pragma once
#include <stddef.h>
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
