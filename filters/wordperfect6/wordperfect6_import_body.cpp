// wordperfect6_import_body.cpp - the body loop: characters, single-byte functions, the end-of-line
// group, the fixed-length functions and the dispatch of function groups to their handlers.
#include "loss_report.h"
#include "wp6_charmap.h"
#include "wp6_import.h"

// Single-byte function table: bits 0..4 pick the token, the rest are flags.
enum : uint16_t {
    SB_NONE = 0x0100,
    SB_LINE_END = 0x4000,
    SB_COLUMN_END = 0x2000,
    SB_PAGE_END = 0x1000,
    SB_HARD = 0x0800,
    SB_TABLE_END = 0x0080,
    SB_TABLE_CELL = 0x0040,
    SB_SPECIAL = 0x8000,
};
static const uint8_t SB_TOKEN[32] = {TK_HARD_SPACE, TK_SOFT_HYPHEN, TK_SOFT_HYPHEN_EOL, TK_HYPHEN,
                                     TK_INVISIBLE_RETURN, TK_DORMANT_RETURN, TK_END_ALIGN, TK_END_ALIGN_ALT,
                                     TK_CANCEL_HYPHENATION, TK_MATH_A1, TK_MATH_A2, TK_MATH_A3,
                                     TK_MATH_A4, TK_MATH_A5, TK_MATH_A6, TK_MATH_NEGATE,
                                     TK_DELETABLE_RETURN_PAGE, TK_DELETABLE_RETURN, TK_GROUP_TABLEPG,
                                     TK_GROUP_TABLE, TK_HARD_PAGE, TK_HARD_RETURN_SOFT_PAGE,
                                     TK_HARD_RETURN, TK_SOFT_PAGE, TK_SOFT_RETURN, TK_DELETABLE_HARD_PAGE};

// Entries of 0x81..0xA0 (ORDER: by code).
static const uint16_t SB_LOW[32] = {0x0000, 0x0001, 0x4002, 0x0003, 0x4100, 0x0004, 0x4805, 0x0006,
                                    0x0007, 0x0100, 0x0100, 0x8000, 0x0100, 0x0100, 0x0100, 0x0008,
                                    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0100,
                                    0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100};
// Entries of 0xAE..0xD0 (ORDER: by code; the end-of-line group's sub-function s is code 0xD0 - s).
static const uint16_t SB_HIGH[35] = {0x7010, 0x6011, 0x4011, 0x7010, 0x6011, 0x4011, 0xD819, 0xF819, 0xE819,
                                     0x7810, 0x6811, 0x4811, 0x7010, 0x6011, 0x4011, 0x7892, 0x6893, 0x4893,
                                     0x5852, 0x5852, 0x6852, 0x7852, 0x6852, 0x4853, 0x4840, 0x7814, 0x7814,
                                     0x6814, 0x7815, 0x6815, 0x4816, 0x7017, 0x6017, 0x4018, 0x0100};

static uint32_t skip_undo(uint32_t p, uint32_t limit);

static void input_cut() { report_loss(wp6.cc, ST_BAD_FORMAT, 1, "the input ends inside a code"); }

static bool sb_entry(uint8_t code, uint16_t* entry)
{
    if (code >= 0x81 && code <= 0xA0) *entry = SB_LOW[code - 0x81];
    else if (code >= 0xAE && code <= 0xD0) *entry = SB_HIGH[code - 0xAE];
    else return false;
    return true;
}

// The group at pos as wp6_read_group reads it, from b: the window's bytes of the whole group.
static bool read_group_in(const uint8_t* b, uint32_t pos, uint32_t limit, uint16_t size, Wp6Group* g, Status* bad)
{
    g->code = b[0];
    g->sub = b[1];
    g->size = size;
    g->start = pos;
    g->limit = limit;
    g->end = pos + size;
    // A cursor over bytes 4 .. size - 3 of the group: reads past its end give 0 and mark it overrun.
    uint32_t at = 4, end = (uint32_t)size - 3;
    bool overrun = false;
    auto u8 = [&]() -> uint8_t {
        if (at >= end) {
            overrun = true;
            return 0;
        }
        return b[at++];
    };
    g->flags = u8();
    uint8_t count = 0;
    if (g->flags & WP6_GROUP_IDS) {
        uint8_t k = u8();
        for (unsigned i = 0; i < k; ++i) {
            uint16_t lo = u8();
            uint16_t id = (uint16_t)(lo | u8() << 8);
            if (i < WP6_MAX_IDS) g->ids[count++] = id;
        }
    }
    g->id_count = count;
    uint16_t lo = u8();
    g->fixed_size = (uint16_t)(lo | u8() << 8);
    if (overrun) {
        *bad = ST_CORRUPT;
        return false;
    }
    g->fixed = pos + at;
    uint32_t room = end - at;
    if (g->fixed_size > room) g->fixed_size = (uint16_t)room;
    g->optional_size = (uint16_t)(room - g->fixed_size);
    return true;
}

