// jwp_multifile_import.cpp - import filter for the multi-file Japanese document: the driver, the
// walk of the Shift-JIS text with its attribute runs, and the characters, blanks and sizes.
#include "jwp_multifile_import.h"
#include "buffered_reader.h"
#include "foreign_input.h"

#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "formats.h"
#include "inline_hints.h"
#include "jis_wordstream_format.h"
#include "refusal.h"
#include "sjis_letters.h"
#include "token_records_fixed.h"
#include "tokens.h"

// ---- control-file reads -----------------------------------------------------------------------

// The control file's three line tables, its layout table and its tab widths are each taken in
// order, entry by entry, from places far apart: each part of the file is read through a window of
// its own, so that no read moves the file back and forth and the memory taken does not grow with
// the file.
static void open_ctl_windows(ConvControl* cc)
{
    MfReader* s = mf(cc);
    void* block = nullptr;
    if (status_low(cc->services->allocate(&block, (uint32_t)MF_CTL_WINDOWS * MF_CTL_WINDOW))) return;
    s->ctl_bytes = (uint8_t*)block;
    for (unsigned i = 0; i < MF_CTL_WINDOWS; i++) s->ctl_window[i] = {MF_NEVER, 0};
    for (unsigned i = 0; i + 1 < MF_CTL_WINDOWS; i++) s->ctl_part_end[i] = MF_NEVER;
}

// The parts once the line and layout counts are known: the header, the three line tables, the
// fixed block with the layout table, the tab widths.
static void set_ctl_parts(MfReader* s)
{
    s->ctl_part_end[0] = MF_CTL_HEADER;
    s->ctl_part_end[1] = MF_CTL_HEADER + s->line_count;
    s->ctl_part_end[2] = MF_CTL_HEADER + 3u * s->line_count;
    s->ctl_part_end[3] = MF_CTL_HEADER + 7u * s->line_count;
    s->ctl_part_end[4] = s->tab_ptr;
}

// The need bytes from at when its part's window holds them all (read there when it does not
// cover at), else null.
static const uint8_t* ctl_bytes_at(ConvControl* cc, uint32_t at, uint32_t need)
{
    MfReader* s = mf(cc);
    if (!s->ctl_bytes) return nullptr;
    const uint32_t* end = s->ctl_part_end;
    unsigned part = at < end[0] ? 0 : at < end[1] ? 1 : at < end[2] ? 2 : at < end[3] ? 3 : at < end[4] ? 4 : 5;
    MfCtlWindow& w = s->ctl_window[part];
    uint8_t* bytes = s->ctl_bytes + part * MF_CTL_WINDOW;
    if (at - w.start >= w.valid) {
        const uint32_t want = at - at % MF_CTL_WINDOW;
        uint32_t n = s->ctl_length - want < MF_CTL_WINDOW ? s->ctl_length - want : MF_CTL_WINDOW;
        HostFile* from = s->ctl;
        if (s->ctl_tables && at < s->ctl_tables_end) {
            from = s->ctl_tables;
            if (n > s->ctl_tables_end - want) n = s->ctl_tables_end - want;
        }
        uint16_t got = 0;
        w = {MF_NEVER, 0};
        if (status_low(cc->services->seek(from, want, FILE_READ))) return nullptr;
        cc->services->read_block(from, bytes, (uint16_t)n, &got);
        w = {want, got};
    }
    uint32_t off = at - w.start;
    return off < w.valid && w.valid - off >= need ? bytes + off : nullptr;
}

uint8_t mf_ctl_byte(ConvControl* cc, uint32_t at)
{
    MfReader* s = mf(cc);
    uint8_t b = 0;
    if (!s->ctl || at >= s->ctl_length) return 0;
    if (const uint8_t* w = ctl_bytes_at(cc, at, 1)) return *w;
    // Not in a window the file filled: the byte is asked for alone.
    HostFile* from = s->ctl_tables && at < s->ctl_tables_end ? s->ctl_tables : s->ctl;
    if (status_low(cc->services->seek(from, at, FILE_READ))) return 0;
    if (status_low(cc->services->read_byte(from, &b))) return 0;
    return b;
}

uint16_t mf_ctl_word(ConvControl* cc, uint32_t at)
{
    if (at > 0xFFFFFFF0u) return 0;
    MfReader* s = mf(cc);
    if (s->ctl && at + 2 <= s->ctl_length)
        if (const uint8_t* w = ctl_bytes_at(cc, at, 2)) return (uint16_t)(w[0] | w[1] << 8);
    return (uint16_t)(mf_ctl_byte(cc, at) | mf_ctl_byte(cc, at + 1) << 8);
}

