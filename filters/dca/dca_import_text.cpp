// dca_import_text.cpp - dca_import: the text interpreter. Text units, line ends, characters, tabs,
// indents, overstrikes and the word underscore; the stream form's byte rules.
#include "dca_import.h"

#include "loss_report.h"

enum : uint16_t { MAX_INDENTS = 20 };  // indents re-sent after a line end, at most

// Fetched anew at each use, not held across calls that may send or start a token.
static TokenRecord* tk(void) { return dca_cc()->token; }

// Gives 0, no option set, when the conversion has no defaults or no page defaults.
static uint8_t convert_options(void)
{
    const ConvControl* cc = dca_cc();
    return cc->defaults && cc->defaults->page_defaults ? cc->defaults->page_defaults->convert_options : 0;
}

// Turns a column into a record position, held to 0 to 32767. Column 300 at a width of 120 would be
// 36000 and becomes 32767.
static int16_t position(int32_t column)
{
    int64_t p = (int64_t)column * dca()->char_width;
    if (p > 32767) p = 32767;
    if (p < 0) p = 0;
    return (int16_t)p;
}

uint8_t unit_get_slow(void)
{
    uint8_t b = in_text_byte();
    // A failed read changes neither the count nor the last byte. Both therefore describe bytes
    // that were really read, which convert_text_unit needs when it decides how the unit ended.
    if (dca_ok()) {
        DcaImportState* s = dca();
        s->field_left--;
        s->last_byte = b;
    }
    return b;
}

// The next byte of the unit, when it has one; unpeek puts it back.
static bool peek_byte(uint8_t* b)
{
    // Stays inside the unit, unlike text_get: at the unit's end there is nothing to peek at.
    if (dca()->field_left <= 0 || !dca_ok()) return false;
    *b = unit_get();
    return dca_ok();
}

static void unpeek(void)
{
    // Valid only after a peek that succeeded, since it gives back exactly one byte and one count.
    in_unget_byte();
    dca()->field_left++;
}

// Where the text goes on when a unit ends without a page end. Stored units and header texts
// do not continue; the main text continues in the next text unit, through the chain in block files.
enum { CONTINUED, DOCUMENT_ENDED, NOT_FOUND };
static int find_continuation(void)
{
    DcaImportState* s = dca();
    if (s->unit_flags & UF_IN_HF) return NOT_FOUND;
    bool ended = false;
    if (s->unit_flags & UF_BLOCK_MODE) {
        if (!advance_chain_entry()) return dca_status() == ST_END_OF_INPUT ? DOCUMENT_ENDED : NOT_FOUND;
        // In block files the first digit of the new chain entry tells whether text goes on: 9 or F
        // ends the document, or in a note means that no continuation exists.
        uint8_t d = dca()->entry_digits[0];
        if (d == DCA_DIGIT_9 || d == DCA_DIGIT_F) return (s->unit_flags & UF_IN_NOTE) ? NOT_FOUND : DOCUMENT_ENDED;
    }
    for (;;) {
        if (!read_introducer()) break;
        s = dca();
        // A text unit without bytes does not count as a continuation and is skipped like other
        // fields.
        if (s->field_class == DCA_CLASS_TEXT && s->field_type == DCA_TEXT_UNIT && s->field_left > 0) return CONTINUED;
        if (s->field_class == DCA_CLASS_BEGIN) {
            if (s->unit_flags & UF_IN_NOTE) return NOT_FOUND;
            // Only noted here, and the walk goes on. The document counts as ended when the input
            // then runs out; running out without this field gives NOT_FOUND.
            if (s->field_type == DCA_END_DOCUMENT) ended = true;
        }
        if ((s->unit_flags & UF_BLOCK_MODE) && s->field_class == 0 && s->field_type == 0) break;
        skip_field();
    }
    if (dca_status() == ST_END_OF_INPUT) {
        dca()->kit.read_status = ST_OK;
        if (ended) return DOCUMENT_ENDED;
    }
    return NOT_FOUND;
}

bool next_text_unit(void) { return find_continuation() == CONTINUED; }

// A byte of the text that may lie in the next text unit (read-ahead of the in-text sequences).
bool text_get_slow(uint8_t* b)
{
    if (dca()->field_left <= 0 && !next_text_unit()) return false;
    *b = unit_get();
    return dca_ok();
}

