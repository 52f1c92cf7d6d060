// text_attribute_export.cpp - export filter for Japanese text with an attribute companion: Shift-JIS
// text with CR LF line ends, and a ".ATR" file of page settings, header and footer texts and one
// attribute record per character position of the text.
#include <stddef.h>
#include <string.h>

#include "buffered_writer.h"
#include "conv.h"
#include "equation_boxes.h"
#include "inline_hints.h"
#include "jwp_multifile_format.h"
#include "jwp_text_layout.h"
#include "printable_run.h"
#include "token_records.h"
#include "tokens.h"

enum : uint16_t {
    TA_HEADER = 3700,
    TA_LINES = 28,
    TA_PAGENUM_POS = 3387,
    TA_HEADER_ALIGN = 3391,
    TA_FOOTER_ALIGN = 3393,
    TA_HEADER_TEXT = 3475,
    TA_FOOTER_TEXT = 3496,
    TA_HF_BYTES = 20,
    TA_END_OFFSET = 3664,
    TA_TABS = JWP_TABS,
    TA_ALIGN_TEXT = 512,
    TA_ALIGN_RECORDS = 1024,
};
enum : uint8_t {
    CLASS_NORMAL = 8,
    REC_ALONE = 0x80,     // a record without extension bytes
    REC_LINE_END = 0x88,  // the position of a line end
    REC_PADDING = 0x85,   // a blank written for a tab or an alignment
    EXT_UNDERLINE = 0x01, EXT_STYLE = 0x02, EXT_EFFECT = 0x04, EXT_SPACING = 0x08,
};

struct TaWriter {
    HostFile* atr;
    uint32_t atr_pos;  // where the next record goes
    uint32_t text_pos;
    uint8_t klass;
    uint8_t underline, style, effect, spacing;  // the extension values
    uint8_t paragraph;                            // line-spacing class and contents marks
    uint16_t page_height, page_width;             // 0.1 mm
    uint16_t left, right;                         // columns
    uint16_t columns_per_line, column_pitch;      // 0.1 mm a column
    uint32_t lines;
    uint16_t line_length;  // columns of the current line
    uint16_t tabs[TA_TABS];
    uint8_t decimal;
    uint8_t align;
    uint8_t align_text[TA_ALIGN_TEXT];
    uint16_t align_text_length, align_columns;
    uint8_t align_records[TA_ALIGN_RECORDS];
    uint16_t align_records_length;
    bool fit;  // an expanded fit is running
    uint16_t fit_start, fit_percent;
    uint8_t hf_mode;  // 0 none, 1 header, 2 footer, 3 a text not kept
    uint8_t hf_length;
    uint8_t hf_align;
    bool hf_break;         // a line of the header or footer has ended: a blank before more text
    uint32_t hf_cut;       // header and footer characters past what the fields hold
    uint32_t watermarks;   // watermark texts, which the format has no place for
    Status status;  // the first write that failed
    uint16_t saved_code_page;
    uint8_t* data;
    uint32_t equations;      // equation boxes met, reported at the end
    uint64_t plain_key;      // the record values plain_record was made for (bit 40 set: made)
    uint8_t plain_record[6]; // the record of a single-byte character, kept while they last
    uint8_t plain_record_length;
    BufferedWriter text_out;  // the text gathered into blocks for the output
    BufferedWriter atr_out;   // the records gathered likewise for the companion
};

static TaWriter* ta(ConvControl* cc) { return (TaWriter*)cc->export_state; }

static void keep(TaWriter* s, Status st)
{
    if (status_low(st) && !status_low(s->status)) s->status = st;
}

static uint16_t to_tenths(uint16_t v) { return jwp_to_tenths(v); }
static uint16_t line_width(TaWriter* s)
{
    int w = (int)s->columns_per_line - s->left - s->right;
    return (uint16_t)(w > 8 ? w : 8);
}

// ---- records and text -------------------------------------------------------------------------

