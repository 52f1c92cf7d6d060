// wordperfect6_export_styles.cpp - styles: the style packets of the source's definitions (252/16)
// and of styles first named by a style token, their names, and the style groups of the document.
#include "wp6_export.h"

// ---- names and records ----------------------------------------------------------------------------------

// Byte lengths of a name up to 20 and up to 12 characters; 0xC0 n s 0xC0 is one character.
static void name_lengths(const char* name, unsigned max, uint8_t* long_len, uint8_t* short_len)
{
    unsigned bytes = 0, chars = 0;
    *short_len = 0;
    while (bytes < max && name[bytes] && chars < 20) {
        unsigned step = ((uint8_t)name[bytes] == 0xC0 && bytes + 3 < max) ? 4 : 1;
        bytes += step;
        ++chars;
        if (chars == 12) *short_len = (uint8_t)bytes;
    }
    if (chars < 12) *short_len = (uint8_t)bytes;
    *long_len = (uint8_t)bytes;
}

static bool same_bytes(const char* a, const char* b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The record whose whole name (up to 20 characters) is `name`; -1 when none.
static int long_search(const char* name, uint8_t len)
{
    Wp6ExportState* st = wx.st;
    for (int i = st->style_count - 1; i >= 0; --i) {
        Wp6Style* r = &st->styles[i];
        if (r->long_len == len && same_bytes(r->name, name, len)) return i;
    }
    return -1;
}

// A record that names a packet and agrees in its first 12 characters.
static int short_search(const char* name, uint8_t len)
{
    Wp6ExportState* st = wx.st;
    for (int i = st->style_count - 1; i >= 0; --i) {
        Wp6Style* r = &st->styles[i];
        if (r->written_id && r->short_len == len && same_bytes(r->name, name, len)) return i;
    }
    return -1;
}

static Status new_record(const char* name, unsigned max, int* index)
{
    Wp6ExportState* st = wx.st;
    if (st->style_count >= st->style_room) {
        uint16_t room = st->style_room ? (uint16_t)(st->style_room * 2) : 16;
        if (room > 4096) return ST_STYLE_MISSING;
        Wp6Style* grown = nullptr;
        Status s = status_low(wx.sv->allocate((void**)&grown, room * (uint32_t)sizeof(Wp6Style)));
        if (s != ST_OK) return ST_STYLE_MISSING;
        for (uint16_t i = 0; i < st->style_count; ++i) grown[i] = st->styles[i];
        if (st->styles) wx.sv->release((void**)&st->styles);
        st->styles = grown;
        st->style_room = room;
    }
    Wp6Style* r = &st->styles[st->style_count];
    *r = Wp6Style();
    unsigned n = 0;
    while (n < max && n < sizeof r->name - 1 && name[n]) r->name[n] = name[n], ++n;
    name_lengths(r->name, n, &r->long_len, &r->short_len);
    *index = st->style_count++;
    return ST_OK;
}

// A record under the next generated name ("1", "2", ...) that no record has yet.
static Status generated_record(int* index)
{
    Wp6ExportState* st = wx.st;
    char text[8];
    uint8_t long_len, short_len;
    do {
        ++st->style_names;
        wx.sv->format_int_alt((int16_t)st->style_names, text, 10);
        text[7] = 0;
        name_lengths(text, 7, &long_len, &short_len);
    } while (long_search(text, long_len) >= 0 && st->style_names < 0x7FFF);
    return new_record(text, 7, index);
}

// A level style's name, 127, x, digit, name: rewritten as the name, '[', the digit, ']'.
static unsigned level_name(const char* in, unsigned n, char* out, char* digit)
{
    *digit = n > 2 ? in[2] : '1';
    unsigned k = 0;
    for (unsigned i = 3; i < n && in[i] && k < 17; ++i) out[k++] = in[i];
    out[k++] = '[';
    out[k++] = *digit;
    out[k++] = ']';
    out[k] = 0;
    return k;
}

// ---- style packets ------------------------------------------------------------------------------------

// Opens a style-definition packet (type 48): the header, the name, the description; its codes follow.
static Status open_style_packet(const char* name, unsigned name_max, const char* description, unsigned desc_max,
                                uint8_t flag_byte, uint16_t use_count, uint8_t type)
{
    Wp6ExportState* st = wx.st;
    if (st->style_open_depth >= WP6X_LEVELS) return ST_TOO_DEEP;
    char proper[24];
    unsigned n = 0;
    while (n < name_max && n < 20 && name[n]) proper[n] = name[n], ++n;
    proper[n] = 0;
    uint8_t long_len, short_len;
    name_lengths(proper, n, &long_len, &short_len);
    int r = -1, g = -1;
    Status s = ST_OK;
    if (long_search(proper, long_len) >= 0) {
        s = generated_record(&g);
        if (s == ST_OK) s = new_record(proper, n, &r);
    } else if (short_search(proper, short_len) >= 0 || (type == 3 && n > 13)) {
        s = new_record(proper, n, &r);
        if (s == ST_OK) s = generated_record(&g);
    } else {
        s = new_record(proper, n, &r);
        g = r;
    }
    if (s != ST_OK) return s;
    uint8_t flags;
    if (flag_byte >= 0x80 && flag_byte <= 0xBF) flags = 4;
    else if ((flag_byte & 0xC0) != 0xC0 && ((flag_byte & 1) || type != 3)) flags = 0;
    else flags = 12;
    s = wp6x_begin_packet(11, WP6_PK_STYLE, use_count);
    if (s != ST_OK) return s;
    st = wx.st;
    Wp6StyleOpen* e = &st->style_open[st->style_open_depth++];
    *e = Wp6StyleOpen();
    e->packet = wp6x_current_packet();
    e->stream = st->current;
    e->data_start = wp6x_tell(st->current);
    e->type = type;
    e->flags = flags;
    e->record = (uint16_t)r;
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(4);
    if (s == ST_OK) s = wp6x_dword(0);  // up to the end of the description, patched below
    if (s == ST_OK) s = wp6x_zeros(16);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_byte(0);
    if (s == ST_OK) s = wp6x_word(0xFFFF);
    if (s == ST_OK) s = wp6x_word(0);
    const Wp6Style* naming = &st->styles[g];
    if (s == ST_OK) s = wp6x_text((const uint8_t*)naming->name, naming->long_len, 0, 13, true, false);
    uint32_t desc = wp6x_tell(st->current) - e->data_start;
    if (s == ST_OK) s = status_low(wx.sv->poke_byte(st->current, e->data_start + 30, (uint8_t)desc));
    if (s == ST_OK) s = wp6x_text((const uint8_t*)description, desc_max, 0, 999, true, false);
    uint32_t end = wp6x_tell(st->current) - e->data_start;
    if (s == ST_OK) s = wp6x_poke_word(st->current, e->data_start + 6, (uint16_t)end);
    if (s == ST_OK) s = wp6x_poke_word(st->current, e->data_start + 8, (uint16_t)(end >> 16));
    e->codes = wp6x_tell(st->current);
    st->styles[g].written_id = e->packet;
    if (type == 3) st->styles[r].level_id = e->packet;
    else st->styles[r].paired_id = e->packet, st->styles[r].type = type;
    if (!(flag_byte & 1)) {
        if (type == 1) st->style_mode |= WP6XS_TYPE1_OPEN;
        else st->style_mode |= WP6XS_MARKER;
    } else if (type == 3) {
        st->style_mode |= WP6XS_LEVEL_RETURN;
    }
    st->style_current = (uint16_t)r;
    return s;
}

static Status read_back(HostFile* f, uint32_t at, uint8_t* b)
{
    Status s = status_low(wx.sv->seek(f, at, FILE_READ));
    return s == ST_OK ? status_low(wx.sv->read_byte(f, b)) : s;
}

// A code that shows something: characters, single-byte codes and the functions that stand for text.
static bool text_item(uint8_t code, uint8_t sub)
{
    if (code < 0xD1 || code == 0xF0) return true;
    switch (code) {
    case WP6_CROSSREF:
    case WP6_NOTE:
    case WP6_NUMBER_DISPLAY:
    case WP6_MERGE:
    case WP6_BOX:
    case WP6_TAB: return true;
    case WP6_PARAGRAPH: return sub == 20;
    case WP6_CHARACTER:
        return sub == 9 || sub == 14 || sub == 15 || sub == 29 || sub == 32 || sub == 33 || sub == 41 || sub == 46 ||
               sub == 47 || sub == 50 || sub == 51 || (sub >= 56 && sub <= 59) || sub == 64 || sub == 65;
    default: return false;
    }
}

// Closes the newest style packet: its codes are read back to find the text and the closing return,
// and the lengths of its parts are written into its header.
static Status finish_style_packet()
{
    Wp6ExportState* st = wx.st;
    if (st->style_open_depth == 0) return ST_OK;
    Wp6StyleOpen e = st->style_open[--st->style_open_depth];
    HostFile* f = e.stream;
    uint32_t end = wp6x_tell(f);
    uint32_t p3 = e.part3 ? e.part3 : end, p2 = e.part2 ? e.part2 : p3;
    Status s = status_low(wx.sv->flush_file(f));
    uint32_t ret = 0, text = 0;
    uint8_t ret_byte = 0;
    bool have_text = false;
    for (uint32_t at = e.codes; at < end && s == ST_OK;) {
        uint8_t b = 0, sub = 0;
        s = read_back(f, at, &b);
        if (s != ST_OK) break;
        uint32_t step = 1;
        if (b >= 0xF0) {
            step = WP6_FIXED_LENGTH[b - 0xF0];
        } else if (b >= 0xD0) {
            uint8_t lo = 0, hi = 0;
            s = read_back(f, at + 1, &sub);
            if (s == ST_OK) s = read_back(f, at + 2, &lo);
            if (s == ST_OK) s = read_back(f, at + 3, &hi);
            step = (uint32_t)(lo | hi << 8);
            if (step < 4) step = 4;
        }
        if (b == WP6_HARD_RETURN || b == WP6_HARD_PAGE) {
            ret = at, ret_byte = b;
            if (at < p2) have_text = false;
        } else if (at < p2 && !have_text && text_item(b, sub)) {
            text = at, have_text = true;
        }
        at += step;
    }
    if (s == ST_OK) s = status_low(wx.sv->seek(f, end, FILE_WRITE));
    Wp6Style* rec = st->style_current < st->style_count ? &st->styles[st->style_current] : nullptr;
    uint8_t flags = e.flags;
    uint32_t t = e.codes;
    if (e.type == 3) {
        if ((!ret || ret < p2) && (st->style_mode & WP6XS_LEVEL_RETURN) && rec) rec->flags |= 0x10;
        if (ret && ret >= p2) {
            if (s == ST_OK) s = status_low(wx.sv->poke_byte(f, ret, 0));
            if ((st->style_mode & WP6XS_LEVEL_RETURN) && ret_byte == WP6_HARD_PAGE && rec) rec->flags |= 0x20;
        }
        if (flags == 0) flags = 4;
        t = have_text ? text : p2;
        if (t > p2) t = p2;
    }
    uint32_t at = e.data_start + 10;
    uint32_t parts[4] = {t - e.codes, p2 - t, p3 - p2, end - p3};
    for (int i = 0; i < 4 && s == ST_OK; ++i) {
        s = wp6x_poke_word(f, at + 4u * i, (uint16_t)parts[i]);
        if (s == ST_OK) s = wp6x_poke_word(f, at + 4u * i + 2, (uint16_t)(parts[i] >> 16));
    }
    if (s == ST_OK) s = status_low(wx.sv->poke_byte(f, e.data_start + 26, e.type));
    if (s == ST_OK) s = status_low(wx.sv->poke_byte(f, e.data_start + 27, flags));
    Status p = wp6x_end_packet();
    return s == ST_OK ? p : s;
}

// ---- style groups -------------------------------------------------------------------------------------

static Status begin_style_group(uint8_t kind, uint16_t id, uint8_t letter, bool count_use)
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_RETURN_REQUESTED) {  // the latest one counts
        st->return_stream = st->current;
        st->return_at = wp6x_tell(st->current);
        Status s = wp6x_byte(0);
        if (s != ST_OK) return s;
    }
    if (st->style_open_depth) st->style_open[st->style_open_depth - 1].flags |= 0x20;
    if (st->style_depth >= sizeof st->style_stack) return ST_TOO_DEEP;
    if (kind == 8) {
        st->style_stack[st->style_depth++] = 8;
        return ST_OK;
    }
    uint8_t flags = kind == 10 ? 0x83 : 0x82;
    if (count_use) wp6x_add_use(id, kind == 4 ? 2 : 1);
    wp6x_push_id(id);
    Status s = wp6x_begin_function(WP6_STYLE, kind, flags);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_byte(letter);
    if (s == ST_OK && kind == 4) {
        s = wp6x_end_function();
        if (s == ST_OK) s = wp6x_empty_function(WP6_STYLE, 5, 3);
        wp6x_push_id(id);
        if (s == ST_OK) s = wp6x_begin_function(WP6_STYLE, 6, 0x82);
        if (s == ST_OK) s = wp6x_word(0);
        if (s == ST_OK) s = wp6x_byte(letter);
        kind = 6;
    }
    st->style_stack[st->style_depth++] = kind;
    return s == ST_OK ? wp6x_end_function() : s;
}

