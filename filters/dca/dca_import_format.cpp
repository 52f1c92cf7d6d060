// dca_import_format.cpp - dca_import: the format units and their parameters (page layout, line
// format, tab stops, line numbering, numbering definition, header and footer definitions).
#include "dca_import.h"

// The stop byte of the E5 01 / E5 04 that ended a format unit's parameters.
static uint8_t s_stop;

// Parameter bytes: never past the parameter's own length (reads there give 0).
static uint8_t field_byte(void)
{
    // The input is not touched once the count is used up, so a parameter shorter than expected
    // yields zeros and the next introducer stays unread.
    if (dca()->field_left <= 0) return 0;
    dca()->field_left--;
    return in_get_byte();
}

static uint16_t field_word(void)
{
    // High byte first, read in its own statement to fix the order of the two reads. A parameter
    // that ends between them gives a zero low byte: a lone 0x05 becomes 0x0500.
    uint16_t hi = field_byte();
    return (uint16_t)(hi << 8 | field_byte());
}

static void field_skip(int32_t n)
{
    DcaImportState* s = dca();
    // Cut to what the parameter still holds, so field_left cannot go negative and the skip cannot
    // run into the next parameter.
    if (n > s->field_left) n = s->field_left;
    if (n <= 0) return;
    s->field_left -= n;
    dca_skip(n);
}

// Parameters of a line format come from a field or from a D4 05 control sequence.
static bool s_from_sequence;
// These four let read_line_format and read_tabs serve both sources with one body; the flag is
// raised only while a read_sequence_ function runs.
static uint8_t p_byte(void) { return s_from_sequence ? seq_byte() : field_byte(); }
static uint16_t p_word(void) { return s_from_sequence ? seq_word() : field_word(); }
static int32_t p_left(void) { return s_from_sequence ? dca()->seq_left : dca()->field_left; }
static void p_skip(int32_t n)
{
    while (n-- > 0 && p_left() > 0 && dca_ok()) p_byte();
}

static void read_page_layout(DcaPageLayout* p, bool block_layout)
{
    // The block form lacks these four leading bytes; from width on, both forms have the same
    // order.
    if (!block_layout) field_skip(4);
    p->width = field_word();
    p->depth = field_word();
    p->first_baseline = field_word();
    p->first_baseline_2 = field_word();
    p->last_baseline = field_word();
    dca()->unit_flags |= UF_LAYOUT_READ;
}

void read_line_format(DcaLineFormat* f, int32_t* /*left_bytes*/, bool block_layout)
{
    // The reads below follow the byte order of the parameter, so none can be moved. The block form
    // differs by having no two-byte prefix here and one byte less before justify.
    if (!block_layout) p_skip(2);
    f->font_id = p_word();
    f->char_width = p_word();
    f->font_type = p_byte();
    p_skip(2);
    f->code_page = p_word();
    f->left = p_word();
    f->right = p_word();
    f->line_height = p_word();
    f->spacing = p_byte();
    f->flow = p_byte();
    p_skip(1);
    f->hyph_zone = p_byte();
    p_skip(block_layout ? 1 : 2);
    f->justify = p_byte();
    f->line_num_mode = p_byte();
    // The tail is optional. The colour needs four bytes (three skipped, one read) and the point
    // size three more; when they are absent, the format keeps the values it had before.
    if (p_left() >= 4) {
        p_skip(3);
        f->colour = p_byte();
        if (f->colour == 0xFF) f->colour = 0;
        if (p_left() >= 3) {
            p_skip(1);
            f->point_size = p_word();
        }
    }
}

// A position in 1/1440 inch from the file, clamped into a stop the token stream can carry.
static uint16_t stop_position(int64_t twips)
{
    // Clamped while still 64 bits wide, because the cast would wrap: 70000 would turn into 4464,
    // but is held at 0xFFF0.
    if (twips < 0) twips = 0;
    if (twips > 0xFFF0) twips = 0xFFF0;
    return convert_units((uint16_t)twips);
}

static void set_stop_kind(DcaLineFormat* f, int i, uint8_t kind)
{
    // Two kinds share a byte, the even stop in the high half: stop 2 is the high half of byte 1,
    // stop 3 the low half. The kind has to fit in four bits, and the neighbour's half is kept.
    uint8_t* b = &f->tab_kind[i / 2];
    *b = (i & 1) ? (uint8_t)((*b & 0xF0) | kind) : (uint8_t)((*b & 0x0F) | (kind << 4));
}

