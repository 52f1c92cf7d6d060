// word_dos_reader.cpp - the reader skeleton of the Word for DOS and Write imports: page loads,
// the run walkers over property pages and the section table, and the byte-by-byte text walk.
#include <string.h>

#include "loss_report.h"
#include "refusal.h"
#include "word_dos_reader.h"

#include "formats.h"
#include "tokens.h"

ConvControl* g_wdcc;
HostServices* g_wdsv;

const QueuedEmitConfig k_wd_queue = {(uint16_t)offsetof(WdState, q), 0, 8, 16, QE_SKIP_INNER_HF, {0, 0}};

WdState* wd(void) { return (WdState*)g_wdcc->import_state; }

void wd_bind(ConvControl* cc)
{
    g_wdcc = cc;
    g_wdsv = cc->services;
    queued_bind(cc, &k_wd_queue);
}

Status wd_keep(Status st)
{
    st = status_low(st);
    WdState* s = wd();
    if (st && !s->status) s->status = (uint16_t)st;
    return st;
}

Status wd_read_at(uint32_t position, void* buffer, uint16_t n, uint16_t* got)
{
    WdState* s = wd();
    uint8_t* out = (uint8_t*)buffer;
    *got = 0;
    if (position >= s->file_length) {
        g_wdsv->clear_memory(out, n);
        return ST_OK;
    }
    uint32_t avail = s->file_length - position;
    uint16_t want = avail < n ? (uint16_t)avail : n;
    g_wdcc->input->block_index = 0;
    Status st = status_low(g_wdsv->seek(g_wdcc->input, position, FILE_READ));
    if (!st) st = status_low(g_wdsv->read_block(g_wdcc->input, out, want, got));
    if (st == ST_END_OF_INPUT) st = ST_OK;
    // What was not read reads as zeros.
    uint16_t kept = *got < n ? *got : n;
    if (kept < n) g_wdsv->clear_memory(out + kept, (uint16_t)(n - kept));
    return st;
}

// ---- property pages -------------------------------------------------------------------------

static Status load_run_page(RunWalker* w, uint16_t page)
{
    WdState* s = wd();
    uint16_t got = 0;
    if (page >= w->end_page || (uint32_t)page * WD_PAGE >= s->file_length) {
        w->exhausted = 1;
        w->limit = WD_NOWHERE;
        return ST_OK;
    }
    Status st = wd_read_at((uint32_t)page * WD_PAGE, w->page_buf, WD_PAGE, &got);
    if (st) return st;
    w->page = page;
    w->index = 0;
    w->count = w->page_buf[WD_RUN_COUNT_AT];
    if (w->count > WD_RUNS_MAX) w->count = WD_RUNS_MAX;
    return ST_OK;
}

static Status start_walker(RunWalker* w, uint16_t first, uint16_t end)
{
    w->first_page = first;
    w->end_page = end;
    w->exhausted = 0;
    w->limit = WD_TEXT_START;
    w->prev_limit = WD_NOWHERE;
    return load_run_page(w, first);
}

// Steps to the next run entry and lays its stored property over the defaults in record.
static Status next_run(RunWalker* w, uint8_t* record, uint16_t size, uint16_t stored_full, uint16_t read_full)
{
    while (!w->exhausted && w->index >= w->count) {
        Status st = load_run_page(w, (uint16_t)(w->page + 1));
        if (st) return st;
    }
    if (w->exhausted) return ST_OK;
    const uint8_t* e = w->page_buf + 4 + WD_RUN_ENTRY * w->index;
    uint32_t limit = (uint32_t)e[0] | (uint32_t)e[1] << 8 | (uint32_t)e[2] << 16 | (uint32_t)e[3] << 24;
    uint16_t offset = (uint16_t)(e[4] | e[5] << 8);
    w->index++;
    if (offset != WD_NO_PROPERTY && 4u + offset < WD_PAGE - 1) {
        uint16_t at = (uint16_t)(4 + offset);
        uint16_t cch = w->page_buf[at];
        if (cch == stored_full) cch = read_full;
        if (cch > size) cch = size;
        if (cch > WD_PAGE - 1 - at) cch = (uint16_t)(WD_PAGE - 1 - at);
        g_wdsv->copy_memory(record, w->page_buf + at + 1, cch);
    }
    // A run that ends before the one in force is taken as empty.
    w->prev_limit = w->limit;
    w->limit = limit > w->limit ? limit : w->limit + 1;
    return ST_OK;
}

