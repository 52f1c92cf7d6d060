// dca_import_sequences.cpp - dca_import: control sequences (0x2B, class, length, function,
// parameters) of text units and of the control-sequence stream.
#include "dca_import.h"

// Parameter bytes of the current sequence: never past its length or its text unit.
uint8_t seq_byte(void)
{
    DcaImportState* s = dca();
    // Past the last parameter this gives 0 without touching the input, so a handler that reads a
    // parameter missing from a short sequence gets 0 for it.
    if (s->seq_left <= 0 || !dca_ok()) return 0;
    s->seq_left--;
    // A sequence cut by the end of its unit goes on in the next one; without one it ends here.
    uint8_t b = 0;
    if (!text_get(&b)) {
        dca()->seq_left = 0;
        return 0;
    }
    return b;
}

// The high byte comes first: 0x12 0x34 gives 0x1234. When one byte is left it becomes the high
// half and the low half is 0, so 0x05 alone gives 0x0500.
uint16_t seq_word(void)
{
    uint16_t hi = seq_byte();
    return (uint16_t)(hi << 8 | seq_byte());
}

// Passes over the parameters not yet read. Handlers that read on in the text call it first, since
// leftover parameters would otherwise be taken for text.
void seq_finish(void)
{
    while (dca()->seq_left > 0 && dca_ok()) seq_byte();
    dca()->seq_left = 0;
}

// A place in the text to come back to after reading ahead.
struct TextMark {
    uint16_t index;
    uint32_t block;
    // Kept in the mark because reading ahead may run into a following unit, which brings a byte
    // count of its own.
    int32_t left;
    uint8_t last;
};
static TextMark mark_here(void)
{
    TextMark m;
    m.index = in_tell(&m.block);
    m.left = dca()->field_left;
    m.last = dca()->last_byte;
    return m;
}
static void back_to(const TextMark& m)
{
    // The input position, the unit's byte count and its last byte go back together; otherwise the
    // count would no longer match the place in the input.
    in_seek(m.index, m.block);
    dca()->field_left = m.left;
    dca()->last_byte = m.last;
}

// Reads a sequence head in the text (into following units); false when the text ends first.
static bool text_sequence_head(uint8_t* cls, uint8_t* fn)
{
    uint8_t length;
    if (!text_get(cls) || !text_get(&length) || !text_get(fn)) return false;
    // The length counts itself and the function byte: 5 means three parameter bytes, and 0 or 1 is
    // taken as none.
    dca()->seq_left = length < 2 ? 0 : length - 2;
    return true;
}

static void text_skip_params(void)
{
    uint8_t b;
    while (dca()->seq_left > 0 && text_get(&b)) dca()->seq_left--;
    dca()->seq_left = 0;
}

// Drops the text up to and including the sequence that ends the region.
static void drop_until(uint8_t end_cls, uint8_t end_fn, bool match_id, uint8_t id)
{
    uint8_t b;
    while (text_get(&b)) {
        // Each sequence met is passed over together with its parameters, so a 0x2B among those
        // does not start a new one.
        if (b != DCA_CSP) continue;
        uint8_t cls, fn;
        if (!text_sequence_head(&cls, &fn)) return;
        if (cls == end_cls && fn == end_fn) {
            // An end sequence without parameters closes the region even where an id is asked for.
            if (!match_id || dca()->seq_left == 0) {
                text_skip_params();
                return;
            }
            uint8_t got = 0;
            // The id is the second parameter byte: the first one read is overwritten by the
            // second. With a single parameter byte, that byte is compared.
            if (dca()->seq_left > 0 && text_get(&got)) dca()->seq_left--;
            if (dca()->seq_left > 0 && text_get(&got)) dca()->seq_left--;
            text_skip_params();
            if (got == id) return;
            continue;
        }
        text_skip_params();
    }
}

static void attribute(bool on, uint8_t attr)
{
    if (on) emit_attribute_on(attr);
    else emit_attribute_off(attr);
}