static Status end_style_group()
{
    Wp6ExportState* st = wx.st;
    if (st->style_depth == 0) return ST_OK;
    uint8_t kind = st->style_stack[--st->style_depth];
    if (kind != 8) return wp6x_empty_function(WP6_STYLE, (uint8_t)(kind + 1), 3);
    if (st->style_mode & WP6XS_RETURN_BEFORE) return ST_OK;
    return wp6x_byte((st->style_mode & WP6XS_RETURN_PAGE) ? WP6_HARD_PAGE : WP6_HARD_RETURN);
}

// A style's remembered attributes applied to the document's: each touched one moves its counter.
static void apply_masks(const Wp6Style* r, bool later)
{
    Wp6ExportState* st = wx.st;
    uint32_t touched = r->touched[later], on = r->on[later];
    for (unsigned a = 0; a <= WP6_ATTR_LIMIT; ++a) {
        if (!((touched >> a) & 1)) continue;
        bool set = (on >> a) & 1;
        st->counts[a] = (int16_t)(st->counts[a] + (set ? 1 : -1));
        if (set) st->wanted |= 1u << a;
        else st->wanted &= ~(1u << a);
    }
}

// The name of a style token: level-style names rewritten; the length of the name proper.
static unsigned token_name(const char* raw, unsigned max, char* out, bool* level, char* digit)
{
    unsigned n = 0;
    while (n < max && raw[n]) ++n;
    *level = n > 0 && (uint8_t)raw[0] == 127;
    if (*level) return level_name(raw, n, out, digit);
    for (unsigned i = 0; i < n && i < 20; ++i) out[i] = raw[i];
    out[n < 20 ? n : 20] = 0;
    return n < 20 ? n : 20;
}

