// amipro_export.cpp - Ami Pro export: the body and the frame texts go to temporary streams while
// tokens arrive; the terminate callback writes the header sections, the style, the frames, the
// page layout, "[edoc]" and the body, and closes the document with '>'. The frames ahead of the
// body (every table is one) grow to the end of the document, and the format leaves no room between
// them and the body: a body that grows long moves into the output, where the engine makes room for
// the sections ahead of it at the end (a copy of it at the end would leave the device all of it
// to write after the conversion).
#include "amipro_export.h"

namespace ami_export {

ConvControl* g_cc;
HostServices* g_sv;
AmiExportState* g_st;

void bind(ConvControl* cc)
{
    g_cc = cc;
    g_sv = cc->services;
    g_st = (AmiExportState*)cc->export_state;
}

void put_text(const char* s) { put_bytes((const uint8_t*)s, (uint32_t)strlen(s)); }

// v in decimal at to (room for 11 bytes); the bytes written.
uint32_t decimal(uint8_t* to, int32_t v)
{
    if ((uint32_t)v < 10) {
        to[0] = (uint8_t)('0' + v);
        return 1;
    }
    if ((uint32_t)v < 100) {
        to[0] = (uint8_t)('0' + v / 10);
        to[1] = (uint8_t)('0' + v % 10);
        return 2;
    }
    if ((uint32_t)v < 10000) {  // the usual widths and positions in twips
        uint32_t u = (uint32_t)v, n = u < 1000 ? 3 : 4;
        for (uint32_t i = n; i--; u /= 10) to[i] = (uint8_t)('0' + u % 10);
        return n;
    }
    uint8_t digits[12];
    int n = 12;
    bool negative = v < 0;
    uint32_t u = negative ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
    do {
        digits[--n] = (uint8_t)('0' + u % 10);
        u /= 10;
    } while (u && n > 1);
    if (negative) digits[--n] = '-';
    memcpy(to, digits + n, (size_t)(12 - n));
    return (uint32_t)(12 - n);
}

void put_number(int32_t v)
{
    uint8_t digits[12];
    put_bytes(digits, decimal(digits, v));
}

void value_line(int32_t v, uint8_t tabs)
{
    uint8_t line[4 + 12 + 2];
    put_bytes(line, make_value_line(line, v, tabs));
}

void text_line(const char* text, uint8_t tabs)
{
    for (uint8_t i = 0; i < tabs; ++i) put('\t');
    for (; *text; ++text)
        if ((uint8_t)*text >= ' ' && (uint8_t)*text != 0x7F) put((uint8_t)*text);
    PUT_LITERAL("\r\n");
}

// ---- assembly ---------------------------------------------------------------------------------------

void write_head(void)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("[files]\r\n[charset]\r\n");
    value_line(82);
    uint16_t page = g_cc->export_driver->code_page;
    text_line(page == 932 ? "SHIFTJIS (Windows)" : page == 938 ? "CHINESEBIG5 (Windows)" : "ANSI (Windows, IBM CP 1252)");
    if (st->have_summary) {
        PUT_LITERAL("[desc]\r\n");
        const char* texts[5] = {st->subject, st->title, st->author, st->typist, ""};
        for (const char* t : texts) text_line(t);
        for (int i = 0; i < 15; ++i) PUT_LITERAL("\r\n");
        value_line(1);
    }
    PUT_LITERAL("[toc]\r\n\tTOC 1\r\n\tTOC 2\r\n\tTOC 3\r\n\r\n\r\n\r\n");
    value_line(63);
    PUT_LITERAL("[prn]\r\n\tPCL / HP LaserJet\r\n[lang]\r\n");
    value_line(st->language ? st->language : 1);
    PUT_LITERAL("[fopts]\r\n");
    value_line(st->notes_seen == 2 ? 5 : 4);  // notes that are all endnotes stay endnotes
    value_line(1);
    value_line(2880);
    value_line(0);
    PUT_LITERAL("[lnopts]\r\n");
    value_line(st->line_numbering);
    if (st->line_numbering & 0x20) value_line(st->line_interval);
    text_line("Body Text");
    PUT_LITERAL("[docopts]\r\n");
    value_line(5);
    value_line(st->doc_flags);
}

