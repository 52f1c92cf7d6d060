// wordperfect42_import.cpp - WordPerfect 4.2 import: entry point, page defaults, main loop, text runs,
// control codes and single-byte functions. The multi-byte functions are in wordperfect42_import_codes.cpp.
#include "wordperfect42_import.h"

#include <string.h>

#include "foreign_signature.h"
#include "loss_report.h"
#include "refusal.h"
#include "tokens.h"
#include "token_records.h"
#include "wp42_format.h"

// Turns a stream of single bytes into tokens for the engine. The init entry allocates and presets
// the state block, then hands over two callbacks: one checks the start of the input, sends the
// page defaults and runs the main loop, the other cleans up. The loop reads one byte, lets the
// byte handler fill the shared token, and then either puts it or clears it, as the pending flag
// says. Status travels in the state block rather than in return values, so a read is followed by a
// check of w42_ok(). This pointer must be bound before any helper touches the state or the token.
ConvControl* w42_cc;

// The document, read a block at a time: a byte costs no service call.
static BufferedReader s_in;

static const SmallInputConfig W42_KIT = {
    (uint16_t)offsetof(Wp42ImportState, kit), 8, SIK_WORD_SERVICE_MSB, SIK_SKIP_SERVICE, SIK_CODE_ZERO_AFTER_PUT, nullptr,
};

// Each entry point calls this before using w42() or the kit, since both work through the bound
// control block. The init entry can do so only once import_state is allocated.
static void bind(ConvControl* cc)
{
    w42_cc = cc;
    small_input_bind(cc, &W42_KIT);
}

// Read afresh each time: a nested conversion during a put may move the state block.
Wp42ImportState* w42(void) { return (Wp42ImportState*)w42_cc->import_state; }
uint16_t w42_status(void) { return w42()->kit.read_status; }
bool w42_ok(void) { return w42()->kit.read_status == ST_OK; }
TokenRecord* w42_token(void) { return w42_cc->token; }

// A high-water mark that only rises. After a reset it stands at 8, so a 16-bit write at offset 3
// (end 5) leaves it alone, while one at offset 10 lifts it to 12.
static void raise_clear(uint32_t end)
{
    if (end > TOKEN_BUFFER_SIZE) end = TOKEN_BUFFER_SIZE;
    if (w42()->kit.clear_size < end) w42()->kit.clear_size = (uint16_t)end;
}

void w42_set8(uint32_t offset, uint8_t value)
{
    // A write past the buffer is dropped without an error, so handlers may store input of any
    // length through here; a 16-bit write at the last byte keeps only its low half.
    if (offset >= TOKEN_BUFFER_SIZE) return;
    w42_token()->data[offset] = value;
    raise_clear(offset + 1);
}

void w42_set16(uint32_t offset, uint16_t value)
{
    // Token data is stored low byte first, the reverse of w42_word(), which reads the document
    // high byte first.
    w42_set8(offset, (uint8_t)value);
    w42_set8(offset + 1, (uint8_t)(value >> 8));
}

void w42_start(uint8_t code, uint8_t sub_code)
{
    TokenRecord* t = w42_token();
    t->code = code;
    // For a code that is not a group the sub_code argument is ignored. Data and length are left as
    // they are, so the handler must set whatever its token needs.
    if (token_is_group(code)) t->sub_code = sub_code;
}

void w42_pending(void) { w42()->mode_flags |= W42I_PENDING; }
void w42_no_token(void) { w42()->mode_flags &= (uint8_t)~W42I_PENDING; }

void w42_put(void)
{
    // The flag drops before the token goes out; otherwise the loop would put the same token a
    // second time after the handler returns.
    w42_no_token();
    emit_token();
}

void w42_reset_token(void)
{
    Wp42ImportState* st = w42();
    TokenRecord* t = w42_token();
    // Only the bytes that clear_size says were used are wiped, so code that writes to t->data
    // directly must set clear_size itself, or old bytes show up in a later token.
    uint16_t n = st->kit.clear_size > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : st->kit.clear_size;
    w42_cc->services->clear_memory(t->data, n);
    t->code = TK_TEXT;
    t->length = 0;
    st->kit.clear_size = 8;
    w42_no_token();
}

