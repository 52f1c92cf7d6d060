// atmarkup_handlers_refs.cpp - at-sign markup commands for notes, headers and footers, page and
// note numbers, index entries, targets and references, named strings and field references,
// subdocuments, printer commands, and boxes with their captions.
#include <stdio.h>
#include <string.h>

#include "atmarkup_import.h"

namespace {

// A text cut to fit size bytes, zero-ended (as snprintf with "%s" does).
void copy_cut(char* to, size_t size, const char* from)
{
    size_t n = 0;
    // Stops one byte short of size so the zero fits, which means size must be at least 1. With
    // size 4, "abcdef" becomes "abc".
    while (n + 1 < size && from[n]) {
        to[n] = from[n];
        n++;
    }
    to[n] = 0;
}

AtmState* S(void) { return g_atm; }

// ---- notes ------------------------------------------------------------------------------------

void new_number(uint8_t sub, uint16_t number)
{
    NewNumberRecord* r = (NewNumberRecord*)atm_record();
    r->number = number;
    atm_emit(TK_GROUP_SET, sub, sizeof *r);
}

// The counters hold the last number used, so 0 means no note yet and nothing needs sending. note()
// adds 1 before use, so after a restart the next note is 1, the same number sent here.
void restart_notes(void)
{
    AtmState* st = S();
    if (st->footnote) {
        st->footnote = 0;
        new_number(TK_SET_FOOTNOTE_NUMBER, 1);
    }
    if (st->endnote) {
        st->endnote = 0;
        new_number(TK_SET_ENDNOTE_NUMBER, 1);
    }
}

// Sent by note() only when the kind of mark changes. The two forms differ in the lowest flag bit
// alone: 0x39 for custom marks, 0x38 for numbers.
void footnote_options(bool custom)
{
    NoteOptions* o = (NoteOptions*)atm_record();
    o->spacing_in_notes = 256;
    o->space_between = 0;
    o->keep_together = 600;
    o->flags = custom ? 0x39 : 0x38;
    o->mark_count = 1;
    o->numbering_chars[0] = '*';
    static const uint8_t k_mark[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    memcpy(o->style_in_text, k_mark, sizeof k_mark);
    // Five spaces go before the seven mark bytes, so 12 bytes of this style are filled.
    memset(o->style_in_note, ' ', 5);
    memcpy(o->style_in_note + 5, k_mark, sizeof k_mark);
    atm_emit(TK_GROUP_DEF, TK_DEF_FOOTNOTE_OPTS, sizeof *o);
}

void note(uint8_t handler)
{
    AtmState* st = S();
    uint8_t sub = handler == AH_ENOTE ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
    // The closing token has the same sub code as the opening one but no record; the size of 0 is
    // what tells the two apart.
    if (st->closing) {
        atm_emit(TK_GROUP_NOTE, sub, 0);
        st->note_open = 0;
        return;
    }
    NoteRecord* r;
    switch (handler) {
    case AH_FNOTE:
        // Options go out only when the mark kind changes, and the counters restart with them.
        // After two numbered notes, a custom one resets footnote from 2 to 0 and sends number 1;
        // the next numbered note switches back and is 1 again.
        if (st->custom_marks) {
            st->custom_marks = 0;
            restart_notes();
            footnote_options(false);
        }
        // Fetched after the option tokens are out, because footnote_options() fills and emits
        // records of its own.
        r = (NoteRecord*)atm_record();
        r->flags = 0;
        r->number = ++st->footnote;
        break;
    case AH_SNOTE:
        if (!st->custom_marks) {
            st->custom_marks = 1;
            restart_notes();
            footnote_options(true);
        }
        r = (NoteRecord*)atm_record();
        // A custom mark carries '*' in place of a number and leaves the footnote counter as it
        // was.
        r->flags = NOTE_CUSTOM_MARK | 1;
        r->number = '*';
        break;
    default:
        // Stays set until place() puts the endnotes somewhere.
        st->endnotes_pending = 1;
        r = (NoteRecord*)atm_record();
        r->number = ++st->endnote;
        break;
    }
    atm_emit(TK_GROUP_NOTE, sub, sizeof *r);
    st->note_open = 1;
    atm_emit(TK_NOTE_NUMBER, 0, 0);
}

void place(void)
{
    AtmState* st = S();
    if (st->closing) return;
    uint8_t justify = st->justify;
    atm_hard_returns(2);
    // The attributes are emitted directly, not through atm_attr_push, so the attribute stack does
    // not change. They are turned off in reverse order to stay nested.
    atm_emit_byte(TK_ATTR_ON, 0, ATTR_LARGE);
    atm_emit_byte(TK_ATTR_ON, 0, ATTR_BOLD);
    atm_text("Notes");
    atm_emit_byte(TK_ATTR_OFF, 0, ATTR_BOLD);
    atm_emit_byte(TK_ATTR_OFF, 0, ATTR_LARGE);
    atm_hard_returns(2);
    (void)justify;
    // The word is read only to move past it; its value is not used.
    atm_arg_word();
    EndnotePlaceRecord* r = (EndnotePlaceRecord*)atm_record();
    r->value = 1;
    atm_emit(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, sizeof *r);
    // Comes after the placement token, so the notes gathered so far keep their numbers and later
    // ones start again at 1.
    restart_notes();
    st->endnotes_pending = 0;
}

// ---- headers and footers ----------------------------------------------------------------------

void header(uint8_t value)
{
    AtmState* st = S();
    // The command table packs two fields in one byte: 0x12 means sub code 1 and occurrence 2.
    uint8_t sub = (uint8_t)(value >> 4), occurrence = (uint8_t)(value & 0x0F);
    if (!st->closing) {
        // The first footer opened while this flag is set turns the page number position off.
        // Clearing the flag keeps that to one time.
        if (sub >= TK_HF_FOOTER_A && st->pagenum_pos_startup) {
            st->pagenum_pos_startup = 0;
            PageNumPosRecord* p = (PageNumPosRecord*)atm_record();
            p->position = PAGENUM_NONE;
            atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, sizeof *p);
        }
        st->hf_open = 1;
        // The attributes in force are saved and then popped, so the header's own text starts
        // without them. The copy must come before the pops, which bring attr_count down to 0.
        st->hf_attr_count = st->attr_count;
        memcpy(st->hf_attrs, st->attrs, st->attr_count);
        while (st->attr_count) atm_attr_pop();
        // At the start of the document the header is held back in a list chosen by sub code and
        // occurrence: sub 1 with occurrence 2 gives offset 2, taken modulo ATL_HF_COUNT. The flag
        // and the list must be set before atm_update_deferral().
        if (st->doc_start && occurrence < 4) {
            st->deferring_hf = 1;
            st->hf_list = (uint8_t)(ATL_HF_FIRST + (sub + occurrence - 1) % ATL_HF_COUNT);
            atm_update_deferral();
        }
        HeaderFooterRecord* r = (HeaderFooterRecord*)atm_record();
        // Occurrence 8 in the command table stands for HF_ODD_PAGES; other values pass through
        // unchanged.
        r->occurrence = occurrence == 8 ? (uint8_t)HF_ODD_PAGES : occurrence;
        atm_emit(TK_GROUP_HF, sub, sizeof *r);
        return;
    }
    atm_emit(TK_GROUP_HF, sub, 0);
    // Pushed back in the saved order, after the end token, so the stack is again what it was
    // before the header opened.
    for (uint8_t i = 0; i < st->hf_attr_count; i++) atm_attr_push(st->hf_attrs[i]);
    st->hf_attr_count = 0;
    // Only a header that was held back asks for a replay.
    if (st->deferring_hf) {
        st->deferring_hf = 0;
        atm_update_deferral();
        st->hf_replay = 1;
    }
    st->hf_open = 0;
    st->done = 1;
}

// Reads up to eight words, looking for "page" or "footnote" with a number. Other words are passed
// over.
void set_number(void)
{
    AtmState* st = S();
    if (st->closing) return;
    for (unsigned guard = 0; guard < 8 && atm_arg_word(); guard++) {
        bool page = strcmp(st->name, "page") == 0, note = strcmp(st->name, "footnote") == 0;
        if (!page && !note) continue;
        uint32_t n = st->integer;
        // The number may come with the name or as the next word; the second read happens only when
        // the first word had none.
        if (!st->has_number && atm_arg_word()) n = st->integer;
        if (page) {
            PageNumberRecord* p = (PageNumberRecord*)atm_record();
            p->number = (uint16_t)n;
            atm_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, sizeof *p);
        } else {
            // The counter holds the last number used, so setting 5 stores 4 and the next note()
            // makes it 5. Zero stays 0 rather than wrapping round.
            st->footnote = (uint16_t)(n ? n - 1 : 0);
            new_number(TK_SET_FOOTNOTE_NUMBER, (uint16_t)n);
        }
    }
}

