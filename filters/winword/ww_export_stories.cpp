// ww_export_stories.cpp - Word for Windows export: header and footer texts kept in memory per section
// and kind, note texts diverted to a temporary stream; both appended behind the main text at the end.
#include "ww_export.h"

#include "loss_report.h"

#include "token_records.h"
#include "tokens.h"

static void save_context(uint8_t style)
{
    WwExportState* st = wx.st;
    for (uint32_t i = 0; i < WX_PEX_MAX; ++i) st->saved_pex[i] = st->pex[i];
    st->saved_pex_len = st->pex_len;
    st->saved_para = st->para;
    st->saved_at_para_start = st->at_para_start;
    st->para = WxPara();
    st->para.line = 240;
    wwexp_reset_pex();
    st->pex[0] = style;
}

static void restore_context()
{
    WwExportState* st = wx.st;
    for (uint32_t i = 0; i < WX_PEX_MAX; ++i) st->pex[i] = st->saved_pex[i];
    st->pex_len = st->saved_pex_len;
    st->para = st->saved_para;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = st->saved_chp[i];
    st->at_para_start = 1;
}

static void clear_story(WxStory* s)
{
    wwexp_buf_free(&s->fields);
    wwexp_buf_free(&s->text);
    wwexp_buf_free(&s->chars);
    wwexp_buf_free(&s->paras);
}

void wwexp_present_stories()
{
    WwExportState* st = wx.st;
    if (!st->sec.header_present || st->sec.present || st->break_at_para_end) return;
    for (uint8_t i = 1; i <= 6; ++i)
        if (st->cur_array->story[i].text.size) st->sec.present |= (uint8_t)(1u << (i - 1));
}

static void open_story(uint8_t sub, const HeaderFooterRecord* r)
{
    WwExportState* st = wx.st;
    if (st->section_pending && !st->at_para_start && st->last_char != 10 && st->last_char != 12 && !st->break_at_para_end &&
        !st->cell_open && !st->box_open) {
        // Inside a paragraph: the section mark goes at the paragraph's end. The section that ends
        // there keeps the stories it had; the ones opened now start with the next.
        wwexp_present_stories();
        st->break_at_para_end = 1;
        st->deferred_title_page = st->sec.title_page;
        st->sec.title_page = 0;
        st->section_pending = 0;
    } else if (st->section_pending) {
        wwexp_build_section_sprms();
        st->section_pending = 0;
        st->sec.title_page = 0;
    }
    uint8_t o = r->occurrence;
    if (o == 0 && !st->any_story) {
        st->story_mode = 2;
        return;
    }
    if (st->array_pending) {
        if (o == 0 && st->remembered[sub] > 4) {
            st->story_mode = 2;
            return;
        }
        if (st->array_count < WX_ARRAYS_MAX) {
            void* fresh = nullptr;
            Status s = status_low(wx.s->allocate(&fresh, sizeof(WxStoryArray)));
            if (s) {
                wwexp_keep(s);
                return;
            }
            st->cur_array->next = (WxStoryArray*)fresh;
            st->cur_array = (WxStoryArray*)fresh;
            ++st->array_count;
        } else {
            // Out of room: the last set is replaced, and the sections after show the new one.
            for (uint8_t i = 1; i <= 6; ++i) clear_story(&st->cur_array->story[i]);
            report_loss(wx.cc, ST_LEFT_OUT, 1, "header and footer sets past the format's 1,001 (replaced by later ones)");
        }
        st->sec.present = 0;
        st->array_pending = 0;
    }
    st->any_story = 1;
    st->sec.header_present = 1;
    wwexp_flush_char_run();
    for (int i = 0; i < WW_CHP_MAX; ++i) st->saved_chp[i] = st->chp[i];
    save_context(sub < 2 ? 243 : 242);
    st->para.line = (int16_t)(st->leading + 240);
    bool footer = sub >= 2;
    uint8_t f = footer ? 8 : 0;
    uint8_t index = st->story_index;
    switch (o + f) {
    case 0: case 8:
        index = st->remembered[sub];
        st->remembered[sub] = 0;
        break;
    case 1: case 2: index = 2; break;
    case 4: index = 1; break;
    case 9: case 10: index = 4; break;
    case 12: index = 3; break;
    default: break;
    }
    if (index < 1 || index > 6) index = footer ? 4 : 2;
    // Facing pages only where an even-page story exists: an odd-page story alone (or the first-page
    // one that arrives as it) shows on every page, as it does in the source.
    if (o + f == 4 || o + f == 12) st->dop[0] |= 0x01;
    WxStory* s = &st->cur_array->story[index];
    if (s->text.size) {
        if (s->text.size < 5) {
            clear_story(s);
        } else {
            uint8_t first = footer ? 6 : 5;
            WxStory* t = &st->cur_array->story[first];
            if (t != s) {
                clear_story(t);
                *t = *s;
                *s = WxStory();
                st->sec.title_page = 1;
                for (uint8_t k = 0; k < 4; ++k)
                    if (st->remembered[k] == index) {
                        st->remembered[k] = first;
                        break;
                    }
            } else {
                clear_story(s);
            }
        }
    }
    if (o & 7) st->remembered[sub] = index;
    st->story_index = index;
    st->story_mode = 1;
    st->story_pos = s->text.size;
    st->run_start[1] = st->story_pos;
}

