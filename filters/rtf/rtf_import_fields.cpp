// rtf_import_fields.cpp - fields, index and table-of-contents entries, dot markers and bookmarks of
// rtf_import. A field's name is read as a control word, so its handler comes from the same table.
#include "loss_report.h"
#include "rtf_import.h"

void h_field() { G()->dest = DEST_FIELD; }

void h_star()
{
    GroupRecord* g = G();
    GroupRecord* p = g->parent;
    if (g->dest == DEST_FIELD || g->dest == DEST_FIELD_INSTRUCTION || (p && p->dest == DEST_FIELD)) S->keep_result = 1;
    if (p && p->dest == DEST_OBJECT) {
        g->dest = DEST_OBJECT_PART;
    } else if (g->dest == DEST_NORMAL || g->dest == DEST_STYLE_ENTRY) {
        // A word the reader does not know skips the group; a known one gives the group back its kind.
        S->star_dest = g->dest;
        g->dest = DEST_IGNORABLE;
        S->ignorable = 1;
        S->star_seen = 1;
    }
}

// Passes over the spaces, line ends and braces before a field name, running formatting words.
// Returns false when the instruction ended at its own closing brace or the input ended.
static bool scan_to_name()
{
    for (;;) {
        uint8_t b = S->ch;
        if (S->end_of_input) {
            return false;  // the document ends here
        }
        if (b == ' ' || b == 10 || b == 13) {
            get_byte();
        } else if (b == '{') {
            S->brace_skip++;
            get_byte();
        } else if (b == '}') {
            if (!S->brace_skip) return false;  // the instruction's own brace: no name
            S->brace_skip--;
            get_byte();
        } else if (b == '\\') {
            scan_control_word();
            if (S->key == 0) return true;  // the byte after the backslash starts the name
            uint16_t row = find_word();
            if (S->key == (uint32_t)'\\' * '\\') {
                skip_group();
                return false;
            }
            dispatch_word(row);
            S->formats_kept = 0;  // only the reader loop's own words keep what a flush found
            S->para_kept = 0;
            if (S->symbol) get_byte();
            if (S->status || G()->dest != DEST_FIELD_INSTRUCTION) return false;
        } else {
            return true;
        }
    }
}

void instruction_scan() { scan_to_name(); }

void h_fldinst()
{
    G()->dest = DEST_FIELD_INSTRUCTION;
    if (!scan_to_name()) return;
    if (S->ch == '=') {
        skip_group();
        return;
    }
    input_unread();
    S->ch = '\\';  // the main loop reads the name as a control word
}

void h_fldrslt()
{
    G()->dest = DEST_FIELD_RESULT;
    if (!S->keep_result) skip_group();
}

void field_result_close()
{
    if (S->gen_end_pending) {
        S->gen_end_pending = 0;
        emit_simple(TK_END_GENERATED);
    }
    if (S->include_len) {
        SubdocRecord* r = (SubdocRecord*)tdata();
        r->value = 1;
        g_sv->copy_memory(r->file_name, S->include_name, S->include_len);
        tok()->length = (uint16_t)(S->include_len + 1);
        emit(TK_GROUP_GEN, TK_GEN_SUBDOC_END, sizeof(SubdocRecord));
        S->include_len = 0;
    }
    if (S->dde_end_pending) {
        S->dde_end_pending = 0;
        end_table();
        put16(tdata(), S->dde_count);
        emit(TK_GROUP_DEF, TK_DEF_DDE_END, 2);
    }
    S->keep_result = 0;
}

// A byte of a merge argument: the argument goes out as a text run, which holds printable ASCII
// only, so a control byte or a byte of another code page is left out (and reported).
static void instruction_byte(uint8_t b)
{
    if (b >= 0x20 && b < 0x7F) text_append(b);
    else if (b >= 0x80) report_loss(g_cc, ST_LEFT_OUT, 1, "characters of merge instructions");
}

