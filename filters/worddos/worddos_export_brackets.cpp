// worddos_export_brackets.cpp - the Word for DOS export's bracketed constructs: footnotes,
// running heads, boxes, tables and parallel columns, and generated-text codes.
#include <initializer_list>

#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"
#include "worddos_export.h"

// ---- notes, running heads, boxes, tables ------------------------------------------------------------

void dosexp_footnote(uint8_t sub, const uint8_t* d)
{
    // The route tells which end of a note this is: in the note stream the call closes the note, in
    // the main text it opens one, and inside a running head it does nothing.
    WxState* s = wx();
    if (s->route == WX_NOTE) {
        int16_t after = (int16_t)(s->note_spacing - s->note_line_spacing);
        if (after > 0) s->pa.space_after = after;
        dosexp_paragraph_end(false);
        dosexp_flush_char_run();
        // Taken after the paragraph end, so that the note's end position counts what that wrote.
        uint32_t rec[2] = {s->pos[WX_NOTE], s->note_ref_cp};
        dosexp_write_record(s->notes, rec, sizeof rec);
        s->note_count++;
        dosexp_recount();
        s->route = WX_MAIN;
        s->ch = s->ch_saved_note;
        s->pa = s->pa_saved_note;
        // Main text resumes just behind the reference mark, so it is in mid-paragraph and the
        // note's own paragraph end must not show in last_byte.
        s->para_start = 0;
        s->last_byte = WD_AUTO_NOTE;
        return;
    }
    if (s->route != WX_MAIN) return;
    // This can end the current section, so it comes before the reference position is taken.
    if (sub == TK_NOTE_ENDNOTE) dosexp_section()->flags |= SP_NOTES_AT_END;
    s = wx();
    s->note_ref_cp = s->pos[WX_MAIN] - WD_TEXT_START;
    bool automatic = !(d[0] & NOTE_CUSTOM_MARK);
    uint8_t mark = automatic ? (uint8_t)WD_AUTO_NOTE : d[1];
    if (!mark) mark = '*';
    CharProps* c = dosexp_chars();
    CharProps plain = *c;
    c->position = 12;
    // The mark is raised and cut to eight tenths, rounded down: 24 half points give 192 / 10 = 19.
    c->half_points = (uint8_t)(c->half_points * 8 / 10);
    if (automatic) c->flags |= CP_SPECIAL;
    CharProps raised = *c;
    dosexp_put_byte(mark);
    dosexp_flush_char_run();
    // The look from before the raise is what the closing call restores; the raised copy serves
    // only the mark, written once in the text and once at the head of the note, each time flushed
    // as a run of its own.
    s->ch_saved_note = plain;
    s->pa_saved_note = s->pa;
    s->route = WX_NOTE;
    s->ch = raised;
    dosexp_default_para(&s->pa);
    s->pa.style_code = 0x4E;
    s->pa.byte_2 = 0x1F;
    s->pa.line_spacing = s->note_line_spacing;
    dosexp_put_byte(mark);
    dosexp_flush_char_run();
    dosexp_default_chars(&s->ch);
    s->ch.style = (uint8_t)(plain.style & 0xFC);
}

static void release_slot(uint8_t sub)
{
    // Each stream is tested by itself, so a slot that got only some of its three files open can be
    // emptied too.
    WxSlot* slot = &wx()->slots[sub];
    for (HostFile** f : {&slot->text, &slot->chars, &slot->paras})
        if (*f) dosexp_file_close(f);
    slot->used = 0;
    slot->length = 0;
}

