// block512_import.cpp - chained 512-byte-block import: entry point, header block, index and link
// tables, and the walk over the block chain page by page. The text bytes are in block512_import_text.cpp.
#include "block512_import.h"

#include <string.h>

#include "formats.h"
#include "foreign_signature.h"
#include "refusal.h"
#include "printable_span.h"
#include "token_records.h"
#include "tokens.h"

ConvControl* block512_in_cc;

static const SmallInputConfig BLOCK512_IN_KIT = {
    (uint16_t)offsetof(B512ImportState, kit), 5, SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES, SIK_BUFFERED, nullptr,
};

static void bind(ConvControl* cc)
{
    block512_in_cc = cc;
    small_input_bind(cc, &BLOCK512_IN_KIT);
}

// Read afresh each time: a nested conversion during a put may move the state block.
B512ImportState* block512_in_state(void) { return (B512ImportState*)block512_in_cc->import_state; }
bool block512_in_ok(void) { return block512_in_state()->kit.read_status == ST_OK; }

void block512_in_fail(uint16_t status)
{
    if (block512_in_ok()) block512_in_state()->kit.read_status = status;
}

// A failure that ends the conversion, with the words that say why.
static void fail_because(uint16_t status, const char* why)
{
    if (!block512_in_ok()) return;
    refuse(block512_in_cc, status, why);
    block512_in_state()->kit.read_status = status;
}

TokenRecord* block512_in_token(void) { return block512_in_cc->token; }

uint8_t* block512_in_data(uint16_t bytes) { return record_data(block512_in_cc, bytes); }

