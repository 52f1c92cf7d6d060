// block512_export_blocks.cpp - chained 512-byte-block export: the header block, text blocks with
// their block headers, page ends, the index and link tables and their extension blocks, the end.
#include "block512_export.h"

#include "token_records.h"
#include "tokens.h"

// Lays out an export file in 512-byte blocks: header, table space, then text blocks, each opening
// with the number of its successor. Text is gathered in the shared state and reaches the output
// when a block fills or before a direct write, so code that writes raw bytes, seeks or pokes
// flushes first. A full block goes on through continue_page and a page break through
// block512_out_page_end; both take the number after last_block and correct the old block's
// prediction. The header block has to precede text, and finishing fills the space reserved for the
// tables.
static HostServices* svc(void) { return block512_out_cc->services; }
static HostFile* out(void) { return block512_out_cc->output; }

// Empties the gather buffer into the output. The fill count is cleared before the write, so a
// failing run is not written twice. Only the first error is kept in write_status, and once it is
// set block512_out_write stops gathering.
void block512_out_flush(void)
{
    B512ExportState* st = block512_out_state();
    uint16_t n = st->gather_fill;
    if (!n) return;
    st->gather_fill = 0;
    Status s = status_low(svc()->write_block(out(), st->gather, n));
    st = block512_out_state();
    if (s && !st->kit.write_status) st->kit.write_status = (uint16_t)s;
}

static void raw_zeros(uint16_t n)
{
    block512_out_flush();
    for (uint16_t i = 0; i < n; i++) write_out_byte(0);
}

// Pads the current block to 512 bytes, so that the next block starts on a boundary. The flush
// comes first because block_index does not count gathered bytes; the status test ends the loop
// when output fails.
static void fill_block(void)
{
    block512_out_flush();
    while (out()->block_index < B512_BLOCK && !output_status()) write_out_byte(0);
}

// ---- summary and header block --------------------------------------------------------------

// A summary text as a fixed-length field; an extended character takes one byte of the code page.
static void summary_field(const char* text, uint16_t room, uint16_t size, uint8_t pad)
{
    uint16_t written = 0, i = 0;
    while (written < size) {
        uint8_t b = i < room ? (uint8_t)text[i] : 0;
        if (b == 0) break;
        if (b == EXT_CHAR_MARK && i + 3 < room) {
            uint8_t number = (uint8_t)text[i + 1], set = (uint8_t)text[i + 2];
            uint8_t c = (uint8_t)svc()->map_char_out(block512_out_cc, set, number);
            // Set 0 printable ASCII is written as it is. Otherwise the mapped character is used
            // only from 0x80 to 0xFE, and anything else becomes a space, so each character still
            // fills one byte.
            write_out_byte(set == 0 && number >= 0x20 && number < 0x7F ? number : c >= 0x80 && c != 0xFF ? c : ' ');
            i = (uint16_t)(i + 4);
        } else {
            write_out_byte(b >= 0x20 && b < 0x7F ? b : ' ');
            i++;
        }
        written++;
    }
    for (; written < size; written++) write_out_byte(pad);
}

void block512_out_summary(void)
{
    block512_out_flush();
    const SummaryRecord* r = (const SummaryRecord*)block512_out_data();
    summary_field(r->title, sizeof r->title, B512H_TITLE_SIZE, ' ');
    summary_field(r->author, sizeof r->author, B512H_AUTHOR_SIZE, 0);
    summary_field(r->typist, sizeof r->typist, B512H_TYPIST_SIZE, 0);
    summary_field(r->account, sizeof r->account, B512H_ACCOUNT_SIZE, 0);
    summary_field(r->keywords, sizeof r->keywords, B512H_KEYWORDS_SIZE, 0);
    summary_field(r->abstract, sizeof r->abstract, B512H_ABSTRACT_SIZE, 0);
    // Tells block512_out_header_block that the summary fields are already in the file, so it does
    // not write blank ones after them.
    block512_out_state()->output_bits |= BLOCK512_OUT_SUMMARY;
}

