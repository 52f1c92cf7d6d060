// ww_import_driver.cpp - Word for Windows import: entry, input window, header and piece table,
// document-level tokens, the main callback and the terminate callback.
#include "ww_import.h"

#include "loss_report.h"
#include "refusal.h"

WwReader ww;

static const QueuedEmitConfig kQueue2 = {
    // A stream handed over in a replayed token is the receiver's: none is closed after the put.
    (uint16_t)offsetof(WwImportState, qe), 2, 8, 8, QE_REPLAY_STOPS_AT_FAILURE,
    {(uint16_t)offsetof(WwImportState, picture_stream), (uint16_t)offsetof(WwImportState, object_stream)}};
static const QueuedEmitConfig kQueue1 = {
    (uint16_t)offsetof(WwImportState, qe), 1, 8, 8, 0,
    {(uint16_t)offsetof(WwImportState, picture_stream), (uint16_t)offsetof(WwImportState, object_stream)}};

// ---- input ------------------------------------------------------------------------------------

void ww_fail(uint16_t status)
{
    if (ww.st->read_status == ST_OK) ww.st->read_status = status;
}

static void ww_reset_windows()
{
    for (uint32_t i = 0; i < WW_WINDOWS; ++i) ww.st->win_base[i] = 0xFFFFFFFF;
    for (uint32_t i = 0; i < WW_PAGE_BLOCKS; ++i) ww.st->pblock_first[i] = 0xFFFFFFFF;
}

// Of n places, the one whose key is key (*hit), else the one used longest ago.
static uint32_t find_or_oldest(const uint32_t* keys, const uint32_t* used, uint32_t n, uint32_t key, bool* hit)
{
    uint32_t oldest = 0, i = 0;
    for (; i < n && keys[i] != key; ++i)
        if (used[i] < used[oldest]) oldest = i;
    *hit = i < n;
    return *hit ? i : oldest;
}

// want bytes of the input from at into buf (*got of them there); false on a failed seek or read,
// a failed read recorded.
static bool read_input(uint32_t at, uint8_t* buf, uint16_t want, uint16_t* got)
{
    *got = 0;
    if (status_low(ww.s->seek(ww.cc->input, at, FILE_READ)) != ST_OK) return false;
    uint16_t s = status_low(ww.s->read_block(ww.cc->input, buf, want, got));
    if (s != ST_OK && s != ST_END_OF_INPUT) {
        ww_fail(s);
        return false;
    }
    if (*got > want) *got = want;
    return true;
}

// The window that holds the block at base (read into the least recently used one when none
// does); nullptr outside the file or on a failed read.
static const uint8_t* load_window_slow(uint32_t base, uint32_t* valid)
{
    WwImportState* st = ww.st;
    uint32_t w = st->win_cur;
    if (st->win_base[w] != base) {
        bool hit = false;
        w = find_or_oldest(st->win_base, st->win_used, WW_WINDOWS, base, &hit);
        if (!hit) {
            st->win_base[w] = 0xFFFFFFFF;
            st->win_valid[w] = 0;
            if (base >= st->file_length) return nullptr;
            uint16_t got = 0;
            uint16_t want = (uint16_t)(st->file_length - base < WW_WINDOW ? st->file_length - base : (uint32_t)WW_WINDOW);
            if (!read_input(base, st->win[w], want, &got)) return nullptr;
            st->win_base[w] = base;
            st->win_valid[w] = got;
        }
        st->win_cur = (uint8_t)w;
        st->win_used[w] = ++st->win_clock;
    }
    *valid = st->win_valid[w];
    return st->win[w];
}

// The current window when it is the one, else the search and load above.
static inline const uint8_t* load_window(uint32_t base, uint32_t* valid)
{
    WwImportState* st = ww.st;
    uint32_t w = st->win_cur;
    if (st->win_base[w] == base) {
        *valid = st->win_valid[w];
        return st->win[w];
    }
    return load_window_slow(base, valid);
}

