// amipro_import_body.cpp - Ami Pro import: the body text with its paragraph styles, escapes,
// attribute codes and colon codes, for the main body and for note, header, frame and cell texts.
#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "amipro_import.h"
#include "loss_report.h"
#include "token_records.h"

enum : uint16_t { SKIP_MAX = 8192 };

// Reads to the '>' that closes the code being read, over nested codes, within SKIP_MAX bytes.
static void skip_to_close(void)
{
    int depth = 1;
    for (uint16_t i = 0; i < SKIP_MAX && ami_ok(); ++i) {
        uint8_t b = ami_get();
        if (b == '<') ++depth;
        else if (b == '>' && --depth == 0) return;
    }
}

// The count of bytes at the start of p[0..m) other than stop, '>', CR and LF: sixteen at a time where
// the processor has the vector compares.
static uint16_t field_span(const uint8_t* p, uint16_t m, uint8_t stop)
{
    uint16_t j = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi8((char)stop), gt = _mm_set1_epi8('>'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r');
    for (; j + 16 <= m; j = (uint16_t)(j + 16)) {
        __m128i x = _mm_loadu_si128((const __m128i*)(p + j));
        unsigned mask = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, s), _mm_cmpeq_epi8(x, gt)),
                                                                 _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr))));
        if (mask) return (uint16_t)(j + __builtin_ctz(mask));
    }
#endif
    while (j < m && p[j] != stop && p[j] != '>' && p[j] != '\n' && p[j] != '\r') ++j;
    return j;
}

// Reads up to `stop` or '>' (left in the input), at most max bytes kept. The bytes already in the
// read block are scanned there; a refill goes through ami_get.
static uint16_t read_field(char* out, uint16_t max, char stop)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < SKIP_MAX && ami_ok();) {
        const uint8_t* p;
        uint16_t avail = br_peek(&ami_in, &p);
        if (avail) {
            uint16_t m = avail < (uint16_t)(SKIP_MAX - i) ? avail : (uint16_t)(SKIP_MAX - i);
            ami_in.phantom = false;
            for (uint16_t j = 0; j < m;) {
                uint16_t k = field_span(p + j, (uint16_t)(m - j), (uint8_t)stop);
                uint16_t room = (uint16_t)(max - n), kept = k < room ? k : room;
                memcpy(out + n, p + j, kept);
                n = (uint16_t)(n + kept);
                j = (uint16_t)(j + k);
                if (j == m) break;
                uint8_t b = p[j];
                if (b == '\r' && b != (uint8_t)stop) {
                    ++j;
                    continue;
                }
                br_take(&ami_in, (uint16_t)(b == (uint8_t)stop ? j + 1 : j));  // stop, '>' or a line end
                out[n] = 0;
                return n;
            }
            br_take(&ami_in, m);
            i = (uint16_t)(i + m);
            continue;
        }
        ++i;
        uint8_t b = ami_get();
        if (!ami_ok()) break;
        if (b == (uint8_t)stop) break;
        if (b == '>' || b == '\n') {
            ami_unget();
            break;
        }
        if (b != '\r' && n < max) out[n++] = (char)b;
    }
    out[n] = 0;
    return n;
}

// ---- characters -----------------------------------------------------------------------------------

static bool lead_byte(uint16_t page, uint8_t b)
{
    switch (page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 934: return b > 0xA0 && b != 0xFF;
    case 936: return b >= 0x80;
    case 938: return b > 0x80 && b != 0xFF;
    default: return false;
    }
}

static void ext_char(uint8_t number, uint8_t set)
{
    ami_flush_text();
    ami_data()[0] = number;
    ami_data()[1] = set;
    ami_emit(TK_EXT_CHAR, 0, 0);
}

// A character of the document's code page: plain text when it maps into character set 0.
static void emit_code(uint16_t code)
{
    uint16_t mapped = ami.sv->map_char_in(ami.cc, code);
    if (mapped < 256 && code >= ' ' && code < 0x80) ami_append((uint8_t)code);
    else if (mapped < 256 && mapped >= ' ' && mapped < 0x7F) ami_append((uint8_t)mapped);
    else if (mapped >= 256) ext_char(ext_char_number(mapped), ext_char_set(mapped));
    else report_loss(ami.cc, ST_LEFT_OUT, 1, "control characters in the text");  // never inside a run
}

static void emit_char(uint8_t b)
{
    uint16_t code = b;
    if (b == '-') {  // the ordinary, breakable hyphen
        ami_flush_text();
        ami_emit(TK_HYPHEN, 0, 0);
        return;
    }
    if (lead_byte(ami.st->code_page, b)) {
        uint8_t trail = ami_get();
        if (!ami_ok()) return;
        code = (uint16_t)(b << 8 | trail);
    }
    emit_code(code);
}

// ---- styles -----------------------------------------------------------------------------------------

