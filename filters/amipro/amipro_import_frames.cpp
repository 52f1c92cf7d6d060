// amipro_import_frames.cpp - Ami Pro import: anchored and unanchored text and picture frames, the
// anchors of tables, and page layouts, read by seeking to their indexed sections and back.
#include <string.h>

#include "amipro_import.h"
#include "loss_report.h"
#include "formats.h"
#include "token_records.h"

// The line of the current section's sub-section whose name passes `match`; false at the next section.
static bool find_subsection_where(bool (*match)(const char* name))
{
    char* line = ami.st->line;
    for (int guard = 0; guard < 20000 && ami_ok(); ++guard) {
        if (ami_skip_plain_line()) continue;
        uint32_t at = ami_tell();
        uint8_t first = ami_get();
        if (!ami_ok()) return false;
        ami_unget();
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] != '[') continue;
        if (match(line + 1)) return true;
        if (first == '[') {  // the next section
            ami_seek(at);
            return false;
        }
    }
    return false;
}

static bool is_frame_layout(const char* name) { return strlen(name) >= 5 && name[3] == 'l' && name[4] == 'a'; }
static bool is_picture_reference(const char* name) { return name[0] == 'i' && name[1] == 's'; }

static uint16_t units(int32_t twips) { return (uint16_t)ami_twips_to_units(twips < 0 ? 0 : twips > 65535 ? 65535 : twips); }

// The frame's box options and box record from its values and its layout sub-section.
static void frame_box(AmiFrame* f, bool emit_options)
{
    ami_read_number();  // the first value and the flags, read when the frame was indexed
    ami_read_number();
    int32_t x = ami_read_number(), y = ami_read_number();
    ami_read_number();
    ami_read_number();
    int32_t flags = ami_read_number();
    ami_read_number();
    ami_read_number();
    int32_t count = ami_read_number();
    int32_t width = 0, height = 0, distance[4] = {0, 0, 0, 0};
    if (find_subsection_where(is_frame_layout)) {
        width = ami_read_number();
        height = ami_read_number();
        for (int i = 0; i < 4; ++i) distance[i] = ami_read_number();
    }
    ami_flush_text();
    if (emit_options) {
        BoxOptions* o = (BoxOptions*)ami_data();
        o->numbering = 1;
        if (flags == 1) o->border = count > 7 ? 0x2222 : 0x1111;
        uint8_t* b = (uint8_t*)&o->carried_4;
        b[0] = (uint8_t)(((flags & 0x02) ? 0x10 : 0) | ((flags & 0x04) ? 0x01 : 0));
        b[1] = (uint8_t)(((flags & 0x08) ? 0x10 : 0) | ((flags & 0x10) ? 0x01 : 0));
        for (int i = 0; i < 4; ++i) o->outside_spacing[i] = o->inside_spacing[i] = units(distance[i]);
        ami_emit(TK_GROUP_DEF, TK_DEF_TEXTBOX_OPTS, sizeof *o);
    }
    // The layout gives the extent across second: it goes to the width fields.
    BoxRecord* box = (BoxRecord*)ami_data();
    box->align = 16;
    box->width = box->width_103 = units(height);
    box->height = box->height_105 = units(width);
    box->h_offset = units(x);
    box->position_28 = units(x);
    box->v_offset = units(y);
    box->position_30 = units(y);
    box->scale_x = box->scale_y = 100;
    box->contents = 16;
    box->frame_number = f->number;
}

static void text_frame(AmiFrame* f)
{
    AmiImportState* st = ami.st;
    ami_flush_text();
    frame_box(f, true);
    ami_emit(TK_GROUP_BOX, TK_BOX_TEXT, 400);
    for (int i = 0; i < 6; ++i) ami_read_number();
    int32_t columns = ami_read_number();
    bool columns_on = false;
    if (columns >= 2) {
        if (columns > 24) columns = 24;
        ColumnDefinition* d = (ColumnDefinition*)ami_data();
        d->count_flags = (uint8_t)columns;
        for (int32_t i = 0; i < columns; ++i) {
            d->edges[2 * i] = units(ami_read_number());
            d->edges[2 * i + 1] = units(ami_read_number());
        }
        ami_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *d);
        ami_emit(TK_COLUMNS_ON, 0, 0);
        columns_on = true;
    }
    if (ami_find_subsection("txt", 0)) {
        uint8_t saved_mode = st->mode, saved_start = st->para_start;
        st->depth++;
        ami_read_body(false);
        st->depth--;
        st->mode = saved_mode;
        st->para_start = saved_start;
    }
    ami_flush_text();
    if (columns_on) ami_emit(TK_COLUMNS_OFF, 0, 0);
    ami_emit(TK_GROUP_BOX, TK_BOX_TEXT, 0);
}

