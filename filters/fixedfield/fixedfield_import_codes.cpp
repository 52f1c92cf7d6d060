// fixedfield_import_codes.cpp - fixed-field header import: the text loop, control and high bytes,
// fields, format lines with their column rulers, and notes looked up in the notes section.
#include "fixedfield_import.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "token_records.h"

static const PageDefaults* page_defaults(void)
{
    return ffi_cc->defaults ? ffi_cc->defaults->page_defaults : nullptr;
}

static void tab(uint8_t kind, int16_t current, int16_t target) { put_tab_record(ffi_cc, kind, current, target); }

static void ext_char(uint8_t number, uint8_t set) { put_char_record(ffi_cc, number, set); }

static void toggle(uint8_t bit, uint8_t attr) { toggle_attribute(&ffi()->attrs, bit, attr); }

static void attr_on(uint8_t bit, uint8_t attr)
{
    ffi()->attrs |= bit;
    emit_attribute_on(attr);
}

static void attr_off(uint8_t bit, uint8_t attr)
{
    ffi()->attrs &= (uint8_t)~bit;
    emit_attribute_off(attr);
}

// ---- control bytes --------------------------------------------------------------------------------

// An embedded record: its length, then bytes of which 24 up to the last three are text.
static void embedded_record(void)
{
    uint8_t n = ffi_get();
    for (uint16_t i = 1; i <= n && ffi_ok(); ++i) {
        uint8_t b = ffi_get();
        if (!ffi_ok()) break;
        if (i >= 24 && i + 3 <= n && b >= 0x20 && b < 0x7F) append_text(b);
    }
}

// The character before the code and the one after it print in one place. Without a character before
// it the code means nothing; the one after it is only looked at inside the line.
static void overstrike(void)
{
    TokenRecord* t = ffi_cc->token;
    if (t->code != TK_TEXT || t->length == 0) return;
    uint8_t taken = t->data[--t->length];
    t->data[t->length] = 0;
    uint8_t next = 0;
    if (!ffi_peek(&next)) {
        t->data[t->length++] = taken;
        return;
    }
    ffi_get();
    if (next < 0x20 || next >= 0x7F) {
        t->data[t->length++] = taken;
        return;
    }
    uint8_t* d = ffi_fixed(2);
    d[0] = taken;
    d[1] = next;
    ffi_cc->token->length = 2;
    emit_token(TK_GROUP_DISP, TK_DISP_OVERSTRIKE);
}

static void control_byte(uint8_t b)
{
    if (b != FF_OVERSTRIKE) flush_text();
    FfImportState* s = ffi();
    switch (b) {
    case FF_CODE_PAGE_CHAR: {
        uint8_t c = 0;
        if (ffi_peek(&c)) {
            ffi_get();
            emit_char(c);
        }
        break;
    }
    case FF_CENTRE_END:
        ffi_put(TK_END_ALIGN, 0);
        ffi_put(TK_HARD_RETURN, 0);
        break;
    case FF_RECORD: embedded_record(); break;
    case FF_TAB: tab(TAB_LEFT, 2400, 2400); break;
    case FF_HARD_LINE:
        // The line end that closes a note in the notes section is its separator, not its text.
        if (ffi()->context == FFI_IN_NOTE) ffi()->note_bits |= FFI_NOTE_LINE_DUE;
        else ffi_put(TK_HARD_RETURN, 0);
        break;
    case FF_BOLD: toggle(FFI_BOLD, ATTR_BOLD); break;
    case FF_SPECIAL: ext_char(5, 4); break;
    case FF_SKIP_NEXT: {
        uint8_t c = 0;
        if (ffi_peek(&c)) ffi_get();
        break;
    }
    case FF_UP:
        if (s->attrs & FFI_SUB) attr_off(FFI_SUB, ATTR_SUBSCRIPT);
        else attr_on(FFI_SUPER, ATTR_SUPERSCRIPT);
        break;
    case FF_DOWN:
        if (s->attrs & FFI_SUPER) attr_off(FFI_SUPER, ATTR_SUPERSCRIPT);
        else attr_on(FFI_SUB, ATTR_SUBSCRIPT);
        break;
    case FF_INDENT:
    case FF_INDENT_ALT: {
        IndentData* d = (IndentData*)ffi_fixed(sizeof(IndentData));
        d->current = 2400;
        d->indent = 2400;
        ffi_put(TK_INDENT, 0);
        break;
    }
    case FF_OVERSTRIKE: overstrike(); break;
    case FF_DECIMAL_TAB:
        tab(TAB_DECIMAL, 2400, 2400);
        ffi()->mode |= FFI_DECIMAL;
        break;
    default: break;
    }
}

