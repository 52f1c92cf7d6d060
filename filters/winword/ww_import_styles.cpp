// ww_import_styles.cpp - Word for Windows import: the font table, the style sheet turned into
// 256 style slots, the style definitions for exporters that take them, and the style off.
#include "ww_builtin_styles.h"
#include "ww_import.h"

// Builds the font table and the style slots that the import looks up by code, and writes the style
// tokens. The style sheet is read in two passes: the first collects names and own changes, the
// second lays those changes over the base style, with the current paragraph and character state in
// ww.st as work space. Definitions go out after both passes, since they need finished slots. The
// style on and off tokens take their names and codes from the same slots, so the sheet has to be
// read before them.
enum : uint32_t { WW_SHEET_MAX = 0xFFFF };

// ---- fonts --------------------------------------------------------------------------------------

static void set_font(uint32_t index, uint8_t family, const uint8_t* name, uint32_t length)
{
    // The index is not tested here: callers keep it below 256, the number of slots allocated.
    WwFont* f = &ww.st->fonts[index];
    f->present = 1;
    f->family = family;
    uint32_t n = 0;
    // The name ends at its given length, at the first zero byte or one short of the slot's size,
    // which leaves room for the closing zero.
    while (n < length && n + 1 < WW_FONT_NAME && name[n]) {
        f->name[n] = (char)name[n];
        ++n;
    }
    f->name[n] = 0;
}

static void read_font_entries(uint32_t pos, uint32_t size, uint32_t index);

Status ww_read_fonts()
{
    WwImportState* st = ww.st;
    Status s = status_low(ww.s->allocate((void**)&st->fonts, sizeof(WwFont) * 256));
    if (s) return s;
    uint32_t index = 0;
    // In 1.x the fixed fonts take the first indexes and stored entries follow them: from 3 on, or
    // from 7 on in the Japanese edition, where four more fonts come first.
    if (ww.v1) {
        static const uint8_t kJp[4][13] = {{0x96, 0xBE, 0x92, 0xA9, 0},
                                           {0x95, 0x57, 0x8F, 0x80, 0x96, 0xBE, 0x92, 0xA9, 0},
                                           {0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E, 0},
                                           {0x95, 0x57, 0x8F, 0x80, 0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E, 0}};
        static const uint8_t kJpFamily[4] = {0x10, 0x10, 0x30, 0x30};
        if (ww.cc->import_driver->format_code == FMT_WFW1_DBCS)
            for (int i = 0; i < 4; ++i) set_font(index++, kJpFamily[i], kJp[i], 13);
        set_font(index++, 0x12, (const uint8_t*)"Tms Rmn", 8);
        set_font(index++, 0x52, (const uint8_t*)"Symbol", 7);
        set_font(index++, 0x22, (const uint8_t*)"Helv", 5);
    }
    uint32_t pos = ww_entry_pos(WW_FONTS);
    uint32_t size = ww_entry_size(WW_FONTS);
    // The first two bytes are the table's own size word, so a table of 2 bytes or less has no
    // entries.
    if (size > 2) read_font_entries(pos, size, index);
    // A 2.x file whose table leaves out one of the first three fonts (or has none) names them as
    // 1.x does, so that its text never goes out in a font without a name.
    if (!ww.v1) {
        if (!st->fonts[0].present) set_font(0, 0x12, (const uint8_t*)"Tms Rmn", 8);
        if (!st->fonts[1].present) set_font(1, 0x52, (const uint8_t*)"Symbol", 7);
        if (!st->fonts[2].present) set_font(2, 0x22, (const uint8_t*)"Helv", 5);
    }
    return ST_OK;
}

