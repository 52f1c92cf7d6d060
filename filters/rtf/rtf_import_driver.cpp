// rtf_import_driver.cpp - entry point, header check, main byte loop and group structure of rtf_import.
// One pass over the input: braces open and close group records, text and words go to their handlers.
#include <stddef.h>
#include <string.h>

#include "inline_hints.h"
#include "loss_report.h"
#include "rtf_import.h"
#include "rtf_import_words.h"
#include "rtf_plain_bytes.h"

ConvControl* g_cc;
HostServices* g_sv;
RtfReaderState* S;

static Status convert_document(ConvControl* cc);
static Status finish_import(ConvControl* cc);

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    g_cc = cc;
    g_sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    cc->import_driver->driver_flags |= DRV_PICTURES | DRV_STYLES;
    Status st = g_sv->allocate(&cc->import_state, sizeof(RtfReaderState));
    if (status_low(st)) return status_low(st);
    S = (RtfReaderState*)cc->import_state;
    queued_bind(cc, &k_queue_config);
    S->hold_text = 1;
    S->cell_put = 9999;
    S->new_row = 1;
    S->pending_odd_even = 1;
    S->code_page = S->doc_code_page = cc->import_driver->code_page;
    return ST_OK;
}

// The input is read a block at a time; look-aheads and unreads inside the block move no file position.
bool input_refill()
{
    uint16_t got = 0;
    Status st = status_low(g_sv->read_block(g_cc->input, S->in_buf, RTF_INPUT_BLOCK, &got));
    if (got == 0) {
        // A read failure other than the end of the file ends the input too, and is reported.
        if (st != ST_OK && st != ST_END_OF_INPUT) fail(st);
        S->in_buf[S->in_len] = 0;
        return false;
    }
    S->in_pos = 0;
    S->in_len = got;
    S->in_buf[got] = 0;
    S->in_end += got;
    return true;
}

// The end of the block, or a zero byte inside it (which ends the input too).
XLAT_NOINLINE uint8_t get_byte_past_zero(RtfReaderState* s)
{
    uint8_t b = 0;
    if (s->in_pos < s->in_len || input_refill()) {
        b = s->in_buf[s->in_pos++];
        s->in_met_end = 0;
    } else {
        s->in_met_end = 1;
    }
    if (b == 0) s->end_of_input = 1;
    s->ch = b;
    return b;
}

uint32_t input_tell() { return S->in_end - (uint32_t)(S->in_len - S->in_pos); }

void input_seek(uint32_t pos)
{
    S->in_met_end = 0;
    uint32_t start = S->in_end - S->in_len;
    if (pos >= start && pos <= S->in_end) {
        S->in_pos = (uint16_t)(pos - start);
        return;
    }
    g_sv->seek(g_cc->input, pos, FILE_READ);
    S->in_end = pos;
    S->in_pos = S->in_len = 0;
    S->in_buf[0] = 0;
}

// Gives the last byte read back to the input; a read that met the end gave none.
void input_unread()
{
    if (S->in_met_end) {
        S->in_met_end = 0;
        return;
    }
    if (S->in_pos > 0) S->in_pos--;
    else if (input_tell() > 0) input_seek(input_tell() - 1);
}

GroupRecord* parent_group() { return S->group->parent; }

// A group record, cleared unless the caller fills all of it at once (cleared: false).
static GroupRecord* new_group(bool cleared = true)
{
    GroupRecord* g = S->free_groups;
    if (g) {
        S->free_groups = g->child;
        if (cleared) g_sv->clear_memory(g, sizeof(GroupRecord));
        return g;
    }
    void* p = nullptr;
    Status st = status_low(g_sv->allocate(&p, sizeof(GroupRecord)));
    if (st) {
        fail(st);
        return nullptr;
    }
    return (GroupRecord*)p;
}

// The destination a group starts with inside one of each destination.
struct ChildDest {
    uint8_t of[256];
    constexpr ChildDest() : of()
    {
        of[DEST_STYLESHEET] = DEST_STYLE_ENTRY;
        of[DEST_INFO] = DEST_INFO_ITEM;
        of[DEST_FIELD_INSTRUCTION] = DEST_FIELD_INSTRUCTION;
    }
};
static constexpr ChildDest k_child_dest;

