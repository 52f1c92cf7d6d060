// kit_probe_export.cpp - test-only export filter built on the small export kit. It writes text and
// returns, "*" for attributes, "&set,number;" for extended characters, a header collected into an
// 8-byte buffer and written as "<...>" at its end, and notes to the scratch file, appended at the end.
#include "conv.h"
#include "small_output_kit.h"
#include "tokens.h"

// Turns tokens into readable text through the small export kit. XlatDrvrInitTo installs the two
// callbacks and allocates the state; each callback binds the kit to the control block before using
// it, because calls such as put_byte take no context. The helpers return nothing: dispatch_token
// reports output_status() once its token is written. Note text is routed to the scratch file as it
// arrives and joins the output in finish.
enum : uint16_t { HEADER_ROOM = 8 };

#pragma pack(push, 1)
struct ProbeState {
    SmallOutputState out;
    uint8_t header[HEADER_ROOM];
};
#pragma pack(pop)

// The number comes first in the parameters but second in the text: number 5 in set 1 is written as
// "&1,5;".
static void put_char(uint8_t number, uint8_t set)
{
    put_byte('&');
    put_decimal(set);
    put_byte(',');
    put_decimal(number);
    put_byte(';');
}

static const SmallOutputConfig k_config = {offsetof(ProbeState, out), HEADER_ROOM, SOK_WORD_MSB, SOK_DECIMAL_16BIT,
                                           0, put_char, nullptr};

static void put_text(const char* s)
{
    while (*s) put_byte((uint8_t)*s++);
}

static void bracket(ConvControl* cc, TokenRecord* t)
{
    ProbeState* st = (ProbeState*)cc->export_state;
    bool opening = t->data[0] == 1;
    if (t->code == TK_GROUP_NOTE) {
        if (opening) {
            // The route changes before the opening mark and, at the end, after the closing one, so
            // both marks stay with the note text in the scratch file.
            route_to_scratch(true);
            put_text("[note:");
        } else {
            put_byte(']');
            route_to_scratch(false);
        }
        return;
    }
    if (opening) {
        collect_begin(st->header);
        return;
    }
    // Collecting has to end before "<" is written, or the bracket itself could be collected into
    // the header buffer.
    uint16_t n = collect_end();
    put_byte('<');
    for (uint16_t i = 0; i < n; i++) put_byte(st->header[i]);
    put_byte('>');
}

static Status dispatch_token(ConvControl* cc)
{
    small_output_bind(cc, &k_config);
    TokenRecord* t = cc->token;
    if (skip_region_toggle(t->code, t->sub_code)) return output_status();
    switch (t->code) {
    case TK_TEXT:
        // The length is the token's own claim, so the loop also stops at the buffer's size.
        for (uint16_t i = 0; i < t->length && i < TOKEN_BUFFER_SIZE; i++) put_byte(t->data[i]);
        break;
    case TK_HARD_RETURN:
        put_byte('\n');
        break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF:
        put_byte('*');
        break;
    case TK_EXT_CHAR:
        put_ext_char();
        break;
    case TK_GROUP_HF:
    case TK_GROUP_NOTE:
        bracket(cc, t);
        break;
    default:
        break;
    }
    return output_status();
}

static Status finish(ConvControl* cc)
{
    small_output_bind(cc, &k_config);
    // The notes have to be appended before finish_export ends the export.
    append_scratch();
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    return cc->services->allocate(&cc->export_state, sizeof(ProbeState));
}
