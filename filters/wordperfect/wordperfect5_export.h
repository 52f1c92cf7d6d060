// wordperfect5_export.h - what the files of wordperfect5_export share: the state block, the writer's
// file-scope context, the output kit (routing of bytes to the current stream) and each part's entries.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "wp5_format.h"

// open_groups: the bracket groups that are open.
enum : uint8_t {
    WP5OUT_OPEN_AUX = 0x01,      // 212/4
    WP5OUT_OPEN_HF = 0x02,       // 213/0..3
    WP5OUT_OPEN_NOTE = 0x04,     // 214
    WP5OUT_OPEN_TOA = 0x08,      // 215/4
    WP5OUT_OPEN_COMMENT = 0x10,  // 217/2
    WP5OUT_OPEN_BOX = 0x20,      // 218
    WP5OUT_OPEN_CAPTION = 0x40,  // the caption of the open box
    WP5OUT_OPEN_BOXTEXT = 0x80,  // 223
};

// prefix_flags.
enum : uint8_t {
    WP5OUT_PREFIX_PENDING = 0x01,   // the prefix is not written yet
    WP5OUT_PACKETS_OPEN = 0x02,     // the packet stream is open
    WP5OUT_TO_PACKETS = 0x04,       // output goes to the packet stream
    WP5OUT_IN_INITIAL = 0x08,       // inside the initial codes
    WP5OUT_IN_STYLE = 0x10,         // inside a style definition
    WP5OUT_STYLE_PART2 = 0x20,
    WP5OUT_STYLE_PART3 = 0x40,
    WP5OUT_BODY_STREAMS = 0x80,     // 252/0 came: the body goes to the body stream
};

// misc_flags.
enum : uint8_t {
    WP5OUT_COLUMNS_TABLE = 0x01,    // a 5.0 table written as parallel columns is on
    WP5OUT_PICTURE_LOST = 0x02,     // the next box loses its contents type
    WP5OUT_TYPEFACES_OPEN = 0x08,
    WP5OUT_TO_TYPEFACES = 0x10,
    WP5OUT_IN_TABLE = 0x20,         // between a table definition and the end of its table
};

// drop_flags: any of them drops every token.
enum : uint8_t {
    WP5OUT_DROP_WATERMARK = 0x01,
    WP5OUT_DROP_HIDDEN = 0x02,
    WP5OUT_DROP_CELL = 0x04,        // a cell beyond column 31
    WP5OUT_DROP_STYLE = 0x08,       // a style definition that came after the prefix was written
    WP5OUT_DROP_FULL = 0x10,        // the open brackets reached the largest length the file can hold
    WP5OUT_DROP_EQUATION = 0x20,    // an equation box of a 5.0 target (5.0 has none)
};

// defaults_present: default initial codes of the double-byte edition the document already gives.
enum : uint8_t {
    WP5OUT_HAS_PAGE_SIZE = 0x01, WP5OUT_HAS_TB_MARGINS = 0x02, WP5OUT_HAS_LR_MARGINS = 0x04, WP5OUT_HAS_LEADING = 0x08,
    WP5OUT_HAS_TAB_SET = 0x10, WP5OUT_HAS_LANGUAGE = 0x20, WP5OUT_HAS_ENDNOTE_OPTS = 0x40,
    WP5OUT_HAS_FOOTNOTE_OPTS = 0x80,
};

// seen_flags.
enum : uint8_t { WP5OUT_SEEN_HYPHENATION = 0x01, WP5OUT_SEEN_INITIAL_PACKET = 0x80 };

// Where bytes go (the destination of an open bracket is kept with it).
enum : uint8_t { WP5OUT_DEST_OUTPUT = 0, WP5OUT_DEST_BODY = 1, WP5OUT_DEST_PACKETS = 2, WP5OUT_DEST_TYPEFACES = 3 };

enum : uint16_t {
    WP5OUT_MAX_PACKETS = 280,
    WP5OUT_MAX_PICTURES = 256,
    WP5OUT_MAX_TYPEFACES = 381,
    WP5OUT_MAX_BRACKETS = 32,
    WP5OUT_MAX_TABLE_COLUMNS = 32,
    WP5OUT_MAX_CELL_COLUMN = 31,
};
// A group's length word holds at most 0xFFFF. While brackets are open, tokens stop being written
// once the outermost reaches this size, so that it can still be closed with a length that fits:
// no token writes more than 4 KB (a double-byte text run of 2048 characters).
enum : uint32_t { WP5OUT_BRACKET_LIMIT = 0xFFFFu - 8192u };
enum : uint32_t { WP5OUT_NO_CAPTION = 0xFFFFFFFFu };  // caption_position once the box's caption is written

