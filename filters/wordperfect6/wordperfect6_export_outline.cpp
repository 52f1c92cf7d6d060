// wordperfect6_export_outline.cpp - the math definition and paragraph numbering: outline style
// packets (type 49) with their level texts, and the outline definition function D3/14.
#include "token_records_def.h"
#include "wp6_export.h"

// 210/0: the math definition's blocks in a packet (type 99), named by D3/16 with the column kinds.
Status wp6x_math_definition()
{
    const uint8_t* d = wx.tk->data;
    // In bare mode no packet is written and this zero is still pushed as the function's id.
    uint16_t id = 0;
    Status s = ST_OK;
    if (!(wx.st->mode & WP6XM_BARE)) {
        s = wp6x_begin_packet(0, WP6_PK_MATH, 1);
        if (s != ST_OK) return s;
        id = wp6x_current_packet();
        // The record is split: bytes 24 to 103 go into the packet, and the first 24 go into the
        // function below.
        for (unsigned i = 0; i < 80 && s == ST_OK; ++i) s = wp6x_byte(d[24 + i]);
        Status e = wp6x_end_packet();
        if (s == ST_OK) s = e;
        if (s != ST_OK) return s;
    }
    wp6x_push_id(id);
    s = wp6x_begin_function(WP6_PARAGRAPH, 16, 0x80);
    if (s == ST_OK) s = wp6x_zeros(2);
    for (unsigned i = 0; i < 24 && s == ST_OK; ++i) s = wp6x_byte(d[i]);
    return s == ST_OK ? wp6x_end_function() : s;
}

// ---- paragraph numbering ------------------------------------------------------------------------------

// The level characters of a definition: 24 16-bit characters; a record of 24 single bytes (the
// last 24 bytes clear, a high byte set in the first 24) is taken as bytes.
static void level_chars(const uint8_t* d, uint16_t* out)
{
    // A wide record of plain Latin characters has zero high bytes, so a nonzero odd byte in the
    // first half suggests packed bytes. Anything in the second half rules that out, as a byte
    // record ends at 24.
    bool narrow = false, tail = false;
    for (unsigned i = 24; i < 48; ++i) tail = tail || d[i];
    for (unsigned i = 1; i < 24 && !tail; i += 2) narrow = narrow || d[i];
    for (unsigned i = 0; i < 24; ++i) out[i] = narrow ? d[i] : (uint16_t)(d[2 * i] | d[2 * i + 1] << 8);
}

// Compares the decoded characters, not the raw bytes, so a byte record and a wide record of the
// same characters match. Flags and all 18 name bytes must agree too.
static bool same_definition(const Wp6Numbering* a, const uint8_t* d)
{
    uint16_t chars[24];
    level_chars(d, chars);
    for (unsigned i = 0; i < 24; ++i)
        if (a->chars[i] != chars[i]) return false;
    if (a->flags != d[64]) return false;
    for (unsigned i = 0; i < 18; ++i)
        if (a->name[i] != d[66 + i]) return false;
    return true;
}

// The part one level adds to a level's text, and the level's numbering method.
static unsigned level_part(const uint16_t* chars, unsigned j, unsigned i, uint16_t* out, uint8_t* method)
{
    // Each level owns three characters: one before the number, the number style, and one after. A
    // space in the first or last place adds nothing.
    uint16_t p = chars[3 * j], s = chars[3 * j + 1], x = chars[3 * j + 2];
    unsigned n = 0;
    *method = 0;
    if (p == 0) {
        // With no leading character the other two form a single one, the last as its high byte:
        // 0x22 and 0x26 give 0x2622.
        if (s || x) out[n++] = x < 0x100 && s < 0x100 ? (uint16_t)(x << 8 | s) : s;
        return n;
    }
    if (p != ' ') out[n++] = p;
    switch (s) {
    case 'A': out[n++] = 'A', *method = 2; break;
    case 'a': out[n++] = 'a', *method = 1; break;
    case 'I': out[n++] = 'I', *method = 4; break;
    case 'i': out[n++] = 'i', *method = 3; break;
    // X and x show a roman numeral only at their own level; inside a deeper level's text they
    // become '1', so X with '.' followed by level a reads "1.a".
    case 'X': out[n++] = j == i ? 'I' : '1', *method = 4; break;
    case 'x': out[n++] = j == i ? 'i' : '1', *method = 3; break;
    default: out[n++] = s; break;
    }
    if (x != ' ') out[n++] = x;
    return n;
}

