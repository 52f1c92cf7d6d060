// wordperfect6_export_merge.cpp - merge codes: a merge token becomes an empty DE function; a command
// that takes parameters stays open while its text is scanned and closes at the '~' that ends it.
#include "wp6_export.h"

// An args value that no '~' counts down: the scanner's general path writes ';' for each one and
// leaves the command open. Commands 108 and 21 are closed by a second token 67 or 74 instead,
// while 54 and 78 have scanner cases of their own.
enum : uint8_t { KIND_BRACKETED = 99 };

// Token sub-codes 32..100: the WordPerfect 6 merge code and the parameter kind.
static const uint8_t MERGE_CODE[69][2] = {
    {48, 2}, {0, 0},  {1, 0},   {50, 1}, {2, 0},   {3, 0},   {54, 99}, {54, 99}, {58, 1},  {62, 1},   // 32..41
    {60, 1}, {64, 2}, {68, 1},  {70, 1}, {5, 0},   {72, 1},  {8, 0},   {10, 0},  {11, 0},  {12, 0},   // 42..51
    {13, 0}, {14, 0}, {76, 1},  {82, 4}, {0, 0},   {88, 1},  {90, 1},  {92, 1},  {94, 1},  {96, 1},   // 52..61
    {100, 0}, {102, 1}, {104, 2}, {106, 1}, {134, 3}, {108, 99}, {114, 1}, {112, 1}, {110, 1}, {15, 0},  // 62..71
    {16, 0}, {116, 1}, {21, 99}, {118, 1}, {120, 1}, {17, 0}, {18, 0},  {19, 0},  {122, 1}, {20, 0},   // 72..81
    {22, 0}, {23, 0},  {24, 0},  {25, 0},  {26, 0},  {27, 0},  {132, 1}, {130, 1}, {136, 1}, {86, 2},   // 82..91
    {142, 1}, {144, 1}, {146, 1}, {124, 1}, {100, 1}, {126, 1}, {78, 99}, {28, 0}, {6, 0},              // 92..100
};

// Field states of command 54.
enum : uint8_t {
    F_QUOTE = 0x01,  // opened by the single quote
    F_BEGUN = 0x02,
    F_NAME = 0x04,
    F_08 = 0x08,
    // The field waits for a value: the next printable byte opens 88, or 50 in a quoted field, and
    // a '~' coming first ends the field.
    F_10 = 0x10,
    F_VALUE = 0x20,
    // A merge code arrived while F_10 was waiting, so the next '~' that finds this flag clears it
    // and writes nothing, where it would otherwise have ended the field.
    F_40 = 0x40,
};

static Status merge_function(uint8_t code)
{
    return wp6x_empty_function(WP6_MERGE, code, code > 47 ? 1 : 0);
}

// Gives the innermost open command, or null when none is open. The pointer leads into the stack
// itself, so a push after a pop overwrites what it points to.
static Wp6MergeOpen* top()
{
    Wp6ExportState* st = wx.st;
    return st->merge_depth ? &st->merge[st->merge_depth - 1] : nullptr;
}

// Closing a command: the positions of its opening and of its closing function are kept (a '>'
// after a 122 turns both into 100 and 101).
static Status close_top()
{
    Wp6ExportState* st = wx.st;
    Wp6MergeOpen* t = top();
    if (!t) return ST_OK;
    uint8_t code = t->code;
    st->merge_last_stream = t->stream;
    st->merge_last_start = t->start;
    st->merge_close_stream = st->current;
    // Taken before the closing function is written, so the byte one past this position is that
    // function's code, which a later token 62 may patch.
    st->merge_close_at = wp6x_tell(st->current);
    --st->merge_depth;
    st->merge_last = code;
    return merge_function((uint8_t)(code + 1));
}

