// equation_boxes.h - the writers of this family have no equation boxes: an equation's source stays
// in the text where it stands, and each box is counted and reported as left out at the end.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "loss_report.h"
#include "token_records_box.h"
#include "tokens.h"

// True for the token that opens an equation box: it carries the box record, the closing one zeros.
static inline bool opens_equation_box(const TokenRecord* t)
{
    if (t->code != TK_GROUP_BOX || t->sub_code != TK_BOX_EQUATION) return false;
    for (unsigned i = 0; i < sizeof(BoxRecord); i++)
        if (t->data[i]) return true;
    return false;
}

static inline void report_equation_boxes(ConvControl* cc, uint32_t count)
{
    if (count) report_loss(cc, ST_LEFT_OUT, count, "equation boxes (the format has none; their source is kept as text)");
}
