// rtf_export_text.cpp - the RTF writer's handlers of text runs, control codes, single-byte functions
// and fixed-length functions: text, paragraph ends, page breaks, tabs, indents and attributes.
#include <string.h>

#include "inline_hints.h"
#include "rtf_export.h"
#include "rtf_plain_bytes.h"
#include "token_records.h"
#include "tokens.h"

static inline bool plain_body_byte(uint8_t b) { return rtf_plain_byte(b); }
// The plain bytes at the start of from[0..m) copied to `to` (room for m bytes); their count.
static inline uint32_t plain_copy(const uint8_t* from, uint32_t m, uint8_t* to)
{
#if defined(RTF_PLAIN_WIDE)
    if (m >= 32 && k_rtf_plain_wide) return rtf_plain_copy_wide(from, m, to);
#endif
    uint32_t k = rtf_plain_prefix(from, m);
    memcpy(to, from, k);
    return k;
}

// Whole runs: whether all n bytes at `from` are plain, copied to `to` (room for n bytes, none written
// past them) in the same pass. The vector tests take '|' and '~' (and the braces, DEL) for not plain:
// a run with one of them, as one with a hyphen, a backslash or a control byte, goes the general way.
#if defined(RTF_PLAIN_WIDE)
// n >= 32: sixty-four bytes a step, then thirty-two, the last thirty-two again ending at n; one test
// at the end.
__attribute__((target("avx2"))) static bool plain_run_copy_wide(const uint8_t* from, uint32_t n, uint8_t* to)
{
    __m256i any = _mm256_setzero_si256();
    uint32_t j = 0;
    for (; j + 64 <= n; j += 64) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(from + j)), y = _mm256_loadu_si256((const __m256i*)(from + j + 32));
        _mm256_storeu_si256((__m256i*)(to + j), x);
        _mm256_storeu_si256((__m256i*)(to + j + 32), y);
        any = _mm256_or_si256(any, _mm256_or_si256(rtf_not_plain_lanes32(x), rtf_not_plain_lanes32(y)));
    }
    if (j + 32 <= n) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(from + j));
        _mm256_storeu_si256((__m256i*)(to + j), x);
        any = _mm256_or_si256(any, rtf_not_plain_lanes32(x));
        j += 32;
    }
    if (j < n) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(from + n - 32));
        _mm256_storeu_si256((__m256i*)(to + n - 32), x);
        any = _mm256_or_si256(any, rtf_not_plain_lanes32(x));
    }
    return _mm256_testz_si256(any, any);
}
#endif
static inline bool plain_run_copy(const uint8_t* from, uint32_t n, uint8_t* to)
{
#if defined(RTF_PLAIN_WIDE)
    if (n >= 64 && k_rtf_plain_wide) return plain_run_copy_wide(from, n, to);
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i any = _mm_setzero_si128();
        uint32_t j = 0;
        for (; j + 16 <= n; j += 16) {
            __m128i x = _mm_loadu_si128((const __m128i*)(from + j));
            _mm_storeu_si128((__m128i*)(to + j), x);
            any = _mm_or_si128(any, rtf_not_plain_lanes16(x));
        }
        if (j < n) {
            __m128i x = _mm_loadu_si128((const __m128i*)(from + n - 16));
            _mm_storeu_si128((__m128i*)(to + n - 16), x);
            any = _mm_or_si128(any, rtf_not_plain_lanes16(x));
        }
        return _mm_movemask_epi8(any) == 0;
    }
    if (n >= 8) {  // the first eight and the last eight, the lanes past them not looked at
        __m128i a = _mm_loadl_epi64((const __m128i*)from), b = _mm_loadl_epi64((const __m128i*)(from + n - 8));
        _mm_storel_epi64((__m128i*)to, a);
        _mm_storel_epi64((__m128i*)(to + n - 8), b);
        return (_mm_movemask_epi8(_mm_or_si128(rtf_not_plain_lanes16(a), rtf_not_plain_lanes16(b))) & 0xFF) == 0;
    }
