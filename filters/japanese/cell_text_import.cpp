// cell_text_import.cpp - import filter for double-byte text kept as line records of character
// cells: each record becomes its characters with their attribute changes and a hard return.
#include <stddef.h>
#include <string.h>

#include "buffered_reader.h"
#include "char_in_cache.h"
#include "conv.h"
#include "foreign_input.h"
#include "loss_report.h"
#include "refusal.h"
#include "tokens.h"

enum : uint16_t {
    CT_FIRST_RECORD = 114,  // the header before it is not read
    CT_BLOCK = 16,
    CT_RECORD_HEAD = 8,
    CT_MAX_BLOCKS = 64,
    CT_BUFFER = CT_MAX_BLOCKS * CT_BLOCK + CT_RECORD_HEAD,  // 1032
    CT_END = 0xFFFF,
    CT_SIZE_WORD = 0x91FF,  // after a cell: one size step more
};

#pragma pack(push, 1)
struct CellTextState {
    uint16_t saved_code_page;
    uint16_t attr;  // size count << 8 | attribute byte of the current cell
    uint8_t* record;
    uint8_t* run;        // single-byte characters gathered into one text run
    uint16_t run_count;  // bytes waiting in it
    CharInCache chars;   // the code page's mapping of the characters met
    uint8_t one_byte[256];  // a one-byte code's printable mapping once met, 0 before or when none
    uint8_t kit[FOREIGN_INPUT_SPACE];  // for the look at the first bytes
};
#pragma pack(pop)

static CellTextState* ct(ConvControl* cc) { return (CellTextState*)cc->import_state; }

// The attribute of each bit of a cell's attribute word; 0xFF none.
static const uint8_t k_bit_attr[16] = {0xFF, ATTR_UNDERLINE, ATTR_REDLINE, ATTR_ITALIC, 0xFF, 0xFF, 0xFF, 0xFF,
                                       ATTR_LARGE, ATTR_VERY_LARGE, ATTR_EXTRA_LARGE, ATTR_EXTRA_LARGE, 0xFF, 0xFF,
                                       0xFF, 0xFF};

// The bits of an attribute word that stand for an attribute.
static const uint16_t k_attr_bits = 0x0F0E;

// Puts the gathered run from its own buffer; the engine buffer keeps what a caller filled for the
// token that follows.
static Status flush_run(ConvControl* cc)
{
    CellTextState* s = ct(cc);
    if (!s->run_count) return ST_OK;
    TokenRecord* t = cc->token;
    uint8_t* engine_buffer = t->data;
    t->data = s->run;
    t->code = TK_TEXT;
    t->sub_code = 0;
    t->length = s->run_count;
    s->run_count = 0;
    Status st = cc->services->put_token(cc);
    t->data = engine_buffer;
    t->length = 0;
    return st;
}

static Status emit_token(ConvControl* cc, uint8_t code, uint16_t length)
{
    Status run = flush_run(cc);
    if (status_low(run)) return run;
    TokenRecord* t = cc->token;
    t->code = code;
    t->sub_code = 0;
    t->length = length;
    Status st = cc->services->put_token(cc);
    memset(cc->token->data, 0, length < 2 ? 2 : length);
    cc->token->length = 0;
    return st;
}

// The attributes a cell's attribute word stands for, one bit per attribute number.
static uint32_t attrs_of(uint16_t word)
{
    uint32_t m = 0;
    for (unsigned w = word & k_attr_bits; w; w &= w - 1) m |= 1u << k_bit_attr[__builtin_ctz(w)];
    return m;
}

// Attributes that end go off first, then the new ones go on, each in the order of their bits.
static Status attribute_changes(ConvControl* cc, uint16_t now)
{
    CellTextState* s = ct(cc);
    uint32_t was_attrs = attrs_of(s->attr), now_attrs = attrs_of(now);
    s->attr = now;
    Status st = ST_OK;
    if (was_attrs == now_attrs) return st;
    for (int pass = 0; pass < 2; pass++) {
        uint32_t change = pass == 0 ? was_attrs & ~now_attrs : now_attrs & ~was_attrs;
        for (unsigned bits = k_attr_bits; bits && change; bits &= bits - 1) {
            uint8_t a = k_bit_attr[__builtin_ctz(bits)];
            if (!(change >> a & 1)) continue;
            change &= ~(1u << a);
            cc->token->data[0] = a;
            st = emit_token(cc, pass == 0 ? TK_ATTR_OFF : TK_ATTR_ON, 1);
            if (status_low(st)) return st;
        }
    }
    return st;
}

