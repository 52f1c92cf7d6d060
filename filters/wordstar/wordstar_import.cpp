// wordstar_import.cpp - WordStar-family import: entry point, input, token emission, the byte loop,
// the control codes and the embedded records. Dot commands are in wordstar_import_dots.cpp.
#include "wordstar_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit_memory.h"
#include "loss_report.h"
#include "refusal.h"
#include "token_records.h"

WsReader ws;

static const uint8_t DEFAULT_PATTERN[24 + 1] = " 1 .1 .1 .1 .1 .1 .1 .1 ";

// ---- input --------------------------------------------------------------------------------------

bool ws_ok(void) { return ws.st->status == ST_OK; }

static void fail(Status s)
{
    uint16_t low = status_low(s);
    if (low != ST_OK && ws.st->status == ST_OK) ws.st->status = low;
}

uint8_t ws_get_raw(void)
{
    uint8_t b = 0;
    if (!ws_ok()) return 0;
    Status s = br_get(&ws.in, &b);
    if (status_low(s) != ST_OK) {
        fail(s);
        return 0;
    }
    ws.st->position++;
    return b;
}

// Soft codes: the soft line end and the soft space are consumed (0xFF) when map is 1 and read as a
// blank when it is 0; a flagged character gives its low seven bits.
// Soft codes are dropped, but one that comes straight after a word (a soft line end without the
// blank before it, or a flagged blank standing for the only one between two words) still parts
// that word from the next.
static void soft_gap(WsImportState* st)
{
    if (!(st->line_flags & WSL_LINE_START) && st->last_text && st->last_text != ' ') st->gap_due = 1;
}

static uint8_t map_soft_byte(uint8_t b, uint8_t map)
{
    WsImportState* st = ws.st;
    if (b < WS_FLAG_BIT) return b;
    if (map && (b == WS_SOFT_LINE_END || (b & 0x7F) == ' ')) soft_gap(st);
    if (b == WS_SOFT_LINE_END) {
        ws_flush_text();
        if (ws_get_raw() != 0x8A) st->line_flags |= WSL_SOFT_NO_LF;
        st->line_flags |= WSL_LINE_START;
        return map ? 0xFF : ' ';
    }
    if ((b & 0x7F) == ' ') {
        st->line_flags &= (uint16_t)~WSL_LINE_START;
        if (st->soft_space_run < 255) st->soft_space_run++;
        return map ? 0xFF : ' ';
    }
    st->soft_space_run = 0;
    return (uint8_t)(b & 0x7F);
}

uint8_t ws_get_byte(uint8_t map)
{
    uint8_t b = ws_get_raw();
    if (!ws_ok()) return 0;
    return map_soft_byte(b, map);
}

uint8_t ws_get_upper(void)
{
    uint8_t b = ws_get_byte(0);
    ws.st->line_flags &= (uint16_t)~WSL_LINE_START;
    if (b >= 'a' && b <= 'z') b = (uint8_t)(b - 'a' + 'A');
    return b;
}

uint16_t ws_get_word(void)
{
    uint8_t lo = ws_get_raw();
    uint8_t hi = ws_get_raw();
    return (uint16_t)(lo | hi << 8);
}

// Steps back over count bytes. The start of the input ends the walk; it is not a failure.
void ws_unget(uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t b;
        if (status_low(br_unget(&ws.in, &b)) != ST_OK) return;
        if (ws.st->status == ST_END_OF_INPUT) {
            ws.st->status = ST_OK;  // the read that met the end is undone; the position did not move
            continue;
        }
        if (ws.st->position) ws.st->position--;
    }
}

static uint32_t input_length(void) { return ws.in.length; }

// Moves to an input position; past the end of the input it stops there with the end status.
static void seek_to(uint32_t position)
{
    uint32_t length = input_length();
    bool past = position > length;
    if (past) position = length;
    if (status_low(br_seek(&ws.in, position)) == ST_OK) ws.st->position = position;
    if (past) fail(ST_END_OF_INPUT);
}

// ---- token data and emission -----------------------------------------------------------------------

// The token buffer holds the pending text run: writing another token's data there, or putting
// another token, puts the run first, so that its bytes are neither overwritten nor cleared.
// Every put leaves the whole buffer zero, as the engine handed it over: it clears the first `dirty`
// bytes, the part that this reader may have written since the last put (all others are still zero).
uint8_t* ws_record(uint16_t size)
{
    ws_flush_text();
    if (size > ws.st->dirty) ws.st->dirty = size;
    return ws.tk->data;
}

