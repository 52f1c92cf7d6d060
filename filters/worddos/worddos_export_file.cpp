// worddos_export_file.cpp - the Word for DOS export's file assembly: the notes behind the main
// text, the character and paragraph property pages, the note, bookmark, section and summary
// tables, and the header patched last.
#include <initializer_list>

#include "inline_hints.h"
#include "token_records.h"
#include "tokens.h"
#include "worddos_export.h"

// Turns the streams gathered during the export into the finished file. dosexp_assemble closes
// whatever is still open, then writes the parts in file order through out(), padding to page
// boundaries so that page_now() gives exact page numbers for the header. Run records are read back
// through RunIn, and the note runs must join the main ones before the property pages are built.
// The state from wx() supplies streams, counts and header, and its status ends the loops after an
// error. The header goes out last because its page numbers are known only then.
static HostFile* out(void) { return g_wxcc->output; }

static uint32_t out_pos(void)
{
    uint32_t p = 0;
    dosexp_or(dosexp_file_tell(out(), &p, FILE_WRITE));
    return p;
}

static void put16(HostFile* f, uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    dosexp_write_record(f, b, 2);
}

static void put32(HostFile* f, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    dosexp_write_record(f, b, 4);
}

static void pad_to_page(void)
{
    // The position is asked for once and then counted: from 300, with 128-byte pages, 84 zeros
    // bring it to 384. A position already on a boundary adds nothing.
    uint32_t p = out_pos();
    while (p % WD_PAGE && !wx()->status) {
        dosexp_or(dosexp_file_write_byte(out(), 0));
        p++;
    }
}

// The division drops a remainder, so callers pad first; otherwise the header would name a page the
// part before still occupies.
static uint16_t page_now(void) { return (uint16_t)(out_pos() / WD_PAGE); }

// A null stream gives false just as a failed seek does, so callers treat a stream that was not
// made as empty.
static bool rewind(HostFile* f) { return f && !dosexp_or(dosexp_file_seek(f, 0, FILE_REWIND_TEMP)); }

// A run stream read back a block at a time (its records are a few bytes each).
struct RunIn {
    HostFile* f;
    uint16_t at, len;
    uint8_t done;  // the stream ended or a read failed
    uint8_t buf[4096];
};

static void run_in_start(RunIn* in, HostFile* f)
{
    in->f = f;
    in->at = in->len = 0;
    in->done = 0;
}

// Copies n bytes over as many block reads as that takes. On false some of them may already be used
// up, so the caller has to drop the record.
static bool run_in_take(RunIn* in, uint8_t* p, uint16_t n)
{
    while (n) {
        if (in->at == in->len) {
            if (in->done) return false;
            uint16_t got = 0;
            Status st = status_low(dosexp_file_read_block(in->f, in->buf, sizeof in->buf, &got));
            // The end of input may still come with bytes, and they count; other errors discard the
            // block. A short block also sets done, so the stream is not read again past its end.
            if (st != ST_OK && st != ST_END_OF_INPUT) got = 0;
            if (st != ST_OK || got < sizeof in->buf) in->done = 1;
            in->at = 0;
            in->len = got;
            if (!got) return false;
        }
        uint16_t k = (uint16_t)(in->len - in->at);
        if (k > n) k = n;
        __builtin_memcpy(p, in->buf + in->at, k);
        in->at = (uint16_t)(in->at + k);
        p += k;
        n = (uint16_t)(n - k);
    }
    return true;
}

// A record that crosses the end of the block read, or the stream's end: taken a piece at a time.
static XLAT_NOINLINE bool read_run_pieces(RunIn* in, uint8_t* scratch, const uint8_t** rec, uint8_t* cch, uint32_t* end)
{
    uint8_t n = 0;
    if (!run_in_take(in, &n, 1)) return false;
    uint8_t buf[WD_PARA_READ_FULL + 4];
    uint8_t k = n > WD_PARA_READ_FULL ? (uint8_t)WD_PARA_READ_FULL : n;
    // Read into buf first: scratch and end change only once the whole record is there, so a
    // cut-off last record leaves them as they were.
    if (!run_in_take(in, buf, (uint16_t)(k + 4))) return false;
    __builtin_memcpy(scratch, buf, k);
    __builtin_memcpy(end, buf + k, 4);
    *rec = scratch;
    *cch = k;
    return true;
}

