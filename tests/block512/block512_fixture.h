// block512_fixture.h - builds chained 512-byte-block documents for the import tests: a header block,
// the byte-wide or word-wide tables and text blocks chained page by page.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct B512Doc {
    uint8_t version = 0;          // 0 byte-wide, 4 word-wide
    int page_count = -1;          // header word 508; -1 = the number of pages
    std::map<int, std::string> header;  // bytes placed at header offsets
    std::vector<std::string> pages;     // each page's text bytes
    std::map<int, int> link_override;   // link entries set after the chain is built
};

// The bytes every page begins with: 0xFF 0x03 and a format line of `ruler` after spacing '1'.
std::string b512_page_start(const std::string& ruler = std::string(63, '.'));
std::string b512_build(const B512Doc& doc);