void wwexp_deferred_section_break()
{
    WwExportState* st = wx.st;
    if (!st->break_at_para_end || wwexp_place() != 0) return;
    st->break_at_para_end = 0;
    uint8_t title_page = st->sec.title_page;
    st->sec.title_page = st->deferred_title_page;
    wwexp_build_section_sprms();
    st->sec.title_page = title_page;
    st->sec.header_present = 1;
    st->sec.present = 0;
}

static void close_story()
{
    WwExportState* st = wx.st;
    wwexp_put_byte(13);
    wwexp_put_byte(10);
    wwexp_build_para_sprms();
    wwexp_flush_para_run();
    if (st->restore_align) {
        st->para.align = 0;
        st->restore_align = 0;
    }
    wwexp_put_byte(13);
    wwexp_put_byte(10);
    wwexp_reset_pex();
    wwexp_build_para_sprms();
    wwexp_flush_para_run();
    wwexp_flush_char_run();
    st->story_mode = 0;
    restore_context();
}

// A header met inside an open footer (or the reverse): the open text is set aside, with the main
// text's saved state, until the inner one closes.
static void open_nested(uint8_t sub, const HeaderFooterRecord* r)
{
    WwExportState* st = wx.st;
    wwexp_flush_char_run();
    WxNest& n = st->nest;
    n.sub = st->story_sub;
    n.index = st->story_index;
    n.pos = st->story_pos;
    n.run_start = st->run_start[1];
    for (uint32_t i = 0; i < WX_PEX_MAX; ++i) n.pex[i] = st->saved_pex[i];
    n.pex_len = st->saved_pex_len;
    n.para = st->saved_para;
    for (int i = 0; i < WW_CHP_MAX; ++i) n.chp[i] = st->saved_chp[i];
    n.at_para_start = st->saved_at_para_start;
    st->story_mode = 0;
    st->nested = 1;
    open_story(sub, r);
    if (st->story_mode != 1) {  // the inner text is not kept: the outer one goes on
        st->story_mode = 1;
        st->nested = 0;
        st->story_index = n.index;
        st->story_pos = n.pos;
        st->run_start[1] = n.run_start;
        st->story_sub = n.sub;
    }
}

static void close_nested()
{
    WwExportState* st = wx.st;
    const WxNest& n = st->nest;
    st->nested = 0;
    st->story_mode = 1;
    st->story_index = n.index;
    st->story_pos = n.pos;
    st->run_start[1] = n.run_start;
    st->story_sub = n.sub;
    for (uint32_t i = 0; i < WX_PEX_MAX; ++i) st->saved_pex[i] = n.pex[i];
    st->saved_pex_len = n.pex_len;
    st->saved_para = n.para;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->saved_chp[i] = n.chp[i];
    st->saved_at_para_start = n.at_para_start;
}

