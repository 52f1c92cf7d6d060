// rtf_import_emit.cpp - token output of rtf_import: puts, the pending text run and the deferral lists.
// Header and footer tokens are stored in one of eight lists and put again at the next output point.
#include "rtf_import.h"

// Puts tokens through the service table or, while deferring, copies them into the open list for a
// later replay. Callers fill the shared token record first and then call emit_token, which on its
// normal path resets the length and zeroes clear_size bytes for the next token. Text collects in
// S->text until flush_text puts it, after whatever must stand before it: a note number, header and
// footer lists, a comment opening, spacing. A replay sends the stored nodes through emit_token
// again and releases them; release_deferred_lists frees the ones still waiting.
Status emit_token(uint8_t code, uint8_t sub_code, uint16_t clear_size)
{
    TokenRecord* t = tok();
    if (clear_size > TOKEN_BUFFER_SIZE) clear_size = TOKEN_BUFFER_SIZE;
    Status st = ST_OK;
    if (S->deferring) {
        void* p = nullptr;
        st = status_low(g_sv->allocate(&p, sizeof(DeferredNode)));
        if (st) {
            fail(st);
            return st;
        }
        DeferredNode* n = (DeferredNode*)p;
        n->code = code;
        n->sub_code = sub_code;
        n->length = t->length;
        n->clear_size = clear_size;
        if (clear_size) {
            void* d = nullptr;
            st = status_low(g_sv->allocate(&d, clear_size));
            if (st) {
                g_sv->release(&p);
                fail(st);
                return st;
            }
            g_sv->copy_memory(d, t->data, clear_size);
            n->data = (uint8_t*)d;
        }
        uint8_t list = S->list_open;
        if (S->list_tail[list]) S->list_tail[list]->next = n;
        else S->list_head[list] = n;
        S->list_tail[list] = n;
    } else {
        t->code = code;
        t->sub_code = sub_code;
        st = status_low(g_sv->put_token(g_cc));
        if (st) fail(st);
    }
    t->length = 0;
    if (clear_size) g_sv->clear_memory(t->data, clear_size);
    return st;
}

Status emit_simple(uint8_t code) { return emit_token(code, 0, 0); }

Status emit_byte(uint8_t code, uint8_t sub_code, uint8_t value)
{
    tdata()[0] = value;
    return emit_token(code, sub_code, 1);
}

void text_append(uint8_t b)
{
    // Held text cannot be put, so the buffer keeps what fits and drops the rest.
    if (S->text_len < RTF_TEXT_BUFFER - 1) S->text[S->text_len++] = b;
}

void text_discard() { S->text_len = 0; }

static void put_run(const uint8_t* p, uint16_t n)
{
    // The zero after the run is left out of the length but counted in the clear size, n + 1, so a
    // deferred copy includes it and the record is zeroed past it.
    if (!n) return;
    g_sv->copy_memory(tdata(), p, n);
    tdata()[n] = 0;
    tok()->length = n;
    emit_token(TK_TEXT, 0, (uint16_t)(n + 1));
}

