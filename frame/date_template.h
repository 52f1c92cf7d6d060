// date_template.h - expands the date/time template of TK_DISP_DATE with the conversion's current date.
// Codes: 1 day, 2 month, 3 month name, 4 year, 5 two-digit year, 6 weekday name, 7 hour, 8 12-hour
// hour, 9 minute, 0 "a"/"p"; "$" and "%" before a code pad with a space or "0" and cut names to 3.
#pragma once
#include <stddef.h>

#include "options.h"

// Expands at most `template_size` bytes of `tmpl` (up to its zero) into `out`, which always ends with a
// zero and never takes more than `out_size` bytes; output that does not fit is dropped. Returns the
// number of characters written. A missing name (null pointer, month or weekday out of range) is empty.
size_t expand_date_template(const char* tmpl, size_t template_size, const DateStamp* now, char* out,
                            size_t out_size);
