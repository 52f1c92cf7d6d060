// small_input_kit.cpp - byte, word and block-relative readers over the input, and the put wrapper,
// text-run builder, attribute and page-format emitters of the small import filters.
#include <string.h>

#include "small_input_kit.h"

#include "inline_hints.h"
#include "kit_memory.h"
#include "token_records.h"
#include "tokens.h"

// The running conversion and the member's settings; replaced at every entry of the filter.
static ConvControl* s_cc;
static const SmallInputConfig* s_cfg;

enum : uint16_t { LINK_BYTES = 2 };  // leading bytes of every block in block mode

void small_input_bind(ConvControl* cc, const SmallInputConfig* config)
{
    s_cc = cc;
    s_cfg = config;
}

// Read afresh each time: a nested conversion during a put may have moved the state block.
SmallInputState* small_input_state(void)
{
    return (SmallInputState*)((uint8_t*)s_cc->import_state + s_cfg->state_offset);
}

void small_input_init(void) { small_input_state()->clear_size = s_cfg->clear_size; }

static HostServices* svc(void) { return s_cc->services; }

// A failed put stays the kit's status: later reads must not turn it back into success.
static void keep_read_status(Status st)
{
    SmallInputState* k = small_input_state();
    if (k->put_status) return;
    k->read_status = status_low(st);
}

// ---- the buffered form ------------------------------------------------------------------------

static bool buffered(void) { return (s_cfg->flags & SIK_BUFFERED) != 0; }

enum : uint16_t {
    BLOCK_MASK = HOST_BLOCK_SIZE - 1,
    NO_BUFFER = 24,  // the engine's status for an allocation it refused
};

// Takes the engine's read position once, at the first read: where the member left the file.
static bool buffer_open(void)
{
    SmallInputState* k = small_input_state();
    if (k->buffer_flags & SIB_OPEN) return true;
    void* block = nullptr;
    Status st = status_low(svc()->allocate(&block, SIK_BUFFER_SIZE));
    k = small_input_state();
    if (st || !block) {
        keep_read_status(st ? st : (Status)NO_BUFFER);
        return false;
    }
    uint32_t pos = 0;
    svc()->tell(s_cc->input, &pos, FILE_READ);
    k->buffer = (uint8_t*)block;
    k->buffer_start = pos;
    k->position = pos;
    k->buffer_fill = 0;
    k->buffer_flags = SIB_OPEN;
    if (pos && !(pos & BLOCK_MASK) && s_cc->input->block_index == 0) k->buffer_flags |= SIB_SEEK_FORM;
    return true;
}

// Loads the buffer from position from; 0 when the engine gives nothing there, with *st its status.
static uint16_t buffer_load(uint32_t from, Status* st)
{
    SmallInputState* k = small_input_state();
    bool in_order = k->buffer_fill && from == k->buffer_start + k->buffer_fill;
    uint16_t size = in_order && k->load_size < SIK_BUFFER_SIZE ? (uint16_t)(k->load_size * 2) : k->load_size;
    if (!in_order || size < SIK_FIRST_LOAD) size = SIK_FIRST_LOAD;
    if (size > SIK_BUFFER_SIZE) size = SIK_BUFFER_SIZE;
    k->load_size = size;
    k->buffer_start = from;
    k->buffer_fill = 0;
    *st = status_low(svc()->seek(s_cc->input, from, FILE_READ));
    if (*st) return 0;
    uint16_t got = 0;
    *st = status_low(svc()->read_block(s_cc->input, k->buffer, size, &got));
    k = small_input_state();
    k->buffer_fill = got > size ? size : got;
    if (k->buffer_fill) *st = ST_OK;  // a short block is the end of the file, not a failure
    else if (!*st) *st = ST_END_OF_INPUT;
    return k->buffer_fill;
}

// The byte at pos, loading the block that starts there when it is not held; false at the end or
// on a failed read, *st saying which.
static bool buffer_byte(uint32_t pos, uint8_t* out, Status* st)
{
    SmallInputState* k = small_input_state();
    uint32_t off = pos - k->buffer_start;
    if (off >= k->buffer_fill) {
        if (!buffer_load(pos, st)) return false;
        k = small_input_state();
        off = 0;
    }
    *st = ST_OK;
    *out = k->buffer[off];
    return true;
}

