// rtf_export_boxes.cpp - the RTF writer's handlers of boxes (frames, picture references, embedded
// objects), the document records (summary, initial codes, binding, streams, initial font) and markers.
#include <string.h>

#include "loss_report.h"
#include "rtf_export.h"
#include "token_records.h"
#include "tokens.h"

// ---- boxes ---------------------------------------------------------------------------------------------

void rx_box_countdown_step()
{
    // Called by dispatch_token before it handles a token while a box opening is being counted
    // down. With a count of 2, the next token lowers it to 1; the one after reaches 0, so the
    // settings from before the box are back when that token is handled.
    RtfWriterState* st = g_rx;
    if (st->box_countdown <= 0) return;
    if (--st->box_countdown == 0) {
        // Saving again right after the restore leaves a saved copy for close_box, which restores
        // once more.
        rx_restore_paragraph_state();
        rx_save_paragraph_state();
    }
}

// Ends a text box or a picture reference. Both flags fall first, so the next box token opens a new
// box instead of coming back here.
static Status close_box()
{
    RtfWriterState* st = g_rx;
    Status s;
    st->box_open = st->after_import = 0;
    st->box_countdown = 0;
    if ((s = rx_put_string("\\par\r\n"))) return s;
    // The group must close and be flushed before the box text goes out, or that text would land
    // inside it.
    if (st->open_groups > 0) {
        rx_close_group();
        if ((s = rx_flush_pending())) return s;
    }
    st->frame_open = 0;
    st->box_text[st->box_text_len] = 0;
    if ((s = rx_put_string(st->box_text))) return s;
    // Emptied at once, so a later picture box, which gathers no text, does not write this text
    // again when it closes.
    st->box_text_len = 0;
    st->box_text[0] = 0;
    if (st->object_in_box) {  // the \result and \object groups of the object the box showed
        st->object_in_box = 0;
        if ((s = rx_put_string("}}\r\n"))) return s;
    }
    // The restore comes before the border and wrap lines, as it could otherwise overwrite them;
    // para_dirty makes the next paragraph write its properties anew.
    rx_restore_paragraph_state();
    st->para_dirty = 1;
    st->para.border = st->saved_border;
    st->para.no_wrap = 0;
    return ST_OK;
}

// The box text gathered so far is written even when the stream ends without closing the box.
Status rx_close_open_box()
{
    RtfWriterState* st = g_rx;
    return (st->box_open || st->after_import) ? close_box() : (Status)ST_OK;
}

// Reads n bytes of the object stream, never more than it still holds.
static Status object_read_byte(uint8_t* b)
{
    RtfWriterState* st = g_rx;
    if (st->object_bytes_left == 0) return ST_END_OF_INPUT;
    Status s = status_low(g_rx_sv->read_byte(st->object_stream, b));
    // Counts only bytes really read, so the remainder stays a true upper limit for data_len in
    // embedded_object.
    if (!s) st->object_bytes_left--;
    return s;
}

// Builds a little-endian number: the bytes 34 12 (hex) give 0x1234. n must not exceed 4, the width
// of the result, and *out is left alone when a read fails.
static Status object_read(uint32_t n, uint32_t* out)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b;
        Status s = object_read_byte(&b);
        if (s) return s;
        v |= (uint32_t)b << (8 * i);
    }
    *out = v;
    return ST_OK;
}

