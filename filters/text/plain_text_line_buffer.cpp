// plain_text_line_buffer.cpp - the line buffer of plain_text_export: buffered bytes, insertions,
// line ends, page breaks, tab-stop search and the settling of centred and flush-right items.
#include <string.h>

#include "plain_text_export.h"

enum : uint8_t { CH_TAB = 0x09, CH_LF = 0x0A, CH_FF = 0x0C, CH_CR = 0x0D };

static void keep_write_status(Status st)
{
    st = status_low(st);
    if (st != ST_OK) g_pte->write_status = (uint16_t)st;
}

void pte_out_byte(uint8_t ch)
{
    if (g_pte->write_status != ST_OK) return;
    keep_write_status(bw_put(&g_pte->out, g_pte_cc->output, &ch, 1));
}

static inline void out_bytes(const uint8_t* bytes, int32_t n)
{
    if (n <= 0 || g_pte->write_status != ST_OK) return;
    keep_write_status(bw_put(&g_pte->out, g_pte_cc->output, bytes, (uint32_t)n));
}

void pte_out_bytes(const uint8_t* bytes, int32_t n) { out_bytes(bytes, n); }

void pte_out_finish()
{
    if (g_pte->write_status != ST_OK) return;
    keep_write_status(bw_flush(&g_pte->out));
}

void pte_out_text(const char* text)
{
    while (*text) pte_out_byte((uint8_t)*text++);
}

static void advance_column(int32_t n)
{
    int32_t c = g_pte->column + n;
    g_pte->column = c > PTE_COLUMN_MAX ? PTE_COLUMN_MAX : c;
}

// n bytes of ch at `to`, written by word within the n bytes: most fills are the few columns of a
// margin or a tab, which cost the library's call more than the stores.
static inline void fill_bytes(uint8_t* to, uint8_t ch, int32_t n)
{
    if (n > 64) {
        memset(to, ch, (size_t)n);
    } else if (n >= 8) {
        uint64_t w = 0x0101010101010101ull * ch;
        for (int32_t i = 0; i + 8 <= n; i += 8) memcpy(to + i, &w, 8);
        memcpy(to + n - 8, &w, 8);
    } else if (n >= 4) {
        uint32_t w = 0x01010101u * ch;
        memcpy(to, &w, 4);
        memcpy(to + n - 4, &w, 4);
    } else if (n > 0) {
        to[0] = ch;
        to[n / 2] = ch;
        to[n - 1] = ch;
    }
}

// Offset of the write position within the current grid line (column variant).
static int32_t grid_position() { return g_pte->count - g_pte->line * g_pte->row_width; }
// Where the current cell's text ends on its line: the next cell's start less the gap between cells.
static int32_t cell_end()
{
    const ExportState* st = g_pte;
    int32_t first = st->start[st->cell], end = st->start[st->cell + st->span] - PTE_CELL_GAP;
    return end > first ? end : first + 1;
}

// The cell's line is full: its last partial word (where the line holds a blank before it) moves
// with the write position to the cell's next line. False when the row has no line left.
static bool wrap_in_cell()
{
    ExportState* st = g_pte;
    int32_t line_start = st->line * st->row_width + st->start[st->cell];
    int32_t pos = st->count;
    int32_t blank = pos - 1;
    while (blank > line_start && st->buffer[blank] != ' ') blank--;
    int32_t carry = blank > line_start && st->buffer[blank] == ' ' ? pos - blank - 1 : 0;
    uint8_t word[PTE_MAX_ROW_TEXT];
    memcpy(word, st->buffer + pos - carry, (size_t)carry);
    if (!pte_row_line_down()) return false;
    memset(st->buffer + pos - carry, ' ', (size_t)carry);
    memcpy(st->buffer + st->count, word, (size_t)carry);
    st->count += carry;
    advance_column(carry);
    return true;
}

