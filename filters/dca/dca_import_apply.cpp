// dca_import_apply.cpp - dca_import: sends the page-format, font, numbering, tab, header and footer
// tokens whose values changed since they were last sent, at the start of every text unit.
#include "dca_import.h"

// Brings the output in step with the current page layout and line format. Converted or raw values
// are compared with the sent_ fields of the import state, and where they differ a token goes out
// and the sent_ field takes the new value. apply_formats drives the whole sequence, and the header
// and footer texts run through the same line-format and tab routines as body text. Margins at top
// and bottom come after those texts, because they are reduced by the space the texts take. Records
// are built in the one token buffer, so each is emitted before the next begin_record.
static uint16_t width_or_default(uint16_t twips) { return twips ? twips : 144; }

void send_align_pair(uint8_t ch, uint8_t thousands)
{
    DcaImportState* s = dca();
    // Only the align character is compared; the thousands character travels with it.
    if (ch == s->align_char) return;
    s->align_char = ch;
    AlignCharRecord* r = (AlignCharRecord*)begin_record(sizeof(AlignCharRecord));
    r->align_char = ch;
    r->thousands_char = thousands;
    emit_token(TK_GROUP_SET, TK_SET_ALIGN_CHAR);
}

void send_font(void)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    const PageDefaults* pd = dca_cc()->defaults ? dca_cc()->defaults->page_defaults : nullptr;
    FontDescriptor* d = (FontDescriptor*)begin_record(offsetof(FontDescriptor, face_name));
    const DcaFontEntry* e = nullptr;
    // The first entry with the format's font id wins; without page defaults or a match, the
    // descriptor is derived from the line format below.
    for (int i = 0; pd && i < 16 && !e; i++) {
        if (pd->dca_fonts[i].font_id == f->font_id) e = &pd->dca_fonts[i];
    }
    s = dca();
    if (e) {
        d->metric_0 = e->metric;
        d->char_width = e->char_width;
        d->type_bits = e->type_bits;
        d->family_class = e->family_class;
        d->style_class = e->style_class;
        d->point_size = e->point_size;
        if (e->char_width) s->char_width = e->char_width;
    } else {
        // The division comes first and drops any remainder: 240 and 250 both give 12 * 50 = 600. A
        // size of zero falls back to 512.
        uint16_t size = f->point_size ? (uint16_t)(f->point_size / 20 * 50) : 512;
        d->point_size = size;
        d->metric_0 = size;
        uint16_t w = convert_units(f->char_width);
        d->char_width = w;
        // A zero width leaves the state's previous character width in force.
        if (w) s->char_width = w;
        bool fixed = f->font_type < 2;
        d->type_bits = fixed ? 1024 : 4352;
        d->family_class = fixed ? 17 : 32;
        d->style_class = fixed ? 64 : 80;
    }
    d->style_bits = d->style_class;
    // Recorded even when no table entry matched, so the same id is not sent again for the next
    // unit.
    s->sent_font_id = f->font_id;
    emit_token(TK_GROUP_FONT, TK_FONT_CHANGE);
}

// Emits nothing: it only derives the column and flag state from the current format, which is why
// send_hf can call it again after switching back.
void reload_line_format(void)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    // The format itself is changed, so the line height sent later and the top margin use the
    // replaced value too.
    if (f->line_height > 1440) f->line_height = 240;
    // With left 1440 and width 144 the text starts at column 10. The substitute width also keeps a
    // zero from being a divisor.
    s->left_columns = f->left / width_or_default(f->char_width);
    s->column = s->left_columns;
    if (f->flow) s->text_flags |= TF_FLOW;
    else s->text_flags &= (uint8_t)~TF_FLOW;
    if (f->code_page == DCA_SYMBOL_PAGE) s->text_flags |= TF_SYMBOLS;
    else s->text_flags &= (uint8_t)~TF_SYMBOLS;
}

