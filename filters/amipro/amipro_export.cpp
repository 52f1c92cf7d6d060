// amipro_export.cpp - Ami Pro export: the body and the frame texts go to temporary streams while
// tokens arrive; the terminate callback writes the header sections, the style, the frames, the
// page layout, "[edoc]" and the body, and closes the document with '>'.
#include <string.h>

#include "amipro_format.h"
#include "conv.h"
#include "token_records.h"
#include "tokens.h"

namespace {

enum : uint8_t { TO_BODY = 0, TO_FRAMES = 1, TO_OUTPUT = 2 };

#pragma pack(push, 1)
struct AmiExportState {
    HostFile* body;
    HostFile* frames;
    uint8_t target;          // TO_ value of the stream bytes go to
    uint16_t write_status;   // first failed write
    uint8_t text_written;    // the paragraph has text
    uint8_t line_start;      // the next byte starts a line of the body
    uint8_t in_comment;
    uint8_t in_note;
    uint8_t in_hf;
    uint8_t in_box;          // a text frame is open
    uint8_t in_table;
    uint8_t skip_depth;      // watermarks, captions, hidden text: not written
    uint8_t generated;       // a generated list is not written until its end
    uint8_t toc_level;       // 1..3: the marked paragraph gets the style "TOC n"
    uint16_t anchor;         // the next frame or table number
    uint16_t table_row;
    uint16_t table_rows;
    uint16_t table_columns;
    uint8_t cell_open;
    uint16_t row_border[64];  // the current row's border word per cell
    uint8_t para_open;        // the paragraph's leading codes are written
    char align_char;          // alignment code of the paragraphs: 0 left (the style's)
    uint8_t font_set;         // a font other than the style's is in force
    char face[AMI_FACE_NAME_MAX + 1];
    int32_t size;             // twentieths of a point
    uint8_t rgb[3];
    uint16_t spacing;         // line spacing in force, 8.8 (0: single)
    uint8_t notes_seen;       // 1 footnotes, 2 endnotes
    uint8_t doc_flags;        // "[docopts]": 0x02 widow and orphan control, 0x01 kerning
    uint8_t have_summary;
    char subject[161];
    char title[68];
    char author[61];
    char typist[61];
    uint16_t language;
    uint16_t page_height, page_width, margin_left, margin_right, margin_top, margin_bottom;  // twips
    uint8_t attrs[ATTR_COUNT];
};
#pragma pack(pop)

ConvControl* g_cc;
HostServices* g_sv;
AmiExportState* g_st;

void bind(ConvControl* cc)
{
    g_cc = cc;
    g_sv = cc->services;
    g_st = (AmiExportState*)cc->export_state;
}

// ---- output -------------------------------------------------------------------------------------

void put(uint8_t b)
{
    AmiExportState* st = g_st;
    if (st->skip_depth || (st->generated && st->target != TO_OUTPUT)) return;
    HostFile* f = st->target == TO_OUTPUT ? g_cc->output : st->target == TO_FRAMES ? st->frames : st->body;
    Status s = g_sv->write_byte(f, b);
    if (status_low(s) != ST_OK && st->write_status == ST_OK) st->write_status = status_low(s);
    if (st->target == TO_BODY) st->line_start = b == '\n';
}

void put_text(const char* s)
{
    while (*s) put((uint8_t)*s++);
}

void put_number(int32_t v)
{
    char digits[12];
    int n = 0;
    bool negative = v < 0;
    uint32_t u = negative ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n < 11);
    if (negative) put('-');
    while (n) put((uint8_t)digits[--n]);
}

void value_line(int32_t v, uint8_t tabs = 1)
{
    for (uint8_t i = 0; i < tabs; ++i) put('\t');
    put_number(v);
    put_text("\r\n");
}

void text_line(const char* text, uint8_t tabs = 1)
{
    for (uint8_t i = 0; i < tabs; ++i) put('\t');
    for (; *text; ++text)
        if ((uint8_t)*text >= ' ' && (uint8_t)*text != 0x7F) put((uint8_t)*text);
    put_text("\r\n");
}

