// wordperfect6_export_marks.cpp - date codes, printer commands, bookmarks and links: each a function
// in the document that names a packet holding its format, command, name or file.
#include <stddef.h>

#include "date_template.h"
#include "token_records_def.h"
#include "token_records_doc.h"
#include "token_records_text.h"
#include "wp6_charmap.h"
#include "wp6_export.h"

// ---- dates --------------------------------------------------------------------------------------------

// The date-code character (set 250) of a template digit and its modifier (0 plain, 1 zero-padded or
// short name, 2 space-padded).
static uint16_t date_code(uint8_t digit, uint8_t modifier)
{
    static const uint8_t BASE[9] = {38, 4, 12, 8, 16, 18, 0, 26, 23};
    if (digit == '9') return 250 << 8 | 33;
    return (uint16_t)(250 << 8 | (BASE[digit - '0'] + modifier));
}

// The format function D4/34: the language, then the template's characters and date codes.
static Status date_format(const uint8_t* t, unsigned n)
{
    Wp6ExportState* st = wx.st;
    Status s = wp6x_begin_function(WP6_CHARACTER, 34, 0);
    uint16_t language = st->language ? st->language : (uint16_t)('U' | 'S' << 8);
    if (s == ST_OK) s = wp6x_word(language);
    for (unsigned i = 0; i < n && t[i] && s == ST_OK; ++i) {
        uint8_t b = t[i];
        uint8_t next = i + 1 < n ? t[i + 1] : 0;
        if ((b == '$' || b == '%') && next >= '0' && next <= '9') {
            uint8_t m;
            if (b == '$') m = (next == '3' || next == '6') ? 1 : next == '4' ? 0 : 2;
            else m = next == '4' ? 0 : 1;
            s = wp6x_word(date_code(next, m));
            ++i;
        } else if (b >= '0' && b <= '9') {
            s = wp6x_word(date_code(b, 0));
        } else if (b == 0xC0 && i + 2 < n) {
            uint16_t out[2];
            unsigned k = wp6x_unmap_char(t[i + 2], t[i + 1], out);
            for (unsigned j = 0; j < k && s == ST_OK; ++j) s = wp6x_word(out[j]);
            i += 3;
        } else {
            s = wp6x_word(b);
        }
    }
    if (s == ST_OK) s = wp6x_word(0);
    return s == ST_OK ? wp6x_end_function() : s;
}

// 216/0: the format, then the date field D4/32 .. D4/33 naming the date packet (type 101) and
// showing the conversion's date.
static Status date()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* t = wx.tk->data;
    unsigned n = wx.tk->length && wx.tk->length < sizeof(DateFormat) ? wx.tk->length : (unsigned)sizeof(DateFormat);
    Status s = date_format(t, n);
    if (s != ST_OK) return s;
    if (!(st->mode & WP6XM_BARE)) {
        if (!st->date_packet) {
            s = wp6x_begin_packet(0, WP6_PK_DATE, 1);
            if (s != ST_OK) return s;
            st = wx.st;
            st->date_packet = wp6x_current_packet();
            s = wp6x_byte(0);
            Status e = wp6x_end_packet();
            if (s == ST_OK) s = e;
            if (s != ST_OK) return s;
        } else {
            wp6x_add_use(st->date_packet, 1);
        }
        wp6x_push_id(st->date_packet);
    }
    s = wp6x_begin_function(WP6_CHARACTER, 32, 3);
    if (s == ST_OK) s = wp6x_end_function();
    char text[128];
    const OptionsRecord* o = wx.cc->options;
    size_t k = o ? expand_date_template((const char*)t, n, &o->now, text, sizeof text) : 0;
    for (size_t i = 0; i < k && s == ST_OK; ++i) s = wp6x_text_byte((uint8_t)text[i]);
    return s == ST_OK ? wp6x_empty_function(WP6_CHARACTER, 33, 3) : s;
}

// ---- printer commands and bookmarks -------------------------------------------------------------------

