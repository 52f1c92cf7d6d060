// dotline_export_layout.cpp - double-dot command-line export: the layouts met ("..LAYOUT" lines and
// the trailer's records), headers and footers captured line by line, and the trailer itself.
#include <string.h>

#include "dotline_export.h"
#include "token_records.h"
#include "tokens.h"


// Numbers the layouts met, turns captured headers and footers into command lines, and ends the
// document with its trailer. A layout is compared as a whole DotLayout, and its place in the
// state's table gives both its number in a "..LAYOUT" line and the place of its record. Captured
// text goes out a line at a time, and the counts of those lines later move the first and last text
// lines in the records. The trailer therefore has to come last, when the table and the counts are
// final.
static void current(DotLayout* l)
{
    const DotExportState* st = dotline_out_state();
    memset(l, 0, sizeof *l);
    l->line_height = st->line_height;
    l->spacing = st->spacing;
    l->left_margin = st->left_margin;
    l->right_edge = st->right_margin;
    memcpy(l->tabs, st->tabs, sizeof l->tabs);
    memcpy(l->tab_kinds, st->tab_kinds, sizeof l->tab_kinds);
    l->outdent = st->outdent;
    l->zone = st->zone;
    l->justification = st->justification;
}

// Finds the layout in force among the records, adding it while there is room; -1 when it is new
// and the records are full.
static int find_or_add(void)
{
    // The byte compare below works because current() zeroes the packed struct first: equal
    // settings give equal bytes, with no padding to differ.
    DotLayout now;
    current(&now);
    DotExportState* st = dotline_out_state();
    for (uint8_t i = 0; i < st->layout_count; i++)
        if (memcmp(&st->layouts[i], &now, sizeof now) == 0) return i;
    if (st->layout_count >= DOT_MAX_LAYOUTS) return -1;
    st->layouts[st->layout_count] = now;
    return st->layout_count++;
}

void dotline_out_layout_line(void)
{
    int found = find_or_add();
    DotExportState* st = dotline_out_state();
    // With the table full, found is -1: no line is written and the text stays under the layout
    // already in force.
    if (found >= 0 && found != st->current_layout) {
        dotline_out_text("..LAYOUT ");
        char digits[4] = {0, 0, 0, 0};
        int number = found + 1, n = 0;
        // Numbers count from 1, so index 9 is written as "10"; two digits are enough for a table
        // of 15.
        if (number >= 10) digits[n++] = (char)('0' + number / 10);
        digits[n++] = (char)('0' + number % 10);
        dotline_out_text(digits);
        // n still holds the digit count, so the number is padded to three places: "1" gets two
        // blanks, "10" one.
        for (; n < 3; n++) dotline_out_raw(' ');
        dotline_out_crlf();
        dotline_out_state()->current_layout = (uint8_t)found;
    }
    st = dotline_out_state();
    st->bits &= (uint8_t)~DOTLINE_OUT_LAYOUT_CHANGED;
    // The outdent serves one layout line: cleared here even when no line was written, it is 0 in
    // the next comparison unless it is set again.
    st->outdent = 0;
}

// ---- headers and footers --------------------------------------------------------------------

static bool is_footer(void) { return dotline_out_state()->capture_slot >= 2; }
static uint8_t* buffer(void) { return is_footer() ? dotline_out_state()->footer_buffer : dotline_out_state()->header_buffer; }

// Bytes beyond the 512 of the buffer are dropped, so a long line is cut rather than running into
// the next field.
static void add(uint8_t b)
{
    DotExportState* st = dotline_out_state();
    if (st->capture_length < DOTLINE_OUT_CAPTURE_SIZE) buffer()[st->capture_length++] = b;
}

// Line numbers in these commands have a fixed width of two digits, so larger values are held at
// 99.
static void two_digits(uint16_t v)
{
    if (v > 99) v = 99;
    dotline_out_raw((uint8_t)('0' + v / 10));
    dotline_out_raw((uint8_t)('0' + v % 10));
}

