// rtf_export_driver.cpp - entry point, per-token bookkeeping and dispatch, and the terminate callback
// of the RTF export filter, which writes the header and tables in front of the body.
#include <stddef.h>
#include <string.h>

#include "formats.h"
#include "inline_hints.h"
#include "rtf_export.h"
#include "tokens.h"

ConvControl* g_rx_cc;
RtfWriterState* g_rx;
HostServices* g_rx_sv;

typedef Status (*GroupHandler)(uint8_t sub);

// Groups 208..221 in code order, with the lengths of their sub-code tables. ORDER: TK_GROUP_ codes.
static const struct {
    GroupHandler handler;
    uint8_t subs;
} k_groups[14] = {
    {rx_group_page, 12}, {rx_group_font, 4},  {rx_group_def, 18},  {rx_group_set, 20}, {nullptr, 6},
    {rx_group_hf, 6},    {rx_group_note, 2},  {rx_group_gen, 12},  {rx_group_disp, 4}, {rx_group_misc, 10},
    {rx_group_box, 8},   {nullptr, 4},        {nullptr, 4},        {nullptr, 4},
};

static void init_state(RtfWriterState* st)
{
    DocumentSettings& d = st->doc;
    d.paper_w = 12240;
    d.paper_h = 15840;
    d.marg_l = d.marg_r = d.marg_t = d.marg_b = 1440;
    d.deftab = 720;
    d.note_flags = 0xC0;
    d.ftn_start = d.pgn_start = d.line_start = 1;
    d.revprop = d.revbar = 3;

    SectionSettings& x = st->sect;
    x.pgn_start = 1;
    x.pgn_x = x.pgn_y = 720;
    x.header_y = x.footer_y = 720;
    x.line_x = 270;
    x.line_start = 1;
    x.cols = 1;
    x.col_gap = 720;
    x.page_w = d.paper_w;
    x.page_h = d.paper_h;
    x.marg_l = d.marg_l;
    x.marg_r = d.marg_r;
    x.marg_t = d.marg_t;
    x.marg_b = d.marg_b;
    x.endnotes_here = 1;
    st->initial_section = x;

    st->para.line_spacing = 240;
    st->chr.font = -1;
    st->chr.size = 24;
    st->colour_count = 1;
    st->para_dirty = st->sect_dirty = st->doc_dirty = 1;
    st->doc_pending = st->first_section = st->first_body = st->at_line_start = 1;
    st->note_line_spacing = 240;
    st->note_spacing = 480;
    st->note_size = 24;
    st->box_border[0] = 0x1111;
    st->box_border[2] = 0x0055;
    st->box_shading[2] = 1000;
    st->chr_words_last = &st->chr_words[0];
}

static Status first_body_token(RtfWriterState* st)
{
    st->first_body = 0;
    if (st->chr.font < 0) {
        static const char k_courier[] = "Courier";
        void* p = nullptr;
        Status s = status_low(g_rx_sv->allocate(&p, sizeof k_courier));
        if (s || !p) return s ? s : (Status)ST_WRITE_FAILED;
        memcpy(p, k_courier, sizeof k_courier);
        st->fonts[0].family = 3;
        st->fonts[0].name = (char*)p;
        st->font_count = 1;
        st->font_memo = 0;
        st->chr.font = 0;
        st->chr.size = 24;
    }
    st->sect = st->initial_section;
    return ST_OK;
}

// A pending hard page becomes a page break in the text, or a section break when the next token
// starts a new section anyway.
static Status pending_page_break(RtfWriterState* st, const TokenRecord* tk)
{
    // Settings that write nothing themselves wait with the break: one of them may start a new
    // section, and a page break written just before a section break loses the page in readers.
    if ((tk->code == TK_GROUP_PAGEFMT && tk->sub_code != TK_PAGEFMT_PAGENUM_POS) || tk->code == TK_GROUP_FONT ||
        (tk->code == TK_GROUP_SET && tk->sub_code != TK_SET_PAGE_NUMBER && tk->sub_code != TK_SET_SPACING &&
         tk->sub_code != TK_SET_ADVANCE))
        return ST_OK;
    st->page_break_pending = 0;
    bool section = tk->code == TK_GROUP_HF || (tk->code == TK_GROUP_PAGEFMT && tk->sub_code == TK_PAGEFMT_PAGENUM_POS) ||
                   (tk->code == TK_GROUP_SET && tk->sub_code == TK_SET_PAGE_NUMBER) || tk->code == TK_CENTER_PAGE ||
                   st->sect_dirty;
    if (section) {
        st->sect.break_kind = st->columns_on ? 1 : 2;
        return ST_OK;
    }
    if (st->open_groups > 0) {
        rx_close_group();
        st->char_dirty = 1;
    }
    if (!st->columns_on) st->page_in_section = 1;
    Status s = rx_append(st->columns_on ? "\\par \\pard\\column " : "\\par \\pard\\page ");
    if (!s) s = rx_flush_pending();
    if (!s) s = rx_put_string("\r\n");
    st->para_dirty = 1;
    return s;
}

