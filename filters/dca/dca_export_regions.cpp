// dca_export_regions.cpp - dca_export: comments go between the begin- and end-comment sequences;
// hidden text and equation boxes, which the form has no place for, are left out and counted.
#include "dca_export.h"
#include "loss_report.h"

static bool carries_text(const TokenRecord* t)
{
    return (t->code == TK_TEXT && t->length > 0) || t->code == TK_EXT_CHAR;
}

// Hidden text is dropped by the kit's region toggle, which flips at every hidden-text token; the
// count follows the same toggle and counts a region once, when text comes inside it.
bool region_left_out(const TokenRecord* t)
{
    DcaExportState* s = dcaout();
    if (t->code == TK_GROUP_MARK && t->sub_code == TK_MARK_HIDDEN) {
        s->hidden_open ^= 1;
        s->hidden_counted = 0;
        return false;
    }
    if (t->code == TK_GROUP_BOX && t->sub_code == TK_BOX_EQUATION) {
        if (!s->equation_open) s->equations_left_out++;
        s->equation_open ^= 1;
        return true;
    }
    if (s->equation_open) return true;
    if (s->hidden_open && !s->hidden_counted && carries_text(t) && !(s->flags_a & FA_COLLECTING)) {
        s->hidden_left_out++;
        s->hidden_counted = 1;
    }
    return false;
}

bool comment_token(const TokenRecord* t) { return t->code == TK_GROUP_MISC && t->sub_code == TK_MISC_COMMENT; }

// The reader skips every control sequence inside a comment: the symbol code page is left before
// the comment opens, and nothing inside it selects it again (see symbol_char).
void comment_toggle(void)
{
    DcaExportState* s = dcaout();
    if (!s->comment_open) {
        select_symbols(false);
        dcaout_bytes({0x2B, 0xD4, 0x02, 0x52});
        dcaout()->comment_open = 1;
        return;
    }
    dcaout_bytes({0x2B, 0xD4, 0x02, 0x56});
    s->comment_open = 0;
}

// Inside a comment only its text is written: characters, line ends, tabs and the special spaces
// and hyphens. Formatting there would be sequences the reader skips, and a page end would end the
// text unit in the middle of the comment.
void comment_content(void)
{
    const TokenRecord* t = dcaout_token();
    switch (t->code) {
    case TK_TEXT: dcaout_text_run(); return;
    case TK_EXT_CHAR: put_ext_char(); return;
    case TK_HYPH_ALT_CHAR: put_alt_char(); return;
    case TK_HARD_RETURN:
    case TK_SOFT_RETURN:
    case TK_HARD_PAGE:
    case TK_SOFT_PAGE:
    case TK_HARD_RETURN_SOFT_PAGE: dcaout_put(DCA_RNL); return;
    case TK_TAB:
    case TK_INDENT: dcaout_put(DCA_HT); return;
    case TK_HARD_SPACE: dcaout_put(DCA_RSP); return;
    case TK_HYPHEN: dcaout_put(DCA_HYPHEN); return;
    case TK_SOFT_HYPHEN: dcaout_put(DCA_SHY); return;
    default:
        if (comment_token(t)) comment_toggle();
        return;
    }
}

void report_regions_left_out(ConvControl* cc)
{
    DcaExportState* s = dcaout();
    if (s->hidden_left_out) report_loss(cc, ST_LEFT_OUT, s->hidden_left_out, "hidden text left out (DCA has none)");
    if (s->equations_left_out)
        report_loss(cc, ST_LEFT_OUT, s->equations_left_out, "equation boxes left out (DCA has none)");
}
