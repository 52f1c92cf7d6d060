// jis_wordstream_export.cpp - export filter for the JIS word-stream document: the header template
// at entry, one group of words per token, and the page fields patched at the end.
#include "jis_wordstream_export.h"
#include "cpu_wide.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "equation_boxes.h"
#include "inline_hints.h"
#include "token_records_box.h"
#include "token_records_def.h"
#include "token_records_fixed.h"
#include "token_records_page.h"
#include "token_records_text.h"
#include "tokens.h"

static JwsWriter* W(ConvControl* cc) { return (JwsWriter*)cc->export_state; }

// Writes one word low byte first through the buffered writer. The status field holds the result of
// the latest word, so a later success replaces it, while failure keeps the first error until
// finish_export reports it.
static void word(ConvControl* cc, uint16_t w)
{
    JwsWriter* s = W(cc);
    const uint8_t b[2] = {(uint8_t)w, (uint8_t)(w >> 8)};
    s->status = bw_put(&s->out, cc->output, b, 2);
    if (status_low(s->status) && !status_low(s->failure)) s->failure = s->status;
}

// The words that wait go out before the output is positioned for a patch.
static void seek_output(ConvControl* cc, uint32_t at)
{
    JwsWriter* s = W(cc);
    Status st = bw_flush(&s->out);
    // A failed flush is kept in the same way as a failed word, so an error met between two patches
    // still reaches the end of the conversion.
    if (status_low(st) && !status_low(s->failure)) s->failure = st;
    cc->services->seek(cc->output, at, FILE_WRITE);
}

// Turns 1/1200 inch into tenths of a millimetre, 254 to the inch, rounding down after one unit is
// added. 1200 units give 1201 * 254 / 1200 = 254, and 0 gives 0.
static uint16_t to_mm10(uint32_t units) { return (uint16_t)((units + 1) * 254 / 1200); }
static uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Writes the attribute words in a fixed order. attribute_words builds the same sequence for the
// fast path, so a change of order or value here has to be made there too, or text runs and single
// characters would come out differently.
static void put_attribute_words(ConvControl* cc)
{
    JwsWriter* s = W(cc);
    uint16_t a = s->attrs;
    if (a & JX_COLOUR) word(cc, (uint16_t)(0x9500 | (a & JX_COLOUR)));
    // Italic, shadow and outline share one word, a bit for each: italic with outline gives 0x9B05.
    if (a & (JX_ITALIC | JX_SHADOW | JX_OUTLINE))
        word(cc, (uint16_t)(0x9B00 | ((a & JX_ITALIC) ? 1 : 0) | ((a & JX_SHADOW) ? 2 : 0) | ((a & JX_OUTLINE) ? 4 : 0)));
    if (a & JX_VERY_LARGE) word(cc, 0xA000);
    if (a & JX_LARGE) word(cc, 0xA100);
    if (a & JX_BOLD) word(cc, 0x9400);
    if (a & JX_UNDERLINE) word(cc, (uint16_t)(0x9200 | s->underline_kind));
    if (a & JX_STRIKEOUT) word(cc, 0x9101);
    if (a & JX_REDLINE) word(cc, 0x9301);
    if (a & JX_SMALL) word(cc, 0xA200);
}

// A character below 256 is a single-byte word; a neutral character goes through the export code
// page, a two-byte result becoming its JIS X 0208 word.
static void put_char(ConvControl* cc, uint16_t c)
{
    JwsWriter* s = W(cc);
    // While a merge field is open, the tilde ends it and writes no word of its own; other
    // characters of the field go on below as usual text.
    if (s->modes & JX_MERGE) {
        if (c == '~') {
            s->modes &= ~JX_MERGE;
            return;
        }
    }
    uint16_t out;
    bool dbcs = false;
    if (c < 256) {
        // Superscript and subscript of a character below 256 travel in the high byte of its own
        // word: a superscript 'A' is 0x0141.
        out = (uint16_t)(c | ((s->attrs & JX_SUPERSCRIPT) ? 0x0100 : 0) | ((s->attrs & JX_SUBSCRIPT) ? 0x0200 : 0));
    } else {
        uint16_t m = cc->services->map_char_out(cc, ext_char_set(c), ext_char_number(c));
        if (m > 0xFF) {
            out = sjis_to_jis(m);
            dbcs = true;
        } else {
            // A character the code page maps to zero becomes a space, which still takes its one
            // column.
            out = (uint16_t)(m ? m : ' ');
        }
    }
    word(cc, out);
    s->column += dbcs ? 2 : 1;
    if (dbcs && s->format == FMT_JWS_LONG) {
        // In the long format a raised or lowered two-byte character gets a word of its own after
        // it and counts one column instead of two. The short format writes no such word for it.
        if (s->attrs & JX_SUPERSCRIPT) word(cc, 0xA300), s->column--;
        if (s->attrs & JX_SUBSCRIPT) word(cc, 0xA400), s->column--;
    }
    put_attribute_words(cc);
}