// ---- index, targets, references -----------------------------------------------------------

// The bytes of an index entry into the heading, "," moving to the subheading.
struct EntryBuilder {
    IndexEntry entry;
    // The write position in whichever field sub selects. It returns to 0 when the subheading
    // starts.
    unsigned n;
    bool sub;
    // Printable ASCII is copied, bytes from 0x7F up are mapped through the code page, and control
    // bytes are dropped.
    void add(uint8_t b)
    {
        char* out = sub ? entry.subheading : entry.heading;
        // One byte is held back in each field. Both callers start from a zeroed builder, so the
        // text stays zero-ended even when it is cut.
        unsigned cap = sub ? sizeof entry.subheading - 1 : sizeof entry.heading - 1;
        // Only the first comma splits: "a,b,c" gives heading "a" and subheading "b,c".
        if (b == ',' && !sub) {
            sub = true;
            n = 0;
            return;
        }
        if (b >= 0x20 && b < 0x7F) {
            if (n < cap) out[n++] = (char)b;
        } else if (b >= 0x7F) {
            uint16_t c = g_atm_sv->map_char_in(g_atm_cc, b);
            // An extended character takes four bytes between two marks and goes in whole or not at
            // all, so a full field cannot end inside one.
            if (n + 4 <= cap) {
                out[n++] = (char)EXT_CHAR_MARK;
                out[n++] = (char)ext_char_number(c);
                out[n++] = (char)ext_char_set(c);
                out[n++] = (char)EXT_CHAR_MARK;
            }
        }
    }
};