// A byte of text with the escapes that keep it text: '<' doubled, '>' and '[' as codes, a '@' that
// starts a paragraph doubled, control and high bytes as character escapes.
void put_char(uint8_t b)
{
    AmiExportState* st = g_st;
    if (b == '<') put_text("<<");
    else if (b == '>') put_text("<;>");
    else if (b == '[') put_text("<[>");
    else if (b == '@' && !st->text_written) put_text("@@");
    else if (b == '<' - 32 || b == '>' - 32)
        put(' ');  // their escapes would read as codes
    else if (b < ' ') {
        put_text("<*");
        put((uint8_t)(b + 32));
        put('>');
    } else if (b >= 0x80 && b < 0xC0) {
        put_text("</");
        put((uint8_t)(b - 64));
        put('>');
    } else if (b >= 0xC0) {
        put_text("<\\");
        put((uint8_t)(b - 128));
        put('>');
    } else {
        put(b);
    }
    st->text_written = 1;
}

// Colon code 'f': size in twentieths of a point, family digit and face name, red, green, blue.
void font_code(void)
{
    AmiExportState* st = g_st;
    put_text("<:f");
    put_number(st->size);
    put_text(",0");
    put_text(st->face);
    for (int i = 0; i < 3; ++i) {
        put(',');
        put_number(st->rgb[i]);
    }
    put('>');
}

// Colon code 'S': the line spacing in twips a line, single, one and a half and double by their
// own numbers.
void spacing_code(void)
{
    AmiExportState* st = g_st;
    int32_t twips = ((st->spacing ? st->spacing : 256) / 16) * 15;
    put_text("<:S+");
    put_number(twips == 240 ? -1 : twips == 360 ? -2 : twips == 480 ? -3 : twips);
    put('>');
}

void begin_paragraph(void)
{
    AmiExportState* st = g_st;
    if (st->text_written || st->para_open) return;
    st->para_open = 1;
    if (st->toc_level && !st->in_note && !st->in_hf) {
        put_text("@TOC ");
        put((uint8_t)('0' + st->toc_level));
        put('@');
    }
    // Each paragraph starts in its style: the alignment and font in force are written again.
    if (st->align_char) {
        put_text("<+");
        put((uint8_t)st->align_char);
        put('>');
    }
    if (st->font_set) font_code();
    if (st->spacing) spacing_code();
}

void paragraph_end(void)
{
    AmiExportState* st = g_st;
    put_text(st->text_written ? "\r\n\r\n" : "\r\n");
    if (!st->text_written) put_text("\r\n");
    st->text_written = 0;
    st->para_open = 0;
}

// ---- tokens ---------------------------------------------------------------------------------------

char attr_char(uint8_t attr)
{
    for (const AmiAttrChar& a : AMI_ATTR_CHARS)
        if (a.attr == attr && a.code != '$' && a.code != '+') return a.code;
    return 0;
}

void attribute(bool on)
{
    AmiExportState* st = g_st;
    uint8_t attr = g_cc->token->data[0];
    char c = attr_char(attr);
    if (!c || attr >= ATTR_COUNT || (st->attrs[attr] != 0) == on) return;
    st->attrs[attr] = on ? 1 : 0;
    begin_paragraph();
    put('<');
    put(on ? '+' : '-');
    put((uint8_t)c);
    put('>');
}

void ext_char(uint8_t set, uint8_t number)
{
    uint16_t code = g_sv->map_char_out(g_cc, set, number);
    begin_paragraph();
    if (code > 0xFF) {  // a double-byte character: its lead byte first
        put_char((uint8_t)(code >> 8));
        put_char((uint8_t)code);
        return;
    }
    if ((code & 0xFF) == ' ' && !(set == 0 && number == ' ')) {
        for (int8_t b = 0; b < (int8_t)(sizeof AMI_BULLETS / sizeof AMI_BULLETS[0]); ++b)
            if (AMI_BULLETS[b].set == set && AMI_BULLETS[b].number == number && set) {
                put_text("<:B<*");
                put((uint8_t)(AMI_BULLET_FIRST + b + 32));
                put_text(">>");
                g_st->text_written = 1;
                return;
            }
    }
    put_char((uint8_t)code);
}

