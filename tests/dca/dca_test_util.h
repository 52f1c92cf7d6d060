// dca_test_util.h - DCA fixtures for the tests, written from the format's own tables: structured
// fields, control sequences, whole documents in the three forms, and conversions through the engine.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

std::string be16(uint16_t v);
std::string ebcdic(const std::string& ascii);  // code page 500
// A structured field or format-unit parameter: LL, class, type, flag 0, body.
std::string field(uint8_t cls, uint8_t type, const std::string& body = std::string());
// A control sequence: 0x2B, class, length (itself, the function and the parameters), function.
std::string seq(uint8_t cls, uint8_t fn, const std::string& params = std::string());

// The parameters of a plain format unit: page layout, line format, tab stops.
struct DcaLayout {
    uint16_t width = 12240, depth = 15840, first_baseline = 1680, last_baseline = 14400;
    uint16_t font_id = 11, char_width = 144, left = 1440, right = 10800, line_height = 240;
    uint8_t font_type = 1, spacing = 2, flow = 1, justify = 1;
    bool point_size_tail = false;  // the optional colour and point-size tails, 12 points
    std::vector<uint16_t> tab_columns = {6, 11, 16};
};
std::string page_layout(const DcaLayout& l, bool block = false);
std::string line_format(const DcaLayout& l, bool block = false);
std::string tab_stops(const DcaLayout& l, bool block = false);

// A structured-field document: prologue, the primary unit (with `extra` parameters after the three
// plain ones), then `body` (text groups, units) and the closing fields.
std::string dca_document(const std::string& body, const DcaLayout& l = DcaLayout(), const std::string& extra = "");
std::string text_group(const std::string& digits, const std::string& units);  // E1 04 + units
std::string text_unit(const std::string& text);  // E8 07

// The 512-byte block file: blocks of content (each given without its two link bytes), the chain
// records being in blocks of their own.
struct DcaBlock {
    std::string content;  // at most 510 bytes
};
std::string block_file(const std::vector<DcaBlock>& blocks);
// A chain record: next chain block, then entries (block number, six digits).
struct ChainEntry {
    uint16_t block;
    std::string digits;  // six ASCII digits
};
std::string chain_record(uint16_t next, const std::vector<ChainEntry>& entries);

struct TraceRun {
    Status status = 0;
    std::string trace;
    ConversionResult result;
};
TraceRun dca_trace_bytes(const std::string& file, uint16_t format = 80);
// The converted text through plain_text_export.
TraceRun dca_text_bytes(const std::string& file, uint16_t format = 80);
std::vector<std::string> trace_lines(const std::string& trace);
std::vector<std::string> words_of(const std::string& text);
// The words of EBCDIC bytes as iconv reads them (control bytes and sequences taken out first).
std::vector<std::string> iconv_words(const std::string& ebcdic_text);
bool have_tool(const std::string& name);
