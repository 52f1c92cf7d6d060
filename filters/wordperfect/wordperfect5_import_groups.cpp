// wordperfect5_import_groups.cpp - WordPerfect 5.x import: the decoders of the function groups.
// Most groups copy fields to their record by a layout table; brackets walk their contained codes.
#include <stddef.h>

#include "loss_report.h"
#include "wp5_code_ref.h"
#include "wp5_formula.h"
#include "wp5_import.h"

// One step of a layout: skip bytes of the content, then copy bytes to the record.
struct Wp5Step {
    // The steps count content bytes in file order and never reach the group's 4-byte trailer,
    // because wp5_gskip and wp5_gcopy both stop there.
    uint8_t skip;
    uint8_t copy;
    uint16_t dest;
};
// The end is marked by dest and not by zero counts, since 0 is a real offset and a step may copy
// nothing, as {3, 0, 0} in PAGE_SIZE does.
enum : uint16_t { STEP_END = 0xFFFF };
#define STEPS_END {0, 0, STEP_END}

// A group shorter than its layout is no error: once the content runs out the remaining steps copy
// nothing and their fields stay as they were cleared.
static void run_steps(Wp5Group* g, const Wp5Step* steps)
{
    for (; steps->dest != STEP_END; ++steps) {
        wp5_gskip(g, steps->skip);
        wp5_gcopy(g, steps->dest, steps->copy);
    }
}

// Copies the rest of the content (at most `cap` bytes) to `offset` and counts it in `length`.
static void copy_rest_counted(Wp5Group* g, uint32_t offset, uint32_t cap)
{
    // Content beyond cap stays unread here and is passed over by wp5_gskip_rest in group(). The
    // count is what was really copied, so a short group gives a short length.
    uint32_t n = wp5_gcopy(g, offset, cap);
    wp5.tk->length = (uint16_t)n;
}

// Reads a zero-terminated text of at most cap - 1 characters; the terminator is consumed.
static void copy_zero_text(Wp5Group* g, uint32_t offset, uint32_t cap)
{
    uint32_t n = 0;
    bool cut = false;
    while (wp5_gcontent(g) > 0 && wp5_ok()) {
        uint8_t b = wp5_gbyte(g);
        if (b == 0) break;
        // The last byte of the field is never written: with cap 128 at most 127 characters are
        // stored. Characters past that are still read up to the zero, so that the next field
        // starts at its right place.
        if (n + 1 < cap) wp5_set8(offset + n++, b);
        else cut = true;
    }
    // Reported once for the text, however many characters were dropped.
    if (cut) report_loss(wp5.cc, ST_LEFT_OUT, 1, "entry texts longer than their token field (cut)");
}

// ---- bracket groups ---------------------------------------------------------------------------

// Puts the opening token (its record is in the data), walks the contained codes and leaves the
// closing token with the same code and sub-code.
static bool bracket(Wp5Group* g, bool plain_bytes)
{
    uint8_t code = g->code, sub = g->sub;
    // The opening token must go out before the walk, because the contained codes build their
    // tokens in the same data buffer and wp5_emit clears it.
    if (!wp5_emit_token(code, sub)) return false;
    // The old value is saved and not assumed to be 1, since a bracket may lie inside another that
    // has already switched the pairs off. With 0, printable bytes go to text_run even in the
    // double-byte edition.
    uint16_t pairs = wp5.st->dbcs_pairs;
    if (plain_bytes) wp5.st->dbcs_pairs = 0;
    // A depth above 0 makes the contained codes respect the budget, so that a damaged inner code
    // cannot eat this group's trailer. It also counts towards WP5_MAX_DEPTH, past which group() no
    // longer decodes.
    ++wp5.depth;
    // The walk counts g->rem itself down and stops at 4; the trailer is left for wp5_gskip_rest in
    // group().
    wp5_walk_codes(&g->rem);
    --wp5.depth;
    wp5.st->dbcs_pairs = pairs;
    // When the input ends inside the bracket, the half-read token is dropped and the closing token
    // is put at once, so the opening one does not stay unmatched. The false result keeps group()
    // from putting it a second time.
    if (!wp5_ok()) return wp5_close_cut(code, sub);
    // The contained tokens have overwritten the code and sub-code, so both are set again.
    // Returning true leaves the closing token pending, and the caller of wp5_process_code puts it.
    wp5.tk->code = code;
    wp5.tk->sub_code = sub;
    return true;
}

// Walks exactly `count` bytes of the content as codes (captions, box text).
static void walk_part(Wp5Group* g, int32_t count)
{
    // The part is cut to the content that is left, so a wrong count in the file cannot carry the
    // walk into the trailer.
    int32_t avail = wp5_gcontent(g);
    if (count > avail) count = avail;
    if (count <= 0) return;
    // wp5_walk_stretch raises the depth itself and skips what its walk left over, so exactly count
    // bytes are gone and rem can be lowered by that number.
    wp5_walk_stretch(count);
    g->rem -= count;
}

// ---- 0xD0 page format -------------------------------------------------------------------------

static const Wp5Step PAGE_LR[] = {{4, 2, offsetof(LeftRightMargins, left)}, {0, 2, offsetof(LeftRightMargins, right)},
                                  STEPS_END};
static const Wp5Step PAGE_SPACING[] = {{2, 2, offsetof(LineSpacingRecord, spacing)}, STEPS_END};
static const Wp5Step PAGE_HYPH[] = {{2, 1, offsetof(HyphZoneRecord, left_zone)},
                                    {0, 1, offsetof(HyphZoneRecord, right_zone)}, STEPS_END};
static const Wp5Step PAGE_TB[] = {{4, 2, offsetof(TopBottomMargins, top)}, {0, 2, offsetof(TopBottomMargins, bottom)},
                                  STEPS_END};
