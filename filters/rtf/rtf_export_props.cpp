// rtf_export_props.cpp - the RTF writer's property writers: document, section, paragraph and
// character words, and the definition of a table row.
#include <string.h>

#include "rtf_export.h"
#include "inline_hints.h"


namespace {

// Words are gathered in a buffer and written with one put_string. The adders are inline: the
// lengths of the words, literals nearly all, are known where they are called.
struct Words {
    char text[2048];
    uint32_t len;
    bool any;
    Words() : len(0), any(false) { text[0] = 0; }  // the text past len is never read
};

inline XLAT_ALWAYS_INLINE void add_n(Words* w, const char* s, size_t n)
{
    size_t room = sizeof w->text - 1 - w->len;
    if (n > room) n = room;
    memcpy(w->text + w->len, s, n);
    w->len += (uint32_t)n;
    w->text[w->len] = 0;
}

inline XLAT_ALWAYS_INLINE void add(Words* w, const char* s)
{
    add_n(w, s, strlen(s));  // a literal's length is a constant here
}

inline XLAT_ALWAYS_INLINE void add_num(Words* w, const char* word, int32_t value)
{
    add(w, word);
    // The digits go straight after the word when the longest number fits (nearly always).
    if (w->len + 12 <= sizeof w->text - 1) {
        w->len += rx_format_decimal(value, w->text + w->len);
        return;
    }
    char text[12];
    rx_format_decimal(value, text);
    add(w, text);
}

// A word that counts as written for the trailing space.
void mark(Words* w, const char* s)
{
    add(w, s);
    w->any = true;
}

void mark_num(Words* w, const char* word, int32_t value)
{
    add_num(w, word, value);
    w->any = true;
}

// The words hold no zero byte: their length is the string's.
Status put(Words* w) { return w->len ? rx_put_bytes(w->text, w->len) : (Status)ST_OK; }

const char* border_kind_word(uint8_t kind)
{
    switch (kind) {
    case 1:
    case 3: return "\\brdrs";
    case 2: return "\\brdrdb";
    case 4: return "\\brdrdot";
    case 5: return "\\brdrth\\brdrw30";
    case 6: return "\\brdrth\\brdrw60";
    default: return "";
    }
}

}  // namespace

Status rx_write_document_properties()
{
    RtfWriterState* st = g_rx;
    st->doc_dirty = 0;
    if (!st->doc_pending) return ST_OK;
    const DocumentSettings& d = st->doc;
    Words w = {};
    if (d.paper_w != 12240) add_num(&w, "\\paperw", d.paper_w);
    if (d.paper_h != 15840) add_num(&w, "\\paperh", d.paper_h);
    if (d.marg_l != 1800) add_num(&w, "\\margl", d.marg_l);
    if (d.marg_r != 1800) add_num(&w, "\\margr", d.marg_r);
    if (d.marg_t != 1440) add_num(&w, "\\margt", d.marg_t);
    if (d.marg_b != 1440) add_num(&w, "\\margb", d.marg_b);
    if (d.facing) add(&w, "\\facingp");
    if (d.gutter != 0) add_num(&w, "\\gutter", d.gutter);
    if (d.deftab != 720) add_num(&w, "\\deftab", d.deftab);
    if (d.widow) add(&w, "\\widowctrl");
    if (d.hyph_hotz) add_num(&w, "\\hyphhotz", d.hyph_hotz);
    static const char* const note_words[8] = {"\\ftnsep", "\\ftnsepc", "\\ftncn",  "\\endnotes",
                                              "\\enddoc", "\\ftntj",   "\\ftnbj", "\\ftnrestart"};
    for (int i = 0; i < 8; ++i)
        if (d.note_flags & (1 << i)) add(&w, note_words[i]);
    if (d.ftn_start != 1) add_num(&w, "\\ftnstart", d.ftn_start);
    if (d.pgn_start != 1) add_num(&w, "\\pgnstart", d.pgn_start);
    if (d.line_start != 1) add_num(&w, "\\linestart", d.line_start);
    static const char* const doc_words[5] = {"\\landscape", "\\makebackup", "\\defformat", "\\revisions",
                                             "\\margmirror"};
    for (int i = 0; i < 5; ++i)
        if (d.doc_flags & (1 << i)) add(&w, doc_words[i]);
    if (d.revprop != 3) add_num(&w, "\\revprop", d.revprop);
    if (d.revbar != 3) add_num(&w, "\\revbar", d.revbar);
    add(&w, " ");
    st->doc_pending = 0;
    return put(&w);
}