// An aligned tab to the position `tgt` in 1/1200 inch.
static void aligned_tab_at(uint8_t kind, int64_t tgt)
{
    DcaImportState* s = dca();
    TabData* d = (TabData*)begin_record(sizeof(TabData));
    // Columns are character cells: 10 columns at a width of 120 make 1200, one inch. The product
    // is made in 64 bits and held to 32767, the largest value of the record's signed 16-bit field.
    int64_t cur = (int64_t)s->column * s->char_width;
    d->kind = kind;
    d->current = (int16_t)(cur > 32767 ? 32767 : cur);
    d->target = (int16_t)(tgt > 32767 ? 32767 : tgt < 0 ? 0 : tgt);
    emit_token(TK_TAB, 0);
    s = dca();
    // Marks an aligned item as open. While it is set, ordinary characters do not move the column;
    // the end of the line closes the item with TK_END_ALIGN.
    s->text_flags |= TF_ALIGNED_TAB;
}

// Widened before the multiplication, so that a far column cannot overflow 32 bits.
static void aligned_tab(uint8_t kind, int32_t target) { aligned_tab_at(kind, (int64_t)target * dca()->char_width); }

static void decimal_tab(void)
{
    int32_t target;
    next_stop(&target);
    // next_stop gives -1 when no stop lies beyond the column; the alignment then takes place at
    // the column itself.
    if (target < 0) target = dca()->column;
    aligned_tab(TAB_DECIMAL, target);
    DcaImportState* s = dca();
    // From here on put_char_cell watches for the alignment character and ends the alignment when
    // it comes. plain_run stands aside meanwhile, so that each character is looked at.
    s->text_flags |= TF_DECIMAL_WAIT;
    s->column = target;
}

// Cases 0, 3 and 4 send their own tab and return. The others only choose the character pair and go
// on to the shared decimal tab at the end, so the pair is sent before the tab.
static void align_at_tab(uint8_t how)
{
    resolve_hard();
    int32_t target;
    switch (how) {
    case 0: {
        next_stop(&target);
        send_tab(TABSTOP_LEFT, target, target >= 0);
        return;
    }
    case 1: send_align_pair('.', ','); break;
    case 2: send_align_pair(',', '.'); break;
    case 3: aligned_tab(TAB_CENTER_STOP, dca()->column); return;
    case 4:
        next_stop(&target);
        send_tab(TABSTOP_RIGHT, target, target >= 0);
        return;
    case 5: send_align_pair(':', ','); break;
    default: send_align_pair(0, 0); break;
    }
    decimal_tab();
}

// A value of 0 only settles a pending line end, 1 centres between the margins, 2 sets flush right
// and other values send a left tab. Spaces ahead of the text are consumed first.
static void centre_or_flush(uint8_t m)
{
    resolve_hard();
    if (m == 0) return;
    seq_finish();
    for (;;) {
        TextMark at = mark_here();
        uint8_t b;
        if (!text_get(&b)) break;
        if (b == DCA_SPACE) {
            dca()->column++;
            continue;
        }
        uint8_t cls = 0, fn = 0;
        // An align-tab sequence right after the spaces is dropped, because the tab sent below
        // takes its place; keeping it would give two tabs.
        if (b == DCA_CSP && text_sequence_head(&cls, &fn) && cls == DCA_SEQ_D4 && fn == 0x0B) {
            text_skip_params();
        } else {
            back_to(at);
            // The end of the input may have been met only by reading ahead. The position is back
            // before those bytes, so the end must not count yet.
            if (!dca_ok() && dca_status() == ST_END_OF_INPUT) dca()->kit.read_status = ST_OK;
        }
        break;
    }
    // The positions are the page's, not a character column: the middle of an 8.5-inch page, and
    // the right margin.
    if (m == 1) aligned_tab_at(TAB_CENTER_MARGINS, 5100);
    else if (m == 2) {
        DcaImportState* s = dca();
        // The right edge of the text is the page width less the right margin: 10200 - 1200 = 9000,
        // or 7.5 inches.
        int32_t at = (int32_t)s->sent_width - s->sent_right;
        aligned_tab_at(TAB_FLUSH_RIGHT, at > 0 ? at : 0);
    } else {
        TabData* d = (TabData*)begin_record(sizeof(TabData));
        d->kind = TAB_LEFT;
        emit_token(TK_TAB, 0);
    }
}

