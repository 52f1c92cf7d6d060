// write_import.cpp - the entry point of the Windows Write import: the state block, the picture
// capability on its own record, and the shared reader's callbacks.
#include "word_dos_reader.h"

static Status convert_document(ConvControl* cc) { return wd_convert_document(cc); }
static Status finish_import(ConvControl* cc) { return wd_finish(cc); }

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    void* state = nullptr;
    Status st = status_low(cc->services->allocate(&state, sizeof(WdState)));
    if (st) return st;
    cc->import_state = state;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    cc->import_driver->driver_flags |= DRV_PICTURES;
    wd_bind(cc);
    for (uint8_t list = 0; list < 8; list++) set_deferral_list_kind(list, list < 4 ? (list == RL_EVEN_HEADER ? 1 : 0) : (list == RL_EVEN_FOOTER ? 3 : 2));
    return ST_OK;
}
