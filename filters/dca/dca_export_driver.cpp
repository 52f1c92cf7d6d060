// dca_export_driver.cpp - dca_export: entry point, output routing, the structured-field document
// (prologue, text groups and text units, stored units at the end) and the terminate callback.
#include "dca_export.h"
#include "loss_report.h"

#include "buffered_writer.h"
#include "formats.h"
#include "units.h"

ConvControl* g_dcaout_cc;

// Bytes for the output wait in one block; whatever reads or patches the output flushes it first.
BufferedWriter g_dcaout_out;
// The engine's write position of the output while only the blocks written from here move it:
// the position of the output then needs no engine call.
static bool s_out_known;
static uint32_t s_out_at;

static Status counted_write_block(HostFile* f, const void* p, uint16_t n)
{
    Status st = g_dcaout_cc->services->write_block(f, p, n);
    if (f == g_dcaout_cc->output) {
        if (status_low(st) == ST_OK) s_out_at += n;
        else s_out_known = false;
    }
    return st;
}

void dcaout_forget_position(void) { s_out_known = false; }

static Status buffered_byte(uint8_t b) { return bw_put(&g_dcaout_out, g_dcaout_cc->output, &b, 1); }

void dcaout_flush(void)
{
    Status st = status_low(bw_flush(&g_dcaout_out));
    DcaExportState* s = dcaout();
    if (st && s && !s->kit.write_status) s->kit.write_status = (uint16_t)st;
}


// A patched byte whose write fails leaves a broken length behind: its failure is the conversion's.
void dcaout_poke(HostFile* f, uint32_t at, uint8_t value)
{
    if (f == g_dcaout_cc->output) dcaout_flush();
    Status st = status_low(g_dcaout_cc->services->poke_byte(f, at, value));
    if (st && !dcaout()->kit.write_status) dcaout()->kit.write_status = (uint16_t)st;
}

// A length word, most significant byte first, patched into what was written: in the output block
// while both its bytes wait there; else by one engine patch, after the block is written when the
// word reaches into it. A failure becomes the write status, as with dcaout_poke.
void dcaout_patch_length(HostFile* f, uint32_t at, uint16_t length)
{
    if (f == g_dcaout_cc->output) {
        if (s_out_known && g_dcaout_out.file == f && at >= s_out_at && at - s_out_at + 2 <= g_dcaout_out.fill) {
            g_dcaout_out.block[at - s_out_at] = (uint8_t)(length >> 8);
            g_dcaout_out.block[at - s_out_at + 1] = (uint8_t)length;
            return;
        }
        if (!s_out_known || at + 2 > s_out_at) dcaout_flush();
    }
    uint16_t swapped = (uint16_t)(length >> 8 | length << 8);  // poke_word writes the low byte first
    Status st = status_low(g_dcaout_cc->services->poke_word(f, at, swapped));
    if (st && !dcaout()->kit.write_status) dcaout()->kit.write_status = (uint16_t)st;
}

void dcaout_out_bytes_slow(const uint8_t* bytes, uint16_t n)
{
    Status st = status_low(bw_put(&g_dcaout_out, g_dcaout_cc->output, bytes, n));
    if (st && !dcaout()->kit.write_status) dcaout()->kit.write_status = (uint16_t)st;
}

uint8_t* dcaout_out_room(uint16_t n)
{
    BufferedWriter* w = &g_dcaout_out;
    if (w->file != g_dcaout_cc->output) {
        if (w->fill) return nullptr;
        w->file = g_dcaout_cc->output;  // as bw_put takes an empty block for the output
    }
    return n <= (uint16_t)(BW_BLOCK_SIZE - w->fill) ? w->block + w->fill : nullptr;
}

void dcaout_out_word(uint16_t w)
{
    dcaout_out_byte((uint8_t)(w >> 8));
    dcaout_out_byte((uint8_t)w);
}

// Comments are written (between comment sequences), not skipped.
static const SmallOutputConfig k_kit_fields = {offsetof(DcaExportState, kit), HF_COLLECT_LIMIT, SOK_WORD_MSB,
                                               SOK_DECIMAL_EBCDIC, 0, dca_put_char, buffered_byte};
static const SmallOutputConfig k_kit_stream = {offsetof(DcaExportState, kit), HF_COLLECT_LIMIT, SOK_WORD_MSB,
                                               SOK_DECIMAL_EBCDIC, SOK_SKIP_NOTES, dca_put_char, buffered_byte};

static void bind(ConvControl* cc)
{
    g_dcaout_cc = cc;
    bool stream = cc->export_state && (((DcaExportState*)cc->export_state)->flags_b & FB_STREAM);
    small_output_bind(cc, stream ? &k_kit_stream : &k_kit_fields);
}


