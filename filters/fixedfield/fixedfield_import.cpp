// fixedfield_import.cpp - fixed-field header import: entry point, the header block, the line buffer,
// the header and footer blocks and the text loop. Bytes become tokens in fixedfield_import_codes.cpp.
#include "fixedfield_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foreign_signature.h"
#include "refusal.h"
#include "token_records.h"

// Turns a fixed-field file into tokens. The header is read byte by byte with the kit's get_byte,
// checked for a date and turned into summary, page and font tokens. After that, text comes through
// a line buffer that ffi_get empties and read_line refills, first for the header and footer
// blocks, if there are any, then for the body. The shared state is reached through ffi(), which
// needs ffi_cc, so bind comes first at each entry. Each jump to another part needs a seek, then
// ffi_restart_lines and ffi_clear_status, because buffered bytes and status belong to the old
// position.
ConvControl* ffi_cc;

static const SmallInputConfig FFI_KIT = {
    (uint16_t)offsetof(FfImportState, kit), 5, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    ffi_cc = cc;
    small_input_bind(cc, &FFI_KIT);
}

FfImportState* ffi(void) { return (FfImportState*)ffi_cc->import_state; }
bool ffi_ok(void) { return ffi()->kit.read_status == ST_OK; }

// Forgets a read failure, such as the end of the input, so that the next part can be read. Once
// put_status is set nothing is cleared, so a failed write still stops the conversion.
void ffi_clear_status(void)
{
    SmallInputState* k = &ffi()->kit;
    if (!k->put_status) k->read_status = ST_OK;
}

uint8_t* ffi_fixed(uint16_t bytes) { return record_data(ffi_cc, bytes); }

void ffi_put(uint8_t code, uint8_t sub_code) { put_record(code, sub_code); }

// ---- line buffer ----------------------------------------------------------------------------------

struct FfByteSet {
    bool in[256];
};
// Built at compile time. These seven bytes, the vector constants in before_line_end and
// ff_ends_line must stay the same set: read_line uses either path depending on what is buffered,
// and a difference would split lines according to buffer position.
static constexpr FfByteSet line_end_bytes(void)
{
    FfByteSet set{};
    const uint8_t ends[] = {FF_CENTRE_END, FF_HARD_LINE, FF_SOFT_PAGE, FF_NOTE, FF_HARD_PAGE, FF_END, FF_COLUMN_BREAK};
    for (uint8_t b : ends) set.in[b] = true;
    return set;
}
static constexpr FfByteSet FF_LINE_ENDS = line_end_bytes();  // the bytes ff_ends_line names

// The number of bytes at the start of p[0..n) before the first line end: sixteen at a time where the
// processor has the vector compares, then byte by byte.
static uint32_t before_line_end(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i e0 = _mm_set1_epi8((char)FF_CENTRE_END), e1 = _mm_set1_epi8((char)FF_HARD_LINE),
                  e2 = _mm_set1_epi8((char)FF_SOFT_PAGE), e3 = _mm_set1_epi8((char)FF_NOTE),
                  e4 = _mm_set1_epi8((char)FF_HARD_PAGE), e5 = _mm_set1_epi8((char)FF_END),
                  e6 = _mm_set1_epi8((char)FF_COLUMN_BREAK);
    // Loads a block only when sixteen bytes remain, so no read goes past n.
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, e0), _mm_cmpeq_epi8(x, e1)),
                                                _mm_or_si128(_mm_cmpeq_epi8(x, e2), _mm_cmpeq_epi8(x, e3))),
                                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, e4), _mm_cmpeq_epi8(x, e5)),
                                                _mm_cmpeq_epi8(x, e6)));
        // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first
        // line end. With k = 16 and a hit at byte 5 the result is 21.
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
        k += 16;
    }
#endif
    while (k < n && !FF_LINE_ENDS.in[p[k]]) k++;
    return k;
}

