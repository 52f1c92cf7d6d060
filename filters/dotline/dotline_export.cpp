// dotline_export.cpp - double-dot command-line export: entry point, token dispatch, text runs, line
// ends, tabs and indents as blanks, characters, attributes, command lines and the page-format group.
#include "dotline_export.h"

#include "line_text_export.h"
#include "loss_report.h"
#include "plain_bytes.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* dotline_out_cc;

static const SmallOutputConfig DOTLINE_OUT_KIT = {
    (uint16_t)offsetof(DotExportState, kit), 0, SOK_WORD_MSB, SOK_DECIMAL_16BIT, 0, nullptr, nullptr, SOK_BUFFERED,
};

static void bind(ConvControl* cc)
{
    dotline_out_cc = cc;
    small_output_bind(cc, &DOTLINE_OUT_KIT);
}

DotExportState* dotline_out_state(void) { return (DotExportState*)dotline_out_cc->export_state; }
const uint8_t* dotline_out_data(void) { return dotline_out_cc->token->data; }
uint16_t dotline_out_word(uint16_t offset)
{
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return 0;
    const uint8_t* d = dotline_out_data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

static uint8_t convert_options(void) { return export_convert_options(dotline_out_cc); }

// ---- bytes, lines and columns -----------------------------------------------------------------

// The kit's first failed write, as output_status() gives it, read from its part of the state block.
static inline Status kit_status(void) { return dotline_out_state()->kit.write_status; }

void dotline_out_raw(uint8_t b)
{
    write_out_byte(b);
    DotExportState* st = dotline_out_state();
    if (st->line_bytes < 0xFFFF) st->line_bytes++;
}

void dotline_out_byte(uint8_t b)
{
    dotline_out_raw(b);
    if (dotline_out_state()->column < 0xFFFF) dotline_out_state()->column++;
}

void dotline_out_text(const char* s)
{
    for (; *s; s++) dotline_out_raw((uint8_t)*s);
}

void dotline_out_crlf(void)
{
    // Once the kit gathers the output (its block exists) a byte costs it no engine call: the two
    // go as bytes. Before, the pair is one engine write.
    if (dotline_out_state()->kit.pending) {
        write_out_byte(0x0D);
        write_out_byte(0x0A);
    } else {
        write_out_word_msb(0x0D0A);
    }
    dotline_out_state()->line_bytes = 0;
}

// Nothing is collected or routed to a scratch file in this export: put_bytes writes a run as
// write_out_byte would byte by byte, so the blanks go as runs.
void dotline_out_blanks_to(uint16_t column)
{
    static const uint8_t BLANKS[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (dotline_out_state()->column < column && !kit_status()) {
        DotExportState* st = dotline_out_state();
        uint16_t k = (uint16_t)(column - st->column);
        if (k > sizeof BLANKS) k = (uint16_t)sizeof BLANKS;
        put_bytes(BLANKS, k);
        st = dotline_out_state();
        st->line_bytes = (uint16_t)(st->line_bytes + k < 0xFFFF ? st->line_bytes + k : 0xFFFF);
        st->column = (uint16_t)(st->column + k);
    }
}

void dotline_out_hard_line_end(void)
{
    DotExportState* st = dotline_out_state();
    st->column = st->ruler_start;
    st->indent_column = 0;
    if (!(st->bits & DOTLINE_OUT_LINE_START)) dotline_out_raw(DOT_PARAGRAPH_END);
    dotline_out_crlf();
    dotline_out_state()->bits = (uint8_t)((dotline_out_state()->bits | DOTLINE_OUT_LINE_START) & ~DOTLINE_OUT_RELEASE);
}

void dotline_out_soft_line_end(void)
{
    dotline_out_crlf();
    DotExportState* st = dotline_out_state();
    st->column = st->ruler_start;
    if (st->indent_column) dotline_out_blanks_to(st->indent_column);
    dotline_out_state()->bits &= (uint8_t)~DOTLINE_OUT_RELEASE;
}

static void close_centering_line(void)
{
    if (dotline_out_state()->bits & DOTLINE_OUT_CENTERING) {
        dotline_out_state()->bits &= (uint8_t)~DOTLINE_OUT_CENTERING;
        dotline_out_raw(DOT_CENTER);
    }
    dotline_out_hard_line_end();
}

// Text starts at the left margin, unless a margin release moved it out.
static void to_text_start(void)
{
    if (!(dotline_out_state()->bits & DOTLINE_OUT_RELEASE)) dotline_out_blanks_to(dotline_out_state()->left_margin);
    dotline_out_state()->bits &= (uint8_t)~DOTLINE_OUT_LINE_START;
}

// Writes the codes held at the line's start, each after the indentation where it follows it.
static void release_held(void)
{
    DotExportState* st = dotline_out_state();
    uint8_t n = st->held_count;
    st->held_count = 0;
    for (uint8_t i = 0; i < n; i++) {
        st = dotline_out_state();
        if ((st->held_indented >> i) & 1) to_text_start();
        dotline_out_raw(dotline_out_state()->held[i]);
    }
    dotline_out_state()->held_indented = 0;
}

// A code byte that takes no column: at a line's start it is held (the line may still need its
// layout line before anything else), elsewhere written now.
static void line_code(uint8_t b, bool indented)
{
    DotExportState* st = dotline_out_state();
    if (!(st->bits & DOTLINE_OUT_LINE_START)) {
        dotline_out_raw(b);
        return;
    }
    if (st->held_count >= DOTLINE_OUT_HELD_MAX) release_held();
    st = dotline_out_state();
    if (!(st->bits & DOTLINE_OUT_LINE_START)) {
        dotline_out_raw(b);
        return;
    }
    if (indented) st->held_indented = (uint16_t)(st->held_indented | 1u << st->held_count);
    st->held[st->held_count++] = b;
}

uint8_t dotline_out_char_byte(uint8_t number, uint8_t set)
{
    if (set == 0) return number >= 0x20 && number < 0x7F ? number : (uint8_t)' ';
    uint8_t c = (uint8_t)dotline_out_cc->services->map_char_out(dotline_out_cc, set, number);
    return c >= 0x20 && c != 0x7F ? c : (uint8_t)' ';
}

static void put_char(uint8_t number, uint8_t set)
{
    uint8_t c = dotline_out_char_byte(number, set);
    to_text_start();
    if (set != 0 && c != ' ') dotline_out_raw(DOT_CHAR_PREFIX);
    dotline_out_byte(c);
}

static void text_run(void)
{
    const TokenRecord* t = dotline_out_cc->token;
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    if (n) to_text_start();
    if (!n || kit_status()) return;
    // Put as one run (nothing is collected or routed to a scratch file here, so the run goes to the
    // output); the line and column counts move once for the run.
    const uint8_t* d = t->data;
    // Other bytes than printable ones would be read as codes: a run that has any is put with blanks
    // for them.
    if (all_printable(d, n, 0)) {
        put_bytes(d, n);
    } else {
        uint8_t bytes[TOKEN_BUFFER_SIZE];
        copy_printable(bytes, d, n);
        put_bytes(bytes, n);
    }
    uint16_t written = n;
    DotExportState* st = dotline_out_state();
    st->line_bytes = (uint16_t)(st->line_bytes + written < 0xFFFF ? st->line_bytes + written : 0xFFFF);
    st->column = (uint16_t)(st->column + written < 0xFFFF ? st->column + written : 0xFFFF);
}

// ---- tokens -------------------------------------------------------------------------------------

static void control_code(uint8_t code)
{
    DotExportState* st = dotline_out_state();
    switch (code) {
    case TK_HARD_RETURN:
        close_centering_line();
        for (; dotline_out_state()->blank_lines; dotline_out_state()->blank_lines--) dotline_out_crlf();
        break;
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN: dotline_out_soft_line_end(); break;
    case TK_HARD_PAGE:
        if (st->bits & DOTLINE_OUT_CENTERING) close_centering_line();
        if (!(dotline_out_state()->bits & DOTLINE_OUT_LINE_START)) dotline_out_hard_line_end();
        dotline_out_text("..page");
        dotline_out_crlf();
        break;
    default: break;
    }
}

// Tabs are blanks up to the position reached; a margin release takes blanks back, never past the
// line's start. A tab that does not move on still leaves one blank, so words stay apart.
static void tab(void)
{
    uint8_t kind = dotline_out_data()[0];
    uint8_t k = (uint8_t)(kind & TAB_KIND_MASK);
    int16_t target = (int16_t)dotline_out_word(3);
    uint16_t t = target > 0 ? (uint16_t)(target / DOT_COLUMN) : 0;
    if (k == TAB_MARGIN_RELEASE) {
        while (t < dotline_out_state()->column && dotline_out_state()->line_bytes > 0) {
            uint8_t b = unwrite_out_byte();
            DotExportState* st = dotline_out_state();
            st->line_bytes--;
            if (b != ' ') {
                dotline_out_raw(b);
                // Back onto text: a blank still keeps its word apart from the next one.
                if (b > ' ' && b < 0x7F) dotline_out_byte(' ');
                break;
            }
            st->column--;
        }
        DotExportState* st = dotline_out_state();
        st->outdent = 1;
        st->bits |= DOTLINE_OUT_RELEASE | DOTLINE_OUT_LAYOUT_CHANGED;
        return;
    }
    uint16_t before = dotline_out_state()->column;
    bool at_start = (dotline_out_state()->bits & DOTLINE_OUT_LINE_START) != 0;
    to_text_start();
    if (k == TAB_CENTER_STOP || k == TAB_CENTER_MARGINS) {
        // The reader centres a line that holds 0x07: blanks before the text would only shift it.
        // Within a line one blank still keeps the words apart.
        dotline_out_state()->bits |= DOTLINE_OUT_CENTERING;
        if (!at_start) dotline_out_byte(' ');
        return;
    }
    dotline_out_blanks_to(t);
    if (dotline_out_state()->column == before && !at_start) dotline_out_byte(' ');
}

// An attribute at a line's start follows the indentation, which the reader only drops before text.
static void attribute(bool on)
{
    switch (dotline_out_data()[0]) {
    case ATTR_SUPERSCRIPT: line_code(on ? DOT_UP : DOT_DOWN, true); break;
    case ATTR_SUBSCRIPT: line_code(on ? DOT_DOWN : DOT_UP, true); break;
    case ATTR_SHADOW: line_code(DOT_SHADOW, true); break;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE: line_code(DOT_UNDERLINE, true); break;
    case ATTR_BOLD: line_code(DOT_BOLD, true); break;
    case ATTR_STRIKEOUT: line_code(DOT_STRIKEOUT, true); break;
    default: break;
    }
}

static void single_code(uint8_t code)
{
    DotExportState* st = dotline_out_state();
    switch (code) {
    case TK_JUSTIFY_ON:
    case TK_JUSTIFY_OFF:
        st->justification = code == TK_JUSTIFY_ON;
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    case TK_HARD_RETURN_SOFT_PAGE: dotline_out_hard_line_end(); break;
    case TK_HARD_SPACE:
        to_text_start();
        dotline_out_byte(DOT_HARD_SPACE);
        break;
    case TK_DELETABLE_HARD_PAGE:
    case TK_INVISIBLE_RETURN:
    case TK_INVISIBLE_RETURN_EOL:
    case TK_INVISIBLE_RETURN_EOP: dotline_out_byte(' '); break;  // line breaks the format has not: words stay apart
    // A deletable return broke a word the line had no room for: the word goes on.
    case TK_DELETABLE_RETURN:
    case TK_DELETABLE_RETURN_PAGE: break;
    case TK_HYPHEN:
        to_text_start();
        dotline_out_byte('-');
        break;
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP:
        dotline_out_byte('-');
        dotline_out_soft_line_end();
        break;
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP:
        dotline_out_raw(DOT_SOFT_HYPHEN);
        dotline_out_soft_line_end();
        break;
    case TK_EXT_CHAR: put_char(dotline_out_data()[0], dotline_out_data()[1]); break;
    case TK_TAB: tab(); break;
    case TK_INDENT: {
        int16_t target = (int16_t)dotline_out_word(3);
        st->indent_column = target > 0 ? (uint16_t)(target / DOT_COLUMN) : 0;
        uint16_t before = st->column;
        bool at_start = (st->bits & DOTLINE_OUT_LINE_START) != 0;
        to_text_start();
        dotline_out_blanks_to(dotline_out_state()->indent_column);
        // An indent at or left of the column reached still keeps the words apart.
        if (dotline_out_state()->column == before && !at_start) dotline_out_byte(' ');
        break;
    }
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_HYPH_ALT_CHAR: {
        uint16_t ch = hyph_alt_char_shown(dotline_out_data());
        if (ch) put_char(ext_char_number(ch), ext_char_set(ch));
        break;
    }
    default: break;
    }
}

static void page_format(uint8_t sub)
{
    DotExportState* st = dotline_out_state();
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT:
        st->line_height = dotline_out_word(0) ? dotline_out_word(0) : (uint16_t)DOT_LINE;
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    case TK_PAGEFMT_LR_MARGINS:
        st->left_margin = (uint16_t)(dotline_out_word(0) / DOT_COLUMN);
        st->right_margin = (uint16_t)(dotline_out_word(2) / DOT_COLUMN);
        if (st->left_margin < st->ruler_start) st->ruler_start = st->left_margin;
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    case TK_PAGEFMT_LINE_SPACING: {
        uint16_t lines = (uint16_t)(dotline_out_word(0) / 256);
        st->spacing = lines ? (uint16_t)(lines - 1) : 0;  // below single spacing stays single
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    }
    case TK_PAGEFMT_HYPH_ZONE:
        st->zone = (uint8_t)(((dotline_out_data()[1] + dotline_out_data()[0]) >> 2) & 0x3F);
        break;
    case TK_PAGEFMT_TAB_SET: {
        const TabSetRecord* r = (const TabSetRecord*)dotline_out_data();
        uint16_t n = 0;
        for (int i = 0; i < DOT_MAX_TABS; i++) {
            if (r->pos[i] == TABSET_NO_STOP) break;
            uint16_t p = tab_stop_position(r, i);
            uint16_t c = (uint16_t)(p / DOT_COLUMN);
            if (c < st->ruler_start) continue;
            st->tabs[n++] = c;
        }
        for (; n < DOT_MAX_TABS; n++) st->tabs[n] = 0;
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    }
    case TK_PAGEFMT_TB_MARGINS: {
        uint16_t first = (uint16_t)(dotline_out_word(0) / DOT_LINE + 1), bottom = (uint16_t)(dotline_out_word(2) / DOT_LINE);
        st->first_line = first > 255 ? (uint8_t)255 : (uint8_t)first;
        st->bottom_lines = bottom > 255 ? (uint8_t)255 : (uint8_t)bottom;
        break;
    }
    case TK_PAGEFMT_JUSTIFY:
        st->justification = dotline_out_data()[0] == JUSTIFY_FULL || dotline_out_data()[0] == JUSTIFY_FULL_ALL;
        st->bits |= DOTLINE_OUT_LAYOUT_CHANGED;
        break;
    case TK_PAGEFMT_PAGE_SIZE: {
        uint16_t lines = (uint16_t)(dotline_out_word(0) / DOT_LINE);
        st->page_width = (uint16_t)(dotline_out_word(2) / DOT_COLUMN);
        st->page_lines = lines > 255 ? (uint8_t)255 : (uint8_t)lines;
        break;
    }
    default: break;
    }
}

static void line_end_unless_starting(void)
{
    if (!(dotline_out_state()->bits & DOTLINE_OUT_LINE_START)) dotline_out_hard_line_end();
}

static void printer_command(void)
{
    if (dotline_out_data()[0] != 0) return;
    line_end_unless_starting();
    dotline_out_text("..cmd");
    const TokenRecord* t = dotline_out_cc->token;
    uint16_t n = t->length < TOKEN_BUFFER_SIZE ? t->length : (uint16_t)(TOKEN_BUFFER_SIZE - 1);
    for (uint16_t i = 1; i <= n; i++) {
        uint8_t b = t->data[i];
        if (b == '<' || b == '>' || b == DOT_LF || b == DOT_CR || b == DOT_END) continue;
        dotline_out_raw(b);
    }
    dotline_out_hard_line_end();
}

// Comments and notes: a "..." line holds their text.
static void comment(bool note)
{
    DotExportState* st = dotline_out_state();
    uint8_t bit = note ? DOTLINE_OUT_NOTE : DOTLINE_OUT_COMMENT;
    if (st->bits & bit) {
        st->bits &= (uint8_t)~bit;
        line_end_unless_starting();
        return;
    }
    if (st->bits & (DOTLINE_OUT_NOTE | DOTLINE_OUT_COMMENT)) return;
    line_end_unless_starting();
    dotline_out_text("...");
    dotline_out_state()->bits = (uint8_t)((dotline_out_state()->bits | bit) & ~DOTLINE_OUT_LINE_START);
}

// Inside a comment line only text is written; a line end inside it keeps the words apart.
static void comment_step(uint8_t code)
{
    const TokenRecord* t = dotline_out_cc->token;
    if (code == TK_TEXT) {
        uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
        for (uint16_t i = 0; i < n; i++) {
            uint8_t b = t->data[i];
            dotline_out_byte(b >= 0x20 && b < 0x7F ? b : (uint8_t)' ');
        }
    } else if (code == TK_HARD_RETURN || code == TK_SOFT_RETURN || code == TK_TAB || code == TK_HARD_SPACE) {
        dotline_out_byte(' ');
    } else if (code == TK_HYPHEN) {
        dotline_out_byte('-');
    }
}

static void table_code(uint8_t sub)
{
    uint8_t options = convert_options();
    if (sub == TK_TABLE_CELL) {
        if (options & CONV_CELL_TAB) {
            if (dotline_out_state()->column <= 32762)
                for (int i = 0; i < 5; i++) dotline_out_byte(' ');
        } else {
            close_centering_line();
        }
        return;
    }
    if (options & CONV_ROW_PAGE) {
        control_code(TK_HARD_PAGE);
        return;
    }
    close_centering_line();
    dotline_out_crlf();
}

static void group(uint8_t code, uint8_t sub)
{
    switch (code) {
    case TK_GROUP_PAGEFMT: page_format(sub); break;
    case TK_GROUP_SET:
        if (sub == TK_SET_PAGE_NUMBER) {
            line_end_unless_starting();
            dotline_out_text("..pgno");
            put_decimal(dotline_out_word(0));  // the whole 16-bit number, "0" for 0
            dotline_out_hard_line_end();
        } else if (sub == TK_SET_ADVANCE && dotline_out_data()[0] == 0) {
            int16_t amount = (int16_t)dotline_out_word(1);
            if (amount >= -149 && amount <= 0) line_code(DOT_UP, false);
            else if (amount >= 1 && amount <= 149) line_code(DOT_DOWN, false);
        }
        break;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) dotline_out_capture(sub);
        break;
    case TK_GROUP_NOTE: comment(true); break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_PARANUM) {
            put_paragraph_number_chars(dotline_out_cc->token, put_char);
        } else if (sub == TK_DISP_OVERSTRIKE && dotline_out_data()[0]) {
            put_char(dotline_out_data()[0], 0);
        }
        break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_PRINTER_CMD) printer_command();
        else if (sub == TK_MISC_COMMENT) comment(false);
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_code(sub); break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            for (uint16_t i = 0; i < dotline_out_word(0) / DOT_LINE; i++) dotline_out_crlf();
            dotline_out_state()->blank_lines = (uint16_t)(dotline_out_word(2) / DOT_LINE);
        }
        break;
    default: break;
    }
}

