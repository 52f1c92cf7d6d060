// escape_text_import_actions.cpp - ECMA-48 escape-text import: the tokens of each sequence, the first
// page's layout, line updates, and header and footer text.
#include "escape_text_import.h"

#include "token_records.h"
#include "tokens.h"

// Turns each sequence that was read into tokens. escape_in_sequence picks a handler by final byte
// and second byte; some handlers put tokens at once, while others only store margins, page size or
// spacing in the shared state. Stored margins and spacing wait for escape_in_line_update, which
// puts them when they differ from the values last sent, and the rest of the page layout goes out
// once, at the first page mark with a nonzero parameter. A record has to be filled between
// escape_in_fixed and escape_in_put. Products of columns or lines are clamped to 0xFFFF instead of
// wrapping.
static uint16_t scaled(uint32_t value, uint32_t factor)
{
    uint32_t v = value * factor;
    return (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
}

// The alignment stays open until a caller puts TK_END_ALIGN, as justify does on 0 and the header
// routine at its end. Both positions are constants and do not follow the margins read so far.
void escape_in_centre_tab(void)
{
    TabData* t = (TabData*)escape_in_fixed(sizeof(TabData));
    t->kind = TAB_CENTER_MARGINS;
    t->current = 4560;
    t->target = 5100;
    escape_in_put(TK_TAB, 0);
}

// A mode equal to the last one put is dropped, so repeating the same justify sequence yields a
// single token.
static void set_justification(uint8_t mode)
{
    EscImportState* s = escape_in_state();
    if (s->justification == mode) return;
    s->justification = mode;
    emit_justification(mode);
}

// SGR: every parameter counts (0 or none switches off what is on), so sequences of other programs read too.
static void select_graphic(void)
{
    static const struct { uint16_t on, off; uint8_t bit, attr; } ATTRS[] = {
        {1, 22, ESCAPE_IN_BOLD, ATTR_BOLD},
        {4, 24, ESCAPE_IN_UNDERLINE, ATTR_UNDERLINE},
        {9, 29, ESCAPE_IN_STRIKEOUT, ATTR_STRIKEOUT},
    };
    // An empty SGR still runs one pass: escape_in_param(0) then gives 0, which is the reset.
    uint8_t n = escape_in_state()->param_count ? escape_in_state()->param_count : 1;
    for (uint8_t i = 0; i < n && escape_in_ok(); ++i) {
        uint16_t p = escape_in_param(i);
        for (const auto& a : ATTRS) {
            EscImportState* s = escape_in_state();
            bool on = (s->attrs & a.bit) != 0;
            if (p == a.on) {
                s->attrs |= a.bit;
                emit_attribute_on(a.attr);
            } else if ((p == a.off || p == 0) && (on || p == a.off)) {
                // A 0 closes just the attributes whose bit is set, while an explicit off code puts
                // its token even if the bit is clear. After 1 and 4, a 0 turns off bold and
                // underline and puts nothing for strikeout.
                s->attrs &= (uint8_t)~a.bit;
                emit_attribute_off(a.attr);
            }
        }
    }
}

// Parameter 6 depends on timing. Once the layout is out it puts a centring tab; before that it
// only sets a bit, which the header routine reads to centre its text. A 0 that ends such an early
// request clears the bit without switching to left justification.
static void justify(uint16_t p)
{
    EscImportState* s = escape_in_state();
    if (p == 2) {
        set_justification(JUSTIFY_FULL);
    } else if (p == 6) {
        if (s->bits & ESCAPE_IN_LAYOUT_SENT) escape_in_centre_tab();
        else s->bits |= ESCAPE_IN_CENTRING;
    } else if (p == 0) {
        if (s->bits & ESCAPE_IN_LAYOUT_SENT) escape_in_put(TK_END_ALIGN, 0);
        else if (!(s->bits & ESCAPE_IN_CENTRING)) set_justification(JUSTIFY_LEFT);
        escape_in_state()->bits &= (uint8_t)~ESCAPE_IN_CENTRING;
    }
}

static void pitch(uint16_t p)
{
    EscImportState* s = escape_in_state();
    // Widths are in 1/1200 inch: 120 gives ten characters to the inch and 100 gives twelve. Later
    // conversions from columns use this value, so it is stored before the font goes out.
    s->char_width = p ? 100 : 120;
    FontDescriptor* fd = (FontDescriptor*)escape_in_fixed(sizeof(FontDescriptor));
    escape_in_cc->services->copy_text(fd->face_name, "Courier", sizeof fd->face_name);
    fd->point_size = p ? 500 : 600;
    escape_in_cc->services->resolve_font(fd);
    // Set after resolve_font, so the width of the chosen pitch stands whatever that call left in
    // the descriptor.
    fd->char_width = escape_in_state()->char_width;
    escape_in_put(TK_GROUP_FONT, TK_FONT_CHANGE);
}

static void tab_stops(void)
{
    EscImportState* s = escape_in_state();
    if (!s->param_count) return;
    TabSetRecord* t = (TabSetRecord*)escape_in_fixed(sizeof(TabSetRecord));
    s = escape_in_state();
    // Slots past the last parameter need the no-stop mark, since a slot left at zero would be a
    // position. Column 10 at width 120 becomes 1200.
    for (uint8_t i = 0; i < TABSET_STOPS; ++i)
        t->pos[i] = i < s->param_count ? scaled(s->params[i], s->char_width) : (uint16_t)TABSET_NO_STOP;
    t->base = TABSET_ABSOLUTE;
    escape_in_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
}

void escape_in_line_update(bool hard_return)
{
    EscImportState* s = escape_in_state();
    s->bits &= (uint8_t)~ESCAPE_IN_DECIMAL;
    // The return goes out ahead of changed margins and spacing, so these take effect on the line
    // that follows it.
    if (hard_return) escape_in_put(TK_HARD_RETURN, 0);
    s = escape_in_state();
    if (s->left_column != s->sent_left || s->right_column != s->sent_right) {
        s->sent_left = s->left_column;
        s->sent_right = s->right_column;
        uint16_t left = scaled(s->left_column, s->char_width);
        // The token wants the distance from the right edge of the page. With 85 page columns,
        // right column 75 and width 120 it is 10 * 120 = 1200. A column at or past the edge gives
        // 0, as the unsigned difference would wrap.
        uint16_t right = s->page_columns > s->right_column ? scaled((uint16_t)(s->page_columns - s->right_column), s->char_width) : 0;
        emit_lr_margins(left, right);
    }
    s = escape_in_state();
    if (s->spacing != s->sent_spacing) {
        s->sent_spacing = s->spacing;
        emit_line_spacing(s->spacing);
    }
}

static void page_mark(uint16_t p)
{
    if (p == 0) {
        escape_in_put(TK_HARD_PAGE, 0);
        return;
    }
    EscImportState* s = escape_in_state();
    if (!(s->bits & ESCAPE_IN_LAYOUT_SENT)) {
        s->bits |= ESCAPE_IN_LAYOUT_SENT;
        // The bottom margin is what remains below the text end: 66 lines of 200 less 60 lines of
        // 200 is 13200 - 12000 = 1200.
        uint16_t bottom = s->page_length > s->text_end ? (uint16_t)(s->page_length - s->text_end) : 0;
        emit_tb_margins(s->top_margin, bottom);
        s = escape_in_state();
        emit_page_size(s->page_length, scaled(s->page_columns, s->char_width));
        PageNumberRecord* r = (PageNumberRecord*)escape_in_fixed(sizeof(PageNumberRecord));
        r->number = escape_in_state()->page_number;
        escape_in_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
    }
    escape_in_line_update(false);
}

static void private_sequence(uint8_t second, uint16_t p)
{
    EscImportState* s = escape_in_state();
    switch (second) {
    case ESC_LEFT_MARGIN: s->left_column = p; break;
    case ESC_RIGHT_MARGIN: s->right_column = p; break;
    case ESC_TOP_MARGIN: s->top_margin = scaled(p, 200); break;
    case ESC_TEXT_END: s->text_end = scaled(p, 200); break;
    case ESC_PAGE_LINES: s->page_length = scaled(p, 200); break;
    case ESC_PAGE_COLUMNS: s->page_columns = p; break;
    case ESC_FIRST_PAGE: s->page_number = p; break;
    case ESC_INDENT: {
        IndentData* d = (IndentData*)escape_in_fixed(sizeof(IndentData));
        d->current = d->indent = (int16_t)scaled(p, escape_in_state()->char_width);
        escape_in_put(TK_INDENT, 0);
        break;
    }
    case ESC_HARD_SPACE: escape_in_put(TK_HARD_SPACE, 0); break;
    case ESC_HYPHEN: escape_in_put(TK_HYPHEN, 0); break;
    case ESC_SOFT_HYPHEN: escape_in_put(TK_SOFT_HYPHEN, 0); break;
    case ESC_DECIMAL_TAB: {
        TabData* t = (TabData*)escape_in_fixed(sizeof(TabData));
        t->kind = TAB_DECIMAL;
        t->current = t->target = 1800;
        escape_in_put(TK_TAB, 0);
        escape_in_state()->bits |= ESCAPE_IN_DECIMAL;
        break;
    }
    // The parameter counts the extra lines, and the result is 8.8 fixed point: 0 gives 0x0100 for
    // single spacing, 1 gives 0x0200 for double.
    case ESC_SPACING: s->spacing = scaled((uint32_t)p + 1, 256); break;
    case ESC_PAGE: page_mark(p); break;
    case ESC_HEADER_TEXT:
        // A nonzero parameter opens the text. The header routine consumes the closing sequence
        // itself, so a 0 arriving here has nothing to end.
        if (p) escape_in_header_footer(TK_HF_HEADER_A);
        break;
    case ESC_FOOTER_TEXT:
        if (p) escape_in_header_footer(TK_HF_FOOTER_A);
        break;
    default: break;
    }
}

// Line up and line down work as a pair: a move first closes the opposite script if it is open, and
// otherwise opens its own. Up then down gives superscript on and superscript off, never a
// subscript.
static void two_byte(uint8_t second)
{
    EscImportState* s = escape_in_state();
    switch (second) {
    case ESC_NEXT_LINE: escape_in_line_update(true); break;
    case ESC_LINE_DOWN:
        if (s->bits & ESCAPE_IN_SUPERSCRIPT) {
            s->bits &= (uint8_t)~ESCAPE_IN_SUPERSCRIPT;
            emit_attribute_off(ATTR_SUPERSCRIPT);
        } else {
            s->bits |= ESCAPE_IN_SUBSCRIPT;
            emit_attribute_on(ATTR_SUBSCRIPT);
        }
        break;
    case ESC_LINE_UP:
        if (s->bits & ESCAPE_IN_SUBSCRIPT) {
            s->bits &= (uint8_t)~ESCAPE_IN_SUBSCRIPT;
            emit_attribute_off(ATTR_SUBSCRIPT);
        } else {
            s->bits |= ESCAPE_IN_SUPERSCRIPT;
            emit_attribute_on(ATTR_SUPERSCRIPT);
        }
        break;
    default: break;
    }
}

void escape_in_sequence(void)
{
    EscImportState* s = escape_in_state();
    // Copied out first because a header or footer handler reads further sequences, which overwrite
    // these fields.
    uint8_t final = s->final_byte, second = s->second_byte;
    uint16_t p = escape_in_param(0);
    if (final == 0) {
        two_byte(second);
    } else if (final == ESC_SGR) {
        select_graphic();
    } else if (final == ESC_SPACE) {
        if (second == ESC_JUSTIFY) justify(p);
        else if (second == ESC_PITCH) pitch(p);
        else if (second == ESC_TAB_STOPS) tab_stops();
    } else if (final == ESC_PRIVATE) {
        private_sequence(second, p);
    }
}

// The header or footer text up to its closing sequence: ESC E ends a line, other sequences are passed over.
void escape_in_header_footer(uint8_t sub_code)
{
    HeaderFooterRecord* r = (HeaderFooterRecord*)escape_in_fixed(sizeof(HeaderFooterRecord));
    r->occurrence = HF_EVERY_PAGE;
    escape_in_put(TK_GROUP_HF, sub_code);
    bool centred = (escape_in_state()->bits & ESCAPE_IN_CENTRING) != 0;
    if (centred) escape_in_centre_tab();
    while (escape_in_ok()) {
        uint8_t b = get_byte();
        if (!escape_in_ok()) break;
        if (b == ESC) {
            escape_in_read_sequence();
            if (!escape_in_ok()) break;
            EscImportState* s = escape_in_state();
            if (s->final_byte == ESC_PRIVATE && (s->second_byte == ESC_HEADER_TEXT || s->second_byte == ESC_FOOTER_TEXT))
                break;
            if (s->final_byte == 0 && s->second_byte == ESC_NEXT_LINE) escape_in_put(TK_HARD_RETURN, 0);
        } else if (b >= 0x20 && b < 0x7F) {
            append_text(b);
        } else if (b == '\n' || b == '\r') {
            escape_in_put(TK_HARD_RETURN, 0);
        }
    }
    // The text ends even when the input does: its closing token is still put.
    Status st = escape_in_state()->kit.read_status;
    // The read status is set aside so that the closing tokens are put under ST_OK. A put error is
    // left in place, as nothing more can be written.
    if (st && !escape_in_state()->kit.put_status) escape_in_state()->kit.read_status = ST_OK;
    if (centred) escape_in_put(TK_END_ALIGN, 0);
    r = (HeaderFooterRecord*)escape_in_fixed(sizeof(HeaderFooterRecord));
    r->occurrence = HF_EVERY_PAGE;
    escape_in_put(TK_GROUP_HF, sub_code);
    // Putting the read status back lets the caller still see that the input ended.
    if (st && !escape_in_state()->kit.put_status) escape_in_state()->kit.read_status = st;
}
