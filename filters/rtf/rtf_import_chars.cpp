// rtf_import_chars.cpp - character words, the font table and the colour table of rtf_import, and the
// character emitter that puts attribute, font, spacing, underline-mode and colour changes.
#include <stddef.h>
#include <string.h>

#include "rtf_import.h"

// The defaults as the three words of the record: all zero but the font and the size, which share
// the second word. They are stored as whole words, made in registers: a word compare of the record
// that follows (the flush before the next text compares it) then finds each word in one store,
// which the load is forwarded from; fields stored one by one would make it wait for them.
static_assert(sizeof(CharFormat) == 24 && offsetof(CharFormat, font) == 8 && offsetof(CharFormat, size) == 10,
              "the font and the size are the first half of the second word");
static inline uint64_t char_defaults_word(uint16_t font)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return (uint64_t)font | (uint64_t)24 << 16;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (uint64_t)font << 48 | (uint64_t)24 << 32;
#else
    CharFormat d;
    memset(&d, 0, sizeof d);
    d.font = font;
    d.size = 24;
    uint64_t w;
    memcpy(&w, (const char*)&d + 8, 8);
    return w;
#endif
}

static inline void store_char_defaults(CharFormat* c, uint64_t word)
{
    const uint64_t zero = 0;
    memcpy(c, &zero, 8);  // directly, not through the service: every \plain and group end comes here
    memcpy((char*)c + 8, &word, 8);
    memcpy((char*)c + 16, &zero, 8);
}

void set_char_defaults(CharFormat* c) { store_char_defaults(c, char_defaults_word(S->doc.default_font)); }

void h_plain()
{
    RtfReaderState* const s = S;  // in a register: byte stores do not make it read S again
    GroupRecord* const g = s->group;
    bool hidden_before = g->chr.flag[CF_HIDDEN] != 0;
    // The record as it was, against the defaults as they are stored (not read back).
    uint64_t x0, x1, x2;
    memcpy(&x0, &g->chr, 8);
    memcpy(&x1, (const char*)&g->chr + 8, 8);
    memcpy(&x2, (const char*)&g->chr + 16, 8);
    uint64_t word = char_defaults_word(s->doc.default_font);
    store_char_defaults(&g->chr, word);
    g->text_font = s->doc.default_font;
    s->para_kept = !s->object_pending && !hidden_before && !s->hidden_len;
    s->formats_kept = s->para_kept && (x0 | (x1 ^ word) | x2) == 0;
    if (s->object_pending) s->box_waiting = 1;
    // Dot markers of generated lists are read from the hidden text that \plain ends.
    if (hidden_before || S->hidden_len) dot_marker_lookup();
}

void h_charflag()
{
    S->para_kept = 1;  // characters only
    uint8_t v = onoff();
    G()->chr.flag[S->key_arg] = v;
}

void h_font()
{
    S->para_kept = 1;  // characters only
    uint16_t f = (uint16_t)S->param;
    G()->chr.font = f > 256 ? 0 : f;
    G()->text_font = f;
}

void h_fontsize()
{
    S->para_kept = 1;  // characters only
    G()->chr.size = (uint16_t)S->param;
}

void h_expnd()
{
    S->para_kept = 1;  // characters only
    int16_t v = S->param;
    if (v >= 57 && v <= 63) v = (int16_t)(v - 64);
    G()->chr.expansion = v;
}

void h_underline()
{
    S->para_kept = 1;  // characters only
    G()->chr.underline[S->key_arg] = onoff();
}

void h_ulnone()
{
    S->para_kept = 1;  // characters only
    for (int i = 0; i < UL_KINDS; i++) G()->chr.underline[i] = 0;
}

void h_updn()
{
    S->para_kept = 1;  // characters only
    uint16_t v = has_param() ? (uint16_t)S->param : 6;
    CharFormat& c = G()->chr;
    switch (S->key_arg) {
    case 0: c.up = v; break;
    case 1: c.down = v; break;
    // Current writers' superscript and subscript: one ends the other.
    case 2: c.up = 6; c.down = 0; break;
    case 3: c.down = 6; c.up = 0; break;
    default: c.up = c.down = 0; break;
    }
}