uint32_t mf_ctl_dword(ConvControl* cc, uint32_t at)
{
    if (at > 0xFFFFFFF0u) return 0;
    MfReader* s = mf(cc);
    if (s->ctl && at + 4 <= s->ctl_length)
        if (const uint8_t* w = ctl_bytes_at(cc, at, 4))
            return (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
    return (uint32_t)mf_ctl_word(cc, at) | (uint32_t)mf_ctl_word(cc, at + 2) << 16;
}

// Copies the control file below its tab widths to a temporary stream, from which its tables are
// read: read at their places far apart in the file itself, each would keep a 64 KB window of the
// engine's once the file is longer than one, while a temporary stream serves them all through one
// small window. The tab widths are read on in order from the file. Without a stream (or when the
// copy fails) the file itself is read, as before.
static void copy_ctl_tables(ConvControl* cc)
{
    MfReader* s = mf(cc);
    if (!s->ctl_bytes) return;
    uint32_t end = s->tab_ptr < s->ctl_length ? s->tab_ptr : s->ctl_length;
    HostFile* copy = nullptr;
    if (status_low(cc->services->open_file(&copy, nullptr, FILE_WRITE))) return;
    if (status_low(cc->services->seek(s->ctl, 0, FILE_READ)) || status_low(cc->services->copy_file(s->ctl, copy, end)) ||
        cc->services->file_length(copy) != end) {
        cc->services->close_file(&copy);
        return;
    }
    s->ctl_tables = copy;
    s->ctl_tables_end = end;
}

// ---- text runs --------------------------------------------------------------------------------

// The gathered text goes out from the reader's own buffer: the engine buffer is neither copied
// into nor cleared after it.
static void put_text_run(ConvControl* cc)
{
    MfReader* s = mf(cc);
    if (!s->text_length) return;
    TokenRecord* t = cc->token;
    uint8_t* engine_buffer = t->data;
    t->data = s->text;
    t->code = TK_TEXT;
    t->sub_code = 0;
    t->length = s->text_length;
    s->text_length = 0;
    ccb_keep(cc, cc->services->put_token(cc));
    t->data = engine_buffer;
    t->length = 0;
}

// A run of text and blanks that lies in the read block as it is: put from there, in token-sized
// pieces as the run buffer would cut it.
static void put_block_run(ConvControl* cc, const uint8_t* bytes, uint16_t n)
{
    TokenRecord* t = cc->token;
    uint8_t* engine_buffer = t->data;
    while (n && !status_low(mf(cc)->head.status)) {
        uint16_t k = n < MF_TEXT_MAX ? n : (uint16_t)MF_TEXT_MAX;
        t->data = (uint8_t*)bytes;
        t->code = TK_TEXT;
        t->sub_code = 0;
        t->length = k;
        ccb_keep(cc, cc->services->put_token(cc));
        bytes += k;
        n = (uint16_t)(n - k);
    }
    t->data = engine_buffer;
    t->length = 0;
}

static void append_byte(ConvControl* cc, uint8_t b)
{
    MfReader* s = mf(cc);
    s->text[s->text_length++] = b;
    if (s->text_length == MF_TEXT_MAX) put_text_run(cc);
}

void mf_flush_text(ConvControl* cc)
{
    MfReader* s = mf(cc);
    // Pending blanks go out in token-sized runs, however many there are.
    while (s->blanks && !status_low(s->head.status)) {
        uint32_t room = (uint32_t)(MF_TEXT_MAX - s->text_length);
        uint32_t k = s->blanks < room ? s->blanks : room;
        memset(s->text + s->text_length, ' ', k);
        s->text_length = (uint16_t)(s->text_length + k);
        s->blanks -= k;
        if (s->text_length == MF_TEXT_MAX) put_text_run(cc);
    }
    s->blanks = 0;
    put_text_run(cc);
}

void mf_drop_blanks(ConvControl* cc) { mf(cc)->blanks = 0; }

static void attr_token(ConvControl* cc, uint8_t code, uint8_t attr)
{
    mf_data(cc)[0] = attr;
    ccb_emit_token(cc, code, 0, 1);
}

// ---- sizes ------------------------------------------------------------------------------------

enum : uint8_t { NO_SIZE = 0xFF };

void mf_size_event(ConvControl* cc, int event)
{
    MfReader* s = mf(cc);
    uint8_t a = s->size_attr, n = a;
    switch (event) {
    case 1: n = a == ATTR_LARGE ? ATTR_EXTRA_LARGE : ATTR_VERY_LARGE; break;
    case 2: n = a == ATTR_VERY_LARGE ? ATTR_EXTRA_LARGE : ATTR_LARGE; break;
    case 3:
        if (a == ATTR_VERY_LARGE) n = NO_SIZE;
        else if (a == ATTR_EXTRA_LARGE) n = ATTR_LARGE;
        break;
    case 4:
        if (a == ATTR_LARGE) n = NO_SIZE;
        else if (a == ATTR_EXTRA_LARGE) n = ATTR_VERY_LARGE;
        break;
    }
    if (n == a) return;
    mf_flush_text(cc);
    if (a != NO_SIZE) attr_token(cc, TK_ATTR_OFF, a);
    if (n != NO_SIZE) attr_token(cc, TK_ATTR_ON, n);
    s->size_attr = n;
}

// ---- attribute runs ---------------------------------------------------------------------------

static uint8_t underline_attr(uint32_t bits)
{
    unsigned kind = (bits & MFA_UNDERLINE) >> 8;
    return (kind == 3 || kind == 6 || kind == 7 || kind == 14) ? ATTR_DOUBLE_UNDERLINE : ATTR_UNDERLINE;
}

// The document's text and its attribute runs, each read a block at a time.
static BufferedReader mf_in;
static BufferedReader mf_atr_in;

// The attribute entry read ahead of its place, and whether it was read whole.
struct MfAtrAhead {
    bool held, ok;
    uint32_t bits;
    uint8_t length;
};
static MfAtrAhead mf_atr_ahead;

// The next entry of the attribute file (bits and length); false when it cannot be read whole.
XLAT_ALWAYS_INLINE static inline bool next_atr_entry(uint32_t* bits, uint8_t* length)
{
    if (mf_atr_ahead.held) {
        mf_atr_ahead.held = false;
        *bits = mf_atr_ahead.bits;
        *length = mf_atr_ahead.length;
        return mf_atr_ahead.ok;
    }
    const uint8_t* p;
    if (br_peek(&mf_atr_in, &p) >= 5) {  // the whole entry in the read block
        *bits = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        *length = p[4];
        br_take(&mf_atr_in, 5);
        return true;
    }
    return !status_low(br_get_dword_lsb(&mf_atr_in, bits)) && !status_low(br_get(&mf_atr_in, length));
}

// The width of an expanded run: its columns up to the fill bytes that follow it, with them.
static uint16_t spacing_fit_percent(ConvControl* cc)
{
    BufferedReader* in = &mf_in;
    uint32_t here = br_tell(in);
    uint32_t count = 0, fill = 0;
    // The scan looks no further than a long line: fill bytes belong to the characters before them.
    for (unsigned i = 0; i < 4096; i++) {
        uint8_t b = 0;
        if (status_low(br_get(in, &b))) break;
        if (b == MF_FILL_BYTE) {
            fill++;
            continue;
        }
        if (fill || b == 0x1A || b == 0xFE) break;
        if (jwp_is_lead(b)) {
            uint8_t t = 0;
            if (status_low(br_get(in, &t))) break;
            count += 2;
        } else if ((b >= 0x20 && b <= 0x7D) || (b >= 0xA1 && b <= 0xDF)) {
            count++;
        }
    }
    ccb_keep(cc, br_seek(in, here));
    if (!count || !fill) return 100;
    uint32_t p = (count + fill) * 100 / count;
    return (uint16_t)(p > 1000 ? 1000 : p);
}

static void spacing_token(ConvControl* cc, uint16_t percent)
{
    uint8_t* d = mf_data(cc);
    mf_put_u16(d, percent);
    mf_put_u16(d + 2, percent);
    ccb_emit_token(cc, TK_GROUP_SET, TK_SET_SPACING, 4);
}

static void toggle(ConvControl* cc, uint32_t now, uint32_t was, uint32_t bit, uint8_t attr)
{
    if ((now ^ was) & bit && !!(now & bit) != !!(was & bit)) {
        mf_flush_text(cc);
        attr_token(cc, (now & bit) ? TK_ATTR_ON : TK_ATTR_OFF, attr);
    }
}

void mf_apply_run(ConvControl* cc)
{
    MfReader* s = mf(cc);
    uint32_t now = s->attr, was = s->prev_attr;
    toggle(cc, now, was, MFA_SUBSCRIPT, ATTR_SUBSCRIPT);
    toggle(cc, now, was, MFA_SUPERSCRIPT, ATTR_SUPERSCRIPT);
    toggle(cc, now, was, MFA_BOLD, ATTR_BOLD);
    if ((now ^ was) & MFA_UNDERLINE) {
        mf_flush_text(cc);
        if (was & MFA_UNDERLINE) attr_token(cc, TK_ATTR_OFF, underline_attr(was));
        if (now & MFA_UNDERLINE) attr_token(cc, TK_ATTR_ON, underline_attr(now));
    }
    if ((now ^ was) & MFA_COLOUR) {
        mf_flush_text(cc);
        uint8_t c = k_jwp_colours[(now & MFA_COLOUR) >> 16];
        uint8_t* d = mf_data(cc);
        d[0] = (c & 1) ? 0xAB : 0;
        d[1] = (c & 2) ? 0xAB : 0;
        d[2] = (c & 4) ? 0xAB : 0;
        ccb_emit_token(cc, TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
    toggle(cc, now, was, MFA_STRIKEOUT, ATTR_STRIKEOUT);
    if ((now ^ was) & MFA_EXPANDED) {
        mf_flush_text(cc);
        spacing_token(cc, (now & MFA_EXPANDED) ? spacing_fit_percent(cc) : 100);
    }
    if ((now ^ was) & MFA_CONDENSED) {
        mf_flush_text(cc);
        spacing_token(cc, (now & MFA_CONDENSED) ? 80 : 100);
    }
    s->prev_attr = now;
}

// ---- characters -------------------------------------------------------------------------------

static void put_char(ConvControl* cc, uint16_t code)
{
    uint16_t n = sjis_char_in(cc, code);
    mf_flush_text(cc);
    ccb_put_char(cc, n);
}

static void tab_tokens(ConvControl* cc, unsigned count, uint8_t code)
{
    for (unsigned i = 0; i < count && !status_low(mf(cc)->head.status); i++) ccb_emit_token(cc, code, 0, 5);
}

void mf_handle_char(ConvControl* cc, uint16_t c)
{
    MfReader* s = mf(cc);
    if (s->size_flag == 0xFFFF) {
        mf_flush_text(cc);
        mf_size_event(cc, 3);
        s->size_flag = 0;
    }
    if (s->last_spacing == 0xFFFF) {
        mf_flush_text(cc);
        mf_put_u16(mf_data(cc), SPACING_SINGLE);
        ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
        s->last_spacing = 1;
    }
    if (c == 0x2963) {  // a shifted tab
        mf_drop_blanks(cc);
        mf_flush_text(cc);
        ccb_emit_token(cc, TK_TAB, 0, 5);
        return;
    }
    if ((c >> 8) == 0x29) return;
    if (c > 0xFF || (c >= 0xA0 && c <= 0xDF)) {
        if (c == MF_FILL_BYTE && (s->prev_attr & MFA_EXPANDED)) return;
        if (c <= 0xFF && (s->prev_attr & MFA_FULL_WIDTH) && k_jwp_full_width[c]) c = k_jwp_full_width[c];
        put_char(cc, c);
        return;
    }
    if (c == ' ') {
        s->blanks++;
        return;
    }
    if (c >= 0x21 && c <= 0x7E) {
        if (s->blanks) mf_flush_text(cc);
        append_byte(cc, (uint8_t)c);
        return;
    }
    if (c == 0x09) {
        mf_flush_text(cc);
        unsigned width = 8;
        if (s->ctl && s->tab_ptr < s->ctl_length) {
            width = mf_ctl_byte(cc, s->tab_ptr);
            s->tab_ptr++;
            s->tab_offset += width;
        }
        // A tab of no recorded width still separates what it stands between.
        tab_tokens(cc, width ? (width + 7) / 8 : 1, TK_TAB);
        return;
    }
    if (c == 0x0A || c == 0x0C) {
        mf_drop_blanks(cc);
        mf_flush_text(cc);
        ccb_emit_token(cc, c == 0x0A ? TK_HARD_RETURN : TK_HARD_PAGE, 0, 0);
        s->ruled = false;
        mf_line_end_bookkeeping(cc);
        if (s->indent) tab_tokens(cc, (s->indent + 7u) / 8u, TK_INDENT);
    }
}

void mf_line_end_bookkeeping(ConvControl* cc)
{
    MfReader* s = mf(cc);
    if (s->size_flag) s->size_flag = 0xFFFF;
    if (s->last_spacing != 1) s->last_spacing = 0xFFFF;
    if (s->comment_line) {
        mf_flush_text(cc);
        mf_data(cc)[0] = 0;
        ccb_emit_token(cc, TK_GROUP_MISC, TK_MISC_COMMENT, 1);
        s->comment_line = false;
    }
    s->line_start = s->text_pos;
}

// ---- the driver -------------------------------------------------------------------------------

static uint8_t text_byte(ConvControl* cc)
{
    MfReader* s = mf(cc);
    uint8_t b = 0;
    ccb_keep(cc, br_get(&mf_in, &b));
    if (!status_low(s->head.status)) s->text_pos++;
    return b;
}

// One character of the text: a byte, a Shift-JIS pair, or a character between 0x0E and 0x0F.
static uint16_t read_char(ConvControl* cc)
{
    MfReader* s = mf(cc);
    uint8_t b = text_byte(cc);
    if (status_low(s->head.status)) return 0;
    if (b == 0x0E) {
        uint8_t c1 = text_byte(cc);
        uint16_t c = c1;
        uint8_t c2 = text_byte(cc);
        if (status_low(s->head.status)) return 0;
        if (c2 != 0x0F) {
            // A pair: Shift-JIS, or JIS row and cell codes as the ruled-line characters are kept.
            c = (uint16_t)(c1 << 8 | c2);
            if (!jwp_is_lead(c1) && c1 >= 0x21 && c1 <= 0x7E && (c1 != 0x29) && c2 >= 0x21 && c2 <= 0x7E)
                c = jis_to_sjis(c);
            text_byte(cc);  // the closing 0x0F
            if (status_low(s->head.status) == ST_END_OF_INPUT) s->head.status = ST_OK;
        }
        if (!s->shifted) {
            s->shifted = true;
            mf_size_event(cc, 2);
        }
        return c;
    }
    if (s->shifted) {
        s->shifted = false;
        mf_size_event(cc, 4);
    }
    if (jwp_is_lead(b)) {
        uint8_t t = text_byte(cc);
        if (status_low(s->head.status)) return 0;
        return (uint16_t)(b << 8 | t);
    }
    return b;
}

// Where put_words stopped: the first byte that is neither plain nor a blank (or limit), and the end
// of the word before it (the blanks between them follow that word). NO_STOP when the walk ended
// before it found one.
enum : uint16_t { MF_NO_STOP = 0xFFFF };
struct MfWordStop {
    uint16_t at, word_end;
};

#if defined(__SSE2__)
// The plain bytes (0x21..0x7E) and the blanks of sixteen bytes, one bit each.
static inline void class_16(const uint8_t* q, uint64_t* plain, uint64_t* blank, unsigned shift)
{
    const __m128i one = _mm_set1_epi8(1), low = _mm_set1_epi8(0x20), high = _mm_set1_epi8(0x21);
    __m128i x = _mm_loadu_si128((const __m128i*)q);
    // A byte plus one, as a signed byte, is above 0x21 for 0x21..0x7E alone: 0x7F and the bytes
    // above it wrap below zero.
    *plain |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(x, one), high)) << shift;
    *blank |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, low)) << shift;
}
#endif

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define MF_WIDE 1
#include <immintrin.h>
// The same for sixty-four bytes, thirty-two at a time, where the processor has the wide compares.
// Out of line, so that its caller keeps no wide registers across its puts; both masks come back
// in registers.
struct MfClass64 {
    uint64_t plain, blank;
};
// The compare constants (one, blank, 0x21 in every byte), read by the compares from memory.
alignas(32) static const uint8_t k_mf_class_bytes[3][32] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
     0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21,
     0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21},
};
__attribute__((target("avx2"))) XLAT_NOINLINE static MfClass64 class_64_wide(const uint8_t* q)
{
    // The table's address is hidden from the compiler, which would otherwise build each constant
    // anew from an immediate at every call.
    const uint8_t(*k)[32] = k_mf_class_bytes;
    __asm__("" : "+r"(k));
    const __m256i one = _mm256_load_si256((const __m256i*)k[0]), low = _mm256_load_si256((const __m256i*)k[1]),
                  high = _mm256_load_si256((const __m256i*)k[2]);
    __m256i x = _mm256_loadu_si256((const __m256i*)q), y = _mm256_loadu_si256((const __m256i*)(q + 32));
    MfClass64 c;
    c.plain = (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(x, one), high)) |
              (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(y, one), high)) << 32;
    c.blank = (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, low)) |
              (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, low)) << 32;
    return c;
}
static bool mf_wide_compares()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}
static const bool k_mf_wide = mf_wide_compares();  // decided once, when the library is loaded
#endif

