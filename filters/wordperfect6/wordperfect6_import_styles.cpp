// wordperfect6_import_styles.cpp - styles, for an export side that takes them: the definitions of the
// style packets as 252/16 brackets with their codes, and the style groups of the body as 219 tokens.
#include "wp6_import.h"

// The style packet's fields: +26 kind, +27 flags (0x02 system style), +30 description offset,
// +32 the name; the codes at the offset that follows the packet's ids.
static int find_style(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    for (uint8_t i = 0; i < st->style_count; ++i)
        if (st->style_ids[i] == id) return i;
    return -1;
}

static Status convert_part(uint16_t id, uint32_t start, uint32_t length, uint32_t end)
{
    Wp6ImportState* st = wp6.st;
    if (length == 0 || start >= end) return ST_OK;
    if (st->nesting_depth >= WP6_MAX_NESTING) return ST_TOO_DEEP;
    for (uint8_t i = 0; i < st->nesting_depth; ++i)
        if (st->nesting[i] == id) return ST_TOO_DEEP;
    st->nesting[st->nesting_depth++] = id;
    Status s = wp6_convert_span(start, length > end - start ? end : start + length);
    wp6.st->nesting_depth--;
    return s == ST_OK ? wp6_flush_text() : s;
}

static Status send_definition(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk) || st->style_count >= WP6_MAX_STYLES) return ST_OK;
    uint32_t base = pk.pos;
    uint8_t kind = wp6_byte_at(base + 26), flags = wp6_byte_at(base + 27);
    uint16_t ids = wp6_u16(&pk);
    wp6_skip(&pk, 2u * ids + 2);
    uint32_t at = wp6_u32(&pk), part[4];
    for (int i = 0; i < 4; ++i) part[i] = wp6_u32(&pk);
    uint8_t number = ++st->style_number;
    st->style_ids[st->style_count] = id;
    st->style_numbers[st->style_count++] = number;
    uint8_t type = 0;
    if (kind != 1 && !(kind == 3 && part[2] == 0 && part[3] == 0)) {
        type = 1;
        if (flags & 0x04) type |= 0x80;
        if (flags & 0x08) type |= 0xC0;
    }
    Wp6Cursor name = wp6_cursor(base + 32, pk.end);
    wp6_text_field(&name, 0, 20);
    Wp6Cursor desc = wp6_cursor(base + wp6_word_at(base + 30), pk.end);
    wp6_text_field(&desc, 22, 54);
    wp6_set8(21, type);
    wp6_set8(77, number);
    wp6_set8(78, (part[2] || part[3]) ? 1 : 0);
    Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    if (s != ST_OK) return s;
    // The codes of the definition are converted with the paragraph state kept around them.
    uint16_t keep[6] = {st->left, st->right, st->left_adjust, st->right_adjust, st->font_id, st->font_size};
    uint32_t attrs = st->attrs;
    st->defining = true;
    uint32_t codes = at < pk.end - base ? base + at : pk.end;
    s = convert_part(id, codes, part[0], pk.end);
    if (s == ST_OK) s = convert_part(id, codes + part[0], part[1], pk.end);
    if (s == ST_OK && (part[2] || type == 1)) {
        s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
        if (s == ST_OK) s = convert_part(id, codes + part[0] + part[1], part[2], pk.end);
        if (s == ST_OK && kind == 3) s = wp6_emit(TK_HARD_RETURN, 0, 0);
    }
    if (s == ST_OK && part[3]) {
        s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART3, 0);
        if (s == ST_OK) s = convert_part(id, codes + part[0] + part[1] + part[2], part[3], pk.end);
    }
    st = wp6.st;
    st->defining = false;
    st->left = keep[0], st->right = keep[1], st->left_adjust = keep[2], st->right_adjust = keep[3];
    st->font_id = keep[4], st->font_size = keep[5];
    st->attrs = attrs;
    return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, 0) : s;
}

