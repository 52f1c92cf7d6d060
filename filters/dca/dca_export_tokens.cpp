// dca_export_tokens.cpp - dca_export: what each token changes or writes in the structured-field
// form: state handlers, the content dispatcher, tabs, attributes, notes and generated text.
#include "dca_export.h"

// Turns tokens into the structured-field form, where formatting is mostly gathered first and
// written later. content_dispatch takes each token: state_handler stores format changes and raises
// FA_LINE_CHANGE or FA_PAGE_CHANGE, and a waiting line change is written just before the next text
// or content. Headers and footers are collected in buffers, and notes and marked entries go to a
// scratch file as stored units, tied to the main text by a unit identifier. While either is going
// on, page ends become line ends. hf_collect, next_stop_column, attribute_sequence and overstrike
// also serve the stream form.
static uint8_t* data(void) { return dcaout_token()->data; }
static uint16_t word_at(int at) { return (uint16_t)(data()[at] | data()[at + 1] << 8); }

// FB_FONT_ONLY says that the font is all that has changed since the last write, so any other line
// change has to take it back.
static void line_change(void)
{
    dcaout()->flags_a |= FA_LINE_CHANGE;
    dcaout()->flags_b &= (uint8_t)~FB_FONT_ONLY;
}
static void page_change(void) { dcaout()->flags_a |= FA_PAGE_CHANGE; }

// ---- header and footer collection ----------------------------------------------------------------

bool header_open(uint8_t code, uint8_t sub)
{
    // True for the token that starts a header or footer, not for the one that ends it, as both
    // have the same code. It must therefore be asked before hf_collect sets FA_COLLECTING.
    return code == TK_GROUP_HF && sub <= TK_HF_FOOTER_B && !(dcaout()->flags_a & FA_COLLECTING);
}

// The same token opens and closes a header or footer, and FA_COLLECTING tells which of the two it
// is. Opening stores the page choice and height and turns output into the slot's buffer; closing
// takes the length and turns it back.
void hf_collect(void)
{
    DcaExportState* s = dcaout();
    TokenRecord* t = dcaout_token();
    uint8_t sub = t->sub_code;
    if (sub > TK_HF_FOOTER_B) return;
    if (!(s->flags_a & FA_COLLECTING)) {
        const HeaderFooterRecord* r = (const HeaderFooterRecord*)t->data;
        // Brings the choice down to 1 every, 2 odd, 3 even and 0 for not used; an unknown value
        // becomes 0.
        uint8_t occ = r->occurrence == HF_EVEN_PAGES ? 3 : (r->occurrence > 3 ? 0 : r->occurrence);
        uint16_t h = r->height;
        s->hf_kind = sub;
        // The height is rounded to lines of 200 and given one more: 500 is 2 lines, 1 for the
        // remainder of 100 and 1 extra, so 4 line heights. An unused header takes no height.
        s->hf_height[sub] = occ ? (uint16_t)(s->line_height * (h / 200 + (h % 200 >= 100 ? 1 : 0) + 1)) : 0;
        // Footers use 4 to 6 where headers use 1 to 3, so an odd-page footer is 2 + 3 = 5.
        s->hf_code[sub] = (uint8_t)(occ && sub >= TK_HF_FOOTER_A ? occ + 3 : occ);
        s->column = s->left_columns;
        s->flags_a |= FA_COLLECTING;
        collect_begin(s->hf_buffer[sub]);
        // A buffer starts without any formatting of its own, so the structured form writes the
        // current line format into it first.
        if (!(s->flags_b & FB_STREAM)) write_in_text_change();
        return;
    }
    // A token of another kind does not end the collection; only the kind that opened it does.
    if (sub != s->hf_kind) return;
    s->hf_length[sub] = collect_end();
    s = dcaout();
    s->flags_a &= (uint8_t)~FA_COLLECTING;
    s->flags_a |= FA_PAGE_CHANGE;
    s->column = s->left_columns;
    // The stream form writes footers at every page end: only a header can miss its page.
    if (s->hf_code[sub] && (!(s->flags_b & FB_STREAM) || sub < TK_HF_FOOTER_A)) s->hf_waiting = 1;
}

// ---- state handlers ------------------------------------------------------------------------------

static void copy_tabs(void)
{
    const TabSetRecord* r = (const TabSetRecord*)data();
    DcaExportState* s = dcaout();
    for (int i = 0; i < TABSET_STOPS; i++) s->tab_pos[i] = r->pos[i];
    // Two stops share one kind byte, the even stop in the high half and the odd one in the low
    // half, which is how next_stop_column reads them.
    for (int i = 0; i < TABSET_STOPS / 2; i++) s->tab_kind[i] = r->kind[i];
    recompute_tab_columns();
}