// Reads one run record back: false at the end of the stream. *rec points at its bytes: in the
// block read where the longest record would lie whole in it, else in scratch (WD_PARA_READ_FULL bytes).
static XLAT_ALWAYS_INLINE inline bool read_run(RunIn* in, uint8_t* scratch, const uint8_t** rec, uint8_t* cch, uint32_t* end)
{
    // One test covers the count byte, the longest property and the four-byte end, so nothing below
    // checks bounds. The first call takes the piecewise path too, as the block is still empty.
    if ((uint32_t)(in->len - in->at) < 1u + WD_PARA_READ_FULL + 4u) return read_run_pieces(in, scratch, rec, cch, end);
    const uint8_t* p = in->buf + in->at;
    uint8_t k = p[0] > WD_PARA_READ_FULL ? (uint8_t)WD_PARA_READ_FULL : p[0];
    *rec = p + 1;
    __builtin_memcpy(end, p + 1 + k, 4);
    *cch = k;
    // Past the count byte, k bytes and the end. The block is not refilled here, so *rec holds
    // until the next read.
    in->at = (uint16_t)(in->at + k + 5);
    return true;
}

// The run records of a stream packed into 128-byte property pages; returns the page count.
static uint16_t property_pages(HostFile* f)
{
    uint8_t page[WD_PAGE] = {0};
    uint16_t pages = 0;
    uint8_t n = 0, used = 0;
    // Entries store only where a run ends, so its start is the end before it; first supplies that
    // start for the page's first run.
    uint32_t first = WD_TEXT_START, last = WD_TEXT_START;
    uint8_t scratch[WD_PARA_READ_FULL];
    const uint8_t* rec = scratch;
    uint8_t cch = 0;
    uint32_t end = 0;
    bool have = rewind(f);
    RunIn in;
    run_in_start(&in, f);
    while (have && read_run(&in, scratch, &rec, &cch, &end) && !wx()->status) {
        uint8_t need = cch ? (uint8_t)(cch + 1) : 0;
        // Entries grow up from byte 4 and properties down from byte 126. The page is closed when
        // the next pair would not fit between them or the run count is at its limit. The n > 0
        // test keeps a page without runs from being written here.
        if (n > 0 && (4 + WD_RUN_ENTRY * (n + 1) > 126 - used - need || n >= (uint8_t)WD_RUNS_MAX)) {
            __builtin_memcpy(page, &first, 4);
            page[WD_RUN_COUNT_AT] = n;
            dosexp_write_record(out(), page, WD_PAGE);
            pages++;
            __builtin_memset(page, 0, WD_PAGE);
            first = last;
            n = used = 0;
        }
        uint8_t* e = page + 4 + WD_RUN_ENTRY * n;
        __builtin_memcpy(e, &end, 4);
        uint16_t offset = WD_NO_PROPERTY;
        if (cch) {
            // For a first property of 5 bytes need is 6 and at is 120: the count goes to 120 and
            // the bytes to 121 through 125. The stored offset counts from byte 4, so it is 116.
            uint8_t at = (uint8_t)(126 - used - need);
            page[at] = cch;
            __builtin_memcpy(page + at + 1, rec, cch);
            offset = (uint16_t)(at - 4);
            used = (uint8_t)(used + need);
        }
        e[4] = (uint8_t)offset, e[5] = (uint8_t)(offset >> 8);
        n++;
        last = end;
    }
    // The last page is written even without runs, so an empty or missing stream still yields one
    // page and the count is at least 1.
    __builtin_memcpy(page, &first, 4);
    page[WD_RUN_COUNT_AT] = n;
    dosexp_write_record(out(), page, WD_PAGE);
    return (uint16_t)(pages + 1);
}

// Note runs, counted from the note stream's start, join the main runs behind the main text.
static void append_note_runs(HostFile* from, HostFile* to, uint32_t base)
{
    uint8_t scratch[WD_PARA_READ_FULL];
    const uint8_t* rec = scratch;
    uint8_t cch = 0;
    uint32_t end = 0;
    if (!rewind(from)) return;
    RunIn in;
    run_in_start(&in, from);
    while (read_run(&in, scratch, &rec, &cch, &end) && !wx()->status) {
        uint8_t buf[1 + WD_PARA_READ_FULL + 4];
        buf[0] = cch;
        g_wxsv->copy_memory(buf + 1, rec, cch);
        uint32_t e = end + base;
        g_wxsv->copy_memory(buf + 1 + cch, &e, 4);
        dosexp_write_record(to, buf, (uint16_t)(cch + 5));
    }
}

