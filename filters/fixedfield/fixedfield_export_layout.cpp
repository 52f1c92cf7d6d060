// fixedfield_export_layout.cpp - fixed-field header export: the summary fields, the header block with
// its number fields, the header and footer blocks, format lines and the notes section.
#include "fixedfield_export.h"

#include "token_records.h"
#include "tokens.h"

static void out(uint8_t b) { write_out_byte(b); }

static void out_blanks(uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i) out(' ');
}

static void out_word(uint16_t w)
{
    out((uint8_t)w);
    out((uint8_t)(w >> 8));
}

// A summary text as a field of `size` bytes: a zero byte, a control byte or an extended character
// (0xC0, number, set, 0xC0) becomes one blank, and blanks fill the field.
static void out_summary_text(const char* text, uint16_t text_size, uint16_t size)
{
    uint16_t written = 0;
    for (uint16_t i = 0; i < text_size && written < size; ++i, ++written) {
        uint8_t b = (uint8_t)text[i];
        if (b == EXT_CHAR_MARK) {
            i = (uint16_t)(i + 3);
            b = ' ';
        }
        out(b >= 0x20 && b < 0x7F ? b : ' ');
    }
    out_blanks((uint16_t)(size - written));
}

static void out_lead(void)
{
    out('6');
    out('.');
    out('0');
}

void ffx_write_summary(void)
{
    const SummaryRecord* r = (const SummaryRecord*)ffx_cc->token->data;
    out_lead();
    out_blanks(FF_LEAD_BYTES - 3);
    out_summary_text(r->title, sizeof r->title, FF_TITLE_SIZE);
    out_summary_text(r->author, sizeof r->author, FF_AUTHOR_SIZE);
    out_summary_text(r->typist, sizeof r->typist, FF_TYPIST_SIZE);
    out_summary_text(r->abstract, sizeof r->abstract, FF_ABSTRACT_SIZE);
    ffx()->output |= FFX_SUMMARY;
}

static void out_two_digits(uint8_t v)
{
    v = (uint8_t)(v % 100);
    out((uint8_t)('0' + v / 10));
    out((uint8_t)('0' + v % 10));
}

// The five-byte number field: read back as four digits with blanks as 0 it gives ten times the value.
// Values past three digits cannot be read back that way and are held to 999.
static void out_number_field(uint16_t v)
{
    if (v > 999) v = 999;
    uint16_t n = 0;
    if (v < 100) out(' '), ++n;
    if (v < 10) out('0'), ++n;
    uint8_t digits[3];
    int k = 0;
    for (uint16_t x = v; x; x /= 10) digits[k++] = (uint8_t)('0' + x % 10);
    while (k) out(digits[--k]), ++n;
    out_blanks((uint16_t)(FF_FIELD_SIZE - n));
}

// A block of 512 bytes: a format line unless the text brings its own, the text, the end mark, zeros.
// The text is cut so that the block keeps its size.
static void out_block(const uint8_t* text, uint16_t length)
{
    uint8_t line[FFX_LINE_MAX];
    uint16_t n = 0, used = 0;
    if (length == 0 || text[0] != FF_FORMAT) {
        n = ffx_format_line(line);
        if (n >= FF_BLOCK - 1) {
            line[0] = FF_HARD_LINE;
            n = 1;
        }
    }
    for (uint16_t i = 0; i < n; ++i) out(line[i]);
    used = n;
    if (length > FF_BLOCK - 1 - used) length = (uint16_t)(FF_BLOCK - 1 - used);
    for (uint16_t i = 0; i < length; ++i) out(text[i]);
    used = (uint16_t)(used + length);
    out(FF_END);
    for (++used; used < FF_BLOCK; ++used) out(0);
}

static bool has_blocks(const FfExportState* s) { return s->header_length || s->footer_length; }

void ffx_write_header(void)
{
    FfExportState* s = ffx();
    if (!(s->output & FFX_SUMMARY)) {
        out_lead();
        out_blanks(FF_DATE_AT - 3);
    }
    const OptionsRecord* o = ffx_cc->options;
    uint8_t month = o ? o->now.month : 0, day = o ? o->now.day : 0, year = o ? o->now.year2 : 0;
    out_two_digits(month);
    out('/');
    out_two_digits(day);
    out('/');
    out_two_digits(year);
    out(':');
    out_word(0);
    out_word(0x7077);
    out(0);
    out_blanks(124);
    out_word(0);
    out_blanks(69);
    s = ffx();
    out_number_field(s->page_width);
    out_number_field(s->page_length);
    out_number_field(s->top_margin);
    out_number_field(s->bottom_margin);
    out_number_field(s->left_column);
    out_blanks(FF_AFTER_FIELDS);
    // Blocks without text are marked absent, so that a reader looks at them only when they hold some.
    out(has_blocks(ffx()) ? 'y' : 'n');
    out_blanks(6);
    out('n');
    out_word(0x6F66);
    out_word(0x2020);
    s = ffx();
    out(s->justification == JUSTIFY_FULL || s->justification == JUSTIFY_FULL_ALL ? 'y' : 'n');
    out((uint8_t)('0' + s->line_height_code));
    out_word(0);
    out_blanks(96);
    s = ffx();
    s->ruler_base = s->left_column;
    out_block(s->header_text, s->header_length);
    s = ffx();
    out_block(s->footer_text, s->footer_length);
    s = ffx();
    s->output |= FFX_HEADER;
    s->layout |= FFX_FORMAT_DUE;
}