// One captured line as a "..head" or "..foot" line.
static void write_captured(void)
{
    DotExportState* st = dotline_out_state();
    uint8_t occurrence = st->capture_occurrence;
    if (occurrence == HF_DISCONTINUE) return;
    // A command must begin its own line, so text still open on the current line is ended first.
    if (!(st->bits & DOTLINE_OUT_LINE_START)) dotline_out_hard_line_end();
    st = dotline_out_state();
    uint8_t* counts = is_footer() ? st->footer_counts : st->header_counts;
    // Picks the counter: 0 for all pages, 1 for odd, 2 for even.
    uint8_t which = occurrence == HF_ODD_PAGES ? 1 : occurrence == HF_EVEN_PAGES ? 2 : 0;
    uint16_t line;
    if (is_footer()) {
        // Footers are numbered from the first line below the text: 66 page lines with 6 at the
        // bottom give 60, then 61 for the next one.
        line = (uint16_t)(st->page_lines > st->bottom_lines ? st->page_lines - st->bottom_lines : 0);
        dotline_out_text("..foot");
    } else {
        line = (uint16_t)(st->first_line ? st->first_line - 1 : 0);
        dotline_out_text("..head");
    }
    // Odd or even lines come after the lines shared by all pages. With base 6, one shared line and
    // one odd line already written, the next odd line is 8. The counter goes up only after its old
    // value has been used.
    line = (uint16_t)(line + counts[0] + (which ? counts[which] : 0));
    if (counts[which] < 0xFF) counts[which]++;
    two_digits(line);
    if (occurrence == HF_ODD_PAGES) dotline_out_raw('o');
    else if (occurrence == HF_EVEN_PAGES) dotline_out_raw('e');
    st = dotline_out_state();
    uint8_t align = st->capture_align;
    dotline_out_raw(align == 2 ? 'c' : align == 3 ? 'r' : align == 4 ? 'm' : 'l');
    st = dotline_out_state();
    for (uint16_t i = 0; i < st->capture_length; i++) dotline_out_raw(buffer()[i]);
    dotline_out_raw(DOT_PARAGRAPH_END);
    dotline_out_crlf();
    st = dotline_out_state();
    st->capture_length = 0;
    st->capture_align = 0;
    st->bits |= DOTLINE_OUT_LINE_START;
    st->column = st->ruler_start;
}

// Works as a toggle: one call opens a capture, the next closes it. The slot and occurrence noted
// at opening decide where the closing call writes what is left.
void dotline_out_capture(uint8_t sub_code)
{
    DotExportState* st = dotline_out_state();
    if (st->bits & DOTLINE_OUT_CAPTURING) {
        // Text without a return at its end is still waiting in the buffer and would be lost here;
        // an empty buffer produces no line.
        if (st->capture_length) write_captured();
        dotline_out_state()->bits &= (uint8_t)~(DOTLINE_OUT_CAPTURING | DOTLINE_OUT_CENTERING);
        return;
    }
    st->capture_slot = sub_code;
    st->capture_occurrence = dotline_out_data()[0];
    st->capture_length = 0;
    st->capture_align = 0;
    uint8_t* counts = sub_code >= 2 ? st->footer_counts : st->header_counts;
    // The shared count restarts for the A slot alone, so lines from the other slot are numbered
    // after those of A.
    if (sub_code == TK_HF_HEADER_A || sub_code == TK_HF_FOOTER_A) counts[0] = 0;
    if (st->capture_occurrence == HF_ODD_PAGES) counts[1] = 0;
    if (st->capture_occurrence == HF_EVEN_PAGES) counts[2] = 0;
    st->bits |= DOTLINE_OUT_CAPTURING;
}