// A character as the code page maps it.
static Status put_mapped(ConvControl* cc, uint16_t n)
{
    uint8_t* d = cc->token->data;
    if (n >> 8) {
        d[0] = (uint8_t)n;
        d[1] = (uint8_t)(n >> 8);
        return emit_token(cc, TK_EXT_CHAR, 2);
    }
    if (n < 0x20 || n > 0x7E) {  // a control byte is no character: left out, and said so
        report_loss(cc, ST_LEFT_OUT, 1, "control characters in the text");
        return ST_OK;
    }
    // A one-byte text run, gathered with the characters around it into one run.
    CellTextState* s = ct(cc);
    if (s->run_count >= TK_TEXT_MAX) {
        Status st = flush_run(cc);
        if (status_low(st)) return st;
    }
    s->run[s->run_count++] = (uint8_t)n;
    return ST_OK;
}

// The cells of one record, walked within the bytes read and the cell-area length it gives.
static Status walk_cells(ConvControl* cc, const uint8_t* r, unsigned size, unsigned area)
{
    CellTextState* s = ct(cc);
    unsigned end = area < size ? area : size;
    unsigned at = 0;
    Status st = ST_OK;
    while (at < end && !status_low(st)) {
        // One-byte cells that keep the attributes, with no size word after them, go into the run
        // in this loop; any other cell, and the cell that ends a full run, take the one below.
        // It stops short of the record's last three bytes, so that the cell and the word after it
        // are read without a bound test. Only the attribute bits of s->attr are ever read, so the
        // cells it takes, which keep them, leave it as it is; a current cell with size steps keeps
        // none (a one-byte cell has no size word before it). Code 0 never has a mapping.
        unsigned stop = size > 3 && end > size - 3 ? size - 3 : size > 3 ? end : 0;
        uint8_t *out = s->run + s->run_count, *full = s->run + TK_TEXT_MAX;
        const uint8_t *p = r + at, *last = r + stop;
        if (!(s->attr & 0x0F00)) {
            const uint8_t cell = (uint8_t)((s->attr & k_attr_bits) | 1);  // a one-byte cell's low four bits
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // Four cells at a time. Unless the cells' low four bits are 0xF, none of the four can be
            // a size word's first byte (0xFF), so only the word after the fourth needs the test.
            if (cell != 0x0F) {
                const uint64_t want = 0x0001000100010001ull * cell;
                const uint8_t* map = s->one_byte;
                while (last - p >= 7 && full - out >= 4) {
                    uint64_t v;
                    memcpy(&v, p, sizeof v);
                    if ((v & 0x000F000F000F000Full) != want) break;
                    if ((uint16_t)(p[8] | p[9] << 8) == CT_SIZE_WORD) break;
                    uint32_t n = (uint32_t)map[(uint8_t)(v >> 8)] | (uint32_t)map[(uint8_t)(v >> 24)] << 8 |
                                 (uint32_t)map[(uint8_t)(v >> 40)] << 16 | (uint32_t)map[(uint8_t)(v >> 56)] << 24;
                    if ((n - 0x01010101u) & ~n & 0x80808080u) break;  // a code not yet met
                    memcpy(out, &n, sizeof n);
                    out += 4;
                    p += 8;
                }
            }
#endif
            while (p < last && out < full) {
                if ((p[0] & 0x0F) != cell) break;
                if ((uint16_t)(p[2] | p[3] << 8) == CT_SIZE_WORD) break;
                uint8_t n = s->one_byte[p[1]];
                if (!n) break;
                *out++ = n;
                p += 2;
            }
        }
        at = (unsigned)(p - r);
        s->run_count = (uint16_t)(out - s->run);
        if (at >= end) break;
        uint8_t a = r[at];
        uint16_t code;
        if (a & 1) {
            if (at + 1 >= size || !r[at + 1]) break;
            code = r[at + 1];
            at += 2;
        } else {
            if (at + 3 >= size || !r[at + 1]) break;
            code = (uint16_t)(r[at + 1] << 8 | r[at + 3]);
            at += 4;
        }
        unsigned sizes = 0;
        while (at + 1 < size && r[at] == (uint8_t)CT_SIZE_WORD && r[at + 1] == (uint8_t)(CT_SIZE_WORD >> 8)) {
            if (sizes < 0xFF) sizes++;
            at += 2;
        }
        // Most cells keep the attributes of the one before (a change of bit 0, the cell's width, is none).
        uint16_t word = (uint16_t)(sizes << 8 | a);
        if ((word ^ s->attr) & k_attr_bits) st = attribute_changes(cc, word);
        else s->attr = word;
        if (status_low(st)) break;
        // A one-byte character goes straight into the run; any other through put_mapped.
        uint16_t n = char_in_cached(cc, &s->chars, code);
        if (code < 0x100 && n >= 0x20 && n <= 0x7E) s->one_byte[code] = (uint8_t)n;
        if (n >= 0x20 && n <= 0x7E && s->run_count < TK_TEXT_MAX) s->run[s->run_count++] = (uint8_t)n;
        else st = put_mapped(cc, n);
    }
    return st;
}