void send_line_format_group(void)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    DcaPageLayout* p = cur_layout();
    if (f->font_id != s->sent_font_id) send_font();
    reload_line_format();
    s = dca();
    uint16_t left = convert_units(f->left);
    // The format holds the right edge as a position from the left, the token a distance from the
    // right: width 12240 and edge 10800 give 1440. An edge at or past the width gives 0.
    uint16_t right = convert_units(p->width > f->right ? (uint16_t)(p->width - f->right) : 0);
    if (left != s->sent_left || right != s->sent_right) {
        emit_lr_margins(left, right);
        s = dca();
        s->sent_left = left;
        s->sent_right = right;
    }
    // Read after reload_line_format, which may have replaced an excessive height.
    uint16_t height = convert_units(f->line_height);
    if (height != s->sent_line_height) {
        emit_line_height(height);
        dca()->sent_line_height = height;
    }
    uint16_t spacing = (uint16_t)(f->spacing * 128);
    if (spacing != dca()->sent_spacing) {
        emit_line_spacing(spacing);
        dca()->sent_spacing = spacing;
    }
    // preset starts sent_hyph at 28, so a first zone of 7 (7 * 4 = 28) sends nothing.
    uint8_t zone = (uint8_t)(f->hyph_zone * 4);
    if (zone != dca()->sent_hyph) {
        begin_record(2)[0] = zone;
        emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE);
        dca()->sent_hyph = zone;
    }
    static const uint8_t k_justify[5] = {0xFF, JUSTIFY_LEFT, JUSTIFY_RIGHT, JUSTIFY_CENTER, JUSTIFY_FULL};
    // Values outside 1 to 4 map to 0xFF, which sends nothing and leaves the last justification
    // standing.
    uint8_t j = f->justify >= 1 && f->justify <= 4 ? k_justify[f->justify] : 0xFF;
    if (j != 0xFF && j != dca()->sent_justify) {
        emit_justification(j);
        dca()->sent_justify = j;
    }
    s = dca();
    if (!(s->unit_flags & UF_IN_NOTE)) {
        // Zero flags force mode 4, which fails the test below, so such a layout has numbering off
        // whatever the format asked for.
        if (p->line_num_flags == 0) f->line_num_mode = 4;
        if (f->line_num_mode <= 2) p->line_num_flags |= LINENUM_ON;
        else p->line_num_flags &= (uint8_t)~LINENUM_ON;
        if (p->line_num_flags != s->sent_line_num_flags) {
            LineNumberingRecord* r = (LineNumberingRecord*)begin_record(sizeof(LineNumberingRecord));
            r->flags = p->line_num_flags;
            r->position = p->line_num_distance;
            r->start = p->line_num_first;
            emit_token(TK_GROUP_SET, TK_SET_LINE_NUMBERING);
            dca()->sent_line_num_flags = p->line_num_flags;
        }
    }
    if (f->colour != dca()->sent_colour) {
        FontColorRecord* r = (FontColorRecord*)begin_record(sizeof(FontColorRecord));
        // One bit per primary: colour 6 has bits 2 and 4 set, giving red 255, green 255, blue 0.
        r->red = (f->colour & 2) ? 255 : 0;
        r->green = (f->colour & 4) ? 255 : 0;
        r->blue = (f->colour & 1) ? 255 : 0;
        emit_token(TK_GROUP_FONT, TK_FONT_COLOR);
        dca()->sent_colour = f->colour;
    }
}

void send_tab_set(void)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    bool same = true;
    for (int i = 0; i < TABSET_STOPS && same; i++) same = f->tab_pos[i] == s->sent_tab_pos[i];
    for (int i = 0; i < TABSET_STOPS / 2 && same; i++) same = f->tab_kind[i] == s->sent_tab_kind[i];
    // One differing stop or kind is enough to send the whole set again.
    if (same) return;
    TabSetRecord* r = (TabSetRecord*)begin_record(104);
    s = dca();
    for (int i = 0; i < TABSET_STOPS; i++) r->pos[i] = s->sent_tab_pos[i] = f->tab_pos[i];
    for (int i = 0; i < TABSET_STOPS / 2; i++) r->kind[i] = s->sent_tab_kind[i] = f->tab_kind[i];
    // Stops go out with the left margin last sent, so send_line_format_group has to run before
    // this, as both callers do.
    r->base = s->sent_left;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
}

