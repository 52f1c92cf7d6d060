// plain_text_export.cpp - export filter that writes the token stream as a text file: plain text,
// table columns, delimited data, text inside a WordPerfect 5.1 file and unformatted text.
#include <stddef.h>
#include <string.h>

#include "date_template.h"
#include "formats.h"
#include "loss_report.h"
#include "plain_text_export.h"
#include "token_records.h"
#include "tokens.h"
#include "inline_hints.h"

ConvControl* g_pte_cc;
ExportState* g_pte;
Status (*g_pte_write_block)(HostFile*, const void*, uint16_t);
uint16_t (*g_pte_map_char_out)(ConvControl*, uint8_t, uint8_t);

static Status (*s_allocate)(void**, uint32_t);
static Status (*s_release)(void**);
static void (*s_copy_text)(char*, const char*, uint16_t);
static Status (*s_set_code_page)(ConvControl*, int16_t, uint16_t);

enum : uint8_t { CH_LF = 0x0A, CH_CR = 0x0D };
enum : uint8_t { WP51_LAST_SET = 12 };  // the character sets of WordPerfect 5.1: 0 to 12
enum : uint16_t { CH_CTRL_Z = 26, WP_CHAR_LIMIT = 255, SPACING_UNITS = 200, DATE_TEXT_SIZE = 256 };

// The prefix of a WordPerfect 5.1 document whose text starts at byte 66.
static const uint8_t k_wp51_prefix[66] = {
    0xFF, 'W', 'P', 'C', 0x42, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0xFB, 0xFF, 0x05, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Headers, footers, watermarks, notes, comments, boxes and style definitions are not written: the
// token that opens one switches output off until the same code and sub-code comes again.
static uint8_t region_kind(uint8_t code)
{
    switch (code) {
    case TK_GROUP_HF: return PTE_REGION_HF;
    case TK_GROUP_NOTE: return PTE_REGION_NOTE;
    case TK_GROUP_BOX: return PTE_REGION_BOX;
    case TK_GROUP_MISC: return PTE_REGION_COMMENT;
    default: return PTE_REGION_OTHER;
    }
}

static void skip_region_toggle()
{
    ExportState* st = g_pte;
    if (!st->opener_open) {
        st->opener_code = st->code;
        st->opener_sub_code = st->sub_code;
        st->opener_open = true;
        st->mode |= MODE_SUPPRESSED;
        st->region_text = false;
    } else if (st->code == st->opener_code && st->sub_code == st->opener_sub_code) {
        st->opener_open = false;
        st->mode &= (uint16_t)~MODE_SUPPRESSED;
        if (st->region_text) st->regions_left_out[region_kind(st->opener_code)]++;
    } else {
        return;
    }
    st->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT | ALIGN_DOT_LEADER);
}

static void put_mapped(uint16_t code)
{
    if (code > 0xFF) {
        pte_put_byte((uint8_t)(code >> 8));
        pte_put_byte((uint8_t)code);
    } else {
        pte_put_byte((uint8_t)code);
    }
}

// One character outside character set 0: inside a WordPerfect 5.1 file as its character code,
// elsewhere in the output code page.
static void put_character(uint8_t set, uint8_t number)
{
    if (pte_has(PTE_WP51)) {
        if (set > WP51_LAST_SET) {
            // A set WordPerfect 5.1 does not have: its readers would show nothing.
            if (!pte_suppressed()) g_pte->wp51_replaced++;
            pte_put_byte(' ');
            return;
        }
        pte_put_byte(EXT_CHAR_MARK);
        pte_put_byte(number);
        pte_put_byte(set);
        pte_put_byte(EXT_CHAR_MARK);
        return;
    }
    uint16_t code = g_pte_map_char_out(g_pte_cc, set, number);
    put_mapped(code == CH_CTRL_Z ? (uint16_t)' ' : code);
}

static void ext_char(const uint8_t* data)
{
    const ExtCharData* ch = (const ExtCharData*)data;
    put_character(ch->set, ch->number);
}

