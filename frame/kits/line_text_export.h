// line_text_export.h - what the line-oriented text exports (512-byte blocks, double-dot lines) read
// alike from their tokens: the engine's conversion options, a tab stop as a page position, and the
// characters of a paragraph number.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "token_records.h"

// PageDefaults.convert_options (CONV_ bits), 0 without defaults.
uint8_t export_convert_options(const ConvControl* cc);
// Stop i of a tab set as a position from the page's left edge; TABSET_NO_STOP where it is unset.
uint16_t tab_stop_position(const TabSetRecord* r, int i);
// Each character of a 216/1 paragraph number (its text from data+1, token length bytes, or up to
// a zero byte when the length is 0; at most 80): plain bytes as set 0, an extended character
// (EXT_CHAR_MARK, number, set, and an optional closing mark) as itself.
void put_paragraph_number_chars(const TokenRecord* t, void (*put_char)(uint8_t number, uint8_t set));