// Copies the rest of the instruction into the pending text as a merge argument ending in '~'.
// Word puts formatted parts of an instruction in groups of their own ({\b Product}): their braces
// and formatting words belong to the instruction and are passed over, their text is copied.
static void instruction_copy(unsigned tilde_spaces)
{
    bool quoted = false;
    if (S->ch == ' ') get_byte();
    for (;;) {
        uint8_t b = S->ch;
        if (S->end_of_input) {
            return;  // the document ends here
        }
        if (b == '}') {
            if (!S->brace_skip) break;  // the instruction's own brace
            S->brace_skip--;
        } else if (b == '{') {
            S->brace_skip++;
        } else if (b == '\\') {
            uint8_t n = get_byte();
            if (S->end_of_input) continue;
            if (n == '\\') {  // a switch: the rest of the instruction is dropped
                skip_group();
                break;
            }
            if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
                // A formatting word inside the instruction: its letters, number and space go.
                do n = get_byte();
                while (!S->end_of_input && ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')));
                if (n == '-') n = get_byte();
                while (!S->end_of_input && n >= '0' && n <= '9') n = get_byte();
                if (n != ' ') continue;
            } else {
                instruction_byte(n);
            }
        } else if (b == '"') {
            quoted = !quoted;
            text_append(b);
        } else if (b == ' ' && !quoted && tilde_spaces) {
            tilde_spaces--;
            text_append('~');
        } else if (b != 10 && b != 13) {
            instruction_byte(b);
        }
        get_byte();
    }
    // Trailing spaces before a switch belong to the argument as the source has them.
    text_append('~');
}

void h_mergecmd()
{
    flush_pending_formats();
    flush_pending_text();
    emit(TK_GROUP_MERGE, (uint8_t)(S->key_arg & 0xFF), 0);
    instruction_copy(S->key_arg >> 8);
}

void h_mergenext()
{
    flush_pending_formats();
    flush_pending_text();
    emit(TK_GROUP_MERGE, TK_MERGE_NEXT, 0);
}

void h_ask()
{
    G()->dest = DEST_COMMENT;
    flush_pending_text();
    toggle_comment(true);
    if (S->in_annotation < 255) S->in_annotation++;
    const char* t = S->key_arg ? "DATA " : "ASK ";
    while (*t) text_append((uint8_t)*t++);
}

void h_fielddate()
{
    flush_pending_formats();
    flush_pending_text();
    DateFormat* d = (DateFormat*)tdata();
    g_sv->copy_text(d->tmpl, S->key_arg ? "8:90" : "3 1, 4", sizeof d->tmpl);
    emit(TK_GROUP_DISP, TK_DISP_DATE, sizeof(DateFormat));
    S->keep_result = 0;
    skip_group();
}

void h_paranum()
{
    static const char* const k_templates[3] = {" I. A. 1. a.(1)(a) i) a)", " 1. 1. 1. 1. 1. 1. 1. 1.",
                                               " 1 .1 .1 .1 .1 .1 .1 .1 "};
    uint8_t style = (uint8_t)S->key_arg;
    flush_pending_formats();
    flush_pending_text();
    if (style != S->paranum_style_put) {
        S->paranum_style_put = style;
        NumberingDefinition* d = (NumberingDefinition*)tdata();
        for (int i = 0; i < 24; i++) d->level_chars[i] = (uint8_t)k_templates[style][i];
        if (style == 2) d->level_flags = 0xFE;
        emit(TK_GROUP_DEF, TK_DEF_PARANUM, sizeof(NumberingDefinition));
    }
    uint16_t st = S->para_put.p.style;
    ParagraphNumber* r = (ParagraphNumber*)tdata();
    r->level = (uint8_t)(st >= 246 && st <= 254 ? 254 - st : G()->para.p.level);
    emit(TK_GROUP_DISP, TK_DISP_PARANUM, sizeof(ParagraphNumber));
    S->keep_result = 0;
    skip_group();
}

