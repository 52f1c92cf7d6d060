// charmap.h - mapping between code pages and the neutral character sets.
#pragma once
#include <stdint.h>

// Neutral character (set << 8 | number) for a byte or lead << 8 | trail of the code page;
// 0x0020 (a blank) when the code has no mapping.
uint16_t charmap_to_neutral(uint16_t code_page, uint16_t code);
// Code of the code page for a neutral character (above 255 = two bytes, lead byte high);
// 0x0020 when unmapped.
uint16_t charmap_from_neutral(uint16_t code_page, uint8_t set, uint8_t number);
bool charmap_supports(uint16_t code_page);
bool charmap_is_lead_byte(uint16_t code_page, uint8_t byte);
