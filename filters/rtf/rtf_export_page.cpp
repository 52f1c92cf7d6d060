// rtf_export_page.cpp - the RTF writer's handlers of the page-format, font, definition and setting
// groups: margins, tab sets, page size, fonts and colours, columns, note options, DDE links.
#include <string.h>

#include "rtf_export.h"
#include "token_records.h"
#include "tokens.h"

// ---- 208 page format ----------------------------------------------------------------------------------

static void lr_margins(const LeftRightMargins* m)
{
    RtfWriterState* st = g_rx;
    int32_t left = rx_twips(m->left), right = rx_twips(m->right);
    // Read before the section's margin is replaced below, since the tab shift needs the old value.
    int32_t old_left = st->sect.marg_l;
    if (st->doc_pending) {
        st->doc.marg_l = left;
        st->doc.marg_r = right;
    }
    st->sect.marg_l = left;
    st->sect.marg_r = right;
    st->sect_dirty = 1;
    // Stops are kept relative to the left margin, so absolute ones move the other way to stay put
    // on the page: a stop stored as 1440 under a margin of 1440 becomes 2160 when the margin drops
    // to 720. Position 0 ends the list, so a stop landing there is stored as 1.
    if (st->absolute_tabs) {
        TabStop* t = st->para.tabs;
        for (int i = 0; i < RX_TABS && t[i].position != 0; ++i) {
            t[i].position += old_left - left;
            if (t[i].position == 0) t[i].position = 1;
        }
    }
}

// Replaces the paragraph's stops with the record's, as twips from the left margin, and drops the
// list again when it only repeats the default tabs.
static void tab_set(const TabSetRecord* r)
{
    RtfWriterState* st = g_rx;
    TabStop* t = st->para.tabs;
    // Cleared first and set again by an absolute stop, so that lr_margins leaves the stops of a
    // relative set alone.
    st->absolute_tabs = 0;
    int n = 0;
    bool even = true;
    int32_t previous = 0;
    for (; n < RX_TABS && r->pos[n] != TABSET_NO_STOP; ++n) {
        int32_t pos;
        if (r->base == TABSET_ABSOLUTE) {
            pos = rx_twips(r->pos[n]) - st->sect.marg_l;
            st->absolute_tabs = 1;
        } else {
            pos = rx_twips_signed((int32_t)r->pos[n] - (int32_t)r->base);
        }
        // A zero would end the list here; the tab writer turns the 1 back into \tx0.
        if (pos == 0) pos = 1;
        // A first stop at the left edge (stored as 1) starts the spacing; the stops after it are
        // measured from it, one default tab (or one less, from 1) apart.
        int32_t step = pos - previous;
        // With a default of 720, stops at 0, 720 and 1440 are stored as 1, 720 and 1440; the steps
        // after the first are 719 and 720, and the set still counts as even.
        bool at_edge = n == 0 && pos == 1;
        if (!at_edge && step != st->doc.deftab && step != st->doc.deftab - 1) even = false;
        previous = pos;
        uint8_t k = tabset_stop_kind(r, (unsigned)n);
        uint8_t kind = 0;
        // The codes are those add_tab_words tests: 1 right, 2 centred, 4 decimal, with 0x10 added
        // for a dot leader. A left stop stays 0.
        switch (k & TABSTOP_KIND_MASK) {
        case TABSTOP_CENTER: kind = 2; break;
        case TABSTOP_RIGHT: kind = 1; break;
        case TABSTOP_DECIMAL: kind = 4; break;
        default: break;
        }
        if (kind) even = false;
        if (k & TABSTOP_DOT_LEADER) kind |= 0x10;
        t[n].kind = kind;
        t[n].position = pos;
    }
    // A full table has no end mark, so loops over the stops must also be bounded by RX_TABS.
    // Zeroing the first position below empties the whole list, whatever the later entries hold.
    if (n < RX_TABS) t[n].position = 0;
    // Stops that repeat the default tab width add nothing to it.
    if (even && n >= 2) t[0].position = 0;
    st->para_dirty = 1;
}