uint8_t* ws_data(void) { return ws_record(TOKEN_BUFFER_SIZE); }

void ws_set16(uint16_t offset, uint16_t value)
{
    ws_flush_text();
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return;
    if (offset + 2 > ws.st->dirty) ws.st->dirty = (uint16_t)(offset + 2);
    ws.tk->data[offset] = (uint8_t)value;
    ws.tk->data[offset + 1] = (uint8_t)(value >> 8);
}

// Puts a token and clears the data buffer. A failed put becomes the status; the end of the input
// does not stop the tokens that finish what was read.
void ws_emit(uint8_t code, uint8_t sub_code, uint16_t length)
{
    WsImportState* st = ws.st;
    if (code != TK_TEXT) ws_flush_text();
    if (code == TK_TEXT && length > st->dirty) st->dirty = length;  // the run's bytes
    if (st->status != ST_OK && st->status != ST_END_OF_INPUT) return;
    if (code != TK_TEXT && (code < 128 || code == TK_TAB || code == TK_HARD_SPACE)) st->last_text = st->gap_due = 0;
    ws.tk->code = code;
    ws.tk->sub_code = sub_code;
    ws.tk->length = length;
    Status s = ws.sv->put_token(ws.cc);
    uint16_t dirty = st->dirty > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : st->dirty;
    st->dirty = 0;
    kit_clear_data(ws.tk->data, dirty);
    ws.tk->length = 0;
    if (status_low(s) != ST_OK) st->status = status_low(s);
}

void ws_flush_text(void)
{
    if (ws.st->pending == 0) return;
    uint16_t n = ws.st->pending;
    ws.st->pending = 0;
    ws_emit(TK_TEXT, 0, n);
}

void ws_append_text(uint8_t byte)
{
    WsImportState* st = ws.st;
    if (st->pending >= TK_TEXT_MAX) ws_flush_text();
    if (st->pending >= TK_TEXT_MAX) return;  // the put failed; nothing more is stored
    if (st->gap_due) {
        st->gap_due = 0;
        if (byte != ' ') {
            ws.tk->data[st->pending++] = ' ';
            if (st->pending >= TK_TEXT_MAX) ws_flush_text();
            if (st->pending >= TK_TEXT_MAX) return;
        }
    }
    st->last_text = byte;
    ws.tk->data[st->pending++] = byte;
    st->soft_space_run = 0;
    st->line_flags &= (uint16_t)~(WSL_DOT_LINE | WSL_LINE_START);
}

// The number of plain bytes (0x20..0x7F) at the start of p[0..n).
static uint32_t plain_prefix(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: as signed bytes, those below 0x20 and those from 0x80 up are less than 0x20.
    const __m128i blank = _mm_set1_epi8(' ');
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        unsigned stops = (unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(x, blank));
        if (stops) return k + (uint32_t)__builtin_ctz(stops);
        k += 16;
    }
#endif
    // Eight bytes at a time: a byte below 0x20 borrows into its top bit when 0x20 is taken away, and
    // a byte from 0x80 up has it set; a borrow reaches a byte only above one that is caught itself.
    const uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    while (k + 8 <= n) {
        uint64_t x;
        memcpy(&x, p + k, 8);
        if ((x | (x - ' ' * ones)) & tops) break;
        k += 8;
    }
    while (k < n && p[k] >= ' ' && p[k] < WS_FLAG_BIT) k++;
    return k;
}

// The plain bytes that follow a stored text byte, taken from the read block as one piece: they
// would each reach ws_append_text with nothing else to do. Header text keeps its byte-wise path
// ("#" and "\\" mean something there); a loop bounded by an input position stops at it.
static void copy_text_run(uint8_t until, uint32_t end)
{
    WsImportState* st = ws.st;
    if (st->in_header_text || st->gap_due) return;
    const uint8_t* p;
    uint32_t limit = br_peek(&ws.in, &p);
    uint32_t room = (uint32_t)(TK_TEXT_MAX - st->pending);
    if (limit > room) limit = room;
    if (until == WS_UNTIL_OFFSET) limit = st->position >= end ? 0 : (end - st->position < limit ? end - st->position : limit);
    uint32_t n = plain_prefix(p, limit);
    if (n == 0) return;
    kit_copy(ws.tk->data + st->pending, p, n);
    st->pending = (uint16_t)(st->pending + n);
    st->position += n;
    st->last_text = p[n - 1];
    br_take(&ws.in, (uint16_t)n);
}