uint16_t convert_text_unit(void)
{
    DcaImportState* s = dca();
    s->line_count = 1;
    // hard_line_end sets the count to 2 for a required page end. The page break is sent here, when
    // another unit really follows, and not at the end of the old one.
    if (s->format_changes > 1) {
        flush_text();
        emit_token(TK_HARD_PAGE, 0);
        dca()->format_changes = 1;
    }
    if (!(dca()->unit_flags & UF_IN_NOTE)) apply_formats();
    if (dca()->field_left <= 0) return dca_ok() ? (uint16_t)ST_OK : dca_status();
    while (dca_ok()) {
        // plain_run takes as many ordinary characters as it can at once. When it takes none, one
        // byte goes through interpret_byte, so each pass moves forward.
        if (!plain_run()) {
            uint8_t b = unit_get();
            if (!dca_ok()) break;
            interpret_byte(b, false);
            if (!dca_ok()) break;
        }
        if (dca()->field_left > 0) continue;
        uint8_t last = dca()->last_byte;
        // A unit whose last byte is a page end is complete. After any other byte the text runs on
        // into the next unit, and finding none is reported as unterminated.
        if (last == DCA_FF || last == DCA_RPE) return ST_OK;
        int r = find_continuation();
        if (r == CONTINUED) continue;
        if (r == DOCUMENT_ENDED) return ST_OK;
        return dca_ok() ? (uint16_t)ST_UNTERMINATED_TEXT : dca_status();
    }
    // A file that ends before the unit's length: the text read so far is kept, the cut reported.
    if (dca_status() == ST_END_OF_INPUT && dca()->field_left > 0)
        report_loss(dca_cc(), ST_BAD_FORMAT, 1, "the rest of an input that ends inside a text unit");
    return dca_status();
}

// ---- line ends ------------------------------------------------------------------------------------

static void resend_indents(void)
{
    uint16_t n = dca()->indent_count;
    if (n > MAX_INDENTS) n = MAX_INDENTS;
    for (uint16_t i = 0; i < n && dca_ok(); i++) send_indent();
}

// Sends the line end that soft_line_end left open. An open alignment is closed before the return,
// since it belongs to the line that ends; indents are repeated only after a hard return.
static void end_pending_line(bool soft)
{
    DcaImportState* s = dca();
    s->column = s->left_columns;
    if (s->text_flags & TF_ALIGNED_TAB) emit_token(TK_END_ALIGN, 0);
    s = dca();
    s->text_flags &= (uint8_t)~(TF_LINE_PENDING | TF_ALIGNED_TAB | TF_DECIMAL_WAIT);
    emit_token(soft ? TK_SOFT_RETURN : TK_HARD_RETURN, 0);
    if (!soft) resend_indents();
    dca()->line_count++;
}

void resolve_hard(void)
{
    flush_text();
    if (dca()->text_flags & TF_LINE_PENDING) end_pending_line(false);
}

// Called when content follows a pending line end. The end becomes soft only if the text flows and
// the options do not ask for hard line ends; otherwise it stays hard.
void resolve_by_content(void)
{
    if (!(dca()->text_flags & TF_LINE_PENDING)) return;
    flush_text();
    bool soft = (dca()->text_flags & TF_FLOW) && !(convert_options() & CONV_LINE_ENDS_HARD);
    end_pending_line(soft);
}

// An aligned item (centred, right or decimal) ends at the latest with its line.
void close_aligned_tab(void)
{
    DcaImportState* s = dca();
    if (!(s->text_flags & TF_ALIGNED_TAB)) return;
    flush_text();
    emit_token(TK_END_ALIGN, 0);
    dca()->text_flags &= (uint8_t)~(TF_ALIGNED_TAB | TF_DECIMAL_WAIT);
}

static void hard_line_end(uint8_t b)
{
    resolve_hard();
    close_aligned_tab();
    DcaImportState* s = dca();
    // The mark that paragraph_number opened has to close before the return, so that it covers this
    // paragraph only.
    if (s->text_flags & TF_PARANUM_MARK) {
        begin_record(1)[0] = s->para_level;
        emit_token(TK_GROUP_GEN, TK_GEN_MARK_END);
        s = dca();
        s->text_flags &= (uint8_t)~TF_PARANUM_MARK;
    }
    // No return is sent for a required page end; the count of 2 makes the next convert_text_unit
    // send a hard page instead.
    if (b == DCA_RPE) {
        s->format_changes = 2;
    } else {
        emit_token(TK_HARD_RETURN, 0);
    }
    s = dca();
    s->line_count++;
    s->column = s->left_columns;
    s->indent_count = 0;
    s->text_flags |= TF_LINE_START;
}

