// ccb_arg_kit.cpp - puts and reads of the control-block-first helpers; each keeps its status in
// the filter's state so that a loop can stop at the first failure.
#include "ccb_arg_kit.h"

#include <string.h>

#include "token_records_doc.h"
#include "tokens.h"

// Puts the gathered run from its own buffer, so that the engine buffer keeps what a caller may
// have filled for the token that follows.
void ccb_flush_run(ConvControl* cc)
{
    CcbStateHead* h = ccb_head(cc);
    if (!h->run_count) return;
    TokenRecord* t = cc->token;
    uint8_t* engine_buffer = t->data;
    t->data = h->run;
    t->code = TK_TEXT;
    t->sub_code = 0;
    t->length = h->run_count;
    h->run_count = 0;
    ccb_keep(cc, cc->services->put_token(cc));
    t->data = engine_buffer;
    t->length = 0;
}

void ccb_put_char(ConvControl* cc, uint16_t neutral)
{
    uint8_t* d = ccb_head(cc)->data;
    if (neutral < 256) {
        d[0] = (uint8_t)neutral;
        ccb_emit_token(cc, TK_TEXT, 0, 1);
    } else {
        d[0] = ext_char_number(neutral);
        d[1] = ext_char_set(neutral);
        ccb_emit_token(cc, TK_EXT_CHAR, 0, 2);
    }
}

Status ccb_put_picture(ConvControl* cc, const uint8_t* head, unsigned head_length, HostFile* source, uint16_t format)
{
    HostServices* sv = cc->services;
    HostFile* tmp = nullptr;
    Status st = sv->open_file(&tmp, nullptr, FILE_WRITE);
    if (status_low(st)) return st;
    for (unsigned i = 0; i < head_length && !status_low(st); i++) st = sv->write_byte(tmp, head[i]);
    if (!status_low(st) && source) st = sv->copy_file(source, tmp, 0);
    if (!status_low(st)) st = sv->flush_file(tmp);
    if (!status_low(st)) st = sv->seek(tmp, 0, FILE_REWIND_TEMP);
    if (status_low(st)) {
        sv->close_file(&tmp);
        return st;
    }
    uint8_t* d = ccb_head(cc)->data;
    PictureStreamRef* ref = (PictureStreamRef*)d;
    HostFile** var = &tmp;
    memcpy(&ref->handle_var, &var, sizeof var);
    ref->count = 1;
    ref->format = format;
    TokenRecord* t = cc->token;
    t->code = TK_GROUP_DOC;
    t->sub_code = TK_DOC_PICTURE;
    t->length = sizeof *ref;
    st = sv->put_token(cc);
    memset(d, 0, sizeof *ref);
    if (tmp) sv->close_file(&tmp);  // the export did not take it
    return st;
}

Status ccb_open_run(ConvControl* cc)
{
    CcbStateHead* h = ccb_head(cc);
    if (h->run) return ST_OK;
    void* block = nullptr;
    Status st = cc->services->allocate(&block, TK_TEXT_MAX);
    if (status_low(st)) return st;
    h->run = (uint8_t*)block;
    h->run_count = 0;
    return ST_OK;
}

void ccb_close_run(ConvControl* cc)
{
    CcbStateHead* h = ccb_head(cc);
    if (!h || !h->run) return;
    void* block = h->run;
    cc->services->release(&block);
    h->run = nullptr;
    h->run_count = 0;
}

void ccb_text_byte(ConvControl* cc, uint8_t b)
{
    CcbStateHead* h = ccb_head(cc);
    if (!h->run) {
        h->data[0] = b;
        ccb_emit_token(cc, TK_TEXT, 0, 1);
        return;
    }
    if (h->run_count >= TK_TEXT_MAX) ccb_flush_run(cc);
    h->run[h->run_count++] = b;
}

void ccb_emit_token(ConvControl* cc, uint8_t code, uint8_t sub_code, uint16_t length)
{
    if (ccb_head(cc)->run_count) ccb_flush_run(cc);
    TokenRecord* t = cc->token;
    t->code = code;
    t->sub_code = sub_code;
    t->length = length;
    ccb_keep(cc, cc->services->put_token(cc));
    // The token record may have been pointed elsewhere for the put: clear the kit's own buffer
    // (a character's one or two bytes without a call).
    uint8_t* d = ccb_head(cc)->data;
    if (length <= 2) {
        if (length) d[0] = 0;
        if (length == 2) d[1] = 0;
    } else {
        memset(d, 0, length);
    }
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