// Opens a group; true when it starts as the enclosing one does, of the same kind (a flush finds
// the same), with no failure met.
static inline XLAT_ALWAYS_INLINE bool open_group(RtfReaderState* const s)
{
    GroupRecord* cur = s->group;
    if (++s->depth > RTF_GROUP_DEPTH_MAX) {
        // Nesting no writer makes: the group is passed over whole (braces counted, no records) and
        // the reader goes on after it; what it held is reported.
        s->depth--;
        get_byte();
        skip_group();
        report_loss(g_cc, ST_LEFT_OUT, 1, "groups nested past 12,000 levels (their text left out)");
        return false;
    }
    // A record of the free list, or a new one; the enclosing group's record is copied over all of
    // it. The tab entries come last and are copied only when the record's stamp tells other
    // entries: a record closed and opened again in the same group mostly holds those entries.
    static_assert(offsetof(GroupRecord, para.tabs) + sizeof cur->para.tabs == sizeof(GroupRecord),
                  "the tab entries end the record");
    GroupRecord* g = s->free_groups;
    // Directly, not through the service: every group comes here.
    if (g && g->para.tab_stamp == cur->para.tab_stamp) {
        s->free_groups = g->child;
        memcpy(g, cur, offsetof(GroupRecord, para.tabs));
    } else {
        if (g) s->free_groups = g->child;
        else g = new_group(false);
        if (!g) return false;
        memcpy(g, cur, sizeof(GroupRecord));
    }
    cur->child = g;
    g->parent = cur;
    g->child = nullptr;
    uint8_t dest = k_child_dest.of[cur->dest];
    g->dest = dest;
    s->group = g;
    return !s->status && dest == cur->dest;
}

// Reads up to the brace that closes the current group; that brace stays current. The current
// character is the first one looked at: a "}" there ends the group at once.
void skip_group()
{
    unsigned depth = 1 + S->brace_skip;
    S->brace_skip = 0;
    bool copy = S->comment_depth != 0;
    uint8_t b = S->ch;
    for (;;) {
        if (S->end_of_input) return;  // the document ends here (see convert_document)
        if (b == '\\') {
            uint8_t n = get_byte();
            // Damage as in the main loop: the input ending after a backslash or inside a hex pair.
            if (S->end_of_input) {
                if (S->in_met_end) fail(ST_BAD_FORMAT);
                continue;
            }
            if (n == '\'') {
                for (int i = 0; i < 2 && !S->end_of_input; i++)
                    if (rtf_hex_value(get_byte()) < 0) {
                        input_unread();
                        break;
                    }
                if (S->end_of_input) {
                    if (S->in_met_end) fail(ST_BAD_FORMAT);
                    continue;
                }
            }
            if (copy && (n == '{' || n == '}' || n == '\\')) text_append(n);
        } else if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (--depth == 0) return;
        } else if (copy && b >= 32 && b < 127) {
            text_append(b);
        }
        b = get_byte();
    }
}

static void close_action(uint8_t dest)
{
    GroupRecord* g = S->group;
    switch (dest) {
    case DEST_COMMENT:
        paragraph_end_pard();
        apply_pending_paragraph_format();
        set_char_defaults(&g->chr);
        emit_character_format_changes();
        toggle_comment(false);
        if (S->in_annotation) S->in_annotation--;
        break;
    case DEST_STYLE_ENTRY: style_entry_close(); break;
    case DEST_FOOTNOTE: footnote_close(); break;
    case DEST_HEADER_FOOTER:
        header_footer_close();
        emit_character_format_changes();
        break;
    case DEST_STYLESHEET: stylesheet_close(); break;
    case DEST_INDEX_ENTRY: index_entry_close(); break;
    case DEST_TOC_ENTRY: toc_entry_close(); break;
    case DEST_INFO: info_close(); break;
    case DEST_PICTURE: picture_close(); break;
    case DEST_RESULT: result_close(); break;
    case DEST_FIELD_RESULT: field_result_close(); break;
    case DEST_FONT_TABLE: case DEST_INFO_ITEM: case DEST_COLOUR_TABLE: case DEST_OBJECT: case DEST_OBJECT_DATA:
    case DEST_FIELD: case DEST_OBJECT_NAME: case DEST_IGNORABLE: case DEST_OBJECT_PART:
        break;
    default:  // DEST_NORMAL, DEST_FIELD_INSTRUCTION and unnamed states
        if (g->parent) g->chr = g->parent->chr;
        else set_char_defaults(&g->chr);
        emit_character_format_changes();
        break;
    }
}

