// dca_export_units.cpp - dca_export: format units (primary and format change), their parameters,
// the numbering definition, header and footer parameters and the in-text format change.
#include "dca_export.h"

// Format-unit parameters go straight to the output; the in-text change goes the routed way.
static bool s_direct;
// These helpers let write_line_format_body serve both a format unit and the in-text change. The
// flag keeps its last value, so the unit, header and footer writers and the in-text change each
// set it before output through the helpers.
static void out_byte(uint8_t b)
{
    if (s_direct) dcaout_out_byte(b);
    else dcaout_put(b);
}
static void out_word(uint16_t w)
{
    if (s_direct) dcaout_out_word(w);
    else dcaout_word(w);
}
static void out_bytes(std::initializer_list<uint8_t> list)
{
    for (uint8_t b : list) out_byte(b);
}

// Turns stop positions into 1-based columns counted from the left margin, rounded down: with
// margin 1200 and width 120, a stop at 1800 gives 600 / 120 + 1 = 6. Stops left of the margin are
// dropped, so the result can hold fewer stops than the tab set. Run it before a writer, since the
// length fields rely on tab_count.
void recompute_tab_columns(void)
{
    DcaExportState* s = dcaout();
    uint16_t w = s->char_width ? s->char_width : 120;
    uint8_t n = 0;
    for (int i = 0; i < TABSET_STOPS; i++) {
        uint16_t pos = s->tab_pos[i];
        if (pos == TABSET_NO_STOP) break;
        if (pos < s->left_margin) continue;
        uint8_t byte = s->tab_kind[i / 2];
        // Two kinds share a byte: even stops take the high nibble, odd stops the low one.
        uint8_t kind = (uint8_t)(((i & 1) ? byte : byte >> 4) & TABSTOP_KIND_MASK);
        static const uint8_t k_code[3] = {0, 3, 4};
        s->tab_columns[n] = (uint16_t)((pos - s->left_margin) / w + 1);
        s->tab_codes[n] = kind == TABSTOP_DECIMAL ? s->align_code : k_code[kind];
        n++;
    }
    s->tab_count = n;
}

// Letter case matters: 'A' gives 2, 'a' gives 4. Any other byte gives 0, and build_numbering still
// writes the level.
static uint8_t style_code(uint8_t c)
{
    switch (c) {
    case 'I': return 1;
    case 'A': return 2;
    case '1': return 5;
    case 'a': return 4;
    case 'i': return 3;
    default: return 0;
    }
}

// Writes two entries for each level, type 5 for the prefix and 7 for the suffix. An entry's first
// byte counts itself: 5 without a character, 6 with one. The whole takes 80 to 96 bytes, so the
// byte-sized count cannot overflow.
void build_numbering(void)
{
    DcaExportState* s = dcaout();
    uint8_t* d = s->numbering_def;
    uint8_t n = 0;
    for (int level = 1; level <= 8; level++) {
        uint8_t p = s->numbering[3 * (level - 1)], st = s->numbering[3 * (level - 1) + 1],
                x = s->numbering[3 * (level - 1) + 2];
        uint8_t f = (s->numbering_flags >> (level - 1)) & 1;
        // A '.' prefix is passed on as the flag in both entries, not as a character of its own.
        if (p == '.') f = 1;
        uint8_t code = style_code(st);
        bool prefix = p != ' ' && p != 0 && p != '.';
        d[n++] = prefix ? 6 : 5;
        d[n++] = 5;
        d[n++] = (uint8_t)level;
        d[n++] = code;
        d[n++] = f;
        if (prefix) d[n++] = set0_byte(p);
        bool suffix = x != ' ';
        d[n++] = suffix ? 6 : 5;
        d[n++] = 7;
        d[n++] = (uint8_t)level;
        d[n++] = code;
        d[n++] = f;
        if (suffix) d[n++] = set0_byte(x);
    }
    s->numbering_length = n;
}

static uint16_t larger(uint16_t a, uint16_t b) { return a > b ? a : b; }

// Sets last_baseline as well as writing it; write_hf_parameters later places the footer from that
// value. Room is kept for the taller of the two header slots and of the two footer slots.
static void page_layout_parameter(void)
{
    DcaExportState* s = dcaout();
    uint16_t first = (uint16_t)(s->top_margin + s->line_height + larger(s->hf_height[0], s->hf_height[1]));
    // The sum is 32 bits wide so that it cannot wrap before the comparison; margins that use up
    // the page give 0.
    uint32_t used = (uint32_t)s->bottom_margin + larger(s->hf_height[2], s->hf_height[3]);
    s->last_baseline = s->page_depth > used ? (uint16_t)(s->page_depth - used) : 0;
    out_bytes({0x00, 0x13, DCA_CLASS_PAGE, DCA_PAGE_LAYOUT, 0x00, 0, 0, 0, 0});
    out_word(s->page_width);
    out_word(s->page_depth);
    out_word(first);
    out_word(first);
    out_word(dcaout()->last_baseline);
}

