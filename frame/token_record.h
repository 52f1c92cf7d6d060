// token_record.h - the current token of the neutral stream, as the engine hands it to both filters.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "abi.h"

enum : uint16_t { TOKEN_BUFFER_SIZE = 2048 };  // the engine's data buffer; no run or record exceeds it

#pragma pack(push, 1)
struct TokenRecord {
    uint8_t code;      // token code
    uint8_t sub_code;  // sub-function of a group token
    uint16_t length;   // data bytes that count (text runs, text-bearing records)
    uint8_t* data;     // the engine's zero-filled buffer, or an importer's own for one put
};
#pragma pack(pop)
static_assert(offsetof(TokenRecord, code) == 0, "TokenRecord.code");
static_assert(offsetof(TokenRecord, sub_code) == 1, "TokenRecord.sub_code");
static_assert(offsetof(TokenRecord, length) == 2, "TokenRecord.length");
static_assert(offsetof(TokenRecord, data) == 4, "TokenRecord.data");
#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(sizeof(TokenRecord) == 8, "TokenRecord size");
#endif