static const Wp5Step PAGE_JUSTIFY[] = {{1, 1, offsetof(JustifyRecord, mode)}, STEPS_END};
static const Wp5Step PAGE_NUMPOS[] = {{3, 1, offsetof(PageNumPosRecord, position)},
                                      {0, 2, offsetof(PageNumPosRecord, value)}, STEPS_END};
// These steps cover 193 bytes: 95 skipped, 47 copied, 47 skipped, 1 copied and 3 skipped. The last
// step copies nothing and only moves to where PAGE_SIZE_51 starts, so the two tables must be
// changed together.
static const Wp5Step PAGE_SIZE[] = {{95, 2, offsetof(PageSizeRecord, height)},
                                    {0, 2, offsetof(PageSizeRecord, width)},
                                    {0, 1, offsetof(PageSizeRecord, paper_type)},
                                    {0, 1, offsetof(PageSizeRecord, name_length)},
                                    {0, 41, offsetof(PageSizeRecord, paper_name)},
                                    {47, 1, offsetof(PageSizeRecord, landscape)},
                                    {3, 0, 0},
                                    STEPS_END};
static const Wp5Step PAGE_SIZE_51[] = {{25, 1, offsetof(PageSizeRecord, form_flags)},
                                       {0, 2, offsetof(PageSizeRecord, carried_49)},
                                       {0, 1, offsetof(PageSizeRecord, carried_51)},
                                       {0, 1, offsetof(PageSizeRecord, carried_52)},
                                       {0, 20, offsetof(PageSizeRecord, adjust)},
                                       STEPS_END};

// Returning false makes group() drop the token, clear what was written and skip the content, which
// is how an unknown sub-code is ignored.
static bool page_format(Wp5Group* g)
{
    switch (g->sub) {
    case TK_PAGEFMT_LINE_HEIGHT: {
        wp5_gskip(g, 2);
        uint16_t h = wp5_gword(g);
        // A height of 0 in the file selects automatic height: the record then gets 200 with
        // auto_height set. Any other value is taken as it is and auto_height stays clear.
        if (h == 0) {
            wp5_set16(offsetof(LineHeight, height), 200);
            wp5_set8(offsetof(LineHeight, auto_height), 1);
        } else {
            wp5_set16(offsetof(LineHeight, height), h);
        }
        return true;
    }
    case TK_PAGEFMT_LR_MARGINS: run_steps(g, PAGE_LR); return true;
    case TK_PAGEFMT_LINE_SPACING: run_steps(g, PAGE_SPACING); return true;
    case TK_PAGEFMT_HYPH_ZONE: run_steps(g, PAGE_HYPH); return true;
    case TK_PAGEFMT_TAB_SET:
        wp5_gskip(g, 100);
        wp5_gcopy(g, offsetof(TabSetRecord, pos), 80);
        wp5_gcopy(g, offsetof(TabSetRecord, kind), 20);
        // The content up to here takes 200 bytes (100 skipped, 80 and 20 copied). The base needs 4
        // more, 2 skipped and 2 copied; a group without them gets TABSET_ABSOLUTE.
        if (wp5_gcontent(g) >= 4) {
            wp5_gskip(g, 2);
            wp5_gcopy(g, offsetof(TabSetRecord, base), 2);
        } else {
            wp5_set16(offsetof(TabSetRecord, base), TABSET_ABSOLUTE);
        }
        return true;
    case TK_PAGEFMT_TB_MARGINS: run_steps(g, PAGE_TB); return true;
    case TK_PAGEFMT_JUSTIFY: run_steps(g, PAGE_JUSTIFY); return true;
    case TK_PAGEFMT_SUPPRESS:
        wp5_gskip(g, 1);
        // Only the low six bits are kept: 0xC5 in the file becomes 0x05.
        wp5_set8(offsetof(SuppressRecord, bits), wp5_gbyte(g) & 0x3F);
        return true;
    case TK_PAGEFMT_PAGENUM_POS: run_steps(g, PAGE_NUMPOS); return true;
    case TK_PAGEFMT_PAGE_SIZE:
        run_steps(g, PAGE_SIZE);
        // rem still counts the 4-byte trailer, so 50 here means 46 bytes of content. The steps of
        // the tail cover 50 bytes.
        if (g->rem > 50) run_steps(g, PAGE_SIZE_51);  // the 5.1 tail
        return true;
    default: return false;
    }
}

// ---- 0xD1 font --------------------------------------------------------------------------------

// Print colours of the palette that the file stores darkened, and what they stand for.
static const uint8_t COLOUR_TABLE[15][6] = {
    {0xAB, 0x00, 0x00, 0xFF, 0x00, 0x00}, {0x00, 0xAB, 0x00, 0x00, 0xFF, 0x00}, {0x00, 0x00, 0xAB, 0x00, 0x00, 0xFF},
    {0xAB, 0xAB, 0x00, 0xFF, 0xFF, 0x00}, {0xAB, 0x00, 0xAB, 0xFF, 0x00, 0xFF}, {0x00, 0xAB, 0xAB, 0x00, 0xFF, 0xFF},
    {0xAB, 0x40, 0x00, 0xFF, 0x94, 0x00}, {0xAB, 0x54, 0x00, 0xAE, 0x54, 0x00}, {0x03, 0x00, 0x00, 0x01, 0x00, 0x00},
    {0x05, 0x00, 0x00, 0x02, 0x00, 0x00}, {0x08, 0x00, 0x00, 0x03, 0x00, 0x00}, {0x0A, 0x00, 0x00, 0x04, 0x00, 0x00},
    {0x0D, 0x00, 0x00, 0x05, 0x00, 0x00}, {0x0F, 0x00, 0x00, 0x06, 0x00, 0x00}, {0x12, 0x00, 0x00, 0x07, 0x00, 0x00},
};

