// rtf_export_notes.cpp - the RTF writer's handlers of headers and footers, notes, generated lists and
// index entries, dates and paragraph numbers, comments and hidden text.
#include <string.h>

#include "rtf_export.h"
#include "token_records.h"
#include "tokens.h"

// ---- 213 headers and footers ------------------------------------------------------------------------------

static Status header_open(uint8_t slot)
{
    // Called on the opening token. It first sends everything that waits to the place it belongs,
    // then points cur_node and cur_count at a fresh list, so that later output is kept for the
    // section words instead of going to the body.
    RtfWriterState* st = g_rx;
    Status s;
    if (st->doc_pending && !st->row_head && (s = rx_write_document_properties())) return s;
    // The flag is cleared before the flush below, because rx_flush_pending would otherwise write
    // the section words ahead of this header. header_close sets it again.
    bool sect = st->sect_dirty;
    st->sect_dirty = 0;
    if (st->line_len && (s = rx_flush_pending())) return s;
    // The open group belongs to the text outside the header, so its brace must go out before the
    // output is redirected. Closing it ends its character settings, hence char_dirty.
    if (st->open_groups > 0) {
        rx_close_group();
        if ((s = rx_flush_pending())) return s;
        st->char_dirty = 1;
    }
    // A header that starts inside a table row leaves the row open: the row's list is kept aside
    // (a table inside the header collects a list of its own) and the header goes out with the
    // section words after the table.
    st->hf_row_head = st->row_head;
    // open_cells must fall to zero as well as row_head, since either one would make the header's
    // own text be treated as part of the row.
    if (st->row_head) {
        st->sect_dirty = sect;
        st->hf_row_saved_node = st->saved_node;
        st->hf_row_saved_count = st->saved_count;
        st->hf_row_open_cells = st->open_cells;
        st->hf_row_cell_attrs = st->cell_attrs;
        st->row_head = nullptr;
        st->open_cells = 0;
        st->cell_attrs = 0;
    }
    const HeaderFooterRecord* r = (const HeaderFooterRecord*)rx_data();
    st->hf_slot = slot;
    st->slots[slot].occurrence = r->occurrence;
    // An occurrence above 1 needs facing pages. The title page is asked for just while no page has
    // been passed.
    if (r->occurrence > 1) {
        if (!st->page_passed) st->sect.title_page = 1;
        st->doc.facing = 1;
    }
    // A second header for the same slot replaces the first: the old nodes go to the spare list
    // before a new head is taken.
    rx_release_list(&st->slots[slot].head);
    if ((s = rx_new_node(&st->slots[slot].head))) return s;
    st->hf_saved_node = st->cur_node;
    st->hf_saved_count = st->cur_count;
    st->cur_node = st->slots[slot].head;
    st->cur_count = 0;
    st->collecting_hf = 1;
    // This saves the outer paragraph and character settings and resets the paragraph, so the
    // header starts with single spacing and the base alignment. header_close restores both.
    rx_save_paragraph_state();
    st->hf_lines = 0;
    st->para_dirty = 1;
    return ST_OK;
}

// The row a header or footer began in takes the text again.
void rx_resume_row_after_header()
{
    // cur_node and cur_count are not touched here; header_close has put them back before the call.
    RtfWriterState* st = g_rx;
    st->row_head = st->hf_row_head;
    st->saved_node = st->hf_row_saved_node;
    st->saved_count = st->hf_row_saved_count;
    st->open_cells = st->hf_row_open_cells;
    st->cell_attrs = st->hf_row_cell_attrs;
    st->hf_row_head = nullptr;
}

