// rtf_import_paragraph.cpp - paragraph words, tab stops, borders and styles of rtf_import, and the
// paragraph emitter that turns them into margin, indent, tab, alignment, spacing and style tokens.
#include <string.h>

#include "loss_report.h"
#include "rtf_import.h"

// The default entries depend only on the default tab and the left margin: the last ones are kept.
static struct {
    bool used;
    uint16_t default_tab, margin_left;
    TabStop tabs[RTF_TABS];
    uint64_t stamp;
} s_default_tabs;

// Stamps of tab entries, never given twice (the caches below outlive a conversion).
static uint64_t s_last_tab_stamp;
static inline uint64_t new_tab_stamp() { return ++s_last_tab_stamp; }
void tabs_changed(ParaFormat* p) { p->tab_stamp = new_tab_stamp(); }

void tab_reset(ParaFormat* p)
{
    auto& d = s_default_tabs;
    if (!d.used || d.default_tab != S->doc.default_tab || d.margin_left != S->doc.margin_left) {
        memset(d.tabs, 0, sizeof d.tabs);
        for (int i = 0; i < RTF_TABS_COUNTED; i++)
            d.tabs[i].pos = (int16_t)(i * S->doc.default_tab + S->doc.margin_left);
        d.default_tab = S->doc.default_tab;
        d.margin_left = S->doc.margin_left;
        d.used = true;
        d.stamp = new_tab_stamp();
    }
    static_assert(sizeof p->tabs == sizeof d.tabs, "the kept entries are a paragraph's");
    // Entries of the default stamp are the default entries already (equal stamps, equal entries).
    if (p->tab_stamp != d.stamp) memcpy(p->tabs, d.tabs, sizeof p->tabs);
    p->tab_count = 0;
    p->tab_stamp = d.stamp;
}

static void tab_append(ParaFormat* p, int16_t pos, uint8_t kind, uint8_t type)
{
    // At most 39 stops are counted; a stop added after them lands in the last entry uncounted.
    uint8_t i = p->tab_count < RTF_TABS_COUNTED ? p->tab_count : RTF_TABS_COUNTED;
    p->tabs[i].pos = pos;
    p->tabs[i].kind = kind;
    p->tabs[i].type = type;
    if (p->tab_count < RTF_TABS_COUNTED) p->tab_count++;
    tabs_changed(p);
}

void paragraph_reset()
{
    ParaFormat* p = &G()->para;
    memset(&p->p, 0, sizeof p->p);  // directly, not through the service: every \pard comes here
    memset(&S->frame, 0, sizeof S->frame);
    tab_reset(p);
    p->p.border_spacing = 51;
    S->para_spacing_state = 0;
    S->para_spacing_words[0] = S->para_spacing_words[1] = 0;
    S->exact_spacing = 0;
    S->para_intbl_seen = 0;
    S->border_target = 0;
}

void paragraph_end_pard() { paragraph_reset(); }

void h_pard()
{
    if (in_list_text()) return;  // the number of a list paragraph keeps the paragraph's format
    put_object_box_if_due();
    paragraph_reset();
    S->hold_text = 0;
}

void h_align() { G()->para.p.align = (uint8_t)S->key_arg; }

void h_fi()
{
    if (G()->dest == DEST_FIELD_INSTRUCTION) {  // the IF field
        skip_group();
        return;
    }
    ParaFormat* p = &G()->para;
    own_indent_given(p);
    set_first_indent(p, S->param);
}

void set_first_indent(ParaFormat* p, int16_t value)
{
    p->p.first_indent = value;
    if (value) tab_append(p, (int16_t)(S->doc.margin_left + p->p.left_indent + value), 0, TT_FIRST_INDENT);
}

void set_left_indent(ParaFormat* p, int16_t value)
{
    p->p.left_indent = value;
    if (p->p.first_indent && p->tab_count && p->tabs[p->tab_count - 1].type == TT_FIRST_INDENT) {
        p->tabs[p->tab_count - 1].pos = (int16_t)(S->doc.margin_left + value + p->p.first_indent);
        tabs_changed(p);
    }
    if (value) tab_append(p, (int16_t)(S->doc.margin_left + value), 0, TT_LEFT_INDENT);
}

void drop_indent_stops(ParaFormat* p)
{
    uint8_t n = p->tab_count < RTF_TABS_COUNTED ? p->tab_count : (uint8_t)RTF_TABS_COUNTED, out = 0;
    for (uint8_t i = 0; i < n; i++)
        if (p->tabs[i].type == TT_EXPLICIT) p->tabs[out++] = p->tabs[i];
    for (uint8_t i = out; i < n; i++)
        p->tabs[i] = TabStop{0, 0, (int16_t)(i * S->doc.default_tab + S->doc.margin_left)};
    p->tab_count = out;
    tabs_changed(p);
    p->p.first_indent = p->p.left_indent = 0;
}

