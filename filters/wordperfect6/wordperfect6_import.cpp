// wordperfect6_import.cpp - WordPerfect 6.x import: entry point, the input held in memory, token
// emission and text runs. The body loop is in wordperfect6_import_body.cpp.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kit_memory.h"
#include "wp6_charmap.h"
#include "wp6_import.h"

Wp6Reader wp6;

// ---- input ----------------------------------------------------------------------------------------

Status wp6_open_input(HostFile* file)
{
    Wp6ImportState* st = wp6.st;
    wp6_close_input();
    wp6.sv->seek(file, 0, FILE_READ);
    Status s = ST_OK;
    for (unsigned i = 0; i < WP6_WINDOWS && s == ST_OK; ++i) s = br_open(&st->in[i], wp6.sv, file), st->in_used[i] = 0;
    st->in_clock = 0;
    st->entries_kept = false;
    st->input_length = s == ST_OK ? st->in[0].length : 0;
    // Every window reads up to that length: the bytes a window holds all lie before input_length.
    for (unsigned i = 0; i < WP6_WINDOWS; ++i) st->in[i].length = st->input_length;
    return s;
}

void wp6_close_input()
{
    Wp6ImportState* st = wp6.st;
    for (unsigned i = 0; i < WP6_WINDOWS; ++i) br_close(&st->in[i]);
    st->input_length = 0;
}

// A byte outside every window loads a block from its position into the window used longest ago.
static uint8_t load_byte(uint32_t pos)
{
    Wp6ImportState* st = wp6.st;
    uint8_t i = 0;
    for (uint8_t k = 1; k < WP6_WINDOWS; ++k)
        if (st->in_used[k] < st->in_used[i]) i = k;
    BufferedReader* r = &st->in[i];
    st->in_last = i;
    st->in_used[i] = ++st->in_clock;
    if (!r->block || st->status != ST_OK) return 0;
    uint32_t start = pos & ~(uint32_t)0x1FF;  // a little behind: groups are read back from their end
    uint8_t b = 0;
    Status s = br_seek(r, start);
    if (s == ST_OK) s = br_get(r, &b);
    if (s != ST_OK && s != ST_END_OF_INPUT) st->status = s;  // the next put returns it
    return pos - r->start < r->fill ? r->block[pos - r->start] : 0;
}

uint8_t wp6_byte_slow(uint32_t pos)
{
    Wp6ImportState* st = wp6.st;
    if (pos >= st->input_length) return 0;
    const BufferedReader* r = &st->in[st->in_last];
    if (pos - r->start < r->fill) return r->block[pos - r->start];
    st->in_used[st->in_last] = ++st->in_clock;  // the fast path used it last
    for (uint8_t i = 0; i < WP6_WINDOWS; ++i) {
        r = &st->in[i];
        if (pos - r->start < r->fill) {
            st->in_last = i;
            st->in_used[i] = ++st->in_clock;
            return r->block[pos - r->start];
        }
    }
    return load_byte(pos);
}

// The window that holds pos (loaded when none does): its bytes from pos, and how many; 0 past
// the end or when the read failed.
static inline uint32_t window_at(uint32_t pos, const uint8_t** bytes)
{
    Wp6ImportState* st = wp6.st;
    if (pos >= st->input_length) return 0;
    const BufferedReader* r = &st->in[st->in_last];
    if (pos - r->start >= r->fill) {
        wp6_byte_slow(pos);
        r = &st->in[st->in_last];
        if (pos - r->start >= r->fill) return 0;
    }
    *bytes = r->block + (pos - r->start);
    uint32_t n = r->fill - (pos - r->start);
    return n < st->input_length - pos ? n : st->input_length - pos;
}

// Eight bytes at a time: bit 7 of each byte of the results marks a byte of that kind.
enum : uint64_t { ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull };

static inline uint64_t load8(const uint8_t* b)
{
    uint64_t x;
    memcpy(&x, b, sizeof x);
    return x;
}

// Any byte above 0x80 (bit 7 set and more).
static inline bool any_above_space(uint64_t x)
{
    uint64_t hi = x & HIGHS;
    return (x & ((hi >> 7) * 0x7F)) != 0;
}

