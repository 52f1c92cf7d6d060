// amipro_import.cpp - Ami Pro import: entry point, input and emission, the header sections, the
// style sheet and the index of frames, tables and layouts.
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "amipro_import.h"
#include "buffered_reader.h"
#include "cpu_wide.h"
#include "kit_memory.h"
#include "loss_report.h"
#include "refusal.h"
#include "token_records.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define AMI_WIDE 1
static const bool s_wide = cpu_has_wide_compares();  // decided once, when the library is loaded
#endif

AmiReader ami;

BufferedReader ami_in;

// ---- input --------------------------------------------------------------------------------------

void ami_fail(uint16_t status)
{
    if (status != ST_OK && ami.st->status == ST_OK) ami.st->status = status;
}

uint8_t ami_get_slow(void)
{
    uint8_t b = 0;
    if (!ami_ok()) return 0;
    Status s = br_get(&ami_in, &b);
    if (status_low(s) != ST_OK) {
        ami_fail(status_low(s));
        return 0;
    }
    return b;
}

void ami_unget_slow(void)
{
    uint8_t b;
    br_unget(&ami_in, &b);
    if (ami.st->status == ST_END_OF_INPUT) ami.st->status = ST_OK;  // the read that met the end is undone
}

uint32_t ami_tell(void)
{
    return br_tell(&ami_in);
}

void ami_resync(void) { br_resync(&ami_in); }

void ami_seek(uint32_t position)
{
    uint32_t length = ami.sv->file_length(ami.cc->input);
    if (position > length) position = length;
    br_seek(&ami_in, position);
}

// True when the next line starts a section (its first byte is '['); nothing is taken from the
// input. False too where the input ends (ami_ok then says so).
bool ami_section_ahead(void)
{
    uint32_t at = ami_tell();
    uint8_t first = ami_get();
    if (!ami_ok()) return false;
    ami_unget();
    if (first != '[') return false;
    ami_seek(at);
    return true;
}

// A decimal number with an optional sign; leading bytes below '!' are skipped, a ',' or blank after
// it is taken, other bytes are left.
int32_t ami_read_number(void)
{
    // A number that ends inside the read block is read there.
    const uint8_t* p;
    uint16_t avail = br_peek(&ami_in, &p);
    if (avail && ami_ok()) {
        uint16_t j = 0;
        while (j < avail && j < 1024 && p[j] < '!') ++j;
        if (j < avail && j < 1024) {
            bool negative = p[j] == '-';
            if (p[j] == '-' || p[j] == '+') ++j;
            int32_t v = 0;
            for (int digits = 0; j < avail && p[j] >= '0' && p[j] <= '9'; ++digits, ++j)
                if (digits < 9) v = v * 10 + (p[j] - '0');
            if (j < avail) {
                ami_in.phantom = false;
                br_take(&ami_in, (uint16_t)(p[j] == ',' || p[j] == ' ' ? j + 1 : j));
                return negative ? -v : v;
            }
        }
    }
    uint8_t b = 0;
    for (int i = 0; i < 1024 && ami_ok(); ++i) {
        b = ami_get();
        if (b >= '!') break;
    }
    if (!ami_ok()) return 0;
    bool negative = false;
    if (b == '-' || b == '+') {
        negative = b == '-';
        b = ami_get();
    }
    int32_t v = 0;
    for (int digits = 0; ami_ok() && b >= '0' && b <= '9'; ++digits) {
        if (digits < 9) v = v * 10 + (b - '0');
        b = ami_get();
    }
    if (!ami_ok()) return negative ? -v : v;
    if (b != ',' && b != ' ') ami_unget();
    return negative ? -v : v;
}

// The rest of a line without its leading tabs and its CR LF; at most max bytes are kept. The bytes
// already in the read block are scanned there; a refill goes through ami_get.
uint16_t ami_read_line(char* out, uint16_t max)
{
    uint16_t n = 0;
    bool leading = true;
    while (ami_ok()) {
        const uint8_t* p;
        uint16_t avail = br_peek(&ami_in, &p);
        if (avail) {
            const uint8_t* nl = (const uint8_t*)memchr(p, '\n', avail);
            uint16_t end = nl ? (uint16_t)(nl - p) : avail, j = 0;
            if (leading) {  // tabs and CRs before the first other byte
                while (j < end && (p[j] == '\t' || p[j] == '\r')) ++j;
                if (j < end) leading = false;
            }
            while (j < end) {  // the rest in pieces between CRs
                const uint8_t* cr = (const uint8_t*)memchr(p + j, '\r', (size_t)(end - j));
                uint16_t piece = cr ? (uint16_t)(cr - (p + j)) : (uint16_t)(end - j);
                uint16_t kept = piece < (uint16_t)(max - n) ? piece : (uint16_t)(max - n);
                memcpy(out + n, p + j, kept);
                n = (uint16_t)(n + kept);
                j = (uint16_t)(j + piece + (cr ? 1 : 0));
            }
            ami_in.phantom = false;
            if (nl) {
                br_take(&ami_in, (uint16_t)(end + 1));
                break;
            }
            br_take(&ami_in, avail);
            continue;
        }
        uint8_t b = ami_get();
        if (!ami_ok() || b == '\n') break;
        if (b == '\r' || (leading && b == '\t')) continue;
        leading = false;
        if (n < max) out[n++] = (char)b;
    }
    out[n] = 0;
    if (ami.st->status == ST_END_OF_INPUT && n) ami.st->status = ST_OK;
    return n;
}

