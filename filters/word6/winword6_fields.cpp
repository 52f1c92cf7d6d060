// winword6_fields.cpp - fields of the Word 6/7 import: the instruction between the begin mark and
// the separator is gathered, its keyword decides the tokens, and the result text is kept or dropped.
#include <string.h>

#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

// Field kinds by keyword, sorted.
struct FieldKeyword {
    const char* word;
    uint8_t type;
};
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

// Field states beyond those of the instruction (1) and the result (2): the instruction is complete
// and the rest of it is passed over unseen (3), shown as text (4, a button's display text), or
// written into the comment its handler opened (5, a condition's).
enum : uint8_t { FIELD_INSTRUCTION_DONE = 3, FIELD_INSTRUCTION_SHOWN = 4, FIELD_INSTRUCTION_COMMENT = 5 };
enum : uint8_t { FIELD_CLOSE_COMMENT = 4 };

enum : uint8_t {
    FT_INFO = 14, FT_GOTOBUTTON = 50, FT_AUTONUMOUT = 52, FT_AUTONUMLGL = 53, FT_AUTONUM = 54,
    FT_XE = 4, FT_INDEX = 8, FT_TC = 9, FT_TOC = 13, FT_DATA = 40, FT_DATE = 31, FT_PRINTDATE = 23, FT_PAGE = 33,
    FT_INCLUDE = 36, FT_DDE = 45, FT_DDEAUTO = 46, FT_LINK = 56, FT_EMBED = 58, FT_SYMBOL = 57, FT_IMPORT = 55,
    FT_IF = 7, FT_SKIPIF = 43, FT_BARCODE = 63, FT_TOA = 73, FT_TA = 74, FT_ADVANCE = 84, FT_LAST = 85,
};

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
    // Levels past the tracked ones are only counted: they have no state of their own.
    return w.field_depth && w.field_depth <= W6_FIELD_DEPTH ? &w.fields[w.field_depth - 1] : nullptr;
}

bool field_levels_gathering(void)
{
    WalkState& w = w6()->w;
    if (w.text_level) return true;
    for (uint8_t i = 0; i < w.field_depth && i < W6_FIELD_DEPTH; i++) {
        const FieldLevel& f = w.fields[i];
        if (f.state == 1 || f.state == FIELD_INSTRUCTION_DONE || (f.state == 2 && f.drop_result)) return true;
    }
    return false;
}

static void field_add_raw(uint8_t ch)
{
    W6State* s = w6();
    if (s->w.field_length < W6_FIELD_BUFFER) s->field_buffer[s->w.field_length++] = ch;
}

// Fields inside an instruction show what each shows: the text of a level that is in its result,
// inside levels that are all in theirs.
static bool text_fields_shown(void)
{
    const WalkState& w = w6()->w;
    if (w.text_level > 32) return false;
    uint32_t all = w.text_level == 32 ? 0xFFFFFFFFu : (1u << w.text_level) - 1;
    return (w.text_results & all) == all;
}

void field_add(uint8_t ch)
{
    W6State* s = w6();
    FieldLevel* f = top();
    if (!s->w.text_level && (!f || f->state != 1)) return;
    field_add_raw(ch);
    if (s->w.text_level && text_fields_shown() && s->w.shown_length < W6_FIELD_BUFFER)
        s->field_shown[s->w.shown_length++] = ch;
}

// Bytes of a field's text put as text: controls as blanks, characters past ASCII mapped.
static Status put_field_bytes(const uint8_t* text, uint32_t n)
{
    Status st = ST_OK;
    for (uint32_t i = 0; i < n && !st; i++) {
        uint8_t ch = text[i];
        if (ch < 127) {
            st = append_text_byte(ch < 32 ? (uint8_t)' ' : ch);
            continue;
        }
        st = w6_flush();
        uint16_t v = g_w6sv->map_char_in(g_w6cc, ch);
        if (!st) st = emit_ext_char((uint8_t)v, (uint8_t)(v >> 8));
    }
    return st;
}