void frame_head(uint32_t flags)
{
    AmiExportState* st = g_st;
    uint8_t keep = st->target;
    st->target = TO_FRAMES;
    put_text("[frm]\r\n");
    value_line(st->anchor);
    value_line((int32_t)flags);
    for (int i = 0; i < 4; ++i) value_line(1440);
    st->target = keep;
}

void anchor_code(char letter)
{
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    begin_paragraph();
    put_text("<:");
    put((uint8_t)letter);
    put_number(st->anchor);
    put('>');
    st->text_written = 1;
    st->anchor++;
}

void table_definition(void)
{
    AmiExportState* st = g_st;
    if (st->in_table || st->in_box || st->in_note || st->in_hf) return;
    const TableDefinition* t = (const TableDefinition*)g_cc->token->data;
    uint16_t columns = t->column_count ? t->column_count : 1;
    if (columns > 64) columns = 64;
    st->in_table = 1;
    st->table_rows = t->row_count;
    st->table_columns = columns;
    st->table_row = 0;
    st->cell_open = 0;
    frame_head(AMI_FRAME_FLAGS_TABLE);
    st->target = TO_FRAMES;
    put_text("\t[tbl]\r\n");
    value_line(t->row_count, 2);
    value_line(columns, 2);
    value_line(345, 2);
    value_line(0, 2);
    value_line(ami_units_to_twips(t->width[0] ? t->width[0] : 1200), 2);
    value_line(0, 2);
    value_line(1, 2);
    put_text("\t[w]\r\n");
    for (uint16_t c = 0; c < columns; ++c) {
        put_text("\t\t");
        put_number(c);
        put(',');
        put_number(ami_units_to_twips(t->width[c] ? t->width[c] : 1200));
        put_text(",0,0,0\r\n");
    }
    put_text("\t[e]\r\n");
    put_text("\t[data]\r\n");
}

// A row border word as four line-style nibbles: top, left, bottom, right from the lowest up.
static int32_t line_styles(uint16_t w)
{
    static const uint8_t STYLE[8] = {0, 1, 8, 1, 13, 4, 6, 1};
    uint8_t kinds[4] = {border_top(w), border_left(w), border_bottom(w), border_right(w)};
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (int32_t)STYLE[kinds[i]] << (4 * i);
    return v;
}

void close_cell(void)
{
    if (!g_st->cell_open) return;
    put_text("\r\n>\r\n");
    g_st->cell_open = 0;
}

void table_token(uint8_t code, uint8_t sub)
{
    AmiExportState* st = g_st;
    if (!st->in_table) return;
    bool row = (code == TK_GROUP_TABLE && sub == TK_TABLE_ROW) ||
               (code == TK_GROUP_TABLEPG && (sub == TK_TABLEPG_ROW_SOFT || sub == TK_TABLEPG_ROW_HARD));
    bool end = sub == TK_TABLE_OFF;
    if (row) {
        st->table_row++;
        const TableRowRecord* r = (const TableRowRecord*)g_cc->token->data;
        for (uint8_t i = 0; i < 64; ++i) {
            uint16_t w = 0;
            st->row_border[i] = table_row_cell_border(r, i, &w) ? w : 0;
        }
    } else if (code == TK_GROUP_TABLE && sub == TK_TABLE_CELL) {
        const TableCellRecord* c = (const TableCellRecord*)g_cc->token->data;
        if (c->col_span & CELL_ROW_SPAN_CONT) return;  // covered by the cell above: no cell line
        close_cell();
        uint8_t align = (c->flags & CELL_OWN_ALIGN) ? c->align : 0;
        static const uint8_t FORMAT[5] = {8, 32, 24, 16, 16};
        uint8_t down = c->row_span ? (uint8_t)(c->row_span - 1) : 0;
        uint8_t across = (uint8_t)(c->col_span & CELL_SPAN_MASK);
        across = across ? (uint8_t)(across - 1) : 0;
        put_number(st->table_row ? st->table_row - 1 : 0);
        put(',');
        put_number(c->column);
        put(',');
        put_number(FORMAT[align <= 4 ? align : 0]);
        put(',');
        put_number(down);
        put(',');
        put_number(across);
        put_text(",0,");
        put_number(line_styles(c->column < 64 ? st->row_border[c->column] : 0));
        put_text(",1,");
        put_number((c->flags & 0x40) ? 1 : 0);
        put_text("\r\n");
        st->cell_open = 1;
        st->text_written = 1;
    } else if (end) {
        close_cell();
        put_text("\t[e]\r\n");
        st->in_table = 0;
        anchor_code('t');
        put_text("\r\n\r\n");
        st->text_written = 0;
        st->para_open = 0;
    }
}

