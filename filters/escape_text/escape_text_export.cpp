// escape_text_export.cpp - ECMA-48 escape-text export: entry point, token dispatch, the state kept
// from layout tokens, characters through the private tables, and the sequences of each token.
#include "escape_text_export.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "loss_report.h"
#include "token_records.h"
#include "tokens.h"

// Turns the converter's token stream into escape text, one callback per token, with all working
// state in the export block reached through this pointer. Setup allocates the block, fills in
// starting values and writes the opening sequence; the finish callback writes the closing one and
// reports losses. In between, a token is tested against skipped regions, then against an open
// header or footer capture. Until the document layout is out, layout tokens merely update the
// state, and the first token that writes something forces the layout out ahead of itself. Line and
// page ends are held as due bits and written before later output, so a centring request can still
// reach the line they open.
ConvControl* escape_out_cc;

static const SmallOutputConfig ESCAPE_OUT_KIT = {
    (uint16_t)offsetof(EscExportState, kit), 0, SOK_WORD_MSB, SOK_DECIMAL_16BIT, SOK_SKIP_NOTES | SOK_SKIP_COMMENT,
    nullptr, nullptr, SOK_BUFFERED,
};

// The helpers take the control block from the global, not from a parameter, so the three entry
// points call this before they touch the state or write.
static void bind(ConvControl* cc)
{
    escape_out_cc = cc;
    small_output_bind(cc, &ESCAPE_OUT_KIT);
}

static const uint8_t* data(void) { return escape_out_cc->token->data; }
// Low byte first, read byte by byte, so odd offsets work too, as for TK_INDENT at 1. Bytes 0x58
// 0x02 give 600.
static uint16_t word_at(uint16_t offset)
{
    const uint8_t* d = data();
    return (uint16_t)(d[offset] | d[offset + 1] << 8);
}

// Missing defaults or page defaults count as the option being off.
static bool convert_option(uint8_t bit)
{
    const PageDefaults* pd = escape_out_cc->defaults ? escape_out_cc->defaults->page_defaults : nullptr;
    return pd && (pd->convert_options & bit);
}

static uint8_t printable(uint8_t b) { return b >= 0x20 && b < 0x7F ? b : (uint8_t)' '; }

// ---- state kept from tokens -------------------------------------------------------------------------

static void margins(void)
{
    EscExportState* s = escape_out_state();
    uint16_t left = word_at(0), right = word_at(2);
    // Both columns use the character width and page width in force now. A font or page size token
    // that comes later does not recompute them in state_update, so the order of these tokens
    // matters.
    s->left_column = (uint16_t)(left / s->char_width);
    // Counted from the left page edge: width 10200 and right margin 1200 at 120 per character give
    // column 75. A margin as wide as the page or wider gives 0 instead of wrapping the unsigned
    // subtraction.
    s->right_column = s->page_width > right ? (uint16_t)((s->page_width - right) / s->char_width) : 0;
    s->bits |= ESCAPE_OUT_MARGINS_CHANGED;
}

static void tab_set(void)
{
    const TabSetRecord* t = (const TabSetRecord*)data();
    EscExportState* s = escape_out_state();
    bool relative = t->base != TABSET_ABSOLUTE;
    for (uint16_t i = 0; i < TABSET_STOPS; ++i) {
        // Held in 32 bits so that adding the base cannot wrap round to a small position. A sum
        // that reaches TABSET_NO_STOP is stored as no stop, and an entry that is already no stop
        // gets no base added.
        uint32_t p = t->pos[i];
        if (p != TABSET_NO_STOP && relative) p += t->base;
        s->stops[i] = p >= TABSET_NO_STOP ? (uint16_t)TABSET_NO_STOP : (uint16_t)p;
    }
    s->bits |= ESCAPE_OUT_TABS_CHANGED;
}