// The stored entries of the font table, from font index on.
static void read_font_entries(uint32_t pos, uint32_t size, uint32_t index)
{
    uint32_t total = ww_read16_at(pos, nullptr);
    // The smaller of the stored size and the size given by the file's entry wins. Both count the
    // size word, which is why the entries start at 2.
    if (total < size) size = total;
    uint32_t at = 2;
    while (at < size && index < 256) {
        uint8_t n = 0;
        if (!ww_byte_at(pos + at, &n)) break;
        uint8_t e[256];
        uint16_t got = ww_read_at(pos + at + 1, e, n);
        if (got < n) break;
        at += 1u + n;
        if (at > size) break;  // an entry that runs past the table is left out
        // The first byte is the family. In 1.x the name follows at once and has n - 3 bytes at
        // most; in 2.x one more byte is passed over and n - 2 remain. With n = 10 that is up to 7
        // or 8 name bytes.
        if (ww.v1) {
            if (n >= 3) set_font(index, e[0], e + 1, n - 3u);
        } else if (n >= 3) {
            set_font(index, e[0], e + 2, n - 2u);
        }
        // An entry too short to hold a font still uses up its index, because text refers to fonts
        // by their place in the table.
        ++index;
    }
}

// ---- style sheet ------------------------------------------------------------------------------

struct SheetCursor {
    const uint8_t* buf;
    uint32_t at, end;  // next entry, end of the block
};

// Sets a cursor on the block at the given offset and returns the offset of the block after it. The
// size word counts itself: a word of 10 at offset 2 gives entries from 4 up to 12, and 12 is
// returned.
static uint32_t block_at(const uint8_t* buf, uint32_t len, uint32_t at, SheetCursor* c)
{
    uint32_t size = at + 2 <= len ? ww_get16(buf + at) : 0;
    // A missing or too small size word makes an empty block, so the return value still moves
    // forward.
    if (size < 2) size = 2;
    c->buf = buf;
    c->at = at + 2;
    // Only the cursor's end is cut to the data read. The returned offset may lie past it, and the
    // next block then comes out empty.
    c->end = at + size > len ? len : at + size;
    return at + size;
}

// The next entry of a block: its length byte (0 when the block is exhausted) and its bytes.
static uint8_t next_entry(SheetCursor* c, const uint8_t** bytes, uint32_t* avail)
{
    if (c->at >= c->end) {
        *bytes = nullptr;
        *avail = 0;
        return 0;
    }
    uint8_t n = c->buf[c->at];
    *bytes = c->buf + c->at + 1;
    // The count handed back is cut to what the block still holds. The lengths 0 and 255 have no
    // bytes after them: 255 is a mark that callers test for, not a size.
    uint32_t room = c->end - c->at - 1;
    *avail = (n == 255 || n == 0) ? 0 : (n < room ? n : room);
    // After an entry cut short this goes past the end, so the next call finds the block exhausted.
    c->at += 1u + (n == 255 ? 0u : n);
    return n;
}

// Copies ASCII as it is and writes any other character as four bytes: 0xC0, the low and high byte
// of its mapped code, and 0xC0 again. Such a group goes in whole or the name ends before it.
static void copy_name(WwStyle* slot, const uint8_t* b, uint32_t n)
{
    uint32_t out = 0;
    for (uint32_t i = 0; i < n && out < WW_STYLE_NAME - 1; ++i) {
        if (b[i] < 128) {
            slot->name[out++] = (char)b[i];
            continue;
        }
        if (out > 16) break;
        uint16_t code = b[i];
        // A lead byte takes the next byte with it. As the last byte of the name it has no partner
        // and is mapped alone.
        if (i + 1 < n) {
            uint16_t cp = ww.cc->import_driver->code_page;
            bool lead = (cp == 932 && ((b[i] >= 129 && b[i] <= 159) || (b[i] >= 224 && b[i] <= 252))) ||
                        (cp == 934 && b[i] >= 161 && b[i] <= 254) || (cp == 936) || (cp == 938 && b[i] >= 129 && b[i] <= 254);
            if (lead) {
                code = (uint16_t)(b[i] << 8 | b[i + 1]);
                ++i;
            }
        }
        uint16_t m = ww.s->map_char_in(ww.cc, code);
        if (out + 4 > WW_STYLE_NAME - 1) break;
        slot->name[out++] = (char)0xC0;
        slot->name[out++] = (char)(m & 0xFF);
        slot->name[out++] = (char)(m >> 8);
        slot->name[out++] = (char)0xC0;
    }
    slot->name[out] = 0;
}

