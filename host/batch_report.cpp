// batch_report.cpp - the batch report: JSON Lines, one object a file, written and read back.
//
// File names are bytes, JSON strings Unicode: valid UTF-8 is kept as it is, a byte that is not
// part of it is written as the lone surrogate \udcXX (Python's surrogateescape, so that
// os.fsencode gives the name back), and read back as that byte.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batch.h"

// The length of the valid UTF-8 sequence at s (shortest form, no surrogates), or 0.
static size_t utf8_length(const unsigned char* s, size_t n)
{
    unsigned char c = s[0];
    // ASCII, continuation bytes and 0xC0 or 0xC1, which could only start an overlong form, get 0
    // here, as does 0xF5 and up, past U+10FFFF. The caller deals with ASCII before it asks.
    size_t len = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    // A sequence cut off by the end of the data is refused here, so the reads of s[1] below stay
    // inside it.
    if (!len || len > n) return 0;
    for (size_t i = 1; i < len; i++)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // These four lead bytes narrow the range of the second byte: below 0xA0 after 0xE0 and below
    // 0x90 after 0xF0 are overlong, 0x90 up after 0xF4 passes U+10FFFF, and 0xA0 up after 0xED is
    // a surrogate. ED B2 80 (U+DC80) is thus written as three escaped bytes and cannot be confused
    // with the escape of the single byte 0x80.
    if (c == 0xE0 && s[1] < 0xA0) return 0;
    if (c == 0xED && s[1] >= 0xA0) return 0;
    if (c == 0xF0 && s[1] < 0x90) return 0;
    if (c == 0xF4 && s[1] >= 0x90) return 0;
    return len;
}

std::string json_string(const std::string& bytes)
{
    std::string out = "\"";
    const unsigned char* s = (const unsigned char*)bytes.data();
    size_t n = bytes.size();
    char esc[8];
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c < 0x80) {
            out += (char)c;
        } else if (size_t len = utf8_length(s + i, n - i)) {
            out.append((const char*)s + i, len);
            i += len;
            continue;
        } else {
            snprintf(esc, sizeof esc, "\\udc%02x", c);
            out += esc;
        }
        i++;
    }
    return out + "\"";
}

// json_string escapes every newline in a value, so the one that ends the object is the only one in
// the line, and batch_read_report can split on it.
std::string batch_report_line(const BatchOutcome& o)
{
    char num[64];
    std::string line = "{\"input\":" + json_string(o.input);
    line += ",\"output\":" + (o.output.empty() ? std::string("null") : json_string(o.output));
    line += ",\"filter\":" + (o.filter.empty() ? std::string("null") : json_string(o.filter));
    line += ",\"format\":" + (o.format ? std::to_string(o.format) : std::string("null"));
    line += ",\"exit\":" + std::to_string(o.exit);
    line += ",\"reason\":" + json_string(o.reason);
    snprintf(num, sizeof num, "%.3f", o.seconds);
    line += ",\"seconds\":" + std::string(num);
    line += ",\"bytes_in\":" + std::to_string((unsigned long long)o.bytes_in);
    line += ",\"bytes_out\":" + std::to_string((unsigned long long)o.bytes_out) + "}\n";
    return line;
}

// ---- reading back -------------------------------------------------------------------------------

struct Cursor {
    // The parse functions advance p and never read at end; after a false result p may stand
    // anywhere, and the whole line is given up.
    const char* p;
    const char* end;
};

static void skip_space(Cursor* c)
{
    while (c->p < c->end && (*c->p == ' ' || *c->p == '\t' || *c->p == '\r')) c->p++;
}

static bool hex4(Cursor* c, unsigned* v)
{
    if (c->end - c->p < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; i++) {
        char h = *c->p++;
        unsigned d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 16;
        if (d > 15) return false;
        *v = *v * 16 + d;
    }
    return true;
}

