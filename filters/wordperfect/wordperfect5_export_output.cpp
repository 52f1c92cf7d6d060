// wordperfect5_export_output.cpp - WordPerfect 5.x export: where output bytes go, and the brackets
// whose length words are patched when they close.
#include "wordperfect5_export.h"

#include "buffered_writer.h"

Wp5Writer wp5out;

// ---- status -------------------------------------------------------------------------------------


void wp5out_fail(Status s)
{
    if (status_low(s) != ST_OK && wp5out_ok()) wp5out.st->status = status_low(s);
}

bool wp5out_check(Status s)
{
    wp5out_fail(s);
    return status_low(s) == ST_OK;
}

// ---- routing --------------------------------------------------------------------------------------

uint8_t wp5out_destination()
{
    Wp5ExportState* st = wp5out.st;
    if (st->misc_flags & WP5OUT_TO_TYPEFACES) return WP5OUT_DEST_TYPEFACES;
    if (st->prefix_flags & WP5OUT_TO_PACKETS) return WP5OUT_DEST_PACKETS;
    if (st->prefix_flags & WP5OUT_BODY_STREAMS) return WP5OUT_DEST_BODY;
    return WP5OUT_DEST_OUTPUT;
}

HostFile* wp5out_destination_file(uint8_t dest)
{
    switch (dest) {
    case WP5OUT_DEST_TYPEFACES: return wp5out.st->typefaces;
    case WP5OUT_DEST_PACKETS: return wp5out.st->packets;
    case WP5OUT_DEST_BODY: return wp5out.st->body;
    default: return wp5out.cc->output;
    }
}

// Bytes are gathered and written a block at a time; every other service that touches a file first
// writes what waits (the services below stand in for the engine's), so the files are the same.
static BufferedWriter s_out;
static Wp5Writer s_engine;  // the engine's own services

static Status write_waiting()
{
    Status s = bw_flush(&s_out);
    if (status_low(s) != ST_OK && wp5out.st) wp5out_fail(s);
    return s;
}

static Status b_write_byte(HostFile* f, uint16_t b)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.write_byte(f, b);
}
static Status b_write_word_lsb(HostFile* f, uint16_t w)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.write_word_lsb(f, w);
}
static Status b_write_block(HostFile* f, const void* p, uint16_t n)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.write_block(f, p, n);
}
static Status b_read_byte(HostFile* f, uint8_t* out)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.read_byte(f, out);
}
static Status b_read_dword_lsb(HostFile* f, uint32_t* out)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.read_dword_lsb(f, out);
}
static Status b_tell(HostFile* f, uint32_t* pos, uint16_t mode)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.tell(f, pos, mode);
}
static Status b_seek(HostFile* f, uint32_t pos, uint16_t mode)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.seek(f, pos, mode);
}
static Status b_poke_word(HostFile* f, uint32_t pos, uint16_t w)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.poke_word(f, pos, w);
}
static Status b_close_file(HostFile** f)
{
    Status s = write_waiting();  // the file is closed even when the bytes could not be written
    Status c = s_engine.close_file(f);
    return status_low(s) != ST_OK ? s : c;
}
static Status b_convert_picture(ConvControl* cc, HostFile** f, uint16_t from, uint16_t to, uint16_t flags, void* extra)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.convert_picture(cc, f, from, to, flags, extra);
}
static Status b_flush_file(HostFile* f)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.flush_file(f);
}
static Status b_copy_file(HostFile* from, HostFile* to, uint32_t n)
{
    Status s = write_waiting();
    return status_low(s) != ST_OK ? s : s_engine.copy_file(from, to, n);
}
static uint32_t b_file_length(HostFile* f)
{
    write_waiting();
    return s_engine.file_length(f);
}

void wp5out_buffer_services()
{
    s_engine = wp5out;
    bw_init(&s_out, s_engine.write_block);
    wp5out.write_byte = b_write_byte;
    wp5out.write_word_lsb = b_write_word_lsb;
    wp5out.write_block = b_write_block;
    wp5out.read_byte = b_read_byte;
    wp5out.read_dword_lsb = b_read_dword_lsb;
    wp5out.tell = b_tell;
    wp5out.seek = b_seek;
    wp5out.poke_word = b_poke_word;
    wp5out.close_file = b_close_file;
    wp5out.convert_picture = b_convert_picture;
    wp5out.flush_file = b_flush_file;
    wp5out.copy_file = b_copy_file;
    wp5out.file_length = b_file_length;
}

