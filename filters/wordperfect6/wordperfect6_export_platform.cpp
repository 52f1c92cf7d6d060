// wordperfect6_export_platform.cpp - 209/5 of wordperfect6_export: the font data of the platform the
// source was written on, as E1 functions; values that later tokens leave out are kept from token to token.
#include "wp6_export.h"

struct Cursor {
    const uint8_t* p;
    unsigned at, end;
    uint8_t u8() { return at < end ? p[at++] : (uint8_t)(at++, 0); }
    uint16_t u16()
    {
        uint8_t lo = u8();
        return (uint16_t)(lo | u8() << 8);
    }
};

// An E1 function with n bytes copied from the record.
static Status copied(uint8_t sub, Cursor* c, unsigned n)
{
    Status s = wp6x_begin_function(WP6_PLATFORM, sub, 0);
    for (unsigned i = 0; i < n && s == ST_OK; ++i) s = wp6x_byte(c->u8());
    return s == ST_OK ? wp6x_end_function() : s;
}

// Bytes of a table: every position from the record (wide), else 0 at even and the next byte at odd ones.
static void fill(uint8_t* t, unsigned n, Cursor* c, bool wide)
{
    for (unsigned i = 0; i < n; ++i) t[i] = (wide || (i & 1)) ? c->u8() : 0;
}

// Written with d = 1 every byte; with d = 0 the odd positions, each plus the top bit of the one before.
static Status put_table(const uint8_t* t, unsigned n, bool wide)
{
    Status s = ST_OK;
    for (unsigned i = 0; i < n && s == ST_OK; ++i) {
        if (wide) s = wp6x_byte(t[i]);
        else if (i & 1) s = wp6x_byte((uint8_t)(t[i] + (t[i - 1] >> 7)));
    }
    return s;
}

void wp6x_release_platform()
{
    Wp6ExportState* st = wx.st;
    if (st->platform_table1) wx.sv->release((void**)&st->platform_table1);
    if (st->platform_table2) wx.sv->release((void**)&st->platform_table2);
}

Status wp6x_platform()
{
    Wp6ExportState* st = wx.st;
    unsigned length = wx.tk->length ? (unsigned)wx.tk->length : (unsigned)TOKEN_BUFFER_SIZE;
    if (length > TOKEN_BUFFER_SIZE) length = (unsigned)TOKEN_BUFFER_SIZE;
    Cursor c{wx.tk->data, 0, length};
    uint8_t mode = c.u8();
    uint16_t skip = c.u16();
    c.at += skip;
    uint8_t p = c.u8();
    uint16_t m = c.u16();
    if (m & 0x8000) c.u16();
    bool wide = (mode & 2) != 0, long_paper = (mode & 1) != 0;
    uint8_t d = wide ? 1 : 0, u = wide ? 8 : 4, e = long_paper ? 1 : 0, t = long_paper ? 8 : 4;
    Status s = ST_OK;
    uint8_t q = (p & 0x20) ? 0 : 1;
    if (q != st->platform_q) {
        s = wp6x_byte_function(WP6_PLATFORM, 27, q);
        st->platform_q = q;
    }
    if (s == ST_OK && (m & 0x4000)) s = copied(16, &c, 2);
    if (s == ST_OK && (m & 0x2000)) s = copied(17, &c, 2);
    if (s == ST_OK && (m & 0x1000)) s = copied((uint8_t)(18 + e), &c, t);
    if (s == ST_OK && (m & 0x0800)) s = copied((uint8_t)(12 + d), &c, u);
    if (s == ST_OK && (m & 0x0400)) s = copied((uint8_t)(14 + d), &c, u);
    if (s == ST_OK && (m & 0x0080)) s = copied(26, &c, 2);
    if (s != ST_OK) return s;
    if (m & 0x0040) {
        st->platform_select = (uint8_t)(c.u8() + 1);
        st->platform_second = (uint8_t)(c.u8() & 0x7F);
    }
    if (m & 0x0020)
        for (int i = 0; i < 4; ++i) st->platform_a[i] = c.u8();
    if (m & 0x0010)
        for (int i = 0; i < 4; ++i) st->platform_b[i] = c.u8();
    if (m & 0x0008) {
        uint16_t g = c.u16();
        // A count is held to what the record holds: it never drives reads past the token's data.
        unsigned per = wide ? 10u : 6u, left = c.end > c.at ? c.end - c.at : 0u;
        if (g > 1 && (unsigned)g * per - 2u > left) g = (uint16_t)((left + 2u) / per);
        st->platform_count = g;
        if (g <= 1) {
            fill(st->platform_bytes, 8, &c, wide);
        } else {
            wp6x_release_platform();
            s = status_low(wx.sv->allocate((void**)&st->platform_table1, 8u * g));
            if (s == ST_OK) s = status_low(wx.sv->allocate((void**)&st->platform_table2, 2u * g));
            if (s != ST_OK) {
                wp6x_release_platform();
                st->platform_count = 0;
                return s;
            }
            fill(st->platform_table1, 8u * g, &c, wide);
            for (unsigned i = 0; i + 2u < 2u * g; ++i) st->platform_table2[i] = c.u8();
        }
    }
    if (m & 0x0004) s = copied((uint8_t)(24 + d), &c, u);
    if (s == ST_OK && (m & 0x0070)) {
        s = wp6x_begin_function(WP6_PLATFORM, (uint8_t)(20 + d), 0);
        for (int i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_byte(st->platform_a[i]);
        for (int i = 0; i < 4 && s == ST_OK; ++i) s = wp6x_byte(st->platform_b[i]);
        if (s == ST_OK) s = wp6x_byte(st->platform_second);
        if (s == ST_OK) s = wp6x_end_function();
    }
    if (s == ST_OK && (m & 0x0048)) {
        s = wp6x_begin_function(WP6_PLATFORM, (uint8_t)(22 + d), 0);
        uint16_t g = st->platform_count;
        if (g <= 1 || !st->platform_table1) {
            if (s == ST_OK) s = wp6x_byte(0);
            if (s == ST_OK) s = put_table(st->platform_bytes, 8, wide);
        } else {
            if (s == ST_OK) s = wp6x_byte(st->platform_select);
            if (s == ST_OK) s = wp6x_word(g);
            if (s == ST_OK) s = put_table(st->platform_table1, 8u * g, wide);
            for (unsigned i = 0; i + 2u < 2u * g && s == ST_OK; ++i) s = wp6x_byte(st->platform_table2[i]);
        }
        if (s == ST_OK) s = wp6x_end_function();
    }
    return s;
}
