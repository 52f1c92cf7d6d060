// wordperfect5_import_prefix.cpp - WordPerfect 5.x import: header, index walk and packets, fonts
// and the page defaults put before the body.
#include <stddef.h>
#include <string.h>

#include "loss_report.h"
#include "refusal.h"
#include "wp5_import.h"

// ---- packets ------------------------------------------------------------------------------------

// A packet that does not lie inside the file is damaged and skipped.
static bool packet_inside(const Wp5IndexEntry& e)
{
    uint32_t size = wp5.st->file_length;
    // The offset is tested before the subtraction, so size - e.offset cannot wrap, and comparing
    // the length with what remains avoids an overflowing offset + length. In a file of 1000 bytes
    // a packet at 900 passes with length 100 and fails with 101.
    return e.offset >= WP5_HEADER_SIZE && e.offset <= size && e.length <= size - e.offset;
}

// Rounds up to a multiple of 50: 1180 gives 1229 / 50 = 24, so 1200. Multiples of 50, zero
// included, stay as they are.
static uint16_t round_up_50(uint16_t v) { return (uint16_t)((v + 49u) / 50u * 50u); }

static void binding(const Wp5IndexEntry& e)
{
    Wp5BindingPacket p;
    memset(&p, 0, sizeof p);
    // A packet shorter than the structure emits nothing; bytes beyond it are ignored.
    if (e.length < sizeof p) return;
    wp5_seek(e.offset);
    if (wp5_read_bytes(&p, sizeof p) != sizeof p) return;
    wp5_set_bytes(0, &p, sizeof p);  // the packet has the record's layout
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_BINDING);
}

// Turns the packet's raw entries, in either layout, into Wp5FontItem records that
// wp5_complete_font and initial_font look up later. Double-byte entries are read at their own
// entry size but decoded through the 5.1 layout.
static void font_table(const Wp5IndexEntry& e)
{
    Wp5ImportState* st = wp5.st;
    uint16_t entry_size = e.type == WP5_PKT_FONTS_DBCS ? WP5_FONT_ENTRY_DBCS_SIZE : WP5_FONT_ENTRY_SIZE;
    uint32_t count = e.length / entry_size;
    // font_count is a uint8_t, so entries after the 255th are dropped rather than letting the
    // count wrap.
    if (count > 255) count = 255;
    if (count == 0) return;
    if (st->font_table) wp5.release((void**)&st->font_table);  // a second table replaces the first
    // The count goes to zero before the allocation, so a failure leaves a null table with no
    // entries, never a count that refers to released memory.
    st->font_count = 0;
    if (status_low(wp5.allocate((void**)&st->font_table, count * sizeof(Wp5FontItem))) != ST_OK) {
        st->font_table = nullptr;
        return;
    }
    wp5_seek(e.offset);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[WP5_FONT_ENTRY_DBCS_SIZE];
        memset(raw, 0, sizeof raw);
        if (wp5_read_bytes(raw, entry_size) != entry_size) break;
        Wp5FontItem& it = st->font_table[i];
        // A 5.0 entry has no style bits or point size of its own: the style class serves as the
        // bits, and the size is metrics[0] rounded up, so 1180 becomes 1200.
        if (e.type == WP5_PKT_FONTS_50) {
            const Wp5FontEntry50* f = (const Wp5FontEntry50*)raw;
            it.family_class = f->family_class, it.style_class = f->style_class, it.style_bits = f->style_class;
            it.pool_byte = f->pool_byte, it.symbol_set = f->symbol_set;
            memcpy(it.charset_bits, f->charset_bits, 4);
            it.name_offset = f->name_offset;
            memcpy(it.metrics, f->metrics, sizeof it.metrics);
            it.pool_index = f->pool_index;
            it.point_size = round_up_50(f->metrics[0]);
            it.font_number = f->font_number;
        } else {
            const Wp5FontEntry51* f = (const Wp5FontEntry51*)raw;
            it.family_class = f->family_class, it.style_class = f->style_class, it.style_bits = f->style_bits;
            it.pool_byte = f->pool_byte, it.symbol_set = f->symbol_set;
            memcpy(it.charset_bits, f->charset_bits, 4);
            it.name_offset = f->name_offset;
            memcpy(it.metrics, f->metrics, sizeof it.metrics);
            it.pool_index = f->pool_index;
            it.point_size = f->point_size;
            it.font_number = f->font_number;
        }
        // Counted only once the item is complete, so a read that fails midway leaves the earlier
        // items usable and the unfilled ones out of reach.
        st->font_count = (uint8_t)(i + 1);
    }
    st->font_table_type = e.type;
}