void read_tabs(DcaLineFormat* f, int32_t* /*left_bytes*/, bool block_layout)
{
    // The whole table is cleared first, so a list shorter than the previous one leaves no old
    // stops behind.
    for (int i = 0; i < DCA_TAB_STOPS; i++) f->tab_pos[i] = TABSET_NO_STOP;
    for (int i = 0; i < DCA_TAB_STOPS / 2; i++) f->tab_kind[i] = 0;
    uint8_t unit_flag = 0;
    // A field has one byte ahead of the unit flag, a sequence starts with the flag, and the block
    // form has neither, so its positions are taken as columns.
    if (p_left() > 2 && !block_layout) {
        if (!s_from_sequence) p_skip(1);
        unit_flag = p_byte();
    }
    int n = 0;
    // An entry is three bytes, a kind and a position word; one or two bytes left over at the end
    // are not read as a stop.
    while (p_left() > 2 && dca_ok()) {
        uint8_t kind = p_byte();
        uint16_t p = p_word();
        // Entries beyond the table are still consumed, but they store nothing and send no
        // alignment pair.
        if (n >= DCA_TAB_STOPS) continue;
        // Positions count from 1 at the left margin. With char_width 144 and left 1440, position
        // 11 is 10 * 144 + 1440 = 2880 as a column, but 10 + 1440 = 1450 when the flag is set.
        // Both values come from the line format, which therefore has to be read before the tabs.
        // Position 0 may go below zero, which stop_position raises to 0.
        int64_t twips = unit_flag == 0 ? ((int64_t)p - 1) * f->char_width + f->left : (int64_t)p - 1 + f->left;
        uint8_t stored = TABSTOP_LEFT;
        switch (kind) {
        case 0: break;
        case 1: send_align_pair('.', ','); stored = TABSTOP_DECIMAL; break;
        case 2: send_align_pair(',', '.'); stored = TABSTOP_DECIMAL; break;
        case 3: stored = TABSTOP_CENTER; break;
        case 4: stored = TABSTOP_RIGHT; break;
        default: send_align_pair(':', ','); stored = TABSTOP_DECIMAL; break;
        }
        f->tab_pos[n] = stop_position(twips);
        set_stop_kind(f, n, stored);
        n++;
    }
}

// Tabs and line format of a D4 02 change: the sequence's parameters are the source.
void read_sequence_line_format(DcaLineFormat* f)
{
    s_from_sequence = true;
    read_line_format(f, nullptr, (dca()->unit_flags & UF_BLOCK_MODE) != 0);
    // Lowered again at once, since a line format read from a field afterwards would otherwise take
    // its bytes from the sequence.
    s_from_sequence = false;
}

void read_sequence_tabs(DcaLineFormat* f)
{
    s_from_sequence = true;
    // Passed as false even in block mode, unlike the line format above: a sequence carries the
    // unit flag byte, and the block form of read_tabs would not read it.
    read_tabs(f, nullptr, false);
    s_from_sequence = false;
}

static void read_line_numbering(DcaPageLayout* p)
{
    uint8_t a = field_byte(), b = field_byte();
    // With both selectors zero the layout keeps its numbering settings untouched.
    if (a == 0 && b == 0) return;
    uint8_t f1 = field_byte(), f2 = field_byte();
    p->line_num_flags = (uint8_t)(f1 | (f2 ? 0x20 : 0));
    p->line_num_first = field_word();
    // Read only to step over it, so that the next byte is the one tested for 0x40.
    field_word();
    if (field_byte() == 0) p->line_num_flags |= 0x40;
    uint16_t distance;
    // Selector a is tested before b. If neither is 1, the first word is the distance when a is 2
    // or no second word follows. Otherwise the second word counts if b is 2, and 864 is used if
    // not.
    if (a == 1) {
        distance = 864;
    } else if (b == 1) {
        distance = 11520;
    } else if (dca()->field_left < 2) {
        distance = 864;
    } else {
        distance = field_word();
        if (a != 2 && dca()->field_left >= 2) {
            uint16_t second = field_word();
            distance = b == 2 ? second : 864;
        }
    }
    p->line_num_distance = convert_units(distance);
}

