// xywrite_export.cpp - command-text export: entry point, byte writers, line ends, columns, character
// modes and the dispatch of text, control, single-byte and fixed tokens.
#include "xywrite_export.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "loss_report.h"

#include "token_records.h"
#include "tokens.h"

// Turns a document's tokens into command text, in which letters and arguments stand between an
// opening and a closing byte. XlatDrvrInitTo allocates the state and registers two callbacks:
// dispatch_token, which handles one token per call, and finish, which closes the text. These three
// bind the control block before anything else uses the state, because the routines reach the token
// and the state through this one pointer. dispatch_token sorts a token by its code into text,
// control, single-byte, fixed or group handling. The handlers write bytes and leave flags in the
// state, which later line ends, breaks or finish act upon.
ConvControl* xw_cc;

// The first value tells the kit where its own part lies within the export state, so it follows the
// field if the struct is rearranged.
static const SmallOutputConfig XW_KIT = {
    (uint16_t)offsetof(XyExportState, kit), 0, SOK_WORD_LSB, SOK_DECIMAL_16BIT, 0, nullptr, nullptr, SOK_BUFFERED,
};

// Has to run before the first xw() of each entry point. In XlatDrvrInitTo it comes after the
// allocation, since xw() gives back whatever export_state holds at that moment.
static void bind(ConvControl* cc)
{
    xw_cc = cc;
    small_output_bind(cc, &XW_KIT);
}

// Reads the pointer afresh from the control block at each call. Many callers fetch it again after
// writing instead of holding on to an earlier copy.
XyExportState* xw(void) { return (XyExportState*)xw_cc->export_state; }
const uint8_t* xw_data(void) { return xw_cc->token->data; }
// Low byte first, put together from single bytes so that an odd offset works too: 0x34 followed by
// 0x12 gives 0x1234. The caller keeps offset + 1 inside the token data.
uint16_t xw_word(uint16_t offset) { return (uint16_t)(xw_data()[offset] | xw_data()[offset + 1] << 8); }

// ---- bytes ----------------------------------------------------------------------------------------

void xw_byte(uint8_t b) { put_byte(b); }

// Writes the bytes raw, with no hex form, so it is meant for command letters and fixed arguments.
// Document text goes through xw_text_byte, and names through xw_name.
void xw_bytes(const char* s)
{
    while (*s) put_byte((uint8_t)*s++);
}

// Leaves the command open. Commands may nest, as in finish, so each xw_open needs its own
// xw_close.
void xw_open(const char* letters)
{
    put_byte(XY_OPEN);
    xw_bytes(letters);
}

void xw_close(void) { put_byte(XY_CLOSE); }

// For a command that is complete in its letters, with or without a fixed argument, such as LM0 or
// IP0,0.
void xw_command(const char* letters)
{
    xw_open(letters);
    xw_close();
}

void xw_number(uint16_t v) { put_decimal(v); }

// A decimal argument in hundredths: the whole part, and the two digits after a point when not zero.
void xw_decimal(uint16_t hundredths)
{
    xw_number((uint16_t)(hundredths / 100));
    uint16_t rest = (uint16_t)(hundredths % 100);
    // 200 ends here as 2, while 105 goes on to 1.05: the two digits are written separately, so a
    // leading zero in the fraction is kept.
    if (!rest) return;
    put_byte('.');
    put_byte((uint8_t)('0' + rest / 10));
    put_byte((uint8_t)('0' + rest % 10));
}

// Writes three bytes: the marker, the high digit and the low digit. The last call passes the whole
// byte and relies on xy_hex_digit to look at its low four bits.
void xw_hex(uint8_t b)
{
    put_byte(XY_HEX);
    put_byte(xy_hex_digit((uint8_t)(b >> 4)));
    put_byte(xy_hex_digit(b));
}