// The document, read a block at a time.
static BufferedReader ct_in;

static Status read_word(uint16_t* w) { return br_get_word_lsb(&ct_in, w); }

static Status convert_document(ConvControl* cc)
{
    CellTextState* s = ct(cc);
    HostServices* sv = cc->services;
    if (const char* other = foreign_input(cc, (uint16_t)offsetof(CellTextState, kit))) return refuse(cc, ST_BAD_FORMAT, other);
    Status st = sv->seek(cc->input, CT_FIRST_RECORD, FILE_READ);
    if (status_low(st)) return st;
    st = br_open(&ct_in, sv, cc->input);
    if (status_low(st)) return st;
    void* buffer = nullptr;
    st = sv->allocate(&buffer, CT_BUFFER);
    if (status_low(st)) st = sv->allocate(&buffer, CT_BUFFER);
    if (status_low(st)) return st;
    s->record = (uint8_t*)buffer;
    void* run = nullptr;
    st = sv->allocate(&run, TK_TEXT_MAX);
    if (status_low(st)) return st;
    s->run = (uint8_t*)run;
    for (;;) {
        uint16_t head[4] = {};
        st = read_word(&head[0]);
        if (status_low(st)) break;  // the records end with the file
        if (head[0] == CT_END) break;
        for (unsigned i = 1; i < 4 && !status_low(st); i++) st = read_word(&head[i]);
        if (status_low(st)) {
            // The file ends inside a record's head: the records before it are the document.
            if (status_low(st) == ST_END_OF_INPUT) {
                report_loss(cc, ST_BAD_FORMAT, 1, "the input ends inside a line record");
                st = ST_OK;
            }
            break;
        }
        uint16_t n = head[0];
        if (n == 0) {  // a record shorter than its own head: the rest cannot be found
            st = ST_BAD_STRUCTURE;
            break;
        }
        unsigned size = n * CT_BLOCK - CT_RECORD_HEAD;
        if (n > CT_MAX_BLOCKS) {
            // Too large for the record buffer: the record is passed over, the rest still read.
            st = br_skip(&ct_in, (int32_t)size);
            report_loss(cc, ST_LEFT_OUT, 1, "line records longer than 64 blocks");
            if (!status_low(st)) st = emit_token(cc, TK_HARD_RETURN, 0);
            if (status_low(st)) break;
            continue;
        }
        uint16_t got = 0;
        st = br_read(&ct_in, s->record, (uint16_t)size, &got);
        if (got > size) got = (uint16_t)size;
        Status cells = walk_cells(cc, s->record, got, head[2]);
        if (status_low(st)) {
            // The file ends inside a record: its cells that are there end the document's last line.
            if (status_low(st) == ST_END_OF_INPUT) {
                report_loss(cc, ST_BAD_FORMAT, 1, "the input ends inside a line record");
                st = cells;
                if (!status_low(st)) st = attribute_changes(cc, 0);
                if (!status_low(st) && got) st = emit_token(cc, TK_HARD_RETURN, 0);
            } else if (!status_low(cells)) {
                attribute_changes(cc, 0);
            }
            break;
        }
        st = cells;
        if (!status_low(st)) st = attribute_changes(cc, 0);
        if (!status_low(st)) st = emit_token(cc, TK_HARD_RETURN, 0);
        if (status_low(st)) break;
    }
    Status last = flush_run(cc);
    if (status_low(last)) st = last;  // a failed put is the conversion's failure
    sv->release((void**)&s->record);
    sv->release((void**)&s->run);
    return st;
}

static Status finish_import(ConvControl* cc)
{
    CellTextState* s = ct(cc);
    br_close(&ct_in);
    if (!s) return ST_OK;
    if (s->record) cc->services->release((void**)&s->record);
    if (s->run) cc->services->release((void**)&s->run);
    cc->services->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_IMPORT);
    return cc->services->release(&cc->import_state);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(CellTextState));
    if (status_low(st)) st = cc->services->allocate(&cc->import_state, sizeof(CellTextState));
    if (status_low(st)) return st;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    ct(cc)->saved_code_page = cc->import_driver->code_page;
    cc->services->set_code_page(cc, 938, SIDE_IMPORT);
    return ST_OK;
}
