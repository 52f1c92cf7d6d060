// word_dos_props.cpp - section, paragraph and character properties of Word for DOS and Write
// files into tokens: each new record against the one the stream was told, only the differences.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "word_dos_reader.h"

// Translates section, paragraph and character records into tokens by comparing the *_new record in
// the shared WdState with what was last sent, and recording the new state afterwards. Section
// values must be translated before paragraphs, because paragraph margins and tabs are computed
// from sect_cur and the g_ fields. Each token is built the same way: wd_data first sends out
// pending text, the record is filled, then put_len emits it. Running heads divert the puts into
// deferral lists, with the body's paragraph and character state set aside until the head closes.
// Lengths are converted from twips to 1200 per inch, rounding toward zero to a multiple of 5: 1440
// gives 1200, 100 gives 80.
static int16_t units(int32_t twips) { return (int16_t)((int16_t)(twips / 6) * 5); }

void wd_default_chars(CharProps* c)
{
    *c = CharProps();
    // 24 half points are 12 points; the other fields stay zero, so font number 0 with no
    // attributes is the starting state.
    c->half_points = 24;
}

void wd_default_para(ParaProps* p)
{
    *p = ParaProps();
    // 240 is single spacing, so a paragraph that keeps this value sends no line-spacing token
    // against a default para_cur.
    p->line_spacing = 240;
}

// On the default 12240 page, a left margin of 1800 and a text width of 8640 leave a right margin
// of 1800 too.
void wd_default_section(SectionProps* s) { word_dos_section_defaults(s, 1800, 8640, 14400); }

// Sets the token's length field and the size passed to wd_put to the same number. The data must
// already be filled, with no wd_data call in between, since that call may flush text.
static Status put_len(uint8_t code, uint8_t sub, uint16_t length)
{
    g_wdcc->token->length = length;
    return wd_put(code, sub, length);
}

// ---- sections ---------------------------------------------------------------------------------

static Status put_margins(int16_t left, int16_t right)
{
    LeftRightMargins* m = (LeftRightMargins*)wd_data();
    m->left = (uint16_t)units(left);
    m->right = (uint16_t)units(right);
    return put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof *m);
}