// Separates tokens that write something from those that change state or are dropped. state_handler
// asks it last, so a code that state_handler treats itself never gets here, and a false answer
// means the token leaves no trace in the output.
static bool is_content(uint8_t code, uint8_t sub)
{
    switch (code) {
    case 135: case 136: case 140: case 155: case 160:
    case TK_EXT_CHAR: case TK_TAB: case TK_INDENT: case TK_ATTR_ON: case TK_ATTR_OFF: case TK_BLOCK_PROTECT:
    case TK_HYPH_ALT_CHAR: case TK_GROUP_NOTE: case TK_GROUP_TABLE: case TK_GROUP_TABLEPG:
        return true;
    case TK_GROUP_FONT: return sub == TK_FONT_COLOR;
    case TK_GROUP_SET: return sub == TK_SET_ADVANCE;
    case TK_GROUP_GEN: return sub <= TK_GEN_INDEX_ENTRY;
    case TK_GROUP_DISP: return sub <= TK_DISP_PAGENUM;
    case TK_GROUP_MERGE: return sub == TK_MERGE_KEYBOARD;
    case TK_GROUP_MARK: return sub == TK_MARK_PARA_SPACING;
    case TK_GROUP_MISC: return sub == TK_MISC_COMMENT;
    default: return code >= 169 && code <= 176;
    }
}

// Returns true when content_dispatch still has something to write for the token. Unlike
// stream_state it sends no format sequences: it stores the values and raises a flag, so several
// changes in a row are written together before the next content.
bool state_handler(void)
{
    DcaExportState* s = dcaout();
    TokenRecord* t = dcaout_token();
    uint8_t code = t->code, sub = t->sub_code;
    switch (code) {
    case TK_JUSTIFY_ON: s->justify = DCA_JUSTIFY_FULL; s->token_justify = 1; line_change(); return false;
    case TK_JUSTIFY_OFF: s->justify = DCA_JUSTIFY_LEFT; s->token_justify = 0; line_change(); return false;
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
        // Centred text runs on both sides of its tab, so only half its width lies beyond it: with
        // the target at 40 and the column at 50 after the text, the true column is 45. Otherwise
        // the text ends at the target.
        if (s->last_tab_kind & 0x80) s->column = s->tab_target + (s->column - s->tab_target) / 2;
        else s->column = s->tab_target;
        return false;
    case TK_GROUP_PAGEFMT:
        switch (sub) {
        case TK_PAGEFMT_LINE_HEIGHT: s->line_height = units_out(word_at(0)); break;
        case TK_PAGEFMT_LR_MARGINS: s->left_margin = word_at(0); s->right_margin = units_out(word_at(2)); break;
        case TK_PAGEFMT_LINE_SPACING: s->spacing = (uint8_t)(word_at(0) / 128); break;
        case TK_PAGEFMT_HYPH_ZONE: s->hyph_zone = (uint8_t)(((data()[0] + data()[1]) / 4) & 0x3F); break;
        case TK_PAGEFMT_TAB_SET: copy_tabs(); break;
        // Returns before line_change, as the page size does below: neither is a line format, so
        // neither causes a write in the text.
        case TK_PAGEFMT_TB_MARGINS: s->top_margin = units_out(word_at(0)); s->bottom_margin = units_out(word_at(2)); return false;
        case TK_PAGEFMT_JUSTIFY: {
            uint8_t j = data()[0];
            s->token_justify = j;
            static const uint8_t k_dca[4] = {DCA_JUSTIFY_LEFT, DCA_JUSTIFY_FULL, DCA_JUSTIFY_CENTER, DCA_JUSTIFY_RIGHT};
            // A value above 3 leaves the former alignment in force.
            if (j < 4) s->justify = k_dca[j];
            break;
        }
        case TK_PAGEFMT_PAGE_SIZE: s->page_depth = units_out(word_at(0)); s->page_width = units_out(word_at(2)); return false;
        default: return false;
        }
        line_change();
        return false;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_CHANGE) {
            // Read before line_change sets the flag. FB_FONT_ONLY is set only when nothing else
            // was waiting; a second font change before the write clears it again.
            bool pending = (s->flags_a & FA_LINE_CHANGE) != 0;
            font_rule((const FontDescriptor*)data());
            line_change();
            if (!pending) dcaout()->flags_b |= FB_FONT_ONLY;
            return false;
        }
        return sub == TK_FONT_COLOR;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_COLUMNS) {
            s->column_flags = data()[0];
            s->column_count = data()[0] & COLS_COUNT_MASK;
            // The gutter is the gap between two stored positions: 5400 and 4800 give 600 before
            // conversion.
            s->column_gutter = units_out((uint16_t)(word_at(5) - word_at(3)));
        } else if (sub == TK_DEF_PARANUM) {
            for (int i = 0; i < 24; i++) s->numbering[i] = data()[2 * i];
            s->numbering_flags = data()[64];
            page_change();
        } else if (sub == TK_DEF_TABLE) {
            // A table is written as columns. The two high bits make columns_on send type 3, and
            // the count and gutter stay in the state until a cell token turns the columns on.
            s->column_flags = 0xC0;
            s->column_count = data()[2];
            s->column_gutter = (uint16_t)(word_at(8) + word_at(10));
        }
        return false;
    case TK_GROUP_SET:
        switch (sub) {
        case TK_SET_ALIGN_CHAR: {
            uint16_t c = word_at(0);
            // Any other character keeps the alignment code set before.
            if (c == ',') s->align_code = 2;
            else if (c == '.') s->align_code = 1;
            else if (c == ':') s->align_code = 5;
            return false;
        }
        case TK_SET_PAGE_NUMBER: s->page_number = word_at(0); page_change(); return false;
        case TK_SET_LINE_NUMBERING:
            s->line_num_flags = data()[0];
            s->line_num_distance = word_at(1);
            s->line_num_mode = (data()[0] & 0x80) ? 1 : 4;
            line_change();
            return false;
        case TK_SET_ADVANCE: return true;
        default: return false;
        }
    case TK_GROUP_HF: hf_collect(); return false;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_INITIAL_FONT) initial_font_rule((const InitialFontRecord*)data());
        return false;
    default: return is_content(code, sub);
    }
}

