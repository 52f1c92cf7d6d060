// ww_import_emit_char.cpp - Word for Windows import: token puts, and the character, section and
// document emitters that put the differences from what was last sent.
#include "ww_import.h"

// ---- puts -----------------------------------------------------------------------------------------

Status ww_put(uint8_t code, uint8_t sub, const void* record, uint16_t length)
{
    // In quiet mode nothing is sent and pending text is not flushed either, because this test
    // comes first. The caller still gets ST_OK, so the emitters below go on recording the new
    // state in their "out" copies as if the token had gone.
    if (ww.st->quiet) return ST_OK;
    // Pending output leaves ahead of this token and before tk->data is filled; a failed flush
    // stops the put.
    Status s = ww_flush();
    if (s) return s;
    TokenRecord* tk = ww.tk;
    // A record longer than the token buffer is cut to fit, so the copy cannot run past tk->data.
    if (length > TOKEN_BUFFER_SIZE) length = TOKEN_BUFFER_SIZE;
    // The move allows record to overlap the token buffer. A null record with a length sends that
    // many zero bytes, and a length of 0 leaves the buffer alone.
    if (record && length) __builtin_memmove(tk->data, record, length);
    else if (length) __builtin_memset(tk->data, 0, length);
    tk->length = length;
    return emit_token(code, sub, length);
}

// The value goes first and up to seven zero bytes pad it: length 1 sends the value alone, 3 sends
// it with two zeros, and anything above 8 counts as 8.
Status ww_put_byte(uint8_t code, uint8_t sub, uint8_t value, uint16_t length)
{
    uint8_t rec[8] = {value, 0, 0, 0, 0, 0, 0, 0};
    return ww_put(code, sub, rec, length > 8 ? 8 : length);
}

// Both handles are dropped whatever the replay returns. finish_import closes each one that is not
// null, so a handle left here would be closed a second time.
Status ww_replay_lists()
{
    Status s = replay_pending_lists();
    // A picture or object stream put again went to the receiver, which closes it.
    ww.st->picture_stream = nullptr;
    ww.st->object_stream = nullptr;
    return s;
}

// ---- characters -----------------------------------------------------------------------------------

static const uint8_t kColours[16][3] = {{192, 192, 192}, {0, 0, 0},     {0, 0, 255},     {0, 255, 255},
                                        {0, 255, 0},     {255, 0, 255}, {255, 0, 0},     {255, 255, 0},
                                        {255, 255, 255}, {0, 0, 127},   {0, 127, 127},   {0, 127, 0},
                                        {127, 0, 127},   {127, 0, 0},   {127, 127, 0},   {127, 127, 127}};

// The index wraps at 16, and rgb needs room for three bytes. Row 0 is a light grey (192, 192,
// 192), not black, so a caller that means "automatic" by 0 must test for it first, as the colour
// step of ww_emit_character_changes does.
void ww_colour_rgb(uint8_t index, uint8_t* rgb)
{
    for (int i = 0; i < 3; ++i) rgb[i] = kColours[index & 15][i];
}

static Status attr(bool on, uint8_t number) { return ww_put_byte(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, number, 1); }

// Builds the descriptor in the token buffer itself, so the flush has to come before the first
// write to it. Unlike ww_put, this flushes and resolves the font even in quiet mode, and only the
// token is held back.
static Status put_font(uint8_t font, uint8_t size)
{
    Status s = ww_flush();
    if (s) return s;
    FontDescriptor* fd = (FontDescriptor*)ww.tk->data;
    ww.s->clear_memory(fd, sizeof(FontDescriptor));
    // Size 24 gives 600; the largest size, 255, gives 6375, which still fits 16 bits.
    fd->point_size = (uint16_t)(size * 25u);
    // Without a font table, or with an entry that is not present, resolve_font gets only the size
    // and no face name.
    const WwFont* f = ww.st->fonts ? &ww.st->fonts[font] : nullptr;
    if (f && f->present) {
        for (int i = 0; i < WW_FONT_NAME && f->name[i]; ++i) fd->face_name[i] = f->name[i];
        fd->flags = FONT_FACE_VALID | FONT_FROM_TABLE;
    }
    ww.s->resolve_font(fd);
    // Set after resolve_font, so that the family from the document's table stands whatever the
    // resolving put there. Only bits 4 to 6 are kept.
    if (f && f->present) fd->family = (uint8_t)(f->family & 0x70);
    ww.tk->length = sizeof(FontDescriptor);
    if (ww.st->quiet) return ST_OK;
    return emit_token(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof(FontDescriptor));
}