// Turns a run of backspace bytes into one margin-release tab. At column 12, three backspaces and a
// character width of 120 give a tab from 1440 to 1080. If no backspace byte follows the sequence,
// nothing is sent.
static void backspace_run(void)
{
    resolve_hard();
    seq_finish();
    int32_t count = 0;
    for (;;) {
        TextMark at = mark_here();
        uint8_t b;
        if (!text_get(&b)) break;
        if (b == DCA_BS || b == DCA_UBS || b == DCA_NBS) {
            count++;
            continue;
        }
        back_to(at);
        break;
    }
    if (!count) return;
    DcaImportState* s = dca();
    int32_t from = s->column;
    // More backspaces than columns stop at column 0.
    s->column = s->column > count ? s->column - count : 0;
    TabData* d = (TabData*)begin_record(sizeof(TabData));
    s = dca();
    d->kind = TAB_MARGIN_RELEASE;
    int64_t cur = (int64_t)from * s->char_width, tgt = (int64_t)s->column * s->char_width;
    d->current = (int16_t)(cur > 32767 ? 32767 : cur);
    d->target = (int16_t)(tgt > 32767 ? 32767 : tgt);
    emit_token(TK_TAB, 0);
}

// D4 02: a line format (D4 05) and tabs (D2 01) follow, closed by D4 06.
static void in_text_format_change(void)
{
    DcaImportState* s = dca();
    // Cleared before resolve_hard, because a pending line end that goes out hard re-sends as many
    // indents as are counted here, and the old ones must not carry over.
    s->indent_count = 0;
    resolve_hard();
    seq_finish();
    for (int step = 0; step < 3; step++) {
        TextMark at = mark_here();
        uint8_t b, cls, fn;
        if (!text_get(&b) || b != DCA_CSP || !text_sequence_head(&cls, &fn)) {
            back_to(at);
            break;
        }
        if (cls == DCA_SEQ_D4 && fn == 0x05) {
            s = dca();
            // Texts with UF_IN_HF or UF_IN_NOTE use a slot of their own, so a change inside one
            // does not overwrite the main text's in-text format.
            uint8_t into = (s->unit_flags & (UF_IN_HF | UF_IN_NOTE)) ? FORMAT_FOURTH : FORMAT_THIRD;
            s->formats[into] = *cur_format();
            s->cur_format = into;
            read_sequence_line_format(&s->formats[into]);
            text_skip_params();
            send_line_format_group();
        } else if (cls == DCA_SEQ_D2 && fn == 0x01) {
            if (dca()->seq_left > 3) {
                read_sequence_tabs(cur_format());
                send_tab_set();
            }
            text_skip_params();
        } else if (cls == DCA_SEQ_D4 && fn == 0x06) {
            text_skip_params();
            break;
        } else {
            back_to(at);
            break;
        }
    }
    if (!dca_ok() && dca_status() == ST_END_OF_INPUT && dca()->field_left <= 0) dca()->kit.read_status = ST_OK;
    s = dca();
    // Text already on the line is ended with a hard return, so that the new format begins on a
    // fresh line. At a line start no return is added.
    if (!(s->text_flags & TF_LINE_START)) {
        close_aligned_tab();
        emit_token(TK_HARD_RETURN, 0);
        s = dca();
        s->line_count++;
        s->text_flags |= TF_LINE_START;
    }
}

static void back_to_group_format(void)
{
    resolve_hard();
    DcaImportState* s = dca();
    s->cur_format = (s->text_flags & TF_ALTERNATE) ? FORMAT_ALTERNATE : FORMAT_PRIMARY;
    send_line_format_group();
    send_tab_set();
    dca()->indent_count = 0;
}

// A sub-record walk: length (counting itself), type, value. Lengths 0 and 1 end it.
static bool sub_record(uint8_t* type, int32_t* data)
{
    if (dca()->seq_left < 2) return false;
    // The length counts itself and the type, so 4 means two value bytes. A length may claim more
    // than the sequence holds; the reads are bounded by seq_left instead.
    uint8_t len = seq_byte();
    *type = seq_byte();
    if (len < 2) return false;
    *data = len - 2;
    return dca_ok();
}