// A read as the engine's read_byte does it: at the end the position stays and the next unget
// undoes only this read. The byte inside the buffer is the common case and costs no call.
static XLAT_NOINLINE uint8_t buffered_get_slow(void)
{
    if (!buffer_open()) return 0;
    uint8_t b = 0;
    Status st = ST_OK;
    if (!buffer_byte(small_input_state()->position, &b, &st)) {
        if (st == ST_END_OF_INPUT) small_input_state()->buffer_flags |= SIB_PHANTOM;
        keep_read_status(st);
        return 0;
    }
    SmallInputState* k = small_input_state();
    k->position++;
    k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
    if (!k->put_status) k->read_status = 0;
    return b;
}

static inline uint8_t buffered_get(void)
{
    SmallInputState* k = small_input_state();
    uint32_t off = k->position - k->buffer_start;
    if (off >= k->buffer_fill) return buffered_get_slow();
    k->position++;
    if (k->buffer_flags & (SIB_PHANTOM | SIB_SEEK_FORM)) k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
    if (k->read_status && !k->put_status) k->read_status = 0;
    return k->buffer[off];
}

static uint8_t buffered_unget(void)
{
    if (!buffer_open()) return 0;
    SmallInputState* k = small_input_state();
    if (k->buffer_flags & SIB_PHANTOM) {
        k->buffer_flags &= (uint8_t)~SIB_PHANTOM;
        keep_read_status(ST_OK);
        return 0;
    }
    if (k->position == 0) {
        keep_read_status(ST_END_OF_INPUT);
        return 0;
    }
    uint32_t pos = --k->position;
    // From index 1 to index 0: the block view stays on this block.
    if (!(pos & BLOCK_MASK)) k->buffer_flags |= SIB_SEEK_FORM;
    else k->buffer_flags &= (uint8_t)~SIB_SEEK_FORM;
    keep_read_status(ST_OK);
    uint8_t b = 0;
    if (pos - k->buffer_start < k->buffer_fill) return k->buffer[pos - k->buffer_start];
    // Half a block back, so that further ungets and the reads after them stay in the buffer.
    uint32_t back = pos < SIK_FIRST_LOAD / 2 ? pos : SIK_FIRST_LOAD / 2;
    Status st = ST_OK;
    if (buffer_load(pos - back, &st) > back) b = small_input_state()->buffer[back];
    return b;  // past the end of the file only the position moves, as the engine's unget does
}

// Two bytes or none: a short read leaves the position and gives the end, as the engine's word reads.
static uint16_t buffered_word(bool msb)
{
    if (!buffer_open()) return 0;
    uint32_t pos = small_input_state()->position;
    uint8_t b[2] = {0, 0};
    Status st = ST_OK;
    if (!buffer_byte(pos, &b[0], &st) || !buffer_byte(pos + 1, &b[1], &st)) {
        if (st == ST_END_OF_INPUT) small_input_state()->buffer_flags |= SIB_PHANTOM;
        keep_read_status(st);
        return 0;
    }
    SmallInputState* k = small_input_state();
    k->position = pos + 2;
    k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
    keep_read_status(ST_OK);
    return msb ? (uint16_t)(b[0] << 8 | b[1]) : (uint16_t)(b[0] | b[1] << 8);
}

// Positions as the engine's seek does: nothing is read until the next get.
static void buffered_move(uint32_t pos, bool seek_form)
{
    if (!buffer_open()) return;
    SmallInputState* k = small_input_state();
    k->position = pos;
    k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
    if (seek_form) k->buffer_flags |= SIB_SEEK_FORM;
}

void small_input_release(void)
{
    SmallInputState* k = small_input_state();
    if (!k->buffer) return;
    void* block = k->buffer;
    k->buffer = nullptr;
    k->buffer_fill = 0;
    k->buffer_flags = 0;
    svc()->release(&block);
}

// ---- readers ----------------------------------------------------------------------------------

static uint8_t read_one(void)
{
    uint8_t b = 0;
    keep_read_status(svc()->read_byte(s_cc->input, &b));
    return small_input_state()->read_status ? 0 : b;
}

// The unbuffered form: the engine's read_byte. Out of line, so that the buffered get saves nothing.
static XLAT_NOINLINE uint8_t get_byte_unbuffered(void)
{
    uint8_t b = read_one();
    if (small_input_state()->read_status || !small_input_state()->block_mode) return b;
    // The read moved into a new block (or the file's start): its link bytes are not data.
    if (s_cc->input->block_index < LINK_BYTES) {
        s_cc->input->block_index = LINK_BYTES;
        b = read_one();
    }
    return b;
}