// ---- attributes ----------------------------------------------------------------------------------

struct AttrBit {
    uint8_t bit;
    uint8_t attr;
};
static const AttrBit ATTR_BITS[] = {
    {WSA_BOLD, ATTR_BOLD},           {WSA_ITALIC, ATTR_ITALIC},       {WSA_UNDERLINE, ATTR_UNDERLINE},
    {WSA_SUPERSCRIPT, ATTR_SUPERSCRIPT}, {WSA_SUBSCRIPT, ATTR_SUBSCRIPT}, {WSA_DOUBLE, ATTR_SHADOW},
    {WSA_STRIKEOUT, ATTR_STRIKEOUT},
};

static void send_attribute(uint8_t code, uint8_t attr)
{
    ws_record(1)[0] = attr;
    ws_emit(code, 0, 0);
}

// Sends attribute-off for every attribute on and clears them.
void ws_close_attributes(void)
{
    for (const AttrBit& a : ATTR_BITS)
        if (ws.st->attributes & a.bit) send_attribute(TK_ATTR_OFF, a.attr);
    ws.st->attributes &= WSA_ALT_PITCH;
}

void ws_reopen_attributes(void)
{
    for (const AttrBit& a : ATTR_BITS)
        if (ws.st->attributes & a.bit) send_attribute(TK_ATTR_ON, a.attr);
}

// The attribute bit and number of a toggle code; false for other codes.
static bool toggle_of(uint8_t code, AttrBit* out)
{
    uint8_t bit = 0, attr = 0;
    switch (code) {
    case WS_BOLD: bit = WSA_BOLD; attr = ATTR_BOLD; break;
    case WS_DOUBLE: bit = WSA_DOUBLE; attr = ATTR_SHADOW; break;
    case WS_UNDERLINE: bit = WSA_UNDERLINE; attr = ATTR_UNDERLINE; break;
    case WS_SUPERSCRIPT: bit = WSA_SUPERSCRIPT; attr = ATTR_SUPERSCRIPT; break;
    case WS_SUBSCRIPT: bit = WSA_SUBSCRIPT; attr = ATTR_SUBSCRIPT; break;
    case WS_STRIKEOUT: bit = WSA_STRIKEOUT; attr = ATTR_STRIKEOUT; break;
    case WS_ITALIC:
        if (ws.st->ws_level < WS_LEVEL_DOT) return false;
        bit = WSA_ITALIC; attr = ATTR_ITALIC;
        break;
    default: return false;
    }
    out->bit = bit;
    out->attr = attr;
    return true;
}

static void toggle(const AttrBit& a)
{
    bool on = (ws.st->attributes & a.bit) != 0;
    if (on) ws.st->attributes &= (uint8_t)~a.bit;
    else ws.st->attributes |= a.bit;
    send_attribute(on ? TK_ATTR_OFF : TK_ATTR_ON, a.attr);
}

// ---- control codes --------------------------------------------------------------------------------

static void font_change(uint16_t point_size, uint16_t metric_0, uint16_t char_width)
{
    FontDescriptor* f = (FontDescriptor*)ws_record(sizeof(FontDescriptor));
    f->point_size = point_size;
    f->metric_0 = metric_0;
    f->char_width = char_width;
    f->type_bits = 4;
    f->family_class = 17;
    f->style_class = 64;
    ws_emit(TK_GROUP_FONT, TK_FONT_CHANGE, 0);
}

static void set_advance(int16_t amount)
{
    ws_set16(1, (uint16_t)amount);
    ws_emit(TK_GROUP_SET, TK_SET_ADVANCE, 0);
}

static void line_end(void)
{
    WsImportState* st = ws.st;
    uint8_t next = ws_get_raw();
    if (!ws_ok()) {  // a CR that ends the input
        if (!(st->line_flags & WSL_DOT_LINE)) ws_emit(TK_HARD_RETURN, 0, 0);
        return;
    }
    if (next == WS_LF || next == WS_PAGE) {
        if (!(st->line_flags & WSL_DOT_LINE)) ws_emit(TK_HARD_RETURN, 0, 0);
    } else if (next == 0x8A || next == 0x8C) {
        PageDefaults* pd = ws.cc->defaults ? ws.cc->defaults->page_defaults : nullptr;
        bool hard = pd && (pd->convert_options & CONV_SOFT_PAGES_HARD);
        ws_emit(hard ? TK_HARD_PAGE : TK_SOFT_PAGE, 0, 0);
    } else {  // no line feed: the next line prints over this one
        ws_unget(1);
        ws_emit(TK_HARD_RETURN, 0, 0);
        set_advance(-201);
        return;
    }
    st->line_flags &= (uint16_t)~(WSL_DOT_LINE | WSL_SOFT_NO_LF);
    st->line_flags |= WSL_LINE_START;
}

