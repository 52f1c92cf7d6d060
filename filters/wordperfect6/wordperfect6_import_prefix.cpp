// wordperfect6_import_prefix.cpp - the header check and the packets read before the body: the
// character map, the document summary, the initial font, the binding settings and the initial codes.
#include "wp6_charmap.h"
#include "options.h"
#include "wp6_import.h"

static void default_map()
{
    Wp6ImportState* st = wp6.st;
    for (unsigned b = 1; b <= 127; ++b) {
        uint8_t* e = st->char_map[b - 1];
        if (b <= 32) e[0] = WP6_DEFAULT_MAP_SET1[b - 1], e[1] = 1;
        else if (b == 127) e[0] = 0, e[1] = 0;
        else e[0] = (uint8_t)b, e[1] = 0;
    }
}

static void read_char_map(Wp6Cursor pk)
{
    uint32_t base = pk.pos;
    wp6_skip(&pk, 5);
    uint16_t at = wp6_u16(&pk);
    Wp6Cursor m = wp6_cursor(base + at, pk.end);
    for (unsigned i = 0; i < 127; ++i) {
        wp6.st->char_map[i][0] = wp6_u8(&m);
        wp6.st->char_map[i][1] = wp6_u8(&m);
    }
}

// Summary items: length (counting itself), tag, flags, 16-bit values up to a zero one, contents.
static Status read_summary(Wp6Cursor pk)
{
    struct Item {
        uint16_t tag;
        uint16_t offset;
        uint16_t max;
        bool pad;
    };
    static const Item ITEMS[] = {{1, 398, 780, false}, {2, 1179, 160, false}, {5, 276, 60, false},
                                 {17, 26, 68, true},   {18, 94, 20, true},    {26, 1340, 160, false},
                                 {46, 115, 160, false}, {48, 337, 60, false}};
    while (pk.end - pk.pos >= 6) {
        uint32_t start = pk.pos;
        uint16_t length = wp6_u16(&pk), tag = wp6_u16(&pk);
        wp6_skip(&pk, 2);
        if (length < 6) break;
        while (!pk.overrun && wp6_u16(&pk) != 0) {
        }
        Wp6Cursor item = wp6_cursor(pk.pos, start + length);
        if (tag == 14) {
            wp6_set8(1501, 0xFF);
            for (unsigned i = 0; i < 10; ++i) wp6_set8(1502 + i, wp6_u8(&item));
        }
        for (const Item& it : ITEMS) {
            if (it.tag != tag) continue;
            uint16_t n = wp6_text_field(&item, it.offset, it.max);
            if (it.pad)
                for (; n < it.max; ++n) wp6_set8(it.offset + n, ' ');
        }
        pk = wp6_cursor(start + length, pk.end);
    }
    return wp6_emit(TK_GROUP_DOC, TK_DOC_SUMMARY, sizeof(SummaryRecord));
}

// The face name from a typeface record: its words of 16-bit characters, the second and third in
// parentheses.
void wp6_face_name(Wp6Cursor rec, char* out, unsigned room)
{
    wp6_skip(&rec, 22);
    uint16_t length = wp6_u16(&rec);
    if (length == 0 || length > 118) return;
    Wp6Cursor name = wp6_cursor(rec.pos, rec.pos + length);
    unsigned n = 0, word = 0;
    bool in_word = false;
    while (!name.overrun && name.pos < name.end) {
        uint16_t ch = wp6_u16(&name);
        if (ch == 0) {
            if (in_word && (word == 1 || word == 2) && n + 1 < room) out[n++] = ')';
            if (in_word) ++word;
            in_word = false;
            if (word >= 4) break;
            continue;
        }
        if (!in_word && word > 0) {
            if (n + 1 < room) out[n++] = ' ';
            if ((word == 1 || word == 2) && n + 1 < room) out[n++] = '(';
        }
        in_word = true;
        uint16_t m = wp6_map_char((uint8_t)(ch >> 8), (uint8_t)ch);
        uint8_t c = (uint8_t)m;
        if (m >> 8) c = (uint8_t)wp6.sv->map_char_out(wp6.cc, (uint8_t)(m >> 8), (uint8_t)m);
        if (c >= 0x20 && n + 1 < room) out[n++] = (char)c;
    }
    if (in_word && (word == 1 || word == 2) && n + 1 < room) out[n++] = ')';
    out[n] = 0;
}