void h_revised()
{
    S->para_kept = 1;  // characters only
    G()->chr.revised = onoff();
}

void h_colour()
{
    S->para_kept = 1;  // characters only
    int16_t v = S->param;
    G()->chr.colour = (v < 0 || v >= RTF_COLOURS) ? 0 : (uint8_t)v;
}

static void attr(uint8_t on, uint8_t number)
{
    tdata()[0] = number;
    emit(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, 1);
}

static const FontEntry* font_entry(uint16_t number)
{
    if (!S->font_count) return nullptr;
    for (uint16_t i = 0; i < S->font_count; i++)
        if (S->fonts[i] && S->fonts[i]->number == number) return S->fonts[i];
    return S->fonts[0];
}

// Copies the n bytes of a name (its zero included), no more: from 8 to 32 bytes as words that
// may overlap, which is most names, without a library call.
static inline void copy_name(char* to, const char* from, size_t n)
{
    if (n < 8 || n > 32) {
        memcpy(to, from, n);
        return;
    }
    uint64_t a, b, c, d;
    memcpy(&a, from, 8);
    memcpy(&d, from + n - 8, 8);
    if (n > 16) {
        memcpy(&b, from + 8, 8);
        memcpy(&c, from + n - 16, 8);
        memcpy(to + 8, &b, 8);
        memcpy(to + n - 16, &c, 8);
    }
    memcpy(to, &a, 8);
    memcpy(to + n - 8, &d, 8);
}

// A kept face's number, the fonts in the table and the fixed-pitch bits as one number (never 0).
static inline uint64_t face_key(uint16_t number, uint16_t font_count, uint16_t fixed)
{
    return (uint64_t)number | (uint64_t)font_count << 16 | (uint64_t)fixed << 32 | (uint64_t)1 << 48;
}

// The kept face of a key, or nullptr.
static inline XLAT_ALWAYS_INLINE const FaceKept* kept_face(const RtfReaderState* s, uint64_t key)
{
    static_assert(RTF_FACES_KEPT == 4, "four places");
    const FaceKept* k = s->faces_kept;
    if (k[0].key == key) return &k[0];
    if (k[1].key == key) return &k[1];
    if (k[2].key == key) return &k[2];
    if (k[3].key == key) return &k[3];
    return nullptr;
}

// The names and family of a kept face written into the descriptor; returns how far the bytes
// written lie (the end of the output name).
static inline XLAT_ALWAYS_INLINE uint16_t put_kept_face(FontDescriptor* fd, const FaceKept* k)
{
    copy_name(fd->face_name, k->face, (size_t)k->face_len + 1);
    fd->family = k->family;
    copy_name(fd->output_name, k->output, (size_t)k->output_len + 1);
    return (uint16_t)(offsetof(FontDescriptor, output_name) + k->output_len + 1);
}

static XLAT_NOINLINE uint16_t put_new_face(FontDescriptor* fd, uint16_t number, uint16_t fixed);

// Fills the face, family and output name of a font change as the copy of the face and the
// engine's resolve_font fill them. A font changes again and again between the same few faces: what
// they gave is kept, and written again in the bytes those calls write. Returns how far into the
// descriptor the bytes written (and the size) lie: the end of the output name for a kept face,
// else the whole descriptor.
static inline XLAT_ALWAYS_INLINE uint16_t put_face(FontDescriptor* fd, uint16_t number)
{
    uint16_t fixed = (uint16_t)(fd->type_bits & FONT_FIXED_PITCH_MASK);
    if (const FaceKept* k = kept_face(S, face_key(number, S->font_count, fixed))) return put_kept_face(fd, k);
    return put_new_face(fd, number, fixed);
}

