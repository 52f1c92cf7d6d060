// wordperfect6_export_settings.cpp - page and set tokens of wordperfect6_export: delayed page codes,
// margins, page-number position and style, page size and forms, the settings of group 211.
#include "token_records_def.h"
#include "wp6_charmap.h"
#include "wp6_export.h"

// Turns the current token in wx.tk into page, numbering and note-option functions written to
// st->current, and keeps in Wp6ExportState what later tokens need. wp6x_page_codes runs its
// functions between wp6x_begin_delayed and wp6x_end_delayed, which can divert them into a packet,
// while wp6x_settings and wp6x_note_options write directly. A value not yet known goes out as a
// placeholder that wp6x_add_fixup records by stream and position. wp6x_resolve_fixups patches
// these later, so the streams must still be open then. Most functions chain on a Status, so the
// first failure stops further writing. Token words are read low byte first.
static uint16_t word_at(unsigned off) { return (uint16_t)(wx.tk->data[off] | wx.tk->data[off + 1] << 8); }

// ---- delayed page codes -------------------------------------------------------------------------------

// Page codes that come when the page already has something on it take effect at the next page: they
// go into a sub-document packet that D1/21 names. A one-bit stack says which wrappers were opened.
Status wp6x_begin_delayed(uint16_t count, bool only_mid_page)
{
    Wp6ExportState* st = wx.st;
    // A wrapper opens only for a nonzero count, outside a style token's codes, a bare export and
    // the initial codes. With only_mid_page set, the top of a page also rules it out, because the
    // codes can apply there at once.
    bool wrap = count != 0 && (!only_mid_page || !(st->mode & WP6XM_TOP_OF_PAGE)) &&
                !(st->style_mode & WP6XS_IN_CODES) && !(st->mode & WP6XM_BARE) && !st->initial_open &&
                st->delayed_depth < 8 * sizeof st->delayed_bits;
    uint8_t depth = st->delayed_depth;
    if (depth >= 8 * sizeof st->delayed_bits) return ST_TOO_DEEP;
    // The level is taken and its bit cleared even when no wrapper opens, so that a matching
    // wp6x_end_delayed always has a level to drop. The bit alone tells it whether there is a
    // packet to close.
    st->delayed_bits = (uint16_t)(st->delayed_bits & ~(1u << depth));
    st->delayed_depth = (uint8_t)(depth + 1);
    if (!wrap) return ST_OK;
    // The function is written before its packet exists, so the id is predicted as the next packet
    // number: with packet_count 7 it names packet 8. Nothing may begin another packet between this
    // line and wp6x_begin_packet, or the function would name the wrong one.
    wp6x_push_id((uint16_t)(st->packet_count + 1));
    Status s = wp6x_begin_function(WP6_PAGE, 21, 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(count);
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK) s = wp6x_begin_packet(6, WP6_PK_SUBDOC, 1);
    if (s != ST_OK) return s;
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_dword(10);
    // Remembers where the size dword stands. It goes out as 0 because the length of the delayed
    // codes is known only when wp6x_end_delayed runs.
    st->delayed_at[depth] = wp6x_tell(st->current);
    if (s == ST_OK) s = wp6x_dword(0);
    st->delayed_bits = (uint16_t)(st->delayed_bits | 1u << depth);
    return s;
}

