// typeheader_export.cpp - TYPE-header export: entry point, token dispatch, lines with their type
// bytes, rulers, justification commands and characters with attribute bytes.
#include "typeheader_export.h"

#include <string.h>

#include "formats.h"
#include "loss_report.h"
#include "plain_bytes.h"
#include "token_records.h"
#include "tokens.h"

// Turns the host's token stream into the body of a TYPE-header document. XlatDrvrInitTo sets the
// defaults and hands over two callbacks: dispatch_token for each token and finish for the end. A
// token first passes the region filter, then may trigger the header, then goes to the header and
// footer capture or to the body writers. Lines, rulers and justification are all deferred: a token
// sets a pending flag in the shared state block, and later output acts on it. A line starts out
// soft, and its type byte is patched to hard once a paragraph end is known.
ConvControl* thx_cc;

// The kit finds its own part of the state block through this offset, so the state block must be
// the one whose kit member is named here.
static const SmallOutputConfig THX_KIT = {
    (uint16_t)offsetof(ThExportState, kit), 0, SOK_WORD_LSB, 0, SOK_SKIP_NOTES | SOK_SKIP_COMMENT, nullptr, nullptr,
    SOK_BUFFERED,
};

// The host's callbacks have to come through here first, since thx() and the token readers work
// from thx_cc and not from a parameter.
static void bind(ConvControl* cc)
{
    thx_cc = cc;
    small_output_bind(cc, &THX_KIT);
}

ThExportState* thx(void) { return (ThExportState*)thx_cc->export_state; }

