// ww_export.cpp - Word for Windows 1.x / 2.x export: the text goes to the output from file
// position 384 as it comes; character and paragraph runs are kept and written at the end as
// property pages, followed by the style sheet, the tables and the header.
#include "ww_builtin_styles.h"
#include "ww_export.h"

#include "token_records.h"
#include "tokens.h"

// Turns the converter's tokens into a Word 1.x or 2.x file in two stages. ww_init_export sets up
// the state, fills the header's space with zeros and installs the two callbacks. dispatch_token
// then sends text straight to the output, while mark_run and paragraph_end note in memory where
// formatting and paragraphs change. finish_export turns those notes into pages and tables behind
// the text and goes back to fill in the header. The helpers reach the conversion through wx, so a
// callback sets wx.cc before it uses any of them. The first failed write stays in the state and
// stops later output, which is why single writes go unchecked.
WwWriter wx;

// WX_MAX_RUNS caps the run array and the paragraph array alike; 256 records doubled eight times
// reach exactly 65536. WX_FONT_NAME leaves room for 31 characters and the closing zero.
enum : uint32_t { WX_MAX_RUNS = 65536, WX_FONTS = 64, WX_FONT_NAME = 32 };

#pragma pack(push, 1)
// A field added here must also go into same(), or a change in it will not start a new run.
struct WxCharProps {
    uint16_t attr;  // 2.x attribute bits
    uint8_t font;   // font index
    uint8_t size;   // half points
    uint8_t underline;
    int8_t position;
};
// A run stores its start alone. Its end is the start of the next run, or the end of the text for
// the last one, so runs must stay in rising order of position.
struct WxRun {
    uint32_t fc;  // first file position
    WxCharProps p;
};
// A paragraph stores its end alone; it starts where the one before it ends, or at WW_TEXT_START.
struct WxPara {
    uint32_t end;  // file position after the paragraph end
    uint8_t align; // the file's values: 0 left, 1 centred, 2 right, 3 justified
};
#pragma pack(pop)

struct WwExportState {
    // Counts text bytes, not output calls: text_byte alone advances it. Runs, paragraphs and page
    // tables are all built on this value, so text that bypasses text_byte would shift the
    // formatting after it.
    uint32_t fc;  // next file position of text
    uint32_t main_end;
    WxCharProps cur;
    WxRun* runs;
    uint32_t run_count, run_room;
    WxPara* paras;
    uint32_t para_count, para_room;
    // Justification in force now; a paragraph takes the value that holds when it ends.
    uint8_t align;
    char fonts[WX_FONTS][WX_FONT_NAME];
    uint8_t font_count;
    uint8_t in_header;  // header or footer text is left out
    uint8_t note_depth;
    // Set from the first cell of a table until the table ends; tells whether a row still needs its
    // paragraph end.
    uint8_t cell_open;
    uint16_t status;    // the first failed write
    uint8_t at_line_start;
};

static WwExportState* S() { return (WwExportState*)wx.cc->export_state; }

static bool ok() { return S()->status == ST_OK; }
// Keeps the first failure and ignores later ones, so the caller learns the cause and not a
// consequence.
static void keep(Status s)
{
    s = status_low(s);
    if (s && S()->status == ST_OK) S()->status = (uint16_t)s;
}

static void out_byte(uint8_t b)
{
    if (!ok()) return;
    keep(wx.s->write_byte(wx.cc->output, b));
}

static void out_block(const uint8_t* b, uint32_t n)
{
    while (n && ok()) {
        // The block count is 16 bits wide, so larger blocks go out in pieces of at most 0x7FFF
        // bytes.
        uint16_t k = (uint16_t)(n > 0x7FFF ? 0x7FFF : n);
        keep(wx.s->write_block(wx.cc->output, b, k));
        b += k;
        n -= k;
    }
}

static void out16(uint16_t v)
{
    out_byte((uint8_t)v);
    out_byte((uint8_t)(v >> 8));
}
static void out32(uint32_t v)
{
    out16((uint16_t)v);
    out16((uint16_t)(v >> 16));
}

static bool same(const WxCharProps& a, const WxCharProps& b)
{
    return a.attr == b.attr && a.font == b.font && a.size == b.size && a.underline == b.underline && a.position == b.position;
}

