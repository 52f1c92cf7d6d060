// worddos_export.cpp - the Word for DOS export: entry point, token dispatch with its sticky status,
// the byte output routes (main text, notes, running heads) and the recording of property runs.
#include "worddos_export.h"

#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inline_hints.h"
#include "loss_report.h"
#include "tokens.h"

ConvControl* g_wxcc;
HostServices* g_wxsv;

uint16_t dosexp_or(Status st)
{
    uint16_t v = status_low(st);
    if (v) {
        WxState* s = wx();
        s->status |= v;
        if (!s->write_failed) s->write_failed = v;
    }
    return v;
}

int16_t dosexp_twips(uint16_t units) { return (int16_t)((uint16_t)(units / 5) * 6); }
int16_t dosexp_twips_signed(int16_t units) { return (int16_t)((int16_t)(units / 5) * 6); }

// The writer that gathers a file's bytes: the two run streams, written between every few text
// bytes, have their own, so that neither makes the other's block go out.
static BufferedWriter* writer_for(WxState* s, HostFile* f)
{
    if (f && f == s->char_runs) return &s->bw_runs[0];
    if (f && f == s->para_runs) return &s->bw_runs[1];
    return &s->bw;
}

Status dosexp_write_record(HostFile* f, const void* p, uint16_t n)
{
    WxState* s = wx();
    return dosexp_or(bw_put(writer_for(s, f), f, p, n));
}

// A failed write of the held bytes is kept in the sticky status whatever the caller does next.
static Status synced(void)
{
    WxState* s = wx();
    Status st = dosexp_or(bw_flush(&s->bw));
    Status a = dosexp_or(bw_flush(&s->bw_runs[0]));
    Status b = dosexp_or(bw_flush(&s->bw_runs[1]));
    return st ? st : a ? a : b;
}

Status dosexp_file_seek(HostFile* f, uint32_t position, uint16_t mode)
{
    Status st = synced();
    return st ? st : g_wxsv->seek(f, position, mode);
}

Status dosexp_file_tell(HostFile* f, uint32_t* position, uint16_t mode)
{
    Status st = synced();
    return st ? st : g_wxsv->tell(f, position, mode);
}

Status dosexp_file_read_byte(HostFile* f, uint8_t* out)
{
    Status st = synced();
    return st ? st : g_wxsv->read_byte(f, out);
}

Status dosexp_file_read_block(HostFile* f, void* buffer, uint16_t count, uint16_t* got)
{
    Status st = synced();
    if (st) *got = 0;
    return st ? st : g_wxsv->read_block(f, buffer, count, got);
}

Status dosexp_file_unwrite_byte(HostFile* f, uint8_t* out)
{
    Status st = synced();
    return st ? st : g_wxsv->unwrite_byte(f, out);
}

Status dosexp_file_copy(HostFile* source, HostFile* target, uint32_t count)
{
    Status st = synced();
    return st ? st : g_wxsv->copy_file(source, target, count);
}

Status dosexp_file_close(HostFile** f)
{
    Status st = synced();
    Status closed = g_wxsv->close_file(f);
    return st ? st : closed;
}

Status dosexp_file_flush(HostFile* f)
{
    Status st = synced();
    return st ? st : g_wxsv->flush_file(f);
}

Status dosexp_file_write_block(HostFile* f, const void* buffer, uint16_t count)
{
    Status st = synced();
    return st ? st : g_wxsv->write_block(f, buffer, count);
}

Status dosexp_file_write_byte(HostFile* f, uint16_t value)
{
    uint8_t b = (uint8_t)value;
    return bw_put(writer_for(wx(), f), f, &b, 1);
}

void dosexp_recount(void) { wx()->room = 0; }

Status dosexp_open_temp(HostFile** f)
{
    Status st = status_low(g_wxsv->open_file(f, nullptr, FILE_WRITE));
    if (st) *f = nullptr;
    return dosexp_or(st);
}