// The engine's resolve_font for a descriptor holding a face name, or what it gave for the same face
// lately (true). A blank face (its answer depends on more than the name) always goes to the engine.
static bool resolve_face(FontDescriptor* f)
{
    AmiImportState* st = ami.st;
    static_assert(sizeof f->output_name == sizeof st->resolved[0].output, "output name");
    const char* name = f->face_name;
    while (*name == ' ') name++;
    if (!*name || strnlen(f->face_name, AMI_FACE_NAME_MAX + 1) > AMI_FACE_NAME_MAX) {
        ami.sv->resolve_font(f);
        return false;
    }
    for (const AmiResolvedFace& r : st->resolved) {
        if (!r.face[0] || strcmp(r.face, f->face_name)) continue;
        f->family = r.family;
        memcpy(f->output_name, r.output, strnlen(r.output, sizeof f->output_name - 1) + 1);
        return true;
    }
    ami.sv->resolve_font(f);
    AmiResolvedFace& r = st->resolved[st->resolved_next];
    st->resolved_next = (uint8_t)((st->resolved_next + 1) % 2);
    memcpy(r.face, f->face_name, AMI_FACE_NAME_MAX + 1);
    r.family = f->family;
    memcpy(r.output, f->output_name, sizeof r.output);
    return false;
}

void ami_emit_font(const char* face, int32_t size)
{
    AmiImportState* st = ami.st;
    if (size <= 0) size = st->size;
    if (size > 32000) size = 32000;  // 1600 points
    // The first bytes are compared before the names: a document's fonts mostly differ there.
    if (size == st->size && face[0] == st->face[0] && !strcmp(face, st->face)) return;
    ami_flush_text();
    // Every byte written here lies in the font record, which its token's clear covers.
    FontDescriptor* f = (FontDescriptor*)ami.tk->data;
    // The entry sent last holds the face and size in force, which differ from these.
    AmiSentFont* sent = nullptr;
    for (uint8_t i = 0; i < 2; ++i) {
        AmiSentFont& e = st->sent_fonts[i];
        if (i + 1 != st->sent_current && e.valid && e.size == size && e.face[0] == face[0] && !strcmp(e.face, face))
            sent = &e;
    }
    if (sent) {  // the record as the lines below make it (on the cleared data), with the face known
        const size_t from = offsetof(FontDescriptor, point_size), to = offsetof(FontDescriptor, flags) + 1;
        memcpy((uint8_t*)f + from, (const uint8_t*)&sent->record + from, to - from);
        ami_emit(TK_GROUP_FONT, TK_FONT_CHANGE, 300);
        memcpy(st->face, sent->face, AMI_FACE_NAME_MAX);
        st->size = size;
        st->sent_current = (uint8_t)(sent - st->sent_fonts + 1);
        return;
    }
    st->sent_current = 0;
    strncpy(f->face_name, face, AMI_FACE_NAME_MAX);
    f->point_size = (uint16_t)((size / 2) * 5);
    f->flags = FONT_FACE_VALID;
    if (resolve_face(f) && strlen(face) <= AMI_FACE_NAME_MAX) {
        AmiSentFont& e = st->sent_fonts[st->sent_next];
        st->sent_next = (uint8_t)((st->sent_next + 1) % 2);
        e.valid = 1;
        e.size = size;
        memset(e.face, 0, sizeof e.face);
        strcpy(e.face, face);
        memcpy(&e.record, f, sizeof *f);
        st->sent_current = (uint8_t)(&e - st->sent_fonts + 1);
    }
    ami_emit(TK_GROUP_FONT, TK_FONT_CHANGE, 300);
    strncpy(st->face, face, AMI_FACE_NAME_MAX);
    st->size = size;
}

static void emit_colour(int32_t colour)
{
    if (colour == ami.st->colour) return;
    ami_flush_text();  // the text so far goes out before the token data is reused
    ami.st->colour = colour;
    uint8_t* d = ami_record(4);
    d[0] = (uint8_t)colour;
    d[1] = (uint8_t)(colour >> 8);
    d[2] = (uint8_t)(colour >> 16);
    d[3] = 100;
    ami_emit(TK_GROUP_FONT, TK_FONT_COLOR, 0);
}

static void set_attr(uint8_t attr, bool on)
{
    if (attr >= ATTR_COUNT || (ami.st->attrs[attr] != 0) == on) return;
    ami_flush_text();
    ami.st->attrs[attr] = on ? 1 : 0;
    ami_emit_byte(on ? TK_ATTR_ON : TK_ATTR_OFF, 0, attr);
}

static void set_alignment(uint8_t mode)
{
    ami_flush_text();
    ami_emit_byte(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, mode);
}

static void set_spacing(uint16_t spacing)
{
    if (spacing == ami.st->spacing) return;
    ami_flush_text();
    ami.st->spacing = spacing;
    ami_set16(0, spacing);
    ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING, 0);
}

static void indent_to(int32_t twips, bool both_sides)
{
    IndentData* d = (IndentData*)ami_data();
    d->flags = both_sides ? INDENT_BOTH_MARGINS : 0;
    d->current = (int16_t)ami.st->margin_left;
    d->indent = (int16_t)(ami.st->margin_left + ami_twips_to_units(twips > 14400 ? 14400 : twips));
    ami_emit(TK_INDENT, 0, 0);
}

// Indents without a bullet: an indent for all lines, a margin release for a hanging first line, or
// tabs (one per `step` units) for a first line indented further.
static void plain_indents(int32_t all, int32_t first, int32_t rest, bool both, uint8_t tab_kind, int32_t step)
{
    if (all < 0) all = 0;
    if (all > 0 || rest > 0) {
        indent_to(all + (rest > 0 ? rest : 0), both);
        if (all == 0 && first < rest) ami_emit_byte(TK_TAB, 0, TAB_MARGIN_RELEASE);
    }
    if (first > rest)
        for (int32_t i = 0; i < (ami_twips_to_units(first) - ami_twips_to_units(rest)) / step && i < 16; ++i)
            ami_emit_byte(TK_TAB, 0, tab_kind);
}