static unsigned make_record(TaWriter* s, uint8_t* rec, bool single_byte)
{
    uint8_t k = s->klass;
    if (single_byte) {
        if (k > 8) k = 6;
        else if (k > 6) k = 5;
    }
    uint8_t ext[4] = {s->underline, s->style, s->effect, s->spacing};
    uint8_t flags = 0;
    for (unsigned i = 0; i < 4; i++)
        if (ext[i]) flags |= (uint8_t)(1u << i);
    if (!flags) {
        rec[0] = (uint8_t)(k | REC_ALONE);
        return 1;
    }
    unsigned n = 0;
    rec[n++] = k;
    rec[n++] = flags;
    for (unsigned i = 0; i < 4; i++)
        if (ext[i]) rec[n++] = ext[i];
    return n;
}

// The record of a single-byte character, made again only when a value it takes has changed.
static unsigned single_byte_record(TaWriter* s, const uint8_t** rec)
{
    // The five values lie side by side: one load of them all.
    static_assert(offsetof(TaWriter, spacing) == offsetof(TaWriter, klass) + 4, "record values side by side");
    uint64_t key = 1ull << 40;
    memcpy(&key, &s->klass, 5);
    if (key != s->plain_key) {
        s->plain_record_length = (uint8_t)make_record(s, s->plain_record, true);
        s->plain_key = key;
    }
    *rec = s->plain_record;
    return s->plain_record_length;
}

// The records that wait go to the companion before a patch of it.
static Status atr_flushed(TaWriter* s) { return bw_flush(&s->atr_out); }

static inline void write_record(ConvControl* cc, const uint8_t* rec, unsigned n)
{
    TaWriter* s = ta(cc);
    keep(s, bw_put(&s->atr_out, s->atr, rec, n));
    s->atr_pos += n;
}

// count copies of the record rec (r bytes), set straight into the companion's block: the copies
// there are doubled until the block or the count is full.
static void write_repeated_record(ConvControl* cc, const uint8_t* rec, unsigned r, unsigned count)
{
    TaWriter* s = ta(cc);
    BufferedWriter* w = &s->atr_out;
    while (count) {
        unsigned room = (unsigned)(BW_BLOCK_SIZE - w->fill);
        if (w->file != s->atr || room < r) {  // a record that would cross the block's end goes alone
            write_record(cc, rec, r);
            count--;
            continue;
        }
        unsigned fit = room / r;
        if (fit > count) fit = count;
        uint8_t* to = w->block + w->fill;
        memcpy(to, rec, r);
        for (unsigned have = r, want = fit * r; have < want;) {
            unsigned c = have < want - have ? have : want - have;
            memcpy(to + have, to, c);
            have += c;
        }
        w->fill = (uint16_t)(w->fill + fit * r);
        s->atr_pos += fit * r;
        count -= fit;
    }
}

static inline void write_text(ConvControl* cc, const uint8_t* b, unsigned n)
{
    TaWriter* s = ta(cc);
    keep(s, bw_put(&s->text_out, cc->output, b, n));
    s->text_pos += n;
}

// The printable run that starts b[0..n) (its first byte printable) written to the text: where the
// writer's block has room for all of b, tested and copied into it in one pass. Its length.
static inline unsigned write_printable(ConvControl* cc, const uint8_t* b, unsigned n)
{
    TaWriter* s = ta(cc);
    Status put = ST_OK;
    unsigned k = jwp_put_printable(&s->text_out, cc->output, b, n, &put);
    keep(s, put);
    s->text_pos += k;
    return k;
}

static void padding_blank(ConvControl* cc, uint8_t c)
{
    TaWriter* s = ta(cc);
    write_text(cc, &c, 1);
    uint8_t rec = REC_PADDING;
    write_record(cc, &rec, 1);
    s->line_length++;
}

static void end_alignment(ConvControl* cc)
{
    TaWriter* s = ta(cc);
    uint8_t a = s->align;
    if (!a) return;
    s->align = 0;
    uint16_t buf = s->align_columns;
    uint32_t target = jwp_alignment_target(a, s->tabs, s->line_length, buf, line_width(s));
    while (s->line_length + (uint32_t)buf < target && !status_low(s->status)) padding_blank(cc, jwp_padding(a, s->line_length));
    write_text(cc, s->align_text, s->align_text_length);
    write_record(cc, s->align_records, s->align_records_length);
    s->line_length = (uint16_t)(s->line_length + buf);
    s->align_text_length = s->align_columns = s->align_records_length = 0;
}