// A failed put stays the status: later reads must not turn it back into success.
static bool keep(Status st)
{
    SmallInputState& k = w42()->kit;
    // Once put_status is set, read_status is no longer touched, so reads keep reporting failure
    // and the loops above them come to a stop.
    if (!k.put_status) k.read_status = status_low(st);
    return k.read_status == ST_OK;
}

uint8_t w42_get(void)
{
    uint8_t b = 0;
    // A failed read gives 0, which is also a possible document byte; only w42_ok() tells the two
    // apart.
    return keep(br_get(&s_in, &b)) ? b : 0;
}

uint8_t w42_unget(void)
{
    uint8_t b = 0;
    return keep(br_unget(&s_in, &b)) ? b : 0;
}

uint16_t w42_word(void)
{
    uint8_t b[2] = {0, 0};
    uint16_t got = 0;
    // For example, the bytes 0x01 0x2C give 300. A failed read gives 0.
    return keep(br_read(&s_in, b, 2, &got, true)) ? (uint16_t)(b[0] << 8 | b[1]) : 0;
}

uint32_t w42_tell(void) { return br_tell(&s_in); }
void w42_seek(uint32_t position) { br_seek(&s_in, position); }

uint16_t w42_map_in(uint8_t byte) { return w42_cc->services->map_char_in(w42_cc, byte); }

// Bytes below 0x20 are control codes to the code page but printable symbols on the PC, so they
// come from a table instead of the host's mapping.
uint16_t w42_ext_char_in(uint8_t byte) { return byte < 0x20 ? WP42_PC_SYMBOLS[byte] : w42_map_in(byte); }

uint16_t w42_read(uint8_t* buf, uint16_t count)
{
    uint16_t n = 0;
    while (n < count) {
        uint8_t b = w42_get();
        // The byte that failed is not stored, and the rest of buf stays untouched; callers that
        // use the buffer after a short read fill it with zeros first.
        if (!w42_ok()) break;
        buf[n++] = b;
    }
    return n;
}

bool w42_read_to(uint8_t end)
{
    for (;;) {
        uint8_t b = w42_get();
        if (!w42_ok()) return false;
        // The end byte is consumed, so the next read starts right behind it.
        if (b == end) return true;
    }
}

void w42_step_over(uint8_t lead)
{
    uint8_t len = wp42_length(lead);
    // The lead has already been read. A variable function ends with a repeat of its lead, so the
    // scan looks for that byte; a fixed one has its table length counted from the byte after the
    // lead.
    if (len == WP42_VARIABLE) {
        w42_read_to(lead);
        return;
    }
    uint8_t skipped[WP42_VARIABLE];
    w42_read(skipped, len);
}

// ---- text runs --------------------------------------------------------------------------------

static void overstrike(uint8_t first);

static bool is_char(uint8_t b) { return b >= WP42_FIRST_CHAR && b <= WP42_LAST_CHAR; }

static void text_run(uint8_t first)
{
    TokenRecord* t = w42_token();
    t->code = TK_TEXT;
    t->length = 0;
    t->data[t->length++] = first;
    for (;;) {
        // The characters already in the reader's block go in at once.
        const uint8_t* p;
        uint16_t avail = br_peek(&s_in, &p);
        // The bulk copy is capped by the room left in the token, so the memcpy below cannot pass
        // TK_TEXT_MAX.
        uint16_t room = (uint16_t)(TK_TEXT_MAX - t->length);
        if (avail > room) avail = room;
        uint16_t n = 0;
        while (n < avail && is_char(p[n])) n++;
        memcpy(t->data + t->length, p, n);
        t->length = (uint16_t)(t->length + n);
        br_take(&s_in, n);
        // One byte is read the ordinary way after each bulk copy: it gets past the end of the
        // reader's block and brings in the status, which the peek does not give.
        uint8_t b = w42_get();
        if (!w42_ok()) break;
        if (is_char(b)) {
            if (t->length >= TK_TEXT_MAX) {
                // The token is full, so the character goes back and becomes the first of the next
                // run.
                w42_unget();
                break;
            }
            t->data[t->length++] = b;
            continue;
        }
        if (b == WP42_OVERSTRIKE) {
            // The character before the code belongs to the overstrike, not to the run.
            uint8_t c = t->data[--t->length];
            // With "abc" followed by the overstrike code, "ab" is put as text and "c" is handed
            // on. The slot of "c" is zeroed, and clear_size reaches one past the text to cover it.
            t->data[t->length] = 0;
            w42()->kit.clear_size = (uint16_t)(t->length + 1);
            w42_put();
            if (!w42_ok()) return;
            overstrike(c);
            return;
        }
        w42_unget();
        break;
    }
    // The characters went straight into t->data, not through w42_set8(), so clear_size has to be
    // set by hand.
    w42()->kit.clear_size = t->length;
    w42_pending();
}