// Runs while sect_cur still holds the section that is ending. The first section gets no break;
// continuous and out-of-range kinds get none either. Column, page, even and odd kinds all put a
// hard page, which also lets wd_put_page_break send running-head discontinues that were waiting
// for it.
static Status section_breaks(const SectionProps& n)
{
    WdState* s = wd();
    if (!s->first_section_done) return ST_OK;
    uint8_t kind = n.kind & SP_BREAK_MASK, old = s->sect_cur.kind & SP_BREAK_MASK;
    if (kind < BREAK_COLUMN || kind > BREAK_ODD) return ST_OK;
    Status st = wd_put_page_break();
    // The hard page alone does not choose a side, so an even or odd start adds a force-page token:
    // 1 for odd, 0 for even. It is left out when the ending section had the same kind.
    if (!st && (kind == BREAK_EVEN || kind == BREAK_ODD) && kind != old) {
        wd_data()[0] = kind == BREAK_ODD ? 1 : 0;
        st = put_len(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
    }
    return st;
}

// Sends up to two tokens, the number with its format and the printed position, then stores the
// values for the next comparison. A section with a first_page above zero is never skipped, because
// it restarts the numbering even if all else is equal.
static Status section_page_numbers(const SectionProps& n)
{
    WdState* s = wd();
    uint8_t printed = (n.flags & SP_PAGE_NUMBERS) != 0;
    uint8_t format = (n.kind >> SP_NUMFMT_SHIFT) & 0x07;
    if (printed == s->g_pagenum_printed && format == s->g_pagenum_format && n.pagenum_top == s->g_pagenum_top &&
        n.pagenum_left == s->g_pagenum_left && n.first_page <= 0)
        return ST_OK;
    Status st = ST_OK;
    if (n.first_page > 0 || format != s->g_pagenum_format) {
        uint8_t* d = wd_data();
        // A negative first_page means no number was given, so a format change alone then sends
        // page 1.
        int16_t number = n.first_page < 0 ? 1 : n.first_page;
        d[0] = (uint8_t)number;
        d[1] = (uint8_t)((uint16_t)number >> 8);
        d[2] = format == 1 ? 0x83 : format == 2 ? 0x81 : 0;
        st = put_len(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
    }
    // Also entered when numbers are no longer printed but a position code still stands: code 0 is
    // then sent once, and g_pagenum_code becomes 0, which stops repeats.
    if (!st && (printed || s->g_pagenum_code)) {
        uint8_t code = 0;
        if (printed) {
            int16_t left = n.pagenum_left;
            // A nonzero preset overrides the stored left position with one that falls in the
            // right, centre or left band below.
            uint8_t preset = (n.pagenum_preset >> 3) & 0x03;
            if (preset == 1) left = 10440;
            else if (preset == 2) left = 6120;
            else if (preset == 3) left = 1800;
            bool mirror = (n.flags & SP_MIRROR) != 0;
            // Codes 1 to 4 are left, centre, right and mirrored outer position at the top; adding
            // 4 gives the same at the bottom. The default 10440 from the left and 720 from the top
            // gives 3, or 4 when mirrored; at 14400 from the top these become 7 and 8.
            code = left < 4560 ? 1 : left <= 9120 ? 2 : (mirror ? 4 : 3);
            if (n.pagenum_top >= 7920) code = (uint8_t)(code + 4);
        }
        uint8_t* d = wd_data();
        d[0] = code;
        d[1] = 0xC8;
        st = put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, 3);
        wd()->g_pagenum_code = code;
    }
    s = wd();
    s->g_pagenum_printed = printed;
    s->g_pagenum_format = format;
    s->g_pagenum_top = n.pagenum_top;
    s->g_pagenum_left = n.pagenum_left;
    return st;
}

// Closes a running column set before defining the next, so definitions never nest. A count of 0 is
// taken as 1, and 24 is the ceiling for the edge pairs written.
static Status section_columns(const SectionProps& n)
{
    WdState* s = wd();
    uint8_t cols = n.columns ? n.columns : 1;
    if (cols > 24) cols = 24;
    if (cols == s->g_columns && n.column_space == s->g_column_space) return ST_OK;
    Status st = ST_OK;
    // A continuous section ends the columns at the line; other break kinds end them at the page.
    if (s->g_columns > 1) st = wd_put((n.kind & SP_BREAK_MASK) == BREAK_CONTINUOUS ? TK_COLUMNS_END_EOL : TK_COLUMNS_END_EOP, 0, 0);
    if (!st && cols > 1) {
        ColumnDefinition* c = (ColumnDefinition*)wd_data();
        c->count_flags = cols;
        for (uint8_t i = 0; i < cols; i++) {
            // Each column starts one column width plus one gap after the one before. With a left
            // margin of 1800, width 3960 and space 720, two columns run 1800-5760 and 6480-10440,
            // sent as 1500-4800 and 5400-8700.
            int32_t left = n.left_margin + (int32_t)i * (n.column_width + n.column_space);
            c->edges[2 * i] = (uint16_t)units(left);
            c->edges[2 * i + 1] = (uint16_t)units(left + n.column_width);
        }
        st = put_len(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *c);
        if (!st) st = wd_put(TK_COLUMNS_ON, 0, 0);
    }
    s = wd();
    s->g_columns = cols;
    s->g_column_space = n.column_space;
    return st;
}

static Status section_line_numbers(const SectionProps& n)
{
    WdState* s = wd();
    uint8_t flag = (n.flags & SP_LINE_NUMBERS) != 0, mode = (n.kind >> SP_LINEMODE_SHIFT) & 0x03;
    // Mode 2 is sent for each section even when nothing changed; the other modes are sent on a
    // change.
    if (flag == s->g_linenum_flag && mode == s->g_linenum_mode && mode != 2) return ST_OK;
    s->g_linenum_flag = flag;
    s->g_linenum_mode = mode;
    // Kept to five bits so that the interval cannot run into the flag bits 0x20 and 0x80 of the
    // same byte. An interval of 0 sends nothing, though the new flag and mode are already
    // recorded.
    uint8_t interval = n.linenum_interval & 0x1F;
    if (!interval) return ST_OK;
    LineNumberingRecord* r = (LineNumberingRecord*)wd_data();
    uint8_t* d = (uint8_t*)r;
    // Interval 1 with numbering on and mode 0 gives 0xA1; with mode 1 it gives 0x81.
    d[0] = (uint8_t)(interval | (flag ? 0x80 : 0) | (mode == 0 ? 0x20 : 0));
    // Measured from the paper edge: margin 1800 less distance 576 is 1224 twips, sent as 1020.
    int16_t distance = units(n.left_margin - n.linenum_distance);
    d[1] = (uint8_t)distance;
    d[2] = (uint8_t)((uint16_t)distance >> 8);
    d[3] = 1;
    return put_len(TK_GROUP_SET, TK_SET_LINE_NUMBERING, 5);
}

// Puts the break first, so that the new page size, margins and numbering apply after it. sect_cur
// is replaced last, because section_breaks needs the old kind; the g_ values hold twips as read,
// so comparisons are free of rounding.
Status wd_translate_section(void)
{
    WdState* s = wd();
    SectionProps n = s->sect_new;
    Status st = section_breaks(n);
    if (!st && (n.page_height != s->g_height || n.page_width != s->g_width)) {
        PageSizeRecord* p = (PageSizeRecord*)wd_data();
        p->height = (uint16_t)units(n.page_height);
        p->width = (uint16_t)units(n.page_width);
        s->g_height = n.page_height;
        s->g_width = n.page_width;
        st = put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof *p);
    }
    s = wd();
    uint8_t cols = s->write || !n.columns ? 1 : n.columns;
    // The width over all columns with the gaps between them: two of 3960 with a 720 gap give 8640.
    // Write sections count as one column.
    int32_t width = (int32_t)n.column_width * cols + (int32_t)n.column_space * (cols - 1);
    int16_t left = n.left_margin;
    if (!st && (left != s->g_left || width != s->g_text_width)) {
        int32_t right = (int32_t)n.page_width - left - width;
        s->gutter = 0;
        if (!s->write && ((n.flags & SP_MIRROR) || n.gutter)) {
            // With mirrored margins or a gutter, both margins are set to their mean and half the
            // difference is kept in s->gutter. Left 2160 and right 1440 give half 360, so both
            // become 1800 and the text width is unchanged.
            int32_t half = (left - right) / 2;
            left = (int16_t)(left - half);
            right += half;
            s->gutter = (int16_t)(half < 0 ? -half : half);
        }
        // Records the margin from the file, not the averaged one, since the next section is
        // compared with file values and paragraph_tabs takes its right edge from it.
        s->g_left = n.left_margin;
        s->g_text_width = (int16_t)width;
        st = put_margins(left, (int16_t)right);
    }
    s = wd();
    // Sent once per document: binding_sent blocks gutters of later sections.
    if (!st && !s->write && n.gutter && !s->binding_sent) {
        BindingRecord* b = (BindingRecord*)wd_data();
        b->gutter = (uint16_t)units(n.gutter);
        if (s->header.doc_flags & WD_FLAG_FACING) {
            b->flags = (n.flags & SP_MIRROR) || n.gutter ? 6 : 4;
            b->carried_2 = 0x7C;
        }
        s->binding_sent = 1;
        st = put_len(TK_GROUP_DOC, TK_DOC_BINDING, sizeof *b);
    }
    s = wd();
    if (!st && (n.top_margin != s->g_top || n.text_height != s->g_text_height)) {
        TopBottomMargins* m = (TopBottomMargins*)wd_data();
        m->top = (uint16_t)units(n.top_margin);
        // The bottom margin is what the page has left: 15840 - 1440 - 12960 = 1440 twips, sent as
        // 1200.
        m->bottom = (uint16_t)units(n.page_height - n.top_margin - n.text_height);
        s->g_top = n.top_margin;
        s->g_text_height = n.text_height;
        st = put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof *m);
    }
    s = wd();
    if (s->write) {
        if (!st && n.first_page > 1) {
            uint8_t* d = wd_data();
            d[0] = (uint8_t)n.first_page;
            d[1] = (uint8_t)((uint16_t)n.first_page >> 8);
            st = put_len(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 3);
        }
    } else {
        // Here notes_at_end still describes the section that just ended, so its notes are placed
        // before the new section's flag overwrites it. The note counters then start afresh.
        if (!st && s->notes_at_end) {
            st = put_len(TK_GROUP_GEN, TK_GEN_ENDNOTE_PLACE, sizeof(EndnotePlaceRecord));
            wd()->notes_seen = 0;
            wd()->auto_announced = 0;
        }
        wd()->notes_at_end = (n.flags & SP_NOTES_AT_END) != 0;
        if (!st) st = section_page_numbers(n);
        if (!st) st = section_columns(n);
        if (!st) st = section_line_numbers(n);
    }
    // From here on paragraphs take their margins and column width from the new section.
    wd()->sect_cur = n;
    return st;
}