// Moves to the next line that starts with '[' and reads its name, lower-cased; false at the end.
// The lines in the read block are passed over there, a line end at a time.
bool ami_next_section(char* name)
{
    uint8_t prev = '\n';
    while (ami_ok()) {
        const uint8_t* p;
        uint16_t avail = br_peek(&ami_in, &p);
        if (avail && !(prev == '\n' && p[0] == '[')) {
            // The first '[' after a line end within the block, if any: the bytes before it go.
            uint16_t j = 0;
            for (;;) {
                const uint8_t* nl = (const uint8_t*)memchr(p + j, '\n', (size_t)(avail - j));
                if (!nl) {
                    j = avail;
                    break;
                }
                j = (uint16_t)(nl - p + 1);
                if (j < avail && p[j] == '[') break;
                if (j == avail) break;
            }
            prev = p[j - 1];
            ami_in.phantom = false;
            br_take(&ami_in, j);
            continue;
        }
        uint8_t b = ami_get();
        if (!ami_ok()) return false;
        if (b == '[' && prev == '\n') {
            uint16_t n = 0;
            for (int i = 0; i < 256 && ami_ok(); ++i) {
                b = ami_get();
                if (b == ']' || b == '\n') break;
                if (b >= 'A' && b <= 'Z') b = (uint8_t)(b - 'A' + 'a');
                if (n < AMI_SECTION_NAME_MAX) name[n++] = (char)b;
            }
            name[n] = 0;
            if (b != '\n') {
                char rest[8];
                ami_read_line(rest, 0);
            }
            return ami_ok() || ami.st->status == ST_END_OF_INPUT;
        }
        prev = b;
    }
    return false;
}

bool ami_skip_plain_line(void)
{
    const uint8_t* p;
    uint16_t avail = br_peek(&ami_in, &p);
    if (!avail || !ami_ok()) return false;
    const uint8_t* nl = (const uint8_t*)memchr(p, '\n', avail);
    if (!nl) return false;
    const uint8_t* q = p;
    while (q < nl && (*q == '\t' || *q == '\r')) ++q;
    if (q < nl && *q == '[') return false;
    ami_in.phantom = false;
    br_take(&ami_in, (uint16_t)(nl - p + 1));
    return true;
}

// Finds the line "[name]" (indented or not) before the next section that starts a line; the input
// is then after it. Otherwise the input is left at that section and false returned.
bool ami_find_subsection(const char* name, uint32_t)
{
    char* line = ami.st->line;
    for (int guard = 0; guard < 20000 && ami_ok(); ++guard) {
        if (ami_skip_plain_line()) continue;
        uint32_t at = ami_tell();
        uint8_t first = ami_get();
        if (!ami_ok()) return false;
        ami_unget();
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] == '[') {
            const char* p = line + 1;
            size_t k = strlen(name);
            if (strncmp(p, name, k) == 0 && p[k] == ']') return true;
            if (first == '[') {
                ami_seek(at);
                return false;
            }
        }
    }
    return false;
}

// ---- token data and emission ----------------------------------------------------------------------

// The token data for a record: whatever is written there, the next record clears the whole buffer.
uint8_t* ami_data(void)
{
    ami.st->data_dirty = 1;
    return ami.tk->data;
}

uint8_t* ami_record(uint16_t size)
{
    AmiImportState* st = ami.st;
    if (size > st->data_extent) st->data_extent = size;
    return ami.tk->data;
}

void ami_set16(uint16_t offset, uint16_t value)
{
    if (offset + 1 >= TOKEN_BUFFER_SIZE) return;
    ami_record((uint16_t)(offset + 2));
    ami.tk->data[offset] = (uint8_t)value;
    ami.tk->data[offset + 1] = (uint8_t)(value >> 8);
}