// Reads the bytes up to and including the next line end (or a full buffer). A read failure after some
// bytes is kept for the next line, so the bytes already read are still converted.
static void read_line(void)
{
    FfImportState* s = ffi();
    s->line_pos = 0;
    s->line_size = 0;
    // Both flags describe a single line, so they are dropped before the next one is read.
    s->mode &= (uint8_t)~(FFI_DECIMAL | FFI_CENTRED);
    // Delivers the failure held back by the previous call. The line stays empty, which makes
    // ffi_get return 0 with the status set.
    if (s->line_end_status) {
        if (!s->kit.put_status) s->kit.read_status = s->line_end_status;
        s->line_end_status = 0;
        return;
    }
    while (s->line_size < FFI_LINE_SIZE) {
        // The bytes the reader holds are copied up to the line end without a call each.
        SmallInputState* k = &s->kit;
        // Unsigned on purpose: a position before the buffer wraps to a huge offset, fails the test
        // against buffer_fill and goes to get_byte.
        uint32_t off = k->position - k->buffer_start;
        if ((k->buffer_flags & SIB_OPEN) && !k->read_status && off < k->buffer_fill) {
            const uint8_t* p = k->buffer + off;
            uint32_t n = k->buffer_fill - off;
            uint32_t room = (uint32_t)(FFI_LINE_SIZE - s->line_size);
            // Limiting n to the room left also covers the line end: it is found at an index below
            // n, so counting it keeps i within n.
            if (n > room) n = room;
            uint32_t i = before_line_end(p, n);
            uint8_t b = 0;
            bool ended = i < n;
            if (ended) b = p[i++];  // the line end is kept in the line
            memcpy(s->line + s->line_size, p, i);
            s->line_size = (uint16_t)(s->line_size + i);
            // These bytes did not pass through get_byte, so the reader's position has to be moved
            // here.
            k->position += i;
            if (i) k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
            if (ended) {
                if (b == FF_CENTRE_END) s->mode |= FFI_CENTRED;
                return;
            }
            // No line end yet: either the line is full and the loop stops, or the held bytes are
            // used up and get_byte must fetch the next one.
            continue;
        }
        uint8_t b = get_byte();
        s = ffi();
        if (s->kit.read_status) {
            if (s->line_size && !s->kit.put_status) {
                s->line_end_status = s->kit.read_status;
                s->kit.read_status = ST_OK;
            }
            return;
        }
        s->line[s->line_size++] = b;
        if (ff_ends_line(b)) {
            if (b == FF_CENTRE_END) s->mode |= FFI_CENTRED;
            return;
        }
    }
}

// Returns 0 for a failure as well as for a zero byte in the file; callers tell them apart with
// ffi_ok. Bytes still in the line are handed out before any status is looked at.
uint8_t ffi_get(void)
{
    FfImportState* s = ffi();
    if (s->line_pos >= s->line_size) {
        if (s->kit.read_status) return 0;
        read_line();
        s = ffi();
        if (s->line_pos >= s->line_size) return 0;
    }
    return s->line[s->line_pos++];
}

// Looks only inside the current line and never reads another, so false means the line is used up,
// not that the input has ended.
bool ffi_peek(uint8_t* b)
{
    FfImportState* s = ffi();
    if (s->line_pos >= s->line_size) return false;
    *b = s->line[s->line_pos];
    return true;
}

// Skips the rest of the line by marking it used; the next ffi_get then reads a new one.
void ffi_new_line(void)
{
    FfImportState* s = ffi();
    s->line_pos = s->line_size;
}

void ffi_restart_lines(void)
{
    FfImportState* s = ffi();
    s->line_pos = s->line_size = 0;
    s->line_end_status = 0;
}

// ---- header block ---------------------------------------------------------------------------------

// Reads `size` bytes of a summary text into the token data at `to`; false at the end of the input.
static bool read_text(char* to, uint16_t size)
{
    for (uint16_t i = 0; i < size; ++i) {
        uint8_t b = get_byte();
        if (!ffi_ok()) return false;
        to[i] = (char)b;
    }
    return true;
}