// ^K: the text up to the next ^K is an index entry and stays in the text. The mark is looked for
// within a bounded stretch; an unclosed mark is dropped and its text read as text.
static void index_mark(void)
{
    WsImportState* st = ws.st;
    if (st->index_mark_open) {  // the closing mark of an entry already sent
        st->index_mark_open = 0;
        return;
    }
    enum : uint16_t { SCAN_LIMIT = 1024 };
    uint32_t start = st->position;
    uint8_t* d = ws_data();
    uint16_t kept = 0;
    bool closed = false;
    for (uint16_t i = 0; i < SCAN_LIMIT; ++i) {
        uint8_t b = ws_get_raw();
        if (!ws_ok() || b == WS_EOF) break;
        if (b == WS_INDEX_MARK) {
            closed = true;
            break;
        }
        b &= 0x7F;
        if (b >= ' ' && kept < WS_INDEX_HEADING_MAX - 1) d[kept++] = b;
    }
    if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
    seek_to(start);
    if (!closed || kept == 0) {
        ws.sv->clear_memory(d, WS_INDEX_HEADING_MAX);
        return;
    }
    d[kept] = 0;
    ws_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, 0);
    st->index_mark_open = 1;
}

// ^H: the character before it and the one after it print in one place. The overprinted character
// is the last one of the pending run; a backspace with nothing before it on the line is dropped.
// Attribute toggles between the characters of the group (before or after a backspace) go into the
// group as triples (code, attribute, code) and change the state; after the group every attribute
// that it left changed is sent once more as its own token, for receivers that skip the triples.
enum : uint8_t { OVERSTRIKE_MAX = 30, TOGGLE_LOOK_MAX = 8 };

static void add_toggle_triple(uint8_t* group, uint8_t* n, uint8_t code)
{
    AttrBit a;
    if (!toggle_of(code, &a)) return;
    bool on = (ws.st->attributes & a.bit) != 0;
    if (on) ws.st->attributes &= (uint8_t)~a.bit;
    else ws.st->attributes |= a.bit;
    if (*n + 3 > OVERSTRIKE_MAX) return;
    uint8_t tk = on ? TK_ATTR_OFF : TK_ATTR_ON;
    group[(*n)++] = tk;
    group[(*n)++] = a.attr;
    group[(*n)++] = tk;
}

// lead: the toggle codes read between the overprinted character and the first backspace (which has
// been consumed as well).
static void overstrike(const uint8_t* lead, uint8_t lead_count)
{
    WsImportState* st = ws.st;
    if (st->pending == 0) return;
    uint8_t group[OVERSTRIKE_MAX + 4];
    uint8_t n = 0;
    uint8_t before = st->attributes;
    group[n++] = ws.tk->data[--st->pending];
    ws.tk->data[st->pending] = 0;
    ws_flush_text();
    for (uint8_t i = 0; i < lead_count; ++i) add_toggle_triple(group, &n, lead[i]);
    for (;;) {  // after each backspace: toggles, then the character put over the others
        uint8_t b = ws_get_byte(1);
        if (!ws_ok()) break;
        AttrBit a;
        while (ws_ok() && toggle_of(b, &a)) {
            add_toggle_triple(group, &n, b);
            b = ws_get_byte(1);
        }
        if (!ws_ok()) break;
        if (b == WS_ESC) {
            uint16_t ch = ws.sv->map_char_in(ws.cc, ws_get_raw());
            if (ws_get_raw() != WS_ESC_END) ws_unget(1);
            if (n + 4 <= OVERSTRIKE_MAX) {
                group[n++] = EXT_CHAR_MARK;
                group[n++] = ext_char_number(ch);
                group[n++] = ext_char_set(ch);
                group[n++] = EXT_CHAR_MARK;
            }
        } else if (b >= ' ' && b != 0xFF) {
            if (n < OVERSTRIKE_MAX) group[n++] = b;
        } else {
            ws_unget(1);
            break;
        }
        uint8_t next = ws_get_raw();
        if (!ws_ok()) break;
        if (next != WS_BACKSPACE) {
            ws_unget(1);
            break;
        }
    }
    ws.sv->copy_memory(ws_data(), group, n);
    ws_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, n);
    uint8_t changed = (uint8_t)(before ^ st->attributes);
    for (const AttrBit& a : ATTR_BITS)
        if (changed & a.bit) send_attribute((st->attributes & a.bit) ? TK_ATTR_ON : TK_ATTR_OFF, a.attr);
}