static uint8_t style_letter(uint8_t s)
{
    switch (s) {
    case 0: return 0;
    case 1: return 'I';
    case 2: return 'A';
    case 3: return 'i';
    case 4: return 'a';
    default: return '1';
    }
}

static void read_numbering(DcaPageLayout* p)
{
    // Eight levels of three characters each: before the number, its style, after the number. Level
    // 3 has places 6, 7 and 8.
    for (int i = 0; i < 24; i++) p->numbering[i] = ' ';
    while (dca()->field_left > 4 && dca_ok()) {
        uint8_t len = field_byte();
        uint8_t type = field_byte();
        if (len < 2) break;  // a sub-record that cannot be stepped over ends the walk
        // The length includes its own two bytes. end_left is the value field_left will have at the
        // end of the sub-record: with 20 bytes left and a length of 8, data is 6 and end_left 14,
        // so left() counts from 6 down to 0. A length beyond the parameter is cut to the
        // parameter's end.
        int32_t data = (int32_t)len - 2;
        int32_t end_left = dca()->field_left - data;
        if (end_left < 0) end_left = 0;
        auto left = [&]() { return dca()->field_left - end_left; };
        if (type == 5 && left() >= 2) {
            uint8_t n = field_byte(), s = field_byte();
            // The level indexes the arrays, so one outside 1 to 8 stores nothing, though its bytes
            // are still consumed.
            bool ok = n >= 1 && n <= 8;
            uint8_t flags = left() > 0 ? field_byte() : 0;
            if (ok) {
                p->numbering[3 * (n - 1) + 1] = style_letter(s);
                if (flags & 1) {
                    p->numbering[3 * (n - 1)] = '.';
                    p->numbering_flags |= (uint8_t)(1 << (n - 1));
                }
            }
            while (left() > 0 && dca_ok()) {
                uint8_t c = field_byte();
                if (!ok) continue;
                if (c == DCA_IT && p->number_indents[n - 1] < 8) p->number_indents[n - 1]++;
                // 0x4D is the EBCDIC opening parenthesis; it replaces a period set by the flag
                // above, while the bit in numbering_flags stays.
                if (c == 0x4D) p->numbering[3 * (n - 1)] = '(';
            }
        } else if (type == 7 && left() >= 3) {
            uint8_t n = field_byte();
            field_byte();
            uint8_t d = field_byte();
            bool ok = n >= 1 && n <= 8;
            while (left() > 0 && dca_ok()) {
                uint8_t c = field_byte();
                if (!ok) continue;
                // The character after the number: for level 3 the index is 3 * 3 - 1 = 8. An odd d
                // suppresses the period (0x4B) but not the closing parenthesis (0x5D).
                if (c == 0x4B && !(d & 1)) p->numbering[3 * n - 1] = '.';
                if (c == 0x5D) p->numbering[3 * n - 1] = ')';
                if (c == DCA_IT) {
                    p->indent_after[n - 1] = 1;
                    break;
                }
            }
        } else if (type == 4 && len != 2) {
            while (left() >= 2 && dca_ok()) {
                field_byte();
                uint8_t second = field_byte();
                if ((second & 0x80) && p->toc_levels < 5) p->toc_levels++;
            }
        }
        // Steps over what a branch left unread, including the rest after the break above and whole
        // sub-records of other types, so the next length byte is read at a boundary.
        field_skip(left());
    }
}

// Reads the next introducer; the input ending inside a format unit is a broken structure.
static bool next_parameter(void)
{
    // The readers may stop short of a parameter's end, so its remainder has to go before an
    // introducer can be read.
    skip_field();
    return read_introducer();
}

static bool at(uint8_t cls, uint8_t type) { return dca()->field_class == cls && dca()->field_type == type; }

