// small_output_kit.cpp - output wrappers, routing of written bytes, the scratch file for content
// written out of order, region suppression and the small character and number writers.
#include "small_output_kit.h"

#include "printable_span.h"

#include "kit_memory.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "token_records.h"
#include "tokens.h"

static ConvControl* s_cc;
static const SmallOutputConfig* s_cfg;

static HostServices* svc(void) { return s_cc->services; }

void small_output_bind(ConvControl* cc, const SmallOutputConfig* config)
{
    s_cc = cc;
    s_cfg = config;
}

SmallOutputState* small_output_state(void)
{
    return (SmallOutputState*)((uint8_t*)s_cc->export_state + s_cfg->state_offset);
}

// Every write status passes through here: the first failure stays for the filter to return.
static Status keep(Status st)
{
    st = status_low(st);
    SmallOutputState* k = small_output_state();
    if (st && !k->write_status) k->write_status = (uint16_t)st;
    return st;
}

Status output_status(void) { return small_output_state()->write_status; }

// ---- the buffered form --------------------------------------------------------------------------

enum : uint16_t { NO_BLOCK = 24 };  // the engine's status for an allocation it refused

static bool buffered(void) { return (s_cfg->flags & SOK_BUFFERED) != 0; }

Status flush_output(void)
{
    SmallOutputState* k = small_output_state();
    if (!k->pending || !k->pending_fill) return output_status();
    uint16_t n = k->pending_fill;
    k->pending_fill = 0;
    keep(svc()->write_block(s_cc->output, k->pending, n));
    return output_status();
}

static void release_pending(void)
{
    SmallOutputState* k = small_output_state();
    if (!k->pending) return;
    void* block = k->pending;
    k->pending = nullptr;
    k->pending_fill = 0;
    svc()->release(&block);
}

// Room for n gathered bytes: true once gathering has started (after a full block is written out).
// Before it, false: the caller writes directly and counts the bytes.
static bool gather_room(uint16_t n, Status* st)
{
    *st = ST_OK;
    SmallOutputState* k = small_output_state();
    if (!k->pending) {
        if (k->direct_bytes < SOK_DIRECT_BYTES) {
            k->direct_bytes += n;
            return false;
        }
        void* block = nullptr;
        *st = keep(svc()->allocate(&block, SOK_BLOCK_SIZE));
        if (!*st && !block) *st = keep(NO_BLOCK);
        if (*st) return false;
        k = small_output_state();
        k->pending = (uint8_t*)block;
        k->pending_fill = 0;
    }
    if (k->pending_fill + n > SOK_BLOCK_SIZE) {
        uint16_t fill = k->pending_fill;
        k->pending_fill = 0;
        *st = keep(svc()->write_block(s_cc->output, k->pending, fill));
    }
    return true;
}

static Status gather(const uint8_t* bytes, uint16_t n)
{
    SmallOutputState* k = small_output_state();
    for (uint16_t i = 0; i < n; i++) k->pending[k->pending_fill++] = bytes[i];
    return ST_OK;
}

uint32_t tell_output(void)
{
    uint32_t at = 0;
    svc()->tell(s_cc->output, &at, FILE_WRITE);
    SmallOutputState* k = small_output_state();
    return at + (k->pending ? k->pending_fill : 0);
}

// A byte at or past the engine's write position is one of the gathered ones.
Status poke_output_byte(uint32_t position, uint8_t value)
{
    SmallOutputState* k = small_output_state();
    if (k->pending && k->pending_fill) {
        uint32_t base = 0;
        svc()->tell(s_cc->output, &base, FILE_WRITE);
        k = small_output_state();
        if (position >= base && position - base < k->pending_fill) {
            k->pending[position - base] = value;
            return ST_OK;
        }
        if (position >= base) flush_output();
    }
    return keep(svc()->poke_byte(s_cc->output, position, value));
}

Status poke_output_word(uint32_t position, uint16_t value)
{
    SmallOutputState* k = small_output_state();
    if (!k->pending || !k->pending_fill) return keep(svc()->poke_word(s_cc->output, position, value));
    Status st = poke_output_byte(position, (uint8_t)value);
    return st ? st : poke_output_byte(position + 1, (uint8_t)(value >> 8));
}