// 219/0 on and 219/2 open.
static Status style_on(bool open)
{
    Wp6ExportState* st = wx.st;
    const uint8_t* d = wx.tk->data;
    const char* raw = open ? (const char*)d + 1 : (const char*)d + 2;
    char name[24], digit = '1';
    bool level = false;
    unsigned n = token_name(raw, 21, name, &level, &digit);
    uint8_t long_len, short_len;
    name_lengths(name, n, &long_len, &short_len);
    int r = long_search(name, long_len);
    uint16_t id = r < 0 ? 0 : level ? st->styles[r].level_id : st->styles[r].paired_id;
    bool exists = id != 0;
    // An open style whose codes are page codes alone, in the main text: its codes wait in a
    // delayed-codes packet for the next page, as the page codes themselves would, and no style
    // group is written. At the top of a page they apply at once (no wrapper opens).
    if (open && r >= 0 && st->styles[r].type == 1 && (st->styles[r].flags & 0x03) == 0x01 && !st->subdoc_depth &&
        !st->box_text_open && !(st->mode & (WP6XM_IN_HF | WP6XM_IN_NOTE | WP6XM_IN_COMMENT))) {
        uint8_t depth = st->delayed_depth;
        Status s = wp6x_begin_delayed(1, true);
        if (s != ST_OK) return s;
        st = wx.st;
        if (st->delayed_depth > depth && (st->delayed_bits & (1u << depth))) {
            st->style_mode |= WP6XS_DELAYED_OFF;
            return ST_OK;
        }
        if (st->delayed_depth > depth) s = wp6x_end_delayed();  // nothing opened: the level it took goes back
        if (s != ST_OK) return s;
    }
    if (!exists) id = (uint16_t)(st->packet_count + 1);
    uint8_t kind = level ? 4 : open ? 10 : 0;
    uint8_t letter = level ? (uint8_t)(digit - '1') : 255;
    Status s = begin_style_group(kind, id, letter, exists);
    if (s != ST_OK) return s;
    if (exists) {
        st->style_mode |= WP6XS_IN_CODES;
        if (open && level) {  // the return that ended the level before goes where it was held
            if ((st->style_mode & WP6XS_RETURN_PLACED) && st->return_stream) {
                s = status_low(wx.sv->poke_byte(st->return_stream, st->return_at, WP6_HARD_RETURN));
                st->style_mode &= (uint16_t)~WP6XS_RETURN_PLACED;
            } else if (st->style_mode & WP6XS_RETURN_REQUESTED) {
                s = wp6x_byte(WP6_HARD_RETURN);
            }
            st->style_mode |= WP6XS_RETURN_REQUESTED | WP6XS_RETURN_SUPPRESSED;
            if (s != ST_OK) return s;
        }
        apply_masks(&st->styles[r], false);
        return ST_OK;
    }
    uint8_t type = level ? 3 : open ? 1 : 2;
    return open_style_packet(name, n, "", 0, open ? 0 : d[0], 2, type);
}