// Both index readers count these codes in index_attrs and keep them out of the entry text.
bool is_attribute_code(uint8_t b)
{
    return b == ATM_LARGE || b == ATM_BOLD || b == ATM_ITALIC || b == ATM_SUBSCRIPT || b == ATM_SUPERSCRIPT ||
           b == ATM_UNDERLINE || b == ATM_WORD_UNDERLINE || b == ATM_STRIKEOUT;
}

// Passes over the rest of a command line embedded in an entry. ATM_SCAN_MAX bounds the scan.
void skip_command_line(void)
{
    AtmState* st = S();
    for (unsigned i = 0; i < ATM_SCAN_MAX; i++) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok() || b == ATM_END) return;
        // The line end is given back because the caller must still see it; ATM_END is used up
        // here.
        if (b == ATM_LINE_END) {
            atm_unget();
            return;
        }
    }
}

// Copies the finished entry into the record and sends it. There is no test for an empty entry, so
// the token goes out even when nothing was collected.
void put_entry(EntryBuilder* e)
{
    AtmState* st = S();
    memcpy(atm_record(), &e->entry, sizeof e->entry);
    atm_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof e->entry);
    st->index_seen = 1;
}

// Takes its bytes from atm_arg_byte(), so the entry ends where the command's argument ends.
// atm_index_entry() does the same filtering on raw input.
void index_command(void)
{
    if (S()->closing) return;
    EntryBuilder e{};
    uint8_t b;
    while (atm_arg_byte(&b)) {
        if (b == ATM_COMMAND_LINE) skip_command_line();
        else if (is_attribute_code(b)) S()->index_attrs++;
        else e.add(b);
    }
    put_entry(&e);
}

// Targets and references both take one word as the name. They differ in form: a target is the bare
// bytes, a reference a record with a zero-ended name.
void tag(bool reference)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    if (!reference) {
        size_t n = strlen(st->value);
        if (n > 31) n = 31;
        // At most 31 bytes are copied and no zero follows them; the length in the token is what
        // ends the name.
        memcpy(atm_record(), st->value, n);
        g_atm_cc->token->length = (uint16_t)n;
        atm_emit(TK_GROUP_GEN, TK_GEN_TARGET, (uint16_t)n);
        return;
    }
    ReferenceRecord* r = (ReferenceRecord*)atm_record();
    copy_cut(r->target, sizeof r->target, st->value);
    atm_emit(TK_GROUP_GEN, TK_GEN_REFERENCE, sizeof *r);
}