static void end_fit(ConvControl* cc)
{
    TaWriter* s = ta(cc);
    if (!s->fit) return;
    s->fit = false;
    // Blanks spread the fitted text to its percentage of its natural width.
    uint32_t natural = s->line_length > s->fit_start ? s->line_length - s->fit_start : 0u, added = 0;
    while (natural && (uint32_t)s->fit_percent * natural / 100 > natural + added && added < 256) {
        padding_blank(cc, ' ');
        added++;
    }
    s->spacing &= (uint8_t)~0x20;
}

static void put_char(ConvControl* cc, uint16_t code)
{
    TaWriter* s = ta(cc);
    if ((s->align & AL_DECIMAL) && code == s->decimal) end_alignment(cc);
    if (code < 0x20 || code == 0x7F) return;
    uint8_t text[2], rec[6];
    unsigned n = 0;
    if (code > 0xFF) text[n++] = (uint8_t)(code >> 8);
    text[n++] = (uint8_t)code;
    unsigned r = make_record(s, rec, code <= 0xFF);
    uint16_t columns = (uint16_t)n;
    if (s->align) {
        if (s->align_text_length + n <= TA_ALIGN_TEXT && s->align_records_length + r <= TA_ALIGN_RECORDS) {
            memcpy(s->align_text + s->align_text_length, text, n);
            memcpy(s->align_records + s->align_records_length, rec, r);
            s->align_text_length = (uint16_t)(s->align_text_length + n);
            s->align_records_length = (uint16_t)(s->align_records_length + r);
            s->align_columns = (uint16_t)(s->align_columns + columns);
            if (s->align_columns + s->line_length < line_width(s)) return;
        }
        end_alignment(cc);
        return;
    }
    write_text(cc, text, n);
    write_record(cc, rec, r);
    s->line_length = (uint16_t)(s->line_length + columns);
}

static void line_end(ConvControl* cc, bool page)
{
    TaWriter* s = ta(cc);
    if (s->align) end_alignment(cc);
    if (s->fit) end_fit(cc);
    static const uint8_t crlf[2] = {0x0D, 0x0A}, ff = 0x0C;
    if (page) write_text(cc, &ff, 1);
    else write_text(cc, crlf, 2);
    uint8_t rec = REC_LINE_END;
    write_record(cc, &rec, 1);
    s->lines++;
    s->line_length = 0;
}

// ---- header and footer ------------------------------------------------------------------------

static void hf_store(ConvControl* cc, uint16_t code)
{
    TaWriter* s = ta(cc);
    unsigned n = code > 0xFF ? 2 : 1;
    // The field keeps its terminating zero: a character that would not fit is left out whole.
    if (s->hf_length + n > TA_HF_BYTES - 1) {
        s->hf_cut++;
        return;
    }
    uint32_t at = (s->hf_mode == 1 ? TA_HEADER_TEXT : TA_FOOTER_TEXT) + s->hf_length;
    keep(s, atr_flushed(s));
    if (n == 2) keep(s, cc->services->poke_byte(s->atr, at++, (uint8_t)(code >> 8)));
    keep(s, cc->services->poke_byte(s->atr, at, (uint8_t)code));
    s->hf_length = (uint8_t)(s->hf_length + n);
}

// A character of a header or footer text; the text's lines are joined by a blank.
static void hf_char(ConvControl* cc, uint16_t code)
{
    TaWriter* s = ta(cc);
    if ((s->hf_mode != 1 && s->hf_mode != 2) || code < 0x20) return;
    if (s->hf_break && s->hf_length) hf_store(cc, ' ');
    s->hf_break = false;
    hf_store(cc, code);
}

static void hf_token(ConvControl* cc, uint8_t sub)
{
    TaWriter* s = ta(cc);
    if (s->hf_mode) {
        if (s->hf_mode <= 2) {
            keep(s, atr_flushed(s));
            keep(s, cc->services->poke_word(s->atr, s->hf_mode == 1 ? TA_HEADER_ALIGN : TA_FOOTER_ALIGN, s->hf_align));
        }
        s->hf_mode = 0;
        return;
    }
    end_alignment(cc);
    s->hf_mode = sub <= 1 ? 1 : sub <= 3 ? 2 : 3;
    if (s->hf_mode == 3) s->watermarks++;
    s->hf_length = 0;
    s->hf_break = false;
    s->hf_align = 1;
}

