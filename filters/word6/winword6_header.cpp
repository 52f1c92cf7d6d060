// winword6_header.cpp - the file header of the WordDocument stream and the document-wide tables:
// piece table, document properties, fonts, style sheet, bin tables and the position tables.
#include <stdlib.h>
#include <string.h>

#include "refusal.h"
#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

static Status allocate_zeroed(void** out, uint32_t size) { return w6_keep(g_w6sv->allocate(out, size ? size : 4)); }
static void release_block(void* p)
{
    if (p) g_w6sv->release(&p);
}

// A table [offset, offset + length) that lies inside the stream.
static bool table_fits(uint32_t offset, uint32_t length)
{
    uint32_t size = w6()->stream_size;
    return length != 0 && offset < size && length <= size - offset;
}

Status load_position_table(uint32_t offset, uint32_t length, uint16_t entry_size, PositionTable* t)
{
    t->count = 0;
    t->entry_size = entry_size;
    t->position_count = t->entry_count = 0;
    t->order = 0;
    if (!table_fits(offset, length) || length < 4) return ST_OK;
    t->offset = offset;
    t->count = (length - 4) / (4u + entry_size);
    return ST_OK;
}

static inline uint32_t le32(const uint8_t* p)
{
    return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
}

// The window of positions from i: as many as it holds, up to the table's last.
uint32_t table_position_read(const PositionTable& t, uint32_t i)
{
    if (i > t.count) return 0xFFFFFFFFu;
    uint32_t n = t.count + 1 - i < W6_TABLE_WINDOW ? t.count + 1 - i : (uint32_t)W6_TABLE_WINDOW;
    uint8_t bytes[4 * W6_TABLE_WINDOW];
    t.position_count = 0;
    Status st = read_stream_range(t.offset + 4 * i, bytes, 4 * n);
    if (st) {
        w6_keep(st);
        return 0xFFFFFFFFu;
    }
    for (uint32_t k = 0; k < n; k++) t.positions[k] = le32(bytes + 4 * k);
    t.position_first = i;
    t.position_count = n;
    return t.positions[0];
}

const uint8_t* table_entry(const PositionTable& t, uint32_t i)
{
    uint32_t size = t.entry_size;
    if (size == 0 || size > W6_ENTRY_WINDOW || i >= t.count) return nullptr;
    if (i - t.entry_first < t.entry_count) return t.entries + (i - t.entry_first) * size;
    uint32_t per = W6_ENTRY_WINDOW / size, n = t.count - i < per ? t.count - i : per;
    t.entry_count = 0;
    Status st = read_stream_range(t.offset + 4 * (t.count + 1) + i * size, t.entries, n * size);
    if (st) {
        w6_keep(st);
        memset(t.entries, 0, size);
        return t.entries;
    }
    t.entry_first = i;
    t.entry_count = n;
    return t.entries;
}

