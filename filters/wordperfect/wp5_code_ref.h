// wp5_code_ref.h - WordPerfect 5.x code-reference numbers (token 217/8), for the reader and the writer.
// A number is 0xFBxx or 0xFCxx; 0 means "no number".
#pragma once
#include <stdint.h>

// The number of the function code `code` whose first following byte is `next` (ignored below 0xC0).
uint16_t wp5_lookup_code_ref(uint8_t code, uint8_t next);
// The function code and sub-code that a number stands for; false when the number is unknown.
bool wp5_lookup_code_number(uint16_t number, uint8_t* code, uint8_t* sub);
