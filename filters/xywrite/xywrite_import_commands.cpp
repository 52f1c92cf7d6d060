// xywrite_import_commands.cpp - the commands of the command-text import: layout, tabs, columns,
// character modes, notes, headers and footers, marked text, references, page numbers and dates.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "xywrite_import.h"

// Columns and lines to 1/1200 inch; a count too large for 16 bits stops at the largest length.
static uint16_t cols(uint16_t n)
{
    // The multiplication is done in 32 bits so that the comparison sees the full product and not
    // one that has already wrapped.
    uint32_t v = (uint32_t)n * XY_COLUMN;
    return v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
}

static uint16_t lines(uint16_t n)
{
    uint32_t v = (uint32_t)n * XY_LINE;
    return v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
}

// Argument loops end on this test. The terminator is the byte that stopped the last argument; the
// check for failed input is there because a command cut off by the end of the text has no closing
// byte to stop on.
static bool complete(void) { return xy()->terminator == XY_CLOSE || !xy_ok(); }

// The pointer is fetched again after calls that read input or send a token, and is not held across
// them. Keep to that when adding steps to the routines below.
static uint8_t* data(void) { return xy_token()->data; }

// ---- layout ---------------------------------------------------------------------------------------

void xy_right_margin(void)
{
    // The argument is a position counted from the left edge of the paper, while the stored margin
    // is measured from the right edge. A page width therefore has to be settled first, and the
    // margin is what remains of it.
    XyImportState* s = xy();
    uint16_t a = cols(xy_number());
    s = xy();
    // With this cap the subtraction below cannot go under zero when the widest page is chosen.
    if (a > XY_WIDTH_WIDEST) a = XY_WIDTH_WIDEST;
    uint16_t width = a < XY_WIDTH_LETTER + 8 ? XY_WIDTH_LETTER : a < XY_WIDTH_WIDE + 8 ? XY_WIDTH_WIDE : XY_WIDTH_WIDEST;
    // A new page size is asked for only when the width changes, but the side margins are always
    // sent again because the right one depends on both values.
    if (width != s->page_width) s->pending |= XYP_PAGE;
    s->page_width = width;
    s->right = (uint16_t)(width - a);
    s->pending |= XYP_LR;
}

// The first number is the length of the text in lines, and the bottom margin is what is left of
// the page below it. The page length in force at this moment is used, so a later «FD» does not
// work the margin out again.
void xy_page_length_lines(void)
{
    uint16_t n = lines(xy_number());
    // Up to two more numbers are read only to move the terminator on. Each read is guarded, since
    // reading after the close would eat document text.
    if (!complete()) xy_number();
    if (!complete()) xy_number();
    XyImportState* s = xy();
    // A text length equal to or above the page length gives a margin of 0 instead of wrapping
    // round.
    s->bottom = s->page_length > n ? (uint16_t)(s->page_length - n) : 0;
    s->pending |= XYP_TB;
}

void xy_line_spacing(void)
{
    uint16_t v = xy_decimal(SPACING_SINGLE);
    // The value is kept as well as sent, because parallel columns save it and a column break tests
    // it.
    xy()->spacing = v;
    emit_line_spacing(v);
}

void xy_leading(void)
{
    // The command gives the leading after a return first and the leading between lines second, the
    // reverse of the order in which the record is filled. A missing second number counts as 0.
    uint16_t a = xy_decimal(XY_LINE);
    uint16_t b = complete() ? 0 : xy_decimal(XY_LINE);
    LeadingRecord* r = (LeadingRecord*)data();
    r->between_lines = (int16_t)b;
    r->after_return = (int16_t)a;
    xy_raise_clear(sizeof(LeadingRecord));
    xy_put(TK_GROUP_MISC, TK_MISC_LEADING);
}

// The second number moves the left margin for the whole paragraph and the first places its first
// line. «IP0,5» moves the margin by 5 columns and then releases it for the first line, «IP5,0»
// sends just one tab, and equal numbers move the margin without a tab.
void xy_indent(void)
{
    uint16_t a = xy_number();
    uint16_t b = complete() ? 0 : xy_number();
    XyImportState* s = xy();
    if (b != 0) {
        uint32_t left = (uint32_t)cols(b) + s->left;
        // The indented margin is sent but not stored in s->left. Further indents therefore count
        // from the real margin, and ending an indent can restore it.
        emit_lr_margins(left > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)left, s->right);
        if (a < b) xy_put_byte(TK_TAB, 0, TAB_MARGIN_RELEASE);
        if (a > b) xy_put_byte(TK_TAB, 0, 0x02);
    } else if (a != 0) {
        xy_put_byte(TK_TAB, 0, 0x02);
    } else {
        emit_lr_margins(s->left, s->right);  // «IP0,0» ends an indent: the margins in force again
    }
}

// Two kinds share a byte, the even stop in the high half and the odd one in the low half. Stops 4
// and 5 both live in kind[2]; setting one keeps the other.
static void tab_kind(TabSetRecord* r, unsigned stop, uint8_t kind)
{
    uint8_t& b = r->kind[stop / 2];
    b = (stop & 1) ? (uint8_t)((b & 0xF0) | kind) : (uint8_t)((b & 0x0F) | kind << 4);
}