// ---- high bytes -----------------------------------------------------------------------------------

static void column_break(void)
{
    FfImportState* s = ffi();
    if (s->attrs & FFI_BOLD) attr_off(FFI_BOLD, ATTR_BOLD);
    if (ffi()->attrs & FFI_UNDERLINE) attr_off(FFI_UNDERLINE, ATTR_UNDERLINE);
    s = ffi();
    if (!(s->mode & FFI_COLUMNS)) {
        // A column break outside columns still ends the line, so the words on both sides stay apart.
        ffi_put(TK_HARD_RETURN, 0);
        return;
    }
    if (s->current_column >= s->column_count) {
        if (s->mode & FFI_NEWSPAPER) {
            ffi_put(TK_HARD_PAGE, 0);
        } else {
            ffi_put(TK_COLUMNS_END_EOL, 0);
            ffi_put(TK_COLUMNS_ON, 0);
        }
        ffi()->current_column = 1;
    } else {
        ffi_put(TK_HARD_PAGE, 0);
        ffi()->current_column++;
    }
}

static void high_byte(uint8_t b)
{
    flush_text();
    FfImportState* s = ffi();
    switch (b) {
    case FF_SOFT_PAGE:
        if (s->mode & FFI_COLUMNS) {
            ffi_put(TK_HARD_PAGE, 0);
            ffi()->current_column = 1;
        } else {
            const PageDefaults* pd = page_defaults();
            ffi_put(pd && (pd->convert_options & CONV_SOFT_PAGES_HARD) ? TK_HARD_PAGE : TK_SOFT_PAGE, 0);
        }
        break;
    case FF_SKIP_NEXT_HIGH: {
        uint8_t c = 0;
        if (ffi_peek(&c)) ffi_get();
        break;
    }
    case FF_SOFT_HYPHEN: ffi_put(TK_SOFT_HYPHEN_EOL, 0); break;
    case FF_SMALL: toggle(FFI_SMALL, ATTR_SMALL); break;
    case FF_LARGE: toggle(FFI_LARGE, ATTR_LARGE); break;
    case FF_FORMAT:
        if (s->context == FFI_IN_NOTE) ffi_new_line();
        else ffi_format_line(true);
        break;
    case FF_NOTE:
        if (s->context == FFI_IN_BODY) ffi_note();
        break;
    case FF_HARD_PAGE: ffi_put(TK_HARD_PAGE, 0); break;
    case FF_DOUBLE_UNDERLINE: toggle(FFI_DOUBLE_UNDERLINE, ATTR_DOUBLE_UNDERLINE); break;
    case FF_COLUMN_BREAK: column_break(); break;
    case FF_HARD_SPACE: ffi_put(TK_HARD_SPACE, 0); break;
    case FF_UNDERLINE: toggle(FFI_UNDERLINE, ATTR_UNDERLINE); break;
    default: break;
    }
}

// ---- fields ---------------------------------------------------------------------------------------

static bool same_letters(const uint8_t* a, const char* word)
{
    for (int i = 0; i < 4; ++i) {
        uint8_t c = a[i];
        if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 'a' + 'A');
        if (c != (uint8_t)word[i]) return false;
    }
    return true;
}

// '&' and the four bytes after it in the same line: DATE or TIME is a date field, else plain text.
static void field_code(void)
{
    FfImportState* s = ffi();
    const uint8_t* next = s->line + s->line_pos;
    bool room = s->line_size - s->line_pos >= 4;
    const char* tmpl = nullptr;
    if (room && same_letters(next, "DATE")) tmpl = "3 1, 4";
    else if (room && same_letters(next, "TIME")) tmpl = "8:9 0";
    if (!tmpl) {
        append_text(FF_FIELD);
        return;
    }
    s->line_pos = (uint16_t)(s->line_pos + 4);
    DateFormat* d = (DateFormat*)ffi_fixed(30);
    for (int i = 0; tmpl[i]; ++i) d->tmpl[i] = tmpl[i];
    ffi_put(TK_GROUP_DISP, TK_DISP_DATE);
}

// ---- format lines ---------------------------------------------------------------------------------

static uint16_t units(uint32_t columns)
{
    uint32_t v = columns * ffi()->char_width;
    return (uint16_t)(v > 0xFFFF - 1200 ? 0xFFFF - 1200 : v);
}

static void add_stop(uint8_t* count, uint16_t p)
{
    FfImportState* s = ffi();
    if (*count < FF_MAX_STOPS) s->new_stops[(*count)++] = units(p);
}