// ---- tokens -----------------------------------------------------------------------------------

static uint16_t ext_char_code(ConvControl* cc, uint8_t set, uint8_t number) { return jwp_char_code(cc, set, number); }

static void start_tab(ConvControl* cc, uint8_t kind)
{
    TaWriter* s = ta(cc);
    end_alignment(cc);
    s->align = jwp_tab_alignment(kind);
    if (s->align & AL_LEFT_TAB) end_alignment(cc);
}

static void attribute(ConvControl* cc, uint8_t a, bool on)
{
    TaWriter* s = ta(cc);
    static const uint8_t classes[7] = {11, 10, 9, 7, 2, 1, 3};
    if (a <= 6) {
        s->klass = on ? classes[a] : (uint8_t)CLASS_NORMAL;
        return;
    }
    uint8_t* field = nullptr;
    uint8_t bit = 0;
    switch (a) {
    case ATTR_OUTLINE: field = &s->effect, bit = 0x08; break;
    case ATTR_SHADOW: field = &s->effect, bit = 0x04; break;
    case ATTR_ITALIC: field = &s->style, bit = 0x20; break;
    case ATTR_BOLD: field = &s->style, bit = 0x40; break;
    case ATTR_DOUBLE_UNDERLINE: s->underline = on ? 0x30 : 0; return;
    case ATTR_UNDERLINE: s->underline = on ? 0x10 : 0; return;
    default: return;
    }
    if (on) *field |= bit;
    else *field &= (uint8_t)~bit;
}

static void page_token(ConvControl* cc, const TokenRecord* t)
{
    TaWriter* s = ta(cc);
    const uint8_t* d = s->data;
    uint16_t w0 = (uint16_t)(d[0] | d[1] << 8), w1 = (uint16_t)(d[2] | d[3] << 8);
    switch (t->sub_code) {
    case TK_PAGEFMT_LR_MARGINS:
        if (s->column_pitch) {
            s->left = (uint16_t)(to_tenths(w0) / s->column_pitch);
            s->right = (uint16_t)(to_tenths(w1) / s->column_pitch);
        }
        break;
    case TK_PAGEFMT_LINE_SPACING: {
        uint8_t k;
        if (w0 <= 4) k = 4;
        else if (w0 >= 81 && w0 <= 95) k = 3;
        else if (w0 >= 118 && w0 <= 132) k = 2;
        else if (w0 > 249) k = 1;
        else k = 6;
        s->paragraph = (uint8_t)((s->paragraph & 0xF0) | k);
        break;
    }
    case TK_PAGEFMT_TAB_SET: {
        memset(s->tabs, 0, sizeof s->tabs);
        unsigned n = 0;
        for (unsigned i = 0; i < 40 && n < TA_TABS && s->column_pitch; i++) {
            uint16_t pos = (uint16_t)(d[2 * i] | d[2 * i + 1] << 8);
            if (pos == 0xFFFF) break;
            int col = (int)(to_tenths(pos) / s->column_pitch) - s->left;
            if (col > 0 && col < line_width(s)) s->tabs[n++] = (uint16_t)col;
        }
        break;
    }
    case TK_PAGEFMT_PAGENUM_POS: {
        uint16_t p = d[0];
        if (p > 3) p--;
        if (p == 7) p = 6;
        keep(s, atr_flushed(s));
        keep(s, cc->services->poke_word(s->atr, TA_PAGENUM_POS, p));
        break;
    }
    }
}

