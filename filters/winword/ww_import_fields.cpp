// ww_import_fields.cpp - Word for Windows import: fields. The instruction between the begin and
// the separator is collected, its keyword (or the field table's type) picks a handler that puts
// tokens of its own; fields without a handler keep their result as text.
#include "loss_report.h"
#include "ww_import.h"

// ---- the instruction buffer -----------------------------------------------------------------------

static void buf_append(uint8_t b)
{
    WwImportState* st = ww.st;
    if (st->instr_len < WW_INSTR_MAX - 1) st->instr[st->instr_len++] = b;
}

static void buf_clear()
{
    WwImportState* st = ww.st;
    for (uint16_t i = 0; i < WW_INSTR_MAX; ++i) st->instr[i] = 0;
    st->instr_len = st->instr_read = 0;
}

static uint8_t rd(uint16_t at) { return at < ww.st->instr_len ? ww.st->instr[at] : 0; }

// Collected text: its plain bytes as text, the others (kept from the code page) as extended
// characters, as the text walk puts them.
static Status put_text(const uint8_t* text, uint16_t n)
{
    if (!n) return ST_OK;
    Status s = ww_flush();
    if (s) return s;
    if (n > TK_TEXT_MAX) n = TK_TEXT_MAX;
    uint16_t i = 0;
    while (i < n && !s) {
        uint16_t j = i;
        while (j < n && text[j] >= 32 && text[j] <= 126) ++j;
        if (j > i) {
            s = ww_put(TK_TEXT, 0, text + i, (uint16_t)(j - i));
            i = j;
            continue;
        }
        uint16_t m = ww.s->map_char_in(ww.cc, text[i]);
        uint8_t rec[4] = {(uint8_t)(m & 0xFF), (uint8_t)(m >> 8), 0, 0};
        s = ww_put(TK_EXT_CHAR, 0, rec, 4);
        ++i;
    }
    return s;
}

// Result text collected with nested fields: their braces are not text.
static Status put_result(const uint8_t* text, uint16_t n)
{
    uint8_t out[WW_INSTR_MAX];
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && k < sizeof out; ++i)
        if (text[i] != '{' && text[i] != '}') out[k++] = text[i];
    return put_text(out, k);
}

// ---- keywords ----------------------------------------------------------------------------------------

struct FieldKeyword {
    uint8_t number;
    const char* word;
};
// ORDER: sorted by keyword for the binary search.
static const FieldKeyword kKeywords[51] = {
    {38, "ask"},         {17, "author"},      {54, "autonum"},    {53, "autonumlgl"}, {52, "autonumout"},
    {19, "comments"},    {21, "createdate"},  {40, "data"},       {31, "date"},       {45, "dde"},
    {46, "ddeauto"},     {25, "edittime"},    {49, "eq"},         {34, "expression"}, {29, "filename"},
    {39, "fillin"},      {47, "glossary"},    {50, "gotobutton"}, {7, "if"},          {55, "import"},
    {36, "include"},     {8, "index"},        {18, "keywords"},   {20, "lastsavedby"}, {51, "macrobutton"},
    {44, "mergerec"},    {41, "next"},        {42, "nextif"},     {28, "numchars"},   {26, "numpages"},
    {27, "numwords"},    {33, "page"},        {37, "pageref"},    {48, "print"},      {23, "printdate"},
    {35, "quote"},       {11, "rd"},          {3, "ref"},         {24, "revnum"},     {22, "savedate"},
    {12, "seq"},         {6, "set"},          {43, "skipif"},     {10, "styleref"},   {16, "subject"},
    {9, "tc"},           {30, "template"},    {32, "time"},       {15, "title"},      {13, "toc"},
    {4, "xe"},
};

