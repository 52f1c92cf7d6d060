// ww_export_settings.cpp - Word for Windows export: page, paragraph and font settings. They change
// the writer's section, paragraph and character state and a few document-property bits.
#include "ww_export.h"

#include "loss_report.h"

#include "token_records.h"
#include "tokens.h"

// The 1.x writer keeps the page size and margins in its document properties.

void wwexp_section_break_if_pending()
{
    // The old values in st->sec must go out with the section that ends here, so callers run this
    // before they change st->sec. Clearing the flag makes a run of settings end one section only.
    // Inside a header, footer or note the flag stays set for the main text.
    WwExportState* st = wx.st;
    if (!st->section_pending || wwexp_place() != 0) return;
    wwexp_build_section_sprms();
    st->section_pending = 0;
}

// Turns the record's stops into paragraph positions measured from the left margin. The list ends
// at 0xFFFF or after WX_TABS stops. A base of 0xFFFF means positions from the page edge, so the
// margin is subtracted; otherwise the base is. Only the first kind sets absolute_tabs, which tells
// margins() to move the stops later.
static void tab_set(const TabSetRecord* t)
{
    WwExportState* st = wx.st;
    st->absolute_tabs = 0;
    uint8_t n = 0;
    for (uint8_t i = 0; i < WX_TABS && t->pos[i] != 0xFFFF; ++i) {
        int32_t p;
        if (t->base == 0xFFFF) {
            p = (int32_t)wwexp_convert_units(t->pos[i]) - wwexp_left_margin();
            if (!wx.v1) st->absolute_tabs = 1;
        } else {
            int16_t d = (int16_t)(t->pos[i] - t->base);
            p = d < 0 ? -(int32_t)wwexp_convert_units((uint16_t)-d) : (int32_t)wwexp_convert_units((uint16_t)d);
        }
        // A zero position ends the list for wwexp_build_para_sprms, so a stop exactly at the
        // margin is kept as 1.
        if (p == 0) p = 1;
        // The position is stored as a signed 16-bit value in an unsigned field; the limits keep
        // the cast from wrapping.
        if (p > 32000) p = 32000;
        if (p < -32000) p = -32000;
        uint8_t k = tabset_stop_kind(t, i);
        st->para.tab_pos[n] = (uint16_t)(int16_t)p;
        // Bits 0 and 1 of the kind stay where they are and bit 2 moves to bit 3: a kind of 5 is
        // stored as 9.
        st->para.tab_kind[n] = (uint8_t)((k & 3) | ((k & 4) ? 0x08 : 0));
        ++n;
    }
    st->para.tab_pos[n] = 0;
    // Stops at every default interval are the document's default tabs.
    uint16_t interval = wx.v1 ? ww_get16(st->dop + 24) : 720;
    // On a page 12240 wide with an interval of 720, the default set is 12240 / 720 - 1 = 16 stops:
    // the first at 1 (a zero moved above), then 720, 1440 and so on to 10800. Such a list is
    // emptied, so the paragraph gets no tab code.
    if (n && interval && n == wwexp_page_width() / interval - 1 && st->para.tab_pos[0] == 1 && st->para.tab_kind[0] == 0) {
        bool plain = true;
        for (uint8_t j = 1; j < n && plain; ++j) plain = st->para.tab_pos[j] == j * 720 && st->para.tab_kind[j] == 0;
        if (plain) st->para.tab_pos[0] = 0;
    }
}

