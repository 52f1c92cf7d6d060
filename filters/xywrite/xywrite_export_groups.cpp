// xywrite_export_groups.cpp - the group tokens of the command-text export: page layout, tab sets,
// columns and tables, notes, headers and footers, generated text, references, dates and numbering.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "xywrite_export.h"

// Writes the group tokens that xw_group gets from the dispatcher, as layout, tab, column, table,
// note, reference, date and numbering commands. Measurements in the token data are divided into
// columns or lines, and the margins and page size are kept in the state so that later tokens can
// be worked out against them. Some definitions are only stored or flagged here, to be written by
// the column routines or at the end of the text. Notes, headers, footers and comments have the
// same token at both ends, and a flag in the state tells which end it is.
static const uint8_t* data(void) { return xw_data(); }
static uint16_t word(uint16_t offset) { return xw_word(offset); }

// Differences are computed in 32 bits and brought back here, so a margin wider than the page gives
// 0 instead of wrapping to a huge number: -3 becomes 0 and 70000 becomes 65535.
static uint16_t clamp16(int32_t v) { return v < 0 ? 0 : v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v; }

static void command_number(const char* letters, uint16_t v)
{
    xw_open(letters);
    xw_number(v);
    xw_close();
}

// ---- page layout ----------------------------------------------------------------------------------

static void page_length_command(void)
{
    XyExportState* s = xw();
    xw_open("PL");
    // The length is followed by two more and two fewer lines: 60 text lines give PL60,62,58. The
    // clamp keeps the last value at 0 when there are fewer than two lines.
    xw_number(s->text_lines);
    put_byte(',');
    xw_number((uint16_t)(s->text_lines + 2));
    put_byte(',');
    xw_number(clamp16((int32_t)s->text_lines - 2));
    xw_close();
}

static void margins(void)
{
    XyExportState* s = xw();
    s->left = (uint16_t)(word(0) / XY_COLUMN);
    // The token gives the right margin as a distance from the right edge, while the command wants
    // a column counted from the left. On a page of 85 columns, a distance of 15 gives RM70.
    s->right = clamp16((int32_t)s->page_width - word(2) / XY_COLUMN);
    command_number("LM", s->left);
    command_number("RM", xw()->right);
}

static void top_bottom(void)
{
    XyExportState* s = xw();
    // Only the bottom margin is taken off the page length here: 66 lines with 6 at the bottom
    // leave 60. The top margin goes out separately as TP. line_height can be the divisor because
    // page_format replaces a zero.
    s->text_lines = clamp16((int32_t)s->page_lines - word(2) / s->line_height);
    command_number("TP", (uint16_t)(word(0) / s->line_height));
    page_length_command();
}

static void justification(uint8_t mode)
{
    switch (mode) {
    case JUSTIFY_LEFT: xw_command("FL"); break;  // «FL» alone: the reader takes «NJ» as a return
    case JUSTIFY_FULL:
    case JUSTIFY_FULL_ALL:
        xw_command("FL");
        xw_command("JU");
        break;
    case JUSTIFY_CENTER: xw_command("FC"); break;
    case JUSTIFY_RIGHT: xw_command("FR"); break;
    default: break;
    }
}

static void page_size(void)
{
    XyExportState* s = xw();
    uint16_t n = (uint16_t)(word(0) / s->line_height);
    // Nothing is written when the size stays the same, so a repeated page size token adds no
    // commands.
    if (n != s->page_lines) {
        // The text length changes by as much as the page, which keeps the bottom margin: going
        // from 66 to 84 lines takes 60 text lines to 78.
        s->text_lines = clamp16((int32_t)s->text_lines + n - s->page_lines);
        s->page_lines = n;
        command_number("FD", n);
        page_length_command();
    }
    s = xw();
    uint16_t w = (uint16_t)(word(2) / XY_COLUMN);
    if (w != s->page_width) {
        // Likewise for the width: from 85 to 110 columns, a right margin at 70 moves to 95. The
        // left margin needs no change.
        s->right = clamp16((int32_t)s->right + w - s->page_width);
        s->page_width = w;
        command_number("RM", s->right);
    }
}

