// worddos_notes.cpp - the Word for DOS import's footnote, bookmark and summary tables: the notes
// converted at their references, bookmark marks at their positions, the summary sheet up front.
#include "token_records.h"
#include <initializer_list>

#include "tokens.h"
#include "word_dos_reader.h"

// Converts the tables that lie apart from the main text: summary sheet, footnotes and bookmarks.
// The wd_start_ functions read the table headers and leave the next file position of interest in
// the shared state, with WD_NOWHERE meaning none is left. wd_convert_footnote and wd_put_bookmarks
// then emit what belongs at that position and advance it. A note is converted in the middle of the
// main text, so the reader's state is saved, pointed at the note and put back. Bookmark names are
// indexed once at the start, and wd_release_bookmarks frees that index.
static uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Serves records whose token length equals the size passed to wd_put. put_mark sets the two
// separately, because a bookmark name is usually shorter than its record.
static Status put_len(uint8_t code, uint8_t sub, uint16_t length)
{
    g_wdcc->token->length = length;
    return wd_put(code, sub, length);
}

// ---- summary --------------------------------------------------------------------------------------

// Texts in the order of the file; the version goes to the type, the creation date to the date.
static const uint16_t k_summary_at[WD_SUMMARY_TEXTS] = {26, 276, 337, 1340, 398, 94, 0, 0xFFFF};
// Each room includes one byte that is never written: the text at 26 has 68 bytes and stops before
// 93, and the next field begins at 94. The entry with room 0 is skipped through its 0xFFFF
// position.
static const uint16_t k_summary_room[WD_SUMMARY_TEXTS] = {68, 61, 61, 161, 781, 21, 26, 0};

Status wd_read_summary(void)
{
    WdState* s = wd();
    uint32_t block = (uint32_t)s->header.summary_page * WD_PAGE;
    uint8_t offsets[2 * WD_SUMMARY_TEXTS];
    uint16_t got = 0;
    Status st = wd_read_at(block, offsets, sizeof offsets, &got);
    // A table of offsets cut short by the end of the file means no summary, not an error.
    if (st || got < sizeof offsets) return st;
    uint8_t* rec = wd_data();
    bool any = false;
    for (uint8_t i = 0; i < WD_SUMMARY_TEXTS; i++) {
        if (k_summary_at[i] == 0xFFFF) continue;
        uint8_t text[WD_SUMMARY_TEXT_MAX + 1];
        st = wd_read_at(block + le16(offsets + 2 * i), text, WD_SUMMARY_TEXT_MAX, &got);
        if (st) return st;
        text[WD_SUMMARY_TEXT_MAX] = 0;
        uint16_t out = k_summary_at[i], end = (uint16_t)(k_summary_at[i] + k_summary_room[i] - 1);
        for (uint8_t k = 0; k < WD_SUMMARY_TEXT_MAX && text[k]; k++) {
            uint8_t b = text[k];
            // Plain characters are copied and control characters dropped. A text that does not fit
            // is cut.
            if (b < 0x80) {
                if (out >= end) break;
                if (b >= 0x20) rec[out++] = b;
                continue;
            }
            // A mapped character takes four bytes, so code 0x0104 is written as 192, 4, 1, 192. It
            // goes in whole or not at all, since a split group could not be read back.
            if (out + 4 > end) break;
            uint16_t code = g_wdsv->map_char_in(g_wdcc, b);
            rec[out++] = 192;
            rec[out++] = (uint8_t)code;
            rec[out++] = (uint8_t)(code >> 8);
            rec[out++] = 192;
        }
        any = any || out != k_summary_at[i];
    }
    // If no field received a character, the record buffer is cleared again and no summary token is
    // sent.
    if (!any) {
        g_wdsv->clear_memory(rec, sizeof(SummaryRecord));
        return ST_OK;
    }
    return put_len(TK_GROUP_DOC, TK_DOC_SUMMARY, sizeof(SummaryRecord));
}