// A font change: the face (without the characters that would end the code) and the size.
void font_change(const FontDescriptor* f)
{
    AmiExportState* st = g_st;
    const char* name = f->output_name[0] ? f->output_name : f->face_name;
    uint8_t n = 0;
    for (uint8_t i = 0; name[i] && i < 118 && n < AMI_FACE_NAME_MAX; ++i)
        if (name[i] != ',' && name[i] != '>' && name[i] != '<' && (uint8_t)name[i] >= ' ') st->face[n++] = name[i];
    st->face[n] = 0;
    st->size = f->point_size ? (f->point_size / 50) * 20 : 240;
    // The style's own font needs no code.
    bool plain = st->size == 240 && !st->rgb[0] && !st->rgb[1] && !st->rgb[2] &&
                 (!strncmp(f->face_name, "Tms Rmn", 8) || !strcmp(st->face, "Tms Rmn"));
    st->font_set = plain ? 0 : 1;
    if (st->text_written || st->para_open) font_code();  // inside the paragraph, back to plain too
}

// A code's text: printable characters other than those that end or open a code; extended
// characters (marked quadruples) are left out.
void code_text(const char* text, uint16_t max, bool bars_as_commas)
{
    for (uint16_t i = 0; i < max && text[i]; ++i) {
        uint8_t b = (uint8_t)text[i];
        if (b == EXT_CHAR_MARK) {
            i = (uint16_t)(i + 3);
            continue;
        }
        if (bars_as_commas && b == '|') b = ',';
        if (b >= ' ' && b < 0x7F && b != '<' && b != '>') put(b);
    }
}

// A bookmark: its name, then the name again behind '~' (the pair's second mark).
void bookmark(const BookmarkRecord* r, uint16_t length)
{
    uint16_t n = length > 1 ? (uint16_t)(length - 1) : 0;
    if (n > sizeof r->name) n = sizeof r->name;
    char name[18];
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && k < 17; ++i) {
        uint8_t b = (uint8_t)r->name[i];
        if (b == EXT_CHAR_MARK) {
            i = (uint16_t)(i + 3);
            continue;
        }
        if (!b) break;
        if (b > ' ' && b < 0x7F && b != '<' && b != '>' && b != '~') name[k++] = (char)b;
    }
    name[k] = 0;
    if (!k) return;
    begin_paragraph();
    put_text("<:Z");
    put_text(name);
    put_text("><:Z~");
    put_text(name);
    put('>');
}

void dde_link(const DdeLinkRecord* r)
{
    begin_paragraph();
    put_text("<:e");
    code_text(r->link_text, sizeof r->link_text, true);
    put('>');
}

void box(uint8_t sub)
{
    AmiExportState* st = g_st;
    if (sub != TK_BOX_TEXT || st->in_table || st->in_note || st->in_hf) {
        st->skip_depth = (uint8_t)(st->skip_depth ? st->skip_depth - 1 : 1);  // other boxes: not written
        return;
    }
    if (!st->in_box) {
        st->in_box = 1;
        frame_head(AMI_FRAME_FLAGS_TEXT);
        st->target = TO_FRAMES;
        put_text("\t[txt]\r\n");
        st->text_written = 0;
        st->para_open = 0;
    } else {
        put_text("\r\n>\r\n");
        st->in_box = 0;
        anchor_code('A');
    }
}

