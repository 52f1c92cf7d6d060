// jis_wordstream_import.cpp - import filter for the JIS word-stream document: the driver, the
// header's page setup, and the pending character with its attribute changes and line starts.
#include "jis_wordstream_import.h"

#include "buffered_reader.h"

#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats.h"
#include "refusal.h"
#include "token_records_def.h"
#include "token_records_page.h"
#include "token_records_text.h"
#include "sjis_letters.h"

void jws_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

uint16_t jis_to_neutral(ConvControl* cc, uint16_t word)
{
    return sjis_char_in(cc, jis_to_sjis(word));
}

// ---- the input, read a block at a time ------------------------------------------------------------

static BufferedReader jws_in;

// The input functions share the one static reader jws_in, so two imports cannot run at the same
// time. A failed read gives 0 and leaves its status through ccb_keep, so a caller that must tell a
// real zero from a failure has to look at the status.
uint8_t jws_in_byte(ConvControl* cc)
{
    uint8_t b = 0;
    ccb_keep(cc, br_get(&jws_in, &b));
    return b;
}

uint16_t jws_in_word(ConvControl* cc)
{
    const uint8_t* p;
    // The direct path needs both bytes in the current block. A word split across two blocks, or
    // cut off by the end of the file, goes through br_get_word_lsb instead. Both read the low byte
    // first: 41 00 gives 0x0041.
    if (br_peek(&jws_in, &p) >= 2) {  // both bytes in the block: no call
        br_take(&jws_in, 2);
        return (uint16_t)(p[0] | p[1] << 8);
    }
    uint16_t w = 0;
    ccb_keep(cc, br_get_word_lsb(&jws_in, &w));
    return w;
}

static uint32_t jws_in_dword(ConvControl* cc)
{
    uint32_t d = 0;
    ccb_keep(cc, br_get_dword_lsb(&jws_in, &d));
    return d;
}

uint32_t jws_in_tell(void) { return br_tell(&jws_in); }

void jws_in_seek(ConvControl* cc, uint32_t at) { ccb_keep(cc, br_seek(&jws_in, at)); }

static void seek_to(ConvControl* cc, uint32_t at) { jws_in_seek(cc, at); }
static uint16_t word_at(ConvControl* cc) { return jws_in_word(cc); }

static void attr_token(ConvControl* cc, uint8_t code, uint8_t attr)
{
    jws_data(cc)[0] = attr;
    ccb_emit_token(cc, code, 0, 0);
    jws_data(cc)[0] = 0;
}

// The attribute bits in the order their changes are sent.
static const struct {
    // JA_SIZE is a field of several bits, not a flag, so its attr of 0xFF is a placeholder:
    // jws_attribute_changes handles that entry apart and takes the attribute from size_attr.
    uint16_t bit;
    uint8_t attr;
} k_attrs[] = {
    {JA_ITALIC, ATTR_ITALIC},     {JA_SHADOW, ATTR_SHADOW},        {JA_OUTLINE, ATTR_OUTLINE},
    {JA_SUPERSCRIPT, ATTR_SUPERSCRIPT}, {JA_SUBSCRIPT, ATTR_SUBSCRIPT}, {JA_SIZE, 0xFF},
    {JA_FINE, ATTR_FINE},         {JA_BOLD, ATTR_BOLD},            {JA_STRIKEOUT, ATTR_STRIKEOUT},
    {JA_REDLINE, ATTR_REDLINE},   {JA_UNDERLINE, ATTR_UNDERLINE},  {JA_DOUBLE_UNDERLINE, ATTR_DOUBLE_UNDERLINE},
};

// Gives the attribute for the size field, or 0xFF when the size has none. Callers must test for
// 0xFF before sending a token.
static uint8_t size_attr(uint16_t attr)
{
    switch (attr & JA_SIZE) {
    case 0x0100: return ATTR_VERY_LARGE;
    case 0x0200: return ATTR_LARGE;
    case 0x0300: return ATTR_EXTRA_LARGE;
    default: return 0xFF;
    }
}