// A number field: `digits` bytes, a blank (or any other non-digit) as 0.
static uint16_t read_digits(uint16_t digits)
{
    uint32_t v = 0;
    for (uint16_t i = 0; i < digits; ++i) {
        uint8_t b = get_byte();
        // A blank counts as a zero digit and still shifts the value: blank, 8, 5, blank gives 850.
        v = v * 10 + (ff_is_digit(b) ? (uint32_t)(b - '0') : 0);
    }
    return (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
}

// Leading digits only: a blank is not a digit and ends the number.
static uint16_t read_leading_digits(uint16_t digits)
{
    uint32_t v = 0;
    bool more = true;
    for (uint16_t i = 0; i < digits; ++i) {
        uint8_t b = get_byte();
        // The remaining bytes are still read, so the input position stays right for the next
        // field. A leading blank gives 0, which check_header replaces with a default.
        if (!ff_is_digit(b)) more = false;
        if (more) v = v * 10 + (uint32_t)(b - '0');
    }
    return (uint16_t)v;
}

// Hundredths of an inch to 1/1200 inch: 850 gives 10200. Anything above 5461 would overflow
// sixteen bits and is held to 65535.
static uint16_t field_units(uint16_t hundredths)
{
    uint32_t v = (uint32_t)hundredths * 12;
    return (uint16_t)(v > 0xFFFF ? 0xFFFF : v);
}

static const PageDefaults* page_defaults(void)
{
    return ffi_cc->defaults ? ffi_cc->defaults->page_defaults : nullptr;
}

static Status check_header(void)
{
    skip_input(FF_LEAD_BYTES);
    SummaryRecord* sum = (SummaryRecord*)ffi_cc->token->data;
    if (!read_text(sum->title, FF_TITLE_SIZE) || !read_text(sum->author, FF_AUTHOR_SIZE) ||
        !read_text(sum->typist, FF_TYPIST_SIZE) || !read_text(sum->abstract, FF_ABSTRACT_SIZE))
        return refuse_header(ffi_cc, "it ends inside its header block");
    // The date is what identifies the format: all eight bytes must be digits or '/', so 00/00/00
    // passes and a blank does not. The texts already stand in the token data by then, so they are
    // cleared before the refusal.
    for (uint16_t i = 0; i < FF_DATE_SIZE; ++i) {
        uint8_t b = get_byte();
        if (!ffi_ok() || !(ff_is_digit(b) || b == '/')) {
            ffi_cc->services->clear_memory(sum, sizeof(SummaryRecord));
            return refuse_header(ffi_cc, ffi_ok() ? "its header block holds no date where the format keeps it"
                                          : "it ends inside its header block");
        }
    }
    ffi()->kit.clear_size = sizeof(SummaryRecord);
    emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY);
    if (!ffi_ok()) return ffi()->kit.read_status;

    const PageDefaults* pd = page_defaults();
    skip_input(FF_AFTER_DATE);
    uint16_t width = field_units(read_digits(FF_FIELD_DIGITS));
    skip_input(1);
    uint16_t length = field_units(read_digits(FF_FIELD_DIGITS));
    skip_input(1);
    uint16_t top = field_units(read_digits(FF_FIELD_DIGITS));
    skip_input(1);
    uint16_t bottom = field_units(read_digits(FF_FIELD_DIGITS));
    skip_input(1);
    uint16_t left_column = (uint16_t)(read_digits(FF_FIELD_DIGITS) / 10);
    // Goes from offset 389 to 400: the field's fifth byte and the ten bytes after the fields.
    skip_input(FF_FIELD_SIZE - FF_FIELD_DIGITS + FF_AFTER_FIELDS);
    uint8_t blocks = get_byte();
    uint16_t first_page = read_leading_digits(3);
    skip_input(4);
    uint16_t pitch = read_leading_digits(2);
    skip_input(2);
    uint8_t justify = get_byte();
    uint8_t height = get_byte();
    // One test serves all the fields since the date; nothing from them is stored or emitted before
    // it passes.
    if (!ffi_ok()) return refuse_header(ffi_cc, "it ends inside its header block");

    FfImportState* s = ffi();
    // Zero means a blank field. The caller's page defaults come next, then 8.5 by 11 inches with
    // one-inch margins, in 1/1200 inch.
    s->page_width = width ? width : pd ? pd->page_width : 10200;
    s->page_length = length ? length : pd ? pd->page_height : 13200;
    s->top_margin = top ? top : pd ? pd->top_margin : 1200;
    s->bottom_margin = bottom ? bottom : pd ? pd->bottom_margin : 1200;
    s->left_column = left_column;
    if (blocks != 'n') s->mode |= FFI_BLOCKS;
    s->first_page = first_page ? first_page : 1;
    if (!pitch) pitch = FF_DEFAULT_PITCH;
    // Pitch has at most two digits and is not zero here, so the width lies between 12 and 1200;
    // pitch 12 gives 100.
    s->char_width = (uint16_t)(1200 / pitch);

    if (s->page_length != 13200 || s->page_width != 10200) emit_page_size(s->page_length, s->page_width);
    s = ffi();
    if (s->top_margin != 1200 || s->bottom_margin != 1200) emit_tb_margins(s->top_margin, s->bottom_margin);
    s = ffi();
    if (s->first_page != 1) {
        ((PageNumberRecord*)ffi_fixed(sizeof(PageNumberRecord)))->number = ffi()->first_page;
        ffi_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
    }
    s = ffi();
    if (s->char_width != 120) {
        FontDescriptor* fd = (FontDescriptor*)ffi_fixed(sizeof(FontDescriptor));
        ffi_cc->services->copy_text(fd->face_name, "Courier", sizeof fd->face_name);
        fd->point_size = s->char_width < 120 ? 500 : 600;
        ffi_cc->services->resolve_font(fd);
        // Set after resolve_font, so the width sent is the one from the file's pitch.
        fd->char_width = ffi()->char_width;
        ffi_put(TK_GROUP_FONT, TK_FONT_CHANGE);
    }
    emit_justification(justify == 'y' ? JUSTIFY_FULL : JUSTIFY_LEFT);
    // 150 is an eighth of an inch, for eight lines per inch; '0', '6' and blank leave the line
    // height alone.
    if (height != '0' && height != '6' && height != ' ') emit_line_height(150);
    return ffi()->kit.read_status;
}

