// wordperfect6_import_outline.cpp - outline definitions: the numbering of the eight outline levels
// from an outline packet's level texts, and the level numbers that a definition starts from.
#include "wp6_charmap.h"
#include "wp6_import.h"

enum : uint8_t { LEVELS = 8, NAME_AT = 66, START_AT = 48, FLAGS_AT = 64 };

// Built-in outline names by style number 45..50.
static const char* const BUILT_IN[6] = {"Paragraph", "Outline", "Legal", "Bullets", "Headings", "Legal 2"};

const char* wp6_outline_name(uint8_t number) { return number >= 45 && number <= 50 ? BUILT_IN[number - 45] : ""; }

static bool is_letter(uint16_t ch)
{
    uint8_t b = (uint8_t)ch;
    return (ch >> 8) == 0 && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'));
}

// A numbering style character of a level text: 0/1 the number, A/a letters, I/i roman numerals;
// a letter next to another letter belongs to a word.
static bool is_style(const uint16_t* t, unsigned n, unsigned i)
{
    uint16_t ch = t[i];
    if (ch == '0' || ch == '1') return true;
    if (ch != 'A' && ch != 'a' && ch != 'I' && ch != 'i') return false;
    return !(i > 0 && is_letter(t[i - 1])) && !(i + 1 < n && is_letter(t[i + 1]));
}

static uint16_t out_char(uint16_t ch)
{
    if ((ch >> 8) == 0) return ch ? ch : ' ';
    uint16_t b = wp6.sv->map_char_out(wp6.cc, (uint8_t)(ch >> 8), (uint8_t)ch);
    return b ? b : ' ';
}

// Builds the definition from outline packet `id` and puts 210/2.
static Status send_definition(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    NumberingDefinition* d = (NumberingDefinition*)wp6_data();
    Wp6Cursor pk;
    if (wp6_packet(id, &pk)) {
        uint32_t base = pk.pos;
        uint16_t ids = wp6_u16(&pk);
        wp6_skip(&pk, 2u * ids);
        uint32_t head = pk.pos;  // flag byte, 0xFFFF, eight level bytes, description offset, level offsets, name
        uint8_t flags = wp6_byte_at(head);
        uint32_t name = head + 29;
        if (!(flags & 0x04)) {
            if (flags & 0x02) {
                uint8_t number = (uint8_t)(wp6_byte_at(name) & 0x7F);
                const char* n = number >= 45 && number <= 50 ? BUILT_IN[number - 45] : "";
                for (unsigned i = 0; n[i] && i < 18; ++i) wp6_set8(NAME_AT + i, (uint8_t)n[i]);
            } else {
                Wp6Cursor c = wp6_cursor(name, pk.end);
                wp6_text_field(&c, NAME_AT, 17);
            }
        }
        uint16_t prev_style = 0, prev_suffix = 0;
        for (unsigned level = 0; level < LEVELS; ++level) {
            uint16_t at = wp6_word_at(head + 13 + 2 * level);
            Wp6Cursor c = wp6_cursor(base + at, pk.end);
            uint16_t t[24];
            unsigned n = 0;
            while (n < 24 && at) {
                uint16_t raw = wp6_u16(&c);
                if (raw == 0 || c.overrun) break;
                t[n++] = wp6_map_char((uint8_t)(raw >> 8), (uint8_t)raw);
            }
            unsigned styles[24], k = 0;
            for (unsigned i = 0; i < n; ++i)
                if (is_style(t, n, i)) styles[k++] = i;
            uint16_t* slot = &d->level_chars[3 * level];
            if (k == 0) {  // a bullet or a fixed text: its first character alone
                if (n) slot[0] = 0, slot[1] = (uint8_t)t[0], slot[2] = (uint8_t)(t[0] >> 8);
                prev_style = 0;
                continue;
            }
            unsigned own = styles[k - 1];
            if (level > 0 && k > 1) {
                // Compound: the style characters before the level's own stand for the levels above.
                d->level_flags |= (uint8_t)(1u << level);
                unsigned m = k - 1 < level ? k - 1 : level;
                bool number = false;
                for (unsigned j = k - 1 - m; j < k - 1; ++j) number = number || t[styles[j]] == '0' || t[styles[j]] == '1';
                for (unsigned j = level - m; number && j < level; ++j) {
                    uint16_t* up = &d->level_chars[3 * j];
                    if (!up[0]) continue;
                    if (up[1] == 'I') up[1] = 'X';
                    if (up[1] == 'i') up[1] = 'x';
                }
            }
            uint16_t style = t[own] == '0' ? '1' : t[own];
            uint16_t prefix = own > 0 ? out_char(t[own - 1]) : ' ';
            uint16_t suffix = own + 1 < n ? out_char(t[own + 1]) : ' ';
            if (prev_style && prefix == prev_suffix) prefix = ' ';
            slot[0] = prefix, slot[1] = style, slot[2] = suffix;
            prev_style = style, prev_suffix = suffix;
        }
    }
    for (unsigned i = 0; i < LEVELS; ++i) {
        wp6_set16(START_AT + 2 * i, st->outline_numbers[i]);
        st->outline_numbers[i] = 0xFFFF;
    }
    if (st->cx.node_count == 0) st->outline_active = true;  // outline levels in the text switch outlines on
    return wp6_emit(TK_GROUP_DEF, TK_DEF_PARANUM, sizeof(NumberingDefinition));
}

// D3/14 the outline definition and D8/6 the level numbers it starts from, sent once for a run of both.
Status wp6_outline_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    if (g->code == WP6_NUMBER_SET) {
        if (wp6_no_prefix()) return ST_OK;
        uint8_t n = wp6_u8(&c), first = wp6_u8(&c);
        for (unsigned i = 0; i < n && !c.overrun; ++i) {
            uint16_t v = wp6_u16(&c);
            if (first + i < LEVELS) st->outline_numbers[first + i] = v;
        }
    } else if (wp6_no_prefix()) {
        // A file without a prefix holds the definition in the group itself.
        uint8_t flags = wp6_u8(&c);
        if (!(flags & 0x04)) wp6_skip(&c, 1);
        NumberingDefinition* d = (NumberingDefinition*)wp6_data();
        for (unsigned i = 0; i < 24; ++i) d->level_chars[i] = wp6_u8(&c);
        for (unsigned i = 0; i < LEVELS; ++i) wp6_set16(START_AT + 2 * i, wp6_u16(&c));
        wp6_set8(FLAGS_AT, wp6_u8(&c));
        wp6_set8(FLAGS_AT + 1, wp6_u8(&c));
        return wp6_emit(TK_GROUP_DEF, TK_DEF_PARANUM, sizeof(NumberingDefinition));
    } else {
        st->outline_id = wp6_first_id(g);
    }
    uint32_t p = g->end;
    if (p + 2 <= g->limit) {
        uint8_t code = wp6_byte_at(p), sub = wp6_byte_at(p + 1);
        if ((code == WP6_PARAGRAPH && sub == 14) || (code == WP6_NUMBER_SET && sub == 6)) return ST_OK;
    }
    return send_definition(st->outline_id);
}
