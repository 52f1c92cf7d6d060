// ww_export.cpp - Word for Windows 1.x / 2.x export driver: the entry point with the writer's
// initial state, and the per-token dispatch to the handlers.
#include "ww_builtin_styles.h"
#include "ww_export.h"

#include "formats.h"
#include "token_records.h"
#include "tokens.h"

// The position in this list is the key into kLanguageIds, so a code is added, removed or moved in
// both tables together. The third char of a row holds only the terminating zero.
static const char kLanguages[][3] = {"AF", "CA", "HR", "CZ", "DK", "NL", "OZ", "CE", "UK", "US", "SU",
                                     "CF", "FR", "GA", "DE", "SD", "GR", "MA", "IS", "IT", "JP", "NO",
                                     "PL", "BR", "PO", "RU", "SL", "ES", "SV", "TR", "YK"};
// Entry i belongs to kLanguages[i]: "DE" is entry 14 and gives 0x0407. A zero entry, as for "AF",
// gives the same result as a code that is not listed.
static const uint16_t kLanguageIds[] = {0x0000, 0x0403, 0x041A, 0x0405, 0x0406, 0x0413, 0x0C09, 0x0809,
                                        0x0809, 0x0409, 0x040B, 0x0C0C, 0x040C, 0x0000, 0x0407, 0x0807,
                                        0x0408, 0x040E, 0x040F, 0x0810, 0x0411, 0x0414, 0x0415, 0x0416,
                                        0x0816, 0x0419, 0x041B, 0x040A, 0x041D, 0x041F, 0x0000};

// Searches the two tables in step for the language of the page defaults. Missing defaults and an
// unlisted code both give 0. Only the first two characters count, and case matters.
static uint16_t language_id(ConvControl* cc)
{
    if (!cc->defaults || !cc->defaults->page_defaults) return 0;
    const char* l = cc->defaults->page_defaults->language;
    for (uint32_t i = 0; i < sizeof kLanguageIds / sizeof kLanguageIds[0]; ++i)
        if (kLanguages[i][0] == l[0] && kLanguages[i][1] == l[1]) return kLanguageIds[i];
    return 0;
}

Status wwexp_finish_export(ConvControl* cc);

// ---- dispatch -----------------------------------------------------------------------------------------

static void text_run(const TokenRecord* tk)
{
    // The flags below must change after the text is put. Text in story mode 1 marks only
    // text_pending, so it neither starts the document nor makes a section or array pending.
    WwExportState* st = wx.st;
    // The length comes from the token, so it is capped at TK_TEXT_MAX before the data is passed
    // on.
    uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
    wwexp_put_text(tk->data, n);
    st->text_pending = 1;
    if (st->story_mode != 1) {
        st->section_pending = 1;
        st->array_pending = 1;
        st->doc_started = 1;
        wwexp_present_stories();
    }
    if (st->parallel == 2) st->parallel = 0;
}

static void group_doc(const TokenRecord* tk)
{
    switch (tk->sub_code) {
    case TK_DOC_SUMMARY: wwexp_summary(tk); break;
    case TK_DOC_PICTURE: wwexp_picture_source(tk); break;
    // 1.x output drops object sources, in line with the driver flags, which offer DRV_OBJECTS for
    // 2.x only.
    case TK_DOC_OBJECT:
        if (!wx.v1) wwexp_object_source(tk);
        break;
    case TK_DOC_INITIAL_CODES:
    case TK_DOC_BINDING:
    case TK_DOC_INITIAL_FONT: wwexp_settings_token(tk); break;
    default: break;
    }
}