void bracket_text(const char* open, bool* flag_open)
{
    if (!*flag_open) {
        begin_paragraph();
        put_text(open);
        *flag_open = true;
    } else {
        put('>');
        *flag_open = false;
    }
    g_st->text_written = 1;
}

void header_footer(uint8_t sub)
{
    AmiExportState* st = g_st;
    bool footer = sub == TK_HF_FOOTER_A || sub == TK_HF_FOOTER_B;
    if (st->in_hf) {
        put('>');
        st->in_hf = 0;
        st->text_written = 1;
        return;
    }
    if (st->in_note || st->in_box || st->in_table) {
        st->skip_depth = 1;
        return;
    }
    uint8_t occurrence = g_cc->token->data[0];
    int32_t e = occurrence == HF_EVEN_PAGES ? 5 : occurrence == HF_ODD_PAGES ? 9 : 13;
    if (footer) e++;
    begin_paragraph();
    put_text("<:H<*");
    put((uint8_t)(e + 32));
    put('>');
    st->in_hf = 1;
    st->text_written = 1;
    if (occurrence == HF_DISCONTINUE) {  // an empty part ends the earlier one
        put('>');
        st->in_hf = 0;
        st->skip_depth = 0;
        st->in_hf = 2;
    }
}

Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    AmiExportState* st = g_st;
    TokenRecord* tk = cc->token;
    uint8_t code = tk->code, sub = tk->sub_code;
    const uint8_t* d = tk->data;
    if (st->in_hf == 2 && code == TK_GROUP_HF) {  // the closing token of a discontinue
        st->in_hf = 0;
        return st->write_status;
    }
    // Watermarks, captions and hidden text are not written.
    if ((code == TK_GROUP_HF && sub >= TK_HF_WATERMARK_A) || (code == TK_GROUP_MARK && (sub == TK_MARK_CAPTION || sub == TK_MARK_HIDDEN)) ||
        (code == TK_GROUP_GEN && sub == TK_GEN_TOA_ENTRY && d[0] != ' ')) {
        st->skip_depth = st->skip_depth ? 0 : 1;
        return st->write_status;
    }
    if (code == TK_GROUP_MISC && sub == TK_MISC_COMMENT) {
        bool open = st->in_comment != 0;
        bracket_text("<:N", &open);
        st->in_comment = open ? 1 : 0;
        return st->write_status;
    }
    if (st->skip_depth && !(code == TK_GROUP_BOX)) return st->write_status;
    switch (code) {
    case TK_TEXT: {
        uint16_t n = tk->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : tk->length;
        if (n) begin_paragraph();
        for (uint16_t i = 0; i < n; ++i) put_char(d[i]);
        break;
    }
    case TK_PAGE_NUMBER: case TK_DISP_PAGENUM:
        begin_paragraph();
        put_text("<:P1,1,1,>");
        st->text_written = 1;
        break;
    case TK_INDENT:
        begin_paragraph();
        if (!st->text_written) {  // the paragraph's indent
            const IndentData* in = (const IndentData*)d;
            int32_t all = ami_units_to_twips(in->indent) - st->margin_left;
            put_text("<:I");
            put_number(all > 0 ? all : 720);
            put_text(",0,0>");
        } else {
            put('\t');
            st->text_written = 1;
        }
        break;
    case TK_TAB:
        if (d[0] == TAB_MARGIN_RELEASE) break;  // a margin release moves no text on
        // fall through
    case TK_TAB_CHAR:
        begin_paragraph();
        put('\t');
        st->text_written = 1;
        break;
    case TK_HARD_RETURN: case TK_HARD_RETURN_SOFT_PAGE:
        if (st->in_table && st->cell_open) put_text("\r\n\r\n");
        else paragraph_end();
        if (st->toc_level) st->toc_level = 0;
        break;
    case TK_SOFT_RETURN: case TK_SOFT_PAGE: put_text(" \r\n"); break;
    case TK_HARD_PAGE:
        if (!st->in_note && !st->in_hf && !st->in_box && !st->in_table) {
            put_text("<:p<* >>");
            st->text_written = 1;
            paragraph_end();
        }
        break;
    case TK_HARD_SPACE: begin_paragraph(); put(' '); st->text_written = 1; break;
    case TK_HYPHEN: case TK_HYPHEN_EOL: case TK_HYPHEN_EOP: begin_paragraph(); put('-'); st->text_written = 1; break;
    case TK_SOFT_HYPHEN: case TK_SOFT_HYPHEN_EOL: case TK_SOFT_HYPHEN_EOP: put_text("<*7>"); break;
    case TK_EXT_CHAR: ext_char(d[1], d[0]); break;
    case TK_HYPH_ALT_CHAR: {
        const HyphAltCharData* h = (const HyphAltCharData*)d;
        ext_char(ext_char_set(h->normal), ext_char_number(h->normal));
        break;
    }
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_GROUP_NOTE: {
        bool open = st->in_note != 0;
        if (st->in_hf || st->in_box || st->in_table) break;
        bracket_text("<:F", &open);
        st->in_note = open ? 1 : 0;
        st->notes_seen |= sub == TK_NOTE_ENDNOTE ? 2 : 1;
        break;
    }
    case TK_WIDOW_ORPHAN_ON: st->doc_flags |= 0x02; break;
    case TK_WIDOW_ORPHAN_OFF: st->doc_flags &= (uint8_t)~0x02; break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_KERNING) st->doc_flags = (uint8_t)(d[0] ? st->doc_flags | 0x01 : st->doc_flags & ~0x01);
        break;
    case TK_GROUP_HF: header_footer(sub); break;
    case TK_GROUP_BOX: box(sub); break;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_TABLE) table_definition();
        else if (sub == TK_DEF_DDE_LINK) dde_link((const DdeLinkRecord*)d);
        else if (sub == TK_DEF_DDE_END) {
            begin_paragraph();
            put_text("<:e>");
        }
        break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_BOOKMARK && !(d[0] & 0x04)) bookmark((const BookmarkRecord*)d, tk->length);
        break;
    case TK_GROUP_TABLE: case TK_GROUP_TABLEPG: table_token(code, sub); break;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_MARK_BEGIN && d[0] < 3 && !(d[0] & GEN_MARK_LIST_BITS)) st->toc_level = (uint8_t)(d[0] + 1);
        else if (sub == TK_GEN_DEFINE && (d[0] >> 4) != 1) st->generated = 1;
        break;
    case TK_END_GENERATED: st->generated = 0; break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) {
            begin_paragraph();
            put_text("<:Da>");
            st->text_written = 1;
        } else if (sub == TK_DISP_OVERSTRIKE) {
            begin_paragraph();
            put_text("<:O");
            uint16_t n = tk->length > 30 ? 30 : tk->length;
            for (uint16_t i = 0; i < n; ++i)
                if (d[i] >= 0x21 && d[i] < 0x7F && d[i] != '<' && d[i] != '>') {
                    put('+');
                    put(d[i]);
                }
            put('>');
            st->text_written = 1;
        }
        break;
    case TK_GROUP_FONT:
        if (sub == TK_FONT_CHANGE) font_change((const FontDescriptor*)d);
        else if (sub == TK_FONT_COLOR) {
            memcpy(st->rgb, d, 3);
            st->font_set = 1;
            if (st->text_written || st->para_open) font_code();
        }
        break;
    case TK_GROUP_PAGEFMT:
        if (sub == TK_PAGEFMT_LINE_SPACING) {
            uint16_t v = (uint16_t)(d[0] | d[1] << 8);
            uint16_t was = st->spacing;
            st->spacing = v == SPACING_SINGLE || v == 0 ? 0 : v;
            if (st->spacing != was && (st->text_written || st->para_open)) spacing_code();
        } else if (sub == TK_PAGEFMT_JUSTIFY) {
            static const char CODES[4] = {0, 'C', 'B', 'A'};
            st->align_char = d[0] < 4 ? CODES[d[0]] : 0;
            if (st->text_written || st->para_open) {  // inside the paragraph: at once
                put_text("<+");
                put((uint8_t)(st->align_char ? st->align_char : '@'));
                put('>');
            }
        } else if (sub == TK_PAGEFMT_LR_MARGINS) {
            const LeftRightMargins* m = (const LeftRightMargins*)d;
            st->margin_left = (uint16_t)ami_units_to_twips(m->left);
            st->margin_right = (uint16_t)ami_units_to_twips(m->right);
        } else if (sub == TK_PAGEFMT_TB_MARGINS) {
            const TopBottomMargins* m = (const TopBottomMargins*)d;
            st->margin_top = (uint16_t)ami_units_to_twips(m->top);
            st->margin_bottom = (uint16_t)ami_units_to_twips(m->bottom);
        } else if (sub == TK_PAGEFMT_PAGE_SIZE) {
            const PageSizeRecord* p = (const PageSizeRecord*)d;
            if (p->height && p->width) {
                st->page_height = (uint16_t)ami_units_to_twips(p->height);
                st->page_width = (uint16_t)ami_units_to_twips(p->width);
            }
        }
        break;
    case TK_GROUP_SET:
        if (sub == TK_SET_LANGUAGE)
            for (const AmiLanguage& l : AMI_LANGUAGES)
                if (l.code[0] == (char)d[0] && l.code[1] == (char)d[1]) st->language = l.number;
        break;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_SUMMARY) {
            const SummaryRecord* r = (const SummaryRecord*)d;
            memcpy(st->subject, r->subject, sizeof st->subject - 1);
            memcpy(st->title, r->title, sizeof st->title - 1);
            memcpy(st->author, r->author, sizeof st->author - 1);
            memcpy(st->typist, r->typist, sizeof st->typist - 1);
            st->have_summary = 1;
        }
        break;
    default: break;
    }
    return st->write_status;
}

