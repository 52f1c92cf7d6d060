// fixedfield_export.cpp - fixed-field header export: entry point, token dispatch, content routing,
// control codes, characters, attributes, layout groups, header and footer capture and notes.
#include "fixedfield_export.h"

#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

// Turns the token stream into fixed-field output. XlatDrvrInitTo sets the starting layout and
// registers dispatch_token, which handles one token per call, and finish, which closes the file.
// Handlers write through ffx_put, which sends each byte to a header or footer buffer, the notes
// stream or the body, depending on flags in the shared state. Layout tokens mostly just change
// that state and mark it as changed; a format line is written when later body content needs it.
// The header block goes out before the first body code, and is rewritten at the end if header text
// arrived too late for it.
ConvControl* ffx_cc;

static const SmallOutputConfig FFX_KIT = {
    (uint16_t)offsetof(FfExportState, kit), 0, SOK_WORD_LSB, SOK_DECIMAL_16BIT, SOK_SKIP_COMMENT, nullptr, nullptr,
    SOK_BUFFERED,
};

// Each entry point calls this before anything else, because ffx, data and the writing routines
// find their state through ffx_cc.
static void bind(ConvControl* cc)
{
    ffx_cc = cc;
    small_output_bind(cc, &FFX_KIT);
}

FfExportState* ffx(void) { return (FfExportState*)ffx_cc->export_state; }

static const uint8_t* data(void) { return ffx_cc->token->data; }
static uint16_t word_at(uint16_t offset)
{
    const uint8_t* d = data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

// Capture takes precedence over an open note, so a byte written while both flags are set lands in
// the header or footer buffer.
void ffx_put(uint8_t b)
{
    FfExportState* s = ffx();
    if (s->output & FFX_CAPTURE) {
        // The block has room for so much text; the rest of a long header is dropped, never written
        // ahead of the header block.
        if (s->capture_length < FFX_CAPTURE_SIZE) {
            uint8_t* buf = s->capture_slot >= TK_HF_FOOTER_A ? s->footer_text : s->header_text;
            buf[s->capture_length++] = b;
        }
        return;
    }
    if (s->output & FFX_NOTE) scratch_put(b);
    else write_out_byte(b);
}

void ffx_put_text(const char* text)
{
    while (*text) ffx_put((uint8_t)*text++);
}

// Digits are collected from the lowest up and then written in reverse. The do loop makes 0 come
// out as one digit, and six places hold the longest value, 65535.
static void put_number(uint16_t v)
{
    char digits[6];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) ffx_put((uint8_t)digits[--n]);
}

static const PageDefaults* page_defaults(void)
{
    return ffx_cc->defaults ? ffx_cc->defaults->page_defaults : nullptr;
}

// Without defaults from the host, every option reads as off.
static bool convert_option(uint8_t bit)
{
    const PageDefaults* pd = page_defaults();
    return pd && (pd->convert_options & bit);
}

// Codes that carry text or layout of the body: the header block goes out before the first of them. A
// note counts too, since its reference is written into the body.
static bool body_code(uint8_t code, uint8_t sub)
{
    if (code < 32 || code == TK_COLUMNS_OFF || code == TK_HARD_RETURN_SOFT_PAGE || code == TK_HARD_SPACE) return true;
    if (code == TK_GROUP_NOTE) return true;
    if ((code >= TK_HYPHEN && code <= TK_COLUMNS_END_EOP) || (code >= TK_EXT_CHAR && code <= TK_ATTR_OFF)) return true;
    if (code == TK_HYPH_ALT_CHAR || code == TK_GROUP_DISP || code == TK_GROUP_TABLE || code == TK_GROUP_TABLEPG ||
        code == TK_GROUP_MARK)
        return true;
    return code == TK_GROUP_SET && sub == TK_SET_ADVANCE;
}

// ---- characters and text --------------------------------------------------------------------------

