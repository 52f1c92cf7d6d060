// block512_import_text.cpp - chained 512-byte-block import: the text bytes, control and high codes,
// format lines with their columns, field codes, paragraph numbers, comments, headers and footers.
#include <string.h>

#include "block512_import.h"
#include "token_records.h"
#include "tokens.h"

// Turns the imported bytes into tokens: block512_in_handle_byte sorts a byte into control code,
// high code, field code, paragraph number or plain text, and the handlers read any operand bytes
// themselves. A record is filled through block512_in_data and then sent by block512_in_put, in
// that order. What has to last from one byte to the next, such as open attributes, column layout,
// ruler tabs and pending paragraph levels, is kept in the shared block512_in_state(). Comments,
// headers and footers feed their contents back into block512_in_handle_byte, so the code is
// recursive, and depth in that state bounds it.
static bool printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

static void put_tab(uint8_t kind, int16_t current, int16_t target)
{
    put_tab_record(block512_in_cc, kind, current, target);
}

static void put_char(uint8_t number, uint8_t set) { put_char_record(block512_in_cc, number, set); }

static void toggle(uint8_t bit, uint8_t attr) { toggle_attribute(&block512_in_state()->attr_bits, bit, attr); }

// ---- fonts and format lines -------------------------------------------------------------------

void block512_in_font_change(uint8_t pitch)
{
    uint8_t code = (uint8_t)(pitch & 0x0F);
    uint16_t width = code > 6 ? B512_WIDTH_15 : code >= 5 ? B512_WIDTH_12 : B512_WIDTH_10;
    FontDescriptor* f = (FontDescriptor*)block512_in_data(sizeof(FontDescriptor));
    f->point_size = code >= 5 ? 500 : 600;
    strcpy(f->face_name, "Courier");
    f->flags = FONT_FROM_GROUP;
    block512_in_cc->services->resolve_font(f);
    // The pointer is taken again after resolve_font, and char_width is written last so that the
    // width chosen here is the one that stands.
    f = (FontDescriptor*)block512_in_token()->data;
    f->char_width = width;
    block512_in_state()->char_width = width;
    block512_in_put(TK_GROUP_FONT, TK_FONT_CHANGE);
}

// Multiplies in 32 bits and clamps at 0x7FFF, so a far column cannot wrap round to a small
// position.
static uint16_t column_position(uint16_t column)
{
    uint32_t v = (uint32_t)column * block512_in_state()->char_width;
    return v > 0x7FFF ? 0x7FFF : (uint16_t)v;
}

// Takes the first free slot of new_tabs, which block512_in_format_line has reset to
// TABSET_NO_STOP. The ruler is walked from left to right, so the stops come out in ascending
// order; once the slots are used up, further stops are dropped.
static void add_tab(uint16_t column)
{
    B512ImportState* st = block512_in_state();
    for (uint16_t& t : st->new_tabs) {
        if (t != TABSET_NO_STOP) continue;
        t = column_position(column);
        return;
    }
}

static uint16_t capped(uint16_t column) { return column > B512_MAX_COLUMN ? (uint16_t)B512_MAX_COLUMN : column; }