// Turns one token met during a capture into buffer bytes; returns write the line, and codes not
// listed are ignored.
void dotline_out_capture_step(uint8_t code, uint8_t sub_code)
{
    DotExportState* st = dotline_out_state();
    if (st->capture_occurrence == HF_DISCONTINUE) return;
    const TokenRecord* t = dotline_out_cc->token;
    switch (code) {
    case TK_TEXT:
        for (uint16_t i = 0; i < t->length && i < TOKEN_BUFFER_SIZE; i++) {
            uint8_t b = t->data[i];
            // The buffer takes printable ASCII from text tokens; any other byte becomes a blank
            // and keeps its place.
            add(b >= 0x20 && b < 0x7F ? b : (uint8_t)' ');
        }
        break;
    case TK_HARD_RETURN:
    case TK_SOFT_RETURN:
        if (st->bits & DOTLINE_OUT_CENTERING) {
            st->bits &= (uint8_t)~DOTLINE_OUT_CENTERING;
            // The centre mark ends the centred text, so it is added just before the line goes out.
            add(DOT_CENTER);
        }
        // Written even when the buffer is empty, so a blank header line still uses up a line
        // number.
        write_captured();
        break;
    case TK_TAB: {
        uint8_t k = (uint8_t)(t->data[0] & TAB_KIND_MASK);
        if (k == TAB_CENTER_MARGINS) {
            if (st->capture_length == 0) {
                st->capture_align = 2;
            } else {
                // Text already stands to the left, so the line becomes mixed and a bar parts the
                // pieces.
                st->capture_align = 4;
                add('|');
            }
        } else if (k == TAB_FLUSH_RIGHT) {
            if (st->capture_length == 0) {
                st->capture_align = 3;
            } else {
                // Two bars leave the middle piece empty: "A", flush right, "C" gives "A||C". After
                // a centred piece the line is already mixed, and one bar gives "A|B|C".
                if (st->capture_align != 4) add('|');
                dotline_out_state()->capture_align = 4;
                add('|');
            }
        } else {
            add(' ');
        }
        break;
    }
    case TK_GROUP_PAGEFMT:
        if (sub_code == TK_PAGEFMT_JUSTIFY) st->capture_align = t->data[0];
        break;
    case TK_PAGE_NUMBER:
    case TK_CTRL_0E:
        add('#');
        add('#');
        break;
    case TK_GROUP_DISP:
        if (sub_code == TK_DISP_PAGENUM) {
            add('#');
            add('#');
        }
        break;
    case TK_EXT_CHAR: {
        uint8_t c = dotline_out_char_byte(t->data[0], t->data[1]);
        // Bytes from 0x80 up need the prefix before them. A character with no code-page byte goes
        // in as 0, which is DOT_HARD_SPACE.
        if (c >= 0x80) add(DOT_CHAR_PREFIX);
        add(c);
        break;
    }
    case TK_HYPHEN:
    case TK_HYPHEN_EOL: add('-'); break;
    case TK_HARD_SPACE: add(' '); break;
    default: break;
    }
}

// ---- the trailer ----------------------------------------------------------------------------

// The write position, gathered bytes included.
static uint32_t position(void) { return tell_output(); }

// Writes exactly DOT_RULER_SIZE bytes, one per column counted from the ruler start. The stops must
// ascend and end with 0, since next only moves forward. Where marks share a column, the left
// margin wins, then a stop, the zone and the right margin.
static void ruler(const DotLayout* l)
{
    const DotExportState* st = dotline_out_state();
    int32_t w = st->ruler_start;
    // right_edge holds the right margin in columns here: page width 85, margin 10 and ruler start
    // 0 put the mark at 75.
    int32_t right = (int32_t)st->page_width - (int32_t)l->right_edge - w;
    uint16_t next = 0;
    for (int32_t j = 0; j < DOT_RULER_SIZE; j++) {
        uint8_t b = DOT_RULER_PLAIN;
        while (next < DOT_MAX_TABS && l->tabs[next] && (int32_t)l->tabs[next] - w < j) next++;
        if (j == (int32_t)l->left_margin - w) {
            b = DOT_RULER_LEFT;
        } else if (next < DOT_MAX_TABS && l->tabs[next] && (int32_t)l->tabs[next] - w == j) {
            // The outdent mark is for the first stop, and only when it lies left of the left
            // margin.
            b = next == 0 && l->outdent && j < (int32_t)l->left_margin - w ? DOT_RULER_OUTDENT : DOT_RULER_TAB;
        } else if (l->zone && j == right - l->zone) {
            b = DOT_RULER_ZONE;
        } else if (j == right) {
            b = DOT_RULER_RIGHT;
        }
        write_out_byte(b);
    }
}