// Fills the FontDescriptor at `off` of the token data for font packet `id` at size `size`.
void wp6_fill_font(uint32_t off, uint16_t id, uint16_t size)
{
    FontDescriptor* fd = (FontDescriptor*)(wp6_data() + off);
    Wp6Cursor pk;
    if (wp6_packet(id, &pk)) {
        wp6_face_name(pk, fd->face_name, sizeof fd->face_name);
        Wp6Cursor rec = pk;
        wp6_skip(&rec, 22);
        uint16_t length = wp6_u16(&rec);
        if (length <= 118) {
            fd->wide_name_length = length;
            for (unsigned i = 0; i < length / 2; ++i) fd->wide_name[i] = wp6_u16(&rec);
        }
    }
    fd->point_size = size;
    fd->flags = (uint8_t)(FONT_TYPEFACE_VALID | FONT_FROM_TABLE | (fd->face_name[0] ? FONT_FACE_VALID : 0));
    wp6.sv->resolve_font(fd);
}

static Status initial_font(Wp6Cursor pk)
{
    Wp6ImportState* st = wp6.st;
    wp6_skip(&pk, 2);
    st->pa.font_id = st->base_font_id = wp6_u16(&pk);
    st->pa.font_size = st->base_font_size = wp6_u16(&pk);
    wp6_set8(37, 'X');
    wp6_fill_font(63, st->pa.font_id, st->pa.font_size);
    return wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_FONT, sizeof(InitialFontRecord));
}

// The page defaults the user set and the initial codes did not: margins, alignment characters and
// the page size.
static Status user_defaults()
{
    Wp6ImportState* st = wp6.st;
    const PageDefaults* pd = wp6.cc->defaults ? wp6.cc->defaults->page_defaults : nullptr;
    uint16_t m = st->emit_mask;
    if (!pd || !m) return ST_OK;
    Status s = ST_OK;
    if (m & (EMIT_LEFT | EMIT_RIGHT)) {
        if (m & EMIT_LEFT) st->pa.left = pd->left_margin, st->pa.left_adjust = 0;
        if (m & EMIT_RIGHT) st->pa.right = pd->right_margin, st->pa.right_adjust = 0;
        wp6_set16(0, (uint16_t)(st->pa.left + st->pa.left_adjust));
        wp6_set16(2, (uint16_t)(st->pa.right + st->pa.right_adjust));
        wp6_set16(4, st->pa.left_adjust);
        wp6_set16(6, st->pa.right_adjust);
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, sizeof(LeftRightMargins));
    }
    if (s == ST_OK && (m & (EMIT_TOP | EMIT_BOTTOM))) {
        if (m & EMIT_TOP) st->pa.top = pd->top_margin;
        if (m & EMIT_BOTTOM) st->pa.bottom = pd->bottom_margin;
        wp6_set16(0, st->pa.top);
        wp6_set16(2, st->pa.bottom);
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, sizeof(TopBottomMargins));
    }
    if (s == ST_OK && (m & (EMIT_ALIGN_CHAR | EMIT_THOUSANDS))) {
        if (m & EMIT_ALIGN_CHAR) st->pa.align_chars[0] = pd->align_char;
        if (m & EMIT_THOUSANDS) st->pa.align_chars[1] = pd->thousands_char;
        wp6_set16(0, st->pa.align_chars[0]);
        wp6_set16(2, st->pa.align_chars[1]);
        s = wp6_emit(TK_GROUP_SET, TK_SET_ALIGN_CHAR, 4);
    }
    if (s == ST_OK && (m & (EMIT_PAGE_HEIGHT | EMIT_PAGE_WIDTH))) {
        if ((m & EMIT_PAGE_HEIGHT) && pd->page_height) st->page_height = pd->page_height;
        if ((m & EMIT_PAGE_WIDTH) && pd->page_width) st->page_width = pd->page_width;
        wp6_set16(0, st->page_height);
        wp6_set16(2, st->page_width);
        if (st->page_width > st->page_height) wp6_set8(48, 0x04);
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, sizeof(PageSizeRecord));
    }
    st->emit_mask = 0;
    return s;
}

