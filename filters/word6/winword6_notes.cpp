// winword6_notes.cpp - the sub-stories of the Word 6/7 import: footnotes and endnotes at their
// references, annotations as comments, headers and footers deferred until text is written.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

enum : uint8_t { STORY_MAIN = 0, STORY_FOOTNOTE = 1, STORY_HEADER = 2, STORY_ANNOTATION = 3, STORY_ENDNOTE = 4 };

// Converts [start, end) of the character space as a story of its own, from default properties,
// and returns to the walk that was interrupted.
static Status convert_story(uint8_t kind, uint32_t start, uint32_t end, bool note_start)
{
    W6State* s = w6();
    if (start >= end) return ST_OK;
    if (s->w.story != STORY_MAIN) return ST_OK;  // stories do not nest
    if (!s->story_saved) {
        Status st = w6_keep(g_w6sv->allocate((void**)&s->story_saved, sizeof(WalkState)));
        if (st) return st;
    }
    WalkState* saved = s->story_saved;
    Status st = ST_OK;
    *saved = s->w;
    WalkState& w = s->w;
    w.story = kind;
    w.note_start = note_start ? 1 : 0;
    w.field_depth = 0;
    w.field_length = 0;
    // The story keeps its own table state: a table of the text around it stays open until its row
    // ends there.
    w.in_row = 0;
    w.table = 0;
    w.cell = 0;
    memset(&w.prev_row, 0, sizeof w.prev_row);
    w.paragraph_style_open = 0;
    // So does its hidden text: hidden text around the reference stays open outside the story and
    // is neither closed nor continued inside it.
    uint8_t comment = s->comment_open, hidden = s->hidden_open;
    s->comment_open = s->hidden_open = 0;
    w.prev_chars.flags = (uint16_t)(w.prev_chars.flags & ~CH_HIDDEN);
    st = convert_text(start, end);
    // Attributes opened inside the story close with it.
    if (!st) {
        default_chars(&w.chars);
        w.chars.font = w.prev_chars.font;
        w.chars.size = w.prev_chars.size;
        st = emit_character_changes();
    }
    CharImage now = w.prev_chars;
    ParaImage para_now = w.prev_para;
    s->w = *saved;
    s->w.prev_chars = now;
    s->w.prev_chars.flags = (uint16_t)((now.flags & ~CH_HIDDEN) | (saved->prev_chars.flags & CH_HIDDEN));
    s->w.prev_para = para_now;
    s->w.run_start = s->w.run_end = 0;
    if (!st && s->hidden_open) st = close_hidden();
    s->comment_open = comment;
    s->hidden_open = hidden;
    return st;
}

static uint32_t story_position(const PositionTable& t, uint32_t i) { return i <= t.count ? table_position(t, i) : 0; }

static uint16_t dop_word(uint32_t at)
{
    const uint8_t* d = w6()->dop;
    return (uint16_t)(d[at] | d[at + 1] << 8);
}

// The running numbers start from the document's starting numbers.
static void start_note_numbers(void)
{
    W6State* s = w6();
    if (s->note_numbers_started) return;
    s->note_numbers_started = 1;
    uint16_t footnote = (uint16_t)(dop_word(2) >> 2), endnote = (uint16_t)(dop_word(52) >> 2);
    s->footnote_number = footnote ? footnote - 1u : 0u;
    s->endnote_number = endnote ? endnote - 1u : 0u;
}

static Status put_note_number(bool endnote, uint16_t number)
{
    ((NewNumberRecord*)g_w6cc->token->data)->number = number;
    return emit_token(TK_GROUP_SET, endnote ? TK_SET_ENDNOTE_NUMBER : TK_SET_FOOTNOTE_NUMBER, 2);
}

