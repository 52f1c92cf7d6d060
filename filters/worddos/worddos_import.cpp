// worddos_import.cpp - the entry point of the Word for DOS import: the shared reader's state and
// callbacks bound into the import driver record.
#include "word_dos_reader.h"

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc) { return wd_init(cc, 0); }