// Sends the token and clears what it may have put in the data: a text run its own bytes, a font
// record the record, another token the whole buffer unless nothing but records of known size
// (ami_record) was written since it was last cleared whole (only their bytes, or its first `own`
// bytes, then).
static void emit_clearing(uint8_t code, uint8_t sub, uint16_t length, uint16_t own)
{
    AmiImportState* st = ami.st;
    if (st->status != ST_OK && st->status != ST_END_OF_INPUT) return;
    ami.tk->code = code;
    ami.tk->sub_code = sub;
    ami.tk->length = length;
    Status s = ami.sv->put_token(ami.cc);
    st = ami.st;
    uint16_t used = code == TK_TEXT                                  ? length
                    : code == TK_GROUP_FONT && sub == TK_FONT_CHANGE ? (uint16_t)sizeof(FontDescriptor)
                    : st->data_dirty || st->pending                  ? (uint16_t)TOKEN_BUFFER_SIZE
                    : own > st->data_extent                          ? own
                                                                     : st->data_extent;
    if (used) kit_clear(ami.tk->data, used);  // directly, not through the service: every token comes here
    if (used == TOKEN_BUFFER_SIZE) st->data_dirty = 0;
    if (used >= st->data_extent) st->data_extent = 0;
    ami.tk->length = 0;
    if (status_low(s) != ST_OK) st->status = status_low(s);
}

void ami_emit(uint8_t code, uint8_t sub, uint16_t length) { emit_clearing(code, sub, length, 0); }

void ami_emit_byte(uint8_t code, uint8_t sub, uint8_t value)
{
    ami.tk->data[0] = value;  // the one byte of the record, cleared after it
    emit_clearing(code, sub, 0, 1);
}

void ami_flush_text(void)
{
    uint16_t n = ami.st->pending;
    if (!n) return;
    ami.st->pending = 0;
    ami_emit(TK_TEXT, 0, n);
}

void ami_append(uint8_t b)
{
    if (ami.st->pending >= TK_TEXT_MAX) ami_flush_text();
    if (ami.st->pending >= TK_TEXT_MAX) return;
    ami.tk->data[ami.st->pending++] = b;
}

// The number of bytes at the start of p[0..n) that plain holds. Where plain is the printable ASCII but
// for the hyphen, the code brackets, '[' and '@' (ascii), sixteen at a time with the vector compares.
static uint16_t plain_prefix(const uint8_t* plain, bool ascii, const uint8_t* p, uint16_t n)
{
    uint16_t k = 0;
#if defined(__SSE2__)
    if (ascii) {
        const __m128i below = _mm_set1_epi8(0x20), tilde = _mm_set1_epi8(0x7E), hy = _mm_set1_epi8('-');
        const __m128i two = _mm_set1_epi8(2), gt = _mm_set1_epi8('>'), sq = _mm_set1_epi8('['), at = _mm_set1_epi8('@');
        while (k + 16 <= n) {
            __m128i x = _mm_loadu_si128((const __m128i*)(p + k));
            // Signed: bytes from 0x80 up are below 0x20 too; 0x7F is above '~'. '<' and '>' are the two
            // bytes x with x | 2 == '>'.
            __m128i range = _mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, tilde));
            __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, hy), _mm_cmpeq_epi8(_mm_or_si128(x, two), gt)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, sq), _mm_cmpeq_epi8(x, at)));
            __m128i hit = _mm_or_si128(range, marks);
            unsigned mask = (unsigned)_mm_movemask_epi8(hit);
            if (mask) return (uint16_t)(k + __builtin_ctz(mask));
            k = (uint16_t)(k + 16);
        }
    }
#else
    (void)ascii;
#endif
    while (k < n && plain[p[k]]) k++;
    return k;
}

#if defined(AMI_WIDE)
// The lanes of the thirty-two bytes in x that end a plain ASCII run, as in the sixteen-byte test above.
__attribute__((target("avx2"))) static inline unsigned unplain_lanes_wide(__m256i x)
{
    const __m256i below = _mm256_set1_epi8(0x20), tilde = _mm256_set1_epi8(0x7E), hy = _mm256_set1_epi8('-');
    const __m256i two = _mm256_set1_epi8(2), gt = _mm256_set1_epi8('>'), sq = _mm256_set1_epi8('['),
                  at = _mm256_set1_epi8('@');
    __m256i range = _mm256_or_si256(_mm256_cmpgt_epi8(below, x), _mm256_cmpgt_epi8(x, tilde));
    __m256i marks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, hy), _mm256_cmpeq_epi8(_mm256_or_si256(x, two), gt)),
                                    _mm256_or_si256(_mm256_cmpeq_epi8(x, sq), _mm256_cmpeq_epi8(x, at)));
    return (unsigned)_mm256_movemask_epi8(_mm256_or_si256(range, marks));
}