// Header text past its buffer is dropped: it must not land in the body.
static bool hf_full(uint16_t bytes)
{
    DcaExportState* s = dcaout();
    return (s->flags_a & FA_COLLECTING) && s->kit.collect_fill + bytes > HF_COLLECT_LIMIT;
}

// Where the kit routes a byte to the open scratch file (nothing collected), it goes there at once
// through scratch_put, without the kit's routing; true when so.
static bool put_scratch(uint8_t b, Status* st)
{
    const uint8_t route = SOK_COLLECT | SOK_SCRATCH | SOK_SCRATCH_OPEN;
    if ((dcaout()->kit.flags & route) != (SOK_SCRATCH | SOK_SCRATCH_OPEN)) return false;
    *st = scratch_put(b);
    return true;
}

void dcaout_put_routed(uint8_t b)
{
    if (hf_full(1)) return;
    Status st = ST_OK;
    if (!put_scratch(b, &st)) put_byte(b);
}

// Direct, as write_word takes it: the second byte only when the first was written.
void dcaout_word(uint16_t w)
{
    if (dcaout_direct_route()) {
        uint16_t failed = dcaout()->kit.write_status;
        dcaout_out_byte((uint8_t)(w >> 8));
        if (failed || !dcaout()->kit.write_status) dcaout_out_byte((uint8_t)w);
        return;
    }
    if (hf_full(2)) return;
    Status st = ST_OK;
    if (put_scratch((uint8_t)(w >> 8), &st)) {
        if (!st) put_scratch((uint8_t)w, &st);  // as write_word: the second byte after a written first
        return;
    }
    write_word(w);
}

void dcaout_bytes(std::initializer_list<uint8_t> list)
{
    if (dcaout_direct_route()) {
        dcaout_out_bytes(list.begin(), (uint16_t)list.size());
        return;
    }
    for (uint8_t b : list) dcaout_put(b);
}

// Divide first, on the signed 16-bit value: a negative distance keeps its sign.
uint16_t units_out(uint16_t units) { return (uint16_t)units_to_twips_div_signed((int16_t)units); }

// The bytes waiting in the output block go at the engine's write position. Inline here: the text
// unit writer asks for every token.
static inline uint32_t position_now(void)
{
    if (!s_out_known) {
        uint32_t pos = 0;
        if (status_low(g_dcaout_cc->services->tell(g_dcaout_cc->output, &pos, FILE_WRITE)) == ST_OK) {
            s_out_at = pos;
            s_out_known = true;
        }
        return pos + (g_dcaout_out.file == g_dcaout_cc->output ? g_dcaout_out.fill : 0u);
    }
    return s_out_at + (g_dcaout_out.file == g_dcaout_cc->output ? g_dcaout_out.fill : 0u);
}

uint32_t output_position(void) { return position_now(); }

// ---- structured-field document ---------------------------------------------------------------------

static void prologue(void)
{
    for (uint8_t b : {0x00, 0x05, 0xE1, 0x03, 0x00, 0x00, 0x20, 0xE2, 0x05, 0x00, 0x01, 0x51, 0x01, 0x00}) dcaout_out_byte(b);
    for (int i = 0; i < 15; i++) dcaout_out_byte(0);
    dcaout_out_word(0xFFFF);
    dcaout_out_byte(DCA_DIGIT_9);
    for (int i = 0; i < 5; i++) dcaout_out_byte(DCA_DIGIT_0);
}

static void document_comment(void)
{
    enum : uint16_t { CHARS = 44, SOURCE = 68 };
    for (uint8_t b : {0x00, 0x33, 0xE9, 0x07, 0x00, 0x2E, 0x02}) dcaout_out_byte(b);
    const uint8_t* t = dcaout_token()->data + offsetof(SummaryRecord, title);
    int n = 0;
    for (int i = 0; i < SOURCE && n < CHARS && t[i];) {
        uint8_t b = t[i];
        if (b == 0xC3 || b == 0xC4) {
            i += 3;
            continue;
        }
        if (b == EXT_CHAR_MARK) {
            uint8_t num = i + 1 < SOURCE ? t[i + 1] : 0, set = i + 2 < SOURCE ? t[i + 2] : 0;
            i += 4;
            if (set == 1 && num < sizeof(k_dca_write_set1) && k_dca_write_set1[num]) {
                dcaout_out_byte(k_dca_write_set1[num]);
                n++;
            }
            continue;
        }
        uint8_t e = set0_byte(b);
        i++;
        if (e) {
            dcaout_out_byte(e);
            n++;
        }
    }
    for (; n < CHARS; n++) dcaout_out_byte(DCA_SPACE);
}

