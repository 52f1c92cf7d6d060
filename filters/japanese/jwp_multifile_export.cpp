// jwp_multifile_export.cpp - export filter for the multi-file Japanese document: Shift-JIS text with
// its line records kept in memory in a compact form, attribute runs into the ".ATR", page values and
// header texts into the ".CTL"; at the end the line records make the control file's three line tables.
#include <string.h>

#include "buffered_writer.h"
#include "conv.h"
#include "equation_boxes.h"
#include "jwp_multifile_format.h"
#include "jwp_text_layout.h"
#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

enum : uint16_t { MX_TABS = JWP_TABS, MX_ALIGN_MAX = 255, MX_RUN_MAX = 128 };
enum : uint8_t { END_OF_TEXT = 0x1A };

// The line records kept for the control file's tables, a block at a time: a plain record (the
// flags PLAIN_LINE) takes its distance from the record before in one byte below 0x80 or two from
// 0x80 (below 0x4000), any other the byte 0xFF, its flags and its position (least significant byte
// first). The control file holds at most 65,535 records: at most MX_REC_BLOCKS blocks.
enum : uint32_t { MX_REC_BLOCK = 4096, MX_REC_FULL = 7, MX_REC_BLOCKS = (0xFFFFu * MX_REC_FULL) / (MX_REC_BLOCK - MX_REC_FULL) + 1 };

struct MfWriter {
    uint32_t text_length;  // text bytes written: the positions of the line entries
    uint8_t* rec_block[MX_REC_BLOCKS];
    uint16_t rec_used[MX_REC_BLOCKS];  // bytes of each block that hold records
    uint16_t rec_blocks;
    uint32_t rec_last;  // the position of the last record kept
    uint16_t run_bytes;
    HostFile* atr;
    HostFile* ctl;
    uint32_t attr;
    uint16_t page_height, page_width, left, right;  // 0.1 mm
    uint32_t fit_start;
    uint16_t fit_percent;
    bool double_width, double_height, comment;
    uint16_t spacing_code;
    uint8_t hf_mode;  // 0 none, 1..4 header A, header B, footer A, footer B, 5 a text not kept
    uint8_t hf_length;
    bool hf_break;        // a line of the header or footer has ended: a blank before more text
    uint32_t hf_cut;      // header and footer characters past what the fields hold
    uint32_t watermarks;  // watermark texts, which the format has no place for
    uint8_t align;
    uint16_t tabs[MX_TABS];
    uint16_t column;
    uint8_t decimal;
    uint8_t* data;
    uint8_t align_buffer[MX_ALIGN_MAX];
    uint16_t align_length;
    uint16_t align_columns;
    bool line_record_pending;
    bool text_since_break;  // text was written since the last line end or cell tab
    Status status;  // the first write that failed, else 0
    uint16_t saved_code_page;
    uint32_t lines_seen;     // line records made
    uint32_t lines_dropped;  // those past the count limit that mark something
    bool after_line_end;     // the last text byte written is a line end's 0x0A
    uint32_t equations;      // equation boxes met, reported at the end
    BufferedWriter text_out;  // the text, straight to the output
    BufferedWriter runs_out;  // the attribute runs; at the end the control file's line tables
};

// The control file counts its lines in 16 bits: the records past the 65,535th are left out of all
// three tables (their lines keep their text, not their spacing or comment marks) and reported. A
// plain record (single spacing, no comment, normal height) straight after a line end tells the
// reader nothing its line end has not: such a record left out loses nothing and is not reported.
enum : uint32_t { MX_LINES_MAX = 0xFFFF };
enum : uint16_t { PLAIN_LINE = 1 };  // the flags of a line record with nothing to mark

static MfWriter* mx(ConvControl* cc) { return (MfWriter*)cc->export_state; }

static void keep(MfWriter* s, Status st)
{
    if (status_low(st) && !status_low(s->status)) s->status = st;
}

static void ctl_seek(ConvControl* cc, uint32_t at) { keep(mx(cc), cc->services->seek(mx(cc)->ctl, at, FILE_WRITE)); }
static void ctl_word(ConvControl* cc, uint16_t v) { keep(mx(cc), cc->services->write_word_lsb(mx(cc)->ctl, v)); }
static void ctl_byte(ConvControl* cc, uint8_t v) { keep(mx(cc), cc->services->write_byte(mx(cc)->ctl, v)); }
static uint16_t to_tenths(uint16_t v) { return jwp_to_tenths(v); }

// ---- attribute runs ---------------------------------------------------------------------------

static void close_run(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    if (!s->run_bytes) return;
    uint8_t rec[5] = {(uint8_t)s->attr, (uint8_t)(s->attr >> 8), (uint8_t)(s->attr >> 16), (uint8_t)(s->attr >> 24),
                      (uint8_t)s->run_bytes};
    keep(s, bw_put(&s->runs_out, s->atr, rec, 5));
    s->run_bytes = 0;
}