// Reads a face name from the pool: text, and extended characters mapped to the export code page.
static void read_pool_name(uint16_t name_offset, char* out, uint32_t cap)
{
    Wp5ImportState* st = wp5.st;
    uint32_t at = st->name_pool + name_offset;
    // An offset at or past the pool's end leaves out untouched, so the caller keeps whatever name
    // was there.
    if (at >= st->name_pool_end) return;
    uint8_t buf[256];
    uint32_t avail = st->name_pool_end - at;
    if (avail > sizeof buf) avail = sizeof buf;
    // The position is put back after the read because wp5_complete_font calls this while it is
    // working through a group in the input.
    uint32_t back = wp5_tell();
    wp5_seek(at);
    uint16_t got = wp5_read_bytes(buf, (uint16_t)avail);
    wp5_seek(back);
    uint32_t n = 0;
    for (uint32_t i = 0; i < got && n + 1 < cap; ++i) {
        uint8_t b = buf[i];
        if (b == 0) break;
        // An extended character takes four bytes: the mark, two code bytes, which are passed to
        // the mapper in reverse order, and one closing byte. The whole sequence must be in the
        // buffer; i += 3 together with the loop's own step moves past it.
        if (b == EXT_CHAR_MARK && i + 3 < got) {
            uint16_t c = wp5.map_char_out(wp5.cc, buf[i + 2], buf[i + 1]);
            // A single-byte result is one byte: a leading zero byte would end the name.
            if (c > 0xFF && n + 2 < cap) out[n++] = (char)(c >> 8);
            if (c & 0xFF) out[n++] = (char)c;
            i += 3;
            continue;
        }
        out[n++] = (char)b;
    }
    // The loop keeps n below cap, so the terminator always has room.
    out[n] = 0;
}

// Copies the describing fields only. The name offset and font number stay behind, so a caller that
// wants the face name must call read_pool_name itself.
static void item_to_font(const Wp5FontItem& it, FontDescriptor* fd)
{
    memcpy(fd->metrics, it.metrics, sizeof fd->metrics);
    fd->family_class = it.family_class;
    fd->style_class = it.style_class;
    fd->style_bits = it.style_bits;
    fd->pool_byte = it.pool_byte;
    fd->symbol_set = it.symbol_set;
    memcpy(fd->charset_bits, it.charset_bits, 4);
    fd->pool_index = it.pool_index;
    fd->point_size = it.point_size;
}

// Adds the typeface details at fd->pool_index to a descriptor whose metrics, style and size are
// already filled in. Callers check pool_index against typeface_count first. The input position is
// restored whether or not the read succeeds.
void wp5_read_typeface(FontDescriptor* fd)
{
    Wp5ImportState* st = wp5.st;
    uint32_t at = st->typeface_base + (uint32_t)WP5_TYPEFACE_ENTRY_SIZE * fd->pool_index;
    Wp5TypefaceEntry t;
    uint32_t back = wp5_tell();
    wp5_seek(at);
    bool read = at < st->file_length && wp5_read_bytes(&t, sizeof t) == sizeof t;
    wp5_seek(back);
    // The entry is used only if it repeats the whole font description; otherwise the index points
    // at some other font's details. read comes first in the chain, so t is not looked at when it
    // was not filled.
    bool match = read && !memcmp(t.metrics, fd->metrics, sizeof t.metrics) && t.family_class == fd->family_class &&
                 t.style_class == fd->style_class && t.pool_byte == fd->pool_byte &&
                 t.symbol_set == fd->symbol_set && t.pool_index == fd->pool_index &&
                 !memcmp(t.charset_bits, fd->charset_bits, 4) && t.point_size == fd->point_size &&
                 t.style_bits == fd->style_bits;
    if (!match) {
        fd->flags |= FONT_NO_TYPEFACE;
        return;
    }
    memcpy(fd->typeface_metrics, t.typeface_metrics, sizeof t.typeface_metrics);
    fd->typeface_word = t.typeface_word;
    fd->typeface_value = t.typeface_value;
    memcpy(fd->typeface_class_bytes, t.class_bytes, sizeof t.class_bytes);
    fd->wide_name_length = t.wide_name_length;
    // This flag in the first class byte tells which of two forms the entry's name has. A byte name
    // goes into face_name, cut to fit and terminated, and the font is still marked as having no
    // typeface; only the wide form sets FONT_TYPEFACE_VALID.
    if (t.class_bytes[0] & FONT_CLASS_NAME_BYTES) {
        memcpy(fd->face_name, t.face_name, sizeof fd->face_name);
        fd->face_name[sizeof fd->face_name - 1] = 0;
        fd->flags |= FONT_NO_TYPEFACE;
    } else {
        memcpy(fd->wide_name, t.wide_name, sizeof fd->wide_name);
        fd->typeface_tail = t.tail;
        fd->flags |= FONT_TYPEFACE_VALID;
    }
}

// Adds text to a string that must already be terminated, since strlen finds the place to write.
// Text that does not fit is cut, with one byte kept for the terminator.
static void append(char* out, uint32_t cap, const char* text)
{
    size_t n = strlen(out);
    while (*text && n + 1 < cap) out[n++] = *text++;
    out[n] = 0;
}

// A face name made from the font's class when the document names none.
static void made_up_face(FontDescriptor* fd)
{
    char* name = fd->face_name;
    name[0] = 0;
    // With neither a pitch bit nor the class bit set the face is Arial, whatever the serif bit
    // says; serif chooses between the other two faces only when one of them is set.
    if (!(fd->type_bits & FONT_FIXED_PITCH_MASK) && !(fd->family_class & FONT_FAMILY_CLASS_BIT))
        append(name, sizeof fd->face_name, "Arial");
    else if (fd->style_bits & FONT_STYLE_SERIF)
        append(name, sizeof fd->face_name, "Times New Roman");
    else
        append(name, sizeof fd->face_name, "Courier New");
    // The suffixes follow in a fixed order: a bold italic font with no pitch or class bits becomes
    // "Arial Bold Italic  (TT)".
    if (fd->style_bits & FONT_STYLE_BOLD) append(name, sizeof fd->face_name, " Bold");
    if (fd->style_bits & FONT_STYLE_ITALIC) append(name, sizeof fd->face_name, " Italic");
    append(name, sizeof fd->face_name, "  (TT)");
}

