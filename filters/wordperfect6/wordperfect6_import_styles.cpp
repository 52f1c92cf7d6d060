// wordperfect6_import_styles.cpp - styles: the table of the document's style packets, their
// definitions as 252/16 brackets, and the style groups of the body (DD) as the open-style list.
#include "wp6_import.h"

// Style flags of a table entry (low byte: uses; high byte: kind and type).
enum : uint16_t {
    SF_FIRST_USE = 0x0004,  // defined at its first use in the body
    SF_OUTLINE = 0x0002,    // a level style of an outline
    SF_NO_EXPORT = 0x0010,  // the export side takes no styles
    SF_SENT = 0x0100,       // the definition was sent (or is being sent)
    SF_FOOTNOTE_NUMBER = 0x0200,  // its codes show the footnote's number
    SF_ENDNOTE_NUMBER = 0x0400,   // its codes show the endnote's number
    SF_OPEN = 0x2000,       // a style type without a second part
    SF_OTHER = 0x4000,
    SF_KIND2 = 0x8000,
    SF_KIND3 = 0xC000,
    SF_OPEN_KIND3 = 0xE000,
};

// Node flags of the open-style list.
enum : uint16_t {
    NF_QUIET = 0x0001,     // no tokens for this style
    NF_DOCUMENT = 0x0002,  // the document style: output suppressed until its end
    NF_CODES = 0x0004,     // its applied codes were converted
    NF_DEFERS = 0x1000,    // page breaks and table codes wait for the style's closing group
    NF_PAGE = 0x2000,
    NF_ROW = 0x4000,
    NF_TABLE_END = 0x8000,
};

// Node kinds: the style group that made the node's state.
enum : uint8_t {
    K_PAIRED_ON = 0, K_PAIRED_CODES = 1, K_PAIRED_OFF = 2,
    K_PARA_ON = 4, K_PARA_CODES = 5, K_PARA_PART2 = 6, K_PARA_WAITS = 7, K_PARA_ENDED = 8,
    K_OPEN = 10,
};

// The style packet: +0 16-bit count n and n ids, 2 bytes, the 32-bit offset of the codes and the
// lengths of four code parts; +26 kind, +27 flags (0x02 system style), +30 description offset,
// +32 the name (or the system style number).
struct StylePacket {
    uint32_t base, end, codes;
    uint32_t part[4];
    uint8_t kind, flags;
};

static bool read_packet(uint16_t id, StylePacket* sp)
{
    Wp6Cursor pk;
    uint8_t type = 0;
    if (!wp6_packet(id, &pk, &type) || type != WP6_PK_STYLE) return false;
    sp->base = pk.pos;
    sp->end = pk.end;
    sp->kind = wp6_byte_at(pk.pos + 26);
    sp->flags = wp6_byte_at(pk.pos + 27);
    uint16_t ids = wp6_u16(&pk);
    wp6_skip(&pk, 2u * ids + 2);
    uint32_t at = wp6_u32(&pk);
    for (int i = 0; i < 4; ++i) sp->part[i] = wp6_u32(&pk);
    sp->codes = at < pk.end - sp->base ? sp->base + at : pk.end;
    for (int i = 0; i < 4; ++i) {  // parts never reach past the packet
        uint32_t room = sp->end - sp->codes;
        uint32_t before = 0;
        for (int j = 0; j < i; ++j) before += sp->part[j];
        if (before >= room) sp->part[i] = 0;
        else if (sp->part[i] > room - before) sp->part[i] = room - before;
    }
    return true;
}

// True when the code 0x99 is among the codes of the span.
static bool has_99(uint32_t p, uint32_t end)
{
    while (p < end) {
        uint8_t c = wp6_byte_at(p);
        if (c == 0x99) return true;
        if (c >= 0xD0 && c <= 0xEF) {
            uint16_t size = wp6_word_at(p + 2);
            if (size < WP6_GROUP_MIN) return false;
            p += size;
        } else {
            p += c >= 0xF0 ? WP6_FIXED_LENGTH[c - 0xF0] : 1;
        }
    }
    return false;
}

// The definition type: 0 a style without a second part, 1 with one (0x80, 0xC0: type bits).
static uint8_t style_type(const StylePacket& sp)
{
    if (sp.kind == 1) return 0;
    if (sp.kind == 3) {
        if (sp.part[2] == 0 && sp.part[3] == 0) return 0;
        if (has_99(sp.codes, sp.codes + sp.part[0] + sp.part[1])) return 0;
    }
    uint8_t type = 1;
    if (sp.flags & 0x04) type |= 0x80;
    if (sp.flags & 0x08) type |= 0xC0;
    return type;
}