void xy_tab_set(void)
{
    TabSetRecord* r = (TabSetRecord*)data();
    // Slots that the command does not fill must read as unused, so all are marked before any stop
    // is stored.
    for (unsigned i = 0; i < TABSET_STOPS; i++) r->pos[i] = TABSET_NO_STOP;
    unsigned stops = 0;
    while (!complete()) {
        uint16_t n = xy_number();
        // An item without digits, as between two commas, is passed over and takes no slot.
        if (!xy()->number_digits) continue;
        uint8_t kind = TABSTOP_LEFT;
        // The kind letter directly follows the number, so it is the byte that stopped the number.
        // In «TS10R,20» the first number ends on R and gives a right-aligned stop at column 10.
        switch (xy_upper(xy()->terminator)) {
        case 'C': kind = TABSTOP_CENTER; break;
        case 'R': kind = TABSTOP_RIGHT; break;
        case 'D': kind = TABSTOP_DECIMAL; break;
        default: break;
        }
        // The letter has been used up, so the byte after it becomes the terminator. Without this a
        // letter right before the close would hide the close from the loop test.
        if (kind != TABSTOP_LEFT) xy_set_terminator(xy_get());
        if (stops >= TABSET_STOPS) continue;  // further stops are read and dropped
        r = (TabSetRecord*)data();
        r->pos[stops] = cols(n);
        tab_kind(r, stops, kind);
        stops++;
    }
    r = (TabSetRecord*)data();
    r->base = xy()->left;
    xy_raise_clear(sizeof(TabSetRecord) + 2);
    xy_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
}

static void default_tabs(void)
{
    TabSetRecord* r = (TabSetRecord*)data();
    // Stops stand at 960, 1920, 2880 and so on, which is 0.8 inch apart.
    for (unsigned i = 0; i < TABSET_STOPS; i++) r->pos[i] = (uint16_t)(960 * (i + 1));
    r->base = xy()->left;
    xy_raise_clear(sizeof(TabSetRecord) + 2);
    xy_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
}

// ---- columns --------------------------------------------------------------------------------------

enum : unsigned { COLUMN_PAIRS = 24 };

// Expects the edges to be in the token buffer already, since it only adds the count byte. The
// definition has to go out before the token that switches columns on, which relies on it.
static void put_columns(uint8_t count_flags)
{
    ((ColumnDefinition*)data())->count_flags = count_flags;
    xy_raise_clear(sizeof(ColumnDefinition));
    xy_put(TK_GROUP_DEF, TK_DEF_COLUMNS);
    xy_put(TK_COLUMNS_ON, 0);
}

// «CT g,w1,w2,…»: parallel columns from the left offset g, one width each; 1 column between them.
static void parallel_columns(void)
{
    XyImportState* s = xy();
    // The spacing in force here is kept for column_break, which may send it again.
    s->saved_spacing = s->spacing;
    uint32_t left = (uint32_t)cols(xy_number()) + xy()->left;
    unsigned count = 0;
    while (!complete()) {
        uint16_t w = xy_number();
        // Whatever follows a slash within an item is not used and is passed over up to the next
        // item.
        if (xy()->terminator == '/') xy_skip_to_item_end();
        // Widths beyond the last pair the record can take are still read, so that the command is
        // consumed to its end.
        if (!xy()->number_digits || count >= COLUMN_PAIRS) continue;
        uint32_t right = left + cols(w);
        // The column ends 240 units short of its full width, or gets no width if it is narrower
        // than that. From a left edge of 1200, a width of 2400 gives 3600 - 240 = 3360, and the
        // next column starts XY_COLUMN after 3360.
        right = right >= left + 240 ? right - 240 : left;
        ColumnDefinition* c = (ColumnDefinition*)data();
        // The running edges stay in 32 bits and only the stored copies are capped, so a wide set
        // of columns piles up at the limit instead of wrapping to the left.
        c->edges[2 * count] = left > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)left;
        c->edges[2 * count + 1] = right > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)right;
        left = right + XY_COLUMN;
        count++;
    }
    // Snaking columns pass the bare count; the 0x40 bit is what sets parallel ones apart. The
    // count stops at 24 and cannot reach that bit.
    put_columns((uint8_t)(count | 0x40));
}

// «SN l1,r1,l2,r2,…»: snaking columns by their left and right edges in columns, as the writer puts
// them; a last edge without its partner reaches the text width. A second «SN» switches them off.
static void snaking_columns(void)
{
    XyImportState* s = xy();
    // The flag makes the command a switch. When columns are on, the arguments are not looked at
    // here.
    if (s->pending & XYP_COLUMNS) {
        s->pending &= (uint8_t)~XYP_COLUMNS;
        xy_put(TK_COLUMNS_OFF, 0);
        return;
    }
    unsigned count = 0;
    while (!complete()) {
        uint16_t l = xy_number();
        if (!xy()->number_digits) continue;
        // Signed arithmetic lets a right margin larger than the page show up as a negative value,
        // which is then taken as 0.
        int32_t text_right = (int32_t)xy()->page_width - xy()->right;
        uint32_t right = (uint32_t)cols(l) + (uint32_t)(text_right > 0 ? text_right : 0);
        if (!complete()) {
            uint16_t r = xy_number();
            if (xy()->number_digits) right = cols(r);
        }
        if (count >= COLUMN_PAIRS) continue;
        ColumnDefinition* c = (ColumnDefinition*)data();
        c->edges[2 * count] = cols(l);
        c->edges[2 * count + 1] = right > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)right;
        count++;
    }
    // Without a single edge nothing is sent and the flag stays off, so the next «SN» is still free
    // to start columns.
    if (!count) return;
    put_columns((uint8_t)count);
    xy()->pending |= XYP_COLUMNS;
}

