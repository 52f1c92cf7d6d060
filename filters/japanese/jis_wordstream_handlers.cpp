// jis_wordstream_handlers.cpp - the handlers of the JIS word-stream reader, one per high byte of a
// text word: characters, line ends, tabs, attributes of the preceding character, layout words,
// regions (figures, text boxes, comments, headers, footers), fields and notes.
#include <string.h>

#include "formats.h"
#include "jis_wordstream_import.h"
#include "token_records_box.h"
#include "token_records_def.h"
#include "token_records_doc.h"
#include "token_records_page.h"
#include "token_records_text.h"
#include "sjis_letters.h"

// Turns one word of the text stream at a time into tokens of the converter. jws_handle_word picks
// a handler by the high byte, and the handlers share the JwsReader state: column, margins, line
// flags, open regions and a pending character. A character is held back as pending because the
// words after it can still change its attributes and marks. Handlers that send a token therefore
// mostly flush it first, so that text and codes keep their order. Some handlers read ahead to
// measure text they must describe before it is sent, then seek back so the same words are handled
// normally; SCAN_LIMIT bounds such scans.
enum : uint16_t { SCAN_LIMIT = 4096 };  // words a look-ahead reads at most

static JwsReader* S(ConvControl* cc) { return jws(cc); }
static uint16_t next_word(ConvControl* cc) { return jws_in_word(cc); }
// Stops early once the status reports a failure, so a count taken from the input cannot keep
// reading past its end.
static void skip_words(ConvControl* cc, unsigned n)
{
    for (unsigned i = 0; i < n && !status_low(S(cc)->head.status); i++) next_word(cc);
}
static uint32_t position(ConvControl* cc)
{
    (void)cc;
    return jws_in_tell();
}
// Only the end-of-input status is cleared. Another failure stays in the status and still stops the
// loops that test it.
static void seek_back(ConvControl* cc, uint32_t at)
{
    // A look-ahead that ran into the end of the input still goes back and goes on.
    if (status_low(S(cc)->head.status) == ST_END_OF_INPUT) S(cc)->head.status = ST_OK;
    jws_in_seek(cc, at);
}
static bool is_digit_word(uint16_t w) { return w >= 0x0030 && w <= 0x0039; }

// The digit word that follows a field word, or 0 when none follows (the word is then left unread).
static uint8_t take_digit(ConvControl* cc)
{
    uint32_t at = position(cc);
    uint16_t w = next_word(cc);
    if (!status_low(S(cc)->head.status) && is_digit_word(w)) return (uint8_t)w;
    seek_back(cc, at);
    return 0;
}

// The flush comes first because the last character still belongs to the ending line and its
// attributes. Only the exact word 0x8000 gives a hard return; other words that arrive here give a
// hard page. Inside the settings region neither is sent, but the line state still moves on: the
// flags become those of the previous line and start again at zero.
static void put_line_end(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    jws_attribute_changes(cc);  // every attribute ends with the line
    // Closes the mark that word row 0xB8 opened on this line; JL_TOC is the only record that it is
    // open.
    if (s->line_flags & JL_TOC) ccb_emit_token(cc, TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    if (!(s->regions & JR_SETTINGS)) ccb_emit_token(cc, word == JWS_END_OF_LINE ? TK_HARD_RETURN : TK_HARD_PAGE, 0, 0);
    s->prev_line_flags = s->line_flags;
    s->line_flags = 0;
    s->line_ended = true;
}

// The flush precedes the position arithmetic so that the tab follows the text before it. Only a
// left tab moves the column, to the first stop beyond it; with no such stop, and for the other
// kinds, target equals current. Example: at column 10 with stops 8, 16 and 24 the column becomes
// 16.
static void put_tab(ConvControl* cc, uint8_t kind)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    TabData* t = (TabData*)jws_data(cc);
    t->kind = kind;
    t->current = (int16_t)(s->left + s->column * s->column_pitch);
    if (kind == TAB_LEFT) {
        for (unsigned k = 0; k < JWS_TABS; k++)
            if (s->tab_columns[k] > s->column) {
                s->column = s->tab_columns[k];
                break;
            }
    }
    t->target = (int16_t)(s->left + s->column * s->column_pitch);
    ccb_emit_token(cc, TK_TAB, 0, 5);
}