// Text bytes that the reader would take as a hyphen, soft hyphen, line end, tab, command or the end
// of the text are written in the hex form, so they come back as the characters they are.
static constexpr bool needs_hex(uint8_t b)
{
    // This shortcut holds only while no byte in the switch lies strictly between the two hyphen
    // codes. A case added there would be passed over.
    if (b > XY_HYPHEN && b < XY_SOFT_HYPHEN) return false;  // digits and letters: the common case at once
    switch (b) {
    case 0x00:
    case XY_TAB:
    case XY_LF:
    case XY_CR:
    case XY_END:
    case XY_HYPHEN:
    case XY_SOFT_HYPHEN:
    case XY_OPEN:
    case XY_CLOSE:
    case XY_HEX: return true;
    default: return false;
    }
}

// needs_hex of every byte, for the scan of text runs.
struct HexTable {
    bool hex[256];
    constexpr HexTable() : hex()
    {
        // The counter is an int so that it can reach 256; a uint8_t would wrap to 0 and the loop
        // would not end.
        for (int b = 0; b < 256; b++) hex[b] = needs_hex((uint8_t)b);
    }
};
static constexpr HexTable HEX_FORM{};

// How many bytes needs_hex names.
static constexpr int hex_form_count(void)
{
    // A bool adds 1 when set. The count is a constant expression, which lets the static_assert in
    // hex_form_mask use it.
    int n = 0;
    for (int b = 0; b < 256; b++) n += HEX_FORM.hex[b];
    return n;
}

#if defined(__SSE2__)
// Bit k set where byte k of x needs the hex form. The bytes that may need it (the control bytes, those
// from 0x80 up, the hyphen and the soft hyphen) are tested first; only sixteen with one of them go
// through the full list.
static inline unsigned hex_form_mask(__m128i x)
{
    // This first test may let through a block that needs nothing, but it must not miss one. A new
    // special byte from 0x20 to 0x7F would need its own compare here, as the two hyphens have.
    __m128i maybe = _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),  // signed: from 0x80 up too
                                 _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(XY_HYPHEN)),
                                              _mm_cmpeq_epi8(x, _mm_set1_epi8(XY_SOFT_HYPHEN))));
    if (!_mm_movemask_epi8(maybe)) return 0;
    static const uint8_t special[] = {0x00,      XY_TAB,         XY_LF,   XY_CR,    XY_END,
                                      XY_HYPHEN, XY_SOFT_HYPHEN, XY_OPEN, XY_CLOSE, XY_HEX};  // needs_hex's
    // Compares the number of bytes only, so a change to the switch in needs_hex has to be made in
    // this list by hand as well.
    static_assert(sizeof special == hex_form_count(), "the bytes needs_hex names");
    __m128i hit = _mm_cmpeq_epi8(x, _mm_set1_epi8((char)special[0]));
    for (size_t i = 1; i < sizeof special; i++) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8((char)special[i])));
    return (unsigned)_mm_movemask_epi8(hit);
}
#endif

// The number of bytes at the start of p[0..n) written as they are: sixteen at a time where the
// processor has the vector compares, then byte by byte.
static uint16_t as_they_are(const uint8_t* p, uint16_t n)
{
    uint16_t k = 0;
#if defined(__SSE2__)
    // The sum is computed as an int, so it does not wrap for n close to 65535. The unaligned load
    // lets a run start at any address.
    while (k + 16 <= n) {
        unsigned mask = hex_form_mask(_mm_loadu_si128((const __m128i*)(p + k)));
        // The lowest set bit is the first byte that needs the hex form. The mask is tested first
        // because the result of __builtin_ctz is undefined for zero.
        if (mask) return (uint16_t)(k + __builtin_ctz(mask));
        k = (uint16_t)(k + 16);
    }
    // Reads sixteen bytes that end exactly at n, overlapping the part already checked. With n = 20
    // and k = 16 the load starts at p + 4, and the shift by 12 drops the old bytes, so bit 0
    // stands for byte 16. Without n >= 16 the load would start before p.
    if (k < n && n >= 16) {  // the last sixteen bytes, of which those before k are known to go as they are
        unsigned mask = hex_form_mask(_mm_loadu_si128((const __m128i*)(p + n - 16))) >> (16 - (n - k));
        return mask ? (uint16_t)(k + __builtin_ctz(mask)) : n;
    }
#endif
    while (k < n && !HEX_FORM.hex[p[k]]) k++;
    // Runs shorter than sixteen bytes, and builds without SSE2, get their answer from the table
    // loop.
    return k;
}

