// ww_export_text.cpp - Word for Windows export: text runs, paragraph and line ends, page and column
// breaks, tabs and indents, hyphens, special spaces, extended characters and character attributes.
#include "ww_export.h"

#include "token_records.h"
#include "tokens.h"

// Text tokens become output bytes plus changes to the shared paragraph, section and character
// state, and that state is written as properties when a run or paragraph ends. Most tokens
// therefore only set a value or flag, and wwexp_end_paragraph writes the paragraph and then undoes
// what was meant for it alone. Hard page codes become a page break, a column break or the next
// parallel cell, depending on the column state. Positions are converted from 1200 to 1440 units
// per inch in whole steps of five, so 600 gives 720 and 7 gives 6.
uint16_t wwexp_convert_units(uint16_t v) { return (uint16_t)((uint32_t)(v / 5u) * 6u); }

// Writes nothing unless last_code is already TK_HARD_PAGE, so wwexp_end_paragraph can call it at
// every paragraph. With two columns, the first break is a 14 and moves column to 2; the next is a
// 12 and returns it to 1.
static void break_character()
{
    WwExportState* st = wx.st;
    if (st->last_code != TK_HARD_PAGE) return;
    uint8_t cols = (uint8_t)(st->sec.columns & 0x1F);
    if (!st->column) {
        if (wx.v1 || st->story_mode != 1) wwexp_put_byte(12);
    } else if (st->column < cols) {
        wwexp_put_byte(14);
        ++st->column;
    } else {
        wwexp_put_byte(12);
        st->column = 1;
    }
}

// The order is fixed: the mark goes out, the properties are built and flushed, and only then are
// one-paragraph settings reset. Resetting earlier would take them from the paragraph they belong
// to.
void wwexp_end_paragraph()
{
    WwExportState* st = wx.st;
    st->deletable_countdown = 0;
    st->doc_started = 1;
    // When the count runs out, this paragraph is the last of the block and is treated so below.
    if (st->keep_lines && --st->keep_lines == 0) st->block_ended = 1;
    if (st->box_open) {
        wwexp_put_byte(11);  // a box's text is one paragraph
        return;
    }
    wwexp_put_pair(13, 10);
    // In 2.x output the break falls inside the paragraph being flushed; 1.x output writes it after
    // the flush.
    if (!wx.v1) break_character();
    if (st->block_protect) {
        // Bit 0x04 is set on the paragraphs of a protected block except the last.
        if (st->block_ended) st->para.keep &= (uint8_t)~0x04;
        else st->para.keep |= 0x04;
    }
    wwexp_build_para_sprms();
    if (st->cell_open && wwexp_place() == 0) wwexp_pex_byte(24, 1);
    wwexp_flush_para_run();
    if (!wwexp_ok()) return;
    if (st->first_reset) st->para.first = 0;
    if (st->indent_reset) st->para.left = st->para.right = 0;
    // Inside a 2.x table cell the alignment falls back to the cell's own, elsewhere to the
    // default.
    if (st->restore_align)
        st->para.align = (st->cell_open && wwexp_place() == 0 && !wx.v1) ? st->cell_align : st->default_align;
    if (st->block_ended) {
        st->block_protect = st->block_ended = 0;
        st->para.keep &= (uint8_t)~0x06;
    }
    st->first_reset = st->indent_reset = st->restore_align = 0;
    st->at_para_start = 1;
    // Lines are still to be kept, so the next paragraph is protected too.
    if (st->keep_lines) {
        st->para.keep |= 0x02;
        st->block_protect = 1;
    }
    if (wx.v1) break_character();
    wwexp_deferred_section_break();
}

// In parallel columns of the main text the code means the next column, so no break is written.
void wwexp_hard_page()
{
    WwExportState* st = wx.st;
    if (st->gen_open) wwexp_close_open_fields();
    if (st->parallel == 1 && wwexp_place() == 0) {
        wwexp_parallel_token(TK_HARD_PAGE);
        return;
    }
    // Right after a paragraph end the break character alone is written: no empty paragraph.
    if (st->at_para_start && st->last_char == 10 && !st->box_open && st->story_mode != 1 && !st->cell_open)
        break_character();
    else
        wwexp_end_paragraph();
    // Centring holds for one page, so the section is closed with it and the setting cleared.
    if (st->sec.centre && wwexp_place() == 0) {
        wwexp_build_section_sprms();
        st->section_pending = 0;
        st->sec.centre = 0;
    }
}