bool wp6_read_group(uint32_t pos, uint32_t limit, Wp6Group* g, Status* bad)
{
    *bad = ST_OK;
    if (limit > wp6.st->input_length) limit = wp6.st->input_length;
    if (limit < pos || limit - pos < 4) {
        *bad = ST_BAD_FORMAT;  // the input ends inside the group
        return false;
    }
    // A group that the window read last holds whole is read from its bytes.
    {
        const Wp6ImportState* st = wp6.st;
        const BufferedReader* r = &st->in[st->in_last];
        uint32_t at = pos - r->start;
        if (at < r->fill && r->fill - at >= 4) {
            const uint8_t* b = r->block + at;
            uint16_t size = (uint16_t)(b[2] | b[3] << 8);
            if (size >= WP6_GROUP_MIN && size <= limit - pos && size <= r->fill - at)
                return read_group_in(b, pos, limit, size, g, bad);
        }
    }
    g->code = wp6_byte_at(pos);
    g->sub = wp6_byte_at(pos + 1);
    g->size = wp6_word_at(pos + 2);
    g->start = pos;
    g->limit = limit;
    if (g->size < WP6_GROUP_MIN) {
        *bad = ST_CORRUPT;  // never a zero step
        return false;
    }
    if (g->size > limit - pos) {
        *bad = ST_BAD_FORMAT;
        return false;
    }
    g->end = pos + g->size;
    Wp6Cursor c = wp6_cursor(pos + 4, g->end - 3);
    g->flags = wp6_u8(&c);
    g->id_count = 0;
    if (g->flags & WP6_GROUP_IDS) {
        uint8_t k = wp6_u8(&c);
        for (unsigned i = 0; i < k; ++i) {
            uint16_t id = wp6_u16(&c);
            if (i < WP6_MAX_IDS) g->ids[g->id_count++] = id;
        }
    }
    g->fixed_size = wp6_u16(&c);
    if (c.overrun) {
        *bad = ST_CORRUPT;
        return false;
    }
    g->fixed = c.pos;
    uint32_t room = c.end - c.pos;
    if (g->fixed_size > room) g->fixed_size = (uint16_t)room;
    g->optional_size = (uint16_t)(room - g->fixed_size);
    return true;
}

static uint32_t skip_scan(uint32_t from, uint32_t limit, uint8_t code, uint8_t sub, uint32_t* found_start)
{
    uint32_t p = from;
    *found_start = 0;
    while (p < limit) {
        uint8_t c = wp6_byte_at(p);
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(p, limit, &g, &bad)) return 0;
            if (g.code == code && g.sub == sub) {
                *found_start = p;
                return g.end;
            }
            p = g.end;
        } else if (c >= 0xF0) {
            p += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            ++p;
        }
    }
    return 0;
}

uint32_t wp6_skip_to(uint32_t from, uint32_t limit, uint8_t code, uint8_t sub)
{
    Wp6ImportState* st = wp6.st;
    // A search that began at or before `from` and met nothing before its result answers this one.
    for (const Wp6SkipMemo& m : st->skip_memo) {
        if (!m.valid || m.code != code || m.sub != sub || m.limit != limit || m.from > from) continue;
        if (m.found == 0) return from;
        if (from <= m.found_start) return m.found;
    }
    Wp6SkipMemo* m = &st->skip_memo[st->skip_next];
    st->skip_next = (uint8_t)((st->skip_next + 1) % WP6_SKIP_MEMOS);
    m->from = from, m->limit = limit, m->code = code, m->sub = sub, m->valid = true;
    m->found = skip_scan(from, limit, code, sub, &m->found_start);
    return m->found ? m->found : from;
}

// Start hooks of the span being converted: a look-ahead runs before the next code.
enum : uint8_t { HOOK_LINE = 0x01, HOOK_PAGE = 0x02 };
static uint8_t* span_hooks;

void wp6_set_start_hooks()
{
    if (span_hooks) *span_hooks |= HOOK_LINE | HOOK_PAGE;
}