// The initial codes are the codes of system style 33.
Status wp6_initial_codes()
{
    Wp6ImportState* st = wp6.st;
    uint16_t style = 0;
    for (uint16_t id = 1; id < st->index_count && !style; ++id) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(id, &pk, &type) || type != WP6_PK_STYLE) continue;
        if ((wp6_byte_at(pk.pos + 27) & 0x02) && (wp6_byte_at(pk.pos + 32) & 0x7F) == 33) style = id;
    }
    Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
    if (s != ST_OK || !style) return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0) : s;
    Wp6Cursor pk;
    wp6_packet(style, &pk);
    uint32_t base = pk.pos;
    uint16_t ids = wp6_u16(&pk);
    wp6_skip(&pk, 2u * ids + 2);
    uint32_t at = wp6_u32(&pk);
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t l = wp6_u32(&pk);
        total = total + l < total ? 0xFFFFFFFFu : total + l;
    }
    st->mode |= WP6M_INITIAL_CODES;
    const PageDefaults* pd = wp6.cc->defaults ? wp6.cc->defaults->page_defaults : nullptr;
    st->emit_mask = pd ? pd->emit_mask : 0;  // the codes clear what they set themselves
    if (at < pk.end - base && !pk.overrun) {
        uint32_t start = base + at;
        uint32_t end = total > pk.end - start ? pk.end : start + total;
        st->nesting[st->nesting_depth++] = style;
        s = wp6_convert_span(start, end);
        --st->nesting_depth;
        if (s == ST_OK) s = wp6_flush_text();
        if (s != ST_OK) return s;
    }
    st->mode &= (uint16_t)~WP6M_INITIAL_CODES;
    if (!(st->mode & WP6M_JUSTIFY_SET)) {
        s = wp6_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, 1);
        if (s != ST_OK) return s;
    }
    s = user_defaults();
    if (s != ST_OK) return s;
    // The note options the codes did not set, then the facing-pages flag.
    s = wp6_initial_note_options();
    if (s != ST_OK) return s;
    st = wp6.st;
    if (st->binding[0] & 0x01) {
        st->binding[0] &= (uint8_t)~0x01;
        wp6_set8(0, 1);
        s = wp6_emit(TK_GROUP_SET, TK_SET_SUB8, sizeof(DocFlagRecord));
        if (s != ST_OK) return s;
    }
    return wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
}

// The index as a plain file holds it: its header's flags 0x02 and type 0, every packet inside the
// file, and the document area behind the index. An enciphered index meets all of them by chance only.
static bool index_is_plain()
{
    Wp6ImportState* st = wp6.st;
    uint32_t at = st->index_offset;
    if (wp6_byte_at(at) != 0x02 || wp6_byte_at(at + 1) != 0 || st->index_count == 0) return false;
    if (st->body_offset < at + (uint32_t)WP6_INDEX_ENTRY * st->index_count) return false;
    for (uint16_t id = 1; id < st->index_count; ++id) {
        uint32_t e = at + (uint32_t)WP6_INDEX_ENTRY * id;
        uint32_t length = (uint32_t)wp6_word_at(e + 6) | (uint32_t)wp6_word_at(e + 8) << 16;
        uint32_t offset = (uint32_t)wp6_word_at(e + 10) | (uint32_t)wp6_word_at(e + 12) << 16;
        if (offset > st->input_length || length > st->input_length - offset) return false;
    }
    return true;
}

