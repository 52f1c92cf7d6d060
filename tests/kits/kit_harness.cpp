// kit_harness.cpp - the control block, private engine context and recording export side of the kit tests.
#include "kit_harness.h"

#include <stdlib.h>

#include "engine.h"
#include "host_file.h"

// Gives tests a control block over the engine's services in a context of its own, so the kits can
// be called without a full conversion. The constructor makes that context current and sets this
// pointer, through which record_put finds where to store each put; the destructor reclaims what is
// left, restores the previous context and clears the pointer. Because the pointer is shared, only
// one harness may be alive at a time.
static KitHarness* g_harness;

KitHarness* current_harness() { return g_harness; }

static Status record_put(ConvControl* cc)
{
    KitHarness* h = g_harness;
    RecordedToken t;
    t.code = cc->token->code;
    t.sub_code = cc->token->sub_code;
    t.length = cc->token->length;
    // Copies `kept` bytes whatever the token's length, so stale bytes after the data are visible
    // to a test; kept must not exceed TOKEN_BUFFER_SIZE.
    t.data.assign((const char*)cc->token->data, h->kept);
    h->puts.push_back(t);
    if (h->on_put) h->on_put(h);
    // The put is recorded before it fails, so the size is its 1-based number: with fail_put_at = 2
    // the second put fails and later ones succeed again.
    return h->fail_put_at && h->puts.size() == h->fail_put_at ? (Status)ST_WRITE_FAILED : (Status)ST_OK;
}

KitHarness::KitHarness(const FaultPlan& faults)
{
    ctx.faults = faults;
    ctx.cc = &cc;
    previous = engine_context();
    engine_enter(&ctx);
    g_harness = this;
    services = *host_services();
    token.data = buffer;
    export_record.main_callback = record_put;
    cc.token = &token;
    cc.import_driver = &import_record;
    cc.export_driver = &export_record;
    cc.services = &services;
}

KitHarness::~KitHarness()
{
    uint32_t blocks = 0, files = 0;
    engine_reclaim(&ctx, &blocks, &files);
    engine_leave(previous);
    g_harness = nullptr;
}

void* KitHarness::allocate_state(bool import_side, uint32_t size)
{
    void** slot = import_side ? &cc.import_state : &cc.export_state;
    FaultPlan saved = ctx.faults;
    ctx.faults = FaultPlan();  // the state block itself is not one of the kit's allocations
    services.allocate(slot, size);
    ctx.faults = saved;
    // Restarting the count makes fail_allocation = 1 mean the kit's own first allocation.
    ctx.allocations = 0;
    return *slot;
}

void KitHarness::set_input(const std::string& bytes)
{
    FaultPlan saved = ctx.faults;
    ctx.faults = FaultPlan();  // filling the input is not one of the kit's writes
    services.open_file(&cc.input, nullptr, FILE_WRITE);
    // The block length is 16 bits, so the input must stay below 65536 bytes.
    if (!bytes.empty()) services.write_block(cc.input, bytes.data(), (uint16_t)bytes.size());
    services.seek(cc.input, 0, FILE_REWIND_TEMP);
    ctx.faults = saved;
    ctx.writes = ctx.reads = 0;
}

void KitHarness::set_output() { services.open_file(&cc.output, nullptr, FILE_WRITE); }

std::string KitHarness::output_bytes()
{
    EngineFile* f = (EngineFile*)cc.output;
    std::string out(f->length, '\0');
    host_file_read_at(f, 0, (uint8_t*)&out[0], f->length);
    return out;
}