uint16_t thx_word(uint16_t offset)
{
    // The last offset that yields a word is TOKEN_BUFFER_SIZE - 2. The sum is made in int, so an
    // offset of 0xFFFF does not wrap round to a valid one.
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return 0;
    const uint8_t* d = thx_cc->token->data;
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

static HostServices* svc(void) { return thx_cc->services; }

// The kit's first failed write, as output_status() gives it, read from its part of the state block.
static inline Status kit_status(void) { return thx()->kit.write_status; }

// A patch of a byte already written; its failure is kept like any other write's.
static void patch_byte(uint32_t at, uint8_t value)
{
    poke_output_byte(at, value);
}

// ---- lines ------------------------------------------------------------------------------------

static void spaces_to(uint16_t column)
{
    // Columns count from the left page edge, because a new line starts with column at the left
    // margin: with a margin of 10, going to column 20 puts ten spaces. The test of the kit's
    // status ends the loop once a write has failed.
    if (column > 0xFF) column = 0xFF;
    while (thx()->column < column && !kit_status()) {
        put_byte(' ');
        thx()->column++;
    }
}

// A tab or an indent always separates what it stands between, even at or past its column.
static void spaces_past(uint16_t column)
{
    // At column 12 a tab to column 10 becomes a move to column 13, so one space still stands
    // between the words.
    if (column <= thx()->column) column = (uint16_t)(thx()->column + 1);
    spaces_to(column);
}

// Starts the pending line, or does nothing when a line is already open, so writers can call it
// before each piece of output. The line goes out as soft, and end_paragraph or page_break turns it
// into a hard one later.
void thx_open_line(void)
{
    ThExportState* s = thx();
    if (!(s->flags & THX_LINE_PENDING)) return;
    // The position has to be taken before the type byte is put, as it is the address that gets
    // patched.
    uint32_t at = tell_output();
    s = thx();
    s->type_byte_at = at;
    put_byte(TH_SOFT_LINE);
    s->column = s->ruler.left_margin;
    s->line_count++;
    s->flags &= (uint8_t)~THX_LINE_PENDING;
    // The indent outlives a soft line break, so wrapped lines of an indented paragraph start at
    // the same column until the paragraph or page ends.
    if (s->indent_column > 0) spaces_to(s->indent_column);
}

// Writes a whole line of its own, a type byte and one space. It leaves the pending flag and
// type_byte_at alone, so it belongs between lines, not inside an open one.
static void empty_line(void)
{
    put_byte(TH_SOFT_LINE);
    put_byte(' ');
    thx()->line_count++;
}

// Works in two ways. With a line open, it makes that line hard and leaves the next one pending.
// With none open, the return stands on an empty line of its own: for text followed by two returns,
// the first patches the text's line and the second writes an empty line.
static void end_paragraph(void)
{
    ThExportState* s = thx();
    s->column = s->ruler.left_margin;
    s->indent_column = 0;
    if (s->flags & THX_LINE_PENDING) {
        empty_line();
        return;
    }
    patch_byte(s->type_byte_at, TH_HARD_LINE);
    thx()->flags |= THX_LINE_PENDING;
}

// Closes the current line as end_paragraph does, but always gives the "*n*" command a line start
// of its own. The command's bytes are put directly, so the pending flag set before them still
// makes the next text open a new line.
static void page_break(void)
{
    ThExportState* s = thx();
    s->indent_column = 0;
    if (s->flags & THX_LINE_PENDING) {
        empty_line();
    } else {
        patch_byte(s->type_byte_at, TH_HARD_LINE);
        put_byte(TH_HARD_LINE);
        thx()->flags |= THX_LINE_PENDING;
    }
    put_byte('*');
    put_byte('n');
    put_byte('*');
}

static void write_justification(void)
{
    ThExportState* s = thx();
    // Cleared before the comparison, so a change that was taken back in the meantime, such as off
    // and then on again, costs no output and is not looked at again.
    s->flags &= (uint8_t)~THX_JUSTIFY_PENDING;
    if (s->justify_wanted == s->justify_written) return;
    uint8_t on = s->justify_wanted ? 1 : 0;
    // The command goes at the end of the line closed here, before the next type byte. A line is
    // opened again afterwards, so the caller can write its text straight on.
    end_paragraph();
    // The leading 6 is the count put_counted_string goes by and must match the characters after
    // it.
    static const uint8_t JY_ON[] = {6, '*', 'j', 'y', ' ', 'y', '*'}, JY_OFF[] = {6, '*', 'j', 'y', ' ', 'n', '*'};
    put_counted_string(on ? JY_ON : JY_OFF);
    thx()->justify_written = on;
    thx_open_line();
}

// ---- rulers and records -----------------------------------------------------------------------

void thx_write_ruler(void)
{
    ThExportState* s = thx();
    const ThRuler& r = s->ruler;
    // The file wants the right edge as a column from the left, while the state holds a distance
    // from the right edge: 85 - 7 gives 78. The clamp to 1..255 lets it fit its byte.
    int32_t w = (int32_t)s->page_width - r.right_margin;
    if (w < 1) w = 1;
    if (w > 0xFF) w = 0xFF;
    // Column 78 is not wide yet, 79 is. The flag is only collected here; finish sets the header
    // byte, since the header may be written before a wide ruler turns up.
    if (w > TH_WIDE_COLUMNS) s->flags |= THX_WIDE;
    // The length counts the whole record, both TH_RECORD bytes and both length bytes included:
    // seven bytes before the stops and two after. The twelve default left stops give 12 + 0 + 9 =
    // 21.
    uint8_t k = r.left_count, m = r.decimal_count, length = (uint8_t)(k + m + 9);
    put_byte(TH_RECORD);
    put_byte(length);
    put_byte(TH_RULER);
    put_byte((uint8_t)(r.left_margin > 0xFF ? 0xFF : r.left_margin));
    put_byte((uint8_t)w);
    put_byte(k);
    put_byte(m);
    for (uint8_t i = 0; i < k; i++) put_byte(thx()->ruler.left[i]);
    for (uint8_t i = 0; i < m; i++) put_byte(thx()->ruler.decimal[i]);
    put_byte(length);
    put_byte(TH_RECORD);
    // Whoever writes a ruler settles the pending one, so the pending values must have been copied
    // to ruler before the last call.
    thx()->flags &= (uint8_t)~THX_RULER_PENDING;
}

// Writes the old ruler once more and then the new one, so each stretch of the body has its ruler
// at both ends. The header writes the first of them and finish the last.
static void flush_ruler(void)
{
    thx_write_ruler();
    ThExportState* s = thx();
    s->ruler = s->pending;
    thx_write_ruler();
}

// Seven bytes in all, with a zero type and a zero word between the doubled record bytes. It stands
// once before the body's first ruler and once after its last.
void thx_write_empty_record(void)
{
    put_byte(TH_RECORD);
    put_byte(TH_RECORD);
    put_byte(0);
    write_word(0);
    put_byte(TH_RECORD);
    put_byte(TH_RECORD);
}

// ---- characters -------------------------------------------------------------------------------

// One character of the code page with the attributes in force. Bytes the reader takes as control
// bytes (line starts, records, the end byte, the hard-space mark) become spaces.
// Its bytes (one or two) go to out; returns their count.
static inline uint16_t char_bytes(uint8_t b, uint8_t attrs, uint8_t* out)
{
    // A replaced byte goes on through the cases below, so a control byte in bold text becomes a
    // bold space.
    if (b < ' ' || b == 0x7F || b == TH_HARD_SPACE) {
        b = ' ';
    }
    // A '*' of the text goes in its attributed form, which the reader takes as the character and
    // never as the start of a command.
    if (b == TH_COMMAND && !attrs) {
        out[0] = (uint8_t)(b | 0x80);
        out[1] = TH_ATTR_MARK;
        return 2;
    }
    // TH_ATTR_WHOLE tells a real upper-half character from a shifted one: code-page byte 0xAA goes
    // out as 0xAA 0xC0, while a plain '*' is 0xAA 0x80.
    if (b >= 0x80) {
        out[0] = b;
        out[1] = (uint8_t)(TH_ATTR_MARK | TH_ATTR_WHOLE | attrs);
        return 2;
    }
    if (!attrs) {
        out[0] = b;
        return 1;
    }
    // A bold 'A', 0x41, becomes 0xC1 0x82.
    out[0] = (uint8_t)(b | 0x80);
    out[1] = (uint8_t)(TH_ATTR_MARK | attrs);
    return 2;
}

// Advances the column by one whether the character took one byte or two. It does not open a line;
// callers see to that first.
static void put_char(uint8_t b)
{
    uint8_t bytes[2];
    put_bytes(bytes, char_bytes(b, thx()->attrs, bytes));
    thx()->column++;
}

static void put_ext_char(uint8_t set, uint8_t number)
{
    thx_open_line();
    // Set 0 needs no mapping, and its number is taken as the character byte itself.
    if (set == 0) {
        put_char(number);
        return;
    }
    uint16_t c = svc()->map_char_out(thx_cc, set, number);
    put_char((uint8_t)c);  // an unmapped character comes back as a space
}

static void write_text(void)
{
    ThExportState* s = thx();
    // The ruler must come first, because it is a record that stands before the type byte of the
    // line it governs.
    if (s->flags & THX_RULER_PENDING) flush_ruler();
    thx_open_line();
    if (thx()->flags & THX_JUSTIFY_PENDING) write_justification();
    const TokenRecord* t = thx_cc->token;
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    if (kit_status()) return;
    const uint8_t* d = t->data;
    uint8_t attrs = thx()->attrs;
    // Without attributes the printable bytes but '*' stand as themselves: a run of only those is
    // put as it is.
    if (!attrs && all_printable(d, n, TH_COMMAND)) {
        put_bytes(d, n);
        thx()->column = (uint16_t)(thx()->column + n);
        return;
    }
    // Else the whole run's bytes are made first and put at once.
    uint8_t bytes[2 * TOKEN_BUFFER_SIZE];
    // Each source byte yields at most two, and n was cut to TOKEN_BUFFER_SIZE above, so the array
    // holds the longest run.
    uint16_t fill = 0;
    if (!attrs) {
        for (uint16_t i = 0; i < n;) {
            // Copies the stretch that needs no change, then converts the one byte that stopped it.
            // The loop moves on even when the stretch is empty, because that byte is then
            // consumed.
            uint16_t k = printable_prefix(d + i, (uint16_t)(n - i), TH_COMMAND);
            __builtin_memcpy(bytes + fill, d + i, k);
            fill = (uint16_t)(fill + k);
            i = (uint16_t)(i + k);
            if (i < n) fill = (uint16_t)(fill + char_bytes(d[i++], 0, bytes + fill));
        }
    } else if (all_printable(d, n, 0)) {
        // With attributes each printable byte goes in its attributed form, '*' too.
        uint8_t mark = (uint8_t)(TH_ATTR_MARK | attrs);
        // Two bytes for each character: an underlined 'a', 0x61, becomes 0xE1 0x81.
        for (uint16_t i = 0; i < n; i++) {
            bytes[2 * i] = (uint8_t)(d[i] | 0x80);
            bytes[2 * i + 1] = mark;
        }
        fill = (uint16_t)(2 * n);
    } else {
        for (uint16_t i = 0; i < n; i++) fill = (uint16_t)(fill + char_bytes(d[i], attrs, bytes + fill));
    }
    put_bytes(bytes, fill);
    // The column moves by characters, not by the bytes put, or later tabs would be reckoned from
    // too far right.
    thx()->column = (uint16_t)(thx()->column + n);
}

// ---- functions --------------------------------------------------------------------------------

static uint8_t attr_bit(uint8_t attr)
{
    // Both underlines share one bit, so turning off either ends the underline. An attribute
    // without a bit gives 0, which changes nothing when switched on or off.
    switch (attr) {
    case ATTR_SUPERSCRIPT: return TH_ATTR_SUPERSCRIPT;
    case ATTR_SUBSCRIPT: return TH_ATTR_SUBSCRIPT;
    case ATTR_ITALIC: return TH_ATTR_ITALIC;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE: return TH_ATTR_UNDERLINE;
    case ATTR_BOLD: return TH_ATTR_BOLD;
    default: return 0;
    }
}

static uint8_t column_byte(uint16_t position)
{
    // Rounds down to a whole column: position 1800 is column 15, and so is 1919.
    uint16_t c = position / TH_COLUMN;
    return (uint8_t)(c > 0xFF ? 0xFF : c);
}

static void tab_set(void)
{
    const TabSetRecord* r = (const TabSetRecord*)thx_cc->token->data;
    ThRuler& p = thx()->pending;
    // The new list replaces the old one entirely. The loop is bounded by TABSET_STOPS alone, which
    // therefore must not exceed the TH_STOPS places of either array.
    p.left_count = p.decimal_count = 0;
    // The stops ascend; the list ends at the first that does not.
    for (unsigned i = 0; i < TABSET_STOPS && r->pos[i] != TABSET_NO_STOP && (i == 0 || r->pos[i] > r->pos[i - 1]); i++) {
        // A stop of another kind than decimal is kept as a left stop, as the ruler has just these
        // two lists.
        if ((tabset_stop_kind(r, i) & TABSTOP_KIND_MASK) == TABSTOP_DECIMAL) p.decimal[p.decimal_count++] = column_byte(r->pos[i]);
        else p.left[p.left_count++] = column_byte(r->pos[i]);
    }
    thx()->flags |= THX_RULER_PENDING;
}

static void page_format(uint8_t sub)
{
    ThExportState* s = thx();
    switch (sub) {
    case TK_PAGEFMT_LR_MARGINS: {
        // A right margin of 1200 is 10 columns and is stored as 7, which puts the right edge of an
        // 85-column page at 78. The reader takes the 3 off again: 75 columns from 10200 leave
        // 1200. Signed arithmetic lets a narrow margin go below zero and then be raised to 1.
        int32_t left = thx_word(0) / TH_COLUMN, right = thx_word(2) / TH_COLUMN - 3;
        s->pending.left_margin = (uint16_t)(left < 1 ? 1 : left);
        s->pending.right_margin = (uint16_t)(right < 1 ? 1 : right);
        s->flags |= THX_RULER_PENDING;
        break;
    }
    case TK_PAGEFMT_TAB_SET: tab_set(); break;
    case TK_PAGEFMT_TB_MARGINS:
        // The vertical margins leave the state only through the header, so values arriving after
        // it do not reach the file.
        s->top_margin = thx_word(0) / TH_LINE;
        s->bottom_margin = thx_word(2) / TH_LINE;
        break;
    case TK_PAGEFMT_JUSTIFY:
        // Other alignments count as justification off.
        s->justify_wanted = thx_cc->token->data[0] == JUSTIFY_FULL ? 1 : 0;
        s->flags |= THX_JUSTIFY_PENDING;
        break;
    case TK_PAGEFMT_PAGE_SIZE:
        s->page_height = thx_word(0) / TH_LINE;
        s->page_width = thx_word(2) / TH_COLUMN;
        break;
    default: break;
    }
}

static uint16_t data_length(void)
{
    // Callers read from index 1 up to and including this length, so the last index must itself lie
    // inside the buffer.
    uint16_t n = thx_cc->token->length;
    return n > TOKEN_BUFFER_SIZE - 1 ? (uint16_t)(TOKEN_BUFFER_SIZE - 1) : n;
}

// "*j NAME*": the name up to its terminating zero, so the reader reads back the same name.
static void include_file(void)
{
    end_paragraph();
    put_byte('*');
    put_byte('j');
    put_byte(' ');
    const uint8_t* d = thx_cc->token->data;
    uint16_t n = data_length();
    if (n > sizeof(SubdocRecord::file_name)) n = sizeof(SubdocRecord::file_name);
    // The name starts at index 1. A '*' is left out because it would end the command early.
    for (uint16_t i = 1; i <= n && d[i]; i++)
        if (d[i] >= ' ' && d[i] != '*' && d[i] < 0x80) put_byte(d[i]);
    put_byte('*');
}

static void paragraph_number(void)
{
    thx_open_line();
    const uint8_t* d = thx_cc->token->data;
    uint16_t n = data_length();
    for (uint16_t i = 1; i <= n && !kit_status();) {
        // An extended character is 0xC0, number, set and usually a closing 0xC0, so four bytes are
        // consumed, or three without the closing one. If fewer than two bytes follow, the 0xC0 is
        // put as an ordinary character.
        if (d[i] == 0xC0 && i + 2 <= n) {
            put_ext_char(d[i + 2], d[i + 1]);
            i += 3;
            if (i <= n && d[i] == 0xC0) i++;
            continue;
        }
        if (d[i]) put_char(d[i]);
        i++;
    }
}

static void printer_command(void)
{
    const uint8_t* d = thx_cc->token->data;
    if (d[0] != 0) return;
    thx_open_line();
    put_byte('*');
    put_byte('p');
    put_byte(' ');
    uint16_t n = data_length();
    for (uint16_t i = 1; i <= n; i++) {
        uint8_t b = d[i];
        // Codes in angle brackets become a comma list: "<27><69>" goes out as "27,69,". Like the
        // dropped '*', bytes the command cannot carry are passed over.
        if (b == '<' || b < ' ' || b == '*' || b >= 0x80) continue;
        put_byte(b == '>' ? (uint8_t)',' : b);
    }
    put_byte('*');
}

static void table_token(uint8_t sub)
{
    const PageDefaults* pd = thx_cc->defaults ? thx_cc->defaults->page_defaults : nullptr;
    // Without page defaults no option is set, so a sub-code of 0 ends the paragraph and a higher
    // one adds an empty line.
    uint8_t options = pd ? pd->convert_options : 0;
    if (sub >= 1) {
        if (options & 0x08) {
            page_break();
        } else {
            end_paragraph();
            empty_line();
        }
        return;
    }
    if (options & 0x04) {
        thx_open_line();
        for (int i = 0; i < 5; i++) put_byte(' ');
        thx()->column += 5;
    } else {
        end_paragraph();
    }
}

static void blank_lines(uint16_t count)
{
    // A count of 0 writes nothing. Both callers end the paragraph first, which leaves no line open
    // for the empty ones to cut into.
    for (uint16_t i = 0; i < count && !kit_status(); i++) empty_line();
}

static void function(uint8_t code, uint8_t sub)
{
    ThExportState* s = thx();
    const uint8_t* d = thx_cc->token->data;
    switch (code) {
    case TK_JUSTIFY_ON:
    case TK_JUSTIFY_OFF:
        // Only noted here; the command waits for the next output, so several switches in a row
        // come down to the last.
        s->justify_wanted = code == TK_JUSTIFY_ON;
        s->flags |= THX_JUSTIFY_PENDING;
        break;
    case TK_HARD_RETURN_SOFT_PAGE: end_paragraph(); break;
    // A deletable return broke a word the line had no room for: the word goes on, on this line.
    case TK_DELETABLE_RETURN:
    case TK_DELETABLE_RETURN_PAGE: break;
    case TK_INVISIBLE_RETURN:
    case TK_INVISIBLE_RETURN_EOL:
    case TK_INVISIBLE_RETURN_EOP: s->flags |= THX_LINE_PENDING; break;  // keeps the words apart
    case TK_HARD_SPACE:
        thx_open_line();
        // Two bytes for one column; the second belongs to the mark and is not a character.
        put_byte(TH_HARD_SPACE);
        put_byte(0xC0);
        thx()->column++;
        break;
    // A hyphen where the source wrapped its line stays within the word: a line break after it would
    // split the word for every reader. A soft hyphen there is not shown at all.
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP:
        thx_open_line();
        put_byte('-');
        thx()->column++;
        break;
    case TK_EXT_CHAR: put_ext_char(d[1], d[0]); break;
    case TK_TAB: {
        thx_open_line();
        spaces_past(column_byte((uint16_t)((const TabData*)d)->target));
        break;
    }
    case TK_INDENT:
        thx_open_line();
        // Stored before the spaces are put, so that lines opened later in this paragraph repeat
        // it.
        thx()->indent_column = column_byte((uint16_t)((const IndentData*)d)->indent);
        spaces_past(thx()->indent_column);
        break;
    case TK_ATTR_ON: s->attrs |= attr_bit(d[0]); break;
    case TK_ATTR_OFF: s->attrs &= (uint8_t)~attr_bit(d[0]); break;
    case TK_HYPH_ALT_CHAR: {
        // The lowest bit of the first byte picks which of the two characters is shown. Its word
        // has the set in the high byte and the number in the low one, and zero shows nothing.
        uint16_t ch = (d[0] & 1) ? thx_word(3) : thx_word(1);
        if (ch) put_ext_char((uint8_t)(ch >> 8), (uint8_t)ch);
        break;
    }
    case TK_GROUP_PAGEFMT: page_format(sub); break;
    case TK_GROUP_HF:
        if (sub <= TK_HF_FOOTER_B) thx_open_capture(sub);
        break;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_SUBDOC) include_file();
        break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_PARANUM) paragraph_number();
        break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_PRINTER_CMD) printer_command();
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_token(sub); break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            end_paragraph();
            // The space before is written at once, 400 units making two lines; the space after is
            // kept until the next hard return.
            blank_lines(thx_word(0) / TH_LINE);
            thx()->blank_lines_after = thx_word(2) / TH_LINE;
        }
        break;
    default: break;
    }
}