// The bytes after a ']' at column a: newspaper columns (a digit) or further parallel columns.
// Returns the right edge of the last column.
static uint16_t columns_step(uint16_t a)
{
    B512ImportState* st = block512_in_state();
    uint16_t left[B512_MAX_COLUMNS], right[B512_MAX_COLUMNS];
    left[0] = st->left_column;
    right[0] = a;
    uint8_t count = 1;
    bool newspaper = false;
    uint8_t b = block512_in_get();
    if (b >= '2' && b <= '8') {
        newspaper = true;
        // The gutter is 2 plus one for each byte after the digit. With a left margin of 10, a = 30
        // and '3' followed by three bytes, the gutter is 5 and the width 20, which gives columns
        // 10-30, 35-55 and 60-80.
        uint16_t gutter = 2;
        for (;;) {
            uint8_t c = block512_in_get();
            if (!block512_in_ok() || c == B512_HARD_RETURN) break;
            if (!printable(c) && c != B512_TAB) {
                block512_in_unget(c);
                break;
            }
            if (gutter < B512_MAX_COLUMN) gutter++;
        }
        uint16_t width = (uint16_t)(a > left[0] ? a - left[0] : 0);
        count = (uint8_t)(b - '0');
        for (uint8_t j = 1; j < count; j++) {
            left[j] = capped((uint16_t)(right[j - 1] + gutter));
            right[j] = capped((uint16_t)(left[j] + width));
        }
    } else {
        // b is already the byte after the ']', so it stands at a + 1 and is examined before the
        // next one is read.
        uint16_t pos = (uint16_t)(a + 1);
        bool open = false;
        while (block512_in_ok()) {
            if (b == B512_HARD_RETURN) {
                // A column still open at the end of the ruler is closed there, but only if pos
                // lies at least two columns past the previous right edge.
                if (open && count < B512_MAX_COLUMNS && pos > right[count - 1] + 1) right[count++] = pos;
                break;
            }
            if (!printable(b) && b != B512_TAB) {
                block512_in_unget(b);
                break;
            }
            if (b == B512_RULER_LEFT && count < B512_MAX_COLUMNS) {
                left[count] = pos;
                open = true;
            } else if (b == B512_RULER_RIGHT && open && count < B512_MAX_COLUMNS) {
                right[count++] = pos;
                open = false;
            } else if (b == B512_TAB) {
                add_tab(pos);
            }
            pos = capped((uint16_t)(pos + 1));
            b = block512_in_get();
        }
    }
    // Needs a second column and a ruler read without failure. The column bit set here is what
    // makes block512_in_format_line send TK_COLUMNS_ON later, after margins and tabs; column_count
    // tells control_byte which column is the last.
    if (count > 1 && block512_in_ok()) {
        st = block512_in_state();
        st->page_bits |= BLOCK512_IN_COLUMNS_ON;
        st->page_bits = newspaper ? (uint8_t)(st->page_bits | BLOCK512_IN_NEWSPAPER)
                                  : (uint8_t)(st->page_bits & ~BLOCK512_IN_NEWSPAPER);
        st->column_count = count;
        ColumnDefinition* d = (ColumnDefinition*)block512_in_data(sizeof(ColumnDefinition));
        d->count_flags = (uint8_t)(newspaper ? count : count | COLS_PARALLEL);
        for (uint8_t j = 0; j < count; j++) {
            // Edges are stored as left, right pairs: column 1 uses entries 2 and 3.
            d->edges[j * 2] = column_position(left[j]);
            d->edges[j * 2 + 1] = column_position(right[j]);
        }
        block512_in_put(TK_GROUP_DEF, TK_DEF_COLUMNS);
    }
    return right[count - 1];
}

// Gives the first listed width that holds w, so 10200 stays as it is and 10201 becomes 13200.
// Beyond the list 1200 is added instead: 20401 becomes 21601.
static uint16_t rounded_page_width(uint32_t w)
{
    static const uint16_t WIDTHS[] = {10200, 13200, 16800, 20400};
    for (uint16_t p : WIDTHS)
        if (w <= p) return p;
    w += 1200;
    return w > 0xFFFF ? 0xFFFF : (uint16_t)w;
}