// 219/1 off.
static Status style_off()
{
    Wp6ExportState* st = wx.st;
    char name[24], digit = '1';
    bool level = false;
    unsigned n = token_name((const char*)wx.tk->data + 6, 21, name, &level, &digit);
    uint8_t long_len, short_len;
    name_lengths(name, n, &long_len, &short_len);
    int r = long_search(name, long_len);
    if (r < 0) return ST_OK;
    const Wp6Style* rec = &st->styles[r];
    st->style_mode |= WP6XS_IN_CODES;
    st->style_mode &= (uint16_t)~(WP6XS_RETURN_BEFORE | WP6XS_RETURN_PAGE);
    if (rec->flags & 0x10) st->style_mode |= WP6XS_RETURN_BEFORE;
    if (rec->flags & 0x20) st->style_mode |= WP6XS_RETURN_PAGE;
    apply_masks(rec, true);
    return begin_style_group(level ? 8 : 2, rec->paired_id, level ? (uint8_t)(digit - '1') : 255, true);
}

// 219/3: the end of a style token's codes.
static Status codes_end()
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_IN_DEFINITION) return ST_OK;
    if (st->style_mode & WP6XS_DELAYED_OFF) {
        st->style_mode &= (uint16_t)~WP6XS_DELAYED_OFF;
        return wp6x_end_delayed();
    }
    Status s = ST_OK;
    if (st->style_mode & WP6XS_IN_CODES) {
        st->style_mode &= (uint16_t)~WP6XS_IN_CODES;
    } else if (st->style_open_depth) {
        if (!wp6x_style_packet_open(wp6x_current_packet())) return ST_OK;
        s = finish_style_packet();
        st->style_mode &= (uint16_t)~(WP6XS_TYPE1_OPEN | WP6XS_MARKER);
    } else {
        return ST_OK;
    }
    Status e = end_style_group();
    if (s == ST_OK) s = e;
    e = wp6x_balance_attributes();
    if (s == ST_OK) s = e;
    e = wp6x_held_define();
    st = wx.st;
    st->style_mode &= (uint16_t)~WP6XS_RETURN_SUPPRESSED;
    return s == ST_OK ? e : s;
}

