// wordperfect5_export.cpp - WordPerfect 5.x export: entry point, token dispatch, text, single-byte
// and fixed-length functions, merge codes, box text, double-byte items, markers and the file's end.
#include "wordperfect5_export.h"

#include "loss_report.h"

// ---- text and characters ------------------------------------------------------------------------

// Double-byte text is written as pairs outside index, comment and box-text groups and overlays.
static bool dbcs_text_here()
{
    Wp5ExportState* st = wp5out.st;
    return wp5out_is_dbcs() && !st->overlay_open &&
           (st->open_groups & (WP5OUT_OPEN_TOA | WP5OUT_OPEN_COMMENT | WP5OUT_OPEN_BOXTEXT)) == 0;
}

static void write_text()
{
    Wp5ExportState* st = wp5out.st;
    TokenRecord* tk = wp5out_token();
    // The bound keeps the run within the buffer below, which has room for two bytes per character.
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    bool pairs = dbcs_text_here();
    // Most of the work is avoided when no byte needs changing: neither pairs nor a '~' that a
    // merge command may have claimed.
    if (!pairs && !__builtin_memchr(tk->data, '~', n)) {  // the run as it is
        wp5out_bytes(tk->data, n);
        return;
    }
    uint8_t out[2 * TK_TEXT_MAX];
    uint32_t k = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = tk->data[i];
        // A space stays a single byte even among pairs. A '~' among pairs goes out as itself and
        // leaves tilde_char waiting.
        if (pairs && b != ' ') {
            out[k++] = 0x21;  // one literal single-byte character follows
            out[k++] = b;
        } else if (b == '~') {
            // tilde_char is set by write_merge and serves for one '~', which may come in a later
            // token; after that '~' is plain again.
            out[k++] = st->tilde_char;
            st->tilde_char = '~';
        } else {
            out[k++] = b;
        }
    }
    wp5out_bytes(out, k);
}

// The pair of the double-byte edition for a neutral character, or false when it has none.
static bool dbcs_pair(uint8_t set, uint8_t number, uint8_t* first, uint8_t* second)
{
    uint16_t enc = wp5out.st->dbcs_encoding;
    if (enc == WP5_DBCS_ENC_128) {
        // Set 11 holds row 1 of the grid below 94; its half-width katakana stay extended characters.
        if (set == 11 && number < 94) {
            *first = 0x22;
            *second = (uint8_t)(number + 0x21);
            return true;
        }
        if (set >= 36 && set <= 81 && number <= 187) {
            // Each set covers two rows of 94. Set 36 with number 0 gives 0x23 0x21; number 94
            // passes 0x7E, so it moves to the next row, 0x24 0x21.
            unsigned f = 2u * set - 37u, s = number + 0x21u;
            if (s > 0x7E) f += 1, s -= 94;
            *first = (uint8_t)f;
            *second = (uint8_t)s;
            return true;
        }
        return false;
    }
    if (enc == WP5_DBCS_ENC_129) {
        if (set < 83 || set > 129 || number >= 188) return false;
        // Two rows per set again, counted from set 83: its number 94 is row 1, giving 0x23 0x21.
        unsigned r = 2u * (set - 83u) + number / 94u;
        // Row 0x5C is the last one, as its first byte is then 0x7E.
        if (r > 0x5C) return false;
        *first = (uint8_t)(r + 0x22);
        *second = (uint8_t)(number % 94u + 0x21);
        return true;
    }
    if (enc == WP5_DBCS_ENC_130 || enc == WP5_DBCS_ENC_131) {
        // The base is the lowest set times 256, so that v counts from 0 at the start of the range.
        uint16_t base = enc == WP5_DBCS_ENC_130 ? 0x8200 : 0xA500;
        uint8_t low = enc == WP5_DBCS_ENC_130 ? 130 : 165, high = enc == WP5_DBCS_ENC_130 ? 163 : 198;
        if (set < low || set > high) return false;
        uint16_t v = (uint16_t)(set * 256u + number - base);
        // Takes one off for each full set, because a set counts 255 characters and not 256. Number
        // 0 of the second set is 256, then 255: row 2, place 67, written 0x24 0x64.
        v = (uint16_t)(v - (v >> 8));
        if (v / 94u > 0x5C) return false;
        *first = (uint8_t)(v / 94u + 0x22);
        *second = (uint8_t)(v % 94u + 0x21);
        return true;
    }
    return false;
}

