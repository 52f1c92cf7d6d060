// wp6_test_util.h - fixtures for the WordPerfect 6.x tests: documents built from the file's own
// layout, conversions through the engine, and the words an independent reader finds.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "formats.h"
#include "test_support.h"
#include "tokens.h"

std::string le16(uint16_t v);
std::string le32(uint32_t v);
// A function group: code, sub, size, flags [ids], fixed size, fixed data, optional data, size, code.
std::string wp6_group(uint8_t code, uint8_t sub, const std::string& fixed, const std::vector<uint16_t>& ids = {},
                      const std::string& optional = "", uint8_t flags = 0);
// A sub-document packet's data: word 1, dword 10, dword size, the codes.
std::string wp6_subdoc(const std::string& codes);

struct Wp6Packet {
    uint8_t type;
    std::string data;
    uint16_t uses = 1;  // the index entry's use count
};
struct Wp6Doc {
    std::string body;
    std::vector<Wp6Packet> packets;  // ids 1, 2, ... in order
    uint16_t key = 0;
    uint16_t index_offset = 0;  // 0: the index right behind the header
};
std::string wp6_file(const Wp6Doc& doc);
// A small WordPerfect Graphics 2.x picture: a start record, one line and the end record.
std::string wp6_tiny_wpg();
// The data of the first packet of `type` in a WordPerfect 6.x file; empty when there is none.
std::string wp6_packet_data(const std::string& file, uint8_t type);

struct Wp6Run {
    Status status = 0;
    std::string trace;
    ConversionResult result;
};
Wp6Run wp6_trace_bytes(const std::string& file, uint16_t export_flags = 0, bool flags_set = false);
Wp6Run wp6_trace_file(const std::string& path, uint16_t export_flags = 0, bool flags_set = false);
// The trace lines between the initial-codes bracket's end and the closing TK_DOC_BINDING.
std::vector<std::string> body_lines(const std::string& trace);
std::vector<std::string> lines_of(const std::string& text);
std::string scratch6();
bool have_tool(const std::string& name);
// The words of a text, white space removed, in order.
std::vector<std::string> words_of(const std::string& text);
// The share of `want`'s words found in `got` (as a multiset).
double word_share(const std::vector<std::string>& want, const std::vector<std::string>& got);
// The text of a token trace: the text runs, other tokens as separators, extended characters as 0x80.
std::string trace_text(const std::string& trace);