bool ww_byte_at_slow(uint32_t fc, uint8_t* out)
{
    uint32_t base = fc & ~(WW_WINDOW - 1), valid = 0;
    const uint8_t* win = load_window(base, &valid);
    if (!win || fc - base >= valid) return false;
    *out = win[fc - base];
    return true;
}

// The bytes of an input window from fc on (the window loaded when needed); 0 outside the file.
uint32_t ww_window_span_slow(uint32_t fc, const uint8_t** bytes)
{
    uint32_t base = fc & ~(WW_WINDOW - 1), valid = 0;
    const uint8_t* win = load_window(base, &valid);
    if (!win || fc - base >= valid) return 0;
    *bytes = win + (fc - base);
    return valid - (fc - base);
}

// The block of pages that holds page number pn (read into the least recently used block when none
// does); the page's bytes, or nullptr when it is not all in the file or the read failed.
static const uint8_t* page_in_block(uint32_t pn)
{
    WwImportState* st = ww.st;
    uint32_t first = pn & ~(WW_BLOCK_PAGES - 1);
    uint32_t b = st->pblock_cur;
    if (st->pblock_first[b] != first) {
        bool hit = false;
        b = find_or_oldest(st->pblock_first, st->pblock_used, WW_PAGE_BLOCKS, first, &hit);
        if (!hit) {
            st->pblock_first[b] = 0xFFFFFFFF;
            st->pblock_pages[b] = 0;
            uint64_t at = (uint64_t)first * WW_PAGE;
            if (at >= st->file_length) return nullptr;
            uint32_t left = st->file_length - (uint32_t)at;
            uint16_t want = (uint16_t)(left < WW_BLOCK_PAGES * WW_PAGE ? left : (uint32_t)(WW_BLOCK_PAGES * WW_PAGE));
            uint16_t got = 0;
            if (!read_input((uint32_t)at, st->pblock[b], want, &got)) return nullptr;
            st->pblock_first[b] = first;
            st->pblock_pages[b] = got / WW_PAGE;
        }
        st->pblock_cur = (uint8_t)b;
        st->pblock_used[b] = ++st->win_clock;
    }
    uint32_t k = pn - first;
    return k < st->pblock_pages[b] ? st->pblock[b] + k * WW_PAGE : nullptr;
}

// The 512 bytes of the page at file position at (a multiple of 512), valid until the next window
// load; nullptr when the page is not all in the file.
const uint8_t* ww_page_bytes(uint32_t at)
{
    uint32_t base = at & ~(WW_WINDOW - 1), valid = 0;
    const uint8_t* win = load_window(base, &valid);
    if (!win || at - base + WW_PAGE > valid) return nullptr;
    return win + (at - base);
}

// The 512 bytes of the page at file position at (a multiple of 512) into out: from a window that
// holds them, else from the page blocks, so that the property pages, which lie apart from the
// text, do not push the text's and the tables' windows out. False when the page is not all in
// the file.
bool ww_read_page(uint32_t at, uint8_t* out)
{
    WwImportState* st = ww.st;
    for (uint32_t w = 0; w < WW_WINDOWS; ++w) {
        if (st->win_base[w] != 0xFFFFFFFF && at >= st->win_base[w] && at - st->win_base[w] + WW_PAGE <= st->win_valid[w]) {
            __builtin_memcpy(out, st->win[w] + (at - st->win_base[w]), WW_PAGE);
            return true;
        }
    }
    if (at % WW_PAGE || at >= st->file_length || st->file_length - at < WW_PAGE) return false;
    const uint8_t* p = page_in_block(at / WW_PAGE);
    if (!p) return false;
    __builtin_memcpy(out, p, WW_PAGE);
    return true;
}

