// atmarkup_reader.cpp - the at-sign markup's byte loop: control bytes, "@" commands with their
// nested argument delimiters, argument words and measures, ruler and command lines, line ends
// with their list handling, tabs and aligned items.
#include <string.h>

#include "atmarkup_import.h"
#include "printable_span.h"

namespace {

// Reads the markup byte by byte and turns it into text, tokens and command calls. atm_byte_loop
// sends control bytes to control(), "@" sequences to at_sign() and printable bytes into the text
// run. A command with an opening delimiter is pushed on a stack and run once at its start; the
// byte loop runs it again when the closing byte arrives. Handlers pull their argument through the
// atm_arg functions, which share g_arg_close and g_arg_ended, so code that starts a nested command
// saves and restores both. Look-aheads note the input position and go back to it.
AtmState* S(void) { return g_atm; }

// How the current command's argument ends: a closing delimiter, or 0x0E / a line end.
uint8_t g_arg_close;  // the closing byte, 0 without a delimiter
// Once true, the argument readers return at once without touching the input. Code that goes back
// in the input must restore it too.
bool g_arg_ended;

bool is_name_byte(uint8_t b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           (b >= 0x80 && b <= 0xA5);
}

bool is_delimiter_byte(uint8_t b)
{
    // strchr also finds the terminating zero of the string, so a zero byte has to be excluded
    // separately.
    return strchr("()[]{}<>\"'`", b) != nullptr && b != 0;
}

uint8_t closing_of(uint8_t b)
{
    switch (b) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    case '"': return '"';
    // A backquote and an apostrophe both close with an apostrophe. Closing brackets open nothing
    // and give 0.
    case '\'': case '`': return '\'';
    default: return 0;
    }
}

uint32_t position(void) { return br_tell(&g_atm_in); }

void go_back(uint32_t at)
{
    AtmState* st = S();
    if (st->status) return;
    // The look-ahead may have run into the end of the input, so eof is cleared for the bytes to be
    // read again. A failed read stays failed, as tested above.
    st->eof = 0;
    br_seek(&g_atm_in, at);
}

// The byte that ends the argument where the reader stands: true (and the byte left for the byte
// loop, or taken when it is the 0x0E of an undelimited argument) at its end.
bool ends_argument(uint8_t b)
{
    AtmState* st = S();
    if (st->eof || !atm_ok()) return true;
    // Inside a delimiter neither 0x0E nor a line end finishes the argument. The closing byte is
    // put back, because the byte loop has to meet it to pop the level and run the command's
    // closing part.
    if (g_arg_close) {
        if (b == g_arg_close) {
            atm_unget();
            return true;
        }
        return false;
    }
    // 0x0E belongs to the command and is used up. A line end or a command-line byte has a meaning
    // of its own and is left for the byte loop.
    if (b == ATM_END) return true;
    if (b == ATM_LINE_END || b == ATM_COMMAND_LINE) {
        atm_unget();
        return true;
    }
    return false;
}

}  // namespace

uint8_t atm_top_delimiter(void) { return S()->delim_count ? S()->delims[S()->delim_count - 1] : 0; }

namespace {

// The table's names by first byte: those beginning with byte c are ATM_COMMANDS[g_first[c] ..
// g_first[c + 1]), the table being in unsigned byte order. Filled at the first look-up.
uint16_t g_first[257];
bool g_first_made;

void make_first_index(void)
{
    uint16_t k = 0;
    for (unsigned c = 0; c < 256; c++) {
        // A byte that begins no name gets the same start as the byte after it, which makes its
        // range empty. The extra entry at 256 closes the range of byte 255.
        g_first[c] = k;
        while (k < ATM_COMMAND_COUNT && (uint8_t)ATM_COMMANDS[k].name[0] == c) k++;
    }
    g_first[256] = k;
    g_first_made = true;
}

// strcmp of the names after their common first byte.
int compare_rest(const char* a, const char* b)
{
    // The first byte is known to be equal, since the search stays within one first-byte range. The
    // comparison is unsigned to match the order of the table.
    size_t i = 1;
    while (a[i] && a[i] == b[i]) i++;
    return (int)(uint8_t)a[i] - (int)(uint8_t)b[i];
}

}  // namespace