// The style table, built once from the index.
static void build_table()
{
    Wp6ImportState* st = wp6.st;
    if (st->styles_built) return;
    st->styles_built = true;
    for (uint16_t id = 1; id < st->index_count && st->style_count < WP6_MAX_STYLES; ++id) {
        StylePacket sp;
        if (!read_packet(id, &sp)) continue;
        Wp6StyleEntry& e = st->styles[st->style_count++];
        e.id = id;
        e.packet_flags = sp.flags;
        e.flags = sp.kind == 3 ? SF_KIND3 : sp.kind == 1 ? SF_OTHER : SF_KIND2;
        if (!(style_type(sp) & 1)) e.flags |= SF_OPEN;
        if (sp.flags & 0x02) {
            e.system = (uint8_t)(wp6_byte_at(sp.base + 32) & 0x7F);
            if (e.system < WP6_SYSTEM_STYLES) st->system_styles[e.system] = id;
        }
    }
    // Outline packets mark their level styles.
    for (uint16_t id = 1; id < st->index_count; ++id) {
        Wp6Cursor pk;
        uint8_t type = 0;
        if (!wp6_packet(id, &pk, &type) || type != WP6_PK_OUTLINE) continue;
        uint16_t n = wp6_u16(&pk);
        for (unsigned i = 0; i < n && i < 8 && !pk.overrun; ++i) {
            uint16_t level = wp6_u16(&pk);
            for (uint8_t k = 0; k < st->style_count; ++k)
                if (level && st->styles[k].id == level) st->styles[k].flags |= SF_OUTLINE;
        }
    }
}

static int find_style(uint16_t id)
{
    Wp6ImportState* st = wp6.st;
    for (uint8_t i = 0; i < st->style_count; ++i)
        if (st->styles[i].id == id) return i;
    return -1;
}

static Status convert_part(uint16_t id, uint32_t start, uint32_t length)
{
    Wp6ImportState* st = wp6.st;
    if (length == 0) return ST_OK;
    if (st->nesting_depth >= WP6_MAX_NESTING) return ST_TOO_DEEP;
    for (uint8_t i = 0; i < st->nesting_depth; ++i)
        if (st->nesting[i] == id) return ST_TOO_DEEP;  // a style whose codes apply itself
    st->nesting[st->nesting_depth++] = id;
    Status s = wp6_convert_span(start, start + length);
    wp6.st->nesting_depth--;
    return s == ST_OK || s == ST_END_OF_INPUT ? wp6_flush_text() : s;
}

// Sends the definition of table entry `index` with its codes. The entry is marked sent before its
// codes are converted, so that a style that names itself is not defined again inside.
static Status send_definition(int index, const uint8_t* level_name = nullptr)
{
    Wp6ImportState* st = wp6.st;
    Wp6StyleEntry* e = &st->styles[index];
    StylePacket sp;
    if (!read_packet(e->id, &sp)) return ST_OK;
    e->flags |= SF_SENT;
    e->number = ++st->style_number;  // a byte counter: after 255 the number given is 0
    if (!wp6_export_has(DRV_STYLES)) {
        e->flags |= SF_NO_EXPORT;
        return ST_OK;
    }
    uint8_t type = style_type(sp);
    bool second = (type & 1) && sp.kind == 3;
    Wp6Cursor name = wp6_cursor(sp.base + 32, sp.end);
    if (level_name)
        for (unsigned i = 0; i < 21; ++i) wp6_set8(i, level_name[i]);
    else
        wp6_text_field(&name, 0, 20);
    Wp6Cursor desc = wp6_cursor(sp.base + wp6_word_at(sp.base + 30), sp.end);
    wp6_text_field(&desc, 22, 54);
    wp6_set8(21, type);
    wp6_set8(77, e->number);
    wp6_set8(78, second || sp.part[2] || sp.part[3] ? 1 : 0);
    Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    if (s != ST_OK) return s;
    // The codes are converted with the paragraph state kept around them; styles met inside send no
    // tokens of their own and are gone when the definition ends.
    s = wp6_save_state();
    if (s != ST_OK) return s;
    st = wp6.st;
    bool was_defining = st->defining;
    uint16_t was_entry = st->defining_entry;
    st->defining = true;
    st->defining_entry = (uint16_t)(index + 1);
    uint16_t id = e->id;
    uint32_t at = sp.codes;
    s = convert_part(id, at, sp.part[0]);
    if (s == ST_OK) s = convert_part(id, at + sp.part[0], sp.part[1]);
    if (s == ST_OK && (sp.part[2] || (type & 1))) {
        s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
        if (s == ST_OK) s = convert_part(id, at + sp.part[0] + sp.part[1], sp.part[2]);
        if (s == ST_OK && sp.kind == 3) s = wp6_emit(TK_HARD_RETURN, 0, 0);
    }
    if (s == ST_OK && sp.part[3]) {
        s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART3, 0);
        if (s == ST_OK) s = convert_part(id, at + sp.part[0] + sp.part[1] + sp.part[2], sp.part[3]);
    }
    st = wp6.st;
    st->defining = was_defining;
    st->defining_entry = was_entry;
    s = wp6_restore_state(s);
    return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, 0) : s;
}

