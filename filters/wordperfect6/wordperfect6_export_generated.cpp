// wordperfect6_export_generated.cpp - generated text and displayed values: marks, index entries,
// references and targets, sub-documents, endnote placement, dates, paragraph numbers, overstrikes.
#include "token_records_text.h"
#include "wp6_export.h"

// A record text in the body: 0xC0 n s 0xC0 is a character of set s, attribute codes are dropped.
static Status record_text(const uint8_t* t, unsigned max)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < max && t[i] && s == ST_OK; ++i) {
        if (t[i] == 0xC0 && i + 3 < max) {
            s = wp6x_char(t[i + 1], t[i + 2]);
            i += 3;
        } else if ((t[i] == 0xC3 || t[i] == 0xC4) && i + 2 < max) {
            i += 2;
        } else if (t[i] >= 0x20) {
            s = wp6x_text_byte(t[i]);
        }
    }
    return s;
}

// A record text as 16-bit characters ending in a zero word; extended characters as set << 8 | number.
static Status wide_record_text(const uint8_t* t, unsigned max)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < max && t[i] && s == ST_OK; ++i) {
        if (t[i] == 0xC0 && i + 3 < max) {
            s = wp6x_word((uint16_t)(t[i + 2] << 8 | t[i + 1]));
            i += 3;
        } else if ((t[i] == 0xC3 || t[i] == 0xC4) && i + 2 < max) {
            i += 2;
        } else {
            s = wp6x_word(t[i]);
        }
    }
    return s == ST_OK ? wp6x_word(0) : s;
}

static Status mark(uint8_t sub, uint8_t kind)
{
    bool numbered = (kind & 0x20) != 0;  // a list entry: its list number in the low bits
    Status s;
    if (numbered) {
        wx.st->lists_used = (uint16_t)(wx.st->lists_used | 1u << (kind & 0x0F));
        s = wp6x_begin_function(WP6_CHARACTER, sub == TK_GEN_MARK_BEGIN ? 12 : 13, 1);
        uint8_t n = (uint8_t)((kind & 0x0F) + 1);
        if (s == ST_OK && n >= 10) s = wp6x_word((uint16_t)('0' + n / 10));
        if (s == ST_OK) s = wp6x_word((uint16_t)('0' + n % 10));
        if (s == ST_OK) s = wp6x_word(0);
    } else {
        s = wp6x_begin_function(WP6_CHARACTER, sub == TK_GEN_MARK_BEGIN ? 10 : 11, 1);
        if (s == ST_OK) s = wp6x_byte(kind & 7);
        if (s == ST_OK) s = wp6x_word(0);
    }
    return s == ST_OK ? wp6x_end_function() : s;
}

// 215/9 a sub-document, 215/10 the start of an expanded one (its name packet kept open on a
// stack until 215/11, whose D4/15 names the same packet).
static Status subdocument(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    uint16_t id = 0;
    if (sub == TK_GEN_SUBDOC_END) {
        if (!st->open_subdocs_count) return ST_OK;  // no start to end
        id = st->open_subdocs[--st->open_subdocs_count];
    } else {
        uint16_t n = wx.tk->length;
        if (n > sizeof(SubdocRecord) - 1) n = sizeof(SubdocRecord) - 1;
        if (sub == TK_GEN_SUBDOC_BEGIN && st->open_subdocs_count == st->open_subdocs_room) {
            uint16_t room = st->open_subdocs_room ? (uint16_t)(st->open_subdocs_room * 2) : 8;
            if (room <= st->open_subdocs_room) return ST_TOO_DEEP;
            uint16_t* grown = nullptr;
            Status s = status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(uint16_t)));
            if (s != ST_OK) return s;
            for (uint16_t i = 0; i < st->open_subdocs_count; ++i) grown[i] = st->open_subdocs[i];
            if (st->open_subdocs) wx.sv->release((void**)&st->open_subdocs);
            st->open_subdocs = grown;
            st->open_subdocs_room = room;
        }
        Status s = wp6x_begin_packet(0, WP6_PK_SUBDOC_NAME, sub == TK_GEN_SUBDOC_BEGIN ? 2 : 1);
        id = wp6x_current_packet();
        for (uint16_t i = 0; i < n && d[1 + i] && s == ST_OK; ++i) s = wp6x_word(d[1 + i]);
        if (s == ST_OK) s = wp6x_word(0);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
        st = wx.st;
        if (sub == TK_GEN_SUBDOC_BEGIN) st->open_subdocs[st->open_subdocs_count++] = id;
    }
    wp6x_push_id(id);
    uint8_t fn = sub == TK_GEN_SUBDOC ? 9 : sub == TK_GEN_SUBDOC_BEGIN ? 14 : 15;
    Status s = wp6x_begin_function(WP6_CHARACTER, fn, fn == 9 ? 0 : 1);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK && fn != 9) s = wp6x_byte(0);
    return s == ST_OK ? wp6x_end_function() : s;
}

