// abi.h - the basic types of the plug-in boundary: statuses, callbacks and the export macro.
// Every filter and the engine share one packed, little-endian ABI. It ships as 32-bit code; the
// native build keeps every field and its width but gives pointers the host's size.
#pragma once
#include <stdint.h>

// XLAT_ABI32 is 1 where pointers are 4 bytes: the shipped layout, whose pointer-bearing records are
// checked at compile time. Nothing but those checks branches on it.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define XLAT_ABI32 1
#else
#define XLAT_ABI32 0
#endif

// Every status is a 32-bit result of which only the low 16 bits count.
typedef uint32_t Status;
static inline uint16_t status_low(Status s) { return (uint16_t)(s & 0xFFFFu); }

#if defined(_WIN32)
#define XLAT_EXPORT extern "C" __declspec(dllexport)
#else
#define XLAT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct ConvControl;
typedef Status (*DriverCallback)(ConvControl* cc);
