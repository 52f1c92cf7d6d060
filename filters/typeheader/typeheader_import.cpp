// typeheader_import.cpp - TYPE-header import: entry point, the 1025-byte header with its page
// layout, tab set, header and footer, and the attribute and tab-set emitters the body shares.
#include "typeheader_import.h"

#include <string.h>

#include "foreign_signature.h"
#include "refusal.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* thi_cc;

static const SmallInputConfig THI_KIT = {
    (uint16_t)offsetof(ThImportState, kit), 8, SIK_WORD_SERVICE_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    thi_cc = cc;
    small_input_bind(cc, &THI_KIT);
}

// Read afresh each time: a nested conversion during a put may move the state block.
ThImportState* thi(void) { return (ThImportState*)thi_cc->import_state; }
bool thi_ok(void) { return thi()->kit.read_status == ST_OK; }

uint16_t thi_columns(uint32_t columns)
{
    uint32_t v = columns * TH_COLUMN;
    return v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
}

// The writer puts the right margin column 3 columns further right than the margin it was given;
// those 3 columns are taken back here, so a document keeps its margins through a round trip.
enum : uint16_t { WRITER_RIGHT_SHIFT = 3 };

uint16_t thi_right_margin(uint16_t column)
{
    uint32_t used = column > WRITER_RIGHT_SHIFT ? thi_columns(column - WRITER_RIGHT_SHIFT) : 0;
    uint16_t width = thi()->page_width;
    return used >= width ? (uint16_t)0 : (uint16_t)(width - used);
}

void thi_put(uint8_t code, uint8_t sub_code)
{
    flush_text();
    emit_token(code, sub_code);
}

// A fixed record: the run before it goes out first, and the bytes it fills are cleared after the put.
static uint8_t* fixed(uint16_t bytes)
{
    flush_text();
    if (thi()->kit.clear_size < bytes) thi()->kit.clear_size = bytes;
    return thi_cc->token->data;
}

void thi_text(uint8_t byte)
{
    thi()->flags |= THI_LINE_CONTENT;
    if (byte == '-') {
        thi_put(TK_HYPHEN, 0);
        return;
    }
    append_text(byte);
}

// ---- attributes and tab set -------------------------------------------------------------------

static const uint8_t k_attr_numbers[5] = {ATTR_UNDERLINE, ATTR_BOLD, ATTR_ITALIC, ATTR_SUPERSCRIPT, ATTR_SUBSCRIPT};

void thi_apply_attributes(uint8_t bits)
{
    if (((thi()->attrs >> 1) & TH_ATTR_BITS) == bits) return;  // the attributes on are the ones wanted
    for (int n = 0; n < 5 && thi_ok(); n++) {
        uint8_t on_bit = (uint8_t)(0x02 << n);
        bool want = (bits >> n) & 1, on = (thi()->attrs & on_bit) != 0;
        if (want && !on) {
            flush_text();
            emit_attribute_on(k_attr_numbers[n]);
            thi()->attrs |= (uint8_t)(on_bit | THI_ATTR_TURNED_ON);
        } else if (!want && on) {
            flush_text();
            emit_attribute_off(k_attr_numbers[n]);
            thi()->attrs &= (uint8_t)~on_bit;
        }
    }
}

void thi_all_attributes_off(void)
{
    thi()->attrs &= (uint8_t)~THI_ATTR_TURNED_ON;
    for (int n = 0; n < 5 && thi_ok(); n++) {
        uint8_t on_bit = (uint8_t)(0x02 << n);
        if (!(thi()->attrs & on_bit)) continue;
        flush_text();
        emit_attribute_off(k_attr_numbers[n]);
        thi()->attrs &= (uint8_t)~on_bit;
    }
}