static void skip_sub(int32_t n)
{
    while (n-- > 0 && dca()->seq_left > 0) seq_byte();
}

static void columns(void)
{
    DcaImportState* s = dca();
    uint8_t count = 1, kind = 1;
    uint16_t gutter = 0;
    uint8_t type;
    int32_t data;
    while (sub_record(&type, &data)) {
        // What is read of a value comes off its length, so that skip_sub moves exactly to the next
        // sub-record.
        if (type == 2 && data >= 1) {
            count = seq_byte();
            data--;
        } else if (type == 3 && data >= 2) {
            gutter = convert_units(seq_word());
            data -= 2;
        } else if (type == 4 && data >= 1) {
            kind = seq_byte();
            data--;
        }
        skip_sub(data);
    }
    if (count > 24) count = 24;
    s = dca();
    s->column_kind = kind;
    s->column_count = count;
    // One flag byte and 24 pairs of 16-bit edges make 97 bytes, which is why the count is held to
    // 24 above.
    ColumnDefinition* d = (ColumnDefinition*)begin_record(97);
    s = dca();
    d->count_flags = (uint8_t)(count | (kind == 3 ? COLS_PARALLEL : 0));
    int32_t left = s->sent_left;
    // A count of 0 would otherwise divide by zero in the next line.
    int32_t n = count ? count : 1;
    // The text width less the gutters, shared evenly. A page of 10200 with margins of 1200 and two
    // columns with a gutter of 600 gives (10200 - 2400 - 600) / 2 = 3600, and the edges 1200 to
    // 4800 and 5400 to 9000.
    int32_t w = ((int32_t)gutter * (1 - n) + (int32_t)s->sent_width - s->sent_right - left) / n;
    if (w < 0) w = 0;
    int32_t edge = left;
    for (int i = 0; i < count && i < 24; i++) {
        d->edges[2 * i] = (uint16_t)(edge > 0xFFFF ? 0xFFFF : edge);
        d->edges[2 * i + 1] = (uint16_t)(edge + w > 0xFFFF ? 0xFFFF : edge + w);
        edge += w + gutter;
    }
    if (count < 2) {
        emit_token(TK_COLUMNS_END_EOL, 0);
        return;
    }
    emit_token(TK_GROUP_DEF, TK_DEF_COLUMNS);
    emit_token(TK_COLUMNS_ON, 0);
    dca()->column_number = 1;
}

static void column_break(void)
{
    DcaImportState* s = dca();
    // In the last column of kind 3 the columns are closed and opened again, so the next text
    // starts in column 1. Otherwise a hard page token serves as the break and the column number
    // goes up.
    if (s->column_kind == 3 && s->column_number == s->column_count) {
        emit_token(TK_COLUMNS_END_EOL, 0);
        emit_token(TK_COLUMNS_ON, 0);
        dca()->column_number = 1;
    } else {
        emit_token(TK_HARD_PAGE, 0);
        dca()->column_number++;
    }
    // The break ends the line by itself, so a line end still pending is dropped instead of showing
    // up after the break.
    dca()->text_flags &= (uint8_t)~(TF_LINE_PENDING | TF_ALIGNED_TAB | TF_DECIMAL_WAIT);
}

static void paragraph_number(void)
{
    uint8_t type;
    int32_t data;
    while (sub_record(&type, &data)) {
        resolve_by_content();
        if (type == 5 && data >= 1) {
            // Levels count from 1 in the input and from 0 here. A level of 0 wraps to 255 and
            // fails the test below.
            uint8_t n = (uint8_t)(seq_byte() - 1);
            data--;
            if (n < 8) {
                DcaPageLayout* p = cur_layout();
                for (int i = 0; i < p->number_indents[n]; i++) {
                    send_indent();
                    dca()->indent_count++;
                }
                begin_record(1)[0] = (uint8_t)(n | PARANUM_AUTOMATIC);
                emit_token(TK_GROUP_DISP, TK_DISP_PARANUM);
                if (cur_layout()->indent_after[n]) {
                    send_indent();
                    dca()->indent_count++;
                }
                // The lowest toc_levels levels get a mark around their paragraph. It opens here,
                // and hard_line_end closes it with the level kept in para_level.
                if (n < cur_layout()->toc_levels) {
                    begin_record(1)[0] = n;
                    emit_token(TK_GROUP_GEN, TK_GEN_MARK_BEGIN);
                    dca()->para_level = n;
                    dca()->text_flags |= TF_PARANUM_MARK;
                }
            }
        }
        skip_sub(data);
    }
}

