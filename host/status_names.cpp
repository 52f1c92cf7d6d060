// status_names.cpp - readable names of statuses, for messages.
#include "engine.h"

// Turns a status into text for messages and judges whether a conversion succeeded. Both functions
// look only at what status_low keeps, so flags outside it change neither answer. A value with no
// case of its own is given as a number, so the text is never empty.
std::string status_name(Status status)
{
    switch (status_low(status)) {
    case ST_OK: return "ST_OK";
    case ST_BAD_TOKEN: return "ST_BAD_TOKEN";
    case ST_TOO_DEEP: return "ST_TOO_DEEP";
    case ST_STYLE_MISSING: return "ST_STYLE_MISSING";
    case ST_BAD_RECORD: return "ST_BAD_RECORD";
    case ST_WRITE_FAILED: return "ST_WRITE_FAILED";
    case HOST_READ_FAILED: return "HOST_READ_FAILED";
    case ST_END_OF_INPUT: return "ST_END_OF_INPUT";
    case HOST_OPEN_FAILED: return "HOST_OPEN_FAILED";
    case HOST_NO_MEMORY: return "HOST_NO_MEMORY";
    case HOST_NOT_SUPPORTED: return "HOST_NOT_SUPPORTED";
    case ST_PROTECTED: return "ST_PROTECTED";
    case HOST_BAD_ARGUMENT: return "HOST_BAD_ARGUMENT";
    case HOST_NO_FILTER: return "HOST_NO_FILTER";
    case ST_BAD_FORMAT: return "ST_BAD_FORMAT";
    case ST_BAD_STRUCTURE: return "ST_BAD_STRUCTURE";
    case ST_UNTERMINATED_TEXT: return "ST_UNTERMINATED_TEXT";
    case ST_CORRUPT: return "ST_CORRUPT";
    case ST_NO_PICTURE: return "ST_NO_PICTURE";
    case ST_OBJECT_FAILED: return "ST_OBJECT_FAILED";
    case ST_LEFT_OUT: return "ST_LEFT_OUT";
    case ST_CHARS_REPLACED: return "ST_CHARS_REPLACED";
    default: return "status " + std::to_string(status_low(status));
    }
}

bool conversion_succeeded(Status status)
{
    // ST_END_OF_INPUT passes because an import that has read everything may end with it, as
    // run_nested also assumes. ST_LEFT_OUT and ST_CHARS_REPLACED do not pass.
    uint16_t s = status_low(status);
    return s == ST_OK || s == ST_END_OF_INPUT;
}