Status wp6x_style(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    switch (sub) {
    case TK_STYLE_ON:
    case TK_STYLE_OPEN:
    case TK_STYLE_OFF:
        if (st->style_mode & WP6XS_IN_DEFINITION) return ST_OK;
        return sub == TK_STYLE_OFF ? style_off() : style_on(sub == TK_STYLE_OPEN);
    case TK_STYLE_CODES_END: return codes_end();
    default: return ST_OK;
    }
}

// 252/16 (a bracket): the source's style definition and its codes; 252/17 and 252/18 its parts.
// The margins, font, alignment character, language and spacing of the document are kept aside
// while a definition is written (on) and put back after it.
static void definition_state(bool on)
{
    Wp6ExportState* st = wx.st;
    Wp6DefinitionSaved& k = st->definition_saved;
    if (on) {
        k = Wp6DefinitionSaved{st->format_now, st->left_margin, st->top_margin, st->font_packet, st->font_size, st->decimal_char,
                               st->language, st->top_margin_set, st->font_flag_serif, st->leading_base,
                               st->spacing_adjust};
        st->left_margin = 1200, st->top_margin = 1200, st->top_margin_set = false;
        st->decimal_char = 0, st->language = 0, st->leading_base = 0, st->spacing_adjust = 0;
        wp6x_format_reset();
        return;
    }
    st->format_now = k.format_now;
    st->left_margin = k.left_margin, st->top_margin = k.top_margin, st->top_margin_set = k.top_margin_set;
    st->font_packet = k.font_packet, st->font_size = k.font_size, st->font_flag_serif = k.font_flag_serif;
    st->decimal_char = k.decimal_char, st->language = k.language;
    st->leading_base = k.leading_base, st->spacing_adjust = k.spacing_adjust;
}

Status wp6x_style_definition(uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    if (sub == TK_DOC_STYLE_PART2 || sub == TK_DOC_STYLE_PART3) {
        st->style_mode &= (uint16_t)~WP6XS_MARKER;
        if (st->style_open_depth) {
            Wp6StyleOpen* e = &st->style_open[st->style_open_depth - 1];
            (sub == TK_DOC_STYLE_PART2 ? e->part2 : e->part3) = wp6x_tell(st->current);
        }
        if (sub == TK_DOC_STYLE_PART2) st->style_mode |= WP6XS_LATER_PART;
        return ST_OK;
    }
    if (st->style_mode & WP6XS_IN_DEFINITION) {
        if (!wp6x_style_packet_open(wp6x_current_packet())) return ST_OK;  // a text opened inside is still open
        Status s = wp6x_close_attributes();
        Status e = finish_style_packet();
        if (s == ST_OK) s = e;
        st->wanted = st->saved_wanted;
        for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) st->counts[i] = st->saved_counts[i];
        for (unsigned i = 0; i < WP6X_LINE_SLOTS; ++i) st->slots[i] = st->saved_slots[i];
        definition_state(false);
        st->style_mode &= (uint16_t)~(WP6XS_IN_DEFINITION | WP6XS_TYPE1_OPEN | WP6XS_MARKER | WP6XS_LATER_PART);
        return s;
    }
    if (st->mode & WP6XM_BARE) return ST_OK;
    const StyleDefinition* d = (const StyleDefinition*)wx.tk->data;
    char name[24], digit = '1';
    bool level = false;
    unsigned n = token_name(d->name, sizeof d->name, name, &level, &digit);
    uint8_t type = level ? 3 : (d->type & 1) ? 2 : 1;
    // The definition's codes start from the defaults: the document's attributes are kept aside.
    st->saved_wanted = st->wanted;
    for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) st->saved_counts[i] = st->counts[i], st->counts[i] = 0;
    st->wanted = 0;
    for (unsigned i = 0; i < WP6X_LINE_SLOTS; ++i) st->saved_slots[i] = st->slots[i];
    wp6x_reset_line_slots();
    definition_state(true);
    Status s = open_style_packet(name, n, d->description, sizeof d->description, d->type, 1, type);
    if (s != ST_OK) return s;
    st->style_mode |= WP6XS_IN_DEFINITION;
    st->style_mode &= (uint16_t)~WP6XS_LATER_PART;
    return ST_OK;
}

// Inside a definition an attribute change is the style's: its masks for the first or later parts.
bool wp6x_style_attribute(uint8_t a, bool on)
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_IN_CODES) return true;
    if (!(st->style_mode & WP6XS_IN_DEFINITION)) return false;
    if (st->style_current >= st->style_count) return true;
    Wp6Style* r = &st->styles[st->style_current];
    unsigned part = (st->style_mode & WP6XS_LATER_PART) ? 1 : 0;
    r->touched[part] |= 1u << a;
    if (on) r->on[part] |= 1u << a;
    else r->on[part] &= ~(1u << a);
    return true;
}

// A hard return or page: inside a style token's codes a requested placeholder becomes a placed one;
// outside them the request ends.
void wp6x_style_hard_return()
{
    Wp6ExportState* st = wx.st;
    if (st->style_mode & WP6XS_RETURN_SUPPRESSED) return;
    if (st->style_mode & WP6XS_IN_CODES) {
        if (st->style_mode & WP6XS_RETURN_REQUESTED) st->style_mode |= WP6XS_RETURN_PLACED;
    } else {
        st->style_mode &= (uint16_t)~(WP6XS_RETURN_REQUESTED | WP6XS_RETURN_PLACED);
    }
}

