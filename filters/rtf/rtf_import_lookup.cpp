// rtf_import_lookup.cpp - scanning of control words, the search of their key and the handler dispatch.
// A word is known by the sum of the squares of its letters; the generated table gives its handler.
#include <string.h>

#include "rtf_import.h"

// Scans the word after a backslash; leaves the byte after it (or after the parameter) current.
void scan_control_word()
{
    uint32_t key = 0;
    unsigned len = 0;
    S->symbol = 0;
    uint8_t b = get_byte();
    if (S->end_of_input && S->in_met_end) fail(ST_BAD_FORMAT);  // the input ends just after a backslash
    char* word = S->word;
    while (!S->end_of_input && rtf_is_letter(b)) {
        // The letters still in the input block are taken from it directly, get_byte's state
        // written once after them; at the block's end get_byte reads on.
        const uint8_t* in = S->in_buf;
        uint16_t pos = S->in_pos, end = S->in_len;
        for (;;) {
            key = rtf_key_add(key, b);
            if (len < RTF_WORD_MAX) word[len] = (char)(b | 0x20);
            len++;
            if (pos >= end) {
                S->in_pos = pos;
                b = get_byte();
                break;
            }
            b = in[pos++];
            if (!rtf_is_letter(b)) {
                take_byte_read(pos, b);
                break;
            }
        }
    }
    S->word_len = (uint8_t)(len > RTF_WORD_MAX ? RTF_WORD_MAX + 1 : len);
    word[len > RTF_WORD_MAX ? RTF_WORD_MAX : len] = 0;
    if (key) {
        char* text = S->param_text;
        text[0] = 0;
        S->param = 0;
        if (b == '-' || (b >= '0' && b <= '9')) {
            unsigned n = 0;
            do {
                // Digits past the field's room are read and dropped.
                if (n < RTF_PARAM_MAX) text[n++] = (char)b;
                uint16_t pos = S->in_pos;
                if (pos < S->in_len) {
                    b = S->in_buf[pos++];
                    take_byte_read(pos, b);
                } else {
                    b = get_byte();
                }
            } while (!S->end_of_input && b >= '0' && b <= '9');
            text[n] = 0;
            int16_t v = 0;
            g_sv->parse_int(S->param_text, &v);
            S->param = v;
        }
        S->key = key;
        return;
    }
    switch (b) {
    case 10: case 13: case '"': case '\'': case '*': case '-': case ':': case '\\': case '_': case '{': case '|': case '}':
    case '~':
        if (S->end_of_input) break;
        S->key = (uint32_t)b * b;
        S->symbol = 1;
        S->word[0] = (char)b;
        S->word[1] = 0;
        S->word_len = 1;
        return;
    default:
        break;
    }
    S->key = 0;
}

// The rows by key in an open-addressed table, built at the first look-up: a word costs one probe
// or two instead of a binary search of the keys.
enum : uint16_t { KEY_SLOTS = 1024 };
static_assert(KEY_SLOTS > 2 * RTF_KEY_COUNT, "the key table keeps probes short");
static uint16_t s_key_slot[KEY_SLOTS];  // row + 1; 0: empty
static bool s_key_slots_built;

static inline uint16_t key_hash(uint32_t key) { return (uint16_t)((key * 2654435761u) >> 22); }

static void build_key_slots()
{
    for (uint16_t row = 0; row < RTF_KEY_COUNT; row++) {
        uint16_t h = key_hash(rtf_keys[row]);
        while (s_key_slot[h]) h = (uint16_t)((h + 1) & (KEY_SLOTS - 1));
        s_key_slot[h] = (uint16_t)(row + 1);
    }
    s_key_slots_built = true;
}

uint16_t find_key(uint32_t key)
{
    if (key == 0) return RTF_KEY_COUNT;
    if (!s_key_slots_built) build_key_slots();
    for (uint16_t h = key_hash(key);; h = (uint16_t)((h + 1) & (KEY_SLOTS - 1))) {
        uint16_t slot = s_key_slot[h];
        if (!slot) return RTF_KEY_COUNT;
        if (rtf_keys[slot - 1] == key) return (uint16_t)(slot - 1);
    }
}

// Keys are sums of squares, so words the vocabulary does not name share keys with words it does
// (\\listtable has the key of \\bgdkhoriz): a row is taken only for the words it names.
uint16_t find_word()
{
    uint16_t row = find_key(S->key);
    if (row >= RTF_KEY_COUNT || S->word_len > RTF_WORD_MAX) return row >= RTF_KEY_COUNT ? row : (uint16_t)RTF_KEY_COUNT;
    const char* w = rtf_key_rows[row].words;
    if (w[0] == '*' && w[1] == 0) return row;
    // The names are letters, each followed by a space; the word's letters hold no space, so a name
    // that starts with all of them and has a space after them is the word.
    unsigned n = S->word_len;
    while (*w) {
        if (strncmp(w, S->word, n) == 0 && w[n] == ' ') return row;
        w = strchr(w, ' ');
        if (!w) break;
        w++;
    }
    return RTF_KEY_COUNT;
}

typedef void (*WordHandler)();
#define RTF_HANDLER_ENTRY(name) h_##name,
static const WordHandler k_handlers[RH_COUNT] = {RTF_HANDLER_LIST(RTF_HANDLER_ENTRY)};
#undef RTF_HANDLER_ENTRY

void dispatch_word(uint16_t row)
{
    if (row > RTF_KEY_COUNT) row = RTF_KEY_COUNT;
    const RtfKeyRow& r = rtf_key_rows[row];
    S->key_arg = r.arg;
    k_handlers[r.handler < RH_COUNT ? r.handler : (uint16_t)RH_unknown]();
}

// Words the key table cannot hold because another word has their key.
struct SharedKeyWord {
    const char* word;
    void (*handler)();
};
static const SharedKeyWord k_shared_key_words[] = {{"ls", h_ls}, {"listtable", h_listtable}};

// Unknown words: behind \* the rest of the group is skipped, otherwise nothing happens.
void h_unknown()
{
    for (const SharedKeyWord& w : k_shared_key_words) {
        if (strcmp(S->word, w.word) == 0 && !S->symbol) {
            w.handler();
            return;
        }
    }
    if (G()->dest == DEST_IGNORABLE) skip_group();
    // A field the reader does not know (HYPERLINK, REF, ...): its instruction is passed over, its
    // result is the text.
    if (G()->dest == DEST_FIELD_INSTRUCTION && !S->symbol) {
        S->keep_result = 1;
        skip_group();
    }
}

void h_nothing() {}

void h_skipgroup() { skip_group(); }
