// escape_text_import.cpp - ECMA-48 escape-text import: entry point, the byte loop with its character
// shifts, and the parsing of escape and control sequences.
#include "escape_text_import.h"

#include <string.h>

#include "foreign_signature.h"
#include "printable_span.h"
#include "refusal.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* escape_in_cc;

static const SmallInputConfig ESCAPE_IN_KIT = {
    (uint16_t)offsetof(EscImportState, kit), 16, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    escape_in_cc = cc;
    small_input_bind(cc, &ESCAPE_IN_KIT);
}

EscImportState* escape_in_state(void) { return (EscImportState*)escape_in_cc->import_state; }
bool escape_in_ok(void) { return escape_in_state()->kit.read_status == ST_OK; }

uint8_t* escape_in_fixed(uint16_t bytes)
{
    flush_text();
    SmallInputState* k = &escape_in_state()->kit;
    if (k->clear_size < bytes) k->clear_size = bytes;
    return escape_in_cc->token->data;
}

void escape_in_put(uint8_t code, uint8_t sub_code)
{
    flush_text();
    emit_token(code, sub_code);
}

uint16_t escape_in_param(uint8_t i)
{
    EscImportState* s = escape_in_state();
    return i < s->param_count ? s->params[i] : 0;
}

static void ext_char(uint8_t number, uint8_t set)
{
    ExtCharData* d = (ExtCharData*)escape_in_fixed(sizeof(ExtCharData));
    d->number = number;
    d->set = set;
    escape_in_put(TK_EXT_CHAR, 0);
}

static void tab(uint8_t kind, int16_t at)
{
    TabData* t = (TabData*)escape_in_fixed(sizeof(TabData));
    t->kind = kind;
    t->current = at;
    t->target = at;
    escape_in_put(TK_TAB, 0);
}

// ---- sequences ------------------------------------------------------------------------------------

void escape_in_read_sequence(void)
{
    flush_text();
    EscImportState* s = escape_in_state();
    s->param_count = 0;
    s->final_byte = 0;
    s->second_byte = 0;
    uint8_t b = get_byte();
    if (!escape_in_ok()) return;
    if (b != ESC_CSI) {
        escape_in_state()->second_byte = b;
        return;
    }
    b = get_byte();
    if (!escape_in_ok()) return;
    if (b != ESC_PRIVATE) {
        for (;;) {
            while (b == ' ') {
                b = get_byte();
                if (!escape_in_ok()) return;
            }
            bool digits = false;
            uint32_t v = 0;
            while (b >= '0' && b <= '9') {
                digits = true;
                v = v * 10 + (uint32_t)(b - '0');
                if (v > 0xFFFF) v = 0xFFFF;
                b = get_byte();
                if (!escape_in_ok()) return;
            }
            s = escape_in_state();
            // Parameters past the fortieth are read and dropped.
            if ((digits || b == ';') && s->param_count < ESC_MAX_PARAMS) s->params[s->param_count++] = (uint16_t)v;
            if (b != ';') break;
            b = get_byte();
            if (!escape_in_ok()) return;
        }
    }
    // The byte after the list: an intermediate (blank, '$') is followed by the byte that names the
    // sequence; a final byte of the standard (SGR's 'm' among them) ends it alone. Sequences of other
    // programs with private parameter bytes ('?') are passed over up to their final byte.
    bool foreign = false;
    for (uint16_t n = 0; b < 0x20 || (b >= 0x30 && b <= 0x3F) || b > 0x7E; ++n) {
        if (b < 0x20 || b > 0x7E || n >= 256) {
            unget_byte();  // not a sequence: the byte is read again as content
            return;
        }
        foreign = true;
        b = get_byte();
        if (!escape_in_ok()) return;
    }
    s = escape_in_state();
    s->final_byte = foreign ? (uint8_t)ESC_FOREIGN : b;
    if (b > 0x2F) return;
    uint8_t second = get_byte();
    if (escape_in_ok()) escape_in_state()->second_byte = second;
}

// ---- the byte loop --------------------------------------------------------------------------------

static void unshifted_byte(uint8_t b)
{
    EscImportState* s = escape_in_state();
    if (b < 0x7F) {
        if (b == '.' && (s->bits & ESCAPE_IN_DECIMAL)) {
            escape_in_put(TK_END_ALIGN, 0);
            escape_in_state()->bits &= (uint8_t)~ESCAPE_IN_DECIMAL;
        }
        // '-' is the ordinary hyphen, which may break a line.
        if (b == '-') escape_in_put(TK_HYPHEN, 0);
        else append_text(b);
        return;
    }
    for (const EscCharEntry& e : ESC_FIRST_TABLE) {
        if (e.byte == b) {
            ext_char(e.number, e.set);
            return;
        }
    }
    if (b >= 0xA1 && b <= 0xBF) ext_char(ESC_NO_CHAR, 4);
}