// Thirty-two bytes of ones, then thirty-two of zeros: the 32 bytes from 32 - t keep the first t lanes.
alignas(32) static const uint8_t k_keep_lanes[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// The plain ASCII run at the start of p[0..n), n >= 32, copied to `to` as it is tested, thirty-two
// bytes at a time; past the run, to[0..n) gets zeros only (the token data is clear there). The last
// thirty-two bytes are tested together, those before k being known plain.
__attribute__((target("avx2"))) static uint16_t plain_copy_wide(const uint8_t* p, uint16_t n, uint8_t* to)
{
    uint16_t k = 0;
    while (k + 32 <= n) {
        __m256i x = _mm256_loadu_si256((const __m256i*)(p + k));
        unsigned mask = unplain_lanes_wide(x);
        if (mask) {
            unsigned t = (unsigned)__builtin_ctz(mask);
            __m256i keep = _mm256_loadu_si256((const __m256i*)(k_keep_lanes + 32 - t));
            _mm256_storeu_si256((__m256i*)(to + k), _mm256_and_si256(x, keep));
            return (uint16_t)(k + t);
        }
        _mm256_storeu_si256((__m256i*)(to + k), x);
        k = (uint16_t)(k + 32);
    }
    if (k == n) return n;
    __m256i x = _mm256_loadu_si256((const __m256i*)(p + n - 32));
    unsigned mask = unplain_lanes_wide(x) >> (32 - (n - k));
    if (!mask) {
        _mm256_storeu_si256((__m256i*)(to + n - 32), x);
        return n;
    }
    uint16_t t = (uint16_t)__builtin_ctz(mask);
    memcpy(to + k, p + k, t);
    return (uint16_t)(k + t);
}
#endif

void ami_append_run(const uint8_t* plain, bool ascii)
{
    AmiImportState* st = ami.st;
    if (!ami_ok() || st->pending >= TK_TEXT_MAX) return;
    const uint8_t* p;
    uint16_t limit = br_peek(&ami_in, &p);
    uint16_t room = (uint16_t)(TK_TEXT_MAX - st->pending);
    if (limit > room) limit = room;
    uint16_t n;
#if defined(AMI_WIDE)
    if (ascii && limit >= 32 && s_wide) {  // tested and copied in one pass, straight into the run
        n = plain_copy_wide(p, limit, ami.tk->data + st->pending);
        st->pending = (uint16_t)(st->pending + n);
        br_take(&ami_in, n);
        return;
    }
#endif
    n = plain_prefix(plain, ascii, p, limit);
    memcpy(ami.tk->data + st->pending, p, n);
    st->pending = (uint16_t)(st->pending + n);
    br_take(&ami_in, n);
}

// ---- header sections ------------------------------------------------------------------------------

static void note_options(void)
{
    AmiImportState* st = ami.st;
    int32_t f = ami_read_number();
    int32_t n = ami_read_number();
    static const uint8_t MARK[7] = {0xC3, 0x05, 0xC3, 0x8D, 0xC4, 0x05, 0xC4};
    uint8_t* d = ami_data();
    bool endnotes = (f & 0x01) != 0;
    if (endnotes) st->mode |= AMM_ENDNOTES;
    if (endnotes || f != 7) {
        ami_set16(0, 256);
        ami_set16(2, endnotes ? 200 : 0);
        ami_set16(4, 600);
        d[6] = (uint8_t)(((f & 0x02) ? 0x1C : 0x18) + ((f & 0x04) ? 0x20 : 0x40));
        memcpy(d + 18, MARK, sizeof MARK);
        memset(d + 38, ' ', 4);
        memcpy(d + 42, MARK, sizeof MARK);
        ami_emit(TK_GROUP_DEF, endnotes ? TK_DEF_ENDNOTE_OPTS : TK_DEF_FOOTNOTE_OPTS, 80);
    }
    if (n > 1) {
        ami_set16(0, (uint16_t)(n - 1));
        ami_emit(TK_GROUP_SET, TK_SET_FOOTNOTE_NUMBER, 0);
    }
}

static void document_options(void)
{
    int32_t v = ami_read_number();
    int32_t flags = ami_read_number();
    if (v != 7) {
        ami_data()[0] = (uint8_t)((uint32_t)v * 4u);
        ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_HYPH_ZONE, 0);
    }
    if (flags & 0x02) ami_emit(TK_WIDOW_ORPHAN_ON, 0, 0);
    if (flags & 0x01) ami_emit_byte(TK_GROUP_MISC, TK_MISC_KERNING, 1);
}

