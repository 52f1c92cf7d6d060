// wp5_formula.h - WordPerfect 5.1 table-cell formulas: file form (postfix, packed decimal) and the
// neutral infix form of TableCellRecord, in both directions.
#pragma once
#include <stdint.h>

#include "abi.h"
#include "token_records_table.h"

typedef Status (*Wp5Allocate)(void**, uint32_t);
typedef Status (*Wp5Release)(void**);

// The `file_length` file bytes at cell->formula become the neutral form there, with its length in
// cell->formula_length (0 when the formula cannot be read or the work area is not available).
void wp5_decode_formula(TableCellRecord* cell, uint16_t file_length, Wp5Allocate allocate, Wp5Release release);

// Rewrites the neutral formula of `length` bytes at `formula` (at most CELL_FORMULA_MAX bytes) into
// the file form; returns its length, or 0 when the formula cannot be written.
uint16_t wp5_encode_formula(uint8_t* formula, uint16_t length);
