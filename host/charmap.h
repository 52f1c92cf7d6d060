// charmap.h - mapping between code pages and the neutral character sets.
// Pages 437, 850, 1250..1257, 10000 (single-byte), 932, 934, 936, 938, 949, 950 (double-byte) and
// 1200 (Unicode code units); docs/character-sets.md.
#pragma once
#include <stdint.h>

// Neutral character (set << 8 | number) for a byte or lead << 8 | trail of the code page;
// 0x0020 (a blank) when the code has no mapping. Codes below 0x80 are ASCII in set 0 on every page.
uint16_t charmap_to_neutral(uint16_t code_page, uint16_t code);
// Code of the code page for a neutral character (above 255 = two bytes, lead byte high);
// 0x0020 when unmapped. Set 0 numbers below 0x80 are written as they are on every page.
uint16_t charmap_from_neutral(uint16_t code_page, uint8_t set, uint8_t number);
// The same, with *found false when the page has no such character (and 0x0020 came back in its place).
uint16_t charmap_from_neutral_found(uint16_t code_page, uint8_t set, uint8_t number, bool* found);
// Whether the page has tables; any other page maps ASCII only.
bool charmap_supports(uint16_t code_page);
// The pages of documents the engine holds as a text ("437, 850, ..."; not the Unicode page the
// filters use inside), cut to fit `size` bytes.
void charmap_describe_pages(char* out, unsigned size);
// For double-byte pages: is this byte a lead byte? Always false for other pages.
bool charmap_is_lead_byte(uint16_t code_page, uint8_t byte);