// One header or footer group of RTF holding the slots of `mask` (bit i: slot i), in their order.
static Status write_slots(uint8_t mask, const char* word)
{
    Status s = rx_put_string(word);
    for (int i = 0; i < 4 && !s; ++i)
        if (mask & (1u << i)) s = rx_write_list(g_rx->slots[i].head);
    if (!s) s = rx_put_string("}\r\n");
    return s;
}

// Whether the section words differ from those written last in nothing but the headers and
// footers they bring, with no page passed and no break due: the same section goes on.
static bool same_section_but_headers(const RtfWriterState* st)
{
    if (!st->sect_written_set || st->page_in_section || st->pgn_format_pending || st->sect.break_kind != 0) return false;
    SectionSettings a, b;
    memcpy(&a, &st->sect, sizeof a);
    memcpy(&b, &st->sect_written, sizeof b);
    a.header_y = b.header_y;
    a.footer_y = b.footer_y;
    a.title_page = b.title_page;
    return memcmp(&a, &b, sizeof a) == 0;
}

Status rx_write_section_properties()
{
    RtfWriterState* st = g_rx;
    SectionSettings& x = st->sect;
    const DocumentSettings& d = st->doc;
    Words w = {};
    st->hf_after_row = 0;
    if (st->first_section)
        st->first_section = 0;
    else if (!same_section_but_headers(st))
        add(&w, "\\sect ");
    add(&w, "\\sectd ");
    switch (x.break_kind) {
    case 0: mark(&w, "\\sbknone"); break;
    case 1: mark(&w, "\\sbkcol"); break;
    case 2: break;
    case 4: mark(&w, "\\sbkeven"); break;
    default: mark(&w, "\\sbkodd"); break;
    }
    x.break_kind = 0;
    if (x.page_w != d.paper_w) mark_num(&w, "\\pgwsxn", x.page_w);
    if (x.page_h != d.paper_h) mark_num(&w, "\\pghsxn", x.page_h);
    if (x.marg_l != d.marg_l) mark_num(&w, "\\marglsxn", x.marg_l);
    if (x.marg_r != d.marg_r) mark_num(&w, "\\margrsxn", x.marg_r);
    if (x.marg_t != d.marg_t) mark_num(&w, "\\margtsxn", x.marg_t);
    if (x.marg_b != d.marg_b) mark_num(&w, "\\margbsxn", x.marg_b);
    if (x.landscape) add(&w, "\\lndscpsxn");
    if (x.pgn_start != 1) {
        mark_num(&w, "\\pgnstarts", x.pgn_start);
        x.pgn_start = 1;
    }
    if (x.pgn_continue) mark(&w, "\\pgcont");
    if (x.pgn_restart) {
        mark(&w, "\\pgnrestart");
        x.pgn_restart = 0;
    }
    if (st->pgn_format_pending) {
        st->pgn_format_pending = 0;
        switch (x.pgn_format) {
        case 1: mark(&w, "\\pgndec"); break;
        case 2: mark(&w, "\\pgnucrm"); break;
        case 4: mark(&w, "\\pgnlcrm"); break;
        case 8: mark(&w, "\\pgnucltr"); break;
        case 16: mark(&w, "\\pgnlcltr"); break;
        default: break;
        }
        mark_num(&w, "\\pgnx", x.pgn_x);
        mark_num(&w, "\\pgny", x.pgn_y);
    }
    if (x.header_y != 720) mark_num(&w, "\\headery", x.header_y);
    if (x.footer_y != 720) mark_num(&w, "\\footery", x.footer_y);
    if (x.line_mod != 0) mark_num(&w, "\\linemod", x.line_mod);
    if (x.line_bits) {
        if (x.line_bits & 1) {
            mark(&w, "\\linerestart");
            x.line_bits &= (uint8_t)~1;
        }
        if (x.line_bits & 2) mark(&w, "\\lineppage");
        if (x.line_bits & 4) mark(&w, "\\linecont");
        if (x.line_x != 360) mark_num(&w, "\\linex", x.line_x);
        if (x.line_start != 1) {
            mark_num(&w, "\\linestarts", x.line_start);
            x.line_start = 1;
        }
    }
    switch (x.valign) {
    case 0: break;
    case 1: mark(&w, "\\vertal"); break;
    case 2: mark(&w, "\\vertalc"); break;
    case 4: mark(&w, "\\vertalj"); break;
    default: mark(&w, "\\vertalt"); break;
    }
    if (x.cols != 1) mark_num(&w, "\\cols", x.cols);
    if (x.col_gap != 720) mark_num(&w, "\\colsx", x.col_gap);
    if (x.line_between) mark(&w, "\\linebetcol");
    if (x.endnotes_here) mark(&w, "\\endnhere");
    if (x.title_page) mark(&w, "\\titlepg");
    if (d.facing) mark(&w, "\\facingp");
    if (w.any) add(&w, " ");
    add(&w, "\r\n");
    memcpy(&st->sect_written, &x, sizeof x);
    st->sect_written_set = 1;
    st->page_in_section = 0;
    Status s = put(&w);
    // RTF has one header (and one footer) for each kind of page where the document has two, A and
    // B, each on every page, odd pages or even pages: a kind of page shows every slot that falls on
    // it, A before B, so that neither replaces the other. With facing pages (any odd or even slot)
    // readers take \header for odd pages only, so a header of every page is written for both.
    static const char* const every[2] = {"{\\header ", "{\\footer "};
    static const char* const odd[2] = {"{\\headerr ", "{\\footerr "};
    static const char* const even[2] = {"{\\headerl ", "{\\footerl "};
    static const char* const first[2] = {"{\\headerf ", "{\\footerf "};
    for (int k = 0; k < 2 && !s; ++k) {
        uint8_t on_odd = 0, on_even = 0;
        for (int i = 2 * k; i < 2 * k + 2; ++i) {
            uint8_t occ = st->slots[i].occurrence;
            if (occ == 1 || occ == 2) on_odd |= (uint8_t)(1u << i);
            if (occ == 1 || occ == 4) on_even |= (uint8_t)(1u << i);
        }
        if (on_odd && on_odd == on_even && !d.facing) {
            s = write_slots(on_odd, every[k]);
        } else {
            if (on_odd) s = write_slots(on_odd, odd[k]);
            if (on_even && !s) s = write_slots(on_even, even[k]);
        }
        if (!s && on_odd && x.title_page && !st->first_page_suppressed) s = write_slots(on_odd, first[k]);
    }
    if (!s) s = rx_put_string("\r\n");
    return s;
}