// ---- outline level styles ------------------------------------------------------------------------

// The built-in level styles by the outline kind (flag 0x20, 0x40, other) and level: bits 0..2 the
// indents before the number, 0x08 bold, 0x10 italics, 0x20 large, 0x40 very large, 0x80 a tab,
// 0x100 the paragraph number and an indent after it, 0x200 the text marked for the contents.
static const uint16_t LEVEL_FLAGS[3][8] = {
    {0x348, 0x328, 0x308, 0x318, 0x311, 0x312, 0x313, 0x314},  // headings: marked, bold, sizes
    {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},  // numbers at the margin
    {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107},  // one more indent a level
};

// The attributes the flags of a built-in level style turn on: bold, italics, large, very large.
static Status level_attributes(uint16_t flags, bool on)
{
    static const struct {
        uint16_t bit;
        uint8_t attr;
    } ATTRS[4] = {{0x08, 12}, {0x10, 8}, {0x20, 2}, {0x40, 1}};
    for (const auto& a : ATTRS) {
        if (!(flags & a.bit)) continue;
        Status s = wp6_emit_attr(on, a.attr);
        if (s != ST_OK) return s;
    }
    return ST_OK;
}

// A built-in level style: its definition bracket holds the codes its flags name.
static Status send_builtin_level(uint16_t flags, uint8_t level, const uint8_t* name, const uint8_t* desc)
{
    Wp6ImportState* st = wp6.st;
    uint8_t number = ++st->style_number;
    if (!wp6_export_has(DRV_STYLES)) return ST_OK;
    uint8_t type = (flags & 0x8000) ? 193 : (flags & 0x0278) ? 129 : 0;
    for (unsigned i = 0; i < 21; ++i) wp6_set8(i, name[i]);
    for (unsigned i = 0; i < 55; ++i) wp6_set8(22 + i, desc[i]);
    wp6_set8(21, type);
    wp6_set8(77, number);
    wp6_set8(78, (type & 1) ? 1 : 0);
    Status s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    for (unsigned i = 0; i < (flags & 7u) && s == ST_OK; ++i) s = wp6_emit(TK_INDENT, 0, 0);
    if (s == ST_OK) s = level_attributes(flags, true);
    if (s == ST_OK && (flags & 0x80)) {
        wp6_set8(0, 0xE0);
        s = wp6_emit(TK_TAB, 0, 10);
    }
    if (s == ST_OK && (flags & 0x100)) {
        wp6_set8(0, (uint8_t)(level | 0x80));
        s = wp6_emit(TK_GROUP_DISP, TK_DISP_PARANUM, sizeof(ParagraphNumber));
        if (s == ST_OK) s = wp6_emit(TK_INDENT, 0, 0);
    }
    if (s == ST_OK && (flags & 0x200)) {
        wp6_set8(0, level);
        s = wp6_emit(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
    }
    if (s == ST_OK) s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
    if (s == ST_OK && (flags & 0x200)) {
        wp6_set8(0, level);
        s = wp6_emit(TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    }
    if (s == ST_OK && (type & 1)) s = wp6_emit(TK_HARD_RETURN, 0, 0);
    if (s == ST_OK && (flags & 0x78)) {
        s = wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART3, 0);
        if (s == ST_OK) s = level_attributes(flags, false);
    }
    return s == ST_OK ? wp6_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, 0) : s;
}