// A face not kept: copied and resolved by the engine, and kept where it can be.
static XLAT_NOINLINE uint16_t put_new_face(FontDescriptor* fd, uint16_t number, uint16_t fixed)
{
    const FontEntry* e = font_entry(number);
    if (e) g_sv->copy_text(fd->face_name, e->name, sizeof fd->face_name);
    g_sv->resolve_font(fd);
    if (!e) return sizeof *fd;
    fd->family = e->family;
    static_assert(sizeof fd->output_name == RTF_OUTPUT_NAME && sizeof fd->face_name == RTF_FACE_NAME,
                  "the kept names are the descriptor's");
    size_t face_len = strnlen(fd->face_name, sizeof fd->face_name);
    size_t output_len = strnlen(fd->output_name, sizeof fd->output_name);
    // Only a face copied whole and an output name that ends in the field are kept.
    if (face_len >= sizeof fd->face_name || output_len >= sizeof fd->output_name || e->name[face_len] != 0)
        return sizeof *fd;
    FaceKept& k = S->faces_kept[S->faces_kept_next];
    S->faces_kept_next = (uint8_t)((S->faces_kept_next + 1) % RTF_FACES_KEPT);
    k.key = face_key(number, S->font_count, fixed);
    k.face_len = (uint8_t)face_len;
    k.family = fd->family;
    k.output_len = (uint8_t)output_len;
    memcpy(k.face, fd->face_name, face_len + 1);
    memcpy(k.output, fd->output_name, output_len + 1);
    return sizeof *fd;
}

