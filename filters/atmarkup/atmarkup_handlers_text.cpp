// atmarkup_handlers_text.cpp - at-sign markup commands for attributes and text forms (keys,
// overstrikes, characters, dates, the source file name) and for headings, and the dispatch of
// every command to its handler family.
#include <stdio.h>
#include <string.h>

#include "atmarkup_import.h"

namespace {

AtmState* S(void) { return g_atm; }

// An opening pushes the attribute. A closing searches from the top of the stack, so with bold then
// italic open, closing bold sends only bold off and leaves italic. If the attribute is not on the
// stack, nothing is sent.
void attribute(uint8_t attr)
{
    AtmState* st = S();
    if (!st->closing) {
        atm_attr_push(attr);
        return;
    }
    // The closing ends this command's attribute, wherever it stands on the stack.
    for (int i = st->attr_count - 1; i >= 0; i--) {
        if (st->attrs[i] != attr) continue;
        memmove(st->attrs + i, st->attrs + i + 1, (size_t)(st->attr_count - i - 1));
        st->attr_count--;
        atm_emit_byte(TK_ATTR_OFF, 0, attr);
        return;
    }
}

void underline(bool words)
{
    AtmState* st = S();
    if (!st->closing) {
        // The mode is sent only when it changes, 0 for words and 1 for continuous, and before the
        // attribute so that it already holds for the underlined text.
        if (words && !st->word_underline) {
            atm_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 0);
            st->word_underline = 1;
        } else if (!words && st->word_underline) {
            atm_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
            st->word_underline = 0;
        }
    }
    attribute(ATTR_UNDERLINE);
}

void key(void)
{
    if (S()->closing) return;
    // The key reads its own argument, so bold is pushed and popped within this one call and the
    // closing has nothing to do.
    atm_attr_push(ATTR_BOLD);
    atm_arg_word();
    // Three bytes beyond the longest value: two brackets and the zero.
    char text[ATM_VALUE_MAX + 3];
    snprintf(text, sizeof text, "[%s]", S()->value);
    atm_text(text);
    atm_attr_pop();
}

// The argument as an overstrike; "@+" and "@-" before a character raise or lower it.
void overstrike(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_read_text();
    uint8_t out[ATM_VALUE_MAX];
    uint16_t n = 0;
    // Each pass needs room for the longest piece, seven bytes, so a raised or lowered character is
    // never cut in the middle.
    for (uint16_t i = 0; i < st->value_len && n + 7u <= sizeof out; i++) {
        uint8_t b = (uint8_t)st->value[i];
        if (b == '@' && i + 2 < st->value_len && (st->value[i + 1] == '+' || st->value[i + 1] == '-')) {
            uint8_t attr = st->value[i + 1] == '+' ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT;
            // One character wrapped in attribute on and off codes, each code seven bytes' worth in
            // total with the character: "a@+2" becomes 'a' and this sequence, 8 bytes in all.
            const uint8_t seq[7] = {TK_ATTR_ON, attr, TK_ATTR_ON, (uint8_t)st->value[i + 2], TK_ATTR_OFF, attr, TK_ATTR_OFF};
            memcpy(out + n, seq, 7);
            n = (uint16_t)(n + 7);
            // Skips the sign and the character; the loop's own step covers the "@".
            i = (uint16_t)(i + 2);
        } else if (b >= 0x20 && b < 0x7F) {
            out[n++] = b;
        }
    }
    memcpy(atm_record(), out, n);
    g_atm_cc->token->length = n;
    atm_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, n);
    atm_skip_argument();
}

void character(void)
{
    AtmState* st = S();
    if (st->closing) return;
    atm_arg_word();
    // Without a number, or with one above 255, nothing is written.
    if (st->has_number && st->integer < 256) atm_ext_char((uint8_t)st->integer);
}

void date(uint8_t which)
{
    if (S()->closing) return;
    static const char* const k_templates[] = {"2/1/5 8:90", "1", "2", "3", "5", "6", "7", "9"};
    // An index past the table falls back to the first template, which has both date and time.
    const char* t = k_templates[which < 8 ? which : 0];
    DateFormat* d = (DateFormat*)atm_record();
    strncpy(d->tmpl, t, sizeof d->tmpl - 1);
    // The length counts the template and its zero, 11 for the first one, while the emitted size is
    // that of the whole record.
    g_atm_cc->token->length = (uint16_t)(strlen(t) + 1);
    atm_emit(TK_GROUP_DISP, TK_DISP_DATE, sizeof *d);
}

// The output file's name (not its folder: a local path is not the document's content).
void source_file(void)
{
    if (S()->closing) return;
    const char* path = g_atm_cc->export_driver ? g_atm_cc->export_driver->file_path : nullptr;
    if (!path) return;
    // Starts at the whole path, so a path without separators is used as it is.
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    char text[ATM_VALUE_MAX + 1];
    snprintf(text, sizeof text, "%s", name);
    atm_text(text);
}

// ---- headings ---------------------------------------------------------------------------------