// A line end after text is only noted, and what follows decides its kind. For text, NL, NL the
// first is left pending; the second sends it as a hard return, finds the line still at its start
// and sends another hard return for the empty line.
static void soft_line_end(bool stream)
{
    resolve_hard();
    DcaImportState* s = dca();
    if (s->text_flags & TF_LINE_START) {
        emit_token(TK_HARD_RETURN, 0);
        if (!stream) {
            resend_indents();
            dca()->line_count++;
        }
    } else {
        s->text_flags |= TF_LINE_PENDING | TF_LINE_START;
    }
}

// ---- tabs and indents ----------------------------------------------------------------------------

uint8_t next_stop(int32_t* target)
{
    DcaImportState* s = dca();
    DcaLineFormat* f = cur_format();
    // The width divides the stop position below, so 0 is replaced by 120.
    uint16_t w = s->char_width ? s->char_width : 120;
    int64_t here = (int64_t)s->column * w;
    for (int i = 0; i < DCA_TAB_STOPS; i++) {
        if (f->tab_pos[i] == TABSET_NO_STOP) break;
        // Takes the first stop in table order that lies beyond the column. A stop exactly at the
        // column does not count, or a tab there would not move.
        if (f->tab_pos[i] > here) {
            *target = f->tab_pos[i] / w;
            uint8_t byte = f->tab_kind[i / 2];
            // Two kinds share a byte, the even stop in the high half: stop 2 is the high half of
            // byte 1, stop 3 the low half.
            return (uint8_t)(((i & 1) ? byte : byte >> 4) & 0x0F);
        }
    }
    *target = -1;
    return 0;
}

void send_tab(uint8_t stop_kind, int32_t target, bool found)
{
    DcaImportState* s = dca();
    // Without a stop the tab becomes a plain left tab that stays at the current column.
    if (!found) {
        stop_kind = TABSTOP_LEFT;
        target = s->column;
    }
    uint8_t kind = TAB_LEFT;
    switch (stop_kind & TABSTOP_KIND_MASK) {
    case TABSTOP_LEFT: s->column = target; break;
    case TABSTOP_CENTER: kind = TAB_CENTER_AT; break;
    case TABSTOP_RIGHT: kind = TAB_RIGHT; break;
    default: kind = TAB_DECIMAL; s->text_flags |= TF_DECIMAL_WAIT; break;
    }
    if (kind != TAB_LEFT) s->text_flags |= TF_ALIGNED_TAB;
    TabData* d = (TabData*)begin_record(sizeof(TabData));
    s = dca();
    d->kind = kind;
    d->current = position(s->column);
    d->target = position(target);
    emit_token(TK_TAB, 0);
    dca()->column = target;
}

void send_indent(void)
{
    DcaImportState* s = dca();
    flush_text();
    // An aligned item cannot run on past an indent, so it is closed first.
    if (s->text_flags & TF_ALIGNED_TAB) emit_token(TK_END_ALIGN, 0);
    s = dca();
    s->text_flags &= (uint8_t)~(TF_LINE_START | TF_ALIGNED_TAB);
    int32_t target;
    next_stop(&target);
    if (target < 0) target = s->column;
    IndentData* d = (IndentData*)begin_record(sizeof(IndentData));
    s = dca();
    d->flags = 0;
    d->current = position(s->column);
    d->indent = position(target);
    emit_token(TK_INDENT, 0);
}

// ---- characters ----------------------------------------------------------------------------------

