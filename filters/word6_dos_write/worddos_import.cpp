// worddos_import.cpp - the entry point of the Word for DOS import: the state block, and the
// reader's main and terminate callbacks bound into the import driver record.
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
    wd_bind(cc);
    for (uint8_t list = 0; list < 8; list++) set_deferral_list_kind(list, list < 4 ? (list == RL_EVEN_HEADER ? 1 : 0) : (list == RL_EVEN_FOOTER ? 3 : 2));
    return ST_OK;
}