void wp5out_write_ext_char(uint8_t number, uint8_t set)
{
    uint8_t a, b;
    // A character without a pair falls through to the form with number and set, so a double-byte
    // file can hold both.
    if (dbcs_text_here() && dbcs_pair(set, number, &a, &b)) {
        wp5out_byte(a);
        wp5out_byte(b);
        // Tells dispatch_token not to add the closing 0xC0: a pair is complete in two bytes, while
        // the form below still needs it.
        wp5out.st->handled = 1;
        return;
    }
    wp5out_byte(0xC0);
    wp5out_byte(number);
    wp5out_byte(set);
}

// ---- single-byte and fixed-length functions ----------------------------------------------------------

static void write_single(uint8_t code)
{
    Wp5ExportState* st = wp5out.st;
    if (code == TK_HYPHENATION_OFF || code == TK_HYPHENATION_ON) st->seen_flags |= WP5OUT_SEEN_HYPHENATION;
    // Blank lines owed after the paragraph, counted by write_marker, are written just before the
    // return that ends it. The count is cleared even if a write fails.
    if (code == TK_HARD_RETURN) {
        for (; st->pending_returns && wp5out_ok(); --st->pending_returns) wp5out_byte(TK_HARD_RETURN);
        st->pending_returns = 0;
    }
    if (code == TK_TAB_CHAR) {
        // The file has no plain tab character (readers skip the byte 9): a left tab stands for it.
        if (st->open_groups & WP5OUT_OPEN_COMMENT) return;
        // The closing byte is written here as well, because dispatch_token adds none after
        // write_single.
        wp5out_byte(0xC1);
        wp5out_byte(TAB_LEFT);
        wp5out_word(wp5out_is_50() ? 10 : 0);
        wp5out_word(0);
        wp5out_word(0);
        wp5out_byte(0xC1);
        return;
    }
    // 5.1 takes justification as a group; for 5.0 the single-byte code goes out below. The group
    // length of 6 is the two data bytes plus the four bytes of its tail.
    if ((code == TK_JUSTIFY_ON || code == TK_JUSTIFY_OFF) && !wp5out_is_50()) {
        wp5out_group_head(0xD0, TK_PAGEFMT_JUSTIFY, 6);
        wp5out_byte(1);
        wp5out_byte(code == TK_JUSTIFY_ON ? 1 : 0);
        wp5out_group_tail(TK_PAGEFMT_JUSTIFY, 6);
        wp5out_byte(0xD0);
        return;
    }
    wp5out_byte(code);
}

// One column is 120 units, ten to the inch: 1800 gives 15.
static int16_t column_of(int16_t position) { return (int16_t)(position / 120); }

// Writes the code and its data but not the closing code, which dispatch_token adds unless handled
// is set. Cases that return have written something; those that break have written nothing.
static void write_fixed(uint8_t code)
{
    Wp5ExportState* st = wp5out.st;
    const uint8_t* d = wp5out_data();
    // Inside a comment or caption, indents and block protection are left out; tabs are left out of
    // comments only.
    bool aside = (st->open_groups & (WP5OUT_OPEN_COMMENT | WP5OUT_OPEN_CAPTION)) != 0;
    switch (code) {
    case TK_EXT_CHAR: wp5out_write_ext_char(d[0], d[1]); return;
    case TK_TAB: {
        if (st->open_groups & WP5OUT_OPEN_COMMENT) break;
        int16_t a = (int16_t)wp5out_get16(1), b = (int16_t)wp5out_get16(3);
        wp5out_byte(0xC1);
        wp5out_byte(d[0]);
        // For 5.0 the first word is a fixed 10 instead of the position; the column number at the
        // end is written for both.
        wp5out_word(wp5out_is_50() ? 10 : (uint16_t)a);
        wp5out_word((uint16_t)b);
        wp5out_word((uint16_t)column_of(a));
        return;
    }
    case TK_INDENT: {
        if (aside) break;
        int16_t a = (int16_t)wp5out_get16(1), b = (int16_t)wp5out_get16(3);
        // 5.0 gets this distance in columns and 5.1 in 1/1200 inch, and the value is used twice.
        uint16_t first = wp5out_is_50() ? (uint16_t)column_of(a) : (uint16_t)a;
        wp5out_byte(0xC2);
        wp5out_byte(d[0]);
        wp5out_word(0);
        wp5out_word(first);
        wp5out_word((uint16_t)b);
        wp5out_word(first);
        return;
    }
    case TK_ATTR_ON:
    case TK_ATTR_OFF:
        wp5out_byte(code);
        // Attribute numbers past the last one accepted here are written as small caps. Start and
        // end pass through the same test, so they still match.
        wp5out_byte(d[0] > ATTR_REVERSE_VIDEO ? (uint8_t)ATTR_SMALL_CAPS : d[0]);
        return;
    case TK_BLOCK_PROTECT:
        if (aside) break;
        wp5out_byte(0xC5);
        wp5out_byte(d[0]);
        wp5out_word(wp5out_get16(1));
        return;
    case TK_END_INDENT:
        if (aside) break;
        wp5out_byte(0xC6);
        // The margins come from the export state, not from the token: right first, then left.
        wp5out_word(st->right_margin);
        wp5out_word(st->left_margin);
        return;
    case TK_HYPH_ALT_CHAR:
        wp5out_byte(0xC7);
        wp5out_byte(d[0]);
        wp5out_word(wp5out_get16(1));
        wp5out_word(wp5out_get16(3));
        return;
    default: break;
    }
    st->handled = 1;  // nothing written, so no closing code either
}

