// rtf_import_lists.cpp - lists of rtf_import: the indents of \listtable's levels and the overrides
// (\ls) that use them, the list words of a paragraph, and the number text of \listtext and \pntext.
#include <string.h>

#include "rtf_import.h"

static bool word_is(const char* w) { return strcmp(S->word, w) == 0; }

// A list id as written (ids take the whole 32 bits, often with a sign).
static uint32_t param_id()
{
    const char* p = S->param_text;
    bool negative = *p == '-';
    if (negative) p++;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) v = v * 10u + (uint32_t)(*p - '0');
    return negative ? 0u - v : v;
}

static int hex_digit_value(uint8_t b)
{
    if (b >= '0' && b <= '9') return b - '0';
    b = (uint8_t)(b | 0x20);
    return b >= 'a' && b <= 'f' ? b - 'a' + 10 : -1;
}

// The hexadecimal pair after \' (the byte after the apostrophe is current): its value, or -1 when
// no pair follows. The input ending inside the pair is damage.
static int read_pair()
{
    int v = 0;
    for (int i = 0; i < 2; i++) {
        if (S->end_of_input) {
            if (S->in_met_end) fail(ST_BAD_FORMAT);
            return -1;
        }
        int d = hex_digit_value(S->ch);
        if (d < 0) return -1;
        v = v * 16 + d;
        get_byte();
    }
    return v;
}

// Reads the words of a table group up to its closing brace, which stays current for the main loop;
// `on_word` sees each word with the group depth it stands at (1: the table group itself).
static void read_table_words(void (*on_word)(int depth), void (*on_close)(int depth))
{
    int depth = 1;
    for (;;) {
        if (S->end_of_input || S->status) return;  // the document ends inside the table
        uint8_t b = S->ch;
        if (b == '\\') {
            scan_control_word();
            if (S->symbol) {  // \{ \} \' and the like: passed over
                bool pair = S->word[0] == '\'';
                get_byte();
                if (pair) read_pair();
                continue;
            }
            if (S->key) on_word(depth);
            if (S->ch == ' ') get_byte();
            continue;
        }
        if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (--depth == 0) return;
            on_close(depth);
        }
        get_byte();
    }
}

// ---- \listtable --------------------------------------------------------------------------------

static ListEntry* s_list;  // the list being read
static int s_list_depth, s_level_depth, s_level;

static void list_word(int depth)
{
    if (word_is("list")) {
        s_list = nullptr;
        if (S->list_count < RTF_DOC_LISTS) {
            s_list = &S->lists[S->list_count++];
            memset(s_list, 0, sizeof *s_list);
        }
        s_list_depth = depth;
        s_level = -1;
        s_level_depth = 0;
    } else if (!s_list) {
        return;
    } else if (word_is("listlevel")) {
        s_level++;
        s_level_depth = depth;
    } else if (word_is("listid") && depth == s_list_depth) {
        s_list->id = param_id();
    } else if (s_level_depth && depth >= s_level_depth && s_level >= 0 && s_level < RTF_LIST_LEVELS) {
        ListLevel& l = s_list->level[s_level];
        if (word_is("li")) {
            l.left = S->param;
            l.given |= 1;
        } else if (word_is("fi")) {
            l.first = S->param;
            l.given |= 2;
        }
    }
}

static void list_close(int depth)
{
    if (depth < s_level_depth) s_level_depth = 0;
    if (depth < s_list_depth) {
        s_list = nullptr;
        s_list_depth = 0;
    }
}

void h_listtable()
{
    s_list = nullptr;
    s_list_depth = s_level_depth = 0;
    s_level = -1;
    read_table_words(list_word, list_close);
}

// ---- \listoverridetable ------------------------------------------------------------------------

static ListOverride* s_override;
static int s_override_depth;

static void override_word(int depth)
{
    if (word_is("listoverride")) {
        s_override = nullptr;
        if (S->list_override_count < RTF_LIST_OVERRIDES) {
            s_override = &S->list_overrides[S->list_override_count++];
            memset(s_override, 0, sizeof *s_override);
        }
        s_override_depth = depth;
    } else if (s_override && depth == s_override_depth) {
        if (word_is("listid")) s_override->id = param_id();
        else if (word_is("ls") && S->param > 0) s_override->number = (uint16_t)S->param;
    }
}

static void override_close(int depth)
{
    if (depth < s_override_depth) {
        s_override = nullptr;
        s_override_depth = 0;
    }
}

void h_listoverridetable()
{
    s_override = nullptr;
    s_override_depth = 0;
    read_table_words(override_word, override_close);
}

// ---- a paragraph's list ------------------------------------------------------------------------

static const ListLevel* level_of(const ParaProps& p)
{
    if (!p.list_number) return nullptr;
    for (uint8_t i = 0; i < S->list_override_count; i++) {
        const ListOverride& o = S->list_overrides[i];
        if (o.number != p.list_number) continue;
        for (uint8_t k = 0; k < S->list_count; k++)
            if (S->lists[k].id == o.id) return &S->lists[k].level[p.list_level < RTF_LIST_LEVELS ? p.list_level : 0];
        return nullptr;
    }
    return nullptr;
}

// Word writes a list paragraph's indents on the paragraph, but other writers leave them to the
// list: a paragraph that gives no \li or \fi of its own takes those of its list level.
static void take_list_indents()
{
    ParaFormat* p = &G()->para;
    if (p->p.list_flags & PL_INDENT_GIVEN) return;
    const ListLevel* l = level_of(p->p);
    if (!l || !l->given) return;
    drop_indent_stops(p);
    if (l->given & 2) set_first_indent(p, l->first);
    if (l->given & 1) set_left_indent(p, l->left);
    p->p.list_flags |= PL_INDENT_LISTED;
}

