// dca_export_stream.cpp - dca_export: the control-sequence stream form. Formatting goes out as
// control sequences at once, and the writer lays out pages itself: headers, line ends, footers.
#include "dca_export.h"

// Turns tokens, one at a time, into a flat run of text and control sequences. stream_prologue
// sends the starting formats; stream_dispatch then filters each token, opens a page at the first
// content and passes the token to stream_content. Format tokens change the shared export state and
// send their sequence at once through stream_state. Page depth is counted in half lines:
// page_header and add_line raise line_count, and page_footer works out from it how far down the
// footer goes. FA_GROUP_OPEN says that a page is open; end_page clears it, so the next content
// starts another.
static uint8_t* data(void) { return dcaout_token()->data; }
static uint16_t word_at(int at) { return (uint16_t)(data()[at] | data()[at + 1] << 8); }
// page_header and page_footer divide by this, so a height of 0 is taken as 1.
static uint16_t line_height(void) { return dcaout()->line_height ? dcaout()->line_height : 1; }
// A spacing of 0 counts as 1 here: page_footer divides by it, and add_line would otherwise leave
// line_count standing still.
static uint8_t spacing(void) { return dcaout()->spacing ? dcaout()->spacing : 1; }

// The third byte of a sequence is its length, counting itself and what follows: 07 covers the
// length, the type 05, two words and one byte. A field added or removed must change that byte too.
static void font_sequence(void)
{
    DcaExportState* s = dcaout();
    dcaout_bytes({0x2B, 0xD1, 0x07, 0x05});
    dcaout_word(s->font_id);
    dcaout_word(units_out(s->char_width));
    dcaout_put(s->font_type);
}

// left_margin is kept in token units and converted here, while right_margin and page_width were
// converted when stored. The second word is the right edge measured from the left of the page, or
// 0 when the margin is as wide as the page or wider.
static void margins_sequence(void)
{
    DcaExportState* s = dcaout();
    dcaout_bytes({0x2B, 0xD2, 0x06, 0x11});
    dcaout_word(units_out(s->left_margin));
    dcaout_word(s->page_width > s->right_margin ? (uint16_t)(s->page_width - s->right_margin) : 0);
}

// Both words are depths from the top of the page: the first line stands one line height below the
// top margin, the last one bottom margin above the page end. They depend on page_depth, so a new
// page size has to send them again.
static void baselines_sequence(void)
{
    DcaExportState* s = dcaout();
    dcaout_bytes({0x2B, 0xD2, 0x06, 0x49});
    dcaout_word((uint16_t)(s->top_margin + s->line_height));
    dcaout_word(s->page_depth > s->bottom_margin ? (uint16_t)(s->page_depth - s->bottom_margin) : 0);
}

static void page_size_sequence(void)
{
    DcaExportState* s = dcaout();
    dcaout_bytes({0x2B, 0xD2, 0x06, 0x40});
    dcaout_word(s->page_width);
    dcaout_word(s->page_depth);
}

static void tabs_sequence(void)
{
    DcaExportState* s = dcaout();
    // Three bytes for length, type and a zero, then three for each stop: 4 stops give 3 * 5 = 15.
    dcaout_bytes({0x2B, 0xD2, (uint8_t)(3 * (s->tab_count + 1)), 0x01, 0x00});
    for (int i = 0; i < dcaout()->tab_count; i++) {
        dcaout_put(0x00);
        dcaout_word(dcaout()->tab_columns[i]);
    }
}

static void justify_sequence(void) { dcaout_bytes({0x2B, 0xD2, 0x04, 0x0D, dcaout()->justify, 0x64}); }
static void spacing_sequence(void) { dcaout_bytes({0x2B, 0xD2, 0x03, 0x09, dcaout()->spacing}); }
static void line_height_sequence(void)
{
    dcaout_bytes({0x2B, 0xD2, 0x04, 0x15});
    dcaout_word(dcaout()->line_height);
}

// The state must already hold the starting font, margins, page size and tabs, since each helper
// writes the fields as they stand. justify is first brought down to on or off from token_justify,
// so centred and right-aligned text starts as off.
void stream_prologue(void)
{
    DcaExportState* s = dcaout();
    s->justify = s->token_justify == 1 ? 1 : 0;
    dcaout_bytes({0x2B, 0xD2, 0x04, 0x85, 0x00, 0x00});
    font_sequence();
    dcaout_bytes({0x2B, 0xD1, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00});
    justify_sequence();
    margins_sequence();
    spacing_sequence();
    page_size_sequence();
    line_height_sequence();
    tabs_sequence();
    baselines_sequence();
}