void dosexp_default_chars(CharProps* c)
{
    g_wxsv->clear_memory(c, sizeof *c);
    c->half_points = 24;
}

void dosexp_default_para(ParaProps* p)
{
    g_wxsv->clear_memory(p, sizeof *p);
    p->line_spacing = 240;
}

void dosexp_default_section(SectionProps* s) { word_dos_section_defaults(s, 1440, 9360, 15120); }

// ---- output -------------------------------------------------------------------------------------

// Pages the file would take if it ended now: the text of every route, the run records (a run
// entry and its record, pages being filled to about 96 of their 128 bytes), the notes' and bookmarks' tables.
uint32_t dosexp_pages_estimate(void)
{
    WxState* s = wx();
    uint64_t bytes = (uint64_t)s->pos[WX_MAIN] + s->pos[WX_NOTE] + s->pos[WX_HEAD];
    uint64_t tables = (uint64_t)s->note_count * 8 + (uint64_t)s->bookmark_count * (WX_BOOKMARK_NAME + 8);
    return (uint32_t)((bytes + tables) / WD_PAGE + s->run_bytes / 96 + 4);
}

// The count grows by at most a page per page of text: it is looked at again when the text could
// have brought it to the limit.
static void settle_room(WxState* s)
{
    if (s->full || s->room) return;
    uint32_t pages = dosexp_pages_estimate();
    if (pages >= WX_PAGE_LIMIT - WX_PAGE_RESERVE) s->full = 1;
    else s->room = (WX_PAGE_LIMIT - WX_PAGE_RESERVE - pages - 1) * WD_PAGE + 1;
}

void dosexp_put_byte(uint8_t b)
{
    WxState* s = wx();
    // The common case first: a main text byte with page room left, and room in the writer's
    // block, which holds the text file's bytes.
    HostFile* out = g_wxcc->output;
    BufferedWriter* w = &s->bw;
    if (s->route == WX_MAIN && !s->capturing && !s->status && s->room && out && w->file == out && w->fill < BW_BLOCK_SIZE) {
        w->block[w->fill++] = b;
        s->room--;
        s->pos[WX_MAIN]++;
        s->last_byte = b;
        s->para_start = 0;
        return;
    }
    if (s->status) return;
    HostFile* f = g_wxcc->output;
    if (s->route == WX_NOTE) f = s->note_text;
    else if (s->route == WX_HEAD) f = s->slots[s->head_sub].text;
    else if (s->capturing && s->capture_len < WX_CAPTURE) s->capture_len++;  // marked text since 215/0
    if (!f) return;
    settle_room(s);
    if (s->full) {
        s->dropped++;
        return;
    }
    if (dosexp_or(bw_put(writer_for(s, f), f, &b, 1))) return;
    s->room--;
    s->pos[s->route]++;
    if (s->route == WX_HEAD) s->slots[s->head_sub].length++;
    s->last_byte = b;
    s->para_start = 0;
}

void dosexp_put_run(const uint8_t* bytes, uint32_t n)
{
    while (n) {
        WxState* s = wx();
        if (s->status) return;
        HostFile* f = g_wxcc->output;
        if (s->route == WX_NOTE) f = s->note_text;
        else if (s->route == WX_HEAD) f = s->slots[s->head_sub].text;
        else if (s->capturing) {
            // Marked text is counted a byte at a time.
            for (; n; n--) dosexp_put_byte(*bytes++);
            return;
        }
        if (!f) return;
        settle_room(s);
        if (s->full) {
            s->dropped += n;
            return;
        }
        uint32_t k = n < s->room ? n : s->room;
        if (dosexp_or(bw_put(writer_for(s, f), f, bytes, k))) return;
        s->room -= k;
        s->pos[s->route] += k;
        if (s->route == WX_HEAD) s->slots[s->head_sub].length += k;
        s->last_byte = bytes[k - 1];
        s->para_start = 0;
        bytes += k;
        n -= k;
    }
}

void dosexp_put_text(const char* text)
{
    for (; *text; text++) dosexp_put_byte((uint8_t)*text);
}

