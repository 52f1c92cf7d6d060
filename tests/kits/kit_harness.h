// kit_harness.h - a control block of our own for driving the kits directly: the engine's services in
// a private context (fault plan, tracked blocks), temporary input and output, and recorded puts.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "conv.h"
#include "engine_context.h"

struct RecordedToken {
    uint8_t code;
    uint8_t sub_code;
    uint16_t length;
    std::string data;  // the first `kept` bytes of the data buffer at the put
};

struct KitHarness {
    EngineContext ctx;
    EngineContext* previous = nullptr;
    HostServices services{};  // a copy of the engine's table that a test may patch
    ConvControl cc{};
    DriverRecord import_record{}, export_record{};
    TokenRecord token{};
    uint8_t buffer[TOKEN_BUFFER_SIZE] = {};
    std::vector<RecordedToken> puts;
    uint16_t kept = 16;         // data bytes recorded per put
    uint32_t fail_put_at = 0;   // the Nth put returns ST_WRITE_FAILED (1-based; 0 = never)
    void (*on_put)(KitHarness*) = nullptr;  // runs inside every put

    explicit KitHarness(const FaultPlan& faults = FaultPlan());
    ~KitHarness();

    // A state block for the import or export side, allocated through the engine.
    void* allocate_state(bool import_side, uint32_t size);
    // Temporary streams through the services: the input positioned at its start, an empty output.
    void set_input(const std::string& bytes);
    void set_output();
    std::string output_bytes();  // the whole output, without moving its write position
    // Blocks and files still tracked by the private context (the state blocks included).
    size_t live_blocks() const { return ctx.blocks.size(); }
    size_t open_files() const { return ctx.files.size(); }
};

// The harness whose puts are running (the export main callback has no other way to find it).
KitHarness* current_harness();