// Whether a token is dropped: the codes of a level style's off, up to its 219/3.
bool wp6x_style_drops(uint8_t code)
{
    Wp6ExportState* st = wx.st;
    if (code == TK_GROUP_STYLE) return false;
    if (!(st->style_mode & WP6XS_IN_CODES) || st->style_depth == 0) return false;
    return st->style_stack[st->style_depth - 1] == 8;
}

// Records whether a paired open style being defined holds page codes or others.
void wp6x_style_note_token(uint8_t code, uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    if (!(st->style_mode & WP6XS_TYPE1_OPEN) || st->style_current >= st->style_count) return;
    bool page = code == TK_GROUP_HF || (code == TK_GROUP_PAGEFMT && (sub == 5 || sub == 7 || sub == 8 || sub == 11));
    st->styles[st->style_current].flags |= page ? 0x01 : 0x02;
}

// Before some functions of a style's first part a lone 0x99 marks where its codes begin.
Status wp6x_style_marker(uint8_t code, uint8_t sub)
{
    Wp6ExportState* st = wx.st;
    if (!(st->style_mode & WP6XS_MARKER)) return ST_OK;
    bool hit = false;
    switch (code) {
    case WP6_PAGE: hit = sub <= 1 || sub == 3 || (sub >= 5 && sub <= 20) || sub == 24 || sub == 25; break;
    case WP6_COLUMN: hit = sub <= 3; break;
    case WP6_PARAGRAPH: hit = sub <= 7 || (sub >= 10 && sub <= 18); break;
    case WP6_CHARACTER:
        hit = sub <= 3 || sub == 22 || (sub >= 24 && sub <= 28) || sub == 30 || (sub >= 34 && sub <= 36) || sub == 45;
        break;
    case WP6_HEADER_FOOTER:
    case WP6_ATTR_ON:
    case WP6_ATTR_OFF: hit = true; break;
    default: break;
    }
    if (!hit) return ST_OK;
    st->style_mode &= (uint16_t)~WP6XS_MARKER;
    return wp6x_byte(0x99);
}

bool wp6x_style_packet_open(uint16_t packet)
{
    Wp6ExportState* st = wx.st;
    return st->style_open_depth && st->style_open[st->style_open_depth - 1].packet == packet;
}

Status wp6x_finish_style_packet() { return finish_style_packet(); }

// At the end: style packets still open are finished; the records are released.
Status wp6x_finish_styles()
{
    Wp6ExportState* st = wx.st;
    Status s = ST_OK;
    while (st->style_open_depth) {
        Status e = finish_style_packet();
        if (s == ST_OK) s = e;
    }
    if (st->styles) wx.sv->release((void**)&st->styles);
    st->style_count = st->style_room = 0;
    return s;
}

// ---- system styles ------------------------------------------------------------------------------------

// System-style templates: the packet type and the codes of each built-in letter.
enum : uint8_t {
    SY_END = 0,
    SY_RETURN,   // a hard return
    SY_E48,      // an empty E0/48
    SY_E0,       // an empty E0/0
    SY_PART2,    // the second part starts here
    SY_DOCUMENT, // a style group for the initial-codes style
    SY_D4_25,    // D4/25 with the byte 25
};

struct SystemTemplate {
    uint8_t type;
    uint8_t codes[7];
};

static const SystemTemplate* system_template(uint8_t letter)
{
    static const SystemTemplate NONE = {1, {SY_END}};
    static const SystemTemplate DOC = {1, {SY_DOCUMENT, SY_END}};
    static const SystemTemplate DOC_D4 = {1, {SY_DOCUMENT, SY_D4_25, SY_END}};
    static const SystemTemplate LEVELS[9] = {
        {3, {SY_RETURN, SY_E48, SY_E0, SY_END}},             // 24: contents level 1
        {3, {SY_E48, SY_E48, SY_E0, SY_END}},                // 25
        {3, {SY_E48, SY_E48, SY_E48, SY_E0, SY_END}},        // 26
        {3, {SY_E48, SY_E48, SY_E48, SY_E48, SY_E0, SY_END}},  // 27
        {3, {SY_E48, SY_E48, SY_E48, SY_E48, SY_E48, SY_E0, SY_END}},  // 28
        {3, {SY_E48, SY_E48, SY_E0, SY_E0, SY_END}},         // 29: index heading
        {3, {SY_E48, SY_E48, SY_E0, SY_END}},                // 30: index subheading
        {3, {SY_E48, SY_E0, SY_END}},                        // 31: list
        {3, {SY_PART2, SY_RETURN, SY_RETURN, SY_END}},       // 32: table of authorities
    };
    if (letter >= 24 && letter <= 32) return &LEVELS[letter - 24];
    if ((letter >= 34 && letter <= 37) || (letter >= 39 && letter <= 42)) return &DOC;
    if (letter == 43 || letter == 44) return &DOC_D4;
    return &NONE;
}