// Main callback for each token. It renews the shared wx context, lets the skipping states swallow
// the token, then picks a handler by code and sometimes sub-code. The handlers return nothing; a
// failure reaches the caller through st->status.
static Status dispatch_token(ConvControl* cc)
{
    wx.cc = cc;
    wx.st = (WwExportState*)cc->export_state;
    WwExportState* st = wx.st;
    if (!st) return ST_OK;
    TokenRecord* tk = cc->token;
    uint8_t code = tk->code;
    // Codes 32 to 127 are refused before the countdown or any other writer state changes.
    if (code >= 32 && code <= 127) return ST_BAD_TOKEN;
    // Zero means idle. A count of 1 becomes 2, 3 and 4 on the next three tokens and falls back to
    // 0 on the fourth, before that token's handler runs. Tokens swallowed below are counted too.
    if (st->deletable_countdown && ++st->deletable_countdown > 4) st->deletable_countdown = 0;
    // While this is set every token is dropped, including the header/footer token with a sub-code
    // above TK_HF_FOOTER_B that ends the skipping. Output resumes with the token after it.
    if (st->watermark) {
        if (code == TK_GROUP_HF && tk->sub_code > TK_HF_FOOTER_B) st->watermark = 0;
        return ST_OK;
    }
    // Header/footer tokens must still pass, since wwexp_story_token is the one handler reachable
    // in this mode.
    if (st->story_mode == 2 && code != TK_GROUP_HF) return ST_OK;  // a discontinued header's contents
    // Set only for tokens that get past the skips, so dropped contents leave no trace here.
    st->last_code = code;
    switch (code) {
    case TK_TEXT: text_run(tk); break;
    case TK_PAGE_NUMBER:
    case TK_END_GENERATED: wwexp_field_token(tk); break;
    case TK_BOX_NUMBER: wwexp_box_token(tk); break;
    case TK_GROUP_PAGEFMT:
    case TK_GROUP_FONT:
    case TK_GROUP_SET: wwexp_settings_token(tk); break;
    case TK_GROUP_DEF:
        // Within a group the sub-code can change the handler: the DDE link pair goes to the field
        // code, the other definitions to the settings code.
        if (tk->sub_code == TK_DEF_DDE_LINK || tk->sub_code == TK_DEF_DDE_END) wwexp_field_token(tk);
        else wwexp_settings_token(tk);
        break;
    case TK_GROUP_HF: wwexp_story_token(tk); break;
    case TK_GROUP_NOTE: wwexp_note_token(tk); break;
    case TK_GROUP_GEN:
    case TK_GROUP_DISP: wwexp_field_token(tk); break;
    case TK_GROUP_MISC:
        if (tk->sub_code == TK_MISC_COND_EOP || tk->sub_code == TK_MISC_LEADING) wwexp_settings_token(tk);
        else wwexp_field_token(tk);
        break;
    case TK_GROUP_BOX: wwexp_box_token(tk); break;
    case TK_GROUP_TABLE:
    case TK_GROUP_TABLEPG: wwexp_table_token(tk); break;
    case TK_GROUP_DOC: group_doc(tk); break;
    case TK_GROUP_MARK:
        if (tk->sub_code == TK_MARK_BOOKMARK) wwexp_bookmark(tk);
        else if (tk->sub_code == TK_MARK_HIDDEN) wwexp_field_token(tk);
        else wwexp_settings_token(tk);
        break;
    default:
        // Codes of 208 and above without a case of their own are ignored, not reported as errors.
        if (code < 208) wwexp_text_token(tk);
        break;
    }
    return st->status;
}