void pte_put_byte_slow(uint8_t ch)
{
    ExportState* st = g_pte;
    if (pte_suppressed()) return;
    if (st->variant & PTE_DELIMITED) {
        if (ch < '0' || ch > '9') st->mode |= MODE_NEEDS_QUOTES;
        st->mode &= (uint16_t)~MODE_FIELD_ENDED;
    }
    if (st->mode & MODE_ROW_LAID_OUT) {
        // Text that reaches the cell's right edge goes on in the cell's next line, so that it
        // never runs into the next cell; the grid's line ends stay where they are. Past the
        // row's last line the text is left out and counted.
        if (grid_position() >= cell_end() && !wrap_in_cell()) {
            st->cell_text_dropped++;
            return;
        }
    } else if (st->count >= PTE_BUFFER_SIZE) {
        if (st->variant & PTE_DELIMITED)
            pte_delimited_spill();
        else
            pte_flush_output();
        if (st->count >= PTE_BUFFER_SIZE) st->count = 0;  // the write failed: its status is kept
    }
    st->buffer[st->count++] = ch;
    advance_column(1);
}

void pte_put_run(const uint8_t* bytes, int32_t n)
{
    ExportState* st = g_pte;
    // The common case, as pte_put_byte would do it byte by byte: copied up to the buffer's end.
    if (!pte_suppressed() && !(st->variant & PTE_DELIMITED) && !(st->mode & MODE_ROW_LAID_OUT)) {
        while (n > 0 && st->count < PTE_BUFFER_SIZE) {
            int32_t k = PTE_BUFFER_SIZE - st->count;
            if (k > n) k = n;
            memcpy(st->buffer + st->count, bytes, (size_t)k);
            st->count += k;
            advance_column(k);
            bytes += k;
            n -= k;
            if (n > 0) {  // the buffer is full: the next byte flushes it as pte_put_byte does
                pte_put_byte(*bytes++);
                n--;
            }
        }
    }
    for (int32_t i = 0; i < n; ++i) pte_put_byte(bytes[i]);
}

void pte_put_text(const char* text, int32_t max)
{
    for (int32_t i = 0; i < max && text[i]; ++i) pte_put_byte((uint8_t)text[i]);
}

void pte_put_line_end()
{
    if (pte_has(PTE_WP51)) {
        pte_put_byte(CH_LF);
    } else {
        pte_put_byte(CH_CR);
        pte_put_byte(CH_LF);
    }
}

// Writes the first `n` buffered bytes and moves the rest to the front.
static void write_head(int32_t n)
{
    ExportState* st = g_pte;
    pte_out_bytes(st->buffer, n);
    memmove(st->buffer, st->buffer + n, (size_t)(st->count - n));
    st->count -= n;
}

void pte_insert_fill(uint8_t ch, int32_t at, int32_t n)
{
    ExportState* st = g_pte;
    if (pte_suppressed() || n <= 0) return;
    int32_t tail = 0;
    if (st->column > at) tail = st->column - at < st->count ? st->column - at : st->count;
    if (st->mode & MODE_ROW_LAID_OUT) {
        int32_t room = cell_end() - grid_position();
        if (n > room) n = room;
        if (n <= 0) return;
    } else if (st->count + n >= PTE_BUFFER_SIZE) {
        // Make room by writing what lies before the moved bytes, instead of dropping the fill.
        if (st->variant & PTE_DELIMITED) {
            pte_delimited_spill();
            tail = 0;
        } else {
            write_head(st->count - tail);
        }
        if (st->count + n >= PTE_BUFFER_SIZE) n = PTE_BUFFER_SIZE - 1 - st->count;
        if (n <= 0) return;
    }
    uint8_t* gap = st->buffer + st->count - tail;
    if (tail > 0) memmove(gap + n, gap, (size_t)tail);
    fill_bytes(gap, ch, n);
    st->count += n;
    advance_column(n);
}