// Writes note_count + 1 pairs, the last one closing the table. The first number of a pair comes
// straight from the note's record; the second is where its text starts, which is where the note
// before it ended. With main_end_cp 500 and notes ending at 30 and 55, the starts are 500 and 530,
// and the closing pair holds 555 twice.
static void note_table(uint32_t main_end_cp)
{
    WxState* s = wx();
    put16(out(), (uint16_t)(s->note_count + 1));
    put16(out(), (uint16_t)(s->note_count + 1));
    uint32_t text_cp = main_end_cp;
    if (rewind(s->notes)) {
        for (uint16_t i = 0; i < s->note_count && !s->status; i++) {
            uint32_t rec[2] = {0, 0};
            uint16_t got = 0;
            dosexp_file_read_block(s->notes, rec, sizeof rec, &got);
            put32(out(), rec[1]);
            put32(out(), text_cp);
            text_cp = main_end_cp + rec[0];
        }
    }
    put32(out(), text_cp);
    put32(out(), text_cp);
    pad_to_page();
}

// Starts go out in table order and ends in the order they came; the pairs between them tell which
// end belongs to which start. Open bookmarks therefore need their order numbers before the pairs
// are written.
static void bookmark_table(uint32_t text_length)
{
    WxState* s = wx();
    uint32_t n = s->bookmark_count;
    put16(out(), 9);
    put16(out(), (uint16_t)n);
    put16(out(), 4);
    for (uint32_t i = 0; i < n; i++) put32(out(), s->bookmarks[i].start_cp);
    put32(out(), text_length + 1);
    // Bookmarks that never ended end where they start, after all others.
    for (uint32_t i = 0; i < n; i++)
        if (!s->bookmarks[i].ended) {
            s->bookmarks[i].ended = 1;
            s->bookmarks[i].end_order = (uint16_t)++s->ends_seen;
        }
    for (uint32_t i = 0; i < n; i++) {
        put16(out(), (uint16_t)(i + 1));
        put16(out(), s->bookmarks[i].end_order);
    }
    put16(out(), (uint16_t)n);
    put16(out(), 0);
    // The ends in the order they came: each order number is one bookmark's, so the table's
    // next_same links, no longer needed, carry the inverse.
    for (uint32_t i = 0; i < n; i++) s->bookmarks[i].next_same = WX_NONE;
    for (uint32_t i = 0; i < n; i++) {
        // Slot order - 1 receives the bookmark with that end order. If bookmarks 0 and 1 have
        // orders 2 and 1, slot 0 holds bookmark 1, whose end is then written first. An order
        // outside 1 to n is passed over, which keeps the index inside the table.
        uint32_t order = s->bookmarks[i].end_order;
        if (order >= 1 && order <= n) s->bookmarks[order - 1].next_same = i;
    }
    for (uint32_t k = 0; k < n; k++)
        if (s->bookmarks[k].next_same != WX_NONE) put32(out(), s->bookmarks[s->bookmarks[k].next_same].end_cp);
    put32(out(), text_length + 1);
    put16(out(), (uint16_t)(n + 1));
    for (uint32_t i = 0; i < n; i++) {
        uint8_t len = s->bookmarks[i].name_length;
        dosexp_write_record(out(), &len, 1);
        dosexp_write_record(out(), s->bookmarks[i].name, len);
    }
    pad_to_page();
}

