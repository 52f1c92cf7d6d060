// ww_import_fields.cpp - Word for Windows import: field characters. The instruction between the
// begin and the separator is collected, never shown; the result after the separator is text.
#include "ww_import.h"

enum : uint8_t { WW_FIELD_LEVELS = 16 };

Status ww_field_begin()
{
    WwImportState* st = ww.st;
    if (st->field_depth < WW_FIELD_LEVELS) st->field_skip[st->field_depth] = st->in_field;
    ++st->field_depth;
    if (st->in_field != 1) {
        st->in_field = 1;
        st->instr_len = 0;
    }
    return ST_OK;
}

Status ww_field_separator()
{
    WwImportState* st = ww.st;
    if (!st->field_depth) return ST_OK;
    uint8_t outer = st->field_depth <= WW_FIELD_LEVELS ? st->field_skip[st->field_depth - 1] : 1;
    if (outer == 1) return ST_OK;  // inside an outer instruction
    st->in_field = 2;
    return ST_OK;
}

Status ww_field_end()
{
    WwImportState* st = ww.st;
    if (!st->field_depth) return ST_OK;
    --st->field_depth;
    uint8_t outer = st->field_depth < WW_FIELD_LEVELS ? st->field_skip[st->field_depth] : 1;
    st->in_field = outer;
    if (!st->in_field) st->instr_len = 0;
    return ST_OK;
}