// ---- running heads ----------------------------------------------------------------------------

struct HeadKind {
    // The deferral list that captures the head, the sub-code of its token, and the first data byte
    // of the opening token.
    uint8_t list, sub, occurrence;
};
// Maps the footer, odd, even and first bits to one list. First combined with odd goes by the
// remaining bits: 14 is treated like 6, and 10 like 2. First without odd goes to a first-page
// list, so 8 and 12 are first headers, 9 and 13 first footers. Code 0 must not be passed;
// running_heads filters it out.
static HeadKind head_kind(uint8_t code)
{
    switch (code & 0x0F) {
    case 6: case 14: return {RL_HEADER, TK_HF_HEADER_A, 1};
    case 1: case 7: case 15: return {RL_FOOTER, TK_HF_FOOTER_A, 1};
    case 2: case 10: return {RL_ODD_HEADER, TK_HF_HEADER_A, 2};
    case 3: case 11: return {RL_ODD_FOOTER, TK_HF_FOOTER_A, 2};
    case 4: return {RL_EVEN_HEADER, TK_HF_HEADER_B, 4};
    case 5: return {RL_EVEN_FOOTER, TK_HF_FOOTER_B, 4};
    case 8: case 12: return {RL_FIRST_HEADER, TK_HF_HEADER_A, 2};
    default: return {RL_FIRST_FOOTER, TK_HF_FOOTER_A, 2};
    }
}

// Write: a running head that is also printed on the first page is copied into the first-page list
// of its kind, so that the first page is given it before the every-page lists are placed.
static Status copy_to_first_page(uint8_t list, uint8_t first_list)
{
    WdState* s = wd();
    // A first-page list that already holds a head is left as it is, so a copy never adds to it.
    if (!deferral_list_empty(first_list) || deferral_list_empty(list)) return ST_OK;
    // The kit's node without stream handles: code, sub-code, length, count, then data and next.
    struct Links {
        uint8_t* data;
        uint8_t* next;
    };
    Links links;
    // memcpy reads the pointers without needing them aligned inside the byte node.
    memcpy(&links, s->q.heads[list] + QE_NODE_HEAD, sizeof links);
    select_deferral_list(first_list);
    // With deferral on and the first-page list selected, each emit_token below stores a copy there
    // instead of sending it on.
    set_deferral(true);
    Status st = ST_OK;
    for (uint8_t* node = links.next; node && !st;) {
        uint8_t code = node[0], sub = node[1];
        // Length and stored byte count are separate 16-bit values, low byte first; the length is
        // restored to the token and count bytes are emitted.
        uint16_t length = (uint16_t)(node[2] | node[3] << 8), count = (uint16_t)(node[4] | node[5] << 8);
        memcpy(&links, node + QE_NODE_HEAD, sizeof links);
        g_wdcc->token->length = length;
        if (count && links.data) memcpy(g_wdcc->token->data, links.data, count);
        st = emit_token(code, sub, count);
        node = links.next;
    }
    set_deferral(false);
    return wd_keep(st);
}