// Keeps the last two decimal digits with a leading zero: 7 gives 07 and 123 gives 23.
static void two_digits(uint8_t v)
{
    write_out_byte((uint8_t)('0' + v / 10 % 10));
    write_out_byte((uint8_t)('0' + v % 10));
}

static void date_field(void)
{
    const OptionsRecord* o = block512_out_cc->options;
    uint8_t month = o ? o->now.month : 1, day = o ? o->now.day : 1, year = o ? o->now.year2 : 0;
    two_digits(month);
    write_out_byte('/');
    two_digits(day);
    write_out_byte('/');
    two_digits(year);
}

// Completes block 0 and reserves the table space by writing in sequence, without seeking. From the
// first date to the last zero run there are 108 bytes, so changing the width of one item moves
// everything after it.
void block512_out_header_block(void)
{
    block512_out_flush();
    B512ExportState* st = block512_out_state();
    // Without a summary record the same fields are written empty: spaces for the title and zeros
    // for the rest, as summary_field would pad them.
    if (!(st->output_bits & BLOCK512_OUT_SUMMARY)) {
        for (int i = 0; i < B512H_TITLE_SIZE; i++) write_out_byte(' ');
        raw_zeros(B512H_SUMMARY_END - B512H_TITLE_SIZE);
    }
    date_field();
    date_field();
    write_out_word_lsb(7);
    write_out_word_lsb(block512_out_state()->left_column);
    for (int i = 0; i < 5; i++) write_out_word_lsb(1);
    write_out_word_lsb(66);
    write_out_word_lsb(2);
    write_out_word_lsb(1);
    write_out_word_lsb(4);
    raw_zeros(8);
    write_out_byte(6);
    write_out_word_lsb(6);
    write_out_word_lsb(80);
    raw_zeros(13);
    write_out_word_lsb(3);
    raw_zeros(42);
    st = block512_out_state();
    uint16_t first_text;
    if (st->word_wide) {
        raw_zeros(2 * B512_BLOCK);  // blocks 1 and 2: the index and first link table, written at the end
        for (uint16_t w : B512_FIXED_WORDS) write_out_word_lsb(w);
        // Starts at 4 because the fixed words take the first four places; 252 more words complete
        // the 256 of this block.
        for (int i = 4; i < 256; i++) write_out_word_lsb(0xFFFF);
        st = block512_out_state();
        first_text = B512_WORD_FIRST_TEXT;
        st->index[B512_INDEX_FIRST_LINK] = B512_WORD_FIRST_LINK;
        st->index_block = 1;
        st->link_block = B512_WORD_FIRST_LINK;
    } else {
        raw_zeros(B512_BLOCK);
        st = block512_out_state();
        first_text = B512_BYTE_FIRST_TEXT;
    }
    st->current_block = first_text;
    st->last_block = first_text;
    // Header of the first text block. In the byte-wide variant the low byte is the predicted next
    // block and the zero high byte is the previous block, meaning none, so one word serves both
    // variants.
    write_out_word_lsb((uint16_t)(first_text + 1));
    st = block512_out_state();
    st->index[0] = first_text;
    for (uint16_t b = 0; b < first_text; b++) st->link[b] = B512_END_LINK;
    st->output_bits |= BLOCK512_OUT_SUMMARY | BLOCK512_OUT_HEADER_BLOCK;
}

// ---- tables --------------------------------------------------------------------------------

// Writes `table` (256 words) into block b and comes back to the write position.
static void write_table_block(uint16_t b, const uint16_t* table)
{
    block512_out_flush();
    uint32_t here = 0;
    svc()->tell(out(), &here, FILE_WRITE);
    svc()->seek(out(), (uint32_t)b * B512_BLOCK, FILE_WRITE);
    for (uint16_t i = 0; i < B512_TABLE_ENTRIES; i++) write_out_word_lsb(table[i]);
    svc()->seek(out(), here, FILE_WRITE);
}