// ---- footnotes ------------------------------------------------------------------------------------

static Status note_entry(uint16_t i, NoteEntry* e)
{
    WdState* s = wd();
    uint16_t got = 0;
    // Entries start four bytes into the note page and are numbered from 0.
    return wd_read_at((uint32_t)s->header.note_page * WD_PAGE + 4 + sizeof(NoteEntry) * i, e, sizeof *e, &got);
}

// Character positions count from the start of the text, file positions from the start of the file.
// The test before the addition catches values that would reach WD_NOWHERE or wrap round, and turns
// them into WD_NOWHERE.
static uint32_t cp_to_fc(uint32_t cp) { return cp < WD_NOWHERE - WD_TEXT_START ? cp + WD_TEXT_START : WD_NOWHERE; }

Status wd_start_notes(void)
{
    WdState* s = wd();
    const WordDosHeader& h = s->header;
    // The note table ends where the bookmark page begins, so equal or reversed pages mean the
    // document has no notes.
    if (h.note_page >= h.bookmark_page) return ST_OK;
    uint8_t count[2];
    uint16_t got = 0;
    Status st = wd_read_at((uint32_t)h.note_page * WD_PAGE, count, 2, &got);
    if (st) return st;
    // The stored count is limited to the entries that fit between the two pages after the four
    // leading bytes.
    uint32_t room = ((uint32_t)(h.bookmark_page - h.note_page) * WD_PAGE - 4) / sizeof(NoteEntry);
    s->note_count = count[0] < room ? count[0] : (uint16_t)room;
    // The last entry only marks where the text of the one before it ends, so a count of 3 means
    // two notes and a count below 2 means none.
    if (s->note_count < 2) return ST_OK;
    NoteEntry e;
    st = note_entry(0, &e);
    if (st) return st;
    s = wd();
    s->next_ref = cp_to_fc(e.ref_cp);
    uint32_t end = cp_to_fc(e.text_cp);
    if (end != WD_NOWHERE && end >= WD_TEXT_START + 2) end -= 2;
    // Note text follows the main text, so main_end is pulled back to two bytes before the first
    // note. It is only ever lowered.
    if (end < s->main_end && end >= WD_TEXT_START) s->main_end = end;
    return ST_OK;
}