static void put_utf8(std::string* out, unsigned cp)
{
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | cp >> 6), *out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += (char)(0xE0 | cp >> 12), *out += (char)(0x80 | (cp >> 6 & 0x3F)), *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xF0 | cp >> 18), *out += (char)(0x80 | (cp >> 12 & 0x3F));
        *out += (char)(0x80 | (cp >> 6 & 0x3F)), *out += (char)(0x80 | (cp & 0x3F));
    }
}

// Expects p on the opening quote and leaves it after the closing one. Text is appended to out as
// it is read, so out may hold part of a string when the result is false.
static bool parse_string(Cursor* c, std::string* out)
{
    if (c->p >= c->end || *c->p != '"') return false;
    c->p++;
    while (c->p < c->end && *c->p != '"') {
        char ch = *c->p++;
        if (ch != '\\') {
            *out += ch;
            continue;
        }
        if (c->p >= c->end) return false;
        char e = *c->p++;
        unsigned v;
        switch (e) {
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u':
            if (!hex4(c, &v)) return false;
            // Tested before the pairs: the low half of a pair never arrives here, as it is
            // consumed together with its high half below.
            if (v >= 0xDC80 && v <= 0xDCFF) {
                *out += (char)(v - 0xDC00);  // a byte that was not UTF-8
            } else if (v >= 0xD800 && v < 0xDC00 && c->end - c->p >= 6 && c->p[0] == '\\' && c->p[1] == 'u') {
                unsigned lo;
                c->p += 2;
                if (!hex4(c, &lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                put_utf8(out, 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00));
            } else {
                put_utf8(out, v);
            }
            break;
        default: *out += e; break;  // \" \\ \/
        }
    }
    if (c->p >= c->end) return false;
    c->p++;
    return true;
}

// One flat object: the strings and numbers wanted, other values passed over.
static bool parse_line(const char* p, const char* end, BatchDone* d)
{
    Cursor c = {p, end};
    bool have_input = false, have_exit = false;
    skip_space(&c);
    if (c.p >= c.end || *c.p++ != '{') return false;
    for (;;) {
        skip_space(&c);
        std::string key, value;
        if (!parse_string(&c, &key)) return false;
        skip_space(&c);
        if (c.p >= c.end || *c.p++ != ':') return false;
        skip_space(&c);
        if (c.p < c.end && *c.p == '"') {
            if (!parse_string(&c, &value)) return false;
            if (key == "input") d->input = value, have_input = true;
            if (key == "output") d->output = value;
        } else {
            // A number, null or other bare value is taken as raw text up to the next comma or
            // brace.
            const char* start = c.p;
            while (c.p < c.end && *c.p != ',' && *c.p != '}') c.p++;
            value.assign(start, c.p);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            if (key == "exit") d->exit = atoi(value.c_str()), have_exit = true;
            // null reads back as an empty output, the form in which batch_report_line was given
            // it.
            if (key == "output" && value == "null") d->output.clear();
        }
        skip_space(&c);
        if (c.p < c.end && *c.p == ',') {
            c.p++;
            continue;
        }
        // Only a closed object with both input and exit counts; output may be absent.
        if (c.p < c.end && *c.p == '}') return have_input && have_exit;
        return false;
    }
}

// Appends the entries in file order, repeated inputs included, so a later line for an input comes
// after the earlier ones. False means only that the file could not be opened.
bool batch_read_report(const std::string& path, std::vector<BatchDone>* done)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string line;
    for (int ch;;) {
        ch = fgetc(f);
        if (ch != EOF && ch != '\n') {
            line += (char)ch;
            continue;
        }
        // Reached at a newline and at the end of the file, so a last line without its newline is
        // still tried.
        BatchDone d;
        d.exit = 1;
        // A line cut short by a batch that was killed outright is passed over.
        if (!line.empty() && parse_line(line.data(), line.data() + line.size(), &d)) done->push_back(d);
        line.clear();
        if (ch == EOF) break;
    }
    fclose(f);
    return true;
}