// ---- merge codes, box text, double-byte items, markers ------------------------------------------------

// The 5.0 control character of a merge command, and what stands for the '~' ending its argument.
struct MergeCode50 {
    // Sub-code of the merge token, compared as a character.
    uint8_t command;
    uint8_t control;
    uint8_t tilde;  // 0: '~' stays
};
// Where the last value is set, the end of the argument has a code of its own: 'E' writes 16, and
// the next '~' of the text becomes 16 too.
static const MergeCode50 MERGE_50[] = {
    {'(', 7, 7}, {'.', 4, 0}, {'1', 18, 0}, {'4', 5, 0}, {'6', 6, '^'}, {'>', 3, 0}, {'C', 22, 0},
    {'E', 16, 16}, {'H', 14, 0}, {'O', 20, 0}, {'P', 15, 15}, {'Q', 17, 0}, {'U', 21, 0}, {'Y', 19, 19},
};

static void write_merge(uint8_t sub)
{
    if (wp5out_is_50()) {
        // A command without a row writes nothing for 5.0.
        for (const MergeCode50& m : MERGE_50)
            if (m.command == sub) {
                wp5out_byte(m.control);
                if (m.tilde) wp5out.st->tilde_char = m.tilde;
            }
        return;
    }
    // The length counts the data and the four bytes of the tail; the end of a record has one extra
    // word of data.
    uint16_t length = sub == TK_MERGE_END_RECORD ? 6 : 4;
    wp5out_group_head(0xDE, sub, length);
    if (sub == TK_MERGE_END_RECORD) wp5out_word(0);
    wp5out_group_tail(sub, length);
    wp5out_byte(0xDE);
}

static void write_box_text(uint8_t sub)
{
    if (wp5out_is_50()) return;
    // The same token opens and closes the bracket, so the open state decides. The closing 0xDF
    // belongs to the second one.
    if (wp5out_bracket_open(WP5OUT_BRACKET_BOXTEXT)) {
        wp5out_close_bracket(WP5OUT_BRACKET_BOXTEXT);
        wp5out_byte(0xDF);
        return;
    }
    wp5out_open_bracket(WP5OUT_BRACKET_BOXTEXT, 0xDF, sub);
    for (uint32_t i = 0; i < 8; i += 2) wp5out_word(wp5out_get16(i));
}

static void write_dbcs_item(uint8_t sub)
{
    const uint8_t* d = wp5out_data();
    switch (sub) {
    case TK_DBCS_SUB0: wp5out_group_head(0xE0, sub, 4); wp5out_group_tail(sub, 4); break;
    case TK_DBCS_OVERLAY:
        // Also a token that both opens and closes: the break leads to the closing 0xE0, while
        // opening returns without it.
        if (wp5out_bracket_open(WP5OUT_BRACKET_OVERLAY)) {
            wp5out_close_bracket(WP5OUT_BRACKET_OVERLAY);
            break;
        }
        wp5out_open_bracket(WP5OUT_BRACKET_OVERLAY, 0xE0, sub);
        for (uint32_t i = 0; i < 16; i += 2) wp5out_word(wp5out_get16(i));
        return;  // the closing token writes the trailer
    case TK_DBCS_SUB2:
        // 12 bytes of data and 4 of tail make the 16.
        wp5out_group_head(0xE0, sub, 16);
        wp5out_zeros(6);
        wp5out_byte(d[0]);
        wp5out_word(wp5out_get16(1));
        wp5out_word(wp5out_get16(3));
        wp5out_byte(d[5]);
        wp5out_group_tail(sub, 16);
        break;
    case TK_DBCS_SETTING:
        wp5out_group_head(0xE0, sub, 6);
        wp5out_byte(0);
        wp5out_byte(d[0]);
        wp5out_group_tail(sub, 6);
        break;
    case TK_DBCS_SUB4:
        // With 0 in the first byte the item becomes an ordinary line-height group. It writes its
        // own 0xD0 and returns, as the 0xE0 below would not match it.
        if (d[0] == 0) {
            wp5out_group_head(0xD0, TK_PAGEFMT_LINE_HEIGHT, 8);
            wp5out_word(0);
            wp5out_word(wp5out_get16(1));
            wp5out_group_tail(TK_PAGEFMT_LINE_HEIGHT, 8);
            wp5out_byte(0xD0);
            return;
        }
        wp5out_group_head(0xE0, sub, 14);
        wp5out_zeros(5);
        wp5out_byte(d[0]);
        wp5out_word(wp5out_get16(1));
        wp5out_word(wp5out_get16(3));
        wp5out_group_tail(sub, 14);
        break;
    default: return;
    }
    wp5out_byte(0xE0);
}