void thi_emit_tab_set(void)
{
    ThImportState* s = thi();
    if (!memcmp(s->positions, s->sent_positions, sizeof s->positions) && !memcmp(s->kinds, s->sent_kinds, sizeof s->kinds))
        return;
    memcpy(s->sent_positions, s->positions, sizeof s->positions);
    memcpy(s->sent_kinds, s->kinds, sizeof s->kinds);
    TabSetRecord* r = (TabSetRecord*)fixed(sizeof(TabSetRecord) + 2);
    memcpy(r->pos, s->positions, sizeof r->pos);
    memcpy(r->kind, s->kinds, sizeof r->kind);
    r->base = thi_columns(s->left_column);
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
}

// ---- header -----------------------------------------------------------------------------------

static uint16_t lines(uint16_t count, uint16_t fallback)
{
    if (count == 0) return fallback;
    uint32_t v = (uint32_t)count * TH_LINE;
    return v > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)v;
}

// One text field: a length byte and `room` bytes, of which the first `length` (at most `room`) count.
static uint8_t read_field(uint8_t* to, uint8_t room)
{
    uint8_t length = get_byte();
    if (length > room) length = room;
    for (uint8_t i = 0; i < room; i++) {
        uint8_t b = get_byte();
        if (i < length) to[i] = b;
    }
    return length;
}

// Two lines joined by a byte 10; the rest of the buffer stays zero. Returns whether any text came.
static bool read_hf(uint8_t* text, uint8_t second_room)
{
    uint8_t k = read_field(text, TH_LINE1_CHARS);
    uint8_t line2[TH_LINE2_CHARS + 1];
    memset(line2, 0, sizeof line2);
    uint8_t m = read_field(line2, second_room);
    if (m > TH_LINE2_CHARS) m = TH_LINE2_CHARS;  // the footer's field also spans the version length byte
    // The second line follows a line break; a header of one line has none after it.
    if (m) {
        text[k] = 10;
        memcpy(text + k + 1, line2, m);
    }
    if (k + m == 0) memset(text, 0, THI_HF_TEXT);
    return k + m >= 1;
}

// Reads the header up to the body; returns 0, or the status that refuses the file. Puts nothing.
static Status read_header(void)
{
    ThImportState* s = thi();
    const PageDefaults* pd = thi_cc->defaults && thi_cc->defaults->page_defaults ? thi_cc->defaults->page_defaults : nullptr;
    uint16_t page = read_word(), top = read_word(), bottom = read_word();
    s = thi();
    s->page_height = lines(page, pd ? pd->page_height : 13200);
    s->top_margin = lines(top, pd ? pd->top_margin : 1200);
    s->bottom_margin = lines(bottom, pd ? pd->bottom_margin : 1200);
    skip_input(4);
    s->left_column = read_word();
    s->right_column = read_word();
    uint16_t tabs = read_word();
    skip_input(2 * TH_TAB_AREA);
    for (uint16_t i = 0; i < TH_TAB_AREA; i++) {
        uint16_t column = read_word();
        if (i < tabs && i < TH_STOPS) thi()->positions[i] = thi_columns(column);  // left stops
    }
    if (read_hf(thi()->header_text, TH_LINE2_CHARS)) thi()->flags |= THI_HEADER;
    if (read_hf(thi()->footer_text, TH_LINE2_CHARS + 1)) thi()->flags |= THI_FOOTER;
    uint8_t marker[4];
    for (uint8_t& b : marker) b = get_byte();
    if (!thi_ok()) return refuse_header(thi_cc, "it ends inside its 1025-byte header");
    if (memcmp(marker, "TYPE", 4) != 0) return refuse_header(thi_cc, "its header lacks the TYPE mark");
    skip_input(177);
    s = thi();
    s->header_align = read_word();
    s->footer_align = read_word();
    skip_input(2);
    s->header_attrs = read_word();
    s->footer_attrs = read_word();
    skip_input(4);
    uint8_t protection = get_byte();
    if (!thi_ok()) return refuse_header(thi_cc, "it ends inside its 1025-byte header");
    if (protection) return refuse(thi_cc, ST_PROTECTED, "the document is protected");
    skip_input(126);
    s = thi();
    s->header_left = get_byte();
    s->header_right = get_byte();
    s->footer_left = get_byte();
    s->footer_right = get_byte();
    skip_input(58);
    // The end of the file inside the header: not a TYPE-header document.
    if (!thi_ok()) return refuse_header(thi_cc, "it ends inside its 1025-byte header");
    return ST_OK;
}