static void put_char(uint8_t number, uint8_t set)
{
    if (set == 0 && number >= 0x20 && number < 0x7F) {
        ffx_put(number);
        return;
    }
    // Anything outside plain ASCII goes through the host's character map. A result of 0 or a space
    // is written as a bare space; any other byte gets the FF_CODE_PAGE_CHAR prefix, without which
    // it could be taken for a control code.
    uint8_t b = (uint8_t)ffx_cc->services->map_char_out(ffx_cc, set, number);
    if (b == ' ' || b == 0) {
        ffx_put(' ');
        return;
    }
    ffx_put(FF_CODE_PAGE_CHAR);
    ffx_put(b);
}

static void put_text(void)
{
    const TokenRecord* t = ffx_cc->token;
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    // A byte outside the characters would be read back as a code.
    if (!(ffx()->output & (FFX_CAPTURE | FFX_NOTE))) {
        uint8_t bytes[TOKEN_BUFFER_SIZE];
        copy_printable(bytes, t->data, n);
        put_bytes(bytes, n);  // the body's text goes to the output as one run
        return;
    }
    // Captured and note text must pass through ffx_put byte by byte, as only that routine knows
    // the destination and the room left in the buffer.
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = t->data[i];
        ffx_put(b >= 0x20 && b < 0x7F ? b : ' ');
    }
}

// ---- line ends ------------------------------------------------------------------------------------

static bool end_centring(void)
{
    FfExportState* s = ffx();
    if (!(s->layout & FFX_CENTRING)) return false;
    s->layout &= (uint8_t)~FFX_CENTRING;
    ffx_put(FF_CENTRE_END);
    return true;
}

static void line_end(void)
{
    if (!end_centring()) ffx_put(FF_HARD_LINE);
    FfExportState* s = ffx();
    uint16_t blank = s->blank_lines;
    // The count set by a paragraph spacing mark serves one line end only. With 2 stored, this
    // return writes its own end and two more, and the next return writes one.
    s->blank_lines = 0;
    for (uint16_t i = 0; i < blank; ++i) ffx_put(FF_HARD_LINE);
}

// While columns are on and a further column remains on the page, a page end in the tokens means a
// move to that column, not to a new page.
static bool column_left_over(void)
{
    FfExportState* s = ffx();
    return (s->layout & FFX_COLUMNS) && s->current_column < s->column_count;
}

static void control_code(uint8_t code)
{
    FfExportState* s = ffx();
    switch (code) {
    case TK_PAGE_NUMBER:
    case TK_CTRL_0E:
        // A page number mark is written only inside header or footer text; in the body it produces
        // nothing.
        if (s->output & FFX_CAPTURE) ffx_put(FF_PAGE_MARK);
        break;
    case TK_TAB_CHAR: ffx_put(FF_TAB); break;
    case TK_HARD_RETURN: line_end(); break;
    case TK_SOFT_PAGE:
        // The page end takes the place of a line end within running text, so a space keeps the
        // words on either side apart.
        ffx_put(' ');
        if (column_left_over()) {
            ffx_put(FF_COLUMN_BREAK);
            ffx()->current_column++;
        } else {
            ffx_put(FF_SOFT_PAGE);
        }
        break;
    case TK_HARD_PAGE:
        // An open centred line has to be closed before the break, or its end code would land on
        // the next page.
        end_centring();
        if (column_left_over()) {
            ffx_put(FF_COLUMN_BREAK);
            ffx()->current_column++;
        } else {
            ffx_put(FF_HARD_PAGE);
        }
        break;
    case TK_SOFT_RETURN: ffx_put(' '); break;
    default: break;
    }
}

// ---- codes 127..199 -------------------------------------------------------------------------------

static uint8_t attribute_byte(uint8_t attr, bool on)
{
    switch (attr) {
    case ATTR_EXTRA_LARGE:
    case ATTR_VERY_LARGE:
    case ATTR_LARGE: return FF_LARGE;
    case ATTR_SMALL:
    case ATTR_FINE: return FF_SMALL;
    case ATTR_SUPERSCRIPT: return on ? FF_UP : FF_DOWN;
    case ATTR_SUBSCRIPT: return on ? FF_DOWN : FF_UP;
    case ATTR_DOUBLE_UNDERLINE: return FF_DOUBLE_UNDERLINE;
    case ATTR_BOLD: return FF_BOLD;
    case ATTR_UNDERLINE: return FF_UNDERLINE;
    default: return 0;
    }
}

