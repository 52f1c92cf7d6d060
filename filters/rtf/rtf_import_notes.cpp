// rtf_import_notes.cpp - footnotes, headers and footers, annotations and document information of
// rtf_import. Header and footer tokens are deferred into lists and put at the next output point.
#include <stddef.h>

#include "rtf_import.h"

// Any one of three settings makes the note an endnote: the reader's own flag, bit 0x10 of the
// document's note flags, or the section's flag.
static bool note_is_endnote()
{
    return S->endnotes_given || (S->doc.note_flags & 0x10) || S->sec.endnotes_here;
}

// Puts the two tokens that set up numbering, the counter and then the options, and records the
// mark in note_char_put, which h_footnote compares to decide whether the next note needs them
// again.
static void announce_numbering(uint16_t number, uint16_t mark, bool own_mark)
{
    bool end = note_is_endnote();
    // The stream takes the number before the one wanted: for note 3 a 2 is put.
    put16(tdata(), (uint16_t)(number - 1));
    emit(TK_GROUP_SET, end ? TK_SET_ENDNOTE_NUMBER : TK_SET_FOOTNOTE_NUMBER, 2);
    NoteOptions* o = (NoteOptions*)tdata();
    o->spacing_in_notes = 256;
    o->keep_together = 600;
    uint8_t f = 0;
    uint8_t nf = S->doc.note_flags;
    if (nf & 0x04) f |= 0x08;
    // Bit 0x40 sets both 0x10 and 0x20, and 0x20 then takes 0x10 away, so this order matters: nf
    // 0x60 gives f 0x20, nf 0x40 gives 0x30, and nf 0x20 alone gives nothing.
    if (nf & 0x40) f |= 0x30;
    if (nf & 0x20) f &= (uint8_t)~0x10;
    if (own_mark) f |= 0x01;
    o->flags = f;
    o->mark_count = 1;
    o->numbering_chars[0] = mark;
    static const uint8_t k_in_text[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    static const uint8_t k_in_note[12] = {0x20, 0x20, 0x20, 0x20, 0x20, 0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    g_sv->copy_memory(o->style_in_text, k_in_text, sizeof k_in_text);
    g_sv->copy_memory(o->style_in_note, k_in_note, sizeof k_in_note);
    emit(TK_GROUP_DEF, end ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, sizeof(NoteOptions));
    S->note_char_put = mark;
}

// Starts a note at its group's opening: settles its mark, resets the formats, and puts numbering
// tokens if needed and then the note's start token. The end token comes from footnote_close, which
// relies on note_kind, note_due and box_reopen as left here.
void h_footnote()
{
    G()->dest = DEST_FOOTNOTE;
    bool own_mark = !S->note_mark_seen;
    // Used as the mark only when no text is pending; otherwise the last pending byte replaces it
    // below.
    uint8_t mark = S->last_before_group;
    if (own_mark) {
        // The text since the last word or brace is the note's own mark; it is repeated in the note.
        S->text_skip = S->text_len;
        if (S->text_len) mark = S->text[S->text_len - 1];
        text_discard();
    } else {
        // With an automatic number the pending text is ordinary text, so it goes out ahead of the
        // note.
        flush_pending_text();
    }
    S->note_due = 1;
    set_char_defaults(&G()->chr);
    emit_character_format_changes();
    paragraph_reset();
    S->para_put.p = G()->para.p;
    // An open text box is ended before the note starts; box_reopen makes footnote_close open it
    // again after the note.
    if (S->text_box_open) {
        close_box();
        S->box_reopen = 1;
    }
    S->in_footnote = 1;
    S->note_count++;
    // The kind is kept so that the end token matches the start token, even if a word inside the
    // note changes what note_is_endnote answers.
    S->note_kind = note_is_endnote() ? 1 : 0;
    NoteRecord rec = {};
    if (!own_mark) {
        S->note_number++;
        // Numbering is announced only when the last mark announced was another. After notes 1 and
        // 2 and a note marked '*', the next automatic note has number 3 and is announced again
        // with '1', so counting goes on from 3.
        if (S->note_char_put != '1') announce_numbering(S->note_number, '1', false);
        rec.flags = 0;
        rec.number = S->note_number;
    } else {
        if (S->note_char_put != mark) announce_numbering(1, mark, true);
        rec.flags = 0x81;
        rec.number = mark;
    }
    // The record is built in rec and copied only now, because announce_numbering fills tdata() for
    // its own tokens.
    NoteRecord* r = (NoteRecord*)tdata();
    *r = rec;
    emit(TK_GROUP_NOTE, S->note_kind ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE, sizeof(NoteRecord));
    S->formats_flushed = 0;
}

// Ends the note h_footnote began: what the note still holds goes out first, then the end token,
// then the box and the character formats of the surrounding text.
void footnote_close()
{
    flush_pending_text();
    // A number still due at the close is put here, before the end token.
    if (S->note_due) {
        S->note_due = 0;
        emit_simple(TK_NOTE_NUMBER);
    }
    paragraph_reset();
    set_char_defaults(&G()->chr);
    S->suppress_font = 1;
    emit_character_format_changes();
    S->suppress_font = 0;
    apply_pending_paragraph_format();
    S->in_footnote = 0;
    emit(TK_GROUP_NOTE, S->note_kind ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE, 0);
    if (S->box_reopen) {
        S->box_reopen = 0;
        emit_box(TK_BOX_TEXT);
        S->text_box_open = 1;
    }
    // The surrounding group's formats return only after the end token, so that the changes they
    // cause fall outside the note.
    if (G()->parent) G()->chr = G()->parent->chr;
    emit_character_format_changes();
    // The next note counts as having its own mark unless an automatic mark is seen before it.
    S->note_mark_seen = 0;
    S->text_skip = 0;
}

// The token's sub-code, the pages it applies to, and the deferred list that holds its tokens.
struct HfKind {
    uint8_t sub_code, occurrence, list;
};
// Indexed by the word's key_arg. Rows 3 and 7 differ from rows 2 and 6 only in their list; row 8
// repeats row 4, and h_headfoot sets dbcs_setting for it.
static const HfKind k_hf[9] = {
    {TK_HF_HEADER_A, HF_EVERY_PAGE, 1}, {TK_HF_HEADER_B, HF_EVEN_PAGES, 2}, {TK_HF_HEADER_A, HF_ODD_PAGES, 3},
    {TK_HF_HEADER_A, HF_ODD_PAGES, 0},  {TK_HF_FOOTER_A, HF_EVERY_PAGE, 5}, {TK_HF_FOOTER_B, HF_EVEN_PAGES, 6},
    {TK_HF_FOOTER_A, HF_ODD_PAGES, 7},  {TK_HF_FOOTER_A, HF_ODD_PAGES, 4},  {TK_HF_FOOTER_A, HF_EVERY_PAGE, 5},
};

// Opens a header or footer whose tokens go into a deferred list until header_footer_close. Within
// a style entry, or while another list is being deferred, no new one is started.
void h_headfoot()
{
    const HfKind& k = k_hf[S->key_arg < 9 ? S->key_arg : 0];
    // This comes before defer_start below takes the same list for the new text.
    if (!deferring()) replay_single_list(k.list);
    if (G()->dest == DEST_STYLE_ENTRY || deferring()) return;
    G()->dest = DEST_HEADER_FOOTER;
    S->hold_text = 0;  // a header's text is output: held, it would fall behind its own codes
    set_char_defaults(&G()->chr);
    // The default formats are flushed before defer_start, so they do not land in the header's
    // list.
    flush_pending_formats();
    S->tab_count_saved = S->tab_count_put;
    defer_start(k.list);
    S->replay_pending = 0;
    // One more than the sub-code, so that 0 can mean that no header or footer is open; the close
    // subtracts it again.
    S->hf_kind = (uint8_t)(1 + k.sub_code);
    HeaderFooterRecord* r = (HeaderFooterRecord*)tdata();
    r->occurrence = k.occurrence;
    if (S->key_arg == 8) r->dbcs_setting = 1;
    emit(TK_GROUP_HF, k.sub_code, sizeof(HeaderFooterRecord));
    S->formats_flushed = 0;
}

void header_footer_close()
{
    flush_pending_text();
    paragraph_reset();
    if (S->text_box_open) close_box();
    set_char_defaults(&G()->chr);
    S->suppress_font = 1;
    emit_character_format_changes();
    S->suppress_font = 0;
    apply_pending_paragraph_format();
    // The end token has to precede defer_stop to be stored in the same list as the start token.
    emit(TK_GROUP_HF, (uint8_t)(S->hf_kind - 1), 0);
    defer_stop();
    S->hf_kind = 0;
    S->replay_pending = 1;
    set_char_defaults(&S->chr_put);
    // The parent's formats are restored here without being emitted, unlike in footnote_close.
    if (G()->parent) G()->chr = G()->parent->chr;
    S->tab_count_put = S->tab_count_saved;
}

// Starts an empty summary record, which the items and dates of the group fill and info_close puts
// out.
void h_info()
{
    if (G()->dest == DEST_FIELD_INSTRUCTION) {
        skip_group();
        return;
    }
    G()->dest = DEST_INFO;
    G()->held = 1;
    S->hold_text = 1;
    g_sv->clear_memory(S->summary, sizeof S->summary);
}

// Where an item's text lies in SummaryRecord and how many bytes it has, the closing zero included.
struct InfoField {
    uint16_t offset, size;
};
static const InfoField k_info[6] = {
    {offsetof(SummaryRecord, title), sizeof(SummaryRecord::title)},
    {offsetof(SummaryRecord, subject), sizeof(SummaryRecord::subject)},
    {offsetof(SummaryRecord, author), sizeof(SummaryRecord::author)},
    {offsetof(SummaryRecord, typist), sizeof(SummaryRecord::typist)},
    {offsetof(SummaryRecord, keywords), sizeof(SummaryRecord::keywords)},
    {offsetof(SummaryRecord, abstract), sizeof(SummaryRecord::abstract)},
};

// One character of an information text: bytes from 0x80 on as 0xC0, number, set, 0xC0.
static void store_item_char(char* out, unsigned* n, unsigned room, uint16_t code)
{
    if (code >= 0x80) {
        // The four bytes go in whole or not at all, so a cut text does not end in half a
        // character. A mapped value 0x0423 is written as mark, 0x23, 0x04, mark.
        uint16_t m = g_sv->map_char_in(g_cc, code);
        if (*n + 4 <= room) {
            out[(*n)++] = (char)EXT_CHAR_MARK;
            out[(*n)++] = (char)(m & 0xFF);
            out[(*n)++] = (char)(m >> 8);
            out[(*n)++] = (char)EXT_CHAR_MARK;
        }
    } else if (code >= 0x20 && *n < room) {
        out[(*n)++] = (char)code;
    }
}

// Reads an item's text up to its closing brace, which stays current; longer texts are cut.
void h_infoitem()
{
    if (G()->dest == DEST_FIELD_INSTRUCTION) {
        skip_group();
        return;
    }
    const InfoField& f = k_info[S->key_arg < 6 ? S->key_arg : 0];
    char* out = (char*)S->summary + f.offset;
    // One byte is kept for the closing zero, so out[n] below stays inside the field even when the
    // text fills it.
    unsigned n = 0, room = f.size - 1u;
    // Counts inner groups, whose text is kept too; only a brace at depth 0 ends the item. An
    // escaped brace is handled as a character and does not count.
    int depth = 0;
    uint8_t b = S->ch;
    if (b == ' ') b = get_byte();  // the space that ends the word
    while (!S->end_of_input) {
        if (b == '}') {
            if (depth == 0) break;
            depth--;
        } else if (b == '{') {
            depth++;
        } else {
            uint16_t code = b;
            if (b == '\\') {
                b = get_byte();
                if (S->end_of_input) break;
                code = b;
                if (rtf_is_letter(b)) {
                    // A control word: \uN is its character (the fallback after it passed over),
                    // other words are formatting, which an information text does not keep.
                    bool unicode = b == 'u';
                    b = get_byte();
                    if (unicode && rtf_is_letter(b)) unicode = false;
                    while (!S->end_of_input && rtf_is_letter(b)) b = get_byte();
                    bool negative = b == '-';
                    if (negative) b = get_byte();
                    int32_t v = 0;
                    // Digits past the limit are still read but no longer added: 655360 stops
                    // growing at 65536, which the test below rejects, and v cannot overflow.
                    for (; !S->end_of_input && b >= '0' && b <= '9'; b = get_byte())
                        if (v <= 0xFFFF) v = v * 10 + (b - '0');
                    if (b == ' ') b = get_byte();
                    if (unicode && v <= 0xFFFF) {
                        // Negative numbers wrap to the upper half of the 16 bits: -3913 becomes
                        // 61623, or 0xF0B7.
                        uint16_t u = (uint16_t)(negative ? -v : v);
                        uint16_t m = neutral_of_unicode(u);
                        if (u < 0x80) {
                            store_item_char(out, &n, room, u);
                        } else if (m != 0x0020 && n + 4 <= room) {
                            out[n++] = (char)EXT_CHAR_MARK;
                            out[n++] = (char)(m & 0xFF);
                            out[n++] = (char)(m >> 8);
                            out[n++] = (char)EXT_CHAR_MARK;
                        }
                        // The fallback: one byte, or one \'hh, as \uc1 writers put it.
                        if ((m != 0x0020 || u < 0x80) && G()->uc) {
                            if (b != '\\') {
                                if (b != '}' && b != '{') b = get_byte();
                            } else if (get_byte() == '\'') {
                                // Two calls pass over the digits, and the third makes the byte
                                // after them current.
                                get_byte();
                                get_byte();
                                b = get_byte();
                            } else {
                                // The byte after the backslash is given back and the backslash
                                // made current, so the loop reads the word from its start.
                                input_unread();  // a word after the character: read as it is
                                b = S->ch = '\\';
                            }
                        }
                    }
                    // b already holds a byte not yet looked at, so the get_byte at the loop's end
                    // must be passed by.
                    continue;
                }
                if (b == '\'') {
                    // Up to two hexadecimal digits; a byte that is none (a brace) is looked at again.
                    int v = 0, i = 0;
                    for (; i < 2; i++) {
                        b = get_byte();
                        int d = rtf_hex_value(b);
                        if (S->end_of_input || d < 0) break;
                        v = v * 16 + d;
                    }
                    code = (uint16_t)v;
                    if (i < 2 && !S->end_of_input) {
                        store_item_char(out, &n, room, code);
                        continue;
                    }
                }
            }
            store_item_char(out, &n, room, code);
        }
        b = get_byte();
    }
    out[n] = 0;
    if (!S->end_of_input) S->ch = '}';
}

// Chooses where the h_datepart calls that follow store their values: separate parts for key_arg 0,
// one running text for the others.
void h_infodate()
{
    S->date_target = S->key_arg == 0 ? 1 : 2;
    // A later date of the same kind replaces the earlier one.
    if (S->date_target == 1) g_sv->clear_memory(S->created_parts, sizeof S->created_parts);
    else S->date_scratch[0] = 0;
}

void h_datepart()
{
    unsigned part = S->key_arg < 5 ? S->key_arg : 4;
    if (S->date_target == 1) {
        char* out = S->created_parts[part];
        unsigned n = 0;
        // Longer values are cut to leave room for the zero.
        for (const char* p = S->param_text; *p && n + 1 < sizeof S->created_parts[0]; p++) out[n++] = *p;
        out[n] = 0;
        return;
    }
    // What follows each part in the running text, which keeps the order of the words: month 3, day
    // 14, year 2020, hour 9 and minute 30 give "3-14-2020 9:30".
    static const char* const k_suffix[5] = {" ", "-", "-", ":", ""};
    char* out = S->date_scratch;
    unsigned room = sizeof S->date_scratch - 1, n = 0;
    while (n < room && out[n]) n++;
    for (const char* p = S->param_text; *p && n < room; p++) out[n++] = *p;
    for (const char* p = k_suffix[part]; *p && n < room; p++) out[n++] = *p;
    out[n] = 0;
}

// The creation date in the stream's order, month, day and year, then the time, whatever order
// the words came in.
static void compose_created()
{
    char(*d)[8] = S->created_parts;
    // A time without any part of a date puts no creation date.
    if (!d[0][0] && !d[1][0] && !d[2][0]) return;
    char* out = ((SummaryRecord*)S->summary)->created;
    const unsigned room = sizeof(SummaryRecord::created) - 1;
    unsigned n = 0;
    const char* order[5] = {d[1], "-", d[2], "-", d[0]};
    for (const char* piece : order)
        for (const char* p = piece; *p && n < room; p++) out[n++] = *p;
    if (d[3][0]) {
        // A missing minute becomes 0: year 2020, month 3, day 14 and hour 9 give "3-14-2020 9:0".
        const char* time[4] = {" ", d[3], ":", d[4][0] ? d[4] : "0"};
        for (const char* piece : time)
            for (const char* p = piece; *p && n < room; p++) out[n++] = *p;
    }
    out[n] = 0;
    g_sv->clear_memory(S->created_parts, sizeof S->created_parts);
}

void info_close()
{
    // This writes into the summary, so it must run before the copy.
    compose_created();
    g_sv->copy_memory(tdata(), S->summary, sizeof S->summary);
    emit(TK_GROUP_DOC, TK_DOC_SUMMARY, sizeof(SummaryRecord));
    g_sv->clear_memory(S->summary, sizeof S->summary);
    S->date_target = 0;
}