// The index entry collected so far becomes its heading: extended characters in their record form.
static void put_index_entry(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint8_t* d = jws_data(cc);
    memset(d, 0, sizeof(IndexEntry));
    unsigned n = 0;
    // The heading is limited to 62 bytes. A plain character takes one byte and an extended one
    // four, so an extended character is started at byte 58 at the latest. Fifteen extended
    // characters fill 60 bytes; a sixteenth ends the loop, and whatever follows it is dropped.
    for (unsigned i = 0; i < s->index_count && n < 62; i++) {
        uint8_t set = s->index_chars[i][0], number = s->index_chars[i][1];
        if (set == 0) {
            d[n++] = number;
        } else {
            if (n >= 59) break;
            d[n++] = EXT_CHAR_MARK;
            d[n++] = number;
            d[n++] = set;
            d[n++] = EXT_CHAR_MARK;
        }
    }
    s->index_count = 0;
    ccb_emit_token(cc, TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof(IndexEntry));
}

// Sends the collected ruby characters between two overlay tokens, then empties the collection so
// that the next ruby starts from nothing.
static void put_ruby(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint8_t* d = jws_data(cc);
    jws_put_u16(d, 1);
    ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_OVERLAY, sizeof(DbcsOverlayRecord));
    for (unsigned i = 0; i < s->ruby_count; i++) {
        d[0] = ext_char_number(s->ruby_chars[i]);
        d[1] = ext_char_set(s->ruby_chars[i]);
        ccb_emit_token(cc, TK_EXT_CHAR, 0, 2);
    }
    s->ruby_count = 0;
    ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_OVERLAY, sizeof(DbcsOverlayRecord));
}

// Compares the attributes and marks of the pending character with those of the character put
// before it and sends tokens for the differences alone. The pending set then becomes the previous
// one and is cleared, so attributes do not carry over to the next character by themselves. It has
// to run before the character itself is put.
void jws_attribute_changes(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint16_t now = s->pend_attr, was = s->prev_attr;
    if (now == was && s->pend_mark == s->prev_mark) {  // the common case: nothing changes
        s->pend_attr = 0;
        s->pend_mark = 0;
        return;
    }
    uint8_t* d = jws_data(cc);
    // A change in one colour bit sends all three components again. Bits 0x0006, for example, give
    // AB AB 00.
    if ((now ^ was) & JA_COLOUR) {
        d[0] = (now & 0x0002) ? 0xAB : 0;  // red
        d[1] = (now & 0x0004) ? 0xAB : 0;  // green
        d[2] = (now & 0x0001) ? 0xAB : 0;  // blue
        ccb_emit_token(cc, TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
    for (const auto& a : k_attrs) {
        if (a.bit == JA_SIZE) {
            // A change of size closes the old attribute before it opens the new one: from 0x0100
            // to 0x0200 sends very large off, then large on. A size without an attribute sends
            // nothing on its side.
            if ((now ^ was) & JA_SIZE) {
                if (size_attr(was) != 0xFF) attr_token(cc, TK_ATTR_OFF, size_attr(was));
                if (size_attr(now) != 0xFF) attr_token(cc, TK_ATTR_ON, size_attr(now));
            }
        } else if ((now & a.bit) && !(was & a.bit)) {
            attr_token(cc, TK_ATTR_ON, a.attr);
        } else if (!(now & a.bit) && (was & a.bit)) {
            attr_token(cc, TK_ATTR_OFF, a.attr);
        }
    }
    uint16_t mnow = s->pend_mark, mwas = s->prev_mark;
    if ((mnow ^ mwas) & JM_NORMAL_SPACING) {
        // Under the normal-spacing mark the spacing is 100 percent; when the mark ends, it returns
        // to the percentage held in the reader.
        uint16_t v = (mnow & JM_NORMAL_SPACING) ? 100 : s->spacing_percent;
        jws_put_u16(d, v);
        jws_put_u16(d + 2, v);
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_SPACING, 4);
    }
    // An index entry, a ruby and a character style are dealt with when their mark ends, that is,
    // at the first character without it, because what they collect is complete only then. For a
    // ruby, the TK_DBCS_SUB0 token goes out before the first marked character and put_ruby runs
    // after the last one.
    if ((mwas & JM_INDEX) && !(mnow & JM_INDEX)) put_index_entry(cc);
    if ((mnow & JM_RUBY) && !(mwas & JM_RUBY)) ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_SUB0, 1);
    if ((mwas & JM_RUBY) && !(mnow & JM_RUBY)) put_ruby(cc);
    if ((mwas & JM_STYLE) && !(mnow & JM_STYLE)) jws_character_style_ended(cc);
    s->prev_attr = now;
    s->prev_mark = mnow;
    s->pend_attr = 0;
    s->pend_mark = 0;
}

