// atmarkup_handlers_layout.cpp - at-sign markup commands for fonts, spacing, tab stops, advances,
// page settings with "style", text and parallel columns, and page breaks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "atmarkup_import.h"

namespace {

// Carries out the commands that set fonts, tab stops, spacing, columns and the page, with
// atm_handle_layout choosing the function by handler. Horizontal measures are in 1200ths of an
// inch, and char_width turns them into columns for the tab stops, so each change of font or size
// recomputes it. Page settings are first collected in the style_ fields; style() then compares
// them with the page in force and sends the differences. style() and column() run the commands
// named in their argument through atm_run, and column() also reads ahead in the text and goes
// back.
AtmState* S(void) { return g_atm; }

// A proportional character counts as half its point size: 12 points give 12 * 25 / 3 = 100 units.
// A fixed font above 9 points takes ten units a point, so 12 points give 120, or ten characters
// per inch. The width never becomes 0, as other functions divide by it.
void set_char_width(bool fixed)
{
    AtmState* st = S();
    st->char_width = (uint16_t)(fixed && st->font_size > 9 ? st->font_size * 10u : st->font_size * 25u / 3u);
    if (!st->char_width) st->char_width = 1;
}

// Compares whole lower-case names, which is why font() lowers the letters first.
bool is_fixed(const char* name) { return strcmp(name, "courier") == 0 || strcmp(name, "lineprinter") == 0; }

// Splits the argument into a name and a number, sets font, size and character width together, and
// sends the font once at the end. An argument with only a number keeps the current font name.
void font(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_read_text();
    // The name, then an optional number: points, or characters per inch for the fixed fonts.
    char name[ATM_FONT_MAX + 1];
    size_t n = 0;
    int number = 0;
    bool have_number = false;
    for (uint16_t i = 0; i < st->value_len; i++) {
        uint8_t b = (uint8_t)st->value[i];
        if (b >= '0' && b <= '9') {
            have_number = true;
            // Stops taking digits once the number reaches 1000, so it stays below 10000 however
            // long the run of digits is.
            if (number < 1000) number = number * 10 + (b - '0');
        } else if (b >= 0x20 && !have_number && n < ATM_FONT_MAX) {
            // Characters after the first digit no longer join the name: "Courier 12" gives
            // "courier " and 12, and the trailing space is then trimmed.
            name[n++] = (char)(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
        }
    }
    while (n && name[n - 1] == ' ') n--;
    name[n] = 0;
    char* start = name;
    while (*start == ' ') start++;
    // "small" is shorthand for courier at 12 characters per inch and overrides a number written
    // with it.
    if (strcmp(start, "small") == 0) {
        strcpy(st->font, "courier");
        number = 12;
        have_number = true;
    } else if (strcmp(start, "bold") == 0) {
        strcpy(st->font, "courier bold");
    } else if (strcmp(start, "dwidth") == 0) {
        strcpy(st->font, "courier dbl wide");
    } else if (*start) {
        snprintf(st->font, sizeof st->font, "%s", start);
    }
    bool fixed = is_fixed(st->font);
    if (fixed) {
        int cpi = have_number && number > 0 ? number : (strcmp(st->font, "courier") == 0 ? 10 : 12);
        // Turns characters per inch into points: 10 gives 120 / 10 = 12 points, 12 gives 10, and
        // 15 gives 144 / 15 = 9. Above 144 the division gives 0, which is raised to 1.
        st->font_size = (uint16_t)(cpi > 12 ? 144 / cpi : 120 / cpi);
        if (!st->font_size) st->font_size = 1;
    } else {
        st->font_size = (uint16_t)(have_number && number > 0 ? number : 12);
    }
    set_char_width(fixed);
    // On a ruler line the font becomes the default that end_font() returns to. Elsewhere a written
    // number is noted in size_changed, so that ending the font also ends its size.
    if (st->ruler) {
        strcpy(st->default_font, st->font);
        st->default_size = st->font_size;
    } else if (have_number) {
        st->size_changed = 1;
    }
    atm_send_font();
}

void size(void)
{
    AtmState* st = S();
    if (st->closing) return;
    // A point is 50/3 units, so a measure of 200 gives 200 * 3 / 50 = 12 points.
    uint16_t points = (uint16_t)(atm_measure(false) * 3u / 50u);
    if (!points) return;  // a size of 0 is refused
    st->font_size = points;
    st->char_width = (uint16_t)(points * 25u / 3u);
    if (!st->char_width) st->char_width = 1;
    if (st->ruler) st->default_size = points;
    else st->size_changed = 1;
    atm_send_font();
}

// Ending a font brings back the default name, and the default size only if a size was changed
// since; ending a size brings back the size alone, without looking at the flag.
void end_font(bool name)
{
    AtmState* st = S();
    if (st->closing) return;
    if (name) strcpy(st->font, st->default_font);
    if (!name || st->size_changed) {
        st->font_size = st->default_size;
        st->size_changed = 0;
    }
    set_char_width(is_fixed(st->font));
    atm_send_font();
}

void spacing(void)
{
    AtmState* st = S();
    if (st->closing) return;
    if (!st->ruler) {  // only a ruler line sets the spacing; elsewhere the argument is passed over
        atm_skip_argument();
        return;
    }
    // The height of one line at the current size, 200 units at 12 points.
    uint32_t line = st->font_size * 200u / 12u;
    uint32_t v = atm_measure(true);
    if (!line || !v) return;  // a line of 0 is refused
    // The spacing is in 256ths of a line. A measure of 300 against a line of 200 gives 1 * 256 +
    // 100 * 256 / 200 = 384, one and a half lines.
    atm_send_spacing((uint16_t)((v / line) * 256u + (v % line) * 256u / line));
}

void word_spacing(void)
{
    AtmState* st = S();
    if (st->closing) return;
    uint32_t m = atm_measure(false);
    if (!st->font_sent) m = m * 12u / 10u;
    JustifyLimitsRecord* r = (JustifyLimitsRecord*)atm_record();
    r->compression = 100;
    // The division drops the fraction, so the limit is a whole number of character widths: 250
    // units at a width of 100 give 200 percent.
    r->expansion = (uint16_t)(st->char_width ? (m / st->char_width) * 100u : 100u);
    atm_emit(TK_GROUP_SET, TK_SET_JUSTIFY_LIMITS, sizeof *r);
}

// Reads measures until the argument ends and stores them as columns in rising order with an end
// mark. Stops written as 3000 and 1200 at a character width of 100 become 12, 30 and the mark, and
// tab_count is 3 because it includes the mark.
void tab_set(void)
{
    AtmState* st = S();
    if (st->closing) return;
    uint8_t n = 0;
    for (unsigned guard = 0; guard < 64 && !atm_argument_ended(); guard++) {
        uint16_t m = atm_measure(false);
        // A zero without digits is no stop and is passed over, while a written 0 is a stop at
        // column 0.
        if (!st->has_number && !m) {
            if (atm_argument_ended()) break;
            continue;
        }
        // One entry stays free for the end mark; further stops are read but dropped.
        if (n < ATM_TABS - 1) st->tabs[n++] = (uint16_t)(st->char_width ? m / st->char_width : 0);
    }
    for (uint8_t i = 1; i < n; i++)
        for (uint8_t j = i; j > 0 && st->tabs[j - 1] > st->tabs[j]; j--) {
            uint16_t t = st->tabs[j];
            st->tabs[j] = st->tabs[j - 1];
            st->tabs[j - 1] = t;
        }
    st->tabs[n++] = ATM_TAB_END;
    st->tab_count = n;
    atm_send_tabs();
}

// Sets n + 1 stops that cut the text width into n + 1 equal parts, the first at column 0. With n =
// 3, a width of 7200 and a character width of 100, the stops are 0, 18, 36 and 54.
void tab_divide(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    uint32_t n = st->integer;
    // n + 1 stops and the end mark then just fill the table.
    if (n >= ATM_TABS - 1) n = ATM_TABS - 2;
    uint32_t width = st->page_width > st->left + st->right ? st->page_width - st->left - st->right : 0;
    uint8_t k = 0;
    for (uint32_t i = 0; i <= n; i++)
        st->tabs[k++] = (uint16_t)(st->char_width ? (width / (n + 1)) * i / st->char_width : 0);
    st->tabs[k++] = ATM_TAB_END;
    st->tab_count = k;
    atm_send_tabs();
}

void advance(uint8_t kind, bool vertical, bool negate)
{
    if (S()->closing) return;
    uint16_t m = atm_measure(vertical);
    AdvanceRecord* r = (AdvanceRecord*)atm_record();
    r->kind = kind;
    r->amount = (int16_t)(negate ? -(int32_t)m : (int32_t)m);
    atm_emit(TK_GROUP_SET, TK_SET_ADVANCE, sizeof *r);
}

// Only stores the value; nothing reaches the output until style() compares it with the page.
void page_setting(uint8_t which)
{
    AtmState* st = S();
    if (st->closing) return;
    // Top, bottom and height are read as vertical measures; left, right and width as horizontal
    // ones.
    uint16_t m = atm_measure(which >= 2 && which != 5);
    uint16_t* fields[6] = {&st->style_left, &st->style_right, &st->style_top, &st->style_bottom, &st->style_height,
                           &st->style_width};
    if (which < 6) *fields[which] = m;
}

void style(void)
{
    AtmState* st = S();
    if (st->closing) return;
    for (unsigned guard = 0; guard < 64 && atm_arg_word(); guard++) {
        if (!st->name_len) continue;
        const AtmCommand* c = atm_find(st->name);
        // "style" within its own argument is passed over, so the function does not run itself
        // again.
        if (c && c->handler != AH_STYLE) atm_run((uint16_t)(c - ATM_COMMANDS), true, false);
    }
    if (st->style_height != st->page_height || st->style_width != st->page_width) {
        st->page_height = st->style_height;
        st->page_width = st->style_width;
        PageSizeRecord* p = (PageSizeRecord*)atm_record();
        p->height = st->page_height;
        p->width = st->page_width;
        p->paper_type = 1;
        atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof *p);
    }
    if (st->style_top != st->top || st->style_bottom != st->bottom) {
        st->top = st->style_top;
        st->bottom = st->style_bottom;
        TopBottomMargins* m = (TopBottomMargins*)atm_record();
        m->top = st->top;
        m->bottom = st->bottom;
        atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof *m);
    }
    if (st->style_left != st->left || st->style_right != st->right) {
        st->left = st->style_left;
        st->right = st->style_right;
        atm_send_margins();
    }
    // A new style ends parallel columns, except when column() is running it as part of its own
    // settings.
    if (st->parallel_columns && !st->reading_columns) {
        atm_emit(TK_COLUMNS_OFF, 0, 0);
        st->parallel_columns = 0;
    }
}

