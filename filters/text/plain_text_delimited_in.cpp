// plain_text_delimited_in.cpp - the delimited-data filter of plain_text_import (format 163).
// Quotes, field and record delimiters and the strip text are matched on the input, with look-ahead.
#include "plain_text_import.h"

#include "tokens.h"

// Steps the input back over `n` bytes read ahead.
static void step_back(uint16_t n)
{
    while (n-- > 0) pti_unread_byte();
}

// True when b and the bytes after it spell `text`; then exactly the text is consumed. Otherwise the
// input is left just after b. An empty text never matches, nor does one cut off by the end of the input.
static bool match_text(uint8_t b, const char* text)
{
    if (text[0] == 0 || (uint8_t)text[0] != b) return false;
    uint16_t ahead = 0;
    for (const char* p = text + 1; *p; ++p) {
        uint8_t next;
        if (status_low(pti_read_byte(&next)) != ST_OK || next != (uint8_t)*p) {
            step_back(ahead);
            return false;
        }
        ++ahead;
    }
    return true;
}

// Inside quotes, a quote text followed at once by another is one literal quote text: that is how
// the export writes quotes inside a quoted field, and how delimited files commonly carry them.
static bool doubled_quote()
{
    uint8_t next;
    if (status_low(pti_read_byte(&next)) != ST_OK) return false;
    if (match_text(next, g_pti->quote_text)) return true;
    step_back(1);
    return false;
}

static void end_field()
{
    pti_flush_text();
    pti_emit_token(TK_GROUP_MERGE, TK_MERGE_END_FIELD, 0);
    pti_emit_token(TK_HARD_RETURN, 0, 0);
}

static void end_record()
{
    end_field();
    pti_emit_token(TK_GROUP_MERGE, TK_MERGE_END_RECORD, 0);
    pti_emit_token(TK_HARD_PAGE, 0, 0);
    g_pti->flags &= (uint16_t)~PTI_RECORD_OPEN;
}

bool pti_delimited_filter(uint8_t b)
{
    ImportState* st = g_pti;
    if (match_text(b, st->quote_text)) {
        st->flags |= PTI_RECORD_OPEN;
        if ((st->flags & PTI_IN_QUOTES) && doubled_quote()) {
            for (const char* p = st->quote_text; *p; ++p) pti_process_byte((uint8_t)*p);
            return true;
        }
        st->flags ^= PTI_IN_QUOTES;
        return true;
    }
    if (!(st->flags & PTI_IN_QUOTES)) {
        if (match_text(b, st->field_delimiter)) {
            st->flags |= PTI_RECORD_OPEN;
            end_field();
            return true;
        }
        if (match_text(b, st->record_delimiter)) {
            end_record();
            return true;
        }
    }
    // NUL and Ctrl-Z end the text; they do not open a record.
    if (b != 0x00 && b != 0x1A) st->flags |= PTI_RECORD_OPEN;
    return match_text(b, st->strip_text);
}

void pti_delimited_finish()
{
    if (g_pti->flags & PTI_RECORD_OPEN) end_record();
}