void h_li()
{
    ParaFormat* p = &G()->para;
    own_indent_given(p);
    set_left_indent(p, S->param);
}

void h_ri() { G()->para.p.right_indent = S->param; }

void h_parval()
{
    uint16_t v = (uint16_t)S->param;
    switch (S->key_arg) {
    case 0: G()->para.p.space_before = v; break;
    case 1: G()->para.p.space_after = v; break;
    case 2: G()->para.p.level = v; break;
    }
}

void h_linespacing()
{
    int16_t v = S->param;
    if (v < 0) {
        v = (int16_t)-v;
        S->exact_spacing = 1;
    }
    G()->para.p.line_spacing = (uint16_t)v;
}

void h_keep()
{
    G()->para.p.flags |= PF_KEEP;
    S->para_put.p.flags &= (uint8_t)~PF_KEEP;
}

void h_parflag() { G()->para.p.flags |= (uint8_t)S->key_arg; }

void h_tx()
{
    tab_append(&G()->para, (int16_t)(S->param + S->sec.margin_left), S->tab_kind_next, TT_EXPLICIT);
    S->tab_kind_next = 0;
}

void h_tabkind() { S->tab_kind_next |= (uint8_t)S->key_arg; }

static void mark_framed()
{
    if (S->para_put.p.style == 0 && !S->in_stylesheet) G()->para.p.framed = 1;
}

void h_border()
{
    G()->para.p.border_sides |= (uint8_t)S->key_arg;
    S->border_target = 0;
    mark_framed();
}

void h_framed() { mark_framed(); }

static uint8_t* border_target()
{
    if (S->border_target && S->cell_index < RTF_CELLS) return &S->row.cells[S->cell_index].border[S->border_target - 1];
    return &G()->para.p.border_style;
}

void h_brstyle() { *border_target() = (uint8_t)S->key_arg; }

void h_brdrw()
{
    uint8_t* t = border_target();
    if (S->param > 44) {
        if (*t == 1) *t = 5;
        else if (*t != 2) *t = 6;
    }
    if (!S->border_defined) {
        S->border_defined = 1;
        static const uint8_t k_border[27] = {0x00, 0x09, 0x00, 0x64, 0x09, 0x00, 0x64, 0x10, 0x00,
                                             0x64, 0x10, 0x00, 0x64, 0x2B, 0x00, 0x64, 0x58, 0x00,
                                             0x64, 0x09, 0x00, 0x10, 0x00, 0x40, 0x00, 0x10, 0x00};
        g_sv->copy_memory(tdata(), k_border, sizeof k_border);
        emit(TK_GROUP_DEF, TK_DEF_PARA_BORDER, sizeof k_border);
    }
}

void h_brsp() { G()->para.p.border_spacing = (uint16_t)S->param; }

static void shade(int16_t n)
{
    G()->para.p.shading = (uint16_t)n;
    if (S->cell_index < RTF_CELLS) {
        CellDef& c = S->row.cells[S->cell_index];
        if (n) {
            c.shaded = 1;
            c.fore_rgbp[3] = c.back_rgbp[3] = (uint8_t)(n / 100);
            if (S->cell_index < RTF_MERGE_CELLS) S->shaded_cell[S->cell_index] = 1;
        } else {
            uint8_t t[4];
            g_sv->copy_memory(t, c.fore_rgbp, 4);
            g_sv->copy_memory(c.fore_rgbp, c.back_rgbp, 4);
            g_sv->copy_memory(c.back_rgbp, t, 4);
        }
    }
    mark_framed();
}

void h_shading() { shade(S->param); }
void h_pattern() { shade((int16_t)S->key_arg); }

void h_stylesheet()
{
    G()->dest = DEST_STYLESHEET;
    S->in_stylesheet = 1;
    G()->held = 1;
    S->hold_text = 1;
    S->style_number = 0;
}

static StyleSlot* slot(uint16_t n) { return n < RTF_STYLES ? S->styles[n] : nullptr; }