#if defined(__SSE2__)
// The plain bytes and the blanks of sixty-four bytes, one bit each (the masks start empty): by the
// wide compares when WIDE, else sixteen at a time.
template <bool WIDE>
XLAT_ALWAYS_INLINE static inline void class_64(const uint8_t* q, uint64_t* plain, uint64_t* blank)
{
#if defined(MF_WIDE)
    if constexpr (WIDE) {
        const MfClass64 c = class_64_wide(q);
        *plain = c.plain;
        *blank = c.blank;
        return;
    }
#endif
    class_16(q, plain, blank, 0);
    class_16(q + 16, plain, blank, 16);
    class_16(q + 32, plain, blank, 32);
    class_16(q + 48, plain, blank, 48);
}
#endif

// The whole words from n (a word start with nothing pending), each with the blanks after it, put
// from the block as the byte-wise walk below would put them: each goes out when the next word
// starts. Up to 64 bytes are classed at a time; the walk stops before the first byte that is
// neither plain nor a blank, before limit, before a word that would not fit one run, and at the end
// of what can be loaded whole (avail). Gives the start of the word it stopped in, and in *stop where
// that word and the blanks after it end when the walk saw it; false in *ok when a put failed (the
// word then starts at the byte that gave it).
// WIDE: the sixty-four bytes are classed by the wide compares (the caller runs with them).
template <bool WIDE>
XLAT_ALWAYS_INLINE static inline uint16_t put_words_with(ConvControl* cc, const uint8_t* p, uint16_t n, uint16_t limit,
                                                          uint16_t avail, MfWordStop* stop, bool* ok)
{
    stop->at = MF_NO_STOP;
#if defined(__SSE2__)
    TokenRecord* const t = cc->token;
    uint8_t* const engine_buffer = t->data;
    Status (*const put)(ConvControl*) = cc->services->put_token;
    // The chunk at q, the word at from; each word goes out from the pointer where the one before
    // it ended, so that the loop of puts keeps few values across them.
    const uint8_t* from = p + n;
    const uint8_t* q = p + n;
    const uint8_t* const to_limit = p + limit;
    const uint8_t* const to_avail = p + avail;
    uint64_t after_blank = 0;  // the byte before the chunk is a blank
    Status st = ST_OK;
    // The word from[0..to) put as a text token.
    auto put_word = [&](const uint8_t* to) {
        t->data = (uint8_t*)from;
        t->code = TK_TEXT;
        t->sub_code = 0;
        t->length = (uint16_t)(to - from);
        return put(cc);
    };
    // The common chunk first: sixty-four bytes wholly before limit and avail, all of them plain or
    // blanks, with no word that could reach a run's length. Any other chunk is left to the walk
    // below, which takes it from the same place.
    const uint8_t* const whole_end = to_limit < to_avail ? to_limit : to_avail;
    while (whole_end - q >= 64) {
        uint64_t plain = 0, blank = 0;
        class_64<WIDE>(q, &plain, &blank);
        if (~(plain | blank) || q + 64 - from > MF_TEXT_MAX) break;
        uint64_t starts = plain & (blank << 1 | after_blank);
        after_blank = blank >> 63;
        while (starts) {
            const uint8_t* const to = q + (unsigned)__builtin_ctzll(starts);
            starts &= starts - 1u;
            st = put_word(to);
            from = to;
            if (status_low(st)) goto failed;
        }
        q += 64;
    }
    while (q < to_limit && to_avail - q >= 16) {
        uint64_t plain = 0, blank = 0, all;
        uint32_t w;
        if (to_avail - q >= 64) {
            class_64<WIDE>(q, &plain, &blank);
            w = 64;
            all = ~(uint64_t)0;
        } else {
            class_16(q, &plain, &blank, 0);
            w = 16;
            all = 0xFFFFu;
        }
        const size_t left = (size_t)(to_limit - q);
        uint64_t valid = left >= w ? all : ((uint64_t)1 << left) - 1u;
        uint64_t stops = (~(plain | blank) | ~valid) & all;
        uint64_t starts = plain & (blank << 1 | after_blank);
        uint64_t before = stops ? (stops & (0u - stops)) - 1u : all;
        starts &= before;  // only the words before the first stop
        // Where the walk stops in this chunk (at, below avail: never MF_NO_STOP) and the end of the
        // word it stops in (e), taken before the puts from where the last of them will end, so
        // that the loop of puts keeps no masks across them.
        uint32_t at = MF_NO_STOP, e = 0;
        if (stops) {
            const uint8_t* last = starts ? q + (63u - (unsigned)__builtin_clzll(starts)) : from;
            at = (uint32_t)(q - p) + (uint32_t)__builtin_ctzll(stops);
            e = at;
            if (last >= q) {
                uint64_t b = blank & before & ~(((uint64_t)1 << (last - q)) - 1u);
                if (b) e = (uint32_t)(q - p) + (uint32_t)__builtin_ctzll(b);
            } else {
                for (e = (uint32_t)(last - p); e < at && p[e] != ' ';) e++;  // the word began in an earlier chunk
            }
        }
        after_blank = blank >> (w - 1) & 1u;
        if (q + w - from <= MF_TEXT_MAX) {
            // No word of the chunk can reach a run's length: the words go out unchecked.
            while (starts) {
                const uint8_t* const to = q + (unsigned)__builtin_ctzll(starts);
                starts &= starts - 1u;
                st = put_word(to);
                from = to;
                if (status_low(st)) goto failed;
            }
        } else {
            while (starts) {
                const uint8_t* const to = q + (unsigned)__builtin_ctzll(starts);
                starts &= starts - 1u;
                if (to - from >= MF_TEXT_MAX) goto done;
                st = put_word(to);
                from = to;
                if (status_low(st)) goto failed;
            }
        }
        if (at != MF_NO_STOP) {
            // The word at from runs to the first blank after it; the blanks after it to the stop.
            stop->at = (uint16_t)at;
            stop->word_end = (uint16_t)e;
            break;
        }
        q += w;
    }
done:
    t->data = engine_buffer;
    t->length = 0;
    return (uint16_t)(from - p);
failed:
    {
        CcbStateHead* h = ccb_head(cc);
        if (!status_low(h->status)) h->status = st;
    }
    *ok = false;
    t->data = engine_buffer;
    t->length = 0;
    return (uint16_t)(from - p);
#else
    (void)cc, (void)p, (void)limit, (void)avail, (void)ok;
    return n;
#endif
}