// A style's indents: all lines, the first line and the other lines (twips); a bullet or number
// between two indents at the paragraph start.
static void paragraph_indents(const AmiStyle* s)
{
    AmiImportState* st = ami.st;
    int32_t all = s->indent[0] < 0 ? 0 : s->indent[0], first = s->indent[1], rest = s->indent[2];
    bool both = (s->align & AMI_ALIGN_BOTH_SIDES) != 0;
    if (s->bullet >= 0) {
        int32_t level = s->outline;
        if (s->bullet >= AMI_BULLET_NUMBERED) {
            if (level < 1) level = 1;
            if (ami_numbering_update(s)) ami_emit_numbering();
        }
        if (all > 0) indent_to(all, both);
        if (level < 1) {
            if (s->bullet == 16) {
                ami_append('+');
                ami_flush_text();
            } else {
                ami_data()[0] = s->bullet == 21 ? 1 : 0;
                ami_data()[1] = s->bullet == 21 ? 5 : 4;
                ami_emit(TK_EXT_CHAR, 0, 0);
            }
        } else {
            ami_emit_byte(TK_GROUP_DISP, TK_DISP_PARANUM, (uint8_t)(((level - 1) > 7 ? 7 : level - 1) | 0x80));
        }
        indent_to(all + (rest > 0 ? rest : 360), both);
        return;
    }
    if ((s->align & 0xE0) == 0xE0) return;
    plain_indents(all, first, rest, both, TAB_LEFT, 600);
    (void)st;
}

// The style's attributes ("[fnt]" flags) switched on and off against those of the style before.
static void style_attributes(const AmiStyle* s)
{
    AmiImportState* st = ami.st;
    uint8_t want[ATTR_COUNT] = {0};
    for (const AmiStyleAttr& a : AMI_STYLE_ATTRS)
        if (s->attrs & a.flag) want[a.attr] = 1;
    bool words = (s->attrs & 0x00C) == 0x008;  // word underline alone
    for (uint8_t a = 0; a < ATTR_COUNT; ++a) {
        if (st->style_attrs[a] != want[a]) {
            if (a == ATTR_UNDERLINE && (want[a] ? words : st->style_words)) {
                ami_flush_text();
                ami_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, want[a] ? 0 : 3);
            }
            set_attr(a, want[a] != 0);
        }
        st->style_attrs[a] = want[a];
    }
    st->style_words = want[ATTR_UNDERLINE] && words;
    st->style_attrs_known = 1;
    st->style_attrs_word = s->attrs;
}

static void apply_style(const AmiStyle* s)
{
    AmiImportState* st = ami.st;
    ami_flush_text();
    if (s->breaks & (0x001 | 0x002 | 0x080 | 0x100)) st->page_break_pending = 1;
    if (!(s->breaks & 0x004) && !st->block_protect) {
        ami_emit_byte(TK_BLOCK_PROTECT, 0, 0);
        st->block_protect = 1;
    }
    if (s->above || s->below) {
        ami_set16(0, (uint16_t)ami_twips_to_units(s->above));
        ami_set16(2, (uint16_t)ami_twips_to_units(s->below));
        ami_emit(TK_GROUP_MARK, TK_MARK_PARA_SPACING, 0);
    }
    if ((s->align ^ st->align) & AMI_ALIGN_HYPHENATE)
        ami_emit((s->align & AMI_ALIGN_HYPHENATE) ? TK_HYPHENATION_ON : TK_HYPHENATION_OFF, 0, 0);
    if ((s->align ^ st->align) & 0x0F) {
        uint8_t mode = (s->align & AMI_ALIGN_RIGHT) ? JUSTIFY_RIGHT : (s->align & AMI_ALIGN_CENTRE) ? JUSTIFY_CENTER
                       : (s->align & AMI_ALIGN_JUSTIFY) ? JUSTIFY_FULL : JUSTIFY_LEFT;
        set_alignment(mode);
    }
    st->align = s->align;
    uint8_t type = (uint8_t)(s->spacing_type & 0x0F);
    set_spacing(type == 0x02 ? (uint16_t)SPACING_ONE_AND_HALF : type == 0x04 ? (uint16_t)SPACING_DOUBLE
                : type == 0x08 ? (uint16_t)((s->spacing_value / 15) * 16) : (uint16_t)SPACING_SINGLE);
    if (s->face[0]) ami_emit_font(s->face, s->size);
    emit_colour(s->colour);
    // The style attributes last applied came from the same flags: every one is as this style wants.
    // Attributes applied last from the same flags are each as this style wants them already.
    if (!st->style_attrs_known || st->style_attrs_word != s->attrs) style_attributes(s);
    if (s->percent > 0 && s->percent != st->percent) {
        st->percent = s->percent;
        SpacingRecord* r = (SpacingRecord*)ami_data();
        r->word_spacing = r->letter_spacing = (uint16_t)(s->percent > 999 ? 999 : s->percent);
        ami_emit(TK_GROUP_SET, TK_SET_SPACING, 0);
    }
    if (s->rule_flags & 0x01) {
        st->border_pending = 1;
        st->border_byte = (uint8_t)s->rule_flags;
        st->border_width = (uint16_t)ami_twips_to_units(s->rule_width < 0 ? 0 : s->rule_width > 14400 ? 14400 : s->rule_width);
    }
    if (!(st->mode & AMM_IN_NOTE)) paragraph_indents(s);
}