// Properties go straight to the output while their entries wait in a temporary stream, because the
// table follows all the properties yet needs the file position of each.
static void section_tables(void)
{
    WxState* s = wx();
    HostFile* entries = nullptr;
    if (dosexp_open_temp(&entries)) return;
    uint16_t count = 0;
    uint16_t used = 0;
    if (rewind(s->sections)) {
        uint8_t rec[1 + sizeof(SectionProps) + 4];
        uint16_t got = 0;
        while (!s->status) {
            dosexp_file_read_block(s->sections, rec, sizeof rec, &got);
            if (got < sizeof rec) break;
            uint8_t cch = rec[0] > sizeof(SectionProps) ? (uint8_t)sizeof(SectionProps) : rec[0];
            // A property record does not cross a page: with 100 bytes used, one of 30 needs 31,
            // and 131 is over 128, so it opens the next page.
            if (used + cch + 1u >= (uint32_t)WD_PAGE) {
                pad_to_page();
                used = 0;
            }
            uint32_t fc = 0xFFFFFFFFu;
            if (cch) {
                fc = out_pos();
                dosexp_write_record(out(), rec, (uint16_t)(cch + 1));
            }
            used = (uint16_t)(used + cch + 1);
            SectionEntry e = {0, 0, fc};
            // The end position sits behind the full SectionProps space, however few of its bytes
            // are in use.
            g_wxsv->copy_memory(&e.end_cp, rec + 1 + sizeof(SectionProps), 4);
            dosexp_write_record(entries, &e, sizeof e);
            count++;
        }
    }
    pad_to_page();
    s->header.section_page = page_now();
    put16(out(), count);
    put16(out(), count);
    if (count && rewind(entries)) dosexp_or(dosexp_file_copy(entries, out(), (uint32_t)count * sizeof(SectionEntry)));
    dosexp_file_close(&entries);
    pad_to_page();
    s->header.section_end_page = page_now();
}

// ---- summary ---------------------------------------------------------------------------------------

static uint8_t summary_text(const char* from, uint16_t room, uint8_t max, char* to)
{
    uint8_t n = 0;
    const uint8_t* p = (const uint8_t*)from;
    if (p[0] == ' ' || p[0] == 0xFF) return 0;
    for (uint16_t i = 0; i < room && p[i] && n < max; i++) {
        // A mapped character takes four bytes: 192, its number, its set and one more. The i += 3
        // and the loop's own step pass them together. One cut off by the end of the field is taken
        // byte by byte.
        if (p[i] == 192 && i + 3 < room) {
            to[n++] = (char)g_wxsv->map_char_out(g_wxcc, p[i + 2], p[i + 1]);
            i += 3;
        } else {
            to[n++] = (char)p[i];
        }
    }
    return n;
}

// Fills all eight characters: month 7, day 4 and year 91 give 7/4/91 and two blanks.
static uint8_t today(char* to)
{
    const DateStamp& d = g_wxcc->options->now;
    char buf[8];
    uint8_t n = 0;
    for (uint16_t v : {(uint16_t)d.month, (uint16_t)d.day, (uint16_t)d.year2}) {
        if (n) to[n++] = '/';
        g_wxsv->format_int((int16_t)v, buf, 10);
        for (uint8_t i = 0; buf[i] && n < 8; i++) to[n++] = buf[i];
    }
    while (n < 8) to[n++] = ' ';
    return 8;
}

static void summary_block(uint32_t main_length)
{
    WxState* s = wx();
    const SummaryRecord* r = (const SummaryRecord*)s->summary;
    char texts[WD_SUMMARY_TEXTS][220];
    uint8_t len[WD_SUMMARY_TEXTS];
    len[0] = summary_text(r->title, sizeof r->title, 39, texts[0]);
    len[1] = summary_text(r->author, sizeof r->author, 39, texts[1]);
    len[2] = summary_text(r->typist, sizeof r->typist, 39, texts[2]);
    len[3] = summary_text(r->keywords, sizeof r->keywords, 79, texts[3]);
    len[4] = summary_text(r->abstract, sizeof r->abstract, 219, texts[4]);
    len[5] = summary_text(r->doc_type, sizeof r->doc_type, 20, texts[5]);
    len[6] = summary_text(r->created, sizeof r->created, 8, texts[6]);
    if (len[6] >= 6) texts[6][2] = texts[6][5] = '/';
    if (len[6] == 0) len[6] = today(texts[6]);
    len[7] = today(texts[7]);
    // Every text ends with a zero byte, the dates too, so that a reader stops at each.
    uint16_t at = 2 * (WD_SUMMARY_TEXTS + 1);
    // Offsets count from the start of the block. With eight texts the nine offsets take 18 bytes,
    // so the first text lies at 18; if it has 5 letters, its zero byte puts the second at 24.
    for (uint8_t i = 0; i < WD_SUMMARY_TEXTS; i++) {
        put16(out(), at);
        at = (uint16_t)(at + len[i] + 1);
    }
    put16(out(), at);
    uint8_t zero = 0;
    for (uint8_t i = 0; i < WD_SUMMARY_TEXTS; i++) {
        dosexp_write_record(out(), texts[i], len[i]);
        dosexp_write_record(out(), &zero, 1);
    }
    put32(out(), main_length);
    pad_to_page();
}

