// null_export.cpp - test-only export filter that accepts every token and writes nothing.
// Fuzz targets and regression replays run import filters into it, so only the import side is exercised.
#include "conv.h"

static Status accept_token(ConvControl*) { return ST_OK; }

static Status finish(ConvControl*) { return ST_OK; }

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    // Claim every capability, so that importers take their richest paths.
    cc->export_driver->driver_flags |= DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    cc->export_driver->main_callback = accept_token;
    cc->export_driver->terminate_callback = finish;
    return ST_OK;
}