// 217/0: the command in a packet (type 36): mapped characters as words for kind 1, else the bytes.
static Status printer_command()
{
    if (wx.st->mode & WP6XM_BARE) return ST_OK;
    const uint8_t* d = wx.tk->data;
    unsigned n = wx.tk->length;
    if (n > TOKEN_BUFFER_SIZE - 1) n = TOKEN_BUFFER_SIZE - 1;
    Status s = wp6x_begin_packet(0, WP6_PK_PRINTER_CMD, 1);
    if (s != ST_OK) return s;
    uint16_t id = wp6x_current_packet();
    if (d[0] == 1) {
        for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wp6x_word(wx.sv->map_char_in(wx.cc, d[1 + i]));
        if (s == ST_OK) s = wp6x_word(0);
    } else {
        for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wp6x_byte(d[1 + i]);
    }
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wp6x_push_id(id);
    s = wp6x_begin_function(WP6_CHARACTER, 21, 0);
    if (s == ST_OK) s = wp6x_byte((uint8_t)(1 - d[0]));
    return s == ST_OK ? wp6x_end_function() : s;
}

// 253/5: a point or a start gets the name's packet (type 9); the end names the start's packet.
static Status bookmark()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    bool point = d[0] & BOOKMARK_POINT, start = !point && (d[0] & BOOKMARK_START);
    unsigned n = wx.tk->length;
    if (n > sizeof(BookmarkRecord::name)) n = sizeof(BookmarkRecord::name);
    if (st->mode & WP6XM_BARE) return ST_OK;
    if (point || start) {
        bool empty = n == 0 || d[1] == 0;
        Status s = wp6x_begin_packet(0, WP6_PK_BOOKMARK, start ? 2 : 1);
        if (s != ST_OK) return s;
        st = wx.st;
        st->bookmark_packet = wp6x_current_packet();
        s = wp6x_word(0xFFFF);
        if (s == ST_OK) s = wp6x_byte((uint8_t)((empty ? 0x40 : 0) | (start ? 0x10 : 0)));
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_text(d + 1, n, 0, 129, true, false);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
    }
    wp6x_push_id(st->bookmark_packet);
    return wp6x_empty_function(WP6_CHARACTER, 37, point ? 0x80 : start ? 0x87 : 0x86);
}

// ---- named references and table-of-authorities entries ----------------------------------------------

// A name as 16-bit characters: 0xC0 n s 0xC0 through the character map, attribute codes left out.
static unsigned name_chars(const uint8_t* t, unsigned max, uint16_t* out, unsigned room)
{
    unsigned n = 0;
    for (unsigned i = 0; i < max && t[i] && n < room; ++i) {
        if (t[i] == 0xC0 && i + 2 < max) {
            uint16_t two[2];
            unsigned k = wp6x_unmap_char(t[i + 2], t[i + 1], two);
            for (unsigned j = 0; j < k && n < room; ++j) out[n++] = two[j];
            i += 3;
        } else if ((t[i] == 0xC3 || t[i] == 0xC4) && i + 2 < max) {
            i += 2;
        } else {
            out[n++] = t[i];
        }
    }
    return n;
}

// A name's check value: each character (ASCII letters in lower case) added, then the sum rotated
// left by one bit within 16 bits.
static uint16_t name_check(const uint16_t* chars, unsigned n)
{
    uint16_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint16_t c = chars[i] >= 'A' && chars[i] <= 'Z' ? (uint16_t)(chars[i] + 32) : chars[i];
        v = (uint16_t)(v + c);
        v = (uint16_t)(v << 1 | v >> 15);
    }
    return v;
}

// Whether the data the search stands at are the characters (ASCII letters of either case) and
// their zero word.
static Status same_name(HostFile* f, const uint16_t* chars, unsigned n, bool* same)
{
    *same = false;
    bool equal = true;
    Status s = ST_OK;
    for (unsigned i = 0; i <= n && s == ST_OK && equal; ++i) {
        uint16_t c = 0;
        s = status_low(wx.sv->read_word_lsb(f, &c));
        uint16_t want = i < n ? chars[i] : 0;
        if (c >= 'A' && c <= 'Z') c = (uint16_t)(c + 32);
        if (want >= 'A' && want <= 'Z') want = (uint16_t)(want + 32);
        equal = c == want;
    }
    *same = s == ST_OK && equal;
    return s;
}

