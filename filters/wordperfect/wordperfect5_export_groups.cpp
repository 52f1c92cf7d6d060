// wordperfect5_export_groups.cpp - WordPerfect 5.x export: the handlers of the function groups 208..221.
// Each writes its group from the token's record; the dispatcher writes the closing code unless `handled`.
#include <stddef.h>
#include <string.h>

#include "wordperfect5_export.h"
#include "wp5_code_ref.h"
#include "wp5_formula.h"

// Turns one token into the bytes of one 5.x function group: wp5out_group picks a handler by group
// code, and the handler lays out the record behind rec() as the target flavour wants it. A length
// word counts what follows it, so it is the content plus 4: the second length word, the sub-code
// and the closing code. Many groups hold an old setting before the new one; the old one is a fixed
// default, zeros, a copy of the new one, or the margins kept in the state. Brackets get their
// length when they close. A table definition has to come before its rows and cells, which are
// dropped otherwise.
static const uint8_t* rec() { return wp5out_data(); }
static void rec_bytes(uint32_t offset, uint32_t n) { wp5out_bytes(rec() + offset, n); }
// Writes words low byte first, in the order wp5out_get16 reads them, so the bytes leave as they
// stand in the record.
static void rec_words(uint32_t offset, uint32_t count)
{
    while (count) {
        uint8_t b[64];
        // The words go out in chunks of at most 32, which fill the 64-byte buffer: 50 words make
        // one write of 64 bytes and one of 36.
        uint32_t k = count > sizeof b / 2 ? (uint32_t)(sizeof b / 2) : count;
        for (uint32_t i = 0; i < k; ++i) {
            uint16_t w = wp5out_get16(offset + 2 * i);
            b[2 * i] = (uint8_t)w;
            b[2 * i + 1] = (uint8_t)(w >> 8);
        }
        wp5out_bytes(b, 2 * k);
        offset += 2 * k;
        count -= k;
    }
}
// Ends a token that writes no group. Setting `handled` is what keeps the dispatcher from adding a
// closing code with no group in front of it, so a path that writes nothing, or that ends its own
// output, has to set it.
static void nothing() { wp5out.st->handled = 1; }
// True when the first n bytes are all zero, which is how box() tells a closing token from an
// opening one.
static bool record_is_empty(uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (rec()[i]) return false;
    return true;
}
static void fill(uint8_t value, uint32_t n) { wp5out_fill(value, n); }
static void words(uint16_t value, uint32_t n) { wp5out_words(value, n); }
// The token's `length`, bounded by the room of its field.
static uint16_t counted(uint32_t room)
{
    // The result serves both for the length word and for the copy, so the two agree even when the
    // token claims more than its field holds.
    uint16_t n = wp5out_token()->length;
    return n > room ? (uint16_t)room : n;
}
// Length of a zero-terminated text of at most `room` bytes.
static uint32_t text_length(uint32_t offset, uint32_t room)
{
    // A text that fills its field without a zero counts as `room` bytes; the scan does not go past
    // the field.
    uint32_t n = 0;
    while (n < room && rec()[offset + n]) ++n;
    return n;
}

// ---- 208 page format ----------------------------------------------------------------------------

static void page_format(uint8_t code, uint8_t sub)
{
    // The cases for margins, tab set and page size also set their bit in defaults_present, which
    // records that the document gives this setting itself.
    Wp5ExportState* st = wp5out.st;
    bool v50 = wp5out_is_50();
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT:
        wp5out_group_head(code, sub, 8);
        wp5out_word(0);
        // An automatic height is written as 0 in place of the record's value.
        wp5out_word(rec()[offsetof(LineHeight, auto_height)] == 1 ? 0 : wp5out_get16(0));
        wp5out_group_tail(sub, 8);
        return;
    case TK_PAGEFMT_LR_MARGINS:
        wp5out_group_head(code, sub, 12);
        // The old margins are those of the previous margin token, so they must be written before
        // the state takes the new ones. After margins of 1200/1200, a token of 1800/1500 writes
        // 1200, 1200, 1800, 1500, and the next one starts from 1800, 1500.
        wp5out_word(st->left_margin);
        wp5out_word(st->right_margin);
        st->left_margin = wp5out_get16(0);
        st->right_margin = wp5out_get16(2);
        wp5out_word(st->left_margin);
        wp5out_word(st->right_margin);
        wp5out_group_tail(sub, 12);
        st->defaults_present |= WP5OUT_HAS_LR_MARGINS;
        return;
    case TK_PAGEFMT_LINE_SPACING:
        wp5out_group_head(code, sub, 8);
        // The old value is taken to be single spacing, whatever spacing was set before; no state
        // is kept for it.
        wp5out_word(SPACING_SINGLE);
        wp5out_word(wp5out_get16(0));
        wp5out_group_tail(sub, 8);
        return;
    case TK_PAGEFMT_HYPH_ZONE:
        wp5out_group_head(code, sub, 8);
        wp5out_byte(0x1C);
        wp5out_byte(0);
        rec_bytes(0, 2);
        wp5out_group_tail(sub, 8);
        return;
    case TK_PAGEFMT_TAB_SET: {
        // The group is put together here and written at once: documents put one for every paragraph.
        uint16_t length = v50 ? 204 : 208;
        // Room for the larger form: 4 bytes of head, 200 of old and new tab sets, 4 of base
        // positions and 3 of tail. The 5.0 form leaves out the base positions and ends at 207
        // bytes.
        uint8_t g[211];
        g[0] = code;
        g[1] = sub;
        g[2] = (uint8_t)length;
        g[3] = (uint8_t)(length >> 8);
        memset(g + 4, 0xFF, 80);  // the old stops: none
        // The old tab set takes 100 bytes like the new one: 80 of 0xFF and 20 of zero. The
        // record's own 100 bytes follow at offset 104.
        memset(g + 84, 0, 20);
        memcpy(g + 104, rec(), 100);
        uint32_t n = 204;
        if (!v50) {
            uint16_t base = wp5out_get16(offsetof(TabSetRecord, base));
            // The old base position is written as 1200, low byte first, and the new one comes from
            // the record.
            g[n++] = 1200 & 0xFF;
            g[n++] = 1200 >> 8;
            g[n++] = (uint8_t)base;
            g[n++] = (uint8_t)(base >> 8);
        }
        g[n++] = (uint8_t)length;
        g[n++] = (uint8_t)(length >> 8);
        g[n++] = sub;
        wp5out_bytes(g, n);
        st->defaults_present |= WP5OUT_HAS_TAB_SET;
        return;
    }
    case TK_PAGEFMT_TB_MARGINS:
        wp5out_group_head(code, sub, 12);
        words(1200, 2);
        rec_words(0, 2);
        wp5out_group_tail(sub, 12);
        st->defaults_present |= WP5OUT_HAS_TB_MARGINS;
        return;
    case TK_PAGEFMT_JUSTIFY:
        if (v50) {
            // For a 5.0 target justification is a single-byte function, so there is no group to
            // close and nothing() holds back the closing code.
            wp5out_byte(rec()[0] == 1 ? TK_JUSTIFY_ON : TK_JUSTIFY_OFF);
            nothing();
            return;
        }
        wp5out_group_head(code, sub, 6);
        wp5out_byte(1);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_PAGEFMT_SUPPRESS:
        // With the low six bits clear no group is written. Otherwise the whole byte goes out, its
        // two high bits included.
        if ((rec()[0] & 0x3F) == 0) return nothing();
        wp5out_group_head(code, sub, 6);
        wp5out_byte(0);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_PAGEFMT_PAGENUM_POS:
        wp5out_group_head(code, sub, 10);
        wp5out_byte(0);
        wp5out_word(200);
        rec_bytes(0, 3);
        wp5out_group_tail(sub, 10);
        return;
    case TK_PAGEFMT_PAGE_SIZE: {
        // The 5.0 content is 95 + 47 + 47 + 1 + 1 + 2 = 193 bytes, which gives 197. The later form
        // adds an old and a new block of 25 bytes each, which gives 247.
        uint16_t length = v50 ? 197 : 247;
        wp5out_group_head(code, sub, length);
        wp5out_zeros(95);
        rec_bytes(0, 47);  // height, width, type, name length, 41 bytes of name
        wp5out_zeros(47);
        wp5out_byte(rec()[offsetof(PageSizeRecord, landscape)]);
        wp5out_byte(0xFF);
        wp5out_word(0);
        if (!v50) {
            wp5out_zeros(25);
            rec_bytes(offsetof(PageSizeRecord, form_flags), 25);  // +48 .. +72
        }
        wp5out_group_tail(sub, length);
        st->defaults_present |= WP5OUT_HAS_PAGE_SIZE;
        return;
    }
    default: nothing(); return;
    }
}