// A toggle code right after a character: when more toggles and then a backspace follow, the toggles
// belong to an overstrike group of that character. Returns true when it read the group.
static bool toggle_before_backspace(uint8_t code)
{
    if (ws.st->pending == 0) return false;
    uint8_t lead[TOGGLE_LOOK_MAX];
    uint8_t count = 0, read = 0;
    lead[count++] = code;
    AttrBit a;
    bool found = false;
    while (read < TOGGLE_LOOK_MAX) {
        uint8_t b = ws_get_raw();
        if (!ws_ok()) break;
        read++;
        if (b == WS_BACKSPACE) {
            found = true;
            break;
        }
        if (!toggle_of(b, &a) || count >= TOGGLE_LOOK_MAX) break;
        lead[count++] = b;
    }
    if (!found) {
        if (ws.st->status == ST_END_OF_INPUT) ws.st->status = ST_OK;
        ws_unget(read);
        return false;
    }
    overstrike(lead, count);
    return true;
}

// A tab followed by a backspace is a margin release.
static void tab_code(void)
{
    uint8_t next = ws_get_raw();
    if (ws_ok() && next == WS_BACKSPACE) {
        ws_record(1)[0] = TAB_MARGIN_RELEASE;
    } else {
        if (ws.st->status == ST_END_OF_INPUT) ws.st->status = ST_OK;
        if (next != WS_BACKSPACE) ws_unget(1);
    }
    ws_emit(TK_TAB, 0, 0);
    ws.st->line_flags &= (uint16_t)~WSL_LINE_START;  // a dot after a tab is text
}

static void dispatch_record(void);

void ws_dispatch_control(uint8_t code)
{
    WsImportState* st = ws.st;
    if (code == WS_BACKSPACE) {
        overstrike(nullptr, 0);
        return;
    }
    AttrBit a;
    bool is_toggle = toggle_of(code, &a);
    if (is_toggle && toggle_before_backspace(code)) return;
    ws_flush_text();
    if (is_toggle) {
        toggle(a);
        return;
    }
    switch (code) {
    case WS_ALT_PITCH:
        font_change(500, 400, 100);
        st->attributes |= WSA_ALT_PITCH;
        break;
    case WS_NORMAL_PITCH:
        font_change(600, 480, 120);
        st->attributes &= (uint8_t)~WSA_ALT_PITCH;
        break;
    case WS_TAB: tab_code(); break;
    case WS_LF: set_advance(200); break;
    case WS_PAGE:
        ws_emit(TK_HARD_PAGE, 0, 0);
        st->line_flags |= WSL_LINE_START;
        break;
    case WS_HARD_SPACE: ws_emit(TK_HARD_SPACE, 0, 0); break;
    case WS_SOFT_HYPHEN: ws_emit(TK_SOFT_HYPHEN, 0, 0); break;
    case WS_SOFT_HYPHEN_EOL: {
        ws_emit(TK_SOFT_HYPHEN_EOL, 0, 0);
        uint8_t next = ws_get_raw();
        if (!ws_ok()) break;
        if (next == WS_RECORD) {
            for (uint16_t i = 0; i < 0xFFFF && ws_ok() && ws_get_raw() != WS_RECORD; ++i) {}
        } else if (next == WS_SOFT_LINE_END) {
            ws_get_raw();
            st->line_flags |= WSL_LINE_START;
        } else if (next != WS_CR && next != WS_SOFT_SPACE) {
            ws_unget(1);  // text that follows at once is kept
        }
        break;
    }
    case WS_EOF:
        st->status = ST_END_OF_INPUT;
        st->line_flags |= WSL_LINE_START;
        break;
    case WS_ESC: {
        uint16_t ch = ws.sv->map_char_in(ws.cc, ws_get_raw());
        if (!ws_ok()) break;
        ws_set16(0, ch);
        ws_emit(TK_EXT_CHAR, 0, 0);
        st->line_flags &= (uint16_t)~WSL_LINE_START;
        break;
    }
    case WS_INDEX_MARK:
        if (st->ws_level >= WS_LEVEL_DOT && !(st->region_flags & (WSR_HEADER | WSR_FOOTER))) index_mark();
        break;
    case WS_CR: line_end(); break;
    case WS_RECORD: dispatch_record(); break;
    default: break;  // other WordStar codes print nothing here
    }
}

