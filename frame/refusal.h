// refusal.h - how a filter says why it refuses its input. The words go to the engine through
// the loss-report entry (loss_report.h) under the kind ST_REFUSAL_REASON, which the engine keeps
// apart from losses: xlat prints them after the input's name in place of "conversion failed".
//
//   if (memcmp(head, "{\\rtf", 5) != 0) return refuse(cc, ST_BAD_FORMAT, "no {\\rtf header");
//
// The reason is a short phrase without the file's name or the status (xlat adds both), in the
// user's words: "a Word 97 or later document: winword6_import reads Word 6/95", "the file is
// empty", "it ends inside its 16-byte prefix", "fast-saved: save it again without fast save".
// The first reason of a conversion counts; later ones are ignored. Call it only on the way to
// returning the failure: a conversion that then succeeds drops the reason.
#pragma once
#include "loss_report.h"

inline Status refuse(ConvControl* cc, Status status, const char* why)
{
    report_loss(cc, ST_REFUSAL_REASON, 0, why);
    return status;
}