// The code, sub-code and end of the group at pos, where wp6_read_group reads it: false where it
// gives false. A group that the window read last holds whole is passed over from its bytes without
// its ids and sizes, except the conditional end of page, whose fixed part the line look-ahead reads.
static bool group_bounds(uint32_t pos, uint32_t limit, Wp6Group* g)
{
    const Wp6ImportState* st = wp6.st;
    uint32_t lim = limit > st->input_length ? st->input_length : limit;
    const BufferedReader* r = &st->in[st->in_last];
    uint32_t at = pos - r->start;
    if (lim >= pos && lim - pos >= 4 && at < r->fill && r->fill - at >= 4) {
        const uint8_t* b = r->block + at;
        uint16_t size = (uint16_t)(b[2] | b[3] << 8);
        if (size >= WP6_GROUP_MIN && size <= lim - pos && size <= r->fill - at &&
            !(b[0] == WP6_CHARACTER && b[1] == 31)) {
            // wp6_read_group's reads, all below size - 3: the flags, the ids and their count, the
            // fixed size. A size of WP6_GROUP_MIN or more holds the flags and the count.
            uint32_t reads = 3;
            if (b[4] & WP6_GROUP_IDS) reads += 1 + 2u * b[5];
            if (4 + reads > size - 3u) return false;
            g->code = b[0];
            g->sub = b[1];
            g->end = pos + size;
            return true;
        }
    }
    Status bad;
    return wp6_read_group(pos, limit, g, &bad);
}

// One step of a walk over codes without converting them: the position after the code at p, and
// what it was: 0 a run of characters and spaces, 0x80 a single-byte function (its table entry in *entry), 0xD0 a group
// (its code, sub-code and end in *g; see group_bounds), 0xF0 a fixed-length function. False at the end or at a
// group that does not fit.
static bool scan_step(uint32_t* p, uint32_t end, uint8_t* kind, uint16_t* entry, Wp6Group* g)
{
    if (*p >= end) return false;
    uint8_t c = wp6_byte_at(*p);
    *entry = 0;
    if (c <= WP6_SPACE) {
        *kind = 0;  // a run of characters and spaces is one step: the look-aheads pass over them
        *p = wp6_chars_end(*p + 1, end);
    } else if (c < 0xD0) {
        *kind = 0x80;
        if (!sb_entry(c, entry)) *entry = SB_NONE;
        ++*p;
    } else if (c < 0xF0) {
        if (!group_bounds(*p, end, g)) return false;
        *kind = 0xD0;
        if (g->code == WP6_EOL && (g->sub > 34 || !sb_entry((uint8_t)(0xD0 - g->sub), entry))) *entry = SB_NONE;
        *p = g->end;
    } else {
        *kind = 0xF0;
        *p = c == WP6_UNDO && wp6_byte_at(*p + 1) == 0 ? skip_undo(*p, end) : *p + WP6_FIXED_LENGTH[c - 0xF0];
    }
    return true;
}

static bool is_group(const Wp6Group* g, uint8_t code, uint8_t sub) { return g->code == code && g->sub == sub; }

// At a line start: a conditional end of page in the next line is sent now, so that the export side
// knows it before the line it keeps together starts.
// The look-ahead from one line start passes over the next line too; that line, known to hold no
// code that ends the look-ahead, is remembered so that the look-ahead from its start goes on behind it.
static Status line_lookahead(uint32_t p, uint32_t end)
{
    Wp6ImportState* st = wp6.st;
    unsigned ends = 0;
    uint8_t kind;
    uint16_t entry;
    Wp6Group g;
    uint32_t first_end = 0;
    if (st->look_valid && st->look_from == p && st->look_end == end) p = st->look_next, ends = 1, first_end = p;
    st->look_valid = false;
    while (ends < 2 && scan_step(&p, end, &kind, &entry, &g)) {
        if (entry & SB_LINE_END) {
            if (++ends == 1) first_end = p;
            if (ends == 2) {
                st = wp6.st;
                st->look_valid = true, st->look_from = first_end, st->look_next = p, st->look_end = end;
            }
            continue;
        }
        if (kind != 0xD0) continue;
        if (is_group(&g, WP6_CHARACTER, 42) || is_group(&g, WP6_COLUMN, 2)) break;
        if (is_group(&g, WP6_CHARACTER, 31) && ends == 1) {
            Wp6Cursor c = wp6_fixed(&g);
            wp6_set8(0, wp6_u8(&c));
            Status s = wp6_emit(TK_GROUP_MISC, TK_MISC_COND_EOP, 1);
            if (s != ST_OK) return s;
        }
    }
    return ST_OK;
}

