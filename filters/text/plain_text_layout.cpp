// plain_text_layout.cpp - the layout tokens of plain_text_export: tabs, indents, margins, tab sets,
// page size and justification, imitated with spaces in the line buffer.
#include <string.h>

#include "plain_text_export.h"
#include "token_records.h"
#include "tokens.h"

enum : uint8_t { CH_TAB = 0x09, TAB_FROM_MARGINS = 0x20, TAB_KIND_SHIFT = 6 };
enum : int32_t {
    KIND_LEFT = 0, KIND_FLUSH_RIGHT = 1, KIND_MARGIN_RELEASE = 2, KIND_CENTRE = 3,
    TEXT_COLUMN_TAB = 5,       // a tab or indent inside text columns or a table
    MARGIN_OFFSET_MAX = 10,    // columns of the left margin that the text file does not reproduce
    TAB_SET_ROUNDING = 60,
    TAB_SET_LIMIT = 30600,
    INDENT_MAX = 255,
};

// Column of the last set stop below the current column; 0 when stop 0 is not below it.
static int32_t release_column()
{
    ExportState* st = g_pte;
    int32_t p = 0;
    for (int32_t i = 0; i < PTE_TAB_STOPS && st->tab_stops[i] != PTE_NO_STOP; ++i) {
        int32_t c = st->tab_stops[i] / PTE_COLUMN_UNITS;
        if (c < st->column) p = c;
    }
    return p;
}

void pte_tab(const uint8_t* data)
{
    ExportState* st = g_pte;
    uint8_t raw = ((const TabData*)data)->kind;
    int32_t kind = raw >> TAB_KIND_SHIFT;
    st->alignment &= (uint16_t)~ALIGN_FROM_STOP;
    if (kind == KIND_FLUSH_RIGHT) st->alignment |= ALIGN_FLUSH_RIGHT;
    if (kind == KIND_CENTRE) st->alignment |= ALIGN_CENTRE;
    if (kind == KIND_MARGIN_RELEASE) {
        if (pte_has(PTE_UNFORMATTED))
            pte_remove_trailing(CH_TAB, 1);
        else
            pte_remove_trailing(' ', st->column - release_column());
    }
    st->align_position = st->column * PTE_COLUMN_UNITS;
    if (raw & TAB_DOT_LEADER) st->alignment |= ALIGN_DOT_LEADER;
    if (!(raw & TAB_FROM_MARGINS)) st->alignment |= ALIGN_FROM_STOP;
    if (pte_has(PTE_UNFORMATTED)) {
        pte_put_byte(CH_TAB);
        st->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT);
        return;
    }
    if (kind != KIND_LEFT) return;  // the aligned item's text follows; its end settles it

    // Past the last stop the tab still moves on by one column: the tab comes after the text.
    int32_t n = pte_next_tab_stop(STOP_FOR_TAB, nullptr) - st->column;
    if (n < 1) n = 1;
    if (st->mode & MODE_TEXT_COLUMNS) n = TEXT_COLUMN_TAB;
    if (st->alignment & ALIGN_DOT_LEADER) {
        for (int32_t i = 0; i < n; ++i) pte_put_byte((st->column & 1) ? '.' : ' ');
        st->alignment &= (uint16_t)~ALIGN_DOT_LEADER;
    } else {
        pte_insert_fill(' ', st->column, n);
    }
}

void pte_indent()
{
    ExportState* st = g_pte;
    if (pte_has(PTE_UNFORMATTED)) {
        pte_put_byte(CH_TAB);
        return;
    }
    int32_t n;
    if (st->mode & (MODE_TEXT_COLUMNS | MODE_IN_TABLE))
        n = TEXT_COLUMN_TAB - st->column % TEXT_COLUMN_TAB;
    else
        n = pte_next_tab_stop(STOP_FOR_INDENT, nullptr) - st->column;
    if (n < 1) n = 1;
    if (!pte_suppressed()) {
        int32_t indent = st->column + n;
        st->indent = indent > INDENT_MAX ? INDENT_MAX : indent;
    }
    pte_insert_fill(' ', st->column, n);
}

void pte_margins(const uint8_t* data)
{
    ExportState* st = g_pte;
    const LeftRightMargins* m = (const LeftRightMargins*)data;
    int32_t left = m->left / PTE_COLUMN_UNITS;
    st->margin_offset = MARGIN_OFFSET_MAX;
    if (left < MARGIN_OFFSET_MAX) {
        st->margin_offset = left;
        st->left_margin = 0;
    } else {
        st->left_margin = left - MARGIN_OFFSET_MAX;
    }
    st->right_margin = m->right / PTE_COLUMN_UNITS;
    if (st->count == 0 && !pte_has(PTE_UNFORMATTED)) pte_insert_fill(' ', 0, st->indent + st->left_margin);
}

