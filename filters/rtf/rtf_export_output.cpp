// rtf_export_output.cpp - output routing of the RTF writer: the escaper of document text, the line
// buffer, the body stream and the deferred text lists, the pending-property flush, numbers.
#include <string.h>

#include "buffered_writer.h"
#include "rtf_export.h"
#include "tokens.h"
#include "inline_hints.h"

static const char k_hex[] = "0123456789abcdef";

// One byte of document text in its RTF form; returns the bytes written to out (at most 6).
static uint32_t escape_byte(uint8_t b, RxEscape mode, char* out)
{
    if (b == '\\') {
        if (mode == ESC_FIELD || mode == ESC_DDE) {
            memcpy(out, "\\\\\\\\", 4);
            return 4;
        }
        out[0] = '\\';
        out[1] = '\\';
        return 2;
    }
    if (b == '{' || b == '}') {
        out[0] = '\\';
        out[1] = (char)b;
        return 2;
    }
    if (b == '|' && mode == ESC_DDE) {
        out[0] = ' ';
        return 1;
    }
    if (b == '-' && mode == ESC_BODY) {
        // The stream's hyphen byte does not break: U+2011 for readers of \u, a plain hyphen for the
        // rest (unrtf drops the \_ form, gluing the words beside it).
        memcpy(out, "\\u8209-", 7);
        return 7;
    }
    if (b == '\t' && mode == ESC_BODY) {
        memcpy(out, "\\tab ", 5);
        return 5;
    }
    if (b < 0x20 || b == 0x7F) return 0;  // control bytes never reach the output
    if (b >= 0x80) {
        out[0] = '\\';
        out[1] = '\'';
        out[2] = k_hex[b >> 4];
        out[3] = k_hex[b & 15];
        return 4;
    }
    out[0] = (char)b;
    return 1;
}

uint32_t rx_escape_body_byte(uint8_t b, char* out) { return escape_byte(b, ESC_BODY, out); }

// An extended character of a record text (0xC0, number, set, 0xC0) as hex escapes of its mapping.
static uint32_t escape_ext(uint8_t number, uint8_t set, char* out)
{
    uint16_t code = g_rx_sv->map_char_out(g_rx_cc, set, number);
    uint32_t n = 0;
    if (code > 0xFF) {
        out[n++] = '\\';
        out[n++] = '\'';
        out[n++] = k_hex[(code >> 12) & 15];
        out[n++] = k_hex[(code >> 8) & 15];
    }
    out[n++] = '\\';
    out[n++] = '\'';
    out[n++] = k_hex[(code >> 4) & 15];
    out[n++] = k_hex[code & 15];
    return n;
}

uint32_t rx_escape(const char* text, uint32_t n, RxEscape mode, char* out, uint32_t size)
{
    uint32_t len = 0;
    char piece[8];
    for (uint32_t i = 0; i < n && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        uint32_t k;
        // The mark's two bytes are looked at before the closing mark: a text may end inside them.
        if (b == EXT_CHAR_MARK && mode != ESC_BODY && i + 3 < n && text[i + 1] && text[i + 2] &&
            (uint8_t)text[i + 3] == EXT_CHAR_MARK) {
            k = escape_ext((uint8_t)text[i + 1], (uint8_t)text[i + 2], piece);
            i += 3;
        } else {
            k = escape_byte(b, mode, piece);
        }
        if (len + k + 1 > size) break;
        memcpy(out + len, piece, k);
        len += k;
    }
    if (size) out[len] = 0;
    return len;
}

// ---- deferred text lists ---------------------------------------------------------------------------

Status rx_new_node(TextNode** out)
{
    RtfWriterState* st = g_rx;
    void* p = st->spare_nodes;
    if (p) {
        st->spare_nodes = st->spare_nodes->next;
    } else {
        Status s = g_rx_sv->allocate(&p, sizeof(TextNode));
        if (status_low(s) != 0 || !p) {
            *out = nullptr;
            return status_low(s) ? status_low(s) : (Status)ST_WRITE_FAILED;
        }
    }
    // The text is read up to its first zero byte: every write into a node ends its text with one,
    // so that only the first byte needs to be cleared here.
    TextNode* n = (TextNode*)p;
    n->next = nullptr;
    n->text[0] = 0;
    n->end = 0;
    *out = n;
    return ST_OK;
}