#endif
    bool plain = true;
    for (uint32_t j = 0; j < n; j++) {
        to[j] = from[j];
        plain &= plain_body_byte(from[j]);
    }
    return plain;
}

// Hidden text inside a contents mark is the entry's own text: it goes into the entry only, as a
// reader that shows hidden text would put it in the body twice.
static bool tc_text_only()
{
    const RtfWriterState* st = g_rx;
    return st->tc_open && (st->comment_hidden || st->hidden_text);
}

static void tc_copy(const char* piece)
{
    RtfWriterState* st = g_rx;
    for (const char* c = piece; st->tc_open && *c && st->tc_len < RX_BOX_TEXT; ++c) st->tc_text[st->tc_len++] = *c;
}

// One byte the slow way: a box's countdown or a text box's copy of the text sees every piece.
static Status text_byte_each(uint8_t b)
{
    RtfWriterState* st = g_rx;
    char piece[8];
    uint32_t k = rx_escape_body_byte(b, piece);
    piece[k] = 0;
    Status s = rx_append(piece);
    if (s) return s;
    for (const char* c = piece; st->tc_open && *c && st->tc_len < RX_BOX_TEXT; ++c) st->tc_text[st->tc_len++] = *c;
    if (st->line_len > RX_LINE_LIMIT && (s = rx_flush_pending())) return s;
    rx_box_countdown_step();
    return ST_OK;
}

// A run that has a byte to escape, passes the line's limit or goes to a contents mark or a box.
static XLAT_NOINLINE Status text_run_each(RtfWriterState* st, const uint8_t* d, uint16_t n)
{
    Status s;
    if (tc_text_only()) {
        for (uint16_t i = 0; i < n; i++) {
            if (!d[i]) continue;
            char piece[8];
            piece[rx_escape_body_byte(d[i], piece)] = 0;
            tc_copy(piece);
        }
        return ST_OK;
    }
    for (uint16_t i = 0; i < n;) {
        uint8_t b = d[i];
        if (!b) {
            i++;
            continue;
        }
        if (st->tc_open || st->box_countdown > 0) {
            if ((s = text_byte_each(b))) return s;
            i++;
            continue;
        }
        // The line takes whole pieces while it stays within its limit; the line is written out
        // just after the piece that passes the limit, as byte by byte.
        uint32_t room = st->line_len <= RX_LINE_LIMIT ? (uint32_t)(RX_LINE_LIMIT + 1 - st->line_len) : 0u;
        if (plain_body_byte(b)) {
            if (room == 0) {
                if ((s = text_byte_each(b))) return s;
                i++;
                continue;
            }
            uint32_t lim = (uint32_t)(n - i) < room ? (uint32_t)(n - i) : room;
            uint8_t* to = (uint8_t*)st->line + st->line_len;
            to[0] = b;
            uint32_t m = 1 + plain_copy(d + i + 1, lim - 1, to + 1);
            st->line_len += (int32_t)m;
            i = (uint16_t)(i + m);
        } else {
            char piece[8];
            uint32_t k = rx_escape_body_byte(b, piece);
            if (k > room) {
                if ((s = text_byte_each(b))) return s;
                i++;
                continue;
            }
            memcpy(st->line + st->line_len, piece, k);
            st->line_len += (int32_t)k;
            i++;
        }
        if (st->line_len > RX_LINE_LIMIT && (s = rx_flush_pending())) return s;
    }
    st->at_line_start = 0;
    return ST_OK;
}

Status rx_text_run()
{
    RtfWriterState* st = g_rx;
    const TokenRecord* tk = rx_token();
    if (st->box_countdown > 0) st->box_countdown++;
    st->text_on_line = 1;
    st->table_ended = 0;
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    const uint8_t* d = tk->data;
    // A run of plain bytes that leaves the line within its limit goes in whole.
    if (!st->tc_open && st->box_countdown <= 0 && st->line_len >= 0 && (uint32_t)st->line_len + n <= RX_LINE_LIMIT &&
        plain_run_copy(d, n, (uint8_t*)st->line + st->line_len)) {
        st->line_len += n;
        st->at_line_start = 0;
        return ST_OK;
    }
    return text_run_each(st, d, n);
}