static void put_spacing(ConvControl* cc, uint16_t percent)
{
    jws_put_u16(jws_data(cc), percent);
    jws_put_u16(jws_data(cc) + 2, percent);
    ccb_emit_token(cc, TK_GROUP_SET, TK_SET_SPACING, 4);
}

// A spacing fit: the characters up to the next 0x8800 or line end are spread over `columns`.
static void spacing_fit(ConvControl* cc, uint8_t columns)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    uint32_t at = position(cc);
    unsigned count = 0, last = 0;
    for (unsigned i = 0; i < SCAN_LIMIT; i++) {
        uint16_t w = next_word(cc);
        if (status_low(s->head.status) || w == 0x8800 || w == JWS_END_OF_LINE || w == JWS_END_OF_TEXT) break;
        // 0x8D00 takes the character before it out of the fit, so its width is subtracted again.
        // Clearing last keeps a second 0x8D00 from subtracting it twice.
        if (w == 0x8D00) {
            count -= last;
            last = 0;
        } else if (w < 0x2101) {
            count += last = 1;
        } else if (w < 0x7F00) {
            count += last = 2;
        } else {
            last = 0;
        }
    }
    seek_back(cc, at);
    // An empty run would divide by zero; it gets the normal 100 percent.
    s->spacing_percent = count ? (uint16_t)(columns * 100u / count) : 100;
    put_spacing(cc, s->spacing_percent);
}

// Repeats the character stored by row 0x8E until the column reaches the target stored with it. A
// double-byte character advances two columns, so it can end one column past an odd remainder: from
// column 5 to target 8 it stops at 9.
static void fill(ConvControl* cc)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    for (unsigned guard = 0; s->column < s->fill_target && guard < 1024; guard++) {
        uint16_t before = s->column;
        if ((s->fill_char >> 8) <= 2) jws_single_byte_char(cc, s->fill_char);
        else if ((s->fill_char >> 8) >= 0x21 && (s->fill_char >> 8) <= 0x7E) {
            // Each copy becomes the pending character in turn, so the last one is still open to
            // attribute words that follow the fill.
            jws_flush_pending(cc);
            uint16_t c = jis_to_neutral(cc, s->fill_char);
            s->pend_set = ext_char_set(c), s->pend_number = ext_char_number(c);
            s->column += 2;
        }
        if (s->column == before) break;  // a fill character that takes no column
    }
}

// Attribute words of the preceding (pending) character.
static void set_attribute(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    uint8_t row = (uint8_t)(word >> 8), low = (uint8_t)word;
    switch (row) {
    case 0x90:
    case 0x92: s->pend_attr |= (low == 7 || low == 8 || low == 10) ? JA_DOUBLE_UNDERLINE : JA_UNDERLINE; break;
    case 0x91: s->pend_attr |= JA_STRIKEOUT; break;
    case 0x93:
    case 0x9E: s->pend_attr |= JA_REDLINE; break;
    case 0x94: s->pend_attr |= JA_BOLD; break;
    case 0x95: s->pend_attr = (uint16_t)((s->pend_attr & ~JA_COLOUR) | (low & JA_COLOUR)); break;
    case 0x9B:
        if (low & 0x01) s->pend_attr |= JA_ITALIC;
        // The masks overlap in bit 3, so a low byte of 0x08 sets both shadow and outline, 0x02
        // only shadow and 0x04 only outline.
        if (low & 0x0A) s->pend_attr |= JA_SHADOW;
        if (low & 0x0C) s->pend_attr |= JA_OUTLINE;
        break;
    case 0xA0: s->pend_attr |= 0x0100; break;
    case 0xA1: s->pend_attr |= 0x0200; break;
    case 0xA2: s->pend_attr |= JA_FINE; break;
    case 0xA3: s->pend_attr |= JA_SUPERSCRIPT; break;
    case 0xA4: s->pend_attr |= JA_SUBSCRIPT; break;
    }
}

// Takes exactly four words: one skipped, two reading characters, one skipped. Words that are no
// double-byte characters, or that find the buffer full, are dropped but still consumed, so the
// stream stays in step. The characters are appended, so several marked characters in a row can
// build up one reading.
static void ruby(ConvControl* cc)
{
    JwsReader* s = S(cc);
    s->pend_mark |= JM_RUBY;
    next_word(cc);
    for (int i = 0; i < 2; i++) {
        uint16_t w = next_word(cc);
        if (s->ruby_count < JWS_RUBY_CHARS && (w >> 8) >= 0x21 && (w >> 8) <= 0x7E) s->ruby_chars[s->ruby_count++] = jis_to_neutral(cc, w);
    }
    next_word(cc);
}

