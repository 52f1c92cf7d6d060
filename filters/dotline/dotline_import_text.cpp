// dotline_import_text.cpp - double-dot command-line import: the text loop, control bytes, command
// lines (comments, printer commands, headers, footers, layouts, pages, page numbers, inserted files).
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dotline_import.h"
#include "token_records.h"
#include "tokens.h"

static bool printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

static void put_tab(uint8_t kind, int16_t current, int16_t target)
{
    TabData* t = (TabData*)dti_data(sizeof(TabData));
    t->kind = kind;
    t->current = current;
    t->target = target;
    dti_put(TK_TAB, 0);
}

static const DotLayout* layout(void)
{
    DotImportState* st = dti();
    return st->current_layout ? &st->layouts[st->current_layout - 1] : nullptr;
}

// The first text of a paragraph under an outdented layout starts with a margin release.
static void margin_release_due(void)
{
    DotImportState* st = dti();
    const DotLayout* l = layout();
    if ((st->line_bits & DTI_PARAGRAPH) && l && l->outdent) put_tab(TAB_MARGIN_RELEASE, 600, 600);
    dti()->line_bits &= (uint8_t)~(DTI_PARAGRAPH | DTI_LINE_START);
}

// A character byte: '-' is the ordinary hyphen, bytes of the code page are extended characters.
static void text_byte(uint8_t b)
{
    if (b == '-') dti_put(TK_HYPHEN, 0);
    else if (printable(b)) append_text(b);
    else if (b >= 0x80) emit_char(b);
}

static void toggle(uint8_t bit, uint8_t attr)
{
    DotImportState* st = dti();
    if (st->attr_bits & bit) {
        st->attr_bits &= (uint8_t)~bit;
        emit_attribute_off(attr);
        return;
    }
    margin_release_due();
    dti()->attr_bits |= bit;
    emit_attribute_on(attr);
}

static const uint8_t ATTR_ORDER[6][2] = {
    {DTI_BOLD, ATTR_BOLD},         {DTI_SUPERSCRIPT, ATTR_SUPERSCRIPT}, {DTI_SUBSCRIPT, ATTR_SUBSCRIPT},
    {DTI_STRIKEOUT, ATTR_STRIKEOUT}, {DTI_SHADOW, ATTR_SHADOW},         {DTI_UNDERLINE, ATTR_UNDERLINE},
};

static void control_byte(uint8_t b)
{
    flush_text();
    DotImportState* st = dti();
    switch (b) {
    case DOT_HARD_SPACE:
        dti_put(TK_HARD_SPACE, 0);
        dti()->line_bits &= (uint8_t)~DTI_LINE_START;
        break;
    case DOT_CENTER: dti_put(TK_END_ALIGN, 0); break;
    case DOT_LF: {
        const PageDefaults* pd = dti_cc->defaults ? dti_cc->defaults->page_defaults : nullptr;
        bool hard = (st->line_bits & (DTI_PARAGRAPH | DTI_LINE_START)) || (pd && (pd->convert_options & CONV_LINE_ENDS_HARD));
        dti_put(hard ? TK_HARD_RETURN : TK_SOFT_RETURN, 0);
        st = dti();
        st->line_bits |= DTI_LINE_START;
        if (st->line_bits & DTI_LONE_CR) {
            st->line_bits &= (uint8_t)~DTI_LONE_CR;
            const DotLayout* l = layout();
            AdvanceRecord* r = (AdvanceRecord*)dti_data(sizeof(AdvanceRecord));
            r->kind = 0;
            r->amount = (int16_t)-(l ? l->line_height : dti()->sent_line_height);
            dti_put(TK_GROUP_SET, TK_SET_ADVANCE);
        }
        break;
    }
    case DOT_CR: st->line_bits |= DTI_LINE_START | DTI_LONE_CR; break;
    case DOT_BOLD: toggle(DTI_BOLD, ATTR_BOLD); break;
    case DOT_PARAGRAPH_END:
        st->line_bits |= DTI_PARAGRAPH;
        for (const auto& a : ATTR_ORDER) {
            if (!(dti()->attr_bits & a[0])) continue;
            dti()->attr_bits &= (uint8_t)~a[0];
            emit_attribute_off(a[1]);
        }
        break;
    case DOT_UP:
        if (st->attr_bits & DTI_SUBSCRIPT) toggle(DTI_SUBSCRIPT, ATTR_SUBSCRIPT);
        else toggle(DTI_SUPERSCRIPT, ATTR_SUPERSCRIPT);
        break;
    case DOT_DOWN:
        if (st->attr_bits & DTI_SUPERSCRIPT) toggle(DTI_SUPERSCRIPT, ATTR_SUPERSCRIPT);
        else toggle(DTI_SUBSCRIPT, ATTR_SUBSCRIPT);
        break;
    case DOT_STRIKEOUT: toggle(DTI_STRIKEOUT, ATTR_STRIKEOUT); break;
    case DOT_SHADOW: toggle(DTI_SHADOW, ATTR_SHADOW); break;
    case DOT_UNDERLINE: toggle(DTI_UNDERLINE, ATTR_UNDERLINE); break;
    default: st->line_bits &= (uint8_t)~DTI_LINE_START; break;
    }
}

