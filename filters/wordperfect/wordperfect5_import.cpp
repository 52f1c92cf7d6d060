// wordperfect5_import.cpp - WordPerfect 5.x import: entry point, input kit, body loop and codes.
// The body's function codes equal the token codes, so most codes are forwarded as they are.
#include <string.h>

#include "loss_report.h"
#include "printable_span.h"
#include "wp5_import.h"

Wp5Reader wp5;

// ---- input kit ------------------------------------------------------------------------------

void wp5_fail(uint16_t status)
{
    if (wp5.st->read_status == ST_OK) wp5.st->read_status = status;
}

static bool record(Status s)
{
    uint16_t low = status_low(s);
    if (low != ST_OK) wp5_fail(low);
    return low == ST_OK;
}

// The input is read through the buffered reader: a block at a time from the engine.
uint8_t wp5_get_byte_slow()
{
    uint8_t b = 0;
    if (!wp5_ok()) return 0;
    if (!record(br_get(&wp5.in, &b))) return 0;
    return b;
}

uint16_t wp5_get_word()
{
    uint16_t w = 0;
    if (!wp5_ok()) return 0;
    if (!record(br_get_word_lsb(&wp5.in, &w))) return 0;
    return w;
}

uint32_t wp5_get_dword()
{
    uint32_t d = 0;
    if (!wp5_ok()) return 0;
    if (!record(br_get_dword_lsb(&wp5.in, &d))) return 0;
    return d;
}

void wp5_unget_byte()
{
    uint8_t b;
    br_unget(&wp5.in, &b);
}

uint32_t wp5_tell() { return br_tell(&wp5.in); }

void wp5_seek(uint32_t position)
{
    if (position > wp5.st->file_length) position = wp5.st->file_length;
    br_seek(&wp5.in, position);
}

void wp5_skip(int32_t count)
{
    if (!wp5_ok() || count <= 0) return;
    uint32_t pos = wp5_tell();
    uint32_t left = pos < wp5.st->file_length ? wp5.st->file_length - pos : 0;
    if ((uint32_t)count > left) {
        wp5_seek(wp5.st->file_length);
        wp5_fail(ST_END_OF_INPUT);
        return;
    }
    record(br_skip(&wp5.in, count));
}

uint16_t wp5_read_bytes(void* buffer, uint16_t count)
{
    uint16_t got = 0;
    if (count == 0 || !wp5_ok()) return 0;
    uint16_t s = status_low(br_read(&wp5.in, buffer, count, &got));
    if (s != ST_OK && s != ST_END_OF_INPUT) wp5_fail(s);  // a short read is the caller's to judge
    return got > count ? count : got;
}

void wp5_input_moved() { br_resync(&wp5.in); }

// ---- token data and emission ------------------------------------------------------------------

uint8_t* wp5_data() { return wp5.tk->data; }

static void mark(uint32_t end)
{
    if (end > TOKEN_BUFFER_SIZE) end = TOKEN_BUFFER_SIZE;
    if (end > wp5.high_water) wp5.high_water = (uint16_t)end;
}

void wp5_set8(uint32_t offset, uint8_t value)
{
    if (offset >= TOKEN_BUFFER_SIZE) return;
    wp5.tk->data[offset] = value;
    mark(offset + 1);
}

void wp5_set16(uint32_t offset, uint16_t value)
{
    wp5_set8(offset, (uint8_t)value);
    wp5_set8(offset + 1, (uint8_t)(value >> 8));
}

void wp5_set_bytes(uint32_t offset, const void* bytes, uint32_t count)
{
    const uint8_t* b = (const uint8_t*)bytes;
    for (uint32_t i = 0; i < count; ++i) wp5_set8(offset + i, b[i]);
}

void wp5_clear_data(uint32_t count)
{
    if (count > TOKEN_BUFFER_SIZE) count = TOKEN_BUFFER_SIZE;
    wp5.clear_memory(wp5.tk->data, (uint16_t)count);
    mark(count);
}

// The codes this import puts: the token codes less 14 (never a token) and 127 (the Word writers
// refuse it as a byte that is no token).
static bool puts_code(uint8_t code)
{
    return token_is_code(code) && code != TK_CTRL_0E && code != TK_RESERVED_7F;
}