// ---- content ---------------------------------------------------------------------------------------

static void columns_sequence(uint8_t count, uint16_t gutter, uint8_t type)
{
    // 0D counts all 13 bytes from itself on, and each inner part begins with its own length: 3 for
    // the count, 4 for the gutter, 4 for the type. A change to a part has to change both lengths.
    dcaout_bytes({0x2B, 0xD8, 0x0D, 0x50, 0x03, 0x02, count, 0x04, 0x03});
    dcaout_word(gutter);
    dcaout_bytes({0x04, 0x04, type, 0x00});
}

static void columns_on(void)
{
    DcaExportState* s = dcaout();
    columns_sequence(s->column_count, s->column_gutter, (s->column_flags & 0xC0) ? 3 : 1);
    s = dcaout();
    s->flags_b |= FB_COLUMNS;
    // column_break counts from here, so the number must start at 1 each time columns are turned
    // on.
    s->column_number = 1;
}

static void columns_off(void)
{
    // Columns are ended by going back to a single one; clearing the flag makes column_break leave
    // later page ends alone.
    columns_sequence(1, dcaout()->column_gutter, 1);
    dcaout()->flags_b &= (uint8_t)~FB_COLUMNS;
}

// A page end in any column but the last only moves to the next column. True means that this was
// written and the caller must not end the page. With three columns the first two page ends become
// breaks; the third returns false, and the caller ends the page and sets the number back to 1.
static bool column_break(void)
{
    DcaExportState* s = dcaout();
    if ((s->flags_b & FB_COLUMNS) && s->column_number < s->column_count) {
        dcaout_bytes({0x2B, 0xD8, 0x02, 0x51});
        dcaout()->column_number++;
        return true;
    }
    return false;
}

void close_generated(void)
{
    DcaExportState* s = dcaout();
    // list_id is 0 when no generated list is open, so a stray end token writes nothing.
    if (!s->list_id) return;
    dcaout_bytes({0x2B, 0xD8, 0x03, 0x6E, s->list_id});
    dcaout()->list_id = 0;
}

// Finds the first stop to the right of the column; a stop at the column itself does not count.
// From column 12, with stops at 1200 and 1800 and a width of 120, it passes column 10 and returns
// 15. The list ends at TABSET_NO_STOP. With no stop left, the kind is 0 and the column stays as it
// is.
int32_t next_stop_column(uint8_t* kind)
{
    DcaExportState* s = dcaout();
    uint16_t w = s->char_width ? s->char_width : 120;
    for (int i = 0; i < TABSET_STOPS; i++) {
        if (s->tab_pos[i] == TABSET_NO_STOP) break;
        int32_t col = s->tab_pos[i] / w;
        if (col > s->column) {
            uint8_t byte = s->tab_kind[i / 2];
            *kind = (uint8_t)(((i & 1) ? byte : byte >> 4) & 0x0F);
            return col;
        }
    }
    *kind = 0;
    return s->column;
}

static void spaces_to(int32_t target)
{
    // Writes at most 250 spaces, so a far target cannot flood the output; the caller sets the
    // column.
    for (int32_t c = dcaout()->column; c < target && c < dcaout()->column + 250; c++) dcaout_put(DCA_SPACE);
}

