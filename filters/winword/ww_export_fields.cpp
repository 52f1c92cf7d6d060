// ww_export_fields.cpp - Word for Windows export: page numbers, dates, tables of contents, index and
// list entries, included documents, links and paragraph numbers as fields; hidden text, bookmarks
// and the summary strings.
#include "ww_export.h"

#include "token_records.h"
#include "tokens.h"

// Hidden text carries both hidden bits: readers that do not take the field-hidden bit for hidden
// would show index and table-of-contents entries and comments as text.
static void set_hidden(bool on) { wwexp_set_attr(WWC_HIDDEN2 | WWC_HIDDEN, on); }

// The character gets a run of its own: pending text is flushed first so that it keeps its
// attributes, then the byte goes out with WWC_SPECIAL and that run is flushed too. hidden_before
// is the hidden state of the character itself, hidden_after that of the text following it. A call
// with 0, 0 therefore also ends any hidden text.
void wwexp_write_field_char(uint8_t c, uint8_t hidden_before, uint8_t hidden_after)
{
    WwExportState* st = wx.st;
    // When the counter still equals the run start, no text has been written since the last run,
    // and there is nothing to flush.
    if (*wwexp_counter() != st->run_start[wwexp_place()]) wwexp_flush_char_run();
    wwexp_put_byte(c);
    wwexp_set_attr(WWC_SPECIAL, true);
    set_hidden(hidden_before != 0);
    wwexp_flush_char_run();
    wwexp_set_attr(WWC_SPECIAL, false);
    set_hidden(hidden_after != 0);
    st->text_pending = 0;
}

// Field characters are listed per text part: main text, notes (note-relative) and headers
// (story-relative until the stories are appended).
void wwexp_add_field_mark(uint8_t c, uint8_t flag)
{
    // A mark is six bytes: the character, its field type or flag, then a 32-bit position;
    // wwexp_write_field_table reads the same layout back. Callers add the mark before they write
    // the character, so the position is that of the character itself. In the opposite order it
    // would point one past it.
    WwExportState* st = wx.st;
    uint8_t m[6] = {c, flag};
    // The limit is compared in bytes, six for each mark, over the three lists together.
    if (st->fields.size + st->note_fields.size + st->header_fields.size >= 6u * WX_FIELD_MARKS_MAX) return;
    switch (wwexp_place()) {
    case 0:
        ww_put32(m + 2, st->main_pos - WW_TEXT_START);
        wwexp_buf_add(&st->fields, m, 6);
        break;
    case 1:
        ww_put32(m + 2, st->story_pos);
        wwexp_buf_add(&st->cur_array->story[st->story_index].fields, m, 6);
        break;
    default:
        ww_put32(m + 2, st->note_pos);
        wwexp_buf_add(&st->note_fields, m, 6);
        break;
    }
}

// In the text a field is character 19, the instruction, optionally character 20 and a result, then
// character 21. The type number goes only to the field table. The caller writes the rest and has
// to see that the field is ended.
static void field_begin(uint8_t type, const char* instruction)
{
    wwexp_add_field_mark(19, type);
    wwexp_write_field_char(19, 0, 0);
    wwexp_put_string(instruction);
}
static void field_separator(uint8_t flag)
{
    wwexp_add_field_mark(20, flag);
    wwexp_write_field_char(20, 0, 0);
}
static void field_end(uint8_t flag)
{
    wwexp_add_field_mark(21, flag);
    wwexp_write_field_char(21, 0, 0);
}

// A backslash starts a switch inside a field instruction, so a literal one is doubled: C:\DOC goes
// out as C:\\DOC. Copying stops at a zero byte or after n bytes, so a record field filled to its
// end needs no terminator.
static void put_escaped(const char* text, uint32_t n)
{
    for (uint32_t i = 0; i < n && text[i]; ++i) {
        if (text[i] == '\\') wwexp_put_byte('\\');
        wwexp_put_byte((uint8_t)text[i]);
    }
}

// The value is narrowed to 16 bits before formatting, which limits it to -32768 to 32767.
static void put_number(int32_t v)
{
    char b[12];
    wx.s->format_int((int16_t)v, b, 10);
    b[11] = 0;
    wwexp_put_string(b);
}

// Ends the generated list and the DDE link that were left open after their separator. The two
// flags make the call harmless when neither is open and keep a later end token from ending the
// same field twice.
void wwexp_close_open_fields()
{
    WwExportState* st = wx.st;
    if (st->gen_open) {
        field_end(0);
        st->gen_open = 0;
    }
    if (st->dde_open) {
        field_end(0);
        st->dde_open = 0;
    }
}