// Returns whether the token writes anything.
static bool state_update(uint8_t code, uint8_t sub)
{
    EscExportState* s = escape_out_state();
    switch (code) {
    case TK_JUSTIFY_ON: s->justification = JUSTIFY_FULL; return false;
    case TK_JUSTIFY_OFF: s->justification = JUSTIFY_LEFT; return false;
    case TK_TAB:
        // A centring tab writes nothing itself. It leaves a request that the next text uses up;
        // other output from high_output cancels it.
        if ((data()[0] & TAB_KIND_MASK) != TAB_CENTER_MARGINS) return true;
        s->bits |= ESCAPE_OUT_CENTRE_ASKED;
        return false;
    case TK_GROUP_PAGEFMT:
        switch (sub) {
        case TK_PAGEFMT_LR_MARGINS: margins(); break;
        case TK_PAGEFMT_LINE_SPACING: {
            // The high byte alone counts, held to 1 through 3: 0x0180 gives 1, 0x0080 gives 1 and
            // 0x0500 gives 3.
            uint16_t c = (uint16_t)(word_at(0) >> 8);
            s->spacing_code = c == 0 ? 1 : c > 3 ? 3 : c;
            s->bits |= ESCAPE_OUT_SPACING_CHANGED;
            break;
        }
        case TK_PAGEFMT_TAB_SET: tab_set(); break;
        case TK_PAGEFMT_TB_MARGINS:
            s->top_margin = word_at(0);
            s->bottom_margin = word_at(2);
            break;
        case TK_PAGEFMT_JUSTIFY: s->justification = data()[0]; break;
        case TK_PAGEFMT_PAGE_SIZE:
            // Page length in units of 200 per line, fractions dropped: 13200 gives 66 lines.
            s->page_lines = (uint16_t)(word_at(0) / 200);
            s->page_width = word_at(2);
            break;
        default: break;
        }
        return false;
    case TK_GROUP_FONT:
        // A font without a width keeps the pitch in force.
        if (sub == TK_FONT_CHANGE && word_at(2)) s->char_width = word_at(2) < 116 ? 100 : 120;
        return false;
    case TK_GROUP_SET:
        if (sub == TK_SET_PAGE_NUMBER) s->page_number = word_at(0);
        return false;
    case TK_GROUP_HF:
        // A header or footer that starts before the layout is written is captured for it; a later one
        // is written where it arrives, between its marks.
        if (sub > TK_HF_FOOTER_B) return false;
        if (s->layout_written) return true;
        // From here dispatch_token hands the following tokens to escape_out_capture before it
        // looks at the layout, so header text does not force the layout out.
        s->capture_slot = sub;
        s->capture_length = 0;
        s->bits |= ESCAPE_OUT_CAPTURE;
        return false;
    case TK_GROUP_DISP: return sub == TK_DISP_PARANUM || sub == TK_DISP_OVERSTRIKE;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: return true;
    case TK_GROUP_MARK: return sub == TK_MARK_PARA_SPACING;
    case TK_END_ALIGN:
    case TK_HARD_RETURN_SOFT_PAGE:
    case TK_END_ALIGN_ALT:
    case TK_HARD_SPACE:
    case TK_EXT_CHAR:
    case TK_INDENT:
    case TK_ATTR_ON:
    case TK_ATTR_OFF: return true;
    // Depends on the numeric order of the token codes: a code between these two counts as writing
    // output, and the rest are dropped.
    default: return code >= TK_HYPHEN && code <= TK_COLUMNS_END_EOP;
    }
}

// ---- characters -----------------------------------------------------------------------------------

// A character without a byte in the tables: its nearest printable form where it has one, else a
// blank, so the words beside it stay apart. Both are counted and reported at the end.
static void no_character(uint8_t number, uint8_t set)
{
    // A null form means there is no substitute, which selects the blank below.
    const char* form = escape_out_nearest(number, set);
    escape_out_unshift();
    if (form) {
        escape_out_state()->near_chars++;
        while (*form) escape_out_byte((uint8_t)*form++);
    } else {
        escape_out_state()->blank_chars++;
        escape_out_byte(' ');
    }
}

