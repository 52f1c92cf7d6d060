// xywrite_import.cpp - command-text import: entry point, the main loop over text bytes and commands,
// argument readers, pending layout and the emitters the command handlers share.
#include "xywrite_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foreign_signature.h"
#include "refusal.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* xy_cc;

static const SmallInputConfig XY_KIT = {
    (uint16_t)offsetof(XyImportState, kit), XY_CLEAR_SIZE, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    xy_cc = cc;
    small_input_bind(cc, &XY_KIT);
}

// Read afresh each time: a nested conversion during a put may move the state block.
XyImportState* xy(void) { return (XyImportState*)xy_cc->import_state; }
TokenRecord* xy_token(void) { return xy_cc->token; }
bool xy_ok(void) { return xy()->kit.read_status == ST_OK && !xy()->ended; }

// ---- input ----------------------------------------------------------------------------------------

uint8_t xy_get(void)
{
    if (!xy_ok()) return 0;
    uint8_t b = get_byte();
    if (xy()->kit.read_status) return 0;
    if (b == XY_END) {  // wherever it stands, nothing after it belongs to the text
        xy()->ended = 1;
        return 0;
    }
    return b;
}

void xy_unget(void)
{
    if (xy_ok()) unget_byte();
}

uint8_t xy_upper(uint8_t b) { return (b >= 'a' && b <= 'z') ? (uint8_t)(b - 'a' + 'A') : b; }

// Skips to the close of the command being read, the commands inside it included. A counter, not
// recursion, so any depth of nesting costs nothing but bytes read.
void xy_skip_command(void)
{
    uint32_t depth = 1;
    while (xy_ok()) {
        uint8_t b = xy_get();
        if (!xy_ok()) return;
        if (b == XY_OPEN) depth++;
        if (b == XY_CLOSE && --depth == 0) return;
    }
}

// The two letters of the next setting in a list of settings: separators are passed over and
// nested commands skipped; false at the list's close (the terminator) or when the reading fails.
bool xy_setting_name(uint8_t* l1, uint8_t* l2)
{
    for (;;) {
        *l1 = xy_upper(xy_get());
        while (xy_ok() && (*l1 == ',' || *l1 == ' ')) *l1 = xy_upper(xy_get());
        if (!xy_ok()) return false;
        if (*l1 == XY_OPEN) {
            xy_skip_command();
            continue;
        }
        if (*l1 == XY_CLOSE) {
            xy()->terminator = XY_CLOSE;
            return false;
        }
        *l2 = xy_upper(xy_get());
        if (!xy_ok()) return false;
        if (*l2 == XY_CLOSE) {
            xy()->terminator = XY_CLOSE;
            return false;
        }
        return true;
    }
}

// A command inside an argument list is skipped whole; the byte after it ends the argument.
void xy_set_terminator(uint8_t b)
{
    while (xy_ok() && b == XY_OPEN) {
        xy_skip_command();
        b = xy_get();
    }
    xy()->terminator = xy_ok() ? b : 0;
}

static bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

static uint8_t first_of_number(void)
{
    uint8_t b = xy_get();
    if (b == ' ' || b == ',' || b == '=') b = xy_get();
    return b;
}

uint16_t xy_number(void)
{
    uint8_t b = first_of_number();
    uint16_t v = 0;
    uint8_t digits = 0;
    while (xy_ok() && is_digit(b)) {
        v = (uint16_t)(v * 10 + (b - '0'));
        if (digits < 255) digits++;
        b = xy_get();
    }
    xy()->number_digits = digits;
    xy_set_terminator(b);
    return v;
}

