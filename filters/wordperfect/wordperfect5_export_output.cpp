// wordperfect5_export_output.cpp - WordPerfect 5.x export: where output bytes go, and the brackets
// whose length words are patched when they close.
#include "wordperfect5_export.h"

#include "buffered_writer.h"

Wp5Writer wx;

// ---- status -------------------------------------------------------------------------------------

bool wx_ok() { return status_low(wx.st->status) == ST_OK; }

void wx_fail(Status s)
{
    if (status_low(s) != ST_OK && wx_ok()) wx.st->status = status_low(s);
}

bool wx_check(Status s)
{
    wx_fail(s);
    return status_low(s) == ST_OK;
}

// ---- routing --------------------------------------------------------------------------------------

uint8_t wx_destination()
{
    Wp5ExportState* st = wx.st;
    if (st->misc_flags & WX_TO_TYPEFACES) return WX_DEST_TYPEFACES;
    if (st->prefix_flags & WX_TO_PACKETS) return WX_DEST_PACKETS;
    if (st->prefix_flags & WX_BODY_STREAMS) return WX_DEST_BODY;
    return WX_DEST_OUTPUT;
}

HostFile* wx_destination_file(uint8_t dest)
{
    switch (dest) {
    case WX_DEST_TYPEFACES: return wx.st->typefaces;
    case WX_DEST_PACKETS: return wx.st->packets;
    case WX_DEST_BODY: return wx.st->body;
    default: return wx.cc->output;
    }
}

// Bytes are gathered and written a block at a time; every other service that touches a file first
// writes what waits (the services below stand in for the engine's), so the files are the same.
static BufferedWriter s_out;
static Wp5Writer s_engine;  // the engine's own services

static Status write_waiting()
{
    Status s = bw_flush(&s_out);
    if (status_low(s) != ST_OK && wx.st) wx_fail(s);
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

void wx_buffer_services()
{
    s_engine = wx;
    bw_init(&s_out, s_engine.write_block);
    wx.write_byte = b_write_byte;
    wx.write_word_lsb = b_write_word_lsb;
    wx.write_block = b_write_block;
    wx.read_byte = b_read_byte;
    wx.read_dword_lsb = b_read_dword_lsb;
    wx.tell = b_tell;
    wx.seek = b_seek;
    wx.poke_word = b_poke_word;
    wx.close_file = b_close_file;
    wx.convert_picture = b_convert_picture;
    wx.flush_file = b_flush_file;
    wx.copy_file = b_copy_file;
    wx.file_length = b_file_length;
}

void wx_bytes(const uint8_t* p, uint32_t n)
{
    Wp5ExportState* st = wx.st;
    if (status_low(st->status) != ST_OK || n == 0) return;
    // The destination as wx_destination() and wx_destination_file() give it, looked up once.
    HostFile* f;
    bool packets = false;
    if (st->misc_flags & WX_TO_TYPEFACES) {
        f = st->typefaces;
    } else if (st->prefix_flags & WX_TO_PACKETS) {
        f = st->packets;
        packets = true;
    } else if (st->prefix_flags & WX_BODY_STREAMS) {
        f = st->body;
    } else {
        f = wx.cc->output;
    }
    if (!f) {
        wx_fail(ST_WRITE_FAILED);
        return;
    }
    if (!wx_check(bw_put(&s_out, f, p, n))) return;
    if (packets) st->packet_bytes += n;
}

void wx_byte(uint8_t b) { wx_bytes(&b, 1); }

void wx_word(uint16_t w)
{
    uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
    wx_bytes(b, 2);
}

void wx_zeros(uint32_t n) { wx_fill(0, n); }

void wx_fill(uint8_t value, uint32_t n)
{
    uint8_t run[128];
    __builtin_memset(run, value, n < sizeof run ? n : sizeof run);
    while (n) {
        uint32_t k = n > sizeof run ? (uint32_t)sizeof run : n;
        wx_bytes(run, k);
        n -= k;
    }
}

void wx_words(uint16_t value, uint32_t count)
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
        wx_bytes(run, 2 * k);
        count -= k;
    }
}