// Definitions before the body (kind 3 styles: after it); system styles are never defined.
Status wp6_send_style_definitions(bool after_body)
{
    Wp6ImportState* st = wp6.st;
    if (!wp6_export_has(DRV_STYLES)) return ST_OK;
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(id, &pk, &type) || type != WP6_PK_STYLE) continue;
        if (wp6_byte_at(pk.pos + 27) & 0x02) continue;
        if ((wp6_byte_at(pk.pos + 26) == 3) != after_body || find_style(id) >= 0) continue;
        Status s = send_definition(id);
        if (s != ST_OK) return s;
    }
    return ST_OK;
}

// The style on, off and open tokens of a known style.
static Status style_token(const Wp6Group* g, int index)
{
    Wp6ImportState* st = wp6.st;
    uint8_t number = st->style_numbers[index];
    uint16_t id = st->style_ids[index];
    Wp6Cursor pk;
    wp6_packet(id, &pk);
    Wp6Cursor name = wp6_cursor(pk.pos + 32, pk.end);
    switch (g->sub) {
    case 0:
    case 4:
        wp6_set8(1, number);
        wp6_set8(23, g->sub == 4);
        wp6.tk->length = wp6_text_field(&name, 2, 20);  // the name's length goes with the record
        return wp6_emit(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
    case 2:
    case 8:
        wp6_set8(5, number);
        wp6_text_field(&name, 6, 20);
        wp6_set8(27, g->sub == 8);
        return wp6_emit(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
    case 10:
        wp6_set8(0, number);
        wp6_text_field(&name, 1, 20);
        return wp6_emit(TK_GROUP_STYLE, TK_STYLE_OPEN, sizeof(OpenStyle));
    case 1:
    case 3:
    case 5:
    case 9:
    case 11: return wp6_emit(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
    default: return ST_OK;
    }
}

// Style groups: the document style's codes (character "!") repeat the initial codes and are passed
// over; the styles the export side was given are marked with their tokens, their codes converted.
Status wp6_style_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    Status s = ST_OK;
    if (g->sub == 10) {
        Wp6Cursor c = wp6_fixed(g);
        wp6_skip(&c, 2);
        uint8_t ch = wp6_u8(&c);
        if (st->style_open < 255) ++st->style_open;
        if (ch == '!' && !(st->mode & WP6M_SUPPRESS) && st->nesting_depth == 0) {
            st->mode |= WP6M_SUPPRESS;
            st->suppress_level = st->style_open;
            return ST_OK;
        }
    } else if (g->sub == 11) {
        if ((st->mode & WP6M_SUPPRESS) && st->style_open <= st->suppress_level) {
            st->mode &= (uint16_t)~WP6M_SUPPRESS;
            if (st->style_open) --st->style_open;
            return ST_OK;
        }
        if (st->style_open) --st->style_open;
    }
    if ((st->mode & WP6M_SUPPRESS) || st->defining || !wp6_export_has(DRV_STYLES)) return ST_OK;
    // Opening groups name their style; a closing group belongs to the newest open one.
    bool opens = g->sub == 0 || g->sub == 2 || g->sub == 4 || g->sub == 8 || g->sub == 10;
    int index = -1;
    if (opens) {
        index = find_style(wp6_first_id(g));
        if (index < 0) return ST_OK;
        if (g->sub == 0 || g->sub == 4 || g->sub == 10) {
            if (st->style_stack_depth >= WP6_MAX_STYLE_DEPTH) return ST_TOO_DEEP;
            st->style_stack[st->style_stack_depth++] = (uint8_t)index;
        }
    } else if (g->sub == 1 || g->sub == 5 || g->sub == 3 || g->sub == 9 || g->sub == 11) {
        if (st->style_stack_depth == 0) return ST_OK;
        index = st->style_stack[st->style_stack_depth - 1];
        if (g->sub != 1 && g->sub != 5) --st->style_stack_depth;
    } else {
        return ST_OK;
    }
    s = style_token(g, index);
    return s;
}