// A block that holds no text (an extension table), written now and filled at the end.
static uint16_t extension_block(void)
{
    B512ExportState* st = block512_out_state();
    st->last_block++;
    uint16_t b = st->last_block;
    raw_zeros(B512_BLOCK);
    return b;
}

// Word-wide: makes the link table the one that holds the link of block b.
static void link_page_for(uint16_t b)
{
    while (b / B512_LINKS_PER_BLOCK > block512_out_state()->link_page && !output_status()) {
        uint16_t next = extension_block();
        B512ExportState* st = block512_out_state();
        st->link[B512_LINK_NEXT] = next;
        write_table_block(st->link_block, st->link);
        st = block512_out_state();
        for (uint16_t& l : st->link) l = 0;
        st->link_block = next;
        st->link_page++;
    }
}

// The word-wide slot is the remainder alone, so link_page_for(b) has to run first or the link
// lands in another page's table. Byte-wide links for blocks past the table are ignored.
static void set_link(uint16_t b, uint16_t value)
{
    B512ExportState* st = block512_out_state();
    if (st->word_wide) {
        st->link[b % B512_LINKS_PER_BLOCK] = value;
        return;
    }
    if (b < B512_TABLE_ENTRIES) st->link[b] = value;
}

// The block header of a new text block: the block after it (predicted), and in the byte-wide
// variant the block before it within the page.
static void block_header(uint16_t next, uint16_t previous)
{
    block512_out_flush();
    if (block512_out_state()->word_wide) {
        write_out_word_lsb(next);
    } else {
        write_out_byte((uint8_t)next);
        write_out_byte((uint8_t)previous);
    }
}

// Replaces the prediction in the header of block b, at byte b * 512. Callers go on writing at the
// end without a seek, so the poke must leave the write position alone.
static void patch_next(uint16_t b, uint16_t next)
{
    block512_out_flush();
    uint32_t at = (uint32_t)b * B512_BLOCK;
    if (block512_out_state()->word_wide) svc()->poke_word(out(), at, next);
    else svc()->poke_byte(out(), at, (uint8_t)next);
}

static bool tables_full(void) { return (block512_out_state()->output_bits & BLOCK512_OUT_TABLES_FULL) != 0; }
static void make_full(void) { block512_out_state()->output_bits |= BLOCK512_OUT_TABLES_FULL; }

// The current block is full: the text of the page goes on in a new block.
static void continue_page(void)
{
    block512_out_flush();
    B512ExportState* st = block512_out_state();
    uint16_t old = st->current_block;
    if (!st->word_wide && st->last_block >= B512_BYTE_MAX_BLOCKS) {
        make_full();
        return;
    }
    // Leaves room for two more blocks, a link table and the text block: from 65531 they would be
    // 65532 and 65533.
    if (st->word_wide && st->last_block >= 0xFFFE - 2) {
        make_full();
        return;
    }
    if (st->word_wide) link_page_for(old);
    st = block512_out_state();
    // Read after link_page_for, which may have taken a number. If block 255 is both old and last,
    // the link table becomes 256 and the text goes on in 257, so the predicted 256 in the old
    // header has to be patched.
    uint16_t b = (uint16_t)(st->last_block + 1);
    st->last_block = b;
    st->current_block = b;
    set_link(old, b);
    patch_next(old, b);
    block_header((uint16_t)(b + 1), old);
}

#if defined(__GNUC__)
#define B512_COLD __attribute__((noinline, cold))
#else
#define B512_COLD
#endif

// Writes one byte at once and opens a new block when the current one is full. It serves the first
// SOK_DIRECT_BYTES bytes, full blocks, and output that has failed or run out of table room. Only
// bytes refused for full tables count as dropped; last_byte changes only for bytes passed to the
// output.
static B512_COLD void write_direct(uint8_t b)
{
    B512ExportState* st = block512_out_state();
    if (st->direct_text < SOK_DIRECT_BYTES) st->direct_text++;
    if (output_status()) return;
    if (tables_full()) {
        block512_out_state()->dropped++;
        return;
    }
    if (out()->block_index >= B512_BLOCK) {
        continue_page();
        if (tables_full()) {
            block512_out_state()->dropped++;
            return;
        }
    }
    write_out_byte(b);
    block512_out_state()->last_byte = b;
}