void dotline_out_write_trailer(void)
{
    DotExportState* st = dotline_out_state();
    if (!(st->bits & DOTLINE_OUT_LINE_START)) {
        dotline_out_raw(DOT_PARAGRAPH_END);
        dotline_out_crlf();
    }
    if (dotline_out_state()->layout_count == 0) find_or_add();  // even an empty document says its layout
    write_out_byte(DOT_END);
    write_out_byte(DOT_END);
    dotline_out_text("LAYOUT 000");
    dotline_out_crlf();
    // Writes at least one end mark, so a position already on a multiple of 128 gets a whole block
    // more. The status test ends the loop when output fails.
    do {
        write_out_byte(DOT_END);
    } while (position() % DOT_BLOCK && !output_status());
    st = dotline_out_state();
    uint8_t count = st->layout_count;
    // Three layouts give 3 * 312 + 2 = 938.
    write_out_word_lsb((uint16_t)(count * DOT_RECORD_SIZE + 2));
    write_out_byte(2);
    write_out_byte(count);
    // Header and footer lines push the text's first and last lines inward.
    uint8_t header_lines = (uint8_t)(st->header_counts[0] + (st->header_counts[1] > st->header_counts[2]
                                                                  ? st->header_counts[1] : st->header_counts[2]));
    uint8_t footer_lines = (uint8_t)(st->footer_counts[0] + (st->footer_counts[1] > st->footer_counts[2]
                                                                  ? st->footer_counts[1] : st->footer_counts[2]));
    // One shared, two odd and one even header line make 3, so a first_line of 7 becomes 10; values
    // above 255 are held there.
    uint16_t first = (uint16_t)(st->first_line + header_lines);
    uint16_t bottom = (uint16_t)(st->bottom_lines + footer_lines);
    uint8_t first_line = first > 255 ? (uint8_t)255 : (uint8_t)first;
    uint8_t last_line = st->page_lines > bottom ? (uint8_t)(st->page_lines - bottom) : (uint8_t)0;
    // The writes below must add up to 312 bytes and keep the DOTR_ offsets: 40 before the ruler,
    // 250 of ruler, 22 after it.
    for (uint8_t i = 0; i < count && !output_status(); i++) {
        const DotLayout* l = &dotline_out_state()->layouts[i];
        write_out_word_lsb(1);
        write_out_word_lsb(1);
        write_out_byte(0);
        write_out_byte(dotline_out_state()->page_lines);
        // Height 200 gives 6 lines per inch; a height of 0 is taken as DOT_LINE to avoid dividing
        // by zero.
        write_out_byte((uint8_t)(1200 / (l->line_height ? l->line_height : (uint16_t)DOT_LINE)));
        write_out_byte((uint8_t)l->spacing);
        for (int z = 0; z < 3; z++) write_out_byte(0);
        write_out_byte((uint8_t)dotline_out_state()->ruler_start);
        for (int z = 0; z < 5; z++) write_out_byte(0);
        for (int z = 0; z < 3; z++) write_out_word_msb(1);
        write_out_byte(first_line);
        write_out_byte(last_line);
        for (int z = 0; z < 5; z++) write_out_byte(0);
        write_out_byte('?');
        write_out_byte(l->justification);
        for (int z = 0; z < 6; z++) write_out_byte(0);
        write_out_word_lsb(DOT_RULER_SIZE);
        ruler(l);
        write_out_byte(first_line);
        write_out_byte((uint8_t)l->left_margin);
        for (int z = 0; z < 20; z++) write_out_byte(0);
    }
    // From position 1000 the zeros run to 1026, and the 126 end marks then finish at 1152, again a
    // multiple of 128.
    uint32_t end = (position() + DOT_BLOCK - 1) / DOT_BLOCK * DOT_BLOCK + 2;
    while (position() < end && !output_status()) write_out_byte(0);
    for (int i = 0; i < 126; i++) write_out_byte(DOT_END);
}