// The place of n bytes in the gathered block where they go into it at once: neither the typeface
// nor the packet stream takes them, the destination is the file the block gathers for and has
// room, and nothing failed. Null otherwise (wp5out_bytes then does all).
static inline uint8_t* gathered_room(uint16_t n)
{
    Wp5ExportState* st = wp5out.st;
    if ((st->misc_flags & WP5OUT_TO_TYPEFACES) || (st->prefix_flags & WP5OUT_TO_PACKETS)) return nullptr;
    if (status_low(st->status) != ST_OK) return nullptr;
    HostFile* f = (st->prefix_flags & WP5OUT_BODY_STREAMS) ? st->body : wp5out.cc->output;
    if (!f || f != s_out.file || n > (uint16_t)(BW_BLOCK_SIZE - s_out.fill)) return nullptr;
    uint8_t* to = s_out.block + s_out.fill;
    s_out.fill = (uint16_t)(s_out.fill + n);
    return to;
}

void wp5out_bytes(const uint8_t* p, uint32_t n)
{
    if (n && n <= BW_BLOCK_SIZE) {
        if (uint8_t* to = gathered_room((uint16_t)n)) {
            kit_copy(to, p, n);
            return;
        }
    }
    Wp5ExportState* st = wp5out.st;
    if (status_low(st->status) != ST_OK || n == 0) return;
    // The destination as wp5out_destination() and wp5out_destination_file() give it, looked up once.
    HostFile* f;
    bool packets = false;
    if (st->misc_flags & WP5OUT_TO_TYPEFACES) {
        f = st->typefaces;
    } else if (st->prefix_flags & WP5OUT_TO_PACKETS) {
        f = st->packets;
        packets = true;
    } else if (st->prefix_flags & WP5OUT_BODY_STREAMS) {
        f = st->body;
    } else {
        f = wp5out.cc->output;
    }
    if (!f) {
        wp5out_fail(ST_WRITE_FAILED);
        return;
    }
    if (!wp5out_check(bw_put(&s_out, f, p, n))) return;
    if (packets) st->packet_bytes += n;
}

void wp5out_byte(uint8_t b)
{
    if (uint8_t* to = gathered_room(1)) {
        to[0] = b;
        return;
    }
    wp5out_bytes(&b, 1);
}

void wp5out_word(uint16_t w)
{
    uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
    if (uint8_t* to = gathered_room(2)) {
        to[0] = b[0];
        to[1] = b[1];
        return;
    }
    wp5out_bytes(b, 2);
}

void wp5out_zeros(uint32_t n) { wp5out_fill(0, n); }

void wp5out_fill(uint8_t value, uint32_t n)
{
    uint8_t run[128];
    __builtin_memset(run, value, n < sizeof run ? n : sizeof run);
    while (n) {
        uint32_t k = n > sizeof run ? (uint32_t)sizeof run : n;
        wp5out_bytes(run, k);
        n -= k;
    }
}

void wp5out_words(uint16_t value, uint32_t count)
{
    uint8_t run[128];
    uint32_t room = count < sizeof run / 2 ? count : (uint32_t)(sizeof run / 2);
    if ((value >> 8) == (value & 0xFF)) {
        __builtin_memset(run, value & 0xFF, 2 * room);
    } else {
        for (uint32_t i = 0; i < room; ++i) {
            run[2 * i] = (uint8_t)value;
            run[2 * i + 1] = (uint8_t)(value >> 8);
        }
    }
    while (count) {
        uint32_t k = count > room ? room : count;
        wp5out_bytes(run, 2 * k);
        count -= k;
    }
}

uint32_t wp5out_tell()
{
    uint32_t pos = 0;
    HostFile* f = wp5out_destination_file(wp5out_destination());
    if (!f) return pos;
    if (f == s_out.file) {
        // The gathered bytes go where the file's position is now: telling needs no write.
        if (wp5out_check(s_engine.tell(f, &pos, FILE_WRITE))) pos += s_out.fill;
        return pos;
    }
    wp5out_check(wp5out.tell(f, &pos, FILE_WRITE));
    return pos;
}