// Up to count bytes from fc (fewer at the end of the file): from the window when it holds them; a
// page or more elsewhere is read directly, so that it leaves the text's window in place.
uint16_t ww_read_at(uint32_t fc, void* buffer, uint16_t count)
{
    WwImportState* st = ww.st;
    if (!count) return 0;
    uint32_t w = st->win_cur;
    if (st->win_base[w] != 0xFFFFFFFF && fc >= st->win_base[w] && fc - st->win_base[w] + count <= st->win_valid[w]) {
        ww.s->copy_memory(buffer, st->win[w] + (fc - st->win_base[w]), count);
        return count;
    }
    if (count < WW_PAGE) {
        // A small look-up: through the window, where the next one is likely to be too.
        uint8_t* b = (uint8_t*)buffer;
        uint16_t n = 0;
        while (n < count && ww_byte_at(fc + n, b + n)) ++n;
        return n;
    }
    if (fc >= st->file_length) return 0;
    if (count > st->file_length - fc) count = (uint16_t)(st->file_length - fc);
    if (status_low(ww.s->seek(ww.cc->input, fc, FILE_READ)) != ST_OK) return 0;
    uint16_t got = 0;
    uint16_t s = status_low(ww.s->read_block(ww.cc->input, buffer, count, &got));
    if (s != ST_OK && s != ST_END_OF_INPUT) {
        ww_fail(s);
        return 0;
    }
    return got > count ? count : got;
}

uint32_t ww_read32_at(uint32_t fc, bool* ok)
{
    uint8_t b[4] = {0, 0, 0, 0};
    bool got = ww_read_at(fc, b, 4) == 4;
    if (ok) *ok = got;
    return got ? ww_get32(b) : 0;
}

uint16_t ww_read16_at(uint32_t fc, bool* ok)
{
    uint8_t b[2] = {0, 0};
    bool got = ww_read_at(fc, b, 2) == 2;
    if (ok) *ok = got;
    return got ? ww_get16(b) : 0;
}

// ---- header -----------------------------------------------------------------------------------

uint32_t ww_h32(uint16_t offset) { return offset + 4 <= WW2_HEADER_SIZE ? ww_get32(ww.st->header + offset) : 0; }
uint16_t ww_h16(uint16_t offset) { return offset + 2 <= WW2_HEADER_SIZE ? ww_get16(ww.st->header + offset) : 0; }
uint16_t ww_entry_offset(uint16_t offset_2x) { return ww.v1 && offset_2x > 0xE7 ? (uint16_t)(offset_2x - WW1_SHIFT) : offset_2x; }
uint32_t ww_entry_pos(uint16_t offset_2x) { return ww_h32(ww_entry_offset(offset_2x)); }
uint16_t ww_entry_size(uint16_t offset_2x) { return ww_h16((uint16_t)(ww_entry_offset(offset_2x) + 4)); }

static bool ident_ok(uint16_t ident, uint16_t version)
{
    if (ww.v1)
        return (ident == WW1_IDENT_A && version == WW1_VERSION_A) || (ident == WW1_IDENT_B && version == WW1_VERSION_B) ||
               (ident == WW1_IDENT_C && version == WW1_VERSION_C);
    return (ident == WW2_IDENT && version == WW2_VERSION) || (ident == WW2_IDENT_B && version == WW2_VERSION_B);
}

// Why a header is refused, in words: another generation or format's file named by its first
// bytes, or simply not this one.
static Status refuse_ident(uint16_t ident)
{
    const char* why = ww.v1 ? "not a Word for Windows 1.x document" : "not a Word for Windows 2.x document";
    if (ident == 0xCFD0) why = "a Word 6 or later document: winword6_import reads Word 6/95";
    else if (ident == WW1_IDENT_A || ident == WW1_IDENT_B || ident == WW1_IDENT_C)
        why = ww.v1 ? "a Word for Windows 1.x header of an unknown version" : "a Word for Windows 1.x document: winword1_import reads it";
    else if (ident == WW2_IDENT || ident == WW2_IDENT_B)
        why = !ww.v1 ? "a Word for Windows 2.x header of an unknown version" : "a Word for Windows 2.x document: winword2_import reads it";
    else if (ident == 0xBE31 || ident == 0xBE32)
        why = "a Word for DOS or Write document: worddos_import or write_import reads it";
    return refuse(ww.cc, ST_BAD_FORMAT, why);
}