// The fields inside an instruction, once the outermost of them ends (or the story does): their
// instruction text, in braces with '|' where a result began, goes into the comment of a field
// written as one (a condition's); elsewhere it is field code and shows nothing. What they show
// is kept for the field around them, in case it ends without a result of its own.
Status flush_field_text(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    field_add_raw('}');
    uint32_t n = w.field_length;
    w.text_level = 0;
    w.text_separators = 0;
    w.text_results = 0;
    w.field_length = 0;
    const FieldLevel* f = top();
    if (!f || f->state != FIELD_INSTRUCTION_COMMENT || !s->comment_open) return ST_OK;
    Status st = put_field_bytes(s->field_buffer, n);
    return st ? st : w6_flush();
}

// A field that ends without a result of its own shows what the fields in its instruction showed.
static Status put_shown_text(void)
{
    W6State* s = w6();
    uint32_t n = s->w.shown_length;
    s->w.shown_length = 0;
    if (!n) return ST_OK;
    Status st = put_field_bytes(s->field_shown, n);
    return st ? st : w6_flush();
}

// The story ends inside a field's instruction: what its fields showed stays.
Status finish_story_fields(void)
{
    Status st = w6()->w.text_level ? flush_field_text() : (Status)ST_OK;
    return st ? st : put_shown_text();
}

// The words of an instruction, one by one: quoted words whole, backslash switches apart.
struct Tokenizer {
    const uint8_t* text;
    uint32_t length;
    uint32_t at;
};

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
    for (uint32_t i = 0; word[i] >= '0' && word[i] <= '9' && i < 6; i++) code = code * 10 + (uint32_t)(word[i] - '0');
    if (code == 0 || code > 255) return ST_OK;
    bool symbol = false;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (switched && (word[0] | 0x20) == 'f' && word[1] == 0) {
            if (next_word(t, word, sizeof word, &quoted, &switched)) {
                char lower[8] = {0};
                for (int i = 0; i < 6 && word[i]; i++) lower[i] = (char)(word[i] | 0x20);
                symbol = strcmp(lower, "symbol") == 0;
            }
            break;
        }
    }
    uint8_t number = (uint8_t)code, set = 0;
    if (symbol) symbol_char((uint8_t)code, &number, &set);
    if (set == 0 && number >= 32 && number < 127) return append_text_byte(number);
    if (set == 0) {
        uint16_t v = g_w6sv->map_char_in(g_w6cc, (uint16_t)code);
        number = (uint8_t)v;
        set = (uint8_t)(v >> 8);
    }
    return emit_ext_char(number, set);
}

// The number in a word: an optional '-' and decimal digits.
static int32_t word_number(const char* word)
{
    bool negative = word[0] == '-';
    int32_t v = 0;
    for (const char* c = word + (negative ? 1 : 0); *c >= '0' && *c <= '9' && v < 100000; c++) v = v * 10 + (*c - '0');
    return negative ? -v : v;
}

static void copy_word(char* out, uint32_t size, const char* word)
{
    uint32_t n = 0;
    while (word[n] && n + 1 < size) {
        out[n] = word[n];
        n++;
    }
    out[n] = 0;
}

// The letter of a list or category switch as a list kind.
static uint8_t list_letter_kind(char c)
{
    switch (c | 0x20) {
    case 'a': return 0;
    case 'f': return 1;
    case 'g': return 5;
    case 'i': return 2;
    case 'p': return 4;
    case 't': return 3;
    default: return 6;
    }
}

// A table of contents, an index or a table of authorities: the definition, then the generated
// text of the result up to the field's end.
static Status put_generated(FieldLevel* f, bool at_end)
{
    Status st = w6_flush();
    if (!st) st = emit_token(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof(ListDefinition));
    if (st) return st;
    if (at_end) return emit_token(TK_END_GENERATED, 0, 0);
    f->generated = 1;
    return ST_OK;
}