// The same paragraph properties and stops (equal stamps are equal stops), the properties compared
// a word at a time (all their bytes, as memcmp compared them).
static inline bool same_para_inputs(const ParaFormat& a, const ParaFormat& b)
{
    static_assert(sizeof(ParaProps) == 32, "four words");
    const char* p = (const char*)&a.p;
    const char* q = (const char*)&b.p;
    uint64_t x0, x1, x2, x3, y0, y1, y2, y3;
    memcpy(&x0, p, 8);
    memcpy(&x1, p + 8, 8);
    memcpy(&x2, p + 16, 8);
    memcpy(&x3, p + 24, 8);
    memcpy(&y0, q, 8);
    memcpy(&y1, q + 8, 8);
    memcpy(&y2, q + 16, 8);
    memcpy(&y3, q + 24, 8);
    return a.tab_stamp == b.tab_stamp && a.tab_count == b.tab_count &&
           ((x0 ^ y0) | (x1 ^ y1) | (x2 ^ y2) | (x3 ^ y3)) == 0;
}

static inline XLAT_ALWAYS_INLINE void close_group_in(RtfReaderState* const s)
{
    if (s->brace_skip) {
        s->brace_skip--;
        return;
    }
    flush_pending_text();
    s->formats_flushed = 0;
    close_action(s->group->dest);
    GroupRecord* g = s->group;
    // A plain group that kept its paragraph leaves the enclosing one with the same inputs of a flush.
    GroupRecord* up = g->parent;
    s->para_kept = up && g->dest == DEST_NORMAL && same_para_inputs(g->para, up->para);
    // What the tables and the information group leave unread (items the reader does not know,
    // \* items) is none of the document's text.
    if (s->hold_text && g->held &&
        (g->dest == DEST_INFO || g->dest == DEST_INFO_ITEM || g->dest == DEST_FONT_TABLE ||
         g->dest == DEST_COLOUR_TABLE || g->dest == DEST_STYLESHEET))
        text_discard();
    if (s->depth) s->depth--;
    if (s->depth < s->nest_props_depth) s->nest_props_depth = 0;
    if (up) {
        s->group = up;
        up->child = nullptr;
        g->child = s->free_groups;
        s->free_groups = g;
    } else {
        s->done = 1;
        paragraph_end_pard();
        apply_pending_paragraph_format(true);
    }
}

static XLAT_NOINLINE void close_group() { close_group_in(S); }

// What a byte is to a run of text: one that can join the pending run as it is (no word, brace,
// tab, hyphen or line end), a line end that is skipped, or one that ends the run.
enum : uint8_t { RB_END = 0, RB_TEXT = 1, RB_SKIP = 2 };
struct RunBytes {
    uint8_t kind[256];
    constexpr RunBytes() : kind()
    {
        for (int b = 32; b < 127; b++) kind[b] = (b != '\\' && b != '{' && b != '}' && b != '-') ? RB_TEXT : RB_END;
        kind[10] = kind[13] = RB_SKIP;
    }
};
static constexpr RunBytes k_run_bytes;

static inline bool plain_text_byte(uint8_t b) { return k_run_bytes.kind[b] == RB_TEXT; }

// text_copy without the wide compares: out of line, so that the copy loop keeps few registers.
static XLAT_NOINLINE uint16_t text_copy_narrow(const uint8_t* from, uint16_t m, uint8_t* to)
{
    uint16_t j = (uint16_t)rtf_plain_prefix(from, m);
    memcpy(to, from, j);
    return j;
}