void dosexp_put_hidden(const char* text)
{
    WxState* s = wx();
    dosexp_flush_char_run();
    s->ch.flags |= CP_HIDDEN;
    dosexp_put_text(text);
    dosexp_flush_char_run();
    s->ch.flags = (uint8_t)(s->ch.flags & ~CP_HIDDEN);
}

static HostFile* char_stream(void)
{
    WxState* s = wx();
    return s->route == WX_NOTE ? s->note_chars : s->route == WX_HEAD ? s->slots[s->head_sub].chars : s->char_runs;
}

static HostFile* para_stream(void)
{
    WxState* s = wx();
    return s->route == WX_NOTE ? s->note_paras : s->route == WX_HEAD ? s->slots[s->head_sub].paras : s->para_runs;
}

// The shortest prefix outside which the record equals its base.
template <uint8_t Size>
static XLAT_ALWAYS_INLINE inline uint8_t prefix(const uint8_t* rec, const uint8_t* base)
{
    uint8_t size = Size;
    // Sixteen, then eight bytes at a time while they match (most of a record's tail is its
    // defaults); the first that differ from the end give the length.
#if defined(__SSE2__)
    while (size >= 16) {
        __m128i a = _mm_loadu_si128((const __m128i*)(rec + size - 16));
        __m128i b = _mm_loadu_si128((const __m128i*)(base + size - 16));
        uint32_t differ = 0xFFFFu ^ (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(a, b));
        if (differ) return (uint8_t)(size - 16 + 32 - __builtin_clz(differ));
        size = (uint8_t)(size - 16);
    }
#endif
    while (size >= 8) {
        uint64_t a, b;
        __builtin_memcpy(&a, rec + size - 8, 8);
        __builtin_memcpy(&b, base + size - 8, 8);
        if (a != b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return (uint8_t)(size - 8 + (71 - __builtin_clzll(a ^ b)) / 8);  // the last byte that differs
#else
            break;
#endif
        }
        size = (uint8_t)(size - 8);
    }
    while (size && rec[size - 1] == base[size - 1]) size--;
    return size;
}

// A run record for f: its cch stored bytes (of a record of Size bytes), then its end. The page
// count's run term grows by at most one page per 96 bytes the record adds: the text room shrinks by
// as many pages, so that the count is looked at again only where it could have reached the limit.
// Where f's writer holds f and has room for the longest record, the record is built in the
// writer's block, its bytes copied in their fixed size (those past cch are overwritten by what
// follows them).
template <uint8_t Size>
static XLAT_ALWAYS_INLINE inline void append_run(HostFile* f, const uint8_t* rec, uint8_t cch, uint32_t end)
{
    if (!f) return;
    WxState* s = wx();
    uint32_t bytes = (uint32_t)WD_RUN_ENTRY + cch + (cch ? 1u : 0u);
    s->run_bytes += bytes;
    uint32_t spent = (bytes + 95) / 96 * WD_PAGE;
    s->room = s->room > spent ? s->room - spent : 0;
    uint8_t tail[4] = {(uint8_t)end, (uint8_t)(end >> 8), (uint8_t)(end >> 16), (uint8_t)(end >> 24)};
    BufferedWriter* w = writer_for(s, f);
    if (w->file == f && (uint32_t)(BW_BLOCK_SIZE - w->fill) >= 1u + Size + 4u) {
        uint8_t* to = w->block + w->fill;
        to[0] = cch;
        __builtin_memcpy(to + 1, rec, Size);
        __builtin_memcpy(to + 1 + cch, tail, 4);
        w->fill = (uint16_t)(w->fill + cch + 5);
        return;
    }
    uint8_t buf[1 + WD_PARA_READ_FULL + 4];
    buf[0] = cch;
    __builtin_memcpy(buf + 1, rec, cch);
    __builtin_memcpy(buf + 1 + cch, tail, 4);
    dosexp_write_record(f, buf, (uint16_t)(cch + 5));
}

