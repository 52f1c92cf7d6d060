// rtfx_hostile_import.cpp - test import filter that puts every token code and sub-code (not 127, 252/8,
// 252/21) with its data filled from the input file, twice around a text run and a hard return.
#include <string.h>

#include "conv.h"
#include "tokens.h"

static ConvControl* s_cc;

static Status put(uint8_t code, uint8_t sub, const uint8_t* fill, uint16_t length)
{
    TokenRecord* t = s_cc->token;
    t->code = code;
    t->sub_code = sub;
    t->length = length;
    memcpy(t->data, fill, TOKEN_BUFFER_SIZE);
    Status s = s_cc->services->put_token(s_cc);
    memset(t->data, 0, TOKEN_BUFFER_SIZE);
    t->length = 0;
    return status_low(s);
}

static Status convert(ConvControl* cc)
{
    static uint8_t fill[TOKEN_BUFFER_SIZE];
    static const uint8_t text[TOKEN_BUFFER_SIZE] = {'t'};
    uint16_t got = 0;
    memset(fill, 0, sizeof fill);
    cc->services->read_block(cc->input, fill, TOKEN_BUFFER_SIZE, &got);
    for (int code = 0; code < 256; ++code) {
        // 127 is a code the Word and RTF writers reject as text.
        if (!token_is_code((uint8_t)code) || code == TK_TEXT || code == TK_RESERVED_7F) continue;
        int subs = token_is_group((uint8_t)code) ? 26 : 1;
        for (int sub = 0; sub < subs; ++sub) {
            if (code == TK_GROUP_DOC && (sub == TK_DOC_PICTURE || sub == TK_DOC_OBJECT)) continue;
            Status s;
            if ((s = put((uint8_t)code, (uint8_t)sub, fill, TOKEN_BUFFER_SIZE)) ||
                (s = put(TK_TEXT, 0, text, 1)) || (s = put((uint8_t)code, (uint8_t)sub, fill, TOKEN_BUFFER_SIZE)) ||
                (s = put(TK_HARD_RETURN, 0, text, 0)))
                return s;
        }
    }
    return ST_END_OF_INPUT;
}

static Status finish(ConvControl*) { return ST_OK; }

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    s_cc = cc;
    cc->import_driver->main_callback = convert;
    cc->import_driver->terminate_callback = finish;
    return ST_OK;
}