// A zero-terminated text of a record, at most `max` bytes; its extended characters (0xC0, number,
// set, 0xC0) are written as characters, not as those four bytes.
static void put_record_text(const char* text, int32_t max)
{
    const uint8_t* t = (const uint8_t*)text;
    for (int32_t i = 0; i < max && t[i]; ++i) {
        if (t[i] == EXT_CHAR_MARK && i + 3 < max && t[i + 1] && t[i + 3] == EXT_CHAR_MARK) {
            put_character(t[i + 2], t[i + 1]);
            i += 3;
        } else {
            pte_put_byte(t[i]);
        }
    }
}

static void hyphenation_char(const uint8_t* data)
{
    const HyphAltCharData* h = (const HyphAltCharData*)data;
    uint16_t word = (h->flags & HYPH_ALT_HYPHENATED) && !pte_has(PTE_UNFORMATTED) ? h->hyphenated : h->normal;
    if (pte_has(PTE_WP51)) {
        // Bytes from 0x80 up are function codes in a WordPerfect file: the character goes as its code.
        if (word != 0) put_character(ext_char_set(word), ext_char_number(word));
        return;
    }
    uint16_t code = g_pte_map_char_out(g_pte_cc, ext_char_set(word), ext_char_number(word));
    if (code == WP_CHAR_LIMIT) code = WP_CHAR_LIMIT - 1;
    if (code != 0) put_mapped(code);
}

static void current_date(const uint8_t* data)
{
    char text[DATE_TEXT_SIZE];
    expand_date_template(((const DateFormat*)data)->tmpl, sizeof(DateFormat), &g_pte_cc->options->now, text,
                         sizeof text);
    put_record_text(text, DATE_TEXT_SIZE);
}

static void text_run(const TokenRecord* tk)
{
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    pte_put_run(tk->data, n);
}

// Codes 0..13; not called while output is suppressed.
static void control_code(const TokenRecord* tk)
{
    switch (tk->code) {
    case TK_TEXT: text_run(tk); break;
    case TK_HARD_RETURN: pte_hard_line_end(); break;
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN: pte_soft_line_end(); break;
    case TK_HARD_PAGE: pte_page_break(); break;
    default: break;
    }
}

static void end_aligned_item()
{
    pte_align_pending();
    g_pte->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT);
    g_pte->align_position = 0;
}

static void hyphen_at_line_end(bool soft)
{
    if (pte_suppressed() || pte_has(PTE_UNFORMATTED)) {
        if (!soft) pte_put_byte('-');
        return;
    }
    pte_put_byte('-');
    pte_soft_line_end();
}

static void single_byte_function(uint8_t code)
{
    switch (code) {
    case TK_HARD_RETURN_SOFT_PAGE:
    case TK_INVISIBLE_RETURN_EOL:
    case TK_INVISIBLE_RETURN_EOP:
    case TK_DORMANT_RETURN: pte_hard_line_end(); break;
    case TK_END_ALIGN:
    case TK_END_TAB_ALIGN:
    case TK_END_ALIGN_ALT: end_aligned_item(); break;
    case TK_COLUMNS_ON: g_pte->mode |= MODE_TEXT_COLUMNS; break;
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP:
        g_pte->mode &= (uint16_t)~MODE_TEXT_COLUMNS;
        pte_page_break();
        break;
    case TK_HARD_SPACE: pte_put_byte(' '); break;
    case TK_HYPHEN: pte_put_byte('-'); break;
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: hyphen_at_line_end(false); break;
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: hyphen_at_line_end(true); break;
    default: break;
    }
}

static void fixed_function(const TokenRecord* tk)
{
    switch (tk->code) {
    case TK_EXT_CHAR: ext_char(tk->data); break;
    case TK_TAB: pte_tab(tk->data); break;
    case TK_INDENT: pte_indent(); break;
    case TK_END_INDENT: g_pte->indent = 0; break;
    case TK_HYPH_ALT_CHAR: hyphenation_char(tk->data); break;
    default: break;
    }
}