// The set picks the route: 0 is a plain byte, 1 and 4 go through tables in which a zero entry
// means no byte exists. Whatever finds no byte ends in no_character, so a character leaves at
// least a blank or its nearest form.
static void character(uint8_t number, uint8_t set)
{
    if (set == 0) {
        // The no-break space and the soft hyphen of the single-byte pages have sequences of their own.
        if (number == 0xA0) {
            escape_out_seq_text("[$H");
        } else if (number == 0xAD) {
            // These two are tested before the printable check, which would otherwise send them to
            // no_character, since both lie above 0x7E.
            escape_out_seq_text("[$a");
        } else if (printable(number) != number) {
            no_character(number, set);
        } else {
            // The shift state persists between characters, so a plain byte must first leave the
            // second set or it would be read from there.
            escape_out_unshift();
            escape_out_byte(number);
        }
    } else if (set == 1 && number >= ESC_SET1_FIRST && number <= ESC_SET1_LAST && ESC_SET1_BYTES[number - ESC_SET1_FIRST]) {
        uint8_t b = ESC_SET1_BYTES[number - ESC_SET1_FIRST];
        // The choice of shift rests on the byte as it stands in the table, so it has to come
        // before the replacement of 0xE2 below.
        if (esc_unshifted_set1_byte(b)) {
            escape_out_unshift();
        } else {
            escape_out_shift_second();
            if (b == 0xE2) b = 0xE1;
        }
        escape_out_byte(b);
    } else if (set == 4 && number < sizeof ESC_SET4_BYTES && ESC_SET4_BYTES[number]) {
        escape_out_unshift();
        escape_out_byte(ESC_SET4_BYTES[number]);
    } else {
        no_character(number, set);
    }
}

#if defined(__SSE2__)
// Bytes below 0x20 and from 0x7F up, as signed bytes those below 0x20 and 0x7F itself.
static inline __m128i printable16(__m128i x)
{
    const __m128i blank = _mm_set1_epi8(' ');
    __m128i odd = _mm_or_si128(_mm_cmplt_epi8(x, blank), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
    // A select without branches: bytes flagged odd become blanks, the others pass through
    // unchanged.
    return _mm_or_si128(_mm_andnot_si128(odd, x), _mm_and_si128(odd, blank));
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ESCAPE_WIDE 1
static bool s_wide;  // the processor has the wide vector compares: set when an export starts

// put_printable thirty-two at a time (n >= 32), the last thirty-two overlapping.
__attribute__((target("avx2"))) static void put_printable_wide(uint8_t* to, const uint8_t* from, uint16_t n)
{
    const __m256i blank = _mm256_set1_epi8(' '), del = _mm256_set1_epi8(0x7F);
    for (uint16_t i = 0;; i = (uint16_t)(i + 32)) {
        // The last block is moved back to end exactly at n. With n = 40 the blocks cover 0 to 31
        // and then 8 to 39. With n below 32 this would go negative and wrap, hence the caller's
        // check.
        if (i + 32 > n) i = (uint16_t)(n - 32);
        __m256i x = _mm256_loadu_si256((const __m256i*)(from + i));
        // The compare is signed, so bytes from 0x80 up are negative and count as below the blank;
        // 0x7F needs its own test.
        __m256i odd = _mm256_or_si256(_mm256_cmpgt_epi8(blank, x), _mm256_cmpeq_epi8(x, del));
        _mm256_storeu_si256((__m256i*)(to + i), _mm256_or_si256(_mm256_andnot_si256(odd, x), _mm256_and_si256(odd, blank)));
        if (i + 32 >= n) return;
    }
}
#endif

// to[i] = printable(from[i]): sixteen at a time, the last sixteen taken together with bytes done
// before (which come out the same); a run shorter than sixteen byte by byte.
static void put_printable(uint8_t* to, const uint8_t* from, uint16_t n)
{
    uint16_t i = 0;
#if defined(ESCAPE_WIDE)
    // The processor is tested at run time because the wide routine is compiled for AVX2 whatever
    // the rest of the build targets, and would fault on a processor without it.
    if (n >= 32 && s_wide) {
        put_printable_wide(to, from, n);
        return;
    }
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) _mm_storeu_si128((__m128i*)(to + i), printable16(_mm_loadu_si128((const __m128i*)(from + i))));
        // With n = 20 the loop does 0 to 15 and this does 4 to 19. The overlap is harmless because
        // it is computed from the source again.
        if (i < n) _mm_storeu_si128((__m128i*)(to + n - 16), printable16(_mm_loadu_si128((const __m128i*)(from + n - 16))));
        return;
    }
#endif
    for (; i < n; i++) to[i] = printable(from[i]);
}

