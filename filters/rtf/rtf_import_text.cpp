// rtf_import_text.cpp - characters, special-character words, breaks and hidden text of rtf_import.
// Hidden text becomes hidden marks for a WordPerfect 6 writer and a comment bracket for the others.
#include "rtf_import.h"

// Turns the characters, breaks and hidden text of RTF into tokens. Handlers that put a token first
// flush what waits (header and footer lists, formats, pending text), so that tokens leave in
// document order. A character given by its code is mapped to a number and a set and goes to
// emit_ext, which puts a token or, while text is held, stores a four-byte group in the text
// buffer, whole or not at all. Paragraph ends run through do_par, which also prepares the state
// for the next paragraph. Outside the WordPerfect 6 path, hidden_changed just notes a request, and
// open_pending_comment opens the bracket once output arrives.
void emit_ext(uint8_t number, uint8_t set)
{
    release_held_text();
    if (S->hold_text) {
        if (S->text_len + 4 < RTF_TEXT_BUFFER) {
            text_append(EXT_CHAR_MARK);
            text_append(number);
            text_append(set);
            text_append(EXT_CHAR_MARK);
        }
        return;
    }
    flush_pending_text();
    ExtCharData* d = (ExtCharData*)tdata();
    d->number = number;
    d->set = set;
    emit(TK_EXT_CHAR, 0, sizeof(ExtCharData));
}

void emit_char(uint16_t code)
{
    if (!S->in_stylesheet) {
        flush_pending_formats();
        open_pending_comment();
    }
    uint16_t n = g_sv->map_char_in(g_cc, code);
    // The mapped value holds the set in its high byte and the number in its low byte: 0x041D
    // becomes number 29 of set 4.
    emit_ext((uint8_t)(n & 0xFF), (uint8_t)(n >> 8));
}

void h_special()
{
    // \bullet, \lquote, \rquote, \ldblquote, \rdblquote, \endash, \emdash in the typographic set
    static const uint8_t k_number[7] = {3, 29, 28, 32, 31, 33, 34};
    flush_pending_formats();
    open_pending_comment();
    emit_ext(k_number[S->key_arg < 7 ? S->key_arg : 0], 4);
}

// Reads up to two hexadecimal digits; a byte that is no digit (a brace above all) is left unread.
static int read_hex_pair()
{
    // The digits e9 give 14 * 16 + 9 = 233, while e followed by a brace gives 14 and leaves the
    // brace to the reader. At the end of input the value may be partial, so callers test
    // end_of_input.
    int v = 0;
    for (int i = 0; i < 2; i++) {
        uint8_t b = get_byte();
        if (S->end_of_input) return v;
        int d = rtf_hex_value(b);
        if (d < 0) {
            input_unread();
            return v;
        }
        v = v * 16 + d;
    }
    return v;
}

void h_hexchar()
{
    int v = read_hex_pair();
    if (S->end_of_input) {
        fail(ST_BAD_FORMAT);
        return;
    }
    if (S->uc_skip) {  // one byte of a Unicode character's fallback
        S->uc_skip--;
        S->ch = ' ';
        return;
    }
    uint16_t code = (uint16_t)v;
    // Bytes below 0x80 skip the code page selection and the symbol font. A symbol that
    // emit_symbol_font_char does not take goes on as an ordinary byte.
    if (v >= 0x80) {
        select_text_code_page();
        if (S->symbol_font && emit_symbol_font_char((uint8_t)v)) {
            S->ch = ' ';
            return;
        }
    }
    // A lead byte needs its trail byte, which stands raw or as a second escape, perhaps after line
    // ends. Lead 0x82 with trail 0xA0 gives 0x82 << 8 | 0xA0 = 0x82A0, mapped as one character.
    if (rtf_is_lead(S->code_page, (uint8_t)v)) {
        uint8_t b = get_byte();
        while (!S->end_of_input && (b == 10 || b == 13)) b = get_byte();
        if (b == '\\') {
            get_byte();  // the apostrophe of a second \'
            b = (uint8_t)read_hex_pair();
        }
        if (S->end_of_input) {
            fail(ST_BAD_FORMAT);
            return;
        }
        code = (uint16_t)(v << 8 | b);
    }
    emit_char(code);
    S->ch = ' ';
}

