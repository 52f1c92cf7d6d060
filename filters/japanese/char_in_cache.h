// char_in_cache.h - the import code page's mapping of character codes, remembered for the codes met
// most recently: a document's characters repeat, and the engine's look-up costs a table search each.
// The mapping is a function of the code page alone, which the readers using this set once at entry.
#pragma once
#include <stdint.h>

#include "conv.h"

enum : uint16_t { CHAR_IN_SLOTS = 512 };

// Kept in the filter's state; all zero is empty.
struct CharInCache {
    uint32_t key[CHAR_IN_SLOTS];  // 0x10000 | code of the mapping held, 0 none
    uint16_t value[CHAR_IN_SLOTS];
};

static inline uint16_t char_in_cached(ConvControl* cc, CharInCache* c, uint16_t code)
{
    unsigned slot = (unsigned)(code ^ (code >> 9)) & (CHAR_IN_SLOTS - 1);
    uint32_t key = 0x10000u | code;
    if (c->key[slot] == key) return c->value[slot];
    uint16_t n = cc->services->map_char_in(cc, code);
    c->key[slot] = key;
    c->value[slot] = n;
    return n;
}
