// transport7_encode.cpp - export filter that turns any byte stream into the 7-bit transport form.
// It runs alone: its main callback converts the whole input in one call, without tokens.
#include "conv.h"
#include "transport7.h"

#pragma pack(push, 1)
struct EncoderState {
    uint8_t end_flag;    // a read failed
    uint8_t write_flag;  // a write failed
    uint32_t column;     // characters since the last CR LF
};
#pragma pack(pop)
static_assert(sizeof(EncoderState) == 6, "encoder state is 6 bytes");

static ConvControl* s_cc;
static Status (*s_read_byte)(HostFile*, uint8_t*);
static Status (*s_write_byte)(HostFile*, uint16_t);
static Status (*s_allocate)(void**, uint32_t);
static Status (*s_release)(void**);

static EncoderState* state() { return (EncoderState*)s_cc->export_state; }

static bool write_failed(uint8_t ch) { return status_low(s_write_byte(s_cc->output, ch)) != ST_OK; }

// Writes one encoded character, and CR LF after every 80. A failed line end counts as a failed
// write too: dropping it silently would leave a damaged file reported as converted.
static void put_char(uint8_t ch)
{
    EncoderState* st = state();
    if (write_failed(ch)) {
        st->write_flag = 1;
        return;
    }
    if (++st->column == T7_LINE_LENGTH) {
        if (write_failed('\r') || write_failed('\n')) st->write_flag = 1;
        st->column = 0;
    }
}

static void put_value(uint8_t v)
{
    if (v < T7_FIRST_PLAIN || v == T7_DELETE) {
        put_char(T7_ESCAPE);
        if (!state()->write_flag) put_char(v ^ T7_FLIP);
    } else {
        put_char(v);
    }
}

static Status dispatch_token(ConvControl* cc)
{
    s_cc = cc;
    EncoderState* st = state();
    while (!st->write_flag) {
        uint8_t b;
        Status rs = s_read_byte(cc->input, &b);
        if (status_low(rs) != ST_OK) {
            // Only the end of the input ends the encoding normally; another read failure is passed
            // on, or a truncated file would be reported as converted.
            st->end_flag = 1;
            return status_low(rs) == ST_END_OF_INPUT ? (Status)ST_END_OF_INPUT : rs;
        }
        if (b & 0x80) {
            put_char(T7_HIGH);
            if (st->write_flag) break;
        }
        put_value(b & 0x7F);
    }
    return ST_WRITE_FAILED;
}

static Status finish_export(ConvControl* cc)
{
    s_release(&cc->export_state);
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    s_cc = cc;
    s_read_byte = cc->services->read_byte;
    s_write_byte = cc->services->write_byte;
    s_allocate = cc->services->allocate;
    s_release = cc->services->release;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    return s_allocate(&cc->export_state, sizeof(EncoderState));
}