// Must emit exactly 32 bytes, because both callers state the length beforehand: 0x25 is 5 + 32 in
// the format unit, and 0x22 is 2 + 32 in the in-text sequence.
void write_line_format_body(void)
{
    DcaExportState* s = dcaout();
    out_bytes({0x00, 0x00});
    out_word(s->font_id);
    out_word(units_out(s->char_width));
    out_byte(s->font_type);
    out_bytes({0x01, 0x51, 0x01, 0x00});
    out_word(units_out(s->left_margin));
    // The right margin is sent as a position from the left page edge, or 0 when the margin is as
    // wide as the page or wider.
    out_word(s->page_width > s->right_margin ? (uint16_t)(s->page_width - s->right_margin) : 0);
    out_word(s->line_height);
    out_byte(s->spacing);
    out_bytes({0x01, 0x00});
    out_byte(s->hyph_zone);
    out_bytes({0x00, 0x64});
    out_byte(s->justify);
    out_byte(s->line_num_mode);
    out_bytes({0x00, 0x00, 0x00});
    out_byte(s->colour);
    out_byte(0x00);
    // The division comes first, so sizes round down to steps of 50: 1200 and 1225 both give 480.
    out_word((uint16_t)(s->point_size / 50 * 20));
    s = dcaout();
    // write_in_text_change compares this with the current column to tell whether the line has
    // already begun.
    s->left_columns = s->left_margin / (s->char_width ? s->char_width : 120);
}

static void line_format_parameter(void)
{
    out_bytes({0x00, 0x25, DCA_CLASS_LINE, DCA_LINE_FORMAT, 0x00});
    write_line_format_body();
}

static void tab_parameter(void)
{
    DcaExportState* s = dcaout();
    // Seven fixed bytes plus a code and a column word for each stop: two stops give 13.
    out_word((uint16_t)(7 + 3 * s->tab_count));
    out_bytes({DCA_CLASS_LINE, DCA_LINE_TABS, 0x00, 0x00, 0x00});
    for (int i = 0; i < s->tab_count; i++) {
        out_byte(dcaout()->tab_codes[i]);
        out_word(dcaout()->tab_columns[i]);
    }
}

static void marker_parameter(void) { out_bytes({0x00, 0x0A, DCA_CLASS_MARKER, 0x02, 0x00, 1, 1, 1, 1, 1}); }

void write_primary_unit(void)
{
    s_direct = true;
    // Must precede the length fields below, which include numbering_length.
    build_numbering();
    DcaExportState* s = dcaout();
    out_bytes({0x00, 0x05, DCA_CLASS_BEGIN, DCA_BEGIN_DOCUMENT, 0x00});
    // 89 is the introducer 5, layout 19, line format 37, empty tab parameter 7, marker 10 and
    // numbering header 11. Two stops and 80 numbering bytes give 175. Header and footer parameters
    // follow outside this length.
    out_word((uint16_t)(89 + 3 * s->tab_count + s->numbering_length));
    out_bytes({DCA_CLASS_UNIT, DCA_UNIT_PRIMARY, 0x00});
    page_layout_parameter();
    line_format_parameter();
    tab_parameter();
    marker_parameter();
    s = dcaout();
    out_word((uint16_t)(11 + s->numbering_length));
    out_bytes({DCA_CLASS_DEFINE, DCA_DEFINE_NUMBERING, 0x00, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00});
    for (int i = 0; i < dcaout()->numbering_length; i++) out_byte(dcaout()->numbering_def[i]);
    dcaout()->flags_b |= FB_PRIMARY_WRITTEN;
    write_hf_parameters();
}