// The words of the tab stops of p (those written), kept with the stops they were made from: the
// paragraphs of a document mostly repeat the stops of the one before.
static void add_tab_words(Words* w, const ParagraphSettings& p)
{
    TabWords& t = g_rx->tab_words;
    int count = 0;
    while (count < RX_TABS_WRITTEN && p.tabs[count].position != 0) count++;
    bool hold = t.built && t.count == count;
    for (int i = 0; hold && i < count; ++i)
        hold = t.from[i].kind == p.tabs[i].kind && t.from[i].position == p.tabs[i].position;
    if (!hold) {
        Words tw = {};
        for (int i = 0; i < count; ++i) {
            uint8_t k = p.tabs[i].kind;
            if ((k & 7) == 1) add(&tw, "\\tqr");
            if ((k & 7) == 2) add(&tw, "\\tqc");
            if ((k & 7) == 4) add(&tw, "\\tqdec");
            if (k & 0x10) add(&tw, "\\tldot");
            add_num(&tw, "\\tx", p.tabs[i].position == 1 ? 0 : p.tabs[i].position);
            t.from[i] = p.tabs[i];
        }
        static_assert(sizeof t.text >= RX_TABS_WRITTEN * 26, "the words of every stop fit");
        memcpy(t.text, tw.text, tw.len);
        t.len = (uint16_t)tw.len;
        t.count = (uint8_t)count;
        t.built = 1;
    }
    add_n(w, t.text, t.len);  // cut where the words are full, as the stops' words one by one would be
}

