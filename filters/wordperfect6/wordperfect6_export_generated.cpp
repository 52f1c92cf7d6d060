// wordperfect6_export_generated.cpp - generated text and displayed values: marks, index entries,
// references and targets, sub-documents, endnote placement, dates, paragraph numbers, overstrikes.
#include <stddef.h>

#include "token_records_text.h"
#include "wp6_export.h"

// A record text in the body: 0xC0 n s 0xC0 is a character of set s, attribute codes are dropped.
static Status record_text(const uint8_t* t, unsigned max)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < max && t[i] && s == ST_OK; ++i) {
        if (t[i] == 0xC0 && i + 3 < max) {
            s = wx_char(t[i + 1], t[i + 2]);
            i += 3;
        } else if ((t[i] == 0xC3 || t[i] == 0xC4) && i + 2 < max) {
            i += 2;
        } else if (t[i] >= 0x20) {
            s = wx_text_byte(t[i]);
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
            s = wx_word((uint16_t)(t[i + 2] << 8 | t[i + 1]));
            i += 3;
        } else if ((t[i] == 0xC3 || t[i] == 0xC4) && i + 2 < max) {
            i += 2;
        } else {
            s = wx_word(t[i]);
        }
    }
    return s == ST_OK ? wx_word(0) : s;
}

// A packet of one type holding a text, named by a function without data.
static Status text_packet_function(uint8_t type, uint8_t code, uint8_t sub, const uint8_t* t, unsigned max,
                                   bool lead_word)
{
    Status s = wx_begin_packet(0, type, 1);
    uint16_t id = wx_current_packet();
    if (s == ST_OK && lead_word) s = wx_word(0);
    if (s == ST_OK) s = wide_record_text(t, max);
    Status e = wx_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wx_push_id(id);
    return wx_empty_function(code, sub, 0);
}

static Status mark(uint8_t sub, uint8_t kind)
{
    bool numbered = (kind & 0x20) != 0;  // a list entry: its list number in the low bits
    Status s;
    if (numbered) {
        s = wx_begin_function(WP6_CHARACTER, sub == TK_GEN_MARK_BEGIN ? 12 : 13, 1);
        uint8_t n = (uint8_t)((kind & 0x0F) + 1);
        if (s == ST_OK && n >= 10) s = wx_word((uint16_t)('0' + n / 10));
        if (s == ST_OK) s = wx_word((uint16_t)('0' + n % 10));
        if (s == ST_OK) s = wx_word(0);
    } else {
        s = wx_begin_function(WP6_CHARACTER, sub == TK_GEN_MARK_BEGIN ? 10 : 11, 1);
        if (s == ST_OK) s = wx_byte(kind & 7);
        if (s == ST_OK) s = wx_word(0);
    }
    return s == ST_OK ? wx_end_function() : s;
}

static Status subdocument(uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    uint16_t n = wx.tk->length;
    if (n > sizeof(SubdocRecord) - 1) n = sizeof(SubdocRecord) - 1;
    Status s = wx_begin_packet(0, WP6_PK_SUBDOC_NAME, 1);
    uint16_t id = wx_current_packet();
    for (uint16_t i = 0; i < n && d[1 + i] && s == ST_OK; ++i) s = wx_word(d[1 + i]);
    if (s == ST_OK) s = wx_word(0);
    Status e = wx_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wx_push_id(id);
    uint8_t fn = sub == TK_GEN_SUBDOC ? 9 : sub == TK_GEN_SUBDOC_BEGIN ? 14 : 15;
    s = wx_begin_function(WP6_CHARACTER, fn, fn == 9 ? 0 : 1);
    if (s == ST_OK) s = wx_word(0);
    if (s == ST_OK && fn != 9) s = wx_byte(0);
    return s == ST_OK ? wx_end_function() : s;
}

