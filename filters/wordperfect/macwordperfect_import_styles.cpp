// macwordperfect_import_styles.cpp - Macintosh WordPerfect import: style groups as style tokens, and
// the style definitions (read ahead from the first use) for an export side that takes them.
#include "macwordperfect_import.h"
#include "macwp_format.h"
#include "tokens.h"
#include "token_records.h"

// The name of a style group (a count and its bytes) into `out`: a length byte, the name, 0.
static void read_style_name(char* out)
{
    uint8_t n = mw_byte();
    uint8_t k = 0;
    for (uint16_t i = 0; i < n && mw_ok(); ++i) {
        uint8_t c = mw_byte();
        if (k + 2 < MACWP_STYLE_NAME && c) out[1 + k++] = (char)c;
    }
    out[0] = (char)k;
    out[1 + k] = 0;
}

// Whether another style number already holds this name.
static bool name_held(const char* name, uint8_t number)
{
    MacWpState* st = mw();
    for (unsigned i = 0; i < 256; ++i) {
        if (i == number || !st->style_names[i][0] || st->style_names[i][0] != name[0]) continue;
        if (mw_cc->services->compare_memory(st->style_names[i] + 1, name + 1, (uint8_t)name[0]) == 0) return true;
    }
    return false;
}

static void put_name(uint32_t offset, const char* entry)
{
    uint8_t n = (uint8_t)entry[0];
    for (uint8_t i = 0; i < n; ++i) mw_set8(offset + i, (uint8_t)entry[1 + i]);
}

// Stores a name for a number that has none; false (and the style is skipped) when another number
// holds it.
static bool store_name(uint8_t number, const char* name)
{
    MacWpState* st = mw();
    if (st->style_names[number][0]) return true;
    if (name_held(name, number)) {
        st->style_skip = 1;
        st->style_error = 1;
        return false;
    }
    mw_cc->services->copy_memory(st->style_names[number], name, MACWP_STYLE_NAME);
    return true;
}

// The definition of a style met for the first time: its opening codes, and after the text that uses
// it its closing codes, read ahead and put inside 252/16; then the input goes back.
static void define_style(uint8_t number)
{
    MacWpState* st = mw();
    uint32_t back = mw_tell();
    uint16_t length = st->group_length;
    uint32_t end = st->group_end;
    uint8_t saved[24];
    mw_cc->services->copy_memory(saved, mw_data(), sizeof saved);
    st->style_def_state = 1;
    put_name(offsetof(StyleDefinition, name), st->style_names[number]);
    mw_set8(offsetof(StyleDefinition, type), 1);
    mw_set8(offsetof(StyleDefinition, number), number);
    mw_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    uint16_t index = mw()->style_index;
    mw()->style_index = (uint16_t)(number + 1);
    mw_seek(end + 4);  // past the group's closing length, sub-code and code
    mw_read_nested(mw()->nested_end);
    st = mw();
    if (st->style_def_state) {
        // The definition ran to the end of the text without its closing codes.
        mw_flush_text();
        st = mw();
        st->at_end = 0;
        st->style_def_state = 0;
        st->suppress = 0;
        mw_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    }
    st = mw();
    st->at_end = 0;
    st->style_index = index;
    st->group_length = length;
    st->group_end = end;
    mw_seek(back);
    mw_cc->services->copy_memory(mw_data(), saved, sizeof saved);
}

static void style_on(void)
{
    MacWpState* st = mw();
    char name[MACWP_STYLE_NAME] = {0};
    mw_skip(5);
    uint8_t s = mw_byte();
    read_style_name(name);
    mw_skip(1);
    if (!mw_ok()) return;
#ifndef MACWP_V2
    if (s == 0) {
        st->style_skip = 1;
        return;
    }
#endif
    bool first = !st->style_names[s][0];
    if (first && !store_name(s, name)) return;
    // A style met inside another one's definition is named but not defined there.
    if (first && mw_export_has(DRV_STYLES) && !mw()->style_def_state) define_style(s);
    st = mw();
    st->style_index = (uint16_t)(s + 1);
    mw_set8(offsetof(StyleOn, number), s);
    put_name(offsetof(StyleOn, name), st->style_names[s]);
    mw_cc->token->length = (uint16_t)((uint8_t)st->style_names[s][0] + 1);
    mw_emit(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
}

static void style_off(void)
{
    MacWpState* st = mw();
    mw_skip(5);
    uint8_t s = mw_byte();
    mw_skip(5);
    if (!mw_ok()) return;
#ifndef MACWP_V2
    if (s == 0xFF) {
        st->style_skip = 1;
        return;
    }
#endif
    if (!st->style_index) {
        st->style_skip = 1;
        st->style_error = 1;
        return;
    }
    mw_set8(offsetof(StyleOff, number), s);
    put_name(offsetof(StyleOff, name), st->style_names[s]);
    mw_cc->token->length = (uint8_t)st->style_names[s][0];
    if (st->style_def_state) {
        st->suppress = 0;
        st->style_def_state = 3;
        mw_emit(TK_GROUP_DOC, TK_DOC_STYLE_PART2, sizeof(StyleOff));
        return;
    }
    st->style_index = 0;
    mw_emit(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
}

static void open_style(uint8_t sub)
{
    MacWpState* st = mw();
    char name[MACWP_STYLE_NAME] = {0};
    mw_skip(5);
    uint8_t s = mw_byte();
    read_style_name(name);
    mw_skip(1);
    if (!mw_ok()) return;
    if (sub == 3 && st->nested_end) st->style_error = 1;
    if (!store_name(s, name)) return;
#ifndef MACWP_V2
    if (s == 0) {
        st->style_skip = 1;
        return;
    }
#endif
    mw_set8(offsetof(OpenStyle, number), s);
    put_name(offsetof(OpenStyle, name), mw()->style_names[s]);
    mw_cc->token->length = (uint8_t)mw()->style_names[s][0];
    mw_emit(TK_GROUP_STYLE, TK_STYLE_OPEN, sizeof(OpenStyle));
}

static void end_of_codes(void)
{
    MacWpState* st = mw();
    mw_to_group_end();
    st->style_error = 0;
    if (st->style_def_state == 1) {
        st->suppress = 1;
    } else if (st->style_def_state) {
        bool closing = st->style_def_state == 3;
        st->style_def_state = 0;
        if (closing) mw_emit(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    } else if (st->style_skip) {
        st->style_skip = 0;
    } else {
        mw_emit(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
    }
}

void mw_styles(uint8_t sub)
{
    switch (sub) {
    case 0: end_of_codes(); return;
    case 1: style_on(); return;
    case 2: style_off(); return;
    case 3:
    case 4: open_style(sub); return;
    default: return;
    }
}

// A paired style still open where its text ends (a header, a box, the document) is closed.
void mw_close_open_style(void)
{
    MacWpState* st = mw();
    if (!st->style_index) return;
    uint8_t s = (uint8_t)(st->style_index - 1);
    st->style_index = 0;
    mw_set8(offsetof(StyleOff, number), s);
    put_name(offsetof(StyleOff, name), st->style_names[s]);
    mw_cc->token->length = (uint8_t)st->style_names[s][0];
    mw_emit(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
#ifndef MACWP_V2
    mw_emit(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
#endif
}
