// wordstar_export_dots.cpp - WordStar export: the handlers that write dot commands and embedded
// records: page layout, margins, tabs, spacing, fonts, columns, headers, footers, notes, comments,
// index and contents entries, page numbers, the date and the document summary.
#include <string.h>

#include "date_template.h"
#include "loss_report.h"
#include "token_records.h"
#include "wordstar_export.h"

// ---- dot lines ------------------------------------------------------------------------------------

static void dot_text(const char* text) { ws_out_put_text(text, 80); }

// ".XX" and a number, alone on a line.
static void dot_number(const char* command, int32_t value)
{
    // Body text still in the line buffer is flushed first, so the command cannot land inside it;
    // the closing ws_out_begin_dot_line keeps later text off the command's line.
    ws_out_flush_output();
    ws_out_begin_dot_line();
    dot_text(command);
    ws_out_put_number(value);
    ws_out_begin_dot_line();
}

static void dot_line(const char* command)
{
    ws_out_flush_output();
    ws_out_begin_dot_line();
    dot_text(command);
    ws_out_begin_dot_line();
}

// True only when no region bit at all is set. The dispatcher uses it to drop page layout commands
// that arrive inside a header, footer, note or comment.
static bool no_region(void) { return ws_out.st->region_flags == 0; }

// A width change met inside a line is written at the start of the next one: a dot command there
// would end the paragraph in the middle.
static void width_command(void)
{
    WsExportState* st = ws_out.st;
    if (st->pending || !(st->line_flags & WXL_LINE_START)) {
        st->width_due = 1;
        return;
    }
    // The value about to be written is the newest one, so a change still waiting from an earlier
    // line is settled too.
    st->width_due = 0;
    // char_width is in 1/1200 inch and the command gets a tenth of that: 120 gives ".CW 12".
    dot_number(".CW ", st->char_width / 10);
}

void ws_out_write_due_width(void)
{
    // The width is read now, not when the change was met, so several changes inside one line end
    // in a single command with the last value. The flag is cleared before writing, so a nested
    // call would find nothing due.
    if (!ws_out.st->width_due) return;
    ws_out.st->width_due = 0;
    dot_number(".CW ", ws_out.st->char_width / 10);
}

// Reads a little-endian word at a byte offset, so 0x78 0x00 gives 120. There is no length check:
// the caller must know that the token carries both bytes.
static uint16_t data16(uint16_t offset)
{
    return (uint16_t)(ws_out.tk->data[offset] | ws_out.tk->data[offset + 1] << 8);
}

// Records and notes are written straight to the output while one is open.
void ws_out_update_direct(void)
{
    WsExportState* st = ws_out.st;
    // Call this after each change of the note or comment bit. Both bits are weighed together, so
    // closing a comment inside an open note leaves direct writing on. Below WS_LEVEL_5 a comment
    // is a ".." line and not a record, so it does not count here.
    bool record = (st->region_flags & WXR_NOTE) || ((st->region_flags & WXR_COMMENT) && st->ws_level >= WS_LEVEL_5);
    if (record) st->line_flags |= WXL_DIRECT;
    else st->line_flags &= (uint16_t)~WXL_DIRECT;
}

static void count(uint16_t* n)
{
    // Stops at 65535: wrapping to 0 would make the report pass over a loss that did happen.
    if (*n < 0xFFFF) ++*n;
}

// What a region the format has no place for takes with it, by kind (a region inside one already
// left out goes with it uncounted).
static void count_left_out(uint8_t code, uint8_t sub)
{
    WsExportState* st = ws_out.st;
    switch (code) {
    case TK_GROUP_NOTE: count(sub == TK_NOTE_ENDNOTE ? &st->left_out.endnotes : &st->left_out.footnotes); break;
    case TK_GROUP_MISC: count(&st->left_out.comments); break;
    // Only the group's subcodes above TK_HF_FOOTER_B come this way; the dispatcher sends real
    // headers and footers to header_footer.
    case TK_GROUP_HF: count(&st->left_out.watermarks); break;
    case TK_GROUP_GEN: count(&st->left_out.authorities); break;
    case TK_GROUP_BOX:
        if (sub == TK_BOX_EQUATION) count(&st->equations_left_out);
        else if (sub == TK_BOX_TEXT || sub == TK_BOX_TABLE || sub == TK_BOX_USER) count(&st->boxes_left_out);
        break;  // a figure's picture is reported where it is left out; lines hold nothing
    default: break;
    }
}

void ws_out_report_left_out(void)
{
    WsExportState* st = ws_out.st;
    report_region_losses(ws_out.cc, &st->left_out);
    if (st->boxes_left_out) report_loss(ws_out.cc, ST_LEFT_OUT, st->boxes_left_out, "text boxes left out");
    if (st->equations_left_out) report_loss(ws_out.cc, ST_LEFT_OUT, st->equations_left_out, "equations left out");
}