static void margins(const LeftRightMargins* m)
{
    WwExportState* st = wx.st;
    uint16_t left = wwexp_convert_units(m->left), right = wwexp_convert_units(m->right);
    // Once the text has started, the 1.x margins in the document properties stay as they are and a
    // change becomes paragraph indents: with a document left margin of 1800, a new one of 2160
    // gives a left indent of 360.
    if (wx.v1) {
        if (!st->doc_started) {
            ww_put16(st->dop + 16, left);
            ww_put16(st->dop + 20, right);
        } else {
            st->para.right = (int16_t)(right - ww_get16(st->dop + 20));
            st->para.left = (int16_t)(left - ww_get16(st->dop + 16));
        }
        return;
    }
    wwexp_section_break_if_pending();
    // Stops set from the page edge must stay in place when the margin moves. From 1800 to 1440 the
    // shift is 360, and a stop at 720 becomes 1080, still 2520 from the edge.
    int16_t shift = (int16_t)(st->sec.left - left);
    st->sec.left = left;
    st->sec.right = right;
    if (st->absolute_tabs) {
        for (uint8_t i = 0; i < WX_TABS && st->para.tab_pos[i]; ++i)
            st->para.tab_pos[i] = (uint16_t)(st->para.tab_pos[i] + shift);
        if (st->para.tab_pos[0] == 0) st->para.tab_pos[0] = 1;
    }
}

static void text_colour(const uint8_t* d)
{
    // Each nonzero component sets one bit of the index, whatever its strength. 255, 0, 0 gives
    // index 4 and colour 6; 100, 0, 0 also gives 6, then 13 as the dark form outside 1.x; three
    // times 200 gives 8, then 16, or 15 in 1.x.
    uint8_t i = (uint8_t)((d[0] ? 4 : 0) | (d[1] ? 2 : 0) | (d[2] ? 1 : 0));
    static const uint8_t kColour[8] = {1, 2, 4, 3, 6, 5, 7, 8};
    uint8_t c = kColour[i];
    // A white that is not full white is a grey: silver (16) from a red of 136 to 249, dark grey
    // (15) below; the other colours below half take their dark forms. The 1.x colour field has
    // four bits, so silver is written as dark grey there and the dark forms are left out.
    if (c == 8 && d[0] >= 1 && d[0] <= 249) c = (!wx.v1 && d[0] >= 136) ? 16 : 15;
    else if (!wx.v1 && d[0] >= 1 && d[0] <= 135 && c != 8) c = (uint8_t)(c + 7);
    wwexp_set_colour(c);
    wwexp_set_select(0x01, i != 0);
}

// Finds the font in the table or appends it, then sets size and font for the text that follows. An
// empty name adds nothing and selects index 0.
void wwexp_font_change(const FontDescriptor* fd)
{
    WwExportState* st = wx.st;
    // Remembered for the initial-font record, which must not override a font chosen in the initial
    // codes.
    if (st->in_initial_codes) st->initial_font_changed = 1;
    const char* name = fd->output_name[0] ? fd->output_name : fd->face_name;
    uint8_t limit = wx.v1 ? WX_FONTS1 : WX_FONTS2;
    uint16_t index = 0;  // fonts beyond the table's room map to the first font
    bool found = false;
    for (uint8_t i = 0; i < st->font_count && !found; ++i) {
        // Names are compared over the first WX_FONT_NAME - 1 characters, the length the table
        // stores, so longer names that differ only after that share one entry.
        uint32_t k = 0;
        while (k < WX_FONT_NAME - 1 && name[k] && st->fonts[i].name[k] == name[k]) ++k;
        if (st->fonts[i].name[k] == 0 && (k == WX_FONT_NAME - 1 || name[k] == 0)) {
            index = (uint16_t)(wx.font_base + i);
            found = true;
        }
    }
    if (!found && name[0] && st->font_count < limit) {
        WxFont* f = &st->fonts[st->font_count];
        f->family = fd->family;
        uint32_t k = 0;
        for (; k < WX_FONT_NAME - 1 && name[k]; ++k) f->name[k] = name[k];
        f->name[k] = 0;
        index = (uint16_t)(wx.font_base + st->font_count++);
    } else if (!found && name[0]) {
        report_loss(wx.cc, ST_LEFT_OUT, 1,
                    wx.v1 ? "font changes to fonts past the format's 128 (their text in the first font)"
                          : "font changes to fonts past the format's 197 (their text in the first font)");
    }
    // Pending text still belongs to the old font and size, so its run is closed before either
    // changes.
    if (st->text_pending) wwexp_flush_char_run();
    // The result is in half points: 600 / 25 = 24, or 12 points. A value below 50 gives less than
    // 2 and leaves the size as it was.
    int16_t half = (int16_t)(fd->point_size / 25u);
    if (half >= 2) wwexp_set_size(half);
    wwexp_set_font(index);
}

