// queued_emit.cpp - puts tokens at once or keeps copies of them in deferral lists of nodes
// allocated through the engine, and replays the lists in order at the reader's decision points.
#include "queued_emit.h"

#include "kit_memory.h"
#include "tokens.h"
#include "inline_hints.h"

// Node layout: QueuedNodeHead, handle_count HostFile* fields, then QueuedNodeLinks.
#pragma pack(push, 1)
struct QueuedNodeHead {
    uint8_t code;
    uint8_t sub_code;
    uint16_t length;  // TokenRecord.length at the put
    uint16_t count;   // data bytes kept
};
struct QueuedNodeLinks {
    uint8_t* data;
    uint8_t* next;
};
#pragma pack(pop)
static_assert(sizeof(QueuedNodeHead) == QE_NODE_HEAD, "node head is 6 bytes");

static ConvControl* s_cc;
static const QueuedEmitConfig* s_cfg;
static Status (*s_put_token)(ConvControl*);  // the engine's put_token, taken at each bind

static HostServices* svc(void) { return s_cc->services; }
static uint8_t handles(void) { return s_cfg->handle_count > QE_HANDLES ? (uint8_t)QE_HANDLES : s_cfg->handle_count; }
static uint8_t lists(void)
{
    uint8_t n = s_cfg->list_count;
    return n == 0 ? (uint8_t)1 : n > QE_LISTS ? (uint8_t)QE_LISTS : n;
}
static uint32_t node_size(void) { return QE_NODE_HEAD + (uint32_t)sizeof(HostFile*) * handles() + sizeof(QueuedNodeLinks); }

static QueuedNodeHead* head_of(uint8_t* node) { return (QueuedNodeHead*)node; }
static HostFile** handle_of(uint8_t* node, uint8_t k) { return (HostFile**)(node + QE_NODE_HEAD + sizeof(HostFile*) * k); }
static QueuedNodeLinks* links_of(uint8_t* node) { return (QueuedNodeLinks*)(node + QE_NODE_HEAD + sizeof(HostFile*) * handles()); }

QueuedEmitState* queued_state(void)
{
    return (QueuedEmitState*)((uint8_t*)s_cc->import_state + s_cfg->state_offset);
}

static HostFile** handle_var(uint8_t k) { return (HostFile**)((uint8_t*)s_cc->import_state + s_cfg->handle_var_offset[k]); }

void queued_bind(ConvControl* cc, const QueuedEmitConfig* config)
{
    s_cc = cc;
    s_cfg = config;
    s_put_token = cc->services->put_token;
    QueuedEmitState* q = queued_state();
    if (!q->text_start) q->text_start = q->text_ptr = cc->token->data;
}

static Status keep(Status st)
{
    st = status_low(st);
    if (st != ST_OK) {
        QueuedEmitState* q = queued_state();
        if (!q->status) q->status = (uint16_t)st;
    }
    return st;
}

static uint8_t* last_node(uint8_t* head)
{
    while (links_of(head)->next) head = links_of(head)->next;
    return head;
}

void set_deferral(bool on) { queued_state()->deferring = on ? 1 : 0; }

// The tail moves to the end of the list, so that nodes already in it stay linked.
void select_deferral_list(uint8_t list)
{
    if (list >= lists()) return;
    QueuedEmitState* q = queued_state();
    q->filling = list;
    q->tail = last_node(q->heads[list]);
}

void set_deferral_list_kind(uint8_t list, uint8_t kind)
{
    if (list < lists()) head_of(queued_state()->heads[list])->sub_code = kind;
}

bool deferral_list_empty(uint8_t list)
{
    return list >= lists() || links_of(queued_state()->heads[list])->next == nullptr;
}

HostFile** deferred_handle(uint8_t k)
{
    QueuedEmitState* q = queued_state();
    if (k >= handles() || !q->tail || q->tail == q->heads[q->filling]) return nullptr;
    return handle_of(q->tail, k);
}

// Out of line, as put_text_run and replay_then_put are: the common put saves no registers for them.
// A copy of the current token as a new node. The node joins the list only once its data block
// exists, so a failed allocation leaves the list as it was and nothing allocated.
static XLAT_NOINLINE Status defer(uint8_t code, uint8_t sub_code, uint16_t count)
{
    QueuedEmitState* q = queued_state();
    void* node = nullptr;
    Status st = keep(svc()->allocate(&node, node_size()));
    if (st) return st;
    void* data = nullptr;
    if (count) {
        st = keep(svc()->allocate(&data, count));
        if (st) {
            svc()->release(&node);
            return st;
        }
        svc()->copy_memory(data, s_cc->token->data, count);
    }
    QueuedNodeHead* h = head_of((uint8_t*)node);
    h->code = code;
    h->sub_code = sub_code;
    h->length = s_cc->token->length;
    h->count = count;
    links_of((uint8_t*)node)->data = (uint8_t*)data;
    q = queued_state();
    if (!q->tail) q->tail = last_node(q->heads[q->filling]);
    links_of(q->tail)->next = (uint8_t*)node;
    q->tail = (uint8_t*)node;
    return ST_OK;
}

