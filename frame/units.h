// units.h - converters between the token stream's 1/1200 inch and twips or tenths of a millimetre.
// Each form keeps its own order of operations, because the rounding shows in the output; a filter uses
// the form its format calls for. Divisions truncate toward zero; 16-bit results keep their low 16 bits.
#pragma once
#include <stdint.h>

// Twips (1/1440 inch) to 1/1200 inch, multiply first: x * 5 / 6 with a 32-bit product.
static inline uint16_t twips_to_units_mul(uint16_t x) { return (uint16_t)((uint32_t)x * 5u / 6u); }
static inline int16_t twips_to_units_mul_signed(int16_t x) { return (int16_t)((int32_t)x * 5 / 6); }

// Twips to 1/1200 inch, divide first: (x / 6) * 5 in 16 bits.
static inline uint16_t twips_to_units_div(uint16_t x) { return (uint16_t)((uint16_t)(x / 6u) * 5u); }
static inline int16_t twips_to_units_div_signed(int16_t x) { return (int16_t)((int16_t)(x / 6) * 5); }

// 1/1200 inch to twips, divide first: (x / 5) * 6 in 16 bits.
static inline uint16_t units_to_twips_div(uint16_t x) { return (uint16_t)((uint16_t)(x / 5u) * 6u); }
static inline int16_t units_to_twips_div_signed(int16_t x) { return (int16_t)((int16_t)(x / 5) * 6); }

// Tenths of a millimetre to 1/1200 inch: x * 1200 / 254.
static inline uint16_t mm10_to_units(uint16_t x) { return (uint16_t)((uint32_t)x * 1200u / 254u); }

// Quarter units (1/40 mm) to 1/1200 inch: ((10 * x) / 40) * 1200 / 254.
static inline uint16_t mm40_to_units(uint16_t x)
{
    return (uint16_t)(((uint32_t)x * 10u / 40u) * 1200u / 254u);
}

// 1/1200 inch to tenths of a millimetre: x * 254 / 1200.
static inline uint16_t units_to_mm10(uint16_t x) { return (uint16_t)((uint32_t)x * 254u / 1200u); }

// 1/1200 inch to tenths of a millimetre, rounded up by one unit first: (x + 1) * 254 / 1200.
static inline uint16_t units_to_mm10_up(uint16_t x) { return (uint16_t)(((uint32_t)x + 1u) * 254u / 1200u); }