// The stop of set position i in 1/1200 inch from the text's left edge; out of range, it is dropped.
static int32_t tab_set_stop(const TabSetRecord* t, int32_t i, int32_t offset_units)
{
    const ExportState* st = g_pte;
    int32_t p = t->pos[i];
    if (t->base == TABSET_ABSOLUTE)
        return p <= offset_units + TAB_SET_ROUNDING ? p - TAB_SET_ROUNDING : p - offset_units - TAB_SET_ROUNDING;
    return p - (st->margin_offset + st->left_margin) * PTE_COLUMN_UNITS;
}

// The kept entry of this set read against the current margins, or null.
static const KeptTabSet* kept_tab_set(const TabSetRecord* t)
{
    const ExportState* st = g_pte;
    static_assert(sizeof st->kept_tab_sets[0].pos == sizeof t->pos, "a kept set holds every position");
    for (const KeptTabSet& k : st->kept_tab_sets) {
        if (k.valid && k.base == t->base && k.margin_offset == st->margin_offset && k.left_margin == st->left_margin &&
            memcmp(k.pos, t->pos, sizeof t->pos) == 0)
            return &k;
    }
    return nullptr;
}

static void keep_tab_set(const TabSetRecord* t)
{
    ExportState* st = g_pte;
    KeptTabSet* k = &st->kept_tab_sets[st->kept_tab_next];
    st->kept_tab_next = (uint8_t)((st->kept_tab_next + 1) % PTE_KEPT_TAB_SETS);
    memcpy(k->pos, t->pos, sizeof t->pos);
    k->base = t->base;
    k->margin_offset = st->margin_offset;
    k->left_margin = st->left_margin;
    memcpy(k->stops, st->tab_stops, sizeof k->stops);
    k->valid = true;
}

// Every position takes the next slot: an unset one as PTE_NO_STOP, a set one as its stop unless
// that is out of range (the next position takes its slot, and the last slots keep their stops).
// The list most often ends at its first unset position: the rest then only need checking, and
// their slots are set in one move. A set that drops nothing is kept with what it set.
void pte_tab_set(const uint8_t* data)
{
    ExportState* st = g_pte;
    const TabSetRecord* t = (const TabSetRecord*)data;
    if (const KeptTabSet* k = kept_tab_set(t)) {
        memcpy(st->tab_stops, k->stops, sizeof st->tab_stops);
        return;
    }
    int32_t offset_units = st->margin_offset * PTE_COLUMN_UNITS;
    int32_t slot = 0, i = 0;
    for (; i < PTE_TAB_STOPS && t->pos[i] != TABSET_NO_STOP; ++i) {
        int32_t stop = tab_set_stop(t, i, offset_units);
        if (stop >= 0 && stop < TAB_SET_LIMIT) st->tab_stops[slot++] = stop;
    }
    int32_t end = i;
    while (end < PTE_TAB_STOPS && t->pos[end] == TABSET_NO_STOP) end++;
    if (end == PTE_TAB_STOPS) {
        static_assert(PTE_NO_STOP == -1, "an unset stop is all one bits");
        memset(st->tab_stops + slot, 0xFF, (size_t)(PTE_TAB_STOPS - i) * sizeof st->tab_stops[0]);
        slot += PTE_TAB_STOPS - i;
    } else {
        for (; i < PTE_TAB_STOPS; ++i) {
            int32_t stop = PTE_NO_STOP;
            if (t->pos[i] != TABSET_NO_STOP) {
                stop = tab_set_stop(t, i, offset_units);
                if (stop < 0 || stop >= TAB_SET_LIMIT) continue;
            }
            st->tab_stops[slot++] = stop;
        }
    }
    if (slot == PTE_TAB_STOPS) keep_tab_set(t);  // every slot was set: nothing was dropped
}

void pte_page_size(const uint8_t* data)
{
    int32_t width = ((const PageSizeRecord*)data)->width / PTE_COLUMN_UNITS;
    int32_t columns = 85;
    if (width > 140)
        columns = width;
    else if (width > 110)
        columns = 140;
    else if (width > 85)
        columns = 110;
    g_pte->page_columns = columns;
}

void pte_justify(const uint8_t* data)
{
    ExportState* st = g_pte;
    if (st->mode & MODE_ROW_LAID_OUT) return;
    uint8_t mode = ((const JustifyRecord*)data)->mode;
    // Left or full justification ends centring and flush right from the margins at once, so the
    // flush below does not align the line it starts.
    if ((mode == JUSTIFY_LEFT || mode == JUSTIFY_FULL) && !(st->alignment & ALIGN_FROM_STOP))
        st->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT);
    pte_flush_output();
    st->alignment &= (uint16_t)~ALIGN_FROM_STOP;
    switch (mode) {
    case JUSTIFY_LEFT:
    case JUSTIFY_FULL: st->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT); break;
    case JUSTIFY_CENTER: st->alignment = (uint16_t)((st->alignment & ~ALIGN_FLUSH_RIGHT) | ALIGN_CENTRE); break;
    case JUSTIFY_RIGHT: st->alignment = (uint16_t)((st->alignment & ~ALIGN_CENTRE) | ALIGN_FLUSH_RIGHT); break;
    default: break;
    }
}