void pte_remove_trailing(uint8_t ch, int32_t n)
{
    ExportState* st = g_pte;
    while (n > 0 && st->count > 0 && st->buffer[st->count - 1] == ch) {
        st->count--;
        if (st->column > 0) st->column--;
        n--;
    }
}

// Writes the buffer out. A line end settles the line's aligned item before its line end goes into
// the buffer, so the line end is not counted as part of the item, and flushes without settling.
static void flush_buffer(bool settle)
{
    ExportState* st = g_pte;
    bool grid = (st->mode & MODE_ROW_LAID_OUT) != 0;
    if (st->count == 0 && !grid) return;
    if (settle) pte_align_pending();
    if (st->variant & PTE_DELIMITED) {
        pte_delimited_spill();
        return;
    }
    if (grid) {
        // The row's lines so far go out whole; the row ends here.
        st->count = (st->deepest + 1) * st->row_width;
        st->mode &= (uint16_t)~MODE_ROW_LAID_OUT;
    }
    pte_out_bytes(st->buffer, st->count);
    st->count = 0;
}

void pte_flush_output() { flush_buffer(true); }

void pte_hard_line_end()
{
    ExportState* st = g_pte;
    if (st->mode & MODE_ROW_LAID_OUT) {
        pte_row_line_down();
        return;
    }
    if (st->variant & PTE_DELIMITED) {
        // The line end that follows an end of field is the layout of merge data; any other one is
        // part of the field and makes it quoted.
        if (st->mode & MODE_FIELD_ENDED)
            st->mode &= (uint16_t)~MODE_FIELD_ENDED;
        else
            pte_put_line_end();
        st->indent = 0;
        st->column = 0;
        return;
    }
    if (!(st->mode & (MODE_SUPPRESSED | MODE_MERGE_SKIP)) && !(st->alignment & (ALIGN_CENTRE | ALIGN_FLUSH_RIGHT)) &&
        st->spacing <= 1 && st->count <= PTE_BUFFER_SIZE - 2) {
        // The common line end: nothing to settle, one line end, room for it. Its bytes join the
        // line and the line goes out, as the general path below does it.
        if (!pte_has(PTE_WP51)) st->buffer[st->count++] = CH_CR;
        st->buffer[st->count++] = CH_LF;
        out_bytes(st->buffer, st->count);
        st->count = 0;
        st->indent = 0;
        st->column = 0;
        st->align_position = 0;
        // The next line's left margin, as pte_insert_fill puts it into the empty buffer.
        int32_t n = st->left_margin;
        if (n <= 0 || pte_has(PTE_UNFORMATTED)) return;
        if (n >= PTE_BUFFER_SIZE) {
            pte_insert_fill(' ', 0, n);
            return;
        }
        fill_bytes(st->buffer, ' ', n);
        st->count = n;
        st->column = n;
        return;
    } else {
        pte_align_pending();
        pte_put_line_end();
        for (int32_t i = 1; i < st->spacing; ++i) pte_put_line_end();
        flush_buffer(false);
    }
    st->indent = 0;
    st->column = 0;
    st->align_position = 0;  // a new line: what is aligned on it is measured from its start
    if (st->left_margin > 0 && !pte_has(PTE_UNFORMATTED)) pte_insert_fill(' ', 0, st->left_margin);
}

void pte_soft_line_end()
{
    ExportState* st = g_pte;
    if (pte_has(PTE_UNFORMATTED | PTE_DELIMITED)) {
        pte_put_byte(' ');
        return;
    }
    if (st->mode & MODE_ROW_LAID_OUT) {
        pte_row_line_down();
        return;
    }
    pte_align_pending();
    pte_put_line_end();
    flush_buffer(false);
    st->column = 0;
    st->align_position = 0;
    pte_insert_fill(' ', 0, st->indent + st->left_margin);
}

