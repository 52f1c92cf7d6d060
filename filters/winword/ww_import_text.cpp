// ww_import_text.cpp - Word for Windows import: the text walk. Character positions are mapped to
// file positions through the piece table; each boundary (section, paragraph, run, bookmark, note)
// is tested before the character, which is then put as text or as the token of its meaning.
#include "inline_hints.h"
#include "ww_import.h"
#include "ww_import_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static bool lead_byte(uint8_t b)
{
    switch (ww.cc->import_driver->code_page) {
    case 932: return (b >= 129 && b <= 159) || (b >= 224 && b <= 252);
    case 934: return b >= 161 && b <= 254;
    case 936: return b >= 128;
    case 938: return b >= 129 && b <= 254;
    default: return false;
    }
}

// Inline in the walk, where a plain character starts each run of them.
static inline XLAT_ALWAYS_INLINE Status append_text(uint8_t b)
{
    QueuedEmitState* q = &ww.st->qe;
    if (ww.st->quiet) return ST_OK;
    if (q->text_ptr < q->text_start || q->text_ptr >= ww.tk->data + TOKEN_BUFFER_SIZE) q->text_ptr = q->text_start;
    *q->text_ptr++ = b;
    ww.tk->length = (uint16_t)(q->text_ptr - q->text_start);
    if (q->text_ptr - q->text_start > 511) return ww_flush();
    return ST_OK;
}

static bool collecting_instruction() { return ww.st->in_field != 0 || ww.st->field_depth != 0; }

static void instr_append(uint8_t b)
{
    WwImportState* st = ww.st;
    if (st->instr_len < WW_INSTR_MAX - 1) st->instr[st->instr_len++] = b;
}

static Status put_ext_char(uint16_t code)
{
    uint16_t m = ww.s->map_char_in(ww.cc, code);
    uint8_t rec[4] = {(uint8_t)(m & 0xFF), (uint8_t)(m >> 8), 0, 0};
    return ww_put(TK_EXT_CHAR, 0, rec, 4);
}

static Status paragraph_end()
{
    WwImportState* st = ww.st;
    Status s = ST_OK;
    // The last paragraph end of a header or footer text puts nothing, except (2.x) when the
    // paragraph has space after it: then the return is put, after the spacing beyond 12 points.
    bool final = st->deferring_text && st->cur_cp + 3 >= st->walk_limit;
    if (final && !ww.v1 && st->para.after != 0) {
        if (st->para.after > 239) {
            ParaSpacingRecord r = {};
            r.after = ww_twips(st->para.after - 240);
            s = ww_put(TK_GROUP_MARK, TK_MARK_PARA_SPACING, &r, sizeof r);
        }
        if (!s) s = ww_put(TK_HARD_RETURN, 0, nullptr, 0);
    }
    // 2.x: the paragraph's style off ends it, with the return inside; a page break that ended a
    // framed paragraph stands for its end.
    if (!s && !collecting_instruction() && !final && !(st->frame_break && !ww.v1))
        s = ww.v1 ? ww_put_bare(TK_HARD_RETURN, 0) : ww_put_style_off(true);
    st->frame_break = 0;
    st->at_para_start = 1;
    st->para_start_mark = 1;
    if (!s && (st->para_out.keep & 0x02) && !(st->para_out.keep & 0x04)) {
        uint8_t rec[3] = {BLOCK_PROTECT_END, 0, 0};
        s = ww_put(TK_BLOCK_PROTECT, 0, rec, 3);
        st->para_out.keep = (uint8_t)(st->para_out.keep & ~0x02);
    }
    return s;
}

// Whether the byte at cp ends its paragraph (10, or 13 on its own or before 10).
static bool ends_paragraph(uint32_t cp, uint32_t limit)
{
    uint32_t fc;
    uint8_t b = 0;
    return cp < limit && ww_cp_to_fc(cp, &fc) && ww_byte_at(fc, &b) && (b == WWT_LF || b == WWT_CR);
}

// Whether the walk's step at cp (file position fc), right after the step at cp - 1 in the piece
// `piece`, would do nothing before its dispatch: the same piece and character run, no paragraph
// or section start, bookmark or note there, no failed read.
static bool next_is_plain_position(uint32_t cp, uint32_t fc, uint32_t piece)
{
    const WwImportState* st = ww.st;
    if (!ww_ok() || st->at_para_start) return false;
    if (cp - st->found_cp >= st->found_length || st->found_piece != piece || piece >= st->piece_count) return false;
    if (fc != cp + st->found_shift || fc < st->crun_start || fc >= st->crun_end) return false;
    if (st->depth == 1) {
        if (cp >= st->next_section && st->sect_index < st->sect_count) return false;
        if (cp == st->next_bk_start || cp == st->next_bk_end) return false;
        if (cp == st->next_fn + 1 && st->fn_index < st->fn_count) return false;
    }
    return true;
}