static Status header_close()
{
    // The order matters: the table, the last line and the open groups are finished while
    // collecting_hf is set and cur_node points into the header's list. Restoring either one
    // earlier would send the header's tail to the body.
    RtfWriterState* st = g_rx;
    Status s;
    if (st->row_head && (s = rx_end_table())) return s;  // a table the header left open
    if (st->line_len && (s = rx_hard_return())) return s;
    while (st->open_groups > 0) rx_close_group();
    if (st->line_len && (s = rx_write_line())) return s;
    rx_restore_paragraph_state();
    st->collecting_hf = 0;
    st->cur_node = st->hf_saved_node;
    st->cur_count = st->hf_saved_count;
    if (st->hf_row_head) {
        rx_resume_row_after_header();
        st->table_ended = 0;
        st->hf_after_row = 1;
        // The row's list has to be back in place before its table is ended, so this request waits
        // until after the resume.
        if (st->hf_row_off) {
            st->hf_row_off = 0;
            if ((s = rx_end_table())) return s;
        }
    }
    // Slots 2 and up are footers. The position leaves 240 twips a line above the bottom margin:
    // with hf_lines at 2 there are 3 lines, 720 twips, and a margin of 1440 gives 2160.
    if (st->hf_slot >= 2) {
        st->footer_lines = (uint8_t)(st->hf_lines + 1);
        st->sect.footer_y = st->footer_lines * 240 + st->doc.marg_b;
    } else {
        st->sect.header_y = st->doc.marg_t;
        st->header_exists = 1;
    }
    // The section words that carry the header go out at the next flush outside a row. Paragraph
    // and character settings are marked too, as the output now continues from the outer text.
    st->sect_dirty = 1;
    st->para_dirty = 1;
    st->char_dirty = 1;
    st->at_line_start = 1;
    return ST_OK;
}

Status rx_group_hf(uint8_t sub)
{
    // The same token opens and closes, so collecting_hf decides which is meant. On closing, sub is
    // not used: the slot comes from hf_slot.
    RtfWriterState* st = g_rx;
    if (sub >= TK_HF_WATERMARK_A) {
        st->watermark_suppress = 1;
        return ST_OK;
    }
    return st->collecting_hf ? header_close() : header_open(sub);
}

// ---- 214 notes -------------------------------------------------------------------------------------------

static Status note_open(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const NoteRecord* r = (const NoteRecord*)rx_data();
    Status s;
    // The two flag bits exclude each other and hold for the whole document, so the kind of the
    // latest note decides.
    if (sub == TK_NOTE_ENDNOTE) {
        st->doc.note_flags = (uint8_t)((st->doc.note_flags | 0x10) & ~0x40);
    } else {
        st->doc.note_flags = (uint8_t)((st->doc.note_flags & ~0x10) | 0x40);
        st->sect.endnotes_here = 0;
    }
    // Text put directly overtakes text waiting in the line buffer, so the buffer is emptied first.
    // The outer brace written here is closed by note_close.
    if ((s = rx_flush_pending()) || (s = rx_put_string("{"))) return s;
    rx_open_group();
    rx_save_paragraph_state();
    if (!(st->chr.flags2 & CF2_UP)) {
        // The reference mark is set at eight tenths of the text size in whole numbers: a size of
        // 24 gives 192 / 10, written as 19.
        if ((s = rx_put_string("\\up6\\fs")) || (s = rx_put_number(st->chr.size * 8 / 10)) || (s = rx_put_string(" ")))
            return s;
    }
    // The reduced raised settings are for the mark that opens the note. Full size is put back
    // right after they are written, and char_dirty below gets it written for the note's text.
    st->chr.size = st->note_size * 8 / 10;
    st->chr.font = st->note_font;
    st->chr.flags2 |= CF2_UP;
    rx_write_character_properties();
    st->chr.size = st->note_size;
    st->chr.flags2 &= (uint8_t)~CF2_UP;
    // The mark is output twice: put directly it is the reference in the text, appended it waits in
    // the line buffer and comes out after the footnote word, at the head of the note. A repeat
    // count of 2 with an asterisk gives two asterisks in both places.
    if (r->flags & NOTE_CUSTOM_MARK) {
        uint16_t code = g_rx_sv->map_char_out(g_rx_cc, ext_char_set(r->number), ext_char_number(r->number));
        char mark[2] = {(char)(code & 0xFF), 0};
        char text[8];
        rx_escape(mark, 1, ESC_PLAIN, text, sizeof text);
        for (int i = 0; i < (r->flags & NOTE_MARK_REPEAT_MASK); ++i) {
            if ((s = rx_put_string(text))) return s;
            rx_append(text);
        }
    } else {
        if ((s = rx_put_string("\\chftn "))) return s;
        rx_append("\\chftn ");
    }
    rx_close_group();
    // This group holds the note's text and stays open until note_close.
    rx_open_group();
    if ((s = rx_put_string("{\\footnote "))) return s;
    st->para_dirty = 1;
    st->in_note = 1;
    st->note_in_row = st->row_head != nullptr;
    // Kept aside and put back by note_close, so that the note does not change whether section
    // words are due.
    st->note_sect_dirty = st->sect_dirty;
    st->para.line_spacing = st->note_line_spacing;
    st->char_dirty = 1;
    return ST_OK;
}