static void builtin_chp_delta(uint8_t k, uint8_t* out)
{
    for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = 0;
    // An index outside the built-in table leaves the delta all zero.
    if (k >= WW_BUILTIN_STYLES) return;
    const WwBuiltinStyle& b = kWwBuiltinStyles[k];
    uint8_t n = ww.v1 ? b.chp1_length : b.chp2_length;
    const uint8_t* src = ww.v1 ? b.chp1 : b.chp2;
    for (uint8_t i = 0; i < n && i < WW_CHP_MAX; ++i) out[i] = src[i];
    // The Japanese 1.x edition sizes its built-in styles 2 points larger.
    if (ww.v1 && ww.cc->import_driver->format_code == FMT_WFW1_DBCS && n >= 5) out[WW1C_SIZE] = (uint8_t)(out[WW1C_SIZE] + 4);
}

static void stored_chp_delta(const uint8_t* bytes, uint32_t n, uint8_t* out)
{
    for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = 0;
    // The Japanese 1.x edition stores these records in the 2.x layout, so they are read at that
    // size and then converted.
    bool as_2x = ww.v1 && ww.cc->import_driver->format_code == FMT_WFW1_DBCS;
    uint32_t room = as_2x ? (uint32_t)WW2_CHP_SIZE : ww.chp_size;
    uint8_t tmp[WW_CHP_MAX] = {0};
    // Stored records may be cut short; the bytes left out stay zero.
    for (uint32_t i = 0; i < n && i < room; ++i) tmp[i] = bytes[i];
    if (as_2x) ww_chp_from_2x(out, tmp);
    else
        for (int i = 0; i < WW_CHP_MAX; ++i) out[i] = tmp[i];
}

// Paragraph delta of a style: 255 the built-in codes, otherwise the stored codes after the style
// byte and the line-layout bytes.
static void apply_style_para(uint8_t p, uint8_t k, const uint8_t* bytes, uint32_t n)
{
    // The codes act on the current paragraph in ww.st, so the caller loads the starting values
    // there first and copies the result out afterwards.
    if (p == 255) {
        if (k < WW_BUILTIN_STYLES) ww_apply_codes(kWwBuiltinStyles[k].para, kWwBuiltinStyles[k].para_length, nullptr);
    } else if (n > WW_PARA_HEAD) {
        ww_apply_codes(bytes + WW_PARA_HEAD, n - WW_PARA_HEAD, bytes + 1);
    }
}

static Status put_style_definition(uint8_t code);

