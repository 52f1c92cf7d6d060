// picture_conversion.cpp - nested picture conversions through the picture filters, run on the
// outer conversion's control block with its fields saved and restored around them.
#include "picture_conversion.h"

#include <string.h>

#include "engine_context.h"
#include "loader.h"

// Converts a picture stream to another format by running an import and an export filter as an
// inner conversion on the caller's control block. convert_picture_nested finds the pair of filters
// in k_routes, loads both, puts its own streams and driver records into the block and lets
// run_nested drive them. The outer fields are put back whether that run worked or not, and only
// then is the caller's stream exchanged for the result.
struct PictureRoute {
    uint16_t from, to;
    const char* import_filter;
    const char* export_filter;
};

static const PictureRoute k_routes[] = {
    {PICTURE_CODE_PLANAR, PICTURE_CODE_TGA, "planar_bitmap_import", "tga_export"},
    {PICTURE_CODE_INTERLEAVED, PICTURE_CODE_TGA, "interleaved_bitmap_import", "tga_export"},
};

// What a nested conversion changes in the control block.
struct SavedFields {
    HostFile* input;
    HostFile* output;
    void* import_state;
    void* export_state;
    DriverRecord* import_driver;
    DriverRecord* export_driver;
    PictureRecord picture;
};

static Status run_nested(ConvControl* cc, DriverEntry import_entry, DriverEntry export_entry, DriverRecord* import_record,
                         DriverRecord* export_record)
{
    // The export is entered first: put_token answers HOST_NOT_SUPPORTED while the export's record
    // has no main_callback.
    Status st = export_entry(cc);
    if (status_low(st)) return st;
    st = import_entry(cc);
    if (status_low(st)) {
        export_record->terminate_callback(cc);
        return st;
    }
    st = import_record->main_callback(cc);
    if (status_low(st) == ST_END_OF_INPUT) st = ST_OK;
    Status end = import_record->terminate_callback(cc);
    // The earliest failure is the one reported, but both terminate callbacks run in any case.
    if (!status_low(st)) st = end;
    end = export_record->terminate_callback(cc);
    return status_low(st) ? st : end;
}

Status convert_picture_nested(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to)
{
    const PictureRoute* route = nullptr;
    for (const PictureRoute& r : k_routes)
        if (r.from == from && r.to == to) route = &r;
    EngineContext* ctx = engine_context();
    // A depth above 0 means that a nested conversion is already running; a second level is
    // refused.
    if (!route || ctx->picture_depth > 0) return HOST_NOT_SUPPORTED;
    std::string error;
    DriverEntry import_entry = load_filter_entry(ctx->filter_folder, route->import_filter, true, &error);
    DriverEntry export_entry = load_filter_entry(ctx->filter_folder, route->export_filter, false, &error);
    if (!import_entry || !export_entry) return HOST_NOT_SUPPORTED;

    HostServices* sv = cc->services;
    Status st = sv->seek(*file, 0, FILE_REWIND_TEMP);
    if (status_low(st)) return st;
    HostFile* result = nullptr;
    st = sv->open_file(&result, nullptr, FILE_WRITE);
    if (status_low(st)) return st;

    SavedFields saved = {cc->input, cc->output, cc->import_state, cc->export_state,
                         cc->import_driver, cc->export_driver, *cc->picture};
    // Local copies, so the filters set their callbacks here and the outer drivers' records keep
    // theirs. They are valid only until this function returns, hence the saved pointers must go
    // back first.
    DriverRecord import_record = *cc->import_driver, export_record = *cc->export_driver;
    import_record.main_callback = import_record.terminate_callback = nullptr;
    export_record.main_callback = export_record.terminate_callback = nullptr;
    import_record.format_code = export_record.format_code = 0;
    import_record.driver_flags = export_record.driver_flags = 0;
    cc->input = *file;
    cc->output = result;
    cc->import_state = cc->export_state = nullptr;
    cc->import_driver = &import_record;
    cc->export_driver = &export_record;
    ctx->picture_depth++;
    st = run_nested(cc, import_entry, export_entry, &import_record, &export_record);
    ctx->picture_depth--;
    cc->input = saved.input;
    cc->output = saved.output;
    cc->import_state = saved.import_state;
    cc->export_state = saved.export_state;
    cc->import_driver = saved.import_driver;
    cc->export_driver = saved.export_driver;
    *cc->picture = saved.picture;

    if (!status_low(st)) st = sv->seek(result, 0, FILE_REWIND_TEMP);
    if (status_low(st)) {
        sv->close_file(&result);
        return st;
    }
    // Closed only once the result is rewound: on each failure above, the caller still holds its
    // old stream.
    sv->close_file(file);
    *file = result;
    return ST_OK;
}