// Writes one object from the stream and returns with two groups still open, \object and \result.
// What the box shows goes between them, and the caller's side must write the closing "}}".
static Status embedded_object(const BoxRecord* r)
{
    RtfWriterState* st = g_rx;
    Status s;
    // Objects lie one behind the other and are read in document order, so the stream is positioned
    // only for the first. Each later call goes on where the previous one stopped.
    if (st->object_counter == 0) {
        st->object_stream->block_index = 0;
        if ((s = status_low(g_rx_sv->seek(st->object_stream, 0, FILE_READ)))) return s;
        st->object_bytes_left = g_rx_sv->file_length(st->object_stream);
    }
    st->object_counter++;
    if ((s = rx_write_paragraph_properties())) return s;
    if ((s = rx_put_string("{\\object\\objemb\\rsltmerge\\objsetsize\\objw")) || (s = rx_put_number(rx_twips(r->width))) ||
        (s = rx_put_string("\\objh")) || (s = rx_put_number(rx_twips(r->height))) ||
        (s = rx_put_string("{\\*\\objname ")))
        return s;
    uint32_t name_len = 0, data_len = 0;
    // rs holds read failures and s write failures. A failed read only ends the reading, so the
    // groups are still completed and the braces stay balanced; a failed write returns at once.
    Status rs = object_read(2, &name_len);
    // The name is bounded by the scratch buffer; what is longer is read and dropped.
    uint32_t kept = 0;
    for (uint32_t i = 0; !rs && i < name_len; ++i) {
        uint8_t b;
        if ((rs = object_read_byte(&b))) break;
        // The + 1 keeps a place for the terminating zero.
        if (kept + 1 < sizeof st->scratch) st->scratch[kept++] = (char)b;
    }
    st->scratch[kept] = 0;
    if ((s = rx_put_escaped(st->scratch, kept, ESC_PLAIN)) || (s = rx_put_string("}\r\n{\\*\\objdata "))) return s;
    if (!rs) rs = object_read(4, &data_len);
    // A length beyond the end of the stream is cut to what is left, so the loop cannot run on a
    // damaged count.
    if (!rs && data_len > st->object_bytes_left) data_len = st->object_bytes_left;
    for (uint32_t i = 0; !rs && i < data_len; ++i) {
        uint8_t b;
        if ((rs = object_read_byte(&b))) break;
        char hex[3];
        rx_format_hex_byte(b, hex);
        if ((s = rx_put_string(hex))) return s;
        // A line break after every 36 bytes, that is 72 hex digits; RTF readers ignore it within
        // the data.
        if ((i + 1) % 36 == 0 && (s = rx_put_string("\r\n"))) return s;
    }
    return rx_put_string("}{\\result ");
}

// A picture by reference is written as a field that names the file; it does not update on opening.
static Status picture_reference(const BoxRecord* r, bool object)
{
    RtfWriterState* st = g_rx;
    Status s;
    st->frame_open = 1;
    if ((s = rx_write_paragraph_properties())) return s;
    // The doubled backslash before the star survives C unescaping as two, which RTF reads as one
    // literal backslash in the field instruction.
    if ((s = rx_put_string("{\\field\\fldpriv\\fldlock {\\*\\fldinst IMPORT ")) ||
        (s = rx_put_escaped(r->file_name, sizeof r->file_name, ESC_FIELD)) ||
        (s = rx_put_string(" \\\\* mergeformat}{\\fldrslt {\\plain }}}\\par ")))
        return s;
    st->para.border = 0;
    st->frame_open = 0;
    // No text is gathered for a picture, but its closing token still has to reach close_box; this
    // flag takes it there.
    st->after_import = 1;
    // Completes the \result and \object groups left open by embedded_object.
    if (object) return rx_put_string("}}");
    return ST_OK;
}