void wwexp_story_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    uint8_t sub = tk->sub_code;
    if (sub > TK_HF_FOOTER_B) {
        st->watermark = 1;  // everything up to the closing token is dropped
        return;
    }
    if (st->note_open) return;  // a header inside a note is not kept apart
    switch (st->story_mode) {
    case 0:
        open_story(sub, (const HeaderFooterRecord*)tk->data);
        st->story_sub = sub;
        break;
    case 1:
        if (sub == st->story_sub) {
            bool nested = st->nested != 0;
            close_story();
            if (nested) close_nested();
        } else if (!st->nested) {
            open_nested(sub, (const HeaderFooterRecord*)tk->data);
            if (st->story_mode == 1 && st->nested) st->story_sub = sub;
        }
        break;
    default: st->story_mode = 0; break;
    }
}

// ---- notes --------------------------------------------------------------------------------------------

static void raise_mark()
{
    int16_t size = wwexp_size();
    wwexp_set_position((int8_t)(size * 3 / 10));
    wwexp_set_size((int16_t)(size * 8 / 10));
}

static void put_mark(const NoteRecord* r, bool automatic)
{
    WwExportState* st = wx.st;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = st->saved_chp[i];
    if (automatic) {
        wwexp_set_attr(WWC_SPECIAL, true);
        wwexp_put_byte(2);
    } else {
        uint8_t n = (uint8_t)(r->flags & NOTE_MARK_REPEAT_MASK);
        if (!n) n = 1;
        uint8_t c = (uint8_t)r->number;
        if (!c) c = '*';
        for (uint8_t i = 0; i < n; ++i) wwexp_put_byte(c);
    }
    raise_mark();
    wwexp_flush_char_run();
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = st->base_chp[i];
}

void wwexp_note_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    // Inside a header, or beyond the note tables' room, the note's text stays in place.
    if (st->story_mode == 1 || st->note_in_story || (!st->note_open && st->note_count >= WX_NOTES_MAX)) {
        // The note tables' 16-bit sizes hold WX_NOTES_MAX notes: a later note's text stays in
        // the main text, and the note itself is reported as left out.
        if (!st->note_in_story && st->story_mode != 1) report_loss(wx.cc, ST_LEFT_OUT, 1, "footnotes beyond the format's 10,000 (their text kept in the main text)");
        st->note_in_story = (uint8_t)!st->note_in_story;
        return;
    }
    if (!st->note_open) {
        const NoteRecord* r = (const NoteRecord*)tk->data;
        bool automatic = !(r->flags & NOTE_CUSTOM_MARK);
        uint8_t node[10];
        ww_put32(node, 0);
        ww_put16(node + 4, automatic ? 1 : 0);
        ww_put32(node + 6, st->main_pos - WW_TEXT_START);
        if (!st->note_table) {
            wwexp_keep(wx.s->open_file(&st->note_table, nullptr, FILE_WRITE));
            if (!wwexp_ok()) return;
        }
        for (int i = 0; i < 10; ++i) st->note_record[i] = node[i];
        st->note_record_held = 1;
        ++st->note_count;
        if (tk->sub_code == TK_NOTE_ENDNOTE) st->dop[0] |= 0x60;
        else if ((st->dop[0] & 0x60) == 0x60) st->dop[0] = (uint8_t)((st->dop[0] & ~0x60) | 0x20);
        wwexp_flush_char_run();
        for (int i = 0; i < WW_CHP_MAX; ++i) st->saved_chp[i] = st->chp[i];
        put_mark(r, automatic);
        st->note_open = 1;
        st->run_start[2] = st->note_pos;
        save_context(245);
        st->para.line = (int16_t)st->note_line;
        put_mark(r, automatic);
        return;
    }
    // A note whose text ended with a paragraph end gets no second one.
    if (!(st->at_para_start && st->last_char == 10)) {
        wwexp_put_byte(13);
        wwexp_put_byte(10);
        if (st->note_line < st->note_space) st->para.after = (uint16_t)(st->note_space - st->note_line);
        wwexp_build_para_sprms();
        wwexp_flush_para_run();
    }
    wwexp_flush_char_run();
    if (st->note_record_held) ww_put32(st->note_record, st->note_pos);
    wwexp_put_note_record();
    st->note_open = 0;
    restore_context();
}

// ---- appended at the end ------------------------------------------------------------------------------