// The input bytes the last picture frame's reading went over: its own section up to the file
// reference, and elsewhere the index lines it looked through and the item it copied.
static uint32_t g_picture_section, g_picture_elsewhere;

static bool find_embedded_lines(int32_t item, uint32_t* position, uint32_t* length, uint32_t* index_at);

// The position and length of embedded item `item` from the index section the file's last ten
// bytes point at.
static bool find_embedded(int32_t item, uint32_t* position, uint32_t* length)
{
    uint32_t index = ami_tell();
    bool found = find_embedded_lines(item, position, length, &index);
    uint32_t at = ami_tell();
    g_picture_elsewhere += 10 + (at > index ? at - index : 0);
    return found;
}

static bool find_embedded_lines(int32_t item, uint32_t* position, uint32_t* length, uint32_t* index_at)
{
    AmiImportState* st = ami.st;
    uint32_t size = ami.sv->file_length(ami.cc->input);
    if (size < 10) return false;
    ami_seek(size - 10);
    uint32_t index = 0;
    for (int i = 0; i < 10 && ami_ok(); ++i) {
        uint8_t b = ami_get();
        if (b >= '0' && b <= '9' && index < 100000000) index = index * 10 + (b - '0');
    }
    if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
    if (!ami_ok() || index >= size) return false;
    *index_at = index;
    ami_seek(index);
    char name[AMI_SECTION_NAME_MAX + 1];
    if (!ami_next_section(name) || name[0] != 'e' || name[1] != 'm') return false;
    char* line = st->line;
    for (int guard = 0; guard < 4096 && ami_ok(); ++guard) {
        if (!ami_read_line(line, AMI_LINE_MAX)) {
            if (!ami_ok()) break;
            continue;
        }
        if (line[0] == '[') break;
        uint32_t n[3] = {0, 0, 0};
        int k = 0;
        for (const char* p = line; *p && k < 3;) {
            if (*p < '0' || *p > '9') {
                ++p;
                continue;
            }
            uint32_t v = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                if (v < 100000000) v = v * 10 + (uint32_t)(*p - '0');
            n[k++] = v;
        }
        if (k < 1 || n[0] != (uint32_t)item) continue;
        if (k < 3) {
            n[1] = (uint32_t)ami_read_number();
            n[2] = (uint32_t)ami_read_number();
        }
        if (n[1] >= size) return false;
        *position = n[1];
        *length = n[2] > size - n[1] ? size - n[1] : n[2];  // never past the file
        return true;
    }
    if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
    return false;
}

// The item copied into a new temporary stream, an object behind its name and length.
static HostFile* copy_embedded(uint32_t position, uint32_t length, bool object)
{
    AmiImportState* st = ami.st;
    HostFile* f = nullptr;
    if (status_low(ami.sv->open_file(&f, nullptr, FILE_WRITE)) != ST_OK) return nullptr;
    Status s = ST_OK;
    uint8_t digits = 0;
    if (object) {
        char name[16];
        unsigned counter = st->object_counter, n = 0;
        char rev[8];
        do rev[n++] = (char)('0' + counter % 10), counter /= 10;
        while (counter && n < sizeof rev);
        digits = (uint8_t)n;
        unsigned k = 0;
        memcpy(name, "Object#", 7);
        k = 7;
        while (n) name[k++] = rev[--n];
        s = status_low(ami.sv->write_byte(f, 0));
        if (!s) s = status_low(ami.sv->write_byte(f, 0));
        if (!s) s = status_low(ami.sv->write_block(f, name, (uint16_t)k));
        if (!s) s = status_low(ami.sv->write_byte(f, 0));
        for (int i = 0; i < 4 && !s; ++i) s = status_low(ami.sv->write_byte(f, (uint8_t)(length >> (8 * i))));
    }
    ami_seek(position);
    if (!s) s = status_low(ami.sv->copy_file(ami.cc->input, f, length));
    g_picture_elsewhere += length;
    ami_resync();
    if (!s && object) s = status_low(ami.sv->poke_byte(f, 0, (uint16_t)(8 + digits)));
    if (!s) s = status_low(ami.sv->flush_file(f));
    if (!s) s = status_low(ami.sv->seek(f, 0, FILE_REWIND_TEMP));
    if (s) {
        ami.sv->close_file(&f);
        return nullptr;
    }
    return f;
}