void ffx_rewrite_blocks(void)
{
    HostServices* sv = ffx_cc->services;
    uint32_t end = 0;
    // The output is written through the kit's gathered block: the file holds every byte first.
    if (flush_output()) return;
    if (status_low(sv->tell(ffx_cc->output, &end, FILE_WRITE))) return;
    if (status_low(sv->poke_byte(ffx_cc->output, FF_NO_BLOCKS_AT, 'y'))) return;
    if (status_low(sv->seek(ffx_cc->output, FF_HEADER_BLOCK, FILE_WRITE))) return;
    FfExportState* s = ffx();
    out_block(s->header_text, s->header_length);
    s = ffx();
    out_block(s->footer_text, s->footer_length);
    if (flush_output()) return;
    sv->seek(ffx_cc->output, end, FILE_WRITE);
}

// ---- format lines ---------------------------------------------------------------------------------

static uint8_t spacing_char(uint16_t code)
{
    if (code == 1) return FF_SPACING_QUARTER;
    if (code == 2) return FF_SPACING_HALF;
    if (code == 6) return FF_SPACING_ONE_HALF;
    uint16_t lines = code >> 2;
    // Below single spacing the digit form has no value a reader takes: single spacing stands for it.
    if (lines < 1) lines = 1;
    if (lines > 3) lines = 3;
    return (uint8_t)('0' + lines);
}

uint16_t ffx_format_line(uint8_t* line)
{
    FfExportState* s = ffx();
    uint16_t n = 0;
    line[n++] = FF_FORMAT;
    line[n++] = spacing_char(s->spacing_code);
    if (s->layout & FFX_COLUMNS) line[n++] = (s->layout & FFX_NEWSPAPER) ? FF_RULER_NEWSPAPER : FF_RULER_PARALLEL;
    else line[n++] = FF_RULER_PLAIN;
    line[n++] = FF_RULER_ONE;
    uint32_t first = (uint32_t)s->ruler_base + FF_RULER_FIRST;
    int32_t end = (int32_t)s->page_width - s->right_margin / FF_COLUMN_UNITS;
    if (end <= (int32_t)first) end = (int32_t)first + 3;
    uint16_t margin = (uint16_t)(s->left_margin / FF_COLUMN_UNITS);
    for (uint32_t c = first; (int32_t)c < end && n < FFX_LINE_MAX - 1; ++c) {
        uint8_t b = FF_RULER_PLAIN;
        for (uint16_t i = 0; i < FF_MAX_STOPS && s->stops[i] != TABSET_NO_STOP; ++i)
            if (s->stops[i] / FF_COLUMN_UNITS == c) b = FF_RULER_STOP;
        if (c == margin) b = FF_RULER_LEFT;
        if (s->layout & FFX_COLUMNS) {
            for (uint8_t i = 0; i < s->column_count && i < FF_MAX_COLUMNS; ++i) {
                if (s->column_left[i] == c) b = FF_RULER_LEFT;
                if (s->column_right[i] == c) b = FF_RULER_RIGHT;
            }
        }
        line[n++] = b;
    }
    line[n++] = FF_HARD_LINE;
    return n;
}

void ffx_write_format_line(void)
{
    uint8_t line[FFX_LINE_MAX];
    uint16_t n = ffx_format_line(line);
    for (uint16_t i = 0; i < n; ++i) ffx_put(line[i]);
    FfExportState* s = ffx();
    s->layout &= (uint8_t)~(FFX_FORMAT_DUE | FFX_FORMAT_CHANGED);
    s->current_column = 1;
}

Status ffx_notes_section(void)
{
    if (!(ffx()->kit.flags & SOK_SCRATCH_OPEN)) return output_status();
    out(FF_NOTES);
    uint8_t line[FFX_LINE_MAX];
    uint16_t n = ffx_format_line(line);
    for (uint16_t i = 0; i < n; ++i) out(line[i]);
    return append_scratch();
}
