// wordperfect6_export_fonts.cpp - fonts of wordperfect6_export: the font descriptor packet (type 85)
// of a font change or the initial font, reused for an equal descriptor, the font-map records of
// packet 110, and the size and face functions D4/27 and D4/26.
#include "token_records_doc.h"
#include "wp6_export.h"

static void put16(uint8_t* d, unsigned at, uint16_t v)
{
    d[at] = (uint8_t)v;
    d[at + 1] = (uint8_t)(v >> 8);
}

static uint16_t font_size_of(const FontDescriptor* fd)
{
    // The typeface's own size when the source gave one; the token's size otherwise.
    uint16_t size = (fd->flags & FONT_TYPEFACE_VALID) && fd->typeface_tail ? fd->typeface_tail : fd->point_size;
    return size ? size : 600;
}

// The 24-byte descriptor (six metric words, ten class bytes, the name length L) and its name area.
// The name words set are counted in *names (the others keep what they held).
static uint16_t build_descriptor(const FontDescriptor* fd, uint16_t size, uint16_t* names)
{
    Wp6ExportState* st = wx.st;
    uint8_t* d = st->font_descriptor;
    for (unsigned i = 0; i < 24; ++i) d[i] = 0;
    uint16_t length = 0;
    if (fd->flags & FONT_TYPEFACE_VALID) {
        for (unsigned i = 0; i < 5; ++i) put16(d, 2 * i, fd->typeface_metrics[i]);
        put16(d, 10, fd->typeface_word);
        d[12] = fd->typeface_value;
        for (unsigned i = 0; i < 9; ++i) d[13 + i] = fd->typeface_class_bytes[i];
        length = fd->wide_name_length > 118 ? 118 : (uint16_t)(fd->wide_name_length & ~1u);
        for (unsigned i = 0; i < length / 2u; ++i) st->font_names[i] = fd->wide_name[i];
        *names = (uint16_t)(length / 2u);
    } else {
        uint8_t sb = fd->style_bits;
        uint8_t v = (uint8_t)(((sb & 0x08) ? 1 : 0) | ((sb & 0x04) ? 2 : 0) | ((sb & 0x02) ? 4 : 0) | ((sb & 0x01) ? 8 : 0));
        uint8_t b1 = 0;
        uint16_t lo = (uint16_t)(fd->charset_bits[0] | fd->charset_bits[1] << 8);
        uint16_t hi = (uint16_t)(fd->charset_bits[2] | fd->charset_bits[3] << 8);
        for (uint8_t i = 0; i < 16; ++i)
            if ((lo & hi) >> i & 1) {
                b1 = i;
                break;
            }
        uint32_t w0 = ((uint32_t)fd->char_width * 300 + size / 2) / size;
        if ((sb & 0x10) && b1 == 0) w0 = (w0 * (fd->metric_6 < 5000 ? 70u : 83u) + 50) / 100;
        put16(d, 0, (uint16_t)w0);
        put16(d, 2, fd->metric_4);
        put16(d, 4, fd->metric_6);
        put16(d, 6, fd->metric_8);
        put16(d, 8, (v & 1) && fd->metric_10 == 0 ? (uint16_t)1000 : fd->metric_10);
        put16(d, 10, fd->typeface_word);
        static const uint8_t WEIGHT[8] = {32, 48, 96, 128, 144, 176, 208, 240};
        uint16_t tb = fd->type_bits;
        uint8_t cls = (sb & 0x10) ? 0x10 : 0x20, family = 0x10;
        if (tb & 0x40) {
            cls |= 0x0C;
            family = (tb & 0x02) ? 0x1C : (tb & 0x20) ? 0x1D : 0x1B;
        } else if (tb & 0x05) {
            cls |= 0x01;
        } else if (tb & 0x3E80) {
            cls |= 0x08;
            family = (tb & 0x2000) ? 0x16 : (tb & 0x0400) ? 0x15 : (tb & 0x1000) ? 0x11 : (tb & 0x0200) ? 0x14 : 0x12;
        } else {
            cls |= 0x04;
        }
        d[12 + 1] = b1;
        d[12 + 3] = WEIGHT[sb >> 5];
        d[12 + 5] = cls;
        d[12 + 6] = family;
        d[12 + 8] = v;
        d[12 + 9] = 0x10;
        // The four output names, 37 bytes apart, each with its zero character.
        unsigned chars = 0, total = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const char* name = fd->output_name + 37 * k;
            unsigned n = 0;
            while (n < 36 && name[n]) ++n;
            total += n;
            for (unsigned i = 0; i <= n && chars < 59; ++i) st->font_names[chars++] = i < n ? (uint8_t)name[i] : 0;
        }
        length = total ? (uint16_t)(2 * chars) : 0;
        *names = (uint16_t)chars;
    }
    put16(d, 22, length);
    return length;
}

