// region_loss.h - what the small writers' region toggle (skip_region_toggle of small_output_kit)
// leaves out, counted by kind as each region opens and reported through the engine at the end, so
// that a conversion that drops notes, comments or hidden text says so.
#pragma once
#include <stdint.h>

#include "conv.h"

#pragma pack(push, 1)
// Zero-filled is the start state; it lives in the filter's state block.
struct RegionLossCounts {
    uint16_t footnotes;
    uint16_t endnotes;
    uint16_t comments;
    uint16_t hidden;
    uint16_t captions;
    uint16_t watermarks;
    uint16_t authorities;  // table-of-authorities entries
};
#pragma pack(pop)

// skip_region_toggle, counting the region the token opens; returns what skip_region_toggle returns.
bool skip_region_counted(RegionLossCounts* counts, uint8_t code, uint8_t sub_code);
// One loss line for each kind that was left out.
void report_region_losses(ConvControl* cc, const RegionLossCounts* counts);
// The writers that put an equation box's text into the body as plain text count the box's opening
// and closing tokens; a pair is one equation, reported in one loss line at the end.
void report_equations_as_text(ConvControl* cc, uint16_t equation_tokens);