static Status open_running_head(uint8_t code)
{
    WdState* s = wd();
    HeadKind k = head_kind(code);
    // Write distinguishes just header and footer here; its first-page bit is handled on closing,
    // by copying the finished list.
    if (s->write) k = (code & RH_FOOTER) ? HeadKind{RL_FOOTER, TK_HF_FOOTER_A, 1} : HeadKind{RL_HEADER, TK_HF_HEADER_A, 1};
    // Body text still pending must leave before deferral is switched on, or it would be captured
    // into the running head.
    Status st = wd_flush();
    if (st) return st;
    s = wd();
    select_deferral_list(k.list);
    set_deferral(true);
    s->head_open = 1;
    s->head_sub = k.sub;
    s->head_list = k.list;
    s->head_code = code;
    // Set unless the code has both the first and the odd bit (10, 11, 14, 15). It makes
    // wd_replay_all pass over one opportunity, so a head not meant for the first page is placed
    // later.
    if (!s->write) s->first_pending = !(code == 10 || code == 11 || code == 14 || code == 15);
    // The head is translated against its own state; the body's state comes back in
    // wd_close_running_head, so body text after the head is compared with what the body was told.
    s->char_saved = s->char_cur;
    s->para_saved = s->para_cur;
    wd_default_chars(&s->char_cur);
    s->char_cur.style = 15 << 2;  // the head sends its own font
    // 0xFF marks no alignment as sent, so the next paragraph states its own, inside the head here
    // and in the body after closing.
    s->align_sent = 0xFF;
    uint8_t* d = wd_data();
    d[0] = k.occurrence;
    return put_len(TK_GROUP_HF, k.sub, sizeof(HeaderFooterRecord));
}

// Ends the captured head while deferral is still on: flushes its text, switches its attributes
// off, and puts the closing token. Only then is deferral released and the body's state restored.
// Does nothing if no head is open, so it may be called at any time.
Status wd_close_running_head(void)
{
    WdState* s = wd();
    if (!s->head_open) return ST_OK;
    Status st = wd_flush();
    s = wd();
    // char_new already belongs to the text that comes next, so it is borrowed for the neutral set
    // and put back afterwards. Font and size are carried over from char_cur, so that only
    // attributes and colour are reset and no font token is added.
    CharProps keep = s->char_new;
    wd_default_chars(&s->char_new);
    s->char_new.style = (uint8_t)(s->char_cur.style & 0xFC);
    s->char_new.half_points = s->char_cur.half_points;
    s->char_new.font_high = s->char_cur.font_high;
    if (!st) st = wd_translate_characters();
    s = wd();
    s->char_new = keep;
    if (!st) {
        // An occurrence byte of 0 closes the head that open_running_head began with a nonzero one.
        wd_data()[0] = 0;
        st = put_len(TK_GROUP_HF, s->head_sub, sizeof(HeaderFooterRecord));
    }
    s = wd();
    set_deferral(false);
    s->head_open = 0;
    // Lets the next wd_flush place the captured list in the body, once no box, hidden code or
    // other head is open.
    s->replay_pending = 1;
    s->char_cur = s->char_saved;
    s->para_cur = s->para_saved;
    s->align_sent = 0xFF;
    if (!st && s->write && (s->head_code & RH_FIRST))
        st = copy_to_first_page(s->head_list, (s->head_code & RH_FOOTER) ? (uint8_t)RL_FIRST_FOOTER : (uint8_t)RL_FIRST_HEADER);
    return st;
}

// Consecutive paragraphs with the same code form one head. A change closes the open head and, if
// the new code is nonzero, opens another; code 0 returns to the body.
static Status running_heads(void)
{
    WdState* s = wd();
    uint8_t code = (uint8_t)(s->para_new.borders & PB_HEAD_MASK);
    if (code == s->head_code) return ST_OK;
    Status st = ST_OK;
    if (s->head_open) st = wd_close_running_head();
    s = wd();
    // Stored after closing, because wd_close_running_head reads the old code to decide on the
    // first-page copy.
    s->head_code = code;
    if (!st && code) st = open_running_head(code);
    return st;
}

// ---- paragraphs ---------------------------------------------------------------------------------

static Status put_tab_set(const ParaProps& n, int16_t left, int16_t right_edge, uint8_t stops)
{
    WdState* s = wd();
    TabSetRecord* t = (TabSetRecord*)wd_data();
    uint8_t k = 0;
    int32_t last = left;
    for (uint8_t i = 0; i < stops && k < TABSET_STOPS; i++) {
        t->pos[k] = (uint16_t)units(s->tabs_merged[i]);
        uint8_t kind = (uint8_t)(s->tabs_kind[i] & 3);
        if (s->tabs_kind[i] & 0x18) kind |= 4;
        // Two stops share a byte, the even index in the high half. Alignment 1 with a leader is 5,
        // so as stop 0 it sets 0x50. The halves are ORed in and rely on the bytes being zero
        // beforehand.
        t->kind[k / 2] |= (uint8_t)((k & 1) ? kind : kind << 4);
        last = s->tabs_merged[i];
        k++;
    }
    (void)n;
    // After the last given stop, regular stops follow every 720 twips up to the right edge: from
    // 3600 with an edge of 10440 they run 4320, 5040 and so on to 10080. Slots beyond that are
    // marked as having no stop.
    for (int32_t p = last + 720; k < TABSET_STOPS && p <= right_edge; p += 720) t->pos[k++] = (uint16_t)units(p);
    while (k < TABSET_STOPS) t->pos[k++] = TABSET_NO_STOP;
    // Write's positions count as absolute; for Word for DOS the record names the paragraph's left
    // edge as its base.
    t->base = s->write ? (uint16_t)TABSET_ABSOLUTE : (uint16_t)units(left);
    return put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof *t);
}