// With an argument it opens text columns. Without one, while columns are on, it closes them, as
// the closing of the command does.
void columns(void)
{
    AtmState* st = S();
    if (st->closing || (!st->in_argument && st->text_columns)) {
        if (st->text_columns) atm_emit(TK_COLUMNS_END_EOL, 0, 0);
        st->text_columns = 0;
        return;
    }
    atm_arg_word();
    uint32_t n = st->integer;
    if (n == 0) return;
    if (n > 24) n = 24;
    uint32_t gutter = 600;
    if (atm_next_word_is("gutter")) gutter = atm_measure(false);
    int32_t text = (int32_t)st->page_width - st->right - st->left;
    // The gutters between columns come off the text width before it is divided. A width of 7800,
    // two columns and a gutter of 600 give (7800 - 600) / 2 = 3600; with a left margin of 1200 the
    // edges are 1200 to 4800 and 5400 to 9000.
    int32_t w = ((int32_t)gutter * (1 - (int32_t)n) + text) / (int32_t)n;
    if (w < 0) w = 0;
    ColumnDefinition* d = (ColumnDefinition*)atm_record();
    d->count_flags = (uint8_t)n;
    for (uint32_t i = 0; i < n; i++) {
        int32_t edge = st->left + (int32_t)i * (w + (int32_t)gutter);
        d->edges[2 * i] = (uint16_t)edge;
        d->edges[2 * i + 1] = (uint16_t)(edge + w);
    }
    atm_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *d);
    atm_emit(TK_COLUMNS_ON, 0, 0);
    st->text_columns = 1;
}

