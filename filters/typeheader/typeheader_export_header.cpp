// typeheader_export_header.cpp - TYPE-header export: the 1025-byte header written before the first
// body token, and the capture of header and footer text into its fields.
#include <string.h>

#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "typeheader_export.h"

// Writes the fixed 1025-byte header in one forward pass and gathers the header and footer text
// that goes into it. A running position is kept beside the output, and gaps are filled with zeros
// up to the next field's offset, so fields have to be written in ascending order. thx_open_capture
// chooses a field, thx_capture feeds it token by token, and the closing token stores its length.
// The fields reach the file only through thx_write_header, so text captured after that call is not
// written.
static void zeros_to(uint16_t offset, uint16_t* at)
{
    while (*at < offset) {
        put_byte(0);
        (*at)++;
    }
}

static void word(uint16_t value, uint16_t* at)
{
    write_word(value);
    *at += 2;
}

static void bytes(const uint8_t* p, uint16_t n, uint16_t* at)
{
    for (uint16_t i = 0; i < n; i++) put_byte(p[i]);
    *at += n;
}

void thx_write_header(void)
{
    ThExportState* s = thx();
    // The pending ruler comes into force here, which is how margins and tabs sent before the first
    // text get into both the header and the first ruler.
    s->ruler = s->pending;
    const ThRuler& r = s->ruler;
    uint16_t at = 0;
    word(s->page_height, &at);
    word(s->top_margin, &at);
    word(s->bottom_margin, &at);
    word(8, &at);   // line count and body length, patched at the end
    word(64, &at);
    word(r.left_margin, &at);
    int32_t right = (int32_t)s->page_width - r.right_margin;
    word((uint16_t)(right < 1 ? 1 : right > 0xFF ? 0xFF : right), &at);
    uint8_t k = r.left_count;
    word(k, &at);
    // Each stop fills one word here and one in the column area. Twelve stops take bytes 16 to 39,
    // and zeros run on to 172.
    for (uint8_t i = 0; i < k; i++) word(TH_TAB_WIDTH, &at);
    zeros_to(TH_TAB_COLUMNS, &at);
    for (uint8_t i = 0; i < k; i++) word(thx()->ruler.left[i], &at);
    zeros_to(TH_HEADER_1, &at);
    s = thx();
    uint8_t fields[sizeof s->header_1 + sizeof s->header_2 + sizeof s->footer_1 + sizeof s->footer_2];
    // One copy takes all four fields, so they must stay adjacent and in this order in the packed
    // state block. Their sizes 74 + 82 + 74 + 82 make 312, which leads from offset 328 exactly to
    // the version mark at 640.
    memcpy(fields, s->header_1, sizeof fields);
    bytes(fields, sizeof fields, &at);
    static const uint8_t VERSION_3[] = {TH_VERSION_LENGTH, 'T', 'Y', 'P', 'E', ' ', '3', 0, 4, '2', '.', '0', '0'};
    static const uint8_t VERSION_4[] = {TH_VERSION_LENGTH, 'T', 'Y', 'P', 'E', ' ', '4', 0, 4, '2', '.', '0', '0'};
    // The size of one array serves for both, so the two must keep the same length.
    bytes(thx_cc->export_driver->format_code == FMT_TYPEHDR_3 ? VERSION_3 : VERSION_4, sizeof VERSION_3, &at);
    zeros_to(TH_HEADER_ALIGN, &at);
    s = thx();
    // The middle word fills the gap between the alignments and the attributes, at offset 826.
    uint16_t align[5] = {s->header_align, s->footer_align, 0, s->header_attrs, s->footer_attrs};
    for (uint16_t v : align) word(v, &at);
    zeros_to(902, &at);
    word(1, &at);
    word(0x3101, &at);
    zeros_to(TH_HF_MARGINS, &at);
    s = thx();
    uint8_t margins[4] = {(uint8_t)s->header_left, (uint8_t)s->header_right, (uint8_t)s->footer_left,
                          (uint8_t)s->footer_right};
    bytes(margins, 4, &at);
    zeros_to(TH_BODY_MARK, &at);
    // This byte completes the 1025; what follows is already body.
    put_byte(12);
    thx_write_empty_record();
    thx_write_ruler();
    thx()->flags |= THX_HEADER_WRITTEN;
    // Leaves a line open, so the token that brought the header out can write into it.
    thx_open_line();
}

// ---- capture ----------------------------------------------------------------------------------

static uint8_t* field(uint8_t which)
{
    // Discarded text has a buffer of its own, so the capture code can store bytes without asking
    // whether they are wanted.
    ThExportState* s = thx();
    switch (which) {
    case THX_HEADER_1: return s->header_1;
    case THX_HEADER_2: return s->header_2;
    case THX_FOOTER_1: return s->footer_1;
    case THX_FOOTER_2: return s->footer_2;
    default: return s->discard;
    }
}

static bool footer(void) { return thx()->selector >= TK_HF_FOOTER_A; }