// An entry (table of contents, index) is a hidden field without a result; it is listed in the
// field table so that readers take it for a field and not for text.
static void entry_begin(uint8_t type)
{
    // The hidden state is switched on with character 19 and stays on for the instruction text,
    // until entry_end writes character 21 still hidden and switches it off for what follows.
    wwexp_add_field_mark(19, type);
    wwexp_write_field_char(19, 1, 1);
}
static void entry_end()
{
    wwexp_add_field_mark(21, 0);
    wwexp_write_field_char(21, 1, 0);
}

static void hidden_entry(const char* head, const char* text, uint32_t text_max, const char* tail)
{
    entry_begin(9);
    wwexp_put_string(head);
    for (uint32_t i = 0; i < text_max && text[i]; ++i) wwexp_put_byte((uint8_t)text[i]);
    wwexp_put_string(tail);
    entry_end();
}

// Turns the text captured since TK_GEN_MARK_BEGIN into a table-of-contents entry. The capture
// already starts with the opening quote, so tail begins with the closing one. A capture_len of 0
// means that no mark is open, and the token is ignored.
static void mark_end(const uint8_t* d)
{
    WwExportState* st = wx.st;
    if (!st->capture_len) return;
    // Leaves room for the terminating zero in the 512 bytes that hidden_entry may read.
    uint16_t n = st->capture_len < 511 ? st->capture_len : 511;
    st->capture[n] = 0;
    st->capture_len = 0;
    char tail[8] = {'"', 0};
    if (d[0]) {
        tail[1] = ' ';
        tail[2] = '\\';
        // Bit 0x20 selects a list letter, otherwise the low four bits are a level counted from 0.
        // For example 0x22 gives \f f (0x64 + 2) and 0x12 gives \l 3 (0x31 + 2). A d[0] of zero
        // adds no switch at all.
        tail[3] = (d[0] & 0x20) ? 'f' : 'l';
        tail[4] = ' ';
        tail[5] = (d[0] & 0x20) ? (char)((d[0] & 0x0F) + 0x64) : (char)((d[0] & 0x0F) + 0x31);
        tail[6] = 0;
    }
    hidden_entry("tc ", (const char*)st->capture, 512, tail);
}

// Starts an index or table-of-contents field and leaves it open after the separator, so that the
// text which follows becomes its result. TK_END_GENERATED or wwexp_close_open_fields ends it. A
// list that is still open is closed first, because gen_open can record only one.
static void list_definition(const uint8_t* d)
{
    WwExportState* st = wx.st;
    if (st->gen_open) wwexp_close_open_fields();
    uint8_t kind = d[0] & 0x30;
    if (kind == 0x10) {
        field_begin(8, "INDEX");
    } else {
        char ins[12] = "TOC \\f";
        if (kind == 0x20 || kind == 0x30) {
            ins[6] = ' ';
            // The letter has to match the one the entries carry: mark_end also counts from 0x64
            // and toa_entry also counts from 0x6F. A definition of 0x22 gives "TOC \f f", which
            // collects the entries that mark_end wrote for 0x22.
            ins[7] = (char)((d[0] & 0x0F) + (kind == 0x20 ? 0x64 : 0x6F));
            ins[8] = 0;
        }
        field_begin(13, ins);
    }
    field_separator(0xFF);
    st->gen_open = 1;
}

static void index_entry(const IndexEntry* e)
{
    WwExportState* st = wx.st;
    // Capture is held off while the index entry is written, so that its text does not become part
    // of a table-of-contents mark around it.
    st->capture_paused = 1;
    entry_begin(4);
    wwexp_put_string("XE \"");
    for (uint32_t i = 0; i < sizeof e->heading && e->heading[i]; ++i) wwexp_put_byte((uint8_t)e->heading[i]);
    if (e->subheading[0]) {
        // In an XE instruction the colon separates the heading from its subheading.
        wwexp_put_byte(':');
        for (uint32_t i = 0; i < sizeof e->subheading && e->subheading[i]; ++i) wwexp_put_byte((uint8_t)e->subheading[i]);
    }
    wwexp_put_byte('"');
    entry_end();
    st->capture_paused = 0;
}