// ---- pages -----------------------------------------------------------------------------------------

static void page_number_text(void)
{
    // Bit 15 selects letter numerals and the low 15 bits hold the number. The largest, 32767, has
    // five digits and just fills the array; a number of 0 with the bit set writes nothing.
    uint16_t n = dcaout()->page_number;
    if (!(n & 0x8000)) {
        put_decimal(n);
        return;
    }
    static const uint8_t k_letters[10] = {0x89, 0xA5, 0xA7, 0x93, 0x83, 0x84, 0x94, 0x98, 0xA6, 0xA8};
    uint16_t v = n & 0x7FFF;
    uint8_t digits[5];
    int count = 0;
    for (; v; v /= 10) digits[count++] = (uint8_t)(v % 10);
    for (int p = count - 1; p >= 0; p--) {
        uint8_t d = digits[p];
        auto letter = [&](int i) {
            if (i < 10) dcaout_put(k_letters[i]);
        };
        // Each decimal place has its own letters for one, five and ten, and its ten is the next
        // place's one. For 14, place 1 writes letter 2; place 0 holds a 4 and writes letter 0,
        // then letter 1.
        int one = 2 * p, five = 2 * p + 1, ten = 2 * p + 2;
        if (d == 9) {
            letter(one);
            letter(ten);
        } else if (d == 4) {
            letter(one);
            letter(five);
        } else if (d >= 5) {
            letter(five);
            for (int i = 5; i < d; i++) letter(one);
        } else {
            for (int i = 0; i < d; i++) letter(one);
        }
    }
}

// The collected text is written anew on each page, and each DCA_NSP byte in it gives way to the
// current page number. DCA_NSP is thus reserved in the buffer as the placeholder.
static void write_collected(int slot)
{
    DcaExportState* s = dcaout();
    for (uint16_t i = 0; i < s->hf_length[slot]; i++) {
        uint8_t b = dcaout()->hf_buffer[slot][i];
        if (b == DCA_NSP) page_number_text();
        else dcaout_put(b);
    }
}

// Codes 1, 2 and 3 are a header on every, odd and even pages, and 4, 5 and 6 the same for a
// footer, as hf_collect sets them. Code 0 matches none of these and means not in use.
static bool applies(uint8_t code, uint8_t every, uint8_t odd, uint8_t even)
{
    bool odd_page = (dcaout()->page_number & 1) != 0;
    return code == every || (code == odd && odd_page) || (code == even && !odd_page);
}

static void page_header(void)
{
    DcaExportState* s = dcaout();
    s->hf_waiting = 0;
    // One header at most goes on a page: when both apply, slot 0 wins.
    int slot = applies(s->hf_code[0], 1, 2, 3) ? 0 : applies(s->hf_code[1], 1, 2, 3) ? 1 : -1;
    if (slot < 0) return;
    // A line counts as two units, so a header of 720 with a line height of 240 takes 6.
    s->line_count += (s->hf_height[slot] / line_height()) * 2;
    write_collected(slot);
    dcaout_bytes({DCA_RNL, DCA_RNL});
}

static void page_footer(void)
{
    DcaExportState* s = dcaout();
    // Room is kept for the taller of the two footers, whichever of them falls on this page.
    uint16_t h = s->hf_height[2] > s->hf_height[3] ? s->hf_height[2] : s->hf_height[3];
    s->line_count += (h / line_height()) * 2;
    // Signed, so that margins which together exceed the page give a capacity of 0 and not a huge
    // number.
    int32_t usable = (int32_t)s->page_depth - s->top_margin - s->bottom_margin;
    int32_t capacity = (usable > 0 ? usable / line_height() : 0) * 2;
    int32_t n = 1;
    // The returns that push the footer down. With a capacity of 108, a count of 104 and a spacing
    // of 2, this gives 4 / 2 + 1 = 3. A page that is already full gets one return, to part the
    // footer from the text.
    if (s->line_count + spacing() < capacity) n = (capacity - s->line_count) / spacing() + (spacing() < 3 ? 1 : 0);
    int slot = applies(s->hf_code[2], 4, 5, 6) ? 2 : applies(s->hf_code[3], 4, 5, 6) ? 3 : -1;
    if (slot < 0) return;
    for (int32_t i = 0; i < n && i < 500; i++) dcaout_put(DCA_RNL);
    write_collected(slot);
}