static int compare(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

static uint8_t find_keyword(const char* word)
{
    if (!word[0]) return 0;
    int lo = 0, hi = 51;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = compare(word, kKeywords[mid].word);
        if (c == 0) return kKeywords[mid].number;
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return 0;
}

// The type byte of the field table entry at the field begin, or the keyword lookup.
static void lookup_type()
{
    WwImportState* st = ww.st;
    uint32_t cp = st->cur_cp;
    uint16_t table = WW_FIELDS_MAIN;
    uint32_t base = 0;
    uint32_t p0 = st->part[0], p1 = p0 + st->part[1], p2 = p1 + st->part[2], p3 = p2 + st->part[3];
    if (cp >= p3) table = WW_FIELDS_ANNOTATION, base = p3;
    else if (cp >= p2) table = 0, base = p2;  // macro text: no table
    else if (cp >= p1) table = WW_FIELDS_HEADER, base = p1;
    else if (cp >= p0) table = WW_FIELDS_FOOTNOTE, base = p0;
    st->field_number = 0;
    st->keyword_lookup = 1;
    if (!table) return;
    uint32_t pos = ww_entry_pos(table);
    uint16_t size = ww_entry_size(table);
    uint32_t n = size >= 10 ? (size - 4u) / 6u : 0;
    uint32_t rel = cp - base;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint32_t at = ww_read32_at(pos + 4 * mid, nullptr);
        if (at == rel) {
            uint8_t type = 0;
            ww_byte_at(pos + 4 * (n + 1) + 2 * mid + 1, &type);
            st->field_number = type > (ww.v1 ? 55 : 62) ? 0 : type;
            st->keyword_lookup = 0;
            return;
        }
        if (at < rel) lo = mid + 1;
        else hi = mid;
    }
}

// ---- handlers --------------------------------------------------------------------------------------

static Status open_comment()
{
    WwImportState* st = ww.st;
    st->comment_open = st->comment_companion = 1;
    return ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 1, 1);
}

static Status h_index_entry()
{
    WwImportState* st = ww.st;
    IndexEntry e = IndexEntry();
    uint16_t at = st->instr_read;
    while (at < st->instr_len && (rd(at) == ' ' || rd(at) == '"' || rd(at) == 0)) ++at;
    uint16_t n = 0;
    while (at < st->instr_len && rd(at) != '"') {
        uint8_t c = rd(at);
        if (c == '\\' && rd(at + 1) == ':') {
            c = ':';
            ++at;
        } else if (c == ':') {
            ++at;
            break;
        }
        if (n < 62) e.heading[n++] = (char)c;
        ++at;
    }
    n = 0;
    while (at < st->instr_len && rd(at) != '"') {
        if (n < 64) e.subheading[n++] = (char)rd(at);
        ++at;
    }
    return ww_put(TK_GROUP_GEN, TK_GEN_INDEX_ENTRY, &e, 128);
}

// The instruction goes into a comment; the result that follows is collected as nested text (the
// field's own end counted in the depth) and put at that end, before the comment closes. A field
// that ends at once has no result: the comment closes at that end.
static Status h_instruction_comment(uint8_t byte)
{
    WwImportState* st = ww.st;
    Status s = open_comment();
    if (!s) s = put_text(st->instr, st->instr_len);
    if (byte == WWT_FIELD_END) return s;
    st->field_depth = 1;
    st->depth_owned = 1;
    st->in_field = 1;
    return s;
}

static Status h_comment_open(uint8_t byte)
{
    if (byte == WWT_FIELD_SEPARATOR || ww.st->field_depth) return open_comment();
    return ST_OK;
}

static Status h_index_definition()
{
    ListDefinition d = ListDefinition();
    d.kind = 0x10;
    d.numbering[0] = 1;
    Status s = ww_put(TK_GROUP_GEN, TK_GEN_DEFINE, &d, 86);
    ww.st->gen_open = 1;
    return s;
}

static Status hide(bool on)
{
    WwImportState* st = ww.st;
    if (ww.cc->export_driver->format_code != FMT_WP6) return ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, on ? 1 : 0, 1);
    if (on && st->hidden_on) return ST_OK;
    return ww_put_byte(TK_GROUP_MARK, TK_MARK_HIDDEN, on ? 0 : HIDDEN_OFF, 1);
}