// Works as a pair: a long form (bit 0x20 clear) writes its entry and then hides the text after it,
// and the next call only ends that hiding, without looking at its data. A short form (bit 0x20
// set) writes an entry and hides nothing.
static void toa_entry(const uint8_t* d)
{
    WwExportState* st = wx.st;
    if (st->hidden_on) {
        wwexp_flush_char_run();
        set_hidden(false);
        st->hidden_on = 0;
        return;
    }
    uint8_t k = d[0];
    // A short form without a section number takes the section of the last long form. After a long
    // form with section 2, a plain 0x20 becomes 0x22 and its letter is q (0x6F + 2).
    if (k == 0x20) k = (uint8_t)(0x20 | st->toa_section);
    char tail[8] = {'"', ' ', '\\', 'f', ' ', (char)((k & 0x0F) + 0x6F), '"', 0};
    entry_begin(9);
    wwexp_put_string("tc \"");
    for (uint32_t i = 1; i < 55 && d[i]; ++i) wwexp_put_byte(d[i]);
    wwexp_put_string(tail);
    entry_end();
    if (k & 0x20) return;
    wwexp_flush_char_run();
    set_hidden(true);
    st->hidden_on = 1;
    st->toa_section = (uint8_t)(k & 0x0F);
}

// The template only decides which fields appear: a 2 or 3 asks for the date, a 7 or 8 for the
// time. Order and layout are fixed, date first, with the conversion's own time stamp as the stored
// result.
static void date_time(const DateFormat* f)
{
    const DateStamp& now = wx.cc->options->now;
    bool date = false, time = false;
    for (uint32_t i = 0; i < sizeof f->tmpl && f->tmpl[i]; ++i) {
        char c = f->tmpl[i];
        if (c == '3' || c == '2') date = true;
        if (c == '8' || c == '7') time = true;
    }
    if (date) {
        field_begin(31, "DATE");
        field_separator(0xFF);
        // A month outside 1 to 12 falls back to the first name, which keeps the index inside
        // month_names.
        uint8_t m = now.month >= 1 && now.month <= 12 ? now.month : 1;
        const char* name = now.month_names[m - 1];
        if (name) wwexp_put_string(name);
        wwexp_put_byte(' ');
        put_number(now.day);
        wwexp_put_byte(',');
        put_number(now.year);
        field_end(0);
    }
    if (time) {
        if (date) wwexp_put_byte(' ');
        field_begin(32, "TIME");
        field_separator(0xFF);
        put_number(now.hour);
        wwexp_put_byte(':');
        put_number(now.minute);
        field_end(0);
    }
}

// The flush comes before the attribute change so that text already written keeps its old hidden
// state.
static void hidden_toggle(bool on)
{
    WwExportState* st = wx.st;
    wwexp_flush_char_run();
    set_hidden(on);
    st->hidden_on = on ? 1 : 0;
}

// Writes the instruction and the separator, then leaves the field open so that the linked text
// becomes its result; TK_DEF_DDE_END or wwexp_close_open_fields ends it.
static void dde_link(const DdeLinkRecord* r)
{
    WwExportState* st = wx.st;
    uint8_t f = r->flags;
    field_begin((f & 0x10) ? 45 : 46, "DDE");
    if (f & 0x20) wwexp_put_string("AUTO");
    wwexp_put_byte(' ');
    for (uint32_t i = 0; i < sizeof r->link_text && r->link_text[i]; ++i) {
        char c = r->link_text[i];
        // The bars between the parts of the link become spaces, the separator between arguments in
        // a field instruction.
        if (c == '|') c = ' ';
        if (c == '\\') wwexp_put_byte('\\');
        wwexp_put_byte((uint8_t)c);
    }
    field_separator((f & 0x10) ? 0 : 1);
    st->dde_open = 1;
    if (!wx.v1) wwexp_end_paragraph();
}

