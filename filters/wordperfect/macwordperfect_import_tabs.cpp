// macwordperfect_import_tabs.cpp - Macintosh WordPerfect import: the tab set, and the 2.x paragraph
// indent, which is kept as a tab stop and rendered as tab tokens at the start of each paragraph.
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// The 208/4 token from the stop table.
static void put_tab_set(void)
{
    MacWpState* st = mw();
    int32_t base = st->tabs_absolute ? 0 : st->cur_left;
    unsigned n = st->tab_count > MACWP_MAX_TABS ? (unsigned)MACWP_MAX_TABS : st->tab_count;
    for (unsigned i = 0; i < TABSET_STOPS; ++i) {
        int32_t abs = i < n ? base + st->tab_pos[i] : -1;
        mw_set16(2 * i, i < n ? (uint16_t)(abs < 0 ? 0 : abs) : (uint16_t)TABSET_NO_STOP);
    }
    for (unsigned i = 0; i < TABSET_STOPS / 2; ++i) {
        uint8_t hi = 2 * i < n ? st->tab_kind[2 * i] : 0, lo = 2 * i + 1 < n ? st->tab_kind[2 * i + 1] : 0;
        mw_set8(80 + i, (uint8_t)(hi << 4 | lo));
    }
    mw_set16(100, (uint16_t)st->cur_left);
    mw_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 102);
}

static void store_stop(unsigned* n, int16_t pos, uint8_t kind, uint8_t marker)
{
    MacWpState* st = mw();
    if (*n >= MACWP_MAX_TABS) return;
    st->tab_pos[*n] = pos;
    st->tab_kind[*n] = kind;
    st->tab_marker[*n] = marker;
    ++*n;
}

// 2.x: before a stop at `pos` is stored, the indent takes its place in the table once.
static void place_indent(unsigned* n, int16_t pos, bool* placed)
{
    MacWpState* st = mw();
    if (MACWP_MAJOR != 2 || *placed || !st->advance || pos < st->advance) return;
    *placed = true;
    if (pos == st->advance) {
        if (*n < MACWP_MAX_TABS) st->tab_marker[*n] = 2;
        return;
    }
    store_stop(n, st->advance, 0, 1);
}

void mw_tab_set(void)
{
    MacWpState* st = mw();
    uint32_t end = mw_group_end();
    mw_skip(1);
    while (mw_ok() && mw_tell() < end) {
        if (mw_byte() == 0xFF) break;
        mw_skip(4);
    }
    uint8_t f = mw_byte();
#ifdef MACWP_V2
    uint8_t absolute = (f & 1) ? 0 : 1;
    if (absolute != st->tabs_absolute && st->advance)
        st->advance = (int16_t)(st->tabs_absolute ? st->advance - st->cur_left : st->advance + st->cur_left);
    st->tabs_absolute = absolute;
#else
    (void)f;
#endif
    for (unsigned i = 0; i < MACWP_MAX_TABS; ++i) {
        st->tab_pos[i] = 0;
        st->tab_kind[i] = 0;
        st->tab_marker[i] = 0;
    }
    unsigned n = 0;
    bool placed = false;
    int16_t last_pos = 0;
    uint8_t last_kind = 0;
    while (mw_ok() && mw_tell() < end) {
        uint8_t b = mw_byte();
        if (b == 0xFF || !mw_ok()) break;
        int16_t p = macwp_conv(mw_dword());
        if (!mw_ok()) break;
        if (b & 0x80) {
            unsigned repeat = 256u - b;
            // A repeated entry continues from the last stop stored (none: from 0).
            for (unsigned r = 0; r < repeat && n < MACWP_MAX_TABS; ++r) {
                last_pos = (int16_t)(last_pos + p);
                place_indent(&n, last_pos, &placed);
                store_stop(&n, last_pos, last_kind, n < MACWP_MAX_TABS ? st->tab_marker[n] : 0);
            }
        } else {
            last_pos = p;
            last_kind = (uint8_t)((b & 3) | ((b & 0x70) ? 4 : 0));
            place_indent(&n, p, &placed);
            store_stop(&n, p, last_kind, n < MACWP_MAX_TABS ? st->tab_marker[n] : 0);
        }
    }
    st->tab_count = (uint16_t)n;
    put_tab_set();
}

// ---- 2.x paragraph indent --------------------------------------------------------------------------

// The group: two 32-bit values, the second the indent position.
void mw_indent_group(void)
{
    MacWpState* st = mw();
    mw_dword();
    int16_t indent = macwp_conv(mw_dword());
    if (!mw_ok()) return;
    if (st->advance) {
        for (unsigned i = 0; i < st->tab_count && i < MACWP_MAX_TABS; ++i) {
            if (st->tab_marker[i] != 1) continue;
            for (unsigned j = i; j + 1 < st->tab_count && j + 1 < MACWP_MAX_TABS; ++j) {
                st->tab_pos[j] = st->tab_pos[j + 1];
                st->tab_kind[j] = st->tab_kind[j + 1];
                st->tab_marker[j] = st->tab_marker[j + 1];
            }
            st->tab_count--;
            break;
        }
    }
    for (uint8_t& m : st->tab_marker) m = 0;
    st->advance = (int16_t)(indent + (st->tabs_absolute ? st->cur_left : 0));
    st->advance_pending = 0;
    if (!st->advance) {
        put_tab_set();
        return;
    }
    unsigned n = st->tab_count > MACWP_MAX_TABS ? (unsigned)MACWP_MAX_TABS : st->tab_count;
    unsigned e = 0;
    while (e < n && st->tab_pos[e] < st->advance) ++e;
    if (e < n && st->tab_pos[e] == st->advance) {
        st->tab_marker[e] = 2;
    } else if (n < MACWP_MAX_TABS) {
        for (unsigned j = n; j > e; --j) {
            st->tab_pos[j] = st->tab_pos[j - 1];
            st->tab_kind[j] = st->tab_kind[j - 1];
            st->tab_marker[j] = st->tab_marker[j - 1];
        }
        st->tab_pos[e] = st->advance;
        st->tab_kind[e] = 0;
        st->tab_marker[e] = 1;
        st->tab_count = (uint16_t)(n + 1);
    }
    put_tab_set();
    mw_indent_tabs();
}

// Tabs from the left margin to the indent's stop (backward ones for an indent left of the margin).
void mw_indent_tabs(void)
{
    MacWpState* st = mw();
    st->advance_pending = 0;
    int32_t base = st->tabs_absolute ? 0 : st->cur_left;
    int32_t indent = st->advance;
    unsigned n = st->tab_count > MACWP_MAX_TABS ? (unsigned)MACWP_MAX_TABS : st->tab_count;
    int e = 0;
    while (e < (int)n && st->tab_pos[e] + base < st->cur_left) ++e;
    uint8_t kind = 0x80;
    int step = -1;
    auto tab = [&](void) {
        mw_set8(0, kind);
        mw_set16(1, (uint16_t)indent);
        mw_set16(3, (uint16_t)indent);
        mw_emit(TK_TAB, 0, 5);
    };
    if (indent >= 0 && (!st->tabs_absolute || indent >= st->cur_left)) {
        kind = 0;
        step = 1;
        if (e < (int)n && st->tab_pos[e] + base != st->cur_left) tab();
    }
    // At most one tab per stop: the walk ends at the indent's own stop or the table's edge.
    for (unsigned guard = 0; guard < MACWP_MAX_TABS && e >= 0 && e < (int)n && !mw()->tab_marker[e] && mw_ok(); ++guard) {
        tab();
        e += step;
    }
}