static inline XLAT_ALWAYS_INLINE Status dispatch(const TokenRecord* tk)
{
    uint8_t code = tk->code;
    if (code == TK_TEXT) return rx_text_run();
    if (code < 32) return rx_control(code);
    if (code == TK_RESERVED_7F) return ST_OK;  // a reserved token this writer has nothing for is left out
    if (code < 128) return ST_BAD_TOKEN;
    if (code < 192) return rx_single(code);
    if (code < 208) return rx_fixed(code);
    if (code <= TK_GROUP_TABLEPG) {
        uint8_t g = (uint8_t)(code - TK_GROUP_PAGEFMT);
        if (tk->sub_code >= k_groups[g].subs) return ST_OK;
        if (code == TK_GROUP_STYLE) return ST_OK;
        if (code == TK_GROUP_TABLE || code == TK_GROUP_TABLEPG) return rx_group_table(code, tk->sub_code);
        return k_groups[g].handler ? k_groups[g].handler(tk->sub_code) : (Status)ST_OK;
    }
    if (code == TK_GROUP_DOC) return tk->sub_code < 22 ? rx_group_doc(tk->sub_code) : (Status)ST_OK;
    if (code == TK_GROUP_MARK) return tk->sub_code < 6 ? rx_group_mark(tk->sub_code) : (Status)ST_OK;
    return ST_OK;
}

static Status dispatch_token(ConvControl* cc)
{
    g_rx_cc = cc;
    RtfWriterState* st = g_rx = (RtfWriterState*)cc->export_state;
    const TokenRecord* tk = cc->token;
    // No failure, countdown, suppression or first body token: straight to the common steps.
    static_assert(offsetof(RtfWriterState, first_body) == offsetof(RtfWriterState, sticky) + 7,
                  "the rare states lie together behind the sticky status");
    uint64_t rare;
    memcpy(&rare, &st->sticky, sizeof rare);
    if (!rare) {
        if (st->char_dirty && tk->code < TK_ATTR_ON) {
            rx_write_character_properties();
            st->char_dirty = 0;
        }
        if (st->box_countdown > 0) rx_box_countdown_step();
        Status s;
        if (st->page_break_pending && (s = pending_page_break(st, tk))) return s;
        return dispatch(tk);
    }
    if (st->sticky) return st->sticky;

    if (st->deletable_countdown && ++st->deletable_countdown >= 4) st->deletable_countdown = 0;
    if (st->watermark_suppress) {
        if (tk->code == TK_GROUP_HF && tk->sub_code > 3) st->watermark_suppress = 0;
        return ST_OK;
    }
    if (st->authority_suppress) {
        if (tk->code == TK_GROUP_GEN && tk->sub_code == TK_GEN_TOA_ENTRY) st->authority_suppress = st->toa_open = 0;
        return ST_OK;
    }
    Status s;
    if (st->first_body && tk->code != TK_GROUP_DOC && !st->initial_open && (s = first_body_token(st))) return s;
    if (st->char_dirty && tk->code < TK_ATTR_ON) {
        rx_write_character_properties();
        st->char_dirty = 0;
    }
    if (st->box_countdown > 0) rx_box_countdown_step();
    if (st->page_break_pending && (s = pending_page_break(st, tk))) return s;
    return dispatch(tk);
}

// Where write_out puts the opening and the tables; while it is null they are only counted.
static HostFile* s_head_to;
static uint32_t s_head_length;

static Status write_out(const char* text)
{
    if (!s_head_to) {
        s_head_length += (uint32_t)strlen(text);
        return ST_OK;
    }
    for (; *text; ++text) {
        Status s = status_low(g_rx_sv->write_byte(s_head_to, (uint8_t)*text));
        if (s) return s;
    }
    return ST_OK;
}

static Status write_out_number(int32_t value)
{
    char n[16];
    rx_format_decimal(value, n);
    return write_out(n);
}

