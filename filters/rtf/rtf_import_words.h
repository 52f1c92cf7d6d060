// rtf_import_words.h - the short words of the vocabulary by their letters, and the reading of such a
// word where it lies in the input block, for the reader loop to read and dispatch it in place.
#pragma once
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inline_hints.h"
#include "rtf_import.h"

// The names of eight letters or fewer again, by their letters as one number (zero after them):
// the number alone tells the word, so a short word is found by a probe and one comparison. Each
// keeps what the dispatch of its row takes (built with the other tables at the first look-up).
enum : uint16_t { SHORT_SLOTS = 2048 };
struct ShortSlot {
    uint64_t name;  // 0: empty
    uint32_t key;   // its row's key
    uint16_t row;
    uint16_t arg;             // its row's argument
    RtfWordHandler handler;   // its row's handler
    uint8_t footnote;         // the handler is \footnote's (the pending text waits for it)
};
extern ShortSlot rtf_short_slot[SHORT_SLOTS];
extern bool rtf_word_tables_built;
void rtf_word_tables_ready();  // builds the tables of the words, once

static inline uint16_t short_hash(uint64_t name) { return (uint16_t)((name * 0x9E3779B97F4A7C15ull) >> 53); }

// The first k (1..7) bytes of eight in memory as set bits, whatever the machine's byte order.
static inline uint64_t tail_mask(unsigned k)
{
    static const uint8_t k_ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint64_t m;
    memcpy(&m, k_ones + 8 - k, 8);
    return m;
}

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

// The high bit of each of eight bytes that is a letter (A-Z, a-z), exactly: the low seven bits of
// a byte lower-cased lie from 'a' to 'z' (the sums below stay inside their byte) and its high bit is clear.
static inline uint64_t letter_bits(uint64_t v)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t x = v | 0x2020202020202020ull;
    uint64_t t = x & ~highs;
    return ((ones * (127 + 'z' + 1) - t) & ~x & (t + ones * (127 - ('a' - 1)))) & highs;
}

// Letters of control words by byte: 1 for a letter, 2 for a byte that starts a parameter.
struct RtfWordLetter {
    uint8_t is[256];
    constexpr RtfWordLetter() : is()
    {
        for (int b = 'a'; b <= 'z'; b++) is[b] = is[b - 'a' + 'A'] = 1;
        for (int b = '0'; b <= '9'; b++) is[b] = 2;
        is['-'] = 2;
    }
};
static constexpr RtfWordLetter k_rtf_word_letter;

// The letters that start eight bytes in memory: 0..8.
static inline unsigned leading_letters(uint64_t v)
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    // Lower-cased and moved by 128 - 'a', the letters are the bytes below 'z' - 'a' - 128 + 1 as
    // signed numbers (bytes from 0x80 up stay above it: their high bit survives the or).
    __m128i x = _mm_or_si128(_mm_cvtsi64_si128((long long)v), _mm_set1_epi8(0x20));
    x = _mm_add_epi8(x, _mm_set1_epi8((char)(128 - 'a')));
    unsigned letters = (unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8((char)('z' - 'a' - 128 + 1))));
    return (unsigned)__builtin_ctz(~letters);  // the upper eight lanes are zeros: no letters
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t stops = ~letter_bits(v) & 0x8080808080808080ull;
    return stops ? (unsigned)__builtin_ctzll(stops) >> 3 : 8u;
#else
    uint8_t b[8];
    memcpy(b, &v, 8);
    unsigned n = 0;
    while (n < 8 && k_rtf_word_letter.is[b[n]] == 1) n++;
    return n;
#endif
}

// The end of a control word read within the block (see read_word_in_block): the byte after it, q
// (at offset `at` of the block), made current, and its number, p[0..q) (empty where it has none),
// kept as text and value.
static inline XLAT_ALWAYS_INLINE void take_word_end(RtfReaderState* s, const uint8_t* p, const uint8_t* q, uint16_t at)
{
    uint8_t b = *q;
    unsigned n = (unsigned)(q - p);
    s->in_pos = (uint16_t)(at + 1);
    s->in_met_end = 0;
    if (b == 0) s->end_of_input = 1;
    s->ch = b;
    char* text = s->param_text;
    if (n == 0) {
        text[0] = 0;
        s->param = 0;
    } else {
        // Digits past the field's room are read and dropped. A short number is copied as eight
        // bytes (they lie inside the block's room) and cut off by its zero.
        if (n <= 8) {
            memcpy(text, p, 8);
        } else {
            if (n > RTF_PARAM_MAX) n = RTF_PARAM_MAX;
            memcpy(text, p, n);
        }
        text[n] = 0;
        // One digit (a font's number, mostly) is its value.
        s->param = n == 1 && p[0] != '-' ? (int16_t)(p[0] - '0') : parameter_value(text);
    }
}

// The word after a backslash when it is one of the short words of the vocabulary, of eight letters
// or fewer and no number or a short one, ending inside the input block: read as read_control_word
// reads it (the byte after it current, its letters, number and key set), and its slot given.
// Any other word gives nullptr and leaves the state as it was. Called at a backslash before the
// input's end, with the tables built (see rtf_word_tables_ready).
static inline XLAT_ALWAYS_INLINE const ShortSlot* read_word_in_block(RtfReaderState* s)
{
    const uint8_t* in = s->in_buf;
    const uint8_t* start = in + s->in_pos;  // the byte after the backslash (the zero after the block at its end)
    uint64_t v;
    memcpy(&v, start, 8);  // the block has room after its end
    unsigned len = leading_letters(v);
    if (len - 1u >= 8u || (len == 8 && k_rtf_word_letter.is[start[8]] == 1)) return nullptr;  // none, or more than eight
    const uint8_t* p = start + len;
    const uint8_t* q = p;  // the byte after the letters, or after the number
    if (k_rtf_word_letter.is[*q] == 2) {
        do q++;
        while (*q >= '0' && *q <= '9');  // the zero after the block ends the digits there
    }
    uint16_t at = (uint16_t)(q - in);
    if (at >= s->in_len) return nullptr;  // the word goes on in the next block
    uint64_t name = v | 0x2020202020202020ull;
    if (len < 8) name &= tail_mask(len);
    const ShortSlot* e;
    for (uint16_t h = short_hash(name);; h = (uint16_t)((h + 1) & (SHORT_SLOTS - 1))) {
        e = &rtf_short_slot[h];
        if (e->name == name) break;
        if (!e->name) return nullptr;  // not a word the vocabulary names
    }
    take_word_end(s, p, q, at);
    char* word = s->word;
    memcpy(word, &name, 8);
    word[len] = 0;
    s->word_len = (uint8_t)len;
    s->symbol = 0;
    s->key = e->key;
    return e;
}