uint8_t get_byte(void)
{
    if (!buffered()) return get_byte_unbuffered();
    return buffered_get();
}

void skip_held_until(uint8_t mark)
{
    SmallInputState* k = small_input_state();
    if (!(k->buffer_flags & SIB_OPEN) || k->read_status) return;
    uint32_t off = k->position - k->buffer_start;
    if (off >= k->buffer_fill) return;
    const uint8_t* p = k->buffer + off;
    uint32_t n = k->buffer_fill - off;
    const uint8_t* at = (const uint8_t*)memchr(p, mark, n);
    uint32_t skip = at ? (uint32_t)(at - p) : n;
    if (!skip) return;
    k->position += skip;
    k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
}

uint8_t unget_byte(void)
{
    if (buffered()) return buffered_unget();
    // At or just after a block's link bytes the step back belongs on the previous block's last byte.
    if (small_input_state()->block_mode && s_cc->input->block_index < LINK_BYTES + 1) s_cc->input->block_index = 0;
    uint8_t b = 0;
    keep_read_status(svc()->unread_byte(s_cc->input, &b));
    return small_input_state()->read_status ? 0 : b;
}

uint16_t read_word(void)
{
    switch (s_cfg->word_order) {
    case SIK_WORD_SERVICE_LSB:
    case SIK_WORD_SERVICE_MSB: {
        bool msb = s_cfg->word_order == SIK_WORD_SERVICE_MSB;
        if (buffered()) return buffered_word(msb);
        uint16_t w = 0;
        keep_read_status(msb ? svc()->read_word_msb(s_cc->input, &w) : svc()->read_word_lsb(s_cc->input, &w));
        return small_input_state()->read_status ? 0 : w;
    }
    case SIK_WORD_BYTES_MSB: {
        uint8_t hi = get_byte();
        if (small_input_state()->read_status) return 0;
        return (uint16_t)(hi << 8 | get_byte());
    }
    default: {
        uint8_t lo = get_byte();
        if (small_input_state()->read_status) return 0;
        return (uint16_t)(lo | get_byte() << 8);
    }
    }
}

void skip_input(int16_t count)
{
    if (count <= 0) return;
    if (s_cfg->skip_mode == SIK_SKIP_SERVICE) {
        if (buffered()) {
            if (buffer_open()) {
                buffered_move(small_input_state()->position + (uint32_t)count, true);
                keep_read_status(ST_OK);
            }
            return;
        }
        keep_read_status(svc()->skip(s_cc->input, count));
        return;
    }
    // A count read from the file never walks past the end: the first failed read stops it.
    for (int16_t i = 0; i < count && !small_input_state()->read_status; i++) get_byte();
}

uint16_t tell_input(uint32_t* block_start)
{
    if (buffered() && buffer_open()) {
        // The engine's block view of the position: 512 at a block's end after reading up to it,
        // 0 of the next block after a seek there.
        SmallInputState* k = small_input_state();
        uint32_t pos = k->position;
        uint16_t index = (uint16_t)(pos & BLOCK_MASK);
        if (pos && !index && !(k->buffer_flags & SIB_SEEK_FORM)) index = HOST_BLOCK_SIZE;
        *block_start = pos - index;
        return index;
    }
    uint16_t index = s_cc->input->block_index;
    uint32_t pos = 0;
    svc()->tell(s_cc->input, &pos, FILE_READ);
    *block_start = pos >= index ? pos - index : 0;
    return index;
}

void seek_input(uint16_t index, uint32_t block_start)
{
    if (index > HOST_BLOCK_SIZE) index = HOST_BLOCK_SIZE;
    if (buffered()) {
        // The engine's seek lands on the block that holds block_start; the index then counts from there.
        buffered_move((block_start & ~(uint32_t)BLOCK_MASK) + index, index == 0);
        return;
    }
    svc()->seek(s_cc->input, block_start, FILE_READ);
    s_cc->input->block_index = index;
}

void emit_token(void)
{
    Status st = status_low(svc()->put_token(s_cc));
    SmallInputState* k = small_input_state();
    if (st && !k->put_status) k->put_status = (uint16_t)st;
    k->read_status = k->put_status ? k->put_status : (uint16_t)st;
    TokenRecord* t = s_cc->token;
    uint16_t n = k->clear_size > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : k->clear_size;
    kit_clear_data(t->data, n);  // what the engine's clear_memory does, without its call
    t->length = 0;
    k->clear_size = s_cfg->clear_size;
    if (s_cfg->flags & SIK_CODE_ZERO_AFTER_PUT) t->code = TK_TEXT;
}