static Status write_document_tables(RtfWriterState* st)
{
    static const char* const families[7] = {"\\fnil ",   "\\froman ", "\\fswiss ", "\\fmodern ",
                                            "\\fscript ", "\\fdecor ", "\\ftech "};
    Status s = write_out("\\deff");
    if (!s) s = write_out_number(st->default_font);
    if (!s) s = write_out("{\\fonttbl");
    for (int i = 0; i < st->font_count && !s; ++i) {
        if (i % 3 == 0) s = write_out("\r\n");
        if (!s) s = write_out("{\\f");
        if (!s) s = write_out_number(i);
        if (!s) s = write_out(families[st->fonts[i].family <= 6 ? st->fonts[i].family : 0]);
        if (!s && st->fonts[i].name) {
            rx_escape(st->fonts[i].name, RX_NAME_SCRATCH, ESC_PLAIN, st->scratch, sizeof st->scratch);
            s = write_out(st->scratch);
        }
        if (!s) s = write_out(";}");
    }
    if (!s) s = write_out("}{\\colortbl");
    for (int i = 0; i < st->colour_count && !s; ++i) {
        if (i % 3 == 0) s = write_out("\r\n");
        if (!s) s = write_out("\\red");
        if (!s) s = write_out_number(st->colours[i][0]);
        if (!s) s = write_out("\\green");
        if (!s) s = write_out_number(st->colours[i][1]);
        if (!s) s = write_out("\\blue");
        if (!s) s = write_out_number(st->colours[i][2]);
        if (!s) s = write_out(";");
    }
    if (!s) s = write_out("}\r\n");
    if (!s) s = write_out("{\\stylesheet{\\fs20 \\snext0 Normal;}\r\n");
    for (int n = 1; n <= RX_HEADINGS && !s; ++n) {
        if (!st->heading_used[n - 1]) continue;
        s = write_out("{\\s");
        if (!s) s = write_out_number(255 - n);
        if (!s) s = write_out(" \\sbasedon0\\snext0 heading ");
        if (!s) s = write_out_number(n);
        if (!s) s = write_out(";}\r\n");
    }
    if (!s) s = write_out("}");
    return s;
}

// Copies the body stream, whole, behind what `to` holds.
static Status copy_body(RtfWriterState* st, HostFile* to)
{
    Status s = rx_flush_body();
    if (!s) s = status_low(g_rx_sv->flush_file(st->body));
    if (!s) s = status_low(g_rx_sv->seek(st->body, 0, FILE_READ));
    // Count 0 copies the whole body from its start.
    if (!s) s = status_low(g_rx_sv->copy_file(st->body, to, 0));
    return s;
}

static Status write_opening(RtfWriterState* st)
{
    Status s = write_out("{\\rtf1\\ansi ");
    // Hex escapes are bytes of the export code page; a reader takes 1252 unless told otherwise.
    if (!s && st->saved_code_page != 1252) {
        s = write_out("\\ansicpg");
        if (!s) s = write_out_number(st->saved_code_page);
        if (!s) s = write_out(" ");
    }
    return s;
}

// n bytes of line-end pairs (n even) at the write position of `to`.
static Status write_line_ends(HostFile* to, uint32_t n)
{
    static char s_pairs[1024];
    if (!s_pairs[0])
        for (uint32_t i = 0; i < sizeof s_pairs; i += 2) memcpy(s_pairs + i, "\r\n", 2);
    for (uint32_t k; n; n -= k) {
        k = n < sizeof s_pairs ? n : (uint32_t)sizeof s_pairs;
        Status s = status_low(g_rx_sv->write_block(to, s_pairs, (uint16_t)k));
        if (s) return s;
    }
    return ST_OK;
}

// The body has passed RX_DIRECT_FROM: the opening, the reserved head area (line ends for now) and
// the body so far go into the output, and the body goes on there. The engine's output takes
// positioned writes whatever it is bound for (standard output and devices get a temporary stream,
// copied out at the end), so the head can be put in its place once the tables are complete.
Status rx_body_direct()
{
    RtfWriterState* st = g_rx;
    HostFile* out = g_rx_cc->output;
    s_head_to = out;
    Status s = write_opening(st);
    if (!s) s = status_low(g_rx_sv->tell(out, &st->head_at, FILE_WRITE));
    if (!s) s = write_line_ends(out, RX_HEAD_RESERVE);
    if (!s) s = copy_body(st, out);
    if (s) return s;  // the caller makes it the body's failure: nothing more is written
    g_rx_sv->close_file(&st->body);
    st->body = out;
    st->direct = 1;
    return ST_OK;
}