// The number is raised before page_header runs, because the header's odd or even choice and its
// printed number both use it. The column is set after the header, so the body starts at the left
// margin.
static void start_page(void)
{
    DcaExportState* s = dcaout();
    s->page_number++;
    s->line_count = 0;
    page_header();
    s = dcaout();
    s->column = s->left_columns;
    s->flags_a |= FA_GROUP_OPEN;
}

// The footer needs this page's number and line count, so it is written before the page is marked
// closed; start_page changes both.
static void end_page(void)
{
    page_footer();
    dcaout_put(DCA_FF);
    dcaout()->flags_a &= (uint8_t)~FA_GROUP_OPEN;
}

static void add_line(void) { dcaout()->line_count += spacing(); }

// ---- tokens ----------------------------------------------------------------------------------------

static bool stream_state(void)
{
    // Returns false for a token that is dealt with here or not written in this form, and true for
    // content, which it leaves untouched. That matters because a content token that opens a page
    // is asked about twice, first by stream_is_content and then by stream_content.
    DcaExportState* s = dcaout();
    TokenRecord* t = dcaout_token();
    uint8_t code = t->code, sub = t->sub_code;
    if (code == TK_GROUP_PAGEFMT) {
        switch (sub) {
        case TK_PAGEFMT_LINE_HEIGHT: s->line_height = units_out(word_at(0)); line_height_sequence(); break;
        case TK_PAGEFMT_LR_MARGINS:
            s->left_margin = word_at(0);
            s->right_margin = units_out(word_at(2));
            // Whole character columns: a margin of 1200 at a width of 120 gives 10. A width of 0
            // falls back to 120.
            s->left_columns = s->left_margin / (s->char_width ? s->char_width : 120);
            margins_sequence();
            break;
        // 256 becomes 2, the two half lines of single spacing that add_line counts.
        case TK_PAGEFMT_LINE_SPACING: s->spacing = (uint8_t)(word_at(0) / 128); spacing_sequence(); break;
        case TK_PAGEFMT_TAB_SET: {
            const TabSetRecord* r = (const TabSetRecord*)data();
            for (int i = 0; i < TABSET_STOPS; i++) s->tab_pos[i] = r->pos[i];
            for (int i = 0; i < TABSET_STOPS / 2; i++) s->tab_kind[i] = r->kind[i];
            recompute_tab_columns();
            tabs_sequence();
            break;
        }
        case TK_PAGEFMT_TB_MARGINS:
            s->top_margin = units_out(word_at(0));
            s->bottom_margin = units_out(word_at(2));
            baselines_sequence();
            break;
        case TK_PAGEFMT_JUSTIFY:
            s->token_justify = data()[0];
            s->justify = data()[0] == 1 ? 1 : 0;
            justify_sequence();
            break;
        case TK_PAGEFMT_PAGE_SIZE:
            s->page_depth = units_out(word_at(0));
            s->page_width = units_out(word_at(2));
            page_size_sequence();
            // The last baseline and the right edge are worked out from the page size, so both
            // sequences go out again with it.
            baselines_sequence();
            margins_sequence();
            break;
        default: break;
        }
        return false;
    }
    if (code == TK_GROUP_FONT && sub == TK_FONT_CHANGE) {
        font_rule((const FontDescriptor*)data());
        font_sequence();
        return false;
    }
    if (code == TK_GROUP_SET && sub == TK_SET_PAGE_NUMBER) {
        s->page_number = word_at(0);
        return false;
    }
    if (code == TK_GROUP_SET && sub == TK_SET_ADVANCE) return true;
    if (code == TK_GROUP_HF) {
        hf_collect();
        return false;
    }
    switch (code) {
    case TK_TEXT:
    case TK_HARD_RETURN_SOFT_PAGE:
    case TK_HYPHEN:
    case TK_EXT_CHAR: case TK_TAB: case TK_INDENT: case TK_ATTR_ON: case TK_ATTR_OFF:
        return true;
    case TK_GROUP_AUX: return sub == TK_AUX_VALUE;
    case TK_GROUP_DISP: return sub == TK_DISP_PARANUM || sub == TK_DISP_OVERSTRIKE;
    case TK_GROUP_MERGE: return sub == TK_MERGE_KEYBOARD;
    case TK_GROUP_MISC: return sub == TK_MISC_COMMENT;
    default: return false;
    }
}