// ---- command lines ----------------------------------------------------------------------------

static uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c; }

// Up to `count` bytes of the line: digits accumulate, a control byte stops, others are passed.
static uint32_t number_of(uint8_t count)
{
    uint32_t n = 0;
    for (uint8_t i = 0; i < count && dti_line_left(); i++) {
        uint8_t b = dti_get();
        if (b < 0x20) {
            dti_unget();
            break;
        }
        if (b >= '0' && b <= '9') n = n * 10 + (uint32_t)(b - '0');
    }
    return n;
}

static void comment_line(void)
{
    CommentRecord* r = (CommentRecord*)dti_data(sizeof(CommentRecord));
    r->value = 1;
    dti_put(TK_GROUP_MISC, TK_MISC_COMMENT);
    while (dti_line_left() && dti_ok()) {
        uint8_t b = dti_get();
        if (b == DOT_LF || b == DOT_END) {
            dti_unget();
            break;
        }
        text_byte(b);
    }
    dti_put(TK_GROUP_MISC, TK_MISC_COMMENT);
}

// The printer command's bytes from data + 1; a control byte shows as '<', the byte, '>'. The
// command never grows past the token buffer.
static void printer_command(void)
{
    uint8_t* d = dti_data(1);
    uint16_t n = 1;
    while (dti_line_left()) {
        uint8_t b = dti_get();
        if (b == DOT_LF || b == DOT_PARAGRAPH_END || b == DOT_END) {
            dti_unget();
            break;
        }
        bool plain = printable(b);
        if (n + (plain ? 1 : 3) > TOKEN_BUFFER_SIZE) break;
        if (plain) {
            d[n++] = b;
        } else {
            d[n++] = '<';
            d[n++] = b;
            d[n++] = '>';
        }
    }
    dti()->kit.clear_size = n;
    dti_cc->token->length = (uint16_t)(n - 1);
    emit_token(TK_GROUP_MISC, TK_MISC_PRINTER_CMD);  // the record carries a length: no text flush
}

static void insert_file(void)
{
    if (dti_line_left()) dti_get();
    while (dti_line_left()) {  // blanks before the name are not part of it
        if (dti_get() != ' ') {
            dti_unget();
            break;
        }
    }
    uint8_t* d = dti_data(1);
    d[0] = 1;
    uint16_t n = 1;
    while (dti_line_left() && n < sizeof(SubdocRecord) - 1) {
        uint8_t b = dti_get();
        if (b < 0x20) {
            dti_unget();
            break;
        }
        d[n++] = b;
    }
    dti()->kit.clear_size = sizeof(SubdocRecord);
    dti_cc->token->length = (uint16_t)(n - 1);
    emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC);
}