// Grows an array of records through the engine; false when it cannot grow (the caller then merges).
static bool grow(void** array, uint32_t* room, uint32_t count, uint32_t size)
{
    if (count < *room) return true;
    if (*room >= WX_MAX_RUNS) return false;
    uint32_t n = *room ? *room * 2 : 256;
    void* fresh = nullptr;
    // On failure the old array, its room and its records are untouched, so the caller can go on
    // with what it has.
    if (status_low(wx.s->allocate(&fresh, n * size)) != ST_OK) return false;
    if (*array) {
        uint8_t* d = (uint8_t*)fresh;
        const uint8_t* o = (const uint8_t*)*array;
        for (uint32_t i = 0; i < count * size; ++i) d[i] = o[i];
        // The old block goes back only after its records are copied; the caller's pointer is then
        // set to the new block.
        wx.s->release(array);
    }
    *array = fresh;
    *room = n;
    return true;
}

// A character run starts at the current position when the properties changed.
static void mark_run()
{
    WwExportState* st = S();
    // Comparing with the last stored run, not with the last token, means that bold switched on and
    // off with no text between leaves no run behind.
    if (st->run_count && same(st->runs[st->run_count - 1].p, st->cur)) return;
    if (st->run_count && st->runs[st->run_count - 1].fc == st->fc) {
        st->runs[st->run_count - 1].p = st->cur;
        return;
    }
    // If the array cannot grow, the text simply continues the previous run and loses its own
    // formatting.
    if (!grow((void**)&st->runs, &st->run_room, st->run_count, sizeof(WxRun))) return;
    st->runs[st->run_count].fc = st->fc;
    st->runs[st->run_count].p = st->cur;
    ++st->run_count;
}

static void text_byte(uint8_t b)
{
    WwExportState* st = S();
    // Nothing is written and fc stands still, so header and footer text leaves no gap in the
    // positions.
    if (st->in_header) return;
    // Must come before fc advances, so that a new run starts at this byte and not after it.
    mark_run();
    out_byte(b);
    ++st->fc;
}

static void paragraph_end()
{
    WwExportState* st = S();
    if (st->in_header) return;
    // The two end bytes go through text_byte so that they count in fc and belong to a character
    // run.
    text_byte(13);
    text_byte(10);
    if (!grow((void**)&st->paras, &st->para_room, st->para_count, sizeof(WxPara))) {
        // With no room for another record the last paragraph is stretched over this one and keeps
        // its own alignment, so the paragraphs still cover the text up to fc.
        if (st->para_count) st->paras[st->para_count - 1].end = st->fc;
        return;
    }
    st->paras[st->para_count].end = st->fc;
    st->paras[st->para_count].align = st->align;
    ++st->para_count;
}

// Returns 0 to 2 for the built-in fonts of the generation being written and 3 upwards for names
// collected on the way, adding a name when it is new. An empty name gives font 0.
static uint8_t font_index(const FontDescriptor* fd)
{
    WwExportState* st = S();
    const char* name = fd->output_name[0] ? fd->output_name : fd->face_name;
    if (!name[0]) return 0;
    static const char* kBuiltin2[3] = {"Times New Roman", "Symbol", "Arial"};
    static const char* kBuiltin1[3] = {"Tms Rmn", "Symbol", "Helv"};
    for (int i = 0; i < 3; ++i) {
        const char* b = wx.v1 ? kBuiltin1[i] : kBuiltin2[i];
        int k = 0;
        while (b[k] && b[k] == name[k]) ++k;
        if (!b[k] && !name[k]) return (uint8_t)i;
    }
    for (uint8_t i = 0; i < st->font_count; ++i) {
        int k = 0;
        while (k < WX_FONT_NAME - 1 && st->fonts[i][k] && st->fonts[i][k] == name[k]) ++k;
        // A stored name may have been cut to 31 characters, so a match on all 31 counts as equal;
        // otherwise a longer name would be added again at each use.
        if (!st->fonts[i][k] && (k == WX_FONT_NAME - 1 || !name[k])) return (uint8_t)(3 + i);
    }
    if (st->font_count >= WX_FONTS) return 0;  // more fonts than the table holds: the first font
    int k = 0;
    for (; k < WX_FONT_NAME - 1 && name[k]; ++k) st->fonts[st->font_count][k] = name[k];
    st->fonts[st->font_count][k] = 0;
    return (uint8_t)(3 + st->font_count++);
}

