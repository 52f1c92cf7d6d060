// layout_check.h - compile-time checks of packed record layouts.
// LAYOUT_AT(Record, field, offset) and LAYOUT_SIZE(Record, size) fail the build on any drift.
#pragma once
#include <stddef.h>
#include "abi.h"

#define LAYOUT_AT(S, f, o) static_assert(offsetof(S, f) == (o), #S "." #f " is not at +" #o)
#define LAYOUT_SIZE(S, n) static_assert(sizeof(S) == (n), #S " is not " #n " bytes")

// The same checks for records that hold pointers: they apply to the shipped 32-bit layout only.
#if XLAT_ABI32
#define LAYOUT_AT_PTR(S, f, o) LAYOUT_AT(S, f, o)
#define LAYOUT_SIZE_PTR(S, n) LAYOUT_SIZE(S, n)
#else
#define LAYOUT_AT_PTR(S, f, o) static_assert(true, "")
#define LAYOUT_SIZE_PTR(S, n) static_assert(true, "")
#endif