void wwexp_field_token(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    const uint8_t* d = tk->data;
    if (tk->code == TK_PAGE_NUMBER || (tk->code == TK_GROUP_DISP && tk->sub_code == TK_DISP_PAGENUM)) {
        // Listed in the field table too: readers take unlisted field characters for text.
        field_begin(33, "PAGE");
        // No separator is written, so the field carries no stored result.
        field_end(0);
        return;
    }
    if (tk->code == TK_END_GENERATED) {
        if (st->gen_open) {
            field_end(0);
            st->gen_open = 0;
        }
        return;
    }
    switch (tk->code) {
    case TK_GROUP_GEN:
        switch (tk->sub_code) {
        case TK_GEN_MARK_BEGIN:
            // Marks are captured in the main text only. The opening quote makes capture_len
            // nonzero, which is how mark_end knows that a mark is open.
            if (wwexp_place() == 0) {
                st->capture[0] = '"';
                st->capture_len = 1;
            }
            break;
        case TK_GEN_MARK_END: mark_end(d); break;
        case TK_GEN_DEFINE: list_definition(d); break;
        case TK_GEN_INDEX_ENTRY: index_entry((const IndexEntry*)d); break;
        case TK_GEN_TOA_ENTRY: toa_entry(d); break;
        case TK_GEN_SUBDOC:
        case TK_GEN_SUBDOC_BEGIN: {
            const SubdocRecord* r = (const SubdocRecord*)d;
            field_begin(36, "INCLUDE ");
            put_escaped(r->file_name, sizeof r->file_name);
            field_separator(0xFF);
            // TK_GEN_SUBDOC is complete in itself. After TK_GEN_SUBDOC_BEGIN the field stays open,
            // and the text up to TK_GEN_SUBDOC_END is its result.
            if (tk->sub_code == TK_GEN_SUBDOC) field_end(0);
            break;
        }
        case TK_GEN_SUBDOC_END: field_end(0); break;
        default: break;
        }
        break;
    case TK_GROUP_DISP:
        if (tk->sub_code == TK_DISP_DATE) {
            date_time((const DateFormat*)d);
        } else if (tk->sub_code == TK_DISP_PARANUM) {
            uint8_t level = (uint8_t)(d[0] & 0x7F);
            if (level > 8) level = 8;
            // Levels 0 to 8 are stored counting down from 254, so level 0 gives 254 and level 8,
            // the highest after clamping, gives 246.
            st->pex[0] = (uint8_t)(254 - level);
            static const char* kNames[3] = {"autonumout", "autonumlgl", "autonum"};
            field_begin((uint8_t)(52 + st->paranum_style), kNames[st->paranum_style % 3]);
            field_end(0);
        }
        break;
    case TK_GROUP_MISC:
        if (tk->sub_code == TK_MISC_PRINTER_CMD) {
            field_begin(48, "PRINT");
            field_separator(0xFF);
            field_end(0);
        } else if (tk->sub_code == TK_MISC_COMMENT) {
            hidden_toggle(!st->hidden_on);
        }
        break;
    case TK_GROUP_DEF:
        if (tk->sub_code == TK_DEF_DDE_LINK) {
            dde_link((const DdeLinkRecord*)d);
        } else if (tk->sub_code == TK_DEF_DDE_END && st->dde_open) {
            field_end(0);
            st->dde_open = 0;
        }
        break;
    case TK_GROUP_MARK:
        if (tk->sub_code == TK_MARK_HIDDEN) hidden_toggle(!(d[0] & HIDDEN_OFF));
        break;
    default: break;
    }
}

// ---- bookmarks ----------------------------------------------------------------------------------------

// Per bookmark: 32-bit start, 32-bit end, open flag, name length, the name (WX_BOOKMARK_NAME bytes).
enum : uint32_t { WX_BOOKMARK_SIZE = 10 + WX_BOOKMARK_NAME };

// Builds a name of letters, digits and underscores that starts with a letter, and returns its
// length, or 0 when an unnamed end has no bookmark to close. For example "2nd part" becomes
// A2nd_part: the leading digit gets an A in front and the space becomes an underscore.
static uint8_t make_name(const TokenRecord* tk, uint8_t* name)
{
    WwExportState* st = wx.st;
    const uint8_t* src = tk->data + 1;
    uint32_t n = tk->length;  // the name's bytes
    if (n > sizeof(BookmarkRecord) - 1) n = sizeof(BookmarkRecord) - 1;
    uint8_t len = 0;
    if (n) {
        for (uint32_t i = 0; i < n && src[i] && len < WX_BOOKMARK_NAME; ++i) {
            uint8_t c = src[i];
            if (c == 0xC0 && i + 3 < n) {
                // Together with the loop's own step this passes over all four bytes of the
                // character, which yields a single underscore.
                i += 3;  // an extended character
                c = '_';
            } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
                c = '_';
            }
            if (len == 0 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) name[len++] = 'A';
            if (len < WX_BOOKMARK_NAME) name[len++] = c;
        }
    }
    if (len) return len;
    // Unnamed: BM_1_, BM_2_, ...; an end takes the name of the bookmark it closes.
    if (!(tk->data[0] & (BOOKMARK_POINT | BOOKMARK_START))) {
        // The search runs from the newest bookmark back, so nested unnamed bookmarks close
        // innermost first. Only open ones whose name starts with BM_ are considered.
        for (uint32_t i = st->bookmark_count; i-- > 0;) {
            const uint8_t* b = st->bookmarks.data + i * WX_BOOKMARK_SIZE;
            if (b[8] && b[10] == 'B' && b[11] == 'M' && b[12] == '_') {
                for (uint8_t k = 0; k < b[9]; ++k) name[k] = b[10 + k];
                return b[9];
            }
        }
        return 0;
    }
    char digits[12];
    wx.s->format_int((int16_t)++st->unnamed, digits, 10);
    name[0] = 'B', name[1] = 'M', name[2] = '_';
    len = 3;
    for (int i = 0; digits[i] && i < 6; ++i) name[len++] = (uint8_t)digits[i];
    name[len++] = '_';
    return len;
}