void pte_page_break()
{
    ExportState* st = g_pte;
    if (pte_has(PTE_DELIMITED)) return;
    pte_align_pending();
    pte_put_byte(pte_has(PTE_WP51) ? CH_LF : CH_FF);
    flush_buffer(false);
    st->column = 0;
    st->align_position = 0;
    if (!pte_has(PTE_UNFORMATTED)) pte_insert_fill(' ', 0, st->indent + st->left_margin);
}

// An unset stop becomes the previous stop + 600, raised in steps of 600 to the current column.
// All of it in 32 bits from a saturated column, so no stop can wrap and the search always ends.
static int32_t settle_stop(int32_t index)
{
    ExportState* st = g_pte;
    int32_t stop = st->tab_stops[index];
    if (stop != PTE_NO_STOP) return stop;
    stop = (index == 0 ? 0 : st->tab_stops[index - 1]) + PTE_STOP_STEP;
    int32_t want = st->column * PTE_COLUMN_UNITS;
    if (stop < want) stop += (want - stop + PTE_STOP_STEP - 1) / PTE_STOP_STEP * PTE_STOP_STEP;
    st->tab_stops[index] = stop;
    return stop;
}

int32_t pte_stop_column(int32_t index)
{
    if (index < 0) index = 0;
    if (index >= PTE_TAB_STOPS) index = PTE_TAB_STOPS - 1;
    return settle_stop(index) / PTE_COLUMN_UNITS;
}

int32_t pte_next_tab_stop(TabCondition condition, int32_t* index)
{
    ExportState* st = g_pte;
    int32_t stop = 0;
    for (int32_t i = 0; i < PTE_TAB_STOPS; ++i) {
        stop = settle_stop(i);
        bool met = false;
        switch (condition) {
        case STOP_FOR_TAB: met = stop >= st->align_position + PTE_COLUMN_UNITS; break;
        case STOP_FOR_INDENT: met = stop / PTE_COLUMN_UNITS > st->column; break;
        case STOP_FOR_ALIGN: met = stop > st->align_position + PTE_COLUMN_UNITS; break;
        }
        if (met) {
            if (index) *index = i;
            return stop / PTE_COLUMN_UNITS;
        }
    }
    if (index) *index = PTE_TAB_STOPS - 1;
    return stop / PTE_COLUMN_UNITS;
}

void pte_align_pending()
{
    ExportState* st = g_pte;
    if (pte_has(PTE_UNFORMATTED | PTE_DELIMITED)) return;
    if (!(st->alignment & (ALIGN_CENTRE | ALIGN_FLUSH_RIGHT))) return;
    int32_t align_column = st->align_position / PTE_COLUMN_UNITS;
    int32_t s;
    if (st->alignment & ALIGN_FROM_STOP) {
        int32_t index = 0;
        s = pte_next_tab_stop(STOP_FOR_ALIGN, &index) - align_column;
        if (st->alignment & ALIGN_FLUSH_RIGHT) {
            s = s - st->column + align_column;
            if (s < 0) s = pte_stop_column(index + 1) - st->column;
        }
        if (st->alignment & ALIGN_CENTRE) s = s + (align_column - st->column) / 2;
    } else {
        s = st->page_columns - st->right_margin - st->left_margin - st->column - align_column;
        if (st->alignment & ALIGN_FLUSH_RIGHT) s = s + align_column;
        if (st->alignment & ALIGN_CENTRE) s = s / 2;
    }
    if (s < 0 || s > st->page_columns) s = 0;
    if (st->alignment & ALIGN_DOT_LEADER) {
        for (int32_t k = 0; k < s; ++k) {
            int32_t at = align_column + k;
            pte_insert_fill((at & 1) ? '.' : ' ', at, 1);
        }
    } else {
        pte_insert_fill(' ', align_column, s);
    }
    st->alignment &= (uint16_t)~(ALIGN_DOT_LEADER | ALIGN_FROM_STOP);
}