// Closes the underline that underline_state says is open. State 3 has its own attribute; state 2
// is the ordinary attribute under a changed mode, so the mode is put back after the attribute is
// off: the default mode with its low bit set, or 1 when there are no page defaults.
static Status end_underline()
{
    WwImportState* st = ww.st;
    Status s;
    if (st->underline_state == 3) return attr(false, ATTR_DOUBLE_UNDERLINE);
    s = attr(false, ATTR_UNDERLINE);
    if (!s && st->underline_state == 2) {
        uint8_t mode = ww.cc->defaults && ww.cc->defaults->page_defaults ? ww.cc->defaults->page_defaults->underline_mode : 0;
        s = ww_put_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, (uint8_t)(mode | 1), 1);
    }
    return s;
}

// Compares the current properties (chp) with what was last sent (chp_out) and puts a token for
// each difference, updating chp_out along the way. A property whose token is put without such an
// update would be sent again at each call.
Status ww_emit_character_changes()
{
    WwImportState* st = ww.st;
    const uint8_t* c = st->chp;
    WwCharOut* o = &st->chp_out;
    uint16_t a = ww_chp_attr(c);
    // The second hidden and strike bits are folded into the first ones, so that each attribute is
    // compared as one bit and is turned on or off once even when both bits are set.
    if (a & WWC_HIDDEN2) a |= WWC_HIDDEN;
    if (!ww.v1 && (a & WWC_STRIKE2)) a |= WWC_STRIKE;
    if (ww.v1 && (a & WWC_STRIKE2)) a |= WWC_STRIKE;
    Status s = ST_OK;

    // Hidden text: a comment, or the hidden mark for the WordPerfect 6 writer.
    if ((a ^ o->attr) & WWC_HIDDEN) {
        bool on = (a & WWC_HIDDEN) != 0;
        if (ww.cc->export_driver->format_code == FMT_WP6 && !st->reading_annotation) {
            s = ww_put_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, on ? 1 : HIDDEN_OFF, 1);
            st->hidden_on = on;
        } else if (!st->reading_annotation && !st->style_sheet_mode && !st->in_field) {
            // A comment is closed wherever the hidden text ends, inside a table too, but is opened
            // only outside one. comment_open keeps the two tokens paired.
            if (!on && st->comment_open) {
                s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
                st->comment_open = 0;
            } else if (on && !st->comment_open && !st->table_open) {
                s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 1, 1);
                st->comment_open = 1;
            }
        }
        if (s) return s;
        // Recorded even when no token was put. Hidden text that begins in a table therefore opens
        // no comment at a later call, and its end puts nothing because comment_open is still 0.
        o->attr = (uint16_t)((o->attr & ~WWC_HIDDEN) | (a & WWC_HIDDEN));
    }

    uint8_t font = ww_chp_font(c), size = ww_chp_size(c);
    int8_t pos = ww_chp_position(c);
    // A raise of half the size, of 30% (what the writers here put) or of 3 points (what Word puts
    // for a superscript whatever the size) is a superscript; a smaller shift is left as it is.
    // A note's numbered mark is raised as Word raises it; its number token says so already.
    int mag = pos < 0 ? -pos : pos;
    // The lowest of the three limits decides. At size 24 they are 12, 7 and 6, so a raise of 6 is
    // a superscript and 5 is dropped; at size 10 they are 5, 3 and 6, so 3 is enough.
    if (pos && ((a & WWC_SPECIAL) || (2 * mag < size && mag < size * 3 / 10 && mag < 6))) pos = 0;
    else if (pos) {
        // A superscript or subscript keeps the font and size already sent, so its own smaller size
        // causes no font change and the text after it needs none to return. The run's size is used
        // only when none has been sent yet.
        font = o->font;
        size = o->size ? o->size : size;
    }
    // In style sheet mode the font is put even when it is the same as the last one.
    if (font != o->font || size != o->size || st->style_sheet_mode) {
        o->font = font;
        o->size = size;
        s = put_font(font, size);
        if (s) return s;
    }
    // The initial call goes no further than the font. The remaining properties stay unsent in
    // chp_out, and the cemit copy is not touched.
    if (st->init_mode) return ST_OK;

    static const uint16_t bits[6] = {WWC_BOLD, WWC_ITALIC, WWC_STRIKE, WWC_OUTLINE, WWC_SMALL_CAPS, WWC_CAPS};
    static const uint8_t attrs[6] = {ATTR_BOLD, ATTR_ITALIC, ATTR_STRIKEOUT, ATTR_OUTLINE, ATTR_SMALL_CAPS, ATTR_ALL_CAPS};
    const uint16_t six = WWC_BOLD | WWC_ITALIC | WWC_STRIKE | WWC_OUTLINE | WWC_SMALL_CAPS | WWC_CAPS;
    for (int i = 0; i < 6 && ((a ^ o->attr) & six); ++i) {
        if (!((a ^ o->attr) & bits[i])) continue;
        s = attr((a & bits[i]) != 0, attrs[i]);
        if (s) return s;
        // The bit is flipped only after its token went out, so a failure leaves chp_out matching
        // what was sent. The loop stops once the six bits agree.
        o->attr ^= bits[i];
    }

    uint8_t sp = ww_chp_spacing(c);
    if (sp != o->spacing) {
        o->spacing = sp;
        // Values from 57 up are negative: 57 is -7 and 63 is -1.
        int32_t sv = sp >= 57 ? (int32_t)sp - 64 : sp;
        int32_t base = 2 * (int32_t)(size ? size : 24);
        // The spacing as a percentage, put twice in the record. With size 24 the base is 48, so a
        // spacing of 4 adds 7 and gives 5500 / 48 = 114; a spacing of 57 takes 12 off and gives
        // 75. A size of 0 counts as 24, which also keeps the divisor from being zero.
        uint16_t v = (uint16_t)((base + sv * 7 / 4) * 100 / base);
        uint8_t rec[4];
        ww_put16(rec, v);
        ww_put16(rec + 2, v);
        s = ww_put(TK_GROUP_SET, TK_SET_SPACING, rec, 4);
        if (s) return s;
    }

    uint8_t ul = ww_chp_underline(c);
    if (ul != o->underline) {
        o->underline = ul;
        // The old underline is closed before the new one opens, while underline_state still names
        // the old kind. Going from 2 to 3 puts underline off, the mode restored, then double
        // underline on.
        if (st->underline_state) s = end_underline();
        if (s) return s;
        if (ul == 0) {
            st->underline_state = 0;
        } else if (ul == 2) {
            st->underline_state = 2;
            s = ww_put_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 0, 1);
            if (!s) s = attr(true, ATTR_UNDERLINE);
        } else if (ul == 3) {
            st->underline_state = 3;
            s = attr(true, ATTR_DOUBLE_UNDERLINE);
        } else {
            // Kind 1 and kinds above 3 all become a plain single underline.
            st->underline_state = 1;
            s = attr(true, ATTR_UNDERLINE);
        }
        if (s) return s;
    }

    if (pos != o->pos) {
        // Only the sign chooses the attribute, but a change of amount is still a difference: going
        // from 6 to 8 puts superscript off and on again.
        if (o->pos) s = attr(false, o->pos > 0 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT);
        if (!s && pos) s = attr(true, pos > 0 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT);
        if (s) return s;
        o->pos = pos;
    }
    if ((a ^ o->attr) & WWC_REVISION) {
        s = attr((a & WWC_REVISION) != 0, ATTR_REDLINE);
        if (s) return s;
        o->attr ^= WWC_REVISION;
    }
    uint8_t col = ww_chp_colour(c);
    if (col != o->colour) {
        o->colour = col;
        // Colour 0 is sent as black and is not looked up, since row 0 of the table is grey.
        uint8_t rec[4] = {0, 0, 0, 100};
        if (col) {
            rec[0] = kColours[col & 15][0];
            rec[1] = kColours[col & 15][1];
            rec[2] = kColours[col & 15][2];
        }
        s = ww_put(TK_GROUP_FONT, TK_FONT_COLOR, rec, 4);
    }
    // Keeps the properties together with the state they led to, and only when every put worked.
    // The earlier returns leave the previous pair as it was.
    if (!s) {
        st->cemit_valid = 1;
        __builtin_memcpy(st->cemit_chp, c, WW_CHP_MAX);
        st->cemit_out = *o;
    }
    return s;
}