// Copies the plain text that follows in the input block into the pending run, up to the run's
// flush size; line ends in it are skipped as the main loop skips them. `wide`: the stretches of
// thirty-two bytes or more are found by the wide compares, in line (the caller has them).
template <bool wide>
static inline XLAT_ALWAYS_INLINE void copy_text_run_in(RtfReaderState* const s)
{
    uint16_t room = (uint16_t)(RTF_TEXT_FLUSH - s->text_len);
    uint16_t i = s->in_pos, end = s->in_len;
    const uint8_t* in = s->in_buf;
    uint8_t* out = s->text + s->text_len;
    uint16_t n = 0;
    out[n++] = s->ch;  // the current byte, already read
    while (i < end && n < room) {
        uint16_t m = (uint16_t)(end - i) < (uint16_t)(room - n) ? (uint16_t)(end - i) : (uint16_t)(room - n);
        const uint8_t* from = in + i;
        // The number of bytes at the start of from[0..m) that can join a run, copied to out + n
        // (which has room for m bytes, and may get more of them than the run takes).
        uint16_t j;
#if defined(RTF_PLAIN_WIDE)
        if (wide && m >= 32) j = (uint16_t)rtf_plain_copy_wide(from, m, out + n);
        else
#endif
            j = text_copy_narrow(from, m, out + n);
        n = (uint16_t)(n + j);
        i = (uint16_t)(i + j);
        if (j == m) continue;
        if (k_run_bytes.kind[in[i]] != RB_SKIP) break;
        i++;
    }
    s->text_len = (uint16_t)(s->text_len + n);
    if (i < end) {
        take_byte_read((uint16_t)(i + 1), in[i]);  // get_byte, the byte being in the block
    } else {
        s->in_pos = i;
        get_byte_of(s);
    }
}

#if defined(RTF_PLAIN_WIDE)
// The wide compares in line: every call in it that can be is inlined (flatten).
__attribute__((target("avx2"), flatten)) static XLAT_NOINLINE void copy_text_run_wide(RtfReaderState* s)
{
    copy_text_run_in<true>(s);
}
#endif
static XLAT_NOINLINE void copy_text_run_narrow(RtfReaderState* s) { copy_text_run_in<false>(s); }

static inline void copy_text_run()
{
#if defined(RTF_PLAIN_WIDE)
    if (k_rtf_plain_wide) {
        copy_text_run_wide(S);
        return;
    }
#endif
    copy_text_run_narrow(S);
}

// Pending formats are flushed before the first two text bytes after anything that can change
// them (the second flush settles the tab stops the first one completed); later bytes of the same
// run find nothing to put, so they are copied as they are.
static void text_byte(uint8_t b)
{
    RtfReaderState* const s = S;  // in a register: byte stores do not make it read S again
    if (s->uc_skip) {  // the fallback of a Unicode character
        s->uc_skip--;
        get_byte_of(s);
        return;
    }
    // An instruction is never text; a raw control byte is not either (readers pass over it, and in
    // a text run a writer would take it for one of its own codes).
    if (s->group->dest == DEST_FIELD_INSTRUCTION || b < 32) {
        get_byte_of(s);
        return;
    }
    release_held_text();
    if (!s->hold_text && s->flush_due) {
        // After a flush that found nothing, only text was read: a second one would find nothing too,
        // so none is due (and the run is copied from this byte on).
        if (!s->formats_settled) flush_pending_formats();
        s->flush_due = s->formats_settled ? (uint8_t)0 : (uint8_t)(s->flush_due - 1);
    }
    if (s->group->chr.flag[CF_HIDDEN] && !s->tc_marking && s->hidden_len < RTF_HIDDEN_MAX)
        s->hidden[s->hidden_len++] = (char)b;
    if (s->group->dest == DEST_PICTURE) {
        s->flush_due = 2;
        s->formats_settled = 0;
        s->para_found = 0;
        read_picture_data();
        return;  // the picture reader leaves the closing brace current
    }
    if (b < 127) {
        // A byte that a run may take starts the run, which goes on through the plain bytes after it.
        if (!s->text_skip && (s->hold_text || !s->flush_due) && !s->group->chr.flag[CF_HIDDEN] &&
            s->text_len < RTF_TEXT_FLUSH) {
            copy_text_run();
            return;
        }
        if (s->text_skip) s->text_skip--;
        else text_append(b);
        get_byte_of(s);
        if ((s->hold_text || !s->flush_due) && !s->text_skip && !s->group->chr.flag[CF_HIDDEN] &&
            s->text_len < RTF_TEXT_FLUSH && !s->end_of_input && plain_text_byte(s->ch))
            copy_text_run();
        return;
    }
    s->flush_due = 2;
    s->formats_settled = 0;
    s->para_found = 0;
    flush_pending_text();
    uint16_t code = b;
    select_text_code_page();
    if (s->symbol_font && emit_symbol_font_char(b)) {
        get_byte_of(s);
        return;
    }
    if (rtf_is_lead(s->code_page, b)) {
        uint8_t t = get_byte_of(s);
        if (s->end_of_input) return;
        code = (uint16_t)(b << 8 | t);
    }
    emit_char(code);
    get_byte_of(s);
}