void write_change_unit(void)
{
    s_direct = true;
    DcaExportState* s = dcaout();
    bool number = s->page_number != 0;
    // 94 is 5 + 19 + 37 + 7 + 16 for line numbering + 10 for the marker; a page number adds 9.
    // Changing a parameter's size means changing this sum too.
    out_word((uint16_t)(94 + 3 * s->tab_count + (number ? 9 : 0)));
    out_bytes({DCA_CLASS_UNIT, DCA_UNIT_CHANGE, 0x00});
    page_layout_parameter();
    line_format_parameter();
    tab_parameter();
    s = dcaout();
    out_bytes({0x00, 0x10, DCA_CLASS_LINE, DCA_LINE_NUMBERING, 0x00, 0x02, 0x00});
    out_byte(s->line_num_flags & 0x1F);
    out_byte((s->line_num_flags & 0x20) ? 1 : 0);
    out_bytes({0x00, 0x01, 0x00, 0x01});
    // Bit 0x40 goes out inverted: set gives 0, clear gives 1.
    out_byte((s->line_num_flags & 0x40) ? 0 : 1);
    out_word(units_out(s->line_num_distance));
    if (number) {
        out_bytes({0x00, 0x09, DCA_CLASS_PAGE, DCA_PAGE_NUMBER, 0x00});
        out_word(dcaout()->page_number);
        out_bytes({0x00, 0x01});
        // Cleared once written, so that the next format change does not set the page number again.
        dcaout()->page_number = 0;
    }
    marker_parameter();
    write_hf_parameters();
}

static void hf_text(int slot)
{
    DcaExportState* s = dcaout();
    uint16_t length = s->hf_length[slot];
    out_word((uint16_t)(length + 5));
    out_bytes({DCA_CLASS_TEXT, s->hf_code[slot], 0x00});
    for (uint16_t i = 0; i < length; i++) out_byte(dcaout()->hf_buffer[slot][i]);
}

// Slots 0 and 1 are headers, 2 and 3 footers; a code of 0 marks an empty slot. Call it after the
// page layout has been written, as the footer position builds on last_baseline: 14000 with line
// height 240 gives 14480.
void write_hf_parameters(void)
{
    s_direct = true;
    DcaExportState* s = dcaout();
    s->hf_waiting = 0;
    if (s->hf_code[0] || s->hf_code[1]) {
        out_bytes({0x00, 0x08, DCA_CLASS_PAGE, DCA_PAGE_HEADER, 0x00, 0x00});
        out_word((uint16_t)(s->top_margin + s->line_height));
        s = dcaout();
        if (s->hf_code[0]) hf_text(0);
        s = dcaout();
        // The second header is left out when the first has code 1 or the same code, so no code is
        // written twice. Footers follow the same rule with code 4.
        if (s->hf_code[1] && s->hf_code[0] != 1 && s->hf_code[0] != s->hf_code[1]) hf_text(1);
    }
    s = dcaout();
    if (s->hf_code[2] || s->hf_code[3]) {
        out_bytes({0x00, 0x08, DCA_CLASS_PAGE, DCA_PAGE_FOOTER, 0x00, 0x00});
        out_word((uint16_t)(2 * s->line_height + s->last_baseline));
        s = dcaout();
        if (s->hf_code[2]) hf_text(2);
        s = dcaout();
        if (s->hf_code[3] && s->hf_code[2] != 4 && s->hf_code[2] != s->hf_code[3]) hf_text(3);
    }
}

// Sends either a short font control or the complete line format with its tabs. Both paths clear
// FA_LINE_CHANGE, so the change is not left pending.
void write_in_text_change(void)
{
    DcaExportState* st = dcaout();
    if ((st->flags_b & FB_FONT_ONLY) && st->column != st->left_columns) {
        // A font change inside a line is a set-font control: an in-text format change would end
        // the line there and part the words around it.
        st->flags_b &= (uint8_t)~FB_FONT_ONLY;
        st->flags_a &= (uint8_t)~FA_LINE_CHANGE;
        // The length 7 counts itself, the function, two words and the font type.
        dcaout_bytes({0x2B, 0xD1, 0x07, 0x05});
        dcaout_word(st->font_id);
        dcaout_word(units_out(dcaout()->char_width));
        dcaout_put(dcaout()->font_type);
        return;
    }
    s_direct = false;
    dcaout_bytes({0x2B, 0xD4, 0x02, 0x02, 0x2B, 0xD4, 0x22, 0x05});
    write_line_format_body();
    DcaExportState* s = dcaout();
    s->flags_b &= (uint8_t)~FB_SYMBOLS;
    dcaout_bytes({0x2B, 0xD2});
    // Counts itself, the two bytes after it and three for each stop: two stops give 9.
    dcaout_put((uint8_t)(3 * (s->tab_count + 1)));
    dcaout_bytes({0x01, 0x00});
    for (int i = 0; i < dcaout()->tab_count; i++) {
        dcaout_put(dcaout()->tab_codes[i]);
        dcaout_word(dcaout()->tab_columns[i]);
    }
    dcaout_bytes({0x2B, 0xD4, 0x02, 0x06});
    dcaout()->flags_a &= (uint8_t)~FA_LINE_CHANGE;
}