// ---- sections --------------------------------------------------------------------------------------

static Status put_lr_margins()
{
    // The margins sent include the indents of the paragraph last put, which also go separately.
    // With a section margin of 1800 and an indent of 720, left comes from 2520 and left_indent
    // from 720.
    WwImportState* st = ww.st;
    LeftRightMargins m;
    m.left = ww_twips(st->sect.left + st->para_out.left);
    m.right = ww_twips(st->sect.right + st->para_out.right);
    m.left_indent = ww_twips_signed(st->para_out.left);
    m.right_indent = ww_twips_signed(st->para_out.right);
    return ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, &m, sizeof m);
}

// The endnotes of the sections before are printed here; a note option restarts their numbers.
static Status place_endnotes()
{
    WwImportState* st = ww.st;
    if (!st->endnotes_due) return ST_OK;
    // Cleared before the put, so one request places the notes once. ww_emit_section sets it again
    // only after its own call here, so a section's notes wait for the next section.
    st->endnotes_due = 0;
    Status r = ww_put_byte(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, 1, 1);
    uint16_t word = ww_get16(st->dop + 2);
    // The low bit asks for the restart and the bits above it hold the first number, sent less one:
    // a word of 11 gives 11 / 2 - 1 = 4, so the next note is 5.
    if (!r && (word & 1)) {
        uint8_t rec[2];
        ww_put16(rec, (uint16_t)(word / 2 - 1));
        r = ww_put(TK_GROUP_SET, TK_SET_ENDNOTE_NUMBER, rec, 2);
    }
    return r;
}

