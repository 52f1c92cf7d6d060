// dca_import_driver.cpp - dca_import: entry point, the shared reader routines, and the three
// readers (structured-field document, 512-byte block file, control-sequence stream).
#include "dca_import.h"

#include "formats.h"
#include "refusal.h"
#include "units.h"

ConvControl* g_dca_cc;

static const SmallInputConfig k_kit = {offsetof(DcaImportState, kit), 8, SIK_WORD_BYTES_MSB, SIK_SKIP_BY_BYTES, 0,
                                       nullptr};

static void bind(ConvControl* cc)
{
    g_dca_cc = cc;
    small_input_bind(cc, &k_kit);
}


void dca_fail(uint16_t status)
{
    if (dca()->kit.read_status == ST_OK) dca()->kit.read_status = status;
}

// Divide first, on the signed 16-bit value: a negative distance keeps its sign.
uint16_t convert_units(uint16_t twips) { return (uint16_t)twips_to_units_div_signed((int16_t)twips); }

DcaPageLayout* cur_layout(void) { return &dca()->layouts[dca()->cur_layout % 3]; }
DcaLineFormat* cur_format(void) { return &dca()->formats[dca()->cur_format % 4]; }

uint8_t* begin_record(uint16_t bytes)
{
    flush_text();
    SmallInputState* k = small_input_state();
    if (k->clear_size < bytes) k->clear_size = bytes;
    return g_dca_cc->token->data;
}

// Counts read from the file may exceed a 16-bit skip: they go in pieces, and stop at the end.
void dca_skip(int32_t count)
{
    while (count > 0 && dca_ok()) {
        int16_t piece = count > 30000 ? (int16_t)30000 : (int16_t)count;
        in_skip(piece);
        count -= piece;
    }
}

bool read_introducer(void)
{
    DcaImportState* s = dca();
    uint16_t ll = in_read_word();
    uint8_t cls = in_get_byte();
    uint8_t type = in_get_byte();
    in_get_byte();  // flag, not read
    if (!dca_ok()) return false;
    s = dca();
    s->field_class = cls;
    s->field_type = type;
    s->field_left = ll > DCA_INTRODUCER ? (int32_t)ll - DCA_INTRODUCER : 0;
    return true;
}

void skip_field(void)
{
    dca_skip(dca()->field_left);
    dca()->field_left = 0;
}

static bool is_field(uint8_t cls, uint8_t type) { return dca()->field_class == cls && dca()->field_type == type; }

// ---- the block file's chain ---------------------------------------------------------------------

// Every step of a walk (an entry or a chain record) counts against the blocks the file has, so a
// chain that loops back on itself ends there like a chain that ends.
static bool chain_step(void)
{
    DcaImportState* s = dca();
    if (++s->chain_steps > s->file_blocks * 256u + 16u) {
        dca_fail(ST_END_OF_INPUT);
        return false;
    }
    return true;
}

static void read_chain_head(void)
{
    DcaImportState* s = dca();
    uint16_t next = in_read_word();
    uint8_t count = in_get_byte();
    in_skip(3);
    s = dca();
    s->next_chain_block = next;
    s->entries_left = count;
    s->entry_index = in_tell(&s->entry_block);
}