// ---- strings and field references -------------------------------------------------------------

char* copy_text(const char* s)
{
    size_t n = strlen(s);
    void* block = nullptr;
    // One byte more than the text, for the zero. Null tells define_string() that the allocation
    // failed; otherwise the caller owns the block and must release it.
    if (status_low(g_atm_sv->allocate(&block, (uint32_t)n + 1)) != ST_OK) return nullptr;
    memcpy(block, s, n + 1);
    return (char*)block;
}

void lower(char* s)
{
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test keeps digits, punctuation
    // and bytes above ASCII unchanged.
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z') *s = (char)(*s | 0x20);
}

// define_string() adds at the head, so this search meets the newest definition first and a later
// one hides an earlier one of the same name.
const AtmString* find_string(const char* name)
{
    for (const AtmString* s = S()->strings; s; s = s->next)
        if (strcmp(s->name, name) == 0) return s;
    return nullptr;
}

void define_string(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    char name[ATM_NAME_MAX + 1];
    // The name is copied out of the shared state before more of the argument is read.
    snprintf(name, sizeof name, "%s", st->name);
    // The opening quote may already be the current byte; if not, the loop below reads on until it
    // finds one. Without a quote the value stays empty.
    bool quoted = st->cur == '"';
    uint8_t b = 0;
    while (!quoted && atm_arg_byte(&b)) quoted = b == '"';
    char value[ATM_VALUE_MAX + 1];
    unsigned n = 0;
    if (quoted) {
        while (atm_arg_byte(&b)) {
            if (b == ATM_LINE_END || b == '\r' || b == ATM_END || b == ATM_SOFT_LINE_END || b == '"') break;
            // Bytes past the limit are still read but not kept, so the scan goes on to the closing
            // quote.
            if (n < ATM_VALUE_MAX) value[n++] = (char)b;
        }
    }
    value[n] = 0;
    // Done before the name is tested, so a definition that is dropped still uses up its whole
    // argument.
    atm_skip_argument();
    if (!name[0]) return;
    void* block = nullptr;
    if (status_low(g_atm_sv->allocate(&block, sizeof(AtmString))) != ST_OK) return;
    AtmString* s = (AtmString*)block;
    s->name = copy_text(name);
    s->value = copy_text(value);
    // If either copy failed, whatever was allocated is released. The list is untouched, since
    // linking is the last step.
    if (!s->name || !s->value) {
        if (s->name) {
            void* p = s->name;
            g_atm_sv->release(&p);
        }
        if (s->value) {
            void* p = s->value;
            g_atm_sv->release(&p);
        }
        g_atm_sv->release(&block);
        return;
    }
    s->next = st->strings;
    st->strings = s;
}

// A name that is a command runs it; a defined string gives its value; otherwise a merge field.
void resolve_name(char* name)
{
    // Changes the caller's buffer in place, so both callers pass a local copy.
    lower(name);
    const AtmCommand* c = atm_find(name);
    if (c) {
        // atm_find() returns a pointer into ATM_COMMANDS, and subtracting the table's start gives
        // the index: the third entry gives 2.
        atm_run_plain((uint16_t)(c - ATM_COMMANDS));
        return;
    }
    const AtmString* s = find_string(name);
    if (s) {
        atm_text(s->value);
        return;
    }
    atm_emit(TK_GROUP_MERGE, TK_MERGE_FIELD, 0);
    // Two bytes more than the longest name: one for "~" and one for the zero.
    char text[ATM_NAME_MAX + 2];
    snprintf(text, sizeof text, "%s~", name);
    atm_text(text);
}

void eval(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    char name[ATM_NAME_MAX + 1];
    copy_cut(name, sizeof name, st->value);
    // The argument is finished before the name is resolved, because resolve_name() may run another
    // command.
    atm_skip_argument();
    if (name[0]) resolve_name(name);
}