// The byte at cp (with fc its file position); next is the byte after it in the text. A byte that
// the walk is to dispatch next, at *cp + 1, goes into *follow (left 0 otherwise).
static Status dispatch(uint8_t b, uint32_t* cp, uint32_t limit, uint32_t piece, uint8_t* follow)
{
    WwImportState* st = ww.st;
    if (b >= 32 && b <= 126 && b != WWT_HYPHEN) {
        st->last_plain = b;
        if (collecting_instruction()) {
            instr_append(b);
            return ST_OK;
        }
        if (st->depth == 1 && *cp == st->next_fn) return ST_OK;  // a custom note mark is not text
        if (st->note_pending) return ST_OK;
        return append_text(b);
    }
    bool special = (ww_chp_attr(st->chp) & WWC_SPECIAL) != 0;
    Status s = ww_flush();
    if (s) return s;
    s = ww_replay_check();
    if (s) return s;
    switch (b) {
    case WWT_PICTURE:
        st->frame_pending = 0;
        if (special) return ww_extract_picture();
        break;
    case WWT_FOOTNOTE_REF:
    case 3:
    case 4:
        if (special) return ST_OK;
        break;
    case WWT_ANNOTATION_REF:
        if (special) return st->reading_annotation ? (Status)ST_OK : ww_read_annotation();
        break;
    case WWT_CELL:
        if (!st->table_open) return paragraph_end();
        st->at_para_start = 1;
        return ww_table_cell_mark();
    case WWT_TAB:
        if (collecting_instruction()) return ST_OK;
        {
            uint8_t rec[5] = {2, 0, 0, 0, 0};
            return ww_put(TK_TAB, 0, rec, 5);
        }
    case WWT_LF:
        return paragraph_end();
    case WWT_LINE_BREAK:
        if (collecting_instruction()) {
            instr_append(' ');
            return ST_OK;
        }
        st->para_start_mark = 1;
        return ww_put(TK_HARD_RETURN, 0, nullptr, 0);
    case WWT_PAGE_BREAK:
    case WWT_COLUMN_BREAK:
        if (collecting_instruction()) return ST_OK;
        if (st->depth == 1 && *cp + 1 >= st->next_section && b == WWT_PAGE_BREAK) {
            st->at_para_start = 1;  // the section change does the break
            return ST_OK;
        }
        if (st->in_frame && ends_paragraph(*cp + 1, limit)) {
            // The break goes after the text box, where the receiver can break the page.
            st->frame_break = st->break_pending = 1;
            return ST_OK;
        }
        if (!ww.v1) st->para_start_mark = 1;
        return ww_put(TK_HARD_PAGE, 0, nullptr, 0);
    case WWT_CR: {
        // 13 10 ends a paragraph at the 10; a 13 on its own ends it here.
        uint32_t fc;
        uint8_t n = 0;
        if (*cp + 1 < limit && ww_cp_to_fc(*cp + 1, &fc) && ww_byte_at(fc, &n) && (n == WWT_LF || n == WWT_CELL)) {
            if (!ww.v1) st->para.border_word = 0;
            // The walk's next step would only dispatch the 10 or 7: the walk dispatches it at once.
            if (next_is_plain_position(*cp + 1, fc, piece)) *follow = n;
            return ST_OK;
        }
        return paragraph_end();
    }
    case WWT_FIELD_BEGIN:
        if (special) return ww_field_begin();
        st->frame_pending = 0;
        break;
    case WWT_FIELD_SEPARATOR:
        if (special) return ww_field_separator();
        break;
    case WWT_FIELD_END:
        if (special) return ww_field_end();
        break;
    case WWT_NB_HYPHEN:
        if (collecting_instruction()) return ST_OK;
        s = append_text('-');
        return s ? s : ww_flush();
    case WWT_OPT_HYPHEN:
        return collecting_instruction() ? (Status)ST_OK : ww_put(TK_SOFT_HYPHEN, 0, nullptr, 0);
    case WWT_HYPHEN:
        if (collecting_instruction()) {
            instr_append('-');
            return ST_OK;
        }
        return ww_put(TK_HYPHEN, 0, nullptr, 0);
    case WWT_NB_SPACE:
        return collecting_instruction() ? (Status)ST_OK : ww_put(TK_HARD_SPACE, 0, nullptr, 0);
    default:
        break;
    }
    if (b == 0) return ST_OK;  // filler
    uint16_t code = b;
    if (lead_byte(b) && *cp + 1 < limit) {
        uint32_t fc;
        uint8_t t = 0;
        if (ww_cp_to_fc(*cp + 1, &fc) && ww_byte_at(fc, &t)) {
            code = (uint16_t)(b << 8 | t);
            ++*cp;
        }
    }
    if (collecting_instruction()) {
        if (code < 256) instr_append((uint8_t)code);
        return ST_OK;
    }
    return put_ext_char(code);
}