// ---- the output ---------------------------------------------------------------------------------

#if defined(__GNUC__)
#define SOK_COLD __attribute__((noinline, cold))
#else
#define SOK_COLD
#endif

static SOK_COLD Status write_out_byte_slow(uint8_t byte)
{
    if (buffered()) {
        Status st = ST_OK;
        if (gather_room(1, &st)) return st ? st : gather(&byte, 1);
        if (st) return st;
    }
    return keep(svc()->write_byte(s_cc->output, byte));
}

// The gathered block exists only in the buffered form: a byte with room in it costs no call.
Status write_out_byte(uint8_t byte)
{
    SmallOutputState* k = small_output_state();
    if (k->pending && k->pending_fill < SOK_BLOCK_SIZE) {
        k->pending[k->pending_fill++] = byte;
        return ST_OK;
    }
    return write_out_byte_slow(byte);
}

static Status write_two(uint16_t value, bool msb)
{
    if (buffered()) {
        Status st = ST_OK;
        if (gather_room(2, &st)) {
            uint8_t b[2] = {msb ? (uint8_t)(value >> 8) : (uint8_t)value, msb ? (uint8_t)value : (uint8_t)(value >> 8)};
            return st ? st : gather(b, 2);
        }
        if (st) return st;
    }
    return keep(msb ? svc()->write_word_msb(s_cc->output, value) : svc()->write_word_lsb(s_cc->output, value));
}

Status write_out_word_msb(uint16_t value) { return write_two(value, true); }
Status write_out_word_lsb(uint16_t value) { return write_two(value, false); }

Status write_out_word(uint16_t value)
{
    return s_cfg->word_order == SOK_WORD_LSB ? write_out_word_lsb(value) : write_out_word_msb(value);
}

uint8_t unwrite_out_byte(void)
{
    SmallOutputState* k = small_output_state();
    if (k->pending && k->pending_fill) return k->pending[--k->pending_fill];
    uint8_t b = 0;
    svc()->unwrite_byte(s_cc->output, &b);
    return b;
}

static Status to_output(uint8_t byte) { return s_cfg->own_put_byte ? keep(s_cfg->own_put_byte(byte)) : write_out_byte(byte); }

static bool collect_room(uint16_t bytes)
{
    SmallOutputState* k = small_output_state();
    return (k->flags & SOK_COLLECT) && k->collect && k->collect_fill + bytes <= s_cfg->collect_limit;
}

// Past the collection buffer: the scratch file when it is routed there, else the output.
static Status onward(uint8_t byte)
{
    if (small_output_state()->flags & SOK_SCRATCH) return scratch_put(byte);
    return to_output(byte);
}

Status put_byte(uint8_t byte)
{
    SmallOutputState* k = small_output_state();
    if (!(k->flags & (SOK_COLLECT | SOK_SCRATCH)) && k->pending && k->pending_fill < SOK_BLOCK_SIZE &&
        !s_cfg->own_put_byte) {
        k->pending[k->pending_fill++] = byte;
        return ST_OK;
    }
    if (collect_room(1)) {
        k->collect[k->collect_fill++] = byte;
        return ST_OK;
    }
    return onward(byte);
}

Status put_bytes(const uint8_t* bytes, uint16_t n)
{
    while (n) {
        SmallOutputState* k = small_output_state();
        if (!(k->flags & (SOK_COLLECT | SOK_SCRATCH)) && k->pending && k->pending_fill < SOK_BLOCK_SIZE &&
            !s_cfg->own_put_byte) {
            uint16_t m = (uint16_t)(SOK_BLOCK_SIZE - k->pending_fill);
            if (m > n) m = n;
            kit_copy(k->pending + k->pending_fill, bytes, m);
            k->pending_fill = (uint16_t)(k->pending_fill + m);
            bytes += m;
            n = (uint16_t)(n - m);
            continue;
        }
        Status st = put_byte(*bytes++);
        n--;
        if (st) return st;
    }
    return ST_OK;
}