// Records the name of the file to include; the file itself is not opened here.
void include(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_read_text();
    SubdocRecord* r = (SubdocRecord*)atm_record();
    r->value = 1;
    unsigned n = 0;
    // Control bytes and quotes are left out, and the last byte of file_name is not written to.
    for (uint16_t i = 0; i < st->value_len && n < sizeof r->file_name - 1; i++)
        if ((uint8_t)st->value[i] >= 0x20 && st->value[i] != '"') r->file_name[n++] = st->value[i];
    // The length counts the ending zero: "part.txt" gives 9.
    g_atm_cc->token->length = (uint16_t)(n + 1);
    atm_emit(TK_GROUP_GEN, TK_GEN_SUBDOC, sizeof *r);
}

// A byte inside a quoted string: the argument's closing delimiter is text there (")" in
// "@char(27)" does not end "@escape(...)"); false at the end of the input.
static bool quoted_byte(uint8_t* b)
{
    // The end of input is tested before and after the read, since the read itself may reach it and
    // its byte must then not be used.
    if (S()->eof || !atm_ok()) return false;
    *b = atm_get();
    return !S()->eof && atm_ok();
}

// "escape": f "..." and s "..." printer commands, "@char(n)" giving the byte n.
void escape(void)
{
    AtmState* st = S();
    if (st->closing) return;
    uint8_t b;
    for (unsigned guard = 0; guard < 16; guard++) {
        // 0xFF means no f or s has been seen. Such a string is still read to its end but not sent.
        // If several of these letters come before the quote, the last one decides.
        uint8_t kind = 0xFF;
        while (atm_arg_byte(&b)) {
            uint8_t l = (uint8_t)(b | 0x20);
            if (l == 'f' || l == 's') kind = l == 'f' ? 1 : 0;
            if (b == '"') break;
        }
        if (b != '"' || atm_argument_ended()) return;
        uint8_t out[ATM_VALUE_MAX];
        unsigned n = 0;
        // Two separate bounds: limit caps the bytes scanned, while the test on n below caps the
        // bytes stored.
        for (unsigned limit = 0; limit < 4 * ATM_VALUE_MAX && quoted_byte(&b) && b != '"'; ++limit) {
            // After "@", a "c" starts a character number. Another byte stands for itself, so "@@"
            // gives one "@" and an "@" before a quote keeps the quote from ending the string.
            if (b == '@') {
                if (!quoted_byte(&b)) break;
                if ((b | 0x20) == 'c') {  // @char(n) / @car(n)
                    unsigned v = 0;
                    // Reads to ")" and gathers the digits, passing over the letters and "(": for
                    // "@char(27)" v goes 2, then 27. Once v reaches 256 it stops growing, and the
                    // cast below keeps its low eight bits.
                    for (unsigned k = 0; k < 16 && quoted_byte(&b) && b != ')'; ++k)
                        if (b >= '0' && b <= '9' && v < 256) v = v * 10 + (b - '0');
                    b = (uint8_t)v;
                }
            }
            if (n < sizeof out) out[n++] = b;
        }
        if (kind != 0xFF) {
            // The kind goes first, then the bytes: f "AB" sends 1, 'A', 'B' with length 3.
            atm_record()[0] = kind;
            memcpy(atm_record() + 1, out, n);
            g_atm_cc->token->length = (uint16_t)(n + 1);
            atm_emit(TK_GROUP_MISC, TK_MISC_PRINTER_CMD, (uint16_t)(n + 1));
        }
    }
}

// ---- boxes ------------------------------------------------------------------------------------

uint16_t text_width(void)
{
    AtmState* st = S();
    // Gives 0 when the margins take up the whole page or more, where a plain subtraction would
    // wrap to a huge width.
    return (uint16_t)(st->page_width > st->left + st->right ? st->page_width - st->left - st->right : 0);
}

// Only fills st->box and starts holding back the contents. close_box() sends the record, so
// commands inside the box, such as eps(), can still change it.
void open_box(uint8_t kind)
{
    AtmState* st = S();
    memset(&st->box, 0, sizeof st->box);
    st->in_box = 1;
    st->box_kind = kind;
    st->figure_number++;
    // The figure number sits above five low bits: figure 3 is stored as 96.
    st->box.number = (uint16_t)(st->figure_number << 5);
    st->box.anchor = 2;
    st->box.scale_x = st->box.scale_y = 100;
    // Kind 0 is a figure, whose size eps() fills in; other kinds take the full text width at once.
    if (kind == 0) {
        st->box.align = 48;
        st->box.contents = 2;
    } else {
        st->box.align = 35;
        st->box.contents = 16;
        st->box.width = text_width();
    }
    st->deferring_box = 1;
    atm_update_deferral();
}