// An outline packet: eight level-style packets, a flag byte (0x02 a built-in outline whose style
// number follows, 0x04 no name), the description's offset, the name. Its level styles are defined
// under the names 0x7F, "a", the level digit and the outline's name.
static Status send_outline(uint16_t id, uint16_t uses)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor pk;
    if (!wp6_packet(id, &pk)) return ST_OK;
    uint32_t base = pk.pos;
    uint16_t n = wp6_u16(&pk);
    uint16_t levels[8] = {0};
    for (unsigned i = 0; i < n && !pk.overrun; ++i) {
        uint16_t v = wp6_u16(&pk);
        if (i < 8) levels[i] = v;
    }
    if (pk.overrun) return ST_OK;
    uint32_t head = pk.pos;
    uint8_t flags = wp6_byte_at(head);
    uint32_t name_at = head + 29;
    if (flags & 0x02) {
        uint8_t number = (uint8_t)(wp6_byte_at(name_at) & 0x7F);
        if (number < WP6_SYSTEM_STYLES) st->system_styles[number] = id;
    }
    if ((flags & 0x04) || ((flags & 0x02) && uses < 2)) return ST_OK;
    uint8_t name[21] = {0x7F, 'a', '1'};
    uint8_t desc[55] = {0};
    if (flags & 0x02) {
        const char* builtin = wp6_outline_name((uint8_t)(wp6_byte_at(name_at) & 0x7F));
        for (unsigned i = 0; builtin[i] && i < 17; ++i) name[3 + i] = (uint8_t)builtin[i];
    } else {
        Wp6Cursor c = wp6_cursor(name_at, pk.end);
        wp6_text_field(&c, 0, 17);
        for (unsigned i = 0; i < 17; ++i) name[3 + i] = wp6_data()[i];
        Wp6Cursor d = wp6_cursor(base + wp6_word_at(head + 11), pk.end);
        wp6_text_field(&d, 0, 54);
        for (unsigned i = 0; i < 54; ++i) desc[i] = wp6_data()[i];
        for (unsigned i = 0; i < 55; ++i) wp6_set8(i, 0);
    }
    uint8_t table = (flags & 0x20) ? 0 : (flags & 0x40) ? 1 : 2;
    uint8_t slot_base = (flags & 0x20) ? 52 : (flags & 0x40) ? 60 : 68;
    for (uint8_t level = 0; level < 8; ++level) {
        name[2] = (uint8_t)('1' + level);
        Status s = ST_OK;
        int index = levels[level] ? find_style(levels[level]) : -1;
        if (index < 0 && !levels[level]) {
            // No style of the document's: the built-in one, through its system style when there is one.
            int sys = st->system_styles[slot_base + level] ? find_style(st->system_styles[slot_base + level]) : -1;
            if (sys >= 0 && !(st->styles[sys].flags & SF_SENT)) s = send_definition(sys, name);
            else if (sys < 0) s = send_builtin_level(LEVEL_FLAGS[table][level], level, name, desc);
        } else if (index >= 0 && !(st->styles[index].flags & SF_SENT)) {
            s = send_definition(index, name);
        }
        if (s != ST_OK) return s;
        st = wp6.st;
    }
    return ST_OK;
}

// Before the body, in the order of the index: every style that is not a system style, not of kind
// 3 and not a level of an outline, and the level styles of each outline; after it: the kind 3
// styles that were never used.
Status wp6_send_style_definitions(bool after_body)
{
    build_table();
    Wp6ImportState* st = wp6.st;
    if (!after_body) {
        for (uint16_t id = 1; id < st->index_count; ++id) {
            Status s = ST_OK;
            uint8_t type = wp6_packet_type(id);
            if (type == WP6_PK_OUTLINE) {
                s = send_outline(id, wp6_packet_use_count(id));
            } else if (type == WP6_PK_STYLE) {
                int i = find_style(id);
                if (i < 0) continue;
                const Wp6StyleEntry& e = st->styles[i];
                if ((e.packet_flags & 0x02) || (e.flags & (SF_SENT | SF_OUTLINE))) continue;
                if ((e.flags & SF_KIND3) == SF_KIND3) continue;
                s = send_definition(i);
            }
            if (s != ST_OK) return s;
            st = wp6.st;
        }
        // Level styles whose outline did not define them go under their own names.
        for (uint8_t i = 0; i < st->style_count; ++i) {
            const Wp6StyleEntry& e = st->styles[i];
            if ((e.packet_flags & 0x02) || (e.flags & SF_SENT) || !(e.flags & SF_OUTLINE)) continue;
            if ((e.flags & SF_KIND3) == SF_KIND3) continue;
            Status s = send_definition(i);
            if (s != ST_OK) return s;
            st = wp6.st;
        }
        return ST_OK;
    }
    for (uint8_t i = 0; i < st->style_count; ++i) {
        const Wp6StyleEntry& e = st->styles[i];
        if ((e.packet_flags & 0x02) || (e.flags & SF_SENT)) continue;
        bool kind3 = (e.flags & SF_KIND3) == SF_KIND3;
        if (!kind3 || (e.flags & (SF_OUTLINE | SF_FIRST_USE))) continue;
        Status s = send_definition(i);
        if (s != ST_OK) return s;
    }
    return ST_OK;
}

// ---- the open-style list ------------------------------------------------------------------------

static Wp6StyleNode* newest(uint8_t kind, int index = -1)
{
    Wp6ImportState* st = wp6.st;
    for (int i = st->cx.node_count - 1; i >= 0; --i) {
        Wp6StyleNode* n = &st->cx.nodes[i];
        if (n->kind == kind && (index < 0 || n->entry == index)) return n;
    }
    return nullptr;
}

