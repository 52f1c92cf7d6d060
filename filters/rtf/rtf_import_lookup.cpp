// rtf_import_lookup.cpp - scanning of control words, the search of their key and the handler dispatch.
// A word is known by the sum of the squares of its letters; the generated table gives its handler.
#include <string.h>

#include "inline_hints.h"
#include "rtf_import.h"
#include "rtf_import_words.h"

// Letters of control words by byte: the lower-case letter, 0 for any other byte.
struct WordLetters {
    uint8_t lower[256];
    constexpr WordLetters() : lower()
    {
        for (int b = 'a'; b <= 'z'; b++) lower[b] = lower[b - 'a' + 'A'] = (uint8_t)b;
    }
};
static constexpr WordLetters k_letters;

// The square of each letter's lower case (what it adds to a word's key), 0 for any other byte.
struct LetterSquares {
    uint16_t of[256];
    constexpr LetterSquares() : of()
    {
        for (int b = 'a'; b <= 'z'; b++) of[b] = of[b - 'a' + 'A'] = (uint16_t)(b * b);
    }
};
static constexpr LetterSquares k_letter_squares;

// Scans the word after a backslash; leaves the byte after it (or after the parameter) current.
// The letters and digits are read from the input block directly: the block ends in a zero byte
// (see input_refill), which ends either run, and only there does a run go on through get_byte.
void scan_control_word()
{
    S->symbol = 0;
    uint8_t b = get_byte();
    if (S->end_of_input && S->in_met_end) fail(ST_BAD_FORMAT);  // the input ends just after a backslash
    uint8_t c = k_letters.lower[b];
    if (c && !S->end_of_input) {
        uint32_t key = 0;
        unsigned len = 0;
        char* word = S->word;
        const uint8_t* in = S->in_buf;
        for (;;) {
            // c is the letter before in[pos]; the letters from there are taken while they last.
            uint16_t pos = S->in_pos;
            const uint8_t* p = in + pos;
            const uint8_t* start = p - 1;  // where this stretch of the word begins in the block
            unsigned first = len;
            do {
                key += (uint32_t)c * c;
                len++;
                c = k_letters.lower[*p++];
            } while (c);
            p--;  // at the byte that ended the letters
            // The stretch's letters in lower case (a letter's byte with 0x20 set), 32 at most; a word
            // that starts in the block is copied eight bytes at a time (the block has room after its
            // end, and what is copied past the word's end is cut off by its terminating zero).
            unsigned lim = len < RTF_WORD_MAX ? len : (unsigned)RTF_WORD_MAX;
            if (first == 0) {
                for (unsigned i = 0; i < lim; i += 8) {
                    uint64_t v;
                    memcpy(&v, start + i, 8);
                    v |= 0x2020202020202020ull;
                    memcpy(word + i, &v, 8);
                }
            } else {
                for (unsigned i = first; i < lim; i++) word[i] = (char)(start[i - first] | 0x20);
            }
            uint16_t at = (uint16_t)(p - in);
            if (at < S->in_len) {
                b = *p;
                take_byte_read((uint16_t)(at + 1), b);
                break;
            }
            // The block's end: get_byte reads on.
            S->in_pos = at;
            b = get_byte();
            c = k_letters.lower[b];
            if (!c) break;
        }
        S->word_len = (uint8_t)(len > RTF_WORD_MAX ? RTF_WORD_MAX + 1 : len);
        word[len > RTF_WORD_MAX ? RTF_WORD_MAX : len] = 0;
        char* text = S->param_text;
        text[0] = 0;
        S->param = 0;
        if (b == '-' || (b >= '0' && b <= '9')) {
            unsigned n = 0;
            for (;;) {
                // Digits past the field's room are read and dropped.
                if (n < RTF_PARAM_MAX) text[n++] = (char)b;
                uint16_t pos = S->in_pos;
                b = S->in_buf[pos];  // the zero after the block at its end
                if (b >= '0' && b <= '9') {
                    S->in_pos = (uint16_t)(pos + 1);
                    continue;
                }
                if (pos < S->in_len) {
                    take_byte_read((uint16_t)(pos + 1), b);
                    break;
                }
                b = get_byte();
                if (S->end_of_input || b < '0' || b > '9') break;
            }
            text[n] = 0;
            S->param = parameter_value(text);
        }
        S->key = key;
        return;
    }
    S->word_len = 0;
    S->word[0] = 0;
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
bool rtf_word_tables_built;

ShortSlot rtf_short_slot[SHORT_SLOTS];

// Eight bytes as one number (the name and word fields hold 32 and 33 bytes).
static inline uint64_t load8(const char* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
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
            // The name up to its space (the list ends without one), and its key.
            unsigned n = 0;
            uint32_t k = 0;
            for (; w[n] && w[n] != ' '; n++) k += (uint32_t)(uint8_t)w[n] * (uint8_t)w[n];
            bool spaced = w[n] == ' ';
            // A name is found only under its row's key, as the row is found by the key first; one
            // of eight letters or fewer only by its letters (find_word looks no further for it).
            if (n && n <= 8 && spaced && k == rtf_keys[row]) {
                uint64_t v = 0;
                for (unsigned i = 0; i < n; i++) v |= (uint64_t)(uint8_t)w[i] << (8 * i);
                uint16_t t = short_hash(v);
                while (rtf_short_slot[t].name) t = (uint16_t)((t + 1) & (SHORT_SLOTS - 1));
                ShortSlot& slot = rtf_short_slot[t];
                slot.name = v;
                slot.key = k;
                slot.row = row;
                const RtfKeyRow& r = rtf_key_rows[row];
                slot.arg = r.arg;
                slot.handler = k_rtf_handlers[r.handler < RH_COUNT ? r.handler : (uint16_t)RH_unknown];
                slot.footnote = r.handler == RH_footnote;
            } else if (n > 8 && n <= RTF_WORD_MAX && spaced && k == rtf_keys[row]) {
                uint16_t h2 = name_hash(k, n);
                while (s_name_slot[h2].len) h2 = (uint16_t)((h2 + 1) & (NAME_SLOTS - 1));
                NameSlot& slot = s_name_slot[h2];
                slot.key = k;
                slot.len = (uint8_t)n;
                slot.row = row;
                memcpy(slot.name, w, n);
            }
            if (!spaced) break;
            w += n + 1;
        }
    }
    rtf_word_tables_built = true;
}