static Status field_toc(Tokenizer* t, FieldLevel* f, bool at_end)
{
    char word[64];
    bool quoted, switched;
    uint8_t kind = 4;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (!switched || (word[0] | 0x20) != 'f' || word[1]) continue;
        if (!next_word(t, word, sizeof word, &quoted, &switched)) break;
        char c = word[0];
        if (c == ' ' || c == '*' || (c | 0x20) == 'c' || c == 0) continue;
        uint8_t letter = list_letter_kind(c);
        kind = letter == 0 ? (uint8_t)GEN_KIND_TOA : (uint8_t)(GEN_KIND_LIST | letter);
    }
    ListDefinition* d = (ListDefinition*)g_w6cc->token->data;
    d->kind = kind;
    for (int i = 0; i < 5; i++) d->numbering[i] = 4;
    return put_generated(f, at_end);
}

static Status field_index(FieldLevel* f, bool at_end)
{
    ListDefinition* d = (ListDefinition*)g_w6cc->token->data;
    d->kind = GEN_KIND_INDEX;
    d->numbering[0] = 1;
    return put_generated(f, at_end);
}

static Status field_toa(Tokenizer* t, FieldLevel* f, bool at_end)
{
    char word[64];
    bool quoted, switched;
    ListDefinition* d = (ListDefinition*)g_w6cc->token->data;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (switched && (word[0] | 0x20) == 'c' && !word[1] && next_word(t, word, sizeof word, &quoted, &switched)) {
            d = (ListDefinition*)g_w6cc->token->data;
            d->kind = (uint8_t)((word_number(word) & 0x0F) | GEN_KIND_TOA);
        }
    }
    d->numbering[0] = 4;
    if (d->kind == 0) d->kind = GEN_KIND_TOA;
    return put_generated(f, at_end);
}

