// word_dos_emit.cpp - token output of the Word for DOS and Write imports: puts through the
// deferral kit, the pending text run, and the placing of captured running heads.
#include <initializer_list>

#include "tokens.h"
#include "word_dos_reader.h"

Status wd_put(uint8_t code, uint8_t sub_code, uint16_t size)
{
    WdState* s = wd();
    if (s->status) {
        // After a failure nothing more is put; the data is cleared for the next try.
        g_wdcc->token->length = 0;
        g_wdsv->clear_memory(g_wdcc->token->data, size);
        return s->status;
    }
    return wd_keep(emit_token(code, sub_code, size));
}

uint8_t* wd_data(void)
{
    QueuedEmitState* q = &wd()->q;
    if (q->text_ptr != q->text_start) wd_flush();
    return g_wdcc->token->data;
}

// The pending text goes to the hidden-code collector or out as one run. Pending running heads are
// placed first, the text kept aside meanwhile.
Status wd_flush(void)
{
    WdState* s = wd();
    QueuedEmitState* q = &s->q;
    uint16_t n = (uint16_t)(q->text_ptr - q->text_start);
    if (s->replay_pending && !s->code_pending && !s->head_open && !s->box_open && !s->status) {
        uint8_t aside[520];
        if (n > sizeof aside) n = sizeof aside;
        g_wdsv->copy_memory(aside, q->text_start, n);
        g_wdsv->clear_memory(q->text_start, n);
        q->text_ptr = q->text_start;
        Status st = wd_replay_all();
        s = wd();
        q = &s->q;
        g_wdsv->copy_memory(q->text_start, aside, n);
        q->text_ptr = q->text_start + n;
        if (st) return st;
    }
    if (n == 0) return ST_OK;
    if (s->code_pending) {
        for (uint16_t i = 0; i < n && s->code_len < WD_CODE_MAX; i++) s->code_buf[s->code_len++] = (char)q->text_start[i];
        s->code_buf[s->code_len] = 0;
        g_wdsv->clear_memory(q->text_start, n);
        q->text_ptr = q->text_start;
        return ST_OK;
    }
    if (s->index_open) {
        for (uint16_t i = 0; i < n && s->index_len < WD_CODE_MAX; i++) s->index_buf[s->index_len++] = (char)q->text_start[i];
        s->index_buf[s->index_len] = 0;
    }
    if (n < TOKEN_BUFFER_SIZE) q->text_start[n] = 0;
    g_wdcc->token->length = n;
    q->text_ptr = q->text_start;
    return wd_put(TK_TEXT, 0, n);
}

static Status put_discontinue(uint8_t sub)
{
    for (int i = 0; i < 2; i++) {
        g_wdcc->token->length = 8;
        Status st = wd_put(TK_GROUP_HF, sub, 8);
        if (st) return st;
    }
    return ST_OK;
}

// Places the captured running heads: the first-page lists alone first, the others at the next
// opportunity; a first-page head that nothing of its kind follows is discontinued after its page.
Status wd_replay_all(void)
{
    WdState* s = wd();
    if (!s->replay_pending || s->head_open) return ST_OK;
    Status st = ST_OK;
    bool first0 = !deferral_list_empty(RL_FIRST_HEADER), first4 = !deferral_list_empty(RL_FIRST_FOOTER);
    if (first0 || first4) {
        if (first0) {
            st = replay_deferred_tokens(RL_FIRST_HEADER);
            wd()->first_marks |= 1u << TK_HF_HEADER_A;
        }
        if (!st && first4) {
            st = replay_deferred_tokens(RL_FIRST_FOOTER);
            wd()->first_marks |= 1u << TK_HF_FOOTER_A;
        }
        wd()->first_pending = 0;
        return wd_keep(st);
    }
    if (s->first_pending) {
        s->first_pending = 0;
        return ST_OK;
    }
    for (uint8_t list = 0; list < 8 && !st; list++) {
        if (deferral_list_empty(list)) continue;
        s = wd();
        uint8_t sub = s->q.heads[list][1];
        if (s->q.replayed_mask & (1u << sub)) {
            s->q.replayed_mask &= (uint16_t)~(1u << sub);
            s->first_marks &= (uint8_t)~(1u << sub);
        }
        st = replay_deferred_tokens(list);
    }
    s = wd();
    // A first-page head that nothing of its kind replaced ends with the first page: its
    // discontinue waits for the next page break, so that the first page keeps it.
    for (uint8_t sub : {(uint8_t)TK_HF_HEADER_A, (uint8_t)TK_HF_FOOTER_A}) {
        if (st || !(s->first_marks & (1u << sub))) continue;
        s->discontinue_pending |= (uint8_t)(1u << sub);
        s->first_marks &= (uint8_t)~(1u << sub);
        s->q.replayed_mask &= (uint16_t)~(1u << sub);
    }
    s->replay_pending = 0;
    return wd_keep(st);
}

Status wd_put_page_break(void)
{
    Status st = wd_put(TK_HARD_PAGE, 0, 0);
    WdState* s = wd();
    for (uint8_t sub : {(uint8_t)TK_HF_HEADER_A, (uint8_t)TK_HF_FOOTER_A}) {
        if (st || !(s->discontinue_pending & (1u << sub)) || s->head_open) continue;
        s->discontinue_pending &= (uint8_t)~(1u << sub);
        st = put_discontinue(sub);
        s = wd();
    }
    return st;
}
