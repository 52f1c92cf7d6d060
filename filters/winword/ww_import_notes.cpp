// ww_import_notes.cpp - Word for Windows import: section changes, footnotes and annotations read
// at their reference marks through sub-walks of the text, and bookmark starts and ends.
#include "ww_import.h"

// What a sub-walk changes and the walk that called it needs back.
struct WwWalkSave {
    uint8_t chp[WW_CHP_MAX];
    WwCharOut chp_out;
    WwPara para, para_out;
    uint32_t crun_start, crun_end, cur_piece;
    uint8_t style_pending, style_open, open_style;
    uint8_t at_para_start, cur_style, prev_style, table_open, cell_pending, row_ended, cell_index, in_field, field_depth, depth_owned;
    WwTable table_out;
    WwRunMark char_run, para_run;  // the runs the walk held in the property pages
};

// Copies the walk's state into w, then resets what the nested walk must find fresh: no open style,
// table or field, and the start of a paragraph. Each call needs a later restore_walk with the same
// w.
static void save_walk(WwWalkSave* w)
{
    WwImportState* st = ww.st;
    for (int i = 0; i < WW_CHP_MAX; ++i) w->chp[i] = st->chp[i];
    w->chp_out = st->chp_out;
    w->para = st->para;
    w->para_out = st->para_out;
    w->crun_start = st->crun_start;
    w->crun_end = st->crun_end;
    w->cur_piece = st->cur_piece;
    w->at_para_start = st->at_para_start;
    w->cur_style = st->cur_style;
    // A style open at the reference stays open around the sub-document, which has its own.
    w->style_pending = st->style_pending;
    w->style_open = st->style_open;
    w->open_style = st->open_style;
    st->style_pending = st->style_open = 0;
    w->prev_style = st->prev_style;
    w->table_open = st->table_open;
    w->cell_pending = st->cell_pending;
    w->row_ended = st->row_ended;
    w->cell_index = st->cell_index;
    w->in_field = st->in_field;
    w->table_out = st->table_out;
    // With these left set, the nested text would count as part of the caller's table, and sub_walk
    // would afterwards leave a table that the nested text never began.
    st->table_open = st->cell_pending = st->row_ended = 0;
    st->in_field = 0;
    w->field_depth = st->field_depth;
    w->depth_owned = st->depth_owned;
    st->field_depth = st->depth_owned = 0;
    st->at_para_start = 1;
    ww_mark_run(&st->cbins, &w->char_run);
    ww_mark_run(&st->pbins, &w->para_run);
}

// Undoes save_walk, after a failed walk too. It only sets state back, so a table or style the
// nested walk left open has to be ended before this call.
static void restore_walk(const WwWalkSave* w)
{
    WwImportState* st = ww.st;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = w->chp[i];
    st->chp_out = w->chp_out;
    st->para = w->para;
    st->para_out = w->para_out;
    st->crun_start = w->crun_start;
    st->crun_end = 0;  // the caller takes its run again
    st->cur_piece = w->cur_piece;
    st->at_para_start = w->at_para_start;
    st->cur_style = w->cur_style;
    st->style_pending = w->style_pending;
    st->style_open = w->style_open;
    st->open_style = w->open_style;
    st->prev_style = w->prev_style;
    st->table_open = w->table_open;
    st->cell_pending = w->cell_pending;
    st->row_ended = w->row_ended;
    st->cell_index = w->cell_index;
    st->in_field = w->in_field;
    st->field_depth = w->field_depth;
    st->depth_owned = w->depth_owned;
    st->table_out = w->table_out;
    // The nested lookups may have moved to other pages. ww_find_run_search tries the held page
    // first, so going back spares the caller's next lookup a search of the bin table.
    ww_back_to_page_run(&st->cbins, &w->char_run);
    ww_back_to_page_run(&st->pbins, &w->para_run);
}

// A sub-document walk of the characters [from, to) of the character space, then the caller's
// properties are emitted again where the sub-document changed them.
static Status sub_walk(uint32_t from, uint32_t to, bool note);
Status ww_walk_range(uint32_t from, uint32_t to) { return sub_walk(from, to, false); }

