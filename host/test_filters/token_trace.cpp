// token_trace.cpp - test export filter that writes every token it receives as one line of text.
// Lines name the token and show its record field by field; token_script reads the same text back.
//
// Line form: NAME [len=N] [field=value ...] [data="..."]. Values: decimal or 0x hex numbers, "escaped"
// texts, #hex bytes, [a,b,...] word arrays; fields that are all zero are left out. A picture or object
// token shows stream=N (the byte count of the stream it took) and is followed by "  | hex" lines of
// at most 32 bytes each. The filter leaves the export record's flags and format code as they are.
#include <string.h>

#include "conv.h"
#include "token_fields.h"
#include "token_names.h"
#include "tokens.h"

namespace {

// Turns tokens into text lines: dispatch_token names the token, put_fields walks the record by its
// descriptor and put_value formats each field by its kind. The text gathers in a 4096-byte buffer
// kept in the export state, which flush_out writes when it is full and finish_export writes a last
// time. XlatDrvrInitTo must run first, since it allocates that state, sets s_sv and registers the
// two callbacks. The helpers take no context and find the state through s_cc, which each entry
// point sets again.
enum : uint16_t { OUT_BUFFER = 4096, STREAM_LINE_BYTES = 32 };

struct TraceState {
    Status write_status;  // first failed write
    uint16_t used;        // bytes in out
    char out[OUT_BUFFER];
};

ConvControl* s_cc;
HostServices* s_sv;

TraceState* state() { return (TraceState*)s_cc->export_state; }

void flush_out()
{
    TraceState* st = state();
    // After a failed write nothing more is sent, but used still returns to 0 below; otherwise
    // put_bytes would never find room and its loop would not end.
    if (st->used && !status_low(st->write_status)) {
        Status w = s_sv->write_block(s_cc->output, st->out, st->used);
        if (status_low(w)) st->write_status = w;
    }
    st->used = 0;
}

void put_bytes(const char* p, size_t n)
{
    TraceState* st = state();
    // A text longer than the free room is split: with used at 4090 and n = 10, 6 bytes fill the
    // buffer, the next round flushes it and the last 4 start it anew.
    while (n) {
        if (st->used == OUT_BUFFER) flush_out();
        size_t room = OUT_BUFFER - st->used;
        size_t k = n < room ? n : room;
        memcpy(st->out + st->used, p, k);
        st->used = (uint16_t)(st->used + k);
        p += k;
        n -= k;
    }
}

void put_char(char c) { put_bytes(&c, 1); }
void put_str(const char* s) { put_bytes(s, strlen(s)); }

void put_dec(int32_t v)
{
    char digits[12];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest int32_t from overflowing. Digits come out
    // lowest first, so 305 is stored as 5, 0, 3 and then printed from the end.
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) put_char('-');
    while (n) put_char(digits[--n]);
}

const char k_hex[] = "0123456789abcdef";

void put_hex(uint32_t v, int width)
{
    put_str("0x");
    // Starts at the highest of width digits, so leading zeros stay: 0x1F with width 4 prints
    // 0x001f.
    for (int i = width - 1; i >= 0; --i) put_char(k_hex[(v >> (4 * i)) & 0xF]);
}

void put_hex_bytes(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        put_char(k_hex[p[i] >> 4]);
        put_char(k_hex[p[i] & 0xF]);
    }
}

void put_escaped(const uint8_t* p, size_t n)
{
    put_char('"');
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        // Quote and backslash get a backslash, and bytes outside printable ASCII become \x and two
        // digits (a line feed is \x0a), so a text cannot break its line.
        if (b == '"' || b == '\\') {
            put_char('\\');
            put_char((char)b);
        } else if (b >= 0x20 && b <= 0x7E) {
            put_char((char)b);
        } else {
            put_str("\\x");
            put_char(k_hex[b >> 4]);
            put_char(k_hex[b & 0xF]);
        }
    }
    put_char('"');
}

// Put together byte by byte, low byte first, so p needs no alignment: 34 12 reads as 0x1234.
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

bool all_zero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Drops zeros at the end only: 41 00 42 00 00 gives 3, and the zero inside is kept.
size_t trimmed(const uint8_t* p, size_t n)
{
    while (n && !p[n - 1]) --n;
    return n;
}

void put_words(const uint8_t* p, size_t size, bool hex)
{
    // Zero words at the end are dropped, so 5,0,7,0,0 prints as [5,0,7]. The halving ignores an
    // odd last byte.
    size_t n = size / 2;
    while (n && !rd16(p + 2 * (n - 1))) --n;
    put_char('[');
    for (size_t i = 0; i < n; ++i) {
        if (i) put_char(',');
        uint16_t w = rd16(p + 2 * i);
        if (hex) put_hex(w, 4);
        else put_dec(w);
    }
    put_char(']');
}

void put_value(const FieldDesc& f, const uint8_t* p)
{
    switch (f.kind) {
    case F_U8: put_dec(p[0]); break;
    case F_X8: put_hex(p[0], 2); break;
    case F_U16: put_dec(rd16(p)); break;
    case F_X16: put_hex(rd16(p), 4); break;
    case F_S16: put_dec((int16_t)rd16(p)); break;
    case F_X32: put_hex(rd32(p), 8); break;
    case F_TEXT: put_escaped(p, trimmed(p, f.size)); break;
    case F_BYTES:
        put_char('#');
        put_hex_bytes(p, trimmed(p, f.size));
        break;
    case F_U16S: put_words(p, f.size, false); break;
    case F_X16S: put_words(p, f.size, true); break;
    case F_ATTR: {
        const char* name = attr_name(p[0]);
        if (name) put_str(name);
        else put_dec(p[0]);
        break;
    }
    // put_fields deals with these two kinds itself and never passes them here.
    case F_NEST:
    case F_STREAM: break;
    }
}

