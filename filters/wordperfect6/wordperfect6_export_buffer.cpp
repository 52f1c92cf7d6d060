// wordperfect6_export_buffer.cpp - the writer's services: bytes, words and blocks are gathered and
// written a block at a time; every other service that touches a file first writes what waits, so
// that each file holds the same bytes as with the engine's own services. A failed write is kept
// and returned by every later service and at the end.
#include "buffered_writer.h"
#include "wp6_export.h"

static BufferedWriter s_out;
static HostServices s_engine;    // the engine's own services
static HostServices s_buffered;  // what the writer calls
static Status s_failed;
// The engine's write position of one file, while only the blocks written below move it: a tell or
// a patch of that file then needs no engine call. Any other service on a file forgets it.
static HostFile* s_known;
static uint32_t s_known_pos;

static void forget_position() { s_known = nullptr; }

// The engine's write_block for the gathered blocks, which moves the known position along.
static Status write_block_counted(HostFile* f, const void* p, uint16_t n)
{
    Status s = s_engine.write_block(f, p, n);
    if (f == s_known) {
        if (status_low(s) == ST_OK) s_known_pos += n;
        else forget_position();
    }
    return s;
}

static Status write_waiting()
{
    Status s = bw_flush(&s_out);
    if (status_low(s) != ST_OK && status_low(s_failed) == ST_OK) s_failed = s;
    return s_failed;
}

static Status put(HostFile* f, const void* p, uint32_t n)
{
    if (status_low(s_failed) != ST_OK) return s_failed;
    Status s = bw_put(&s_out, f, p, n);
    if (status_low(s) != ST_OK) s_failed = s;
    return s;
}

static Status b_write_byte(HostFile* f, uint16_t v)
{
    uint8_t b = (uint8_t)v;
    return put(f, &b, 1);
}
static Status b_write_word_lsb(HostFile* f, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return put(f, b, 2);
}
static Status b_write_word_msb(HostFile* f, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
    return put(f, b, 2);
}
static Status b_write_block(HostFile* f, const void* p, uint16_t n) { return put(f, p, n); }

// The services that read, place or measure a file: what waits is written first.
#define FLUSHED(call)                                     \
    do {                                                  \
        forget_position();                                \
        Status w = write_waiting();                       \
        return status_low(w) != ST_OK ? w : s_engine.call; \
    } while (0)

static Status b_seek(HostFile* f, uint32_t pos, uint16_t mode) { FLUSHED(seek(f, pos, mode)); }

// The write position of the file whose bytes wait is the engine's plus what waits: the bytes are
// neither written nor moved for it. Any other position is the engine's.
static Status b_tell(HostFile* f, uint32_t* pos, uint16_t mode)
{
    if (f && f == s_known && mode == FILE_WRITE && status_low(s_failed) == ST_OK) {
        *pos = s_known_pos + (f == s_out.file ? s_out.fill : 0u);
        return ST_OK;
    }
    if (f && f == s_out.file && mode != FILE_READ) {
        if (status_low(s_failed) != ST_OK) return s_failed;
        Status s = s_engine.tell(f, pos, mode);
        if (status_low(s) == ST_OK && mode == FILE_WRITE) s_known = f, s_known_pos = *pos;
        if (status_low(s) == ST_OK) *pos += s_out.fill;
        return s;
    }
    FLUSHED(tell(f, pos, mode));
}

