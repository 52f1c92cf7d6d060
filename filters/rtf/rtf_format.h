// rtf_format.h - what the RTF reader and writer share about the format itself.
// Control words are known by a key, the sum of the squares of their lower-case letters.
#pragma once
#include <stdint.h>

// Adds one letter of a control word to its key; upper and lower case give the same key.
static inline uint32_t rtf_key_add(uint32_t key, uint8_t letter)
{
    uint32_t c = (uint32_t)(letter | 0x20);
    return key + c * c;
}

static inline bool rtf_is_letter(uint8_t b)
{
    uint8_t c = (uint8_t)(b | 0x20);
    return c >= 'a' && c <= 'z';
}

// Value of a hexadecimal digit, or -1.
static inline int rtf_hex_value(uint8_t b)
{
    if (b >= '0' && b <= '9') return b - '0';
    uint8_t c = (uint8_t)(b | 0x20);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Twips to 1/1200 inch as RTF lengths are converted: divided by 6, then multiplied by 5.
static inline uint16_t rtf_twips_to_units(uint16_t twips) { return (uint16_t)((uint16_t)(twips / 6u) * 5u); }

// The page and margin defaults of an RTF document, in twips.
enum : uint16_t {
    RTF_PAPER_WIDTH = 12240,
    RTF_PAPER_HEIGHT = 15840,
    RTF_MARGIN_LR = 1800,
    RTF_MARGIN_TB = 1440,
    RTF_DEFAULT_TAB = 720,
};

// The key of a control word written as a literal, for comparisons in the reader.
static constexpr uint32_t rtf_key(const char* word, uint32_t key = 0)
{
    return *word ? rtf_key(word + 1, key + (uint32_t)(*word | 0x20) * (uint32_t)(*word | 0x20)) : key;
}