static void write_marker(uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    if (sub == TK_MARK_PARA_SPACING) {
        // Space before the paragraph becomes blank lines of 200 units, rounded down: 500 gives
        // two. They are written at once, while the space after is kept for write_single to put
        // before the next hard return.
        for (uint16_t n = (uint16_t)(wp5out_get16(0) / 200); n && wp5out_ok(); --n) wp5out_byte(TK_HARD_RETURN);
        st->pending_returns = (uint16_t)(wp5out_get16(2) / 200);
        return;
    }
    // A caption needs an open box with a place reserved for its length; without them the marker
    // does nothing.
    if (sub != TK_MARK_CAPTION || !st->box_depth || st->caption_position == WP5OUT_NO_CAPTION) return;
    // The first marker starts the caption and the second ends it.
    if (!(st->open_groups & WP5OUT_OPEN_CAPTION)) {
        st->open_groups |= WP5OUT_OPEN_CAPTION;
        return;
    }
    uint32_t here = wp5out_tell();
    // Length of the caption without its own two-byte length word: from 100 to 152 it is 50. It is
    // 0 if nothing was written after the word.
    uint32_t n = here >= st->caption_position + 2 ? here - st->caption_position - 2 : 0;
    HostFile* f = wp5out_destination_file(wp5out_destination());
    // The length is known only now, so it is written back into whichever file currently receives
    // the box, capped at the largest word.
    if (f && wp5out_ok()) wp5out_check(wp5out.poke_word(f, st->caption_position, (uint16_t)(n > 0xFFFF ? 0xFFFF : n)));
    st->open_groups &= (uint8_t)~WP5OUT_OPEN_CAPTION;
    st->caption_position = WP5OUT_NO_CAPTION;  // a box has one caption
}

// ---- dispatch --------------------------------------------------------------------------------------

// Text, a character or an overstrike: what a reader would miss when the token is left out.
static bool carries_text(const TokenRecord* tk)
{
    return (tk->code == TK_TEXT && tk->length) || tk->code == TK_EXT_CHAR ||
           (tk->code == TK_GROUP_DISP && tk->sub_code == TK_DISP_OVERSTRIKE);
}

static bool record_is_zero(const uint8_t* d, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (d[i]) return false;
    return true;
}

