// rtf_import_lookup.cpp - scanning of control words, the search of their key and the handler dispatch.
// A word is known by the sum of the squares of its letters; the generated table gives its handler.
#include "rtf_import.h"

// Scans the word after a backslash; leaves the byte after it (or after the parameter) current.
void scan_control_word()
{
    uint32_t key = 0;
    S->symbol = 0;
    uint8_t b = get_byte();
    while (!S->end_of_input && rtf_is_letter(b)) {
        key = rtf_key_add(key, b);
        b = get_byte();
    }
    if (key) {
        S->param_text[0] = 0;
        S->param = 0;
        if (b == '-' || (b >= '0' && b <= '9')) {
            unsigned n = 0;
            do {
                // Digits past the field's room are read and dropped.
                if (n < RTF_PARAM_MAX) S->param_text[n++] = (char)b;
                b = get_byte();
            } while (!S->end_of_input && b >= '0' && b <= '9');
            S->param_text[n] = 0;
            int16_t v = 0;
            g_sv->parse_int(S->param_text, &v);
            S->param = v;
        }
        S->key = key;
        return;
    }
    switch (b) {
    case 10: case '"': case '\'': case '*': case '-': case ':': case '\\': case '_': case '{': case '|': case '}':
    case '~':
        if (S->end_of_input) break;
        S->key = (uint32_t)b * b;
        S->symbol = 1;
        return;
    default:
        break;
    }
    S->key = 0;
}

uint16_t find_key(uint32_t key)
{
    if (key == 0) return RTF_KEY_COUNT;
    int lo = 0, hi = RTF_KEY_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (rtf_keys[mid] == key) return (uint16_t)mid;
        if (rtf_keys[mid] < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return RTF_KEY_COUNT;
}

typedef void (*WordHandler)();
#define RTF_HANDLER_ENTRY(name) h_##name,
static const WordHandler k_handlers[RH_COUNT] = {RTF_HANDLER_LIST(RTF_HANDLER_ENTRY)};
#undef RTF_HANDLER_ENTRY

void dispatch_word(uint16_t row)
{
    if (row > RTF_KEY_COUNT) row = RTF_KEY_COUNT;
    const RtfKeyRow& r = rtf_key_rows[row];
    S->key_arg = r.arg;
    k_handlers[r.handler < RH_COUNT ? r.handler : (uint16_t)RH_unknown]();
}

// Unknown words: behind \* the rest of the group is skipped, otherwise nothing happens.
void h_unknown()
{
    if (G()->dest == DEST_IGNORABLE) skip_group();
}

void h_nothing() {}

void h_skipgroup() { skip_group(); }
