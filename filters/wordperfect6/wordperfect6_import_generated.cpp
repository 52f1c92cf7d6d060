// wordperfect6_import_generated.cpp - generated text and displayed values: marks, list definitions,
// index and authority entries, references and targets, sub-documents, dates, paragraph numbers.
#include <stddef.h>

#include "token_records_text.h"
#include "wp6_charmap.h"
#include "wp6_import.h"

// The characters of the codes from `from` up to the group (code, closing sub) in the neutral
// encoding of data records: set 0 as bytes, others as 0xC0 number set 0xC0 while they end before
// `ext_room`; at most `room` bytes at data offset `off`. Returns the position after the closing group,
// or `from` when the span has none (the text is then taken as ordinary text).
static uint32_t bracket_text(uint32_t from, uint32_t limit, uint8_t code, uint8_t closing, uint32_t off,
                             uint16_t room, uint16_t ext_room, uint16_t* count)
{
    uint16_t n = 0;
    uint32_t p = from;
    *count = 0;
    // The closing group first (a search remembered for the groups that follow): without it there
    // is nothing to collect.
    uint32_t after = wp6_skip_to(from, limit, code, closing);
    if (after == from) return from;
    while (p < limit) {
        uint8_t c = wp6_byte_at(p);
        uint16_t ch = 0xFFFF;
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, limit, &g, &bad)) return from;
            if (g.code == code && g.sub == closing) {
                *count = n;
                return g.end;
            }
            p = g.end;
            continue;
        }
        if (c >= 0xF0) {
            if (c == WP6_EXT_CHAR) ch = wp6_map_char(wp6_byte_at(p + 2), wp6_byte_at(p + 1));
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            if (c > 0 && c < 0x80) {
                const uint8_t* e = wp6.st->char_map[c - 1];
                ch = wp6_map_char(e[1], e[0]);
            } else if (c == WP6_SPACE || c == WP6_HARD_SPACE) {
                ch = ' ';
            } else if (c == WP6_HYPHEN) {
                ch = '-';
            }
            ++p;
        }
        if (ch == 0xFFFF) continue;
        uint8_t set = (uint8_t)(ch >> 8), num = (uint8_t)ch;
        if (set == 0) {
            if (num >= 0x20 && num < 0x80 && n < room) wp6_set8(off + n++, num);
        } else if (n + 4 <= ext_room) {
            wp6_set8(off + n, 0xC0);
            wp6_set8(off + n + 1, num);
            wp6_set8(off + n + 2, set);
            wp6_set8(off + n + 3, 0xC0);
            n = (uint16_t)(n + 4);
        }
    }
    return from;
}

// The number of a list (kind 1) or a table-of-authorities section (kind 3), by its definition packet:
// a packet seen before keeps its number, a new one takes the next.
static uint8_t list_number(uint16_t id, bool section)
{
    Wp6ImportState* st = wp6.st;
    uint16_t* ids = section ? st->section_ids : st->list_ids;
    uint8_t* count = section ? &st->section_count : &st->list_count;
    uint8_t cap = section ? WP6_MAX_SECTIONS : WP6_MAX_LISTS;
    for (uint8_t i = 0; i < *count; ++i)
        if (ids[i] == id) return i;
    if (*count >= cap) return (uint8_t)(cap - 1);
    ids[*count] = id;
    return (*count)++;
}

// D3/22: the definition of a table of contents, a list, an index or a table of authorities.
static Status list_definition(const Wp6Group* g)
{
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    uint16_t a = wp6_u16(&pk);
    if (a > 6) return ST_OK;
    uint16_t ids[6] = {0};
    for (uint16_t i = 0; i < a; ++i) ids[i] = wp6_u16(&pk);
    uint8_t kind = wp6_u8(&pk);
    switch (kind) {
    case 0: {  // table of contents: one byte per level shows how its page numbers are given
        uint8_t levels = a >= 2 ? (uint8_t)(a - 1) : 1;
        if (levels > 5) levels = 5;
        wp6_set8(0, (uint8_t)(levels - 1));
        uint8_t last = 0;
        for (uint8_t i = 0; i < levels; ++i) wp6_set8(1 + i, last = wp6_u8(&pk));
        if (wp6_u8(&pk) & 0x08) wp6_set8(levels, (uint8_t)(last | 0x10));
        break;
    }
    case 1:
        wp6_set8(1, wp6_u8(&pk));
        wp6_set8(0, (uint8_t)(GEN_KIND_LIST | list_number(wp6_first_id(g), false)));
        break;
    case 2: {
        wp6_set8(1, wp6_u8(&pk));
        Wp6Cursor file;
        // With four ids the first two name the heading and subheading styles and the third the
        // concordance file; a shorter list names the file second. Only a file-name packet is one.
        uint8_t type = 0;
        uint16_t file_id = a >= 4 ? ids[2] : a >= 2 ? ids[1] : 0;
        bool concordance = file_id && wp6_packet(file_id, &file, &type) && type == WP6_PK_FILE_NAME;
        wp6_set8(0, concordance ? GEN_KIND_INDEX + 1 : GEN_KIND_INDEX);
        unsigned i = 0;
        for (; concordance && i < sizeof(ListDefinition::concordance) - 1; ++i) {
            uint16_t ch = wp6_u16(&file);
            if (ch == 0 || file.overrun) break;
            wp6_set8(offsetof(ListDefinition, concordance) + i, (uint8_t)ch);
        }
        wp6.tk->length = (uint16_t)i;  // the token's length counts the file name's bytes
        break;
    }
    case 3: {
        uint8_t b = wp6_u8(&pk);
        uint8_t v = (uint8_t)((b == 4 ? 2 : 0) + (a > 1 ? 16 : 0));
        wp6_set8(1, (uint8_t)(v | (wp6_u8(&pk) & 1)));
        wp6_set8(0, (uint8_t)(GEN_KIND_TOA | list_number(wp6_first_id(g), true)));
        break;
    }
    default: return ST_OK;
    }
    return wp6_emit(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof(ListDefinition));
}