static void put_style_off(uint16_t number)
{
    StyleOff* r = (StyleOff*)tdata();
    r->number = (uint8_t)number;
    StyleSlot* s = slot(number);
    if (s) g_sv->copy_text(r->name, s->name, sizeof r->name);
    emit(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
    emit_byte(TK_GROUP_STYLE, TK_STYLE_CODES_END, 0);
}

// Looks among the control words that follow for \intbl; the input position is kept.
static bool intbl_follows()
{
    uint32_t pos = input_tell();
    if (S->intbl_valid && pos >= S->intbl_from && pos < S->intbl_to) return S->intbl_found;
    uint8_t keep = S->ch;
    int16_t keep_param = S->param;
    uint32_t keep_key = S->key;
    char keep_text[RTF_PARAM_MAX + 1];
    g_sv->copy_memory(keep_text, S->param_text, sizeof keep_text);
    bool found = false;
    while (!S->end_of_input) {
        uint8_t b = S->ch;
        if (b == ' ' || b == 10 || b == 13) {
            get_byte();
            continue;
        }
        if (b != '\\') break;
        scan_control_word();
        if (S->key == rtf_key("intbl")) found = true;
        if (found || S->key == 0 || S->symbol) break;
    }
    S->intbl_from = pos;
    S->intbl_to = input_tell();
    S->intbl_found = found;
    S->intbl_valid = 1;
    input_seek(pos);
    S->end_of_input = 0;
    S->ch = keep;
    S->param = keep_param;
    S->key = keep_key;
    g_sv->copy_memory(S->param_text, keep_text, sizeof keep_text);
    return found;
}

// Looks ahead to the paragraph's end for a picture, which makes the paragraph a figure, not a text box.
static bool picture_before_par()
{
    uint32_t pos = input_tell();
    if (S->pict_valid && pos >= S->pict_from && pos < S->pict_to) return S->pict_found;
    uint8_t keep = S->ch;
    int16_t keep_param = S->param;
    uint32_t keep_key = S->key;
    uint8_t keep_symbol = S->symbol;
    char keep_text[RTF_PARAM_MAX + 1];
    g_sv->copy_memory(keep_text, S->param_text, sizeof keep_text);
    bool found = false;
    while (!S->end_of_input) {
        if (S->ch != '\\') {
            get_byte();
            continue;
        }
        scan_control_word();
        if (S->key == rtf_key("pict")) found = true;
        if (found || S->key == rtf_key("par")) break;
        if (S->symbol) get_byte();
    }
    S->pict_from = pos;
    S->pict_to = input_tell();
    S->pict_found = found;
    S->pict_valid = 1;
    input_seek(pos);
    S->end_of_input = 0;
    S->ch = keep;
    S->param = keep_param;
    S->key = keep_key;
    S->symbol = keep_symbol;
    g_sv->copy_memory(S->param_text, keep_text, sizeof keep_text);
    return found;
}

void h_style()
{
    uint16_t n = (uint16_t)S->param;
    // Character, section and table styles (\cs, \ds, \ts) number their own styles: they take no
    // paragraph slot.
    bool paragraph_style = S->word_len == 1 && S->word[0] == 's';
    if (S->in_stylesheet) {
        S->style_number = paragraph_style ? n : (uint16_t)0xFFFF;
        if (G()->dest == DEST_STYLESHEET) G()->dest = DEST_STYLE_ENTRY;
        return;
    }
    if (!paragraph_style || in_list_text()) return;
    ensure_document_setup();
    StyleSlot* s = slot(n);
    ParaFormat* p = &G()->para;
    if (!s) {
        p->p.style = n < RTF_STYLES ? n : 0;
        return;
    }
    uint8_t in_table = p->p.flags & PF_IN_TABLE;
    if (!in_table && (S->table_open || S->in_table) && intbl_follows()) {
        in_table = PF_IN_TABLE;
        S->para_intbl_seen = 1;
    }
    p->p = s->para;
    p->p.style = n;
    p->p.flags = (uint8_t)((p->p.flags & ~PF_IN_TABLE) | in_table);
    tab_reset(p);
    if (s->tab_count && s->tabs) {
        for (uint8_t i = 0; i < s->tab_count && i < RTF_TABS; i++) p->tabs[i] = s->tabs[i];
        p->tab_count = s->tab_count;
        tabs_changed(p);
    } else {
        if (p->p.first_indent)
            tab_append(p, (int16_t)(S->doc.margin_left + p->p.left_indent + p->p.first_indent), 0, TT_FIRST_INDENT);
        if (p->p.left_indent) tab_append(p, (int16_t)(S->doc.margin_left + p->p.left_indent), 0, TT_LEFT_INDENT);
    }
    G()->chr = s->chr;
    emit_section_changes();
    if (S->replay_pending) {
        replay_header_footer_lists();
        S->replay_pending = 0;
        S->rearm = 1;
    }
    S->style_on_put = 0;
    apply_pending_paragraph_format();
    if (s->para.space_before) S->suppress_space_before = 1;
    emit_character_format_changes();
    if (S->style_on_put) {
        S->style_on_put = 0;
        emit_byte(TK_GROUP_STYLE, TK_STYLE_CODES_END, 0);
    }
    p->p.flags = (uint8_t)((p->p.flags & ~PF_IN_TABLE) | in_table);
    tab_reset(p);
}

void style_entry_close()
{
    GroupRecord* g = G();
    uint16_t n = S->style_number;
    S->style_number = 0;
    // An entry without a name (an empty group) defines nothing; a number without a slot is dropped.
    if (n >= RTF_STYLES || S->text_len == 0) {
        text_discard();
        return;
    }
    if (S->styles[n]) {
        // A number defined again (numbers past the reader's range fold onto the first ones): the
        // first definition holds; the later one is left out, and reported.
        text_discard();
        report_loss(g_cc, ST_LEFT_OUT, 1, "style definitions that repeat a style number");
        return;
    }
    void* v = nullptr;
    Status st = status_low(g_sv->allocate(&v, sizeof(StyleSlot)));
    if (st) {
        fail(st);
        return;
    }
    StyleSlot* s = (StyleSlot*)v;
    S->styles[n] = s;
    uint16_t len = S->text_len ? (uint16_t)(S->text_len - 1) : 0;
    if (len > RTF_STYLE_NAME_MAX) len = RTF_STYLE_NAME_MAX;
    g_sv->copy_memory(s->name, S->text, len);
    s->name[len] = 0;
    s->para = g->para.p;
    s->para.style = n;
    s->chr = g->chr;
    text_discard();
    bool styles = (export_flags() & DRV_STYLES) && n != 0;
    StyleDefinition* d = (StyleDefinition*)tdata();
    g_sv->copy_text(d->name, s->name, sizeof d->name);
    d->type = 1;
    d->number = (uint8_t)n;
    if (styles) {
        emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
        apply_pending_paragraph_format();
        emit_character_format_changes();
        const char* nm = s->name;
        int level = -1;
        if ((nm[0] | 0x20) == 'h' && len > 8 && (nm[4] | 0x20) == 'i' && nm[8] >= '0' && nm[8] <= '9') {
            level = nm[8] == '0' ? 4 : nm[8] - '1';
            if (level > 4) level = 4;
        }
        if (level >= 0) emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, (uint8_t)level);
        emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
        if (level >= 0) emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, (uint8_t)level);
    } else {
        g_sv->clear_memory(d, sizeof(StyleDefinition));
    }
    if (g->para.tab_count) {
        void* t = nullptr;
        Status ts = status_low(g_sv->allocate(&t, (uint32_t)g->para.tab_count * sizeof(TabStop)));
        if (ts) {
            fail(ts);
            return;
        }
        g_sv->copy_memory(t, g->para.tabs, (uint16_t)(g->para.tab_count * sizeof(TabStop)));
        s->tabs = (TabStop*)t;
        s->tab_count = g->para.tab_count;
    }
    if (S->block_open) {
        S->block_open = 0;
        emit_byte(TK_BLOCK_PROTECT, 0, BLOCK_PROTECT_END);
    }
    paragraph_reset();
    set_char_defaults(&g->chr);
    if (styles) {
        apply_pending_paragraph_format();
        emit_character_format_changes();
        d = (StyleDefinition*)tdata();
        d->number = (uint8_t)n;
        emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    }
    SectionFormat keep = S->sec;
    set_section_defaults();
    S->sec_put = S->sec;
    S->sec = keep;
    if (g->parent && g->parent->dest != DEST_STYLESHEET) stylesheet_close();
}