// The stops shifted by the section's left margin, with the first-line position merged in.
static uint8_t merge_tabs(const ParaProps& n, int16_t left_edge, uint8_t max_tabs)
{
    WdState* s = wd();
    int16_t margin = s->sect_cur.left_margin;
    int16_t pos[WD_TABS];
    uint8_t kind[WD_TABS];
    uint8_t count = 0;
    // The list ends at the first zero position; stops are expected in ascending order, which the
    // merge below depends on.
    for (uint8_t i = 0; i < max_tabs && n.tabs[i].position; i++) {
        pos[count] = (int16_t)(n.tabs[i].position + margin);
        kind[count++] = n.tabs[i].kind;
    }
    s->tab_marked = 0xFF;
    if (n.first_indent && !(n.align & PP_SIDE_BY_SIDE)) {
        // A first-line indent needs stops to move through, so a paragraph without any gets default
        // ones: 17 from the margin itself, or for Write 11 beginning 720 after it.
        if (count == 0) {
            uint8_t fill = s->write ? 11 : 17;
            int16_t step = s->write ? 720 : s->default_tab;
            for (uint8_t i = 0; i < fill; i++) {
                pos[i] = (int16_t)(margin + (s->write ? (i + 1) : i) * step);
                kind[i] = 0;
            }
            count = fill;
        }
        // Leaves one slot free for the first-line position within the 20 stops, or 14 for Write.
        uint8_t keep = s->write ? 13 : 19;
        if (count > keep) count = keep;
        int16_t first = (int16_t)(left_edge + n.first_indent);
        uint8_t k = 0, out = 0;
        for (; k < count && pos[k] < first; k++) {
            s->tabs_merged[out] = pos[k];
            s->tabs_kind[out++] = kind[k];
        }
        // Inserted ahead of the first stop at or beyond it; a position past the last stop is not
        // added. With stops at 2520 and 3240 and a first line at 2160, the result is 2160, 2520,
        // 3240 with tab_marked 0. A stop already at that position keeps its kind and is not
        // doubled.
        if (k < count) {
            s->tab_marked = out;
            s->tabs_merged[out] = first;
            s->tabs_kind[out++] = pos[k] == first ? kind[k] : 0;
            if (pos[k] == first) k++;
        }
        for (; k < count; k++) {
            s->tabs_merged[out] = pos[k];
            s->tabs_kind[out++] = kind[k];
        }
        return out;
    }
    for (uint8_t i = 0; i < count; i++) {
        s->tabs_merged[i] = pos[i];
        s->tabs_kind[i] = kind[i];
    }
    return count;
}

static Status paragraph_tabs(const ParaProps& n, int16_t left_edge)
{
    WdState* s = wd();
    uint8_t max_tabs = s->write ? (uint8_t)WR_TABS : (uint8_t)WD_TABS;
    uint8_t count = merge_tabs(n, left_edge, max_tabs);
    // first_line_indent walks this many stops. It cannot be 0 when there is an indent to carry
    // out, because merge_tabs then supplies defaults.
    s->merged_count = count;
    bool differ = s->tab_set_forced || count != s->tab_count;
    for (uint8_t i = 0; !differ && i < count; i++)
        differ = s->tabs_cur[i].position != s->tabs_merged[i] || s->tabs_cur[i].kind != s->tabs_kind[i];
    if (!differ) return ST_OK;
    s->tab_set_forced = 0;
    s->tab_count = count;
    // Unused slots are zeroed so that no stops of an earlier, longer set remain in the record.
    for (uint8_t i = 0; i < WD_TABS; i++) {
        s->tabs_cur[i].position = i < count ? s->tabs_merged[i] : 0;
        s->tabs_cur[i].kind = i < count ? s->tabs_kind[i] : 0;
    }
    // No stops of its own means the default grid from the section margin. tab_count stays 0, so
    // the next paragraph without stops compares equal and sends nothing.
    if (count == 0) {
        for (uint8_t i = 0; i < WD_TABS; i++) {
            s->tabs_merged[i] = (int16_t)(s->sect_cur.left_margin + i * s->default_tab);
            s->tabs_kind[i] = 0;
        }
        count = WD_TABS;
    }
    int16_t right_edge = (int16_t)(s->g_left + s->g_text_width);
    return put_tab_set(n, left_edge, right_edge, count);
}

// The first-line indent as tabs through the stops up to the marked first-line stop, or as
// margin releases back to it for a hanging indent.
static Status first_line_indent(const ParaProps& n, int16_t left_edge)
{
    WdState* s = wd();
    if (!n.first_indent || (n.align & PP_SIDE_BY_SIDE)) return ST_OK;
    // Within the same paragraph an unchanged indent has already been carried out; repeating it
    // would add further tabs.
    if (n.first_indent == s->para_cur.first_indent && !s->new_paragraph) return ST_OK;
    uint8_t count = s->merged_count;
    int16_t target = (int16_t)(left_edge + n.first_indent), at = left_edge;
    Status st = ST_OK;
    // Each tab moves to the next stop (a margin release to the one before) until the first
    // line's position is reached.
    for (uint8_t guard = 0; guard <= WD_TABS + 1 && !st; guard++) {
        TabData* t = (TabData*)wd_data();
        t->kind = n.first_indent > 0 ? 0x02 : 0x80;
        t->current = t->target = units(target);
        st = put_len(TK_TAB, 0, sizeof *t);
        int16_t next = target;
        bool found = false;
        for (uint8_t k = 0; k < count; k++) {
            int16_t p = s->tabs_merged[k];
            if (n.first_indent > 0 && p > at && (!found || p < next)) next = p, found = true;
            if (n.first_indent < 0 && p < at && (!found || p > next)) next = p, found = true;
        }
        if (!found) break;
        at = next;
        if ((n.first_indent > 0 && at >= target) || (n.first_indent < 0 && at <= target)) break;
    }
    return st;
}