// The target is turned into a column, 2400 at width 120 being column 20. A kind without its top
// two bits is a plain tab; 0x80 moves back by backspaces, from column 30 to 25 with five of them;
// the others are filled with spaces. Each loop stops at 250 characters, yet the column is set to
// the target in every case.
static void stream_tab(void)
{
    DcaExportState* s = dcaout();
    const TabData* d = (const TabData*)data();
    s->last_tab_kind = d->kind;
    int32_t target = d->target / (int32_t)(s->char_width ? s->char_width : 120);
    if (target < 0) target = 0;
    if (!(d->kind & 0xC0)) {
        dcaout_put(DCA_HT);
    } else if ((d->kind & 0xC0) == 0x80) {
        dcaout_bytes({0x2B, 0xD2, 0x02, 0x0B});
        for (int n = 0; target < dcaout()->column && n < 250; n++) {
            dcaout_put(DCA_BS);
            dcaout()->column--;
        }
    } else {
        for (int32_t c = dcaout()->column; c < target && c < dcaout()->column + 250; c++) dcaout_put(DCA_SPACE);
    }
    dcaout()->column = target;
}

static void stream_content(void)
{
    DcaExportState* s = dcaout();
    TokenRecord* t = dcaout_token();
    uint8_t code = t->code;
    if (s->comment_open) {
        comment_content();
        return;
    }
    switch (code) {
    case TK_TEXT: {
        // An indent left by TK_AUX_VALUE is paid out in spaces before the next text, then cleared
        // so that it works once.
        for (int32_t c = s->column; c < s->indent_column && c < s->column + 250; c++) dcaout_put(DCA_SPACE);
        if (dcaout()->indent_column > dcaout()->column) dcaout()->column = dcaout()->indent_column;
        dcaout()->indent_column = 0;
        dcaout_text_run();
        return;
    }
    case TK_PAGE_NUMBER:
    case TK_CTRL_0E:
        // In a header or footer a placeholder that each page replaces; in the text the number
        // of the page being written.
        if (s->flags_a & FA_COLLECTING) dcaout_put(DCA_NSP);
        else page_number_text();
        dcaout()->column++;
        return;
    case TK_HARD_RETURN:
        for (uint16_t i = 0; i < s->extra_lines && i < 100; i++) {
            dcaout_put(DCA_RNL);
            add_line();
        }
        dcaout()->extra_lines = 0;
        dcaout_put(DCA_RNL);
        add_line();
        dcaout()->column = dcaout()->left_columns;
        return;
    case TK_SOFT_PAGE: dcaout_bytes({0x40, 0x15}); end_page(); return;
    case TK_HARD_PAGE: end_page(); return;
    case TK_SOFT_RETURN:
        dcaout_bytes({0x40, 0x15});
        add_line();
        dcaout()->column = dcaout()->left_columns;
        return;
    default: break;
    }
    if (code < 128) return;
    // In a page the state tokens write their sequences where they stand.
    // Cells and rows end lines in a page, so that the text of two cells never runs together.
    bool table = code == TK_GROUP_TABLE || code == TK_GROUP_TABLEPG;
    // stream_state does not count table tokens as content, so they are let past it. For other
    // tokens it also does the work of the format changes, which end here.
    if (!table && !stream_state() && code != TK_GROUP_SET) return;
    uint8_t sub = t->sub_code;
    switch (code) {
    case TK_HARD_RETURN_SOFT_PAGE: dcaout_put(DCA_RNL); add_line(); end_page(); return;
    case TK_HARD_SPACE: dcaout_put(DCA_RSP); dcaout()->column++; return;
    case TK_HYPHEN: dcaout_put(DCA_HYPHEN); dcaout()->column++; return;
    case TK_HYPHEN_EOL: dcaout_bytes({DCA_HYPHEN, DCA_NL}); add_line(); dcaout()->column = dcaout()->left_columns; return;
    case TK_HYPHEN_EOP: dcaout_bytes({DCA_HYPHEN, DCA_NL}); add_line(); end_page(); return;
    case TK_SOFT_HYPHEN: dcaout_put(DCA_SHY); return;
    case TK_SOFT_HYPHEN_EOL: dcaout_bytes({DCA_SHY, DCA_NL}); add_line(); dcaout()->column = dcaout()->left_columns; return;
    case TK_SOFT_HYPHEN_EOP: dcaout_bytes({DCA_SHY, DCA_NL}); add_line(); end_page(); return;
    case TK_COLUMNS_END_EOP: end_page(); return;
    case TK_EXT_CHAR: put_ext_char(); return;
    case TK_TAB: stream_tab(); return;
    case TK_INDENT: {
        dcaout_put(DCA_IT);
        uint8_t kind;
        dcaout()->column = next_stop_column(&kind);
        return;
    }
    case TK_ATTR_ON:
    case TK_ATTR_OFF: attribute_sequence(code == TK_ATTR_ON, t->data[0], true); return;
    case TK_HYPH_ALT_CHAR: put_alt_char(); return;
    case TK_GROUP_SET:
        if (sub == TK_SET_ADVANCE) {
            const AdvanceRecord* r = (const AdvanceRecord*)data();
            if (r->kind == ADVANCE_DOWN && r->amount >= 1 && r->amount <= 149) dcaout_put(DCA_SUBSCRIPT);
            else if (r->kind == ADVANCE_DOWN && r->amount >= -149 && r->amount <= 0) dcaout_put(DCA_SUPERSCRIPT);
        }
        return;
    case TK_GROUP_AUX:
        if (sub == TK_AUX_VALUE) dcaout()->indent_column = word_at(2) / (dcaout()->char_width ? dcaout()->char_width : 120);
        return;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_PARANUM) {
            uint16_t length = t->length;
            if (length > sizeof(ParagraphNumber)) length = sizeof(ParagraphNumber);
            for (uint16_t i = 1; i < length;) {
                uint8_t b = dcaout_token()->data[i];
                // A marked character takes four bytes, the mark, number, set and a closing byte,
                // hence the step of 4. Byte 0 is not part of the number text, so the loop starts
                // at 1.
                if (b == EXT_CHAR_MARK && i + 2 < length) {
                    dca_put_char(dcaout_token()->data[i + 1], dcaout_token()->data[i + 2]);
                    i += 4;
                } else {
                    dca_put_char(b, 0);
                    i++;
                }
            }
        } else if (sub == TK_DISP_OVERSTRIKE) {
            overstrike();
        }
        return;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG:
        dcaout_put(DCA_RNL);
        add_line();
        // Code 0 ends one line, 3 ends the page as well, and the others add an empty line.
        if (sub == 3) end_page();
        else if (sub) dcaout_put(DCA_RNL);
        return;
    case TK_GROUP_MERGE: dcaout_put(DCA_STOP); return;
    case TK_GROUP_MISC: comment_toggle(); return;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            for (uint16_t i = 0; i < word_at(0) / 200 && i < 100; i++) dcaout_put(DCA_RNL);
            dcaout()->extra_lines = (uint16_t)(word_at(2) / 200);
        }
        return;
    default: return;
    }
}