// The note options: where the notes go, whether their numbers restart, the mark or the number
// style, and the number as superscript in the text and in the note.
static Status put_note_options(bool endnote, uint8_t mark)
{
    W6State* s = w6();
    NoteOptions* o = (NoteOptions*)g_w6cc->token->data;
    o->spacing_in_notes = 256;
    o->keep_together = 600;
    o->mark_count = 1;
    uint8_t flags = 0;
    if (s->dop[1] & 4) flags |= 0x08;
    uint8_t place = s->dop[0] & 0x60;
    if (place == 0x20) flags |= NOTE_OPT_AT_BOTTOM | NOTE_OPT_SEPARATOR_SHORT;
    if (place == 0x40) flags &= (uint8_t)~NOTE_OPT_AT_BOTTOM;
    if (dop_word(endnote ? 52 : 2) & 3) flags |= NOTE_OPT_RESTART_PAGE;
    uint16_t styles = dop_word(54);
    uint16_t style = endnote ? (uint16_t)(styles >> 6 & 0x0F) : (uint16_t)(styles >> 2 & 0x0F);
    if (mark != '1') {
        flags |= NOTE_OPT_MARK_CHAR;
    } else if (style >= 1 && style <= 4) {
        static const uint8_t k_style[5] = {0, 4, 3, 2, 1};
        o->number_style = (uint8_t)(k_style[style] | 0x80);
        if (k_style[style] < 3) flags |= NOTE_OPT_LETTERS;
    }
    o->flags = flags;
    o->numbering_chars[0] = mark;
    static const uint8_t k_superscript[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    memcpy(o->style_in_text, k_superscript, sizeof k_superscript);
    memset(o->style_in_note, ' ', 5);
    memcpy(o->style_in_note + 5, k_superscript, sizeof k_superscript);
    return emit_token(TK_GROUP_DEF, endnote ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, sizeof(NoteOptions));
}

Status convert_footnote(bool endnote)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    PositionTable& refs = endnote ? s->endnote_refs : s->footnote_refs;
    PositionTable& texts = endnote ? s->endnote_texts : s->footnote_texts;
    uint32_t& index = endnote ? s->endnote_index : s->footnote_index;
    uint32_t i = index++;
    Status st = replay_headers();
    bool reopen = false;
    if (!st) st = frame_around_note(true, &reopen);
    if (st) return st;
    const uint8_t* e = table_entry(refs, i);
    uint16_t automatic = e ? (uint16_t)(e[0] | e[1] << 8) : 1;
    start_note_numbers();
    uint32_t& number = endnote ? s->endnote_number : s->footnote_number;
    uint8_t& format = endnote ? s->endnote_format : s->footnote_format;
    // A custom mark is the reference character itself.
    uint16_t status = s->status;
    uint16_t unit = automatic ? (uint16_t)'1' : char_at(s->w.cp);
    uint8_t mark = unit > 0xFF ? (uint8_t)'*' : (uint8_t)unit;
    s->status = status;
    if (mark < 33 || mark > 126) mark = '*';
    // Receivers take the note-number token as the starting number of the whole document: it is
    // put once, and only where the numbers do not start at 1, so that a custom mark between
    // automatic notes does not restart their count.
    if (automatic) {
        number++;
        if (format != '1') {
            if (format == 0 && number != 1) st = put_note_number(endnote, (uint16_t)(number - 1));
            if (!st) st = put_note_options(endnote, '1');
            format = '1';
        }
    } else if (!endnote || format != mark) {
        st = put_note_options(endnote, mark);
        format = mark;
    }
    if (st) return st;
    s->note_mark = automatic ? 0 : mark;
    NoteRecord* n = (NoteRecord*)g_w6cc->token->data;
    if (automatic) {
        n->flags = 0;
        n->number = (uint16_t)number;
    } else {
        n->flags = 0x81;
        n->number = mark;
    }
    uint8_t sub = endnote ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
    st = emit_token(TK_GROUP_NOTE, sub, sizeof(NoteRecord));
    if (st) return st;
    if (i < texts.count) {
        // The stories follow each other: main text, footnotes, headers, macros, annotations, endnotes.
        uint32_t base = endnote ? h.ccp_main + h.ccp_footnote + h.ccp_header + h.ccp_macro + h.ccp_annotation
                                : h.ccp_main;
        uint32_t a = story_position(texts, i), b = story_position(texts, i + 1);
        if (b > a) st = convert_story(endnote ? STORY_ENDNOTE : STORY_FOOTNOTE, base + a, base + b, true);
    }
    if (!st) st = emit_token(TK_GROUP_NOTE, sub, sizeof(NoteRecord));
    if (!st) st = frame_around_note(false, &reopen);
    return st;
}