// The same token opens and closes a box, and only the state tells which is meant. Opening saves
// the paragraph settings, turns the current ones into a frame and then writes by content: object,
// picture or gathered text.
static Status box(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const BoxRecord* r = (const BoxRecord*)rx_data();
    ParagraphSettings& p = st->para;
    Status s;
    // Text still pending belongs to the paragraph before the box and must leave before the
    // settings change.
    if ((s = rx_flush_pending())) return s;
    if (st->box_open || st->after_import) return close_box();
    // A frame is a property of whole paragraphs, so a line already begun is ended first.
    if (!st->at_line_start) {
        if ((s = rx_hard_return())) return s;
    } else if (st->parallel_state != PAR_NONE) {
        if ((s = rx_hard_return_opt(false))) return s;
    }
    rx_save_paragraph_state();
    if (st->parallel_state == PAR_ACTIVE) {
        p.left_indent = st->saved_para.left_indent;
        p.right_indent = st->saved_para.right_indent;
        p.flags |= PF_SBYS;
    }
    st->box_number = box_number(r->number);
    p.frame_h_kind = p.frame_v_kind = p.frame_ref = 0;
    p.frame_h_offset = p.frame_width = p.frame_height = p.frame_dx = p.frame_dy = 0;
    p.frame_v_kind = (r->anchor & BOX_ANCHOR_VPOS_GIVEN) ? box_vpos_kind(r->anchor) : 0;
    uint8_t align = r->align;
    // A page anchor replaces only the local copy of the alignment. The width, height and flow bits
    // below are therefore tested in r->align, where they are still intact.
    if (r->anchor & BOX_ANCHOR_PAGE) align = (uint8_t)(BOX_REF_PAGE << 2);
    p.frame_h_kind = align & BOX_H_KIND_MASK;
    p.frame_ref = box_reference(align);
    if (p.frame_ref == BOX_REF_PAGE) p.frame_h_kind = 8;
    if (!(r->align & BOX_WIDTH_AUTO)) p.frame_width = rx_twips(r->width);
    if (!(r->align & BOX_HEIGHT_AUTO)) p.frame_height = rx_twips(r->height);
    if (r->align & BOX_NO_FLOW) p.no_wrap = 1;
    p.frame_h_offset = rx_twips(r->h_offset);
    p.frame_dx = rx_twips(r->h_distance);
    p.frame_dy = rx_twips(r->v_distance);
    // Kept apart from the saved paragraph, because close_box puts the border back after its
    // restore.
    st->saved_border = p.border;
    // The box type indexes these tables. init_state fills the border for types 0 and 2 and the
    // shading for type 2; the other entries start at zero.
    p.border = st->box_border[sub];
    p.shading = st->box_shading[sub];
    // Without a stream, or once the announced number of objects has been used up, the box is
    // written as if it held none.
    bool object = r->object_flag && st->object_stream && st->object_counter < st->object_count;
    if (object && (s = embedded_object(r))) return s;
    if (r->contents & BOX_CONTENTS_PICTURE) {
        if ((s = picture_reference(r, object))) return s;
    } else if (r->contents == 0 || r->contents == BOX_CONTENTS_TEXT_ALT || r->contents == BOX_CONTENTS_TEXT) {
        st->box_text_len = 0;
        st->box_text[0] = 0;
        st->frame_open = 1;
        st->box_open = 1;
        // The low byte of the token length says how many following tokens pass before the
        // paragraph settings return.
        st->box_countdown = rx_token()->length & 0xFF;
        // An object whose box holds text keeps its result group open until the box closes.
        if (object) st->object_in_box = 1;
    } else if (object) {
        // Neither picture nor text follows, so the result stays empty and both groups close here.
        if ((s = rx_put_string("}}"))) return s;
    }
    st->para_dirty = 1;
    return ST_OK;
}

Status rx_group_box(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    if (sub == TK_BOX_VLINE) {
        const BoxRecord* r = (const BoxRecord*)rx_data();
        // A vertical line has no counterpart of its own here; it survives only as the section's
        // line between columns, and only with two or more columns.
        if (st->sect.cols > 1 && (r->align & 0x02)) st->sect.line_between = 1;
        return ST_OK;
    }
    if (sub == TK_BOX_TABLE || sub == TK_BOX_HLINE || sub > TK_BOX_VLINE) return ST_OK;
    // RTF holds no equation of this kind: its text stays, in a frame, and the equation is reported.
    if (sub == TK_BOX_EQUATION && !st->box_open && !st->after_import)
        report_loss(g_rx_cc, ST_LEFT_OUT, 1, "equations written as their text");
    return box(sub);
}

// ---- 252 document records ---------------------------------------------------------------------------------

static Status summary_text(const char* word, const char* text, uint32_t size, const char* after)
{
    if (summary_text_empty(text)) return ST_OK;
    uint32_t n = 0;
    while (n < size && text[n]) ++n;
    while (n > 0 && text[n - 1] == ' ') --n;
    // n was limited by size, so a field filled to its last byte needs no terminator. Trailing
    // blanks are already cut.
    Status s = rx_put_string(word);
    if (!s) s = rx_put_escaped(text, n, ESC_PLAIN);
    if (!s) s = rx_put_string(after);
    return s;
}