static const AmiStyle* find_style(const char* name)
{
    for (uint32_t i = 0; i < ami.st->style_count; ++i)
        if (!strcmp(ami.st->styles[i].name, name)) return &ami.st->styles[i];
    return nullptr;
}

void ami_apply_style_named(const char* name)
{
    const AmiStyle* s = find_style(name);
    if (s) apply_style(s);
}

// ---- paragraphs ---------------------------------------------------------------------------------------

// After a page break the blank lines are not paragraphs of their own.
static void skip_blank_lines(void)
{
    for (uint16_t i = 0; i < SKIP_MAX && ami_ok(); ++i) {
        uint8_t b = ami_get();
        if (!ami_ok()) break;
        if (b != '\r' && b != '\n') {
            ami_unget();
            break;
        }
    }
    if (ami.st->status == ST_END_OF_INPUT) ami.st->status = ST_OK;
    ami.st->crlf_run = 0;
}

static void paragraph_end(void)
{
    AmiImportState* st = ami.st;
    ami_flush_text();
    if (st->block_protect) {
        ami_emit_byte(TK_BLOCK_PROTECT, 0, BLOCK_PROTECT_END);
        st->block_protect = 0;
    }
    if (st->toc_level) {
        ami_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, (uint8_t)(st->toc_level - 1));
        st->toc_level = 0;
    }
    uint8_t next = ami_get();
    bool closing = ami_ok() && next == '>';
    if (ami_ok()) ami_unget();
    if (!closing) {
        bool page = st->page_break_pending != 0;
        ami_emit(page ? TK_HARD_PAGE : TK_HARD_RETURN, 0, 0);
        st->page_break_pending = 0;
        if (page) {
            set_attr(ATTR_REDLINE, false);  // revision marks end at the page
            skip_blank_lines();
        }
        if (st->border_pending) {  // the rule below the paragraph, on its own line
            for (int i = 0; i < 2; ++i) {
                BoxRecord* r = (BoxRecord*)ami_data();
                r->align = st->border_byte;
                r->width = st->border_width;
                r->height = 16;
                r->scale_x = r->scale_y = 100;
                ami_emit(TK_GROUP_BOX, TK_BOX_HLINE, 370);
            }
            ami_emit(TK_HARD_RETURN, 0, 0);
        }
    }
    st->border_pending = 0;
    st->para_start = 1;
}

// '@' at a paragraph start: the style name up to the next '@'.
static void paragraph_style(void)
{
    AmiImportState* st = ami.st;
    char name[AMI_STYLE_NAME_MAX + 1];
    uint16_t n = read_field(name, AMI_STYLE_NAME_MAX, '@');
    if (n == 0) {  // "@@" is a literal '@'
        ami_append('@');
        return;
    }
    while (n && name[n - 1] == ' ') name[--n] = 0;
    if (st->mode & (AMM_IN_HF | AMM_IN_NOTE)) return;
    ami_apply_style_named(name);
    for (uint8_t i = 0; i < 3; ++i)
        if (st->toc_names[i][0] && !strcmp(st->toc_names[i], name) && !st->toc_level) {
            ami_flush_text();
            ami_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, i);
            st->toc_level = (uint8_t)(i + 1);
        }
}

// ---- inline codes -----------------------------------------------------------------------------------

// The value of an escape '<' c b '>' that follows, 0 when none follows.
static int32_t read_escape_value(void)
{
    uint8_t b = ami_get();
    if (!ami_ok()) return 0;
    if (b != '<') {
        ami_unget();
        return 0;
    }
    uint8_t kind = ami_get(), c = ami_get();
    int32_t v = kind == '*' ? c - 32 : kind == '/' ? c + 64 : kind == '\\' ? c + 128 : 0;
    if (c != '>') skip_to_close();
    return v;
}

static void tab_ruler(void)
{
    AmiImportState* st = ami.st;
    int32_t first = ami_read_number();
    ami_flush_text();
    TabSetRecord* t = (TabSetRecord*)ami_data();
    if (first <= 0) {  // the tab set in force, again
        if (st->tab_set_valid) {
            memcpy(t, st->tab_set, sizeof *t);
            ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 0);
        }
        skip_to_close();
        return;
    }
    int32_t count = ami_read_number();
    uint8_t n = 0;
    for (int32_t i = 0; i < count && i < 200 && ami_ok(); ++i) {
        uint8_t next = ami_get();
        if (!ami_ok()) break;
        ami_unget();
        if (next == '>') break;  // fewer stops than the count says
        int32_t kind = ami_read_number();
        int32_t pos = ami_read_number();
        if (n >= TABSET_STOPS) continue;
        uint8_t k = (uint8_t)(((kind & 0x7FFF) - 1) & 3);
        if (kind & 0x8000) k |= TABSTOP_DOT_LEADER;
        int32_t at = ami_twips_to_units(pos < 0 ? 0 : pos > 60000 ? 60000 : pos) + st->margin_left;
        t->pos[n] = (uint16_t)(at > 0xFFFE ? 0xFFFE : at);
        t->kind[n / 2] |= (uint8_t)((n & 1) ? k : k << 4);
        ++n;
    }
    for (uint8_t i = n; i < TABSET_STOPS; ++i) t->pos[i] = TABSET_NO_STOP;
    t->base = st->margin_left;
    memcpy(st->tab_set, t, sizeof *t);
    st->tab_set_valid = 1;
    ami_emit(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, 0);
    skip_to_close();
}