// The attribute words that follow each character, as put_attribute_words writes them; the count.
static unsigned attribute_words(const JwsWriter* s, uint8_t* out)
{
    // There is room for nine words, one for each test below, so out must hold 18 bytes when all
    // the attributes are on.
    uint16_t a = s->attrs, w[9];
    unsigned n = 0;
    if (a & JX_COLOUR) w[n++] = (uint16_t)(0x9500 | (a & JX_COLOUR));
    if (a & (JX_ITALIC | JX_SHADOW | JX_OUTLINE))
        w[n++] = (uint16_t)(0x9B00 | ((a & JX_ITALIC) ? 1 : 0) | ((a & JX_SHADOW) ? 2 : 0) | ((a & JX_OUTLINE) ? 4 : 0));
    if (a & JX_VERY_LARGE) w[n++] = 0xA000;
    if (a & JX_LARGE) w[n++] = 0xA100;
    if (a & JX_BOLD) w[n++] = 0x9400;
    if (a & JX_UNDERLINE) w[n++] = (uint16_t)(0x9200 | s->underline_kind);
    if (a & JX_STRIKEOUT) w[n++] = 0x9101;
    if (a & JX_REDLINE) w[n++] = 0x9301;
    if (a & JX_SMALL) w[n++] = 0xA200;
    for (unsigned i = 0; i < n; i++) out[2 * i] = (uint8_t)w[i], out[2 * i + 1] = (uint8_t)(w[i] >> 8);
    return n;
}

// Each byte of from as a word with the high byte hi, count of them, into to: fewer than 16 where
// the machine takes sixteen at a time, as the two overlapping stores cover no more.
static inline void spread_words(uint8_t* to, const uint8_t* from, unsigned count, uint8_t hi)
{
    unsigned j = 0;
#if defined(__SSE2__)
    const __m128i h = _mm_set1_epi8((char)hi);
    if (count >= 8) {  // the eight that end the run overlap the first eight when fewer than 16
        __m128i x = _mm_loadl_epi64((const __m128i*)from);
        _mm_storeu_si128((__m128i*)to, _mm_unpacklo_epi8(x, h));
        // With 11 characters the first store sets words 0 to 7 and this one words 3 to 10. Words 3
        // to 7 are written twice with the same values. A count of 16 or more would leave a gap in
        // the middle.
        x = _mm_loadl_epi64((const __m128i*)(from + count - 8));
        _mm_storeu_si128((__m128i*)(to + 2 * (count - 8)), _mm_unpacklo_epi8(x, h));
        return;
    }
#endif
    for (; j < count; j++) to[2 * j] = from[j], to[2 * j + 1] = hi;
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
// Marks that the wide routine is compiled in. It is built for AVX2 on its own while the rest of
// the file is not, so a call to it must be guarded by k_jx_wide as well as by this macro.
#define JX_WIDE 1
#include <immintrin.h>
// spread_words for a count that is a multiple of 32, thirty-two bytes at a time, where the
// processor has the wide vectors.
__attribute__((target("avx2"))) XLAT_NOINLINE static void spread_words_wide(uint8_t* to, const uint8_t* from,
                                                                          unsigned count, uint8_t hi)
{
    // The high byte sits in the upper half of each 16-bit lane. The characters are widened with a
    // zero upper half, so an OR joins the two into finished words.
    const __m256i h = _mm256_set1_epi16((short)(uint16_t)(hi << 8));
    // A count that is no multiple of 32 would make the last round read and write past the run.
    for (unsigned j = 0; j < count; j += 32) {
        __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(from + j)));
        __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(from + j + 16)));
        _mm256_storeu_si256((__m256i*)(to + 2 * j), _mm256_or_si256(a, h));
        _mm256_storeu_si256((__m256i*)(to + 2 * j + 32), _mm256_or_si256(b, h));
    }
}
static const bool k_jx_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