// The tables into the reserved head area of a body written straight into the output; the line
// ends of the reserve stay behind them. A head larger than the reserve (the reserve is sized for
// the largest, so this is only a safety net) moves the body behind it through a temporary stream.
static Status write_head_in_place(RtfWriterState* st)
{
    HostFile* out = st->body;
    uint32_t end = 0;
    Status s = rx_flush_body();
    if (!s) s = status_low(g_rx_sv->tell(out, &end, FILE_WRITE));
    s_head_to = nullptr;
    s_head_length = 0;
    if (!s) s = write_document_tables(st);
    s_head_to = out;
    if (s) return s;
    if (s_head_length <= RX_HEAD_RESERVE) {
        s = status_low(g_rx_sv->seek(out, st->head_at, FILE_WRITE));
        if (!s) s = write_document_tables(st);
        if (!s) s = status_low(g_rx_sv->seek(out, end, FILE_WRITE));
        return s;
    }
    HostFile* moved = nullptr;
    s = status_low(g_rx_sv->open_file(&moved, nullptr, FILE_WRITE));
    if (!s) s = status_low(g_rx_sv->seek(out, st->head_at + RX_HEAD_RESERVE, FILE_READ));
    if (!s) s = status_low(g_rx_sv->copy_file(out, moved, 0));
    if (!s) s = status_low(g_rx_sv->seek(out, st->head_at, FILE_WRITE));
    if (!s) s = write_document_tables(st);
    if (!s) s = status_low(g_rx_sv->flush_file(moved));
    if (!s) s = status_low(g_rx_sv->seek(moved, 0, FILE_READ));
    if (!s) s = status_low(g_rx_sv->copy_file(moved, out, 0));
    if (moved) g_rx_sv->close_file(&moved);
    return s;
}

static Status close_body(RtfWriterState* st)
{
    Status s = ST_OK;
    if (st->parallel_state == PAR_ACTIVE) s = rx_hard_return();
    if (!s) s = rx_close_open_box();
    while (st->open_groups > 0) rx_close_group();
    if (!s && st->line_len) s = rx_flush_pending();
    if (!s && st->field_open) s = rx_close_generated_list();
    if (!s) s = rx_put_string("}");
    return s;
}

static void keep_first(Status* first, Status s)
{
    if (!*first && status_low(s)) *first = status_low(s);
}

static Status finish_export(ConvControl* cc)
{
    g_rx_cc = cc;
    RtfWriterState* st = g_rx = (RtfWriterState*)cc->export_state;
    if (!st) return ST_OK;
    Status first = st->first_fail;
    // Text still routed to a header or a row goes to the body from here on.
    if (st->collecting_hf) {
        st->collecting_hf = 0;
        rx_restore_paragraph_state();
        st->cur_node = st->hf_saved_node;
        st->cur_count = st->hf_saved_count;
        if (st->hf_row_head) rx_resume_row_after_header();
    }
    // A row the document left open is written, and a header that waited for the table's end.
    if (!first && st->row_head) keep_first(&first, rx_end_table());
    if (!first && st->sect_dirty && st->hf_after_row) keep_first(&first, rx_write_section_properties());
    st->open_cells = 0;
    st->cur_node = nullptr;
    keep_first(&first, close_body(st));
    if (st->picture_stream) g_rx_sv->close_file(&st->picture_stream);
    if (st->object_stream) g_rx_sv->close_file(&st->object_stream);
    g_rx_sv->set_code_page(cc, (int16_t)st->saved_code_page, SIDE_EXPORT);
    if (!first && st->direct) {
        keep_first(&first, write_head_in_place(st));
    } else if (!first) {
        s_head_to = cc->output;
        Status s = write_opening(st);
        if (!s) s = write_document_tables(st);
        if (!s) s = copy_body(st, cc->output);
        keep_first(&first, s);
    }
    rx_body_drop();
    if (st->direct) st->body = nullptr;  // the output: the engine's to close
    if (st->body) g_rx_sv->close_file(&st->body);
    rx_release_list(&st->row_head);
    for (int i = 0; i < 4; ++i) rx_release_list(&st->slots[i].head);
    rx_release_spare_nodes();
    for (int i = 0; i < st->font_count; ++i) {
        if (!st->fonts[i].name) continue;
        void* p = st->fonts[i].name;
        g_rx_sv->release(&p);
        st->fonts[i].name = nullptr;
    }
    void* p = st;
    g_rx_sv->release(&p);
    cc->export_state = nullptr;
    g_rx = nullptr;
    return first;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    g_rx_cc = cc;
    g_rx_sv = cc->services;
    DriverRecord* dr = cc->export_driver;
    dr->main_callback = dispatch_token;
    dr->terminate_callback = finish_export;
    dr->driver_flags |= DRV_OBJECTS;
    if (dr->format_code == FMT_RTF_DBCS) dr->driver_flags |= DRV_DBCS;
    void* p = nullptr;
    Status s = status_low(g_rx_sv->allocate(&p, sizeof(RtfWriterState)));
    if (s) return s;
    if (!p) return ST_WRITE_FAILED;
    cc->export_state = p;
    RtfWriterState* st = g_rx = (RtfWriterState*)p;
    memset(st, 0, sizeof *st);
    s = status_low(g_rx_sv->open_file(&st->body, nullptr, FILE_WRITE));
    if (s) {
        void* q = st;
        g_rx_sv->release(&q);
        cc->export_state = nullptr;
        return s;
    }
    st->saved_code_page = dr->code_page;
    init_state(st);
    rx_body_begin();
    return ST_OK;
}