// The outline style packet of a definition: the eight level texts, the level styles named after it.
static Status outline_packet(Wp6Numbering* def)
{
    uint16_t texts[8][24];
    unsigned lengths[8], starts[8], total = 0;
    uint8_t methods[8];
    unsigned first_of[8];
    for (unsigned i = 0; i < 8; ++i) {
        // A set flag bit makes the level repeat its ancestors, starting where the previous level's
        // text started. Bit 0 has no effect, as the first level has no ancestor.
        unsigned f = (i > 0 && ((def->flags >> i) & 1)) ? first_of[i - 1] : i;
        unsigned n;
        for (;;) {
            n = 0;
            uint8_t m = 0;
            for (unsigned j = f; j <= i; ++j) {
                uint16_t part[3];
                unsigned k = level_part(def->chars, j, i, part, &m);
                for (unsigned q = 0; q < k; ++q)
                    if (n < 24) texts[i][n++] = part[q];
                // Ancestors overwrite m too, so just the level's own method is kept.
                if (j == i) methods[i] = m;
            }
            // A text over 20 characters loses its outermost level and is built again: seven levels
            // of three make 21, and dropping one leaves 18. The level itself is never dropped.
            if (n <= 20 || f >= i) break;
            ++f;
        }
        if (n > 20) n = 20;
        first_of[i] = f;
        lengths[i] = n;
        starts[i] = total;
        // Counts characters, with one more for the zero after each text: lengths 2 and 4 put the
        // third text at 8.
        total += n + 1;
    }
    // The level styles: the styles named N[1] .. N[8].
    char name[20];
    unsigned name_len = 0;
    while (name_len < 18 && def->name[name_len]) name[name_len] = def->name[name_len], ++name_len;
    name[name_len] = 0;
    uint16_t level_ids[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The description is the first level style's.
    uint16_t description[160];
    unsigned desc_len = 0;
    // An unnamed definition, or one whose name fills all 18 bytes, gets no level styles and keeps
    // zero ids.
    if (name_len && name_len <= 17) {
        for (unsigned k = 0; k < 8; ++k) {
            char want[24];
            for (unsigned q = 0; q < name_len; ++q) want[q] = name[q];
            want[name_len] = '[', want[name_len + 1] = (char)('1' + k), want[name_len + 2] = ']';
            uint16_t id = wp6x_style_level_id(want, name_len + 3, k == 0);
            if (id) level_ids[k] = id, wp6x_add_use(id, 1);
            if (id && k == 0) {
                Status s = wp6x_style_description(id, description, sizeof description / sizeof description[0], &desc_len);
                if (s != ST_OK) return s;
            }
        }
    }
    char naming[24];
    unsigned naming_len = 0;
    // The name and the style lookups come before the packet is begun, so their error returns leave
    // no packet open.
    Status s = wp6x_outline_name(name, name_len, naming, &naming_len);
    if (s != ST_OK) return s;
    s = wp6x_begin_packet(9, WP6_PK_OUTLINE, 1);
    if (s != ST_OK) return s;
    uint16_t id = wp6x_current_packet();
    unsigned L = naming_len > 12 ? 12 : naming_len;
    // The offset of the description: 47 bytes run from the first word through the offset table,
    // then two per name character and two more. A name of 5 gives 59.
    uint16_t D = (uint16_t)(49 + 2 * L);
    s = wp6x_word(8);
    for (unsigned k = 0; k < 8 && s == ST_OK; ++k) s = wp6x_word(level_ids[k]);
    if (s == ST_OK) s = wp6x_byte(name_len ? 0x20 : 0x24);
    if (s == ST_OK) s = wp6x_word(0xFFFF);
    for (unsigned k = 0; k < 8 && s == ST_OK; ++k) s = wp6x_byte(methods[k]);
    if (s == ST_OK) s = wp6x_word(D);
    // The level texts follow the description and its zero word. With D at 59 and 10 description
    // characters the first text is at 81, and after a text of two characters the second is at 87.
    for (unsigned k = 0; k < 8 && s == ST_OK; ++k) s = wp6x_word((uint16_t)(D + 2 * desc_len + 2 + 2 * starts[k]));
    if (s == ST_OK) s = wp6x_text((const uint8_t*)naming, L, 0, 13, true, false);
    for (unsigned k = 0; k < desc_len && s == ST_OK; ++k) s = wp6x_word(description[k]);
    if (s == ST_OK) s = wp6x_word(0);
    for (unsigned k = 0; k < 8 && s == ST_OK; ++k) {
        for (unsigned q = 0; q < lengths[k] && s == ST_OK; ++q) s = wp6x_word(texts[k][q]);
        if (s == ST_OK) s = wp6x_word(0);
    }
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s != ST_OK) return s;
    // The definition is filled in only after the whole packet succeeded; outline_function relies
    // on these values.
    def->packet = id;
    for (unsigned k = 0; k < 8; ++k) def->level_ids[k] = level_ids[k], def->levels[k] = methods[k];
    def->named = name_len != 0;
    return ST_OK;
}