void put_char_cell(uint16_t cell)
{
    // Leaves before anything is settled: a byte without a character does not turn a pending line
    // end into a return.
    if (cell == DCA_NO_CHAR) return;
    resolve_by_content();
    DcaImportState* s = dca();
    s->text_flags &= (uint8_t)~TF_LINE_START;
    uint8_t set = ext_char_set(cell), number = ext_char_number(cell);
    // The numbers 160 and 172 of set 0 have tokens of their own and do not go into the text run.
    if (set == 0 && (number == 160 || number == 172)) {
        flush_text();
        emit_token(number == 160 ? TK_HARD_SPACE : TK_SOFT_HYPHEN, 0);
    } else if (set != 0) {
        ExtCharData* d = (ExtCharData*)begin_record(sizeof(ExtCharData));
        d->number = number;
        d->set = set;
        emit_token(TK_EXT_CHAR, 0);
    } else {
        // The alignment character ends the alignment and is then added as ordinary text, so it
        // stands after TK_END_ALIGN.
        if (number == s->align_char && (s->text_flags & TF_DECIMAL_WAIT)) {
            flush_text();
            emit_token(TK_END_ALIGN, 0);
            dca()->text_flags &= (uint8_t)~(TF_ALIGNED_TAB | TF_DECIMAL_WAIT);
        }
        append_text(number);
    }
    s = dca();
    // In an aligned item the column stays at the target. With a decimal tab to column 30, the 12
    // of 12.50 does not move it; the point ends the alignment and brings it to 31, and the 50 to
    // 33.
    if (!(s->text_flags & TF_ALIGNED_TAB)) s->column++;
}

// Bytes at 0x40 and above that interpret_byte does not take as characters.
static bool special_byte(uint8_t b)
{
    return b < 0x42 || b == DCA_HYPHEN || b == DCA_SHY || b == DCA_NSP;
}

// The character each byte puts in a plain run, per character table; 0 for a byte that
// interpret_byte must see.
static uint8_t s_plain[2][256];
static bool s_plain_ready;
// The same for two bytes at once (the first in the low byte of the index and of the value), made
// at the first run that uses its table: a run's look-ups take half the steps.
static uint16_t s_plain_pairs[2][65536];
static bool s_plain_pairs_ready[2];

// Builds the pair table from s_plain, which must be filled before. A byte that is not plain leaves
// 0 in its own half of the value, so the caller's test for zero bytes finds it in either place.
static const uint16_t* plain_pairs(int t)
{
    if (!s_plain_pairs_ready[t]) {
        uint16_t low[256];
        for (unsigned lo = 0; lo < 256; lo++) low[lo] = s_plain[t][lo];
        for (unsigned hi = 0; hi < 256; hi++) {
            uint16_t h = (uint16_t)(s_plain[t][hi] << 8);
            uint16_t* row = s_plain_pairs[t] + (hi << 8);
            for (unsigned lo = 0; lo < 256; lo++) row[lo] = (uint16_t)(h | low[lo]);
        }
        s_plain_pairs_ready[t] = true;
    }
    return s_plain_pairs[t];
}

static void make_plain_tables(void)
{
    for (int t = 0; t < 2; t++) {
        const uint16_t* table = t ? k_dca_read_table2 : k_dca_read_table1;
        for (int b = 0; b < 256; b++) {
            uint8_t v = 0;
            // The bytes excluded here keep 0 and so end a run; the two space bytes are put in
            // again after the loop.
            if (b >= 0x40 && !special_byte((uint8_t)b)) {
                uint16_t cell = table[b - 0x40];
                if (cell != DCA_NO_CHAR && ext_char_set(cell) == 0) {
                    uint8_t number = ext_char_number(cell);
                    // put_char_cell sends these two as tokens, so a plain run must not swallow
                    // them.
                    if (number != 160 && number != 172) v = number;
                }
            }
            s_plain[t][b] = v;
        }
        s_plain[t][DCA_SPACE] = s_plain[t][DCA_NSP] = ' ';
    }
    s_plain_ready = true;
}

