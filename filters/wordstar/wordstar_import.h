// wordstar_import.h - the state and the shared routines of wordstar_import: input with the soft-code
// mapping, token emission, the byte loop (wordstar_import.cpp) and the dot commands (wordstar_import_dots.cpp).
#pragma once
#include <stdint.h>

#include "buffered_reader.h"
#include "conv.h"
#include "small_input_kit.h"
#include "tokens.h"
#include "wordstar_format.h"

// Attribute bits of WsImportState.attributes.
enum : uint8_t {
    WSA_BOLD = 0x01, WSA_ITALIC = 0x02, WSA_UNDERLINE = 0x04, WSA_SUPERSCRIPT = 0x08,
    WSA_SUBSCRIPT = 0x10, WSA_DOUBLE = 0x20, WSA_STRIKEOUT = 0x40, WSA_ALT_PITCH = 0x80,
};
// line_flags.
enum : uint16_t { WSL_LINE_START = 0x0001, WSL_DOT_LINE = 0x0002, WSL_SOFT_NO_LF = 0x0008, WSL_COLUMNS = 0x0040 };
// region_flags.
enum : uint16_t { WSR_HEADER = 0x0002, WSR_FOOTER = 0x0100, WSR_NOTE_READ = 0x0200 };

// Ends of a conversion loop (ws_convert).
enum : uint8_t {
    WS_UNTIL_END = 0,     // the whole input
    WS_UNTIL_LINE = 1,    // up to and including the next line end
    WS_UNTIL_OFFSET = 2,  // up to an input position (the end of a record)
};

enum : uint8_t { WS_MAX_DEPTH = 4 };  // records and header blocks nested inside one another at most

#pragma pack(push, 1)
struct WsImportState {
    uint16_t page_length;      // lines
    uint16_t page_offset;      // columns of 1/10 inch
    uint16_t paper_width;      // columns
    uint16_t left_margin;      // column
    uint16_t right_distance;   // columns between the right margin and the paper edge
    uint16_t top_margin;       // lines
    uint16_t bottom_margin;    // lines
    uint16_t tab_columns[WS_TAB_COLUMNS];
    uint8_t tab_kinds[WS_TAB_COLUMNS];
    uint8_t attributes;        // WSA_ bits
    uint8_t saved_attributes;
    uint16_t line_flags;       // WSL_ bits
    uint16_t region_flags;     // WSR_ bits
    uint16_t pending;          // text bytes waiting in the token data
    uint32_t position;         // input position of the next byte
    uint8_t note_number;
    uint8_t ws_level;
    uint16_t status;           // last read or put status; the loops stop when it is not 0
    uint8_t page_number_position;
    uint8_t landscape;
    uint8_t header_margin;     // lines
    uint8_t footer_margin;
    uint8_t soft_space_run;
    uint8_t depth;             // nested records and blocks being converted
    uint8_t index_mark_open;   // a ^K index mark was sent; its text is being read as text
    uint8_t started;           // the first main call has run
    uint8_t in_header_text;    // "#" and "\" have their header meanings
    uint8_t last_text;         // the last text byte stored on this line, 0 after a line end or tab
    uint8_t gap_due;           // a soft code came between two words: the next text byte gets a blank
    uint16_t dirty;            // token data bytes from the start that may be non-zero; a put clears them
    const char* refusal;       // why the entry point found the input not of the variant asked for
    SmallInputState signature_kit;  // the small input kit's words, for the look at the first bytes alone
};
#pragma pack(pop)

struct WsReader {
    ConvControl* cc;
    TokenRecord* tk;
    WsImportState* st;
    HostServices* sv;
    BufferedReader in;  // the input, read a block at a time
};
extern WsReader ws;

// What the input looks like when it starts as another format's file does, else null; the input is
// left at its start (wordstar_import_signature.cpp).
const char* ws_foreign_signature(ConvControl* cc);

// Input. get_byte passes the byte through the soft-code mapping when map is 1 (0xFF = consumed).
uint8_t ws_get_byte(uint8_t map);
uint8_t ws_get_raw(void);
uint16_t ws_get_word(void);
void ws_unget(uint16_t count);
uint8_t ws_get_upper(void);
bool ws_ok(void);

// Token data and emission. ws_record returns the data for a record of size bytes (those are cleared
// after the put); ws_data for one of any size (the whole buffer is cleared).
uint8_t* ws_record(uint16_t size);
uint8_t* ws_data(void);
void ws_set16(uint16_t offset, uint16_t value);
void ws_emit(uint8_t code, uint8_t sub_code, uint16_t length);
void ws_flush_text(void);
void ws_append_text(uint8_t byte);
void ws_close_attributes(void);
void ws_reopen_attributes(void);

// The byte loop and the control codes.
void ws_convert(uint8_t until, uint32_t end);
void ws_dispatch_control(uint8_t code);

// Dot commands.
void ws_dispatch_dot_command(void);