// ---- assembly ---------------------------------------------------------------------------------------

void write_head(void)
{
    AmiExportState* st = g_st;
    put_text("[ver]\r\n");
    value_line(AMI_VERSION);
    put_text("[sty]\r\n\r\n[files]\r\n[charset]\r\n");
    value_line(82);
    uint16_t page = g_cc->export_driver->code_page;
    text_line(page == 932 ? "SHIFTJIS (Windows)" : page == 938 ? "CHINESEBIG5 (Windows)" : "ANSI (Windows, IBM CP 1252)");
    if (st->have_summary) {
        put_text("[desc]\r\n");
        const char* texts[5] = {st->subject, st->title, st->author, st->typist, ""};
        for (const char* t : texts) text_line(t);
        for (int i = 0; i < 15; ++i) put_text("\r\n");
        value_line(1);
    }
    put_text("[toc]\r\n\tTOC 1\r\n\tTOC 2\r\n\tTOC 3\r\n\r\n\r\n\r\n");
    value_line(63);
    put_text("[prn]\r\n\tPCL / HP LaserJet\r\n[lang]\r\n");
    value_line(st->language ? st->language : 1);
    put_text("[fopts]\r\n");
    value_line(st->notes_seen == 2 ? 5 : 4);  // notes that are all endnotes stay endnotes
    value_line(1);
    value_line(2880);
    value_line(0);
    put_text("[lnopts]\r\n");
    value_line(0);
    text_line("Body Text");
    put_text("[docopts]\r\n");
    value_line(5);
    value_line(st->doc_flags);
}