static_assert(offsetof(RtfReaderState, para_found) == offsetof(RtfReaderState, formats_settled) + 1 &&
                  offsetof(RtfReaderState, para_kept) == offsetof(RtfReaderState, formats_kept) + 1 &&
                  offsetof(RtfReaderState, done) == offsetof(RtfReaderState, end_of_input) + 1,
              "the flags the reader loop takes in pairs lie side by side");

// Neither the end of the input, nor the document's last brace, nor a failure met yet.
static inline bool reading_on(const RtfReaderState* s)
{
    uint16_t ended;  // end_of_input and done
    memcpy(&ended, &s->end_of_input, 2);
    return (ended | s->status) == 0;
}

// Line ends after a word are passed over here, as the loop would pass over them (a byte read
// meets the end of the input or a failure only as a zero, which ends the line ends).
static inline void pass_line_ends(RtfReaderState* s)
{
    uint8_t c = s->ch;
    if (c <= 13 && (c == 10 || c == 13) && reading_on(s)) {  // mostly a letter or a brace: one test
        do c = get_byte_of(s);
        while (c == 10 || c == 13);
    }
}

// The space that ends a word, and the line ends after it.
static inline void pass_after_word(RtfReaderState* s)
{
    if (s->ch == ' ') get_byte_of(s);
    pass_line_ends(s);
}

// The end of each step of the reader loop but a text byte's.
static inline void end_step(RtfReaderState* s)
{
    s->flush_due = 2;
    // What the byte or word changed is for the next flush to find (see formats_kept): both
    // pairs of flags at once (they are 0 or 1).
    uint16_t found, kept;
    memcpy(&found, &s->formats_settled, 2);
    memcpy(&kept, &s->formats_kept, 2);
    found &= kept;
    memcpy(&s->formats_settled, &found, 2);
    const uint16_t none = 0;
    memcpy(&s->formats_kept, &none, 2);
    if (s->text_len >= RTF_TEXT_FLUSH) flush_pending_text();
}

