// foreign_signature.h - the first bytes of a file of another format that a reader of a format
// without a header of its own must not take for its text: a compound file (Word 97 and later,
// Works), the WordPerfect prefix, RTF, a zip package (.docx, .odt), PDF and Ami Pro.
#pragma once
#include <stdint.h>
#include <string.h>

#include "conv.h"

struct ForeignSignature {
    const char* bytes;
    uint8_t length;
};

static const ForeignSignature k_foreign_signatures[] = {
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}, {"\xFFWPC", 4}, {"{\\rtf", 5},
    {"PK\x03\x04", 4},                       {"%PDF-", 5},   {"[ver]", 5},
};

// True when the input starts with one of the signatures; the input is read from its start and its
// read position put back there.
static inline bool foreign_signature_at_start(ConvControl* cc)
{
    HostServices* sv = cc->services;
    uint8_t head[8] = {};
    uint16_t got = 0;
    if (status_low(sv->seek(cc->input, 0, FILE_READ)) != ST_OK) return false;
    sv->read_block(cc->input, head, sizeof head, &got);
    sv->seek(cc->input, 0, FILE_READ);
    for (const ForeignSignature& f : k_foreign_signatures)
        if (got >= f.length && !memcmp(head, f.bytes, f.length)) return true;
    return false;
}
