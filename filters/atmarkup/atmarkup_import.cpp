// atmarkup_import.cpp - at-sign markup import: the entry point, reading and emission with the
// deferral lists of headers, boxes and captions, the attribute stack, the layout senders, and the
// generated index, table of contents and list of figures at the end.
#include "atmarkup_import.h"

#include <string.h>

// Drives the conversion of an at-sign markup document into tokens and holds its output side. The
// init call allocates the AtmState block and registers two callbacks: one checks the first byte,
// sends the start-up records and runs the byte loop; the other replays held headers, appends the
// generated pages and releases the resources. Text gathers as a run in the token buffer, where
// records are built too, so a pending run has to go out before a record is written. The senders
// copy layout values from AtmState into records and pass them to atm_emit, which drops them once
// an error is recorded.
ConvControl* g_atm_cc;
HostServices* g_atm_sv;
AtmState* g_atm;
BufferedReader g_atm_in;

namespace {

const QueuedEmitConfig QUEUE = {offsetof(AtmState, queue), 0, ATL_LISTS, 8, QE_SKIP_LAST_HARD_RETURN, {0, 0}};

// Called on entry to init, conversion and finish, because the helpers reach the conversion through
// these globals and not through a parameter. cc->import_state must be set before the call.
void bind(ConvControl* cc)
{
    g_atm_cc = cc;
    g_atm_sv = cc->services;
    g_atm = (AtmState*)cc->import_state;
    queued_bind(cc, &QUEUE);
}

}  // namespace

uint8_t atm_get_slow(void)
{
    AtmState* st = g_atm;
    // Clearing cur first makes the end of input and a failed read both return 0. A zero byte in
    // the input returns 0 as well, so callers tell them apart by eof and atm_ok().
    st->cur = 0;
    if (st->eof || !atm_ok()) return 0;
    uint8_t b = 0;
    Status s = status_low(br_get(&g_atm_in, &b));
    if (s == ST_END_OF_INPUT) {
        st->eof = 1;
        return 0;
    }
    if (s != ST_OK) {
        // Once the error is stored here atm_ok() is false, so later reads and emissions stop
        // without a check at every caller.
        st->status = (uint16_t)s;
        return 0;
    }
    st->cur = b;
    return b;
}

void atm_unget(void)
{
    // At the end of input no byte was taken, so stepping back would deliver the last real byte a
    // second time.
    if (g_atm->eof || !atm_ok()) return;
    br_unget(&g_atm_in, nullptr);
}

// ---- emission ---------------------------------------------------------------------------------

void atm_put_run_slow(void)
{
    AtmState* st = g_atm;
    flush_text();
    // Text after a command line cancels done, so the line end behind that text is sent as a real
    // one. The row of line ends starts again from 0 for the same reason.
    st->done = 0;
    if (!st->hf_open) st->doc_start = 0;
    st->line_ends = 0;
    st->text_seen = 1;
}

// atm_append with the run full: the run goes out first.
void atm_append_slow(uint8_t b)
{
    atm_put_run();
    QueuedEmitState* q = &g_atm->queue;
    *q->text_ptr++ = b;
}

static void replay_headers(void)
{
    AtmState* st = g_atm;
    // Cleared before the lists go out, so an atm_emit reached during the replay cannot start it
    // again.
    st->hf_replay = 0;
    for (uint8_t i = ATL_HF_FIRST; i < ATL_HF_FIRST + ATL_HF_COUNT; i++) replay_deferred_tokens(i);
}

void atm_emit(uint8_t code, uint8_t sub, uint16_t size)
{
    AtmState* st = g_atm;
    if (!atm_ok() || st->reading_columns) {
        // The record is discarded, but its length and bytes are still cleared. Otherwise they
        // would leak into the next token, whose builder may fill just some of its fields.
        g_atm_cc->token->length = 0;
        g_atm_sv->clear_memory(atm_data(), size);
        return;
    }
    // Does nothing for a record begun with atm_record(), which has already sent the run. It
    // matters for tokens without data, such as a hard return straight after text.
    atm_put_run();
    // A caller may set the length beforehand, as the overstrike in control() does; otherwise it is
    // the record size.
    if (!g_atm_cc->token->length) g_atm_cc->token->length = size;
    emit_token(code, sub, size);
    // Held headers follow the first token emitted after body text has gone out, provided nothing
    // is being deferred and no note or header is open.
    if (st->hf_replay && !st->queue.deferring && st->text_seen && !st->note_open && !st->hf_open)
        replay_headers();
}