// The width is a percentage, with 0 and 100 both meaning normal. For 120 at a size of 24: 20 * 24
// * 2 / 100 = 9, then 9 * 4 / 7 = 5.
static void char_spacing(uint16_t a)
{
    if (a == 0 || a == 100) {
        wwexp_set_spacing(0);
        return;
    }
    int32_t b = (int16_t)((int32_t)(a - 100) * wwexp_size() * 2 / 100) * 4 / 7;
    // The result is a six-bit field: -7 to -1 are stored as 57 to 63, so the upper limit of 56
    // keeps wide spacing from being read as negative.
    if (b < -7) b = -7;
    if (b > 56) b = 56;
    wwexp_set_spacing((uint8_t)(b & 0x3F));
}

// Each four-bit group of the border word is one side's style; zero leaves that side's flag clear.
// 0x0012 sets flags 0x02 and 0x01, with style[2] = 2 and style[0] = 1.
static void box_options(uint8_t k, const uint8_t* d)
{
    WwExportState* st = wx.st;
    WxBoxKind* b = &st->box_kind[k];
    uint16_t w = ww_get16(d + 2);
    b->flags = 0;
    if (w & 0x000F) b->flags |= 0x02, b->style[2] = (uint8_t)(w & 15);
    if (w & 0x00F0) b->flags |= 0x01, b->style[0] = (uint8_t)((w >> 4) & 15);
    if (w & 0x0F00) b->flags |= 0x08, b->style[3] = (uint8_t)((w >> 8) & 15);
    if (w & 0xF000) b->flags |= 0x04, b->style[1] = (uint8_t)((w >> 12) & 15);
    // The first distance decides for both: when it is zero, the second is not read and the earlier
    // distances stay.
    if (ww_get16(d + 6)) {
        st->para.dist_x = wwexp_convert_units(ww_get16(d + 6));
        if (!wx.v1) st->para.dist_y = wwexp_convert_units(ww_get16(d + 10));
    }
    if (wx.v1) return;
    for (int i = 0; i < 4; ++i) st->para.spacing[i] = ww_get16(d + 14 + 2 * i);
    // Shading goes in steps of five, and below 5 there is none. 50 gives p = 10 and 11 << 10 =
    // 11264.
    uint8_t p = (uint8_t)(d[1] / 5);
    b->shading = p ? (uint16_t)(((p % 20) + 1) << 10) : 0;
}

// Page-level settings met inside a header, footer or note stay there: the section is the main text's.
static bool page_level(const TokenRecord* tk)
{
    uint8_t sub = tk->sub_code;
    if (tk->code == TK_GROUP_PAGEFMT)
        return sub == TK_PAGEFMT_LR_MARGINS || sub == TK_PAGEFMT_TB_MARGINS || sub == TK_PAGEFMT_PAGE_SIZE ||
               sub == TK_PAGEFMT_SUPPRESS;
    if (tk->code == TK_GROUP_SET)
        return sub == TK_SET_PAGE_NUMBER || sub == TK_SET_LINE_NUMBERING || sub == TK_SET_FORCE_PAGE;
    return tk->code == TK_GROUP_DEF && sub == TK_DEF_COLUMNS;
}