// A measure written after `word` in raw bytes (for the look-ahead over later column commands).
uint16_t raw_measure(const char* s)
{
    while (*s == ' ' || *s == '=') s++;
    // The fraction is kept as digits and a power of ten, without floating point: "2.5in" gives 2 *
    // 1200 + 5 * 1200 / 10 = 3000. At most four decimals count.
    uint32_t integer = 0, fraction = 0, power = 1;
    while (*s >= '0' && *s <= '9') integer = integer * 10 + (uint32_t)(*s++ - '0');
    if (*s == '.')
        for (s++; *s >= '0' && *s <= '9' && power < 10000; s++) {
            fraction = fraction * 10 + (uint32_t)(*s - '0');
            power *= 10;
        }
    while (*s == ' ') s++;
    // A number without a unit counts in characters of half the point size, 100 units at 12 points.
    // Below, "pi" has to be tested before the single "p", which would match it too.
    uint32_t unit = 100u * S()->font_size / 12u;
    if (s[0] == 'i' && s[1] == 'n') unit = 1200;
    else if (s[0] == 'c' && s[1] == 'm') unit = 472;
    else if (s[0] == 'm' && s[1] == 'm') unit = 47;
    else if (s[0] == 'p' && s[1] == 'i') unit = 200;
    else if (s[0] == 'p') unit = 17;
    uint32_t v = integer * unit + fraction * unit / power;
    return (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
}

// "column": parallel columns whose settings the later column commands and ruler lines give.
void column(void)
{
    AtmState* st = S();
    if (st->closing) return;
    // Without an argument the command moves on to the next column, by way of a hard page.
    if (!st->in_argument) {
        atm_emit(TK_HARD_PAGE, 0, 0);
        st->done = 1;
        return;
    }
    st->column_width = st->column_indent = 0;
    // Keeps style() from turning parallel columns off while the argument is read.
    st->reading_columns = 1;
    for (unsigned guard = 0; guard < 64 && atm_arg_word(); guard++) {
        if (!st->name_len) continue;
        const AtmCommand* c = atm_find(st->name);
        if (c && (c->handler == AH_LINELENGTH || c->handler == AH_LEFTINDENT || c->handler == AH_STYLE))
            atm_run((uint16_t)(c - ATM_COMMANDS), true, false);
    }
    st->reading_columns = 0;
    // Measured after the argument, because a style in it may have changed the page width or
    // margins.
    uint16_t text = (uint16_t)(st->page_width > st->left + st->right ? st->page_width - st->left - st->right : 0);
    ColumnDefinition* d = (ColumnDefinition*)atm_record();
    uint8_t count = 0;
    uint16_t start = (uint16_t)(st->left + st->column_indent);
    // Without a line length the column takes the rest of the text width to the right of its
    // indent.
    uint16_t width = st->column_width ? st->column_width : (uint16_t)(text > st->column_indent ? text - st->column_indent : 0);
    d->edges[0] = start;
    d->edges[1] = (uint16_t)(start + width);
    count = 1;
    uint16_t last_indent = st->column_indent;
    // Look ahead: each later column command with a larger indent adds a column.
    uint32_t at = br_tell(&g_atm_in);
    char window[96];
    unsigned fill = 0;
    bool stop = false;
    // Ends at a ruler byte, at the word "style", at the end of the input, after ATM_SCAN_MAX bytes
    // or at 24 columns, the same limit that columns() keeps.
    for (unsigned i = 0; i < ATM_SCAN_MAX && !stop && count < 24; i++) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok()) break;
        // The window keeps the last 95 characters and a terminating zero, dropping the oldest when
        // full, so a word is found wherever it falls in the bytes read.
        if (fill == sizeof window - 1) {
            memmove(window, window + 1, sizeof window - 2);
            fill--;
        }
        window[fill++] = (char)(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
        window[fill] = 0;
        if (b == ATM_RULER) stop = true;
        const char* li = strstr(window, "leftindent");
        // Waits for the closing delimiter, so that the number after the word is complete before it
        // is measured.
        if (li && (b == ')' || b == ATM_END || b == ']' || b == '}')) {
            uint16_t indent = raw_measure(li + 10);
            // An indent no larger than the last is a return to a column already known. With a left
            // margin of 1200 and a width of 3000, a later indent of 3600 adds a column from 4800
            // to 7800.
            if (indent > last_indent) {
                uint16_t s2 = (uint16_t)(st->left + indent);
                d->edges[2 * count] = s2;
                d->edges[2 * count + 1] = (uint16_t)(s2 + (st->column_width ? st->column_width : width));
                count++;
                last_indent = indent;
            }
            // Emptied so that the same "leftindent" is not found again at the next delimiter.
            fill = 0;
        }
        if (strstr(window, "style")) stop = true;
    }
    if (!st->status) {
        // Reading ahead may have reached the end of the input; the flag is cleared and the
        // position put back so that the text just scanned is read again in the normal way.
        st->eof = 0;
        br_seek(&g_atm_in, at);
    }
    d->count_flags = (uint8_t)(count | COLS_PARALLEL);
    atm_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *d);
    atm_emit(TK_COLUMNS_ON, 0, 0);
    st->parallel_columns = 1;
}

}  // namespace