void write_style(const char* name, const AmiParaValues* v)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("[tag]\r\n");
    text_line(name);
    value_line(2);
    PUT_LITERAL("\t[fnt]\r\n");
    text_line(st->base_face[0] ? st->base_face : "Tms Rmn", 2);
    value_line(st->base_size ? st->base_size : 240, 2);
    value_line(0, 2);
    value_line(32768, 2);
    PUT_LITERAL("\t[algn]\r\n");
    value_line(v->hyphenate ? 1 | AMI_ALIGN_HYPHENATE : 1, 2);
    value_line(1, 2);
    value_line(0, 2);
    value_line(v->level ? 360 * v->level : 0, 2);  // the number's first-line indent
    value_line(0, 2);
    PUT_LITERAL("\t[spc]\r\n");
    const int32_t spc[] = {33, 273, 1, v->above, v->below, 1, v->percent ? v->percent : 100};
    value_lines(spc, 2);
    PUT_LITERAL("\t[brk]\r\n");
    value_line(v->keep ? 0 : 4, 2);
    PUT_LITERAL("\t[line]\r\n");
    static const int32_t LINE[] = {8, 0, 1, 0, 1, 1, 1, 10, 10, 1};
    value_lines(LINE, 2);
    PUT_LITERAL("\t[" AMI_STYLE_NUMBERING "]\r\n");
    value_line(0, 2);
    value_line(v->level, 2);
    if (v->bullet[0]) {
        PUT_LITERAL("\t\t");
        for (const char* b = v->bullet; *b; ++b) put((uint8_t)*b);
    }
    PUT_LITERAL("\r\n");
    static const int32_t NUMBERING[] = {0, 1, 0, 0, 2, 0, 0};
    value_lines(NUMBERING, 2);
    PUT_LITERAL("\t[nfmt]\r\n");
    static const int32_t NFMT[] = {272, 1, 2};
    value_lines(NFMT, 2);
    PUT_LITERAL("\t\t.\r\n\t\t,\r\n\t\t$\r\n");
}

// The styles: "Body Text", the three contents levels, then every "Style #" the body used.
void write_styles(void)
{
    AmiExportState* st = g_st;
    static const AmiParaValues PLAIN = {};
    write_style("Body Text", &PLAIN);
    write_style("TOC 1", &PLAIN);
    write_style("TOC 2", &PLAIN);
    write_style("TOC 3", &PLAIN);
    for (uint16_t i = 0; i < st->style_count; ++i) write_style(st->styles[i].name, &st->styles[i].values);
}

// Bytes of a temporary stream read and written back per service call (larger pieces save calls,
// not copies).
enum : uint16_t { AMI_COPY_BLOCK = 8 * 1024 };

// A temporary stream appended to another, after the bytes gathered before it: read back a block
// at a time straight from the engine, each block written to the engine as it is. Not the engine's
// kernel copy: it fills the output faster than the device takes it, and the sync at the end then
// waits longer than this loop takes.
Status copy_stream(HostFile* f, HostFile* to)
{
    Status s = bw_flush(g_st->out);
    if (!s) s = status_low(g_sv->flush_file(f));
    if (!s) s = status_low(g_sv->seek(f, 0, FILE_READ));
    void* block = nullptr;
    if (!s) s = status_low(g_sv->allocate(&block, AMI_COPY_BLOCK));
    while (!s) {
        uint16_t got = 0;
        Status r = status_low(g_sv->read_block(f, block, AMI_COPY_BLOCK, &got));
        if (r && r != ST_END_OF_INPUT) {
            s = r;
            break;
        }
        if (got) s = status_low(g_sv->write_block(to, block, got));
        if (r == ST_END_OF_INPUT) break;
    }
    if (block) g_sv->release(&block);
    return s;
}