// The bytes of a text run as put_char gives them one at a time (each its single-byte word, with
// the superscript and subscript bits and the attribute words after it), set straight into the
// output's block: a character that would cross the block's end goes through bw_put alone.
static void put_byte_words(ConvControl* cc, const uint8_t* d, uint16_t n)
{
    // The merge state is not looked at here, so dispatch_token must send text inside a merge field
    // through put_char instead. The attributes cannot change within a run, which is why the bytes
    // that follow a character are worked out once.
    JwsWriter* s = W(cc);
    BufferedWriter* w = &s->out;
    uint8_t one[32] = {0};  // one character's bytes, then room for the whole-store copies below
    // Most text has no attribute words to follow its characters: their test is one.
    const uint16_t word_bits = JX_COLOUR | JX_ITALIC | JX_SHADOW | JX_OUTLINE | JX_VERY_LARGE | JX_LARGE | JX_BOLD |
                               JX_UNDERLINE | JX_STRIKEOUT | JX_REDLINE | JX_SMALL;
    unsigned extra = (s->attrs & word_bits) ? attribute_words(s, one + 2) : 0;
    uint8_t high = (uint8_t)(((s->attrs & JX_SUPERSCRIPT) ? 0x01 : 0) | ((s->attrs & JX_SUBSCRIPT) ? 0x02 : 0));
    one[1] = high;
    const unsigned per = 2 + 2 * extra;  // bytes written per character, at most 20
    s->status = ST_OK;
    for (uint16_t i = 0; i < n;) {
        // The code below stores into the block without going through bw_put, so the block has to
        // belong to this output first. What waits for another file is flushed before the block is
        // taken over.
        if (w->file != cc->output) {
            Status st = bw_flush(w);
            if (status_low(st)) {
                s->status = st;
                if (!status_low(s->failure)) s->failure = st;
            }
            w->file = cc->output;
        }
        const unsigned room = (unsigned)(BW_BLOCK_SIZE - w->fill), left = (unsigned)(n - i);
        uint8_t* to = w->block + w->fill;
        unsigned k;
        if (per == 2 && room >= 2) {
            // Whole words that fit: with 101 bytes of room and 80 characters left, k is 50. The
            // odd byte left over makes the next round take the bw_put branch, which splits that
            // character across two blocks.
            k = left < room / 2 ? left : room / 2;
            unsigned j = 0;
#if defined(JX_WIDE)
            if (k_jx_wide && k >= 32) {
                // The wide routine gets the largest multiple of 32 and the steps below finish the
                // rest. With k = 100 it sets 96 characters, and the overlapping store then covers
                // 84 to 99.
                j = k & ~31u;
                spread_words_wide(to, d + i, j, high);
            }
#endif
#if defined(__SSE2__)
            const __m128i hi = _mm_set1_epi8((char)high);
            for (; j + 16 <= k; j += 16) {
                __m128i b = _mm_loadu_si128((const __m128i*)(d + i + j));
                _mm_storeu_si128((__m128i*)(to + 2 * j), _mm_unpacklo_epi8(b, hi));
                _mm_storeu_si128((__m128i*)(to + 2 * j + 16), _mm_unpackhi_epi8(b, hi));
            }
            // With k = 20 the loop above sets 0 to 15 and this store 4 to 19. It needs k of at
            // least 16, since it would otherwise read before the run and write before this stretch
            // of the block.
            if (j < k && k >= 16) {  // the last sixteen, over some already set
                __m128i b = _mm_loadu_si128((const __m128i*)(d + i + k - 16));
                _mm_storeu_si128((__m128i*)(to + 2 * (k - 16)), _mm_unpacklo_epi8(b, hi));
                _mm_storeu_si128((__m128i*)(to + 2 * (k - 16) + 16), _mm_unpackhi_epi8(b, hi));
                j = k;
            }
#endif
            // Where SSE2 is in use, fewer than 16 characters can be left here, as spread_words
            // requires: either k itself is below 16 or the store above has finished the run and
            // the count is 0.
            spread_words(to + 2 * j, d + i + j, k - j, high);
        } else if (per > 2 && room >= 32 + per) {
            // Each character's bytes as one store of 16 or 32, the next character over the rest.
            k = (room - 32) / per + 1;
            if (k > left) k = left;
            for (unsigned j = 0; j < k; j++, to += per) {
                one[0] = d[i + j];
                if (per <= 16) memcpy(to, one, 16);
                else memcpy(to, one, 32);
            }
        } else {
            one[0] = d[i];
            // bw_put moves the fill itself, so this branch counts its one character and skips the
            // common update below.
            Status st = bw_put(w, cc->output, one, per);
            if (status_low(st)) {
                s->status = st;
                if (!status_low(s->failure)) s->failure = st;
            }
            s->column = (uint16_t)(s->column + 1);
            i = (uint16_t)(i + 1);
            continue;
        }
        // The fill moves by the bytes that belong to the characters, not by the wider stores. What
        // was stored beyond it is overwritten by later output.
        w->fill = (uint16_t)(w->fill + per * k);
        s->column = (uint16_t)(s->column + k);
        i = (uint16_t)(i + k);
    }
}

