// worddos_export_bookmarks.cpp - the Word for DOS export's bookmarks: each start kept in a table
// grown through the engine, each end matched to the first open bookmark of its name through a
// look-up by name (a document may hold tens of thousands).
#include <initializer_list>

#include "token_records.h"
#include "tokens.h"
#include "worddos_export.h"

static uint32_t name_hash(const char* name, uint8_t n)
{
    uint32_t h = 2166136261u;
    for (uint8_t i = 0; i < n; i++) h = (h ^ (uint8_t)name[i]) * 16777619u;
    return h;
}

// The slot of the name: the one that holds it, or the empty one where it goes.
static WxNameSlot* find_slot(WxState* s, const char* name, uint8_t n)
{
    uint32_t mask = s->name_slots - 1;
    for (uint32_t i = name_hash(name, n) & mask;; i = (i + 1) & mask) {
        WxNameSlot* slot = &s->names[i];
        if (slot->key == WX_NONE) return slot;
        const WxBookmark* b = &s->bookmarks[slot->key];
        if (b->name_length == n && !g_wxsv->compare_memory(b->name, name, n)) return slot;
    }
}

// Room for one more name in the look-up (at most half its slots in use).
static Status name_room(WxState* s)
{
    if (s->names && (s->names_used + 1) * 2 <= s->name_slots) return ST_OK;
    uint32_t old_slots = s->name_slots;
    WxNameSlot* old = s->names;
    uint32_t slots = old_slots ? old_slots * 2 : 64;
    void* p = nullptr;
    Status st = status_low(g_wxsv->allocate(&p, slots * (uint32_t)sizeof(WxNameSlot)));
    if (st) return st;
    s->names = (WxNameSlot*)p;
    s->name_slots = slots;
    for (uint32_t i = 0; i < slots; i++) s->names[i] = {WX_NONE, WX_NONE, WX_NONE};
    for (uint32_t i = 0; i < old_slots; i++) {
        if (old[i].key == WX_NONE) continue;
        const WxBookmark* b = &s->bookmarks[old[i].key];
        *find_slot(s, b->name, b->name_length) = old[i];
    }
    if (old) {
        void* q = old;
        g_wxsv->release(&q);
    }
    return ST_OK;
}

static Status bookmark_room(WxState* s)
{
    if (s->bookmark_count < s->bookmark_room) return ST_OK;
    uint32_t room = s->bookmark_room ? s->bookmark_room * 2 : 64;
    if (room > WX_BOOKMARK_LIMIT) room = WX_BOOKMARK_LIMIT;
    void* p = nullptr;
    Status st = status_low(g_wxsv->allocate(&p, room * (uint32_t)sizeof(WxBookmark)));
    if (st) return st;
    if (s->bookmarks) {
        // One record at a time: the engine's copy takes at most 64 KB.
        for (uint32_t i = 0; i < s->bookmark_count; i++) ((WxBookmark*)p)[i] = s->bookmarks[i];
        void* q = s->bookmarks;
        g_wxsv->release(&q);
    }
    s->bookmarks = (WxBookmark*)p;
    s->bookmark_room = room;
    return ST_OK;
}

static void start_bookmark(WxState* s, const char* name, uint8_t n, uint32_t cp)
{
    if (s->bookmark_count >= WX_BOOKMARK_LIMIT) {
        s->bookmarks_dropped++;
        return;
    }
    Status st = bookmark_room(s);
    if (!st) st = name_room(s);
    if (st) {
        dosexp_or(st);
        return;
    }
    uint32_t index = s->bookmark_count++;
    WxBookmark* b = &s->bookmarks[index];
    g_wxsv->clear_memory(b, sizeof *b);
    dosexp_recount();
    g_wxsv->copy_memory(b->name, name, n);
    b->name_length = n;
    b->start_cp = b->end_cp = cp;
    b->next_same = WX_NONE;
    WxNameSlot* slot = find_slot(s, name, n);
    if (slot->key == WX_NONE) {
        *slot = {index, index, index};
        s->names_used++;
    } else if (slot->head == WX_NONE) {
        slot->head = slot->tail = index;
    } else {
        s->bookmarks[slot->tail].next_same = index;
        slot->tail = index;
    }
}

// Ends the first bookmark of the name that has not ended.
static void end_bookmark(WxState* s, const char* name, uint8_t n, uint32_t cp)
{
    if (!s->names_used) return;
    WxNameSlot* slot = find_slot(s, name, n);
    if (slot->key == WX_NONE || slot->head == WX_NONE) return;
    WxBookmark* b = &s->bookmarks[slot->head];
    slot->head = b->next_same;
    if (slot->head == WX_NONE) slot->tail = WX_NONE;
    b->ended = 1;
    b->end_cp = cp;
    b->end_order = (uint16_t)++s->ends_seen;
}

void dosexp_bookmark(const uint8_t* d, uint16_t length)
{
    WxState* s = wx();
    if (s->route != WX_MAIN) return;
    char name[WX_BOOKMARK_NAME];
    uint8_t n = 0;
    (void)length;  // the name is zero-terminated within the record
    for (uint16_t i = 1; i < 129 && d[i] && n < WX_BOOKMARK_NAME - 2; i++) {
        char c = (char)d[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) continue;
        if (n == 0 && c <= '9') name[n++] = 'A';
        name[n++] = c;
    }
    if (n == 0) name[n++] = 'B', name[n++] = 'M', name[n++] = (char)('0' + s->unnamed_bookmarks++ % 10);
    uint32_t cp = s->pos[WX_MAIN] - WD_TEXT_START;
    if (d[0] & (BOOKMARK_START | BOOKMARK_POINT)) start_bookmark(s, name, n, cp);
    if (d[0] & (BOOKMARK_END | BOOKMARK_POINT)) end_bookmark(s, name, n, cp + ((d[0] & BOOKMARK_POINT) ? 1 : 0));
}

void dosexp_release_bookmarks(void)
{
    WxState* s = wx();
    for (void* p : {(void*)s->bookmarks, (void*)s->names})
        if (p) g_wxsv->release(&p);
    s->bookmarks = nullptr;
    s->names = nullptr;
    s->bookmark_count = s->bookmark_room = s->name_slots = s->names_used = 0;
}