// Underline and position hold one value, not a bit for each kind: the last one switched on wins,
// and switching off either kind clears it.
static void attribute(uint8_t number, bool on)
{
    WwExportState* st = S();
    uint16_t bit = 0;
    switch (number) {
    case ATTR_BOLD: bit = WWC_BOLD; break;
    case ATTR_ITALIC: bit = WWC_ITALIC; break;
    case ATTR_STRIKEOUT: bit = WWC_STRIKE; break;
    case ATTR_OUTLINE: bit = WWC_OUTLINE; break;
    case ATTR_SMALL_CAPS: bit = WWC_SMALL_CAPS; break;
    case ATTR_ALL_CAPS: bit = WWC_CAPS; break;
    case ATTR_UNDERLINE: st->cur.underline = on ? 1 : 0; return;
    case ATTR_DOUBLE_UNDERLINE: st->cur.underline = on ? 3 : 0; return;
    case ATTR_SUPERSCRIPT: st->cur.position = on ? 6 : 0; return;
    case ATTR_SUBSCRIPT: st->cur.position = on ? -6 : 0; return;
    default: return;
    }
    st->cur.attr = (uint16_t)(on ? st->cur.attr | bit : st->cur.attr & ~bit);
}

// A mapped value above 0xFF is a two-byte character and goes out high byte first: 0x8140 gives
// 0x81, then 0x40. Both bytes count as file positions. A result of 0 becomes a question mark.
static void ext_char(uint8_t number, uint8_t set)
{
    uint16_t c = wx.s->map_char_out(wx.cc, set, number);
    if (c > 0xFF) {
        text_byte((uint8_t)(c >> 8));
        text_byte((uint8_t)c);
    } else {
        text_byte(c ? (uint8_t)c : (uint8_t)'?');
    }
}

static Status dispatch_token(ConvControl* cc)
{
    wx.cc = cc;
    WwExportState* st = S();
    TokenRecord* tk = cc->token;
    const uint8_t* d = tk->data;
    switch (tk->code) {
    case TK_TEXT: {
        uint16_t n = tk->length > TK_TEXT_MAX ? (uint16_t)TK_TEXT_MAX : tk->length;
        for (uint16_t i = 0; i < n; ++i) text_byte(d[i]);
        break;
    }
    case TK_EXT_CHAR: ext_char(d[0], d[1]); break;
    case TK_HARD_RETURN:
    case TK_DELETABLE_RETURN:
        paragraph_end();
        break;
    case TK_SOFT_RETURN: text_byte(' '); break;
    case TK_HARD_PAGE: text_byte(12); break;
    case TK_TAB:
    case TK_TAB_CHAR: text_byte(9); break;
    case TK_HARD_SPACE: text_byte(160); break;
    case TK_HYPHEN: text_byte('-'); break;
    case TK_SOFT_HYPHEN: text_byte(31); break;
    case TK_ATTR_ON:
    case TK_ATTR_OFF: attribute(d[0], tk->code == TK_ATTR_ON); break;
    case TK_GROUP_FONT:
        if (tk->sub_code == TK_FONT_CHANGE) {
            const FontDescriptor* fd = (const FontDescriptor*)d;
            st->cur.font = font_index(fd);
            // 25 units make a half point: 600 / 25 = 24, which is 12 points. A result below 4 or
            // too large for the byte leaves the size as it was.
            uint32_t half = fd->point_size / 25u;
            if (half >= 4 && half <= 255) st->cur.size = (uint8_t)half;
        }
        break;
    case TK_GROUP_PAGEFMT:
        if (tk->sub_code == TK_PAGEFMT_JUSTIFY) {
            // Maps the token's justification to the file's values: 1 becomes 3 (justified), 2
            // becomes 1 (centred), 3 becomes 2 (right). Values from 5 up give left.
            static const uint8_t kAlign[5] = {0, 3, 1, 2, 3};
            st->align = d[0] < 5 ? kAlign[d[0]] : 0;
        }
        break;
    // The same token opens and closes a header or footer, so the flag is flipped. Font and
    // attribute tokens inside still change the current properties.
    case TK_GROUP_HF: st->in_header = (uint8_t)!st->in_header; break;
    case TK_GROUP_TABLE:
        // Rows become paragraphs with tabs between cells. In a 2 by 2 table the first cell writes
        // nothing, the second a tab, the third (column 0 again) ends the first row, and the end of
        // the table closes the last row.
        if (tk->sub_code == TK_TABLE_CELL) {
            if (d[1] != 0) text_byte(9);  // cells after the first of a row
            else if (st->cell_open) paragraph_end();
            st->cell_open = 1;
        } else if (tk->sub_code == TK_TABLE_OFF) {
            if (st->cell_open) paragraph_end();
            st->cell_open = 0;
        }
        break;
    default: break;
    }
    return st->status;
}

