// text_services.cpp - string and number services of the host table.
#include <stdio.h>
#include <string.h>

#include "engine_context.h"

static uint16_t svc_string_length(const char* text)
{
    if (!text) return 0;
    size_t n = strlen(text);
    return (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
}

// At most max bytes including the terminating zero, which is always written when max > 0.
static void svc_copy_text(char* dst, const char* src, uint16_t max)
{
    if (!dst || max == 0) return;
    uint16_t i = 0;
    if (src)
        for (; i + 1 < max && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
}

static void svc_format_int(int16_t value, char* buffer, uint16_t)
{
    if (buffer) snprintf(buffer, 7, "%d", (int)value);
}

static Status svc_parse_int(const char* text, int16_t* out)
{
    if (!text || !out) return host_status(HOST_BAD_ARGUMENT);
    const char* p = text;
    bool negative = *p == '-';
    if (negative) p++;
    if (*p < '0' || *p > '9') return host_status(HOST_BAD_ARGUMENT);
    int32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > 32768) return host_status(HOST_BAD_ARGUMENT);
    }
    v = negative ? -v : v;
    if (v > 32767) return host_status(HOST_BAD_ARGUMENT);
    *out = (int16_t)v;
    return host_status(ST_OK);
}

static int16_t svc_compare_text(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)(a ? a : "");
    const unsigned char* y = (const unsigned char*)(b ? b : "");
    while (*x && *x == *y) x++, y++;
    return (int16_t)(*x < *y ? -1 : *x > *y ? 1 : 0);
}

static const char* svc_get_host_text(uint16_t id)
{
    // The default name of tables; the WordPerfect 6 filters put the table's letters in its last four.
    return id == 100 ? "Table    " : nullptr;
}

void fill_text_services(HostServices* s)
{
    s->string_length = svc_string_length;
    s->copy_text = svc_copy_text;
    s->format_int = svc_format_int;
    s->format_int_alt = svc_format_int;
    s->parse_int = svc_parse_int;
    s->compare_text = svc_compare_text;
    s->compare_text_alt = svc_compare_text;
    s->get_host_text = svc_get_host_text;
}