// Gives the attribute bits for one engine attribute, or 0 for one the format does not carry. Extra
// large is the two size bits together, so turning it off clears both. Both underlines share one
// bit and differ by the kind, which is left alone for other attributes.
static uint16_t attr_bits(uint8_t attr, uint8_t* underline_kind)
{
    switch (attr) {
    case ATTR_EXTRA_LARGE: return JX_VERY_LARGE | JX_LARGE;
    case ATTR_VERY_LARGE: return JX_VERY_LARGE;
    case ATTR_LARGE: return JX_LARGE;
    case ATTR_SMALL:
    case ATTR_FINE: return JX_SMALL;
    case ATTR_SUPERSCRIPT: return JX_SUPERSCRIPT;
    case ATTR_SUBSCRIPT: return JX_SUBSCRIPT;
    case ATTR_OUTLINE: return JX_OUTLINE;
    case ATTR_ITALIC: return JX_ITALIC;
    case ATTR_SHADOW: return JX_SHADOW;
    case ATTR_REDLINE: return JX_REDLINE;
    case ATTR_DOUBLE_UNDERLINE: *underline_kind = 7; return JX_UNDERLINE;
    case ATTR_BOLD: return JX_BOLD;
    case ATTR_STRIKEOUT: return JX_STRIKEOUT;
    case ATTR_UNDERLINE: *underline_kind = 1; return JX_UNDERLINE;
    default: return 0;
    }
}

// Besides ending the line, this raises the line count, and from then on page-setup tokens are
// ignored.
static void line_end(ConvControl* cc, uint16_t w)
{
    word(cc, w);
    W(cc)->column = 0;
    W(cc)->lines++;
}

static void compute_pitches(JwsWriter* s)
{
    // Landscape swaps the two sides for this calculation; the stored width and height stay as the
    // page-size token gave them.
    int32_t across = s->landscape ? s->height : s->width, down = s->landscape ? s->width : s->height;
    s->column_pitch = (int16_t)((across - s->right - s->left) / JX_COLUMNS_PER_LINE);
    s->line_pitch = (int16_t)((down - s->top - s->bottom) / JX_LINES_PER_PAGE);
    // Margins wider than the paper make the result negative, and a very narrow space makes it
    // zero. Both fall back to the starting pitches, so the divisions by a pitch elsewhere have a
    // positive divisor.
    if (s->column_pitch <= 0) s->column_pitch = 33;
    if (s->line_pitch <= 0) s->line_pitch = 59;
}

// Page-setup tokens count only before the first line end, at column 0, outside headers.
static bool page_setup_allowed(JwsWriter* s) { return s->column == 0 && s->lines == 0 && !(s->modes & JX_HF); }

static void tab(ConvControl* cc, uint8_t kind)
{
    JwsWriter* s = W(cc);
    switch (kind & TAB_KIND_MASK) {
    case TAB_DECIMAL: word(cc, 0x8300); return;
    case TAB_CENTER_MARGINS: word(cc, 0x8900); return;
    case TAB_FLUSH_RIGHT: word(cc, 0x8A00); return;
    }
    // A plain tab moves the column count to the first stop beyond it: with stops at 8, 16 and 24,
    // column 10 becomes 16. A zero ends the list, and past the last stop the count stays where it
    // is.
    word(cc, 0x8200);
    for (unsigned k = 0; k < 40 && s->tab_columns[k]; k++)
        if (s->tab_columns[k] > s->column) {
            s->column = s->tab_columns[k];
            break;
        }
}