// The printable run that starts b[0..n) (n <= TOKEN_BUFFER_SIZE, its first byte printable) and its
// one-byte records rec, set straight into the two blocks in one pass: a block without room for all
// of b is written out first (a block holds twice the most a token carries). Its length.
static unsigned write_run_one_byte_records(ConvControl* cc, const uint8_t* b, unsigned n, uint8_t rec)
{
    static_assert((unsigned)TOKEN_BUFFER_SIZE <= (unsigned)BW_BLOCK_SIZE, "a run fits in an emptied block");
    TaWriter* s = ta(cc);
    BufferedWriter *tw = &s->text_out, *aw = &s->atr_out;
    if (n > (unsigned)(BW_BLOCK_SIZE - tw->fill)) keep(s, bw_flush(tw));
    if (n > (unsigned)(BW_BLOCK_SIZE - aw->fill)) keep(s, bw_flush(aw));
    uint8_t *to = tw->block + tw->fill, *rto = aw->block + aw->fill;
    unsigned k;
#if defined(PRINTABLE_WIDE)
    if (n >= 32 && k_printable_wide) {
        k = printable_copy_wide<true>(b, n, to, rto, rec);
    } else
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        k = printable_copy(b, n, to);
        memset(rto, rec, k);
    } else
#endif
    {
        for (k = 0; k < n && b[k] >= 0x20 && b[k] < 0x7F; k++) {
            to[k] = b[k];
            rto[k] = rec;
        }
    }
    tw->file = cc->output;
    aw->file = s->atr;
    tw->fill = (uint16_t)(tw->fill + k);
    aw->fill = (uint16_t)(aw->fill + k);
    s->text_pos += k;
    s->atr_pos += k;
    s->line_length = (uint16_t)(s->line_length + k);
    return k;
}

// A text run outside a header or footer.
static XLAT_NOINLINE void text_token(ConvControl* cc, const TokenRecord* t)
{
    TaWriter* s = ta(cc);
    const uint8_t* d = t->data;
    // Text bytes above 0x7F are neutral characters: they go through the code page like the rest.
    unsigned n = t->length < TOKEN_BUFFER_SIZE ? (unsigned)t->length : (unsigned)TOKEN_BUFFER_SIZE;
    for (unsigned i = 0; i < n;) {
        if (s->align || d[i] < 0x20 || d[i] >= 0x7F) {
            put_char(cc, d[i] < 0x80 ? d[i] : ext_char_code(cc, 0, d[i]));
            ++i;
            continue;
        }
        // Printable bytes outside an alignment: the text as one piece, and the one record that
        // each of them has, repeated.
        const uint8_t* rec;
        unsigned r = single_byte_record(s, &rec);
        if (r == 1) {
            i += write_run_one_byte_records(cc, d + i, n - i, rec[0]);
            continue;
        }
        unsigned k = i + write_printable(cc, d + i, n - i);
        write_repeated_record(cc, rec, r, k - i);
        s->line_length = (uint16_t)(s->line_length + (k - i));
        i = k;
    }
}