// One open bracket: the length word to patch when it closes, and the codes of its trailer.
enum : uint8_t {
    WP5OUT_BRACKET_AUX = 1, WP5OUT_BRACKET_HF, WP5OUT_BRACKET_NOTE, WP5OUT_BRACKET_TOA, WP5OUT_BRACKET_COMMENT,
    WP5OUT_BRACKET_BOX, WP5OUT_BRACKET_BOXTEXT, WP5OUT_BRACKET_OVERLAY,
    WP5OUT_BRACKET_STYLE,  // a style definition in the packet stream: its part lengths are 16-bit too
};
struct Wp5OutBracket {
    uint8_t kind;  // WP5OUT_BRACKET_
    uint8_t dest;  // WP5OUT_DEST_
    uint8_t code;
    uint8_t sub;
    uint32_t position;  // of the length word (WP5OUT_BRACKET_STYLE: of the first part)
};

#pragma pack(push, 1)
struct Wp5ExportState {
    uint8_t handled;       // the handler wrote the whole token: no closing code
    uint8_t tilde_char;    // written for the next '~' of a text run
    uint8_t binding_flags;
    uint8_t binding_byte;
    uint8_t open_groups;   // WP5OUT_OPEN_
    uint8_t prefix_flags;  // WP5OUT_PREFIX_ .. WP5OUT_BODY_STREAMS
    uint8_t misc_flags;
    uint8_t drop_flags;
    uint16_t left_margin;
    uint16_t right_margin;
    uint16_t packet_type[WP5OUT_MAX_PACKETS];
    uint32_t packet_length[WP5OUT_MAX_PACKETS];
    uint16_t packet_count;
    uint32_t packet_bytes;  // bytes of the current packet in the packet stream
    uint32_t style_part1;
    uint32_t style_part2;
    uint32_t style_start;   // packet-stream position of the open style's first part
    uint16_t picture_count;
    uint16_t binding_words[3];
    uint16_t style_sequence;
    uint16_t pending_returns;
    uint16_t object_count;
    uint16_t typeface_number;
    uint32_t caption_position;  // the caption length word of the open box
    uint32_t object_bytes;
    uint32_t picture_length[WP5OUT_MAX_PICTURES];
    HostFile* packets;
    HostFile* pictures;
    HostFile* body;
    HostFile* objects;
    HostFile* typefaces;
    uint16_t dbcs_encoding;
    uint8_t defaults_present;
    uint8_t seen_flags;
    uint8_t overlay_open;
    uint8_t box_depth;      // open boxes, nested ones included
    uint8_t note_depth;     // open notes, nested ones included
    uint8_t bracket_count;
    uint8_t dropped_depth;  // nested brackets opened while the limit held; their closes are dropped too
    Wp5OutBracket brackets[WP5OUT_MAX_BRACKETS];
    Status status;          // first failed write, seek, open or copy
    // A body written straight to the output: its stream, kept empty, and where in the output the
    // body began (the size of the prefix at that time). body_checked: the choice has been made.
    HostFile* body_stream;
    uint32_t body_at;
    uint8_t body_checked;
    // Pictures and objects left out, reported at the end: pictures the picture service could not
    // convert (or a stream of several that cannot be parted), pictures and objects that came after
    // the prefix was written or beyond the pictures a file holds.
    uint32_t pictures_failed;
    uint32_t pictures_late;
    uint32_t objects_late;
};
#pragma pack(pop)

// The writer's context: the control block and the service entries it uses.
struct Wp5Writer {
    ConvControl* cc;
    Wp5ExportState* st;
    Status (*write_byte)(HostFile*, uint16_t);
    Status (*write_word_lsb)(HostFile*, uint16_t);
    Status (*write_block)(HostFile*, const void*, uint16_t);
    Status (*read_byte)(HostFile*, uint8_t*);
    Status (*read_dword_lsb)(HostFile*, uint32_t*);
    Status (*tell)(HostFile*, uint32_t*, uint16_t);
    Status (*seek)(HostFile*, uint32_t, uint16_t);
    Status (*poke_word)(HostFile*, uint32_t, uint16_t);
    Status (*open_file)(HostFile**, const char*, uint16_t);
    Status (*close_file)(HostFile**);
    Status (*convert_picture)(ConvControl*, HostFile**, uint16_t, uint16_t, uint16_t, void*);
    Status (*allocate)(void**, uint32_t);
    Status (*release)(void**);
    Status (*flush_file)(HostFile*);
    Status (*copy_file)(HostFile*, HostFile*, uint32_t);
    uint32_t (*file_length)(HostFile*);
};
extern Wp5Writer wp5out;