void rtf_word_tables_ready()
{
    if (!rtf_word_tables_built) build_tables();
}

uint16_t find_key(uint32_t key)
{
    if (key == 0) return RTF_KEY_COUNT;
    if (!rtf_word_tables_built) build_tables();
    for (uint16_t h = key_hash(key);; h = (uint16_t)((h + 1) & (KEY_SLOTS - 1))) {
        uint16_t slot = s_key_slot[h];
        if (!slot) return RTF_KEY_COUNT;
        if (rtf_keys[slot - 1] == key) return (uint16_t)(slot - 1);
    }
}

// The row that takes any word of the key, for a word the vocabulary does not name.
static uint16_t find_any_word_row(uint32_t key)
{
    uint16_t row = find_key(key);
    if (row >= RTF_KEY_COUNT) return RTF_KEY_COUNT;
    const char* w = rtf_key_rows[row].words;
    return w[0] == '*' && w[1] == 0 ? row : (uint16_t)RTF_KEY_COUNT;
}

// Keys are sums of squares, so words the vocabulary does not name share keys with words it does
// (\\listtable has the key of \\bgdkhoriz): a row is taken only for the words it names, or for
// any word of its key where the row says so.
uint16_t find_word()
{
    uint32_t key = S->key;
    unsigned n = S->word_len;
    if (key == 0 || n > RTF_WORD_MAX) return RTF_KEY_COUNT;
    if (!rtf_word_tables_built) build_tables();
    const char* word = S->word;
    if (n <= 8) {
        uint64_t v = load8(word);
        if (n < 8) v &= tail_mask(n);
        for (uint16_t h = short_hash(v);; h = (uint16_t)((h + 1) & (SHORT_SLOTS - 1))) {
            const ShortSlot& e = rtf_short_slot[h];
            if (e.name == v) return e.row;
            if (!e.name) break;
        }
        return find_any_word_row(key);
    }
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
    return find_any_word_row(key);
}

// Any word the fast path below does not take, and the first word of a conversion (which builds the
// tables): out of line, so that the fast path keeps few registers to save.
static XLAT_NOINLINE uint16_t read_control_word_slow()
{
    if (!rtf_word_tables_built) build_tables();
    scan_control_word();
    return find_word();
}

// A short word the vocabulary does not name, its len letters at start: its key is summed, and the
// row that takes any word of that key is looked for.
static XLAT_NOINLINE uint16_t short_word_not_named(const uint8_t* start, unsigned len)
{
    uint32_t key = 0;
    for (unsigned i = 0; i < len; i++) key += k_letter_squares.of[start[i]];
    S->key = key;
    return find_any_word_row(key);
}

// The word after a backslash and its row, as scan_control_word and find_word give them. The common
// word, of eight letters or fewer and no number or a short one, ending inside the input block, is
// read and found here with the block's bytes at hand; any other goes through those two. A word of
// the vocabulary takes its row's key (a name is kept under its row's key only); an unknown one is summed.
uint16_t read_control_word()
{
    RtfReaderState* const s = S;  // in a register: byte stores do not make it read S again
    const uint8_t* in = s->in_buf;
    const uint8_t* start = in + s->in_pos;  // the byte after the backslash (the zero after the block at its end)
    uint64_t v;
    memcpy(&v, start, 8);  // the block has room after its end
    unsigned len = leading_letters(v);
    if (len - 1u >= 8u || (len == 8 && k_letters.lower[start[8]]) || s->end_of_input || !rtf_word_tables_built)
        return read_control_word_slow();  // no letter, more than eight, or the input's end
    const uint8_t* p = start + len;
    const uint8_t* q = p;  // the byte after the letters, or after the number
    if (*q == '-' || (*q >= '0' && *q <= '9')) {
        do q++;
        while (*q >= '0' && *q <= '9');  // the zero after the block ends the digits there
    }
    uint16_t at = (uint16_t)(q - in);
    if (at >= s->in_len) return read_control_word_slow();  // the word goes on in the next block
    // The byte after the word is made current first: what is left live below is the word alone.
    take_word_end(s, p, q, at);
    v |= 0x2020202020202020ull;
    if (len < 8) v &= tail_mask(len);
    char* word = s->word;
    memcpy(word, &v, 8);
    word[len] = 0;
    s->word_len = (uint8_t)len;
    s->symbol = 0;
    for (uint16_t h = short_hash(v);; h = (uint16_t)((h + 1) & (SHORT_SLOTS - 1))) {
        const ShortSlot& e = rtf_short_slot[h];
        if (e.name == v) {
            s->key = e.key;
            return e.row;
        }
        if (!e.name) break;
    }
    return short_word_not_named(start, len);
}

#define RTF_HANDLER_ENTRY(name) h_##name,
const RtfWordHandler k_rtf_handlers[RH_COUNT] = {RTF_HANDLER_LIST(RTF_HANDLER_ENTRY)};
#undef RTF_HANDLER_ENTRY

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