// The style flags of a node's style; 0 for a node without one.
static uint16_t flags_of(const Wp6StyleNode* n) { return n->entry < 0 ? 0 : wp6.st->styles[n->entry].flags; }

static void remove_node(Wp6StyleNode* n)
{
    Wp6ImportState* st = wp6.st;
    unsigned i = (unsigned)(n - st->cx.nodes);
    for (; i + 1 < st->cx.node_count; ++i) st->cx.nodes[i] = st->cx.nodes[i + 1];
    --st->cx.node_count;
}

// A node for a style group; when the list is full the style is not followed (its groups then find
// no node and give nothing).
static Wp6StyleNode* add_node(int index, uint8_t kind, uint16_t flags)
{
    Wp6ImportState* st = wp6.st;
    if (st->cx.node_count >= WP6_MAX_STYLE_DEPTH) return nullptr;
    Wp6StyleNode* n = &st->cx.nodes[st->cx.node_count++];
    *n = Wp6StyleNode();
    n->entry = (int16_t)index;
    n->kind = kind;
    n->flags = flags;
    return n;
}

// A style group's style: its first prefix id, or for id 0 the system style of its character.
// -1 with *none for a group that names no style; status 8 for a packet that is no style.
static Status group_style(const Wp6Group* g, uint8_t* ch, int* index)
{
    Wp6ImportState* st = wp6.st;
    Wp6Cursor c = wp6_fixed(g);
    wp6_skip(&c, 2);
    *ch = wp6_u8(&c);
    *index = -1;
    uint16_t id = wp6_first_id(g);
    if (id == 0 && *ch >= 16 && *ch < WP6_SYSTEM_STYLES) id = st->system_styles[*ch];
    if (id == 0) return ST_OK;
    *index = find_style(id);
    if (*index >= 0) return ST_OK;
    Wp6Cursor pk;
    uint8_t type = 0;
    if (wp6_packet(id, &pk, &type) && type == WP6_PK_STYLE) return ST_OK;  // past the table's room
    if (wp6_no_prefix()) return ST_OK;  // codes without their packets name styles they cannot show
    return WP6_ST_NO_STYLE;
}

// A new style nests properly unless the first closing group ahead that names it or the style
// enclosing it closes the enclosing one.
static bool nests(const Wp6Group* g, int index)
{
    Wp6ImportState* st = wp6.st;
    if (st->styles[index].flags & SF_OPEN) return true;
    int outer = -1;
    for (int i = st->cx.node_count - 1; i >= 0 && outer < 0; --i) {
        const Wp6StyleNode& n = st->cx.nodes[i];
        if (!(n.flags & NF_QUIET) && n.entry >= 0 && !(st->styles[n.entry].flags & SF_OPEN)) outer = n.entry;
    }
    if (outer < 0 || outer == index) return true;
    uint16_t outer_id = st->styles[outer].id, id = st->styles[index].id;
    uint32_t p = g->end;
    while (p < g->limit) {
        uint8_t c = wp6_byte_at(p);
        if (c >= 0xD0 && c <= 0xEF) {
            Wp6Group h;
            Status bad;
            if (!wp6_read_group(p, g->limit, &h, &bad)) return true;
            if (h.code == WP6_STYLE && (h.sub == 2 || h.sub == 8)) {
                uint16_t first = wp6_first_id(&h);
                if (first == outer_id) return false;
                if (first == id) return true;
            }
            p = h.end;
        } else {
            p += c >= 0xF0 ? WP6_FIXED_LENGTH[c - 0xF0] : 1;
        }
    }
    return true;
}

// The codes the style applies here: those between the D1/22 and D1/23 that follow the group before
// the next style or reference group.
static Status applied_codes(const Wp6Group* g, Wp6StyleNode* n)
{
    uint32_t p = g->end, start = 0;
    while (p < g->limit) {
        uint8_t c = wp6_byte_at(p);
        if (c < 0xD0 || c > 0xEF) {
            p += c >= 0xF0 ? WP6_FIXED_LENGTH[c - 0xF0] : 1;
            continue;
        }
        Wp6Group h;
        Status bad;
        if (!wp6_read_group(p, g->limit, &h, &bad)) return ST_OK;
        if (h.code == WP6_PAGE && h.sub == 22 && !start) start = h.end;
        else if (h.code == WP6_PAGE && h.sub == 23 && start) break;
        else if (h.code == WP6_STYLE || h.code == WP6_CROSSREF) return ST_OK;
        p = h.end;
    }
    if (!start || p >= g->limit) return ST_OK;
    if (n) n->flags |= NF_CODES;
    Status s = wp6_convert_span(start, p);
    return s == ST_OK ? wp6_flush_text() : s;
}