uint32_t wx_tell()
{
    uint32_t pos = 0;
    HostFile* f = wx_destination_file(wx_destination());
    if (!f) return pos;
    if (f == s_out.file) {
        // The gathered bytes go where the file's position is now: telling needs no write.
        if (wx_check(s_engine.tell(f, &pos, FILE_WRITE))) pos += s_out.fill;
        return pos;
    }
    wx_check(wx.tell(f, &pos, FILE_WRITE));
    return pos;
}

void wx_group_head(uint8_t code, uint8_t sub, uint16_t length)
{
    uint8_t b[4] = {code, sub, (uint8_t)length, (uint8_t)(length >> 8)};
    wx_bytes(b, 4);
}

void wx_group_tail(uint8_t sub, uint16_t length)
{
    uint8_t b[3] = {(uint8_t)length, (uint8_t)(length >> 8), sub};
    wx_bytes(b, 3);
}

// ---- streams --------------------------------------------------------------------------------------

bool wx_open_stream(HostFile** var)
{
    if (*var) return true;
    return wx_check(wx.open_file(var, nullptr, FILE_WRITE));
}

uint32_t wx_copy_stream(HostFile* from, HostFile* to)
{
    if (!from || !to || !wx_ok()) return 0;
    // Every stream is read from its start, whatever was done with it before.
    if (!wx_check(wx.seek(from, 0, FILE_REWIND_TEMP))) return 0;
    uint32_t before = 0, after = 0;
    if (!wx_check(wx.tell(to, &before, FILE_WRITE))) return 0;
    if (!wx_check(wx.copy_file(from, to, 0))) return 0;
    if (!wx_check(wx.tell(to, &after, FILE_WRITE))) return 0;
    return after - before;
}

// ---- brackets ---------------------------------------------------------------------------------------

// open_groups mirrors the stack, so that the checks of the dispatcher see every open kind.
static void refresh_open_groups()
{
    static const uint8_t BIT[] = {0, WX_OPEN_AUX, WX_OPEN_HF, WX_OPEN_NOTE, WX_OPEN_TOA,
                                  WX_OPEN_COMMENT, WX_OPEN_BOX, WX_OPEN_BOXTEXT, 0, 0};
    Wp5ExportState* st = wx.st;
    uint8_t bits = (uint8_t)(st->open_groups & WX_OPEN_CAPTION);
    st->box_depth = st->note_depth = 0;
    st->overlay_open = 0;
    for (uint8_t i = 0; i < st->bracket_count; ++i) {
        uint8_t k = st->brackets[i].kind;
        if (k < sizeof BIT) bits |= BIT[k];
        if (k == WXB_BOX) ++st->box_depth;
        if (k == WXB_NOTE) ++st->note_depth;
        if (k == WXB_OVERLAY) st->overlay_open = 1;
    }
    st->open_groups = bits;
}

void wx_push_bracket(uint8_t kind, uint32_t position)
{
    Wp5ExportState* st = wx.st;
    if (st->bracket_count >= WX_MAX_BRACKETS) return;  // the dispatcher refuses deeper nesting
    WxBracket* b = &st->brackets[st->bracket_count++];
    b->kind = kind;
    b->dest = wx_destination();
    b->code = 0;
    b->sub = 0;
    b->position = position;
    refresh_open_groups();
}

void wx_open_bracket(uint8_t kind, uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wx.st;
    wx_byte(code);
    wx_byte(sub);
    uint32_t at = wx_tell();
    wx_word(0);
    if (st->bracket_count >= WX_MAX_BRACKETS) return;
    wx_push_bracket(kind, at);
    st->brackets[st->bracket_count - 1].code = code;
    st->brackets[st->bracket_count - 1].sub = sub;
}

bool wx_bracket_open(uint8_t kind)
{
    for (uint8_t i = wx.st->bracket_count; i-- > 0;)
        if (wx.st->brackets[i].kind == kind) return true;
    return false;
}