static Status note_close()
{
    RtfWriterState* st = g_rx;
    Status s;
    bool closed = false;
    // Spacing between notes beyond the line spacing becomes space after the paragraph: 360 against
    // 240 leaves 120.
    if (st->note_line_spacing < st->note_spacing) {
        st->para.space_after = st->note_spacing - st->note_line_spacing;
        // With no properties pending, a brace is closed before they are written and reopened after
        // them; closed keeps the two in balance.
        if (!st->para_dirty) {
            if ((s = rx_put_string("}"))) return s;
            closed = true;
        }
        st->para_dirty = 1;
    }
    if (st->para_dirty) {
        if ((s = rx_write_paragraph_properties())) return s;
        if (closed && (s = rx_put_string("{"))) return s;
    }
    rx_restore_paragraph_state();
    st->in_note = 0;
    st->note_in_row = 0;
    // The flush in note_open has already written the outer paragraph's properties, so they are not
    // due again.
    st->para_dirty = 0;
    st->sect_dirty = st->note_sect_dirty;
    rx_close_group();
    // After the text group's brace, these two end the footnote group and the outer group that
    // note_open began.
    rx_append("}}\r\n");
    rx_write_character_properties();
    return rx_write_line();
}

Status rx_group_note(uint8_t sub) { return g_rx->in_note ? note_close() : note_open(sub); }

// ---- 215 generated text ------------------------------------------------------------------------------------

static char list_letter(uint8_t n) { return (char)(n <= 5 ? 'D' + n : 'E' + n); }

Status rx_close_generated_list()
{
    RtfWriterState* st = g_rx;
    Status s;
    // Set when the definition wrote no field, in which case there are no braces to close.
    if (st->skip_closing) {
        st->skip_closing = 0;
    } else {
        if ((s = rx_append("}}\r\n"))) return s;
        st->field_open = 0;
    }
    if ((s = rx_flush_pending())) return s;
    // Must follow the flush, which clears the flag; the paragraph after the list then gets its
    // properties.
    st->para_dirty = 1;
    return rx_put_string("\\par\r\n");
}

static Status list_definition(uint8_t a)
{
    RtfWriterState* st = g_rx;
    Status s;
    // A list still open is closed first, so that fields do not nest.
    if (st->field_open && (s = rx_close_generated_list())) return s;
    st->para_dirty = 1;
    st->field_open = 1;
    if (a < 16) return rx_append("{\\field{\\*\\fldinst TOC \\\\f}{\\fldrslt ");
    if (a < 32) return rx_append("{\\field{\\*\\fldinst INDEX}{\\fldrslt ");
    if (a < 48) {
        char tail[4] = {list_letter(a & 0x0F), 0};
        if ((s = rx_append("{\\field{\\*\\fldinst TOC \\\\f ")) || (s = rx_append(tail))) return s;
        return rx_append("}{\\fldrslt ");
    }
    st->field_open = 0;
    st->skip_closing = 1;
    return ST_OK;
}

static Status index_entry(const IndexEntry* e)
{
    Status s;
    // A heading Birds with the subheading Owls comes out as {\xe {\v Birds\:Owls}}. The plain and
    // hidden words before it stand outside any group of their own, so the current character
    // settings are written again at the end.
    if ((s = rx_append("\\plain ")) || (s = rx_append("\\v {\\xe {\\v "))) return s;
    if ((s = rx_append_escaped(e->heading, sizeof e->heading, ESC_PLAIN))) return s;
    if (e->subheading[0]) {
        if ((s = rx_append("\\:"))) return s;
        if ((s = rx_append_escaped(e->subheading, sizeof e->subheading, ESC_PLAIN))) return s;
    }
    if ((s = rx_append("}} "))) return s;
    rx_write_character_properties();
    return ST_OK;
}