// A run of ordinary characters from the input cache goes into the text run as interpret_byte
// puts each of them (no pending line end, no decimal alignment waiting): once for the run.
bool plain_run(void)
{
    if (!s_plain_ready) make_plain_tables();
    DcaImportState* s = dca();
    // A pending line end has to be settled before text, and a waiting decimal tab needs each
    // character compared; interpret_byte does both.
    if (s->text_flags & (TF_LINE_PENDING | TF_DECIMAL_WAIT)) return false;
    const uint8_t* p;
    uint32_t avail = in_cached(&p);
    if (s->field_left <= 0) return false;
    if (avail > (uint32_t)s->field_left) avail = (uint32_t)s->field_left;
    const uint8_t* plain = s_plain[(s->text_flags & TF_SYMBOLS) ? 1 : 0];
    const uint16_t* pairs = plain_pairs((s->text_flags & TF_SYMBOLS) ? 1 : 0);
    TokenRecord* t = dca_cc()->token;
    // The run may not outgrow the text token, so the space left in it limits the bytes taken, as
    // the unit's remaining bytes do.
    uint16_t room = t->length < TK_TEXT_MAX ? (uint16_t)(TK_TEXT_MAX - t->length) : 0;
    if (avail > room) avail = room;
    uint8_t* out = t->data + t->length;
    uint8_t under = 0;  // the byte the last character put replaced
    // Eight characters at a time while none of them ends the run, then one at a time.
    const uint8_t* q = p;
    const uint8_t* const end = p + avail;
    uint8_t* o = out;
    while (end - q >= 8) {
        uint64_t v = (uint64_t)pairs[q[0] | q[1] << 8] | (uint64_t)pairs[q[2] | q[3] << 8] << 16 |
                     (uint64_t)pairs[q[4] | q[5] << 8] << 32 | (uint64_t)pairs[q[6] | q[7] << 8] << 48;
        // Taking 1 from a zero byte borrows and sets its top bit, and ~v keeps only top bits that
        // v did not have. The result is therefore nonzero exactly when one of the eight bytes is
        // 0.
        if ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) break;  // one of them is 0
        // Saved before the eight bytes are written over, in case the last of them is a space to be
        // taken back.
        under = o[7];
        // The first character is in the lowest byte.
        o[0] = (uint8_t)v;
        o[1] = (uint8_t)(v >> 8);
        o[2] = (uint8_t)(v >> 16);
        o[3] = (uint8_t)(v >> 24);
        o[4] = (uint8_t)(v >> 32);
        o[5] = (uint8_t)(v >> 40);
        o[6] = (uint8_t)(v >> 48);
        o[7] = (uint8_t)(v >> 56);
        o += 8;
        q += 8;
    }
    while (q != end) {
        uint8_t c = plain[*q];
        if (!c) break;
        under = *o;
        *o++ = c;
        q++;
    }
    uint32_t n = (uint32_t)(q - p);
    // A space is text unless a line end follows it: the last one stays for interpret_byte when the
    // run ends at a line end or at the end of what is cached (the byte after it is not known).
    // Its copy is taken back: the bytes past the run stay as they were.
    if (n && (p[n - 1] == DCA_SPACE || p[n - 1] == DCA_NSP) && (n == avail || p[n] == DCA_NL)) out[--n] = under;
    if (!n) return false;
    uint32_t spaces = 0;
    if (s->text_flags & TF_ALIGNED_TAB)
        for (uint32_t i = 0; i < n; i++) spaces += p[i] == DCA_SPACE || p[i] == DCA_NSP;
    t->code = TK_TEXT;
    t->length = (uint16_t)(t->length + n);
    // The input position, the unit's count and the last byte move together, as they would byte by
    // byte.
    in_take((uint16_t)n);
    s->field_left -= (int32_t)n;
    s->last_byte = p[n - 1];
    s->text_flags &= (uint8_t)~TF_LINE_START;
    // A space moves the column in an aligned tab too, other characters only outside one.
    s->column += (int32_t)((s->text_flags & TF_ALIGNED_TAB) ? spaces : n);
    return true;
}

static uint16_t cell_of(uint8_t b)
{
    if (b < 0x40) return DCA_NO_CHAR;
    return (dca()->text_flags & TF_SYMBOLS) ? k_dca_read_table2[b - 0x40] : k_dca_read_table1[b - 0x40];
}

static bool run_open(void) { return tk()->code == TK_TEXT && tk()->length > 0; }