// A patch of bytes that wait is made in the block; one of bytes written already goes to the engine
// while the others keep waiting; one across both writes them first.
static Status poke(HostFile* f, uint32_t pos, const uint8_t* b, unsigned n)
{
    if (f && f == s_out.file && status_low(s_failed) == ST_OK) {
        uint32_t base = s_known_pos;
        if (f != s_known) {
            Status s = s_engine.tell(f, &base, FILE_WRITE);
            if (status_low(s) != ST_OK) return s;
            s_known = f, s_known_pos = base;
        }
        if (pos >= base && pos - base + n <= s_out.fill) {
            for (unsigned i = 0; i < n; ++i) s_out.block[pos - base + i] = b[i];
            return ST_OK;
        }
        forget_position();
        if (pos + n <= base) return n == 1 ? s_engine.poke_byte(f, pos, b[0]) : s_engine.poke_word(f, pos, (uint16_t)(b[0] | b[1] << 8));
    }
    forget_position();
    Status w = write_waiting();
    if (status_low(w) != ST_OK) return w;
    return n == 1 ? s_engine.poke_byte(f, pos, b[0]) : s_engine.poke_word(f, pos, (uint16_t)(b[0] | b[1] << 8));
}
static Status b_poke_byte(HostFile* f, uint32_t pos, uint16_t v)
{
    uint8_t b = (uint8_t)v;
    return poke(f, pos, &b, 1);
}
static Status b_poke_word(HostFile* f, uint32_t pos, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    return poke(f, pos, b, 2);
}
static Status b_read_byte(HostFile* f, uint8_t* out) { FLUSHED(read_byte(f, out)); }
static Status b_read_word_msb(HostFile* f, uint16_t* out) { FLUSHED(read_word_msb(f, out)); }
static Status b_read_word_lsb(HostFile* f, uint16_t* out) { FLUSHED(read_word_lsb(f, out)); }
static Status b_unread_byte(HostFile* f, uint8_t* out) { FLUSHED(unread_byte(f, out)); }
static Status b_unwrite_byte(HostFile* f, uint8_t* out) { FLUSHED(unwrite_byte(f, out)); }
static Status b_read_dword_lsb(HostFile* f, uint32_t* out) { FLUSHED(read_dword_lsb(f, out)); }
static Status b_skip(HostFile* f, int32_t n) { FLUSHED(skip(f, n)); }
static Status b_flush_file(HostFile* f) { FLUSHED(flush_file(f)); }
static Status b_read_block(HostFile* f, void* p, uint16_t n, uint16_t* got) { FLUSHED(read_block(f, p, n, got)); }
static Status b_copy_file(HostFile* from, HostFile* to, uint32_t n) { FLUSHED(copy_file(from, to, n)); }
static Status b_convert_picture(ConvControl* cc, HostFile** f, uint16_t from, uint16_t to, uint16_t phase, void* x)
{
    FLUSHED(convert_picture(cc, f, from, to, phase, x));
}
#undef FLUSHED

static Status b_close_file(HostFile** f)
{
    forget_position();
    Status w = write_waiting();  // the file is closed even when its bytes could not be written
    Status c = s_engine.close_file(f);
    return status_low(w) != ST_OK ? w : c;
}
static Status b_open_file(HostFile** f, const char* name, uint16_t mode)
{
    forget_position();
    return s_engine.open_file(f, name, mode);
}
static uint32_t b_file_length(HostFile* f)
{
    write_waiting();
    return s_engine.file_length(f);
}

HostServices* wx_buffer_services(HostServices* engine)
{
    s_engine = *engine;
    s_failed = ST_OK;
    forget_position();
    bw_init(&s_out, write_block_counted);
    s_buffered = s_engine;
    s_buffered.write_byte = b_write_byte;
    s_buffered.write_word_lsb = b_write_word_lsb;
    s_buffered.write_word_msb = b_write_word_msb;
    s_buffered.write_block = b_write_block;
    s_buffered.tell = b_tell;
    s_buffered.seek = b_seek;
    s_buffered.poke_byte = b_poke_byte;
    s_buffered.poke_word = b_poke_word;
    s_buffered.read_byte = b_read_byte;
    s_buffered.read_word_msb = b_read_word_msb;
    s_buffered.read_word_lsb = b_read_word_lsb;
    s_buffered.unread_byte = b_unread_byte;
    s_buffered.unwrite_byte = b_unwrite_byte;
    s_buffered.read_dword_lsb = b_read_dword_lsb;
    s_buffered.skip = b_skip;
    s_buffered.flush_file = b_flush_file;
    s_buffered.read_block = b_read_block;
    s_buffered.copy_file = b_copy_file;
    s_buffered.convert_picture = b_convert_picture;
    s_buffered.close_file = b_close_file;
    s_buffered.open_file = b_open_file;
    s_buffered.file_length = b_file_length;
    return &s_buffered;
}

Status wx_write_waiting() { return write_waiting(); }