// Tab stops in columns of XY_TAB_DIVISOR units, the stops at or left of the left margin left out.
static void tab_set(void)
{
    const TabSetRecord* t = (const TabSetRecord*)data();
    xw_command(t->base != TABSET_ABSOLUTE ? "RT1" : "RT0");
    xw_open("TS");
    uint16_t last = 0;
    bool any = false;
    for (unsigned i = 0; i < XY_TS_WRITTEN; i++) {
        t = (const TabSetRecord*)data();
        uint16_t pos = t->pos[i];
        // The list ends at the first empty entry, or after a stop at or past the right margin.
        // With the margin at 70, a stop at 72 is still written but the one after it is not.
        if (pos == TABSET_NO_STOP || last >= xw()->right) break;
        uint16_t col = (uint16_t)(pos / XY_TAB_DIVISOR);
        if (col <= xw()->left) {
            last = 0;
            continue;
        }
        // Depends on any and not on i, since stops left of the margin may have been passed over
        // before the first one written.
        if (any) put_byte(',');
        xw_number(col);
        // A letter after the column gives the kind; a stop of another kind has no letter.
        switch (tabset_stop_kind(t, i) & TABSTOP_KIND_MASK) {
        case TABSTOP_CENTER: put_byte('C'); break;
        case TABSTOP_RIGHT: put_byte('R'); break;
        case TABSTOP_DECIMAL: put_byte('D'); break;
        default: break;
        }
        last = col;
        any = true;
    }
    xw_close();
}

// ---- columns and tables ---------------------------------------------------------------------------

static void store_columns(void)
{
    XyExportState* s = xw();
    // Inside a header or footer the definition is ignored, so the columns of the main text stay as
    // they were.
    if (s->line & XWL_HF) return;
    // The low six bits are the count, and a value of 0x40 or more means parallel columns: 0x03 is
    // three newspaper columns and 0x42 is two parallel ones.
    uint8_t flags = data()[0];
    uint16_t count = (uint16_t)(flags & 0x3F);
    bool newspaper = flags < 0x40;
    uint16_t limit = newspaper ? 6 : XW_CELLS_MAX;
    s->column_count = count > limit ? limit : count;
    s->layout = newspaper ? (uint8_t)(s->layout | XWY_NEWSPAPER) : (uint8_t)(s->layout & ~XWY_NEWSPAPER);
    // The edges follow the flag byte as words, so they start at the odd offset 1. The full array
    // is filled whatever the count; xw_columns_on uses only the pairs that column_count covers.
    for (unsigned i = 0; i < XW_EDGES; i++) s->edges[i] = (uint16_t)(word((uint16_t)(1 + 2 * i)) / XY_COLUMN);
}

static void table_definition(void)
{
    XyExportState* s = xw();
    // A table inside parallel columns gets no definition of its own, because those columns are
    // already written as one. table_token then puts its cells on separate lines.
    if ((s->line & XWL_HF) || (s->layout & XWY_COLUMNS_ON)) return;
    uint16_t count = word(offsetof(TableDefinition, column_count));
    if (count > XW_CELLS_MAX) count = XW_CELLS_MAX;
    // Saved before it is set to zero, so that xw_end_table can write the old margin again.
    s->saved_left = s->left;
    s->left = 0;
    xw_command("LM0");
    uint16_t at = word(offsetof(TableDefinition, left_edge));
    xw_open("CT");
    // A left edge up to 1200 is written as 0; from 1201 on it is converted to columns.
    xw_number(at < 1201 ? 0 : (uint16_t)(at / XY_COLUMN));
    for (uint16_t i = 0; i < count; i++) {
        put_byte(',');
        xw_number((uint16_t)(word((uint16_t)(offsetof(TableDefinition, width) + 2 * i)) / XY_COLUMN + 1));
    }
    xw_close();
    // XWY_COLUMNS_ON is left clear, which is how table_token tells a table with its own definition
    // from one inside parallel columns. XWY_FIRST_CELL keeps the first cell from getting a CO
    // command.
    xw()->layout |= XWY_TABLE | XWY_FIRST_CELL;
}