// emit_token, inline where a run is put too.
static inline Status put_or_defer(uint8_t code, uint8_t sub_code, uint16_t count)
{
    if (count > TOKEN_BUFFER_SIZE) count = TOKEN_BUFFER_SIZE;
    Status st;
    if (queued_state()->deferring) {
        st = defer(code, sub_code, count);
        if (st) return st;  // the token stays in the buffer, uncleared and unqueued
    } else {
        TokenRecord* t = s_cc->token;
        t->code = code;
        t->sub_code = sub_code;
        st = keep(s_put_token(s_cc));
    }
    TokenRecord* t = s_cc->token;
    t->length = 0;
    // What the engine's clear_memory does, without its call; most tokens have no data (a text run
    // put from the importer's own buffer either), so that case is one test.
    if (count) kit_clear_data(t->data, count);
    return st;
}

// emit_token of a token with data, out of line: the put of one without keeps no register across
// the engine's call for it.
static XLAT_NOINLINE Status put_or_defer_data(uint8_t code, uint8_t sub_code, uint16_t count)
{
    return put_or_defer(code, sub_code, count);
}

Status emit_token(uint8_t code, uint8_t sub_code, uint16_t count)
{
    if (count || queued_state()->deferring) return put_or_defer_data(code, sub_code, count);
    TokenRecord* t = s_cc->token;
    t->code = code;
    t->sub_code = sub_code;
    Status st = keep(s_put_token(s_cc));
    s_cc->token->length = 0;
    return st;
}

static void free_node(uint8_t* node, bool close_streams)
{
    void* data = links_of(node)->data;
    if (data) svc()->release(&data);
    if (close_streams)
        for (uint8_t k = 0; k < handles(); k++)
            if (*handle_of(node, k)) svc()->close_file(handle_of(node, k));
    void* p = node;
    svc()->release(&p);
}

static void free_chain(uint8_t* node)
{
    while (node) {
        uint8_t* next = links_of(node)->next;
        free_node(node, true);
        node = next;
    }
}

static bool skipped_on_replay(const QueuedNodeHead* h, bool first, bool last)
{
    if ((s_cfg->flags & QE_SKIP_INNER_HF) && h->code == TK_GROUP_HF && !first && !last) return true;
    if ((s_cfg->flags & QE_SKIP_LAST_HARD_RETURN) && h->code == TK_HARD_RETURN && last) return true;
    return false;
}

// Puts one node taken off its list. Its data goes back into the token buffer and its handles back
// into the filter's variables; the node is freed before the put, so a failing put frees nothing twice.
static Status replay_node(uint8_t* node, bool first, bool last)
{
    QueuedNodeHead h = *head_of(node);
    if (skipped_on_replay(&h, first, last)) {
        free_node(node, true);
        return ST_OK;
    }
    TokenRecord* t = s_cc->token;
    t->length = h.length;
    if (h.count) svc()->copy_memory(t->data, links_of(node)->data, h.count);
    HostFile* kept[QE_HANDLES] = {nullptr, nullptr};
    for (uint8_t k = 0; k < handles(); k++) {
        kept[k] = *handle_of(node, k);
        if (kept[k]) *handle_var(k) = kept[k];
    }
    free_node(node, false);

    bool deferring = queued_state()->deferring;
    Status st = emit_token(h.code, h.sub_code, h.count);
    if (!st && deferring) {
        // Stored again: the streams travel with the new node, not with the filter's variables.
        for (uint8_t k = 0; k < handles(); k++)
            if (kept[k] && deferred_handle(k)) {
                *deferred_handle(k) = kept[k];
                *handle_var(k) = nullptr;
            }
    }
    if ((s_cfg->flags & QE_CLOSE_SECOND_STREAM) && handles() >= 2 && *handle_var(1)) svc()->close_file(handle_var(1));
    return st;
}

