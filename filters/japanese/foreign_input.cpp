// foreign_input.cpp - the signature kit bound, for one look, to a space in a reader's state.
#include "foreign_input.h"

#include "kits/foreign_signature.h"
#include "small_input_kit.h"

static_assert(sizeof(SmallInputState) <= FOREIGN_INPUT_SPACE, "the kit's words fit the reader's space");

const char* foreign_input(ConvControl* cc, uint16_t space_offset)
{
    // Unbuffered, read byte by byte: the reader's own reading starts afresh after the look.
    static SmallInputConfig config;
    config = SmallInputConfig{space_offset, 8, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, 0, nullptr};
    small_input_bind(cc, &config);
    small_input_init();
    return foreign_signature();
}