static void gen_define(uint8_t kind, uint8_t second, bool levels)
{
    uint8_t* d = begin_record(6);
    d[0] = kind;
    if (levels) {
        for (int i = 1; i <= 5; i++) d[i] = 4;
    } else {
        d[1] = second;
    }
    emit_token(TK_GROUP_GEN, TK_GEN_DEFINE);
}

// EBCDIC text of a sub-record into a record text of at most `room` bytes.
static void sub_text(uint8_t* out, uint16_t room, int32_t data)
{
    // Counts the bytes stored, at most `room`. Text beyond that is still read, so that the walk
    // over the sub-records stays in step.
    uint16_t n = 0;
    while (data-- > 0 && dca()->seq_left > 0) {
        uint8_t b = seq_byte();
        uint16_t cell = b >= 0x40 ? k_dca_read_table1[b - 0x40] : (uint16_t)DCA_NO_CHAR;
        if (cell == DCA_NO_CHAR) continue;
        out = dca_cc()->token->data + (out - dca_cc()->token->data);
        if (ext_char_set(cell) == 0) {
            if (n < room) out[n++] = ext_char_number(cell);
        } else if (n + 4 <= room) {
            // A character outside set 0 takes four bytes and goes in whole or not at all; a part
            // of it would leave a lone mark in the text.
            out[n++] = EXT_CHAR_MARK;
            out[n++] = ext_char_number(cell);
            out[n++] = ext_char_set(cell);
            out[n++] = EXT_CHAR_MARK;
        }
    }
}

static void index_entry(void)
{
    IndexEntry* e = (IndexEntry*)begin_record(132);
    for (int i = 0; i < 3; i++) seq_byte();
    uint8_t type;
    int32_t data;
    while (sub_record(&type, &data)) {
        e = (IndexEntry*)dca_cc()->token->data;
        // One byte less than the field, so its last byte is not overwritten by text.
        if (type == 2) sub_text((uint8_t*)e->heading, sizeof(e->heading) - 1, data);
        else if (type == 3) sub_text((uint8_t*)e->subheading, sizeof(e->subheading) - 1, data);
        else skip_sub(data);
    }
    emit_token(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY);
}

static void list_define(void)
{
    uint8_t type, number = 0;
    int32_t data;
    while (sub_record(&type, &data)) {
        if (type == 4 && data >= 1) {
            number = seq_byte();
            data--;
        }
        skip_sub(data);
    }
    // Numbers from 1 become 0-based in the low four bits: 3 gives 2, while 0 or a missing number
    // gives 0.
    gen_define((uint8_t)(((number ? number - 1 : 0) & 0x0F) | GEN_KIND_LIST), 4, false);
}

static void prompt(void)
{
    flush_text();
    emit_token(TK_GROUP_MERGE, TK_MERGE_PROMPT);
    while (dca()->seq_left > 0 && dca_ok()) {
        uint8_t b = seq_byte();
        if (b >= 0x40) put_char_cell(k_dca_read_table1[b - 0x40]);
    }
    put_char_cell(k_dca_read_table1[0xA1 - 0x40]);
    flush_text();
    emit_token(TK_GROUP_MERGE, TK_MERGE_KEYBOARD);
}

// The text up to D4 56 goes between two comment tokens. Its bytes pass through interpret_byte, but
// sequences inside it are skipped, so they bring no formatting and cannot open a second comment.
static void comment(void)
{
    resolve_hard();
    seq_finish();
    begin_record(1)[0] = COMMENT_OPEN;
    emit_token(TK_GROUP_MISC, TK_MISC_COMMENT);
    uint8_t b;
    while (text_get(&b)) {
        if (b != DCA_CSP) {
            interpret_byte(b, false);
            continue;
        }
        uint8_t cls, fn;
        if (!text_sequence_head(&cls, &fn)) break;
        text_skip_params();
        if (cls == DCA_SEQ_D4 && fn == 0x56) break;
    }
    // An input that ends inside the comment still gets the closing token.
    if (dca_status() == ST_END_OF_INPUT) dca()->kit.read_status = ST_OK;
    flush_text();
    emit_token(TK_GROUP_MISC, TK_MISC_COMMENT);
}