static void shifted_byte(uint8_t b)
{
    for (const EscShiftEntry& e : ESC_SECOND_TABLE) {
        if (e.byte == b) {
            ext_char(e.number, 1);
            return;
        }
    }
    if (esc_shifted_range(b)) ext_char(ESC_NO_CHAR, 1);
}

// Line feeds and carriage returns have no meaning in the format, but text from other programs ends its
// lines with them: each line end (CR, LF or CR LF) becomes a hard return so the words stay apart.
static void control_byte(uint8_t b)
{
    EscImportState* s = escape_in_state();
    bool was_cr = s->last_was_cr;
    s->last_was_cr = b == '\r';
    if (b == ESC_TAB) {
        tab(TAB_LEFT, 1800);
    } else if (b == ESC) {
        escape_in_read_sequence();
        if (escape_in_ok()) escape_in_sequence();
    } else if (b == '\r' || (b == '\n' && !was_cr)) {
        escape_in_put(TK_HARD_RETURN, 0);
    }
}

// The number of plain bytes at the start of p[0..n): a full stop is plain unless stop_at_point.
static uint32_t plain_prefix(const uint8_t* p, uint32_t n, bool stop_at_point)
{
    return printable_span(p, n, '-', stop_at_point ? '.' : '-');
}

// The plain bytes held in the kit's buffer after the one just read join the text run in one go,
// split where append_text would split them; what the buffer does not hold is read byte by byte.
static void held_text_run(void)
{
    EscImportState* s = escape_in_state();
    SmallInputState* k = &s->kit;
    uint32_t off = k->position - k->buffer_start;
    if (k->read_status || !(k->buffer_flags & SIB_OPEN) || off >= k->buffer_fill) return;
    bool stop_at_point = (s->bits & ESCAPE_IN_DECIMAL) != 0;
    const uint8_t* p = k->buffer + off;
    uint32_t held = k->buffer_fill - off;
    uint32_t n = plain_prefix(p, held, stop_at_point);
    append_held_text(p, n);
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    while (escape_in_ok()) {
        uint8_t b = get_byte();
        if (!escape_in_ok()) break;
        EscImportState* s = escape_in_state();
        if (b < 0x20) {
            control_byte(b);
            continue;
        }
        s->last_was_cr = 0;
        if (b == SHIFT_PREFIX) {
            uint8_t shift = get_byte();
            if (escape_in_ok()) escape_in_state()->shift = shift;
        } else if (s->shift == SHIFT_FIRST) {
            unshifted_byte(b);
            if (b < 0x7F && b != '-' && escape_in_ok()) held_text_run();
        } else if (s->shift == SHIFT_SECOND) {
            shifted_byte(b);
        }
    }
    EscImportState* s = escape_in_state();
    return s->kit.put_status ? s->kit.put_status : s->kit.read_status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    flush_text();
    return finish_import(cc);
}

// The file must begin with ESC '['; the two bytes are read again by the main loop. A refusal says
// what the file looks like where it starts as another format's file does.
static Status check_start(ConvControl* cc)
{
    HostServices* sv = cc->services;
    uint8_t first = 0, second = 0, back = 0;
    Status st = status_low(sv->read_byte(cc->input, &first));
    if (st == ST_END_OF_INPUT) return refuse(cc, ST_BAD_FORMAT, "the file is empty");
    if (st) return st;
    st = status_low(sv->read_byte(cc->input, &second));
    if (st == ST_END_OF_INPUT) return refuse(cc, ST_BAD_FORMAT, "it ends after its first byte");
    if (st) return st;
    sv->unread_byte(cc->input, &back);
    sv->unread_byte(cc->input, &back);
    if (first == ESC && second == ESC_CSI) return ST_OK;
    const char* looks_like = foreign_signature();
    return refuse(cc, ST_BAD_FORMAT, looks_like ? looks_like : "it does not open with an escape sequence (ESC [)");
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->import_state, sizeof(EscImportState)));
    if (st) return st;
    bind(cc);
    small_input_init();
    EscImportState* s = escape_in_state();
    s->justification = JUSTIFY_FULL;
    // The margin columns start as sent, so a file without margin sequences keeps the default margins.
    s->left_column = s->sent_left = 10;
    s->right_column = s->sent_right = 75;
    s->spacing = s->sent_spacing = 0x100;
    s->top_margin = 1200;
    s->text_end = 13200 - 1200;  // the last text line of a page with a one-inch bottom margin
    s->char_width = 120;
    s->page_length = 13200;
    s->page_columns = 85;  // 10200 at ten characters per inch
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    st = check_start(cc);
    if (st) {
        small_input_release();
        cc->services->release(&cc->import_state);
    }
    return st;
}
