// buffer_probe_export.cpp - test-only export filter: one line per token, its code, sub-code, length
// and a hash of the whole 2048-byte token buffer as the export finds it. With format code 1 it
// clears the whole buffer after each token, as an import that clears all of it after every put
// leaves it: the lines of the two runs agree when an import leaves every byte of the buffer that
// it does not fill as it was.
#include <stdio.h>

#include "conv.h"
#include "tokens.h"

namespace {

Status dispatch_token(ConvControl* cc)
{
    TokenRecord* t = cc->token;
    uint32_t h = 2166136261u;
    for (uint16_t i = 0; i < TOKEN_BUFFER_SIZE; ++i) h = (h ^ t->data[i]) * 16777619u;
    char line[48];
    int n = snprintf(line, sizeof line, "%u/%u %u %08x\n", (unsigned)t->code, (unsigned)t->sub_code,
                     (unsigned)t->length, (unsigned)h);
    Status st = cc->services->write_block(cc->output, line, (uint16_t)n);
    if (cc->export_driver->format_code == 1) cc->services->clear_memory(t->data, TOKEN_BUFFER_SIZE);
    return st;
}

Status finish_export(ConvControl*) { return ST_OK; }

}  // namespace

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    return ST_OK;
}
