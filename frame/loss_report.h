// loss_report.h - how a filter says "converted, but this was left out": the document is finished,
// the engine records the loss (a status, a count, a short text) and the command warns and exits 3.
#pragma once
#include "conv.h"

// kind: a status from status.h saying what sort of loss (ST_OBJECT_FAILED for a picture or object,
// ST_BAD_FORMAT for an input cut inside a structure, ST_LEFT_OUT for content the target cannot
// hold, ST_CHARS_REPLACED for characters its code page lacks); what: a short phrase such as
// "table cells past the 10th" (calls with the same kind and text add up their counts).
inline void report_loss(ConvControl* cc, Status kind, uint32_t count, const char* what)
{
    if (cc && cc->ext_services && cc->ext_services->report_loss) cc->ext_services->report_loss(cc, kind, count, what);
}
