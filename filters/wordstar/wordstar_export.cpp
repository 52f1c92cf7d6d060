// wordstar_export.cpp - WordStar-family export: entry point, token dispatch, the output line buffer,
// text, characters, attributes, tabs, indents, line and page ends and alignment.
#include "wordstar_export.h"

#include <string.h>

#include "buffered_writer.h"
#include "plain_bytes.h"
#include "printable_span.h"
#include "token_records.h"

// Turns a stream of document tokens into WordStar bytes. XlatDrvrInitTo allocates the state and
// installs two callbacks: dispatch_token, which handles one token per call, and finish_export,
// which ends the output and releases the state. Text gathers in a line buffer so that alignment
// and fill can still be inserted before ws_out_flush_output passes it on, while records and dot
// commands go past that buffer straight to the block writer. Both paths share the column count and
// line flags in the state, so buffered text has to be flushed before direct bytes that must follow
// it.
WsWriter ws_out;

// The output's bytes gathered into blocks; flushed before the output is told, positioned or ended.
static BufferedWriter ws_out_file;

// ---- output -------------------------------------------------------------------------------------

static void note_write(Status s)
{
    // Keeps the first failure only: a later success or a different error leaves it in place, and
    // dispatch_token and finish_export report it from the state.
    if (status_low(s) != ST_OK && ws_out.st->write_status == ST_OK) ws_out.st->write_status = status_low(s);
}

// Checks no suppress flag and moves neither the column nor the line flags, so a caller that needs
// those must see to them itself, as ws_out_write_word and text_run do.
void ws_out_direct_bytes(const uint8_t* b, uint16_t n) { note_write(bw_put(&ws_out_file, ws_out.cc->output, b, n)); }

// Goes past the line buffer: text still pending there would come out after this byte unless the
// caller flushed first. Every byte written counts as a column, control bytes too, so callers that
// write records or line ends set the column themselves afterwards.
void ws_out_write_direct(uint8_t b)
{
    WsExportState* st = ws_out.st;
    if (!(st->line_flags & WXL_SUPPRESS)) {
        note_write(bw_put(&ws_out_file, ws_out.cc->output, &b, 1));
        st->column++;
        st->line_flags &= (uint16_t)~WXL_LINE_START;
    }
    st->line_flags &= (uint16_t)~WXL_DOT_ENDED;
}

// Low byte first: 0x1234 goes out as 0x34, 0x12. The column and line flags stay as they were.
void ws_out_write_word(uint16_t value)
{
    if (ws_out.st->line_flags & WXL_SUPPRESS) return;
    const uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    ws_out_direct_bytes(b, 2);
}

uint32_t ws_out_tell(void)
{
    uint32_t p = 0;
    // Bytes still gathered in the block writer are not yet in the file, so without this flush the
    // position would fall short by their number.
    note_write(bw_flush(&ws_out_file));
    ws_out.sv->tell(ws_out.cc->output, &p, FILE_WRITE);
    return p;
}

// Writes the length of the record whose length word is at start, at both of its ends, and closes it.
void ws_out_patch_length(uint32_t start)
{
    uint32_t p = ws_out_tell();
    // The length counts what follows the first length word: the body, the second length word and
    // the closing mark. With start 1 and a five-byte body in 3 to 7, p is 8 and the length is 8 -
    // 1 + 1 = 8, which is 5 + 2 + 1.
    uint16_t length = (uint16_t)(p - start + 1);
    note_write(ws_out.sv->seek(ws_out.cc->output, start, FILE_WRITE));
    ws_out_write_word(length);
    // The word must reach the file before the seek back to the end, or it would be written there
    // instead of at start.
    note_write(bw_flush(&ws_out_file));
    note_write(ws_out.sv->seek(ws_out.cc->output, p, FILE_WRITE));
    ws_out_write_word(length);
    ws_out_write_direct(WS_RECORD);
}

Status ws_out_flush_output(void);

void ws_out_put_byte(uint8_t b, bool counts)
{
    WsExportState* st = ws_out.st;
    // The flush may leave the buffer as it is, when the line is suppressed or a contents mark is
    // open; that is why the limit is tested again below before the byte is stored.
    if (st->pending >= WX_LINE_MAX - 1) ws_out_flush_output();
    if (st->line_flags & WXL_DIRECT) {
        ws_out_write_direct(b);
    } else if (!(st->line_flags & WXL_SUPPRESS)) {
        if (st->pending >= WX_LINE_MAX) return;  // held back by an open mark and full: dropped
        st->line[st->pending++] = b;
        if (counts) st->column++;
    }
    st->line_flags &= (uint16_t)~WXL_DOT_ENDED;
}

// A byte counts as a column unless it is a control byte, a flagged byte or ESC.
static bool visible(uint8_t b) { return b >= ' ' && b < 0x80; }

