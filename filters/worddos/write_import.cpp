// write_import.cpp - the entry point of the Windows Write import: the shared reader's state and
// callbacks, and the picture capability on its own record.
#include "word_dos_reader.h"

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc) { return wd_init(cc, DRV_PICTURES); }
