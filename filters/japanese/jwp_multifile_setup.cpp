// jwp_multifile_setup.cpp - the multi-file reader's use of the control file: page set-up, header and
// footer texts, line entries (spacing, comment lines, drawings) and layout entries (columns, indents).
#include <string.h>

#include "formats.h"
#include "jwp_multifile_import.h"
#include "token_records_box.h"
#include "token_records_doc.h"
#include "token_records_page.h"
#include "tokens.h"

// Turns the control file's header and tables into page and layout tokens. mf_page_setup comes
// first: it puts the page formats and the header and footer texts, and stores the page geometry,
// gutters and drawing table in MfReader for the later steps. mf_line_entry and mf_layout_entry
// then take one due entry per call and move the counters on to the next. Token operands are built
// in the one buffer that mf_data returns, so they are filled in shortly before ccb_emit_token, and
// pending text is flushed first to keep its place ahead of the token.
static void put_name_char(PageSizeRecord* r, unsigned* n, const JwpNameChar& c)
{
    if (c.set == 0) {
        r->paper_name[(*n)++] = (char)c.number;
        return;
    }
    r->paper_name[(*n)++] = (char)EXT_CHAR_MARK;
    r->paper_name[(*n)++] = (char)c.number;
    r->paper_name[(*n)++] = (char)c.set;
    r->paper_name[(*n)++] = (char)EXT_CHAR_MARK;
}

static void put_page_size(ConvControl* cc, uint16_t paper, uint16_t landscape, uint16_t height, uint16_t width)
{
    PageSizeRecord* r = (PageSizeRecord*)mf_data(cc);
    memset(r, 0, sizeof *r);
    // Paper numbers of 8 and up take the name in entry 0.
    const JwpPaperName& p = k_jwp_paper_names[paper < 8 ? paper : 0];
    unsigned n = 0;
    for (unsigned i = 0; i < p.count; i++) put_name_char(r, &n, p.chars[i]);
    if (landscape) {
        r->paper_name[n++] = ' ';
        r->paper_name[n++] = '-';
        r->paper_name[n++] = ' ';
        for (const auto& c : k_jwp_landscape_suffix) put_name_char(r, &n, c);
        r->landscape = 1;
    }
    // The length is in bytes, not characters: a character of set 0 takes one byte and any other
    // takes four, so two of the latter followed by " - " make 11.
    r->name_length = (uint8_t)n;
    r->height = height;
    r->width = width;
    r->paper_type = 1;
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof *r);
}

static uint8_t pagenum_position(uint16_t p)
{
    // Positions 0..6 go through the table, so 3 becomes 7; a larger one keeps its low byte.
    static const uint8_t map[7] = {0, 6, 5, 7, 2, 1, 3};
    return p < 7 ? map[p] : (uint8_t)p;
}

// The file name of the document written, after its folder.
static void put_file_name(ConvControl* cc)
{
    const char* path = cc->export_driver->file_path;
    if (!path) return;
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    for (const uint8_t* p = (const uint8_t*)name; *p; p++) {
        uint16_t c = *p;
        // A lead byte is joined with the byte after it, 0x82 0xA0 becoming 0x82A0, unless that
        // byte is the terminator; then it goes out alone and the loop still ends at the
        // terminator.
        if (jwp_is_lead(*p) && p[1]) {
            c = (uint16_t)(*p << 8 | p[1]);
            p++;
        }
        mf_handle_char(cc, c);
    }
}