// Inserts n fill bytes at the visible column col of the line; as many as the buffer takes.
static void insert_fill(uint8_t fill, uint16_t col, uint16_t n)
{
    WsExportState* st = ws_out.st;
    if (st->line_flags & (WXL_DIRECT | WXL_SUPPRESS)) return;
    uint16_t pos = st->pending, vis = st->column;
    // Walks back from the end of the line, counting visible bytes only, until col of them remain.
    // With a control byte, 'A' and 'B' in the line, column 2 and col 0, it stops on 'A' at index
    // 1, so the fill lands after the control byte. When column is not above col, the fill is
    // appended.
    while (vis > col && pos > 0) {
        pos--;
        if (visible(st->line[pos])) vis--;
    }
    uint16_t room = (uint16_t)(WX_LINE_MAX - st->pending);
    if (n > room) n = room;
    if (n == 0) return;
    // Runs from the end downwards because source and target overlap; going upwards would overwrite
    // bytes not yet moved.
    for (uint16_t i = st->pending; i > pos; --i) st->line[i - 1 + n] = st->line[i - 1];
    for (uint16_t i = 0; i < n; ++i) st->line[pos + i] = fill;
    st->pending = (uint16_t)(st->pending + n);
    st->column = (uint16_t)(st->column + n);
}

// Returns the first stop beyond the column, so the list must be in rising order. Past the last
// stop the next column serves, which keeps the gap at one or more.
static uint16_t next_stop(uint16_t column)
{
    WsExportState* st = ws_out.st;
    for (uint8_t i = 0; i < WS_TAB_COLUMNS; ++i) {
        if (st->tab_columns[i] == WS_TAB_END || st->tab_columns[i] == 0xFFFF) break;
        if (st->tab_columns[i] > column) return st->tab_columns[i];
    }
    return (uint16_t)(column + 1);
}

// Pads the pending aligned item: centred or flush right, from the margins or from a tab stop.
static void apply_alignment(void)
{
    WsExportState* st = ws_out.st;
    if (!(st->align_flags & (WXA_CENTRE | WXA_RIGHT))) return;
    int32_t n;
    // With the starting values set in XlatDrvrInitTo this is 85 - 2 - 10 - 8 = 65 columns.
    int32_t line = (int32_t)st->paper_width - st->left_margin - st->right_distance - st->page_offset;
    if (st->align_flags & WXA_FROM_TAB) n = next_stop((uint16_t)(st->tab_start + 1));
    else n = line - (int32_t)st->column - st->pending;
    n -= st->tab_start;
    if (st->align_flags & WXA_RIGHT) {
        if (st->align_flags & WXA_FROM_TAB) n -= st->column;
        n += st->tab_start;
    }
    if (st->align_flags & WXA_CENTRE) {
        if (st->align_flags & WXA_FROM_TAB) n += ((int32_t)st->tab_start - st->column - 1) / 2;
        else n /= 2;
    }
    // A flush right item with nothing in it would be padded across the full line width; it gets no
    // fill instead.
    if (n == line) n = 0;
    // A result outside 0 to the paper width cannot be used as a count, so one blank still sets the
    // item apart from what stands before it.
    if (n < 0 || n > st->paper_width) n = 1;
    // Dots fall on odd columns and blanks on even ones, whatever column the leader starts at, so
    // leaders on successive lines stand under each other. From tab_start 4 with n 4 the fill is
    // blank, dot, blank, dot.
    if (st->align_flags & WXA_DOTS) {
        for (int32_t i = 0; i < n; ++i) {
            uint16_t at = (uint16_t)(st->tab_start + i);
            insert_fill((at & 1) ? '.' : ' ', at, 1);
        }
    } else {
        insert_fill(' ', st->tab_start, (uint16_t)n);
    }
    // The centre and right flags stay set, so after TK_JUSTIFY_ON each following line is aligned
    // when it is flushed, until TK_JUSTIFY_OFF or an end-of-alignment token clears them.
    st->align_flags &= (uint16_t)~(WXA_DOTS | WXA_FROM_TAB);
}

// Aligns first, since the fill has to be inserted while the text is still in the buffer. A
// suppressed line or an open contents mark keeps the bytes pending and still returns ST_OK. The
// column is not reset, because the same line may go on after the flush.
Status ws_out_flush_output(void)
{
    WsExportState* st = ws_out.st;
    apply_alignment();
    if (st->pending == 0 || (st->line_flags & (WXL_SUPPRESS | WXL_TOC_MARK))) return ST_OK;
    Status s = bw_put(&ws_out_file, ws_out.cc->output, st->line, st->pending);
    note_write(s);
    st->line_flags &= (uint16_t)~(WXL_LINE_START | WXL_DOT_ENDED);
    st->pending = 0;
    return s;
}

// A dot command counts only at the start of a line, so an unfinished line is ended first. Text
// pending in the line buffer is not flushed here; callers do that before. Called again after the
// command, it ends the dot line and leaves WXL_DOT_ENDED set, so that a hard return right after it
// adds no empty line.
void ws_out_begin_dot_line(void)
{
    WsExportState* st = ws_out.st;
    if (!(st->line_flags & WXL_LINE_START)) {
        ws_out_write_direct(WS_CR);
        ws_out_write_direct(WS_LF);
        st->column = 0;
        // Set after the two writes, because ws_out_write_direct clears both flags.
        st->line_flags |= WXL_LINE_START | WXL_DOT_ENDED;
    }
    if (st->region_flags & WXR_COMMENT) ws_out_put_text(".. ", 3);
}