void block512_in_set16(uint8_t* at, uint16_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

void block512_in_put(uint8_t code, uint8_t sub_code) { put_record(code, sub_code); }

static const PageDefaults* page_defaults(void)
{
    const DefaultsHolder* d = block512_in_cc->defaults;
    return d ? d->page_defaults : nullptr;
}

// ---- the block chain ------------------------------------------------------------------------

// Enters block b at its first text byte. A chain longer than the file has blocks runs in a
// cycle; a block past the end means the file was cut.
static void enter_block(uint16_t b)
{
    B512ImportState* st = block512_in_state();
    if (++st->blocks_read > st->file_blocks) {
        fail_because(ST_CORRUPT, "its chain of text blocks runs in a circle");
        return;
    }
    if (b >= st->file_blocks) {
        fail_because(ST_BAD_FORMAT, "its tables name a text block past the end of the file");
        return;
    }
    st->current_block = b;
    seek_input(B512_BLOCK_HEAD, (uint32_t)b * B512_BLOCK);
}

// Reads `count` words (or bytes widened) at block b into `table`; false when the table is cut short.
static bool load_table(uint16_t b, uint16_t* table, uint16_t count, bool words)
{
    if (b >= block512_in_state()->file_blocks) {
        fail_because(ST_BAD_FORMAT, "it ends before its index and link tables");
        return false;
    }
    seek_input(0, (uint32_t)b * B512_BLOCK);
    for (uint16_t i = 0; i < count; i++) {
        uint16_t v = words ? read_word() : get_byte();
        if (!block512_in_ok()) {
            if (block512_in_state()->kit.read_status == ST_END_OF_INPUT)
                refuse(block512_in_cc, ST_BAD_FORMAT, "it ends inside its index and link tables");
            block512_in_state()->kit.read_status = ST_BAD_FORMAT;
            return false;
        }
        table[i] = v;
    }
    return true;
}

// The first block of the next page, or read status 22 when the document ends.
static void advance_page(void)
{
    B512ImportState* st = block512_in_state();
    if (st->word_wide && st->index_position == B512_PAGES_PER_INDEX) {
        uint16_t next = st->index[B512_INDEX_NEXT];
        if (next == B512_NO_BLOCK || next == 0) {
            block512_in_fail(ST_END_OF_INPUT);
            return;
        }
        if (!load_table(next, block512_in_state()->index, B512_INDEX_FIRST_LINK, true)) return;
        st = block512_in_state();
        st->index_position = 0;
    }
    if (st->index_position >= B512_TABLE_ENTRIES) {  // the byte-wide table ends with its 256 entries
        block512_in_fail(ST_END_OF_INPUT);
        return;
    }
    uint16_t b = st->index[st->index_position++];
    if (st->pages_left == 0 || b == 0) {
        block512_in_fail(ST_END_OF_INPUT);
        return;
    }
    st->pages_left--;
    st->page_number++;
    const PageDefaults* pd = page_defaults();
    if (!(st->page_bits & BLOCK512_IN_HARD_PAGE) && pd && (pd->convert_options & CONV_SOFT_PAGES_HARD)) {
        block512_in_put(TK_HARD_PAGE, 0);
        if (!block512_in_ok()) return;
    } else {
        block512_in_state()->page_bits &= (uint8_t)~BLOCK512_IN_HARD_PAGE;
    }
    enter_block(b);
}

// The link of the current block: word-wide tables load the link block that holds it first.
static uint16_t link_of_current(void)
{
    B512ImportState* st = block512_in_state();
    uint16_t b = st->current_block;
    if (!st->word_wide) return st->link[b & 0xFF];
    int16_t page = (int16_t)(b / B512_LINKS_PER_BLOCK);
    if (page < st->loaded_link_page) {
        st->link[B512_LINK_NEXT] = st->first_link_block;
        st->loaded_link_page = -1;
    }
    while (block512_in_state()->loaded_link_page < page) {
        st = block512_in_state();
        uint16_t next = st->loaded_link_page < 0 ? st->first_link_block : st->link[B512_LINK_NEXT];
        if (!load_table(next, block512_in_state()->link, B512_TABLE_ENTRIES, true)) return 0;
        block512_in_state()->loaded_link_page++;
    }
    return block512_in_state()->link[b % B512_LINKS_PER_BLOCK];
}

static void next_block(void)
{
    uint16_t next = link_of_current();
    if (!block512_in_ok()) return;
    if (next <= B512_END_LINK) advance_page();
    else enter_block(next);
}

uint8_t block512_in_get(void)
{
    B512ImportState* st = block512_in_state();
    if (st->has_pushback) {
        st->has_pushback = 0;
        return st->pushback;
    }
    if (!block512_in_ok()) return 0;
    uint32_t block_start = 0;
    if (st->in_text && tell_input(&block_start) >= B512_BLOCK) {
        next_block();
        if (!block512_in_ok()) return 0;
    }
    return get_byte();
}

void block512_in_unget(uint8_t byte)
{
    block512_in_state()->has_pushback = 1;
    block512_in_state()->pushback = byte;
}

// ---- the header block -----------------------------------------------------------------------

static void skip(uint16_t n)
{
    for (uint16_t i = 0; i < n && block512_in_ok(); i++) get_byte();
}

// A summary text: printable bytes as they are, bytes of the code page as extended characters,
// within the record's field (its last byte stays the terminator).
static void summary_field(uint16_t offset, uint16_t size, uint16_t room)
{
    uint16_t at = 0;
    for (uint16_t i = 0; i < size; i++) {
        uint8_t b = get_byte();
        if (!block512_in_ok()) return;
        char* field = (char*)block512_in_token()->data + offset;
        if (b >= 0x20 && b < 0x7F) {
            if (at + 1 < room) field[at++] = (char)b;
        } else if (b >= 0x80 && at + 5 < room) {
            uint16_t ch = block512_in_cc->services->map_char_in(block512_in_cc, b);
            field = (char*)block512_in_token()->data + offset;
            field[at++] = (char)EXT_CHAR_MARK;
            field[at++] = (char)ext_char_number(ch);
            field[at++] = (char)ext_char_set(ch);
            field[at++] = (char)EXT_CHAR_MARK;
        }
    }
    // Trailing blanks of the fixed-length field are padding.
    char* field = (char*)block512_in_token()->data + offset;
    while (at > 0 && field[at - 1] == ' ') field[--at] = 0;
}

static void put_numbering_definition(void)
{
    NumberingDefinition* d = (NumberingDefinition*)block512_in_data(sizeof(NumberingDefinition));
    for (int level = 0; level < 8; level++) {
        d->level_chars[level * 3] = ' ';
        d->level_chars[level * 3 + 1] = '1';
        d->level_chars[level * 3 + 2] = '.';
    }
    d->level_flags = 0xFE;
    block512_in_put(TK_GROUP_DEF, TK_DEF_PARANUM);
}

// Reads block 0 and puts the summary and the page setup; returns the table width's format code,
// 0 for a version byte that is not accepted.
static uint16_t check_header(void)
{
    B512ImportState* st = block512_in_state();
    const PageDefaults* pd = page_defaults();
    uint16_t engine_height = pd ? pd->page_height : (uint16_t)B512_LETTER_HEIGHT;
    uint16_t engine_width = pd ? pd->page_width : (uint16_t)10200;
    uint16_t engine_bottom = pd ? pd->bottom_margin : (uint16_t)1200;

    block512_in_data(sizeof(SummaryRecord));
    summary_field(offsetof(SummaryRecord, title), B512H_TITLE_SIZE, sizeof(((SummaryRecord*)0)->title));
    summary_field(offsetof(SummaryRecord, author), B512H_AUTHOR_SIZE, sizeof(((SummaryRecord*)0)->author));
    summary_field(offsetof(SummaryRecord, typist), B512H_TYPIST_SIZE, sizeof(((SummaryRecord*)0)->typist));
    summary_field(offsetof(SummaryRecord, account), B512H_ACCOUNT_SIZE, sizeof(((SummaryRecord*)0)->account));
    summary_field(offsetof(SummaryRecord, keywords), B512H_KEYWORDS_SIZE, sizeof(((SummaryRecord*)0)->keywords));
    summary_field(offsetof(SummaryRecord, abstract), B512H_ABSTRACT_SIZE, sizeof(((SummaryRecord*)0)->abstract));
    if (!block512_in_ok()) return 0;
    block512_in_state()->kit.clear_size = sizeof(SummaryRecord);
    emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY);

    skip(18);
    st = block512_in_state();
    st->left_column = read_word();
    if (block512_in_state()->left_column > B512_MAX_COLUMN) block512_in_state()->left_column = B512_MAX_COLUMN;
    skip(4);
    uint16_t first_page = read_word();
    if (!block512_in_ok()) return 0;
    if (first_page == 0) first_page = 1;
    if (first_page != 1) {
        PageNumberRecord* r = (PageNumberRecord*)block512_in_data(sizeof(PageNumberRecord));
        r->number = first_page;
        block512_in_put(TK_GROUP_SET, TK_SET_PAGE_NUMBER);
    }
    block512_in_state()->page_number = (uint16_t)(first_page - 1);

    skip(4);
    uint16_t lines = read_word();
    uint32_t length = lines ? (uint32_t)lines * B512_LINE : engine_height;
    block512_in_state()->page_length = length > 0xFFFF ? 0xFFFF : (uint16_t)length;
    block512_in_state()->page_width = engine_width;

    uint16_t justify = read_word();
    if (!block512_in_ok()) return 0;
    emit_justification((uint8_t)((justify >> 1) & 1));

    skip(2);
    uint16_t pitch = read_word();
    if (!block512_in_ok()) return 0;
    if (pitch == 0) pitch = 4;
    if (pitch == 4) block512_in_state()->char_width = B512_WIDTH_10;
    else block512_in_font_change((uint8_t)pitch);

    skip(8);
    uint8_t height_code = get_byte();
    if (!block512_in_ok()) return 0;
    if (height_code != 0 && height_code != 6) emit_line_height(150);

    uint16_t top = read_word();
    uint32_t top_margin = top ? (uint32_t)top * B512_LINE : 600;
    block512_in_state()->top_margin = top_margin > 0xFFFF ? 0xFFFF : (uint16_t)top_margin;

    skip(29);
    uint8_t outline = get_byte();
    if (!block512_in_ok()) return 0;
    block512_in_state()->outline = outline;
    if (outline) put_numbering_definition();

    uint8_t text_lines = get_byte();
    if (!block512_in_ok()) return 0;
    st = block512_in_state();
    uint32_t occupied = (uint32_t)text_lines * B512_LINE + st->top_margin;
    if (occupied > 0xFFFF) occupied = 0xFFFF;
    if (st->page_length < occupied) st->page_length = (uint16_t)occupied;
    if (st->page_length != B512_LETTER_HEIGHT) emit_page_size(st->page_length, st->page_width);
    st = block512_in_state();
    // Without a count of text lines the bottom margin is unknown: the engine's stands in, rather
    // than a margin that would leave the page no room for text.
    uint16_t bottom = text_lines ? (uint16_t)(st->page_length - occupied) : engine_bottom;
    emit_tb_margins(st->top_margin, bottom);

    skip(24);
    block512_in_state()->pages_left = read_word();
    skip(1);
    uint8_t version = get_byte();
    if (!block512_in_ok()) return 0;
    if (version >= B512_VERSION_FIRST_WORD) return (uint16_t)FMT_B512_WORD;
    if (version == B512_VERSION_BYTE) return (uint16_t)FMT_B512_BYTE;
    return 0;
}