void atm_emit_byte(uint8_t code, uint8_t sub, uint8_t value)
{
    atm_put_run();
    atm_record()[0] = value;
    atm_emit(code, sub, 1);
}

void atm_ext_char(uint8_t b)
{
    uint16_t c = g_atm_sv->map_char_in(g_atm_cc, b);
    // A byte that maps to character set 0 in the range 0x20 to 0x7E is ordinary text and joins the
    // run. Other characters become a record of their own, number first and set second.
    if (ext_char_set(c) == 0 && ext_char_number(c) >= 0x20 && ext_char_number(c) < 0x7F) {
        atm_append(ext_char_number(c));
        return;
    }
    atm_put_run();
    atm_record()[0] = ext_char_number(c);
    atm_record()[1] = ext_char_set(c);
    atm_emit(TK_EXT_CHAR, 0, 2);
}

void atm_text(const char* s)
{
    for (; *s; s++) {
        uint8_t b = (uint8_t)*s;
        // Bytes below 0x20 match neither branch and are left out.
        if (b >= 0x20 && b < 0x7F) atm_append(b);
        else if (b >= 0x7F) atm_ext_char(b);
    }
    atm_put_run();
}

// Tokens go to the list of the innermost reason to hold them: a caption, a box, a header before
// the first text.
void atm_update_deferral(void)
{
    AtmState* st = g_atm;
    // The pending run belongs to the list selected so far, so it goes out before the selection
    // changes.
    atm_put_run();
    if (st->deferring_caption) select_deferral_list(ATL_CAPTION);
    else if (st->deferring_box) select_deferral_list(ATL_BOX);
    else if (st->deferring_hf) select_deferral_list(st->hf_list);
    set_deferral(st->deferring_caption || st->deferring_box || st->deferring_hf);
}

// ---- attributes -------------------------------------------------------------------------------

void atm_attr_push(uint8_t attr)
{
    AtmState* st = g_atm;
    // An attribute that is already open is neither stacked nor sent again. A new one beyond
    // ATM_ATTRS open ones is ignored too, so an "on" token goes out just for attributes that the
    // stack can later close.
    for (uint8_t i = 0; i < st->attr_count; i++)
        if (st->attrs[i] == attr) return;
    if (st->attr_count >= ATM_ATTRS) return;
    st->attrs[st->attr_count++] = attr;
    atm_emit_byte(TK_ATTR_ON, 0, attr);
}

void atm_attr_pop(void)
{
    AtmState* st = g_atm;
    if (st->attr_count) atm_emit_byte(TK_ATTR_OFF, 0, st->attrs[--st->attr_count]);
}

// ---- layout senders -----------------------------------------------------------------------------

void atm_hard_returns(unsigned n)
{
    for (unsigned i = 0; i < n; i++) atm_emit(TK_HARD_RETURN, 0, 0);
}

void atm_send_font(void)
{
    AtmState* st = g_atm;
    FontDescriptor* f = (FontDescriptor*)atm_record();
    g_atm_sv->clear_memory(f, sizeof *f);
    size_t n = strlen(st->font);
    // A long name is cut one byte short of the field, so the zero left by the clearing above still
    // ends it.
    if (n > sizeof f->face_name - 1) n = sizeof f->face_name - 1;
    memcpy(f->face_name, st->font, n);
    // The record counts 50 units a point: size 12 is stored as 600.
    f->point_size = (uint16_t)(st->font_size * 50u);
    f->char_width = st->char_width;
    g_atm_sv->resolve_font(f);
    atm_emit(TK_GROUP_FONT, TK_FONT_CHANGE, sizeof *f);
    // convert_document sends the start-up font when this is still clear after the first line.
    st->font_sent = 1;
}