// The toggling form turns the block on or off in turn. The other form only ends a block, and does
// nothing when none is open.
static void keep_together(bool toggle)
{
    DcaImportState* s = dca();
    if (toggle) {
        resolve_by_content();
        s = dca();
        s->keep_on ^= 1;
    } else {
        if (!s->keep_on) return;
        s->keep_on = 0;
    }
    ((BlockProtectData*)begin_record(sizeof(BlockProtectData)))->flags = dca()->keep_on ? 0 : BLOCK_PROTECT_END;
    emit_token(TK_BLOCK_PROTECT, 0);
}

static void set_colour(uint8_t colour)
{
    if (colour == 0xFF) colour = 0;
    cur_format()->colour = colour;
    if (colour == dca()->sent_colour) return;
    FontColorRecord* r = (FontColorRecord*)begin_record(sizeof(FontColorRecord));
    // Bit 0 is blue, bit 1 red and bit 2 green: a colour of 6 gives red 255, green 255 and blue 0.
    r->red = (colour & 2) ? 255 : 0;
    r->green = (colour & 4) ? 255 : 0;
    r->blue = (colour & 1) ? 255 : 0;
    emit_token(TK_GROUP_FONT, TK_FONT_COLOR);
    dca()->sent_colour = colour;
}

static void set_font(void)
{
    DcaLineFormat* f = cur_format();
    f->font_id = seq_word();
    f->char_width = seq_word();
    f->font_type = seq_byte();
    send_font();
}

// Functions shared by both forms. False lets structured_sequence try the ones only it knows;
// stream_sequence ignores the result.
static bool d1_sequence(uint8_t fn)
{
    switch (fn) {
    case 0x01: {
        seq_word();
        uint16_t page = seq_word();
        if (page == DCA_SYMBOL_PAGE) dca()->text_flags |= TF_SYMBOLS;
        else dca()->text_flags &= (uint8_t)~TF_SYMBOLS;
        return true;
    }
    case 0x05: set_font(); return true;
    case 0x8A: attribute(true, ATTR_BOLD); return true;
    case 0x8E: attribute(false, ATTR_BOLD); return true;
    default: return false;
    }
}