void dosexp_flush_char_run(void)
{
    WxState* s = wx();
    uint8_t r = s->route;
    if (s->status || s->pos[r] == s->char_flushed[r]) return;
    uint8_t cch = prefix<sizeof s->ch>((const uint8_t*)&s->ch, (const uint8_t*)&s->ch_base);
    append_run<sizeof s->ch>(char_stream(), (const uint8_t*)&s->ch, cch, s->pos[r]);
    s->char_flushed[r] = s->pos[r];
}

void dosexp_flush_para_run(void)
{
    WxState* s = wx();
    if (s->status) return;
    // Past the last page the paragraphs have no text left: the one that holds the last text
    // is ended once, no empty runs follow it.
    if (s->full && s->para_flushed_full[s->route] == s->pos[s->route] + 1) return;
    if (s->full) s->para_flushed_full[s->route] = s->pos[s->route] + 1;
    uint8_t cch = prefix<sizeof s->pa>((const uint8_t*)&s->pa, (const uint8_t*)&s->pa_base);
    if (cch >= 5 && cch <= 15 && (cch & 1)) cch++;
    append_run<sizeof s->pa>(para_stream(), (const uint8_t*)&s->pa, cch, s->pos[s->route]);
    s->pa.space_before = 0;
    s->pa.space_after = s->space_after_next;
    s->pa.style_code = 0;
    s->pa.byte_2 &= 0x80;
    s->pa.outline_level &= 0x80;
}

// ---- paragraphs and sections ----------------------------------------------------------------------

void dosexp_paragraph_end(bool page_break)
{
    WxState* s = wx();
    if (s->in_box || (s->in_table && !s->ending_cell)) {
        dosexp_put_byte(WD_NEW_LINE);
        return;
    }
    dosexp_flush_char_run();
    dosexp_put_byte(WD_CR);
    dosexp_put_byte(WD_LF);
    if (s->protecting) s->pa.align |= PP_KEEP_NEXT;
    dosexp_flush_char_run();
    dosexp_flush_para_run();
    s->pa.align = (uint8_t)(s->pa.align & ~PP_SIDE_BY_SIDE);
    if (s->reset_first) s->pa.first_indent = s->para_first_indent, s->reset_first = 0;
    if (s->reset_indents) {
        s->pa.left_indent = s->para_left_indent;
        s->pa.right_indent = s->para_right_indent;
        s->reset_indents = 0;
    }
    if (s->reset_align) s->pa.align = (uint8_t)((s->pa.align & ~PP_ALIGN_MASK) | s->align_restore), s->reset_align = 0;
    if (s->reset_keep) s->pa.align = (uint8_t)(s->pa.align & ~(PP_KEEP_TOGETHER | PP_KEEP_NEXT)), s->reset_keep = 0;
    if (page_break && !s->in_table) dosexp_put_byte(s->columns_on ? WD_COLUMN_BREAK : WD_PAGE_BREAK);
    s->para_start = 1;
    if (s->route == WX_MAIN) s->text_since_section = 1;
}