// After 0xB3: the spacing character and the ruler. The k-th ruler byte (k from 0) stands for
// column left margin + 2 + k, as the writer places it; the ruler's end is the right margin column.
void block512_in_format_line(void)
{
    B512ImportState* st = block512_in_state();
    // Columns of the previous format line end here in any case. Only columns_step can set the bit
    // again, so a ruler with a single column leaves them off.
    if (st->page_bits & BLOCK512_IN_COLUMNS_ON) {
        st->page_bits &= (uint8_t)~BLOCK512_IN_COLUMNS_ON;
        block512_in_put(TK_COLUMNS_END_EOL, 0);
    }
    uint8_t c = block512_in_get();
    if (!block512_in_ok()) return;
    uint16_t spacing = b512_spacing_of(c);
    if (spacing != block512_in_state()->line_spacing) {
        block512_in_state()->line_spacing = spacing;
        emit_line_spacing(spacing);
    }
    st = block512_in_state();
    for (uint16_t& t : st->new_tabs) t = TABSET_NO_STOP;
    uint16_t p = capped((uint16_t)(st->left_column + 2));
    for (;;) {
        uint8_t b = block512_in_get();
        if (!block512_in_ok()) return;
        if (b == B512_HARD_RETURN) break;
        if (!printable(b) && b != B512_TAB) {  // not a ruler byte: the line was cut short
            block512_in_unget(b);
            break;
        }
        if (b == B512_RULER_RIGHT) {
            // columns_step returns the column of the last right edge, while p here means the
            // column after the last ruler byte, as it does when the loop ends at a hard return;
            // hence the + 1.
            p = capped((uint16_t)(columns_step(p) + 1));
            break;
        }
        if (b == B512_TAB) add_tab(p);
        p = capped((uint16_t)(p + 1));
    }
    if (!block512_in_ok()) return;
    st = block512_in_state();
    // The flag forces the first format line to send its margins even if p happens to equal the
    // initial right_column.
    if (!(st->page_bits & BLOCK512_IN_FORMAT_READ) || p != st->right_column) {
        st->page_bits |= BLOCK512_IN_FORMAT_READ;
        st->right_column = p;
        uint16_t width = rounded_page_width((uint32_t)p * st->char_width);
        if (width != st->page_width) {
            st->page_width = width;
            emit_page_size(block512_in_state()->page_length, width);
        }
        st = block512_in_state();
        uint16_t left = column_position(st->left_column);
        uint16_t used = column_position(st->right_column);
        // The right margin is what the page width leaves over. With a char_width of 120 and p =
        // 75, 9000 is used, the page becomes 10200 and the margin 1200. A text wider than the page
        // gets 0, not a wrapped unsigned value.
        emit_lr_margins(left, (uint16_t)(st->page_width > used ? st->page_width - used : 0));
    }
    st = block512_in_state();
    // sent_tabs holds the last set that went out, so repeated format lines with the same stops
    // send nothing.
    if (memcmp(st->new_tabs, st->sent_tabs, sizeof st->sent_tabs) != 0) {
        memcpy(st->sent_tabs, st->new_tabs, sizeof st->sent_tabs);
        TabSetRecord* r = (TabSetRecord*)block512_in_data(sizeof(TabSetRecord));
        memcpy(r->pos, block512_in_state()->sent_tabs, sizeof r->pos);
        r->base = TABSET_ABSOLUTE;
        block512_in_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
    }
    if (block512_in_state()->page_bits & BLOCK512_IN_COLUMNS_ON) {
        block512_in_state()->current_column = 1;
        block512_in_put(TK_COLUMNS_ON, 0);
    }
}

// ---- field codes and paragraph numbers --------------------------------------------------------

static bool word_is(const uint8_t* at, const char* word)
{
    for (int i = 0; i < 4; i++) {
        uint8_t c = at[i];
        if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
        if (c != (uint8_t)word[i]) return false;
    }
    return true;
}