Status replay_deferred_tokens(uint8_t list)
{
    if (list >= lists()) return ST_OK;
    QueuedEmitState* q = queued_state();
    uint8_t* node = links_of(q->heads[list])->next;
    if (!node) return ST_OK;
    // Detach the whole chain first: tokens deferred during the replay start a fresh list.
    links_of(q->heads[list])->next = nullptr;
    if (q->filling == list) q->tail = q->heads[list];
    uint16_t width = s_cfg->mask_bits >= 16 ? 0xFFFFu : 0x00FFu;
    q->replayed_mask |= (uint16_t)((1u << (head_of(node)->sub_code & 31)) & width);

    Status first_failure = ST_OK;
    bool first = true;
    while (node) {
        uint8_t* next = links_of(node)->next;
        Status st = replay_node(node, first, next == nullptr);
        if (st && !first_failure) first_failure = st;
        if (st && (s_cfg->flags & QE_REPLAY_STOPS_AT_FAILURE)) {
            free_chain(next);
            break;
        }
        first = false;
        node = next;
    }
    return first_failure;
}

// Whether any list holds a node, in one pass over the heads.
static bool any_list_waiting(const QueuedEmitState* q)
{
    uint8_t n = lists();
    for (uint8_t i = 0; i < n; i++)
        if (links_of((uint8_t*)q->heads[i])->next) return true;
    return false;
}

// replay_pending_lists once any_list_waiting is known: with every list empty only the flags change.
static Status replay_pending(bool any)
{
    QueuedEmitState* q = queued_state();
    if (!any) {
        if (q->pending_front)
            q->pending_front = 0;
        else
            q->pending_lists = 0;
        return ST_OK;
    }
    Status first_failure = ST_OK;
    const uint8_t front[2] = {0, 4};
    if (!deferral_list_empty(0) || !deferral_list_empty(4) || q->pending_front) {
        for (uint8_t i : front) {
            Status st = replay_deferred_tokens(i);
            if (st && !first_failure) first_failure = st;
        }
        queued_state()->pending_front = 0;
        return first_failure;
    }
    for (uint8_t i = 0; i < lists(); i++) {
        if (deferral_list_empty(i)) continue;
        q = queued_state();
        q->replayed_mask &= (uint16_t)~(1u << (head_of(q->heads[i])->sub_code & 31));
        Status st = replay_deferred_tokens(i);
        if (st && !first_failure) first_failure = st;
    }
    queued_state()->pending_lists = 0;
    return first_failure;
}

Status replay_pending_lists(void) { return replay_pending(any_list_waiting(queued_state())); }

// The pending text goes aside while the lists are replayed through the same token buffer.
static Status replay_around_text(uint16_t length)
{
    bool any = any_list_waiting(queued_state());
    if (!any || length == 0) return replay_pending(any);
    void* aside = nullptr;
    Status st = keep(svc()->allocate(&aside, length));
    if (st) return st;  // the text stays pending; nothing was replayed
    QueuedEmitState* q = queued_state();
    svc()->copy_memory(aside, q->text_start, length);
    svc()->clear_memory(q->text_start, length);  // replayed tokens must find the buffer zeroed
    st = replay_pending_lists();
    q = queued_state();
    svc()->copy_memory(q->text_start, aside, length);
    svc()->release(&aside);
    return st;
}

// Puts the pending run of `length` bytes and rewinds text_ptr.
static XLAT_NOINLINE Status put_text_run(uint16_t length)
{
    QueuedEmitState* q = queued_state();
    uint8_t* end = s_cc->token->data + TOKEN_BUFFER_SIZE;
    if (q->text_ptr < end) *q->text_ptr = 0;
    s_cc->token->length = length;
    Status st = put_or_defer(TK_TEXT, 0, length);
    q = queued_state();
    if (st && q->deferring) return st;  // not stored: the run stays pending for another try
    q->text_ptr = q->text_start;
    return st;
}

// flush_text of a member whose flush replays pending lists first.
static XLAT_NOINLINE Status replay_then_put(uint16_t length)
{
    Status st = replay_around_text(length);
    if (st) return st;  // the run stays pending behind the failure
    if (length == 0) return ST_OK;
    return put_text_run(length);
}

Status flush_text(void)
{
    QueuedEmitState* q = queued_state();
    uint16_t length = (uint16_t)(q->text_ptr - q->text_start);
    if (s_cfg->flags & QE_FLUSH_REPLAYS_FIRST) return replay_then_put(length);
    if (length == 0) return ST_OK;
    return put_text_run(length);
}

void release_deferred_lists(void)
{
    QueuedEmitState* q = queued_state();
    for (uint8_t i = 0; i < lists(); i++) {
        uint8_t* chain = links_of(q->heads[i])->next;
        links_of(q->heads[i])->next = nullptr;
        free_chain(chain);
    }
    q->tail = q->heads[q->filling < lists() ? q->filling : 0];
}