#if defined(__SSE2__)
// Bit k set where byte k of the sixteen is not printable ASCII: as signed bytes, those below 0x20
// and those from 0x80 up are less than 0x20, and 0x7F is the one other.
static inline int unprintable_mask(__m128i x)
{
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
}
#endif

void copy_printable(uint8_t* to, const uint8_t* from, uint16_t n)
{
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint16_t i = 0;
#if defined(__SSE2__)
    // Sixteen at a time where all are printable; a group with another byte goes to the loops below.
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i*)(from + i));
        if (unprintable_mask(x)) break;
        _mm_storeu_si128((__m128i*)(to + i), x);
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        __builtin_memcpy(&x, from + i, 8);
        // A byte below 0x20, or at 0x7F or above, sets its high bit here (a carry can only add a
        // false alarm, which the byte-wise path below settles).
        uint64_t odd = (((x - 0x20 * ones) & ~x) | x | (x + ones)) & highs;
        if (!odd) {
            __builtin_memcpy(to + i, &x, 8);
            continue;
        }
        for (uint16_t j = i; j < i + 8; j++) to[j] = from[j] >= 0x20 && from[j] < 0x7F ? from[j] : (uint8_t)' ';
    }
    for (; i < n; i++) to[i] = from[i] >= 0x20 && from[i] < 0x7F ? from[i] : (uint8_t)' ';
}

uint16_t printable_prefix(const uint8_t* from, uint16_t n, uint8_t avoid)
{
    return (uint16_t)printable_span(from, n, avoid);
}

// The two bytes of a word stay together: both into the buffer, or both onward.
Status write_word(uint16_t value)
{
    uint8_t first = s_cfg->word_order == SOK_WORD_LSB ? (uint8_t)value : (uint8_t)(value >> 8);
    uint8_t second = s_cfg->word_order == SOK_WORD_LSB ? (uint8_t)(value >> 8) : (uint8_t)value;
    if (collect_room(2)) {
        SmallOutputState* k = small_output_state();
        k->collect[k->collect_fill++] = first;
        k->collect[k->collect_fill++] = second;
        return ST_OK;
    }
    Status st = onward(first);
    return st ? st : onward(second);
}

void collect_begin(uint8_t* buffer)
{
    SmallOutputState* k = small_output_state();
    k->collect = buffer;
    k->collect_fill = 0;
    k->flags |= SOK_COLLECT;
}

uint16_t collect_end(void)
{
    SmallOutputState* k = small_output_state();
    k->flags &= (uint8_t)~SOK_COLLECT;
    return k->collect_fill;
}

void route_to_scratch(bool on)
{
    SmallOutputState* k = small_output_state();
    k->flags = on ? (uint8_t)(k->flags | SOK_SCRATCH) : (uint8_t)(k->flags & ~SOK_SCRATCH);
}

// A scratch file that cannot be made is a failed write: the notes it should hold are not lost silently.
Status scratch_put(uint8_t byte)
{
    SmallOutputState* k = small_output_state();
    if (!(k->flags & SOK_SCRATCH_OPEN)) {
        HostFile* f = nullptr;
        Status st = keep(svc()->open_file(&f, nullptr, FILE_WRITE));
        if (st) return st;
        k = small_output_state();
        k->scratch = f;
        k->flags |= SOK_SCRATCH_OPEN;
    }
    return keep(svc()->write_byte(k->scratch, byte));
}

// The end of the scratch file ends the copy; any other read failure is kept as the write status.
uint8_t scratch_get(void)
{
    SmallOutputState* k = small_output_state();
    uint8_t b = 0;
    Status st = status_low(svc()->read_byte(k->scratch, &b));
    if (st) {
        k->flags |= SOK_SCRATCH_END;
        if (st != ST_END_OF_INPUT) keep(st);
        return 0;
    }
    return b;
}

static void close_scratch(SmallOutputState* k)
{
    HostFile* f = k->scratch;
    k->scratch = nullptr;
    k->flags &= (uint8_t)~SOK_SCRATCH_OPEN;
    svc()->close_file(&f);
}