const AtmCommand* atm_find(const char* name)
{
    if (!g_first_made) make_first_index();
    uint8_t first = (uint8_t)name[0];
    if (!first) return nullptr;
    // Binary search in the names that share the first byte. With an empty range hi is lo - 1 and
    // the loop does not run.
    int lo = g_first[first], hi = (int)g_first[first + 1] - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = compare_rest(ATM_COMMANDS[mid].name, name);
        if (c == 0) return &ATM_COMMANDS[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// ---- argument words and measures -------------------------------------------------------------

bool atm_arg_word(void)
{
    AtmState* st = S();
    st->value_len = st->name_len = 0;
    st->value[0] = st->name[0] = 0;
    st->integer = st->fraction = 0;
    st->power = 1;
    st->has_number = 0;
    // The results are cleared before this test, so a call after the end leaves an empty word and
    // not the previous one.
    if (g_arg_ended) return false;
    uint8_t b = atm_get();
    // Blanks, tabs, CR and "=" before a word are skipped. A line end is skipped just in a
    // delimited argument, because it finishes an undelimited one.
    while ((b == ' ' || b == '=' || b == '\t' || b == '\r' || (g_arg_close && b == ATM_LINE_END)) && !st->eof)
        b = atm_get();
    bool in_fraction = false, letters = false;
    for (;;) {
        if (ends_argument(b)) {
            g_arg_ended = true;
            break;
        }
        if (b == ' ' || b == '\t' || b == '\r' || b == ATM_END || b == ATM_LINE_END || is_delimiter_byte(b)) break;
        // A comma after a letter separates words, while one within digits is a decimal sign: "a,b"
        // stops at "a" but "1,5" reads as 1.5.
        if (b == ',' && letters) break;
        if (st->value_len < ATM_VALUE_MAX) st->value[st->value_len++] = (char)b;
        if (b >= '0' && b <= '9') {
            st->has_number = 1;
            if (in_fraction) {
                // Limiting power and integer keeps the products in atm_measure within 32 bits for
                // the fixed units; further digits are dropped. "2.54cm" gives integer 2, fraction
                // 54, power 100 and name "cm".
                if (st->power < 100000) {
                    st->fraction = st->fraction * 10 + (b - '0');
                    st->power *= 10;
                }
            } else if (st->integer < 100000) {
                st->integer = st->integer * 10 + (b - '0');
            }
        } else if (b == '.' || b == ',') {
            in_fraction = true;
        } else if (b > '@' && b < 0x80) {
            letters = true;
            // name collects the letters in lower case without the digits, while value keeps the
            // word as written.
            if (st->name_len < ATM_NAME_MAX) st->name[st->name_len++] = (char)(b | 0x20);
        }
        b = atm_get();
    }
    st->value[st->value_len] = 0;
    st->name[st->name_len] = 0;
    // An empty word still returns true while the argument goes on, so a delimiter byte met inside
    // it is not mistaken for its end.
    return st->value_len != 0 || !g_arg_ended;
}

static uint32_t unit_of(const char* name)
{
    AtmState* st = S();
    if (!name[0]) return 0;
    uint8_t second = name[1] ? (uint8_t)name[1] : (name[0] == 'p' ? 'o' : 0);
    // The unit is told by the low four bits of the sum of the first two letters. For "in", 0x69 +
    // 0x6E = 0xD7 gives 7 and 1200 units; for "cm", 0x63 + 0x6D = 0xD0 gives 0 and 472. Later
    // letters are not looked at, so "inch" equals "in".
    switch (((uint8_t)name[0] + second) & 0x0F) {
    case 7: return 1200;
    case 0: return 472;
    case 10: return 47;
    case 15: return 17;
    case 9: return 200;
    case 11: return 100;
    // These units follow the font size: 200 at 12 points, 166 at 10.
    case 2: case 5: return 200u * st->font_size / 12u;
    default: return 0;
    }
}

uint16_t atm_measure(bool vertical)
{
    AtmState* st = S();
    // A word without a digit gives 0 and has been used up by then.
    if (!atm_arg_word() || !st->has_number) return 0;
    // Copied because looking at the next word overwrites the number fields in the state.
    uint32_t integer = st->integer, fraction = st->fraction, power = st->power;
    uint32_t unit = 0;
    if (st->name_len) {
        unit = unit_of(st->name);
    } else {
        // A unit word may follow as a word of its own.
        uint32_t at = position();
        bool ended = g_arg_ended;
        // The next word counts as a unit just when it has no digit and unit_of knows it. Otherwise
        // the position and the end flag go back, so the word is still there for the next call.
        if (!ended && atm_arg_word() && st->name_len && !st->has_number && unit_of(st->name)) {
            unit = unit_of(st->name);
        } else {
            go_back(at);
            g_arg_ended = ended;
        }
        // Without a unit the number counts lines or columns: at 12 points 200 units vertically and
        // 100 horizontally.
        if (!unit) unit = (vertical ? 200u : 100u) * st->font_size / 12u;
    }
    // For "2.54cm" this is 2 * 472 + 54 * 472 / 100 = 944 + 254 = 1198. Values above 0xFFFF are
    // cut to it on return.
    uint32_t v = integer * unit + (power ? fraction * unit / power : 0);
    return (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
}

bool atm_next_word_is(const char* name)
{
    AtmState* st = S();
    if (g_arg_ended) return false;
    uint32_t at = position();
    if (atm_arg_word() && strcmp(st->name, name) == 0) return true;
    go_back(at);
    // The flag was false on entry, so false restores it even if the look-ahead reached the end of
    // the argument. name and value keep the word that was looked at.
    g_arg_ended = false;
    return false;
}

bool atm_argument_ended(void) { return g_arg_ended; }

// Runs a command met where no argument of its own can follow (a field reference, "eval").
void atm_run_plain(uint16_t index)
{
    uint8_t saved_close = g_arg_close;
    bool saved_ended = g_arg_ended;
    g_arg_close = 0;
    // With the argument marked as ended, the command's attempts to read one return empty and leave
    // the following text alone. The enclosing argument's state comes back afterwards.
    g_arg_ended = true;
    atm_run(index, false, false);
    g_arg_close = saved_close;
    g_arg_ended = saved_ended;
}

// The next byte of the argument, or false (the ending byte left or taken as the argument's end).
bool atm_arg_byte(uint8_t* b)
{
    if (g_arg_ended) return false;
    *b = atm_get();
    if (ends_argument(*b)) {
        g_arg_ended = true;
        return false;
    }
    return true;
}

uint16_t atm_read_text(void)
{
    AtmState* st = S();
    st->value_len = 0;
    if (!g_arg_ended) {
        for (;;) {
            uint8_t b = atm_get();
            if (ends_argument(b)) {
                g_arg_ended = true;
                break;
            }
            // In a delimited argument 0x0E ends one piece of text without ending the argument, so
            // another call reads the next piece.
            if (b == ATM_END && g_arg_close) break;
            if (b == ATM_COMMAND_LINE) {
                atm_unget();
                break;
            }
            // Text beyond ATM_VALUE_MAX bytes is still read, so the position ends up behind the
            // argument, but it is not kept.
            if (st->value_len < ATM_VALUE_MAX) st->value[st->value_len++] = (char)b;
        }
    }
    st->value[st->value_len] = 0;
    return st->value_len;
}

// The argument is passed over; at its closing delimiter the level is popped without running again.
void atm_skip_argument(void)
{
    AtmState* st = S();
    // An undelimited argument that has ended leaves nothing to skip. A delimited one still has its
    // closing byte waiting in the input, and that byte must be taken here together with its level.
    if (g_arg_ended && !g_arg_close) return;
    for (;;) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok()) return;
        if (g_arg_close ? b == g_arg_close : (b == ATM_END || b == ATM_LINE_END)) {
            if (b == ATM_LINE_END) atm_unget();
            if (g_arg_close && st->delim_count) st->delim_count--;
            g_arg_ended = true;
            return;
        }
    }
}

// ---- commands ---------------------------------------------------------------------------------

void atm_run(uint16_t index, bool in_argument, bool closing)
{
    AtmState* st = S();
    // Handlers can run further commands from inside their own, so both flags are saved around the
    // call.
    uint8_t saved_in = st->in_argument, saved_closing = st->closing;
    st->in_argument = in_argument;
    st->closing = closing;
    if (index >= ATM_COMMAND_COUNT) {
        // The line end after an unknown command is swallowed, unless text goes out before it.
        st->done = 1;
    } else {
        const AtmCommand* c = &ATM_COMMANDS[index];
        if (c->french) st->french = 1;
        atm_handle(c, index);
    }
    st->in_argument = saved_in;
    st->closing = saved_closing;
}

namespace {

// The name that begins with `first`; the byte after it is left in cur.
void read_name(uint8_t first, char* name)
{
    uint16_t n = 0;
    uint8_t b = first;
    // Letters are lowered for the table look-up; bytes from 0x80 up keep their value.
    if (b > 0x40 && b < 0x80) b |= 0x20;
    name[n++] = (char)b;
    for (;;) {
        b = atm_get();
        if (S()->eof || !atm_ok() || !is_name_byte(b)) break;
        if (b < 0x80) b |= 0x20;
        // An overlong name is read to its end but stored just up to the limit, so its tail does
        // not turn into text.
        if (n < ATM_NAME_MAX) name[n++] = (char)b;
    }
    name[n] = 0;
}

uint16_t index_of(const char* name)
{
    const AtmCommand* c = atm_find(name);
    // ATM_COMMAND_COUNT stands for "not found"; atm_run and command() test for it before they use
    // the table.
    return c ? (uint16_t)(c - ATM_COMMANDS) : ATM_COMMAND_COUNT;
}

// "@" and a name: with a delimiter its argument runs to the closing byte, nested levels counted on
// the stack; without one, to 0x0E or the line end.
void command(uint8_t first)
{
    AtmState* st = S();
    char name[ATM_NAME_MAX + 1];
    read_name(first, name);
    uint8_t after = st->cur;
    uint8_t close = (!st->eof && atm_ok()) ? closing_of(after) : 0;
    uint16_t index = index_of(name);
    uint8_t saved_close = g_arg_close;
    bool saved_ended = g_arg_ended;
    if (!close) {
        // The byte after the name belongs to the argument or to the text and is put back.
        if (!st->eof) atm_unget();
        g_arg_close = 0;
        g_arg_ended = false;
        atm_run(index, false, false);
    } else if (st->delim_count >= ATM_DELIMS) {
        // Nested too deep: the command is dropped and its argument read as text.
        return;
    } else {
        // An unknown command takes a level as well, so its closing byte is matched and does not
        // appear as text.
        st->delims[st->delim_count] = close;
        st->delim_command[st->delim_count] = index;
        st->delim_count++;
        g_arg_close = close;
        g_arg_ended = false;
        // "begin" commands run with in_argument clear, although a delimiter follows them.
        bool begin = index < ATM_COMMAND_COUNT && ATM_COMMANDS[index].handler == AH_BEGIN;
        atm_run(index, !begin, false);
    }
    g_arg_close = saved_close;
    g_arg_ended = saved_ended;
}

void at_sign(void)
{
    AtmState* st = S();
    uint8_t b = atm_get();
    if (st->eof || !atm_ok()) {
        atm_append('@');
        return;
    }
    bool comma = false;
    switch (b) {
    case '@': atm_append('@'); break;
    // "@" before a blank or a digit is an ordinary character, and the byte after it is read again
    // as text.
    case ' ': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        atm_append('@');
        atm_unget();
        break;
    case ATM_END: atm_ext_char(ATM_END); break;
    case '!': atm_emit(TK_INVISIBLE_RETURN, 0, 0); break;
    case '$': {
        // A tab stop at the column and the next one, sent, and an indent to it.
        uint16_t col = st->column;
        uint8_t n = 0;
        uint16_t tabs[ATM_TABS];
        // Stops equal to the two new ones are left out, and at most 18 old ones are kept, so that
        // the two fit within the 20 places.
        for (uint8_t i = 0; i < st->tab_count && n < ATM_TABS - 2; i++)
            if (st->tabs[i] != col && st->tabs[i] != col + 1) tabs[n++] = st->tabs[i];
        tabs[n++] = col;
        tabs[n++] = (uint16_t)(col + 1);
        // Insertion sort: next_stop and atm_send_tabs both need ascending stops.
        for (uint8_t i = 1; i < n; i++)
            for (uint8_t j = i; j > 0 && tabs[j - 1] > tabs[j]; j--) {
                uint16_t t = tabs[j];
                tabs[j] = tabs[j - 1];
                tabs[j - 1] = t;
            }
        memcpy(st->tabs, tabs, sizeof tabs[0] * n);
        st->tab_count = n;
        atm_send_tabs();
        IndentData* d = (IndentData*)atm_record();
        // Column 10 at a left margin of 1200 and a width of 120 gives an indent of 2400.
        d->indent = (int16_t)(col * st->char_width + st->left);
        atm_emit(TK_INDENT, 0, sizeof *d);
        break;
    }
    case '*':
        atm_line_end();
        for (;;) {
            uint8_t c = atm_get();
            if (st->eof || !atm_ok()) break;
            if (c != ATM_LINE_END && c != '\r') {
                atm_unget();
                break;
            }
        }
        break;
    case ',':
        // A single "@," shows nothing and just sets the flag. A second one directly after it
        // writes a comma; any other input in between clears the flag.
        if (st->comma) atm_append(',');
        else comma = true;
        break;
    case '-': case '+': case '>': {
        uint8_t next = atm_get();
        if (!st->eof) atm_unget();
        if (closing_of(next) || b != '-') command(b);
        else atm_append('@');
        break;
    }
    case '/': case '\\': {
        IndentData* d = (IndentData*)atm_record();
        // The first stop to the right of the column is used; if there is none, the indent stays at
        // the current column.
        uint16_t col = st->column;
        for (uint8_t i = 0; i < st->tab_count; i++)
            if (st->tabs[i] > col) {
                col = st->tabs[i];
                break;
            }
        d->indent = (int16_t)(col * st->char_width + st->left);
        atm_emit(TK_INDENT, 0, sizeof *d);
        break;
    }
    case ';': break;
    case '<': atm_line_end(); break;
    case '=':
        // Kept for the next atm_align, which then centres its item. If a name byte follows, a
        // command whose name begins with "=" is run as well.
        st->align_centre = 1;
        {
            uint8_t c = atm_get();
            if (!st->eof) atm_unget();
            if (is_name_byte(c)) command('=');
        }
        break;
    case '[':
        // The margin moves to the current column: from 1200 at column 10 to 2400. left_fixed keeps
        // later ruler lines from overriding it.
        st->left = (uint16_t)(st->left + st->column * st->char_width);
        st->left_fixed = 1;
        atm_send_margins();
        break;
    case ']':
        // With a page width of 10200, a left margin of 1200 and column 30 the right margin is
        // 10200 - 1200 - 3600 = 5400. A column beyond the page gives 0 and not a wrapped number.
        st->right = (uint16_t)(st->page_width > st->left + st->column * st->char_width
                                   ? st->page_width - st->left - st->column * st->char_width
                                   : 0);
        st->right_fixed = 1;
        atm_send_margins();
        break;
    case '^': {
        uint16_t col = st->column;
        bool have = false;
        for (uint8_t i = 0; i < st->tab_count; i++) have = have || st->tabs[i] == col;
        // A stop that already exists, or a full list, leaves the stops as they are, and they are
        // just sent again. A new stop is moved down to its place in the ascending order.
        if (!have && st->tab_count < ATM_TABS) {
            uint8_t i = st->tab_count++;
            while (i > 0 && st->tabs[i - 1] > col) {
                st->tabs[i] = st->tabs[i - 1];
                i--;
            }
            st->tabs[i] = col;
        }
        atm_send_tabs();
        break;
    }
    case '_': atm_emit(TK_HARD_SPACE, 0, 0); break;
    case '|': atm_emit(TK_SOFT_HYPHEN, 0, 0); break;
    case '~':
        for (;;) {
            uint8_t c = atm_get();
            if (st->eof || !atm_ok()) break;
            if (c != ' ' && c != ATM_LINE_END && c != '\r') {
                atm_unget();
                break;
            }
        }
        break;
    default:
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b < ATM_END || b > 0x7E) {
            command(b);
        } else {
            // Not a command name: the "@" is text and the byte after it is read again.
            atm_append('@');
            atm_unget();
        }
        break;
    }
    st->comma = comma;
}

// ---- tabs and aligned items -------------------------------------------------------------------

uint16_t stop_position(uint16_t col) { return (uint16_t)(col * S()->char_width + S()->left); }

uint16_t next_stop(uint16_t col)
{
    AtmState* st = S();
    for (uint8_t i = 0; i < st->tab_count; i++)
        if (st->tabs[i] > col && st->tabs[i] < ATM_TAB_END) return st->tabs[i];
    // With no stop left the next column is used, so a tab still moves forward.
    return (uint16_t)(col + 1);
}

void send_tab(uint8_t kind, uint16_t pos)
{
    TabData* t = (TabData*)atm_record();
    t->kind = kind;
    t->current = (int16_t)pos;
    t->target = (int16_t)pos;
    atm_emit(TK_TAB, 0, sizeof *t);
}

void indent_to_next(void)
{
    AtmState* st = S();
    uint16_t col = next_stop(st->column);
    st->column = col;
    IndentData* d = (IndentData*)atm_record();
    d->current = (int16_t)stop_position(col);
    d->indent = (int16_t)stop_position(col);
    atm_emit(TK_INDENT, 0, sizeof *d);
}

void apply_pending_indent(void)
{
    AtmState* st = S();
    if (!st->indent_pending) return;
    // The request is used up even when no indent is sent. A column of 0, or one that the text has
    // already reached, needs none.
    st->indent_pending = 0;
    if (st->indent_column == 0 || st->indent_column <= st->column) return;
    IndentData* d = (IndentData*)atm_record();
    d->indent = (int16_t)stop_position(st->indent_column);
    atm_emit(TK_INDENT, 0, sizeof *d);
    st->column = st->indent_column;
}

void tab(void)
{
    AtmState* st = S();
    // The tab has been dealt with ahead of time, so just the column is brought up to date.
    if (st->tab_pending) {
        st->tab_pending = 0;
        st->column = st->pending_tab_column;
        return;
    }
    apply_pending_indent();
    uint8_t b = atm_get();
    // A tab followed by an indent byte counts as one indent. In a description any tab does so, and
    // it also closes the attribute that atm_line_end opened for the term.
    if (!st->eof && (b == ATM_INDENT || st->description)) {
        if (b != ATM_INDENT) {
            atm_unget();
            atm_attr_pop();  // the description term ends
        }
        indent_to_next();
        return;
    }
    if (!st->eof) atm_unget();
    // atm_align opened a decimal alignment whose text ran up to this tab; the tab ends it and
    // moves no further.
    if (st->decimal_open) {
        st->decimal_open = 0;
        atm_emit(TK_END_ALIGN, 0, 0);
        return;
    }
    uint16_t col = next_stop(st->column);
    st->column = col;
    send_tab(2, stop_position(col));
}

}  // namespace