// The order is flush, save, walk, end what is still open, restore. A failed flush returns before
// anything is saved; from the save on, every path reaches restore_walk, so the caller gets its
// state back even with an error.
static Status sub_walk(uint32_t from, uint32_t to, bool note)
{
    WwImportState* st = ww.st;
    WwWalkSave w;
    // Text held back belongs to the caller's properties, so it goes out before the nested walk
    // replaces them.
    Status s = ww_flush();
    if (s) return s;
    save_walk(&w);
    st->note_pending = note ? 1 : 0;
    ++st->note_depth;
    s = ww_walk(from, to);
    --st->note_depth;
    st->note_pending = 0;
    // The range may end inside a table. restore_walk overwrites table_open with the caller's
    // value, so the table is left here, while the flag still speaks of the nested text.
    if (!s && st->table_open) s = ww_leave_table();
    if (!s) s = ww_put_style_off();
    restore_walk(&w);
    return s;
}

// ---- sections ----------------------------------------------------------------------------------

Status ww_change_section()
{
    WwImportState* st = ww.st;
    // The defaults come first, so a section whose entry or codes cannot be read is still emitted
    // with them.
    ww_sect_defaults();
    uint32_t base = ww_entry_pos(WW_SECTIONS);
    uint32_t n = st->sect_count;
    uint32_t i = st->sect_index;
    if (i < n) {
        bool ok = false;
        // The table holds n + 1 positions of 4 bytes, then entries of 6 bytes with the codes' file
        // position 2 bytes in. For n = 3 and i = 1 this reads at base + 16 + 6 + 2 = base + 24.
        uint32_t delta = ww_read32_at(base + 4 * (n + 1) + 6 * i + 2, &ok);
        if (ok && delta != 0xFFFFFFFF && delta < st->file_length) {
            uint8_t count = 0;
            if (ww_byte_at(delta, &count) && count) {
                uint8_t codes[256];
                // The codes are read no further than the end of the page that holds their count
                // byte. If a page is 512 bytes and delta is 1000, block_end is 1024 and room is
                // 23, so a count of 40 is cut to 23.
                uint32_t block_end = (delta | (WW_PAGE - 1)) + 1;
                uint32_t room = block_end - delta - 1;
                uint16_t want = (uint16_t)(count < room ? count : room);
                uint16_t got = ww_read_at(delta + 1, codes, want);
                ww_apply_codes(codes, got, nullptr);
            }
        }
        st->sect_index = i + 1;
        st->next_section = i + 1 < n ? ww_read32_at(base + 4 * (i + 1), nullptr) : 0xFFFFFFFF;
        // A next start that does not lie past this section's own start is taken as no further
        // boundary.
        if (st->next_section <= ww_read32_at(base + 4 * i, nullptr) && i + 1 < n) st->next_section = 0xFFFFFFFF;
        if (i + 1 >= n) st->sect_index = n;
    } else {
        st->next_section = 0xFFFFFFFF;
    }
    // A fast-saved file keeps section codes in the modifier of the piece that holds the section's
    // end too: when the section runs past the current piece, that piece's modifier is applied for
    // its section codes (the character and paragraph properties stay as they are).
    if (st->fast_saved && st->cur_piece < st->piece_count) {
        // The last section has no next start and ends with the main text, part[0]. The end is
        // exclusive, so the piece looked up below is the one that holds end - 1.
        uint32_t end = st->next_section != 0xFFFFFFFF ? st->next_section : st->part[0];
        if (end > 0 && end >= st->piece_cp[st->cur_piece + 1]) {
            uint32_t piece = ww_piece_of(end - 1);
            if (piece < st->piece_count) {
                WwPara para = st->para;
                uint8_t chp[sizeof st->chp];
                for (uint32_t k = 0; k < sizeof chp; ++k) chp[k] = st->chp[k];
                ww_apply_piece_modifier(piece);
                st->para = para;
                for (uint32_t k = 0; k < sizeof chp; ++k) st->chp[k] = chp[k];
            }
        }
    }
    Status s = ST_OK;
    // ww_read_headers clears the flags as it begins, so the headers are read once for the section.
    // An error there keeps the section from being emitted.
    if (st->header_flags) s = ww_read_headers();
    if (!s) s = ww_emit_section();
    if (!s && st->sect.first_header) st->sect.first_header = 0;
    return s;
}