// A column break written last would leave an empty column, so it is replaced by a page break
// before the columns end.
void wwexp_columns_off()
{
    WwExportState* st = wx.st;
    if (st->last_char == 14 && wwexp_place() == 0 && !st->box_open) {
        // The break waiting in the output's block is taken back there.
        uint8_t b = 0;
        Status s = ST_OK;
        // The byte is dropped from the block if it is still there, otherwise taken back from the
        // output. If that fails, the 14 stays and the paragraph is ended below.
        if (st->out.fill) --st->out.fill;
        else s = status_low(wx.s->unwrite_byte(wx.cc->output, &b));
        if (s == ST_OK) {
            wwexp_out_byte(12);
            st->last_char = 12;
        }
    }
    if (st->last_char != 10 && st->last_char != 12) wwexp_end_paragraph();
    if (st->section_pending) {
        wwexp_build_section_sprms();
        st->section_pending = 0;
    }
    st->column = 0;
}

// A mapped value above 0xFF is written as two bytes, high byte first; a character without a
// mapping becomes a question mark.
static void ext_char(uint8_t number, uint8_t set)
{
    uint16_t c = wx.s->map_char_out(wx.cc, set, number);
    if (c > 0xFF) wwexp_put_byte((uint8_t)(c >> 8));
    wwexp_put_byte(c ? (uint8_t)c : (uint8_t)'?');
}

static void tab(uint8_t k)
{
    WwExportState* st = wx.st;
    if ((k & 0xC0) == 0x80) {  // margin release
        st->para.first = (int16_t)(st->para.first - 720);
        st->first_reset = 1;
    } else if ((k & 0xC0) == 0xC0) {  // centred
        if (k & 0x08) {
            wwexp_put_byte(9);
            st->aligned_item = 1;
        } else if (st->at_para_start && !st->cell_open) {
            st->para.align = 1;
            st->restore_align = 1;
        } else {
            wwexp_put_byte(9);
        }
    } else if ((k & 0x60) == 0x60) {  // flush right
        if (st->at_para_start && !st->cell_open) {
            st->para.align = 2;
            st->restore_align = 1;
        } else {
            wwexp_put_byte(9);
        }
    } else {
        wwexp_put_byte(9);
        // aligned_item makes the next end-of-alignment code clear this flag instead of restoring
        // the paragraph's alignment.
        if (k & 0x48) st->aligned_item = 1;
    }
}

static void indent(const uint8_t* d)
{
    WwExportState* st = wx.st;
    // With a left margin of 1440 and no indent yet, position 1800 converts to 2160 and p is 720. A
    // second indent to 2400 gives 2880 - 1440 - 720, again 720, and left becomes 1440.
    int32_t p = (int32_t)wwexp_convert_units(ww_get16(d + 3)) - wwexp_left_margin() - st->para.left;
    if (st->column || p == 0) p = 720;
    if (p > 20000 || p < -20000) p = 720;
    if (d[0] & 1) st->para.right = (int16_t)(st->para.right + p);
    st->para.left = (int16_t)(st->para.left + p);
    st->indent_reset = 1;
    // Text already stands on the line, so the first line hangs back by p and a tab carries on to
    // the new indent.
    if (st->last_char != 10) {
        st->para.first = (int16_t)-p;
        st->first_reset = 1;
        wwexp_put_byte(9);
    }
}

// Pending text is flushed first, so that it keeps the attributes it was typed with.
void wwexp_attribute(uint8_t a, bool on)
{
    WwExportState* st = wx.st;
    if (st->text_pending) wwexp_flush_char_run();
    int16_t size = wwexp_size();
    switch (a) {
    case ATTR_EXTRA_LARGE: case ATTR_VERY_LARGE: case ATTR_LARGE: case ATTR_SMALL: case ATTR_FINE: {
        // Factors in tenths, indexed by the attribute code itself, so the five size codes must be
        // 0 to 4 in this order. A size of 20 with factor 12 gives 24.
        static const int16_t kTimes[5] = {20, 15, 12, 8, 6};
        if (on) {
            st->saved_size = size;
            wwexp_set_size((int16_t)(size * kTimes[a] / 10));
        } else if (st->saved_size) {
            wwexp_set_size(st->saved_size);
        }
        break;
    }
    case ATTR_SUPERSCRIPT: wwexp_set_position(on ? (int8_t)(size * 3 / 10) : 0); break;
    case ATTR_SUBSCRIPT: wwexp_set_position(on ? (int8_t)-(size * 3 / 10) : 0); break;
    case ATTR_OUTLINE: case ATTR_SHADOW: wwexp_set_attr(WWC_OUTLINE, on); break;
    case ATTR_ITALIC: wwexp_set_attr(WWC_ITALIC, on); break;
    case ATTR_REDLINE:
        wwexp_set_attr(WWC_REVISION, on);
        // The document flag stays set when the attribute is switched off.
        if (on) st->dop[5] |= 0x80;
        break;
    case ATTR_DOUBLE_UNDERLINE: wwexp_set_underline(on ? 3 : 0); break;
    case ATTR_BOLD: wwexp_set_attr(WWC_BOLD, on); break;
    case ATTR_STRIKEOUT: wwexp_set_attr(WWC_STRIKE2, on); break;
    case ATTR_UNDERLINE: wwexp_set_underline(on ? (st->underline_mode ? 1 : 2) : 0); break;
    case ATTR_SMALL_CAPS: case ATTR_COUNT: wwexp_set_attr(WWC_SMALL_CAPS, on); break;
    case ATTR_ALL_CAPS: wwexp_set_attr(WWC_CAPS, on); break;
    default: break;
    }
}