// Halves over [lo, hi) as over the whole table: in a table whose positions never fall the first at
// or past cp is the same whatever the bounds it starts from, so the window narrows them first; a
// table out of order is searched from its whole range, as it always was.
uint32_t table_search(const PositionTable& t, uint32_t cp)
{
    uint32_t lo = 0, hi = t.count;
    if (t.order == 0 && t.count) {
        t.order = 1;
        uint32_t prev = table_position(t, 0);
        for (uint32_t i = 1; i < t.count && t.order == 1; i++) {
            uint32_t v = table_position(t, i);
            if (v < prev) t.order = 2;
            prev = v;
        }
    }
    for (uint32_t pass = 0; pass < 2 && t.order == 1 && t.position_count; pass++) {
        uint32_t f = t.position_first, last = f + t.position_count;
        if (last > t.count) last = t.count;
        if (f >= last) break;
        if (t.positions[0] < cp && f + 1 > lo) lo = f + 1;
        if (t.positions[last - 1 - f] >= cp) {
            if (last - 1 < hi) hi = last - 1;
            break;
        }
        if (lo < last) lo = last;  // every position of the window lies below cp
        if (last >= t.count) break;
        table_position_read(t, last - 1);  // the window after it, for a walk that moves forward
    }
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (table_position(t, mid) < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static void release_table(PositionTable* t)
{
    t->count = 0;
    t->position_count = t->entry_count = 0;
}

// The subdocument table: the positions of the subdocuments in the main text, ended by one at or
// past the main text's end, then one record per subdocument: its name (a length byte and the
// text) and 8 further bytes.
static Status load_subdocuments(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    PositionTable* t = &s->subdocs;
    t->count = 0;
    t->position_count = t->entry_count = 0;
    t->entry_size = 0;
    s->subdoc_index = 0;
    if (!table_fits(h.subdoc_offset, h.subdoc_length) || h.subdoc_length < 8) return ST_OK;
    uint32_t room = h.subdoc_length / 4;
    uint16_t status = s->status;
    seek_document_stream(h.subdoc_offset);
    uint32_t n = 0, previous = 0;
    bool ended = false;
    for (uint32_t i = 0; i < room && s->status == status; i++) {
        uint32_t cp = read_dword();
        if (s->status != status || cp < previous) break;
        previous = cp;
        if (cp >= h.ccp_main) {
            ended = true;
            n = i;
            break;
        }
    }
    s->status = status;
    if (!ended) n = 0;  // without its end the table is not one
    t->offset = h.subdoc_offset;
    t->count = n;
    s->subdoc_names = h.subdoc_offset + 4 * (n + 1);
    s->subdoc_names_end = h.subdoc_offset + h.subdoc_length;
    return ST_OK;
}

// One piece covers the text of a file saved in full.
static Status single_piece(void)
{
    W6State* s = w6();
    Status st = allocate_zeroed((void**)&s->pieces, sizeof(Piece));
    if (st) return st;
    const Word6Header& h = s->header;
    s->pieces[0].start = 0;
    s->pieces[0].end = h.text_end > h.first_text ? (h.text_end - h.first_text) >> s->wide_text : 0;
    s->pieces[0].text_offset = h.first_text;
    s->piece_count = 1;
    s->complex = 0;
    return ST_OK;
}

// The piece table of a fast-saved file: property lists (type 1), then the table (type 2).
static Status read_pieces(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    if (!table_fits(h.complex_offset, h.complex_length)) return single_piece();
    uint32_t end = h.complex_offset + h.complex_length;
    uint32_t lists = 0;
    seek_document_stream(h.complex_offset);
    for (uint8_t type = get_byte(); type == 1 && !s->status && s->pos + 2 <= end; type = get_byte()) {
        skip_input(read_word());
        lists++;
    }
    if (lists && !s->status && !allocate_zeroed((void**)&s->modifier_lists, lists * 4)) {
        seek_document_stream(h.complex_offset);
        for (uint32_t i = 0; i < lists; i++) {
            get_byte();
            s->modifier_lists[i] = s->pos;
            skip_input(read_word());
        }
        s->modifier_count = lists;
    }
    s->status = 0;
    seek_document_stream(h.complex_offset);
    uint8_t type = get_byte();
    while (type == 1 && !s->status && s->pos + 2 <= end) {
        uint16_t n = read_word();
        skip_input(n);
        type = get_byte();
    }
    uint32_t length = type == 2 ? read_dword() : 0;
    if (s->status || type != 2 || length < 16 || length > end - s->pos) {
        s->status = 0;
        return single_piece();  // a damaged complex part: the text as saved in full
    }
    uint32_t n = (length - 4) / 12;
    Status st = allocate_zeroed((void**)&s->pieces, n * sizeof(Piece));
    if (st) return st;
    uint32_t table = s->pos;
    uint32_t prev = read_dword();
    for (uint32_t i = 0; i < n; i++) {
        uint32_t cp = read_dword();
        s->pieces[i].start = prev;
        s->pieces[i].end = cp;
        prev = cp;
    }
    seek_document_stream(table + 4 * (n + 1));
    for (uint32_t i = 0; i < n; i++) {
        s->pieces[i].flags = read_word();
        s->pieces[i].text_offset = read_dword();
        s->pieces[i].modifier = read_word();
    }
    if (s->status) return s->status;
    // Positions must rise: an empty piece is dropped, a piece that runs backwards ends the table.
    uint32_t good = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Piece p = s->pieces[i];
        if (p.end < p.start || (good && p.start < s->pieces[good - 1].end)) break;
        if (p.end > p.start) s->pieces[good++] = p;
    }
    if (good == 0) {
        release_block(s->pieces);
        s->pieces = nullptr;
        return single_piece();
    }
    for (uint32_t i = 0; i < good; i++) {
        Piece& p = s->pieces[i];
        if (p.text_offset & PIECE_FC_COMPRESSED) p.text_offset = (p.text_offset & ~PIECE_FC_COMPRESSED) / 2;
    }
    s->piece_count = good;
    s->complex = 1;
    return ST_OK;
}

static void read_fonts(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    if (!table_fits(h.font_offset, h.font_length)) return;
    seek_document_stream(h.font_offset);
    uint32_t total = read_word();
    if (total > h.font_length) total = h.font_length;
    uint32_t used = 2;
    while (used < total && s->font_count < W6_MAX_FONTS && !s->status) {
        uint8_t u = get_byte();
        used += 1u + u;
        uint8_t entry[256] = {0};
        read_bytes(entry, u);
        FontRecord& f = s->fonts[s->font_count++];
        f.family = entry[0];
        f.charset = u > 3 ? entry[3] : 0;
        uint32_t i = 0;
        for (; i + 1 < W6_FACE && 5 + i < u && entry[5 + i]; i++) f.face[i] = (char)entry[5 + i];
        f.face[i] = 0;
    }
}

// The style sheet: every style built from its base and its own property lists.
static Status read_styles(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    if (!table_fits(h.style_offset, h.style_length)) return ST_OK;
    uint32_t end = h.style_offset + h.style_length;
    seek_document_stream(h.style_offset);
    uint16_t header_size = read_word();
    uint32_t after_header = s->pos + header_size;
    uint16_t count = read_word();
    uint16_t base_size = read_word();
    if (header_size >= 14) {
        skip_input(8);
        s->default_font = read_word();
    }
    if (s->status || after_header > end) return s->status;
    if (count > h.style_length / 2) count = (uint16_t)(h.style_length / 2);
    Status st = allocate_zeroed((void**)&s->styles, (uint32_t)(count ? count : 1) * sizeof(StyleRecord));
    if (st) return st;
    s->style_count = count;
    uint32_t at = after_header;
    for (uint16_t i = 0; i < count && !s->status && at + 2 <= end; i++) {
        seek_document_stream(at);
        uint16_t length = read_word();
        uint32_t next = at + 2 + length;
        at = next;
        if (length == 0 || next > end) continue;
        StyleRecord& r = s->styles[i];
        uint32_t start = s->pos;
        r.builtin = (uint16_t)(read_word() & 0x0FFF);
        uint16_t kind_base = read_word();
        uint16_t parts = read_word() & 0x0F;
        skip_input(base_size > 6 ? base_size - 6u : 0u);
        uint8_t d = get_byte();
        uint32_t k = 0;
        for (uint32_t j = 0; j <= d && !s->status; j++) {
            uint8_t ch = get_byte();
            if (ch == ',' || k >= 20) ch = 0;
            if (k < 20 && (k == 0 || r.name[k - 1])) r.name[k++] = (char)ch;
        }
        r.name[20] = 0;
        if ((s->pos - start) & 1) skip_input(1);
        r.used = 1;
        r.paragraph = (kind_base & 0x0F) == 1;
        r.base = (uint16_t)(kind_base >> 4);
        const StyleRecord* base = r.base < i && s->styles[r.base].used ? &s->styles[r.base] : nullptr;
        if (base) {
            r.chars = base->chars;
            r.para = base->para;
        } else {
            default_chars(&r.chars);
            default_para(&r.para);
        }
        r.para.style = i;
        if (r.paragraph && parts >= 2) {
            uint16_t e = read_word();
            uint32_t list = s->pos;
            if (e >= 2 && list + e <= next) apply_list_at(list + 2, e - 2u, APPLY_PARA | APPLY_STYLE, &r.chars, &r.para, nullptr, nullptr);
            seek_document_stream(list + e + (e & 1));
        }
        if (parts >= 1 && s->pos + 2 <= next) {
            uint16_t e = read_word();
            uint32_t list = s->pos;
            if (list + e <= next) apply_list_at(list, e, APPLY_CHARS | APPLY_STYLE, &r.chars, &r.para, nullptr, nullptr);
        }
        r.para.style = i;
        r.chars.style = 0;
        s->status = 0;  // a damaged style leaves the rest of the sheet readable
    }
    return put_style_definitions();
}

// A bin table: the page numbers, completed with consecutive pages up to the header's count. The
// numbers are read from the file as the walk needs them (property_page_number).
static Status read_bin_table(uint32_t offset, uint32_t length, uint16_t header_pages, PropertyPageCache* c)
{
    W6State* s = w6();
    c->loaded[0] = c->loaded[1] = -1;
    c->fast_ok = 0;
    c->number_count = 0;
    for (PageBounds& b : c->bounds) b.index = 0xFFFFFFFFu;
    if (!table_fits(offset, length) || length < 4) return ST_OK;
    uint32_t count = (length - 4) / 6;
    uint32_t total = header_pages > count ? header_pages : count;
    uint32_t max_pages = s->stream_size / W6_PAGE;
    if (total > max_pages) total = max_pages;
    if (count > total) count = total;
    c->numbers_offset = offset + (count + 1) * 4;
    c->listed = count;
    c->count = total;
    return ST_OK;
}

static int compare_offsets(const void* a, const void* b)
{
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Wide text (two bytes a character) under the property lookup, which takes one stream byte a
// character: each piece is cut where a character or paragraph run starts or ends, and a part of
// n characters whose text lies at [r, r + 2n) is told to that lookup as [r + n, r + 2n), inside
// both its runs and ending where they end. piece_text_offset() finds the text at r again.
static Status split_wide_pieces(void)
{
    W6State* s = w6();
    uint32_t room = 2;
    PropertyPageCache* caches[2] = {&s->char_pages, &s->para_pages};
    for (PropertyPageCache* c : caches) room += c->count * 102;
    uint32_t* cuts = nullptr;
    Status st = allocate_zeroed((void**)&cuts, room * 4);
    if (st) return st;
    uint32_t n = 0;
    uint16_t status = s->status;
    for (PropertyPageCache* c : caches) {
        for (uint32_t i = 0; i < c->count; i++) {
            uint32_t base = (uint32_t)property_page_number(c, i) * W6_PAGE;
            if (base > s->stream_size || s->stream_size - base < W6_PAGE) continue;
            seek_document_stream(base + W6_PAGE - 1);
            uint32_t runs = get_byte();
            if (runs > 101) runs = 0;
            seek_document_stream(base);
            for (uint32_t r = 0; r <= runs && !s->status && n < room; r++) cuts[n++] = read_dword();
            s->status = status;
        }
    }
    qsort(cuts, n, 4, compare_offsets);
    // The parts: every piece once, and once more for each cut inside it.
    uint32_t parts = 0;
    for (int pass = 0; pass < 2 && !st; pass++) {
        Piece* out = nullptr;
        if (pass == 1) {
            st = allocate_zeroed((void**)&out, parts * sizeof(Piece));
            if (st) break;
        }
        uint32_t k = 0;
        for (uint32_t i = 0; i < s->piece_count; i++) {
            const Piece p = s->pieces[i];
            uint32_t r = p.text_offset, length = p.end - p.start;
            uint32_t cp = p.start;
            if (r >= s->stream_size || length > (s->stream_size - r) / 2) {
                // Text past the stream: told past it, so that the walk leaves the piece out.
                if (out) {
                    out[k] = p;
                    out[k].text_offset = s->stream_size;
                }
                k++;
                continue;
            }
            uint32_t lo = 0, hi = n;  // the first cut past the piece's start
            while (lo < hi) {
                uint32_t mid = lo + (hi - lo) / 2;
                if (cuts[mid] <= r) lo = mid + 1;
                else hi = mid;
            }
            uint32_t j = lo;
            for (;;) {
                uint32_t next = p.end;
                while (j < n && cuts[j] < r + 2 * length) {
                    uint32_t c = cuts[j++];
                    if (c > r + 2 * (cp - p.start) && ((c - r) & 1) == 0) {
                        next = p.start + (c - r) / 2;
                        break;
                    }
                }
                if (out) {
                    Piece& q = out[k];
                    q = p;
                    q.start = cp;
                    q.end = next;
                    uint32_t real = r + 2 * (cp - p.start);
                    q.text_offset = real + (next - cp);
                }
                k++;
                if (next >= p.end) break;
                cp = next;
            }
        }
        if (pass == 0) {
            parts = k;
        } else {
            release_block(s->pieces);
            s->pieces = out;
            s->piece_count = k;
        }
    }
    release_block(cuts);
    return st;
}

// One summary text: a length byte and its bytes; characters above 0x7F (and double-byte pairs)
// are kept as 0xC0, number, set, 0xC0. The text is cut to its field.
static void summary_text(char* field, uint32_t size, uint32_t* left)
{
    W6State* s = w6();
    if (*left == 0) return;
    uint32_t n = get_byte();
    (*left)--;
    if (n > *left) n = *left;
    *left -= n;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t code = get_byte();
        if (s->dbcs && i + 1 < n && code >= 0x81) {
            code = (uint16_t)(code << 8 | get_byte());
            i++;
        }
        if (code < 0x80) {
            if (k + 1 < size) field[k++] = (char)code;
            continue;
        }
        uint16_t v = g_w6sv->map_char_in(g_w6cc, code);
        if (k + 5 > size) continue;
        field[k++] = (char)0xC0;
        field[k++] = (char)(v & 0xFF);
        field[k++] = (char)(v >> 8);
        field[k++] = (char)0xC0;
    }
    field[k] = 0;
}

// The document summary from the associated strings: after the template's name, the title,
// subject, keywords, comments and author.
static Status read_summary(void)
{
    W6State* s = w6();
    const Word6Header& h = s->header;
    if (!table_fits(h.strings_offset, h.strings_length) || h.strings_length < 4) return ST_OK;
    uint16_t status = s->status;
    seek_document_stream(h.strings_offset);
    skip_input(3);  // the count and the first, empty, string
    uint32_t left = h.strings_length - 3u;
    uint32_t n = get_byte();
    left--;
    if (n > left) n = left;
    skip_input(n);
    left -= n;
    if (left == 0 || s->status != status) {
        s->status = status;
        return ST_OK;
    }
    SummaryRecord* r = (SummaryRecord*)g_w6cc->token->data;
    summary_text(r->title, sizeof r->title, &left);
    summary_text(r->subject, sizeof r->subject, &left);
    summary_text(r->keywords, sizeof r->keywords, &left);
    summary_text(r->abstract, sizeof r->abstract, &left);
    summary_text(r->author, sizeof r->author, &left);
    bool ok = s->status == status;
    s->status = status;
    if (!ok) {
        g_w6sv->clear_memory(r, sizeof *r);
        return ST_OK;
    }
    return emit_token(TK_GROUP_DOC, TK_DOC_SUMMARY, sizeof(SummaryRecord));
}

// The flag of two bytes a character is believed only where the text bears it out: a byte below
// 0x100 has a zero high byte, a double-byte code a lead byte of 0x81 or more, while 8-bit text
// read so shows its letters as high bytes.
static bool looks_wide(uint32_t offset, uint32_t chars)
{
    W6State* s = w6();
    uint32_t n = chars < 64 ? chars : 64, seen = 0, odd = 0;
    uint16_t status = s->status;
    for (uint32_t i = 0; i < n && offset < s->stream_size && s->stream_size - offset > 2 * i + 1; i++) {
        uint8_t high = text_byte(offset + 2 * i + 1);
        if (s->status != status) break;
        seen++;
        if (high >= 0x01 && high <= 0x80) odd++;
    }
    s->status = status;
    return odd * 4 <= seen;
}

Status check_header(void)
{
    W6State* s = w6();
    seek_document_stream(0);
    read_bytes(&s->header, sizeof s->header);
    if (s->status) return s->status;
    Word6Header& h = s->header;
    // Word 6 saves 101 (its Macintosh edition 103) and Word 95 104; 105 reads as 104 does. Some
    // Word 95 editions write another ident: the version says what they are.
    bool ok = ((h.ident == W6_IDENT || h.ident == W95_IDENT_ALT) && h.version >= 101 && h.version <= 105) ||
              (h.ident == W2_IDENT_A && h.version == 45) || (h.ident == W2_IDENT_B && h.version == 46);
    if (!ok) {
        const char* why = "not a Word 6/95 document (an unknown ident or version)";
        if (h.ident == W97_IDENT || ((h.ident == W6_IDENT || h.ident == W95_IDENT_ALT) && h.version > 105))
            why = "a Word 97 or later document: winword6_import reads Word 6/95";
        return refuse(g_w6cc, ST_BAD_FORMAT, why);
    }
    if (h.flags & W6_FLAG_ENCRYPTED) return refuse(g_w6cc, ST_PROTECTED, "the document is encrypted");
    if (h.first_text > s->stream_size) return refuse(g_w6cc, ST_BAD_FORMAT, "its text starts past the end of its stream");
    bool wide = h.version >= 101 && (h.flags & W6_FLAG_EXT_CHAR) != 0;
    uint32_t endnotes = (uint32_t)(h.misc_72[0] | h.misc_72[1] << 8 | h.misc_72[2] << 16 | (uint32_t)h.misc_72[3] << 24);
    uint64_t chars = (uint64_t)h.ccp_main + h.ccp_footnote + h.ccp_header + h.ccp_macro + h.ccp_annotation + endnotes;
    Status st;
    if (h.flags & W6_FLAG_COMPLEX) {
        st = read_pieces();
        h.text_end = h.first_text + h.ccp_main + h.ccp_footnote + h.ccp_header + h.ccp_macro + h.ccp_annotation;
        s->wide_text = wide && s->complex && looks_wide(s->pieces[0].text_offset, s->pieces[0].end - s->pieces[0].start);
        if (!st && wide && !s->complex) {
            // A damaged piece table: the one piece of the text saved in full, in its own width.
            s->wide_text = looks_wide(h.first_text, (uint32_t)(chars < 64 ? chars : 64));
            s->pieces[0].end >>= s->wide_text;
        }
    } else {
        if (h.text_end > s->stream_size || h.text_end < h.first_text) h.text_end = s->stream_size;
        // Saved in full, wide text fills twice the bytes its characters count.
        s->wide_text = wide && h.text_end - h.first_text + 2 >= 2 * chars &&
                       looks_wide(h.first_text, (uint32_t)(chars < 64 ? chars : 64));
        st = single_piece();
    }
    if (st) return st;
    if (!s->complex) {
        // The counts cannot exceed the text that is there.
        uint32_t text = (h.text_end - h.first_text) >> s->wide_text;
        if (h.ccp_main > text) h.ccp_main = text;
    }
    st = emit_token(TK_GROUP_DOC, TK_DOC_START, 0);
    if (st) return w6_keep(st);

    if (table_fits(h.dop_offset, h.dop_length)) {
        seek_document_stream(h.dop_offset);
        read_bytes(s->dop, h.dop_length < sizeof s->dop ? h.dop_length : (uint32_t)sizeof s->dop);
        s->status = 0;
    }
    read_fonts();
    s->status = 0;
    st = read_styles();
    if (st) return st;
    s->status = 0;
    st = read_bin_table(h.para_bin_offset, h.para_bin_length, h.para_bin_pages, &s->para_pages);
    if (!st) st = read_bin_table(h.char_bin_offset, h.char_bin_length, h.char_bin_pages, &s->char_pages);
    if (!st && s->wide_text) st = split_wide_pieces();
    if (!st) st = load_position_table(h.section_offset, h.section_length, sizeof(SectionDescriptor), &s->sections);
    if (!st) st = load_position_table(h.footnote_ref_offset, h.footnote_ref_length, 2, &s->footnote_refs);
    if (!st) st = load_position_table(h.footnote_text_offset, h.footnote_text_length, 0, &s->footnote_texts);
    if (!st) st = load_position_table(h.endnote_ref_offset, h.endnote_ref_length, 2, &s->endnote_refs);
    if (!st) st = load_position_table(h.endnote_text_offset, h.endnote_text_length, 0, &s->endnote_texts);
    if (!st) st = load_position_table(h.annotation_text_offset, h.annotation_text_length, 0, &s->annotation_texts);
    if (!st && s->annotation_texts.count > 1) {
        // The reference entries' size follows from the number of annotation stories.
        uint32_t n = s->annotation_texts.count - 1;
        uint32_t per = h.annotation_ref_length >= 4 ? (h.annotation_ref_length - 4) / n : 0;
        uint16_t entry = per > 4 && per - 4 < 64 ? (uint16_t)(per - 4) : (uint16_t)0;
        st = load_position_table(h.annotation_ref_offset, h.annotation_ref_length, entry, &s->annotation_refs);
    }
    if (!st) st = load_position_table(h.header_story_offset, h.header_story_length, 0, &s->header_stories);
    if (!st) st = load_position_table(h.field_main_offset, h.field_main_length, 2, &s->fields_main);
    if (!st) st = load_position_table(h.field_footnote_offset, h.field_footnote_length, 2, &s->fields_footnotes);
    if (!st) st = load_position_table(h.field_header_offset, h.field_header_length, 2, &s->fields_headers);
    if (!st) st = load_position_table(h.field_annotation_offset, h.field_annotation_length, 2, &s->fields_annotations);
    if (!st && h.bookmark_start_length > h.bookmark_end_length) {
        // Two bytes per bookmark in the start table beyond the positions both tables hold.
        uint32_t n = (h.bookmark_start_length - h.bookmark_end_length) / 2;
        if (h.bookmark_start_length == 4 * (n + 1) + 2 * n) {
            st = load_position_table(h.bookmark_start_offset, h.bookmark_start_length, 2, &s->bookmark_starts);
            if (!st) st = load_position_table(h.bookmark_end_offset, h.bookmark_end_length, 0, &s->bookmark_ends);
            if (!st && s->bookmark_ends.count > n) s->bookmark_ends.count = n;
            if (!st && s->bookmark_ends.count != s->bookmark_starts.count) s->bookmark_starts.count = s->bookmark_ends.count = 0;
        }
        s->status = 0;
    }
    if (!st) st = index_bookmarks();
    if (!st) st = load_subdocuments();
    if (!st) {
        // The summary of a Far-East document is in its double-byte code page.
        uint16_t far_east = language_code_page(h.language);
        uint8_t dbcs = s->dbcs;
        if (far_east && !dbcs) {
            g_w6sv->set_code_page(g_w6cc, (int16_t)far_east, SIDE_IMPORT);
            s->dbcs = 1;
        }
        st = read_summary();
        if (far_east && !dbcs) {
            g_w6sv->set_code_page(g_w6cc, -1, SIDE_IMPORT);
            s->dbcs = 0;
        }
    }
    if (st) return st;
    s->status = 0;
    // The header story table begins with the separator stories present: separator,
    // continuation separator and continuation notice of the footnotes, then of the endnotes.
    uint8_t separators = s->dop[1] & 0x3F;
    s->header_story_next = 0;
    for (uint8_t bit = 1; bit < 0x40; bit = (uint8_t)(bit << 1))
        if (separators & bit) s->header_story_next++;
    return ST_OK;
}

void release_tables(void)
{
    W6State* s = w6();
    release_block(s->unit_first);
    release_block(s->unit_offset);
    s->unit_first = s->unit_offset = nullptr;
    s->extent_count = 0;
    release_block(s->pieces);
    s->pieces = nullptr;
    release_block(s->modifier_lists);
    s->modifier_lists = nullptr;
    release_block(s->styles);
    s->styles = nullptr;
    PropertyPageCache* caches[2] = {&s->char_pages, &s->para_pages};
    for (PropertyPageCache* c : caches) {
        release_block(c->sorted);
        c->sorted = nullptr;
        for (uint32_t k = 0; k < 2; k++) {
            release_block(c->block[k]);
            c->block[k] = nullptr;
            c->block_length[k] = 0;
        }
        c->sorted_count = 0;
        c->count = 0;
    }
    PositionTable* tables[] = {&s->sections, &s->footnote_refs, &s->footnote_texts, &s->endnote_refs,
                               &s->endnote_texts, &s->annotation_refs, &s->annotation_texts,
                               &s->header_stories, &s->fields_main, &s->fields_footnotes, &s->fields_headers,
                               &s->fields_annotations, &s->bookmark_starts, &s->bookmark_ends, &s->subdocs};
    for (PositionTable* t : tables) release_table(t);
    release_block(s->bookmark_name_at);
    release_block(s->bookmark_end_start);
    s->bookmark_name_at = s->bookmark_end_start = nullptr;
    release_block(s->story_saved);
    s->story_saved = nullptr;
}