bool advance_chain_entry(void)
{
    DcaImportState* s = dca();
    if (!dca_ok() || !chain_step()) return false;
    if (s->entries_left > 0) {
        in_seek(s->entry_index, s->entry_block);
    } else {
        if (s->next_chain_block == DCA_BLOCK_NONE || (uint32_t)s->next_chain_block >= s->file_blocks) {
            dca_fail(ST_END_OF_INPUT);
            return false;
        }
        // A chain record met again by the main walk is a loop in the chain: the walk ends there.
        // The note search walks ahead of the main walk and is bounded by chain_step alone.
        uint16_t b = s->next_chain_block;
        if (!(s->unit_flags & UF_IN_NOTE) && b < sizeof(s->chain_seen) * 8) {
            if (s->chain_seen[b / 8] & (1 << (b % 8))) {
                dca_fail(ST_END_OF_INPUT);
                return false;
            }
            s->chain_seen[b / 8] |= (uint8_t)(1 << (b % 8));
        }
        in_seek(0, (uint32_t)s->next_chain_block * DCA_BLOCK);
        in_read_word();
        uint8_t type = in_get_byte();
        uint8_t sub = in_get_byte();
        if (!dca_ok()) return false;
        if (type != DCA_RECORD_CHAIN || sub != 0) {
            dca_fail(ST_END_OF_INPUT);
            return false;
        }
        read_chain_head();
        s = dca();
        if (s->entries_left == 0) {
            // An empty chain record: the walk goes on with the next one (bounded by chain_step).
            return advance_chain_entry();
        }
    }
    uint16_t block = in_read_word();
    in_skip(2);
    uint8_t packed[3] = {in_get_byte(), in_get_byte(), in_get_byte()};
    if (!dca_ok()) return false;
    s = dca();
    for (int i = 0; i < 3; i++) {
        s->entry_digits[2 * i] = (uint8_t)(DCA_DIGIT_0 + (packed[i] >> 4));
        s->entry_digits[2 * i + 1] = (uint8_t)(DCA_DIGIT_0 + (packed[i] & 0x0F));
    }
    s->entries_left--;
    s->entry_index = in_tell(&s->entry_block);
    in_seek(0, (uint32_t)block * DCA_BLOCK);
    return true;
}

static bool entry_ends_main_text(void)
{
    uint8_t d = dca()->entry_digits[0];
    return d == DCA_DIGIT_9 || d == DCA_DIGIT_F;
}

// ---- structured-field document ------------------------------------------------------------------

static void clear_unused_hf_flags(void)
{
    DcaImportState* s = dca();
    DcaPageLayout* p = &s->layouts[LAYOUT_PRIMARY];
    if (!p->hf_occurrence[0] && !p->hf_occurrence[1]) s->unit_flags &= (uint8_t)~UF_HEADERS;
    if (!p->hf_occurrence[2] && !p->hf_occurrence[3]) s->unit_flags &= (uint8_t)~UF_FOOTERS;
}

static uint16_t parse_unit(uint8_t layout, uint8_t format)
{
    uint16_t r = parse_unit_fields(layout, format);
    if (r == 2) r = parse_hf_definitions(layout);
    return r;
}

static uint16_t body_fields(void)
{
    uint16_t result = ST_END_OF_INPUT;
    bool have = true;  // the E1 04 that ended the format units is the current field
    while (dca_ok()) {
        if (!have && !read_introducer()) break;
        have = false;
        DcaImportState* s = dca();
        uint8_t cls = s->field_class, type = s->field_type;
        if (cls == DCA_CLASS_BEGIN && type == DCA_BEGIN_TEXT) {
            uint8_t first = s->field_left > 0 ? in_get_byte() : 0;
            dca()->field_left -= s->field_left > 0 ? 1 : 0;
            if (first == DCA_DIGIT_9) return result;  // the separately stored units start
        } else if (cls == DCA_CLASS_BEGIN && type == DCA_END_DOCUMENT) {
            return result;
        } else if (cls == DCA_CLASS_SELECT) {
            format_select(type);
        } else if (cls == DCA_CLASS_UNIT && type == DCA_UNIT_CHANGE) {
            s->cur_layout = LAYOUT_THIRD;
            s->cur_format = FORMAT_THIRD;
            uint16_t r = parse_unit(LAYOUT_THIRD, FORMAT_THIRD);
            s = dca();
            s->format_changes++;
            s->indent_count = 0;
            if (r == 37 || !dca_ok()) return result == ST_OK ? ST_OK : ST_BAD_STRUCTURE;
            // The parse stopped at a field that is now current: a text unit, or (from writers other
            // than ours) the next group or format group, which the loop takes as it comes.
            have = true;
            continue;
        } else if (cls == DCA_CLASS_TEXT && type == DCA_TEXT_UNIT) {
            uint16_t r = convert_text_unit();
            if (r != ST_OK) return r;
            result = ST_OK;
        }
        skip_field();
    }
    return result;
}

// ---- refusals --------------------------------------------------------------------------------------