// Ampersands work in pairs. The first goes out as text and sets the pending bit; the second clears
// it and looks back at the five bytes before it. For "&date&" the open text token then ends in
// "&date", which is cut off and replaced by a date token. Without a match the second '&' is text
// too, and the next one starts a new pair, so "&x&date&" stays text throughout.
static void field_code(void)
{
    B512ImportState* st = block512_in_state();
    if (!(st->attr_bits & BLOCK512_IN_AMP_PENDING)) {
        st->attr_bits |= BLOCK512_IN_AMP_PENDING;
        append_text('&');
        return;
    }
    st->attr_bits &= (uint8_t)~BLOCK512_IN_AMP_PENDING;
    TokenRecord* t = block512_in_token();
    uint8_t back[5];
    // A shorter text token gives its own length and another kind of token gives 0, so the copy
    // never starts before the data; only a full five bytes can match.
    uint16_t n = t->code == TK_TEXT && t->length >= 5 ? 5 : (t->code == TK_TEXT ? t->length : 0);
    memcpy(back, t->data + t->length - n, n);
    if (n == 5 && back[0] == '&') {
        int which = word_is(back + 1, "DATE") ? 1 : word_is(back + 1, "TIME") ? 2 : word_is(back + 1, "PAGE") ? 3 : 0;
        if (which) {
            // The name has to leave the text token before the next token is put, or it would show
            // up in the document as well.
            t->length = (uint16_t)(t->length - 5);
            memset(t->data + t->length, 0, 5);
            if (which == 3) {
                block512_in_put(TK_PAGE_NUMBER, 0);
                return;
            }
            const char* tmpl = which == 1 ? "%2/%1/4" : "8:9 0";
            DateFormat* d = (DateFormat*)block512_in_data(sizeof(DateFormat));
            strcpy(d->tmpl, tmpl);
            block512_in_token()->length = (uint16_t)strlen(tmpl);
            emit_token(TK_GROUP_DISP, TK_DISP_DATE);  // the record carries a length: no text flush
            return;
        }
    }
    append_text('&');
}

// A printable byte after n 0x0F bytes: the paragraph number; the number's own text is skipped.
static void paragraph_number(uint8_t b)
{
    B512ImportState* st = block512_in_state();
    uint8_t level = (uint8_t)(st->level_count - 1);
    if (level > 7) level = 7;
    uint8_t dots_due = st->level_count;
    bool outline = st->outline != 0;
    // Cleared before anything else is read, so that the text after the number is handled as plain
    // text again.
    st->level_count = 0;
    ParagraphNumber* r = (ParagraphNumber*)block512_in_data(1);
    r->level = (uint8_t)(level | PARANUM_AUTOMATIC);
    block512_in_put(TK_GROUP_DISP, TK_DISP_PARANUM);
    // The skip stays within the number's printable bytes.
    for (;;) {
        if (outline) {
            if (b == '.' && --dots_due == 0) return;
        } else if (b == ')' || b == '.') {
            return;
        }
        b = block512_in_get();
        if (!block512_in_ok()) return;
        if (!printable(b)) {
            // A control or high byte ends the number early and is put back, so its own handler
            // still sees it.
            block512_in_unget(b);
            return;
        }
    }
}

// ---- comments, headers and footers ------------------------------------------------------------

static void comment(void)
{
    CommentRecord* r = (CommentRecord*)block512_in_data(sizeof(CommentRecord));
    r->value = 1;
    block512_in_put(TK_GROUP_MISC, TK_MISC_COMMENT);
    block512_in_state()->depth++;
    block512_in_get();
    while (block512_in_ok()) {
        uint8_t b = block512_in_get();
        if (!block512_in_ok() || b == B512_COMMENT) break;
        block512_in_handle_byte(b);
    }
    block512_in_get();
    block512_in_state()->depth--;
    block512_in_put(TK_GROUP_MISC, TK_MISC_COMMENT);
}