// The first seven bytes of eight in memory as set bits, whatever the machine's byte order.
static inline uint64_t tail7_mask()
{
    static const uint8_t k_seven[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    uint64_t m;
    memcpy(&m, k_seven, 8);
    return m;
}

// The font and size bytes of the record's second word, whatever the machine's byte order.
static inline uint64_t font_size_mask()
{
    static const uint8_t k_four[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    uint64_t m;
    memcpy(&m, k_four, 8);
    return m;
}

// A change of the font or size alone (most changes are: the font a run's \plain and \f give, the
// font a group's close gives back) whose face is kept, put as the whole comparison below puts it
// (true); anything else is left to it (false).
static inline XLAT_ALWAYS_INLINE bool put_font_only(RtfReaderState* s, CharFormat& c, CharFormat& p)
{
    static_assert(offsetof(CharFormat, font) == 8 && offsetof(CharFormat, size) == 10, "font and size");
    uint64_t c0, c1, c2, p0, p1, p2;
    memcpy(&c0, &c, 8);
    memcpy(&p0, &p, 8);
    if (c0 != p0) return false;  // an attribute flag differs: left to the comparison at once
    memcpy(&c1, (const char*)&c + 8, 8);
    memcpy(&c2, (const char*)&c + 16, 8);
    memcpy(&p1, (const char*)&p + 8, 8);
    memcpy(&p2, (const char*)&p + 16, 8);
    if (((c2 ^ p2) | ((c1 ^ p1) & ~font_size_mask())) != 0 || s->suppress_font) return false;
    FontDescriptor* fd = (FontDescriptor*)tdata();
    const FaceKept* k = kept_face(s, face_key(c.font, s->font_count, (uint16_t)(fd->type_bits & FONT_FIXED_PITCH_MASK)));
    if (!k) return false;
    p.font = c.font;
    p.size = c.size;
    fd->point_size = (uint16_t)(c.size * 25);
    emit(TK_GROUP_FONT, TK_FONT_CHANGE, put_kept_face(fd, k));
    return true;
}

static XLAT_NOINLINE void put_character_changes_compared();

// The common change is put here; any other is compared field by field (out of line, so that this
// one saves few registers).
void put_character_format_changes()
{
    RtfReaderState* const s = S;
    if (!put_font_only(s, s->group->chr, s->chr_put)) put_character_changes_compared();
}

static XLAT_NOINLINE void put_character_changes_compared()
{
    CharFormat& c = G()->chr;
    CharFormat& p = S->chr_put;
    if (c.flag[CF_HIDDEN] != p.flag[CF_HIDDEN]) {
        p.flag[CF_HIDDEN] = c.flag[CF_HIDDEN];
        hidden_changed(c.flag[CF_HIDDEN]);
        S->hidden[S->hidden_len] = 0;
    }
    static const uint8_t k_attr[7] = {ATTR_BOLD,   ATTR_ITALIC,     ATTR_STRIKEOUT, ATTR_OUTLINE,
                                      ATTR_SHADOW, ATTR_SMALL_CAPS, ATTR_ALL_CAPS};
    // The seven attribute flags (all but the hidden one) compared at once; most changes keep them.
    static_assert(CF_HIDDEN == 7 && CF_FLAGS == 8, "the hidden flag is the last of eight");
    uint64_t cf, pf;
    memcpy(&cf, c.flag, 8);
    memcpy(&pf, p.flag, 8);
    if ((cf ^ pf) & tail7_mask()) {
        for (int i = 0; i < 7; i++) {
            if (c.flag[i] != p.flag[i]) {
                p.flag[i] = c.flag[i];
                attr(c.flag[i], k_attr[i]);
            }
        }
    }
    if (c.font != p.font || c.size != p.size) {
        p.font = c.font;
        p.size = c.size;
        FontDescriptor* fd = (FontDescriptor*)tdata();
        fd->point_size = (uint16_t)(c.size * 25);
        // Put (and cleared, or kept) as far as it was written: the rest of the buffer is zero.
        uint16_t written = put_face(fd, c.font);
        if (S->suppress_font) g_sv->clear_memory(fd, written);
        else emit(TK_GROUP_FONT, TK_FONT_CHANGE, written);
    }
    if (c.expansion != p.expansion) {
        p.expansion = c.expansion;
        int32_t b = 2 * p.size;
        if (b != 0) {  // no size put yet: there is nothing to relate the spacing to
            int32_t w = ((c.expansion * 7 / 4) + b) * 100 / b;
            SpacingRecord* r = (SpacingRecord*)tdata();
            r->word_spacing = r->letter_spacing = (uint16_t)w;
            emit(TK_GROUP_SET, TK_SET_SPACING, sizeof(SpacingRecord));
        }
    }
    // Underlines, raising, lowering, revision and colour (the record's last ten bytes), compared
    // at once: most changes are of the font or an attribute only.
    static_assert(offsetof(CharFormat, underline) == 14 && sizeof(CharFormat) == 24, "ten bytes at the end");
    uint64_t ct, pt;
    uint16_t cu, pu;
    memcpy(&ct, (const uint8_t*)&c + 16, 8);
    memcpy(&pt, (const uint8_t*)&p + 16, 8);
    memcpy(&cu, (const uint8_t*)&c + 14, 2);
    memcpy(&pu, (const uint8_t*)&p + 14, 2);
    if (ct == pt && cu == pu) return;
    if (c.underline[UL_CONTINUOUS] != p.underline[UL_CONTINUOUS]) {
        if (p.underline[UL_WORD]) {
            attr(0, ATTR_UNDERLINE);
            emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, S->word_ul_off_mode);
            p.underline[UL_WORD] = 0;
            if (c.underline[UL_WORD]) c.underline[UL_WORD] = 0;
        }
        p.underline[UL_CONTINUOUS] = c.underline[UL_CONTINUOUS];
        attr(c.underline[UL_CONTINUOUS], ATTR_UNDERLINE);
    }
    if (c.underline[UL_WORD] != p.underline[UL_WORD]) {
        p.underline[UL_WORD] = c.underline[UL_WORD];
        emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, c.underline[UL_WORD] ? 0 : S->word_ul_off_mode);
        attr(c.underline[UL_WORD], ATTR_UNDERLINE);
    }
    if (c.underline[UL_DOTTED] != p.underline[UL_DOTTED]) {
        p.underline[UL_DOTTED] = c.underline[UL_DOTTED];
        attr(c.underline[UL_DOTTED], ATTR_UNDERLINE);
    }
    if (c.underline[UL_DOUBLE] != p.underline[UL_DOUBLE]) {
        p.underline[UL_DOUBLE] = c.underline[UL_DOUBLE];
        attr(c.underline[UL_DOUBLE], ATTR_DOUBLE_UNDERLINE);
    }
    if ((c.up != 0) != (p.up != 0)) attr(c.up != 0, ATTR_SUPERSCRIPT);
    p.up = c.up;
    if ((c.down != 0) != (p.down != 0)) attr(c.down != 0, ATTR_SUBSCRIPT);
    p.down = c.down;
    if (c.revised != p.revised) {
        p.revised = c.revised;
        attr(c.revised, ATTR_REDLINE);
    }
    if (c.colour != p.colour) {
        p.colour = c.colour;
        FontColorRecord* r = (FontColorRecord*)tdata();
        uint8_t i = c.colour < RTF_COLOURS ? c.colour : 0;
        r->red = S->colours_put[i][0];
        r->green = S->colours_put[i][1];
        r->blue = S->colours_put[i][2];
        emit(TK_GROUP_FONT, TK_FONT_COLOR, 3);
    }
}