// The same token, with 1 as its first byte, stands before and after the text. An align of 1 puts
// no tab, 2 centres the text, and a larger value sets it flush right.
static void put_header_footer(ConvControl* cc, uint8_t sub, uint8_t align)
{
    MfReader* s = mf(cc);
    uint8_t* d = mf_data(cc);
    d[0] = 1;
    ccb_emit_token(cc, TK_GROUP_HF, sub, 8);
    if (align >= 2) {
        d[0] = align == 2 ? TAB_CENTER_MARGINS : TAB_FLUSH_RIGHT;
        ccb_emit_token(cc, TK_TAB, 0, 5);
    }
    // A text may fill its slot with no terminator. The extra byte, set to zero, ends it and lets
    // the loop look at text[i + 1] even from the last byte.
    uint8_t text[MF_HF_TEXT_BYTES + 1];
    uint32_t at = MF_CTL_HF_TEXT + MF_HF_TEXT_BYTES * sub;
    for (unsigned i = 0; i < MF_HF_TEXT_BYTES; i++) text[i] = mf_ctl_byte(cc, at + i);
    text[MF_HF_TEXT_BYTES] = 0;
    for (unsigned i = 0; i < MF_HF_TEXT_BYTES && text[i]; i++) {
        uint8_t b = text[i];
        if (b == '%' && (text[i + 1] == 'F' || text[i + 1] == 'T')) {
            if (text[i + 1] == 'F') {
                put_file_name(cc);
            } else {
                // The text before %T must be out before the date token, or the two would change
                // places.
                mf_flush_text(cc);
                strcpy((char*)d, "%5/%2/%1 7:%9");
                ccb_emit_token(cc, TK_GROUP_DISP, TK_DISP_DATE, 64);
            }
            i++;
            continue;
        }
        uint16_t c = b;
        if (jwp_is_lead(b) && text[i + 1]) c = (uint16_t)(b << 8 | text[++i]);
        // Tabs and line ends of a header line are not the text's: they read no tab widths.
        if (c == 0x09 || c == 0x0A || c == 0x0C) c = ' ';
        mf_handle_char(cc, c);
    }
    // Text still pending here would otherwise land after the closing token.
    mf_flush_text(cc);
    (void)s;
    // Set again because the date string or the tab kind may have overwritten the shared buffer
    // since the opening token.
    d[0] = 1;
    ccb_emit_token(cc, TK_GROUP_HF, sub, 8);
}