// ---- file assembly ---------------------------------------------------------------------------------

static void pad_to(uint32_t multiple)
{
    uint32_t at = 0;
    keep(wx.s->tell(wx.cc->output, &at, FILE_WRITE));
    while (ok() && at % multiple) {
        out_byte(0);
        ++at;
    }
}

static uint32_t here()
{
    uint32_t at = 0;
    keep(wx.s->tell(wx.cc->output, &at, FILE_WRITE));
    return at;
}

// The character delta of a run against the normal style (font 0, 10 points).
static uint8_t char_delta(const WxCharProps& p, uint8_t* out)
{
    for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = 0;
    if (wx.v1) {
        ww_put16(out, (uint16_t)((p.attr & 0x00FB) | ((p.attr & WWC_STRIKE) ? WWC_STRIKE2 : 0)));
        uint8_t sel = 0;
        if (p.font) sel |= 0x08, ww_put16(out + WW1C_FONT, p.font);
        if (p.size && p.size != 20) sel |= 0x10, out[WW1C_SIZE] = p.size;
        if (p.underline) sel |= 0x20, ww_put16(out + WW1C_LOOK, (uint16_t)(p.underline << 12));
        if (p.position) sel |= 0x40, out[WW1C_POSITION] = (uint8_t)p.position;
        // The selector bits share the second byte with the attribute word, so they are merged in
        // after ww_put16 has written both bytes.
        out[1] |= sel;
        uint8_t n = 12;
        while (n && !out[n - 1]) --n;
        return n;
    }
    ww_put16(out, p.attr);
    uint8_t sel = 0;
    if (p.font) sel |= 0x02, ww_put16(out + WW2C_FONT, p.font);
    if (p.size && p.size != 20) sel |= 0x04, ww_put16(out + WW2C_SIZE, p.size);
    // The underline code sits one bit higher than in 1.x: double underline, 3, becomes 0x6000 here
    // and 0x3000 there.
    if (p.underline) sel |= 0x08, ww_put16(out + WW2C_LOOK, (uint16_t)(p.underline << 13));
    if (p.position) sel |= 0x10, out[WW2C_POSITION] = (uint8_t)p.position;
    out[WW2C_SELECT] = sel;
    uint8_t n = 14;
    while (n && !out[n - 1]) --n;
    return n;
}