void dosexp_end_section(bool final)
{
    WxState* s = wx();
    uint8_t kind = BREAK_CONTINUOUS;
    if (s->last_byte == WD_PAGE_BREAK) {
        kind = BREAK_PAGE;
    } else if (s->last_byte == WD_COLUMN_BREAK && s->route == WX_MAIN && !final) {
        uint8_t b = 0;
        if (!dosexp_or(dosexp_file_unwrite_byte(g_wxcc->output, &b))) {
            s->pos[WX_MAIN]--;
            s->last_byte = 0;
            dosexp_put_byte(WD_PAGE_BREAK);
        }
        kind = s->se.columns >= 2 ? BREAK_COLUMN : BREAK_PAGE;
    }
    uint8_t cch = final ? 0 : prefix<sizeof s->se>((const uint8_t*)&s->se, (const uint8_t*)&s->se_base);
    if (!final && s->last_byte != WD_PAGE_BREAK) {
        dosexp_flush_char_run();
        uint8_t route = s->route;
        s->route = WX_MAIN;
        dosexp_put_byte(WD_PAGE_BREAK);
        s->route = route;
    }
    uint8_t rec[1 + sizeof(SectionProps) + 4];
    rec[0] = cch;
    g_wxsv->copy_memory(rec + 1, &s->se, sizeof s->se);
    uint32_t end = s->pos[WX_MAIN] - WD_TEXT_START;
    g_wxsv->copy_memory(rec + 1 + sizeof s->se, &end, 4);
    if (s->sections) dosexp_write_record(s->sections, rec, sizeof rec);
    s->section_count++;
    if ((uint16_t)s->se.first_page != 0xFFFF) s->se.first_page = 0;
    uint8_t mode = (s->se.kind >> SP_LINEMODE_SHIFT) & 3;
    if (mode) s->se.kind = (uint8_t)((s->se.kind & 0x3F) | 2 << SP_LINEMODE_SHIFT);
    dosexp_flush_char_run();
    s->se.kind = (uint8_t)((s->se.kind & ~SP_BREAK_MASK) | kind);
    s->text_since_section = 0;
}

// The captured running heads go into the main text at a paragraph start.
void dosexp_place_heads(void)
{
    WxState* s = wx();
    dosexp_flush_char_run();
    for (uint8_t k = 0; k < WX_SLOTS && !s->status; k++) {
        WxSlot* slot = &s->slots[k];
        if (!slot->used || !slot->length) continue;
        uint32_t base = s->pos[WX_MAIN];
        HostFile* sources[2] = {slot->chars, slot->paras};
        HostFile* targets[2] = {s->char_runs, s->para_runs};
        for (int i = 0; i < 2 && !s->status; i++) {
            if (!sources[i] || dosexp_or(dosexp_file_seek(sources[i], 0, FILE_REWIND_TEMP))) continue;
            uint8_t cch;
            while (!status_low(dosexp_file_read_byte(sources[i], &cch)) && !s->status) {
                uint8_t rec[WD_PARA_READ_FULL + 4];
                uint8_t n = cch > WD_PARA_READ_FULL ? (uint8_t)WD_PARA_READ_FULL : cch;
                uint16_t got = 0;
                dosexp_file_read_block(sources[i], rec, (uint16_t)(n + 4), &got);
                if (got < n + 4) break;
                uint32_t end;
                g_wxsv->copy_memory(&end, rec + n, 4);
                append_run<WD_PARA_READ_FULL>(targets[i], rec, n, end + base);
            }
        }
        if (slot->text && !dosexp_or(dosexp_file_seek(slot->text, 0, FILE_REWIND_TEMP))) {
            dosexp_or(dosexp_file_copy(slot->text, g_wxcc->output, slot->length));
            s->pos[WX_MAIN] += slot->length;
            dosexp_recount();
        }
        s->char_flushed[WX_MAIN] = s->pos[WX_MAIN];
        s->last_byte = WD_LF;
        slot->used = 0;
        for (HostFile** f : {&slot->text, &slot->chars, &slot->paras})
            if (*f) dosexp_file_close(f);
        slot->length = 0;
    }
    s->heads_waiting = 0;
    s->para_start = 1;
}

// ---- dispatch --------------------------------------------------------------------------------------

static Status dispatch_token(ConvControl* cc)
{
    g_wxcc = cc;
    g_wxsv = cc->services;
    WxState* s = wx();
    TokenRecord* t = cc->token;
    if (s->delay == 1) s->delay = 2;
    else if (s->delay == 2) s->delay = 0;
    uint8_t code = t->code;
    if (s->skipping) {
        if (code == TK_GROUP_HF && t->sub_code > TK_HF_FOOTER_B) s->skipping = 0;
        return ST_OK;
    }
    if (s->status) return s->status;
    if (code == TK_GROUP_HF && t->sub_code > TK_HF_FOOTER_B) {
        s->skipping = 1;
        return ST_OK;
    }
    if (s->heads_waiting && code < 128 && s->route == WX_MAIN && s->para_start) dosexp_place_heads();
    if (code >= 32 && code < TK_RESERVED_7F) {
        s->status |= ST_BAD_STRUCTURE;
        return ST_BAD_STRUCTURE;
    }
    if (code == TK_TEXT) dosexp_text_token(t->data, t->length);
    else dosexp_handle_token(code, t->sub_code, t->data, t->length);
    return wx()->status;
}