// Watermarks, hidden text and cells beyond the last column are dropped whole.
static bool dropped(const TokenRecord* tk)
{
    Wp5ExportState* st = wp5out.st;
    // The tokens that start or end a drop are all groups from TK_GROUP_HF on.
    if (tk->code >= TK_GROUP_HF) {
        if (tk->code == TK_GROUP_HF && (tk->sub_code == TK_HF_WATERMARK_A || tk->sub_code == TK_HF_WATERMARK_B)) {
            // The same token starts and ends a watermark, so the flag is flipped each time.
            st->drop_flags ^= WP5OUT_DROP_WATERMARK;
            return true;
        }
        if (tk->code == TK_GROUP_MARK && tk->sub_code == TK_MARK_HIDDEN) {
            if (tk->data[0] & HIDDEN_OFF) st->drop_flags &= (uint8_t)~WP5OUT_DROP_HIDDEN;
            else st->drop_flags |= WP5OUT_DROP_HIDDEN;
            return true;
        }
        // 5.0 has no equation boxes, and their source is no text of the document: left out whole.
        if (tk->code == TK_GROUP_BOX && tk->sub_code == TK_BOX_EQUATION && wp5out_is_50()) {
            // A record of zeros is the closing token of the equation box.
            if (record_is_zero(tk->data, sizeof(BoxRecord))) {
                st->drop_flags &= (uint8_t)~WP5OUT_DROP_EQUATION;
            } else {
                // The box is reported when the drop starts, so its contents add no further
                // reports.
                if (!(st->drop_flags & WP5OUT_DROP_EQUATION))
                    report_loss(wp5out.cc, ST_LEFT_OUT, 1, "equation boxes (5.0 has none)");
                st->drop_flags |= WP5OUT_DROP_EQUATION;
            }
            return true;
        }
        // The sub-codes 1 to 3 end the drop of a cell. The token itself is not dropped here: it
        // goes on to the tests below and is written if no other drop is active.
        if ((tk->code == TK_GROUP_TABLE || tk->code == TK_GROUP_TABLEPG) && tk->sub_code >= 1 && tk->sub_code <= 3)
            st->drop_flags &= (uint8_t)~WP5OUT_DROP_CELL;
        // The second style token ends the drop that dispatch_token began with the first one.
        if (tk->code == TK_GROUP_DOC && tk->sub_code == TK_DOC_STYLE_DEF && (st->drop_flags & WP5OUT_DROP_STYLE)) {
            st->drop_flags &= (uint8_t)~WP5OUT_DROP_STYLE;
            return true;
        }
    }
    if (st->drop_flags & WP5OUT_DROP_EQUATION) return true;  // reported once at the box
    uint8_t why = st->drop_flags & (WP5OUT_DROP_WATERMARK | WP5OUT_DROP_HIDDEN | WP5OUT_DROP_CELL | WP5OUT_DROP_STYLE);
    if (!why) return false;
    // Only tokens with something to read count as a loss; codes inside the dropped part go without
    // a report.
    if (carries_text(tk))
        report_loss(wp5out.cc, ST_LEFT_OUT, 1,
                    (why & WP5OUT_DROP_WATERMARK) ? "runs of watermark text"
                    : (why & WP5OUT_DROP_HIDDEN)  ? "runs of hidden text"
                    : (why & WP5OUT_DROP_CELL)    ? "runs of text in table cells past the 32nd column"
                                                  : "runs of text in style definitions left out");
    return true;
}

// Notes and boxes may nest: inside one, a token of the kind with a record opens another, one with
// an empty record (as importers put the closing token) closes the innermost.
static bool closes_nested(uint8_t kind, uint32_t record_size)
{
    // The kind must be open as well: an empty record with nothing open is no closing token.
    return wp5out_bracket_open(kind) && record_is_zero(wp5out_data(), record_size);
}

// True when the token closes a bracket that is open: such tokens are written even when the
// brackets are full, so that every bracket ends.
static bool closes_bracket(const TokenRecord* tk)
{
    Wp5ExportState* st = wp5out.st;
    switch (tk->code) {
    case TK_GROUP_AUX: return tk->sub_code == TK_AUX_BRACKET && wp5out_bracket_open(WP5OUT_BRACKET_AUX);
    case TK_GROUP_HF: return tk->sub_code <= TK_HF_FOOTER_B && wp5out_bracket_open(WP5OUT_BRACKET_HF);
    case TK_GROUP_NOTE:
        // Notes and boxes need the record test because they nest. The other kinds toggle, so for
        // them it is enough that the bracket is open.
        return tk->sub_code <= TK_NOTE_ENDNOTE && closes_nested(WP5OUT_BRACKET_NOTE, sizeof(NoteRecord));
    case TK_GROUP_GEN: return tk->sub_code == TK_GEN_TOA_ENTRY && wp5out_bracket_open(WP5OUT_BRACKET_TOA);
    case TK_GROUP_MISC: return tk->sub_code == TK_MISC_COMMENT && wp5out_bracket_open(WP5OUT_BRACKET_COMMENT);
    case TK_GROUP_BOX: return tk->sub_code <= TK_BOX_VLINE && closes_nested(WP5OUT_BRACKET_BOX, sizeof(BoxRecord));
    case TK_GROUP_BOXTEXT: return wp5out_bracket_open(WP5OUT_BRACKET_BOXTEXT);
    case TK_GROUP_DBCS: return tk->sub_code == TK_DBCS_OVERLAY && wp5out_bracket_open(WP5OUT_BRACKET_OVERLAY);
    case TK_GROUP_MARK: return tk->sub_code == TK_MARK_CAPTION && (st->open_groups & WP5OUT_OPEN_CAPTION);
    // Document-level tokens pass whatever the state of the brackets.
    case TK_GROUP_DOC: return true;
    default: return false;
    }
}