// ---- the text -----------------------------------------------------------------------------------

static void text_byte(ConvControl* cc, uint8_t b, uint16_t columns)
{
    MfWriter* s = mx(cc);
    keep(s, bw_put(&s->text_out, cc->output, &b, 1));
    s->after_line_end = b == 0x0A;
    if (b > ' ') s->text_since_break = true;
    s->text_length++;
    s->run_bytes++;
    s->column = (uint16_t)(s->column + columns);
}

static uint16_t line_flags(MfWriter* s)
{
    uint16_t f = s->comment ? (uint16_t)MFL_COMMENT : s->spacing_code;
    if (s->double_height) f |= MFL_DOUBLE_HEIGHT;
    return f;
}

static void line_record(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    uint16_t f = line_flags(s);
    bool redundant = s->after_line_end && f == PLAIN_LINE;
    s->after_line_end = false;
    s->line_record_pending = false;
    if (++s->lines_seen > MX_LINES_MAX) {
        if (!redundant) s->lines_dropped++;
        return;
    }
    uint8_t rec[MX_REC_FULL];
    unsigned n = 0;
    uint32_t step = s->text_length - s->rec_last;
    if (f == PLAIN_LINE && step < 0x80) {
        rec[n++] = (uint8_t)step;
    } else if (f == PLAIN_LINE && step < 0x4000) {
        rec[n++] = (uint8_t)(0x80 | step >> 8);
        rec[n++] = (uint8_t)step;
    } else {
        rec[n++] = 0xFF;
        rec[n++] = (uint8_t)f, rec[n++] = (uint8_t)(f >> 8);
        // Both halves of the position: a text beyond 64 KB keeps its line places.
        for (unsigned i = 0; i < 4; i++) rec[n++] = (uint8_t)(s->text_length >> (8 * i));
    }
    s->rec_last = s->text_length;
    if (!s->rec_blocks || s->rec_used[s->rec_blocks - 1] + n > MX_REC_BLOCK) {
        void* block = nullptr;
        if (s->rec_blocks == MX_REC_BLOCKS) return;  // cannot happen: the count is bounded above
        Status st = cc->services->allocate(&block, MX_REC_BLOCK);
        keep(s, st);
        if (status_low(st)) return;
        s->rec_block[s->rec_blocks] = (uint8_t*)block;
        s->rec_used[s->rec_blocks++] = 0;
    }
    uint16_t& used = s->rec_used[s->rec_blocks - 1];
    uint8_t* to = s->rec_block[s->rec_blocks - 1] + used;
    for (unsigned i = 0; i < n; i++) to[i] = rec[i];  // one to seven bytes: no call
    used = (uint16_t)(used + n);
}

static bool special_line(MfWriter* s) { return s->spacing_code != 1 || s->comment || s->double_height; }

static void wrap_if_full(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    if (s->column < MF_LINE_COLUMNS) return;
    s->column = 0;
    if (special_line(s)) s->line_record_pending = true;
}

static void end_alignment(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    uint8_t a = s->align;
    if (!a) return;
    s->align = 0;
    uint16_t buf = s->align_columns;
    uint32_t target = jwp_alignment_target(a, s->tabs, s->column, buf, MF_LINE_COLUMNS);
    if (target > MF_LINE_COLUMNS) target = MF_LINE_COLUMNS;
    if (s->line_record_pending) line_record(cc);
    while (s->column + (uint32_t)buf < target) text_byte(cc, jwp_padding(a, s->column), 1);
    for (unsigned i = 0; i < s->align_length; i++) {
        uint8_t b = s->align_buffer[i];
        text_byte(cc, b, (b == 0x0E || b == 0x0F) ? 0 : 1);
        if (s->run_bytes > MX_RUN_MAX) close_run(cc);
    }
    s->align_length = 0;
    s->align_columns = 0;
    wrap_if_full(cc);
}

static void out_bytes(ConvControl* cc, const uint8_t* b, unsigned n, uint16_t columns)
{
    MfWriter* s = mx(cc);
    if (s->align) {
        if (s->align_length + n <= MX_ALIGN_MAX) {
            memcpy(s->align_buffer + s->align_length, b, n);
            s->align_length = (uint16_t)(s->align_length + n);
            s->align_columns = (uint16_t)(s->align_columns + columns);
        }
        if (s->align_columns + s->column >= MF_LINE_COLUMNS || s->align_length + 4 > MX_ALIGN_MAX)
            end_alignment(cc);
        return;
    }
    if (s->line_record_pending) line_record(cc);
    for (unsigned i = 0; i < n; i++) text_byte(cc, b[i], 0);
    s->column = (uint16_t)(s->column + columns);
    wrap_if_full(cc);
}