static uint16_t page_width_for(uint16_t right_column)
{
    uint32_t w = (uint32_t)right_column * TH_COLUMN;
    if (w <= 10200) return 10200;
    if (w <= 13200) return 13200;
    if (w <= 16800) return 16800;
    if (w <= 20400) return 20400;
    w += 1200;
    return w > 0xFFFF ? (uint16_t)0xFFFF : (uint16_t)w;
}

static void emit_page_layout(void)
{
    ThImportState* s = thi();
    s->page_width = page_width_for(s->right_column);
    if (s->page_width != 10200 || s->page_height != 13200) emit_page_size(s->page_height, s->page_width);
    s = thi();
    emit_lr_margins(thi_columns(s->left_column), thi_right_margin(s->right_column));
    s = thi();
    if (s->top_margin != 1200 || s->bottom_margin != 1200) emit_tb_margins(s->top_margin, s->bottom_margin);
    thi_emit_tab_set();
}

// A header or footer from its captured text. The state is read afresh: puts may move it.
static void emit_hf(uint8_t sub_code, bool footer)
{
    HeaderFooterRecord* r = (HeaderFooterRecord*)fixed(sizeof(HeaderFooterRecord));
    r->occurrence = HF_EVERY_PAGE;
    emit_token(TK_GROUP_HF, sub_code);
    ThImportState* s = thi();
    uint16_t left = footer ? s->footer_left : s->header_left, right = footer ? s->footer_right : s->header_right;
    if (left || right) {
        uint16_t width = s->page_width, used = thi_columns(right);
        emit_lr_margins(thi_columns(left), used >= width ? (uint16_t)0 : (uint16_t)(width - used));
    }
    uint16_t align = footer ? thi()->footer_align : thi()->header_align;
    emit_justification(align == 0 ? JUSTIFY_CENTER : align == 2 ? JUSTIFY_RIGHT : JUSTIFY_LEFT);
    thi_apply_attributes((uint8_t)((footer ? thi()->footer_attrs : thi()->header_attrs) & TH_ATTR_BITS));
    for (uint16_t i = 0; i < THI_HF_TEXT && thi_ok();) {
        const uint8_t* text = footer ? thi()->footer_text : thi()->header_text;
        uint8_t b = text[i];
        if (b == 0) break;
        if (b == '*' && i + 1 < THI_HF_TEXT && text[i + 1] >= '1' && text[i + 1] <= '9') {
            thi_put(TK_PAGE_NUMBER, 0);
            i += (i + 2 < THI_HF_TEXT && text[i + 2] == '*') ? 3 : 4;
            continue;
        }
        if (b == 10) thi_put(TK_HARD_RETURN, 0);
        else if (b >= ' ' && b < 0x80) thi_text(b);
        else if (b >= 0x80) {
            flush_text();
            emit_char(b);
        }
        i++;
    }
    flush_text();
    thi_all_attributes_off();
    if (thi_ok()) emit_token(TK_GROUP_HF, sub_code);
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    Status st = read_header();
    if (st) return st;
    emit_page_layout();
    if (thi_ok() && (thi()->flags & THI_HEADER)) emit_hf(TK_HF_HEADER_A, false);
    if (thi_ok() && (thi()->flags & THI_FOOTER)) emit_hf(TK_HF_FOOTER_A, true);
    thi()->flags &= (uint8_t)~THI_LINE_CONTENT;
    if (thi_ok()) thi_read_body();
    return thi()->kit.read_status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    return finish_import(cc);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = small_import_begin(cc, sizeof(ThImportState), convert_document, finish, bind);
    if (st) return st;
    ThImportState* s = thi();
    s->line_state = THI_NO_END;
    memset(s->positions, 0xFF, sizeof s->positions);
    memset(s->sent_positions, 0xFF, sizeof s->sent_positions);
    return ST_OK;
}
