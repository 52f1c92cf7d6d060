// small_output_kit.h - writer routines shared by the small export filters: output wrappers, routed
// put_byte (collection buffer, scratch file, output), region suppression, character and number writers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

enum : uint8_t { SOK_WORD_MSB = 0, SOK_WORD_LSB = 1 };  // byte order of write_out_word and write_word

// Forms of put_decimal.
enum : uint8_t {
    SOK_DECIMAL_8BIT = 0,    // the low 8 bits; nothing for 0
    SOK_DECIMAL_16BIT = 1,   // unsigned 16 bits; "0" for 0
    SOK_DECIMAL_EBCDIC = 2,  // a positive 16-bit value in EBCDIC digits; nothing for 0 or less
};

// Regions skip_region_toggle drops besides watermarks, captions, hidden text and authority entries.
enum : uint8_t {
    SOK_SKIP_NOTES = 0x01,    // 214, the notes
    SOK_SKIP_COMMENT = 0x02,  // 217/2, comments
};

// The member's settings, filled by the filter (usually a file-scope constant). The members':
//   filter                word_order    collect_limit  decimal_form        skip_regions
//   dca_export            SOK_WORD_MSB  1535           SOK_DECIMAL_EBCDIC  SOK_SKIP_NOTES | SOK_SKIP_COMMENT
//                                                                          (structured-field form: SOK_SKIP_COMMENT)
//   wordperfect42_export  SOK_WORD_MSB  0              -                   -
//   typeheader_export     SOK_WORD_LSB  0              -                   SOK_SKIP_NOTES | SOK_SKIP_COMMENT; SOK_BUFFERED
//   block512_export       SOK_WORD_LSB  0              -                   SOK_SKIP_NOTES; own_put_byte follows its block chain
//   dotline_export        _msb and _lsb 0              SOK_DECIMAL_8BIT    SOK_SKIP_NOTES
//   fixedfield_export     SOK_WORD_LSB  512            SOK_DECIMAL_8BIT    -
//   escape_text_export    SOK_WORD_MSB  0              SOK_DECIMAL_16BIT   SOK_SKIP_NOTES | SOK_SKIP_COMMENT; SOK_BUFFERED
// Every member's dispatch returns output_status(), so a failed write ends the conversion.
struct SmallOutputConfig {
    uint16_t state_offset;   // offsetof(the filter's state, its SmallOutputState)
    uint16_t collect_limit;  // bytes the collection buffer takes (1535, 512)
    uint8_t word_order;      // SOK_WORD_ value
    uint8_t decimal_form;    // SOK_DECIMAL_ value
    uint8_t skip_regions;    // SOK_SKIP_ bits
    // The member's character writer for put_ext_char and put_alt_char. May be null.
    void (*put_char)(uint8_t number, uint8_t set);
    // The member's own writer for bytes that reach the output (a block chain). Null: write_out_byte.
    Status (*own_put_byte)(uint8_t byte);
    uint8_t flags;  // SOK_BUFFERED
};

// Bits of SmallOutputConfig.flags.
enum : uint8_t {
    // Past the first SOK_DIRECT_BYTES bytes, the output is gathered and written a block at a time.
    // Only for members that reach ConvControl.output through the kit alone (tell_output and the
    // poke_output calls, no engine calls of their own on it).
    SOK_BUFFERED = 0x01,
};

// The buffered form: bytes written one by one before gathering starts (a short output costs no
// extra block, and the engine sees each of its writes), and the gathered block.
enum : uint32_t { SOK_DIRECT_BYTES = 4096 };
enum : uint16_t { SOK_BLOCK_SIZE = 8192, SOK_SCRATCH_PIECE = 4096 };  // SOK_SCRATCH_PIECE: append_scratch's read size

// Bits of SmallOutputState.flags.
enum : uint8_t {
    SOK_COLLECT = 0x01,       // bytes go to the collection buffer while it has room
    SOK_SCRATCH = 0x02,       // bytes go to the scratch file
    SOK_SCRATCH_OPEN = 0x04,  // the scratch file exists
    SOK_SCRATCH_END = 0x08,   // a scratch read met its end
    SOK_SUPPRESS = 0x10,      // the current tokens belong to content the writer drops
};

#pragma pack(push, 1)
// The kit's part of the filter's state block. Zero-filled is its start state.
struct SmallOutputState {
    uint8_t flags;          // SOK_ bits
    uint8_t* collect;       // the collection buffer being filled (in the filter's state)
    uint16_t collect_fill;  // bytes in it
    HostFile* scratch;      // unnamed temporary file, created on first use
    uint16_t write_status;  // first failed write; the filter returns it
    // The buffered form (SOK_BUFFERED).
    uint8_t* pending;       // SOK_BLOCK_SIZE bytes gathered for the output; null before gathering starts
    uint16_t pending_fill;  // bytes in it, not yet written
    uint32_t direct_bytes;  // bytes written before gathering started (up to SOK_DIRECT_BYTES)
};
#pragma pack(pop)

// Binds the kit to the running conversion; call at every entry after the state block exists.
void small_output_bind(ConvControl* cc, const SmallOutputConfig* config);
SmallOutputState* small_output_state(void);
// The first failed write of the kit, 0 while every write succeeded.
Status output_status(void);

// Straight to ConvControl.output.
Status write_out_byte(uint8_t byte);
Status write_out_word(uint16_t value);  // in the member's word order
Status write_out_word_msb(uint16_t value);
Status write_out_word_lsb(uint16_t value);
uint8_t unwrite_out_byte(void);
// The output's write position, gathered bytes included, and patches of bytes already written
// (gathered ones are patched in the block). poke_output_word writes least significant first.
uint32_t tell_output(void);
Status poke_output_byte(uint32_t position, uint8_t value);
Status poke_output_word(uint32_t position, uint16_t value);
// Writes what is gathered; finish_export does it too. The first failure stays in output_status.
Status flush_output(void);

// Routed: collection buffer (while it has room), else scratch file, else output.
Status put_byte(uint8_t byte);
// As put_byte for each of n bytes, with runs copied into the gathered block at once; stops at the
// first failure (which stays in output_status).
Status put_bytes(const uint8_t* bytes, uint16_t n);
Status write_word(uint16_t value);
// to[i] = from[i] where it is printable ASCII (0x20..0x7E), else a blank; eight bytes at a time where
// all eight are.
void copy_printable(uint8_t* to, const uint8_t* from, uint16_t n);
// The count of leading bytes of from that are printable ASCII and not `avoid`.
uint16_t printable_prefix(const uint8_t* from, uint16_t n, uint8_t avoid);
void collect_begin(uint8_t* buffer);  // starts collecting into buffer (collect_limit bytes)
uint16_t collect_end(void);           // stops collecting; returns the bytes collected
void route_to_scratch(bool on);

Status scratch_put(uint8_t byte);
uint8_t scratch_get(void);
Status append_scratch(void);  // copies the scratch file to the output (one engine copy) and closes it

void toggle_suppress(void);
// Flips the suppress bit on the tokens that open or close a dropped region; returns the bit.
bool skip_region_toggle(uint8_t code, uint8_t sub_code);
bool suppressing(void);

void put_ext_char(void);  // TK_EXT_CHAR of the current token to the character writer
void put_alt_char(void);  // TK_HYPH_ALT_CHAR of the current token to the character writer
void put_decimal(int32_t value);
void put_counted_string(const uint8_t* text);

// The terminate callback of members that keep nothing else: writes what is gathered, releases the
// state, returns the write status.
Status finish_export(ConvControl* cc);