// Sends an opening and a closing token of the same kind round the contents. The rest of the
// marker's line is skipped first; a failure up to that point returns before the opening token, so
// none is left unclosed.
static void header_footer(bool footer)
{
    B512ImportState* st = block512_in_state();
    int16_t k = (int16_t)st->page_number;
    int16_t* last = footer ? &st->last_footer_page : &st->last_header_page;
    uint8_t sub, occurrence;
    // A negative value means none so far. One on the page right after the previous one of its sort
    // becomes the B form for odd or even pages: headers on pages 1, 2 and 3 give A for every page,
    // B for even and B for odd pages.
    if (*last >= 0 && k == *last + 1) {
        sub = footer ? TK_HF_FOOTER_B : TK_HF_HEADER_B;
        occurrence = (k & 1) ? HF_ODD_PAGES : HF_EVEN_PAGES;
    } else {
        sub = footer ? TK_HF_FOOTER_A : TK_HF_HEADER_A;
        occurrence = HF_EVERY_PAGE;
    }
    *last = k;
    // A footer sets its own bottom margin and ends running columns before its text. A header sets
    // the bottom margin only while no footer has been read, so it does not undo the footer's
    // value.
    if (footer) {
        emit_tb_margins(block512_in_state()->top_margin, 600);
        if (block512_in_state()->page_bits & BLOCK512_IN_COLUMNS_ON) {
            block512_in_state()->page_bits &= (uint8_t)~BLOCK512_IN_COLUMNS_ON;
            block512_in_put(TK_COLUMNS_END_EOL, 0);
        }
        block512_in_state()->footer_occurrence = occurrence;
        block512_in_put(TK_HARD_RETURN_SOFT_PAGE, 0);
    } else if (block512_in_state()->last_footer_page < 0) {
        emit_tb_margins(block512_in_state()->top_margin, 1000);
    }
    for (;;) {
        uint8_t b = block512_in_get();
        if (!block512_in_ok() || b == B512_HARD_RETURN) break;
    }
    uint8_t b = block512_in_get();
    if (!block512_in_ok()) return;
    // A closing marker straight after the skipped line means empty contents, which turns the
    // header or footer off. The byte is put back because the loop below needs it to stop.
    if (b == B512_HEADER || b == B512_FOOTER) occurrence = HF_DISCONTINUE;
    block512_in_unget(b);
    HeaderFooterRecord* r = (HeaderFooterRecord*)block512_in_data(sizeof(HeaderFooterRecord));
    r->occurrence = occurrence;
    block512_in_put(TK_GROUP_HF, sub);
    block512_in_state()->depth++;
    while (block512_in_ok()) {
        b = block512_in_get();
        if (!block512_in_ok() || b == B512_HEADER || b == B512_FOOTER) break;
        // Inside a header or footer '#' is the page number; elsewhere it is ordinary text.
        if (b == '#') block512_in_put(TK_PAGE_NUMBER, 0);
        else block512_in_handle_byte(b);
    }
    block512_in_get();
    block512_in_state()->depth--;
    HeaderFooterRecord* close = (HeaderFooterRecord*)block512_in_data(sizeof(HeaderFooterRecord));
    close->occurrence = occurrence;
    block512_in_put(TK_GROUP_HF, sub);
}

// ---- control and high bytes -------------------------------------------------------------------

static void column_break(void)
{
    block512_in_state()->current_column++;
    block512_in_put(TK_HARD_PAGE, 0);
}

// A column break in the last column ends the row: the columns go on with the next one.
static void columns_row_end(void)
{
    block512_in_put(TK_COLUMNS_END_EOL, 0);
    block512_in_put(TK_COLUMNS_ON, 0);
    block512_in_state()->current_column = 1;
}

// 0x04 is what the writer puts where the columns end: they stay off until a format line has them.
static void columns_end(void)
{
    block512_in_state()->page_bits &= (uint8_t)~BLOCK512_IN_COLUMNS_ON;
    block512_in_state()->current_column = 1;
    block512_in_put(TK_COLUMNS_END_EOL, 0);
}