void atm_send_tabs(void)
{
    AtmState* st = g_atm;
    TabSetRecord* t = (TabSetRecord*)atm_record();
    // Width of the text area in columns. With the start values it is (10200 - 1200 - 1200) / 120 =
    // 65. A zero character width gives 0, and then no stop passes the test below.
    uint16_t right_column = st->char_width ? (uint16_t)((st->page_width - st->right - st->left) / st->char_width) : 0;
    unsigned k = 0;
    for (uint8_t i = 0; i < st->tab_count && k < TABSET_STOPS; i++) {
        // The loop stops at the first stop outside the text area, which relies on st->tabs being
        // in ascending order. Column 5 with a left margin of 1200 and a width of 120 is sent as
        // 1800.
        if (st->tabs[i] >= ATM_TAB_END || st->tabs[i] >= right_column) break;
        t->pos[k++] = (uint16_t)(st->tabs[i] * st->char_width + st->left);
    }
    for (; k < TABSET_STOPS; k++) t->pos[k] = TABSET_NO_STOP;
    t->base = st->left;
    atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, sizeof *t);
}

void atm_send_margins(void)
{
    AtmState* st = g_atm;
    LeftRightMargins* m = (LeftRightMargins*)atm_record();
    m->left = st->left;
    m->right = st->right;
    atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof *m);
}

void atm_send_justify(uint8_t mode)
{
    AtmState* st = g_atm;
    // The mode is kept as well as sent: the ruler line compares against it, and justify_sent tells
    // it whether a first record is still due.
    st->justify = mode;
    st->justify_sent = 1;
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, mode);
}

void atm_send_spacing(uint16_t spacing)
{
    g_atm->spacing = spacing;
    LineSpacingRecord* r = (LineSpacingRecord*)atm_record();
    r->spacing = spacing;
    atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, sizeof *r);
}

// The numbering patterns, three characters a level: prefix, style, suffix.
static const char* const k_patterns[8] = {
    nullptr,
    " 1 .1 .1 .1 .1 .1 .1 .1 ",
    " I. A. 1. a. i.(a) i) a)",
    " A .1 .1 .1 .1 .1 .1 .1 ",
    nullptr, nullptr, nullptr,
    " 1. a. i. 1. a. i. 1. a.",
};

void atm_send_numbering(uint8_t style, uint16_t number)
{
    AtmState* st = g_atm;
    NumberingDefinition* d = (NumberingDefinition*)atm_record();
    // Styles 4 to 6 have no pattern and fall through to the single mark set below. In style 2 the
    // first level reads blank, "I", ".": no prefix, the numeral style and its suffix.
    if (style >= 1 && style <= 7 && k_patterns[style]) {
        for (unsigned i = 0; i < 24; i++) d->level_chars[i] = (uint8_t)k_patterns[style][i];
    } else if (style == 4 || style == 5) {
        d->level_chars[1] = style == 4 ? '-' : '*';
    } else if (style == 6) {
        d->level_chars[1] = ext_char_word(4, 1);  // bullet
    }
    // The number argument is used by styles 1 and 3 alone; for the others it has no effect.
    if (style == 1 || style == 3) {
        d->level_flags = 0xFE;
        d->start[0] = number;
    }
    st->style_sent = style;
    atm_emit(TK_GROUP_DEF, TK_DEF_PARANUM, sizeof *d);
}

// A centred, large and bold heading; with mark it is a table-of-contents entry of level 1.
void atm_write_heading(const char* prefix, const char* text, bool mark, uint8_t before, uint8_t after,
                       uint8_t between)
{
    AtmState* st = g_atm;
    // The heading sends its justification directly and not through atm_send_justify, so
    // st->justify keeps the document's mode. That mode is sent again after the heading.
    uint8_t justify = st->justify;
    atm_hard_returns(before);
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 2);
    atm_emit_byte(TK_ATTR_ON, 0, ATTR_LARGE);
    atm_emit_byte(TK_ATTR_ON, 0, ATTR_BOLD);
    if (mark) {
        atm_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
        if (prefix) atm_text(prefix);
    } else if (prefix) {
        atm_text(prefix);
    }
    atm_hard_returns(between);
    if (text) atm_text(text);
    if (mark) atm_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    atm_emit_byte(TK_ATTR_OFF, 0, ATTR_LARGE);
    atm_emit_byte(TK_ATTR_OFF, 0, ATTR_BOLD);
    atm_emit(TK_HARD_RETURN, 0, 0);
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, justify);
    atm_hard_returns(after);
}