Status convert_annotation(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    const PositionTable& texts = s->annotation_texts;
    uint32_t i = s->annotation_index;
    if (i >= texts.count) return ST_OK;
    s->annotation_index++;
    Status st = replay_headers();
    if (st) return st;
    if (s->comment_open) return ST_OK;  // inside hidden text: the annotation stays out
    g_w6cc->token->data[0] = 1;
    st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    if (st) return st;
    s->comment_open = 1;
    s->in_annotation = 1;
    uint32_t base = h.ccp_main + h.ccp_footnote + h.ccp_header + h.ccp_macro;
    st = convert_story(STORY_ANNOTATION, base + story_position(texts, i), base + story_position(texts, i + 1), false);
    s->in_annotation = 0;
    s->comment_open = 0;
    if (!st) st = emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    return st;
}

// The name of bookmark i from the names table: a count, then a length byte and text per name.
static uint8_t bookmark_name(uint32_t i, char* out)
{
    W6State* s = w6();
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    uint8_t n = 0;
    if (s->bookmark_name_at && i < s->bookmark_starts.count && s->bookmark_name_at[i] != 0xFFFFFFFFu) {
        seek_document_stream(s->bookmark_name_at[i]);
        n = get_byte();
        if (n > 127) n = 127;
        read_bytes(out, n);
        if (s->status != status) n = 0;
    }
    out[n] = 0;
    s->status = status;
    s->pos = saved;
    return n;
}

// Where each bookmark's name starts and which bookmark each end closes, found once: the names
// table is walked name by name and the start table's end numbers are turned round.
Status index_bookmarks(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    uint32_t count = s->bookmark_starts.count;
    if (count == 0) return ST_OK;
    Status st = w6_keep(g_w6sv->allocate((void**)&s->bookmark_name_at, count * 4));
    if (!st) st = w6_keep(g_w6sv->allocate((void**)&s->bookmark_end_start, count * 4));
    if (st) return st;
    for (uint32_t i = 0; i < count; i++) s->bookmark_name_at[i] = s->bookmark_end_start[i] = 0xFFFFFFFFu;
    uint32_t saved = s->pos;
    uint16_t status = s->status;
    if (h.bookmark_names_length > 2 && h.bookmark_names_offset < s->stream_size) {
        seek_document_stream(h.bookmark_names_offset + 2);
        for (uint32_t k = 0; k < count && s->status == status; k++) {
            s->bookmark_name_at[k] = s->pos;
            skip_input(get_byte());
        }
    }
    s->status = status;
    s->pos = saved;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* e = table_entry(s->bookmark_starts, i);
        if (!e) break;
        uint32_t j = (uint32_t)(e[0] | e[1] << 8);
        if (j < count && s->bookmark_end_start[j] == 0xFFFFFFFFu) s->bookmark_end_start[j] = i;
    }
    return ST_OK;
}

static Status put_bookmark(uint8_t flags, uint32_t index)
{
    BookmarkRecord* b = (BookmarkRecord*)g_w6cc->token->data;
    uint8_t n = bookmark_name(index, b->name);
    b->flags = flags;
    g_w6cc->token->length = n;
    return emit_token(TK_GROUP_MARK, TK_MARK_BOOKMARK, sizeof(BookmarkRecord));
}

Status emit_bookmarks(uint32_t cp)
{
    W6State* s = w6();
    Status st = ST_OK;
    PositionTable& starts = s->bookmark_starts;
    PositionTable& ends = s->bookmark_ends;
    while (!st && s->bookmark_start_index < starts.count && table_position(starts, s->bookmark_start_index) <= cp) {
        uint32_t i = s->bookmark_start_index++;
        if (table_position(starts, i) == cp) st = put_bookmark(BOOKMARK_START, i);
    }
    while (!st && s->bookmark_end_index < ends.count && table_position(ends, s->bookmark_end_index) <= cp) {
        uint32_t j = s->bookmark_end_index++;
        if (table_position(ends, j) != cp) continue;
        uint32_t i = s->bookmark_end_start && j < starts.count ? s->bookmark_end_start[j] : 0xFFFFFFFFu;
        if (i != 0xFFFFFFFFu) st = put_bookmark(BOOKMARK_END, i);
    }
    return st;
}

uint32_t next_subdocument(void)
{
    W6State* s = w6();
    return s->subdoc_index < s->subdocs.count ? table_position(s->subdocs, s->subdoc_index) : 0xFFFFFFFFu;
}

