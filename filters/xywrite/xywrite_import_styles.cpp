// xywrite_import_styles.cpp - style definitions of the command-text import («SS name,items») and the
// use of a defined style by name, as the next or as the previous one («US», «NS», «PS»).
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "xywrite_import.h"

// Builds a linked list of named styles from the import's style commands and opens a listed style
// when a later command asks for it. A definition appends its node, then emits the settings of its
// items between two identical style-definition tokens. A use picks a node relative to the current
// style name in the shared import state, emits it as an open style and takes over its modes. The
// shared terminator tells the item loop when the command has closed, and the list lives until the
// release function frees it.
static uint8_t* data(void) { return xy_token()->data; }

static void act_on_item(uint8_t l1, uint8_t l2, XyStyleNode* node)
{
    XyImportState* s = xy();
    if (l1 == 'F' && l2 == 'C') return xy_justify(JUSTIFY_CENTER);
    if (l1 == 'F' && l2 == 'R') return xy_justify(JUSTIFY_RIGHT);
    if (l1 == 'F' && l2 == 'L') {
        if (s->justify != JUSTIFY_LEFT) xy_justify(JUSTIFY_LEFT);
        return;
    }
    if (l1 == 'F' && l2 == 'D') {
        uint16_t n = xy_number();
        // Multiplied in 32 bits, so a large count is held at 65535 instead of wrapping to a small
        // length.
        uint32_t v = (uint32_t)n * XY_LINE;
        xy()->page_length = v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
        xy()->pending |= XYP_PAGE;
        return;
    }
    if (l1 == 'J') return xy_justify(JUSTIFY_FULL);
    if (l1 == 'N' && l2 == 'J') return xy_justify(s->prev_justify);
    if (l1 == 'H' && l2 == 'Y') {
        uint8_t b = xy_get();
        if (!xy_ok()) return;
        xy_set_terminator(b);
        return emit_token(b == '1' ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0);
    }
    if (l1 == 'I' && l2 == 'P') return xy_indent();
    if (l1 == 'L' && l2 == 'L') return xy_leading();
    if (l1 == 'L' && l2 == 'S') return xy_line_spacing();
    if (l1 == 'L' && l2 == 'M') {
        uint16_t n = xy_number();
        uint32_t v = (uint32_t)n * XY_COLUMN;
        xy()->left = v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
        // Only marks the margins as changed; xy_style_define sends pending settings once, after
        // the last item.
        xy()->pending |= XYP_LR;
        return;
    }
    if (l1 == 'M' && l2 == 'D') {
        uint8_t b = xy_get();
        if (!xy_ok()) return;
        // A byte above '9' is taken as a mode letter and its bits are added to the node, so
        // several MD items accumulate. Other bytes go to the terminator logic.
        if (b > '9') {
            node->modes |= xy_modes(b);
        } else {
            xy_set_terminator(b);
        }
        return;
    }
    if (l1 == 'P' && l2 == 'L') return xy_page_length_lines();
    if (l1 == 'R') return xy_right_margin();
    if (l1 == 'T' && l2 == 'P') {
        uint16_t n = xy_number();
        uint32_t v = (uint32_t)n * XY_LINE;
        xy()->top = v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
        xy()->pending |= XYP_TB;
        return;
    }
    if (l1 == 'T' && l2 == 'S') return xy_tab_set();
}