// A column ruler ('N' or 'P' after the spacing character); returns the last column's right edge.
static uint16_t column_ruler(uint8_t kind, uint16_t p, uint8_t* stops)
{
    FfImportState* s = ffi();
    s->mode |= FFI_COLUMNS;
    if (kind == FF_RULER_NEWSPAPER) s->mode |= FFI_NEWSPAPER;
    else s->mode &= (uint8_t)~FFI_NEWSPAPER;
    uint8_t count = 0;
    s->column_left[0] = s->left_column;
    s->column_right[0] = 0;
    bool open = true;
    for (;;) {
        uint8_t b = ffi_get();
        if (!ffi_ok()) break;
        ++p;
        s = ffi();
        if (b == FF_HARD_LINE || ff_ends_line(b)) {
            if (open && count < FF_MAX_COLUMNS && (count == 0 || s->column_right[count - 1] < s->column_left[count])) {
                s->column_right[count++] = p;
            }
            break;
        }
        if (b == FF_RULER_LEFT && count < FF_MAX_COLUMNS) {
            s->column_left[count] = p;
            open = true;
        } else if (b == FF_RULER_RIGHT && count < FF_MAX_COLUMNS) {
            s->column_right[count++] = p;
            open = false;
        } else if (b == FF_RULER_STOP) {
            add_stop(stops, p);
        }
    }
    s = ffi();
    s->column_count = count;
    ColumnDefinition* c = (ColumnDefinition*)ffi_fixed(sizeof(ColumnDefinition));
    c->count_flags = (uint8_t)(kind == FF_RULER_NEWSPAPER ? count : count | COLS_PARALLEL);
    for (uint8_t i = 0; i < count; ++i) {
        c->edges[2 * i] = units(ffi()->column_left[i]);
        c->edges[2 * i + 1] = units(ffi()->column_right[i]);
    }
    ffi_put(TK_GROUP_DEF, TK_DEF_COLUMNS);
    s = ffi();
    return count ? s->column_right[count - 1] : p;
}

static uint16_t page_width_for(uint16_t text_right)
{
    static const uint16_t SIZES[] = {10200, 13200, 16800, 20400};
    for (uint16_t w : SIZES)
        if (text_right <= w) return w;
    return (uint16_t)(text_right + 1200);
}

void ffi_format_line(bool announce)
{
    FfImportState* s = ffi();
    if (s->mode & FFI_COLUMNS) {
        s->mode &= (uint8_t)~FFI_COLUMNS;
        if (announce) ffi_put(TK_COLUMNS_END_EOL, 0);
    }
    uint8_t sc = ffi_get();
    if (!ffi_ok()) return;
    uint16_t spacing = ff_spacing_of(sc);
    s = ffi();
    if (spacing != s->spacing) {
        s->spacing = spacing;
        emit_line_spacing(spacing);
    }
    s = ffi();
    for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) s->new_stops[i] = TABSET_NO_STOP;
    uint16_t p = s->left_column, d = p;
    uint8_t stops = 0;
    uint8_t first = 0;
    if (ffi_peek(&first) && (first == FF_RULER_NEWSPAPER || first == FF_RULER_PARALLEL)) {
        ffi_get();
        p = column_ruler(first, (uint16_t)(p + 1), &stops);
    } else {
        for (;;) {
            uint8_t b = ffi_get();
            if (!ffi_ok()) break;
            ++p;
            if (b == FF_HARD_LINE || ff_ends_line(b)) break;
            if (b == FF_RULER_STOP) add_stop(&stops, p);
            else if (b == FF_RULER_LEFT) d = p;
        }
    }
    s = ffi();
    if (!(s->mode & FFI_MARGINS) || p != s->right_column || d != s->left_column) {
        s->right_column = p;
        uint16_t right = units(p);
        uint16_t width = page_width_for(right);
        if (width != s->page_width) {
            s->page_width = width;
            emit_page_size(s->page_length, width);
        }
        emit_lr_margins(units(d), (uint16_t)(ffi()->page_width - right));
        s = ffi();
        if (d == s->left_column) s->mode |= FFI_MARGINS;
        else s->mode &= (uint8_t)~FFI_MARGINS;
    }
    s = ffi();
    bool changed = false;
    for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) changed |= s->new_stops[i] != s->sent_stops[i];
    if (changed) {
        TabSetRecord* t = (TabSetRecord*)ffi_fixed(sizeof(TabSetRecord));
        s = ffi();
        for (uint16_t i = 0; i < FF_MAX_STOPS; ++i) t->pos[i] = s->sent_stops[i] = s->new_stops[i];
        // The stops are columns counted from the page edge.
        t->base = TABSET_ABSOLUTE;
        ffi_put(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET);
    }
    s = ffi();
    if (s->mode & FFI_COLUMNS) {
        ffi_put(TK_COLUMNS_ON, 0);
        ffi()->current_column = 1;
    }
}