void close_box(void)
{
    AtmState* st = S();
    if (!st->in_box) return;
    uint8_t sub = st->box_kind == 0 ? TK_BOX_FIGURE : TK_BOX_TEXT;
    // Holding back must stop first, or the tokens sent below would themselves go into a list.
    st->deferring_box = 0;
    atm_update_deferral();
    // One bit per kind, so the options go out once for each: kind 2 uses bit 0x04.
    if (!(st->box_options_sent & (1u << st->box_kind))) {
        st->box_options_sent = (uint8_t)(st->box_options_sent | (1u << st->box_kind));
        BoxOptions* o = (BoxOptions*)atm_record();
        static const uint8_t k_caption[] = {0xC3, ATTR_BOLD, 0xC3, 'F', 'i', 'g', 'u', 'r', 'e', ' ',
                                            TK_BOX_NUMBER, ':', ' ', 0xC4, ATTR_BOLD, 0xC4};
        memcpy(o->caption_number, k_caption, sizeof k_caption);
        o->outside_spacing[0] = 100;
        o->outside_spacing[1] = 100;
        o->outside_spacing[2] = 5;
        o->outside_spacing[3] = 5;
        // The kind is added to the sub code, so the option codes must lie in the same order as the
        // kinds.
        atm_emit(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + st->box_kind), sizeof *o);
    }
    memcpy(atm_record(), &st->box, sizeof st->box);
    atm_emit(TK_GROUP_BOX, sub, sizeof st->box);
    // The caption goes before the contents, wherever it stood in the source, and only if something
    // was collected. A caption mark stands on each side of it.
    if (!deferral_list_empty(ATL_CAPTION)) {
        atm_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
        TabData* t = (TabData*)atm_record();
        t->kind = 226;
        atm_emit(TK_TAB, 0, sizeof *t);
        atm_emit(TK_BOX_NUMBER, 0, 0);
        replay_deferred_tokens(ATL_CAPTION);
        atm_emit(TK_GROUP_MARK, TK_MARK_CAPTION, 0);
    }
    replay_deferred_tokens(ATL_BOX);
    atm_emit(TK_GROUP_BOX, sub, 0);
    memset(&st->box, 0, sizeof st->box);
    st->in_box = 0;
}

void box(uint8_t kind)
{
    // Boxes do not nest: an opening inside an open box changes nothing.
    if (S()->closing) close_box();
    else if (!S()->in_box) open_box(kind);
}

// Runs for both the opening and the closing and sends the same full-width box each time. Columns
// end before the first box and come back after the second, so the table stands outside them.
void table(void)
{
    AtmState* st = S();
    bool columns = st->text_columns;
    if (!st->closing && columns) atm_emit(TK_COLUMNS_END_EOL, 0, 0);
    BoxRecord* r = (BoxRecord*)atm_record();
    r->align = 32;
    r->width = text_width();
    r->contents = 16;
    atm_emit(TK_GROUP_BOX, TK_BOX_USER, sizeof *r);
    if (st->closing && columns) atm_emit(TK_COLUMNS_ON, 0, 0);
}

void eps(void)
{
    AtmState* st = S();
    if (st->closing) return;
    // Inside a box that is already open this only fills in its record and leaves the closing to
    // that box. Otherwise it opens and closes one of its own.
    bool opened = !st->in_box;
    if (opened) open_box(0);
    uint16_t width = 0, height = 0;
    for (unsigned guard = 0; guard < 16 && atm_arg_word(); guard++) {
        if (strcmp(st->name, "width") == 0) width = atm_measure(false);
        else if (strcmp(st->name, "height") == 0) height = atm_measure(true);
        else if (st->value_len && strchr(st->value, '.')) {
            // A word with a dot is taken as the file name, and only the part after the last
            // separator is kept: "figs/plot.eps" gives "plot.eps".
            const char* name = st->value;
            for (const char* p = st->value; *p; p++)
                if (*p == '\\' || *p == ':' || *p == '/') name = p + 1;
            copy_cut(st->box.file_name, sizeof st->box.file_name, name);
        }
    }
    // A measure that is missing or zero becomes 4200. The unscaled size is set to match, as
    // open_box() sets both scales to 100.
    st->box.width = st->box.unscaled_width = width ? width : 4200;
    st->box.height = st->box.unscaled_height = height ? height : 4200;
    if (opened) close_box();
}

