// winword6_fields.cpp - fields of the Word 6/7 import: the instruction between the begin mark and
// the separator is gathered, its keyword decides the tokens, and the result text is kept or dropped.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

// Field kinds by keyword, sorted.
struct FieldKeyword {
    const char* word;
    uint8_t type;
};
// The order must stay that of strcmp, since the lookup is a binary search: a keyword comes before
// its own extensions, as "dde" before "ddeauto", and a row out of place could make itself or
// others unfindable.
static const FieldKeyword k_keywords[] = {
    {"advance", 84}, {"ask", 38}, {"author", 17}, {"autonum", 54}, {"autonumlgl", 53}, {"autonumout", 52},
    {"comments", 19}, {"createdate", 21}, {"data", 40}, {"date", 31}, {"dde", 45}, {"ddeauto", 46},
    {"edittime", 25}, {"embed", 58}, {"eq", 49}, {"expression", 34}, {"filename", 29}, {"fillin", 39},
    {"glossary", 47}, {"gotobutton", 50}, {"if", 7}, {"import", 55}, {"include", 36}, {"index", 8},
    {"keywords", 18}, {"lastsavedby", 20}, {"link", 56}, {"macrobutton", 51}, {"mergerec", 44},
    {"next", 41}, {"nextif", 42}, {"numchars", 28}, {"numpages", 26}, {"numwords", 27}, {"page", 33},
    {"pageref", 37}, {"print", 48}, {"printdate", 23}, {"quote", 35}, {"rd", 11}, {"ref", 3},
    {"revnum", 24}, {"savedate", 22}, {"seq", 12}, {"set", 6}, {"skipif", 43}, {"styleref", 10},
    {"subject", 16}, {"ta", 74}, {"tc", 9}, {"template", 30}, {"time", 32}, {"title", 15}, {"toa", 73},
    {"toc", 13}, {"xe", 4},
};

// These values must match the type column of k_keywords. FT_SYMBOL has no row there; dispatch
// assigns it by a separate comparison.
enum : uint8_t {
    FT_XE = 4, FT_DATA = 40, FT_DATE = 31, FT_PRINTDATE = 23, FT_PAGE = 33, FT_LINK = 56, FT_EMBED = 58,
    FT_SYMBOL = 57, FT_IMPORT = 55,
};

// Halves the range [lo, hi) until the word matches exactly. The word must already be lower case,
// as dispatch makes it; an empty or unknown word gives 0.
static uint8_t find_field_keyword(const char* word)
{
    if (!word[0]) return 0;
    uint32_t lo = 0, hi = sizeof k_keywords / sizeof k_keywords[0];
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        int c = strcmp(word, k_keywords[mid].word);
        if (c == 0) return k_keywords[mid].type;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return 0;
}

static FieldLevel* top(void)
{
    WalkState& w = w6()->w;
    return w.field_depth ? &w.fields[w.field_depth - 1] : nullptr;
}

// True while text belongs to an instruction or a dropped result. State 1 is an instruction being
// gathered, 3 an instruction interrupted by an inner field, and 2 the result. Outer levels count
// too, so a field nested in a dropped result stays hidden although its own result would be kept.
bool field_gathering(void)
{
    WalkState& w = w6()->w;
    for (uint8_t i = 0; i < w.field_depth; i++) {
        const FieldLevel& f = w.fields[i];
        if (f.state == 1 || f.state == 3 || (f.state == 2 && f.drop_result)) return true;
    }
    return false;
}

void field_add(uint8_t ch)
{
    W6State* s = w6();
    FieldLevel* f = top();
    // Once an inner field has ended, the outer level is in state 3, so the rest of its instruction
    // is not gathered.
    if (!f || f->state != 1) return;
    // Bytes beyond the buffer's size are dropped; the instruction is then handled in its shortened
    // form.
    if (s->w.field_length < W6_FIELD_BUFFER) s->field_buffer[s->w.field_length++] = ch;
}