// ---- notes ----------------------------------------------------------------------------------------

// Digits straight from the file; the byte after them is stepped back.
static uint32_t raw_number(void)
{
    uint32_t n = 0;
    for (;;) {
        uint8_t b = get_byte();
        if (!ffi_ok()) return n;
        if (!ff_is_digit(b)) {
            unget_byte();
            return n;
        }
        if (n < 100000000) n = n * 10 + (uint32_t)(b - '0');
    }
}

// Reads on to note `number`; false at the end of the input.
static bool scan_for_note(uint32_t number)
{
    for (;;) {
        skip_held_until(FF_NOTE);
        uint8_t b = get_byte();
        if (!ffi_ok()) return false;
        if (b == FF_NOTE && raw_number() == number && ffi_ok()) return true;
    }
}

// Moves the input to the text of note `number`; false when the notes section does not hold it.
// A note after the one found last is looked for from there on, so notes in their order cost one
// pass over the notes section; any other is looked for from the section's start.
static bool find_note(uint32_t number)
{
    FfImportState* s = ffi();
    if (s->mode & FFI_NO_NOTES) return false;
    if (s->mode & FFI_NOTES_FOUND) {
        bool onward = s->have_last_note && number > s->last_note;
        if (onward) {
            seek_input(s->last_note_index, s->last_note_block);
            if (!scan_for_note(number)) {  // not after it: from the start
                ffi_clear_status();
                s = ffi();
                seek_input(s->notes_index, s->notes_block);
                if (!scan_for_note(number)) return false;
            }
        } else {
            seek_input(s->notes_index, s->notes_block);
            if (!scan_for_note(number)) return false;
        }
    } else {
        for (;;) {
            skip_held_until(FF_NOTES);
            uint8_t b = get_byte();
            if (!ffi_ok()) {
                ffi()->mode |= FFI_NO_NOTES;
                return false;
            }
            if (b == FF_NOTES) break;
        }
        uint32_t block = 0;
        uint16_t index = tell_input(&block);
        s = ffi();
        s->notes_index = index;
        s->notes_block = block;
        s->mode |= FFI_NOTES_FOUND;
        if (!scan_for_note(number)) return false;
    }
    uint32_t block = 0;
    uint16_t index = tell_input(&block);
    s = ffi();
    s->last_note = number;
    s->last_note_index = index;
    s->last_note_block = block;
    s->have_last_note = 1;
    return true;
}

void ffi_note(void)
{
    uint32_t number = raw_number();
    if (!ffi_ok()) return;
    FfImportState* s = ffi();
    uint8_t mode = s->mode, attrs = s->attrs;
    s->mode = (uint8_t)(FFI_MARGINS | (mode & (FFI_NOTES_FOUND | FFI_NO_NOTES)));
    s->attrs = 0;
    uint32_t block = 0;
    uint16_t index = tell_input(&block);
    if (find_note(number)) {
        ffi_restart_lines();
        ffi_fixed(sizeof(NoteRecord));
        ffi_put(TK_GROUP_NOTE, TK_NOTE_FOOTNOTE);
        ffi_put(TK_NOTE_NUMBER, 0);
        ffi()->context = FFI_IN_NOTE;
        ffi()->note_bits = 0;
        ffi_convert(FFI_IN_NOTE);
        ffi()->note_bits = 0;
        flush_text();
        ffi()->context = FFI_IN_BODY;
        ffi_clear_status();
        ffi_fixed(sizeof(NoteRecord));
        ffi_put(TK_GROUP_NOTE, TK_NOTE_FOOTNOTE);
    }
    ffi_clear_status();
    seek_input(index, block);
    ffi_restart_lines();
    s = ffi();
    s->mode = (uint8_t)((mode & ~(FFI_NOTES_FOUND | FFI_NO_NOTES)) | (s->mode & (FFI_NOTES_FOUND | FFI_NO_NOTES)));
    s->attrs = attrs;
}

// ---- the text loop --------------------------------------------------------------------------------

// Bytes of the body and notes that go into the text run as they are, whatever the state: '.' (the
// end of a decimal tab) and '#' (the page number outside the body) are left to the loop.
struct FfByteSet {
    bool in[256];
};
static constexpr FfByteSet plain_bytes(void)
{
    FfByteSet set{};
    for (int b = 0x20; b < 0x7F; ++b) set.in[b] = b != FF_FIELD && b != FF_PAGE_MARK && b != '.' && b != '-';
    return set;
}
static constexpr FfByteSet FF_PLAIN = plain_bytes();