static void countdown_cond_eop()
{
    RtfWriterState* st = g_rx;
    if (st->cond_eop_lines != 0 && --st->cond_eop_lines == 0) {
        st->para_dirty = 1;
        st->keep_end_seen = 1;
    }
}

// Text of a box paragraph waits for the end of the box; a full buffer is written out first.
static Status box_text_add(const char* text, int32_t n)
{
    RtfWriterState* st = g_rx;
    for (int32_t i = 0; i < n; ++i) {
        if (st->box_text_len >= RX_BOX_TEXT) {
            st->box_text[st->box_text_len] = 0;
            st->box_text_len = 0;
            Status s = rx_put_string(st->box_text);
            if (s) return s;
        }
        st->box_text[st->box_text_len++] = text[i];
    }
    st->box_text[st->box_text_len] = 0;
    return ST_OK;
}

// The paragraph end; write_par is false where a box ends a parallel-column paragraph itself.
static Status paragraph_end(bool from_10, bool write_par)
{
    RtfWriterState* st = g_rx;
    ParagraphSettings& p = st->para;
    Status s = ST_OK;
    st->deletable_countdown = 0;
    countdown_cond_eop();
    if (st->parallel_state == PAR_ACTIVE) {
        p.flags |= PF_SBYS;
        if (st->par_protected) p.flags |= PF_KEEP;
        if (!st->prev_end_from_10 && st->par_count > 0) {
            st->para_dirty = 1;
            if (st->parallel_index >= st->par_count || st->parallel_index >= RX_PARALLEL) st->parallel_index = 0;
            p.right_indent = st->par_right[st->parallel_index];
            p.left_indent = st->par_left[st->parallel_index];
            st->parallel_index++;
            if (p.first_indent) p.first_indent -= p.left_indent;
        }
        st->prev_end_from_10 = from_10;
    }
    bool line_break = false, par = false, joined = false;
    if (st->collecting_hf) {
        if (st->para_dirty) s = rx_write_paragraph_properties();
        if (!s) s = rx_write_line();
        if (!s) s = rx_put_string("\\par");
        st->hf_lines++;
    } else if (st->box_countdown > 0) {
        // The line's open groups end with it, inside the box text, not in the text outside.
        if (st->open_groups > 0) {
            while (st->open_groups > 0) rx_close_group();
            st->char_dirty = 1;
        }
        s = box_text_add(st->line, st->line_len);
        if (!s) s = box_text_add("\\par ", 5);
        st->line_len = 0;
    } else if (st->frame_open && st->box_open) {
        s = rx_append("\\line ");
        line_break = true;
    } else {
        if (st->doc_pending) st->doc_dirty = 1;
        // The paragraph's end and its group's closing brace, put below after the line, go at the
        // end of the line instead: the same bytes in one put.
        joined = write_par && st->open_groups > 0 && st->line_len >= 0 && st->line_len <= RX_LINE_SIZE - 8;
        if (joined) {
            memcpy(st->line + st->line_len, "\\par\r\n}", 7);
            st->line_len += 7;
        }
        s = rx_flush_pending();
        if (!s && st->line_len) s = rx_write_line();
        st->text_on_line = 0;
        par = !s && write_par;
    }
    if (s) return s;
    if (!line_break) st->para_dirty = 0;
    st->table_ended = 0;
    if (!st->row_head) st->sect_dirty = 0;  // in a row the section words wait for the table's end
    if (par && st->open_groups > 0) {
        // The line is empty and nothing is pending: the group's closing brace, which the flush
        // would write alone, goes with the paragraph end.
        if (!joined && (s = rx_put_bytes("\\par\r\n}", 7))) return s;
        st->open_groups--;
        st->char_dirty = 1;
    } else {
        if (par && (s = rx_put_string("\\par\r\n"))) return s;
        if (st->open_groups > 0) {
            rx_close_group();
            if ((s = rx_flush_pending())) return s;
            st->char_dirty = 1;
        }
    }
    if (st->margin_release_pending) {
        st->margin_release_pending = 0;
        p.first_indent = 0;
        st->para_dirty = 1;
    }
    if (st->indent_pending) {
        st->indent_pending = 0;
        p.left_indent = p.right_indent = 0;
        st->para_dirty = 1;
    }
    if (st->align_to_para_end) {
        st->align_to_para_end = 0;
        p.align = st->base_align;
        st->para_dirty = 1;
    }
    if (st->keep_end_seen) {
        st->keep_end_seen = st->keep_running = 0;
        p.flags &= (uint8_t)~(PF_KEEP | PF_KEEPN);
        st->para_dirty = 1;
    }
    if (st->heading_para) rx_end_heading();
    st->at_line_start = 1;
    if (st->cond_eop_lines) p.flags |= PF_KEEP;
    st->indent_step = 0;
    return ST_OK;
}