// At the end: every expanded sub-document still open is closed where the text ends.
Status wp6x_close_subdocuments()
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    while (st->open_subdocs_count && s == ST_OK) {
        wp6x_push_id(st->open_subdocs[--st->open_subdocs_count]);
        s = wp6x_begin_function(WP6_CHARACTER, 15, 1);
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_end_function();
        st = wx.st;
    }
    if (st->open_subdocs) wx.sv->release((void**)&st->open_subdocs);
    st->open_subdocs_count = st->open_subdocs_room = 0;
    return s;
}

// The reference's target name in the group, the text it shows in the body between the pair.
static Status reference(const ReferenceRecord* r)
{
    static const uint8_t SUB[5] = {4, 12, 14, 16, 2};
    uint8_t sub = r->kind < 5 ? SUB[r->kind] : 4;
    Status s = wp6x_begin_function(WP6_CROSSREF, sub, 3);
    if (s == ST_OK) s = wide_record_text((const uint8_t*)r->target, sizeof r->target);
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK) s = record_text((const uint8_t*)r->shown, sizeof r->shown);
    return s == ST_OK ? wp6x_empty_function(WP6_CROSSREF, (uint8_t)(sub + 1), 3) : s;
}

// Overwrites a define's D3/8 function with zero bytes, which the reader steps over.
static Status erase_pending_define()
{
    Wp6ExportState* st = wx.st;
    if (!st->define_stream) return ST_OK;
    Status s = ST_OK;
    for (uint16_t i = 0; i < st->define_size && s == ST_OK; ++i)
        s = status_low(wx.sv->poke_byte(st->define_stream, st->define_at + i, 0));
    st->define_stream = nullptr;
    return s;
}

static Status digits_word(uint8_t v)
{
    Status s = v >= 10 ? wp6x_word((uint16_t)('0' + v / 10)) : (Status)ST_OK;
    if (s == ST_OK) s = wp6x_word((uint16_t)('0' + v % 10));
    return s == ST_OK ? wp6x_word(0) : s;
}

// A system style a definition names: written when missing, else one more use.
static Status style_word(uint8_t letter)
{
    uint16_t id = 0;
    Status s = wp6x_system_style(letter, 1, nullptr, 0, &id);
    return s == ST_OK ? wp6x_word(id) : s;
}

// The definition packet of list n (0..15): the list style, the caption counter of box kind n - 5
// for the lists 5..9 (filled in at the end when it is not written yet), the numbering style.
static Status list_packet(uint8_t n, uint8_t numbering, uint16_t uses, uint16_t* id)
{
    Status s = wp6x_begin_packet(9, WP6_PK_LIST_DEF, uses);
    *id = wp6x_current_packet();
    if (s == ST_OK) s = wp6x_word(3);
    if (s == ST_OK) s = style_word(31);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK && n >= 5 && n <= 9) {
        uint16_t counter = wx.st->counter_ids[n - 5];
        if (counter) wp6x_add_use(counter, 1);
        else s = wp6x_add_fixup((uint8_t)(n - 3), 0);
        if (s == ST_OK) s = wp6x_word(counter);
    } else if (s == ST_OK) {
        s = wp6x_word(0);
    }
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_byte(numbering & 7);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = digits_word((uint8_t)(n + 1));
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// The definition packet of section n of the table of authorities, with the authorities style.
// Without flag 0x10 the style's first hard return goes at the end.
static Status section_packet(uint8_t n, uint8_t f, uint16_t uses, uint16_t* id)
{
    Status s = wp6x_begin_packet(9, WP6_PK_LIST_DEF, uses);
    *id = wp6x_current_packet();
    if (s == ST_OK) s = wp6x_word(2);
    if (s == ST_OK) s = style_word(32);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(3);
    if (s == ST_OK) s = wp6x_byte((f & 0x02) ? 4 : 3);
    if (s == ST_OK) s = wp6x_byte((uint8_t)(2 | (f & 1)));
    if (s == ST_OK) s = digits_word((uint8_t)(n + 1));
    Status e = wp6x_end_packet();
    if (!(f & 0x10)) wx.st->toa_return_erase = true;
    return s == ST_OK ? e : s;
}