// Writes a character of a set through the export code page: ESC, the code, 0x1C; a blank where
// the page has no code.
void ws_out_put_char(uint8_t set, uint8_t number)
{
    uint16_t code = ws_out.sv->map_char_out(ws_out.cc, set, number);
    if (code >= 0x21 && code < 0x7F) {
        ws_out_put_byte((uint8_t)code, true);
    } else if (code <= ' ' || code == WS_EOF || code > 0xFF || code == 0x7F) {
        ws_out_put_byte(' ', true);
    } else {
        // Codes 0x80 to 0xFF arrive here, apart from a code equal to WS_EOF. Three bytes go into
        // the line but only the middle one counts as a column, so the alignment sums see one
        // character.
        ws_out_put_byte(WS_ESC, false);
        ws_out_put_byte((uint8_t)code, true);
        ws_out_put_byte(WS_ESC_END, false);
    }
}

// Writes straight to the output, not into the line buffer. It stops at max bytes or at a zero
// byte, whichever comes first; zero bytes inside an extended character group do not end the text,
// since the whole group is stepped over.
void ws_out_put_text(const char* text, uint16_t max)
{
    for (uint16_t i = 0; i < max && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        if (b == EXT_CHAR_MARK && i + 3 < max) {
            uint8_t number = (uint8_t)text[i + 1], set = (uint8_t)text[i + 2];
            uint16_t code = ws_out.sv->map_char_out(ws_out.cc, set, number);
            if (code <= ' ' || code == WS_EOF || code > 0xFF) {
                ws_out_write_direct(' ');
            } else {
                ws_out_write_direct(WS_ESC);
                ws_out_write_direct((uint8_t)code);
                ws_out_write_direct(WS_ESC_END);
            }
            // A group takes four bytes: three are skipped here and the loop's own step passes the
            // fourth.
            i = (uint16_t)(i + 3);
        } else if (b >= ' ' && b < 0x7F) {
            ws_out_write_direct(b);
        } else {
            ws_out_write_direct(' ');  // a control byte would change the meaning of the line
        }
    }
}

void ws_out_put_number(int32_t value)
{
    char* t = ws_out.st->number_text;
    // The value is cut to 16 bits, so callers must stay within -32768 to 32767. The longest text,
    // "-32768", has just the six characters allowed below.
    ws_out.sv->format_int((int16_t)value, t, 10);
    t[sizeof ws_out.st->number_text - 1] = 0;
    ws_out_put_text(t, 6);
}

// Sets the body line aside while a region such as a header builds its own line in the same buffer.
// There is one place to save to, so a second save before ws_out_restore_line_buffer would lose the
// first line.
void ws_out_save_line_buffer(void)
{
    WsExportState* st = ws_out.st;
    ws_out.sv->copy_memory(st->saved_line, st->line, st->pending);
    st->saved_pending = st->pending;
    st->saved_column = st->column;
    st->pending = 0;
    st->column = 0;
    // An item the body line is aligning waits for that line; the region's line aligns its own.
    st->saved_align_flags = st->align_flags;
    st->saved_tab_start = st->tab_start;
    st->align_flags &= (uint16_t)~(WXA_FROM_TAB | WXA_CENTRE | WXA_RIGHT | WXA_DOTS);
    st->tab_start = 0;
}

void ws_out_restore_line_buffer(void)
{
    WsExportState* st = ws_out.st;
    // The region's last line must go out before the body line is copied over it, and its alignment
    // must be done before the body's flags come back.
    ws_out_flush_output();
    ws_out.sv->copy_memory(st->line, st->saved_line, st->saved_pending);
    st->pending = st->saved_pending;
    st->column = st->saved_column;
    st->saved_pending = 0;
    st->align_flags = st->saved_align_flags;
    st->tab_start = st->saved_tab_start;
}

// ---- line and page ends -----------------------------------------------------------------------------

void ws_out_write_line_prefix(void)
{
    WsExportState* st = ws_out.st;
    // From the second line of a header or footer on, the prefix depends on how many were written
    // before. An odd-page header at WS_LEVEL_5 gets ".H2O ", then ".H3O ", and each further line
    // gets ".. ". Classic level writes ".. " for all of them.
    if (st->region_flags & (WXR_HEADER | WXR_FOOTER)) {
        if (st->ws_level == WS_LEVEL_CLASSIC) {
            ws_out_put_byte('.', true);
            ws_out_put_byte('.', true);
        } else {
            ws_out_put_byte('.', true);
            char parity = (st->region_flags & WXR_ODD) ? 'O' : (st->region_flags & WXR_EVEN) ? 'E' : 0;
            if ((st->region_flags & WXR_SECOND_LINE) && (st->region_flags & WXR_THIRD_LINE)) {
                ws_out_put_byte('.', true);
            } else {
                ws_out_put_byte((st->region_flags & WXR_HEADER) ? 'H' : 'F', true);
                if (!(st->region_flags & WXR_SECOND_LINE)) {
                    ws_out_put_byte('2', true);
                    st->region_flags |= WXR_SECOND_LINE;
                } else {
                    ws_out_put_byte('3', true);
                    st->region_flags |= WXR_THIRD_LINE;
                }
                if (parity && st->ws_level >= WS_LEVEL_5) ws_out_put_byte((uint8_t)parity, true);
            }
        }
        ws_out_put_byte(' ', true);
    } else if ((st->region_flags & WXR_COMMENT) && st->ws_level < WS_LEVEL_5) {
        ws_out_put_byte('.', true);
        ws_out_put_byte('.', true);
        ws_out_put_byte(' ', true);
    }
    st->line_flags &= (uint16_t)~WXL_LINE_START;
}