static constexpr bool plain_byte(uint8_t b) { return (uint8_t)(b - 32) < 95 && b != WWT_HYPHEN; }

// The plain bytes, by value: the run scan takes one look-up per byte.
struct PlainTable {
    uint8_t is[256];
};
static constexpr PlainTable make_plain_table()
{
    PlainTable t = {};
    for (int b = 0; b < 256; ++b) t.is[b] = plain_byte((uint8_t)b);
    return t;
}
static constexpr PlainTable k_plain = make_plain_table();

#if defined(WW_SCAN_WIDE)
// The lanes of the bytes that are not plain: as a signed byte, below 32 (below 32 or from 128 up),
// 127 or a hyphen.
struct OddLanes {
    __m256i space, del, hyphen;
    __attribute__((target("avx2"))) __m256i operator()(__m256i x) const
    {
        __m256i odd = _mm256_or_si256(_mm256_cmpeq_epi8(x, del), _mm256_cmpeq_epi8(x, hyphen));
        return _mm256_or_si256(_mm256_cmpgt_epi8(space, x), odd);
    }
};
// The count of plain bytes from p, at most n (32 or more), where the processor has the wide vector
// compares.
__attribute__((target("avx2"))) static uint32_t plain_span_wide(const uint8_t* p, uint32_t n)
{
    const OddLanes odd = {_mm256_set1_epi8(32), _mm256_set1_epi8(127), _mm256_set1_epi8(WWT_HYPHEN)};
    return ww_first_odd_wide(p, 0, n, odd);
}
static const bool k_plain_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

// The count of plain bytes from p, at most n.
static inline uint32_t plain_span(const uint8_t* p, uint32_t n)
{
#if defined(WW_SCAN_WIDE)
    if (n >= 32 && k_plain_wide) return plain_span_wide(p, n);
#endif
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint32_t j = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, thirty-two while all are plain: a byte plus 96 is, as a signed
    // byte, below -33 exactly when the byte lies from 32 to 126.
    const __m128i shift = _mm_set1_epi8(96), edge = _mm_set1_epi8(-34), hyphen = _mm_set1_epi8(WWT_HYPHEN);
    while (j + 32 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + j)), y = _mm_loadu_si128((const __m128i*)(p + j + 16));
        __m128i bx = _mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(x, shift), edge), _mm_cmpeq_epi8(x, hyphen));
        __m128i by = _mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(y, shift), edge), _mm_cmpeq_epi8(y, hyphen));
        if (_mm_movemask_epi8(_mm_or_si128(bx, by))) break;
        j += 32;
    }
    while (j + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + j));
        __m128i bad = _mm_or_si128(_mm_cmpgt_epi8(_mm_add_epi8(x, shift), edge), _mm_cmpeq_epi8(x, hyphen));
        unsigned m = (unsigned)_mm_movemask_epi8(bad);
        if (m) return j + (uint32_t)__builtin_ctz(m);
        j += 16;
    }
#endif
    // Eight bytes at a time while none is below 32, above 126 or a hyphen (45).
    while (j + 8 <= n) {
        uint64_t x;
        __builtin_memcpy(&x, p + j, 8);
        uint64_t h = x ^ (ones * WWT_HYPHEN);
        uint64_t below = (x - ones * 32) & ~x;
        uint64_t above = (x + ones * (127 - 126)) | x;
        uint64_t hyphen = (h - ones) & ~h;
        if ((below | above | hyphen) & highs) break;
        j += 8;
    }
    while (j + 4 <= n && k_plain.is[p[j]] & k_plain.is[p[j + 1]] & k_plain.is[p[j + 2]] & k_plain.is[p[j + 3]]) j += 4;
    while (j < n && k_plain.is[p[j]]) ++j;
    return j;
}

