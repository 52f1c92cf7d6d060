// macwordperfect_import.cpp - Macintosh WordPerfect import: entry point, header and resource fork,
// the body loop that splits characters, single-byte codes, fixed-length codes and groups.
#include "macwordperfect_import.h"

#include "buffered_reader.h"
#include "formats.h"
#include "loss_report.h"
#include "refusal.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

ConvControl* mw_cc;

MacWpState* mw(void) { return (MacWpState*)mw_cc->import_state; }
bool mw_ok(void) { return !mw()->at_end && !mw()->status && !mw()->damaged; }
void mw_fail(uint16_t status)
{
    if (!mw()->status) mw()->status = status;
}

void mw_cut(void)
{
    mw()->cut_short = 1;
    mw()->at_end = 1;
}

// A damaged group ends the document where it starts: what came before is kept, the loss reported.
static void damaged_group(void)
{
    mw()->damaged = 1;
    mw()->at_end = 1;
}

static HostServices* sv(void) { return mw_cc->services; }

// The input, read a block at a time.
static BufferedReader mw_in;

// The end of the input ends every loop; any other read failure stops the conversion.
uint8_t mw_byte(void)
{
    MacWpState* st = mw();
    if (st->at_end || st->status || st->damaged) return 0;
    uint8_t b = 0;
    Status s = status_low(br_get(&mw_in, &b));
    if (s == ST_END_OF_INPUT) st->at_end = 1;
    else if (s) mw_fail(s);
    return s ? 0 : b;
}

uint16_t mw_word(void)
{
    uint16_t hi = mw_byte();
    return (uint16_t)(hi << 8 | mw_byte());
}

uint32_t mw_dword(void)
{
    uint32_t hi = mw_word();
    return hi << 16 | mw_word();
}

uint32_t mw_tell(void) { return br_tell(&mw_in); }

void mw_seek(uint32_t pos)
{
    if (pos > mw()->file_length) pos = mw()->file_length;
    Status s = status_low(br_seek(&mw_in, pos));
    if (s) mw_fail(s);
}

// A count read from the file never moves past its end.
void mw_skip(int32_t count)
{
    if (count <= 0 || !mw_ok()) return;
    uint32_t pos = mw_tell();
    uint32_t left = pos < mw()->file_length ? mw()->file_length - pos : 0;
    if ((uint32_t)count > left) {
        mw_seek(mw()->file_length);
        mw()->at_end = 1;
        return;
    }
    mw_seek(pos + (uint32_t)count);
}

uint8_t* mw_data(void) { return mw_cc->token->data; }

void mw_set8(uint32_t offset, uint8_t value)
{
    if (offset < TOKEN_BUFFER_SIZE) mw_cc->token->data[offset] = value;
}

void mw_set16(uint32_t offset, uint16_t value)
{
    mw_set8(offset, (uint8_t)value);
    mw_set8(offset + 1, (uint8_t)(value >> 8));
}

void mw_emit(uint8_t code, uint8_t sub_code, uint16_t clear)
{
    TokenRecord* t = mw_cc->token;
    if (!mw()->suppress && !mw()->table_def_mode && !mw()->status) {
        t->code = code;
        t->sub_code = sub_code;
        Status st = status_low(sv()->put_token(mw_cc));
        t = mw_cc->token;
        t->length = 0;
        if (st) mw_fail(st);
    }
    sv()->clear_memory(t->data, clear > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : clear);
    t->length = 0;
}

// The text run is built in the token record itself; `pending` counts its bytes.
static uint16_t s_pending;

void mw_flush_text(void)
{
    if (!s_pending) return;
    uint16_t n = s_pending;
    s_pending = 0;
    mw_cc->token->length = n;
    mw_emit(TK_TEXT, 0, n);
}

bool mw_export_has(uint16_t flag) { return (mw_cc->export_driver->driver_flags & flag) != 0; }

uint32_t mw_group_end(void) { return mw()->group_end; }

void mw_to_group_end(void)
{
    if (mw_tell() < mw()->group_end) mw_seek(mw()->group_end);
}

