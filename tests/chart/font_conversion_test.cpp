// font_conversion_test.cpp - the engine's code conversion of a temporary stream: a WordPerfect 5.1
// font-change group, with or without a face-name group, becomes the WordPerfect 6 font group whose
// description and face name the chart-style export reads.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "code_conversion.h"
#include "engine.h"
#include "engine_context.h"
#include "formats.h"
#include "test_support.h"

namespace {

std::string u16(unsigned v) { return bytes({(int)(v & 0xFF), (int)(v >> 8 & 0xFF)}); }

// The 5.1 font change: metrics, classes, pool byte, symbol set, typeface index, character-set
// bytes, entry index, font number, point size, style bits.
std::string font_group(unsigned size, unsigned style)
{
    std::string d = bytes({0});
    for (unsigned w : {11u, 120u, 1u, 200u, 300u, 400u, 0x0080u}) d += u16(w);
    d += bytes({8, 0x10, 0, 19}) + u16(0) + bytes({0x04, 0, 0, 0}) + bytes({0}) + u16(0) + u16(size) + bytes({(int)style});
    return bytes({0xD1, 0x01}) + u16(35) + d + u16(35) + bytes({0x01, 0xD1});
}

std::string name_group(const std::string& name)
{
    unsigned length = (unsigned)name.size() + 1 + 4;
    return bytes({0xFD, 0x02}) + u16(length) + name + bytes({0}) + u16(length) + bytes({0x02, 0xFD});
}

struct Fixture {
    EngineContext ctx;
    ConvControl cc;
    HostServices* sv;
    Fixture()
    {
        memset(&cc, 0, sizeof cc);
        sv = cc.services = host_services();
        ctx.cc = &cc;
        ctx.code_page[SIDE_IMPORT] = ctx.code_page[SIDE_EXPORT] = 1252;
        engine_enter(&ctx);
    }
    ~Fixture()
    {
        uint32_t blocks = 0, files = 0;
        engine_reclaim(&ctx, &blocks, &files);
        engine_leave(nullptr);
    }
    HostFile* stream(const std::string& content)
    {
        HostFile* f = nullptr;
        EXPECT_EQ(sv->open_file(&f, nullptr, FILE_WRITE), ST_OK);
        sv->write_block(f, content.data(), (uint16_t)content.size());
        return f;
    }
    std::string all(HostFile* f)
    {
        std::string s;
        uint8_t b = 0;
        while (sv->read_byte(f, &b) == ST_OK) s.push_back((char)b);
        return s;
    }
};

unsigned w(const std::string& s, size_t at) { return (unsigned char)s[at] | (unsigned char)s[at + 1] << 8; }

TEST(FontConversion, FontGroupBecomesTheWp6FontGroup)
{
    Fixture fx;
    HostFile* f = fx.stream(font_group(1000, 0x80 | 0x08) + name_group("Times"));
    ASSERT_EQ(convert_stream_codes(&fx.cc, &f, FMT_WP51, FMT_WP6, 0), ST_OK);
    ASSERT_TRUE(f);
    ASSERT_EQ(fx.sv->seek(f, 0, FILE_READ), ST_OK);
    std::string g = fx.all(f);
    ASSERT_EQ(g.size(), 67u + 2 * (5 + 4) + 3);
    EXPECT_EQ((unsigned char)g[0], 0xD4u);
    EXPECT_EQ((unsigned char)g[1], 26u);
    EXPECT_EQ(w(g, 2), (unsigned)g.size());
    EXPECT_EQ(w(g, g.size() - 3), (unsigned)g.size());
    EXPECT_EQ((unsigned char)g.back(), 0xD4u);
    EXPECT_EQ(w(g, 5), 36u);    // the fixed data ends where the typeface record begins
    EXPECT_EQ(w(g, 20), 1000u); // the description's point size
    EXPECT_EQ(w(g, 24), 120u);  // the metrics follow it
    // The typeface record: width a = 120 x 300 / 1000, class 33 for family class 8, weight of
    // style 4 (0x80 >> 5) and italic (0x08 -> flag 0x01), the name length.
    EXPECT_EQ(w(g, 43), 36u);
    EXPECT_EQ((unsigned char)g[43 + 11], 33u);
    EXPECT_EQ((unsigned char)g[43 + 15], 144u);
    EXPECT_EQ(w(g, 43 + 16), 0x01u);
    EXPECT_EQ(w(g, 43 + 22), 18u);
    std::string name;
    for (size_t i = 67; i < 67 + 10; i += 2) name.push_back((char)w(g, i));
    EXPECT_EQ(name, "Times");
    EXPECT_EQ(g.substr(77, 8), std::string(8, '\0'));
    fx.sv->close_file(&f);
}

TEST(FontConversion, RefusalsLeaveTheStream)
{
    Fixture fx;
    HostFile* f = fx.stream(font_group(600, 0));
    HostFile* before = f;
    EXPECT_EQ(status_low(convert_stream_codes(&fx.cc, &f, FMT_WP6, FMT_WP51, 0)), HOST_NOT_SUPPORTED);
    EXPECT_EQ(f, before);
    HostFile* g = fx.stream(name_group("Only a name"));
    HostFile* g_before = g;
    EXPECT_EQ(convert_stream_codes(&fx.cc, &g, FMT_WP51, FMT_WP6, 0), ST_BAD_FORMAT);
    EXPECT_EQ(g, g_before);
    // A group whose length runs past the stream is taken as far as it goes.
    HostFile* h = fx.stream(font_group(600, 0).substr(0, 20));
    EXPECT_EQ(convert_stream_codes(&fx.cc, &h, FMT_WP51, FMT_WP6, 0), ST_OK);
    fx.sv->close_file(&f);
    fx.sv->close_file(&g);
    fx.sv->close_file(&h);
}

}  // namespace