struct DotMarker {
    const char* text;
    uint8_t kind;
};
// Sorted for the binary search.
static const DotMarker k_markers[4] = {
    {".Begin Index.", 1}, {".Begin Table C.", 3}, {".End Index.", 2}, {".End Table C.", 4}};

static int compare_marker(const char* a, const char* b)
{
    while (*a && *a == *b) a++, b++;
    return (uint8_t)*a - (uint8_t)*b;
}

void dot_marker_lookup()
{
    S->hidden[S->hidden_len < RTF_HIDDEN_MAX ? S->hidden_len : RTF_HIDDEN_MAX] = 0;
    const char* h = S->hidden;
    bool candidate = h[0] == '.';
    if (candidate) {
        candidate = false;
        for (const char* p = h + 1; *p; p++)
            if (*p == '.') candidate = true;
    }
    if (candidate) {
        int lo = 0, hi = 3, found = -1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            int c = compare_marker(h, k_markers[mid].text);
            if (c == 0) {
                found = mid;
                break;
            }
            if (c < 0) hi = mid - 1;
            else lo = mid + 1;
        }
        if (found >= 0) {
            bool comment = S->comment_depth != 0;
            if (comment) emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
            uint8_t kind = k_markers[found].kind;
            if (kind == 1) {
                ListDefinition* d = (ListDefinition*)tdata();
                d->kind = 0x10;
                d->numbering[0] = 1;
                emit(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof(ListDefinition));
            } else if (kind == 3) {
                ListDefinition* d = (ListDefinition*)tdata();
                if (S->toc_list) {
                    d->kind = (uint8_t)(S->toc_list | 0x20);
                    d->numbering[0] = 4;
                } else {
                    d->kind = 4;
                    for (int i = 0; i < 5; i++) d->numbering[i] = 4;
                }
                emit(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof(ListDefinition));
            } else {
                emit_simple(TK_END_GENERATED);
            }
            if (comment) emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
        }
    }
    S->hidden_len = 0;
    S->hidden[0] = 0;
}

static void load_hidden(const char* text)
{
    unsigned n = 0;
    while (text[n] && n < RTF_HIDDEN_MAX) {
        S->hidden[n] = text[n];
        n++;
    }
    S->hidden_len = (uint16_t)n;
    S->hidden[n] = 0;
}

void h_genlist()
{
    flush_pending_formats();
    flush_pending_text();
    if (S->key_arg == 0) {
        load_hidden(".Begin Index.");
        skip_group();
    } else {
        load_hidden(".Begin Table C.");
        S->toc_list = 0;
        // Read to the group's end; a \f switch names the list by its identifier.
        int depth = 0;
        bool after_switch = false;
        for (;;) {
            uint8_t b = get_byte();
            if (S->end_of_input) {
                return;  // the document ends here
            }
            if (b == '{') depth++;
            else if (b == '}') {
                if (depth-- == 0) break;
            } else if (b == '\\') {
                uint8_t n = get_byte();
                if (n == '\\') {
                    uint8_t s = get_byte();
                    after_switch = (s | 0x20) == 'f';
                }
            } else if (after_switch && b > ' ' && b != '"') {
                for (uint8_t i = 0; i < S->toc_id_count; i++)
                    if (S->toc_ids[i] == b) S->toc_list = (uint8_t)(i + 1);
                after_switch = false;
            }
        }
    }
    dot_marker_lookup();
    S->gen_end_pending = 1;
}

// A path in a field instruction doubles its backslashes (field syntax, under RTF's own escape):
// the pairs become the path's single backslashes. Returns the new length.
static unsigned field_path_unescape(char* s, unsigned n)
{
    unsigned out = 0;
    for (unsigned i = 0; i < n; i++) {
        s[out++] = s[i];
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\\') i++;
    }
    return out;
}