// "..head" and "..foot": the line number, the pages, the alignment and the text.
static void header_footer(bool footer)
{
    uint8_t nn = (uint8_t)number_of(2);
    DotImportState* st = dti();
    uint8_t* numbers = footer ? st->footer_numbers : st->header_numbers;
    uint8_t sub;
    if (numbers[0] && numbers[0] != nn) {
        if (numbers[1] && numbers[1] != nn) return;  // a third line number: dropped
        numbers[1] = nn;
        sub = footer ? TK_HF_FOOTER_B : TK_HF_HEADER_B;
    } else {
        numbers[0] = nn;
        sub = footer ? TK_HF_FOOTER_A : TK_HF_HEADER_A;
        if (footer) st->text_end = (uint16_t)(nn * DOT_LINE + DOT_LINE);
        else st->top_margin = (uint16_t)(nn * DOT_LINE);
        dti_put_margins();
    }
    uint8_t occurrence = HF_EVERY_PAGE, align = 0;
    uint8_t letter = dti_line_left() ? upper(dti_get()) : 0;
    if (letter == 'O' || letter == 'E') {
        occurrence = letter == 'O' ? HF_ODD_PAGES : HF_EVEN_PAGES;
        letter = dti_line_left() ? upper(dti_get()) : 0;
    }
    switch (letter) {
    case 'A':
    case 'L': align = 1; break;
    case 'C': align = 3; break;
    case 'M': align = 4; break;
    case 'R': align = 2; break;
    default:
        occurrence = HF_DISCONTINUE;
        if (letter < 0x20) dti_unget();
        break;
    }
    if (dti_line_left()) {
        uint8_t next = dti_get();
        if (next == DOT_NO_TEXT || next == DOT_LF) occurrence = HF_DISCONTINUE;
        dti_unget();
    }
    HeaderFooterRecord* r = (HeaderFooterRecord*)dti_data(sizeof(HeaderFooterRecord));
    r->occurrence = occurrence;
    dti_put(TK_GROUP_HF, sub);
    if (sub == TK_HF_HEADER_B && occurrence == HF_EVERY_PAGE) dti_put(TK_HARD_RETURN, 0);
    if (align == 2) put_tab(TAB_FLUSH_RIGHT, 4800, 9000);
    else if (align == 3) put_tab(TAB_CENTER_MARGINS, 2400, 5100);
    while (dti_line_left() && dti_ok()) {
        uint8_t b = dti_get();
        if (b == DOT_LF || b == DOT_END || b == DOT_PARAGRAPH_END) {
            dti_unget();
            break;
        }
        if (b == '#' && dti_line_left()) {
            if (dti_get() == '#') {
                dti_put(TK_PAGE_NUMBER, 0);
                continue;
            }
            dti_unget();
        }
        if (b == '|') {
            flush_text();
            if (align == 4) {
                put_tab(TAB_CENTER_MARGINS, 2400, 5100);
                align = 5;
            } else if (align == 5) {
                dti_put(TK_END_ALIGN, 0);
                put_tab(TAB_FLUSH_RIGHT, 4800, 9000);
            }
            continue;
        }
        text_byte(b);
    }
    flush_text();
    if (align > 1) dti_put(TK_END_ALIGN, 0);
    if (sub == TK_HF_FOOTER_A && occurrence == HF_EVERY_PAGE) dti_put(TK_HARD_RETURN, 0);
    HeaderFooterRecord* close = (HeaderFooterRecord*)dti_data(sizeof(HeaderFooterRecord));
    close->occurrence = occurrence;
    dti_put(TK_GROUP_HF, sub);
}

// After ".." at a line's start: the command word decides; the rest of the line is dropped.
static void command_line(void)
{
    uint8_t word[12];
    uint8_t n = 0;
    while (n < sizeof word && dti_line_left()) {
        uint8_t b = dti_get();
        if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) {
            dti_unget();
            break;
        }
        word[n++] = upper(b);
    }
    auto is = [&](const char* w) { return strlen(w) == n && memcmp(word, w, n) == 0; };
    if (n >= 4 && memcmp(word, "PRIN", 4) == 0) {
        // The letters PRIN, one more byte, then the name.
        for (uint8_t back = (uint8_t)(n - 4); back; back--) dti_unget();
        insert_file();
    } else if (is("CMD")) {
        printer_command();
    } else if (is("HEAD") || is("FOOT")) {
        header_footer(word[0] == 'F');
    } else if (is("LAYOUT")) {
        uint32_t number = number_of(4);
        dti_apply_layout(number > 255 ? (uint8_t)0 : (uint8_t)number);
    } else if (is("PAGE")) {
        dti_put(TK_HARD_PAGE, 0);
    } else if (is("PGNO")) {
        PageNumberRecord* r = (PageNumberRecord*)dti_data(sizeof(PageNumberRecord));
        uint32_t number = number_of(5);
        r->number = (uint16_t)(number > 0xFFFF ? 0xFFFF : number);
        dti_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
    }
}

static void dot_at_line_start(void)
{
    uint8_t b = dti_line_left() ? dti_get() : 0;
    if (b != '.') {
        if (b) dti_unget();
        margin_release_due();
        append_text('.');
        return;
    }
    flush_text();
    uint8_t c = dti_line_left() ? dti_get() : 0;
    if (c == '.') {
        comment_line();
    } else {
        if (c) dti_unget();
        command_line();
    }
    dti_next_line();
    dti()->line_bits |= DTI_PARAGRAPH | DTI_LINE_START;
}

