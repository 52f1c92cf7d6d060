// ww_export_assembly.cpp - Word for Windows export: the file assembled at terminate: note and header
// texts behind the main text, section records, pictures and objects, property pages, tables, header.
#include "ww_export.h"

#include "tokens.h"

// Completes the output once the token stream has ended. wwexp_finish_export closes what is still
// open, ends the main text, and puts the note and header texts behind it. Section records, picture
// and object areas, property pages and tables follow, and the header goes in at offset 0 at the
// very end. Each table's position and size is noted in a local header image as it is written, so
// the order of the steps is the layout of the file. Picture and object areas must precede the
// character pages, which need their positions. wwexp_release_all then frees whatever the state
// owns.
static void extra_mark()
{
    WwExportState* st = wx.st;
    st->main_pos += 2;
    wwexp_out_byte(13);
    wwexp_out_byte(10);
    st->last_char = 10;
    wwexp_build_para_sprms();
    wwexp_flush_para_run();
    wwexp_flush_char_run();
}

// Appends a temporary stream to the output and closes it.
static void copy_temp(HostFile** h)
{
    // The stream was being written, so it is flushed and sought back to its start before reading.
    // A short or failed read ends the loop, though bytes that did arrive are still written, and
    // the stream is closed even after a failure.
    wwexp_keep(wx.s->flush_file(*h));
    if (wwexp_ok()) wwexp_keep(wx.s->seek(*h, 0, FILE_READ));
    uint8_t buf[WW_PAGE];
    while (wwexp_ok()) {
        uint16_t got = 0;
        Status s = status_low(wx.s->read_block(*h, buf, WW_PAGE, &got));
        if (got) wwexp_out_block(buf, got);
        if (s || got < WW_PAGE) break;
    }
    wx.s->close_file(h);
}

// One header entry is six bytes, a 32-bit position and a 16-bit size; a larger size is stored as
// 0xFFFF rather than wrapped.
static void entry(uint8_t* header, uint16_t off, uint32_t pos, uint32_t size)
{
    ww_put32(header + off, pos);
    ww_put16(header + off + 4, (uint16_t)(size > 0xFFFF ? 0xFFFF : size));
}

