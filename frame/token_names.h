// token_names.h - names of token codes, group sub-codes and attributes, both ways, for traces and scripts.
// The names are those of tokens.h.
#pragma once
#include <stdint.h>

// "TK_HARD_RETURN", "TK_GROUP_FONT", ...; null for a byte that is not a token code.
const char* token_code_name(uint8_t code);

// "TK_FONT_CHANGE" for (TK_GROUP_FONT, TK_FONT_CHANGE); null where the group has no such sub-code.
const char* token_sub_name(uint8_t code, uint8_t sub);

// What token_find_name found.
enum TokenNameKind { TOKEN_NAME_NONE = 0, TOKEN_NAME_CODE = 1, TOKEN_NAME_SUB = 2 };

// Looks a name up: a sub-code name sets both *code and *sub, a code name only *code.
TokenNameKind token_find_name(const char* name, uint8_t* code, uint8_t* sub);

// "ATTR_BOLD" for 12; null above ATTR_ALL_CAPS.
const char* attr_name(uint8_t attr);
// The number of an ATTR_ name, or -1.
int attr_find_name(const char* name);

// Walks every named sub-code in table order: index 0, 1, ... until it returns false.
bool token_sub_at(unsigned index, uint8_t* code, uint8_t* sub, const char** name);