// Opens a new line: counts down the protected block and takes back line settings that the line
// before had and this one lacks. It is called when line_ended is set, just before the next
// character goes out or at the end of the text.
void jws_start_line(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint8_t* d = jws_data(cc);
    s->column = 0;
    s->line_ended = false;
    // Zero means that no block is being counted. A count of 1 drops to 0 here and sends the end of
    // the block; a count of 3 does so at the third line start from now.
    if (s->keep_countdown && --s->keep_countdown == 0) {
        d[0] = BLOCK_PROTECT_END;
        ccb_emit_token(cc, TK_BLOCK_PROTECT, 0, 3);
    }
    // Flags set for the previous line but not for this one. If the previous line had JL_LEADING
    // and this one does not, the leading goes back to 100 and 100.
    uint16_t lost = s->prev_line_flags & ~s->line_flags;
    if (lost & JL_FIXED_HEIGHT) ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
    if (lost & JL_LEADING) {
        jws_put_u16(d, 100);
        jws_put_u16(d + 2, 100);
        ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_LEADING, 4);
    }
    if (lost & JL_SPACING) {
        jws_put_u16(d, SPACING_SINGLE);
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    if (!(s->line_flags & (JL_FIXED_HEIGHT | JL_LEADING | JL_SPACING))) s->last_spacing_word = 0;
}

// Puts the one character held back in pend_set and pend_number. It is held so that attributes and
// marks can still be gathered for it. The order matters: a line start goes first, then the
// attribute changes, then the character, then its emphasis mark.
void jws_flush_pending(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    bool pending = s->pend_set || s->pend_number;
    // A dropped character is discarded before the line start and the attribute changes, so it
    // sends no token.
    if ((s->pend_mark & JM_DROP) || s->regions == JR_SETTINGS) {
        s->pend_set = s->pend_number = 0;
        pending = false;
    }
    if (!pending) return;
    if (s->line_ended) jws_start_line(cc);
    // The line counts as full one column short of its width: with a width of 78 it ends at column
    // 77. This character still belongs to the old line, since line_ended is acted on at the next
    // put. The flags move to prev_line_flags so that jws_start_line can see what was lost. A width
    // of 0 turns the test off.
    if (s->line_width && s->column + 1 >= s->line_width) {
        s->prev_line_flags = s->line_flags;
        s->line_flags = 0;
        s->line_ended = true;
    }
    uint8_t set = s->pend_set, number = s->pend_number;
    jws_attribute_changes(cc);
    uint8_t* d = jws_data(cc);
    if (set) {
        d[0] = number;
        d[1] = set;
        ccb_emit_token(cc, TK_EXT_CHAR, 0, 2);
    } else {
        ccb_text_byte(cc, number);  // runs of such characters go out as one run
    }
    s->pend_set = s->pend_number = 0;
    // The emphasis mark follows its character between two overlay tokens, the same form put_ruby
    // uses, and is cleared so that it applies to one character.
    if (s->emphasis) {
        jws_put_u16(d, 1);
        ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_OVERLAY, sizeof(DbcsOverlayRecord));
        d[0] = ext_char_number(s->emphasis);
        d[1] = ext_char_set(s->emphasis);
        ccb_emit_token(cc, TK_EXT_CHAR, 0, 2);
        ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_OVERLAY, sizeof(DbcsOverlayRecord));
        s->emphasis = 0;
    }
}

