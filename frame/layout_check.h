// layout_check.h - compile-time checks of packed record layouts.
// LAYOUT_AT(Record, field, offset) and LAYOUT_SIZE(Record, size) fail the build on any drift.
#pragma once
#include <stddef.h>

#define LAYOUT_AT(S, f, o) static_assert(offsetof(S, f) == (o), #S "." #f " is not at +" #o)
#define LAYOUT_SIZE(S, n) static_assert(sizeof(S) == (n), #S " is not " #n " bytes")