static uint16_t char_size(void) { return wd()->write ? (uint16_t)WR_CHAR_SIZE : (uint16_t)WD_CHAR_SIZE; }
static uint16_t para_size(void) { return wd()->write ? (uint16_t)WR_PARA_READ_FULL : (uint16_t)WD_PARA_READ_FULL; }

static Status take_char_run(bool translate)
{
    WdState* s = wd();
    wd_default_chars(&s->char_new);
    Status st = next_run(&s->chars, (uint8_t*)&s->char_new, char_size(), 0xFFFF, 0xFFFF);
    if (st || s->chars.exhausted || !translate || s->suppress) return st;
    return wd_translate_characters();
}

static Status take_para_run(bool translate)
{
    WdState* s = wd();
    wd_default_para(&s->para_new);
    uint16_t full = s->write ? (uint16_t)WR_PARA_STORED_FULL : (uint16_t)WD_PARA_STORED_FULL;
    Status st = next_run(&s->paras, (uint8_t*)&s->para_new, para_size(), full, para_size());
    if (s->write) {
        // Write keeps 14 stops; the words after them are not frame positions.
        ParaProps* p = &s->para_new;
        for (uint8_t i = WR_TABS; i < WD_TABS; i++) p->tabs[i] = TabStop{0, 0, 0};
        p->frame_pos1 = p->frame_pos2 = p->frame_width = 0;
    }
    if (st || s->paras.exhausted || !translate || s->suppress) return st;
    return wd_translate_paragraph();
}

Status take_para_run_ahead(void) { return take_para_run(false); }

// ---- sections -------------------------------------------------------------------------------

static Status take_section(void)
{
    WdState* s = wd();
    wd_default_section(&s->sect_new);
    if (!s->sect_present || s->sect_index >= s->sect_count) {
        s->sect_end = WD_NOWHERE;
        if (s->sect_present) return ST_OK;
        s->sect_present = 2;  // the one default section
    } else {
        SectionEntry e;
        uint16_t got = 0;
        uint32_t at = (uint32_t)s->header.section_page * WD_PAGE + 4 + sizeof(SectionEntry) * s->sect_index;
        Status st = wd_read_at(at, &e, sizeof e, &got);
        if (st) return st;
        s->sect_index++;
        s->sect_end = e.end_cp < WD_NOWHERE - WD_TEXT_START ? e.end_cp + WD_TEXT_START : WD_NOWHERE;
        if (e.prop_fc != 0xFFFFFFFFu) {
            uint8_t buf[WD_SECTION_SIZE + 1];
            st = wd_read_at(e.prop_fc, buf, sizeof buf, &got);
            if (st) return st;
            uint16_t cch = buf[0];
            uint16_t size = s->write ? (uint16_t)WR_SECTION_SIZE : (uint16_t)WD_SECTION_SIZE;
            if (cch > size) cch = size;
            g_wdsv->copy_memory(&s->sect_new, buf + 1, cch);
        }
    }
    if (s->suppress) return ST_OK;
    return wd_translate_section();
}

// ---- text -------------------------------------------------------------------------------------

static Status load_text(uint32_t position)
{
    WdState* s = wd();
    uint32_t at = position & ~(uint32_t)(WD_PAGE - 1);
    if (s->text_at == at) return ST_OK;
    uint16_t got = 0;
    Status st = wd_read_at(at, s->text_buf, WD_TEXT_WINDOW + 2, &got);
    s->text_at = st ? WD_NOWHERE : at;
    return st;
}

// Text byte at a position (0 past the end); loads its page.
static uint8_t text_byte(uint32_t position)
{
    WdState* s = wd();
    if (position >= s->text_at && position - s->text_at < WD_TEXT_WINDOW + 2) return s->text_buf[position - s->text_at];
    if (wd_keep(load_text(position))) return 0;
    return s->text_buf[position - s->text_at];
}

static Status append_text(uint8_t b)
{
    QueuedEmitState* q = &wd()->q;
    *q->text_ptr++ = b;
    if (q->text_ptr - q->text_start >= 512) return wd_flush();
    return ST_OK;
}