#if defined(MF_WIDE)
// put_words_with on the wide compares and the bit instructions that come with them.
__attribute__((target("avx2,bmi"))) static uint16_t put_words_wide(ConvControl* cc, const uint8_t* p, uint16_t n,
                                                                   uint16_t limit, uint16_t avail, MfWordStop* stop,
                                                                   bool* ok)
{
    return put_words_with<true>(cc, p, n, limit, avail, stop, ok);
}
#endif

static inline uint16_t put_words(ConvControl* cc, const uint8_t* p, uint16_t n, uint16_t limit, uint16_t avail,
                                 MfWordStop* stop, bool* ok)
{
#if defined(MF_WIDE)
    if (k_mf_wide) return put_words_wide(cc, p, n, limit, avail, stop, ok);
#endif
    return put_words_with<false>(cc, p, n, limit, avail, stop, ok);
}

// Plain characters (0x21..0x7E) and blanks that follow one just handled, straight from
// the read block, as mf_handle_char takes them: as many as come before the next line entry,
// layout entry, attribute run or line end, each of which the byte-wise walk must see.
static inline bool is_plain(uint8_t b) { return (uint8_t)(b - 0x21) <= 0x7E - 0x21; }

// The lines that the text fills from line_start up to `to` (no size, spacing or comment to end):
// their bookkeeping only moves line_start, to the start of the last of them.
static void count_full_lines(MfReader* s, uint64_t to, uint32_t width)
{
    if ((uint64_t)s->line_start + width <= to)
        s->line_start = (uint32_t)(s->line_start + (to - s->line_start) / width * width);
}