// The concordance file an index definition names (the token's length counts its name): the name
// as 16-bit characters up to its first zero byte, then a zero word (type 7).
static Status concordance_packet(const ListDefinition* d, uint16_t* id)
{
    Status s = wp6x_begin_packet(0, WP6_PK_FILE_NAME, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    unsigned room = wx.tk->length < sizeof d->concordance ? wx.tk->length : (unsigned)sizeof d->concordance;
    for (unsigned i = 0; i < room && d->concordance[i] && s == ST_OK; ++i) s = wp6x_word((uint8_t)d->concordance[i]);
    if (s == ST_OK) s = wp6x_word(0);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// 215/2: the definition of a table of contents, an index, a list or a table of authorities: its
// packet, the D3/22 function naming it, and a D3/8 that the end of the generated text confirms.
static Status define_start();

static Status define(const ListDefinition* d)
{
    Wp6ExportState* st = wx.st;
    uint8_t kind = d->kind >> 4, n = d->kind & 0x0F;
    if (kind > 3) return ST_OK;
    Status s = ST_OK;
    uint16_t id = 0;
    if (kind == 2) {
        st->lists_defined = (uint16_t)(st->lists_defined | 1u << n);
        s = list_packet(n, d->numbering[0], 2, &id);
    } else if (kind == 3) {
        st->sections_defined = (uint16_t)(st->sections_defined | 1u << n);
        s = section_packet(n, d->numbering[0], 2, &id);
    } else {
        s = wp6x_begin_packet(9, WP6_PK_LIST_DEF, 2);
        id = wp6x_current_packet();
        if (kind == 0) {  // table of contents: the style of each level
            uint8_t levels = (uint8_t)(n + 1 > 5 ? 5 : n + 1);
            if (s == ST_OK) s = wp6x_word((uint16_t)(levels + 1));
            for (uint8_t i = 0; i < levels && s == ST_OK; ++i) s = style_word((uint8_t)(24 + i));
            if (s == ST_OK) s = wp6x_word(0);
            if (s == ST_OK) s = wp6x_byte(0);
            for (uint8_t i = 0; i < levels && s == ST_OK; ++i) s = wp6x_byte(d->numbering[i] & 7);
            if (s == ST_OK) s = wp6x_byte((uint8_t)((d->numbering[levels - 1] & 0x10) >> 1));
            if (s == ST_OK) s = wp6x_word(0);
        } else {  // index: its heading and subheading styles, the concordance file
            if (s == ST_OK) s = wp6x_word(4);
            if (s == ST_OK) s = style_word(29);
            if (s == ST_OK) s = style_word(30);
            uint16_t file = 0;
            if (s == ST_OK && n) s = concordance_packet(d, &file);
            if (s == ST_OK) s = wp6x_word(file);
            if (s == ST_OK) s = wp6x_word(0);
            if (s == ST_OK) s = wp6x_byte(2);
            if (s == ST_OK) s = wp6x_byte(d->numbering[0] & 7);
            if (s == ST_OK) s = wp6x_byte(2);
            if (s == ST_OK) s = wp6x_word(0);
        }
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
    }
    if (s == ST_OK) s = erase_pending_define();
    if (s != ST_OK) return s;
    st = wx.st;
    wp6x_push_id(id);
    s = wp6x_byte_function(WP6_PARAGRAPH, 22, kind);
    if (s != ST_OK) return s;
    // Inside a style token's codes the D3/8 waits for their end: the text it starts is the document's.
    if (wx.st->style_mode & WP6XS_IN_CODES) {
        wx.st->define_held = true;
        return ST_OK;
    }
    return define_start();
}

// The D3/8 that starts a defined list's generated text; its place is kept until a 155 ends it.
static Status define_start()
{
    Wp6ExportState* st = wx.st;
    st->define_held = false;
    st->define_stream = st->current;
    st->define_at = wp6x_tell(st->current);
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 8, 1);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_end_function();
    st->define_size = (uint16_t)(wp6x_tell(st->current) - st->define_at);
    return s;
}

// The end of a style token's codes: a define held back inside them starts its generated text now.
Status wp6x_held_define()
{
    if (!wx.st->define_held) return ST_OK;
    Status s = erase_pending_define();
    return s == ST_OK ? define_start() : s;
}

// The lists numbered marks used and the sections full-form authorities used that no definition
// came for get their definition packets; the authorities style loses its first hard return when
// a section asked for it.
Status wp6x_finish_definitions()
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    if (st->mode & WP6XM_BARE) return ST_OK;
    for (uint8_t n = 0; n < 16; ++n) {
        uint16_t id;
        Status t = ST_OK;
        if ((st->lists_used & ~st->lists_defined) & (1u << n)) t = list_packet(n, 0, 1, &id);
        if (t == ST_OK && ((st->sections_used & ~st->sections_defined) & (1u << n))) t = section_packet(n, 0x10, 1, &id);
        if (s == ST_OK) s = t;
        st = wx.st;
    }
    if (st->toa_return_erase && st->toa_return_stream) {
        Status t = status_low(wx.sv->poke_byte(st->toa_return_stream, st->toa_return_at, 0));
        if (s == ST_OK) s = t;
    }
    return s;
}

