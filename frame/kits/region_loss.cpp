// region_loss.cpp - counts and reports the regions the small writers leave out.
#include "region_loss.h"

#include "loss_report.h"
#include "small_output_kit.h"
#include "tokens.h"

// Counts a left-out region when it opens and later turns the counts into loss lines.
// skip_region_counted and report_region_losses meet only in the caller's counters, so the report
// must follow the last token.
static void count(uint16_t* n)
{
    // Stops at 65535, since a wrap to 0 would suppress the loss line.
    if (*n < 0xFFFF) ++*n;
}

bool skip_region_counted(RegionLossCounts* counts, uint8_t code, uint8_t sub_code)
{
    // Taken before the toggle, which can change the answer.
    bool before = suppressing();
    bool now = skip_region_toggle(code, sub_code);
    // Only a change from putting to skipping counts, so tokens inside or closing a region add
    // nothing.
    if (before || !now) return now;
    switch (code) {
    case TK_GROUP_NOTE: count(sub_code == TK_NOTE_ENDNOTE ? &counts->endnotes : &counts->footnotes); break;
    case TK_GROUP_MISC: count(&counts->comments); break;
    case TK_GROUP_MARK: count(sub_code == TK_MARK_CAPTION ? &counts->captions : &counts->hidden); break;
    case TK_GROUP_HF: count(&counts->watermarks); break;
    case TK_GROUP_GEN: count(&counts->authorities); break;
    default: break;
    }
    return now;
}

void report_region_losses(ConvControl* cc, const RegionLossCounts* counts)
{
    if (counts->footnotes) report_loss(cc, ST_LEFT_OUT, counts->footnotes, "footnotes left out");
    if (counts->endnotes) report_loss(cc, ST_LEFT_OUT, counts->endnotes, "endnotes left out");
    if (counts->comments) report_loss(cc, ST_LEFT_OUT, counts->comments, "comments left out");
    if (counts->hidden) report_loss(cc, ST_LEFT_OUT, counts->hidden, "hidden text passages left out");
    if (counts->captions) report_loss(cc, ST_LEFT_OUT, counts->captions, "captions left out");
    if (counts->watermarks) report_loss(cc, ST_LEFT_OUT, counts->watermarks, "watermarks left out");
    if (counts->authorities) report_loss(cc, ST_LEFT_OUT, counts->authorities, "table-of-authorities entries left out");
}

void report_equations_as_text(ConvControl* cc, uint16_t equation_tokens)
{
    // Halves rounding up, so an unpaired token still counts: 3 tokens give (3 + 1) / 2 = 2
    // equations.
    if (equation_tokens)
        report_loss(cc, ST_LEFT_OUT, (uint16_t)((equation_tokens + 1u) / 2u), "equations written as plain text");
}