// 216/2: the characters printed in one place, with the attribute codes between them.
static void overstrike(uint8_t first)
{
    // Tested only before each step, so one step may run over it: from 25, an extended character (4
    // bytes) plus a closing attribute (3 bytes) ends at 32. Whatever follows in the input is left
    // to the main loop.
    enum : uint16_t { STORE_LIMIT = 26 };
    TokenRecord* t = w42_token();
    t->code = TK_GROUP_DISP;
    t->sub_code = TK_DISP_OVERSTRIKE;
    uint16_t n = 0;
    uint8_t attr_pending = 0;
    auto add = [&](uint8_t v) { w42_set8(n++, v); };
    // An attribute inside the overstrike is stored as a small function of its own: the code, the
    // attribute, and the code again.
    auto add3 = [&](uint8_t a, uint8_t v) { add(a); add(v); add(a); };
    auto close_attr = [&]() {
        // Super- and subscript hold for one character only, so they are closed right after it. A
        // superscript "a" is stored as 0xC3, attribute, 0xC3, "a", 0xC4, attribute, 0xC4.
        if (attr_pending) add3(0xC4, attr_pending);
        attr_pending = 0;
    };
    auto more = [&]() -> bool {  // after a character: another overstrike code goes on
        uint8_t b = w42_get();
        if (!w42_ok()) return false;
        if (b == WP42_OVERSTRIKE) return true;
        w42_unget();
        return false;
    };
    add(first);
    while (n < STORE_LIMIT) {
        uint8_t b = w42_get();
        if (!w42_ok()) break;
        if (b == WP42_EXT_CHAR) {
            uint8_t c[2] = {0, 0};
            // Both bytes after the lead are consumed, though only the first names the character;
            // if the input ends here, nothing of it is stored.
            if (w42_read(c, 2) < 2) break;
            uint16_t ch = w42_ext_char_in(c[0]);
            add(EXT_CHAR_MARK);
            add(ext_char_number(ch));
            add(ext_char_set(ch));
            add(EXT_CHAR_MARK);
            close_attr();
            if (!more()) break;
        } else if (b < WP42_FIRST_CHAR || b >= WP42_FIRST_MULTI) {
            // A control code or multi-byte function ends the overstrike and goes back to be
            // handled as usual.
            w42_unget();
            break;
        } else if (b == WP42_BOLD_ON) {
            add3(0xC3, ATTR_BOLD);
        } else if (b == WP42_BOLD_OFF) {
            add3(0xC4, ATTR_BOLD);
        } else if (b == WP42_SUPERSCRIPT || b == WP42_SUBSCRIPT) {
            attr_pending = b == WP42_SUPERSCRIPT ? ATTR_SUPERSCRIPT : ATTR_SUBSCRIPT;
            add3(0xC3, attr_pending);
        } else if (b >= 0x80) {
            // Other single-byte functions between the characters are dropped.
            continue;
        } else {
            add(b);
            close_attr();
            if (!more()) break;
        }
    }
    t->length = n;
    w42()->kit.clear_size = n > 8 ? n : 8;
    w42_pending();
}

// ---- control codes ----------------------------------------------------------------------------

static void merge(uint8_t sub)
{
    w42_start(TK_GROUP_MERGE, sub);
    w42_pending();
}