// ---- embedded records -------------------------------------------------------------------------------

// Reads up to and including byte b, not past limit.
static void read_through(uint8_t b, uint32_t limit)
{
    while (ws_ok() && ws.st->position < limit)
        if (ws_get_raw() == b) return;
}

static void read_note_record(uint8_t type, uint32_t start, uint16_t length)
{
    WsImportState* st = ws.st;
    uint32_t text_end = start + length;
    st->line_flags |= WSL_LINE_START;
    ws_get_word();  // A
    uint16_t b = ws_get_word();
    uint8_t saved = st->attributes;
    ws_close_attributes();
    ws_get_raw();  // the mark kind
    uint8_t close_code = TK_GROUP_MISC, close_sub = TK_MISC_COMMENT;
    if (type == WS_REC_COMMENT) {
        ws_data()[0] = COMMENT_OPEN;
        ws_emit(TK_GROUP_MISC, TK_MISC_COMMENT, 0);
    } else {
        close_code = TK_GROUP_NOTE;
        if (type == WS_REC_ENDNOTE) {
            close_sub = TK_NOTE_ENDNOTE;
        } else {
            close_sub = TK_NOTE_FOOTNOTE;
            st->note_number++;
            ws_set16(1, st->note_number);
        }
        ws_emit(TK_GROUP_NOTE, close_sub, 0);
        st->region_flags |= WSR_NOTE_READ;
        if (b & WS_NOTE_MARK_PART) {
            uint16_t mark_end = (uint16_t)(b & 0x7FFF);
            if (mark_end != WS_NOTE_TEXT_START && mark_end < length) ws_convert(WS_UNTIL_OFFSET, start + mark_end);
            if (ws_get_raw() == WS_RECORD) read_through(WS_RECORD, text_end);
            else ws_unget(1);
        }
        ws_emit(TK_NOTE_NUMBER, 0, 0);
    }
    ws_convert(WS_UNTIL_OFFSET, text_end);
    ws_flush_text();
    ws_close_attributes();
    if (close_code == TK_GROUP_NOTE) st->region_flags |= WSR_NOTE_READ;
    ws_emit(close_code, close_sub, 0);
    st->attributes = saved;
    ws_reopen_attributes();
    st->line_flags &= (uint16_t)~WSL_LINE_START;
}

static void tab_record(uint32_t end)
{
    ws_get_word();
    ws_get_word();
    uint8_t kind_char = ws_get_raw();
    ws_get_raw();  // the column count
    if (!ws_ok() || ws.st->position > end) return;
    uint8_t kind;
    switch (kind_char) {
    case ' ': kind = TAB_LEFT; break;
    case '!': kind = TAB_CENTER_MARGINS; break;
    case '#': kind = TAB_DECIMAL; break;
    case '*': case '.': kind = TAB_DOT_LEADER; break;
    case ']': kind = 0x68; break;
    default: return;
    }
    ws_data()[0] = kind;
    ws_emit(TK_TAB, 0, 0);
    ws.st->line_flags &= (uint16_t)~WSL_LINE_START;  // a dot after a tab is text
}

static void index_record(uint32_t body_end)
{
    uint8_t* d = ws_data();
    uint16_t n = 0, k = 0;
    bool sub = false;
    while (ws_ok() && ws.st->position < body_end) {
        uint8_t b = ws_get_raw();
        if (!sub && b == ',') {
            sub = true;
            continue;
        }
        if (b <= 0x1F) continue;
        if (!sub && n < WS_INDEX_HEADING_MAX - 1) d[n++] = b;
        else if (sub && k < WS_INDEX_SUBHEADING_MAX - 1) d[WS_INDEX_HEADING_MAX + k++] = b;
    }
    ws_emit(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, k);
}