Status wp6x_merge(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    st->mode &= (uint16_t)~WP6XM_TOP_OF_PAGE;
    // Keeps the table index within 0..68; other sub-codes are ignored without an error, though the
    // top-of-page mode is already cleared.
    if (sub < 32 || sub > 100) return ST_OK;
    uint8_t code = MERGE_CODE[sub - 32][0], kind = MERGE_CODE[sub - 32][1];
    Status s = ST_OK;
    if (!st->merge_packet && code != 68 && !(st->mode & WP6XM_SKIP)) {
        // A nonzero value also marks the packet as done, so only the first qualifying merge code
        // writes one.
        st->merge_packet = (code == 10 || code == 13 || code == 78) ? 4 : 1;
        s = wp6x_begin_packet(8, WP6_PK_MERGE, 1);
        if (s == ST_OK) s = wp6x_word(st->merge_packet);
        // The packet is ended even after a failed write, and the earlier error is the one
        // returned.
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
    }
    Wp6MergeOpen* t = top();
    if (t && t->code == 54 && (t->flags & F_10)) t->flags = (uint8_t)((t->flags & ~F_10) | F_40);
    uint8_t flags = 0;
    if (sub == 39) flags = F_QUOTE;
    // Inside a field, token 48 gives code 6 instead of 8, and F_08 makes the field's next '~' lead
    // to the value rather than to the end.
    if (sub == 48 && t && t->code == 54) code = 6, t->flags |= F_08;
    if (sub == 100 && t) t->flags |= F_08;
    if (sub == 62) {
        // A parameterless command in between would have changed merge_last, so this holds only
        // while the closed 122 is still the latest. Setting it to 100 below keeps a second token
        // 62 from patching the same pair again.
        if (st->merge_last == 122 && st->merge_last_stream && st->merge_close_stream) {
            // The command just closed becomes 100 .. 101 where it stands.
            st->merge_last = 100;
            s = status_low(wx.sv->poke_byte(st->merge_last_stream, st->merge_last_start + 1, 100));
            if (s == ST_OK) s = status_low(wx.sv->poke_byte(st->merge_close_stream, st->merge_close_at + 1, 101));
            return s;
        }
        // With no 122 to convert, an empty pair is written: 100 here and 101 at the end of the
        // method.
        s = merge_function(100);
        if (s != ST_OK) return s;
        code = 101;
    }
    // The second token of a pair closes the first: 108 ends with 109 and 21 with 29. Clearing the
    // kind keeps the closing code from being pushed as a new command.
    if ((sub == 67 || sub == 74) && t && t->code == code) {
        --st->merge_depth;
        code = code == 21 ? 29 : (uint8_t)(code + 1);
        kind = 0;
    }
    if (kind) {
        // Checked before anything is written for this command, so a full stack leaves no opening
        // function without an entry.
        if (st->merge_depth >= WP6X_MAX_MERGE) return ST_TOO_DEEP;
        Wp6MergeOpen* n = &st->merge[st->merge_depth++];
        *n = Wp6MergeOpen();
        n->code = code;
        n->args = kind;
        n->flags = flags;
        n->stream = st->current;
        // Like the closing position, this is where the function will begin; its code byte lies one
        // further on.
        n->start = wp6x_tell(st->current);
    } else {
        st->merge_last = code;
    }
    return merge_function(code);
}

// The '~' and the other bytes of a text while command 54 (a field) is open.
static Status field_byte(Wp6MergeOpen* t, uint8_t b, bool* taken)
{
    *taken = false;
    // The order of these tests is the order of the states. The text "N~P~V~~" after 54 gives N 55,
    // 56 P 57, 88 V 89, and then 9, because the last '~' finds no state left to finish.
    if (b == '~') {
        *taken = true;
        if (!(t->flags & F_BEGUN)) {
            t->flags |= F_BEGUN;
            return merge_function(55);
        }
        if (t->flags & F_NAME) {
            t->flags = (uint8_t)((t->flags & ~F_NAME) | F_10);
            return merge_function(57);
        }
        if (t->flags & F_VALUE) {
            t->flags &= (uint8_t)~F_VALUE;
            return merge_function((t->flags & F_QUOTE) ? 51 : 89);
        }
        if (t->flags & F_08) {
            t->flags = (uint8_t)((t->flags & ~F_08) | F_10);
            return ST_OK;
        }
        if (t->flags & F_40) {
            t->flags &= (uint8_t)~F_40;
            return ST_OK;
        }
        // Popped here and not by close_top, since a field ends with 9 and not with its opening
        // code plus one.
        --wx.st->merge_depth;
        wx.st->merge_last = 54;
        return merge_function(9);
    }
    // Spaces and control bytes open nothing, so blanks between the parts of a field do not start
    // an empty part. The opening function goes out before the caller writes the byte.
    if (b > 32 && b < 127 && (t->flags & F_BEGUN)) {
        Status s = ST_OK;
        if (t->flags & F_10) {
            s = merge_function((t->flags & F_QUOTE) ? 50 : 88);
            t->flags = (uint8_t)((t->flags & ~F_10) | F_VALUE);
        } else if (!(t->flags & (F_NAME | F_08 | F_VALUE))) {
            s = merge_function(56);
            t->flags |= F_NAME;
        }
        if (s != ST_OK) return s;
    }
    if (b == '\'') {
        *taken = true;
        return wp6x_text_byte('"');
    }
    return ST_OK;
}

