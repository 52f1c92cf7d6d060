// wordperfect42_export.cpp - WordPerfect 4.2 export: entry point, token dispatch, text runs, single-byte
// codes, merge codes and paragraph spacing. The function handlers are in wordperfect42_export_groups.cpp.
#include "wordperfect42_export.h"

#include <string.h>

#include "buffered_writer.h"
#include "loss_report.h"
#include "plain_bytes.h"
#include "printable_span.h"
#include "tokens.h"
#include "token_records.h"
#include "wp42_format.h"

ConvControl* w42x_cc;

// The output, gathered a block at a time; s_failed keeps its first failed write.
static BufferedWriter s_out;
static Status s_failed;

static Status written(Status st)
{
    st = status_low(st);
    if (st && !s_failed) s_failed = st;
    return st;
}

static Status out_byte(uint8_t b) { return written(bw_put(&s_out, w42x_cc->output, &b, 1)); }

static Status write_status(void)
{
    Status st = output_status();
    return st ? st : s_failed;
}

static const SmallOutputConfig W42X_KIT = {
    (uint16_t)offsetof(Wp42ExportState, kit), 0, SOK_WORD_MSB, 0, 0, nullptr, out_byte,
};

static void bind(ConvControl* cc)
{
    w42x_cc = cc;
    small_output_bind(cc, &W42X_KIT);
}