// The index entries, kept so that a packet is found without reading the index again.
static Status read_index()
{
    Wp6ImportState* st = wp6.st;
    if (st->index_count < 2) return ST_OK;
    Status s = status_low(wp6.sv->allocate((void**)&st->packets, (uint32_t)st->index_count * sizeof(Wp6PacketEntry)));
    if (s != ST_OK) return s;
    Wp6Cursor c = wp6_cursor(st->index_offset + WP6_INDEX_ENTRY, st->index_offset + (uint32_t)WP6_INDEX_ENTRY * st->index_count);
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6PacketEntry* e = &st->packets[id];
        wp6_skip(&c, 1);
        e->type = wp6_u8(&c);
        wp6_skip(&c, 4);
        e->length = wp6_u32(&c);
        e->offset = wp6_u32(&c);
    }
    return ST_OK;
}

Status wp6_read_prefix()
{
    Wp6ImportState* st = wp6.st;
    default_map();
    if (wp6_no_prefix()) {
        st->body_offset = 0;
        Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
        return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0) : s;
    }
    if (st->input_length < WP6_HEADER_SIZE) return st->input_length < 4 ? ST_END_OF_INPUT : ST_BAD_FORMAT;
    Wp6Cursor h = wp6_cursor(0, WP6_HEADER_SIZE);
    uint32_t sig = wp6_u32(&h), body = wp6_u32(&h);
    uint8_t product = wp6_u8(&h), type = wp6_u8(&h), major = wp6_u8(&h);
    wp6_skip(&h, 1);
    uint16_t key = wp6_u16(&h), index = wp6_u16(&h);
    if (sig != WP6_SIGNATURE || product != WP6_PRODUCT || type != WP6_FILE_TYPE || major != WP6_MAJOR)
        return ST_BAD_FORMAT;
    if (body > st->input_length) return ST_BAD_FORMAT;
    st->body_offset = body;
    st->index_offset = index < WP6_HEADER_SIZE ? (uint16_t)WP6_HEADER_SIZE : index;
    st->index_count = wp6_word_at(st->index_offset + 2);
    // Entries that lie outside the file do not count.
    uint32_t room = st->index_offset < st->input_length ? (st->input_length - st->index_offset) / WP6_INDEX_ENTRY : 0;
    if (st->index_count > room) st->index_count = (uint16_t)room;
    // A document key alone does not lock the document: only one whose index is enciphered is.
    if (key != 0 && !index_is_plain()) return ST_PROTECTED;
    Status s = read_index();
    if (s != ST_OK) return s;

    bool have_map = false;
    uint16_t summary = 0, font = 0, settings = 0;
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t t = 0;
        if (!wp6_packet(id, &pk, &t)) continue;
        if (t == WP6_PK_CHARMAP && !have_map) read_char_map(pk), have_map = true;
        else if (t == WP6_PK_SUMMARY && !summary) summary = id;
        else if (t == WP6_PK_INITIAL_FONT && !font) font = id;
        else if (t == WP6_PK_SETTINGS && !settings) settings = id;
    }
    Wp6Cursor pk;
    if (settings && wp6_packet(settings, &pk)) {
        uint8_t b0 = wp6_u8(&pk);
        if ((b0 & 0x06) == 0x02) b0 = (uint8_t)(b0 + 2);
        st->binding[0] = (uint8_t)(b0 | 0x08);
        st->binding[1] = wp6_u8(&pk);
        uint16_t ch = wp6_u16(&pk);
        uint16_t m = wp6_map_char((uint8_t)(ch >> 8), (uint8_t)ch);
        st->binding[2] = (uint8_t)m, st->binding[3] = (uint8_t)(m >> 8);
        uint16_t v = wp6_u16(&pk);
        st->binding[4] = (uint8_t)v, st->binding[5] = (uint8_t)(v >> 8);
    }
    if (summary && wp6_packet(summary, &pk)) s = read_summary(pk);
    if (s == ST_OK && font && wp6_packet(font, &pk)) s = initial_font(pk);
    if (s == ST_OK) s = wp6_send_style_definitions(false);
    if (s == ST_OK) s = wp6_initial_codes();
    return s;
}
