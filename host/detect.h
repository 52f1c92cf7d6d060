// detect.h - what a file is, from its first bytes: the filter and format code that read it, or
// what it looks like when no filter here reads it. xlat uses it to name the right filter in a
// refusal, for xlat detect and for --from auto.
#pragma once
#include <stdint.h>

#include <string>

struct Detection {
    std::string filter;   // the import that reads the file; empty when none does
    uint16_t format = 0;  // its format code, 0 for the filter's main variant
    std::string name;     // the format for people: "WordPerfect 6", "a PDF document"
    bool signature = false;  // a signature of the format; false: weaker evidence (a headerless format)
    std::string evidence;    // what showed it: "the WordPerfect prefix, version 2.1"
    bool empty = false;      // the file holds no bytes
};

// Detects a file by name (the extension is a hint only); false when it cannot be read.
bool detect_file(const std::string& path, Detection* out, std::string* error);

// Whether the first bytes carry the signature the import requires: 1 yes, 0 no, -1 the import
// has none this module knows (any first bytes may be right).
int import_signature_matches(const std::string& filter, const uint8_t* head, size_t n);

// Imports of formats that carry no header of their own: they would read any bytes.
bool import_is_headerless(const std::string& filter);

// "wordperfect6_import:4" where the format code is one the filter names, else the filter.
std::string detection_filter_arg(const Detection& d);