static void column_break(void)
{
    uint16_t n = xy_number();
    // Character modes and centred or right-aligned text are ended ahead of the break so that they
    // do not run into the next column.
    xy_modes_off();
    XyImportState* s = xy();
    if (s->prev_justify == JUSTIFY_CENTER || s->prev_justify == JUSTIFY_RIGHT) xy_justify(JUSTIFY_LEFT);
    s = xy();
    // A spacing of 0 is taken as single, so it causes no spacing token.
    if (s->spacing == 0) s->spacing = SPACING_SINGLE;
    if (s->spacing != SPACING_SINGLE) emit_line_spacing(s->saved_spacing);
    // Number 1 leaves the columns, ends the line and enters them again, which begins a new set of
    // columns below. Any other number sends a hard page instead.
    if (n == 1) {
        xy_put(TK_COLUMNS_OFF, 0);
        xy_put(TK_HARD_RETURN, 0);
        xy_put(TK_COLUMNS_ON, 0);
    } else {
        xy_put(TK_HARD_PAGE, 0);
    }
}

// ---- character modes ------------------------------------------------------------------------------

static uint8_t with_second(uint8_t y)
{
    switch (y) {
    case 'B':
    case 'V': return XYM_BOLD;
    case 'D': return XYM_SUBSCRIPT;
    case 'L': return XYM_BOLD | XYM_UNDERLINE;
    case 'S': return XYM_SUPERSCRIPT;
    case 'U': return XYM_UNDERLINE;
    default: return 0;
    }
}

static uint8_t modes_of(uint8_t x, uint8_t y)
{
    switch (x) {
    case 'B': return y == 'U' ? XYM_BOLD | XYM_UNDERLINE : XYM_BOLD;
    case 'F': return y == 'U' ? XYM_UNDERLINE : 0;
    case 'D': return (uint8_t)(with_second(y) | XYM_STRIKEOUT);
    case 'I': return (uint8_t)(with_second(y) | XYM_REDLINE);
    case 'S': return y == 'D' ? XYM_SUBSCRIPT : y == 'O' ? XYM_BOLD : y == 'U' ? XYM_SUPERSCRIPT : 0;
    case 'U': return XYM_UNDERLINE;
    default: return 0;
    }
}

// «MDxy»: every mode off, then the modes the two letters name on. Returns the modes turned on.
uint8_t xy_modes(uint8_t mode_letter)
{
    xy_modes_off();
    // With no letter the command just ends all modes. The close was already taken as the mode
    // letter, so it is recorded as the terminator here.
    if (mode_letter == XY_CLOSE) {
        xy()->terminator = XY_CLOSE;
        return 0;
    }
    uint8_t y = xy_get();
    if (!xy_ok()) return 0;
    // An opening byte here starts another command. It is put back for the reader, and the single
    // letter counts alone.
    if (y == XY_OPEN) {
        xy_unget();
        y = 0;
        xy()->terminator = 0;
    } else {
        // The second byte serves both as letter and as terminator. In «MDB» it is the close, which
        // marks the command as complete while modes_of still finds plain bold.
        xy()->terminator = y;
    }
    uint8_t m = modes_of(xy_upper(mode_letter), xy_upper(y));
    xy_modes_on(m);
    return m;
}

// ---- notes ----------------------------------------------------------------------------------------

static void note_options(void)
{
    // Both note commands end here and send the complete record from the state, so what one of them
    // set is not lost when the other one follows.
    XyImportState* s = xy();
    NoteOptions* o = (NoteOptions*)data();
    o->spacing_in_notes = SPACING_SINGLE;
    o->space_between = s->note_spacing;
    o->keep_together = 600;
    o->flags = s->note_flags;
    o->mark_count = 1;
    // A mark of 0 means that no character was chosen, and numbering then starts from '1'.
    o->numbering_chars[0] = s->note_mark ? s->note_mark : '1';
    memcpy(o->style_in_text, XY_NOTE_NUMBER_FORM, sizeof XY_NOTE_NUMBER_FORM);
    // With a separator asked for, four blanks come before the number form, which is why it is
    // copied in at offset 4. Otherwise the note starts with the bare number token.
    if (s->pending & XYP_SEPARATOR) {
        memset(o->style_in_note, ' ', 4);
        memcpy(o->style_in_note + 4, XY_NOTE_NUMBER_FORM, sizeof XY_NOTE_NUMBER_FORM);
    } else {
        o->style_in_note[0] = TK_NOTE_NUMBER;
    }
    o->left_margin = s->note_left;
    o->right_margin = s->note_right;
    xy_raise_clear(sizeof(NoteOptions));
    xy_put(TK_GROUP_DEF, TK_DEF_FOOTNOTE_OPTS);
}