// A run record with a story- or note-relative end: to the character runs stream, or to the
// paragraph pages (null stream).
static void put_run(HostFile* stream, uint8_t* rec, uint16_t n, uint32_t end)
{
    if (!stream) {
        wwexp_pages_add(&wx.st->para_build, n, rec + 2, end, false);
        return;
    }
    uint8_t e[4];
    ww_put32(e, end);
    wwexp_write(stream, rec, 2u + n);
    wwexp_write(stream, e, 4);
}

// Turns a list of run records with story- or note-relative ends into records of a runs stream.
void wwexp_write_run_list(HostFile* stream, WxBuf* list)
{
    WwExportState* st = wx.st;
    if (stream == st->char_runs) wwexp_release_held_run();
    if (!stream) st->para_last_set = 0;  // the last main-text paragraph is no longer the last
    uint32_t base = WW_TEXT_START + st->main_length + st->footnote_length + st->header_length;
    uint32_t at = 0;
    while (wwexp_ok() && at + 6 <= list->size) {
        uint16_t n = ww_get16(list->data + at);
        if (at + 6u + n > list->size) break;
        put_run(stream, list->data + at, n, base + ww_get32(list->data + at + 2 + n));
        at += 6u + n;
    }
    wwexp_buf_free(list);
}

// The same for a temporary stream of run records; the stream is closed.
void wwexp_write_run_stream(HostFile* stream, HostFile** list)
{
    WwExportState* st = wx.st;
    if (stream == st->char_runs) wwexp_release_held_run();
    if (!stream) st->para_last_set = 0;  // the last main-text paragraph is no longer the last
    uint32_t base = WW_TEXT_START + st->main_length + st->footnote_length + st->header_length;
    wwexp_keep(wx.s->flush_file(*list));
    if (wwexp_ok()) wwexp_keep(wx.s->seek(*list, 0, FILE_READ));
    WxReader rd;
    wwexp_reader_start(&rd, *list);
    uint8_t rec[2 + WX_PEX_MAX + 4];
    while (wwexp_ok() && wwexp_read(&rd, rec, 2)) {
        uint16_t n = ww_get16(rec);
        if (n > WX_PEX_MAX || !wwexp_read(&rd, rec + 2, (uint16_t)(n + 4))) break;
        put_run(stream, rec, n, base + ww_get32(rec + 2 + n));
    }
    wx.s->close_file(list);
}

static void copy_stream(HostFile** h)
{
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

void wwexp_append_notes()
{
    WwExportState* st = wx.st;
    wwexp_keep(wx.s->write_byte(st->note_text, 13));
    wwexp_keep(wx.s->write_byte(st->note_text, 10));
    st->note_pos += 2;
    st->note_open = 1;
    wwexp_reset_pex();
    wwexp_flush_para_run();
    wwexp_flush_char_run();
    st->note_open = 0;
    copy_stream(&st->note_text);
    wwexp_write_run_stream(st->char_runs, &st->note_char_runs);
    wwexp_write_run_stream(nullptr, &st->note_para_runs);
    st->footnote_length = st->note_pos;
}

void wwexp_append_stories()
{
    WwExportState* st = wx.st;
    st->hdr_list[0] = 0;
    st->hdr_count = 1;
    uint32_t total = 0;
    for (WxStoryArray* a = &st->first_array; a; a = a->next) {
        for (uint8_t i = 1; i <= 6; ++i) {
            WxStory* s = &a->story[i];
            uint32_t len = s->text.size;
            wwexp_out_block(s->text.data, len);
            wwexp_write_run_list(st->char_runs, &s->chars);
            wwexp_write_run_list(nullptr, &s->paras);
            for (uint32_t at = 0; at + 6 <= s->fields.size; at += 6) {
                uint8_t* m = s->fields.data + at;
                ww_put32(m + 2, ww_get32(m + 2) + st->header_length);
                wwexp_buf_add(&st->header_fields, m, 6);
            }
            wwexp_buf_free(&s->fields);
            wwexp_buf_free(&s->text);
            st->header_length += len;
            if (len && st->hdr_count < WX_HDR_MAX - 1) {
                total += len;
                st->hdr_list[st->hdr_count++] = total;
            }
        }
    }
}
