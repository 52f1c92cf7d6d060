// winword1_import.cpp - the Word for Windows 1.x import filter's entry point (the Japanese edition,
// format 621, included).
#include "abi.h"
#include "ww_import.h"

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc) { return ww_init_import(cc, 1); }