// A table-of-contents entry: its text between the list marks, in a comment (or hidden text for a
// WordPerfect 6 export side), as the entry is not part of the document's text.
static Status field_tc(Tokenizer* t)
{
    W6State* s = w6();
    char word[128];
    bool quoted, switched;
    uint8_t flags = 0;
    char text[256];
    uint32_t n = 0;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (switched && !word[1] && (word[0] | 0x20) == 'f') {
            flags |= 0x20;
            if (next_word(t, word, sizeof word, &quoted, &switched)) {
                if ((word[0] | 0x20) == 'c') flags &= 0x0F;
                else flags = (uint8_t)((flags & 0xF0) | 0x20 | list_letter_kind(word[0]));
            }
            continue;
        }
        if (switched && !word[1] && (word[0] | 0x20) == 'l') {
            if (next_word(t, word, sizeof word, &quoted, &switched)) {
                int32_t level = word_number(word) - 1;
                if (level < 0) level = 0;
                if (level > 4) level = 4;
                flags = (uint8_t)((flags & 0xF0) | level);
            }
            continue;
        }
        if (switched) continue;
        for (const char* c = word; *c && n + 2 < sizeof text; c++) text[n++] = *c;
        if (n + 2 < sizeof text) text[n++] = ' ';
    }
    while (n && text[n - 1] == ' ') n--;
    text[n] = 0;
    Status st = w6_flush();
    if (st) return st;
    ((GenMarkRecord*)g_w6cc->token->data)->kind = flags;
    st = emit_token(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
    bool marks = g_w6cc->export_driver->format_code == FMT_WP6;
    bool hidden = marks && s->hidden_open;
    if (!st && !marks) {
        g_w6cc->token->data[0] = 1;
        st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    } else if (!st && !hidden) {
        st = emit_token(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
    }
    // Readers that show hidden text put the entry beside the text before it: a blank keeps the
    // two words apart.
    if (!st && n) st = append_text_byte(' ');
    for (uint32_t i = 0; i < n && !st; i++) st = append_text_byte((uint8_t)text[i]);
    if (!st) st = w6_flush();
    if (!st && !marks) {
        st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    } else if (!st && !hidden) {
        ((HiddenRecord*)g_w6cc->token->data)->value = HIDDEN_OFF;
        st = emit_token(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
    }
    if (!st) {
        ((GenMarkRecord*)g_w6cc->token->data)->kind = flags;
        st = emit_token(TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    }
    return st;
}

// A table-of-authorities entry: the category, the short citation and, given, the long one.
static Status field_ta(Tokenizer* t)
{
    char word[128];
    bool quoted, switched;
    uint8_t section = ' ';
    char short_form[54] = {0};
    char long_form[256] = {0};
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (!switched || word[1]) continue;
        char sw = (char)(word[0] | 0x20);
        if (sw != 'c' && sw != 's' && sw != 'l') continue;
        if (!next_word(t, word, sizeof word, &quoted, &switched)) break;
        if (sw == 'c') section = (uint8_t)(word_number(word) & 0x0F);
        else if (sw == 's') copy_word(short_form, sizeof short_form, word);
        else copy_word(long_form, sizeof long_form, word);
    }
    Status st = w6_flush();
    if (st) return st;
    ToaEntryRecord* r = (ToaEntryRecord*)g_w6cc->token->data;
    r->section = section;
    memcpy(r->short_form, short_form, sizeof short_form);
    g_w6cc->token->length = (uint16_t)strlen(short_form);
    st = emit_token(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, sizeof(ToaEntryRecord));
    if (st || !long_form[0]) return st;
    for (const char* c = long_form; *c && !st; c++) st = append_text_byte((uint8_t)*c);
    if (!st) st = w6_flush();
    if (!st) st = emit_token(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, sizeof(ToaEntryRecord));
    return st;
}

// An included file: its name (the words, each followed by the backslash that followed it), the
// included text as the field's result.
static Status field_include(Tokenizer* t, FieldLevel* f, bool at_end)
{
    char word[96];
    bool quoted, switched;
    SubdocRecord* r = (SubdocRecord*)g_w6cc->token->data;
    uint32_t n = 0;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        // The name's backslashes separate its words: they are put back where they stood.
        if (switched && (word[0] == '*' || word[0] == '!')) break;  // a formatting switch ends the name
        for (const char* c = word; *c && n < sizeof r->file_name; c++) r->file_name[n++] = *c;
        if (t->at < t->length && t->text[t->at] == '\\' && n < sizeof r->file_name) r->file_name[n++] = '\\';
    }
    if (n == 0) return ST_OK;
    r->value = 1;
    Status st = w6_flush();
    if (st) return st;
    r->value = 1;
    g_w6cc->token->length = (uint16_t)n;
    if (at_end) return emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC, sizeof(SubdocRecord));
    f->closes |= FIELD_CLOSE_SUBDOC;
    return emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC_BEGIN, sizeof(SubdocRecord));
}

// A link to another program's data: application, topic and item.
static Status field_dde(Tokenizer* t, FieldLevel* f, bool automatic)
{
    char word[128];
    bool quoted, switched;
    DdeLinkRecord* r = (DdeLinkRecord*)g_w6cc->token->data;
    uint32_t n = 0;
    int parts = 0;
    while (parts < 3 && next_word(t, word, sizeof word, &quoted, &switched)) {
        if (switched) continue;
        if (parts && n + 1 < sizeof r->link_text) r->link_text[n++] = '|';
        for (const char* c = word; *c && n + 1 < sizeof r->link_text; c++) {
            if (*c == '\\' && n + 2 < sizeof r->link_text) r->link_text[n++] = '\\';
            r->link_text[n++] = *c;
        }
        if (parts == 2) copy_word(r->link_name, sizeof r->link_name, word);
        parts++;
    }
    if (parts == 0) return ST_OK;
    Status st = w6_flush();
    if (st) return st;
    r->flags = automatic ? 41 : 25;
    f->closes |= FIELD_CLOSE_DDE;
    return emit_token(TK_GROUP_DEF, TK_DEF_DDE_LINK, sizeof(DdeLinkRecord));
}