static void open_group(void)
{
    DcaExportState* s = dcaout();
    if (!(s->flags_b & FB_PRIMARY_WRITTEN)) {
        write_primary_unit();
        dcaout()->flags_a &= (uint8_t)~(FA_PAGE_CHANGE | FA_LINE_CHANGE);
    }
    for (uint8_t b : {0x00, 0x0B, 0xE1, 0x04, 0x00}) dcaout_out_byte(b);
    dcaout_increment_group_id();
    for (int i = 0; i < 6; i++) dcaout_out_byte(dcaout()->group_digits[i]);
    s = dcaout();
    if (s->flags_a & (FA_PAGE_CHANGE | FA_LINE_CHANGE)) {
        write_change_unit();
        dcaout()->flags_a &= (uint8_t)~(FA_PAGE_CHANGE | FA_LINE_CHANGE);
    }
    s = dcaout();
    s->column = s->left_columns;
    s->flags_a |= FA_GROUP_OPEN;
}

static void patch_unit(void)
{
    DcaExportState* s = dcaout();
    uint32_t length = position_now() - s->unit_start;
    if (length > 0xFFFF) length = 0xFFFF;
    dcaout_patch_length(g_dcaout_cc->output, s->unit_start, (uint16_t)length);
    dcaout()->flags_a &= (uint8_t)~FA_UNIT_OPEN;
}

static void text_unit_writer(void)
{
    DcaExportState* s = dcaout();
    if (!(s->flags_a & FA_UNIT_OPEN)) {
        s->unit_start = position_now();
        for (uint8_t b : {0x00, 0x00, 0xE8, 0x07, 0x00}) dcaout_out_byte(b);
        dcaout()->flags_a |= FA_UNIT_OPEN;
    }
    if (dcaout()->colour_waiting) {
        uint8_t c = (uint8_t)(dcaout()->colour_waiting - 1);
        dcaout()->colour_waiting = 0;
        dcaout()->colour = c;
        dcaout_bytes({0x2B, 0xD1, 0x06, 0x75, 0x04, 0x01, 0x00, c});
    }
    int r = content_dispatch();
    if (r == 12) {
        dcaout_put(DCA_FF);
        dcaout()->flags_a &= (uint8_t)~FA_GROUP_OPEN;
    }
    if (r == 12 || position_now() - dcaout()->unit_start > UNIT_LIMIT) patch_unit();
    if (dcaout()->flags_a & FA_STORED) stored_unit_check_size();
}

// The kit's write status (output_status), read from the state block.
static Status write_status(void) { return dcaout()->kit.write_status; }

static bool holdable(const TokenRecord* t)
{
    if (t->code == TK_ATTR_ON || t->code == TK_ATTR_OFF) return true;
    return t->code == TK_GROUP_MARK && t->sub_code == TK_MARK_PARA_SPACING && t->length <= HELD_DATA;
}

// The held tokens, each put as it arrived, inside the group just opened.
static void put_held(void)
{
    uint8_t n = dcaout()->held_count;
    dcaout()->held_count = 0;
    TokenRecord* saved = g_dcaout_cc->token;
    for (uint8_t i = 0; i < n; i++) {
        DcaExportState* s = dcaout();
        TokenRecord r = {s->held_code[i], s->held_sub[i], s->held_length[i], s->held_data[i]};
        g_dcaout_cc->token = &r;
        text_unit_writer();
    }
    g_dcaout_cc->token = saved;
}

static Status dispatch_fields(ConvControl* cc)
{
    bind(cc);
    TokenRecord* t = cc->token;
    if (region_left_out(t) || dcaout_skipped(t)) return write_status();
    DcaExportState* s = dcaout();
    if (s->flags_a & FA_COLLECTING) {
        content_dispatch();
        return write_status();
    }
    if (t->code == TK_GROUP_DOC && t->sub_code == TK_DOC_SUMMARY) {
        if (!(s->flags_b & FB_PRIMARY_WRITTEN)) document_comment();
        return write_status();
    }
    if (!(s->flags_a & FA_GROUP_OPEN)) {
        if (t->code == TK_TEXT) {
            if (t->length == 0) return write_status();
        } else if (t->code < 128 || !state_handler()) {
            return write_status();
        }
        // A colour opens no group: the headers and footers that may still come before the first
        // text belong in the primary format unit, which the first group writes.
        if (t->code == TK_GROUP_FONT && t->sub_code == TK_FONT_COLOR) {
            dcaout()->colour_waiting = (uint8_t)(1 + (t->data[0] ? 2 : 0) + (t->data[1] ? 4 : 0) + (t->data[2] ? 1 : 0));
            return write_status();
        }
        // So do attributes and paragraph spacing: held until the first text opens the group.
        if (!(s->flags_b & FB_PRIMARY_WRITTEN) && holdable(t) && s->held_count < HELD_MAX) {
            uint8_t i = s->held_count++;
            s->held_code[i] = t->code;
            s->held_sub[i] = t->sub_code;
            s->held_length[i] = t->length;
            for (int k = 0; k < HELD_DATA; k++) s->held_data[i][k] = t->data ? t->data[k] : 0;
            return write_status();
        }
        open_group();
        put_held();
    }
    text_unit_writer();
    return write_status();
}