void ws_out_write_hard_return(void)
{
    WsExportState* st = ws_out.st;
    // The last dot line has already written its line end; another one here would add an empty line
    // to the text.
    if (st->line_flags & WXL_DOT_ENDED) return;
    ws_out_flush_output();
    ws_out_write_direct(WS_CR);
    ws_out_write_direct(WS_LF);
    // Adds the extra line ends of a wider paragraph spacing: 3 gives two more, 0 and 1 give none,
    // and no value gives more than ten in all.
    for (uint8_t i = 1; i < st->paragraph_lines && i < 10; ++i) {
        ws_out_write_direct(WS_CR);
        ws_out_write_direct(WS_LF);
    }
    // While a contents mark is open, text goes both into the held line buffer and onto a .TC line
    // in the output. The line end above closed that .TC line, so a new one is opened, and the
    // body's own line end is kept in the buffer with its text.
    if (st->line_flags & WXL_TOC_MARK) {
        ws_out_put_text(".TC ", 4);
        ws_out_put_byte(WS_CR, false);
        ws_out_put_byte(WS_LF, false);
    }
    st->column = 0;
    st->hanging_indent = 0;
    st->line_flags |= WXL_LINE_START;
    st->line_flags &= (uint16_t)~WXL_DOT_ENDED;
    // A pending width change has to wait for a line end, since its dot command must begin a line,
    // and for the contents mark to close, or it would split the .TC text.
    if (st->width_due && !(st->line_flags & WXL_TOC_MARK)) {
        ws_out_write_due_width();
        // The dot line is no paragraph end of its own: a hard return after it still writes one.
        st->column = 0;
        st->line_flags |= WXL_LINE_START;
        st->line_flags &= (uint16_t)~WXL_DOT_ENDED;
    }
    ws_out_write_line_prefix();
    st->line_flags |= WXL_LINE_START;
}

static void write_soft_return(void)
{
    WsExportState* st = ws_out.st;
    // The .TC line does not break here, so a blank keeps the words on both sides apart.
    if (st->line_flags & WXL_TOC_MARK) ws_out_write_direct(' ');
    ws_out_flush_output();
    ws_out_put_byte(' ', false);
    ws_out_put_byte(WS_SOFT_LINE_END, false);
    ws_out_put_byte(WS_LF, false);
    // The column must be zero before the fill: insert_fill then appends it after the line end just
    // stored, where a column left from the old line would make it walk back and put the indent in
    // front of it.
    st->column = 0;
    st->line_flags |= WXL_LINE_START;
    insert_fill(WS_SOFT_SPACE, 0, st->hanging_indent);
    ws_out_write_line_prefix();
    st->line_flags |= WXL_LINE_START;
}

static void write_soft_page(void)
{
    WsExportState* st = ws_out.st;
    ws_out_flush_output();
    // Storing these bytes also clears WXL_DOT_ENDED, so the hard return below is carried out even
    // straight after a dot line.
    ws_out_put_byte(WS_SOFT_LINE_END, false);
    ws_out_put_byte(0x8A, false);
    ws_out_write_hard_return();
    st->column = 0;
    st->hanging_indent = 0;
    st->line_flags |= WXL_LINE_START;
}

// Inside a column layout the break is .CB, elsewhere .PA. A page break within a header, footer or
// comment only flushes the line, as the command would end up in the region's text.
void ws_out_write_hard_page(void)
{
    WsExportState* st = ws_out.st;
    ws_out_flush_output();
    if (st->line_flags & WXL_COLUMNS) {
        ws_out_begin_dot_line();
        ws_out_put_text(".CB", 3);
        ws_out_begin_dot_line();
    } else if (!(st->region_flags & (WXR_HEADER | WXR_FOOTER | WXR_COMMENT))) {
        ws_out_begin_dot_line();
        ws_out_put_text(".PA", 3);
        ws_out_begin_dot_line();
        st->column = 0;
        insert_fill(WS_SOFT_SPACE, 0, st->hanging_indent);
    }
}

// ---- text, characters and attributes -------------------------------------------------------------------

// A text byte. Bytes that mean something else in a WordStar line go through the character writer:
// control bytes, bytes with the high bit, a "." that would start a dot command (kept text by a soft
// space before it: at a line start, whatever codes the line holds so far that print nothing, such
// as a soft line end, an attribute toggle or a tab record) and, inside headers and footers, "#" and
// "\" (escaped with "\").
static void put_text_byte(uint8_t b)
{
    WsExportState* st = ws_out.st;
    if (b < ' ' || b >= 0x7F) {
        ws_out_put_char(0, b);
        return;
    }
    if (b == '.' && (st->line_flags & WXL_LINE_START) && !(st->line_flags & WXL_DIRECT))
        ws_out_put_byte(WS_SOFT_SPACE, false);
    if ((b == '#' || b == '\\') && (st->region_flags & (WXR_HEADER | WXR_FOOTER))) ws_out_put_byte('\\', true);
    ws_out_put_byte(b, true);
    if (st->line_flags & WXL_TOC_MARK) ws_out_direct_bytes(&b, 1);  // onto the .TC line
    // A byte stored in the line buffer does not clear this flag by itself; without this, each
    // later "." in the line would get a soft space too.
    st->line_flags &= (uint16_t)~WXL_LINE_START;
}