// The page-number position: a corner or middle by x and y, outside corners with facing pages.
static Status put_page_number_position(const WwSection* s)
{
    uint8_t kind;
    bool bottom = s->page_y > 7919;
    // From 4560 to 9120 is the middle, and beyond that the right. A number at the lower right is
    // kind 5, or 8 with facing pages; the left corners do not change with facing pages.
    if (s->page_x > 4559 && s->page_x < 9121) kind = bottom ? 6 : 2;
    else if (s->page_x >= 9121) kind = (uint8_t)((bottom ? 5 : 1) + ((ww.st->dop[0] & 0x01) ? 3 : 0));
    else kind = bottom ? 7 : 3;
    uint8_t rec[3] = {kind, 0, 0};
    ww_put16(rec + 1, 200);
    return ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, rec, 3);
}

// Line numbering by its kind: per page, restarting each section, continuing, or off (no step).
static Status put_line_numbering(const WwSection* s)
{
    WwImportState* st = ww.st;
    LineNumberingRecord n = LineNumberingRecord();
    uint8_t step = (uint8_t)(s->line_step & LINENUM_INTERVAL_MASK);
    n.flags = step;
    n.position = ww_twips(s->left - s->line_distance);
    uint16_t start = (uint16_t)(s->line_start > 0 ? s->line_start : 0);
    // An all-zero record turns numbering off. Clearing lines_running lets a later continuing
    // section begin from its own start again.
    if (s->line_step == 0) {
        n = LineNumberingRecord();
        st->lines_running = 0;
    } else if (s->line_kind & 1) {
        n.flags = (uint8_t)(LINENUM_ON | LINENUM_RESTART_PAGE | step);
        n.start = start;
    } else if (s->line_kind & 2) {
        n.flags = (uint8_t)(LINENUM_ON | step);
        n.start = start;
        st->lines_running = 1;
    } else {
        n.flags = (uint8_t)(LINENUM_ON | step);
        // Only the first of a run of continuing sections gives a start; the later ones get 0,
        // which the test below takes as nothing to put, so the count runs on.
        n.start = st->lines_running ? 0 : start;
        st->lines_running = 1;
    }
    // Passes an "off" record, or an "on" record that has both a start and a step.
    if (!((n.start && (n.flags & LINENUM_INTERVAL_MASK)) || n.flags == 0)) return ST_OK;
    return ww_put(TK_GROUP_SET, TK_SET_LINE_NUMBERING, &n, sizeof n);
}