// Two check values of the descriptor and its names (FNV-1a and a multiply-add over other
// primes): equal descriptors agree in both, unequal ones in both only by a chance of 2^-64.
static uint32_t descriptor_hash(uint16_t length, uint32_t* second)
{
    Wp6ExportState* st = wx.st;
    uint32_t h = 2166136261u, g = 5381;
    for (unsigned i = 0; i < 24; ++i) {
        h = (h ^ st->font_descriptor[i]) * 16777619u;
        g = g * 33u + st->font_descriptor[i];
    }
    for (unsigned i = 0; i < length / 2u; ++i) {
        h = (h ^ (uint8_t)st->font_names[i]) * 16777619u;
        h = (h ^ (uint8_t)(st->font_names[i] >> 8)) * 16777619u;
        g = g * 33u + st->font_names[i];
    }
    *second = g;
    return h;
}

// The descriptor and `words` words of its name area stored at `to`, least significant byte of each
// name word first; the byte after them.
static uint8_t* descriptor_at(uint8_t* to, unsigned words)
{
    Wp6ExportState* st = wx.st;
    __builtin_memcpy(to, st->font_descriptor, 24);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    __builtin_memcpy(to + 24, st->font_names, 2 * words);  // the words are held low byte first already
#else
    for (unsigned i = 0; i < words; ++i) to[24 + 2 * i] = (uint8_t)st->font_names[i], to[25 + 2 * i] = (uint8_t)(st->font_names[i] >> 8);
#endif
    return to + 24 + 2 * words;
}

// The descriptor and its name area in one block: straight into the current stream's block where
// it has room, else through a buffer.
static Status put_descriptor(uint16_t length)
{
    Wp6ExportState* st = wx.st;
    uint8_t b[24 + 2 * (sizeof st->font_names / sizeof st->font_names[0])];
    unsigned words = length / 2u;
    if (words > sizeof st->font_names / sizeof st->font_names[0]) words = sizeof st->font_names / sizeof st->font_names[0];
    uint8_t* p = wp6x_room(24 + 2 * words);
    descriptor_at(p ? p : b, words);
    return p ? (Status)ST_OK : wp6x_put(st->current, b, 24 + 2 * words);
}

// Whether the data the search stands at (`n` bytes) are the descriptor and its names.
static Status same_descriptor(HostFile* f, uint32_t n, uint16_t length, bool* same)
{
    Wp6ExportState* st = wx.st;
    *same = false;
    if (n != 24u + length) return ST_OK;
    uint8_t b[24 + 2 * (sizeof st->font_names / sizeof st->font_names[0])];
    uint8_t want[sizeof b];
    unsigned k = 0;
    for (unsigned i = 0; i < 24; ++i) want[k++] = st->font_descriptor[i];
    for (unsigned i = 0; i < length / 2u && k + 1 < sizeof want; ++i)
        want[k++] = (uint8_t)st->font_names[i], want[k++] = (uint8_t)(st->font_names[i] >> 8);
    uint16_t got = 0;
    Status s = status_low(wx.sv->read_block(f, b, (uint16_t)k, &got));
    if (s != ST_OK || got != k) return s;
    bool equal = true;
    for (unsigned i = 0; i < k && equal; ++i) equal = b[i] == want[i];
    *same = equal;
    return ST_OK;
}

// The type 85 packet that holds the descriptor, searched among all of them.
static Status find_descriptor(uint16_t length, uint16_t* id)
{
    *id = 0;
    Wp6Search q;
    wp6x_begin_packet_search(&q, 0);
    Status s = ST_OK;
    for (;;) {
        uint16_t hit = 0;
        HostFile* f = nullptr;
        uint32_t n = 0;
        s = wp6x_find_packet_type(&q, WP6_PK_FONT_REF, &hit, &f, &n);
        if (s != ST_OK || !hit) break;
        bool same = false;
        s = same_descriptor(f, n, length, &same);
        if (s != ST_OK) break;
        if (same) {
            *id = hit;
            break;
        }
    }
    Status e = wp6x_end_packet_search(&q);
    return s == ST_OK ? e : s;
}