static void text_run(void)
{
    WsExportState* st = ws_out.st;
    uint16_t n = ws_out.tk->length;
    // The token's length may be more than its data buffer holds; the excess is not read.
    if (n > TOKEN_BUFFER_SIZE) n = TOKEN_BUFFER_SIZE;
    const uint8_t* d = ws_out.tk->data;
    for (uint16_t i = 0; i < n;) {
        // The first byte of each piece goes the slow way, which settles a leading ".", flushes a
        // full buffer and clears WXL_LINE_START. The plain bytes behind it need none of that and
        // can be copied together.
        put_text_byte(d[i++]);
        // The plain bytes after it go into the line as put_text_byte would put them, one piece at
        // a time; a suppressed line, a contents line and header text byte by byte.
        if ((st->line_flags & (WXL_SUPPRESS | WXL_TOC_MARK | WXL_LINE_START)) ||
            (st->region_flags & (WXR_HEADER | WXR_FOOTER)))
            continue;
        if (st->line_flags & WXL_DIRECT) {
            // A line kept direct takes them straight to the output, as ws_out_write_direct would one
            // by one (the line buffer, written out by the first of them if full, stays empty).
            uint16_t k = n;
            if (!all_printable(d + i, (uint16_t)(n - i), 0)) k = (uint16_t)(i + printable_span(d + i, (uint32_t)(n - i)));
            if (k == i) continue;
            if (st->pending >= WX_LINE_MAX - 1) ws_out_flush_output();
            ws_out_direct_bytes(d + i, (uint16_t)(k - i));
            st->column = (uint16_t)(st->column + (k - i));
            st->line_flags &= (uint16_t)~(WXL_LINE_START | WXL_DOT_ENDED);
            i = k;
            continue;
        }
        // The piece stops one short of the buffer's size, the same mark at which ws_out_put_byte
        // flushes. With no room left nothing is copied, and the next put_text_byte flushes and
        // goes on.
        uint16_t k = i, room = st->pending < WX_LINE_MAX - 1 ? (uint16_t)(WX_LINE_MAX - 1 - st->pending) : 0;
        uint16_t end = (uint16_t)(n - i) < room ? n : (uint16_t)(i + room);
        k = end;
        if (!all_printable(d + i, (uint16_t)(end - i), 0)) k = (uint16_t)(i + printable_span(d + i, (uint32_t)(end - i)));
        if (k == i) continue;
        memcpy(st->line + st->pending, d + i, (size_t)(k - i));
        st->pending = (uint16_t)(st->pending + (k - i));
        st->column = (uint16_t)(st->column + (k - i));
        i = k;
    }
}

// WordStar switches an attribute on and off with the same byte, so the state is tracked in
// attributes. Redline and strikeout share one toggle, as do the two underlines: the second "on"
// writes nothing and the first "off" ends both. Attributes are ignored while any region flag is
// set.
static void attribute_change(bool on, uint8_t attr)
{
    WsExportState* st = ws_out.st;
    if (st->region_flags) return;
    uint8_t code = 0, bit = 0;
    switch (attr) {
    case ATTR_SUPERSCRIPT: code = WS_SUPERSCRIPT; bit = WXB_SUPER; break;
    case ATTR_SUBSCRIPT: code = WS_SUBSCRIPT; bit = WXB_SUB; break;
    case ATTR_ITALIC:
        if (st->ws_level < WS_LEVEL_DOT) return;
        code = WS_ITALIC; bit = WXB_ITALIC;
        break;
    case ATTR_SHADOW: code = WS_DOUBLE; bit = WXB_DOUBLE; break;
    case ATTR_REDLINE: case ATTR_STRIKEOUT: code = WS_STRIKEOUT; bit = WXB_STRIKE; break;
    case ATTR_DOUBLE_UNDERLINE: case ATTR_UNDERLINE: code = WS_UNDERLINE; bit = WXB_UNDERLINE; break;
    case ATTR_BOLD: code = WS_BOLD; bit = WXB_BOLD; break;
    default: return;
    }
    // A toggle that would not change the state would turn it the wrong way.
    if (on == ((st->attributes & bit) != 0)) return;
    ws_out_put_byte(code, false);
    if (on) st->attributes |= bit;
    else st->attributes &= (uint8_t)~bit;
}

static void attribute(bool on) { attribute_change(on, ws_out.tk->data[0]); }

// Takes back soft spaces at the end of the buffer, at most as many as the hanging indent put
// there. Fill that has already been flushed stays.
static void remove_trailing_fill(void)
{
    WsExportState* st = ws_out.st;
    for (uint8_t i = 0; i < st->hanging_indent && st->pending && st->line[st->pending - 1] == WS_SOFT_SPACE; ++i) {
        st->pending--;
        if (st->column) st->column--;
    }
}