// The stop moved back to a mark from c on that comes before it.
static inline uint32_t mark_before(uint32_t stop, uint32_t c, uint32_t mark) { return mark >= c && mark < stop ? mark : stop; }

// Whether the plain character at cp, which the walk has reached, would be appended to the pending
// text by its dispatch without the text being put: then the run after it can take it along.
static inline bool joins_run(uint32_t cp)
{
    const WwImportState* st = ww.st;
    const QueuedEmitState* q = &st->qe;
    if (st->quiet || st->note_pending || collecting_instruction() || (st->depth == 1 && cp == st->next_fn)) return false;
    return q->text_ptr >= q->text_start && q->text_ptr - q->text_start < 511;
}

// After a plain character at *cp: the plain characters that follow it up to the next position
// where anything else happens (a boundary the walk tests, a run or piece end, the window's end)
// are appended at once, as the walk would append them one by one. *cp ends on the last one taken.
// A nonzero first is the character at *cp itself, not yet appended (joins_run held for it): it
// is appended with them, or alone where no run follows it.
static Status plain_run(uint32_t* cp, uint32_t limit, uint32_t piece, uint32_t last_piece, uint8_t first)
{
    WwImportState* st = ww.st;
    QueuedEmitState* q = &ww.st->qe;
    // joins_run tested the rest for a first character.
    if (!first && (st->quiet || st->note_pending || collecting_instruction())) return ST_OK;
    if (st->at_para_start || piece != last_piece || !ww_ok()) return first ? append_text(first) : (Status)ST_OK;
    uint32_t c = *cp + 1;
    uint32_t stop = limit;
    if (stop > st->piece_cp[piece + 1]) stop = st->piece_cp[piece + 1];
    if (st->depth == 1) {
        if (st->sect_index < st->sect_count && st->next_section < stop) stop = st->next_section;
        stop = mark_before(stop, c, st->next_bk_start);
        stop = mark_before(stop, c, st->next_bk_end);
        stop = mark_before(stop, c, st->next_fn);
        if (st->fn_index < st->fn_count) stop = mark_before(stop, c, st->next_fn + 1);
    }
    if (c >= stop) return first ? append_text(first) : (Status)ST_OK;
    uint32_t fc = st->piece[piece].position + (c - st->piece_cp[piece]);
    if (fc < st->crun_start || fc >= st->crun_end) return first ? append_text(first) : (Status)ST_OK;
    if (stop - c > st->crun_end - fc) stop = c + (st->crun_end - fc);
    const uint8_t* p = nullptr;
    uint32_t n = ww_window_span(fc, &p);
    if (n > stop - c) n = stop - c;
    if (first && (n == 0 || (fc & (WW_WINDOW - 1)) == 0)) {
        // The first character lies in the window before: it goes alone, then the run.
        Status s = append_text(first);
        if (s) return s;
        first = 0;
    }
    if (first) {
        // The run starts at the first character, the byte before fc in the same window.
        --p;
        ++n;
        --c;
    }
    if (q->text_ptr < q->text_start || q->text_ptr >= ww.tk->data + TOKEN_BUFFER_SIZE) q->text_ptr = q->text_start;
    uint32_t i = 0;
    Status s = ST_OK;
    while (i < n) {
        // Up to the 512 pending bytes at which a run is put.
        uint32_t pending = (uint32_t)(q->text_ptr - q->text_start);
        uint32_t room = pending < 512 ? 512 - pending : 0;
        uint32_t end = n - i < room ? n : i + room;
        uint32_t j = i + plain_span(p + i, end - i);
        __builtin_memcpy(q->text_ptr, p + i, j - i);
        q->text_ptr += j - i;
        bool full = j - i == room;
        i = j;
        if (full) {
            ww.tk->length = (uint16_t)(q->text_ptr - q->text_start);
            s = ww_flush();
            q = &ww.st->qe;
            if (s) break;
        } else if (i < n) {
            break;  // a byte that is not plain
        }
    }
    if (i) {
        ww.tk->length = (uint16_t)(q->text_ptr - q->text_start);
        st->last_plain = p[i - 1];
        *cp = c + i - 1;
        st->cur_cp = *cp;
    }
    return s;
}

