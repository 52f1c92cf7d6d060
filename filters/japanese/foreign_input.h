// foreign_input.h - whether the input of a headerless reader of this family starts as another
// format's file, through the signature kit the other headerless readers use. The kit reads through
// the small input kit, whose words the reader keeps in a space of its state for this look alone;
// the input is left at its start.
#pragma once
#include <stdint.h>

#include "conv.h"

enum : uint16_t { FOREIGN_INPUT_SPACE = 64 };

// What the input looks like ("a PDF document"), or null. space_offset: where in the reader's
// state block its FOREIGN_INPUT_SPACE bytes for the kit lie.
const char* foreign_input(ConvControl* cc, uint16_t space_offset);