void dosexp_running_head(uint8_t sub, const uint8_t* d)
{
    WxState* s = wx();
    if (s->route == WX_HEAD) {
        // A head needs at least one paragraph: an empty one gets its end here, as does one whose
        // last line was left open.
        if (s->last_byte != WD_LF || s->slots[s->head_sub].length == 0) dosexp_paragraph_end(false);
        dosexp_flush_char_run();
        s->route = WX_MAIN;
        s->ch = s->ch_saved_head;
        s->pa = s->pa_saved_head;
        s->para_start = s->para_start_saved;
        s->last_byte = s->last_byte_saved;
        s->heads_waiting = 1;
        return;
    }
    if (s->route != WX_MAIN) return;
    // A discontinued head leaves the route at main, so the next call for the same sub would look
    // like a new head. The bit set below makes that call do nothing but clear it; sub 2, for
    // example, uses 0x04.
    if (s->head_discontinued & (1u << sub)) {
        s->head_discontinued = (uint8_t)(s->head_discontinued & ~(1u << sub));
        return;
    }
    uint8_t occurrence = d[0];
    // Done before the discontinue test, so that a replaced head and a discontinued one both lose
    // their earlier text.
    release_slot(sub);
    s = wx();
    if (occurrence == HF_DISCONTINUE) {
        s->head_discontinued |= (uint8_t)(1u << sub);
        return;
    }
    dosexp_flush_char_run();
    WxSlot* slot = &s->slots[sub];
    dosexp_open_temp(&slot->text);
    dosexp_open_temp(&slot->chars);
    dosexp_open_temp(&slot->paras);
    // The status is sticky, so an earlier failure stops the head here as well. The slot stays
    // unused and the route stays at main.
    if (s->status) return;
    slot->used = 1;
    slot->length = 0;
    s->ch_saved_head = s->ch;
    s->pa_saved_head = s->pa;
    s->para_start_saved = s->para_start;
    s->last_byte_saved = s->last_byte;
    dosexp_default_chars(&s->ch);
    s->ch.style = (uint8_t)(s->ch_saved_head.style & 0xFC);
    dosexp_default_para(&s->pa);
    // Bit 2 stands for odd pages and bit 4 for even ones, so 6 is both. Heads for even pages alone
    // do not get the first-page bit.
    uint8_t code = occurrence == HF_EVEN_PAGES ? 4 : occurrence == HF_ODD_PAGES ? 2 : 6;
    if (occurrence != HF_EVEN_PAGES && !s->no_first_page) code |= RH_FIRST;
    if (sub == TK_HF_FOOTER_A || sub == TK_HF_FOOTER_B) code |= RH_FOOTER;
    // In a running head's paragraph the borders field carries this code; dosexp_box keeps those
    // bits through PB_HEAD_MASK when a box opens inside a head.
    s->pa.borders = code;
    s->pa.align |= PP_RUNNING_HEAD;
    s->head_sub = sub;
    s->route = WX_HEAD;
    // Both restart together, since a slot's runs are counted from its own start and not from the
    // end of the head before it.
    s->pos[WX_HEAD] = s->char_flushed[WX_HEAD] = 0;
    s->para_start = 1;
}

void dosexp_box_options(uint8_t kind, const uint8_t* d)
{
    WxState* s = wx();
    if (kind >= 5) return;
    uint32_t sides = 0;
    if (d[2] & 0x0F) sides |= PB_BOTTOM;
    if (d[2] & 0xF0) sides |= PB_TOP;
    if (d[3] & 0x0F) sides |= PB_RIGHT;
    if (d[3] & 0xF0) sides |= PB_LEFT;
    // The low half of d[2] alone picks the line for all sides: with d[2] and d[3] both 0x22, all
    // four sides are set and the line value is 2.
    uint8_t style = d[2] & 0x0F;
    uint32_t line = style == 2 ? 2 : style == 5 ? 1 : style == 6 ? 3 : 0;
    // Bit 31 lets dosexp_box tell options that ask for no border from options that never came.
    s->box_borders[kind] = sides | line << PB_LINE_SHIFT | (uint32_t)(d[1] & 0x7F) << PB_SHADE_SHIFT | 0x80000000u;
    uint16_t spacing = dosexp_w16(d, 6);
    s->box_spacing[kind] = spacing ? dosexp_twips(spacing) : 0;
}

