// jwp_blockfile_import.cpp - import filter for the Japanese block file: the driver, and the page
// set-up, page number and header and footer slots read from the settings stream.
#include <string.h>

#include "jwp_blockfile_import.h"
#include "jwp_multifile_format.h"
#include "sjis_letters.h"
#include "token_records_page.h"
#include "token_records_text.h"
#include "tokens.h"

// Sets up the reader state for an import, turns the settings stream into page set-up tokens and
// runs the whole conversion. XlatDrvrInitFr registers the two callbacks; convert_document then has
// the streams extracted, places the figure cursor, sends the page set-up and starts the text walk,
// and finish_import gives everything back. The order matters, because the page set-up works out
// the margins, gutters and column pitch that the text walk uses for columns and tables. Settings
// are read by byte offset, and token records are built in the one data buffer of the host's token,
// so each must be emitted before the next is filled.
enum : uint16_t {
    BS_LENGTH = 2, BS_PAPER = 38, BS_MARGINS = 52, BS_CHARS = 60, BS_PAGENUM = 64, BS_FIRST_PAGE = 74, BS_DBCS = 80,
    BS_PAGENUM_TEXT = 82, BS_PAGENUM_TEXT_BYTES = 14, BS_SLOTS = 96, BS_SLOT_BYTES = 41, BS_SLOT_KINDS = 342,
    BS_GUTTERS = 380, BS_SLOT_UNUSED = 3,
};

static uint16_t sword(ConvControl* cc, uint32_t at) { return bf_word(cc, BF_SETTINGS, at); }

// Advances *n by one byte for a plain character and by four for an extended one, so a name's
// length counts bytes, not characters.
static void put_name_char(char* name, unsigned* n, const JwpNameChar& c)
{
    if (!c.set) {
        name[(*n)++] = (char)c.number;
        return;
    }
    name[(*n)++] = (char)EXT_CHAR_MARK;
    name[(*n)++] = (char)c.number;
    name[(*n)++] = (char)c.set;
    name[(*n)++] = (char)EXT_CHAR_MARK;
}

// A character of a settings text: a one-byte run or an extended character.
static void put_text_char(ConvControl* cc, uint16_t code)
{
    ccb_put_char(cc, sjis_char_in(cc, code));
}

static void put_page_number(ConvControl* cc)
{
    uint8_t* d = bf_data(cc);
    // The position code is the word at 68 plus 1 or plus 5, depending on the word at 66: a stored
    // 2 becomes 3 when that word is set and 7 when it is zero.
    d[0] = (uint8_t)(sword(cc, 66) ? sword(cc, 68) + 1 : sword(cc, 68) + 5);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
    bf_put_u16(d, sword(cc, BS_FIRST_PAGE));
    d[2] = sword(cc, 70) ? 128 : 0;
    ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    // The page-number text, cut to its field: '?' is the number.
    unsigned n = 0;
    // The bound on n leaves room for a whole four-byte extended character: the last one can start
    // at 25 and end at 28, inside the 30 bytes emitted. A double-byte character takes its second
    // byte through the ++i.
    for (unsigned i = 0; i < BS_PAGENUM_TEXT_BYTES && n + 4 < 30; i++) {
        uint8_t b = bf_byte(cc, BF_SETTINGS, BS_PAGENUM_TEXT + i);
        if (!b) break;
        if (b == '?') {
            d[n++] = 0x02;
        } else if (jwp_is_lead(b) && i + 1 < BS_PAGENUM_TEXT_BYTES) {
            uint16_t c = sjis_char_in(cc, (uint16_t)(b << 8 | bf_byte(cc, BF_SETTINGS, BS_PAGENUM_TEXT + ++i)));
            d[n++] = EXT_CHAR_MARK, d[n++] = ext_char_number(c), d[n++] = ext_char_set(c), d[n++] = EXT_CHAR_MARK;
        } else {
            d[n++] = b;
        }
    }
    ccb_emit_token(cc, TK_GROUP_SET, TK_SET_PAGENUM_STYLE, 30);
}