// A bracket whose text is not written: its opening token pushes it, the same token again pops it.
static void suppress_bracket(uint8_t code, uint8_t sub)
{
    WsExportState* st = ws_out.st;
    // Only the innermost bracket is compared. A text box, a footnote in it, the footnote token
    // again and the box token again take the depth through 1, 2, 1, 0, and only the box is
    // counted. A token equal to the top always closes, so a region cannot nest directly in its own
    // kind.
    if (st->suppress_depth && st->suppress_code[st->suppress_depth - 1] == code &&
        st->suppress_sub[st->suppress_depth - 1] == sub) {
        // Popping leaves the arrays as they are; entries at or above suppress_depth have no
        // meaning.
        st->suppress_depth--;
    } else if (st->suppress_depth < sizeof st->suppress_code) {
        if (!st->suppress_depth) count_left_out(code, sub);
        st->suppress_code[st->suppress_depth] = code;
        st->suppress_sub[st->suppress_depth] = sub;
        st->suppress_depth++;
    }
    // The flag follows the depth, so writing resumes only when the outermost bracket has closed.
    if (st->suppress_depth) st->line_flags |= WXL_SUPPRESS;
    else st->line_flags &= (uint16_t)~WXL_SUPPRESS;
}

// ---- page layout ------------------------------------------------------------------------------------

static void margins(void)
{
    WsExportState* st = ws_out.st;
    LeftRightMargins* m = (LeftRightMargins*)ws_out.tk->data;
    // Falls back to 120, a tenth of an inch, so that the divisions below never divide by zero.
    uint16_t cw = st->char_width ? st->char_width : 120;
    uint16_t k = (uint16_t)(m->left / cw);
    if ((int32_t)k - st->left_margin != st->page_offset) {
        uint16_t offset, left;
        // The left margin in columns is split between page offset and left margin, with at most 8
        // going to the offset. At 120 per column, 600 gives 5 columns, so offset 5 and margin 1;
        // 1200 gives 10, so offset 8 and margin 2.
        if (k < 9) {
            offset = k;
            left = 1;
        } else {
            offset = 8;
            left = (uint16_t)(k - 8);
        }
        // Below WS_LEVEL_DOT no .LM is written, so the whole indent goes into one .PO: offset 8
        // and margin 2 become ".PO 10". Both parts are still stored, because tabs and the right
        // margin are worked out from them.
        if (st->ws_level >= WS_LEVEL_DOT) {
            if (offset != st->page_offset) {
                st->page_offset = offset;
                dot_number(".PO ", offset);
            }
            st->left_margin = left;
            dot_number(".LM ", left);
        } else {
            st->page_offset = offset;
            st->left_margin = left;
            dot_number(".PO ", offset + left);
        }
    }
    uint16_t r = (uint16_t)(m->right / cw);
    if (r != st->right_distance) {
        st->right_distance = r;
        // .RM is a column counted from the page offset, while right_distance is counted from the
        // right paper edge. Paper of 85 columns, distance 10 and offset 8 give ".RM 67". The
        // distance is remembered even where no command is written.
        if (st->ws_level >= WS_LEVEL_DOT) dot_number(".RM ", (int32_t)st->paper_width - r - st->page_offset);
    }
}

static void tab_set(void)
{
    WsExportState* st = ws_out.st;
    const TabSetRecord* t = (const TabSetRecord*)ws_out.tk->data;
    uint16_t cw = st->char_width ? st->char_width : 120;
    uint8_t n = 0;
    for (uint8_t i = 0; i < TABSET_STOPS; ++i) {
        uint16_t p = t->pos[i];
        if (p == TABSET_NO_STOP) break;
        int32_t k;
        // Absolute stops lose the page offset: 1800 at 120 per column is 15, and offset 8 leaves
        // 7. Other stops are moved by the left margin and by the record's base: position 2400,
        // margin 2 and base 1200 give 20 + 2 - 10 = 12. A margin of 0 or 1 has one column taken
        // off again, so margin 1 adds nothing.
        if (t->base == TABSET_ABSOLUTE) k = p / cw - st->page_offset;
        else k = p / cw + st->left_margin - (st->left_margin < 2 ? 1 : 0) - t->base / 120;
        // Stops outside columns 1 to 149 are skipped without using up a place, so the kept stops
        // stay adjacent in the table.
        if (k <= 0 || k >= 150) continue;
        uint8_t nib = tabset_stop_kind(t, i);
        st->tab_columns[n] = (uint16_t)k;
        // The dot leader bit wins over the low two bits. Kind 3 is kept only above WS_LEVEL_5 and
        // is the only kind marked on the .TB line, with '#'; kind 4 is recorded in the table
        // alone.
        st->tab_kinds[n] = (nib & TABSTOP_DOT_LEADER) ? 4 : (st->ws_level > WS_LEVEL_5 && (nib & 3) == 3) ? 3 : 0;
        n++;
    }
    // The rest of the table is filled with the end value, so that stops of a longer earlier set do
    // not survive a shorter one.
    for (uint8_t i = n; i < WS_TAB_COLUMNS; ++i) {
        st->tab_columns[i] = WS_TAB_END;
        st->tab_kinds[i] = WS_TAB_END;
    }
    // The table is filled before this return, so lower levels have the stops in the state although
    // no .TB is written for them.
    if (st->ws_level < WS_LEVEL_5) return;
    ws_out_flush_output();
    ws_out_begin_dot_line();
    dot_text(".TB");
    for (uint8_t i = 0; i < n; ++i) {
        ws_out_write_direct(' ');
        if (st->tab_kinds[i] == 3) ws_out_write_direct('#');
        ws_out_put_number(st->tab_columns[i]);
    }
    ws_out_write_direct(' ');
    ws_out_begin_dot_line();
}

