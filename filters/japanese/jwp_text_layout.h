// jwp_text_layout.h - what the two writers of Shift-JIS text lines share (the multi-file document
// and the text with attribute companion): the alignments a tab starts, where an alignment ends,
// tab stops, lengths in 0.1 mm, neutral characters as cp932 codes and printable runs put as one
// piece. Each writer keeps its own state and passes what these read.
#pragma once
#include <stdint.h>

#include "buffered_writer.h"
#include "conv.h"

enum : uint8_t {
    AL_CENTER = 0x02, AL_FLUSH_RIGHT = 0x04, AL_DECIMAL = 0x08, AL_LEFT_TAB = 0x10, AL_CENTER_TAB = 0x20,
    AL_RIGHT_TAB = 0x40, AL_DOT_LEADER = 0x80,
};
enum : uint16_t { JWP_TABS = 32 };

// 1/1200 inch to 0.1 mm. One unit is added before the division: the reader's conversion
// (value x 1200 / 254, truncated) gives the length back, where x x 254 / 1200 would lose 0.1 mm
// of a millimetre value on every pass (a margin of 20.0 mm read and written came back 19.9 mm).
static inline uint16_t jwp_to_tenths(uint16_t v) { return (uint16_t)(((uint32_t)v + 1u) * 254u / 1200u); }

// The alignment a tab of this kind starts; AL_LEFT_TAB (with its dot leader) ends at once.
uint8_t jwp_tab_alignment(uint8_t kind);
// The first of the JWP_TABS stops beyond column, else the next multiple of 8.
uint16_t jwp_next_stop(const uint16_t* tabs, uint16_t column);
// The column an alignment of `buffered` columns started at `column` ends at, on a line `width` wide.
uint32_t jwp_alignment_target(uint8_t align, const uint16_t* tabs, uint16_t column, uint16_t buffered, uint16_t width);
// The padding byte at a column: dots and blanks in turn for a dot leader.
static inline uint8_t jwp_padding(uint8_t align, uint32_t column)
{
    return ((align & AL_DOT_LEADER) && (column & 1) == 0) ? '.' : ' ';
}
// A neutral character as the export code page's code; one the page lacks is a blank.
uint16_t jwp_char_code(ConvControl* cc, uint8_t set, uint8_t number);
// The printable run that starts b[0..n) written to out through w: where the writer's block has room
// for all of b, measured and copied into it in one pass. Its length; a failed write goes to *st.
unsigned jwp_put_printable(BufferedWriter* w, HostFile* out, const uint8_t* b, unsigned n, Status* st);