// The gathered bytes go out first, then the scratch file a block at a time: one read and one write
// of the engine per block. The end of the scratch file ends the copy; any other read failure is
// kept as the write status.
Status append_scratch(void)
{
    SmallOutputState* k = small_output_state();
    if (!(k->flags & SOK_SCRATCH_OPEN)) return output_status();
    Status st = keep(svc()->seek(k->scratch, 0, FILE_REWIND_TEMP));
    if (!st) st = flush_output();
    uint8_t piece[SOK_SCRATCH_PIECE];
    while (!st) {
        uint16_t got = 0;
        Status read = status_low(svc()->read_block(small_output_state()->scratch, piece, sizeof piece, &got));
        if (got > sizeof piece) got = sizeof piece;
        if (got) st = keep(svc()->write_block(s_cc->output, piece, got));
        if (read == ST_END_OF_INPUT || (!read && !got)) break;
        if (read) st = keep(read);
    }
    k = small_output_state();
    k->flags &= (uint8_t)~(SOK_SCRATCH_END | SOK_SCRATCH_OPEN);
    close_scratch(k);
    return output_status();
}

void toggle_suppress(void) { small_output_state()->flags ^= SOK_SUPPRESS; }

bool suppressing(void) { return (small_output_state()->flags & SOK_SUPPRESS) != 0; }

static bool opens_or_closes_region(uint8_t code, uint8_t sub_code)
{
    switch (code) {
    case TK_GROUP_HF:
        return sub_code == TK_HF_WATERMARK_A || sub_code == TK_HF_WATERMARK_B;
    case TK_GROUP_NOTE:
        return (s_cfg->skip_regions & SOK_SKIP_NOTES) != 0;
    case TK_GROUP_MISC:
        return sub_code == TK_MISC_COMMENT && (s_cfg->skip_regions & SOK_SKIP_COMMENT);
    case TK_GROUP_MARK:
        return sub_code == TK_MARK_CAPTION || sub_code == TK_MARK_HIDDEN;
    case TK_GROUP_GEN:
        return sub_code == TK_GEN_TOA_ENTRY && s_cc->token->data[0] != ' ';
    default:
        return false;
    }
}

bool skip_region_toggle(uint8_t code, uint8_t sub_code)
{
    if (opens_or_closes_region(code, sub_code)) toggle_suppress();
    return suppressing();
}

void put_ext_char(void)
{
    const ExtCharData* d = (const ExtCharData*)s_cc->token->data;
    if (s_cfg->put_char) s_cfg->put_char(d->number, d->set);
}

void put_alt_char(void)
{
    uint16_t ch = hyph_alt_char_shown(s_cc->token->data);
    if (ch && s_cfg->put_char) s_cfg->put_char(ext_char_number(ch), ext_char_set(ch));
}

void put_decimal(int32_t value)
{
    uint32_t v;
    uint8_t zero = '0';
    switch (s_cfg->decimal_form) {
    case SOK_DECIMAL_EBCDIC:
        if ((int16_t)value <= 0) return;
        v = (uint32_t)(int16_t)value;
        zero = 0xF0;
        break;
    case SOK_DECIMAL_16BIT:
        v = (uint16_t)value;
        if (v == 0) {
            put_byte('0');
            return;
        }
        break;
    default:
        v = (uint8_t)value;
        if (v == 0) return;
        break;
    }
    uint8_t digits[5];
    int n = 0;
    for (; v; v /= 10) digits[n++] = (uint8_t)(zero + v % 10);
    while (n) put_byte(digits[--n]);
}

void put_counted_string(const uint8_t* text)
{
    int8_t count = (int8_t)text[0];
    for (int i = 1; i <= count; i++) put_byte(text[i]);
}

Status finish_export(ConvControl* cc)
{
    if (cc->export_state && s_cc == cc) {
        flush_output();
        release_pending();
    }
    Status st = output_status();
    SmallOutputState* k = small_output_state();
    if (k->flags & SOK_SCRATCH_OPEN) close_scratch(k);
    cc->services->release(&cc->export_state);
    return st;
}