// Past the direct start, a byte with room left in the current block is gathered; the byte that
// fills the block writes the gathered run.
void block512_out_write(uint8_t b)
{
    B512ExportState* st = (B512ExportState*)block512_out_cc->export_state;
    if (st->direct_text >= SOK_DIRECT_BYTES && !st->kit.write_status &&
        !(st->output_bits & BLOCK512_OUT_TABLES_FULL)) {
        // The place the byte will have in the block once the gathered run is written. Keeping it
        // below 512 also keeps gather within its size. With block_index 2 and 509 bytes gathered,
        // at is 511, and this byte completes a run of 510.
        uint32_t at = (uint32_t)out()->block_index + st->gather_fill;
        if (at < B512_BLOCK) {
            st->gather[st->gather_fill++] = b;
            st->last_byte = b;
            if (at + 1 == B512_BLOCK) block512_out_flush();
            return;
        }
    }
    write_direct(b);
}

// Copies as much as the block still holds, then lets write_direct open the next block with a
// single byte. For 600 bytes at block_index 2 with nothing gathered, 510 are copied, one goes
// direct and 89 are gathered.
void block512_out_write_run(const uint8_t* bytes, uint16_t n)
{
    while (n) {
        B512ExportState* st = (B512ExportState*)block512_out_cc->export_state;
        uint32_t at = (uint32_t)out()->block_index + st->gather_fill;
        if (st->direct_text >= SOK_DIRECT_BYTES && !st->kit.write_status &&
            !(st->output_bits & BLOCK512_OUT_TABLES_FULL) && at < B512_BLOCK) {
            uint16_t m = (uint16_t)(B512_BLOCK - at);
            if (m > n) m = n;
            __builtin_memcpy(st->gather + st->gather_fill, bytes, m);
            st->gather_fill = (uint16_t)(st->gather_fill + m);
            st->last_byte = bytes[m - 1];
            bytes += m;
            n = (uint16_t)(n - m);
            if (at + m == B512_BLOCK) block512_out_flush();
            continue;
        }
        write_direct(*bytes++);
        n--;
    }
}

// Ends the page and opens the first block of the next. Page breaks inside a captured header or
// footer are ignored, as is every break once the tables are full.
void block512_out_page_end(uint8_t code)
{
    B512ExportState* st = block512_out_state();
    if (tables_full() || (st->page_bits & BLOCK512_OUT_CAPTURING)) return;
    if (code == TK_SOFT_PAGE) block512_out_write(' ');
    else if (code == TK_HYPHEN_EOP) block512_out_write('-');
    else if (code == TK_SOFT_HYPHEN_EOP) block512_out_write(B512_SOFT_HYPHEN);
    block512_out_footer_step(code);
    if (code == TK_HARD_PAGE) block512_out_write(B512_HARD_PAGE);
    if (tables_full()) return;
    st = block512_out_state();
    // Taken only now, because the footer or the page mark may have moved the text into another
    // block.
    uint16_t old = st->current_block;
    patch_next(old, B512_END_LINK);
    fill_block();
    st = block512_out_state();
    // Room for another page: byte-wide tables hold 254 pages and block numbers up to 255.
    if (!st->word_wide &&
        (st->index_count + 1 >= B512_BYTE_MAX_PAGES || st->last_block >= B512_BYTE_MAX_BLOCKS)) {
        set_link(old, B512_END_LINK);
        make_full();
        return;
    }
    // Up to three blocks may be needed here: a link table, an index table and the text block.
    if (st->word_wide && st->last_block >= 0xFFFE - 4) {
        make_full();
        return;
    }
    if (st->word_wide) link_page_for(old);
    set_link(old, B512_END_LINK);
    st = block512_out_state();
    // The index table has no slot for another page. Its successor is reserved and chained before
    // the old table is written, since the memory copy is then cleared and counting restarts at 0.
    if (st->word_wide && st->index_count + 1 >= B512_PAGES_PER_INDEX) {
        uint16_t next = extension_block();
        st = block512_out_state();
        st->index[B512_INDEX_NEXT] = next;
        st->index[B512_INDEX_FIRST_LINK] = B512_WORD_FIRST_LINK;
        write_table_block(st->index_block, st->index);
        st = block512_out_state();
        for (uint16_t& i : st->index) i = 0;
        st->index[B512_INDEX_FIRST_LINK] = B512_WORD_FIRST_LINK;
        st->index_block = next;
        st->index_count = 0;
    } else {
        st->index_count++;
    }
    uint16_t b = (uint16_t)(st->last_block + 1);
    st->last_block = b;
    st->current_block = b;
    st->index[st->index_count] = b;
    // A previous block of 0 marks the first block of a page.
    block_header((uint16_t)(b + 1), 0);
    st = block512_out_state();
    st->page_bits |= BLOCK512_OUT_PAGE_BEGUN;
    if (st->page_number < 0xFFFF) st->page_number++;
}