// ---- header and footer blocks ---------------------------------------------------------------------

static void convert_block(uint32_t at, uint8_t context, uint8_t sub_code)
{
    seek_input(0, at);
    ffi_restart_lines();
    ffi_clear_status();
    FfImportState* s = ffi();
    s->context = context;
    s->context_bytes = 0;
    // The block's first line is its format line: the header's sets the layout, the footer's is skipped.
    uint8_t first = ffi_get();
    if (!ffi_ok()) return;
    if (context == FFI_IN_HEADER && first == FF_FORMAT) ffi_format_line(true);
    // The first line is dropped whether or not it was a format line, so text never starts there.
    ffi_new_line();
    // ffi_peek cannot load a line, so one byte is fetched to force the read and then given back
    // for ffi_convert.
    ffi_get();
    if (!ffi_ok()) return;
    ffi()->line_pos--;
    uint8_t next = 0;
    // A block with FF_END right after its first line has no text and yields no header or footer
    // tokens.
    if (!ffi_peek(&next) || next == FF_END) return;
    HeaderFooterRecord* r = (HeaderFooterRecord*)ffi_fixed(sizeof(HeaderFooterRecord));
    r->occurrence = HF_EVERY_PAGE;
    ffi_put(TK_GROUP_HF, sub_code);
    ffi_convert(context);
    // Pending text must go out before the closing token, or it would land outside the header or
    // footer.
    flush_text();
    ffi_clear_status();
    r = (HeaderFooterRecord*)ffi_fixed(sizeof(HeaderFooterRecord));
    r->occurrence = HF_EVERY_PAGE;
    ffi_put(TK_GROUP_HF, sub_code);
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    Status st = check_header();
    if (st) return st;
    if (ffi()->mode & FFI_BLOCKS) {
        // The header block goes first because its format line sets the layout. convert_block
        // returns nothing, so put_status is checked after each block.
        convert_block(FF_HEADER_BLOCK, FFI_IN_HEADER, TK_HF_HEADER_A);
        if (ffi()->kit.put_status) return ffi()->kit.put_status;
        convert_block(FF_FOOTER_BLOCK, FFI_IN_FOOTER, TK_HF_FOOTER_A);
        if (ffi()->kit.put_status) return ffi()->kit.put_status;
    }
    seek_input(0, FF_BODY);
    ffi_restart_lines();
    ffi_clear_status();
    ffi()->context = FFI_IN_BODY;
    uint8_t end = ffi_convert(FFI_IN_BODY);
    flush_text();
    FfImportState* s = ffi();
    // A write failure outranks everything. Stopping at FF_NOTES or FF_END is a complete document
    // whatever the read status; any other ending reports that status.
    if (s->kit.put_status) return s->kit.put_status;
    if (end == FF_NOTES || end == FF_END) return ST_OK;
    return s->kit.read_status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    return finish_import(cc);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = small_import_begin(cc, sizeof(FfImportState), convert_document, finish, bind);
    if (st) return st;
    FfImportState* s = ffi();
    // Single spacing in 8.8 fixed point, and 120 units per character, which is ten per inch.
    s->spacing = 0x100;
    s->char_width = 120;
    for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) s->sent_stops[i] = TABSET_NO_STOP;
    return ST_OK;
}