static void justification(uint8_t mode)
{
    WsExportState* st = ws_out.st;
    // Read before the flags are cleared: it tells whether an .OC ON is in force and has to be
    // ended with .OC OFF.
    bool centring = (st->align_flags & WXA_CENTRING) != 0;
    switch (mode) {
    case JUSTIFY_FULL:
        if (st->ws_level >= WS_LEVEL_DOT) {
            if (centring && st->ws_level >= WS_LEVEL_5) dot_line(".OC OFF");
            dot_line(".OJ ON");
        }
        st->align_flags &= (uint16_t)~(WXA_CENTRING | WXA_CENTRE | WXA_RIGHT);
        break;
    case JUSTIFY_CENTER:
        // Below WS_LEVEL_5 centring is only a flag in align_flags and no command goes out; from
        // WS_LEVEL_5 on, .OC ON is written and WXA_CENTRING remembers that it must be switched
        // off.
        if (st->ws_level < WS_LEVEL_5) {
            st->align_flags |= WXA_CENTRE;
        } else {
            dot_line(".OC ON");
            st->align_flags |= WXA_CENTRING;
        }
        break;
    case JUSTIFY_LEFT:
    case JUSTIFY_RIGHT:
        // Right alignment gets no command of its own: it is written like left, with .OJ OFF, and
        // differs only in the WXA_RIGHT flag set below.
        if (st->ws_level >= WS_LEVEL_DOT) {
            if (centring && st->ws_level >= WS_LEVEL_5) dot_line(".OC OFF");
            dot_line(".OJ OFF");
        }
        st->align_flags &= (uint16_t)~(WXA_CENTRING | WXA_CENTRE | WXA_RIGHT);
        if (mode == JUSTIFY_RIGHT) st->align_flags |= WXA_RIGHT;
        break;
    default: break;
    }
}

static void page_size(void)
{
    WsExportState* st = ws_out.st;
    const PageSizeRecord* p = (const PageSizeRecord*)ws_out.tk->data;
    if (st->ws_level >= WS_LEVEL_DOT) {
        // Orientation is written only when it changes; a landscape value other than 0 or 1 leaves
        // the present one in force.
        if (p->landscape == 1 && st->landscape != 1) {
            st->landscape = 1;
            dot_line(".PR OR=L");
        } else if (p->landscape == 0 && st->landscape == 1) {
            st->landscape = 0;
            dot_line(".PR OR=P");
        }
        uint16_t cw = st->char_width ? st->char_width : 120;
        // A width of 10200 at 120 per column gives 85 columns, which is also the fallback for a
        // width of zero.
        uint16_t width = (uint16_t)(p->width / cw);
        st->paper_width = width ? width : 85;
        // A new paper size resets the right distance to 10 columns, and .RM is written at once to
        // match. margins() later compares against this value and writes only a difference.
        st->right_distance = 10;
        dot_number(".RM ", (int32_t)st->paper_width - st->right_distance - st->page_offset);
    }
    // A line is taken as 200 units, six to the inch, so 13200 gives 66 lines. A height that comes
    // to no lines also becomes 66.
    uint16_t lines = (uint16_t)(p->height / 200);
    if (!lines) lines = 66;
    if (lines != st->page_length) {
        st->page_length = lines;
        dot_number(".PL ", lines);
    }
}

static void line_numbering(void)
{
    WsExportState* st = ws_out.st;
    uint8_t flags = ws_out.tk->data[0];
    ws_out_flush_output();
    ws_out_begin_dot_line();
    dot_text(".L# ");
    if (flags & LINENUM_ON) {
        ws_out_write_direct((flags & LINENUM_RESTART_PAGE) ? 'P' : 'D');
        ws_out_put_number(flags & LINENUM_INTERVAL_MASK);
        ws_out_write_direct(',');
        uint16_t cw = st->char_width ? st->char_width : 120;
        // The distance follows the flags byte, hence offset 1; it is turned into columns with the
        // current character width.
        int32_t k = data16(1) / cw;
        if ((int8_t)(k - st->left_margin - st->page_offset) <= -4) k = 4;
        ws_out_put_number(k);
    } else {
        ws_out_write_direct('0');
    }
    ws_out_begin_dot_line();
}

