// ww_builtin_styles.h - the table of the built-in Word for Windows styles (codes 0 and 222..255).
// Character deltas are the bytes after their count byte; paragraph deltas the codes after the
// style byte and the six line-layout bytes.
#pragma once
#include <stdint.h>

enum : uint8_t { WW_BUILTIN_STYLES = 35 };

struct WwBuiltinStyle {
    uint8_t code;
    const char* name;
    uint8_t chp2_length;
    uint8_t chp2[11];
    uint8_t chp1_length;
    uint8_t chp1[8];
    uint8_t para_length;
    uint8_t para[16];
};

extern const WwBuiltinStyle kWwBuiltinStyles[WW_BUILTIN_STYLES];

// Table index of a built-in code; WW_BUILTIN_STYLES for a user style.
static inline uint8_t ww_builtin_index(uint8_t code)
{
    uint8_t k = (uint8_t)(256 - code);
    return code == 0 ? 0 : k < WW_BUILTIN_STYLES ? k : (uint8_t)WW_BUILTIN_STYLES;
}
