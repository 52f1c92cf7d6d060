// token_script.cpp - test import filter that puts the tokens of a script in token_trace's line form.
// A bad script stops with ST_BAD_FORMAT and leaves "error at line N: ..." in the file <input>.err.
//
// Blank lines and lines that start with ';' are skipped. A picture or object token with stream=N
// gets a new temporary stream filled from the "| hex" lines that follow it; the stream's handle is
// in this filter's variable during the put, and the receiver takes it then.
//
// "!loss KIND COUNT what was lost" reports a loss through the engine as a filter would (KIND a
// status name such as ST_LEFT_OUT, or its number). "!refuse why" gives the engine that reason and
// stops with ST_BAD_FORMAT, as a filter that refuses its input. "!hang" never returns and "!crash"
// writes through a null pointer: the batch tests' damaged files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
// Sleep counts in milliseconds, so one second becomes 1000 and the !hang loop reads the same on
// both platforms.
#define sleep(s) Sleep((s) * 1000)
#else
#include <unistd.h>
#endif

#include "conv.h"
#include "loss_report.h"
#include "refusal.h"
#include "token_fields.h"
#include "token_names.h"
#include "tokens.h"

namespace {

// LINE_MAX counts the characters of a line without its terminator, which is why the line buffer
// has one byte more.
enum : uint16_t { LINE_MAX = 16384, MESSAGE_MAX = 240, PATH_MAX_ERR = 1024 };

// One conversion's working state, kept in the block that import_state points to. While a token
// waits for its stream lines, its code, sub-code and length are held here, but its field values
// are already in the token's data buffer and stay there until put_pending.
struct ScriptState {
    uint32_t line_no;
    uint16_t dirty;  // data bytes written since the last put
    // A picture or object token waiting for its stream lines.
    uint8_t pending;
    // Saved by token_line, because put_pending runs only when a later line, or the end of the
    // script, shows that the stream is complete.
    uint8_t pending_code;
    uint8_t pending_sub;
    uint16_t pending_length;
    uint16_t pending_var_offset;  // where the handle variable's address goes
    // Lets a stream that is too short be reported at the token's own line instead of the line
    // where the shortage was noticed.
    uint32_t pending_line;
    uint32_t stream_expected;
    uint32_t stream_written;
    // The address of this member is what goes into the token, so the state block must stay in
    // place during the put.
    HostFile* stream;
    // Empty until the first failure; fail() uses that to keep later failures from replacing it.
    char message[MESSAGE_MAX];
    char line[LINE_MAX + 1];
};

// Set again at the start of each entry point, since the helpers below reach the conversion through
// it and not through a parameter.
ConvControl* s_cc;
HostServices* s_sv;

// Looks the block up afresh on every call, so a caller that has just let the engine run can ask
// again instead of trusting an old pointer.
ScriptState* state() { return (ScriptState*)s_cc->import_state; }

// ---- error report -------------------------------------------------------------------------------

void append(char* dst, size_t size, const char* src)
{
    // Appends at the existing terminator, so dst must already hold a terminated string. Text that
    // does not fit is cut, and one byte is always kept for the terminator.
    size_t n = strlen(dst);
    while (*src && n + 1 < size) dst[n++] = *src++;
    dst[n] = 0;
}

void append_number(char* dst, size_t size, uint32_t v)
{
    // A 32-bit value has at most 10 decimal digits, so 12 bytes hold them and the terminator.
    // Digits come out lowest first and are then reversed: 407 is collected as 7, 0, 4. The do loop
    // makes zero print as "0".
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    char text[12];
    int k = 0;
    while (n) text[k++] = digits[--n];
    text[k] = 0;
    append(dst, size, text);
}

// Records the first failure and writes it to <input>.err, which the tests read.
Status fail(const char* what, const char* detail = nullptr)
{
    ScriptState* st = state();
    // Only the first failure is worded and written to the file; a later call just returns the
    // status.
    if (!st->message[0]) {
        append(st->message, MESSAGE_MAX, "error at line ");
        append_number(st->message, MESSAGE_MAX, st->line_no);
        append(st->message, MESSAGE_MAX, ": ");
        append(st->message, MESSAGE_MAX, what);
        if (detail) {
            append(st->message, MESSAGE_MAX, " ");
            append(st->message, MESSAGE_MAX, detail);
        }
        append(st->message, MESSAGE_MAX, "\n");
        const char* input = s_cc->import_driver->file_path;
        char path[PATH_MAX_ERR];
        path[0] = 0;
        // The 7 covers "./" (2), ".err" (4) and the terminator (1). With a longer path no file is
        // written, but the status is still returned.
        if (input && strlen(input) + 7 < PATH_MAX_ERR) {
            if (!strchr(input, '/') && !strchr(input, '\\')) append(path, PATH_MAX_ERR, "./");  // beside the input
            append(path, PATH_MAX_ERR, input);
            append(path, PATH_MAX_ERR, ".err");
            // Written directly, not as a companion of the conversion: the engine puts those only
            // when the conversion succeeds, and this report is of one that failed.
            FILE* f = fopen(path, "wb");
            if (f) {
                fwrite(st->message, 1, strlen(st->message), f);
                fclose(f);
            }
        }
    }
    return ST_BAD_FORMAT;
}

// ---- values -------------------------------------------------------------------------------------

struct Cursor {
    const char* p;
};

void skip_spaces(Cursor* c)
{
    while (*c->p == ' ' || *c->p == '\t') ++c->p;
}

int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A decimal or 0x number with an optional minus sign, within [lo, hi].
bool parse_number(Cursor* c, int64_t lo, int64_t hi, int64_t* out)
{
    // Stops at the first character that is not a digit and leaves the cursor there, so callers
    // must check what follows: "12x" parses as 12 with the cursor on x. *out is set only on
    // success. Checking against 32 bits after every digit keeps v far from overflowing, however
    // long the number is.
    bool neg = false;
    if (*c->p == '-') {
        neg = true;
        ++c->p;
    }
    int64_t v = 0;
    int digits = 0;
    if (c->p[0] == '0' && (c->p[1] == 'x' || c->p[1] == 'X')) {
        c->p += 2;
        for (int d; (d = hex_digit(*c->p)) >= 0; ++c->p, ++digits)
            if ((v = v * 16 + d) > 0xFFFFFFFFll) return false;
    } else {
        for (; *c->p >= '0' && *c->p <= '9'; ++c->p, ++digits)
            if ((v = v * 10 + (*c->p - '0')) > 0xFFFFFFFFll) return false;
    }
    // Rejects a lone "-" or "0x", which would otherwise pass as zero.
    if (!digits) return false;
    if (neg) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A quoted text with \" \\ and \xNN escapes, into at most `max` bytes.
bool parse_string(Cursor* c, uint8_t* dst, size_t max, size_t* count, const char** why)
{
    *why = "expected a quoted text";
    // The cursor must be on the opening quote and ends just past the closing one. The result is
    // counted, not terminated, because \x00 can put a zero byte inside it.
    if (*c->p != '"') return false;
    ++c->p;
    size_t n = 0;
    for (;;) {
        char ch = *c->p;
        if (!ch) {
            *why = "unterminated text";
            return false;
        }
        ++c->p;
        if (ch == '"') break;
        uint8_t b = (uint8_t)ch;
        if (ch == '\\') {
            char e = *c->p;
            if (e == '\\' || e == '"') {
                b = (uint8_t)e;
                ++c->p;
            } else if (e == 'x' && hex_digit(c->p[1]) >= 0 && hex_digit(c->p[2]) >= 0) {
                b = (uint8_t)(hex_digit(c->p[1]) * 16 + hex_digit(c->p[2]));
                c->p += 3;
            } else {
                *why = "bad escape in text";
                return false;
            }
        }
        // Tested before the store, so a text of exactly max bytes fits, and the closing quote
        // takes no room.
        if (n >= max) {
            *why = "text longer than its field";
            return false;
        }
        dst[n++] = b;
    }
    *count = n;
    return true;
}

// #hex bytes, at most `max`.
bool parse_hex_bytes(Cursor* c, uint8_t* dst, size_t max, size_t* count)
{
    size_t n = 0;
    // Ends at the first character that is not a hex digit. No digits at all is a success with
    // count 0, while an odd digit left over, as in "0A1", fails.
    while (hex_digit(c->p[0]) >= 0) {
        if (hex_digit(c->p[1]) < 0 || n >= max) return false;
        dst[n++] = (uint8_t)(hex_digit(c->p[0]) * 16 + hex_digit(c->p[1]));
        c->p += 2;
    }
    *count = n;
    return true;
}

bool at_value_end(const Cursor* c) { return *c->p == 0 || *c->p == ' ' || *c->p == '\t'; }

void wr16(uint8_t* p, uint16_t v)
{
    // Writes the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void mark_dirty(size_t end)
{
    // Remembers the highest end written since the last put. put() clears from 0 up to this mark,
    // so any write to the token's data that goes unmarked could show up in a later token.
    ScriptState* st = state();
    if (end > TOKEN_BUFFER_SIZE) end = TOKEN_BUFFER_SIZE;
    if (end > st->dirty) st->dirty = (uint16_t)end;
}

// Parses the value of field f into base + f.offset; null on success, else what was wrong.
const char* parse_field_value(Cursor* c, const FieldDesc& f, uint8_t* base)
{
    uint8_t* p = base + f.offset;
    int64_t v;
    const char* why = nullptr;
    size_t n = 0;
    switch (f.kind) {
    case F_U8:
    case F_X8:
        if (!parse_number(c, 0, 0xFF, &v)) return "bad byte value";
        p[0] = (uint8_t)v;
        break;
    case F_U16:
    case F_X16:
        if (!parse_number(c, 0, 0xFFFF, &v)) return "bad 16-bit value";
        wr16(p, (uint16_t)v);
        break;
    case F_S16:
        if (!parse_number(c, -32768, 32767, &v)) return "bad signed 16-bit value";
        // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
        wr16(p, (uint16_t)(int16_t)v);
        break;
    case F_X32:
        if (!parse_number(c, 0, 0xFFFFFFFFll, &v)) return "bad 32-bit value";
        // Low half first, then the high half two bytes on, so 0x12345678 is stored as 78 56 34 12.
        wr16(p, (uint16_t)v);
        wr16(p + 2, (uint16_t)(v >> 16));
        break;
    case F_TEXT:
        if (!parse_string(c, p, f.size, &n, &why)) return why;
        break;
    case F_BYTES:
        if (*c->p != '#') return "expected #hex bytes";
        ++c->p;
        if (!parse_hex_bytes(c, p, f.size, &n)) return "bad or too many hex bytes";
        break;
    case F_U16S:
    case F_X16S:
        if (*c->p != '[') return "expected [values]";
        ++c->p;
        // n is both the count so far and the index of the next slot. A comma is required before
        // every value but the first, "[]" stores nothing, and "[1,]" fails because no number
        // follows the comma. A 6-byte field takes three values. Spaces are not accepted inside the
        // brackets.
        while (*c->p != ']') {
            if (!*c->p) return "unterminated [values]";
            if (n && *c->p++ != ',') return "expected , between values";
            if (n >= f.size / 2u) return "too many values";
            if (!parse_number(c, 0, 0xFFFF, &v)) return "bad 16-bit value";
            wr16(p + 2 * n++, (uint16_t)v);
        }
        ++c->p;
        break;
    case F_ATTR: {
        // An initial A selects lookup by name; anything else has to be a number.
        if (*c->p == 'A') {
            char name[32];
            size_t k = 0;
            while (!at_value_end(c) && k + 1 < sizeof(name)) name[k++] = *c->p++;
            name[k] = 0;
            int a = attr_find_name(name);
            if (a < 0) return "unknown attribute";
            p[0] = (uint8_t)a;
        } else {
            if (!parse_number(c, 0, 0xFF, &v)) return "bad attribute";
            p[0] = (uint8_t)v;
        }
        break;
    }
    case F_NEST:
    case F_STREAM: return "not a value field";
    }
    // Each value must end at a space, a tab or the end of the line, because the parsers above stop
    // quietly at the first character they don't know.
    if (!at_value_end(c)) return "junk after value";
    // Marks the whole field, not just the bytes given, so a short text still has its full slot
    // cleared after the put.
    mark_dirty((size_t)(p - base) + f.size);
    return nullptr;
}

// The field of `d` named `key` (a nested field as outer.inner); *base moves to the nested record.
const FieldDesc* find_field(const RecordDesc* d, const char* key, size_t key_len, uint8_t** base)
{
    if (!d) return nullptr;
    for (uint16_t i = 0; i < d->field_count; ++i) {
        const FieldDesc& f = d->fields[i];
        size_t n = strlen(f.name);
        // key points into the script line and has no terminator at key_len, so lengths are
        // compared explicitly. For "box.left" and a nested field "box", n is 3, key[3] is the dot,
        // and the search goes on for the 4 characters of "left" in the nested record.
        if (f.kind == F_NEST && key_len > n && key[n] == '.' && memcmp(f.name, key, n) == 0) {
            *base += f.offset;
            return find_field(f.nested, key + n + 1, key_len - n - 1, base);
        }
        // A nested record cannot be set as a whole, and a stream field can only be filled through
        // stream=.
        if (f.kind != F_NEST && f.kind != F_STREAM && n == key_len && memcmp(f.name, key, n) == 0) return &f;
    }
    return nullptr;
}

const FieldDesc* find_stream_field(const RecordDesc* d)
{
    for (uint16_t i = 0; d && i < d->field_count; ++i)
        if (d->fields[i].kind == F_STREAM) return &d->fields[i];
    return nullptr;
}

// ---- puts ---------------------------------------------------------------------------------------

Status put(uint8_t code, uint8_t sub, uint16_t length)
{
    // Fields are already in the token's data when this runs; only the header is filled in here.
    // Afterwards the bytes marked dirty are zeroed, so a field that the next script line omits
    // reads as zero and not as this token's value.
    TokenRecord* t = s_cc->token;
    t->code = code;
    t->sub_code = sub;
    t->length = length;
    Status st = s_sv->put_token(s_cc);
    ScriptState* ss = state();  // the engine may have run a nested conversion
    t = s_cc->token;
    if (ss->dirty) s_sv->clear_memory(t->data, ss->dirty);
    ss->dirty = 0;
    t->length = 0;
    return st;
}

void drop_stream()
{
    // Gives up a waiting token and closes its stream. It may run with nothing waiting, which is
    // the usual case when run_script stops on an error and when the import finishes.
    ScriptState* st = state();
    if (st->stream) s_sv->close_file(&st->stream);
    st->pending = 0;
}

// Puts the waiting picture or object token with its filled stream.
Status put_pending()
{
    ScriptState* st = state();
    if (!st->pending) return ST_OK;
    if (st->stream_written != st->stream_expected) {
        st->line_no = st->pending_line;
        drop_stream();
        return fail("stream is shorter than its stream= count");
    }
    // The stream was just written and stands at its end; the receiver has to read it from the
    // start.
    Status s = s_sv->seek(st->stream, 0, FILE_REWIND_TEMP);
    if (status_low(s)) {
        drop_stream();
        return s;
    }
    // The token carries the address of st->stream, not the handle itself, so the receiver can
    // reach the variable. memcpy is used because the offset within the data need not be aligned
    // for a pointer.
    HostFile** var = &st->stream;
    memcpy(s_cc->token->data + st->pending_var_offset, &var, sizeof(var));
    // Makes put() wipe the address afterwards, so it cannot turn up in the next token's data.
    mark_dirty(st->pending_var_offset + sizeof(var));
    // Cleared before the put, so the token counts as delivered even if the put fails.
    st->pending = 0;
    s = put(st->pending_code, st->pending_sub, st->pending_length);
    state()->stream = nullptr;  // the receiver took it during the put
    return s;
}

Status stream_line(Cursor* c)
{
    ScriptState* st = state();
    if (!st->pending) return fail("stream bytes without a picture or object token");
    // One line can carry at most 256 bytes, that is 512 hex digits; longer streams need several
    // "|" lines, which are joined in order.
    uint8_t bytes[256];
    size_t n = 0;
    skip_spaces(c);
    if (!parse_hex_bytes(c, bytes, sizeof(bytes), &n)) return fail("bad stream bytes");
    skip_spaces(c);
    if (*c->p) return fail("junk after stream bytes");
    // Checked before writing, so the stream never grows past its announced count: with 10 expected
    // and 8 written, a line of 3 bytes is refused.
    if (st->stream_written + n > st->stream_expected) return fail("more stream bytes than stream= says");
    Status s = n ? s_sv->write_block(st->stream, bytes, (uint16_t)n) : (Status)ST_OK;
    if (status_low(s)) return s;
    st->stream_written += (uint32_t)n;
    return ST_OK;
}

Status text_line(Cursor* c)
{
    skip_spaces(c);
    size_t n = 0;
    const char* why = nullptr;
    // TK_TEXT with nothing after it is valid and puts a run of length 0.
    if (*c->p) {
        if (!parse_string(c, s_cc->token->data, TK_TEXT_MAX, &n, &why))
            return fail(strcmp(why, "text longer than its field") == 0 ? "text run over 2048 bytes" : why);
        mark_dirty(n);
        skip_spaces(c);
        if (*c->p) return fail("junk after text run");
    }
    return put(TK_TEXT, 0, (uint16_t)n);
}

Status token_line(Cursor* c)
{
    ScriptState* st = state();
    // Turns one line into a token in three steps: find the code and record description from the
    // name, store each field=value directly in the token's data, then put it or leave it waiting
    // for its stream. run_script must have called put_pending first, since a waiting token's
    // values occupy the same buffer.
    char name[64];
    size_t k = 0;
    while (!at_value_end(c)) {
        if (k + 1 >= sizeof(name)) return fail("name too long");
        name[k++] = *c->p++;
    }
    name[k] = 0;
    if (strcmp(name, "TK_TEXT") == 0) return text_line(c);

    uint8_t code = 0, sub = 0;
    const RecordDesc* desc = nullptr;
    bool need_sub = false;
    TokenNameKind kind = token_find_name(name, &code, &sub);
    if (kind == TOKEN_NAME_SUB) {
        desc = token_record_desc(code, sub);
    } else if (kind == TOKEN_NAME_CODE) {
        // A group's layout depends on its sub-code, so no description is chosen until sub= has
        // been read.
        need_sub = token_is_group(code);
        if (!need_sub) desc = token_record_desc(code, 0);
    } else if (strncmp(name, "CODE_", 5) == 0) {
        // CODE_n reaches a code by number, such as CODE_200. It uses the generic layout and keeps
        // sub-code 0, since sub= is accepted only for a group named by its code.
        Cursor n = {name + 5};
        int64_t v;
        if (!parse_number(&n, 0, 255, &v) || *n.p) return fail("bad code number in", name);
        code = (uint8_t)v;
        desc = token_generic_desc();
    } else {
        return fail("unknown token name", name);
    }

    uint8_t* data = s_cc->token->data;
    // -1 means that no len= was given, which keeps an explicit len=0 distinct from leaving it out.
    int64_t length = -1;
    size_t data_len = 0;
    bool has_stream = false;
    int64_t stream_count = 0;
    for (;;) {
        skip_spaces(c);
        if (!*c->p) break;
        const char* key = c->p;
        while (*c->p && *c->p != '=' && *c->p != ' ') ++c->p;
        if (*c->p != '=') return fail("expected field=value after", name);
        size_t key_len = (size_t)(c->p - key);
        ++c->p;
        int64_t v;
        if (key_len == 3 && memcmp(key, "sub", 3) == 0) {
            if (!need_sub || !parse_number(c, 0, 255, &v) || !at_value_end(c)) return fail("bad sub= for", name);
            sub = (uint8_t)v;
            need_sub = false;
            // A named sub-code may have no record, leaving desc null so that any field is refused;
            // a sub-code without a name gets the generic layout.
            desc = token_sub_name(code, sub) ? token_record_desc(code, sub) : token_generic_desc();
        } else if (need_sub) {
            return fail("a group named by its code needs sub= first:", name);
        } else if (key_len == 3 && memcmp(key, "len", 3) == 0) {
            if (!parse_number(c, 0, TOKEN_BUFFER_SIZE, &v) || !at_value_end(c)) return fail("bad len= for", name);
            length = v;
        } else if (key_len == 4 && memcmp(key, "data", 4) == 0) {
            if (!desc || desc->var_offset == NO_VARIABLE_PART) return fail("no data= for", name);
            const char* why = nullptr;
            // The variable data starts after the fixed part, so the room left is the buffer less
            // that offset.
            if (!parse_string(c, data + desc->var_offset, TOKEN_BUFFER_SIZE - desc->var_offset, &data_len, &why) ||
                !at_value_end(c))
                return fail(why ? why : "junk after data for", name);
            mark_dirty(desc->var_offset + data_len);
        } else if (key_len == 6 && memcmp(key, "stream", 6) == 0) {
            const FieldDesc* f = find_stream_field(desc);
            if (!f) return fail("no stream= for", name);
            if (!parse_number(c, 0, 0x7FFFFFFF, &stream_count) || !at_value_end(c)) return fail("bad stream= for", name);
            has_stream = true;
            st->pending_var_offset = f->offset;
        } else {
            uint8_t* base = data;
            char key_text[64];
            // A copy for the error message only, cut to 63 characters; the search itself uses the
            // full key.
            size_t n = key_len < sizeof(key_text) - 1 ? key_len : sizeof(key_text) - 1;
            memcpy(key_text, key, n);
            key_text[n] = 0;
            const FieldDesc* f = find_field(desc, key, key_len, &base);
            if (!f) return fail("unknown field", key_text);
            const char* why = parse_field_value(c, *f, base);
            if (why) return fail(why, key_text);
        }
    }
    if (need_sub) return fail("a group named by its code needs sub=:", name);
    // Covers the fixed part even where no field was given, so put() clears all of it.
    if (desc) mark_dirty(desc->size);
    // Without len= the length is that of the data, so data="abc" gives 3. An explicit len= wins
    // even if it disagrees with the data, which lets a script make a token whose length doesn't
    // match.
    uint16_t len = (uint16_t)(length >= 0 ? length : (int64_t)data_len);
    if (!has_stream) return put(code, sub, len);

    Status s = s_sv->open_file(&st->stream, nullptr, FILE_WRITE);
    if (status_low(s)) return s;
    // From here the fields stay in the token's buffer untouched; the "|" lines write only to the
    // stream.
    st->pending = 1;
    st->pending_code = code;
    st->pending_sub = sub;
    st->pending_length = len;
    st->pending_line = st->line_no;
    st->stream_expected = (uint32_t)stream_count;
    st->stream_written = 0;
    return ST_OK;
}

// !loss KIND COUNT PHRASE
Status loss_line(Cursor* c)
{
    static const struct {
        const char* name;
        Status kind;
    } k_kinds[] = {{"ST_LEFT_OUT", ST_LEFT_OUT},
                   {"ST_CHARS_REPLACED", ST_CHARS_REPLACED},
                   {"ST_OBJECT_FAILED", ST_OBJECT_FAILED},
                   {"ST_BAD_FORMAT", ST_BAD_FORMAT}};
    // These directives match the rest of the line exactly, apart from refuse, which takes
    // everything after its space as the reason.
    if (strncmp(c->p, "refuse ", 7) == 0) return refuse(s_cc, ST_BAD_FORMAT, c->p + 7);
    if (strcmp(c->p, "hang") == 0)
        for (;;) sleep(1);
    // abort() rather than a bad write: a sanitizer build turns a bad write into a report and an
    // exit status, while a batch must see the process end by a signal in every build.
    if (strcmp(c->p, "crash") == 0) abort();
    if (strncmp(c->p, "loss", 4) != 0 || c->p[4] != ' ') return fail("unknown directive");
    c->p += 4;
    skip_spaces(c);
    Status kind = 0;
    for (const auto& k : k_kinds) {
        size_t n = strlen(k.name);
        if (strncmp(c->p, k.name, n) == 0 && c->p[n] == ' ') {
            kind = k.kind;
            c->p += n;
        }
    }
    int64_t v;
    // Zero marks that no name matched. It cannot clash with a numeric kind, because those start at
    // 1.
    if (!kind) {
        if (!parse_number(c, 1, 65535, &v)) return fail("bad loss kind");
        kind = (Status)v;
    }
    skip_spaces(c);
    if (!parse_number(c, 0, 0xFFFFFFFF, &v)) return fail("bad loss count");
    skip_spaces(c);
    // Whatever is left of the line is the phrase, spaces included and without quotes.
    report_loss(s_cc, kind, (uint32_t)v, c->p);
    return ST_OK;
}

// Reads one line into state()->line; false at the end of the input with nothing read.
Status read_line(bool* got_line)
{
    ScriptState* st = state();
    uint16_t n = 0;
    *got_line = false;
    for (;;) {
        uint8_t b;
        Status s = s_sv->read_byte(s_cc->input, &b);
        // A last line without a newline still counts as read, because got_line was set by its
        // first byte; the next call then reports the end.
        if (status_low(s) == ST_END_OF_INPUT) break;
        if (status_low(s)) return s;
        *got_line = true;
        if (b == '\n') break;
        if (n >= LINE_MAX) {
            // run_script counts a line only after it has been read, so the count is raised here
            // for the message to name the right line.
            st->line_no++;
            return fail("line too long");
        }
        st->line[n++] = (char)b;
    }
    // Accepts scripts with CR LF line ends; only a single CR at the very end is removed.
    if (n && st->line[n - 1] == '\r') --n;
    st->line[n] = 0;
    return ST_OK;
}

Status run_script(ConvControl* cc)
{
    s_cc = cc;
    for (;;) {
        bool got = false;
        Status s = read_line(&got);
        if (status_low(s)) {
            drop_stream();
            return s;
        }
        if (!got) break;
        ScriptState* st = state();
        st->line_no++;
        Cursor c = {st->line};
        skip_spaces(&c);
        // Skipped lines do not complete a waiting token, so comments may stand between its stream
        // lines.
        if (!*c.p || *c.p == ';') continue;
        if (*c.p == '|') {
            ++c.p;
            s = stream_line(&c);
        } else if (*c.p == '!') {
            ++c.p;
            // The waiting token goes out before the directive runs, so losses and refusals reach
            // the engine in script order.
            s = put_pending();
            if (!status_low(s)) s = loss_line(&c);
        } else {
            s = put_pending();
            if (!status_low(s)) s = token_line(&c);
        }
        if (status_low(s)) {
            drop_stream();
            return s;
        }
    }
    // The last token of the script may still be waiting, as no later line came to push it out.
    Status s = put_pending();
    if (status_low(s)) {
        drop_stream();
        return s;
    }
    return ST_END_OF_INPUT;
}

Status finish_import(ConvControl* cc)
{
    s_cc = cc;
    // Must come before the release, because the stream handle lives inside the block being
    // released.
    drop_stream();
    s_sv->release(&cc->import_state);
    return ST_OK;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    s_cc = cc;
    s_sv = cc->services;
    // The code relies on this block arriving zeroed: line_no, dirty, pending, stream and message
    // are all read before anything here sets them.
    Status st = s_sv->allocate(&cc->import_state, sizeof(ScriptState));
    if (status_low(st)) return st;
    cc->import_driver->main_callback = run_script;
    cc->import_driver->terminate_callback = finish_import;
    return ST_OK;
}