// 155: the end of a defined list's generated text.
Status wp6x_end_generated()
{
    Wp6ExportState* st = wx.st;
    if (!st->define_stream) return ST_OK;
    st->define_stream = nullptr;
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 9, 1);
    if (s == ST_OK) s = wp6x_word(0);
    return s == ST_OK ? wp6x_end_function() : s;
}

// A define that no end of generated text confirmed is erased at the end of the document.
Status wp6x_finish_generated() { return erase_pending_define(); }

Status wp6x_generated(uint8_t code, uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    if (code == TK_GROUP_GEN) {
        switch (sub) {
        case TK_GEN_MARK_BEGIN:
        case TK_GEN_MARK_END: return mark(sub, d[0]);
        case TK_GEN_DEFINE: return define((const ListDefinition*)d);
        case TK_GEN_INDEX_ENTRY: {
            Status s = wp6x_begin_packet(0, WP6_PK_INDEX_ENTRY, 1);
            uint16_t id = wp6x_current_packet();
            if (s == ST_OK) s = wp6x_word(0);
            if (s == ST_OK) s = wide_record_text(d + offsetof(IndexEntry, heading), sizeof(IndexEntry::heading));
            if (s == ST_OK) s = wide_record_text(d + offsetof(IndexEntry, subheading), sizeof(IndexEntry::subheading));
            Status e = wp6x_end_packet();
            if (s == ST_OK) s = e;
            if (s != ST_OK) return s;
            wp6x_push_id(id);
            return wp6x_empty_function(WP6_CHARACTER, 6, 0);
        }
        case TK_GEN_ENDNOTE_PLACE: {
            Status s = wp6x_empty_function(WP6_PARAGRAPH, 20, 3);
            return s == ST_OK ? wp6x_empty_function(WP6_PARAGRAPH, 21, 3) : s;
        }
        case TK_GEN_REFERENCE: return reference((const ReferenceRecord*)d);
        case TK_GEN_SUBDOC:
        case TK_GEN_SUBDOC_BEGIN:
        case TK_GEN_SUBDOC_END: return subdocument(sub);
        default: return ST_OK;
        }
    }
    if (code == TK_GROUP_DISP) {
        switch (sub) {
        case TK_DISP_DATE: {
            // A date field; the date is the reader's to fill in.
            Status s = wp6x_empty_function(WP6_CHARACTER, 32, 3);
            return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 33, 3) : s;
        }
        case TK_DISP_PARANUM: {
            Status s = wp6x_outline_before_number();  // the definition the number follows
            if (s == ST_OK) s = wp6x_begin_function(WP6_CHARACTER, 50, 3);
            if (s == ST_OK) s = wp6x_word(0);
            if (s == ST_OK) s = wp6x_byte(d[0] & PARANUM_LEVEL_MASK);
            if (s == ST_OK) s = wp6x_byte(d[0] >> 7);
            if (s == ST_OK) s = wp6x_end_function();
            if (s == ST_OK) s = record_text(d + offsetof(ParagraphNumber, text), sizeof(ParagraphNumber::text));
            return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 51, 3) : s;
        }
        case TK_DISP_OVERSTRIKE: {
            uint16_t n = wx.tk->length < 32 ? wx.tk->length : 32;
            Status s = wp6x_begin_function(WP6_CHARACTER, 41, 0);
            for (uint16_t i = 0; i < n && s == ST_OK; ++i) {
                if (d[i] == 0xC0 && i + 3 < n) {
                    s = wp6x_word((uint16_t)(d[i + 2] << 8 | d[i + 1]));
                    i += 3;
                } else if ((d[i] == TK_ATTR_ON || d[i] == TK_ATTR_OFF) && i + 1 < n) {
                    // An attribute on or off: character 102 + a or 118 + a of set 252 (the
                    // closing byte of the element's 195 a 195 form is part of it).
                    bool on = d[i] == TK_ATTR_ON;
                    s = wp6x_word((uint16_t)(252 << 8 | (uint8_t)(d[i + 1] + (on ? 102 : 118))));
                    i += (i + 2 < n && d[i + 2] == d[i]) ? 2 : 1;
                } else {
                    s = wp6x_word(d[i]);
                }
            }
            if (s == ST_OK) s = wp6x_word(0);
            return s == ST_OK ? wp6x_end_function() : s;
        }
        case TK_DISP_PAGENUM: {
            Status s = wp6x_empty_function(WP6_CHARACTER, 64, 3);
            return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 65, 3) : s;
        }
        default: return ST_OK;
        }
    }
    if (code == TK_GROUP_MISC && sub == TK_MISC_CODE_REF) {
        Status s = wp6x_begin_function(WP6_CHARACTER, 62, 3);
        if (s == ST_OK) s = wp6x_byte(d[1]);
        if (s == ST_OK) s = wp6x_byte(d[0]);
        if (s == ST_OK) s = wp6x_end_function();
        return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 63, 3) : s;
    }
    return ST_OK;
}