// Makes a single-byte character the pending one. The low byte is the character and the high byte
// its position: 0x0241 is a subscript A, 0x0141 a superscript one.
void jws_single_byte_char(ConvControl* cc, uint16_t word)
{
    JwsReader* s = jws(cc);
    uint8_t low = (uint8_t)word, high = (uint8_t)(word >> 8);
    // Plain text and half-width katakana; other bytes are not characters.
    if (!(low >= 0x20 && low <= 0x7E) && !(low >= 0xA1 && low <= 0xDF)) return;
    // The earlier character must go out first, because the pending fields still describe it and
    // are overwritten below.
    jws_flush_pending(cc);
    if (low > 0xA0) {
        // Half-width katakana take the engine's numbering of the cp932 byte.
        uint16_t c = cc->services->map_char_in(cc, low);
        s->pend_set = ext_char_set(c);
        s->pend_number = ext_char_number(c);
    } else {
        s->pend_set = 0;
        s->pend_number = low;
    }
    if (high == 1) s->pend_attr |= JA_SUPERSCRIPT;
    if (high == 2) s->pend_attr |= JA_SUBSCRIPT;
    // Characters inside a region take no room on the text line, so they are not counted.
    if (!s->regions) s->column++;
}

// ---- the header -------------------------------------------------------------------------------

static void put_page_size(ConvControl* cc, uint16_t paper, uint16_t orientation)
{
    JwsReader* s = jws(cc);
    bool is_long = s->format == FMT_JWS_LONG;
    const JwsPaper* table = is_long ? k_jws_long_papers : k_jws_short_papers;
    unsigned count = is_long ? 6 : 8;
    // An index outside the table is taken as the first paper.
    unsigned index = paper >= 1 && paper <= count ? paper - 1u : 0u;
    PageSizeRecord* r = (PageSizeRecord*)jws_data(cc);
    memset(r, 0, sizeof *r);
    unsigned n = 0;
    // The last entry of either table stands for a custom size, whose width and height are read
    // from the header. This moves the reading position, so the caller must have read its
    // consecutive words before and must seek afterwards.
    if (index == count - 1) {
        seek_to(cc, is_long ? JWS_LONG_CUSTOM : JWS_SHORT_CUSTOM);
        s->page_width = ccb_convert_units(word_at(cc));
        s->page_height = ccb_convert_units(word_at(cc));
        for (const auto& c : k_jws_custom_name) {
            r->paper_name[n++] = (char)EXT_CHAR_MARK;
            r->paper_name[n++] = (char)c[0];
            r->paper_name[n++] = (char)c[1];
            r->paper_name[n++] = (char)EXT_CHAR_MARK;
        }
    } else {
        s->page_width = table[index].width;
        s->page_height = table[index].height;
        for (const char* p = table[index].name; *p; p++) r->paper_name[n++] = *p;
    }
    if (orientation != 1) {
        // Landscape: the record carries the flag, and the name says so.
        r->paper_name[n++] = ' ';
        r->paper_name[n++] = '-';
        r->paper_name[n++] = ' ';
        for (const auto& c : k_jws_landscape_suffix) {
            r->paper_name[n++] = (char)EXT_CHAR_MARK;
            r->paper_name[n++] = (char)c[0];
            r->paper_name[n++] = (char)c[1];
            r->paper_name[n++] = (char)EXT_CHAR_MARK;
        }
    }
    r->height = s->page_height;
    r->width = s->page_width;
    r->paper_type = 1;
    // The length counts bytes, not characters: an extended character in the name takes four.
    r->name_length = (uint8_t)n;
    // Orientation 1 is portrait and gives 0; orientation 2 gives 1. Width and height are sent as
    // they were found and are not exchanged.
    r->landscape = orientation != 1 ? (uint8_t)(orientation - 1) : 0;
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 73);
}

// Sets evenly spaced tab stops, measured from the left margin. With an interval of 8, a column
// pitch of 60 and a left margin of 1000, the second stop is column 16 at 1000 + 16 * 60 = 1960.
// The columns are kept in the reader as well as sent. Needs left and column_pitch to be set.
static void put_tab_set(ConvControl* cc, uint16_t interval)
{
    JwsReader* s = jws(cc);
    TabSetRecord* t = (TabSetRecord*)jws_data(cc);
    memset(t, 0, sizeof *t);
    for (unsigned k = 0; k < JWS_TABS; k++) {
        uint32_t column = (uint32_t)(k + 1) * interval;
        uint32_t pos = s->left + column * s->column_pitch;
        s->tab_columns[k] = (uint16_t)(column > 0xFFFF ? 0xFFFF : column);
        t->pos[k] = (uint16_t)(pos > 0xFFFE ? 0xFFFE : pos);
    }
    t->base = s->left;
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof *t);
}