static void table_token(uint8_t sub)
{
    XyExportState* s = xw();
    bool in_hf = (s->line & XWL_HF) != 0;
    switch (sub) {
    case TK_TABLE_CELL:
        // Parallel columns already use the CO numbers, so a cell here ends the line instead of
        // moving to another column.
        if (s->layout & XWY_COLUMNS_ON) {
            xw_line_end();
        } else {
            xw_column_break();
        }
        break;
    case TK_TABLE_ROW:
        if (in_hf) break;
        // Cell numbers start again with each row. For the first row XWY_FIRST_CELL takes this
        // number without output; in later rows the first cell is written as CO1.
        s->cell_counter = 1;
        if (s->layout & XWY_COLUMNS_ON) {
            xw_line_end();
            xw_line_end();
        }
        // The row that was too wide is over, so output starts again.
        xw()->layout &= (uint8_t)~XWY_SKIP;
        break;
    case TK_TABLE_OFF:
        // Inside parallel columns no table was begun, and an EC here would end the columns around
        // it.
        if (!(s->layout & XWY_COLUMNS_ON)) xw_end_table();
        xw()->layout &= (uint8_t)~XWY_SKIP;
        break;
    case TK_TABLE_SUB3:
        if (in_hf) break;
        if (s->layout & XWY_COLUMNS_ON) {
            xw_column_break();
        } else {
            xw_page_break();
        }
        // The counter is reset after the break, because xw_column_break still needs the old number
        // and may also set XWY_SKIP, which is cleared next.
        s = xw();
        s->cell_counter = 1;
        s->layout &= (uint8_t)~XWY_SKIP;
        break;
    default: break;
    }
}

// ---- numbering ------------------------------------------------------------------------------------

static void numbering_char(uint16_t ch)
{
    uint8_t set = ext_char_set(ch), number = ext_char_number(ch);
    // A zero word stands for no character, as for a level without a prefix or suffix.
    if (!number && !set) return;
    // Characters of set 0 go out by their number; the others are mapped first. Bytes that would
    // end the command are dropped, not written in hex.
    uint8_t b = set ? (uint8_t)xw_cc->services->map_char_out(xw_cc, set, number) : number;
    if (b != XY_OPEN && b != XY_CLOSE && b != XY_END && b) put_byte(b);
}

static void numbering_styles(void)
{
    // With an empty first word nothing is written and XWN_NUMBERING stays set, so paragraph_number
    // can still supply the defaults.
    if (word(0) == 0) return;
    // Command n lists the styles of levels n to 8, separated by commas, so DC1 holds eight of them
    // and DC8 one.
    for (unsigned n = 1; n <= 8; n++) {
        bool point = false;
        xw_open("DC");
        xw_number((uint16_t)n);
        put_byte('=');
        for (unsigned level = n; level <= 8; level++) {
            // Each level takes six bytes: the prefix, style and suffix words. Level 3 therefore
            // starts at offset 12.
            uint16_t base = (uint16_t)(6 * (level - 1));
            uint16_t prefix = word(base), style = word((uint16_t)(base + 2)), suffix = word((uint16_t)(base + 4));
            if (level > n) put_byte(',');
            if (prefix != ' ') numbering_char(prefix);
            numbering_char(style);
            if (suffix != ' ') numbering_char(suffix);
            if (prefix == '.') point = true;
        }
        xw_close();
        // A full stop as the prefix of any level in this list ends the series after this command.
        // If level 2 has one, only DC1 is written.
        if (point) break;
    }
    // The document's own styles are out now, so paragraph_number must not write the defaults over
    // them.
    xw()->notes &= (uint8_t)~XWN_NUMBERING;
}