// ---- assembly ----------------------------------------------------------------------------------------

Status dosexp_assemble(void)
{
    WxState* s = wx();
    if (s->write_failed) return s->write_failed;
    // Cleared because the loops below stop on a set status, and one left over from a token would
    // cut the tables short.
    s->status = 0;
    s->finishing = 1;
    if (s->route == WX_NOTE) {
        s->route = WX_MAIN;
        s->ch = s->ch_saved_note;
        s->pa = s->pa_saved_note;
    } else if (s->route == WX_HEAD) {
        s->route = WX_MAIN;
        s->ch = s->ch_saved_head;
        s->pa = s->pa_saved_head;
    }
    s->in_box = 0;
    s->in_table = 0;
    if (s->capturing) s->capturing = 0;
    // The main text has to close with a paragraph end, and an empty document gets one paragraph.
    if (s->last_byte != WD_LF || s->pos[WX_MAIN] == WD_TEXT_START) dosexp_paragraph_end(false);
    if (s->heads_waiting) dosexp_place_heads();
    s = wx();
    dosexp_end_section(false);
    if (s->note_count) dosexp_paragraph_end(false);
    dosexp_flush_char_run();
    s->header.ident = WD_IDENT;
    s->header.tool = WD_TOOL;
    uint32_t main_end_cp = s->pos[WX_MAIN] - WD_TEXT_START;
    if (s->note_count && s->note_text) {
        uint32_t n = s->pos[WX_NOTE];
        if (n && rewind(s->note_text)) dosexp_or(dosexp_file_copy(s->note_text, out(), n));
        s->pos[WX_MAIN] += n;
        // The base is what pos[WX_MAIN] was before the notes were added, so a note run's end
        // becomes a file position like those of the main runs.
        append_note_runs(s->note_chars, s->char_runs, main_end_cp + WD_TEXT_START);
        append_note_runs(s->note_paras, s->para_runs, main_end_cp + WD_TEXT_START);
    }
    // The closing section ends one position past the text, with default properties in force; the
    // count is put back afterwards.
    s->pos[WX_MAIN]++;
    dosexp_default_chars(&s->ch);
    dosexp_default_para(&s->pa);
    dosexp_end_section(true);
    s->pos[WX_MAIN]--;

    uint32_t text_end = out_pos();
    s->header.text_end = text_end;
    // A text that fills its last page exactly gets one zero byte, which makes the padding add a
    // whole page: 256 and 300 both lead to 384. The character pages thus begin on the page after
    // the one text_end falls in.
    if (text_end % WD_PAGE == 0) dosexp_or(dosexp_file_write_byte(out(), 0));
    pad_to_page();
    property_pages(s->char_runs);
    s->header.para_page = page_now();
    property_pages(s->para_runs);
    s->header.note_page = page_now();
    if (s->note_count) note_table(main_end_cp);
    s->header.bookmark_page = page_now();
    if (s->bookmark_count) {
        bookmark_table(text_end - (WD_TEXT_START - 1) - 1);
        s->header.bookmark_end_page = page_now();
    }
    section_tables();
    s->header.summary_page = s->header.section_end_page;
    if (s->have_summary) summary_block(main_end_cp);
    // The text stops short of the last page (dosexp_put_byte); a file past it anyway is not written
    // with wrapped page numbers.
    if (out_pos() > (uint32_t)WX_PAGE_LIMIT * WD_PAGE && !s->write_failed) s->write_failed = ST_WRITE_FAILED;
    s->header.page_count = page_now();
    s->header.tab_width = WD_DEFAULT_TAB;
    // The tables have to be out before the seek back to 0, where the header goes over the file's
    // first bytes.
    dosexp_or(dosexp_file_flush(out()));
    dosexp_or(dosexp_file_seek(out(), 0, FILE_WRITE));
    dosexp_write_record(out(), &s->header, sizeof s->header);
    dosexp_or(dosexp_file_flush(out()));
    return s->write_failed;
}