static bool font(Wp5Group* g)
{
    uint8_t* d = wp5_data();
    switch (g->sub) {
    case TK_FONT_COLOR: {
        wp5_gskip(g, 3);
        wp5_gcopy(g, offsetof(FontColorRecord, red), 3);
        // A stored colour that matches the first three bytes of a row is replaced by the last
        // three: AB 40 00 becomes FF 94 00. A colour with no row passes unchanged. The comparison
        // reads data bytes 0 to 2, so the colour must stay at the start of the record.
        for (const uint8_t* row : COLOUR_TABLE) {
            if (d[0] == row[0] && d[1] == row[1] && d[2] == row[2]) {
                wp5_set_bytes(offsetof(FontColorRecord, red), row + 3, 3);
                break;
            }
        }
        return true;
    }
    case TK_FONT_CHANGE: {
        // The reads below follow the file's order, not the record's, and take 28 bytes of content
        // in all. Moving one of them shifts every field after it.
        wp5_gskip(g, 1);
        wp5_gcopy(g, offsetof(FontDescriptor, metrics), 14);
        wp5_gcopy(g, offsetof(FontDescriptor, family_class), 1);
        uint8_t style = wp5_gbyte(g);
        // One byte of the file feeds two fields of the record, style_class and style_bits.
        wp5_set8(offsetof(FontDescriptor, style_class), style);
        wp5_set8(offsetof(FontDescriptor, style_bits), style);
        wp5_gcopy(g, offsetof(FontDescriptor, pool_byte), 1);
        wp5_gcopy(g, offsetof(FontDescriptor, symbol_set), 1);
        wp5_gcopy(g, offsetof(FontDescriptor, pool_index), 2);
        wp5_gcopy(g, offsetof(FontDescriptor, charset_bits), 4);
        uint8_t entry = wp5_gbyte(g);
        uint16_t number = wp5_gword(g);
        // The entry and number are not stored here but handed on, and only after the other fields
        // are in the record.
        wp5_complete_font(g, entry, number);
        return wp5_ok();
    }
    case TK_FONT_SUB2: wp5_gskip(g, 1); wp5_gcopy(g, 0, 1); return true;
    case TK_FONT_SUB3: wp5_gskip(g, 3); wp5_gcopy(g, 0, 3); return true;
    case TK_FONT_PLATFORM: copy_rest_counted(g, 0, TOKEN_BUFFER_SIZE); return true;
    default: return false;
    }
}

// ---- 0xD2 definitions -------------------------------------------------------------------------

static void numbering(Wp5Group* g)
{
    // The length includes the trailer. The double-byte layout needs at least 188, so it can never
    // also count as v50, which means under 140.
    bool dbcs = wp5_is_dbcs() && g->length >= 188;
    bool v50 = g->length < 140;
    wp5_gskip(g, dbcs ? 64 : 40);
    // Eight levels of three characters each. Both editions end up as 16-bit values, so character i
    // lies at 2 * i whatever its width in the file.
    for (unsigned i = 0; i < 24; ++i) {
        uint16_t c = dbcs ? wp5_gword(g) : wp5_gbyte(g);
        wp5_set16(offsetof(NumberingDefinition, level_chars) + 2 * i, c);
    }
    wp5_gcopy(g, offsetof(NumberingDefinition, start), 16);
    // The short form has no flags byte, so the flags are worked out: bit k is set when the first
    // of level k's three characters is a full stop. The step of 6 is three characters of 2 bytes;
    // full stops at k = 0 and k = 2 give 0x05.
    if (v50) {
        const uint8_t* d = wp5_data();
        uint8_t bits = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (d[offsetof(NumberingDefinition, level_chars) + 6 * k] == '.') bits |= (uint8_t)(1 << k);
        wp5_set8(offsetof(NumberingDefinition, level_flags), bits);
        return;
    }
    wp5_gskip(g, 20);
    wp5_gcopy(g, offsetof(NumberingDefinition, level_flags), 1);
    wp5_gcopy(g, offsetof(NumberingDefinition, carried_65), 1);
    wp5_gcopy(g, offsetof(NumberingDefinition, carried_66), 18);
}

// Counts the rows that follow a table definition without putting anything, then comes back. The
// look stays within `room` bytes: a table inside a note or header ends with it, so that a document
// of many such tables is not read again to its end for each of them.
static uint16_t count_table_rows(uint32_t room)
{
    uint32_t back = wp5_tell();
    // Comparing room with the bytes left, instead of adding first, avoids an overflow when room is
    // 0xFFFFFFFF. With back 1000 and a file of 5000, that room gives an end of 5000, and a room of
    // 300 gives 1300.
    uint32_t end = room < wp5.st->file_length - back ? back + room : wp5.st->file_length;
    uint16_t rows = 0;
    while (wp5_ok() && wp5_tell() < end) {
        uint8_t b = wp5_get_byte();
        // Bytes below 0xC0 are passed one at a time. After a failed read the continue leads back
        // to the loop condition, which then ends the loop.
        if (!wp5_ok() || b < 0xC0) continue;
        if (b <= 0xCF) {
            wp5_skip(wp5_fixed_size(b) - 1);
            continue;
        }
        uint8_t sub = wp5_get_byte();
        uint16_t len = wp5_get_word();
        // A length under 4 cannot hold the trailer, so the next code cannot be found and the count
        // ends with the rows seen so far.
        if (!wp5_ok() || len < 4) break;
        if (b == 0xDC || b == 0xDD) {
            if (sub == TK_TABLE_ROW || sub == TK_TABLE_SUB3) ++rows;
            if (sub == TK_TABLE_OFF) break;
        }
        if (b == 0xD2 && sub == TK_DEF_TABLE) break;  // tables do not nest: a new one ends this one
        // The group is skipped whole, so rows inside a note or box that lies in the table are not
        // counted.
        wp5_skip(len);
    }
    // Running into the end of the file is normal for a look ahead and must not end the conversion.
    // The caller makes sure the status was good before the call, so resetting it hides no earlier
    // end; any other failure is kept.
    if (wp5.st->read_status == ST_END_OF_INPUT) wp5.st->read_status = ST_OK;  // a table at the end of the file
    wp5_seek(back);
    return rows;
}