// D4/6: an index entry, heading and subheading.
static Status index_entry(const Wp6Group* g)
{
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    wp6_skip(&pk, 2u * wp6_u16(&pk));
    wp6_text_field(&pk, offsetof(IndexEntry, heading), sizeof(IndexEntry::heading) - 1);
    wp6_text_field(&pk, offsetof(IndexEntry, subheading), sizeof(IndexEntry::subheading) - 1);
    return wp6_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof(IndexEntry));
}

// D4/7: a table-of-authorities entry: the short form, and a full form whose text is converted
// inside the bracket.
static Status authority_entry(const Wp6Group* g)
{
    Wp6Cursor pk;
    if (!wp6_packet(wp6_first_id(g), &pk)) return ST_OK;
    Wp6Cursor start = pk;
    const uint32_t short_form = offsetof(ToaEntryRecord, short_form);
    const uint16_t room = sizeof(ToaEntryRecord::short_form) - 1;
    if (wp6_u16(&pk) != 1) {
        wp6_set8(0, ' ');
        wp6_text_field(&start, short_form, room);
        return wp6_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, sizeof(ToaEntryRecord));
    }
    uint16_t full = wp6_u16(&pk);
    wp6_text_field(&pk, short_form, room);
    wp6_set8(0, (uint8_t)(GEN_KIND_TOA | list_number(full, true)));
    Status s = wp6_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, sizeof(ToaEntryRecord));
    if (s == ST_OK) s = wp6_convert_packet(full);
    if (s == ST_OK) s = wp6_emit(TK_GROUP_GEN, TK_GEN_TOA_ENTRY, 0);
    return s;
}

// D4/9, D4/14, D4/15: a sub-document, its begin and its end: the file name's low bytes.
static Status subdoc(const Wp6Group* g, uint8_t sub)
{
    Wp6Cursor pk;
    uint16_t n = 0;
    wp6_set8(0, 1);
    if (wp6_packet(wp6_first_id(g), &pk)) {
        uint32_t chars = (pk.end - pk.pos) / 2;
        for (uint32_t i = 0; i < chars && n < sizeof(SubdocRecord) - 1; ++i) {
            uint8_t b = (uint8_t)wp6_u16(&pk);
            if (b == 0) break;
            wp6_set8(1u + n++, b);
        }
    }
    wp6.tk->length = n;
    return wp6_emit(TK_GROUP_GEN, sub, sizeof(SubdocRecord));
}

// D5: a reference: the target's name, and the text shown up to the closing group.
Status wp6_reference(Wp6Group* g)
{
    static const uint8_t KIND[8] = {0xFF, 4, 0, 0xFF, 0xFF, 0xFF, 1, 2};
    if (g->sub & 1) return ST_OK;  // a closing group met alone
    uint8_t kind = g->sub / 2 < 8 ? KIND[g->sub / 2] : 0xFF;
    if (kind == 0xFF) return ST_OK;
    uint16_t shown;
    uint32_t after = bracket_text(g->end, g->limit, WP6_CROSSREF, (uint8_t)(g->sub + 1),
                                  offsetof(ReferenceRecord, shown), sizeof(ReferenceRecord::shown) - 1, 76, &shown);
    if (after == g->end) {
        wp6.sv->clear_memory(wp6_data(), sizeof(ReferenceRecord));
        return ST_OK;  // no closing group: the text stays ordinary text
    }
    g->end = after;
    wp6_set8(0, kind);
    Wp6Cursor c = wp6_fixed(g);
    wp6_text_field(&c, offsetof(ReferenceRecord, target), sizeof(ReferenceRecord::target) - 1);
    return wp6_emit(TK_GROUP_GEN, TK_GEN_REFERENCE, sizeof(ReferenceRecord));
}