// The style tokens: 219/0 on (paragraph styles: +23 = 1), 219/2 an open style (DD/10, and a
// paragraph style of kind 3 without a second part).
enum : uint8_t { ON_PAIRED, ON_PARAGRAPH, ON_OPEN };
static Status style_on(int index, uint8_t form)
{
    const Wp6StyleEntry& e = wp6.st->styles[index];
    Wp6Cursor pk;
    wp6_packet(e.id, &pk);
    Wp6Cursor name = wp6_cursor(pk.pos + 32, pk.end);
    if (form == ON_OPEN || (form == ON_PARAGRAPH && e.flags >= SF_OPEN_KIND3)) {
        wp6_set8(0, e.number);
        wp6_text_field(&name, 1, 20);
        return wp6_emit(TK_GROUP_STYLE, TK_STYLE_OPEN, sizeof(OpenStyle));
    }
    wp6_set8(1, e.number);
    wp6_set8(23, form == ON_PARAGRAPH);
    wp6.tk->length = wp6_text_field(&name, 2, 20);  // the name's length goes with the record
    return wp6_emit(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
}

static Status style_off(int index, bool paragraph)
{
    const Wp6StyleEntry& e = wp6.st->styles[index];
    Wp6Cursor pk;
    wp6_packet(e.id, &pk);
    Wp6Cursor name = wp6_cursor(pk.pos + 32, pk.end);
    wp6_set8(5, e.number);
    wp6_text_field(&name, 6, 20);
    wp6_set8(27, paragraph);
    return wp6_emit(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
}

static Status codes_end() { return wp6_emit(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1); }

// Whether the export side gets tokens for a style opened by `g` with character `ch`.
static bool takes_tokens(const Wp6Group* g, int index, uint8_t ch)
{
    Wp6ImportState* st = wp6.st;
    if (index < 0 || st->defining || !wp6_export_has(DRV_STYLES)) return false;
    if (ch != 255 && ch > 7) return false;  // system styles
    Wp6StyleEntry& e = st->styles[index];
    if (!(e.flags & SF_SENT)) return false;
    return !(e.flags & SF_NO_EXPORT) && nests(g, index);
}

// A paragraph style's end: 219/1 at once, with its applied codes.
static Status paragraph_end(const Wp6Group* g, Wp6StyleNode* n)
{
    n->kind = K_PARA_ENDED;
    if ((n->flags & NF_QUIET) || n->entry < 0) return ST_OK;
    if (flags_of(n) >= SF_OPEN_KIND3) return ST_OK;
    Status s = ST_OK;
    if (g && !(n->flags & NF_CODES)) s = applied_codes(g, n);
    return s == ST_OK ? style_off(n->entry, true) : s;
}

// A paragraph style's closing: 219/3, then what it deferred.
static Status paragraph_close(Wp6StyleNode* n)
{
    Wp6StyleNode keep = *n;
    remove_node(n);
    Status s = ST_OK;
    if (!(keep.flags & NF_QUIET)) s = wp6_restore_paragraph(keep.saved_at);
    if (s == ST_OK && !(keep.flags & NF_QUIET) && keep.entry >= 0 && flags_of(&keep) < SF_OPEN_KIND3)
        s = codes_end();
    if (s == ST_OK && (keep.flags & NF_PAGE)) s = wp6_emit(TK_HARD_PAGE, 0, 0);
    if (s == ST_OK && (keep.flags & NF_ROW)) s = wp6_table_code(keep.code, keep.has_group ? &keep.group : nullptr);
    if (s == ST_OK && (keep.flags & NF_TABLE_END)) s = wp6_table_end(keep.table_token);
    return s;
}

static Status style_start(Wp6Group* g, uint8_t kind)
{
    Wp6ImportState* st = wp6.st;
    uint8_t ch;
    int index;
    Status s = group_style(g, &ch, &index);
    if (s != ST_OK) return s;
    bool paragraph = kind == K_PARA_ON;
    bool level = ch <= 7;  // an outline level
    if (index >= 0 && (level || (paragraph && ch == 255)) && !(st->styles[index].flags & SF_SENT) && !st->defining) {
        st->styles[index].flags |= SF_FIRST_USE;  // a kind 3 style, defined where it is first used
        s = send_definition(index);
        if (s != ST_OK) return s;
    }
    if (paragraph && level && st->outline_active && !st->defining) {
        wp6_set8(0, 1);
        s = wp6_emit(TK_GROUP_MISC, TK_MISC_OUTLINE_ON, 1);
        if (s != ST_OK) return s;
    }
    bool tokens = takes_tokens(g, index, ch);
    Wp6StyleNode* n = add_node(index, kind, tokens ? NF_CODES : NF_QUIET);
    if (!tokens) return ST_OK;
    // The paragraph state in force before the style is given back at its closing group, whatever
    // its codes and its text changed.
    if (n) {
        s = wp6_save_paragraph(&n->saved_at);
        if (s != ST_OK) return s;
        n = &wp6.st->cx.nodes[wp6.st->cx.node_count - 1];
    }
    s = applied_codes(g, n);
    return s == ST_OK ? style_on(index, paragraph ? ON_PARAGRAPH : ON_PAIRED) : s;
}

static Status open_style(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    if ((st->mode & WP6M_IN_CAPTION) && st->caption_style) {
        Wp6Cursor c = wp6_fixed(g);
        wp6_skip(&c, 2);
        uint8_t letter = wp6_u8(&c);
        uint16_t id = wp6_first_id(g);
        if (id == 0 && letter >= 16 && letter < WP6_SYSTEM_STYLES) id = st->system_styles[letter];
        if (id == st->caption_style) {
            // The caption's number style: the box's number stands for what it holds.
            g->end = wp6_skip_to(g->end, g->limit, WP6_STYLE, 11);
            return wp6_emit(TK_BOX_NUMBER, 0, 0);
        }
    }
    uint8_t ch;
    int index;
    Status s = group_style(g, &ch, &index);
    if (s != ST_OK) return s;
    uint16_t marked = index >= 0 ? st->styles[index].flags : 0;
    bool number_style = st->in_endnote ? ch == '%' || (marked & SF_ENDNOTE_NUMBER)
                                       : ch == '$' || (marked & SF_FOOTNOTE_NUMBER);
    if ((st->mode & WP6M_IN_NOTE) && number_style) {
        // The number style inside a note (system styles 36 and 37): the note's number replaces
        // what the style holds.
        uint32_t end = wp6_skip_to(g->end, g->limit, WP6_STYLE, 11);
        if (end != g->end) {
            g->end = end;
            return wp6_emit(TK_NOTE_NUMBER, 0, 0);
        }
    }
    if (index < 0 && ch != '!') {  // no style: its codes are passed over
        g->end = wp6_skip_to(g->end, g->limit, WP6_STYLE, 11);
        return ST_OK;
    }
    Wp6StyleNode* n = add_node(index, K_OPEN, NF_QUIET);
    if (n && ch == '!' && !(st->mode & WP6M_SUPPRESS) && st->nesting_depth == 0 && !st->defining &&
        st->puts == st->body_puts && !(st->mode & WP6M_TEXT_OPEN)) {
        // The document style repeats the initial codes: nothing of it is converted.
        n->flags |= NF_DOCUMENT;
        st->mode |= WP6M_SUPPRESS;
        return ST_OK;
    }
    if (!n || ch != 255 || !takes_tokens(g, index, ch)) return ST_OK;
    n->flags = NF_CODES;
    s = applied_codes(g, n);
    return s == ST_OK ? style_on(index, ON_OPEN) : s;
}

Status wp6_style_group(Wp6Group* g)
{
    Wp6ImportState* st = wp6.st;
    build_table();
    if ((st->mode & WP6M_SUPPRESS) && g->sub != 10 && g->sub != 11) return ST_OK;
    Wp6StyleNode* n;
    uint8_t ch;
    int index;
    Status s;
    switch (g->sub) {
    case 0: return style_start(g, K_PAIRED_ON);
    case 4: return style_start(g, K_PARA_ON);
    case 1:
        if (!(n = newest(K_PAIRED_ON))) return ST_OK;
        n->kind = K_PAIRED_CODES;
        return (n->flags & NF_QUIET) ? (Status)ST_OK : codes_end();
    case 2:
        if ((s = group_style(g, &ch, &index)) != ST_OK) return s;
        if (!(n = newest(K_PAIRED_CODES, index)) && !(n = newest(K_PAIRED_CODES))) return ST_OK;
        n->kind = K_PAIRED_OFF;
        if (n->flags & NF_QUIET) return ST_OK;
        s = applied_codes(g, n);
        return s == ST_OK ? style_off(n->entry, false) : s;
    case 3: {
        if (!(n = newest(K_PAIRED_OFF))) return ST_OK;
        bool quiet = n->flags & NF_QUIET;
        uint8_t level = n->saved_at;
        remove_node(n);
        if (quiet) return ST_OK;
        s = wp6_restore_paragraph(level);
        return s == ST_OK ? codes_end() : s;
    }
    case 5:
        if (!(n = newest(K_PARA_ON))) return ST_OK;
        n->kind = K_PARA_CODES;
        if ((n->flags & NF_QUIET) || (flags_of(n) & SF_KIND2) != 0 || !(flags_of(n) & SF_OTHER))
            return ST_OK;
        return codes_end();
    case 6:
        if ((s = group_style(g, &ch, &index)) != ST_OK) return s;
        if (!(n = newest(K_PARA_CODES, index)) && !(n = newest(K_PARA_CODES))) return ST_OK;
        n->kind = K_PARA_PART2;
        if ((n->flags & NF_QUIET) || (flags_of(n) & SF_OTHER)) return ST_OK;
        s = applied_codes(g, n);
        return s == ST_OK ? style_on(n->entry, ON_PARAGRAPH) : s;
    case 7: {
        if (!(n = newest(K_PARA_PART2))) return ST_OK;
        n->kind = K_PARA_WAITS;
        uint16_t f = flags_of(n);
        if ((n->flags & NF_QUIET) || ((f & SF_OTHER) && !(f & SF_KIND2))) return ST_OK;
        return codes_end();
    }
    case 8:
        if (!(n = newest(K_PARA_WAITS))) return ST_OK;
        n->flags &= (uint16_t)~NF_CODES;
        return paragraph_end(g, n);
    case 9:
        if (!(n = newest(K_PARA_ENDED))) return ST_OK;
        return paragraph_close(n);
    case 10: return open_style(g);
    case 11: {
        if (!(n = newest(K_OPEN))) return ST_OK;
        uint16_t f = n->flags;
        remove_node(n);
        if (f & NF_DOCUMENT) {
            st->mode &= (uint16_t)~WP6M_SUPPRESS;
            return ST_OK;
        }
        return (f & NF_QUIET) ? (Status)ST_OK : codes_end();
    }
    default: return ST_OK;
    }
}

// ---- deferral in paragraph styles ---------------------------------------------------------------------

// The paragraph style that defers page breaks and table codes: ended, its deferral switched on, and
// no other paragraph style waiting for its end.
static Wp6StyleNode* deferring()
{
    Wp6StyleNode* n = newest(K_PARA_ENDED);
    if (!n || !(n->flags & NF_DEFERS) || newest(K_PARA_WAITS)) return nullptr;
    return n;
}

void wp6_style_switch_deferral()
{
    Wp6StyleNode* n = newest(K_PARA_ENDED);
    if (n) n->flags ^= NF_DEFERS;
}

bool wp6_style_defer(uint8_t what, uint8_t code, const Wp6Group* g)
{
    Wp6StyleNode* n = deferring();
    if (!n) return false;
    // One of each waits; a second one goes out at once rather than be lost.
    uint16_t slot = what == TK_HARD_PAGE ? NF_PAGE
                  : what == TK_GROUP_TABLE || what == TK_GROUP_TABLEPG ? NF_TABLE_END : NF_ROW;
    if (n->flags & slot) return false;
    if (what == TK_HARD_PAGE) {
        n->flags |= NF_PAGE;
    } else if (what == TK_GROUP_TABLE || what == TK_GROUP_TABLEPG) {
        n->flags |= NF_TABLE_END;
        n->table_token = what;
    } else {
        n->flags |= NF_ROW;
        n->code = code;
        n->has_group = g != nullptr;
        if (g) n->group = *g;
    }
    return true;
}

// A hard return ends a paragraph style that waits for its end.
Status wp6_style_hard_return()
{
    Wp6StyleNode* n = newest(K_PARA_WAITS);
    if (!n) return ST_OK;
    Status s = paragraph_end(nullptr, n);
    return s == ST_OK ? paragraph_close(n) : s;
}

bool wp6_style_codes_open()
{
    Wp6ImportState* st = wp6.st;
    if (!st->cx.node_count) return false;
    uint8_t kind = st->cx.nodes[st->cx.node_count - 1].kind;
    return kind == K_PAIRED_ON || kind == K_PARA_ON || kind == K_OPEN;
}

bool wp6_style_codes_sent()
{
    Wp6ImportState* st = wp6.st;
    return st->cx.node_count && (st->cx.nodes[st->cx.node_count - 1].flags & NF_CODES);
}

void wp6_style_end_suppression()
{
    Wp6ImportState* st = wp6.st;
    st->mode &= (uint16_t)~WP6M_SUPPRESS;
    for (uint8_t i = 0; i < st->cx.node_count; ++i) st->cx.nodes[i].flags &= (uint16_t)~NF_DOCUMENT;
}

void wp6_style_mark_note_number(bool endnote)
{
    Wp6ImportState* st = wp6.st;
    if (st->defining && st->defining_entry && st->defining_entry <= st->style_count)
        st->styles[st->defining_entry - 1].flags |= endnote ? SF_ENDNOTE_NUMBER : SF_FOOTNOTE_NUMBER;
}