// The packet of `type` that holds the name: the packets of the type are searched from the last
// one remembered with the name's check value on. The check value folds the case of ASCII letters,
// so without such a packet no name of the type is equal.
static Status find_name(uint8_t type, uint16_t check, const uint16_t* chars, unsigned n, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    uint16_t from = 0;
    for (uint32_t i = st->named_count; i-- > 0 && !from;)
        if (st->named[i].type == type && st->named[i].hash == check) from = st->named[i].id;
    if (!from) return ST_OK;
    Wp6Search q;
    wp6x_begin_packet_search(&q, from);
    Status s = ST_OK;
    for (;;) {
        uint16_t hit = 0;
        HostFile* f = nullptr;
        uint32_t length = 0;
        s = wp6x_find_packet_type(&q, type, &hit, &f, &length);
        if (s != ST_OK || !hit) break;
        if (length != 2u * n + 2u) continue;
        bool same = false;
        s = same_name(f, chars, n, &same);
        if (s != ST_OK) break;
        if (same) {
            *id = hit;
            break;
        }
    }
    Status e = wp6x_end_packet_search(&q);
    return s == ST_OK ? e : s;
}

// A packet holding a name, shared by the references with the same name (letters of either case),
// named by D4/sub.
Status wp6x_named_reference(uint8_t sub, uint8_t type, unsigned max, const uint8_t* text)
{
    Wp6ExportState* st = wx.st;
    uint16_t chars[160];
    unsigned n = name_chars(text, max, chars, max < 160 ? max : 160);
    uint16_t check = name_check(chars, n);
    uint16_t id = 0;
    Status found = find_name(type, check, chars, n, &id);
    if (found != ST_OK) return found;
    st = wx.st;
    if (id) {
        wp6x_add_use(id, 1);
    } else if (!(st->mode & WP6XM_BARE)) {
        if (st->named_count >= st->named_room) {  // the list of names grows
            uint32_t room = st->named_room ? st->named_room * 2 : 16;
            Wp6Named* grown = nullptr;
            Status s = status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(Wp6Named)));
            if (s != ST_OK) return s;
            for (uint32_t i = 0; i < st->named_count; ++i) grown[i] = st->named[i];
            if (st->named) wx.sv->release((void**)&st->named);
            st->named = grown;
            st->named_room = room;
        }
        Status s = wp6x_begin_packet(0, type, 1);
        if (s != ST_OK) return s;
        id = wp6x_current_packet();
        for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wp6x_word(chars[i]);
        if (s == ST_OK) s = wp6x_word(0);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
        st = wx.st;
        st->named[st->named_count++] = Wp6Named{id, type, (uint16_t)n, check};
    }
    wp6x_push_id(id);
    return wp6x_empty_function(WP6_CHARACTER, sub, 0x80);
}

void wp6x_release_names()
{
    Wp6ExportState* st = wx.st;
    if (st->named) wx.sv->release((void**)&st->named);
    st->named_count = st->named_room = 0;
}

// 215/4: a short form is a named reference; a full form (any other first byte, a bracket) gets the
// short form and section in a packet (type 13) and its text in a sub-document that packet names.
Status wp6x_close_authority()
{
    Wp6ExportState* st = wx.st;
    if (!st->toa_open) return ST_OK;
    {
        if (!wp6x_top_subdoc(TK_GROUP_GEN)) return ST_OK;
        st->toa_open = false;
        uint16_t text = 0;
        Status s = wp6x_end_subdoc(&text);
        st = wx.st;
        if (wp6x_current_packet() != st->toa_packet) return s;  // left open inside it: closed at the end
        if (s == ST_OK) s = wp6x_poke_word(st->current, st->toa_at, text);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
        wp6x_push_id(st->toa_packet);
        return wp6x_empty_function(WP6_CHARACTER, 7, 0x80);
    }
}

static Status authority_entry()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    if (st->toa_open) return wp6x_close_authority();
    if (d[0] == ' ' || (st->mode & WP6XM_BARE)) return wp6x_named_reference(7, WP6_PK_AUTHORITY, 54, d + 1);
    uint8_t section = d[0] & 0x0F;
    st->sections_used = (uint16_t)(st->sections_used | 1u << section);
    Status s = wp6x_begin_packet(5, WP6_PK_AUTHORITY, 1);
    if (s != ST_OK) return s;
    st = wx.st;
    st->toa_packet = wp6x_current_packet();
    s = wp6x_word(1);
    st->toa_at = wp6x_tell(st->current);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_text(d + 1, 54, 0, 55, true, false);
    uint8_t v = (uint8_t)(section + 1);
    if (s == ST_OK && v >= 10) s = wp6x_word((uint16_t)('0' + v / 10));
    if (s == ST_OK) s = wp6x_word((uint16_t)('0' + v % 10));
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_begin_subdoc(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 0);
    if (s == ST_OK) wx.st->toa_open = true;
    return s;
}

// ---- kerning, leading, spacing, conditional end of page ------------------------------------------------