// Settings a line end left pending are put before the next character.
void mw_before_char(void)
{
    MacWpState* st = mw();
    if (st->table_def_mode) return;
    if (st->spacing_pending) {
        st->spacing_pending = 0;
        mw_set16(0, (uint16_t)st->space_before);
        mw_set16(2, (uint16_t)st->space_after);
        mw_emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    }
    st = mw();
    if (st->advance_pending) {
#ifdef MACWP_V2
        mw_indent_tabs();
#else
        st->advance_pending = 0;
        mw_set8(0, 0x82);
        mw_set16(1, (uint16_t)st->advance);
        mw_emit(TK_GROUP_SET, TK_SET_ADVANCE, 3);
#endif
    }
}

static void add_char(uint8_t b)
{
    MacWpState* st = mw();
    if (st->table_def_mode) return;
    if (st->spacing_pending || st->advance_pending) {
        uint16_t n = s_pending;
        if (n) mw_flush_text();
        mw_before_char();
    }
    if (s_pending >= TK_TEXT_MAX) mw_flush_text();
    mw_cc->token->data[s_pending++] = b;
}

static inline bool is_char(uint8_t b) { return b >= MACWP_FIRST_CHAR && b <= MACWP_LAST_CHAR; }

// The characters that follow in the block, up to `end` (0: no limit), join the text run in one
// piece; a full run is put first, as add_char does.
static void add_run(uint32_t end)
{
    MacWpState* st = mw();
    if (st->table_def_mode) return;
    const uint8_t* p;
    uint32_t n = br_peek(&mw_in, &p);
    if (end) {
        uint32_t pos = br_tell(&mw_in);
        if (pos >= end) return;
        if (end - pos < n) n = end - pos;
    }
    uint32_t k = 0;
    while (k < n && is_char(p[k])) {
        if (s_pending >= TK_TEXT_MAX) {
            mw_flush_text();
            if (mw()->status) break;
        }
        uint32_t room = (uint32_t)(TK_TEXT_MAX - s_pending);
        uint32_t m = n - k < room ? n - k : room;
        uint32_t j = 1;
        while (j < m && is_char(p[k + j])) ++j;
        sv()->copy_memory(mw_cc->token->data + s_pending, p + k, (uint16_t)j);
        s_pending = (uint16_t)(s_pending + j);
        k += j;
    }
    br_take(&mw_in, (uint16_t)k);
}

// One group: sub-code and length read, handler, then the trailer. The handler may read less or
// more than its data; the trailer is read from where the data end.
static void group(uint8_t code)
{
    MacWpState* st = mw();
    uint8_t sub = mw_byte();
    uint16_t length = mw_word();
    if (!mw_ok()) {
        if (st->at_end) mw_cut();  // the end inside a group
        return;
    }
    if (length == 2) {
        // No data: only the codes that read none still mean something (a soft return between two
        // words, the end of a style's codes, a note number).
        if (code == MACWP_LINE_ENDS || (code == MACWP_STYLES && sub == 0) ||
            (code == MACWP_DISPLAY && (sub == 4 || sub == 7 || sub == 8))) {
            uint16_t saved = st->group_length;
            uint32_t saved_end = st->group_end;
            st->group_length = 2;
            st->group_end = mw_tell() - 2;  // so that the group's last byte is group_end + 4, as for the others
            mw_group(code, sub);
            mw()->group_length = saved;
            mw()->group_end = saved_end;
        }
        mw_word();  // sub-code and code
        if (mw()->at_end) mw_cut();
        return;
    }
    if (length < 4) {
        damaged_group();
        return;
    }
    uint32_t data_at = mw_tell();
    uint32_t data_end = data_at + length - 4;
    if (data_end + 4 > st->file_length) {
        // The end of the input cuts the group, and the document ends with it. A group whose data
        // are whole (only its trailer is cut) is still read; so is a header, footer or note, whose
        // text up to the cut is kept and whose bracket is closed. Any other cut group yields nothing.
        bool whole = data_end <= st->file_length;
        bool text = (code == MACWP_HEADERS && sub <= 3) || (code == MACWP_NOTES && sub <= 1);
        if (whole || text) {
            uint16_t saved = st->group_length;
            uint32_t saved_end = st->group_end;
            st->group_length = length;
            st->group_end = whole ? data_end : st->file_length;
            mw_group(code, sub);
            st = mw();
            st->group_length = saved;
            st->group_end = saved_end;
            if (st->status || st->damaged) return;
        }
        mw_seek(st->file_length);
        mw_cut();
        return;
    }
    uint16_t saved = st->group_length;
    uint32_t saved_end = st->group_end;
    st->group_length = length;
    st->group_end = data_end;
    mw_group(code, sub);
    st = mw();
    st->group_length = saved;
    st->group_end = saved_end;
    if (st->status || st->damaged) return;
    st->at_end = 0;
    mw_seek(data_end);
    uint16_t again = mw_word();
    mw_word();
    if (!mw_ok()) {
        if (mw()->at_end) mw_cut();
        return;
    }
    if (again != length) damaged_group();
}