static void group_function(const TokenRecord* tk)
{
    const uint8_t* data = tk->data;
    uint8_t sub = tk->sub_code;
    switch (tk->code) {
    case TK_GROUP_PAGEFMT:
        if (sub == TK_PAGEFMT_LR_MARGINS) pte_margins(data);
        else if (sub == TK_PAGEFMT_TAB_SET) pte_tab_set(data);
        else if (sub == TK_PAGEFMT_JUSTIFY) pte_justify(data);
        else if (sub == TK_PAGEFMT_PAGE_SIZE) pte_page_size(data);
        break;
    case TK_GROUP_DEF:
        if (sub == TK_DEF_TABLE) pte_table_definition(data);
        break;
    case TK_GROUP_AUX:
        if (sub == TK_AUX_BRACKET) skip_region_toggle();
        break;
    case TK_GROUP_HF:
    case TK_GROUP_NOTE:
    case TK_GROUP_BOX: skip_region_toggle(); break;
    case TK_GROUP_GEN:
        if (sub == TK_GEN_TOA_ENTRY && ((const ToaEntryRecord*)data)->section != ' ') skip_region_toggle();
        else if (sub == TK_GEN_REFERENCE) put_record_text(((const ReferenceRecord*)data)->shown, sizeof(ReferenceRecord::shown));
        break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_DATE) current_date(data);
        else if (sub == TK_DISP_PARANUM) put_record_text(((const ParagraphNumber*)data)->text, sizeof(ParagraphNumber::text));
        else if (sub == TK_DISP_PAGENUM) pte_put_byte(TK_PAGE_NUMBER);
        break;
    case TK_GROUP_MISC:
        if (sub == TK_MISC_COMMENT) skip_region_toggle();
        break;
    case TK_GROUP_TABLE:
        if (sub == TK_TABLE_CELL) pte_table_cell(data);
        else if (sub == TK_TABLE_ROW) pte_table_row();
        else if (sub == TK_TABLE_OFF) pte_table_end();
        break;
    case TK_GROUP_TABLEPG:
        if (sub == TK_TABLEPG_ROW_SOFT) pte_table_row();
        else if (sub == TK_TABLEPG_OFF) pte_table_end();
        else if (sub == TK_TABLEPG_ROW_HARD) pte_page_break();
        break;
    case TK_GROUP_MERGE: pte_merge(sub); break;
    case TK_GROUP_DOC:
        if (sub == TK_DOC_STYLE_DEF || sub == TK_DOC_STYLE_PART2) skip_region_toggle();
        break;
    case TK_GROUP_MARK:
        if (sub == TK_MARK_PARA_SPACING) {
            uint16_t spacing = ((const ParaSpacingRecord*)data)->after / SPACING_UNITS;
            g_pte->spacing = (uint8_t)(spacing > 0xFF ? 0xFF : spacing);
        }
        break;
    default: break;
    }
}

// Every token but the common text run; code and sub-code are kept for the regions' toggles.
static Status other_token(ConvControl* cc)
{
    g_pte_cc = cc;
    g_pte = (ExportState*)cc->export_state;
    ExportState* st = g_pte;
    if (st->write_status != ST_OK) return st->write_status;
    const TokenRecord* tk = cc->token;
    st->code = tk->code;
    st->sub_code = tk->sub_code;
    // Text inside a region that is not written is a loss (style definitions hold no text of the
    // document: their text is where the style is used).
    if (st->opener_open && (tk->length || tk->code == TK_EXT_CHAR) && (tk->code == TK_TEXT || tk->code == TK_EXT_CHAR) &&
        !(st->opener_code == TK_GROUP_DOC))
        st->region_text = true;
    if (tk->code <= TK_SOFT_RETURN) {
        if (!pte_suppressed()) control_code(tk);
    } else if (token_is_single_byte(tk->code)) {
        single_byte_function(tk->code);
    } else if (token_is_fixed(tk->code)) {
        fixed_function(tk);
    } else if (token_is_group(tk->code)) {
        group_function(tk);
    }
    return st->write_status;
}

// The mode bits under which output does not go plainly into the line buffer, and the failed write
// status beside them: both are clear under plain output (the delimited variant has a handler of its own).
static_assert(offsetof(ExportState, write_status) == offsetof(ExportState, mode) + 2, "mode, write_status");
static inline bool plain_output(const ExportState* st)
{
    uint32_t w;
    memcpy(&w, &st->mode, 4);
    return (w & (0xFFFF0000u | MODE_SUPPRESSED | MODE_MERGE_SKIP | MODE_ROW_LAID_OUT)) == 0;
}