// The content holds two descriptions of the table, and only the second is recorded. Both have the
// same build: 20 fixed bytes, then 5 bytes for each column.
static void table_definition(Wp5Group* g)
{
    wp5_gskip(g, 2);
    uint16_t old_n = wp5_gword(g);
    // The first description is skipped by its own column count: with 3 columns that is 20 + 15 =
    // 35 bytes. It may differ from the count of the second one.
    wp5_gskip(g, 20 + 5 * (int32_t)old_n);
    wp5_gcopy(g, offsetof(TableDefinition, flags), 2);
    uint16_t n = wp5_gword(g);
    uint16_t kept = n > TABLE_MAX_COLUMNS ? (uint16_t)TABLE_MAX_COLUMNS : n;
    wp5_set16(offsetof(TableDefinition, column_count), kept);
    wp5_gcopy(g, offsetof(TableDefinition, carried_4), 20);
    wp5_gcopy(g, offsetof(TableDefinition, width), 2u * kept);
    // The surplus columns must be skipped after each array, or the next array would be read from
    // the middle of this one. For the last array wp5_gskip_rest does it.
    wp5_gskip(g, 2 * (n - kept));
    wp5_gcopy(g, offsetof(TableDefinition, col_attr), 2u * kept);
    wp5_gskip(g, 2 * (n - kept));
    wp5_gcopy(g, offsetof(TableDefinition, col_align), kept);
    // The trailer must be consumed before the rows are counted, because count_table_rows starts at
    // the current position and expects a code there. With rem at 0, the later skip in group() does
    // nothing.
    wp5_gskip_rest(g);
    if (!wp5_ok()) return;
    // At the top level the look may go to the end of the file. Inside another group it is held to
    // room_after, the content of the enclosing group that follows this one.
    uint32_t room = wp5.depth == 0 ? 0xFFFFFFFFu : g->room_after > 0 ? (uint32_t)g->room_after : 0;
    wp5_set16(offsetof(TableDefinition, row_count), count_table_rows(room));
    // Stays set until a TK_TABLE_OFF group; until then file_link puts a link and its end together.
    wp5.st->flags |= WP5F_IN_TABLE;
}

static bool file_link(Wp5Group* g)
{
    Wp5ImportState* st = wp5.st;
    wp5_gskip(g, 2);
    wp5_gcopy(g, offsetof(FileLinkRecord, carried_0), 14);
    static const uint16_t texts[3][2] = {{offsetof(FileLinkRecord, file_name_length), 80},
                                         {offsetof(FileLinkRecord, range_name_length), 20},
                                         {offsetof(FileLinkRecord, cell_range_length), 20}};
    // Each text is a length byte and its characters, and the record keeps that form. A text that
    // is too long is cut and its tail skipped, so that the next length byte is found: a range name
    // of 25 stores 20 and skips 5.
    for (unsigned i = 0; i < 3; ++i) {
        uint8_t n = wp5_gbyte(g);
        uint8_t kept = n > texts[i][1] ? (uint8_t)texts[i][1] : n;
        wp5_set8(texts[i][0], kept);
        wp5_gcopy(g, texts[i][0] + 1u, kept);
        wp5_gskip(g, n - kept);
    }
    const uint8_t* d = wp5_data();
    uint8_t name_len = d[offsetof(FileLinkRecord, file_name_length)];
    // The name is kept in the state because putting the link clears the token data, and the link
    // end needs it again. The first byte is the length and the unused rest is filled with zeros.
    st->link_name[0] = name_len;
    for (unsigned i = 0; i < 80; ++i) st->link_name[1 + i] = i < name_len ? d[offsetof(FileLinkRecord, file_name) + i] : 0;
    // Outside a table the link is left pending and its end comes as a group of its own,
    // TK_DEF_LINK_END.
    if (!(st->flags & WP5F_IN_TABLE)) return true;
    // Inside a table the link arrives as the link and, straight after it, its end.
    uint8_t first = d[offsetof(FileLinkRecord, carried_0)];
    st->clear_size = sizeof(FileLinkRecord);
    if (!wp5_emit_token(TK_GROUP_DEF, TK_DEF_FILE_LINK)) return false;
    wp5_set8(offsetof(LinkEndRecord, carried_0), first);
    // Copies the length byte together with the name, hence 1 plus the length.
    wp5_set_bytes(offsetof(LinkEndRecord, file_name_length), st->link_name, 1u + st->link_name[0]);
    wp5.tk->code = TK_GROUP_DEF;
    wp5.tk->sub_code = TK_DEF_LINK_END;
    st->clear_size = sizeof(LinkEndRecord);
    return true;
}