static void paragraph_number(void)
{
    // The defaults go out once, before the first number that needs them.
    if (xw()->notes & XWN_NUMBERING) {
        static const char* const defaults[] = {"DC1=I.,A.,1.,a.,(1),(a),(i),a)", "DC2=A.", "DC3=1.", "DC4=a.",
                                               "DC5=(1)", "DC6=(a)", "DC7=i)", "DC8=a)"};
        for (const char* d : defaults) xw_command(d);
        xw()->notes &= (uint8_t)~XWN_NUMBERING;
    }
    // «Cn» is the level plus one, as the reader takes it back; one digit holds every level it reads.
    uint16_t n = (uint16_t)((data()[0] & PARANUM_LEVEL_MASK) + 1);
    // Level 0 gives C1. The limit of 9 keeps the digit a single character.
    char letters[3] = {'C', (char)('0' + (n > 9 ? 9 : n)), 0};
    xw_command(letters);
    xw_bytes("  ");
}

// ---- notes ----------------------------------------------------------------------------------------

static void separator(uint16_t underscores)
{
    xw_open("FS1");
    // The space belongs to the line of underscores; a count of zero leaves a bare FS1.
    if (underscores) put_byte(' ');
    for (uint16_t i = 0; i < underscores; i++) put_byte('_');
    xw_close();
    // Whichever comes first, the note options or the first footnote, settles the separator, and
    // note adds no default after that.
    xw()->notes &= (uint8_t)~XWN_SEPARATOR;
}

static void note_layout(uint8_t n)
{
    XyExportState* s = xw();
    uint16_t lh = s->line_height;
    uint8_t flags = data()[offsetof(NoteOptions, flags)];
    char letters[4] = {'F', 'M', (char)('0' + n), 0};
    xw_open(letters);
    xw_bytes("FT=");
    // A distance in hundredths of a line: with a line height of 200, a space of 300 gives 150,
    // written as 1.50.
    xw_decimal(clamp16((int32_t)word(offsetof(NoteOptions, space_between)) * 100 / lh));
    uint16_t left = word(offsetof(NoteOptions, left_margin)), right = word(offsetof(NoteOptions, right_margin));
    // Zero margins are left out of the command instead of being written as 0.
    if (left) {
        xw_bytes(",LM=");
        xw_number((uint16_t)(left / XY_COLUMN));
    }
    if (right) {
        xw_bytes(",RM=");
        // Turned from a distance to the right edge into a column, as in margins.
        xw_number(clamp16((int32_t)xw()->page_width - right / XY_COLUMN));
    }
    if (flags & 0x10) xw_bytes(",BF=1");
    xw_bytes(",LS=");
    // The value counts 256ths of a line: 256 gives 100, written as 1, and 384 gives 150, written
    // as 1.50. The largest possible result, 25599, fits the type.
    xw_decimal((uint16_t)((uint32_t)word(offsetof(NoteOptions, spacing_in_notes)) * 25 / 64));
    xw_bytes(",SC=1");
    xw_close();

    xw_open("SF");
    xw_number(n);
    put_byte(',');
    uint8_t mark = (uint8_t)word(offsetof(NoteOptions, numbering_chars));
    // A character that would end the command, or a zero, falls back to the digit 1 below.
    if ((flags & 3) == 1 && mark && mark != XY_OPEN && mark != XY_CLOSE && mark != XY_END) {
        put_byte(mark);
    } else {
        put_byte((flags & 3) == 2 ? 'a' : '1');
    }
    xw_close();
    if (n == 1) {
        s = xw();
        // The line covers the text width, 20 characters or nothing, depending on the flags. With
        // margins at 10 and 70 it has 60 underscores. Only footnotes reach this, as n is 1 for
        // them.
        uint16_t count = (flags & 0x40) ? clamp16((int32_t)s->right - s->left) : (flags & 0x20) ? 20 : 0;
        separator(count > 200 ? 200 : count);
    }
}

