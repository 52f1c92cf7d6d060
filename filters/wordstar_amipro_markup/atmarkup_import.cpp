// atmarkup_import.cpp - at-sign markup import: the start check, the byte loop with the control
// bytes, "@" commands with their nested argument delimiters, and headers held back to the next
// paragraph end through the queued-emission kit.
#include <string.h>

#include "atmarkup_format.h"
#include "conv.h"
#include "queued_emit.h"
#include "token_records.h"
#include "tokens.h"

namespace {

// Converts text with at-sign commands and control bytes into tokens, one byte at a time.
// XlatDrvrInitFr allocates the state and registers convert_document and finish_import, and bind
// points the shared globals at the current conversion. The main loop sends each byte to
// close_argument, at_sign, control, ext_char or put_text_byte. For an opened argument, command
// pushes an entry on the delimiter stack and calls run to start its effect; close_argument pops it
// and calls run again to end it. Header tokens go to a deferred list, replayed at the next
// paragraph end or at the end of the document.
enum : uint16_t { DELIMS_MAX = 128, ATTRS_MAX = 32, NAME_MAX = 31, ARG_MAX = 256, HEADER_LIST = 0 };

#pragma pack(push, 1)
struct AtmState {
    QueuedEmitState queue;
    uint16_t status;
    // These three arrays are one stack split by field: the entry at delim_depth - 1 is the
    // innermost open argument, and its kind and value let the closing byte undo what the opening
    // did.
    uint8_t delims[DELIMS_MAX];      // closing bytes of the open arguments, innermost last
    uint8_t delim_kind[DELIMS_MAX];  // ATC_ kind of the command that opened each
    uint8_t delim_value[DELIMS_MAX];
    uint16_t delim_depth;
    uint8_t attrs[ATTRS_MAX];        // attributes switched on by control bytes, last on top
    uint8_t attr_depth;
    // Set at a line end and cleared only by a written text byte, so tokens alone do not count as
    // text on the line; headings and page breaks test it.
    uint8_t line_start;
    uint8_t french;
    uint8_t index_seen;
    uint8_t in_header;
    uint8_t word_underline;
    uint8_t drop_depth;              // open arguments whose text is not the document's
    uint8_t header_open;             // arguments of headers deferred
    uint16_t note_number;
};
#pragma pack(pop)

const QueuedEmitConfig QUEUE = {offsetof(AtmState, queue), 0, 1, 8, QE_SKIP_LAST_HARD_RETURN, {0, 0}};

ConvControl* g_cc;
HostServices* g_sv;
AtmState* g_st;

// Must run first on each entry from the host, since the helpers reach the conversion through these
// globals.
void bind(ConvControl* cc)
{
    g_cc = cc;
    g_sv = cc->services;
    g_st = (AtmState*)cc->import_state;
    queued_bind(cc, &QUEUE);
}

bool ok(void) { return g_st->status == ST_OK && g_st->queue.status == ST_OK; }

// Returns 0 on failure, which a zero byte in the input also gives, so callers test ok() to tell
// them apart. After a failure nothing more is read.
uint8_t get(void)
{
    uint8_t b = 0;
    if (!ok()) return 0;
    Status s = g_sv->read_byte(g_cc->input, &b);
    if (status_low(s) != ST_OK) {
        g_st->status = status_low(s);
        return 0;
    }
    return b;
}

void unget(void)
{
    uint8_t b;
    g_sv->unread_byte(g_cc->input, &b);
    if (g_st->status == ST_END_OF_INPUT) g_st->status = ST_OK;
}

// ---- emission -------------------------------------------------------------------------------------

void put_text_byte(uint8_t b)
{
    AtmState* st = g_st;
    if (st->drop_depth) return;
    QueuedEmitState* q = queued_state();
    if (q->text_ptr - q->text_start >= TK_TEXT_MAX) flush_text();
    // The state is fetched and the room tested again after the flush; if the buffer is still full
    // the byte is dropped rather than written past its end.
    q = queued_state();
    if (q->text_ptr - q->text_start >= TK_TEXT_MAX) return;
    *q->text_ptr++ = b;
    st->line_start = 0;
}

void emit(uint8_t code, uint8_t sub = 0, uint16_t count = 0)
{
    if (g_st->drop_depth && code != TK_GROUP_MISC) return;
    flush_text();
    emit_token(code, sub, count);
}

void emit_byte(uint8_t code, uint8_t sub, uint8_t value)
{
    if (g_st->drop_depth) return;
    flush_text();
    g_cc->token->data[0] = value;
    emit_token(code, sub, 1);
}

void attribute(uint8_t attr, bool on) { emit_byte(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, attr); }

void ext_char(uint8_t b)
{
    uint16_t c = g_sv->map_char_in(g_cc, b);
    // Mapped values below 256 are kept only when they are printable ASCII and go out as ordinary
    // text; larger ones are split into a number and a character set.
    if (c < 256) {
        if (c >= ' ' && c < 0x7F) put_text_byte((uint8_t)c);
        return;
    }
    if (g_st->drop_depth) return;
    flush_text();
    g_cc->token->data[0] = ext_char_number(c);
    g_cc->token->data[1] = ext_char_set(c);
    emit_token(TK_EXT_CHAR, 0, 2);
}

// The decision point of deferred headers: the end of a paragraph.
void paragraph_end(void)
{
    AtmState* st = g_st;
    if (st->drop_depth) return;
    emit(TK_HARD_RETURN);
    st->line_start = 1;
    // While a header argument is open its tokens are still being recorded, so replay waits for a
    // paragraph end outside the header.
    if (!st->header_open) {
        flush_text();
        replay_pending_lists();
    }
}

// ---- commands -------------------------------------------------------------------------------------

const AtmCommand* find_command(const char* name)
{
    // strcmp compares bytes as unsigned, which matches the table's order; a command added out of
    // that order can be missed. The name must already be in lower case.
    int lo = 0, hi = (int)(sizeof ATM_COMMANDS / sizeof ATM_COMMANDS[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(ATM_COMMANDS[mid].name, name);
        if (c == 0) return &ATM_COMMANDS[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

uint8_t closing_of(uint8_t b)
{
    switch (b) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    case '"': return '"';
    case '\'': case '`': return '\'';
    default: return 0;
    }
}

// What a command does at the opening (open true) and at the closing of its argument.
void run(uint8_t kind, uint8_t value, bool open)
{
    AtmState* st = g_st;
    switch (kind) {
    case ATC_ATTRIBUTE: attribute(value, open); break;
    case ATC_HEADING:
        if (open) {
            // A heading is a paragraph of its own, so text already on the line is ended first. The
            // level in value is not used here: each heading comes out as bold.
            if (!st->line_start) paragraph_end();
            attribute(ATTR_BOLD, true);
        } else {
            attribute(ATTR_BOLD, false);
            paragraph_end();
        }
        break;
    case ATC_DROP: case ATC_INDEX: case ATC_CHAR:
        // A count, not a flag, so that closing a dropped argument inside another one does not
        // bring the text back too early.
        if (open) st->drop_depth++;
        else if (st->drop_depth) st->drop_depth--;
        break;
    case ATC_COMMENT:
        if (open) emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
        else emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
        break;
    case ATC_NOTE: {
        uint8_t sub = value ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
        if (st->drop_depth) break;
        flush_text();
        if (open) {
            st->note_number++;
            // Low byte first: note 300 is stored as 44 and 1. Footnotes and endnotes share the one
            // counter.
            g_cc->token->data[1] = (uint8_t)st->note_number;
            g_cc->token->data[2] = (uint8_t)(st->note_number >> 8);
            emit_token(TK_GROUP_NOTE, sub, 3);
            emit_token(TK_NOTE_NUMBER, 0, 0);
        } else {
            emit_token(TK_GROUP_NOTE, sub, 0);
        }
        break;
    }
    case ATC_HEADER: {
        if (st->drop_depth) break;
        // Text before the header must leave before deferral starts, or it would be recorded into
        // the header's list.
        flush_text();
        // For example, 0x34 splits into sub-code 3 and occurrence 4.
        uint8_t sub = (uint8_t)(value >> 4), occurrence = (uint8_t)(value & 0x0F);
        if (open) {
            set_deferral(true);
            select_deferral_list(HEADER_LIST);
            st->header_open++;
            g_cc->token->data[0] = occurrence;
            emit_token(TK_GROUP_HF, sub, 8);
        } else {
            // The closing token is emitted while deferral is still on so that it joins the list;
            // with nested headers only the outermost close ends deferral.
            emit_token(TK_GROUP_HF, sub, 0);
            if (st->header_open) st->header_open--;
            if (!st->header_open) set_deferral(false);
        }
        break;
    }
    case ATC_PAGE: if (open) emit(TK_HARD_PAGE); break;
    case ATC_JUSTIFY:
        emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, open ? value : (uint8_t)0);
        break;
    case ATC_PAGE_NUMBER: if (open) emit(TK_PAGE_NUMBER); break;
    default: break;
    }
}

// "@" and a command name: its argument runs to its closing delimiter, or without one it has none.
void command(uint8_t first)
{
    AtmState* st = g_st;
    char name[NAME_MAX + 1];
    uint16_t n = 0;
    uint8_t b = first;
    for (uint16_t i = 0; i < ARG_MAX && ok(); ++i) {
        // Setting 0x20 turns ASCII capitals into small letters, 0x42 'B' into 0x62 'b', and leaves
        // digits, plus and minus as they are; bytes from 0x80 are kept.
        if (b < 0x80) b |= 0x20;
        if (n < NAME_MAX) name[n++] = (char)b;
        b = get();
        if (!ok()) break;
        bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
                      (b >= 0x80 && b <= 0xA5);
        if (!letter) break;
    }
    name[n] = 0;
    const AtmCommand* c = find_command(name);
    if (c && c->french) st->french = 1;
    // An unknown command keeps its argument: "@foo(bar)" leaves "bar" in the text and only the
    // delimiters go.
    uint8_t kind = c ? c->kind : (uint8_t)ATC_KEEP, value = c ? c->value : 0;
    uint8_t close = ok() ? closing_of(b) : 0;
    if (!close) {  // no argument: the byte is read again
        if (ok()) unget();
        if (kind == ATC_PAGE || kind == ATC_PAGE_NUMBER) run(kind, value, true);
        return;
    }
    if (kind == ATC_INDEX) {  // the argument is the entry's heading
        IndexEntry* e = (IndexEntry*)g_cc->token->data;
        flush_text();
        uint16_t k = 0;
        for (uint16_t i = 0; i < 4096 && ok(); ++i) {
            uint8_t c2 = get();
            if (!ok() || c2 == close) break;
            if (c2 == ATM_LINE_END) {
                unget();
                break;
            }
            if (c2 >= ' ' && c2 < 0x7F && k < sizeof e->heading - 1) e->heading[k++] = (char)c2;
        }
        // The heading was written straight into the token's data, so an entry that is not sent has
        // to be wiped before the next token uses that space.
        if (st->drop_depth || !k) {
            g_sv->clear_memory(e, sizeof *e);
            return;
        }
        emit_token(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof *e);
        st->index_seen = 1;
        return;
    }
    if (st->delim_depth >= DELIMS_MAX) {  // nested too deep: the argument is read as text
        put_text_byte(b);
        return;
    }
    st->delims[st->delim_depth] = close;
    st->delim_kind[st->delim_depth] = kind;
    st->delim_value[st->delim_depth] = value;
    st->delim_depth++;
    run(kind, value, true);
}

void close_argument(void)
{
    AtmState* st = g_st;
    st->delim_depth--;
    run(st->delim_kind[st->delim_depth], st->delim_value[st->delim_depth], false);
}

void at_sign(void)
{
    AtmState* st = g_st;
    uint8_t b = get();
    if (!ok()) {
        put_text_byte('@');
        return;
    }
    switch (b) {
    case '@': put_text_byte('@'); break;
    case ' ': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        // An at-sign before a space or digit is ordinary text: "@ 5" comes through unchanged.
        put_text_byte('@');
        unget();
        break;
    case '*': case '<': paragraph_end(); break;
    case '/': case '\\': emit_byte(TK_TAB, 0, 0); break;
    case '_': emit(TK_HARD_SPACE); break;
    case '|': emit(TK_SOFT_HYPHEN); break;
    case '!': emit(TK_INVISIBLE_RETURN); break;
    case ';': case '$': case '[': case ']': case '^': case '~': case ',': case '=': break;
    case '+': case '-': case '>':
        // These are commands only with an argument directly after them. In "@+(2)" the bracket is
        // peeked, put back and read again by command.
        if (closing_of(get()) && ok()) {
            unget();
            command(b);
        } else {
            if (ok()) unget();
            if (b == '-') put_text_byte('@');
        }
        break;
    default:
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b < ATM_END || b > 0x7E) command(b);
        else put_text_byte('@'), unget();
        break;
    }
    (void)st;
}

// ---- control bytes ----------------------------------------------------------------------------------

void push_attribute(uint8_t attr)
{
    // The end byte 0x0E does not say which attribute it ends, so the stack tells: after 0x02 0x05,
    // the first 0x0E switches off italic and the second bold.
    AtmState* st = g_st;
    if (st->attr_depth < ATTRS_MAX) st->attrs[st->attr_depth++] = attr;
    attribute(attr, true);
}

// Up to 0x0E or a line end: a command line or a field name.
void skip_to_end_byte(void)
{
    for (uint16_t i = 0; i < 4096 && ok(); ++i) {
        uint8_t b = get();
        if (b == ATM_END || b == ATM_LINE_END) {
            if (b == ATM_LINE_END) unget();
            return;
        }
    }
}

void index_entry(void)
{
    IndexEntry* e = (IndexEntry*)g_cc->token->data;
    flush_text();
    e = (IndexEntry*)g_cc->token->data;
    uint16_t n = 0;
    for (uint16_t i = 0; i < 4096 && ok(); ++i) {
        uint8_t b = get();
        if (!ok() || b == ATM_END || b == ATM_LINE_END) {
            if (ok() && b == ATM_LINE_END) unget();
            break;
        }
        if (b >= ' ' && b < 0x7F && n < sizeof e->heading - 1) e->heading[n++] = (char)b;
    }
    if (g_st->drop_depth) {
        g_sv->clear_memory(e, sizeof *e);
        return;
    }
    emit_token(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof *e);
    g_st->index_seen = 1;
}

void page_break(void)
{
    AtmState* st = g_st;
    if (!st->line_start) return;
    uint8_t b = get();
    for (int i = 0; i < 64 && ok() && b == ATM_PAGE; ++i) b = get();
    if (ok() && b == '\r') b = get();
    if (!ok()) {
        emit(TK_HARD_PAGE);
        return;
    }
    // A soft line end directly after the page byte makes it a soft page. Other bytes are skipped
    // to the line's end, and a soft line end there means no break is sent.
    if (b == ATM_SOFT_LINE_END) {
        emit(TK_SOFT_PAGE);
        return;
    }
    if (b != ATM_LINE_END) {
        for (int i = 0; i < 4096 && ok() && b != ATM_SOFT_LINE_END && b != '\r' && b != ATM_LINE_END; ++i) b = get();
        if (b == ATM_SOFT_LINE_END) return;
    }
    emit(TK_HARD_PAGE);
    st->line_start = 1;
}

void control(uint8_t b)
{
    AtmState* st = g_st;
    switch (b) {
    case ATM_LARGE: push_attribute(ATTR_LARGE); break;
    case ATM_BOLD: push_attribute(ATTR_BOLD); break;
    case ATM_ITALIC: push_attribute(ATTR_ITALIC); break;
    case ATM_SUBSCRIPT: push_attribute(ATTR_SUBSCRIPT); break;
    case ATM_SUPERSCRIPT: push_attribute(ATTR_SUPERSCRIPT); break;
    case ATM_STRIKEOUT: push_attribute(ATTR_STRIKEOUT); break;
    case ATM_UNDERLINE:
        if (st->word_underline) {
            emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
            st->word_underline = 0;
        }
        push_attribute(ATTR_UNDERLINE);
        break;
    case ATM_WORD_UNDERLINE:
        if (!st->word_underline) emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 0);
        st->word_underline = 1;
        push_attribute(ATTR_UNDERLINE);
        break;
    case ATM_END:
        if (st->attr_depth) attribute(st->attrs[--st->attr_depth], false);
        break;
    case ATM_INDEX: index_entry(); break;
    case ATM_TAB: case ATM_ALIGN: case ATM_INDENT: emit_byte(TK_TAB, 0, 0); break;
    case ATM_LINE_END: paragraph_end(); break;
    case ATM_RULER:
        // The whole ruler line is skipped with its line end, so it adds no paragraph.
        for (uint16_t i = 0; i < 4096 && ok(); ++i)
            if (get() == ATM_LINE_END) break;
        st->line_start = 1;
        break;
    case ATM_PAGE: page_break(); break;
    case ATM_COMMAND_LINE: case ATM_FIELD: skip_to_end_byte(); break;
    case ATM_HARD_SPACE: emit(TK_HARD_SPACE); break;
    case ATM_SOFT_HYPHEN_EOL: emit(TK_SOFT_HYPHEN_EOL); break;
    case ATM_SOFT_HYPHEN: emit(TK_SOFT_HYPHEN); break;
    case ATM_SOFT_LINE_END: put_text_byte(' '); break;
    default: break;  // overprint and the other codes print nothing here
    }
}

// ---- the document -----------------------------------------------------------------------------------

Status convert_document(ConvControl* cc)
{
    bind(cc);
    AtmState* st = g_st;
    uint8_t b = 0;
    do b = get();
    while (ok() && (b == '\r' || b == '\n'));
    // Leading line breaks aside, the document must open with a ruler or command line. Input that
    // ends before that is also a bad format, while other read errors keep their own status.
    if (!ok() || (b != ATM_RULER && b != ATM_COMMAND_LINE)) {
        if (st->status == ST_OK || st->status == ST_END_OF_INPUT) st->status = ST_BAD_FORMAT;
        return st->status;
    }
    st->line_start = 1;
    control(b);
    while (ok()) {
        b = get();
        if (!ok()) break;
        // Tested before the other kinds because only the innermost closing byte counts: a ')'
        // inside an open '[' stays text.
        if (st->delim_depth && b == st->delims[st->delim_depth - 1]) close_argument();
        else if (b == '@') at_sign();
        else if (b < ' ') control(b);
        else if (b >= 0x7F) ext_char(b);
        else put_text_byte(b);
    }
    // End of input is set aside because ok() must hold for the closing steps below; the return
    // hands it back.
    uint16_t end = st->status;
    st->status = ST_OK;
    while (st->delim_depth && ok()) close_argument();
    st->drop_depth = 0;
    flush_text();
    set_deferral(false);
    replay_pending_lists();
    if (st->index_seen && ok()) {  // the generated index comes at the end
        g_cc->token->data[0] = GEN_KIND_INDEX;
        emit_token(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof(ListDefinition));
        emit_token(TK_END_GENERATED, 0, 0);
    }
    if (st->queue.status) return st->queue.status;
    return end ? end : st->status;
}

Status finish_import(ConvControl* cc)
{
    bind(cc);
    // The lists are released before the block, since the queue state lies inside it.
    release_deferred_lists();
    void* block = cc->import_state;
    cc->services->release(&block);
    cc->import_state = nullptr;
    return ST_OK;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AtmState));
    if (status_low(s) != ST_OK) return s;
    cc->import_state = block;
    // bind reads import_state, so the block has to be stored there first.
    bind(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    return ST_OK;
}