void mw_read_nested(uint32_t end)
{
    MacWpState* st = mw();
    if (st->depth >= MACWP_MAX_DEPTH) return;
    uint32_t saved_end = st->nested_end;
    st->nested_end = end;
    st->depth++;
    bool defining = st->style_def_state != 0;
    while (mw_ok()) {
        if (end && mw_tell() >= end) break;
        if (mw()->row_stop || (defining && !mw()->style_def_state)) break;
        uint8_t b = mw_byte();
        if (!mw_ok()) break;
        if (is_char(b)) {
            add_char(b);
            add_run(end);
            continue;
        }
        mw_flush_text();
        if (b < MACWP_FIRST_CHAR) continue;
        if (b < MACWP_FIRST_FIXED) {
            if (!mw()->table_def_mode) mw_single(b);
        } else if (b < MACWP_FIRST_GROUP) {
            if (b == 0xC0 || b == 0xC8) mw_before_char();
            uint8_t len = MACWP_FIXED_LENGTHS[b - MACWP_FIRST_FIXED];
            if (b == 0xC0 && mw()->raw_chars) len = 4;
            uint8_t body[10] = {0};
            for (uint8_t i = 0; i + 1 < len; ++i) body[i] = mw_byte();
            if (mw()->at_end) {
                mw_cut();  // the end inside a fixed-length code
                break;
            }
            mw_fixed(b, body);
        } else {
            group(b);
        }
    }
    mw_flush_text();
    st = mw();
    st->depth--;
    st->nested_end = saved_end;
}

// ---- header and resource fork ----------------------------------------------------------------------

uint32_t mw_resource(const char* type, uint16_t id)
{
    MacWpState* st = mw();
    if (!st->type_list_pos) return 0;
    mw_seek(st->type_list_pos);
    uint16_t types = (uint16_t)(mw_word() + 1);
    bool found = false;
    uint16_t count = 0, ref_offset = 0;
    for (uint16_t i = 0; i < types && mw_ok(); ++i) {
        char t[4];
        for (char& c : t) c = (char)mw_byte();
        if (t[0] == type[0] && t[1] == type[1] && t[2] == type[2] && t[3] == type[3]) {
            count = (uint16_t)(mw_word() + 1);
            ref_offset = mw_word();
            found = true;
            break;
        }
        mw_skip(4);
    }
    if (!found || !mw_ok()) return 0;
    mw_seek(st->type_list_pos + ref_offset);
    for (uint16_t i = 0; i < count && mw_ok(); ++i) {
        if (mw_word() != id) {
            mw_skip(10);
            continue;
        }
        mw_skip(2);
        uint32_t offset = mw_dword() & 0xFFFFFF;
        mw_seek(MACWP_RESOURCE_DATA_BASE + offset);
        uint32_t length = mw_dword();
        if (!mw_ok()) return 0;
        uint32_t left = mw()->file_length - mw_tell();
        return length > left ? left : length;
    }
    return 0;
}

// A side read that meets the end means "missing"; it does not end the document.
static void clear_side_end(void) { mw()->at_end = 0; }