void h_include()
{
    flush_pending_formats();
    flush_pending_text();
    if (S->ch == ' ') get_byte();
    unsigned n = 0;
    bool closed = false;
    while (!S->end_of_input) {
        uint8_t b = S->ch;
        if (b == '}') {
            closed = true;
            break;
        }
        if (b == '\\') {
            b = get_byte();
            if (S->end_of_input) break;
        }
        if (n >= 79) break;
        if (b >= 0x20) S->include_name[n++] = (char)b;
        get_byte();
    }
    if (S->end_of_input) {
        return;  // the document ends here
    }
    while (n && S->include_name[n - 1] == ' ') n--;
    n = field_path_unescape(S->include_name, n);
    SubdocRecord* r = (SubdocRecord*)tdata();
    r->value = 1;
    g_sv->copy_memory(r->file_name, S->include_name, (uint16_t)n);
    tok()->length = (uint16_t)(n + 1);
    S->include_len = (uint16_t)n;
    emit(TK_GROUP_GEN, TK_GEN_SUBDOC_BEGIN, sizeof(SubdocRecord));
    if (!closed) skip_group();
}

static void read_file_name()
{
    char name[129];
    unsigned n = 0;
    S->box_contents = BOX_CONTENTS_FILE_ONLY;
    if (S->ch == ' ') get_byte();
    while (!S->end_of_input && n < 128) {
        uint8_t b = S->ch;
        if (b == ' ' || b == '}') break;
        if (b == '\\') {
            b = get_byte();
            if (S->end_of_input) break;
        }
        name[n++] = (char)b;
        get_byte();
    }
    n = field_path_unescape(name, n);
    name[n] = 0;
    const char* p = name;
    if (n >= 21) {
        for (unsigned i = 0; i < n; i++)
            if (name[i] == '\\' || name[i] == ':') p = name + i + 1;
    }
    unsigned len = 0;
    while (p[len] && len < 20) len++;
    while (len && p[len - 1] == ' ') len--;
    g_sv->copy_memory(S->box_file, p, (uint16_t)len);
    S->box_file[len] = 0;
}

void h_importname() { read_file_name(); }

void h_import()
{
    flush_pending_formats();
    flush_pending_text();
    read_file_name();
    if (S->end_of_input) {
        return;  // the document ends here
    }
    if (S->text_box_open) close_box();
    emit_box(TK_BOX_FIGURE);
    emit(TK_GROUP_BOX, TK_BOX_FIGURE, sizeof(BoxRecord));
    S->box_contents = 0;
    S->box_file[0] = 0;
    if (S->ch != '}') skip_group();
}

void h_dde()
{
    flush_pending_formats();
    flush_pending_text();
    S->dde_count++;
    while (!S->end_of_input && S->ch == ' ') get_byte();
    DdeLinkRecord* r = (DdeLinkRecord*)tdata();
    unsigned n = 0, spaces = 0;
    bool ended = false;
    while (!S->end_of_input && n < sizeof r->link_text - 1) {
        uint8_t b = S->ch;
        if (b == '}') break;
        if (b == '\\') {
            b = get_byte();
            if (S->end_of_input) break;
        }
        if (b == ' ') {
            if (++spaces > 2) {
                ended = true;
                break;
            }
            b = '|';
        }
        r->link_text[n++] = (char)b;
        get_byte();
    }
    if (S->end_of_input) {
        return;  // the document ends here
    }
    r->link_text[n] = 0;
    const char* last = nullptr;
    for (unsigned i = 0; i < n; i++)
        if (r->link_text[i] == '|') last = r->link_text + i + 1;
    if (!last) last = n ? r->link_text + 1 : r->link_text;
    g_sv->copy_text(r->link_name, last, sizeof r->link_name);
    r->carried_0 = S->dde_count;
    r->flags = S->key_arg ? 41 : 25;
    emit(TK_GROUP_DEF, TK_DEF_DDE_LINK, sizeof(DdeLinkRecord));
    S->dde_end_pending = 1;
    if (ended || S->ch != '}') skip_group();
}