void wwexp_settings_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    const uint8_t* d = tk->data;
    uint8_t sub = tk->sub_code;
    // Tokens that are not page-level go on to the switch here, since they act on the paragraph,
    // character or document state.
    if (wwexp_place() != 0 && page_level(tk)) return;
    switch (tk->code) {
    case TK_GROUP_PAGEFMT:
        switch (sub) {
        case TK_PAGEFMT_LINE_HEIGHT: {
            const LineHeight* h = (const LineHeight*)d;
            // An automatic height is stored as a positive line value, a minimum to Word; a fixed
            // one is stored negative, which Word takes as exact.
            st->para.line = h->auto_height ? (int16_t)(st->leading + 240)
                                           : (int16_t)-(int16_t)(st->leading + wwexp_convert_units(h->height));
            break;
        }
        case TK_PAGEFMT_LR_MARGINS: margins((const LeftRightMargins*)d); break;
        case TK_PAGEFMT_LINE_SPACING: {
            uint16_t v = ww_get16(d);
            // The spacing is in 256ths of a line: 256 gives 240, one line, and 384 gives 360. Zero
            // counts as single spacing.
            st->para.line = (int16_t)(st->leading + (v ? ((uint32_t)v * 15) >> 4 : 240));
            break;
        }
        case TK_PAGEFMT_HYPH_ZONE: {
            uint32_t w = (uint32_t)(uint16_t)(wwexp_page_width() - wwexp_right_margin() - wwexp_left_margin());
            // Both parts of the zone are 256ths of the text width. For a width of 8640, bytes of
            // 26 and 10 give 877 + 337 = 1214, each rounded down by itself. A zero sum is replaced
            // by 144.
            uint32_t z = ((d[1] * w) >> 8) + ((d[0] * w) >> 8);
            ww_put16(st->dop + (wx.v1 ? 28 : 14), (uint16_t)(z ? z : 144));
            break;
        }
        case TK_PAGEFMT_TAB_SET: tab_set((const TabSetRecord*)d); break;
        case TK_PAGEFMT_TB_MARGINS: {
            const TopBottomMargins* m = (const TopBottomMargins*)d;
            if (wx.v1) {
                ww_put16(st->dop + 14, wwexp_convert_units(m->top));
                ww_put16(st->dop + 18, wwexp_convert_units(m->bottom));
                break;
            }
            wwexp_section_break_if_pending();
            st->sec.top = wwexp_convert_units(m->top);
            st->sec.bottom = wwexp_convert_units(m->bottom);
            break;
        }
        case TK_PAGEFMT_JUSTIFY: {
            static const uint8_t kAlign[4] = {0, 3, 1, 2};
            st->para.align = st->default_align = d[0] < 4 ? kAlign[d[0]] : 3;
            break;
        }
        case TK_PAGEFMT_SUPPRESS:
            if (!st->doc_started) st->sec.title_page = 1;
            break;
        case TK_PAGEFMT_PAGENUM_POS:
            // These two positions alternate between odd and even pages, so they need the
            // facing-pages bit.
            if (d[0] == 4 || d[0] == 8) st->dop[0] |= 0x01;
            break;
        case TK_PAGEFMT_PAGE_SIZE: {
            const PageSizeRecord* p = (const PageSizeRecord*)d;
            uint16_t h = wwexp_convert_units(p->height), w = wwexp_convert_units(p->width);
            // Tested before the section break, so a rejected size does not end a section.
            if (h < 1440 || w < 1440) break;  // no usable page
            if (wx.v1) {
                ww_put16(st->dop + 10, h);
                ww_put16(st->dop + 12, w);
                if (p->landscape) st->dop[0] |= 0x80;
            } else {
                wwexp_section_break_if_pending();
                st->sec.height = h;
                st->sec.width = w;
                st->sec.landscape = p->landscape ? 1 : 0;
            }
            // A new size needs a new page, so a continuous or column break is raised to a page
            // break; the odd and even kinds (3 and 4) stay.
            if (st->sec.break_kind < 2) st->sec.break_kind = 2;
            break;
        }
        default: break;
        }
        break;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_COLOR) {
            if (st->text_pending) wwexp_flush_char_run();
            text_colour(d);
        } else if (sub == TK_FONT_CHANGE) {
            wwexp_font_change((const FontDescriptor*)d);
        }
        break;
    case TK_GROUP_DEF:
        switch (sub) {
        case TK_DEF_COLUMNS:
            st->sec.columns = d[0];
            // The two top bits mark parallel columns; the section code tests them too and writes
            // newspaper column codes only when both are clear.
            if (d[0] & 0xC0) {
                wwexp_parallel_definition(d);
            } else {
                st->sec.columns = (uint8_t)(d[0] & 0x1F);
                // The gap is the distance between the two words; zero or less falls back to 720,
                // for which no gap code is written.
                int32_t gap = (int32_t)ww_get16(d + 5) - (int32_t)ww_get16(d + 3);
                st->sec.gap = gap > 0 ? wwexp_convert_units((uint16_t)gap) : 720;
            }
            break;
        case TK_DEF_PARANUM:
            if (ww_get16(d + 2) == 0x49) st->paranum_style = 0;
            else if (ww_get16(d + 2) == 0x31) st->paranum_style = 2;
            // Tested last, so a nonzero byte here overrides the style picked from the first level.
            // With neither match the earlier style stays.
            if (d[64]) st->paranum_style = 1;
            break;
        case TK_DEF_FOOTNOTE_OPTS:
        case TK_DEF_ENDNOTE_OPTS: {
            const NoteOptions* o = (const NoteOptions*)d;
            if (sub == TK_DEF_FOOTNOTE_OPTS) {
                if (o->flags & 0x04) st->dop[2] |= 0x01;
                // The two bits 0x60 form one field: both set means endnotes, so they are cleared
                // before a footnote position goes in.
                st->dop[0] = (uint8_t)((st->dop[0] & ~0x60) | ((o->flags & 0x10) ? 0x20 : 0x40));
            } else {
                st->dop[0] |= 0x60;
            }
            st->note_line = (uint16_t)(((uint32_t)o->spacing_in_notes * 15) >> 4);
            if (!st->note_line) st->note_line = 240;
            // Closing a note adds note_space less note_line as space after: with a gap of 160 and
            // lines of 240, 400 - 240 = 160.
            st->note_space = (uint16_t)(wwexp_convert_units(o->space_between) + 240);
            break;
        }
        case TK_DEF_FIGURE_OPTS: case TK_DEF_TABLEBOX_OPTS: case TK_DEF_TEXTBOX_OPTS:
        case TK_DEF_USERBOX_OPTS: case TK_DEF_EQUATION_OPTS:
            // The five box codes must stay consecutive, in the order of box_kind, for this
            // subtraction to give the index.
            box_options((uint8_t)(sub - TK_DEF_FIGURE_OPTS), d);
            break;
        case TK_DEF_TABLE: wwexp_table_definition(d); break;
        default: break;
        }
        break;
    case TK_GROUP_SET:
        switch (sub) {
        case TK_SET_UNDERLINE_MODE: {
            st->underline_mode = d[0] & 1;
            uint8_t u = wwexp_underline();
            // Text already underlined in one of these two styles switches at once; other underline
            // values are left alone.
            if (u == 1 || u == 2) {
                if (st->text_pending) wwexp_flush_char_run();
                wwexp_set_underline(st->underline_mode ? 1 : 2);
            }
            break;
        }
        case TK_SET_PAGE_NUMBER: {
            wwexp_section_break_if_pending();
            st->sec.page_start = (uint16_t)(ww_get16(d) & 0x7FFF);
            // Makes the section code write the restart, and outside 1.x the page number too even
            // when it is 1.
            st->sec.restart = 1;
            st->sec.page_format = d[2] == 1 ? 2 : d[2] == 3 ? 1 : 0;
            break;
        }
        case TK_SET_LINE_NUMBERING: {
            wwexp_section_break_if_pending();
            uint8_t f = d[0];
            if (f & 0x80) st->sec.line_mode = (f & 0x20) ? 1 : 2;
            else st->sec.line_mode = 0;
            st->sec.count_by = (uint16_t)(f & 0x1F);
            // The record measures from the page edge, the section from the text: a margin of 1800
            // and a position of 1440 give 360, the default that is not written.
            st->sec.line_distance = (uint16_t)(wwexp_left_margin() - wwexp_convert_units(ww_get16(d + 1)));
            // The first number itself; the section code stores it less one (both generations).
            uint16_t start = ww_get16(d + 3);
            st->sec.line_start = (f & 0x80) && start ? start : 1;
            break;
        }
        case TK_SET_ADVANCE:
            if (st->at_para_start && (d[0] & 3) == 0)
                st->para.before = (uint16_t)(st->para.before + wwexp_convert_units(ww_get16(d + 1)));
            break;
        case TK_SET_FORCE_PAGE:
            wwexp_section_break_if_pending();
            // Set after the pending section has been written, so the kind describes how the new
            // section starts.
            st->sec.break_kind = d[0] ? 4 : 3;
            break;
        case TK_SET_SPACING:
            if (st->text_pending) wwexp_flush_char_run();
            char_spacing(ww_get16(d));
            break;
        default: break;
        }
        break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_COND_EOP) {
            st->keep_lines = d[0];
            st->para.keep |= 0x04;
        } else if (sub == TK_MISC_LEADING) {
            uint16_t a = wwexp_convert_units(ww_get16(d));
            // The line value already contains the old leading, so only the difference is added:
            // 260 with a leading of 20 becomes 280 when the leading rises to 40.
            st->para.line = (int16_t)(st->para.line + a - st->leading);
            st->leading = a;
            st->para.after = st->default_after = wwexp_convert_units(ww_get16(d + 2));
        }
        break;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_INITIAL_CODES) {
            // The same token opens and closes the initial codes, so each one flips the state.
            st->in_initial_codes = (uint8_t)!st->in_initial_codes;
        } else if (sub == TK_DOC_BINDING) {
            const uint8_t flags = d[0];
            uint16_t g = wwexp_convert_units(ww_get16(d + 6));
            if (wx.v1) ww_put16(st->dop + 22, g);
            else st->sec.gutter = g;
            // Facing pages (and mirrored margins) only where the record asks for them: a gutter or
            // the revision-bar bit alone leaves odd and even pages alike.
            if ((flags & BINDING_FACING_PAGES) == BINDING_FACING_PAGES) {
                st->dop[0] |= 0x01;
                st->dop[6] |= 0x20;
            }
            st->dop[4] = ((flags & 0x06) == 0x06) ? 3 : 1;
            st->dop[5] = (uint8_t)((st->dop[5] & 0x84) | 0x04);
        } else if (sub == TK_DOC_INITIAL_FONT) {
            const InitialFontRecord* r = (const InitialFontRecord*)d;
            // Font, size and flag are read first because wwexp_font_change overwrites the first
            // two and may set the third. It runs even when the old font is kept, so the initial
            // font still gets its table entry. In 1.x only the font is put back, not the size.
            uint16_t font = wwexp_font();
            int16_t size = wwexp_size();
            bool keep = st->initial_font_changed != 0;
            wwexp_font_change(&r->font);
            if (keep) {
                wwexp_set_font(font);
                if (!wx.v1) wwexp_set_size(size);
            }
        }
        break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            st->para.before = wwexp_convert_units(ww_get16(d));
            // default_after is not touched, so wwexp_build_para_sprms returns to it once a nonzero
            // space after has been written.
            st->para.after = wwexp_convert_units(ww_get16(d + 2));
        }
        break;
    default: break;
    }
}
