// services.cpp - the table of 43 host services and put_token, which joins the two filters.
#include "engine_context.h"

static Status svc_put_token(ConvControl* cc)
{
    EngineContext* ctx = engine_context();
    if (!cc || !cc->export_driver || !cc->export_driver->main_callback) return host_status(HOST_NOT_SUPPORTED);
    ctx->tokens++;
    ctx->export_running++;
    Status st = cc->export_driver->main_callback(cc);
    ctx->export_running--;
    return host_status(st);
}

static HostServices build_table()
{
    HostServices s{};
    fill_file_services(&s);
    fill_memory_services(&s);
    fill_text_services(&s);
    fill_mapping_services(&s);
    s.put_token = svc_put_token;
    s.unused_136 = nullptr;
    return s;
}

HostServices* host_services()
{
    static HostServices table = build_table();
    return &table;
}