// The long header's note options: the number text from the note mark template.
static void put_note_options(ConvControl* cc, uint8_t note_flag)
{
    JwsReader* s = jws(cc);
    seek_to(cc, JWS_LONG_NOTE_MARK);
    uint16_t mark[6];
    // All six words are read even if a zero ends the mark early, because the form word comes
    // straight after them.
    for (auto& w : mark) w = word_at(cc);
    uint16_t form = word_at(cc);
    NoteOptions* o = (NoteOptions*)jws_data(cc);
    memset(o, 0, sizeof *o);
    o->spacing_in_notes = 1417;
    o->space_between = 1417;
    o->keep_together = 256;
    // A note_flag of 0 is sent as 0x10, and 0x40 is passed on unchanged.
    o->flags = note_flag ? note_flag : 0x10;
    uint8_t* text = (uint8_t*)o + 18;
    unsigned n = 0;
    uint8_t a = form == 1 ? 5 : 6;
    if (form) {
        text[n++] = 0xC3, text[n++] = a, text[n++] = 0xC3;
    }
    for (uint16_t w : mark) {
        if (!w) break;
        // Six extended characters with the bytes before and after them take 3 + 24 + 3 = 30 bytes,
        // which stays below this limit.
        if (n + 4 >= 36) break;
        if (w == JWS_NOTE_NUMBER_MARK) {
            text[n++] = 0x8D;
        } else if ((w >> 8) >= 0x21 && (w >> 8) <= 0x7E && (w & 0xFF) >= 0x21 && (w & 0xFF) <= 0x7E) {
            uint16_t c = jis_to_neutral(cc, w);
            text[n++] = EXT_CHAR_MARK, text[n++] = ext_char_number(c), text[n++] = ext_char_set(c), text[n++] = EXT_CHAR_MARK;
        }
    }
    if (form) {
        text[n++] = 0xC4, text[n++] = a, text[n++] = 0xC4;
    }
    o->left_margin = s->left;
    o->right_margin = s->right;
    // note_kind chooses between endnote and footnote options, so put_long_header_fields sets it
    // before it calls here.
    ccb_emit_token(cc, TK_GROUP_DEF, s->note_kind ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, 83);
}

static void put_date(ConvControl* cc, const char* tmpl)
{
    uint8_t* d = jws_data(cc);
    // strncpy fills the rest of the 63 bytes with zeros, which clears what earlier tokens left
    // there.
    strncpy((char*)d, tmpl, 63);
    ccb_emit_token(cc, TK_GROUP_DISP, TK_DISP_DATE, 64);
}

void jws_insert_file_name(ConvControl* cc);

// The long header's built header line and page-number place.
static void put_long_header_fields(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint8_t* d = jws_data(cc);
    seek_to(cc, JWS_LONG_NOTES);
    uint16_t kind = word_at(cc);
    s->note_kind = kind >= 2 ? 1 : 0;
    word_at(cc);
    // A word of 1 becomes 0x00 here and ends up as flags of 0x10 in put_note_options; other values
    // become 0x40.
    uint8_t note_flag = word_at(cc) == 1 ? 0x00 : 0x40;
    seek_to(cc, JWS_LONG_HEADER_KIND);
    uint16_t b = word_at(cc), dt = word_at(cc);
    // Kinds above 2 produce a header line, enclosed by two identical header tokens, and kind 4
    // puts the file name in it. The dates depend on dt being above 1 and are left out when there
    // is no header line.
    if (b > 2) {
        d[0] = HF_EVERY_PAGE;
        ccb_emit_token(cc, TK_GROUP_HF, TK_HF_HEADER_A, 8);
        if (b == 4) jws_insert_file_name(cc);
        if (dt > 1) {
            d[0] = TAB_FLUSH_RIGHT;
            ccb_emit_token(cc, TK_TAB, 0, 5);
            put_date(cc, "%5/%2/%1");
            put_date(cc, "7:%9");
        }
        d[0] = HF_EVERY_PAGE;
        ccb_emit_token(cc, TK_GROUP_HF, TK_HF_HEADER_A, 8);
    }
    // These two words are read on from where dt ended, so nothing between the two reads may move
    // the reading position.
    uint16_t e = word_at(cc), f = word_at(cc);
    if (e == 3) {
        d[0] = PAGENUM_BOTTOM_CENTER;
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
        char open = ' ', close = ' ';
        if (f == 2) open = '<', close = '>';
        if (f == 3) open = '[', close = ']';
        d[0] = (uint8_t)open, d[1] = ' ', d[2] = 0x02, d[3] = ' ', d[4] = (uint8_t)close;
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGENUM_STYLE, 30);
    }
    put_note_options(cc, note_flag);
}

