// unicode_pages.h - UTF-8 and UTF-16 as code pages of plain text, in and out. The neutral sets
// map to Unicode through the engine's page 1200; the text filters read and write bytes, so the
// engine does the rest: an input without a byte-order mark is read through a copy that has one
// (the plain-text import reads marked Unicode itself), and the export's characters go out as
// two-byte codes of the conversion's own (0x8000 | the character's place in a list) that the
// engine turns into UTF-8 or UTF-16 when the conversion is done.
#pragma once
#include <stdint.h>

#include <string>

struct EngineContext;

enum : uint16_t {
    PAGE_UTF8 = 65001,   // UTF-8, written without a byte-order mark
    PAGE_UTF16 = 1200,   // UTF-16, little-endian, written with its byte-order mark
    ENGINE_UNICODE_OUT_PAGE = 32001,  // the export's page while a Unicode output is written
};

// Whether a requested page (--in-code-page, --out-code-page) is UTF-8 or UTF-16.
bool unicode_page(int32_t page);
// "utf-8", "UTF8", "65001" -> 65001; "utf-16", "1200" -> 1200; 0 for other names.
uint16_t unicode_page_named(const std::string& name);

// The export's code for a Unicode character (below 0x80: the character itself); *found false
// when the conversion's list is full.
uint16_t unicode_out_code(EngineContext* ctx, uint16_t unit, bool* found);
// The export's bytes in UTF-8 or UTF-16.
std::string unicode_out_bytes(const EngineContext* ctx, const uint8_t* data, uint32_t n, uint16_t page);

// A temporary copy of a text input with the byte-order mark of the page in front, where it has
// none; false with *error set when it cannot be made. *copy empty: the input has its mark.
bool unicode_input_copy(const std::string& path, uint16_t page, std::string* copy, std::string* error);
