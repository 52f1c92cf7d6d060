// script_trace_test.cpp - token_script and token_trace through the engine: every token code and
// sub-code with every field set comes back identical, and bad scripts stop with 36 and a line number.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "token_fields.h"
#include "token_names.h"
#include "tokens.h"

namespace {

// ---- the canonical line form, written independently of the filters ----

std::string hex2(unsigned b)
{
    // Two digits and the closing zero fill the buffer. The mask keeps that true for the running
    // sums add_fields passes in: 300 is 0x12c and gives 2c.
    char s[3];
    snprintf(s, sizeof s, "%02x", b & 0xFF);
    return s;
}

// Quote and backslash get a backslash in front, 0x20 to 0x7E stand as they are, and other bytes
// become \x and two lower-case hex digits. The replayed trace is compared as text, so this must
// match its escaping exactly.
std::string escaped(const std::string& bytes)
{
    std::string s = "\"";
    for (unsigned char b : bytes) {
        if (b == '"' || b == '\\') s += std::string("\\") + (char)b;
        else if (b >= 0x20 && b <= 0x7E) s += (char)b;
        else s += "\\x" + hex2(b);
    }
    return s + "\"";
}

// Text of n bytes (n >= 1) with quotes, backslashes and bytes outside the printable range.
std::string sample_text(size_t n, unsigned seed)
{
    // Twelve characters without a closing zero, so sizeof is the number of them. The seed moves
    // the starting point: three characters with seed 1 are e, quote, x.
    static const char pool[] = {'T', 'e', '"', 'x', '\\', 't', '\x01', ' ', '\xC0', '~', '\x7F', '9'};
    std::string s;
    for (size_t i = 0; i < n; ++i) s += pool[(i + seed) % sizeof pool];
    return s;
}

// A non-zero value for every field, in the form token_trace shows it.
std::string field_value(const FieldDesc& f, unsigned seed)
{
    // A field that is zero is left out of the trace, so a zero would be missing from the compared
    // text. The ranges avoid it: F_U8 gives 1 to 250, F_X8 gives 0x80 to 0xfe.
    char buf[32];
    switch (f.kind) {
    case F_U8: return std::to_string(1 + seed % 250);
    case F_X8: snprintf(buf, sizeof buf, "0x%02x", 0x80 | (seed % 0x7F)); return buf;
    case F_U16: return std::to_string(1000 + seed);
    case F_X16: snprintf(buf, sizeof buf, "0x%04x", 0x8000 | seed); return buf;
    case F_S16: return std::to_string(-100 - (int)seed);
    case F_X32: snprintf(buf, sizeof buf, "0x%08x", 0x80000000u | seed); return buf;
    // A text field of 12 bytes or fewer is filled to its last byte, with no room for a closing
    // zero; a longer one gets 12 characters.
    case F_TEXT: return escaped(sample_text(f.size < 12 ? f.size : 12, seed));
    case F_BYTES: {
        std::string s = "#";
        // The remainder plus one stays within 1 to 255. Seed 1 starts 02, 21, 40.
        for (unsigned i = 0; i < f.size; ++i) s += hex2(1 + (i * 31 + seed) % 255);
        return s;
    }
    case F_U16S:
    case F_X16S: {
        std::string s = "[";
        // The size is in bytes and each value takes two, so a field of 80 bytes lists 40 values.
        for (unsigned i = 0; i < f.size / 2u; ++i) {
            if (i) s += ",";
            if (f.kind == F_U16S) s += std::to_string(i + 1 + seed);
            else snprintf(buf, sizeof buf, "0x%04x", 0x4000 | (i + seed)), s += buf;
        }
        return s + "]";
    }
    case F_ATTR: return attr_name((uint8_t)(seed % ATTR_COUNT));
    default: return "";
    }
}

// The text doubles as the input and the expected trace. The seed moves on with each field written,
// and the count is held against the engine's own.
struct Script {
    std::string text;
    unsigned tokens = 0;
    unsigned seed = 1;
};

// Walks the record in field order, since the trace is compared character by character. A nested
// record recurses with the name of the field holding it as the prefix, giving outer.inner=value.
// Stream bytes are collected in tail, because they follow the token's own line.
void add_fields(Script* s, const RecordDesc* d, const std::string& prefix, unsigned stream_bytes, std::string* tail)
{
    for (uint16_t i = 0; i < d->field_count; ++i) {
        const FieldDesc& f = d->fields[i];
        if (f.kind == F_NEST) {
            add_fields(s, f.nested, f.name, stream_bytes, tail);
        } else if (f.kind == F_STREAM) {
            s->text += " stream=" + std::to_string(stream_bytes);
            // 32 bytes to a line: 70 bytes make lines of 32, 32 and 6. A length of 0 still writes
            // stream=0 but no byte lines.
            for (unsigned at = 0; at < stream_bytes; at += 32) {
                *tail += "  | ";
                for (unsigned k = at; k < stream_bytes && k < at + 32; ++k) *tail += hex2(k * 7 + s->seed);
                *tail += "\n";
            }
        } else {
            // Raising the seed for each field gives neighbours different values, so two swapped
            // fields show up in the comparison.
            s->text += " " + (prefix.empty() ? std::string() : prefix + ".") + f.name + "=" + field_value(f, s->seed++);
        }
    }
}

// One token line: the fields of its record all set, `length` set, the variable data given.
// A token without a name (generic) carries `length` bytes of data; a group's unnamed sub-code is shown
// by number.
enum Naming { NAMED, GENERIC_SUB, GENERIC_CODE };
// The parts go out in a fixed order: name, sub=, len=, fields, data=, line end, stream lines. A
// different order would fail the comparison even with the same values.
void add_token(Script* s, const std::string& name, uint8_t code, uint8_t sub, Naming naming,
               unsigned stream_bytes = 70)
{
    const RecordDesc* d = naming == NAMED ? token_record_desc(code, sub) : token_generic_desc();
    s->text += name;
    if (naming == GENERIC_SUB) s->text += " sub=" + std::to_string(sub);
    std::string data;
    // Gives 3 to 7, never zero, so len= stays in the trace; seed 9 gives 7. Variable data, where
    // the record has it, is made exactly this long.
    unsigned length = 3 + s->seed % 5;
    if (d && d->var_offset != NO_VARIABLE_PART) data = sample_text(length, s->seed);
    s->text += " len=" + std::to_string(length);
    std::string tail;
    if (d) add_fields(s, d, "", stream_bytes, &tail);
    if (!data.empty()) s->text += " data=" + escaped(data);
    s->text += "\n" + tail;
    s->tokens++;
}

// Builds one script from three text tokens, the single codes, the group codes and the named
// sub-codes. Its token count must rise with each token, as the round trip compares it with the
// engine's.
Script every_token()
{
    Script s;
    s.text += "TK_TEXT " + escaped(sample_text(200, 0)) + "\n";
    s.text += "TK_TEXT " + escaped(std::string(TK_TEXT_MAX, 'w')) + "\n";  // the longest run is one token
    s.text += "TK_TEXT \"\"\n";
    s.tokens += 3;
    for (unsigned code = 1; code < 256; ++code) {
        const char* name = token_code_name((uint8_t)code);
        if (!name) {
            // Codes without a name are sampled at the two ends, 1 and 255, and written by number
            // as CODE_1 and CODE_255.
            if (code == 1 || code == 255) add_token(&s, "CODE_" + std::to_string(code), (uint8_t)code, 0, GENERIC_CODE);
            continue;
        }
        if (!token_is_group((uint8_t)code)) {
            add_token(&s, name, (uint8_t)code, 0, NAMED);
            continue;
        }
        add_token(&s, name, (uint8_t)code, 200, GENERIC_SUB);  // a sub-code without a name
    }
    uint8_t code, sub;
    const char* name;
    // Named sub-codes are written by their own name, without the group or sub=. The loop ends when
    // token_sub_at finds no entry at the index.
    for (unsigned i = 0; token_sub_at(i, &code, &sub, &name); ++i) add_token(&s, name, code, sub, NAMED);
    add_token(&s, "TK_DOC_PICTURE", TK_GROUP_DOC, TK_DOC_PICTURE, NAMED, 0);  // an empty stream
    return s;
}

ConversionResult replay(const std::string& dir, const std::string& script, std::string* trace)
{
    write_file(dir + "/in.tks", script);
    // Without this, a refused script would leave the previous run's trace in place, and the check
    // that no output exists would look at the wrong file.
    remove((dir + "/out.txt").c_str());
    ConversionResult r = run_conversion(test_request("token_script", "token_trace", dir + "/in.tks", dir + "/out.txt"));
    *trace = read_file(dir + "/out.txt");
    return r;
}

TEST(TokenScriptTrace, EveryTokenComesBackIdentical)
{
    std::string dir = scratch_dir("token-roundtrip");
    Script s = every_token();
    std::string first, second;
    ConversionResult r = replay(dir, s.text, &first);
    ASSERT_EQ(r.status, ST_OK) << r.message << "\n" << read_file(dir + "/in.tks.err");
    EXPECT_EQ(r.tokens, s.tokens);
    EXPECT_EQ(r.leaked_blocks, 0u);
    EXPECT_EQ(r.bad_releases, 0u);
    EXPECT_EQ(r.streams_left, 0u);  // the trace took and closed every stream
    EXPECT_EQ(first, s.text);
    // The trace is itself fed in as a script, which shows that its form is stable as well as
    // readable.
    r = replay(dir, first, &second);
    ASSERT_EQ(r.status, ST_OK) << r.message;
    EXPECT_EQ(second, first);
}

TEST(TokenScriptTrace, CommentsBlankLinesAndZeroFieldsAreDropped)
{
    std::string dir = scratch_dir("token-canonical");
    std::string trace;
    // Besides the dropped parts, values change to one form: 0x4b0 comes back as 1200, sub=1 of the
    // group as its own name, and attribute 12 as ATTR_BOLD. Leading blanks and a carriage return
    // before the line end do no harm.
    ConversionResult r = replay(dir,
                                "; a comment\n\n  TK_HARD_RETURN\r\n"
                                "TK_PAGEFMT_LR_MARGINS right=0x4b0 left=0 left_indent=-1\n"
                                "TK_GROUP_PAGEFMT sub=1 left=5\n"
                                "TK_ATTR_ON attr=12\n",
                                &trace);
    ASSERT_EQ(r.status, ST_OK) << r.message;
    EXPECT_EQ(trace,
              "TK_HARD_RETURN\n"
              "TK_PAGEFMT_LR_MARGINS right=1200 left_indent=-1\n"
              "TK_PAGEFMT_LR_MARGINS left=5\n"
              "TK_ATTR_ON attr=ATTR_BOLD\n");
}

TEST(TokenScriptTrace, BadScriptsStopWithTheirLineNumber)
{
    std::string dir = scratch_dir("token-bad");
    struct {
        std::string script;
        const char* report;
    } cases[] = {
        {"TK_HARD_RETURN\nTK_NOPE\n", "error at line 2: unknown token name TK_NOPE"},
        {"TK_PAGEFMT_LR_MARGINS lft=5\n", "error at line 1: unknown field lft"},
        {"TK_TEXT \"abc\n", "error at line 1: unterminated text"},
        {"\n; x\nTK_TEXT \"" + std::string(TK_TEXT_MAX + 1, 'a') + "\"\n", "error at line 3: text run over 2048 bytes"},
        {"TK_DOC_PICTURE stream=10 count=1\n  | 0102\nTK_HARD_RETURN\n", "error at line 1: stream is shorter"},
        {"TK_DOC_OBJECT stream=3\n  | 01020304\n", "error at line 2: more stream bytes"},
        {"  | 00\n", "error at line 1: stream bytes without"},
        {"TK_ATTR_ON attr=ATTR_NONE\n", "error at line 1: unknown attribute"},
        {"TK_PAGEFMT_LINE_HEIGHT height=70000\n", "error at line 1: bad 16-bit value"},
        {"TK_SET_LANGUAGE code=\"USA\"\n", "error at line 1: text longer than its field"},
        {"TK_GROUP_FONT len=3\n", "error at line 1: a group named by its code needs sub="},
        {"TK_TAB kind\n", "error at line 1: expected field=value"},
        {"TK_HARD_RETURN len=2049\n", "error at line 1: bad len="},
        {"TK_PAGEFMT_TAB_SET pos=[1,2\n", "error at line 1: unterminated [values]"},
    };
    for (auto& c : cases) {
        // The last case's report must go first, or it could be read as this one's.
        remove((dir + "/in.tks.err").c_str());
        std::string trace;
        ConversionResult r = replay(dir, c.script, &trace);
        EXPECT_EQ(r.status, ST_BAD_FORMAT) << c.report;
        EXPECT_EQ(r.leaked_blocks, 0u) << c.report;
        EXPECT_EQ(r.streams_left, 0u) << c.report;
        std::string report = read_file(dir + "/in.tks.err");
        // Compares only the first strlen(report) characters, so the engine may add detail after
        // them.
        EXPECT_EQ(report.compare(0, strlen(c.report), c.report), 0) << report;
        EXPECT_FALSE(file_exists(dir + "/out.txt")) << c.report;
    }
}

// Every record is described byte for byte, so the trace shows all of it.
TEST(TokenFields, DescriptionsCoverEveryByte)
{
    for (unsigned i = 0; const RecordDesc* d = token_record_desc_at(i); ++i) {
        // Holds the end of the previous field. A field at offset 4 with size 2 requires the next
        // at 6, so both gaps and overlaps fail, and the last end must equal the record's size.
        unsigned at = 0;
        for (uint16_t k = 0; k < d->field_count; ++k) {
            EXPECT_EQ(d->fields[k].offset, at) << d->name << "." << d->fields[k].name;
            at = d->fields[k].offset + d->fields[k].size;
        }
        EXPECT_EQ(at, d->size) << d->name;
        // Variable data has to begin right where the fixed record ends.
        if (d->var_offset != NO_VARIABLE_PART) {
            EXPECT_EQ(d->var_offset, d->size) << d->name;
        }
    }
}

// Checks the tables in both directions, code to name and name to code, and that a name exists
// exactly where token_is_code says so. The two totals must be changed whenever a code or sub-code
// is added or removed.
TEST(TokenNames, EveryNameFindsItsCode)
{
    unsigned codes = 0;
    for (unsigned c = 0; c < 256; ++c) {
        const char* name = token_code_name((uint8_t)c);
        EXPECT_EQ(name != nullptr, token_is_code((uint8_t)c)) << c;
        if (!name) continue;
        ++codes;
        uint8_t code = 0, sub = 0;
        EXPECT_EQ(token_find_name(name, &code, &sub), TOKEN_NAME_CODE) << name;
        EXPECT_EQ(code, c) << name;
    }
    EXPECT_EQ(codes, 108u);
    uint8_t code, sub;
    const char* name;
    unsigned subs = 0;
    // The counter lives outside the loop because its final value is the number of sub-codes
    // checked below.
    for (; token_sub_at(subs, &code, &sub, &name); ++subs) {
        EXPECT_STREQ(token_sub_name(code, sub), name);
        uint8_t c2 = 0, s2 = 0;
        EXPECT_EQ(token_find_name(name, &c2, &s2), TOKEN_NAME_SUB) << name;
        EXPECT_EQ(c2, code);
        EXPECT_EQ(s2, sub);
    }
    EXPECT_EQ(subs, 158u);
    EXPECT_STREQ(attr_name(ATTR_ALL_CAPS), "ATTR_ALL_CAPS");
    EXPECT_EQ(attr_find_name("ATTR_BOLD"), ATTR_BOLD);
    EXPECT_EQ(attr_name(19), nullptr);
}

}  // namespace