// Closes the last page, then fills in what was unknown when the header was written. The footer
// comes before the last link because it can still add blocks, and link_page_for comes before the
// final table writes because it may replace the link table in memory.
void block512_out_finish_file(void)
{
    block512_out_flush();
    B512ExportState* st = block512_out_state();
    if (!(st->output_bits & BLOCK512_OUT_HEADER_BLOCK)) block512_out_header_block();
    st = block512_out_state();
    // A page was opened but its opening codes are still due, so they are written here even though
    // no text followed.
    if ((st->page_bits & BLOCK512_OUT_PAGE_BEGUN) && !tables_full()) {
        st->page_bits &= (uint8_t)~BLOCK512_OUT_PAGE_BEGUN;
        block512_out_write(B512_ESCAPE);
        block512_out_write(B512_ESC_UNDERLINE_OFF);
        block512_out_format_line();
        block512_out_page_header();
    }
    block512_out_state()->page_bits &= (uint8_t)~BLOCK512_OUT_CAPTURING;
    block512_out_footer_step(0);
    st = block512_out_state();
    st->output_bits &= (uint8_t)~BLOCK512_OUT_TABLES_FULL;  // the tables themselves are still written
    patch_next(st->current_block, B512_END_LINK);
    fill_block();
    st = block512_out_state();
    if (st->word_wide) link_page_for(st->current_block);
    set_link(block512_out_state()->current_block, B512_END_LINK);
    st = block512_out_state();
    uint16_t pages = st->page_number;
    svc()->poke_word(out(), B512H_PAGE_COUNT, pages);
    svc()->poke_byte(out(), B512H_ONE, 1);
    svc()->poke_byte(out(), B512H_VERSION, st->word_wide ? B512_VERSION_WORD : B512_VERSION_BYTE);
    if (st->word_wide) {
        // Ends both table chains; earlier tables already hold the number of their successor.
        st->link[B512_LINK_NEXT] = B512_NO_BLOCK;
        st->index[B512_INDEX_NEXT] = B512_NO_BLOCK;
        st->index[B512_INDEX_FIRST_LINK] = B512_WORD_FIRST_LINK;
        write_table_block(st->index_block, st->index);
        write_table_block(block512_out_state()->link_block, block512_out_state()->link);
        return;
    }
    // Byte-wide tables share block 1: 256 index bytes, then 256 link bytes, each the low byte of a
    // word in memory. The link of block 5 is thus at byte 773.
    uint32_t here = 0;
    svc()->tell(out(), &here, FILE_WRITE);
    svc()->seek(out(), B512_BLOCK, FILE_WRITE);
    for (uint16_t i = 0; i < B512_TABLE_ENTRIES; i++) write_out_byte((uint8_t)block512_out_state()->index[i]);
    for (uint16_t i = 0; i < B512_TABLE_ENTRIES; i++) write_out_byte((uint8_t)block512_out_state()->link[i]);
    svc()->seek(out(), here, FILE_WRITE);
}
