// rtf_import_codepages.cpp - how rtf_import reads characters beyond ASCII: the document's and the
// fonts' code pages (\ansicpg, \fcharset, \cpg), Unicode characters (\u, \uc) and binary data (\bin).
#include "loss_report.h"
#include "rtf_import.h"

static constexpr uint16_t UNICODE_PAGE = 1200;  // the engine's page of Unicode code units

// The pages the engine holds; any other page named by a document is read as the ANSI page.
bool rtf_page_held(uint16_t cp)
{
    static const uint16_t k_held[] = {437,  850,  1250, 1251, 1252, 1253, 1254, 1255, 1257,
                                      10000, 10001, 932, 934, 936, 938, 949, 950};
    for (uint16_t h : k_held)
        if (h == cp) return true;
    return false;
}

bool rtf_is_lead(uint16_t cp, uint8_t b)
{
    switch (cp) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 934: return b >= 0xA1 && b <= 0xFE;
    case 936: return b >= 0x80;
    case 938: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

// The code page of a font's character set; 0 for the document's own page.
uint16_t rtf_charset_page(int16_t charset)
{
    switch (charset) {
    case 2: return RTF_PAGE_SYMBOL;
    case 77: return 10000;
    case 78: return 932;  // Mac Japanese: Shift-JIS, as Mac writers encode it
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 186: return 1257;
    case 204: return 1251;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // ANSI, default, symbol and the sets the engine has no page for
    }
}

static void use_code_page(uint16_t cp)
{
    if (cp == S->code_page) return;
    if (!S->code_page_changed) {
        S->saved_code_page = g_cc->import_driver->code_page;
        S->code_page_changed = 1;
    }
    S->code_page = cp;
    g_sv->set_code_page(g_cc, (int16_t)cp, SIDE_IMPORT);
}

// Selects the page of the current font (or the document's) before a byte beyond ASCII is read.
void select_text_code_page()
{
    uint16_t f = G()->text_font, cp = 0;
    if (f == S->page_font && S->page_font_valid) {
        cp = S->page_font_cp;
    } else {
        for (uint16_t i = 0; i < S->font_count; i++)
            if (S->fonts[i]->number == f) {
                cp = S->fonts[i]->code_page;
                break;
            }
        S->page_font = f;
        S->page_font_cp = cp;
        S->page_font_valid = 1;
    }
    S->symbol_font = cp == RTF_PAGE_SYMBOL || cp == RTF_PAGE_WINGDINGS ? cp : 0;
    use_code_page(cp && !S->symbol_font ? cp : S->doc_code_page);
}

uint16_t neutral_of_unicode(uint16_t u)
{
    g_sv->set_code_page(g_cc, (int16_t)UNICODE_PAGE, SIDE_IMPORT);
    uint16_t n = g_sv->map_char_in(g_cc, u);
    g_sv->set_code_page(g_cc, (int16_t)S->code_page, SIDE_IMPORT);
    return n;
}

bool emit_unicode_char(uint16_t u)
{
    uint16_t n = neutral_of_unicode(u);
    if (n == 0x0020) return false;
    flush_pending_formats();
    open_pending_comment();
    emit_ext((uint8_t)(n & 0xFF), (uint8_t)(n >> 8));
    return true;
}

// The bytes of the Symbol and Wingdings fonts that lists and symbols use, as Unicode; a byte not
// listed is read in the document's page.
bool emit_symbol_font_char(uint8_t b)
{
    static const uint16_t k_symbol[][2] = {
        {0xA3, 0x2264}, {0xA5, 0x221E}, {0xA7, 0x2663}, {0xA8, 0x2666}, {0xA9, 0x2665}, {0xAA, 0x2660},
        {0xAB, 0x2194}, {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0x00B0},
        {0xB1, 0x00B1}, {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260},
        {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xD2, 0x00AE}, {0xD3, 0x00A9}, {0xD4, 0x2122},
        {0xD6, 0x221A}, {0xE5, 0x2211}, {0xF2, 0x222B}};
    static const uint16_t k_wingdings[][2] = {{0x6C, 0x25CF}, {0x6E, 0x25A0}, {0x77, 0x25C6}, {0x9F, 0x2022},
                                              {0xA7, 0x25AA}, {0xA8, 0x25A1}, {0xD8, 0x27A2}, {0xFC, 0x2713}};
    const uint16_t(*t)[2] = S->symbol_font == RTF_PAGE_WINGDINGS ? k_wingdings : k_symbol;
    unsigned n = S->symbol_font == RTF_PAGE_WINGDINGS ? sizeof k_wingdings / sizeof *k_wingdings
                                                      : sizeof k_symbol / sizeof *k_symbol;
    for (unsigned i = 0; i < n; i++)
        if (t[i][0] == b) {
            uint16_t v = neutral_of_unicode(t[i][1]);
            if (v == 0x0020) return false;
            if (!S->in_stylesheet) {
                flush_pending_formats();
                open_pending_comment();
            }
            emit_ext((uint8_t)(v & 0xFF), (uint8_t)(v >> 8));
            return true;
        }
    return false;
}

void h_codepage()
{
    S->doc_code_page = S->key_arg;
    use_code_page(S->key_arg);
}

void h_ansicpg()
{
    uint16_t cp = (uint16_t)S->param;
    if (cp == 10001) cp = 10000;
    if (has_param() && rtf_page_held(cp)) {
        S->doc_code_page = cp;
        use_code_page(cp);
    }
}

void h_uc() { G()->uc = (uint8_t)(S->param < 0 ? 0 : S->param > 10 ? 10 : S->param); }

// A Unicode character that no neutral character holds: its fallback text stands for it, and the
// replacement is counted (names of the tables and the information group are no document text).
static void fallback_kept()
{
    if (!S->in_stylesheet && !G()->held)
        report_loss(g_cc, ST_CHARS_REPLACED, 1, "characters with no equivalent (their fallback text kept)");
}

// A Unicode character: put as the neutral character that holds it and its fallback is skipped;
// one that no set holds keeps its fallback text, as readers show it.
void h_unicode()
{
    // Writers give the code units above 0x7FFF as negative numbers or as they are.
    int32_t v = 0;
    const char* p = S->param_text;
    bool negative = *p == '-';
    for (p += negative; *p >= '0' && *p <= '9' && v <= 0xFFFF; p++) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    if (v < -32768 || v > 0xFFFF) return;
    uint16_t u = (uint16_t)v;
    S->uc_skip = 0;
    if (u >= 0xD800 && u < 0xDC00) {  // a character beyond the basic plane: its low half keeps one fallback
        S->uc_skip = G()->uc;
        fallback_kept();
        return;
    }
    if (u >= 0xDC00 && u < 0xE000) return;
    // U+F020 to U+F0FF are the bytes of a symbol font (LibreOffice writes Symbol's "a", its alpha,
    // as \u61537): the byte in the current font, as Word's own RTF has it.
    if (u >= 0xF020 && u <= 0xF0FF) {
        uint8_t b = (uint8_t)u;
        S->uc_skip = G()->uc;
        if (S->in_stylesheet) return;
        if (b >= 0x80) {
            select_text_code_page();
            if (S->symbol_font && emit_symbol_font_char(b)) return;
        }
        emit_char(b);
        return;
    }
    if (u == 0x2011) {  // the non-breaking hyphen, as \_ gives it
        S->uc_skip = G()->uc;
        if (!S->in_stylesheet) h_nbhyphen();
        return;
    }
    if (u < 0x80) {
        S->uc_skip = G()->uc;
        if (u >= 0x20 && !S->in_stylesheet) emit_char(u);
        return;
    }
    uint16_t n = neutral_of_unicode(u);
    if (n == 0x0020) {
        fallback_kept();
        return;
    }
    S->uc_skip = G()->uc;
    if (S->in_stylesheet) return;
    flush_pending_formats();
    open_pending_comment();
    emit_ext((uint8_t)(n & 0xFF), (uint8_t)(n >> 8));
}

// \binN: the next N bytes are data, whatever they hold; the end of the input inside them is damage.
void h_bin()
{
    uint32_t n = 0;
    for (const char* p = S->param_text; *p >= '0' && *p <= '9'; p++) n = n > 0x0FFFFFFFu ? n : n * 10 + (uint32_t)(*p - '0');
    if (G()->dest == DEST_PICTURE) S->pic[16] = S->param;
    // The byte after the word is current: a blank delimits the word, anything else is data.
    bool at_end = S->end_of_input && S->in_met_end;  // a zero byte is data here, not the end
    S->end_of_input = at_end;
    uint32_t start = input_tell() - (S->ch == ' ' || at_end ? 0u : 1u);
    uint32_t length = g_sv->file_length(g_cc->input);
    if ((at_end && n) || start + n > length || start + n < start) {
        fail(ST_BAD_FORMAT);
        return;
    }
    if (G()->dest == DEST_PICTURE && n) read_picture_binary(start, n);  // binary picture data
    input_seek(start + n);
    S->ch = 10;  // a line end, which the main loop passes over to the byte after the data
}