// A table entry that lies outside the file reads as absent.
static void drop_bad_entries()
{
    WwImportState* st = ww.st;
    uint16_t last = ww.v1 ? (uint16_t)(WW2_LAST_ENTRY_END - WW1_SHIFT) : (uint16_t)WW2_LAST_ENTRY_END;
    for (uint16_t off = WW_STYLES_0; off + 6 <= last; off += 6) {
        uint32_t pos = ww_get32(st->header + off);
        uint32_t size = ww_get16(st->header + off + 4);
        if (size && (pos > st->file_length || size > st->file_length - pos)) ww_put16(st->header + off + 4, 0);
    }
}

// The piece list of a fast-saved file, or one piece over the stored text.
static Status read_pieces()
{
    WwImportState* st = ww.st;
    uint32_t k = 0;
    uint32_t list_pos = 0, list_len = 0;
    if (st->fast_saved) {
        uint32_t pos = ww_entry_pos(WW2_PIECE_TABLE);
        uint32_t size = ww_entry_size(WW2_PIECE_TABLE);
        uint32_t end = pos + size;
        while (pos + 3 <= end) {
            uint8_t type = 0;
            if (!ww_byte_at(pos, &type)) break;
            uint32_t len = ww_read16_at(pos + 1, nullptr);
            if (type == WW_PIECE_PIECES) {
                list_pos = pos + 3;
                list_len = len;
                break;
            }
            if (type != WW_PIECE_LIST) break;
            pos += 3 + len;
        }
        if (list_len >= 16) {
            k = (list_len - 4) / 12;
            if (list_pos + list_len > st->file_length) k = st->file_length > list_pos ? (st->file_length - list_pos) / 12 : 0;
        }
        if (k > WW_MAX_PIECES) k = WW_MAX_PIECES;
        if (k == 0) return refuse(ww.cc, ST_BAD_FORMAT, "fast-saved without a readable piece table");
    }
    uint32_t n = k ? k : 1;
    Status s = status_low(ww.s->allocate((void**)&st->piece_cp, 4 * (n + 1)));
    if (s) return s;
    s = status_low(ww.s->allocate((void**)&st->piece, sizeof(WwPieceDescriptor) * n));
    if (s) return s;
    if (!k) {
        st->piece_count = 1;
        st->piece_cp[0] = 0;
        st->piece_cp[1] = st->total_chars;
        st->piece[0].position = st->text_start;
        return ST_OK;
    }
    // Positions must ascend; a piece that steps back ends the list there.
    uint32_t prev = 0;
    uint32_t kept = 0;
    st->piece_cp[0] = 0;
    for (uint32_t i = 0; i < k; ++i) {
        bool ok = false;
        uint32_t e = ww_read32_at(list_pos + 4 + 4 * i, &ok);
        if (!ok || e < prev) break;
        uint8_t d[8];
        if (ww_read_at(list_pos + 4 + 4 * k + 8 * i, d, 8) != 8) break;
        st->piece_cp[i + 1] = e;
        st->piece[i].flags = ww_get16(d);
        st->piece[i].position = ww_get32(d + 2);
        st->piece[i].modifier = ww_get16(d + 6);
        prev = e;
        kept = i + 1;
    }
    if (!kept) return refuse(ww.cc, ST_BAD_FORMAT, "fast-saved without a readable piece table");
    st->piece_count = kept;
    return ST_OK;
}

