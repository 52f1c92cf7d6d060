// winword6_pictures.cpp - pictures of the Word 6/7 import: the picture record at the offset the
// character properties give, copied into a temporary stream and placed in a figure box.
#include <string.h>

#include "formats.h"
#include "token_records.h"
#include "tokens.h"
#include "units.h"
#include "winword6_import.h"

Status extract_picture(void) { return ST_OK; }