static void note(uint8_t sub)
{
    XyExportState* s = xw();
    bool endnote = sub == TK_NOTE_ENDNOTE;
    // The separator and NF2 are written before the note is opened, or they would end up inside it.
    if (!endnote && (s->notes & XWN_SEPARATOR)) separator(20);
    if (endnote && (xw()->notes & XWN_NF_DUE)) {
        xw_command("NF2");
        xw()->notes &= (uint8_t)~XWN_NF_DUE;
    }
    s = xw();
    // The same token opens and closes a note, so the flag decides. Returning here keeps the
    // closing token from opening another note.
    if (s->notes & XWN_OPEN) {
        put_byte(' ');
        xw_close();
        xw()->notes &= (uint8_t)~XWN_OPEN;
        return;
    }
    xw_open(endnote ? "FN2" : "FN1");
    put_byte(' ');
    s = xw();
    s->notes |= XWN_OPEN;
    // Remembered until an endnote placement token writes DF2; finish does it if none comes.
    if (endnote) s->notes |= XWN_ENDNOTE;
}

static void header_footer(uint8_t sub)
{
    XyExportState* s = xw();
    // The second token of a pair ends the header or footer. While the flag is set, column, table
    // row and table definition tokens write nothing.
    if (s->line & XWL_HF) {
        xw_close();
        xw()->line &= (uint8_t)~XWL_HF;
        return;
    }
    uint8_t occurrence = data()[0];
    // The second letter is the place and the third the pages: RHO is a header on odd pages, RFA a
    // footer on all pages.
    char letters[4] = {'R', sub <= TK_HF_HEADER_B ? 'H' : 'F',
                       occurrence == HF_ODD_PAGES ? 'O' : occurrence == HF_EVEN_PAGES ? 'E' : 'A', 0};
    xw_open(letters);
    xw()->line |= XWL_HF;
}

// ---- generated text and references ----------------------------------------------------------------

static void index_command(const char* letters)
{
    xw_open(letters);
    xw_command("SRIX");
    xw_command("LD.");
    xw_command("SRPN");
    xw_close();
}

static void text_field(const uint8_t* text, uint16_t max)
{
    // Goes through xw_text_byte, so a command byte within a heading appears in hex and cannot
    // close the command. The text ends at its zero or at the end of the field.
    for (uint16_t i = 0; i < max && text[i]; i++) xw_text_byte(text[i]);
}

static void index_entry(void)
{
    const IndexEntry* e = (const IndexEntry*)data();
    if (!e->subheading[0]) {
        xw_open("X1");
        text_field((const uint8_t*)e->heading, sizeof e->heading);
        xw_close();
        return;
    }
    // An entry with a subheading becomes two X1 commands. The first holds a nested EX and the
    // heading; the second holds the heading nested in IL, then a tab and the subheading.
    xw_open("X1");
    xw_command("EX");
    text_field((const uint8_t*)e->heading, sizeof e->heading);
    xw_close();
    xw_open("X1");
    xw_open("IL");
    e = (const IndexEntry*)data();
    text_field((const uint8_t*)e->heading, sizeof e->heading);
    xw_close();
    put_byte(XY_TAB);
    e = (const IndexEntry*)data();
    text_field((const uint8_t*)e->subheading, sizeof e->subheading);
    xw_close();
}

static void list_definition(void)
{
    uint8_t kind = data()[0];
    if (kind <= 4) {
        // The list itself is written by finish. Until the end of the generated text, skipping
        // drops the old copy that the document carries.
        xw()->layout |= XWY_LIST_DUE | XWY_SKIP;
    } else if ((kind & 0x10) && !(kind & 0x20)) {
        // An index is written at the place of its definition, and only its generated text is
        // skipped.
        index_command("I1");
        xw()->layout |= XWY_SKIP;
    }
}

// A reference of a kind other than 0 is written as a plain reference («REF»).
static void reference(void)
{
    const ReferenceRecord* r = (const ReferenceRecord*)data();
    xw_open(r->kind == 0 ? "REP" : "REF");
    xw_name((const uint8_t*)((const ReferenceRecord*)data())->target, sizeof r->target);
    xw_close();
}