// The last character leaves the open run and is joined with the byte after the backspace in one
// overstrike record. If the unit ends or a control follows, the character goes back into the run.
// With no open run the backspace does nothing.
static void overstrike(void)
{
    if (!run_open()) return;
    TokenRecord* t = tk();
    uint8_t x = t->data[--t->length];
    t->data[t->length] = 0;
    uint8_t b;
    if (!peek_byte(&b)) {
        if (dca_ok()) tk()->data[tk()->length++] = x;
        return;
    }
    if (b < 0x40) {
        t = tk();
        t->data[t->length++] = x;
        if (b == DCA_IT) return;
        unpeek();
        resolve_hard();
        return;
    }
    // The run no longer holds the struck character, so the text before it goes out first and the
    // record follows.
    flush_text();
    uint8_t* d = begin_record(8);
    d[0] = x;
    // The record is 1 byte when the second byte has no character, 2 for a character of set 0 and 5
    // for another set.
    uint16_t length = 1;
    uint16_t cell = cell_of(b);
    if (cell != DCA_NO_CHAR) {
        if (ext_char_set(cell) == 0) {
            d[1] = ext_char_number(cell);
            length = 2;
        } else {
            d[1] = EXT_CHAR_MARK;
            d[2] = ext_char_number(cell);
            d[3] = ext_char_set(cell);
            d[4] = EXT_CHAR_MARK;
            length = 5;
        }
    }
    tk()->length = length;
    emit_token(TK_GROUP_DISP, TK_DISP_OVERSTRIKE);
}

// Takes the last word back out of the run, at most as much as the buffer holds, and sends it
// underlined. For "the cat" the buffer gets t, a, c, "the " is flushed, and reading the buffer
// backwards restores "cat".
static void word_underscore(void)
{
    if (!run_open()) return;
    DcaImportState* s = dca();
    TokenRecord* t = tk();
    uint16_t moved = 0;
    while (t->length > 0 && moved < sizeof(s->underscore) && t->data[t->length - 1] != ' ') {
        s->underscore[moved++] = t->data[--t->length];
        t->data[t->length] = 0;
    }
    flush_text();
    emit_attribute_on(ATTR_UNDERLINE);
    for (uint16_t i = moved; i > 0; i--) append_text(dca()->underscore[i - 1]);
    flush_text();
    emit_attribute_off(ATTR_UNDERLINE);
}

// The kind is always down, so a negative amount moves up: a line height of 200 gives -100 for a
// superscript and 100 for a subscript.
static void advance(int16_t amount)
{
    resolve_hard();
    AdvanceRecord* r = (AdvanceRecord*)begin_record(sizeof(AdvanceRecord));
    r->kind = ADVANCE_DOWN;
    r->amount = amount;
    emit_token(TK_GROUP_SET, TK_SET_ADVANCE);
}

static void space(void)
{
    resolve_by_content();
    uint8_t b = 0;
    bool more = peek_byte(&b);
    // A space directly before a line end is dropped. plain_run leaves the last space of a run here
    // for this reason.
    if (!more || b != DCA_NL) {
        append_text(' ');
        dca()->column++;
    }
    if (more) unpeek();
}

static void hyphen(bool syllable)
{
    flush_text();
    if (!syllable) resolve_by_content();
    uint8_t b = 0;
    bool more = peek_byte(&b);
    DcaImportState* s = dca();
    // A hyphen right before a line end takes that line end with it: the NL is not put back, and
    // the one token stands for both. For an ordinary hyphen this holds only in flowing text.
    if (more && b == DCA_NL && (syllable || (s->text_flags & TF_FLOW))) {
        emit_token(syllable ? TK_SOFT_HYPHEN_EOL : TK_HYPHEN_EOL, 0);
        s = dca();
        s->line_count++;
        s->column = s->left_columns;
        s->text_flags &= (uint8_t)~TF_ALIGNED_TAB;
        return;
    }
    emit_token(syllable ? TK_SOFT_HYPHEN : TK_HYPHEN, 0);
    dca()->column++;
    if (more) unpeek();
}

// Bytes below 0x40 and the space-like bytes; false when the byte is a character.
static bool control_rule(uint8_t b)
{
    DcaImportState* s = dca();
    switch (b) {
    case DCA_HT: {
        resolve_hard();
        int32_t target;
        uint8_t kind = next_stop(&target);
        send_tab(kind, target, target >= 0);
        break;
    }
    case DCA_SUPERSCRIPT: advance((int16_t)-(s->sent_line_height / 2)); break;
    case DCA_SUBSCRIPT: advance((int16_t)(s->sent_line_height / 2)); break;
    case DCA_BS:
    case DCA_UBS:
    case DCA_NBS: overstrike(); break;
    case DCA_WUS: word_underscore(); break;
    case DCA_STOP:
        flush_text();
        emit_token(TK_GROUP_MERGE, TK_MERGE_KEYBOARD);
        break;
    case DCA_IT:
        resolve_hard();
        send_indent();
        // Counted after resolve_hard, which repeats the earlier indents first; the limit keeps the
        // 16-bit count from wrapping to 0.
        if (dca()->indent_count < 0xFFFF) dca()->indent_count++;
        break;
    case DCA_SPACE:
    case DCA_NSP: space(); break;
    case DCA_RSP:
        resolve_hard();
        emit_token(TK_HARD_SPACE, 0);
        dca()->column++;
        break;
    case DCA_HYPHEN: hyphen(false); break;
    case DCA_SHY: hyphen(true); break;
    default:
        if (b >= 0x40) return false;
        break;  // other controls are ignored
    }
    // Something now stands on the line, so the next line end is held pending instead of making an
    // empty line.
    dca()->text_flags &= (uint8_t)~TF_LINE_START;
    return true;
}