// last_byte takes the character itself, not the last digit of its hex form, so soft_line_end
// compares against what the text really says.
void xw_text_byte(uint8_t b)
{
    if (needs_hex(b)) xw_hex(b);
    else put_byte(b);
    xw()->last_byte = b;
}

// Maps a character number and its set to an output byte. The service takes the set before the
// number, the other way round from this function's parameters.
void xw_char(uint8_t number, uint8_t set)
{
    uint8_t b = (uint8_t)xw_cc->services->map_char_out(xw_cc, set, number);
    // A longer list than needs_hex: 0x08, 0x11, 0x1B and the full stop also go out in hex here,
    // although a text run writes them as they are.
    switch (b) {
    case 0x00:
    case 0x08:
    case XY_TAB:
    case XY_LF:
    case XY_CR:
    case 0x11:
    case XY_END:
    case 0x1B:
    case XY_HYPHEN:
    case '.':
    case XY_SOFT_HYPHEN:
    case XY_OPEN:
    case XY_CLOSE:
    case XY_HEX: xw_hex(b); break;
    default: put_byte(b); break;
    }
    xw()->last_byte = b;
}

// A name inside a command: the bytes up to its zero, without the ones that would end the command.
void xw_name(const uint8_t* name, uint16_t max)
{
    // Stops at max when the field has no zero. A skipped byte still counts towards max, since i is
    // the position in the source and not the number of bytes written.
    for (uint16_t i = 0; i < max && name[i]; i++)
        if (name[i] != XY_OPEN && name[i] != XY_CLOSE && name[i] != XY_END) put_byte(name[i]);
}

// ---- line ends and columns ------------------------------------------------------------------------

void xw_line_end(void)
{
    // The work that other routines put off to the end of the line is done here, after the line end
    // bytes.
    XyExportState* s = xw();
    xw_byte(XY_CR);
    xw_byte(XY_LF);
    // line_ends_for_spacing sets the count, and counting it down to zero makes the extra lines
    // appear once. With blank_lines at 2, three line ends go out in all.
    for (; s->blank_lines; s->blank_lines--) {
        xw_byte(XY_CR);
        xw_byte(XY_LF);
    }
    // An indent lasts up to the line end. The column goes back to 5, its value at the start, so
    // the next indent counts from there again.
    if (s->line & XWL_INDENT) {
        xw_command("IP0,0");
        s->indent_column = 5;
        s->line &= (uint8_t)~XWL_INDENT;
    }
    // end_aligned_item asks for this after a centred item instead of writing the command in the
    // middle of the line.
    if (s->line & XWL_FL_DUE) {
        xw_command("FL");
        s->line &= (uint8_t)~XWL_FL_DUE;
    }
    s->layout &= (uint8_t)~XWY_MARKED;
    // xw_byte does not keep last_byte up to date, so a routine that writes through it has to set
    // the value itself.
    s->last_byte = XY_LF;
}

// Unlike xw_line_end, this leaves blank_lines, the indent and a due FL waiting for the next line
// end.
void xw_page_break(void)
{
    xw_command("PG");
    xw_byte(XY_CR);
    xw_byte(XY_LF);
    xw()->layout &= (uint8_t)~XWY_MARKED;
    xw()->last_byte = XY_LF;
}