static inline bool any_below(uint64_t x, uint8_t n) { return ((x - ONES * n) & ~x & HIGHS) != 0; }
static inline bool any_equal(uint64_t x, uint8_t n) { return any_below(x ^ (ONES * n), 1); }

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define WP6_WIDE 1
static bool s_wide;  // the processor has the wide vector compares: set when an import starts

// The plain bytes of the thirty-two at p (mask bit set; see wp6_text_run), each as its text byte
// in *text: the space code becomes ' '.
__attribute__((target("avx2"))) static inline unsigned text_test32(const uint8_t* p, __m256i* text)
{
    __m256i v = _mm256_loadu_si256((const __m256i*)p);
    __m256i sp = _mm256_cmpeq_epi8(v, _mm256_set1_epi8((char)WP6_SPACE));
    __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x7F)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')));
    __m256i ok = _mm256_or_si256(_mm256_andnot_si256(bad, _mm256_cmpgt_epi8(v, _mm256_set1_epi8(' '))), sp);
    *text = _mm256_xor_si256(v, _mm256_and_si256(sp, _mm256_set1_epi8((char)(WP6_SPACE ^ ' '))));
    return (unsigned)_mm256_movemask_epi8(ok);
}

// The leading `count` bytes of the thirty-two at `to` as text; the others keep what they held.
__attribute__((target("avx2"))) static inline void text_lead32(uint8_t* to, unsigned count, __m256i text)
{
    const __m256i lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i lead = _mm256_cmpgt_epi8(_mm256_set1_epi8((char)count), lanes);
    __m256i held = _mm256_loadu_si256((const __m256i*)to);
    _mm256_storeu_si256((__m256i*)to, _mm256_or_si256(_mm256_and_si256(lead, text), _mm256_andnot_si256(lead, held)));
}

// The text loop of wp6_text_run thirty-two bytes at a time (n >= 32): the bytes done, at a byte
// that is not plain or at n (the last thirty-two overlapping those done before).
__attribute__((target("avx2"))) static uint32_t text_wide(const uint8_t* b, uint32_t n, uint8_t* out)
{
    uint32_t k = 0;
    __m256i text;
    for (; k + 32 <= n; k += 32) {
        unsigned mask = text_test32(b + k, &text);
        if (mask != 0xFFFFFFFFu) {
            unsigned good = (unsigned)__builtin_ctz(~mask);
            text_lead32(out + k, good, text);
            return k + good;
        }
        _mm256_storeu_si256((__m256i*)(out + k), text);
    }
    if (k == n) return k;
    uint32_t j = n - 32, done = k - j;
    unsigned rest = text_test32(b + j, &text) >> done;  // the bytes from k on, in the low n - k bits
    unsigned good = rest == (0xFFFFFFFFu >> done) ? n - k : (unsigned)__builtin_ctz(~rest);
    text_lead32(out + j, done + good, text);
    return k + good;
}

// wp6_chars_end within one window thirty-two bytes at a time (n >= 32): the count of leading bytes
// at or below the space code.
__attribute__((target("avx2"))) static uint32_t chars_wide(const uint8_t* b, uint32_t n)
{
    const __m256i space = _mm256_set1_epi8((char)WP6_SPACE), zero = _mm256_setzero_si256();
    uint32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(b + k));
        unsigned mask = (unsigned)_mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpgt_epi8(zero, v)));
        if (mask) return k + (uint32_t)__builtin_ctz(mask);
    }
    if (k == n) return k;
    __m256i v = _mm256_loadu_si256((const __m256i*)(b + n - 32));
    unsigned mask = (unsigned)_mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpgt_epi8(zero, v)));
    mask >>= k - (n - 32);
    return mask ? k + (uint32_t)__builtin_ctz(mask) : n;
}
#endif