// scale x (the digits as one integer) / 10^k, k the digits kept after the point. Digits past
// XY_FRACTION_DIGITS are read and dropped, so the divisor stays 1, 10 or 100.
uint16_t xy_decimal(uint16_t scale)
{
    uint8_t b = first_of_number();
    uint16_t all = 0;
    int fraction = -1;  // digits after the point, -1 before it
    uint8_t digits = 0;
    while (xy_ok()) {
        if (is_digit(b)) {
            if (fraction < XY_FRACTION_DIGITS) all = (uint16_t)(all * 10 + (b - '0'));
            if (fraction >= 0 && fraction < XY_FRACTION_DIGITS) fraction++;
            if (digits < 255) digits++;
        } else if (b == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
        b = xy_get();
    }
    xy()->number_digits = digits;
    xy_set_terminator(b);
    uint32_t divisor = fraction == 2 ? 100u : fraction == 1 ? 10u : 1u;
    return (uint16_t)((uint32_t)scale * all / divisor);
}

// The bytes up to the command's close (or a ',' when asked); at most max of them are kept in out.
// Commands inside are skipped whole.
uint16_t xy_text_arg(uint8_t* out, uint16_t max, bool stop_at_comma)
{
    uint16_t n = 0;
    while (xy_ok()) {
        uint8_t b = xy_get();
        if (!xy_ok()) break;
        if (b == XY_OPEN) {
            xy_skip_command();
            continue;
        }
        if (b == XY_CLOSE || (stop_at_comma && b == ',')) {
            xy()->terminator = b;
            return n;
        }
        if (n < max) out[n++] = b;
    }
    xy()->terminator = 0;
    return n;
}

// Moves to the ',' or close that ends a style item, unless the item's reader already stopped there.
void xy_skip_to_item_end(void)
{
    uint8_t t = xy()->terminator;
    if (t == ',' || t == XY_CLOSE) return;
    xy_text_arg(nullptr, 0, true);
}

// ---- output ---------------------------------------------------------------------------------------

void xy_raise_clear(uint32_t bytes)
{
    if (bytes > TOKEN_BUFFER_SIZE) bytes = TOKEN_BUFFER_SIZE;
    if (xy()->kit.clear_size < bytes) xy()->kit.clear_size = (uint16_t)bytes;
}

void xy_set16(uint16_t offset, uint16_t value)
{
    if (offset + 2u > TOKEN_BUFFER_SIZE) return;
    uint8_t* d = xy_token()->data;
    d[offset] = (uint8_t)value;
    d[offset + 1] = (uint8_t)(value >> 8);
    xy_raise_clear(offset + 2u);
}

void xy_put(uint8_t code, uint8_t sub_code) { emit_token(code, sub_code); }

void xy_put_byte(uint8_t code, uint8_t sub_code, uint8_t value)
{
    flush_text();
    xy_token()->data[0] = value;
    xy_raise_clear(1);
    xy_put(code, sub_code);
}

void xy_send_page_size(void)
{
    XyImportState* s = xy();
    if (!(s->pending & XYP_PAGE)) return;
    s->pending &= (uint8_t)~XYP_PAGE;
    flush_text();
    PageSizeRecord* r = (PageSizeRecord*)xy_token()->data;
    r->height = s->page_length;
    r->width = s->page_width;
    r->paper_type = 1;
    r->landscape = s->page_width > XY_WIDTH_LETTER ? 1 : 0;
    xy_raise_clear(sizeof(PageSizeRecord));
    xy_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE);
}

void xy_send_tb_margins(void)
{
    XyImportState* s = xy();
    if (!(s->pending & XYP_TB)) return;
    s->pending &= (uint8_t)~XYP_TB;
    emit_tb_margins(s->top, s->bottom);
}

// Margins wait while snaking columns are on: the columns carry their own edges.
void xy_send_lr_margins(void)
{
    XyImportState* s = xy();
    if (!(s->pending & XYP_LR) || (s->pending & XYP_COLUMNS)) return;
    s->pending &= (uint8_t)~XYP_LR;
    emit_lr_margins(s->left, s->right);
}

void xy_send_pending(void)
{
    if (!(xy()->pending & (XYP_PAGE | XYP_TB | XYP_LR))) return;  // the common case: nothing waits
    xy_send_page_size();
    xy_send_tb_margins();
    xy_send_lr_margins();
}

void xy_justify(uint8_t mode)
{
    XyImportState* s = xy();
    s->prev_justify = s->justify;
    s->justify = mode;
    emit_justification(mode);
}

static const uint8_t MODE_ORDER[6][2] = {
    {XYM_BOLD, ATTR_BOLD},           {XYM_UNDERLINE, ATTR_UNDERLINE}, {XYM_SUPERSCRIPT, ATTR_SUPERSCRIPT},
    {XYM_SUBSCRIPT, ATTR_SUBSCRIPT}, {XYM_STRIKEOUT, ATTR_STRIKEOUT}, {XYM_REDLINE, ATTR_REDLINE},
};

void xy_modes_off(void)
{
    for (const auto& m : MODE_ORDER) {
        if (!(xy()->modes & m[0])) continue;
        xy()->modes &= (uint8_t)~m[0];
        emit_attribute_off(m[1]);
    }
}

void xy_modes_on(uint8_t modes)
{
    for (const auto& m : MODE_ORDER) {
        if (!(modes & m[0])) continue;
        xy()->modes |= m[0];
        emit_attribute_on(m[1]);
    }
}

// ---- text -----------------------------------------------------------------------------------------

void xy_close_mark(void)
{
    flush_text();
    xy()->status &= (uint8_t)~XYS_MARK_OPEN;
    xy_put_byte(TK_GROUP_GEN, TK_GEN_MARK_END, xy()->mark_list);
}