Status rx_hard_return() { return paragraph_end(true, true); }
Status rx_hard_return_opt(bool write_par) { return paragraph_end(true, write_par); }

static Status hard_page()
{
    RtfWriterState* st = g_rx;
    Status s = ST_OK;
    if (st->line_len || (st->column_countdown != 0 && st->parallel_state != PAR_NONE))
        s = paragraph_end(false, true);
    else
        st->at_line_start = 1;
    if (!s && st->field_open) s = rx_close_generated_list();
    if (s) return s;
    st->column_countdown--;
    if (st->sect.valign == 2) {
        st->sect.valign = 0;
        st->sect_dirty = 1;
    }
    if (st->column_countdown <= 0 || st->parallel_state == PAR_NONE) st->page_break_pending = 1;
    st->sect.title_page = 0;
    st->doc.facing = 0;
    st->page_passed = 1;
    return ST_OK;
}

Status rx_control(uint8_t code)
{
    RtfWriterState* st = g_rx;
    switch (code) {
    case TK_PAGE_NUMBER:
        // The number is text on the line: a centring or flush-right tab after it is a tab, not
        // the whole paragraph's alignment.
        st->text_on_line = 1;
        st->at_line_start = 0;
        return rx_append("\\chpgn ");
    case TK_HARD_RETURN: return rx_hard_return();
    case TK_SOFT_PAGE:
        if (st->column_countdown != 0) st->column_countdown--;
        return rx_append(" \r\n");
    case TK_HARD_PAGE: return hard_page();
    case TK_SOFT_RETURN:
        countdown_cond_eop();
        return rx_append(" \r\n");
    default: return ST_OK;
    }
}

static void parallel_column_indents(int32_t index)
{
    RtfWriterState* st = g_rx;
    if (index < 0 || index >= RX_PARALLEL) return;
    st->para.left_indent = st->par_left[index];
    st->para.right_indent = st->par_right[index];
}

static void columns_on()
{
    RtfWriterState* st = g_rx;
    if (st->parallel_state != PAR_NONE) {
        st->parallel_state = PAR_ACTIVE;
        st->parallel_index = 0;
        st->para_dirty = 1;
        st->column_countdown = st->par_count;
        parallel_column_indents(0);
    } else {
        st->sect.cols = (uint8_t)(st->col_def & 0x1F);
        if (st->sect.cols == 0) st->sect.cols = 1;
        st->sect.col_gap = st->col_gap;
        st->sect_dirty = 1;
        st->column_countdown = st->sect.cols;
        st->columns_on = 1;
    }
}

Status rx_columns_off()
{
    RtfWriterState* st = g_rx;
    Status s;
    if (st->line_len || st->parallel_state == PAR_ACTIVE)
        s = rx_hard_return();
    else
        s = rx_put_string("\\par\r\n");
    if (s) return s;
    if (st->parallel_state != PAR_NONE) {
        st->parallel_state = PAR_DEFINED;
        st->para_dirty = 1;
        st->para.left_indent = st->para.right_indent = 0;
        st->para.flags &= (uint8_t)~PF_SBYS;
        if (st->par_protected) st->para.flags &= (uint8_t)~(PF_KEEP | PF_KEEPN);
    } else {
        st->sect.cols = 1;
        st->sect.col_gap = 720;
        st->sect_dirty = 1;
        st->columns_on = 0;
    }
    st->column_countdown = 0;
    return ST_OK;
}