// One character: a single byte, or a Shift-JIS code (lead byte high).
static void put_char(ConvControl* cc, uint16_t code)
{
    MfWriter* s = mx(cc);
    if (s->run_bytes > MX_RUN_MAX) close_run(cc);
    if ((s->align & AL_DECIMAL) && code == s->decimal) end_alignment(cc);
    if (code < 0x20 || code == 0x7F) return;  // control bytes would read as the file's own codes
    uint8_t b[4];
    if (s->double_width && code < 0xE0) {
        uint16_t full = k_jwp_full_width[code];
        unsigned n = 0;
        b[n++] = 0x0E;
        if (full) b[n++] = (uint8_t)(full >> 8), b[n++] = (uint8_t)full;
        else b[n++] = (uint8_t)code;
        b[n++] = 0x0F;
        out_bytes(cc, b, n, 2);
        return;
    }
    if (code > 0xFF) {
        b[0] = (uint8_t)(code >> 8), b[1] = (uint8_t)code;
        out_bytes(cc, b, 2, 2);
    } else {
        b[0] = (uint8_t)code;
        out_bytes(cc, b, 1, 1);
    }
}

// Printable ASCII in plain body text, written as one piece: the runs, columns and line records
// come out as put_char gives them one at a time (a run closes after 129 bytes, a line fills at its
// last column). 0 when the first byte needs put_char.
static unsigned plain_run(ConvControl* cc, const uint8_t* b, unsigned n)
{
    MfWriter* s = mx(cc);
    if (s->hf_mode || s->align || s->double_width) return 0;
    Status put = ST_OK;
    unsigned k = jwp_put_printable(&s->text_out, cc->output, b, n, &put);
    keep(s, put);
    if (!k) return 0;
    for (unsigned i = 0; i < k && !s->text_since_break; i++)
        if (b[i] > ' ') s->text_since_break = true;
    // The run, column and text length are kept here and stored before each call that reads them.
    unsigned run = s->run_bytes, column = s->column;
    uint32_t length = s->text_length;
    if (!special_line(s)) {
        // A full line asks for no record: the pieces below come to this. The pending record goes
        // first, at the run's start; each run of 129 bytes with more after it is closed; the
        // column wraps at every line's end.
        if (s->line_record_pending) line_record(cc);
        s->after_line_end = false;
        if (run > MX_RUN_MAX) {
            close_run(cc);
            run = 0;
        }
        unsigned left = k;
        while (run + left > MX_RUN_MAX + 1u) {
            left -= MX_RUN_MAX + 1u - run;
            s->run_bytes = MX_RUN_MAX + 1u;
            close_run(cc);
            run = 0;
        }
        unsigned more = k;
        if (column >= MF_LINE_COLUMNS) column = 0, more--;  // one byte ends the line
        s->run_bytes = (uint16_t)(run + left);
        s->column = (uint16_t)((column + more) % MF_LINE_COLUMNS);
        s->text_length = length + k;
        return k;
    }
    for (unsigned left = k; left;) {
        if (run > MX_RUN_MAX) {
            s->run_bytes = (uint16_t)run;
            close_run(cc);
            run = 0;
        }
        unsigned piece = MX_RUN_MAX + 1u - run;
        unsigned room = column < MF_LINE_COLUMNS ? (unsigned)(MF_LINE_COLUMNS - column) : 1u;
        if (room < piece) piece = room;
        if (left < piece) piece = left;
        if (s->line_record_pending) {
            s->text_length = length;
            line_record(cc);
        }
        s->after_line_end = false;  // a record after this piece follows its text
        length += piece;
        run += piece;
        column = (uint16_t)(column + piece);
        if (column >= MF_LINE_COLUMNS) {  // as wrap_if_full
            column = 0;
            if (special_line(s)) s->line_record_pending = true;
        }
        left -= piece;
    }
    s->run_bytes = (uint16_t)run;
    s->column = (uint16_t)column;
    s->text_length = length;
    return k;
}

// ---- header and footer texts -----------------------------------------------------------------

static const uint16_t k_hf_align[4] = {MF_CTL_ALIGN, MF_CTL_ALIGN + 2, MF_CTL_ALIGN + 4, MF_CTL_ALIGN + 6};

static void hf_bytes(ConvControl* cc, const uint8_t* b, unsigned n)
{
    MfWriter* s = mx(cc);
    if (s->hf_mode < 1 || s->hf_mode > 4) return;
    // The field keeps its terminating zero: a character that would not fit is left out whole.
    if (s->hf_length + n > MF_HF_TEXT_BYTES - 1) {
        s->hf_cut++;
        return;
    }
    ctl_seek(cc, 104u + 20u * s->hf_mode + s->hf_length);
    keep(s, cc->services->write_block(s->ctl, b, (uint16_t)n));
    s->hf_length = (uint8_t)(s->hf_length + n);
}