// Flavour of the export record.
static inline bool wp5out_is_50() { return wp5out.cc->export_driver->format_code == FMT_WP50; }
static inline bool wp5out_is_dbcs() { return wp5out.st->dbcs_encoding != 0; }
static inline bool wp5out_no_prefix() { return (wp5out.cc->export_driver->driver_flags & DRV_NO_PREFIX) != 0; }
static inline TokenRecord* wp5out_token() { return wp5out.cc->token; }
static inline uint8_t* wp5out_data() { return wp5out.cc->token->data; }
static inline uint16_t wp5out_get16(uint32_t offset)
{
    const uint8_t* d = wp5out_data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

// Output kit: every call writes to the current destination and records the first failure in
// st->status; once a failure is recorded nothing more is written.
inline bool wp5out_ok() { return status_low(wp5out.st->status) == ST_OK; }
void wp5out_fail(Status s);
bool wp5out_check(Status s);  // records a failure; true when s is success
uint8_t wp5out_destination();
HostFile* wp5out_destination_file(uint8_t dest);
void wp5out_byte(uint8_t b);
void wp5out_word(uint16_t w);
void wp5out_bytes(const uint8_t* p, uint32_t n);
void wp5out_buffer_services();  // wp5out's file services from here on see the bytes wp5out_bytes gathered
void wp5out_zeros(uint32_t n);
void wp5out_fill(uint8_t value, uint32_t n);     // n bytes of value
void wp5out_words(uint16_t value, uint32_t count);  // count words of value, low byte first
uint32_t wp5out_tell();
// Writes a group that carries its whole content: code, sub, L, content, L, sub (the dispatcher
// writes the closing code).
void wp5out_group_head(uint8_t code, uint8_t sub, uint16_t length);
void wp5out_group_tail(uint8_t sub, uint16_t length);
// The same bytes put together in memory and written with one wp5out_bytes: for the small groups
// documents carry by the thousand (cells, rows, font changes).
struct Wp5OutGroup {
    uint8_t b[160];
    uint32_t n;
};
static inline void wg_byte(Wp5OutGroup& g, uint8_t v) { g.b[g.n++] = v; }
static inline void wg_word(Wp5OutGroup& g, uint16_t v)
{
    g.b[g.n++] = (uint8_t)v;
    g.b[g.n++] = (uint8_t)(v >> 8);
}
static inline void wg_bytes(Wp5OutGroup& g, const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) g.b[g.n + i] = p[i];
    g.n += n;
}
static inline void wg_head(Wp5OutGroup& g, uint8_t code, uint8_t sub, uint16_t length)
{
    g.n = 0;
    wg_byte(g, code);
    wg_byte(g, sub);
    wg_word(g, length);
}
// The tail, and the whole group written.
static inline void wg_tail(Wp5OutGroup& g, uint8_t sub, uint16_t length)
{
    wg_word(g, length);
    wg_byte(g, sub);
    wp5out_bytes(g.b, g.n);
}
// Brackets and other groups whose length is known only at their end.
// Opening: code and sub-code, then the length word to patch later (written as 0).
void wp5out_open_bracket(uint8_t kind, uint8_t code, uint8_t sub);
void wp5out_push_bracket(uint8_t kind, uint32_t position);  // a bracket without a group of its own
bool wp5out_bracket_open(uint8_t kind);
// Closing: brackets opened inside it and still open are closed first; then its length word is
// patched and the trailing L and sub-code are written (the dispatcher writes the code).
void wp5out_close_bracket(uint8_t kind);
uint32_t wp5out_open_size();  // bytes written since the outermost open bracket of the destination began
void wp5out_close_all_brackets();
// Opens a temporary stream into *var.
bool wp5out_open_stream(HostFile** var);
// Positions a temporary stream at its start and copies it whole to `to`; returns the bytes copied.
uint32_t wp5out_copy_stream(HostFile* from, HostFile* to);

// Fixed-length functions and the token groups outside the group tables.
void wp5out_write_ext_char(uint8_t number, uint8_t set);

// Group handlers 208..221.
void wp5out_group(uint8_t code, uint8_t sub);

// Prefix, packets and pictures.
Status wp5out_prefix_step(uint8_t code);
void wp5out_write_prefix();
void wp5out_end_open_packets();
void wp5out_patch_document_offset();
void wp5out_append_pictures();
void wp5out_write_typeface(const FontDescriptor* fd);
bool wp5out_typeface_wanted(const FontDescriptor* fd);
// The end of a body written straight to the output (prefix step): true when the prefix and the
// pictures were put in front of it; false when the usual assembly is still to run, the body then
// back in its stream.
bool wp5out_finish_direct_body();
// A body written straight to the output goes back to its stream (before the conversion ends).
void wp5out_restore_body_stream();

// Default initial codes of the double-byte edition.
void wp5out_write_dbcs_defaults(bool all, bool hyphenation);
uint32_t wp5out_dbcs_defaults_size(bool hyphenation);