// Reads the page setup and sends it between two initial-codes tokens, then leaves the input at the
// first word of the text. Many fields are read one after another without a seek, so adding or
// removing a word_at call shifts those behind it. Failures stay in the status, which convert_words
// checks on return.
void jws_read_header(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    uint8_t* d = jws_data(cc);
    bool is_long = s->format == FMT_JWS_LONG;
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    seek_to(cc, JWS_LAYOUT_OFFSET);
    uint32_t layout = jws_in_dword(cc);
    seek_to(cc, JWS_PAPER);
    uint16_t paper = word_at(cc), orientation = word_at(cc);
    word_at(cc);
    s->top = ccb_convert_units(word_at(cc));
    s->bottom = ccb_convert_units(word_at(cc));
    jws_put_u16(d, s->top);
    jws_put_u16(d + 2, s->bottom);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 4);
    s->left = ccb_convert_units(word_at(cc));
    s->right = ccb_convert_units(word_at(cc));
    jws_put_u16(d, s->left);
    jws_put_u16(d + 2, s->right);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 8);
    s->dbcs_setting = (uint8_t)(word_at(cc) & 1);
    d[0] = s->dbcs_setting;
    ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_SETTING, 1);

    uint16_t chars, lines;
    if (is_long) {
        word_at(cc);
        word_at(cc);
        chars = word_at(cc);
        lines = word_at(cc);
        seek_to(cc, JWS_LONG_GUTTER);
        s->gutter = ccb_convert_units(word_at(cc));
    } else {
        chars = word_at(cc);
        lines = word_at(cc);
        s->gutter = ccb_convert_units(word_at(cc));
    }
    // Characters per line and lines per page of 0 fall back to the template's 39 and 40.
    if (!chars || chars > 1000) chars = 39;
    if (!lines || lines > 1000) lines = 40;
    // A character counts as two columns, so 39 characters make a line of 78. The bounds above keep
    // the product at 2000 or less and keep zero out of the divisions below.
    s->columns_per_line = s->line_width = (uint16_t)(2 * chars);
    s->lines_per_page = lines;
    put_page_size(cc, paper, orientation);
    if (!is_long) {
        memset(d, 0, 60);
        ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_TEXTBOX_OPTS, 60);
    }
    int32_t text_width = (int32_t)s->page_width - s->left - s->right;
    int32_t text_height = (int32_t)s->page_height - s->top - s->bottom;
    // The room between the margins is shared out evenly: a text width of 9360 with 39 characters
    // gives 9360 / 78 = 120. Margins that leave no room give 0, which the fixed pitches below
    // replace. The 32-bit signed type lets the width go negative instead of wrapping.
    s->column_pitch = (uint16_t)(text_width > 0 ? text_width / (2 * chars) : 0);
    s->line_pitch = (uint16_t)(text_height > 0 ? text_height / lines : 0);
    if (!s->column_pitch) s->column_pitch = 60;
    if (!s->line_pitch) s->line_pitch = 200;
    if (is_long) put_long_header_fields(cc);
    seek_to(cc, layout + JWS_LAYOUT_TAB);
    uint16_t interval = word_at(cc);
    // A failed read gives an interval of 0, which would otherwise pass for a tab setting of 8.
    if (status_low(s->head.status)) return;
    put_tab_set(cc, interval ? interval : 8);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    seek_to(cc, JWS_TEXT_OFFSET);
    uint32_t text = jws_in_dword(cc);
    seek_to(cc, text);
}