Status wwexp_finish_export(ConvControl* cc)
{
    wx.cc = cc;
    wx.st = (WwExportState*)cc->export_state;
    WwExportState* st = wx.st;
    if (!st) return ST_OK;
    st->terminating = 1;
    uint8_t header[WW2_HEADER_SIZE] = {0};
    // Header fields in the later part lie this many bytes lower in the 1.x header, hence the
    // subtractions below.
    uint32_t shift = wx.v1 ? WW1_SHIFT : 0;

    // What the stream left open.
    for (int i = 0; i < 2 && st->story_mode == 1; ++i) {
        // A repeated group token with the story's own sub-code closes it. Two rounds are enough,
        // since one open story at most is set aside while another is written.
        TokenRecord t = TokenRecord();
        t.code = TK_GROUP_HF;
        t.sub_code = st->story_sub;
        wwexp_story_token(&t);
    }
    st->story_mode = 0;
    if (st->note_open) {
        TokenRecord* tk = cc->token;
        wwexp_note_token(tk);
    }
    if (st->box_open) {
        // With box_open set, the box handler takes a token of the same kind as the closing one and
        // does not read its data, so an empty record will do.
        TokenRecord t = TokenRecord();
        t.code = TK_GROUP_BOX;
        t.sub_code = st->box_kind_now;
        wwexp_box_token(&t);
    }
    wwexp_finish_tables();
    wwexp_close_open_fields();
    st->break_at_para_end = 0;  // the last section takes the stories
    if (!wx.v1) wwexp_present_stories();
    // The main text ends with a paragraph end (one is added unless its last character ends one).
    if (st->main_last != 10 || st->main_pos == WW_TEXT_START) {
        st->main_pos += 2;
        wwexp_out_byte(13);
        wwexp_out_byte(10);
        st->last_char = 10;
        wwexp_build_para_sprms();
        wwexp_flush_para_run();
    }
    wwexp_flush_char_run();
    // Measured before main_pos moves on over the notes, the stories and the extra marks.
    st->main_length = st->main_pos - WW_TEXT_START;
    uint8_t extra = 0;
    if (st->note_count) {
        // The last note's record is still held in the state and must reach the table before the
        // notes are appended.
        wwexp_put_note_record();
        wwexp_append_notes();
        extra = 1;
    } else if (st->note_text) {
        wx.s->close_file(&st->note_text);
    }
    if (st->any_story) {
        wwexp_append_stories();
        extra = 3;
    }
    // The appended texts are counted here, so the runs of the extra marks end behind them. Notes
    // alone take one mark, stories take three, with or without notes.
    if (extra) st->main_pos += st->footnote_length + st->header_length;
    for (uint8_t i = 0; i < extra; ++i) extra_mark();
    wwexp_build_section_sprms();
    uint32_t text_end = st->main_pos;
    // The closing entry is relative to the start of the header text and takes in the three marks:
    // with lengths 1000 main, 50 notes and 30 headers, text_end is WW_TEXT_START + 1086 and the
    // entry is 36.
    if (st->any_story && st->hdr_count < WX_HDR_MAX)
        st->hdr_list[st->hdr_count++] = text_end - st->main_length - st->footnote_length - WW_TEXT_START;
    // Section records that would cross a page boundary start on a fresh page: 500 bytes used in
    // the last page and 20 bytes of records make 520, more than 512, so the page is padded.
    if (st->section_bytes + text_end % WW_PAGE > WW_PAGE) wwexp_pad_to(WW_PAGE);
    wwexp_write_section_records();
    // Character runs hold picture positions relative to the temporary stream; the area's file
    // position is passed to the character pages to complete them.
    uint32_t pic_area = 0;
    if (st->pictures) {
        pic_area = wwexp_here();
        copy_temp(&st->pictures);
        if (st->any_picture) ww_put16(header + WW_FILE_FLAGS, WW_FLAG_PICTURES);
    }
    uint32_t obj_area = 0;
    if (st->objects) {
        obj_area = wwexp_here();
        copy_temp(&st->objects);
    }
    // Property pages are named by page number, so they must begin on a page boundary.
    wwexp_pad_to(WW_PAGE);

    // Property pages.
    void* bins = nullptr;
    // One block holds both lists of first positions, the character half and then the paragraph
    // half. If it cannot be had, nc and np stay 0 and the loops below never touch it.
    wwexp_keep(wx.s->allocate(&bins, 2u * WX_BINS_MAX * 4u));
    uint32_t* firsts_c = (uint32_t*)bins;
    uint32_t* firsts_p = firsts_c ? firsts_c + WX_BINS_MAX : nullptr;
    uint16_t first_c = 0, first_p = 0, nc = 0, np = 0;
    if (wwexp_ok()) {
        nc = wwexp_write_char_pages(firsts_c, wwexp_page_room(WX_BINS_MAX), &first_c, pic_area, obj_area);
        // The room is asked again here because the character pages have used up page numbers by
        // now.
        np = wwexp_copy_para_pages(firsts_p, wwexp_page_room(WX_BINS_MAX), &first_p);
    }

    // Tables.
    uint32_t at = wwexp_here();
    wwexp_write_style_sheet();
    // Both style entries name the same sheet.
    entry(header, WW_STYLES_0, at, wwexp_here() - at);
    entry(header, WW_STYLES, at, wwexp_here() - at);
    at = wwexp_here();
    wwexp_write_note_tables(text_end);
    entry(header, WW_FOOTNOTE_REFS, at, wwexp_here() - at);
    at = wwexp_here();
    wwexp_write_note_texts();
    entry(header, WW_FOOTNOTE_TEXTS, at, wwexp_here() - at);
    // Tables without content still get an entry, with the current position and size 0.
    entry(header, WW_ANNOTATION_REFS, at, 0);
    entry(header, WW_ANNOTATION_TEXTS, at, 0);
    at = wwexp_here();
    wwexp_write_section_table();
    entry(header, WW_SECTIONS, at, wwexp_here() - at);
    at = wwexp_here();
    static const uint16_t kAbsent1[5] = {0x82, 0x88, 0x8E, 0x94, 0xAC};
    for (uint16_t off : kAbsent1) entry(header, off, at, 0);
    // Each story lies between two neighbouring positions, so a single entry bounds nothing and no
    // table is written.
    if (st->hdr_count > 1) {
        for (uint16_t i = 0; i < st->hdr_count; ++i) wwexp_out32(st->hdr_list[i]);
        entry(header, WW_HEADERS, at, wwexp_here() - at);
    } else {
        entry(header, WW_HEADERS, at, 0);
    }
    at = wwexp_here();
    // A bin table is the first position of each page, the end of the text, then the page numbers:
    // 6 * n + 4 bytes, so 22 for three pages. Pages of a kind are consecutive, which is why the
    // first number is enough.
    for (uint16_t i = 0; i < nc; ++i) wwexp_out32(firsts_c[i]);
    wwexp_out32(text_end);
    for (uint16_t i = 0; i < nc; ++i) wwexp_out16((uint16_t)(first_c + i));
    entry(header, WW_CHAR_BINS, at, wwexp_here() - at);
    at = wwexp_here();
    for (uint16_t i = 0; i < np; ++i) wwexp_out32(firsts_p[i]);
    wwexp_out32(text_end);
    for (uint16_t i = 0; i < np; ++i) wwexp_out16((uint16_t)(first_p + i));
    entry(header, WW_PARA_BINS, at, wwexp_here() - at);
    if (bins) wx.s->release(&bins);
    at = wwexp_here();
    if (!wx.v1 || st->font_count) {
        wwexp_write_font_table();
        entry(header, WW_FONTS, at, wwexp_here() - at);
    } else {
        entry(header, WW_FONTS, at, 0);
    }
    const WxBuf* parts[3] = {&st->fields, &st->header_fields, &st->note_fields};
    // The three arrays run in parallel: main text, headers, notes.
    const uint32_t lengths[3] = {st->main_length, st->header_length, st->footnote_length};
    const uint16_t entries[3] = {WW_FIELDS_MAIN, WW_FIELDS_HEADER, WW_FIELDS_FOOTNOTE};
    for (int i = 0; i < 3; ++i) {
        at = wwexp_here();
        if (parts[i]->size) wwexp_write_field_table(parts[i], lengths[i]);
        entry(header, entries[i], at, wwexp_here() - at);
    }
    at = wwexp_here();
    static const uint16_t kAbsent2[2] = {WW_FIELDS_ANNOTATION, 0xD0};
    for (uint16_t off : kAbsent2) entry(header, off, at, 0);
    // These empty entries stand unless there are bookmarks, whose real positions then replace
    // them.
    entry(header, WW_BOOKMARK_NAMES, at, 0);
    entry(header, WW_BOOKMARK_STARTS, at, 0);
    entry(header, WW_BOOKMARK_ENDS, at, 0);
    if (st->bookmark_count) {
        uint16_t names = 0, ss = 0, es = 0;
        uint32_t sa = 0, ea = 0;
        wwexp_write_bookmark_tables(text_end, &names, &sa, &ss, &ea, &es);
        entry(header, WW_BOOKMARK_NAMES, at, names);
        entry(header, WW_BOOKMARK_STARTS, sa, ss);
        entry(header, WW_BOOKMARK_ENDS, ea, es);
    }
    at = wwexp_here();
    uint16_t last_entry = (uint16_t)(WW2_LAST_ENTRY_END - shift);
    // Fills the remaining whole entries as empty; the document properties and the summary store
    // theirs afterwards.
    for (uint16_t off = 0xE8; off + 6 <= last_entry; off = (uint16_t)(off + 6)) entry(header, off, at, 0);
    uint16_t dsize = wx.v1 ? WW1_DOP_SIZE : WW2_DOP_SIZE;
    wwexp_out_block(st->dop, dsize);
    entry(header, (uint16_t)(WW2_DOC_PROPERTIES - shift), at, dsize);
    at = wwexp_here();
    if (st->have_summary) {
        // The size word counts itself and the zero word after it: 100 bytes of summary give 104.
        uint32_t size = 2 + 2 + st->summary.size;
        wwexp_out16((uint16_t)size);
        wwexp_out16(0);
        wwexp_out_block(st->summary.data, st->summary.size);
        entry(header, (uint16_t)(WW2_SUMMARY - shift), at, size);
    } else {
        entry(header, (uint16_t)(WW2_SUMMARY - shift), at, 0);
    }
    // Taken before the seek back to the header, so it is the length of the whole file.
    uint32_t end = wwexp_here();

    ww_put16(header + WW_IDENT, wx.v1 ? WW1_IDENT_A : WW2_IDENT);
    ww_put16(header + WW_VERSION, wx.v1 ? WW1_VERSION_A : WW2_VERSION);
    ww_put16(header + WW_PRODUCT, wx.v1 ? 0x209F : 0x4078);
    ww_put16(header + WW_LANGUAGE, wx.v1 ? 2 : st->language);
    ww_put16(header + WW_BACK_VERSION, wx.v1 ? 25 : 45);
    ww_put32(header + WW_TEXT_START_AT, WW_TEXT_START);
    ww_put32(header + WW_TEXT_END_AT, text_end);
    ww_put32(header + WW_FILE_LENGTH, end);
    ww_put32(header + WW_MAIN_LENGTH, st->main_length);
    ww_put32(header + WW_FOOTNOTE_LENGTH, st->footnote_length);
    ww_put32(header + WW_HEADER_LENGTH, st->header_length);
    ww_put16(header + WW2_FIRST_CHAR_PAGE - shift, first_c);
    ww_put16(header + WW2_FIRST_PARA_PAGE - shift, first_p);
    ww_put16(header + WW2_CHAR_BIN_COUNT - shift, nc);
    ww_put16(header + WW2_PARA_BIN_COUNT - shift, np);
    // Gathered bytes must go out before the seek, or they would land at the start of the file; the
    // header passes through the same block and needs its own flush.
    wwexp_flush_out(&st->out);
    if (wwexp_ok()) wwexp_keep(wx.s->seek(cc->output, 0, FILE_WRITE));
    wwexp_out_block(header, wx.v1 ? WW1_HEADER_SIZE : WW2_HEADER_SIZE);
    wwexp_flush_out(&st->out);

    // Read before the state is released. A failed write outranks a failed picture, which did not
    // stop the export.
    Status s = st->status ? st->status : st->pic_status;
    wwexp_release_all();
    wx.s->set_code_page(cc, st->kept_code_page, SIDE_EXPORT);
    wx.s->release(&cc->export_state);
    wx.st = nullptr;
    return s;
}