void wp5out_group_head(uint8_t code, uint8_t sub, uint16_t length)
{
    uint8_t b[4] = {code, sub, (uint8_t)length, (uint8_t)(length >> 8)};
    wp5out_bytes(b, 4);
}

void wp5out_group_tail(uint8_t sub, uint16_t length)
{
    uint8_t b[3] = {(uint8_t)length, (uint8_t)(length >> 8), sub};
    wp5out_bytes(b, 3);
}

// ---- streams --------------------------------------------------------------------------------------

bool wp5out_open_stream(HostFile** var)
{
    if (*var) return true;
    return wp5out_check(wp5out.open_file(var, nullptr, FILE_WRITE));
}

uint32_t wp5out_copy_stream(HostFile* from, HostFile* to)
{
    if (!from || !to || !wp5out_ok()) return 0;
    // Every stream is read from its start, whatever was done with it before.
    if (!wp5out_check(wp5out.seek(from, 0, FILE_REWIND_TEMP))) return 0;
    uint32_t before = 0, after = 0;
    if (!wp5out_check(wp5out.tell(to, &before, FILE_WRITE))) return 0;
    if (!wp5out_check(wp5out.copy_file(from, to, 0))) return 0;
    if (!wp5out_check(wp5out.tell(to, &after, FILE_WRITE))) return 0;
    return after - before;
}

// ---- brackets ---------------------------------------------------------------------------------------

// open_groups mirrors the stack, so that the checks of the dispatcher see every open kind.
static void refresh_open_groups()
{
    static const uint8_t BIT[] = {0, WP5OUT_OPEN_AUX, WP5OUT_OPEN_HF, WP5OUT_OPEN_NOTE, WP5OUT_OPEN_TOA,
                                  WP5OUT_OPEN_COMMENT, WP5OUT_OPEN_BOX, WP5OUT_OPEN_BOXTEXT, 0, 0};
    Wp5ExportState* st = wp5out.st;
    uint8_t bits = (uint8_t)(st->open_groups & WP5OUT_OPEN_CAPTION);
    st->box_depth = st->note_depth = 0;
    st->overlay_open = 0;
    for (uint8_t i = 0; i < st->bracket_count; ++i) {
        uint8_t k = st->brackets[i].kind;
        if (k < sizeof BIT) bits |= BIT[k];
        if (k == WP5OUT_BRACKET_BOX) ++st->box_depth;
        if (k == WP5OUT_BRACKET_NOTE) ++st->note_depth;
        if (k == WP5OUT_BRACKET_OVERLAY) st->overlay_open = 1;
    }
    st->open_groups = bits;
}

void wp5out_push_bracket(uint8_t kind, uint32_t position)
{
    Wp5ExportState* st = wp5out.st;
    if (st->bracket_count >= WP5OUT_MAX_BRACKETS) return;  // the dispatcher refuses deeper nesting
    Wp5OutBracket* b = &st->brackets[st->bracket_count++];
    b->kind = kind;
    b->dest = wp5out_destination();
    b->code = 0;
    b->sub = 0;
    b->position = position;
    refresh_open_groups();
}

void wp5out_open_bracket(uint8_t kind, uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    wp5out_byte(code);
    wp5out_byte(sub);
    uint32_t at = wp5out_tell();
    wp5out_word(0);
    if (st->bracket_count >= WP5OUT_MAX_BRACKETS) return;
    wp5out_push_bracket(kind, at);
    st->brackets[st->bracket_count - 1].code = code;
    st->brackets[st->bracket_count - 1].sub = sub;
}

bool wp5out_bracket_open(uint8_t kind)
{
    for (uint8_t i = wp5out.st->bracket_count; i-- > 0;)
        if (wp5out.st->brackets[i].kind == kind) return true;
    return false;
}