// ---- the driver -------------------------------------------------------------------------------

// Plain single-byte characters that follow one another straight from the read block. Each one
// puts the character pending before it; while that character changes no attribute or mark, ends
// no line and sits in no region, the put is only its byte into the run, which is done here.
static void plain_characters(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    CcbStateHead* h = &s->head;
    // The quick path needs an open run and a plain pending character whose put would send no other
    // token. In any other state the word is left to jws_handle_word.
    if (!h->run || s->pend_set || !s->pend_number || s->pend_attr != s->prev_attr ||
        s->pend_mark || s->prev_mark || s->regions || s->line_ended || s->emphasis || status_low(h->status))
        return;
    const uint8_t* p;
    uint16_t avail = br_peek(&jws_in, &p);
    // The characters taken here carry no attribute word: after the first, the one before differs
    // from them when it had attributes.
    if (s->prev_attr && avail > 2) avail = 2;
    uint16_t column = s->column, width = s->line_width, n = h->run_count;
    uint8_t pending = s->pend_number;
    uint8_t* run = h->run;
    // The words that qualify: a printable low byte, a zero high byte, before the line is full.
    unsigned words = avail / 2u;
    if (width) {
        // Stops where jws_flush_pending would end the line. With a width of 78 and column 70,
        // seven words may be taken, which brings the column to 77; the next put must then go the
        // long way.
        unsigned room = width > column + 1u ? width - 1u - column : 0u;
        if (room < words) words = room;
    }
    unsigned k = 0;
    bool stopped = false;  // a word that does not qualify was met
#if defined(__SSE2__)
    // SSE2 compares bytes as signed. Flipping the top bit turns unsigned order into signed order,
    // so two comparisons with the bounds 0x1F and 0x7F, both exclusive, find 0x20 to 0x7E.
    const __m128i flip = _mm_set1_epi8((char)0x80), low_bound = _mm_set1_epi8((char)(0x1F ^ 0x80)),
                  high_bound = _mm_set1_epi8((char)(0x7F ^ 0x80)), zero = _mm_setzero_si128();
    while (!stopped && k + 8 <= words) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + 2 * k));
        __m128i y = _mm_xor_si128(x, flip);
        unsigned printable =
            (unsigned)_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(y, low_bound), _mm_cmplt_epi8(y, high_bound)));
        unsigned zeros = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero));
        // The mask has one bit per byte, with the low byte of word j at bit 2j. Shifting zeros
        // right by one brings the result for the high byte onto that same bit.
        unsigned ok = printable & (zeros >> 1) & 0x5555u;  // bit 2j: word j qualifies
        if (ok != 0x5555u) {
            // The lowest missing bit marks the first word that does not qualify: if it is bit 6,
            // three words are taken from this group.
            k += (unsigned)__builtin_ctz(~ok & 0x5555u) / 2u;
            stopped = true;
        } else {
            k += 8;
        }
    }
#endif
    while (!stopped && k < words && p[2 * k + 1] == 0 && p[2 * k] >= 0x20 && p[2 * k] <= 0x7E) k++;
    // Each character goes into the run when the next one is read: the run is put when full.
    for (unsigned j = 0; j < k;) {
        if (n >= TK_TEXT_MAX) {
            // n is a local copy, so the count must be written back before the run is flushed.
            h->run_count = n;
            ccb_flush_run(cc);
            n = 0;
        }
        unsigned c = k - j < (unsigned)(TK_TEXT_MAX - n) ? k - j : (unsigned)(TK_TEXT_MAX - n);
        run[n] = pending;
        for (unsigned t = 0; t + 1 < c; t++) run[n + 1 + t] = p[2 * (j + t)];
        pending = p[2 * (j + c - 1)];
        n = (uint16_t)(n + c);
        j += c;
    }
    uint16_t i = (uint16_t)(2 * k);
    column = (uint16_t)(column + k);
    if (!i) return;
    h->run_count = n;
    s->pend_attr = 0;
    s->pend_number = pending;
    s->column = column;
    // Leaves word as if the last character taken had come through convert_words; its high byte was
    // zero, so the character is the whole word.
    s->word = pending;
    br_take(&jws_in, i);
}