// A start adds an open record, an end closes the first open record of the same name, and a point
// does both at the same position. Positions are relative to the start of the main text; bookmarks
// in other parts are ignored.
void wwexp_bookmark(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    if (wwexp_place() != 0) return;
    uint8_t flags = tk->data[0];
    uint8_t name[WX_BOOKMARK_NAME + 8];
    uint8_t len = make_name(tk, name);
    if (!len) return;
    uint32_t at = st->main_pos - WW_TEXT_START;
    if (flags & (BOOKMARK_POINT | BOOKMARK_START)) {
        if (st->bookmark_count >= WX_BOOKMARKS_MAX) return;
        uint8_t b[WX_BOOKMARK_SIZE] = {0};
        ww_put32(b, at);
        // The end starts out equal to the start, so a bookmark that is never closed is written as
        // an empty one.
        ww_put32(b + 4, at);
        b[8] = 1;
        b[9] = len;
        for (uint8_t i = 0; i < len && i < WX_BOOKMARK_NAME; ++i) b[10 + i] = name[i];
        // The count grows only after the record is stored, because later loops use it to index the
        // buffer.
        if (!wwexp_buf_add(&st->bookmarks, b, WX_BOOKMARK_SIZE)) return;
        ++st->bookmark_count;
    }
    if (flags & (BOOKMARK_POINT | BOOKMARK_END)) {
        for (uint32_t i = 0; i < st->bookmark_count; ++i) {
            uint8_t* b = st->bookmarks.data + i * WX_BOOKMARK_SIZE;
            // The length is compared before the bytes, so a name that merely begins like another
            // does not match.
            if (!b[8] || b[9] != len) continue;
            bool same = true;
            for (uint8_t k = 0; k < len && same; ++k) same = b[10 + k] == name[k];
            if (!same) continue;
            ww_put32(b + 4, at);
            b[8] = 0;
            break;
        }
    }
}

// Names, starts (with the index of each end) and ends; the ends are in position order.
void wwexp_write_bookmark_tables(uint32_t text_end, uint16_t* names_size, uint32_t* starts_at, uint16_t* starts_size,
                              uint32_t* ends_at, uint16_t* ends_size)
{
    WwExportState* st = wx.st;
    uint32_t n = st->bookmark_count;
    uint32_t total = 2;
    // Two bytes for the size itself, then a length byte and the name for each bookmark.
    for (uint32_t i = 0; i < n; ++i) total += 1u + st->bookmarks.data[i * WX_BOOKMARK_SIZE + 9];
    if (total > 0xFFFF) total = 0xFFFF;
    *names_size = (uint16_t)total;
    wwexp_out16((uint16_t)total);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* b = st->bookmarks.data + i * WX_BOOKMARK_SIZE;
        // The length byte at offset 9 lies directly before the name, so one block writes both.
        wwexp_out_block(b + 9, 1u + b[9]);
    }
    // The rank of each end among all ends (ties keep the list order).
    *starts_at = wwexp_here();
    for (uint32_t i = 0; i < n; ++i) wwexp_out32(ww_get32(st->bookmarks.data + i * WX_BOOKMARK_SIZE));
    wwexp_out32(text_end - WW_TEXT_START);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = ww_get32(st->bookmarks.data + i * WX_BOOKMARK_SIZE + 4);
        uint32_t rank = 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t f = ww_get32(st->bookmarks.data + j * WX_BOOKMARK_SIZE + 4);
            // Counting equal ends only when they come earlier in the list gives each bookmark a
            // different rank. Ends at 40, 10, 40 get the ranks 1, 0, 2.
            if (f < e || (f == e && j < i)) ++rank;
        }
        wwexp_out16((uint16_t)rank);
    }
    *starts_size = (uint16_t)(6 * n + 4);
    *ends_at = wwexp_here();
    // Writes the ends by rank without a sorted copy, at a cost that grows with the cube of the
    // bookmark count. The rank rule must stay the same as in the loop above, or the stored indexes
    // would point to the wrong ends.
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t e = ww_get32(st->bookmarks.data + i * WX_BOOKMARK_SIZE + 4);
            uint32_t rank = 0;
            for (uint32_t j = 0; j < n; ++j) {
                uint32_t f = ww_get32(st->bookmarks.data + j * WX_BOOKMARK_SIZE + 4);
                if (f < e || (f == e && j < i)) ++rank;
            }
            if (rank == r) wwexp_out32(e);
        }
    wwexp_out32(text_end - WW_TEXT_START);
    *ends_size = (uint16_t)(4 * n + 4);
}