// The digits at *q, one to nine of them, before end; false for none or more.
static inline bool plain_number(const uint8_t** q, const uint8_t* end, int32_t* out)
{
    const uint8_t* from = *q;
    const uint8_t* p = from;
    uint32_t v = 0;
    while (p < end && (uint8_t)(*p - '0') < 10) v = v * 10 + (uint32_t)(*p++ - '0');
    if (p == from || p - from > 9) return false;
    *out = (int32_t)v;
    *q = p;
    return true;
}

// Bytes of a face name in a font code: printable but ',', '<' and '>'.
struct FaceBytes {
    bool is[256];
    constexpr FaceBytes() : is()
    {
        for (int b = ' '; b < 0x7F; b++) is[b] = b != ',' && b != '<' && b != '>';
    }
};
static constexpr FaceBytes k_face_bytes;

// The code as the writer makes it, whole in the first 128 bytes of p[0..avail): size ',' face ','
// red ',' green ',' blue '>', unsigned numbers of up to nine digits and a face of printable bytes
// other than ',', '<' and '>'. Read as font_code's general path would read it; the bytes it takes
// up to its '>', 0 for any other form.
static uint16_t font_code_at(const uint8_t* p, uint16_t avail, int32_t* size, char* face, int32_t* rgb)
{
    const uint8_t *q = p, *end = p + (avail > 128 ? 128 : avail);
    if (!plain_number(&q, end, size) || q >= end || *q != ',') return 0;
    const uint8_t* from = ++q;
    while (q < end && k_face_bytes.is[*q]) ++q;
    if (q >= end || *q != ',' || q - from > AMI_FACE_NAME_MAX + 1) return 0;
    memcpy(face, from, (size_t)(q - from));
    face[q - from] = 0;
    ++q;
    for (int i = 0; i < 3; ++i) {
        if (!plain_number(&q, end, &rgb[i]) || q >= end || *q != (i < 2 ? ',' : '>')) return 0;
        ++q;
    }
    return (uint16_t)(q - p);
}

// The last font code font_code_at read, its bytes and what they gave: a document writes the same
// code again and again (each paragraph may open with it), and the same bytes give the same values.
static struct {
    uint8_t length;  // 0: none
    uint8_t bytes[128];
    int32_t size, rgb[3];
    char face[AMI_FACE_NAME_MAX + 2];
} s_last_font;