// Writes runs [first, ...) into one page; returns the index after the last run it holds.
static uint32_t write_page(bool para, uint32_t first, uint32_t count, uint32_t start_fc, uint32_t* last_fc)
{
    WwExportState* st = S();
    uint8_t page[WW_PAGE] = {0};
    uint32_t top = 510;
    uint32_t n = 0;
    uint32_t fc = start_fc;
    uint8_t deltas[100];
    while (first + n < count && n < 100) {
        uint8_t d[WW_CHP_MAX + 2] = {0};
        uint8_t len;
        uint32_t end;
        if (para) {
            const WxPara& p = st->paras[first + n];
            d[0] = 0;  // style 0 and six line-layout bytes
            len = 7;
            if (p.align) {
                // Alignment follows the seven fixed bytes as a code and its one-byte value. Left
                // is the default and is left out.
                d[7] = 5;
                d[8] = p.align;
                len = 9;
            }
            end = p.end;
        } else {
            len = char_delta(st->runs[first + n].p, d);
            end = first + n + 1 < count ? st->runs[first + n + 1].fc : st->fc;
        }
        // A paragraph's length byte counts 16-bit words, a character delta's counts bytes. Seven
        // paragraph bytes are stored as 4 words and take 9 bytes with the length byte.
        uint32_t stored = (uint32_t)(para ? (len + 1) / 2 * 2 : len) + 1;
        uint32_t need = top - stored;
        // Deltas start at even positions because the table keeps half the offset in one byte: 510
        // - 9 = 501 is lowered to 500 and stored as 250.
        need &= ~1u;
        // Size of the table with this entry included: n + 2 positions of four bytes and n + 1
        // offset bytes. At n = 50 that is 208 + 51 = 259, so a delta that would start below 261 is
        // left for the next page.
        uint32_t table_end = 4 * (n + 2) + (n + 1);
        if (len && need < table_end + 2) break;
        uint8_t b = 0;
        if (len) {
            page[need] = para ? (uint8_t)((len + 1) / 2) : len;
            for (uint8_t i = 0; i < len; ++i) page[need + 1 + i] = d[i];
            top = need;
            // An offset of 0 marks an entry without a delta, which has the normal style's
            // properties.
            b = (uint8_t)(need / 2);
        }
        ww_put32(page + 4 * n, fc);
        deltas[n] = b;
        fc = end;
        ++n;
    }
    if (n == 0) return first;
    ww_put32(page + 4 * n, fc);
    // The offsets can be placed only now, since they follow the n + 1 positions and n was not
    // known before: with three entries they lie at bytes 16 to 18.
    for (uint32_t i = 0; i < n; ++i) page[4 * (n + 1) + i] = deltas[i];
    page[WW_PAGE - 1] = (uint8_t)n;
    out_block(page, WW_PAGE);
    *last_fc = fc;
    return first + n;
}

// The pages of one kind; returns the bin table (first positions, the end, page numbers).
static uint16_t write_pages(bool para, uint32_t count, uint32_t* firsts, uint16_t* numbers, uint16_t room)
{
    uint32_t i = 0, fc = WW_TEXT_START;
    uint16_t pages = 0;
    while (ok() && pages < room) {
        uint32_t at = here();
        uint32_t last = fc;
        uint32_t next = write_page(para, i, count, fc, &last);
        // No entry was taken, as with an empty list; stopping here prevents an endless loop.
        if (next == i) break;
        firsts[pages] = fc;
        numbers[pages] = (uint16_t)(at / WW_PAGE);
        ++pages;
        fc = last;
        i = next;
        if (i >= count) break;
    }
    return pages;
}