static void summary(void)
{
    char* line = ami.st->line;
    uint16_t n = ami_read_line(line, 160);
    if (!n) return;
    SummaryRecord* r = (SummaryRecord*)ami_data();
    memcpy(r->subject, line, n);
    ami_emit(TK_GROUP_DOC, TK_DOC_SUMMARY, 276);
}

static void language(void)
{
    int32_t n = ami_read_number();
    if (n < 2) return;
    for (const AmiLanguage& l : AMI_LANGUAGES)
        if (l.number == n) {
            ami_data()[0] = (uint8_t)l.code[0];
            ami_data()[1] = (uint8_t)l.code[1];
            ami_emit(TK_GROUP_SET, TK_SET_LANGUAGE, 0);
        }
}

static void line_numbering(void)
{
    int32_t f = ami_read_number();
    if (!(f & 0x01)) return;
    uint8_t flags = (uint8_t)(0x80 | ((f & 0x10) ? 0x20 : 0));
    if (f & 0x02) flags |= 1;
    else if (f & 0x04) flags |= 2;
    else if (f & 0x08) flags |= 5;
    else if (f & 0x20) flags |= (uint8_t)(ami_read_number() & LINENUM_INTERVAL_MASK);
    ami_data()[0] = flags;
    ami_set16(1, 900);
    ami_set16(3, 1);
    ami_emit(TK_GROUP_SET, TK_SET_LINE_NUMBERING, 0);
}

static void charset(void)
{
    AmiImportState* st = ami.st;
    ami_read_number();
    char* line = st->line;
    ami_read_line(line, AMI_LINE_MAX);
    int16_t page = 0;
    if (strcmp(line, "SHIFTJIS (Windows)") == 0) page = 932;
    else if (strcmp(line, "CHINESEBIG5 (Windows)") == 0) page = 938;
    if (!page) return;
    ami.sv->set_code_page(ami.cc, page, SIDE_IMPORT);
    st->code_page = (uint16_t)page;
    st->code_page_set = 1;
}

static void master_documents(void)
{
    int32_t count = ami_read_number();
    char rest[4];
    ami_read_line(rest, 0);
    for (int32_t i = 0; i < count && i < 64 && ami_ok(); ++i) {
        uint8_t* d = ami_data();
        uint16_t n = ami_read_line((char*)d + 1, 79);
        d[0] = 1;
        ami_emit(TK_GROUP_GEN, TK_GEN_SUBDOC, (uint16_t)(n + 1));
    }
}

// ---- style sheet ----------------------------------------------------------------------------------

static void copy_name(char* out, const char* in, uint16_t max, char stop)
{
    uint16_t n = 0;
    while (in[n] && in[n] != stop && n < max) {
        out[n] = in[n];
        ++n;
    }
    while (n && out[n - 1] == ' ') --n;
    out[n] = 0;
}

// The bullet line of a style's numbering sub-section: the bullet character or the text before a number, the escape that
// gives the bullet code, then the text after it.
static void bullet_line(AmiStyle* s, const char* line)
{
    const char* code = strchr(line, '<');
    if (!code || !code[1] || !code[2]) return;
    uint8_t kind = (uint8_t)code[1], c = (uint8_t)code[2];
    int32_t v = kind == '*' ? c - 32 : kind == '/' ? c + 64 : kind == '\\' ? c + 128 : -1;
    if (v < 0) return;
    s->bullet = (int16_t)v;
    s->bullet_prefix = code > line ? (uint8_t)code[-1] : (uint8_t)' ';
    const char* close = strchr(code + 3, '>');
    s->bullet_suffix = close && close[1] ? (uint8_t)close[1] : (uint8_t)' ';
}

// A numbered style's level in the numbering template; true when the template changed.
bool ami_numbering_update(const AmiStyle* s)
{
    char style = ami_number_style(s->bullet);
    int32_t level = s->outline > 0 ? s->outline : 1;
    if (!style || level > 8) return false;
    char* t = ami.st->numbering + 3 * (level - 1);
    char want[3] = {(char)s->bullet_prefix, style, (char)s->bullet_suffix};
    if (!memcmp(t, want, 3)) return false;
    memcpy(t, want, 3);
    return true;
}

void ami_emit_numbering(void)
{
    ami_flush_text();
    NumberingDefinition* d = (NumberingDefinition*)ami_data();
    for (int i = 0; i < 24; ++i) d->level_chars[i] = (uint8_t)ami.st->numbering[i];
    ami_emit(TK_GROUP_DEF, TK_DEF_PARANUM, sizeof *d);
}