// Puts what differs between the section (sect) and the one last sent (sect_out). The order
// matters: page size, margins and binding come first, then the break, then columns and numbering.
// Until its own step is reached, sect_out still describes the section before, and the break relies
// on that.
Status ww_emit_section()
{
    WwImportState* st = ww.st;
    WwSection* s = &st->sect;
    WwSection* o = &st->sect_out;
    Status r = ST_OK;
    if (ww.v1) {
        r = place_endnotes();
        if (r) return r;
    }
    if (s->width != o->width || s->height != o->height) {
        o->width = s->width;
        o->height = s->height;
        PageSizeRecord p = PageSizeRecord();
        p.height = ww_twips(s->height);
        p.width = ww_twips(s->width);
        p.paper_type = 1;
        p.landscape = (s->orientation & 1) ? 1 : 0;
        r = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, &p, sizeof p);
        if (r) return r;
    }
    int16_t left = s->left, right = s->right;
    if (st->dop[6] & 0x20) {  // mirrored margins: both their mean, the rest to the gutter
        int16_t mean = (int16_t)((left + right) / 2);
        // Margins of 1800 and 1440 become 1620 each, with 180 added to the gutter. The section
        // itself is changed, so the column widths below use the equal margins, and a second pass
        // adds nothing because the difference is then 0.
        s->gutter = (int16_t)(s->gutter + (left > right ? left - right : right - left) / 2);
        s->left = s->right = left = right = mean;
    }
    if (left != o->left || right != o->right) {
        o->left = left;
        o->right = right;
        r = put_lr_margins();
        if (r) return r;
    }
    bool bind_asked = ww.v1 ? ww_get16(st->dop + 4) != 0 : (st->dop[5] & 0x80) != 0;
    // While neither a gutter nor the document setting asks for it, binding_done stays clear and a
    // later section can still put the binding. Once it is put, later gutters are not sent.
    if (!st->binding_done && (s->gutter != o->gutter || bind_asked)) {
        // Binding, once: the gutter, and the binding setting of the document properties. Facing
        // pages (or mirrored margins) also set both low bits, which receivers read as facing pages.
        st->binding_done = 1;
        o->gutter = s->gutter;
        BindingRecord b = BindingRecord();
        b.gutter = ww_twips(s->gutter);
        bool facing = (st->dop[0] & 0x01) || (st->dop[6] & 0x20);
        // The setting gives 4, or 6 when the pages face or its value is 3; with a setting of 0
        // only the facing flag can be set.
        if (st->dop[4]) b.flags = (uint8_t)((facing || st->dop[4] == 3) ? 6 : 4);
        if (facing) b.flags |= BINDING_FACING_PAGES;
        b.carried_2 = 124;
        r = ww_put(TK_GROUP_DOC, TK_DOC_BINDING, &b, sizeof b);
        if (r) return r;
    }
    if (s->top != o->top || s->bottom != o->bottom) {
        o->top = s->top;
        o->bottom = s->bottom;
        TopBottomMargins tb = {ww_twips(s->top), ww_twips(s->bottom)};
        r = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, &tb, sizeof tb);
        if (r) return r;
    }
    if (!ww.v1) {
        r = place_endnotes();
        if (r) return r;
    }
    // The first section puts no break, as there is no page before it to end.
    if (!st->doc_start) {
        switch (s->break_kind) {
        case 0: break;
        case 1: if (!ww.v1) r = ww_put(TK_HARD_PAGE, 0, nullptr, 0); break;
        case 3:
        case 4:
            r = ww_put(TK_HARD_PAGE, 0, nullptr, 0);
            // For 2.x, kinds 3 and 4 also force the page's side: 1 for kind 4 and 0 for kind 3.
            if (!r && !ww.v1) r = ww_put_byte(TK_GROUP_SET, TK_SET_FORCE_PAGE, s->break_kind == 4 ? 1 : 0, 1);
            break;
        default:
            // o->columns is still the count of the section before. Its columns are ended for the
            // page break and turned on again after it; the column step further down then closes
            // them if the new section's layout differs.
            if (o->columns > 1) r = ww_put(TK_COLUMNS_END_EOP, 0, nullptr, 0);
            if (!r) r = ww_put(TK_HARD_PAGE, 0, nullptr, 0);
            if (!r && o->columns > 1) r = ww_put(TK_COLUMNS_ON, 0, nullptr, 0);
            break;
        }
        if (r) return r;
    }
    // Notes at the section's end, where the document does not place them itself: the notes so
    // far are printed at the next section's start.
    if (s->endnotes && ((st->dop[0] >> 5) & 3) == 0) st->endnotes_due = 1;
    if (s->valign == 1) {
        r = ww_put(TK_CENTER_PAGE, 0, nullptr, 0);
        if (r) return r;
    }
    if (s->columns != o->columns || s->column_spacing != o->column_spacing) {
        uint8_t before = o->columns;
        o->columns = s->columns;
        o->column_spacing = s->column_spacing;
        // The old columns must end before new ones are defined. A break kind of 0 stays on the
        // same page, so they end at a line and not at a page.
        if (before > 1) r = ww_put(s->break_kind ? TK_COLUMNS_END_EOP : TK_COLUMNS_END_EOL, 0, nullptr, 0);
        if (r) return r;
        uint8_t n = s->columns;
        if (n > 1) {
            // The count is limited to 24 before the widths are worked out, so the edges describe
            // the columns really put.
            if (n > 24) n = 24;
            ColumnDefinition cd = ColumnDefinition();
            cd.count_flags = n;
            // A width of 12240 with margins of 1800, two columns and a spacing of 720 gives 7920 /
            // 2 = 3960, so the edges are 1800 to 5760 and 6480 to 10440. Margins too wide for the
            // page give columns of width 0.
            int32_t w = (s->width - s->left - s->right - s->column_spacing * (n - 1)) / n;
            if (w < 0) w = 0;
            for (uint8_t i = 0; i < n; ++i) {
                int32_t l = s->left + (w + s->column_spacing) * i;
                cd.edges[2 * i] = ww_twips(l);
                cd.edges[2 * i + 1] = ww_twips(l + w);
            }
            cd.line_flags = s->line_between ? 3 : 1;
            r = ww_put(TK_GROUP_DEF, TK_DEF_COLUMNS, &cd, sizeof cd);
            if (!r) r = ww_put(TK_COLUMNS_ON, 0, nullptr, 0);
            if (r) return r;
        }
    }
    if (s->page_x != o->page_x || s->page_y != o->page_y) {
        o->page_x = s->page_x;
        o->page_y = s->page_y;
        r = put_page_number_position(s);
        if (r) return r;
    }
    if (s->page_format != o->page_format || s->page_start != o->page_start || s->restart != o->restart) {
        o->page_format = s->page_format;
        o->page_start = s->page_start;
        o->restart = s->restart;
        uint8_t rec[3];
        // A start of 0 means page 1. Roman and letter styles also set the top bit of the number:
        // start 5 in upper roman is sent as 0x8005 with style 3.
        uint16_t start = (uint16_t)(s->page_start ? s->page_start : 1);
        uint8_t style = 0;
        if (s->page_format & ((1 << 1) | (1 << 3))) style = 3;       // upper roman, upper letter
        else if (s->page_format & ((1 << 2) | (1 << 4))) style = 1;  // lower roman, lower letter
        if (style) start |= 0x8000;
        ww_put16(rec, start);
        rec[2] = style;
        r = ww_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER, rec, 3);
        if (r) return r;
    }
    if (s->line_kind != o->line_kind) {
        o->line_kind = s->line_kind;
        r = put_line_numbering(s);
    }
    return r;
}

