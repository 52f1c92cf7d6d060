// wp6_export_codes_test.cpp - WordPerfect 6.x export of graphic lines, open styles of page codes,
// list definitions inside style codes and overstrike attributes: the bytes written, read back
// through the import and, for lines, through wp2latex.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

struct Written {
    Status status = 0;
    std::string bytes;
    std::string path;
};

Written export_script(const std::string& script, const std::string& name = "codes.wpd")
{
    std::string in = scratch6() + "/codes.script", out = scratch6() + "/" + name;
    write_file(in, "TK_DOC_START\n" + script);
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request("token_script", "wordperfect6_export", in, out));
    EXPECT_EQ(r.leaked_blocks, 0u);
    return Written{status_low(r.status), read_file(out), out};
}

// The fixed data of the first function code/sub in `s` (after its prefix ids and fixed-size word).
std::string fixed_of(const std::string& s, uint8_t code, uint8_t sub)
{
    for (size_t i = 0; i + 6 <= s.size(); ++i) {
        if ((uint8_t)s[i] != code || (uint8_t)s[i + 1] != sub) continue;
        size_t size = (uint8_t)s[i + 2] | (uint8_t)s[i + 3] << 8;
        if (size < 10 || i + size > s.size() || (uint8_t)s[i + size - 1] != code) continue;
        size_t at = i + 5;
        if ((uint8_t)s[i + 4] & 0x80) at += 1 + 2 * (uint8_t)s[at];
        size_t fixed = (uint8_t)s[at] | (uint8_t)s[at + 1] << 8;
        return s.substr(at + 2, fixed);
    }
    return "";
}

std::string trace_line(const std::string& trace, const std::string& start)
{
    for (const std::string& l : lines_of(trace))
        if (l.compare(0, start.size(), start) == 0) return l;
    return "";
}

// A line's data: flags (3 vertical), its placing across, the vertical position, level + 1, a
// vertical line's horizontal alignment (0x02 for a horizontal line against the margins), the
// horizontal position, the thickness and the length. The import reads each field back where it
// was written, and wp2latex draws a horizontal line its length wide and its thickness high.
TEST(Wp6ExportLines, PositionsThicknessAndLengthComeBackWhereTheyWere)
{
    struct Case {
        const char* token;
        std::string data;  // of the line's first section, from its flags on
        const char* rule;  // wp2latex's rule, "" for none (it draws no vertical lines)
    } cases[] = {
        {"TK_BOX_HLINE width=7200 height=30 h_offset=1000 v_offset=500",
         std::string("\x02\x01", 2) + le16(500) + std::string("\x01\x02", 2) + le16(1000) + le16(30) + le16(7200),
         "\\rule{15.32cm}{0.06cm}\\hss}"},
        {"TK_BOX_HLINE align=0x12 width=3600 height=60",
         std::string("\x02\x09", 2) + le16(0) + std::string("\x01\x00", 2) + le16(0) + le16(60) + le16(3600),
         "\\hss\\rule{7.66cm}{0.13cm}\\hss}"},
        {"TK_BOX_VLINE anchor=0x01 align=0x04 width=30 height=5000 h_offset=1000 v_offset=500",
         std::string("\x03\x01", 2) + le16(500) + std::string("\x01\x01", 2) + le16(1000) + le16(30) + le16(5000), ""},
    };
    for (const Case& c : cases) {
        std::string kind = std::string(c.token).substr(0, 12);
        Written w = export_script(std::string("TK_TEXT \"before\"\nTK_HARD_RETURN\n") + c.token + "\n" + kind +
                                  "\nTK_TEXT \"after\"\nTK_HARD_RETURN\n");
        ASSERT_EQ(w.status, ST_OK) << c.token;
        std::string fixed = fixed_of(w.bytes, 0xDF, 3);
        ASSERT_GE(fixed.size(), 16u + c.data.size()) << c.token;
        EXPECT_EQ(fixed.substr(16, c.data.size()), c.data) << c.token;
        Wp6Run back = wp6_trace_bytes(w.bytes);
        ASSERT_EQ(back.status, ST_OK);
        EXPECT_EQ(trace_line(back.trace, kind + " "), std::string(c.token) + " scale_x=100 scale_y=100") << back.trace;
        if (have_tool("wp2latex")) {
            std::string tex = scratch6() + "/line.tex", out;
            remove(tex.c_str());
            run_command("wp2latex '" + w.path + "' -o '" + tex + "' >/dev/null 2>&1", &out);
            std::string got = read_file(tex);
            if (*c.rule) EXPECT_NE(got.find(c.rule), std::string::npos) << c.token << "\n" << got;
            else EXPECT_EQ(got.find("\\rule"), std::string::npos) << got;
        } else if (getenv("CI")) {
            ADD_FAILURE() << "wp2latex is missing";
        }
    }
}

