// abi.h - the basic types of the plug-in boundary: statuses, callbacks and the export macro.
// Every filter and the engine share one 32-bit, packed, little-endian ABI.
#pragma once
#include <stdint.h>

static_assert(sizeof(void*) == 4, "the plug-in ABI is 32-bit: build with -m32 or the i686 cross compiler");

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