void thx_open_capture(uint8_t sub_code)
{
    ThExportState* s = thx();
    s->selector = sub_code;
    uint8_t first = sub_code >= TK_HF_FOOTER_A ? THX_FOOTER_1 : THX_HEADER_1;
    uint8_t which = THX_DISCARD;
    if (thx_cc->token->data[0] != 0) {
        if (field(first)[0] == 0) which = first;
        else if (field((uint8_t)(first + 1))[0] == 0) which = (uint8_t)(first + 1);
    }
    s->capture_field = which;
    s->capture_count = 1;
    s->flags |= THX_CAPTURING;
}

static void capture_byte(uint8_t b)
{
    ThExportState* s = thx();
    // The count is the index of the next byte, so 73 is the last one filled and further text is
    // dropped. The limit is the same for the longer second-line fields.
    if (s->capture_count > THX_CAPTURE_LIMIT) return;
    if (b < ' ' || b == 0x7F) b = ' ';
    field(s->capture_field)[s->capture_count++] = b;
}

static bool line_field(void) { return thx()->capture_field != THX_DISCARD; }

static void capture_line_end(void)
{
    ThExportState* s = thx();
    // An empty line uses up no field. After "ab" the count is 3, so length 2 is stored and the
    // text moves to the second line, or from there to the discard buffer.
    if (line_field() && s->capture_count > 1) {
        field(s->capture_field)[0] = (uint8_t)(s->capture_count - 1);
        bool second = s->capture_field == THX_HEADER_2 || s->capture_field == THX_FOOTER_2;
        s->capture_field = second ? (uint8_t)THX_DISCARD : (uint8_t)(s->capture_field + 1);
    }
    s->capture_count = 1;
}

static void capture_close(void)
{
    ThExportState* s = thx();
    // May store 0 when nothing was captured since the last line end, which leaves the field free
    // for a later header or footer.
    if (line_field()) field(s->capture_field)[0] = (uint8_t)(s->capture_count - 1);
    s->flags &= (uint8_t)~THX_CAPTURING;
}

void thx_capture(void)
{
    const TokenRecord* t = thx_cc->token;
    const uint8_t* d = t->data;
    ThExportState* s = thx();
    uint8_t code = t->code;
    // Cases that return are finished; those that break go on to the page number mark at the end.
    switch (code) {
    case TK_TEXT: {
        uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
        for (uint16_t i = 0; i < n; i++) capture_byte(d[i]);
        return;
    }
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP:
        capture_byte('-');
        return;
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP:
    case TK_SOFT_PAGE:
        return;
    case TK_PAGE_NUMBER:
    case TK_CTRL_0E:
        break;
    case TK_EXT_CHAR: {
        // The reader takes a header byte of the code page's upper half as that character.
        uint16_t c = t->data[1] ? thx_cc->services->map_char_out(thx_cc, d[1], d[0]) : d[0];
        capture_byte((uint8_t)c);
        return;
    }
    case TK_TAB: {
        uint8_t kind = (uint8_t)(d[0] & TAB_KIND_MASK);
        // The alignment holds for the whole header or footer, so the last tab decides.
        uint16_t align = kind == TAB_FLUSH_RIGHT ? 2 : kind == TAB_CENTER_MARGINS ? 0 : 1;
        if (footer()) s->footer_align = align;
        else s->header_align = align;
        return;
    }
    case TK_ATTR_ON: {
        // Assigned, not added: the last attribute turned on replaces the ones before it.
        uint16_t bits = d[0] == ATTR_ITALIC ? TH_ATTR_ITALIC
                        : (d[0] == ATTR_DOUBLE_UNDERLINE || d[0] == ATTR_UNDERLINE) ? TH_ATTR_UNDERLINE
                        : d[0] == ATTR_BOLD ? TH_ATTR_BOLD : 0;
        if (footer()) s->footer_attrs = bits;
        else s->header_attrs = bits;
        return;
    }
    case TK_GROUP_PAGEFMT:
        if (t->sub_code == TK_PAGEFMT_LR_MARGINS) {
            uint16_t left = thx_word(0) / TH_COLUMN, used = thx_word(2) / TH_COLUMN;
            // Turned into a column from the left edge: a margin of 10 on an 85-column page gives
            // 75. A margin as wide as the page gives 0 instead of wrapping.
            uint16_t right = used >= s->page_width ? (uint16_t)0 : (uint16_t)(s->page_width - used);
            if (footer()) {
                s->footer_left = left;
                s->footer_right = right;
            } else {
                s->header_left = left;
                s->header_right = right;
            }
        }
        return;
    case TK_GROUP_HF: capture_close(); return;
    case TK_GROUP_DISP:
        if (t->sub_code == TK_DISP_PAGENUM) break;
        return;
    default:
        // Control codes without a case of their own count as line ends; the rest leave no trace in
        // the text.
        if (code >= 1 && code <= 31) capture_line_end();
        return;
    }
    // A page number: "*1*".
    if (s->capture_count < THX_PAGE_MARK_LIMIT) {
        capture_byte('*');
        capture_byte('1');
        capture_byte('*');
    }
}