// ---- the document -----------------------------------------------------------------------------

namespace {

void start_values(void)
{
    AtmState* st = g_atm;
    const DefaultsHolder* dh = g_atm_cc->defaults;
    // Without page defaults the page is 10200 by 13200 units of 1/1200 inch, which is 8.5 by 11
    // inches, with margins of one inch.
    const PageDefaults* pd = dh ? dh->page_defaults : nullptr;
    st->left = pd ? pd->left_margin : 1200;
    st->right = pd ? pd->right_margin : 1200;
    st->top = pd ? pd->top_margin : 1200;
    st->bottom = pd ? pd->bottom_margin : 1200;
    st->page_height = pd ? pd->page_height : 13200;
    st->page_width = pd ? pd->page_width : 10200;
    st->justify = 0;
    st->spacing = SPACING_SINGLE;
    // The style values start from fixed numbers even when page defaults exist. Ruler lines count
    // their columns from style_left.
    st->style_left = st->style_right = st->style_top = st->style_bottom = 1200;
    st->style_width = 10200;
    st->style_height = 13200;
    st->char_width = 120;
    st->font_size = st->default_size = 12;
    strcpy(st->font, "courier");
    strcpy(st->default_font, "courier");
    // Stops at columns 5, 10, 15 and so on up to 100, in the ascending order that the tab code
    // expects.
    for (uint8_t i = 0; i < ATM_TABS; i++) st->tabs[i] = (uint16_t)(5 * (i + 1));
    st->tab_count = ATM_TABS;
    st->doc_start = 1;
    st->line_start = 1;
}

void generated_opening(const char* title, uint8_t before)
{
    atm_emit(TK_HARD_PAGE, 0, 0);
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
    atm_record()[0] = 2;
    atm_emit(TK_GROUP_SET, TK_SET_PAGENUM_STYLE, 1);
    PageNumberRecord* p = (PageNumberRecord*)atm_record();
    p->number = 0x8000;
    p->style = 1;
    atm_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, sizeof *p);
    atm_write_heading(nullptr, title, false, before, 2, 0);
}

void generated_define(const uint8_t (&bytes)[6])
{
    ListDefinition* d = (ListDefinition*)atm_record();
    // The first byte selects the kind of list and the other five are the numbering of its levels.
    // The end token follows at once, so the generated block is sent without entries.
    d->kind = bytes[0];
    memcpy(d->numbering, bytes + 1, 5);
    atm_emit(TK_GROUP_GEN, TK_GEN_DEFINE, sizeof *d);
    atm_emit(TK_END_GENERATED, 0, 0);
}

void generated_lists(void)
{
    AtmState* st = g_atm;
    // Open columns are closed before the generated pages begin, so that those pages lie outside
    // them.
    if (st->text_columns) atm_emit(TK_COLUMNS_OFF, 0, 0);
    if (st->parallel_columns) atm_emit(TK_COLUMNS_OFF, 0, 0);
    st->text_columns = st->parallel_columns = 0;
    if (st->endnotes_pending) {
        // Pending endnotes are placed by running the handler with a made-up "place" command.
        // in_argument and closing are cleared so that it acts as a plain command without an
        // argument.
        const AtmCommand place = {"place", 0, AH_PLACE, 0};
        st->in_argument = 0;
        st->closing = 0;
        atm_handle_refs(&place);
    }
    if (st->index_seen) {
        atm_emit(TK_HARD_PAGE, 0, 0);
        atm_emit_byte(TK_GROUP_SET, TK_SET_FORCE_PAGE, 1);
        atm_write_heading(nullptr, "Index", false, 2, 2, 0);
        const uint8_t index[6] = {GEN_KIND_INDEX, 1, 0, 0, 0, 0};
        generated_define(index);
    }
    // The contents page appears when a level from 1 to 4 was used, or when it was forced or an
    // appendix was met.
    bool headings = st->toc_forced || st->appendix;
    for (uint8_t i = 1; i <= 4; i++) headings = headings || st->level_used[i];
    if (headings) {
        generated_opening(st->french ? "Table des Matires" : "Table of Contents", 6);
        const uint8_t toc[6] = {4, 3, 4, 4, 4, 4};
        generated_define(toc);
    }
    if (st->captions_seen) {
        generated_opening("Figures", 6);
        const uint8_t figures[6] = {37, 4, 4, 4, 4, 4};
        generated_define(figures);
    }
}