// 0x06: an aligned item; a look-ahead over its text decides the kind.
void atm_align(void)
{
    AtmState* st = S();
    // This is the closing 0x06 of an item whose kind was decided at its opening byte, so nothing
    // is sent.
    if (st->align_open) {
        st->align_open = 0;
        return;
    }
    apply_pending_indent();
    uint32_t at = position();
    uint16_t count = 0;
    uint8_t kind = 0;
    uint16_t pos = 0;
    uint16_t col = st->column;
    uint8_t leader = st->align_leader ? 0x10 : 0;
    // Middle of the text area: 1200 + (10200 - 1200 - 1200) / 2 = 5100.
    uint16_t centre = (uint16_t)(st->left + (st->page_width - st->right - st->left) / 2);
    for (uint16_t i = 0; i < ATM_SCAN_MAX; i++) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok()) break;
        if (b == ATM_ALIGN) {
            uint8_t n = atm_get();
            if (n == ATM_TAB) {
                uint16_t c = col;
                // A tab after the closing byte aligns the item to a stop. Stops covered by its
                // text get a plain tab each. From column 0 with 12 characters and stops every 5
                // columns, 5 and 10 are sent and the item goes to 15.
                while (next_stop(c) <= col + count && next_stop(c) > c) {
                    c = next_stop(c);
                    send_tab(2, stop_position(c));
                }
                kind = 200;
                pos = stop_position(next_stop(c));
            } else {
                kind = 226;
                pos = centre;
            }
            st->align_open = 1;
            break;
        }
        if (b == ATM_TAB) {
            uint8_t n = atm_get();
            uint16_t c = next_stop(col + count);
            // A tab followed by "." makes a decimal alignment that the same tab, when it is read
            // again, will close.
            if (n == '.') {
                kind = 0x40;
                st->decimal_open = 1;
            } else {
                kind = 0x48;
            }
            pos = stop_position(c);
            break;
        }
        if (b == ATM_LINE_END || b == ATM_SOFT_LINE_END) {
            kind = 0x62;
            // An item that runs to the line end is set against the right margin, 10200 - 1200 =
            // 9000 with the start values.
            pos = (uint16_t)(st->page_width - st->right);
            break;
        }
        if (b >= 0x20) count++;
    }
    // "@=" overrides the kind found by the scan. It and the leader flag hold for one item and are
    // cleared below.
    if (st->align_centre) {
        kind = 226;
        pos = centre;
    }
    st->align_centre = st->align_leader = 0;
    // The scan was just a look-ahead: the text and its closing byte are read again by the byte
    // loop. If nothing was decided within ATM_SCAN_MAX bytes, no tab is sent.
    go_back(at);
    if (kind) send_tab((uint8_t)(kind | leader), pos);
}