// Writes exactly 40 columns between two frame words, with zeros where there is no stop. The low
// byte of the frame word, 0x28, is that count, and the other framed groups in this file follow the
// same pattern. The stops are also kept for tab().
static void tab_set(ConvControl* cc, const TabSetRecord* t)
{
    JwsWriter* s = W(cc);
    word(cc, 0xAA00);
    word(cc, 0xFE28);
    unsigned k = 0, i = 0;
    while (i < 40 && t->pos[i] != TABSET_NO_STOP && t->pos[i] <= t->base + 100u) i++;
    for (; k < 40; k++, i++) {
        uint16_t column = 0;
        // The test against the base keeps the subtraction from wrapping. A stop 1200 units past
        // the base gives 254 tenths of a millimetre, which is column 7 at a pitch of 33.
        if (i < 40 && t->pos[i] != TABSET_NO_STOP && t->pos[i] > t->base)
            column = (uint16_t)(to_mm10((uint32_t)(t->pos[i] - t->base)) / (s->column_pitch ? s->column_pitch : 1));
        s->tab_columns[k] = column;
        word(cc, column);
    }
    word(cc, 0xFE28);
}

static void header_footer(ConvControl* cc, uint8_t sub, const uint8_t* d)
{
    JwsWriter* s = W(cc);
    // The same token opens and closes a header or footer: while one is open, the next one closes
    // it, whatever its sub code.
    if (s->modes & JX_HF) {
        word(cc, 0xB200);
        s->modes &= ~JX_HF;
        return;
    }
    bool header = sub <= 1;
    if (s->format == FMT_JWS_SHORT) {
        word(cc, 0xB104);
        word(cc, header ? 0xC000 : 0xC100);
    } else {
        word(cc, header ? 0xB106 : 0xB107);
        word(cc, 0xFE02);
        // The occurrence counts from 0 in the file and is capped at 2: values 0 and 1 both give 0,
        // 2 gives 1, and 3 or more give 2.
        uint16_t occurrence = d[0] ? (uint16_t)(d[0] - 1) : 0;
        word(cc, occurrence > 2 ? 2 : occurrence);
        word(cc, 0);
        word(cc, 0xFE02);
    }
    (header ? s->header_written : s->footer_written) = true;
    s->modes |= JX_HF;
}

static void text_box(ConvControl* cc, const BoxRecord* b)
{
    JwsWriter* s = W(cc);
    // An open text box is closed before the record is looked at, so the contents of the closing
    // token do not matter.
    if (s->modes & JX_TEXTBOX) {
        word(cc, 0xB200);
        s->modes &= ~JX_TEXTBOX;
        return;
    }
    if (b->contents != BOX_CONTENTS_TEXT) return;
    uint8_t a = b->align & 3;
    // The box is measured in lines and columns at the current pitches. A width of 2400 units is
    // 508 tenths of a millimetre, 15 columns at a pitch of 33, and is written halved as 7.
    uint16_t h = (uint16_t)(to_mm10(b->height) / (s->line_pitch ? s->line_pitch : 1));
    uint16_t w = (uint16_t)(to_mm10(b->width) / (s->column_pitch ? s->column_pitch : 1));
    uint16_t d = (a == 1 || a == 2) && w < JX_COLUMNS_PER_LINE ? (uint16_t)(JX_COLUMNS_PER_LINE - w) : 0;
    uint16_t frame = s->format == FMT_JWS_SHORT ? 0xFE03 : 0xFE04;
    word(cc, 0xB101);
    word(cc, frame);
    word(cc, d / 2);
    word(cc, w / 2);
    word(cc, h);
    if (s->format == FMT_JWS_LONG) word(cc, 0);
    word(cc, frame);
    s->modes |= JX_TEXTBOX;
}

static void set_page_number(ConvControl* cc, const uint8_t* d)
{
    JwsWriter* s = W(cc);
    // The form is remembered for later page-number tokens in headers and footers. The 0x80 bit
    // wins over the low bit and leaves no form chosen.
    s->page_form = (d[2] & 0x80) ? 0 : (d[2] & 0x01) ? '2' : '1';
    word(cc, 0xB104);
    word(cc, 0xB500);
    word(cc, 0x2161);
    char digits[6];
    unsigned n = 0;
    // The digits are gathered from the last to the first and written in reverse: 120 is stored as
    // 0, 2, 1. The do loop gives zero its one digit, and a 16-bit value needs at most five of the
    // six places.
    uint16_t v = rd16(d);
    do digits[n++] = (char)('0' + v % 10), v /= 10;
    while (v && n < sizeof digits);
    while (n) word(cc, (uint16_t)digits[--n]);
    word(cc, 0xB200);
}

