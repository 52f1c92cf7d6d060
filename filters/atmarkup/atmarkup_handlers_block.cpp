// atmarkup_handlers_block.cpp - at-sign markup environments: "begin"/"end", the numbered, marked
// and description lists, the displayed blocks that change margins, justification and spacing,
// groups and comments.
#include <string.h>

#include "atmarkup_import.h"

namespace {

// Turns the commands that open and close blocks of text into records, with atm_handle_block as the
// way in. The same functions serve both ends of a command and tell them apart by the closing flag
// in the shared AtmState. Displayed blocks and justification save the margins, spacing and
// justification on the blocks stack and put back what differs at the close; lists work with
// list_depth and list_kind, and swap the tab stops where they need their own. "begin" and "end" go
// through atm_run to the command they name.
AtmState* S(void) { return g_atm; }

// Has to run before the caller changes margins or justification, since it saves the current
// values. Eight levels have a slot, but the depth counts on to 255 so that closings of deeper
// blocks still pair with their own openings.
void push_block(void)
{
    AtmState* st = S();
    if (st->block_depth < 8) {
        AtmBlockSave* b = &st->blocks[st->block_depth];
        b->left = st->left;
        b->right = st->right;
        b->spacing = st->spacing;
        b->justify = st->justify;
        b->used = 1;
    }
    if (st->block_depth < 255) st->block_depth++;
}

// Gives back what the innermost block changed; false when there was no block to close.
bool pop_block(void)
{
    AtmState* st = S();
    if (!st->block_depth) return false;
    st->block_depth--;
    // The depth has already dropped here: closing a ninth level gives index 8, which has no slot,
    // so the level counts as closed, nothing is restored and the result is false too.
    if (st->block_depth >= 8) return false;
    AtmBlockSave* b = &st->blocks[st->block_depth];
    if (b->left != st->left || b->right != st->right) {
        st->left = b->left;
        st->right = b->right;
        atm_send_margins();
    }
    if (b->spacing != st->spacing) atm_send_spacing(b->spacing);
    if (b->justify != st->justify) atm_send_justify(b->justify);
    return true;
}

bool block_changes_allowed(void) { return S()->block_depth <= 8; }

void single_spacing(void)
{
    if (S()->spacing != SPACING_SINGLE) atm_send_spacing(SPACING_SINGLE);
}

// The tab stop is a column, the record wants a position from the page edge. With no stop for level
// 2 the column is 5 * 3 = 15; at a character width of 120 and a left margin of 1200 that gives 15
// * 120 + 1200 = 3000.
void indent_to_stop(uint8_t level)
{
    AtmState* st = S();
    uint16_t col = level < st->tab_count ? st->tabs[level] : (uint16_t)(5 * (level + 1));
    IndentData* d = (IndentData*)atm_record();
    d->indent = (int16_t)(col * st->char_width + st->left);
    atm_emit(TK_INDENT, 0, sizeof *d);
    st->column = col;
}

void outline(uint8_t style)
{
    AtmState* st = S();
    if (!st->closing) {
        atm_emit(TK_HARD_RETURN, 0, 0);
        if (style != st->style_sent) atm_send_numbering(style, 0);
        // An item at depth 2 indents to stops 0 and 1, gets its number at level 2, then indents to
        // stop 2 for its text. The depth goes up only afterwards, so it is the level of the next
        // item nested inside.
        for (uint8_t level = 0; level < st->list_depth; level++) indent_to_stop(level);
        atm_emit_byte(TK_GROUP_DISP, TK_DISP_PARANUM, st->list_depth);
        indent_to_stop(st->list_depth);
        if (st->list_depth < 8) st->list_depth++;
        st->list_kind = ATK_NUMBERED;
        st->done = 1;
        return;
    }
    if (st->list_depth) st->list_depth--;
    if (!st->list_depth) st->list_kind = ATK_NONE;
    atm_line_ends_up_to(2);
}

// The outermost list replaces the tab stops and gives them back at its close; nested lists find
// list_depth above 0 and use the stops already set.
void numbered(void)
{
    AtmState* st = S();
    if (!st->closing) {
        if (st->list_depth == 0) {
            memcpy(st->saved_tabs, st->tabs, sizeof st->tabs);
            st->saved_tab_count = st->tab_count;
            // 600 is half an inch, so a character width of 120 gives stops every 5 columns. A
            // width above 600 would give a step of 0 and put all stops on one column, hence the
            // minimum of 1.
            uint16_t step = st->char_width ? (uint16_t)(600 / st->char_width) : 5;
            if (!step) step = 1;
            for (uint8_t i = 0; i < ATM_TABS; i++) st->tabs[i] = (uint16_t)(step * (i + 1));
            st->tab_count = ATM_TABS;
            atm_send_tabs();
        }
        outline(7);
        return;
    }
    // Has to be read before outline() lowers list_depth.
    bool outermost = st->list_depth == 1;
    outline(7);
    if (outermost) {
        memcpy(st->tabs, st->saved_tabs, sizeof st->tabs);
        st->tab_count = st->saved_tab_count;
        atm_send_tabs();
    }
}

void one_line_end(void)
{
    S()->done = 0;
    atm_line_end();
}

void mark_list(uint8_t style)
{
    AtmState* st = S();
    if (!st->closing) {
        if (style != st->style_sent) atm_send_numbering(style, 0);
        st->list_kind = ATK_MARKS;
        st->line_ends = 2;
        if (atm_next_word_is("spread")) {
            atm_arg_word();
            // The high bit keeps "spread 0" apart from no spread at all: 0 is stored as 0x80 and 3
            // as 0x83.
            st->spread = (uint8_t)((st->integer & 0x7F) | 0x80);
        }
        one_line_end();
        return;
    }
    // A marked list inside a numbered one hands the kind back to the outer list.
    st->list_kind = st->list_depth ? ATK_NUMBERED : ATK_NONE;
    st->spread = 0;
    one_line_end();
    // Set last, because one_line_end() clears it.
    st->done = 1;
}

void description(void)
{
    AtmState* st = S();
    if (!st->closing) {
        memcpy(st->saved_tabs, st->tabs, sizeof st->tabs);
        st->saved_tab_count = st->tab_count;
        // The text column stands 1800 units, an inch and a half, to the right: column 15 at a
        // character width of 120.
        st->tabs[0] = st->char_width ? (uint16_t)(1800 / st->char_width) : 15;
        st->tabs[1] = ATM_TAB_END;
        st->tab_count = 2;
        atm_send_tabs();
        st->description = 1;
        atm_attr_push(ATTR_BOLD);
        return;
    }
    memcpy(st->tabs, st->saved_tabs, sizeof st->tabs);
    st->tab_count = st->saved_tab_count;
    atm_send_tabs();
    st->description = 0;
}

void block(uint8_t handler)
{
    AtmState* st = S();
    if (st->closing) {
        // The last line has to end before pop_block() brings the outer margins back, so that it
        // still belongs to the block.
        if (handler == AH_DISPLAY || handler == AH_QUOTATION || handler == AH_EXAMPLE) atm_line_ends_up_to(2);
        if (handler == AH_EXAMPLE) {
            strcpy(st->font, st->saved_font_block);
            atm_send_font();
        }
        pop_block();
        return;
    }
    if (handler == AH_ADDRESS) atm_line_ends_up_to(3);
    else if (handler != AH_VERBATIM) atm_line_ends_up_to(2);
    if (handler == AH_EXAMPLE) {
        strcpy(st->saved_font_block, st->font);
        strcpy(st->font, "courier");
        atm_send_font();
    }
    bool changes = block_changes_allowed();
    // Pushed even when no changes follow, so that the closing has a level to take away.
    push_block();
    if (!changes) return;
    switch (handler) {
    case AH_DISPLAY: case AH_EXAMPLE:
        st->left = (uint16_t)(st->left + 600);
        atm_send_margins();
        single_spacing();
        break;
    case AH_QUOTATION:
        st->left = (uint16_t)(st->left + 600);
        st->right = (uint16_t)(st->right + 600);
        atm_send_margins();
        if (st->justify != 1) atm_send_justify(1);
        single_spacing();
        break;
    case AH_VERBATIM:
        st->right = 0;
        atm_send_margins();
        atm_send_justify(0);
        single_spacing();
        break;
    case AH_ADDRESS:
        atm_send_justify(0);
        st->left = (uint16_t)(st->page_width / 2);
        atm_send_margins();
        break;
    }
}

void justify(uint8_t mode)
{
    AtmState* st = S();
    if (st->closing) {
        // Inside a line the old justification comes back after the line's end, so that the line
        // keeps the justification it was written with.
        if (!st->line_start && st->block_depth && st->block_depth <= 8 && !st->justify_restore) {
            st->block_depth--;
            // The high bit marks a restore as waiting, so that a saved justification of 0 is not
            // taken for none. The level is closed here without pop_block(), which would send the
            // old justification at once.
            st->justify_restore = (uint8_t)(0x80 | st->blocks[st->block_depth].justify);
            return;
        }
        pop_block();
        return;
    }
    push_block();
    atm_send_justify(mode);
}

// "begin" and "end" run the environment named by their argument, at its opening or its closing.
void environment(bool end)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    const AtmCommand* c = st->name_len ? atm_find(st->name) : nullptr;
    // Leaving out "begin" and "end" themselves keeps an argument from running this function again
    // through atm_run().
    if (c && c->handler != AH_BEGIN && c->handler != AH_END) {
        if (c->french) st->french = 1;
        atm_run((uint16_t)(c - ATM_COMMANDS), false, end);
    }
    atm_skip_argument();
}

}  // namespace