Status rx_single(uint8_t code)
{
    RtfWriterState* st = g_rx;
    ParagraphSettings& p = st->para;
    Status s;
    switch (code) {
    case TK_JUSTIFY_ON:
        p.align = AL_JUSTIFY;
        st->para_dirty = 1;
        return ST_OK;
    case TK_JUSTIFY_OFF:
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
        if (st->tab_end_consumed) {
            st->tab_end_consumed = 0;
            return ST_OK;
        }
        if (p.align == AL_JUSTIFY)
            p.align = st->base_align = AL_LEFT;
        else
            st->align_to_para_end = 1;
        st->para_dirty = 1;
        return ST_OK;
    case TK_CENTER_PAGE:
        st->sect.valign = 2;
        st->sect_dirty = 1;
        return ST_OK;
    case TK_COLUMNS_ON: columns_on(); return ST_OK;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: return rx_columns_off();
    case TK_WIDOW_ORPHAN_ON:
        st->doc.widow = 1;
        st->doc_dirty = 1;
        return ST_OK;
    case TK_WIDOW_ORPHAN_OFF: st->doc.widow = 0; return ST_OK;
    case TK_HARD_RETURN_SOFT_PAGE:
        if ((s = rx_flush_pending()) || (s = rx_put_string("\\par\r\n"))) return s;
        st->column_countdown--;
        if (st->margin_release_pending) {
            p.first_indent = 0;
            st->para_dirty = 1;
        }
        if (st->indent_pending) {
            p.left_indent = p.right_indent = 0;
            st->para_dirty = 1;
        }
        return ST_OK;
    case TK_BOX_NUMBER: return rx_append_number(st->box_number);
    case TK_DELETABLE_RETURN:
    case TK_DELETABLE_RETURN_PAGE: st->deletable_countdown = 1; return ST_OK;
    case TK_PAGE_NUMBER_ALT: return rx_control(TK_PAGE_NUMBER);
    case TK_END_GENERATED: return st->field_open || st->skip_closing ? rx_close_generated_list() : (Status)ST_OK;
    case TK_HARD_SPACE: st->text_on_line = 1; return rx_append("\\~");
    case TK_HYPHEN: st->text_on_line = 1; return rx_append("-");
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: return rx_append("-\r\n");
    case TK_SOFT_HYPHEN: return rx_append("\\-");
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: return rx_append("\\-\r\n");
    default: return ST_OK;
    }
}

static uint16_t unicode_of(uint8_t set, uint8_t number)
{
    g_rx_sv->set_code_page(g_rx_cc, (int16_t)RX_UNICODE_PAGE, SIDE_EXPORT);
    uint16_t u = g_rx_sv->map_char_out(g_rx_cc, set, number);
    g_rx_sv->set_code_page(g_rx_cc, (int16_t)g_rx->saved_code_page, SIDE_EXPORT);
    return u;
}