static Status note_options(bool automatic, uint8_t mark)
{
    WdState* s = wd();
    NoteOptions* o = (NoteOptions*)wd_data();
    o->spacing_in_notes = 0x100;
    o->keep_together = 600;
    // The options sent depend on whether notes go to the foot of the page or to the end, and on
    // whether the mark is an automatic number or the reference's own character.
    if (!s->notes_at_end) o->flags |= 0x30;
    if (!automatic) o->flags |= NOTE_OPT_MARK_CHAR;
    o->mark_count = 1;
    o->numbering_chars[0] = automatic ? '1' : mark;
    static const uint8_t k_style[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    for (uint8_t i = 0; i < 7; i++) o->style_in_text[i] = k_style[i];
    for (uint8_t i = 0; i < 5; i++) o->style_in_note[i] = ' ';
    for (uint8_t i = 0; i < 7; i++) o->style_in_note[5 + i] = k_style[i];
    return put_len(TK_GROUP_DEF, s->notes_at_end ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, sizeof *o);
}

// Emits whatever must precede a note's text. Annotations become comments and return before
// notes_seen is raised, so they do not disturb the note numbers.
static Status open_note(uint8_t ref, bool* annotation)
{
    WdState* s = wd();
    Status st;
    *annotation = ref == WD_ANNOTATION;
    if (*annotation) {
        wd_data()[0] = COMMENT_OPEN;
        return put_len(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    }
    s->notes_seen++;
    uint8_t set_sub = s->notes_at_end ? TK_SET_ENDNOTE_NUMBER : TK_SET_FOOTNOTE_NUMBER;
    uint8_t flags = 0;
    uint16_t number = s->notes_seen;
    if (ref == WD_AUTO_NOTE) {
        if (!s->auto_announced) {
            s->auto_announced = 1;
            // The counter is set to one below this note's number: if the third note is the first
            // automatic one, 2 is sent and the note carries 3.
            uint16_t v = (uint16_t)(s->notes_seen - 1);
            uint8_t* d = wd_data();
            d[0] = (uint8_t)v, d[1] = (uint8_t)(v >> 8);
            st = put_len(TK_GROUP_SET, set_sub, 2);
            if (!st) st = note_options(true, 0);
            if (st) return st;
        }
    } else {
        wd_data();
        st = put_len(TK_GROUP_SET, set_sub, 2);
        if (!st) st = note_options(false, ref);
        if (st) return st;
        flags = NOTE_CUSTOM_MARK | 1;
        number = ref;
        // The custom mark replaced the note options, so the next automatic note has to send its
        // number and options again.
        wd()->auto_announced = 0;
    }
    s = wd();
    NoteRecord* r = (NoteRecord*)wd_data();
    r->flags = flags;
    r->number = number;
    st = put_len(TK_GROUP_NOTE, s->notes_at_end ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE, sizeof *r);
    if (!st) st = wd_put(TK_NOTE_NUMBER, 0, 0);
    return st;
}

// Converts the note whose reference is at next_ref, then moves next_ref to the following one. The
// steps depend on their order: read both entries, open the note, save the state, convert the text,
// restore the state, close the note.
Status wd_convert_footnote(void)
{
    WdState* s = wd();
    uint32_t pos = s->next_ref;
    Status st = ST_OK;
    if (s->replay_pending && !s->box_open) st = wd_replay_all();
    s = wd();
    if (st || s->note_index + 1 >= s->note_count) {
        s->next_ref = WD_NOWHERE;
        return st;
    }
    NoteEntry e, next;
    // Two entries are needed because a note's text stops where the next entry's text starts.
    st = note_entry(s->note_index, &e);
    if (!st) st = note_entry((uint16_t)(s->note_index + 1), &next);
    if (st) return st;
    uint8_t ref_byte = 0;
    uint16_t got = 0;
    st = wd_read_at(pos, &ref_byte, 1, &got);
    bool annotation = false;
    if (!st) st = open_note(ref_byte, &annotation);
    if (st) return st;

    s = wd();
    bool at_end = s->notes_at_end;
    CharProps char_cur = s->char_cur, char_new = s->char_new;
    ParaProps para_cur = s->para_cur, para_new = s->para_new;
    uint32_t sect_end = s->sect_end, bm_start = s->bm_next_start, bm_end = s->bm_next_end;
    uint8_t align = s->align_sent;
    // The walkers come back to where they were; the note's text lies after the main text, so
    // they step forward to it.
    RunWalker chars = s->chars, paras = s->paras;
    s->in_note = 1;
    // Section ends and bookmarks of the main text must not be acted on while the note is being
    // converted, so their positions are moved out of reach.
    s->sect_end = s->bm_next_start = s->bm_next_end = WD_NOWHERE;
    s->note_start = cp_to_fc(e.text_cp);
    s->note_stop = cp_to_fc(next.text_cp);
    if (s->note_stop > s->text_end) s->note_stop = s->text_end;
    uint32_t start = s->note_start, stop = s->note_stop;
    wd_default_chars(&s->char_cur);
    s->char_cur.style = char_cur.style;  // the note keeps the font
    wd_default_para(&s->para_cur);
    s->align_sent = 0xFF;
    // An empty range, or one that begins inside the main text, is not converted; the note is still
    // opened and closed, without text.
    if (start < stop && start >= s->main_end) {
        s->suppress = 1;
        // From the second note on, the walkers resume where the previous note left them instead of
        // stepping again through all the main text.
        if (s->note_walkers) {
            s->chars = s->note_chars;
            s->paras = s->note_paras;
        }
        st = wd_seek_runs(start);
        s = wd();
        s->suppress = 0;
        s->new_paragraph = 1;
        s->para_at = s->walk_pos = start;
        if (!st) st = wd_translate_paragraph();
        if (!st) st = wd_translate_characters();
        s = wd();
        s->skip_mark = 1;
        s->skip_byte = ref_byte;
        if (!st) st = wd_convert_range(start, stop);
        s = wd();
        if (!st) {
            // Attributes of the note's text end inside it.
            wd_default_chars(&s->char_new);
            // The font stays in the upper bits of style and the size is carried over; everything
            // else goes back to its default, so what the note switched on is switched off before
            // it closes.
            s->char_new.style = (uint8_t)(s->char_cur.style & 0xFC);
            s->char_new.half_points = s->char_cur.half_points;
            st = wd_translate_characters();
        }
        s = wd();
        // The note's walkers must be saved before the main text's walkers overwrite them just
        // below.
        s->note_chars = s->chars;
        s->note_paras = s->paras;
        s->note_walkers = 1;
    }
    // The saved state comes back whether or not the note was converted without error.
    s->chars = chars;
    s->paras = paras;
    s->in_note = 0;
    s->char_cur = char_cur;
    s->char_new = char_new;
    s->para_cur = para_cur;
    s->para_new = para_new;
    s->sect_end = sect_end;
    s->bm_next_start = bm_start;
    s->bm_next_end = bm_end;
    s->align_sent = align;
    // Back in the main text the skip is armed only for a reference byte of 0x20 or more; inside
    // the note it was armed for any byte.
    s->skip_mark = ref_byte >= 0x20;
    s->skip_byte = ref_byte;
    if (!st) {
        if (annotation) {
            wd_data()[0] = COMMENT_CLOSE;
            st = put_len(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        } else {
            wd_data();
            st = put_len(TK_GROUP_NOTE, at_end ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE, sizeof(NoteRecord));
        }
    }
    s = wd();
    s->note_index++;
    if (s->note_index + 1 >= s->note_count) {
        s->next_ref = WD_NOWHERE;
    } else {
        Status rd = note_entry(s->note_index, &e);
        if (!st) st = rd;
        s = wd();
        uint32_t ref = cp_to_fc(e.ref_cp);
        // A reference at or before the current one ends note conversion, because going back would
        // convert at the same place again. With pos 500, a next reference of 500 gives WD_NOWHERE.
        s->next_ref = ref > pos ? ref : WD_NOWHERE;
    }
    return st;
}

// ---- bookmarks -----------------------------------------------------------------------------------

static Status index_bookmarks(void);

Status wd_start_bookmarks(void)
{
    WdState* s = wd();
    const WordDosHeader& h = s->header;
    s->bm_next_start = s->bm_next_end = WD_NOWHERE;
    // The table's end is given by bookmark_end_page or, when that is 0, by the section page.
    bool present = h.bookmark_end_page ? h.bookmark_end_page > h.bookmark_page : h.section_page > h.bookmark_page;
    if (!present) return ST_OK;
    uint32_t at = (uint32_t)h.bookmark_page * WD_PAGE;
    uint8_t head[6];
    uint16_t got = 0;
    Status st = wd_read_at(at, head, sizeof head, &got);
    if (st || got < sizeof head) return st;
    uint16_t flags = le16(head), n = le16(head + 2);
    if ((flags & 0x09) != 0x09 || n == 0) return ST_OK;
    s->bm_count = n;
    s->bm_starts_at = at + 6;
    // Starts and ends have n + 1 entries of four bytes, and the numbers have n entries and four
    // more bytes. For n = 3 the starts lie at 6, the numbers at 22 and the ends at 38 from the
    // table's beginning, and the ends stop at 54.
    s->bm_numbers_at = s->bm_starts_at + 4u * (n + 1);
    s->bm_ends_at = s->bm_numbers_at + 4u * n + 4;
    uint32_t after = s->bm_ends_at + 4u * (n + 1);
    // Each optional block present lies between the ends and the names and must be stepped over: a
    // block with count 2 takes 2 + 16 + 6 = 24 bytes.
    for (uint16_t bit : {(uint16_t)0x02, (uint16_t)0x04}) {
        if (!(flags & bit)) continue;
        uint8_t m[2];
        st = wd_read_at(after, m, 2, &got);
        if (st) return st;
        after += 2 + 8u * le16(m) + 6;
    }
    s = wd();
    s->bm_names_at = after + 2;
    s->bm_starts_left = s->bm_ends_left = n;
    st = index_bookmarks();
    if (st) return st;
    s = wd();
    uint8_t cp[4];
    st = wd_read_at(s->bm_starts_at, cp, 4, &got);
    if (!st) wd()->bm_next_start = cp_to_fc(le32(cp));
    if (!st) st = wd_read_at(wd()->bm_ends_at, cp, 4, &got);
    if (!st) wd()->bm_next_end = cp_to_fc(le32(cp));
    return st;
}

// Tables made once, so that no bookmark walks the file's tables: where each name starts, and for
// each end number the name of the first start that ends at it and of the last one.
static Status index_bookmarks(void)
{
    WdState* s = wd();
    uint32_t n = s->bm_count;
    void* p = nullptr;
    Status st = wd_keep(g_wdsv->allocate(&p, (n + 1) * 4));
    if (st) return st;
    wd()->bm_name_at = (uint32_t*)p;
    p = nullptr;
    st = wd_keep(g_wdsv->allocate(&p, (n + 2) * 2 * 2));
    if (st) return st;
    s = wd();
    s->bm_end_first = (uint16_t*)p;
    // Both halves share one allocation, so releasing bm_end_first frees both. Each half has n + 2
    // places for end numbers 0 to n + 1.
    s->bm_end_last = s->bm_end_first + (n + 2);
    uint32_t at = s->bm_names_at;
    uint16_t got = 0;
    // Names are stored as a length byte and that many characters, so each can be found only by
    // passing the ones before it. When the file ends early, the remaining names get WD_NOWHERE.
    for (uint32_t k = 1; k <= n; k++) {
        s->bm_name_at[k] = WD_NOWHERE;
        if (at == WD_NOWHERE) continue;
        uint8_t len = 0;
        st = wd_read_at(at, &len, 1, &got);
        if (st) return st;
        s = wd();
        if (!got) {
            at = WD_NOWHERE;
            continue;
        }
        s->bm_name_at[k] = at;
        at += 1u + len;
    }
    for (uint32_t i = 0; i < n; i++) {
        uint8_t w[4];
        st = wd_read_at(s->bm_numbers_at + 4u * i, w, 4, &got);
        if (st) return st;
        s = wd();
        uint16_t name = le16(w), end = le16(w + 2);
        if (end > n + 1) continue;
        // Zero means that no start has claimed this end yet, so a start without a name is recorded
        // as 0xFFFF to keep the two apart.
        if (!s->bm_end_first[end]) s->bm_end_first[end] = (uint16_t)(name ? name : 0xFFFF);
        s->bm_end_last[end] = (uint16_t)(name ? name : 0xFFFF);
    }
    return ST_OK;
}

// Null pointers are passed over and the fields are cleared afterwards, so a second call does
// nothing.
void wd_release_bookmarks(void)
{
    WdState* s = wd();
    void* p = s->bm_name_at;
    if (p) g_wdsv->release(&p);
    p = s->bm_end_first;
    if (p) g_wdsv->release(&p);
    s->bm_name_at = nullptr;
    s->bm_end_first = s->bm_end_last = nullptr;
}

// The name of the k-th name (1-based), cleaned to letters and digits.
static Status bookmark_name(uint16_t k, char* out, uint8_t* length)
{
    WdState* s = wd();
    *length = 0;
    // An unknown name is not an error: the length stays 0 and put_mark emits a mark holding just
    // its flag.
    if (k == 0 || k > s->bm_count || !s->bm_name_at || s->bm_name_at[k] == WD_NOWHERE) return ST_OK;
    uint32_t at = s->bm_name_at[k];
    uint8_t len = 0;
    uint16_t got = 0;
    Status st = wd_read_at(at, &len, 1, &got);
    if (st || !got) return st;
    uint8_t raw[256];
    st = wd_read_at(at + 1, raw, len, &got);
    if (st) return st;
    uint8_t n = 0;
    // Copies at most WD_BOOKMARK_NAME bytes and adds no terminator, so callers must go by the
    // length.
    for (uint8_t i = 0; i < got && n < WD_BOOKMARK_NAME; i++) out[n++] = (char)raw[i];
    *length = n;
    return ST_OK;
}

static Status put_mark(uint8_t flag, uint16_t name_number)
{
    char name[WD_BOOKMARK_NAME];
    uint8_t n = 0;
    Status st = bookmark_name(name_number, name, &n);
    if (st) return st;
    BookmarkRecord* r = (BookmarkRecord*)wd_data();
    uint8_t* d = (uint8_t*)r;
    d[0] = flag;
    for (uint8_t i = 0; i < n; i++) d[1 + i] = (uint8_t)name[i];
    g_wdcc->token->length = (uint16_t)(n + 1);
    return wd_put(TK_GROUP_MARK, TK_MARK_BOOKMARK, sizeof(BookmarkRecord));
}

// Emits the marks due at the current position, starts or ends by the argument, and loops while the
// next one lies at the same place. Nothing is emitted inside a note or while head_open is set.
// Text still waiting is flushed first so that the marks follow it.
Status wd_put_bookmarks(bool starts)
{
    WdState* s = wd();
    if (s->in_note || s->head_open) return ST_OK;
    Status st = wd_flush();
    uint16_t got = 0;
    while (!st) {
        s = wd();
        uint32_t here = starts ? s->bm_next_start : s->bm_next_end;
        uint16_t index = starts ? s->bm_start_index : s->bm_end_index;
        if (index >= s->bm_count) break;
        uint8_t w[4];
        uint16_t name = 0;
        if (starts) {
            st = wd_read_at(s->bm_numbers_at + 4u * index, w, 4, &got);
            name = le16(w);
        } else {
            // The start whose end is this one names it: the first that gives this end's number
            // counted from 1, else the last that gives it counted from 0.
            uint16_t first = s->bm_end_first ? s->bm_end_first[index + 1] : 0;
            // For the first end, index 0, this looks up number 1 in the first table and number 0
            // in the last. A value of 0xFFFF still counts as found but yields name 0, a mark
            // without a name.
            uint16_t last = s->bm_end_last ? s->bm_end_last[index] : 0;
            uint16_t found = first ? first : last;
            name = found == 0xFFFF ? 0 : found;
        }
        if (!st) st = put_mark(starts ? BOOKMARK_START : BOOKMARK_END, name);
        s = wd();
        index++;
        uint8_t cp[4];
        uint32_t next = WD_NOWHERE;
        if (!st && index < s->bm_count) {
            st = wd_read_at((starts ? s->bm_starts_at : s->bm_ends_at) + 4u * index, cp, 4, &got);
            next = cp_to_fc(le32(cp));
        }
        s = wd();
        if (next < here) next = here;  // out of order: all at once
        if (starts) s->bm_start_index = index, s->bm_next_start = next == WD_NOWHERE || index >= s->bm_count ? WD_NOWHERE : next;
        else s->bm_end_index = index, s->bm_next_end = next == WD_NOWHERE || index >= s->bm_count ? WD_NOWHERE : next;
        if ((starts ? s->bm_next_start : s->bm_next_end) != here) break;
    }
    return st;
}