void h_dbchar()
{
    int lead = read_hex_pair();
    int trail = read_hex_pair();
    if (S->end_of_input) {
        fail(ST_BAD_FORMAT);
        return;
    }
    emit_char((uint16_t)(lead << 8 | trail));
    S->ch = ' ';
}

void h_hardspace()
{
    flush_pending_formats();
    flush_pending_text();
    emit_simple(TK_HARD_SPACE);
}

void h_softhyphen()
{
    flush_pending_formats();
    flush_pending_text();
    emit_simple(TK_SOFT_HYPHEN);
}

void h_nbhyphen()
{
    release_held_text();
    if (!S->hold_text) flush_pending_formats();
    text_append('-');
}

void h_literal()
{
    release_held_text();
    if (!S->hold_text) flush_pending_formats();
    text_append(S->ch);
}

static void put_date(const char* tmpl)
{
    DateFormat* d = (DateFormat*)tdata();
    g_sv->copy_text(d->tmpl, tmpl, sizeof d->tmpl);
    emit(TK_GROUP_DISP, TK_DISP_DATE, sizeof(DateFormat));
}

void h_chdate()
{
    flush_pending_formats();
    flush_pending_text();
    put_date(S->key_arg ? "8:90" : "3 1, 4");
}

void put_page_number_char()
{
    replay_header_footer_lists();
    flush_pending_formats();
    flush_pending_text();
    emit_simple(TK_PAGE_NUMBER);
}

void h_chpgn() { put_page_number_char(); }

void h_chftn()
{
    replay_header_footer_lists();
    flush_pending_text();
    flush_pending_formats();
    S->note_mark_seen = 1;
    // Clearing note_due keeps a note from getting a second number; outside a note the mark puts no
    // token here.
    if (S->in_footnote && S->note_due) {
        S->note_due = 0;
        emit_simple(TK_NOTE_NUMBER);
    }
}

void do_tab()
{
    flush_pending_text();
    TabData* t = (TabData*)tdata();
    t->kind = 2;
    emit(TK_TAB, 0, sizeof(TabData));
}

void h_tab()
{
    replay_header_footer_lists();
    flush_pending_formats();
    do_tab();
}

// True when the paragraph part of a flush ran (its formats were not put and not found).
bool do_par()
{
    // A paragraph end also ends the holding of text; the flag drops first because a flush leaves
    // held text in the buffer.
    if (S->hold_text) {
        S->hold_text = 0;
        flush_pending_text();
    }
    replay_header_footer_lists();
    if (G()->chr.flag[CF_HIDDEN] && S->hidden_len > 0 && S->hidden_len < RTF_HIDDEN_MAX)
        S->hidden[S->hidden_len++] = '\n';
    bool applied = !S->formats_flushed && !apply_paragraph_found();
    if (applied) apply_pending_paragraph_format();
    if (S->list_unit_count) put_list_text();  // the number of an empty list paragraph
    flush_pending_text();
    // State 2 means the spacing words are due and no text of this paragraph has put them, as in an
    // empty paragraph. A state in use returns to 2 below, so the next paragraph puts them again.
    if (S->para_spacing_state == 2) {
        put16(tdata(), S->para_spacing_words[0]);
        put16(tdata() + 2, S->para_spacing_words[1]);
        emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    }
    if (S->para_spacing_state) S->para_spacing_state = 2;
    S->formats_flushed = 0;
    if (!S->sbs_active) emit_simple(TK_HARD_RETURN);
    S->new_paragraph = 1;
    uint8_t f = G()->para.p.flags;
    // A kept paragraph ends its block; a keep-with-next block ends with the paragraph it was kept with.
    bool keep_next = (f & PF_KEEP_NEXT) != 0;
    // If paragraph A is keep-with-next and B is plain, the end of A leaves the block open and sets
    // after_keep_next; the end of B finds it set and closes the block. The flag must therefore
    // change after this test.
    if (S->block_open && !keep_next && ((f & PF_KEEP) || S->after_keep_next)) {
        S->block_open = 0;
        emit_byte(TK_BLOCK_PROTECT, 0, BLOCK_PROTECT_END);
    }
    S->after_keep_next = keep_next;
    S->kept_space_after = 0;
    S->picture_follows = 0;
    if (S->rearm) {
        S->rearm = 0;
        S->replay_pending = 1;
    }
    return applied;
}

