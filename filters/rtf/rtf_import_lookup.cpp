// rtf_import_lookup.cpp - scanning of control words, the search of their key and the handler dispatch.
// A word is known by the sum of the squares of its letters; the generated table gives its handler.
#include <string.h>

#include "rtf_import.h"

// Letters of control words by byte: the lower-case letter, 0 for any other byte.
struct WordLetters {
    uint8_t lower[256];
    constexpr WordLetters() : lower()
    {
        for (int b = 'a'; b <= 'z'; b++) lower[b] = lower[b - 'a' + 'A'] = (uint8_t)b;
    }
};
static constexpr WordLetters k_letters;

// A parameter's value as its text reads (sign, then digits): 0 unless it is a number in -32768..32767.
static inline int16_t parameter_value(const char* p)
{
    bool negative = *p == '-';
    if (negative) p++;
    int32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > 32768) return 0;
    }
    if (!negative && v > 32767) return 0;
    return (int16_t)(negative ? -v : v);
}

// Scans the word after a backslash; leaves the byte after it (or after the parameter) current.
void scan_control_word()
{
    uint32_t key = 0;
    unsigned len = 0;
    S->symbol = 0;
    uint8_t b = get_byte();
    if (S->end_of_input && S->in_met_end) fail(ST_BAD_FORMAT);  // the input ends just after a backslash
    char* word = S->word;
    uint8_t c = k_letters.lower[b];
    while (c && !S->end_of_input) {
        // The letters still in the input block are taken from it directly, get_byte's state
        // written once after them; at the block's end get_byte reads on.
        const uint8_t* in = S->in_buf;
        uint16_t pos = S->in_pos, end = S->in_len;
        for (;;) {
            key += (uint32_t)c * c;
            if (len < RTF_WORD_MAX) word[len] = (char)c;
            len++;
            if (pos >= end) {
                S->in_pos = pos;
                b = get_byte();
                c = k_letters.lower[b];
                break;
            }
            b = in[pos++];
            c = k_letters.lower[b];
            if (!c) {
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
            S->param = parameter_value(text);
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

static inline uint16_t key_hash(uint32_t key) { return (uint16_t)((key * 2654435761u) >> 22); }

// Every name of the vocabulary by its key and length, with its row: a known word is found by one
// probe and a comparison of its letters, without walking the names of its key.
enum : uint16_t { NAME_SLOTS = 2048 };
struct NameSlot {
    uint32_t key;
    uint8_t len;     // 0: empty
    uint16_t row;
    char name[RTF_WORD_MAX];  // its letters, zero after them
};
static NameSlot s_name_slot[NAME_SLOTS];
static bool s_tables_built;

// Eight bytes as one number (the name and word fields hold 32 and 33 bytes).
static inline uint64_t load8(const char* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// The first k (1..7) bytes of eight in memory as set bits, whatever the machine's byte order.
static inline uint64_t tail_mask(unsigned k)
{
    static const uint8_t k_ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint64_t m;
    memcpy(&m, k_ones + 8 - k, 8);
    return m;
}

static inline uint16_t name_hash(uint32_t key, unsigned len)
{
    return (uint16_t)(((key + len * 40503u) * 2654435761u) >> 21);
}

static void build_tables()
{
    for (uint16_t row = 0; row < RTF_KEY_COUNT; row++) {
        uint16_t h = key_hash(rtf_keys[row]);
        while (s_key_slot[h]) h = (uint16_t)((h + 1) & (KEY_SLOTS - 1));
        s_key_slot[h] = (uint16_t)(row + 1);
        const char* w = rtf_key_rows[row].words;
        if (w[0] == '*' && w[1] == 0) continue;  // any word of the key: found by the key alone
        while (*w) {
            const char* e = strchr(w, ' ');
            unsigned n = e ? (unsigned)(e - w) : (unsigned)strlen(w);
            uint32_t k = 0;
            for (unsigned i = 0; i < n; i++) k += (uint32_t)(uint8_t)w[i] * (uint8_t)w[i];
            // A name is found only under its row's key, as the row is found by the key first.
            if (n && n <= RTF_WORD_MAX && e && k == rtf_keys[row]) {
                uint16_t s = name_hash(k, n);
                while (s_name_slot[s].len) s = (uint16_t)((s + 1) & (NAME_SLOTS - 1));
                NameSlot& slot = s_name_slot[s];
                slot.key = k;
                slot.len = (uint8_t)n;
                slot.row = row;
                memcpy(slot.name, w, n);
            }
            if (!e) break;
            w = e + 1;
        }
    }
    s_tables_built = true;
}

uint16_t find_key(uint32_t key)
{
    if (key == 0) return RTF_KEY_COUNT;
    if (!s_tables_built) build_tables();
    for (uint16_t h = key_hash(key);; h = (uint16_t)((h + 1) & (KEY_SLOTS - 1))) {
        uint16_t slot = s_key_slot[h];
        if (!slot) return RTF_KEY_COUNT;
        if (rtf_keys[slot - 1] == key) return (uint16_t)(slot - 1);
    }
}

// Keys are sums of squares, so words the vocabulary does not name share keys with words it does
// (\\listtable has the key of \\bgdkhoriz): a row is taken only for the words it names, or for
// any word of its key where the row says so.
uint16_t find_word()
{
    uint32_t key = S->key;
    unsigned n = S->word_len;
    if (key == 0 || n > RTF_WORD_MAX) return RTF_KEY_COUNT;
    if (!s_tables_built) build_tables();
    const char* word = S->word;
    for (uint16_t h = name_hash(key, n);; h = (uint16_t)((h + 1) & (NAME_SLOTS - 1))) {
        const NameSlot& e = s_name_slot[h];
        if (!e.len) break;
        if (e.key != key || e.len != n) continue;
        // Eight letters at a time; the bytes past the word's end are masked off.
        unsigned i = 0;
        for (; i + 8 <= n; i += 8)
            if (load8(e.name + i) != load8(word + i)) break;
        if (i + 8 <= n) continue;
        if (i == n || ((load8(e.name + i) ^ load8(word + i)) & tail_mask(n - i)) == 0) return e.row;
    }
    uint16_t row = find_key(key);
    if (row >= RTF_KEY_COUNT) return RTF_KEY_COUNT;
    const char* w = rtf_key_rows[row].words;
    return w[0] == '*' && w[1] == 0 ? row : (uint16_t)RTF_KEY_COUNT;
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