// A character of a header or footer text; the text's lines are joined by a blank.
static void hf_char(ConvControl* cc, uint16_t code)
{
    MfWriter* s = mx(cc);
    uint8_t b[2];
    if (code < 0x20) return;
    if (s->hf_break && s->hf_length) hf_bytes(cc, (const uint8_t*)" ", 1);
    s->hf_break = false;
    if (code > 0xFF) {
        b[0] = (uint8_t)(code >> 8), b[1] = (uint8_t)code;
        hf_bytes(cc, b, 2);
    } else {
        b[0] = (uint8_t)code;
        hf_bytes(cc, b, 1);
    }
}

// ---- tokens -----------------------------------------------------------------------------------

static uint16_t ext_char_code(ConvControl* cc, uint8_t set, uint8_t number) { return jwp_char_code(cc, set, number); }

static void each_char(ConvControl* cc, uint16_t code)
{
    if (mx(cc)->hf_mode) hf_char(cc, code);
    else put_char(cc, code);
}

static void apply_attribute(ConvControl* cc, uint8_t attr, bool on)
{
    MfWriter* s = mx(cc);
    uint32_t bit = 0;
    switch (attr) {
    case ATTR_SUBSCRIPT: bit = MFA_SUBSCRIPT; break;
    case ATTR_SUPERSCRIPT: bit = MFA_SUPERSCRIPT; break;
    case ATTR_BOLD: bit = MFA_BOLD; break;
    case ATTR_STRIKEOUT: bit = 0x400000; break;
    case ATTR_UNDERLINE:
    case ATTR_DOUBLE_UNDERLINE:
        s->attr &= ~(uint32_t)MFA_UNDERLINE;
        if (on) s->attr |= attr == ATTR_UNDERLINE ? 0x100u : 0x700u;
        return;
    case ATTR_EXTRA_LARGE:
        s->double_width = s->double_height = on;
        if (on) s->line_record_pending = true;
        return;
    case ATTR_LARGE:
        s->double_height = on;
        if (on) s->line_record_pending = true;
        return;
    case ATTR_VERY_LARGE: s->double_width = on; return;
    default: return;
    }
    if (on) s->attr |= bit;
    else s->attr &= ~bit;
}

static void apply_spacing(ConvControl* cc, const uint8_t* d)
{
    MfWriter* s = mx(cc);
    if (s->attr & MFA_EXPANDED) {
        // The fit ends: fill bytes spread its text to the percentage asked for.
        uint32_t l = s->text_length - s->fit_start, fill = 0;
        while (l && (uint32_t)s->fit_percent * l / 100 > l + fill && fill < 1024) {
            text_byte(cc, MF_FILL_BYTE, 1);
            fill++;
        }
        close_run(cc);
        s->attr &= ~(uint32_t)MFA_EXPANDED;
        wrap_if_full(cc);
        return;
    }
    close_run(cc);
    if (s->attr & MFA_CONDENSED) {
        s->attr &= ~(uint32_t)MFA_CONDENSED;
        return;
    }
    uint8_t p = d[0];
    if (p < 95) s->attr |= MFA_CONDENSED;
    if (p > 105) {
        s->attr |= MFA_EXPANDED;
        s->fit_percent = p;
    }
    s->fit_start = s->text_length;
}

static void apply_colour(MfWriter* s, const uint8_t* d)
{
    unsigned rgb = ((d[0] & 0x80) ? 1 : 0) | ((d[1] & 0x80) ? 2 : 0) | ((d[2] & 0x80) ? 4 : 0);
    static const uint8_t colour_of[8] = {0, 5, 3, 1, 6, 4, 2, 0};  // by red 1, green 2, blue 4
    s->attr = (s->attr & ~(uint32_t)MFA_COLOUR) | (uint32_t)colour_of[rgb] << 16;
}

static void rebuild_tabs(ConvControl* cc, const uint8_t* d)
{
    MfWriter* s = mx(cc);
    uint16_t base = (uint16_t)(d[100] | d[101] << 8);
    uint32_t left = base != 0xFFFF ? to_tenths(base) : s->left;
    int32_t width = (int32_t)s->page_width - s->right - s->left;
    int32_t pitch = width / MF_LINE_COLUMNS;
    if (pitch <= 0) return;
    memset(s->tabs, 0, sizeof s->tabs);
    unsigned n = 0;
    for (unsigned i = 0; i < 40 && n < MX_TABS; i++) {
        uint16_t pos = (uint16_t)(d[2 * i] | d[2 * i + 1] << 8);
        if (pos == 0xFFFF) break;
        uint32_t at = to_tenths(pos) + (base != 0xFFFF ? left : 0);
        if (at <= left) continue;
        uint32_t col = (at - left) / (uint32_t)pitch;
        s->tabs[n++] = (uint16_t)(col > MF_LINE_COLUMNS ? 0 : col);
    }
}