Status ww_read_styles()
{
    WwImportState* st = ww.st;
    Status s = status_low(ww.s->allocate((void**)&st->styles, sizeof(WwStyle) * 256));
    if (s) return s;
    uint32_t pos = ww_entry_pos(WW_STYLES);
    uint32_t len = ww_entry_size(WW_STYLES);
    // The read below takes a 16-bit count, so a larger sheet is cut to what that can express.
    if (len > WW_SHEET_MAX) len = WW_SHEET_MAX;
    void* mem = nullptr;
    s = status_low(ww.s->allocate(&mem, len < 512 ? 512 : len));
    if (s) return s;
    uint8_t* buf = (uint8_t*)mem;
    // From here on len is what was really read, and the bounds below are tested against it.
    len = ww_read_at(pos, buf, (uint16_t)len);

    uint32_t builtins = len >= 2 ? ww_get16(buf) : 0;
    SheetCursor names, chps, paras, paras2;
    uint32_t next = block_at(buf, len, 2, &names);
    next = block_at(buf, len, next, &chps);
    uint32_t para_block = next;
    next = block_at(buf, len, next, &paras);
    // The second pass needs the paragraph entries again from the start, hence a second cursor on
    // the same block.
    block_at(buf, len, para_block, &paras2);
    uint32_t m = next + 2 <= len ? ww_get16(buf + next) : 0;
    uint32_t base_at = next + 2;
    if (m > 256) m = 256;
    // Each style has two bytes in the base table. The count is cut to the whole pairs present,
    // which keeps the second pass inside the buffer.
    if (base_at + 2 * m > len) m = base_at < len ? (len - base_at) / 2 : 0;

    // Style 0 always exists, with the defaults and the NORMAL delta.
    WwStyle* normal = &st->styles[0];
    normal->defined = 1;
    for (int i = 0; kWwBuiltinStyles[0].name[i]; ++i) normal->name[i] = kWwBuiltinStyles[0].name[i];
    uint8_t d[WW_CHP_MAX];
    ww_chp_defaults(normal->chp);
    builtin_chp_delta(0, d);
    ww_chp_merge(normal->chp, d, false);
    ww_para_defaults(&normal->para);

    // Own character changes are kept apart from the slots until the second pass has the base to
    // lay them on.
    uint8_t own_chp[256][WW_CHP_MAX];
    for (uint32_t q = 0; q < 256; ++q)
        for (int i = 0; i < WW_CHP_MAX; ++i) own_chp[q][i] = 0;

    // First pass: names, own deltas.
    for (uint32_t i = 0; i < m; ++i) {
        // Entries start with the codes just below 256 and wrap to 0. With builtins = 5, entries 0
        // to 4 are codes 251 to 255, entry 5 is code 0 and entry 6 is code 1. As m is at most 256,
        // no code comes twice.
        uint8_t q = (uint8_t)(256 - builtins + i);
        uint8_t k = ww_builtin_index(q);
        WwStyle* slot = &st->styles[q];
        const uint8_t* b;
        uint32_t n;
        uint8_t L = next_entry(&names, &b, &n);
        // A name length of 255 marks an unused code, whose slot is emptied. Style 0 is exempt
        // because it has to exist.
        if (names.buf && L == 255 && q != 0) {
            WwStyle z = WwStyle();
            *slot = z;
        } else {
            slot->defined = 1;
            if (L && L != 255) copy_name(slot, b, n);
            else if (k < WW_BUILTIN_STYLES && q != 0) {
                for (int j = 0; kWwBuiltinStyles[k].name[j] && j < WW_STYLE_NAME - 1; ++j) slot->name[j] = kWwBuiltinStyles[k].name[j];
            }
        }
        // The entry is taken even for an undefined style: the cursors have no index, and skipping
        // one would shift the entries of the styles after it.
        uint8_t t = next_entry(&chps, &b, &n);
        if (slot->defined) {
            // Style 0 gets its final values here, since the second pass skips it. Styles based on
            // it therefore find it complete wherever they stand in the sheet.
            if (q == 0) {
                ww_chp_defaults(slot->chp);
                builtin_chp_delta(0, d);
                ww_chp_merge(slot->chp, d, false);
                if (t && t != 255) {
                    stored_chp_delta(b, n, d);
                    ww_chp_merge(slot->chp, d, false);
                }
            } else if (t == 255) {
                builtin_chp_delta(k, own_chp[q]);
            } else if (t) {
                stored_chp_delta(b, n, own_chp[q]);
            } else if (q >= 222 && !ww.v1) {
                builtin_chp_delta(0, own_chp[q]);
            }
        }
        uint8_t p = next_entry(&paras, &b, &n);
        if (slot->defined) {
            ww_para_defaults(&st->para);
            if (p) apply_style_para(p, k, b, n);
            slot->para = st->para;
            slot->para.style = q;
        }
    }
    // Second pass: each style on its base. Bases later in the sheet are taken as they are so far.
    for (uint32_t i = 0; i < m; ++i) {
        uint8_t q = (uint8_t)(256 - builtins + i);
        uint8_t k = ww_builtin_index(q);
        const uint8_t* b;
        uint32_t n;
        // Read before the tests that may skip this style, to keep the cursor in step with i.
        uint8_t p = next_entry(&paras2, &b, &n);
        WwStyle* slot = &st->styles[q];
        if (q == 0 || !slot->defined) continue;
        uint8_t base = buf[base_at + 2 * i + 1];
        // Base 222 means no base. An undefined base, or a style based on itself, is treated the
        // same way and starts from the defaults.
        if (base == 222 || !st->styles[base].defined || base == q) {
            ww_chp_defaults(st->chp);
            ww_para_defaults(&st->para);
        } else {
            for (int j = 0; j < WW_CHP_MAX; ++j) st->chp[j] = st->styles[base].chp[j];
            st->para = st->styles[base].para;
        }
        bool user_without_delta = true;
        for (int j = 0; j < WW_CHP_MAX; ++j) user_without_delta = user_without_delta && own_chp[q][j] == 0;
        // A style below 222 with no base and no character changes takes the characters of style 0
        // instead of the bare defaults.
        if (user_without_delta && q < 222 && base == 222) {
            for (int j = 0; j < WW_CHP_MAX; ++j) st->chp[j] = st->styles[0].chp[j];
        } else {
            ww_chp_merge(st->chp, own_chp[q], false);
        }
        if (p) apply_style_para(p, k, b, n);
        for (int j = 0; j < WW_CHP_MAX; ++j) slot->chp[j] = st->chp[j];
        slot->para = st->para;
        // The paragraph copied from the base carries the base's code, so the style's own code is
        // set last.
        slot->para.style = q;
    }
    if (ww_export_has(DRV_STYLES))
        for (uint32_t i = 0; i < m && !s; ++i) {
            uint8_t q = (uint8_t)(256 - builtins + i);
            if (q && st->styles[q].defined) s = put_style_definition(q);
        }
    // A failed definition ends the loop above without returning, so the buffer is released here in
    // that case too.
    ww.s->release(&mem);
    // Both passes and the definitions used the current paragraph and characters as work space;
    // they go back to the defaults before any text is read.
    ww_para_defaults(&st->para);
    ww_chp_defaults(st->chp);
    return s;
}