bool wp5_emit()
{
    Wp5ImportState* st = wp5.st;
    // A text run that met the end of the input is still put; any other failure stops all puts.
    if (st->read_status != ST_OK && st->read_status != ST_END_OF_INPUT) return false;
    if (!puts_code(wp5.tk->code)) {
        wp5_drop_token();  // a byte that is no token code is never put
        return true;
    }
    Status s = wp5.put_token(wp5.cc);
    uint32_t used = st->clear_size > wp5.high_water ? st->clear_size : wp5.high_water;
    if (used > TOKEN_BUFFER_SIZE) used = TOKEN_BUFFER_SIZE;
    wp5.clear_memory(wp5.tk->data, (uint16_t)used);
    wp5.tk->length = 0;
    st->clear_size = 8;
    wp5.high_water = 0;
    st->flags &= (uint8_t)~WP5F_PENDING;
    if (status_low(s) != ST_OK) {
        st->read_status = status_low(s);  // the export side's status ends the conversion unchanged
        return false;
    }
    return true;
}

bool wp5_emit_token(uint8_t code, uint8_t sub_code)
{
    wp5.tk->code = code;
    wp5.tk->sub_code = sub_code;
    return wp5_emit();
}

void wp5_drop_token()
{
    Wp5ImportState* st = wp5.st;
    st->flags &= (uint8_t)~WP5F_PENDING;
    uint32_t used = st->clear_size > wp5.high_water ? st->clear_size : wp5.high_water;
    if (used > TOKEN_BUFFER_SIZE) used = TOKEN_BUFFER_SIZE;
    wp5.clear_memory(wp5.tk->data, (uint16_t)used);
    wp5.tk->length = 0;
    st->clear_size = 8;
    wp5.high_water = 0;
}

bool wp5_close_cut(uint8_t code, uint8_t sub_code)
{
    if (!wp5_ended_inside()) return false;
    wp5_drop_token();
    wp5_emit_token(code, sub_code);
    return false;
}

// ---- walks ------------------------------------------------------------------------------------

void wp5_walk_codes(int32_t* rem)
{
    while (*rem > 4 && wp5_ok()) {
        uint8_t b = wp5_get_byte();
        if (!wp5_ok()) break;
        *rem = wp5_process_code(b, *rem - 1);
        if (wp5.st->flags & WP5F_PENDING) wp5_emit();
    }
}

void wp5_walk_stretch(int32_t count)
{
    if (count <= 0) return;
    int32_t rem = count + 4;  // a trailer of 4 that is never read keeps the inner checks uniform
    ++wp5.depth;
    wp5_walk_codes(&rem);
    --wp5.depth;
    if (rem > 4) wp5_skip(rem - 4);
}

// ---- text ---------------------------------------------------------------------------------------

static int32_t text_run(uint8_t b, int32_t budget)
{
    TokenRecord* tk = wp5.tk;
    tk->code = TK_TEXT;
    uint16_t n = 0;
    tk->data[n++] = b;
    for (;;) {
        // The printable bytes already in the reader's block are copied at once; a byte that ends
        // the run is left unread, as a get and an unget of it would leave it.
        const uint8_t* p;
        uint16_t avail = br_peek(&wp5.in, &p);
        if (avail > 0) {
            int32_t limit = TK_TEXT_MAX - n;
            if (limit > budget - 4) limit = budget - 4;
            if (limit > avail) limit = avail;
            int32_t k = limit > 0 ? (int32_t)printable_span(p, (uint32_t)limit) : 0;
            memcpy(tk->data + n, p, (size_t)k);
            n = (uint16_t)(n + k);
            budget -= k;
            br_take(&wp5.in, (uint16_t)k);
            if (k < avail) break;
            continue;
        }
        uint8_t c = wp5_get_byte();
        if (!wp5_ok()) break;
        if (c < 0x20 || c > 0x7E || budget < 5) {  // budget 4: c is the trailer
            wp5_unget_byte();
            break;
        }
        budget -= 1;
        if (n >= TK_TEXT_MAX) {
            wp5_unget_byte();
            budget += 1;
            break;
        }
        tk->data[n++] = c;
    }
    tk->length = n;
    wp5.st->clear_size = n;
    mark(n);
    return budget;
}

