// small_input_kit.cpp - byte, word and block-relative readers over the input, and the put wrapper,
// text-run builder, attribute and page-format emitters of the small import filters.
#include "small_input_kit.h"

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

static uint8_t read_one(void)
{
    uint8_t b = 0;
    keep_read_status(svc()->read_byte(s_cc->input, &b));
    return small_input_state()->read_status ? 0 : b;
}

uint8_t get_byte(void)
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

uint8_t unget_byte(void)
{
    // At or just after a block's link bytes the step back belongs on the previous block's last byte.
    if (small_input_state()->block_mode && s_cc->input->block_index < LINK_BYTES + 1) s_cc->input->block_index = 0;
    uint8_t b = 0;
    keep_read_status(svc()->unread_byte(s_cc->input, &b));
    return small_input_state()->read_status ? 0 : b;
}

uint16_t read_word(void)
{
    uint16_t w = 0;
    switch (s_cfg->word_order) {
    case SIK_WORD_SERVICE_LSB:
        keep_read_status(svc()->read_word_lsb(s_cc->input, &w));
        return small_input_state()->read_status ? 0 : w;
    case SIK_WORD_SERVICE_MSB:
        keep_read_status(svc()->read_word_msb(s_cc->input, &w));
        return small_input_state()->read_status ? 0 : w;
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
        keep_read_status(svc()->skip(s_cc->input, count));
        return;
    }
    // A count read from the file never walks past the end: the first failed read stops it.
    for (int16_t i = 0; i < count && !small_input_state()->read_status; i++) get_byte();
}

uint16_t tell_input(uint32_t* block_start)
{
    uint16_t index = s_cc->input->block_index;
    uint32_t pos = 0;
    svc()->tell(s_cc->input, &pos, FILE_READ);
    *block_start = pos >= index ? pos - index : 0;
    return index;
}

void seek_input(uint16_t index, uint32_t block_start)
{
    svc()->seek(s_cc->input, block_start, FILE_READ);
    s_cc->input->block_index = index > HOST_BLOCK_SIZE ? (uint16_t)HOST_BLOCK_SIZE : index;
}

void emit_token(void)
{
    Status st = status_low(svc()->put_token(s_cc));
    SmallInputState* k = small_input_state();
    if (st && !k->put_status) k->put_status = (uint16_t)st;
    k->read_status = k->put_status ? k->put_status : (uint16_t)st;
    TokenRecord* t = s_cc->token;
    uint16_t n = k->clear_size > TOKEN_BUFFER_SIZE ? (uint16_t)TOKEN_BUFFER_SIZE : k->clear_size;
    svc()->clear_memory(t->data, n);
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
    cc->services->release(&cc->import_state);
    return ST_OK;
}