static void text_run(void)
{
    const TokenRecord* t = escape_out_cc->token;
    // Due line and page ends belong before this text and may open a centred line, so they come
    // before the test for a centring request that is still open.
    escape_out_due_ends();
    // Centring asked for on a line that no line end opened: it starts with this text.
    if ((escape_out_state()->bits & (ESCAPE_OUT_CENTRE_ASKED | ESCAPE_OUT_CENTRE_ON)) == ESCAPE_OUT_CENTRE_ASKED)
        escape_out_centre_if_asked();
    escape_out_unshift();
    // Keeps a token length beyond the buffer from overrunning the local copy below.
    uint16_t n = t->length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : t->length;
    // A control byte or a byte of the upper half would be read as a sequence, shift or table character.
    SmallOutputState* k = &escape_out_state()->kit;
    // The short path writes straight into the kit's pending block. It is taken when output is not
    // being collected or sent to scratch, the block exists and the whole run fits; a run that
    // exactly fills the remaining room still qualifies. Otherwise the cleaned copy goes through
    // put_bytes.
    if (!(k->flags & (SOK_COLLECT | SOK_SCRATCH)) && k->pending && n <= SOK_BLOCK_SIZE - k->pending_fill) {
        put_printable(k->pending + k->pending_fill, t->data, n);  // the rule of printable()
        k->pending_fill = (uint16_t)(k->pending_fill + n);
    } else {
        uint8_t bytes[TOKEN_BUFFER_SIZE];
        copy_printable(bytes, t->data, n);
        put_bytes(bytes, n);
    }
    escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_CENTRE_ASKED;
}

static void paragraph_number(void)
{
    const TokenRecord* t = escape_out_cc->token;
    uint16_t n = t->length;
    // The text starts after data[0], so index n is still part of it. A zero byte ends it early,
    // and the second test keeps the index inside the buffer.
    for (uint16_t i = 1; i <= n && i < TOKEN_BUFFER_SIZE; ++i) {
        uint8_t b = t->data[i];
        if (b == 0) break;
        if (b == EXT_CHAR_MARK && i + 2 < TOKEN_BUFFER_SIZE) {
            character(t->data[i + 1], t->data[i + 2]);
            // An extended character takes four bytes: mark, number, set and one more. A mark at 5
            // reads 6 and 7, sets i to 8, and the loop's increment goes on at 9.
            i = (uint16_t)(i + 3);
            continue;
        }
        character(b, 0);
    }
}

// ---- token output ---------------------------------------------------------------------------------

static void attribute(bool on)
{
    switch (data()[0]) {
    // L moves up and K moves down by part of a line, so leaving a superscript is the same movement
    // as entering a subscript. On and off must balance or the text stays displaced.
    case ATTR_SUPERSCRIPT: escape_out_seq_text(on ? "L" : "K"); break;
    case ATTR_SUBSCRIPT: escape_out_seq_text(on ? "K" : "L"); break;
    case ATTR_DOUBLE_UNDERLINE:
    // Both underlines share one sequence, so turning off either one ends underlining altogether.
    case ATTR_UNDERLINE: escape_out_seq_text(on ? "[4m" : "[24m"); break;
    case ATTR_BOLD: escape_out_seq_text(on ? "[1m" : "[22m"); break;
    case ATTR_STRIKEOUT: escape_out_seq_text(on ? "[9m" : "[29m"); break;
    default: break;
    }
}

static void line_end_token(void)
{
    EscExportState* s = escape_out_state();
    // One line end at a time can be due, so a further one writes the earlier one now. Three hard
    // returns in a row write two and leave the third for escape_out_due_ends.
    if (s->bits & ESCAPE_OUT_LINE_DUE) escape_out_seq_text("E");
    escape_out_state()->bits |= ESCAPE_OUT_LINE_DUE;
}

static void table_token(uint8_t sub)
{
    if (sub == TK_TABLE_CELL) {
        if (convert_option(CONV_CELL_TAB)) escape_out_byte(ESC_TAB);
        else escape_out_state()->bits |= ESCAPE_OUT_LINE_DUE;
    } else if (convert_option(CONV_ROW_PAGE)) {
        escape_out_state()->bits |= ESCAPE_OUT_PAGE_DUE;
    } else {
        escape_out_state()->bits |= ESCAPE_OUT_LINE_DUE;
        // One line end goes out at once and another stays due, against the single due one after a
        // cell.
        escape_out_seq_text("E");
    }
}