// D4/32: a date field in the remembered format; the date text the file shows is stale and dropped.
static Status date(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint16_t n = 0;
    if (st->date_format_end > st->date_format_pos) {
        Wp6Cursor c = wp6_cursor(st->date_format_pos, st->date_format_end);
        n = wp6_text_field(&c, 0, sizeof(DateFormat) - 1);
    }
    if (n == 0) {
        static const char DEFAULT_FORMAT[] = "3 1, 4";
        for (unsigned i = 0; DEFAULT_FORMAT[i]; ++i) wp6_set8(i, (uint8_t)DEFAULT_FORMAT[i]);
    }
    g->end = wp6_skip_to(g->end, g->limit, WP6_CHARACTER, 33);
    return wp6_emit(TK_GROUP_DISP, TK_DISP_DATE, sizeof(DateFormat));
}

// D4/50: a paragraph number: its level and the number's text up to D4/51.
static Status paragraph_number(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 2);
    uint8_t level = wp6_u8(&c);
    if (wp6_u8(&c) & 0x01) level |= PARANUM_AUTOMATIC;
    uint16_t n;
    uint32_t after = bracket_text(g->end, g->limit, WP6_CHARACTER, 51, offsetof(ParagraphNumber, text),
                                  sizeof(ParagraphNumber::text) - 1, sizeof(ParagraphNumber::text) - 1, &n);
    if (after != g->end) g->end = after;
    else wp6.sv->clear_memory(wp6_data(), sizeof(ParagraphNumber));  // the text stays ordinary text
    wp6_set8(0, level);
    Wp6ImportState* st = wp6.st;
    if (st->outline_active && st->cx.node_count == 0) {
        // Outline mode on before the number; its record waits in the token data meanwhile.
        uint8_t* d = wp6_data();
        uint8_t keep = d[0];
        d[0] = 1;
        Status s = wp6_emit(TK_GROUP_MISC, TK_MISC_OUTLINE_ON, 0);
        wp6_data()[0] = keep;
        if (s != ST_OK) return s;
    }
    return wp6_emit(TK_GROUP_DISP, TK_DISP_PARANUM, sizeof(ParagraphNumber));
}

Status wp6_generated_group(Wp6Group* g)
{
    Wp6Cursor c = wp6_fixed(g);
    if (g->code == WP6_PARAGRAPH) return g->sub == 22 ? list_definition(g) : (Status)ST_OK;
    switch (g->sub) {
    case 6: return index_entry(g);
    case 7: return authority_entry(g);
    case 8: {
        // The name is in the packet the group names, or else in the group itself.
        Wp6Cursor pk;
        if (wp6_packet(wp6_first_id(g), &pk)) c = pk;
        uint16_t n = wp6_text_field(&c, 0, 31);
        wp6.tk->length = (uint16_t)(n + 1);
        return wp6_emit(TK_GROUP_GEN, TK_GEN_TARGET, 32);
    }
    case 9: return subdoc(g, TK_GEN_SUBDOC);
    case 14: return subdoc(g, TK_GEN_SUBDOC_BEGIN);
    case 15: return subdoc(g, TK_GEN_SUBDOC_END);
    case 10:
    case 11:
        wp6_set8(0, wp6_u8(&c));
        return wp6_emit(TK_GROUP_GEN, g->sub == 10 ? TK_GEN_MARK_BEGIN : TK_GEN_MARK_END, 1);
    case 12:
    case 13:
        wp6_set8(0, (uint8_t)(GEN_KIND_LIST | list_number(wp6_first_id(g), false)));
        return wp6_emit(TK_GROUP_GEN, g->sub == 12 ? TK_GEN_MARK_BEGIN : TK_GEN_MARK_END, 1);
    case 32: return date(g);
    case 34:  // a 16-bit language (two letters), then the format's characters
        wp6.st->date_format_pos = g->fixed_size >= 2 ? g->fixed + 2 : g->fixed + g->fixed_size;
        wp6.st->date_format_end = g->fixed + g->fixed_size;
        return ST_OK;
    case 41: {
        uint16_t n = wp6_text_field(&c, 0, 30);
        wp6.tk->length = n;
        return wp6_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, 32);
    }
    case 50: return paragraph_number(g);
    case 62: {
        uint8_t first = wp6_u8(&c), second = wp6_u8(&c);
        wp6_set8(0, second);
        wp6_set8(1, first);
        g->end = wp6_skip_to(g->end, g->limit, WP6_CHARACTER, 63);
        return wp6_emit(TK_GROUP_MISC, TK_MISC_CODE_REF, 2);
    }
    default: return ST_OK;
    }
}