static bool opens_bracket(const TokenRecord* tk)
{
    switch (tk->code) {
    case TK_GROUP_AUX: return tk->sub_code == TK_AUX_BRACKET;
    case TK_GROUP_HF: return tk->sub_code <= TK_HF_FOOTER_B;
    case TK_GROUP_NOTE: return tk->sub_code <= TK_NOTE_ENDNOTE;
    // An entry that begins with a space opens nothing.
    case TK_GROUP_GEN: return tk->sub_code == TK_GEN_TOA_ENTRY && tk->data[0] != ' ';
    case TK_GROUP_MISC: return tk->sub_code == TK_MISC_COMMENT;
    case TK_GROUP_BOX: return tk->sub_code <= TK_BOX_VLINE;
    case TK_GROUP_BOXTEXT: return true;
    case TK_GROUP_DBCS: return tk->sub_code == TK_DBCS_OVERLAY;
    default: return false;
    }
}

// Once the open brackets are as long as their length words allow, or nested as deep as the writer
// keeps, the tokens inside them are left out; the closing tokens still come through.
static bool cut(const TokenRecord* tk)
{
    Wp5ExportState* st = wp5out.st;
    // Stops one short of the maximum depth, or when the open brackets have grown past the limit
    // for their length.
    bool full = st->bracket_count >= WP5OUT_MAX_BRACKETS - 1 ||
                (st->bracket_count && wp5out_open_size() > WP5OUT_BRACKET_LIMIT);
    // While something is left out, its notes and boxes are only counted: a filled record adds one
    // and an empty one takes one off. At 0 the omitted bracket has ended, and its own closing
    // token is swallowed too.
    if (st->dropped_depth) {
        if (carries_text(tk)) report_loss(wp5out.cc, ST_LEFT_OUT, 1, "runs of text in groups nested deeper or longer than the file holds");
        // Inside a bracket left out: its nested kind's empty token closes it.
        bool nested = tk->code == TK_GROUP_NOTE || tk->code == TK_GROUP_BOX;
        if (nested && record_is_zero(tk->data, tk->code == TK_GROUP_BOX ? sizeof(BoxRecord) : sizeof(NoteRecord)))
            --st->dropped_depth;
        else if (nested)
            ++st->dropped_depth;
        return true;
    }
    // Closing tokens get through a full stack; holding them back would leave the brackets open.
    if (!full || closes_bracket(tk)) return false;
    if (carries_text(tk)) report_loss(wp5out.cc, ST_LEFT_OUT, 1, "runs of text in groups nested deeper or longer than the file holds");
    // Counting starts for notes and boxes alone, as these are the kinds whose end an empty record
    // marks.
    if ((tk->code == TK_GROUP_NOTE || tk->code == TK_GROUP_BOX) && opens_bracket(tk)) ++st->dropped_depth;
    return true;
}

// Whether wp5out_prefix_step has nothing to do for a token: one that is not document-level, outside
// the initial codes and style definitions, once the prefix is written or the body's streams are
// settled.
static bool prefix_settled(uint8_t code)
{
    const Wp5ExportState* st = wp5out.st;
    uint8_t f = st->prefix_flags;
    return code != TK_GROUP_DOC && !(f & (WP5OUT_IN_INITIAL | WP5OUT_IN_STYLE)) &&
           (!(f & WP5OUT_PREFIX_PENDING) || ((f & WP5OUT_BODY_STREAMS) && st->body_checked));
}