// A record: 0x1D, L, the type, its body, L, 0x1D. Every record ends with the input right after its
// closing byte, whatever its body held; records nest only WS_MAX_DEPTH deep.
static void dispatch_record(void)
{
    WsImportState* st = ws.st;
    uint32_t start = st->position - 1;
    uint16_t length = ws_get_word();
    uint8_t type = ws_get_raw();
    if (!ws_ok()) {
        if (st->status == ST_END_OF_INPUT) report_loss(ws.cc, ST_BAD_FORMAT, 1, "the input ends inside a record");
        return;
    }
    uint32_t end = start + length + 3;
    // A record that runs past the end: what it holds up to there is read, the cut reported.
    if (end > input_length()) report_loss(ws.cc, ST_BAD_FORMAT, 1, "the input ends inside a record");
    uint16_t minimum = WS_REC_MIN_LENGTH;
    if (type >= WS_REC_FOOTNOTE && type <= WS_REC_COMMENT) minimum = WS_NOTE_MIN_LENGTH;
    else if (type == WS_REC_TAB) minimum = WS_TAB_LENGTH;
    if (length < minimum) {
        st->status = ST_CORRUPT;
        return;
    }
    if (st->depth >= WS_MAX_DEPTH) {
        seek_to(end);
        return;
    }
    st->depth++;
    switch (type) {
    case WS_REC_VERSION: {
        uint8_t level = ws_level_of_version(ws_get_raw());
        uint16_t format = ws.cc->import_driver->format_code;
        // Only a read at the file's own level takes it; a classic-code read keeps its level.
        if (level && level == ws_level_of(format)) st->ws_level = level;
        break;
    }
    case WS_REC_FOOTNOTE:
    case WS_REC_ENDNOTE:
    case WS_REC_ANNOTATION:
    case WS_REC_COMMENT: read_note_record(type == WS_REC_ANNOTATION ? (uint8_t)WS_REC_FOOTNOTE : type, start, length); break;
    case WS_REC_TAB: tab_record(start + length); break;
    case WS_REC_PARANUM: break;
    case WS_REC_INDEX: index_record(start + length); break;
    default: break;  // other records are skipped by their length
    }
    if (st->status == ST_OK || st->status == ST_END_OF_INPUT) {
        uint16_t keep = st->status;
        st->status = ST_OK;
        seek_to(end);
        if (keep) fail(keep);
    }
    if (type == WS_REC_PARANUM && ws_ok()) {
        ws_data()[0] = 0;
        ws_emit(TK_GROUP_DISP, TK_DISP_PARANUM, 0);
    }
    st->depth--;
}

// ---- the byte loop ----------------------------------------------------------------------------------

// The byte loop: the whole input, one line (its line end consumed), or up to an input position.
void ws_convert(uint8_t until, uint32_t end)
{
    WsImportState* st = ws.st;
    while (ws_ok()) {
        if (until == WS_UNTIL_OFFSET && st->position >= end) break;
        // A byte below the flag bit, there in the read block, is what ws_get_byte(1) would give.
        const uint8_t* next;
        uint8_t b;
        if (br_peek(&ws.in, &next) && next[0] < WS_FLAG_BIT) {
            b = next[0];
            br_take(&ws.in, 1);
            st->position++;
        } else {
            b = ws_get_byte(1);
            if (!ws_ok()) break;
            if (b == 0xFF) continue;
        }
        if (until == WS_UNTIL_LINE && b == WS_CR) {
            ws_flush_text();
            uint8_t next = ws_get_raw();
            if (ws_ok() && next != WS_LF && next != WS_PAGE) ws_unget(1);
            st->line_flags &= (uint16_t)~(WSL_DOT_LINE | WSL_SOFT_NO_LF);
            st->line_flags |= WSL_LINE_START;
            return;
        }
        if (b == '.' && (st->line_flags & WSL_LINE_START)) {
            ws_dispatch_dot_command();
        } else if (b == WS_EOF) {
            ws_flush_text();
            st->status = ST_END_OF_INPUT;
        } else if (st->in_header_text && b == '#') {
            ws_flush_text();
            ws_emit(TK_PAGE_NUMBER, 0, 0);
        } else if (st->in_header_text && b == '\\') {
            uint8_t c = (uint8_t)(ws_get_raw() & 0x7F);
            if (ws_ok() && c >= ' ') ws_append_text(c);
        } else if (b < ' ') {
            ws_dispatch_control(b);
        } else {
            ws_append_text(b);
            copy_text_run(until, end);
        }
    }
}

// ---- entry points -----------------------------------------------------------------------------------

static void bind(ConvControl* cc)
{
    ws.cc = cc;
    ws.tk = cc->token;
    ws.sv = cc->services;
    ws.st = (WsImportState*)cc->import_state;
}