// A file outside the document is referred to; the field is not updated when the file is opened.
static Status subdocument(const SubdocRecord* r, bool begin)
{
    Status s = rx_put_string("{\\field\\fldlock{\\*\\fldinst INCLUDE ");
    // In field mode a backslash becomes four: the RTF reader halves them and the field instruction
    // needs the remaining pair.
    if (!s) s = rx_put_escaped(r->file_name, sizeof r->file_name, ESC_FIELD);
    // With begin set the result group stays open for the included text, and the end token writes
    // the two braces. Otherwise the result is empty and closed at once.
    if (!s) s = rx_put_string(begin ? "}{\\fldrslt " : "}{\\fldrslt {\\plain }}}");
    return s;
}

Status rx_group_gen(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    Status s;
    switch (sub) {
    case TK_GEN_MARK_BEGIN:
        // The marked text stays in the body; the entry, which readers hide, gets a copy of it.
        st->tc_open = 1;
        st->tc_len = 0;
        return ST_OK;
    case TK_GEN_MARK_END: {
        uint8_t a = d[0];
        // If no begin token came, the text is cut to nothing, so words from an earlier mark are
        // not reused.
        st->tc_text[st->tc_open ? st->tc_len : 0] = 0;
        st->tc_open = 0;
        // The entry's copy is hidden text: a reader that shows the group's text as marked text (as
        // the RTF import does) keeps it out of the body, which has the visible text already. No
        // space stands between the words and the braces: in the group it would be text.
        if ((s = rx_append("{\\tc {\\v ")) || (s = rx_append(st->tc_text)) || (s = rx_append("}"))) return s;
        // The letter goes out as its character code and matches the one in the list's field: 0x23
        // gives G, written as \tcf71.
        if (a & 0xF0) {
            if ((s = rx_append("\\tcf")) || (s = rx_append_number((uint8_t)list_letter(a & 0x0F)))) return s;
        }
        // Values 1 to 15 give levels 2 to 16. Zero writes nothing, since level 1 is what RTF
        // assumes.
        if (a < 16 && a != 0) {
            if ((s = rx_append("\\tcl")) || (s = rx_append_number(a + 1))) return s;
        }
        return rx_append("}");
    }
    case TK_GEN_DEFINE: return list_definition(d[0]);
    case TK_GEN_INDEX_ENTRY: return index_entry((const IndexEntry*)d);
    case TK_GEN_TOA_ENTRY:
        // The entry's full form is dropped up to its closing token; a short-form entry shows its text.
        // Only the opening token is read: the closing token's record is empty.
        if (!st->toa_open) {
            st->toa_open = 1;
            if (d[0] != ' ') st->authority_suppress = 1;
        } else {
            st->toa_open = 0;
        }
        return ST_OK;
    case TK_GEN_REFERENCE: {
        // The text the source shows at the reference stays in the document as its text.
        const ReferenceRecord* r = (const ReferenceRecord*)d;
        if (!r->shown[0]) return ST_OK;
        st->text_on_line = 1;
        return rx_append_escaped(r->shown, sizeof r->shown, ESC_BODY);
    }
    case TK_GEN_SUBDOC: return subdocument((const SubdocRecord*)d, false);
    case TK_GEN_SUBDOC_BEGIN: return subdocument((const SubdocRecord*)d, true);
    case TK_GEN_SUBDOC_END:
        // The included text may still wait in the line buffer and must come before the braces put
        // directly.
        if ((s = rx_flush_pending())) return s;
        return rx_put_string("}}");
    default: return ST_OK;
    }
}

// ---- 216 display -------------------------------------------------------------------------------------------