// A paired merge code opens its argument the first time and ends it ("~") the second.
static void paired_merge(uint8_t sub, uint8_t flag)
{
    Wp42ImportState* st = w42();
    // Each paired code has its own flag, so arguments of different codes may be open at the same
    // time.
    if (!(st->mode_flags & flag)) {
        st->mode_flags |= flag;
        merge(sub);
        return;
    }
    st->mode_flags &= (uint8_t)~flag;
    TokenRecord* t = w42_token();
    t->code = TK_TEXT;
    t->data[0] = TK_MERGE_ARG_END;
    t->length = 1;
    w42_pending();
}

// ^F: the field command, then its name or number up to "^" as text ending with "~".
static void merge_field(void)
{
    enum : uint16_t { FIELD_LIMIT = 2047 };
    w42_start(TK_GROUP_MERGE, TK_MERGE_FIELD);
    // The command has to go out before its text, since both are built in the same token.
    w42_put();
    TokenRecord* t = w42_token();
    t->code = TK_TEXT;
    t->length = 0;
    while (w42_ok()) {
        uint8_t b = w42_get();
        if (!w42_ok() || b == '^') break;
        // A name wrapped over two lines keeps a space where the line broke.
        if (b == WP42_SOFT_RETURN) b = ' ';
        if (b == WP42_MERGE_KEYBOARD) {
            // The text so far goes out as the keyboard command's data and is dropped.
            uint16_t len = t->length;
            t->code = TK_GROUP_MERGE;
            t->sub_code = TK_MERGE_KEYBOARD;
            w42()->kit.clear_size = len > 8 ? len : 8;
            w42_put();
            t = w42_token();
            t->code = TK_TEXT;
            t->length = 0;
            continue;
        }
        if (b >= WP42_FIRST_MULTI) {
            w42_step_over(b);
            continue;
        }
        // Other control codes are skipped, and characters past the limit are read but not kept.
        // The limit leaves room for the closing "~", so the text is at most 2048 bytes.
        if (is_char(b) && t->length < FIELD_LIMIT) t->data[t->length++] = b;
    }
    t->code = TK_TEXT;
    t->data[t->length++] = TK_MERGE_ARG_END;
    w42()->kit.clear_size = t->length;
    w42_pending();
}

static void control_code(uint8_t b)
{
    Wp42ImportState* st = w42();
    switch (b) {
    case WP42_PAGE_NUMBER:
    case WP42_HARD_RETURN:
    case WP42_SOFT_PAGE:
    case WP42_HARD_PAGE:
    case WP42_SOFT_RETURN:
        w42_start(b, 0);
        w42_pending();
        return;
    case WP42_TAB: {
        // With the initial column width of 120 this gives 1800, or 1.5 inches in units of 1/1200
        // inch.
        int16_t pos = (int16_t)(15 * st->column_width);
        w42_start(TK_TAB, 0);
        w42_set8(0, TAB_LEFT);
        w42_set16(1, (uint16_t)pos);
        w42_set16(3, (uint16_t)pos);
        w42_pending();
        return;
    }
    case WP42_MERGE_KEYBOARD: merge(TK_MERGE_KEYBOARD); return;
    case WP42_MERGE_DATE: merge(TK_MERGE_DATE); return;
    case WP42_MERGE_END_RECORD: merge(TK_MERGE_END_RECORD); return;
    case WP42_MERGE_NEXT: merge(TK_MERGE_NEXT); return;
    case WP42_MERGE_QUIT: merge(TK_MERGE_QUIT); return;
    case WP42_MERGE_END_FIELD: merge(TK_MERGE_END_FIELD); return;
    case WP42_MERGE_TYPE: merge(TK_MERGE_TYPE); return;
    case WP42_MERGE_REWRITE: merge(TK_MERGE_REWRITE); return;
    case WP42_MERGE_LITERAL: merge(TK_MERGE_LITERAL); return;
    case WP42_MERGE_MACRO: paired_merge(TK_MERGE_MACRO, W42I_ARG_MACRO); return;
    case WP42_MERGE_PROMPT: paired_merge(TK_MERGE_PROMPT, W42I_ARG_PROMPT); return;
    case WP42_MERGE_PRIMARY: paired_merge(TK_MERGE_PRIMARY, W42I_ARG_PRIMARY); return;
    case WP42_MERGE_SECONDARY: paired_merge(TK_MERGE_SECONDARY, W42I_ARG_SECONDARY); return;
    case WP42_MERGE_FIELD: merge_field(); return;
    default: w42_no_token(); return;
    }
}