static void page_number_position(uint8_t where)
{
    RtfWriterState* st = g_rx;
    const DocumentSettings& d = st->doc;
    SectionSettings& x = st->sect;
    // While this is set the section writer puts out the number format together with its position;
    // position 0 takes it back, so neither is written.
    st->pgn_format_pending = 1;
    int32_t centre = (d.paper_w + d.marg_l - (d.marg_l + d.marg_r) / 2) / 2;
    int32_t bottom = d.paper_h - 720;
    switch (where) {
    case 0: st->pgn_format_pending = 0; break;
    // Positions 4 and 8 turn on facing pages and then share the coordinates of 1 and 5.
    case 4: st->doc.facing = 1; /* fall through */
    case 1: x.pgn_x = d.paper_w - 720, x.pgn_y = 720; break;
    case 2: x.pgn_x = centre, x.pgn_y = 720; break;
    case 3: x.pgn_x = 720, x.pgn_y = 720; break;
    case 8: st->doc.facing = 1; /* fall through */
    case 5: x.pgn_x = d.paper_w - 720, x.pgn_y = bottom; break;
    case 6: x.pgn_x = centre, x.pgn_y = bottom; break;
    case 7: x.pgn_x = 720, x.pgn_y = bottom; break;
    default: break;
    }
    st->sect_dirty = 1;
}