static uint32_t piece_search(uint32_t cp)
{
    WwImportState* st = ww.st;
    uint32_t i = st->cur_piece;
    if (i >= st->piece_count) i = 0;
    if (cp >= st->piece_cp[i] && cp < st->piece_cp[i + 1]) return i;
    if (i + 1 < st->piece_count && cp >= st->piece_cp[i + 1] && cp < st->piece_cp[i + 2]) return i + 1;
    uint32_t lo = 0, hi = st->piece_count;  // the first piece whose end lies beyond cp
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (st->piece_cp[mid + 1] <= cp) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

uint32_t ww_piece_search(uint32_t cp)
{
    WwImportState* st = ww.st;
    uint32_t i = piece_search(cp);
    if (i < st->piece_count && cp >= st->piece_cp[i] && cp < st->piece_cp[i + 1]) {
        st->found_cp = st->piece_cp[i];
        st->found_length = st->piece_cp[i + 1] - st->piece_cp[i];
        st->found_piece = i;
        st->found_shift = st->piece[i].position - st->piece_cp[i];
    }
    return i;
}

// ---- summary -----------------------------------------------------------------------------------

static uint8_t is_lead(uint8_t b)
{
    switch (ww.cc->import_driver->code_page) {
    case 932: return (b >= 129 && b <= 159) || (b >= 224 && b <= 252);
    case 934: return b >= 161 && b <= 254;
    case 936: return b >= 128;
    case 938: return b >= 129 && b <= 254;
    default: return 0;
    }
}

// Copies n text bytes at fc into the target of room bytes, extended characters as C0 n s C0.
static uint32_t summary_text(uint32_t fc, uint32_t n, char* target, uint32_t room)
{
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (!ww_byte_at(fc + i, &b)) break;
        if (b < 128) {
            if (out + 1 < room) target[out++] = (char)b;
            continue;
        }
        uint16_t code = b;
        if (!ww.v1 && is_lead(b) && i + 1 < n) {
            uint8_t t = 0;
            ww_byte_at(fc + i + 1, &t);
            code = (uint16_t)(b << 8 | t);
            ++i;
        }
        uint16_t m = ww.s->map_char_in(ww.cc, code);
        if (out + 4 < room) {
            target[out++] = (char)0xC0;
            target[out++] = (char)(m & 0xFF);
            target[out++] = (char)(m >> 8);
            target[out++] = (char)0xC0;
        }
    }
    if (room) target[out < room ? out : room - 1] = 0;
    return out;
}

static void append_number(char* buf, uint32_t* at, uint32_t room, int16_t v)
{
    char tmp[8];
    ww.s->format_int(v, tmp, 10);
    for (uint32_t i = 0; tmp[i] && i < sizeof tmp; ++i)
        if (*at + 1 < room) buf[(*at)++] = tmp[i];
    buf[*at] = 0;
}

static Status put_summary()
{
    WwImportState* st = ww.st;
    uint32_t pos = ww_entry_pos(WW2_SUMMARY);
    uint32_t size = ww_entry_size(WW2_SUMMARY);
    if (size <= 4) return ST_OK;
    ww_flush();
    SummaryRecord* r = (SummaryRecord*)ww.tk->data;
    ww.s->clear_memory(r, sizeof(SummaryRecord));
    char* targets[5] = {r->title, r->subject, r->keywords, r->abstract, r->author};
    uint32_t rooms[5] = {sizeof r->title, sizeof r->subject, sizeof r->keywords, sizeof r->abstract, sizeof r->author};
    // The first two strings are empty as the writers make them; real files may keep the
    // template's name in the second, so both are skipped by their lengths.
    uint32_t at = pos + 2, end = pos + size;
    for (int i = 0; i < 2 && at < end; ++i) {
        uint8_t n = 0;
        if (!ww_byte_at(at, &n)) break;
        at += 1u + n;
    }
    for (int i = 0; i < 5 && at < end; ++i) {
        uint8_t n = 0;
        if (!ww_byte_at(at, &n)) break;
        ++at;
        if (n > end - at) n = (uint8_t)(end - at);
        summary_text(at, n, targets[i], rooms[i]);
        at += n;
    }
    // The creation date: month/day/year hour:minute, the year as stored (less 1900).
    const uint8_t* d = st->dop + (ww.v1 ? 34 : 20);
    uint16_t w0 = ww_get16(d), w1 = ww_get16(d + 2);
    uint32_t c = 0;
    append_number(r->created, &c, sizeof r->created, (int16_t)(w1 & 0x0F));
    r->created[c++] = '/';
    append_number(r->created, &c, sizeof r->created, (int16_t)(w0 >> 11));
    r->created[c++] = '/';
    append_number(r->created, &c, sizeof r->created, (int16_t)((w1 >> 4) & (ww.v1 ? 0xFF : 0x1FF)));
    r->created[c++] = ' ';
    append_number(r->created, &c, sizeof r->created, (int16_t)((w0 >> 6) & 0x1F));
    r->created[c++] = ':';
    append_number(r->created, &c, sizeof r->created, (int16_t)(w0 & 0x3F));
    ww.tk->length = sizeof(SummaryRecord);
    return emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY, sizeof(SummaryRecord));
}