void atm_handle_block(const AtmCommand* c)
{
    AtmState* st = S();
    switch (c->handler) {
    case AH_BEGIN: environment(false); break;
    case AH_END: environment(true); break;
    case AH_OUTLINE: outline(c->value); break;
    case AH_NUMBERED: numbered(); break;
    case AH_MARK_LIST: mark_list(c->value); break;
    case AH_DESCRIPTION: description(); break;
    case AH_DISPLAY: case AH_QUOTATION: case AH_VERBATIM: case AH_EXAMPLE: case AH_ADDRESS: block(c->handler); break;
    case AH_JUSTIFY: justify(c->value); break;
    case AH_GROUP: {
        BlockProtectData* d = (BlockProtectData*)atm_record();
        d->flags = st->closing ? BLOCK_PROTECT_END : 0;
        atm_emit(TK_BLOCK_PROTECT, 0, sizeof *d);
        break;
    }
    case AH_COMMENT:
        atm_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, st->closing ? COMMENT_CLOSE : COMMENT_OPEN);
        if (!st->closing) st->done = 1;
        break;
    case AH_MESSAGE:
        if (st->closing) break;
        // The whole comment is written at the opening, with the argument as its text, so the
        // closing has nothing to add.
        atm_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
        atm_read_text();
        atm_text(st->value);
        atm_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
        break;
    default: break;
    }
}