// At a page start: the paragraph spacing is sent again unless a new one comes before the next page.
static Status page_lookahead(uint32_t p, uint32_t end)
{
    uint16_t spacing = wp6.st->cx.para_spacing;
    if (spacing == 0) return ST_OK;
    uint8_t kind;
    uint16_t entry;
    Wp6Group g;
    while (scan_step(&p, end, &kind, &entry, &g)) {
        if (entry & SB_HARD) break;
        if (kind == 0xD0 && (is_group(&g, WP6_PARAGRAPH, 11) || is_group(&g, WP6_CHARACTER, 42) ||
                             is_group(&g, WP6_COLUMN, 2)))
            return ST_OK;
    }
    wp6_set8(0, 0x82);
    wp6_set16(1, spacing);
    return wp6_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
}

// Columns: a column end that fills the last column closes and reopens them on a hard break.
static uint32_t sb_next;  // the position after a single-byte code being handled

static bool column_break(uint8_t code, uint16_t entry, const Wp6Group* g, Status* s)
{
    Wp6ImportState* st = wp6.st;
    *s = ST_OK;
    if (!st->cx.columns_on || !(entry & SB_COLUMN_END) || st->cx.columns == 0) return false;
    if (++st->cx.column_now < st->cx.columns) return false;
    st->cx.column_now = 0;
    if (!(entry & SB_HARD) || code == 0xC7 || st->cx.column_kind >= 2) return false;
    // The row is full: the columns close, the lines between rows follow, and the columns open
    // again unless a new column definition comes next.
    *s = wp6_columns_switch(false);
    uint16_t lines = st->cx.row_lines > WP6_MAX_ROW_LINES ? (uint16_t)WP6_MAX_ROW_LINES : st->cx.row_lines;
    for (uint16_t i = 0; i < lines && *s == ST_OK; ++i) {
        if (st->cx.para_spacing) {
            wp6_set8(0, 0x82);
            wp6_set16(1, st->cx.para_spacing);
            *s = wp6_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
        }
        if (*s == ST_OK) *s = wp6_emit(TK_HARD_RETURN, 0, 0);
        st = wp6.st;
    }
    uint32_t next = g ? g->end : sb_next;
    bool redefined = wp6_byte_at(next) == WP6_COLUMN && wp6_byte_at(next + 1) == 2;
    if (*s == ST_OK && !redefined) *s = wp6_columns_switch(true);
    return true;
}

Status wp6_single_byte(uint8_t code, const Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    uint16_t entry;
    if (!sb_entry(code, &entry)) return ST_OK;
    uint8_t t = SB_TOKEN[entry & 0x1F];
    Status s;
    if ((entry & SB_LINE_END) && span_hooks) *span_hooks |= (entry & SB_HARD) ? HOOK_LINE | HOOK_PAGE : HOOK_LINE;
    if (column_break(code, entry, g, &s)) return s;
    if (entry & SB_TABLE_END) return wp6_style_defer(t, code, g) ? (Status)ST_OK : wp6_table_end(t);
    if (entry & SB_TABLE_CELL) return wp6_style_defer(0, code, g) ? (Status)ST_OK : wp6_table_code(code, g);
    if (entry & SB_SPECIAL) {
        if (code == 0x8C) {
            wp6_style_switch_deferral();
            return ST_OK;
        }
        // A page break that a forced odd or even page follows: the forced page decides.
        uint32_t next = g ? g->end : sb_next;
        if (wp6_byte_at(next) == WP6_PARAGRAPH && wp6_byte_at(next + 1) == 19) {
            st->cx.pending_page = true;
            return ST_OK;
        }
    }
    if (entry & SB_PAGE_END) ++st->page_counter;
    if (entry & SB_NONE) return ST_OK;
    if (st->mode & WP6M_IN_NOTE) {
        // Page ends inside a note's text become line ends.
        if (t == TK_HARD_PAGE || t == TK_DELETABLE_HARD_PAGE) t = TK_HARD_RETURN;
        if (t == TK_SOFT_PAGE) t = TK_SOFT_RETURN;
    }
    if (t == TK_HARD_PAGE && wp6_style_defer(t, code, g)) return ST_OK;
    if (t == TK_HARD_RETURN) {
        s = wp6_style_hard_return();
        if (s != ST_OK) return s;
    }
    return wp6_emit(t, 0, 0);
}