// An open style whose definition holds page codes alone waits, in the main text, in a
// delayed-codes packet for the next page (D1/21 naming it), as its page codes would: no style
// group is written for it. At the top of a page, or for a style with other codes, the style groups
// stand in the text as usual.
TEST(Wp6ExportStyles, AnOpenStyleOfPageCodesAloneIsDelayedMidPage)
{
    const std::string def = "TK_DOC_STYLE_DEF name=\"Pages\"\nTK_PAGEFMT_SUPPRESS bits=0x3F\nTK_DOC_STYLE_DEF\n";
    const std::string other = "TK_DOC_STYLE_DEF name=\"Pages\"\nTK_TEXT \"x\"\nTK_DOC_STYLE_DEF\n";
    const std::string use = "TK_STYLE_OPEN name=\"Pages\"\nTK_PAGEFMT_SUPPRESS bits=0x3F\nTK_STYLE_CODES_END\n";
    struct Case {
        const char* name;
        std::string script;
        bool delayed;
    } cases[] = {
        {"mid-page", def + "TK_TEXT \"a\"\n" + use + "TK_TEXT \"b\"\n", true},
        {"top of the page", def + use + "TK_TEXT \"b\"\n", false},
        {"with other codes", other + "TK_TEXT \"a\"\n" + use + "TK_TEXT \"b\"\n", false},
    };
    for (const Case& c : cases) {
        Written w = export_script(c.script);
        ASSERT_EQ(w.status, ST_OK) << c.name;
        std::string body = w.bytes.substr((uint8_t)w.bytes[4] | (uint8_t)w.bytes[5] << 8);
        bool wrapper = !fixed_of(body, 0xD1, 21).empty();
        bool group = !fixed_of(body.substr(26), 0xDD, 10).empty();
        EXPECT_EQ(wrapper, c.delayed) << c.name;
        EXPECT_EQ(group, !c.delayed) << c.name;
        Wp6Run back = wp6_trace_bytes(w.bytes);
        ASSERT_EQ(back.status, ST_OK) << c.name;
        EXPECT_NE(back.trace.find("TK_TEXT \"b\""), std::string::npos) << c.name << back.trace;
    }
}

// A list definition among a known style's codes names its packet there, but the D3/8 that starts
// its generated text comes after the style's end group, in the document's own text.
TEST(Wp6ExportGenerated, ADefineInsideStyleCodesStartsItsTextAfterThem)
{
    Written w = export_script("TK_DOC_STYLE_DEF name=\"S\" type=1\nTK_TEXT \"s\"\nTK_DOC_STYLE_DEF\nTK_STYLE_ON name=\"S\"\n"
                              "TK_GEN_DEFINE kind=0x20\nTK_STYLE_CODES_END\nTK_TEXT \"list\"\nTK_END_GENERATED\n");
    ASSERT_EQ(w.status, ST_OK);
    std::string body = w.bytes.substr((uint8_t)w.bytes[4] | (uint8_t)w.bytes[5] << 8);
    size_t d22 = body.find("\xD3\x16"), end_group = body.find("\xDD\x01"), d8 = body.find("\xD3\x08"),
           text = body.find("list"), d9 = body.find("\xD3\x09");
    ASSERT_NE(d22, std::string::npos);
    ASSERT_NE(end_group, std::string::npos);
    ASSERT_NE(d8, std::string::npos);
    EXPECT_LT(d22, end_group);
    EXPECT_LT(end_group, d8);
    EXPECT_LT(d8, text);
    EXPECT_LT(text, d9);
}

