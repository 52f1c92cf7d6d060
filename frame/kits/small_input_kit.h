// small_input_kit.h - readers and token emitters shared by the small import filters.
// Each filter compiles its own copy and configures it once; the kit's words live in the filter's state block.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

// How read_word gets a 16-bit value.
enum : uint8_t {
    SIK_WORD_BYTES_LSB = 0,    // two get_byte calls, least significant first
    SIK_WORD_BYTES_MSB = 1,    // two get_byte calls, most significant first
    SIK_WORD_SERVICE_LSB = 2,  // the read_word_lsb service
    SIK_WORD_SERVICE_MSB = 3,  // the read_word_msb service
};

// How skip_input moves over bytes.
enum : uint8_t {
    SIK_SKIP_BY_BYTES = 0,  // get_byte calls, stopping at the first failed read
    SIK_SKIP_SERVICE = 1,   // the skip service, its status kept in read_status
};

// Member variations of emit_token.
enum : uint8_t {
    SIK_CODE_ZERO_AFTER_PUT = 0x01,  // the code becomes 0 (text) after every put
    // The input is read a block at a time into the kit's own buffer, so that get_byte costs no
    // engine call. Only for members that read their input through the kit alone (no reads, seeks
    // or block_index of ConvControl.input of their own) and never use block_mode.
    SIK_BUFFERED = 0x02,
};

// Bytes the buffered form asks of the engine per read: the first after a jump elsewhere, and the
// most, reached by doubling while the reading goes on in order (a member that jumps between two
// places of the file, body and notes, reads little around each).
enum : uint16_t { SIK_FIRST_LOAD = 512, SIK_BUFFER_SIZE = 8192 };

// The member's settings, filled by the filter (usually a file-scope constant) and handed to
// small_input_bind at every entry. The members' settings:
//   filter               clear_size  word_order            skip_mode          flags / other
//   dca_import           8           SIK_WORD_BYTES_MSB    SIK_SKIP_BY_BYTES  block_mode while reading block files
//   fixedfield_import    5           -                     SIK_SKIP_BY_BYTES  SIK_BUFFERED
//   wordperfect5_import  8           SIK_WORD_SERVICE_LSB  SIK_SKIP_BY_BYTES
//   wordperfect42_import 8           SIK_WORD_SERVICE_MSB  SIK_SKIP_SERVICE   SIK_CODE_ZERO_AFTER_PUT
//   block512_import      5           SIK_WORD_BYTES_LSB    SIK_SKIP_BY_BYTES  SIK_BUFFERED
//   dotline_import       5           SIK_WORD_BYTES_LSB    SIK_SKIP_BY_BYTES  SIK_BUFFERED; before_content puts the pending tab
//   typeheader_import    8           SIK_WORD_SERVICE_LSB  SIK_SKIP_BY_BYTES  SIK_BUFFERED
//   amipro, xywrite, escape_text imports: 16, and the emit_token(code, sub_code) form; xywrite and
//   escape_text SIK_BUFFERED.
// A filter links either this kit or queued emission, not both (both have a flush_text).
struct SmallInputConfig {
    uint16_t state_offset;  // offsetof(the filter's state, its SmallInputState)
    uint16_t clear_size;    // data bytes emit_token zeroes after a put unless a handler asks for more (5, 8, 16)
    uint8_t word_order;     // SIK_WORD_ value
    uint8_t skip_mode;      // SIK_SKIP_ value
    uint8_t flags;          // SIK_ bits
    // Called before a text byte is appended and before an attribute is switched on: a format's
    // pending content that must precede them (a pending tab). May be null.
    void (*before_content)(void);
};

// Bits of SmallInputState.buffer_flags.
enum : uint8_t {
    SIB_OPEN = 0x01,       // buffer and position are set up
    SIB_PHANTOM = 0x02,    // the last read met the end: the next unget undoes only that
    SIB_SEEK_FORM = 0x04,  // at a block start after a seek, skip or unget: index 0, not 512 of the block before
};

#pragma pack(push, 1)
// The kit's words, embedded anywhere in the filter's state block.
struct SmallInputState {
    uint16_t read_status;  // last read or put status: 0, 22 at the end, else the failure passed on
    uint16_t clear_size;   // bytes emit_token zeroes after the next put
    uint8_t block_mode;    // non-zero: the input is made of 512-byte blocks whose first two bytes are links
    uint16_t put_status;   // first failed put; it stays in read_status from then on
    // The buffered form (SIK_BUFFERED): the reading position is the kit's own, the engine's file
    // is only read a block at a time. The position reads back through tell_input as the engine's
    // block view would give it.
    uint8_t* buffer;        // SIK_BUFFER_SIZE bytes, allocated at the first read, released by finish_import
    uint32_t buffer_start;  // file position of buffer[0]
    uint32_t position;      // the next byte to read
    uint16_t buffer_fill;   // bytes of the buffer that hold file data
    uint16_t load_size;     // bytes of the last load: doubled while the reading goes on in order
    uint8_t buffer_flags;   // SIB_ bits
};
#pragma pack(pop)

// Binds the kit to the running conversion. Call at every entry (entry point, main and terminate
// callbacks) after the state block exists; at init also call small_input_init.
void small_input_bind(ConvControl* cc, const SmallInputConfig* config);
// Sets the kit's start values in a fresh state block (clear_size = the member's default).
void small_input_init(void);
SmallInputState* small_input_state(void);

// Readers over ConvControl.input; each leaves its status in read_status.
uint8_t get_byte(void);     // 0 when the read failed
uint8_t unget_byte(void);   // steps back one byte and returns it
uint16_t read_word(void);
void skip_input(int16_t count);
uint16_t tell_input(uint32_t* block_start);
void seek_input(uint16_t index, uint32_t block_start);
// Buffered form: moves the reading position over the bytes held before the next `mark` (all of
// them when it is not there), so that the reads that follow see what they would have seen,
// without a call each. Does nothing in the unbuffered form.
void skip_held_until(uint8_t mark);

// Puts the current token, then clears clear_size data bytes and length.
void emit_token(void);
void emit_token(uint8_t code, uint8_t sub_code);  // sets code and sub-code first
void flush_text(void);
void append_text(uint8_t byte);
// Buffered form, after a byte append_text put: the n bytes at p that follow it in the kit's buffer
// join the run as append_text would put them one by one (a full run goes out first), and the
// reading position moves past them. Where a put fails, the byte after it still joins the run and
// the position stops there, as the byte-wise loop would stop.
void append_held_text(const uint8_t* p, uint32_t n);
void emit_char(uint8_t byte);  // maps a byte of the import code page and puts it as TK_EXT_CHAR
void emit_attribute_on(uint8_t attr);
void emit_attribute_off(uint8_t attr);

void emit_line_height(uint16_t height);
void emit_lr_margins(uint16_t left, uint16_t right);
void emit_line_spacing(uint16_t spacing);
void emit_tb_margins(uint16_t top, uint16_t bottom);
void emit_justification(uint8_t mode);
void emit_page_size(uint16_t height, uint16_t width);

// Releases the buffered form's buffer (finish_import does it too); members with their own
// terminate callback call it before they release the state.
void small_input_release(void);
// The terminate callback of members that keep nothing else: releases the buffer and the state block.
Status finish_import(ConvControl* cc);