// The date template of 216/0 as date words: each code with its pad.
static void date_words(ConvControl* cc, const char* t)
{
    char pad = 0;
    for (unsigned i = 0; i < 64 && t[i]; i++) {
        char c = t[i];
        // A pad character is held for the code right after it. When several stand in a row the
        // last one counts, and any other character clears it.
        if (c == '%' || c == '$' || c == '!' || c == '#') {
            pad = c;
            continue;
        }
        bool p = pad == '%';
        switch (c) {
        case '1': word(cc, 0xBB00), word(cc, p ? '1' : '3'); break;
        case '2': word(cc, 0xBA00), word(cc, p ? '1' : '3'); break;
        case '3': word(cc, 0xBA00), word(cc, pad ? '7' : '5'); break;
        case '4': word(cc, 0xB900), word(cc, '1'); break;
        case '5': word(cc, 0xB900), word(cc, p ? '1' : '3'); break;
        case '7': word(cc, 0xBD00), word(cc, p ? '1' : '3'); break;
        case '8': word(cc, 0xBD00), word(cc, p ? '4' : '6'); break;
        case '9': word(cc, 0xBE00), word(cc, p ? '1' : '3'); break;
        case '0': word(cc, 0xC900), word(cc, pad == '!' ? '5' : '3'); break;
        case '/':
        case '6': break;
        default: put_char(cc, (uint8_t)c); break;
        }
        pad = 0;
    }
}

static void group_token(ConvControl* cc, uint8_t code, uint8_t sub, const uint8_t* d)
{
    JwsWriter* s = W(cc);
    if (code == TK_GROUP_FONT && sub == TK_FONT_COLOR) {
        s->attrs = (uint16_t)((s->attrs & ~JX_COLOUR) | (d[2] >= 0x80 ? 1 : 0) | (d[0] >= 0x80 ? 2 : 0) | (d[1] >= 0x80 ? 4 : 0));
    } else if (code == TK_GROUP_DEF && sub == TK_DEF_COLUMNS) {
        const ColumnDefinition* c = (const ColumnDefinition*)d;
        uint8_t count = c->count_flags & 0x1F;
        // Holds the number of columns less one, capped at 2, because TK_COLUMNS_ON adds it to
        // 0xAD00: two columns give 0xAD01, and three or more 0xAD02.
        s->text_columns = count ? (uint8_t)(count - 1 > 2 ? 2 : count - 1) : 0;
        // The gutter is the distance from the first column's end to the second column's start. It
        // stays zero for a single column or touching edges, and finish_export then leaves the
        // header's own value in place.
        if (count >= 2 && c->edges[2] > c->edges[1]) s->gutter = to_mm10((uint32_t)(c->edges[2] - c->edges[1]));
    } else if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION) {
        // Its source stays in the text; the box is no text box, and does not close one.
        if (opens_equation_box(cc->token)) s->equations++;
    } else if (code == TK_GROUP_BOX && sub < TK_BOX_EQUATION) {
        text_box(cc, (const BoxRecord*)d);
    } else if (code == TK_GROUP_MERGE && sub == TK_MERGE_FIELD) {
        word(cc, 0xB000);
        s->modes |= JX_MERGE;
    } else if (code == TK_GROUP_MISC && sub == TK_MISC_COMMENT) {
        word(cc, (s->modes & JX_COMMENT) ? 0xB200 : 0xB103);
        s->modes ^= JX_COMMENT;
    } else if (code == TK_GROUP_HF && sub <= 5) {
        header_footer(cc, sub, d);
    } else if (code == TK_GROUP_PAGEFMT && sub == TK_PAGEFMT_TAB_SET) {
        tab_set(cc, (const TabSetRecord*)d);
    } else if (code == TK_GROUP_SET && sub == TK_SET_FORCE_PAGE) {
        if (d[0]) word(cc, 0x8700);
    } else if (code == TK_GROUP_SET && sub == TK_SET_PAGE_NUMBER) {
        set_page_number(cc, d);
    } else if (code == TK_GROUP_GEN && (sub == TK_GEN_MARK_BEGIN || sub == TK_GEN_MARK_END)) {
        // A mark starts on a line of its own, so a line that already holds text is ended first; at
        // column 0 no empty line is added.
        if (s->column) line_end(cc, 0x8000);
        if (sub == TK_GEN_MARK_BEGIN) word(cc, 0xB800);
    } else if (code == TK_GROUP_DISP && sub == TK_DISP_DATE) {
        if (s->modes & JX_HF) date_words(cc, (const char*)d);
    } else if (code == TK_GROUP_NOTE && sub <= TK_NOTE_ENDNOTE) {
        // The short format gets no note words, so a note's text stays in the running text. In the
        // long format the first token opens the note and the next one closes it, and only the
        // opening is counted.
        if (s->format != FMT_JWS_LONG) return;
        if (s->modes & JX_NOTE) {
            word(cc, 0xD600);
            s->modes &= ~JX_NOTE;
            s->notes_written = true;
        } else {
            word(cc, 0xD502);
            word(cc, 0xB6F8);
            word(cc, 0xD700);
            s->modes |= JX_NOTE;
            (sub == TK_NOTE_FOOTNOTE ? s->footnotes : s->endnotes)++;
        }
    } else if (page_setup_allowed(s)) {
        if (code == TK_GROUP_PAGEFMT && sub == TK_PAGEFMT_PAGE_SIZE) {
            const PageSizeRecord* p = (const PageSizeRecord*)d;
            s->landscape = p->landscape ? 1 : 0;
            s->height = to_mm10(p->height);
            s->width = to_mm10(p->width);
        } else if (code == TK_GROUP_DBCS && sub == TK_DBCS_SETTING) {
            // A change of the double-byte setting also puts the page back to portrait; a repeated
            // setting changes nothing.
            if (d[0] != s->dbcs_setting) s->dbcs_setting = d[0], s->landscape = 0;
        } else if (code == TK_GROUP_PAGEFMT && sub == TK_PAGEFMT_TB_MARGINS) {
            s->top = to_mm10(rd16(d));
            s->bottom = to_mm10(rd16(d + 2));
        } else if (code == TK_GROUP_PAGEFMT && sub == TK_PAGEFMT_LR_MARGINS) {
            s->left = to_mm10(rd16(d));
            s->right = to_mm10(rd16(d + 2));
        } else {
            return;
        }
        // The pitches follow each accepted setting at once, because tab stops and text boxes that
        // come later are converted with them.
        compute_pitches(s);
    }
}