// The words of an instruction, one by one: quoted words whole, backslash switches apart.
struct Tokenizer {
    const uint8_t* text;
    uint32_t length;
    // Moves only forward. Handlers get the tokenizer after dispatch has taken the keyword, so
    // their first word is the field's first argument.
    uint32_t at;
};

// Gives false only when no word is left; an empty pair of quotes is still a word. For \f "Symbol"
// the first call gives f with switched set, the second gives Symbol with quoted set. A word too
// long for out is cut to size - 1 characters but consumed whole, so the next call starts at the
// right place.
static bool next_word(Tokenizer* t, char* out, uint32_t size, bool* quoted, bool* switched)
{
    *quoted = *switched = false;
    while (t->at < t->length && (t->text[t->at] == ' ' || t->text[t->at] == 9 || t->text[t->at] == '\\')) {
        if (t->text[t->at] == '\\') *switched = true;
        t->at++;
    }
    if (t->at >= t->length) return false;
    uint32_t n = 0;
    if (t->text[t->at] == '"') {
        *quoted = true;
        t->at++;
        while (t->at < t->length && t->text[t->at] != '"') {
            if (n + 1 < size) out[n++] = (char)t->text[t->at];
            t->at++;
        }
        // Steps over the closing quote; without one, the word has run to the end of the
        // instruction.
        if (t->at < t->length) t->at++;
    } else {
        while (t->at < t->length && t->text[t->at] != ' ' && t->text[t->at] != 9 && t->text[t->at] != '\\') {
            if (n + 1 < size) out[n++] = (char)t->text[t->at];
            t->at++;
        }
    }
    out[n] = 0;
    return true;
}

// Only the first quoted word becomes the entry, and switches or bare words before it are passed
// over. With no quoted word, nothing is emitted.
static Status field_xe(Tokenizer* t)
{
    char word[128];
    bool quoted, switched;
    IndexEntry* e = (IndexEntry*)g_w6cc->token->data;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (!quoted) continue;
        // Main entry and subentry are split at the first colon that no backslash escapes.
        char* out = e->heading;
        uint32_t n = 0, limit = sizeof e->heading - 1;
        bool sub = false;
        for (uint32_t i = 0; word[i]; i++) {
            // Drops just the escaping backslash; the colon after it is then copied as text. So
            // Time\:zone:Sub gives the heading Time:zone and the subheading Sub, while a:b:c gives
            // a and b:c.
            if (word[i] == '\\' && word[i + 1] == ':') continue;
            if (word[i] == ':' && !sub && (i == 0 || word[i - 1] != '\\')) {
                out[n] = 0;
                out = e->subheading;
                n = 0;
                limit = sizeof e->subheading - 1;
                sub = true;
                continue;
            }
            if (n < limit) out[n++] = word[i];
        }
        out[n] = 0;
        return emit_token(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof(IndexEntry));
    }
    return ST_OK;
}

static Status field_symbol(Tokenizer* t)
{
    char word[64];
    bool quoted, switched;
    if (!next_word(t, word, sizeof word, &quoted, &switched)) return ST_OK;
    uint32_t code = 0;
    // Six digits at most keep the sum within 32 bits. A word that does not start with a digit
    // leaves 0, which is refused below along with codes over 255.
    for (uint32_t i = 0; word[i] >= '0' && word[i] <= '9' && i < 6; i++) code = code * 10 + (uint32_t)(word[i] - '0');
    if (code == 0 || code > 255) return ST_OK;
    bool symbol = false;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (switched && (word[0] | 0x20) == 'f' && word[1] == 0) {
            if (next_word(t, word, sizeof word, &quoted, &switched)) {
                char lower[8] = {0};
                // Compares six characters without regard to case, so longer face names that begin
                // with Symbol match too.
                for (int i = 0; i < 6 && word[i]; i++) lower[i] = (char)(word[i] | 0x20);
                symbol = strcmp(lower, "symbol") == 0;
            }
            break;
        }
    }
    uint8_t number = (uint8_t)code, set = 0;
    if (symbol) symbol_char((uint8_t)code, &number, &set);
    // Printable ASCII goes out as ordinary text; everything else needs a character set and number
    // pair.
    if (set == 0 && number >= 32 && number < 127) return append_text_byte(number);
    if (set == 0) {
        // The mapped value packs the set in the high byte and the number in the low byte.
        uint16_t v = g_w6sv->map_char_in(g_w6cc, (uint16_t)code);
        number = (uint8_t)v;
        set = (uint8_t)(v >> 8);
    }
    return emit_ext_char(number, set);
}

