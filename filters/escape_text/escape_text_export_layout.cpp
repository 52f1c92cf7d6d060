// escape_text_export_layout.cpp - ECMA-48 escape-text export: sequence writers, the document and page
// layouts, deferred line and page ends, and the capture of header and footer text.
#include "escape_text_export.h"

#include "token_records.h"
#include "tokens.h"

// Turns the export state into control sequences. The small writers at the top build single
// sequences, and the layout routines use them for margins, spacing, tab stops, page size and
// header or footer text. Changes to margins, spacing and tabs wait as bits in the shared state
// until a line or page boundary, where changed_layout writes and clears them. Header and footer
// text captured before the layout is written is stored and replayed by escape_out_document_layout;
// after that it goes straight to the output.
void escape_out_csi(void)
{
    escape_out_byte(ESC);
    escape_out_byte(ESC_CSI);
}

void escape_out_number(uint16_t v) { put_decimal(v); }

void escape_out_seq(uint16_t n, uint8_t intermediate, uint8_t final)
{
    escape_out_csi();
    escape_out_number(n);
    escape_out_byte(intermediate);
    escape_out_byte(final);
}

void escape_out_seq_text(const char* text)
{
    escape_out_byte(ESC);
    while (*text) escape_out_byte((uint8_t)*text++);
}

void escape_out_unshift(void)
{
    EscExportState* s = escape_out_state();
    // The state remembers the table in force, so a run of characters from one table costs a single
    // shift.
    if (s->shift == SHIFT_FIRST) return;
    s->shift = SHIFT_FIRST;
    escape_out_byte(SHIFT_PREFIX);
    escape_out_byte(SHIFT_FIRST);
}

void escape_out_shift_second(void)
{
    EscExportState* s = escape_out_state();
    if (s->shift == SHIFT_SECOND) return;
    s->shift = SHIFT_SECOND;
    escape_out_byte(SHIFT_PREFIX);
    escape_out_byte(SHIFT_SECOND);
}

void escape_out_centre_if_asked(void)
{
    EscExportState* s = escape_out_state();
    if (!(s->bits & ESCAPE_OUT_CENTRE_ASKED)) return;
    // The asked bit stays set, so each later line end or page start centres again until that bit
    // is cleared.
    s->bits |= ESCAPE_OUT_CENTRE_ON;
    escape_out_seq(6, ESC_SPACE, ESC_JUSTIFY);
}

// The stop columns at or right of the left margin, ';' between; false when there are none, and an
// empty list is not written (its blank would be read as the blank before a parameter).
static bool stop_list(bool write)
{
    EscExportState* s = escape_out_state();
    bool any = false;
    // The list ends at the first TABSET_NO_STOP or when the array is full.
    for (uint16_t i = 0; i < TABSET_STOPS && s->stops[i] != TABSET_NO_STOP; ++i) {
        // Division drops the remainder: at char_width 120, stops at 1800 and 1850 both give column
        // 15. char_width must not be zero.
        uint16_t column = (uint16_t)(s->stops[i] / s->char_width);
        if (column < s->left_column) continue;
        if (write) {
            if (any) escape_out_byte(';');
            escape_out_number(column);
        }
        any = true;
    }
    return any;
}

static void changed_layout(void)
{
    EscExportState* s = escape_out_state();
    if (s->bits & ESCAPE_OUT_MARGINS_CHANGED) {
        // One bit covers both margins, so the pair is written even when only one of them moved.
        escape_out_seq(s->left_column, ESC_PRIVATE, ESC_LEFT_MARGIN);
        escape_out_seq(escape_out_state()->right_column, ESC_PRIVATE, ESC_RIGHT_MARGIN);
        escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_MARGINS_CHANGED;
    }
    s = escape_out_state();
    if (s->bits & ESCAPE_OUT_SPACING_CHANGED) {
        // The format counts spacing from 0, so code 2 is written as 1. A code of 0 would wrap to
        // 65535, hence the range 1..3.
        escape_out_seq((uint16_t)(s->spacing_code - 1), ESC_PRIVATE, ESC_SPACING);
        escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_SPACING_CHANGED;
    }
    s = escape_out_state();
    if (s->bits & ESCAPE_OUT_TABS_CHANGED) {
        // The first pass only asks whether a stop qualifies; the list is then written twice, once
        // for each of the two tab sequences.
        if (stop_list(false)) {
            escape_out_csi();
            stop_list(true);
            escape_out_byte(ESC_SPACE);
            escape_out_byte(ESC_TAB_STOPS);
            escape_out_csi();
            stop_list(true);
            escape_out_byte(ESC_PRIVATE);
            escape_out_byte(ESC_TAB_STOPS_2);
        }
        // Cleared even when no list was written, so an empty set is not tried again at each
        // boundary.
        escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_TABS_CHANGED;
    }
}

void escape_out_page_layout(void)
{
    changed_layout();
    escape_out_seq(1, ESC_PRIVATE, ESC_PAGE);
    escape_out_centre_if_asked();
}

