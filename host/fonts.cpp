// fonts.cpp - font resolution: leaves the requested face as it is until the font records exist.
#include "fonts.h"

Status resolve_font_descriptor(FontDescriptor* font) { return ST_OK; }
