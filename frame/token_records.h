// token_records.h - every data record that tokens carry, by group family.
// Records are packed, little-endian and unaligned; a receiver reads them by layout, never by `length`.
#pragma once
#include "token_records_fixed.h"
#include "token_records_page.h"
#include "token_records_def.h"
#include "token_records_table.h"
#include "token_records_text.h"
#include "token_records_box.h"
#include "token_records_doc.h"