static void columns_on(bool on)
{
    WsExportState* st = ws_out.st;
    if (st->ws_level < WS_LEVEL_5) {
        // Without column commands at this level, starting columns writes nothing and ending them
        // becomes a hard page break.
        if (!on) ws_out_write_hard_page();
        return;
    }
    if (on) {
        // The body's right distance is put aside until the columns end. column_width, column_count
        // and column_gap must already have been set by define_columns.
        st->saved_right_distance = st->right_distance;
        // Clamped at 0, since the unsigned difference would wrap when a column is wider than the
        // paper.
        st->right_distance = (uint16_t)(st->paper_width > st->column_width ? st->paper_width - st->column_width : 0);
        dot_number(".RM ", st->column_width);
        ws_out_begin_dot_line();
        dot_text(".CO ");
        ws_out_put_number(st->column_count);
        ws_out_write_direct(',');
        ws_out_put_number(st->column_gap);
        ws_out_begin_dot_line();
        st->line_flags |= WXL_COLUMNS;
    } else {
        // Three different tokens can end columns; once the first has done so, a further one finds
        // the flag clear and writes nothing.
        if (!(st->line_flags & WXL_COLUMNS)) return;
        dot_line(".CO");
        st->line_flags &= (uint16_t)~WXL_COLUMNS;
        st->right_distance = st->saved_right_distance;
        dot_number(".RM ", (int32_t)st->paper_width - st->right_distance - st->page_offset);
    }
}

static void define_columns(void)
{
    WsExportState* st = ws_out.st;
    const ColumnDefinition* c = (const ColumnDefinition*)ws_out.tk->data;
    uint16_t cw = st->char_width ? st->char_width : 120;
    uint8_t n = c->count_flags & COLS_COUNT_MASK;
    st->column_count = n > 8 ? 8 : n;
    // The first column and the first gap stand for all of them. Edges 1200, 4800 and 5400 at 120
    // per column give a width of 30 and a gap of 5.
    st->column_width = (uint16_t)((uint16_t)(c->edges[1] - c->edges[0]) / cw);
    st->column_gap = (uint16_t)((uint16_t)(c->edges[2] - c->edges[1]) / cw);
}

// ---- headers and footers ----------------------------------------------------------------------------

static void header_footer(uint8_t sub)
{
    WsExportState* st = ws_out.st;
    bool footer = sub == TK_HF_FOOTER_A || sub == TK_HF_FOOTER_B;
    uint16_t flag = footer ? WXR_FOOTER : WXR_HEADER;
    uint8_t occurrence = ws_out.tk->data[0];
    // The same token opens and closes, and the region bit tells which is meant. The A and B kinds
    // share one bit for headers and one for footers.
    if (st->region_flags & flag) {  // the closing token of the bracket
        st->region_flags &= (uint16_t)~(flag | WXR_ODD | WXR_EVEN | WXR_SECOND_LINE | WXR_THIRD_LINE);
        ws_out_restore_line_buffer();
        ws_out_begin_dot_line();
        return;
    }
    // An inner token is ignored both times it comes, at its opening and at its closing, so the
    // outer region's flags and the saved body line stay untouched.
    if (st->region_flags & (WXR_HEADER | WXR_FOOTER | WXR_NOTE)) return;  // one region at a time
    st->region_flags &= (uint16_t)~(WXR_ODD | WXR_EVEN);
    if (st->ws_level >= WS_LEVEL_5 && occurrence == HF_ODD_PAGES) st->region_flags |= WXR_ODD;
    if (st->ws_level >= WS_LEVEL_5 && occurrence == HF_EVEN_PAGES) st->region_flags |= WXR_EVEN;
    const char* parity = (st->region_flags & WXR_ODD) ? "O" : (st->region_flags & WXR_EVEN) ? "E" : "";
    // The body line may be half built when the token arrives; it is put aside here and brought
    // back by the closing branch above.
    ws_out_save_line_buffer();
    ws_out_begin_dot_line();
    dot_text(footer ? ".FO" : ".HE");
    dot_text(parity);
    // A normal header leaves its line open after the blank for the text that follows. A
    // discontinued one is written as a bare command, and from WS_LEVEL_DOT on the second and third
    // lines are emptied as well.
    if (occurrence != HF_DISCONTINUE) {
        ws_out_write_direct(' ');
    } else {
        ws_out_begin_dot_line();
        if (st->ws_level >= WS_LEVEL_DOT) {
            dot_text(footer ? ".F2" : ".H2");
            dot_text(parity);
            ws_out_begin_dot_line();
            dot_text(footer ? ".F3" : ".H3");
            dot_text(parity);
            ws_out_begin_dot_line();
        }
    }
    // Set for a discontinued header too, because its closing token has to find the bit and restore
    // the body line.
    st->region_flags |= flag;
}

// ---- notes and comments -----------------------------------------------------------------------------