// Overstrike elements: characters, extended characters and attribute changes (195 a 195 / 196 a
// 196) as characters 102 + a / 118 + a of set 252, which the import reads back as the attributes.
TEST(Wp6ExportMarks, OverstrikeAttributesAreSet252Characters)
{
    const std::string data = "data=\"a\\xc3\\x0c\\xc3\\xc0\\x05\\x01\\xc0\\xc4\\x0c\\xc4/\"";
    Written w = export_script("TK_DISP_OVERSTRIKE " + data + "\n");
    ASSERT_EQ(w.status, ST_OK);
    std::string fixed = fixed_of(w.bytes, 0xD4, 41);
    EXPECT_EQ(fixed, le16('a') + le16(252 << 8 | (102 + 12)) + le16(1 << 8 | 5) + le16(252 << 8 | (118 + 12)) + le16('/') +
                         le16(0));
    Wp6Run back = wp6_trace_bytes(w.bytes);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_DISP_OVERSTRIKE len=12 " + data), std::string::npos) << back.trace;
}

// A picture's size, flips, scale, offset and rotation in its box's content section come back
// through the export as they were read: the box records of the two readings agree.
TEST(Wp6ExportBoxes, APicturesScaleOffsetAndRotationSurvive)
{
    auto sized = [](const std::string& inner) { return le16((uint16_t)inner.size()) + inner; };
    struct Case {
        const char* name;
        std::string items;  // after the item word's 0x8000 bytes 1, 1
        uint16_t k;
    } cases[] = {
        {"size only", le16(1440) + le16(720), 0xC000},
        {"scaled, moved, turned and flipped",
         le16(1440) + le16(720) + std::string("\x84\x84", 2) + le32(0x18000) + le32(0x8000) + le32(0x4000) +
             le32((uint32_t)-0x2000) + le32(30u << 16),
         0xFC00},
    };
    for (const Case& c : cases) {
        std::string content = sized(le16(0x6000) + std::string("\x03", 1) + sized(le16(c.k) + std::string("\x01\x01", 2) + c.items));
        std::string fixed = std::string(14, '\0') + le16(0) + le16(0) + le16(0x2000) + content;
        std::string in = wp6_file(Wp6Doc{"a" + wp6_group(0xDF, 0, fixed, {1}) + "b\xCC",
                                         {{64, le16(1) + le16(2)}, {111, wp6_tiny_wpg()}}});
        std::string in_path = scratch6() + "/geometry.wpd", out = scratch6() + "/geometry6.wpd";
        write_file(in_path, in);
        ConversionResult r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", in_path, out));
        ASSERT_EQ(status_low(r.status), ST_OK) << c.name;
        Wp6Run a = wp6_trace_bytes(in, DRV_PICTURES, true), b = wp6_trace_file(out, DRV_PICTURES, true);
        std::string box_a = trace_line(a.trace, "TK_BOX_FIGURE "), box_b = trace_line(b.trace, "TK_BOX_FIGURE ");
        ASSERT_NE(box_a, "") << a.trace;
        for (const char* field : {"unscaled_width=", "unscaled_height=", "carried_38=", "scale_x=", "scale_y=", "carried_44=",
                                  "carried_46="}) {
            auto value = [field](const std::string& l) {
                size_t at = l.find(std::string(" ") + field);
                return at == std::string::npos ? std::string() : l.substr(at, l.find(' ', at + 1) - at);
            };
            EXPECT_EQ(value(box_b), value(box_a)) << c.name << " " << field << "\n" << box_b;
        }
        if (c.k != 0xC000) EXPECT_NE(box_a.find("carried_44="), std::string::npos) << box_a;
    }
}

}  // namespace
