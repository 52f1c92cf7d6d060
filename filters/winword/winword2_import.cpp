// winword2_import.cpp - the Word for Windows 2.x import filter's entry point.
#include "abi.h"
#include "ww_import.h"

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc) { return ww_init_import(cc, 2); }