Status rx_write_paragraph_properties()
{
    RtfWriterState* st = g_rx;
    ParagraphSettings& p = st->para;
    bool cells = st->open_cells > 0;
    // Most paragraphs of a cell have no words of their own: the line end alone, as below.
    if (cells && !p.style && (!p.align || !st->cell_align_pending) && !p.space_before && !p.space_after &&
        !(p.flags & (PF_KEEP | PF_KEEPN | PF_SBYS)) && (p.tabs[0].position != 0 || st->indent_tab_count <= 0) &&
        !st->frame_open && !p.border && !p.shading && !p.no_wrap) {
        st->indent_tab_count = 0;
        return rx_put_bytes("\r\n", 2);
    }
    Words w = {};
    if (!cells) add(&w, "\\pard ");
    if (p.style != 0) mark_num(&w, "\\s", p.style);
    if (p.align != 0 && (!cells || st->cell_align_pending)) {
        st->cell_align_pending = 0;
        mark(&w, p.align == AL_RIGHT ? "\\qr" : p.align == AL_JUSTIFY ? "\\qj" : p.align == AL_CENTER ? "\\qc" : "\\ql");
    }
    if (!cells) {
        if (p.first_indent) mark_num(&w, "\\fi", p.first_indent);
        if (p.left_indent) mark_num(&w, "\\li", p.left_indent);
        if (p.right_indent) mark_num(&w, "\\ri", p.right_indent);
    }
    if (p.space_before) {
        mark_num(&w, "\\sb", p.space_before);
        p.space_before = 0;
    }
    if (p.space_after) {
        mark_num(&w, "\\sa", p.space_after);
        p.space_after = st->leading_space_after;
    }
    if (!cells && p.line_spacing != 240) mark_num(&w, "\\sl", p.line_spacing);
    if (p.flags & PF_KEEP) mark(&w, "\\keep");
    if (p.flags & PF_KEEPN) mark(&w, "\\keepn");
    if (p.flags & PF_SBYS) mark(&w, "\\sbys");
    if (p.tabs[0].position == 0)
        for (int32_t i = 0; i < st->indent_tab_count && i < RX_INDENT_TABS; ++i) add_num(&w, "\\tx", st->indent_tabs[i]);
    st->indent_tab_count = 0;
    if (!cells && p.tabs[0].position != 0) add_tab_words(&w, p);
    if (st->frame_open && !(p.flags & PF_SBYS)) {
        add(&w, p.frame_ref == 0 ? "\\phmrg" : p.frame_ref == 1 ? "\\phcol" : "\\phpg");
        if (p.frame_dx) add_num(&w, "\\dxfrtextx", p.frame_dx);
        if (p.frame_dy) add_num(&w, "\\dxfrtexty", p.frame_dy);
        switch (p.frame_h_kind) {
        case 0:  // left, or its offset from the left edge where it has one
            if (p.frame_h_offset) add_num(&w, "\\posx", p.frame_h_offset);
            else add(&w, "\\posxl");
            break;
        case 1: add(&w, "\\posxr"); break;
        case 2: add(&w, "\\posxc"); break;
        default:
            add(&w, "\\posxo");
            add_num(&w, "\\posx", p.frame_h_offset);
            break;
        }
        static const char* const vwords[4] = {"\\posyil", "\\posyt", "\\posyc", "\\posyb"};
        if (p.frame_v_kind < 4) add(&w, vwords[p.frame_v_kind]);
        if (p.frame_width) add_num(&w, "\\absw", p.frame_width);
        if (p.frame_height) add_num(&w, "\\absh", p.frame_height);
    }
    if (p.border) {
        static const char* const sides[4] = {"\\brdrt", "\\brdrb", "\\brdrl", "\\brdrr"};
        static const int shifts[4] = {4, 0, 12, 8};
        for (int i = 0; i < 4; ++i) {
            uint8_t kind = (uint8_t)((p.border >> shifts[i]) & 15);
            if (!kind) continue;
            mark(&w, sides[i]);
            add(&w, border_kind_word(kind));
        }
    }
    if (p.shading) mark_num(&w, "\\shading", p.shading);
    if (p.no_wrap) mark(&w, "\\nowrap");
    if (w.any) add(&w, " ");
    add(&w, "\r\n");
    return put(&w);
}