// Finishes the FontDescriptor that the caller has begun in the data area. Without a prefix there
// are no tables, so size, style and name come from the input itself; with one, the typeface and
// font tables supply the rest. Both ways end in resolve_font, unless a table font has no name.
void wp5_complete_font(Wp5Group* g, uint8_t entry_index, uint16_t font_number)
{
    Wp5ImportState* st = wp5.st;
    FontDescriptor* fd = (FontDescriptor*)wp5_data();
    wp5.high_water = sizeof(FontDescriptor);
    bool no_prefix = wp5_no_prefix();
    if (no_prefix) {
        fd->point_size = wp5_gword(g);
        fd->style_bits = wp5_gbyte(g);
        wp5_gskip_rest(g);
        // The face name may follow in a group 0xFD sub-code 2 of its own.
        uint32_t back = wp5_tell();
        // The next four bytes are only peeked at: if they do not open a name group, the input goes
        // back to where it was and the walk meets them as usual.
        uint8_t head[4] = {0, 0, 0, 0};
        uint16_t n = 0;
        // The smallest name group has 8 bytes, a four-byte head and a four-byte trailer. The
        // length word counts name and trailer, so it must be at least 4, and the whole group must
        // fit both in the room after this one and in the file.
        bool named = g->room_after >= 8 && wp5_ok() && wp5_read_bytes(head, 4) == 4 && head[0] == 0xFD &&
                     head[1] == 2 && (n = (uint16_t)(head[2] | head[3] << 8)) >= 4 && n + 4 <= g->room_after &&
                     back + 4u + n <= st->file_length;
        if (named) {
            // For a head of FD 02 0E 00, n is 14: the name has 10 bytes, and the group takes 4 +
            // 14 = 18 bytes.
            uint32_t name = n - 4u;
            uint32_t kept = name < sizeof fd->face_name - 1 ? name : sizeof fd->face_name - 1;
            wp5_read_bytes(fd->face_name, (uint16_t)kept);
            wp5_seek(back + 4 + n);  // the rest of the name and the trailer
            // Records the bytes taken beyond the group's own length, so that they can be accounted
            // for when g is finished.
            g->extra = 4 + n;
        } else {
            wp5_seek(back);
        }
        fd->flags |= FONT_FROM_GROUP | FONT_FACE_VALID;
    } else {
        // Groups shorter than 35 bytes carry no size or style bits, so the size is derived from
        // metrics[0] as for a 5.0 font entry.
        if (g->length < 35) {
            fd->point_size = round_up_50(fd->metrics[0]);
        } else {
            fd->point_size = wp5_gword(g);
            fd->style_bits = wp5_gbyte(g);
        }
        if (wp5_is_dbcs() && g->length >= 36) fd->dbcs_byte = wp5_gbyte(g);
        // Size and style bits have to be set before this call, because wp5_read_typeface compares
        // both with the stored entry.
        if (fd->pool_index < st->typeface_count) wp5_read_typeface(fd);
        else fd->flags |= FONT_NO_TYPEFACE;
        const Wp5FontItem* found = nullptr;
        if (st->font_table_type && st->name_pool && st->font_table && entry_index < st->font_count) {
            // The entry index is believed only if the font number agrees. If it does not, the
            // first item with the same traits is taken; an index beyond the table skips the search
            // and leads to a made-up face.
            if (st->font_table[entry_index].font_number == font_number) {
                found = &st->font_table[entry_index];
            } else {
                for (unsigned i = 0; i < st->font_count && !found; ++i) {
                    const Wp5FontItem& it = st->font_table[i];
                    if (it.metrics[6] == fd->metrics[6] && it.family_class == fd->family_class &&
                        it.symbol_set == fd->symbol_set && it.point_size == fd->point_size &&
                        it.style_bits == fd->style_bits)
                        found = &it;
                }
            }
        }
        if (found) {
            // This overwrites pool_index and the other traits, so it must come after the typeface
            // lookup, which used the group's own values.
            item_to_font(*found, fd);
            read_pool_name(found->name_offset, fd->face_name, sizeof fd->face_name);
        } else {
            made_up_face(fd);
        }
        fd->flags |= FONT_FROM_TABLE | FONT_FACE_VALID;
    }
    if (fd->face_name[0] == 0 && !no_prefix) return;
    // A font from a group without a name is still resolved, but with the flag taken off so that
    // the empty name does not count as a face.
    if (fd->face_name[0] == 0) fd->flags &= (uint8_t)~FONT_FACE_VALID;
    wp5.resolve_font(fd);
}