static void control_byte(uint8_t b)
{
    // Text collected so far must go out first, or the code would take effect ahead of the
    // characters before it.
    flush_text();
    B512ImportState* st = block512_in_state();
    switch (b) {
    case B512_COLUMNS_END: columns_end(); break;
    case B512_COLUMN_BREAK:
        // With three columns, breaks in columns 1 and 2 move on to the next column and the one in
        // column 3 ends the row and starts again at 1.
        if (st->current_column >= st->column_count) columns_row_end();
        else column_break();
        break;
    case B512_PARANUM_LEVEL:
        // Stops at 255: a wrap to 0 would make block512_in_handle_byte forget that a paragraph
        // number is due.
        if (st->level_count < 0xFF) st->level_count++;
        break;
    case B512_COMMENT:
        if (st->depth < BLOCK512_IN_MAX_DEPTH) comment();
        break;
    case B512_SPECIAL_1: put_char(5, 4); break;
    case B512_SPECIAL_2: put_char(6, 4); break;
    case B512_DOUBLE_UNDERLINE: toggle(BLOCK512_IN_DOUBLE_UNDERLINE, ATTR_DOUBLE_UNDERLINE); break;
    case B512_UP:
        // Up first cancels an active subscript and starts a superscript only from the base line;
        // down mirrors this. So up followed by down ends on the base line with both off.
        if (st->attr_bits & BLOCK512_IN_SUBSCRIPT) toggle(BLOCK512_IN_SUBSCRIPT, ATTR_SUBSCRIPT);
        else toggle(BLOCK512_IN_SUPERSCRIPT, ATTR_SUPERSCRIPT);
        break;
    case B512_DOWN:
        if (st->attr_bits & BLOCK512_IN_SUPERSCRIPT) toggle(BLOCK512_IN_SUPERSCRIPT, ATTR_SUPERSCRIPT);
        else toggle(BLOCK512_IN_SUBSCRIPT, ATTR_SUBSCRIPT);
        break;
    case B512_INDENT: {
        IndentData* d = (IndentData*)block512_in_data(sizeof(IndentData));
        d->current = B512_HALF_INCH_TEXT;
        d->indent = B512_HALF_INCH_TEXT;
        block512_in_put(TK_INDENT, 0);
        break;
    }
    case B512_SOFT_COLUMN_BREAK:
        // Only parallel columns break here; in newspaper columns the soft break is dropped.
        if (!(st->page_bits & BLOCK512_IN_NEWSPAPER)) column_break();
        break;
    case B512_CENTER:
        // The same byte starts and ends centering. If the closing one is missing, high_byte ends
        // it at the next hard return.
        if (st->page_bits & BLOCK512_IN_CENTERING) {
            st->page_bits &= (uint8_t)~BLOCK512_IN_CENTERING;
            block512_in_put(TK_END_ALIGN, 0);
        } else {
            st->page_bits |= BLOCK512_IN_CENTERING;
            put_tab(TAB_CENTER_MARGINS, B512_HALF_INCH_TEXT, 5100);
        }
        break;
    default: break;
    }
}

// The byte after the marker decides. A printable one opens a field and is its first character,
// taken as it is, and the next marker closes the field. A hard return ends a field and keeps its
// line break; any other byte is consumed and ends the record with a page break.
static void merge_code(void)
{
    B512ImportState* st = block512_in_state();
    if (st->page_bits & BLOCK512_IN_MERGE_FIELD) {
        st->page_bits &= (uint8_t)~BLOCK512_IN_MERGE_FIELD;
        append_text(TK_MERGE_ARG_END);
        return;
    }
    uint8_t b = block512_in_get();
    if (!block512_in_ok()) return;
    if (printable(b)) {
        block512_in_put(TK_GROUP_MERGE, TK_MERGE_FIELD);
        block512_in_state()->page_bits |= BLOCK512_IN_MERGE_FIELD;
        append_text(b);
    } else if (b == B512_HARD_RETURN) {
        block512_in_put(TK_GROUP_MERGE, TK_MERGE_END_FIELD);
        block512_in_put(TK_HARD_RETURN, 0);
    } else {
        block512_in_put(TK_GROUP_MERGE, TK_MERGE_END_RECORD);
        block512_in_put(TK_HARD_PAGE, 0);
    }
}