// The words of the current character settings into e, behind "}{".
static void build_character_words(CharacterWords* e)
{
    RtfWriterState* st = g_rx;
    const CharacterSettings& c = st->chr;
    Words w = {};
    add(&w, "}{\\plain ");
    uint32_t start = w.len;
    if (c.flags1 | c.flags2) {  // most runs are plain
        if (c.flags1 & CF_BOLD) add(&w, "\\b");
        if (c.flags1 & CF_ITALIC) add(&w, "\\i");
        if (c.flags1 & CF_STRIKE) add(&w, "\\strike");
        if (c.flags1 & CF_OUTLINE) add(&w, "\\outl");
        if (c.flags1 & CF_SHADOW) add(&w, "\\shad");
        if (c.flags1 & CF_SCAPS) add(&w, "\\scaps");
        if (c.flags2 & CF2_CAPS) add(&w, "\\caps");
        if (c.flags1 & CF_UL) add(&w, "\\ul");
        if (c.flags2 & CF2_ULW) add(&w, "\\ulw");
        if (c.flags1 & CF_ULDB) add(&w, "\\uldb");
        if (c.flags2 & CF2_UP) add(&w, "\\up6");
        if (c.flags2 & CF2_DN) add(&w, "\\dn6");
        if (c.flags2 & CF2_REVISED) add(&w, "\\revised");
        if (c.flags2 & CF2_HIDDEN) add(&w, "\\v");
    }
    if (c.colour) add_num(&w, "\\cf", c.colour);
    if (c.font >= 0 && c.font != st->default_font) add_num(&w, "\\f", c.font);
    if (c.size != 24) add_num(&w, "\\fs", c.size);
    if (w.len > start) add(&w, " ");
    static_assert(sizeof w.text > RX_CHR_WORDS + 2, "the words fit in the gathering buffer");
    memcpy(e->text, w.text, w.len);
    e->len = (uint8_t)(w.len - 2);
    e->from = c;
    e->default_font = st->default_font;
    e->built = 1;
}

static inline bool words_of(const CharacterWords* e, const CharacterSettings& c, int32_t default_font)
{
    return e->built && e->default_font == default_font && e->from.flags1 == c.flags1 && e->from.flags2 == c.flags2 &&
           e->from.font == c.font && e->from.size == c.size && e->from.colour == c.colour;
}

// The kept words of the current settings, built into the oldest entry when none has them.
static CharacterWords* character_words()
{
    RtfWriterState* st = g_rx;
    CharacterWords* e = st->chr_words_last;
    if (words_of(e, st->chr, st->default_font)) return e;
    for (uint8_t i = 0; i < RX_CHR_KEPT; ++i) {
        if (!words_of(&st->chr_words[i], st->chr, st->default_font)) continue;
        st->chr_words_last = &st->chr_words[i];
        return &st->chr_words[i];
    }
    uint8_t i = st->chr_words_next;
    st->chr_words_next = (uint8_t)((i + 1) % RX_CHR_KEPT);
    st->chr_words_last = &st->chr_words[i];
    build_character_words(&st->chr_words[i]);
    return &st->chr_words[i];
}

// As rx_write_character_properties below, for any settings and any line.
static XLAT_NOINLINE void character_properties_each(RtfWriterState* st)
{
    const CharacterWords* e = character_words();
    uint32_t n = e->len;
    if (!(st->line_len == 1 && st->line[0] == '{')) {
        // "}{" (just "{" with no group open) and the words within the line's limit: as the
        // byte-by-byte closing, opening and appending below do then, in one copy.
        if (st->line_len >= 0 && (uint32_t)st->line_len + n + 1 <= RX_LINE_LIMIT) {
            uint32_t from = st->open_groups > 0 ? 0 : 1, k = n + 2 - from;
            char* to = st->line + st->line_len;
            // Short words in one fixed-size copy where the line has room for it (the bytes past
            // the line's length are never read).
            if (k <= 48 && (uint32_t)st->line_len + 48 <= RX_LINE_SIZE)
                memcpy(to, e->text + from, 48);
            else
                kit_copy(to, e->text + from, k);
            st->line_len += (int32_t)k;
            if (from) st->open_groups++;
            return;
        }
        rx_close_group();
        rx_open_group();
    }
    rx_append_n(e->text + 2, n);
}

// A group of its own for the run (unless the line has just opened one), then its words.
void rx_write_character_properties()
{
    RtfWriterState* st = g_rx;
    const CharacterWords* e = st->chr_words_last;
    int32_t len = st->line_len;
    st->rtl_words_put = 0;
    // The settings of the words written last (a run after a paragraph end or a cell keeps them),
    // the words short and the line far from its limit: "}{" and the words in one fixed-size copy,
    // with no call. Every field is compared before the one test: which one differs varies.
    uint32_t differ = (uint32_t)(e->from.flags1 ^ st->chr.flags1) | (uint32_t)(e->from.flags2 ^ st->chr.flags2) |
                      (uint32_t)(e->from.font ^ st->chr.font) | (uint32_t)(e->from.size ^ st->chr.size) |
                      (uint32_t)(e->from.colour ^ st->chr.colour) | (uint32_t)(e->default_font ^ st->default_font) |
                      (uint32_t)(e->built ^ 1) | (uint32_t)(e->len > 46);
    if (differ == 0 && len >= 0 && (uint32_t)len + 48 <= RX_LINE_LIMIT && (len != 1 || st->line[0] != '{')) {
        uint32_t from = st->open_groups > 0 ? 0 : 1;
        memcpy(st->line + len, e->text + from, 48);
        st->line_len = len + (int32_t)(e->len + 2 - from);
        st->open_groups += (int32_t)from;
        return;
    }
    character_properties_each(st);
}

