// typeheader_import_body.cpp - TYPE-header import: the body loop over line starts, ruler records,
// '*' commands and characters with their attribute bytes.
#include <string.h>

#include "printable_span.h"
#include "token_records.h"
#include "tokens.h"
#include "typeheader_import.h"

static ThImportState* s(void) { return thi(); }
static void content(void) { s()->flags |= THI_LINE_CONTENT; }

static uint8_t* fixed(uint16_t bytes)
{
    flush_text();
    if (s()->kit.clear_size < bytes) s()->kit.clear_size = bytes;
    return thi_cc->token->data;
}

static void close_alignment(void)
{
    if (!(s()->flags & THI_ALIGN_OPEN)) return;
    s()->flags &= (uint8_t)~THI_ALIGN_OPEN;
    thi_put(TK_END_ALIGN, 0);
}

static void set_spacing(bool twice)
{
    if (twice == ((s()->flags & THI_DOUBLE) != 0)) return;
    emit_line_spacing(twice ? 0x0200 : 0x0100);
    s()->flags = twice ? (uint8_t)(s()->flags | THI_DOUBLE) : (uint8_t)(s()->flags & ~THI_DOUBLE);
}

// A line type byte: the line before it ends, and the new line's ending and spacing are noted.
static void read_line_start(uint8_t type)
{
    flush_text();
    close_alignment();
    uint8_t ending = s()->line_state;
    if (ending == THI_SOFT) {
        const PageDefaults* pd = thi_cc->defaults ? thi_cc->defaults->page_defaults : nullptr;
        thi_put(pd && (pd->convert_options & 0x01) ? TK_HARD_RETURN : TK_SOFT_RETURN, 0);
    } else if (ending == THI_HARD) {
        thi_put(TK_HARD_RETURN, 0);
    }
    s()->line_state = type;
    s()->flags &= (uint8_t)~THI_LINE_CONTENT;
    uint8_t next = get_byte();
    if (!thi_ok()) return;
    bool spacing = true;
    if (next != ' ') {
        unget_byte();
    } else if (type == TH_SOFT_LINE) {
        s()->line_state = THI_HARD;  // a line that starts with a space ends a paragraph
    } else if (type == TH_SOFT_DOUBLE) {
        if (s()->flags & THI_DOUBLE) {
            s()->line_state = THI_HARD;
            spacing = false;
        }
    } else if (type == TH_HARD_DOUBLE) {
        spacing = false;
    }
    if (!spacing) return;
    if (type >= TH_SOFT_DOUBLE) {
        s()->line_state = (uint8_t)(type - 2);
        set_spacing(true);
    } else {
        set_spacing(false);
    }
}

// Ruler record: margins, then left and decimal stops merged in column order into the tab set.
static void read_ruler(uint8_t length)
{
    flush_text();
    uint8_t left = get_byte(), right = get_byte();
    if (!thi_ok()) return;
    ThImportState* st = s();
    if (left != st->left_column || right != st->right_column) {
        st->left_column = left;
        st->right_column = right;
        emit_lr_margins(thi_columns(left), thi_right_margin(right));
        if (!thi_ok()) return;
    }
    uint8_t k = get_byte(), m = get_byte();
    if (!thi_ok()) return;
    st = s();
    memset(st->left_columns, 0xFF, sizeof st->left_columns);
    memset(st->decimal_columns, 0xFF, sizeof st->decimal_columns);
    memset(st->positions, 0xFF, sizeof st->positions);
    memset(st->kinds, 0, sizeof st->kinds);
    // Counts beyond the lists are read and dropped, so the record's framing holds.
    for (uint16_t i = 0; i < k && thi_ok(); i++) {
        uint8_t c = get_byte();
        if (i < TH_STOPS) s()->left_columns[i] = c;
    }
    for (uint16_t i = 0; i < m && thi_ok(); i++) {
        uint8_t c = get_byte();
        if (i < TH_STOPS) s()->decimal_columns[i] = c;
    }
    if (!thi_ok()) return;
    st = s();
    uint8_t kl = k < TH_STOPS ? k : (uint8_t)TH_STOPS, km = m < TH_STOPS ? m : (uint8_t)TH_STOPS;
    uint8_t i = 0, j = 0;
    for (uint8_t n = 0; n < TH_STOPS && (i < kl || j < km); n++) {
        bool decimal = j < km && (i >= kl || st->decimal_columns[j] <= st->left_columns[i]);
        uint8_t column = decimal ? st->decimal_columns[j++] : st->left_columns[i++];
        st->positions[n] = thi_columns(column);
        if (decimal) st->kinds[n / 2] |= (uint8_t)((n & 1) ? TABSTOP_DECIMAL : TABSTOP_DECIMAL << 4);
    }
    thi_emit_tab_set();
    int32_t rest = (int32_t)length - k - m - 7;
    if (rest > 0) skip_input((int16_t)rest);
}

