// wordperfect42_import_brackets.cpp - WordPerfect 4.2 import: functions with text inside (headers and
// footers, notes, comments, table-of-authorities entries). The opening token is put, the text goes
// through the byte handler, and the closing token is left pending.
#include "wordperfect42_import.h"

#include "loss_report.h"
#include "tokens.h"
#include "token_records.h"
#include "wp42_format.h"

static uint32_t tell_in(void) { return w42_tell(); }

static void seek_in(uint32_t pos) { w42_seek(pos); }

// Hands the bytes up to `end` to the byte handler, putting each token; `first` is already read when
// `have_first` is set.
static void contents(uint8_t end, bool have_first, uint8_t first)
{
    Wp42ImportState* st = w42();
    st->depth++;
    uint8_t b = have_first ? first : w42_get();
    while (w42_ok() && b != end) {
        w42_handle_byte(b);
        if (w42()->mode_flags & W42I_PENDING) w42_put();
        else w42_reset_token();
        if (!w42_ok()) break;
        b = w42_get();
    }
    w42()->depth--;
}

static void header_footer(void)
{
    uint8_t skipped[4];
    w42_read(skipped, 4);
    if (!w42_ok()) {
        w42_no_token();
        return;
    }
    uint32_t text_at = tell_in();
    uint8_t b = w42_get();
    if (w42_ok() && b != 0xFF) {
        w42_get();  // the right margin column
        text_at = tell_in();
        w42_read_to(0xFF);
    }
    uint8_t tail[2] = {0, 0};
    w42_read(tail, 2);
    uint8_t height = tail[0], def = tail[1];
    bool ended = !w42_ok();
    if (w42()->kit.read_status == ST_END_OF_INPUT && !w42()->kit.put_status) w42()->kit.read_status = ST_OK;
    // Back to the first text byte (or the 0xFF of an empty text).
    seek_in(text_at);
    uint8_t kind = wp42_hf_kind(def);
    w42_start(TK_GROUP_HF, kind);
    w42_set8(0, wp42_hf_occurrence(def));
    w42_set16(1, (uint16_t)((height >> 1) * w42()->line_height));
    w42_put();
    if (!w42_ok()) return;
    contents(0xFF, false, 0);
    if (w42_ok() && !ended) {
        uint8_t rest[3];
        w42_read(rest, 3);
    }
    w42_start(TK_GROUP_HF, kind);
    w42_pending();
}

static void note(void)
{
    uint8_t head[3] = {0, 0, 0};
    w42_read(head, 3);
    uint8_t sub = (head[0] >> 1) ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
    w42_start(TK_GROUP_NOTE, sub);
    if (head[0] & 1) {
        w42_set8(0, (uint8_t)(0x80 | head[1]));
        w42_set16(1, w42_map_in(head[2]));
    }
    w42_read_to(0xFF);
    w42_word();  // the margin columns
    w42_put();
    if (!w42_ok()) return;
    contents(WP42_NOTE, false, 0);
    w42_start(TK_GROUP_NOTE, sub);
    w42_pending();
}

static void comment(void)
{
    uint8_t head[4] = {0, 0, 0, 0};
    w42_read(head, 4);
    w42_start(TK_GROUP_MISC, TK_MISC_COMMENT);
    w42_set8(0, head[2]);
    w42_put();
    if (!w42_ok()) return;
    contents(WP42_COMMENT, false, 0);
    w42_start(TK_GROUP_MISC, TK_MISC_COMMENT);
    w42_pending();
}

static void authority(void)
{
    enum : uint16_t { SHORT_LIMIT = 53 };
    uint8_t head[2] = {0, 0};
    w42_read(head, 2);
    w42_start(TK_GROUP_GEN, TK_GEN_TOA_ENTRY);
    w42_set8(0, head[0]);
    uint16_t n = 0;
    for (;;) {
        uint8_t b = w42_get();
        if (!w42_ok() || b == 0) break;
        if (n < SHORT_LIMIT) w42_set8(1 + n++, b);
        else if (n == SHORT_LIMIT && ++n) report_loss(w42_cc, ST_LEFT_OUT, 1, "authority short forms longer than 53 bytes (cut)");
    }
    w42()->kit.clear_size = 56;
    uint8_t b = w42_get();
    if (!w42_ok()) {
        w42_no_token();  // the input ends inside the entry's head: nothing of it is put
        return;
    }
    if (b == WP42_AUTHORITY) {
        w42_pending();
        return;
    }
    w42_put();
    if (!w42_ok()) return;
    contents(WP42_AUTHORITY, true, b);
    w42_start(TK_GROUP_GEN, TK_GEN_TOA_ENTRY);
    w42_pending();
}

bool w42_is_bracket(uint8_t lead)
{
    return lead == WP42_HEADER_FOOTER || lead == WP42_NOTE || lead == WP42_COMMENT || lead == WP42_AUTHORITY;
}

bool w42_bracket(uint8_t lead)
{
    if (!w42_is_bracket(lead)) return false;
    if (w42()->depth >= W42I_MAX_DEPTH) {
        w42_step_over(lead);
        w42_no_token();
        return true;
    }
    switch (lead) {
    case WP42_HEADER_FOOTER: header_footer(); break;
    case WP42_NOTE: note(); break;
    case WP42_COMMENT: comment(); break;
    default: authority(); break;
    }
    return true;
}