// The stream a picture or object token hands over: taken during the put, shown, then closed.
struct TakenStream {
    HostFile* handle;
    uint32_t length;
};

void put_fields(const RecordDesc* d, const uint8_t* base, const char* prefix, TakenStream* taken)
{
    for (uint16_t i = 0; i < d->field_count; ++i) {
        const FieldDesc& f = d->fields[i];
        const uint8_t* p = base + f.offset;
        if (f.kind == F_NEST) {
            // Offsets in the nested record count from p. The prefix is this field's own name
            // alone, so in deeper nesting only the innermost name stands before the dot.
            put_fields(f.nested, p, f.name, taken);
            continue;
        }
        if (f.kind == F_STREAM) {
            HostFile** var;
            // The record holds the address of the variable that holds the handle, hence the two
            // steps; memcpy reads it whatever the alignment of p.
            memcpy(&var, p, sizeof var);
            if (!var || !*var) continue;
            taken->handle = *var;
            taken->length = s_sv->file_length(taken->handle);
            put_str(" stream=");
            put_dec((int32_t)taken->length);
            continue;
        }
        if (all_zero(p, f.size)) continue;
        put_char(' ');
        if (prefix) {
            put_str(prefix);
            put_char('.');
        }
        put_str(f.name);
        put_char('=');
        put_value(f, p);
    }
}

// Shows the bytes of a taken stream and closes it. A stream shorter than its length is an error.
Status put_stream(TakenStream* taken)
{
    uint8_t chunk[STREAM_LINE_BYTES];
    uint32_t left = taken->length;
    while (left) {
        // A stream of 70 bytes is asked for as 32, 32 and 6, one line for each read that returns
        // bytes.
        uint16_t want = left < STREAM_LINE_BYTES ? (uint16_t)left : (uint16_t)STREAM_LINE_BYTES;
        uint16_t got = 0;
        Status st = s_sv->read_block(taken->handle, chunk, want, &got);
        // Keeps the count within chunk and stops left, which is unsigned, from wrapping below
        // zero.
        if (got > want) got = want;
        if (got) {
            put_str("  | ");
            put_hex_bytes(chunk, got);
            put_char('\n');
            left -= got;
        }
        // Tested after the bytes are shown, so what came with a failing read still appears; a read
        // of nothing also ends the loop.
        if (status_low(st) || !got) break;
    }
    s_sv->close_file(&taken->handle);
    return left ? (Status)ST_BAD_FORMAT : (Status)ST_OK;
}

Status dispatch_token(ConvControl* cc)
{
    s_cc = cc;
    const TokenRecord* t = cc->token;
    const uint8_t* data = t->data;
    Status result = ST_OK;
    if (t->code == TK_TEXT) {
        size_t n = t->length;
        put_str("TK_TEXT");
        if (n > TK_TEXT_MAX) {  // never sent; shown and refused
            put_str(" len=");
            put_dec(t->length);
            n = TK_TEXT_MAX;
            result = ST_BAD_STRUCTURE;
        }
        put_char(' ');
        // A text token without data prints as an empty pair of quotes.
        put_escaped(data, data ? n : 0);
        put_char('\n');
    } else {
        const RecordDesc* desc = nullptr;
        const char* name = token_code_name(t->code);
        if (token_is_group(t->code)) {
            const char* sub_name = token_sub_name(t->code, t->sub_code);
            if (sub_name) {
                put_str(sub_name);
                desc = token_record_desc(t->code, t->sub_code);
            } else {
                put_str(name);
                put_str(" sub=");
                put_dec(t->sub_code);
                // An unknown sub code is still shown, by its number and the generic descriptor.
                desc = token_generic_desc();
            }
        } else if (name) {
            put_str(name);
            desc = token_record_desc(t->code, 0);
        } else {
            put_str("CODE_");
            put_dec(t->code);
            desc = token_generic_desc();
        }
        if (t->length) {
            put_str(" len=");
            put_dec(t->length);
        }
        TakenStream taken = {nullptr, 0};
        if (desc && data) {
            put_fields(desc, data, nullptr, &taken);
            if (desc->var_offset != NO_VARIABLE_PART && t->length) {
                size_t n = t->length;
                // length comes from the token, so the variable part is cut at the end of the token
                // buffer.
                if (n > (size_t)(TOKEN_BUFFER_SIZE - desc->var_offset)) n = (size_t)(TOKEN_BUFFER_SIZE - desc->var_offset);
                put_str(" data=");
                put_escaped(data + desc->var_offset, n);
            }
        }
        put_char('\n');
        // The stream's lines follow the token's own line, so the newline must be out first.
        if (taken.handle) result = put_stream(&taken);
    }
    TraceState* st = state();
    // A write failure outranks the token's own result. Because text is buffered, it may belong to
    // earlier tokens.
    if (status_low(st->write_status)) return st->write_status;
    return result;
}

Status finish_export(ConvControl* cc)
{
    s_cc = cc;
    flush_out();
    // Read before the release, because the status lives in the memory given back on the next line.
    Status st = state()->write_status;
    s_sv->release(&cc->export_state);
    return st;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    s_cc = cc;
    s_sv = cc->services;
    Status st = s_sv->allocate(&cc->export_state, sizeof(TraceState));
    if (status_low(st)) return st;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    return ST_OK;
}