void ww_style_chp(uint8_t code, uint8_t* out)
{
    // A code with no defined style falls back to style 0.
    const WwStyle* slot = &ww.st->styles[ww.st->styles[code].defined ? code : 0];
    __builtin_memcpy(out, slot->chp, WW_CHP_MAX);
}

// ---- style tokens -------------------------------------------------------------------------------

static uint16_t name_length(const WwStyle* slot)
{
    uint16_t n = 0;
    while (n < WW_STYLE_NAME - 1 && slot->name[n]) ++n;
    return n;
}

// A definition: the name, the style's codes, heading marks for HEADING 1..9, and the codes back.
static Status put_style_definition(uint8_t code)
{
    WwImportState* st = ww.st;
    const WwStyle* slot = &st->styles[code];
    uint8_t rec[79] = {0};
    uint16_t n = name_length(slot);
    for (uint16_t i = 0; i < n; ++i) rec[i] = (uint8_t)slot->name[i];
    rec[21] = 1;
    rec[77] = code;
    rec[78] = 1;
    Status s = ww_put(TK_GROUP_DOC, TK_DOC_STYLE_DEF, rec, 79);
    if (s) return s;
    // The record of what was last emitted is kept, because the codes inside a definition do not
    // change the state of the document's text.
    WwPara saved_out = st->para_out;
    WwCharOut saved_chp_out = st->chp_out;
    st->para = slot->para;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = slot->chp[i];
    s = ww_emit_paragraph();
    if (!s) s = ww_emit_characters();
    bool heading = code >= 246 && code <= 254;
    // Codes 254 down to 251 give levels 0 to 3, and the remaining headings, 250 down to 246, share
    // level 4.
    uint8_t level = code >= 251 ? (uint8_t)(254 - code) : 4;
    if (!s && heading) s = ww_put_byte(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, level, 1);
    if (!s) s = ww_put(TK_GROUP_DOC, TK_DOC_STYLE_PART2, nullptr, 0);
    if (!s && heading) s = ww_put_byte(TK_GROUP_GEN, TK_GEN_MARK_END, level, 1);
    if (!s && !ww.v1) s = ww_put(TK_HARD_RETURN, 0, nullptr, 0);
    if (!s && !ww.v1) s = ww_put(TK_GROUP_DOC, TK_DOC_STYLE_PART3, nullptr, 0);
    if (s) return s;
    // The closing half of the definition emits the values of style 0 to undo the style's codes;
    // 2.x also sets the indents to zero.
    st->para = st->styles[0].para;
    if (!ww.v1) st->para.first = st->para.left = st->para.right = 0;
    for (int i = 0; i < WW_CHP_MAX; ++i) st->chp[i] = st->styles[0].chp[i];
    s = ww_emit_paragraph();
    if (!s) s = ww_emit_characters();
    if (s) return s;
    st->para_out = saved_out;
    st->chp_out = saved_chp_out;
    return ww_put(TK_GROUP_DOC, TK_DOC_STYLE_DEF, rec, 79);
}