static void load_tables(void)
{
    B512ImportState* st = block512_in_state();
    if (st->word_wide) {
        if (!load_table(1, block512_in_state()->index, B512_TABLE_ENTRIES, true)) return;
        st = block512_in_state();
        st->first_link_block = st->index[B512_INDEX_FIRST_LINK];
        if (!load_table(st->first_link_block, block512_in_state()->link, B512_TABLE_ENTRIES, true)) return;
        block512_in_state()->loaded_link_page = 0;
        return;
    }
    if (!load_table(1, block512_in_state()->index, B512_TABLE_ENTRIES, false)) return;
    // The byte-wide link table follows the index table in block 1.
    for (uint16_t i = 0; i < B512_TABLE_ENTRIES; i++) {
        uint8_t v = get_byte();
        if (!block512_in_ok()) {
            if (block512_in_state()->kit.read_status == ST_END_OF_INPUT)
                refuse(block512_in_cc, ST_BAD_FORMAT, "it ends inside its index and link tables");
            block512_in_state()->kit.read_status = ST_BAD_FORMAT;
            return;
        }
        block512_in_state()->link[i] = v;
    }
}

// The first text block must open with 0xFF 0x03 0xB3; a failed read other than the end passes on.
static Status bad_first_block(void)
{
    uint16_t st = block512_in_state()->kit.read_status;
    if (st && st != ST_END_OF_INPUT) return (Status)st;
    return refuse(block512_in_cc, ST_BAD_FORMAT, st ? "it ends before its first text block"
                                                     : "its first text block does not open with a format line");
}