static void columns_end(uint8_t code)
{
    ffx_put(FF_COLUMN_BREAK);
    FfExportState* s = ffx();
    s->layout = (uint8_t)((s->layout & ~FFX_COLUMNS) | FFX_FORMAT_CHANGED);
    if (code == TK_COLUMNS_END_EOP) ffx_put(FF_SOFT_PAGE);
}

static void tab_code(uint8_t kind)
{
    switch (kind & TAB_KIND_MASK) {
    // Only the flag is set here; end_centring writes the code when the line, page or table cell
    // ends.
    case TAB_CENTER_MARGINS: ffx()->layout |= FFX_CENTRING; break;
    case TAB_DECIMAL: ffx_put(FF_DECIMAL_TAB); break;
    case 0x80: break;  // a margin release moves back to the margin: nothing to write
    default: ffx_put(FF_TAB); break;  // a tab of any other kind still separates the words beside it
    }
}

static void high_code(uint8_t code)
{
    FfExportState* s = ffx();
    switch (code) {
    case TK_JUSTIFY_ON: s->justification = JUSTIFY_FULL; break;
    case TK_JUSTIFY_OFF: s->justification = JUSTIFY_LEFT; break;
    case TK_COLUMNS_ON: s->layout |= FFX_COLUMNS | FFX_FORMAT_CHANGED; break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: columns_end(code); break;
    case TK_HARD_RETURN_SOFT_PAGE:
        ffx_put(FF_HARD_LINE);
        ffx_put(FF_SOFT_PAGE);
        break;
    case TK_HARD_SPACE: ffx_put(FF_HARD_SPACE); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL: ffx_put('-'); break;
    case TK_HYPHEN_EOP:
        ffx_put('-');
        ffx_put(FF_SOFT_PAGE);
        break;
    case TK_SOFT_HYPHEN:
    case TK_SOFT_HYPHEN_EOL: ffx_put(FF_SOFT_HYPHEN); break;
    case TK_SOFT_HYPHEN_EOP:
        ffx_put(FF_SOFT_HYPHEN);
        ffx_put(FF_SOFT_PAGE);
        break;
    case TK_EXT_CHAR: put_char(data()[0], data()[1]); break;
    case TK_TAB: tab_code(data()[0]); break;
    case TK_INDENT: ffx_put(FF_INDENT); break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: {
        uint8_t b = attribute_byte(data()[0], code == TK_ATTR_ON);
        if (b) ffx_put(b);
        break;
    }
    case TK_HYPH_ALT_CHAR: {
        uint16_t ch = hyph_alt_char_shown(data());
        if (ch) put_char(ext_char_number(ch), ext_char_set(ch));
        break;
    }
    default: break;
    }
}

// ---- groups ---------------------------------------------------------------------------------------

static void save_layout(void)
{
    FfExportState* s = ffx();
    s->saved[0] = s->left_margin;
    s->saved[1] = s->right_margin;
    s->saved[2] = s->page_width;
    s->saved[3] = s->spacing_code;
}

static void restore_layout(void)
{
    FfExportState* s = ffx();
    s->left_margin = s->saved[0];
    s->right_margin = s->saved[1];
    s->page_width = s->saved[2];
    s->spacing_code = s->saved[3];
}