// D3/14: the outline definition, naming its outline packet and level styles.
static Status outline_function(const Wp6Numbering* def, bool on)
{
    // Every function written counts a new use of the packet and the level styles. The ids are
    // pushed before the function begins, packet first and then levels in order.
    wp6x_add_use(def->packet, 1);
    wp6x_push_id(def->packet);
    for (unsigned k = 0; k < 8; ++k) {
        wp6x_add_use(def->level_ids[k], 1);
        wp6x_push_id(def->level_ids[k]);
    }
    Status s = wp6x_begin_function(WP6_PARAGRAPH, 14, 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    // Switching off keeps the same ids and writes zero for all eight methods.
    for (unsigned k = 0; k < 8 && s == ST_OK; ++k) s = wp6x_byte(on ? def->levels[k] : 0);
    if (s == ST_OK) s = wp6x_byte(def->named ? 0x20 : 0x24);
    return s == ST_OK ? wp6x_end_function() : s;
}

// Null until a definition has been stored. The pointer does not survive growth of the table, so
// fetch it again after a new definition.
static Wp6Numbering* current()
{
    Wp6ExportState* st = wx.st;
    return st->numbering_current < st->numbering_count ? &st->numberings[st->numbering_current] : nullptr;
}

// 210/2: a paragraph-numbering definition: a known one becomes current again, a new one gets its
// outline packet; outside style definitions D3/14 follows.
Status wp6x_numbering_definition()
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    if (st->mode & WP6XM_BARE) return ST_OK;
    int found = -1;
    for (uint16_t i = 0; i < st->numbering_count && found < 0; ++i)
        if (same_definition(&st->numberings[i], d)) found = i;
    if (found < 0) {
        if (st->numbering_count >= st->numbering_room) {
            uint16_t room = st->numbering_room ? (uint16_t)(st->numbering_room * 2) : 8;
            // The table doubles from 8 up to 1024 entries; beyond that, or when allocation fails,
            // the old table stays in place and an error is returned.
            if (room > 1024) return ST_STYLE_MISSING;
            Wp6Numbering* grown = nullptr;
            if (status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(Wp6Numbering))) != ST_OK) return ST_STYLE_MISSING;
            for (uint16_t i = 0; i < st->numbering_count; ++i) grown[i] = st->numberings[i];
            if (st->numberings) wx.sv->release((void**)&st->numberings);
            st->numberings = grown;
            st->numbering_room = room;
        }
        Wp6Numbering* def = &st->numberings[st->numbering_count];
        *def = Wp6Numbering();
        level_chars(d, def->chars);
        def->flags = d[64];
        for (unsigned i = 0; i < 18; ++i) def->name[i] = (char)d[66 + i];
        // The count rises only after this succeeds, so a failed definition leaves its slot free
        // for the next one.
        Status s = outline_packet(def);
        if (s != ST_OK) return s;
        st = wx.st;
        found = st->numbering_count++;
    }
    st->numbering_current = (uint16_t)found;
    // The definition has become current even here; only the function is held back.
    if (st->style_mode & WP6XS_TYPE1_OPEN) return ST_OK;
    return outline_function(&st->numberings[found], true);
}

// 217/4 outline on and 178 outline off.
Status wp6x_outline(bool on)
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_IN_DEFINITION) return ST_OK;
    if (on == st->outline_on) return ST_OK;
    // Remembered even when no definition exists yet, in which case nothing is written.
    st->outline_on = on;
    const Wp6Numbering* def = current();
    return def ? outline_function(def, on) : (Status)ST_OK;
}

// A paragraph number follows the current definition: D3/14 goes before it, outside style codes.
Status wp6x_outline_before_number()
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & (WP6XS_IN_CODES | WP6XS_IN_DEFINITION)) return ST_OK;
    const Wp6Numbering* def = current();
    // Passes true whatever outline_on says, so a number outside an outline still gets its level
    // methods.
    return def ? outline_function(def, true) : (Status)ST_OK;
}

void wp6x_finish_outline()
{
    Wp6ExportState* st = wx.st;
    if (st->numberings) wx.sv->release((void**)&st->numberings);
    // With the count at zero current() gives null, and with the room at zero the next definition
    // allocates a new table.
    st->numbering_count = st->numbering_room = 0;
}