// A body of AMI_BODY_PLACED_AT bytes goes on in the output; shorter ones wait in their stream, and
// their documents are laid out as they always were. The length is looked at every
// AMI_PLACE_EVERY paragraphs.
enum : uint32_t { AMI_BODY_PLACED_AT = 1024 * 1024, AMI_PLACE_EVERY = 256 };
// The room made ahead of a body in the output is a multiple of AMI_ROOM_UNIT bytes (the file
// systems that move a file's blocks instead of its bytes take whole blocks); the sections fill it
// up with empty lines after the one line of "[sty]", which readers take as they take that line.
enum : uint32_t { AMI_ROOM_UNIT = 4096 };

// The body stream moves into the output once it is long, when the engine can make room at the
// output's start for the sections ahead of it (not in a pipe), and the body goes on there.
void place_body(void)
{
    AmiExportState* st = g_st;
    st->place_countdown = AMI_PLACE_EVERY;
    if (g_sv->file_length(st->body) < AMI_BODY_PLACED_AT) return;
    st->body_placed = 1;
    ExtServices* ext = g_cc->ext_services;
    if (!ext || !ext->make_room || g_sv->file_length(g_cc->output) != 0 ||
        status_low(ext->make_room(g_cc->output, 0)) != ST_OK)
        return;
    Status s = copy_stream(st->body, g_cc->output);
    if (s) {
        if (!st->write_status) st->write_status = s;
        return;
    }
    g_sv->close_file(&st->body);
    st->body = g_cc->output;
}

// The first section and "[sty]"'s line, then pad bytes of empty lines (none, or 2 or more).
void write_version(uint32_t pad)
{
    PUT_LITERAL("[ver]\r\n");
    value_line(AMI_VERSION);
    PUT_LITERAL("[sty]\r\n\r\n");
    if (pad & 1) {
        PUT_LITERAL("\t\r\n");
        pad -= 3;
    }
    static const char empty_lines[] = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    for (; pad; pad -= pad < 32 ? pad : 32) put_bytes((const uint8_t*)empty_lines, pad < 32 ? pad : 32);
}

// The sections from "[files]" to "[edoc]", to the stream TO_OUTPUT names.
Status write_sections(void)
{
    AmiExportState* st = g_st;
    st->target = TO_OUTPUT;
    write_head();
    write_styles();
    Status s = st->write_status;
    if (!s) s = copy_stream(st->frames, st->head_out);
    if (!s) {
        if (!st->head_fixed) st->first = st->page;
        layout_section(&st->first, 0);
        s = st->write_status;
    }
    if (!s) s = copy_stream(st->layouts, st->head_out);
    if (!s) {
        PUT_LITERAL("[l1]\r\n\t0\r\n[edoc]\r\n");
        s = st->write_status;
    }
    return s;
}

// A body written in place: its end, then the sections, gathered in a stream of their own, into the
// room the engine makes for them ahead of it.
Status finish_placed_body(void)
{
    AmiExportState* st = g_st;
    PUT_LITERAL("\r\n>\r\n");
    Status s = st->write_status;
    HostFile* head = nullptr;
    if (!s) s = status_low(g_sv->open_file(&head, nullptr, FILE_WRITE));
    if (!s) {
        st->head_out = head;
        s = write_sections();
    }
    Status flushed = bw_flush(st->out);
    if (!s) s = flushed;
    st->head_out = g_cc->output;
    if (!s) {
        static_assert(AMI_VERSION == 4, "the first section as write_version writes it");
        static const uint32_t version_length = sizeof "[ver]\r\n\t4\r\n[sty]\r\n\r\n" - 1;
        uint32_t length = version_length + g_sv->file_length(head);
        uint32_t pad = (AMI_ROOM_UNIT - length % AMI_ROOM_UNIT) % AMI_ROOM_UNIT;
        if (pad == 1) pad += AMI_ROOM_UNIT;
        s = status_low(g_cc->ext_services->make_room(g_cc->output, length + pad));
        if (!s) {
            write_version(pad);
            s = st->write_status;
        }
        if (!s) s = copy_stream(head, g_cc->output);
    }
    if (head) g_sv->close_file(&head);
    st->body = nullptr;  // the output's, not the filter's to close
    return s;
}