// The columns of the text runs that the short path put since the last rearm join column (which
// saturates as it would have run by run).
static inline void settle_column(ExportState* st)
{
    int32_t column = st->column + (st->count - st->column_mark);
    st->column = column > PTE_COLUMN_MAX ? PTE_COLUMN_MAX : column;
    st->column_mark = st->count;
}

// After other code of the export ran: the short path's room, from the state it left (the delimited
// variant's handler has no short path).
enum : int32_t { SHORT_RUN_MAX = 15 };
static inline void rearm_short_path(ExportState* st)
{
    st->column_mark = st->count;
    st->fast_end = plain_output(st) ? PTE_BUFFER_SIZE - SHORT_RUN_MAX : -1;
}

// other_token, with the short path's columns settled before it and its room set after it: the
// handler of every token that takes no short path, and the delimited variant's handler.
static XLAT_NOINLINE Status dispatch_other(ConvControl* cc)
{
    ExportState* st = (ExportState*)cc->export_state;
    settle_column(st);
    Status r = other_token(cc);
    rearm_short_path(st);
    return r;
}

// Whether dispatch_other does something for a token of this code (for some sub-code or state):
// the codes its handlers name.
static constexpr bool code_handled(uint8_t c)
{
    switch (c) {
    case TK_TEXT:
    case TK_HARD_RETURN:
    case TK_SOFT_PAGE:
    case TK_SOFT_RETURN:
    case TK_HARD_PAGE:
    case TK_HARD_RETURN_SOFT_PAGE:
    case TK_INVISIBLE_RETURN_EOL:
    case TK_INVISIBLE_RETURN_EOP:
    case TK_DORMANT_RETURN:
    case TK_END_ALIGN:
    case TK_END_TAB_ALIGN:
    case TK_END_ALIGN_ALT:
    case TK_COLUMNS_ON:
    case TK_COLUMNS_OFF:
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP:
    case TK_HARD_SPACE:
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP:
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP:
    case TK_EXT_CHAR:
    case TK_TAB:
    case TK_INDENT:
    case TK_END_INDENT:
    case TK_HYPH_ALT_CHAR:
    case TK_GROUP_PAGEFMT:
    case TK_GROUP_DEF:
    case TK_GROUP_AUX:
    case TK_GROUP_HF:
    case TK_GROUP_NOTE:
    case TK_GROUP_BOX:
    case TK_GROUP_GEN:
    case TK_GROUP_DISP:
    case TK_GROUP_MISC:
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG:
    case TK_GROUP_MERGE:
    case TK_GROUP_DOC:
    case TK_GROUP_MARK: return true;
    default: return false;
    }
}
struct CodeTable {
    bool is[256];
};
static constexpr CodeTable make_ignored_table()
{
    CodeTable t{};
    for (int c = 0; c < 256; ++c) t.is[c] = !code_handled((uint8_t)c);
    return t;
}
static constexpr CodeTable k_ignored = make_ignored_table();  // codes dispatch_other does nothing for

// Copies a run of n bytes (0 < n < 16) with no branch on n, reading only the run's own bytes: a
// piece of 2, 4 and 8 bytes each, in that order, at the offset the smaller pieces of n leave, then
// the last byte. A piece that n has not is read from zeros and written where a larger piece of n or
// the last byte writes over it, or past the run's end, into the buffer's slack (up to 8 bytes past
// to + n).
static const uint8_t k_zero_piece[8] = {};
static inline void copy_short(uint8_t* to, const uint8_t* from, size_t n)
{
    const uint8_t* z = k_zero_piece;
#if defined(__GNUC__)
    // Its bytes unknown here, so that each piece picks its source, not a branch; n taken as a
    // whole register.
    __asm__("" : "+r"(z), "+r"(n));
#endif
    uint16_t b;
    uint32_t c;
    uint64_t d;
    memcpy(&b, n & 2 ? from : z, 2);
    memcpy(to, &b, 2);
    size_t at = n & 2;
    memcpy(&c, n & 4 ? from + at : z, 4);
    memcpy(to + at, &c, 4);
    at = n & 6;
    memcpy(&d, n & 8 ? from + at : z, 8);
    memcpy(to + at, &d, 8);
    to[n - 1] = from[n - 1];
}