// Bytes of the text that are text as they are: printable, not a field code's '&', not the hyphen.
struct PlainBytes {
    bool is[256];
    constexpr PlainBytes() : is()
    {
        for (int b = 0x20; b < 0x7F; b++) is[b] = b != '&' && b != '-';
    }
};
static constexpr PlainBytes k_plain;

// The number of plain bytes at the start of p[0..n).
static uint32_t plain_prefix(const uint8_t* p, uint32_t n) { return printable_span(p, n, '&', '-'); }

// After a plain byte of the body: the plain bytes the kit's buffer holds after it, up to the end of
// the current block, join the text run in one go, split where append_text would split them.
static void held_text_run(void)
{
    B512ImportState* st = block512_in_state();
    if (st->has_pushback || !st->in_text) return;
    uint32_t block_start = 0;
    uint32_t in_block = B512_BLOCK - tell_input(&block_start);
    SmallInputState* k = &block512_in_state()->kit;
    uint32_t off = k->position - k->buffer_start;
    if (k->read_status || !(k->buffer_flags & SIB_OPEN) || off >= k->buffer_fill) return;
    const uint8_t* p = k->buffer + off;
    uint32_t held = k->buffer_fill - off;
    if (held > in_block) held = in_block;
    uint32_t n = plain_prefix(p, held);
    if (!n) return;
    k->buffer_flags &= (uint8_t)~(SIB_PHANTOM | SIB_SEEK_FORM);
    append_held_text(p, n);
}

