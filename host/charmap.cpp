// charmap.cpp - mapping between code pages and the neutral character sets (ASCII only so far).
#include "charmap.h"

uint16_t charmap_to_neutral(uint16_t code_page, uint16_t code) { return code < 0x80 ? code : 0x20; }

uint16_t charmap_from_neutral(uint16_t code_page, uint8_t set, uint8_t number)
{
    return set == 0 && number < 0x80 ? number : 0x20;
}

bool charmap_supports(uint16_t code_page) { return true; }

bool charmap_is_lead_byte(uint16_t code_page, uint8_t byte) { return false; }