// ---- notes ---------------------------------------------------------------------------------------

Status ww_read_footnote()
{
    WwImportState* st = ww.st;
    Status s = ww_flush();
    if (!s) s = ww_replay_check();
    if (s) return s;
    uint32_t i = st->fn_index, n = st->fn_count;
    uint32_t refs = ww_entry_pos(WW_FOOTNOTE_REFS), texts = ww_entry_pos(WW_FOOTNOTE_TEXTS);
    // The n + 1 reference positions are followed by one 16-bit value per note, nonzero for
    // automatic numbering. For n = 2 and i = 1 it lies at refs + 12 + 2 = refs + 14.
    uint16_t automatic = ww_read16_at(refs + 4 * (n + 1) + 2 * i, nullptr);
    uint32_t h = ww_read32_at(texts + 4 * i, nullptr);
    uint32_t e = ww_read32_at(texts + 4 * (i + 1), nullptr);
    ++st->fn_index;
    st->next_fn = st->fn_index < n ? ww_read32_at(refs + 4 * st->fn_index, nullptr) : 0xFFFFFFFF;

    uint8_t rec[3] = {0, 0, 0};
    // The note options follow the marks: a custom mark, or automatic numbering again after one.
    if (automatic) {
        // Custom marks do not advance the counter: automatic, custom, automatic gives 1, the mark,
        // then 2.
        ++st->note_counter;
        if (st->note_mark != '1') {
            s = ww_put_note_number(st->note_counter);
            if (!s) s = ww_put_note_options('1', false);
            if (s) return s;
        }
        ww_put16(rec + 1, st->note_counter);
    } else {
        if (st->last_plain != st->note_mark) {
            s = ww_put_note_number(1);
            if (!s) s = ww_put_note_options(st->last_plain, true);
            if (s) return s;
        }
        // The first byte tells a custom mark from an automatic note, which leaves it 0; the mark
        // then takes the place of the number.
        rec[0] = 129;
        ww_put16(rec + 1, st->last_plain);
    }
    // A note does not go inside a text box: the box closes before it and opens again after it.
    bool framed = st->in_frame != 0;
    // Taken before the box is ended and put back before it is opened again, so that it reopens
    // with the properties of its own paragraph.
    WwPara para = st->para;
    if (framed) {
        s = ww_end_frame();
        if (s) return s;
    }
    // Bits 5 and 6 choose the kind: 0x20 gives 1, a footnote, while 0x60 gives 3 and, like 0,
    // makes an endnote.
    uint8_t position = (uint8_t)((st->dop[0] >> 5) & 3);
    uint8_t sub = (position == 1 || position == 2) ? TK_NOTE_FOOTNOTE : TK_NOTE_ENDNOTE;
    s = ww_put(TK_GROUP_NOTE, sub, rec, 3);
    if (s) return s;
    uint32_t t = st->part[0];
    // Note positions count from the end of the main text: with part[0] = 1000, the text 0 to 25 is
    // walked as 1000 to 1025. An empty or out-of-range text is skipped, but the closing token
    // still follows, so the pair stays whole.
    if (h < e && e <= st->part[1]) s = sub_walk(t + h, t + e, true);
    if (!s) s = ww_put(TK_GROUP_NOTE, sub, rec, 3);
    if (!s && framed) {
        st->para = para;
        s = ww_open_text_frame();
    }
    return s;
}

