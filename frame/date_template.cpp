// date_template.cpp - the date-template expander of the writers that print the current date.
// The pad mark of "$" or "%" stays in force across literal characters until a code 0..9 is expanded.
#include "date_template.h"

#include <stdint.h>

namespace {

// Copies a date template to a bounded buffer, replacing digit codes with parts of the given date.
// The main loop remembers a pad mark until the next code, then hands numbers and names to helpers
// that write through one shared sink. The sink drops what does not fit, so the helpers need no
// length checks of their own.
enum Pad : char { PAD_NONE = 0, PAD_SPACE = ' ', PAD_ZERO = '0' };

struct Sink {
    char* out;
    size_t size;
    size_t used;
};

void put(Sink* s, char c)
{
    // Keeps one byte back for the closing zero: a size of 8 takes 7 characters.
    if (s->size > 0 && s->used + 1 < s->size) s->out[s->used++] = c;
}

// Two digits from 10 up, one below; a pad applies only where the code takes it.
void put_number(Sink* s, unsigned v, char pad)
{
    char digits[12];
    int n = 0;
    // Digits are gathered lowest first and written in reverse; the loop runs at least once, so 0
    // prints as "0".
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && n < (int)sizeof(digits));
    // Only single digits are padded: 7 with a zero pad gives "07", while 12 stays "12".
    if (n == 1 && pad != PAD_NONE) put(s, pad);
    while (n > 0) put(s, digits[--n]);
}

void put_name(Sink* s, const char* name, bool cut)
{
    if (!name) return;
    for (size_t i = 0; name[i] && (!cut || i < 3); ++i) put(s, name[i]);
}

const char* month_name(const DateStamp* now)
{
    return now->month >= 1 && now->month <= 12 ? now->month_names[now->month - 1] : nullptr;
}

const char* weekday_name(const DateStamp* now)
{
    return now->weekday >= 1 && now->weekday <= 7 ? now->weekday_names[now->weekday - 1] : nullptr;
}

}  // namespace

size_t expand_date_template(const char* tmpl, size_t template_size, const DateStamp* now, char* out,
                            size_t out_size)
{
    Sink s = {out, out_size, 0};
    char pad = PAD_NONE;
    for (size_t i = 0; tmpl && now && i < template_size && tmpl[i]; ++i) {
        char c = tmpl[i];
        if (c == '$' || c == '%') {
            // The mark itself is not printed, and a later mark replaces an earlier one. With day
            // 5, "%-1" gives "-05".
            pad = c == '$' ? PAD_SPACE : PAD_ZERO;
            continue;
        }
        if (c < '0' || c > '9') {
            put(&s, c);
            continue;
        }
        bool marked = pad != PAD_NONE;
        switch (c) {
        case '1': put_number(&s, now->day, pad); break;
        case '2': put_number(&s, now->month, pad); break;
        case '3': put_name(&s, month_name(now), marked); break;
        case '4': {
            // Always four digits: 476 prints as "0476", and the remainder keeps larger years
            // within four.
            unsigned y = now->year % 10000u;
            put(&s, (char)('0' + y / 1000));
            put(&s, (char)('0' + y / 100 % 10));
            put(&s, (char)('0' + y / 10 % 10));
            put(&s, (char)('0' + y % 10));
            break;
        }
        case '5': put_number(&s, now->year2, PAD_NONE); break;
        case '6': put_name(&s, weekday_name(now), marked); break;
        case '7': put_number(&s, now->hour, pad); break;
        case '8': put_number(&s, now->hour > 12 ? now->hour - 12u : now->hour, pad); break;
        case '9': put_number(&s, now->minute, PAD_NONE); break;
        case '0': put(&s, now->hour <= 11 ? 'a' : 'p'); break;
        }
        // Cleared after codes that ignore the pad too, so in "%51" the day is not padded.
        pad = PAD_NONE;
    }
    if (out_size > 0) out[s.used] = 0;
    return s.used;
}