namespace {

// ---- control bytes ------------------------------------------------------------------------------

void page_break(void)
{
    AtmState* st = S();
    // A page byte counts just at the start of a line. A row of them is read as one, and the way
    // the line ends decides between a soft and a hard page.
    if (!st->line_start) return;
    uint8_t b = atm_get();
    while (!st->eof && atm_ok() && b == ATM_PAGE) b = atm_get();
    if (!st->eof && b == '\r') b = atm_get();
    if (st->eof || !atm_ok()) {
        atm_emit(TK_HARD_PAGE, 0, 0);
        return;
    }
    if (b == ATM_SOFT_LINE_END) {
        atm_emit(TK_SOFT_PAGE, 0, 0);
        return;
    }
    if (b != ATM_LINE_END) {
        while (!st->eof && atm_ok() && b != ATM_SOFT_LINE_END && b != '\r' && b != ATM_LINE_END) b = atm_get();
        if (b == ATM_SOFT_LINE_END) return;
    }
    atm_emit(TK_HARD_PAGE, 0, 0);
    st->line_start = 1;
    st->column = 0;
}

void pop_attribute(void)
{
    AtmState* st = S();
    // One closing byte serves three uses, tried in this order: an attribute met inside an index
    // entry, the word mode, then the last attribute on the stack.
    if (st->index_attrs) {
        st->index_attrs--;
        return;
    }
    if (st->word_mode) {
        st->word_mode = 0;
        return;
    }
    atm_attr_pop();
}

void control(uint8_t b)
{
    AtmState* st = S();
    switch (b) {
    case ATM_LARGE: atm_attr_push(ATTR_LARGE); break;
    case ATM_BOLD: atm_attr_push(ATTR_BOLD); break;
    case ATM_ITALIC: atm_attr_push(ATTR_ITALIC); break;
    case ATM_SUBSCRIPT: atm_attr_push(ATTR_SUBSCRIPT); break;
    case ATM_SUPERSCRIPT: atm_attr_push(ATTR_SUPERSCRIPT); break;
    case ATM_STRIKEOUT: atm_attr_push(ATTR_STRIKEOUT); break;
    case ATM_UNDERLINE:
        // The underline mode has to change before the attribute is switched on, and it is sent
        // just when the previous underline was of the other kind.
        if (st->word_underline) {
            atm_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
            st->word_underline = 0;
        }
        atm_attr_push(ATTR_UNDERLINE);
        break;
    case ATM_WORD_UNDERLINE:
        if (!st->word_underline) atm_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 0);
        st->word_underline = 1;
        atm_attr_push(ATTR_UNDERLINE);
        break;
    case ATM_END: pop_attribute(); break;
    case ATM_INDEX: atm_index_entry(ATM_END); break;
    case ATM_ALIGN: atm_align(); break;
    case ATM_INDENT: indent_to_next(); break;
    case ATM_OVERPRINT: {
        // The held character, then the characters joined to it by 0x08.
        uint8_t held = st->overprint;
        st->overprint = 0;
        char text[64];
        unsigned n = 0;
        // For "a", 0x08, "b", 0x08, "c" the byte loop has held "a"; "b" and "c" are gathered here
        // into "abc". The first byte that is not 0x08 where a joiner could stand is put back.
        if (held) text[n++] = (char)held;
        uint8_t c = atm_get();
        if (!st->eof && c >= 0x20 && c < 0x7F) text[n++] = (char)c;
        for (unsigned i = 0; i < 30 && !st->eof; i++) {
            c = atm_get();
            if (st->eof) break;
            if (c != ATM_OVERPRINT) {
                atm_unget();
                break;
            }
            c = atm_get();
            if (!st->eof && c >= 0x20 && c < 0x7F && n < sizeof text - 1) text[n++] = (char)c;
        }
        memcpy(atm_record(), text, n);
        g_atm_cc->token->length = (uint16_t)n;
        atm_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, (uint16_t)n);
        st->column++;
        break;
    }
    case ATM_TAB: tab(); break;
    case ATM_LINE_END: atm_line_end(); break;
    case ATM_RULER:
        if (st->line_start) atm_ruler_line();
        break;
    case ATM_PAGE: page_break(); break;
    case ATM_COMMAND_LINE: atm_command_line(); break;
    case ATM_FIELD: atm_field_reference(); break;
    case ATM_HARD_SPACE: atm_emit(TK_HARD_SPACE, 0, 0); break;
    case ATM_SOFT_HYPHEN_EOL: atm_emit(TK_SOFT_HYPHEN_EOL, 0, 0); break;
    case ATM_SOFT_HYPHEN: atm_emit(TK_SOFT_HYPHEN, 0, 0); break;
    case ATM_SOFT_LINE_END:
        st->line_start = 1;
        st->column = 0;
        // In word mode a soft line end becomes a hard space, as the blanks do in the byte loop.
        atm_emit(st->word_mode ? TK_HARD_SPACE : TK_SOFT_RETURN, 0, 0);
        break;
    default: break;  // 0x00, 0x03, CR, 0x10, 0x12, 0x14, 0x19..0x1B
    }
}

}  // namespace

