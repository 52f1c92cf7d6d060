// dotline_import.cpp - double-dot command-line import: entry point, the layout trailer check and its
// records, the line reader and the layout switches. The text of the lines is in dotline_import_text.cpp.
#include "dotline_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "token_records.h"
#include "tokens.h"

// Checks that the input ends in a layout trailer, loads its records, then rewinds so the text can
// be converted from the start. Setup allocates the state and fills in the defaults before any of
// this runs. The text is served from one line buffer, filled by read_line and consumed through
// dti_get and dti_unget. A layout switch compares the chosen record with the values last sent and
// emits tokens for the differences. All of it shares the state behind dti_cc, so bind has to come
// before any other call.
ConvControl* dti_cc;

static const SmallInputConfig DTI_KIT = {
    (uint16_t)offsetof(DotImportState, kit), 5, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    dti_cc = cc;
    small_input_bind(cc, &DTI_KIT);
}

DotImportState* dti(void) { return (DotImportState*)dti_cc->import_state; }
bool dti_ok(void) { return dti()->kit.read_status == ST_OK; }

// Returns the token's data area to fill. Pending text is flushed first, so it stays ahead of the
// new token, and clear_size is raised to cover the record but never lowered here. Fill the area,
// then call dti_put.
uint8_t* dti_data(uint16_t bytes)
{
    flush_text();
    if (dti()->kit.clear_size < bytes) dti()->kit.clear_size = bytes;
    return dti_cc->token->data;
}

void dti_put(uint8_t code, uint8_t sub_code)
{
    flush_text();
    emit_token(code, sub_code);
}

// May return null, so each caller has its own fallback values.
static const PageDefaults* page_defaults(void)
{
    const DefaultsHolder* d = dti_cc->defaults;
    return d ? d->page_defaults : nullptr;
}

// ---- lines ----------------------------------------------------------------------------------

// Bytes that end a line or need more than a copy into it.
struct DotByteSet {
    bool in[256];
};
// Built at compile time for the byte-wise search. It must name the same four bytes as the vector
// compares in before_line_byte, or the two paths would stop at different places.
static constexpr DotByteSet line_bytes(void)
{
    DotByteSet set{};
    set.in[DOT_CR] = set.in[DOT_LF] = set.in[DOT_END] = set.in[DOT_CENTER] = true;
    return set;
}
static constexpr DotByteSet DOT_LINE_BYTES = line_bytes();

// The number of bytes at the start of p[0..n) before the first that ends a line or needs more than
// a copy: sixteen at a time where the processor has the vector compares, then byte by byte.
static uint32_t before_line_byte(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(DOT_CR), lf = _mm_set1_epi8(DOT_LF), end = _mm_set1_epi8(DOT_END),
                  centre = _mm_set1_epi8(DOT_CENTER);
    // Loads a block only when all 16 bytes lie inside n; the shorter rest goes to the table loop.
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, end), _mm_cmpeq_epi8(x, centre)));
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        // The lowest set bit is the first match: a mask of 0x0120 gives offset 5. With no match
        // anywhere the function returns n.
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
        k += 16;
    }
#endif
    while (k < n && !DOT_LINE_BYTES.in[p[k]]) k++;
    return k;
}

// Bytes up to and including LF (CR LF kept as LF) or 0x1A, at most the buffer.
static void read_line(void)
{
    DotImportState* st = dti();
    st->line_pos = 0;
    st->line_length = 0;
    // A line longer than the buffer is returned without its LF, and the next call carries on from
    // there. Each byte-wise pass stores one byte, so this test also guards those writes.
    while (st->line_length < DOT_LINE_SIZE) {
        // The bytes the reader holds are copied up to the line end without a call each; a CR is
        // left to the byte-wise path below.
        SmallInputState* k = &st->kit;
        uint32_t off = k->position - k->buffer_start;
        // The direct copy needs an open buffer, no read error and unread bytes; otherwise get_byte
        // below takes over.
        if ((k->buffer_flags & SIB_OPEN) && !k->read_status && off < k->buffer_fill) {
            const uint8_t* p = k->buffer + off;
            uint32_t n = k->buffer_fill - off;
            uint32_t room = (uint32_t)(DOT_LINE_SIZE - st->line_length);
            if (n > room) n = room;
            uint32_t i = 0;
            bool ended = false;
            while ((i += before_line_byte(p + i, n - i)) < n) {
                uint8_t b = p[i];
                // i stays on the CR, so the bytes before it are copied and get_byte then reads the
                // CR itself.
                if (b == DOT_CR) break;
                ++i;
                if (b == DOT_CENTER) {
                    // The mark stays in the line as well; the flag lets the centring be known
                    // before the text is reached.
                    st->line_bits |= DTI_CENTER_DUE;
                    continue;
                }
                ended = true;  // LF or the end mark, kept in the line
                break;
            }
            memcpy(st->line + st->line_length, p, i);
            st->line_length = (uint16_t)(st->line_length + i);
            k->position += i;
            if (i) k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
            if (ended) return;
            // Either the line is full and the loop ends, or the next pass finds nothing held and
            // goes through get_byte.
            if (i == n) continue;  // all held bytes taken, or the line is full
        }
        uint8_t b = get_byte();
        st = dti();
        if (!dti_ok()) return;
        if (b == DOT_CR) {
            // CR LF is stored as a single LF: "AB" CR LF becomes three bytes. A CR followed by
            // anything else is kept, and the byte after it is put back.
            uint8_t n = get_byte();
            st = dti();
            if (dti_ok() && n == DOT_LF) {
                st->line[st->line_length++] = DOT_LF;
                return;
            }
            // With a CR as the last byte the look-ahead runs into the end of input. The status is
            // reset so that the CR is still delivered; the next read meets the end again.
            if (dti_ok()) unget_byte();
            else if (st->kit.read_status == ST_END_OF_INPUT) st->kit.read_status = ST_OK;  // the file's last byte
            st = dti();
            st->line[st->line_length++] = DOT_CR;
            continue;
        }
        if (b == DOT_CENTER) st->line_bits |= DTI_CENTER_DUE;
        st->line[st->line_length++] = b;
        if (b == DOT_LF || b == DOT_END) return;
    }
}