void use_level(uint8_t level)
{
    AtmState* st = S();
    // The level arrays are used from 1 to 4; other levels are ignored.
    if (level < 1 || level > 4) return;
    st->level_used[level] = 1;
    st->level_count[level]++;
    // A new heading restarts the counts below it: a new level 2 sets levels 3 and 4 back to 0.
    // level_used is not cleared.
    for (uint8_t k = (uint8_t)(level + 1); k <= 4; k++) st->level_count[k] = 0;
}

// Counts the higher levels that have really appeared, not level - 1. If only levels 2 and 3 are in
// use, level 3 gives 1 and level 2 gives 0, so the numbering and indent have no gap.
uint8_t higher_levels_used(uint8_t level)
{
    uint8_t n = 0;
    for (uint8_t k = 1; k < level && k <= 4; k++) n = (uint8_t)(n + S()->level_used[k]);
    return n;
}

void heading_text(char* out, size_t size)
{
    atm_read_text();
    snprintf(out, size, "%s", S()->value);
}

void chapter(bool appendix)
{
    AtmState* st = S();
    if (st->closing) return;
    char text[ATM_VALUE_MAX + 1], prefix[40];
    if (!appendix) {
        // A chapter that opens the document gets no page break before it; an appendix gets one in
        // every case.
        if (st->text_seen) atm_emit(TK_HARD_PAGE, 0, 0);
        atm_emit_byte(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        st->chapter++;
        snprintf(prefix, sizeof prefix, "%s%u", st->french ? "Chapitre " : "Chapter ", st->chapter);
    } else {
        atm_emit(TK_HARD_PAGE, 0, 0);
        // appendix is raised only after the heading is written, so the first one, at 0, is 'A' and
        // then sends 1 as its number. The remainder brings the 27th back to 'A'.
        snprintf(prefix, sizeof prefix, "%s%c", st->french ? "Annexe " : "Appendix ", 'A' + st->appendix % 26);
    }
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
    use_level(1);
    heading_text(text, sizeof text);
    atm_write_heading(prefix, text, true, 6, 2, 2);
    if (appendix) st->appendix++;
    atm_send_numbering(appendix ? 3 : 1, appendix ? st->appendix : st->chapter);
    st->style_sent = 1;  // the appendix pattern stands for numbering style 1
    st->done = 1;
    st->text_seen = 1;
}

// before and after count hard returns. Flag bit 1 marks the text for the contents list and bit 2
// makes it large. A style of 0 means no number and no indent.
void numbered_heading(const char* text, uint8_t before, uint8_t after, uint8_t flags, uint8_t style,
                      uint8_t level)
{
    AtmState* st = S();
    uint8_t higher = higher_levels_used(level);
    use_level(level);
    atm_hard_returns(before);
    // Numbering is sent only when the style differs from the last one sent.
    if (style && style != st->style_sent) atm_send_numbering(style, 0);
    TabSetRecord* t = (TabSetRecord*)atm_record();
    // Stops lie 200 apart (200, 400, 600 and so on), counted from the left margin given as base.
    for (unsigned k = 0; k < TABSET_STOPS; k++) t->pos[k] = (uint16_t)(200 * (k + 1));
    t->base = st->left;
    atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof *t);
    if (flags & 2) atm_emit_byte(TK_ATTR_ON, 0, ATTR_LARGE);
    atm_emit_byte(TK_ATTR_ON, 0, ATTR_BOLD);
    if (style) {
        // One tab for each higher level in use. With a left margin of 1200 and two higher levels
        // the tabs reach 1400 and 1600, and the tab after the number reaches 1800.
        for (uint8_t k = 0; k < higher; k++) {
            TabData* tab = (TabData*)atm_record();
            tab->kind = 2;
            tab->current = tab->target = (int16_t)(st->left + 200 * (k + 1));
            atm_emit(TK_TAB, 0, sizeof *tab);
        }
    }
    // Mark levels start at 1, so 0 and 1 higher levels share a level. The end mark below must work
    // out the same value.
    if (flags & 1) atm_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, higher ? higher : 1);
    if (style) {
        atm_emit_byte(TK_GROUP_DISP, TK_DISP_PARANUM, higher);
        TabData* tab = (TabData*)atm_record();
        tab->kind = 2;
        tab->current = tab->target = (int16_t)(st->left + 200 * (higher + 1));
        atm_emit(TK_TAB, 0, sizeof *tab);
    }
    atm_text(text);
    if (flags & 1) atm_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, higher ? higher : 1);
    atm_emit_byte(TK_ATTR_OFF, 0, ATTR_BOLD);
    if (flags & 2) atm_emit_byte(TK_ATTR_OFF, 0, ATTR_LARGE);
    atm_hard_returns(after);
    // Puts the document's own tabs back after the heading's stops.
    atm_send_tabs();
    st->done = 1;
    st->text_seen = 1;
}