// Moves of the print position: each switch one move, in points.
static Status field_advance(Tokenizer* t)
{
    W6State* s = w6();
    char word[64];
    bool quoted, switched;
    Status st = w6_flush();
    while (!st && next_word(t, word, sizeof word, &quoted, &switched)) {
        if (!switched || word[1]) break;
        char sw = (char)(word[0] | 0x20);
        if (sw != 'l' && sw != 'r' && sw != 'u' && sw != 'd' && sw != 'x' && sw != 'y') break;
        if (!next_word(t, word, sizeof word, &quoted, &switched)) break;
        int32_t v = word_number(word);
        AdvanceRecord* a = (AdvanceRecord*)g_w6cc->token->data;
        switch (sw) {
        case 'l': a->kind = 2; v = -v; break;
        case 'r': a->kind = 2; break;
        case 'u': a->kind = 0; v = -v; break;
        case 'd': a->kind = 0; break;
        case 'x': a->kind = 3; v += twips_to_units_mul(s->section.left); break;
        default: a->kind = 1; break;
        }
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        a->amount = (int16_t)v;
        st = emit_token(TK_GROUP_SET, TK_SET_ADVANCE, 3);
    }
    return st;
}

// A postal bar code: the digits of its quoted argument, when there are 5, 9 or 11 of them.
static Status field_barcode(Tokenizer* t)
{
    char word[128];
    bool quoted, switched;
    t->at = t->length > 8 ? 8 : t->length;
    while (next_word(t, word, sizeof word, &quoted, &switched)) {
        if (!quoted) continue;
        char digits[12] = {0};
        uint32_t n = 0;
        for (const char* c = word; *c; c++)
            if (*c >= '0' && *c <= '9') {
                if (n < 11) digits[n] = *c;
                n++;
            }
        if (n != 5 && n != 9 && n != 11) return ST_OK;
        Status st = w6_flush();
        if (st) return st;
        memcpy(((BarcodeRecord*)g_w6cc->token->data)->digits, digits, sizeof digits);
        return emit_token(TK_GROUP_MARK, TK_MARK_BARCODE, sizeof(BarcodeRecord));
    }
    return ST_OK;
}

// A field known only by its kind in the field table whose result is a note on the document: the
// result goes into a comment, closed at the field's end.
static Status field_info(FieldLevel* f, bool at_end)
{
    W6State* s = w6();
    if (at_end || s->comment_open) return ST_OK;
    Status st = w6_flush();
    if (st) return st;
    g_w6cc->token->data[0] = 1;
    st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    s->comment_open = 1;
    f->closes |= FIELD_CLOSE_COMMENT;
    return st;
}

// A button: what it shows is the instruction's text after the place it jumps to.
static Status field_gotobutton(Tokenizer* t)
{
    char word[64];
    bool quoted, switched;
    if (!next_word(t, word, sizeof word, &quoted, &switched)) return ST_OK;
    while (t->at < t->length && (t->text[t->at] == ' ' || t->text[t->at] == 9)) t->at++;
    uint32_t end = t->length;
    while (end > t->at && t->text[end - 1] == ' ') end--;
    Status st = ST_OK;
    for (uint32_t i = t->at; i < end && !st; i++) {
        uint8_t ch = t->text[i];
        if (ch < 32) continue;
        if (ch == '-') st = put_control(TK_HYPHEN);
        else if (ch < 127) st = append_text_byte(ch);
        else {
            uint16_t v = g_w6sv->map_char_in(g_w6cc, ch);
            st = w6_flush();
            if (!st) st = emit_ext_char((uint8_t)v, (uint8_t)(v >> 8));
        }
    }
    return st;
}