static void target(void)
{
    uint16_t n = xw_cc->token->length;
    xw_open("LB");
    // A length of zero, or one that fills the buffer, is replaced by the most the buffer can hold
    // with a byte to spare. xw_name stops sooner at a zero.
    xw_name(data(), n && n < TOKEN_BUFFER_SIZE ? n : (uint16_t)(TOKEN_BUFFER_SIZE - 1));
    xw_close();
}

static void printer_command(void)
{
    uint16_t n = xw_cc->token->length;
    // The first data byte is not written, and reading starts one byte in, so the limit is one less
    // than the buffer size.
    if (n > TOKEN_BUFFER_SIZE - 1) n = TOKEN_BUFFER_SIZE - 1;
    xw_open("PI");
    xw_name(data() + 1, n);
    xw_close();
}

// ---- dates and page numbers -----------------------------------------------------------------------

static void picture_add(XyExportState* s, unsigned* n, const char* text)
{
    // What does not fit is dropped. The last byte is left alone, and since date has zeroed the
    // array, the picture still ends in a zero.
    for (; *text; text++)
        if (*n + 1 < sizeof s->picture) s->picture[(*n)++] = *text;
}

// The date template to a picture: '1' d, '2' m, '3' Mmmm, '4' yyyy, '5' yy; '%' and '$' change the
// code after them; hours and minutes are dropped from the picture and written as «TM» after it.
static void date(void)
{
    XyExportState* s = xw();
    memset(s->picture, 0, sizeof s->picture);
    unsigned n = 0;
    bool time = false;
    // Holds for the next code only. The continue below skips the reset at the end of the loop, so
    // the modifier lives just long enough to be used. The template %2/%1/4 gives mm/dd/yyyy.
    uint8_t modifier = 0;
    const char* tmpl = ((const DateFormat*)data())->tmpl;
    for (unsigned i = 0; i < sizeof(DateFormat) && tmpl[i]; i++) {
        char c = tmpl[i];
        if (c == '$' || c == '%') {
            modifier = (uint8_t)c;
            continue;
        }
        switch (c) {
        case '1': picture_add(s, &n, modifier == '%' ? "dd" : modifier == '$' ? "ddd" : "d"); break;
        case '2': picture_add(s, &n, modifier == '%' ? "mm" : "m"); break;
        case '3': picture_add(s, &n, modifier == '%' ? "Mmm" : "Mmmm"); break;
        case '4': picture_add(s, &n, "yyyy"); break;
        case '5': picture_add(s, &n, "yy"); break;
        case '0':
        case '6':
        case ':': break;
        case '7':
        case '8':
        case '9': time = true; break;
        default:
            if ((uint8_t)c != XY_OPEN && (uint8_t)c != XY_CLOSE && (uint8_t)c != XY_END) {
                // Other characters, such as slashes and commas, pass into the picture unchanged.
                char one[2] = {c, 0};
                picture_add(s, &n, one);
            }
            break;
        }
        modifier = 0;
    }
    // A template with nothing but time codes, such as 8:90, leaves the picture empty; then only TM
    // is written.
    if (n) {
        xw_open("DA");
        xw_bytes(xw()->picture);
        xw_close();
    }
    if (time) xw_command("TM");
}