// ---- structure reader -------------------------------------------------------------------------

static Status check_header()
{
    WwImportState* st = ww.st;
    uint16_t hsize = ww.v1 ? WW1_HEADER_SIZE : WW2_HEADER_SIZE;
    uint16_t got = ww_read_at(0, st->header, hsize);
    if (got >= 2 && !ident_ok(ww_h16(WW_IDENT), got >= 4 ? ww_h16(WW_VERSION) : 0))
        return refuse_ident(ww_h16(WW_IDENT));
    if (got != hsize)
        return refuse(ww.cc, ST_BAD_FORMAT, ww.v1 ? "it ends inside its 314-byte header" : "it ends inside its 326-byte header");
    if (!ww.v1 && (ww_h16(WW_FILE_FLAGS) & WW_FLAG_ENCRYPTED))
        return refuse(ww.cc, ST_PROTECTED, "the document is encrypted");
    drop_bad_entries();
    st->fast_saved = (ww_h16(WW_FILE_FLAGS) & WW_FLAG_FAST_SAVED) ? 1 : 0;
    st->text_start = ww_h32(WW_TEXT_START_AT);
    if (st->text_start >= st->file_length) return refuse(ww.cc, ST_BAD_FORMAT, "its text starts past the end of the file");
    uint64_t total = 0;
    for (int i = 0; i < 5; ++i) {
        st->part[i] = ww_h32((uint16_t)(WW_MAIN_LENGTH + 4 * i));
        total += st->part[i];
    }
    if (!st->fast_saved) {
        // The stored text runs from text_start; parts that reach past the file are cut.
        uint64_t room = st->file_length - st->text_start;
        if (total > room) {
            uint64_t left = room;
            for (int i = 0; i < 5; ++i) {
                if (st->part[i] > left) st->part[i] = (uint32_t)left;
                left -= st->part[i];
            }
            total = room;
        }
    } else if (total > 0x7FFFFFFF) {
        return refuse(ww.cc, ST_BAD_FORMAT, "its text lengths add up past what a file can hold");
    }
    st->total_chars = (uint32_t)total;
    if (ww_entry_size(WW_STYLES) == 0) return refuse(ww.cc, ST_BAD_FORMAT, "it has no style sheet");
    Status s = read_pieces();
    if (s) return s;
    ww.tk->length = 0;
    s = emit_token(TK_GROUP_DOC, TK_DOC_START, 0);
    if (s) return s;

    uint16_t dsize = ww.v1 ? WW1_DOP_SIZE : WW2_DOP_SIZE;
    uint32_t dpos = ww_entry_pos(WW2_DOC_PROPERTIES);
    uint16_t dlen = ww_entry_size(WW2_DOC_PROPERTIES);
    if (dlen) ww_read_at(dpos, st->dop, dlen < dsize ? dlen : dsize);
    st->default_tab = (int16_t)ww_get16(st->dop + (ww.v1 ? 24 : 10));
    if (st->default_tab <= 0) st->default_tab = 720;

    ww_sect_defaults();
    ww_para_defaults(&st->para);
    ww_chp_defaults(st->chp);
    s = ww_emit_document();
    if (s) return s;
    s = ww_read_fonts();
    if (s) return s;
    st->style_sheet_mode = 1;
    s = ww_read_styles();
    st->style_sheet_mode = 0;
    if (s) return s;
    s = ww_load_bins(&st->pbins, WW_PARA_BINS, ww.v1 ? (uint16_t)(WW2_PARA_BIN_COUNT - WW1_SHIFT) : (uint16_t)WW2_PARA_BIN_COUNT);
    if (s) return s;
    s = ww_load_bins(&st->cbins, WW_CHAR_BINS, ww.v1 ? (uint16_t)(WW2_CHAR_BIN_COUNT - WW1_SHIFT) : (uint16_t)WW2_CHAR_BIN_COUNT);
    if (s) return s;

    uint16_t ssize = ww_entry_size(WW_SECTIONS);
    st->sect_count = ssize >= 14 ? (ssize - 4u) / 10u : 0;
    st->sect_index = 0;
    st->next_section = 0;

    s = put_summary();
    if (s) return s;

    uint16_t ft = ww_entry_size(WW_FOOTNOTE_TEXTS);
    st->fn_count = ft >= 12 ? ft / 4u - 2u : 0;
    uint16_t fr = ww_entry_size(WW_FOOTNOTE_REFS);
    if (st->fn_count && fr < 4 * st->fn_count + 4 + 2 * st->fn_count) st->fn_count = fr >= 10 ? (fr - 4u) / 6u : 0;
    st->fn_index = 0;
    st->next_fn = st->fn_count ? ww_read32_at(ww_entry_pos(WW_FOOTNOTE_REFS), nullptr) : 0xFFFFFFFF;

    uint16_t at = ww_entry_size(WW_ANNOTATION_TEXTS);
    st->an_count = at >= 12 ? at / 4u - 2u : 0;
    st->an_index = 0;

    uint16_t bs = ww_entry_size(WW_BOOKMARK_STARTS), be = ww_entry_size(WW_BOOKMARK_ENDS);
    st->bk_count = bs > be ? (bs - be) / 2u : 0;
    if (st->bk_count && (4u * st->bk_count + 4 > be || 6u * st->bk_count + 4 > bs)) st->bk_count = 0;
    st->bk_starts_left = st->bk_count;
    st->bk_end_index = 0;
    st->bk_start_table = ww_entry_pos(WW_BOOKMARK_STARTS);
    st->bk_end_table = ww_entry_pos(WW_BOOKMARK_ENDS);
    st->next_bk_start = st->bk_count ? ww_read32_at(st->bk_start_table, nullptr) : 0xFFFFFFFF;
    st->next_bk_end = st->bk_count ? ww_read32_at(st->bk_end_table, nullptr) : 0xFFFFFFFF;

    st->hdr_count = ww_entry_size(WW_HEADERS) / 4u;
    // The first entries of the header table are the footnote separators.
    uint16_t seps = (uint16_t)((ww_get16(st->dop) >> 8) & 7);
    st->hdr_index = (seps & 1) + ((seps >> 1) & 1) + ((seps >> 2) & 1);
    return ST_OK;
}

