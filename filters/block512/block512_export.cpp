// block512_export.cpp - chained 512-byte-block export: entry point, token dispatch, text runs,
// control codes, characters, attributes and the page-format, column and note groups.
#include "block512_export.h"

#include "formats.h"
#include "line_text_export.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

// Takes one token per callback and turns it into bytes of the output file. The token callback
// writes the header block when it is due, sets skipped and silent tokens aside, puts out a pending
// page start or format line, and then hands the token to the text, control, single-code or group
// handler. Layout handlers store values in the shared export state and raise a format-changed bit;
// the format line itself comes with a later token. This pointer gives the helpers their
// conversion, so each callback binds it before calling them. The closing callback completes the
// file and reports losses.
ConvControl* block512_out_cc;

// The first field is the place of kit inside B512ExportState, held in 16 bits, so kit must start
// no further than 65,535 bytes into that structure.
static const SmallOutputConfig BLOCK512_OUT_KIT = {
    (uint16_t)offsetof(B512ExportState, kit), 0, SOK_WORD_LSB, 0, 0, nullptr, nullptr,
};

static void bind(ConvControl* cc)
{
    block512_out_cc = cc;
    small_output_bind(cc, &BLOCK512_OUT_KIT);
}

B512ExportState* block512_out_state(void) { return (B512ExportState*)block512_out_cc->export_state; }
const uint8_t* block512_out_data(void) { return block512_out_cc->token->data; }
uint16_t block512_out_word(uint16_t offset)
{
    // Both bytes must lie inside the token buffer; an offset whose second byte falls outside reads
    // as 0. The low byte comes first, so 0x34 0x12 gives 0x1234.
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return 0;
    const uint8_t* d = block512_out_data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

void block512_out_put(uint8_t b)
{
    B512ExportState* st = block512_out_state();
    // The length is tested before the store, so the index stays below BLOCK512_OUT_CAPTURE_SIZE. A
    // byte stored in the slot does not go to the block chain.
    if ((st->page_bits & BLOCK512_OUT_CAPTURING) && st->capture_length < BLOCK512_OUT_CAPTURE_SIZE) {
        st->capture[st->capture_slot][st->capture_length++] = b;
        return;
    }
    block512_out_write(b);
}

static uint8_t convert_options(void) { return export_convert_options(block512_out_cc); }

// A character of any set: set 0 as itself, the two special characters and line drawing as their
// codes, every other set as its byte in the export code page (a blank where it has none).
void block512_out_char(uint8_t number, uint8_t set)
{
    if (set == 0) {
        block512_out_put(number >= 0x20 && number < 0x7F ? number : (uint8_t)' ');
        return;
    }
    if (set == 4 && (number == 5 || number == 6)) {
        block512_out_put(number == 5 ? B512_SPECIAL_1 : B512_SPECIAL_2);
        return;
    }
    if (set == B512_LINE_SET) {
        // A line character without a code is left out altogether, with no blank in its place. The
        // range test must come first, since number is the index into B512_LINE_CODES.
        if (number >= B512_LINE_CHARS || B512_LINE_CODES[number] == B512_NO_LINE) return;
        block512_out_put(B512_ESCAPE);
        block512_out_put(B512_ESC_LINES);
        block512_out_put(B512_LINE_CODES[number]);
        block512_out_put(B512_ESCAPE);
        block512_out_put(B512_ESC_UNDERLINE_OFF);
        return;
    }
    // A character whose byte is one of the format's codes would be read back as that code.
    uint8_t c = (uint8_t)block512_out_cc->services->map_char_out(block512_out_cc, set, number);
    // A mapped 0x41 stays as it is, while 0x0D or 0x7F becomes a blank, as does a high byte that
    // is a format code.
    block512_out_put(c >= 0x80 && !b512_is_code_byte(c) ? c : (c >= 0x20 && c < 0x7F ? c : (uint8_t)' '));
}

// ---- text and control codes -----------------------------------------------------------------

static void text_run(void)
{
    const TokenRecord* t = block512_out_cc->token;
    // The cut bounds both the reads from the token and the writes to the local array below, as
    // each input byte gives one output byte.
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    if (!(block512_out_state()->page_bits & BLOCK512_OUT_CAPTURING)) {
        // Outside a capture the run's bytes are made first and written to the block chain at once.
        if (output_status()) return;
        uint8_t bytes[TOKEN_BUFFER_SIZE];
        B512ExportState* st = block512_out_state();
        for (uint16_t i = 0; i < n; i++) {
            // Copies a stretch that needs no change in one step, then handles the single byte that
            // stopped it. The loop's own increment steps over that byte; when the stretch reaches
            // n there is none left to read.
            uint16_t k = printable_prefix(t->data + i, (uint16_t)(n - i), TK_MERGE_ARG_END);
            __builtin_memcpy(bytes + i, t->data + i, k);
            i = (uint16_t)(i + k);
            if (i == n) break;
            uint8_t b = t->data[i];
            if (b == TK_MERGE_ARG_END) {
                // With a merge field open, the first terminator is written as B512_MERGE and tilde
                // falls back, so a second terminator in the same run is written as
                // TK_MERGE_ARG_END.
                b = st->tilde;
                st->tilde = TK_MERGE_ARG_END;
            } else if (b < 0x20 || b >= 0x7F) {
                b = ' ';
            }
            bytes[i] = b;
        }
        block512_out_write_run(bytes, n);
        return;
    }
    // Captured text goes through block512_out_put, which routes each byte to the slot. The tilde
    // rule must match the one above, so that a merge field closes the same way in both paths.
    for (uint16_t i = 0; i < n && !output_status(); i++) {
        uint8_t b = t->data[i];
        if (b == TK_MERGE_ARG_END) {
            b = block512_out_state()->tilde;
            block512_out_state()->tilde = TK_MERGE_ARG_END;
        } else if (b < 0x20 || b >= 0x7F) {
            b = ' ';  // a byte outside the characters would be read back as a code
        }
        block512_out_put(b);
    }
}

static bool in_columns(void)
{
    const B512ExportState* st = block512_out_state();
    // With column_count 2 and current_column 1, a break moves on to column 2; the test then fails
    // and the next break ends the page instead.
    return (st->page_bits & BLOCK512_OUT_COLUMNS_ON) && st->current_column < st->column_count;
}

static void control_code(uint8_t code)
{
    B512ExportState* st = block512_out_state();
    switch (code) {
    case TK_PAGE_NUMBER:
    case TK_CTRL_0E:
        if (st->page_bits & BLOCK512_OUT_CAPTURING) block512_out_put('#');
        break;
    case TK_HARD_RETURN:
        block512_out_put(B512_HARD_RETURN);
        // Spacing left by a paragraph mark follows the return that ends the paragraph. Counting
        // blank_lines down to 0 uses it up, so later returns stand alone until another mark sets
        // it.
        for (; block512_out_state()->blank_lines; block512_out_state()->blank_lines--) block512_out_put(B512_HARD_RETURN);
        break;
    case TK_SOFT_PAGE:
        if (in_columns()) {
            // The blank keeps the words on either side of the break apart, as for a soft return.
            block512_out_put(' ');
            block512_out_put(B512_SOFT_COLUMN_BREAK);
            block512_out_state()->current_column++;
        } else {
            block512_out_page_end(code);
        }
        break;
    case TK_HARD_PAGE:
        if (in_columns()) {
            block512_out_put(B512_COLUMN_BREAK);
            block512_out_state()->current_column++;
        } else {
            block512_out_page_end(code);
        }
        break;
    case TK_SOFT_RETURN: block512_out_put(' '); break;
    default: break;
    }
}

static void attribute(bool on)
{
    switch (block512_out_data()[0]) {
    // Superscript and subscript are movements, so ending one writes the opposite movement to come
    // back to the line. The single-byte attributes below use the same code at both ends.
    case ATTR_SUPERSCRIPT: block512_out_put(on ? B512_UP : B512_DOWN); break;
    case ATTR_SUBSCRIPT: block512_out_put(on ? B512_DOWN : B512_UP); break;
    case ATTR_SHADOW: block512_out_put(B512_SHADOW); break;
    case ATTR_DOUBLE_UNDERLINE: block512_out_put(B512_DOUBLE_UNDERLINE); break;
    case ATTR_BOLD: block512_out_put(B512_BOLD); break;
    case ATTR_STRIKEOUT: block512_out_put(B512_STRIKEOUT); break;
    case ATTR_UNDERLINE:
        block512_out_put(B512_ESCAPE);
        block512_out_put(on ? B512_ESC_UNDERLINE : B512_ESC_UNDERLINE_OFF);
        break;
    default: break;
    }
}

// A tab of a kind the format has no code for still keeps the words apart: it becomes a tab.
static void tab(void)
{
    uint8_t kind = block512_out_data()[0];
    uint8_t k = (uint8_t)(kind & TAB_KIND_MASK);
    if (k == TAB_CENTER_MARGINS) {
        block512_out_put(B512_CENTER);
        // The centre code comes in pairs: this bit remembers the open one so that the end-align
        // token can write its partner. An end-align token that finds the bit clear writes nothing.
        block512_out_state()->page_bits |= BLOCK512_OUT_CENTERING;
    } else if (k == TAB_DECIMAL) {
        block512_out_put(B512_DECIMAL_TAB);
    } else {
        block512_out_put(B512_TAB);
    }
}

static void columns_off(uint8_t code)
{
    B512ExportState* st = block512_out_state();
    // Columns are not turned on for such a format, so there is nothing to end.
    if (st->no_columns) return;
    block512_out_put(B512_COLUMNS_END);
    st->page_bits = (uint8_t)((st->page_bits & ~BLOCK512_OUT_COLUMNS_ON) | BLOCK512_OUT_FORMAT_CHANGED);
    if (code == TK_COLUMNS_END_EOP) block512_out_page_end(code);
}

static void single_code(uint8_t code)
{
    B512ExportState* st = block512_out_state();
    switch (code) {
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
        if (st->page_bits & BLOCK512_OUT_CENTERING) {
            st->page_bits &= (uint8_t)~BLOCK512_OUT_CENTERING;
            block512_out_put(B512_CENTER);
        }
        break;
    case TK_COLUMNS_ON:
        if (!st->no_columns) st->page_bits |= BLOCK512_OUT_COLUMNS_ON | BLOCK512_OUT_FORMAT_CHANGED;
        break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: columns_off(code); break;
    case TK_HARD_RETURN_SOFT_PAGE:
    case TK_HYPHEN_EOP:
    case TK_SOFT_HYPHEN_EOP: block512_out_page_end(code); break;
    case TK_HARD_SPACE: block512_out_put(B512_HARD_SPACE); break;
    case TK_DELETABLE_HARD_PAGE:
    case TK_INVISIBLE_RETURN:
    case TK_INVISIBLE_RETURN_EOL:
    case TK_INVISIBLE_RETURN_EOP: block512_out_put(' '); break;  // line breaks the format has not: words stay apart
    // A deletable return broke a word the line had no room for: the word goes on.
    case TK_DELETABLE_RETURN:
    case TK_DELETABLE_RETURN_PAGE: break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL: block512_out_put('-'); break;
    case TK_SOFT_HYPHEN_EOL: block512_out_put(B512_SOFT_HYPHEN); break;
    case TK_EXT_CHAR: block512_out_char(block512_out_data()[0], block512_out_data()[1]); break;
    case TK_TAB: tab(); break;
    case TK_INDENT: block512_out_put(B512_INDENT); break;
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_HYPH_ALT_CHAR: {
        // A result of 0 means there is no character to write. Other values pack a number and a
        // set, which are split again here.
        uint16_t ch = hyph_alt_char_shown(block512_out_data());
        if (ch) block512_out_char(ext_char_number(ch), ext_char_set(ch));
        break;
    }
    default: break;
    }
}

// ---- groups ---------------------------------------------------------------------------------

static void page_format(uint8_t sub)
{
    B512ExportState* st = block512_out_state();
    // Layout inside captured text, comments and notes must not alter these fields, since the
    // body's next format line depends on them.
    if (st->page_bits & (BLOCK512_OUT_CAPTURING | BLOCK512_OUT_COMMENT | BLOCK512_OUT_NOTE)) return;
    // A zero width would make the division below fail, so it falls back to B512_WIDTH_10.
    uint16_t cw = st->char_width ? st->char_width : (uint16_t)B512_WIDTH_10;
    switch (sub) {
    case TK_PAGEFMT_LR_MARGINS: {
        // The left margin is kept in character columns, the right one in the token's own unit.
        // With a char_width of 120, a left margin of 1200 gives column 10; any remainder is
        // dropped.
        uint16_t column = (uint16_t)(block512_out_word(0) / cw);
        st->left_column = column > B512_MAX_COLUMN ? (uint16_t)B512_MAX_COLUMN : column;
        st->right_margin = block512_out_word(2);
        st->page_bits |= BLOCK512_OUT_FORMAT_CHANGED;
        break;
    }
    case TK_PAGEFMT_LINE_SPACING:
        // The shift counts steps of 128: 256 gives 2, which is also the starting value, 384 gives
        // 3 and 512 gives 4.
        st->spacing_code = (uint16_t)(block512_out_word(0) >> 7);
        st->page_bits |= BLOCK512_OUT_FORMAT_CHANGED;
        break;
    case TK_PAGEFMT_TAB_SET: {
        const TabSetRecord* r = (const TabSetRecord*)block512_out_data();
        for (int i = 0; i < B512_MAX_TABS; i++) st->tabs[i] = tab_stop_position(r, i);
        st->page_bits |= BLOCK512_OUT_FORMAT_CHANGED;
        break;
    }
    case TK_PAGEFMT_PAGE_SIZE: st->page_width = block512_out_word(2); break;
    default: break;
    }
}

static void font_change(void)
{
    uint16_t w = block512_out_word(2);
    // A width of 85 falls to 15 pitch, 86 to 109 to 12 pitch, and 110 or more to 10 pitch. Both
    // selections must keep the same limits, or the stored width and the written code would
    // disagree.
    uint16_t width = w < 86 ? B512_WIDTH_15 : w < 110 ? B512_WIDTH_12 : B512_WIDTH_10;
    uint8_t code = w < 86 ? B512_PITCH_15 : w < 110 ? B512_PITCH_12 : B512_PITCH_10;
    B512ExportState* st = block512_out_state();
    if (width == st->char_width) return;
    st->char_width = width;
    // The dispatcher tests this bit before it calls the handler, so the pitch code goes out first
    // and the format line follows with a later token.
    st->page_bits |= BLOCK512_OUT_FORMAT_CHANGED;
    block512_out_put(B512_PITCH_CHANGE);
    block512_out_put(code);
}

static void column_definition(void)
{
    B512ExportState* st = block512_out_state();
    if (st->no_columns) return;
    const ColumnDefinition* d = (const ColumnDefinition*)block512_out_data();
    uint8_t count = (uint8_t)(d->count_flags & COLS_COUNT_MASK);
    // The cap keeps the loop below inside column_left and column_right.
    if (count > B512_MAX_COLUMNS) count = B512_MAX_COLUMNS;
    uint16_t cw = st->char_width ? st->char_width : (uint16_t)B512_WIDTH_10;
    st->column_count = count;
    st->page_bits = d->count_flags < COLS_PARALLEL ? (uint8_t)(st->page_bits | BLOCK512_OUT_NEWSPAPER)
                                                  : (uint8_t)(st->page_bits & ~BLOCK512_OUT_NEWSPAPER);
    for (uint8_t j = 0; j < count; j++) {
        // Edges come in left and right pairs, so column 1 uses edges[2] and edges[3]. They are
        // converted with the width in force now, and font_change does not convert them again.
        st->column_left[j] = (uint16_t)(d->edges[j * 2] / cw);
        st->column_right[j] = (uint16_t)(d->edges[j * 2 + 1] / cw);
    }
}

// Comments, and notes, which the format has no place for: their text is kept as a comment.
static void comment(bool note)
{
    B512ExportState* st = block512_out_state();
    uint8_t bit = note ? BLOCK512_OUT_NOTE : BLOCK512_OUT_COMMENT;
    // One kind of token both opens and closes, so the kind's own bit tells which end this is. The
    // closing marker must start a line, hence the return when the last byte was not one.
    if (st->page_bits & bit) {
        st->page_bits &= (uint8_t)~bit;
        if (st->last_byte != B512_HARD_RETURN) block512_out_put(B512_HARD_RETURN);
        block512_out_put(B512_COMMENT);
        block512_out_put(B512_HARD_RETURN);
        return;
    }
    // A comment inside a note never sets its own bit, so its closing token also ends here and the
    // note stays open.
    if (st->page_bits & (BLOCK512_OUT_COMMENT | BLOCK512_OUT_NOTE)) return;  // the open one holds it
    st->page_bits |= bit;
    block512_out_put(B512_COMMENT);
    block512_out_put(B512_HARD_RETURN);
}

static void paragraph_number(void) { put_paragraph_number_chars(block512_out_cc->token, block512_out_char); }

static void table_code(uint8_t sub)
{
    uint8_t options = convert_options();
    if (sub == TK_TABLE_CELL) block512_out_put((options & CONV_CELL_TAB) ? B512_TAB : B512_HARD_RETURN);
    else if (options & CONV_ROW_PAGE) block512_out_page_end(TK_HARD_PAGE);
    else block512_out_put(B512_HARD_RETURN);
}

static void group(uint8_t code, uint8_t sub)
{
    switch (code) {
    case TK_GROUP_PAGEFMT: page_format(sub); break;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_CHANGE) font_change();
        break;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) column_definition();
        break;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) block512_out_capture(sub);
        break;
    case TK_GROUP_NOTE: comment(true); break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            for (const char* p = "&DATE&"; *p; p++) block512_out_put((uint8_t)*p);
        } else if (sub == TK_DISP_PARANUM) {
            paragraph_number();
        } else if (sub == TK_DISP_PAGENUM && (block512_out_state()->page_bits & BLOCK512_OUT_CAPTURING)) {
            block512_out_put('#');
        }
        break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_COMMENT) comment(false);
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_code(sub); break;
    case TK_GROUP_MERGE:
        if (sub == TK_MERGE_FIELD) {
            block512_out_put(B512_MERGE);
            // Arms text_run to write the closing code at the next terminator, so the field's text
            // stands between two merge codes.
            block512_out_state()->tilde = B512_MERGE;
        }
        break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            // Distances become whole lines, and a part line is dropped. The first is written now,
            // above the paragraph; the second waits for the next hard return and replaces any
            // count still stored.
            for (uint16_t i = 0; i < block512_out_word(0) / B512_LINE; i++) block512_out_put(B512_HARD_RETURN);
            block512_out_state()->blank_lines = (uint16_t)(block512_out_word(2) / B512_LINE);
        }
        break;
    default: break;
    }
}