// Which of the three forms the file's first bytes look like: 80 (a begin-document field), 81 (a
// control sequence), 82 (a block file's first record, after the link word), 0 none.
static uint16_t form_of_file(void)
{
    ConvControl* cc = dca_cc();
    uint8_t head[6] = {0};
    uint16_t got = 0;
    cc->services->seek(cc->input, 0, FILE_READ);
    while (got < sizeof head && status_low(cc->services->read_byte(cc->input, &head[got])) == ST_OK) got++;
    if (got >= 1 && head[0] == DCA_CSP) return FMT_DCA_CONTROLS;
    if (got >= 4 && head[2] == DCA_CLASS_BEGIN && head[3] == DCA_BEGIN_DOCUMENT) return FMT_DCA_FIELDS;
    if (got >= 6 && (head[4] == DCA_RECORD_CHAIN || head[4] == DCA_RECORD_COMMENT) && head[5] == 0) return DCA_FMT_BLOCKS;
    return 0;
}

// A refusal in words: the form the file is in when it is another than the one asked for, else why.
static Status refuse_form(uint16_t status, const char* why)
{
    uint16_t asked = dca_cc()->import_driver->format_code;
    if (asked != FMT_DCA_FIELDS && asked != FMT_DCA_CONTROLS) asked = DCA_FMT_BLOCKS;
    uint16_t form = form_of_file();
    if (form && form != asked) {
        if (form == FMT_DCA_CONTROLS) why = "a DCA control-sequence stream: use --from dca_import:81";
        else if (form == FMT_DCA_FIELDS) why = "a DCA structured-field document: use --from dca_import:80";
        else why = "a DCA file of 512-byte blocks: use --from dca_import:82";
    }
    return refuse(dca_cc(), status, why);
}

// A failed read is passed on; the end of the input, or a read that ended the walk, is a refusal.
static Status refuse_at_end(const char* why)
{
    if (!dca_ok() && dca_status() != ST_END_OF_INPUT) return dca_status();
    return refuse_form(ST_BAD_FORMAT, why);
}

static Status read_structured_fields(ConvControl* cc)
{
    bind(cc);
    if (!read_introducer()) return refuse_at_end("it ends inside its first structured field");
    if (!is_field(DCA_CLASS_BEGIN, DCA_BEGIN_DOCUMENT))
        return refuse_form(ST_BAD_FORMAT, "not a DCA document: it does not start with a begin-document field (E1 03)");
    skip_field();
    if (!read_introducer()) return refuse_at_end("it ends after its begin-document field");
    if (!is_field(DCA_CLASS_UNIT, DCA_UNIT_DOCUMENT))
        return refuse_form(ST_BAD_FORMAT, "not a DCA document: its second field is not the document parameters (E2 05)");
    skip_field();
    for (;;) {
        if (!read_introducer()) return refuse_at_end("it ends before its format group begins");
        if (is_field(DCA_CLASS_BEGIN, DCA_BEGIN_DOCUMENT)) break;
        // A document without content ends right after its parameters (our writer makes these).
        if (is_field(DCA_CLASS_BEGIN, DCA_END_DOCUMENT)) return ST_END_OF_INPUT;
        if (is_field(DCA_CLASS_DEFINE, DCA_DEFINE_COMMENT) && dca()->field_left >= 2) {
            dca_skip(2);
            dca()->field_left -= 2;
            send_comment_summary(dca()->field_left);
            dca()->field_left = 0;
        }
        skip_field();
    }
    skip_field();
    if (!read_introducer() || !is_field(DCA_CLASS_UNIT, DCA_UNIT_PRIMARY) || dca()->field_left <= 0) {
        if (!dca_ok() && dca_status() != ST_END_OF_INPUT) return dca_status();
        return refuse(cc, ST_BAD_STRUCTURE, "its format group holds no primary format unit (E2 01)");
    }
    DcaImportState* s = dca();
    s->cur_layout = LAYOUT_PRIMARY;
    s->cur_format = FORMAT_PRIMARY;
    uint16_t r = parse_unit(LAYOUT_PRIMARY, FORMAT_PRIMARY);
    if (r == 3) {
        if (!read_introducer() || !is_field(DCA_CLASS_UNIT, DCA_UNIT_ALTERNATE) || dca()->field_left <= 0) {
            return dca_ok() || dca_status() == ST_END_OF_INPUT ? (uint16_t)ST_BAD_STRUCTURE : dca_status();
        }
        dca()->cur_layout = LAYOUT_ALTERNATE;
        dca()->cur_format = FORMAT_ALTERNATE;
        r = parse_unit(LAYOUT_ALTERNATE, FORMAT_ALTERNATE);
        dca()->cur_layout = LAYOUT_PRIMARY;
        dca()->cur_format = FORMAT_PRIMARY;
    }
    if (r != 4) return r;
    clear_unused_hf_flags();
    return body_fields();
}

