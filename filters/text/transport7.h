// transport7.h - the 7-bit transport encoding shared by its encoder and decoder.
// A byte with bit 7 set is "&" and its low seven bits; a value below 0x27 or 0x7F is "#" and
// the value XOR 0x40; anything else stands for itself. Lines end in CR LF after 80 characters.
#pragma once
#include <stdint.h>

enum : uint8_t {
    T7_HIGH = '&',        // the next value has bit 7 set
    T7_ESCAPE = '#',      // the next character is a value XOR 0x40
    T7_FLIP = 0x40,
    T7_FIRST_PLAIN = 0x27,
    T7_DELETE = 0x7F,
};
enum : uint32_t { T7_LINE_LENGTH = 80 };