// Set 4 numbers of the neutral typographic set for the two signs of the Symbol font.
enum : uint8_t { NEUTRAL_REGISTERED = 22, NEUTRAL_COPYRIGHT = 23 };

void h_symbol()
{
    flush_pending_formats();
    flush_pending_text();
    if (S->ch == ' ') get_byte();
    char digits[8];
    unsigned n = 0;
    while (!S->end_of_input && S->ch != ' ' && S->ch != '}' && S->ch != '\\') {
        if (n < sizeof digits - 1) digits[n++] = (char)S->ch;
        get_byte();
    }
    digits[n] = 0;
    int16_t code = 0;
    g_sv->parse_int(digits, &code);
    char font[16];
    unsigned fl = 0;
    // Look for the \f switch and its quoted font name up to the group's end.
    while (!S->end_of_input && S->ch != '}') {
        if (S->ch == '\\') {
            get_byte();
            if (S->ch == '\\') get_byte();
            if ((S->ch | 0x20) == 'f') {
                get_byte();
                while (!S->end_of_input && S->ch == ' ') get_byte();
                if (S->ch == '"') {
                    get_byte();
                    while (!S->end_of_input && S->ch != '"' && S->ch != '}') {
                        if (fl < sizeof font - 1) font[fl++] = (char)(S->ch | 0x20);
                        get_byte();
                    }
                }
                break;
            }
            continue;
        }
        get_byte();
    }
    font[fl] = 0;
    if (S->end_of_input) {
        return;  // the document ends here
    }
    if (S->ch != '}') skip_group();
    uint8_t number = 32, set = 0;
    bool symbol = fl == 6 && font[0] == 's' && font[1] == 'y' && font[2] == 'm' && font[3] == 'b' && font[4] == 'o' &&
                  font[5] == 'l';
    if (symbol) {
        switch (code) {
        case 183: number = 3; set = 4; break;
        case 168: number = 96; set = 6; break;
        case 190: number = 34; set = 4; break;
        case 212: case 228: number = 41; set = 4; break;
        case 176: number = 36; set = 6; break;
        case 215: number = 31; set = 6; break;
        case 210: case 226: number = NEUTRAL_REGISTERED; set = 4; break;
        case 211: case 227: number = NEUTRAL_COPYRIGHT; set = 4; break;
        }
    }
    emit_ext(number, set);
}

// One character of an entry's text: from 0x80 on as 0xC0, number, set, 0xC0; never cut in half.
static void entry_char(char* out, unsigned* n, unsigned room, uint16_t code)
{
    if (code >= 0x80) {
        uint16_t m = g_sv->map_char_in(g_cc, code);
        if (*n + 4 <= room) {
            out[(*n)++] = (char)EXT_CHAR_MARK;
            out[(*n)++] = (char)(m & 0xFF);
            out[(*n)++] = (char)(m >> 8);
            out[(*n)++] = (char)EXT_CHAR_MARK;
        }
    } else if (code >= 32 && code <= 126 && *n < room) {
        out[(*n)++] = (char)code;
    }
}

// The value of \'hh after the apostrophe: up to two hexadecimal digits; the byte after them is
// current. A byte that is no digit ends the number and stays current.
static uint16_t hex_escape()
{
    int v = 0;
    uint8_t b = get_byte();
    for (int i = 0; i < 2 && !S->end_of_input; i++) {
        int d = rtf_hex_value(b);
        if (d < 0) break;
        v = v * 16 + d;
        b = get_byte();
    }
    return (uint16_t)v;
}