static void tab(void)
{
    DcaExportState* s = dcaout();
    const TabData* d = (const TabData*)data();
    uint8_t kind = d->kind;
    s->last_tab_kind = kind & TAB_KIND_MASK;
    int32_t target = d->target / (int32_t)(s->char_width ? s->char_width : 120);
    if (target < 0) target = 0;
    s->tab_target = target;
    // The top two bits choose the kind of tab, and bit 0x20 adds a run of spaces up to the target.
    // With bit 0x08 set, a plain tab is written whatever the other bits say.
    if ((kind & 0xC0) == 0 || (kind & 0x08)) {
        dcaout_put(DCA_HT);
    } else if ((kind & 0xE0) == 0xC0 || (kind & 0xE0) == 0xE0) {
        // A centring point left of the current column cannot be reached going forward, so nothing
        // is written for it.
        if (target >= s->column) {
            if ((kind & 0xE0) == 0xE0) {
                dcaout_bytes({0x2B, 0xD4, 0x03, 0x0F, 0x01});
                spaces_to(target);
            }
            dcaout_bytes({0x2B, 0xD4, 0x03, 0x0B, 0x03});
        }
    } else if ((kind & 0xC0) == 0x80) {
        dcaout_bytes({0x2B, 0xD2, 0x02, 0x0B});
        for (int n = 0; target < dcaout()->column && n < 250; n++) {
            dcaout_put(DCA_BS);
            dcaout()->column--;
        }
    } else {
        uint8_t stop;
        // The stop is looked up from the column before the tab, which is why the column is moved
        // only at the very end.
        next_stop_column(&stop);
        if ((stop & TABSTOP_KIND_MASK) == TABSTOP_DECIMAL) {
            dcaout_put(DCA_HT);
        } else if ((kind & 0xE0) == 0x60) {
            dcaout_bytes({0x2B, 0xD4, 0x03, 0x0F, 0x02});
            spaces_to(target);
        } else {
            dcaout_bytes({0x2B, 0xD4, 0x03, 0x0B, dcaout()->align_code});
        }
    }
    dcaout()->column = target;
}

// Superscript and subscript have no end code of their own: each is ended by the shift the other
// way. The stream flag changes only the bytes that start underline and strikeout, and in that form
// double underline is written as single. An attribute not listed writes nothing.
void attribute_sequence(bool on, uint8_t attr, bool stream)
{
    switch (attr) {
    case ATTR_SUPERSCRIPT: dcaout_put(on ? DCA_SUPERSCRIPT : DCA_SUBSCRIPT); break;
    case ATTR_SUBSCRIPT: dcaout_put(on ? DCA_SUBSCRIPT : DCA_SUPERSCRIPT); break;
    case ATTR_DOUBLE_UNDERLINE:
    case ATTR_UNDERLINE:
        if (!on) dcaout_bytes({0x2B, 0xD4, 0x02, 0x0E});
        else if (stream) dcaout_bytes({0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x00});
        else dcaout_bytes({0x2B, 0xD4, 0x04, 0x0A, (uint8_t)(attr == ATTR_UNDERLINE ? 1 : 2), 0x01});
        break;
    case ATTR_BOLD:
        if (on) dcaout_bytes({0x2B, 0xD1, 0x03, 0x8A, 0x01});
        else dcaout_bytes({0x2B, 0xD1, 0x02, 0x8E});
        break;
    case ATTR_STRIKEOUT:
        if (!on) dcaout_bytes({0x2B, 0xD4, 0x02, 0x76});
        else if (stream) dcaout_bytes({0x2B, 0xD4, 0x08, 0x72, 0x60, 0x01, 0x01, 0x51, 0x01, 0x00});
        else dcaout_bytes({0x2B, 0xD4, 0x08, 0x72, 0x01, 0x51, 0x01, 0x00, 0x60, 0x00});
        break;
    default: break;
    }
}

// Characters of a record text: 0xC0 n s (and its closing byte) is a character of set s; the
// attribute codes 0xC3 and 0xC4 and their two bytes are skipped; others are set-0 characters.
static void record_chars(const uint8_t* text, uint16_t length, bool overstriking)
{
    int count = 0;
    for (uint16_t i = 0; i < length;) {
        uint8_t b = text[i];
        uint8_t n = b, set = 0;
        if (b == 0xC3 || b == 0xC4) {
            i += 3;
            continue;
        }
        // A mark too near the end to have its number and set is taken as an ordinary character, so
        // nothing is read past the length.
        if (b == EXT_CHAR_MARK && i + 2 < length) {
            n = text[i + 1];
            set = text[i + 2];
            i += 4;
        } else {
            i++;
        }
        // A backspace goes before each character but the first, so they all land in one place: two
        // characters give the first, a backspace, the second.
        if (overstriking && count++ > 0) {
            dcaout_put(DCA_BS);
            dcaout()->column--;
        }
        dca_put_char(n, set);
    }
}

void overstrike(void)
{
    uint16_t length = dcaout_token()->length;
    if (length > TOKEN_BUFFER_SIZE) length = TOKEN_BUFFER_SIZE;
    record_chars(data(), length, true);
}

// True while output goes to a header buffer or the scratch file. Work on the main output's bytes
// or pages must be held back then.
static bool routed_elsewhere(void) { return (dcaout()->flags_a & (FA_COLLECTING | FA_STORED)) != 0; }