// Packet 12: the printer and the document's initial font.
static void initial_font(uint32_t offset, uint32_t length)
{
    Wp5ImportState* st = wp5.st;
    Wp5InitialFontPacket p;
    memset(&p, 0, sizeof p);
    // A short packet is accepted: the fields it lacks stay zero from the memset.
    uint16_t want = length < sizeof p ? (uint16_t)length : (uint16_t)sizeof p;
    wp5_seek(offset);
    if (wp5_read_bytes(&p, want) != want) return;
    wp5_clear_data(sizeof(InitialFontRecord));  // the whole record, typeface fields included
    InitialFontRecord* r = (InitialFontRecord*)wp5_data();
    memcpy(r->printer_name, p.printer_name, sizeof r->printer_name);
    memcpy(r->printer_file, p.printer_file, sizeof r->printer_file);
    FontDescriptor* fd = &r->font;
    memcpy(fd->metrics, p.metrics, sizeof fd->metrics);
    fd->family_class = p.family_class;
    fd->style_class = p.style_class;
    fd->style_bits = p.style_class;
    fd->pool_byte = p.pool_byte;
    fd->symbol_set = p.symbol_set;
    fd->pool_index = p.pool_index;
    memcpy(fd->charset_bits, p.charset_bits, 4);
    // Shorter packets end before the size and style bits, so the rounded metrics[0] and the style
    // class set above stand in. As in wp5_complete_font, both must be settled before the typeface
    // lookup.
    if (length < WP5_INITIAL_FONT_FULL) {
        fd->point_size = round_up_50(fd->metrics[0]);
    } else {
        fd->point_size = p.point_size;
        fd->style_bits = p.style_bits;
    }
    if (fd->pool_index < st->typeface_count) wp5_read_typeface(fd);
    else fd->flags |= FONT_NO_TYPEFACE;
    // When a font table exists its first entry takes precedence over the packet's own description,
    // and the pool gives its name.
    if (st->font_table && st->font_count) {
        item_to_font(st->font_table[0], fd);
        if (st->name_pool) read_pool_name(st->font_table[0].name_offset, fd->face_name, sizeof fd->face_name);
    }
    fd->flags |= FONT_FROM_TABLE | FONT_FACE_VALID;
    if (fd->face_name[0]) wp5.resolve_font(fd);
    st->clear_size = sizeof(InitialFontRecord);
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_INITIAL_FONT);
}

// ---- summary --------------------------------------------------------------------------------------

struct PacketCursor {
    uint32_t left;  // bytes of the packet not yet read
};

// Reads one byte within the packet's bounds. A failed read also sets left to zero, so later calls
// fail at once and a chain of reads needs no test after each step.
static bool pbyte(PacketCursor* pc, uint8_t* b)
{
    if (pc->left == 0) return false;
    if (wp5_read_bytes(b, 1) != 1) {
        pc->left = 0;
        return false;
    }
    pc->left -= 1;
    return true;
}

// Skips by reading, so left stays in step with the input; a count larger than the packet's rest
// stops at its end.
static void pskip(PacketCursor* pc, uint32_t n)
{
    if (n > pc->left) n = pc->left;
    uint8_t b;
    while (n-- > 0 && pbyte(pc, &b)) {
    }
}

// Copies one summary text: at most `max` bytes, or up to a zero byte (consumed), with the body
// codes inside it reduced to what a text can hold.
static uint32_t summary_text(PacketCursor* pc, uint32_t offset, uint32_t max)
{
    // n counts bytes written, not bytes consumed: codes that are dropped use up input without
    // counting towards max. No terminator is written.
    uint32_t n = 0;
    uint8_t b;
    while (n < max && pbyte(pc, &b)) {
        if (b == 0) break;
        if (b >= 0x01 && b <= 0x1F) {
            wp5_set8(offset + n++, ' ');
        } else if (b >= 0xA9 && b <= 0xAE) {
            wp5_set8(offset + n++, '-');
        } else if (b == 0xC0) {
            wp5_set8(offset + n++, b);
            // The three bytes after the code are consumed even when the field is full, so the next
            // field does not start inside this character.
            for (unsigned k = 0; k < 3 && pbyte(pc, &b); ++k)
                if (n < max) wp5_set8(offset + n++, b);
        } else if (b == 0xC1) {
            wp5_set8(offset + n++, ' ');
            // The fixed size includes the code byte, already read, hence the minus one.
            pskip(pc, wp5_fixed_size(b) - 1u);
        } else if (b >= 0xC2 && b <= 0xCF) {
            pskip(pc, wp5_fixed_size(b) - 1u);
        } else if (b >= 0xD0) {
            // From 0xD0 on, a group has a sub-code, a two-byte length with the low byte first, and
            // that many bytes. D0 01 04 00 therefore skips four more. Both halves start at zero so
            // that a packet ending here skips nothing.
            uint8_t lo = 0, hi = 0;
            pskip(pc, 1);
            pbyte(pc, &lo);
            pbyte(pc, &hi);
            pskip(pc, (uint32_t)(lo | hi << 8));
        } else {
            wp5_set8(offset + n++, b);
        }
    }
    return n;
}