// Moves to the next cell or column. The first cell after a definition needs no command and only
// advances the counter, so the second one gets CO2. For a later table row table_token sets the
// counter to 1, and its first cell gets CO1.
void xw_column_break(void)
{
    XyExportState* s = xw();
    if (s->line & XWL_HF) return;
    if (s->layout & XWY_FIRST_CELL) {
        s->layout &= (uint8_t)~XWY_FIRST_CELL;
        s->cell_counter++;
        return;
    }
    // Newspaper columns flow by themselves; a table's cells still need their breaks when such
    // columns were defined earlier in the document.
    if ((s->layout & XWY_NEWSPAPER) && !(s->layout & XWY_TABLE)) return;
    // The counter moves on after each command, so CO10 is the last one written and a counter of 11
    // leads to the loss report.
    if (s->cell_counter <= XW_CELLS_MAX) {
        xw_open("CO");
        xw_number(s->cell_counter++);
        xw_close();
    } else {
        s->layout |= XWY_SKIP;  // the format has ten: cells past the tenth are dropped up to the next row
        report_loss(xw_cc, ST_LEFT_OUT, 1, "table cells past the 10th");
    }
}

// Writes the columns that store_columns left in the state: parallel ones as a CT command with
// widths, newspaper ones as a right margin and a list of edges.
void xw_columns_on(void)
{
    XyExportState* s = xw();
    // A first edge of zero counts as no definition, so nothing is written and the layout flags
    // stay as they are.
    if (!s->edges[0] || !s->column_count) return;
    if (!(s->layout & XWY_NEWSPAPER)) {
        // Kept for xw_columns_off and xw_end_table, which write this margin again after the
        // columns.
        s->saved_left = s->left;
        xw_command("LM0");
        xw_open("CT");
        xw_number(s->edges[0]);
        for (uint16_t i = 0; i < s->column_count; i++) {
            uint16_t l = s->edges[2 * i], r = s->edges[2 * i + 1];
            // A width runs to the next column's left edge and so includes the gap; the last column
            // has only its own edges to go by. Edges 10, 30, 35, 60 give CT10,25,26: 35 - 10, then
            // 60 - 35 + 1.
            uint16_t next = i + 1 < s->column_count ? s->edges[2 * i + 2] : 0;
            put_byte(',');
            xw_number(next ? (uint16_t)(next - l) : (uint16_t)(r - l + 1));
        }
        xw_close();
        s->cell_counter = 1;
        s->layout |= XWY_COLUMNS_ON | XWY_FIRST_CELL;
    } else {
        xw_open("RM");
        // The right margin becomes the width of the first column: edges 10 and 30 give RM20. The
        // list after it holds the left and right edges of the columns in turn.
        xw_number((uint16_t)(s->edges[1] - s->edges[0]));
        xw_close();
        xw_open("SN");
        for (uint16_t i = 0; i < 2 * s->column_count; i++) {
            if (i) put_byte(',');
            xw_number(s->edges[i]);
        }
        xw_close();
    }
    // For parallel columns this uses up XWY_FIRST_CELL: no CO is written and the counter goes to
    // 2.
    xw_column_break();
}

// Ends whichever kind of columns is active and writes nothing when there is neither. XWY_NEWSPAPER
// stays set; store_columns is what changes it.
void xw_columns_off(void)
{
    XyExportState* s = xw();
    if (s->layout & XWY_COLUMNS_ON) {
        s->cell_counter = 0;
        xw_command("EC");
        xw_line_end();
        xw_open("LM");
        xw_number(s->saved_left);
        xw_close();
        // A left margin set inside the columns ends with them, because the state goes back to the
        // same value that was just written.
        s->left = s->saved_left;
        s->layout &= (uint8_t)~(XWY_COLUMNS_ON | XWY_SKIP);
    } else if (s->layout & XWY_NEWSPAPER) {
        xw_open("RM");
        xw_number(s->right);
        xw_close();
        // A single value, the left margin, replaces the list of edges written when the columns
        // began.
        xw_open("SN");
        xw_number(s->left);
        xw_close();
    }
}