[[maybe_unused]] static void paper_size(void)
{
    mw_seek(20);
    uint32_t map = mw_dword();
    if (!mw_ok() || (uint64_t)map + 16 + 26 > mw()->file_length) {
        clear_side_end();
        return;
    }
    mw_seek(16 + map + 24);
    uint16_t list = mw_word();
    if (!mw_ok()) {
        clear_side_end();
        return;
    }
    mw()->type_list_pos = 16 + map + list;
    if (!mw_resource("PtPt", 1)) {
        clear_side_end();
        return;
    }
    mw_skip(16);
    int16_t top = (int16_t)mw_word(), left = (int16_t)mw_word(), bottom = (int16_t)mw_word(), right = (int16_t)mw_word();
    if (!mw_ok()) {
        clear_side_end();
        return;
    }
    int16_t height = (int16_t)((bottom - top) / 3 * 50), width = (int16_t)((right - left) / 3 * 50);
    const PageDefaults* pd = mw_cc->defaults ? mw_cc->defaults->page_defaults : nullptr;
    if (height > 0 && width > 0 && (!pd || height != (int16_t)pd->page_height || width != (int16_t)pd->page_width)) {
        mw_set16(0, (uint16_t)height);
        mw_set16(2, (uint16_t)width);
        mw_set8(4, 1);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 73);
        MacWpState* st = mw();
        st->cur_page_height = height;
        st->cur_page_width = width;
    }
}

static void page_defaults(void)
{
    const PageDefaults* pd = mw_cc->defaults ? mw_cc->defaults->page_defaults : nullptr;
    if (!pd) return;
    MacWpState* st = mw();
    if (!st->cur_page_width) {
        st->cur_page_width = (int16_t)pd->page_width;
        st->cur_page_height = (int16_t)pd->page_height;
    }
    if (pd->emit_mask & (EMIT_PAGE_HEIGHT | EMIT_PAGE_WIDTH)) {
        mw_set16(0, pd->page_height);
        mw_set16(2, pd->page_width);
        mw_set8(4, 1);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, 73);
    }
    st = mw();
    if (pd->emit_mask & (EMIT_LEFT | EMIT_RIGHT)) {
        st->cur_left = (int16_t)pd->left_margin;
        st->text_width = (int16_t)(pd->page_width - pd->right_margin - pd->left_margin);
        mw_set16(0, pd->left_margin);
        mw_set16(2, pd->right_margin);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 8);
    }
    st = mw();
    if (pd->emit_mask & (EMIT_TOP | EMIT_BOTTOM)) {
        st->cur_top = (int16_t)pd->top_margin;
        st->text_height = (int16_t)(pd->page_height - pd->top_margin - pd->bottom_margin);
        mw_set16(0, pd->top_margin);
        mw_set16(2, pd->bottom_margin);
        mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 4);
    }
    if (pd->emit_mask & (EMIT_ALIGN_CHAR | EMIT_THOUSANDS)) {
        mw_set16(0, pd->align_char);
        mw_set16(2, pd->thousands_char);
        mw_emit(TK_GROUP_SET, TK_SET_ALIGN_CHAR, 4);
    }
    if (pd->underline_mode != 1) {
        mw_set8(0, pd->underline_mode);
        mw_emit(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
    }
}

#ifdef MACWP_V2
static const char k_other_version[] = "a Macintosh WordPerfect 3 document: use --from macwordperfect3_import";
#else
static const char k_other_version[] = "a Macintosh WordPerfect 2 document: use --from macwordperfect2_import";
#endif

// The 16-byte header: the prefix, product, file type and major version of this reader's files,
// and a document offset it can reach. Each refusal says why.
static Status check_header(const uint8_t* h, uint32_t doc_offset)
{
    ConvControl* cc = mw_cc;
    if (mw()->status) return mw()->status;
    if (mw()->at_end) return refuse(cc, ST_BAD_FORMAT, "it ends inside its 16-byte prefix");
    if (!(h[0] == 0xFF && h[1] == 'W' && h[2] == 'P' && h[3] == 'C'))
        return refuse(cc, ST_BAD_FORMAT, "no WordPerfect prefix (the file does not start with FF 'WPC')");
    if (h[9] != MACWP_FILE_TYPE) {
        if (h[9] == 0x0A && h[10] >= 2) return refuse(cc, ST_BAD_FORMAT, "a WordPerfect 6 document: use --from wordperfect6_import");
        if (h[9] == 0x0A) return refuse(cc, ST_BAD_FORMAT, "a WordPerfect 5 document: use --from wordperfect5_import");
        return refuse(cc, ST_BAD_FORMAT, "a WordPerfect file that is not a Macintosh document");
    }
    if (h[8] != MACWP_PRODUCT) return refuse(cc, ST_BAD_FORMAT, "a Macintosh WordPerfect file of a product this import does not read");
    // The header's key word, as in the 5.x header: an encrypted body would read as garbage, whatever
    // its version (the engine says the file is password-protected).
    if (h[12] || h[13]) return ST_PROTECTED;
    if (h[10] == MACWP_MAJOR_2 || h[10] == MACWP_MAJOR_3) {
        if (h[10] != MACWP_MAJOR) return refuse(cc, ST_BAD_FORMAT, k_other_version);
    } else {
        return refuse(cc, ST_BAD_FORMAT, "a Macintosh WordPerfect version this import does not read (only 2.x and 3.x)");
    }
#ifdef MACWP_V2
    bool reachable = doc_offset == MACWP_HEADER_BYTES;
#else
    bool reachable = doc_offset >= MACWP_HEADER_BYTES && doc_offset <= mw()->file_length;
#endif
    if (!reachable) return refuse(cc, ST_BAD_FORMAT, "its prefix names a start of the text this import cannot reach");
    return ST_OK;
}