// Patches the length word of the top bracket and writes L and the sub-code; the caller writes the
// closing code. A length that does not fit the 16-bit field is cut to it instead of wrapping.
static void close_top()
{
    Wp5ExportState* st = wx.st;
    WxBracket b = st->brackets[st->bracket_count - 1];
    --st->bracket_count;
    refresh_open_groups();
    if (b.kind == WXB_STYLE) return;
    HostFile* f = wx_destination_file(b.dest);
    if (b.kind == WXB_COMMENT) wx_byte(' ');  // a comment ends with a space
    uint32_t here = 0;
    if (f) wx_check(wx.tell(f, &here, FILE_WRITE));
    uint32_t length = here >= b.position ? here - b.position + 2 : 4;
    if (length > 0xFFFF) length = 0xFFFF;
    if (f && wx_ok()) wx_check(wx.poke_word(f, b.position, (uint16_t)length));
    if (b.kind == WXB_BOXTEXT && f && wx_ok()) {
        // The box text's own count word (+6 of its record) says how many bytes of codes follow.
        uint32_t text = here >= b.position + 10 ? here - (b.position + 10) : 0;
        wx_check(wx.poke_word(f, b.position + 8, (uint16_t)(text > 0xFFFF ? 0xFFFF : text)));
    }
    wx_group_tail(b.sub, (uint16_t)length);
}

// The caption of a box that closes while its caption is still open gets its length now.
static void close_caption()
{
    Wp5ExportState* st = wx.st;
    if (!(st->open_groups & WX_OPEN_CAPTION)) return;
    uint32_t here = wx_tell();
    uint32_t n = here >= st->caption_position + 2 ? here - st->caption_position - 2 : 0;
    if (n > 0xFFFF) n = 0xFFFF;
    HostFile* f = wx_destination_file(wx_destination());
    if (f && wx_ok()) wx_check(wx.poke_word(f, st->caption_position, (uint16_t)n));
    st->open_groups &= (uint8_t)~WX_OPEN_CAPTION;
    st->caption_position = WX_NO_CAPTION;
}

void wx_close_bracket(uint8_t kind)
{
    Wp5ExportState* st = wx.st;
    int at = -1;
    for (int i = st->bracket_count; i-- > 0;)
        if (st->brackets[i].kind == kind) {
            at = i;
            break;
        }
    if (at < 0) return;
    // Inner brackets still open are closed first, so that every length covers whole groups.
    while (st->bracket_count > at + 1) {
        WxBracket inner = st->brackets[st->bracket_count - 1];
        if (inner.kind == WXB_BOX) close_caption();
        close_top();
        if (inner.kind != WXB_STYLE) wx_byte(inner.code);
    }
    if (kind == WXB_BOX) close_caption();
    close_top();
}

void wx_close_all_brackets()
{
    Wp5ExportState* st = wx.st;
    while (st->bracket_count) {
        WxBracket top = st->brackets[st->bracket_count - 1];
        if (top.kind == WXB_STYLE) {
            --st->bracket_count;
            continue;
        }
        // Bytes go where the bracket began.
        uint8_t keep_prefix = st->prefix_flags, keep_misc = st->misc_flags;
        if (top.dest == WX_DEST_PACKETS) st->prefix_flags |= WX_TO_PACKETS;
        if (top.kind == WXB_BOX) close_caption();
        close_top();
        wx_byte(top.code);
        st->prefix_flags = keep_prefix;
        st->misc_flags = keep_misc;
    }
    refresh_open_groups();
}

uint32_t wx_open_size()
{
    Wp5ExportState* st = wx.st;
    uint8_t dest = wx_destination();
    for (uint8_t i = 0; i < st->bracket_count; ++i) {
        if (st->brackets[i].dest != dest) continue;
        uint32_t here = wx_tell();
        return here > st->brackets[i].position ? here - st->brackets[i].position : 0;
    }
    return 0;
}