// A picture or object frame: its file reference names an item embedded at the end of the file.
static void picture_frame(AmiFrame* f)
{
    AmiImportState* st = ami.st;
    g_picture_section = g_picture_elsewhere = 0;
    ami_flush_text();
    frame_box(f, false);
    BoxRecord box;
    memcpy(&box, ami_data(), sizeof box);
    ami.sv->clear_memory(ami_data(), sizeof box);
    if (!find_subsection_where(is_picture_reference)) return;
    // ".X", the item number, tabs, then four characters ending in the extension.
    uint8_t b = ami_get();
    while (ami_ok() && (b == '\t' || b == ' ' || b == '\r' || b == '\n')) b = ami_get();
    if (b != '.') return;
    b = ami_get();
    if (b != 'X' && b != 'x') return;
    int32_t item = 0;
    for (b = ami_get(); ami_ok() && b >= '0' && b <= '9'; b = ami_get())
        if (item < 100000) item = item * 10 + (b - '0');
    while (ami_ok() && b == '\t') b = ami_get();
    char ext[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && ami_ok(); ++i) {
        if (i) b = ami_get();
        if (i >= 1) ext[i - 1] = (char)(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
    }
    uint16_t format = !strcmp(ext, "bmp") ? FMT_PIC_BMP : !strcmp(ext, "wmf") ? FMT_PIC_WMF
                    : !strcmp(ext, "tgf") ? FMT_PIC_TGF : 0;
    bool object = !strcmp(ext, "ole");
    uint16_t wanted = ami.cc->export_driver->driver_flags;
    if (object ? !(wanted & DRV_OBJECTS) : (!format || !(wanted & DRV_PICTURES))) return;
    uint32_t position = 0, length = 0;
    uint32_t here = ami_tell();
    g_picture_section = here > f->position ? here - f->position : 1;
    if (!find_embedded(item, &position, &length)) return;
    HostFile* stream = copy_embedded(position, length, object);
    if (!stream) return;
    ami_emit(TK_GROUP_DEF, TK_DEF_FIGURE_OPTS, sizeof(BoxOptions));
    st->embedded = stream;
    box.align = ' ';
    if (object) {
        ObjectStreamRef* r = (ObjectStreamRef*)ami_data();
        r->handle_var = &st->embedded;
        r->count = 1;
        ami_emit(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof *r);
        char name[16] = "Object#";
        unsigned counter = st->object_counter++, n = 7;
        char rev[8];
        unsigned k = 0;
        do rev[k++] = (char)('0' + counter % 10), counter /= 10;
        while (counter && k < sizeof rev);
        while (k) name[n++] = rev[--k];
        name[n] = 0;
        memcpy(box.file_name, name, n + 1);
        box.object_flag = 1;
    } else {
        PictureStreamRef* r = (PictureStreamRef*)ami_data();
        r->handle_var = &st->embedded;
        r->count = 1;
        r->format = format;
        ami_emit(TK_GROUP_DOC, TK_DOC_PICTURE, sizeof *r);
        box.contents = 128;
    }
    st->embedded = nullptr;  // the stream is the receiver's now: this filter never closes it
    box.frame_number = f->number;
    memcpy(ami_data(), &box, sizeof box);
    ami_emit(TK_GROUP_BOX, TK_BOX_FIGURE, 400);
    ami_emit(TK_GROUP_BOX, TK_BOX_FIGURE, 400);
}

// A frame of another kind that still holds a text sub-section: its text is read as a text frame's.
static bool has_text(const AmiFrame* f)
{
    if (f->table) return false;
    uint32_t at = ami_tell();
    ami_seek(f->position);
    bool found = ami_find_subsection("txt", 0);
    if (ami.st->status == ST_END_OF_INPUT) ami.st->status = ST_OK;
    ami_seek(at);
    return found && ami_ok();
}

// An anchored frame or table: read where it was indexed, then back to the body. Its record is
// read from the index and written back marked while it is read, so that an anchor inside it
// finds it marked, and marked done after.
void ami_read_frame(uint16_t number, bool is_table)
{
    AmiImportState* st = ami.st;
    if (st->depth >= AMI_DEPTH_MAX || number >= st->running_number) return;
    AmiFrame frame;
    AmiFrame* f = &frame;
    if (!ami_frame_get(st->numbered_frames, number, f)) return;
    if (f->number != number || f->table != (is_table ? 1 : 0)) return;
    if (f->reading) return;  // a frame inside itself is not read again
    if (!is_table && (f->kind & 7) != 1 && (f->kind & 7) != 2 && !has_text(f)) return;  // nothing to show
    if (f->done) {
        // Anchored again: read again while all the repeated readings together go over no more
        // bytes than the file holds, so that the work stays in step with the input (a picture
        // counts the item it copies again).
        uint32_t length = ami.sv->file_length(ami.cc->input);
        if (f->span > length || st->repeat_bytes > length - f->span) {
            report_loss(ami.cc, ST_LEFT_OUT, 1, "frames anchored again past what the file holds");
            return;
        }
        st->repeat_bytes += f->span;
    }
    uint32_t body = ami_tell();
    f->reading = 1;
    if (!ami_frame_put(&st->numbered_frames, number, f)) return;
    st->depth++;
    ami_seek(f->position);
    if (is_table) ami_read_table();
    else if ((f->kind & 7) == 2) picture_frame(f);
    else text_frame(f);
    st->depth--;
    f->reading = 0;
    if (!f->done) {
        uint32_t end = ami_tell();
        f->span = end > f->position ? end - f->position : 1;
        if (!is_table && (f->kind & 7) == 2 && g_picture_section) f->span = g_picture_section + g_picture_elsewhere;
    }
    f->done = 1;
    ami_frame_put(&st->numbered_frames, number, f);
    uint16_t keep = st->status;
    if (keep == ST_END_OF_INPUT) st->status = ST_OK;
    ami_seek(body);
}

// The frames without a running number, in file order (an anchor cannot reach them: none is marked
// while it is read).
void ami_emit_unanchored_frames(void)
{
    AmiImportState* st = ami.st;
    for (uint32_t i = 0; i < st->other_count && ami_ok(); ++i) {
        AmiFrame frame;
        AmiFrame* f = &frame;
        if (!ami_frame_get(st->other_frames, i, f)) break;
        if (f->kind != 1 && f->kind != 2 && !has_text(f)) continue;
        ami_seek(f->position);
        if (f->kind == 2) picture_frame(f);
        else text_frame(f);
        if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
    }
}

// ---- page layouts ----------------------------------------------------------------------------------

static void layout_margins(const int32_t* v)
{
    AmiImportState* st = ami.st;
    ami_flush_text();
    uint16_t height = (uint16_t)ami_twips_to_units(v[0]), width = (uint16_t)ami_twips_to_units(v[1]);
    if (height && width && (height != st->page_height || width != st->page_width)) {
        st->page_height = height;
        st->page_width = width;
        PageSizeRecord* p = (PageSizeRecord*)ami_data();
        p->height = height;
        p->width = width;
        p->paper_type = 1;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 0);
    }
    uint16_t left = (uint16_t)ami_twips_to_units(v[3]), bottom = (uint16_t)ami_twips_to_units(v[4]);
    uint16_t top = (uint16_t)ami_twips_to_units(v[6]), right = (uint16_t)ami_twips_to_units(v[7]);
    if (left != st->margin_left || right != st->margin_right) {
        st->margin_left = left;
        st->margin_right = right;
        LeftRightMargins* m = (LeftRightMargins*)ami_data();
        m->left = left;
        m->right = right;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 0);
    }
    if (top != st->margin_top || bottom != st->margin_bottom) {
        st->margin_top = top;
        st->margin_bottom = bottom;
        TopBottomMargins* m = (TopBottomMargins*)ami_data();
        m->top = top;
        m->bottom = bottom;
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 0);
    }
}