static void note(uint8_t sub)
{
    WsExportState* st = ws_out.st;
    // Notes go through the suppress stack where the format has no record for them or an enclosing
    // region is left out. An open note is exempt, so its closing token always reaches the branch
    // that completes the record.
    if (st->ws_level < WS_LEVEL_5 || ((st->line_flags & WXL_SUPPRESS) && !(st->region_flags & WXR_NOTE))) {
        suppress_bracket(TK_GROUP_NOTE, sub);
        return;
    }
    if (st->region_flags & WXR_NOTE) {
        // The last text of the note must be in the output before the length word is patched, and
        // direct writing is ended only after that.
        ws_out_flush_output();
        ws_out_patch_length(st->record_start);
        st->region_flags &= (uint16_t)~(WXR_NOTE | WXR_SECOND_LINE | WXR_THIRD_LINE);
        ws_out_update_direct();
        return;
    }
    // The body text before the note is flushed while the region bit is still clear, so it stays
    // outside the record.
    ws_out_flush_output();
    st->region_flags |= WXR_NOTE;
    ws_out_update_direct();
    ws_out_write_direct(WS_RECORD);
    // Taken after the record byte, so it points at the length word itself. The zero is a
    // placeholder until the note closes.
    st->record_start = ws_out_tell();
    ws_out_write_word(0);
    const NoteRecord* r = (const NoteRecord*)ws_out.tk->data;
    uint8_t mark = (uint8_t)(r->number & 0xFF);
    uint8_t kind = WS_MARK_AUTOMATIC;
    if (r->flags & NOTE_CUSTOM_MARK) {
        // A custom mark keeps only the low byte of the number: 'B' and 'b' get their own kinds,
        // while a digit or any other byte is replaced by '*'.
        if (mark >= 'A' && mark <= 'Z') kind = WS_MARK_CUSTOM_CAPITAL;
        else if (mark >= 'a' && mark <= 'z') kind = WS_MARK_CUSTOM_SMALL;
        else {
            kind = WS_MARK_CUSTOM_OTHER;
            mark = '*';
        }
    }
    uint8_t type = sub == TK_NOTE_ENDNOTE ? WS_REC_ENDNOTE : WS_REC_FOOTNOTE;
    static const uint8_t HEAD[4] = {1, 0, WS_NOTE_TEXT_START, 0x80};
    ws_out_write_direct(type);
    for (uint8_t b : HEAD) ws_out_write_direct(b);
    ws_out_write_direct(kind);
    ws_out_write_direct(WS_RECORD);
    // The length counts what follows this word: type 1, zeros 4, kind 1, the repeated length 2 and
    // the closing record byte 1, together 9. Adding or removing a byte means changing both copies.
    ws_out_write_word(9);
    ws_out_write_direct(type);
    for (int i = 0; i < 4; ++i) ws_out_write_direct(0);
    ws_out_write_direct(kind);
    ws_out_write_word(9);
    ws_out_write_direct(WS_RECORD);
    // An automatic number has no mark character, so only the blank follows the inner record.
    if (kind != WS_MARK_AUTOMATIC) ws_out_write_direct(mark);
    ws_out_write_direct(' ');
}

static void comment(void)
{
    WsExportState* st = ws_out.st;
    // Inside a region that is left out, the comment's two tokens are pushed and popped on the
    // suppress stack, so they cannot open a record there.
    if ((st->line_flags & WXL_SUPPRESS)) {
        suppress_bracket(TK_GROUP_MISC, TK_MISC_COMMENT);
        return;
    }
    bool open = (st->region_flags & WXR_COMMENT) != 0;
    if (st->ws_level >= WS_LEVEL_5) {
        // Done for both tokens: on opening it puts the body text ahead of the record, on closing
        // it puts the last comment text inside it before the length is patched.
        ws_out_flush_output();
        if (!open) {
            st->region_flags |= WXR_COMMENT;
            ws_out_update_direct();
            ws_out_write_direct(WS_RECORD);
            st->comment_start = ws_out_tell();
            ws_out_write_word(0);
            ws_out_write_direct(WS_REC_COMMENT);
            ws_out_write_direct(ws_out.tk->data[0]);
            for (int i = 0; i < 3; ++i) ws_out_write_direct(0);
            ws_out_write_direct(WS_MARK_COMMENT);
        } else {
            ws_out_patch_length(st->comment_start);
            st->region_flags &= (uint16_t)~WXR_COMMENT;
            ws_out_update_direct();
        }
        return;
    }
    // There is one saved copy of the line buffer, and an open header or footer has the body line
    // in it; a second save would overwrite that line.
    if (st->region_flags & (WXR_HEADER | WXR_FOOTER)) return;
    if (!open) {
        ws_out_save_line_buffer();
        ws_out_begin_dot_line();
        dot_text(".. ");
        st->region_flags |= WXR_COMMENT;
    } else {
        st->region_flags &= (uint16_t)~WXR_COMMENT;
        ws_out_restore_line_buffer();
        ws_out_begin_dot_line();
    }
}

// ---- index, contents, date, summary -------------------------------------------------------------------

static uint16_t bounded_length(const char* text, uint16_t max)
{
    // Needs no terminator: it stops at max if there is no zero byte before it.
    uint16_t n = 0;
    while (n < max && text[n]) ++n;
    return n;
}