void dosexp_box(const uint8_t* d, uint8_t kind)
{
    WxState* s = wx();
    // The same call opens and closes a box. On closing, the paragraph ends while the frame is
    // still in force, and only then do the earlier properties return.
    if (s->in_box) {
        s->in_box = 0;
        dosexp_paragraph_end(false);
        s->pa = s->pa_saved_box;
        return;
    }
    // Word for DOS has no equations: the equation's text goes in a framed paragraph.
    if (kind == TK_BOX_EQUATION) report_loss(g_wxcc, ST_LEFT_OUT, 1, "equations (their text kept in a framed paragraph)");
    // Text already in the paragraph is ended before the frame is set, or it would be drawn inside
    // the box.
    if (!s->para_start) dosexp_paragraph_end(false);
    s->pa_saved_box = s->pa;
    const BoxRecord* b = (const BoxRecord*)d;
    uint32_t opts = kind < 5 ? s->box_borders[kind] : 0;
    // Options never given are 0 and yield four sides with line value 1; given but empty ones are
    // 0x80000000 and yield no frame.
    uint32_t frame = opts ? (opts & 0x7FFFFFFFu) : (PB_LEFT | PB_RIGHT | PB_TOP | PB_BOTTOM | 1u << PB_LINE_SHIFT);
    s->pa.borders = (s->pa.borders & PB_HEAD_MASK) | PB_KIND_SIDES | frame;
    s->pa.frame_width = dosexp_twips(b->width);
    s->pa.border_spacing = kind < 5 && s->box_spacing[kind] ? s->box_spacing[kind] : dosexp_twips(b->h_distance);
    s->in_box = 1;
}

void dosexp_end_cell(void)
{
    WxState* s = wx();
    // 0xFF means no cell is open, so a second call, such as the one from dosexp_columns_off after
    // the last cell, changes nothing.
    if (s->table_cell == 0xFF) return;
    uint8_t c = s->table_cell < WX_COLUMNS ? s->table_cell : (uint8_t)(WX_COLUMNS - 1);
    int16_t li = s->pa.left_indent, ri = s->pa.right_indent;
    // A cell past the defined columns keeps the indents in force.
    if (c < s->table_columns) {
        s->pa.left_indent = s->column_left[c];
        s->pa.right_indent = s->column_right[c];
    }
    s->pa.align |= PP_SIDE_BY_SIDE;
    // A cell's last line end is the cell's own end.
    uint8_t b = 0;
    // The byte is taken back only while no character run covers it yet; the position moves only if
    // the engine really removed it.
    if (s->last_byte == WD_NEW_LINE && s->route == WX_MAIN && s->pos[WX_MAIN] > s->char_flushed[WX_MAIN] &&
        !dosexp_or(dosexp_file_unwrite_byte(g_wxcc->output, &b)))
        s->pos[WX_MAIN]--, s->last_byte = 0;
    s->ending_cell = 1;
    dosexp_paragraph_end(false);
    s->ending_cell = 0;
    s->pa.left_indent = li;
    s->pa.right_indent = ri;
    s->table_cell = 0xFF;
}

void dosexp_table_definition(const uint8_t* d)
{
    WxState* s = wx();
    if (s->delay && !s->para_start) dosexp_paragraph_end(false);
    const TableDefinition* t = (const TableDefinition*)d;
    (void)t;
    uint16_t n = dosexp_w16(d, 2);
    // The column arrays hold WX_COLUMNS entries; further columns are left out.
    if (n > WX_COLUMNS) n = WX_COLUMNS;
    // Indents are measured from the text margins. With a left margin of 1440, a text width of 9360
    // and two columns of 4680 starting at 1440, the first gets indents 0 and 4680, the second 4680
    // and 0. Only the stored values are raised to 0; the running left edge keeps its sign.
    int32_t left = dosexp_twips(dosexp_w16(d, 22)) - s->se.left_margin;
    for (uint16_t i = 0; i < n; i++) {
        int32_t width = dosexp_twips(dosexp_w16(d, (uint16_t)(24 + 2 * i)));
        s->column_left[i] = (int16_t)(left < 0 ? 0 : left);
        int32_t right = s->se.column_width - left - width;
        s->column_right[i] = (int16_t)(right < 0 ? 0 : right);
        left += width;
    }
    s->table_columns = (uint8_t)n;
}