static void soft_line_end()
{
    WwExportState* st = wx.st;
    // Counts the paragraph's lines in one byte, stopping at 255 so that it does not wrap to 0.
    if (st->pex[2] < 255) ++st->pex[2];
    wwexp_put_byte(' ');
}

// 199: the character that stands for the hyphen where the line is not broken.
static void alt_char(const uint8_t* d)
{
    const uint8_t* c = (d[0] & 1) ? d + 3 : d + 1;
    uint8_t number = c[0], set = c[1];
    if (!number && !set) return;
    if (!set) wwexp_put_byte(number);
    else ext_char(number, set);
}

void wwexp_text_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    const uint8_t* d = tk->data;
    switch (tk->code) {
    case TK_HARD_RETURN:
    case TK_HARD_RETURN_SOFT_PAGE: wwexp_end_paragraph(); break;
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN: soft_line_end(); break;
    case TK_HARD_PAGE: wwexp_hard_page(); break;
    case TK_JUSTIFY_ON: st->para.align = 3; break;
    case TK_JUSTIFY_OFF:
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
        // An end code that belongs to an aligned tab is used up here; otherwise the alignment
        // returns at the paragraph's end.
        if (st->aligned_item) st->aligned_item = 0;
        else st->restore_align = 1;
        break;
    case TK_CENTER_PAGE:
        if (wwexp_place() != 0) break;  // page settings inside a header or note stay there
        // A waiting section break is written first, so centring does not reach back into the
        // section before it.
        wwexp_section_break_if_pending();
        st->sec.centre = 1;
        break;
    case TK_COLUMNS_ON:
        if (wwexp_place() != 0) break;
        // Parallel columns get the first chance at the code; ordinary columns start only if it is
        // refused.
        if (wwexp_parallel_token(tk->code)) break;
        wwexp_section_break_if_pending();
        st->column = 1;
        break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP:
        if (wwexp_place() != 0) break;
        if (wwexp_parallel_token(tk->code)) break;
        wwexp_columns_off();
        break;
    case TK_WIDOW_ORPHAN_ON: st->dop[0] |= 0x02; break;
    case TK_WIDOW_ORPHAN_OFF: st->dop[0] &= (uint8_t)~0x02; break;
    case TK_DELETABLE_RETURN:
    // Nothing is written for this return, but a table definition that finds the flag set ends the
    // paragraph first.
    case TK_DELETABLE_RETURN_PAGE: st->deletable_countdown = 1; break;
    case TK_HARD_SPACE: wwexp_put_byte(0xA0); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: wwexp_put_byte('-'); break;
    case TK_SOFT_HYPHEN:
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: wwexp_put_byte(31); break;
    case TK_EXT_CHAR: ext_char(d[0], d[1]); break;
    case TK_TAB: tab(d[0]); break;
    case TK_TAB_CHAR: wwexp_put_byte(9); break;
    case TK_INDENT: indent(d); break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: wwexp_attribute(d[0], tk->code == TK_ATTR_ON); break;
    case TK_BLOCK_PROTECT:
        if (d[0] & 1) {
            // Takes effect at the next paragraph end, so the current paragraph is still part of
            // the block.
            st->block_ended = 1;
        } else {
            st->block_protect = 1;
            st->para.keep |= 0x02;
        }
        break;
    case TK_HYPH_ALT_CHAR: alt_char(d); break;
    default: break;
    }
}
