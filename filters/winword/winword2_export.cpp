// winword2_export.cpp - the Word for Windows 2.x export filter's entry point.
#include "abi.h"
#include "ww_export.h"

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc) { return ww_init_export(cc, 2); }
