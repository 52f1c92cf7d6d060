// transport7_decode.cpp - import filter that turns the 7-bit transport form back into bytes.
// It runs alone: its main callback converts the whole input in one call, without tokens.
// CR and LF are ignored wherever they stand, also inside an escape.
#include "conv.h"
#include "loss_report.h"
#include "transport7.h"

#pragma pack(push, 1)
struct DecoderState {
    uint8_t end_flag;    // a read failed
    uint8_t write_flag;  // a write failed
};
#pragma pack(pop)

static ConvControl* s_cc;
static Status (*s_read_byte)(HostFile*, uint8_t*);
static Status (*s_write_byte)(HostFile*, uint16_t);
static Status (*s_allocate)(void**, uint32_t);
static Status (*s_release)(void**);

// The next character that is neither CR nor LF; the read's status otherwise.
static Status next_char(uint8_t* ch)
{
    for (;;) {
        Status st = s_read_byte(s_cc->input, ch);
        if (status_low(st) != ST_OK) return st;
        if (*ch != '\r' && *ch != '\n') return ST_OK;
    }
}

// End of input ends the conversion normally; inside an escape the bytes decoded so far are kept
// and the cut is reported as a loss. Any other read failure is passed on as it came.
static Status read_failure(Status st, bool inside_escape)
{
    ((DecoderState*)s_cc->import_state)->end_flag = 1;
    if (status_low(st) != ST_END_OF_INPUT) return st;
    if (inside_escape) report_loss(s_cc, ST_BAD_FORMAT, 1, "input ends inside an escape, its byte left out");
    return ST_END_OF_INPUT;
}

static Status convert_document(ConvControl* cc)
{
    s_cc = cc;
    DecoderState* st = (DecoderState*)cc->import_state;
    if (st->write_flag) return ST_WRITE_FAILED;
    for (;;) {
        uint8_t ch, value;
        Status rs = next_char(&ch);
        if (status_low(rs) != ST_OK) return read_failure(rs, false);
        uint8_t high = 0;
        if (ch == T7_HIGH) {
            high = 0x80;
            rs = next_char(&ch);
            if (status_low(rs) != ST_OK) return read_failure(rs, true);
        }
        if (ch == T7_ESCAPE) {
            rs = next_char(&ch);
            if (status_low(rs) != ST_OK) return read_failure(rs, true);
            value = ch ^ T7_FLIP;
        } else {
            value = ch;
        }
        if (status_low(s_write_byte(cc->output, value | high)) != ST_OK) {
            st->write_flag = 1;
            return ST_WRITE_FAILED;
        }
    }
}

static Status finish_import(ConvControl* cc)
{
    s_release(&cc->import_state);
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    s_cc = cc;
    s_read_byte = cc->services->read_byte;
    s_write_byte = cc->services->write_byte;
    s_allocate = cc->services->allocate;
    s_release = cc->services->release;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    return s_allocate(&cc->import_state, sizeof(DecoderState));
}