Status ww_put_open_style_off(bool with_return)
{
    WwImportState* st = ww.st;
    st->style_pending = 0;
    st->style_open = 0;
    // The name and code come from the style that was opened, as the current paragraph may already
    // have another.
    const WwStyle* slot = &st->styles[st->open_style];
    uint8_t rec[28] = {0};
    rec[5] = st->open_style;
    uint16_t n = name_length(slot);
    for (uint16_t i = 0; i < n; ++i) rec[6 + i] = (uint8_t)slot->name[i];
    rec[27] = 1;
    Status s = ww_put(TK_GROUP_STYLE, TK_STYLE_OFF, rec, 28);
    // Receivers that take no styles skip the style tokens: the return inside still ends the paragraph.
    if (!s && with_return) s = ww_put(TK_HARD_RETURN, 0, nullptr, 0);
    if (!s) s = ww_put_byte(TK_GROUP_STYLE, TK_STYLE_CODES_END, 0, 1);
    return s;
}

// The emitted character values become those of a style's character record (the underline, which
// the emitter pairs with its own state, stays as emitted).
static void style_chars_emitted(const uint8_t* chp)
{
    WwCharOut* o = &ww.st->chp_out;
    uint16_t a = ww_chp_attr(chp);
    if (a & WWC_HIDDEN2) a |= WWC_HIDDEN;
    if (a & WWC_STRIKE2) a |= WWC_STRIKE;
    // Only these bits are replaced by the style's; the others keep their emitted values.
    const uint16_t taken = WWC_BOLD | WWC_ITALIC | WWC_STRIKE | WWC_OUTLINE | WWC_SMALL_CAPS | WWC_CAPS | WWC_REVISION |
                           (ww.v1 ? 0 : WWC_HIDDEN);
    o->attr = (uint16_t)((o->attr & ~taken) | (a & taken));
    o->font = ww_chp_font(chp);
    o->size = ww_chp_size(chp);
    int8_t pos = ww_chp_position(chp);
    // A shift smaller than half the character size counts as none. At size 24, a shift of 6
    // becomes 0 and one of 12 stays. The size therefore has to be set first.
    o->pos = pos && 2 * (pos < 0 ? -pos : pos) < o->size ? 0 : pos;
    o->spacing = ww_chp_spacing(chp);
    o->colour = ww_chp_colour(chp);
}

Status ww_put_pending_style_on()
{
    WwImportState* st = ww.st;
    st->style_pending = 0;
    uint8_t code = st->para.style;
    const WwStyle* slot = &st->styles[code];
    // Pending text lies in the token buffer that the record is about to be built in, so it has to
    // go out first.
    Status s = ww_flush();
    if (s) return s;
    StyleOn* on = (StyleOn*)ww.tk->data;
    ww.s->clear_memory(on, sizeof(StyleOn));
    on->number = code;
    uint16_t n = name_length(slot);
    for (uint16_t i = 0; i < n; ++i) on->name[i] = slot->name[i];
    on->paragraph_style = 1;
    ww.tk->length = (uint16_t)(n + 1);
    s = emit_token(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
    if (s) return s;
    st->style_open = 1;
    st->open_style = code;
    // The style's own codes: what it changes against what was emitted before it.
    WwPara para = st->para;
    // The style's paragraph stands in for the current one just while its changes are emitted. It
    // is put back even when that fails.
    st->para = slot->para;
    st->sending_style = 1;
    s = ww_emit_paragraph_changes();
    st->sending_style = 0;
    st->para = para;
    if (!s) s = ww_put_byte(TK_GROUP_STYLE, TK_STYLE_CODES_END, 0, 1);
    // A receiver that takes styles applies the style's characters with it: what was emitted becomes
    // the style's record (1.x keeps the hidden state emitted before). Any other receiver skips the
    // style tokens and keeps getting each difference as character tokens.
    if (!s && ww_export_has(DRV_STYLES)) style_chars_emitted(slot->chp);
    return s;
}