static Status convert_document(ConvControl* cc)
{
    mw_cc = cc;
    MacWpState* st = mw();
    st->file_length = sv()->file_length(cc->input);
    Status opened = br_open(&mw_in, sv(), cc->input);
    if (opened) return opened;
    cc->token->length = 0;
    mw_emit(TK_GROUP_DOC, TK_DOC_START, 8);
    uint8_t h[MACWP_HEADER_BYTES] = {0};
    for (uint8_t& b : h) b = mw_byte();
    uint32_t doc_offset = (uint32_t)h[4] | (uint32_t)h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
    Status refused = check_header(h, doc_offset);
    if (refused) return refused;
#ifndef MACWP_V2
    paper_size();
    if (mw()->status) return mw()->status;
#endif
    mw()->at_end = 0;
    mw_seek(doc_offset);
    mw_emit(TK_JUSTIFY_OFF, 0, 16);
    page_defaults();
    st = mw();
    const char* univers = "Univers";
    for (int i = 0; univers[i]; ++i) st->face[i] = univers[i];
    st->font_size = 600;
    st->page_number_size = st->line_number_size = 600;
    st->endnote_options_pending = 1;
#ifdef MACWP_V2
    st->box_options_changed = 0x07;
#else
    st->box_options_changed = 0x3F;
#endif
    mw_font_change();
    if (mw()->status) return mw()->status;
    mw_read_nested(0);
    if (!mw()->status && mw()->cut_short)
        report_loss(cc, ST_BAD_FORMAT, 1, "input cut short inside a code; the text before it is kept");
    if (!mw()->status && mw()->damaged)
        report_loss(cc, ST_CORRUPT, 1, "a damaged group (its lengths do not agree); the text after it is left out");
    return mw()->status;
}

static Status finish(ConvControl* cc)
{
    mw_cc = cc;
    MacWpState* st = mw();
    st->suppress = 0;
    st->table_def_mode = 0;
    mw_close_open_style();
    mw_table_release();
    br_close(&mw_in);
    st = mw();
    if (st->endnotes_seen) {
        st->endnotes_seen = 0;
        mw_set8(0, 1);
        mw_emit(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, 9);
        mw_emit(TK_HARD_PAGE, 0, 0);
    }
    return status_low(cc->services->release(&cc->import_state));
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    mw_cc = cc;
    s_pending = 0;
    mw_in = BufferedReader{};
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    Status st = status_low(cc->services->allocate(&cc->import_state, sizeof(MacWpState)));
    if (st) return st;
    cc->services->clear_memory(cc->import_state, sizeof(MacWpState));
    MacWpState* s = mw();
    s->text_width = 7800;
    s->text_height = 11400;
    s->cur_left = 1200;
    s->cur_top = 1200;
    s->tab_count = 13;
    for (int i = 0; i < 13; ++i) s->tab_pos[i] = (int16_t)(600 * i);
    for (int k = 0; k < MACWP_BOX_KINDS - 1; ++k) {
        s->box_options[k][2] = 33;
#ifndef MACWP_V2
        for (int w = 0; w < 4; ++w) s->box_options[k][6 + 2 * w] = 150;
#endif
    }
    return ST_OK;
}