// A built-in style ('!' aside, which the end of the document writes): its packet is written once
// from the letter's template (with `codes`, a caption's numbering template, for 18..22) and every
// later use raises its use count.
Status wp6x_system_style(uint8_t letter, uint16_t count, const uint8_t* codes, unsigned length, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = st->system_styles[letter];
    if (*id) {
        wp6x_add_use(*id, count);
        return ST_OK;
    }
    if (st->mode & WP6XM_BARE) return ST_OK;
    const SystemTemplate* t = system_template(letter);
    Status s = wp6x_begin_packet(11, WP6_PK_STYLE, (uint16_t)(count + 1));
    if (s != ST_OK) return s;
    st = wx.st;
    uint16_t packet = wp6x_current_packet();
    HostFile* f = st->current;
    uint32_t start = wp6x_tell(f);
    uint8_t name[2] = {(uint8_t)(letter + 0x80), 0};
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(4);
    if (s == ST_OK) s = wp6x_dword(0);
    if (s == ST_OK) s = wp6x_zeros(16);
    if (s == ST_OK) s = wp6x_byte(t->type);
    if (s == ST_OK) s = wp6x_byte(letter == '!' ? 0x22 : 2);
    if (s == ST_OK) s = wp6x_word(0xFFFF);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(name[0]);
    if (s == ST_OK) s = wp6x_word(0);
    uint32_t desc = wp6x_tell(f) - start;
    if (s == ST_OK) s = status_low(wx.sv->poke_byte(f, start + 30, (uint8_t)desc));
    if (s == ST_OK) s = wp6x_word(name[0]);
    if (s == ST_OK) s = wp6x_word(0);
    uint32_t head = wp6x_tell(f) - start;
    if (s == ST_OK) s = wp6x_poke_word(f, start + 6, (uint16_t)head);
    uint32_t k = wp6x_tell(f);
    if (s == ST_OK && codes) s = wp6x_template(codes, length, false);
    // The parts: T the first text item after the last hard return of the first part, P2 the start
    // of the second part; the last hard return of a level style's later part is not kept.
    uint32_t text = 0, part2 = 0, last_return = 0;
    bool text_set = t->type != 3, part2_set = false, have_return = false;
    for (unsigned i = 0; i < sizeof t->codes && t->codes[i] != SY_END && s == ST_OK; ++i) {
        uint32_t at = wp6x_tell(f);
        switch (t->codes[i]) {
        case SY_RETURN:
            s = wp6x_byte(WP6_HARD_RETURN);
            if (!part2_set) text_set = false;
            last_return = at, have_return = true;
            if (letter == 32 && !st->toa_return_stream) st->toa_return_at = at, st->toa_return_stream = f;
            break;
        case SY_E48:
        case SY_E0:
            s = wp6x_empty_function(WP6_TAB, t->codes[i] == SY_E48 ? 48 : 0, 0);
            if (!part2_set && !text_set) text = at, text_set = true;
            break;
        case SY_PART2: part2 = at, part2_set = true; break;
        case SY_DOCUMENT: s = wp6x_style_pair('!'); break;
        case SY_D4_25: s = wp6x_byte_function(WP6_CHARACTER, 25, 25); break;
        }
    }
    st = wx.st;
    if (s == ST_OK && st->note_template) {
        // A note's number styles: in the text the number alone; in the note the spacing, the font,
        // margin adjustments and attributes of the note's format record, and the number.
        uint8_t which = (uint8_t)(st->note_template - 1);
        if (letter == 36 || letter == 37) s = wp6x_note_spacing(which);
        if (s == ST_OK && (letter == 36 || letter == 37)) {
            // The style holds them; the note's text states them again after the style group for
            // readers that do not take a style's codes, so the text's settings stay as they were.
            Wp6ExportState* k = wx.st;
            Wp6FormatRecord now = k->format_now;
            uint16_t font = k->font_packet, size = k->font_size;
            bool serif = k->font_flag_serif;
            uint32_t wanted = k->wanted;
            int16_t counts[WP6_ATTR_LIMIT + 1];
            for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) counts[i] = k->counts[i];
            s = wp6x_apply_format_record((uint8_t)(WP6X_FMT_NOTE + which), true);
            k = wx.st;
            k->format_now = now, k->font_packet = font, k->font_size = size, k->font_flag_serif = serif;
            k->wanted = wanted;
            for (unsigned i = 0; i <= WP6_ATTR_LIMIT; ++i) k->counts[i] = counts[i];
        }
        if (s == ST_OK) s = wp6x_note_template(which, letter == 36 || letter == 37);
        st = wx.st;
    }
    uint32_t end = wp6x_tell(f);
    if (!part2_set) part2 = end;
    if (t->type != 3) text = k;
    else if (!text_set) text = part2;
    if (s == ST_OK && t->type == 3 && have_return && last_return >= part2)
        s = status_low(wx.sv->poke_byte(f, last_return, 0));
    uint32_t lengths[4] = {text - k, part2 - text, end - part2, 0};
    for (unsigned i = 0; i < 4 && s == ST_OK; ++i) {
        s = wp6x_poke_word(f, start + 10 + 4 * i, (uint16_t)lengths[i]);
        if (s == ST_OK) s = wp6x_poke_word(f, start + 12 + 4 * i, (uint16_t)(lengths[i] >> 16));
    }
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK) wx.st->system_styles[letter] = *id = packet;
    return s;
}