// The paragraph after a side-by-side one: a new column, a new row of columns, or the next
// paragraph of the same column.
static Status side_by_side_step(const ParaProps& n)
{
    WdState* s = wd();
    if (!s->side_on || !(n.align & PP_SIDE_BY_SIDE)) return wd_put(TK_HARD_RETURN, 0, 0);
    // The same left indent means the text stays in the current column.
    if (n.left_indent == s->para_cur.left_indent) return wd_put(TK_HARD_RETURN, 0, 0);
    s->side_count++;
    // Counts column changes: with three columns, the first two move on with a hard page, and the
    // third closes the row and opens a new one.
    if (s->side_count % s->side_columns) return wd_put(TK_HARD_PAGE, 0, 0);
    Status st = wd_put(TK_COLUMNS_END_EOL, 0, 0);
    if (!st) st = wd_put(TK_HARD_RETURN, 0, 0);
    if (!st) st = wd_put(TK_COLUMNS_ON, 0, 0);
    return st;
}

// Side-by-side paragraphs become parallel columns: the columns are found by reading ahead
// the paragraphs of the group, each further one with a larger left indent.
static Status side_by_side_switch(const ParaProps& n)
{
    WdState* s = wd();
    bool now = (n.align & PP_SIDE_BY_SIDE) != 0;
    if (!now) {
        if (!s->side_on) return ST_OK;
        s->side_on = 0;
        return wd_put(TK_COLUMNS_END_EOL, 0, 0);
    }
    if (s->side_on) return ST_OK;
    int16_t margin = s->sect_cur.left_margin, width = s->sect_cur.column_width;
    int16_t lefts[24], rights[24];
    uint8_t cols = 0;
    lefts[cols] = (int16_t)(margin + n.left_indent);
    rights[cols++] = (int16_t)(margin + width - n.right_indent);
    // Reading ahead moves the walker and overwrites para_new, so both are saved and then restored
    // on every way out of the loop, errors included. Otherwise the paragraphs looked at would be
    // missed.
    RunWalker walker = s->paras;
    ParaProps keep = s->para_new;
    int16_t last = n.left_indent;
    s->suppress = 1;
    Status st = ST_OK;
    while (cols < 24) {
        st = take_para_run_ahead();
        s = wd();
        // The group ends at an error, the end of the runs, an ordinary paragraph, or a left indent
        // that is not larger than the last, which belongs to the next row.
        if (st || s->paras.exhausted || !(s->para_new.align & PP_SIDE_BY_SIDE) || s->para_new.left_indent <= last) break;
        last = s->para_new.left_indent;
        lefts[cols] = (int16_t)(margin + s->para_new.left_indent);
        rights[cols++] = (int16_t)(margin + width - s->para_new.right_indent);
    }
    s->suppress = 0;
    s->paras = walker;
    s->para_new = keep;
    // A single side-by-side paragraph has no partner, so no columns are opened and side_on stays
    // 0.
    if (st || cols < 2) return st;
    ColumnDefinition* c = (ColumnDefinition*)wd_data();
    c->count_flags = (uint8_t)(cols | COLS_PARALLEL | ((n.align & PP_KEEP_TOGETHER) ? COLS_PROTECTED : 0));
    for (uint8_t i = 0; i < cols; i++) {
        c->edges[2 * i] = (uint16_t)units(lefts[i]);
        c->edges[2 * i + 1] = (uint16_t)units(rights[i]);
    }
    st = put_len(TK_GROUP_DEF, TK_DEF_COLUMNS, sizeof *c);
    if (!st) st = wd_put(TK_COLUMNS_ON, 0, 0);
    s = wd();
    s->side_on = 1;
    s->side_columns = cols;
    s->side_count = 0;
    return st;
}