// Returns 0 at the end or on an error, but 0 can also be a data byte, so callers need dti_ok to
// tell them apart. Bytes already in the line are served before a failed status is looked at.
uint8_t dti_get(void)
{
    DotImportState* st = dti();
    if (st->line_pos >= st->line_length) {
        if (!dti_ok()) return 0;
        read_line();
        st = dti();
        if (st->line_length == 0) {
            if (dti_ok()) st->kit.read_status = ST_END_OF_INPUT;
            return 0;
        }
    }
    return st->line[st->line_pos++];
}

// Steps back within the current line only; at its start nothing happens, because the previous line
// has been overwritten.
void dti_unget(void)
{
    if (dti()->line_pos > 0) dti()->line_pos--;
}

bool dti_line_left(void) { return dti()->line_pos < dti()->line_length; }

// Drops the rest of the current line and reads the next, except that a line closed by the end mark
// is never passed.
void dti_next_line(void)
{
    DotImportState* st = dti();
    bool ended = st->line_length > 0 && st->line[st->line_length - 1] == DOT_END;
    st->line_pos = st->line_length;
    if (ended) {
        // The end mark stays for the main loop to see.
        st->line_pos = (uint16_t)(st->line_length - 1);
        return;
    }
    if (dti_ok()) read_line();
}

// ---- layouts --------------------------------------------------------------------------------

static uint16_t rounded_page_width(uint32_t right)
{
    static const uint16_t WIDTHS[] = {10200, 13200, 16800, 20400};
    for (uint16_t w : WIDTHS)
        if (right <= w) return w;
    right += 1200;
    return right > 0xFFFF ? 0xFFFF : (uint16_t)right;
}

void dti_put_margins(void)
{
    DotImportState* st = dti();
    // Without this clamp the subtraction below would wrap for text that ends past the page. A page
    // of 13200 with text to 12000 leaves a bottom margin of 1200.
    if (st->text_end > st->page_length) st->text_end = st->page_length;
    emit_tb_margins(st->top_margin, (uint16_t)(st->page_length - st->text_end));
}