// «FMnFT=s,LM=a,RM=b,BF=1,LS=x,SC=1»: the note layout, items of two letters and a value.
static void note_layout(void)
{
    uint8_t b = xy_get();
    if (!xy_ok()) return;
    // One leading digit from 1 to 3 is accepted and dropped. Any other byte already belongs to the
    // first item and is put back.
    if (b < '1' || b > '3') xy_unget();
    while (!complete()) {
        uint8_t l1 = 0, l2 = 0;
        if (!xy_setting_name(&l1, &l2)) break;
        XyImportState* s;
        if (l1 == 'L' && l2 == 'M') {
            uint16_t v = cols(xy_number());
            s = xy();
            s->note_left = v;
            s->note_flags |= 0x20;
        } else if (l1 == 'R' && l2 == 'M') {
            uint16_t v = cols(xy_number());
            s = xy();
            // The value is a position from the left edge, so it is turned into a distance from the
            // right edge of the present page width. A position past that edge gives 0.
            s->note_right = s->page_width > v ? (uint16_t)(s->page_width - v) : 0;
            s->note_flags |= 0x20;
        } else if (l1 == 'B' && l2 == 'F') {
            uint16_t v = xy_number();
            s = xy();
            if (v) {
                s->note_flags |= 0x30;
            } else {
                // BF=0 clears only the 0x10 bit; 0x20 is set by all the margin items, whatever the
                // value.
                s->note_flags = (uint8_t)((s->note_flags & ~0x10) | 0x20);
            }
        } else if (l1 == 'F' && l2 == 'T') {
            // The space between notes in lines, as the writer puts it, so that it reads back unchanged.
            xy()->note_spacing = xy_decimal(XY_LINE);
        } else if (l1 == 'S' && l2 == 'C') {
            // SC=0 asks for nothing, but it does not withdraw a separator asked for earlier.
            if (xy_number()) xy()->pending |= XYP_SEPARATOR;
        } else {
            // An item with any other name is passed over so that the ones after it still take
            // effect.
            xy()->terminator = 0;
            xy_skip_to_item_end();
        }
    }
    note_options();
}

// «SFn x»: the note numbering style from the character after the number (a ',' before it is passed).
static void note_numbering(void)
{
    // The number itself is not used; the byte that ended it carries the style.
    xy_number();
    uint8_t t = xy()->terminator;
    if (t == ',') {
        xy_set_terminator(xy_get());
        t = xy()->terminator;
    }
    XyImportState* s = xy();
    if (t >= 'A' && t <= 'z') s->note_flags |= 0x02;
    // A letter or digit clears the chosen mark, so numbering goes back to '1'; a letter also sets
    // 0x02 above. A sign below '0' such as '*' becomes the mark itself and sets 0x01.
    if (t >= '0') {
        s->note_mark = 0;
    } else if (t != 0) {
        s->note_flags |= 0x01;
        s->note_mark = t;
    }
    note_options();
}

// Works as a switch: inside a note the command closes it, otherwise it opens one. Text that
// follows in the same command is the body of the note.
static void note(uint8_t x)
{
    XyImportState* s = xy();
    if (s->status & XYS_IN_NOTE) {
        xy_close_note();
        return;
    }
    // Endnotes exist only while «NF» has set a letter. With none set, or with a different letter,
    // the note is a footnote.
    uint8_t kind = (s->endnote_letter && x == s->endnote_letter) ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
    // Text gathered so far belongs to the body and must leave before the note token, or it would
    // end up inside the note.
    flush_text();
    s = xy();
    // The modes have to be saved before they are switched off, so that they can be brought back
    // after the note.
    s->saved_modes = s->modes;
    xy_modes_off();
    xy_put(TK_GROUP_NOTE, kind);
    xy_put(TK_NOTE_NUMBER, 0);
    s = xy();
    s->note_kind = kind;
    s->status |= XYS_IN_NOTE | XYS_KEEP_REST;
    if (x == XY_CLOSE) xy_close_note();  // «FN» with no text
}

// ---- headers and footers --------------------------------------------------------------------------

static void header_footer(bool footer, uint8_t x)
{
    XyImportState* s = xy();
    // A header or footer command inside an open one is ignored, so they do not nest.
    if (s->status & XYS_IN_HF) return;
    uint8_t letter = xy_upper(x);
    uint8_t sub, occurrence;
    // Even pages use slot A and odd pages slot B, so that the two can be in force side by side.
    // Without either letter, slot A serves every page.
    if (letter == 'E') {
        sub = footer ? TK_HF_FOOTER_A : TK_HF_HEADER_A;
        occurrence = HF_EVEN_PAGES;
    } else if (letter == 'O') {
        sub = footer ? TK_HF_FOOTER_B : TK_HF_HEADER_B;
        occurrence = HF_ODD_PAGES;
    } else {
        sub = footer ? TK_HF_FOOTER_A : TK_HF_HEADER_A;
        occurrence = HF_EVERY_PAGE;
    }
    data()[0] = occurrence;
    xy_raise_clear(sizeof(HeaderFooterRecord));
    xy_put(TK_GROUP_HF, sub);
    s = xy();
    // The slot is remembered for the closing routine, which runs after the text has been read.
    s->hf_sub = sub;
    s->status |= XYS_IN_HF | XYS_KEEP_REST;
    if (x == XY_CLOSE) xy_close_hf();  // «RH» with no text
}

