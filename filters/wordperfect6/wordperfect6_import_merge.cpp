// wordperfect6_import_merge.cpp - merge programming codes (group DE): single codes, paired commands
// whose arguments are separated by ';' in the document and by '~' in the token stream.
#include "wp6_import.h"

namespace {

// 222 sub-codes of the single merge codes 0..32 (0: the code writes 222/44 and a "~").
const uint8_t SINGLE[33] = {33, 34, 36, 37, 0,  46, 100, 0,  48, 1,  49, 50, 51, 52, 53, 71, 72,
                            77, 78, 79, 81, 74, 82, 83, 84, 85, 86, 87, 99, 74, 0,  0,  0};

// Paired commands by start sub-function (48, 50, ... 148): 222 sub-code and argument count;
// NONE: the command counts as sub-function 68 (sub-code 44, 99 arguments).
enum : uint8_t { NONE = 0xFF };
const uint8_t PAIRED[51][2] = {
    {32, 2}, {35, 1}, {NONE, 0}, {38, 1}, {1, 1},  {40, 1}, {42, 1}, {41, 1}, {43, 2}, {1, 99},  {44, 1},
    {45, 1}, {47, 1}, {NONE, 0}, {54, 1}, {98, 99}, {NONE, 0}, {55, 4}, {NONE, 0}, {91, 2}, {57, 1}, {58, 1},
    {59, 1}, {60, 1}, {61, 1}, {1, 99}, {62, 0}, {63, 1}, {64, 2}, {65, 1}, {67, 99}, {70, 1}, {69, 1},
    {68, 1}, {73, 1}, {75, 1}, {76, 1}, {80, 1}, {95, 1}, {97, 1}, {NONE, 0}, {89, 1}, {88, 1}, {66, 3},
    {90, 1}, {NONE, 0}, {NONE, 0}, {92, 1}, {93, 1}, {94, 1}, {NONE, 0}};

Status tilde() { return wp6_append_text('~'); }

Status put_command(uint8_t k)
{
    Status s = wp6_flush_text();
    return s == ST_OK ? wp6_emit(TK_GROUP_MERGE, k, 0) : s;
}

// 222/44 and the "~" that stands for its empty argument.
Status field_end()
{
    Status s = put_command(44);
    if (s == ST_OK) s = tilde();
    return s == ST_OK ? wp6_flush_text() : s;
}

// The next merge group at nesting level 0 from `from` (passing the one that starts there when
// asked); the span's end when there is none.
uint32_t next_merge_group(uint32_t from, uint32_t limit, uint8_t sub, bool any, bool pass_first)
{
    int level = 0;
    uint32_t p = from;
    bool first = pass_first;
    while (p < limit) {
        uint8_t c = wp6_byte_at(p);
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, limit, &g, &bad)) return limit;
            if (g.code == WP6_MERGE) {
                if (!first && level == 0 && (any || g.sub == sub)) return p;
                if (g.sub >= 48) level += (g.sub & 1) ? -1 : 1;
                if (g.sub == 54 || g.sub == 82 || g.sub == 90 || g.sub == 92 || g.sub == 94 || g.sub == 96 ||
                    g.sub == 146)
                    ++level;
                if (g.sub == 9 || g.sub == 11 || g.sub == 12 || g.sub == 14) --level;
                if (level < 0) level = 0;
            }
            p = g.end;
        } else if (c >= 0xF0) {
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            ++p;
        }
        first = false;
    }
    return limit;
}

}  // namespace

Status wp6_merge_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint8_t sub = g->sub;
    Status s = ST_OK;
    if (sub <= 32) {
        uint8_t k = SINGLE[sub];
        if (sub == 9) s = tilde();
        else if (k == 0) s = field_end();
        else s = put_command(k);
    } else if (sub < 48 || sub > 149) {
        return ST_OK;
    } else if (!(sub & 1)) {
        uint8_t k = PAIRED[(sub - 48) / 2][0], n = PAIRED[(sub - 48) / 2][1];
        uint8_t s_eff = sub;
        if (k == NONE) k = 44, n = 99, s_eff = 68;
        if (st->merge_depth >= WP6_MAX_MERGE) return ST_TOO_DEEP;
        bool enclosed = st->merge_depth > 0 && st->merge[st->merge_depth - 1].start != 66;
        Wp6Merge* m = &st->merge[st->merge_depth++];
        m->start = s_eff, m->code = k, m->args = n;
        if (sub == 56 || sub == 98) {
        } else if (sub == 66) {
            // Nothing of the command's content but its merge groups.
            g->end = next_merge_group(g->end, g->limit, 67, false, false);
            return ST_OK;
        } else if (sub == 100) {
            uint32_t after = g->end;
            if (after < g->limit && wp6_byte_at(after) == WP6_MERGE && wp6_byte_at(after + 1) == 101) {
                Wp6Group end;
                Status bad;
                if (wp6_read_group(after, g->limit, &end, &bad)) g->end = end.end;
                --st->merge_depth;
                return put_command(62);
            }
            m->code = enclosed ? 80 : 96;
            s = put_command(m->code);
        } else {
            s = put_command(k);
        }
    } else {
        if (st->merge_depth == 0) return ST_OK;  // an end without its start
        Wp6Merge m = st->merge[--st->merge_depth];
        switch (m.start) {
        case 66:
        case 98: break;
        case 78:
            s = tilde();
            if (s == ST_OK) s = tilde();
            break;
        case 100:
            s = tilde();
            if (s == ST_OK && m.code == 80) s = put_command(62);
            break;
        case 108: s = put_command(67); break;
        default: s = tilde(); break;
        }
    }
    return s;
}

// A ';' inside a command's arguments separates them; beyond the last argument it is dropped.
bool wp6_merge_char(uint16_t ch, Status* s)
{
    Wp6ImportState* st = wp6.st;
    *s = ST_OK;
    if (st->merge_depth == 0 || ch != ';') return false;
    Wp6Merge* m = &st->merge[st->merge_depth - 1];
    if (m->start == 68) return false;
    if (m->start == 134) {
        if (m->args == 3) {
            *s = tilde();
            m->args = 2;
            if (*s == ST_OK) *s = wp6_append_text('(');
        } else if (m->args == 2) {
            *s = wp6_append_text(')');
            if (*s == ST_OK) *s = wp6_append_text('-');
            if (*s == ST_OK) *s = wp6_append_text('1');
            m->args = 1;
            if (*s == ST_OK) *s = tilde();
        }
        return true;
    }
    if (m->args >= 2) {
        *s = tilde();
        if (m->args < 99) --m->args;
    }
    return true;
}