static void roman(uint16_t value, bool lower)
{
    char digits[6];
    int count = 0;
    // Splits the value with the lowest digit first, so the loop below runs backwards to write the
    // highest first. Five digits are enough for 16 bits, and zero gives no output.
    for (uint16_t v = value; v && count < 5; v = (uint16_t)(v / 10)) digits[count++] = (char)(v % 10);
    for (int k = count - 1; k >= 0; k--) {
        // Each decimal place uses two letters, for one and five, and borrows the next place's
        // first letter for ten. Beyond the end of the table the letter is 0, which the output loop
        // leaves out.
        unsigned at = 2u * (unsigned)k;
        char one = XY_ROMAN_LETTERS[at];
        char five = at + 1 < sizeof XY_ROMAN_LETTERS - 1 ? XY_ROMAN_LETTERS[at + 1] : 0;
        char ten = at + 2 < sizeof XY_ROMAN_LETTERS - 1 ? XY_ROMAN_LETTERS[at + 2] : 0;
        char out[5];
        int m = 0;
        int d = digits[k];
        if (d == 9) {
            out[m++] = one;
            out[m++] = ten;
        } else if (d == 4) {
            out[m++] = one;
            out[m++] = five;
        } else {
            // A digit of 7 becomes the letter for five and two letters for one; 4 and 9 are
            // handled above by putting the smaller letter first.
            if (d >= 5) out[m++] = five;
            for (int i = 0; i < d % 5; i++) out[m++] = one;
        }
        for (int i = 0; i < m; i++)
            if (out[i]) put_byte((uint8_t)(lower ? out[i] : out[i] - 'a' + 'A'));
    }
}

static void new_page_number(void)
{
    const PageNumberRecord* r = (const PageNumberRecord*)data();
    uint16_t number = r->number;
    uint8_t style = r->style;
    xw_open("SP");
    // The top bit marks a Roman number and is masked off before conversion. The style then only
    // chooses between small and capital letters.
    if (number & 0x8000) {
        roman((uint16_t)(number & PAGE_NUMBER_MASK), style == PAGE_STYLE_LOWER_ROMAN);
    } else {
        xw_number(number);
    }
    xw_close();
}

// ---- dispatch -------------------------------------------------------------------------------------

static void line_ends_for_spacing(void)
{
    XyExportState* s = xw();
    uint16_t lh = s->line_height;
    uint16_t now = (uint16_t)(word(0) / lh), after = word(2);
    // The limit keeps a very large distance in the token from filling the output with empty lines.
    if (now > XW_LINE_ENDS_MAX) now = XW_LINE_ENDS_MAX;
    for (uint16_t i = 0; i < now; i++) xw_line_end();
    // One line is taken off for the line end itself: with a line height of 200, a distance of 400
    // leaves one blank line and 200 leaves none.
    uint16_t due = after < lh ? 0 : (uint16_t)(after / lh - 1);
    // Set after the loop, because the line ends written there would otherwise use up the count at
    // once.
    xw()->blank_lines = due > XW_LINE_ENDS_MAX ? (uint16_t)XW_LINE_ENDS_MAX : due;
}

static void page_format(uint8_t sub)
{
    XyExportState* s = xw();
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT:
        s->line_height = word(0);
        // Zero stands for automatic height. The default is stored in its place because margins,
        // note spacing and leading are divided by this field.
        if (!s->line_height) {
            xw_command("AL");
            xw()->line_height = XY_LINE;
        }
        break;
    case TK_PAGEFMT_LR_MARGINS: margins(); break;
    case TK_PAGEFMT_LINE_SPACING:
        xw_open("LS");
        // Dividing first rounds down to quarters of a line and keeps the product within 16 bits:
        // 384 gives 150, written as 1.50, and 300 gives 100, written as 1.
        xw_decimal((uint16_t)(word(0) / 64 * 25));
        xw_close();
        break;
    case TK_PAGEFMT_TAB_SET: tab_set(); break;
    case TK_PAGEFMT_TB_MARGINS: top_bottom(); break;
    case TK_PAGEFMT_JUSTIFY: justification(data()[0]); break;
    case TK_PAGEFMT_PAGE_SIZE: page_size(); break;
    default: break;
    }
}

