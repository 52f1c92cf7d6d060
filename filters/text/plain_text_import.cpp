// plain_text_import.cpp - import filter for plain, word-wrapped and delimited text files.
// Reads byte by byte and puts text runs, extended characters, tabs, line ends and page breaks.
#include "plain_text_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats.h"
#include "kit_memory.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* g_pti_cc;
ImportState* g_pti;
BufferedReader g_pti_in;

static Status (*s_allocate)(void**, uint32_t);
static Status (*s_release)(void**);
static uint16_t (*s_map_char_in)(ConvControl*, uint16_t);
static void (*s_copy_text)(char*, const char*, uint16_t);
static Status (*s_put_token)(ConvControl*);

enum : uint8_t {
    CH_NUL = 0x00, CH_TAB = 0x09, CH_LF = 0x0A, CH_VT = 0x0B, CH_FF = 0x0C, CH_CR = 0x0D, CH_CTRL_Z = 0x1A,
    CH_FIRST_PRINTABLE = 0x20, CH_LAST_PRINTABLE = 0x7E,
};
enum : uint16_t { TAB_COLUMNS = 5, SOFT_RETURN_SLACK = 10, NEUTRAL_BLANK = 0x0020, POSITION_MAX = 0x7FFF };

// A failed put stops everything: no token follows it. The end status 22 of NUL or Ctrl-Z still
// lets finish_import put the pending text run.
static bool may_put() { return g_pti->status == ST_OK || g_pti->status == ST_END_OF_INPUT; }

void pti_emit_token(uint8_t code, uint8_t sub_code, uint16_t length)
{
    if (!may_put()) return;
    TokenRecord* tk = g_pti_cc->token;
    tk->code = code;
    tk->sub_code = sub_code;
    tk->length = length;
    g_pti->status = status_low(s_put_token(g_pti_cc));
}

// Puts a token whose `size` data bytes are already in the buffer, then clears them.
static void emit_record(uint8_t code, uint8_t sub_code, uint16_t length, uint16_t size)
{
    pti_emit_token(code, sub_code, length);
    kit_clear(g_pti_cc->token->data, size);  // what the engine's clear_memory does, without its call
    g_pti_cc->token->length = 0;
}

void pti_flush_text()
{
    uint16_t count = g_pti->pending;
    if (count == 0) return;
    pti_emit_token(TK_TEXT, 0, count);
    kit_clear(g_pti_cc->token->data, count);
    g_pti_cc->token->length = 0;
    g_pti->pending = 0;
}

static void advance_column(uint16_t n)
{
    uint32_t c = (uint32_t)g_pti->column + n;
    g_pti->column = (uint16_t)(c > (uint32_t)PTI_COLUMN_MAX ? (uint32_t)PTI_COLUMN_MAX : c);
}

static void append_text(uint8_t b)
{
    if (g_pti->pending >= TK_TEXT_MAX) pti_flush_text();
    g_pti_cc->token->data[g_pti->pending++] = b;
    advance_column(1);
}

void pti_emit_char(uint16_t code)
{
    pti_flush_text();
    uint16_t neutral = s_map_char_in(g_pti_cc, code);
    if (neutral == NEUTRAL_BLANK) {
        // A code the input's code page (or the neutral sets) has no character for.
        if (code != ' ') g_pti->replaced++;
        append_text(' ');
        return;
    }
    ExtCharData* ch = (ExtCharData*)g_pti_cc->token->data;
    ch->number = ext_char_number(neutral);
    ch->set = ext_char_set(neutral);
    emit_record(TK_EXT_CHAR, 0, 0, sizeof(ExtCharData));
}

static void emit_tab()
{
    pti_flush_text();
    advance_column(TAB_COLUMNS);
    // The position is capped at the largest 16-bit one: a very long line must not wrap it negative.
    uint32_t units = (uint32_t)g_pti->column * UNITS_PER_COLUMN;
    int16_t pos = (int16_t)(units > (uint32_t)POSITION_MAX ? (uint32_t)POSITION_MAX : units);
    TabData* tab = (TabData*)g_pti_cc->token->data;
    tab->kind = TAB_LEFT;
    tab->current = pos;
    tab->target = pos;
    emit_record(TK_TAB, 0, 1, sizeof(TabData));
}

static void line_end()
{
    pti_flush_text();
    uint8_t code = TK_HARD_RETURN;
    if (g_pti->variant & PTI_SOFT_RETURNS) {
        int16_t threshold = (int16_t)(uint16_t)(g_pti_cc->import_driver->line_width / UNITS_PER_COLUMN - SOFT_RETURN_SLACK);
        if ((int32_t)g_pti->column >= threshold) code = TK_SOFT_RETURN;
    }
    emit_record(code, 0, 0, 0);
    g_pti->column = 0;
}