// Serves both a table and parallel columns left on at the end of the text. XWY_SKIP is not touched
// here; table_token clears it after the call.
void xw_end_table(void)
{
    XyExportState* s = xw();
    if (s->line & XWL_HF) return;
    s->cell_counter = 0;
    xw_command("EC");
    s->layout &= (uint8_t)~(XWY_COLUMNS_ON | XWY_TABLE);
    xw_line_end();
    xw_open("LM");
    xw_number(s->saved_left);
    xw_close();
    s->left = s->saved_left;
}

// ---- character modes ------------------------------------------------------------------------------

static void write_mode(const char* letters)
{
    xw_open("MD");
    xw_bytes(letters);
    xw_close();
    // Tells attribute_off that there is a mode to cancel. It is set here so that no caller has to
    // remember it.
    xw()->modes |= XWM_MD;
}

static bool on(uint8_t bit) { return (xw()->modes & bit) != 0; }

static const char* strike_letters(uint8_t attr)
{
    static char letters[3];
    letters[0] = attr == ATTR_STRIKEOUT ? 'D' : 'I';
    if (on(XWM_BOLD)) {
        letters[1] = on(XWM_UNDERLINE) ? 'L' : on(XWM_REVERSE) ? 'V' : 'B';
    } else {
        letters[1] = on(XWM_REVERSE)       ? 'R'
                     : on(XWM_UNDERLINE)   ? 'U'
                     : on(XWM_SUPERSCRIPT) ? 'S'
                     : on(XWM_SUBSCRIPT)   ? 'D'
                                           : 'N';
    }
    letters[2] = 0;
    return letters;
}

// One MD command names a whole combination, so a new attribute is joined with one that is already
// on: underline after bold gives BU. The letters cover two modes at most, and the order of the
// tests decides which one is joined.
static void attribute_on(uint8_t attr)
{
    XyExportState* s = xw();
    const char* letters = nullptr;
    switch (attr) {
    case ATTR_SUPERSCRIPT:
        letters = "SU";
        s->modes |= XWM_SUPERSCRIPT;
        break;
    case ATTR_SUBSCRIPT:
        letters = "SD";
        s->modes |= XWM_SUBSCRIPT;
        break;
    case ATTR_BOLD:
        letters = on(XWM_UNDERLINE) ? "BU" : on(XWM_REVERSE) ? "BR" : on(XWM_BLINK) ? "SO" : "BO";
        s->modes |= XWM_BOLD;
        break;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE:
        letters = on(XWM_BOLD) ? "BU" : on(XWM_BLINK) ? "FU" : "UL";
        s->modes |= XWM_UNDERLINE;
        break;
    case ATTR_BLINK:
        letters = on(XWM_BOLD) ? "SO" : on(XWM_REVERSE) ? "FR" : on(XWM_UNDERLINE) ? "FU" : "FL";
        s->modes |= XWM_BLINK;
        break;
    case ATTR_REVERSE_VIDEO:
        letters = on(XWM_BOLD) ? "BR" : on(XWM_BLINK) ? "FR" : "RV";
        s->modes |= XWM_REVERSE;
        break;
    case ATTR_STRIKEOUT:
    // These two set no bit of their own, so remaining_letters does not bring them back when
    // another attribute ends.
    case ATTR_REDLINE: letters = strike_letters(attr); break;
    default: break;
    }
    if (letters) write_mode(letters);
}