static void paragraph_number(void)
{
    DcaExportState* s = dcaout();
    // The tabs just written before the number become indent tabs, within the open unit only.
    if (!routed_elsewhere()) {
        int tabs = 0;
        // The bytes still held back must reach the output first, or its position and last bytes
        // would not be those of the text just written.
        dcaout_flush();
        uint32_t pos = output_position();
        // Stops at the introducer of the open unit, so no byte of an earlier unit or of the header
        // is taken back. With a letter and two tabs at the end, three bytes are taken back, the
        // letter is returned, and two indent tabs follow.
        while (pos > s->unit_start + DCA_INTRODUCER && tabs < 64) {
            uint8_t b = unwrite_out_byte();
            pos--;
            if (b != DCA_HT) {
                dcaout_out_byte(b);
                pos++;
                break;
            }
            tabs++;
        }
        dcaout_forget_position();  // the bytes taken back moved the output's position
        for (int i = 0; i < tabs; i++) dcaout_out_byte(DCA_IT);
    }
    uint8_t level = data()[0] & PARANUM_LEVEL_MASK;
    dcaout_bytes({0x2B, 0xD9, 0x05, 0x6A, 0x03, 0x05, (uint8_t)(level + 1)});
    // Opens the generated text with identifier 2; the 6E sequence at the end closes the same
    // identifier, so the number text must stand between them.
    dcaout_bytes({0x2B, 0xD8, 0x04, 0x6A, 0x00, 0x02});
    uint16_t length = dcaout_token()->length;
    // A length of 0 or 1 holds no number text (importers put 216/1 with length 0).
    if (length > 1) {
        if (length > sizeof(ParagraphNumber)) length = sizeof(ParagraphNumber);
        // Byte 0 holds the level, so the number text starts one byte on and is one byte shorter.
        record_chars(data() + 1, (uint16_t)(length - 1), false);
    }
    dcaout_bytes({0x2B, 0xD8, 0x03, 0x6E, 0x02});
}

// Counts up in character digits, carrying from right to left: 0019 becomes 0020. The first digit
// goes back to DCA_DIGIT_0 from 0xF8 on instead of carrying further.
static void increment_group_id(void)
{
    uint8_t* d = dcaout()->group_digits;
    for (int i = 3; i >= 0; i--) {
        if (i == 0) {
            d[0] = d[0] >= 0xF8 ? (uint8_t)DCA_DIGIT_0 : (uint8_t)(d[0] + 1);
            break;
        }
        if (d[i] < DCA_DIGIT_9) {
            d[i]++;
            break;
        }
        d[i] = DCA_DIGIT_0;
    }
}

void dcaout_increment_group_id(void) { increment_group_id(); }

// Only the last five places count; the first character is left as it was set. After 99999 the
// count goes back to 00000.
static void increment_unit_id(void)
{
    uint8_t* d = dcaout()->unit_digits;
    for (int i = 5; i >= 1; i--) {
        if (d[i] < DCA_DIGIT_9) {
            d[i]++;
            return;
        }
        d[i] = DCA_DIGIT_0;
    }
}

static void set_stored_flag(void)
{
    DcaExportState* s = dcaout();
    // The byte in the output's header needs changing once, however many units are stored.
    if (s->flags_a & FA_STORED_FLAG) return;
    s->flags_a |= FA_STORED_FLAG;
    dcaout_flush();
    dcaout_poke(dcaout_cc()->output, DCA_STORED_UNITS_FLAG_AT, 2);
}

// Gives 0 when there is no scratch file, which patch_scratch_unit takes as nothing to patch.
static uint32_t scratch_position(void)
{
    uint32_t pos = 0;
    HostFile* f = small_output_state()->scratch;
    if (f) dcaout_cc()->services->tell(f, &pos, FILE_WRITE);
    return pos;
}

// A stored unit starts in the scratch file: its group, then a text unit whose length is patched.
static void begin_stored_unit(void)
{
    set_stored_flag();
    dcaout()->flags_a |= FA_STORED;
    route_to_scratch(true);
    // 0x0B is the whole length of this field: five bytes here and the six digits of the
    // identifier.
    dcaout_bytes({0x00, 0x0B, DCA_CLASS_BEGIN, DCA_BEGIN_TEXT, 0x00});
    for (int i = 0; i < 6; i++) dcaout_put(dcaout()->unit_digits[i]);
    // The number moves on only after the group has used it. The caller has just put the same
    // digits into the main text, and that match is what ties the text to its stored unit.
    increment_unit_id();
    // Taken before the introducer, so that the patched length counts the introducer too. The two
    // zero bytes are the place for that length.
    dcaout()->scratch_unit_start = scratch_position();
    dcaout_bytes({0x00, 0x00, DCA_CLASS_TEXT, DCA_TEXT_UNIT, 0x00});
}

static void patch_scratch_unit(void)
{
    HostFile* f = small_output_state()->scratch;
    uint32_t end = scratch_position();
    uint32_t start = dcaout()->scratch_unit_start;
    // With no file, or nothing written since the start, there is no length to fill in.
    if (!f || end <= start) return;
    uint32_t length = end - start;
    dcaout_patch_length(f, start, (uint16_t)length);
}