static Status finish_export(ConvControl* cc)
{
    g_wxcc = cc;
    g_wxsv = cc->services;
    Status st = dosexp_assemble();
    WxState* s = wx();
    if (!st && s->dropped) report_loss(cc, ST_LEFT_OUT, s->dropped, "characters past the Word for DOS limit of 65,535 pages");
    if (!st && s->bookmarks_dropped)
        report_loss(cc, ST_LEFT_OUT, s->bookmarks_dropped, "bookmarks past the Word for DOS limit of 65,534");
    dosexp_release_bookmarks();
    if (s->code_page_set) g_wxsv->set_code_page(cc, (int16_t)cc->export_driver->code_page, SIDE_EXPORT);
    for (WxSlot& slot : s->slots)
        for (HostFile** f : {&slot.text, &slot.chars, &slot.paras})
            if (*f) dosexp_file_close(f);
    for (HostFile** f : {&s->char_runs, &s->para_runs, &s->sections, &s->note_text, &s->note_chars, &s->note_paras, &s->notes})
        if (*f) dosexp_file_close(f);
    void* state = cc->export_state;
    g_wxsv->release(&state);
    cc->export_state = nullptr;
    return st;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    g_wxcc = cc;
    g_wxsv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    void* state = nullptr;
    Status st = status_low(g_wxsv->allocate(&state, sizeof(WxState)));
    if (st) return st;
    cc->export_state = state;
    WxState* s = wx();
    for (HostFile** f : {&s->char_runs, &s->para_runs, &s->sections, &s->note_text, &s->note_chars, &s->note_paras, &s->notes})
        if (!s->status) dosexp_open_temp(f);
    uint8_t zero[WD_PAGE] = {0};
    bw_init(&s->bw, g_wxsv->write_block);
    bw_init(&s->bw_runs[0], g_wxsv->write_block);
    bw_init(&s->bw_runs[1], g_wxsv->write_block);
    if (!s->status) dosexp_or(dosexp_file_write_block(cc->output, zero, WD_PAGE));
    s->pos[WX_MAIN] = s->char_flushed[WX_MAIN] = WD_TEXT_START;
    dosexp_default_chars(&s->ch);
    s->ch_base = s->ch;
    dosexp_default_para(&s->pa_base);
    s->pa = s->pa_base;
    s->pa.align = 3;
    s->align_restore = 3;
    dosexp_default_section(&s->se);
    s->se_base = s->se;
    s->se_base.left_margin = 1800;
    s->se_base.column_width = 8640;
    s->header.tab_width = WD_DEFAULT_TAB;
    s->note_line_spacing = 240;
    s->note_spacing = 480;
    s->para_start = 1;
    s->table_cell = 0xFF;
    // Word for DOS text is in a DOS code page; the Windows default stands for none chosen.
    if (cc->export_driver->code_page == 1252) {
        g_wxsv->set_code_page(cc, 437, SIDE_EXPORT);
        s->code_page_set = 1;
    }
    if (s->status) {
        Status failed = s->status;
        for (HostFile** f : {&s->char_runs, &s->para_runs, &s->sections, &s->note_text, &s->note_chars, &s->note_paras, &s->notes})
            if (*f) dosexp_file_close(f);
        if (s->code_page_set) g_wxsv->set_code_page(cc, (int16_t)cc->export_driver->code_page, SIDE_EXPORT);
        dosexp_release_bookmarks();
        g_wxsv->release(&state);
        cc->export_state = nullptr;
        return failed;
    }
    return ST_OK;
}