// ---- single-byte functions --------------------------------------------------------------------

static void attribute(uint8_t code, uint8_t attr)
{
    w42_start(code, 0);
    w42_set8(0, attr);
    w42_pending();
}

// 0xBC / 0xBD: the next character only is raised or lowered.
static void one_char_script(uint8_t attr)
{
    // Three tokens come from one code: attribute on and the character are put here at once, and
    // attribute off is left pending for the loop.
    attribute(TK_ATTR_ON, attr);
    w42_put();
    if (!w42_ok()) return;
    uint8_t b = w42_get();
    if (w42_ok()) {
        if (b >= WP42_FIRST_CHAR && b <= 0x7F) {
            TokenRecord* t = w42_token();
            t->code = TK_TEXT;
            t->data[0] = b;
            t->length = 1;
            w42_put();
        } else if (b == WP42_EXT_CHAR) {
            uint8_t c[2] = {0, 0};
            w42_read(c, 2);
            uint16_t ch = w42_ext_char_in(c[0]);
            w42_start(TK_EXT_CHAR, 0);
            w42_set8(0, ext_char_number(ch));
            w42_set8(1, ext_char_set(ch));
            w42_put();
        } else {
            // No character follows, so the byte is left for the loop, and the attribute is
            // switched on and off around nothing.
            w42_unget();
        }
    }
    attribute(TK_ATTR_OFF, attr);
}

static void single_byte(uint8_t b)
{
    Wp42ImportState* st = w42();
    switch (b) {
    case WP42_END_TAB_ALIGN: w42_start(TK_END_ALIGN, 0); w42_pending(); return;
    // An overstrike code directly after text is taken by text_run(); one that arrives here has no
    // run before it to take a character from.
    case WP42_DROPPED_89:
    case WP42_OVERSTRIKE: w42_no_token(); return;
    case WP42_REDLINE_ON: attribute(TK_ATTR_ON, ATTR_REDLINE); return;
    case WP42_REDLINE_OFF: attribute(TK_ATTR_OFF, ATTR_REDLINE); return;
    case WP42_STRIKEOUT_ON: attribute(TK_ATTR_ON, ATTR_STRIKEOUT); return;
    case WP42_STRIKEOUT_OFF: attribute(TK_ATTR_OFF, ATTR_STRIKEOUT); return;
    case WP42_UNDERLINE_ON:
        st->mode_flags |= W42I_UNDERLINE;
        attribute(TK_ATTR_ON, st->underline_attr);
        return;
    case WP42_UNDERLINE_OFF:
        st->mode_flags &= (uint8_t)~W42I_UNDERLINE;
        attribute(TK_ATTR_OFF, st->underline_attr);
        return;
    case WP42_REVERSE_ON: attribute(TK_ATTR_ON, ATTR_REVERSE_VIDEO); return;
    case WP42_REVERSE_OFF: attribute(TK_ATTR_OFF, ATTR_REVERSE_VIDEO); return;
    case WP42_BOLD_ON: attribute(TK_ATTR_ON, ATTR_BOLD); return;
    case WP42_BOLD_OFF: attribute(TK_ATTR_OFF, ATTR_BOLD); return;
    case WP42_ITALIC_ON: attribute(TK_ATTR_ON, ATTR_ITALIC); return;
    case WP42_ITALIC_OFF: attribute(TK_ATTR_OFF, ATTR_ITALIC); return;
    case WP42_SUPERSCRIPT: one_char_script(ATTR_SUPERSCRIPT); return;
    case WP42_SUBSCRIPT: one_char_script(ATTR_SUBSCRIPT); return;
    case WP42_HALF_UP:
    case WP42_HALF_DOWN:
        w42_start(TK_GROUP_SET, TK_SET_ADVANCE);
        w42_set8(0, 0);
        // Half of the initial line height of 200, negative for up; it does not follow later
        // changes of line_height.
        w42_set16(1, (uint16_t)(int16_t)(b == WP42_HALF_UP ? -100 : 100));
        w42_pending();
        return;
    default:
        w42_start(b, 0);
        w42_pending();
        return;
    }
}