Status ww_walk(uint32_t cp_start, uint32_t cp_end)
{
    WwImportState* st = ww.st;
    if (st->depth >= WW_MAX_DEPTH) return ST_OK;
    ++st->depth;
    if (cp_end > st->total_chars) cp_end = st->total_chars;
    uint32_t outer_limit = st->walk_limit;
    st->walk_limit = cp_end;
    Status s = ST_OK;
    uint32_t last_piece = 0xFFFFFFFF;
    st->crun_start = st->crun_end = 0;
    for (uint32_t cp = cp_start; cp < cp_end && !s; ++cp) {
        if (!ww_ok()) {
            s = st->read_status;
            break;
        }
        uint32_t piece = ww_piece_of(cp);
        if (piece >= st->piece_count) break;
        st->cur_piece = piece;
        uint32_t fc = cp + st->found_shift;  // the piece just found
        uint8_t b = 0;
        if (!ww_byte_at(fc, &b)) {
            // Text outside the file is left out; past its end the rest of the piece is too, so
            // the walk steps over it at once rather than one position at a time.
            uint32_t skip = 1;
            if (fc >= st->file_length) {
                uint32_t next = st->piece_cp[piece + 1];
                if (next > cp_end) next = cp_end;
                if (next > cp) skip = next - cp;
            }
            st->text_outside = st->text_outside + skip < st->text_outside ? 0xFFFFFFFF : st->text_outside + skip;
            cp += skip - 1;
            continue;
        }

        if (st->depth == 1 && cp >= st->next_section && st->sect_index < st->sect_count) {
            s = ww_flush();
            if (!s) s = ww_put_style_off();  // the last paragraph's style ends with its section
            if (!s && st->table_open) s = ww_leave_table();
            if (!s) s = ww_change_section();
            if (s) break;
            st->at_para_start = 1;
        }
        if (st->at_para_start) {
            s = ww_flush();
            if (!s && !st->deferring_text) s = ww_replay_check();
            if (s) break;
            ww_set_paragraph(cp, cp_end);
            s = ww_style_change();
            if (!s) s = ww_frame_paragraph(cp, cp_end);
            if (!s) s = ww_table_paragraph(cp, cp_end);
            if (!s) s = ww_emit_paragraph();
            if (s) break;
            st->at_para_start = 0;
            st->para_start_mark = 0;
            last_piece = 0xFFFFFFFF;  // the character run follows the paragraph's style
        }
        if (piece != last_piece || fc < st->crun_start || fc >= st->crun_end) {
            last_piece = piece;
            s = ww_flush();
            if (s) break;
            ww_set_character_run(fc);
            s = ww_emit_characters();
            if (s) break;
        }
        if (st->depth == 1) {
            if (cp == st->next_bk_start) s = ww_put_bookmark_starts(cp);
            if (!s && cp == st->next_bk_end) s = ww_put_bookmark_ends(cp);
            if (!s && cp == st->next_fn + 1 && st->fn_index < st->fn_count) {
                s = ww_read_footnote();
                // The note's text had runs of its own: this text takes its run again.
                if (!s) {
                    ww_set_character_run(fc);
                    s = ww_emit_characters();
                }
            }
            if (s) break;
        }
        if (st->note_pending) {
            s = ww_put(TK_NOTE_NUMBER, 0, nullptr, 0);
            if (s) break;
        }
        st->cur_cp = cp;
        bool plain = b >= 32 && b <= 126 && b != WWT_HYPHEN;
        uint8_t first = 0;
        if (plain && joins_run(cp)) {
            st->last_plain = b;
            first = b;  // appended by the run, as its dispatch would append it
        } else {
            for (;;) {
                uint8_t follow = 0;
                s = dispatch(b, &cp, cp_end, piece, &follow);
                st->note_pending = 0;
                if (s || !follow) break;
                b = follow;
                st->cur_cp = ++cp;
            }
        }
        if (!s && plain) s = plain_run(&cp, cp_end, piece, last_piece, first);
    }
    if (!s && st->depth == 1) {
        // A note or bookmark end at the very end of the text.
        if (st->fn_index < st->fn_count && cp_end == st->next_fn + 1) s = ww_read_footnote();
        if (!s && cp_end == st->next_bk_end) s = ww_put_bookmark_ends(cp_end);
    }
    if (!s) s = ww_flush();
    st->walk_limit = outer_limit;
    --st->depth;
    return s;
}