// ---- main and terminate callbacks ---------------------------------------------------------------

static Status convert_document(ConvControl* cc)
{
    queued_bind(cc, ww.v1 ? &kQueue1 : &kQueue2);
    WwImportState* st = ww.st;
    ww_reset_windows();
    ww_reset_bins(&st->cbins);
    ww_reset_bins(&st->pbins);
    st->file_length = ww.s->file_length(cc->input);
    ww.tk->length = 0;
    uint8_t b0;
    if (!ww_byte_at(0, &b0)) return ww_ok() ? refuse(cc, ST_BAD_FORMAT, "the file is empty") : (Status)st->read_status;
    Status s = check_header();
    if (s) return s;
    if (!ww_ok()) return st->read_status;

    st->doc_start = 1;
    st->numbering_template = 255;
    ww_style_chp(0, st->chp);
    st->chp_out.font = 2;
    st->chp_out.size = ww.v1 ? 24 : 0;
    st->init_mode = 1;
    s = ww_emit_characters();
    st->init_mode = 0;
    if (s) return s;
    // The first section's headers are walked as those of later sections are, one level below
    // the main text, so that the main text's section and note positions do not apply to them.
    ++st->depth;
    s = ww_change_section();
    --st->depth;
    if (s) return s;
    st->doc_start = 0;
    st->at_para_start = 1;
    s = ww_walk(0, st->part[0]);
    if (!s) s = ww_flush();
    if (!s && !ww_ok()) s = st->read_status;
    if (!s && st->text_outside) report_loss(cc, ST_BAD_FORMAT, st->text_outside, "characters placed past the end of the file");
    return s;
}