// A "[tag]" section: the style name, then sub-sections of values, one a line.
static void read_style(void)
{
    AmiImportState* st = ami.st;
    AmiStyle scratch;
    bool room = ami_grow((void**)&st->styles, &st->style_capacity, st->style_count, sizeof(AmiStyle));
    AmiStyle* s = room ? &st->styles[st->style_count] : &scratch;
    memset(s, 0, sizeof *s);
    s->size = 240;
    s->align = AMI_ALIGN_LEFT;
    s->breaks = 4;
    s->percent = 100;
    s->bullet = -1;
    char* line = st->line;
    char sub[8] = "";
    int index = 0;
    for (int guard = 0; guard < 2000 && ami_ok(); ++guard) {
        if (ami_section_ahead() || !ami_ok()) break;  // the next section, or the end
        ami_read_line(line, AMI_LINE_MAX);
        if (line[0] == '[') {
            copy_name(sub, line + 1, 6, ']');
            index = 0;
            continue;
        }
        int32_t v = 0;
        {
            const char* p = line;
            bool neg = *p == '-';
            if (neg) ++p;
            while (*p >= '0' && *p <= '9' && v < 100000000) v = v * 10 + (*p++ - '0');
            if (neg) v = -v;
        }
        if (!sub[0]) {
            if (index == 0) copy_name(s->name, line, AMI_STYLE_NAME_MAX, 0);
        } else if (!strcmp(sub, "fnt")) {
            if (index == 0) copy_name(s->face, line, AMI_FACE_NAME_MAX, '(');
            else if (index == 1) s->size = v;
            else if (index == 2) s->colour = v;
            else if (index == 3) s->attrs = v;
        } else if (!strcmp(sub, "algn")) {
            if (index == 0) s->align = v;
            else if (index >= 2 && index <= 4) s->indent[index - 2] = v;
        } else if (!strcmp(sub, "spc")) {
            if (index == 0) s->spacing_type = v;
            else if (index == 1) s->spacing_value = v;
            else if (index == 3) s->above = v;
            else if (index == 4) s->below = v;
            else if (index == 6) s->percent = v;
        } else if (!strcmp(sub, "brk")) {
            if (index == 0) s->breaks = v;
        } else if (!strcmp(sub, "line")) {
            if (index == 0) s->rule_flags = v;
            else if (index == 5) s->rule_width = v;
        } else if (!strcmp(sub, AMI_STYLE_NUMBERING)) {
            if (index == 1) s->outline = v;
            else if (index == 2) bullet_line(s, line);
        }
        ++index;
    }
    if (s != &scratch && s->name[0]) st->style_count++;
}

// ---- index of frames and layouts ------------------------------------------------------------------

// The frame's record goes to the numbered stream at the next running number, by which the body
// anchors it; 0xFFFE (unanchored) when the numbers are used up. A frame without a number goes to
// the other stream, unless it is a table (a table is read only where it is anchored).
static void index_frame(void)
{
    AmiImportState* st = ami.st;
    uint32_t at = ami_tell();
    ami_read_number();
    uint32_t flags = (uint32_t)ami_read_number();
    AmiFrame f = {};
    f.position = at;
    f.number = 0xFFFE;
    if ((flags & AMI_FRAME_TABLE) && !(flags & AMI_FRAME_NOT_TABLE)) {
        f.table = 1;
    } else {
        f.kind = (flags & AMI_FRAME_PICTURE) ? 2 : (flags & AMI_FRAME_TEXT) ? 1 : 0;
        if (flags & AMI_FRAME_ANCHORED) f.kind = (uint8_t)(f.kind + 8);
    }
    if ((f.table || (f.kind & 8)) && st->running_number < 0xFFFE) {
        f.number = st->running_number;
        if (ami_frame_put(&st->numbered_frames, f.number, &f)) {
            st->running_number++;
            return;
        }
        f.number = 0xFFFE;
    }
    if (f.table) return;
    if (ami_frame_put(&st->other_frames, st->other_count, &f)) st->other_count++;
}

static void index_layout(void)
{
    AmiImportState* st = ami.st;
    uint32_t at = ami_tell();
    char* line = st->line;
    ami_read_line(line, AMI_LINE_MAX);
    if (!ami_grow((void**)&st->layouts, &st->layout_capacity, st->layout_count, sizeof(AmiLayout))) return;
    AmiLayout* l = &st->layouts[st->layout_count++];
    if (!strcmp(line, "Standard")) strcpy(l->name, "0");
    else copy_name(l->name, line, AMI_STYLE_NAME_MAX, 0);
    l->position = at;
}