// F1 0 id id F1 starts an undo region that ends at F1 1 id id F1.
static uint32_t skip_undo(uint32_t p, uint32_t limit)
{
    uint16_t id = wp6_word_at(p + 2);
    uint32_t q = p + WP6_FIXED_LENGTH[1];
    while (q < limit) {
        uint8_t c = wp6_byte_at(q);
        if (c == WP6_UNDO && wp6_byte_at(q + 1) == 1 && wp6_word_at(q + 2) == id) return q + WP6_FIXED_LENGTH[1];
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group g;
            Status bad;
            if (!wp6_read_group(q, limit, &g, &bad)) return limit;
            q = g.end;
        } else if (c >= 0xF0) {
            q += WP6_FIXED_LENGTH[c - 0xF0];
        } else {
            ++q;
        }
    }
    return limit;
}

// Tab and indent group: the kind by the sub-function, the position from the group's data.
static Status tab_group(const Wp6Group* g)
{
    uint8_t s = g->sub;
    if (s > 0xD7) return ST_OK;
    uint8_t kind;
    uint8_t token = TK_TAB;
    switch (s & 0xF8) {
    case 0x00: kind = TAB_MARGIN_RELEASE; break;
    case 0x10: kind = TAB_LEFT; break;
    case 0x30: kind = 0, token = TK_INDENT; break;
    case 0x38: kind = INDENT_BOTH_MARGINS, token = TK_INDENT; break;
    case 0x40: kind = TAB_CENTER_MARGINS; break;
    case 0x48: kind = TAB_CENTER_STOP; break;
    case 0x50: kind = TAB_CENTER_AT; break;
    case 0x80: kind = TAB_FLUSH_RIGHT; break;
    case 0x90: kind = TAB_RIGHT; break;
    case 0xD0: kind = TAB_DECIMAL; break;
    default: return ST_OK;
    }
    if (token == TK_TAB) {
        if (s & 0x02) kind |= TAB_DOT_LEADER;
        if ((kind == TAB_LEFT || kind == TAB_MARGIN_RELEASE) && (s & 0x01)) kind |= 0x02;
    }
    uint16_t pos = 0;
    if (g->optional_size >= 2) {
        Wp6Cursor c = wp6_cursor(g->fixed + g->fixed_size, g->end - 3);
        pos = wp6_u16(&c);
        // Then the decimal-alignment character, the alignment character and a byte: the position
        // reached comes 5 bytes after the first.
        if (!wp6_no_prefix() && g->optional_size >= 9) {
            wp6_skip(&c, 5);
            pos = wp6_u16(&c);
        }
    }
    // The second position: for the tabs that go to the next tab stop, that stop.
    uint16_t second = pos;
    uint8_t which = s & 0xF8;
    if (which == 0x48 || which == 0x50 || which == 0x90 || which == 0xD0) second = wp6_next_tab_stop(pos);
    wp6_set8(0, kind);
    wp6_set16(1, pos);
    wp6_set16(3, second);
    return wp6_emit(token, 0, 10);
}

// Groups still handled while the document style's codes are passed over.
static bool handled_when_suppressed(const Wp6Group* g)
{
    return g->code == WP6_STYLE || g->code == WP6_HEADER_FOOTER || g->code == WP6_BOX ||
           (g->code == WP6_PARAGRAPH && g->sub == 11);
}

static bool ends_suppression(uint32_t p, uint32_t end)
{
    uint8_t c = wp6_byte_at(p);
    uint16_t entry = 0;
    if (c >= 0x81 && c < 0xD0) sb_entry(c, &entry);
    else if (c == WP6_EOL && end - p > 1 && wp6_byte_at(p + 1) <= 34) sb_entry((uint8_t)(0xD0 - wp6_byte_at(p + 1)), &entry);
    return (entry & SB_LINE_END) && !(entry & SB_NONE);
}