// Runs to the next escape byte. The index of the folded code in B512_LINE_CODES is the character
// number in the line set; codes not in the table are dropped. The last read takes the byte that
// belongs to the closing escape.
static void line_drawing(void)
{
    for (;;) {
        uint8_t c = block512_in_get();
        if (!block512_in_ok()) return;
        if (c == B512_ESCAPE) break;
        c = b512_fold_line_code(c);
        for (uint8_t i = 0; i < B512_LINE_CHARS; i++) {
            if (B512_LINE_CODES[i] != c) continue;
            put_char(i, B512_LINE_SET);
            break;
        }
    }
    block512_in_get();
}

// The top bit of the operand is ignored. Any code without a case of its own switches underline
// off, and underline is sent directly as on or off without a bit in attr_bits.
static void escape(void)
{
    uint8_t b = (uint8_t)(block512_in_get() & 0x7F);
    if (!block512_in_ok()) return;
    switch (b) {
    case B512_ESC_UNDERLINE: emit_attribute_on(ATTR_UNDERLINE); break;
    case B512_ESC_SKIP3:
        for (int i = 0; i < 3 && block512_in_ok(); i++) block512_in_get();
        break;
    case B512_ESC_LINES: line_drawing(); break;
    default: emit_attribute_off(ATTR_UNDERLINE); break;
    }
}

static void high_byte(uint8_t b)
{
    flush_text();
    B512ImportState* st = block512_in_state();
    switch (b) {
    case B512_PITCH_CHANGE: {
        uint8_t pitch = block512_in_get();
        if (block512_in_ok()) block512_in_font_change(pitch);
        break;
    }
    case B512_FOOTER:
    case B512_HEADER:
        if (st->depth < BLOCK512_IN_MAX_DEPTH) header_footer(b == B512_FOOTER);
        break;
    case B512_HARD_RETURN:
        if (st->page_bits & BLOCK512_IN_CENTERING) {
            // Centering ends before the return is sent, so the alignment closes on its own line.
            st->page_bits &= (uint8_t)~BLOCK512_IN_CENTERING;
            block512_in_put(TK_END_ALIGN, 0);
        }
        block512_in_put(TK_HARD_RETURN, 0);
        break;
    case B512_TAB: put_tab(TAB_LEFT, B512_HALF_INCH_TEXT, B512_HALF_INCH_TEXT); break;
    case B512_BOLD: toggle(BLOCK512_IN_BOLD, ATTR_BOLD); break;
    case B512_FORMAT_LINE: block512_in_format_line(); break;
    case B512_HARD_PAGE:
        st->page_bits |= BLOCK512_IN_HARD_PAGE;
        block512_in_put(TK_HARD_PAGE, 0);
        break;
    case B512_MERGE: merge_code(); break;
    case B512_STRIKEOUT: toggle(BLOCK512_IN_STRIKEOUT, ATTR_STRIKEOUT); break;
    case B512_SHADOW: toggle(BLOCK512_IN_SHADOW, ATTR_SHADOW); break;
    case B512_IGNORED_EB:
    case B512_IGNORED_EF: break;
    case B512_HARD_SPACE: block512_in_put(TK_HARD_SPACE, 0); break;
    case B512_SOFT_HYPHEN: block512_in_put(TK_SOFT_HYPHEN_EOL, 0); break;
    case B512_DECIMAL_TAB: put_tab(TAB_DECIMAL, B512_HALF_INCH_TEXT, B512_HALF_INCH_TEXT); break;
    case B512_ESCAPE: escape(); break;
    default: emit_char(b); break;
    }
}

// The order of the tests matters. '&' comes before the paragraph number, so it is never taken as
// the number's first byte, while '-' comes after it, so a hyphen there is skipped with the number.
void block512_in_handle_byte(uint8_t b)
{
    if (b < 0x20) control_byte(b);
    else if (b >= 0x7F) high_byte(b);
    else if (b == '&') field_code();
    else if (block512_in_state()->level_count) paragraph_number(b);
    else if (b == '-') block512_in_put(TK_HYPHEN, 0);  // the format's '-' is the ordinary, breakable hyphen
    else append_text(b);
}