// Needs s->line_count already set, since the drawing table lies behind the line tables. Without a
// control file only a default page size is stored, and the initial codes token is put twice with
// nothing between.
void mf_page_setup(ConvControl* cc)
{
    MfReader* s = mf(cc);
    uint8_t* d = mf_data(cc);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    if (!s->ctl) {
        // 210.0 x 297.0 mm in 1/1200 inch: 2100 * 1200 / 254 gives 9921, and 2970 gives 14031.
        s->page_width = 9921;
        s->page_height = 14031;
        ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
        return;
    }
    uint16_t paper = mf_ctl_word(cc, MF_CTL_PAPER), landscape = mf_ctl_word(cc, MF_CTL_PAPER + 2);
    s->page_height = ccb_convert_units(mf_ctl_word(cc, MF_CTL_PAPER + 4));
    s->page_width = ccb_convert_units(mf_ctl_word(cc, MF_CTL_PAPER + 6));
    put_page_size(cc, paper, landscape, s->page_height, s->page_width);
    s->left = ccb_convert_units(mf_ctl_word(cc, MF_CTL_LR_MARGINS));
    s->right = ccb_convert_units(mf_ctl_word(cc, MF_CTL_LR_MARGINS + 2));
    mf_put_u16(d, s->left);
    mf_put_u16(d + 2, s->right);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 8);
    mf_put_u16(d, ccb_convert_units(mf_ctl_word(cc, MF_CTL_TB_MARGINS)));
    mf_put_u16(d + 2, ccb_convert_units(mf_ctl_word(cc, MF_CTL_TB_MARGINS + 2)));
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 4);

    uint16_t k = mf_ctl_word(cc, MF_CTL_CHARS);
    s->chars_per_line = k ? k : 0xFFFF;  // no wrap bookkeeping without a line width
    // Signed, because the margins may exceed the page width; the pitch is then 0. With a width of
    // 9921, margins of 944 each and 40 characters, it is 8033 / 40 = 200.
    int32_t text_width = (int32_t)s->page_width - s->left - s->right;
    s->column_pitch = (uint16_t)(k && text_width > 0 ? text_width / k : 0);
    s->lines_per_page = mf_ctl_word(cc, MF_CTL_CHARS + 2);
    uint16_t p = mf_ctl_word(cc, MF_CTL_PAGENUM_POS), first = mf_ctl_word(cc, MF_CTL_FIRST_PAGE);
    d[0] = mf_ctl_byte(cc, MF_CTL_DBCS);
    ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_SETTING, 1);
    if (p) {
        d[0] = pagenum_position(p);
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
        mf_put_u16(d, first);
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
        memcpy(d, "- \x02 -", 5);
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGENUM_STYLE, 30);
    }
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    mf_put_u16(d, 600);
    mf_put_u16(d + 2, 180);
    mf_put_u16(d + 12, 0x1000);
    d[14] = 0x20;
    d[15] = 0x40;
    ccb_emit_token(cc, TK_GROUP_FONT, TK_FONT_CHANGE, 451);

    uint8_t align[4];
    // The first two alignments are bytes that alternate with the two gutters, while the last two
    // are words of which the low byte is kept.
    align[0] = mf_ctl_byte(cc, MF_CTL_ALIGN);
    s->gutter2 = mf_ctl_byte(cc, MF_CTL_ALIGN + 1);
    align[1] = mf_ctl_byte(cc, MF_CTL_ALIGN + 2);
    s->gutter3 = mf_ctl_byte(cc, MF_CTL_ALIGN + 3);
    align[2] = (uint8_t)mf_ctl_word(cc, MF_CTL_ALIGN + 4);
    align[3] = (uint8_t)mf_ctl_word(cc, MF_CTL_ALIGN + 6);
    // An alignment of 0 means there is no such header or footer. The loop stops once the
    // conversion's status is bad.
    for (uint8_t i = 0; i < 4 && !status_low(s->head.status); i++)
        if (align[i]) put_header_footer(cc, i, align[i]);

    // A line entry takes 7 bytes over three tables: 1 of type, 2 of flags and 4 of position. Ten
    // entries thus push the drawing table 70 bytes on. It is four arrays of words, 128 bytes
    // apart.
    uint32_t table = MF_CTL_HEADER + 7u * s->line_count + MF_DRAWING_TABLE;
    for (unsigned i = 0; i < MF_DRAWINGS; i++) {
        s->drawings[i].offset = mf_ctl_word(cc, table + 2 * i);
        s->drawings[i].width = mf_ctl_word(cc, table + 128 + 2 * i);
        s->drawings[i].height = mf_ctl_word(cc, table + 256 + 2 * i);
        s->drawings[i].length = mf_ctl_word(cc, table + 384 + 2 * i);
    }
}

// ---- line entries -----------------------------------------------------------------------------