// Short commands are carried out in place. Line length and left indent only fill the fields that
// column() resets before its argument and reads after it.
void atm_handle_layout(const AtmCommand* c)
{
    AtmState* st = S();
    switch (c->handler) {
    case AH_ALIGN:
        if (st->closing) break;
        if (st->in_argument) st->align_leader = 1;
        atm_align();
        break;
    case AH_FONT: font(); break;
    case AH_SIZE: size(); break;
    case AH_ENDF: end_font(true); break;
    case AH_ENDS: end_font(false); break;
    case AH_SPACING: spacing(); break;
    case AH_SPREAD:
        if (!st->closing) {
            uint16_t m = atm_measure(true);
            // Only what exceeds one line of 200 units is extra space between paragraphs: 300 gives
            // 100, and 200 or less gives 0.
            st->para_spacing = (uint16_t)(m > 200 ? m - 200 : 0);
        }
        break;
    case AH_WORDSPACING: word_spacing(); break;
    case AH_TABSET: tab_set(); break;
    case AH_TABDIVIDE: tab_divide(); break;
    case AH_ADVANCE: advance(2, false, false); break;
    case AH_KERN: advance(2, false, true); break;
    case AH_RESERVE: advance(0, true, false); break;
    case AH_OFFSET:
        if (!st->closing) {
            uint16_t m = atm_measure(false);
            BindingRecord* r = (BindingRecord*)atm_record();
            r->gutter = m;
            atm_emit(TK_GROUP_DOC, TK_DOC_BINDING, sizeof *r);
        }
        break;
    case AH_UNDENT:
        if (!st->closing) {
            st->indent_pending = 1;
            // Without an indent of its own the paragraph hangs at the first tab stop.
            if (!st->indent_set && st->tab_count) st->indent_column = st->tabs[0];
            st->margin_release = 1;
        } else {
            st->margin_release = 0;
        }
        break;
    case AH_PAGE_SETTING: page_setting(c->value); break;
    case AH_STYLE: style(); break;
    case AH_COLUMNS: columns(); break;
    case AH_COLUMN: column(); break;
    case AH_LINELENGTH: if (!st->closing) st->column_width = atm_measure(false); break;
    case AH_LEFTINDENT: if (!st->closing) st->column_indent = atm_measure(false); break;
    case AH_NEWPAGE:
        if (st->closing) break;
        atm_emit(TK_HARD_PAGE, 0, 0);
        if (!st->in_argument) st->done = 1;
        break;
    case AH_PGBLANK:
        if (!st->closing) {
            atm_arg_word();
            // A missing or zero count means one page, and the cap of 100 keeps a mistyped number
            // from flooding the output.
            uint32_t n = st->integer ? st->integer : 1;
            if (n > 100) n = 100;
            for (uint32_t i = 0; i < n; i++) atm_emit(TK_HARD_PAGE, 0, 0);
        }
        break;
    case AH_KEEP_FOLLOWING: if (!st->closing) atm_emit_byte(TK_GROUP_MISC, TK_MISC_COND_EOP, 4); break;
    case AH_NEEDSPACE:
        if (!st->closing) {
            uint16_t m = atm_measure(true);
            // The height becomes whole lines of 200 units, so an inch gives 6, and is held to 255
            // to fit the byte.
            atm_emit_byte(TK_GROUP_MISC, TK_MISC_COND_EOP, (uint8_t)(m / 200 > 255 ? 255 : m / 200));
        }
        break;
    case AH_CENTER_PAGE:
        // The argument stays text: a title page's words are the document's.
        if (!st->closing) atm_emit(TK_CENTER_PAGE, 0, 0);
        break;
    default: break;
    }
}