// Picks the one command that best covers the modes still on. Bold comes first; superscript and
// subscript appear only when none of the others is set.
static const char* remaining_letters(void)
{
    if (on(XWM_BOLD)) return on(XWM_UNDERLINE) ? "BU" : on(XWM_REVERSE) ? "BR" : on(XWM_BLINK) ? "SO" : "BO";
    if (on(XWM_BLINK)) return on(XWM_UNDERLINE) ? "FU" : on(XWM_REVERSE) ? "FR" : "FL";
    if (on(XWM_REVERSE)) return "RV";
    if (on(XWM_UNDERLINE)) return "UL";
    if (on(XWM_SUBSCRIPT)) return "SD";
    if (on(XWM_SUPERSCRIPT)) return "SU";
    return nullptr;
}

static void attribute_off(uint8_t attr)
{
    XyExportState* s = xw();
    switch (attr) {
    case ATTR_SUPERSCRIPT: s->modes &= (uint8_t)~XWM_SUPERSCRIPT; break;
    case ATTR_SUBSCRIPT: s->modes &= (uint8_t)~XWM_SUBSCRIPT; break;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE: s->modes &= (uint8_t)~XWM_UNDERLINE; break;
    case ATTR_BOLD: s->modes &= (uint8_t)~XWM_BOLD; break;
    case ATTR_BLINK: s->modes &= (uint8_t)~XWM_BLINK; break;
    case ATTR_REVERSE_VIDEO: s->modes &= (uint8_t)~XWM_REVERSE; break;
    default: break;
    }
    // With no mode command in force there is nothing to cancel, as when an attribute ends that was
    // not begun.
    if (!(s->modes & XWM_MD)) return;
    // This cancels every mode at once, so whatever is still on has to be written again. When bold
    // ends in bold underlined text, MDNM is followed by MDUL.
    xw_command("MDNM");
    s = xw();
    s->modes &= (uint8_t)~XWM_MD;
    const char* letters = remaining_letters();
    if (letters) write_mode(letters);
}

// ---- tokens ---------------------------------------------------------------------------------------

static void text_run(void)
{
    const TokenRecord* t = xw_cc->token;
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    // Also protects the read of data[n - 1] at the end.
    if (!n) return;
    // The bytes xw_text_byte writes as they are go out as runs; the others through it.
    for (uint16_t i = 0; i < n;) {
        uint16_t j = (uint16_t)(i + as_they_are(t->data + i, (uint16_t)(n - i)));
        if (j > i) put_bytes(t->data + i, (uint16_t)(j - i));
        // When j is below n, the byte there is one that needs the hex form. Taking it moves the
        // loop on even when the run before it was empty.
        if (j < n) xw_text_byte(t->data[j++]);
        i = j;
    }
    // put_bytes does not record the last byte, so it is set here for a text that ends in a plain
    // run.
    xw()->last_byte = t->data[n - 1];
}

// A soft return becomes a single space, and none if the text already ends in one. After marked
// text it becomes a real line end, which also clears the mark.
static void soft_line_end(void)
{
    XyExportState* s = xw();
    if (s->layout & XWY_MARKED) {
        xw_line_end();
    } else if (s->last_byte != ' ') {
        xw_byte(' ');
        s->last_byte = ' ';
    }
}

static void control(uint8_t code)
{
    switch (code) {
    case TK_TEXT: text_run(); break;
    case TK_PAGE_NUMBER: xw_command("PN"); break;
    case TK_HARD_RETURN: xw_line_end(); break;
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN: soft_line_end(); break;
    case TK_HARD_PAGE:
        // Inside parallel columns a hard page token moves to the next column instead of to a new
        // page.
        if (xw()->layout & XWY_COLUMNS_ON) {
            xw_column_break();
        } else {
            xw_page_break();
        }
        break;
    default: break;
    }
}

static void end_aligned_item(void)
{
    XyExportState* s = xw();
    if (s->line & XWL_CENTRED) {
        // The command waits for xw_line_end, so it does not take effect on the line that holds the
        // centred item.
        s->line = (uint8_t)((s->line & ~XWL_CENTRED) | XWL_FL_DUE);
    } else if (!(s->layout & XWY_TABLE) && !(s->line & XWL_ALIGNED)) {
        // Reached when no tab opened the item and no table is defined, so the aligned text gets a
        // line of its own.
        xw_line_end();
        xw_command("FL");
    }
    xw()->line &= (uint8_t)~XWL_ALIGNED;
}