// The control file's page-number code, the inverse of the reader's mapping.
static uint16_t pagenum_code(uint8_t position)
{
    switch (position) {
    case 6: return 1;
    case 5: return 2;
    case 7: return 3;
    case 2: return 4;
    case 1: return 5;
    case 3: return 6;
    default: return position > 3 ? (uint16_t)(position - 1) : position;
    }
}

static void start_tab(ConvControl* cc, uint8_t kind)
{
    MfWriter* s = mx(cc);
    end_alignment(cc);
    s->align = jwp_tab_alignment(kind);
    if (s->align & AL_LEFT_TAB) end_alignment(cc);
}

static void hf_token(ConvControl* cc, uint8_t sub)
{
    MfWriter* s = mx(cc);
    if (s->hf_mode) {
        s->hf_mode = 0;
        s->column = 0;
        return;
    }
    end_alignment(cc);
    close_run(cc);
    s->hf_mode = sub <= 3 ? (uint8_t)(sub + 1) : 5;
    if (s->hf_mode == 5) s->watermarks++;
    s->hf_length = 0;
    s->hf_break = false;
    if (s->hf_mode <= 4) {
        ctl_seek(cc, k_hf_align[s->hf_mode - 1]);
        ctl_byte(cc, 1);
    }
}

static void hard_return(ConvControl* cc, bool page)
{
    MfWriter* s = mx(cc);
    if (s->align) end_alignment(cc);
    if (s->line_record_pending) line_record(cc);
    // Two text bytes as text_byte puts them, in one piece.
    const uint8_t end[2] = {(uint8_t)(page ? 0x0C : 0x0D), 0x0A};
    keep(s, bw_put(&s->text_out, cc->output, end, 2));
    s->after_line_end = true;
    s->text_length += 2;
    s->run_bytes = (uint16_t)(s->run_bytes + 2);
    if (!page) s->line_record_pending = true;
    s->column = 0;
    s->text_since_break = false;
}

static void layout_part(ConvControl* cc, const TokenRecord* t)
{
    MfWriter* s = mx(cc);
    const uint8_t* d = s->data;
    uint16_t w0 = (uint16_t)(d[0] | d[1] << 8), w1 = (uint16_t)(d[2] | d[3] << 8);
    if (t->code == TK_GROUP_HF) {
        hf_token(cc, t->sub_code);
        return;
    }
    if (s->hf_mode) {
        if (t->code == TK_TAB && s->hf_mode <= 4) {
            uint8_t k = d[0] & TAB_KIND_MASK;
            if (k == 0xE0 || k == 0x60) {
                ctl_seek(cc, k_hf_align[s->hf_mode - 1]);
                ctl_byte(cc, k == 0xE0 ? 2 : 3);
            }
        } else if (t->code == TK_GROUP_DISP && t->sub_code == TK_DISP_DATE) {
            bool date = false, time = false;
            for (unsigned i = 0; i < 64 && d[i]; i++) {
                if (d[i] >= '1' && d[i] <= '6') date = true;
                if ((d[i] >= '7' && d[i] <= '9') || d[i] == '0') time = true;
            }
            // "%T" reads back as the date and the time together: one mark stands for either.
            if (date || time) hf_bytes(cc, (const uint8_t*)"%T", 2);
        } else if (t->code == TK_HARD_RETURN || t->code == TK_HARD_RETURN_SOFT_PAGE) {
            s->hf_break = true;
        }
        return;
    }
    switch (t->code) {
    case TK_END_ALIGN: end_alignment(cc); return;
    case TK_HARD_RETURN:
    case TK_HARD_RETURN_SOFT_PAGE: hard_return(cc, false); return;
    case TK_HARD_PAGE: hard_return(cc, true); return;
    case TK_TAB:
    case TK_TAB_CHAR: start_tab(cc, t->code == TK_TAB ? d[0] : 0); return;
    case TK_INDENT: start_tab(cc, 0); return;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG:
        // The format has no tables: a cell after text is a tab, a new row or the table's end a line
        // end, so that the words of two cells never run together (also when the text has just
        // wrapped to a new line).
        if (!s->text_since_break) return;
        if (t->sub_code == TK_TABLE_CELL) {
            start_tab(cc, 0);
            s->text_since_break = false;
        } else {
            hard_return(cc, false);
        }
        return;
    }
    switch (t->code << 8 | t->sub_code) {
    case TK_GROUP_MISC << 8 | TK_MISC_COMMENT:
        // Both ends take a line record: the text after the comment is no part of it.
        s->comment = !s->comment;
        s->line_record_pending = true;
        return;
    case TK_GROUP_SET << 8 | TK_SET_ALIGN_CHAR: {
        uint16_t c = ext_char_code(cc, ext_char_set(w0), ext_char_number(w0));
        s->decimal = c < 0x100 ? (uint8_t)c : '.';
        return;
    }
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_LINE_SPACING:
        if (w0 >= 0xFB && w0 <= 0x104) s->spacing_code = 1;
        else if (w0 < 5) s->spacing_code = 0;
        else if (w0 >= 0x76 && w0 <= 0x84) s->spacing_code = 2;
        else if (w0 >= 0x51 && w0 <= 0x5F) s->spacing_code = 3;
        else s->spacing_code = (uint16_t)(0x1000 + 4 * (w0 / 47 > 0x3FF ? 0x3FF : w0 / 47));
        s->line_record_pending = true;
        return;
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_PAGE_SIZE:
        s->page_height = to_tenths(w0);
        s->page_width = to_tenths(w1);
        ctl_seek(cc, MF_CTL_PAPER);
        ctl_word(cc, 7);
        ctl_word(cc, d[47] ? 1 : 0);
        ctl_word(cc, s->page_height);
        ctl_word(cc, s->page_width);
        return;
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_PAGENUM_POS:
        ctl_seek(cc, MF_CTL_PAGENUM_POS);
        ctl_word(cc, pagenum_code(d[0]));
        return;
    case TK_GROUP_SET << 8 | TK_SET_PAGE_NUMBER:
        ctl_seek(cc, MF_CTL_FIRST_PAGE);
        ctl_word(cc, w0);
        return;
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_LR_MARGINS:
        s->left = to_tenths(w0);
        s->right = to_tenths(w1);
        return;
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_TB_MARGINS:
        ctl_seek(cc, MF_CTL_TB_MARGINS);
        ctl_word(cc, to_tenths(w0));
        ctl_word(cc, to_tenths(w1));
        return;
    case TK_GROUP_DBCS << 8 | TK_DBCS_SETTING:
        ctl_seek(cc, MF_CTL_DBCS);
        ctl_byte(cc, d[0]);
        return;
    case TK_GROUP_PAGEFMT << 8 | TK_PAGEFMT_TAB_SET: rebuild_tabs(cc, d); return;
    }
}