// Double-byte edition: 0x20 is a space, 0x21 quotes one character, others start a pair.
static int32_t dbcs_single_run(uint8_t b, int32_t budget)
{
    TokenRecord* tk = wp5.tk;
    tk->code = TK_TEXT;
    uint16_t n = 0;
    uint8_t cur = b;
    for (;;) {
        uint8_t ch = 0x20;
        if (cur == 0x21) {
            ch = wp5_get_byte();
            if (!wp5_ok()) break;
            budget -= 1;
            if (ch < 0x20 || ch > 0x7E) {  // not text: read it again as a code
                wp5_unget_byte();
                budget += 1;
                break;
            }
        }
        tk->data[n++] = ch;
        if (n >= TK_TEXT_MAX) break;
        uint8_t next = wp5_get_byte();
        if (!wp5_ok()) break;
        if ((next != 0x20 && next != 0x21) || budget < 5) {
            wp5_unget_byte();
            break;
        }
        budget -= 1;
        cur = next;
    }
    if (n == 0) wp5.st->flags &= (uint8_t)~WP5F_PENDING;
    tk->length = n;
    wp5.st->clear_size = n;
    mark(n);
    return budget;
}

static int32_t dbcs_pair(uint8_t b, int32_t budget)
{
    if (wp5.depth > 0 && budget <= 4) {  // the second byte would be the group's trailer
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        return budget;
    }
    uint8_t c = wp5_get_byte();
    if (!wp5_ok()) return budget;
    uint8_t r = (uint8_t)(b - 0x22), k = (uint8_t)(c - 0x21);
    uint8_t number = k, set = r;
    switch (wp5.st->dbcs_encoding) {
    case WP5_DBCS_ENC_128:
        if (r == 0) {
            number = k, set = 11;
        } else {
            number = ((r - 1) & 1) ? (uint8_t)(k + 94) : k;
            set = (uint8_t)(36 + (r - 1) / 2);
        }
        break;
    case WP5_DBCS_ENC_129:
        number = (r & 1) ? (uint8_t)(k + 94) : k;
        set = (uint8_t)(83 + r / 2);
        break;
    case WP5_DBCS_ENC_130:
    case WP5_DBCS_ENC_131: {
        uint16_t h = (uint16_t)(r * 94 + k);
        uint16_t v = (uint16_t)(h + ((h + (h >> 8)) >> 8) +
                                (wp5.st->dbcs_encoding == WP5_DBCS_ENC_130 ? 0x8200 : 0xA500));
        number = (uint8_t)v, set = (uint8_t)(v >> 8);
        break;
    }
    default:
        break;
    }
    wp5.tk->code = TK_EXT_CHAR;
    wp5_set8(offsetof(ExtCharData, number), number);
    wp5_set8(offsetof(ExtCharData, set), set);
    return budget - 1;
}

// ---- control and merge codes ------------------------------------------------------------------

static void put_text(const char* text, uint16_t n)
{
    wp5.tk->code = TK_TEXT;
    wp5_set_bytes(0, text, n);
    wp5.tk->length = n;
    wp5.st->clear_size = n;
}

// A 5.0 merge code that alternates between a command and the text '~' closing its argument.
static void merge_toggle(uint8_t bit, uint8_t command)
{
    Wp5ImportState* st = wp5.st;
    if (st->flags & bit) {
        put_text("~", 1);
    } else {
        wp5.tk->code = TK_GROUP_MERGE;
        wp5.tk->sub_code = command;
    }
    st->flags ^= bit;
}

static void merge_command(uint8_t command)
{
    wp5.tk->code = TK_GROUP_MERGE;
    wp5.tk->sub_code = command;
}

// 0x06: the field command, then its name up to '^' as a text run ending in '~'. The name is gathered
// apart, so that a keyboard command met inside it can be put on the way.
static int32_t merge_field(int32_t budget)
{
    bool nested = wp5.depth > 0;
    if (!wp5_emit_token(TK_GROUP_MERGE, TK_MERGE_FIELD)) return budget;
    char name[TK_TEXT_MAX];
    uint16_t n = 0;
    while (wp5_ok()) {
        if (nested && budget <= 4) break;
        uint8_t c = wp5_get_byte();
        if (!wp5_ok()) break;
        budget -= 1;
        if (c == '^') break;
        if (c == 0x0D) c = ' ';
        if (c == 0x03) {
            if (!wp5_emit_token(TK_GROUP_MERGE, TK_MERGE_KEYBOARD)) return budget;
            continue;
        }
        if (c >= 0xC0 && c <= 0xCF) {
            int32_t size = wp5_fixed_size(c) - 1;
            if (nested && size > budget - 4) size = budget - 4;
            wp5_skip(size);
            budget -= size;
            continue;
        }
        if (c >= 0xD0) {
            wp5_get_byte();
            uint16_t len = wp5_get_word();
            budget -= 3;
            int32_t size = len;
            if (nested && size > budget - 4) size = budget - 4;
            wp5_skip(size);
            budget -= size;
            continue;
        }
        if (c >= 0x20 && c <= 0x7E && n < TK_TEXT_MAX - 1) name[n++] = (char)c;
    }
    name[n++] = TK_MERGE_ARG_END;
    wp5.st->flags |= WP5F_PENDING;
    put_text(name, n);
    return budget;
}