Status convert_document(ConvControl* cc)
{
    bind(cc);
    AtmState* st = g_atm;
    start_values();
    Status opened = br_open(&g_atm_in, g_atm_sv, cc->input);
    if (opened != ST_OK) return opened;
    uint8_t b;
    // Blank lines at the top are skipped. The first other byte must open a ruler line or a command
    // line, and anything else is refused before a token is sent.
    do b = atm_get();
    while (atm_ok() && !st->eof && (b == '\r' || b == '\n'));
    // A read error is reported as itself and not as a wrong format.
    if (!atm_ok()) return st->status ? st->status : st->queue.status;
    if (st->eof || (b != ATM_RULER && b != ATM_COMMAND_LINE)) return ST_BAD_FORMAT;
    if (b == ATM_RULER) atm_ruler_line();
    else atm_command_line();
    // The first line may already have sent or changed the font; the default goes out just when it
    // did neither.
    if (!st->font_sent && st->font_size == 12 && strcmp(st->font, "courier") == 0) atm_send_font();
    PageNumStyleRecord* ps = (PageNumStyleRecord*)atm_record();
    memcpy(ps->style, "- \x02 -", 5);
    atm_emit(TK_GROUP_SET, TK_SET_PAGENUM_STYLE, 5);
    PageNumPosRecord* pp = (PageNumPosRecord*)atm_record();
    pp->position = 6;
    pp->value = 200;
    atm_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGENUM_POS, sizeof *pp);
    st->pagenum_pos_startup = 1;
    atm_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_SUPPRESS, 1);
    atm_byte_loop();
    Status end = st->status ? st->status : st->queue.status;
    if (end) return end;
    // Arguments still open at the end close as if their delimiters had come.
    st->status = ST_OK;
    while (st->delim_count && atm_ok()) {
        // Popped before the run, as in atm_byte_loop, so the handler sees the enclosing level on
        // top. Levels close from the innermost outwards.
        st->delim_count--;
        atm_run(st->delim_command[st->delim_count], false, true);
    }
    st->deferring_box = st->deferring_caption = 0;
    st->reading_columns = 0;
    atm_update_deferral();
    // Reached just when the input was read without an error. The early returns leave it clear, and
    // finish_import then generates nothing.
    st->completed = 1;
    return st->queue.status;
}

Status finish_import(ConvControl* cc)
{
    bind(cc);
    AtmState* st = g_atm;
    if (atm_ok() && st->completed) {  // a failed conversion generates nothing
        st->deferring_hf = 0;
        atm_update_deferral();
        // A document whose headers were never followed by body text still holds them here, so they
        // go out before the generated pages.
        if (st->hf_replay) replay_headers();
        generated_lists();
        atm_put_run();
    }
    // Read before the release below, because the queue state lies inside the block that is given
    // back.
    Status result = st->queue.status;
    release_deferred_lists();
    atm_release_strings();
    br_close(&g_atm_in);
    void* block = cc->import_state;
    cc->services->release(&block);
    cc->import_state = nullptr;
    return result;
}

}  // namespace

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AtmState));
    // On failure the callbacks stay unset and the full status is returned, not just its low part.
    if (status_low(s) != ST_OK) return s;
    cc->import_state = block;
    bind(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    return ST_OK;
}