// A text token: printable runs as one piece, the other bytes one at a time.
static void text_token(ConvControl* cc, const uint8_t* d, unsigned length)
{
    // Text bytes above 0x7F are neutral characters: they go through the code page like the rest.
    unsigned n = length < (unsigned)TOKEN_BUFFER_SIZE ? length : (unsigned)TOKEN_BUFFER_SIZE;
    for (unsigned i = 0; i < n;) {
        unsigned k = plain_run(cc, d + i, n - i);
        if (k) {
            i += k;
            continue;
        }
        each_char(cc, d[i] < 0x80 ? d[i] : ext_char_code(cc, 0, d[i]));
        i++;
    }
}

static Status dispatch_token(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    const TokenRecord* t = cc->token;
    s->data = t->data;
    const uint8_t* d = s->data;
    if (t->code == TK_TEXT) {  // the most common token first: none of the changes below is text
        text_token(cc, d, t->length);
        return s->status;
    }
    if (opens_equation_box(t)) s->equations++;
    if (!s->hf_mode) {
        switch (t->code << 8 | t->sub_code) {
        case TK_ATTR_ON << 8:
        case TK_ATTR_OFF << 8:
            close_run(cc);
            apply_attribute(cc, d[0], t->code == TK_ATTR_ON);
            break;
        case TK_GROUP_SET << 8 | TK_SET_SPACING: apply_spacing(cc, d); break;
        case TK_GROUP_FONT << 8 | TK_FONT_COLOR:
            close_run(cc);
            apply_colour(s, d);
            break;
        }
    }
    switch (t->code) {
    case TK_EXT_CHAR: each_char(cc, ext_char_code(cc, d[1], d[0])); break;
    case TK_SOFT_RETURN:
    case TK_SOFT_PAGE:
    case TK_HARD_SPACE: each_char(cc, ' '); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: each_char(cc, '-'); break;
    default: layout_part(cc, t); break;
    }
    return s->status;
}