static void read_rtf_body()
{
    RtfReaderState* const s = S;  // in a register: byte stores do not make it read S again
    s->flush_due = 2;
    s->formats_settled = 0;
    s->para_found = 0;
    rtf_word_tables_ready();
    while (reading_on(s)) {
        uint8_t b = s->ch;
        switch (b) {
        case 10:
        case 13:
            get_byte_of(s);
            continue;
        default:
            text_byte(b);
            if (s->text_len >= RTF_TEXT_FLUSH) {
                flush_pending_text();
                s->flush_due = 2;
            }
            continue;
        case 9:
        case '-':
            s->flush_due = 2;
            if (s->uc_skip) {  // a byte of a Unicode character's fallback
                s->uc_skip--;
                get_byte_of(s);
                continue;
            }
            if (b == '-') goto hyphen;
            flush_pending_formats();
            do_tab();
            get_byte_of(s);
            break;
        hyphen:
            release_held_text();
            if (s->hold_text) {
                text_append(TK_HYPHEN);
            } else {
                flush_pending_formats();
                flush_pending_text();
                emit_simple(TK_HYPHEN);
            }
            get_byte_of(s);
            break;
        case '\\': {
            s->flush_due = 2;
            // The common word, short and of the vocabulary, is read and dispatched here, and so is
            // each such word that follows it at once (after the loop's end of a step and the test
            // of its start, as the loop would take it).
            if (!s->uc_skip) {
                uint8_t after = 0;  // 1: the step ends as after any word; 2: the loop goes on at its start
                while (const ShortSlot* e = read_word_in_block(s)) {
                    if (!e->footnote) flush_pending_text();
                    s->key_arg = e->arg;
                    e->handler();
                    pass_after_word(s);
                    if (s->star_seen) {
                        if (s->ignorable) s->ignorable = 0;
                        else if (s->group->dest == DEST_IGNORABLE) s->group->dest = s->star_dest;
                    }
                    if (s->ch != '\\') {
                        after = 1;
                        break;
                    }
                    end_step(s);
                    if (!reading_on(s) || s->uc_skip) {
                        after = 2;
                        break;
                    }
                }
                if (after == 1) break;
                if (after == 2) continue;
            }
            uint16_t row = read_control_word();
            if (s->key == 0) break;  // no control word: the byte is handled as text
            // A backslash before a line end is a paragraph end (TextEdit writes one for every line).
            if (s->symbol && (s->key == 10u * 10u || s->key == 13u * 13u)) row = find_key(rtf_key("par"));
            if (s->uc_skip && !(s->symbol && s->key == (uint32_t)'\'' * '\'')) {
                s->uc_skip--;  // a word in a Unicode character's fallback counts as one byte of it
                if (s->symbol) get_byte_of(s);
                else if (s->ch == ' ') get_byte_of(s);
                break;
            }
            bool symbol = s->symbol;
            if (rtf_key_rows[row].handler != RH_footnote) flush_pending_text();
            dispatch_word(row);
            if (symbol) {
                get_byte_of(s);
                pass_line_ends(s);
            } else {
                pass_after_word(s);
            }
            if (s->ignorable) s->ignorable = 0;
            else if (s->group->dest == DEST_IGNORABLE) s->group->dest = s->star_dest;
            break;
        }
        case '{':
            s->flush_due = 2;
            s->uc_skip = 0;
            // Between the cells and rows of a table that writers group one by one (latex2rtf), the
            // paragraph outside them is no reason to end the table: the formats wait for text.
            if (!s->formats_flushed && !s->hold_text && !(s->group->para.p.framed && !s->text_box_open) &&
                !(s->table_open && !(s->group->para.p.flags & PF_IN_TABLE))) {
                flush_pending_formats();
                s->formats_flushed = 0;
            }
            if (s->text_len) s->last_before_group = s->text[s->text_len - 1];
            // A group of the same kind starts as a copy of the enclosing one: a flush finds the same.
            s->formats_kept = s->para_kept = open_group(s);
            get_byte_of(s);
            break;
        case '}':
            s->flush_due = 2;
            s->uc_skip = 0;
            close_group_in(s);
            if (!s->done) get_byte_of(s);
            break;
        }
        end_step(s);
    }
}

static Status check_header()
{
    if (get_byte() != '{' || get_byte() != '\\') return ST_BAD_FORMAT;
    scan_control_word();
    if (S->key != rtf_key("rtf")) return ST_BAD_FORMAT;
    if (S->ch == ' ') get_byte();
    uint32_t pos = input_tell();
    uint8_t keep = S->ch;
    int16_t keep_param = S->param;
    while (!S->end_of_input) {
        if (S->ch != '\\') {
            get_byte();
            continue;
        }
        scan_control_word();
        uint32_t k = S->key;
        if (k == rtf_key("pard") || k == rtf_key("sectd") || k == rtf_key("trowd")) break;
        if (k == rtf_key("paperw")) S->doc.paper_width = (uint16_t)S->param;
        else if (k == rtf_key("margl")) S->doc.margin_left = (uint16_t)(S->param < 0 ? -S->param : S->param);
        else if (k == rtf_key("margr")) S->doc.margin_right = (uint16_t)(S->param < 0 ? -S->param : S->param);
        if (k == 0 && !S->end_of_input) get_byte();
    }
    input_seek(pos);
    S->end_of_input = 0;
    S->status = 0;
    S->ch = keep;
    S->param = keep_param;
    return ST_OK;
}