// Stores the settings and marks what they touch as dirty; the words themselves are written later
// by the property writers. An unknown subgroup is ignored and succeeds.
Status rx_group_page(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    ParagraphSettings& p = st->para;
    switch (sub) {
    case TK_PAGEFMT_LINE_HEIGHT: {
        const LineHeight* h = (const LineHeight*)d;
        // A negative \sl means an exact height and a positive one a minimum, so a fixed height of
        // 300 twips with a leading of 20 is stored as -320.
        p.line_spacing = h->auto_height ? st->leading + 240 : -(rx_twips(h->height) + st->leading);
        st->para_dirty = 1;
        break;
    }
    case TK_PAGEFMT_LR_MARGINS: lr_margins((const LeftRightMargins*)d); break;
    case TK_PAGEFMT_LINE_SPACING: {
        uint16_t v = rx_word(d);
        // The word counts 256ths of a line and a line is 240 twips, hence 15/16: 256 gives 240 and
        // 384 gives 360. Zero is taken as single spacing.
        int32_t spacing = v ? (int32_t)((v * 15u) >> 4) : 240;
        p.line_spacing = st->leading + spacing;
        st->para_dirty = 1;
        break;
    }
    case TK_PAGEFMT_HYPH_ZONE: {
        int32_t w = st->doc.paper_w - st->doc.marg_l - st->doc.marg_r;
        if (w < 0) w = 0;
        // Both bytes are 256ths of the text width, cut down separately: for a width of 8640, bytes
        // 26 and 10 give 877 + 337 = 1214. A result of 0 becomes 1 because the document writer
        // leaves out a zero zone.
        int32_t zone = ((w * d[1]) >> 8) + ((w * d[0]) >> 8);
        st->doc.hyph_hotz = zone ? zone : 1;
        st->doc_dirty = 1;
        break;
    }
    case TK_PAGEFMT_TAB_SET: tab_set((const TabSetRecord*)d); break;
    case TK_PAGEFMT_TB_MARGINS: {
        const TopBottomMargins* m = (const TopBottomMargins*)d;
        if (st->doc_pending) {
            st->doc.marg_t = rx_twips(m->top);
            st->doc.marg_b = rx_twips(m->bottom);
        }
        st->sect.marg_t = rx_twips(m->top);
        st->sect.marg_b = rx_twips(m->bottom);
        // These use the document's margins, so they must come after the update above. Two footer
        // lines over a bottom margin of 1440 give 2 * 240 + 1440 = 1920.
        if (st->header_exists) st->sect.header_y = st->doc.marg_t;
        if (st->footer_lines) st->sect.footer_y = st->footer_lines * 240 + st->doc.marg_b;
        st->doc_dirty = st->sect_dirty = 1;
        break;
    }
    case TK_PAGEFMT_JUSTIFY: {
        static const uint8_t k_align[5] = {AL_LEFT, AL_JUSTIFY, AL_CENTER, AL_RIGHT, AL_JUSTIFY};
        // A cell's text whose justification came after the cell token: its words go out with that
        // text before a change for the paragraphs after it replaces them.
        if (st->open_cells > 0 && st->cell_align_pending && st->para_dirty && st->line_len > 0 && st->text_on_line) {
            // On failure the old alignment is still in place, as it is replaced only after the
            // flush.
            Status s = rx_flush_pending();
            if (s) return s;
        }
        // Values past the table are treated as 1, full justification.
        p.align = k_align[d[0] < 5 ? d[0] : 1];
        st->para_dirty = 1;
        // Inside a cell the paragraph writer leaves out the alignment unless this is set, and
        // clears it once the word is written.
        if (st->open_cells > 0) st->cell_align_pending = 1;
        if (!st->collecting_hf) st->base_align = p.align;
        break;
    }
    case TK_PAGEFMT_SUPPRESS:
        st->sect_dirty = 1;
        // \titlepg gives the first page headers and footers of its own; the flag below keeps the
        // section writer from supplying any, which leaves that page without them.
        if (!st->page_passed) st->sect.title_page = 1;
        st->first_page_suppressed = 1;
        break;
    case TK_PAGEFMT_PAGENUM_POS: page_number_position(d[0]); break;
    case TK_PAGEFMT_PAGE_SIZE: {
        const PageSizeRecord* r = (const PageSizeRecord*)d;
        if (st->doc_pending) {
            st->doc.paper_h = rx_twips(r->height);
            st->doc.paper_w = rx_twips(r->width);
        }
        st->sect.page_h = rx_twips(r->height);
        st->sect.page_w = rx_twips(r->width);
        if (r->landscape) st->sect.landscape = 1;
        // A new page size cannot start in mid-page: no break (0) or a column break (1) becomes 2,
        // for which the section writer puts no word, a new page being RTF's default. Even and odd
        // page breaks stay.
        if (st->sect.break_kind <= 1) st->sect.break_kind = 2;
        st->sect_dirty = 1;
        break;
    }
    default: break;
    }
    return ST_OK;
}

// ---- 209 fonts and colours ------------------------------------------------------------------------------