static void default_tabs(void)
{
    WsImportState* st = ws.st;
    for (uint8_t i = 0; i < WS_TAB_COLUMNS; ++i) {
        st->tab_columns[i] = i < WS_DEFAULT_TABS ? (uint16_t)((i + 1) * WS_TAB_STEP) : 0xFFFF;
        st->tab_kinds[i] = i < WS_DEFAULT_TABS ? 0 : WS_TAB_END;
    }
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    WsImportState* st = ws.st;
    if (!ws.in.block) {
        if (!st->started) {
            if (const char* looks_like = ws_foreign_signature(cc)) return refuse(cc, ST_BAD_FORMAT, looks_like);
            if (st->refusal) return refuse(cc, ST_BAD_FORMAT, st->refusal);
        }
        Status opened = br_open(&ws.in, cc->services, cc->input);
        if (status_low(opened) != ST_OK) return opened;
    }
    st->line_flags = WSL_LINE_START;
    if (!st->started && st->status == ST_OK) {
        st->started = 1;
        ws_data()[0] = PAGENUM_BOTTOM_CENTER;
        ws_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 0);
        ws.sv->copy_memory(ws_data(), DEFAULT_PATTERN, 24);
        ws_data()[64] = 0xFE;
        ws_emit(TK_GROUP_DEF, TK_DEF_PARANUM, 0);
        default_tabs();
    }
    ws_convert(WS_UNTIL_END, 0);
    ws_flush_text();
    return st->status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    if (ws.st->status == ST_OK || ws.st->status == ST_END_OF_INPUT) ws_flush_text();
    br_close(&ws.in);
    void* block = cc->import_state;
    Status s = ws.sv->release(&block);
    cc->import_state = nullptr;
    return s;
}

// Why a file lacks the version record of the variant asked for: empty, cut short, another version's
// (with the code that reads it), or no version record at all.
static const char* version_refusal(const uint8_t* head, uint16_t got)
{
    if (got == 0) return "the file is empty";
    if (head[0] != WS_RECORD) return "no version record at its start (files of format codes 30 to 33 have none)";
    if (got < 5) return "it ends inside its version record";
    switch (ws_level_of_version(head[4])) {
    case WS_LEVEL_5: return "a WordStar 5 file: read it with format code 34";
    case WS_LEVEL_55: return "a WordStar 5.5 file: read it with format code 35";
    case WS_LEVEL_6: return "a WordStar 6 file: read it with format code 36";
    case WS_LEVEL_7: return "a WordStar 7 file: read it with format code 37";
    default: return "its version record names no WordStar version";
    }
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    ws.in = BufferedReader();
    void* block = nullptr;
    Status s = sv->allocate(&block, sizeof(WsImportState));
    if (status_low(s) != ST_OK) return s;
    cc->import_state = block;
    bind(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    WsImportState* st = ws.st;
    st->status = ST_OK;
    st->dirty = TOKEN_BUFFER_SIZE;  // the first put clears the whole buffer, whatever it held
    uint8_t head[5] = {0, 0, 0, 0, 0};
    uint16_t got = 0;
    for (got = 0; got < 5; ++got)
        if (status_low(sv->read_byte(cc->input, &head[got])) != ST_OK) break;
    for (uint16_t i = 0; i < got; ++i) {
        uint8_t b;
        sv->unread_byte(cc->input, &b);
    }
    if (got < 5) sv->seek(cc->input, 0, FILE_READ);
    uint16_t format = cc->import_driver->format_code;
    st->ws_level = ws_level_of(format);
    if (st->ws_level == 0) {
        st->refusal = "the format code asked for is not one of WordStar's (30 to 37)";
    } else if (st->ws_level >= WS_LEVEL_5 && (got < 5 || head[4] != ws_version_byte(st->ws_level))) {
        st->refusal = version_refusal(head, got);
    }
    if (st->refusal) st->status = ST_BAD_FORMAT;
    st->page_length = 66;
    st->page_offset = 8;
    st->paper_width = 85;
    st->left_margin = st->ws_level == WS_LEVEL_CLASSIC ? 1 : 2;
    st->right_distance = 10;
    st->top_margin = 3;
    st->bottom_margin = 8;
    st->page_number_position = PAGENUM_BOTTOM_CENTER;
    st->header_margin = 2;
    st->footer_margin = 2;
    return ST_OK;
}