static const uint16_t k_emphasis[10] = {0x2414, 0x245A, 0x245B, 0x243C, 0x2420, 0x241E, 0x241F, 0x2424, 0x2487, 0x2488};

// The stops are kept twice: as columns in the reader, where put_tab looks them up, and as
// positions from the paper edge in the record that is sent.
static void tab_stops(ConvControl* cc)
{
    JwsReader* s = S(cc);
    uint8_t n = (uint8_t)next_word(cc);
    jws_flush_pending(cc);
    TabSetRecord* t = (TabSetRecord*)jws_data(cc);
    memset(t, 0, sizeof *t);
    unsigned k = 0;
    for (unsigned i = 0; i < n; i++) {
        uint16_t column = next_word(cc);
        // Stops beyond the table are still read from the stream, or they would later be taken for
        // text words.
        if (k < JWS_TABS) {
            // The product is formed in 32 bits and capped at 0xFFFE before it is narrowed.
            // Example: column 10 at pitch 120 with left margin 1000 gives 2200.
            uint32_t pos = (uint32_t)column * s->column_pitch + s->left;
            s->tab_columns[k] = column;
            t->pos[k++] = (uint16_t)(pos > 0xFFFE ? 0xFFFE : pos);
        }
    }
    for (unsigned i = k; i < JWS_TABS; i++) {
        t->pos[i] = TABSET_NO_STOP;
        // Zero marks an unused entry: put_tab wants a stop greater than the column, which zero can
        // never be.
        s->tab_columns[i] = 0;
    }
    t->base = s->left;
    next_word(cc);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof *t);
}

// The stream counts in double-byte characters, hence the doubling to columns. The long format has
// one more word between the two values, which must be consumed to reach the right one. Example:
// words 2 and 3 on a line of 78 columns leave 78 - 4 - 6 = 68 columns.
static void indents(ConvControl* cc)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    next_word(cc);
    uint16_t left = (uint16_t)(2 * next_word(cc));
    if (s->format == FMT_JWS_LONG) next_word(cc);
    uint16_t right = (uint16_t)(2 * next_word(cc));
    next_word(cc);
    if (!left && !right) return;
    // The width never falls below 1, even when the indents use up the whole line; row 0x8E limits
    // its fill target by it.
    s->line_width = left + right < s->columns_per_line ? (uint16_t)(s->columns_per_line - left - right) : 1;
    LeftRightMargins* m = (LeftRightMargins*)jws_data(cc);
    m->left = (uint16_t)(left * s->column_pitch + s->left);
    m->right = (uint16_t)(right * s->column_pitch + s->right);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 8);
}

static void line_spacing(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    uint8_t low = (uint8_t)word;
    uint16_t flag = low >= 0x81 ? JL_FIXED_HEIGHT : low == 0x01 ? JL_LEADING : JL_SPACING;
    // The flag is set before the test for a repeated word: flags are cleared at each line end and
    // must be set again for this line, while the token is needed only when the spacing changes.
    s->line_flags |= flag;
    if (word == s->last_spacing_word) return;
    uint8_t* d = jws_data(cc);
    if (low == 0x80) {
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    } else if (low >= 0x81) {
        // The low seven bits are a height in steps of ten units before conversion: 0x94 gives 20 *
        // 10 = 200, which is converted and raised by one.
        jws_put_u16(d, (uint16_t)(ccb_convert_units((low & 0x7Fu) * 10u) + 1));
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, 3);
    } else if (low == 0x01) {
        ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_LEADING, 4);
    } else {
        jws_put_u16(d, low == 0x02 ? 128 : low == 0x03 ? 85 : SPACING_SINGLE);
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    s->last_spacing_word = word;
}

