// small_import_records.cpp - the small imports' common entry and their fixed token records.
#include "small_import_records.h"

#include "small_input_kit.h"
#include "token_records.h"
#include "tokens.h"

// Starts a small import and puts its fixed records: record_data sends the pending text run and
// returns the token's data, the caller fills it, and put_record sends it.
Status small_import_begin(ConvControl* cc, uint32_t state_size, DriverCallback main_callback,
                          DriverCallback terminate_callback, void (*bind)(ConvControl*))
{
    HostServices* sv = cc->services;
    cc->import_driver->main_callback = main_callback;
    cc->import_driver->terminate_callback = terminate_callback;
    Status st = status_low(sv->allocate(&cc->import_state, state_size));
    if (st) return st;
    // Must precede small_input_init, which finds the state block through the bound conversion.
    bind(cc);
    small_input_init();
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    return ST_OK;
}

uint8_t* record_data(ConvControl* cc, uint16_t bytes)
{
    // Comes before clear_size is raised, because a put resets it to the default.
    flush_text();
    SmallInputState* k = small_input_state();
    if (k->clear_size < bytes) k->clear_size = bytes;
    return cc->token->data;
}

void put_record(uint8_t code, uint8_t sub_code)
{
    // After record_data the run is already empty, so this leaves the filled data alone.
    flush_text();
    emit_token(code, sub_code);
}

void put_tab_record(ConvControl* cc, uint8_t kind, int16_t current, int16_t target)
{
    TabData* t = (TabData*)record_data(cc, sizeof(TabData));
    t->kind = kind;
    t->current = current;
    t->target = target;
    put_record(TK_TAB, 0);
}

void put_char_record(ConvControl* cc, uint8_t number, uint8_t set)
{
    ExtCharData* d = (ExtCharData*)record_data(cc, sizeof(ExtCharData));
    d->number = number;
    d->set = set;
    put_record(TK_EXT_CHAR, 0);
}

void toggle_attribute(uint8_t* bits, uint8_t bit, uint8_t attr)
{
    *bits ^= bit;
    // Tests the flipped value: 0x05 with bit 0x04 becomes 0x01, so off.
    if (*bits & bit) emit_attribute_on(attr);
    else emit_attribute_off(attr);
}