static const uint8_t k_patterns[38 * 8] = {
    0xEE, 0xDD, 0xBB, 0x77, 0xEE, 0xDD, 0xBB, 0x77, 0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE, 0x38, 0x70, 0xE0,
    0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x1C, 0x0E, 0x07, 0x83, 0xC1, 0xE0, 0x70, 0x38, 0x11, 0x22, 0x44, 0x88, 0x11, 0x22,
    0x44, 0x88, 0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x80,
    0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0x00, 0xFF, 0x00,
    0xFF, 0x00, 0xFF, 0x00, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,
    0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x55,
    0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0x88, 0x88, 0x88, 0xFF,
    0x88, 0x88, 0x88, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81, 0xCC, 0x00, 0x33, 0x00, 0xCC, 0x00, 0x33, 0x00, 0x11, 0x11, 0x44,
    0x44, 0x11, 0x11, 0x44, 0x44, 0xAA, 0x00, 0x55, 0x00, 0xAA, 0x00, 0x55, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00,
    0xAA, 0x00, 0x88, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x80,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x14, 0x22, 0x41, 0x80, 0x00, 0x00, 0x00, 0xB1, 0x30, 0x03, 0x1B,
    0xD8, 0xC0, 0x0C, 0x8D, 0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04, 0xFF, 0x01, 0x01, 0x01, 0xFF, 0x10, 0x10,
    0x10, 0x08, 0x1C, 0x22, 0xC1, 0x80, 0x01, 0x02, 0x04, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C, 0x3C, 0x3C, 0xC3, 0x00, 0x08,
    0x14, 0x2A, 0x55, 0x2A, 0x14, 0x08, 0xAA, 0x00, 0x80, 0x00, 0x88, 0x00, 0x80, 0x00, 0x80, 0x80, 0x41, 0x3E, 0x08,
    0x08, 0x14, 0xE3, 0xFF, 0xFF, 0xCC, 0xCC, 0xF0, 0xF0, 0x38, 0xFE, 0xCC, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

static void write_fixed_block(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    uint8_t b[MF_FIXED_BLOCK] = {};
    static const uint16_t head[4] = {0x10, 0x59, 1, 0x31};
    static const uint16_t page[9] = {2970, 2100, 1, 1, 999, 200, 200, 210, 400};
    for (unsigned i = 0; i < 4; i++) b[2 * i] = (uint8_t)head[i], b[2 * i + 1] = (uint8_t)(head[i] >> 8);
    for (unsigned i = 0; i < 9; i++) b[22 + 2 * i] = (uint8_t)page[i], b[23 + 2 * i] = (uint8_t)(page[i] >> 8);
    b[808] = b[809] = 0xFF;
    memset(b + 1064, 0xFF, 8);
    memcpy(b + 1080, k_patterns, sizeof k_patterns);
    keep(s, cc->services->write_block(s->ctl, b, sizeof b));
}

// The control file's three line tables from the line records kept: the entry types, then the
// flags, then the text positions.
static uint32_t write_line_tables(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    const uint32_t count = s->lines_seen < MX_LINES_MAX ? s->lines_seen : MX_LINES_MAX;
    uint8_t entries[512];
    memset(entries, MF_ENTRY_LINE, sizeof entries);
    for (uint32_t i = 0; i < count && !status_low(s->status); i += (uint32_t)sizeof entries)
        keep(s, bw_put(&s->runs_out, s->ctl, entries, count - i < sizeof entries ? count - i : (uint32_t)sizeof entries));
    keep(s, bw_flush(&s->runs_out));
    for (int pass = 2; pass <= 3 && !status_low(s->status); pass++) {
        uint32_t position = 0;
        for (unsigned k = 0; k < s->rec_blocks && !status_low(s->status); k++) {
            const uint8_t* p = s->rec_block[k];
            const uint8_t* end = p + s->rec_used[k];
            while (p < end) {
                uint8_t out[4];
                uint16_t flags = PLAIN_LINE;
                if (p[0] < 0x80) {
                    position += *p++;
                } else if (p[0] != 0xFF) {
                    position += (uint32_t)(p[0] & 0x3F) << 8 | p[1];
                    p += 2;
                } else {
                    flags = (uint16_t)(p[1] | p[2] << 8);
                    position = (uint32_t)p[3] | (uint32_t)p[4] << 8 | (uint32_t)p[5] << 16 | (uint32_t)p[6] << 24;
                    p += MX_REC_FULL;
                }
                if (pass == 2) {
                    out[0] = (uint8_t)flags, out[1] = (uint8_t)(flags >> 8);
                    keep(s, bw_put(&s->runs_out, s->ctl, out, 2));
                } else {
                    for (unsigned i = 0; i < 4; i++) out[i] = (uint8_t)(position >> (8 * i));
                    keep(s, bw_put(&s->runs_out, s->ctl, out, 4));
                }
            }
        }
        keep(s, bw_flush(&s->runs_out));
    }
    if (s->lines_dropped)
        report_loss(cc, ST_LEFT_OUT, s->lines_dropped, "line records past the 65,535th (spacing and comment marks)");
    return count;
}

static void release_records(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    for (unsigned k = 0; k < s->rec_blocks; k++) {
        void* block = s->rec_block[k];
        cc->services->release(&block);
    }
    s->rec_blocks = 0;
}

static Status finish_export(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    if (!s) return ST_OK;
    HostServices* sv = cc->services;
    end_alignment(cc);
    static const uint8_t end = END_OF_TEXT;
    keep(s, bw_put(&s->text_out, cc->output, &end, 1));
    close_run(cc);
    keep(s, bw_flush(&s->text_out));
    keep(s, bw_flush(&s->runs_out));
    ctl_seek(cc, MF_CTL_TEXT_LENGTH);
    ctl_word(cc, (uint16_t)s->text_length);
    ctl_seek(cc, MF_CTL_LR_MARGINS);
    ctl_word(cc, s->left);
    ctl_word(cc, s->right);
    ctl_seek(cc, MF_CTL_HEADER);
    uint32_t count = write_line_tables(cc);
    write_fixed_block(cc);
    ctl_seek(cc, MF_CTL_COUNTS);
    ctl_word(cc, (uint16_t)count);
    keep(s, sv->flush_file(s->atr));
    keep(s, sv->flush_file(s->ctl));
    sv->close_file(&s->atr);
    sv->close_file(&s->ctl);
    release_records(cc);
    report_equation_boxes(cc, s->equations);
    if (s->hf_cut) report_loss(cc, ST_LEFT_OUT, s->hf_cut, "header and footer characters past the 19 bytes a field holds");
    if (s->watermarks) report_loss(cc, ST_LEFT_OUT, s->watermarks, "watermarks (the format has none)");
    sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
    Status st = s->status;
    Status rs = sv->release(&cc->export_state);
    return status_low(st) ? st : rs;
}

static const uint16_t k_ctl_words[][2] = {
    {22, 2970}, {24, 2100}, {26, 1}, {28, 1}, {30, 999}, {32, 200}, {34, 200}, {36, 210}, {38, 400}, {40, 72},
    {42, 30}, {44, 1}, {46, 200}, {48, 1}, {50, 1}, {378, 8}, {410, 500},
};

static void write_ctl_template(ConvControl* cc)
{
    MfWriter* s = mx(cc);
    uint8_t h[MF_CTL_HEADER] = {};
    memcpy(h, "V03.01", 6);
    for (const auto& w : k_ctl_words) h[w[0]] = (uint8_t)w[1], h[w[0] + 1] = (uint8_t)(w[1] >> 8);
    for (unsigned i = 0; i < 10; i++) h[288 + 2 * i] = (uint8_t)(8 * (i + 1));
    static const uint8_t second[11] = {8, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80};
    for (unsigned i = 0; i < 11; i++) h[352 + 2 * i] = second[i];
    h[55] = 8, h[57] = 4, h[59] = 3;
    memset(h + 380, 0xFF, 24);
    for (unsigned i = 0; i < MF_CTL_HEADER && !status_low(s->status); i++) keep(s, cc->services->write_byte(s->ctl, h[i]));
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    char atr_name[JWP_PATH_MAX], ctl_name[JWP_PATH_MAX];
    const char* path = cc->export_driver->file_path;
    if (!jwp_companion_name(atr_name, sizeof atr_name, path, "ATR") ||
        !jwp_companion_name(ctl_name, sizeof ctl_name, path, "CTL"))
        return ST_BAD_FORMAT;  // no name beside the document for its companions
    HostServices* sv = cc->services;
    Status st = sv->allocate(&cc->export_state, sizeof(MfWriter));
    if (status_low(st)) return st;
    MfWriter* s = mx(cc);
    s->saved_code_page = cc->export_driver->code_page;
    sv->set_code_page(cc, 932, SIDE_EXPORT);
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    s->data = cc->token->data;
    bw_init(&s->text_out, sv->write_block);
    bw_init(&s->runs_out, sv->write_block);
    HostFile *ctl = nullptr, *atr = nullptr;
    st = sv->open_file(&ctl, ctl_name, FILE_WRITE);
    if (!status_low(st)) s->ctl = ctl;
    if (!status_low(st)) st = sv->open_file(&atr, atr_name, FILE_WRITE);
    if (!status_low(st)) s->atr = atr;
    if (!status_low(st)) write_ctl_template(cc);
    if (!status_low(st)) st = s->status;
    if (status_low(st)) {
        if (s->ctl) sv->close_file(&s->ctl);
        if (s->atr) sv->close_file(&s->atr);
        sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_EXPORT);
        sv->release(&cc->export_state);
        return st;
    }
    s->page_height = 2970, s->page_width = 2100, s->left = 200, s->right = 200;
    s->spacing_code = 1;
    s->decimal = '.';
    for (unsigned i = 0; i < MX_TABS; i++) s->tabs[i] = (uint16_t)(8 * i);
    return ST_OK;
}