// In many of these groups the skip is as long as what is then read, so the content holds two
// blocks of one size and the record takes the second.
static bool definitions(Wp5Group* g)
{
    switch (g->sub) {
    case TK_DEF_MATH:
        wp5_gskip(g, 104);
        wp5_gcopy(g, 0, sizeof(MathDefinition));
        return true;
    case TK_DEF_COLUMNS:
        wp5_gskip(g, 97);
        wp5_gcopy(g, offsetof(ColumnDefinition, count_flags), 97);
        return true;
    case TK_DEF_PARANUM: numbering(g); return true;
    case TK_DEF_FOOTNOTE_OPTS:
    case TK_DEF_ENDNOTE_OPTS: {
        // The size serves both as the skip and as the copy, so the double-byte edition's four
        // extra bytes count in each of the two blocks.
        uint32_t size = wp5_is_dbcs() ? 82 : 78;
        wp5_gskip(g, (int32_t)size);
        wp5_gcopy(g, 0, size);
        return true;
    }
    case TK_DEF_FIGURE_OPTS:
    case TK_DEF_TABLEBOX_OPTS:
    case TK_DEF_TEXTBOX_OPTS:
    case TK_DEF_USERBOX_OPTS:
    case TK_DEF_EQUATION_OPTS:
        // The second block is also 62 bytes long: 48 copied, 2 skipped and 12 copied.
        wp5_gskip(g, 62);
        wp5_gcopy(g, 0, 48);
        wp5_gskip(g, 2);  // the first of the two copies of +48
        wp5_gcopy(g, offsetof(BoxOptions, carried_48), 12);
        return true;
    // The row count reads far beyond this group, so the status is checked afterwards and a failure
    // there drops the token.
    case TK_DEF_TABLE: table_definition(g); return wp5_ok();
    case TK_DEF_FILE_LINK: return file_link(g);
    case TK_DEF_LINK_END: {
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(LinkEndRecord, carried_0), 9);
        uint8_t n = wp5_gbyte(g);
        uint8_t kept = n > 80 ? 80 : n;
        wp5_set8(offsetof(LinkEndRecord, file_name_length), kept);
        wp5_gcopy(g, offsetof(LinkEndRecord, file_name), kept);
        return true;
    }
    case TK_DEF_DDE_LINK:
        wp5_gcopy(g, offsetof(DdeLinkRecord, carried_0), 9);
        // The terminator is consumed with the name, so the link text starts at the very next byte.
        copy_zero_text(g, offsetof(DdeLinkRecord, link_name), 128);
        wp5_gcopy(g, offsetof(DdeLinkRecord, link_text), 127);
        return true;
    case TK_DEF_DDE_END: wp5_gcopy(g, 0, 2); return true;
    case TK_DEF_PARA_BORDER:
        wp5_gskip(g, 27);
        wp5_gcopy(g, offsetof(ParaBorderRecord, border), 26);
        return true;
    default: return false;
    }
}

// ---- 0xD3 settings ----------------------------------------------------------------------------

static bool settings(Wp5Group* g)
{
    switch (g->sub) {
    case TK_SET_ALIGN_CHAR: wp5_gskip(g, 4); wp5_gcopy(g, 0, 4); return true;
    case TK_SET_UNDERLINE_MODE: wp5_gskip(g, 1); wp5_gcopy(g, 0, 1); return true;
    case TK_SET_FOOTNOTE_NUMBER:
    case TK_SET_ENDNOTE_NUMBER: wp5_gskip(g, 2); wp5_gcopy(g, 0, 2); return true;
    case TK_SET_PAGE_NUMBER:
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(PageNumberRecord, number), 2);
        // After 4 bytes of content a rem above 5 means that at least 2 more are there: the one to
        // skip and the style. A shorter group leaves the style clear.
        if (g->rem > 5) {
            wp5_gskip(g, 1);
            wp5_gcopy(g, offsetof(PageNumberRecord, style), 1);
        }
        return true;
    case TK_SET_LINE_NUMBERING: wp5_gskip(g, 5); wp5_gcopy(g, 0, 5); return true;
    case TK_SET_ADVANCE:
        wp5_gcopy(g, offsetof(AdvanceRecord, kind), 1);
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(AdvanceRecord, amount), 2);
        return true;
    case TK_SET_FORCE_PAGE: wp5_gskip(g, 2); wp5_gcopy(g, 0, 1); return true;
    case TK_SET_SUB8: wp5_gskip(g, 1); wp5_gcopy(g, 0, 1); return true;
    case TK_SET_SPACING:
    case TK_SET_JUSTIFY_LIMITS: wp5_gskip(g, 4); wp5_gcopy(g, 0, 4); return true;
    case TK_SET_LANGUAGE: wp5_gskip(g, 2); wp5_gcopy(g, 0, 2); return true;
    case TK_SET_PAGENUM_STYLE: wp5_gskip(g, 30); wp5_gcopy(g, 0, 30); return true;
    default:
        // This range test relies on the sub-codes from TK_SET_FIGURE_NUMBER to
        // TK_SET_EQUATION_NUMBER being consecutive and all having the same layout.
        if (g->sub >= TK_SET_FIGURE_NUMBER && g->sub <= TK_SET_EQUATION_NUMBER) {
            wp5_gskip(g, 2);
            wp5_gcopy(g, 0, 2);
            return true;
        }
        return false;
    }
}

// ---- 0xD4, 0xD5, 0xD6 -------------------------------------------------------------------------

static bool aux(Wp5Group* g)
{
    if (g->sub == TK_AUX_BRACKET) {
        wp5_gskip(g, 2);
        return bracket(g, false);
    }
    if (g->sub == TK_AUX_VALUE) {
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(AuxValueRecord, value), 2);
        return true;
    }
    return false;
}