Status rx_register_font(const uint8_t* descriptor)
{
    RtfWriterState* st = g_rx;
    const FontDescriptor* f = (const FontDescriptor*)descriptor;
    if (st->initial_open) st->font_in_initial = 1;
    char name[sizeof f->output_name + 1];
    static_assert(sizeof f->output_name <= RX_FONT_NAME && sizeof f->face_name <= RX_FONT_NAME, "a name fits the memo");
    // The output name wins where there is one. Either field may fill its array without a zero
    // byte, hence the bounded length.
    const char* src = f->output_name[0] ? f->output_name : f->face_name;
    size_t max = f->output_name[0] ? sizeof f->output_name : sizeof f->face_name;
    size_t len = strnlen(src, max);
    memcpy(name, src, len);
    name[len] = 0;
    int found = -1;
    // The name looked up last, again (a document goes back and forth between a few faces): the
    // entry the look-up found, as entries are only added behind it (the first body token, which
    // replaces the first, forgets the name).
    if (st->font_memo && len == st->font_memo_len && memcmp(name, st->font_memo_name, len) == 0) {
        // The memo holds the index plus one, so that 0 can mean no memo.
        found = st->font_memo - 1;
    } else {
        for (int i = 0; i < st->font_count; ++i)
            if (st->fonts[i].name && g_rx_sv->compare_text(st->fonts[i].name, name) == 0) {
                found = i;
                break;
            }
    }
    if (found < 0 && st->font_count < RX_FONTS) {
        void* p = nullptr;
        Status s = status_low(g_rx_sv->allocate(&p, (uint32_t)len + 1));
        // Leaving before the count goes up means the table never gains an entry without a name.
        if (s || !p) return s ? s : (Status)ST_WRITE_FAILED;  // the font is not registered
        memcpy(p, name, len + 1);
        // The family is the high four bits; values above 6 fall back to 0, so 0x23 gives 2 and
        // 0x70 gives 0.
        uint8_t family = (uint8_t)(f->family >> 4);
        st->fonts[st->font_count].family = family <= 6 ? family : 0;
        st->fonts[st->font_count].name = (char*)p;
        found = st->font_count++;
    }
    if (found >= 0) {
        st->font_memo = (uint8_t)(found + 1);
        st->font_memo_len = (uint8_t)len;
        memcpy(st->font_memo_name, name, len);
    }
    // A full table keeps the current font for further new faces.
    if (found >= 0) st->chr.font = found;
    // Reached with no font chosen yet when the table is full and the face is not in it.
    if (st->chr.font < 0) st->chr.font = 0;
    // RTF sizes are half-points: 600 gives 24, which is 12 points. A value below 25 would come to
    // 0 and leaves the size as it was.
    if (f->point_size / 25) st->chr.size = f->point_size / 25;
    st->char_dirty = 1;
    return ST_OK;
}

Status rx_group_font(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    if (sub == TK_FONT_CHANGE) return rx_register_font(d);
    if (sub != TK_FONT_COLOR) return ST_OK;
    int found = -1;
    // Colours match on all three bytes, and the index found is the number written after \cf.
    for (int i = 0; i < st->colour_count; ++i)
        if (st->colours[i][0] == d[0] && st->colours[i][1] == d[1] && st->colours[i][2] == d[2]) {
            found = i;
            break;
        }
    if (found < 0 && st->colour_count < RX_COLOURS) {
        found = st->colour_count++;
        memcpy(st->colours[found], d, 3);
    }
    // A 65th colour keeps the current colour.
    if (found >= 0) st->chr.colour = found;
    st->char_dirty = 1;
    return ST_OK;
}

// ---- 210 definitions ---------------------------------------------------------------------------------

static void column_definition(const ColumnDefinition* c)
{
    RtfWriterState* st = g_rx;
    st->col_def = c->count_flags;
    int32_t count = c->count_flags & COLS_COUNT_MASK;
    // Values from 64 up carry flag bits above the count and take the parallel-column path; smaller
    // ones describe columns by a single gap and pitch.
    if (c->count_flags >= 64) {
        st->par_protected = (c->count_flags & COLS_PROTECTED) != 0;
        st->parallel_state = PAR_DEFINED;
        // The count is capped before the loop because it bounds the writes to par_left and
        // par_right.
        st->par_count = count > RX_PARALLEL ? RX_PARALLEL : count;
        st->parallel_index = 0;
        for (int32_t i = 0; i < st->par_count; ++i) {
            // Edges come in left and right pairs from the page's left side and are turned into
            // indents from the two margins. On paper 12240 wide with margins of 1800, edges at
            // 1800 and 5400 give 0 and 5040.
            st->par_left[i] = rx_twips(c->edges[2 * i]) - st->doc.marg_l;
            st->par_right[i] = st->doc.paper_w - rx_twips(c->edges[2 * i + 1]) - st->doc.marg_r;
        }
    } else {
        st->parallel_state = PAR_NONE;
        // Edges at 1800, 5760 and 6480 give a gap of 720, a first right edge of 3960 and a pitch
        // of 3960 + 720 = 4680. The pitch uses the gap, so the gap comes first.
        st->col_gap = rx_twips_signed((int32_t)c->edges[2] - (int32_t)c->edges[1]);
        st->col_first_right = rx_twips(c->edges[1]) - st->doc.marg_l;
        st->col_pitch = rx_twips_signed((int32_t)c->edges[1] - (int32_t)c->edges[0]) + st->col_gap;
    }
}