static void single_byte(uint8_t code)
{
    switch (code) {
    case TK_JUSTIFY_ON: xw_command("FL"); xw_command("JU"); break;
    case TK_JUSTIFY_OFF: xw_command("FL"); break;
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
    case TK_END_TAB_ALIGN: end_aligned_item(); break;  // the end of a tab-aligned item is no hyphenation command
    case TK_COLUMNS_ON: xw_columns_on(); break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: xw_columns_off(); break;
    case TK_WIDOW_ORPHAN_ON: xw_command("WD2"); xw_command("OP2"); break;
    case TK_WIDOW_ORPHAN_OFF: xw_command("WD0"); xw_command("OP0"); break;
    case TK_HARD_RETURN_SOFT_PAGE: xw_line_end(); break;
    case TK_HYPHENATION_OFF: xw_command("HYOFF"); break;
    case TK_HYPHENATION_ON: xw_command("HYON"); break;
    // The hex form sets it apart from an ordinary space. last_byte still records a space, so a
    // soft return after it adds no second one.
    case TK_HARD_SPACE: xw_hex(' '); xw()->last_byte = ' '; break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    // Written raw so that the reader takes it as a hyphen command; the same byte within text goes
    // through the hex form instead.
    case TK_HYPHEN_EOP: xw_byte(XY_HYPHEN); xw()->last_byte = XY_HYPHEN; break;
    case TK_SOFT_HYPHEN:
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: xw_byte(XY_SOFT_HYPHEN); break;
    default: break;
    }
}

static void tab(uint8_t kind)
{
    XyExportState* s = xw();
    // From here on, the later branches see only kinds of 0x40 and above with bit 0x08 clear.
    if (kind < 0x40 || (kind & 0x08)) {
        xw_byte(XY_TAB);
        s->indent_column = (uint16_t)(s->indent_column + 8);
        s->last_byte = XY_TAB;
    } else if ((kind & TAB_KIND_MASK) == TAB_CENTER_STOP || (kind & TAB_KIND_MASK) == TAB_CENTER_MARGINS) {
        xw_command("FC");
        s->line |= XWL_CENTRED;
    } else if (kind & 0x40) {
        if (kind & 0x20) {
            xw_command("LD ");
        } else {
            xw_byte(XY_TAB);
        }
        s->line |= XWL_ALIGNED;
    } else {
        xw_open("IP");
        // Avoids wrapping below zero: column 10 gives IP5,10 and column 5 gives IP0,5.
        xw_number((uint16_t)(s->indent_column >= 5 ? s->indent_column - 5 : 0));
        put_byte(',');
        xw_number(s->indent_column);
        xw_close();
    }
}

static void fixed(uint8_t code)
{
    const uint8_t* d = xw_data();
    XyExportState* s = xw();
    switch (code) {
    case TK_EXT_CHAR: xw_char(d[0], d[1]); break;
    case TK_TAB: tab(d[0]); break;
    // Each indent on a line goes five columns deeper: the first gives IP5,5 and the second
    // IP10,10. XWL_INDENT makes xw_line_end cancel them.
    case TK_INDENT:
        xw_open("IP");
        xw_number(s->indent_column);
        put_byte(',');
        xw_number(s->indent_column);
        xw_close();
        s = xw();
        s->line |= XWL_INDENT;
        s->indent_column = (uint16_t)(s->indent_column + 5);
        break;
    case TK_ATTR_ON: attribute_on(d[0]); break;
    case TK_ATTR_OFF: attribute_off(d[0]); break;
    case TK_BLOCK_PROTECT: xw_command(d[0] ? "BB" : "NB"); break;
    case TK_HYPH_ALT_CHAR: {
        uint16_t ch = hyph_alt_char_shown(d);
        // Zero means there is no character to show, and nothing is written.
        if (ch) xw_char(ext_char_number(ch), ext_char_set(ch));
        break;
    }
    default: break;
    }
}