static void text_columns(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    if (word == 0xAD00) {
        s->line_width = s->columns_per_line;
        s->text_columns = 0;
        ccb_emit_token(cc, TK_COLUMNS_OFF, 0, 0);
        return;
    }
    if (word != 0xAD01 && word != 0xAD02) return;
    uint8_t count = word == 0xAD01 ? 2 : 3;
    // The definition is sent only when the number of columns changes; the token that turns columns
    // on follows in either case. Word 0xAD00 resets the count to 0, so the next columns are
    // defined afresh.
    if (count != s->text_columns) {
        int32_t W = s->page_width, L = s->left, R = s->right, G = s->gutter;
        // The gutters are taken off the space between the margins and the rest is divided evenly.
        // Example: width 10000, margins 1000 each, gutter 400 and two columns give (8000 - 400) /
        // 2 = 3800, with edges 1000 to 4800 and 5200 to 9000.
        int32_t w = (W - R - L - (count - 1) * G) / count;
        if (w < 1) w = 1;
        uint16_t p = s->column_pitch ? s->column_pitch : 1;
        s->line_width = (uint16_t)(w / p ? w / p : 1);
        ColumnDefinition* c = (ColumnDefinition*)jws_data(cc);
        c->count_flags = count;
        for (unsigned i = 0; i < count; i++) {
            c->edges[2 * i] = (uint16_t)(L + i * (G + w));
            c->edges[2 * i + 1] = (uint16_t)(L + i * (G + w) + w);
        }
        ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_COLUMNS, 98);
        s->text_columns = count;
    }
    ccb_emit_token(cc, TK_COLUMNS_ON, 0, 0);
}

// The field's name is the low byte of the next word, sent as an ordinary character and closed by a
// tilde.
static void merge_field(ConvControl* cc)
{
    jws_flush_pending(cc);
    ccb_emit_token(cc, TK_GROUP_MERGE, TK_MERGE_FIELD, 0);
    uint16_t w = next_word(cc);
    jws_single_byte_char(cc, (uint8_t)w);
    jws_single_byte_char(cc, '~');
}

// A figure region: its parameters, the figure file's path up to a 0xFE byte, its size. The file is
// opened by its last path component beside the document; an absent file leaves the box empty.
static void figure_region(ConvControl* cc)
{
    JwsReader* s = S(cc);
    bool is_long = s->format == FMT_JWS_LONG;
    s->regions |= JR_FIGURE;
    next_word(cc);
    uint16_t k = next_word(cc);
    skip_words(cc, 2);
    if (is_long) {
        uint16_t opts = next_word(cc);
        if (cc->export_driver->driver_flags & DRV_PICTURES) {
            memset(jws_data(cc), 0, 60);
            jws_put_u16(jws_data(cc) + 2, (opts & 0x80) ? 0x99 : 0);
            ccb_emit_token(cc, TK_GROUP_DEF, 5, 60);  // figure box options
        }
    }
    skip_words(cc, 2);
    char path[65];
    unsigned n = 0;
    for (unsigned i = 0; i < 256; i++) {
        uint8_t b = jws_in_byte(cc);
        if (status_low(s->head.status) || b == 0xFE) break;
        // Bytes that do not fit are read and dropped, so that the parameters after the path are
        // still found at their place.
        if (n < sizeof path - 1) path[n++] = (char)b;
    }
    path[n] = 0;
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    HostFile* figure = nullptr;
    uint16_t width = 0, height = 0;
    bool wanted = (cc->export_driver->driver_flags & DRV_PICTURES) != 0;
    // The file is opened only when the output format takes pictures. Otherwise, or when opening
    // fails, figure stays null and the box carries just the file name.
    if (wanted && *name && !status_low(cc->services->open_file(&figure, name, FILE_READ))) {
        uint16_t w = 0;
        cc->services->read_word_lsb(figure, &w);
        cc->services->read_word_lsb(figure, &width);
        cc->services->read_word_lsb(figure, &height);
        // Reading the size moved the file position; the receiver of the picture must get the file
        // from its start.
        cc->services->seek(figure, 0, FILE_READ);
        // Turns dots at 136 per inch into 1/1200 inch: 680 dots become 680 * 1200 / 136 = 6000.
        width = (uint16_t)((uint32_t)width * 1200 / 136);
        height = (uint16_t)((uint32_t)height * 1200 / 136);
    }
    skip_words(cc, 2);
    if (is_long) {
        uint16_t scale = next_word(cc);
        if (scale && scale < 100) width = (uint16_t)(width * scale), height = (uint16_t)(height * scale);
    }
    next_word(cc);
    if (figure) {
        PictureStreamRef* r = (PictureStreamRef*)jws_data(cc);
        // The token carries the address of a handle variable, not the handle. A receiver that
        // takes over the file clears held; if it is still set after the token, the file belongs to
        // this function and is closed here.
        HostFile* held = figure;
        HostFile** var = &held;
        memcpy(&r->handle_var, &var, sizeof var);
        r->count = 1;
        r->format = FMT_PIC_JWS;
        ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_PICTURE, sizeof *r);
        if (held) cc->services->close_file(&held);  // the receiver did not take it
    }
    BoxRecord* b = (BoxRecord*)jws_data(cc);
    // By now figure only tells whether a picture was sent. The file may already be closed or owned
    // by the receiver, so it must not be used for reading.
    b->contents = figure ? BOX_CONTENTS_PICTURE : BOX_CONTENTS_FILE_ONLY;
    for (unsigned i = 0; i + 1 < sizeof b->file_name && name[i]; i++) b->file_name[i] = name[i];
    b->align = k ? '1' : '0';
    b->number = s->next_figure;
    s->next_figure = (uint16_t)(s->next_figure + 32);
    b->scale_x = b->scale_y = 100;
    b->unscaled_width = width;
    b->unscaled_height = height;
    ccb_emit_token(cc, TK_GROUP_BOX, TK_BOX_FIGURE, sizeof *b);
}