// ---- ruler and command lines ------------------------------------------------------------------

void atm_ruler_line(void)
{
    AtmState* st = S();
    st->ruler = 1;
    // The left margin is counted from the style's margin and not from the current one, so repeated
    // ruler lines do not add up.
    uint16_t left = st->style_left;
    uint16_t right = st->right;
    bool margins = false, indent = false, tabs_given = false;
    uint16_t indent_col = 0;
    uint16_t tabs[ATM_TABS];
    uint8_t ntabs = 0;
    uint8_t justify = st->justify;
    bool justify_given = false;
    uint16_t lcols = 0;
    auto number = [&](uint8_t* b) {
        uint32_t v = 0;
        while (*b == ' ') *b = atm_get();
        while (*b >= '0' && *b <= '9' && !st->eof) {
            // Digits are still read past this limit but no longer counted, so a long number cannot
            // overflow. The first byte that is no digit is left in *b for the ruler loop.
            if (v < 10000) v = v * 10 + (*b - '0');
            *b = atm_get();
        }
        return (uint16_t)v;
    };
    uint8_t b = atm_get();
    for (uint16_t guard = 0; guard < ATM_SCAN_MAX && !st->eof && atm_ok() && b != ATM_LINE_END; guard++) {
        uint8_t up = (uint8_t)(b & ~0x20);
        if (b == ',' || b == ' ' || b == '\r') {
            b = atm_get();
        } else if (up == 'L' && b >= 'A') {
            b = atm_get();
            lcols = number(&b);
            left = (uint16_t)(left + lcols * st->char_width);
            margins = true;
        } else if (up == 'R' && b >= 'A') {
            b = atm_get();
            uint16_t n = number(&b);
            // Column 65 is the start width, so R65 takes the right margin set by the style when
            // that differs from 1200. Otherwise the column gives it: 10200 - 65 * 120 - 1200 =
            // 1200, and 0 if it lies beyond the page.
            if (n == 65 && st->style_right != 1200) right = st->style_right;
            else {
                int32_t r = (int32_t)st->page_width - (int32_t)n * st->char_width - st->style_left;
                right = (uint16_t)(r < 0 ? 0 : r);
            }
            margins = true;
        } else if (up == 'I' && b >= 'A') {
            b = atm_get();
            uint16_t n = number(&b);
            // Indents and tabs are kept relative to the left margin: L10 followed by I15 gives 5.
            // The indent column also becomes a tab stop, so that an indent can reach it.
            indent_col = n > lcols ? (uint16_t)(n - lcols) : 0;
            indent = true;
            if (ntabs < ATM_TABS) tabs[ntabs++] = indent_col;
        } else if (up == 'J' && b >= 'A') {
            b = atm_get();
            uint8_t k = (uint8_t)(b & ~0x20);
            justify_given = true;
            // C gives mode 2 and R mode 3, but a J after either gives mode 1. J alone or doubled
            // also gives 1.
            if (k == 'C' || k == 'R') {
                b = atm_get();
                if ((b & ~0x20) == 'J') {
                    justify = 1;
                    b = atm_get();
                } else {
                    justify = k == 'C' ? 2 : 3;
                }
            } else {
                justify = 1;
                if (k == 'J') b = atm_get();
            }
        } else if (up == 'T' && b >= 'A') {
            b = atm_get();
            tabs_given = true;
            // Columns separated by blanks or commas, up to a word or the line end.
            while (!st->eof && b != ATM_LINE_END) {
                while ((b == ' ' || b == ',') && !st->eof) b = atm_get();
                if (b < '0' || b > '9') break;
                uint16_t n = number(&b);
                if (ntabs < ATM_TABS) tabs[ntabs++] = n > lcols ? (uint16_t)(n - lcols) : 0;
            }
        } else {
            // Any other word runs as a command.
            atm_unget();
            uint8_t first = atm_get();
            if (is_name_byte(first)) {
                char name[ATM_NAME_MAX + 1];
                read_name(first, name);
                // read_name has taken the byte after the name; it goes back so the command can
                // read its argument from there.
                if (!st->eof) atm_unget();
                uint8_t saved_close = g_arg_close;
                bool saved_ended = g_arg_ended;
                g_arg_close = 0;
                g_arg_ended = false;
                atm_run(index_of(name), false, false);
                bool consumed = g_arg_ended;
                g_arg_close = saved_close;
                g_arg_ended = saved_ended;
                // The command's argument ended within the line, so the ruler goes on with the next
                // byte.
                if (consumed && st->cur != ATM_LINE_END) {
                    b = atm_get();
                    continue;
                }
                if (consumed) break;
            }
            b = atm_get();
        }
    }
    st->ruler = 0;
    st->line_start = 1;
    st->column = 0;
    if (st->parallel_columns) {
        // Within parallel columns a ruler line without an indent ends them, and one with an indent
        // changes nothing.
        if (!indent) {
            atm_emit(TK_COLUMNS_OFF, 0, 0);
            st->parallel_columns = 0;
        }
        return;
    }
    if (st->reading_columns) {
        // While column definitions are being read, the ruler just supplies the indent of a column
        // and leaves the page layout alone.
        st->column_indent = (uint16_t)(left - st->style_left);
        return;
    }
    if (margins) {
        // A margin set by "@[" or "@]" wins over the ruler.
        uint16_t new_left = st->left_fixed ? st->left : left;
        uint16_t new_right = st->right_fixed ? st->right : right;
        if (new_left != st->left || new_right != st->right) {
            st->left = new_left;
            st->right = new_right;
            atm_send_margins();
        }
    }
    // The first ruler line sends the justification even if it is unchanged, because none has gone
    // out yet.
    if ((justify_given && justify != st->justify) || !st->justify_sent) atm_send_justify(justify);
    if (indent) {
        st->indent_column = indent_col;
        // The indent is applied before the next text, tab or aligned item and not here, since the
        // ruler line has no text of its own.
        st->indent_pending = 1;
        st->indent_set = 1;
    }
    if (tabs_given || indent) {
        for (uint8_t i = 1; i < ntabs; i++)
            for (uint8_t j = i; j > 0 && tabs[j - 1] > tabs[j]; j--) {
                uint16_t t = tabs[j];
                tabs[j] = tabs[j - 1];
                tabs[j - 1] = t;
            }
        // Free places are filled with stops half an inch apart: 600 / 120 = 5 columns. If the last
        // given stop is 12, the next are 15, 20 and so on.
        uint16_t step = st->char_width ? (uint16_t)(600 / st->char_width) : 5;
        if (!step) step = 1;
        uint16_t last = ntabs ? tabs[ntabs - 1] : 0;
        for (uint16_t c = (uint16_t)((last / step + 1) * step); ntabs < ATM_TABS; c = (uint16_t)(c + step))
            tabs[ntabs++] = c;
        // With the list filled up, unchanged stops compare equal and are not sent again.
        if (ntabs != st->tab_count || memcmp(tabs, st->tabs, sizeof tabs[0] * ntabs) != 0) {
            memcpy(st->tabs, tabs, sizeof tabs[0] * ntabs);
            st->tab_count = ntabs;
            atm_send_tabs();
        }
    }
}