void heading(const AtmCommand* c)
{
    AtmState* st = S();
    if (st->closing) return;
    char text[ATM_VALUE_MAX + 1];
    heading_text(text, sizeof text);
    switch (c->handler) {
    case AH_NUMBERED_HEADING: {
        // Each row gives before, after, flags, style and level. Row 0 has two returns on each
        // side, flags 3 (marked and large), style 1, level 2.
        static const uint8_t k_forms[4][5] = {{2, 2, 3, 1, 2}, {1, 1, 1, 1, 3}, {1, 1, 1, 1, 4}, {2, 2, 3, 1, 2}};
        const uint8_t* f = k_forms[c->value & 3];
        numbered_heading(text, f[0], f[1], f[2], f[3], f[4]);
        break;
    }
    case AH_HEADING_A: {
        atm_emit(TK_HARD_PAGE, 0, 0);
        atm_emit_byte(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        // Marked for the contents only if that was asked for or a counted heading level has
        // already appeared.
        bool mark = st->toc_forced;
        for (uint8_t k = 1; k <= 4; k++) mark = mark || st->level_used[k];
        atm_write_heading(nullptr, text, mark, 6, 2, 0);
        st->done = 1;
        st->text_seen = 1;
        break;
    }
    default: {  // headingb, headingc, headingd
        static const uint8_t k_forms[3][5] = {{2, 2, 3, 0, 2}, {1, 1, 3, 0, 3}, {1, 1, 1, 0, 4}};
        const uint8_t* f = k_forms[c->value % 3];
        // Worked out before numbered_heading() runs, because that call sets level_used itself.
        bool any = st->toc_forced;
        for (uint8_t k = 1; k <= 4; k++) any = any || st->level_used[k];
        // Without a contents list only the size bit stays: flags 3 become 2 and 1 becomes 0.
        numbered_heading(text, f[0], f[1], any ? f[2] : (uint8_t)(f[2] & 2), f[3], f[4]);
        break;
    }
    }
}

}  // namespace

void atm_handle_text(const AtmCommand* c)
{
    AtmState* st = S();
    switch (c->handler) {
    case AH_ATTR: attribute(c->value); break;
    case AH_UNDERLINE: underline(false); break;
    case AH_WORD_UNDERLINE: underline(true); break;
    case AH_WORD:
        st->word_mode = st->closing ? 0 : 1;
        // Inside another command's argument, done is left as it is.
        if (!st->in_argument && !st->closing) st->done = 1;
        break;
    case AH_KEY: key(); break;
    case AH_OVERSTRIKE: overstrike(); break;
    case AH_CHAR: character(); break;
    case AH_INVISIBLE: if (!st->closing) atm_emit(TK_INVISIBLE_RETURN, 0, 0); break;
    case AH_PAGE: if (!st->closing) atm_emit(TK_PAGE_NUMBER, 0, 0); break;
    case AH_DATE: date(c->value); break;
    case AH_SOURCEFILE: source_file(); break;
    case AH_CHAPTER: chapter(false); break;
    case AH_APPENDIX: chapter(true); break;
    case AH_NUMBERED_HEADING: case AH_HEADING_A: case AH_PLAIN_HEADING: heading(c); break;
    default: break;
    }
}

// Sends each command to its family by handler code. A code added to the text, block or refs family
// must be listed here too, or it falls through to atm_handle_layout().
void atm_handle(const AtmCommand* c, uint16_t index)
{
    (void)index;
    switch (c->handler) {
    case AH_DONE: if (!g_atm->closing) g_atm->done = 1; break;
    case AH_SKIP: if (!g_atm->closing) atm_skip_argument(); break;
    case AH_ATTR: case AH_UNDERLINE: case AH_WORD_UNDERLINE: case AH_WORD: case AH_KEY: case AH_OVERSTRIKE:
    case AH_CHAR: case AH_INVISIBLE: case AH_PAGE: case AH_DATE: case AH_SOURCEFILE: case AH_CHAPTER:
    case AH_APPENDIX: case AH_NUMBERED_HEADING: case AH_HEADING_A: case AH_PLAIN_HEADING:
        atm_handle_text(c);
        break;
    case AH_BEGIN: case AH_END: case AH_OUTLINE: case AH_NUMBERED: case AH_MARK_LIST: case AH_DESCRIPTION:
    case AH_DISPLAY: case AH_QUOTATION: case AH_VERBATIM: case AH_EXAMPLE: case AH_ADDRESS: case AH_JUSTIFY:
    case AH_GROUP: case AH_COMMENT: case AH_MESSAGE:
        atm_handle_block(c);
        break;
    case AH_FNOTE: case AH_SNOTE: case AH_ENOTE: case AH_NOTE_RESTART: case AH_PLACE: case AH_HEADER: case AH_SET:
    case AH_INDEX: case AH_MAKETOC: case AH_TAG: case AH_PAGEREF: case AH_STRING: case AH_EVAL: case AH_INCLUDE:
    case AH_ESCAPE: case AH_BOX_FIGURE: case AH_BOX_TEXT: case AH_BOX_TABLE: case AH_EPS: case AH_CAPTION:
    case AH_BAR:
        atm_handle_refs(c);
        break;
    default:
        atm_handle_layout(c);
        break;
    }
}