// The scanner: a byte of the parameter text of the open command is consumed, replaced (written
// here) or left to the caller to write (*write).
Status wp6x_merge_scan(uint8_t b, bool* write)
{
    Wp6ExportState* st = wx.st;
    Wp6MergeOpen* t = top();
    *write = true;
    if (!t) return ST_OK;
    bool taken = false;
    Status s = ST_OK;
    switch (t->code) {
    case 54:
        s = field_byte(t, b, &taken);
        *write = s == ST_OK && !taken;
        return s;
    case 76:
    case 92:
    case 96:
    case 100:
    case 122:
    case 124:
        if (b != '~') return ST_OK;
        *write = false;
        return close_top();
    case 78:
        // A '~' is written as ';'; a second one with only hard returns since removes that ';' and
        // ends the command.
        if (b == '~') {
            *write = false;
            // The position still set means nothing but hard returns followed the last ';'.
            if (t->semi_stream) {
                s = status_low(wx.sv->poke_byte(t->semi_stream, t->semi_at, 0));
                return s == ST_OK ? close_top() : s;
            }
            t->semi_stream = st->current;
            t->semi_at = wp6x_tell(st->current);
            return wp6x_text_byte(';');
        }
        if (b != WP6_HARD_RETURN) t->semi_stream = nullptr;
        return ST_OK;
    case 134:
        if (b != '~') break;
        *write = false;
        // Three parameters are rebuilt as an expression: "a~b~c~" becomes a;(b)+1;c and then
        // closing code 135.
        if (t->args == 3) {
            --t->args;
            s = wp6x_text_byte(';');
            return s == ST_OK ? wp6x_text_byte('(') : s;
        }
        if (t->args == 2) {
            --t->args;
            const char* tail = ")+1;";
            for (unsigned i = 0; tail[i] && s == ST_OK; ++i) s = wp6x_text_byte((uint8_t)tail[i]);
            return s;
        }
        return close_top();
    case 136:
        if (b != '~') break;
        *write = false;
        return close_top();
    default: break;
    }
    if (b == '~') {
        *write = false;
        // Every parameter but the last ends in ';', so a command of kind 4 turns "a~b~c~d~" into
        // a;b;c;d and closes at the fourth '~'.
        if (t->args >= 2) {
            if (t->args < KIND_BRACKETED) --t->args;
            return wp6x_text_byte(';');
        }
        return close_top();
    }
    // In the last parameter of 64 and 86 an apostrophe stays as it is; in their first it becomes a
    // double quote, as elsewhere on this path.
    bool quote_ok = !((t->code == 64 || t->code == 86) && t->args < 2);
    if (b == '\'' && quote_ok) {
        *write = false;
        return wp6x_text_byte('"');
    }
    return ST_OK;
}

Status wp6x_merge_text_byte(uint8_t b)
{
    bool write = true;
    Status s = wp6x_merge_scan(b, &write);
    return s == ST_OK && write ? wp6x_text_byte(b) : s;
}

// Closes from the innermost command outwards. Each round pops one entry, so the loop ends, and it
// stops early at the first error.
Status wp6x_end_open_merge_codes()
{
    Status s = ST_OK;
    while (wx.st->merge_depth && s == ST_OK) s = close_top();
    return s;
}
