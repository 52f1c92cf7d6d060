// plain_text_delimited_out.cpp - merge codes and delimited-data output of plain_text_export.
// Fields are written with the delimiter and quote texts; quotes inside a quoted field are doubled.
#include "plain_text_export.h"
#include "tokens.h"

// Writes one byte of a quoted field; a complete quote text inside it is written twice.
static void out_quoted_byte(uint8_t b)
{
    ExportState* st = g_pte;
    const char* q = st->quote_text;
    pte_out_byte(b);
    if (q[0] == 0) return;
    if ((uint8_t)q[st->quote_match] == b) {
        if (q[++st->quote_match] == 0) {
            pte_out_text(q);
            st->quote_match = 0;
        }
    } else {
        st->quote_match = (uint8_t)q[0] == b ? 1 : 0;
    }
}

static void write_field_text(bool quoted)
{
    ExportState* st = g_pte;
    for (int32_t i = 0; i < st->count; ++i) {
        if (quoted)
            out_quoted_byte(st->buffer[i]);
        else
            pte_out_byte(st->buffer[i]);
    }
    st->count = 0;
}

// The opening of a field: the delimiter when a field came before it in the record, then the
// opening quote when it needs one.
static void open_field(bool quoted)
{
    ExportState* st = g_pte;
    if (st->mode & MODE_FIELD_WRITTEN) pte_out_text(st->field_delimiter);
    if (quoted) pte_out_text(st->quote_text);
    st->quote_match = 0;
}

// A field longer than the line buffer: whether it needs quotes is not known yet, so it is opened
// with a quote now and its first bytes written, keeping every byte in its place.
void pte_delimited_spill()
{
    ExportState* st = g_pte;
    if (st->count == 0) return;
    if (!(st->mode & MODE_FIELD_OPENED)) {
        open_field(true);
        st->mode |= MODE_FIELD_OPENED;
    }
    write_field_text(true);
}

static void end_field()
{
    ExportState* st = g_pte;
    if (!(st->mode & MODE_FIELD_OPENED)) {
        if (st->count == 0) st->mode |= MODE_NEEDS_QUOTES;  // an empty field is written as two quotes
        open_field((st->mode & MODE_NEEDS_QUOTES) != 0);
    }
    bool quoted = (st->mode & (MODE_NEEDS_QUOTES | MODE_FIELD_OPENED)) != 0;
    write_field_text(quoted);
    if (quoted) pte_out_text(st->quote_text);
    st->mode |= MODE_FIELD_WRITTEN | MODE_FIELD_ENDED;
    st->mode &= (uint16_t)~(MODE_NEEDS_QUOTES | MODE_FIELD_OPENED);
}

static bool field_pending() { return g_pte->count > 0 || (g_pte->mode & MODE_FIELD_OPENED); }

static void end_record()
{
    ExportState* st = g_pte;
    if (field_pending()) end_field();
    pte_out_text(st->record_delimiter);
    st->mode &= (uint16_t)~(MODE_FIELD_WRITTEN | MODE_NEEDS_QUOTES | MODE_FIELD_OPENED | MODE_FIELD_ENDED);
}

void pte_merge(uint8_t sub_code)
{
    ExportState* st = g_pte;
    // The merge-record skip has its own mark: it neither takes over nor ends a suppressed header,
    // and one asked for inside a header is not started, so it cannot outlive the header.
    if (st->mode & MODE_MERGE_SKIP) {
        if (sub_code == TK_MERGE_END_RECORD) st->mode &= (uint16_t)~MODE_MERGE_SKIP;
        return;
    }
    if (sub_code == TK_MERGE_CMD_98) {
        if (st->mode & MODE_SUPPRESSED) return;  // nothing of a header is written anyway
        st->mode |= MODE_MERGE_SKIP;
        st->alignment &= (uint16_t)~(ALIGN_CENTRE | ALIGN_FLUSH_RIGHT | ALIGN_DOT_LEADER);
        return;
    }
    if (st->mode & MODE_SUPPRESSED) return;
    if (sub_code != TK_MERGE_END_FIELD && sub_code != TK_MERGE_END_RECORD) return;
    if (!pte_has(PTE_DELIMITED)) {
        // Outside delimited data the texts are empty: a field or record end only writes out the text.
        pte_flush_output();
        if (sub_code == TK_MERGE_END_FIELD)
            st->mode |= MODE_FIELD_WRITTEN;
        else
            st->mode &= (uint16_t)~(MODE_FIELD_WRITTEN | MODE_NEEDS_QUOTES);
        return;
    }
    if (sub_code == TK_MERGE_END_FIELD)
        end_field();
    else
        end_record();
}

void pte_delimited_finish()
{
    if (field_pending() && !pte_suppressed()) end_field();
}
