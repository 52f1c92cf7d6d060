// wordperfect6_export_format.cpp - format records: the settings a header, footer, note or box text
// starts with, kept per kind, and the functions that set them where they differ from the text
// around the sub-document.
#include "token_records_page.h"
#include "wp6_export.h"

// The current settings: the font fields and attributes of the state, the rest kept alongside.
static void current(Wp6FormatRecord* r)
{
    Wp6ExportState* st = wx.st;
    *r = st->format_now;
    r->font_packet = st->font_packet;
    r->font_size = st->font_size;
    r->serif = st->font_flag_serif;
    r->decimal = st->decimal_char ? st->decimal_char : (uint16_t)'.';
    r->wanted = st->wanted;
}

void wp6x_format_reset()
{
    Wp6FormatRecord* n = &wx.st->format_now;
    *n = Wp6FormatRecord();
    n->hyph_zone[0] = 10, n->hyph_zone[1] = 4;
    n->thousands = ',';
}

void wp6x_format_init()
{
    Wp6ExportState* st = wx.st;
    wp6x_format_reset();
    for (unsigned i = 0; i < WP6X_FMT_RECORDS; ++i) current(&st->format_records[i]);
}

// The current settings into a record; a box's or a note's record starts without the paragraph-margin
// adjustments of the text around it.
static void take(uint8_t which)
{
    Wp6FormatRecord* r = &wx.st->format_records[which];
    current(r);
    if (which < WP6X_FMT_HF) r->adjust[0] = r->adjust[1] = 0;
}

void wp6x_take_format_record(uint8_t which)
{
    if (which >= WP6X_FMT_RECORDS) return;
    take(which);
    wx.st->format_taken[which] = true;
}

void wp6x_format_initial_codes_end()
{
    Wp6ExportState* st = wx.st;
    for (uint8_t i = 0; i < WP6X_FMT_RECORDS; ++i)
        if (!st->format_taken[i]) take(i);
}

void wp6x_format_save(Wp6FormatRecord* into) { *into = wx.st->format_now; }

void wp6x_format_restore(const Wp6FormatRecord* from)
{
    wx.st->format_now = *from;
    wx.st->decimal_char = from->decimal;
}

// D3/4: a tab set, kinds 4 and above written 12 higher.
Status wp6x_tab_set_function(const TabSetRecord* t)
{
    unsigned n = 0;
    while (n < TABSET_STOPS && t->pos[n] != TABSET_NO_STOP) ++n;
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 4, 0);
    if (s == ST_OK) s = wp6x_byte(t->base == TABSET_ABSOLUTE ? 0 : 1);
    if (s == ST_OK) s = wp6x_word(t->base);
    if (s == ST_OK) s = wp6x_byte((uint8_t)n);
    for (unsigned i = 0; i < n && s == ST_OK; ++i) {
        uint8_t k = (uint8_t)(tabset_stop_kind(t, i) & 7);
        s = wp6x_byte((k & 4) ? (uint8_t)(k + 12) : k);
        if (s == ST_OK) s = wp6x_word(t->pos[i]);
    }
    return s == ST_OK ? wp6x_end_function() : s;
}

Status wp6x_apply_format_record(uint8_t which, bool skip)
{
    Wp6ExportState* st = wx.st;
    if (which >= WP6X_FMT_RECORDS || (st->mode & WP6XM_BARE)) return ST_OK;
    Wp6FormatRecord r = st->format_records[which], now;
    current(&now);
    Status s = ST_OK;
    if (r.font_packet && (r.font_packet != now.font_packet || r.font_size != now.font_size))
        s = wp6x_font_by_id(r.font_packet, r.font_size, r.serif);
    st = wx.st;
    // The adjustments are set as they are in the record (the function sets, it does not add).
    for (uint8_t i = 0; i < 2 && s == ST_OK; ++i) {
        if (r.adjust[i] == now.adjust[i]) continue;
        s = wp6x_word_function(WP6_PARAGRAPH, (uint8_t)(12 + i), (uint16_t)r.adjust[i]);
        st->format_now.adjust[i] = r.adjust[i];
    }
    if (!skip) {
        Wp6FormatRecord* n = &st->format_now;
        if (s == ST_OK && (r.hyph_zone[0] != now.hyph_zone[0] || r.hyph_zone[1] != now.hyph_zone[1])) {
            s = wp6x_byte_function(WP6_PARAGRAPH, 2, r.hyph_zone[0]);
            if (s == ST_OK) s = wp6x_byte_function(WP6_PARAGRAPH, 3, r.hyph_zone[1]);
            n->hyph_zone[0] = r.hyph_zone[0], n->hyph_zone[1] = r.hyph_zone[1];
        }
        if (s == ST_OK && r.hyphenation != now.hyphenation) {
            s = wp6x_byte_function(WP6_PARAGRAPH, 6, r.hyphenation ? 1 : 0);
            n->hyphenation = r.hyphenation;
        }
        if (s == ST_OK && r.tabs_set && (!now.tabs_set || __builtin_memcmp(r.tabs, now.tabs, sizeof r.tabs) != 0)) {
            TabSetRecord t;
            __builtin_memcpy(&t, r.tabs, sizeof t);
            s = wp6x_tab_set_function(&t);
            __builtin_memcpy(n->tabs, r.tabs, sizeof r.tabs);
            n->tabs_set = true;
        }
        if (s == ST_OK && (r.decimal != now.decimal || r.thousands != now.thousands)) {
            s = wp6x_word_function(WP6_CHARACTER, 0, r.decimal);
            if (s == ST_OK) s = wp6x_word_function(WP6_CHARACTER, 1, r.thousands);
            st->decimal_char = r.decimal;
            n->thousands = r.thousands;
        }
    }
    for (uint8_t a = 0; a <= WP6_ATTR_LIMIT && s == ST_OK; ++a) {
        bool want = (r.wanted >> a) & 1;
        if (want != (((wx.st->wanted >> a) & 1) != 0)) s = wp6x_attribute(a, want);
    }
    return s;
}