static XLAT_NOINLINE Status dispatch_other(ConvControl* cc)
{
    TaWriter* s = ta(cc);
    const TokenRecord* t = cc->token;
    s->data = t->data;
    const uint8_t* d = s->data;
    if (opens_equation_box(t)) s->equations++;
    if (t->code == TK_GROUP_HF) {
        hf_token(cc, t->sub_code);
        return s->status;
    }
    if (s->hf_mode) {
        if (t->code == TK_TEXT) {
            for (unsigned i = 0; i < t->length && i < TOKEN_BUFFER_SIZE; i++) hf_char(cc, d[i]);
        } else if (t->code == TK_EXT_CHAR) {
            hf_char(cc, ext_char_code(cc, d[1], d[0]));
        } else if (t->code == TK_TAB) {
            uint8_t k = d[0] & TAB_KIND_MASK;
            if (k == 0xE0) s->hf_align = 2;
            if (k == 0x60) s->hf_align = 3;
        } else if (t->code == TK_HARD_RETURN || t->code == TK_HARD_RETURN_SOFT_PAGE || t->code == TK_SOFT_RETURN) {
            s->hf_break = true;
        } else if (t->code == TK_HARD_SPACE) {
            hf_char(cc, ' ');
        }
        return s->status;
    }
    switch (t->code) {
    case TK_TEXT: text_token(cc, t); break;
    case TK_EXT_CHAR: put_char(cc, ext_char_code(cc, d[1], d[0])); break;
    case TK_SOFT_RETURN:
    case TK_SOFT_PAGE:
    case TK_HARD_SPACE: put_char(cc, ' '); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: put_char(cc, '-'); break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: attribute(cc, d[0], t->code == TK_ATTR_ON); break;
    case TK_HARD_RETURN:
    case TK_HARD_RETURN_SOFT_PAGE: line_end(cc, false); break;
    case TK_HARD_PAGE: line_end(cc, true); break;
    case TK_END_ALIGN: end_alignment(cc); break;
    case TK_TAB:
    case TK_TAB_CHAR: start_tab(cc, t->code == TK_TAB ? d[0] : 0); break;
    case TK_INDENT:
        if (s->align) {
            s->align = AL_LEFT_TAB;
            end_alignment(cc);
        } else {
            start_tab(cc, (d[0] & 0x08) ? TAB_DOT_LEADER : 0);
        }
        break;
    case TK_GROUP_PAGEFMT: page_token(cc, t); break;
    case TK_GROUP_FONT:
        if (t->sub_code == TK_FONT_COLOR)
            s->style = (uint8_t)((s->style & ~7) | ((d[2] & 0x80) ? 1 : 0) | ((d[0] & 0x80) ? 2 : 0) | ((d[1] & 0x80) ? 4 : 0));
        break;
    case TK_GROUP_SET:
        if (t->sub_code == TK_SET_ALIGN_CHAR) {
            uint16_t c = ext_char_code(cc, d[1], d[0]);
            s->decimal = c < 0x100 ? (uint8_t)c : '.';
        } else if (t->sub_code == TK_SET_SPACING) {
            end_fit(cc);
            s->spacing = 0;
            uint16_t p = (uint16_t)(d[0] | d[1] << 8);
            if (p < 95) s->spacing = 0x80;
            if (p > 105) {
                s->spacing = 0x20;
                s->fit = true;
                s->fit_start = s->line_length;
                s->fit_percent = p > 400 ? 400 : p;
            }
        }
        break;
    case TK_GROUP_GEN:
        if (t->sub_code == TK_GEN_MARK_BEGIN) s->paragraph |= 0x10;
        if (t->sub_code == TK_GEN_MARK_END) s->paragraph |= 0x20;
        break;
    }
    return s->status;
}

static Status dispatch_token(ConvControl* cc)
{
    TaWriter* s = ta(cc);
    const TokenRecord* t = cc->token;
    // Text and line ends outside a header or footer, most of the tokens, without the general
    // path's tests.
    if (!s->hf_mode) {
        if (t->code == TK_TEXT) {
            s->data = t->data;
            text_token(cc, t);
            return s->status;
        }
        if (t->code == TK_HARD_RETURN || t->code == TK_HARD_RETURN_SOFT_PAGE) {
            s->data = t->data;
            line_end(cc, false);
            return s->status;
        }
    }
    return dispatch_other(cc);
}

static Status finish_export(ConvControl* cc)
{
    TaWriter* s = ta(cc);
    if (!s) return ST_OK;
    HostServices* sv = cc->services;
    end_alignment(cc);
    if (s->line_length) line_end(cc, false);
    uint8_t eof = 0x1A;
    keep(s, bw_put(&s->text_out, cc->output, &eof, 1));
    keep(s, bw_flush(&s->text_out));
    keep(s, bw_flush(&s->atr_out));
    uint32_t lines = s->lines ? s->lines - 1 : 0;
    keep(s, sv->poke_word(s->atr, TA_LINES, (uint16_t)(lines > 0xFFFF ? 0xFFFF : lines)));
    keep(s, sv->poke_word(s->atr, TA_END_OFFSET, (uint16_t)s->atr_pos));
    keep(s, sv->poke_word(s->atr, TA_END_OFFSET + 2, (uint16_t)(s->atr_pos >> 16)));
    static const uint8_t end[6] = {0xF0, 0x0F, 0, 0, 0, 0};
    write_record(cc, end, sizeof end);
    keep(s, bw_flush(&s->atr_out));
    keep(s, sv->flush_file(s->atr));
    sv->close_file(&s->atr);
    report_equation_boxes(cc, s->equations);
    if (s->hf_cut) report_loss(cc, ST_LEFT_OUT, s->hf_cut, "header and footer characters past the 19 bytes a field holds");
    if (s->watermarks) report_loss(cc, ST_LEFT_OUT, s->watermarks, "watermarks (the format has none)");
    sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
    Status st = s->status;
    Status rs = sv->release(&cc->export_state);
    return status_low(st) ? st : rs;
}