void interpret_byte(uint8_t b, bool stream)
{
    switch (b) {
    case DCA_CSP:
        control_sequence(stream);
        return;
    case DCA_RNL:
        if (stream) {
            flush_text();
            dca()->text_flags &= (uint8_t)~TF_LINE_PENDING;
            emit_token(TK_HARD_RETURN, 0);
            DcaImportState* s = dca();
            s->column = s->left_columns;
            s->indent_count = 0;
            s->text_flags |= TF_LINE_START;
            return;
        }
        hard_line_end(b);
        return;
    case DCA_IRT:
        if (!stream) hard_line_end(b);
        return;
    case DCA_RPE:
    case DCA_FF:
        if (stream) {
            flush_text();
            dca()->text_flags &= (uint8_t)~TF_LINE_PENDING;
            // Reads one byte ahead to learn whether the input goes on. The page break is sent only
            // if it does, and the byte is put back.
            in_get_byte();
            if (dca_ok()) {
                emit_token(TK_HARD_PAGE, 0);
                in_unget_byte();
            }
            DcaImportState* s = dca();
            s->column = s->left_columns;
            s->indent_count = 0;
            s->text_flags |= TF_LINE_START;
            return;
        }
        if (b == DCA_RPE) {
            hard_line_end(b);
            return;
        }
        flush_text();
        // A form feed at the very end of a unit gives a hard page only if the options ask for it;
        // one inside the unit always does.
        if (dca()->field_left > 0 || (convert_options() & CONV_SOFT_PAGES_HARD)) emit_token(TK_HARD_PAGE, 0);
        else dca()->text_flags |= TF_LINE_START;
        return;
    case DCA_CR:
    case DCA_NL:
        soft_line_end(stream);
        return;
    default:
        break;
    }
    if (control_rule(b)) return;
    put_char_cell(cell_of(b));
}

// ---- the document comment --------------------------------------------------------------------------

void send_comment_summary(int32_t bytes)
{
    enum : uint16_t { TITLE_AT = offsetof(SummaryRecord, title), TITLE_MAX = 68 };
    uint8_t* d = begin_record(94);
    uint16_t n = 0;
    for (int32_t i = 0; i < bytes && dca_ok(); i++) {
        uint8_t b = in_get_byte();
        if (!dca_ok()) break;
        d = dca_cc()->token->data;
        uint16_t cell = b >= 0x40 ? k_dca_read_table1[b - 0x40] : (uint16_t)DCA_NO_CHAR;
        if (cell == DCA_NO_CHAR) continue;
        if (ext_char_set(cell) == 0) {
            if (n < TITLE_MAX) d[TITLE_AT + n++] = ext_char_number(cell);
        } else if (n + 4 <= TITLE_MAX) {
            // All four bytes must fit in the title, so that no character is cut in half.
            d[TITLE_AT + n++] = EXT_CHAR_MARK;
            d[TITLE_AT + n++] = ext_char_number(cell);
            d[TITLE_AT + n++] = ext_char_set(cell);
            d[TITLE_AT + n++] = EXT_CHAR_MARK;
        }
    }
    if (dca_status() == ST_END_OF_INPUT || dca_ok()) {
        // An input that ends early still gets its summary: the status is set aside so that the
        // token can go out and is put back after it, unless sending brought an error of its own.
        uint16_t keep = dca_status();
        dca()->kit.read_status = ST_OK;
        emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY);
        if (keep && dca_ok()) dca()->kit.read_status = keep;
    }
}