static int32_t control_code(uint8_t b, int32_t budget)
{
    Wp5ImportState* st = wp5.st;
    uint8_t options = wp5.cc->defaults->page_defaults->convert_options;
    TokenRecord* tk = wp5.tk;
    switch (b) {
    case 0x02: tk->code = TK_PAGE_NUMBER; break;
    case 0x0A: tk->code = TK_HARD_RETURN; break;
    case 0x0C: tk->code = wp5.note_depth ? TK_HARD_RETURN : TK_HARD_PAGE; break;
    case 0x0B:
        tk->code = wp5.note_depth ? TK_HARD_RETURN : (options & CONV_SOFT_PAGES_HARD) ? TK_HARD_PAGE : TK_SOFT_PAGE;
        break;
    case 0x0D: tk->code = (options & CONV_LINE_ENDS_HARD) ? TK_HARD_RETURN : TK_SOFT_RETURN; break;
    case 0x03: merge_command(TK_MERGE_KEYBOARD); break;
    case 0x04: merge_command(TK_MERGE_DATE); break;
    case 0x05: merge_command(TK_MERGE_END_RECORD); break;
    case 0x06: return merge_field(budget);
    case 0x07: merge_toggle(WP5F_MERGE_07, TK_MERGE_MACRO); break;
    case 0x0E: merge_command(TK_MERGE_NEXT); break;
    case 0x0F: merge_toggle(WP5F_MERGE_0F, TK_MERGE_PROMPT); break;
    case 0x10: merge_toggle(WP5F_MERGE_10, TK_MERGE_PRIMARY); break;
    case 0x11: merge_command(TK_MERGE_QUIT); break;
    case 0x12: merge_command(TK_MERGE_END_FIELD); break;
    case 0x13: merge_toggle(WP5F_MERGE_13, TK_MERGE_SECONDARY); break;
    case 0x14: merge_command(TK_MERGE_TYPE); break;
    case 0x15: merge_command(TK_MERGE_REWRITE); break;
    case 0x16: merge_command(TK_MERGE_LITERAL); break;
    default: st->flags &= (uint8_t)~WP5F_PENDING; break;
    }
    return budget;
}

// ---- fixed-length functions -------------------------------------------------------------------

static int32_t fixed_function(uint8_t b, int32_t budget)
{
    int32_t size = wp5_fixed_size(b) - 1;  // bytes after the first code byte
    if (wp5.depth > 0 && size > budget - 4) {
        // Runs past the enclosing group: a damaged code; the group's own trailer is kept.
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        if (budget > 4) wp5_skip(budget - 4);
        return budget > 4 ? 4 : budget;
    }
    wp5.tk->code = b;
    bool v50 = wp5_is_50();
    switch (b) {
    case 0xC0:
        wp5_set8(offsetof(ExtCharData, number), wp5_get_byte());
        wp5_set8(offsetof(ExtCharData, set), wp5_get_byte());
        break;
    case 0xC1:
    case 0xC2: {
        wp5_set8(offsetof(TabData, kind), wp5_get_byte());
        if (b == 0xC2) wp5_get_word();
        uint16_t a = wp5_get_word(), target = wp5_get_word(), column = wp5_get_word();
        wp5_set16(offsetof(TabData, current), v50 ? (uint16_t)(column * UNITS_PER_COLUMN) : a);
        wp5_set16(offsetof(TabData, target), target);
        break;
    }
    case 0xC3:
    case 0xC4: wp5_set8(offsetof(AttrData, attr), wp5_get_byte()); break;
    case 0xC5:
        wp5_set8(offsetof(BlockProtectData, flags), wp5_get_byte());
        wp5_set16(offsetof(BlockProtectData, size), wp5_get_word());
        break;
    case 0xC6: wp5_skip(4); break;
    case 0xC7:
        wp5_set8(offsetof(HyphAltCharData, flags), wp5_get_byte());
        wp5_set16(offsetof(HyphAltCharData, normal), wp5_get_word());
        wp5_set16(offsetof(HyphAltCharData, hyphenated), wp5_get_word());
        break;
    default:
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        wp5_skip(size);
        return budget - size;
    }
    wp5_get_byte();  // the closing code, not checked
    return budget - size;
}