void dosexp_columns_definition(const uint8_t* d)
{
    WxState* s = wx();
    const ColumnDefinition* c = (const ColumnDefinition*)d;
    uint8_t n = c->count_flags & COLS_COUNT_MASK;
    if (c->count_flags & COLS_PARALLEL) {
        s->parallel = 1;
        // At most 24 columns are taken, each from a pair of edges. With a left margin of 1440 and
        // a text width of 9360, edges at 1440 and 5760 twips give indents 0 and 5040.
        s->table_columns = n < WX_COLUMNS && n < 24 ? n : 24;
        for (uint8_t i = 0; i < s->table_columns; i++) {
            s->column_left[i] = (int16_t)(dosexp_twips(c->edges[2 * i]) - s->se.left_margin);
            s->column_right[i] = (int16_t)(s->se.left_margin + s->se.column_width - dosexp_twips(c->edges[2 * i + 1]));
        }
        return;
    }
    s->parallel = 0;
    SectionProps* se = dosexp_section();
    s = wx();
    // Kept for dosexp_columns_off, which puts the single column's width back.
    s->saved_text_width = se->column_width;
    s->def_columns = n ? n : 1;
    // The first two columns stand for all: edges at 1440, 5400 and 6120 twips give a width of 3960
    // and a space of 720.
    s->def_column_width = n > 1 ? (int16_t)(dosexp_twips(c->edges[1]) - dosexp_twips(c->edges[0])) : se->column_width;
    s->def_column_space = n > 1 ? (int16_t)(dosexp_twips(c->edges[2]) - dosexp_twips(c->edges[1])) : se->column_space;
}

void dosexp_columns_on(void)
{
    WxState* s = wx();
    // Parallel columns become table cells made with paragraph indents; other columns change the
    // section itself.
    if (s->parallel) {
        s->in_table = 1;
        s->table_cell = 0;
        s->saved_left_indent = s->pa.left_indent;
        s->saved_right_indent = s->pa.right_indent;
        return;
    }
    // A section that already has several columns is left alone, and columns_on stays clear, so
    // that switching off undoes only what was set here.
    if (s->def_columns > 1 && s->se.columns <= 1) {
        SectionProps* se = dosexp_section();
        se->columns = wx()->def_columns;
        se->column_width = wx()->def_column_width;
        se->column_space = wx()->def_column_space;
        wx()->columns_on = 1;
    }
}

void dosexp_columns_off(void)
{
    WxState* s = wx();
    if (s->in_table) {
        // The last cell may still be open; it needs its column's indents before the outer ones
        // return.
        dosexp_end_cell();
        s->in_table = 0;
        s->pa.left_indent = s->saved_left_indent;
        s->pa.right_indent = s->saved_right_indent;
        return;
    }
    if (s->columns_on) {
        // Asking for the section first closes the columned text with its own properties, so the
        // reset applies only to what follows.
        SectionProps* se = dosexp_section();
        s = wx();
        se->columns = 1;
        se->column_width = s->saved_text_width;
        s->columns_on = 0;
    }
}