// preset fills every layout with blanks and sent_numbering with a template, so numbering goes out
// only for a layout that was given different level characters.
static void send_numbering(DcaPageLayout* p)
{
    DcaImportState* s = dca();
    bool same = true, blank = true;
    for (int i = 0; i < 24; i++) {
        if (p->numbering[i] != s->sent_numbering[i]) same = false;
        if (p->numbering[i] != ' ') blank = false;
    }
    // A layout without a numbering definition has nothing to say about numbering.
    if (same || blank) return;
    NumberingDefinition* r = (NumberingDefinition*)begin_record(offsetof(NumberingDefinition, carried_65));
    s = dca();
    for (int i = 0; i < 24; i++) r->level_chars[i] = s->sent_numbering[i] = p->numbering[i];
    r->level_flags = p->numbering_flags;
    emit_token(TK_GROUP_DEF, TK_DEF_PARANUM);
}

// Writes one header or footer text between two tokens with the same sub code, which also indexes
// the layout's hf_ arrays. The text is read from its stored place in the input, so position,
// remaining length, last byte and current format are saved and put back.
static void send_hf(uint8_t sub, bool header)
{
    DcaImportState* s = dca();
    DcaPageLayout* p = cur_layout();
    uint8_t stop = header ? p->header_stop : p->footer_stop;
    uint8_t occurrence = p->hf_occurrence[sub];
    // A stop on a freshly read layout sends the text empty this time; send_hf_kind then keeps the
    // kind pending for a later unit.
    if ((s->unit_flags & UF_LAYOUT_READ) && stop) occurrence = 0;
    s->unit_flags |= UF_IN_HF;
    HeaderFooterRecord* r = (HeaderFooterRecord*)begin_record(sizeof(HeaderFooterRecord));
    r->occurrence = occurrence;
    if (occurrence) r->height = 400;
    emit_token(TK_GROUP_HF, sub);
    s = dca();
    s->line_count = occurrence ? 2 : 0;
    uint8_t saved_format = s->cur_format;
    s->cur_format = (s->text_flags & TF_ALTERNATE) ? FORMAT_ALTERNATE : FORMAT_PRIMARY;
    send_line_format_group();
    send_tab_set();
    s = dca();
    // A header's text starts a line: its leading format change is not a line end.
    s->text_flags &= (uint8_t)~TF_LINE_PENDING;
    s->text_flags |= TF_LINE_START;
    s->indent_count = 0;
    if (occurrence && dca_ok()) {
        int32_t saved_left = s->field_left;
        uint8_t saved_last = s->last_byte;
        uint32_t block = 0;
        uint16_t index = in_tell(&block);
        in_seek(p->hf_index[sub], p->hf_block[sub]);
        // The byte loop ends on this count, so it holds the text's own length until the unit's is
        // restored.
        dca()->field_left = p->hf_length[sub];
        while (dca()->field_left > 0 && dca_ok()) {
            uint8_t b = unit_get();
            if (!dca_ok()) break;
            interpret_byte(b, false);
        }
        // Pending characters must go out before the closing token, or they would land outside the
        // header.
        flush_text();
        // The end of the input inside a header text is the end of that text, not of the document.
        if (dca_status() == ST_END_OF_INPUT) dca()->kit.read_status = ST_OK;
        in_seek(index, block);
        s = dca();
        s->field_left = saved_left;
        s->last_byte = saved_last;
    }
    s = dca();
    // An aligned tab still open at the end of the text is closed inside it.
    if (s->text_flags & TF_ALIGNED_TAB) {
        emit_token(TK_END_ALIGN, 0);
        s = dca();
    }
    s->text_flags &= (uint8_t)~(TF_LINE_PENDING | TF_ALIGNED_TAB | TF_DECIMAL_WAIT);
    s->cur_format = saved_format;
    reload_line_format();
    s = dca();
    if (convert_units(cur_format()->char_width)) s->char_width = convert_units(cur_format()->char_width);
    s->unit_flags &= (uint8_t)~UF_IN_HF;
    // The format is already switched back here, so the lines are measured with the line height of
    // the unit's format, not the header's.
    uint16_t space = (uint16_t)(s->line_count * convert_units(cur_format()->line_height));
    // The space the kind takes is the larger of its two texts.
    uint16_t* kind_space = header ? &p->header_space : &p->footer_space;
    bool first_of_kind = sub == TK_HF_HEADER_A || sub == TK_HF_FOOTER_A;
    // The first text overwrites any earlier value and the second can only raise it: 2 lines then 3
    // leaves 3, and 3 then 2 also leaves 3.
    if (first_of_kind || space > *kind_space) *kind_space = space;
    begin_record(sizeof(HeaderFooterRecord));
    emit_token(TK_GROUP_HF, sub);
}

