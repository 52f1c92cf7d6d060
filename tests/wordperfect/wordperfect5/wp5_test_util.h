// wp5_test_util.h - fixtures for the WordPerfect 5.x import tests: small documents built from the
// file's own layouts, and conversions through the engine into the token trace.
#pragma once
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "test_support.h"
#include "tokens.h"

std::string le16(uint16_t v);
std::string le32(uint32_t v);
// A variable-length group: code, sub-code, length, content, length, sub-code, code.
std::string wp5_group(uint8_t code, uint8_t sub, const std::string& content);

struct Wp5Packet {
    uint16_t type;
    std::string data;
    uint32_t length_override = 0xFFFFFFFF;  // index length other than the data's size
};
struct Wp5Doc {
    std::string body;
    std::vector<Wp5Packet> packets;
    uint8_t minor = 1;
    uint8_t file_type = 0x0A;
    uint16_t key = 0;
};
// Header, one index block per four packets, the packets, then the body.
std::string wp5_file(const Wp5Doc& doc);

struct TraceRun {
    Status status = 0;
    std::string trace;  // the token_trace lines
    ConversionResult result;
};
struct TraceOptions {
    uint16_t format = 0;        // import format code; 0 = the filter's main variant
    bool flags_set = false;     // export record flags
    uint16_t export_flags = 0;
    bool no_prefix = false;
};
TraceRun wp5_trace_file(const std::string& path, const TraceOptions& options = TraceOptions());
TraceRun wp5_trace_bytes(const std::string& file, const TraceOptions& options = TraceOptions());

// The trace without the page-default and prefix lines: only what the body put.
std::vector<std::string> trace_lines(const std::string& trace);
std::string data_dir();
bool have_tool(const std::string& name);