static void plain_run(ConvControl* cc)
{
    MfReader* s = mf(cc);
    for (;;) {
        if (s->shifted || s->size_flag == 0xFFFF || s->last_spacing == 0xFFFF || status_low(s->head.status)) return;
        const uint8_t* p;
        uint64_t limit = br_peek(&mf_in, &p);
        uint16_t avail = (uint16_t)limit;
        const uint64_t pos = s->text_pos;
        if (s->lines_done < s->line_count)
            limit = s->next_line > pos ? std::min<uint64_t>(limit, s->next_line - pos) : 0;
        if (s->layouts_done < s->layout_count) {
            uint64_t at = (uint64_t)s->layout_offset + s->tab_offset + pos;
            limit = s->next_layout > at ? std::min<uint64_t>(limit, s->next_layout - at) : 0;
        }
        if (s->atr) {
            uint64_t at = (uint64_t)s->tab_offset + pos;
            limit = s->next_run > at ? std::min<uint64_t>(limit, s->next_run - at) : 0;
        }
        // The line fills at the byte that brings the text to line_start + width, and its line-end
        // bookkeeping follows it. Where that bookkeeping would only start the next line (no size,
        // spacing or comment to end), the run goes on through any number of lines and line_start is
        // moved once at the end; otherwise it stops before the filling byte.
        const bool wraps = !s->ruled;
        const bool plain_lines = s->size_flag == 0 && s->last_spacing == 1 && !s->comment_line;
        const bool count_lines = wraps && plain_lines;
        const uint32_t width = (uint32_t)s->chars_per_line > s->indent ? (uint32_t)s->chars_per_line - s->indent : 1;
        if (wraps && !plain_lines) {
            uint64_t end = (uint64_t)s->line_start + width;
            limit = end > pos + 1 ? std::min<uint64_t>(limit, end - pos - 1) : 0;
        }
        if (!limit) return;
        // A pending word that is the bytes just read, still in the block, is walked again from
        // there: it then goes out from the block with the words after it, as the same bytes.
        uint16_t base = 0;
        const uint16_t held_text = s->text_length;
        if (held_text && !s->blanks && (uint32_t)(p - mf_in.block) >= held_text &&
            memcmp(p - held_text, s->text, held_text) == 0) {
            base = held_text;
            p -= base;
            limit += base;
            avail = (uint16_t)(avail + base);
            s->text_length = 0;
        }
        // While the pending text is a stretch of the block itself (from `span` on: its words and
        // the blanks after them), a run goes out from the block with no copy; otherwise through
        // s->text. Either way the runs are the same bytes cut at the same places.
        const uint16_t NO_SPAN = 0xFFFF;
        uint16_t n = 0, span = s->text_length == 0 && s->blanks == 0 ? 0 : NO_SPAN, word_end = 0;
        bool line_end = false;
        while (n < limit) {
            uint8_t b = p[n];
            if (b == ' ') {
                uint16_t m = (uint16_t)(n + 1);
                while (m < limit && p[m] == ' ') m++;
                s->blanks += (uint32_t)(m - n);
                n = m;
                continue;
            }
            if (!is_plain(b)) {
                line_end = b == 0x0D && (uint64_t)n + 1 < limit && p[n + 1] == 0x0A;
                break;
            }
            if (s->blanks) {
                if (span != NO_SPAN) {
                    put_block_run(cc, p + span, (uint16_t)(n - span));
                    s->blanks = 0;
                } else {
                    mf_flush_text(cc);
                }
                if (status_low(s->head.status)) {
                    n++;  // the blanks before it went out; the character itself was not stored
                    break;
                }
                span = n;
            }
            if (span == n) {
                bool ok = true;
                MfWordStop stop;
                uint16_t to = put_words(cc, p, n, (uint16_t)limit, avail, &stop, &ok);
                if (!ok) {
                    n = (uint16_t)(to + 1);  // as below: the blanks went out, the character was not stored
                    break;
                }
                span = n = to;
                if (stop.at != MF_NO_STOP && stop.word_end - n <= MF_TEXT_MAX - 1) {
                    // The word it stopped in and the blanks after it, up to the byte that stopped it.
                    word_end = stop.word_end;
                    s->blanks += (uint32_t)(stop.at - stop.word_end);
                    n = stop.at;
                    continue;
                }
            }
            // The word up to the next blank or other byte, as far as the run buffer holds it.
            uint16_t m = (uint16_t)(n + 1);
            while (m < limit && is_plain(p[m])) m++;
            uint16_t held = span != NO_SPAN ? (uint16_t)(n - span) : s->text_length;
            uint16_t room = (uint16_t)(MF_TEXT_MAX - 1 - held);  // the run that fills up is put byte-wise
            if (m - n > room) m = (uint16_t)(n + room);
            if (m == n) break;
            if (span == NO_SPAN) {
                memcpy(s->text + s->text_length, p + n, (size_t)(m - n));
                s->text_length = (uint16_t)(s->text_length + (m - n));
            }
            n = m;
            word_end = m;
        }
        if (line_end) {
            // A line end: the 0x0D changes nothing, and the 0x0A ends the line as mf_handle_char
            // ends it, its blanks dropped. The line entries at the next line's start follow, and
            // the walk goes on there when nothing else is due.
            s->blanks = 0;
            TokenRecord* const t = cc->token;
            if (span != NO_SPAN) {
                const uint16_t last = (uint16_t)(word_end - span);
                if (last && last < MF_TEXT_MAX && !status_low(s->head.status)) {
                    // The line's last word straight from the block, as put_block_run puts it.
                    uint8_t* const engine_buffer = t->data;
                    t->data = (uint8_t*)(p + span);
                    t->code = TK_TEXT;
                    t->sub_code = 0;
                    t->length = last;
                    ccb_keep(cc, cc->services->put_token(cc));
                    t->data = engine_buffer;
                    t->length = 0;
                } else {
                    put_block_run(cc, p + span, last);
                }
            } else {
                mf_flush_text(cc);
            }
            n = (uint16_t)(n + 2);
            s->text_pos += (uint32_t)(n - base);
            br_take(&mf_in, (uint16_t)(n - base));
            // The line end, as ccb_emit_token puts a token with no data (no kit run is open here).
            t->code = TK_HARD_RETURN;
            t->sub_code = 0;
            t->length = 0;
            ccb_keep(cc, cc->services->put_token(cc));
            s->ruled = false;
            if (s->size_flag || s->last_spacing != 1 || s->comment_line) mf_line_end_bookkeeping(cc);
            else s->line_start = s->text_pos;  // all that the bookkeeping does for a plain line
            if (s->indent) tab_tokens(cc, (s->indent + 7u) / 8u, TK_INDENT);
            while (!status_low(s->head.status) && s->lines_done < s->line_count && s->text_pos >= s->next_line)
                if (!mf_plain_line_entry(cc)) mf_line_entry(cc);
            if (s->layouts_done < s->layout_count &&
                (uint64_t)s->layout_offset + s->tab_offset + s->text_pos >= s->next_layout)
                return;
            if (s->atr && (uint64_t)s->tab_offset + s->text_pos >= s->next_run) return;
            if (s->run_pending) return;  // a run held while the line was ruled applies at the next character
            continue;
        }
        // The words of a stretch still pending are kept as the byte-wise walk would hold them.
        if (span != NO_SPAN && word_end > span && !status_low(s->head.status)) {
            memcpy(s->text, p + span, (size_t)(word_end - span));
            s->text_length = (uint16_t)(word_end - span);
        }
        const uint16_t taken = n > base ? (uint16_t)(n - base) : 0;  // a put that failed early takes none
        s->text_pos += taken;
        br_take(&mf_in, taken);
        if (count_lines) count_full_lines(s, s->text_pos, width);
        return;
    }
}