static uint8_t record_tab_char(uint8_t kind, uint16_t column)
{
    // The top two bits of kind are the tab's class, and bits below them refine it. Without the dot
    // leader bit, 0x60 is class 1 and gives ']' at column 0 but a blank elsewhere; 0xE0 is class 3
    // and gives '!' at column 0. A dot leader overrides either.
    uint8_t cls = (uint8_t)(kind >> 6);
    uint8_t c = ' ';
    if (cls == 1 && (kind & 0x20)) c = column == 0 ? ']' : ' ';
    else if (cls == 1 && (kind & 0x02) && !(kind & 0x08)) c = '#';
    else if (cls == 3 && (kind & 0x20) && column == 0) c = '!';
    if (kind & TAB_DOT_LEADER) c = '.';
    return c;
}

static void tab(uint8_t kind)
{
    WsExportState* st = ws_out.st;
    uint8_t cls = (uint8_t)(kind >> 6);
    // From WS_LEVEL_55 on a tab is written as a record of its own; lower levels get the gap as
    // fill bytes in the line.
    if (st->ws_level >= WS_LEVEL_55) {
        uint16_t stop = next_stop(st->column);
        uint16_t n = (uint16_t)(stop - st->column);
        if (st->line_flags & WXL_SUPPRESS) return;
        uint16_t at_start = st->line_flags & WXL_LINE_START;  // a record prints nothing: the line still starts
        ws_out_flush_output();
        // The kind character by the column the tab stands at, before the record's bytes move it.
        uint8_t kind_char = record_tab_char(kind, st->column);
        ws_out_write_direct(WS_RECORD);
        ws_out_write_word(WS_TAB_LENGTH);
        ws_out_write_direct(WS_REC_TAB);
        // With the column at 3 and the next stop at 8, n is 5 and the two words are 720 and 576. n
        // is at least 1 because next_stop goes beyond the column, so neither product drops below
        // zero.
        ws_out_write_word((uint16_t)(n * 180 - 180));
        ws_out_write_word((uint16_t)(n * 144 - 144));
        ws_out_write_direct(kind_char);
        ws_out_write_direct((uint8_t)n);
        ws_out_write_word(WS_TAB_LENGTH);
        ws_out_write_direct(WS_RECORD);
        // Replaces the count made by the direct writes, which took each byte of the record for a
        // column.
        st->column = stop;
        st->line_flags |= at_start;
        return;
    }
    if (cls == 2) {
        remove_trailing_fill();
        return;
    }
    if (cls == 1) st->align_flags |= WXA_RIGHT;
    if (cls == 3) st->align_flags |= WXA_CENTRE;
    // Only notes where the aligned item starts and how it is to be aligned. Its text is still to
    // come, so the padding waits for apply_alignment, at the end-of-alignment token or at the next
    // flush.
    if (cls != 0) {
        st->tab_start = st->column;
        if (kind & TAB_DOT_LEADER) st->align_flags |= WXA_DOTS;
        if (!(kind & 0x20)) st->align_flags |= WXA_FROM_TAB;
        return;
    }
    uint16_t n = (uint16_t)(next_stop(st->column) - st->column);
    if (!(kind & TAB_DOT_LEADER)) {
        // insert_fill does nothing on a direct line, so there the tab becomes a single blank.
        if (st->line_flags & WXL_DIRECT) ws_out_write_direct(' ');
        else insert_fill(' ', st->column, n);
    } else {
        for (uint16_t i = 1; i <= n; ++i) ws_out_put_byte(((st->tab_start + i) & 1) ? '.' : ' ', true);
    }
    st->align_flags &= (uint16_t)~WXA_DOTS;
}

static void indent(void)
{
    WsExportState* st = ws_out.st;
    IndentData* d = (IndentData*)ws_out.tk->data;
    uint16_t cw = st->char_width ? st->char_width : 120;
    // Rounds to the nearest whole column: with a width of 120, an indent of 1260 gives (1260 + 60)
    // / 120 = 11. At the starting margin of 2 + 8 = 10 that leaves a hanging indent of 1.
    int32_t a = ((int32_t)d->indent + cw / 2) / cw;
    int32_t margin = st->left_margin + st->page_offset;
    if (a < 0) a = 0;
    if (a > 200) a = 200;
    if (a > margin) {
        int32_t h = a - margin;
        // Text already stands beyond the indent, so the indent moves to two columns after it.
        if (h < st->column) h = st->column + 2;
        // Keeps the value within the 8 bits of hanging_indent.
        if (h > 200) h = 200;
        st->hanging_indent = (uint8_t)h;
        if (h > st->column) insert_fill(WS_SOFT_SPACE, st->column, (uint16_t)(h - st->column));
    } else {
        st->hanging_indent = (uint8_t)a;
        insert_fill(WS_SOFT_SPACE, st->column, (uint16_t)a);
    }
}