void write_style(const char* name)
{
    put_text("[tag]\r\n");
    text_line(name);
    value_line(2);
    put_text("\t[fnt]\r\n\t\tTms Rmn\r\n");
    static const int32_t FNT[] = {240, 0, 32768};
    for (int32_t v : FNT) value_line(v, 2);
    put_text("\t[algn]\r\n");
    static const int32_t ALGN[] = {1, 1, 0, 0, 0};
    for (int32_t v : ALGN) value_line(v, 2);
    put_text("\t[spc]\r\n");
    static const int32_t SPC[] = {33, 273, 1, 0, 0, 1, 100};
    for (int32_t v : SPC) value_line(v, 2);
    put_text("\t[brk]\r\n");
    value_line(4, 2);
    put_text("\t[line]\r\n");
    static const int32_t LINE[] = {8, 0, 1, 0, 1, 1, 1, 10, 10, 1};
    for (int32_t v : LINE) value_line(v, 2);
    put_text("\t[" AMI_STYLE_NUMBERING "]\r\n");
    value_line(0, 2);
    value_line(0, 2);
    put_text("\r\n");  // no bullet
    static const int32_t NUMBERING[] = {0, 1, 0, 0, 2, 0, 0};
    for (int32_t v : NUMBERING) value_line(v, 2);
    put_text("\t[nfmt]\r\n");
    static const int32_t NFMT[] = {272, 1, 2};
    for (int32_t v : NFMT) value_line(v, 2);
    put_text("\t\t.\r\n\t\t,\r\n\t\t$\r\n");
}