// The number of plain bytes at the start of p[0..n): sixteen at a time where the processor has the
// vector compares, then byte by byte. A full stop is plain unless a decimal tab is open.
static uint32_t plain_prefix(const uint8_t* p, uint32_t n, bool decimal)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), tilde = _mm_set1_epi8(0x7E);
    const __m128i c0 = _mm_set1_epi8(FF_FIELD), c1 = _mm_set1_epi8(FF_PAGE_MARK), c2 = _mm_set1_epi8('-'),
                  c3 = _mm_set1_epi8(decimal ? '.' : '-');
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        // Signed: bytes from 0x80 up are below 0x20 too; 0x7F is above '~'.
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, tilde)),
                                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, c0), _mm_cmpeq_epi8(x, c1)),
                                                _mm_or_si128(_mm_cmpeq_epi8(x, c2), _mm_cmpeq_epi8(x, c3))));
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
        k += 16;
    }
#endif
    while (k < n && (FF_PLAIN.in[p[k]] || (p[k] == '.' && !decimal))) k++;
    return k;
}

// After a plain character of the body or a note: the plain bytes that follow it in the line go into
// the text run at once, as the loop would put them one by one (within a line nothing else is due
// for them). Stops at the first other byte, the line's end and a failed put.
static void take_text_run(void)
{
    for (;;) {
        FfImportState* s = ffi();
        if (s->kit.read_status) return;
        const uint8_t* p = s->line + s->line_pos;
        uint32_t n = (uint32_t)(s->line_size - s->line_pos);
        uint32_t plain = plain_prefix(p, n, (s->mode & FFI_DECIMAL) != 0);
        if (!plain) return;
        TokenRecord* t = ffi_cc->token;
        t->code = TK_TEXT;
        uint32_t room = t->length < TK_TEXT_MAX ? (uint32_t)(TK_TEXT_MAX - t->length) : 0;
        if (!room) {
            // The run is full: append_text puts it and starts the next with this byte.
            uint8_t b = p[0];
            s->line_pos++;
            append_text(b);
            continue;
        }
        if (plain > room) plain = room;
        memcpy(t->data + t->length, p, plain);
        t->length = (uint16_t)(t->length + plain);
        s->line_pos = (uint16_t)(s->line_pos + plain);
        if (plain == n) return;
    }
}

static bool ends_context(uint8_t b, uint8_t context)
{
    if (b == FF_END) return true;
    if (context == FFI_IN_BODY) return b == FF_NOTES;
    if (context == FFI_IN_NOTE) return b == FF_NOTE;
    return false;
}

uint8_t ffi_convert(uint8_t context)
{
    for (;;) {
        uint8_t b = ffi_get();
        if (!ffi_ok()) return 0;
        FfImportState* s = ffi();
        if (context == FFI_IN_HEADER || context == FFI_IN_FOOTER) {
            // A block without its end mark stops at the block's end.
            if (++s->context_bytes > FF_BLOCK || b == 0) return FF_END;
        }
        if (ends_context(b, context)) return b;
        if (s->note_bits & FFI_NOTE_LINE_DUE) {
            s->note_bits &= (uint8_t)~FFI_NOTE_LINE_DUE;
            ffi_put(TK_HARD_RETURN, 0);
            s = ffi();
        }
        if (s->mode & FFI_CENTRED) {
            s->mode &= (uint8_t)~FFI_CENTRED;
            tab(TAB_CENTER_MARGINS, 2400, 5100);
        }
        s = ffi();
        if (b < 0x20) {
            control_byte(b);
        } else if (b >= 0x7F) {
            high_byte(b);
        } else if (b == FF_FIELD) {
            field_code();
        } else if (b == FF_PAGE_MARK && context != FFI_IN_BODY) {
            ffi_put(TK_PAGE_NUMBER, 0);
        } else if (b == '.' && (s->mode & FFI_DECIMAL)) {
            ffi_put(TK_END_ALIGN, 0);
            ffi()->mode &= (uint8_t)~FFI_DECIMAL;
            append_text(b);
        } else if (b == '-') {
            // '-' is the ordinary hyphen, which may break a line.
            ffi_put(TK_HYPHEN, 0);
        } else {
            append_text(b);
            if (context == FFI_IN_BODY || context == FFI_IN_NOTE) take_text_run();
        }
        if (ffi()->kit.put_status) return 0;
    }
}