// ---- 512-byte block file ------------------------------------------------------------------------

static bool find_first_chain(void)
{
    for (;;) {
        uint16_t length = in_read_word();
        uint8_t type = in_get_byte();
        uint8_t sub = in_get_byte();
        if (!dca_ok()) return false;
        int32_t body = length > 4 ? (int32_t)length - 4 : 0;
        if (type == DCA_RECORD_CHAIN && sub == 0) {
            read_chain_head();
            DcaImportState* s = dca();
            uint32_t b = s->entry_block / DCA_BLOCK;
            if (b < sizeof(s->chain_seen) * 8) s->chain_seen[b / 8] |= (uint8_t)(1 << (b % 8));
            return dca_ok();
        }
        if (type == DCA_RECORD_COMMENT && sub == 0) {
            send_comment_summary(body);
        } else {
            dca_skip(body);
        }
        // Records of length 0 cannot be walked past: the walk is over.
        if (length == 0) {
            dca_fail(ST_END_OF_INPUT);
            return false;
        }
    }
}

static void parse_block_unit(uint8_t cls, uint8_t type, uint8_t layout, uint8_t format)
{
    if (!read_introducer()) return;
    skip_field();
    if (!read_introducer()) return;
    if (is_field(cls, type)) {
        dca()->cur_layout = layout;
        dca()->cur_format = format;
        parse_unit_block(layout, format);
    }
}

static Status read_block_file(ConvControl* cc)
{
    bind(cc);
    DcaImportState* s = dca();
    s->unit_flags |= UF_BLOCK_MODE;
    s->kit.block_mode = 1;
    if (!find_first_chain()) return refuse_at_end("no chain record: not a DCA file of 512-byte blocks");
    if (advance_chain_entry() && advance_chain_entry()) parse_block_unit(DCA_CLASS_UNIT, DCA_UNIT_PRIMARY, LAYOUT_PRIMARY, FORMAT_PRIMARY);
    if (dca_ok() && advance_chain_entry()) parse_block_unit(DCA_CLASS_UNIT, DCA_UNIT_ALTERNATE, LAYOUT_ALTERNATE, FORMAT_ALTERNATE);
    dca()->cur_layout = LAYOUT_PRIMARY;
    dca()->cur_format = FORMAT_PRIMARY;
    clear_unused_hf_flags();
    uint16_t result = ST_END_OF_INPUT;
    while (dca_ok()) {
        if (!advance_chain_entry()) break;
        if (entry_ends_main_text()) return result;
        // The entry's fields up to its text unit; a field length below 5 ends them.
        while (dca_ok()) {
            uint16_t ll = in_read_word();
            uint8_t cls = in_get_byte(), type = in_get_byte();
            in_get_byte();
            if (!dca_ok() || ll < DCA_INTRODUCER) break;
            s = dca();
            s->field_class = cls;
            s->field_type = type;
            s->field_left = (int32_t)ll - DCA_INTRODUCER;
            if (cls == DCA_CLASS_SELECT) {
                format_select(type);
            } else if (cls == DCA_CLASS_UNIT && type == DCA_UNIT_CHANGE) {
                s->cur_layout = LAYOUT_THIRD;
                s->cur_format = FORMAT_THIRD;
                parse_unit_block(LAYOUT_THIRD, FORMAT_THIRD);
                dca()->format_changes++;
                dca()->indent_count = 0;
            } else if (cls == DCA_CLASS_TEXT && type == DCA_TEXT_UNIT) {
                uint16_t r = convert_text_unit();
                if (r != ST_OK) return r;
                result = ST_OK;
                break;
            }
            skip_field();
        }
    }
    uint16_t st = dca_status();
    return st == ST_END_OF_INPUT ? result : st;
}

// ---- control-sequence stream --------------------------------------------------------------------