static Status convert_document(ConvControl* cc)
{
    MfReader* s = mf(cc);
    if (const char* other = foreign_input(cc, (uint16_t)offsetof(MfReader, kit))) return refuse(cc, ST_BAD_FORMAT, other);
    Status opened = br_open(&mf_in, cc->services, cc->input);
    if (status_low(opened)) return opened;
    mf_atr_ahead = MfAtrAhead{};
    if (s->atr) {
        opened = br_open(&mf_atr_in, cc->services, s->atr);
        if (status_low(opened)) return opened;
    }
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_START, 0);
    mf_page_setup(cc);
    s->text_pos = 0;
    while (!status_low(s->head.status)) {
        if (s->lines_done < s->line_count && s->text_pos >= s->next_line) {
            mf_line_entry(cc);
            continue;
        }
        if (s->layouts_done < s->layout_count &&
            (uint64_t)s->layout_offset + s->tab_offset + s->text_pos >= s->next_layout) {
            mf_layout_entry(cc);
            continue;
        }
        // Every attribute run that starts at or before this character: the last one holds.
        while (s->atr && (uint64_t)s->tab_offset + s->text_pos >= s->next_run) {
            uint32_t bits = 0;
            uint8_t length = 0;
            if (!next_atr_entry(&bits, &length)) {
                s->next_run = MF_NEVER;
                break;
            }
            s->attr = bits;
            s->next_run += length;
            s->run_pending = true;
            // The runs after it with the same bits change nothing: they lengthen this one, so that
            // the text walk does not stop where they start.
            for (;;) {
                uint32_t more = 0;
                uint8_t more_length = 0;
                bool ok = next_atr_entry(&more, &more_length);
                if (ok && more == bits) {
                    s->next_run += more_length;
                    continue;
                }
                mf_atr_ahead = {true, ok, more, more_length};
                break;
            }
        }
        uint16_t c = read_char(cc);
        if (status_low(s->head.status)) break;
        if (c >= 0x86A2 && c <= 0x86ED) s->ruled = true;
        if (s->run_pending && !s->ruled) {
            s->run_pending = false;
            mf_apply_run(cc);
        }
        if (c == 0x1A) break;
        mf_handle_char(cc, c);
        uint32_t width = (uint32_t)s->chars_per_line > s->indent ? (uint32_t)s->chars_per_line - s->indent : 1;
        if (!s->ruled && (uint64_t)s->line_start + width <= s->text_pos) mf_line_end_bookkeeping(cc);
        else if (c >= 0x20 && c <= 0x7E) plain_run(cc);
    }
    Status st = s->head.status;
    s->head.status = ST_OK;
    mf_flush_text(cc);
    if (!status_low(st)) st = s->head.status;
    return st;
}

