// null_export.cpp - test-only export filter that checks every token it gets and writes nothing.
// Fuzz targets and regression replays run import filters into it, so only the import side is
// exercised: a token no receiver may get (a code that is none, a text run with bytes outside
// 0x20..0x7F or longer than a run may be, a length past the buffer) is reported on standard error;
// under the fuzz targets (XLAT_NULL_EXPORT_STRICT set) it stops the process, as a sanitizer report does,
// and with XLAT_NULL_EXPORT_LOG naming a file the report is appended there too, for a test to read.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conv.h"
#include "token_records.h"
#include "tokens.h"

static void report(FILE* to, const TokenRecord* tk, const char* why, unsigned at)
{
    fprintf(to, "null_export: bad token %u/%u length %u: %s", (unsigned)tk->code, (unsigned)tk->sub_code,
            (unsigned)tk->length, why);
    if (at < tk->length && tk->data) fprintf(to, " (byte %u is 0x%02X)", at, (unsigned)tk->data[at]);
    fprintf(to, "\n");
}

static void bad_token(const TokenRecord* tk, const char* why, unsigned at = 0)
{
    report(stderr, tk, why, at);
    const char* log = getenv("XLAT_NULL_EXPORT_LOG");
    if (log && *log) {
        if (FILE* f = fopen(log, "a")) {
            report(f, tk, why, at);
            fclose(f);
        }
    }
    const char* strict = getenv("XLAT_NULL_EXPORT_STRICT");
    if (strict && *strict && *strict != '0') abort();
}

static void check_token(const TokenRecord* tk)
{
    if (!token_is_code(tk->code)) return bad_token(tk, "not a token code");
    if (tk->length > TOKEN_BUFFER_SIZE) return bad_token(tk, "length past the token buffer");
    if (tk->code != TK_TEXT) return;
    if (tk->length > TK_TEXT_MAX) return bad_token(tk, "text run over its limit");
    if (tk->length && !tk->data) return bad_token(tk, "text run without data");
    for (uint16_t i = 0; i < tk->length; i++)
        if (tk->data[i] < 0x20 || tk->data[i] > 0x7F) return bad_token(tk, "text run byte outside 0x20..0x7F", i);
}

// Picture and object streams are handed over with their token: a receiver takes the handle and
// closes it when done, as this one does at once. The record may sit unaligned in the buffer.
static Status accept_token(ConvControl* cc)
{
    const TokenRecord* tk = cc->token;
    check_token(tk);
    if (tk->code != TK_GROUP_DOC || !tk->data) return ST_OK;
    HostFile** var = nullptr;
    if (tk->sub_code == TK_DOC_PICTURE) {
        PictureStreamRef r;
        memcpy(&r, tk->data, sizeof r);
        var = r.handle_var;
    } else if (tk->sub_code == TK_DOC_OBJECT) {
        ObjectStreamRef r;
        memcpy(&r, tk->data, sizeof r);
        var = r.handle_var;
    }
    if (var && *var) cc->services->close_file(var);
    return ST_OK;
}

static Status finish(ConvControl*) { return ST_OK; }

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    // Claim every capability, so that importers take their richest paths.
    cc->export_driver->driver_flags |= DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    cc->export_driver->main_callback = accept_token;
    cc->export_driver->terminate_callback = finish;
    return ST_OK;
}