static void header_definition(bool footer)
{
    EscExportState* s = escape_out_state();
    uint8_t kind = footer ? s->footer_kind : s->header_kind;
    if (kind == ESCAPE_OUT_NONE) return;
    uint16_t left = s->left_column, right = s->right_column;
    escape_out_seq(1, ESC_PRIVATE, footer ? ESC_FOOTER_DEF : ESC_HEADER_DEF);
    escape_out_seq(left, ESC_PRIVATE, footer ? ESC_FOOTER_LEFT : ESC_HEADER_LEFT);
    escape_out_seq(right, ESC_PRIVATE, footer ? ESC_FOOTER_RIGHT : ESC_HEADER_RIGHT);
    escape_out_seq(left, ESC_PRIVATE, footer ? ESC_FOOTER_LEFT_2 : ESC_HEADER_LEFT_2);
    escape_out_seq(right, ESC_PRIVATE, footer ? ESC_FOOTER_RIGHT_2 : ESC_HEADER_RIGHT_2);
    if (kind == ESCAPE_OUT_CENTRED) escape_out_seq(6, ESC_SPACE, ESC_JUSTIFY);
    uint8_t mark = footer ? ESC_FOOTER_TEXT : ESC_HEADER_TEXT;
    escape_out_seq(1, ESC_PRIVATE, mark);
    s = escape_out_state();
    const uint8_t* text = footer ? s->footer_text : s->header_text;
    uint16_t n = footer ? s->footer_length : s->header_length;
    // The second bound keeps the read inside the text array whatever the stored length says.
    for (uint16_t i = 0; i < n && i < ESC_HEADER_MAX; ++i) escape_out_byte(text[i]);
    escape_out_seq(0, ESC_PRIVATE, mark);
    if (kind == ESCAPE_OUT_CENTRED) escape_out_seq(0, ESC_SPACE, ESC_JUSTIFY);
}

void escape_out_document_layout(void)
{
    EscExportState* s = escape_out_state();
    escape_out_seq(s->justification == JUSTIFY_FULL ? 2 : 0, ESC_SPACE, ESC_JUSTIFY);
    // Widths are in 1/1200 inch: 1200 / 120 is ten characters per inch, 1200 / 100 is twelve.
    bool ten = escape_out_state()->char_width == 120;
    escape_out_seq(ten ? 0 : 1, ESC_SPACE, ESC_PITCH);
    s = escape_out_state();
    // A line is 200 units high, six to the inch, so a bottom margin of 1200 is 6 lines.
    uint16_t lines = s->page_lines, bottom = (uint16_t)(s->bottom_margin / 200);
    escape_out_seq((uint16_t)(s->top_margin / 200), ESC_PRIVATE, ESC_TOP_MARGIN);
    escape_out_seq(lines > bottom ? (uint16_t)(lines - bottom) : 0, ESC_PRIVATE, ESC_TEXT_END);
    escape_out_seq(lines, ESC_PRIVATE, ESC_PAGE_LINES);
    // Both counts describe a width of 10200 units: 10200 / 120 = 85 and 10200 / 100 = 102.
    escape_out_seq(ten ? 85 : 102, ESC_PRIVATE, ESC_PAGE_COLUMNS);
    escape_out_seq(escape_out_state()->page_number, ESC_PRIVATE, ESC_FIRST_PAGE);
    escape_out_seq(1, ESC_PRIVATE, ESC_SETUP_DONE);
    header_definition(false);
    header_definition(true);
}

static void line_end(void)
{
    EscExportState* s = escape_out_state();
    uint16_t blank = s->blank_lines;
    s->blank_lines = 0;
    // The blank lines go out before the layout changes and so keep the old layout. With
    // blank_lines at 2, three line ends are written in all.
    for (uint16_t i = 0; i < blank; ++i) escape_out_seq_text("E");
    changed_layout();
    escape_out_seq_text("E");
    escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_LINE_DUE;
    escape_out_centre_if_asked();
}

static void page_end(void)
{
    EscExportState* s = escape_out_state();
    // The due line end belongs to the old page. Clearing its bit here keeps escape_out_due_ends
    // from writing it again through line_end.
    if (s->bits & ESCAPE_OUT_LINE_DUE) {
        escape_out_seq_text("E");
        escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_LINE_DUE;
    }
    escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_PAGE_DUE;
    escape_out_seq(0, ESC_PRIVATE, ESC_PAGE);
    // Written between the end of one page and the start of the next, so the new page opens with
    // the changed layout.
    changed_layout();
    escape_out_seq(1, ESC_PRIVATE, ESC_PAGE);
    escape_out_centre_if_asked();
}

void escape_out_due_ends(void)
{
    if (escape_out_state()->bits & ESCAPE_OUT_PAGE_DUE) page_end();
    if (escape_out_state()->bits & ESCAPE_OUT_LINE_DUE) line_end();
}

// ---- header and footer capture --------------------------------------------------------------------