uint32_t wp6_chars_end(uint32_t pos, uint32_t end)
{
    while (pos < end) {
        const uint8_t* b;
        uint32_t n = window_at(pos, &b);
        if (n == 0) return pos;
        if (n > end - pos) n = end - pos;
        uint32_t k = 0;
#if defined(WP6_WIDE)
        if (s_wide && n >= 32) {
            k = chars_wide(b, n);
            pos += k;
            if (k < n) return pos;
            continue;
        }
#endif
#if defined(__SSE2__)
        // Sixteen at a time: a byte above the space code is negative as a signed byte and not 0x80.
        const __m128i space = _mm_set1_epi8((char)WP6_SPACE), zero = _mm_setzero_si128();
        for (; k + 16 <= n; k += 16) {
            __m128i v = _mm_loadu_si128((const __m128i*)(b + k));
            __m128i above = _mm_andnot_si128(_mm_cmpeq_epi8(v, space), _mm_cmplt_epi8(v, zero));
            unsigned mask = (unsigned)_mm_movemask_epi8(above);
            if (mask) return pos + k + (uint32_t)__builtin_ctz(mask);
        }
        // The last bytes as the sixteen that end them, those already passed shifted out.
        if (k < n && n >= 16) {
            uint32_t j = n - 16;
            __m128i v = _mm_loadu_si128((const __m128i*)(b + j));
            __m128i above = _mm_andnot_si128(_mm_cmpeq_epi8(v, space), _mm_cmplt_epi8(v, zero));
            unsigned mask = (unsigned)_mm_movemask_epi8(above) >> (k - j);
            if (mask) return pos + k + (uint32_t)__builtin_ctz(mask);
            k = n;
        }
#endif
        while (k + 8 <= n && !any_above_space(load8(b + k))) k += 8;
        while (k < n && b[k] <= WP6_SPACE) ++k;
        pos += k;
        if (k < n) return pos;
    }
    return pos;
}


uint32_t wp6_copy_bytes(uint32_t pos, uint8_t* out, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        const uint8_t* b;
        uint32_t k = window_at(pos + done, &b);
        if (k == 0) break;
        if (k > n - done) k = n - done;
        memcpy(out + done, b, k);
        done += k;
    }
    return done;
}

uint32_t wp6_u32(Wp6Cursor* c)
{
    uint32_t lo = wp6_u16(c);
    return lo | (uint32_t)wp6_u16(c) << 16;
}

void wp6_skip(Wp6Cursor* c, uint32_t n)
{
    if (n > c->end - c->pos) {
        c->pos = c->end;
        c->overrun = true;
        return;
    }
    c->pos += n;
}

Wp6Cursor wp6_fixed(const Wp6Group* g) { return wp6_cursor(g->fixed, g->fixed + g->fixed_size); }

// Entry id of the index as the input holds it: false for an id the index does not hold. A run of
// entries is kept from the last one read, since packets are looked up in order or again at once.
static bool entry(uint16_t id, const uint8_t** e)
{
    Wp6ImportState* st = wp6.st;
    if (id == 0 || id >= st->index_count || !st->have_index) return false;
    uint16_t first = (uint16_t)(id & ~(WP6_KEPT_ENTRIES - 1));
    if (st->entries_first != first || !st->entries_kept) {
        uint32_t at = st->index_offset + (uint32_t)WP6_INDEX_ENTRY * first;
        uint32_t n = (uint32_t)WP6_INDEX_ENTRY * WP6_KEPT_ENTRIES;
        uint32_t end = st->index_offset + (uint32_t)WP6_INDEX_ENTRY * st->index_count;
        if (n > end - at) n = end - at;
        for (uint32_t k = 0; k < n;) {
            const uint8_t* bytes = nullptr;
            uint32_t got = window_at(at + k, &bytes);
            if (got > n - k) got = n - k;
            if (got == 0) {
                memset(st->entries + k, 0, n - k);  // past the input's end, or a failed read
                break;
            }
            memcpy(st->entries + k, bytes, got);
            k += got;
        }
        st->entries_first = first;
        st->entries_kept = true;
    }
    *e = st->entries + (uint32_t)WP6_INDEX_ENTRY * (id - first);
    return true;
}