static bool right_to_left(uint16_t u)
{
    return (u >= 0x0590 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

// Readers take the bold, italic and size of right-to-left characters from \ab, \ai and \afs: the
// run's group gets them, once, before its first such character.
static Status right_to_left_words(uint16_t u)
{
    RtfWriterState* st = g_rx;
    const CharacterSettings& c = st->chr;
    if (!right_to_left(u) || st->open_groups <= 0) return ST_OK;
    st->rtl_words_put = 1;
    char words[32];
    char* w = words;
    if (c.flags1 & CF_BOLD) w = (char*)memcpy(w, "\\ab", 3) + 3;
    if (c.flags1 & CF_ITALIC) w = (char*)memcpy(w, "\\ai", 3) + 3;
    if (c.size != 24 && c.size > 0) {
        w = (char*)memcpy(w, "\\afs", 4) + 4;
        rx_format_decimal((int16_t)c.size, w);
        while (*w) w++;
    }
    if (w == words) return ST_OK;
    *w++ = ' ';
    *w = 0;
    return rx_append(words);
}

static Status ext_char(uint8_t set, uint8_t number)
{
    RtfWriterState* st = g_rx;
    Status s;
    if (st->line_len > RX_LINE_LIMIT_EXT && (s = rx_flush_pending())) return s;
    uint16_t code = g_rx_sv->map_char_out(g_rx_cc, set, number);
    char text[16];
    char* t = text;
    uint16_t u = 0;
    if (!st->rtl_words_put && ((st->chr.flags1 & (CF_BOLD | CF_ITALIC)) || st->chr.size != 24) && !tc_text_only()) {
        u = unicode_of(set, number);
        if ((s = right_to_left_words(u))) return s;
    }
    if (code == 0x0020 && !(set == 0 && number == 0x20)) {
        // The code page has no such character: its Unicode value, with a fallback for old readers.
        if (!u) u = unicode_of(set, number);
        if (u != 0x0020) {
            memcpy(t, "\\u", 2);
            t += 2;
            rx_format_decimal((int16_t)u, t);
            while (*t) t++;
            *t++ = '?';
            *t = 0;
            if (tc_text_only()) {
                tc_copy(text);
                return ST_OK;
            }
            st->text_on_line = 1;
            st->at_line_start = 0;
            return rx_append(text);
        }
    }
    if (code > 0xFF) {
        *t++ = '\\';
        *t++ = '\'';
        rx_format_hex_byte((uint8_t)(code >> 8), t);
        t += 2;
    }
    *t++ = '\\';
    *t++ = '\'';
    rx_format_hex_byte((uint8_t)code, t);
    if (tc_text_only()) {
        t[2] = 0;
        tc_copy(text);
        return ST_OK;
    }
    st->text_on_line = 1;
    st->at_line_start = 0;
    return rx_append(text);
}

static Status tab(uint8_t kind)
{
    RtfWriterState* st = g_rx;
    ParagraphSettings& p = st->para;
    if (kind >= 0x80 && kind <= 0xBF) {
        p.first_indent -= st->indent_step ? st->indent_step : 720;
        st->margin_release_pending = 1;
        st->para_dirty = 1;
        return ST_OK;
    }
    bool centring = kind >= 0xC0 && !(kind & 0x08);
    bool flush_right = kind >= 0x60 && kind <= 0x7F;
    if (kind >= 0xC0 && (kind & 0x08)) {
        st->tab_end_consumed = 1;
        return rx_append("\\tab ");
    }
    if (centring || flush_right) {
        if (st->at_line_start) {
            p.align = centring ? AL_CENTER : AL_RIGHT;
            st->para_dirty = 1;
            if (st->open_cells > 0) st->cell_align_pending = 1;
            return ST_OK;
        }
        return rx_append("\\tab ");
    }
    if (kind & 0x48) st->tab_end_consumed = 1;
    return rx_append("\\tab ");
}

static Status indent(const IndentData* d)
{
    RtfWriterState* st = g_rx;
    ParagraphSettings& p = st->para;
    st->indent_step = rx_twips((uint16_t)d->indent) - st->doc.marg_l - p.left_indent;
    if (st->parallel_state == PAR_ACTIVE) {
        p.first_indent = st->indent_step;
    } else {
        if (d->flags & INDENT_BOTH_MARGINS) p.right_indent += st->indent_step;
        p.left_indent += st->indent_step;
        // In newspaper columns an indent past the first column is measured in the column it lies in.
        if (st->columns_on && st->col_pitch > 0) {
            for (int guard = 0; guard < 32 && p.left_indent > st->col_first_right; ++guard) {
                p.left_indent -= st->col_pitch;
                st->indent_step -= st->col_pitch;
            }
            if (p.left_indent <= 0) p.left_indent = st->indent_step = 720;
        }
    }
    st->para_dirty = 1;
    st->indent_pending = 1;
    if (st->line_len > 0 && st->text_on_line) {
        p.first_indent -= st->indent_step;
        st->margin_release_pending = 1;
        if (st->indent_tab_count < RX_INDENT_TABS) st->indent_tabs[st->indent_tab_count++] = p.left_indent;
        return rx_append("\\tab ");
    }
    return ST_OK;
}

void rx_attribute(uint8_t attr, bool on)
{
    RtfWriterState* st = g_rx;
    CharacterSettings& c = st->chr;
    static const uint8_t k_scale[5] = {20, 15, 12, 8, 6};
    if (attr <= ATTR_FINE) {
        if (on) {
            st->kept_size = c.size;
            c.size = c.size * k_scale[attr] / 10;
        } else if (st->kept_size) {
            c.size = st->kept_size;
        }
        st->char_dirty = 1;
        return;
    }
    uint8_t* byte = nullptr;
    uint8_t bit = 0;
    switch (attr) {
    case ATTR_SUPERSCRIPT: byte = &c.flags2, bit = CF2_UP; break;
    case ATTR_SUBSCRIPT: byte = &c.flags2, bit = CF2_DN; break;
    case ATTR_OUTLINE: byte = &c.flags1, bit = CF_OUTLINE; break;
    case ATTR_ITALIC: byte = &c.flags1, bit = CF_ITALIC; break;
    case ATTR_SHADOW: byte = &c.flags1, bit = CF_SHADOW; break;
    case ATTR_REDLINE: byte = &c.flags2, bit = CF2_REVISED; break;
    case ATTR_DOUBLE_UNDERLINE: byte = &c.flags1, bit = CF_ULDB; break;
    case ATTR_BOLD: byte = &c.flags1, bit = CF_BOLD; break;
    case ATTR_STRIKEOUT: byte = &c.flags1, bit = CF_STRIKE; break;
    case ATTR_UNDERLINE:
        if (st->underline_words)
            byte = &c.flags2, bit = CF2_ULW;
        else
            byte = &c.flags1, bit = CF_UL;
        break;
    case ATTR_SMALL_CAPS:
    case ATTR_COUNT: byte = &c.flags1, bit = CF_SCAPS; break;
    case ATTR_ALL_CAPS: byte = &c.flags2, bit = CF2_CAPS; break;
    default: break;
    }
    if (byte) {
        if (on)
            *byte |= bit;
        else
            *byte &= (uint8_t)~bit;
    }
    st->char_dirty = 1;
}

Status rx_fixed(uint8_t code)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    switch (code) {
    case TK_EXT_CHAR: return ext_char(d[1], d[0]);
    case TK_TAB: return tab(d[0]);
    case TK_INDENT: return indent((const IndentData*)d);
    case TK_ATTR_ON:
    case TK_ATTR_OFF: rx_attribute(d[0], code == TK_ATTR_ON); return ST_OK;
    case TK_BLOCK_PROTECT:
        if ((d[0] & BLOCK_PROTECT_END) && st->at_line_start && !st->line_len && !st->open_cells) {
            // The block ended with the paragraph before: the next one is not kept.
            st->keep_end_seen = st->keep_running = 0;
            st->para.flags &= (uint8_t)~(PF_KEEP | PF_KEEPN);
        } else if (d[0] & BLOCK_PROTECT_END) {
            st->keep_end_seen = 1;
        } else {
            st->keep_running = 1;
            st->para.flags |= PF_KEEP;
        }
        st->para_dirty = 1;
        return ST_OK;
    case TK_END_INDENT: st->indent_pending = 1; return ST_OK;
    case TK_HYPH_ALT_CHAR: {
        uint16_t ch = hyph_alt_char_shown(d);
        if (ch == 0) return ST_OK;
        if (ch > 0xFF) return ext_char(ext_char_set(ch), ext_char_number(ch));
        char one[2] = {(char)ch, 0};
        st->text_on_line = 1;
        st->at_line_start = 0;
        return rx_append_escaped(one, 1, ESC_BODY);
    }
    default: return ST_OK;
    }
}