void stylesheet_close()
{
    S->in_stylesheet = 0;
    text_discard();
    if (fragment()) {
        S->page_width_put = RTF_PAPER_WIDTH;
        S->page_height_put = RTF_PAPER_HEIGHT;
        S->margin_left_put = S->margin_right_put = RTF_MARGIN_LR;
        S->margin_top_put = S->margin_bottom_put = RTF_MARGIN_TB;
    }
}

void release_styles()
{
    for (int i = 0; i < RTF_STYLES; i++) {
        StyleSlot* s = S->styles[i];
        if (!s) continue;
        void* t = s->tabs;
        if (t) g_sv->release(&t);
        void* v = s;
        g_sv->release(&v);
        S->styles[i] = nullptr;
    }
}

// Sorts the stops by position and merges equal positions; returns the number of entries.
static uint8_t sort_stops(TabStop* t, uint8_t n)
{
    for (uint8_t i = 1; i < n; i++) {
        TabStop x = t[i];
        int j = i - 1;
        while (j >= 0 && t[j].pos > x.pos) {
            t[j + 1] = t[j];
            j--;
        }
        t[j + 1] = x;
    }
    uint8_t out = 0;
    for (uint8_t i = 0; i < n; i++) {
        if (out && t[out - 1].pos == t[i].pos) {
            t[out - 1].kind |= t[i].kind;
            t[out - 1].type |= t[i].type;
        } else {
            t[out++] = t[i];
        }
    }
    return out;
}

static uint8_t tab_nibble(uint8_t kind)
{
    uint8_t k = kind & 0x0F, v;
    if (k == 0) v = 0;
    else if (k == TS_CENTRE) v = 1;
    else if (k == TS_RIGHT) v = 2;
    else if (k == TS_DECIMAL) v = 3;
    else return 0;  // bar stops and combined kinds
    if (kind & TS_LEADERS) v += 4;
    return v;
}

// The positions and kinds of the last stops put, kept: most paragraphs put the same set again.
struct PutStops {
    bool used;
    uint8_t count;
    TabStop in[TABSET_STOPS];
    uint16_t pos[TABSET_STOPS];
    uint8_t kind[TABSET_STOPS / 2];
};
static PutStops s_put_stops;