Status wd_put_ext_char(uint16_t code)
{
    uint8_t* d = wd_data();
    d[0] = (uint8_t)code;
    d[1] = (uint8_t)(code >> 8);
    g_wdcc->token->length = 2;
    return wd_put(TK_EXT_CHAR, 0, 2);
}

static Status put_byte_char(uint8_t b) { return wd_put_ext_char(g_wdsv->map_char_in(g_wdcc, b)); }

static bool dbcs_lead(uint8_t b)
{
    switch (g_wdcc->import_driver->code_page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 934: return b >= 0xA1 && b <= 0xFE;
    case 936: return b >= 0x80;
    case 938: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

static Status put_tab(void)
{
    uint8_t* d = wd_data();
    d[0] = 0x02;
    g_wdcc->token->length = 5;
    return wd_put(TK_TAB, 0, 5);
}

static Status put_simple(uint8_t code) { return wd_put(code, 0, 0); }

// One byte other than printable text, Write variant.
static Status write_byte_tokens(uint32_t pos, uint8_t b, uint32_t* next)
{
    WdState* s = wd();
    switch (b) {
    case WD_PAGE_NUMBER:
        if (s->char_new.flags & CP_SPECIAL) return put_simple(TK_PAGE_NUMBER);
        return put_byte_char(b);
    case WD_TAB: return put_tab();
    case WD_LF:
        s->new_paragraph = 1;
        return put_simple(TK_HARD_RETURN);
    case WD_PAGE_BREAK:
        if (pos + 1 >= s->sect_end || pos + 1 >= s->main_end) return ST_OK;
        return wd_put_page_break();
    case WD_CR: return ST_OK;
    case WD_OPTIONAL_HYPHEN: return put_simple(TK_SOFT_HYPHEN);
    case WD_HYPHEN: return put_simple(TK_HYPHEN);
    default: break;
    }
    if (s->dbcs && dbcs_lead(b) && pos + 1 < s->main_end) {
        uint8_t trail = text_byte(pos + 1);
        *next = pos + 2;
        return wd_put_ext_char(g_wdsv->map_char_in(g_wdcc, (uint16_t)(b << 8 | trail)));
    }
    return put_byte_char(b);
}

static Status date_token(const char* tmpl)
{
    uint8_t* d = wd_data();
    for (uint8_t i = 0; tmpl[i]; i++) d[i] = (uint8_t)tmpl[i];
    g_wdcc->token->length = 64;
    return wd_put(TK_GROUP_DISP, TK_DISP_DATE, 64);
}

// One byte other than printable text, Word for DOS.
static Status dos_byte_tokens(uint32_t pos, uint8_t b)
{
    WdState* s = wd();
    bool special = (s->char_new.flags & CP_SPECIAL) != 0;
    switch (b) {
    case WD_PAGE_NUMBER:
        if (special) return put_simple(TK_PAGE_NUMBER);
        break;
    case WD_DATE:
        if (special) return date_token("3 1, 4");
        break;
    case WD_TIME:
        if (special) return date_token("8:90");
        break;
    case WD_ANNOTATION:
    case WD_AUTO_NOTE:
    case 0x07:
    case 0x08:
        if (special) return ST_OK;
        break;
    case WD_TAB: return put_tab();
    case WD_LF: {
        Status st = wd_code_paragraph_end();
        if (st) return st;
        bool last_of_note = s->in_note && pos + 1 >= s->note_stop;
        if (!(s->para_cur.align & PP_SIDE_BY_SIDE) && !last_of_note) st = put_simple(TK_HARD_RETURN);
        s->new_paragraph = 1;
        // The block ends with the first paragraph that is not kept with the next: a kept-together
        // paragraph's own, or the one after a keep-with-next chain.
        if (!st && s->block_open && !(s->para_cur.align & PP_KEEP_NEXT)) {
            s->block_open = 0;
            uint8_t* d = wd_data();
            d[0] = 0x01;
            g_wdcc->token->length = 3;
            st = wd_put(TK_BLOCK_PROTECT, 0, 3);
        }
        return st;
    }
    case WD_NEW_LINE:
        s->new_paragraph = 1;
        return put_simple(TK_HARD_RETURN);
    case WD_PAGE_BREAK:
    case WD_COLUMN_BREAK:
        if (pos + 1 >= s->sect_end || pos + 1 >= s->main_end) return ST_OK;
        return wd_put_page_break();
    case WD_CR: return ST_OK;
    case WD_BOX_CHAR: return put_byte_char(WD_NB_HYPHEN);
    case WD_OPTIONAL_HYPHEN: return put_simple(TK_SOFT_HYPHEN);
    case WD_HYPHEN: return put_simple(TK_HYPHEN);
    case WD_NB_HYPHEN:
        if (text_byte(pos + 1) <= 0xB2 && s->prev_byte <= 0xB2) {
            Status st = append_text('-');
            return st ? st : wd_flush();
        }
        break;
    case WD_NB_SPACE: return put_simple(TK_HARD_SPACE);
    default: break;
    }
    return put_byte_char(b);
}

static Status check_positions(uint32_t pos)
{
    WdState* s = wd();
    Status st = ST_OK;
    while (!st && s->sect_end != WD_NOWHERE && pos >= s->sect_end) {
        st = wd_flush();
        if (!st) st = take_section();
    }
    if (!st && !s->paras.exhausted && pos >= s->paras.limit) {
        st = wd_flush();
        ParaProps keep = s->para_new;
        while (!st && !s->paras.exhausted && pos >= s->paras.limit) st = take_para_run(false);
        if (s->paras.exhausted) s->para_new = keep;
        else if (!st && !s->suppress) {
            s->para_at = pos;
            st = wd_translate_paragraph();
        }
    }
    if (!st && !s->chars.exhausted && pos >= s->chars.limit) {
        st = wd_flush();
        CharProps keep = s->char_new;
        while (!st && !s->chars.exhausted && pos >= s->chars.limit) st = take_char_run(false);
        if (s->chars.exhausted) s->char_new = keep;
        else if (!st && !s->suppress) st = wd_translate_characters();
    }
    if (!st && pos == s->bm_next_start) st = wd_put_bookmarks(true);
    if (!st && pos == s->bm_next_end) st = wd_put_bookmarks(false);
    if (!st && pos == s->next_ref && !s->in_note) {
        st = wd_flush();
        if (!st) st = wd_convert_footnote();
    }
    return st;
}

// Where the boundary checks must act next after pos: the first place at or past which a section,
// paragraph or character run, bookmark or note starts.
static uint32_t next_boundary(uint32_t pos, uint32_t to)
{
    WdState* s = wd();
    uint32_t stop = to;
    if (s->sect_end != WD_NOWHERE && s->sect_end < stop) stop = s->sect_end;
    if (!s->paras.exhausted && s->paras.limit < stop) stop = s->paras.limit;
    if (!s->chars.exhausted && s->chars.limit < stop) stop = s->chars.limit;
    if (s->bm_next_start > pos && s->bm_next_start < stop) stop = s->bm_next_start;
    if (s->bm_next_end > pos && s->bm_next_end < stop) stop = s->bm_next_end;
    if (!s->in_note && s->next_ref > pos && s->next_ref < stop) stop = s->next_ref;
    return stop;
}

// What ends a plain run: bit 0 for every byte that needs more than text (controls, a hyphen,
// bytes past 0x7E), bit 1 for a dot, which may start a code in hidden text.
struct PlainStops {
    uint8_t stop[256];
    constexpr PlainStops() : stop()
    {
        for (int b = 0; b < 256; b++) stop[b] = (uint8_t)((b < 0x20 || b > 0x7E || b == WD_HYPHEN) ? 1 : b == '.' ? 2 : 0);
    }
};
static constexpr PlainStops k_plain_stops;

// Eight bytes at once: none of them ends a plain run (with `dots`, a dot ends it too).
static inline bool eight_plain(const uint8_t* p, bool dots)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t x;
    memcpy(&x, p, 8);
    uint64_t hit = (x - ones * 0x20) | x | (x + ones);  // below 0x20, or 0x7F and above
    uint64_t hyphen = x ^ (ones * WD_HYPHEN);
    hit |= (hyphen - ones) & ~hyphen;
    if (dots) {
        uint64_t dot = x ^ (ones * '.');
        hit |= (dot - ones) & ~dot;
    }
    return (hit & highs) == 0;
}

// The printable bytes from pos up to the next boundary, taken as text in one pass; stops at the
// first byte that needs more than that (a control, a hyphen, a code in hidden text).
static Status plain_run(uint32_t* at, uint32_t to)
{
    WdState* s = wd();
    uint32_t pos = *at;
    uint32_t stop = next_boundary(pos, to);
    const uint8_t stops = !s->write && (s->char_new.flags & CP_HIDDEN) ? 3 : 1;
    QueuedEmitState* q = &s->q;
    Status st = ST_OK;
    while (pos < stop && !st) {
        if (pos < s->text_at || pos - s->text_at >= WD_TEXT_WINDOW) {
            st = wd_keep(load_text(pos));
            if (st) break;
        }
        const uint8_t* text = s->text_buf + (pos - s->text_at);
        uint32_t n = s->text_at + WD_TEXT_WINDOW - pos;
        if (n > stop - pos) n = stop - pos;
        uint32_t pending = (uint32_t)(q->text_ptr - q->text_start);
        uint32_t room = pending < 512 ? 512 - pending : 0;
        if (n > room) n = room;
        uint32_t i = 0;
        while (i + 8 <= n && eight_plain(text + i, stops & 2)) i += 8;
        while (i < n && !(k_plain_stops.stop[text[i]] & stops)) i++;
        g_wdsv->copy_memory(q->text_ptr, text, (uint16_t)i);
        q->text_ptr += i;
        bool full = q->text_ptr - q->text_start >= 512;
        if (i) s->prev_byte = text[i - 1];
        pos += i;
        if (full) {
            s->walk_pos = pos - 1;
            st = wd_flush();
            s = wd();
            q = &s->q;
            continue;
        }
        if (i < n) break;
    }
    *at = pos;
    return st;
}

Status wd_convert_range(uint32_t from, uint32_t to)
{
    WdState* s = wd();
    uint32_t came_from = s->text_at;
    if (to > s->text_end) to = s->text_end;
    s->prev_byte = 0;
    for (uint32_t pos = from; pos < to && !s->status;) {
        s->walk_pos = pos;
        Status st = wd_keep(check_positions(pos));
        if (st) return st;
        s = wd();
        if (s->picture_skip_to > pos) {
            pos = s->picture_skip_to < to ? s->picture_skip_to : to;
            s->picture_skip_to = 0;
            continue;
        }
        if (!s->skip_mark) {
            uint32_t was = pos;
            st = plain_run(&pos, to);
            if (wd_keep(st)) return st;
            s = wd();
            if (s->status) break;
            if (pos != was) continue;  // the boundary checks come first at the new position
        }
        uint8_t b = text_byte(pos);
        if (s->status) break;
        uint32_t next = pos + 1;
        if (s->skip_mark && b >= 0x20) {
            s->skip_mark = 0;
            if (b == s->skip_byte) {
                s->prev_byte = b;
                pos = next;
                continue;
            }
        }
        if (b >= 0x20 && b <= 0x7E && b != WD_HYPHEN) {
            QueuedEmitState* q = &s->q;
            if (b == '.' && !s->write && q->text_ptr == q->text_start && (s->char_new.flags & CP_HIDDEN) &&
                (s->comment_open || s->hidden_open) && !s->code_pending) {
                // A code that starts inside hidden text closes the plain hidden text first.
                st = wd_hidden_off();
                if (!st) s->code_pending = 1;
            }
            if (!st) st = append_text(b);
        } else {
            st = wd_flush();
            if (!st && !s->box_open && s->replay_pending && !s->head_open) st = wd_replay_all();
            if (!st) st = s->write ? write_byte_tokens(pos, b, &next) : dos_byte_tokens(pos, b);
        }
        if (wd_keep(st)) return st;
        s = wd();
        s->prev_byte = b;
        pos = next;
    }
    Status st = wd_keep(wd_flush());
    if (!st && to == s->bm_next_end) st = wd_put_bookmarks(false);
    if (!st && came_from != WD_NOWHERE) st = load_text(came_from);
    return wd_keep(st) ? st : s->status;
}

// Takes runs, untranslated, up to the one that covers target; a walker already past target
// starts again from its first page.
Status wd_seek_runs(uint32_t target)
{
    WdState* s = wd();
    RunWalker* walkers[2] = {&s->paras, &s->chars};
    for (RunWalker* w : walkers) {
        Status st = ST_OK;
        bool para = w == &s->paras;
        if (!w->exhausted && w->limit > target && w->prev_limit != WD_NOWHERE && w->prev_limit <= target && w->index) {
            // The run in force covers target, as a walk from the first page would find: its
            // entry, still in the page held, is taken again.
            w->index--;
            w->limit = w->prev_limit;
            st = para ? take_para_run(false) : take_char_run(false);
            if (st) return st;
            continue;
        }
        if (w->exhausted || w->limit > target) st = start_walker(w, w->first_page, w->end_page);
        if (st) return st;
        // Entries of the held page that all end in order at or before target would each be taken
        // and replaced: the walker goes to the last of them, whose run the step below takes.
        while (!w->exhausted && w->limit <= target && w->index + 1 < w->count) {
            uint32_t prev = w->limit, last = 0;
            uint8_t i = w->index;
            for (; i < w->count; i++) {
                const uint8_t* e = w->page_buf + 4 + WD_RUN_ENTRY * i;
                uint32_t limit = (uint32_t)e[0] | (uint32_t)e[1] << 8 | (uint32_t)e[2] << 16 | (uint32_t)e[3] << 24;
                if (limit <= prev || limit > target) break;
                last = prev;
                prev = limit;
            }
            if (i < w->count || i - w->index < 2) break;
            w->index = (uint8_t)(w->count - 1);
            w->limit = last;
            st = para ? take_para_run(false) : take_char_run(false);
            if (st) return st;
            st = load_run_page(w, (uint16_t)(w->page + 1));
            if (st) return st;
        }
        while (!st && !w->exhausted && w->limit <= target) st = para ? take_para_run(false) : take_char_run(false);
        if (st) return st;
    }
    return ST_OK;
}

// ---- the document ---------------------------------------------------------------------------

static Status check_header(void)
{
    WdState* s = wd();
    uint16_t got = 0;
    Status st = wd_read_at(0, &s->header, sizeof s->header, &got);
    if (st) return st;
    const WordDosHeader& h = s->header;
    const char* self = s->write_filter ? "not a Write document" : "not a Word for DOS document";
    if (got >= 2 && h.ident != WD_IDENT && h.ident != WD_IDENT_WRITE_OLE) {
        const char* why = self;
        if (h.ident == 0xCFD0) why = "a Word for Windows 6 or later document: winword6_import reads Word 6/95";
        else if (h.ident == 0xA5DB || h.ident == 0xA694) why = "a Word for Windows 2.x document: winword2_import reads it";
        else if (h.ident == 0xA59B || h.ident == 0xA691 || h.ident == 0xA693)
            why = "a Word for Windows 1.x document: winword1_import reads it";
        return refuse(g_wdcc, ST_BAD_FORMAT, why);
    }
    if (got == 0) return refuse(g_wdcc, ST_BAD_FORMAT, "the file is empty");
    if (got < sizeof s->header) return refuse(g_wdcc, ST_BAD_FORMAT, "it ends inside its 128-byte header");
    if (h.tool != WD_TOOL) return refuse(g_wdcc, ST_BAD_FORMAT, self);
    if (h.doc_type != 0)
        return refuse(g_wdcc, ST_BAD_FORMAT, "not a document but another kind of file of the program (a style sheet or glossary)");
    // Write keeps its page count at +96; Word for DOS at +106 (and nothing at +96). The Write
    // import reads a file with a Write page count as Write, whatever +106 holds (Write leaves that
    // word to its own use); without one, a Word for DOS page count means the Word for DOS layout
    // (Write opens those files too), and a file with neither is refused. The Word for DOS import
    // takes a Write file by its layout.
    if (s->write_filter) {
        s->write = h.write_page_count != 0 || h.page_count == 0;
    } else {
        s->write = h.page_count == 0 && h.write_page_count != 0;
        if (h.ident == WD_IDENT_WRITE_OLE && h.page_count == 0) s->write = 1;
    }
    if (s->write && h.write_page_count == 0)
        return refuse(g_wdcc, ST_BAD_FORMAT, "its header gives neither a Write nor a Word for DOS page count");
    // A file shorter than its header's page count or text end has lost its end: what is there is
    // converted and the cut reported.
    uint32_t stated = (uint32_t)(s->write ? h.write_page_count : h.page_count) * WD_PAGE;
    if (h.text_end > stated) stated = h.text_end;
    s->cut_bytes = stated > s->file_length ? stated - s->file_length : 0;
    s->text_end = h.text_end < s->file_length ? h.text_end : s->file_length;
    if (s->text_end < WD_TEXT_START) s->text_end = WD_TEXT_START;
    s->main_end = s->text_end;
    s->default_tab = s->write || h.tab_width == 0 || h.tab_width > 0x7FFF ? (int16_t)WD_DEFAULT_TAB : (int16_t)h.tab_width;
    return ST_OK;
}

static void page_geometry(void)
{
    WdState* s = wd();
    const PageDefaults* pd = g_wdcc->defaults ? g_wdcc->defaults->page_defaults : nullptr;
    if (!pd) {
        s->g_height = 15840, s->g_width = 12240, s->g_top = 1440, s->g_text_height = 12960;
        s->g_left = 1800, s->g_text_width = 8640;
    } else {
        int32_t h = pd->page_height / 5 * 6, w = pd->page_width / 5 * 6;
        int32_t top = pd->top_margin / 5 * 6, bottom = pd->bottom_margin / 5 * 6;
        int32_t left = pd->left_margin / 5 * 6, right = pd->right_margin / 5 * 6;
        s->g_height = (int16_t)h;
        s->g_width = (int16_t)w;
        s->g_top = (int16_t)top;
        s->g_text_height = (int16_t)(h - bottom - top);
        s->g_left = (int16_t)left;
        s->g_text_width = (int16_t)(w - right - left);
    }
    s->g_columns = 1;
    s->g_column_space = 720;
}

Status wd_convert_document(ConvControl* cc)
{
    wd_bind(cc);
    WdState* s = wd();
    cc->token->length = 0;
    s->file_length = g_wdsv->file_length(cc->input);
    s->text_at = WD_NOWHERE;
    s->align_sent = 0xFF;
    s->tab_marked = 0xFF;
    s->bm_next_start = s->bm_next_end = s->next_ref = WD_NOWHERE;
    wd_default_chars(&s->char_new);
    wd_default_para(&s->para_new);
    wd_default_section(&s->sect_cur);
    s->char_cur = s->char_new;
    s->para_cur = s->para_new;
    page_geometry();

    Status st = wd_put(TK_GROUP_DOC, TK_DOC_START, 0);
    if (st) return st;
    const PageDefaults* pd = cc->defaults ? cc->defaults->page_defaults : nullptr;
    if (pd && pd->underline_mode != 1) s->underline_mode = (uint8_t)(pd->underline_mode | 0x80);

    st = check_header();
    if (st) return st;
    s = wd();
    const WordDosHeader& h = s->header;
    if (s->write) {
        s->char_cur.style = 15 << 2;
        s->para_cur.align = 3;
        s->dbcs = cc->import_driver->code_page == 932 || cc->import_driver->code_page == 934 ||
                  cc->import_driver->code_page == 936 || cc->import_driver->code_page == 938;
        st = wr_read_fonts();
        if (st) return st;
    } else {
        // Word for DOS text is in a DOS code page; the Windows default stands for none chosen.
        if (cc->import_driver->code_page == 1252) {
            g_wdsv->set_code_page(cc, 437, SIDE_IMPORT);
            s->code_page_set = 1;
        }
        s->char_cur.style = 15 << 2;
        s->para_cur.align = 3;
        if (h.summary_page < h.page_count) st = wd_read_summary();
        if (st) return st;
        if (h.protect_flags & WD_PROTECT_READONLY) return refuse(g_wdcc, ST_PROTECTED, "the document is locked");
        if (h.doc_flags & WD_FLAG_WIDOW) st = wd_put(TK_WIDOW_ORPHAN_ON, 0, 0);
        if (st) return st;
        s->tab_set_forced = s->default_tab != WD_DEFAULT_TAB;
    }

    s = wd();
    s->sect_present = h.section_page != h.section_end_page && h.section_page < h.section_end_page;
    if (s->sect_present) {
        uint8_t count[2];
        uint16_t got = 0;
        st = wd_read_at((uint32_t)h.section_page * WD_PAGE, count, 2, &got);
        if (st) return st;
        s->sect_count = s->write ? (uint16_t)(count[0] | count[1] << 8) : count[0];
        uint32_t room = ((uint32_t)(h.section_end_page - h.section_page) * WD_PAGE - 4) / sizeof(SectionEntry);
        if (s->sect_count > room) s->sect_count = (uint16_t)room;
    }
    if (!s->write) {
        st = wd_start_notes();
        if (!st) st = wd_start_bookmarks();
        if (st) return st;
    }

    s = wd();
    uint16_t char_first = (uint16_t)((s->header.text_end + 127) / WD_PAGE);
    uint16_t para_end = s->write ? s->header.note_page : s->header.note_page;
    st = start_walker(&s->chars, char_first, s->header.para_page);
    if (!st) st = start_walker(&s->paras, s->header.para_page, para_end);
    if (st) return st;

    // First section, then the first runs at the start of the text.
    st = take_section();
    s = wd();
    s->first_section_done = 1;
    s->new_paragraph = 1;
    if (!st) st = load_text(WD_TEXT_START);
    s->para_at = s->walk_pos = WD_TEXT_START;
    if (!st) st = take_para_run(true);
    if (!st) st = take_char_run(true);
    if (!st) st = wd_convert_range(WD_TEXT_START, wd()->main_end);
    s = wd();
    if (!st) {
        // Attributes still on are closed.
        st = wd_flush();
        wd_default_chars(&s->char_new);
        s->char_new.style = (uint8_t)(s->char_cur.style & 0xFC);
        s->char_new.half_points = s->char_cur.half_points;
        if (!st) st = wd_translate_characters();
    }
    s = wd();
    if (!st && s->block_open) {
        // A last paragraph kept with the next: its block ends with the document.
        s->block_open = 0;
        wd_data()[0] = 0x01;
        g_wdcc->token->length = 3;
        st = wd_put(TK_BLOCK_PROTECT, 0, 3);
    }
    s = wd();
    if (!st && s->head_open) {
        st = wd_close_running_head();
        s = wd();
        if (!st && !s->box_open) st = wd_replay_all();
    }
    if (!st && wd()->replay_pending && !wd()->box_open) st = wd_replay_all();
    if (!st && wd()->replay_pending && !wd()->box_open) st = wd_replay_all();
    if (!st && !wd()->status && wd()->cut_bytes)
        report_loss(cc, ST_BAD_FORMAT, wd()->cut_bytes, "bytes of the document missing at the end of the file");
    return st ? st : wd()->status;
}

static Status convert_document(ConvControl* cc) { return wd_convert_document(cc); }
static Status finish_import(ConvControl* cc) { return wd_finish(cc); }

Status wd_init(ConvControl* cc, uint16_t driver_flags)
{
    void* state = nullptr;
    Status st = status_low(cc->services->allocate(&state, sizeof(WdState)));
    if (st) return st;
    cc->import_state = state;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    cc->import_driver->driver_flags |= driver_flags;
    wd_bind(cc);
    wd()->write_filter = (driver_flags & DRV_PICTURES) != 0;
    static const uint8_t k_kinds[8] = {TK_HF_HEADER_A, TK_HF_HEADER_A, TK_HF_HEADER_B, TK_HF_HEADER_A,
                                       TK_HF_FOOTER_A, TK_HF_FOOTER_A, TK_HF_FOOTER_B, TK_HF_FOOTER_A};  // ORDER RL_
    for (uint8_t list = 0; list < 8; list++) set_deferral_list_kind(list, k_kinds[list]);
    return ST_OK;
}

Status wd_finish(ConvControl* cc)
{
    wd_bind(cc);
    WdState* s = wd();
    release_deferred_lists();
    s->q.deferring = 0;
    s->status = 0;
    cc->token->length = 0;
    if (s->comment_open) {
        cc->token->data[0] = 0;
        cc->token->length = 1;
        wd_put(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    }
    if (s->box_open) {
        cc->token->length = 369;
        wd_put(TK_GROUP_BOX, s->box_kind, 369);
    }
    if (s->picture_stream) g_wdsv->close_file(&s->picture_stream);
    wr_release_fonts();
    wd_release_bookmarks();
    if (s->code_page_set) g_wdsv->set_code_page(cc, (int16_t)cc->import_driver->code_page, SIDE_IMPORT);
    void* state = cc->import_state;
    g_wdsv->release(&state);
    cc->import_state = nullptr;
    return ST_OK;
}