// ---- dispatch -------------------------------------------------------------------------------

static bool quiet_group(uint8_t code)
{
    // These groups must not set off a pending page start or format line. Region and equation
    // counting is already done when the dispatcher asks this.
    return code == TK_GROUP_SET || code == TK_GROUP_AUX || code == TK_GROUP_BOX || code == TK_GROUP_STYLE ||
           code == TK_GROUP_DOC;
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    const TokenRecord* t = cc->token;
    uint8_t code = t->code, sub = t->sub_code;
    B512ExportState* st = block512_out_state();
    if (code == TK_GROUP_DOC && sub == TK_DOC_SUMMARY) {
        if (!(st->output_bits & (BLOCK512_OUT_SUMMARY | BLOCK512_OUT_HEADER_BLOCK))) block512_out_summary();
        return output_status();
    }
    // Document and page-format tokens pass first, so page settings ahead of the text are in the
    // state when the header block is made.
    if (code != TK_GROUP_DOC && code != TK_GROUP_PAGEFMT && !(st->output_bits & BLOCK512_OUT_HEADER_BLOCK))
        block512_out_header_block();
    if (skip_region_counted(&block512_out_state()->regions, code, sub)) return output_status();
    st = block512_out_state();
    if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION && st->equation_tokens < 0xFFFF) st->equation_tokens++;
    if (st->output_bits & BLOCK512_OUT_TABLES_FULL) {  // no block left: what the text held is counted as lost
        // A text token adds its whole length and a single character adds 1, so a run of 40 and one
        // hard space add 41.
        if (code == TK_TEXT) st->dropped += t->length;
        else if (code == TK_EXT_CHAR || code == TK_HARD_SPACE || code == TK_HYPHEN) st->dropped++;
        return output_status();
    }
    if (quiet_group(code)) return output_status();
    // The page start waits for the first token that is not a page format, so settings at the top
    // of a page reach its format line. Writing directly keeps these bytes out of any capture.
    if ((st->page_bits & BLOCK512_OUT_PAGE_BEGUN) && code != TK_GROUP_PAGEFMT) {
        st->page_bits &= (uint8_t)~BLOCK512_OUT_PAGE_BEGUN;
        block512_out_write(B512_ESCAPE);
        block512_out_write(B512_ESC_UNDERLINE_OFF);
        block512_out_format_line();
        block512_out_page_header();
    }
    st = block512_out_state();
    // A format line must not land in captured text, so the change stays pending until the capture
    // is over.
    bool format_due = (st->page_bits & BLOCK512_OUT_FORMAT_CHANGED) && !(st->page_bits & BLOCK512_OUT_CAPTURING);
    if (code == TK_TEXT) {
        if (format_due) block512_out_format_line();
        text_run();
    } else if (code < 0x20) {
        // Control codes do not bring the format line here; a change stays pending for the text or
        // code that follows.
        control_code(code);
    } else if (code >= TK_RESERVED_7F) {
        // A page format does not set off the line, so several settings in a row share one.
        if (format_due && code != TK_GROUP_PAGEFMT) block512_out_format_line();
        if (code < TK_GROUP_PAGEFMT) single_code(code);
        else group(code, sub);
    }
    return output_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    // The counters are read after the file is completed, so anything added to them by this step is
    // reported too.
    block512_out_finish_file();
    // The format's tables end the file: 255 blocks byte-wide, 65,535 word-wide.
    if (block512_out_state()->dropped)
        report_loss(cc, ST_LEFT_OUT, block512_out_state()->dropped,
                    block512_out_state()->word_wide ? "characters past the format's 65,535 blocks"
                                                    : "characters past the format's 255 blocks");
    report_region_losses(cc, &block512_out_state()->regions);
    report_equations_as_text(cc, block512_out_state()->equation_tokens);
    if (block512_out_state()->own_code_page) cc->services->set_code_page(cc, -1, SIDE_EXPORT);
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    // The binding and the defaults below need the state, so a failed allocation ends
    // initialisation with its status.
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(B512ExportState)));
    if (st) return st;
    bind(cc);
    B512ExportState* s = block512_out_state();
    uint16_t format = cc->export_driver->format_code;
    // A format code that matches neither test leaves both flags clear: byte-wide tables, with
    // columns.
    s->word_wide = format == FMT_B512_WORD;
    s->no_columns = format == FMT_B512_NOCOLS;
    // The begun page makes the first content token write a format line, so these defaults need no
    // format-changed bit.
    s->page_bits = BLOCK512_OUT_PAGE_BEGUN;
    s->tilde = TK_MERGE_ARG_END;
    s->left_column = 10;
    s->page_number = 1;
    s->char_width = B512_WIDTH_10;
    s->right_margin = 1200;
    s->page_width = 10200;
    s->spacing_code = 2;
    // The flag is set only when the switch succeeds, so finish undoes only a change made here. A
    // refusal is not an error: the export goes on with the code page it has.
    if (cc->export_driver->code_page == B512_WINDOWS_PAGE &&
        status_low(sv->set_code_page(cc, (int16_t)B512_DOS_PAGE, SIDE_EXPORT)) == ST_OK)
        s->own_code_page = 1;
    // The first 13 stops run from 1200 in steps of 600, so stop 12 is at 8400; later entries are
    // marked as having no stop.
    for (int i = 0; i < B512_MAX_TABS; i++) s->tabs[i] = i < 13 ? (uint16_t)(1200 + 600 * i) : (uint16_t)TABSET_NO_STOP;
    return ST_OK;
}