static void structured_sequence(uint8_t cls, uint8_t fn)
{
    DcaImportState* s = dca();
    if (cls == DCA_SEQ_D1) {
        if (d1_sequence(fn)) return;
        if (fn == 0x15) {
            uint16_t page = seq_word();
            uint8_t b = seq_byte();
            if ((page == DCA_SYMBOL_PAGE || page == DCA_CODE_PAGE) && b >= 0x40) {
                put_char_cell(page == DCA_SYMBOL_PAGE ? k_dca_read_table2[b - 0x40] : k_dca_read_table1[b - 0x40]);
            }
            if (page == DCA_SYMBOL_PAGE || page == DCA_CODE_PAGE) dca()->text_flags &= (uint8_t)~TF_SYMBOLS;
        } else if (fn == 0x75) {
            for (int i = 0; i < 3; i++) seq_byte();
            set_colour(seq_byte());
        }
        return;
    }
    if (cls == DCA_SEQ_D2) {
        if (fn == 0x0B) backspace_run();
        return;
    }
    if (cls == DCA_SEQ_D4) {
        switch (fn) {
        case 0x02: in_text_format_change(); break;
        case 0x04: back_to_group_format(); break;
        // The kind of underline is remembered because the closing function 0x0E does not name it,
        // and the same attribute has to be turned off.
        case 0x0A: s->underline_attr = seq_byte() == 1 ? ATTR_UNDERLINE : ATTR_DOUBLE_UNDERLINE; attribute(true, dca()->underline_attr); break;
        case 0x0E: attribute(false, s->underline_attr); break;
        case 0x0B: align_at_tab(seq_byte()); break;
        case 0x0F: centre_or_flush(seq_byte()); break;
        case 0x47:
        case 0x63: flush_text(); emit_token(TK_PAGE_NUMBER, 0); break;
        case 0x52: comment(); break;
        case 0x62: keep_together(true); break;
        case 0x66: keep_together(false); break;
        case 0x72: attribute(true, ATTR_STRIKEOUT); break;
        case 0x76: attribute(false, ATTR_STRIKEOUT); break;
        case 0x90: prompt(); break;
        case 0xB2: seq_finish(); drop_until(DCA_SEQ_D4, 0xB6, false, 0); break;
        default: break;
        }
        return;
    }
    if (cls == DCA_SEQ_D8) {
        switch (fn) {
        case 0x50: columns(); break;
        case 0x51: column_break(); break;
        case 0x66: keep_together(false); break;
        case 0x6A:
            if (s->seq_left >= 2) {
                seq_byte();
                uint8_t id = seq_byte();
                // For these ids the text is dropped up to the D8 6E with the same id; for others
                // the sequence alone is passed over and the text stays.
                if (id < 7) {
                    seq_finish();
                    drop_until(DCA_SEQ_D8, 0x6E, true, id);
                }
            }
            break;
        case 0x94: flush_text(); emit_token(TK_SOFT_HYPHEN, 0); break;
        default: break;
        }
        return;
    }
    if (cls == DCA_SEQ_D9) {
        bool in_note = (s->unit_flags & UF_IN_NOTE) != 0;
        switch (fn) {
        case 0x6A: paragraph_number(); break;
        case 0x6B: gen_define((uint8_t)(s->layouts[s->cur_layout % 3].toc_levels - 1), 0, true); break;
        case 0x6C: gen_define(GEN_KIND_INDEX, 1, false); break;
        case 0x6E: list_define(); break;
        case 0x6D: index_entry(); break;
        case 0x84:
        // Inside a note no further note is started, here or by 0x90 below.
        case 0x85: if (!in_note) note_reference(); break;
        case 0x88: {
            uint8_t* d = begin_record(30);
            static const char k_date[] = "3 1, 4";
            for (int i = 0; k_date[i]; i++) d[i] = (uint8_t)k_date[i];
            emit_token(TK_GROUP_DISP, TK_DISP_DATE);
            break;
        }
        case 0x90: if (!in_note) marked_unit(); break;
        default: break;
        }
    }
}