static bool header_footer(Wp5Group* g)
{
    if (g->sub > TK_HF_WATERMARK_B) return false;
    // The part before the contained codes takes 20 bytes in the double-byte edition and 18
    // otherwise. It must be consumed exactly, since bracket() reads whatever follows as text and
    // codes.
    if (wp5_is_dbcs()) {
        wp5_gskip(g, 8);
        wp5_gcopy(g, offsetof(HeaderFooterRecord, occurrence), 3);
        wp5_gskip(g, 4);
        wp5_gcopy(g, offsetof(HeaderFooterRecord, dbcs_setting), 1);
        wp5_gskip(g, 4);
    } else {
        wp5_gskip(g, 7);
        wp5_gcopy(g, offsetof(HeaderFooterRecord, occurrence), 3);
        wp5_gskip(g, 8);
    }
    return bracket(g, false);
}

static bool note(Wp5Group* g)
{
    if (g->sub != TK_NOTE_FOOTNOTE && g->sub != TK_NOTE_ENDNOTE) return false;
    wp5_gcopy(g, offsetof(NoteRecord, flags), 3);
    if (g->sub == TK_NOTE_FOOTNOTE) {
        uint8_t n = wp5_gbyte(g);
        // A footnote's head varies with its count byte: n = 0 skips 11 bytes and n = 1 skips 13.
        // An endnote's head is fixed.
        wp5_gskip(g, 2 * (n + 1) + 9);
    } else {
        wp5_gskip(g, 4);
    }
    // While this is above 0, control_code turns page breaks into hard returns. It is lowered again
    // before the result is returned, so a note that fails does not affect the text after it.
    ++wp5.note_depth;
    bool ok = bracket(g, false);
    --wp5.note_depth;
    return ok;
}

// ---- 0xD7 generated text, 0xD8 display, 0xD9 miscellaneous --------------------------------------

static bool generated(Wp5Group* g)
{
    switch (g->sub) {
    case TK_GEN_MARK_BEGIN:
    case TK_GEN_MARK_END: wp5_gcopy(g, 0, 1); return true;
    case TK_GEN_DEFINE:
        wp5_gcopy(g, offsetof(ListDefinition, kind), 6);
        copy_rest_counted(g, offsetof(ListDefinition, concordance), sizeof(ListDefinition::concordance));
        return true;
    case TK_GEN_INDEX_ENTRY:
        copy_zero_text(g, offsetof(IndexEntry, heading), sizeof(IndexEntry::heading));
        // The copy stops one byte before the end of the field, so the last byte keeps its cleared
        // value.
        wp5_gcopy(g, offsetof(IndexEntry, subheading), sizeof(IndexEntry::subheading) - 1);
        return true;
    case TK_GEN_TOA_ENTRY: {
        wp5_gcopy(g, offsetof(ToaEntryRecord, section), 1);
        wp5_gskip(g, 1);
        copy_zero_text(g, offsetof(ToaEntryRecord, short_form), sizeof(ToaEntryRecord::short_form));
        // Passing true makes the entry's text be read as single bytes even in the double-byte
        // edition.
        return bracket(g, true);
    }
    case TK_GEN_ENDNOTE_PLACE: wp5_gskip(g, 2); wp5_gcopy(g, 0, 1); return true;
    case TK_GEN_REFERENCE:
        wp5_gcopy(g, offsetof(ReferenceRecord, kind), 1);
        copy_zero_text(g, offsetof(ReferenceRecord, target), sizeof(ReferenceRecord::target));
        wp5_gcopy(g, offsetof(ReferenceRecord, shown), sizeof(ReferenceRecord::shown) - 1);
        return true;
    case TK_GEN_TARGET: copy_rest_counted(g, 0, TOKEN_BUFFER_SIZE - 1); return true;
    case TK_GEN_SUBDOC:
    case TK_GEN_SUBDOC_BEGIN:
    case TK_GEN_SUBDOC_END:
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(SubdocRecord, value), 1);
        copy_rest_counted(g, offsetof(SubdocRecord, file_name), sizeof(SubdocRecord::file_name));
        return true;
    default: return false;
    }
}

static bool display(Wp5Group* g)
{
    switch (g->sub) {
    case TK_DISP_DATE: copy_rest_counted(g, 0, sizeof(DateFormat)); return true;
    case TK_DISP_PARANUM:
        wp5_gcopy(g, offsetof(ParagraphNumber, level), 1);
        wp5_gskip(g, 16);
        copy_rest_counted(g, offsetof(ParagraphNumber, text), sizeof(ParagraphNumber::text));
        return true;
    case TK_DISP_OVERSTRIKE:
        wp5_gskip(g, 2);
        copy_rest_counted(g, 0, TOKEN_BUFFER_SIZE - 1);
        return true;
    case TK_DISP_PAGENUM: copy_rest_counted(g, 0, TOKEN_BUFFER_SIZE - 1); return true;
    default: return false;
    }
}

static bool misc(Wp5Group* g)
{
    switch (g->sub) {
    case TK_MISC_PRINTER_CMD:
        wp5_gcopy(g, offsetof(PrinterCommandHead, kind), 1);
        // The data goes in behind the kind byte, and the counted length leaves that byte out.
        copy_rest_counted(g, 1, TOKEN_BUFFER_SIZE - 2);
        return true;
    case TK_MISC_COND_EOP: wp5_gcopy(g, 0, 1); return true;
    case TK_MISC_COMMENT:
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(CommentRecord, value), 1);
        return bracket(g, true);
    case TK_MISC_KERNING: wp5_gskip(g, 1); wp5_gcopy(g, 0, 1); return true;
    // This token carries no data; its code and sub-code were already set by group().
    case TK_MISC_OUTLINE_ON: return true;
    case TK_MISC_LEADING: wp5_gskip(g, 4); wp5_gcopy(g, 0, 4); return true;
    case TK_MISC_CODE_REF: {
        uint8_t code = wp5_gbyte(g);
        uint8_t next = wp5_gbyte(g);
        uint16_t number = wp5_lookup_code_ref(code, next);
        // A number of 0 means the lookup found nothing, and the reference is dropped.
        if (number == 0) return false;
        wp5_set8(offsetof(CodeRefRecord, high), (uint8_t)(number >> 8));
        wp5_set8(offsetof(CodeRefRecord, low), (uint8_t)number);
        return true;
    }
    default: return false;
    }
}