Status ww_read_annotation()
{
    WwImportState* st = ww.st;
    if (st->an_index >= st->an_count) return ST_OK;
    Status s = ww_replay_check();
    if (s) return s;
    uint32_t texts = ww_entry_pos(WW_ANNOTATION_TEXTS);
    uint32_t a = ww_read32_at(texts + 4 * st->an_index, nullptr);
    uint32_t e = ww_read32_at(texts + 4 * (st->an_index + 1), nullptr);
    ++st->an_index;
    // The annotation texts come after the four parts before them, and their positions count from
    // there. With parts of 1000, 200, 50 and 0, the text 10 to 30 is walked as 1260 to 1280.
    uint32_t b = st->part[0] + st->part[1] + st->part[2] + st->part[3];
    st->reading_annotation = 1;
    if (a < e && e <= st->part[4]) s = sub_walk(b + a, b + e, false);
    st->reading_annotation = 0;
    if (!s && st->comment_open && !ww.v1) {
        s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
        st->comment_open = 0;
    }
    return s;
}

// ---- bookmarks -----------------------------------------------------------------------------------

static Status put_bookmark(uint32_t index, uint8_t flags)
{
    WwImportState* st = ww.st;
    uint32_t names = ww_entry_pos(WW_BOOKMARK_NAMES);
    uint32_t end = names + ww_entry_size(WW_BOOKMARK_NAMES);
    uint32_t at = names + 2;
    uint8_t n = 0;
    // Names are stored one after another, each behind its length byte, so reaching one means
    // stepping over those before it. With lengths 3 and 5 the names begin at offsets 2, 6 and 12.
    for (uint32_t k = 0; k <= index; ++k) {
        if (at >= end || !ww_byte_at(at, &n)) return ST_OK;  // no name: nothing to mark
        if (k < index) at += 1u + n;
    }
    // The flush has to precede the filling, because the record is built in place in the shared
    // token buffer.
    Status s = ww_flush();
    if (s) return s;
    BookmarkRecord* r = (BookmarkRecord*)ww.tk->data;
    ww.s->clear_memory(r, sizeof(BookmarkRecord));
    r->flags = flags;
    if (n > sizeof r->name) n = sizeof r->name;
    // The length is cut to the record's field and then to the table's end: with 4 bytes left from
    // the length byte on, a stored 9 becomes 3.
    if (at + 1 + n > end) n = (uint8_t)(end - at - 1);
    n = (uint8_t)ww_read_at(at + 1, r->name, n);
    ww.tk->length = n;
    if (st->quiet) return ST_OK;
    return emit_token(TK_GROUP_MARK, TK_MARK_BOOKMARK, sizeof(BookmarkRecord));
}

Status ww_put_bookmark_starts(uint32_t cp)
{
    WwImportState* st = ww.st;
    Status s = ST_OK;
    // Several bookmarks may start at one position, hence the loop. It advances only on an exact
    // match, so a start that is passed over holds up those after it.
    while (!s && st->bk_starts_left && st->next_bk_start == cp) {
        uint32_t index = st->bk_count - st->bk_starts_left;
        s = put_bookmark(index, BOOKMARK_START);
        --st->bk_starts_left;
        st->next_bk_start = st->bk_starts_left ? ww_read32_at(st->bk_start_table + 4 * (index + 1), nullptr) : 0xFFFFFFFF;
    }
    return s;
}

Status ww_put_bookmark_ends(uint32_t cp)
{
    WwImportState* st = ww.st;
    Status s = ST_OK;
    uint32_t data = st->bk_start_table + 4 * (st->bk_count + 1);
    while (!s && st->bk_end_index < st->bk_count && st->next_bk_end == cp) {
        // Ends are stored in their own order, and each start's entry names its end by index. With
        // entries 1 and 0, end 0 belongs to bookmark 1; k is also the index of its name.
        uint32_t k = 0;
        while (k < st->bk_count && ww_read16_at(data + 2 * k, nullptr) != st->bk_end_index) ++k;
        if (k < st->bk_count) s = put_bookmark(k, BOOKMARK_END);
        // Moves on even when no start names this end, so that it does not block the later ones.
        ++st->bk_end_index;
        st->next_bk_end = st->bk_end_index < st->bk_count ? ww_read32_at(st->bk_end_table + 4 * st->bk_end_index, nullptr) : 0xFFFFFFFF;
    }
    return s;
}