static Status dispatch_token(ConvControl* cc)
{
    // The shared pointers are set on each call, as the helpers work through wp5out and not through
    // cc.
    wp5out.cc = cc;
    wp5out.st = (Wp5ExportState*)cc->export_state;
    Wp5ExportState* st = wp5out.st;
    TokenRecord* tk = cc->token;
    // After an error no more tokens are written; the first bad status is returned again each time.
    if (!wp5out_ok()) return st->status;
    // Comes before the prefix step, so that a dropped token has no effect on the prefix.
    if (dropped(tk)) return ST_OK;
    if (!wp5out_no_prefix() && !prefix_settled(tk->code)) {
        Status s = wp5out_prefix_step(tk->code);
        if (status_low(s) != ST_OK) return s;
        st = wp5out.st;
    } else if (tk->code == TK_GROUP_DOC) {
        // Without a prefix there is nowhere to keep the document-level records.
        if (tk->sub_code == TK_DOC_STYLE_DEF) {
            // Drops everything up to the next style token, where dropped() clears the flag.
            st->drop_flags |= WP5OUT_DROP_STYLE;
            report_loss(cc, ST_LEFT_OUT, 1, "style definitions (a file without a prefix holds none)");
        }
        if (tk->sub_code == TK_DOC_PICTURE || tk->sub_code == TK_DOC_OBJECT)
            report_loss(cc, ST_LEFT_OUT, 1, "pictures and objects (a file without a prefix holds none)");
        if (tk->sub_code == TK_DOC_PICTURE) {
            // Copied out instead of cast, since the token's bytes need not be aligned for the
            // structure.
            PictureStreamRef ref;
            __builtin_memcpy(&ref, tk->data, sizeof ref);
            // The picture is not kept, but its stream still has to be given up: the converter is
            // called with PICTURE_RELEASE and no destination.
            if (ref.handle_var)
                wp5out.convert_picture(cc, ref.handle_var, ref.format, FMT_PIC_WPG1, PICTURE_RELEASE, nullptr);
        }
        if (tk->sub_code == TK_DOC_OBJECT) {
            ObjectStreamRef ref;
            __builtin_memcpy(&ref, tk->data, sizeof ref);
            // The object's stream is closed here, as nothing later in this path takes it.
            if (ref.handle_var) wp5out.close_file(ref.handle_var);
        }
        return ST_OK;
    }
    if (tk->code != TK_GROUP_DOC && !cut(tk)) {
        uint8_t code = tk->code;
        // Both are noted before anything is written, because the token itself may open or close a
        // comment.
        bool comment = (st->open_groups & WP5OUT_OPEN_COMMENT) != 0;
        bool caption = (st->open_groups & WP5OUT_OPEN_CAPTION) != 0;
        if (code == TK_TEXT) {
            write_text();
        } else if (code < TK_EXT_CHAR) {
            // 14 is never a token: written, it would be a 5.0 merge code.
            if ((token_is_control(code) && code != TK_CTRL_0E) || token_is_single_byte(code)) write_single(code);
        } else if (code <= TK_HYPH_ALT_CHAR) {
            // Cleared first, so that a value left by an earlier token cannot suppress this closing
            // code.
            st->handled = 0;
            write_fixed(code);
            if (!st->handled) wp5out_byte(code);
        } else if (code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_TABLEPG) {
            // Inside a comment the comment's own token is the one group let through here;
            // otherwise it could not be closed.
            bool is_comment = code == TK_GROUP_MISC && tk->sub_code == TK_MISC_COMMENT;
            if ((!comment || is_comment) && !caption) {
                st->handled = 0;
                wp5out_group(code, tk->sub_code);
                if (!st->handled) wp5out_byte(code);
            }
        } else if (code == TK_GROUP_MERGE || code == TK_GROUP_BOXTEXT) {
            if (!comment && !caption) code == TK_GROUP_MERGE ? write_merge(tk->sub_code) : write_box_text(tk->sub_code);
        } else if (code == TK_GROUP_DBCS) {
            write_dbcs_item(tk->sub_code);
        } else if (code == TK_GROUP_MARK) {
            // Not held back by an open caption, since the caption's end arrives as a marker.
            if (!comment) write_marker(tk->sub_code);
        }
    }
    // Writing to the packets lasts for one token; the next one starts without it.
    st->prefix_flags &= (uint8_t)~WP5OUT_TO_PACKETS;
    return st->status;
}

// ---- the end of the conversion ---------------------------------------------------------------------