uint16_t parse_unit_fields(uint8_t layout, uint8_t format)
{
    DcaImportState* s = dca();
    DcaPageLayout* p = &s->layouts[layout];
    DcaLineFormat* f = &s->formats[format];
    // The unit's own introducer is current: its parameters follow it.
    dca()->field_left = 0;
    if (!read_introducer()) return ST_BAD_STRUCTURE;
    if (at(DCA_CLASS_PAGE, DCA_PAGE_LAYOUT)) {
        read_page_layout(p, false);
        if (!next_parameter()) return ST_BAD_STRUCTURE;
    }
    if (at(DCA_CLASS_LINE, DCA_LINE_FORMAT)) {
        read_line_format(f, nullptr, false);
        if (!next_parameter()) return ST_BAD_STRUCTURE;
    }
    if (at(DCA_CLASS_LINE, DCA_LINE_TABS)) {
        read_tabs(f, nullptr, false);
        if (!next_parameter()) return ST_BAD_STRUCTURE;
    }
    // Cleared before the loop, where line numbering is read, so a unit without that parameter ends
    // with no flags from an earlier one.
    p->line_num_flags = 0;
    for (;;) {
        uint8_t cls = dca()->field_class, type = dca()->field_type;
        if (cls == DCA_CLASS_BEGIN) {
            if (type == DCA_BEGIN_DOCUMENT) return 3;
            if (type == DCA_BEGIN_TEXT) return 4;
            return ST_BAD_STRUCTURE;
        }
        if (cls == DCA_CLASS_PAGE && (type == DCA_PAGE_HEADER || type == DCA_PAGE_FOOTER)) {
            // parse_hf_definitions continues from here: it takes the kind from the field_type
            // still current and the stop byte from s_stop, as the byte itself is already consumed.
            s_stop = field_byte();
            return 2;
        }
        if (cls == DCA_CLASS_TEXT) return ST_OK;
        if (cls == DCA_CLASS_PAGE && type == DCA_PAGE_NUMBER) p->page_number = field_word();
        // Writers that put the layout, line format or tabs later in the unit are still read.
        if (cls == DCA_CLASS_PAGE && type == DCA_PAGE_LAYOUT) read_page_layout(p, false);
        if (cls == DCA_CLASS_LINE && type == DCA_LINE_FORMAT) read_line_format(f, nullptr, false);
        if (cls == DCA_CLASS_LINE && type == DCA_LINE_TABS) read_tabs(f, nullptr, false);
        if (cls == DCA_CLASS_LINE && type == DCA_LINE_NUMBERING) read_line_numbering(p);
        if (cls == DCA_CLASS_DEFINE && type == DCA_DEFINE_NUMBERING) read_numbering(p);
        if (!next_parameter()) return ST_BAD_STRUCTURE;
    }
}

// An E5 01 or E5 04 and its stop byte start the definitions of that kind.
static void begin_hf_kind(DcaPageLayout* p, uint8_t type, uint8_t stop)
{
    // Slots 0 and 1 belong to headers, 2 and 3 to footers. Clearing the occurrences drops earlier
    // definitions of this kind and leaves the other kind alone.
    if (type == DCA_PAGE_HEADER) {
        p->header_stop = stop;
        p->hf_occurrence[0] = p->hf_occurrence[1] = 0;
        dca()->unit_flags |= UF_HEADERS;
    } else {
        p->footer_stop = stop;
        p->hf_occurrence[2] = p->hf_occurrence[3] = 0;
        dca()->unit_flags |= UF_FOOTERS;
    }
}

// E8 01..06: where the text of a header or footer lies.
static void record_hf_text(DcaPageLayout* p, uint8_t type)
{
    // Types 1 to 3 are header texts, 4 to 6 footer texts. Every-page and odd-page texts share a
    // slot, so the later one wins; type 6 goes to slot 3 for even pages.
    static const uint8_t k_slot[7] = {0, 0, 0, 1, 2, 2, 3};
    static const uint8_t k_occurrence[7] = {0, HF_EVERY_PAGE, HF_ODD_PAGES, HF_EVEN_PAGES,
                                            HF_EVERY_PAGE, HF_ODD_PAGES, HF_EVEN_PAGES};
    if (type < 1 || type > 6 || dca()->field_left <= 0) return;
    uint8_t slot = k_slot[type];
    p->hf_occurrence[slot] = k_occurrence[type];
    p->hf_length[slot] = dca()->field_left > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)dca()->field_left;
    // Only the position and length are kept. The position has to be taken before any byte of the
    // text is read, or it would point past the start.
    p->hf_index[slot] = in_tell(&p->hf_block[slot]);
}