// An automatic number: the automatic numbering template, then the paragraph number with its
// text, which receivers show where they do not number themselves.
static Status field_autonum(uint8_t type)
{
    W6State* s = w6();
    Status st = w6_flush();
    if (!st) st = put_numbering_template(3);
    if (st) return st;
    uint8_t k = (uint8_t)(type - FT_AUTONUMOUT);
    uint16_t n = s->layout.autonum_count[k] < 9999 ? ++s->layout.autonum_count[k] : s->layout.autonum_count[k];
    ParagraphNumber* p = (ParagraphNumber*)g_w6cc->token->data;
    p->level = 0;
    uint32_t len = format_number(n, type == FT_AUTONUMOUT ? 1 : 0, p->text);
    p->text[len++] = '.';
    g_w6cc->token->length = (uint16_t)(len + 1);
    return emit_token(TK_GROUP_DISP, TK_DISP_PARANUM, sizeof(ParagraphNumber));
}

// A condition (IF, SKIPIF): its instruction travels as a comment, so that a reader sees what was
// asked; the result Word showed stays in the text.
static bool g_nested_dispatch;  // the handler acts at a field inside the instruction

static Status field_condition(void)
{
    W6State* s = w6();
    Status st = w6_flush();
    if (st) return st;
    uint32_t n = s->w.field_length;
    while (n && s->field_buffer[n - 1] == 0) n--;
    if (!n) return ST_OK;
    bool opened = !s->comment_open;
    if (opened) {
        g_w6cc->token->data[0] = 1;
        st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        s->comment_open = 1;
    }
    if (!st) st = put_field_bytes(s->field_buffer, n);
    if (!st) st = w6_flush();
    // A field inside the instruction follows as text inside the same comment.
    if (!st && opened && !g_nested_dispatch) {
        st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        s->comment_open = 0;
    }
    return st;
}

// The kind of a field that its first word does not name: from the story's field table.
static uint8_t type_by_position(uint32_t cp)
{
    // Each story has its table, its positions counted from the story's first character.
    W6State* s = w6();
    const Word6Header& h = s->header;
    const PositionTable* table = nullptr;
    uint32_t base = 0;
    switch (s->w.story) {
    case 0: table = &s->fields_main; break;
    case 1: table = &s->fields_footnotes, base = h.ccp_main; break;
    case 2: table = &s->fields_headers, base = h.ccp_main + h.ccp_footnote; break;
    case 3: table = &s->fields_annotations, base = h.ccp_main + h.ccp_footnote + h.ccp_header + h.ccp_macro; break;
    default: return 0;
    }
    const PositionTable& t = *table;
    if (!t.count || cp < base) return 0;
    cp -= base;
    uint32_t lo = table_search(t, cp);
    if (lo >= t.count || table_position(t, lo) != cp) return 0;
    const uint8_t* e = table_entry(t, lo);
    uint8_t type = e ? e[1] : 0;
    return type > FT_LAST ? 0 : type;
}