// ---- marked text ----------------------------------------------------------------------------------

// «Xn» right after a word marks that word; «Xn text» marks its text.
static void marked_text(uint8_t digit)
{
    // Marks do not nest: an open one is ended before the next begins.
    if (xy()->status & XYS_MARK_OPEN) xy_close_mark();
    // Lists are numbered from 0 in the stream, so digit 1 gives list 0; digit 0 is taken as list 0
    // too.
    uint8_t list = digit > 0 ? (uint8_t)(digit - 1) : 0;
    uint8_t b = xy_get();
    if (!xy_ok()) return;
    TokenRecord* t = xy_token();
    // The word form needs the close right after the digit and unsent text that does not end in a
    // blank. Otherwise a mark is opened, even by a bare «Xn» with no word before it, and it stays
    // open until it is closed separately.
    if (b == XY_CLOSE && t->code == TK_TEXT && t->length && t->data[t->length - 1] != ' ') {
        xy()->terminator = XY_CLOSE;
        uint16_t start = t->length;
        while (start > 0 && t->data[start - 1] != ' ') start--;
        // For the pending text "see the index", 13 bytes long, the walk back stops at 8 and the
        // word is the last 5 bytes.
        uint16_t n = (uint16_t)(t->length - start);
        // A word too long for the side buffer is sent as plain text without a mark.
        if (n > XY_WORD_MAX) {
            flush_text();
            return;
        }
        XyImportState* s = xy();
        // The begin mark uses the same token buffer as the text, so the word is set aside first.
        // The text before it is sent, then the mark, and the word is put back as a new text token.
        memcpy(s->word, t->data + start, n);
        memset(t->data + start, 0, n);
        t->length = start;
        flush_text();
        xy_put_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, list);
        t = xy_token();
        t->code = TK_TEXT;
        memcpy(t->data, xy()->word, n);
        t->length = n;
        flush_text();
        xy_put_byte(TK_GROUP_GEN, TK_GEN_MARK_END, list);
        return;
    }
    flush_text();
    if (b == XY_CLOSE) {
        xy()->terminator = XY_CLOSE;
    } else {
        // This byte is the first one of the marked text, so it goes back to be read as ordinary
        // content.
        xy_unget();
        xy()->status |= XYS_KEEP_REST;
    }
    xy_put_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, list);
    XyImportState* s = xy();
    // The list number is kept because the end mark has to name the same list.
    s->mark_list = list;
    s->status |= XYS_MARK_OPEN;
}

// ---- labels and references ------------------------------------------------------------------------

// The first byte of a name argument after any blanks; false when the command ends first.
static bool name_start(void)
{
    // Looking ahead matters for an empty argument: the close is recorded here and the caller does
    // not go on to read document text as a name.
    uint8_t b = xy_get();
    while (xy_ok() && b == ' ') b = xy_get();
    if (!xy_ok()) return false;
    if (b == XY_CLOSE) {
        xy()->terminator = XY_CLOSE;
        return false;
    }
    xy_unget();
    return true;
}

// A target name fills at most the token buffer with its terminating zero and the bytes cleared after.
static void label(void)
{
    uint16_t n = name_start() ? xy_text_arg(data(), TOKEN_BUFFER_SIZE - 4, false) : 0;
    // The length counts the terminating zero, so an empty name has length 1.
    xy_token()->length = (uint16_t)(n + 1);
    xy_raise_clear(n + 4u);
    xy_put(TK_GROUP_GEN, TK_GEN_TARGET);
}

// A reference name keeps what the record's 32-byte slot holds; the rest is read and dropped.
static void reference(uint8_t kind)
{
    ReferenceRecord* r = (ReferenceRecord*)data();
    r->kind = kind;
    // One byte less than the slot is read, which leaves room for the terminating zero.
    if (name_start()) xy_text_arg((uint8_t*)r->target, sizeof r->target - 1, false);
    r = (ReferenceRecord*)data();
    // The number referred to is not worked out during import, so a question mark stands in the
    // shown text.
    r->shown[0] = '?';
    xy_raise_clear(sizeof(ReferenceRecord));
    xy_put(TK_GROUP_GEN, TK_GEN_REFERENCE);
}

static void redline(void)
{
    uint8_t b = xy_get();
    while (xy_ok() && b == ' ') b = xy_get();
    if (!xy_ok()) return;
    xy_set_terminator(b);
    // Only an N after the blanks switches redline on; any other byte, the close included, switches
    // it off.
    if (xy_upper(b) == 'N') {
        emit_attribute_on(ATTR_REDLINE);
    } else {
        emit_attribute_off(ATTR_REDLINE);
    }
}