// The font packet of the descriptor: an equal one already written is named again. The packets
// remembered are known by their check values; once more fonts were written than are remembered,
// the font packets are searched and read back.
static Status font_packet(uint16_t length, uint32_t h, uint32_t h2, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    for (uint8_t i = 0; i < st->font_count && !*id; ++i)
        if (st->fonts[i].hash == h && st->fonts[i].hash2 == h2 && st->fonts[i].length == length) *id = st->fonts[i].packet;
    if (!*id && st->font_count >= WP6X_MAX_FONTS && !(st->mode & WP6XM_BARE)) {
        Status s = find_descriptor(length, id);
        if (s != ST_OK) return s;
        st = wx.st;
    }
    if (*id) {
        wp6x_add_use(*id, 1);
        return ST_OK;
    }
    Status s = wp6x_begin_packet(0, WP6_PK_FONT_REF, 1);
    if (s != ST_OK) return s;
    *id = wp6x_current_packet();
    s = put_descriptor(length);
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK && st->font_count < WP6X_MAX_FONTS) st->fonts[st->font_count++] = Wp6Font{*id, length, h, h2};
    return s;
}

// A font-map record (171 bytes) for each new pair of font packet and size.
static Status font_map_record(const FontDescriptor* fd, uint16_t id, uint16_t size)
{
    Wp6ExportState* st = wx.st;
    uint32_t pair = (uint32_t)id << 16 | size;
    for (uint32_t i = 0; i < st->font_pair_count; ++i)
        if (st->font_pairs[i] == pair) return ST_OK;
    Status s = ST_OK;
    if (st->font_pair_count == st->font_pair_room) {
        uint32_t room = st->font_pair_room ? st->font_pair_room * 2 : 16;
        uint32_t* grown = nullptr;
        s = status_low(wx.sv->allocate((void**)&grown, room * 4));
        if (s != ST_OK) return s;
        for (uint32_t i = 0; i < st->font_pair_count; ++i) grown[i] = st->font_pairs[i];
        if (st->font_pairs) wx.sv->release((void**)&st->font_pairs);
        st->font_pairs = grown;
        st->font_pair_room = room;
    }
    st->font_pairs[st->font_pair_count++] = pair;
    s = wp6x_open_temp(&st->font_map);
    if (s != ST_OK) return s;
    HostFile* saved = st->current;
    st->current = st->font_map;
    s = put_descriptor(0);
    for (unsigned i = 0; i < 59 && s == ST_OK; ++i) s = wp6x_word(st->font_names[i]);
    if (s == ST_OK) s = wp6x_word(size);
    for (unsigned i = 0; i < 7 && s == ST_OK; ++i) s = wp6x_word(fd->metrics[i]);
    if (s == ST_OK) s = wp6x_byte(fd->family_class);
    if (s == ST_OK) s = wp6x_byte(fd->style_class);
    if (s == ST_OK) s = wp6x_byte(fd->pool_byte);
    if (s == ST_OK) s = wp6x_byte(fd->symbol_set);
    if (s == ST_OK) s = wp6x_word(fd->pool_index);
    for (unsigned i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_byte(fd->charset_bits[i]);
    if (s == ST_OK) s = wp6x_word(fd->point_size);
    if (s == ST_OK) s = wp6x_byte(fd->style_bits);
    st->current = saved;
    return s;
}

// D4/27: the font size function, with an empty prefix id, as every font change writes it.
static Status size_function(uint16_t size)
{
    wp6x_push_id(0);
    uint8_t lo = (uint8_t)size, hi = (uint8_t)(size >> 8);
    // The whole function in one run where the block has room.
    uint8_t* f = wp6x_function_open(WP6_CHARACTER, 27, 0x80, 12);
    if (f) {
        f[0] = lo, f[1] = hi, f[2] = f[3] = f[4] = f[5] = f[6] = f[7] = 0, f[8] = lo, f[9] = hi, f[10] = lo, f[11] = hi;
        wp6x_function_close(f + 12, 4);
        return ST_OK;
    }
    Status s = wp6x_begin_function(WP6_CHARACTER, 27, 0x80);
    // The size, six zero bytes and the size twice, stored in place where the block has room
    // (through a buffer on the stack the bytes would be loaded right after their stores), else
    // in one write.
    uint8_t* p = s == ST_OK ? wp6x_room(12) : nullptr;
    if (p) {
        p[0] = lo, p[1] = hi, p[2] = p[3] = p[4] = p[5] = p[6] = p[7] = 0, p[8] = lo, p[9] = hi, p[10] = lo, p[11] = hi;
    } else if (s == ST_OK) {
        const uint8_t b[12] = {lo, hi, 0, 0, 0, 0, 0, 0, lo, hi, lo, hi};
        s = wp6x_put(wx.st->current, b, sizeof b);
    }
    wx.st->deletable = 4;
    if (s == ST_OK) s = wp6x_end_function();
    return s;
}

// Steps shared by a font change and the initial font: descriptor, packet, map record.
static Status font_of(const FontDescriptor* fd, uint16_t* id, uint16_t* size, uint16_t* length)
{
    Wp6ExportState* st = wx.st;
    Wp6ExportState::Wp6BuiltFont* b = nullptr;
    for (auto& e : st->fonts_built)
        if (e.used && __builtin_memcmp(&e.from, fd, sizeof *fd) == 0) {
            b = &e;
            break;
        }
    if (b) {
        __builtin_memcpy(st->font_descriptor, b->descriptor, sizeof st->font_descriptor);
        __builtin_memcpy(st->font_names, b->names, b->names_set * sizeof st->font_names[0]);
    } else {
        b = &st->fonts_built[st->font_built_next];
        st->font_built_next = (uint8_t)((st->font_built_next + 1) % WP6X_FONTS_BUILT);
        b->size = font_size_of(fd);
        b->length = build_descriptor(fd, b->size, &b->names_set);
        b->hash = descriptor_hash(b->length, &b->hash2);
        b->from = *fd;
        __builtin_memcpy(b->descriptor, st->font_descriptor, sizeof st->font_descriptor);
        __builtin_memcpy(b->names, st->font_names, sizeof st->font_names);
        b->used = true;
    }
    *size = b->size;
    *length = b->length;
    *id = 0;
    if (st->mode & WP6XM_BARE) return ST_OK;
    Status s = font_packet(*length, b->hash, b->hash2, id);
    if (s == ST_OK && (fd->flags & FONT_NO_TYPEFACE)) s = font_map_record(fd, *id, *size);
    return s;
}

Status wp6x_font(const FontDescriptor* fd, uint8_t sub)
{
    (void)sub;
    Wp6ExportState* st = wx.st;
    uint16_t id, size, length;
    // A font change takes effect where it stands: its wrapper never defers it to the next page.
    // Without a count wp6x_begin_delayed opens nothing and nothing below looks at its depth: only
    // the bit it clears is cleared here, but at the depth's limit (the calls then say so).
    uint8_t depth = st->delayed_depth;
    bool plain = depth < 8 * sizeof st->delayed_bits;
    Status s = ST_OK;
    if (plain) st->delayed_bits = (uint16_t)(st->delayed_bits & ~(1u << depth));
    else s = wp6x_begin_delayed(0, true);
    if (s == ST_OK) s = font_of(fd, &id, &size, &length);
    if (s == ST_OK) {
        s = size_function(size);
        st->font_size = size;
    }
    if (s == ST_OK) {
        wp6x_push_id(id);
        // Eight zero bytes and the descriptor: in one run with the opening and the end where the
        // block has room.
        unsigned words = length / 2u;
        if (words > sizeof st->font_names / sizeof st->font_names[0]) words = sizeof st->font_names / sizeof st->font_names[0];
        uint8_t* f = wp6x_function_open(WP6_CHARACTER, 26, 0x80, 8 + 24 + 2 * words);
        if (f) {
            __builtin_memset(f, 0, 8);
            wp6x_function_close(descriptor_at(f + 8, words), (uint16_t)(length + 24));
        } else {
            s = wp6x_begin_function(WP6_CHARACTER, 26, 0x80);
            if (s == ST_OK) s = wp6x_zeros(8);
            if (s == ST_OK) s = put_descriptor(length);
            st->deletable = (uint16_t)(length + 24);
            if (s == ST_OK) s = wp6x_end_function();
        }
        st->font_packet = id;
        st->font_flag_serif = (fd->style_bits & 0x10) != 0;
    }
    Status e = plain ? (Status)ST_OK : wp6x_end_delayed();
    return s == ST_OK ? e : s;
}

// A font by its packet: the size and the face, whose descriptor is read back from the packet.
Status wp6x_font_by_id(uint16_t id, uint16_t size, bool serif)
{
    Wp6ExportState* st = wx.st;
    HostFile* f = nullptr;
    uint32_t start = 0;
    Status s = wp6x_find_packet(id, &f, &start);
    if (s != ST_OK || !f) return s;
    uint8_t b[24 + 2 * (sizeof st->font_names / sizeof st->font_names[0])];
    uint32_t end = wp6x_tell(f);
    uint16_t got = 0, n = 0;
    if (start + 24 <= end) {
        s = status_low(wx.sv->seek(f, start, FILE_READ));
        if (s == ST_OK) s = status_low(wx.sv->read_block(f, b, 24, &got));
        uint16_t length = got == 24 ? (uint16_t)(b[22] | b[23] << 8) : 0;
        if (length > sizeof b - 24 || start + 24u + length > end) length = 0;
        n = got;
        if (s == ST_OK && length) s = status_low(wx.sv->read_block(f, b + 24, length, &got)), n = (uint16_t)(n + got);
        Status e = status_low(wx.sv->seek(f, end, FILE_WRITE));
        if (s == ST_OK) s = e;
    }
    if (s != ST_OK || n < 24) return s;
    s = size_function(size);
    if (s != ST_OK) return s;
    wp6x_add_use(id, 1);
    wp6x_push_id(id);
    s = wp6x_begin_function(WP6_CHARACTER, 26, 0x80);
    if (s == ST_OK) s = wp6x_zeros(8);
    if (s == ST_OK) s = wp6x_put(st->current, b, n);
    st->deletable = n;
    if (s == ST_OK) s = wp6x_end_function();
    st->font_size = size;
    st->font_packet = id;
    st->font_flag_serif = serif;
    return s;
}

// 252/12: the initial font's packet, the document's font where none was set, and packet 37.
Status wp6x_initial_font(const FontDescriptor* fd)
{
    Wp6ExportState* st = wx.st;
    uint16_t id, size, length;
    Status s = font_of(fd, &id, &size, &length);
    if (s != ST_OK || (st->mode & WP6XM_BARE)) return s;
    if (st->font_packet == 0) {
        st->font_packet = id;
        st->font_size = size;
        st->font_flag_serif = (fd->style_bits & 0x10) != 0;
    }
    // It is the font of every sub-document's record that has none yet.
    for (Wp6FormatRecord& r : st->format_records)
        if (r.font_packet == 0) r.font_packet = id, r.font_size = size, r.serif = (fd->style_bits & 0x10) != 0;
    s = wp6x_begin_packet(9, WP6_PK_INITIAL_FONT, 1);
    if (s != ST_OK) return s;
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(id);
    if (s == ST_OK) s = wp6x_word(size);
    Status e = wp6x_end_packet();
    return s == ST_OK ? e : s;
}

// At the end: the font-map records in packet 110 behind their size word.
Status wp6x_finish_fonts()
{
    Wp6ExportState* st = wx.st;
    if (!st->font_map || (st->mode & WP6XM_BARE)) return ST_OK;
    uint32_t n = wp6x_tell(st->font_map);
    Status s = wp6x_begin_packet(8, WP6_PK_FONT_MAP, 1);
    if (s != ST_OK) return s;
    s = wp6x_word(171);
    if (s == ST_OK && n) {
        s = status_low(wx.sv->flush_file(st->font_map));
        if (s == ST_OK) s = status_low(wx.sv->flush_file(st->current));
        if (s == ST_OK) s = status_low(wx.sv->seek(st->font_map, 0, FILE_REWIND_TEMP));
        if (s == ST_OK) s = status_low(wx.sv->copy_file(st->font_map, st->current, n));
    }
    Status e = wp6x_end_packet();
    wx.sv->close_file(&st->font_map);
    return s == ST_OK ? e : s;
}

void wp6x_release_fonts()
{
    Wp6ExportState* st = wx.st;
    if (st->font_map) wx.sv->close_file(&st->font_map);
    if (st->font_pairs) wx.sv->release((void**)&st->font_pairs);
}