static Status dispatch_token(ConvControl* cc)
{
    JwsWriter* s = W(cc);
    const TokenRecord* t = cc->token;
    const uint8_t* d = t->data;
    s->status = ST_OK;
    switch (t->code) {
    case TK_TEXT: {
        // The length is held to the token buffer's size, so a larger one cannot carry the read
        // past the data.
        uint16_t n = t->length < TOKEN_BUFFER_SIZE ? t->length : (uint16_t)TOKEN_BUFFER_SIZE;
        if (s->modes & JX_MERGE) {  // the merge field's end is looked for character by character
            for (uint16_t i = 0; i < n; i++) put_char(cc, d[i]);
            break;
        }
        put_byte_words(cc, d, n);
        break;
    }
    case TK_EXT_CHAR: put_char(cc, ext_char_word(d[1], d[0])); break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: {
        uint8_t kind = s->underline_kind;
        uint16_t bits = attr_bits(d[0], &kind);
        // The underline kind is taken over only when an attribute goes on. Ending either underline
        // clears the shared bit and leaves the kind as it was.
        if (t->code == TK_ATTR_ON) s->attrs |= bits, s->underline_kind = kind;
        else s->attrs &= (uint16_t)~bits;
        break;
    }
    case TK_HARD_RETURN:
    case TK_HARD_RETURN_SOFT_PAGE: line_end(cc, 0x8000); break;
    case TK_HARD_PAGE: line_end(cc, (s->modes & JX_COLUMNS) ? 0x8500 : 0x8100); break;
    case TK_SOFT_RETURN:
    case TK_SOFT_PAGE:
    // A soft line or page break becomes a space, so the words on both sides stay apart without a
    // fixed line end.
    case TK_HARD_SPACE: put_char(cc, ' '); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: put_char(cc, '-'); break;
    case TK_TAB: tab(cc, d[0]); break;
    case TK_COLUMNS_ON:
        word(cc, (uint16_t)(0xAD00 + s->text_columns));
        s->modes |= JX_COLUMNS;
        break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP:
        word(cc, 0xAD00);
        s->modes &= ~JX_COLUMNS;
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG:
        // The format has no tables: a cell after text is a tab, a new row or the table's end a line
        // end, so that the words of two cells never run together.
        if (!s->column) break;
        if (t->sub_code == TK_TABLE_CELL) tab(cc, 0);
        else line_end(cc, 0x8000);
        break;
    case TK_PAGE_NUMBER:
        if (s->modes & JX_HF) {
            word(cc, 0xB500);
            // A 647 header stands in the settings region, where a page number's form word always
            // follows (arabic unless a page-number setting chose another).
            if (s->page_form) word(cc, s->page_form);
            else if (s->format == FMT_JWS_SHORT) word(cc, '1');
        }
        break;
    default:
        if (token_is_group(t->code)) group_token(cc, t->code, t->sub_code, d);
        break;
    }
    return s->status;
}

