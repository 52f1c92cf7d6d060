// ccb_arg_kit.h - helpers shared by the Japanese readers that take the control block first and
// reach the filter's state through ConvControl.import_state on every call.
#pragma once
#include "conv.h"

// Every state of a filter using the kit begins with this head.
#pragma pack(push, 1)
struct CcbStateHead {
    uint8_t* data;       // TokenRecord.data, copied at entry
    Status status;       // the first non-zero status of a read or put, else 0
    uint8_t* run;        // text bytes gathered into one run (ccb_open_run), or null
    uint16_t run_count;  // bytes waiting in it
};
#pragma pack(pop)

static inline CcbStateHead* ccb_head(ConvControl* cc) { return (CcbStateHead*)cc->import_state; }
static inline void ccb_keep(ConvControl* cc, Status st)
{
    if (status_low(st) && !status_low(ccb_head(cc)->status)) ccb_head(cc)->status = st;
}

// Puts the token whose data the caller filled, then clears `length` bytes of the buffer. A text
// run gathered by ccb_text_byte goes out first.
void ccb_emit_token(ConvControl* cc, uint8_t code, uint8_t sub_code, uint16_t length);
// The run buffer of ccb_text_byte, from the engine; without it every byte is a run of its own.
Status ccb_open_run(ConvControl* cc);
void ccb_close_run(ConvControl* cc);
// One byte of character set 0 into the text run; the run is put when it is full or before any
// other token.
void ccb_text_byte(ConvControl* cc, uint8_t b);
void ccb_flush_run(ConvControl* cc);
uint8_t ccb_get_byte(ConvControl* cc, HostFile* file);
uint16_t ccb_read_word(ConvControl* cc, HostFile* file);
uint32_t ccb_read_dword(ConvControl* cc, HostFile* file);
// A neutral character put as a one-byte text run or an extended character.
void ccb_put_char(ConvControl* cc, uint16_t neutral);
// A picture handed to the export as a temporary stream of the bytes head[0..head_length) and the
// rest of source from where it stands (nothing of it when source is null), in picture format
// `format`. Returns the put's status (ST_NO_PICTURE when the export takes none) or the failure that
// kept it from being made; the stream is closed when the export has not taken it.
Status ccb_put_picture(ConvControl* cc, const uint8_t* head, unsigned head_length, HostFile* source, uint16_t format);
// 0.1 mm to 1/1200 inch, the remainder dropped.
static inline uint16_t ccb_convert_units(uint32_t tenths_mm) { return (uint16_t)(tenths_mm * 1200u / 254u); }