// The subdocuments at cp (one at each position of the table that the walk reaches): TK_GEN_SUBDOC
// with the name from the record at the name cursor, which then moves past the record.
Status emit_subdocuments(uint32_t cp)
{
    W6State* s = w6();
    Status st = ST_OK;
    while (!st && s->subdoc_index < s->subdocs.count && table_position(s->subdocs, s->subdoc_index) <= cp) {
        s->subdoc_index++;
        SubdocRecord* r = (SubdocRecord*)g_w6cc->token->data;
        uint32_t saved = s->pos;
        uint16_t status = s->status;
        uint32_t n = 0;
        if (s->subdoc_names < s->subdoc_names_end) {
            seek_document_stream(s->subdoc_names);
            n = get_byte();
            uint32_t left = s->subdoc_names_end - s->subdoc_names - 1;
            if (n > left) n = left;
            uint32_t keep = n < sizeof r->file_name ? n : (uint32_t)sizeof r->file_name;
            read_bytes(r->file_name, keep);
            if (s->status != status) keep = 0;
            s->subdoc_names += n + 9;
            n = keep;
        }
        s->status = status;
        s->pos = saved;
        r->value = 1;
        g_w6cc->token->length = (uint16_t)n;
        st = emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC, sizeof(SubdocRecord));
    }
    return st;
}

// The deferred header and footer lists wait for the next text outside a table row or comment.
Status replay_headers(void)
{
    W6State* s = w6();
    if (!s->q.pending_lists || s->q.deferring || s->w.in_row || s->comment_open || s->w.story != STORY_MAIN) return ST_OK;
    QueuedEmitState* q = &s->q;
    uint16_t pending = (uint16_t)(q->text_ptr - q->text_start);
    if (pending) return ST_OK;  // called again once the run is put
    Status st = replay_pending_lists();
    return st ? w6_keep(st) : (Status)ST_OK;
}

struct StoryKind {
    uint8_t flag;
    uint8_t sub;
    uint8_t list;
    uint8_t occurrence;
};

Status read_headers_footers(uint8_t flags)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    bool facing = (s->dop[0] & 1) != 0;
    static const uint8_t k_flags[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    for (uint8_t k = 0; k < 6; k++) {
        if (!(flags & k_flags[k])) continue;
        uint32_t i = s->header_story_next++;
        const PositionTable& t = s->header_stories;
        if (i >= t.count) continue;
        uint32_t base = h.ccp_main + h.ccp_footnote;
        uint32_t a = table_position(t, i), b = table_position(t, i + 1);
        if (b <= a + 1) continue;  // an empty story holds at most its paragraph mark
        StoryKind sk;
        switch (k) {
        case 0: sk = {1, TK_HF_HEADER_B, 2, HF_EVEN_PAGES}; break;
        case 1: sk = {2, TK_HF_HEADER_A, (uint8_t)(facing || (flags & 1) ? 3 : 1), (uint8_t)(facing || (flags & 1) ? HF_ODD_PAGES : HF_EVERY_PAGE)}; break;
        case 2: sk = {4, TK_HF_FOOTER_B, 6, HF_EVEN_PAGES}; break;
        case 3: sk = {8, TK_HF_FOOTER_A, (uint8_t)(facing || (flags & 4) ? 7 : 5), (uint8_t)(facing || (flags & 4) ? HF_ODD_PAGES : HF_EVERY_PAGE)}; break;
        case 4: sk = {16, TK_HF_HEADER_A, 0, HF_ODD_PAGES}; break;
        default: sk = {32, TK_HF_FOOTER_A, 4, HF_ODD_PAGES}; break;
        }
        Status st = w6_flush();
        if (st) return st;
        set_deferral(true);
        select_deferral_list(sk.list);
        set_deferral_list_kind(sk.list, sk.sub);
        HeaderFooterRecord* r = (HeaderFooterRecord*)g_w6cc->token->data;
        r->occurrence = sk.occurrence;
        st = emit_token(TK_GROUP_HF, sk.sub, sizeof(HeaderFooterRecord));
        if (!st) st = convert_story(STORY_HEADER, base + a, base + b, false);
        if (!st) st = w6_flush();
        if (!st) st = emit_token(TK_GROUP_HF, sk.sub, sizeof(HeaderFooterRecord));
        set_deferral(false);
        s->q.pending_lists = 1;
        if (st) return st;
    }
    return ST_OK;
}