static Status h_toc_entry()
{
    WwImportState* st = ww.st;
    uint8_t kind = 0;
    int32_t last_f = -1, last_l = -1, quote = -1;
    for (uint16_t i = st->instr_read; i < st->instr_len; ++i) {
        uint8_t c = rd(i);
        if (c == '"' && quote < 0) quote = i;
        if (c != '\\') continue;
        uint8_t sw = (uint8_t)(rd(i + 1) | 0x20);
        uint8_t arg = rd(i + 3);
        if (sw == 'f') {
            last_f = i;
            switch (arg | 0x20) {
            case 'c': kind &= 0x0F; break;
            case 'a': kind |= 0x20; break;
            case 'f': kind |= 0x21; break;
            case 'i': kind |= 0x22; break;
            case 't': kind |= 0x23; break;
            case 'p': kind |= 0x24; break;
            case 'g': kind |= 0x25; break;
            default: kind |= 0x26; break;
            }
        } else if (sw == 'l') {
            last_l = i;
            int level = arg >= '1' && arg <= '9' ? arg - '1' : 0;
            if (level > 4) level = 4;
            kind = (uint8_t)((kind & 0xF0) | ((kind & 0x0F) | (level & 0x0F)));
        }
    }
    Status s = ww_put_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, kind, 1);
    if (!s) s = hide(true);
    if (s) return s;
    uint8_t text[WW_INSTR_MAX];
    uint16_t n = 0;
    uint16_t from, to;
    if (quote >= 0) {
        from = (uint16_t)(quote + 1);
        to = from;
        while (to < st->instr_len && !(rd(to) == '"' && rd(to - 1) != '\\')) ++to;
    } else {
        from = st->instr_read;
        for (int k = 0; k < 2; ++k) {
            while (from < st->instr_len && (rd(from) == ' ' || rd(from) == '\t')) ++from;
            if ((int32_t)from == last_f || (int32_t)from == last_l) from = (uint16_t)(from + 4);
        }
        to = st->instr_len;
        for (int k = 0; k < 2; ++k) {
            int32_t sw = last_f > last_l ? last_f : last_l;
            if (sw >= 0 && sw < to && to - sw <= 4 + 1 && to >= 5) to = (uint16_t)(to - 5);
            else if (last_f >= 0 && last_f < to && to - last_f <= 5 && to >= 5) to = (uint16_t)(to - 5);
            else if (last_l >= 0 && last_l < to && to - last_l <= 5 && to >= 5) to = (uint16_t)(to - 5);
        }
        if (to < from) to = from;
    }
    for (uint16_t i = from; i < to && n < sizeof text; ++i) {
        uint8_t c = rd(i);
        if (c == '\\' && (rd(i + 1) == '"' || rd(i + 1) == '\\')) c = rd(++i);
        text[n++] = c;
    }
    while (n && text[n - 1] == ' ') --n;
    s = put_text(text, n);
    if (!s) s = hide(false);
    if (!s) s = ww_put_byte(TK_GROUP_GEN, TK_GEN_MARK_END, kind, 1);
    return s;
}

static Status h_toc_definition(uint8_t byte)
{
    WwImportState* st = ww.st;
    ListDefinition d = ListDefinition();
    d.kind = 4;
    for (uint16_t i = st->instr_read; i + 1 < st->instr_len; ++i) {
        if (rd(i) != '\\' || (rd(i + 1) | 0x20) != 'f') continue;
        switch (rd(i + 3) | 0x20) {
        case 'a': d.kind = 0x30; break;
        case 'f': d.kind = 0x21; break;
        case 'g': d.kind = 0x25; break;
        case 'i': d.kind = 0x22; break;
        case 'p': d.kind = 0x24; break;
        case 't': d.kind = 0x23; break;
        case 'c': case 0x20: break;
        default: d.kind = 0x26; break;
        }
    }
    for (int i = 0; i < 5; ++i) d.numbering[i] = 4;
    Status s = ww_put(TK_GROUP_GEN, TK_GEN_DEFINE, &d, 86);
    if (s) return s;
    if (!ww.v1 && byte == WWT_FIELD_END) return ww_put(TK_END_GENERATED, 0, nullptr, 0);
    st->gen_open = 1;
    return ST_OK;
}

