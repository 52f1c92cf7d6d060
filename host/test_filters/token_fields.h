// token_fields.h - field-by-field descriptions of every token record, for the trace and script filters.
// Built from the record structs with offsetof, so the descriptions cannot drift from the layouts.
#pragma once
#include <stdint.h>

enum FieldKind : uint8_t {
    F_U8,      // unsigned decimal
    F_X8,      // hexadecimal (flags)
    F_U16,
    F_X16,
    F_S16,     // signed decimal
    F_X32,
    F_TEXT,    // zero-terminated text in a fixed slot, shown as an escaped string
    F_BYTES,   // raw bytes, shown as #hex
    F_U16S,    // array of 16-bit values, decimal
    F_X16S,    // array of 16-bit values, hexadecimal
    F_ATTR,    // attribute number, shown by its ATTR_ name
    F_NEST,    // a nested record
    F_STREAM,  // address of the importer's variable that holds a stream handle
};

struct RecordDesc;

struct FieldDesc {
    const char* name;
    uint16_t offset;
    uint16_t size;
    FieldKind kind;
    const RecordDesc* nested;  // F_NEST only
};

enum : uint16_t { NO_VARIABLE_PART = 0xFFFF };

struct RecordDesc {
    const char* name;
    uint16_t size;  // bytes of the fixed part
    const FieldDesc* fields;
    uint16_t field_count;
    uint16_t var_offset;  // where `length` bytes of variable data start, or NO_VARIABLE_PART
};

// The record of a named token; null when it carries no data (or has no name: see token_generic_desc).
const RecordDesc* token_record_desc(uint8_t code, uint8_t sub);

// `length` bytes of data from +0: the record of codes and sub-codes without a name.
const RecordDesc* token_generic_desc();

// Every description, for the layout tests: index 0, 1, ... until null.
const RecordDesc* token_record_desc_at(unsigned index);