static void summary(const Wp5IndexEntry& e)
{
    // The texts have no offsets of their own: each call starts where the one before stopped, so
    // the order of the calls is the packet's layout and must not change.
    wp5_seek(e.offset);
    PacketCursor pc = {e.length};
    summary_text(&pc, offsetof(SummaryRecord, created), WP5_SUM_CREATED);
    // The document type is read only if the title filled its whole field. A title ended early by a
    // zero byte is followed directly by the subject.
    if (summary_text(&pc, offsetof(SummaryRecord, title), WP5_SUM_TITLE) == WP5_SUM_TITLE)
        summary_text(&pc, offsetof(SummaryRecord, doc_type), WP5_SUM_TYPE);
    summary_text(&pc, offsetof(SummaryRecord, subject), WP5_SUM_SUBJECT);
    summary_text(&pc, offsetof(SummaryRecord, author), WP5_SUM_AUTHOR);
    summary_text(&pc, offsetof(SummaryRecord, typist), WP5_SUM_TYPIST);
    summary_text(&pc, offsetof(SummaryRecord, abstract), WP5_SUM_ABSTRACT);
    if (pc.left > 2) {
        summary_text(&pc, offsetof(SummaryRecord, account), WP5_SUM_ACCOUNT);
        summary_text(&pc, offsetof(SummaryRecord, keywords), WP5_SUM_KEYWORDS);
        uint8_t b;
        // Copied byte for byte, zeros included, unlike the texts above.
        for (uint32_t i = 0; i < WP5_SUM_REVISED && pbyte(&pc, &b); ++i)
            wp5_set8(offsetof(SummaryRecord, revised) + i, b);
    }
    wp5.st->clear_size = sizeof(SummaryRecord);
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY);
}

// ---- initial codes, styles ------------------------------------------------------------------------

static void initial_codes(const Wp5IndexEntry& e)
{
    // The same token is emitted before and after the codes, so it opens and closes the stretch. If
    // the opening one is not accepted, nothing is walked.
    if (!wp5_emit_token(TK_GROUP_DOC, TK_DOC_INITIAL_CODES)) return;
    wp5_seek(e.offset);
    // The walk takes a signed length; the clamp keeps a very large packet from turning negative.
    wp5_walk_stretch((int32_t)(e.length > 0x7FFF0000u ? 0x7FFF0000u : e.length));
    // Running out of input here means a damaged prefix, not the normal end of the text, so it must
    // not pass as one.
    if (wp5.st->read_status == ST_END_OF_INPUT) wp5.st->read_status = ST_BAD_FORMAT;
    if (!wp5_ok()) return;
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_INITIAL_CODES);
}

// Called for each style packet in both index passes; the first byte of the name decides which pass
// emits it, so no style is defined twice.
static void style_packet(const Wp5IndexEntry& e, int pass)
{
    if (!wp5_export_has(DRV_STYLES)) return;
    if (e.length < sizeof(Wp5StylePacketHead)) return;
    Wp5StylePacketHead h;
    wp5_seek(e.offset);
    if (wp5_read_bytes(&h, sizeof h) != sizeof h) return;
    bool first_pass = (uint8_t)h.name[0] == WP5_STYLE_FIRST_PASS;
    if (first_pass != (pass == 1)) return;
    // The head and three parts must fill the packet exactly. This keeps the seeks to parts 2 and 3
    // within the packet; a packet that does not add up is left out.
    if (e.length != (uint32_t)h.part1_length + h.part2_length + h.part3_length + sizeof h) return;
    wp5_set_bytes(offsetof(StyleDefinition, name), h.name, sizeof h.name);
    wp5_set8(offsetof(StyleDefinition, type), h.type);
    wp5_set_bytes(offsetof(StyleDefinition, description), h.description, sizeof h.description);
    wp5_set8(offsetof(StyleDefinition, number), h.number);
    wp5.st->clear_size = sizeof(StyleDefinition);
    if (!wp5_emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF)) return;
    uint32_t part = e.offset + sizeof h;
    // No seek is needed, as reading the head left the input at part 1. The later parts are found
    // from the lengths, not from where the previous walk stopped.
    wp5_walk_stretch(h.part1_length);
    if (h.part2_length && wp5_ok()) {
        wp5_seek(part + h.part1_length);
        if (wp5_emit_token(TK_GROUP_DOC, TK_DOC_STYLE_PART2)) wp5_walk_stretch(h.part2_length);
    }
    if (h.part3_length && wp5_ok()) {
        wp5_seek(part + h.part1_length + h.part2_length);
        if (wp5_emit_token(TK_GROUP_DOC, TK_DOC_STYLE_PART3)) wp5_walk_stretch(h.part3_length);
    }
    if (wp5.st->read_status == ST_END_OF_INPUT) wp5.st->read_status = ST_BAD_FORMAT;
    if (wp5_ok()) wp5_emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF);
}

// ---- pictures and objects -------------------------------------------------------------------------

static bool open_stream(HostFile** var)
{
    Status s = wp5.open_file(var, nullptr, FILE_WRITE);
    if (status_low(s) != ST_OK) {
        wp5_fail(status_low(s));
        return false;
    }
    return true;
}

static bool copy_to(HostFile* stream, uint32_t from, uint32_t count)
{
    wp5_seek(from);
    Status s = wp5.copy_file(wp5.cc->input, stream, count);
    // The copy moves the input file without going through the wp5 reader, which has to be told.
    // This comes before the status test so that it also happens after a failed copy.
    wp5_input_moved();
    if (status_low(s) != ST_OK) {
        wp5_fail(status_low(s));
        return false;
    }
    return true;
}