static void put_slot(ConvControl* cc, unsigned slot, uint8_t sub)
{
    BfReader* r = bf(cc);
    uint8_t* d = bf_data(cc);
    // Six kind words are followed by six alignment words, hence the 12: slot 2 has its kind at 346
    // and its alignment at 358.
    uint16_t kind = sword(cc, BS_SLOT_KINDS + 2 * slot), align = sword(cc, BS_SLOT_KINDS + 12 + 2 * slot);
    uint8_t occurrence = kind == 0 ? HF_ODD_PAGES : kind == 1 ? HF_EVEN_PAGES : HF_EVERY_PAGE;
    d[0] = occurrence;
    d[3] = r->dbcs;
    ccb_emit_token(cc, TK_GROUP_HF, sub, 8);
    if (align) {
        d[0] = align == 1 ? TAB_CENTER_MARGINS : TAB_FLUSH_RIGHT;
        ccb_emit_token(cc, TK_TAB, 0, 5);
    }
    // Slot texts lie end to end, 41 bytes each: slot 2 starts at 96 + 82 = 178, and the sixth ends
    // at 342, where the kind words begin.
    uint32_t at = BS_SLOTS + BS_SLOT_BYTES * slot;
    for (unsigned i = 0; i < BS_SLOT_BYTES && !status_low(r->head.status); i++) {
        uint8_t b = bf_byte(cc, BF_SETTINGS, at + i);
        if (!b) break;
        uint16_t c = b;
        if (jwp_is_lead(b)) {
            // A lead byte in the last place would take its second byte from the next slot, so the
            // text ends here.
            if (i + 1 >= BS_SLOT_BYTES) break;
            c = (uint16_t)(b << 8 | bf_byte(cc, BF_SETTINGS, at + ++i));
        }
        if (c < 0x20) continue;
        put_text_char(cc, c);
    }
    // The closing token repeats the opening one; its fields are filled again because the alignment
    // tab wrote over d[0].
    d[0] = occurrence;
    d[3] = r->dbcs;
    ccb_emit_token(cc, TK_GROUP_HF, sub, 8);
}

