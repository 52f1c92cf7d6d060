// wordperfect6_export_document.cpp - document-level tokens of wordperfect6_export: the summary
// packet and the packets of embedded objects.
#include <stddef.h>

#include "token_records_doc.h"
#include "wp6_export.h"

// One summary item: its length (counting itself), tag, flag, a zero word, the data.
static Status item_text(uint16_t tag, uint16_t flag, const char* text, unsigned max, unsigned min_chars)
{
    uint32_t at;
    Status s = wp6x_sized_begin(&at);
    if (s == ST_OK) s = wp6x_word(tag);
    if (s == ST_OK) s = wp6x_word(flag);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) {
        // A text that starts with a space or 0xFF counts as empty.
        bool empty = summary_text_empty(text);
        s = wp6x_text(empty ? (const uint8_t*)"" : (const uint8_t*)text, empty ? 0 : max, min_chars, 999, true, true);
    }
    return s == ST_OK ? wp6x_sized_end(at, true) : s;
}

static Status item_bytes(uint16_t tag, uint16_t flag, const uint8_t* b)
{
    uint32_t at;
    Status s = wp6x_sized_begin(&at);
    if (s == ST_OK) s = wp6x_word(tag);
    if (s == ST_OK) s = wp6x_word(flag);
    if (s == ST_OK) s = wp6x_word(0);
    for (unsigned i = 0; i < 10 && s == ST_OK; ++i) s = wp6x_byte(b ? b[i] : 0);
    return s == ST_OK ? wp6x_sized_end(at, true) : s;
}

// 252/1: the summary packet (type 18), ten items in a fixed order.
static Status summary()
{
    if (wx.st->mode & WP6XM_BARE) return ST_OK;
    const SummaryRecord* r = (const SummaryRecord*)wx.tk->data;
    const uint8_t* raw = wx.tk->data;
    Status s = wp6x_begin_packet(8, WP6_PK_SUMMARY, 1);
    if (s != ST_OK) return s;
    bool revised = raw[offsetof(SummaryRecord, revised)] == SUMMARY_REVISED_GIVEN;
    s = item_bytes(39, 12, nullptr);
    if (s == ST_OK) s = item_bytes(14, 4, revised ? raw + offsetof(SummaryRecord, revised) + 1 : nullptr);
    if (s == ST_OK) s = item_text(17, 1, r->title, sizeof r->title, 256);
    if (s == ST_OK) s = item_text(18, 1, r->doc_type, sizeof r->doc_type, 0);
    if (s == ST_OK) s = item_text(5, 1, r->author, sizeof r->author, 0);
    if (s == ST_OK) s = item_text(48, 1, r->typist, sizeof r->typist, 0);
    if (s == ST_OK) s = item_text(46, 1, r->subject, sizeof r->subject, 0);
    if (s == ST_OK) s = item_text(2, 1, r->account, sizeof r->account, 0);
    if (s == ST_OK) s = item_text(26, 1, r->keywords, sizeof r->keywords, 0);
    if (s == ST_OK) s = item_text(1, 2, r->abstract, sizeof r->abstract, 0);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

static const char OLE_MARKER[] = "WPWin 6.0/OLE 1.0 Prefix Information Marker";
static_assert(sizeof OLE_MARKER == 44, "the marker with its zero");

// 252/21: each object of the stream as a packet (type 112); the table keeps its name and packet.
// The lengths come from the stream and are held to what it holds.
static Status objects()
{
    Wp6ExportState* st = wx.st;
    ObjectStreamRef ref;
    __builtin_memcpy(&ref, wx.tk->data, sizeof ref);
    if (!ref.handle_var || !*ref.handle_var) return ST_OK;
    HostFile* f = *ref.handle_var;
    Status s = ST_OK;
    if (ref.count && !(st->mode & WP6XM_BARE)) {
        uint32_t room = (uint32_t)st->object_count + ref.count;
        Wp6Object* grown = nullptr;
        s = status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(Wp6Object)));
        if (s == ST_OK) {
            for (uint16_t i = 0; i < st->object_count; ++i) grown[i] = st->objects[i];
            if (st->objects) wx.sv->release((void**)&st->objects);
            st->objects = grown;
        }
    }
    uint32_t total = wx.sv->file_length(f), at = 0;
    for (uint16_t k = 0; k < ref.count && s == ST_OK && !(st->mode & WP6XM_BARE); ++k) {
        uint8_t head[2] = {0, 0};
        uint16_t got = 0;
        if (at + 2 > total) break;
        s = status_low(wx.sv->seek(f, at, FILE_READ));
        if (s == ST_OK) s = status_low(wx.sv->read_block(f, head, 2, &got));
        if (s != ST_OK || got != 2) break;
        uint16_t n = (uint16_t)(head[0] | head[1] << 8);
        if (n > total - at - 2) break;
        Wp6Object* o = &st->objects[st->object_count];
        *o = Wp6Object();
        uint16_t keep = n < sizeof o->name - 1 ? n : (uint16_t)(sizeof o->name - 1);
        if (keep) s = status_low(wx.sv->read_block(f, o->name, keep, &got));
        if (s != ST_OK) break;
        at += 2u + n;
        uint8_t len[4] = {0, 0, 0, 0};
        if (at + 4 > total) break;
        s = status_low(wx.sv->seek(f, at, FILE_READ));
        if (s == ST_OK) s = status_low(wx.sv->read_block(f, len, 4, &got));
        if (s != ST_OK || got != 4) break;
        at += 4;
        uint32_t length = (uint32_t)len[0] | (uint32_t)len[1] << 8 | (uint32_t)len[2] << 16 | (uint32_t)len[3] << 24;
        if (length > total - at) length = total - at;
        s = wp6x_begin_packet(0, WP6_PK_OBJECT, 0);
        if (s != ST_OK) break;
        o->packet = wp6x_current_packet();
        for (unsigned i = 0; i < sizeof OLE_MARKER && s == ST_OK; ++i) s = wp6x_byte((uint8_t)OLE_MARKER[i]);
        if (s == ST_OK) s = wp6x_byte(2);
        if (s == ST_OK) s = wp6x_zeros(7);
        if (s == ST_OK && length) {
            s = status_low(wx.sv->flush_file(wx.st->current));
            if (s == ST_OK) s = status_low(wx.sv->seek(f, at, FILE_READ));
            if (s == ST_OK) s = status_low(wx.sv->copy_file(f, wx.st->current, length));
        }
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        at += length;
        ++st->object_count;
    }
    wx.sv->close_file(ref.handle_var);
    return s;
}