// The handler of the field's kind, once its instruction is complete: at the separator, or at
// the field's end when it has no result.
static Status dispatch(FieldLevel* f, bool at_end)
{
    W6State* s = w6();
    Tokenizer t = {s->field_buffer, s->w.field_length, 0};
    char word[64];
    bool quoted, switched;
    // The kind the field table records comes first (a localized Word writes "SEITE" for a page
    // number); the first word names it only where the table has no entry for the field.
    uint8_t type = type_by_position(f->cp);
    if (next_word(&t, word, sizeof word, &quoted, &switched) && type == 0) {
        for (char* c = word; *c; c++) *c = (char)(*c | 0x20);
        type = find_field_keyword(word);
        if (type == 0 && word[0] == 's' && strcmp(word, "symbol") == 0) type = FT_SYMBOL;
    }
    f->type = type;
    Status st = ST_OK;
    switch (type) {
    case FT_PAGE:
        st = put_control(TK_PAGE_NUMBER);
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
    case FT_IF:
    case FT_SKIPIF: st = field_condition(); break;
    case FT_XE: st = field_xe(&t); break;
    case FT_TC: st = field_tc(&t); break;
    case FT_TOC: st = field_toc(&t, f, at_end); break;
    case FT_INDEX: st = field_index(f, at_end); break;
    case FT_TOA: st = field_toa(&t, f, at_end); break;
    case FT_TA: st = field_ta(&t); break;
    case FT_INCLUDE: st = field_include(&t, f, at_end); break;
    case FT_DDE:
    case FT_DDEAUTO:
        if (!at_end) st = field_dde(&t, f, type == FT_DDEAUTO);
        break;
    case FT_ADVANCE: st = field_advance(&t); break;
    case FT_BARCODE: st = field_barcode(&t); break;
    case FT_SYMBOL: st = field_symbol(&t); break;
    case FT_EMBED:
    case FT_LINK: {
        bool user_box = false;
        st = export_embedded_object(type == FT_LINK, &user_box);
        if (user_box) f->closes |= FIELD_CLOSE_USER_BOX;
        break;
    }
    case FT_INFO: st = field_info(f, at_end); break;
    case FT_GOTOBUTTON: st = field_gotobutton(&t); break;
    case FT_AUTONUM:
    case FT_AUTONUMLGL:
    case FT_AUTONUMOUT: st = field_autonum(type); break;
    default: break;
    }
    s->w.field_length = 0;
    return st;
}

// What the field's end closes: the generated text, an included file's text, a link's result.
static Status close_field(FieldLevel* f)
{
    Status st = ST_OK;
    if (f->generated || f->closes) st = w6_flush();
    if (!st && f->generated) st = emit_token(TK_END_GENERATED, 0, 0);
    if (!st && (f->closes & FIELD_CLOSE_SUBDOC)) {
        ((SubdocRecord*)g_w6cc->token->data)->value = 1;
        st = emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC_END, sizeof(SubdocRecord));
    }
    if (!st && (f->closes & FIELD_CLOSE_DDE)) st = emit_token(TK_GROUP_DEF, TK_DEF_DDE_END, 2);
    if (!st && (f->closes & FIELD_CLOSE_USER_BOX)) st = emit_token(TK_GROUP_BOX, TK_BOX_USER, sizeof(BoxRecord));
    if (!st && (f->closes & FIELD_CLOSE_COMMENT) && w6()->comment_open) {
        st = w6_flush();
        if (!st) st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        w6()->comment_open = 0;
    }
    f->generated = 0;
    f->closes = 0;
    return st;
}

// The instruction being gathered names a button.
static bool is_gotobutton(void)
{
    W6State* s = w6();
    Tokenizer t = {s->field_buffer, s->w.field_length, 0};
    char word[16];
    bool quoted, switched;
    if (!next_word(&t, word, sizeof word, &quoted, &switched)) return false;
    for (char* c = word; *c; c++) *c = (char)(*c | 0x20);
    return strcmp(word, "gotobutton") == 0;
}

// A field begins inside the instruction of another: the rest of the instruction is complete as
// far as it goes, and the field inside is its text.
static void open_text_field(void)
{
    WalkState& w = w6()->w;
    w.field_length = 0;
    field_add_raw('{');
    w.text_level = 1;
    w.text_separators = 0;
    w.text_results = 0;
}