static void text_box_region(ConvControl* cc)
{
    JwsReader* s = S(cc);
    s->regions |= JR_TEXTBOX;
    next_word(cc);
    uint16_t k = next_word(cc);
    // Given in double-byte characters like the indents, so it is doubled to columns before it is
    // multiplied by the column pitch.
    uint16_t width = (uint16_t)(2 * next_word(cc));
    next_word(cc);
    if (s->format == FMT_JWS_LONG) {
        uint16_t opts = next_word(cc);
        memset(jws_data(cc), 0, 60);
        jws_put_u16(jws_data(cc) + 2, (opts & 0x80) ? 0x99 : 0);
        ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_TEXTBOX_OPTS, 60);
    }
    next_word(cc);
    BoxRecord* b = (BoxRecord*)jws_data(cc);
    b->number = s->next_textbox;
    s->next_textbox = (uint16_t)(s->next_textbox + 32);
    b->align = k ? 1 : 0;
    b->contents = BOX_CONTENTS_TEXT;
    b->width = b->width_103 = (uint16_t)(width * s->column_pitch);
    ccb_emit_token(cc, TK_GROUP_BOX, TK_BOX_TEXT, sizeof *b);
}

// The token needs the number of lines before the text, so the line ends up to the region's end are
// counted ahead and the words are read again afterwards. The count starts at 1 for the last line,
// which needs no line end: two line ends make three lines. It is sent as one byte and so capped at
// 255.
static void comment_region(ConvControl* cc)
{
    JwsReader* s = S(cc);
    s->regions |= JR_COMMENT;
    uint32_t at = position(cc);
    unsigned count = 1;
    for (unsigned i = 0; i < SCAN_LIMIT; i++) {
        uint16_t w = next_word(cc);
        if (status_low(s->head.status) || (w >> 8) == 0xB2 || w == JWS_END_OF_TEXT) break;
        uint8_t row = (uint8_t)(w >> 8);
        if (row == 0x80 || row == 0x81 || row == 0x85) count++;
    }
    seek_back(cc, at);
    jws_data(cc)[0] = (uint8_t)(count > 255 ? 255 : count);
    ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
}

static void hf_region(ConvControl* cc, bool header)
{
    JwsReader* s = S(cc);
    next_word(cc);
    // The stored values 0, 1 and 2 become 1, 2 and 4; the value 3 is stepped over.
    uint16_t occurrence = (uint16_t)(next_word(cc) + 1);
    if (occurrence == 3) occurrence = 4;
    skip_words(cc, 2);
    s->regions |= header ? JR_HEADER : JR_FOOTER;
    jws_data(cc)[0] = (uint8_t)occurrence;
    ccb_emit_token(cc, TK_GROUP_HF, header ? TK_HF_HEADER_A : TK_HF_FOOTER_A, 8);
}

static void region_start(ConvControl* cc, uint16_t word)
{
    jws_flush_pending(cc);
    switch (word) {
    case 0xB100: figure_region(cc); break;
    case 0xB101: text_box_region(cc); break;
    case 0xB103: comment_region(cc); break;
    // This region sends nothing itself. Its bit makes put_line_end hold back returns and makes
    // page_number set the starting number.
    case 0xB104: S(cc)->regions |= JR_SETTINGS; break;
    case 0xB106: hf_region(cc, true); break;
    case 0xB107: hf_region(cc, false); break;
    }
}

