// services.cpp - the table of 43 host services and put_token, which joins the two filters.
#include "engine_context.h"

// One token from the import to the export's handler, counted as it starts and as it returns:
// between the two the export runs (its map_char_out misses are counted). The handler is read at
// each put: an export may change it between tokens.
static Status svc_put_token(ConvControl* cc)
{
    EngineContext* ctx = g_engine_current;
    DriverRecord* exp = cc ? cc->export_driver : nullptr;
    DriverCallback handler = exp ? exp->main_callback : nullptr;
    if (!handler) return HOST_NOT_SUPPORTED | ctx->noise;
    ctx->tokens++;
    Status st = handler(cc);
    ctx->tokens_done++;
    return st | ctx->noise;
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