void xy_hard_line_end(void)
{
    flush_text();
    if (xy()->status & XYS_MARK_OPEN) xy_close_mark();
    if (xy()->status & XYS_PAGE_BREAK) {
        xy()->status &= (uint8_t)~XYS_PAGE_BREAK;
        xy_put(TK_HARD_PAGE, 0);
    } else {
        xy_put(TK_HARD_RETURN, 0);
    }
}

static bool is_frame_byte(uint8_t b) { return b == XY_OPEN || b == XY_CLOSE || b == XY_CR; }

static void character(uint8_t b)
{
    if (b == XY_HEX) {
        uint8_t high = xy_get();
        if (!xy_ok()) return;
        uint8_t low = is_frame_byte(high) ? 0 : xy_get();
        if (!xy_ok()) return;
        if (is_frame_byte(high) || is_frame_byte(low)) {
            // A command or line end where the digits should be stays what it is; FF is a character.
            xy_unget();
            if (!is_frame_byte(high)) xy_unget();
            flush_text();
            emit_char(XY_HEX);
            return;
        }
        b = (uint8_t)(xy_hex_value(high) << 4 | xy_hex_value(low));
        if (b == ' ') {
            flush_text();
            xy_put(TK_HARD_SPACE, 0);
            return;
        }
    }
    if (b >= 0x20 && b <= 0x7F) {
        append_text(b);
        return;
    }
    if (b) {
        flush_text();
        emit_char(b);
    }
}

// Bytes that go into the text run as they are, with nothing else to do for them.
struct XyByteSet {
    bool in[256];
};
static constexpr XyByteSet plain_bytes(void)
{
    XyByteSet set{};
    for (int b = 0x20; b <= 0x7F; ++b) set.in[b] = b != XY_HYPHEN && b != XY_SOFT_HYPHEN;
    return set;
}
static constexpr XyByteSet XY_PLAIN = plain_bytes();

// The number of plain bytes at the start of p[0..n): sixteen at a time where the processor has the
// vector compares, then byte by byte.
static uint32_t plain_prefix(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), hyphen = _mm_set1_epi8((char)XY_HYPHEN),
                  soft = _mm_set1_epi8((char)XY_SOFT_HYPHEN);
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        // Signed: bytes from 0x80 up are below 0x20 too.
        __m128i hit = _mm_or_si128(_mm_cmplt_epi8(x, below),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, hyphen), _mm_cmpeq_epi8(x, soft)));
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
        k += 16;
    }
#endif
    while (k < n && XY_PLAIN.in[p[k]]) k++;
    return k;
}

// After a plain character: the plain bytes that follow it in the reader's block go into the text
// run at once, as the loop would put them one by one. Stops at the first other byte, at the block's
// end (the next read loads the following block) and after a failed put.
static void take_text_run(void)
{
    for (;;) {
        XyImportState* s = xy();
        SmallInputState* k = &s->kit;
        if (k->read_status || s->ended || !(k->buffer_flags & SIB_OPEN)) return;
        uint32_t off = k->position - k->buffer_start;
        if (off >= k->buffer_fill) return;
        const uint8_t* p = k->buffer + off;
        uint32_t n = k->buffer_fill - off;
        uint32_t plain = plain_prefix(p, n);
        if (!plain) return;
        TokenRecord* t = xy_token();
        t->code = TK_TEXT;
        uint32_t room = t->length < TK_TEXT_MAX ? (uint32_t)(TK_TEXT_MAX - t->length) : 0;
        if (!room) {
            // The run is full: append_text puts it and starts the next with this byte.
            uint8_t b = p[0];
            k->position++;
            k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
            append_text(b);
            continue;
        }
        if (plain > room) plain = room;
        memcpy(t->data + t->length, p, plain);
        t->length = (uint16_t)(t->length + plain);
        k->position += plain;
        k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
        if (plain == n) return;
    }
}

// ---- commands -------------------------------------------------------------------------------------

// Mnemonics whose third byte belongs to the name.
static bool has_third(uint8_t a, uint8_t b)
{
    return (a == 'F' && b == 'N') || (a == 'N' && b == 'F') || (a == 'H' && b == 'Y') || (a == 'M' && b == 'D') ||
           (a == 'R' && b != 'M');
}