// The digits of the next run in `text` from *at, after skipping what is not a digit.
static void next_digits(const char* text, uint32_t size, uint32_t* at, char* out, uint32_t max)
{
    uint32_t i = *at, n = 0;
    while (i < size && text[i] && !(text[i] >= '0' && text[i] <= '9')) ++i;
    while (i < size && text[i] >= '0' && text[i] <= '9') {
        // Digits that do not fit are dropped but still passed over, so the next call starts at the
        // following run and not in the middle of this one.
        if (n + 1 < max) out[n++] = text[i];
        ++i;
    }
    out[n] = 0;
    *at = i;
}

static Status summary(const SummaryRecord* r)
{
    Status s = rx_put_string("{\\info");
    if (!s) s = summary_text("{\\title ", r->title, sizeof r->title, "}");
    if (!s) s = summary_text("{\\subject ", r->subject, sizeof r->subject, "}\r\n");
    if (!s) s = summary_text("{\\author ", r->author, sizeof r->author, "}");
    if (!s) s = summary_text("{\\operator ", r->typist, sizeof r->typist, "}\r\n");
    if (!s) s = summary_text("{\\doccomm ", r->abstract, sizeof r->abstract, "}");
    if (!s) s = summary_text("{\\keywords ", r->keywords, sizeof r->keywords, "}");
    if (!s && r->created[0]) {
        char mo[8], dy[8], yr[8];
        uint32_t at = 0;
        // The runs are taken as month, day, year: "3/14/95" gives \mo3\dy14\yr1995. "March 5,
        // 1995" has only two runs, the year stays empty and no date is written.
        next_digits(r->created, sizeof r->created, &at, mo, sizeof mo);
        next_digits(r->created, sizeof r->created, &at, dy, sizeof dy);
        next_digits(r->created, sizeof r->created, &at, yr, sizeof yr);
        if (mo[0] && dy[0] && yr[0]) {
            // A two-digit year counts from 1900; a longer one is the year itself.
            s = rx_put_string("{\\creatim\\mo");
            if (!s) s = rx_put_string(mo);
            if (!s) s = rx_put_string("\\dy");
            if (!s) s = rx_put_string(dy);
            if (!s) s = rx_put_string(strlen(yr) <= 2 ? "\\yr19" : "\\yr");
            if (!s) s = rx_put_string(yr);
            if (!s) s = rx_put_string("}");
        }
    }
    if (!s) s = rx_put_string("}\r\n");
    return s;
}

// From here the writer owns the stream: finish_export closes it, and a stream taken earlier is
// closed before it is replaced.
static Status take_stream(HostFile** mine, HostFile** handle_var)
{
    if (*mine) g_rx_sv->close_file(mine);
    *mine = handle_var ? *handle_var : nullptr;
    return ST_OK;
}