void atm_command_line(void)
{
    AtmState* st = S();
    uint8_t first = atm_get();
    if (st->eof || !atm_ok()) return;
    if (first == ATM_END) return;
    if (first == ATM_LINE_END) {
        atm_unget();
        return;
    }
    char name[ATM_NAME_MAX + 1];
    read_name(first, name);
    uint8_t after = st->cur;
    bool ended = st->eof || after == ATM_END;
    // The line end must stay for the byte loop. A blank after the name is used up, and any other
    // byte goes back as the start of the argument.
    if (after == ATM_LINE_END) atm_unget();
    else if (after != ' ' && after != ATM_END && !st->eof) atm_unget();
    uint8_t saved_close = g_arg_close;
    bool saved_ended = g_arg_ended;
    g_arg_close = 0;
    g_arg_ended = ended || after == ATM_LINE_END;
    atm_run(index_of(name), false, false);
    // The rest of the command line up to its 0x0E is passed over; it never runs past the line.
    if (!g_arg_ended) {
        for (;;) {
            uint8_t b = atm_get();
            if (st->eof || !atm_ok() || b == ATM_END) break;
            if (b == ATM_LINE_END) {
                atm_unget();
                break;
            }
        }
    }
    g_arg_close = saved_close;
    g_arg_ended = saved_ended;
    // The line end that closes a command line is not part of the text. atm_line_end swallows it
    // while this is set.
    st->done = 1;
}

