// null_export.cpp - test-only export filter that accepts every token and writes nothing.
// Fuzz targets and regression replays run import filters into it, so only the import side is exercised.
#include <string.h>

#include "conv.h"
#include "token_records.h"
#include "tokens.h"

// Picture and object streams are handed over with their token: a receiver takes the handle and
// closes it when done, as this one does at once. The record may sit unaligned in the buffer.
static Status accept_token(ConvControl* cc)
{
    const TokenRecord* tk = cc->token;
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