// The object packet a box names by its file name; 0 when no object has it.
uint16_t wp6x_object_packet(const char* name, unsigned max)
{
    Wp6ExportState* st = wx.st;
    for (uint16_t i = 0; i < st->object_count; ++i) {
        const char* o = st->objects[i].name;
        unsigned k = 0;
        while (k < max && k < sizeof st->objects[i].name && name[k] && name[k] == o[k]) ++k;
        if (k && (k == max || !name[k]) && (k == sizeof st->objects[i].name || !o[k])) return st->objects[i].packet;
    }
    return 0;
}

// 252/3 (a bracket): the source's initial codes go to a stream of their own, which becomes the
// initial-codes style at the end.
Status wp6x_initial_codes()
{
    Wp6ExportState* st = wx.st;
    if (st->mode & WP6XM_BARE) return ST_OK;  // no style to hold them: they stay in the body
    if (st->initial_open) {
        st->initial_open = false;
        st->current = st->initial_saved;
        wp6x_format_initial_codes_end();
        return ST_OK;
    }
    Status s = wp6x_open_temp(&st->initial);
    if (s != ST_OK) return s;
    st->initial_captured = true;
    st->initial_saved = st->current;
    st->current = st->initial;
    st->initial_open = true;
    return ST_OK;
}

// Ends a capture the stream left open. The codes stay in their stream: at the end they become the
// initial-codes style (the fix-up of the body's opening style group), and they are copied again
// between the body's opening group and its end, as the word processor itself writes them: readers
// take a document's settings from there.
Status wp6x_finish_initial_codes()
{
    Wp6ExportState* st = wx.st;
    if (st->initial_open) st->initial_open = false, st->current = st->initial_saved;
    return ST_OK;
}

Status wp6x_document(uint8_t sub)
{
    switch (sub) {
    case TK_DOC_INITIAL_CODES: return wp6x_initial_codes();
    case TK_DOC_SUMMARY: return summary();
    case TK_DOC_OBJECT: return objects();
    default: return ST_OK;
    }
}

void wp6x_finish_document()
{
    Wp6ExportState* st = wx.st;
    if (st->initial) wx.sv->close_file(&st->initial);
    if (st->objects) wx.sv->release((void**)&st->objects);
    st->object_count = 0;
}
