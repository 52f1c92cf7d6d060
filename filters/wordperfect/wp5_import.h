// wp5_import.h - what the files of wordperfect5_import share: the state block, the reader's
// file-scope context, the input kit, token emission and the entry points of each part.
#pragma once
#include <stdint.h>

#include "buffered_reader.h"
#include "conv.h"
#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "wp5_format.h"

// State block, allocated at init through the engine (zero-filled) and released at the end.
enum : uint8_t {
    WP5F_PENDING = 0x01,   // the current code leaves a token to put
    WP5F_IN_TABLE = 0x02,  // between a table definition and the end of the table
    WP5F_MERGE_07 = 0x08,  // toggles of the 5.0 merge codes 0x07, 0x0F, 0x10, 0x13
    WP5F_MERGE_0F = 0x10,
    WP5F_MERGE_10 = 0x20,
    WP5F_MERGE_13 = 0x40,
};

// Not packed: the stream handles are handed over by address, and receivers read them as pointers.
struct Wp5ImportState {
    uint8_t flags;  // WP5F_
    uint8_t font_count;
    uint8_t link_name[81];  // length byte and the file name of the last file link
    uint16_t clear_size;    // data bytes cleared after the next put
    uint16_t font_table_type;
    uint16_t typeface_entry_size;
    uint16_t typeface_count;
    uint16_t read_status;  // first failing read or put; 0 while all is well
    uint32_t name_pool;    // file offset of the font name pool; 0 = none
    uint32_t typeface_base;
    HostFile* picture_stream;  // handed over with 252/8
    HostFile* object_stream;   // handed over with 252/21
    Wp5FontItem* font_table;
    uint16_t dbcs_encoding;
    uint16_t dbcs_pairs;  // 1: bytes 0x22..0x7E of the double-byte edition form pairs
    uint32_t name_pool_end;
    uint32_t file_length;
    uint32_t document_offset;
};

// The reader's context: the control block, the service entries it uses and the bookkeeping of the
// current token. One conversion at a time per loaded filter.
struct Wp5Reader {
    ConvControl* cc;
    Wp5ImportState* st;
    TokenRecord* tk;
    Status (*put_token)(ConvControl*);
    void (*clear_memory)(void*, uint16_t);
    Status (*seek)(HostFile*, uint32_t, uint16_t);
    Status (*open_file)(HostFile**, const char*, uint16_t);
    Status (*allocate)(void**, uint32_t);
    Status (*release)(void**);
    Status (*resolve_font)(FontDescriptor*);
    Status (*copy_file)(HostFile*, HostFile*, uint32_t);
    uint32_t (*file_length)(HostFile*);
    uint16_t (*map_char_out)(ConvControl*, uint8_t, uint8_t);
    BufferedReader in;    // the input, read a block at a time
    uint16_t high_water;  // data bytes written since the last put
    uint8_t depth;        // nesting of bracket walks
    uint8_t note_depth;   // inside a note: page ends become hard returns
    bool cut_short;       // the input ended inside a code or group: what came before is kept
};
extern Wp5Reader wp5;

enum : int32_t { WP5_TOP_BUDGET = 32767 };
enum : uint8_t { WP5_MAX_DEPTH = 24 };

// Flavour of the import record.
static inline uint16_t wp5_format() { return wp5.cc->import_driver->format_code; }
static inline bool wp5_is_50() { return wp5_format() == FMT_WP50; }
static inline bool wp5_is_dbcs() { return wp5_format() == FMT_WP51_DBCS; }
static inline bool wp5_no_prefix()
{
    return (wp5.cc->import_driver->driver_flags & DRV_NO_PREFIX) || wp5_format() == FMT_WP5_BODY;
}
static inline bool wp5_export_has(uint16_t bit) { return (wp5.cc->export_driver->driver_flags & bit) != 0; }

// Input kit. Every read checks read_status first and records the first failure there.
static inline bool wp5_ok() { return wp5.st->read_status == ST_OK; }
void wp5_fail(uint16_t status);
uint8_t wp5_get_byte_slow();
// The next byte; 0 after a failure or at the end, which read_status then records.
static inline uint8_t wp5_get_byte()
{
    BufferedReader* r = &wp5.in;
    if (wp5_ok() && r->index < r->fill) {
        r->phantom = false;
        return r->block[r->index++];
    }
    return wp5_get_byte_slow();
}
uint16_t wp5_get_word();
uint32_t wp5_get_dword();
void wp5_unget_byte();
void wp5_skip(int32_t count);  // never past the end of the input: meeting it records 22
uint32_t wp5_tell();
void wp5_seek(uint32_t position);
uint16_t wp5_read_bytes(void* buffer, uint16_t count);  // what could be read; only a failure other than the end is recorded
void wp5_input_moved();  // the input was read directly (copy_file): its position is taken from the engine

// Token data. Writes past the 2048-byte buffer are dropped.
uint8_t* wp5_data();
void wp5_set8(uint32_t offset, uint8_t value);
void wp5_set16(uint32_t offset, uint16_t value);
void wp5_set_bytes(uint32_t offset, const void* bytes, uint32_t count);
void wp5_clear_data(uint32_t count);  // the record is cleared in full before it is filled
// Puts the current token, then clears what it used; false when the conversion must stop.
bool wp5_emit();
bool wp5_emit_token(uint8_t code, uint8_t sub_code);
// Forgets the current token: nothing pending, its data cleared.
void wp5_drop_token();
// The input ended inside a bracket: its closing token is put all the same, so that the receiver
// sees every bracket it was given end. False in all cases: the walk stops.
bool wp5_close_cut(uint8_t code, uint8_t sub_code);
static inline bool wp5_ended_inside() { return wp5.st->read_status == ST_END_OF_INPUT; }

// Body reader.
int32_t wp5_process_code(uint8_t b, int32_t budget);
// Walks codes while more than 4 bytes of *rem remain, putting each pending token.
void wp5_walk_codes(int32_t* rem);
// Walks a stretch of exactly `count` bytes of codes (packets, captions, box text).
void wp5_walk_stretch(int32_t count);

// A group being read: its content is read through the cursor, which never passes the content.
struct Wp5Group {
    uint8_t code;
    uint8_t sub;
    uint16_t length;  // L
    int32_t rem;      // bytes of the group not yet read after the length word, trailer included
    int32_t extra;    // bytes read after the group's end (the face-name group of a body font change)
    int32_t room_after;  // bytes the enclosing group holds after this one, its trailer left out
};
static inline int32_t wp5_gcontent(const Wp5Group* g) { return g->rem > 4 ? g->rem - 4 : 0; }
uint8_t wp5_gbyte(Wp5Group* g);
uint16_t wp5_gword(Wp5Group* g);
void wp5_gskip(Wp5Group* g, int32_t count);
void wp5_gskip_rest(Wp5Group* g);  // the rest of the group, trailer included
// Copies count content bytes to the data at offset; returns how many were read.
uint32_t wp5_gcopy(Wp5Group* g, uint32_t offset, uint32_t count);

// Group decoders: fill the record of the group's token; true when a token is pending.
bool wp5_decode_group(Wp5Group* g);

// Prefix, fonts, page defaults.
Status wp5_check_header();
void wp5_emit_page_defaults();
void wp5_complete_font(Wp5Group* g, uint8_t entry_index, uint16_t font_number);
void wp5_read_typeface(FontDescriptor* fd);