// Puts the pending text. Text that was held keeps characters as 0xC0, number, set, 0xC0 and the
// breakable hyphen as its code; in a run they become their own tokens again.
static void put_text_run()
{
    uint16_t n = S->text_len;
    S->text_len = 0;
    const uint8_t* t = S->text;
    uint16_t start = 0;
    // Held bytes a, b, 0xC0, 29, 4, 0xC0, c become a run "ab", a character token with number 29
    // and set 4, and a run "c". Without the jump over the group, its number and set could be read
    // as text or as a hyphen.
    for (uint16_t i = 0; i < n; i++) {
        if (t[i] == EXT_CHAR_MARK && i + 3 < n && t[i + 3] == EXT_CHAR_MARK) {
            put_run(t + start, (uint16_t)(i - start));
            ExtCharData* d = (ExtCharData*)tdata();
            d->number = t[i + 1];
            d->set = t[i + 2];
            emit_token(TK_EXT_CHAR, 0, sizeof(ExtCharData));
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

Status flush_text()
{
    if (S->text_len == 0 || S->hold_text) return ST_OK;
    if (S->in_footnote && S->note_due) {
        S->note_due = 0;
        emit_simple(TK_NOTE_NUMBER);
    }
    // The text is set aside and its length zeroed, so that a flush during the replay finds nothing
    // to put and body text cannot slip in among the header and footer tokens.
    if (S->replay_pending && !S->comment_depth && !S->text_box_open) {
        uint8_t aside[RTF_TEXT_BUFFER];
        uint16_t n = S->text_len;
        g_sv->copy_memory(aside, S->text, n);
        S->text_len = 0;
        replay_deferred_tokens();
        g_sv->copy_memory(S->text, aside, n);
        S->text_len = n;
    }
    if (S->hidden_pending) open_pending_comment();
    if (S->line_spacing_pending) {
        S->line_spacing_pending = 0;
        // The value counts lines in 256ths, with 240 units to a line: 360 gives 1 << 8 | 120 * 256
        // / 240 = 0x0180, one and a half lines. A spacing of zero, or one that is not exact and
        // lies below ten times the character size, gives 256, a single line.
        uint16_t sl = G()->para.p.line_spacing;
        uint16_t v = 256;
        if (sl && (S->exact_spacing || sl >= (uint16_t)(G()->chr.size * 10)))
            v = (uint16_t)((sl / 240u) << 8 | ((sl % 240u) * 256u / 240u));
        put16(tdata(), v);
        emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    // Moving from 2 to 1 keeps later text of the same paragraph from putting the words again.
    if (S->para_spacing_state == 2) {
        put16(tdata(), S->para_spacing_words[0]);
        put16(tdata() + 2, S->para_spacing_words[1]);
        emit_token(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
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
    S->list_open = list;
    S->deferring = 1;
}

void defer_stop() { S->deferring = 0; }

static void replay_list(uint8_t i)
{
    // The list is emptied before its nodes are put, so the state holds no pointer to a node
    // released in the loop. An error from before a put outlasts a newer one.
    DeferredNode* n = S->list_head[i];
    S->list_head[i] = nullptr;
    S->list_tail[i] = nullptr;
    while (n) {
        DeferredNode* next = n->next;
        tok()->length = n->length;
        if (n->clear_size) g_sv->copy_memory(tdata(), n->data, n->clear_size);
        uint16_t keep = S->status;
        emit_token(n->code, n->sub_code, n->clear_size);
        if (!keep && S->status) keep = S->status;  // a failed put is kept; the replay goes on
        S->status = keep;
        void* d = n->data;
        if (d) g_sv->release(&d);
        void* v = n;
        g_sv->release(&v);
        n = next;
    }
}

void replay_single_list(uint8_t i) { replay_list(i); }

// Puts the header and footer lists that wait: the first-page lists first and alone.
void replay_deferred_tokens()
{
    if (!S->replay_pending || S->comment_depth || S->text_box_open) return;
    if (S->deferring) return;
    // The lists are replayed under default character formats, and the body's own formats are put
    // again afterwards, so neither side takes on the other's.
    CharFormat saved = G()->chr;
    set_char_defaults(&G()->chr);
    emit_character_format_changes();
    // This branch leaves replay_pending set, so the next call puts the remaining lists. A title
    // page with no first-page lists uses up one replay too, which keeps the other headers and
    // footers off it.
    if (S->list_head[0] || S->list_head[4] || S->title_page) {
        replay_list(0);
        replay_list(4);
        S->title_page = 0;
    } else {
        for (uint8_t i = 0; i < RTF_LISTS; i++) replay_list(i);
        S->replay_pending = 0;
    }
    G()->chr = saved;
    emit_character_format_changes();
}

void release_deferred_lists()
{
    for (int i = 0; i < RTF_LISTS; i++) {
        DeferredNode* n = S->list_head[i];
        // The next pointer is read before its node is released.
        while (n) {
            DeferredNode* next = n->next;
            void* d = n->data;
            if (d) g_sv->release(&d);
            void* v = n;
            g_sv->release(&v);
            n = next;
        }
        S->list_head[i] = S->list_tail[i] = nullptr;
    }
}
