// pictures_test.cpp - the planar bitmap imports and the TGA export end to end through the engine:
// fixtures made with Pillow from PNGs, read back by Pillow, ImageMagick and tgatoppm, and the
// formats' edge cases byte by byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/pictures/data/";

bool readers_present()
{
    return run_command("/usr/bin/python3 -c 'import PIL' && test -x /usr/bin/convert && command -v tgatoppm") == 0;
}

uint16_t u16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

ConversionResult convert(const std::string& from, const std::string& input, const std::string& output)
{
    ConversionResult r = run_conversion(test_request(from, "tga_export", input, output));
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << input;
    return r;
}

TEST(PlanarBitmaps, IndependentReadersShowThePixelsOfThePng)
{
    if (!readers_present()) {
        if (getenv("CI")) FAIL() << "Pillow, ImageMagick and netpbm are needed (scripts/setup-deps.sh test)";
        GTEST_SKIP() << "Pillow, ImageMagick or netpbm missing: TGA files not read back";
    }
    struct {
        const char* filter;
        const char* kind;  // how the input was made from the PNG (make_planar.py)
        const char* name;
        const char* input;
    } cases[] = {
        {"planar_bitmap_import", "planar", "colours13x5", "colours13x5.pb"},   // 16 colours, width not a multiple of 8
        {"planar_bitmap_import", "mono", "mono21x3", "mono21x3.pb"},           // monochrome, inverted bits
        {"interleaved_bitmap_import", "interleaved", "colours24x4", "colours24x4.ib"},
        {"interleaved_bitmap_import", "interleaved", "colours13x5", "colours13x5.ib"},  // the last 5 pixels are not in the file
    };
    std::string dir = scratch_dir("pictures-readers");
    for (auto& c : cases) {
        std::string out = dir + "/" + c.input + ".tga";
        ConversionResult r = convert(c.filter, k_data + c.input, out);
        ASSERT_EQ(status_low(r.status), ST_OK) << c.input << ": " << r.message;
        std::string report;
        int rc = run_command(std::string("/usr/bin/python3 " XLAT_SOURCE_DIR "/tests/pictures/check_tga.py ") + c.kind +
                                 " " + k_data + c.name + ".png " + out + " 2>&1",
                             &report);
        EXPECT_EQ(rc, 0) << c.input << ":\n" << report;
    }
}

std::string planar_file(uint8_t form, uint16_t width, uint16_t height, uint32_t length_field, const std::string& body)
{
    std::string f(22, '\0');
    f[1] = (char)form;
    f[2] = (char)width, f[3] = (char)(width >> 8);
    f[4] = (char)height, f[5] = (char)(height >> 8);
    for (int i = 0; i < 4; i++) f[18 + i] = (char)(length_field >> (8 * i));
    return f + body;
}

std::string interleaved_file(uint16_t width, uint16_t height, const std::string& body)
{
    std::string f = {(char)width, (char)(width >> 8), (char)height, (char)(height >> 8)};
    return f + body;
}

const std::string k_footer = std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');