static void index_entry(void)
{
    WsExportState* st = ws_out.st;
    const IndexEntry* e = (const IndexEntry*)ws_out.tk->data;
    uint16_t h = bounded_length(e->heading, sizeof e->heading - 1);
    uint16_t s = bounded_length(e->subheading, sizeof e->subheading - 1);
    // At WS_LEVEL_DOT the entry is an .IX line, from WS_LEVEL_5 on an embedded record; below both
    // nothing is written.
    if (st->ws_level == WS_LEVEL_DOT) {
        ws_out_flush_output();
        ws_out_begin_dot_line();
        dot_text(".IX ");
        ws_out_put_text(e->heading, h);
        if (s) {
            ws_out_write_direct(',');
            ws_out_put_text(e->subheading, s);
        }
        ws_out_begin_dot_line();
    } else if (st->ws_level >= WS_LEVEL_5) {
        if (st->line_flags & WXL_SUPPRESS) return;
        ws_out_flush_output();
        // The 4 stands for the type byte, the repeated length word and the closing record byte.
        // "cats" with the subheading "black" gives 4 + 5 + 1 for the comma + 4 = 14.
        uint16_t length = (uint16_t)(h + s + (s ? 1 : 0) + 4);
        ws_out_write_direct(WS_RECORD);
        ws_out_write_word(length);
        ws_out_write_direct(WS_REC_INDEX);
        // Control bytes become blanks instead of being dropped, so the number of bytes still
        // agrees with the length already written.
        for (uint16_t i = 0; i < h; ++i)
            ws_out_write_direct((uint8_t)e->heading[i] < ' ' ? ' ' : (uint8_t)e->heading[i]);
        if (s) {
            ws_out_write_direct(',');
            for (uint16_t i = 0; i < s; ++i)
                ws_out_write_direct((uint8_t)e->subheading[i] < ' ' ? ' ' : (uint8_t)e->subheading[i]);
        }
        ws_out_write_word(length);
        ws_out_write_direct(WS_RECORD);
    }
}

static void raw_text(const char* text)
{
    for (; *text; ++text) ws_out_direct_bytes((const uint8_t*)text, 1);
}

static void contents_mark(bool begin)
{
    WsExportState* st = ws_out.st;
    if (st->ws_level < WS_LEVEL_DOT || ws_out.tk->data[0] >= 16 || (st->line_flags & WXL_DIRECT) || st->region_flags) {
        // The end token flushes the body line even when no .TC line is made for it.
        if (!begin) ws_out_flush_output();
        return;
    }
    // The .TC line is written straight out while the body line that holds the same text waits in
    // the line buffer; the body line's column is left as it is.
    if (begin) {
        if (st->line_flags & WXL_TOC_MARK) return;
        // When the output stands inside a line, that line is ended first, since a dot command must
        // begin in the first column.
        if (!(st->line_flags & WXL_LINE_START)) raw_text("\r\n");
        raw_text(".TC ");
        st->line_flags |= WXL_TOC_MARK;
    } else {
        if (st->line_flags & WXL_TOC_MARK) {
            st->line_flags &= (uint16_t)~WXL_TOC_MARK;
            raw_text("\t#\r\n");
            // The raw line end went past the line writers, so the flag is set by hand to tell them
            // that the output is at a line start again.
            st->line_flags |= WXL_LINE_START;
        }
        // Only now, with the .TC line ended, may the waiting body line go out behind it.
        ws_out_flush_output();
    }
}

static void date(void)
{
    char out[160];
    // Without options there is no date to hand over, and the template is expanded with a null
    // pointer.
    const DateStamp* now = ws_out.cc->options ? &ws_out.cc->options->now : nullptr;
    size_t n = expand_date_template((const char*)ws_out.tk->data, sizeof(DateFormat), now, out, sizeof out);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = (uint8_t)out[i];
        if (b >= ' ' && b < 0x7F) ws_out_put_byte(b, true);
    }
}

// A summary text written byte by byte with a new comment line at the first blank after 70 columns.
static void summary_wrapped(const char* label, const char* text, uint16_t max)
{
    WsExportState* st = ws_out.st;
    ws_out_begin_dot_line();
    dot_text(label);
    // The label counts towards the 70 columns, so a text behind "Abstract: " starts at 10.
    uint16_t line = (uint16_t)(strlen(label));
    for (uint16_t i = 0; i < max && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        // An extended character takes four bytes, the mark and three more. Moving i by 3, with the
        // loop's own step, skips them all, and nothing is written for it.
        if (b == EXT_CHAR_MARK && i + 3 < max) {
            i = (uint16_t)(i + 3);
            continue;
        }
        // The blank at the break is dropped, since the line end takes its place. A text without
        // blanks is not broken, however long.
        if (b == ' ' && line > 70) {
            st->line_flags &= (uint16_t)~WXL_LINE_START;
            ws_out_begin_dot_line();
            line = 0;
            continue;
        }
        ws_out_write_direct(b < ' ' || b >= 0x7F ? ' ' : b);
        line++;
    }
    // Text now stands on this line, so the next ws_out_begin_dot_line must not take the output to
    // be at a line start.
    st->line_flags &= (uint16_t)~WXL_LINE_START;
}