static Status finish_export(ConvControl* cc)
{
    JwsWriter* s = W(cc);
    if (!s) return ST_OK;
    HostServices* sv = cc->services;
    bool is_long = s->format == FMT_JWS_LONG;
    // The end mark must go out before the first seek, while the output still stands at the end of
    // the text.
    word(cc, JWS_END_OF_TEXT);
    seek_output(cc, JWS_PAPER);
    word(cc, is_long ? 6 : 8);
    // These words run on from the paper field in a fixed order: 1 for portrait or 2 for landscape,
    // a constant, the four margins and the flags. Leaving one out would shift those after it.
    word(cc, (uint16_t)(s->landscape + 1));
    word(cc, 2);
    word(cc, s->top);
    word(cc, s->bottom);
    word(cc, s->left);
    word(cc, s->right);
    uint16_t flags = s->dbcs_setting & 1;
    // The short format marks a header or footer in these flags; the long one does it in the words
    // patched further down.
    if (!is_long && s->header_written) flags |= 0x04;
    if (!is_long && s->footer_written) flags |= 0x08;
    if (s->notes_written) flags |= 0x8000;
    word(cc, flags);
    if (s->gutter) {
        seek_output(cc, is_long ? JWS_LONG_GUTTER : 92);
        word(cc, s->gutter);
    }
    seek_output(cc, is_long ? JWS_LONG_CUSTOM : JWS_SHORT_CUSTOM);
    word(cc, s->width);
    word(cc, s->height);
    if (is_long) {
        seek_output(cc, JWS_LONG_NOTES);
        // One word covers the notes of the whole document: 2 when endnotes outnumber footnotes,
        // otherwise 1, which includes a tie or no notes.
        word(cc, s->endnotes > s->footnotes ? 2 : 1);
        seek_output(cc, JWS_LONG_HEADER_KIND);
        word(cc, s->header_written ? 2 : 1);
        word(cc, 2);
        word(cc, s->footer_written ? 2 : 1);
    }
    // The last patches still wait in the block, which is part of the state, so they must go out
    // before the state is released below.
    Status flushed = bw_flush(&s->out);
    if (status_low(flushed) && !status_low(s->failure)) s->failure = flushed;
    // The first recorded failure outranks the latest status, since words written after it may have
    // succeeded.
    Status st = status_low(s->failure) ? s->failure : s->status;
    report_equation_boxes(cc, s->equations);
    // The saved code page lives in the state, so it has to be put back before the release.
    sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
    sv->release(&cc->export_state);
    // A failed write is reported rather than a damaged file passed as converted.
    return status_low(st) ? st : (Status)ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    Status st = sv->allocate(&cc->export_state, sizeof(JwsWriter));
    if (status_low(st)) return st;
    JwsWriter* s = W(cc);
    // Zero is the starting value the rest relies on: no open modes or attributes, no tab stops, no
    // lines or columns counted, and no failure.
    memset(s, 0, sizeof *s);
    bw_init(&s->out, sv->write_block);
    // The driver's code page is read before the change to 932 below, so that finish_export can
    // restore it.
    s->saved_code_page = cc->export_driver->code_page;
    s->format = cc->export_driver->format_code == FMT_JWS_LONG ? FMT_JWS_LONG : FMT_JWS_SHORT;
    sv->set_code_page(cc, 932, SIDE_EXPORT);
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    s->data = cc->token->data;
    uint8_t header[JWS_LONG_HEADER];
    uint16_t size = jws_build_header(s->format, header);
    // The header goes straight to the output and not through the buffered writer, so it must be
    // written before any word; finish_export later patches fields in it.
    st = sv->write_block(cc->output, header, size);
    if (status_low(st)) {  // no document without its header: nothing is kept
        sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
        sv->release(&cc->export_state);
        return st;
    }
    s->line_pitch = 59;
    s->column_pitch = 33;
    // Until page-setup tokens say otherwise the page is A4 in tenths of a millimetre, 297 by 210
    // mm, with margins of 30 mm above and below and 20 mm at the sides.
    s->height = 2970, s->width = 2100, s->top = 300, s->bottom = 300, s->left = 200, s->right = 200;
    s->underline_kind = 1;
    return st;
}