static Status convert_document(ConvControl* cc)
{
    queued_bind(cc, &k_queue_config);
    S->group = new_group();
    if (!S->group) return S->status;
    S->outer = S->group;
    S->group->uc = 1;
    tok()->length = 0;
    set_document_defaults();
    text_discard();
    PageDefaults* pd = cc->defaults->page_defaults;
    S->word_ul_off_mode = (uint8_t)((pd ? pd->underline_mode : 0) | 1);
    S->border_target = 0;
    uint32_t start = 0;
    g_sv->tell(cc->input, &start, FILE_READ);
    S->in_end = start;
    Status st = check_header();
    if (st) return st;
    set_section_defaults();
    S->sec_put = S->sec;
    paragraph_reset();
    set_char_defaults(&G()->chr);
    S->para_put.p = G()->para.p;
    S->chr_put = G()->chr;
    S->para_put.p.border_spacing = 51;
    S->chr_put.size = 0;
    S->chr_put.colour = 255;
    if (!fragment()) S->para_put.p.align = 1;
    emit(TK_GROUP_DOC, TK_DOC_START, 0);
    if (S->status) return S->status;
    read_rtf_body();
    if (S->status) return S->status;
    // The input ended inside open groups (writers leave out the last brace): they close here. A
    // zero byte ends the input as the end of the file does; what lies behind it is not read, and
    // that is reported.
    if (!S->done && !S->in_met_end && input_tell() < g_sv->file_length(g_cc->input))
        report_loss(g_cc, ST_BAD_FORMAT, 1, "text after a zero byte");
    else if (!S->done)
        report_loss(g_cc, ST_BAD_FORMAT, 1, "the rest of an input that ends inside a group");
    while (!S->done && !S->status) {
        S->end_of_input = 0;
        S->ch = '}';
        close_group();
    }
    return S->status;
}

static Status finish_import(ConvControl* cc)
{
    if (S) queued_bind(cc, &k_queue_config);
    if (S) {
        uint16_t keep = S->status;
        S->status = 0;
        if (S->group) flush_pending_text();
        if (S->comment_depth) {
            S->comment_depth = 0;
            emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
        }
        if (S->text_box_open) {
            paragraph_reset();
            close_box();
            emit_simple(TK_HARD_RETURN);
        }
        if (S->block_open) {
            S->block_open = 0;
            emit_byte(TK_BLOCK_PROTECT, 0, BLOCK_PROTECT_END);
        }
        if (S->table_open) {
            S->table_open = 0;
            emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
        }
        if (S->group) {
            // Header and footer lists still waiting are put now, first-page lists first.
            defer_stop();
            S->replay_pending = 1;
            S->title_page = 0;
            S->comment_depth = 0;
            S->text_box_open = 0;
            for (int round = 0; round < 2 && S->replay_pending && deferred_tokens_wait() && !S->status; round++)
                replay_header_footer_lists();
        }
        (void)keep;
    }
    if (S && S->code_page_changed) g_sv->set_code_page(cc, (int16_t)S->saved_code_page, SIDE_IMPORT);
    Status st = ST_OK;
    if (S) {
        release_deferred_lists();
        release_styles();
        release_fonts();
        release_picture_state();
        GroupRecord* g = S->group;
        while (g) {
            GroupRecord* p = g->parent;
            void* v = g;
            g_sv->release(&v);
            g = p;
        }
        g = S->free_groups;
        while (g) {
            GroupRecord* n = g->child;
            void* v = g;
            g_sv->release(&v);
            g = n;
        }
        st = g_sv->release(&cc->import_state);
        S = nullptr;
    }
    return status_low(st);
}
