// rtf_import_emit.cpp - token output of rtf_import: puts, the pending text run and the deferral lists.
// Header and footer tokens are stored in one of eight lists and put again at the next output point.
#include <stddef.h>
#include <string.h>

#include "inline_hints.h"
#include "rtf_import.h"

// Header and footer tokens use the kit's no-handle nodes in eight lists; a replay goes on after a
// failed put, and flush_pending_text replays waiting lists before its text.
const QueuedEmitConfig k_queue_config = {
    (uint16_t)offsetof(RtfReaderState, queue), 0, RTF_LISTS, 8, QE_FLUSH_REPLAYS_FIRST, {0, 0}};


void text_append(uint8_t b)
{
    // Held text cannot be put, so the buffer keeps what fits and drops the rest.
    if (S->text_len < RTF_TEXT_BUFFER - 1) {
        S->text[S->text_len++] = b;
        if (b >= 127) S->text_marked = 1;
    }
}

void text_discard()
{
    S->text_len = 0;
    S->text_marked = 0;
}


// Puts p[0..n) from where it lies, the pending text, not from the engine's buffer: that buffer
// stays as it was (zero-filled), so the put clears nothing. The byte after the run reads zero for
// the put, as a run's end does: it is read no more (the pending text is put, or in a run with
// marks that byte is a mark or hyphen code already taken). A deferred copy takes the run and its
// zero (the kit clears them in the pending text then).
static void put_run(uint8_t* p, uint16_t n)
{
    if (!n) return;
    TokenRecord* t = tok();
    uint8_t* engine_buffer = t->data;
    p[n] = 0;
    t->data = p;
    t->length = n;
    emit(TK_TEXT, 0, S->queue.deferring ? (uint16_t)(n + 1) : (uint16_t)0);
    t->data = engine_buffer;
}

// Puts the pending text. Text that was held keeps characters as 0xC0, number, set, 0xC0 and the
// breakable hyphen as its code; in a run they become their own tokens again.
static XLAT_NOINLINE void put_marked_run(uint8_t* t, uint16_t n);

static void put_text_run()
{
    RtfReaderState* const s = S;
    uint16_t n = s->text_len;
    s->text_len = 0;
    uint8_t* t = s->text;
    if (!s->text_marked) {  // plain bytes only: one run
        put_run(t, n);
        return;
    }
    put_marked_run(t, n);
}

// A run that holds character marks or hyphen codes: the runs between them and their tokens.
static XLAT_NOINLINE void put_marked_run(uint8_t* t, uint16_t n)
{
    S->text_marked = 0;
    uint16_t start = 0;
    // The next of each special byte at or after i, found a stretch at a time.
    const uint8_t* mark = (const uint8_t*)memchr(t, EXT_CHAR_MARK, n);
    const uint8_t* hyphen = (const uint8_t*)memchr(t, TK_HYPHEN, n);
    for (uint16_t i = 0; i < n; i++) {
        if (mark && mark < t + i) mark = (const uint8_t*)memchr(t + i, EXT_CHAR_MARK, n - i);
        if (hyphen && hyphen < t + i) hyphen = (const uint8_t*)memchr(t + i, TK_HYPHEN, n - i);
        const uint8_t* next = mark && (!hyphen || mark < hyphen) ? mark : hyphen;
        if (!next) break;
        i = (uint16_t)(next - t);
        if (t[i] == EXT_CHAR_MARK && i + 3 < n && t[i + 3] == EXT_CHAR_MARK) {
            put_run(t + start, (uint16_t)(i - start));
            ExtCharData* d = (ExtCharData*)tdata();
            d->number = t[i + 1];
            d->set = t[i + 2];
            emit(TK_EXT_CHAR, 0, sizeof(ExtCharData));
            i = (uint16_t)(i + 3);
            start = (uint16_t)(i + 1);
        } else if (t[i] == TK_HYPHEN) {
            put_run(t + start, (uint16_t)(i - start));
            emit_simple(TK_HYPHEN);
            start = (uint16_t)(i + 1);
        }
    }
    put_run(t + start, (uint16_t)(n - start));
}

// The header and footer lists that wait go before the pending text, which is kept aside meanwhile.
// Out of line: its buffer would make every put of a run save registers and reserve the room.
static XLAT_NOINLINE void replay_before_text()
{
    uint8_t aside[RTF_TEXT_BUFFER];
    uint16_t n = S->text_len;
    uint8_t marked = S->text_marked;
    g_sv->copy_memory(aside, S->text, n);
    S->text_len = 0;
    S->text_marked = 0;
    replay_header_footer_lists();
    g_sv->copy_memory(S->text, aside, n);
    S->text_len = n;
    S->text_marked = marked;
}

Status put_pending_text()
{
    RtfReaderState* const s = S;
    s->formats_settled = 0;  // what the text puts (a note number, a comment, line spacing) is new
    // Most runs find nothing to put before them, and nothing to do after them.
    if (!(s->note_due | s->replay_pending | s->hidden_pending | s->line_spacing_pending | s->rearm) &&
        s->para_spacing_state != 2) {
        if (s->text_len) put_text_run();
        return S->status;
    }
    if (S->in_footnote && S->note_due) {
        S->note_due = 0;
        emit_simple(TK_NOTE_NUMBER);
    }
    if (S->replay_pending && !S->comment_depth && !S->text_box_open) replay_before_text();
    if (S->hidden_pending) open_pending_comment();
    if (S->line_spacing_pending) {
        S->line_spacing_pending = 0;
        uint16_t sl = G()->para.p.line_spacing;
        uint16_t v = 256;
        if (sl && (S->exact_spacing || sl >= (uint16_t)(G()->chr.size * 10)))
            v = (uint16_t)((sl / 240u) << 8 | ((sl % 240u) * 256u / 240u));
        put16(tdata(), v);
        emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    if (S->para_spacing_state == 2) {
        put16(tdata(), S->para_spacing_words[0]);
        put16(tdata() + 2, S->para_spacing_words[1]);
        emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
        S->para_spacing_state = 1;
    }
    if (S->text_len) put_text_run();
    if (S->rearm) {
        S->rearm = 0;
        S->replay_pending = 1;
    }
    return S->status;
}

void defer_start(uint8_t list)
{
    select_deferral_list(list);
    set_deferral(true);
}

void defer_stop() { set_deferral(false); }

bool deferring() { return S->queue.deferring != 0; }

bool deferred_tokens_wait()
{
    for (uint8_t i = 0; i < RTF_LISTS; i++)
        if (!deferral_list_empty(i)) return true;
    return false;
}

void replay_single_list(uint8_t i)
{
    if (deferral_list_empty(i)) return;
    uint16_t keep = S->status;
    Status st = status_low(replay_deferred_tokens(i));
    S->status = keep ? keep : (uint16_t)st;
}

// Puts the header and footer lists that wait: the first-page lists (0 and 4) first and alone.
void replay_waiting_lists()
{
    if (!S->replay_pending || S->comment_depth || S->text_box_open || deferring()) return;
    CharFormat saved = G()->chr;
    set_char_defaults(&G()->chr);
    emit_character_format_changes();
    if (!deferral_list_empty(0) || !deferral_list_empty(4) || S->title_page) {
        replay_single_list(0);
        replay_single_list(4);
        S->title_page = 0;
    } else {
        for (uint8_t i = 0; i < RTF_LISTS; i++) replay_single_list(i);
        S->replay_pending = 0;
    }
    G()->chr = saved;
    emit_character_format_changes();
}