// «SS name,items»: a style node, its definition opened with the name, each item acted on as the
// command of its two letters, and the definition closed. Items: two letters, one separator, the value.
void xy_style_define(void)
{
    // Both early returns come before any input is read or any node is linked.
    if (xy()->style_count >= XY_STYLES_MAX) return;
    void* block = nullptr;
    if (status_low(xy_cc->services->allocate(&block, sizeof(XyStyleNode))) || !block) return;
    XyStyleNode* node = (XyStyleNode*)block;
    XyImportState* s = xy();
    // Appending at the tail keeps the list in definition order, which the next and previous
    // lookups in xy_style_use depend on.
    XyStyleNode** tail = &s->styles;
    while (*tail) tail = &(*tail)->next;
    *tail = node;

    uint8_t first = xy_get();  // a blank after SS separates the name
    if (xy_ok() && first != ' ') xy_unget();
    uint16_t n = xy_text_arg((uint8_t*)node->name, XY_STYLE_NAME_MAX, true);
    s = xy();
    // One more than the characters read: a four-letter name stores 5. xy_style_use passes this on
    // as the token length.
    node->name_length = (uint16_t)(n + 1);
    node->number = ++s->style_count;
    StyleDefinition* d = (StyleDefinition*)data();
    memcpy(d->name, node->name, n);
    d->number = (uint8_t)node->number;
    xy_raise_clear(sizeof(StyleDefinition));
    emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF);

    while (xy_ok() && xy()->terminator != XY_CLOSE) {
        uint8_t l1 = 0, l2 = 0;
        if (!xy_setting_name(&l1, &l2)) break;
        uint8_t separator = xy_get();
        if (!xy_ok()) break;
        // A command nested where the separator belongs is skipped; the zero then makes the item
        // count as one with a value.
        if (separator == XY_OPEN) {
            xy_skip_command();
            separator = 0;
        }
        xy()->terminator = separator;
        bool bare = separator == XY_CLOSE || separator == ',';  // an item without a value
        // These items act without a value: "FC," still centers. A bare "LM," is dropped, since
        // reading its number would run into the next item.
        bool switch_item = (l1 == 'F' && (l2 == 'C' || l2 == 'L' || l2 == 'R')) || l1 == 'J' || (l1 == 'N' && l2 == 'J');
        if (!bare || switch_item) act_on_item(l1, l2, node);
        xy_skip_to_item_end();
    }
    // Must precede the closing token, or margins and page settings gathered from the items would
    // fall outside the definition.
    xy_send_pending();
    emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF);
    xy()->terminator = XY_CLOSE;
}

// Returns the first match, so of two styles with one name the earlier is found. The out parameter
// is written only on a match, and is null when that match heads the list.
static XyStyleNode* named(const char* name, XyStyleNode** before)
{
    XyStyleNode* previous = nullptr;
    for (XyStyleNode* n = xy()->styles; n; previous = n, n = n->next) {
        if (xy_cc->services->compare_text(n->name, name) == 0) {
            if (before) *before = previous;
            return n;
        }
    }
    return nullptr;
}

static XyStyleNode* last_node(void)
{
    XyStyleNode* n = xy()->styles;
    while (n && n->next) n = n->next;
    return n;
}

void xy_style_use(uint8_t which)
{
    XyImportState* s = xy();
    if (which == 'U') {
        uint8_t name[XY_STYLE_NAME_MAX + 1];
        memset(name, 0, sizeof name);
        uint8_t b = xy_get();
        if (!xy_ok()) return;
        if (b == XY_CLOSE) {
            xy()->terminator = XY_CLOSE;
        } else {
            if (b != ' ') xy_unget();
            xy_text_arg(name, XY_STYLE_NAME_MAX, false);
        }
        s = xy();
        memcpy(s->style_name, name, sizeof name);
    }
    // Preset because named() leaves it untouched when nothing matches.
    XyStyleNode* before = nullptr;
    XyStyleNode* current = named(s->style_name, &before);
    XyStyleNode* node;
    switch (which) {
    // With styles A, B, C: an unknown name opens A, next after C finds nothing and returns, and
    // previous from A goes round to C.
    case 'U': node = current ? current : s->styles; break;
    case 'N': node = current ? current->next : s->styles; break;
    default: node = (current && before) ? before : last_node(); break;
    }
    if (!node) return;
    // Text collected so far has to go out before the style that follows it, and before the token
    // data is filled.
    flush_text();
    OpenStyle* o = (OpenStyle*)data();
    o->number = (uint8_t)node->number;
    memcpy(o->name, node->name, XY_STYLE_NAME_MAX);
    // Makes the opened style the current one, so repeated next commands step along the list.
    memcpy(xy()->style_name, node->name, sizeof node->name);
    xy_token()->length = node->name_length;
    xy_raise_clear(sizeof(OpenStyle));
    emit_token(TK_GROUP_STYLE, TK_STYLE_OPEN);
    emit_token(TK_GROUP_STYLE, TK_STYLE_CODES_END);
    xy()->modes = (uint8_t)node->modes;
}

void xy_styles_release(void)
{
    XyImportState* s = xy();
    if (!s) return;
    XyStyleNode* n = s->styles;
    s->styles = nullptr;
    while (n) {
        // Read before the release, as the node's memory is gone afterwards.
        XyStyleNode* next = n->next;
        void* block = n;
        xy_cc->services->release(&block);
        n = next;
    }
}