static void summary_plain(const char* label, const char* text, uint16_t max)
{
    ws_out_begin_dot_line();
    dot_text(label);
    ws_out_put_text(text, max);
    ws_out.st->line_flags &= (uint16_t)~WXL_LINE_START;
}

static void summary(void)
{
    WsExportState* st = ws_out.st;
    const SummaryRecord* r = (const SummaryRecord*)ws_out.tk->data;
    ws_out_flush_output();
    uint16_t saved = st->region_flags;
    // The comment bit is set by hand, without ws_out_update_direct, which from WS_LEVEL_5 on would
    // switch to record writing. The summary is meant as comment lines, so WXL_DIRECT is also off
    // until the end.
    st->region_flags |= WXR_COMMENT;
    bool direct = (st->line_flags & WXL_DIRECT) != 0;
    st->line_flags &= (uint16_t)~WXL_DIRECT;
    summary_plain("Creation Date: ", r->created, sizeof r->created);
    summary_plain("Document Name: ", r->title, sizeof r->title);
    summary_plain("Document Type: ", r->doc_type, sizeof r->doc_type);
    summary_wrapped("Subject: ", r->subject, sizeof r->subject);
    summary_plain("Author: ", r->author, sizeof r->author);
    summary_plain("Typist: ", r->typist, sizeof r->typist);
    summary_wrapped("Abstract: ", r->abstract, sizeof r->abstract);
    summary_wrapped("Account: ", r->account, sizeof r->account);
    summary_wrapped("Keywords: ", r->keywords, sizeof r->keywords);
    // Both flags are put back before the last line is begun, so that what follows is no longer
    // treated as comment.
    st->region_flags = saved;
    if (direct) st->line_flags |= WXL_DIRECT;
    ws_out_begin_dot_line();
}

// ---- dispatch of the layout and group tokens -------------------------------------------------------