Status finish_export(ConvControl* cc)
{
    bind(cc);
    AmiExportState* st = g_st;
    st->target = TO_BODY;
    st->skip_depth = 0;
    st->generated = 0;
    if (st->break_due) write_page_break();
    // Page values changed after the last page break: Ami Pro takes them per layout, from a page
    // break on, and no page follows for them.
    // Columns switched off at the end change no page; a change inside the last page was reported
    // with the text after it.
    if (!st->page.column_count || st->columns_changed == 2) {
        st->page.column_count = st->written.column_count;
        memcpy(st->page.column_edges, st->written.column_edges, sizeof st->page.column_edges);
    }
    if (st->head_fixed && memcmp(&st->page, &st->written, sizeof st->page))
        report_loss(cc, ST_LEFT_OUT, 1, "page layout changes after the last page break");
    if (st->cell_open) close_cell();
    if (st->in_hf) {  // a header or footer the stream left open
        put('>');
        st->in_hf = 0;
        end_held_header();
    }
    if (st->in_note || st->in_comment || st->in_box) put('>');
    st->in_note = st->in_box = st->in_table = 0;
    st->target = TO_BODY;
    if (st->held) write_held();
    Status s;
    if (st->body == g_cc->output) {
        s = finish_placed_body();
    } else {
        st->target = TO_OUTPUT;
        write_version(0);
        s = write_sections();
        if (!s) s = copy_stream(st->body, g_cc->output);
        if (!s) {
            PUT_LITERAL("\r\n>\r\n");
            s = st->write_status;
        }
    }
    Status flushed = bw_flush(st->out);
    if (!s) s = flushed;
    if (st->body) g_sv->close_file(&st->body);
    g_sv->close_file(&st->frames);
    g_sv->close_file(&st->layouts);
    if (st->held) g_sv->close_file(&st->held);
    if (st->tabs) g_sv->close_file(&st->tabs);
    void* writer = st->out;
    g_sv->release(&writer);
    if (st->styles) {
        void* styles = st->styles;
        g_sv->release(&styles);
    }
    void* block = cc->export_state;
    g_sv->release(&block);
    cc->export_state = nullptr;
    return s;
}

}  // namespace ami_export

using namespace ami_export;

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AmiExportState));
    if (status_low(s) != ST_OK) return s;
    cc->export_state = block;
    bind(cc);
    AmiExportState* st = g_st;
    void* writer = nullptr;
    s = g_sv->allocate(&writer, sizeof(BufferedWriter));
    if (status_low(s) != ST_OK) {
        g_sv->release(&block);
        cc->export_state = nullptr;
        return s;
    }
    st->out = (BufferedWriter*)writer;
    bw_init(st->out, g_sv->write_block);
    s = g_sv->open_file(&st->body, nullptr, FILE_WRITE);
    if (status_low(s) == ST_OK) s = g_sv->open_file(&st->frames, nullptr, FILE_WRITE);
    if (status_low(s) == ST_OK) s = g_sv->open_file(&st->layouts, nullptr, FILE_WRITE);
    if (status_low(s) != ST_OK) {
        if (st->body) g_sv->close_file(&st->body);
        if (st->frames) g_sv->close_file(&st->frames);
        g_sv->release(&writer);
        g_sv->release(&block);
        cc->export_state = nullptr;
        return s;
    }
#if defined(AMI_WIDE)
    s_wide = __builtin_cpu_supports("avx2");
#endif
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    cc->export_driver->driver_flags |= AMI_EXPORT_DRIVER_FLAG;
    st->page.page_height = 15840;
    st->page.page_width = 12240;
    st->page.margin_left = st->page.margin_right = st->page.margin_top = st->page.margin_bottom = 1440;
    st->line_start = 1;
    st->head_out = cc->output;
    st->place_countdown = AMI_PLACE_EVERY;
    return ST_OK;
}