static void write_style_sheet()
{
    // The writers' sheet: fourteen built-in slots and the normal style.
    out16(14);
    // The byte counts of the three style tables include their own two bytes: 2 + 10 + 4 + 1 = 17
    // here.
    out16(17);
    for (int i = 0; i < 10; ++i) out_byte(0);
    for (int i = 0; i < 4; ++i) out_byte(255);
    out_byte(0);
    if (wx.v1) {
        out16(22);
        for (int i = 0; i < 14; ++i) out_byte(255);
        // The normal style's character delta, led by its length. 0x18 joins the font and size
        // selectors of char_delta, and 0x14 is 20 half points, the size that char_delta leaves
        // out.
        const uint8_t d[6] = {5, 0x00, 0x18, 0x00, 0x00, 0x14};
        out_block(d, 6);
    } else {
        out16(24);
        for (int i = 0; i < 14; ++i) out_byte(255);
        // The same delta in the 2.x layout: 0x06 joins the selectors 0x02 for the font and 0x04
        // for the size.
        const uint8_t d[8] = {7, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x14};
        out_block(d, 8);
    }
    out16(24);
    for (int i = 0; i < 14; ++i) out_byte(255);
    const uint8_t p[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    out_block(p, 8);
    // Fifteen pairs of bytes follow, one for each of the fourteen slots and one for the normal
    // style.
    out16(15);
    const uint8_t bases[30] = {0xF2, 0, 0xF3, 0, 0, 0, 0xF5, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                               0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xDE};
    out_block(bases, 30);
}

static Status finish_export(ConvControl* cc)
{
    wx.cc = cc;
    WwExportState* st = S();
    if (!st) return ST_OK;
    // Closes the last paragraph when text follows the last stored end, or when there is no text at
    // all. This has to happen before text_end is taken, because it adds two bytes and may add a
    // run.
    if (st->fc == WW_TEXT_START || st->para_count == 0 || st->paras[st->para_count - 1].end != st->fc) paragraph_end();
    uint32_t text_end = st->fc;
    uint8_t header[WW2_HEADER_SIZE] = {0};
    uint32_t shift = wx.v1 ? WW1_SHIFT : 0;
    // A header entry is six bytes: a four-byte file position and a two-byte size.
    auto entry = [&](uint16_t off, uint32_t pos, uint32_t size) {
        ww_put32(header + off, pos);
        ww_put16(header + off + 4, (uint16_t)size);
    };
    pad_to(WW_PAGE);
    uint32_t firsts_c[256], firsts_p[256];
    uint16_t pages_c[256], pages_p[256];
    // Both kinds of pages are written directly after the padding, while the output is still
    // aligned; the tables after them may start anywhere.
    uint16_t nc = write_pages(false, st->run_count, firsts_c, pages_c, 256);
    uint16_t np = write_pages(true, st->para_count, firsts_p, pages_p, 256);
    uint32_t at = here();
    write_style_sheet();
    uint32_t styles_size = here() - at;
    entry(WW_STYLES_0, at, styles_size);
    entry(WW_STYLES, at, styles_size);
    // Section table: one section over the main text, without a delta.
    at = here();
    out32(0);
    // Section positions count from the start of the text, unlike the page tables below, which hold
    // file positions.
    out32(text_end - WW_TEXT_START);
    out16(0x0011);
    out32(0xFFFFFFFF);
    entry(WW_SECTIONS, at, here() - at);
    at = here();
    // A bin table has one position more than it has pages, the last being the end of the text. Two
    // pages take 3 * 4 + 2 * 2 = 16 bytes.
    for (uint16_t i = 0; i < nc; ++i) out32(firsts_c[i]);
    out32(text_end);
    for (uint16_t i = 0; i < nc; ++i) out16(pages_c[i]);
    entry(WW_CHAR_BINS, at, here() - at);
    at = here();
    for (uint16_t i = 0; i < np; ++i) out32(firsts_p[i]);
    out32(text_end);
    for (uint16_t i = 0; i < np; ++i) out16(pages_p[i]);
    entry(WW_PARA_BINS, at, here() - at);
    at = here();
    uint32_t font_bytes = 2;
    // The three built-in fonts take their name length plus 4 bytes: 15 + 4, 6 + 4 and 5 + 4. A
    // changed name needs a changed sum here.
    if (!wx.v1) font_bytes += 19 + 10 + 9;
    for (uint8_t i = 0; i < st->font_count; ++i) {
        uint32_t n = 0;
        while (st->fonts[i][n]) ++n;
        // Both layouts come to n + 4 bytes: 1.x ends the name with two zero bytes, 2.x has one
        // byte before the name and one after it.
        font_bytes += 1 + n + 3 - (wx.v1 ? 0 : 0);
    }
    if (!wx.v1 || st->font_count) {
        out16((uint16_t)font_bytes);
        if (!wx.v1) {
            const char* names[3] = {"Times New Roman", "Symbol", "Arial"};
            const uint8_t fam[3] = {0x16, 0x16, 0x26};
            const uint8_t set[3] = {0, 2, 0};
            for (int i = 0; i < 3; ++i) {
                uint8_t n = 0;
                while (names[i][n]) ++n;
                // The length byte does not count itself: two bytes before the name, the name, and
                // its closing zero.
                out_byte((uint8_t)(n + 3));
                out_byte(fam[i]);
                out_byte(set[i]);
                out_block((const uint8_t*)names[i], n);
                out_byte(0);
            }
        }
        // In 1.x this is the whole list: the built-in fonts are not written, yet the first name
        // here still has index 3.
        for (uint8_t i = 0; i < st->font_count; ++i) {
            uint8_t n = 0;
            while (st->fonts[i][n]) ++n;
            out_byte((uint8_t)(n + 3));
            out_byte(0x26);
            if (wx.v1) {
                out_block((const uint8_t*)st->fonts[i], n);
                out16(0);
            } else {
                out_byte(0);
                out_block((const uint8_t*)st->fonts[i], n);
                out_byte(0);
            }
        }
        entry(WW_FONTS, at, here() - at);
    } else {
        entry(WW_FONTS, at, 0);
    }
    at = here();
    uint8_t dop[WW1_DOP_SIZE] = {0};
    dop[0] = 0x20;
    ww_put16(dop + 2, 2);
    if (wx.v1) {
        ww_put16(dop + 10, 15840);
        ww_put16(dop + 12, 12240);
        for (int i = 0; i < 4; ++i) ww_put16(dop + 14 + 2 * i, 1440);
        ww_put16(dop + 24, 720);
    } else {
        dop[4] = 1;
        ww_put16(dop + 10, 720);
        ww_put16(dop + 14, 144);
    }
    uint16_t dsize = wx.v1 ? WW1_DOP_SIZE : WW2_DOP_SIZE;
    out_block(dop, dsize);
    // Header offsets with a WW2_ name lie WW1_SHIFT bytes lower in a 1.x header, hence the
    // subtraction here and for the page counts below.
    entry((uint16_t)(WW2_DOC_PROPERTIES - shift), at, dsize);
    // Taken before the seek back to the header, so it is also the file length.
    uint32_t end = here();
    // Entries of tables not written point at the end with size 0.
    for (uint16_t off = WW_STYLES_0; off + 6 <= (uint16_t)(WW2_LAST_ENTRY_END - shift); off += 6)
        if (ww_get32(header + off) == 0 && ww_get16(header + off + 4) == 0) ww_put32(header + off, end);
    ww_put16(header + WW_IDENT, wx.v1 ? WW1_IDENT_A : WW2_IDENT);
    ww_put16(header + WW_VERSION, wx.v1 ? WW1_VERSION_A : WW2_VERSION);
    ww_put16(header + WW_PRODUCT, wx.v1 ? 0x209F : 0x4078);
    if (wx.v1) ww_put16(header + WW_LANGUAGE, 2);
    ww_put16(header + WW_BACK_VERSION, wx.v1 ? 25 : 45);
    ww_put32(header + WW_TEXT_START_AT, WW_TEXT_START);
    ww_put32(header + WW_TEXT_END_AT, text_end);
    ww_put32(header + WW_FILE_LENGTH, end);
    ww_put32(header + WW_MAIN_LENGTH, text_end - WW_TEXT_START);
    ww_put16(header + WW2_FIRST_CHAR_PAGE - shift, nc ? pages_c[0] : 0);
    ww_put16(header + WW2_FIRST_PARA_PAGE - shift, np ? pages_p[0] : 0);
    ww_put16(header + WW2_CHAR_BIN_COUNT - shift, nc);
    ww_put16(header + WW2_PARA_BIN_COUNT - shift, np);
    // The header replaces the zeros written by ww_init_export. It goes last because it holds the
    // positions and sizes of everything before it; if the seek fails, out_block writes nothing.
    keep(wx.s->seek(cc->output, 0, FILE_WRITE));
    out_block(header, wx.v1 ? WW1_HEADER_SIZE : WW2_HEADER_SIZE);
    // Copied out because the state that holds it is released below, after the two arrays it points
    // to.
    Status s = st->status;
    void* p;
    if (st->runs) { p = st->runs; wx.s->release(&p); }
    if (st->paras) { p = st->paras; wx.s->release(&p); }
    wx.s->release(&cc->export_state);
    return s;
}

// Has to run before any token arrives. wx.s and wx.v1 are set here alone and hold for the whole
// conversion, while the callbacks renew wx.cc.
Status ww_init_export(ConvControl* cc, uint8_t generation)
{
    wx.cc = cc;
    wx.s = cc->services;
    wx.v1 = generation == 1;
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    Status s = status_low(wx.s->allocate(&cc->export_state, sizeof(WwExportState)));
    if (s) return s;
    // Only fc and the size are given values; the pointers, counts, flags and status rely on
    // allocate returning zeroed memory.
    WwExportState* st = S();
    st->fc = WW_TEXT_START;
    st->cur.size = 20;
    // The header block: zeros while converting, the header itself at the end.
    for (uint32_t i = 0; i < WW_TEXT_START && ok(); ++i) out_byte(0);
    s = st->status;
    if (s) wx.s->release(&cc->export_state);  // no terminate follows a failed entry
    return s;
}