static void read_command(void)
{
    XyImportState* s = xy();
    s->terminator = 0;
    uint8_t a = xy_upper(xy_get());
    if (!xy_ok() || a == XY_CLOSE) return;
    uint8_t b = a == XY_OPEN ? 0 : xy_upper(xy_get());
    if (!xy_ok() || b == XY_CLOSE) return;
    if (a == XY_OPEN || b == XY_OPEN) {  // a command where the letters should be: skip both
        xy_skip_command();
        xy_skip_command();
        return;
    }
    uint8_t c = 0;
    if (has_third(a, b)) {
        c = xy_get();
        if (!xy_ok()) return;
        if (c == XY_OPEN) {  // a command right after the letters is content, read as such
            xy_unget();
            c = 0;
        }
        xy()->terminator = c;
    }
    if (a != 'X') flush_text();
    if (!((a == 'T' && b == 'P') || (a == 'B' && b == 'T'))) xy_send_tb_margins();
    if (!(a == 'L' && b == 'M') && !(a == 'R' && b == 'M')) {
        xy_send_page_size();
        xy_send_lr_margins();
    }
    xy_dispatch(a, b, c);
    s = xy();
    if (s->terminator != XY_CLOSE && !(s->status & XYS_KEEP_REST)) xy_skip_command();
    xy()->status &= (uint8_t)~XYS_KEEP_REST;
}

// The header or footer closes with its own token again; the justification before it comes back.
void xy_close_hf(void)
{
    flush_text();
    xy()->status &= (uint8_t)~XYS_IN_HF;
    xy_put(TK_GROUP_HF, xy()->hf_sub);
    if (xy()->prev_justify != xy()->justify) xy_justify(xy()->prev_justify);
}

// The modes of the text around the note come back after it.
void xy_close_note(void)
{
    flush_text();
    xy_modes_off();
    xy()->status &= (uint8_t)~XYS_IN_NOTE;
    xy_put(TK_GROUP_NOTE, xy()->note_kind);
    xy_modes_on(xy()->saved_modes);
}

// A close outside a command ends the innermost open region: header or footer, then note, then mark.
void xy_close_enclosing(void)
{
    uint8_t st = xy()->status;
    if (st & XYS_IN_HF) {
        xy_close_hf();
    } else if (st & XYS_IN_NOTE) {
        xy_close_note();
    } else if (st & XYS_MARK_OPEN) {
        xy_close_mark();
    }
}

// A file that ends inside a header, note or mark still gives the stream its closing tokens.
void xy_close_open_regions(void)
{
    for (int i = 0; i < 3 && xy()->kit.put_status == ST_OK; i++) {
        if (!(xy()->status & (XYS_IN_HF | XYS_IN_NOTE | XYS_MARK_OPEN))) return;
        xy_close_enclosing();
    }
}

// ---- entry points ---------------------------------------------------------------------------------

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    xy_put(TK_GROUP_DOC, TK_DOC_START);
    xy_justify(JUSTIFY_LEFT);
    while (xy_ok()) {
        uint8_t b = xy_get();
        if (!xy_ok()) break;
        if (b == XY_OPEN) {
            read_command();
            continue;
        }
        if (b == XY_CLOSE) {
            xy_close_enclosing();
            continue;
        }
        xy_send_pending();
        switch (b) {
        case XY_CR: {
            uint8_t next = xy_get();
            if (!xy_ok()) break;
            if (next == XY_LF) {
                xy_hard_line_end();
            } else {
                xy_unget();
            }
            break;
        }
        case XY_TAB:
            xy_put_byte(TK_TAB, 0, 0x02);
            break;
        case XY_HYPHEN:
            flush_text();
            xy_put(TK_HYPHEN, 0);
            break;
        case XY_SOFT_HYPHEN:
            flush_text();
            xy_put(TK_SOFT_HYPHEN, 0);
            break;
        default:
            character(b);
            if (XY_PLAIN.in[b]) take_text_run();
            break;
        }
    }
    flush_text();
    xy_close_open_regions();
    return xy()->kit.read_status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    xy_styles_release();
    return finish_import(cc);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    Status st = status_low(sv->allocate(&cc->import_state, sizeof(XyImportState)));
    if (st) return st;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    bind(cc);
    small_input_init();
    XyImportState* s = xy();
    s->pending = XYP_LR | XYP_TB;
    s->note_flags = 0x30;
    s->saved_spacing = SPACING_SINGLE;
    s->spacing = SPACING_SINGLE;
    s->left = s->right = s->top = s->bottom = 300;
    s->page_length = XY_PAGE_LENGTH;
    s->page_width = XY_WIDTH_LETTER;
    s->note_spacing = XY_LINE;
    s->note_left = s->note_right = 300;
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    // The format has no header: a file that starts as another format's does is not read as text.
    if (const char* looks_like = foreign_signature()) {
        small_input_release();
        sv->release(&cc->import_state);
        return refuse(cc, ST_BAD_FORMAT, looks_like);
    }
    return ST_OK;
}