static void page_format(uint8_t sub)
{
    FfExportState* s = ffx();
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT: {
        uint16_t h = word_at(0);
        // A height from 1 to 160 selects 8; zero, which gives no fixed height, and larger values
        // select 6.
        s->line_height_code = h >= 1 && h <= 160 ? 8 : 6;
        break;
    }
    case TK_PAGEFMT_LR_MARGINS:
        s->left_margin = word_at(0);
        s->right_margin = word_at(2);
        // The left column is frozen while columns are on, so margin changes inside a column do not
        // move it.
        if (!(s->layout & FFX_COLUMNS)) s->left_column = (uint16_t)(s->left_margin / FF_COLUMN_UNITS);
        s->layout |= FFX_FORMAT_CHANGED;
        break;
    case TK_PAGEFMT_LINE_SPACING:
        // The shift leaves two fraction bits: 0x0100 gives 4, the starting value, and 0x0180 gives
        // 6.
        s->spacing_code = (uint16_t)(word_at(0) >> 6);
        s->layout |= FFX_FORMAT_CHANGED;
        break;
    case TK_PAGEFMT_TAB_SET: {
        const TabSetRecord* t = (const TabSetRecord*)data();
        bool relative = t->base != TABSET_ABSOLUTE;
        for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) {
            uint32_t p = t->pos[i];
            if (p != TABSET_NO_STOP && relative) p += t->base;
            // The sum is held in 32 bits, so a relative stop whose base carries it past the 16-bit
            // range becomes no stop instead of wrapping to a small position. An empty slot skips
            // the addition and stays empty.
            s->stops[i] = p >= TABSET_NO_STOP ? (uint16_t)TABSET_NO_STOP : (uint16_t)p;
        }
        s->layout |= FFX_FORMAT_CHANGED;
        break;
    }
    case TK_PAGEFMT_TB_MARGINS:
        s->top_margin = (uint16_t)(word_at(0) / FF_TENTH_UNITS);
        s->bottom_margin = (uint16_t)(word_at(2) / FF_TENTH_UNITS);
        break;
    case TK_PAGEFMT_JUSTIFY: s->justification = data()[0]; break;
    case TK_PAGEFMT_PAGE_SIZE:
        s->page_width = (uint16_t)(word_at(2) / FF_COLUMN_UNITS);
        s->page_length = (uint16_t)(word_at(0) / FF_TENTH_UNITS);
        break;
    default: break;
    }
}

static void columns_defined(void)
{
    const ColumnDefinition* c = (const ColumnDefinition*)data();
    FfExportState* s = ffx();
    uint8_t count = (uint8_t)(c->count_flags & 0x1F);
    // The low five bits hold the count and the higher bits the kind of columns. The count is
    // capped because column_left and column_right are filled for FF_MAX_COLUMNS entries only.
    s->column_count = count > FF_MAX_COLUMNS ? (uint8_t)FF_MAX_COLUMNS : count;
    if (c->count_flags < COLS_PARALLEL) s->layout |= FFX_NEWSPAPER;
    else s->layout &= (uint8_t)~FFX_NEWSPAPER;
    for (uint16_t i = 0; i < FF_MAX_COLUMNS; ++i) {
        // Edges come in pairs of left and right: column 1 takes edges 2 and 3.
        s->column_left[i] = (uint16_t)(c->edges[2 * i] / FF_COLUMN_UNITS);
        s->column_right[i] = (uint16_t)(c->edges[2 * i + 1] / FF_COLUMN_UNITS);
    }
}

// The same token opens and closes the text, and the capture flag tells which one this is. On
// opening, the slot is remembered so that ffx_put and the closing call pick the same buffer; on
// closing, the length goes to the header or the footer according to that slot.
static void capture(uint8_t sub)
{
    FfExportState* s = ffx();
    if (s->output & FFX_CAPTURE) {
        if (s->capture_slot >= TK_HF_FOOTER_A) s->footer_length = s->capture_length;
        else s->header_length = s->capture_length;
        s->output &= (uint8_t)~FFX_CAPTURE;
        // The header block has already been written, so this text cannot be part of it yet; the
        // flag makes finish rewrite the blocks. Empty text needs no rewrite.
        if ((s->output & FFX_HEADER) && s->capture_length) s->output |= FFX_LATE_BLOCK;
        restore_layout();
        return;
    }
    save_layout();
    s->capture_slot = sub;
    uint8_t* buf = sub >= TK_HF_FOOTER_A ? s->footer_text : s->header_text;
    if (data()[0] == HF_DISCONTINUE) buf[0] = 0;
    s->capture_length = 0;
    s->output |= FFX_CAPTURE;
}