// A drawing goes to the picture converter as "DX", its offset and end, then the drawing file.
static void put_drawing(ConvControl* cc, unsigned k)
{
    MfReader* s = mf(cc);
    HostServices* sv = cc->services;
    if (!(cc->export_driver->driver_flags & DRV_PICTURES) || !s->drw_name_ok) return;
    // The figure options go out once, and drawing 0 is the one that triggers them.
    if (k == 0 && !s->figure_options_sent) {
        s->figure_options_sent = true;
        ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, 60);
    }
    HostFile* drw = nullptr;
    Status st = sv->open_file(&drw, s->drw_name, FILE_READ);
    if (status_low(st)) return;  // no drawing file: the drawing is left out, the text kept
    const MfDrawing& g = s->drawings[k];
    // An offset of 0x0100 and a length of 0x0040 end at 0x0140, so the bytes after "DX" are 00 01
    // 40 01.
    const uint16_t end = (uint16_t)(g.offset + g.length);
    const uint8_t head[6] = {'D', 'X', (uint8_t)g.offset, (uint8_t)(g.offset >> 8), (uint8_t)end, (uint8_t)(end >> 8)};
    // The six bytes of head stand in for the file's first six, so reading starts at byte 6. A file
    // no longer than that is not passed on at all.
    bool more = sv->file_length(drw) > 6;
    if (more) st = sv->seek(drw, 6, FILE_READ);
    if (!status_low(st)) st = ccb_put_picture(cc, head, sizeof head, more ? drw : nullptr, FMT_PIC_JWP3);
    sv->close_file(&drw);
    // A picture that cannot be made is dropped without marking the conversion as failed; other
    // errors are kept. In both cases no box is put, as it would have no contents.
    if (status_low(st) == ST_NO_PICTURE) return;
    ccb_keep(cc, st);
    if (status_low(st)) return;
    BoxRecord* b = (BoxRecord*)mf_data(cc);
    b->number = s->next_box;
    s->next_box = (uint16_t)(s->next_box + 32);
    b->align = '2';
    b->scale_x = b->scale_y = 100;
    b->unscaled_width = ccb_convert_units(g.width);
    b->unscaled_height = ccb_convert_units(g.height);
    b->contents = BOX_CONTENTS_PICTURE;
    ccb_emit_token(cc, TK_GROUP_BOX, TK_BOX_FIGURE, sizeof *b);
}

static uint16_t spacing_of(uint16_t flags)
{
    // The result is in 8.8 lines: 128 is half a line and 85 a third (256 / 3). A stored value is
    // scaled by 25 / 4, so 40 gives 250. mf_plain_line_entry tests the same codes, so a change
    // here must be matched there.
    uint16_t v = flags & MFL_SPACING;
    if (flags & MFL_SPACING_VALUE) return (uint16_t)(v * 25u / 4u);
    switch (v) {
    case 0: return 0;
    case 2: return 128;
    case 3: return 85;
    default: return SPACING_SINGLE;
    }
}

void mf_line_entry(ConvControl* cc)
{
    MfReader* s = mf(cc);
    // Kept before mf_next_line_position raises lines_done, so that type and flags come from the
    // same entry.
    unsigned i = s->lines_done;
    uint8_t type = mf_ctl_byte_in(cc, MF_PART_LINE_TYPES, MF_CTL_HEADER + i);
    uint16_t flags = mf_ctl_word_in(cc, MF_PART_LINE_FLAGS, MF_CTL_HEADER + s->line_count + 2u * i);
    mf_next_line_position(cc);
    if (type == MF_ENTRY_LINE) {
        uint8_t* d = mf_data(cc);
        // The token is put only when the state changes, so consecutive comment lines share one
        // start and one end.
        if ((flags & MFL_COMMENT) && !s->comment_line) {
            mf_flush_text(cc);
            d[0] = 1;
            ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
            s->comment_line = true;
        } else if (!(flags & MFL_COMMENT) && s->comment_line) {  // an entry inside the line ends the comment
            mf_flush_text(cc);
            d[0] = 0;
            ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
            s->comment_line = false;
        }
        uint16_t spacing = spacing_of(flags);
        // A line of single spacing puts nothing and leaves a pending reset in force.
        if (spacing != SPACING_SINGLE) {
            // The same spacing on the next line keeps it: the reset the line end asked for is cancelled.
            if (s->last_spacing == 0xFFFF && spacing == s->spacing_value) {
                s->last_spacing = spacing;
            } else if (spacing != s->last_spacing) {
                mf_flush_text(cc);
                mf_put_u16(d, spacing);
                ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
                s->last_spacing = s->spacing_value = spacing;
            }
        }
        if (flags & MFL_DOUBLE_HEIGHT) {
            if (s->size_flag == 0) mf_size_event(cc, 1);
            s->size_flag = 1;  // a pending undo is cancelled: the next line keeps the size
        }
        s->line_start = s->text_pos;
    } else if (type == MF_ENTRY_DRAWING) {
        // Puts the text read so far ahead of the figure. The low six bits of the flags are the
        // drawing's index, 0..63; spacing, comment state and line_start stay as they are.
        mf_flush_text(cc);
        put_drawing(cc, flags & 0x3F);
    }
}