// The style sheet as style definitions, for an export side that takes them: each style's font
// and attributes between its opening and its second part.
static void emit_style_definitions(void)
{
    AmiImportState* st = ami.st;
    if (!(ami.cc->export_driver->driver_flags & DRV_STYLES)) return;
    for (uint32_t i = 0; i < st->style_count && ami_ok(); ++i) {
        const AmiStyle* s = &st->styles[i];
        StyleDefinition* d = (StyleDefinition*)ami_data();
        memcpy(d->name, s->name, sizeof s->name);
        d->type = 1;
        d->number = (uint8_t)(i + 1);
        ami_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
        if (s->face[0]) {
            FontDescriptor* f = (FontDescriptor*)ami_data();
            memcpy(f->face_name, s->face, sizeof s->face);
            int32_t size = s->size > 0 && s->size <= 32000 ? s->size : 240;
            f->point_size = (uint16_t)((size / 2) * 5);
            f->flags = FONT_FACE_VALID;
            ami.sv->resolve_font(f);
            ami_emit(TK_GROUP_FONT, TK_FONT_CHANGE, 300);
        }
        uint8_t on[ATTR_COUNT] = {0};
        for (const AmiStyleAttr& a : AMI_STYLE_ATTRS)
            if ((s->attrs & a.flag) && !on[a.attr]) {
                on[a.attr] = 1;
                ami_emit_byte(TK_ATTR_ON, 0, a.attr);
            }
        ami_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
        d = (StyleDefinition*)ami_data();
        d->number = (uint8_t)(i + 1);
        ami_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    }
}

// ---- the document -----------------------------------------------------------------------------------

static void bind(ConvControl* cc)
{
    ami.cc = cc;
    ami.tk = cc->token;
    ami.sv = cc->services;
    ami.st = (AmiImportState*)cc->import_state;
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    AmiImportState* st = ami.st;
    Status opened = br_open(&ami_in, cc->services, cc->input);
    if (status_low(opened) != ST_OK) return opened;
    char name[AMI_SECTION_NAME_MAX + 1] = "";
    ami_emit(TK_GROUP_DOC, TK_DOC_START, 0);
    bool ver = ami_next_section(name) && strcmp(name, "ver") == 0;
    if (!ver || ami_read_number() != AMI_VERSION) {
        if (st->status == ST_OK || st->status == ST_END_OF_INPUT) {
            const char* why = ami_in.length == 0 ? "the file is empty"
                              : !ver ? "it does not open with the [ver] section of an Ami Pro document"
                              : st->status == ST_END_OF_INPUT ? "it ends inside its [ver] section"
                                                              : "its [ver] section names a version other than 4";
            st->status = refuse(cc, ST_BAD_FORMAT, why);
        }
        return st->status;
    }
    bool have = ami_next_section(name);
    for (; have && ami_ok(); have = ami_next_section(name)) {  // the header sections
        if (!strncmp(name, "ch", 2)) charset();
        else if (!strncmp(name, "fo", 2)) note_options();
        else if (!strncmp(name, "toc", 3)) {
            for (int i = 0; i < 3; ++i) {
                ami_read_line(st->line, AMI_LINE_MAX);
                copy_name(st->toc_names[i], st->line, AMI_STYLE_NAME_MAX, 0);
            }
        } else if (!strncmp(name, "do", 2)) document_options();
        else if (!strncmp(name, "de", 2)) summary();
        else if (!strncmp(name, "lan", 3)) language();
        else if (!strncmp(name, "ln", 2)) line_numbering();
        else if (!strncmp(name, "ma", 2)) master_documents();
        else if (!strncmp(name, "ta", 2) || !strncmp(name, "fr", 2) || !strncmp(name, "lay", 3) ||
                 !strncmp(name, "ed", 2))
            break;
        else if (name[0] == 'e') {
            ami_fail(ST_PROTECTED);
            return st->status;
        }
    }
    char first_layout[AMI_STYLE_NAME_MAX + 1] = "";
    bool layout_named = false;
    for (; have && ami_ok(); have = ami_next_section(name)) {  // styles, frames, layouts
        if (!strcmp(name, "tag")) read_style();
        else if (!strcmp(name, "frm")) index_frame();
        else if (!strcmp(name, "lay")) index_layout();
        else if (!strcmp(name, "l1")) {
            ami_read_line(st->line, AMI_LINE_MAX);
            copy_name(first_layout, st->line, AMI_STYLE_NAME_MAX, 0);
            layout_named = true;
        } else if (!strcmp(name, "edoc")) break;
    }
    if (!ami_ok()) return st->status;
    if (!have) return ST_END_OF_INPUT;
    emit_style_definitions();
    for (uint32_t i = 0; i < st->style_count; ++i) ami_numbering_update(&st->styles[i]);
    if (memcmp(st->numbering, AMI_NUMBERING_DEFAULT, 24)) ami_emit_numbering();
    if (layout_named) {
        uint32_t body = ami_tell();
        ami_apply_layout(first_layout);
        ami_seek(body);
    }
    ami_read_body(true);
    ami_flush_text();
    // The body ends with '>': a file that ends before it was cut short (the text read is kept).
    if (st->status == ST_END_OF_INPUT) report_loss(ami.cc, ST_BAD_FORMAT, 1, "the input ends inside the body");
    if (st->mode & AMM_COLUMNS) ami_emit(TK_COLUMNS_OFF, 0, 0);
    if (st->status == ST_OK || st->status == ST_END_OF_INPUT) {
        uint16_t keep = st->status;
        st->status = ST_OK;
        ami_emit_unanchored_frames();
        if (st->status == ST_OK) st->status = keep;
    }
    return st->status;
}