static void settings(uint8_t sub)
{
    switch (sub) {
    case TK_SET_UNDERLINE_MODE: {
        uint8_t d = data()[0];
        // The two scales differ: 0 becomes 2, 3 becomes 0 and the rest become 1.
        command_number("UL", d == 0 ? 2 : d == 3 ? 0 : 1);
        break;
    }
    // The token holds one less than the number to be shown. Without a comma the number applies to
    // footnotes; endnotes use the form SF2, with the number after it.
    case TK_SET_FOOTNOTE_NUMBER: command_number("SF", (uint16_t)(word(0) + 1)); break;
    case TK_SET_ENDNOTE_NUMBER:
        xw_open("SF2,");
        xw_number((uint16_t)(word(0) + 1));
        xw_close();
        break;
    case TK_SET_PAGE_NUMBER: new_page_number(); break;
    default: break;
    }
}

static void generation(uint8_t sub)
{
    uint8_t d = data()[0];
    switch (sub) {
    case TK_GEN_MARK_BEGIN: break;
    case TK_GEN_MARK_END:
        // A bare «X2» marks the word before it, so it goes after the marked text, not before.
        if (d & 0x20) break;
        xw_command("X2");
        // Makes the next soft return a real line end instead of a space.
        xw()->layout |= XWY_MARKED;
        break;
    case TK_GEN_DEFINE: list_definition(); break;
    case TK_GEN_INDEX_ENTRY: index_entry(); break;
    case TK_GEN_ENDNOTE_PLACE:
        // Cleared once placed, so that finish does not place the same endnotes again.
        if (xw()->notes & XWN_ENDNOTE) {
            xw_command("DF2");
            xw()->notes &= (uint8_t)~XWN_ENDNOTE;
        }
        break;
    case TK_GEN_REFERENCE: reference(); break;
    case TK_GEN_TARGET: target(); break;
    default: break;
    }
}

static void miscellaneous(uint8_t sub)
{
    XyExportState* s = xw();
    switch (sub) {
    case TK_MISC_PRINTER_CMD: printer_command(); break;
    case TK_MISC_COMMENT:
        // Comment tokens come in pairs, and only the opening one is counted for the loss report.
        // The count stops at 0xFFFF instead of wrapping to zero.
        if (s->line & XWL_COMMENT) {
            xw_close();
            xw()->line &= (uint8_t)~XWL_COMMENT;
        } else {
            xw_open("LB");
            xw()->line |= XWL_COMMENT;
            if (xw()->comments_as_labels < 0xFFFF) xw()->comments_as_labels++;
        }
        break;
    case TK_MISC_LEADING: {
        uint16_t lh = s->line_height;
        xw_open("LL");
        // Both distances are in hundredths of a line, and the second word of the token is written
        // first.
        xw_decimal(clamp16((int32_t)word(2) * 100 / lh));
        put_byte(',');
        xw_decimal(clamp16((int32_t)word(0) * 100 / lh));
        xw_close();
        break;
    }
    default: break;
    }
}

void xw_group(uint8_t code, uint8_t sub)
{
    switch (code) {
    case TK_GROUP_PAGEFMT: page_format(sub); break;
    case TK_GROUP_DEF:
        switch (sub) {
        case TK_DEF_COLUMNS: store_columns(); break;
        case TK_DEF_PARANUM: numbering_styles(); break;
        case TK_DEF_FOOTNOTE_OPTS: note_layout(1); break;
        case TK_DEF_ENDNOTE_OPTS: note_layout(2); break;
        case TK_DEF_TABLE: table_definition(); break;
        default: break;
        }
        break;
    case TK_GROUP_SET: settings(sub); break;
    case TK_GROUP_HF:
        // The subcodes above this are left out, since header_footer would take them for a footer.
        if (sub <= TK_HF_FOOTER_B) header_footer(sub);
        break;
    case TK_GROUP_NOTE: note(sub); break;
    case TK_GROUP_GEN: generation(sub); break;
    case TK_GROUP_DISP:
        // Subcodes other than these three write nothing.
        if (sub == TK_DISP_DATE) date();
        if (sub == TK_DISP_PARANUM) paragraph_number();
        if (sub == TK_DISP_PAGENUM) xw_command("PN");
        break;
    case TK_GROUP_MISC: miscellaneous(sub); break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_token(sub); break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) line_ends_for_spacing();
        break;
    default: break;
    }
}