// ---- 209 font ----------------------------------------------------------------------------------------

static void font(uint8_t code, uint8_t sub)
{
    switch (sub) {
    case TK_FONT_COLOR:
        wp5out_group_head(code, sub, 10);
        wp5out_zeros(3);
        rec_bytes(0, 3);
        wp5out_group_tail(sub, 10);
        return;
    case TK_FONT_CHANGE: {
        const FontDescriptor* fd = (const FontDescriptor*)rec();
        // The content up to the zero word is 28 bytes, which gives 32 for 5.0. Point size and
        // style bits add 3 for 35, and the double-byte edition adds one more byte for 36. A field
        // added below has to be counted here as well.
        uint16_t length = wp5out_is_50() ? 32 : wp5out_is_dbcs() ? 36 : 35;
        Wp5OutGroup g;
        wg_head(g, code, sub, length);
        wg_byte(g, 0);
        wg_bytes(g, rec(), 14);
        wg_byte(g, fd->family_class);
        wg_byte(g, fd->style_class);
        wg_byte(g, fd->pool_byte);
        wg_byte(g, fd->symbol_set);
        // This is the number as it stands before wp5out_write_typeface runs for this font at the
        // end of the case.
        wg_word(g, wp5out.st->typeface_number);
        wg_bytes(g, rec() + offsetof(FontDescriptor, charset_bits), 4);
        wg_byte(g, 0);
        wg_word(g, 0);
        if (!wp5out_is_50()) {
            wg_word(g, fd->point_size);
            wg_byte(g, fd->style_bits);
        }
        if (wp5out_is_dbcs()) wg_byte(g, fd->dbcs_byte);
        wg_word(g, length);  // the tail and the closing code
        wg_byte(g, sub);
        // The closing code goes into the same write as the rest of the group, so `handled` has to
        // be set. It also means the group is complete before wp5out_write_typeface runs, and
        // nothing that call writes can fall inside it.
        wg_byte(g, code);
        wp5out_bytes(g.b, g.n);
        wp5out.st->handled = 1;
        if (wp5out_typeface_wanted(fd)) wp5out_write_typeface(fd);
        return;
    }
    case TK_FONT_SUB2:
        wp5out_group_head(code, sub, 6);
        wp5out_byte(0);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_FONT_SUB3:
        wp5out_group_head(code, sub, 10);
        wp5out_zeros(3);
        rec_bytes(0, 3);
        wp5out_group_tail(sub, 10);
        return;
    case TK_FONT_PLATFORM: {
        uint16_t n = counted(TOKEN_BUFFER_SIZE);
        wp5out_group_head(code, sub, (uint16_t)(n + 4));
        rec_bytes(0, n);
        wp5out_group_tail(sub, (uint16_t)(n + 4));
        return;
    }
    default: nothing(); return;
    }
}

// ---- 210 definitions ---------------------------------------------------------------------------------

