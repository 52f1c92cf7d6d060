// wp6_import_fonts_test.cpp - the font descriptor of wordperfect6_import: metrics derived from a
// typeface record, records taken whole from the converted-font table, the font-table look-up, and
// the printer of the initial font.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

std::string wide(const std::string& s)
{
    std::string out;
    for (char c : s) out += le16((uint8_t)c);
    return out + le16(0);
}

// A 142-byte typeface record: five 32-bit values (the fifth the flag word), two bytes, the name.
std::string typeface(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t f, const std::string& name)
{
    std::string n = wide(name);
    std::string r = le32(a) + le32(b) + le32(c) + le32(d) + le32(f) + bytes({0, 0}) + le16((uint16_t)n.size()) + n;
    r.resize(142, '\0');
    return r;
}

std::string font_change(uint16_t size, uint16_t check = 0, uint16_t index = 0)
{
    return wp6_group(0xD4, 26, le16(size) + le16(check) + le16(index), {1}) +
           wp6_group(0xD4, 27, le16(size) + le16(check) + le16(index), {1});
}

std::string font_line(const Wp6Doc& doc)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc));
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    for (const std::string& l : body_lines(run.trace))
        if (l.compare(0, 15, "TK_FONT_CHANGE ") == 0) return l;
    return "";
}

TEST(Wp6ImportFonts, MetricsDerivedFromTheTypeface)
{
    // a: width 600, ascent 100; b: 5000 and 200; c: class 33, no value; d: weight 144, symbol set 2;
    // f: kind 1, serif (0x1000), italic-like bit 0x01.
    std::string serif = typeface(100u << 16 | 600, 200u << 16 | 5000, 33u << 24, 0x90000200u, 0x00011001u, "Serif");
    // The serif bit with symbol set 0 widens: by 140% when the value of b is below 5000.
    std::string wide_serif = typeface(600, 4000, 0, 0, 0x1000u, "Wide");
    struct Case {
        const char* name;
        std::string record;
        std::vector<const char*> want;
    } cases[] = {
        {"every derived field", serif,
         {" metric_0=0x0024 ", " char_width=2400 ", " metric_4=0x0001 ", " metric_6=0x1388 ", " metric_8=0x00c8 ",
          " metric_10=0x03e8 ", " type_bits=0x1000 ", " family_class=0x08 ", " charset_bits=#040004 ",
          " point_size=1200 ", " style_bits=0x98 ", " face_name=\"Serif\" ", " typeface_metrics=[600,100,5000,200] ",
          " typeface_tail=0x04b0"}},
        {"serif widening", wide_serif, {" char_width=3360 ", " style_bits=0x10 ", " charset_bits=#010001 "}},
    };
    for (const Case& c : cases) {
        std::string l = font_line(Wp6Doc{font_change(1200) + "x", {{85, c.record}}});
        for (const char* w : c.want) EXPECT_NE(l.find(w), std::string::npos) << c.name << ": " << w << "\n" << l;
    }
}

// The converted record whose typeface equals the font packet's: its metrics as they stand, found
// for any size when the group gives none, and no engine look-up.
TEST(Wp6ImportFonts, ConvertedRecordTakenWhole)
{
    std::string face = typeface(600, 5000, 0, 0, 0, "Mono");
    std::string other = typeface(600, 5000, 0, 0, 0, "Other");
    std::string record = face + le16(900);
    for (uint16_t m : {11, 22, 33, 44, 55, 66, 77}) record += le16(m);
    record += bytes({3, 4, 5, 6}) + le16(321) + bytes({1, 2, 3, 4}) + le16(900) + bytes({0x21});
    ASSERT_EQ(record.size(), 171u);
    std::string table = le16(171) + other + std::string(29, '\0') + record;
    std::string l = font_line(Wp6Doc{wp6_group(0xD4, 26, le16(0) + le16(0) + le16(0), {1}) + "x", {{85, face}, {110, table}}});
    for (const char* w : {" metric_0=0x000b ", " char_width=22 ", " family_class=0x03 ", " style_class=0x04 ",
                          " symbol_set=6 ", " charset_bits=#01020304 ", " point_size=900 ", " style_bits=0x21 ",
                          " face_name=\"Mono\" ", " pool_byte=0x05 ", " pool_index=321"})
        EXPECT_NE(l.find(w), std::string::npos) << w << "\n" << l;
    EXPECT_EQ(l.find("output_name="), std::string::npos) << l;
    // A table whose record size is not 171 is not used.
    table[0] = 100;
    l = font_line(Wp6Doc{wp6_group(0xD4, 26, le16(0) + le16(0) + le16(0), {1}) + "x", {{85, face}, {110, table}}});
    EXPECT_EQ(l.find(" char_width=22 "), std::string::npos) << l;
}