static void pictures(uint32_t offset, uint32_t length)
{
    Wp5ImportState* st = wp5.st;
    wp5_seek(offset);
    uint16_t count = 0;
    if (wp5_read_bytes(&count, 2) != 2 || count == 0 || !wp5_export_has(DRV_PICTURES)) return;
    // The packet's length may count only the count word: the lengths and pictures follow it.
    uint64_t total = 4ull * count;
    // The sum is 64 bits wide, so 65535 lengths of any size cannot overflow it. Two pictures of
    // 100 and 300 bytes give 8 + 400 = 408, the lengths included.
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t len = 0;
        if (wp5_read_bytes(&len, 4) != 4) return;
        total += len;
    }
    if (offset + 2ull + total > st->file_length) {  // damaged: the pictures are not all there
        report_loss(wp5.cc, ST_OBJECT_FAILED, count, "pictures whose data lie past the end of the input");
        return;
    }
    if (!open_stream(&st->picture_stream)) return;
    // Starts after the count word, so the stream opens with the length table and the pictures
    // follow; the count itself travels in ref.
    if (!copy_to(st->picture_stream, offset + 2, (uint32_t)total)) return;
    // The copy leaves the stream at its end; whoever receives it must find it at the start.
    wp5.seek(st->picture_stream, 0, FILE_REWIND_TEMP);
    // The record holds the address of the state's stream pointer, not the stream, so the state has
    // to remain in place while the token is handled.
    PictureStreamRef ref = {&st->picture_stream, count, FMT_PIC_WPG1};
    wp5_set_bytes(0, &ref, sizeof ref);
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_PICTURE);
}

static void objects(const Wp5IndexEntry& e)
{
    Wp5ImportState* st = wp5.st;
    wp5_seek(e.offset + 4);
    uint16_t count = 0;
    if (e.length < 6 || wp5_read_bytes(&count, 2) != 2 || count == 0) return;
    if (!wp5_export_has(DRV_OBJECTS)) {
        // The target takes no objects (a 5.0 file, plain text): they are left out and counted.
        report_loss(wp5.cc, ST_OBJECT_FAILED, count, "embedded objects the target format does not take, left out");
        return;
    }
    // Every object must lie inside the packet; else none is handed over.
    uint32_t at = e.offset + 6, end = e.offset + e.length;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t n = 0;
        uint32_t m = 0;
        wp5_seek(at);
        // An object is a two-byte length n, n bytes, a four-byte length m and m bytes. With n = 10
        // and m = 200 the next one starts 2 + 10 + 4 + 200 = 216 bytes on.
        bool inside = at + 2 <= end && wp5_read_bytes(&n, 2) == 2 && at + 2u + n + 4u <= end;
        if (inside) wp5_seek(at + 2 + n);
        // m is compared with the space left instead of being added to at, so a huge value cannot
        // wrap past the test. The test above ensures that the subtraction does not go below zero.
        inside = inside && wp5_read_bytes(&m, 4) == 4 && m <= end - (at + 2 + n + 4);
        if (!inside) {
            report_loss(wp5.cc, ST_OBJECT_FAILED, count, "embedded objects whose data run past their packet, left out");
            return;
        }
        at += 2u + n + 4u + m;
    }
    if (!open_stream(&st->object_stream)) return;
    // Copies from the first object to the end of the last one checked, lengths included; bytes
    // left over in the packet are not copied.
    if (!copy_to(st->object_stream, e.offset + 6, at - (e.offset + 6))) return;
    wp5.seek(st->object_stream, 0, FILE_REWIND_TEMP);
    ObjectStreamRef ref = {&st->object_stream, count};
    wp5_set_bytes(0, &ref, sizeof ref);
    wp5_emit_token(TK_GROUP_DOC, TK_DOC_OBJECT);
}

// ---- index walk -------------------------------------------------------------------------------------

struct Deferred {
    // A packet noted during an index walk and handled after it. set marks that the index named
    // one, even if its length is zero.
    uint32_t offset, length;
    bool set;
};