static void table_as_columns(uint8_t code)
{
    const TableDefinition* t = (const TableDefinition*)rec();
    // Set before the early return, so that a table of fewer than two columns leaves no stray
    // closing code. When the group is written, its closing code is written at the end of this
    // function.
    wp5out.st->handled = 1;
    uint16_t n = t->column_count;
    if (n < 2) return;
    // The column definition has places for 24 columns. Further columns of the table are left out,
    // and unused places are filled with zeros so that the length stays 198.
    if (n > 24) n = 24;
    wp5out_group_head(code, TK_DEF_COLUMNS, 198);
    wp5out_byte(0);
    wp5out_zeros(96);
    wp5out_byte((uint8_t)(n | COLS_PARALLEL));
    uint16_t p = t->left_edge;
    for (uint16_t i = 0; i < 24; ++i) {
        if (i >= n) {
            wp5out_word(0);
            wp5out_word(0);
            continue;
        }
        // A column without a width gets the sum of its gutters, so its left and right edges meet
        // instead of crossing. With a left edge of 1200, gutters of 100 and a width of 2400, the
        // column runs from 1300 to 3500 and the next one starts at 3600.
        uint16_t w = t->width[i] ? t->width[i] : (uint16_t)(t->gutter_left + t->gutter_right);
        wp5out_word((uint16_t)(p + t->gutter_left));
        wp5out_word((uint16_t)(p + w - t->gutter_right));
        p = (uint16_t)(p + w);
    }
    wp5out_group_tail(TK_DEF_COLUMNS, 198);
    wp5out_byte(code);
}

// Writes one of the two equal halves of a table definition, 24 + 5 * n bytes. The bounded n takes
// the place of the record's bytes 2 and 3, so the count written matches the number of widths,
// attributes and alignments that follow.
static void table_definition_copy(uint16_t n)
{
    rec_bytes(0, 2);
    wp5out_word(n);
    rec_words(4, 10);
    rec_words(offsetof(TableDefinition, width), n);
    rec_words(offsetof(TableDefinition, col_attr), n);
    rec_bytes(offsetof(TableDefinition, col_align), n);
}

// Writes a length byte and that many bytes of text. `room` has to be the bound the caller used
// when it worked out the group length, or the length word no longer fits the content.
static void counted_text(uint32_t length_at, uint32_t room)
{
    uint8_t n = rec()[length_at];
    if (n > room) n = (uint8_t)room;
    wp5out_byte(n);
    rec_bytes(length_at + 1, n);
}