// The right page's values: page size and margins, six more, then the column count and, for two
// columns or more, each column's left and right edge (twips from the page's left edge).
enum : uint8_t { LAYOUT_VALUES = 15 + 2 * 24 };
static void layout_page(const int32_t* v, uint8_t filled)
{
    AmiImportState* st = ami.st;
    if (filled < 8) return;
    layout_margins(v);
    if (filled < 15 || st->depth > 1) return;  // columns of the page, not inside a header
    int32_t columns = v[14];
    if (columns > 24) columns = 24;
    ami_flush_text();
    if (columns >= 2 && filled >= 15 + 2 * columns) {
        ColumnDefinition* d = (ColumnDefinition*)ami_data();
        d->count_flags = (uint8_t)columns;
        for (int32_t i = 0; i < 2 * columns; ++i) d->edges[i] = units(v[15 + i]);
        ami_emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *d);
        ami_emit(TK_COLUMNS_ON, 0, 0);
        st->mode |= AMM_COLUMNS;
    } else if (st->mode & AMM_COLUMNS) {
        ami_flush_text();
        ami_emit(TK_COLUMNS_OFF, 0, 0);
        st->mode &= (uint8_t)~AMM_COLUMNS;
    }
}

// The text of a header or footer part: nothing when it is empty.
static void layout_text(uint8_t part)
{
    AmiImportState* st = ami.st;
    static const uint8_t SUBS[4] = {TK_HF_HEADER_A, TK_HF_HEADER_B, TK_HF_FOOTER_A, TK_HF_FOOTER_B};
    uint8_t b = 0;
    for (int i = 0; i < 16 && ami_ok(); ++i) {
        b = ami_get();
        if (b != '\r' && b != '\n') break;
    }
    if (!ami_ok()) return;
    if (b == '>') {
        if (st->hf_seen[part]) {
            ami_emit(TK_GROUP_HF, SUBS[part], 0);
            ami_emit(TK_GROUP_HF, SUBS[part], 0);
        }
        return;
    }
    ami_unget();
    ami_data()[0] = (part & 1) ? HF_ODD_PAGES : (st->hf_seen[part + 1] ? HF_EVEN_PAGES : HF_EVERY_PAGE);
    ami_emit(TK_GROUP_HF, SUBS[part], 0);
    st->hf_seen[part] = 1;
    uint8_t saved_mode = st->mode;
    st->mode |= AMM_IN_HF;
    st->depth++;
    ami_read_body(false);
    st->depth--;
    st->mode = saved_mode;
    ami_flush_text();
    ami_emit(TK_GROUP_HF, SUBS[part], 0);
}

