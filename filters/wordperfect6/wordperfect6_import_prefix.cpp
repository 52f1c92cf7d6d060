// wordperfect6_import_prefix.cpp - the header check and the packets read before the body: the
// character map, the document summary, the initial font, the binding settings and the initial codes.
#include <string.h>

#include "wp6_charmap.h"
#include "options.h"
#include "loss_report.h"
#include "refusal.h"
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

// ---- fonts -----------------------------------------------------------------------------------------

static uint32_t rec32(const uint8_t* r, unsigned at)
{
    return (uint32_t)r[at] | (uint32_t)r[at + 1] << 8 | (uint32_t)r[at + 2] << 16 | (uint32_t)r[at + 3] << 24;
}
static uint16_t rec16(const uint8_t* r, unsigned at) { return (uint16_t)(r[at] | r[at + 1] << 8); }

// A 142-byte typeface record at pos (zeros past the end of its packet).
static void read_typeface(uint32_t pos, uint32_t end, uint8_t* r)
{
    uint32_t limit = WP6_TYPEFACE_SIZE;
    uint32_t n = end > pos ? (end - pos < limit ? end - pos : limit) : 0;
    unsigned got = wp6_copy_bytes(pos, r, n);
    for (unsigned i = got; i < WP6_TYPEFACE_SIZE; ++i) r[i] = 0;
}

// The name length of a typeface record: 1 to 118 bytes, else none.
static uint16_t name_length(const uint8_t* r)
{
    uint16_t n = rec16(r, 22);
    return n >= 1 && n <= 118 ? n : 0;
}