// A stored unit grown past the unit limit goes on in a further text unit of the same group.
void stored_unit_check_size(void)
{
    DcaExportState* s = dcaout();
    // The flag is tested first, since scratch_unit_start means nothing unless a unit is open.
    if (!(s->flags_a & FA_STORED) || scratch_position() - s->scratch_unit_start <= UNIT_LIMIT) return;
    // The full unit gets its length before the start moves on; after that its place would be lost.
    patch_scratch_unit();
    dcaout()->scratch_unit_start = scratch_position();
    dcaout_bytes({0x00, 0x00, DCA_CLASS_TEXT, DCA_TEXT_UNIT, 0x00});
}

static void end_stored_unit(void)
{
    // Written while output still goes to the scratch file and before the patch, so the form feed
    // is part of the unit and of its length.
    dcaout_put(DCA_FF);
    patch_scratch_unit();
    route_to_scratch(false);
    dcaout()->flags_a &= (uint8_t)~FA_STORED;
}

// The same token opens and closes a note. The first writes the reference in the main text and
// starts a stored unit; the next finds FA_STORED set and ends it.
static void note(void)
{
    if (dcaout()->flags_a & FA_STORED) {
        end_stored_unit();
        return;
    }
    dcaout_bytes({0x2B, 0xD9, 0x24, 0x85, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00, 0x03, 0x05, 0x01, 0x03, 0x11, 0x01, 0x16,
              0x08, 0x2B, 0xD9, 0x12, 0x81, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00, 0x02, 0x03, 0x08, 0x04});
    // These six digits are counted in three nested lengths: 0x24 for the whole sequence, 0x16 for
    // the part inside it and 0x12 for the inner sequence.
    for (int i = 0; i < 6; i++) dcaout_put(dcaout()->unit_digits[i]);
    begin_stored_unit();
}

// Stored units do not nest: an opening mark inside one is passed over, and a closing mark with
// none open does nothing.
static void marked_entry(bool open)
{
    if (!open) {
        if (dcaout()->flags_a & FA_STORED) end_stored_unit();
        return;
    }
    if (dcaout()->flags_a & FA_STORED) return;
    // The low four bits count from 0 and the output from 1, so 0x21 gives 2.
    uint8_t number = (uint8_t)((data()[0] & 0x0F) + 1);
    dcaout_bytes({0x2B, 0xD9, 0x28, 0x90, 0x03, 0x02, number, 0x08, 0x03});
    for (int i = 0; i < 6; i++) dcaout_put(dcaout()->unit_digits[i]);
    dcaout_bytes({0x12, 0x04});
    for (int i = 0; i < 6; i++) dcaout_put(dcaout()->unit_digits[i]);
    // The identifier is filled out with ten spaces: with its two leading bytes the part makes 18,
    // the 0x12 sent before it.
    for (int i = 0; i < 10; i++) dcaout_put(DCA_SPACE);
    dcaout_bytes({0x06, 0x01, 0x01, 0x51, 0x01, 0x00, 0x03, 0x06, 0x00});
    begin_stored_unit();
}

static void gen_define(void)
{
    // Bits 0x30 choose the list. The identifier kept in list_id opens the generated text here and
    // lets close_generated end the same one later.
    uint8_t kind = data()[0] & 0x30;
    DcaExportState* s = dcaout();
    if (kind == 0x10) {
        dcaout_bytes({0x2B, 0xD9, 0x0A, 0x6C, 0x00, 0x01, 0x03, 0x02, 0x01, 0x03, 0x03, 0x01});
        s->list_id = 4;
    } else if (kind == 0x20) {
        dcaout_bytes({0x2B, 0xD9, 0x0B, 0x6E, 0x03, 0x04, (uint8_t)((data()[0] & 0x0F) + 1), 0x03, 0x02, 0x01, 0x03, 0x03, 0x01});
        s->list_id = 5;
    }
    if (dcaout()->list_id) dcaout_bytes({0x40, 0x2B, 0xD8, 0x04, 0x6A, 0x00, dcaout()->list_id});
}

// The index entry is built whole first, so its lengths are right on any route.
static uint8_t entry_text(uint8_t* out, const uint8_t* text, uint16_t room)
{
    uint8_t n = 0;
    // A zero byte ends the text early. The limit of 120 fits the caller's buffers of 128 and keeps
    // the entry's total length within one byte: 5 + 122 + 122 = 249 at most.
    for (uint16_t i = 0; i < room && text[i] && n < 120;) {
        uint8_t b = text[i], c = 0;
        if (b == EXT_CHAR_MARK && i + 2 < room) {
            uint8_t num = text[i + 1], set = text[i + 2];
            if (set == 0) c = set0_byte(num);
            else if (set == 1 && num < sizeof(k_dca_write_set1)) c = k_dca_write_set1[num];
            i += 4;
        } else {
            c = set0_byte(b);
            i++;
        }
        // A character without an output byte is dropped and not counted, so the length matches
        // what is sent.
        if (c) out[n++] = c;
    }
    return n;
}