// ---- line ends --------------------------------------------------------------------------------

void atm_line_end(void)
{
    AtmState* st = S();
    if (st->done) {
        st->done = 0;
        st->line_start = 1;
        st->column = 0;
        return;
    }
    // Must come before the tests of line_ends: sending pending text sets that counter back to 0.
    atm_put_run();
    st->line_start = 1;
    st->column = 0;
    // The first line end after text sends one hard return. Further ones send as many as spread
    // asks for, if it is set.
    if (!(st->spread & 0x7F) || st->line_ends == 0) {
        if (st->para_spacing && (st->line_ends & 1)) {
            ParaSpacingRecord* r = (ParaSpacingRecord*)atm_record();
            r->after = st->para_spacing;
            atm_emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, sizeof *r);
        }
        atm_emit(TK_HARD_RETURN, 0, 0);
    } else {
        atm_hard_returns(st->spread & 0x7F);
    }
    if (st->justify_restore) {
        // Bit 0x80 marks that a mode is waiting, which lets mode 0 be stored as well.
        uint8_t mode = (uint8_t)(st->justify_restore & 0x7F);
        st->justify_restore = 0;
        if (mode != st->justify) atm_send_justify(mode);
    }
    if (st->comment_pending) {
        st->comment_pending = 0;
        atm_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
    }
    bool first_in_row = st->line_ends == 0;
    if (st->list_depth && (st->list_kind == ATK_NUMBERED)) {
        uint8_t b = atm_get();
        bool text_follows = !st->eof && b != ATM_LINE_END && b != '\r' && b != ATM_COMMAND_LINE;
        if (!st->eof) atm_unget();
        for (uint8_t level = 0; level < st->list_depth; level++) {
            // The number goes before the last indent, and just when text follows a blank line. At
            // depth 2 that gives indent, number, indent; after a single line end it is two
            // indents, so the line continues the item.
            if (level + 1 == st->list_depth && text_follows && !first_in_row) {
                ParagraphNumber* p = (ParagraphNumber*)atm_record();
                p->level = st->list_depth;
                atm_emit(TK_GROUP_DISP, TK_DISP_PARANUM, 1);
            }
            indent_to_next();
        }
    }
    st->line_ends++;
    // The second line end in a row starts a new description term in bold; tab() closes it.
    if (st->description && st->line_ends >= 2) atm_attr_push(ATTR_BOLD);
    if (st->list_kind == ATK_MARKS && st->line_ends >= 2) {
        uint8_t b = atm_get();
        bool text_follows = !st->eof && b != '\r' && b != ATM_LINE_END && b != ATM_TAB;
        if (!st->eof) atm_unget();
        if (text_follows || st->in_argument) {
            atm_emit(TK_HARD_SPACE, 0, 0);
            atm_emit(TK_HARD_SPACE, 0, 0);
            atm_emit_byte(TK_GROUP_DISP, TK_DISP_PARANUM, 0);
            if (!(st->spread && st->line_ends == 1)) indent_to_next();
        }
    }
}