// Blanks at a line's start up to the left margin are indentation; a centred line drops them all.
static uint8_t leading_blanks(uint8_t b)
{
    DotImportState* st = dti();
    st->line_bits &= (uint8_t)~DTI_LINE_START;
    bool centred = (st->line_bits & DTI_CENTER_DUE) != 0;
    uint16_t allowed = st->left_margin > st->ruler_start ? (uint16_t)((st->left_margin - st->ruler_start) / DOT_COLUMN) : 0;
    uint16_t dropped = 0;
    while (b == ' ' && (centred || dropped < allowed)) {
        dropped++;
        if (!dti_line_left()) return 0;
        b = dti_get();
    }
    return b;
}

// Bytes that go into the text run as they are once a line's text has begun.
struct DotByteSet {
    bool in[256];
};
static constexpr DotByteSet plain_bytes(void)
{
    DotByteSet set{};
    for (int b = 0x20; b < 0x7F; ++b) set.in[b] = b != '-';
    return set;
}
static constexpr DotByteSet DOT_PLAIN = plain_bytes();

// The number of plain bytes at the start of p[0..n): sixteen at a time where the processor has the
// vector compares, then byte by byte.
static uint32_t plain_prefix(const uint8_t* p, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20), tilde = _mm_set1_epi8(0x7E), hyphen = _mm_set1_epi8('-');
    while (k + 16 <= n) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
        // Signed: bytes from 0x80 up are below 0x20 too; 0x7F is above '~'.
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, tilde)),
                                   _mm_cmpeq_epi8(x, hyphen));
        unsigned mask = (unsigned)_mm_movemask_epi8(hit);
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
        k += 16;
    }
#endif
    while (k < n && DOT_PLAIN.in[p[k]]) k++;
    return k;
}

// After a printable character: the plain bytes that follow it in the line go into the text run at
// once, as the loop would put them one by one (the line start, a due centre and the margin release
// are behind). Stops at the first other byte, the line's end and a failed put.
static void take_text_run(void)
{
    for (;;) {
        DotImportState* st = dti();
        if (st->kit.read_status || (st->line_bits & (DTI_LINE_START | DTI_CENTER_DUE | DTI_PARAGRAPH))) return;
        const uint8_t* p = st->line + st->line_pos;
        uint32_t n = (uint32_t)(st->line_length - st->line_pos);
        uint32_t plain = plain_prefix(p, n);
        if (!plain) return;
        TokenRecord* t = dti_cc->token;
        t->code = TK_TEXT;
        uint32_t room = t->length < TK_TEXT_MAX ? (uint32_t)(TK_TEXT_MAX - t->length) : 0;
        if (!room) {
            // The run is full: append_text puts it and starts the next with this byte.
            uint8_t b = p[0];
            st->line_pos++;
            append_text(b);
            continue;
        }
        if (plain > room) plain = room;
        memcpy(t->data + t->length, p, plain);
        t->length = (uint16_t)(t->length + plain);
        st->line_pos = (uint16_t)(st->line_pos + plain);
        if (plain == n) return;
    }
}

Status dti_convert(void)
{
    if (dti()->layout_count) dti_apply_layout(1);
    while (dti_ok()) {
        uint8_t b = dti_get();
        if (!dti_ok()) break;
        DotImportState* st = dti();
        if (b == ' ' && (st->line_bits & DTI_LINE_START)) {
            b = leading_blanks(b);
            if (!b) continue;  // the line held only indentation
            st = dti();
        }
        if (st->line_bits & DTI_CENTER_DUE) {
            st->line_bits &= (uint8_t)~DTI_CENTER_DUE;
            put_tab(TAB_CENTER_MARGINS, 2400, 5100);
            st = dti();
        }
        if (b == DOT_SOFT_HYPHEN) {
            dti_put(TK_SOFT_HYPHEN_EOL, 0);
            // The word goes on after the line end: the line end and the next line's indentation go.
            do {
                b = dti_get();
            } while (dti_ok() && (b == DOT_LF || b == DOT_PARAGRAPH_END || b == ' '));
            if (!dti_ok()) break;
            dti()->line_bits &= (uint8_t)~DTI_LINE_START;
            st = dti();
        }
        if (b == DOT_END) {
            flush_text();
            break;
        }
        if (b < 0x20) {
            control_byte(b);
        } else if (b == '.' && (st->line_bits & DTI_LINE_START)) {
            dot_at_line_start();
        } else if (printable(b)) {
            margin_release_due();
            text_byte(b);
            if (b != '-') take_text_run();
        } else if (b >= 0x80) {
            flush_text();
            emit_char(b);
        }
    }
    flush_text();
    return dti()->kit.read_status;
}