// Running heads come first, as they swap para_cur and char_cur, against which the rest is
// compared. Boxes and columns are settled before alignment and margins, and tabs before the
// first-line indent that walks them. para_cur is replaced at the end.
Status wd_translate_paragraph(void)
{
    WdState* s = wd();
    Status st = running_heads();
    s = wd();
    ParaProps n = s->para_new;
    // In Write this border bit marks a picture record, so the paragraph's bytes go to the picture
    // routine and none of its formatting is sent.
    if (s->write && (n.borders & WR_PICTURE_PARAGRAPH)) {
        if (!st) st = wr_picture_paragraph(s->para_at, s->paras.limit);
        wd()->para_cur = n;
        wd()->new_paragraph = 0;
        return st;
    }
    // Sent for each paragraph with space before or after, even if equal to the last one's.
    if (!st && !s->write && (n.space_before || n.space_after)) {
        ParaSpacingRecord* r = (ParaSpacingRecord*)wd_data();
        uint8_t* d = (uint8_t*)r;
        int16_t before = units(n.space_before), after = units(n.space_after);
        d[0] = (uint8_t)before, d[1] = (uint8_t)((uint16_t)before >> 8);
        d[2] = (uint8_t)after, d[3] = (uint8_t)((uint16_t)after >> 8);
        st = put_len(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 4);
    }
    s = wd();
    if (!st && !s->write && (s->para_cur.align & PP_SIDE_BY_SIDE)) st = side_by_side_step(n);
    s = wd();
    if (!st && !s->write && !s->head_open) st = side_by_side_switch(n);
    s = wd();
    if (!st && !s->write) {
        // Frame words count only while the last tab stop is empty, because a full tab table takes
        // up those words as well. Border kind or anchor bits are enough on their own.
        bool framed = (n.borders & PB_KIND_MASK) || (n.borders & (3u << PB_ANCHOR2_SHIFT | 3u << PB_ANCHOR1_SHIFT)) ||
                      ((n.frame_pos1 || n.frame_pos2 || n.frame_width) && n.tabs[19].position == 0);
        // The running-head code is masked out, so a change of head alone does not close and reopen
        // a box. Neighbouring paragraphs with equal frame values share one box.
        uint32_t frame_bits = n.borders & ~PB_HEAD_MASK;
        if (frame_bits != s->frame_cur || n.frame_pos1 != s->frame_pos1_cur || n.frame_pos2 != s->frame_pos2_cur ||
            n.frame_width != s->frame_width_cur) {
            if (s->box_open) st = wd_close_box();
            s = wd();
            if (!st && framed && !s->head_open) st = wd_open_box(2);
            s = wd();
            s->frame_cur = frame_bits;
            s->frame_pos1_cur = n.frame_pos1;
            s->frame_pos2_cur = n.frame_pos2;
            s->frame_width_cur = n.frame_width;
        }
    }
    s = wd();
    uint8_t align = n.align & PP_ALIGN_MASK;
    static const uint8_t k_align[4] = {JUSTIFY_LEFT, JUSTIFY_CENTER, JUSTIFY_RIGHT, JUSTIFY_FULL};
    // For hidden text nothing is sent and align_sent stays as it was, so the next visible
    // paragraph still states its alignment.
    if (!st && k_align[align] != s->align_sent && !(s->char_new.flags & CP_HIDDEN)) {
        wd_data()[0] = k_align[align];
        s->align_sent = k_align[align];
        st = put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
    }
    s = wd();
    int16_t li = n.left_indent, ri = n.right_indent;
    if (s->write && s->head_open) {
        // Write measures a running head's indents from the paper edges.
        li = (int16_t)(li - s->sect_cur.left_margin);
        // Takes off the section's right margin: 12240 - 1800 - 8640 = 1800. Indents smaller than
        // the margins become 0.
        ri = (int16_t)(ri - (s->sect_cur.page_width - s->sect_cur.left_margin - s->sect_cur.column_width));
        if (li < 0) li = 0;
        if (ri < 0) ri = 0;
    }
    int16_t left_edge = (int16_t)(s->sect_cur.left_margin + li);
    bool side = (n.align & PP_SIDE_BY_SIDE) && !s->write;
    // Side-by-side paragraphs are left out, because their column edges already contain the
    // indents. A new_paragraph of 2 sends the margins even when unchanged.
    if (!st && !side && (li != s->para_cur.left_indent || ri != s->para_cur.right_indent || s->new_paragraph == 2)) {
        int32_t text = s->write ? s->sect_cur.column_width : s->sect_cur.column_width;
        // The page width less the left edge and the line's own width. With a left indent of 720 on
        // the default page: 12240 - 2520 - 7920 = 1800.
        int32_t right = (int32_t)s->g_width - left_edge - (text - ri - li);
        st = put_margins(left_edge, (int16_t)right);
    }
    s = wd();
    s->left_edge = left_edge;
    if (!st) st = paragraph_tabs(n, left_edge);
    if (!st) st = first_line_indent(n, left_edge);
    s = wd();
    if (!st && !s->write) {
        uint8_t keep = n.align & (PP_KEEP_TOGETHER | PP_KEEP_NEXT), old = s->para_cur.align & (PP_KEEP_TOGETHER | PP_KEEP_NEXT);
        // A paragraph after a keep-with-next one belongs to the block already begun, so
        // keep_next_prev prevents a second opening, as does block_open.
        if ((keep != old || (keep & PP_KEEP_TOGETHER)) && keep && !s->keep_next_prev && !s->block_open) {
            uint8_t* d = wd_data();
            d[0] = 0;
            st = put_len(TK_BLOCK_PROTECT, 0, 4);
            if (!st) wd()->block_open = 1;
        }
        wd()->keep_next_prev = (n.align & PP_KEEP_NEXT) != 0;
    }
    s = wd();
    if (!st && n.line_spacing != s->para_cur.line_spacing) {
        uint16_t v;
        // Automatic and nonpositive spacing become single, 0x0100. Otherwise the high byte holds
        // whole lines and the low byte 256ths: 360 gives 1 and 128, or 0x0180.
        if (n.line_spacing == -80 || n.line_spacing <= 0) v = 0x0100;
        else v = (uint16_t)((n.line_spacing / 240) << 8 | (((n.line_spacing % 240) << 8) / 240));
        uint8_t* d = wd_data();
        d[0] = (uint8_t)v;
        d[1] = (uint8_t)(v >> 8);
        st = put_len(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 2);
    }
    s = wd();
    // The indents as actually used are stored, so that the next paragraph of a Write running head
    // is compared on the same footing.
    n.left_indent = li;
    n.right_indent = ri;
    s->para_cur = n;
    s->new_paragraph = 0;
    return st;
}

// ---- characters -------------------------------------------------------------------------------

static const char* const k_dos_fonts[64] = {
    "courier", "elite", "pica", "prestige", "lettergothic", "gothicps", "cubicps", "lineprinter",
    "helvetica", "avantegarde", "spartan", "metro", "presentation", "apl", "ocra", "ocrb",
    "boldps", "emperorps", "madaleine", "zapf humanist", "classic", "roman f", "roman g", "roman h",
    "timesroman", "century", "palantino", "souvenir", "garamond", "caledonia", "bodini", "university",
    "script", "scriptps", "script c", "script d", "commercial script", "park avenue", "coronet", "script h",
    "greek", "kana", "hebrew", "roman s", "russian", "roman u", "roman v", "roman w",
    "narrator", "emphasis", "zapf chancery", "decor d", "old english", "decor f", "decor g", "cooper black",
    "symbol", "linedraw", "math7", "math8", "bar3of9", "ean", "pcline", "tech h",
};