static Status finish_export(ConvControl* cc)
{
    wp5out.cc = cc;
    wp5out.st = (Wp5ExportState*)cc->export_state;
    Wp5ExportState* st = wp5out.st;
    // There is no state if the allocation in XlatDrvrInitTo failed, and then there is nothing to
    // finish or free.
    if (!st) return ST_OK;
    // Drops and redirections that the text left active must not affect the closing codes written
    // below.
    st->drop_flags = 0;
    st->prefix_flags &= (uint8_t)~WP5OUT_TO_PACKETS;
    st->misc_flags &= (uint8_t)~WP5OUT_TO_TYPEFACES;
    // Brackets and packets the token stream left open are closed, so that the file's groups are whole.
    if (wp5out_ok()) wp5out_end_open_packets();
    // Must come before the body is copied or the output flushed, or the lengths and trailers would
    // be missing from the file.
    if (wp5out_ok()) wp5out_close_all_brackets();
    if (st->prefix_flags & WP5OUT_BODY_STREAMS) {
        st->prefix_flags &= (uint8_t)~WP5OUT_BODY_STREAMS;
        // When the body is not finished directly, the file is put together here: prefix, pictures,
        // document offset, then the body kept in its own stream. The offset is filled in after the
        // parts that stand before the text.
        if (!wp5out_finish_direct_body()) {
            if (!wp5out_no_prefix() && wp5out_ok()) {
                wp5out_write_prefix();
                wp5out_append_pictures();
                wp5out_patch_document_offset();
            }
            // The body is copied even when the file has no prefix.
            if (wp5out_ok()) wp5out_copy_stream(st->body, cc->output);
        }
    } else if ((st->prefix_flags & WP5OUT_PREFIX_PENDING) && !wp5out_no_prefix() && wp5out_ok()) {
        wp5out_write_prefix();
        wp5out_append_pictures();
        wp5out_patch_document_offset();
    }
    wp5out_restore_body_stream();  // the output is never closed as the body stream
    if (wp5out_ok()) wp5out_check(wp5out.flush_file(cc->output));
    // Closed only after the body has been copied. Streams that were not opened are null and are
    // skipped.
    HostFile** streams[] = {&st->packets, &st->pictures, &st->body, &st->objects, &st->typefaces};
    for (HostFile** s : streams)
        if (*s) wp5out.close_file(s);
    // Taken before the state is released below; the counts for the loss reports are read before
    // that too.
    Status status = st->status;
    // What was left out is reported; the document itself is whole, so the conversion succeeds.
    if (st->pictures_failed)
        report_loss(cc, ST_OBJECT_FAILED, st->pictures_failed, "pictures that could not be converted to WordPerfect graphics, left out");
    if (st->pictures_late)
        report_loss(cc, ST_OBJECT_FAILED, st->pictures_late, "pictures that came after the text began or past the 256 a file holds, left out");
    if (st->objects_late)
        report_loss(cc, ST_OBJECT_FAILED, st->objects_late, "embedded objects that came after the text began, left out");
    wp5out.release(&cc->export_state);
    wp5out.st = nullptr;
    return status;
}

// ---- entry point -----------------------------------------------------------------------------------

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    wp5out.cc = cc;
    // The helpers reach the host through these copies, so all are set before
    // wp5out_buffer_services and before the first write.
    wp5out.write_byte = sv->write_byte;
    wp5out.write_word_lsb = sv->write_word_lsb;
    wp5out.write_block = sv->write_block;
    wp5out.read_byte = sv->read_byte;
    wp5out.read_dword_lsb = sv->read_dword_lsb;
    wp5out.tell = sv->tell;
    wp5out.seek = sv->seek;
    wp5out.poke_word = sv->poke_word;
    wp5out.open_file = sv->open_file;
    wp5out.close_file = sv->close_file;
    wp5out.convert_picture = sv->convert_picture;
    wp5out.allocate = sv->allocate;
    wp5out.release = sv->release;
    wp5out.flush_file = sv->flush_file;
    wp5out.copy_file = sv->copy_file;
    wp5out.file_length = sv->file_length;
    wp5out_buffer_services();
    DriverRecord* me = cc->export_driver;
    me->main_callback = dispatch_token;
    me->terminate_callback = finish_export;
    me->driver_flags |= DRV_PICTURES | DRV_STYLES;
    // 5.0 does not announce support for embedded objects.
    if (me->format_code != FMT_WP50) me->driver_flags |= DRV_OBJECTS;
    Status s = wp5out.allocate(&cc->export_state, sizeof(Wp5ExportState));
    if (status_low(s) != ST_OK) return s;
    Wp5ExportState* st = wp5out.st = (Wp5ExportState*)cc->export_state;
    // The double-byte edition is 5.1 with another encoding: the format code is changed to plain
    // 5.1 and the difference lives on in dbcs_encoding and the driver flag. The code page must be
    // read as part of this step, while the edition can still be told apart.
    if (me->format_code == FMT_WP51_DBCS) {
        switch (me->code_page) {
        case 934: st->dbcs_encoding = WP5_DBCS_ENC_129; break;
        case 936: st->dbcs_encoding = WP5_DBCS_ENC_130; break;
        case 938: st->dbcs_encoding = WP5_DBCS_ENC_131; break;
        // Other code pages, including one not set, get this encoding.
        default: st->dbcs_encoding = WP5_DBCS_ENC_128; break;
        }
        me->format_code = FMT_WP51;
        me->driver_flags |= DRV_DBCS;
    }
    // One inch on each side until the document sets its own margins.
    st->left_margin = st->right_margin = 1200;
    // No prefix has been written yet; dispatch_token or finish_export will see to it.
    st->prefix_flags = WP5OUT_PREFIX_PENDING;
    // A plain '~' until a 5.0 merge command asks for another byte.
    st->tilde_char = '~';
    st->binding_words[0] = 124;
    st->binding_words[1] = 120;
    st->object_bytes = 6;
    return ST_OK;
}