// Patches the length word of the top bracket and writes L and the sub-code; the caller writes the
// closing code. A length that does not fit the 16-bit field is cut to it instead of wrapping.
static void close_top()
{
    Wp5ExportState* st = wp5out.st;
    Wp5OutBracket b = st->brackets[st->bracket_count - 1];
    --st->bracket_count;
    refresh_open_groups();
    if (b.kind == WP5OUT_BRACKET_STYLE) return;
    HostFile* f = wp5out_destination_file(b.dest);
    if (b.kind == WP5OUT_BRACKET_COMMENT) wp5out_byte(' ');  // a comment ends with a space
    uint32_t here = 0;
    if (f) wp5out_check(wp5out.tell(f, &here, FILE_WRITE));
    uint32_t length = here >= b.position ? here - b.position + 2 : 4;
    if (length > 0xFFFF) length = 0xFFFF;
    if (f && wp5out_ok()) wp5out_check(wp5out.poke_word(f, b.position, (uint16_t)length));
    if (b.kind == WP5OUT_BRACKET_BOXTEXT && f && wp5out_ok()) {
        // The box text's own count word (+6 of its record) says how many bytes of codes follow.
        uint32_t text = here >= b.position + 10 ? here - (b.position + 10) : 0;
        wp5out_check(wp5out.poke_word(f, b.position + 8, (uint16_t)(text > 0xFFFF ? 0xFFFF : text)));
    }
    wp5out_group_tail(b.sub, (uint16_t)length);
}

// The caption of a box that closes while its caption is still open gets its length now.
static void close_caption()
{
    Wp5ExportState* st = wp5out.st;
    if (!(st->open_groups & WP5OUT_OPEN_CAPTION)) return;
    uint32_t here = wp5out_tell();
    uint32_t n = here >= st->caption_position + 2 ? here - st->caption_position - 2 : 0;
    if (n > 0xFFFF) n = 0xFFFF;
    HostFile* f = wp5out_destination_file(wp5out_destination());
    if (f && wp5out_ok()) wp5out_check(wp5out.poke_word(f, st->caption_position, (uint16_t)n));
    st->open_groups &= (uint8_t)~WP5OUT_OPEN_CAPTION;
    st->caption_position = WP5OUT_NO_CAPTION;
}

void wp5out_close_bracket(uint8_t kind)
{
    Wp5ExportState* st = wp5out.st;
    int at = -1;
    for (int i = st->bracket_count; i-- > 0;)
        if (st->brackets[i].kind == kind) {
            at = i;
            break;
        }
    if (at < 0) return;
    // Inner brackets still open are closed first, so that every length covers whole groups.
    while (st->bracket_count > at + 1) {
        Wp5OutBracket inner = st->brackets[st->bracket_count - 1];
        if (inner.kind == WP5OUT_BRACKET_BOX) close_caption();
        close_top();
        if (inner.kind != WP5OUT_BRACKET_STYLE) wp5out_byte(inner.code);
    }
    if (kind == WP5OUT_BRACKET_BOX) close_caption();
    close_top();
}

void wp5out_close_all_brackets()
{
    Wp5ExportState* st = wp5out.st;
    while (st->bracket_count) {
        Wp5OutBracket top = st->brackets[st->bracket_count - 1];
        if (top.kind == WP5OUT_BRACKET_STYLE) {
            --st->bracket_count;
            continue;
        }
        // Bytes go where the bracket began.
        uint8_t keep_prefix = st->prefix_flags, keep_misc = st->misc_flags;
        if (top.dest == WP5OUT_DEST_PACKETS) st->prefix_flags |= WP5OUT_TO_PACKETS;
        if (top.kind == WP5OUT_BRACKET_BOX) close_caption();
        close_top();
        wp5out_byte(top.code);
        st->prefix_flags = keep_prefix;
        st->misc_flags = keep_misc;
    }
    refresh_open_groups();
}

uint32_t wp5out_open_size()
{
    Wp5ExportState* st = wp5out.st;
    uint8_t dest = wp5out_destination();
    for (uint8_t i = 0; i < st->bracket_count; ++i) {
        if (st->brackets[i].dest != dest) continue;
        uint32_t here = wp5out_tell();
        return here > st->brackets[i].position ? here - st->brackets[i].position : 0;
    }
    return 0;
}