// ---- 0xDA boxes, 0xDB styles, 0xDC/0xDD tables ----------------------------------------------------

static bool box(Wp5Group* g)
{
    // Beyond its own two tokens a box may put a caption. The order is: box, caption mark, caption
    // codes, caption mark, box codes, box.
    if (g->sub > TK_BOX_VLINE) return false;
    enum : uint32_t { BOX_FIXED = 115 };
    wp5_gcopy(g, 0, BOX_FIXED);
    if (g->sub == TK_BOX_EQUATION) wp5_set16(offsetof(BoxRecord, carried_44), 0);
    if (!wp5_is_dbcs()) {
        static const uint8_t none[10] = {0};
        wp5_set_bytes(offsetof(BoxRecord, dbcs_text), none, 10);
    }
    if (!wp5_export_has(DRV_OBJECTS)) wp5_set16(offsetof(BoxRecord, object_flag), 0);
    uint16_t caption = wp5_gword(g);
    // 117 is the 115 fixed bytes plus the caption's length word. A caption of 40 bytes gives 157,
    // and the sum is held to the size of the token buffer.
    uint32_t clear = caption + 117u;
    wp5.st->clear_size = (uint16_t)(clear > TOKEN_BUFFER_SIZE ? (uint32_t)TOKEN_BUFFER_SIZE : clear);
    uint8_t code = g->code, sub = g->sub;
    if (!wp5_emit_token(code, sub)) return false;
    if (caption) {
        // The same mark token opens and closes the caption, so the two must always be put in
        // pairs.
        if (!wp5_emit_token(TK_GROUP_MARK, TK_MARK_CAPTION)) return false;
        walk_part(g, caption);
        if (!wp5_ok()) {
            // The caption lies inside the box, so its mark is closed first and the box after it.
            wp5_close_cut(TK_GROUP_MARK, TK_MARK_CAPTION);
            return wp5_close_cut(code, sub);
        }
        if (!wp5_emit_token(TK_GROUP_MARK, TK_MARK_CAPTION)) return false;
    }
    ++wp5.depth;
    // What is left after the caption is the box's own content, walked down to the trailer.
    wp5_walk_codes(&g->rem);
    --wp5.depth;
    if (!wp5_ok()) return wp5_close_cut(code, sub);
    wp5.tk->code = code;
    wp5.tk->sub_code = sub;
    return true;
}

static bool style(Wp5Group* g)
{
    switch (g->sub) {
    case TK_STYLE_ON:
        wp5_gskip(g, 8);
        wp5_gcopy(g, offsetof(StyleOn, carried_0), 2);
        wp5_gskip(g, 2);
        copy_rest_counted(g, offsetof(StyleOn, name), sizeof(StyleOn::name));
        return true;
    case TK_STYLE_OFF:
        wp5_gcopy(g, offsetof(StyleOff, carried_0), 4);
        wp5_gskip(g, 2);
        wp5_gcopy(g, offsetof(StyleOff, carried_4), 2);
        wp5_gskip(g, 10);
        copy_rest_counted(g, offsetof(StyleOff, name), sizeof(StyleOff::name));
        return true;
    case TK_STYLE_OPEN:
        wp5_gcopy(g, offsetof(OpenStyle, number), 1);
        wp5_gskip(g, 2);
        copy_rest_counted(g, offsetof(OpenStyle, name), sizeof(OpenStyle::name));
        return true;
    case TK_STYLE_CODES_END: wp5_gcopy(g, 0, 1); return true;
    default: return false;
    }
}

static void table_row(Wp5Group* g)
{
    wp5_gskip(g, 3);
    uint8_t old_count = wp5_gbyte(g) & 0x7F;
    // The count is in bytes but is used in whole words, with the top bit ignored: 0x85 gives 5,
    // and 4 bytes are skipped.
    wp5_gskip(g, 2 * (old_count >> 1));
    wp5_gcopy(g, offsetof(TableRowRecord, row_flags), 3);
    uint8_t count = wp5_gbyte(g) & 0x7F;
    // The count is stored unrounded, while the copy below takes only whole words of it.
    wp5_set8(offsetof(TableRowRecord, border_bytes), count);
    wp5_gcopy(g, offsetof(TableRowRecord, border), 2u * (count >> 1));
}

static void table_cell(Wp5Group* g)
{
    wp5_gcopy(g, offsetof(TableCellRecord, flags), 4);
    wp5_gskip(g, 4);
    wp5_gcopy(g, offsetof(TableCellRecord, attributes), 3);
    wp5.st->clear_size = sizeof(TableCellRecord);
    // The extension needs its two head bytes and at least one byte of formula, which is a rem of 7
    // with the trailer. A cell without it keeps the extension fields clear.
    if (g->rem <= 6) return;
    uint8_t kind = wp5_gbyte(g);
    uint8_t n = wp5_gbyte(g);
    wp5_set8(offsetof(TableCellRecord, ext_flags), kind);
    wp5_set8(offsetof(TableCellRecord, wp_formula_length), n);
    // The content may end before n bytes are read, so the decoder is given the number really
    // copied and not the stored length.
    uint32_t got = wp5_gcopy(g, offsetof(TableCellRecord, formula), n);
    if (kind == 1) wp5_decode_formula((TableCellRecord*)wp5_data(), (uint16_t)got, wp5.allocate, wp5.release);
    // The decoder writes to the record through a pointer, which the high-water mark does not
    // notice. Setting the mark to the whole record makes sure that wp5_emit clears all of it
    // afterwards.
    wp5.high_water = sizeof(TableCellRecord);
}