static void index_entry(void)
{
    const IndexEntry* e = (const IndexEntry*)data();
    uint8_t heading[128], sub[128];
    uint8_t hn = entry_text(heading, (const uint8_t*)e->heading, sizeof(e->heading));
    uint8_t sn = entry_text(sub, (const uint8_t*)e->subheading, sizeof(e->subheading));
    // Five fixed bytes, then each text with its length and type bytes. A heading of 7 and a
    // subheading of 4 give 5 + 9 + 6 = 20; without a subheading its part is left out whole.
    uint8_t total = (uint8_t)(5 + hn + 2 + (sn ? sn + 2 : 0));
    // Done before the sequence opens, so no change of code page falls among the counted bytes.
    select_symbols(false);
    dcaout_bytes({0x2B, 0xD9, total, 0x6D, 0x00, 0x00, 0x00, (uint8_t)(hn + 2), 0x02});
    for (int i = 0; i < hn; i++) dcaout_put(heading[i]);
    if (sn) {
        dcaout_bytes({(uint8_t)(sn + 2), 0x03});
        for (int i = 0; i < sn; i++) dcaout_put(sub[i]);
    }
}

static void advance(void)
{
    const AdvanceRecord* r = (const AdvanceRecord*)data();
    if (r->kind != ADVANCE_DOWN) return;
    // Only small shifts are written, as subscript or superscript; 150 or more either way writes
    // nothing.
    if (r->amount >= 1 && r->amount <= 149) dcaout_put(DCA_SUBSCRIPT);
    else if (r->amount >= -149 && r->amount <= 0) dcaout_put(DCA_SUPERSCRIPT);
}

static void hard_return(void)
{
    DcaExportState* s = dcaout();
    // The lines after a paragraph, left by the paragraph spacing mark, are written once at its
    // hard return and then cleared.
    for (uint16_t i = 0; i < s->extra_lines && i < 100; i++) dcaout_put(DCA_RNL);
    dcaout()->extra_lines = 0;
    dcaout_put(DCA_RNL);
    dcaout()->column = dcaout()->left_columns;
}

// A page end inside a note or a header is a line end there: the page belongs to the main text.
static int page_end(void)
{
    if (routed_elsewhere()) {
        dcaout_put(DCA_RNL);
        return 0;
    }
    // 12 is passed back through content_dispatch to say that the page has ended; 0 means that it
    // goes on.
    return 12;
}

static int table_token(void)
{
    DcaExportState* s = dcaout();
    uint8_t sub = dcaout_token()->sub_code;
    if (sub == 0) {
        // Cells become columns: the first in a row turns the columns on and each later one breaks
        // to the next. Any other table token ends the row and turns them off.
        if (data()[1] == 0) columns_on();
        else dcaout_bytes({0x2B, 0xD8, 0x02, 0x51});
        (void)s;
        return 0;
    }
    if (dcaout()->flags_b & FB_COLUMNS) columns_off();
    if (sub == 3) {
        dcaout_put(DCA_RPE);
        return page_end();
    }
    return 0;
}