// The entry text of an XE or TC field instruction: the quoted text (or the first word) after the
// name, read to *out; \'hh is a character, a colon starts the subheading when `sub` is given. The
// switches after it are handed to `on_switch` (letters and number). Leaves the byte after the text
// current.
static void field_entry_text(char* out, unsigned room, char* sub, unsigned sub_room,
                             void (*on_switch)(uint32_t key, int16_t value))
{
    unsigned n = 0, sn = 0;
    bool in_sub = false;
    uint8_t b = S->ch;
    while (!S->end_of_input && (b == ' ' || b == 10 || b == 13)) b = get_byte();
    bool quoted = b == '"';
    if (quoted) b = get_byte();
    while (!S->end_of_input && b != '}' && b != '{' && (quoted ? b != '"' : b != ' ')) {
        uint16_t code = b;
        if (b == '\\') {
            b = get_byte();
            if (b == '\'') {
                code = hex_escape();
                if (in_sub) entry_char(sub, &sn, sub_room, code);
                else entry_char(out, &n, room, code);
                b = S->ch;
                continue;
            }
            if (rtf_is_letter(b)) {  // a formatting word inside the text
                while (!S->end_of_input && (rtf_is_letter(b) || b == '-' || (b >= '0' && b <= '9'))) b = get_byte();
                if (b == ' ') b = get_byte();
                continue;
            }
            code = b;
        } else if (b == ':' && sub && !in_sub) {
            in_sub = true;
            b = get_byte();
            continue;
        }
        if (in_sub) entry_char(sub, &sn, sub_room, code);
        else entry_char(out, &n, room, code);
        b = get_byte();
    }
    if (quoted && b == '"') b = get_byte();
    out[n] = 0;
    if (sub) sub[sn] = 0;
    // Switches: \l 2, \f "C" and the like, up to the group's end.
    while (!S->end_of_input && b != '}' && b != '{') {
        if (b != '\\') {
            b = get_byte();
            continue;
        }
        b = get_byte();
        uint32_t k = 0;
        while (!S->end_of_input && rtf_is_letter(b)) {
            k = rtf_key_add(k, b);
            b = get_byte();
        }
        while (!S->end_of_input && (b == ' ' || b == '"')) b = get_byte();
        char num[8];
        unsigned nn = 0;
        while (!S->end_of_input && nn < sizeof num - 1 && ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) {
            num[nn++] = (char)b;
            b = get_byte();
        }
        num[nn] = 0;
        int16_t v = 0;
        if (nn && num[0] >= '0' && num[0] <= '9') g_sv->parse_int(num, &v);
        else if (nn) v = (int16_t)(uint8_t)num[0];  // \f names its list by a letter
        if (k && on_switch) on_switch(k, v);
    }
}

static uint8_t s_field_toc_kind;

static void toc_switch(uint32_t key, int16_t v)
{
    if (key == rtf_key("l")) {
        if (v > 5) v = 5;
        if (v < 1) v = 1;
        s_field_toc_kind = (uint8_t)((s_field_toc_kind & 0xF0) | ((v - 1) & 0x0F));
    } else if (key == rtf_key("f")) {
        uint8_t id = (uint8_t)v, i = 0;
        while (i < S->toc_id_count && S->toc_ids[i] != id) i++;
        if (i == S->toc_id_count && S->toc_id_count < sizeof S->toc_ids) S->toc_ids[S->toc_id_count++] = id;
        if (i < sizeof S->toc_ids) s_field_toc_kind = (uint8_t)((s_field_toc_kind & 0x0F) | (i + 1) | 0x20);
    }
}

// An XE field: the entry is the instruction's text; nothing of the instruction becomes body text.
static void field_index_entry()
{
    S->keep_result = 1;
    IndexEntry* e = (IndexEntry*)tdata();
    char heading[sizeof e->heading] = {}, subheading[sizeof e->subheading] = {};
    field_entry_text(heading, sizeof heading - 1, subheading, sizeof subheading - 1, nullptr);
    flush_pending_text();
    e = (IndexEntry*)tdata();
    g_sv->copy_memory(e->heading, heading, sizeof heading);
    g_sv->copy_memory(e->subheading, subheading, sizeof subheading);
    emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof(IndexEntry));
    if (!S->end_of_input && S->ch != '}') skip_group();
}