static void send_hf_kind(bool header)
{
    DcaImportState* s = dca();
    uint8_t flag = header ? UF_HEADERS : UF_FOOTERS;
    if (!(s->unit_flags & flag)) return;
    send_hf(header ? TK_HF_HEADER_A : TK_HF_FOOTER_A, header);
    send_hf(header ? TK_HF_HEADER_B : TK_HF_FOOTER_B, header);
    s = dca();
    DcaPageLayout* p = cur_layout();
    uint8_t stop = header ? p->header_stop : p->footer_stop;
    // Once sent in full the kind is not sent again until its flag is set anew.
    if (!((s->unit_flags & UF_LAYOUT_READ) && stop)) s->unit_flags &= (uint8_t)~flag;
}

void apply_formats(void)
{
    DcaPageLayout* p = cur_layout();
    DcaLineFormat* f = cur_format();
    // Widened before conversion: right edge 10800 and left 1440 turn a narrower page into 12240.
    if (p->width < f->right) p->width = (uint16_t)(f->right + f->left);
    uint16_t height = convert_units(p->depth), width = convert_units(p->width);
    if (height != dca()->sent_height || width != dca()->sent_width) {
        emit_page_size(height, width);
        dca()->sent_height = height;
        dca()->sent_width = width;
    }
    send_numbering(p);
    send_line_format_group();
    send_tab_set();
    send_hf_kind(true);
    send_hf_kind(false);
    DcaImportState* s = dca();
    p = cur_layout();
    f = cur_format();
    uint16_t first = (s->unit_flags & UF_LAYOUT_READ) ? p->first_baseline : p->first_baseline_2;
    // Signed, since header space may exceed the margin; the result is then held at 0. A baseline
    // of 1680 less a line of 240 leaves 1440 before conversion.
    int32_t top = (int32_t)convert_units(first > f->line_height ? (uint16_t)(first - f->line_height) : 0) - p->header_space;
    int32_t bottom = (int32_t)convert_units(p->depth > p->last_baseline ? (uint16_t)(p->depth - p->last_baseline) : 0) -
                     p->footer_space;
    uint16_t t = top > 0 ? (uint16_t)top : 0, b = bottom > 0 ? (uint16_t)bottom : 0;
    if (t != s->sent_top || b != s->sent_bottom) {
        emit_tb_margins(t, b);
        s = dca();
        s->sent_top = t;
        s->sent_bottom = b;
    }
    if (p->page_number && (s->unit_flags & UF_LAYOUT_READ)) {
        ((PageNumberRecord*)begin_record(sizeof(PageNumberRecord)))->number = p->page_number;
        emit_token(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
    }
    // Cleared last, because the stop tests, the choice of first baseline and the page number above
    // all depend on it.
    dca()->unit_flags &= (uint8_t)~UF_LAYOUT_READ;
}