Status wp6_convert_span(uint32_t start, uint32_t end)
{
    Wp6ImportState* st = wp6.st;
    if (end > st->input_length) end = st->input_length;
    uint32_t p = start;
    Status s = ST_OK;
    uint8_t hooks = HOOK_LINE | HOOK_PAGE;
    uint8_t* outer_hooks = span_hooks;
    span_hooks = &hooks;
    while (p < end && s == ST_OK) {
        st = wp6.st;
        if (st->status != ST_OK) {  // a failed read or put: nothing more comes
            s = st->status;
            break;
        }
        if (hooks && !(st->mode & WP6M_SUPPRESS)) {
            if (hooks & HOOK_PAGE) s = page_lookahead(p, end);
            if (s == ST_OK && (hooks & HOOK_LINE)) s = line_lookahead(p, end);
            hooks = 0;
            if (s != ST_OK) break;
        }
        uint8_t c = wp6_byte_at(p);
        uint32_t run_end;
        bool quiet = (st->mode & WP6M_SUPPRESS) != 0;
        if (quiet && ends_suppression(p, end)) {
            // The document style holds no lines: a line end means its closing group was lost, and
            // the text goes on from here.
            wp6_style_end_suppression();
            quiet = false;
        }
        if (c == 0) {
            ++p;
        } else if (!quiet && (c < 0x80 || c == WP6_SPACE) && (run_end = wp6_text_run(p, end)) != p) {
            p = run_end;  // a run of plain text at once
            s = wp6.st->status;
        } else if (c < 0x80) {
            ++p;
            if (!quiet) {
                const uint8_t* e = st->char_map[c - 1];
                uint16_t ch = wp6_map_char(e[1], e[0]);
                if (!wp6_merge_char(ch, &s)) s = wp6_emit_char(ch);
            }
        } else if (c == WP6_SPACE) {
            ++p;
            if (!quiet) s = wp6_append_text(' ');
        } else if (c < 0xD0) {
            ++p;
            if (!quiet) {
                s = wp6_flush_text();
                sb_next = p;
                if (s == ST_OK) s = wp6_single_byte(c, nullptr);
            }
        } else if (c >= 0xF0) {
            uint32_t len = WP6_FIXED_LENGTH[c - 0xF0];
            if (end - p < len) {
                // The input ends inside the function; a packet whose last function is cut only
                // ends there.
                if (end == st->input_length) input_cut();
                break;
            }
            s = wp6_flush_text();
            uint32_t next = p + len;
            if (s == ST_OK && !quiet) {
                uint8_t a = wp6_byte_at(p + 1), b = wp6_byte_at(p + 2);
                if (c == WP6_EXT_CHAR) {
                    s = wp6_emit_char(wp6_map_char(b, a));
                } else if (c == WP6_UNDO && a == 0) {
                    next = skip_undo(p, end);
                } else if ((c == WP6_ATTR_ON || c == WP6_ATTR_OFF) && !(a & 0xC0)) {
                    uint32_t bit = 1u << (a & 0x1F);
                    if (c == WP6_ATTR_ON) st->pa.attrs |= bit;
                    else st->pa.attrs &= ~bit;
                    s = wp6_emit_attr(c == WP6_ATTR_ON, a);
                }
            }
            p = next;
        } else {
            Wp6Group g;
            s = wp6_flush_text();
            if (s != ST_OK) break;
            if (!wp6_read_group(p, end, &g, &s)) {
                if (s == ST_BAD_FORMAT) {
                    // A packet's last group is cut: the packet ends there. The input cut inside a
                    // group: the text so far is kept, and the loss reported.
                    if (end == st->input_length) input_cut();
                    s = ST_OK;
                }
                break;
            }
            if (!quiet || handled_when_suppressed(&g)) {
                uint32_t outer_ref = st->ref_pos;
                st->ref_pos = g.start;
                if (g.code == WP6_EOL) s = g.sub > 34 ? (Status)ST_OK : wp6_single_byte((uint8_t)(0xD0 - g.sub), &g);
                else if (g.code == WP6_TAB) s = tab_group(&g);
                else if (g.code <= WP6_LAST_GROUP) s = wp6_group(&g);
                wp6.st->ref_pos = outer_ref;
            }
            p = g.end > p ? g.end : p + 1;
        }
    }
    span_hooks = outer_hooks;
    if (s == ST_OK) s = wp6_flush_text();
    return s;
}

Status wp6_convert_packet(uint16_t id, uint32_t skip)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return ST_OK;
    for (uint8_t i = 0; i < st->nesting_depth; ++i)
        if (st->nesting[i] == id) return ST_TOO_DEEP;  // a packet that contains itself
    if (st->nesting_depth >= WP6_MAX_NESTING) return ST_TOO_DEEP;
    if (pk.end - pk.pos <= skip) return ST_OK;
    Status first;
    if (!wp6_first_conversion(id, &first)) return first;
    st = wp6.st;
    st->nesting[st->nesting_depth++] = id;
    Status s = wp6_convert_span(pk.pos + skip, pk.end);
    st = wp6.st;
    --st->nesting_depth;
    return s;
}
