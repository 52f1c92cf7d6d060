// wordstar_import_signature.cpp - the look at the first bytes of the input for another format's
// signature. The foreign_signature kit reads through the small input kit, which the reader binds
// here, over the engine's own reads, before its buffered reader opens the input; the kit's names
// stay out of the reader's other files.
#include <stddef.h>

#include "foreign_signature.h"
#include "wordstar_import.h"

static const SmallInputConfig WS_SIGNATURE_KIT = {
    (uint16_t)offsetof(WsImportState, signature_kit), 0, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, 0, nullptr,
};

const char* ws_foreign_signature(ConvControl* cc)
{
    small_input_bind(cc, &WS_SIGNATURE_KIT);
    small_input_init();
    return foreign_signature();
}