void ami_apply_layout(const char* name)
{
    AmiImportState* st = ami.st;
    const AmiLayout* l = nullptr;
    for (uint32_t i = 0; i < st->layout_count; ++i)
        if (!strcmp(st->layouts[i].name, name)) l = &st->layouts[i];
    if (!l && st->layout_count) l = &st->layouts[0];
    if (!l || st->depth >= AMI_DEPTH_MAX) return;
    st->depth++;
    ami_seek(l->position);
    char* line = st->line;
    ami_read_line(line, AMI_LINE_MAX);  // the name
    int32_t flags = 0;
    if (ami_ok() && ami_get() != '[' && ami_ok()) {
        ami_unget();
        ami_read_line(line, AMI_LINE_MAX);
        for (const char* p = line; *p >= '0' && *p <= '9' && flags < 10000000; ++p) flags = flags * 10 + (*p - '0');
    } else if (ami_ok()) {
        ami_unget();
    }
    int8_t part = -1;  // 0..3 header and footer parts, 4 the right page
    int32_t values[LAYOUT_VALUES];
    uint8_t filled = 0;
    for (int guard = 0; guard < 5000 && ami_ok(); ++guard) {
        uint8_t first = ami_get();
        if (!ami_ok()) break;
        ami_unget();
        if (first == '[') break;  // "[elay]"
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] == '[') {
            if (part == 4) layout_page(values, filled);
            filled = 0;
            if (!strcmp(line, "[rght]")) part = 4;
            else if (!strcmp(line, "[hrght]")) part = 0;
            else if (!strcmp(line, "[hlft]")) part = 1;
            else if (!strcmp(line, "[frght]")) part = 2;
            else if (!strcmp(line, "[flft]")) part = 3;
            else if (!strcmp(line, "[txt]") && part >= 0 && part < 4) layout_text((uint8_t)part);
            else if (strcmp(line, "[lyfrm]") && strcmp(line, "[frmlay]")) part = -1;
            continue;
        }
        if (part == 4 && filled < LAYOUT_VALUES) {
            const char* p = line;
            int32_t v = 0;
            while (*p >= '0' && *p <= '9' && v < 10000000) v = v * 10 + (*p++ - '0');
            values[filled++] = v;
        }
    }
    if (part == 4) layout_page(values, filled);
    uint8_t suppress = (uint8_t)(((flags & 0x800) ? 0x0C : 0) | ((flags & 0x1000) ? 0x30 : 0));
    if (suppress && ami_ok()) {  // the page numbers this layout's pages leave out
        ami_flush_text();
        ami_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, suppress);
    }
    st->depth--;
    if (st->status == ST_END_OF_INPUT) st->status = ST_OK;
}