// ---- layout entries ---------------------------------------------------------------------------

static void put_columns(ConvControl* cc, unsigned count)
{
    MfReader* s = mf(cc);
    uint8_t* d = mf_data(cc);
    // With W 9921, margins of 944 and a gutter of 100, two columns get w = 7933 / 2 = 3966 and
    // edges 944, 4910, 5010 and 8977. The last edge comes from the right margin, so the last
    // column takes what the division leaves over.
    int32_t W = s->page_width, L = s->left, R = s->right;
    int32_t G = count == 2 ? s->gutter2 : s->gutter3;
    int32_t w = (W - (int32_t)(count - 1) * G - R - L) / (int32_t)count;
    if (w < 0) w = 0;
    int32_t edges[6];
    edges[0] = L;
    edges[1] = L + w;
    edges[2] = L + G + w;
    if (count == 2) {
        edges[3] = W - R;
    } else {
        edges[3] = L + G + 2 * w;
        edges[4] = L + 2 * G + 2 * w;
        edges[5] = W - R;
    }
    d[0] = (uint8_t)(0x40 + count);
    for (unsigned i = 0; i < 2 * count; i++) {
        // Margins wider than the page make W - R negative; the limit keeps the edge from wrapping
        // to a large 16-bit value.
        int32_t e = edges[i] < 0 ? 0 : edges[i] > 0xFFFF ? 0xFFFF : edges[i];
        mf_put_u16(d + 1 + 2 * i, (uint16_t)e);
    }
    ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_COLUMNS, 98);
    ccb_emit_token(cc, TK_COLUMNS_ON, 0, 0);
}

void mf_layout_entry(ConvControl* cc)
{
    MfReader* s = mf(cc);
    // An entry is a code word and a 4-byte text position, 6 bytes in all. With layout_ptr at 100,
    // the code is read at 100 and the next entry's position at 108.
    uint16_t code = mf_ctl_word(cc, s->layout_ptr);
    s->layouts_done++;
    s->layout_offset += 2;
    s->layout_ptr += 6;
    s->next_layout = s->layouts_done < s->layout_count ? mf_ctl_dword(cc, s->layout_ptr + 2) : MF_NEVER;
    mf_flush_text(cc);
    if (code == MF_LAYOUT_TWO_COLUMNS || code == MF_LAYOUT_THREE_COLUMNS) {
        put_columns(cc, code == MF_LAYOUT_TWO_COLUMNS ? 2 : 3);
        // Starting columns also uses up the line entry due, without a look at its type or flags.
        if (s->lines_done < s->line_count) mf_next_line_position(cc);
    } else if (code == MF_LAYOUT_COLUMNS_OFF) {
        ccb_emit_token(cc, TK_COLUMNS_OFF, 0, 0);
    } else if ((code & MF_LAYOUT_COLUMNS_OFF) == MF_LAYOUT_COLUMNS_OFF) {
        // This code holds the bits of MF_LAYOUT_COLUMNS_OFF and others besides, so the exact match
        // has to be tested first. It acts as a line end: pending blanks go, the indent is cleared
        // and the line-end bookkeeping runs.
        mf_drop_blanks(cc);
        ccb_emit_token(cc, TK_HARD_RETURN, 0, 0);
        s->indent = 0;
        mf_line_end_bookkeeping(cc);
    } else if ((code & MF_LAYOUT_INDENT) == MF_LAYOUT_INDENT) {
        // Bits 8..13 hold the indent in columns, 0..63. One indent token is put per 8 columns
        // begun, so 10 columns give 17 / 8 = 2.
        s->indent = (uint16_t)((code & 0x3F00) >> 8);
        for (unsigned i = 0; i < (s->indent + 7u) / 8u && !status_low(s->head.status); i++)
            ccb_emit_token(cc, TK_INDENT, 0, 5);
    }
}
