// code_conversion.h - the engine's conversion of the codes held in a temporary stream from one
// format code to another (ext_services entry 0): a WordPerfect 5.1 font group to its 6.x form.
#pragma once
#include "conv.h"

// Converts the codes in *file from `from` to `to`. On success *file names a new stream with the
// converted codes, rewound for reading, and the old stream is closed; a failure leaves *file as it
// was. Pairs other than 5.1 (FMT_WP51) to 6.x (FMT_WP6) give HOST_NOT_SUPPORTED.
Status convert_stream_codes(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to, uint16_t flags);