// Passes over bytes up to the next backslash, counting braces; returns false when the table ended.
static bool table_skip_to_word(int* depth)
{
    while (S->ch != '\\') {
        if (S->end_of_input) return false;  // the document ends inside the table
        if (S->ch == '{') (*depth)++;
        else if (S->ch == '}' && --(*depth) == 0) return false;
        get_byte();
    }
    return true;
}

static void store_font(uint16_t number, uint8_t family, uint16_t code_page, const char* name, unsigned len)
{
    if (S->font_count >= RTF_FONTS) return;
    void* p = nullptr;
    Status st = status_low(g_sv->allocate(&p, (uint32_t)(offsetof(FontEntry, name) + len + 1)));
    if (st) {  // a font that cannot be kept is a failure of the conversion, not a dropped entry
        fail(st);
        return;
    }
    FontEntry* e = (FontEntry*)p;
    e->number = number;
    e->family = family;
    e->code_page = code_page;
    g_sv->copy_memory(e->name, name, (uint16_t)len);
    e->name[len] = 0;
    S->fonts[S->font_count++] = e;
}

void h_fonttbl()
{
    G()->dest = DEST_FONT_TABLE;
    G()->held = 1;
    S->hold_text = 1;
    read_font_table();
}

// A byte of a font name written \'hh, the quote current: the byte, the byte after the digits current.
static uint8_t font_name_hex()
{
    int v = 0;
    get_byte();
    for (int i = 0; i < 2 && !S->end_of_input; i++) {
        int h = rtf_hex_value(S->ch);
        if (h < 0) break;
        v = v * 16 + h;
        get_byte();
    }
    return (uint8_t)v;
}

