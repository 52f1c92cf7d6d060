// inline_hints.h - the compiler hints of the hot paths: a rare path kept out of line (its caller's
// common path then saves no registers for it), a small helper always inlined. Empty where the
// compiler has no such attribute.
#pragma once

#if defined(__GNUC__)
#define XLAT_NOINLINE __attribute__((noinline))
#define XLAT_ALWAYS_INLINE __attribute__((always_inline))
#else
#define XLAT_NOINLINE
#define XLAT_ALWAYS_INLINE
#endif