// The handler of the field's kind, once its instruction is complete.
static Status dispatch(FieldLevel* f)
{
    W6State* s = w6();
    Tokenizer t = {s->field_buffer, s->w.field_length, 0};
    char word[64];
    bool quoted, switched;
    uint8_t type = 0;
    if (next_word(&t, word, sizeof word, &quoted, &switched)) {
        for (char* c = word; *c; c++) *c = (char)(*c | 0x20);
        type = find_field_keyword(word);
        if (type == 0 && word[0] == 's' && strcmp(word, "symbol") == 0) type = FT_SYMBOL;
    }
    f->type = type;
    // The tokenizer keeps its own copy of the length, so the handlers below can still read the
    // buffer.
    s->w.field_length = 0;
    Status st = ST_OK;
    switch (type) {
    case FT_PAGE:
        st = put_control(TK_PAGE_NUMBER);
        // The page number token stands in for the stored result, which field_gathering now reports
        // as hidden until the field ends.
        f->drop_result = 1;
        break;
    case FT_DATE:
    case FT_PRINTDATE: {
        st = w6_flush();
        DateFormat* d = (DateFormat*)g_w6cc->token->data;
        memcpy(d->tmpl, "3 1, 4", 6);
        if (!st) st = emit_token(TK_GROUP_DISP, TK_DISP_DATE, sizeof(DateFormat));
        f->drop_result = 1;
        break;
    }
    case FT_DATA: f->drop_result = 1; break;
    case FT_XE: st = field_xe(&t); break;
    case FT_SYMBOL: st = field_symbol(&t); break;
    case FT_EMBED:
    case FT_LINK: st = export_embedded_object(type == FT_LINK); break;
    // Unknown keywords and kinds without a handler emit nothing here, and their result text is
    // kept.
    default: break;
    }
    return st;
}

Status field_begin(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    FieldLevel* f = top();
    if (f && f->state == 1) {
        // A field inside an instruction: the outer instruction is complete as far as it goes.
        f->state = 3;
    }
    if (w.field_depth >= W6_FIELD_DEPTH) {
        w.field_depth++;  // counted, so that its end balances; not tracked
        return ST_OK;
    }
    FieldLevel& n = w.fields[w.field_depth++];
    memset(&n, 0, sizeof n);
    n.state = 1;
    // All levels share one buffer, so starting an inner field discards what the outer one had
    // gathered. That is why an outer level in state 3 is never dispatched.
    w.field_length = 0;
    return ST_OK;
}

Status field_separator(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (w.field_depth == 0 || w.field_depth > W6_FIELD_DEPTH) return ST_OK;
    FieldLevel* f = top();
    Status st = ST_OK;
    if (f->state == 1) {
        // The state changes before dispatch, so text can no longer be added to the instruction
        // while its handler runs.
        f->state = 2;
        st = dispatch(f);
    } else if (f->state == 3) {
        f->state = 2;
        // The interrupted instruction was never interpreted, so its result is shown as plain text.
        f->drop_result = 0;
    }
    return st;
}

Status field_end(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (w.field_depth == 0) return ST_OK;
    if (w.field_depth > W6_FIELD_DEPTH) {
        w.field_depth--;
        return ST_OK;
    }
    FieldLevel* f = top();
    Status st = ST_OK;
    // A field without a separator is still in state 1 here, so its instruction is dispatched now;
    // one with a separator has already been handled.
    if (f->state == 1) {
        f->state = 2;
        st = dispatch(f);
    }
    w.field_depth--;
    w.field_length = 0;
    return st;
}