void h_ls()
{
    G()->para.p.list_number = S->param > 0 ? (uint16_t)S->param : 0;
    take_list_indents();
}

void h_ilvl()
{
    G()->para.p.list_level = S->param > 0 && S->param < RTF_LIST_LEVELS ? (uint8_t)S->param : 0;
    take_list_indents();
}

// The paragraph's own \li or \fi: indents taken from its list give way.
void own_indent_given(ParaFormat* p)
{
    if (p->p.list_flags & PL_INDENT_LISTED) drop_indent_stops(p);
    p->p.list_flags = (uint8_t)((p->p.list_flags & ~PL_INDENT_LISTED) | PL_INDENT_GIVEN);
}

// ---- \listtext and \pntext --------------------------------------------------------------------

// \listtext and \pntext hold the number or bullet of the paragraph they begin. Word writes them
// after the paragraph's words, LibreOffice before its \pard: either way they are put as the first
// text of the paragraph, after its formats (indents), in its font, a bullet of a symbol font as the
// bullet it shows. Their paragraph words (\pard, \s) are not taken.
enum : uint8_t { LU_BYTE, LU_UNICODE, LU_SYMBOL, LU_TAB };

static uint16_t symbol_page_of(uint16_t font)
{
    for (uint16_t i = 0; i < S->font_count; i++)
        if (S->fonts[i]->number == font) {
            uint16_t cp = S->fonts[i]->code_page;
            return cp == RTF_PAGE_SYMBOL || cp == RTF_PAGE_WINGDINGS ? cp : 0;
        }
    return 0;
}

static void add_unit(uint8_t kind, uint16_t value, uint8_t* skip)
{
    if (*skip) {  // the fallback of a Unicode character
        (*skip)--;
        return;
    }
    if (S->list_unit_count >= RTF_LIST_UNITS) return;
    S->list_unit_kind[S->list_unit_count] = kind;
    S->list_unit_value[S->list_unit_count] = value;
    S->list_unit_count++;
}

void h_listtext()
{
    G()->list_text = 1;
    S->list_unit_count = 0;
    uint16_t font = G()->text_font;
    uint8_t uc = G()->uc, skip = 0;
    int depth = 1;
    if (S->ch == ' ') get_byte();  // the blank that ends \listtext
    for (;;) {
        if (S->end_of_input || S->status) return;
        uint8_t b = S->ch;
        if (b == '\\') {
            scan_control_word();
            if (S->symbol) {
                uint8_t c = (uint8_t)S->word[0];
                get_byte();
                if (c == '\\' || c == '{' || c == '}') add_unit(LU_BYTE, c, &skip);
                if (c != '\'') continue;
                int v = read_pair();
                if (v < 0x20) continue;  // none, or a control byte (a level template's): passed over
                uint16_t page = symbol_page_of(font);
                add_unit(page ? LU_SYMBOL : LU_BYTE, (uint16_t)v | (uint16_t)(page << 8), &skip);
                continue;
            }
            if (!S->key) continue;
            if (S->ch == ' ') get_byte();  // the blank that ends the word
            if (word_is("tab")) {
                add_unit(LU_TAB, 0, &skip);
            } else if (word_is("f")) {
                font = (uint16_t)S->param;
            } else if (word_is("uc")) {
                uc = (uint8_t)(S->param < 0 ? 0 : S->param > 10 ? 10 : S->param);
            } else if (word_is("bullet")) {
                add_unit(LU_UNICODE, 0x2022, &skip);
            } else if (word_is("u")) {
                uint16_t u = (uint16_t)param_id();  // code units above 0x7FFF come negative or as they are
                skip = 0;
                // The private-use characters of a symbol font's bytes (U+F020 to U+F0FF).
                if (u >= 0xF020 && u <= 0xF0FF) add_unit(LU_SYMBOL, (uint16_t)((u & 0xFF) | RTF_PAGE_SYMBOL << 8), &skip);
                else add_unit(LU_UNICODE, u, &skip);
                skip = uc;
            }
            continue;
        }
        if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (--depth == 0) return;  // the brace stays current for the main loop
        } else if (b >= 0x20) {
            add_unit(LU_BYTE, b, &skip);
        }
        get_byte();
    }
}

void put_list_text()
{
    uint8_t n = S->list_unit_count;
    if (!n || in_list_text() || S->in_stylesheet) return;
    S->list_unit_count = 0;
    flush_pending_text();
    for (uint8_t i = 0; i < n && !S->status; i++) {
        uint16_t v = S->list_unit_value[i];
        switch (S->list_unit_kind[i]) {
        case LU_TAB:
            flush_pending_text();
            do_tab();
            break;
        case LU_UNICODE:
            if (v < 0x80) {
                if (v >= 0x20) text_append((uint8_t)v);
            } else if (!emit_unicode_char(v)) {
                text_append('?');
            }
            break;
        case LU_SYMBOL: {
            uint16_t keep = S->symbol_font;
            S->symbol_font = v >> 8;
            bool done = emit_symbol_font_char((uint8_t)v);
            S->symbol_font = keep;
            if (!done) emit_unicode_char(0x2022);  // a bullet the table does not name
            break;
        }
        default:
            if (v < 0x80) {
                text_append((uint8_t)v);
            } else {
                select_text_code_page();
                emit_char(v);
            }
            break;
        }
    }
}