Status rx_group_doc(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    switch (sub) {
    case TK_DOC_SUMMARY: return summary((const SummaryRecord*)d);
    // Comes in pairs around the initial codes. While they are open, dispatch_token holds back
    // first_body_token; at the end the section settings are kept, and the first body token starts
    // from them.
    case TK_DOC_INITIAL_CODES:
        if (!st->initial_open) {
            st->initial_open = 1;
        } else {
            st->initial_open = 0;
            st->initial_section = st->sect;
        }
        return ST_OK;
    case TK_DOC_BINDING: {
        const BindingRecord* b = (const BindingRecord*)d;
        st->doc.gutter = rx_twips(b->gutter);
        if (b->gutter || (b->flags & 3) == 3) {
            st->doc.facing = 1;
            st->doc.doc_flags |= 0x10;
        }
        if (b->flags & 4) {
            st->doc.revbar = 1;
            st->doc.doc_flags = 0x08;
        }
        // Has to follow the test of bit 4, whose value it replaces: flags 4 give 1, flags 6 give
        // 3.
        if ((b->flags & 6) == 6) st->doc.revbar = 3;
        st->doc_dirty = 1;
        return ST_OK;
    }
    case TK_DOC_PICTURE: {
        const PictureStreamRef* r = (const PictureStreamRef*)d;
        take_stream(&st->picture_stream, r->handle_var);
        st->picture_count = r->count;
        st->picture_format = r->format;
        // RTF is written without pictures: each one handed over is left out, and said so.
        if (r->count) report_loss(g_rx_cc, ST_OBJECT_FAILED, r->count, "pictures left out");
        return ST_OK;
    }
    case TK_DOC_INITIAL_FONT: {
        const InitialFontRecord* r = (const InitialFontRecord*)d;
        // Registering makes the new font current, so the font in force is noted first. It is put
        // back below if the initial codes had already chosen one; -1 means none so far.
        int32_t current = st->chr.font;
        Status s = rx_register_font((const uint8_t*)&r->font);
        if (s) return s;
        st->default_font = st->note_font = st->chr.font;
        st->note_size = st->chr.size;
        if (st->font_in_initial && current >= 0) st->chr.font = current;
        return ST_OK;
    }
    case TK_DOC_OBJECT: {
        const ObjectStreamRef* r = (const ObjectStreamRef*)d;
        take_stream(&st->object_stream, r->handle_var);
        st->object_count = r->count;
        // Zero makes embedded_object go to the start of the new stream.
        st->object_counter = 0;
        return ST_OK;
    }
    default: return ST_OK;
    }
}

// ---- 253 markers ----------------------------------------------------------------------------------------

// Bookmark names keep letters, digits and "_"; anything else becomes "_".
static void bookmark_name(const BookmarkRecord* r, uint16_t length, char* out)
{
    RtfWriterState* st = g_rx;
    uint32_t n = 0;
    if (length == 0) {
        st->bookmark_counter++;
        // The six bytes include the terminating zero, and position 3 is the digit: the first
        // unnamed bookmark becomes "BM_1_".
        memcpy(out, "BM_0_", 6);
        out[3] = (char)('0' + st->bookmark_counter % 10);
        return;
    }
    if (length > sizeof r->name) length = sizeof r->name;
    auto letter = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Names must begin with a letter: "2nd part" becomes "A2nd_part".
    if (!letter((uint8_t)r->name[0])) out[n++] = 'A';
    for (uint16_t i = 0; i < length && r->name[i]; ++i) {
        uint8_t c = (uint8_t)r->name[i];
        // An extended character takes four bytes; skipping three here and one in the loop step
        // leaves a single character in the name.
        if (c == EXT_CHAR_MARK) i = (uint16_t)(i + 3);
        out[n++] = (letter(c) || (c >= '0' && c <= '9') || c == '_') ? (char)c : '_';
    }
    out[n] = 0;
}

Status rx_group_mark(uint8_t sub)
{
    RtfWriterState* st = g_rx;
    const uint8_t* d = rx_data();
    if (sub == TK_MARK_PARA_SPACING) {
        st->para.space_before = rx_twips(rx_word(d));
        st->para.space_after = rx_twips(rx_word(d + 2));
        st->para_dirty = 1;
        return ST_OK;
    }
    if (sub == TK_MARK_HIDDEN) return rx_hidden_toggle();
    // Bookmarks inside notes and inside headers or footers being collected are left out.
    if (sub != TK_MARK_BOOKMARK || st->in_note || st->collecting_hf) return ST_OK;
    const BookmarkRecord* r = (const BookmarkRecord*)d;
    // Two bytes more than the record's name: one for a leading "A", one for the terminating zero.
    char name[sizeof r->name + 2];
    bookmark_name(r, rx_token()->length, name);
    st->text_on_line = 1;
    // Flags 0 end a bookmark and flags 2 start one. With bit 1 set, start and end are written
    // together, so the bookmark marks a point.
    Status s = rx_append((r->flags & 3) ? "{\\*\\bkmkstart " : "{\\*\\bkmkend ");
    if (!s) s = rx_append(name);
    if (!s) s = rx_append("}");
    if (!s && (r->flags & 1)) {
        if (!(s = rx_append("{\\*\\bkmkend "))) s = rx_append(name);
        if (!s) s = rx_append("}");
    }
    return s;
}