// A row's list is released at every row end: its nodes are kept for the next rows.
void rx_release_list(TextNode** head)
{
    TextNode* n = *head;
    if (!n) return;
    TextNode* last = n;
    while (last->next) last = last->next;
    last->next = g_rx->spare_nodes;
    g_rx->spare_nodes = n;
    *head = nullptr;
}

void rx_release_spare_nodes()
{
    RtfWriterState* st = g_rx;
    TextNode* n = st->spare_nodes;
    while (n) {
        TextNode* next = n->next;
        void* p = n;
        g_rx_sv->release(&p);
        n = next;
    }
    st->spare_nodes = nullptr;
}

static bool collecting() { return (g_rx->collecting_hf || g_rx->open_cells > 0) && g_rx->cur_node; }

static Status node_append(char c)
{
    RtfWriterState* st = g_rx;
    if (st->cur_count >= RX_NODE_TEXT) {
        TextNode* n;
        Status s = rx_new_node(&n);
        if (s) {
            st->sticky = s;
            return s;
        }
        st->cur_node->next = n;
        st->cur_node = n;
        st->cur_count = 0;
    }
    st->cur_node->text[st->cur_count++] = c;
    if (st->cur_count < RX_NODE_TEXT) st->cur_node->text[st->cur_count] = 0;
    return ST_OK;
}

// Body bytes are gathered and written a block at a time; the body is only written here, and
// rx_flush_body() writes what waits before it is copied. A body that passes RX_DIRECT_FROM moves
// into the output and goes on there.
BufferedWriter g_rx_body;

static Status body_failed(Status s)
{
    RtfWriterState* st = g_rx;
    st->sticky = s;  // nothing more is written after a failed write
    if (!st->first_fail) st->first_fail = s;
    return s;
}


// A block goes to the body: then the stream's length is looked at.
static XLAT_NOINLINE Status body_write_block(const char* text, uint32_t n)
{
    RtfWriterState* st = g_rx;
    Status s = status_low(bw_put_slow(&g_rx_body, st->body, text, n));
    if (!s && !st->direct && g_rx_sv->file_length(st->body) > RX_DIRECT_FROM) s = rx_body_direct();
    return s ? body_failed(s) : (Status)ST_OK;
}

static inline Status body_write(const char* text, uint32_t n)
{
    RtfWriterState* st = g_rx;
    // bw_put's fast path: the bytes fit in the block.
    if (st->body == g_rx_body.file && n <= (uint32_t)(BW_BLOCK_SIZE - g_rx_body.fill)) {
        bw_put(&g_rx_body, st->body, text, n);
        return ST_OK;
    }
    return body_write_block(text, n);
}

// Text routed to a header or a row goes into its deferred-text list.
static XLAT_NOINLINE Status node_put(const char* text, uint32_t n)
{
    RtfWriterState* st = g_rx;
    // As node_append byte by byte: a new node is taken when a byte finds the last one full.
    for (uint32_t i = 0; i < n;) {
        if (st->cur_count >= RX_NODE_TEXT) {
            Status s = node_append(text[i++]);
            if (s) return s;
            continue;
        }
        uint32_t k = (uint32_t)(RX_NODE_TEXT - st->cur_count);
        if (k > n - i) k = n - i;
        memcpy(st->cur_node->text + st->cur_count, text + i, k);
        st->cur_count += (int32_t)k;
        if (st->cur_count < RX_NODE_TEXT) st->cur_node->text[st->cur_count] = 0;
        i += k;
    }
    return ST_OK;
}

void rx_body_begin() { bw_init(&g_rx_body, g_rx_sv->write_block); }