// «Cn»: a paragraph number of level n - 1, then an optional label up to the close.
static void paragraph_number(uint8_t digit)
{
    uint8_t level = digit > 0 ? (uint8_t)(digit - 1) : 0;
    // Levels run from 0 to 7, so digit 9 gives 8 and is cut to 7.
    if (level > 7) level = 7;
    xy_put_byte(TK_GROUP_DISP, TK_DISP_PARANUM, (uint8_t)(level | PARANUM_AUTOMATIC));
    uint8_t b = xy_get();
    if (!xy_ok()) return;
    // This must be checked before label is called, because label sends a target even when the name
    // is empty.
    if (b == XY_CLOSE) {
        xy()->terminator = XY_CLOSE;
        return;
    }
    xy_unget();
    label();
}

static void printer_command(void)
{
    // The text begins at the second byte of the data. The length does not count the first byte,
    // but the cleared size does.
    uint16_t n = xy_text_arg(data() + 1, XY_PRINTER_MAX, false);
    xy_token()->length = n;
    xy_raise_clear(n + 1u);
    xy_put(TK_GROUP_MISC, TK_MISC_PRINTER_CMD);
}

// ---- page numbers ---------------------------------------------------------------------------------

static uint16_t roman_value(uint8_t b)
{
    // A result of 0 tells page_number that the byte is not a numeral.
    switch (b) {
    case 'i': return 1;
    case 'v': return 5;
    case 'x': return 10;
    case 'l': return 50;
    case 'c': return 100;
    case 'd': return 500;
    case 'm': return 1000;
    case 'q': return 5000;
    case 'w': return 10000;
    default: return 0;
    }
}

// «SP n» or «SP r»: a new page number, in roman numerals when letters follow.
static void page_number(void)
{
    // When numerals follow instead of digits, the first of them is the byte that stopped this
    // read, so the loop starts from the terminator.
    uint16_t n = xy_number();
    uint8_t style = PAGE_STYLE_ARABIC;
    uint8_t t = xy()->terminator;
    if (!complete() && t) {
        // The case of the first letter alone decides between upper and lower roman.
        style = t <= 0x60 ? PAGE_STYLE_UPPER_ROMAN : PAGE_STYLE_LOWER_ROMAN;
        int32_t value = 0;
        uint16_t previous = 0;
        uint8_t b = t;
        for (;;) {
            if (b == XY_CLOSE) break;
            uint16_t v = roman_value((uint8_t)(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b));
            if (!v) {
                // One byte that is no numeral cancels the roman reading, and the number read at
                // the start is used.
                style = PAGE_STYLE_ARABIC;
                break;
            }
            value += v;
            // A larger numeral after a smaller one takes the smaller off twice, once because it
            // was already added and once for the subtraction. For "xiv" the value goes 10, 11,
            // then 16 - 2 = 14.
            if (v > previous) value -= 2 * previous;
            if (value > PAGE_NUMBER_MASK) value = PAGE_NUMBER_MASK;
            previous = v;
            b = xy_get();
            if (!xy_ok()) break;
        }
        xy_set_terminator(b);
        if (style != PAGE_STYLE_ARABIC) n = (uint16_t)(value > 0 ? value : 0);
    }
    // Pages count from 1, so a missing or zero number becomes 1.
    if (n == 0) n = 1;
    PageNumberRecord* r = (PageNumberRecord*)data();
    r->number = style != PAGE_STYLE_ARABIC ? (uint16_t)(n | 0x8000) : n;
    r->style = style;
    xy_raise_clear(sizeof(PageNumberRecord));
    xy_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
}

// ---- dates ----------------------------------------------------------------------------------------

struct TemplateOut {
    char* out;
    unsigned n;
};

static void add(TemplateOut& t, const char* s)
{
    // Characters that no longer fit are dropped, and one byte is held back for the terminating
    // zero.
    for (; *s; s++)
        if (t.n + 1 < sizeof(DateFormat)) t.out[t.n++] = *s;
}

static bool is_y(uint8_t b) { return b == 'Y' || b == 'y'; }
static bool is_m(uint8_t b) { return b == 'M' || b == 'm'; }

static void put_date_template(const char* tmpl)
{
    DateFormat* d = (DateFormat*)data();
    size_t n = strlen(tmpl);
    memcpy(d->tmpl, tmpl, n < sizeof d->tmpl ? n : sizeof d->tmpl - 1);
    xy_raise_clear(sizeof(DateFormat));
    xy_put(TK_GROUP_DISP, TK_DISP_DATE);
}