static uint32_t dword_in(const uint8_t* b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

uint8_t wp6_packet_type(uint16_t id)
{
    const uint8_t* e;
    return entry(id, &e) ? e[1] : 0;
}

uint16_t wp6_packet_use_count(uint16_t id)
{
    const uint8_t* e;
    return entry(id, &e) ? (uint16_t)(e[2] | e[3] << 8) : 0;
}

bool wp6_packet(uint16_t id, Wp6Cursor* out, uint8_t* type)
{
    Wp6ImportState* st = wp6.st;
    const uint8_t* e;
    if (!entry(id, &e)) return false;
    uint32_t offset = dword_in(e + 10);
    if (offset >= st->input_length) return false;
    uint32_t length = dword_in(e + 6);
    if (length > st->input_length - offset) length = st->input_length - offset;
    if (type) *type = e[1];
    *out = wp6_cursor(offset, offset + length);
    return true;
}

uint16_t wp6_first_id(const Wp6Group* g) { return g->id_count ? g->ids[0] : 0; }

// ---- tokens -----------------------------------------------------------------------------------------

bool wp6_export_has(uint16_t bit) { return (wp6.cc->export_driver->driver_flags & bit) != 0; }

bool wp6_no_prefix() { return wp6_export_has(DRV_NO_PREFIX); }

static Status put(uint16_t clear)
{
    Wp6ImportState* st = wp6.st;
    if (st->status != ST_OK) return st->status;
    // Real documents give a few tokens for each byte; an input that asks for far more (text
    // repeated through references) is refused.
    st->work += 1u + wp6.tk->length;
    if (st->work > st->work_limit) {
        st->status = ST_BAD_STRUCTURE;
        return st->status;
    }
    ++st->puts;
    Status s = status_low(wp6.sv->put_token(wp6.cc));
    // The engine may run a nested conversion during the put: read the pointers again.
    wp6.st = (Wp6ImportState*)wp6.cc->import_state;
    wp6.tk = wp6.cc->token;
    // The bytes the token used are cleared in place: most are a few, which a call would cost more than.
    if (clear > TOKEN_BUFFER_SIZE) clear = TOKEN_BUFFER_SIZE;
    kit_clear_data(wp6.tk->data, clear);
    wp6.tk->length = 0;
    if (s != ST_OK) wp6.st->status = s;
    return s;
}

Status wp6_flush_text()
{
    Wp6ImportState* st = wp6.st;
    if (!(st->mode & WP6M_TEXT_OPEN)) return ST_OK;
    st->mode &= (uint16_t)~WP6M_TEXT_OPEN;
    if (wp6.tk->length == 0) return ST_OK;
    wp6.tk->code = TK_TEXT;
    wp6.tk->sub_code = 0;
    return put(wp6.tk->length);
}

Status wp6_emit(uint8_t code, uint8_t sub, uint16_t clear)
{
    wp6.tk->code = code;
    wp6.tk->sub_code = sub;
    return put(clear);
}

Status wp6_append_text(uint8_t b)
{
    Wp6ImportState* st = wp6.st;
    if (st->mode & WP6M_SUPPRESS) return ST_OK;
    if (!(st->mode & WP6M_TEXT_OPEN)) {
        st->mode |= WP6M_TEXT_OPEN;
        wp6.tk->length = 0;
    } else if (wp6.tk->length >= TK_TEXT_MAX) {
        Status s = wp6_flush_text();
        if (s != ST_OK) return s;
        st->mode |= WP6M_TEXT_OPEN;
    }
    wp6.tk->data[wp6.tk->length++] = b;
    return ST_OK;
}

static void build_text_bytes()
{
    Wp6ImportState* st = wp6.st;
    for (unsigned c = 1; c < 0x80; ++c) {
        const uint8_t* e = st->char_map[c - 1];
        uint16_t ch = wp6_map_char(e[1], e[0]);
        uint8_t number = (uint8_t)ch;
        // What wp6_emit_char appends unchanged; the hyphen, control bytes and other sets go there.
        st->text_bytes[c] = ch >> 8 == 0 && number >= 0x20 && number < 0x7F && number != '-' ? number : 0;
    }
    st->text_bytes[WP6_SPACE] = ' ';
    st->text_bytes_ready = true;
    // Whether the printable bytes stand for themselves, as the default map has them: then eight at
    // a time go into the run as they are, spaces turned to ' '.
    bool same = true;
    for (unsigned c = 0x21; c < 0x7F && same; ++c) same = c == '-' || st->text_bytes[c] == c;
    st->text_identity = same;
}

// Eight body bytes as text when each is a printable byte other than ' ' and '-' (which the map
// may give other characters), or the space code 0x80 (which becomes ' '); false for any other byte
// among them.
static inline uint64_t below(uint64_t x, uint8_t n) { return (x - ONES * n) & ~x & HIGHS; }

static inline bool plain8(uint64_t x, uint64_t* out)
{
    uint64_t m = x & HIGHS;  // the space codes, and bytes above them
    if (x & ((m >> 7) * 0x7F)) return false;
    uint64_t t = x ^ m ^ (m >> 2);
    // Every byte of t is below 0x80 now: t + 1 is 0 for 0x7F and below 0x21 for the control bytes;
    // x itself must hold no 0x20, t no '-'.
    uint64_t u = (t + ONES) & ~HIGHS;
    if ((below(u, 0x21) | below(x ^ (ONES * 0x20), 1) | below(t ^ (ONES * '-'), 1)) != 0) return false;
    *out = t;
    return true;
}


uint32_t wp6_text_run(uint32_t pos, uint32_t end)
{
    Wp6ImportState* st = wp6.st;
    // Merge commands watch for ';' and suppressed text is dropped: those take the slow path.
    if (st->merge_depth || (st->mode & WP6M_SUPPRESS)) return pos;
    if (!st->text_bytes_ready) build_text_bytes();
    while (pos < end && st->status == ST_OK) {
        const uint8_t* b;
        uint32_t n = window_at(pos, &b);
        if (n > end - pos) n = end - pos;
        if (n == 0 || !st->text_bytes[b[0]]) break;
        if (!(st->mode & WP6M_TEXT_OPEN)) {
            st->mode |= WP6M_TEXT_OPEN;
            wp6.tk->length = 0;
        } else if (wp6.tk->length >= TK_TEXT_MAX) {
            if (wp6_flush_text() != ST_OK) break;
            st = wp6.st;
            st->mode |= WP6M_TEXT_OPEN;
            continue;
        }
        uint32_t room = TK_TEXT_MAX - wp6.tk->length;
        if (n > room) n = room;
        uint8_t* out = wp6.tk->data + wp6.tk->length;
        uint32_t k = 0;
        if (st->text_identity) {
            bool stopped = false;  // at a byte that is not plain, or at n
#if defined(WP6_WIDE)
            if (s_wide && n >= 32) {
                k = text_wide(b, n, out);
                stopped = true;
            }
#endif
#if defined(__SSE2__)
            // Sixteen at a time as plain8 takes eight: printable bytes but ' ' and '-', or the space
            // code, which becomes ' '.
            const __m128i space = _mm_set1_epi8((char)WP6_SPACE), blank = _mm_set1_epi8(' ');
            const __m128i del = _mm_set1_epi8(0x7F), hyphen = _mm_set1_epi8('-');
            const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            // The leading `count` bytes of the sixteen at `at` as text; the others keep what they held.
            auto put_lead = [&](uint32_t at, unsigned count, __m128i text) {
                __m128i lead = _mm_cmplt_epi8(lanes, _mm_set1_epi8((char)count));
                __m128i held = _mm_loadu_si128((const __m128i*)(out + at));
                _mm_storeu_si128((__m128i*)(out + at), _mm_or_si128(_mm_and_si128(lead, text), _mm_andnot_si128(lead, held)));
            };
            for (; !stopped && k + 16 <= n; k += 16) {
                __m128i v = _mm_loadu_si128((const __m128i*)(b + k));
                __m128i sp = _mm_cmpeq_epi8(v, space);
                __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, hyphen));
                __m128i ok = _mm_or_si128(_mm_andnot_si128(bad, _mm_cmpgt_epi8(v, blank)), sp);
                __m128i text = _mm_or_si128(_mm_andnot_si128(sp, v), _mm_and_si128(sp, blank));
                unsigned mask = (unsigned)_mm_movemask_epi8(ok);
                if (mask != 0xFFFF) {
                    unsigned good = (unsigned)__builtin_ctz(~mask);
                    put_lead(k, good, text);
                    k += good;
                    stopped = true;
                    break;
                }
                _mm_storeu_si128((__m128i*)(out + k), text);
            }
            // The last bytes as the sixteen that end them: those already put come out the same.
            if (!stopped && k < n && n >= 16) {
                uint32_t j = n - 16, done = k - j;
                __m128i v = _mm_loadu_si128((const __m128i*)(b + j));
                __m128i sp = _mm_cmpeq_epi8(v, space);
                __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, hyphen));
                __m128i ok = _mm_or_si128(_mm_andnot_si128(bad, _mm_cmpgt_epi8(v, blank)), sp);
                __m128i text = _mm_or_si128(_mm_andnot_si128(sp, v), _mm_and_si128(sp, blank));
                unsigned good = (unsigned)__builtin_ctz(~((unsigned)_mm_movemask_epi8(ok) >> done));
                put_lead(j, done + good, text);
                k += good;
                stopped = true;
            }