Status field_begin(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (w.text_level) {
        // A field inside one shown as text is text too.
        field_add_raw('{');
        if (w.text_level < 255) w.text_level++;
        if (w.text_level <= 32) w.text_results &= ~(1u << (w.text_level - 1));
        return ST_OK;
    }
    FieldLevel* f = top();
    if (f && f->dispatched && (f->state == FIELD_INSTRUCTION_DONE || f->state == FIELD_INSTRUCTION_COMMENT)) {
        open_text_field();  // another field in the same instruction
        return ST_OK;
    }
    if (f && f->state == 1) {
        // A field inside an instruction: the outer instruction is complete as far as it goes. A
        // button shows the rest of its instruction, the field inside as an ordinary one; any
        // other field's handler acts now, and the field inside is text of the instruction.
        f->state = FIELD_INSTRUCTION_DONE;
        bool button = is_gotobutton();
        g_nested_dispatch = !button;
        bool comment = s->comment_open;
        Status st = dispatch(f, false);
        g_nested_dispatch = false;
        f->dispatched = 1;
        if (button) {
            f->state = FIELD_INSTRUCTION_SHOWN;
            if (st) return st;
        } else {
            // A condition's instruction goes on into the comment it opened.
            if (!comment && s->comment_open && (f->type == FT_IF || f->type == FT_SKIPIF)) f->closes |= FIELD_CLOSE_COMMENT;
            if (s->comment_open && (f->closes & FIELD_CLOSE_COMMENT)) f->state = FIELD_INSTRUCTION_COMMENT;
            s->w.shown_length = 0;
            open_text_field();
            return st;
        }
    }
    if (w.field_depth >= W6_FIELD_DEPTH) {
        if (w.field_depth < 255) w.field_depth++;  // counted, so that its end balances; not tracked
        return ST_OK;
    }
    FieldLevel& n = w.fields[w.field_depth++];
    memset(&n, 0, sizeof n);
    n.state = 1;
    n.cp = w.cp - w.story_base;
    w.field_length = 0;
    return ST_OK;
}

// A condition's comment ends with its instruction: its result shows.
static Status close_condition_comment(FieldLevel* f)
{
    W6State* s = w6();
    if (!(f->type == FT_IF || f->type == FT_SKIPIF) || !(f->closes & FIELD_CLOSE_COMMENT)) return ST_OK;
    f->closes &= (uint8_t)~FIELD_CLOSE_COMMENT;
    if (!s->comment_open) return ST_OK;
    Status st = w6_flush();
    if (!st) st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    s->comment_open = 0;
    return st;
}

Status field_separator(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (w.text_level) {
        field_add_raw('|');
        if (w.text_separators < 255) w.text_separators++;
        if (w.text_level <= 32) w.text_results |= 1u << (w.text_level - 1);
        return ST_OK;
    }
    if (w.field_depth == 0 || w.field_depth > W6_FIELD_DEPTH) return ST_OK;
    FieldLevel* f = top();
    Status st = ST_OK;
    if (f->state == 1) {
        f->state = 2;
        st = dispatch(f, false);
    } else if (f->state == FIELD_INSTRUCTION_SHOWN) {
        f->state = 2;
        f->drop_result = 0;
    } else if (f->state == FIELD_INSTRUCTION_DONE || f->state == FIELD_INSTRUCTION_COMMENT) {
        // The result as its handler decided; it shows instead of what the fields inside showed.
        f->state = 2;
        w.shown_length = 0;
        st = close_condition_comment(f);
    }
    return st;
}

Status field_end(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (w.text_level) {
        if (w.text_level <= 32) w.text_results &= ~(1u << (w.text_level - 1));
        if (--w.text_level) {
            field_add_raw('}');
            return ST_OK;
        }
        return flush_field_text();
    }
    if (w.field_depth == 0) return ST_OK;
    if (w.field_depth > W6_FIELD_DEPTH) {
        w.field_depth--;
        return ST_OK;
    }
    FieldLevel* f = top();
    Status st = ST_OK;
    if (f->state == 1) {
        f->state = 2;
        st = dispatch(f, true);
    } else if (f->state == FIELD_INSTRUCTION_DONE) {
        st = put_shown_text();
    }
    w.shown_length = 0;
    if (!st) st = close_field(f);
    w.field_depth--;
    w.field_length = 0;
    return st;
}