Status rx_flush_body()
{
    Status s = status_low(bw_flush(&g_rx_body));
    return s ? body_failed(s) : (Status)ST_OK;
}

void rx_body_drop() { bw_init(&g_rx_body, g_rx_sv->write_block); }

Status rx_put_bytes_slow(const char* text, uint32_t n)
{
    RtfWriterState* st = g_rx;
    if (st->sticky) return st->sticky;
    if (collecting()) return node_put(text, n);
    return body_write(text, n);
}

Status rx_put_escaped(const char* text, uint32_t max, RxEscape mode)
{
    char piece[8];
    for (uint32_t i = 0; i < max && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        uint32_t k;
        if (b == EXT_CHAR_MARK && mode != ESC_BODY && i + 3 < max && (uint8_t)text[i + 3] == EXT_CHAR_MARK &&
            text[i + 1] && text[i + 2]) {
            k = escape_ext((uint8_t)text[i + 1], (uint8_t)text[i + 2], piece);
            i += 3;
        } else {
            k = escape_byte(b, mode, piece);
        }
        piece[k] = 0;
        Status s = rx_put_string(piece);
        if (s) return s;
    }
    return ST_OK;
}

Status rx_write_list(TextNode* head)
{
    for (TextNode* n = head; n; n = n->next) {
        Status s = rx_put_string(n->text);
        if (s) return s;
    }
    return ST_OK;
}

// ---- line buffer --------------------------------------------------------------------------------------

Status rx_write_line()
{
    RtfWriterState* st = g_rx;
    // The line holds no zero byte (text runs pass theirs over): its length is known.
    Status s = st->line_len ? rx_put_bytes(st->line, (uint32_t)st->line_len) : (Status)ST_OK;
    st->line_len = 0;
    st->text_on_line = 0;
    return s;
}

void rx_append_char(char c)
{
    RtfWriterState* st = g_rx;
    if (st->line_len > RX_LINE_LIMIT && rx_flush_pending()) return;
    if (st->line_len >= RX_LINE_SIZE - 1) return;  // a flush that wrote nothing keeps the bound
    st->line[st->line_len++] = c;
}

Status rx_append(const char* text) { return rx_append_n(text, strlen(text)); }

Status rx_append_n(const char* text, size_t n)
{
    RtfWriterState* st = g_rx;
    // A text that ends before the limit is passed goes in at once; the rest byte by byte.
    if (n && st->line_len >= 0 && (size_t)st->line_len + n - 1 <= RX_LINE_LIMIT && (size_t)st->line_len + n <= RX_LINE_SIZE - 1) {
        memcpy(st->line + st->line_len, text, n);
        st->line_len += (int32_t)n;
        return ST_OK;
    }
    for (const char* end = text + n; text < end; ++text) {
        if (st->line_len > RX_LINE_LIMIT) {
            Status s = rx_flush_pending();
            if (s) return s;
        }
        if (st->line_len >= RX_LINE_SIZE - 1) return st->sticky ? st->sticky : (Status)ST_WRITE_FAILED;
        st->line[st->line_len++] = *text;
    }
    return ST_OK;
}

Status rx_append_escaped(const char* text, uint32_t max, RxEscape mode)
{
    char buf[RX_NAME_SCRATCH * 5];
    rx_escape(text, max, mode, buf, sizeof buf);
    return rx_append(buf);
}

void rx_open_group()
{
    rx_append_char('{');
    g_rx->open_groups++;
}

void rx_close_group()
{
    if (g_rx->open_groups > 0) {
        rx_append_char('}');
        g_rx->open_groups--;
    }
}