// Opening and closing share one token, as in capture. The number is written twice: first as a
// reference at the current place in the text, then, once the note flag is set, at the head of the
// note. The flag must therefore change between the two put_number calls.
static void note(void)
{
    FfExportState* s = ffx();
    if (s->output & FFX_NOTE) {
        scratch_put(FF_HARD_LINE);
        ffx()->output &= (uint8_t)~FFX_NOTE;
        restore_layout();
        return;
    }
    save_layout();
    uint16_t number = ++s->note_number;
    ffx_put(FF_NOTE);
    put_number(number);
    ffx()->output |= FFX_NOTE;
    scratch_put(FF_NOTE);
    put_number(number);  // the note is open: the number goes to the notes stream
}

// A cell ends with a tab or a line end, and any other table code with a page break or a blank
// line, as the conversion options choose. If centring is open, its end code replaces the first
// line end.
static void table_code(uint8_t sub)
{
    if (sub == TK_TABLE_CELL) {
        if (convert_option(CONV_CELL_TAB)) ffx_put(FF_TAB);
        else if (!end_centring()) ffx_put(FF_HARD_LINE);
        return;
    }
    if (convert_option(CONV_ROW_PAGE)) {
        ffx_put(FF_HARD_PAGE);
        return;
    }
    if (!end_centring()) ffx_put(FF_HARD_LINE);
    ffx_put(FF_HARD_LINE);
}

// The text starts at byte 1 and stops at a zero or at the token's length. An extended character
// takes four bytes: with the mark at 1, the number is at 2 and the set at 3, byte 4 is passed over
// and reading resumes at 5.
static void paragraph_number(void)
{
    const TokenRecord* t = ffx_cc->token;
    uint16_t n = t->length;
    if (n > TOKEN_BUFFER_SIZE - 1) n = TOKEN_BUFFER_SIZE - 1;
    for (uint16_t i = 1; i <= n && i < TOKEN_BUFFER_SIZE; ++i) {
        uint8_t b = t->data[i];
        if (b == 0) break;
        if (b == EXT_CHAR_MARK && i + 2 < TOKEN_BUFFER_SIZE) {
            put_char(t->data[i + 1], t->data[i + 2]);
            i = (uint16_t)(i + 3);
            continue;
        }
        put_char(b, 0);
    }
}

static void group(uint8_t code, uint8_t sub)
{
    FfExportState* s = ffx();
    switch (code) {
    case TK_GROUP_PAGEFMT: page_format(sub); break;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) columns_defined();
        break;
    case TK_GROUP_SET:
        if (sub == TK_SET_ADVANCE && data()[0] == 0) {
            // The amount is signed. Moves of less than 150 units become one half-line code, so
            // -100 writes FF_UP and 100 writes FF_DOWN, while 200 writes nothing.
            int16_t amount = (int16_t)word_at(1);
            if (amount >= -149 && amount <= 0) ffx_put(FF_UP);
            else if (amount >= 1 && amount <= 149) ffx_put(FF_DOWN);
        }
        break;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) capture(sub);
        break;
    case TK_GROUP_NOTE: note(); break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) ffx_put_text("&DATE");
        else if (sub == TK_DISP_PARANUM) paragraph_number();
        else if (sub == TK_DISP_OVERSTRIKE) {
            ffx_put(data()[0] >= 0x20 && data()[0] < 0x7F ? data()[0] : ' ');
            ffx_put(FF_OVERSTRIKE);
            ffx_put(data()[1] >= 0x20 && data()[1] < 0x7F ? data()[1] : ' ');
        } else if (sub == TK_DISP_PAGENUM && (s->output & FFX_CAPTURE)) {
            ffx_put(FF_PAGE_MARK);
        }
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_code(sub); break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            // Spacing is turned into whole lines of 200 units: 400 gives two and 150 gives none.
            // Lines before the paragraph are written now; those after it wait for the next hard
            // return.
            uint16_t before = (uint16_t)(word_at(0) / 200);
            for (uint16_t i = 0; i < before; ++i) ffx_put(FF_HARD_LINE);
            ffx()->blank_lines = (uint16_t)(word_at(2) / 200);
        }
        break;
    default: break;
    }
}