TEST(PlanarBitmaps, EdgeCases)
{
    struct Case {
        const char* name;
        const char* filter;
        std::string input;
        uint16_t status;
        // The TGA when converted: image type, descriptor, colour-map length, rows of bytes.
        uint8_t type, descriptor;
        uint16_t map_length;
        std::string pixels;
    } cases[] = {
        // 23 bytes: one monochrome pixel, its bit clear in the file, so white (sent inverted).
        {"one mono pixel", "planar_bitmap_import", planar_file(1, 1, 1, 23, std::string(1, '\0')), ST_OK, 3, 0x20, 0,
         std::string(1, '\xff')},
        {"one mono pixel, bit set", "planar_bitmap_import", planar_file(1, 1, 1, 23, std::string(1, '\x80')), ST_OK, 3,
         0x20, 0, std::string(1, '\0')},
        {"colour, height 0", "planar_bitmap_import", planar_file(0, 8, 0, 22, ""), ST_OK, 1, 0x24, 256, ""},
        // Each plane one byte: the first pixel set in all three planes is black (0), the rest white.
        {"colour 8x1", "planar_bitmap_import", planar_file(0, 8, 1, 25, "\x80\x80\x80"), ST_OK, 1, 0x24, 256,
         std::string("\0", 1) + std::string(7, '\x0f')},
        {"length field one too many", "planar_bitmap_import", planar_file(0, 8, 1, 26, "\x80\x80\x80"), ST_BAD_FORMAT},
        {"length field one too few", "planar_bitmap_import", planar_file(0, 8, 1, 24, "\x80\x80\x80"), ST_BAD_FORMAT},
        {"body shorter than its length field", "planar_bitmap_import", planar_file(0, 8, 2, 28, "\x80\x80\x80"),
         ST_BAD_FORMAT},
        {"header cut short", "planar_bitmap_import", std::string(10, '\0'), ST_BAD_FORMAT},
        {"empty file", "planar_bitmap_import", "", ST_BAD_FORMAT},
        // Width 12: one byte a plane row, the last 4 pixels not in the file; all set is white here.
        {"interleaved width 12", "interleaved_bitmap_import", interleaved_file(12, 1, std::string("\xff\xff\0", 3)), ST_OK, 1, 0x24,
         256, std::string(8, '\x0d') + std::string(4, '\0')},
        {"interleaved all set", "interleaved_bitmap_import", interleaved_file(8, 1, "\x80\x80\x80"), ST_OK, 1, 0x24,
         256, std::string(1, '\x0f') + std::string(7, '\0')},
        {"interleaved height 0", "interleaved_bitmap_import", interleaved_file(8, 0, ""), ST_OK, 1, 0x24, 256, ""},
        {"interleaved trailing byte", "interleaved_bitmap_import", interleaved_file(8, 1, std::string("\x80\x80\x80\0", 4)),
         ST_BAD_FORMAT},
        {"interleaved one byte short", "interleaved_bitmap_import", interleaved_file(8, 1, "\x80\x80"), ST_BAD_FORMAT},
        {"interleaved header cut short", "interleaved_bitmap_import", "\x08", ST_BAD_FORMAT},
    };
    std::string dir = scratch_dir("pictures-edges");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/in", c.input);
        std::string out = dir + "/out.tga";
        remove(out.c_str());
        ConversionResult r = convert(c.filter, dir + "/in", out);
        ASSERT_EQ(status_low(r.status), c.status) << r.message;
        if (c.status != ST_OK) {
            EXPECT_FALSE(file_exists(out));
            continue;
        }
        std::string tga = read_file(out);
        size_t map_bytes = 3u * c.map_length;
        ASSERT_EQ(tga.size(), 18 + map_bytes + c.pixels.size() + 26);
        EXPECT_EQ((uint8_t)tga[1], c.map_length ? 1 : 0);
        EXPECT_EQ((uint8_t)tga[2], c.type);
        EXPECT_EQ(u16(tga, 5), c.map_length);
        EXPECT_EQ((uint8_t)tga[7], 24);
        EXPECT_EQ((uint8_t)tga[16], 8);
        EXPECT_EQ((uint8_t)tga[17], c.descriptor);
        EXPECT_EQ(tga.substr(18 + map_bytes, c.pixels.size()), c.pixels);
        EXPECT_EQ(tga.substr(tga.size() - 26), k_footer);
        if (c.map_length) {
            // Entry 15 of the built-in table is white, entry 12 red (blue, green, red order).
            EXPECT_EQ(tga.substr(18 + 3 * 15, 3), "\xff\xff\xff");
            EXPECT_EQ(tga.substr(18 + 3 * 12, 3), std::string("\0\0\xff", 3));
            EXPECT_EQ(tga.substr(18 + 3 * 16, 3), std::string(3, '\0'));
        }
    }
}

TEST(PlanarBitmaps, PicturesAndDocumentsDoNotMix)
{
    std::string dir = scratch_dir("pictures-mix");
    write_file(dir + "/letter.txt", "no picture here\r\n");
    // A document into the TGA export writes no picture.
    ConversionResult r = run_conversion(test_request("plain_text_import", "tga_export", dir + "/letter.txt", dir + "/o.tga"));
    EXPECT_EQ(status_low(r.status), ST_NO_PICTURE);
    EXPECT_FALSE(file_exists(dir + "/o.tga"));
    // A picture into a document export is refused before either filter runs.
    r = run_conversion(test_request("planar_bitmap_import", "plain_text_export", k_data + "mono21x3.pb", dir + "/o.txt"));
    EXPECT_NE(status_low(r.status), ST_OK);
    EXPECT_NE(r.message.find("picture"), std::string::npos) << r.message;
    EXPECT_FALSE(file_exists(dir + "/o.txt"));
}

}  // namespace

namespace {

TEST(PlanarBitmaps, ConvertPictureRunsANestedConversionThroughThePictureFilters)
{
    std::string dir = scratch_dir("pictures-nested");
    write_file(dir + "/letter.txt", "a document whose export needs a picture converted\r\n");
    write_file(dir + "/picture.pb", read_file(k_data + "colours13x5.pb"));
    ConversionResult direct = run_conversion(test_request("planar_bitmap_import", "tga_export", dir + "/picture.pb", dir + "/direct.tga"));
    ASSERT_EQ(status_low(direct.status), ST_OK) << direct.message;
    ConversionResult nested =
        run_conversion(test_request("plain_text_import", "picture_convert_probe", dir + "/letter.txt", dir + "/nested.tga"));
    ASSERT_EQ(status_low(nested.status), ST_OK) << nested.message;
    EXPECT_EQ(nested.leaked_blocks + nested.bad_releases + nested.streams_left, 0u);
    EXPECT_EQ(read_file(dir + "/nested.tga"), read_file(dir + "/direct.tga"));

    // A damaged picture fails the nested conversion and leaves the outer one to report it.
    write_file(dir + "/picture.pb", read_file(k_data + "colours13x5.pb").substr(0, 30));
    nested = run_conversion(test_request("plain_text_import", "picture_convert_probe", dir + "/letter.txt", dir + "/bad.tga"));
    EXPECT_EQ(status_low(nested.status), ST_BAD_FORMAT);
    EXPECT_EQ(nested.leaked_blocks + nested.bad_releases + nested.streams_left, 0u);
}

}  // namespace