// D3/10: the line-spacing ratio (n + base) / (L + base) in 16.16, base the automatic line height.
static Status spacing_ratio(int16_t n)
{
    Wp6ExportState* st = wx.st;
    uint32_t base = st->font_size ? st->font_size / 3u : 0;
    if (base == 0) base = 200;
    int32_t num = n + (int32_t)base, den = st->leading_base + (int32_t)base;
    if (num < 0) num = 0;
    if (den <= 0) den = 1;
    uint32_t whole = (uint32_t)(num / den), rest = (uint32_t)(num % den);
    uint32_t fraction = (uint32_t)(((uint64_t)rest * 65536u + (uint32_t)den / 2) / (uint32_t)den);
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 10, 0);
    if (s == ST_OK) s = wp6x_dword((whole << 16) + fraction);
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status leading()
{
    const uint8_t* d = wx.tk->data;
    int16_t between = (int16_t)(d[0] | d[1] << 8), after = (int16_t)(d[2] | d[3] << 8);
    wx.st->leading_base = between;
    Status s = wp6x_word_function(WP6_PARAGRAPH, 7, (uint16_t)between);
    return s == ST_OK ? spacing_ratio(after) : s;
}

static Status paragraph_spacing()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    uint16_t before = (uint16_t)(d[0] | d[1] << 8);
    int16_t after = (int16_t)(d[2] | d[3] << 8);
    Status s = ST_OK;
    if (before) {
        s = wp6x_begin_function(WP6_CHARACTER, 5, 0);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_word(before);
        if (s == ST_OK) s = wp6x_end_function();
    }
    if (s == ST_OK && after != st->spacing_adjust) {
        st->spacing_adjust = after;
        st->spacing_pending = after != 0;
        s = spacing_ratio(after);
    }
    return s;
}

// At a line end: a pending conditional end of page, and the spacing adjustment of one paragraph.
Status wp6x_line_end(bool spacing_reset)
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    if (spacing_reset && st->spacing_pending) {
        st->spacing_pending = false;
        st->spacing_adjust = 0;
        s = spacing_ratio(0);
    }
    if (s == ST_OK && st->cond_eop_pending) {
        st->cond_eop_pending = false;
        s = wp6x_byte_function(WP6_CHARACTER, 31, st->cond_eop_lines);
    }
    return s;
}

// ---- links --------------------------------------------------------------------------------------------

// A counted text (a length byte, then the bytes) as mapped characters in words.
static Status counted_words(const uint8_t* at, unsigned room, bool count_first)
{
    unsigned n = at[0] < room ? at[0] : room;
    Status s = count_first ? wp6x_word((uint16_t)(n + 1)) : (Status)ST_OK;
    for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wp6x_word(wx.sv->map_char_in(wx.cc, at[1 + i]));
    return s == ST_OK ? wp6x_word(0) : s;
}

static Status link_end_function()
{
    Wp6ExportState* st = wx.st;
    if (st->link_depth == 0) return ST_OK;
    --st->link_depth;
    if (st->link_depth > 1) return ST_OK;
    wp6x_push_id(st->link_packets[st->link_depth]);
    return wp6x_empty_function(WP6_CHARACTER, 59, 0x81);
}

// Closes every link still open (before another starts, and at the end).
Status wp6x_close_links()
{
    Status s = ST_OK;
    while (wx.st->link_depth && s == ST_OK) s = link_end_function();
    return s;
}

// 210/13: the file the data came from (packet type 7) and the range taken from it.
static Status file_link()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    Status s = ST_OK;
    if (!(st->mode & WP6XM_IN_TABLE)) s = wp6x_close_links();
    if (s != ST_OK) return s;
    st = wx.st;
    uint8_t level = st->link_depth++;
    if (level >= 2 || (st->mode & WP6XM_BARE)) return ST_OK;
    s = wp6x_begin_packet(0, WP6_PK_FILE_NAME, 2);
    if (s != ST_OK) return s;
    uint16_t id = wp6x_current_packet();
    s = counted_words(d + offsetof(FileLinkRecord, file_name_length), sizeof(FileLinkRecord::file_name), false);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wx.st->link_packets[level] = id;
    wp6x_push_id(id);
    auto w = [d](unsigned off) { return (uint16_t)(d[off] | d[off + 1] << 8); };
    s = wp6x_begin_function(WP6_CHARACTER, 58, 0x81);
    if (s == ST_OK) s = wp6x_word(w(2));
    if (s == ST_OK) s = wp6x_word(w(4));
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_byte(d[1] == 0 ? 2 : 1);
    bool named = d[offsetof(FileLinkRecord, range_name_length)] != 0;
    if (s == ST_OK) s = wp6x_byte(named ? d[0] : 2);
    if (s == ST_OK) {
        if (named) s = counted_words(d + offsetof(FileLinkRecord, range_name_length), sizeof(FileLinkRecord::range_name), true);
        else s = counted_words(d + offsetof(FileLinkRecord, cell_range_length), sizeof(FileLinkRecord::cell_range), true);
    }
    if (s == ST_OK) s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(w(8));
    if (s == ST_OK) s = wp6x_word(w(10));
    if (s == ST_OK) s = wp6x_word((uint16_t)(w(12) + 0x8000));
    return s == ST_OK ? wp6x_end_function() : s;
}