static bool table(Wp5Group* g)
{
    switch (g->sub) {
    case TK_TABLE_CELL: table_cell(g); return true;
    case TK_TABLE_ROW:
    case TK_TABLE_SUB3: table_row(g); return true;
    case TK_TABLE_OFF: wp5.st->flags &= (uint8_t)~WP5F_IN_TABLE; return true;
    default: return false;
    }
}

// ---- 0xDF box text, 0xE0 double-byte items, 0xFE markers --------------------------------------------

static bool box_text(Wp5Group* g)
{
    wp5_gcopy(g, 0, sizeof(BoxTextRecord));
    // The length of the text is in bytes 6 and 7, low byte first: 0x2C and 0x01 give 300. It must
    // be taken before the opening token is put, because that clears the data.
    uint16_t n = (uint16_t)(wp5_data()[6] | wp5_data()[7] << 8);
    uint8_t code = g->code, sub = g->sub;
    if (!wp5_emit_token(code, sub)) return false;
    uint16_t pairs = wp5.st->dbcs_pairs;
    wp5.st->dbcs_pairs = 0;
    // Only the counted bytes are walked as codes; content behind them is skipped by group().
    walk_part(g, n);
    wp5.st->dbcs_pairs = pairs;
    if (!wp5_ok()) return wp5_close_cut(code, sub);
    wp5.tk->code = code;
    wp5.tk->sub_code = sub;
    return true;
}

// Puts the first character of the text as a run of its own.
static bool text_token(const char* text)
{
    wp5_set8(0, (uint8_t)text[0]);
    wp5.tk->length = 1;
    wp5.st->clear_size = 1;
    return wp5_emit_token(TK_TEXT, 0);
}

static bool dbcs_item(Wp5Group* g)
{
    switch (g->sub) {
    case TK_DBCS_SUB0: return true;
    case TK_DBCS_OVERLAY: {
        wp5_gcopy(g, 0, sizeof(DbcsOverlayRecord));
        wp5.st->clear_size = sizeof(DbcsOverlayRecord);
        // An export side without DRV_DBCS gets the overlaid characters between parentheses, put as
        // ordinary text inside the two overlay tokens.
        bool wrap = !wp5_export_has(DRV_DBCS);
        if (!wp5_emit_token(g->code, g->sub)) return false;
        if (wrap && !text_token("(")) return false;
        uint16_t pairs = wp5.st->dbcs_pairs;
        wp5.st->dbcs_pairs = 0;
        ++wp5.depth;
        wp5_walk_codes(&g->rem);
        --wp5.depth;
        wp5.st->dbcs_pairs = pairs;
        if (!wp5_ok()) {
            // At the end of the input only the half-read token is dropped here, and the code goes
            // on, so that the closing parenthesis still comes before the closing overlay token.
            // Any other failure returns at once.
            if (!wp5_ended_inside()) return false;
            wp5_drop_token();
        }
        if (wrap && !text_token(")")) return false;
        if (!wp5_ok()) return wp5_close_cut(g->code, g->sub);
        wp5.tk->code = g->code;
        wp5.tk->sub_code = g->sub;
        return true;
    }
    case TK_DBCS_SUB2:
        wp5_gskip(g, 6);
        wp5_gcopy(g, 0, sizeof(DbcsSub2Record));
        return true;
    case TK_DBCS_SETTING: wp5_gskip(g, 1); wp5_gcopy(g, 0, 1); return true;
    case TK_DBCS_SUB4:
        wp5_gskip(g, 5);
        wp5_gcopy(g, 0, sizeof(DbcsSub4Record));
        return true;
    default: return false;
    }
}

static bool marker(Wp5Group* g)
{
    // The content starts with a second head, whose first byte must be 0xFD. Its sub-code and
    // length are the ones used, not those of the outer group.
    if (wp5_gbyte(g) != 0xFD) return false;
    uint8_t sub = wp5_gbyte(g);
    uint16_t n = wp5_gword(g);
    // The inner length counts a trailer of its own: 10 gives 6 bytes of data, and anything below 4
    // gives none.
    int32_t inner = n >= 4 ? n - 4 : 0;
    copy_rest_counted(g, 0, (uint32_t)inner < TOKEN_BUFFER_SIZE ? (uint32_t)inner : (uint32_t)TOKEN_BUFFER_SIZE);
    // Replaces the code that group() had set from the file.
    wp5.tk->code = TK_GROUP_MARK;
    wp5.tk->sub_code = sub;
    return true;
}

// ---- dispatch -------------------------------------------------------------------------------------

typedef bool (*GroupDecoder)(Wp5Group* g);

// Nothing is read: the code and sub-code go on as they are and group() skips the content.
static bool merge(Wp5Group*) { return true; }

static bool dbcs_only(Wp5Group* g) { return wp5_is_dbcs() ? dbcs_item(g) : false; }

// ORDER: the group codes 0xD0..0xE0.
static const GroupDecoder DECODERS[] = {
    page_format, font, definitions, settings, aux, header_footer, note, generated,
    display, misc, box, style, table, table, merge, box_text, dbcs_only,
};

// The code less 0xD0 is the index into DECODERS, so 0xE0 takes entry 16, the last one. Group codes
// outside that range, other than 0xFE, give false, and group() passes over them without a token.
bool wp5_decode_group(Wp5Group* g)
{
    if (g->code >= 0xD0 && g->code <= 0xE0) return DECODERS[g->code - 0xD0](g);
    if (g->code == 0xFE) return marker(g);
    return false;
}