// For a 5.0 target the equation options, file links, DDE links and paragraph borders are dropped,
// and a table definition becomes a column definition.
static void definitions(uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    bool v50 = wp5out_is_50();
    if (sub >= TK_DEF_FIGURE_OPTS && sub <= TK_DEF_EQUATION_OPTS) {
        if (v50 && sub == TK_DEF_EQUATION_OPTS) return nothing();
        wp5out_group_head(code, sub, 128);
        // The old and the new options are the same 62 bytes, and 2 * 62 + 4 gives the length of
        // 128.
        for (int copy = 0; copy < 2; ++copy) {
            rec_bytes(0, 50);  // +0 .. +49: the fourth and fifth of the eight words both carry +48
            rec_bytes(48, 2);
            rec_bytes(50, 10);
        }
        wp5out_group_tail(sub, 128);
        return;
    }
    switch (sub) {
    case TK_DEF_MATH:
        wp5out_group_head(code, sub, 212);
        // The old definition is 104 bytes like the new one: 24 of 0x22 and 80 of zero.
        fill(0x22, 24);
        wp5out_zeros(80);
        rec_bytes(0, 104);
        wp5out_group_tail(sub, 212);
        return;
    case TK_DEF_COLUMNS:
        wp5out_group_head(code, sub, 198);
        wp5out_zeros(97);
        rec_bytes(0, 97);
        wp5out_group_tail(sub, 198);
        return;
    case TK_DEF_PARANUM: {
        // Old and new part each hold 24 level entries and 8 start words: 40 bytes with one-byte
        // entries and 64 with two-byte ones. The later form adds 56 bytes of flags and padding, so
        // 2 * 40 + 56 + 4 gives 140 and 2 * 64 + 56 + 4 gives 188.
        uint16_t length = v50 ? 84 : wp5out_is_dbcs() ? 188 : 140;
        wp5out_group_head(code, sub, length);
        wp5out_zeros(wp5out_is_dbcs() ? 64 : 40);
        for (uint32_t i = 0; i < 24; ++i) {
            if (wp5out_is_dbcs()) wp5out_word(wp5out_get16(2 * i));
            else wp5out_byte(rec()[2 * i]);
        }
        rec_words(offsetof(NumberingDefinition, start), 8);
        if (!v50) {
            wp5out_zeros(20);
            rec_bytes(offsetof(NumberingDefinition, level_flags), 20);  // +64, +65, +66 .. +83
            wp5out_zeros(16);
        }
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_DEF_FOOTNOTE_OPTS:
    case TK_DEF_ENDNOTE_OPTS: {
        uint16_t length = wp5out_is_dbcs() ? 168 : 160;
        // The options go out twice, as old and as new, so the length is 2 * 78 + 4 or 2 * 82 + 4.
        uint32_t copy = wp5out_is_dbcs() ? 82 : 78;
        wp5out_group_head(code, sub, length);
        rec_bytes(0, copy);
        rec_bytes(0, copy);
        wp5out_group_tail(sub, length);
        st->defaults_present |= sub == TK_DEF_FOOTNOTE_OPTS ? WP5OUT_HAS_FOOTNOTE_OPTS : WP5OUT_HAS_ENDNOTE_OPTS;
        return;
    }
    case TK_DEF_TABLE: {
        // Set before the 5.0 branch, because table() drops rows and cells of either flavour while
        // this flag is clear.
        st->misc_flags |= WP5OUT_IN_TABLE;
        if (v50) return table_as_columns(code);
        uint16_t n = wp5out_get16(offsetof(TableDefinition, column_count));
        if (n > WP5OUT_MAX_TABLE_COLUMNS) n = WP5OUT_MAX_TABLE_COLUMNS;
        // Two copies of 24 + 5 * n bytes, a zero word and the 4 of the tail. Three columns give
        // 84, and the limit of 32 columns gives 374.
        uint16_t length = (uint16_t)(54 + 10 * n);
        wp5out_group_head(code, sub, length);
        table_definition_copy(n);
        table_definition_copy(n);
        wp5out_word(0);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_DEF_FILE_LINK: {
        if (v50) return nothing();
        const FileLinkRecord* f = (const FileLinkRecord*)rec();
        // These bounds must match the ones given to counted_text below. The 23 is made of the zero
        // word, 14 record bytes, three length bytes and the 4 of the tail.
        uint32_t a = f->file_name_length > 80 ? 80 : f->file_name_length;
        uint32_t b = f->range_name_length > 20 ? 20 : f->range_name_length;
        uint32_t c = f->cell_range_length > 20 ? 20 : f->cell_range_length;
        uint16_t length = (uint16_t)(23 + a + b + c);
        wp5out_group_head(code, sub, length);
        wp5out_word(0);
        rec_bytes(0, 14);
        counted_text(offsetof(FileLinkRecord, file_name_length), 80);
        counted_text(offsetof(FileLinkRecord, range_name_length), 20);
        counted_text(offsetof(FileLinkRecord, cell_range_length), 20);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_DEF_LINK_END: {
        if (v50) return nothing();
        uint32_t n = rec()[offsetof(LinkEndRecord, file_name_length)];
        if (n > 80) n = 80;
        uint16_t length = (uint16_t)(16 + n);
        wp5out_group_head(code, sub, length);
        wp5out_word(0);
        rec_bytes(0, 9);
        counted_text(offsetof(LinkEndRecord, file_name_length), 80);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_DEF_DDE_LINK: {
        if (v50) return nothing();
        // The texts sit in fixed fields of the record but are written at their real length, each
        // with a zero behind it: texts of 5 and 8 bytes give 4 + 9 + 6 + 9 = 28.
        uint32_t a = text_length(offsetof(DdeLinkRecord, link_name), 127);
        uint32_t b = text_length(offsetof(DdeLinkRecord, link_text), 127);
        uint16_t length = (uint16_t)(4 + 9 + a + 1 + b + 1);
        wp5out_group_head(code, sub, length);
        rec_bytes(0, 9);
        rec_bytes(offsetof(DdeLinkRecord, link_name), a);
        wp5out_byte(0);
        rec_bytes(offsetof(DdeLinkRecord, link_text), b);
        wp5out_byte(0);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_DEF_DDE_END:
        if (v50) return nothing();
        wp5out_group_head(code, sub, 6);
        wp5out_word(wp5out_get16(0));
        wp5out_group_tail(sub, 6);
        return;
    case TK_DEF_PARA_BORDER:
        if (v50) return nothing();
        wp5out_group_head(code, sub, 57);
        wp5out_byte(0);
        rec_bytes(1, 26);
        // The border bytes stand for both the old and the new setting. Byte 0 of the record is not
        // written; a zero goes out once in front of the two copies.
        rec_bytes(1, 26);
        wp5out_group_tail(sub, 57);
        return;
    default: nothing(); return;
    }
}

// ---- 211 settings -------------------------------------------------------------------------------------

static void old_and_new(uint8_t code, uint8_t sub, uint16_t old_value)
{
    // For settings of one word whose old value the caller supplies; the new value is the first
    // word of the record.
    wp5out_group_head(code, sub, 8);
    wp5out_word(old_value);
    wp5out_word(wp5out_get16(0));
    wp5out_group_tail(sub, 8);
}

static void settings(uint8_t code, uint8_t sub)
{
    bool v50 = wp5out_is_50();
    if (sub >= TK_SET_FIGURE_NUMBER && sub <= TK_SET_EQUATION_NUMBER) {
        if (v50 && sub == TK_SET_EQUATION_NUMBER) return nothing();
        return old_and_new(code, sub, 1);
    }
    switch (sub) {
    case TK_SET_ALIGN_CHAR:
        wp5out_group_head(code, sub, 12);
        // The old characters are given as '.' and ',', each widened to a word.
        wp5out_word('.');
        wp5out_word(',');
        rec_words(0, 2);
        wp5out_group_tail(sub, 12);
        return;
    case TK_SET_UNDERLINE_MODE:
        wp5out_group_head(code, sub, 6);
        wp5out_byte(1);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_SET_FOOTNOTE_NUMBER:
    case TK_SET_ENDNOTE_NUMBER: return old_and_new(code, sub, 1);
    case TK_SET_PAGE_NUMBER: {
        // The 5.0 group ends after the old and new number; the later one adds an old style of 0
        // and the style of the record.
        uint16_t length = v50 ? 8 : 10;
        wp5out_group_head(code, sub, length);
        wp5out_word(1);
        wp5out_word(wp5out_get16(0));
        if (!v50) {
            wp5out_byte(0);
            wp5out_byte(rec()[offsetof(PageNumberRecord, style)]);
        }
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_SET_LINE_NUMBERING:
        wp5out_group_head(code, sub, 14);
        wp5out_byte(0);
        wp5out_word(720);
        wp5out_word(1);
        rec_bytes(0, 5);
        wp5out_group_tail(sub, 14);
        return;
    case TK_SET_ADVANCE:
        wp5out_group_head(code, sub, 9);
        wp5out_byte(rec()[0]);
        wp5out_word(0);
        // The distance word starts at the odd offset 1, right behind the type byte, which is why
        // it is read byte by byte through wp5out_get16.
        wp5out_word(wp5out_get16(1));
        wp5out_group_tail(sub, 9);
        return;
    case TK_SET_FORCE_PAGE:
        wp5out_group_head(code, sub, 7);
        wp5out_word(0);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 7);
        return;
    case TK_SET_SUB8:
        wp5out_group_head(code, sub, 6);
        wp5out_byte(0);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_SET_SPACING:
    case TK_SET_JUSTIFY_LIMITS:
        wp5out_group_head(code, sub, 12);
        wp5out_word(0);
        wp5out_word(0);
        rec_words(0, 2);
        wp5out_group_tail(sub, 12);
        return;
    case TK_SET_LANGUAGE:  // in the body and in the initial codes alike, where 5.x files carry it
        wp5out_group_head(code, sub, 8);
        wp5out_zeros(2);
        rec_bytes(0, 2);
        wp5out_group_tail(sub, 8);
        wp5out.st->defaults_present |= WP5OUT_HAS_LANGUAGE;
        return;
    case TK_SET_PAGENUM_STYLE:
        if (v50) return nothing();
        wp5out_group_head(code, sub, 64);
        wp5out_zeros(30);
        rec_bytes(0, 30);
        wp5out_group_tail(sub, 64);
        return;
    default: nothing(); return;
    }
}

// ---- 212 .. 214 brackets -------------------------------------------------------------------------------

// A bracket token: the opening one writes its head and fixed content, the closing one its trailer.
// Returns true when the token opened the bracket (the caller then writes the fixed content).
static bool bracket_token(uint8_t kind, uint8_t code, uint8_t sub, bool closes)
{
    // `handled` is left alone here, since a closing bracket needs the dispatcher's closing code.
    // An opening one sets it, because the group goes on until the closing token comes.
    if (closes) {
        wp5out_close_bracket(kind);
        return false;  // the dispatcher writes the closing code
    }
    wp5out_open_bracket(kind, code, sub);
    wp5out.st->handled = 1;
    return true;
}

// The same token opens and closes the bracket; whether one is already open decides. This bracket
// therefore does not nest.
static void aux(uint8_t code, uint8_t sub)
{
    if (sub == TK_AUX_BRACKET) {
        // Readers skip two bytes before the codes of this group: a zero word stands there.
        if (bracket_token(WP5OUT_BRACKET_AUX, code, sub, wp5out_bracket_open(WP5OUT_BRACKET_AUX))) wp5out_word(0);
        return;
    }
    if (sub == TK_AUX_VALUE && !wp5out_is_50()) {
        wp5out_group_head(code, sub, 8);
        wp5out_word(0);
        wp5out_word(wp5out_get16(offsetof(AuxValueRecord, value)));
        wp5out_group_tail(sub, 8);
        return;
    }
    nothing();
}

// Like the bracket in aux(), this one closes on the next token while it is open, and what that
// token's record holds is not looked at.
static void header_footer(uint8_t code, uint8_t sub)
{
    if (sub > TK_HF_FOOTER_B) return nothing();
    if (!bracket_token(WP5OUT_BRACKET_HF, code, sub, wp5out_bracket_open(WP5OUT_BRACKET_HF))) return;
    const HeaderFooterRecord* h = (const HeaderFooterRecord*)rec();
    // The fixed content is 18 bytes, or 20 in the double-byte edition. It is not counted in a
    // length here, as the length word is patched when the bracket closes.
    wp5out_zeros(wp5out_is_dbcs() ? 8 : 7);
    wp5out_byte(h->occurrence);
    wp5out_word(h->height);
    if (wp5out_is_dbcs()) {
        wp5out_zeros(4);
        wp5out_byte(h->dbcs_setting);
        wp5out_zeros(4);
    } else {
        wp5out_zeros(8);
    }
}

static void note(uint8_t code, uint8_t sub)
{
    // Notes can nest, so an open note alone does not make this a closing token: its first three
    // bytes must be zero too. A token with any of them set opens another note inside the open one,
    // and an empty token with no note open opens one.
    bool closes = wp5out_bracket_open(WP5OUT_BRACKET_NOTE) && rec()[0] == 0 && wp5out_get16(1) == 0;
    if (!bracket_token(WP5OUT_BRACKET_NOTE, code, sub, closes)) return;
    wp5out_byte(rec()[0]);
    wp5out_word(wp5out_get16(1));
    if (sub == TK_NOTE_FOOTNOTE) {
        // A footnote has 12 more fixed bytes where the other kind has 4.
        wp5out_byte(0);
        wp5out_word(0xFFFF);
        wp5out_zeros(9);
    } else {
        wp5out_zeros(4);
    }
}

// ---- 215 generated text, 216 display, 217 miscellaneous ----------------------------------------------------

static void upper_in_place(uint32_t offset, uint32_t n)
{
    // This changes the token's record itself, so the rec_bytes that follows writes the capitals.
    // Both the target and the reference to it pass through here, so "Fig1" and "FIG1" come out as
    // the same name.
    uint8_t* d = wp5out_data();
    for (uint32_t i = 0; i < n; ++i) {
        // The bytes of an extended character may have the values of small letters, so they must
        // not be changed. A mark with fewer than three bytes behind it is not skipped as a unit.
        if (d[offset + i] == EXT_CHAR_MARK && i + 3 < n) {
            i += 3;  // an extended character stays as its four bytes
            continue;
        }
        if (d[offset + i] >= 'a' && d[offset + i] <= 'z') d[offset + i] = (uint8_t)(d[offset + i] - 'a' + 'A');
    }
}

// Texts of variable length are measured first, because the length word goes out ahead of them.
static void generated(uint8_t code, uint8_t sub)
{
    switch (sub) {
    case TK_GEN_MARK_BEGIN:
    case TK_GEN_MARK_END:
        wp5out_group_head(code, sub, 5);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 5);
        return;
    case TK_GEN_DEFINE: {
        uint16_t n = counted(sizeof(ListDefinition::concordance));
        wp5out_group_head(code, sub, (uint16_t)(10 + n));
        rec_bytes(0, 6 + n);
        wp5out_group_tail(sub, (uint16_t)(10 + n));
        return;
    }
    case TK_GEN_INDEX_ENTRY: {
        // The heading gets a zero behind it and the subheading none. A heading of 6 bytes with a
        // subheading of 4 gives 4 + 6 + 1 + 4 = 15.
        uint32_t a = text_length(0, 62), b = text_length(offsetof(IndexEntry, subheading), 64);
        uint16_t length = (uint16_t)(4 + a + 1 + b);
        wp5out_group_head(code, sub, length);
        rec_bytes(0, a);
        wp5out_byte(0);
        rec_bytes(offsetof(IndexEntry, subheading), b);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_GEN_TOA_ENTRY: {
        // An open entry is closed by the next token of this kind, whatever that token holds.
        if (wp5out_bracket_open(WP5OUT_BRACKET_TOA)) {
            wp5out_close_bracket(WP5OUT_BRACKET_TOA);
            return;
        }
        uint32_t n = text_length(offsetof(ToaEntryRecord, short_form), 53);
        uint8_t section = rec()[0];
        if (section == 0 && n == 0) {
            // The empty closing token of an entry that has already ended (a short form closes at once).
            wp5out.st->handled = 1;
            return;
        }
        wp5out_open_bracket(WP5OUT_BRACKET_TOA, code, sub);
        wp5out_byte(section);
        wp5out_byte(0);
        rec_bytes(offsetof(ToaEntryRecord, short_form), n);
        wp5out_byte(0);
        // A section of ' ' marks an entry without a full form. `handled` stays unset on this path
        // so that the closing code follows at once; the empty token that comes later for this
        // entry is caught by the test above.
        if (section == ' ') {
            wp5out_close_bracket(WP5OUT_BRACKET_TOA);  // only a short form: the group ends at once
            return;
        }
        wp5out.st->handled = 1;
        return;
    }
    case TK_GEN_ENDNOTE_PLACE:
        wp5out_group_head(code, sub, 19);
        wp5out_word(0);
        wp5out_byte(rec()[0]);
        wp5out_zeros(12);
        wp5out_group_tail(sub, 19);
        return;
    case TK_GEN_REFERENCE: {
        uint32_t a = text_length(offsetof(ReferenceRecord, target), 31);
        uint32_t b = text_length(offsetof(ReferenceRecord, shown), 79);
        // The length is measured before the change, which is in order because capitals take as
        // many bytes as small letters.
        upper_in_place(offsetof(ReferenceRecord, target), a);
        uint16_t length = (uint16_t)(4 + 1 + a + 1 + b);
        wp5out_group_head(code, sub, length);
        wp5out_byte(rec()[0]);
        rec_bytes(offsetof(ReferenceRecord, target), a);
        wp5out_byte(0);
        rec_bytes(offsetof(ReferenceRecord, shown), b);
        wp5out_group_tail(sub, length);
        return;
    }
    case TK_GEN_TARGET: {
        uint16_t n = counted(TOKEN_BUFFER_SIZE - 8);
        upper_in_place(0, n);
        wp5out_group_head(code, sub, (uint16_t)(4 + n));
        rec_bytes(0, n);
        wp5out_group_tail(sub, (uint16_t)(4 + n));
        return;
    }
    case TK_GEN_SUBDOC:
    case TK_GEN_SUBDOC_BEGIN:
    case TK_GEN_SUBDOC_END: {
        uint16_t n = counted(sizeof(SubdocRecord::file_name));
        wp5out_group_head(code, sub, (uint16_t)(7 + n));
        wp5out_word(0);
        rec_bytes(0, 1 + n);
        wp5out_group_tail(sub, (uint16_t)(7 + n));
        return;
    }
    default: nothing(); return;
    }
}

static void display(uint8_t code, uint8_t sub)
{
    switch (sub) {
    case TK_DISP_DATE: {
        wp5out_group_head(code, sub, 68);
        // The group has a fixed 64 bytes of format. When '$' marks are dropped the rest moves up,
        // and zeros at the end make up the count: two marks dropped leave 62 bytes and two zeros.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < 64; ++i) {
            uint8_t b = rec()[i];
            if (wp5out_is_50() && b == '$') continue;  // 5.0 has no '$' mark
            wp5out_byte(b);
            ++kept;
        }
        wp5out_zeros(64 - kept);
        wp5out_group_tail(sub, 68);
        return;
    }
    case TK_DISP_PARANUM: {
        uint16_t n = counted(sizeof(ParagraphNumber::text));
        wp5out_group_head(code, sub, (uint16_t)(21 + n));
        wp5out_byte(rec()[0]);
        wp5out_zeros(16);
        rec_bytes(1, n);
        wp5out_group_tail(sub, (uint16_t)(21 + n));
        return;
    }
    case TK_DISP_OVERSTRIKE: {
        uint16_t n = counted(TOKEN_BUFFER_SIZE - 8);
        wp5out_group_head(code, sub, (uint16_t)(6 + n));
        wp5out_word(0x0100);
        rec_bytes(0, n);
        wp5out_group_tail(sub, (uint16_t)(6 + n));
        return;
    }
    case TK_DISP_PAGENUM: {
        if (wp5out_is_50()) {
            // For a 5.0 target the page number is one function byte, without a group around it.
            wp5out_byte(TK_PAGE_NUMBER);
            return nothing();
        }
        uint16_t n = counted(TOKEN_BUFFER_SIZE - 8);
        wp5out_group_head(code, sub, (uint16_t)(4 + n));
        rec_bytes(0, n);
        wp5out_group_tail(sub, (uint16_t)(4 + n));
        return;
    }
    default: nothing(); return;
    }
}

// The empty function code that a code-reference number stands for.
static void code_reference(uint8_t code, uint8_t sub)
{
    uint8_t fc, fsub;
    // The number is stored high byte first, unlike the words read with wp5out_get16.
    uint16_t number = (uint16_t)(rec()[0] << 8 | rec()[1]);
    if (wp5out_is_50() || !wp5_lookup_code_number(number, &fc, &fsub)) return nothing();
    uint16_t length;
    // The content is an empty function, and its code range decides the form. Below 0xC0 it is one
    // byte, which gives 5. From 0xC0 to 0xCF it is a whole fixed-length function, so one of 4
    // bytes gives 8. From 0xD0 on it is a group without content, 8 bytes, which gives 12.
    if (fc < 0xC0) length = 5;
    else if (fc < 0xD0) length = (uint16_t)(wp5_fixed_size(fc) - 3 + 7);
    else length = 12;
    wp5out_group_head(code, sub, length);
    wp5out_byte(fc);
    if (fc >= 0xC0 && fc < 0xD0) {
        wp5out_byte(fsub);
        wp5out_zeros(wp5_fixed_size(fc) - 3u);
        wp5out_byte(fc);
    } else if (fc >= 0xD0) {
        wp5out_byte(fsub);
        // The embedded group has nothing but its tail, so both of its own length words are 4.
        wp5out_word(4);
        wp5out_word(4);
        wp5out_byte(fsub);
        wp5out_byte(fc);
    }
    wp5out_group_tail(sub, length);
}

// Writes one complete group for each sub-code, except for the comment, which is a bracket opened
// by one token and closed by the next.
static void misc(uint8_t code, uint8_t sub)
{
    switch (sub) {
    case TK_MISC_PRINTER_CMD: {
        uint16_t n = counted(TOKEN_BUFFER_SIZE - 8);
        wp5out_group_head(code, sub, (uint16_t)(5 + n));
        rec_bytes(0, 1 + n);
        wp5out_group_tail(sub, (uint16_t)(5 + n));
        return;
    }
    case TK_MISC_COND_EOP:
        wp5out_group_head(code, sub, 5);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 5);
        return;
    case TK_MISC_COMMENT: {
        // Read before bracket_token runs, since that call itself changes which brackets are open.
        bool closes = wp5out_bracket_open(WP5OUT_BRACKET_COMMENT);
        uint8_t value = rec()[0];
        if (bracket_token(WP5OUT_BRACKET_COMMENT, code, sub, closes)) {
            wp5out_word(10);
            wp5out_byte(value);
        }
        return;
    }
    case TK_MISC_KERNING:
        wp5out_group_head(code, sub, 6);
        wp5out_byte(0);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 6);
        return;
    case TK_MISC_OUTLINE_ON:
        if (wp5out_is_50()) return nothing();
        wp5out_group_head(code, sub, 20);
        wp5out_zeros(16);
        wp5out_group_tail(sub, 20);
        return;
    case TK_MISC_LEADING:
        wp5out.st->defaults_present |= WP5OUT_HAS_LEADING;
        if (wp5out_is_50()) return nothing();
        wp5out_group_head(code, sub, 12);
        wp5out_word(0);
        wp5out_word(0);
        rec_words(0, 2);
        wp5out_group_tail(sub, 12);
        return;
    case TK_MISC_CODE_REF: code_reference(code, sub); return;
    default: nothing(); return;
    }
}

// ---- 218 boxes, 219 styles ---------------------------------------------------------------------------------

static void box(uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    if (wp5out_is_50() && sub == TK_BOX_EQUATION) return nothing();
    // This test stands before the one for a lost picture, so the closing token of an outer box
    // still closes it and does not use up the flag meant for the next box.
    if (record_is_empty(sizeof(BoxRecord))) {
        // The closing token; one with no box open closes a box that was not written.
        if (wp5out_bracket_open(WP5OUT_BRACKET_BOX)) wp5out_close_bracket(WP5OUT_BRACKET_BOX);
        else st->handled = 1;
        return;
    }
    if (st->misc_flags & WP5OUT_PICTURE_LOST) {
        // The box of a picture that was left out is not written (the loss is reported at the end):
        // an importer may send no closing token for a picture's box, and a box left open would take
        // the rest of the document into it.
        st->misc_flags &= (uint8_t)~WP5OUT_PICTURE_LOST;
        st->handled = 1;
        return;
    }
    // Worked on as a copy, so that clearing the double-byte text fields leaves the token's record
    // as it was. Those 10 bytes are kept when both the source format and the target are
    // double-byte.
    uint8_t contents[115];
    __builtin_memcpy(contents, rec(), sizeof contents);
    uint16_t import_format = wp5out.cc->import_driver->format_code;
    if (!(format_is_dbcs(import_format) && wp5out_is_dbcs()))
        __builtin_memset(contents + offsetof(BoxRecord, dbcs_text), 0, 10);
    wp5out_open_bracket(WP5OUT_BRACKET_BOX, code, sub);
    st->handled = 1;
    wp5out_bytes(contents, sizeof contents);
    // The position is taken before the word is written, so it points at the caption length itself.
    // The word is 0 until a caption is written, and clearing the caption flag makes the new box
    // start without an open caption.
    st->caption_position = wp5out_tell();
    st->open_groups &= (uint8_t)~WP5OUT_OPEN_CAPTION;
    wp5out_word(0);
}

// The name comes last in the style groups that have one, bounded by its field. The fixed part in
// front of it is 12 bytes for style on, 18 for style off and 3 for an open style.
static void style(uint8_t code, uint8_t sub)
{
    switch (sub) {
    case TK_STYLE_ON: {
        uint16_t n = counted(sizeof(StyleOn::name));
        wp5out_group_head(code, sub, (uint16_t)(16 + n));
        wp5out_zeros(8);
        rec_bytes(0, 2);
        wp5out_word(0);
        rec_bytes(offsetof(StyleOn, name), n);
        wp5out_group_tail(sub, (uint16_t)(16 + n));
        return;
    }
    case TK_STYLE_OFF: {
        uint16_t n = counted(sizeof(StyleOff::name));
        wp5out_group_head(code, sub, (uint16_t)(22 + n));
        rec_words(0, 2);
        wp5out_word(0);
        rec_bytes(offsetof(StyleOff, carried_4), 2);
        wp5out_zeros(10);
        rec_bytes(offsetof(StyleOff, name), n);
        wp5out_group_tail(sub, (uint16_t)(22 + n));
        return;
    }
    case TK_STYLE_OPEN: {
        uint16_t n = counted(sizeof(OpenStyle::name));
        wp5out_group_head(code, sub, (uint16_t)(7 + n));
        wp5out_byte(rec()[0]);
        wp5out_word(0);
        rec_bytes(offsetof(OpenStyle, name), n);
        wp5out_group_tail(sub, (uint16_t)(7 + n));
        return;
    }
    case TK_STYLE_CODES_END:
        wp5out_group_head(code, sub, 5);
        wp5out_byte(rec()[0]);
        wp5out_group_tail(sub, 5);
        return;
    default: nothing(); return;
    }
}

// ---- 220, 221 tables -------------------------------------------------------------------------------------

static void table_50(uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    // Everything written here is a single-byte function, so no path needs a closing code.
    st->handled = 1;
    bool cell = sub == TK_TABLE_CELL;
    bool end = sub == TK_TABLE_OFF;
    if (cell) {
        // The first cell of a row turns the columns on and each later one is a column break. With
        // tokens in the order row, cell, cell, row, the first row token writes nothing, the cells
        // write columns on and a break, and the second row token ends the columns and adds a
        // return.
        if (rec()[offsetof(TableCellRecord, column)] == 0) {
            wp5out_byte(TK_COLUMNS_ON);
            st->misc_flags |= WP5OUT_COLUMNS_TABLE;
        } else {
            wp5out_byte(TK_HARD_PAGE);  // column break
        }
        return;
    }
    // Without this test the row token ahead of the first cell, when no columns are on, would end
    // columns that had not begun.
    if (!(st->misc_flags & WP5OUT_COLUMNS_TABLE)) return;
    wp5out_byte(TK_COLUMNS_END_EOL);
    // The end of the table adds no line end; a row that starts a new page gets a page break in
    // place of the return.
    if (!end) wp5out_byte(code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD ? TK_HARD_PAGE : TK_HARD_RETURN);
    st->misc_flags &= (uint8_t)~WP5OUT_COLUMNS_TABLE;
}

// The formula is converted first, since the flags byte and the group length both depend on whether
// that gave any bytes.
static void table_cell(uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    TableCellRecord* c = (TableCellRecord*)wp5out_data();
    if (c->column > WP5OUT_MAX_CELL_COLUMN) {
        // With this flag set the tokens that follow are dropped, so the contents of the cell do
        // not run into the one before it.
        st->drop_flags |= WP5OUT_DROP_CELL;
        return nothing();
    }
    uint16_t f = 0;
    if (c->formula_length) {
        uint16_t n = c->formula_length > CELL_FORMULA_MAX ? (uint16_t)CELL_FORMULA_MAX : c->formula_length;
        // A formula that is only a number is the cell's value, not a formula.
        bool number_only = c->formula[0] == FORMULA_NUMBER && n >= 11 && c->formula[9] == n - 11;
        if (!number_only) f = wp5_encode_formula(c->formula, n);
        // When the conversion gives 0 bytes, the cell is written in its plain form and no formula
        // flag is added.
        if (f) {
            c->wp_formula_length = (uint8_t)f;
            c->ext_flags = 1;
            c->flags |= CELL_HAS_FORMULA;
        }
    }
    // The plain cell has 11 bytes of content. A formula adds two bytes in front, a 1 and its
    // length, and then its own bytes: one of 20 bytes gives 37.
    uint16_t length = f ? (uint16_t)(17 + f) : 15;
    Wp5OutGroup g;
    wg_head(g, code, sub, length);
    wg_byte(g, c->flags);
    wg_byte(g, c->column);
    wg_byte(g, c->col_span);
    wg_byte(g, c->row_span);
    wg_word(g, 0);
    wg_word(g, 0);
    wg_word(g, c->attributes);
    wg_byte(g, c->align);
    if (f) {
        wg_byte(g, 1);
        wg_byte(g, (uint8_t)f);
        wp5out_bytes(g.b, g.n);  // the formula follows as it is
        wp5out_bytes(c->formula, f);
        // What g held is already written, so it is emptied and wg_tail sends the tail alone. The
        // formula does not pass through g and so does not have to fit in its 160 bytes.
        g.n = 0;
    }
    wg_tail(g, sub, length);
}

// One half of a row group, 4 + a bytes. The count is written with its high bit set, and `a` must
// be even, as table_row makes it.
static void table_row_copy(Wp5OutGroup& g, uint8_t a)
{
    wg_byte(g, rec()[0]);
    wg_word(g, wp5out_get16(1));
    wg_byte(g, (uint8_t)(a | 0x80));
    wg_bytes(g, rec() + offsetof(TableRowRecord, border), 2u * (a >> 1));
}

static void table_row(uint8_t code, uint8_t sub)
{
    uint8_t a = rec()[offsetof(TableRowRecord, border_bytes)];
    if (a > 64) a = 64;
    // An odd count would make the length 2 larger than the bytes written, because table_row_copy
    // writes whole pairs. A count of 7 becomes 6 and the length 26.
    a &= (uint8_t)~1u;
    uint16_t length = (uint16_t)(14 + 2 * a);
    Wp5OutGroup g;
    static_assert(sizeof g.b >= 14 + 2 * 64 + 7, "a row of 64 border bytes fits");
    wg_head(g, code, sub, length);
    table_row_copy(g, a);
    table_row_copy(g, a);
    wg_word(g, 0);
    wg_tail(g, sub, length);
}

static void table_end(uint8_t code, uint8_t sub)
{
    wp5out_group_head(code, sub, 15);
    wp5out_zeros(11);
    wp5out_group_tail(sub, 15);
}

// Lets rows and cells through while a table is open and then splits by flavour. For a 5.0 target
// the group code matters just for the kind of row break; otherwise it also decides which sub-codes
// are written.
static void table(uint8_t code, uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    // Rows and cells outside a table would make the file unreadable: their text stays, they go.
    if (!(st->misc_flags & WP5OUT_IN_TABLE)) return nothing();
    // Cleared before the 5.0 branch, so the end of the table counts for both flavours. The end
    // token itself is still written, since the test above has already let it pass.
    if (sub == TK_TABLE_OFF) st->misc_flags &= (uint8_t)~WP5OUT_IN_TABLE;
    if (wp5out_is_50()) return table_50(code, sub);
    bool page = code == TK_GROUP_TABLEPG;
    switch (sub) {
    case TK_TABLE_CELL:
        if (page) return nothing();
        return table_cell(code, sub);
    case TK_TABLE_ROW: return table_row(code, sub);
    case TK_TABLE_OFF: return table_end(code, sub);
    case TK_TABLE_SUB3:
        // This sub-code belongs to the second table group alone and has the layout of a row; a
        // cell, in turn, is written for the first group alone.
        if (!page) return nothing();
        return table_row(code, sub);
    default: nothing(); return;
    }
}

// ---- dispatch ------------------------------------------------------------------------------------------------

typedef void (*GroupHandler)(uint8_t code, uint8_t sub);
// One entry for each group code. The handlers also end sub-codes they don't know with nothing(),
// so a size that is too large does no harm, while one that is too small drops groups without a
// sign.
struct GroupTable {
    GroupHandler handler;
    uint8_t size;  // sub-codes at or beyond it write nothing
};
// ORDER: the group codes 208..221.
static const GroupTable GROUPS[] = {
    {page_format, 12}, {font, 6}, {definitions, 18}, {settings, 19}, {aux, 6}, {header_footer, 6}, {note, 2},
    {generated, 12}, {display, 4}, {misc, 10}, {box, 7}, {style, 4}, {table, 4}, {table, 4},
};

// The code is turned into an index without a check, so the caller must pass one from 208 to 221:
// 208 gives entry 0 and 221 gives entry 13.
void wp5out_group(uint8_t code, uint8_t sub)
{
    const GroupTable& g = GROUPS[code - TK_GROUP_PAGEFMT];
    if (sub >= g.size) {
        // An unknown sub-code has written nothing, so the closing code has to be held back here as
        // well.
        wp5out.st->handled = 1;
        return;
    }
    g.handler(code, sub);
}