static Status convert_document(ConvControl* cc)
{
    bind(cc);
    uint16_t format = check_header();
    if (!block512_in_ok()) {
        // The end of the file inside the header block: the file is not of this format.
        uint16_t st = block512_in_state()->kit.read_status;
        if (st != ST_END_OF_INPUT) return (Status)st;
        return refuse(cc, ST_BAD_FORMAT, block512_in_state()->file_blocks ? "it ends inside its 512-byte header block"
                                                                          : "the file is empty");
    }
    if (format == 0) return refuse(cc, ST_BAD_FORMAT, "its version byte (1, 2 or 3) is not one of the format's");
    cc->import_driver->format_code = format;
    block512_in_state()->word_wide = format == FMT_B512_WORD;
    load_tables();
    if (!block512_in_ok()) return block512_in_state()->kit.read_status;

    block512_in_state()->in_text = 1;
    advance_page();
    if (!block512_in_ok()) return block512_in_state()->kit.read_status;  // no pages: no text
    uint8_t lead[3];
    for (uint8_t& b : lead) b = get_byte();
    if (!block512_in_ok() || lead[0] != B512_ESCAPE || lead[1] != B512_ESC_UNDERLINE_OFF || lead[2] != B512_FORMAT_LINE)
        return bad_first_block();
    block512_in_format_line();
    while (block512_in_ok()) {
        uint8_t b = block512_in_get();
        if (!block512_in_ok()) break;
        bool text = k_plain.is[b] && !block512_in_state()->level_count;  // the byte goes into the text run
        block512_in_handle_byte(b);
        if (text && block512_in_ok()) held_text_run();
    }
    flush_text();
    return block512_in_state()->kit.read_status;
}

static Status finish(ConvControl* cc)
{
    bind(cc);
    if (block512_in_state()->own_code_page) cc->services->set_code_page(cc, -1, SIDE_IMPORT);
    return finish_import(cc);
}

XLAT_EXPORT Status XlatDrvrInitFr(ConvControl* cc)
{
    HostServices* sv = cc->services;
    cc->import_driver->main_callback = convert_document;
    cc->import_driver->terminate_callback = finish;
    Status st = status_low(sv->allocate(&cc->import_state, sizeof(B512ImportState)));
    if (st) return st;
    bind(cc);
    small_input_init();
    B512ImportState* s = block512_in_state();
    cc->token->code = TK_TEXT;
    cc->token->length = 0;
    s->page_bits = BLOCK512_IN_HARD_PAGE;
    s->last_header_page = -1;
    s->last_footer_page = -1;
    s->char_width = B512_WIDTH_10;
    s->line_spacing = 256;
    for (uint16_t& t : s->sent_tabs) t = TABSET_NO_STOP;
    if (cc->import_driver->code_page == B512_WINDOWS_PAGE &&
        status_low(sv->set_code_page(cc, (int16_t)B512_DOS_PAGE, SIDE_IMPORT)) == ST_OK)
        s->own_code_page = 1;
    s->file_blocks = sv->file_length(cc->input) / B512_BLOCK;
    uint32_t tail = sv->file_length(cc->input) % B512_BLOCK;
    if (tail) s->file_blocks++;  // a last block the writer did not fill to its end
    // The format has no signature of its own: a file that starts as another format's does is not
    // read as blocks of text.
    if (const char* looks_like = foreign_signature()) {
        if (s->own_code_page) sv->set_code_page(cc, -1, SIDE_IMPORT);
        small_input_release();
        sv->release(&cc->import_state);
        return refuse(cc, ST_BAD_FORMAT, looks_like);
    }
    return ST_OK;
}