static void read_record(void)
{
    uint8_t length = get_byte(), type = get_byte();
    if (!thi_ok()) return;
    if (type == TH_RULER) {
        read_ruler(length);
        return;
    }
    if (length > 3) skip_input((int16_t)(length - 3));
}

// Bytes that were not a command after all join the text.
static void as_text(uint8_t count, uint8_t end)
{
    thi_text('*');
    for (uint8_t i = 0; i < count && thi_ok(); i++) thi_text(s()->scratch[i]);
    if (end && thi_ok()) thi_text(end);
}

static uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c; }
static bool letter(uint8_t c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

// Centring or flush right up to the line end: spaces and a following line type byte are passed.
static void align_rest(bool centre)
{
    flush_text();
    close_alignment();
    for (;;) {
        uint8_t b = get_byte();
        if (!thi_ok()) return;
        if (b == TH_SOFT_LINE || b == TH_HARD_LINE) {
            s()->line_state = b;
            continue;
        }
        if (b != ' ') {
            unget_byte();
            break;
        }
    }
    if (!thi_ok()) return;
    TabData* t = (TabData*)fixed(sizeof(TabData));
    t->kind = centre ? TAB_CENTER_MARGINS : TAB_FLUSH_RIGHT;
    ThImportState* st = s();
    t->target = (int16_t)(centre ? 5100 : st->page_width - thi_right_margin(st->right_column));
    emit_token(TK_TAB, 0);
    s()->flags |= THI_ALIGN_OPEN | THI_LINE_CONTENT;
}

static void justification(void)
{
    uint8_t first = 0;
    for (uint8_t n = 0; n < 8; n++) {
        uint8_t b = get_byte();
        if (!thi_ok() || b == '*') break;
        if (n == 0) first = b;
    }
    if (!thi_ok()) return;
    emit_justification(upper(first) == 'Y' ? JUSTIFY_FULL : JUSTIFY_LEFT);
    // A line that holds only the command is not a paragraph of its own.
    ThImportState* st = s();
    if (!(st->flags & THI_LINE_CONTENT) && st->line_state <= THI_HARD) st->line_state = THI_NO_END;
}

// The argument of a command up to its closing '*', bounded by `room`; a control byte ends it early
// and is read again as body.
static uint16_t read_argument(uint8_t* to, uint16_t room)
{
    uint16_t n = 0;
    for (;;) {
        uint8_t b = get_byte();
        if (!thi_ok() || b == '*') break;
        if (b == 0) continue;  // older writers put the name's terminating zero before the '*'
        if (b < ' ') {
            unget_byte();
            break;
        }
        to[n++] = b;
        if (n >= room) break;
    }
    return n;
}

static void include_file(void)
{
    uint8_t name[sizeof(SubdocRecord::file_name) - 1];
    uint16_t n = read_argument(name, sizeof name);
    SubdocRecord* r = (SubdocRecord*)fixed((uint16_t)(n + 2));
    r->value = 1;
    memcpy(r->file_name, name, n);
    thi_cc->token->length = (uint16_t)(n + 1);
    emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC);
    content();
}

// "*p 27,15*": the codes between commas become the bracketed numbers of a printer command.
static void printer_codes(void)
{
    uint8_t codes[240];
    uint16_t n = read_argument(codes, sizeof codes);
    uint8_t* d = fixed(TOKEN_BUFFER_SIZE);
    uint16_t out = 1;
    d[0] = 0;
    for (uint16_t i = 0; i < n;) {
        uint16_t end = i;
        while (end < n && codes[end] != ',') end++;
        if (end > i && out + (end - i) + 2 < TOKEN_BUFFER_SIZE) {
            d[out++] = '<';
            for (uint16_t c = i; c < end; c++) d[out++] = codes[c];
            d[out++] = '>';
        }
        i = end + 1;
    }
    thi_cc->token->length = (uint16_t)(out - 1);
    if (out > 1) emit_token(TK_GROUP_MISC, TK_MISC_PRINTER_CMD);
    else {
        memset(d, 0, TOKEN_BUFFER_SIZE);
        thi_cc->token->length = 0;
        s()->kit.clear_size = 8;
    }
}