// A button shows the text after its macro or bookmark name; the field has no result to show it.
static Status h_button()
{
    WwImportState* st = ww.st;
    uint16_t at = st->instr_read;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    while (at < st->instr_len && rd(at) != ' ') ++at;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    uint16_t end = st->instr_len;
    while (end > at && rd((uint16_t)(end - 1)) == ' ') --end;
    return put_result(st->instr + at, (uint16_t)(end - at));
}

static Status h_date()
{
    DateFormat f = DateFormat();
    const char* t = "3 1, 4";
    for (int i = 0; t[i]; ++i) f.tmpl[i] = t[i];
    Status s = ww_put(TK_GROUP_DISP, TK_DISP_DATE, &f, 64);
    ww.st->in_field = 1;
    return s;
}

static Status h_page()
{
    Status s = ww_put(TK_PAGE_NUMBER, 0, nullptr, 0);
    ww.st->in_field = 1;
    return s;
}

// The file named is carried as text; it is never opened here.
static Status h_include(uint8_t byte)
{
    WwImportState* st = ww.st;
    SubdocRecord r = SubdocRecord();
    r.value = 1;
    uint16_t at = st->instr_read;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    uint16_t n = 0;
    for (; at < st->instr_len && n < 79; ++at) {
        if (rd(at) == '\\' && at > 0 && rd(at - 1) == '\\' ) continue;
        r.file_name[n++] = (char)rd(at);
    }
    while (n && r.file_name[n - 1] == ' ') r.file_name[--n] = 0;
    for (uint16_t i = 0; i <= n && i < 80; ++i) st->include_name[i] = r.file_name[i];
    st->include_count = (uint8_t)(n + 1);
    Status s = ww_flush();
    if (s) return s;
    ww.s->copy_memory(ww.tk->data, &r, sizeof r);
    ww.tk->length = (uint16_t)(n + 1);
    if (!ww.v1 && byte == WWT_FIELD_END) {
        st->include_count = 0;  // the one-token form needs no end
        return emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC, 81);
    }
    return emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC_BEGIN, 110);
}

static Status h_dde(uint8_t number)
{
    WwImportState* st = ww.st;
    DdeLinkRecord r = DdeLinkRecord();
    uint16_t at = st->instr_read;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    uint16_t n = 0, spaces = 0;
    int32_t bar = -1;
    for (; at < st->instr_len && n < 127; ++at) {
        uint8_t c = rd(at);
        if (c == '\\' && at > 0 && rd(at - 1) == '\\') continue;
        if (c == ' ') {
            if (++spaces > 2) break;
            c = '|';
            bar = n;
        }
        r.link_text[n++] = (char)c;
    }
    uint16_t from = (uint16_t)(bar >= 0 ? bar + 1 : 0);
    for (uint16_t i = from, k = 0; i < n && k < 127; ++i, ++k) r.link_name[k] = r.link_text[i];
    r.flags = number == 45 ? 0x19 : 0x29;
    st->dde_open = 1;
    return ww_put(TK_GROUP_DEF, TK_DEF_DDE_LINK, &r, 265);
}

static Status h_paragraph_number(uint8_t number)
{
    WwImportState* st = ww.st;
    static const char* kTemplates[3] = {" I. A. 1. a.(1)(a) i) a)", " 1. 1. 1. 1. 1. 1. 1. 1.", " 1 .1 .1 .1 .1 .1 .1 .1 "};
    uint8_t s_code = st->cur_style;
    uint8_t t = 1;
    if (number == 52 && s_code >= 246) t = 0;
    if (number == 53 && s_code >= 246) t = 2;
    Status s = ST_OK;
    if (t != st->numbering_template) {
        st->numbering_template = t;
        uint8_t rec[84] = {0};
        for (int i = 0; i < 24 && kTemplates[t][i]; ++i) rec[2 * i] = (uint8_t)kTemplates[t][i];
        if (t == 2) rec[64] = 0xFE;
        s = ww_put(TK_GROUP_DEF, TK_DEF_PARANUM, rec, 84);
        if (s) return s;
    }
    ParagraphNumber p = ParagraphNumber();
    if (s_code >= 246 && s_code <= 254) p.level = (uint8_t)(254 - s_code);
    return ww_put(TK_GROUP_DISP, TK_DISP_PARANUM, &p, 81);
}