static void high_output(uint8_t code, uint8_t sub)
{
    EscExportState* s = escape_out_state();
    switch (code) {
    case TK_END_ALIGN:
    case TK_END_ALIGN_ALT:
        // An end of alignment with no centring open, as after another kind of tab, writes nothing.
        if (s->bits & ESCAPE_OUT_CENTRE_ON) {
            s->bits &= (uint8_t)~ESCAPE_OUT_CENTRE_ON;
            escape_out_seq(0, ESC_SPACE, ESC_JUSTIFY);
        }
        break;
    case TK_HARD_SPACE: escape_out_seq_text("[$H"); break;
    case TK_HYPHEN:
    case TK_HYPHEN_EOL:
    case TK_HYPHEN_EOP: escape_out_seq_text("[$I"); break;
    case TK_SOFT_HYPHEN:
    case TK_SOFT_HYPHEN_EOL:
    case TK_SOFT_HYPHEN_EOP: escape_out_seq_text("[$a"); break;
    case TK_COLUMNS_END_EOL:
    case TK_COLUMNS_END_EOP: escape_out_unshift(); escape_out_byte(' '); break;
    case TK_EXT_CHAR: character(data()[0], data()[1]); break;
    case TK_TAB: {
        uint8_t kind = data()[0] & TAB_KIND_MASK;
        if (kind == TAB_DECIMAL) escape_out_seq_text("[$`");
        else if (kind != 0x80) escape_out_byte(ESC_TAB);  // any tab but a margin release keeps the words apart
        break;
    }
    // The distance follows the byte at data[0]; 600 at 120 per character is 5 columns. The width
    // is 100 or 120 from setup on, so the division is sound.
    case TK_INDENT: escape_out_seq((uint16_t)((uint16_t)word_at(1) / s->char_width), ESC_PRIVATE, ESC_INDENT); break;
    case TK_ATTR_ON: attribute(true); break;
    case TK_ATTR_OFF: attribute(false); break;
    case TK_GROUP_DISP:
        if (sub == TK_DISP_PARANUM) paragraph_number();
        else if (sub == TK_DISP_OVERSTRIKE) character(data()[0], 0);
        break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: table_token(sub); break;
    case TK_GROUP_HF:
        escape_out_unshift();
        s = escape_out_state();
        s->capture_slot = sub;
        s->bits |= ESCAPE_OUT_CAPTURE;
        // Reached once the layout is out. The sequence opens the header or footer in place, and
        // the test relies on the footer codes being numbered after the header ones.
        escape_out_seq(1, ESC_PRIVATE, sub >= TK_HF_FOOTER_A ? ESC_FOOTER_TEXT : ESC_HEADER_TEXT);
        break;
    case TK_GROUP_MARK: {
        // Spacing before the paragraph is written at once as whole lines, 600 giving 3; the
        // spacing after it is kept in the state as blank_lines.
        uint16_t before = (uint16_t)(word_at(0) / 200);
        for (uint16_t i = 0; i < before; ++i) escape_out_seq_text("E");
        escape_out_state()->blank_lines = (uint16_t)(word_at(2) / 200);
        break;
    }
    default: break;
    }
}

static void output(uint8_t code, uint8_t sub, bool updated)
{
    if (code == TK_TEXT) {
        text_run();
    } else if (code == TK_HARD_RETURN || code == TK_HARD_RETURN_SOFT_PAGE) {
        line_end_token();
    } else if (code == TK_SOFT_PAGE || code == TK_SOFT_RETURN) {
        // Soft line and page ends become a blank, so the words on either side stay apart without a
        // fixed break.
        escape_out_due_ends();
        escape_out_unshift();
        escape_out_byte(' ');
    } else if (code == TK_HARD_PAGE) {
        escape_out_state()->bits |= ESCAPE_OUT_PAGE_DUE;
    } else if (code == TK_TAB_CHAR) {
        escape_out_due_ends();
        escape_out_byte(ESC_TAB);
    } else if (code >= 127) {
        // When dispatch_token has already run state_update to decide on the layout, it is not run
        // a second time for the same token.
        bool out = updated || state_update(code, sub);
        if (!out) return;
        // The due ends first: a centred line that they open keeps its centring.
        escape_out_due_ends();
        escape_out_state()->bits &= (uint8_t)~ESCAPE_OUT_CENTRE_ASKED;
        high_output(code, sub);
    }
}

