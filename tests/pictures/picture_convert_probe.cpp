// picture_convert_probe.cpp - test-only export filter: at its first token it reads "picture.pb"
// beside the input, has the engine convert it from the planar bitmap format to TGA through
// convert_picture, and writes the result as its output. Tokens are otherwise ignored.
#include "conv.h"
#include "picture_conversion.h"

static bool s_done;

static Status dispatch_token(ConvControl* cc)
{
    if (s_done) return ST_OK;
    s_done = true;
    HostServices* sv = cc->services;
    HostFile *source = nullptr, *picture = nullptr;
    Status st = sv->open_file(&source, "picture.pb", FILE_READ);
    if (!status_low(st)) st = sv->open_file(&picture, nullptr, FILE_WRITE);
    if (!status_low(st)) st = sv->copy_file(source, picture, sv->file_length(source));
    if (!status_low(st)) st = sv->flush_file(picture);
    sv->close_file(&source);
    if (!status_low(st)) st = sv->convert_picture(cc, &picture, PICTURE_CODE_PLANAR, PICTURE_CODE_TGA, PICTURE_CONVERT, nullptr);
    if (!status_low(st)) st = sv->copy_file(picture, cc->output, sv->file_length(picture));
    sv->convert_picture(cc, &picture, PICTURE_CODE_TGA, PICTURE_CODE_TGA, PICTURE_RELEASE, nullptr);
    return st;
}

static Status finish_export(ConvControl*) { return ST_OK; }

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    s_done = false;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    return ST_OK;
}