// The reference's target name in the group, the text it shows in the body between the pair.
static Status reference(const ReferenceRecord* r)
{
    static const uint8_t SUB[5] = {4, 12, 14, 16, 2};
    uint8_t sub = r->kind < 5 ? SUB[r->kind] : 4;
    Status s = wx_begin_function(WP6_CROSSREF, sub, 3);
    if (s == ST_OK) s = wide_record_text((const uint8_t*)r->target, sizeof r->target);
    if (s == ST_OK) s = wx_end_function();
    if (s == ST_OK) s = record_text((const uint8_t*)r->shown, sizeof r->shown);
    return s == ST_OK ? wx_empty_function(WP6_CROSSREF, (uint8_t)(sub + 1), 3) : s;
}

Status wx_generated(uint8_t code, uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    if (code == TK_GROUP_GEN) {
        switch (sub) {
        case TK_GEN_MARK_BEGIN:
        case TK_GEN_MARK_END: return mark(sub, d[0]);
        case TK_GEN_INDEX_ENTRY: {
            Status s = wx_begin_packet(0, WP6_PK_INDEX_ENTRY, 1);
            uint16_t id = wx_current_packet();
            if (s == ST_OK) s = wx_word(0);
            if (s == ST_OK) s = wide_record_text(d + offsetof(IndexEntry, heading), sizeof(IndexEntry::heading));
            if (s == ST_OK) s = wide_record_text(d + offsetof(IndexEntry, subheading), sizeof(IndexEntry::subheading));
            Status e = wx_end_packet();
            if (s == ST_OK) s = e;
            if (s != ST_OK) return s;
            wx_push_id(id);
            return wx_empty_function(WP6_CHARACTER, 6, 0);
        }
        case TK_GEN_ENDNOTE_PLACE: {
            Status s = wx_empty_function(WP6_PARAGRAPH, 20, 3);
            return s == ST_OK ? wx_empty_function(WP6_PARAGRAPH, 21, 3) : s;
        }
        case TK_GEN_REFERENCE: return reference((const ReferenceRecord*)d);
        case TK_GEN_TARGET: return text_packet_function(WP6_PK_TARGET, WP6_CHARACTER, 8, d, 32, false);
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
            Status s = wx_empty_function(WP6_CHARACTER, 32, 3);
            return s == ST_OK ? wx_empty_function(WP6_CHARACTER, 33, 3) : s;
        }
        case TK_DISP_PARANUM: {
            Status s = wx_begin_function(WP6_CHARACTER, 50, 3);
            if (s == ST_OK) s = wx_word(0);
            if (s == ST_OK) s = wx_byte(d[0] & PARANUM_LEVEL_MASK);
            if (s == ST_OK) s = wx_byte(d[0] >> 7);
            if (s == ST_OK) s = wx_end_function();
            if (s == ST_OK) s = record_text(d + offsetof(ParagraphNumber, text), sizeof(ParagraphNumber::text));
            return s == ST_OK ? wx_empty_function(WP6_CHARACTER, 51, 3) : s;
        }
        case TK_DISP_OVERSTRIKE: {
            uint16_t n = wx.tk->length < 32 ? wx.tk->length : 32;
            Status s = wx_begin_function(WP6_CHARACTER, 41, 0);
            for (uint16_t i = 0; i < n && s == ST_OK; ++i) {
                if (d[i] == 0xC0 && i + 3 < n) {
                    s = wx_word((uint16_t)(d[i + 2] << 8 | d[i + 1]));
                    i += 3;
                } else {
                    s = wx_word(d[i]);
                }
            }
            if (s == ST_OK) s = wx_word(0);
            return s == ST_OK ? wx_end_function() : s;
        }
        case TK_DISP_PAGENUM: {
            Status s = wx_empty_function(WP6_CHARACTER, 64, 3);
            return s == ST_OK ? wx_empty_function(WP6_CHARACTER, 65, 3) : s;
        }
        default: return ST_OK;
        }
    }
    if (code == TK_GROUP_MISC && sub == TK_MISC_CODE_REF) {
        Status s = wx_begin_function(WP6_CHARACTER, 62, 3);
        if (s == ST_OK) s = wx_byte(d[1]);
        if (s == ST_OK) s = wx_byte(d[0]);
        if (s == ST_OK) s = wx_end_function();
        return s == ST_OK ? wx_empty_function(WP6_CHARACTER, 63, 3) : s;
    }
    return ST_OK;
}