// Only these groups open or close a region that skip_region_toggle drops; any other token is
// dropped while one is open.
static bool region_group(uint8_t code)
{
    return code == TK_GROUP_HF || code == TK_GROUP_NOTE || code == TK_GROUP_MISC || code == TK_GROUP_MARK ||
           code == TK_GROUP_GEN;
}

// The kit's write status (output_status), read from the state block.
static Status write_status(void) { return escape_out_state()->kit.write_status; }

static Status dispatch_token(ConvControl* cc)
{
    bind(cc);
    // After a failed write, later tokens are refused with the same status.
    if (write_status()) return write_status();
    const TokenRecord* t = cc->token;
    uint8_t code = t->code, sub = token_is_group(code) ? t->sub_code : 0;
    // Region groups are passed on even while output is suppressed, since the closing token of a
    // region has to be seen for suppression to end.
    bool skipped = region_group(code) ? skip_region_counted(&escape_out_state()->regions, code, sub)
                                     : (escape_out_state()->kit.flags & SOK_SUPPRESS) != 0;
    if (skipped) return write_status();
    bool updated = false;
    EscExportState* s = escape_out_state();
    // Counted before the capture test, so equations inside headers are included; those in skipped
    // regions are not. The count stops at 0xFFFF instead of wrapping.
    if (code == TK_GROUP_BOX && sub == TK_BOX_EQUATION && s->equation_tokens < 0xFFFF) s->equation_tokens++;
    if (s->bits & ESCAPE_OUT_CAPTURE) {
        escape_out_capture();
        return output_status();
    }
    if (!s->layout_written) {
        // Text needs no state_update to know that it writes. Other tokens return here until one of
        // them has output, which lets settings gather before the layout is written.
        if (code != TK_TEXT) {
            if (!state_update(code, sub)) return output_status();
            updated = true;
        }
        escape_out_document_layout();
        escape_out_page_layout();
        escape_out_state()->layout_written = 1;
    }
    output(code, sub, updated);
    return write_status();
}

// The closing sequence is written while the state (and the kit's words in it) still exists.
static Status finish(ConvControl* cc)
{
    bind(cc);
    escape_out_seq(0, ESC_PRIVATE, ESC_DOCUMENT);
    const EscExportState* s = escape_out_state();
    if (s->near_chars) report_loss(cc, ST_CHARS_REPLACED, s->near_chars, "characters written as their nearest form");
    if (s->blank_chars) report_loss(cc, ST_CHARS_REPLACED, s->blank_chars, "characters the format cannot hold, written as blanks");
    if (s->header_cut)
        report_loss(cc, ST_LEFT_OUT, s->header_cut, "header and footer characters past the 150 the format holds");
    report_region_losses(cc, &s->regions);
    report_equations_as_text(cc, s->equation_tokens);
    return finish_export(cc);
}

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
#if defined(ESCAPE_WIDE)
    // Has to be set before any text arrives, as put_printable picks its path from it.
    s_wide = __builtin_cpu_supports("avx2");
#endif
    HostServices* sv = cc->services;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->export_state, sizeof(EscExportState)));
    // Without a block there is nothing to bind or release, so this return comes before bind.
    if (st) return st;
    bind(cc);
    EscExportState* s = escape_out_state();
    // Marks all three as changed so that the starting values count as new settings even when no
    // layout token arrives.
    s->bits = ESCAPE_OUT_MARGINS_CHANGED | ESCAPE_OUT_SPACING_CHANGED | ESCAPE_OUT_TABS_CHANGED;
    // Thirteen stops, 600 apart, from 1200 to 8400; the remaining entries are empty.
    for (uint16_t i = 0; i < TABSET_STOPS; ++i) s->stops[i] = i < 13 ? (uint16_t)(1200 + 600 * i) : (uint16_t)TABSET_NO_STOP;
    s->spacing_code = 1;
    // Must agree with the measures below: 1200 / 120 = 10 and (10200 - 1200) / 120 = 75, the same
    // sums as in margins.
    s->left_column = 10;
    s->right_column = 75;
    s->char_width = 120;
    s->page_lines = 66;
    s->page_width = 10200;
    s->top_margin = 1200;
    s->bottom_margin = 1200;
    s->page_number = 1;
    escape_out_seq(1, ESC_PRIVATE, ESC_DOCUMENT);
    // The status is copied out first because it lives in the block that the next line may release.
    st = output_status();
    if (st) sv->release(&cc->export_state);
    return st;
}