static void font_code(void)
{
    const uint8_t* p;
    uint16_t avail = br_peek(&ami_in, &p);
    uint16_t n = s_last_font.length;
    if (!n || avail < n || memcmp(p, s_last_font.bytes, n)) {
        int32_t size, rgb[3];
        char face[AMI_FACE_NAME_MAX + 2];
        n = font_code_at(p, avail, &size, face, rgb);
        if (n) {
            s_last_font.length = (uint8_t)n;
            memcpy(s_last_font.bytes, p, n);
            s_last_font.size = size;
            memcpy(s_last_font.rgb, rgb, sizeof rgb);
            memcpy(s_last_font.face, face, sizeof face);
        }
    }
    if (n) {
        ami_in.phantom = false;
        br_take(&ami_in, n);
        const char* face = s_last_font.face;
        const int32_t* rgb = s_last_font.rgb;
        const char* name = (face[0] >= '0' && face[0] <= '9') ? face + 1 : face;
        if (name[0]) ami_emit_font(name, s_last_font.size);
        emit_colour((rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16);
        return;
    }
    int32_t size = ami_read_number();
    char face[AMI_FACE_NAME_MAX + 2];
    read_field(face, AMI_FACE_NAME_MAX + 1, ',');
    const char* name = (face[0] >= '0' && face[0] <= '9') ? face + 1 : face;
    int32_t r = ami_read_number(), g = ami_read_number(), b = ami_read_number();
    skip_to_close();
    if (name[0]) ami_emit_font(name, size);
    emit_colour((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}

// The text of a note, comment, header or frame: body rules up to its '>'.
static void nested_text(uint8_t mode)
{
    AmiImportState* st = ami.st;
    if (st->depth >= AMI_DEPTH_MAX) {
        skip_to_close();
        return;
    }
    uint8_t saved_mode = st->mode, saved_start = st->para_start;
    st->depth++;
    st->mode |= mode;
    ami_read_body(false);
    st->mode = saved_mode;
    st->para_start = saved_start;
    st->depth--;
    ami_flush_text();
}

static void header_footer(void)
{
    int32_t e = read_escape_value();
    uint8_t next = ami_get();
    if (!ami_ok()) return;
    if (next == '>') return;
    ami_unget();
    bool header = (e & 0x01) != 0;
    uint8_t sub, occurrence;
    if (e & 0x04) {
        sub = header ? TK_HF_HEADER_A : TK_HF_FOOTER_A;
        occurrence = (e & 0x08) ? HF_EVERY_PAGE : HF_EVEN_PAGES;
    } else {
        sub = header ? TK_HF_HEADER_B : TK_HF_FOOTER_B;
        occurrence = HF_ODD_PAGES;
    }
    ami_flush_text();
    ami_data()[0] = occurrence;
    ami_emit(TK_GROUP_HF, sub, 0);
    nested_text(AMM_IN_HF);
    ami_emit(TK_GROUP_HF, sub, 0);
}

static void note(bool comment)
{
    AmiImportState* st = ami.st;
    ami_flush_text();
    if (comment) {
        ami_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_OPEN);
        nested_text(AMM_IN_NOTE);
        ami_emit_byte(TK_GROUP_MISC, TK_MISC_COMMENT, COMMENT_CLOSE);
        return;
    }
    uint8_t sub = (st->mode & AMM_ENDNOTES) ? TK_NOTE_ENDNOTE : TK_NOTE_FOOTNOTE;
    st->note_number++;
    ami_set16(1, st->note_number);
    ami_emit(TK_GROUP_NOTE, sub, 0);
    ami_emit(TK_NOTE_NUMBER, 0, 0);
    nested_text(AMM_IN_NOTE);
    ami_emit(TK_GROUP_NOTE, sub, 0);
}

static void date_code(uint8_t letter)
{
    const char* tmpl = AMI_DATE_TEMPLATES[12];
    if (letter != 'b') {
        uint8_t c = ami_get();
        if (c >= 'A' && c <= 'Z') c = (uint8_t)(c - 'A' + 'a');
        if (c >= 'a' && c <= 'm') tmpl = AMI_DATE_TEMPLATES[c - 'a'];
        else tmpl = AMI_DATE_TEMPLATES[0];
    }
    ami_flush_text();
    strcpy((char*)ami_data(), tmpl);
    ami_emit(TK_GROUP_DISP, TK_DISP_DATE, (uint16_t)strlen(tmpl));
    skip_to_close();
}

static void overstrike(void)
{
    uint8_t group[32];
    uint8_t n = 0;
    for (uint16_t i = 0; i < SKIP_MAX && ami_ok(); ++i) {
        uint8_t b = ami_get();
        if (!ami_ok() || b == '>') break;
        if (b == '+') {
            uint8_t c = ami_get();
            if (c == '>') break;
            if (c >= ' ' && c < 0x7F && n < sizeof group) group[n++] = c;
        }
    }
    if (!n) return;
    ami_flush_text();
    memcpy(ami_data(), group, n);
    ami_emit(TK_GROUP_DISP, TK_DISP_OVERSTRIKE, n);
}

// A DDE link opens with its application, topic and item; an empty code ends its result.
static void dde_link(void)
{
    AmiImportState* st = ami.st;
    char text[128];
    uint16_t n = read_field(text, sizeof text - 1, '>');
    ami_flush_text();
    if (!n) {
        ami_emit(TK_GROUP_DEF, TK_DEF_DDE_END, sizeof(DdeEndRecord));
        return;
    }
    DdeLinkRecord* r = (DdeLinkRecord*)ami_data();
    r->flags = '!';
    memcpy(r->link_name, "DDE_WP_", 7);
    r->link_name[7] = (char)('A' + st->dde_links % 26);
    st->dde_links++;
    for (uint16_t i = 0; i < n; ++i) r->link_text[i] = text[i] == ',' ? '|' : text[i];
    ami_emit(TK_GROUP_DEF, TK_DEF_DDE_LINK, sizeof *r);
}

static void bookmark(void)
{
    char name[128];
    uint16_t n = read_field(name, sizeof name - 1, '>');
    if (!n || name[0] == '~') return;
    ami_flush_text();
    BookmarkRecord* r = (BookmarkRecord*)ami_data();
    r->flags = 1;
    uint16_t k = 0;
    for (uint16_t i = 0; i < n && k < 124; ++i) {
        uint8_t b = (uint8_t)name[i];
        if (b >= 0x20 && b < 0x7F) {
            r->name[k++] = (char)b;
        } else if (b >= 0x80 && k + 4 <= 124) {
            uint16_t c = ami.sv->map_char_in(ami.cc, b);
            r->name[k++] = (char)EXT_CHAR_MARK;
            r->name[k++] = (char)ext_char_number(c);
            r->name[k++] = (char)ext_char_set(c);
            r->name[k++] = (char)EXT_CHAR_MARK;
        }
    }
    ami.tk->length = (uint16_t)(k + 1);
    ami_emit(TK_GROUP_MARK, TK_MARK_BOOKMARK, (uint16_t)(k + 1));
}

// Revision marks: inserted text is redline, deleted text strikeout.
static void revision(bool bracket)
{
    uint8_t b = ami_get();
    bool on = true;
    if (bracket) {
        on = b == 'S' || b == 's';
        b = ami_get();
    }
    uint8_t attr = b == '+' ? ATTR_REDLINE : ATTR_STRIKEOUT;
    if (b != '>') skip_to_close();
    set_attr(attr, on);
}

// A page break; it may carry a generated list before it and a new page layout after it.
static void page_code(void)
{
    int32_t flags = read_escape_value();
    ami_flush_text();
    if (flags & 0x02) {
        ListDefinition* d = (ListDefinition*)ami_data();
        d->kind = 4;
        memset(d->numbering, 4, sizeof d->numbering);
        ami_emit(TK_GROUP_GEN, TK_GEN_DEFINE, 6);
    }
    ami_emit(TK_HARD_PAGE, 0, 0);
    if (flags & 0x80) {
        char name[AMI_STYLE_NAME_MAX + 1];
        read_field(name, AMI_STYLE_NAME_MAX, '>');
        if (name[0]) {  // the layout is read where its section is, then the body goes on
            uint32_t body = ami_tell();
            ami_apply_layout(name);
            ami_seek(body);
        }
    } else {
        skip_to_close();
    }
    set_attr(ATTR_REDLINE, false);  // revision marks end at the page
    skip_blank_lines();
    ami.st->para_start = 1;
}

// Colon code 'P': flags, the numeral style ('I' upper, 'i' lower roman, else arabic), the first page
// number and the text that goes with the number: the page number's start and style, the text with
// the number's place (byte 2) after it, and the number itself.
static void page_number(void)
{
    char field[4][32];
    for (uint16_t i = 0; i < 4; ++i) field[i][0] = 0;
    for (uint16_t i = 0; i < 4 && ami_ok(); ++i) {
        read_field(field[i], i == 3 ? 29 : 31, i == 3 ? '>' : ',');  // the text may hold commas
        if (i == 3) break;
        uint8_t b = ami_get();
        if (!ami_ok()) break;
        if (b == '>') break;  // fewer fields: the code ends here
        if (b == '\n') {
            skip_to_close();
            break;
        }
        ami_unget();
    }
    ami_flush_text();
    int32_t start = 0;
    for (const char* p = field[2]; *p >= '0' && *p <= '9' && start < 10000; ++p) start = start * 10 + (*p - '0');
    char style = field[1][0];
    PageNumberRecord* r = (PageNumberRecord*)ami_data();
    r->number = (uint16_t)(start ? start : 1);
    r->style = (uint8_t)(style == 'I' ? PAGE_STYLE_UPPER_ROMAN : style == 'i' ? PAGE_STYLE_LOWER_ROMAN | PAGE_STYLE_GIVEN : PAGE_STYLE_ARABIC);
    ami_emit(TK_GROUP_SET, TK_SET_PAGE_NUMBER, 0);
    uint16_t length = (uint16_t)strlen(field[3]);
    PageNumStyleRecord* t = (PageNumStyleRecord*)ami_data();
    memcpy(t->style, field[3], length);
    t->style[length] = 2;  // where the number goes
    ami_emit(TK_GROUP_SET, TK_SET_PAGENUM_STYLE, (uint16_t)(length + 1));
    memcpy(ami_data(), field[3], length);
    ami_emit(TK_GROUP_DISP, TK_DISP_PAGENUM, length);
}

static void colon_code(uint8_t letter)
{
    AmiImportState* st = ami.st;
    switch (letter) {
    case 'f': font_code(); break;
    case 'S': {
        if (ami_get() != '+') ami_unget();  // "+n"
        int32_t v = ami_read_number();
        skip_to_close();
        set_spacing(v == -1 ? (uint16_t)SPACING_SINGLE : v == -2 ? (uint16_t)SPACING_ONE_AND_HALF : v == -3 ? (uint16_t)SPACING_DOUBLE
                    : v > 0 ? (uint16_t)((v / 15) * 16) : (uint16_t)SPACING_SINGLE);
        break;
    }
    case 'R': tab_ruler(); break;
    case 'p': page_code(); break;
    case 'c':
        st->page_break_pending = 1;  // a column break at the paragraph end
        skip_to_close();
        break;
    case 'e': dde_link(); break;
    case 'Z': bookmark(); break;
    case 'v': revision(false); break;
    case 'V': revision(true); break;
    case 'F': note(false); break;
    case 'N': note(true); break;
    case 'H': case 'h': header_footer(); break;
    case 'P': page_number(); break;
    case 'D': case 'b': date_code(letter); break;
    case 'B': {
        int32_t code = read_escape_value();
        if (code >= AMI_BULLET_FIRST && code <= AMI_BULLET_LAST) {
            const AmiBullet& b = AMI_BULLETS[code - AMI_BULLET_FIRST];
            if (b.set == 0) ami_append(b.number);
            else ext_char(b.number, b.set);
        }
        skip_to_close();
        break;
    }
    case 'O': overstrike(); break;
    case 'A': case 't': {
        int32_t n = ami_read_number();
        skip_to_close();
        ami_flush_text();
        if (n >= 0 && n < 0xFFFE) ami_read_frame((uint16_t)n, letter == 't');
        break;
    }
    case 'I': {  // the paragraph's indents, as a style's
        int32_t all = ami_read_number(), first = ami_read_number(), rest = ami_read_number();
        skip_to_close();
        ami_flush_text();
        if (!(st->mode & AMM_IN_NOTE)) plain_indents(all, first, rest, false, 2, 300);
        break;
    }
    default: skip_to_close(); break;  // column breaks, links, bookmarks, revision marks
    }
}

static void inline_code(void)
{
    AmiImportState* st = ami.st;
    uint8_t a = ami_get();
    if (!ami_ok()) return;
    if (a == '<') {  // "<<": a literal '<'
        ami_append('<');
        return;
    }
    uint8_t b = ami_get();
    if (!ami_ok()) return;
    switch (a) {
    case '*': case '/': case '\\': {
        int32_t c = a == '*' ? b - 32 : a == '/' ? b + 64 : b + 128;
        if (b != '>') skip_to_close();
        if (c == 10) {
            ami_flush_text();
            ami_emit(TK_HARD_RETURN, 0, 0);
        } else if (c == 23) {
            ami_flush_text();
            ami_emit(TK_SOFT_HYPHEN, 0, 0);
        } else if (c == 160) {
            ami_flush_text();
            ami_emit(TK_HARD_SPACE, 0, 0);
        } else if (c > 0 && c < 256) {
            if (c < ' ') c = ' ';
            emit_code((uint16_t)c);
        }
        break;
    }
    case '+': case '-': {
        bool on = a == '+';
        if (b == '$' && (st->attrs[ATTR_UNDERLINE] != 0) != on) {  // word underline: spaces are not underlined
            ami_flush_text();
            ami_emit_byte(TK_GROUP_SET, TK_SET_UNDERLINE_MODE, on ? 0 : 3);
        }
        for (const AmiAttrChar& x : AMI_ATTR_CHARS)
            if (x.code == (char)b) set_attr(x.attr, on);
        if (b == 'P' && on) {
            ami_flush_text();
            ami_emit_byte(TK_TAB, 0, 120);
        }
        if (b >= '@' && b <= 'C') {
            static const uint8_t MODES[4] = {JUSTIFY_LEFT, JUSTIFY_RIGHT, JUSTIFY_CENTER, JUSTIFY_FULL};
            set_alignment(on ? MODES[b - '@'] : (uint8_t)JUSTIFY_LEFT);
            // The paragraph's own alignment: the next paragraph's style sets its own again.
            st->align = (st->align & ~0x0F) | (on ? 1 << (b - '@') : AMI_ALIGN_LEFT);
        }
        if (b != '>') skip_to_close();
        break;
    }
    case ':': colon_code(b); break;
    case ';':
        ami_append('>');
        if (b != '>') skip_to_close();
        break;
    case '[':
        ami_append('[');
        if (b != '>') skip_to_close();
        break;
    default:  // a code this reader does not know: its text is not the document's
        if (b != '>') skip_to_close();
        break;
    }
    (void)st;
}

// The bytes that the body loop would put one by one as themselves into the text run: printable
// ASCII that maps into character set 0 and is no code, escape or hyphen. Built for the code page
// in use.
static uint8_t s_plain[256];
static uint16_t s_plain_page = 0xFFFF;
static bool s_plain_ascii;  // every printable ASCII byte but the hyphen, codes, '[' and '@' is plain

void ami_body_reset(void) { s_plain_page = 0xFFFF; }

static const uint8_t* plain_bytes(void)
{
    if (s_plain_page == ami.st->code_page) return s_plain;
    s_plain_ascii = true;
    for (unsigned b = 0; b < 256; ++b) {
        bool ascii = b >= ' ' && b < 0x7F && b != '-' && b != '<' && b != '>' && b != '[' && b != '@';
        s_plain[b] = ascii && ami.sv->map_char_in(ami.cc, (uint16_t)b) < 256;
        if (ascii && !s_plain[b]) s_plain_ascii = false;
    }
    s_plain_page = ami.st->code_page;
    return s_plain;
}

// ---- the body loop ------------------------------------------------------------------------------------

// Reads text up to the '>' that ends it (and, in the main body, a section start).
void ami_read_body(bool main_body)
{
    AmiImportState* st = ami.st;
    st->para_start = 1;
    st->crlf_run = 0;
    bool styled = false;
    for (uint32_t guard = 0; ami_ok(); ++guard) {
        uint8_t b = ami_get();
        if (!ami_ok()) break;
        if (b == '\r') continue;
        if (b == '\n') {
            if (++st->crlf_run >= 2) {
                paragraph_end();
                styled = false;
            }
            continue;
        }
        st->crlf_run = 0;
        if (b == '>') break;
        if (b == '[' && main_body) break;
        if (b == '@' && st->para_start) {
            st->para_start = 0;
            styled = true;
            paragraph_style();
            continue;
        }
        if (st->para_start && !styled && main_body && !(st->mode & (AMM_IN_HF | AMM_IN_NOTE))) {
            ami_apply_style_named("Body Text");
            styled = true;
        }
        st->para_start = 0;
        if (b == '\t') {
            ami_flush_text();
            ami_emit_byte(TK_TAB, 0, 2);
        } else if (b == '<') {
            inline_code();
        } else {
            // A plain byte is itself in the text run (what emit_char makes of it), and the plain
            // bytes after it go along.
            const uint8_t* plain = plain_bytes();
            if (plain[b]) {
                ami_append(b);
                ami_append_run(plain, s_plain_ascii);
            } else {
                emit_char(b);
            }
        }
    }
    ami_flush_text();
    if (st->toc_level && main_body) {
        ami_emit_byte(TK_GROUP_GEN, TK_GEN_MARK_END, (uint8_t)(st->toc_level - 1));
        st->toc_level = 0;
    }
}