static Status h_symbol()
{
    WwImportState* st = ww.st;
    uint8_t rec[2] = {32, 0};
    uint16_t at = st->instr_read;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    uint32_t code = 0;
    while (at < st->instr_len && rd(at) >= '0' && rd(at) <= '9') code = code * 10 + (rd(at++) - '0');
    char font[8] = {0};
    for (uint16_t i = at; i + 1 < st->instr_len; ++i) {
        if (rd(i) != '\\' || (rd(i + 1) | 0x20) != 'f') continue;
        uint16_t f = (uint16_t)(i + 2);
        while (f < st->instr_len && (rd(f) == ' ' || rd(f) == '"')) ++f;
        for (int k = 0; k < 6 && f + k < st->instr_len && rd(f + k) != '"'; ++k) font[k] = (char)(rd(f + k) | 0x20);
        break;
    }
    if (compare(font, "symbol") == 0) {
        switch (code) {
        case 183: rec[0] = 3; rec[1] = 4; break;
        case 168: rec[0] = 96; rec[1] = 6; break;
        case 190: rec[0] = 34; rec[1] = 4; break;
        case 212: case 228: rec[0] = 41; rec[1] = 4; break;
        case 176: rec[0] = 36; rec[1] = 6; break;
        case 215: rec[0] = 31; rec[1] = 6; break;
        case 210: case 226: rec[0] = 22; rec[1] = 4; break;  // registered sign
        case 211: case 227: rec[0] = 23; rec[1] = 4; break;  // copyright sign
        default: break;
        }
    }
    return ww_put(TK_EXT_CHAR, 0, rec, 2);
}

// An object the field names that is left out: told once per object (the conversion warns and
// exits 3); the field's result still comes as text.
static Status object_lost(const char* what)
{
    if (!ww.st->quiet) report_loss(ww.cc, ST_OBJECT_FAILED, 1, what);
    return ST_OK;
}

// An embedded object: its record (a total length, a header length, the header, the data) at the
// separator's picture position becomes a stream of one object named "object1". A record whose
// lengths do not fit the file is left out; the field's result still comes as text.
static Status h_object(uint8_t number)
{
    WwImportState* st = ww.st;
    if (!ww_export_has(DRV_OBJECTS)) return ST_OK;
    uint32_t at = ww_chp_picture(st->chp);
    // A run without a position (0, the file's own header) names no object: nothing is lost there,
    // and the header is not read as one.
    if (at == 0) return ST_OK;
    bool ok = true;
    uint32_t total = ww_read32_at(at, &ok);
    uint16_t hlen = ok ? ww_read16_at(at + 4, &ok) : 0;
    if (!ok) return object_lost("objects whose record is missing");
    if (hlen < 6 || hlen > total || at > st->file_length || total > st->file_length - at)
        return object_lost("objects whose record is damaged");
    uint32_t data = total - hlen;
    if (st->object_stream) return object_lost("objects left out while an earlier object was still held");
    HostFile* h = nullptr;
    Status s = status_low(ww.s->open_file(&h, nullptr, FILE_WRITE));
    if (s) return st->field_status = s;
    uint8_t head[14] = {8, 0, 'o', 'b', 'j', 'e', 'c', 't', '1', 0};
    ww_put32(head + 10, data);
    s = status_low(ww.s->write_block(h, head, sizeof head));
    if (!s) s = ww_copy_to_stream(h, at + hlen, data);
    if (!s) s = status_low(ww.s->flush_file(h));
    if (s) {
        ww.s->close_file(&h);
        if (s == ST_BAD_FORMAT) return object_lost("objects whose data is cut short");
        return st->field_status = s;
    }
    s = ww_flush();
    if (s) {
        ww.s->close_file(&h);
        return s;
    }
    st->object_stream = h;
    ObjectStreamRef* r = (ObjectStreamRef*)ww.tk->data;
    r->handle_var = &st->object_stream;
    r->count = 1;
    ww.tk->length = sizeof(ObjectStreamRef);
    s = st->quiet ? (Status)ST_OK : emit_token(TK_GROUP_DOC, TK_DOC_OBJECT, sizeof(ObjectStreamRef));
    HostFile** node = queued_state()->deferring ? deferred_handle(1) : nullptr;
    if (node) {
        *node = st->object_stream;  // the stream travels with the deferred token
        st->object_stream = nullptr;
    } else if (s || st->quiet) {
        ww.s->close_file(&st->object_stream);
    } else {
        st->object_stream = nullptr;  // the receiver took it during the put and closes it
    }
    if (s) return s;
    st->object_follows = 1;
    if (number != 56) return ST_OK;
    if (st->in_frame) {
        s = ww_end_frame();
        if (s) return s;
    }
    // The field's result goes into a user box, closed at the next separator or end; the object
    // itself stays with the picture of the result.
    s = ww_emit_frame(TK_BOX_USER);
    st->box_open = 1;
    return s;
}

