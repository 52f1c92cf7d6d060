// ww_export.h - what the Word for Windows export files share: the writer's context and its entry.
#pragma once
#include <stdint.h>

#include "conv.h"
#include "ww_format.h"

struct WwWriter {
    ConvControl* cc;
    HostServices* s;
    uint8_t v1;  // winword1_export
};
extern WwWriter wx;

Status ww_init_export(ConvControl* cc, uint8_t generation);