// The first character is written as it is, and each later one follows a backspace so that it
// prints over it: "A/" becomes 'A', WS_BACKSPACE, '/'. Extended characters take four bytes of the
// data and attribute toggles three; toggles are written without a backspace.
static void overstrike(void)
{
    uint16_t n = ws_out.tk->length;
    if (n > TOKEN_BUFFER_SIZE) n = TOKEN_BUFFER_SIZE;
    const uint8_t* d = ws_out.tk->data;
    if (n == 0) return;
    if (d[0] >= ' ' && d[0] < 0x7F) ws_out_put_byte(d[0], true);
    for (uint16_t i = 1; i < n; ++i) {
        if (d[i] == EXT_CHAR_MARK && i + 3 < n) {
            uint16_t code = ws_out.sv->map_char_out(ws_out.cc, d[i + 2], d[i + 1]);
            if (code > ' ' && code != WS_EOF && code <= 0xFF) {
                ws_out_put_byte(WS_BACKSPACE, false);
                ws_out_put_byte(WS_ESC, false);
                ws_out_put_byte((uint8_t)code, true);
                ws_out_put_byte(WS_ESC_END, false);
            }
            i = (uint16_t)(i + 3);
        } else if ((d[i] == TK_ATTR_ON || d[i] == TK_ATTR_OFF) && i + 2 < n && d[i + 2] == d[i]) {
            attribute_change(d[i] == TK_ATTR_ON, d[i + 1]);  // a toggle inside the group
            i = (uint16_t)(i + 2);
        } else if (d[i] >= 0x21 && d[i] <= 0x7E) {
            ws_out_put_byte(WS_BACKSPACE, false);
            ws_out_put_byte(d[i], false);
        }
    }
}

// Cells and rows become plain separators chosen by convert_options: a cell is a tab with bit 0x04,
// otherwise a line end; a row is a page break with bit 0x08. Other rows, and the remaining table
// tokens that arrive here, give two line ends. Without page defaults no option is set.
static void table_token(uint8_t code, uint8_t sub)
{
    PageDefaults* pd = ws_out.cc->defaults ? ws_out.cc->defaults->page_defaults : nullptr;
    uint8_t options = pd ? pd->convert_options : 0;
    ws_out_flush_output();
    bool cell = code == TK_GROUP_TABLE && sub == TK_TABLE_CELL;
    bool row = (code == TK_GROUP_TABLE && sub == TK_TABLE_ROW) || (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_SOFT);
    if (cell) {
        if (options & 0x04) {
            ws_out_write_direct(WS_TAB);
        } else {
            ws_out_write_direct(WS_CR);
            ws_out_write_direct(WS_LF);
        }
    } else if (row && (options & 0x08)) {
        ws_out_write_hard_page();
    } else {
        ws_out_write_direct(WS_CR);
        ws_out_write_direct(WS_LF);
        ws_out_write_direct(WS_CR);
        ws_out_write_direct(WS_LF);
    }
    ws_out.st->column = 0;
    ws_out.st->line_flags |= WXL_LINE_START;
}

// ---- dispatch ---------------------------------------------------------------------------------------

static void bind(ConvControl* cc)
{
    ws_out.cc = cc;
    ws_out.tk = cc->token;
    ws_out.sv = cc->services;
    ws_out.st = (WsExportState*)cc->export_state;
}

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    WsExportState* st = ws_out.st;
    uint8_t code = ws_out.tk->code, sub = ws_out.tk->sub_code;
    switch (code) {
    case TK_TEXT: text_run(); break;
    case TK_PAGE_NUMBER:
        if (st->region_flags & (WXR_HEADER | WXR_FOOTER)) ws_out_put_byte('#', true);
        break;
    case TK_TAB_CHAR: tab(0); break;
    case TK_TAB: tab(ws_out.tk->data[0]); break;
    case TK_HARD_RETURN: ws_out_write_hard_return(); break;
    case TK_SOFT_PAGE: case TK_HARD_RETURN_SOFT_PAGE: write_soft_page(); break;
    case TK_HARD_PAGE: ws_out_write_hard_page(); break;
    case TK_SOFT_RETURN: write_soft_return(); break;
    case TK_JUSTIFY_ON: st->align_flags |= WXA_RIGHT; break;
    case TK_JUSTIFY_OFF:
        // The hard return comes before the flag is cleared, so that the line in hand is still
        // aligned to the right when it is flushed.
        if (!(st->line_flags & WXL_LINE_START)) ws_out_write_hard_return();
        st->align_flags &= (uint16_t)~WXA_RIGHT;
        break;
    case TK_END_ALIGN: case TK_END_ALIGN_ALT: case TK_END_TAB_ALIGN:
        // The padding needs the centre and right flags and tab_start, so it comes before they are
        // cleared.
        apply_alignment();
        st->align_flags &= (uint16_t)~(WXA_CENTRE | WXA_RIGHT);
        st->tab_start = 0;
        break;
    case TK_HARD_SPACE: ws_out_put_byte(WS_HARD_SPACE, true); break;
    case TK_HYPHEN: ws_out_put_byte('-', true); break;
    case TK_HYPHEN_EOL: case TK_HYPHEN_EOP:
        ws_out_put_byte('-', true);
        ws_out_write_hard_return();
        break;
    case TK_SOFT_HYPHEN: ws_out_put_byte(WS_SOFT_HYPHEN, false); break;
    case TK_SOFT_HYPHEN_EOL: case TK_SOFT_HYPHEN_EOP:
        if (st->ws_level >= WS_LEVEL_DOT) ws_out_put_byte(WS_SOFT_HYPHEN, false);
        break;
    case TK_EXT_CHAR: ws_out_put_char(ws_out.tk->data[1], ws_out.tk->data[0]); break;
    case TK_INDENT: indent(); break;
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_END_INDENT: st->hanging_indent = 0; break;
    case TK_HYPH_ALT_CHAR: {
        HyphAltCharData* h = (HyphAltCharData*)ws_out.tk->data;
        uint16_t c = ws_out.sv->map_char_out(ws_out.cc, ext_char_set(h->normal), ext_char_number(h->normal));
        if (c == 0xFF) c = ' ';
        if (c > ' ' && c < 0x7F) ws_out_put_byte((uint8_t)c, true);
        else if (c) ws_out_put_char(ext_char_set(h->normal), ext_char_number(h->normal));
        break;
    }
    case TK_GROUP_TABLE: case TK_GROUP_TABLEPG:
        if (code == TK_GROUP_TABLEPG && sub == TK_TABLEPG_ROW_HARD) ws_out_write_hard_page();
        else if (sub <= TK_TABLE_OFF) table_token(code, sub);
        break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_OVERSTRIKE) overstrike();
        else ws_out_layout_token(code, sub);
        break;
    default: ws_out_layout_token(code, sub); break;
    }
    // Hands back the first write error so far, even when this token itself wrote nothing.
    return st->write_status;
}