static Status dispatch_stream(ConvControl* cc)
{
    bind(cc);
    return stream_dispatch();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    DcaExportState* s = dcaout();
    if (s->flags_a & FA_COLLECTING) collect_end();
    // A header or footer takes effect from the next page: one defined on the last page shows nowhere.
    if (dcaout()->hf_waiting) report_loss(cc, ST_LEFT_OUT, 1, "headers or footers defined on the last page");
    if (dcaout()->notes_left_out) report_loss(cc, ST_LEFT_OUT, dcaout()->notes_left_out, "notes left out (the control-sequence form holds none)");
    report_regions_left_out(cc);
    // A comment left open at the end is closed where it is (the reader would end it at the end of
    // the input anyway); a header's is left to the header.
    bool in_text = (dcaout()->flags_b & FB_STREAM) || (dcaout()->flags_a & (FA_UNIT_OPEN | FA_STORED));
    if (dcaout()->comment_open && in_text && !(dcaout()->flags_a & FA_COLLECTING)) comment_toggle();
    if (dcaout()->chars_replaced)
        report_loss(cc, ST_CHARS_REPLACED, dcaout()->chars_replaced, "characters the EBCDIC code page lacks, written as the nearest or left out");
    if (dcaout()->flags_b & FB_STREAM) {
        stream_finish();
        dcaout_flush();
        return finish_export(cc);
    }
    if (dcaout()->flags_a & FA_STORED) {
        // A note left open at the end is closed where it is.
        cc->token->code = TK_GROUP_NOTE;
        content_dispatch();
    }
    if (dcaout()->flags_a & FA_UNIT_OPEN) {
        close_generated();
        dcaout_put(DCA_FF);
        patch_unit();
    }
    dcaout_flush();
    append_scratch();  // written by the kit: the output's position is asked again
    dcaout_forget_position();
    for (uint8_t b : {0x00, 0x05, 0xE1, 0x06, 0x00, 0x00, 0x06, 0xE8, 0x07, 0x00, 0x0C}) dcaout_out_byte(b);
    dcaout_flush();
    return finish_export(cc);
}

// ---- entry point -----------------------------------------------------------------------------------

static void preset(void)
{
    DcaExportState* s = dcaout();
    static const uint8_t k_zeros[6] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    for (int i = 0; i < 6; i++) {
        s->group_digits[i] = k_zeros[i];
        s->unit_digits[i] = i ? DCA_DIGIT_0 : DCA_DIGIT_9;
    }
    s->page_width = 12240;
    s->page_depth = 15840;
    s->top_margin = 1440;
    s->bottom_margin = 1440;
    s->left_margin = 1200;
    s->right_margin = 1440;
    s->line_height = 240;
    s->char_width = 120;
    s->font_id = 11;
    s->font_type = 1;
    s->spacing = 2;
    s->hyph_zone = 7;
    s->justify = DCA_JUSTIFY_FULL;
    s->token_justify = 1;
    s->line_num_mode = 4;
    s->line_num_flags = 0x21;
    s->line_num_distance = 720;
    for (int i = 0; i < TABSET_STOPS; i++) s->tab_pos[i] = i < 13 ? (uint16_t)(1200 + 600 * i) : (uint16_t)TABSET_NO_STOP;
    s->tab_count = 13;
    for (int i = 0; i < 13; i++) s->tab_columns[i] = (uint16_t)(1 + 5 * i);
    s->align_code = 1;
    static const char k_template[] = " I. A. 1. a.(1)(a) i) a) ";
    for (int i = 0; i < 24; i++) s->numbering[i] = (uint8_t)k_template[i];
    s->left_columns = 10;
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->export_state, sizeof(DcaExportState));
    if (status_low(st)) return st;
    bool stream = cc->export_driver->format_code == FMT_DCA_CONTROLS;
    if (stream) ((DcaExportState*)cc->export_state)->flags_b |= FB_STREAM;
    bind(cc);
    bw_init(&g_dcaout_out, counted_write_block);
    s_out_known = false;
    preset();
    cc->export_driver->main_callback = stream ? dispatch_stream : dispatch_fields;
    cc->export_driver->terminate_callback = finish;
    if (stream) stream_prologue();
    else prologue();
    // A failed entry point gets no terminate callback: its state goes now.
    dcaout_flush();
    Status written = output_status();
    if (written) finish_export(cc);
    return written;
}