// ---- outline names ------------------------------------------------------------------------------------

// The level-style packet of the style named `name`; 0 when there is none.
uint16_t wp6x_style_level_id(const char* name, unsigned n, bool numbered)
{
    uint8_t long_len, short_len;
    name_lengths(name, n, &long_len, &short_len);
    int r = long_search(name, long_len);
    if (r < 0) return 0;
    Wp6Style* rec = &wx.st->styles[r];
    if (numbered && rec->level_id) rec->flags |= 0x40;  // its numbered level style is written
    return rec->level_id;
}

// The description of a style packet written earlier, read back from its level stream: at most
// `max` characters into `out`; *n the count.
Status wp6x_style_description(uint16_t id, uint16_t* out, unsigned max, unsigned* n)
{
    *n = 0;
    HostFile* f = nullptr;
    uint32_t start = 0;
    Status s = wp6x_find_packet(id, &f, &start);
    if (s != ST_OK || !f) return s;
    uint32_t end = wp6x_tell(f);
    s = status_low(wx.sv->flush_file(f));
    uint8_t lo = 0, hi = 0;
    if (s == ST_OK) s = read_back(f, start + 30, &lo);
    // The byte at +30 is where the description starts; it ends in a zero word.
    uint32_t at = start + lo;
    for (unsigned k = 0; k < 1000 && at + 1 < end && s == ST_OK; ++k) {
        s = read_back(f, at, &lo);
        if (s == ST_OK) s = read_back(f, at + 1, &hi);
        at += 2;
        uint16_t c = (uint16_t)(lo | hi << 8);
        if (!c) break;
        if (*n < max) out[(*n)++] = c;
    }
    Status e = status_low(wx.sv->seek(f, end, FILE_WRITE));
    return s == ST_OK ? e : s;
}

// The name an outline style packet is written under: its definition's name, or a generated one
// when that name is taken or empty.
Status wp6x_outline_name(const char* name, unsigned n, char* out, unsigned* out_len)
{
    uint8_t long_len, short_len;
    name_lengths(name, n, &long_len, &short_len);
    int r = -1;
    Status s = (n && long_search(name, long_len) < 0) ? new_record(name, n, &r) : generated_record(&r);
    if (s != ST_OK) return s;
    const Wp6Style* rec = &wx.st->styles[r];
    unsigned k = 0;
    while (k < rec->long_len && k < 20) out[k] = rec->name[k], ++k;
    out[k] = 0;
    *out_len = k;
    return ST_OK;
}

// The initial-codes style ('!'): its codes are the source's initial codes, copied whole from the
// stream that held them; the body's opening style group names it.
Status wp6x_initial_style(HostFile* codes, uint16_t* id)
{
    Wp6ExportState* st = wx.st;
    *id = 0;
    Status s = wp6x_begin_packet(11, WP6_PK_STYLE, 2);
    if (s != ST_OK) return s;
    st = wx.st;
    uint16_t packet = wp6x_current_packet();
    uint32_t start = wp6x_tell(st->current);
    s = wp6x_word(1);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word(4);
    if (s == ST_OK) s = wp6x_dword(0);
    if (s == ST_OK) s = wp6x_zeros(16);
    if (s == ST_OK) s = wp6x_byte(1);
    if (s == ST_OK) s = wp6x_byte(0x22);
    if (s == ST_OK) s = wp6x_word(0xFFFF);
    if (s == ST_OK) s = wp6x_word(0);
    if (s == ST_OK) s = wp6x_word('!' + 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    uint32_t desc = wp6x_tell(st->current) - start;
    if (s == ST_OK) s = status_low(wx.sv->poke_byte(st->current, start + 30, (uint8_t)desc));
    if (s == ST_OK) s = wp6x_word('!' + 0x80);
    if (s == ST_OK) s = wp6x_word(0);
    uint32_t head = wp6x_tell(st->current) - start;
    if (s == ST_OK) s = wp6x_poke_word(st->current, start + 6, (uint16_t)head);
    uint32_t n = wp6x_tell(codes);
    if (s == ST_OK && n) {
        s = status_low(wx.sv->flush_file(codes));
        if (s == ST_OK) s = status_low(wx.sv->flush_file(st->current));
        if (s == ST_OK) s = status_low(wx.sv->seek(codes, 0, FILE_REWIND_TEMP));
        if (s == ST_OK) s = status_low(wx.sv->copy_file(codes, st->current, n));
    }
    if (s == ST_OK) s = wp6x_poke_word(st->current, start + 14, (uint16_t)n);
    if (s == ST_OK) s = wp6x_poke_word(st->current, start + 16, (uint16_t)(n >> 16));
    Status e = wp6x_end_packet();
    if (s == ST_OK) s = e;
    if (s == ST_OK) wx.st->system_styles['!'] = *id = packet;
    return s;
}