// Reads the header, then hands the text word by word to jws_handle_word until the end word, the
// end of the file or a failure. The end of input means different things by place: a damaged file
// inside the header or a word's parameters, but a normal finish between two words.
static Status convert_words(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_START, 0);
    jws_read_header(cc);
    // The header is a fixed structure: a file that ends inside it is damaged.
    if (status_low(s->head.status) == ST_END_OF_INPUT) return refuse(cc, ST_BAD_FORMAT, "it ends inside its header");
    if (status_low(s->head.status)) return s->head.status;
    for (;;) {
        uint16_t w = jws_in_word(cc);
        if (status_low(s->head.status) == ST_END_OF_INPUT) {
            // A text without its end word ends with the file: its last character still counts.
            s->head.status = ST_OK;
            jws_flush_pending(cc);
            if (s->line_ended) jws_start_line(cc);
            return status_low(s->head.status) ? s->head.status : (Status)ST_END_OF_INPUT;
        }
        if (status_low(s->head.status)) return s->head.status;
        s->word = w;
        jws_handle_word(cc, w);
        // A word with a zero high byte may have left a plain character pending, so the words after
        // it are tried on the quick path.
        if ((w >> 8) == 0) plain_characters(cc);
        if (status_low(s->head.status) == ST_END_OF_INPUT) return refuse(cc, ST_BAD_FORMAT, "it ends inside a word's parameters");
        if (status_low(s->head.status)) return s->head.status;
        if (w == JWS_END_OF_TEXT) break;
    }
    // The last character is still pending here. If it filled its line, or the line had already
    // ended, the line start sends what is due there, such as the end of a protected block.
    jws_flush_pending(cc);
    if (s->line_ended) jws_start_line(cc);
    return s->head.status;
}

static Status convert_document(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    // The header holds no signature: a file that starts as another format's is refused.
    if (const char* other = foreign_input(cc, (uint16_t)offsetof(JwsReader, kit))) return refuse(cc, ST_BAD_FORMAT, other);
    Status opened = br_open(&jws_in, cc->services, cc->input);
    if (status_low(opened)) return opened;
    opened = ccb_open_run(cc);
    if (status_low(opened)) return opened;
    Status st = convert_words(cc);
    bool kept = !status_low(s->head.status);
    ccb_flush_run(cc);
    // A failed put of the last run is the conversion's failure.
    if (kept && status_low(s->head.status)) return s->head.status;
    return st;
}

// Undoes what initialisation and conversion set up. The reader is closed before the null test
// because it is static and does not depend on the import state. The code page is restored before
// the release, since its saved value lives in that state.
static Status finish_import(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    br_close(&jws_in);
    if (!s) return ST_OK;
    ccb_flush_run(cc);
    ccb_close_run(cc);
    cc->services->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_IMPORT);
    cc->services->release(&cc->import_state);
    return ST_OK;
}

// Allocates and clears the reader state, switches the import side to code page 932 and registers
// the two callbacks. The old code page is saved first so that finish_import can put it back. A
// format code other than FMT_JWS_LONG is treated as the short layout.
XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(JwsReader));
    if (status_low(st)) return st;
    JwsReader* s = jws(cc);
    memset(s, 0, sizeof *s);
    s->saved_code_page = cc->import_driver->code_page;
    s->format = cc->import_driver->format_code == FMT_JWS_LONG ? FMT_JWS_LONG : FMT_JWS_SHORT;
    cc->services->set_code_page(cc, 932, SIDE_IMPORT);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    s->head.data = cc->token->data;
    s->next_figure = s->next_textbox = 33;
    // Cleared memory would mean a spacing of 0 percent once a normal-spacing mark ends, so it
    // starts at 100.
    s->spacing_percent = 100;
    return ST_OK;
}