// Asked only while no page is open. Format tokens take effect through stream_state even then, and
// return false, so they do not open a page; neither do empty text and codes below 128 such as
// returns.
static bool stream_is_content(void)
{
    TokenRecord* t = dcaout_token();
    uint8_t code = t->code, sub = t->sub_code;
    if (code == TK_TEXT) return t->length > 0;
    if (code < 128) return false;
    return stream_state() || (code == TK_GROUP_SET && sub == TK_SET_ADVANCE);
}

// Returns the kit's write status as output_status() gives it, read from the state block.
Status stream_dispatch(void)
{
    TokenRecord* t = dcaout_token();
    // The form holds no notes: each one opened is left out and counted.
    if (t->code == TK_GROUP_NOTE && t->sub_code <= TK_NOTE_ENDNOTE && !(dcaout()->kit.flags & SOK_SUPPRESS))
        dcaout()->notes_left_out++;
    // region_left_out comes first because it must see the tokens that open and close a region to
    // keep its toggles right, whatever dcaout_skipped decides.
    if (region_left_out(t) || dcaout_skipped(t)) return dcaout()->kit.write_status;
    DcaExportState* s = dcaout();
    // Header and footer text goes to its buffer without opening a page, so it can be collected
    // before the page it is meant for starts.
    if (s->flags_a & FA_COLLECTING) {
        stream_content();
        return dcaout()->kit.write_status;
    }
    if (!(s->flags_a & FA_GROUP_OPEN)) {
        if (!stream_is_content()) return dcaout()->kit.write_status;
        start_page();
    }
    stream_content();
    return dcaout()->kit.write_status;
}

// Ends the output as end_page ends a page, footer before form feed, but leaves FA_GROUP_OPEN as it
// is.
void stream_finish(void)
{
    page_footer();
    dcaout_put(DCA_FF);
}