Status rx_flush_pending()
{
    RtfWriterState* st = g_rx;
    Status s = ST_OK;
    // Document and section words belong to the body: inside a header or footer, and inside a
    // table row, they wait.
    if (!st->collecting_hf && !st->row_head) {
        if (st->doc_dirty && (s = rx_write_document_properties())) return s;
        if (st->sect_dirty && (s = rx_write_section_properties())) return s;
        st->sect_dirty = 0;
    }
    if (st->para_dirty) {
        if (st->keep_running) {
            if (st->keep_end_seen)
                st->para.flags &= (uint8_t)~PF_KEEPN;
            else
                st->para.flags |= PF_KEEPN;
        }
        if ((s = rx_write_paragraph_properties())) return s;
    }
    st->para_dirty = 0;
    if (st->line_len) s = rx_write_line();
    return s;
}

// ---- paragraph state ----------------------------------------------------------------------------------

// A fresh paragraph: single line spacing, the base alignment, nothing else.
void rx_reset_paragraph()
{
    memset(&g_rx->para, 0, sizeof g_rx->para);
    g_rx->para.align = g_rx->base_align;
    g_rx->para.line_spacing = 240;
}

// Saves nest (a box inside a header gives the header's paragraph back, then the body's); the
// deepest level is given up first when brackets nest deeper than the stack.
void rx_save_paragraph_state()
{
    RtfWriterState* st = g_rx;
    if (st->save_depth == RX_SAVE_DEPTH) {
        memmove(st->para_stack, st->para_stack + 1, sizeof st->para_stack[0] * (RX_SAVE_DEPTH - 1));
        memmove(st->chr_stack, st->chr_stack + 1, sizeof st->chr_stack[0] * (RX_SAVE_DEPTH - 1));
        st->save_depth--;
    }
    st->para_stack[st->save_depth] = st->saved_para = st->para;
    st->chr_stack[st->save_depth] = st->saved_chr = st->chr;
    st->save_depth++;
    rx_reset_paragraph();
}

void rx_restore_paragraph_state()
{
    RtfWriterState* st = g_rx;
    if (st->save_depth == 0) return;
    st->save_depth--;
    st->para = st->para_stack[st->save_depth];
    st->chr = st->chr_stack[st->save_depth];
}

// ---- numbers ----------------------------------------------------------------------------------------

uint32_t rx_format_decimal(int32_t value, char* out)
{
    // Two digits at a step, from a table of the pairs 00 to 99.
    static const char k_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                  "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                  "8081828384858687888990919293949596979899";
    if ((uint32_t)value < 100) {  // font numbers, sizes, colours: one or two digits written at once
        if (value < 10) {
            out[0] = (char)('0' + value);
            out[1] = 0;
            return 1;
        }
        out[0] = k_pairs[2 * value];
        out[1] = k_pairs[2 * value + 1];
        out[2] = 0;
        return 2;
    }
    uint32_t k = 0;
    if (value < 0) out[k++] = '-';
    uint32_t v = value < 0 ? (uint32_t)(-(int64_t)value) : (uint32_t)value;
    // The digits are counted, then written from the last one back, in place.
    uint32_t len = v < 1000 ? 3 : v < 10000 ? 4 : v < 100000 ? 5 : v < 1000000 ? 6 : v < 10000000 ? 7
                 : v < 100000000 ? 8 : v < 1000000000 ? 9 : 10;
    if (v < 100) len = v < 10 ? 1 : 2;  // the negative ones
    char* at = out + k + len;
    *at = 0;
    while (v >= 100) {
        uint32_t r = v % 100;
        v /= 100;
        at -= 2;
        memcpy(at, k_pairs + 2 * r, 2);
    }
    if (v >= 10) {
        at -= 2;
        memcpy(at, k_pairs + 2 * v, 2);
    } else {
        *--at = (char)('0' + v);
    }
    return k + len;
}

void rx_format_hex_byte(uint8_t value, char* out)
{
    out[0] = k_hex[value >> 4];
    out[1] = k_hex[value & 15];
    out[2] = 0;
}

Status rx_put_number(int32_t value)
{
    char text[16];
    rx_format_decimal(value, text);
    return rx_put_string(text);
}

Status rx_append_number(int32_t value)
{
    char text[16];
    rx_format_decimal(value, text);
    return rx_append(text);
}
