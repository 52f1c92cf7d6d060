// kit_probe_queued_import.cpp - test-only import filter built on queued token emission. Its markup:
// text, "\n" hard return, "[" ... "]" a story deferred into list 1, "|" a decision point that replays it.
#include "conv.h"
#include "queued_emit.h"
#include "tokens.h"

#pragma pack(push, 1)
// Reads the markup a byte at a time and emits tokens through the queued kit, which puts them at
// once or, while deferral is on, holds them in list 1. Plain bytes gather at text_ptr, and the
// other markup bytes flush that run first so it keeps its place. convert_document loops until a
// read or a token gives a non-zero status, which is also how the end of input arrives; finish then
// puts the last run and frees everything.
struct ProbeState {
    HostFile* unused_stream;  // the one-handle form restores into it; the probe hands over no streams
    QueuedEmitState q;
};
#pragma pack(pop)

static const QueuedEmitConfig k_config = {offsetof(ProbeState, q), 1, 2, 8, 0,
                                          {offsetof(ProbeState, unused_stream), offsetof(ProbeState, unused_stream)}};

static Status handle(ConvControl*, uint8_t b)
{
    QueuedEmitState* q = queued_state();
    switch (b) {
    case '\n': {
        Status st = flush_text();
        return st ? st : emit_token(TK_HARD_RETURN, 0, 0);
    }
    case '[':
    case ']': {
        // Flushing before the switch sends each run the right way: in "A[x]B|" the A is put at
        // once, x goes into the list, and B is put before x is replayed.
        Status st = flush_text();
        set_deferral(b == '[');
        select_deferral_list(1);
        return st;
    }
    case '|': {
        Status st = flush_text();
        queued_state()->pending_lists = 1;
        // The replay runs even when the flush failed; the flush's status, being the earlier one,
        // is returned.
        Status replayed = replay_pending_lists();
        return st ? st : replayed;
    }
    default:
        // A full run is flushed before the next byte is stored, so a run never grows past
        // TK_TEXT_MAX.
        if (q->text_ptr - q->text_start >= TK_TEXT_MAX) {
            Status st = flush_text();
            if (st) return st;
        }
        *queued_state()->text_ptr++ = b;
        return ST_OK;
    }
}

static Status convert_document(ConvControl* cc)
{
    queued_bind(cc, &k_config);
    for (;;) {
        uint8_t b = 0;
        Status st = status_low(cc->services->read_byte(cc->input, &b));
        if (st) return st;
        st = handle(cc, b);
        if (st) return st;
    }
}

static Status finish(ConvControl* cc)
{
    queued_bind(cc, &k_config);
    // With an unclosed "[" deferral is still on here. Left on, it would send the last run into a
    // list that is freed two lines later, and the text would be lost.
    set_deferral(false);
    Status st = flush_text();
    // The lists are reached through the state block, so they are released before it.
    release_deferred_lists();
    cc->services->release(&cc->import_state);
    return st;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(ProbeState));
    if (status_low(st)) return st;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    queued_bind(cc, &k_config);
    return ST_OK;
}
