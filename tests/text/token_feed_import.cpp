// token_feed_import.cpp - test-only import filter that puts the tokens listed in its input file.
// Each token: code, sub-code, 16-bit length, 16-bit count of data bytes, the data bytes.
#include <string.h>

#include "conv.h"

// XlatDrvrInitFr allocates this, convert_document adds one per token handed on, even if the put
// failed, and finish_import releases it.
struct FeedState {
    uint32_t tokens;
};

static Status read_u8(ConvControl* cc, uint8_t* out) { return cc->services->read_byte(cc->input, out); }

// Low byte first, as TokenFeed::token writes it: bytes 2C 01 give 300. The value is stored even
// when a read fails, so callers check the status.
static Status read_u16(ConvControl* cc, uint16_t* out)
{
    uint8_t lo = 0, hi = 0;
    Status st = read_u8(cc, &lo);
    if (status_low(st) == ST_OK) st = read_u8(cc, &hi);
    *out = (uint16_t)(lo | hi << 8);
    return st;
}

// Ends when no further code byte can be read and returns that read's status; input that breaks off
// inside a token gives ST_BAD_FORMAT.
static Status convert_document(ConvControl* cc)
{
    for (;;) {
        uint8_t code, sub;
        uint16_t length, count;
        Status st = read_u8(cc, &code);
        if (status_low(st) != ST_OK) return st;
        // The count is checked before the loop below, which stores that many bytes in the token's
        // data.
        if (status_low(read_u8(cc, &sub)) || status_low(read_u16(cc, &length)) || status_low(read_u16(cc, &count)) ||
            count > TOKEN_BUFFER_SIZE)
            return ST_BAD_FORMAT;
        TokenRecord* tk = cc->token;
        for (uint16_t i = 0; i < count; ++i)
            if (status_low(read_u8(cc, &tk->data[i])) != ST_OK) return ST_BAD_FORMAT;
        tk->code = code;
        tk->sub_code = sub;
        tk->length = length;
        st = cc->services->put_token(cc);
        // Cleared even after a failed put, so a shorter next token carries no leftover bytes.
        cc->services->clear_memory(tk->data, count);
        tk->length = 0;
        ((FeedState*)cc->import_state)->tokens++;
        if (status_low(st) != ST_OK) return st;
    }
}

static Status finish_import(ConvControl* cc) { return cc->services->release(&cc->import_state); }

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(FeedState));
    if (status_low(st) != ST_OK) return st;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    return ST_OK;
}
