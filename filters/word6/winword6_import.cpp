// winword6_import.cpp - the entry point and the main and terminate callbacks of the Word for
// Windows 6/7 import: state, token output binding, and the order of one conversion.
#include <string.h>

#include "tokens.h"
#include "winword6_import.h"

// Runs one Word 6/7 import through three entry points that share a state block reached by w6().
// XlatDrvrInitFr allocates the block and registers the other two; convert_document opens and
// converts the document; finish_import closes what is still open and frees the block. The
// callbacks set both globals again from their own cc, because w6() works through g_w6cc.
ConvControl* g_w6cc;
HostServices* g_w6sv;

static const QueuedEmitConfig k_queue = {
    (uint16_t)offsetof(W6State, q), 2, 8, 8, QE_CLOSE_SECOND_STREAM,
    {(uint16_t)offsetof(W6State, object_stream), (uint16_t)offsetof(W6State, picture_stream)},
};


// Only the first failure is stored, and a later success doesn't clear it; the caller still gets
// its own call's status.
Status w6_keep(Status st)
{
    st = status_low(st);
    W6State* s = w6();
    if (st && !s->status) s->status = (uint16_t)st;
    return st;
}

static Status convert_document(ConvControl* cc)
{
    g_w6cc = cc;
    g_w6sv = cc->services;
    queued_bind(cc, &k_queue);
    W6State* s = w6();
    // At 5, emit_character_changes can't skip an underlined first run, even when its image equals
    // prev_chars.
    s->underline_open = 5;
    cc->token->length = 0;
    s->code_page = s->saved_code_page;
    s->dbcs = s->code_page == 932 || s->code_page == 934 || s->code_page == 936 || s->code_page == 938 ||
              s->code_page == 949 || s->code_page == 950;

    Status st = open_compound_document();
    if (!st) st = check_header();
    if (st) return st;
    s->status = 0;
    const Word6Header& h = s->header;
    // Differences are taken against these defaults, so style 0's own settings count as changes.
    default_chars(&s->w.prev_chars);
    default_para(&s->w.prev_para);
    const StyleRecord* normal = style_at(0);
    if (normal) s->w.chars = normal->chars;
    else default_chars(&s->w.chars);
    st = emit_character_changes();
    if (!st) st = start_section(0);
    if (!st) st = emit_document_defaults();
    if (!st && s->section.hf_flags) st = read_headers_footers(s->section.hf_flags);
    if (st) return st;
    st = convert_text(0, h.ccp_main);
    if (!st) st = close_character_style();
    // An object failure is reported only if the text converted without error; otherwise the
    // earlier status wins.
    if (!st && s->object_failed) return ST_OBJECT_FAILED;
    return st;
}

static Status finish_import(ConvControl* cc)
{
    g_w6cc = cc;
    g_w6sv = cc->services;
    queued_bind(cc, &k_queue);
    W6State* s = w6();
    release_deferred_lists();
    // A failed conversion leaves its status latched, so it is cleared before the closing steps.
    s->status = 0;
    s->q.status = 0;
    s->q.deferring = 0;
    // What is still open at the end is closed.
    cc->token->length = 0;
    if (s->hidden_open) close_hidden();
    if (s->comment_open) emit_token(TK_GROUP_MISC, TK_MISC_COMMENT, 1);
    release_object_resources();
    if (s->picture_stream) g_w6sv->close_file(&s->picture_stream);
    if (s->object_stream) g_w6sv->close_file(&s->object_stream);
    if (s->conversion_stream) g_w6sv->close_file(&s->conversion_stream);
    release_tables();
    // Must come before the release, as saved_code_page lives in the state block.
    g_w6sv->set_code_page(cc, (int16_t)s->saved_code_page, SIDE_IMPORT);
    void* state = cc->import_state;
    g_w6sv->release(&state);
    cc->import_state = nullptr;
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    g_w6cc = cc;
    g_w6sv = cc->services;
    void* state = nullptr;
    Status st = status_low(g_w6sv->allocate(&state, sizeof(W6State)));
    if (st) return st;
    // w6() reads this pointer, so it is set before the first use below.
    cc->import_state = state;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    cc->import_driver->driver_flags = 3;
    W6State* s = w6();
    s->saved_code_page = cc->import_driver->code_page;
    g_w6sv->set_code_page(cc, -1, SIDE_IMPORT);
    return ST_OK;
}
