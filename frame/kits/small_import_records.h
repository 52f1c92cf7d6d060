// small_import_records.h - what the small imports over small_input_kit do alike: their entry (the
// callbacks, the state block, the kit started) and the fixed token records they fill and put.
#pragma once
#include <stdint.h>

#include "conv.h"

// The entry point's common part: sets the two callbacks, allocates a zero-filled state block of
// `state_size` bytes, binds (the member's bind) and starts the kit; the token starts as an empty
// text run. Returns the allocation's status (nothing else is done when it fails).
Status small_import_begin(ConvControl* cc, uint32_t state_size, DriverCallback main_callback,
                          DriverCallback terminate_callback, void (*bind)(ConvControl*));

// A record of `bytes` data bytes: the pending run is put first, and the kit clears at least that
// much after the next put. Returns the token's data.
uint8_t* record_data(ConvControl* cc, uint16_t bytes);
// Puts the pending run, then the token with this code and sub-code.
void put_record(uint8_t code, uint8_t sub_code);
void put_tab_record(ConvControl* cc, uint8_t kind, int16_t current, int16_t target);  // TK_TAB
void put_char_record(ConvControl* cc, uint8_t number, uint8_t set);                  // TK_EXT_CHAR
// Flips `bit` of *bits and puts the attribute on when it is now set, off when now clear.
void toggle_attribute(uint8_t* bits, uint8_t bit, uint8_t attr);