// ---- groups -------------------------------------------------------------------------------------

uint8_t wp5_gbyte(Wp5Group* g)
{
    if (g->rem <= 4 || !wp5_ok()) return 0;
    g->rem -= 1;
    return wp5_get_byte();
}

uint16_t wp5_gword(Wp5Group* g)
{
    uint8_t lo = wp5_gbyte(g);
    uint8_t hi = wp5_gbyte(g);
    return (uint16_t)(lo | hi << 8);
}

void wp5_gskip(Wp5Group* g, int32_t count)
{
    int32_t avail = wp5_gcontent(g);
    if (count > avail) count = avail;
    if (count <= 0) return;
    wp5_skip(count);
    g->rem -= count;
}

void wp5_gskip_rest(Wp5Group* g)
{
    if (g->rem > 0) wp5_skip(g->rem);
    g->rem = 0;
}

uint32_t wp5_gcopy(Wp5Group* g, uint32_t offset, uint32_t count)
{
    uint32_t n = 0;
    while (n < count && g->rem > 4 && wp5_ok()) {
        // What the reader's block already holds is copied at once, as the bytes one by one would be.
        const uint8_t* p;
        uint32_t m = br_peek(&wp5.in, &p);
        if (m > count - n) m = count - n;
        if (m > (uint32_t)(g->rem - 4)) m = (uint32_t)(g->rem - 4);
        if (m > 0) {
            uint32_t at = offset + n;
            if (at < TOKEN_BUFFER_SIZE) {
                uint32_t w = m < TOKEN_BUFFER_SIZE - at ? m : TOKEN_BUFFER_SIZE - at;
                memcpy(wp5.tk->data + at, p, w);
                mark(at + w);
            }
            br_take(&wp5.in, (uint16_t)m);
            g->rem -= (int32_t)m;
            n += m;
            continue;
        }
        uint8_t b = wp5_gbyte(g);
        if (!wp5_ok()) break;
        wp5_set8(offset + n, b);
        ++n;
    }
    return n;
}

static int32_t group(uint8_t b, int32_t budget)
{
    bool nested = wp5.depth > 0;
    uint8_t sub = wp5_get_byte();
    uint16_t length = wp5_get_word();
    if (!wp5_ok()) return budget;
    int32_t rest = budget - 3;  // what the enclosing group still holds
    if (length < 4) {
        // A length that cannot hold its own trailer: the group is damaged and there is no way
        // to find the next code after it.
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        if (!nested) {
            wp5_fail(ST_BAD_FORMAT);
            return rest;
        }
        if (rest > 4) wp5_skip(rest - 4);
        return rest > 4 ? 4 : (rest > 0 ? rest : 0);
    }
    if (nested && (int32_t)length > rest - 4) {
        // Runs past the enclosing group: skip to the enclosing trailer.
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        if (rest > 4) wp5_skip(rest - 4);
        return rest > 4 ? 4 : (rest > 0 ? rest : 0);
    }
    uint16_t clear = length < 512 ? (uint16_t)512 : length > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : length;
    wp5.st->clear_size = clear;
    wp5.tk->code = b;
    wp5.tk->sub_code = sub;
    Wp5Group g = {b, sub, length, length, 0, nested ? rest - length - 4 : WP5_TOP_BUDGET};
    bool pending = false;
    if (wp5.depth < WP5_MAX_DEPTH) pending = wp5_decode_group(&g);
    bool whole = wp5_ok();
    wp5_gskip_rest(&g);
    if (pending && whole && wp5_ended_inside()) {
        // Only the group's trailer (or content the decoder does not read) is cut off: what was
        // read is whole and is put; the caller then ends the document.
        wp5_emit();
        pending = false;
    }
    if (pending) {
        wp5.st->flags |= WP5F_PENDING;
    } else {
        wp5.st->flags &= (uint8_t)~WP5F_PENDING;
        if (wp5.high_water) {  // a dropped record leaves nothing behind for the next token
            wp5.clear_memory(wp5.tk->data, wp5.high_water);
            wp5.high_water = 0;
        }
        wp5.tk->length = 0;
    }
    return rest - length - g.extra;
}

