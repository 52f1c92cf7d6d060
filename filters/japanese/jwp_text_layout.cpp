// jwp_text_layout.cpp - tabs, alignments, characters and printable runs of the Shift-JIS line writers.
#include "jwp_text_layout.h"

#include "printable_run.h"
#include "tokens.h"

// Does the column arithmetic and character output of the line writers without state of its own;
// stops, columns and widths come from the caller. A tab kind becomes alignment flags, which
// jwp_alignment_target turns into an end column, and printable runs go out through the writer's
// block.
uint8_t jwp_tab_alignment(uint8_t kind)
{
    uint8_t dots = (kind & TAB_DOT_LEADER) ? AL_DOT_LEADER : 0;
    switch (kind & TAB_KIND_MASK) {
    case 0x40: return AL_DECIMAL | dots;
    case 0x48: return AL_RIGHT_TAB | dots;
    case 0x60: return AL_FLUSH_RIGHT | dots;
    case 0xC0:
    case 0xC8: return AL_CENTER_TAB | dots;
    case 0xE0: return AL_CENTER | dots;
    default: return AL_LEFT_TAB | dots;
    }
}

uint16_t jwp_next_stop(const uint16_t* tabs, uint16_t column)
{
    // The stops must ascend for the nearest to be found; zero entries never match. Past the last
    // stop, column 10 gives 16 and column 16 gives 24.
    for (unsigned i = 0; i < JWP_TABS; i++)
        if (tabs[i] > column) return tabs[i];
    return (uint16_t)((column / 8 + 1) * 8);
}

uint32_t jwp_alignment_target(uint8_t align, const uint16_t* tabs, uint16_t column, uint16_t buffered, uint16_t width)
{
    if (align & (AL_DECIMAL | AL_LEFT_TAB | AL_CENTER_TAB | AL_RIGHT_TAB)) {
        // With the next stop at 16 and 4 columns buffered, a left tab ends at 20, a centre tab at
        // 18, and a right or decimal tab at 16.
        uint32_t target = jwp_next_stop(tabs, column);
        if (align & AL_CENTER_TAB) target += buffered / 2;
        if (align & AL_LEFT_TAB) target += buffered;
        return target;
    }
    if (align & AL_FLUSH_RIGHT) return width;
    return width / 2 + buffered / 2;
}

uint16_t jwp_char_code(ConvControl* cc, uint8_t set, uint8_t number)
{
    uint16_t c = cc->services->map_char_out(cc, set, number);
    // A code that comes back unchanged was not mapped; in set 0 that is a valid result.
    if (c == ext_char_word(set, number) && set) return ' ';
    return c;
}

unsigned jwp_put_printable(BufferedWriter* w, HostFile* out, const uint8_t* b, unsigned n, Status* st)
{
#if defined(__SSE2__)
    // The copy may store bytes past the run, so the block needs room for all n, not just the run.
    if (n >= 16 && (w->file == out || !w->file) && n <= (unsigned)(BW_BLOCK_SIZE - w->fill)) {
#if defined(PRINTABLE_WIDE)
        unsigned k = n >= 32 && k_printable_wide ? printable_copy_wide<false>(b, n, w->block + w->fill, nullptr, 0)
                                                 : printable_copy(b, n, w->block + w->fill);
#else
        unsigned k = printable_copy(b, n, w->block + w->fill);
#endif
        if (k) {
            // Only the run is counted, so later output overwrites any extra bytes.
            w->file = out;
            w->fill = (uint16_t)(w->fill + k);
        }
        return k;
    }
#endif
    unsigned k = printable_length(b, n);
    if (k) {
        Status s = bw_put(w, out, b, k);
        // Success leaves an earlier error in place. The length is returned even after a failure,
        // so the caller must check *st.
        if (status_low(s)) *st = s;
    }
    return k;
}