// Gathers the tables that fonts depend on before anything in pass two can use them, and emits the
// binding and the first-pass styles. When a type occurs twice, the later name pool or initial font
// packet replaces the earlier.
static void pass_one(const Wp5IndexEntry& e, Deferred* font12)
{
    Wp5ImportState* st = wp5.st;
    switch (e.type) {
    case WP5_PKT_BINDING:
        if (e.length) binding(e);
        break;
    case WP5_PKT_NAME_POOL:
        st->name_pool = e.offset;
        st->name_pool_end = e.offset + e.length;
        break;
    case WP5_PKT_INITIAL_FONT: *font12 = {e.offset, e.length, true}; break;
    case WP5_PKT_FONTS_50:
    case WP5_PKT_FONTS_51:
        if (e.length) font_table(e);
        break;
    case WP5_PKT_FONTS_DBCS:
        if (e.length && wp5_is_dbcs()) font_table(e);
        break;
    case WP5_PKT_TYPEFACES: {
        uint16_t size = 0;
        wp5_seek(e.offset);
        if (e.length < 2 || wp5_read_bytes(&size, 2) != 2) break;
        st->typeface_entry_size = size;
        // Entries of another size cannot be read with Wp5TypefaceEntry, so the base and count are
        // left alone. Only whole entries are counted, after the leading size word.
        if (size == WP5_TYPEFACE_ENTRY_SIZE) {
            st->typeface_base = e.offset + 2;
            uint32_t count = (e.length - 2) / WP5_TYPEFACE_ENTRY_SIZE;
            st->typeface_count = (uint16_t)(count > 0xFFFF ? 0xFFFF : count);
        }
        break;
    }
    case WP5_PKT_DBCS_SETTINGS: {
        Wp5DbcsSettingsPacket p;
        wp5_seek(e.offset);
        if (wp5_is_dbcs() && e.length >= 4 && wp5_read_bytes(&p, 4) == 4) st->dbcs_encoding = p.encoding;
        break;
    }
    default:
        if (e.type >= WP5_PKT_STYLE_FIRST && e.type <= WP5_PKT_STYLE_LAST) style_packet(e, 1);
        break;
    }
}

// Emits what may refer to the tables from pass one: summary, initial codes, objects and the
// remaining styles. Pictures are only noted, to be handed over after the walk.
static void pass_two(const Wp5IndexEntry& e, Deferred* graphics)
{
    switch (e.type) {
    case WP5_PKT_SUMMARY:
        if (e.length) summary(e);
        break;
    case WP5_PKT_INITIAL_CODES: initial_codes(e); break;
    case WP5_PKT_GRAPHICS: *graphics = {e.offset, e.length, true}; break;
    case WP5_PKT_OBJECTS:
        if (e.length) objects(e);
        break;
    default:
        if (e.type >= WP5_PKT_STYLE_FIRST && e.type <= WP5_PKT_STYLE_LAST) style_packet(e, 2);
        break;
    }
}

// Walks the index once. Blocks must follow one another forward, inside the prefix; an entry whose
// packet lies outside the file is skipped.
static void walk_index(int pass, Deferred* deferred)
{
    Wp5ImportState* st = wp5.st;
    uint32_t block = WP5_HEADER_SIZE;
    // A block is read only if its head fits before the document text, which also keeps the
    // subtraction for room from going negative.
    while (wp5_ok() && block + sizeof(Wp5IndexHead) <= st->document_offset) {
        Wp5IndexHead head;
        wp5_seek(block);
        if (wp5_read_bytes(&head, sizeof head) != sizeof head) {
            wp5_fail(ST_BAD_FORMAT);
            return;
        }
        bool last = head.marker == 0 || head.next_block == 0;
        uint32_t room = (st->document_offset - block - (uint32_t)sizeof head) / sizeof(Wp5IndexEntry);
        // The stored count includes the head itself, so a value of 5 means four entries. It is
        // then cut to what fits before the text.
        uint32_t entries = head.entry_count > 0 ? head.entry_count - 1u : 0;
        if (entries > room) entries = room;
        for (uint32_t i = 0; i < entries && wp5_ok(); ++i) {
            // The position is worked out afresh for each entry, because handling a packet moves
            // the input elsewhere.
            uint32_t at = block + (uint32_t)sizeof head + i * (uint32_t)sizeof(Wp5IndexEntry);
            Wp5IndexEntry e;
            wp5_seek(at);
            if (wp5_read_bytes(&e, sizeof e) != sizeof e) {
                wp5_fail(ST_BAD_FORMAT);
                return;
            }
            // An end entry finishes the whole walk, not just this block.
            if (e.type == WP5_PKT_END) return;
            if (e.type == WP5_INDEX_UNUSED) continue;
            if (!packet_inside(e)) {
                // A packet the index places past the end: the file was cut; the rest is read.
                if (pass == 1 && e.length)
                    report_loss(wp5.cc, ST_BAD_FORMAT, 1, "prefix packets that lie past the end of the input");
                continue;
            }
            if (pass == 1) pass_one(e, deferred);
            else pass_two(e, deferred);
        }
        // Each block must lie beyond the previous one, so a chain that points back to itself ends
        // here and cannot loop.
        if (last || head.next_block <= block) return;
        block = head.next_block;
    }
}