static void control_byte(uint8_t b)
{
    switch (b) {
    case CH_NUL:
        g_pti->status = ST_END_OF_INPUT;
        g_pti->ended_by = PTI_END_NUL;
        break;
    case CH_TAB:
        emit_tab();
        break;
    case CH_LF:
    case CH_VT:
        line_end();
        break;
    case CH_FF:
        pti_flush_text();
        g_pti->column = 0;
        emit_record(TK_HARD_PAGE, 0, 0, 0);
        break;
    case CH_CR: {
        uint8_t next;
        if (status_low(pti_read_byte(&next)) == ST_OK && next != CH_LF)
            pti_unread_byte();
        line_end();
        break;
    }
    case CH_CTRL_Z:
        if (g_pti_cc->import_driver->driver_flags & DRV_FRAGMENT)
            pti_emit_char(b);
        else
            g_pti->status = ST_END_OF_INPUT, g_pti->ended_by = PTI_END_CTRL_Z;
        break;
    default:
        pti_emit_char(b);
        break;
    }
}

static bool is_lead_byte(uint16_t code_page, uint8_t b)
{
    switch (code_page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 934: return b >= 0xA1 && b <= 0xFE;
    case 936: return b >= 0x80;
    case 938: case 949: case 950: return b >= 0x81 && b <= 0xFE;  // the engine's Korean and Big5 pages too
    default: return false;
    }
}

void pti_process_byte(uint8_t b)
{
    if (b < CH_FIRST_PRINTABLE) {
        control_byte(b);
    } else if (b <= CH_LAST_PRINTABLE) {
        append_text(b);
    } else if (is_lead_byte(g_pti_cc->import_driver->code_page, b)) {
        uint8_t trail;
        // A lead byte as the very last byte of the input stands alone.
        if (status_low(pti_read_byte(&trail)) != ST_OK)
            pti_emit_char(b);
        else
            pti_emit_char((uint16_t)(b << 8 | trail));
    } else {
        pti_emit_char(b);
    }
}

// The printable bytes that follow in the reader's block go into the text run at once, as
// append_text would take them one by one: up to the run's limit, where the next byte flushes it.
static void copy_printable_run()
{
    const uint8_t* p;
    uint16_t avail = br_peek(&g_pti_in, &p);
    uint16_t room = (uint16_t)(TK_TEXT_MAX - g_pti->pending);
    uint16_t limit = avail < room ? avail : room;
    uint16_t n = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: as signed bytes, those below 0x20 and those from 0x80 up are less
    // than 0x20, and 0x7F is the one printable-looking byte above 0x7E.
    const __m128i blank = _mm_set1_epi8(CH_FIRST_PRINTABLE), del = _mm_set1_epi8(0x7F);
    while (n + 16 <= limit) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + n));
        int stops = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, blank), _mm_cmpeq_epi8(x, del)));
        if (stops) {
            n = (uint16_t)(n + __builtin_ctz((unsigned)stops));
            limit = n;  // the byte there is not printable: the run ends before it
            break;
        }
        n = (uint16_t)(n + 16);
    }
#endif
    // Eight bytes at a time: a byte below 0x20 borrows into its top bit when 0x20 is taken away,
    // 0x7F carries into it when 1 is added, and a byte from 0x80 up has it set; a borrow or carry
    // leaves a byte only from one that is caught itself, so a clear result means all are printable.
    const uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    while (n + 8 <= limit) {
        uint64_t x;
        memcpy(&x, p + n, 8);
        if ((x | (x - CH_FIRST_PRINTABLE * ones) | (x + ones)) & tops) break;
        n = (uint16_t)(n + 8);
    }
    while (n < limit && p[n] >= CH_FIRST_PRINTABLE && p[n] <= CH_LAST_PRINTABLE) n++;
    if (!n) return;
    memcpy(g_pti_cc->token->data + g_pti->pending, p, n);
    g_pti->pending = (uint16_t)(g_pti->pending + n);
    advance_column(n);
    br_take(&g_pti_in, n);
}

// True when the first line of the input has a zero byte at every second place: UTF-16 without
// a byte-order mark, which the first zero byte cuts short.
static bool looks_like_utf16()
{
    if (status_low(br_seek(&g_pti_in, 0)) != ST_OK) return false;
    uint8_t b[64];
    uint16_t got = 0;
    br_read(&g_pti_in, b, sizeof b, &got);
    uint16_t pairs = 0, low_zero = 0, high_zero = 0;
    for (uint16_t i = 0; i + 1 < got; i += 2, ++pairs) {
        if ((b[i] == CH_LF && b[i + 1] == 0) || (b[i] == 0 && b[i + 1] == CH_LF)) break;
        low_zero += b[i] == 0 && b[i + 1] != 0;
        high_zero += b[i] != 0 && b[i + 1] == 0;
    }
    return pairs >= 2 && (low_zero == pairs || high_zero == pairs);
}