// A TC field: its text is marked as a contents entry with its level and list. The text is hidden,
// as readers of the original keep it out of the body and only the generated list shows it.
static void field_toc_entry()
{
    S->keep_result = 1;
    char text[256] = {};
    s_field_toc_kind = 0;
    field_entry_text(text, sizeof text - 1, nullptr, 0, toc_switch);
    uint8_t kind = s_field_toc_kind;
    flush_pending_text();
    emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, kind);
    if (text[0]) {
        toggle_comment(true);
        for (const char* p = text; *p; p++) text_append((uint8_t)*p);
        flush_pending_text();
        toggle_comment(false);
    }
    emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, kind);
    if (!S->end_of_input && S->ch != '}') skip_group();
}

void h_xe()
{
    GroupRecord* g = G();
    if (g->dest == DEST_FIELD_INSTRUCTION) {
        field_index_entry();
        return;
    }
    g->dest = DEST_INDEX_ENTRY;
    g->chr.flag[CF_HIDDEN] = S->chr_put.flag[CF_HIDDEN];
    if (S->hidden_mark_open) {
        S->hidden_mark_open = 0;
        emit_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, HIDDEN_OFF);
    }
    if (S->comment_depth) {
        S->comment_depth = 0;
        emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
        S->chr_put = S->comment_saved;
    }
    S->hidden_pending = 0;
    uint32_t pos = input_tell();
    uint8_t keep = S->ch;
    IndexEntry* e = (IndexEntry*)tdata();
    unsigned hn = 0, sn = 0;
    bool sub = false, collect = true;
    int depth = 0;
    uint8_t b = S->ch;
    if (b == ' ') b = get_byte();  // the space that ends \xe
    // The entry is read ahead and then again as text: the look is bounded, so nested entries
    // cost no more than their length.
    while (!S->end_of_input && input_tell() - pos < RTF_ENTRY_LOOK) {
        if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (depth-- == 0) break;
        } else if (b == '\\') {
            b = get_byte();
            if (b == ':') {
                sub = true;
            } else if (b == '\'') {
                uint16_t code = hex_escape();
                if (collect && !sub) entry_char(e->heading, &hn, sizeof e->heading - 1, code);
                else if (collect) entry_char(e->subheading, &sn, sizeof e->subheading - 1, code);
                b = S->ch;
                continue;
            } else if (rtf_is_letter(b)) {
                uint32_t k = 0;
                while (!S->end_of_input && rtf_is_letter(b)) {
                    k = rtf_key_add(k, b);
                    b = get_byte();
                }
                while (!S->end_of_input && (b == '-' || (b >= '0' && b <= '9'))) b = get_byte();
                if (b == ' ') b = get_byte();  // the space that ends the word
                if (k == rtf_key("txe")) collect = false;
                continue;
            } else if (collect && (b == '\\' || b == '{' || b == '}')) {
                if (!sub) entry_char(e->heading, &hn, sizeof e->heading - 1, b);
                else entry_char(e->subheading, &sn, sizeof e->subheading - 1, b);
            }
        } else if (collect && b >= 32 && b <= 126) {
            if (!sub) entry_char(e->heading, &hn, sizeof e->heading - 1, b);
            else entry_char(e->subheading, &sn, sizeof e->subheading - 1, b);
        }
        b = get_byte();
    }
    S->end_of_input = 0;  // the main loop meets the end again when it reads the entry
    flush_pending_text();
    emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof(IndexEntry));
    input_seek(pos);
    S->ch = keep;
}

void index_entry_close()
{
    if (S->comment_depth) toggle_comment(false);
}