static Status finish_import(ConvControl* cc)
{
    MfReader* s = mf(cc);
    br_close(&mf_in);
    br_close(&mf_atr_in);
    if (!s) return ST_OK;
    if (s->atr) cc->services->close_file(&s->atr);
    if (s->ctl) cc->services->close_file(&s->ctl);
    if (s->ctl_tables) cc->services->close_file(&s->ctl_tables);
    if (s->ctl_bytes) {
        void* block = s->ctl_bytes;
        cc->services->release(&block);
    }
    cc->services->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_IMPORT);
    cc->services->release(&cc->import_state);
    return ST_OK;
}

// Opens a companion by its upper-case extension, or by the lower-case one beside a lower-case name.
static HostFile* open_companion(ConvControl* cc, const char* upper, const char* lower, char* name)
{
    HostFile* f = nullptr;
    const char* path = cc->import_driver->file_path;
    if (jwp_companion_name(name, JWP_PATH_MAX, path, upper) &&
        !status_low(cc->services->open_file(&f, name, FILE_READ)))
        return f;
    f = nullptr;
    if (jwp_companion_name(name, JWP_PATH_MAX, path, lower) &&
        !status_low(cc->services->open_file(&f, name, FILE_READ)))
        return f;
    return nullptr;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(MfReader));
    if (status_low(st)) return st;
    MfReader* s = mf(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    s->head.data = cc->token->data;
    s->saved_code_page = cc->import_driver->code_page;
    cc->services->set_code_page(cc, 932, SIDE_IMPORT);
    // Without its companions the text is still read, with the default layout and no attributes.
    s->atr = open_companion(cc, "ATR", "atr", s->drw_name);
    s->ctl = open_companion(cc, "CTL", "ctl", s->drw_name);
    s->drw_name_ok = jwp_companion_name(s->drw_name, JWP_PATH_MAX, cc->import_driver->file_path, "DRW");
    s->last_spacing = 1;
    s->next_box = 33;
    s->size_attr = NO_SIZE;
    s->next_run = s->atr ? 0 : MF_NEVER;
    s->chars_per_line = 0xFFFF;
    if (s->ctl) {
        s->ctl_length = cc->services->file_length(s->ctl);
        if (s->ctl_length < MF_CTL_HEADER) cc->services->close_file(&s->ctl);  // not a control file
        else open_ctl_windows(cc);
    }
    if (s->ctl) {
        uint16_t n = mf_ctl_word(cc, MF_CTL_COUNTS), m = mf_ctl_word(cc, MF_CTL_COUNTS + 2);
        // Counts that the control file cannot hold are not believed: its tables are left unread.
        uint64_t end = (uint64_t)MF_CTL_HEADER + 7u * n + MF_FIXED_BLOCK + 6u * m;
        if (s->ctl_length < MF_CTL_HEADER || end > s->ctl_length) n = m = 0;
        s->line_count = n;
        s->layout_count = m;
        s->layout_ptr = MF_CTL_HEADER + 7u * n + MF_FIXED_BLOCK;
        s->tab_ptr = s->layout_ptr + 6u * m;
        copy_ctl_tables(cc);
        s->next_line = n ? mf_ctl_dword(cc, MF_CTL_HEADER + 3u * n) : MF_NEVER;
        set_ctl_parts(s);
        s->next_layout = m ? mf_ctl_dword(cc, s->layout_ptr + 2) : MF_NEVER;
    } else {
        s->next_line = s->next_layout = MF_NEVER;
    }
    return ST_OK;
}