static void note_options(uint8_t sub, const NoteOptions* o)
{
    RtfWriterState* st = g_rx;
    // Footnote and endnote options share these four fields, so the later token sets them for both.
    // The font and size are those current at the token.
    st->note_spacing = rx_twips(o->space_between) + 240;
    st->note_line_spacing = (int16_t)o->spacing_in_notes * 15 / 16;
    st->note_font = st->chr.font < 0 ? 0 : st->chr.font;
    st->note_size = st->chr.size;
    if (sub == TK_DEF_ENDNOTE_OPTS) {
        // In the document writer's word table 0x10 is \enddoc, 0x20 \ftntj and 0x40 \ftnbj; the
        // last two are alternatives, so 0x40 is cleared when 0x20 is set below.
        st->doc.note_flags = (uint8_t)((st->doc.note_flags | 0x10) & ~0x40);
        return;
    }
    st->sect.endnotes_here = 0;
    if (!(o->flags & NOTE_OPT_AT_BOTTOM)) st->doc.note_flags = (uint8_t)((st->doc.note_flags & ~0x40) | 0x20);
}

static Status dde_link(const DdeLinkRecord* r)
{
    // A link to another program is written for reference; it does not update when the file is opened.
    // DDEAUTO keeps the link's kind; the lock still keeps it from updating.
    Status s = rx_put_string((r->flags & DDE_AUTO_UPDATE) ? "{\\field\\fldlock{\\*\\fldinst DDEAUTO "
                                                          : "{\\field\\fldlock{\\*\\fldinst DDE ");
    if (!s) s = rx_put_escaped(r->link_text, sizeof r->link_text, ESC_DDE);
    // Three groups stay open here for the link's text: the field, its result and the one inside
    // it. The "}}}" of TK_DEF_DDE_END closes them.
    if (!s) s = rx_put_string("}{\\fldrslt {\\par \\plain ");
    return s;
}

Status rx_group_def(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    switch (sub) {
    case TK_DEF_COLUMNS: column_definition((const ColumnDefinition*)d); break;
    case TK_DEF_PARANUM: {
        const NumberingDefinition* n = (const NumberingDefinition*)d;
        uint16_t style = n->level_chars[1];
        // Other characters keep the style already set; nonzero level flags override the character,
        // so that test comes last.
        if (style == 'I') st->numbering_style = 0;
        if (style == '1') st->numbering_style = 1;
        if (n->level_flags) st->numbering_style = 2;
        break;
    }
    case TK_DEF_FOOTNOTE_OPTS:
    case TK_DEF_ENDNOTE_OPTS: note_options(sub, (const NoteOptions*)d); break;
    case TK_DEF_FIGURE_OPTS:
    case TK_DEF_TABLEBOX_OPTS:
    case TK_DEF_TEXTBOX_OPTS:
    case TK_DEF_USERBOX_OPTS:
    case TK_DEF_EQUATION_OPTS:
        // The index relies on the five box tokens being consecutive, in this order. Shading goes
        // from percent to hundredths of a percent, 10 becoming 1000.
        st->box_border[sub - TK_DEF_FIGURE_OPTS] = rx_word(d + 2);
        st->box_shading[sub - TK_DEF_FIGURE_OPTS] = (uint16_t)(d[1] * 100);
        break;
    case TK_DEF_TABLE: return rx_table_definition();
    case TK_DEF_DDE_LINK: return dde_link((const DdeLinkRecord*)d);
    case TK_DEF_DDE_END: return rx_put_string("}}}");
    default: break;
    }
    return ST_OK;
}

// ---- 211 settings ----------------------------------------------------------------------------------------