void atm_line_ends_up_to(unsigned n)
{
    AtmState* st = S();
    // With done still set the first call would be swallowed and no line end sent.
    st->done = 0;
    // Tops up the row: with one line end behind and n = 2, one more is sent. The count of i bounds
    // the loop even if line_ends does not grow.
    for (unsigned i = 0; st->line_ends < n && i < n && atm_ok(); i++) atm_line_end();
}

// ---- the byte loop ----------------------------------------------------------------------------

namespace {

// The bytes at the start of p[0..n) that the byte loop only appends to the run: printable, not '@'
// or '-', not the open argument's closing delimiter, and not a blank in word mode.
static uint16_t plain_span(const uint8_t* p, uint16_t n, bool delimited, uint8_t close, bool word_mode)
{
    if (!delimited && !word_mode) return (uint16_t)printable_span(p, n, '@', '-');
    // Where a stop byte is not needed, "@" is passed again, which adds nothing to the test.
    return (uint16_t)printable_span4(p, n, '@', '-', delimited ? close : (uint8_t)'@',
                                     word_mode ? (uint8_t)' ' : (uint8_t)'@');
}

// After a plain byte: the plain bytes that follow it in the reader's block go into the text run at
// once, as the byte loop would put them one by one, up to the run's room.
void plain_run(void)
{
    AtmState* st = S();
    QueuedEmitState* q = &st->queue;
    // The run may fill up to TK_TEXT_MAX and no further; the bytes beyond are left to the loop,
    // whose atm_append sends the full run first.
    long room = TK_TEXT_MAX - (q->text_ptr - q->text_start);
    const uint8_t* p;
    uint16_t n = br_peek(&g_atm_in, &p);
    if (room <= 0 || !n) return;
    if (n > room) n = (uint16_t)room;
    bool delimited = st->delim_count != 0;
    uint16_t k = plain_span(p, n, delimited, delimited ? st->delims[st->delim_count - 1] : 0, st->word_mode);
    if (!k) return;
    memcpy(q->text_ptr, p, k);
    q->text_ptr += k;
    // cur and column end up as if atm_get had delivered the bytes one at a time.
    st->cur = p[k - 1];
    br_take(&g_atm_in, k);
    st->column = (uint16_t)(st->column + k);
}

}  // namespace

void atm_byte_loop(void)
{
    AtmState* st = S();
    g_arg_close = 0;
    g_arg_ended = false;
    for (;;) {
        uint8_t b = atm_get();
        if (st->eof || !atm_ok()) return;
        if (b < 0x20) {
            if (b == ATM_OVERPRINT) {
                QueuedEmitState* q = &st->queue;
                // The last character is taken back out of the run before the run is sent, or it
                // would appear both as text and in the overstrike. Without a pending run there is
                // none to hold.
                st->overprint = q->text_ptr > q->text_start ? *--q->text_ptr : 0;
            }
            atm_put_run();
            // Control bytes within a line clear line_start. Command lines, CR and zero bytes
            // restore it, so a ruler or page byte after them is still accepted; line ends, rulers
            // and pages keep what their handlers set.
            bool was_line_start = st->line_start;
            control(b);
            if (b != ATM_LINE_END && b != ATM_SOFT_LINE_END && b != ATM_RULER && b != ATM_PAGE &&
                b != ATM_COMMAND_LINE && b != '\r' && b != 0)
                st->line_start = 0;
            else if (b == ATM_COMMAND_LINE || b == '\r' || b == 0)
                st->line_start = was_line_start;
            st->comma = 0;
            continue;
        }
        if (st->indent_pending) apply_pending_indent();
        if (b == '@') {
            at_sign();
            continue;
        }
        // Tested before the byte is treated as text, and just against the innermost level, so
        // other closing bytes stay ordinary characters.
        if (st->delim_count && b == st->delims[st->delim_count - 1]) {
            atm_put_run();
            // The level is popped before the command's closing part runs, and g_arg_close then
            // names the enclosing delimiter.
            st->delim_count--;
            uint16_t index = st->delim_command[st->delim_count];
            uint8_t saved_close = g_arg_close;
            g_arg_close = st->delim_count ? st->delims[st->delim_count - 1] : 0;
            g_arg_ended = false;
            atm_run(index, false, true);
            g_arg_close = saved_close;
            // Taken from the stack again, because the handler may have changed the open levels.
            g_arg_close = st->delim_count ? st->delims[st->delim_count - 1] : 0;
            st->column++;
            st->comma = 0;
            continue;
        }
        if (b >= 0x7F) {
            atm_put_run();
            atm_ext_char(b);
        } else if (b == '-') {
            atm_emit(TK_HYPHEN, 0, 0);  // the ordinary hyphen; 0x2D in a run is the non-breaking one
        } else if (b == ' ' && st->word_mode) {
            atm_emit(TK_HARD_SPACE, 0, 0);
        } else {
            atm_append(b);
            plain_run();
        }
        st->column++;
        st->comma = 0;
        st->line_start = 0;
    }
}