// A NUL or Ctrl-Z ends the text; what follows it is not read, and said (padding of such bytes
// alone, as old editors fill a last block with, is not).
static void report_unread_rest(ConvControl* cc)
{
    uint32_t rest = 0;
    bool padding = true;
    uint8_t b;
    while (status_low(br_get(&g_pti_in, &b)) == ST_OK) {
        ++rest;
        if (b != CH_NUL && b != CH_CTRL_Z) padding = false;
    }
    if (!rest || padding) return;
    const char* what = g_pti->ended_by == PTI_END_CTRL_Z ? "bytes after a Ctrl-Z, which ends the text"
                                                          : "bytes after a NUL byte, which ends the text";
    if (g_pti->ended_by == PTI_END_NUL && g_pti->unicode == PTI_BYTES && !g_pti->utf16_form && looks_like_utf16())
        what = "bytes after the first zero byte: the input looks like UTF-16 without a byte-order mark";
    report_loss(cc, ST_LEFT_OUT, rest, what);
}

static Status convert_document(ConvControl* cc)
{
    g_pti_cc = cc;
    g_pti = (ImportState*)cc->import_state;
    Status opened = br_open(&g_pti_in, cc->services, cc->input);
    if (status_low(opened) != ST_OK) return opened;
    if (!(g_pti->variant & PTI_DELIMITED) && !(cc->import_driver->driver_flags & DRV_FRAGMENT)) {
        ((JustifyRecord*)cc->token->data)->mode = JUSTIFY_LEFT;
        emit_record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 0, sizeof(JustifyRecord));
    }
    // Text that opens with a byte-order mark is Unicode: its characters are read through the
    // engine's Unicode page, into whatever neutral set holds them.
    g_pti->unicode = pti_unicode_mark();
    if (g_pti->unicode != PTI_BYTES) {
        g_pti->saved_code_page = (int16_t)cc->import_driver->code_page;
        cc->services->set_code_page(cc, PTI_UNICODE_PAGE, SIDE_IMPORT);
    }
    while (g_pti->status == ST_OK) {
        if (g_pti->unicode == PTI_UTF16LE || g_pti->unicode == PTI_UTF16BE) {
            Status st = pti_unicode_step();
            if (status_low(st) != ST_OK) return st;
            continue;
        }
        uint8_t b;
        Status st = pti_read_byte(&b);
        if (status_low(st) != ST_OK) return st;
        if (g_pti->unicode == PTI_UTF8 && b >= 0x80) {
            pti_unread_byte();
            st = pti_unicode_step();
            if (status_low(st) != ST_OK) return st;
            continue;
        }
        if (g_pti->variant & PTI_DELIMITED) {
            if (!pti_delimited_filter(b)) pti_process_byte(b);
            continue;
        }
        pti_process_byte(b);
        if (b >= CH_FIRST_PRINTABLE && b <= CH_LAST_PRINTABLE) copy_printable_run();
    }
    if (g_pti->ended_by) report_unread_rest(cc);
    return g_pti->status;
}

static Status finish_import(ConvControl* cc)
{
    g_pti_cc = cc;
    g_pti = (ImportState*)cc->import_state;
    br_close(&g_pti_in);
    pti_flush_text();
    if (g_pti->replaced) report_loss(cc, ST_CHARS_REPLACED, g_pti->replaced, "characters without a neutral form, read as blanks");
    if (g_pti->unicode != PTI_BYTES) cc->services->set_code_page(cc, g_pti->saved_code_page, SIDE_IMPORT);
    if (g_pti->variant & PTI_DELIMITED) pti_delimited_finish();
    // A put that failed here is the conversion's failure; the engine hears of it from this callback.
    uint16_t put_status = may_put() ? (uint16_t)ST_OK : g_pti->status;
    Status st = s_release(&cc->import_state);
    g_pti = nullptr;
    return put_status != ST_OK ? (Status)put_status : st;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    g_pti_cc = cc;
    g_pti_in = BufferedReader();
    s_allocate = sv->allocate;
    s_release = sv->release;
    s_map_char_in = sv->map_char_in;
    s_copy_text = sv->copy_text;
    s_put_token = sv->put_token;

    Status st = s_allocate(&cc->import_state, sizeof(ImportState));
    if (status_low(st) != ST_OK) return st;
    g_pti = (ImportState*)cc->import_state;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;

    const OptionsRecord* opt = cc->options;
    switch (cc->import_driver->format_code) {
    case FMT_TEXT_DELIMITED:
        g_pti->variant = PTI_DELIMITED;
        s_copy_text(g_pti->strip_text, opt->strip_text, 20);
        s_copy_text(g_pti->quote_text, opt->quote_text, 6);
        s_copy_text(g_pti->field_delimiter, opt->field_delimiter, 20);
        s_copy_text(g_pti->record_delimiter, opt->record_delimiter, 20);
        break;
    case FMT_TEXT_UNFORMATTED: g_pti->variant = PTI_UNFORMATTED; break;
    case FMT_TEXT_WRAPPED: g_pti->variant = PTI_SOFT_RETURNS; break;
    default: break;
    }
    g_pti->status = ST_OK;
    g_pti->column = 0;
    return ST_OK;
}