static Status finish_export(ConvControl* cc)
{
    bind(cc);
    WsExportState* st = ws_out.st;
    // Each of these flags could hold back or divert the last line; they are cleared so that the
    // flushes below really write it.
    st->line_flags &= (uint16_t)~(WXL_SUPPRESS | WXL_TOC_MARK | WXL_DIRECT);
    // A region still open at the end has the body line set aside; this writes the region's line
    // and brings the body line back to be flushed next.
    if (st->region_flags & (WXR_HEADER | WXR_FOOTER | WXR_COMMENT)) ws_out_restore_line_buffer();
    ws_out_flush_output();
    uint16_t ends = st->ws_level <= WS_LEVEL_DOT ? WS_EOF_BLOCK : 1;
    static const uint8_t eof = WS_EOF;
    for (uint16_t i = 0; i < ends; ++i) ws_out_direct_bytes(&eof, 1);
    note_write(bw_flush(&ws_out_file));
    ws_out_report_left_out();
    // Copied out because the state it lives in is released just below. A write error takes
    // precedence over the result of the release.
    Status written = st->write_status;
    void* block = cc->export_state;
    Status s = ws_out.sv->release(&block);
    cc->export_state = nullptr;
    return status_low(written) ? written : s;
}

// All lengths here are known beforehand, so both length words are written at once and no
// ws_out_patch_length is needed.
static void write_header(uint8_t version)
{
    ws_out_write_direct(WS_RECORD);
    ws_out_write_word(WS_VERSION_LENGTH);
    ws_out_write_direct(WS_REC_VERSION);
    ws_out_write_direct(version);
    for (uint16_t i = 0; i < WS_VERSION_ZEROS; ++i) ws_out_write_direct(0);
    ws_out_write_word(WS_VERSION_LENGTH);
    ws_out_write_direct(WS_RECORD);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    void* block = nullptr;
    Status s = sv->allocate(&block, sizeof(WsExportState));
    if (status_low(s) != ST_OK) return s;
    // Must be set before bind, which takes the state pointer from it.
    cc->export_state = block;
    bind(cc);
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    WsExportState* st = ws_out.st;
    // The writer has to be ready before write_header, which is the first to put bytes into it.
    bw_init(&ws_out_file, sv->write_block);
    st->ws_level = ws_level_of(cc->export_driver->format_code);
    if (st->ws_level == 0) st->ws_level = WS_LEVEL_5;
    if (st->ws_level >= WS_LEVEL_5) write_header(ws_version_byte(st->ws_level));
    st->page_length = 66;
    st->page_offset = 8;
    st->paper_width = 85;
    st->left_margin = 2;
    st->right_distance = 10;
    st->top_margin = 3;
    st->bottom_margin = 8;
    st->char_width = 120;
    for (uint8_t i = 0; i < WS_TAB_COLUMNS; ++i)
        st->tab_columns[i] = i < WS_DEFAULT_TABS ? (uint16_t)((i + 1) * WS_TAB_STEP) : 0xFFFF;
    if (st->ws_level >= WS_LEVEL_DOT)
        for (const char* p = ".UL ON\r\n.OP\r\n"; *p; ++p) ws_out_write_direct((uint8_t)*p);
    st->underline_mode = st->ws_level >= WS_LEVEL_DOT ? 1 : 0;
    st->pagenum_position = st->ws_level >= WS_LEVEL_DOT ? PAGENUM_NONE : PAGENUM_BOTTOM_CENTER;
    // Set only now, because the header and the opening dot commands went through
    // ws_out_write_direct, which counted their bytes as columns and cleared WXL_LINE_START.
    st->column = 0;
    st->line_flags = WXL_LINE_START;
    // Forces the opening bytes out now, so that an output that cannot be written fails here and
    // not at some later token.
    note_write(bw_flush(&ws_out_file));
    Status written = st->write_status;
    if (status_low(written) != ST_OK) {  // no callback follows a failed entry point
        sv->release(&block);
        cc->export_state = nullptr;
    }
    return written;
}