// One end word closes whatever is open, since the regions are bits and not a stack: a header
// inside the settings region ends together with it. The flush comes first so that the last
// character stays inside the region.
static void region_end(ConvControl* cc)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    if (s->regions & JR_FIGURE) {} // the figure box was put whole at its start
    if (s->regions & JR_TEXTBOX) ccb_emit_token(cc, TK_GROUP_BOX, TK_BOX_TEXT, sizeof(BoxRecord));
    if (s->regions & JR_COMMENT) ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    if (s->regions & JR_HEADER) ccb_emit_token(cc, TK_GROUP_HF, TK_HF_HEADER_A, 8);
    if (s->regions & JR_FOOTER) ccb_emit_token(cc, TK_GROUP_HF, TK_HF_FOOTER_A, 8);
    jws_close_style_definition(cc);
    s->regions = 0;
}

static void page_number(ConvControl* cc)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    // A page number in a header or footer is the page's number, though 647 files put the header
    // inside the settings region; the settings' own page number starts the count.
    if ((s->regions & JR_SETTINGS) && !(s->regions & (JR_HEADER | JR_FOOTER))) {
        // The word that is not used; a control word there (a region's end) is left to be read.
        uint32_t at = position(cc);
        uint16_t unused = next_word(cc);
        if (!status_low(s->head.status) && unused >= 0x8000) seek_back(cc, at);
        char digits[8];
        unsigned n = 0;
        // Digits beyond the seventh are consumed but not stored, so they do not appear as text.
        // The first word that is no digit is left unread by take_digit.
        for (uint8_t d; (d = take_digit(cc)) != 0;)
            if (n < sizeof digits - 1) digits[n++] = (char)d;
        digits[n] = 0;
        // The numbering starts at 1 when no digits follow.
        int16_t value = 1;
        if (n) cc->services->parse_int(digits, &value);
        jws_put_u16(jws_data(cc), (uint16_t)value);
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    } else {
        ccb_emit_token(cc, TK_PAGE_NUMBER, 0, 0);
        // The digit belongs to the field; it is read and dropped so that it is not printed after
        // the page number.
        take_digit(cc);
    }
}

static const uint16_t k_paranum_levels[24] = {
    0x0020, 0x2510, 0x0020, 0x002E, 0x2510, 0x0020, 0x002E, 0x2510, 0x0020, 0x0020, 0x0031, 0x0020,
    0x0020, 0x0041, 0x0020, 0x0020, 0x2601, 0x0020, 0x0028, 0x0031, 0x0029, 0x0020, 0x2603, 0x0020,
};

// The low seven bits divided by ten choose the level: 0 to 2 stand as they are, 8 to 11 become 3
// to 6, and others are ignored. Example: 0x5A is 90, which gives 9 and so level 4. The definition
// of the levels is sent once per document, before the first number that needs it.
static void paragraph_number(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    if (s->format != FMT_JWS_LONG) return;
    if (!s->numbering_sent) {
        uint8_t* d = jws_data(cc);
        for (unsigned i = 0; i < 24; i++) jws_put_u16(d + 2 * i, k_paranum_levels[i]);
        d[64] = 6;
        ccb_emit_token(cc, TK_GROUP_DEF, TK_DEF_PARANUM, 84);
        s->numbering_sent = true;
    }
    unsigned level = (word & 0x7F) / 10u;
    if (level >= 8 && level <= 11) level -= 5;
    else if (level > 2) return;
    // Row 0xB7 discards the pending character, so this must come before the flush below, which
    // would otherwise send it.
    if ((word >> 8) == 0xB7) s->pend_set = s->pend_number = 0;
    if (word & 0x80) {
        jws_flush_pending(cc);
        jws_data(cc)[0] = (uint8_t)level;
        ccb_emit_token(cc, TK_GROUP_DISP, TK_DISP_PARANUM, 81);
    } else {
        // Without bit 0x80 no number is sent; the pending character is marked instead.
        s->pend_mark |= JM_DROP;
    }
}