void emit_token(uint8_t code, uint8_t sub_code)
{
    s_cc->token->code = code;
    s_cc->token->sub_code = sub_code;
    emit_token();
}

void flush_text(void)
{
    TokenRecord* t = s_cc->token;
    if (t->code != TK_TEXT || t->length == 0) return;
    small_input_state()->clear_size = t->length;
    emit_token();
}

void append_text(uint8_t byte)
{
    if (s_cfg->before_content) s_cfg->before_content();
    TokenRecord* t = s_cc->token;
    t->code = TK_TEXT;
    if (t->length >= TK_TEXT_MAX) {
        small_input_state()->clear_size = t->length;
        emit_token();
        t = s_cc->token;
        t->code = TK_TEXT;
    }
    t->data[t->length++] = byte;
}

void append_held_text(const uint8_t* p, uint32_t n)
{
    SmallInputState* k = small_input_state();
    k->position += n;
    TokenRecord* t = s_cc->token;
    while (n) {
        if (t->length >= TK_TEXT_MAX) {
            k->clear_size = t->length;
            emit_token();
            t = s_cc->token;
            t->code = TK_TEXT;
            k = small_input_state();  // a nested conversion during the put may move the state block
            if (k->put_status) {
                t->data[t->length++] = *p;
                k->position -= n - 1;
                return;
            }
        }
        uint32_t room = TK_TEXT_MAX - t->length, take = n < room ? n : room;
        memcpy(t->data + t->length, p, take);
        t->length = (uint16_t)(t->length + take);
        p += take;
        n -= take;
    }
}

// A fixed token must not overwrite a text run still being built: the run goes out first.
static uint8_t* begin_fixed(uint16_t bytes)
{
    flush_text();
    SmallInputState* k = small_input_state();
    if (k->clear_size < bytes) k->clear_size = bytes;
    return s_cc->token->data;
}

void emit_char(uint8_t byte)
{
    uint16_t ch = svc()->map_char_in(s_cc, byte);
    ExtCharData* d = (ExtCharData*)begin_fixed(sizeof(ExtCharData));
    d->number = ext_char_number(ch);
    d->set = ext_char_set(ch);
    emit_token(TK_EXT_CHAR, 0);
}

static void emit_attribute(uint8_t code, uint8_t attr)
{
    ((AttrData*)begin_fixed(sizeof(AttrData)))->attr = attr;
    emit_token(code, 0);
}

void emit_attribute_on(uint8_t attr)
{
    if (s_cfg->before_content) s_cfg->before_content();
    emit_attribute(TK_ATTR_ON, attr);
}

void emit_attribute_off(uint8_t attr) { emit_attribute(TK_ATTR_OFF, attr); }

void emit_line_height(uint16_t height)
{
    ((LineHeight*)begin_fixed(2))->height = height;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT);
}

void emit_lr_margins(uint16_t left, uint16_t right)
{
    LeftRightMargins* r = (LeftRightMargins*)begin_fixed(4);
    r->left = left;
    r->right = right;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS);
}

void emit_line_spacing(uint16_t spacing)
{
    ((LineSpacingRecord*)begin_fixed(sizeof(LineSpacingRecord)))->spacing = spacing;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING);
}

void emit_tb_margins(uint16_t top, uint16_t bottom)
{
    TopBottomMargins* r = (TopBottomMargins*)begin_fixed(sizeof(TopBottomMargins));
    r->top = top;
    r->bottom = bottom;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS);
}

void emit_justification(uint8_t mode)
{
    ((JustifyRecord*)begin_fixed(sizeof(JustifyRecord)))->mode = mode;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY);
}

void emit_page_size(uint16_t height, uint16_t width)
{
    PageSizeRecord* r = (PageSizeRecord*)begin_fixed(offsetof(PageSizeRecord, name_length));
    r->height = height;
    r->width = width;
    r->paper_type = 1;
    emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE);
}

Status finish_import(ConvControl* cc)
{
    if (cc->import_state && s_cc == cc) small_input_release();
    cc->services->release(&cc->import_state);
    return ST_OK;
}
