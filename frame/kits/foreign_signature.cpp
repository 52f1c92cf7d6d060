// foreign_signature.cpp - the signatures that no document of a headerless format starts with.
#include "foreign_signature.h"

#include <stdint.h>

#include "refusal.h"
#include "small_input_kit.h"

// Compares the first bytes of the input with a table of known openings and turns a match into
// words for a refusal. The reading goes through the shared small-input state, which is rewound
// afterwards; refuse_header resets that state first and lets a match replace the caller's reason.
struct Signature {
    uint8_t length;
    uint8_t bytes[8];
    const char* looks_like;
};

static const Signature SIGNATURES[] = {
    {8, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, "a compound file (Word 6 or later, or a WordPerfect 6 container)"},
    {4, {0xFF, 'W', 'P', 'C'}, "a WordPerfect 5 or 6 document"},
    {5, {'{', '\\', 'r', 't', 'f'}, "an RTF document"},
    {4, {'P', 'K', 0x03, 0x04}, "a zip archive (such as .docx or .odt)"},
    {5, {'%', 'P', 'D', 'F', '-'}, "a PDF document"},
    {4, {'%', '!', 'P', 'S'}, "a PostScript document"},
    {5, {'[', 'v', 'e', 'r', ']'}, "an Ami Pro document"},
    {4, {0xDB, 0xA5, 0x2D, 0x00}, "a Word for Windows 2 document"},
    {4, {0x9B, 0xA5, 0x21, 0x00}, "a Word for Windows 1 document"},
    {4, {0x31, 0xBE, 0x00, 0x00}, "a Word for DOS or Write document"},
    {4, {0x32, 0xBE, 0x00, 0x00}, "a Write document"},
    {2, {0x1F, 0x8B}, "a gzip archive"},
    {4, {0x89, 'P', 'N', 'G'}, "a PNG picture"},
    {3, {0xFF, 0xD8, 0xFF}, "a JPEG picture"},
};

// No row may be longer than this: got stops here, so a longer one would be skipped.
enum : uint8_t { LONGEST = 8 };

const char* foreign_signature(void)
{
    SmallInputState* k = small_input_state();
    uint16_t status = k->read_status;
    uint8_t head[LONGEST];
    uint8_t got = 0;
    // A short input ends the loop early: three bytes 1F 8B 08 leave got at 3, enough for the gzip
    // row.
    while (got < LONGEST) {
        uint8_t b = get_byte();
        if (small_input_state()->read_status) break;
        head[got++] = b;
    }
    seek_input(0, 0);
    // Meeting the end above may have set the status, so the caller's value goes back.
    small_input_state()->read_status = status;
    for (const Signature& s : SIGNATURES) {
        if (s.length > got) continue;
        uint8_t i = 0;
        while (i < s.length && head[i] == s.bytes[i]) i++;
        if (i == s.length) return s.looks_like;
    }
    return nullptr;
}

Status refuse_header(ConvControl* cc, const char* why)
{
    if (cc->services->file_length(cc->input) == 0) return refuse(cc, ST_BAD_FORMAT, "the file is empty");
    // A status left from the header's reading could stop foreign_signature at its first byte, with
    // nothing to compare.
    small_input_state()->read_status = ST_OK;
    seek_input(0, 0);
    if (const char* looks_like = foreign_signature()) why = looks_like;
    return refuse(cc, ST_BAD_FORMAT, why);
}