// Appends the bytes only when all of them fit: a mark is never cut in two. A header that starts after
// the layout is written goes straight to the output between its own marks.
static void capture_bytes(const char* bytes, uint16_t n)
{
    EscExportState* s = escape_out_state();
    if (s->layout_written) {
        for (uint16_t i = 0; i < n; ++i) escape_out_byte((uint8_t)bytes[i]);
        return;
    }
    // With 149 bytes held, "###" is refused whole and adds 3 to header_cut, yet a single byte
    // after it still fits.
    if (s->capture_length + n > ESC_HEADER_MAX) {
        // The count stops at 0xFFFF instead of wrapping.
        s->header_cut = (uint16_t)(s->header_cut + n < 0xFFFF ? s->header_cut + n : 0xFFFF);
        return;
    }
    uint8_t* buf = s->capture_slot >= TK_HF_FOOTER_A ? s->footer_text : s->header_text;
    for (uint16_t i = 0; i < n; ++i) buf[s->capture_length++] = (uint8_t)bytes[i];
}

static void capture_end(void)
{
    EscExportState* s = escape_out_state();
    if (s->layout_written) {
        escape_out_seq(0, ESC_PRIVATE, s->capture_slot >= TK_HF_FOOTER_A ? ESC_FOOTER_TEXT : ESC_HEADER_TEXT);
        escape_out_state()->bits &= (uint8_t)~(ESCAPE_OUT_CAPTURE | ESCAPE_OUT_CENTRE_ASKED);
        return;
    }
    bool centred = (s->bits & ESCAPE_OUT_CENTRE_ASKED) != 0;
    // An empty capture gives ESCAPE_OUT_NONE even when centring was asked for, so
    // header_definition writes nothing for it.
    uint8_t kind = s->capture_length ? (centred ? ESCAPE_OUT_CENTRED : ESCAPE_OUT_PLAIN) : ESCAPE_OUT_NONE;
    if (s->capture_slot >= TK_HF_FOOTER_A) {
        s->footer_length = s->capture_length;
        s->footer_kind = kind;
    } else {
        s->header_length = s->capture_length;
        s->header_kind = kind;
    }
    s->bits &= (uint8_t)~(ESCAPE_OUT_CAPTURE | ESCAPE_OUT_CENTRE_ASKED);
}

// The header text holds printable bytes only: a character beyond them is written as its nearest
// form, or as a blank that still keeps the words beside it apart; both are counted.
static void capture_character(uint8_t number, uint8_t set)
{
    if (set == 0 && number >= 0x20 && number < 0x7F) {
        char b = (char)number;
        capture_bytes(&b, 1);
        return;
    }
    const char* form = escape_out_nearest(number, set);
    if (form) {
        // Counts characters, not bytes: a form of four bytes adds one, even if capture_bytes then
        // finds no room for it.
        escape_out_state()->near_chars++;
        uint16_t n = 0;
        while (form[n]) n++;
        capture_bytes(form, n);
    } else {
        escape_out_state()->blank_chars++;
        capture_bytes(" ", 1);
    }
}

void escape_out_capture(void)
{
    const TokenRecord* t = escape_out_cc->token;
    uint8_t code = t->code;
    if (code == TK_TEXT) {
        uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
        for (uint16_t i = 0; i < n; ++i) {
            char b = (char)t->data[i];
            // The casts matter where char is signed: a byte such as 0xE9 would otherwise compare
            // as negative.
            if ((uint8_t)b < 0x20 || (uint8_t)b >= 0x7F) b = ' ';
            // Passed singly so that text fills the buffer to its end: with 148 bytes held, five
            // more store two and count three as cut.
            capture_bytes(&b, 1);
        }
    } else if (code < 32) {
        // Page numbers are captured as the mark "###". In the hard return below, the literal is
        // split because "\x1bE" would take the E as another hex digit.
        if (code == TK_PAGE_NUMBER || code == TK_CTRL_0E) capture_bytes("###", 3);
        else if (code == TK_HARD_RETURN) capture_bytes("\x1b" "E", 2);
        else capture_bytes(" ", 1);
    } else if (code == TK_TAB && (t->data[0] & TAB_KIND_MASK) == TAB_CENTER_MARGINS) {
        // Only noted here; capture_end turns it into the centred kind, so the tab may come
        // anywhere in the captured text.
        escape_out_state()->bits |= ESCAPE_OUT_CENTRE_ASKED;
    } else if (code == TK_GROUP_DISP && t->sub_code == TK_DISP_PAGENUM) {
        capture_bytes("###", 3);
    } else if (code == TK_GROUP_HF) {
        // A header or footer token met during capture closes it.
        capture_end();
    } else if (code >= TK_HYPHEN && code <= TK_HYPHEN_EOP) {
        capture_bytes("-", 1);
    } else if (code == TK_EXT_CHAR) {
        capture_character(t->data[0], t->data[1]);
    } else if (code == TK_HARD_SPACE) {
        capture_bytes(" ", 1);
    }
}