static inline bool same_cell(const CellDef& a, const CellDef& b)
{
    return a.merge == b.merge && a.right == b.right && a.top == b.top && a.bottom == b.bottom && a.left == b.left &&
           a.rightb == b.rightb && a.shading == b.shading;
}

// Whether the kept words of the last definition were made from the current row settings.
static bool row_words_hold(const RtfWriterState* st, int count)
{
    const RowWords& r = st->row_words;
    if (!r.built || r.count != count || r.frame_open != st->frame_open || r.row_align != st->row_align ||
        r.cell_gap != st->cell_gap || r.row_height != st->row_height || r.row_left != st->row_left)
        return false;
    for (int i = 0; i < count; ++i)
        if (!same_cell(r.cells[i], st->cells[i])) return false;
    return true;
}

Status rx_write_row_definition()
{
    RtfWriterState* st = g_rx;
    st->cur_node = st->saved_node;
    st->cur_count = st->saved_count;
    // The rows of a table mostly repeat their definition: its words are kept with what they were
    // made from and put again while that stays the same.
    int count = 0;
    while (count < RX_CELLS && st->cells[count].right != 0) count++;
    RowWords& r = st->row_words;
    if (row_words_hold(st, count)) return rx_put_bytes(r.text, r.len);
    bool whole = true;  // the words were not put in pieces
    // The whole definition gathered and put at once (in pieces of a few cells where it is long).
    Words w = {};
    add(&w, "\\trowd ");
    if (!st->frame_open)
        add(&w, st->row_align == 1 ? "\\trqr" : (st->row_align == 2 || st->row_align == 3) ? "\\trqc" : "\\trql");
    if (st->cell_gap) add_num(&w, "\\trgaph", st->cell_gap);
    if (st->row_height) add_num(&w, "\\trrh", st->row_height);
    if (st->row_left) add_num(&w, "\\trleft", st->row_left);
    for (int i = 0;; ++i) {
        add(&w, "\r\n");
        const CellDef& c = st->cells[i];
        if (i >= RX_CELLS || c.right == 0) break;
        if (w.len > sizeof w.text - 200) {  // a cell's words take 134 bytes at most
            Status s = put(&w);
            if (s) return s;
            w.len = 0;
            whole = false;
        }
        if (c.merge & 0x80)
            add(&w, "\\clmrg");
        else if (c.merge)
            add(&w, "\\clmgf");
        static const char* const sides[4] = {"\\clbrdrt\\", "\\clbrdrl\\", "\\clbrdrb\\", "\\clbrdrr\\"};
        const uint8_t kinds[4] = {c.top, c.left, c.bottom, c.rightb};
        for (int k = 0; k < 4; ++k) {
            if (!kinds[k]) continue;
            add(&w, sides[k]);
            switch (kinds[k]) {
            case 2: add(&w, "brdrdb "); break;
            case 4: add(&w, "brdrdot "); break;
            case 5: add(&w, "brdrth\\brdrw30 "); break;
            case 6: add(&w, "brdrth\\brdrw60 "); break;
            default: add(&w, "brdrs "); break;
            }
        }
        if (c.shading) add_num(&w, "\\clshdng", c.shading);
        add_num(&w, "\\cellx", c.right);
    }
    add(&w, "\\pard\r\n\\intbl ");
    r.built = 0;
    if (whole && w.len <= sizeof r.text) {
        r.built = 1;
        r.count = (uint8_t)count;
        r.frame_open = st->frame_open;
        r.row_align = st->row_align;
        r.cell_gap = st->cell_gap;
        r.row_height = st->row_height;
        r.row_left = st->row_left;
        for (int i = 0; i < count; ++i) r.cells[i] = st->cells[i];
        r.len = (uint16_t)w.len;
        memcpy(r.text, w.text, w.len);
    }
    return put(&w);
}