// These tokens only change state or start a capture, so they may come before the header and still
// shape it. A token outside this list forces the header out, with the settings as they stand then.
static bool header_token(uint8_t code)
{
    return code == TK_JUSTIFY_ON || code == TK_JUSTIFY_OFF || code == TK_ATTR_ON || code == TK_ATTR_OFF ||
           code == TK_GROUP_PAGEFMT || code == TK_GROUP_DEF || code == TK_GROUP_HF;
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    const TokenRecord* t = cc->token;
    uint8_t code = t->code, sub = t->sub_code;
    // Only group tokens from TK_GROUP_HF on open or close a region the kit drops: the others need
    // its look only inside one.
    if ((code >= TK_GROUP_HF || (thx()->kit.flags & SOK_SUPPRESS)) && skip_region_counted(&thx()->regions, code, sub))
        return kit_status();
    // Counted before boxes are dropped below, and held at 0xFFFF instead of wrapping to a small
    // number.
    if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION && thx()->equation_tokens < 0xFFFF) thx()->equation_tokens++;
    switch (code) {
    case TK_GROUP_FONT:
    case TK_GROUP_SET:
    case TK_GROUP_AUX:
    case TK_GROUP_NOTE:
    case TK_GROUP_BOX:
    case TK_GROUP_STYLE:
    case TK_GROUP_DOC: return kit_status();
    default: break;
    }
    ThExportState* s = thx();
    // Text inside a header or footer must not force the header out, because its fields are still
    // being filled.
    if (!(s->flags & (THX_HEADER_WRITTEN | THX_CAPTURING)) && !header_token(code)) thx_write_header();
    if (thx()->flags & THX_CAPTURING) {
        thx_capture();
        return kit_status();
    }
    s = thx();
    if (code == TK_TEXT) {
        write_text();
    } else if (code == TK_HARD_RETURN) {
        end_paragraph();
        // Spacing owed by the paragraph mark is paid once, after the return has closed the line,
        // and then cleared.
        blank_lines(thx()->blank_lines_after);
        thx()->blank_lines_after = 0;
    } else if (code == TK_HARD_PAGE) {
        page_break();
    } else if (code == TK_SOFT_RETURN || code == TK_SOFT_PAGE) {
        // The open line keeps its soft type byte, and a second soft break in a row adds no line.
        s->flags |= THX_LINE_PENDING;
    } else if (code >= TK_RESERVED_7F) {
        if (s->flags & THX_HEADER_WRITTEN) {
            // Page format tokens do not flush, so margins and tabs sent one after the other end up
            // in a single change of ruler.
            if ((s->flags & THX_RULER_PENDING) && code != TK_GROUP_PAGEFMT) flush_ruler();
            if ((thx()->flags & THX_JUSTIFY_PENDING) && code != TK_JUSTIFY_ON && code != TK_JUSTIFY_OFF &&
                code != TK_GROUP_PAGEFMT)
                write_justification();
        }
        function(code, sub);
    }
    return kit_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    // A document without body tokens still gets its header, which the patches below rely on.
    if (!(thx()->flags & THX_HEADER_WRITTEN)) thx_write_header();
    thx_write_ruler();
    thx_write_empty_record();
    put_byte(TH_END);
    uint32_t end = tell_output();
    ThExportState* s = thx();
    Status st = poke_output_word(TH_BODY_LINES, s->line_count);
    // Taken after the end byte, so that byte is counted: a file of 1124 bytes gives 100. Only the
    // low 16 bits are kept.
    if (!st) st = poke_output_word(TH_BODY_LENGTH, (uint16_t)(end - 1024));
    if (!st && (s->flags & THX_WIDE)) poke_output_byte(TH_WIDE_RULER, 1);
    report_region_losses(cc, &thx()->regions);
    report_equations_as_text(cc, thx()->equation_tokens);
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    // Allocated before bind, since the kit's part lies inside this block.
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(ThExportState)));
    if (st) return st;
    bind(cc);
    ThExportState* s = thx();
    // The pending line makes the first output write a type byte, and the pending justification is
    // settled at the first text or function.
    s->flags = THX_LINE_PENDING | THX_JUSTIFY_PENDING;
    s->justify_wanted = 1;
    s->ruler.left_margin = 10;
    s->ruler.right_margin = 7;
    s->page_width = 85;
    s->page_height = 66;
    s->top_margin = s->bottom_margin = 6;
    s->header_left = s->footer_left = 10;
    s->header_right = s->footer_right = 75;
    s->ruler.left_count = 12;
    // Stops at columns 15, 20 and so on up to 70.
    for (uint8_t i = 0; i < 12; i++) s->ruler.left[i] = (uint8_t)(15 + 5 * i);
    // Needed because thx_write_header copies pending over ruler; defaults set in ruler alone would
    // be lost there.
    s->pending = s->ruler;
    // Index 0 of a capture field is its length byte, so text starts at 1.
    s->capture_count = 1;
    return ST_OK;
}