// A hard line end under plain output that pte_hard_line_end takes its common path for: nothing to
// settle, one line end, room for it. That path reads no column.
static inline bool common_line_end(const ExportState* st)
{
    return !(st->alignment & (ALIGN_CENTRE | ALIGN_FLUSH_RIGHT)) && st->spacing <= 1 &&
           st->count <= PTE_BUFFER_SIZE - 2;
}

// A text run that the short path did not take: under plain output copied in place when it fits in
// the buffer, as pte_put_run copies it, its columns counted later with the short path's (nothing
// here reads the column); else as other_token puts it.
static XLAT_NOINLINE Status text_token(ConvControl* cc)
{
    ExportState* st = (ExportState*)cc->export_state;
    const TokenRecord* tk = cc->token;
    uint32_t n = tk->length > TK_TEXT_MAX ? (uint32_t)TK_TEXT_MAX : tk->length;
    int32_t count = st->count;
    if (!plain_output(st) || (uint32_t)count + n > (uint32_t)PTE_BUFFER_SIZE) return dispatch_other(cc);
    st->count = count + (int32_t)n;
    kit_copy(st->buffer + count, tk->data, n);
    return ST_OK;
}

// A hard return under plain output.
static XLAT_NOINLINE Status hard_return_token(ConvControl* cc)
{
    ExportState* st = (ExportState*)cc->export_state;
    g_pte_cc = cc;
    g_pte = st;
    if (common_line_end(st) && st->left_margin > 0 && !(st->variant & PTE_UNFORMATTED)) {
        // The next line starts with its left margin: as pte_hard_line_end puts it, with the column
        // it sets whatever the short path added.
        pte_hard_line_end();
        st->column_mark = st->count;
        if (st->write_status != ST_OK) st->fast_end = -1;
        return st->write_status;
    }
    if (common_line_end(st)) {
        // The line and its line end go out as pte_hard_line_end puts them; the next line has no
        // left margin to fill. Its column is 0 whatever the short path added.
        int32_t count = st->count;
        if (!(st->variant & PTE_WP51)) st->buffer[count++] = CH_CR;
        st->buffer[count++] = CH_LF;
        Status w = status_low(bw_put(&st->out, cc->output, st->buffer, (uint32_t)count));
        st->count = 0;
        st->indent = 0;
        st->column = 0;
        st->column_mark = 0;
        st->align_position = 0;
        if (w != ST_OK) {
            st->write_status = (uint16_t)w;
            st->fast_end = -1;
        }
        return st->write_status;
    }
    settle_column(st);
    pte_hard_line_end();
    rearm_short_path(st);
    return st->write_status;
}

// The branch a condition is expected to take, so that the common path runs straight on.
#if defined(__GNUC__)
#define PTE_LIKELY(c) __builtin_expect(!!(c), 1)
#define PTE_UNLIKELY(c) __builtin_expect(!!(c), 0)
#else
#define PTE_LIKELY(c) (c)
#define PTE_UNLIKELY(c) (c)
#endif

// The token handler (the delimited variant's is dispatch_other). While output goes plainly into
// the line buffer, the two tokens most text is made of take short paths: a text run of 1 to 15
// bytes (most often a word) with room for it is copied in place with no call and no branch on
// its length, its columns counted later; a hard return goes to its line end at once; a token the
// export does nothing for is passed over. Everything else takes dispatch_other.
static Status dispatch_token(ConvControl* cc)
{
    ExportState* st = (ExportState*)cc->export_state;
    const TokenRecord* tk = cc->token;
    // Code and length each read as it was stored: an import stores them one by one, and a load of
    // both at once would wait for those stores to finish. The short path is laid out straight
    // through to its return, with no branch taken on the way.
    const uint32_t n = tk->length;
    if (PTE_LIKELY(tk->code == TK_TEXT && n - 1u < (uint32_t)SHORT_RUN_MAX)) {
        int32_t count = st->count;
        if (PTE_UNLIKELY(count > st->fast_end)) return text_token(cc);
        st->count = count + (int32_t)n;
        copy_short(st->buffer + count, tk->data, n);
        return ST_OK;
    }
    if (!plain_output(st)) return dispatch_other(cc);
    if (tk->code == TK_TEXT) return text_token(cc);
    if (tk->code == TK_HARD_RETURN) return hard_return_token(cc);
    if (k_ignored.is[tk->code]) return ST_OK;  // nothing to write, nothing to keep
    return dispatch_other(cc);
}