// Builds a format of an optional pad character and a code digit. A missing digit counts as '1'.
// Examples: row 0xB9 with '1' gives %4 and with '2' gives %5; row 0xBA with '2' gives $2 and with
// '4' gives %3. Row 0xBF still consumes its digit but sends nothing.
static void date_field(ConvControl* cc, uint8_t row)
{
    jws_flush_pending(cc);
    uint8_t d = take_digit(cc);
    if (!d) d = '1';
    char pad = d == '1' ? '%' : d == '2' ? '$' : d == '5' ? '!' : 0;
    char code = 0;
    switch (row) {
    case 0xB9:
        // The year: '1' the four-digit form, other digits d - 1 give the pad of the two-digit one.
        code = d == '1' ? '4' : '5';
        if (d != '1') pad = d - 1 == '1' ? '%' : d - 1 == '2' ? '$' : d - 1 == '5' ? '!' : 0;
        break;
    case 0xBA:
        if (d <= '3') code = '2';
        else if (d <= '5') code = '3', pad = '%';  // pad '1' of the month name: its full form
        else code = '3', pad = 0;
        break;
    case 0xBB: code = '1'; break;
    case 0xBD: code = d <= '3' ? '8' : '7'; break;
    case 0xBE: code = '9'; break;
    case 0xC9: code = '0'; if (d != '5') pad = 0; break;
    default: return;  // 0xBF: nothing
    }
    char* t = (char*)jws_data(cc);
    unsigned n = 0;
    if (pad) t[n++] = pad;
    t[n++] = code;
    ccb_emit_token(cc, TK_GROUP_DISP, TK_DISP_DATE, 64);
}

// The document's file name: the import path after its last separator, in the import code page.
void jws_insert_file_name(ConvControl* cc)
{
    JwsReader* s = S(cc);
    const char* path = cc->import_driver->file_path;
    if (!path) return;
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    for (const uint8_t* p = (const uint8_t*)name; *p; p++) {
        uint16_t code = *p;
        // A Shift-JIS lead byte is joined with the byte after it, so 0x82 0xA0 becomes 0x82A0. A
        // lead byte at the very end of the name is passed on alone, which keeps the loop from
        // stepping over the terminator.
        if (((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xEF)) && p[1]) {
            code = (uint16_t)(*p << 8 | p[1]);
            p++;
        }
        uint16_t c = sjis_char_in(cc, code);
        // Read before the flush, which sends the previous character, so that the name continues in
        // the format of the text before it.
        uint16_t attr = s->prev_attr, mark = s->prev_mark;
        jws_flush_pending(cc);
        s->pend_set = ext_char_set(c);
        s->pend_number = ext_char_number(c);
        s->pend_attr = attr;
        s->pend_mark = mark;
    }
}

// The start skips the words up to and including 0xD700, so they do not become text, then opens the
// note and puts its number. The end sends the same note token without a number. Both choose the
// kind from note_kind, which must not change in between.
static void note(ConvControl* cc, bool start)
{
    JwsReader* s = S(cc);
    jws_flush_pending(cc);
    if (start)
        for (unsigned i = 0; i < SCAN_LIMIT; i++) {
            uint16_t w = next_word(cc);
            if (status_low(s->head.status) || w == 0xD700) break;
        }
    ccb_emit_token(cc, TK_GROUP_NOTE, s->note_kind ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE, 3);
    if (start) ccb_emit_token(cc, TK_NOTE_NUMBER, 0, 0);
}