void w42_handle_byte(uint8_t b)
{
    // Set in advance, so a handler with nothing to put must call w42_no_token(). Brackets re-enter
    // this function for their contents, and so set the flag again for their closing token.
    w42_pending();
    if (b < WP42_FIRST_CHAR) control_code(b);
    else if (b <= WP42_LAST_CHAR) text_run(b);
    else if (b <= WP42_LAST_SINGLE) single_byte(b);
    else {
        w42_multi_byte(b);
        // Every function ends with a byte of its own, so the end of the input inside it is a cut:
        // the function yields nothing, except a bracket's closing token, which is put all the same.
        if (w42_status() == ST_END_OF_INPUT) {
            // Stays set until the conversion ends, when the main loop reports the loss.
            w42()->cut_short = 1;
            if (!w42_is_bracket(b)) w42_no_token();
        }
    }
}

// ---- conversion -------------------------------------------------------------------------------

static void send_defaults(void)
{
    Wp42ImportState* st = w42();
    const PageDefaults* pd = w42_cc->defaults ? w42_cc->defaults->page_defaults : nullptr;
    if (!pd) return;
    if (pd->language[0] || pd->language[1]) {
        w42_start(TK_GROUP_SET, TK_SET_LANGUAGE);
        w42_set8(0, (uint8_t)pd->language[0]);
        w42_set8(1, (uint8_t)pd->language[1]);
        w42_put();
    }
    // Fetched again after each put, which may have moved the block. The current sizes and margins
    // are recorded even when the mask keeps their tokens from being sent.
    st = w42();
    st->cur_page_width = (int16_t)pd->page_width;
    st->cur_page_height = (int16_t)pd->page_height;
    if (pd->emit_mask & (EMIT_PAGE_HEIGHT | EMIT_PAGE_WIDTH)) emit_page_size(pd->page_height, pd->page_width);
    st = w42();
    st->cur_top = (int16_t)pd->top_margin;
    st->cur_bottom = (int16_t)pd->bottom_margin;
    if (pd->emit_mask & (EMIT_TOP | EMIT_BOTTOM)) emit_tb_margins(pd->top_margin, pd->bottom_margin);
    st = w42();
    st->cur_left = (int16_t)pd->left_margin;
    st->cur_right = (int16_t)pd->right_margin;
    if (pd->emit_mask & (EMIT_LEFT | EMIT_RIGHT)) emit_lr_margins(pd->left_margin, pd->right_margin);
    if (pd->wp42_initial_font != 1) {
        // A number outside the table is clamped to it; a pitch of 0 keeps the column width.
        uint16_t index = pd->wp42_initial_font ? (uint16_t)(pd->wp42_initial_font - 1) : 0;
        if (index > 7) index = 7;
        uint16_t width = pd->wp42_fonts[index].pitch;
        if (width) w42()->column_width = (int16_t)width;
        w42_font_from_entry(index, false);
    }
    if (pd->emit_mask & EMIT_ALIGN_CHAR) {
        w42_start(TK_GROUP_SET, TK_SET_ALIGN_CHAR);
        w42_set16(0, (uint8_t)pd->align_char);
        w42_set16(2, ',');
        w42_put();
    }
    if (pd->underline_mode & 0x02) {
        w42_start(TK_GROUP_SET, TK_SET_UNDERLINE_MODE);
        w42_set8(0, 3);
        w42_put();
    }
}

// The reason a file that starts as another format's does is refused: what it looks like.
static char s_refusal[120];

static const char* not_wp42(const char* looks_like)
{
    static const char tail[] = ", not a WordPerfect 4.2 document";
    size_t n = 0;
    // The name is cut so that the tail and its closing zero still fit: 120 less 33 leaves 87
    // characters.
    for (; looks_like[n] && n < sizeof s_refusal - sizeof tail; n++) s_refusal[n] = looks_like[n];
    for (size_t i = 0; i < sizeof tail; i++) s_refusal[n + i] = tail[i];
    return s_refusal;
}