// The tokens that can end skipping must get through, or the rest of the text would be lost. Table
// cells pass too, so each further cell over the limit is reported.
static bool skip_mode_passes(uint8_t code)
{
    return code == TK_COLUMNS_OFF || code == TK_COLUMNS_END_EOL || code == TK_COLUMNS_END_EOP ||
           code == TK_GROUP_TABLE || code == TK_GROUP_TABLEPG;
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    const TokenRecord* t = cc->token;
    uint8_t code = t->code;
    // Comes first, so that tokens inside a dropped region cannot change the state below.
    if (skip_region_counted(&xw()->regions, code, t->sub_code)) return output_status();
    if (code == TK_GROUP_BOX && t->sub_code == TK_BOX_EQUATION && xw()->equation_tokens < 0xFFFF)
        xw()->equation_tokens++;
    if (code == TK_GROUP_HF && (t->sub_code == TK_HF_WATERMARK_A || t->sub_code == TK_HF_WATERMARK_B))
        return output_status();
    if (xw()->layout & XWY_SKIP) {
        // Closes the generated text that list_definition started to skip. Outside skipping the
        // token goes on to the normal dispatch.
        if (code == TK_END_GENERATED) {
            xw()->layout &= (uint8_t)~XWY_SKIP;
            return output_status();
        }
        if (!skip_mode_passes(code)) return output_status();
    }
    // The ranges rely on the order of the token codes: below 32, below TK_EXT_CHAR, below
    // TK_GROUP_PAGEFMT, and the rest as groups.
    if (code < 32) {
        control(code);
    } else if (code < TK_EXT_CHAR) {
        single_byte(code);
    } else if (code < TK_GROUP_PAGEFMT) {
        fixed(code);
    } else {
        xw_group(code, t->sub_code);
    }
    // The writers return nothing, so a failed write reaches the caller only through this status.
    return output_status();
}

// Parallel columns still on are ended, an endnote not yet placed is placed, the list generation due
// is written, and the text ends with its end byte.
static Status finish(ConvControl* cc)
{
    bind(cc);
    XyExportState* s = xw();
    if (s->layout & XWY_COLUMNS_ON) xw_end_table();
    s = xw();
    if (s->notes & XWN_ENDNOTE) xw_command("DF2");
    if (xw()->layout & XWY_LIST_DUE) {
        // The three commands after T2 are nested inside it, so the closing byte comes last.
        xw_line_end();
        xw_open("T2");
        xw_command("SRIX");
        xw_command("LD.");
        xw_command("SRPN");
        xw_close();
    }
    // Has to follow all other output, since the reader stops at this byte.
    xw_byte(XY_END);
    s = xw();
    report_region_losses(cc, &s->regions);
    if (s->comments_as_labels)
        report_loss(cc, ST_LEFT_OUT, s->comments_as_labels, "comments written as labels (their text not shown)");
    report_equations_as_text(cc, s->equation_tokens);
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    // The fields not set below, such as modes and blank_lines, are read before this code first
    // writes them, so it counts on the allocation being zeroed.
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(XyExportState)));
    if (st) return st;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    bind(cc);
    XyExportState* s = xw();
    // These flags mark work still to do: the separator, NF2 and the default numbering each go out
    // at first need and are then cleared.
    s->notes = XWN_SEPARATOR | XWN_NF_DUE | XWN_NUMBERING;
    s->left = 10;
    s->right = 70;
    s->text_lines = 60;
    s->page_lines = 66;
    s->page_width = 85;
    s->line_height = XY_LINE;
    s->indent_column = 5;
    return ST_OK;
}