// ---- one code -----------------------------------------------------------------------------------

int32_t wp5_process_code(uint8_t b, int32_t budget)
{
    Wp5ImportState* st = wp5.st;
    st->flags |= WP5F_PENDING;
    wp5.tk->code = b;
    if (b >= 0x20 && b <= 0x7E) {
        if (wp5_is_dbcs() && st->dbcs_pairs) {
            if (b == 0x20 || b == 0x21) return dbcs_single_run(b, budget);
            budget = dbcs_pair(b, budget);
        } else {
            return text_run(b, budget);  // the end of the input after a run is a normal end
        }
    } else if (b < 0x20) {
        budget = control_code(b, budget);
        if (b != 0x06) return budget;
    } else if (b == TK_RESERVED_7F) {
        // 0x7F means nothing in a 5.x body, and 127 is a code the writers refuse as no token.
        st->flags &= (uint8_t)~WP5F_PENDING;
        return budget;
    } else if (b <= 0xBC) {
        return budget;  // single-byte function, no data
    } else if (b <= 0xBF) {
        st->flags &= (uint8_t)~WP5F_PENDING;
        return budget;
    } else if (b <= 0xCF) {
        budget = fixed_function(b, budget);
    } else {
        budget = group(b, budget);
    }
    // The end of the input inside a code or group: the code is incomplete and yields no token; the
    // document ends there, and the conversion reports it.
    if (st->read_status == ST_END_OF_INPUT) {
        wp5.cut_short = true;
        wp5_drop_token();
    } else if (st->read_status != ST_OK) {
        st->flags &= (uint8_t)~WP5F_PENDING;
    }
    return budget;
}

// ---- callbacks ------------------------------------------------------------------------------------

static Status convert_document(ConvControl* cc)
{
    wp5.cc = cc;
    wp5.st = (Wp5ImportState*)cc->import_state;
    wp5.tk = cc->token;
    Wp5ImportState* st = wp5.st;
    st->file_length = wp5.file_length(cc->input);
    Status opened = br_open(&wp5.in, cc->services, cc->input);
    if (status_low(opened) != ST_OK) return status_low(opened);
    if (!wp5_no_prefix()) {
        Status s = wp5_check_header();
        if (status_low(s) != ST_OK) return status_low(s);
    }
    wp5_emit_page_defaults();
    while (wp5_ok()) {
        wp5.tk = cc->token;
        uint8_t b = wp5_get_byte();
        if (!wp5_ok()) break;
        wp5_process_code(b, WP5_TOP_BUDGET);
        if (st->flags & WP5F_PENDING) wp5_emit();
        wp5.tk->length = 0;
        st->clear_size = 8;
    }
    if (wp5.cut_short && st->read_status == ST_END_OF_INPUT)
        report_loss(cc, ST_BAD_FORMAT, 1, "input cut short inside a code; the text before it is kept");
    return st->read_status;
}

static Status finish_import(ConvControl* cc)
{
    Wp5ImportState* st = (Wp5ImportState*)cc->import_state;
    br_close(&wp5.in);
    if (st && st->font_table) wp5.release((void**)&st->font_table);
    wp5.release(&cc->import_state);
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* s = cc->services;
    wp5 = Wp5Reader();
    wp5.cc = cc;
    wp5.put_token = s->put_token;
    wp5.clear_memory = s->clear_memory;
    wp5.seek = s->seek;
    wp5.open_file = s->open_file;
    wp5.allocate = s->allocate;
    wp5.release = s->release;
    wp5.resolve_font = s->resolve_font;
    wp5.copy_file = s->copy_file;
    wp5.file_length = s->file_length;
    wp5.map_char_out = s->map_char_out;
    wp5.tk = cc->token;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status a = wp5.allocate(&cc->import_state, sizeof(Wp5ImportState));
    if (status_low(a) != ST_OK) return status_low(a);
    wp5.st = (Wp5ImportState*)cc->import_state;
    wp5.st->clear_size = 8;
    wp5.st->dbcs_pairs = 1;
    return ST_OK;
}