static void put_tab_set(const TabStop* t, uint8_t count)
{
    TabSetRecord* r = (TabSetRecord*)tdata();
    PutStops& k = s_put_stops;
    uint8_t n = count < TABSET_STOPS ? count : (uint8_t)TABSET_STOPS;
    if (!k.used || k.count != count || memcmp(k.in, t, n * sizeof(TabStop)) != 0) {
        for (int i = 0; i < TABSET_STOPS; i++) k.pos[i] = i < count ? cvt((uint16_t)t[i].pos) : (uint16_t)TABSET_NO_STOP;
        memset(k.kind, 0, sizeof k.kind);
        for (int i = 0; i < n; i++) {
            uint8_t v = tab_nibble(t[i].kind);
            k.kind[i / 2] |= (uint8_t)((i & 1) ? v : v << 4);
        }
        memcpy(k.in, t, n * sizeof(TabStop));
        k.count = count;
        k.used = true;
    }
    memcpy(r->pos, k.pos, sizeof r->pos);
    for (int i = 0; i < TABSET_STOPS / 2; i++) r->kind[i] |= k.kind[i];
    r->base = cvt(S->in_stylesheet ? S->doc.margin_left : S->margin_left_put);
    emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof(TabSetRecord));
}

// The stops of a paragraph as they are put: sorted, merged, and with the default stops where the
// paragraph has only indent stops. Returns the number of stops to put (0: the default set).
static uint8_t settle_tab_stops(ParaFormat* p)
{
    uint8_t n = sort_stops(p->tabs, p->tab_count);
    bool indent_only = true;
    for (uint8_t i = 0; i < n; i++)
        if (p->tabs[i].type == TT_EXPLICIT) indent_only = false;
    uint8_t count = n;
    if (indent_only) {
        // Default stops join the indent stops; as many as fit the entries.
        for (int i = 0; i < RTF_TABS_PUT && n < RTF_TABS; i++) {
            p->tabs[n].pos = (int16_t)(i * S->doc.default_tab + S->doc.margin_left);
            p->tabs[n].kind = 0;
            p->tabs[n].type = 0;
            n++;
        }
        n = sort_stops(p->tabs, n);
        count = n == RTF_TABS_PUT ? 0 : (n > RTF_TABS_PUT ? RTF_TABS_PUT : n);
        for (uint8_t i = n; i < RTF_TABS; i++) p->tabs[i] = TabStop{};
    }
    p->tab_count = n > RTF_TABS_COUNTED ? RTF_TABS_COUNTED : n;
    tabs_changed(p);
    return count;
}

// Settling depends only on the entries, their count, the default tab and the left margin, and the
// same few settle again and again (a paragraph's stops, then those stops settled): the last results
// are kept and given back for the same entries.
struct SettledStops {
    bool used;
    bool same;  // settling gives the entries back as they are
    uint8_t in_count, out_count, count;
    uint16_t default_tab, margin_left;
    TabStop in[RTF_TABS], out[RTF_TABS];
    uint64_t in_stamp, out_stamp;  // stamps of entries known to be in and out
};
static SettledStops s_settled[4];  // a paragraph's own stops, the default ones, and each settled
static uint8_t s_settled_next;

// The kept settling that settle_tab_stops_kept takes for the paragraph's entries, or none.
static SettledStops* settled_entry(ParaFormat* p)
{
    for (SettledStops& e : s_settled) {
        if (!e.used || e.in_count != p->tab_count || e.default_tab != S->doc.default_tab ||
            e.margin_left != S->doc.margin_left)
            continue;
        // The stamp says without a comparison of the entries that they are the ones kept.
        if (e.in_stamp != p->tab_stamp) {
            if (memcmp(e.in, p->tabs, sizeof e.in) != 0) continue;
            e.in_stamp = p->tab_stamp;
        }
        return &e;
    }
    return nullptr;
}

static uint8_t settle_tab_stops_kept(ParaFormat* p)
{
    if (SettledStops* k = settled_entry(p)) {
        if (!k->same) {
            memcpy(p->tabs, k->out, sizeof k->out);
            p->tab_count = k->out_count;
            p->tab_stamp = k->out_stamp;
            S->tabs_resettled = 1;
        }
        return k->count;
    }
    SettledStops& e = s_settled[s_settled_next];
    s_settled_next = (uint8_t)((s_settled_next + 1) % (sizeof s_settled / sizeof s_settled[0]));
    e.in_count = p->tab_count;
    e.default_tab = S->doc.default_tab;
    e.margin_left = S->doc.margin_left;
    memcpy(e.in, p->tabs, sizeof e.in);
    e.in_stamp = p->tab_stamp;
    e.count = settle_tab_stops(p);
    e.out_count = p->tab_count;
    memcpy(e.out, p->tabs, sizeof e.out);
    e.same = e.out_count == e.in_count && memcmp(e.in, e.out, sizeof e.in) == 0;
    if (e.same) p->tab_stamp = e.in_stamp;  // settling changed nothing: the entries keep their stamp
    e.out_stamp = p->tab_stamp;
    if (!e.same) S->tabs_resettled = 1;
    e.used = true;
    return e.count;
}