void dosexp_generated(uint8_t sub, const uint8_t* d)
{
    WxState* s = wx();
    char buf[200];
    uint8_t n = 0;
    // Appends what fits and drops the rest, keeping the last byte for the terminating zero.
    auto add = [&](const char* t) {
        while (*t && n < sizeof buf - 1) buf[n++] = *t++;
        buf[n] = 0;
    };
    switch (sub) {
    case TK_GEN_MARK_BEGIN:
        // The code goes before the entry and ';' after it, so that the entry's text is written
        // once; the blank ends the code for readers that show hidden text.
        add(".");
        // With 0x20 set, the low four bits pick a letter from 'j' on, so 2 gives ".l. "; otherwise
        // they count colons, so 3 gives ".c.::: ".
        buf[n++] = (d[0] & 0x20) ? (char)(0x6A + (d[0] & 0x0F)) : 'c';
        buf[n] = 0;
        add(".");
        if (!(d[0] & 0x20))
            for (uint8_t i = 0; i < (d[0] & 0x0F) && n < 40; i++) add(":");
        add(" ");
        dosexp_put_hidden(buf);
        s->capturing = 1;
        break;
    case TK_GEN_MARK_END:
        if (!s->capturing) break;
        s->capturing = 0;
        dosexp_put_hidden(";");
        break;
    case TK_GEN_DEFINE: {
        // The letter written here is kept in region_letter, from which dosexp_end_region builds
        // the matching end line.
        uint8_t kind = d[0] & 0x30;
        if (kind == 0x10) add(".Begin Index."), s->region_letter = 'I';
        else if (kind == 0x20) {
            char l[2] = {(char)('J' + (d[0] & 0x0F)), 0};
            add(".Begin Table "), add(l), add("."), s->region_letter = (uint8_t)l[0];
        } else if (kind == 0x30) {
            char l[2] = {(char)('S' + (d[0] & 0x0F)), 0};
            add("The Table of Authorities "), add(l), add("."), s->region_letter = (uint8_t)l[0];
        } else {
            add(".Begin Table C."), s->region_letter = 'C';
        }
        dosexp_put_hidden(buf);
        break;
    }
    case TK_GEN_INDEX_ENTRY: {
        const IndexEntry* e = (const IndexEntry*)d;
        add(".i.");
        char h[64], sh[66];
        g_wxsv->copy_text(h, e->heading, sizeof h - 1);
        h[sizeof h - 1] = 0;
        add(h);
        if (e->subheading[0]) {
            g_wxsv->copy_text(sh, e->subheading, sizeof sh - 1);
            sh[sizeof sh - 1] = 0;
            add(":"), add(sh);
        }
        add(";");
        dosexp_put_hidden(buf);
        break;
    }
    case TK_GEN_TOA_ENTRY:
        // An entry without bit 0x20 leaves hidden text switched on; the next call only switches it
        // off. The run is flushed before either change, so that text already written keeps its
        // look.
        if (s->toa_open) {
            dosexp_flush_char_run();
            s->ch.flags = (uint8_t)(s->ch.flags & ~CP_HIDDEN);
            s->toa_open = 0;
            break;
        }
        {
            char l[2] = {(char)('s' + (d[0] & 0x0F)), 0};
            char t[56];
            g_wxsv->copy_text(t, (const char*)d + 1, sizeof t - 1);
            t[sizeof t - 1] = 0;
            add("."), add(l), add("."), add(t), add(";");
            dosexp_put_hidden(buf);
            if (!(d[0] & 0x20)) {
                dosexp_flush_char_run();
                s->ch.flags |= CP_HIDDEN;
                s->toa_open = 1;
            }
        }
        break;
    case TK_GEN_SUBDOC:
    case TK_GEN_SUBDOC_BEGIN: {
        char f[81];
        g_wxsv->copy_text(f, (const char*)d + 1, sizeof f - 1);
        f[sizeof f - 1] = 0;
        add(".D."), add(f);
        dosexp_put_hidden(buf);
        dosexp_paragraph_end(false);
        // A lone subdocument code is closed at once; a begun one waits for TK_GEN_SUBDOC_END.
        if (sub == TK_GEN_SUBDOC) {
            dosexp_put_hidden(".D.");
            dosexp_paragraph_end(false);
        }
        break;
    }
    case TK_GEN_SUBDOC_END:
        dosexp_put_hidden(".D.");
        dosexp_paragraph_end(false);
        break;
    default: break;
    }
}

void dosexp_end_region(void)
{
    WxState* s = wx();
    if (!s->region_letter) return;
    char buf[64] = {0};
    uint8_t l = s->region_letter;
    // Cleared at once, so a second end writes nothing.
    s->region_letter = 0;
    // 'I' is tested first because it too sorts before 'S'. 'K' gives ".End Table K."; the longest
    // line has 38 characters, and the zeroed buffer ends it.
    const char* a = l == 'I' ? ".End Index." : l < 'S' ? ".End Table " : "The End of the Table of Authorities ";
    uint8_t n = 0;
    while (*a) buf[n++] = *a++;
    if (l != 'I') buf[n++] = (char)l, buf[n++] = '.';
    dosexp_put_hidden(buf);
    dosexp_paragraph_end(false);
}
