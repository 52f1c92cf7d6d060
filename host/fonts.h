// fonts.h - the engine's font resolution behind the resolve_font service.
#pragma once
#include "conv.h"

// Completes a font descriptor whose face name and size the caller set.
Status resolve_font_descriptor(FontDescriptor* font);