// True when the first count stops differ from those last put in position or kind.
static bool stops_differ(const TabStop* a, const TabStop* b, uint8_t count)
{
    if (memcmp(a, b, count * sizeof(TabStop)) == 0) return false;
    for (uint8_t i = 0; i < count; i++)
        if (a[i].pos != b[i].pos || a[i].kind != b[i].kind) return true;
    return false;
}

// The stops of the default set: the first entries that tab_reset keeps, or else built in d.
static const TabStop* default_stops(TabStop* d)
{
    const auto& k = s_default_tabs;
    if (k.used && k.default_tab == S->doc.default_tab && k.margin_left == S->doc.margin_left) return k.tabs;
    for (int i = 0; i < RTF_TABS_PUT; i++) d[i] = TabStop{0, 0, (int16_t)(i * S->doc.default_tab + S->doc.margin_left)};
    return d;
}

// True when the first RTF_TABS_PUT stops put differ from the default set in position or kind. The
// answer depends only on the stops put, the default tab and the left margin: it is kept for them
// (most paragraphs of a document that put its default stops as its own ask it again and again).
static bool put_stops_differ_from_defaults()
{
    RtfReaderState* const s = S;
    if (s->defaults_cmp_valid && s->defaults_cmp_gen == s->tabs_put_gen && s->defaults_cmp_tab == s->doc.default_tab &&
        s->defaults_cmp_margin == s->doc.margin_left)
        return s->defaults_cmp_differ != 0;
    TabStop d[RTF_TABS_PUT];
    bool differ = stops_differ(default_stops(d), s->tabs_put, RTF_TABS_PUT);
    s->defaults_cmp_valid = 1;
    s->defaults_cmp_gen = s->tabs_put_gen;
    s->defaults_cmp_tab = s->doc.default_tab;
    s->defaults_cmp_margin = s->doc.margin_left;
    s->defaults_cmp_differ = differ;
    return differ;
}

bool tabs_settle_to(ParaFormat* p, uint64_t stamp, uint8_t count)
{
    SettledStops* e = settled_entry(p);
    if (!e || e->same || e->out_stamp != stamp || e->out_count != count || e->count != 0) return false;
    // Settled into those entries, the default set counted (no stops): emit_tab_stops puts nothing
    // when no set was put since the first, or the one put is the default set.
    bool first = !S->tab_set_put && !fragment() && !S->comment_depth;
    if (first) return false;
    if (S->tab_count_put && (S->tab_count_put != RTF_TABS_PUT || put_stops_differ_from_defaults())) return false;
    memcpy(p->tabs, e->out, sizeof e->out);
    p->tab_count = e->out_count;
    p->tab_stamp = e->out_stamp;
    S->tabs_resettled = 1;
    return true;
}

// Puts the paragraph's stops when they differ from those last put (none counted: the default
// set). The document's first paragraph puts its set whatever it is, so that the receiver starts
// from the reader's stops and not its own; a fragment puts none of its own. A default set and an
// explicit set of the same stops are the same: a paragraph whose stops settle to the default
// ones, then settle again to explicit stops, puts no second identical tab set.
static void emit_tab_stops(ParaFormat* p)
{
    uint8_t count = settle_tab_stops_kept(p);
    bool first = !S->tab_set_put && !fragment() && !S->comment_depth;
    if (count == 0 && S->tab_count_put == 0 && !first) return;
    TabStop d[RTF_TABS_PUT];
    const TabStop* stops = p->tabs;
    uint8_t n = count;
    if (count == 0) {
        stops = default_stops(d);
        n = RTF_TABS_PUT;
    }
    uint8_t put_n = S->tab_count_put ? S->tab_count_put : (uint8_t)RTF_TABS_PUT;
    // The same entries as were put (same stamp, as many of them) put the same stops.
    bool same_put = count && S->tabs_put_stamp && p->tab_stamp == S->tabs_put_stamp && n == S->tabs_put_n;
    // Entries compared with those put before, and found alike, while nothing was put since.
    bool alike = count && S->tabs_alike_stamp && p->tab_stamp == S->tabs_alike_stamp && n == S->tabs_alike_n &&
                 S->tabs_alike_gen == S->tabs_put_gen;
    bool differ = first || n != put_n ||
                  (!same_put && !alike &&
                   (count == 0 ? put_stops_differ_from_defaults() : stops_differ(stops, S->tabs_put, n)));
    if (!differ && count && !same_put && !alike) {
        S->tabs_alike_stamp = p->tab_stamp;
        S->tabs_alike_n = n;
        S->tabs_alike_gen = S->tabs_put_gen;
    }
    if (!differ || S->comment_depth) return;
    g_sv->copy_memory(S->tabs_put, stops, (uint16_t)(n * sizeof(TabStop)));
    S->tabs_put_gen++;
    S->tabs_put_stamp = count ? p->tab_stamp : 0;
    S->tabs_put_n = n;
    S->tab_set_put = 1;
    put_tab_set(stops, n);
    S->tab_count_put = count;
}

