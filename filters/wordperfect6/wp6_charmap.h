// wp6_charmap.h - WordPerfect 6 characters to the neutral character sets (set << 8 | number).
// A character with no neutral counterpart becomes the space of set 0.
#pragma once
#include <stdint.h>

uint16_t wp6_map_char(uint8_t set, uint8_t number);

enum : uint8_t { WP6_LAST_SET = 14 };  // the character sets WordPerfect 6 has: 0..14

// A neutral character to one or two WordPerfect 6 characters (set << 8 | number); returns the count,
// 0 for a character of a set WordPerfect 6 does not have.
unsigned wp6_unmap_char(uint8_t set, uint8_t number, uint16_t out[2]);