static void page_break(bool extended)
{
    flush_text();
    if (s()->flags & THI_LINE_CONTENT) thi_put(TK_HARD_RETURN, 0);
    thi_put(TK_HARD_PAGE, 0);
    s()->line_state = THI_NO_END;
    s()->flags &= (uint8_t)~THI_LINE_CONTENT;
    if (!extended) return;
    for (uint8_t n = 0; n < 5 && thi_ok(); n++)
        if (get_byte() == '*') break;
}

static void read_command(void)
{
    ThImportState* st = s();
    memset(st->scratch, 0, sizeof st->scratch);
    uint8_t n = 0, end = 0;
    while (n < 8) {
        uint8_t b = get_byte();
        if (!thi_ok()) {
            as_text(n, 0);
            return;
        }
        if (b == '*' || b == ' ') {
            end = b;
            break;
        }
        if (b < ' ' || b >= 0x80) {  // a line start or an attributed character: not a command
            unget_byte();
            as_text(n, 0);
            return;
        }
        s()->scratch[n++] = b;
    }
    if (!end) {
        as_text(n, 0);
        return;
    }
    uint8_t f = upper(s()->scratch[0]), g = upper(s()->scratch[1]);
    // The writer puts a '*' of the text as it is: a "name" that is not a word stays text.
    if (n == 0 || !letter(f)) {
        as_text(n, end);
        return;
    }
    if ((f == 'C' && n == 1) || (f == 'C' && g == 'E')) align_rest(true);
    else if (f == 'R') align_rest(false);
    else if (f == 'J' && (g == 'Y' || g == 'U')) {
        flush_text();
        justification();
    } else if (f == 'J') {
        flush_text();
        include_file();
    } else if (f == 'N') page_break(g == 'E');
    else if (f == 'P' && n == 1) printer_codes();
    // Any other command has no meaning here; what follows it is body.
}

static void attributed_char(uint8_t byte)
{
    uint8_t attr = get_byte();
    if (!thi_ok()) return;
    thi_apply_attributes((uint8_t)(attr & TH_ATTR_BITS));
    if (!thi_ok()) return;
    if (attr & TH_ATTR_WHOLE) {
        flush_text();
        emit_char(byte);
        content();
        return;
    }
    uint8_t c = (uint8_t)(byte & 0x7F);
    if (c >= ' ' && c < 0x7F) thi_text(c);
}

// The number of plain bytes at the start of p[0..n).
static uint32_t plain_prefix(const uint8_t* p, uint32_t n) { return printable_span(p, n, TH_COMMAND, '-'); }

// The plain bytes held in the kit's buffer after the one just read join the text run in one go,
// split where append_text would split them; what the buffer does not hold is read byte by byte.
static void held_text_run(void)
{
    SmallInputState* k = &s()->kit;
    uint32_t off = k->position - k->buffer_start;
    if (k->read_status || !(k->buffer_flags & SIB_OPEN) || off >= k->buffer_fill) return;
    const uint8_t* p = k->buffer + off;
    uint32_t held = k->buffer_fill - off;
    uint32_t n = plain_prefix(p, held);
    append_held_text(p, n);
}

void thi_read_body(void)
{
    for (;;) {
        uint8_t b = get_byte();
        if (!thi_ok()) break;
        if (b == TH_END) break;
        if (b <= TH_HARD_DOUBLE) read_line_start(b);
        else if (b == TH_RECORD) read_record();
        else if (b == TH_CODE_PAGE_A || b == TH_CODE_PAGE_B) {
            flush_text();
            emit_char(b);
            content();
        } else if (b == TH_COMMAND) read_command();
        else if (b == TH_HARD_SPACE) {
            flush_text();
            get_byte();
            if (thi_ok()) thi_put(TK_HARD_SPACE, 0);
            content();
        } else if (b >= 0x80) attributed_char(b);
        else if (b >= ' ' && b < 0x7F) {
            if (s()->attrs & THI_ATTR_TURNED_ON) thi_all_attributes_off();
            if (!thi_ok()) continue;
            thi_text(b);
            if (b != '-') held_text_run();
        }
    }
    Status end = s()->kit.read_status;
    if (end && end != ST_END_OF_INPUT) return;
    // The end byte or the end of the file: the last line and what is still open are closed.
    s()->kit.read_status = 0;
    flush_text();
    if (thi_ok()) close_alignment();
    if (thi_ok()) thi_all_attributes_off();
    if (thi_ok() && s()->line_state == THI_HARD) thi_put(TK_HARD_RETURN, 0);
    if (thi_ok()) s()->kit.read_status = end;
}