// 210/15: the link's settings (packet type 116) and its name (type 115), named by E1/0.
static Status dde_link()
{
    Wp6ExportState* st = wx.st;
    if (st->mode & WP6XM_BARE) return ST_OK;
    const uint8_t* d = wx.tk->data;
    const DdeLinkRecord* r = (const DdeLinkRecord*)d;
    Status s = wp6x_begin_packet(0, WP6_PK_DDE_DATA, 1);
    if (s != ST_OK) return s;
    uint16_t data = wp6x_current_packet();
    s = wp6x_byte(d[2]);
    if (s == ST_OK) s = wp6x_zeros(2);
    for (unsigned i = 3; i < 9 && s == ST_OK; ++i) s = wp6x_byte(d[i]);
    if (s == ST_OK) s = wp6x_text((const uint8_t*)r->link_name, sizeof r->link_name, 128, 128, false, false);
    // The link's text area: the record's text, the rest of the area zero.
    for (unsigned i = 0; i < 384 && s == ST_OK; ++i) s = wp6x_byte(i < sizeof r->link_text ? (uint8_t)r->link_text[i] : 0);
    if (s == ST_OK) s = wp6x_zeros(64);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    s = wp6x_begin_packet(1, WP6_PK_DDE_NAME, 2);
    if (s != ST_OK) return s;
    uint16_t name = wp6x_current_packet();
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(data);
    if (s == ST_OK) s = wp6x_word(0x9800);
    if (s == ST_OK) s = wp6x_text((const uint8_t*)r->link_name, sizeof r->link_name, 0, 128, true, false);
    e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wx.st->dde_packet = name;
    wp6x_push_id(name);
    s = wp6x_begin_function(WP6_PLATFORM, 0, 0x81);
    if (s == ST_OK) s = wp6x_zeros(4);
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status dde_end()
{
    Wp6ExportState* st = wx.st;
    if (!st->dde_packet) return ST_OK;
    wp6x_push_id(st->dde_packet);
    Status s = wp6x_begin_function(WP6_PLATFORM, 1, 0x81);
    if (s == ST_OK) s = wp6x_zeros(4);
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_mark(uint8_t code, uint8_t sub)
{
    switch (code) {
    case TK_GROUP_DISP: return sub == TK_DISP_DATE ? date() : (Status)ST_OK;
    case TK_GROUP_MISC:
        switch (sub) {
        case TK_MISC_PRINTER_CMD: return printer_command();
        case TK_MISC_KERNING: return wp6x_byte_function(WP6_CHARACTER, 22, wx.tk->data[0]);
        case TK_MISC_LEADING: return leading();
        case TK_MISC_COND_EOP:
            wx.st->cond_eop_lines = wx.tk->data[0];
            wx.st->cond_eop_pending = true;
            return ST_OK;
        default: return ST_OK;
        }
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) return paragraph_spacing();
        return sub == TK_MARK_BOOKMARK ? bookmark() : (Status)ST_OK;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_TOA_ENTRY) return authority_entry();
        return sub == TK_GEN_TARGET ? wp6x_named_reference(8, WP6_PK_TARGET, 32, wx.tk->data) : (Status)ST_OK;
    case TK_GROUP_DEF:
        switch (sub) {
        case TK_DEF_FILE_LINK: return file_link();
        case TK_DEF_LINK_END: return link_end_function();
        case TK_DEF_DDE_LINK: return dde_link();
        case TK_DEF_DDE_END: return dde_end();
        default: return ST_OK;
        }
    default: return ST_OK;
    }
}