Status rx_group_disp(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    Status s;
    if (sub == TK_DISP_DATE) {
        st->text_on_line = 1;
        bool date = false, time = false;
        // The format is read up to its first zero byte or the size of the record, whichever comes
        // first. A format with none of these digits writes nothing.
        for (int i = 0; i < (int)sizeof(DateFormat) && d[i]; ++i) {
            if (d[i] == '3' || d[i] == '2') date = true;
            if (d[i] == '8' || d[i] == '7') time = true;
        }
        if (date && (s = rx_append("\\chdate "))) return s;
        if (time) {
            // The space after \chdate just ends the control word, so a second one is needed to
            // separate date and time.
            if (date && (s = rx_append(" "))) return s;
            if ((s = rx_append("\\chtime "))) return s;
        }
        return ST_OK;
    }
    if (sub == TK_DISP_PAGENUM) return rx_control(TK_PAGE_NUMBER);
    if (sub != TK_DISP_PARANUM) return ST_OK;
    uint8_t level = d[0] & PARANUM_LEVEL_MASK;
    // Level 0 turns style 0 into 254, level 1 into 253 and so on down; rx_end_heading picks the
    // attributes to remove by these numbers.
    if (level < RX_HEADINGS) {
        st->para.style += 254 - level;
        st->heading_used[level] = 1;
        st->heading_para = 1;
    }
    st->para_dirty = 1;
    // Written before the field's brace, since settings made inside the group would end with it.
    if (st->char_dirty) {
        rx_write_character_properties();
        st->char_dirty = 0;
    }
    const char* kind = st->numbering_style == 0 ? "autonumout" : st->numbering_style == 2 ? "autonumlgl" : "autonum";
    if ((s = rx_append("{\\field{\\*\\fldinst ")) || (s = rx_append(kind)) || (s = rx_append(" }{\\fldrslt ")))
        return s;
    // The number's text where the source has it is the field's shown result.
    const ParagraphNumber* p = (const ParagraphNumber*)d;
    // The level byte is counted in the token's length, so a length of 5 means 4 bytes of text. A
    // length of 0 or 1, or one too large for the field, falls back to the field's full size; a
    // zero byte still ends the text sooner.
    uint16_t n = g_rx_cc->token->length;
    uint32_t max = n > 1 && n - 1u < sizeof p->text ? n - 1u : (uint32_t)sizeof p->text;
    if (p->text[0] && (s = rx_append_escaped(p->text, max, ESC_BODY))) return s;
    return rx_append("}}");
}

void rx_end_heading()
{
    RtfWriterState* st = g_rx;
    CharacterSettings& c = st->chr;
    st->heading_para = 0;
    st->para_dirty = 1;
    c.font = st->saved_chr.font;
    c.size = st->saved_chr.size;
    // The style still holds the heading's number here and tells which attributes to take off, so
    // it is set to zero last.
    switch (st->para.style) {
    case 254: c.flags1 &= (uint8_t)~(CF_UL | CF_BOLD); break;
    case 253:
    case 252:
    case 250: c.flags1 &= (uint8_t)~CF_BOLD; break;
    case 251:
    case 249: c.flags1 &= (uint8_t)~CF_UL; break;
    default: c.flags1 &= (uint8_t)~CF_ITALIC; break;
    }
    st->char_dirty = 1;
    st->para.style = 0;
}

// ---- 217 miscellaneous, 253/4 hidden text ---------------------------------------------------------------------

static void hidden_toggle(uint8_t* mine, uint8_t other)
{
    RtfWriterState* st = g_rx;
    // Hidden text and comments share one character flag but are tracked apart. A comment that ends
    // inside hidden text leaves the flag set, because the other one is still open.
    if (!*mine) {
        st->chr.flags2 |= CF2_HIDDEN;
        rx_write_character_properties();
        *mine = 1;
        return;
    }
    *mine = 0;
    if (!other) {
        st->chr.flags2 &= (uint8_t)~CF2_HIDDEN;
        rx_write_character_properties();
    }
}

Status rx_hidden_toggle()
{
    hidden_toggle(&g_rx->hidden_text, g_rx->comment_hidden);
    return ST_OK;
}

Status rx_group_misc(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    switch (sub) {
    case TK_MISC_COND_EOP:
        st->cond_eop_lines = d[0];
        // While this is set, each paragraph flush keeps the paragraph with the next, until
        // keep_end_seen makes it drop the flag.
        st->keep_running = 1;
        st->para.flags |= PF_KEEPN;
        st->para_dirty = 1;
        break;
    case TK_MISC_COMMENT: hidden_toggle(&st->comment_hidden, st->hidden_text); break;
    case TK_MISC_LEADING: {
        const LeadingRecord* r = (const LeadingRecord*)d;
        int32_t l = rx_twips((uint16_t)r->between_lines);
        // Just the difference is added, so the old leading is replaced and not piled up: spacing
        // 260 with leading 20, changed to 40, becomes 280.
        st->para.line_spacing += l - st->leading;
        st->leading = l;
        st->para.space_after = st->leading_space_after = rx_twips((uint16_t)r->after_return);
        st->para_dirty = 1;
        break;
    }
    default: break;
    }
    return ST_OK;
}