// Sets up the driver for generation 1 or 2: callbacks first, then the state, the work files, the
// defaults and a blank header block. On failure everything acquired here is given back before
// returning.
Status ww_init_export(ConvControl* cc, uint8_t generation)
{
    wx.cc = cc;
    wx.s = cc->services;
    wx.v1 = generation == 1;
    // The DBCS format exists only under generation 1. It moves the base font number from 3 to 7.
    wx.jp = wx.v1 && cc->export_driver->format_code == FMT_WFW1_DBCS;
    wx.font_base = wx.jp ? 7 : 3;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = wwexp_finish_export;
    cc->export_driver->driver_flags |= (uint16_t)(generation == 1 ? DRV_PICTURES : DRV_PICTURES | DRV_OBJECTS);
    Status s = status_low(wx.s->allocate(&cc->export_state, sizeof(WwExportState)));
    if (s) return s;
    WwExportState* st = wx.st = (WwExportState*)cc->export_state;
    // Saved before the code page is switched below, because the failure paths restore it from the
    // state.
    st->kept_code_page = (int16_t)cc->export_driver->code_page;
    if (wx.v1 && cc->export_driver->format_code != FMT_WFW1_DBCS) wx.s->set_code_page(cc, -1, SIDE_EXPORT);
    s = status_low(wx.s->open_file(&st->char_runs, nullptr, FILE_WRITE));
    // Each open runs only if the ones before it succeeded, so s keeps the first error.
    if (!s) s = status_low(wx.s->open_file(&st->para_pages, nullptr, FILE_WRITE));
    if (!s) s = status_low(wx.s->open_file(&st->note_text, nullptr, FILE_WRITE));
    if (!s) s = status_low(wx.s->open_file(&st->note_char_runs, nullptr, FILE_WRITE));
    if (!s) s = status_low(wx.s->open_file(&st->note_para_runs, nullptr, FILE_WRITE));
    if (s) {
        // This needs the state, as does the code page restore, so the state itself is released
        // last.
        wwexp_release_all();
        wx.s->set_code_page(cc, st->kept_code_page, SIDE_EXPORT);
        wx.s->release(&cc->export_state);
        return s;
    }
    st->out.h = cc->output;
    st->char_out.h = st->char_runs;
    st->para_out.h = st->para_pages;
    wwexp_pages_start(&st->para_build, true, st->para_pages);
    // Text positions count from the start of the output, so the first character sits just past the
    // header block.
    st->main_pos = WW_TEXT_START;
    st->run_start[0] = WW_TEXT_START;
    st->cur_array = &st->first_array;
    st->at_para_start = 1;
    st->last_char = wx.v1 ? 0 : 10;
    st->underline_mode = 1;
    // Paragraphs are left-aligned until the stream says otherwise: most sources state no alignment
    // for the ordinary case, and a justified default would change every paragraph of theirs.
    st->para.line = 240;
    st->note_line = 240;
    st->note_space = 480;
    WxSection& sec = st->sec;
    sec.page_start = 1;
    sec.line_distance = 270;
    sec.line_start = 1;
    sec.columns = 1;
    sec.gap = 720;
    // Twips, 1440 to the inch: 15840 by 12240 is 11 by 8.5 inches, with one-inch margins.
    sec.height = 15840;
    sec.width = 12240;
    sec.top = sec.bottom = sec.left = sec.right = 1440;
    for (int i = 0; i < 4; ++i) st->para.spacing[i] = 200;
    st->box_kind[0].flags = 0x0F;
    for (int i = 0; i < 4; ++i) st->box_kind[0].style[i] = 1;
    st->box_kind[2].flags = 0x03;
    st->box_kind[2].style[0] = st->box_kind[2].style[2] = 5;
    if (!wx.v1) st->box_kind[2].shading = 0x0C00;
    // Document properties.
    st->dop[0] = 0x20;
    ww_put16(st->dop + 2, 2);
    if (wx.v1) {
        // The 1.x block repeats the section's page defaults: height, width, then the four margins
        // at offsets 14, 16, 18 and 20.
        ww_put16(st->dop + 10, 15840);
        ww_put16(st->dop + 12, 12240);
        for (int i = 0; i < 4; ++i) ww_put16(st->dop + 14 + 2 * i, 1440);
        ww_put16(st->dop + 24, 720);
    } else {
        st->dop[4] = 1;
        st->dop[5] = 0x04;
        ww_put16(st->dop + 10, 720);
        ww_put16(st->dop + 14, 144);
    }
    // Characters: the normal style is font 0 at 10 points; text starts in font 2 (3 in 1.x) at 12.
    if (wx.v1) {
        // Sizes are in half-points, so 20 is 10 points. 1.x stores the size in one byte, 2.x in
        // two.
        st->base_chp[WW1C_SIZE] = 20;
        st->chp[WW1C_SIZE] = 24;
        ww_put16(st->chp + WW1C_FONT, wx.font_base);
        st->chp[1] = 0x08 | 0x10;
    } else {
        ww_put16(st->base_chp + WW2C_SIZE, 20);
        ww_put16(st->chp + WW2C_SIZE, 24);
        ww_put16(st->chp + WW2C_FONT, 2);
        st->chp[WW2C_SELECT] = 0x06;
        st->language = language_id(cc);
    }
    wwexp_reset_pex();
    // The header block: zeros while converting, the header itself at the end.
    uint8_t zero[WW_TEXT_START] = {0};
    // Reserves the space that main_pos already assumes. Flushing at once brings a write error into
    // st->status in time for the check below.
    wwexp_out_block(zero, WW_TEXT_START);
    wwexp_flush_out(&st->out);
    s = st->status;
    if (s) {
        wwexp_release_all();
        wx.s->set_code_page(cc, st->kept_code_page, SIDE_EXPORT);
        wx.s->release(&cc->export_state);  // no terminate follows a failed entry
    }
    return s;
}