// Rows up to 0x02 are single-byte characters and rows 0x21 to 0x7E are JIS X 0208; the rest are
// control words. A new double-byte character first pushes out the pending one and then takes its
// place, taking two columns. Rows without a case are ignored and consume only their own word.
void jws_handle_word(ConvControl* cc, uint16_t word)
{
    JwsReader* s = S(cc);
    uint8_t row = (uint8_t)(word >> 8), low = (uint8_t)word;
    if (row <= 0x02) return jws_single_byte_char(cc, word);
    if (row >= 0x21 && row <= 0x7E) {
        if (low < 0x21 || low > 0x7E) return;  // not a JIS X 0208 code
        jws_flush_pending(cc);
        uint16_t c = jis_to_neutral(cc, word);
        s->pend_set = ext_char_set(c);
        s->pend_number = ext_char_number(c);
        s->column += 2;
        return;
    }
    switch (row) {
    case 0x80:
    case 0x81:
    case 0x85: return put_line_end(cc, word);
    case 0x82: return put_tab(cc, TAB_LEFT);
    case 0x83: return put_tab(cc, TAB_DECIMAL);
    case 0x89: return put_tab(cc, TAB_CENTER_MARGINS);
    case 0x8A: return put_tab(cc, TAB_FLUSH_RIGHT);
    case 0x86:
        jws_flush_pending(cc);
        s->keep_countdown = low;
        ccb_emit_token(cc, TK_BLOCK_PROTECT, 0, 3);
        return;
    case 0x87:
        jws_flush_pending(cc);
        jws_data(cc)[0] = 1;
        ccb_emit_token(cc, TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        return;
    case 0x88:
        jws_flush_pending(cc);
        // Zero records that no spacing fit is in force, while the output is told to return to 100
        // percent.
        s->spacing_percent = 0;
        return put_spacing(cc, 100);
    case 0x8B: return spacing_fit(cc, low);
    case 0x8D: s->pend_mark |= JM_NORMAL_SPACING; return;
    case 0x8E: {
        jws_flush_pending(cc);
        uint32_t target = (uint32_t)low + s->column;
        // The fill is only prepared here and carried out by row 0x8F. The target is cut at the
        // line width: at column 70 with a low byte of 20 and a width of 78 it is 78, not 90.
        s->fill_target = (uint16_t)(target < s->line_width ? target : s->line_width);
        next_word(cc);
        s->fill_char = next_word(cc);
        next_word(cc);
        return;
    }
    case 0x8F: return fill(cc);
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x9B: case 0x9E:
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: return set_attribute(cc, word);
    case 0x96: return ruby(cc);
    case 0x99:
        ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_SUB0, 1);
        // The low byte counts from 1, so 0x9903 takes entry 2 of the table; values outside 1 to 10
        // turn the emphasis off.
        s->emphasis = low >= 1 && low <= 10 ? k_emphasis[low - 1] : 0;
        return;
    case 0x9D:
        s->pend_mark |= JM_INDEX;
        // The pending character is copied for the index entry and stays pending as text. With
        // nothing pending, or with the buffer full, only the mark is set.
        if (s->index_count < JWS_INDEX_CHARS && (s->pend_set || s->pend_number)) {
            s->index_chars[s->index_count][0] = s->pend_set;
            s->index_chars[s->index_count][1] = s->pend_number;
            s->index_count++;
        }
        return;
    case 0xAA: return tab_stops(cc);
    case 0xAB: return indents(cc);
    case 0xAC: return line_spacing(cc, word);
    case 0xAD: return text_columns(cc, word);
    case 0xB0: return merge_field(cc);
    case 0xB1: return region_start(cc, word);
    case 0xB2: return region_end(cc);
    case 0xB5: return page_number(cc);
    case 0xB6:
    case 0xB7: return paragraph_number(cc, word);
    case 0xB8:
        jws_flush_pending(cc);
        jws_data(cc)[0] = 1;
        ccb_emit_token(cc, TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 4);
        // Tells put_line_end to close the mark just opened; it has no end word of its own.
        s->line_flags |= JL_TOC;
        return;
    case 0xB9: case 0xBA: case 0xBB: case 0xBD: case 0xBE: case 0xBF: case 0xC9: return date_field(cc, row);
    case 0xC0:
    case 0xC1:
        jws_flush_pending(cc);
        // These headers and footers start without a region word, but setting the same bits lets
        // region_end close them too.
        s->regions |= row == 0xC0 ? JR_HEADER : JR_FOOTER;
        jws_data(cc)[0] = HF_EVERY_PAGE;
        ccb_emit_token(cc, TK_GROUP_HF, row == 0xC0 ? TK_HF_HEADER_A : TK_HF_FOOTER_A, 8);
        return;
    case 0xC2: return jws_paragraph_style(cc, take_digit(cc));
    case 0xC3: jws_in_byte(cc); return;
    case 0xC6: return jws_insert_file_name(cc);
    case 0xD5: return note(cc, true);
    case 0xD6: return note(cc, false);
    // The low byte is the number of words to skip minus one: 0xFE00 skips one word and 0xFEFF
    // skips 256.
    case 0xFE: return skip_words(cc, low + 1u);
    case 0x9C: return jws_character_style(cc, low);
    default: return;  // the other rows carry nothing
    }
}