static Status attr(bool on, uint8_t number)
{
    wd_data()[0] = number;
    return put_len(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
}

static Status attr_change(uint8_t was, uint8_t now, uint8_t number)
{
    // Compares as yes or no, so callers can pass masked bits directly without shifting them.
    if (!was == !now) return ST_OK;
    return attr(now != 0, number);
}

// Word for DOS has six bits, 0 to 63; Write adds three high bits, up to 511. Style bits giving 5
// with font_high 1 make 69.
static uint16_t font_number(const CharProps& c)
{
    uint16_t n = (uint16_t)(c.style >> 2);
    if (wd()->write) n = (uint16_t)(n + (c.font_high & 0x07) * 64);
    return n;
}

static Status put_font(const CharProps& c)
{
    WdState* s = wd();
    FontDescriptor* f = (FontDescriptor*)wd_data();
    // The size is in fiftieths of a point: 24 half points give 600 for 12 points.
    f->point_size = (uint16_t)(c.half_points * 25);
    uint8_t family = 0;
    const char* name = s->write ? wr_font_name(font_number(c), &family) : k_dos_fonts[font_number(c) & 63];
    g_wdsv->copy_text(f->face_name, name, sizeof f->face_name);
    g_wdsv->resolve_font(f);
    // Done after resolve_font, so that the family from the file's font table and metrics derived
    // from the resulting size replace what it filled in.
    if (s->write) {
        f->family = (uint8_t)(family & 0x70);
        f->metrics[0] = f->point_size;
        f->metrics[1] = (uint16_t)(f->point_size / 5);
    } else if (c.half_points == 20 && f->point_size != 500) {
        // A 10-point font whose size the engine's resolution changed keeps its 10 points.
        f->point_size = 500;
        f->metrics[1] = 100;
        f->metrics[0] = 400;
    }
    return put_len(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof *f);
}

// Works from copies of both records, so updates to char_cur made on the way do not disturb the
// comparison. Hidden text is switched first and attributes next, then font and colour. Strikeout,
// double underline, revision, case, colour and hidden are ignored for Write.
Status wd_translate_characters(void)
{
    WdState* s = wd();
    CharProps n = s->char_new, c = s->char_cur;
    Status st = ST_OK;
    if (!s->write && ((n.flags ^ c.flags) & CP_HIDDEN)) {
        s->char_cur.flags = (uint8_t)((c.flags & ~CP_HIDDEN) | (n.flags & CP_HIDDEN));
        st = (n.flags & CP_HIDDEN) ? wd_hidden_on() : wd_hidden_off();
        if (st) return st;
    }
    if (!st) st = attr_change(c.style & CP_BOLD, n.style & CP_BOLD, ATTR_BOLD);
    if (!st) st = attr_change(c.style & CP_ITALIC, n.style & CP_ITALIC, ATTR_ITALIC);
    if (!st && !s->write) st = attr_change(c.flags & CP_STRIKE, n.flags & CP_STRIKE, ATTR_STRIKEOUT);
    if (!st && ((c.flags ^ n.flags) & CP_UNDERLINE)) {
        s = wd();
        // A waiting underline mode is sent once, just before the underline change it applies to.
        // Bit 7 is stripped, so 0x80 can request mode 0 while 0 means nothing is waiting.
        if (s->underline_mode) {
            wd_data()[0] = (uint8_t)(s->underline_mode & 0x7F);
            s->underline_mode = 0;
            st = put_len(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, 1);
        }
        if (!st) st = attr((n.flags & CP_UNDERLINE) != 0, ATTR_UNDERLINE);
    }
    if (!s->write) {
        if (!st) st = attr_change(c.flags & CP_DOUBLE_UNDERLINE, n.flags & CP_DOUBLE_UNDERLINE, ATTR_DOUBLE_UNDERLINE);
        if (!st) st = attr_change(c.flags & CP_REVISION, n.flags & CP_REVISION, ATTR_REDLINE);
        uint8_t oc = (c.flags >> 4) & 3, nc = (n.flags >> 4) & 3;
        if (!st && oc != nc) {
            // Mode 3 is small caps, any other nonzero mode all caps. The old attribute goes off
            // before the new one comes on.
            uint8_t oa = oc == 3 ? ATTR_SMALL_CAPS : ATTR_ALL_CAPS, na = nc == 3 ? ATTR_SMALL_CAPS : ATTR_ALL_CAPS;
            if (oc) st = attr(false, oa);
            if (!st && nc) st = attr(true, na);
        }
    }
    // Only the direction counts: 6 is superscript, 250 subscript, and a change from 6 to 12 sends
    // nothing. 0xFF stands for normal position.
    uint8_t op = c.position ? (c.position < 128 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT) : 0xFF;
    uint8_t np = n.position ? (n.position < 128 ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT) : 0xFF;
    if (!st && op != np) {
        if (op != 0xFF) st = attr(false, op);
        if (!st && np != 0xFF) st = attr(true, np);
    }
    if (!st && (font_number(c) != font_number(n) || c.half_points != n.half_points)) st = put_font(n);
    if (!st && !wd()->write && (c.colour & 7) != (n.colour & 7)) {
        static const uint8_t k_rgb[8][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                            {255, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255}};
        uint8_t* d = wd_data();
        d[0] = k_rgb[n.colour & 7][0], d[1] = k_rgb[n.colour & 7][1], d[2] = k_rgb[n.colour & 7][2];
        st = put_len(TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
    s = wd();
    // The hidden bit is kept as char_cur holds it after the switch above, not copied from the new
    // record; for Write the record's bit therefore never enters the state.
    uint8_t hidden = s->char_cur.flags & CP_HIDDEN;
    s->char_cur = n;
    s->char_cur.flags = (uint8_t)((n.flags & ~CP_HIDDEN) | hidden);
    return st;
}