// The first word of the instruction, lower case, letters only; the type from it when needed.
static Status dispatch_field(uint8_t byte)
{
    WwImportState* st = ww.st;
    st->dispatched = 1;
    char word[21];
    uint16_t n = 0, at = 0;
    while (at < st->instr_len && rd(at) == ' ') ++at;
    for (; at < st->instr_len && rd(at) != ' ' && rd(at) != '{'; ++at) {
        uint8_t c = (uint8_t)(rd(at) | 0x20);
        if (c >= 'a' && c <= 'z' && n < 20) word[n++] = (char)c;
    }
    word[n] = 0;
    st->instr_read = at;
    if (st->keyword_lookup) {
        st->field_number = find_keyword(word);
        st->keyword_lookup = 0;
    }
    // The symbol field is typed 57 in the table; older files give its keyword only.
    if (!ww.v1 && st->field_number == 0 && compare(word, "symbol") == 0) st->field_number = 57;
    if (st->frame_pending) {
        // The frame of a paragraph that starts with this field; an imported picture makes its own.
        st->frame_pending = 0;
        if (st->field_number != 55) {
            Status s = ww_open_text_frame();
            if (s) return s;
        }
    }
    switch (st->field_number) {
    case 4: return h_index_entry();
    case 7: return h_instruction_comment(byte);
    case 43: return ww.v1 ? (Status)ST_OK : h_instruction_comment(byte);
    case 8: return h_index_definition();
    case 9: return h_toc_entry();
    case 13: return h_toc_definition(byte);
    case 14: return h_comment_open(byte);
    case 23: case 31: return h_date();
    case 33: return h_page();
    case 36: return h_include(ww.v1 ? (uint8_t)0 : byte);
    case 40: st->in_field = 1; return ST_OK;
    case 41: if (ww.v1) st->in_field = 1; return ST_OK;
    case 45: case 46: return h_dde(st->field_number);
    case 50: case 51: return h_button();
    case 52: case 53: case 54: return h_paragraph_number(st->field_number);
    case 57: return ww.v1 ? (Status)ST_OK : h_symbol();
    case 56: case 58: return ww.v1 ? (Status)ST_OK : h_object(st->field_number);
    default: return ST_OK;
    }
}

// ---- field characters ----------------------------------------------------------------------------

Status ww_field_begin()
{
    WwImportState* st = ww.st;
    if (st->in_field || st->field_depth) {
        // A field inside an instruction or a dropped result: its text joins the outer one.
        if (st->in_field == 1 && !st->field_depth && !st->dispatched) {
            st->in_field = 0;
            Status s = dispatch_field(WWT_FIELD_BEGIN);
            if (s) return s;
            st->in_field = 1;
            if (st->depth_owned) buf_clear();  // the comment holds the instruction so far
        }
        buf_append('{');
        if (st->field_depth < 255) ++st->field_depth;
        return ST_OK;
    }
    buf_clear();
    st->in_field = 1;
    st->dispatched = 0;
    lookup_type();
    return ST_OK;
}