// ---- the header -------------------------------------------------------------------------------

static const uint16_t k_first_words[][2] = {{4, 2}, {8, 2}, {12, 79}, {14, 12}, {20, 77}, {22, 12}, {24, 77}, {38, 2}, {40, 2}};
static const uint8_t k_first_bytes[11] = {0x02, 0x01, 0x02, 0x01, 0x00, 0x01, 0x00, 0x03, 0x08, 0x01, 0x00};
static const uint16_t k_second_words[][2] = {
    {3355, 2100}, {3357, 2970}, {3361, 250}, {3363, 250}, {3365, 80}, {3367, 80}, {3369, 78}, {3371, 48},
    {3375, 200},  {3379, 100},  {3383, 220}, {3399, 1322}, {3401, 1870}, {3403, 1}, {3405, 26}, {3407, 8},
    {3409, 20},   {3411, 157},  {3413, 157}, {3415, 50},  {3417, 50},  {3419, 125}, {3421, 62}, {3423, 138},
    {3435, 1},    {3437, 3},    {3439, 1},   {3441, 1},
};
static const char k_name_field[] = "Japanese text with attributes";

static Status write_header(ConvControl* cc, TaWriter* s)
{
    uint8_t first[149] = {};
    for (const auto& w : k_first_words) first[w[0]] = (uint8_t)w[1], first[w[0] + 1] = (uint8_t)(w[1] >> 8);
    first[46] = 0x30;
    memcpy(first + 48, k_first_bytes, sizeof k_first_bytes);
    memset(first + 59, 0xFF, 8);
    Status st = cc->services->write_block(s->atr, first, sizeof first);
    uint8_t ff[1024];
    memset(ff, 0xFF, sizeof ff);
    for (unsigned left = 3062; left && !status_low(st); left -= left < sizeof ff ? left : (unsigned)sizeof ff)
        st = cc->services->write_block(s->atr, ff, (uint16_t)(left < sizeof ff ? left : sizeof ff));
    uint8_t second[489] = {};
    const unsigned base = 3211;
    second[3234 - base] = 8;
    memcpy(second + 3236 - base, k_name_field, sizeof k_name_field - 1);
    for (const auto& w : k_second_words)
        second[w[0] - base] = (uint8_t)w[1], second[w[0] - base + 1] = (uint8_t)(w[1] >> 8);
    memset(second + 3517 - base, ' ', 20);
    memset(second + 3538 - base, ' ', 20);
    memset(second + 3655 - base, 0xFF, 5);
    memcpy(second + 3660 - base, "Exta", 4);
    memset(second + 3668 - base, 0xFF, 32);
    if (!status_low(st)) st = cc->services->write_block(s->atr, second, sizeof second);
    s->atr_pos = TA_HEADER;
    return st;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    char name[JWP_PATH_MAX];
    if (!jwp_companion_name(name, sizeof name, cc->export_driver->file_path, "ATR")) return ST_BAD_FORMAT;
    HostServices* sv = cc->services;
    Status st = sv->allocate(&cc->export_state, sizeof(TaWriter));
    if (status_low(st)) return st;
    TaWriter* s = ta(cc);
    s->saved_code_page = cc->export_driver->code_page;
    sv->set_code_page(cc, 932, SIDE_EXPORT);
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    s->data = cc->token->data;
    bw_init(&s->text_out, sv->write_block);
    bw_init(&s->atr_out, sv->write_block);
    HostFile* atr = nullptr;
    st = sv->open_file(&atr, name, FILE_WRITE);
    if (!status_low(st)) {
        s->atr = atr;
        st = write_header(cc, s);
    }
    if (status_low(st)) {
        if (s->atr) sv->close_file(&s->atr);
        sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
        sv->release(&cc->export_state);
        return st;
    }
    s->klass = CLASS_NORMAL;
    s->page_height = 2970, s->page_width = 2100;
    s->left = s->right = 10;
    s->columns_per_line = 88;
    s->column_pitch = 23;
    s->decimal = '.';
    for (unsigned i = 0; i < TA_TABS; i++) s->tabs[i] = (uint16_t)(8 * i);
    return ST_OK;
}