// «DA picture»: the picture's letters to the date template (d day, m month, Mmm and Mmmm names, yy
// and yyyy years); a separator blank after DA is passed.
static void date(void)
{
    // The template is built in a local array because the token buffer is filled only once the
    // whole picture has been read.
    char tmpl[sizeof(DateFormat)];
    memset(tmpl, 0, sizeof tmpl);
    TemplateOut t = {tmpl, 0};
    uint8_t b = xy_get();
    if (b == ' ') b = xy_get();
    while (xy_ok() && b != XY_CLOSE) {
        // A command nested in the picture adds nothing to the date and is skipped whole.
        if (b == XY_OPEN) {
            xy_skip_command();
            b = xy_get();
            continue;
        }
        unsigned count = 1;
        if (is_m(b)) {
            while (is_m(b = xy_get())) count++;
            // The length of the run picks the form of the month. For "Mmmm d, yyyy" the result is
            // "3 1, 4", the same as the template used for an empty picture.
            add(t, count == 1 ? "2" : count == 2 ? "%2" : count == 3 ? "%3" : "3");
            continue;
        }
        if (is_y(b)) {
            b = xy_get();
            if (is_y(b)) {
                while (is_y(b)) {
                    count++;
                    b = xy_get();
                }
            } else if (b != XY_CLOSE) {
                b = xy_get();  // the byte after a lone Y goes with it
            }
            // Two letters give the short year and three or more the long one; a lone Y adds
            // nothing.
            if (count >= 2) add(t, count == 2 ? "5" : "4");
            continue;
        }
        // Only the small letter counts as a day; a capital D falls through and is dropped like any
        // other byte not listed below.
        if (b == 'd') {
            while ((b = xy_get()) == 'd') count++;
            add(t, count == 1 ? "1" : count == 2 ? "%1" : "$1");
            continue;
        }
        if (strchr(" ()*+,-./", b)) {
            char one[2] = {(char)b, 0};
            add(t, one);
        }
        b = xy_get();
    }
    xy()->terminator = XY_CLOSE;
    put_date_template(t.n ? tmpl : "3 1, 4");
}

// ---- generation -----------------------------------------------------------------------------------

// «Tn»: generate list n here. The stream has no generated text for it, so its end follows at once:
// a writer that drops generated text would otherwise drop the rest of the document.
static void generate_list(uint8_t digit)
{
    ListDefinition* l = (ListDefinition*)data();
    // The dispatcher lets only digits 1 to 9 through, so this cannot go below zero.
    l->kind = (uint8_t)(digit - 1);
    memset(l->numbering, 1, sizeof l->numbering);
    xy_raise_clear(sizeof(ListDefinition));
    xy_put(TK_GROUP_GEN, TK_GEN_DEFINE);
    xy_put(TK_END_GENERATED, 0);
}

// ---- font -----------------------------------------------------------------------------------------

static void font(void)
{
    uint16_t n = xy_number();
    FontDescriptor* f = (FontDescriptor*)data();
    f->point_size = n == 3 ? 600 : 500;
    strcpy(f->face_name, n == 3 ? "CG Times" : "Courier");
    xy_cc->services->resolve_font(f);
    f = (FontDescriptor*)data();
    // The width is set after the font has been resolved, so that it holds whatever the service
    // wrote into the descriptor.
    f->char_width = n == 1 ? 120 : 100;
    xy_raise_clear(sizeof(FontDescriptor));
    xy_put(TK_GROUP_FONT, TK_FONT_CHANGE);
}

// ---- dispatch -------------------------------------------------------------------------------------

static bool is_cmd(uint8_t a, uint8_t b, const char* name) { return a == (uint8_t)name[0] && b == (uint8_t)name[1]; }

