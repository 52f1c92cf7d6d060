// worddos_hidden.cpp - hidden text of Word for DOS files: plain hidden text as comments, the
// hidden codes of contents and index entries, includes, links and pictures, and framed paragraphs.
#include <string.h>

#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "word_dos_reader.h"

// Turns hidden text into tokens, telling plain text from codes by the first byte of the run.
// wd_hidden_on either opens a bracket around the text or starts a code; wd_hidden_off then closes
// the bracket or hands the collected code_buf to wd_parse_code. A contents or index code may
// outlive its run, held open in the shared state until a closing code or wd_code_paragraph_end.
// wd_open_box and wd_close_box emit box records from the new paragraph's properties, and a picture
// code uses the same pair after storing its file name and size in the state.
static Status put_len(uint8_t code, uint8_t sub, uint16_t length)
{
    g_wdcc->token->length = length;
    return wd_put(code, sub, length);
}

static bool hidden_as_marks(void) { return g_wdcc->export_driver->format_code == FMT_WP6; }

// WP6 output gets a hidden mark and other formats get a comment. Each way sets its own flag in the
// state, and wd_hidden_off checks both flags to know whether a bracket still has to be closed.
static Status hidden_bracket(bool on)
{
    WdState* s = wd();
    if (hidden_as_marks()) {
        s->hidden_open = on;
        wd_data()[0] = on ? 1 : HIDDEN_OFF;
        return put_len(TK_GROUP_MARK, TK_MARK_HIDDEN, 1);
    }
    s->comment_open = on;
    wd_data()[0] = on ? COMMENT_OPEN : COMMENT_CLOSE;
    return put_len(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
}

// Emits open bracket, text and close bracket as one unit. The first error stops the sequence, and
// n == 0 emits nothing, not even an empty bracket.
Status wd_put_hidden_text(const char* text, uint16_t n)
{
    if (n == 0) return ST_OK;
    Status st = hidden_bracket(true);
    if (!st) {
        uint8_t* d = wd_data();
        for (uint16_t i = 0; i < n; i++) d[i] = (uint8_t)text[i];
        st = put_len(TK_TEXT, 0, n);
    }
    if (!st) st = hidden_bracket(false);
    return st;
}

Status wd_hidden_on(void)
{
    WdState* s = wd();
    uint8_t first = 0;
    uint16_t got = 0;
    Status st = wd_read_at(s->walk_pos, &first, 1, &got);
    if (st) return st;
    s = wd();
    // The byte at walk_pos is peeked at before the text is converted, because a code must not get
    // an opening bracket. A ':' counts as a code only while an unknown code is open; otherwise it
    // is ordinary hidden text.
    if (first == '.' || first == ';' || (first == ':' && s->open_code)) {
        s->code_pending = 1;
        s->code_len = 0;
        s->code_buf[0] = 0;
        return ST_OK;
    }
    return hidden_bracket(true);
}

Status wd_hidden_off(void)
{
    WdState* s = wd();
    // Flushing comes first so that text still waiting lands inside the bracket. If the flush
    // fails, a pending code is dropped unparsed and its flag is still cleared.
    Status st = wd_flush();
    s = wd();
    if (s->code_pending) {
        s->code_pending = 0;
        return st ? st : wd_parse_code();
    }
    if (!st && (s->comment_open || s->hidden_open)) st = hidden_bracket(false);
    return st;
}

// ---- codes ----------------------------------------------------------------------------------------

static Status put_index_entry(void)
{
    WdState* s = wd();
    s->index_open = 0;
    IndexEntry* e = (IndexEntry*)wd_data();
    uint8_t h = 0, sub = 0;
    bool in_sub = false;
    // The first plain ':' moves from heading to subheading, later ones stay in the text, and ';'
    // ends the entry: "Dogs:Hounds:big;" gives "Dogs" and "Hounds:big". A backslash makes the next
    // character literal, so "\:" keeps a colon in the heading. Characters beyond a field's size
    // less one are dropped.
    for (uint8_t i = 0; i < s->index_len; i++) {
        char c = s->index_buf[i];
        if (c == '\\' && i + 1 < s->index_len) c = s->index_buf[++i];
        else if (c == ':' && !in_sub) {
            in_sub = true;
            continue;
        } else if (c == ';') break;
        if (!in_sub && h < sizeof e->heading - 1) e->heading[h++] = c;
        else if (in_sub && sub < sizeof e->subheading - 1) e->subheading[sub++] = c;
    }
    s->index_len = 0;
    return put_len(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, sizeof *e);
}

static Status close_contents(void)
{
    WdState* s = wd();
    s->contents_open = 0;
    // The end mark repeats the level of its begin mark, which is why the level is kept in the
    // state.
    wd_data()[0] = s->contents_level;
    return put_len(TK_GROUP_GEN, TK_GEN_MARK_END, 1);
}

// Contents and index entries may not run past their paragraph, so one without a closing ';' is
// ended here. On an error open_code is left set.
Status wd_code_paragraph_end(void)
{
    WdState* s = wd();
    Status st = ST_OK;
    if (s->contents_open) st = close_contents();
    if (!st && wd()->index_open) st = put_index_entry();
    s = wd();
    if (!st && s->open_code) {
        s->open_code = 0;
    }
    return st;
}

// A file name cut to its last 20 characters after the last '\' or ':'.
static void keep_file_name(const char* from, uint8_t n, char* out, uint8_t room)
{
    uint8_t start = 0;
    for (uint8_t i = 0; i < n; i++)
        if (from[i] == '\\' || from[i] == ':') start = (uint8_t)(i + 1);
    // With room 20 and a 25-character name, start becomes 5 and the last 20 characters stay. The
    // out buffer needs room + 1 bytes for the terminator.
    if (n - start > room) start = (uint8_t)(n - room);
    uint8_t k = 0;
    for (uint8_t i = start; i < n && k < room; i++) out[k++] = from[i];
    out[k] = 0;
}

// A decimal with an optional fraction, in 1/1200 inch.
static int16_t inches(const char* p, uint8_t n)
{
    int32_t v = 0, div = 1;
    bool frac = false;
    for (uint8_t i = 0; i < n; i++) {
        if (p[i] == '.') frac = true;
        else if (p[i] >= '0' && p[i] <= '9') {
            // Digits gather in v while div counts the decimal places: "2.5" gives 25 and 10, so 25
            // * 1200 / 10 = 3000. Other characters are passed over and an empty field gives 0.
            // Stopping once v is above 100000 keeps v * 1200 within 32 bits.
            v = v * 10 + (p[i] - '0');
            if (frac) div *= 10;
            if (v > 100000) break;
        }
    }
    return (int16_t)(v * 1200 / div);
}

static Status picture_code(const char* c, uint8_t n)
{
    WdState* s = wd();
    // The fields after the three-character code are name, width and height, split at ';':
    // ".G.C:\ART\LOGO.PCX;3;2" stores LOGO.PCX, 3600 and 2400. A missing width or height becomes
    // 0.
    uint8_t i = 3, a = i;
    while (i < n && c[i] != ';') i++;
    keep_file_name(c + a, (uint8_t)(i - a), s->figure_name, 20);
    uint8_t w0 = (uint8_t)(i + 1);
    i = w0;
    while (i < n && c[i] != ';') i++;
    s->figure_w = inches(c + w0, (uint8_t)(i - w0 > 0 ? i - w0 : 0));
    uint8_t h0 = (uint8_t)(i + 1);
    i = h0;
    while (i < n && c[i] != ';') i++;
    s->figure_h = h0 < n ? inches(c + h0, (uint8_t)(i - h0)) : 0;
    Status st = ST_OK;
    // Boxes do not nest here, so an open one is closed first. The picture's box is closed as soon
    // as it is opened, since its content is the file named in figure_name, which wd_open_box reads
    // for kind 0.
    if (s->box_open) st = wd_close_box();
    if (!st) st = wd_open_box(0);
    if (!st) st = wd_close_box();
    return st;
}

static Status include_code(const char* c, uint8_t n, bool link)
{
    uint8_t* d = wd_data();
    // A code too short to hold a name ends the include or link begun earlier.
    if (n < 5) {
        if (link) return put_len(TK_GROUP_DEF, TK_DEF_LINK_END, sizeof(LinkEndRecord));
        d[0] = 1;
        return put_len(TK_GROUP_GEN, TK_GEN_SUBDOC_END, 81);
    }
    uint8_t i = 3, k = 0;
    if (!link) {
        d[0] = 1;
        // The name runs to the first ',', CR or LF; the '.' that ends the code is not part of it.
        uint8_t end = n;
        while (end > i && (c[end - 1] == ' ' || c[end - 1] == '\r' || c[end - 1] == '\n')) end--;
        if (end > i && c[end - 1] == '.') end--;
        while (i < end && c[i] != ',' && c[i] != '\r' && c[i] != '\n' && k < 79) d[1 + k++] = (uint8_t)c[i++];
        return put_len(TK_GROUP_GEN, TK_GEN_SUBDOC_BEGIN, 110);
    }
    FileLinkRecord* r = (FileLinkRecord*)d;
    // The link's name runs to the ',' and may contain dots, while the range name ends at the first
    // '.': ".L.COSTS.DAT,TOTAL." gives COSTS.DAT with length 9 and TOTAL with length 5.
    r->carried_0 = 1;
    while (i < n && c[i] != ',' && k < 79) r->file_name[k++] = c[i++];
    r->file_name_length = k;
    i++;
    k = 0;
    while (i < n && c[i] != '.' && k < 14) r->range_name[k++] = c[i++];
    r->range_name_length = k;
    return put_len(TK_GROUP_DEF, TK_DEF_FILE_LINK, sizeof(FileLinkRecord));
}

Status wd_parse_code(void)
{
    WdState* s = wd();
    const char* c = s->code_buf;
    uint8_t n = s->code_len;
    if (n == 0) return ST_OK;
    // A closing code ends the contents entry first, then the index entry. With neither open it is
    // kept as hidden text, and an unknown code it closes is forgotten.
    if (c[0] == ';' || (c[0] == ':' && s->open_code)) {
        Status st = ST_OK;
        if (s->contents_open) {
            st = close_contents();
            if (!st && n > 2) st = wd_put_hidden_text(c + 1, (uint16_t)(n - 1));
            return st;
        }
        if (s->index_open) return put_index_entry();
        if (s->open_code) {
            s->open_code = 0;
            return wd_put_hidden_text(c, n);
        }
        return wd_put_hidden_text(c, n);
    }
    if (n >= 3 && c[0] == '.' && c[2] == '.') {
        char k = c[1];
        if (k == 'c' || k == 'C') {
            uint8_t level = 0;
            // Each ':' adds one to the level, so ".c.::Scope;" has level 2.
            for (uint8_t i = 3; i < n; i++) level = (uint8_t)(level + (c[i] == ':'));
            s->contents_open = 1;
            s->contents_level = level;
            wd_data()[0] = level;
            Status st = put_len(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
            // An entry written inside the code (".c.:Chapter One;") is the marked text itself, kept
            // hidden as it is in the document; a code without text marks the text that follows.
            uint8_t a = 3;
            while (a < n && (c[a] == ':' || c[a] == ' ')) a++;
            uint8_t b = a;
            while (b < n && c[b] != ';') b++;
            uint8_t e = b;
            while (e > a && c[e - 1] == ' ') e--;
            // Without text of its own the code leaves contents_open set, and the marked text
            // follows until a ';' code or the paragraph's end.
            if (st || e == a) return st;
            st = wd_put_hidden_text(c + a, (uint16_t)(e - a));
            if (!st) st = close_contents();
            if (!st && b + 1 < n) st = wd_put_hidden_text(c + b + 1, (uint16_t)(n - b - 1));
            return st;
        }
        if (k == 'i' || k == 'I') {
            s->index_open = 1;
            s->index_len = 0;
            // An entry with its ';' inside the code is finished at once. Otherwise index_open
            // stays set and the text so far waits in index_buf.
            for (uint8_t i = 3; i < n && s->index_len < WD_CODE_MAX; i++) {
                if (c[i] == ';') return put_index_entry();
                s->index_buf[s->index_len++] = c[i];
            }
            return ST_OK;
        }
        // These three letters match in upper case only; their lower-case forms fall to the unknown
        // codes below.
        if (k == 'D') return include_code(c, n, false);
        if (k == 'L') return include_code(c, n, true);
        if (k == 'G') return picture_code(c, n);
        if ((k | 0x20) >= 'a' && (k | 0x20) <= 'z') {
            // A code this reader does not know is kept open; its text stays as hidden text.
            s->open_code = (uint8_t)k;
            return wd_put_hidden_text(c, n);
        }
    }
    if (n >= 2 && c[0] == '.' && c[1] == 'B' && n > 7) {
        ListDefinition* l = (ListDefinition*)wd_data();
        if (c[7] == 'I') {
            l->kind = GEN_KIND_INDEX;
            l->numbering[0] = 1;
            return put_len(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof *l);
        }
        if (c[7] == 'T') {
            l->kind = 4;
            for (uint8_t i = 0; i < 5; i++) l->numbering[i] = 4;
            return put_len(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof *l);
        }
        g_wdsv->clear_memory(l, sizeof *l);
    }
    if (n > 5 && c[0] == '.' && c[1] == 'E' && (c[5] == 'I' || c[5] == 'T')) return wd_put(TK_END_GENERATED, 0, 0);
    return wd_put_hidden_text(c, n);
}

// ---- boxes ----------------------------------------------------------------------------------------

static int16_t units(int32_t twips) { return (int16_t)((int16_t)(twips / 6) * 5); }

// Harmless to call with no box open. Pending text is flushed before the closing record so that it
// stays in the box, and box_kind makes that record match the opening one.
Status wd_close_box(void)
{
    WdState* s = wd();
    if (!s->box_open) return ST_OK;
    Status st = wd_flush();
    s = wd();
    s->box_open = 0;
    s->align_sent = 0xFF;
    if (!st) {
        wd_data();
        st = put_len(TK_GROUP_BOX, s->box_kind, sizeof(BoxRecord));
    }
    return st;
}

// The results must fit in four bits, because wd_open_box packs one into each side's nibble.
static uint16_t line_style(uint8_t line) { return line == 1 ? 5 : line == 2 ? 2 : line == 3 ? 6 : 1; }

Status wd_open_box(uint8_t kind)
{
    WdState* s = wd();
    const ParaProps& p = s->para_new;
    Status st = wd_flush();
    if (st) return st;
    s = wd();
    uint16_t style = line_style((uint8_t)((p.borders >> PB_LINE_SHIFT) & 3));
    bool all = (p.borders & PB_KIND_MASK) == PB_KIND_ALL;
    uint16_t border = 0;
    // Nibbles from the lowest up are bottom, top, right, left. Style 2 on all sides gives 0x2222;
    // style 1 on top alone gives 0x0010.
    if (all || (p.borders & PB_TOP)) border |= (uint16_t)(style << 4);
    if (all || (p.borders & PB_BOTTOM)) border |= style;
    if (all || (p.borders & PB_RIGHT)) border |= (uint16_t)(style << 8);
    if (all || (p.borders & PB_LEFT)) border |= (uint16_t)(style << 12);
    if (!(p.borders & PB_KIND_MASK)) border = 0;
    uint8_t shade = (uint8_t)((p.borders >> PB_SHADE_SHIFT) & 0x7F);
    int16_t spacing = units(p.border_spacing);
    // Options are kept per kind and sent again only when border, shading or spacing differs from
    // what that kind last sent.
    if (!s->box_sent[kind] || border != s->box_border_sent[kind] || shade != s->box_shade_sent[kind] ||
        spacing != s->box_spacing_sent[kind]) {
        BoxOptions* o = (BoxOptions*)wd_data();
        o->border = border;
        o->shading = shade;
        for (uint8_t i = 0; i < 3; i++) o->outside_spacing[i] = o->inside_spacing[i] = (uint16_t)spacing;
        s->box_sent[kind] = 1;
        s->box_border_sent[kind] = border;
        s->box_shade_sent[kind] = shade;
        s->box_spacing_sent[kind] = spacing;
        st = put_len(TK_GROUP_DEF, (uint8_t)(TK_DEF_FIGURE_OPTS + kind), sizeof *o);
        if (st) return st;
    }
    s = wd();
    if (s->box_counts[kind] < 0xFF) s->box_counts[kind]++;
    BoxRecord* b = (BoxRecord*)wd_data();
    // The first box of a kind gets 1 * 32 + 1 = 33. The count stops at 255, so the number never
    // passes 8161.
    b->number = (uint16_t)(s->box_counts[kind] * 32 + 1);
    uint8_t a2 = (uint8_t)((p.borders >> PB_ANCHOR2_SHIFT) & 3), a1 = (uint8_t)((p.borders >> PB_ANCHOR1_SHIFT) & 3);
    int16_t p2 = p.frame_pos2, p1 = p.frame_pos1;
    // Negative positions are codes rather than distances: -80 gives ((82 & 7) << 2) | 1 = 9, while
    // -70 gives 0. A positive position with a2 set is a distance and is handled next.
    if (p2 < 0 || (a2 == 0 && p2 != 0 && p2 != -70)) b->anchor = p2 == 0 || p2 == -70 ? 0 : (uint8_t)((((2 - p2) & 7) << 2) | 1);
    if (a2 && p2 > 0) {
        b->anchor = 0x11;
        b->v_offset = b->position_30 = (uint16_t)units(p2);
    }
    // The codes -80, -81 and -82 become k = 0, 1 and 2; anything else falls outside that range,
    // and for a1 of 0 or 1 it is taken as an offset.
    int16_t k = p1 < 0 ? (int16_t)(-80 - p1) : 3;
    if (a1 == 0) {
        if (k >= 0 && k < 3) b->align = (uint8_t)(k | 4);
        else b->align = 4, b->h_offset = (uint16_t)units(p1);
    } else if (a1 == 1) {
        if (k >= 0 && k < 3) b->align = (uint8_t)k;
        else b->h_offset = (uint16_t)units(p1);
    } else if (p1 > 0) {
        b->align = 8;
        b->h_offset = b->position_28 = (uint16_t)units(p1);
    } else {
        b->align = p1 == -81 ? 2 : 1;
    }
    // A framed width grows by the border spacing on both sides: 2880 + 2 * 72 = 3024 twips, or
    // 2520 units. Without one the box fills the column between the paragraph's indents.
    int16_t width = p.frame_width ? (int16_t)(p.frame_width + 2 * p.border_spacing)
                                  : (int16_t)(s->sect_cur.column_width - p.left_indent - p.right_indent);
    b->width = b->width_103 = (uint16_t)units(width);
    int16_t sp = p.border_spacing ? p.border_spacing : 144;
    b->h_distance = b->carried_14 = b->v_distance = (uint16_t)units(sp);
    b->spacing_18[1] = b->spacing_18[2] = b->spacing_18[3] = (uint16_t)units(200);
    b->scale_x = b->scale_y = 100;
    if (kind == 0) {
        b->contents = BOX_CONTENTS_FILE_ONLY;
        g_wdsv->copy_text(b->file_name, s->figure_name, sizeof b->file_name);
        b->unscaled_width = (uint16_t)s->figure_w;
        b->unscaled_height = b->height = b->height_105 = (uint16_t)s->figure_h;
    } else {
        b->contents = BOX_CONTENTS_TEXT;
    }
    st = put_len(TK_GROUP_BOX, kind, sizeof *b);
    // The box counts as open only once its record went out, so a failed open leaves nothing for
    // wd_close_box to end.
    if (!st) wd()->box_open = 1, wd()->box_kind = kind;
    return st;
}