// Layout numbers count from 1, and a number outside the loaded records changes nothing. Each group
// of settings is sent only when it differs from what was last sent, which is noted at the same
// time.
void dti_apply_layout(uint8_t number)
{
    DotImportState* st = dti();
    if (number < 1 || number > st->layout_count) return;
    st->current_layout = number;
    const DotLayout* l = &st->layouts[number - 1];
    if (l->left_margin != st->left_margin || l->right_edge != st->right_edge) {
        st->right_edge = l->right_edge;
        // The page size has to go out before the margins, as the right margin is measured from the
        // new width: an edge at 15000 widens the page to 16800 and leaves 1800.
        uint16_t width = rounded_page_width(l->right_edge);
        if (width != st->page_width) {
            st->page_width = width;
            emit_page_size(dti()->page_length, width);
        }
        st = dti();
        l = &st->layouts[number - 1];
        st->left_margin = l->left_margin;
        emit_lr_margins(st->left_margin, (uint16_t)(st->page_width > st->right_edge ? st->page_width - st->right_edge : 0));
    }
    st = dti();
    l = &st->layouts[number - 1];
    if (l->line_height != st->sent_line_height) {
        st->sent_line_height = l->line_height;
        emit_line_height(l->line_height);
    }
    st = dti();
    l = &st->layouts[number - 1];
    if (l->spacing != st->sent_spacing) {
        st->sent_spacing = l->spacing;
        emit_line_spacing(l->spacing);
    }
    st = dti();
    l = &st->layouts[number - 1];
    if (l->zone != st->sent_zone) {
        st->sent_zone = l->zone;
        HyphZoneRecord* z = (HyphZoneRecord*)dti_data(sizeof(HyphZoneRecord));
        // The zone is read again through dti() because dti_data has flushed text since l was set.
        z->left_zone = dti()->layouts[number - 1].zone;
        dti_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE);
    }
    st = dti();
    l = &st->layouts[number - 1];
    // Stops and kinds travel in one record, so a change in either sends both.
    if (memcmp(l->tabs, st->sent_tabs, sizeof st->sent_tabs) || memcmp(l->tab_kinds, st->sent_tab_kinds, 20)) {
        memcpy(st->sent_tabs, l->tabs, sizeof st->sent_tabs);
        memcpy(st->sent_tab_kinds, l->tab_kinds, 20);
        TabSetRecord* r = (TabSetRecord*)dti_data(sizeof(TabSetRecord));
        memcpy(r->pos, dti()->sent_tabs, sizeof r->pos);
        memcpy(r->kind, dti()->sent_tab_kinds, sizeof r->kind);
        r->base = TABSET_ABSOLUTE;
        dti_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
    }
    st = dti();
    l = &st->layouts[number - 1];
    if (l->justification != st->sent_justification) {
        st->sent_justification = l->justification;
        emit_justification(l->justification);
    }
}

// ---- the trailer ----------------------------------------------------------------------------

static uint8_t byte_at_record(void) { return get_byte(); }

// The count is passed on as a signed 16-bit value, so n must stay below 32768; the largest used
// here is 128.
static void skip(uint16_t n) { skip_input((int16_t)n); }

// The ruler of a record: stops, margins, the hyphenation zone.
static void read_ruler(DotLayout* out, uint16_t length)
{
    uint16_t stops = 0;
    bool left_seen = false;
    int32_t zone_at = -1;
    for (uint16_t k = 0; k < length && dti_ok(); k++) {
        uint8_t b = get_byte();
        if (!dti_ok()) return;
        DotImportState* st = dti();
        uint32_t h32 = st->ruler_start + (uint32_t)k * DOT_COLUMN;
        // The byte has to be read all the same, or the rest of the record would be taken from the
        // wrong place.
        if (h32 > 0x7FFF) continue;  // past any page: read and dropped
        uint16_t h = (uint16_t)h32;
        switch (b) {
        case DOT_RULER_OUTDENT:
        case DOT_RULER_TAB:
        case DOT_RULER_DECIMAL:
            if (stops >= DOT_MAX_TABS) break;
            if (b == DOT_RULER_OUTDENT && !left_seen) out->outdent = 1;
            // Two kinds share a byte with even stops in the high nibble: decimal stop 0 sets 0x30
            // and stop 1 sets 0x03 in tab_kinds[0].
            if (b == DOT_RULER_DECIMAL) out->tab_kinds[stops / 2] |= (uint8_t)((stops & 1) ? 3 : 0x30);
            out->tabs[stops++] = h;
            break;
        case DOT_RULER_RIGHT:
            out->right_edge = h;
            // The zone mark has to come before the right margin to count. Five columns between
            // them give (600 - 1) / 30 = 19.
            if (zone_at >= 0 && h > zone_at) out->zone = (uint8_t)((h - zone_at - 1) / 30);
            break;
        case DOT_RULER_ZONE: zone_at = h; break;
        case DOT_RULER_LEFT:
            out->left_margin = h;
            left_seen = true;
            break;
        default: break;
        }
    }
}