static Status finish_export(ConvControl* cc)
{
    g_pte_cc = cc;
    g_pte = (ExportState*)cc->export_state;
    settle_column(g_pte);
    if (pte_has(PTE_DELIMITED))
        pte_delimited_finish();
    else
        pte_flush_output();
    pte_out_finish();
    s_set_code_page(cc, (int16_t)g_pte->saved_code_page, SIDE_EXPORT);
    if (g_pte->cell_text_dropped)
        report_loss(cc, ST_LEFT_OUT, g_pte->cell_text_dropped, "table cell characters past the lines of their row");
    static const char* const k_region_names[PTE_REGION_KINDS] = {
        "headers and footers left out", "footnotes and endnotes left out", "text boxes left out", "comments left out",
        "marked text left out",
    };
    if (g_pte->wp51_replaced)
        report_loss(cc, ST_CHARS_REPLACED, g_pte->wp51_replaced, "characters WordPerfect 5.1 has no set for, written as blanks");
    for (uint8_t k = 0; k < PTE_REGION_KINDS; ++k)
        if (g_pte->regions_left_out[k]) report_loss(cc, ST_LEFT_OUT, g_pte->regions_left_out[k], k_region_names[k]);
    uint16_t write_status = g_pte->write_status;
    Status st = s_release(&cc->export_state);
    g_pte = nullptr;
    return write_status != ST_OK ? (Status)write_status : st;
}

static uint8_t variant_of(uint16_t format_code)
{
    switch (format_code) {
    case FMT_TEXT_COLUMNS: return PTE_COLUMNS;
    case FMT_TEXT_DELIMITED: return PTE_DELIMITED;
    case FMT_TEXT_WP51: return PTE_WP51;
    case FMT_TEXT_UNFORMATTED: return PTE_UNFORMATTED;
    default: return 0;
    }
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    HostServices* sv = cc->services;
    g_pte_cc = cc;
    s_allocate = sv->allocate;
    s_release = sv->release;
    s_copy_text = sv->copy_text;
    s_set_code_page = sv->set_code_page;
    g_pte_write_block = sv->write_block;
    g_pte_map_char_out = sv->map_char_out;

    Status st = s_allocate(&cc->export_state, sizeof(ExportState));
    if (status_low(st) != ST_OK) return st;
    g_pte = (ExportState*)cc->export_state;
    cc->export_driver->terminate_callback = finish_export;

    ExportState* es = g_pte;
    es->saved_code_page = cc->export_driver->code_page;
    es->variant = variant_of(cc->export_driver->format_code);
    // Delimited data takes no short path: every token goes through dispatch_other.
    cc->export_driver->main_callback = (es->variant & PTE_DELIMITED) ? dispatch_other : dispatch_token;
    es->page_columns = 85;
    es->left_margin = 0;
    es->right_margin = 10;
    es->margin_offset = 10;
    es->indent = 0;
    for (int32_t i = 0; i < PTE_TAB_STOPS - 1; ++i) es->tab_stops[i] = (i + 1) * PTE_STOP_STEP;
    es->tab_stops[PTE_TAB_STOPS - 1] = PTE_NO_STOP;
    for (KeptTabSet& k : es->kept_tab_sets) k.valid = false;
    es->kept_tab_next = 0;
    bw_init(&es->out, g_pte_write_block);

    if (es->variant & PTE_DELIMITED) {
        const OptionsRecord* opt = cc->options;
        s_copy_text(es->strip_text, opt->strip_text, 20);
        s_copy_text(es->quote_text, opt->quote_text, 6);
        s_copy_text(es->field_delimiter, opt->field_delimiter, 20);
        s_copy_text(es->record_delimiter, opt->record_delimiter, 20);
    }
    if (es->variant & PTE_WP51) {
        for (uint8_t b : k_wp51_prefix) pte_put_byte(b);
    }
    rearm_short_path(es);
    return ST_OK;
}