static bool quiet_group(uint8_t code)
{
    return code == TK_GROUP_AUX || code == TK_GROUP_BOX || code == TK_GROUP_STYLE || code == TK_GROUP_DOC;
}

// Tokens that write nothing on a line, or only a code that is held too: the held codes wait past them.
static bool keeps_held(uint8_t code, uint8_t sub)
{
    switch (code) {
    case TK_ATTR_ON:
    case TK_ATTR_OFF:
    case TK_JUSTIFY_ON:
    case TK_JUSTIFY_OFF:
    case TK_GROUP_PAGEFMT:
    case TK_GROUP_FONT:
    case TK_GROUP_DEF: return true;
    case TK_GROUP_SET: return sub != TK_SET_PAGE_NUMBER;
    default: return false;
    }
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    const TokenRecord* t = cc->token;
    uint8_t code = t->code, sub = t->sub_code;
    // Only group tokens from TK_GROUP_HF on open or close a region the kit drops: the others need
    // its look only inside one.
    DotExportState* st = dotline_out_state();
    if ((code >= TK_GROUP_HF || (st->kit.flags & SOK_SUPPRESS)) && skip_region_counted(&st->regions, code, sub))
        return kit_status();
    st = dotline_out_state();
    if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION && st->equation_tokens < 0xFFFF) st->equation_tokens++;
    if (code >= TK_GROUP_AUX && quiet_group(code)) return kit_status();
    if ((st->bits & DOTLINE_OUT_CAPTURING) && code != TK_GROUP_HF) {
        dotline_out_capture_step(code, sub);
        return kit_status();
    }
    bool in_comment = (st->bits & (DOTLINE_OUT_COMMENT | DOTLINE_OUT_NOTE)) != 0;
    if (in_comment && code != TK_GROUP_MISC && code != TK_GROUP_NOTE) {
        comment_step(code);
        return kit_status();
    }
    // The layout line goes at a line's start, before any byte of the line: codes held there follow it.
    const uint8_t due = DOTLINE_OUT_LAYOUT_CHANGED | DOTLINE_OUT_LINE_START;
    bool layout_due = (st->bits & due) == due;
    if (code == TK_TEXT) {
        if (layout_due) dotline_out_layout_line();
        release_held();
        text_run();
    } else if (code < 0x20) {
        release_held();
        control_code(code);
    } else if (code >= TK_RESERVED_7F) {
        // A margin release changes the layout of the line it starts: the layout line waits for its text.
        bool release = code == TK_TAB && (dotline_out_data()[0] & TAB_KIND_MASK) == TAB_MARGIN_RELEASE;
        if (layout_due && !release && code != TK_GROUP_PAGEFMT && code != TK_GROUP_FONT) dotline_out_layout_line();
        if (!keeps_held(code, sub)) release_held();
        if (code < TK_GROUP_PAGEFMT) single_code(code);
        else group(code, sub);
    }
    return kit_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    release_held();
    dotline_out_write_trailer();
    DotExportState* st = dotline_out_state();
    report_region_losses(cc, &st->regions);
    report_equations_as_text(cc, st->equation_tokens);
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(DotExportState)));
    if (st) return st;
    bind(cc);
    DotExportState* s = dotline_out_state();
    s->bits = DOTLINE_OUT_LINE_START | DOTLINE_OUT_LAYOUT_CHANGED;
    s->zone = 7;
    s->page_lines = 66;
    s->justification = 1;
    s->first_line = 7;
    s->bottom_lines = 6;
    s->ruler_start = 10;
    s->line_height = DOT_LINE;
    s->left_margin = 10;
    s->right_margin = 10;
    s->page_width = 85;
    s->column = 10;
    for (int i = 0; i < 12; i++) s->tabs[i] = (uint16_t)(15 + 5 * i);
    return ST_OK;
}