void read_font_table()
{
    int depth = 1;  // the \fonttbl group itself
    uint16_t number = 0, code_page = 0;
    uint8_t family = 0;
    char name[RTF_FONT_NAME_MAX + 1];
    for (;;) {
        if (!table_skip_to_word(&depth)) break;
        unsigned len = 0;
        // One entry: its control words, then its name.
        while (S->ch == '\\' && !S->end_of_input) {
            scan_control_word();
            uint32_t k = S->key;
            if (k == (uint32_t)'\'' * '\'') {  // the name starts with a byte written \'hh
                name[len++] = (char)font_name_hex();
                break;
            }
            if (k == rtf_key("f")) number = (uint16_t)S->param;
            else if (k == rtf_key("fnil")) family = 0x00;
            else if (k == rtf_key("froman")) family = 0x10;
            else if (k == rtf_key("fswiss")) family = 0x20;
            else if (k == rtf_key("fmodern")) family = 0x30;
            else if (k == rtf_key("fscript")) family = 0x40;
            else if (k == rtf_key("fdecor")) family = 0x50;
            else if (k == rtf_key("ftech")) family = 0x60;
            else if (k == rtf_key("fcharset") && !code_page) code_page = rtf_charset_page(S->param);
            else if (k == rtf_key("cpg") && rtf_page_held((uint16_t)S->param)) code_page = (uint16_t)S->param;
            if (S->symbol) get_byte();  // a control symbol: read on
            for (;;) {
                while (!S->end_of_input && S->ch < '!') get_byte();
                if (S->ch != '{') break;
                // A nested group (an alternative name, panose data) is passed over whole.
                int inner = 0;
                do {
                    if (S->ch == '\\') get_byte();
                    else if (S->ch == '{') inner++;
                    else if (S->ch == '}') inner--;
                    get_byte();
                } while (inner > 0 && !S->end_of_input);
            }
        }
        if (S->end_of_input) break;  // the document ends inside the table
        if (S->ch != ';') {
            while (!S->end_of_input && S->ch != ';' && S->ch != '}') {
                uint8_t b = S->ch;
                if (b == '{') {
                    int inner = 0;
                    do {
                        if (S->ch == '{') inner++;
                        else if (S->ch == '}') inner--;
                        if (inner > 0) get_byte();
                    } while (inner > 0 && !S->end_of_input);
                } else if (b == 10) {
                    if (len < RTF_FONT_NAME_MAX) name[len++] = ' ';
                } else if (b == '\\' && get_byte() == '\'') {
                    uint8_t h = font_name_hex();
                    if (len < RTF_FONT_NAME_MAX) name[len++] = (char)h;
                    continue;
                } else if (b == '\\') {
                    continue;  // the backslash goes, the byte after it is read as it is
                } else if (b > 31) {
                    if (len < RTF_FONT_NAME_MAX) name[len++] = (char)b;
                }
                get_byte();
            }
        }
        if (S->end_of_input) break;  // the document ends inside the table
        if (len == 0) {
            const char* d = "tms rmn";
            for (len = 0; d[len]; len++) name[len] = d[len];
        }
        if (code_page == RTF_PAGE_SYMBOL && len >= 9 && g_sv->compare_memory(name, "Wingdings", 9) == 0)
            code_page = RTF_PAGE_WINGDINGS;
        store_font(number, family, code_page, name, len);
        code_page = 0;
        if (S->ch == '}') {
            if (--depth == 0) break;
            get_byte();
        } else {
            get_byte();  // past the ';'
        }
    }
    if (S->status) return;
    // The closing brace of the table becomes current, so that the main loop closes the group.
    S->ch = '}';
    G()->chr.font = S->doc.default_font;
    S->chr_put.font = S->doc.default_font;
}

void h_colortbl()
{
    G()->dest = DEST_COLOUR_TABLE;
    G()->held = 1;
    S->hold_text = 1;
    read_colour_table();
}

void read_colour_table()
{
    int depth = 1;
    uint8_t index = 0;
    for (;;) {
        if (S->end_of_input) return;  // the document ends inside the table
        uint8_t b = S->ch;
        if (b == '\\') {
            scan_control_word();
            int16_t v = S->param == 255 ? 170 : S->param;
            uint32_t k = S->key;
            int c = k == rtf_key("red") ? 0 : k == rtf_key("green") ? 1 : k == rtf_key("blue") ? 2 : -1;
            if (c < 0) {
                if (S->symbol) get_byte();  // theme colours, tints and shades: only the values count
            } else {
                S->colours_put[index][c] = (uint8_t)v;
                S->colours_plain[index][c] = (uint8_t)S->param;
            }
            continue;
        }
        if (b == ';') {
            uint8_t* e = S->colours_put[index];
            if (e[0] && e[1] && e[2]) {
                if (e[2] == 170) e[0] = e[1] = e[2] = 255;
                if (e[2] == 192) e[0] = e[1] = e[2] = 170;
            }
            if (index < RTF_COLOURS - 1) index++;
        } else if (b == '{') {
            depth++;
        } else if (b == '}') {
            if (--depth == 0) return;  // the brace stays current for the main loop
        }
        get_byte();
    }
}

void release_fonts()
{
    for (uint16_t i = 0; i < S->font_count; i++) {
        void* p = S->fonts[i];
        if (p) g_sv->release(&p);
        S->fonts[i] = nullptr;
    }
    S->font_count = 0;
}