// Side-by-side paragraphs: reads ahead to count the paragraphs that stand side by side and
// puts them as parallel columns; the input position and the current values are kept.
static void side_by_side_look_ahead()
{
    uint32_t pos = input_tell();
    uint8_t keep_ch = S->ch;
    int16_t keep_param = S->param;
    uint32_t keep_key = S->key;
    uint8_t keep_symbol = S->symbol;
    char keep_text[RTF_PARAM_MAX + 1];
    g_sv->copy_memory(keep_text, S->param_text, sizeof keep_text);
    const ParaProps& first = G()->para.p;
    int16_t li = first.left_indent, ri = first.right_indent;
    bool sbys = true;
    int16_t lefts[RTF_COLUMNS_MAX], rights[RTF_COLUMNS_MAX];
    uint8_t n = 0;
    int depth = 0;
    while (!S->end_of_input) {
        uint8_t b = S->ch;
        if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (--depth < 0) break;  // the enclosing group closes
        } else if (b == '\\') {
            scan_control_word();
            uint32_t k = S->key;
            if (k == rtf_key("li")) li = S->param;
            else if (k == rtf_key("ri")) ri = S->param;
            else if (k == rtf_key("sbys")) sbys = true;
            else if (k == rtf_key("pard")) {
                if (!sbys || (n > 0 && lefts[0] >= li) || n >= RTF_COLUMNS_MAX) break;
                lefts[n] = li;
                rights[n] = ri;
                n++;
                li = ri = 0;
                sbys = false;
            }
            if (!S->symbol) continue;  // the byte after the word is looked at next
        }
        get_byte();
    }
    if (n >= 2) {
        ColumnDefinition* c = (ColumnDefinition*)tdata();
        c->count_flags = (uint8_t)(0x40 + n);
        if (first.flags & (PF_KEEP | PF_KEEP_NEXT)) c->count_flags |= 0x80;
        for (uint8_t i = 0; i < n; i++) {
            c->edges[2 * i] = cvt((uint16_t)(lefts[i] + S->sec.margin_left));
            c->edges[2 * i + 1] = cvt((uint16_t)(S->sec.page_width - rights[i] - S->sec.margin_right));
        }
        emit(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof(ColumnDefinition));
        emit_simple(TK_COLUMNS_ON);
        S->sbs_active = 1;
        S->sbs_count = n;
        S->sbs_index = 0;
        S->sbs_left = lefts[0];
        S->sbs_right = rights[0];
    }
    input_seek(pos);
    S->end_of_input = 0;
    S->ch = keep_ch;
    S->param = keep_param;
    S->key = keep_key;
    S->symbol = keep_symbol;
    g_sv->copy_memory(S->param_text, keep_text, sizeof keep_text);
}