// Reads the text to its end mark, checks the trailer and loads the layout records.
static Status check_header(void)
{
    for (;;) {
        // The loop goes on until the byte read is the end mark itself; input that runs out first
        // is a bad format.
        skip_held_until(DOT_END);
        uint8_t b = get_byte();
        if (!dti_ok()) return ST_BAD_FORMAT;
        if (b == DOT_END) break;
    }
    // Holds the second end mark, the word at 1 to 6 and the digits at 8 to 10. The blank at 7 and
    // the CR LF at the end are read but not compared.
    uint8_t mark[13];
    for (uint8_t& b : mark) b = get_byte();
    if (!dti_ok() || mark[0] != DOT_END || memcmp(mark + 1, DOT_TRAILER_WORD, 6) != 0 ||
        memcmp(mark + 8, DOT_TRAILER_DIGITS, 3) != 0)
        return ST_BAD_FORMAT;
    uint32_t start = 0;
    uint16_t index = tell_input(&start);
    uint32_t pos = start + index;
    // Position 200 skips 56 bytes to 256, while a position already on a multiple of 128 skips a
    // whole block, as the writer fills one there.
    skip((uint16_t)(DOT_BLOCK - pos % DOT_BLOCK));
    // Passes the size word and the byte after it; the layout count comes next.
    skip(3);
    uint8_t count = get_byte();
    if (!dti_ok()) return ST_BAD_FORMAT;
    if (count > DOT_MAX_LAYOUTS) count = DOT_MAX_LAYOUTS;
    const PageDefaults* pd = page_defaults();
    for (uint8_t i = 0; i < count && dti_ok(); i++) {
        DotImportState* st = dti();
        DotLayout* l = &st->layouts[i];
        // The ruler fills stops from the front, so the unused ones must already hold the no-stop
        // value.
        for (uint16_t& t : l->tabs) t = TABSET_NO_STOP;
        l->left_margin = st->left_margin;
        l->right_edge = st->right_edge;
        skip(5);
        uint8_t b = byte_at_record();
        // Page length, ruler start and top and bottom margins come from the first record alone;
        // later records add just their own layout settings.
        if (i == 0) {
            uint32_t length = b ? (uint32_t)b * DOT_LINE : (pd ? pd->page_height : 13200u);
            dti()->page_length = length > 0xFFFF ? 0xFFFF : (uint16_t)length;
            if (dti_ok() && dti()->page_length != 13200) emit_page_size(dti()->page_length, dti()->page_width);
        }
        b = byte_at_record();
        // 6 lines per inch give 200, and a 0 is read as 6.
        dti()->layouts[i].line_height = (uint16_t)(1200 / (b ? b : 6));
        b = byte_at_record();
        // The byte is the spacing minus 1 in units of 256: 0 gives 256, 1 gives 512.
        dti()->layouts[i].spacing = (uint16_t)(b * 256 + 256);
        skip(3);
        b = byte_at_record();
        if (i == 0) dti()->ruler_start = (uint16_t)(b * DOT_COLUMN);
        skip(11);
        // Separate initialisers run from left to right, so the first text line is read before the
        // last.
        uint8_t first = byte_at_record(), last = byte_at_record();
        if (i == 0 && dti_ok()) {
            st = dti();
            // A first line of 7 gives 7 * 200 - 200 = 1200; 0 would go negative and is taken as no
            // margin.
            st->top_margin = first ? (uint16_t)(first * DOT_LINE - DOT_LINE) : 0;
            st->text_end = (uint16_t)(last * DOT_LINE);
            if (st->top_margin != 1200 || st->text_end != 10800) dti_put_margins();
        }
        skip(6);
        b = byte_at_record();
        dti()->layouts[i].justification = b ? 1 : 0;
        skip(6);
        uint16_t length = read_word();
        // A record that breaks off before its ruler length is not counted; one that ends in the
        // ruler or after it is.
        if (!dti_ok()) break;
        read_ruler(&dti()->layouts[i], length);
        // The 22 bytes after the ruler bring a record with a 250-byte ruler to 312, where the next
        // one starts.
        skip(22);
        if (dti_ok() || dti()->kit.read_status == ST_END_OF_INPUT) dti()->layout_count = (uint8_t)(i + 1);
    }
    // A record cut short by the end of the file still counts as far as it was read.
    if (dti()->kit.read_status == ST_END_OF_INPUT) dti()->kit.read_status = ST_OK;
    if (!dti_ok()) return dti()->kit.read_status;
    // Goes back to the first byte, since the search for the trailer has read past all the text.
    seek_input(0, 0);
    return ST_OK;
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    Status st = check_header();
    if (st) return st;
    return dti_convert();
}

// Allocation comes first, as bind and the kit's setup lead to the state that dti() returns. On
// failure nothing after it is touched.
XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status st = status_low(sv->allocate(&cc->import_state, sizeof(DotImportState)));
    if (st) return st;
    bind(cc);
    small_input_init();
    DotImportState* s = dti();
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    s->line_bits = DTI_PARAGRAPH | DTI_LINE_START;
    // These count as already sent, so a layout with 6 lines per inch and single spacing emits
    // neither token.
    s->sent_zone = 28;
    s->sent_line_height = 200;
    s->sent_spacing = 256;
    for (uint16_t& t : s->sent_tabs) t = TABSET_NO_STOP;
    const PageDefaults* pd = page_defaults();
    uint16_t width = pd ? pd->page_width : (uint16_t)10200;
    s->left_margin = pd ? pd->left_margin : (uint16_t)1200;
    uint16_t right = pd ? pd->right_margin : (uint16_t)1200;
    // The state keeps the right edge as a position, not a margin: 10200 less 1200 is 9000. A
    // margin as wide as the page would wrap or leave nothing, so the full width is used.
    s->right_edge = width > right ? (uint16_t)(width - right) : width;
    s->page_width = width;
    return ST_OK;
}