// ---- summary ------------------------------------------------------------------------------------------

static void summary_string(const char* text, uint32_t max)
{
    WwExportState* st = wx.st;
    uint8_t b[256];
    uint32_t n = 0;
    // Stopping at 254 leaves room for a last two-byte character: from 253 bytes the total reaches
    // 255, which still fits the length byte.
    for (uint32_t i = 0; i < max && text[i] && n < 254; ++i) {
        uint8_t c = (uint8_t)text[i];
        if (c == 0xC0 && i + 3 < max) {
            uint16_t m = wx.s->map_char_out(wx.cc, (uint8_t)text[i + 2], (uint8_t)text[i + 1]);
            i += 3;
            // A mapped code above 0xFF goes out as two bytes, high byte first; a character without
            // a mapping (0) becomes a question mark.
            if (m > 0xFF && !wx.v1) b[n++] = (uint8_t)(m >> 8);
            b[n++] = m ? (uint8_t)m : (uint8_t)'?';
            continue;
        }
        b[n++] = c;
    }
    uint8_t len = (uint8_t)n;
    wwexp_buf_add(&st->summary, &len, 1);
    wwexp_buf_add(&st->summary, b, n);
}

void wwexp_summary(const TokenRecord* tk)
{
    WwExportState* st = wx.st;
    const SummaryRecord* r = (const SummaryRecord*)tk->data;
    // A later summary token replaces the earlier one instead of adding to it.
    wwexp_buf_free(&st->summary);
    char title[sizeof r->title + 1];
    for (uint32_t i = 0; i < sizeof r->title; ++i) title[i] = r->title[i];
    title[sizeof r->title] = 0;
    // The title is padded, so spaces and zero bytes are removed from its end; a title of blanks
    // only becomes empty.
    for (int i = (int)sizeof r->title - 1; i >= 0 && (title[i] == ' ' || title[i] == 0); --i) title[i] = 0;
    const char* fields[5] = {title, r->subject, r->keywords, r->abstract, r->author};
    const uint32_t sizes[5] = {sizeof title, sizeof r->subject, sizeof r->keywords, 255, sizeof r->author};
    // The order of the five strings is fixed. An empty one still writes its zero length byte,
    // which keeps the later ones in their places.
    for (int i = 0; i < 5; ++i) summary_string(fields[i], sizes[i]);
    st->have_summary = 1;
    const DateStamp& now = wx.cc->options->now;
    // Packs minute in bits 0 to 5, hour in 6 to 10 and day in 11 to 15. 14:30 on the 5th gives 30
    // + 896 + 10240 = 11166, or 0x2B9E.
    uint16_t w0 = (uint16_t)((now.minute & 0x3F) | (now.hour & 0x1F) << 6 | (now.day & 0x1F) << 11);
    if (wx.v1) {
        ww_put16(st->dop + 34, w0);
        ww_put16(st->dop + 36, (uint16_t)((now.month & 0x0F) | (now.year2 & 0xFF) << 4 | 0x2000));
    } else {
        ww_put16(st->dop + 20, w0);
        // Month in bits 0 to 3, year2 from bit 4 up: month 3 with a year2 of 99 gives 1584 + 3 =
        // 1587, or 0x0633.
        ww_put16(st->dop + 22, (uint16_t)((now.month & 0x0F) | (now.year2 & 0x1FF) << 4));
    }
}