void h_tc()
{
    GroupRecord* g = G();
    // The TC field is an instruction like any other: its entry text, quotes and switches never
    // become text (readers show none of it), its result does.
    if (g->dest == DEST_FIELD_INSTRUCTION) {
        field_toc_entry();
        return;
    }
    g->dest = DEST_TOC_ENTRY;
    uint32_t pos = input_tell();
    uint8_t keep = S->ch;
    uint8_t kind = 0;
    int depth = 0;
    uint8_t b = S->ch;
    // The entry is read ahead and then again as text: the look is bounded, so nested entries
    // cost no more than their length.
    while (!S->end_of_input && input_tell() - pos < RTF_ENTRY_LOOK) {
        if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (depth-- == 0) break;
        } else if (b == '\\') {
            b = get_byte();
            if (rtf_is_letter(b)) {
                uint32_t k = 0;
                while (!S->end_of_input && rtf_is_letter(b)) {
                    k = rtf_key_add(k, b);
                    b = get_byte();
                }
                char num[8];
                unsigned n = 0;
                while (!S->end_of_input && (b == '-' || (b >= '0' && b <= '9'))) {
                    if (n < sizeof num - 1) num[n++] = (char)b;
                    b = get_byte();
                }
                num[n] = 0;
                int16_t v = 0;
                g_sv->parse_int(num, &v);
                if (k == rtf_key("tcl")) {
                    if (v > 5) v = 5;
                    kind |= (uint8_t)((v - 1) & 0x0F);
                } else if (k == rtf_key("tcf")) {
                    uint8_t id = (uint8_t)v, i = 0;
                    while (i < S->toc_id_count && S->toc_ids[i] != id) i++;
                    if (i == S->toc_id_count && S->toc_id_count < sizeof S->toc_ids) S->toc_ids[S->toc_id_count++] = id;
                    if (i < sizeof S->toc_ids) kind = (uint8_t)((i + 1) | 0x20);
                }
                continue;
            }
        }
        b = get_byte();
    }
    S->end_of_input = 0;  // the main loop meets the end again when it reads the entry
    S->tc_kind = kind;
    flush_pending_text();
    emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, kind);
    S->hidden_pending = 0;
    g->chr.flag[CF_HIDDEN] = S->chr_put.flag[CF_HIDDEN] = 0;
    S->tc_marking = 1;
    // The entry's text is the table of contents' own, hidden in the document as in the field.
    toggle_comment(true);
    input_seek(pos);
    S->ch = keep;
}

void toc_entry_close()
{
    if (S->hidden_mark_open) {
        S->hidden_mark_open = 0;
        emit_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, HIDDEN_OFF);
    }
    if (S->comment_depth) toggle_comment(false);
    emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, S->tc_kind);
    S->tc_marking = 0;
}

void h_bookmark()
{
    // Spaces, line ends, braces and formatting words before the name are passed over.
    for (;;) {
        uint8_t b = S->ch;
        if (S->end_of_input) {
            return;  // the document ends here
        }
        if (b == ' ' || b == 10 || b == 13) {
            get_byte();
        } else if (b == '{') {
            S->brace_skip++;
            get_byte();
        } else if (b == '}' && S->brace_skip) {
            S->brace_skip--;
            get_byte();
        } else {
            break;
        }
    }
    flush_pending_text();
    BookmarkRecord* r = (BookmarkRecord*)tdata();
    unsigned n = 0;
    while (!S->end_of_input && S->ch != '}' && S->ch != '\\' && S->ch != '{') {
        if (n < sizeof r->name - 1) r->name[n++] = (char)S->ch;  // longer names are cut
        get_byte();
    }
    if (S->end_of_input) {
        g_sv->clear_memory(r, sizeof *r);
        return;
    }
    r->flags = (uint8_t)S->key_arg;
    tok()->length = (uint16_t)n;
    emit(TK_GROUP_MARK, TK_MARK_BOOKMARK, sizeof(BookmarkRecord));
}
