// fixedfield_import.h - fixed-field header import: state block and the routines its source files share.
// fixedfield_import.cpp reads the header and drives the text; fixedfield_import_codes.cpp turns bytes into tokens.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "fixedfield_format.h"
#include "small_import_records.h"
#include "small_input_kit.h"
#include "tokens.h"

// Bits of FfImportState.mode.
enum : uint8_t {
    FFI_BLOCKS = 0x01,        // the header and footer blocks hold text (byte 400 is not 'n')
    FFI_MARGINS = 0x02,       // the margins of the last format line are in force
    FFI_CENTRED = 0x04,       // the line being read ends centred: a centre tab is due
    FFI_DECIMAL = 0x08,       // a decimal tab is open
    FFI_COLUMNS = 0x10,       // text columns are on
    FFI_NEWSPAPER = 0x20,     // they are newspaper columns
    FFI_NOTES_FOUND = 0x40,   // the notes section's start is known
    FFI_NO_NOTES = 0x80,      // the file has no notes section: later notes are missing at once
};

// Bits of FfImportState.note_bits.
enum : uint8_t {
    FFI_NOTE_LINE_DUE = 0x01,  // a line end inside a note, put unless the note ends right after it
};

// Bits of FfImportState.attrs, with the attribute each stands for (FFI_ATTR_NUMBER).
enum : uint8_t {
    FFI_BOLD = 0x01, FFI_LARGE = 0x02, FFI_SMALL = 0x04, FFI_SUB = 0x08, FFI_SUPER = 0x10,
    FFI_UNDERLINE = 0x20, FFI_DOUBLE_UNDERLINE = 0x40,
};

// What the text being converted belongs to: it decides the bytes that end it.
enum : uint8_t { FFI_IN_BODY = 0, FFI_IN_HEADER = 1, FFI_IN_FOOTER = 2, FFI_IN_NOTE = 3 };

enum : uint16_t { FFI_LINE_SIZE = 2048 };

#pragma pack(push, 1)
struct FfImportState {
    uint8_t mode;
    uint8_t attrs;
    uint8_t column_count;
    uint8_t current_column;
    uint8_t context;              // FFI_IN_ value
    uint8_t note_bits;            // FFI_NOTE_ bits
    uint16_t context_bytes;       // bytes taken in a header or footer block (bounded by the block)
    uint8_t line[FFI_LINE_SIZE];  // the line being converted
    uint16_t line_pos;
    uint16_t line_size;
    uint16_t line_end_status;     // the read failure that cut the last line short, for the next read
    uint16_t left_column;         // from the header
    uint16_t right_column;        // of the last format line
    uint16_t spacing;             // 8.8
    uint16_t first_page;
    uint16_t top_margin, bottom_margin, page_length, page_width;  // 1/1200 inch
    uint16_t char_width;          // 1200 / pitch
    uint16_t sent_stops[FF_MAX_STOPS];
    uint16_t new_stops[FF_MAX_STOPS];
    uint16_t column_left[FF_MAX_COLUMNS];
    uint16_t column_right[FF_MAX_COLUMNS];
    uint16_t notes_index;         // where the notes section's first note begins
    uint32_t notes_block;
    uint32_t last_note;           // the note found last (notes come in order: the next search goes on from it)
    uint16_t last_note_index;     // where its text begins
    uint32_t last_note_block;
    uint8_t have_last_note;
    SmallInputState kit;
};
#pragma pack(pop)

extern ConvControl* ffi_cc;
FfImportState* ffi(void);
bool ffi_ok(void);          // no read or put failed
void ffi_clear_status(void);  // a missing note is not a failure: reading goes on

// The line buffer over the input.
uint8_t ffi_get(void);      // the next byte of the line (reads the next line when this one is used up)
bool ffi_peek(uint8_t* b);  // the next byte of this line, when it has one; look-ahead never leaves the line
void ffi_new_line(void);    // drops the rest of the line
void ffi_restart_lines(void);  // after a seek: the next byte starts a new line

// Token data of a fixed record: the run is put first, and the record's bytes are cleared after the put.
uint8_t* ffi_fixed(uint16_t bytes);
void ffi_put(uint8_t code, uint8_t sub_code);

// Converts text up to the byte that ends the context; returns that byte (0 at the end of the input).
uint8_t ffi_convert(uint8_t context);
void ffi_format_line(bool announce);  // after FF_FORMAT; announce: put its layout tokens
void ffi_note(void);                  // after FF_NOTE in the body