// Checks the header, settles the format, then runs the prefix in a fixed order: pass one, initial
// font, pass two, pictures. On success the input is left at the start of the text, ready for the
// body.
Status wp5_check_header()
{
    Wp5ImportState* st = wp5.st;
    ConvControl* cc = wp5.cc;
    Wp5Header h;
    wp5_seek(0);
    if (wp5_read_bytes(&h, sizeof h) != sizeof h) {
        // A failure to read is returned as it is; only a file that is too short is refused as a
        // bad format.
        if (!wp5_ok() && st->read_status != ST_END_OF_INPUT) return st->read_status;
        return refuse(cc, ST_BAD_FORMAT, "it ends inside its 16-byte prefix");
    }
    static const uint8_t magic[4] = {0xFF, 'W', 'P', 'C'};
    if (memcmp(h.magic, magic, 4) != 0) return refuse(cc, ST_BAD_FORMAT, "no WordPerfect prefix (the file does not start with FF 'WPC')");
    if (h.major_version >= 2) return refuse(cc, ST_BAD_FORMAT, "a WordPerfect 6 document: use --from wordperfect6_import");
    if (h.file_type != WP5_FILE_DOCUMENT && h.file_type != WP5_FILE_DBCS_DOCUMENT)
        return refuse(cc, ST_BAD_FORMAT, "a WordPerfect file that is not a document (a macro, a printer or another kind of file)");
    if (h.file_type == WP5_FILE_DBCS_DOCUMENT && !wp5_is_dbcs()) {
        // The double-byte edition read as single-byte text would turn its lead bytes into
        // characters: it is read as what it is when the caller named no format, refused otherwise.
        if (!(cc->import_driver->driver_flags & DRV_DEFAULT_FORMAT))
            return refuse(cc, ST_BAD_FORMAT, "a double-byte (Asian) WordPerfect 5.1 document: use --from wordperfect5_import:620");
        // The format has to be settled before the index walks, where packets are handled according
        // to wp5_is_dbcs.
        cc->import_driver->format_code = FMT_WP51_DBCS;
    }
    if (h.major_version != 0 || h.minor_version > 1)
        return refuse(cc, ST_BAD_FORMAT, "a WordPerfect version this import does not read (only 5.0 and 5.1)");
    // Minor version 0 is a 5.0 file: read with 5.0's tab and indent layouts when no format was named.
    if (h.file_type == WP5_FILE_DOCUMENT && h.minor_version == 0 && wp5_format() == FMT_WP51 &&
        (cc->import_driver->driver_flags & DRV_DEFAULT_FORMAT))
        cc->import_driver->format_code = FMT_WP50;
    // Encrypted: never converted into garbage (the engine says the file is password-protected).
    if (h.key != 0) return ST_PROTECTED;
    // The index walk relies on this bound: every block and entry is measured against
    // document_offset.
    if (h.document_offset < WP5_HEADER_SIZE || h.document_offset > st->file_length)
        return refuse(cc, ST_BAD_FORMAT, "its prefix names a start of the text outside the file");
    st->document_offset = h.document_offset;
    Deferred font12 = {0, 0, false}, graphics = {0, 0, false};
    walk_index(1, &font12);
    // Held back until pass one is complete, since the font table, name pool and typefaces may come
    // after this packet in the index.
    if (wp5_ok() && font12.set) initial_font(font12.offset, font12.length);
    if (wp5_ok()) walk_index(2, &graphics);
    if (wp5_ok() && graphics.set && graphics.length) pictures(graphics.offset, graphics.length);
    // Only damage in the input becomes this refusal; another failure, such as a stream that cannot
    // be opened, keeps its own status.
    if (!wp5_ok() && (st->read_status == ST_END_OF_INPUT || st->read_status == ST_BAD_FORMAT))
        return refuse(cc, ST_BAD_FORMAT, "its prefix is cut short or damaged");
    if (!wp5_ok()) return st->read_status;
    wp5_seek(st->document_offset);
    return ST_OK;
}

// ---- page defaults ----------------------------------------------------------------------------------

void wp5_emit_page_defaults()
{
    // Each record is written to the data area and emitted before the next one is begun, as they
    // share that space. A token that is not accepted ends the sequence.
    const PageDefaults* pd = wp5.cc->defaults->page_defaults;
    if (pd->language[0]) {
        wp5_set_bytes(offsetof(LanguageRecord, code), pd->language, 2);
        if (!wp5_emit_token(TK_GROUP_SET, TK_SET_LANGUAGE)) return;
    }
    // One bit is enough to emit the record, and both dimensions are then filled in because it
    // carries both. The margin pairs below work the same way.
    if (pd->emit_mask & (EMIT_PAGE_HEIGHT | EMIT_PAGE_WIDTH)) {
        wp5_set16(offsetof(PageSizeRecord, height), pd->page_height);
        wp5_set16(offsetof(PageSizeRecord, width), pd->page_width);
        wp5_set8(offsetof(PageSizeRecord, paper_type), 1);
        if (!wp5_emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE)) return;
    }
    if (pd->emit_mask & (EMIT_TOP | EMIT_BOTTOM)) {
        wp5_set16(offsetof(TopBottomMargins, top), pd->top_margin);
        wp5_set16(offsetof(TopBottomMargins, bottom), pd->bottom_margin);
        if (!wp5_emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS)) return;
    }
    if (pd->emit_mask & (EMIT_LEFT | EMIT_RIGHT)) {
        wp5_set16(offsetof(LeftRightMargins, left), pd->left_margin);
        wp5_set16(offsetof(LeftRightMargins, right), pd->right_margin);
        if (!wp5_emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS)) return;
    }
    // This compares the mask as a number and does not test a bit: any mask value from
    // EMIT_ALIGN_CHAR upwards emits the record.
    if (pd->emit_mask >= EMIT_ALIGN_CHAR) {
        wp5_set16(offsetof(AlignCharRecord, align_char), pd->align_char);
        wp5_set16(offsetof(AlignCharRecord, thousands_char), pd->thousands_char);
        wp5_emit_token(TK_GROUP_SET, TK_SET_ALIGN_CHAR);
    }
}