void bf_page_setup(ConvControl* cc)
{
    BfReader* r = bf(cc);
    uint8_t* d = bf_data(cc);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_START, 0);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    r->page_width = 9921, r->page_height = 14031;
    // The gutters are the last fields read, so anything under 384 bytes counts as no settings. The
    // page keeps the A4 size set above, in 1/1200 inch, and the initial codes opened above are
    // still closed before returning.
    if (bf_length(cc, BF_SETTINGS) < BS_GUTTERS + 4) {  // no settings: the text alone
        r->chars_per_line = 40;
        r->column_pitch = 180;
        ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
        return;
    }
    r->dbcs = bf_byte(cc, BF_SETTINGS, BS_DBCS);
    d[0] = r->dbcs;
    ccb_emit_token(cc, TK_GROUP_DBCS, TK_DBCS_SETTING, 1);
    r->gutter2 = bf_convert_units(sword(cc, BS_GUTTERS));
    r->gutter3 = bf_convert_units(sword(cc, BS_GUTTERS + 2));

    uint16_t paper = sword(cc, BS_PAPER);
    bool landscape = sword(cc, BS_PAPER + 2) != 0;
    r->page_height = bf_convert_units(sword(cc, BS_PAPER + 4));
    r->page_width = bf_convert_units(sword(cc, BS_PAPER + 6));
    PageSizeRecord* p = (PageSizeRecord*)d;
    // A paper code of 8 or more takes the name of entry 0; the size still comes from the settings.
    const JwpPaperName& name = k_jwp_paper_names[paper < 8 ? paper : 0];
    unsigned n = 0;
    for (unsigned i = 0; i < name.count; i++) put_name_char(p->paper_name, &n, name.chars[i]);
    if (landscape) {
        p->paper_name[n++] = ' ', p->paper_name[n++] = '-', p->paper_name[n++] = ' ';
        for (const auto& c : k_jwp_landscape_suffix) put_name_char(p->paper_name, &n, c);
        p->landscape = 1;
    }
    p->name_length = (uint8_t)n;
    p->height = r->page_height;
    p->width = r->page_width;
    p->paper_type = 1;
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof *p);

    r->left = bf_convert_units(sword(cc, BS_MARGINS));
    r->right = bf_convert_units(sword(cc, BS_MARGINS + 2));
    r->top = bf_convert_units(sword(cc, BS_MARGINS + 4));
    r->bottom = bf_convert_units(sword(cc, BS_MARGINS + 6));
    bf_put_u16(d, r->left);
    bf_put_u16(d + 2, r->right);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, 8);
    bf_put_u16(d, r->top);
    bf_put_u16(d + 2, r->bottom);
    ccb_emit_token(cc, TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 4);
    r->chars_per_line = sword(cc, BS_CHARS);
    r->lines_per_page = sword(cc, BS_CHARS + 2);
    int32_t width = (int32_t)r->page_width - r->left - r->right;
    // Margins wider than the page or a zero character count would give a negative width or a
    // division by zero, so both fall back to 180. A width of 9921 less two margins of 1000 over 40
    // characters gives 7921 / 40 = 198.
    r->column_pitch = (uint16_t)(r->chars_per_line && width > 0 ? width / r->chars_per_line : 180);
    if (sword(cc, BS_PAGENUM) == 0) put_page_number(cc);
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);

    // Slots 0..2 hold at most two headers, slots 3..5 at most two footers.
    for (unsigned group = 0; group < 2; group++) {
        // The letter follows the count of slots used, not the slot number: with slot 0 unused,
        // slots 1 and 2 become headers A and B. A third used slot in a group is dropped.
        unsigned made = 0;
        for (unsigned slot = 3 * group; slot < 3 * group + 3 && made < 2; slot++) {
            if (sword(cc, BS_SLOT_KINDS + 2 * slot) == BS_SLOT_UNUSED) continue;
            put_slot(cc, slot, (uint8_t)(group == 0 ? TK_HF_HEADER_A + made : TK_HF_FOOTER_A + made));
            made++;
        }
    }
}

static Status convert_document(ConvControl* cc)
{
    BfReader* r = bf(cc);
    Status st = bf_extract(cc);
    if (status_low(st)) return st;
    // The settings stream: its settings part, then the figure records.
    r->settings_length = bf_dword(cc, BF_SETTINGS, BS_LENGTH);
    // Each figure record is preceded by the text position it belongs to. With L = 400 the first
    // position is at 406 and its record at 410; 0xFFFFFFFF means no figure is due.
    r->figure_ptr = r->settings_length + 10;
    r->next_figure = r->figure_ptr <= bf_length(cc, BF_SETTINGS) ? bf_dword(cc, BF_SETTINGS, r->settings_length + 6)
                                                                  : 0xFFFFFFFFu;
    if (!r->settings_length) r->next_figure = 0xFFFFFFFFu;
    bf_page_setup(cc);
    bf_convert_text(cc);
    return r->head.status;
}

static Status finish_import(ConvControl* cc)
{
    BfReader* r = bf(cc);
    if (!r) return ST_OK;
    // The figure file, the stream buffer and the saved code page are all reached through the
    // state, so the state is released last.
    if (r->figures) cc->services->close_file(&r->figures);
    if (r->streams) cc->services->release((void**)&r->streams);
    cc->services->set_code_page(cc, (int16_t)r->saved_code_page, SIDE_IMPORT);
    cc->services->release(&cc->import_state);
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    Status st = cc->services->allocate(&cc->import_state, sizeof(BfReader));
    if (status_low(st)) return st;
    BfReader* r = bf(cc);
    r->head.data = cc->token->data;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    // The old code page must be saved before the switch to 932 (Shift-JIS), since finish_import
    // restores it from here.
    r->saved_code_page = cc->import_driver->code_page;
    cc->services->set_code_page(cc, 932, SIDE_IMPORT);
    return ST_OK;
}