static Status field_mark(uint8_t byte)
{
    WwImportState* st = ww.st;
    Status s = ST_OK;
    if (st->gen_open) {
        st->gen_open = 0;
        s = ww_put(TK_END_GENERATED, 0, nullptr, 0);
    }
    if (!s && st->include_count) {
        uint8_t rec[81] = {1};
        uint8_t n = st->include_count;
        for (uint8_t i = 0; i + 1 < n && i < 79; ++i) rec[1 + i] = (uint8_t)st->include_name[i];
        st->include_count = 0;
        st->include_name[0] = 0;
        s = ww_flush();
        if (!s) {
            ww.s->copy_memory(ww.tk->data, rec, sizeof rec);
            ww.tk->length = n;
            if (!st->quiet) s = emit_token(TK_GROUP_GEN, TK_GEN_SUBDOC_END, 81);
        }
    }
    if (!s && st->dde_open) {
        st->dde_open = 0;
        s = ww_put(TK_GROUP_DEF, TK_DEF_DDE_END, nullptr, 2);
    }
    if (!s && st->box_open) {
        st->box_open = 0;
        s = ww_put(TK_GROUP_BOX, TK_BOX_USER, nullptr, 369);
    }
    if (s) return s;
    if (st->field_depth) {
        if (byte == WWT_FIELD_END) {
            --st->field_depth;
            if (st->field_depth) {
                buf_append('}');
            } else {
                // The nested text is put whole, then the part after the last "|" again.
                uint16_t last_bar = 0;
                for (uint16_t i = 0; i < st->instr_len; ++i)
                    if (st->instr[i] == '|') last_bar = (uint16_t)(i + 1);
                bool comment = st->depth_owned != 0;
                if (st->in_field == 2 && !comment) {
                    // A field nested in a dropped result is dropped with it; the outer field's
                    // result goes on being dropped up to its own end.
                    st->nest_separators = 0;
                    buf_clear();
                    return ST_OK;
                }
                if (comment) {
                    s = put_text(st->instr, st->instr_len);
                    if (!s && st->comment_open && (!ww.v1 || st->comment_companion)) {
                        st->comment_open = st->comment_companion = 0;
                        s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
                    }
                    if (!s && (st->nest_separators > 1 || ww.v1) && last_bar && last_bar < st->instr_len)
                        s = put_result(st->instr + last_bar, (uint16_t)(st->instr_len - last_bar));
                } else if (last_bar && last_bar < st->instr_len) {
                    // Other fields with fields in their instruction keep their result as text,
                    // not the instruction.
                    s = put_result(st->instr + last_bar, (uint16_t)(st->instr_len - last_bar));
                }
                st->nest_separators = 0;
                if (s) return s;
                if (comment) {
                    // That was the field's own end.
                    st->depth_owned = 0;
                    st->in_field = 0;
                    st->dispatched = 0;
                    st->object_follows = 0;
                }
                // Otherwise the outer instruction goes on (already dispatched) up to its
                // separator or end; none of it is text.
                buf_clear();
                return ST_OK;
            }
        } else {
            buf_append('|');
            if (st->nest_separators < 255) ++st->nest_separators;
        }
        return ST_OK;
    }
    if (st->in_field) {
        if (st->in_field != 2) {
            st->in_field = 0;
            if (!st->dispatched) s = dispatch_field(byte);
            if (s) return s;
        }
        st->in_field = (st->in_field && (byte == WWT_FIELD_SEPARATOR || st->field_depth)) ? 2 : 0;
        if (!st->in_field) st->dispatched = 0;
        buf_clear();
    }
    if (byte == WWT_FIELD_END && !st->field_depth) st->object_follows = 0;  // only the field's own picture holds it
    if (byte == WWT_FIELD_END && st->comment_companion) {
        st->comment_open = st->comment_companion = 0;
        s = ww_put_byte(TK_GROUP_MISC, TK_MISC_COMMENT, 0, 1);
    }
    return s;
}

Status ww_field_separator() { return field_mark(WWT_FIELD_SEPARATOR); }
Status ww_field_end() { return field_mark(WWT_FIELD_END); }