uint16_t parse_hf_definitions(uint8_t layout)
{
    DcaPageLayout* p = &dca()->layouts[layout];
    uint8_t type = dca()->field_type;
    uint8_t stop = s_stop;
    for (;;) {
        // Runs once for each header or footer parameter met; the inner loop sets type and stop for
        // the next round before it breaks out.
        begin_hf_kind(p, type, stop);
        for (;;) {
            if (!next_parameter()) return ST_BAD_STRUCTURE;
            uint8_t cls = dca()->field_class;
            type = dca()->field_type;
            if (cls == DCA_CLASS_BEGIN && type == DCA_BEGIN_DOCUMENT) return 3;
            if (cls == DCA_CLASS_BEGIN && type == DCA_BEGIN_TEXT) return 4;
            if (cls == DCA_CLASS_PAGE && (type == DCA_PAGE_HEADER || type == DCA_PAGE_FOOTER)) {
                stop = field_byte();
                break;
            }
            if (cls == DCA_CLASS_TEXT && type == DCA_TEXT_UNIT) return ST_OK;
            if (cls == DCA_CLASS_TEXT) record_hf_text(p, type);
        }
    }
}

uint16_t parse_unit_block(uint8_t layout, uint8_t format)
{
    DcaImportState* s = dca();
    DcaPageLayout* p = &s->layouts[layout];
    DcaLineFormat* f = &s->formats[format];
    p->line_num_flags = 0;
    // On entry field_left is the size of the whole unit. It moves to unit_left because each nested
    // introducer puts its own length into field_left.
    int32_t unit_left = s->field_left;
    s->field_left = 0;
    while (unit_left >= DCA_INTRODUCER && dca_ok()) {
        if (!read_introducer()) break;
        s = dca();
        int32_t body = s->field_left;
        unit_left -= DCA_INTRODUCER + body;
        // With 10 bytes left behind the introducer and a body of 14, unit_left becomes -4 and
        // field_left 10; the negative rest also ends the loop.
        if (unit_left < 0) {
            // A parameter that claims more than its unit holds is cut to the unit.
            s->field_left += unit_left;
            if (s->field_left < 0) s->field_left = 0;
        }
        uint8_t cls = s->field_class, type = s->field_type;
        if (cls == DCA_CLASS_PAGE && type == DCA_PAGE_LAYOUT) read_page_layout(p, true);
        else if (cls == DCA_CLASS_LINE && type == DCA_LINE_FORMAT) read_line_format(f, nullptr, true);
        else if (cls == DCA_CLASS_LINE && type == DCA_LINE_TABS) read_tabs(f, nullptr, true);
        else if (cls == DCA_CLASS_LINE && type == DCA_LINE_NUMBERING) read_line_numbering(p);
        else if (cls == DCA_CLASS_PAGE && (type == DCA_PAGE_HEADER || type == DCA_PAGE_FOOTER)) begin_hf_kind(p, type, field_byte());
        else if (cls == DCA_CLASS_PAGE && type == DCA_PAGE_NUMBER) {
            uint16_t n = field_word();
            // A number with the high bit set is stored as 0 here, whereas parse_unit_fields stores
            // the word as it is.
            p->page_number = (n & 0x8000) ? 0 : n;
        } else if (cls == DCA_CLASS_TEXT) record_hf_text(p, type);
        else if (cls == DCA_CLASS_DEFINE && type == DCA_DEFINE_NUMBERING) read_numbering(p);
        skip_field();
    }
    return ST_OK;
}

void format_select(uint8_t type)
{
    DcaImportState* s = dca();
    s->unit_flags |= (uint8_t)(UF_LAYOUT_READ | UF_HEADERS | UF_FOOTERS);
    bool alternate;
    if (type == DCA_UNIT_PRIMARY) alternate = false;
    else if (type == DCA_UNIT_ALTERNATE) alternate = true;
    else alternate = (s->text_flags & TF_ALTERNATE) != 0;
    if (alternate) s->text_flags |= TF_ALTERNATE;
    else s->text_flags &= (uint8_t)~TF_ALTERNATE;
    s->cur_layout = alternate ? LAYOUT_ALTERNATE : LAYOUT_PRIMARY;
    s->cur_format = alternate ? FORMAT_ALTERNATE : FORMAT_PRIMARY;
    s->format_changes++;
    s->indent_count = 0;
}