static void stream_sequence(uint8_t cls, uint8_t fn)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    DcaPageLayout* p = cur_layout();
    // Used as a factor for tab positions and as the divisor for the left margin, so it must not be
    // 0.
    uint16_t w = f->char_width ? f->char_width : 144;
    if (cls == DCA_SEQ_D1) {
        d1_sequence(fn);
        return;
    }
    if (cls == DCA_SEQ_D4) {
        if (fn == 0x52) comment();  // a comment reads as in the other forms
        if (fn == 0x0A || fn == 0x0E) attribute(fn == 0x0A, ATTR_UNDERLINE);
        if (fn == 0x72 || fn == 0x76) attribute(fn == 0x72, ATTR_STRIKEOUT);
        return;
    }
    if (cls != DCA_SEQ_D2) return;
    switch (fn) {
    case 0x01: {
        bool any = s->seq_left > 0;
        // The old stops go first, so a sequence without parameters clears them all. Kinds are
        // packed two to a byte, hence half as many entries below.
        for (int i = 0; i < DCA_TAB_STOPS; i++) f->tab_pos[i] = TABSET_NO_STOP;
        for (int i = 0; i < DCA_TAB_STOPS / 2; i++) f->tab_kind[i] = 0;
        if (any) {
            uint8_t unit_flag = seq_byte();
            int n = 0;
            while (dca()->seq_left >= 3 && dca_ok()) {
                seq_byte();
                uint16_t pos = seq_word();
                if (n >= DCA_TAB_STOPS) continue;
                // Positions count from 1, in characters when the unit flag is 0. Position 11 at a
                // width of 144 with a left edge of 1440 gives 10 * 144 + 1440 = 2880.
                int64_t twips = ((int64_t)pos - 1) * (unit_flag == 0 ? w : 1) + f->left;
                if (twips < 0) twips = 0;
                if (twips > 0xFFF0) twips = 0xFFF0;
                f->tab_pos[n++] = convert_units((uint16_t)twips);
            }
        }
        send_tab_set();
        break;
    }
    case 0x07: {
        uint8_t n = seq_byte();
        s = dca();
        s->indent_count = n;
        // At most 20 indents go out, the same limit that resend_indents keeps when it repeats them
        // from indent_count.
        for (int i = 0; i < n && i < 20 && dca_ok(); i++) send_indent();
        break;
    }
    case 0x09: {
        f->spacing = seq_byte();
        emit_line_spacing((uint16_t)(f->spacing * 128));
        dca()->sent_spacing = (uint16_t)(f->spacing * 128);
        break;
    }
    case 0x0B: backspace_run(); break;
    case 0x0D: {
        uint8_t j = seq_byte();
        emit_justification(j);
        dca()->sent_justify = j;
        break;
    }
    case 0x11: {
        // Read as signed, so that 0 and values from 0x8000 up leave the old left edge in place.
        int16_t left = (int16_t)seq_word();
        if (left > 0) f->left = (uint16_t)left;
        if (dca()->seq_left >= 2) {
            uint16_t right = seq_word();
            if (right > f->left) f->right = right;
        }
        // The format holds the right edge measured from the left of the page, while the margin is
        // what remains: 12240 - 10800 = 1440. An edge beyond the page gives 0.
        uint16_t l = convert_units(f->left), r = convert_units(p->width > f->right ? (uint16_t)(p->width - f->right) : 0);
        emit_lr_margins(l, r);
        s = dca();
        s->sent_left = l;
        s->sent_right = r;
        s->left_columns = f->left / w;
        s->column = s->left_columns;
        break;
    }
    case 0x15: {
        f->line_height = seq_word();
        uint16_t h = convert_units(f->line_height);
        emit_line_height(h);
        dca()->sent_line_height = h;
        break;
    }
    case 0x40: {
        int16_t width = (int16_t)seq_word();
        if (width > 0) p->width = (uint16_t)width;
        if (dca()->seq_left >= 2) {
            int16_t depth = (int16_t)seq_word();
            if (depth > 0) p->depth = (uint16_t)depth;
        }
        if (p->width < f->right) p->width = (uint16_t)(f->right + f->left);
        emit_page_size(convert_units(p->depth), convert_units(p->width));
        s = dca();
        s->sent_height = convert_units(p->depth);
        s->sent_width = convert_units(p->width);
        break;
    }
    case 0x49: {
        int16_t first = (int16_t)seq_word();
        if (first > 0) p->first_baseline = (uint16_t)first;
        if (dca()->seq_left >= 2) {
            int16_t last = (int16_t)seq_word();
            if (last > 0) p->last_baseline = (uint16_t)last;
        }
        // A baseline lies at the foot of its line, so the top margin is one line height less: 1680
        // - 240 = 1440. The bottom margin is what the page has below the last baseline.
        uint16_t top = convert_units(p->first_baseline > f->line_height ? (uint16_t)(p->first_baseline - f->line_height) : 0);
        uint16_t bottom = convert_units(p->depth > p->last_baseline ? (uint16_t)(p->depth - p->last_baseline) : 0);
        emit_tb_margins(top, bottom);
        s = dca();
        s->sent_top = top;
        s->sent_bottom = bottom;
        break;
    }
    default: break;
    }
}

void control_sequence(bool stream)
{
    // Text collected so far must go out before the tokens of the sequence, or it would follow
    // them.
    flush_text();
    // A sequence head that runs past its unit goes on in the next one.
    uint8_t cls, length, fn;
    if (!text_get(&cls) || !text_get(&length) || !text_get(&fn)) return;
    dca()->seq_left = length < 2 ? 0 : length - 2;
    if (stream) stream_sequence(cls, fn);
    else structured_sequence(cls, fn);
    // Parameters that a handler left unread, such as those of an unknown function, are passed over
    // here.
    seq_finish();
}