bool ami_frame_get(HostFile* store, uint32_t index, AmiFrame* f)
{
    uint16_t got = 0;
    if (!store || index > 0x00FFFFFFu) return false;
    if (status_low(ami.sv->seek(store, index * (uint32_t)sizeof *f, FILE_READ)) != ST_OK) return false;
    if (status_low(ami.sv->read_block(store, f, sizeof *f, &got)) != ST_OK) return false;
    return got == sizeof *f;
}

// A stream that cannot be opened or written fails the import with the engine's status: the frames
// it would hold would be lost.
bool ami_frame_put(HostFile** store, uint32_t index, const AmiFrame* f)
{
    if (index > 0x00FFFFFFu) return false;
    uint16_t st = ST_OK;
    if (!*store && (st = status_low(ami.sv->open_file(store, nullptr, FILE_WRITE))) != ST_OK) {
        *store = nullptr;
    } else if ((st = status_low(ami.sv->seek(*store, index * (uint32_t)sizeof *f, FILE_WRITE))) == ST_OK) {
        st = status_low(ami.sv->write_block(*store, f, sizeof *f));
    }
    if (st != ST_OK) ami_fail(st);
    return st == ST_OK;
}

bool ami_grow(void** list, uint32_t* capacity, uint32_t count, uint32_t node_size)
{
    if (count < *capacity) return true;
    uint32_t more = *capacity ? *capacity * 2 : 16;
    if (more > 0x00FFFFFFu / node_size) return false;
    void* block = nullptr;
    if (status_low(ami.sv->allocate(&block, more * node_size)) != ST_OK) return false;
    if (*list) {
        memcpy(block, *list, (size_t)count * node_size);
        ami.sv->release(list);
    }
    *list = block;
    *capacity = more;
    return true;
}

static Status finish_import(ConvControl* cc)
{
    bind(cc);
    br_close(&ami_in);
    AmiImportState* st = ami.st;
    if (st->code_page_set) cc->services->set_code_page(cc, (int16_t)st->saved_code_page, SIDE_IMPORT);
    void* lists[3] = {st->styles, st->layouts, st->cells};
    for (void* list : lists)
        if (list) cc->services->release(&list);
    if (st->numbered_frames) cc->services->close_file(&st->numbered_frames);
    if (st->other_frames) cc->services->close_file(&st->other_frames);
    void* block = cc->import_state;
    cc->services->release(&block);
    cc->import_state = nullptr;
    return ST_OK;
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    void* block = nullptr;
    Status s = cc->services->allocate(&block, sizeof(AmiImportState));
    if (status_low(s) != ST_OK) return s;
    cc->import_state = block;
    ami_body_reset();
    bind(cc);
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish_import;
    AmiImportState* st = ami.st;
    st->saved_code_page = cc->import_driver->code_page;
    st->code_page = cc->import_driver->code_page;
    st->data_dirty = 1;  // the token data is cleared whole before it is taken to be clear
    st->page_height = 13200;
    st->page_width = 10200;
    st->margin_left = st->margin_right = st->margin_top = st->margin_bottom = 1200;
    st->size = 240;
    st->align = AMI_ALIGN_JUSTIFY;
    st->spacing = SPACING_SINGLE;
    st->percent = 100;
    memcpy(st->numbering, AMI_NUMBERING_DEFAULT, 24);
    st->para_start = 1;
    return ST_OK;
}
