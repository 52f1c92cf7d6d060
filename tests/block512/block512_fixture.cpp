// block512_fixture.cpp - builds chained 512-byte-block documents for the import tests.
#include "block512_fixture.h"

// Assembles a whole document in memory as a run of 512-byte blocks: header, tables, then text.
// b512_build cuts each page into 510-byte pieces behind two link bytes, records the same chain in
// the link table and puts each page's first block in the index. It adds no format line itself, so
// page text that needs one has to start with b512_page_start.
std::string b512_page_start(const std::string& ruler)
{
    return std::string("\xFF\x03\xB3" "1") + ruler + "\xAE";
}

// Writes the low byte first over bytes already there, so `s` must reach past at + 1.
static void put16(std::string& s, size_t at, int v)
{
    s[at] = (char)(v & 0xFF);
    s[at + 1] = (char)((v >> 8) & 0xFF);
}

std::string b512_build(const B512Doc& doc)
{
    bool words = doc.version > 3;
    int first_text = words ? 4 : 2;
    std::string header(512, '\0');
    for (const auto& h : doc.header) header.replace((size_t)h.first, h.second.size(), h.second);
    // Set after the caller's header bytes, so these values win at offsets 508, 509 and 511.
    put16(header, 508, doc.page_count >= 0 ? doc.page_count : (int)doc.pages.size());
    header[511] = (char)doc.version;

    std::vector<int> index(256, 0), link(256, 0);
    for (int b = 0; b < first_text; b++) link[(size_t)b] = 1;
    std::string text;
    int block = first_text;
    for (size_t p = 0; p < doc.pages.size(); p++) {
        index[p] = block;
        const std::string& page = doc.pages[p];
        // An empty page still takes one block; 568 bytes take (568 + 509) / 510 = 2.
        size_t chunks = page.empty() ? 1 : (page.size() + 509) / 510;
        for (size_t c = 0; c < chunks; c++) {
            bool last = c + 1 == chunks;
            std::string b(512, '\0');
            if (words) {
                put16(b, 0, last ? 1 : block + 1);
            } else {
                b[0] = (char)(last ? 1 : block + 1);
                b[1] = (char)(c == 0 ? 0 : block - 1);
            }
            std::string part = page.substr(c * 510, 510);
            b.replace(2, part.size(), part);
            text += b;
            link[(size_t)block] = last ? 1 : block + 1;
            block++;
        }
    }
    // Changes the table alone; the link bytes inside the text blocks keep the chain as built.
    for (const auto& l : doc.link_override) link[(size_t)l.first] = l.second;

    std::string tables;
    if (words) {
        std::string ix(512, '\0'), ln(512, '\0'), fixed(512, '\xFF');
        for (int i = 0; i < 254; i++) put16(ix, (size_t)i * 2, index[(size_t)i]);
        put16(ix, 508, 0xFFFF);
        put16(ix, 510, 2);
        for (int i = 0; i < 255; i++) put16(ln, (size_t)i * 2, link[(size_t)i]);
        put16(ln, 510, 0xFFFF);
        put16(fixed, 0, 0xFFFF);
        put16(fixed, 2, 1);
        put16(fixed, 4, 202);
        put16(fixed, 6, 437);
        tables = ix + ln + fixed;
    } else {
        tables.assign(512, '\0');
        for (int i = 0; i < 256; i++) {
            tables[(size_t)i] = (char)index[(size_t)i];
            tables[(size_t)(256 + i)] = (char)link[(size_t)i];
        }
    }
    return header + tables + text;
}