void caption(void)
{
    AtmState* st = S();
    if (!st->closing) {
        if (st->in_box) st->captions_seen = 1;
        // Until the closing, the caption's tokens collect in a list of their own, which
        // close_box() replays ahead of the contents.
        st->deferring_caption = 1;
        atm_update_deferral();
        return;
    }
    st->deferring_caption = 0;
    atm_update_deferral();
    if (!st->in_box) replay_deferred_tokens(ATL_CAPTION);  // a caption outside a box stays text
}

void bar(void)
{
    AtmState* st = S();
    if (st->closing) return;
    // Measured once, before the loop, because it reads the argument; both lines get the same
    // height.
    uint16_t m = atm_measure(false);
    for (int i = 0; i < 2; i++) {
        BoxRecord* r = (BoxRecord*)atm_record();
        r->align = 3;
        r->carried_32[0] = 100;
        r->height = m;
        atm_emit(TK_GROUP_BOX, TK_BOX_HLINE, sizeof *r);
    }
}

}  // namespace

// Control 0x04 (close 0x0E): the text up to the next 0x0E is an index entry.
void atm_index_entry(uint8_t close)
{
    AtmState* st = S();
    EntryBuilder e{};
    uint8_t top = atm_top_delimiter();
    for (;;) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok() || b == close) break;
        // A line end, or the closing delimiter of a surrounding argument, is given back so that
        // its own reader still meets it. A top of 0 means there is no such delimiter.
        if (b == ATM_LINE_END || (top && b == top)) {
            atm_unget();
            break;
        }
        if (b == ATM_COMMAND_LINE) skip_command_line();
        else if (is_attribute_code(b)) st->index_attrs++;
        else e.add(b);
    }
    put_entry(&e);
}

// Control 0x16: a name up to 0x0E.
void atm_field_reference(void)
{
    AtmState* st = S();
    char name[ATM_NAME_MAX + 1];
    unsigned n = 0;
    for (;;) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok() || b == ATM_END) break;
        if (b == ATM_LINE_END) {
            atm_unget();
            break;
        }
        // Spaces and control bytes are dropped rather than ending the name, so "my name" is looked
        // up as "myname".
        if (b > ' ' && n < ATM_NAME_MAX) name[n++] = (char)b;
    }
    name[n] = 0;
    if (n) resolve_name(name);
}

void atm_release_strings(void)
{
    AtmState* st = S();
    while (st->strings) {
        AtmString* s = st->strings;
        // The next pointer is taken before the node is released, so the list head stays valid
        // throughout.
        st->strings = s->next;
        void* p = s->name;
        g_atm_sv->release(&p);
        p = s->value;
        g_atm_sv->release(&p);
        p = s;
        g_atm_sv->release(&p);
    }
}

void atm_handle_refs(const AtmCommand* c)
{
    AtmState* st = S();
    switch (c->handler) {
    case AH_FNOTE: case AH_SNOTE: case AH_ENOTE: note(c->handler); break;
    // restart_notes() does not test for the closing itself, so the test is made here.
    case AH_NOTE_RESTART: if (!st->closing) restart_notes(); break;
    case AH_PLACE: place(); break;
    case AH_HEADER: header(c->value); break;
    case AH_SET: set_number(); break;
    case AH_INDEX: index_command(); break;
    case AH_MAKETOC: st->toc_forced = 1; break;
    case AH_TAG: tag(false); break;
    case AH_PAGEREF: tag(true); break;
    case AH_STRING: define_string(); break;
    case AH_EVAL: eval(); break;
    case AH_INCLUDE: include(); break;
    case AH_ESCAPE: escape(); break;
    // These kinds, 0 and 2, choose the defaults in open_box() and the option code in close_box().
    case AH_BOX_FIGURE: box(0); break;
    case AH_BOX_TEXT: box(2); break;
    case AH_BOX_TABLE: table(); break;
    case AH_EPS: eps(); break;
    case AH_CAPTION: caption(); break;
    case AH_BAR: bar(); break;
    default: break;
    }
}