void write_layout(void)
{
    AmiExportState* st = g_st;
    put_text("[lay]\r\n\tStandard\r\n");
    value_line(514);
    put_text("\t[rght]\r\n");
    const int32_t values[] = {st->page_height, st->page_width, 1, st->margin_left, st->margin_bottom, 1,
                              st->margin_top, st->margin_right, 0, 0, 0, 0, 0, 2, 1};
    for (int32_t v : values) value_line(v, 2);
    put_text("[elay]\r\n[l1]\r\n\t0\r\n");
}

Status copy_stream(HostFile* f)
{
    Status s = status_low(g_sv->flush_file(f));
    if (!s) s = status_low(g_sv->seek(f, 0, FILE_READ));
    while (!s) {
        uint8_t b;
        Status r = status_low(g_sv->read_byte(f, &b));
        if (r == ST_END_OF_INPUT) break;
        if (r) return r;
        s = status_low(g_sv->write_byte(g_cc->output, b));
    }
    return s;
}

Status finish_export(ConvControl* cc)
{
    bind(cc);
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    st->skip_depth = 0;
    st->generated = 0;
    if (st->cell_open) close_cell();
    if (st->in_note || st->in_hf || st->in_comment || st->in_box) put('>');
    st->target = TO_OUTPUT;
    write_head();
    write_style("Body Text");
    Status s = st->write_status;
    if (!s) s = copy_stream(st->frames);
    if (!s) {
        write_layout();
        put_text("[edoc]\r\n");
        s = st->write_status;
    }
    if (!s) s = copy_stream(st->body);
    if (!s) {
        put_text("\r\n>\r\n");
        s = st->write_status;
    }
    g_sv->close_file(&st->body);
    g_sv->close_file(&st->frames);
    void* block = cc->export_state;
    g_sv->release(&block);
    cc->export_state = nullptr;
    return s;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AmiExportState));
    if (status_low(s) != ST_OK) return s;
    cc->export_state = block;
    bind(cc);
    AmiExportState* st = g_st;
    s = g_sv->open_file(&st->body, nullptr, FILE_WRITE);
    if (status_low(s) == ST_OK) s = g_sv->open_file(&st->frames, nullptr, FILE_WRITE);
    if (status_low(s) != ST_OK) {
        if (st->body) g_sv->close_file(&st->body);
        g_sv->release(&block);
        cc->export_state = nullptr;
        return s;
    }
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    st->page_height = 15840;
    st->page_width = 12240;
    st->margin_left = st->margin_right = st->margin_top = st->margin_bottom = 1440;
    st->line_start = 1;
    return ST_OK;
}
