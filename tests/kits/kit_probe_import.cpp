// kit_probe_import.cpp - test-only import filter built on the small import kit. It reads a tiny markup:
// text, "\n" hard return, "*" bold on/off, "<" ">" a header, "{" "}" a note, "~c" an extended character.
// Format code 1 reads the input as 512-byte blocks whose first two bytes are links.
#include "conv.h"
#include "small_input_kit.h"
#include "tokens.h"

#pragma pack(push, 1)
struct ProbeState {
    uint8_t bold;
    SmallInputState kit;
};
#pragma pack(pop)

static const SmallInputConfig k_config = {offsetof(ProbeState, kit), 5, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, 0,
                                          nullptr};

static ProbeState* state(ConvControl* cc) { return (ProbeState*)cc->import_state; }

static void handle(ConvControl* cc, uint8_t b)
{
    switch (b) {
    case '\n':
        flush_text();
        emit_token(TK_HARD_RETURN, 0);
        break;
    case '*':
        state(cc)->bold ? emit_attribute_off(ATTR_BOLD) : emit_attribute_on(ATTR_BOLD);
        state(cc)->bold ^= 1;
        break;
    case '<':
    case '>':
    case '{':
    case '}': {
        flush_text();  // a bracket: data byte 0 is 1 at the opening, 0 at the closing
        cc->token->data[0] = (b == '<' || b == '{') ? 1 : 0;
        emit_token(b == '<' || b == '>' ? TK_GROUP_HF : TK_GROUP_NOTE, 0);
        break;
    }
    case '~': {
        uint8_t c = get_byte();
        if (!small_input_state()->read_status) emit_char(c);
        break;
    }
    default:
        append_text(b);
    }
}

static Status convert_document(ConvControl* cc)
{
    small_input_bind(cc, &k_config);
    while (!small_input_state()->read_status) {
        uint8_t b = get_byte();
        if (small_input_state()->read_status) break;
        handle(cc, b);
    }
    return small_input_state()->read_status;
}

// The last run goes out here, as plain-text readers do; a put that fails now is still reported.
static Status finish(ConvControl* cc)
{
    small_input_bind(cc, &k_config);
    flush_text();
    Status st = small_input_state()->put_status;
    finish_import(cc);
    return st;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    Status st = cc->services->allocate(&cc->import_state, sizeof(ProbeState));
    if (status_low(st)) return st;
    small_input_bind(cc, &k_config);
    small_input_init();
    small_input_state()->block_mode = cc->import_driver->format_code == 1;
    return ST_OK;
}