// ---- dispatch -------------------------------------------------------------------------------------

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    // After a failed write, later tokens do nothing but hand the same status back.
    if (output_status()) return output_status();
    const TokenRecord* t = cc->token;
    uint8_t code = t->code, sub = token_is_group(code) ? t->sub_code : 0;
    FfExportState* s = ffx();
    if (code == TK_GROUP_DOC && sub == TK_DOC_SUMMARY) {
        // Once the summary or the header block is marked as written, a summary token adds nothing.
        if (!(s->output & (FFX_SUMMARY | FFX_HEADER))) ffx_write_summary();
        return output_status();
    }
    bool body = body_code(code, sub);
    // This comes ahead of the region check, so even a body code that is then skipped brings out
    // the header block. Header and footer text is exempt, because it is meant to reach the buffers
    // before the block is written.
    if (body && !(s->output & (FFX_CAPTURE | FFX_HEADER))) ffx_write_header();
    if (skip_region_counted(&ffx()->regions, code, sub)) return output_status();
    // The count stops at its maximum instead of wrapping to zero, which would hide the loss from
    // the report in finish.
    if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION && ffx()->equation_tokens < 0xFFFF) ffx()->equation_tokens++;
    if (code == TK_GROUP_FONT || code == TK_GROUP_AUX || code == TK_GROUP_BOX || code == TK_GROUP_STYLE ||
        code == TK_GROUP_DOC)
        return output_status();
    s = ffx();
    bool capturing = (s->output & FFX_CAPTURE) != 0;
    // Format lines belong to the body: a header's text gets the block's own.
    if (!capturing && (s->layout & FFX_FORMAT_DUE) && body) ffx_write_format_line();
    s = ffx();
    if (code == TK_TEXT) {
        if (!capturing && (s->layout & FFX_FORMAT_CHANGED)) ffx_write_format_line();
        put_text();
    } else if (code < 32) {
        control_code(code);
    } else if (code >= 127) {
        // Page format tokens are left out so that a run of them, such as margins, then spacing,
        // then tabs, is gathered into one format line before the next content.
        if (!capturing && (s->output & FFX_HEADER) && (s->layout & FFX_FORMAT_CHANGED) && code != TK_GROUP_PAGEFMT)
            ffx_write_format_line();
        if (code < TK_GROUP_PAGEFMT) high_code(code);
        else group(code, sub);
    }
    return output_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    FfExportState* s = ffx();
    // If the input ends inside a header, footer or note, the flags would still steer ffx_put away
    // from the body.
    s->output &= (uint8_t)~(FFX_CAPTURE | FFX_NOTE);
    if (!(s->output & FFX_HEADER)) ffx_write_header();
    ffx_notes_section();
    write_out_byte(FF_END);
    // The rewrite comes after the end mark, when the captured text is complete and the body has
    // been written.
    if (ffx()->output & FFX_LATE_BLOCK) ffx_rewrite_blocks();
    s = ffx();
    report_region_losses(cc, &s->regions);
    report_equations_as_text(cc, s->equation_tokens);
    return finish_export(cc);
}

// The state must be allocated before bind and the defaults, since ffx reads it from export_state.
// These defaults apply until tokens replace them, and FFX_FORMAT_DUE makes the first body code
// bring out a format line even if no layout token came before it.
XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(FfExportState)));
    if (st) return st;
    bind(cc);
    FfExportState* s = ffx();
    s->layout = FFX_FORMAT_DUE;
    s->line_height_code = 6;
    s->justification = JUSTIFY_FULL;
    s->left_column = 10;
    s->right_margin = 1200;
    s->left_margin = 1200;
    s->page_width = 85;
    s->page_length = 110;
    s->spacing_code = 4;
    // Thirteen stops, 600 units apart, run from 1200 to 8400; the remaining slots are marked
    // empty.
    for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) s->stops[i] = i < 13 ? (uint16_t)(1200 + 600 * i) : (uint16_t)TABSET_NO_STOP;
    s->top_margin = 10;
    s->bottom_margin = 10;
    return ST_OK;
}
