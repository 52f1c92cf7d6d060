// macwordperfect_import.h - Macintosh WordPerfect import (3.x, and 2.x when built with MACWP_V2):
// state block and the routines the driver and the handlers share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

#ifdef MACWP_V2
enum : uint8_t { MACWP_MAJOR = 2 };
#else
enum : uint8_t { MACWP_MAJOR = 3 };
#endif

enum : uint8_t { MACWP_MAX_COLUMNS = 32, MACWP_MAX_DEPTH = 8 };

#pragma pack(push, 1)
struct MacWpState {
    uint8_t at_end;           // a read met the end of the input
    uint8_t suppress;         // no token is put (the 0xCD code)
    uint16_t status;          // first failure: a put, or a damaged group
    int16_t text_width;       // page width less both margins
    int16_t cur_page_width;
    int16_t cur_page_height;
    int16_t text_height;
    int16_t cur_left;
    int16_t cur_top;
    uint16_t group_length;    // length word of the group being handled
    uint32_t group_end;       // file offset where the data of that group end
    uint32_t nested_end;      // end of the nested content being read, 0 = not counted
    uint8_t depth;            // nested reads open
    uint16_t font_size;       // 1/50 point
    char face[130];           // current face name
    uint32_t type_list_pos;   // file offset of the resource type list, 0 = none
    uint32_t file_length;
    uint8_t raw_chars;        // inside plain box text 0xC0 carries two raw bytes
    uint16_t table_columns;   // 0 outside a table
    uint8_t cell_index;
    uint8_t endnotes_seen;
    HostFile* picture_file;   // temporary file of the last picture
};
#pragma pack(pop)

extern ConvControl* mw_cc;
MacWpState* mw(void);
bool mw_ok(void);
void mw_fail(uint16_t status);

uint8_t mw_byte(void);
uint16_t mw_word(void);
uint32_t mw_dword(void);
void mw_skip(int32_t count);
uint32_t mw_tell(void);
void mw_seek(uint32_t pos);

uint8_t* mw_data(void);
void mw_set8(uint32_t offset, uint8_t value);
void mw_set16(uint32_t offset, uint16_t value);
// Puts the token (unless suppressed) and clears `clear` data bytes.
void mw_emit(uint8_t code, uint8_t sub_code, uint16_t clear);
void mw_flush_text(void);

// Reads the body from the current position up to `end` (0: to the end of the input).
void mw_read_nested(uint32_t end);
// Handles a group whose code and sub-code are read; the data start at the current position.
void mw_group(uint8_t code, uint8_t sub);
void mw_single(uint8_t b);
void mw_fixed(uint8_t lead, const uint8_t* body);
void mw_font_change(void);
// Looks up a resource; returns its data length with the input at its data, or 0 when missing.
uint32_t mw_resource(const char* type, uint16_t id);