Wp42ExportState* w42x(void) { return (Wp42ExportState*)w42x_cc->export_state; }
const uint8_t* w42x_data(void) { return w42x_cc->token->data; }
uint16_t w42x_word(uint32_t offset)
{
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return 0;
    const uint8_t* d = w42x_data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

// Outside a collection and the scratch file the kit hands a byte to out_byte: it goes there at once.
void w42x_put(uint8_t b)
{
    if (!(w42x()->kit.flags & (SOK_COLLECT | SOK_SCRATCH))) out_byte(b);
    else put_byte(b);
}

void w42x_close_with(uint8_t lead)
{
    w42x()->handled = 0;
    w42x()->closing = lead;
}

void w42x_done(void) { w42x()->handled = 1; }

uint8_t w42x_char_out(uint8_t set, uint8_t number)
{
    uint16_t ch = (uint16_t)(set << 8 | number);
    for (uint8_t b = 1; b < 0x20; ++b)
        if (WP42_PC_SYMBOLS[b] == ch) return b;  // a symbol the PC set keeps below 0x20
    return (uint8_t)w42x_cc->services->map_char_out(w42x_cc, set, number);
}

int16_t w42x_cw(void)
{
    int16_t cw = w42x()->column_width;
    return cw > 0 ? cw : 120;
}

int16_t w42x_lh(void)
{
    int16_t lh = w42x()->line_height;
    return lh > 0 ? lh : 200;
}

// ---- text -----------------------------------------------------------------------------------------

// How many of the first n bytes of d go out as they are: 0x20-0x7D, the characters but the merge
// argument end.
static uint16_t plain_prefix(const uint8_t* d, uint16_t n)
{
    static_assert(WP42_FIRST_CHAR == 0x20 && WP42_LAST_CHAR == 0x7E && TK_MERGE_ARG_END == 0x7E, "the plain range");
    return (uint16_t)printable_span(d, n, TK_MERGE_ARG_END);
}

static void write_text(void)
{
    const TokenRecord* tk = w42x_cc->token;
    uint16_t n = tk->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : tk->length;
    Wp42ExportState* ws = w42x();
    if (!(ws->open_flags & (W42X_SUPERSCRIPT | W42X_SUBSCRIPT)) && !(ws->kit.flags & SOK_SCRATCH)) {
        // No code goes between the characters: the run is written at once, as it is where it is
        // all plain.
        if (all_printable(tk->data, n, TK_MERGE_ARG_END)) {
            written(bw_put(&s_out, w42x_cc->output, tk->data, n));
            return;
        }
        uint8_t run[TOKEN_BUFFER_SIZE];
        for (uint16_t i = 0; i < n; ++i) {
            // The plain stretch is copied as it is; the byte after it as below.
            uint16_t k = plain_prefix(tk->data + i, (uint16_t)(n - i));
            memcpy(run + i, tk->data + i, k);
            i = (uint16_t)(i + k);
            if (i == n) break;
            uint8_t b = tk->data[i];
            if (b < WP42_FIRST_CHAR || b > WP42_LAST_CHAR) b = ' ';
            if (b == TK_MERGE_ARG_END) {
                b = ws->close_char;
                ws->close_char = TK_MERGE_ARG_END;
            }
            run[i] = b;
        }
        written(bw_put(&s_out, w42x_cc->output, run, n));
        return;
    }
    for (uint16_t i = 0; i < n && !write_status(); ++i) {
        Wp42ExportState* st = w42x();
        uint8_t b = tk->data[i];
        // A byte outside the character range would be read back as a function code.
        if (b < WP42_FIRST_CHAR || b > WP42_LAST_CHAR) b = ' ';
        if (st->open_flags & W42X_SUPERSCRIPT) w42x_put(WP42_SUPERSCRIPT);
        else if (st->open_flags & W42X_SUBSCRIPT) w42x_put(WP42_SUBSCRIPT);
        if (b == TK_MERGE_ARG_END) {
            b = st->close_char;
            st->close_char = TK_MERGE_ARG_END;
        }
        w42x_put(b);
    }
}

// ---- single-byte codes ------------------------------------------------------------------------

static void single_byte(uint8_t code)
{
    Wp42ExportState* st = w42x();
    if (code == TK_END_ALIGN_ALT) code = TK_END_ALIGN;
    // 4.2 has no deletable or invisible returns: they become soft returns, so the words they separate
    // stay apart.
    if ((code >= TK_INVISIBLE_RETURN && code <= TK_INVISIBLE_RETURN_EOP) || code == TK_DELETABLE_RETURN ||
        code == TK_DELETABLE_RETURN_PAGE)
        code = TK_SOFT_RETURN;
    else if (code == TK_DELETABLE_HARD_PAGE)
        code = TK_SOFT_PAGE;
    bool written = (code >= 1 && code <= TK_NOTE_NUMBER) || code == TK_PAGE_NUMBER_ALT ||
                   code == TK_CANCEL_HYPHENATION || code == TK_END_GENERATED ||
                   (code >= TK_HYPHENATION_OFF && code <= TK_COLUMNS_END_EOP) ||
                   code == TK_MATH_NEGATE;  // the 4.2 byte the import reads it from
    if (!written) return;
    // A hyphen goes out as the character: readers drop the hyphen code and join the words.
    if (code == TK_HYPHEN) code = '-';
    if (code == TK_END_ALIGN && (st->open_flags & W42X_ALIGN_OPEN)) {
        st->open_flags &= (uint8_t)~W42X_ALIGN_OPEN;
        code = WP42_END_TAB_ALIGN;
    }
    if (code == TK_HARD_RETURN) {
        for (; st->pending_returns > 0; --st->pending_returns) w42x_put(WP42_HARD_RETURN);
        st->pending_returns = 0;
    }
    w42x_put(code);
}

// ---- merge codes and paragraph spacing ----------------------------------------------------------

static void merge_code(uint8_t sub)
{
    static const uint8_t MAP[][2] = {
        {'(', WP42_MERGE_MACRO},     {'.', WP42_MERGE_DATE},      {'1', WP42_MERGE_END_FIELD},
        {'4', WP42_MERGE_END_RECORD}, {'6', WP42_MERGE_FIELD},     {'>', WP42_MERGE_KEYBOARD},
        {'C', WP42_MERGE_LITERAL},   {'E', WP42_MERGE_PRIMARY},   {'H', WP42_MERGE_NEXT},
        {'O', WP42_MERGE_TYPE},      {'P', WP42_MERGE_PROMPT},    {'Q', WP42_MERGE_QUIT},
        {'U', WP42_MERGE_REWRITE},   {'Y', WP42_MERGE_SECONDARY},
    };
    for (const auto& m : MAP) {
        if (m[0] != sub) continue;
        w42x_put(m[1]);
        // The "~" that ends the command's argument in the text becomes the code's closing byte.
        if (sub == '(' || sub == 'E' || sub == 'P' || sub == 'Y') w42x()->close_char = m[1];
        else if (sub == '6') w42x()->close_char = '^';
        return;
    }
}

static void paragraph_spacing(void)
{
    int16_t before = (int16_t)w42x_word(0), after = (int16_t)w42x_word(2);
    for (int16_t i = 0; i < before / 200; ++i) w42x_put(WP42_HARD_RETURN);
    w42x()->pending_returns = (int16_t)(after / 200);
}

// 252/12: the document's initial font as the first pitch and font change.
void w42x_initial_font(void);

// ---- dispatch -------------------------------------------------------------------------------------

// Watermarks and captions are dropped whole (their tokens come in pairs); hidden text from its start
// to its end mark.
static bool dropped(const TokenRecord* tk)
{
    Wp42ExportState* st = w42x();
    bool toggles = (tk->code == TK_GROUP_HF && (tk->sub_code == TK_HF_WATERMARK_A || tk->sub_code == TK_HF_WATERMARK_B)) ||
                   (tk->code == TK_GROUP_MARK && tk->sub_code == TK_MARK_CAPTION);
    if (toggles) {
        st->suppress ^= 1;
        return true;
    }
    // An equation box's source is no text of the document, and 4.2 has no boxes: left out whole.
    if (tk->code == TK_GROUP_BOX && tk->sub_code == TK_BOX_EQUATION) {
        bool closing = true;
        for (uint32_t i = 0; i < sizeof(BoxRecord) && closing; ++i) closing = tk->data[i] == 0;
        if (closing) {
            st->suppress &= (uint8_t)~4;
        } else {
            if (!(st->suppress & 4)) report_loss(w42x_cc, ST_LEFT_OUT, 1, "equation boxes (4.2 has none)");
            st->suppress |= 4;
        }
        return true;
    }
    if (tk->code == TK_GROUP_MARK && tk->sub_code == TK_MARK_HIDDEN) {
        if (tk->data[0] & HIDDEN_OFF) st->suppress &= (uint8_t)~2;
        else st->suppress |= 2;
        return true;
    }
    if (!st->suppress) return false;
    if (st->suppress & 4) return true;  // inside an equation box, reported once at its start
    // What a dropped region holds is reported: 4.2 has no code for it.
    if ((tk->code == TK_TEXT && tk->length) || tk->code == TK_EXT_CHAR ||
        (tk->code == TK_GROUP_DISP && tk->sub_code == TK_DISP_OVERSTRIKE))
        report_loss(w42x_cc, ST_LEFT_OUT, 1,
                    (st->suppress & 2) ? "runs of hidden text" : "runs of watermark or caption text");
    return true;
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    if (write_status()) return write_status();
    const TokenRecord* tk = cc->token;
    if (dropped(tk)) return ST_OK;
    uint8_t code = tk->code;
    if (code == TK_TEXT) {
        write_text();
    } else if (code < TK_EXT_CHAR) {
        single_byte(code);
    } else if (code <= TK_HYPH_ALT_CHAR || (code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_TABLEPG)) {
        W42Handler h = nullptr;
        if (code <= TK_HYPH_ALT_CHAR) {
            h = W42X_FIXED[code - TK_EXT_CHAR];
        } else {
            unsigned g = code - TK_GROUP_PAGEFMT;
            if (tk->sub_code < W42X_GROUP_SIZES[g]) h = W42X_GROUPS[g][tk->sub_code];
        }
        Wp42ExportState* st = w42x();
        st->handled = 1;
        st->closing = 0;
        if (h) h();
        st = w42x();
        if (!st->handled && st->closing) w42x_put(st->closing);
    } else if (code == TK_GROUP_MERGE) {
        merge_code(tk->sub_code);
    } else if (code == TK_GROUP_DOC && tk->sub_code == TK_DOC_INITIAL_FONT) {
        w42x_initial_font();
    } else if (code == TK_GROUP_MARK && tk->sub_code == TK_MARK_PARA_SPACING) {
        paragraph_spacing();
    }
    return write_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    // Brackets the token stream left open are closed, so that the file's codes are whole.
    if (!write_status()) w42x_close_open();
    written(bw_flush(&s_out));
    Status failed = s_failed;
    if (w42x()->own_code_page) cc->services->set_code_page(cc, -1, SIDE_EXPORT);
    Status st = finish_export(cc);
    return st ? st : failed;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    bw_init(&s_out, sv->write_block);
    s_failed = ST_OK;
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(Wp42ExportState)));
    if (st) return st;
    sv->clear_memory(cc->export_state, sizeof(Wp42ExportState));
    bind(cc);
    Wp42ExportState* s = w42x();
    s->left_col = 10;
    s->right_col = 74;
    s->top_half = 12;
    s->bottom_half = 12;
    s->page_lines = 66;
    s->decimal_char = '.';
    s->close_char = TK_MERGE_ARG_END;
    s->column_width = 120;
    s->line_height = 200;
    s->cur_page_width = 10200;
    // Extended characters are written in the PC code page of the DOS program, unless one was chosen.
    if (cc->export_driver->code_page == W42X_WINDOWS_PAGE &&
        status_low(sv->set_code_page(cc, (int16_t)W42X_DOS_PAGE, SIDE_EXPORT)) == ST_OK)
        s->own_code_page = 1;
    // A locked document's body would have to be enciphered; no lock header or key is written.
    return ST_OK;
}