// An open comment takes every token before anything else, so no format change inside it is stored
// or written. Text and codes below 128 are dealt with directly; the rest must pass state_handler.
// Returns 12 when the page ends and 0 otherwise.
int content_dispatch(void)
{
    DcaExportState* s = dcaout();
    TokenRecord* t = dcaout_token();
    uint8_t code = t->code;
    if (s->comment_open) {
        comment_content();
        return 0;
    }
    if (code == TK_TEXT) {
        // A waiting format goes out before the text, so that it holds from the first character.
        if (s->flags_a & FA_LINE_CHANGE) write_in_text_change();
        dcaout_text_run();
        return 0;
    }
    if (code < 128) {
        switch (code) {
        case TK_PAGE_NUMBER:
        case TK_CTRL_0E:
            // The page-number control stands in the text as in a header or footer.
            dcaout_bytes({0x2B, 0xD4, 0x02, 0x47});
            dcaout()->column++;
            return 0;
        case TK_HARD_RETURN: hard_return(); return 0;
        case TK_SOFT_PAGE:
            // Asked before anything is written, since inside columns the token may be just a move
            // to the next one.
            if (column_break()) return 0;
            dcaout_bytes({0x40, 0x15});
            dcaout()->column_number = 1;
            return page_end();
        case TK_HARD_PAGE:
            if (column_break()) return 0;
            dcaout_put(DCA_RPE);
            dcaout()->column_number = 1;
            return page_end();
        case TK_SOFT_RETURN:
            dcaout_bytes({0x40, 0x15});
            dcaout()->column = dcaout()->left_columns;
            return 0;
        case 8: return 12;
        default: return 0;
        }
    }
    if (!state_handler()) return 0;
    s = dcaout();
    if (s->flags_a & FA_LINE_CHANGE) write_in_text_change();
    t = dcaout_token();
    uint8_t sub = t->sub_code;
    switch (code) {
    case TK_COLUMNS_ON: columns_on(); return 0;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL: columns_off(); return 0;
    case TK_HARD_RETURN_SOFT_PAGE:
        if (column_break()) return 0;
        dcaout_put(DCA_RNL);
        dcaout()->column_number = 1;
        return page_end();
    case TK_END_GENERATED: close_generated(); return 0;
    case TK_HARD_SPACE: dcaout_put(DCA_RSP); dcaout()->column++; return 0;
    case TK_HYPHEN: dcaout_put(DCA_HYPHEN); dcaout()->column++; return 0;
    case TK_HYPHEN_EOL: dcaout_bytes({DCA_HYPHEN, DCA_NL}); dcaout()->column = dcaout()->left_columns; return 0;
    case TK_HYPHEN_EOP: dcaout_put(DCA_HYPHEN); return page_end();
    case TK_SOFT_HYPHEN: dcaout_put(DCA_SHY); return 0;
    case TK_SOFT_HYPHEN_EOL: dcaout_bytes({DCA_SHY, DCA_NL}); dcaout()->column = dcaout()->left_columns; return 0;
    case TK_SOFT_HYPHEN_EOP: dcaout_put(DCA_SHY); return page_end();
    case TK_COLUMNS_END_EOP: columns_off(); return page_end();
    case TK_EXT_CHAR: put_ext_char(); return 0;
    case TK_TAB: tab(); return 0;
    case TK_INDENT: {
        dcaout_put(DCA_IT);
        uint8_t kind;
        dcaout()->column = next_stop_column(&kind);
        return 0;
    }
    case TK_ATTR_ON:
    case TK_ATTR_OFF: attribute_sequence(code == TK_ATTR_ON, t->data[0], (s->flags_b & FB_STREAM) != 0); return 0;
    case TK_BLOCK_PROTECT:
        if (!(t->data[0] & BLOCK_PROTECT_END)) {
            dcaout_bytes({0x2B, 0xD4, 0x02, 0x62});
            dcaout()->flags_b |= FB_KEEP;
        } else if (s->flags_b & FB_KEEP) {
            dcaout_bytes({0x2B, 0xD4, 0x02, 0x66});
            dcaout()->flags_b &= (uint8_t)~FB_KEEP;
        }
        return 0;
    case TK_HYPH_ALT_CHAR: put_alt_char(); return 0;
    case TK_GROUP_FONT: {
        // Each colour part is brought down to on or off and given one bit: 2, 4 and 1 for the
        // first, second and third. So 200, 90, 0 gives 6.
        uint8_t c = (uint8_t)((t->data[0] ? 2 : 0) + (t->data[1] ? 4 : 0) + (t->data[2] ? 1 : 0));
        dcaout()->colour = c;
        dcaout_bytes({0x2B, 0xD1, 0x06, 0x75, 0x04, 0x01, 0x00, c});
        return 0;
    }
    case TK_GROUP_SET: advance(); return 0;
    case TK_GROUP_NOTE: note(); return 0;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_MARK_BEGIN || sub == TK_GEN_MARK_END) {
            // Only marks of this kind are stored as entries; others are passed over at both ends,
            // so opening and closing agree.
            if ((t->data[0] & 0x30) == 0x20) marked_entry(sub == TK_GEN_MARK_BEGIN);
        } else if (sub == TK_GEN_DEFINE) {
            gen_define();
        } else if (sub == TK_GEN_INDEX_ENTRY) {
            index_entry();
        }
        return 0;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            dcaout_bytes({0x2B, 0xD9, 0x17, 0x88, 0x06, 0x01, 0x01, 0x51, 0x01, 0x00, 0x03, 0x02, 0x01, 0x03, 0x03, 0x02,
                      0x03, 0x04, 0x00, 0x03, 0x05, 0x61, 0x03, 0x06, 0x61});
        } else if (sub == TK_DISP_PARANUM) {
            paragraph_number();
        } else if (sub == TK_DISP_OVERSTRIKE) {
            overstrike();
        } else if (sub == TK_DISP_PAGENUM) {
            dcaout_bytes({0x2B, 0xD4, 0x02, 0x47});
        }
        return 0;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: return table_token();
    case TK_GROUP_MERGE: dcaout_put(DCA_STOP); return 0;
    case TK_GROUP_MISC: comment_toggle(); return 0;
    case TK_GROUP_MARK: {
        // 200 is one line: 600 before the paragraph writes three returns now, and 400 after it
        // leaves two for the next hard return.
        for (uint16_t i = 0; i < word_at(0) / 200 && i < 100; i++) dcaout_put(DCA_RNL);
        dcaout()->extra_lines = (uint16_t)(word_at(2) / 200);
        return 0;
    }
    default: return 0;
    }
}
