// ccb_arg_kit.cpp - puts and reads of the control-block-first helpers; each keeps its status in
// the filter's state so that a loop can stop at the first failure.
#include "ccb_arg_kit.h"

#include <string.h>

void ccb_emit_token(ConvControl* cc, uint8_t code, uint8_t sub_code, uint16_t length)
{
    TokenRecord* t = cc->token;
    t->code = code;
    t->sub_code = sub_code;
    t->length = length;
    ccb_keep(cc, cc->services->put_token(cc));
    // The token record may have been pointed elsewhere for the put: clear the kit's own buffer.
    memset(ccb_head(cc)->data, 0, length);
}

uint8_t ccb_get_byte(ConvControl* cc, HostFile* file)
{
    uint8_t b = 0;
    ccb_keep(cc, cc->services->read_byte(file, &b));
    return b;
}

uint16_t ccb_read_word(ConvControl* cc, HostFile* file)
{
    uint16_t w = 0;
    ccb_keep(cc, cc->services->read_word_lsb(file, &w));
    return w;
}

uint32_t ccb_read_dword(ConvControl* cc, HostFile* file)
{
    uint32_t d = 0;
    ccb_keep(cc, cc->services->read_dword_lsb(file, &d));
    return d;
}