// A font change naming a record of the font table whose check value matches takes the typeface the
// record points to in the name table; a check value that differs keeps the font packet's.
TEST(Wp6ImportFonts, FontTableRecordChecked)
{
    std::string names = std::string(10, '\0') + typeface(600, 5000, 0, 0, 0, "Courier");
    auto record = [](uint16_t check) {
        std::string r = le16(1) + le16(2) + std::string(18, '\0') + le16(10) + bytes({0}) + le16(1) + bytes({0, 0}) + le16(check);
        r.resize(123, '\0');
        return r;
    };
    std::string fonts = record(0) + record(77);
    std::vector<Wp6Packet> packets = {{85, typeface(600, 5000, 0, 0, 0, "Arial")}, {32, names}, {34, fonts}};
    EXPECT_NE(font_line(Wp6Doc{font_change(600, 77, 1) + "x", packets}).find("face_name=\"Courier\""), std::string::npos);
    EXPECT_NE(font_line(Wp6Doc{font_change(600, 78, 1) + "x", packets}).find("face_name=\"Arial\""), std::string::npos);
    EXPECT_NE(font_line(Wp6Doc{font_change(600, 0, 5) + "x", packets}).find("face_name=\"Arial\""), std::string::npos);
}

TEST(Wp6ImportFonts, InitialFontNamesThePrinter)
{
    std::string printer = le16(0) + wide("Laser 4");
    printer.resize(2 + 74, '\0');
    printer += "LASER4.PRS" + std::string(3, '\0');
    std::string initial = le16(0) + le16(1) + le16(1000);
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{"x", {{85, typeface(600, 5000, 0, 0, 0, "Arial")}, {35, printer}, {37, initial}}}));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_NE(run.trace.find("TK_DOC_INITIAL_FONT printer_name=\"Laser 4\" printer_file=\"LASER4.PRS\""), std::string::npos)
        << run.trace;
    EXPECT_NE(run.trace.find("font.point_size=1000"), std::string::npos) << run.trace;
    // Without a printer packet the printer file is "X".
    run = wp6_trace_bytes(wp6_file(Wp6Doc{"x", {{85, typeface(600, 5000, 0, 0, 0, "Arial")}, {37, initial}}}));
    EXPECT_NE(run.trace.find("TK_DOC_INITIAL_FONT printer_file=\"X\""), std::string::npos) << run.trace;
}

// The leading token's line height follows the face: a proportional one (flag 0x10) takes
// (size + 100) / 3, any other size / 3.
TEST(Wp6ImportFonts, LeadingFollowsTheProportionalFlag)
{
    std::string leading = wp6_group(0xD3, 7, le16(100)) + wp6_group(0xD3, 10, le16(0x8000) + le16(1));
    struct Case {
        const char* name;
        uint32_t flags;
        const char* want;
    } cases[] = {
        {"proportional", 0x10, "TK_MISC_LEADING between_lines=100 after_return=367"},
        {"fixed pitch", 0, "TK_MISC_LEADING between_lines=100 after_return=350"},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{font_change(1200) + leading, {{85, typeface(600, 5000, 0, 0, c.flags, "F")}}}));
        EXPECT_NE(run.trace.find(c.want), std::string::npos) << c.name << "\n" << run.trace;
    }
}

// A bookmark's name fills all 128 bytes of its record, its length telling where it ends.
TEST(Wp6ImportMarks, BookmarkNameOf128Bytes)
{
    std::string name(200, 'n');
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{wp6_group(0xD4, 37, "", {1}, "", 0x07), {{9, le32(0) + wide(name)}}}));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_NE(run.trace.find("name=\"" + std::string(128, 'n') + "\""), std::string::npos) << run.trace;
    EXPECT_EQ(run.trace.find(std::string(129, 'n')), std::string::npos) << run.trace;
}

}  // namespace