#endif
            if (!stopped)
                for (uint64_t t; k + 8 <= n && plain8(load8(b + k), &t); k += 8) memcpy(out + k, &t, sizeof t);
        }
        for (uint8_t x; k < n && (x = st->text_bytes[b[k]]) != 0; ++k) out[k] = x;
        wp6.tk->length = (uint16_t)(wp6.tk->length + k);
        pos += k;
        if (k < n) break;
    }
    return pos;
}

Status wp6_emit_char(uint16_t ch)
{
    uint8_t set = (uint8_t)(ch >> 8), number = (uint8_t)ch;
    if (wp6.st->mode & WP6M_SUPPRESS) return ST_OK;
    if (set == 0) {
        if (number == 0) return ST_OK;
        if (number < 0x20 || number >= 0x7F) number = ' ';  // control bytes never go into a text run
        return wp6_append_text(number);  // the character '-' too: breakable hyphens are 0x84
    }
    Status s = wp6_flush_text();
    if (s != ST_OK) return s;
    wp6_set8(0, number);
    wp6_set8(1, set);
    return wp6_emit(TK_EXT_CHAR, 0, 2);
}

Status wp6_emit_attr(bool on, uint8_t n)
{
    Status s = wp6_flush_text();
    if (s != ST_OK) return s;
    wp6_set8(0, n);
    return wp6_emit(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
}

// ---- text fields --------------------------------------------------------------------------------------

// Digit codes of the date-format characters (set 250): 'P' puts a percent sign before, 'D' a dollar.
static const char* const DATE_CODES[64] = {
    "6", "P6", "6", "P6", "1", "P1", "D1", "1", "3", "P3", "3", "P3", "2", "P2", "D2", "2",
    "4", "4", "5", "P5", "D5", "5", "4", "8", "P8", "D8", "7", "P7", "D7", "", "", "",
    "9", "9", "9", "", "", "", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
    "0", "0", "0", "0", "P0", "0", "0", "0", "0", "2", "0", "4", "0", "", "0", "0"};

uint16_t wp6_text_field(Wp6Cursor* c, uint32_t off, uint16_t max)
{
    uint16_t n = 0;
    bool full = false;
    for (;;) {
        uint16_t raw = wp6_u16(c);
        if (raw == 0 || c->overrun) break;
        if (full) continue;
        uint16_t ch = wp6_map_char((uint8_t)(raw >> 8), (uint8_t)raw);
        uint8_t set = (uint8_t)(ch >> 8), num = (uint8_t)ch;
        uint8_t out[4];
        uint8_t k = 0;
        if (set == 0) {
            if (num < 0x80) out[k++] = num;
        } else if (set == 250) {
            const char* code = DATE_CODES[num & 0x3F];
            if (code[0] == 'P') out[k++] = '%', ++code;
            else if (code[0] == 'D') out[k++] = '$', ++code;
            if (code[0]) out[k++] = (uint8_t)code[0];
            else k = 0;
        } else if (set == 252) {
            bool off_code = num >= 0x76;
            out[k++] = off_code ? 0xC4 : 0xC3;
            out[k++] = (uint8_t)(num - (off_code ? 0x76 : 0x66));
            out[k++] = off_code ? 0xC4 : 0xC3;
        } else if (set == 249) {
            out[k++] = num == 9 ? ' ' : 0x0A;
        } else {
            out[0] = 0xC0, out[1] = num, out[2] = set, out[3] = 0xC0;
            k = 4;
        }
        if (n + k > max) {
            full = true;  // the rest of the text is stepped over
            continue;
        }
        for (uint8_t i = 0; i < k; ++i) wp6_set8(off + n + i, out[i]);
        n = (uint16_t)(n + k);
    }
    return n;
}

// ---- entry points ---------------------------------------------------------------------------------------

static void bind(ConvControl* cc)
{
    wp6.cc = cc;
    wp6.st = (Wp6ImportState*)cc->import_state;
    wp6.tk = cc->token;
    wp6.sv = cc->services;
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    wp6.tk->length = 0;
    Status s = wp6_open_input(cc->input);
    if (s == ST_OK) s = wp6_unwrap_container();
    wp6.st->work_limit = WP6_WORK_PER_BYTE * (wp6.st->input_length < 0x8000000u ? wp6.st->input_length : 0x8000000u) + WP6_WORK_BASE;
    if (s == ST_OK) s = wp6_read_prefix();
    if (s != ST_OK) return s;
    Wp6ImportState* st = wp6.st;
    st->page_counter = 1;
    st->body_puts = st->puts;
    s = wp6_convert_span(st->body_offset, st->input_length);
    if (s == ST_OK) s = wp6_flush_text();
    if (s != ST_OK && s != ST_END_OF_INPUT) return s;
    st = wp6.st;
    s = wp6_send_style_definitions(true);
    if (s != ST_OK) return s;
    if (st->cx.in_table) {  // a table the file never closed
        s = wp6_emit(TK_GROUP_TABLE, TK_TABLE_OFF, 0);
        wp6_release_names();
        st->cx.in_table = false;
        if (s != ST_OK) return s;
    }
    wp6.st->status = ST_OK;
    for (unsigned i = 0; i < sizeof(BindingRecord); ++i) wp6_set8(i, wp6.st->binding[i]);
    return wp6_emit(TK_GROUP_DOC, TK_DOC_BINDING, sizeof(BindingRecord));
}

static Status finish_import(ConvControl* cc)
{
    bind(cc);
    if (!wp6.st) return ST_OK;
    wp6_release_names();
    if (wp6.st->picture_stream) wp6.sv->close_file(&wp6.st->picture_stream);
    wp6_cell_borders_close();
    wp6_saved_states_close();
    wp6_close_input();
    if (wp6.st->doc_stream) wp6.sv->close_file(&wp6.st->doc_stream);
    wp6_release_conversions();
    wp6_release_fonts();
    wp6.sv->release_alt(&cc->import_state);
    wp6.st = nullptr;
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    wp6 = Wp6Reader();
#if defined(WP6_WIDE)
    s_wide = __builtin_cpu_supports("avx2");
#endif
    bind(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    Status s = status_low(wp6.sv->allocate_alt(&cc->import_state, sizeof(Wp6ImportState)));
    if (s != ST_OK) return s;
    Wp6ImportState* st = (Wp6ImportState*)cc->import_state;
    wp6.st = st;
    st->work_limit = WP6_WORK_BASE;
    st->pa.top = st->pa.bottom = 1200;
    st->pa.underline_mode = 1;
    st->pa.left = st->pa.right = 1200;
    st->page_height = 13200;
    st->page_width = 10200;
    st->pa.hyph_left = 25;
    st->pa.hyph_right = 10;
    st->pa.align_chars[0] = '.';
    st->pa.align_chars[1] = ',';
    for (uint16_t& n : st->outline_numbers) n = 0xFFFF;
    st->pa.line_numbering[3] = 1;  // line numbers start at 1
    s = wp6_emit(TK_GROUP_DOC, TK_DOC_START, 0);
    if (s != ST_OK) {  // no callback follows a failed entry point: the state goes now
        wp6.sv->release_alt(&cc->import_state);
        wp6.st = nullptr;
    }
    return s;
}
