// status.h - status values returned by entry points, callbacks and host services.
#pragma once
#include <stdint.h>

enum : uint16_t {
    ST_OK = 0,
    ST_BAD_TOKEN = 2,          // an export filter got a code 32..127, never a token
    ST_TOO_DEEP = 4,           // nesting limit exceeded
    ST_STYLE_MISSING = 8,      // a style record is missing or cannot be made
    ST_BAD_RECORD = 13,        // the first picture record is not the expected kind
    ST_WRITE_FAILED = 20,      // writing the output failed
    ST_END_OF_INPUT = 22,      // end of the input; the normal end of an import main callback
    ST_PROTECTED = 26,         // the input is encrypted or marked protected
    ST_BAD_FORMAT = 36,        // not the expected format, or damaged
    ST_BAD_STRUCTURE = 37,     // records out of order, or a token the writer cannot take
    ST_UNTERMINATED_TEXT = 38, // a text unit that does not end a page has no continuation
    ST_CORRUPT = 58,           // trailing length differs from the leading one, unknown inline code
    ST_NO_PICTURE = 66,        // nothing was written
    ST_OBJECT_FAILED = 67,     // an embedded picture or object could not be converted
    // Kinds of loss a filter reports through report_loss (loss_report.h), never returned:
    ST_LEFT_OUT = 80,          // content the target format cannot hold was left out
    ST_CHARS_REPLACED = 81,    // characters the target code page lacks were replaced
    // Not a loss: the words of why a filter refuses its input, reported through the same entry
    // just before the filter returns its failure (refusal.h).
    ST_REFUSAL_REASON = 82,
};