// The face name from a typeface record: its words of 16-bit characters, the second and third in
// parentheses.
void wp6_face_name(const uint8_t* r, char* out, unsigned room)
{
    uint16_t length = name_length(r);
    unsigned n = 0, word = 0;
    bool in_word = false;
    for (unsigned at = 24; at + 1 < 24u + length; at += 2) {
        uint16_t ch = rec16(r, at);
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

// The typeface fields of the descriptor: the record's first six values, its wide name and the size.
static void typeface_fields(uint32_t off, const uint8_t* r, uint16_t size)
{
    uint32_t v1 = rec32(r, 0), v2 = rec32(r, 4), v3 = rec32(r, 8);
    wp6_set16(off + 309, (uint16_t)v1);
    wp6_set16(off + 311, (uint16_t)(v1 >> 16));
    wp6_set16(off + 313, (uint16_t)v2);
    wp6_set16(off + 315, (uint16_t)(v2 >> 16));
    wp6_set16(off + 317, (uint16_t)v3);
    wp6_set16(off + 153, (uint16_t)(v3 >> 16));
    for (unsigned i = 0; i < 4; ++i) wp6_set8(off + 319 + i, r[12 + i]);
    for (unsigned i = 0; i < 4; ++i) wp6_set8(off + 323 + i, r[16 + i]);
    wp6_set8(off + 327, r[20]);
    wp6_set8(off + 328, r[21]);
    uint16_t length = name_length(r);
    wp6_set16(off + 329, length);
    for (unsigned i = 0; i < length; ++i) wp6_set8(off + 331 + i, r[24 + i]);
    wp6_set16(off + 449, size);
}

// The metrics a typeface record gives at size S when no converted record holds them.
static void derive_metrics(uint32_t off, const uint8_t* r, uint16_t size)
{
    FontDescriptor* fd = (FontDescriptor*)(wp6_data() + off);
    uint32_t a = rec32(r, 0), b = rec32(r, 4), c = rec32(r, 8), d = rec32(r, 12), f = rec32(r, 16);
    uint8_t d1 = (uint8_t)(d >> 8);
    fd->flags = (uint8_t)(fd->flags | FONT_FROM_TABLE);
    fd->point_size = size;
    wp6.sv->resolve_font(fd);
    if (wp6_export_has(DRV_NO_PREFIX) && (fd->flags & FONT_ENGINE_SUPPLIED)) fd->symbol_set = 19;
    uint32_t w = ((uint32_t)size * (a & 0xFFFF) + 150) / 300;
    if ((f & 0x1000) && d1 == 0) w = (w * ((b & 0xFFFF) < 5000 ? 140u : 120u) + 50) / 100;
    if (w > 0xFFFF) w = 0xFFFF;
    if (fd->flags & FONT_ENGINE_SUPPLIED) {
        // The engine's width stands unless it is more than a tenth away from the typeface's.
        if (!(fd->style_class & 0x10)) {
            uint32_t e = fd->char_width, diff = e > w ? e - w : w - e;
            if (diff * 10 > e) fd->char_width = (uint16_t)w;
        }
        return;
    }
    static const uint16_t TYPE_BITS[16] = {0, 4096, 128, 0, 512, 1024, 8192, 0, 0, 0, 0, 0, 2, 32, 0, 0};
    static const uint8_t WEIGHTS[8] = {32, 48, 96, 128, 144, 176, 208, 255};
    fd->char_width = (uint16_t)w;
    uint32_t m0 = ((uint32_t)size * ((a >> 16) + (b >> 16)) + 5000) / 10000;
    fd->metric_0 = (uint16_t)(m0 > 0xFFFF ? 0xFFFF : m0);
    uint16_t tb = TYPE_BITS[(f >> 16) & 0xF];
    uint32_t pitch = (f >> 8) & 3;
    if (pitch == 1) tb |= 0x01;
    if (pitch == 2) tb |= 0x08;
    if (((f >> 8) & 0x0C) == 0x0C) tb |= 0x40;
    fd->type_bits = tb;
    if (fd->family_class == 0) {
        uint8_t k = (uint8_t)(c >> 24);
        fd->family_class = k == 33 || k == 161 ? 8 : k == 65 || k == 97 ? 16 : k == 73 ? 1 : k == 81 ? 2 : 0;
    }
    if (d1 < 8) fd->charset_bits[0] = fd->charset_bits[2] = (uint8_t)(1u << d1);
    else if (d1 < 16) fd->charset_bits[1] = fd->charset_bits[3] = (uint8_t)(1u << (d1 - 8));
    fd->metric_10 = (f & 0x01) && (c & 0xFFFF) == 0 ? (uint16_t)1000 : (uint16_t)c;
    fd->metric_4 = 1;
    fd->metric_8 = (uint16_t)(b >> 16);
    fd->metric_6 = (uint16_t)b;
    uint8_t weight = (uint8_t)(d >> 24), i = 0;
    while (i < 7 && WEIGHTS[i] < weight) ++i;
    uint8_t style = (uint8_t)(i << 5);
    if (f & 0x1000) style |= 0x10;
    if (f & 0x01) style |= 0x08;
    if (f & 0x02) style |= 0x04;
    if (f & 0x04) style |= 0x02;
    if (f & 0x08) style |= 0x01;
    fd->style_bits = style;
}

static bool make_from_typeface(uint32_t off, const uint8_t* r, uint16_t size)
{
    FontDescriptor* fd = (FontDescriptor*)(wp6_data() + off);
    typeface_fields(off, r, size);
    wp6_face_name(r, fd->face_name, sizeof fd->face_name);
    fd->flags = (uint8_t)(FONT_TYPEFACE_VALID | (fd->face_name[0] ? FONT_FACE_VALID : 0));
    derive_metrics(off, r, size);
    return (rec32(r, 16) & 0x10) != 0;
}

// The descriptor depends on nothing but the typeface record, the size, the bytes it held before
// and the engine's font resolution (the same for the same descriptor): a change with the inputs
// of one made before takes that one's bytes.
static_assert(sizeof(Wp6FontMemo::typeface) == WP6_TYPEFACE_SIZE, "a memo holds a whole typeface record");

static bool from_typeface(uint32_t off, const uint8_t* r, uint16_t size)
{
    Wp6ImportState* st = wp6.st;
    if (off + sizeof(FontDescriptor) > TOKEN_BUFFER_SIZE) return make_from_typeface(off, r, size);
    uint8_t* fd = wp6_data() + off;
    for (const Wp6FontMemo& m : st->font_memo) {
        if (m.valid && m.off == off && m.size == size && memcmp(m.typeface, r, WP6_TYPEFACE_SIZE) == 0 &&
            memcmp(m.before, fd, sizeof(FontDescriptor)) == 0) {
            memcpy(fd, m.after, sizeof(FontDescriptor));
            return m.proportional;
        }
    }
    Wp6FontMemo* m = &st->font_memo[st->font_memo_next];
    memcpy(m->before, fd, sizeof(FontDescriptor));
    bool proportional = make_from_typeface(off, r, size);
    st = wp6.st;
    m = &st->font_memo[st->font_memo_next];
    st->font_memo_next = (uint8_t)((st->font_memo_next + 1) % WP6_FONT_MEMOS);
    m->valid = true;
    m->proportional = proportional;
    m->off = off;
    m->size = size;
    memcpy(m->typeface, r, WP6_TYPEFACE_SIZE);
    memcpy(m->after, wp6_data() + off, sizeof(FontDescriptor));
    return proportional;
}

// The converted record matched to font packet `id` at `size` (any size for 0): its index, or -1.
static int32_t converted_match(uint16_t id, uint16_t size)
{
    Wp6ImportState* st = wp6.st;
    for (uint32_t i = st->font_node_count; i-- > 0;) {  // the last match found is the list's head
        const Wp6FontNode* n = &st->font_nodes[i];
        if (n->id == id && (size == 0 || n->size == size) && n->index < st->converted_count) return (int32_t)n->index;
    }
    return -1;
}

bool wp6_fill_font(uint32_t off, uint16_t id, uint16_t size, uint16_t table_index, uint16_t check)
{
    Wp6ImportState* st = wp6.st;
    FontDescriptor* fd = (FontDescriptor*)(wp6_data() + off);
    uint8_t r[WP6_TYPEFACE_SIZE];
    int32_t match = converted_match(id, size);
    if (match >= 0) {
        // A pre-converted record: its metrics stand as they are.
        uint32_t at = st->converted_pos + 2 + WP6_CONVERTED_RECORD * (uint32_t)match;
        uint32_t end = at + WP6_CONVERTED_RECORD;
        read_typeface(at, end, r);
        fd->flags = FONT_NO_TYPEFACE;
        typeface_fields(off, r, size);
        Wp6Cursor c = wp6_cursor(at + WP6_TYPEFACE_SIZE, end);
        size = wp6_u16(&c);
        for (unsigned i = 0; i < 7; ++i) fd->metrics[i] = wp6_u16(&c);
        fd->family_class = wp6_u8(&c);
        fd->style_class = wp6_u8(&c);
        fd->pool_byte = wp6_u8(&c);
        fd->symbol_set = wp6_u8(&c);
        fd->pool_index = wp6_u16(&c);
        for (unsigned i = 0; i < 4; ++i) fd->charset_bits[i] = wp6_u8(&c);
        fd->point_size = wp6_u16(&c);
        fd->style_bits = wp6_u8(&c);
        wp6_face_name(r, fd->face_name, sizeof fd->face_name);
        if (fd->face_name[0]) fd->flags |= FONT_FACE_VALID;
        return (rec32(r, 16) & 0x10) != 0;
    }
    // The font-table record the change names, when it checks out; the font packet otherwise.
    bool from_table = false;
    if (table_index < st->font_table_count && st->have_font_names) {
        uint32_t rec = st->font_table_pos + WP6_FONT_RECORD * (uint32_t)table_index;
        from_table = wp6_word_at(rec) != 0xFFFF && wp6_word_at(rec + 2) != 0xFFFF &&
                     (table_index == 0 || wp6_word_at(rec + 29) == check) && wp6_word_at(rec + 25) != 0;
        if (from_table) {
            uint32_t at = st->font_names_pos + wp6_word_at(rec + 22);
            read_typeface(at, at + WP6_TYPEFACE_SIZE, r);
        }
    }
    if (!from_table) {
        Wp6Cursor pk;
        if (wp6_packet(id, &pk)) read_typeface(pk.pos, pk.end, r);
        else
            for (uint8_t& b : r) b = 0;
    }
    return from_typeface(off, r, size);
}

bool wp6_fill_font_from(uint32_t off, uint32_t pos, uint32_t end, uint16_t size)
{
    uint8_t r[WP6_TYPEFACE_SIZE];
    read_typeface(pos, end, r);
    return from_typeface(off, r, size);
}

// Pass over the index for the font packets: where the tables are, and which converted records
// hold the typeface of each type 85 packet.
Status wp6_font_packets()
{
    Wp6ImportState* st = wp6.st;
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t t = 0;
        if (!wp6_packet(id, &pk, &t)) continue;
        uint32_t length = pk.end - pk.pos;
        if (t == WP6_PK_FONT_NAMES) st->font_names_pos = pk.pos, st->have_font_names = true;
        else if (t == WP6_PK_FONT_TABLE) st->font_table_pos = pk.pos, st->font_table_count = length / WP6_FONT_RECORD;
        else if (t == WP6_PK_PRINTER) st->printer_pos = pk.pos, st->printer_end = pk.end, st->have_printer = true;
        else if (t == WP6_PK_CONVERTED_FONTS && length >= 2)
            st->converted_pos = pk.pos, st->converted_count = (length - 2) / WP6_CONVERTED_RECORD;
    }
    if (st->converted_count && wp6_word_at(st->converted_pos) != WP6_CONVERTED_RECORD)
        st->converted_pos = st->converted_count = 0;
    if (!st->converted_count) return ST_OK;
    // Each comparison stops at the first byte that differs; a file cannot make the matching cost
    // more than a bounded number of them.
    uint32_t budget = 4 * st->converted_count + (1u << 16);
    for (uint16_t id = 1; id < st->index_count && budget; ++id) {
        Wp6Cursor pk;
        uint8_t t = 0;
        if (!wp6_packet(id, &pk, &t) || t != WP6_PK_FONT_REF) continue;
        uint8_t key[WP6_TYPEFACE_SIZE];
        read_typeface(pk.pos, pk.end, key);
        for (uint32_t i = 0; i < st->converted_count && budget; ++i, --budget) {
            uint32_t at = st->converted_pos + 2 + WP6_CONVERTED_RECORD * i;
            unsigned k = 0;
            while (k < WP6_TYPEFACE_SIZE && wp6_byte_at(at + k) == key[k]) ++k;
            if (k < WP6_TYPEFACE_SIZE) continue;
            if (st->font_node_count == st->font_node_room) {
                uint32_t room = st->font_node_room ? st->font_node_room * 2 : 16;
                Wp6FontNode* grown = nullptr;
                Status s = status_low(wp6.sv->allocate((void**)&grown, room * (uint32_t)sizeof(Wp6FontNode)));
                if (s != ST_OK) return s;
                for (uint32_t j = 0; j < st->font_node_count; ++j) grown[j] = st->font_nodes[j];
                if (st->font_nodes) wp6.sv->release((void**)&st->font_nodes);
                st->font_nodes = grown;
                st->font_node_room = room;
            }
            st->font_nodes[st->font_node_count++] = Wp6FontNode{id, wp6_word_at(at + WP6_TYPEFACE_SIZE), i};
        }
    }
    return ST_OK;
}

void wp6_release_fonts()
{
    Wp6ImportState* st = wp6.st;
    if (st->font_nodes) wp6.sv->release((void**)&st->font_nodes);
    st->font_node_count = st->font_node_room = 0;
}

static Status initial_font(Wp6Cursor pk)
{
    Wp6ImportState* st = wp6.st;
    wp6_skip(&pk, 2);
    st->pa.font_id = st->base_font_id = wp6_u16(&pk);
    st->pa.font_size = st->base_font_size = wp6_u16(&pk);
    st->pa.proportional = wp6_fill_font(63, st->pa.font_id, st->pa.font_size);
    // The printer: its name as 37 characters, then a 13-byte file name; without one, "X".
    if (st->have_printer) {
        Wp6Cursor c = wp6_cursor(st->printer_pos + 2, st->printer_end);
        for (unsigned i = 0; i < 37; ++i) {
            uint16_t ch = wp6_u16(&c);
            wp6_set8(i, (uint8_t)wp6.sv->map_char_out(wp6.cc, (uint8_t)(ch >> 8), (uint8_t)ch));
        }
        for (unsigned i = 0; i < 13; ++i) wp6_set8(37 + i, wp6_u8(&c));
    } else {
        wp6_set8(37, 'X');
    }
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
        st->page_size_given = true;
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
    // The copies that nested text starts against and that nothing set yet are the initial codes'.
    st = wp6.st;
    for (uint8_t n = 0; n < WP6_PARA_COPIES; ++n)
        if (!(st->copies_set & (1u << n))) wp6_take_copy(n);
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

// A list packet: kind 3 at +0, at +6 the packet of a box counter (first value 129..133), 1 at +8;
// the position of its byte 11 is kept for that box kind.
static void list_packet(Wp6Cursor pk)
{
    if (pk.end - pk.pos <= 11 || wp6_word_at(pk.pos) != 3 || wp6_byte_at(pk.pos + 8) != 1) return;
    Wp6Cursor ref;
    if (!wp6_packet(wp6_word_at(pk.pos + 6), &ref) || ref.end - ref.pos < 2) return;
    uint16_t v = wp6_word_at(ref.pos);
    if (v >= 129 && v <= 133) wp6.st->list_pos[v - 124] = pk.pos + 11;
}

// The major version of the 5.x documents, which share the prefix.
enum : uint8_t { WP6_MAJOR_5 = 0 };

Status wp6_read_prefix()
{
    Wp6ImportState* st = wp6.st;
    default_map();
    if (wp6_no_prefix()) {
        st->body_offset = 0;
        Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0);
        return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_INITIAL_CODES, 0) : s;
    }
    if (st->input_length == 0) return refuse(wp6.cc, ST_BAD_FORMAT, "the file is empty");
    if (st->input_length < WP6_HEADER_SIZE) return refuse(wp6.cc, ST_BAD_FORMAT, "it ends inside its 16-byte prefix");
    Wp6Cursor h = wp6_cursor(0, WP6_HEADER_SIZE);
    uint32_t sig = wp6_u32(&h), body = wp6_u32(&h);
    uint8_t product = wp6_u8(&h), type = wp6_u8(&h), major = wp6_u8(&h);
    wp6_skip(&h, 1);
    uint16_t key = wp6_u16(&h), index = wp6_u16(&h);
    if (sig != WP6_SIGNATURE) return refuse(wp6.cc, ST_BAD_FORMAT, "no WordPerfect prefix (FF \"WPC\")");
    if (product != WP6_PRODUCT || type != WP6_FILE_TYPE)
        return refuse(wp6.cc, ST_BAD_FORMAT, "a WordPerfect file that is no document (a macro, a graphic or another kind)");
    if (major == WP6_MAJOR_5) return refuse(wp6.cc, ST_BAD_FORMAT, "a WordPerfect 5 document: use --from wordperfect5_import");
    if (major != WP6_MAJOR) return refuse(wp6.cc, ST_BAD_FORMAT, "a WordPerfect document of a version other than 6 to 12");
    // A file cut short: its document area (or its index, or a packet) would start or end past the
    // end. What is there is converted and the cut is reported.
    bool cut = body > st->input_length;
    if (cut) body = st->input_length;
    st->body_offset = body;
    st->index_offset = index < WP6_HEADER_SIZE ? (uint16_t)WP6_HEADER_SIZE : index;
    st->index_count = wp6_word_at(st->index_offset + 2);
    // Entries that lie outside the file do not count.
    uint32_t room = st->index_offset < st->input_length ? (st->input_length - st->index_offset) / WP6_INDEX_ENTRY : 0;
    if (st->index_count > room) st->index_count = (uint16_t)room, cut = true;
    for (uint16_t id = 1; id < st->index_count && !cut; ++id) {
        uint32_t e = st->index_offset + (uint32_t)WP6_INDEX_ENTRY * id;
        uint32_t length = (uint32_t)wp6_word_at(e + 6) | (uint32_t)wp6_word_at(e + 8) << 16;
        uint32_t offset = (uint32_t)wp6_word_at(e + 10) | (uint32_t)wp6_word_at(e + 12) << 16;
        cut = length && (offset > st->input_length || length > st->input_length - offset);
    }
    if (cut) report_loss(wp6.cc, ST_BAD_FORMAT, 1, "the input ends inside its packets");
    // A document key alone does not lock the document: only one whose index is enciphered is.
    if (key != 0 && !index_is_plain()) return refuse(wp6.cc, ST_PROTECTED, "password-protected: save it again without a password");
    // The entries are read where they lie whenever a packet is looked up: a table of them would
    // grow with the document.
    st->have_index = st->index_count >= 2;
    Status s = ST_OK;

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
        else if (t == WP6_PK_LIST_DEF) list_packet(pk);
    }
    s = wp6_font_packets();
    if (s != ST_OK) return s;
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
    if (s == ST_OK) wp6_note_style_texts();
    if (s == ST_OK) s = wp6_initial_codes();
    return s;
}