static Status word_spacing(uint16_t a)
{
    RtfWriterState* st = g_rx;
    Status s = rx_append("\\expnd");
    if (s) return s;
    int32_t size = st->chr.size, v = 0;
    // Both values write \expnd0, which ends an earlier spacing.
    if (a == 0 || a == 100) {
        v = 0;
    } else if (a < 100) {
        // At size 24 an amount of 80 gives t = 9 and v = 5, written as \expnd-5; an amount of 50
        // gives 13, held to 7.
        int32_t t = size * (100 - a) * 2 / 100;
        v = t * 4 / 7;
        if (v > 7) v = 7;
        v = -v;
    } else {
        int32_t t = (int32_t)(a - 100) * size * 2 / 100;
        v = t * 4 / 7;
        if (v > 56) v = 56;
    }
    if (v < 0) {
        if ((s = rx_append("-"))) return s;
        v = -v;
    }
    if ((s = rx_append_number(v))) return s;
    // The space ends the control word, so that following text is not read as part of it.
    return rx_append(" ");
}

Status rx_group_set(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    switch (sub) {
    case TK_SET_UNDERLINE_MODE: st->underline_words = (d[0] & 1) ? 0 : 1; break;
    case TK_SET_FOOTNOTE_NUMBER:
    case TK_SET_ENDNOTE_NUMBER:
        // The token holds the number before the next note's (imports put number - 1); \ftnstart is the
        // next note's own number.
        st->doc.ftn_start = (uint16_t)(rx_word(d) + 1);
        break;
    case TK_SET_PAGE_NUMBER:
        st->sect.pgn_start = rx_word(d) & PAGE_NUMBER_MASK;
        st->sect.pgn_restart = 1;
        // Maps to the section writer's codes: 4 is lower-case roman, 2 upper-case roman and 1
        // decimal.
        st->sect.pgn_format = d[2] == 1 ? 4 : d[2] == 3 ? 2 : 1;
        st->pgn_format_pending = 1;
        st->sect_dirty = 1;
        break;
    case TK_SET_LINE_NUMBERING:
        if (d[0] & LINENUM_ON) {
            // Bit 0x01 asks for \linerestart and is dropped by the section writer once written;
            // 0x02 restarts on each page and 0x04 continues from the section before.
            st->sect.line_bits = (uint8_t)(0x01 | ((d[0] & LINENUM_RESTART_PAGE) ? 0x02 : 0x04));
            st->sect.line_mod = d[0] & LINENUM_INTERVAL_MASK;
            // The token measures from the page edge, \linex from the text: a margin of 1800 and a
            // position of 1080 give 720.
            st->sect.line_x = st->doc.marg_l - rx_twips(rx_word(d + 1));
            st->sect.line_start = rx_word(d + 3);
        } else {
            // No interval either: a section after a numbered one must not number its lines.
            st->sect.line_bits = 0;
            st->sect.line_mod = 0;
            st->sect.line_start = 1;
        }
        st->sect_dirty = 1;
        break;
    case TK_SET_ADVANCE:
        // Space before belongs to a whole paragraph, so an advance in mid-line cannot be expressed
        // this way and is passed over.
        if (st->at_line_start && (d[0] & 3) == 0) {
            // The amount is signed: an advance up takes space away, down to none.
            st->para.space_before += rx_twips_signed((int16_t)rx_word(d + 1));
            if (st->para.space_before < 0) st->para.space_before = 0;
            st->para_dirty = 1;
        }
        break;
    case TK_SET_FORCE_PAGE:
        // The section writer puts 4 out as \sbkeven and 8 as \sbkodd, then resets the kind, so the
        // request holds for one section.
        st->sect.break_kind = d[0] == 1 ? 8 : 4;
        st->sect_dirty = 1;
        break;
    case TK_SET_SPACING: return word_spacing(rx_word(d));
    default: break;
    }
    return ST_OK;
}