// The first bytes of the file: a locked document is refused with 26 (its body is enciphered and
// would convert to garbage); 4.2 files have no header of their own, so one that starts with
// another format's signature is refused with 36 rather than read as codes and characters.
static Status check_start(void)
{
    HostServices* sv = w42_cc->services;
    uint8_t head[4] = {0};
    uint16_t got = 0;
    // Read through the host, as the block reader is not open yet. With a document key the init
    // entry has already moved the input past the lock header, so these are the bytes behind it.
    for (; got < sizeof head; ++got)
        if (status_low(sv->read_byte(w42_cc->input, &head[got])) != ST_OK) break;
    uint16_t key = w42_cc->options ? w42_cc->options->document_key : 0;
    // A file shorter than four bytes cannot carry the lock mark.
    if (got >= 4 && head[0] == WP42_LOCK_0 && head[1] == WP42_LOCK_1 && head[2] == WP42_LOCK_2 &&
        head[3] == WP42_LOCK_3)
        return ST_PROTECTED;  // the engine says the file is password-protected
    sv->seek(w42_cc->input, 0, FILE_READ);
    const char* looks_like = foreign_signature();
    // The signature test starts from the top of the file, so the position is set again for the
    // reader: past the lock header when there is a key, otherwise at 0.
    sv->seek(w42_cc->input, key ? WP42_LOCK_HEADER_BYTES : 0, FILE_READ);
    return looks_like ? refuse(w42_cc, ST_BAD_FORMAT, not_wp42(looks_like)) : (Status)ST_OK;
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    Status start = check_start();
    if (start) return start;
    // Opened only after the checks, which move the input behind the reader's back.
    Status opened = br_open(&s_in, cc->services, cc->input);
    if (opened) return opened;
    send_defaults();
    if (!w42_ok()) return w42_status();
    uint8_t b = w42_get();
    while (w42_ok()) {
        w42_handle_byte(b);
        if (w42()->mode_flags & W42I_PENDING) {
            w42_put();
            Status st = w42()->kit.put_status;
            if (st) return st;
        } else {
            // A handler may have half filled the token before giving it up; its bytes must not
            // leak into the next one.
            w42_reset_token();
        }
        b = w42_get();
    }
    if (w42()->cut_short && w42_status() == ST_END_OF_INPUT)
        report_loss(cc, ST_BAD_FORMAT, 1, "input cut short inside a code; the text before it is kept");
    // An ordinary end returns ST_END_OF_INPUT, the status that stopped the loop.
    return w42_status();
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    br_close(&s_in);
    // Undone only if this import made the switch, so a page chosen elsewhere stays. The flag is
    // read before finish_import() takes over the control block.
    if (w42()->own_code_page) cc->services->set_code_page(cc, -1, SIDE_IMPORT);
    return finish_import(cc);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    s_in = BufferedReader{};  // a reader of an earlier conversion is not this one's
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->import_state, sizeof(Wp42ImportState)));
    if (st) return st;
    // The handlers count on zeros here: no flags, no open brackets, no earlier failure.
    sv->clear_memory(cc->import_state, sizeof(Wp42ImportState));
    bind(cc);
    small_input_init();
    Wp42ImportState* s = w42();
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    s->underline_attr = ATTR_UNDERLINE;
    // In 1/1200 inch: 120 is ten characters to the inch, and 200 is six lines to the inch.
    s->column_width = 120;
    s->line_height = 200;
    // Any page other than the Windows default is taken as a deliberate choice and kept. The flag
    // is set only when the switch succeeded.
    if (cc->import_driver->code_page == W42_WINDOWS_PAGE &&
        status_low(sv->set_code_page(cc, (int16_t)W42_DOS_PAGE, SIDE_IMPORT)) == ST_OK)
        s->own_code_page = 1;
    if (cc->options && cc->options->document_key) sv->seek(cc->input, WP42_LOCK_HEADER_BYTES, FILE_READ);
    return ST_OK;
}