// Closes and releases what the state holds (also after a failed start).
void wwexp_release_all()
{
    WwExportState* st = wx.st;
    HostFile** files[10] = {&st->char_runs, &st->para_pages, &st->note_text, &st->note_char_runs, &st->note_para_runs,
                            &st->pictures, &st->pic_source, &st->objects, &st->obj_source, &st->note_table};
    for (HostFile** f : files)
        if (*f) wx.s->close_file(f);
    // The first set is part of the state, so only its buffers are freed; later sets are blocks of
    // their own.
    WxStoryArray* a = &st->first_array;
    while (a) {
        for (int i = 0; i < 7; ++i) {
            wwexp_buf_free(&a->story[i].text);
            wwexp_buf_free(&a->story[i].chars);
            wwexp_buf_free(&a->story[i].paras);
            wwexp_buf_free(&a->story[i].fields);
        }
        // Read before the set is released, since the link lies inside it.
        WxStoryArray* next = a->next;
        if (a != &st->first_array) {
            void* p = a;
            wx.s->release(&p);
        }
        a = next;
    }
    WxBuf* bufs[7] = {&st->sections, &st->section_positions, &st->fields, &st->note_fields, &st->header_fields, &st->bookmarks, &st->summary};
    for (WxBuf* b : bufs) wwexp_buf_free(b);
}

