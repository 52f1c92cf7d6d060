// sjis_letters.h - the Greek and Cyrillic letters of the JIS grid (rows 6 and 7) read as the neutral
// Greek (set 8) and Cyrillic (set 10) letters. The engine's code page 932 gives them as positions of
// its grid sets, which other writers do not take for those letters; the writers of this family map
// the neutral letters to these rows, so a letter written and read back comes back as itself.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "tokens.h"

enum : uint8_t { NEUTRAL_GREEK_SET = 8, NEUTRAL_CYRILLIC_SET = 10 };

// The neutral letter of a Shift-JIS code of rows 6 and 7, 0 for any other code.
static inline uint16_t sjis_letter(uint16_t code)
{
    // Alpha to Omega in the grid's order; each small letter follows its capital in the neutral set.
    static const uint8_t k_greek[24] = {0,  2,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24,
                                        26, 28, 30, 32, 34, 36, 40, 42, 44, 46, 48, 50};
    if (code >= 0x839F && code <= 0x83B6) return ext_char_word(NEUTRAL_GREEK_SET, k_greek[code - 0x839F]);
    if (code >= 0x83BF && code <= 0x83D6) return ext_char_word(NEUTRAL_GREEK_SET, (uint8_t)(k_greek[code - 0x83BF] + 1));
    // The 33 Cyrillic letters in the grid's order, capital and small side by side.
    if (code >= 0x8440 && code <= 0x8460) return ext_char_word(NEUTRAL_CYRILLIC_SET, (uint8_t)(2 * (code - 0x8440)));
    if (code >= 0x8470 && code <= 0x8491 && code != 0x847F)
        return ext_char_word(NEUTRAL_CYRILLIC_SET, (uint8_t)(2 * (code - 0x8470 - (code > 0x847F ? 1 : 0)) + 1));
    return 0;
}

// A Shift-JIS code as the neutral character the readers of this family give it.
static inline uint16_t sjis_char_in(ConvControl* cc, uint16_t code)
{
    uint16_t n = sjis_letter(code);
    return n ? n : cc->services->map_char_in(cc, code);
}