// Letter and digit forms are tested before the two-letter names. Commands that match nothing fall
// out at the end without any output, and the input is left where it stands.
void xy_dispatch(uint8_t a, uint8_t b, uint8_t c)
{
    XyImportState* s = xy();
    bool digit = b >= '0' && b <= '9';
    if (a == 'C' && digit) return paragraph_number((uint8_t)(b - '0'));
    if (a == 'T' && digit && b != '0') return generate_list((uint8_t)(b - '0'));
    if (a == 'X' && digit) return marked_text((uint8_t)(b - '0'));
    if (a == 'J') return xy_justify(JUSTIFY_FULL);
    if (a == 'R' && b == 'E') {
        switch (xy_upper(c)) {
        case 'C':
        case 'F': return reference(1);
        case 'P': return reference(0);
        case 'D': return redline();
        default: return;
        }
    }
    if (is_cmd(a, b, "RH") || is_cmd(a, b, "RF")) return header_footer(b == 'F', c);
    if (is_cmd(a, b, "BB")) return xy_put_byte(TK_BLOCK_PROTECT, 0, 1);
    if (is_cmd(a, b, "NB")) return xy_put_byte(TK_BLOCK_PROTECT, 0, 0);
    if (is_cmd(a, b, "BT")) {
        uint16_t v = lines(xy_number());
        xy()->bottom = v;
        // Margins and page size are only noted here and sent later, so that several such commands
        // in a row can go out together.
        xy()->pending |= XYP_TB;
        return;
    }
    if (is_cmd(a, b, "TP")) {
        uint16_t v = lines(xy_number());
        xy()->top = v;
        xy()->pending |= XYP_TB;
        return;
    }
    if (is_cmd(a, b, "LM")) {
        uint16_t v = cols(xy_number());
        xy()->left = v;
        xy()->pending |= XYP_LR;
        return;
    }
    if (is_cmd(a, b, "RM")) return xy_right_margin();
    if (is_cmd(a, b, "FD")) {
        uint16_t v = lines(xy_number());
        xy()->page_length = v;
        xy()->pending |= XYP_PAGE;
        return;
    }
    if (is_cmd(a, b, "PL")) return xy_page_length_lines();
    if (is_cmd(a, b, "CO")) return column_break();
    if (is_cmd(a, b, "CT")) return parallel_columns();
    if (is_cmd(a, b, "SN")) return snaking_columns();
    if (is_cmd(a, b, "EC")) return xy_put(TK_COLUMNS_OFF, 0);
    if (is_cmd(a, b, "DA")) return date();
    if (is_cmd(a, b, "TM")) return put_date_template("8:90");
    if (is_cmd(a, b, "DF")) {
        // Clearing the letter ends endnotes: notes after this point are footnotes until another
        // «NF».
        s->endnote_letter = 0;
        return xy_put_byte(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, 1);
    }
    if (is_cmd(a, b, "EX")) return xy_put_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
    if (is_cmd(a, b, "FC")) return xy_justify(JUSTIFY_CENTER);
    if (is_cmd(a, b, "FR")) return xy_justify(JUSTIFY_RIGHT);
    if (is_cmd(a, b, "FL")) {
        // Unlike centring and right alignment, this is skipped when it is already in force.
        if (s->justify != JUSTIFY_LEFT) xy_justify(JUSTIFY_LEFT);
        return;
    }
    if (is_cmd(a, b, "NJ")) return xy_justify(s->prev_justify);
    if (is_cmd(a, b, "FM")) return note_layout();
    if (is_cmd(a, b, "SF")) return note_numbering();
    if (is_cmd(a, b, "FN")) return note(c);
    if (is_cmd(a, b, "NF")) {
        // Without a letter, «NF» makes notes called with '1' the endnotes.
        s->endnote_letter = (c == 0 || c == XY_CLOSE) ? '1' : c;
        return;
    }
    if (is_cmd(a, b, "HY")) {
        // «HY1» turns hyphenation on, and so does «HYON», the form the writer puts; any other is off.
        bool on = c == '1';
        if (xy_upper(c) == 'O') {
            // The O has been used as the third letter, so the next byte decides: N for «HYON», F
            // for «HYOFF».
            xy_set_terminator(xy_get());
            on = xy_upper(xy()->terminator) == 'N';
        }
        return xy_put(on ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0);
    }
    if (is_cmd(a, b, "IP")) return xy_indent();
    if (is_cmd(a, b, "LB")) return label();
    if (is_cmd(a, b, "LD")) {
        uint8_t next = xy_get();
        if (!xy_ok()) return;
        if (next == ' ') return xy_put_byte(TK_TAB, 0, TAB_FLUSH_RIGHT);
        // A byte other than a blank asks for the dot leader. It is kept as the terminator, so a
        // close found here still ends the command.
        xy_set_terminator(next);
        return xy_put_byte(TK_TAB, 0, TAB_FLUSH_RIGHT | TAB_DOT_LEADER);
    }
    if (is_cmd(a, b, "LL")) return xy_leading();
    if (is_cmd(a, b, "LS")) return xy_line_spacing();
    if (is_cmd(a, b, "MD")) {
        // A third byte up to '9', including 0, changes no modes.
        if (c > '9') xy_modes(c);
        return;
    }
    if (is_cmd(a, b, "US")) return xy_style_use('U');
    if (is_cmd(a, b, "NS")) return xy_style_use('N');
    if (is_cmd(a, b, "PS")) return xy_style_use('P');
    if (is_cmd(a, b, "SS")) return xy_style_define();
    if (is_cmd(a, b, "OF")) {
        uint16_t v = cols(xy_number());
        BindingRecord* r = (BindingRecord*)data();
        r->flags = 0x04;
        r->gutter = v;
        xy_raise_clear(sizeof(BindingRecord));
        return xy_put(TK_GROUP_DOC, TK_DOC_BINDING);
    }
    if (is_cmd(a, b, "OP") || is_cmd(a, b, "WD")) {
        // «WD0» / «OP0» switch the control off, as the writer puts it; any other number switches it on.
        uint16_t n = xy_number();
        // Checking for digits tells an explicit 0 from a missing number, which switches the
        // control on.
        return xy_put(xy()->number_digits && n == 0 ? TK_WIDOW_ORPHAN_OFF : TK_WIDOW_ORPHAN_ON, 0);
    }
    if (is_cmd(a, b, "PG")) {
        s->status |= XYS_PAGE_BREAK;
        return;
    }
    if (is_cmd(a, b, "PI")) return printer_command();
    if (is_cmd(a, b, "PN")) return xy_put(TK_PAGE_NUMBER, 0);
    if (is_cmd(a, b, "PT")) return font();
    if (is_cmd(a, b, "SP")) return page_number();
    if (is_cmd(a, b, "TR")) return default_tabs();
    if (is_cmd(a, b, "TS")) return xy_tab_set();
    if (is_cmd(a, b, "UL")) {
        uint16_t n = xy_number();
        // Numbers 0 and 1 become 3 and 1; any other number becomes 0.
        return xy_put_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, n == 0 ? 3 : n == 1 ? 1 : 0);
    }
}