void apply_pending_paragraph_format(bool document_end)
{
    GroupRecord* g = G();
    ParaProps& c = g->para.p;
    ParaProps& p = S->para_put.p;
    if (S->in_stylesheet) {
        S->margin_left_put = S->sec.margin_left;
        S->margin_right_put = S->sec.margin_right;
    }
    // Side-by-side columns: a paragraph with other indents moves to the next column.
    // A paragraph that is no longer side by side ends the columns instead (flags below).
    if (S->sbs_active && (c.flags & PF_SIDE_BY_SIDE) &&
        (c.left_indent != S->sbs_left || c.right_indent != S->sbs_right)) {
        if (++S->sbs_index < S->sbs_count) {
            emit_simple(TK_HARD_PAGE);
        } else {
            emit_simple(TK_COLUMNS_END_EOL);
            emit_simple(TK_HARD_RETURN);
            emit_simple(TK_COLUMNS_ON);
            S->sbs_index = 0;
        }
        S->sbs_left = c.left_indent;
        S->sbs_right = c.right_indent;
    }
    if (S->text_box_open && (!c.framed || c.border_sides != S->box_sides_put || c.border_style != S->box_style_put ||
                             g_sv->compare_memory(&S->frame, &S->frame_put, sizeof S->frame) != 0))
        close_box();
    table_tokens();
    if (c.style != p.style && !S->in_stylesheet) {
        if (p.style) put_style_off(p.style);
        p.style = c.style;
        StyleSlot* s = slot(c.style);
        if (s && c.style) {
            StyleOn* r = (StyleOn*)tdata();
            r->number = (uint8_t)c.style;
            g_sv->copy_text(r->name, s->name, sizeof r->name);
            emit(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
            S->style_on_put = 1;
        } else {
            c.style = p.style = 0;
        }
    }
    if (c.space_before || (c.space_after && !S->formats_flushed)) {
        uint16_t w1 = cvt(c.space_after);
        uint16_t w0 = cvt(c.space_before);
        if (S->suppress_space_before) {
            w0 = 0;
            S->suppress_space_before = 0;
        }
        S->para_spacing_words[0] = w0;
        S->para_spacing_words[1] = w1;
        S->kept_space_after = c.space_after;
        c.space_before = c.space_after = 0;
        S->para_spacing_state = 1;
        put16(tdata(), w0);
        put16(tdata() + 2, w1);
        emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    }
    if (c.framed != p.framed && !S->para_intbl_seen && !S->text_box_open && !S->picture_follows &&
        !S->object_pending) {
        p.framed = c.framed;
        if (c.framed && picture_before_par()) S->picture_follows = 1;
        if (c.framed && !S->picture_follows) {
            if (c.align == 0 && p.align != 0) {
                p.align = 0;
                emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 0);
            }
            CharFormat keep = g->chr;
            set_char_defaults(&g->chr);
            emit_character_format_changes();
            emit_box(TK_BOX_TEXT);
            S->text_box_open = 1;
            g->chr = keep;
        }
    }
    if (c.flags != p.flags) {
        if ((c.flags & PF_PAGE_BEFORE) && !(p.flags & PF_PAGE_BEFORE)) emit_simple(TK_HARD_PAGE);
        if (c.flags & PF_SIDE_BY_SIDE) {
            if (!S->sbs_active && !S->hold_text) side_by_side_look_ahead();
        } else {
            if ((c.flags & (PF_KEEP | PF_KEEP_NEXT)) && !(p.flags & PF_KEEP_NEXT) && !S->block_open) {
                emit_byte(TK_BLOCK_PROTECT, 0, 0);
                S->block_open = 1;
            }
            if (S->sbs_active) {
                S->sbs_active = 0;
                emit_simple(TK_COLUMNS_END_EOL);
            }
        }
        p.flags = c.flags;
    }
    if (document_end) return;
    bool tokens_for_indent = false;
    if ((c.left_indent != p.left_indent || c.right_indent != p.right_indent) && !S->sbs_active) {
        p.left_indent = c.left_indent;
        p.right_indent = c.right_indent;
        if ((c.right_indent && c.right_indent != c.left_indent) || c.left_indent < 0 || S->margin_indent) {
            LeftRightMargins* r = (LeftRightMargins*)tdata();
            r->left = cvt((uint16_t)(S->sec.margin_left + c.left_indent));
            r->right = cvt((uint16_t)(c.right_indent + S->sec.margin_right));
            emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
            S->margin_indent = c.left_indent;
            S->margin_left_put = S->sec.margin_left;
            S->margin_right_put = S->sec.margin_right;
        } else {
            tokens_for_indent = true;
        }
    } else if (S->new_paragraph && !S->sbs_active) {
        tokens_for_indent = true;
    }
    if (c.align != p.align) {
        p.align = c.align;
        if (!(c.flags & PF_IN_TABLE)) emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, c.align);
    }
    emit_tab_stops(&g->para);
    const TabStop* t = g->para.tabs;
    if (tokens_for_indent && c.left_indent && !S->margin_indent) {
        int i = 0;
        int16_t base = (int16_t)S->margin_left_put;
        while (i + 1 < RTF_TABS && t[i + 1].pos != 0 && t[i + 1].pos <= base) i++;
        uint16_t pos = cvt((uint16_t)(c.left_indent + S->margin_left_put));
        while (++i < 20 && t[i].pos != 0) {
            IndentData* r = (IndentData*)tdata();
            r->flags = c.right_indent ? 1 : 0;
            r->current = r->indent = (int16_t)pos;
            emit(TK_INDENT, 0, sizeof(IndentData));
            if (t[i].type & TT_LEFT_INDENT) break;
        }
    }
    if ((c.first_indent != p.first_indent || S->new_paragraph) && !S->sbs_active) {
        p.first_indent = c.first_indent;
        if (c.first_indent) {
            int16_t from = (int16_t)(c.left_indent + S->margin_left_put);
            int i = 0;
            while (i < RTF_TABS - 1 && t[i].pos < from && t[i + 1].pos != 0) i++;
            int step = c.first_indent > 0 ? 1 : -1;
            uint16_t pos = cvt((uint16_t)(c.first_indent + c.left_indent + S->margin_left_put));
            for (;;) {
                i += step;
                if (i < 0 || i > 19 || t[i].pos == 0) break;
                TabData* r = (TabData*)tdata();
                r->kind = c.first_indent < 0 ? TAB_MARGIN_RELEASE : 0;
                r->current = r->target = (int16_t)pos;
                emit(TK_TAB, 0, sizeof(TabData));
                if (t[i].type & TT_FIRST_INDENT) break;
            }
        }
        S->new_paragraph = 0;
    }
    if (c.line_spacing != p.line_spacing) {
        p.line_spacing = c.line_spacing;
        S->line_spacing_pending = 1;
    }
}