static Status finish_import(ConvControl* cc)
{
    queued_bind(cc, ww.v1 ? &kQueue1 : &kQueue2);
    WwImportState* st = ww.st;
    if (st) {
        release_deferred_lists();
        if (st->para_out.keep) {
            uint8_t d[3] = {BLOCK_PROTECT_END, 0, 0};
            ww_put(TK_BLOCK_PROTECT, 0, d, 3);
        }
        if (st->in_frame) ww_end_frame();
        ww_put_style_off();
        if (st->comment_open) ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
        if (st->hidden_on) ww_put_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, HIDDEN_OFF, 1);
        if (st->table_open) ww_leave_table();
        void* p;
        if (st->piece_cp) { p = st->piece_cp; ww.s->release(&p); }
        if (st->piece) { p = st->piece; ww.s->release(&p); }
        WwBins* bins[2] = {&st->cbins, &st->pbins};
        for (WwBins* b : bins) {
            if (b->page) { p = b->page; ww.s->release(&p); }
            if (b->first) { p = b->first; ww.s->release(&p); }
            if (b->last) { p = b->last; ww.s->release(&p); }
        }
        if (st->styles) { p = st->styles; ww.s->release(&p); }
        if (st->fonts) { p = st->fonts; ww.s->release(&p); }
        if (st->picture_stream) ww.s->close_file(&st->picture_stream);
        if (st->object_stream) ww.s->close_file(&st->object_stream);
    }
    ww.s->set_code_page(cc, (int16_t)(st ? st->import_code_page : cc->import_driver->code_page), SIDE_IMPORT);
    if (cc->import_state) ww.s->release(&cc->import_state);
    ww.st = nullptr;
    return ST_OK;
}

Status ww_init_import(ConvControl* cc, uint8_t generation)
{
    ww = WwReader();
    ww.cc = cc;
    ww.s = cc->services;
    ww.tk = cc->token;
    ww.v1 = generation == 1;
    ww.chp_size = ww.v1 ? WW1_CHP_SIZE : WW2_CHP_SIZE;
    Status a = status_low(ww.s->allocate(&cc->import_state, sizeof(WwImportState)));
    if (a != ST_OK) return a;
    ww.st = (WwImportState*)cc->import_state;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    cc->import_driver->driver_flags = DRV_PICTURES | DRV_STYLES;
    ww.st->import_code_page = cc->import_driver->code_page;
    ww_reset_windows();
    uint16_t dbcs = ww.v1 ? FMT_WFW1_DBCS : FMT_WFW2_DBCS;
    if (cc->import_driver->format_code != dbcs) ww.s->set_code_page(cc, -1, SIDE_IMPORT);
    queued_bind(cc, ww.v1 ? &kQueue1 : &kQueue2);
    return ST_OK;
}