static Status read_stream(ConvControl* cc)
{
    bind(cc);
    DcaImportState* s = dca();
    s->cur_layout = LAYOUT_THIRD;
    s->cur_format = FORMAT_THIRD;
    DcaPageLayout* p = &s->layouts[LAYOUT_THIRD];
    DcaLineFormat* f = &s->formats[FORMAT_THIRD];
    p->depth = 15840;
    p->width = 12240;
    p->first_baseline = 1680;
    p->last_baseline = 14400;
    f->char_width = 144;
    f->left = 1440;
    f->right = 10800;
    f->line_height = 240;
    f->flow = 1;
    f->spacing = 2;
    s->sent_line_height = 200;
    s->left_columns = 10;
    s->column = 10;
    s->text_flags |= TF_FLOW;
    s->field_left = 0x7FFFFFFF;
    uint8_t first = in_get_byte();
    if (!dca_ok()) return refuse_at_end("the file is empty");
    if (first != DCA_CSP)
        return refuse_form(ST_BAD_FORMAT, "not a DCA control-sequence stream: it does not start with a control sequence (2B)");
    in_unget_byte();
    while (dca_ok()) {
        if (plain_run()) {
            dca()->field_left = 0x7FFFFFFF;
            continue;
        }
        uint8_t b = unit_get();
        if (!dca_ok()) break;
        dca()->field_left = 0x7FFFFFFF;
        interpret_byte(b, true);
    }
    flush_text();
    return dca_status();
}

// The last text run goes out at the end; a failed put is still reported.
static Status finish(ConvControl* cc)
{
    bind(cc);
    if (!dca()->kit.put_status) flush_text();
    Status st = dca()->kit.put_status;
    release_unit_index();
    finish_import(cc);
    return st;
}

// ---- entry point --------------------------------------------------------------------------------

static void preset(ConvControl* cc)
{
    DcaImportState* s = dca();
    const PageDefaults* pd = cc->defaults && cc->defaults->page_defaults ? cc->defaults->page_defaults : nullptr;
    if (pd) {
        s->sent_left = pd->left_margin;
        s->sent_right = pd->right_margin;
        s->sent_top = pd->top_margin;
        s->sent_bottom = pd->bottom_margin;
        s->sent_height = pd->page_height;
        s->sent_width = pd->page_width;
        s->align_char = (uint8_t)pd->align_char;
    }
    s->underline_attr = ATTR_UNDERLINE;
    s->text_flags = TF_LINE_START;  // the document starts a line: a leading format change ends none
    s->sent_hyph = 28;
    s->sent_justify = 1;
    s->char_width = 120;
    s->sent_spacing = SPACING_SINGLE;
    for (int i = 0; i < TABSET_STOPS; i++) s->sent_tab_pos[i] = TABSET_NO_STOP;
    static const char k_template[] = " I. A. 1. a.(1)(a) i) a) ";
    for (int i = 0; i < 24; i++) s->sent_numbering[i] = (uint8_t)k_template[i];
    for (int l = 0; l < 3; l++) {
        for (int i = 0; i < 24; i++) s->layouts[l].numbering[i] = ' ';
    }
    for (int f = 0; f < 4; f++) {
        for (int i = 0; i < DCA_TAB_STOPS; i++) s->formats[f].tab_pos[i] = TABSET_NO_STOP;
    }
    uint32_t length = cc->services->file_length(cc->input);
    s->file_length = length;
    s->file_blocks = length / DCA_BLOCK + 1;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    uint16_t format = cc->import_driver->format_code;
    // 80 the structured-field form, 81 the control-sequence stream, 82 (and any other code) the
    // file of chained 512-byte blocks.
    cc->import_driver->main_callback = format == FMT_DCA_FIELDS     ? read_structured_fields
                                       : format == FMT_DCA_CONTROLS ? read_stream
                                                                    : read_block_file;
    static_assert((int)DCA_FMT_BLOCKS != (int)FMT_DCA_FIELDS && (int)DCA_FMT_BLOCKS != (int)FMT_DCA_CONTROLS, "block-file code");
    cc->import_driver->terminate_callback = finish;
    Status st = cc->services->allocate(&cc->import_state, sizeof(DcaImportState));
    if (status_low(st)) return st;
    bind(cc);
    small_input_init();
    preset(cc);
    return ST_OK;
}