// A paragraph end with no text, list number or header and footer lists waiting, whose paragraph
// part did not run, changes none of the inputs of a flush (only tokens and the marks of the
// paragraph that every flush reads afresh): inputs a flush found stay found.
void h_par()
{
    bool kept = S->para_found && !S->hold_text && !S->text_len && !S->list_unit_count && !S->replay_pending;
    if (do_par()) kept = false;
    S->para_kept = kept;
}

void h_line()
{
    replay_header_footer_lists();
    flush_pending_formats();
    flush_pending_text();
    // A line break is put as a hard return, which would bring in the paragraph's space after. That
    // space is set to 0 for this return and set back for the lines that follow.
    if (S->kept_space_after) {
        ParaSpacingRecord* r = (ParaSpacingRecord*)tdata();
        r->before = S->para_spacing_words[0];
        r->after = 0;
        emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
        emit_simple(TK_HARD_RETURN);
        r = (ParaSpacingRecord*)tdata();
        r->before = S->para_spacing_words[0];
        r->after = cvt(S->kept_space_after);
        emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    } else {
        emit_simple(TK_HARD_RETURN);
    }
    if (S->rearm) {
        S->rearm = 0;
        S->replay_pending = 1;
    }
}

void h_page()
{
    if (G()->dest == DEST_FIELD_INSTRUCTION) {  // the PAGE field
        put_page_number_char();
        S->keep_result = 0;
        skip_group();
        return;
    }
    replay_header_footer_lists();
    flush_pending_formats();
    flush_pending_text();
    emit_simple(TK_HARD_PAGE);
    if (S->rearm) {
        S->rearm = 0;
        S->replay_pending = 1;
    }
}

void h_sect()
{
    // In a text box new_paragraph is cleared, so the test below runs do_par even right after a
    // finished paragraph, which elsewhere gets no second return.
    if (S->text_box_open) {
        paragraph_reset();
        S->new_paragraph = 0;
    }
    if (!S->new_paragraph) do_par();
    if (G()->para.p.flags & PF_IN_TABLE) end_table();
    replay_header_footer_lists();
    S->pending_page_break = 1;
    S->pending_odd_even = 1;
    if (S->endnote_placement) {
        if (S->note_count) {
            emit(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, sizeof(EndnotePlaceRecord));
            S->note_count = 0;
        }
        if (S->doc.note_flags & 0x80) {
            // The number set is one below the first to be used: a start of 1 stores 0.
            S->note_number = (uint16_t)(S->doc.footnote_start - 1);
            put16(tdata(), S->note_number);
            emit(TK_GROUP_SET, TK_SET_ENDNOTE_NUMBER, 2);
        }
    }
}

void toggle_comment(bool open)
{
    // Comments nest by count: the outermost open and close put tokens, and inner ones just move
    // the depth. chr_put is restored at the close, so formats put inside the bracket do not count
    // as in force after it.
    if (S->hidden_mark_open) return;
    if (open) {
        if (S->comment_depth == 0) {
            S->comment_saved = S->chr_put;
            emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
        }
        if (S->comment_depth < 255) S->comment_depth++;
    } else if (S->comment_depth) {
        if (--S->comment_depth == 0) {
            emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
            S->chr_put = S->comment_saved;
        }
    }
}

void open_pending_comment()
{
    // Opening waits for output, so hidden formatting with no character in it leaves no empty
    // bracket.
    if (!S->hidden_pending) return;
    S->hidden_pending = 0;
    toggle_comment(true);
}

void hidden_changed(uint8_t hidden)
{
    // This path puts its mark at once, but on a real change of state, so a repeated setting adds
    // no token.
    if (g_cc->export_driver->format_code == FMT_WP6) {
        if (hidden && !S->hidden_mark_open) {
            emit_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, 0);
            S->hidden_mark_open = 1;
        } else if (!hidden && S->hidden_mark_open) {
            emit_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, HIDDEN_OFF);
            S->hidden_mark_open = 0;
        }
        return;
    }
    if (hidden) {
        if (!(S->comment_depth && G()->dest == DEST_INDEX_ENTRY)) S->hidden_pending = 1;
    } else if (S->comment_depth) {
        // An open comment loses one level; a request that is still pending is simply dropped.
        toggle_comment(false);
    } else {
        S->hidden_pending = 0;
    }
}

void h_annotation()
{
    G()->dest = DEST_COMMENT;
    // Text read before the annotation goes out first, or it would land inside the bracket.
    flush_pending_text();
    toggle_comment(true);
    if (S->in_annotation < 255) S->in_annotation++;
}