bool ws_out_layout_token(uint8_t code, uint8_t sub)
{
    WsExportState* st = ws_out.st;
    const uint8_t* d = ws_out.tk->data;
    // Nothing but the text and its end goes onto an open contents line.
    if ((st->line_flags & WXL_TOC_MARK) && code != TK_GROUP_GEN) return true;
    switch (code) {
    case TK_COLUMNS_ON: columns_on(true); return true;
    case TK_COLUMNS_OFF: case TK_COLUMNS_END_EOL: case TK_COLUMNS_END_EOP: columns_on(false); return true;
    case TK_GROUP_PAGEFMT:
        // Handled ahead of the region test, so these margins are taken inside a header or note as
        // well. They are in lines of 200 units: 1200 gives 6.
        if (sub == TK_PAGEFMT_TB_MARGINS) {
            const TopBottomMargins* m = (const TopBottomMargins*)d;
            if (m->top / 200 != st->top_margin) {
                st->top_margin = (uint16_t)(m->top / 200);
                dot_number(".MT ", st->top_margin);
            }
            if (m->bottom / 200 != st->bottom_margin) {
                st->bottom_margin = (uint16_t)(m->bottom / 200);
                dot_number(".MB ", st->bottom_margin);
            }
            return true;
        }
        // The token still counts as taken, so the caller does not try it elsewhere.
        if (!no_region()) return true;
        switch (sub) {
        // Turns 1/1200 inch into 1/48 inch: 200 gives ".LH 8", six lines to the inch.
        case TK_PAGEFMT_LINE_HEIGHT: dot_number(".LH ", data16(0) / 25); break;
        case TK_PAGEFMT_LR_MARGINS: margins(); break;
        case TK_PAGEFMT_LINE_SPACING: {
            uint16_t s = data16(0);
            // The spacing has its whole lines in the high byte. The classic level gets it as a
            // line height: 256 gives 8, 384 gives 12, 512 gives 16 and 768 gives 24. Others get
            // whole lines only, so 384, one and a half, becomes ".LS 1".
            if (st->ws_level == WS_LEVEL_CLASSIC) dot_number(".LH ", s > 640 ? 24 : s > 448 ? 16 : s <= 352 ? 8 : 12);
            else dot_number(".LS ", s >> 8);
            break;
        }
        case TK_PAGEFMT_TAB_SET: tab_set(); break;
        case TK_PAGEFMT_JUSTIFY: if (d[0] <= JUSTIFY_RIGHT) justification(d[0]); break;
        case TK_PAGEFMT_SUPPRESS:
            if (d[0] == 1) dot_line(".OP");
            else if (d[0] == 0 && st->ws_level >= WS_LEVEL_DOT) dot_line(".PG");
            break;
        case TK_PAGEFMT_PAGENUM_POS:
            if (d[0] == st->pagenum_position) break;  // in force already
            st->pagenum_position = d[0];
            if (d[0] == PAGENUM_NONE) dot_line(".OP");
            else if (d[0] == 1 || d[0] == 5) dot_line(".PC 1");
            else if (d[0] == 3 || d[0] == 7) dot_line(".PC 70");
            else dot_line(".PC 35");
            break;
        case TK_PAGEFMT_PAGE_SIZE: page_size(); break;
        default: break;
        }
        return true;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_CHANGE && no_region()) {
            const FontDescriptor* f = (const FontDescriptor*)d;
            // Stored at once, even if the .CW has to wait: the margin, tab and column sums that
            // follow already use the new width.
            st->char_width = f->char_width ? f->char_width : 120;
            width_command();
        }
        return true;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) define_columns();
        return true;
    case TK_GROUP_SET:
        switch (sub) {
        case TK_SET_SPACING:
            if (no_region()) {
                st->char_width = data16(2) ? data16(2) : 120;
                width_command();
            }
            break;
        case TK_SET_UNDERLINE_MODE:
            // Both sides are compared as yes or no, so another nonzero value while underlining is
            // on writes no second command.
            if (no_region() && st->ws_level >= WS_LEVEL_DOT && (d[0] != 0) != (st->underline_mode != 0)) {
                st->underline_mode = d[0] ? 1 : 0;
                dot_line(d[0] ? ".UL ON" : ".UL OFF");
            }
            break;
        case TK_SET_PAGE_NUMBER: if (no_region()) dot_number(".PN ", data16(0) & 0x7F); break;
        case TK_SET_LINE_NUMBERING: if (st->ws_level >= WS_LEVEL_5) line_numbering(); break;
        case TK_SET_FORCE_PAGE:
            // Outside headers and footers this token leaves no trace. The false keeps the byte out
            // of the column count.
            if (st->region_flags & (WXR_HEADER | WXR_FOOTER)) ws_out_put_byte(WS_PRINTER_CODE, false);
            break;
        default: break;
        }
        return true;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) {
            header_footer(sub);
        } else {
            suppress_bracket(code, sub);
            // Runs at the opening and at the closing token, so an alignment begun on either side
            // of the bracket does not carry across it.
            st->align_flags &= (uint16_t)~(WXA_CENTRE | WXA_RIGHT | WXA_DOTS);
        }
        return true;
    case TK_GROUP_BOX:
        suppress_bracket(code, sub);
        st->align_flags &= (uint16_t)~(WXA_CENTRE | WXA_RIGHT | WXA_DOTS);
        return true;
    case TK_GROUP_NOTE: note(sub); return true;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_COND_EOP) dot_number(".CP ", d[0]);
        else if (sub == TK_MISC_COMMENT) comment();
        return true;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_BIDIR_PRINT) dot_line(d[0] == 1 ? ".BP ON" : ".BP OFF");
        else if (sub == TK_MARK_PARA_SPACING) st->paragraph_lines = (uint8_t)(data16(2) / 200);
        return true;
    case TK_GROUP_GEN:
        switch (sub) {
        case TK_GEN_MARK_BEGIN: contents_mark(true); break;
        case TK_GEN_MARK_END: contents_mark(false); break;
        case TK_GEN_INDEX_ENTRY: index_entry(); break;
        // An entry whose first data byte is a blank opens no bracket, so the text after it is
        // still written.
        case TK_GEN_TOA_ENTRY: if (d[0] != ' ') suppress_bracket(code, sub); break;
        case TK_GEN_ENDNOTE_PLACE: if (st->ws_level >= WS_LEVEL_5) dot_line(".PE "); break;
        case TK_GEN_SUBDOC: {
            ws_out_flush_output();
            ws_out_begin_dot_line();
            dot_text(".FI ");
            // The name begins after the first data byte; at most 80 characters of it are used.
            ws_out_put_text((const char*)d + 1, 80);
            ws_out_begin_dot_line();
            break;
        }
        case TK_GEN_REFERENCE: {
            const ReferenceRecord* r = (const ReferenceRecord*)d;
            // Ends at a zero byte or at the end of the field, whichever comes first; bytes outside
            // printable ASCII are dropped, not replaced.
            for (uint16_t i = 0; i < sizeof r->shown && r->shown[i]; ++i)
                if ((uint8_t)r->shown[i] >= ' ' && (uint8_t)r->shown[i] < 0x7F)
                    ws_out_put_byte((uint8_t)r->shown[i], true);
            break;
        }
        default: break;
        }
        return true;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            date();
        } else if (sub == TK_DISP_PARANUM) {
            const ParagraphNumber* p = (const ParagraphNumber*)d;
            for (uint16_t i = 0; i < sizeof p->text && p->text[i]; ++i)
                if ((uint8_t)p->text[i] >= ' ' && (uint8_t)p->text[i] < 0x7F)
                    ws_out_put_byte((uint8_t)p->text[i], true);
        } else if (sub == TK_DISP_PAGENUM) {
            // WordStar prints the current page number in place of '#' in headers and footers.
            ws_out_put_byte('#', true);
        }
        return true;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_SUMMARY) summary();
        return true;
    // The only way to return false: it tells the caller that this group is not handled here.
    default: return false;
    }
}