Status wp6x_end_delayed()
{
    Wp6ExportState* st = wx.st;
    if (st->delayed_depth == 0) return ST_OK;
    uint8_t depth = --st->delayed_depth;
    if (!(st->delayed_bits & (1u << depth))) return ST_OK;
    st->delayed_bits = (uint16_t)(st->delayed_bits & ~(1u << depth));
    // The size counts what follows the 4-byte size field itself: with the field at 106 and the
    // stream now at 150, it is 150 - 106 - 4 = 40. It is patched as two words, low word first, and
    // must be taken before the packet is ended.
    uint32_t at = st->delayed_at[depth], size = wp6x_tell(st->current) - at - 4;
    Status s = wp6x_poke_word(st->current, at, (uint16_t)size);
    if (s == ST_OK) s = wp6x_poke_word(st->current, at + 2, (uint16_t)(size >> 16));
    // The packet is ended even if a patch failed, so that the open-packet state stays balanced;
    // the earlier error is still the one returned.
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// ---- page codes ---------------------------------------------------------------------------------------

// The attributes and colour that a page-number or line-number function prints with.
static Status print_font_tail()
{
    // Both callers put this tail after the font packet and size: four zeros, the wanted attribute
    // bits, three colour bytes and a byte 100. A change here alters the D1/3 and the
    // line-numbering function alike.
    Wp6ExportState* st = wx.st;
    Status s = wp6x_zeros(4);
    if (s == ST_OK) s = wp6x_dword(st->wanted);
    for (int i = 0; i < 3 && s == ST_OK; ++i) s = wp6x_byte(st->colour[i]);
    if (s == ST_OK) s = wp6x_byte(100);
    return s;
}

static Status page_number_position()
{
    Wp6ExportState* st = wx.st;
    // The function refers to the current font packet, so the packet's use count goes up and its id
    // is pushed before the function begins. A font size of 0 means none has been set, and 600 is
    // written in its place.
    wp6x_add_use(st->font_packet, 1);
    wp6x_push_id(st->font_packet);
    Status s = wp6x_begin_function(WP6_PAGE, 3, 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_word(st->font_packet);
    if (s == ST_OK) s = wp6x_word(st->font_size ? st->font_size : 600);
    if (s == ST_OK) s = wp6x_byte(wx.tk->data[0]);
    if (s == ST_OK) s = print_font_tail();
    if (s == ST_OK) s = wp6x_word(0);
    return s == ST_OK ? wp6x_end_function() : s;
}

// D1/15: the orientation byte and the binding offset (a fix-up fills it when 252/6 comes later).
static Status paper_orientation(uint16_t w, uint16_t h, uint8_t form)
{
    Wp6ExportState* st = wx.st;
    bool rotated = (form & FORM_ROTATED) != 0;
    Status s = wp6x_begin_function(WP6_PAGE, 15, 0);
    // The byte is 2 when the sheet's shape and the rotated flag disagree with an upright page:
    // narrower than high but rotated, or wider than high and not rotated. Width 10200 by height
    // 13200 gives 0 unrotated and 2 rotated; a square sheet gives 0 either way.
    if (s == ST_OK) s = wp6x_byte(((w < h && rotated) || (h < w && !rotated)) ? 2 : 0);
    // The fix-up must be registered before the word is written: with delta 0 it records the
    // current position, which is where the placeholder word is about to go.
    if (s == ST_OK && !st->have_binding) s = wp6x_add_fixup(8, 0);
    if (s == ST_OK) s = wp6x_word(st->have_binding ? (uint16_t)(st->binding[6] | st->binding[7] << 8) : 0);
    return s == ST_OK ? wp6x_end_function() : s;
}

// D1/18: a labels form; the restore form puts the left margin back and clears the adjustments.
static Status form_function(const PageSizeRecord* r, uint16_t w, uint16_t h, bool restore)
{
    Wp6ExportState* st = wx.st;
    Status s = wp6x_begin_function(WP6_PAGE, 18, 0);
    if (s == ST_OK) s = wp6x_word(w);
    if (s == ST_OK) s = wp6x_word(h);
    if (s == ST_OK) s = wp6x_byte(restore ? 0 : r->carried_51);
    if (s == ST_OK) s = wp6x_byte(restore ? 0 : r->carried_52);
    for (int i = 0; i < 8 && s == ST_OK; ++i) s = wp6x_word(restore ? 0 : r->adjust[i]);
    // The margin sits between the eighth and ninth adjustments, which is why the array is written
    // in two loops. A labels form carries the current left margin; the restore carries the one
    // saved when the form began.
    if (s == ST_OK) s = wp6x_word(restore ? st->form_margin : st->left_margin);
    for (int i = 8; i < 10 && s == ST_OK; ++i) s = wp6x_word(restore ? 0 : r->adjust[i]);
    if (s == ST_OK) {
        const uint8_t* name = restore ? (const uint8_t*)"" : (const uint8_t*)r->paper_name;
        s = wp6x_text(name, restore ? 0 : r->name_length, 37, 37, false, false);
    }
    // The form state changes only once the fields have been written. form_margin saved here is
    // what a later restore puts back, so it has to be taken while left_margin still holds the
    // value written above.
    if (s == ST_OK) {
        if (restore) {
            st->form_active = false;
        } else {
            st->form_active = true;
            st->form_margin = st->left_margin;
        }
    }
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status page_size()
{
    Wp6ExportState* st = wx.st;
    PageSizeRecord r;
    __builtin_memcpy(&r, wx.tk->data, sizeof r);
    // A height or width with its top bit set is held to 0x7FFF, the largest value that leaves that
    // bit clear.
    uint16_t h = (r.height & 0x8000) ? 0x7FFF : r.height, w = (r.width & 0x8000) ? 0x7FFF : r.width;
    // At width 11400 heights from 4800 to 4956 are all written as 4950, so 4800 and 4956 give the
    // same form. The change comes before the orientation, size and labels functions, which
    // therefore agree on the height.
    if (w == 11400 && h >= 4800 && h <= 4956) h = 4950;
    // These two flags keep wp6x_finish_page_codes from adding its own orientation function for a
    // binding offset, since this token writes one itself.
    if (st->initial_open) st->page_size_given = true;
    st->page_size_written = true;
    Status s = ST_OK;
    // A labels form still in force is cancelled before the new size when the new form is not
    // labels. A new labels form is written after the size instead, at the end of this method.
    if (st->form_active && !(r.form_flags & FORM_LABELS)) s = form_function(&r, w, h, true);
    if (s == ST_OK) s = paper_orientation(w, h, r.form_flags);
    if (s == ST_OK)
        s = wp6x_byte_function(WP6_PAGE, 19,
                             (uint8_t)(((r.form_flags & FORM_ROTATED) ? 2 : 0) | ((r.form_flags & FORM_PAPER_FLAG) ? 1 : 0)));
    if (s == ST_OK) s = wp6x_begin_function(WP6_PAGE, 17, 0);
    if (s == ST_OK) s = wp6x_zeros(3);
    if (s == ST_OK) s = wp6x_word(h);
    if (s == ST_OK) s = wp6x_word(w);
    if (s == ST_OK) s = wp6x_byte(r.paper_type);
    if (s == ST_OK) s = wp6x_byte(r.landscape);
    // The length is held below the field size and then trailing zero bytes are dropped. A
    // name_length of 8 whose last three bytes are zero becomes 5, and the length byte written is
    // 6; an empty name writes 0, not 1.
    uint8_t n = r.name_length < sizeof r.paper_name ? r.name_length : (uint8_t)(sizeof r.paper_name - 1);
    while (n && !r.paper_name[n - 1]) --n;
    if (s == ST_OK) s = wp6x_byte(n ? (uint8_t)(n + 1) : 0);
    if (s == ST_OK) s = wp6x_text((const uint8_t*)r.paper_name, n, 36, 36, false, false);
    if (s == ST_OK) s = wp6x_end_function();
    if (s == ST_OK && (r.form_flags & FORM_LABELS)) s = form_function(&r, w, h, false);
    return s;
}

// The delayed page codes of group 208.
Status wp6x_page_codes(uint8_t sub)
{
    const uint8_t* d = wx.tk->data;
    // With count 1 and only_mid_page set, codes at the top of a page go straight to the stream and
    // others into a packet. The matching end below runs even when a code fails, so the level is
    // given back.
    Status s = wp6x_begin_delayed(1, true);
    if (s != ST_OK) return s;
    switch (sub) {
    case TK_PAGEFMT_TB_MARGINS:
        wx.st->top_margin = word_at(0);
        wx.st->top_margin_set = true;
        s = wp6x_word_function(WP6_PAGE, 0, word_at(0));
        if (s == ST_OK) s = wp6x_word_function(WP6_PAGE, 1, word_at(2));
        break;
    case TK_PAGEFMT_SUPPRESS: s = wp6x_byte_function(WP6_PAGE, 2, (uint8_t)(d[0] & 0x3F)); break;
    case TK_PAGEFMT_PAGENUM_POS: s = page_number_position(); break;
    case TK_PAGEFMT_PAGE_SIZE: s = page_size(); break;
    default: break;
    }
    Status e = wp6x_end_delayed();
    return s == ST_OK ? e : s;
}

// At the end, into the initial codes: the default justification (full, as token 129 writes it)
// unless the source's initial codes gave one or the input is a fragment, and the orientation
// function for a binding offset without a page size.
Status wp6x_finish_page_codes(HostFile** into)
{
    Wp6ExportState* st = wx.st;
    if (st->mode & WP6XM_BARE) return ST_OK;
    uint16_t gutter = (uint16_t)(st->binding[6] | st->binding[7] << 8);
    bool justify = !st->justify_given && !(wx.cc->import_driver && (wx.cc->import_driver->driver_flags & DRV_FRAGMENT));
    bool binding = st->have_binding && gutter != 0 && !st->page_size_given && !st->page_size_written;
    if (!justify && !binding) return ST_OK;
    // The stream is opened only when there is something to put in it, so *into stays as the caller
    // left it otherwise. The writers go to st->current, which is pointed at the new stream for the
    // moment and put back even after a failure.
    Status s = wp6x_open_temp(into);
    if (s != ST_OK) return s;
    HostFile* saved = st->current;
    st->current = *into;
    if (justify) s = wp6x_byte_function(WP6_PARAGRAPH, 5, 1);
    if (s == ST_OK && binding) {
        s = wp6x_begin_function(WP6_PAGE, 15, 0);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_word(gutter);
        if (s == ST_OK) s = wp6x_end_function();
    }
    st->current = saved;
    return s;
}

// ---- group 211 ----------------------------------------------------------------------------------------

static Status number_set(uint8_t sub, uint16_t number)
{
    Status s = wp6x_begin_function(WP6_NUMBER_SET, sub, 0);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(number);
    return s == ST_OK ? wp6x_end_function() : s;
}

// A new footnote or endnote number (D8/7, D8/8) holds one byte 0 and the number, as documents
// have it.
static Status note_number_set(uint8_t sub, uint16_t number)
{
    Status s = wp6x_begin_function(WP6_NUMBER_SET, sub, 0);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(number);
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status page_number()
{
    // Indexed by the low two bits of the token's third byte. If they are 0 but the number has its
    // top bit set, index 1 is used: 0x8003 with bits 0 writes method 3 and then the number 3,
    // since the top bit is masked off before number_set.
    static const uint8_t METHOD[4] = {0, 3, 0, 4};
    uint16_t number = word_at(0);
    uint8_t k = wx.tk->data[2] & 3;
    if (k == 0 && (number & 0x8000)) k = 1;
    Status s = wp6x_begin_function(WP6_NUMBER_METHOD, 2, 0);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_byte(METHOD[k]);
    if (s == ST_OK) s = wp6x_end_function();
    return s == ST_OK ? number_set(2, (uint16_t)(number & 0x7FFF)) : s;
}

static Status line_numbering()
{
    const LineNumberingRecord* r = (const LineNumberingRecord*)wx.tk->data;
    uint8_t f = r->flags, interval = (uint8_t)(f & LINENUM_INTERVAL_MASK);
    uint16_t start = r->start;
    Status s = number_set(9, start);
    if (s != ST_OK) return s;
    // Flag 0x40 works in reverse: its absence sets bit 4. Flags 0x80 and 0x40 together give mode
    // 1, while 0x20 alone gives 2 + 4 = 6.
    uint8_t mode = (uint8_t)(((f & 0x20) ? 2 : 0) | ((f & 0x80) ? 1 : 0) | ((f & 0x40) ? 0 : 4));
    // The start is rounded up to a multiple of the interval: start 7 with interval 5 gives 5 * (11
    // / 5) = 10, and start 10 stays 10. The test for a nonzero interval also guards the division.
    uint16_t first = (f & 0x80) && interval ? (uint16_t)(interval * ((start + interval - 1) / interval)) : 0;
    Wp6ExportState* st = wx.st;
    wp6x_add_use(st->font_packet, 1);
    wp6x_push_id(st->font_packet);
    s = wp6x_begin_function(WP6_PARAGRAPH, 18, 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_word(st->font_packet);
    if (s == ST_OK) s = wp6x_word(st->font_size ? st->font_size : 600);
    if (s == ST_OK) s = wp6x_byte(mode);
    if (s == ST_OK) s = wp6x_word(r->position);
    if (s == ST_OK) s = wp6x_word(first);
    if (s == ST_OK) s = wp6x_byte(interval);
    if (s == ST_OK) s = print_font_tail();
    return s == ST_OK ? wp6x_end_function() : s;
}

// 211/18: the template in a packet (type 98) that D1/24 names; the page number is 0xF920.
static Status page_number_style()
{
    Wp6ExportState* st = wx.st;
    if (st->mode & WP6XM_BARE) return ST_OK;
    const uint8_t* t = wx.tk->data;
    Status s = wp6x_begin_packet(0, WP6_PK_PAGE_STYLE, 1);
    if (s != ST_OK) return s;
    // The id is read while the packet is open, because the function that names it is written after
    // wp6x_end_packet.
    uint16_t id = wp6x_current_packet();
    // The template ends at a zero byte or at the end of the record. The bytes 'P', 2, 0 become the
    // words 0x0050 and 0xF920, followed by the closing zero word.
    for (unsigned i = 0; i < sizeof(PageNumStyleRecord) && t[i] && s == ST_OK; ++i) {
        if (t[i] == 2) {
            s = wp6x_word(0xF920);
        } else if (t[i] == 0xC0 && i + 2 < sizeof(PageNumStyleRecord)) {
            uint16_t out[2];
            unsigned n = wp6x_unmap_char(t[i + 2], t[i + 1], out);
            for (unsigned k = 0; k < n && s == ST_OK; ++k) s = wp6x_word(out[k]);
            // Skips the rest of a 0xC0 sequence, with the loop's own ++i taking the last step. A
            // sequence without its closing 0xC0 is one byte shorter, so the byte after it is still
            // read as text.
            i += (i + 3 < sizeof(PageNumStyleRecord) && t[i + 3] == 0xC0) ? 3 : 2;
        } else {
            s = wp6x_word(t[i]);
        }
    }
    if (s == ST_OK) s = wp6x_word(0);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    wp6x_push_id(id);
    return wp6x_empty_function(WP6_PAGE, 24, 0x80);
}

static Status two_words(uint8_t sub)
{
    Status s = wp6x_begin_function(WP6_CHARACTER, sub, 0);
    if (s == ST_OK) s = wp6x_word(word_at(0));
    if (s == ST_OK) s = wp6x_word(word_at(2));
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_settings(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    Status s = ST_OK;
    switch (sub) {
    case TK_SET_ALIGN_CHAR: {  // the decimal-alignment and thousands characters
        uint16_t out[2], chars[2];
        for (int i = 0; i < 2; ++i) {
            uint16_t c = word_at(2u * i);
            // wp6x_unmap_char returns how many words it stored; on 0 the source value is kept as
            // it is. The high byte is passed first and the low byte second, the same order as in
            // page_number_style.
            chars[i] = wp6x_unmap_char((uint8_t)(c >> 8), (uint8_t)c, out) ? out[0] : c;
        }
        st->decimal_char = chars[0];
        st->format_now.thousands = chars[1];
        s = wp6x_word_function(WP6_CHARACTER, 0, chars[0]);
        return s == ST_OK ? wp6x_word_function(WP6_CHARACTER, 1, chars[1]) : s;
    }
    case TK_SET_UNDERLINE_MODE:
        s = wp6x_byte_function(WP6_CHARACTER, 2, (uint8_t)(d[0] & 1));
        return s == ST_OK ? wp6x_byte_function(WP6_CHARACTER, 3, (uint8_t)((d[0] >> 1) & 1)) : s;
    case TK_SET_FOOTNOTE_NUMBER:
    case TK_SET_ENDNOTE_NUMBER:
        // The number written is one above the token's: 4 in the token gives 5.
        return note_number_set(sub == TK_SET_FOOTNOTE_NUMBER ? 7 : 8, (uint16_t)(word_at(0) + 1));
    case TK_SET_PAGE_NUMBER: return page_number();
    case TK_SET_LINE_NUMBERING: return line_numbering();
    case TK_SET_ADVANCE:
        // Bit 1 of the first byte selects the function, 4 or 5, and bit 0 is written as its byte.
        // The distance word starts at offset 1, so it is not aligned.
        s = wp6x_begin_function(WP6_CHARACTER, (d[0] & 2) ? 4 : 5, 0);
        if (s == ST_OK) s = wp6x_byte((uint8_t)(d[0] & 1));
        if (s == ST_OK) s = wp6x_word(word_at(1));
        return s == ST_OK ? wp6x_end_function() : s;
    case TK_SET_FORCE_PAGE: return wp6x_byte_function(WP6_PARAGRAPH, 19, d[0]);
    case TK_SET_SUB8:
        if (d[0] && !(st->style_mode & WP6XS_IN_DEFINITION)) st->doc_flag = true;
        return ST_OK;
    case TK_SET_SPACING: return two_words(35);
    case TK_SET_JUSTIFY_LIMITS: return two_words(36);
    case TK_SET_LANGUAGE: {
        uint8_t a = d[0], b = d[1];
        // The language code TK is written as TR. The first letter goes in the low byte, so the
        // word for TR is 0x5254.
        if (a == 'T' && b == 'K') b = 'R';
        st->language = (uint16_t)(a | b << 8);
        return wp6x_word_function(WP6_CHARACTER, 28, st->language);
    }
    case TK_SET_PAGENUM_STYLE: return page_number_style();
    default:
        if (sub >= TK_SET_FIGURE_NUMBER && sub <= TK_SET_EQUATION_NUMBER)
            return wp6x_box_counter_set((uint8_t)(sub - TK_SET_FIGURE_NUMBER));
        return ST_OK;
    }
}

// ---- fix-ups -------------------------------------------------------------------------------------------

// Stream slots a fix-up names: 0 the output, 1 the body, 2 the initial codes, 3.. the level streams.
static HostFile* slot_stream(uint8_t slot)
{
    Wp6ExportState* st = wx.st;
    if (slot == 0) return wx.cc->output;
    if (slot == 1) return st->body;
    if (slot == 2) return st->initial;
    return slot - 3u < WP6X_LEVELS ? st->levels[slot - 3] : nullptr;
}

static uint8_t current_slot()
{
    Wp6ExportState* st = wx.st;
    // Returns the lowest slot whose stream is the current one, or 0xFF when none matches.
    // wp6x_add_fixup then records nothing and still returns ST_OK, so that placeholder keeps the
    // value it was written with.
    for (uint8_t i = 0; i < 3 + WP6X_LEVELS; ++i)
        if (slot_stream(i) == st->current) return i;
    return 0xFF;
}

Status wp6x_add_fixup(uint8_t kind, int delta)
{
    Wp6ExportState* st = wx.st;
    uint8_t slot = current_slot();
    if (slot == 0xFF) return ST_OK;
    Status s = wp6x_open_temp(&st->fixups);
    if (s != ST_OK) return s;
    // delta moves the recorded position relative to the end of what has been written, so 0 means
    // the next word to be written. The record is nine bytes with the position in the last four,
    // low byte first; wp6x_resolve_fixups reads it back by the same offsets, so the two must
    // change together.
    uint32_t at = (uint32_t)((int32_t)wp6x_tell(st->current) + delta);
    uint8_t rec[9] = {kind, slot, 0, 0, 0, (uint8_t)at, (uint8_t)(at >> 8), (uint8_t)(at >> 16), (uint8_t)(at >> 24)};
    return wp6x_put(st->fixups, rec, sizeof rec);
}

// The id a fix-up's placeholder receives: kind 1 the initial-codes style (the source's initial
// codes, written now with the document defaults; 0 when the source gave none), kinds 2..6 the
// caption counter definition of box kind 0..4, kind 7 the line style of slot 0, kind 8 the binding.
// A packet written for the first reference counts it; later references raise its use count.
static Status fixup_value(uint8_t kind, uint16_t* value)
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    *value = 0;
    if (kind == 1) {
        // Initial codes that hold nothing make no initial-codes style: the source had none.
        if (!st->initial_captured || !st->initial || wx.sv->file_length(st->initial) == 0) return ST_OK;
        // An earlier kind 1 fix-up, or anything else that wrote the '!' style, left its id here,
        // so the packet is reused with one more use instead of being written twice.
        if (st->system_styles['!']) {
            *value = st->system_styles['!'];
            wp6x_add_use(*value, 1);
            return ST_OK;
        }
        HostFile* saved = st->current;
        st->current = st->body ? st->body : wx.cc->output;
        s = wp6x_initial_style(st->initial, value);
        wx.st->current = saved;
    } else if (kind >= 2 && kind <= 6) {
        // Taken before the call, because the call may itself write the definition and fill in the
        // id. Asked afterwards, a first reference would look like a later one and be counted
        // twice.
        bool existed = st->counter_ids[kind - 2] != 0;
        s = wp6x_counter_definition((uint8_t)(kind - 2), value);
        if (s == ST_OK && existed) wp6x_add_use(*value, 1);
    } else if (kind == 7) {
        bool existed = st->slot_ids[0] != 0;
        if (!existed && st->slots[0].width == 0) st->slots[0] = Wp6LineSlot{100, 16, 0, 0, 0};
        s = wp6x_line_style(0, value);
        if (s == ST_OK && existed) wp6x_add_use(*value, 1);
    } else if (kind == 8) {
        *value = (uint16_t)(st->binding[6] | st->binding[7] << 8);
    }
    return s;
}

// Fills every registered placeholder; the stream is read until a read fails (its normal end). The
// packets written on the way go to the level streams, not to the fix-up stream's position.
Status wp6x_resolve_fixups()
{
    Wp6ExportState* st = wx.st;
    if (!st->fixups) return ST_OK;
    Status s = status_low(wx.sv->flush_file(st->fixups));
    // The initial-codes style (kind 1) copies the initial-codes stream: the placeholders of the
    // other kinds, some of which may lie in that stream, are filled first.
    for (int pass = 0; pass < 2 && s == ST_OK; ++pass) {
        s = status_low(wx.sv->seek(st->fixups, 0, FILE_REWIND_TEMP));
        for (;;) {
            uint8_t rec[9];
            uint16_t got = 0;
            // A failed or short read ends the pass without becoming an error of the export, as
            // this is how the end of the records shows itself.
            if (s != ST_OK || status_low(wx.sv->read_block(st->fixups, rec, sizeof rec, &got)) != ST_OK || got != sizeof rec)
                break;
            if ((rec[0] == 1) != (pass == 1)) continue;
            uint32_t at = (uint32_t)rec[5] | (uint32_t)rec[6] << 8 | (uint32_t)rec[7] << 16 | (uint32_t)rec[8] << 24;
            uint16_t value = 0;
            s = fixup_value(rec[0], &value);
            st = wx.st;
            HostFile* f = slot_stream(rec[1]);
            // A value of 0 leaves the placeholder as it was first written. The stream is looked up
            // by slot only after fixup_value, which may have written packets in the meantime.
            if (s == ST_OK && f && value) s = wp6x_poke_word(f, at, value);
        }
    }
    wx.sv->close_file(&st->fixups);
    return s;
}

// ---- note options -------------------------------------------------------------------------------------

// 210/3, 210/4: what changed since the last options of the kind: the footnote flags (restart,
// continued message, place, separator line), the spacing and keep-together words, the numbering.
Status wp6x_note_options(uint8_t which)
{
    Wp6ExportState* st = wx.st;
    NoteOptions now, was;
    __builtin_memcpy(&now, wx.tk->data, sizeof now);
    // The defaults are stored as if they were an earlier token, so the first real one is compared
    // in the same way and writes only what differs from them. A first footnote token with
    // space_between 200 writes no spacing function.
    if (!st->note_options_given[which]) {
        // What a reader takes when the document says nothing: footnotes at the bottom of the page
        // under a short separator line, 1/6 inch apart, half an inch kept together.
        NoteOptions d = NoteOptions();
        d.flags = which == 0 ? (uint8_t)(NOTE_OPT_AT_BOTTOM | NOTE_OPT_SEPARATOR_SHORT) : 0;
        d.space_between = 200;
        d.keep_together = 600;
        __builtin_memcpy(st->note_options[which], &d, sizeof d);
        st->note_options_given[which] = true;
    }
    __builtin_memcpy(&was, st->note_options[which], sizeof was);
    Status s = ST_OK;
    // The exclusive or leaves a 1 at each flag that differs: 0x30 now against 0x20 before gives
    // 0x10, so of the flag functions only D1/13 is written. That one carries the flag inverted, 0
    // when it is set.
    uint8_t changed = (uint8_t)(now.flags ^ was.flags);
    if (which == 0) {
        if (changed & 0x04) s = wp6x_byte_function(WP6_PAGE, 11, (uint8_t)((now.flags >> 2) & 1));
        if (s == ST_OK && (changed & 0x08)) s = wp6x_byte_function(WP6_PAGE, 12, (uint8_t)((now.flags >> 3) & 1));
        if (s == ST_OK && (changed & 0x10)) s = wp6x_byte_function(WP6_PAGE, 13, (now.flags & 0x10) ? 0 : 1);
        if (s == ST_OK && (changed & 0x60)) {
            // The two separator bits give 0 to 3. A nonzero value is written less one, with
            // spacing 192; 0 means no line and writes byte 0 with spacing 200 and line id 0.
            uint8_t v = (uint8_t)((now.flags >> 5) & 3);
            uint16_t line = 0;
            if (v && !(st->mode & WP6XM_BARE)) {
                // The line style is made once and its id kept in separator_line, so later
                // separator functions share it, each adding a use. Slot 0 must have a width before
                // it is turned into a style, hence the reset.
                if (!st->separator_line) {
                    if (st->slots[0].width == 0) wp6x_reset_line_slots();
                    s = wp6x_line_style(0, &st->separator_line);
                }
                line = st->separator_line;
                wp6x_add_use(line, 1);
            }
            uint16_t w = v ? 192 : 200;
            wp6x_push_id(line);
            if (s == ST_OK) s = wp6x_begin_function(WP6_PAGE, 14, 0x80);
            if (s == ST_OK) s = wp6x_word(w);
            if (s == ST_OK) s = wp6x_word(w);
            if (s == ST_OK) s = wp6x_byte(v ? (uint8_t)(v - 1) : 0);
            if (s == ST_OK) s = wp6x_word(2400);
            if (s == ST_OK) s = wp6x_word(0);
            if (s == ST_OK) s = wp6x_end_function();
        }
    }
    if (s == ST_OK && now.space_between != was.space_between)
        s = wp6x_word_function(WP6_PAGE, (uint8_t)(7 + which), now.space_between);
    if (s == ST_OK && now.keep_together != was.keep_together)
        s = wp6x_word_function(WP6_PAGE, (uint8_t)(9 + which), now.keep_together);
    uint8_t kind = now.flags & 3, old = was.flags & 3;
    bool chars = now.mark_count != was.mark_count;
    for (unsigned i = 0; i < 5; ++i) chars = chars || now.numbering_chars[i] != was.numbering_chars[i];
    // The numbering is written when the kind changes; a change in the characters matters only for
    // kind 1, the one that lists them. That list is method 5: up to five characters, stopping at
    // the first zero, then a zero word to end it.
    if (s == ST_OK && (kind != old || (kind == 1 && chars))) {
        uint8_t method = kind == 1 ? 5 : kind == 2 ? 1 : 0;
        s = wp6x_begin_function(WP6_NUMBER_METHOD, (uint8_t)(7 + which), 0);
        if (s == ST_OK) s = wp6x_byte(0);
        if (s == ST_OK) s = wp6x_byte(method);
        for (unsigned i = 0; method == 5 && i < 5 && now.numbering_chars[i] && s == ST_OK; ++i) {
            uint16_t c = now.numbering_chars[i], out[2];
            s = wp6x_word(wp6x_unmap_char((uint8_t)(c >> 8), (uint8_t)c, out) ? out[0] : c);
        }
        if (s == ST_OK && method == 5) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_end_function();
    }
    // The new options become the base for the next comparison only after everything was written.
    // After a failure the old ones stay, and the same differences would be found again.
    if (s == ST_OK) __builtin_memcpy(st->note_options[which], &now, sizeof now);
    return s;
}
