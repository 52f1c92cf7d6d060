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

namespace {

enum : uint8_t { STATE_88 = 0x01, STATE_50 = 0x02 };  // the merge states a 54 command's look-ahead sets

// Skips to the next merge group at level 0 whose sub-function the set takes (the ones before it are
// passed); the position of that group, or the limit.
uint32_t find_among(uint32_t from, uint32_t limit, bool (*in)(uint8_t))
{
    uint32_t p = from;
    for (;;) {
        p = next_merge_group(p, limit, 0, true, false);
        if (p >= limit) return limit;
        if (in(wp6_byte_at(p + 1))) return p;
        Wp6Group h;
        Status bad;
        if (!wp6_read_group(p, limit, &h, &bad)) return limit;
        p = h.end;
    }
}

bool after_fields(uint8_t sub) { return sub == 6 || sub == 9 || sub == 56; }
bool after_field_end(uint8_t sub)
{
    uint8_t state = wp6.st->merge_state;
    return sub == 9 || (sub == 50 && (state & STATE_50)) || (sub == 88 && (state & STATE_88));
}
bool after_56(uint8_t sub) { return after_fields(sub) || after_field_end(sub); }

// The conversion goes on at the group found; a field code there (6, 9, 56) gets its 222/44 and "~"
// first, then a "~" of its own.
Status skip_among(Wp6Group* g, bool (*in)(uint8_t), bool announce, bool stay_at_end)
{
    uint32_t at = find_among(g->end, g->limit, in);
    if (at >= g->limit) {
        if (!stay_at_end) g->end = g->limit;
        return ST_OK;
    }
    g->end = at;
    uint8_t sub = wp6_byte_at(at + 1);
    if (announce && (sub == 6 || sub == 9 || sub == 56)) {
        Status s = field_end();
        return s == ST_OK ? tilde() : s;
    }
    return ST_OK;
}

// The look-ahead of a 54 command: from its end group on, the merge groups up to the first 9, 50 or 88
// decide the merge state.
uint8_t look_ahead_54(const Wp6Group* g, uint8_t* k)
{
    uint32_t p = next_merge_group(g->end, g->limit, 55, false, false);
    Wp6Group h;
    Status bad;
    if (p >= g->limit || !wp6_read_group(p, g->limit, &h, &bad)) return 0;
    p = h.end;
    for (;;) {
        p = next_merge_group(p, g->limit, 0, true, false);
        if (p >= g->limit || !wp6_read_group(p, g->limit, &h, &bad)) return 0;
        if (h.sub == 9 || h.sub == 50) {
            *k = 39;
            return STATE_50;
        }
        if (h.sub == 88) return STATE_88;
        p = h.end;
    }
}

Status start_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint8_t sub = g->sub;
    uint8_t k = PAIRED[(sub - 48) / 2][0], n = PAIRED[(sub - 48) / 2][1];
    uint8_t s_eff = sub;
    if (k == NONE) k = 44, n = 99, s_eff = 68;
    if (st->merge_depth >= WP6_MAX_MERGE) return ST_TOO_DEEP;
    bool enclosed = st->merge_depth > 0 && st->merge[st->merge_depth - 1].start != 66;
    Wp6Merge* m = &st->merge[st->merge_depth++];
    m->start = s_eff, m->code = k, m->args = n;
    switch (sub) {
    case 50:
    case 88: return st->merge_state ? (Status)ST_OK : put_command(k);
    case 54:
        st->merge_state |= look_ahead_54(g, &k);
        m->code = k;
        return put_command(k);
    case 56:
    case 98: return ST_OK;
    case 66:
        ++st->merge_skip;  // nothing of its content but its merge groups
        return ST_OK;
    case 100: {
        uint32_t after = g->end;
        if (after < g->limit && wp6_byte_at(after) == WP6_MERGE && wp6_byte_at(after + 1) == 101) {
            Wp6Group end;
            Status bad;
            if (wp6_read_group(after, g->limit, &end, &bad)) g->end = end.end;
            --st->merge_depth;
            return put_command(62);
        }
        m->code = enclosed ? 80 : 96;
        return put_command(m->code);
    }
    default: return put_command(k);
    }
}

Status end_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if (st->merge_depth == 0) return ST_OK;  // an end without its start
    Wp6Merge m = st->merge[--st->merge_depth];
    Status s = ST_OK;
    switch (m.start) {
    case 50:
    case 88:
        s = tilde();
        if (s == ST_OK && st->merge_state) s = skip_among(g, after_fields, false, true);
        break;
    case 54:
        s = tilde();
        if (s == ST_OK) s = skip_among(g, after_fields, false, true);
        break;
    case 56:
        s = tilde();
        if (s == ST_OK && st->merge_state) s = skip_among(g, after_56, true, false);
        break;
    case 66:
        if (st->merge_skip) --st->merge_skip;
        break;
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
    return s;
}

Status single_code(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint8_t sub = g->sub, k = SINGLE[sub];
    if (sub == 9) {
        st->merge_state = 0;
        return tilde();
    }
    if (sub == 6) {
        Status s = put_command(100);
        if (s == ST_OK && st->merge_state) {
            s = tilde();
            if (s == ST_OK) s = skip_among(g, after_field_end, true, false);
        }
        return s;
    }
    return k == 0 ? field_end() : put_command(k);
}

}  // namespace

Status wp6_merge_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint8_t sub = g->sub;
    Status s;
    if (sub <= 32) s = single_code(g);
    else if (sub < 48 || sub > 149) return ST_OK;
    else if (!(sub & 1)) s = start_group(g);
    else s = end_group(g);
    st = wp6.st;
    // Inside a 66 command the conversion goes from merge group to merge group.
    if (s == ST_OK && st->merge_skip && st->merge_depth && st->merge[st->merge_depth - 1].start == 66 && g->end < g->limit)
        g->end = next_merge_group(g->end, g->limit, 0, true, false);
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