// ---- document ----------------------------------------------------------------------------------------

// The note options: automatic numbering (mark '1'), or a custom mark character.
Status ww_put_note_options(uint8_t mark, bool custom)
{
    WwImportState* st = ww.st;
    const uint8_t* d = st->dop;
    // Positions 1 and 2 are footnotes, 0 and 3 endnotes. ww_put_note_number and ww_emit_document
    // make the same choice; if one differed, the options and the numbers would go to different
    // kinds of note.
    uint8_t position = (uint8_t)((d[0] >> 5) & 3);
    bool footnotes = position == 1 || position == 2;
    NoteOptions n = NoteOptions();
    n.spacing_in_notes = 256;
    n.keep_together = 600;
    n.mark_count = 1;
    uint8_t f = 0;
    if (d[1] & 0x04) f |= 0x08;
    if (position == 1) f |= 0x30;
    if (position == 2) f = (uint8_t)(f & ~0x10);
    if (d[2] & 0x01) f |= 0x04;
    if (custom) f |= 0x01;
    n.flags = f;
    n.numbering_chars[0] = custom ? mark : '1';
    static const uint8_t in_text[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    static const uint8_t in_note[12] = {0x20, 0x20, 0x20, 0x20, 0x20, 0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    for (int i = 0; i < 7; ++i) n.style_in_text[i] = in_text[i];
    for (int i = 0; i < 12; ++i) n.style_in_note[i] = in_note[i];
    // The mark is recorded before the put, so it changes in quiet mode too.
    st->note_mark = custom ? mark : '1';
    return ww_put(TK_GROUP_DEF, footnotes ? TK_DEF_FOOTNOTE_OPTS : TK_DEF_ENDNOTE_OPTS, &n, sizeof n);
}

// The note number the next automatic note takes, less one.
Status ww_put_note_number(uint16_t number)
{
    uint8_t position = (uint8_t)((ww.st->dop[0] >> 5) & 3);
    bool footnotes = position == 1 || position == 2;
    uint8_t rec[2];
    // Number 5 is sent as 4; 0 is sent as 0 and does not wrap round to 65535.
    ww_put16(rec, (uint16_t)(number ? number - 1 : 0));
    return ww_put(TK_GROUP_SET, footnotes ? TK_SET_FOOTNOTE_NUMBER : TK_SET_ENDNOTE_NUMBER, rec, 2);
}

// Needs the document properties and the section defaults in place, which check_header sees to. It
// sets the three "out" states that later emitters compare against, then puts the document-wide
// settings that differ from the usual ones.
Status ww_emit_document()
{
    WwImportState* st = ww.st;
    const uint8_t* d = st->dop;
    // The emitted section starts as the engine's page, so the first section puts only differences.
    WwSection* o = &st->sect_out;
    *o = st->sect;
    o->columns = 1;
    o->page_format = st->sect.page_format;
    PageDefaults* pd = ww.cc->defaults ? ww.cc->defaults->page_defaults : nullptr;
    if (pd) {
        // Page defaults are in smaller numbers for the same length, five to six here: 10200
        // becomes 12240. Without page defaults the out state equals the section's defaults, so
        // those put nothing.
        o->width = (int16_t)(pd->page_width / 5 * 6);
        o->height = (int16_t)(pd->page_height / 5 * 6);
        o->left = (int16_t)(pd->left_margin / 5 * 6);
        o->right = (int16_t)(pd->right_margin / 5 * 6);
        o->top = (int16_t)(pd->top_margin / 5 * 6);
        o->bottom = (int16_t)(pd->bottom_margin / 5 * 6);
    }
    // Any gutter of the first section then counts as a difference.
    o->gutter = 0;
    st->para_out = WwPara();
    st->para_out.line = 240;
    st->chp_out = WwCharOut();
    st->chp_out.font = 2;
    st->chp_out.size = 24;
    Status s = ST_OK;
    // 720 needs no token, and check_header has already turned zero or negative distances into 720.
    // A distance of 360 gives stops at 360, 720, 1080 and so on, with the left margin as base.
    if (st->default_tab != 720) {
        TabSetRecord t;
        for (int i = 0; i < TABSET_STOPS; ++i) t.pos[i] = ww_twips(st->default_tab * (i + 1));
        for (int i = 0; i < 20; ++i) t.kind[i] = 0;
        t.base = ww_twips(st->sect.left);
        s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, &t, sizeof t);
        if (s) return s;
    }
    if (d[0] & 0x02) {
        s = ww_put(TK_WIDOW_ORPHAN_ON, 0, nullptr, 0);
        if (s) return s;
    }
    uint16_t zone = ww_get16(d + (ww.v1 ? 28 : 14));  // 1.x keeps it further on in its larger block
    int32_t line = (int32_t)st->sect.width - st->sect.left - st->sect.right;
    // A zone of 360 or 0 puts neither the zone nor the hyphenation switch. The line must be
    // positive because it is the divisor below.
    if (zone != 360 && zone != 0 && line > 0) {
        // The zone as a share of the line: two 1/256 fractions, of 400 and of 1000 fourteenths.
        uint8_t rec[2];
        // Whole-number division at each step: a zone of 720 on a line of 8640 gives 51, then 20400
        // / 8640 = 2 and 512 / 100 = 5 here, and 51000 / 8640 = 5 and 1280 / 100 = 12 for the
        // other byte.
        rec[1] = (uint8_t)((uint32_t)zone / 14u * 400u / (uint32_t)line * 256u / 100u);
        rec[0] = (uint8_t)((uint32_t)zone / 14u * 1000u / (uint32_t)line * 256u / 100u);
        s = ww_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, rec, 2);
        if (!s) s = ww_put(TK_HYPHENATION_ON, 0, nullptr, 0);
        if (s) return s;
    }
    uint8_t position = (uint8_t)((d[0] >> 5) & 3);
    bool footnotes = position == 1 || position == 2;
    s = ww_put_note_options('1', false);
    if (s) return s;
    st->note_mark = '1';
    uint16_t first = ww_get16(d + 2);
    // Halving drops the restart bit that place_endnotes tests: 11 gives 5, while 0, 2 and 3 mean
    // the usual start at 1, for which no number token is put.
    uint16_t number = (first == 2 || first == 3 || first == 0) ? 1 : (uint16_t)(first / 2);
    if (number != 1) {
        uint8_t rec[2];
        ww_put16(rec, (uint16_t)(number - 1));
        s = ww_put(TK_GROUP_SET, footnotes ? TK_SET_FOOTNOTE_NUMBER : TK_SET_ENDNOTE_NUMBER, rec, 2);
    }
    // The counter holds the number before the first note, also when no token was needed: 4 for a
    // first note of 5, and 0 for the usual start.
    st->note_counter = (uint16_t)(number - 1);
    return s;
}
