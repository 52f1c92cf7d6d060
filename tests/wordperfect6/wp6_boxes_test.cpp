// wp6_boxes_test.cpp - WordPerfect 6.x import of boxes, pictures, embedded objects, borders, fills,
// note options and bar codes: token traces of built documents, and box text read back through RTF.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "wp6_test_util.h"

namespace {

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

Wp6Run run_doc(const Wp6Doc& doc, uint16_t flags = 0, bool flags_set = false)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc), flags, flags_set);
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    return run;
}

std::vector<std::string> body_of(const Wp6Doc& doc, uint16_t flags = 0, bool flags_set = false)
{
    return body_lines(run_doc(doc, flags, flags_set).trace);
}

bool has_field(const std::string& line, const std::string& field)
{
    return (line + " ").find(" " + field + " ") != std::string::npos;
}

// ---- builders of the packets and groups -------------------------------------------------------------

// A packet that starts with its ids, its data length, a block of its own length and the rest's length.
std::string headed(const std::vector<uint16_t>& ids, const std::string& rest)
{
    std::string s = le16((uint16_t)ids.size());
    for (uint16_t id : ids) s += le16(id);
    return s + le16((uint16_t)(rest.size() + 8)) + le16(4) + bytes({0, 1, 0, 0}) + le16((uint16_t)rest.size()) + rest;
}

// A line style (packet type 66) of one line: width, colour (red, green, blue, percent).
std::string line_style(uint16_t width, std::initializer_list<int> colour = {0, 0, 0, 100})
{
    std::string item = bytes({0}) + le16(width) + le16(0) + bytes(colour) + bytes({0, 0});
    return headed({}, bytes({0}) + le16(width) + bytes({1}) + le16((uint16_t)item.size()) + item);
}

// A border packet: the line styles of the sides that have one, side flags, border flags, spacings,
// shadow.
std::string border(const std::vector<uint16_t>& styles, uint8_t sides, uint8_t flags, uint8_t shadow = 0,
                   uint16_t shadow_width = 0)
{
    std::string s = bytes({sides, flags}) + le16(7);
    for (int i = 0; i < 4; ++i) s += le16((uint16_t)(50 + i));   // inside
    for (int i = 0; i < 4; ++i) s += le16((uint16_t)(300 + i));  // outside
    s += bytes({0, 0, 0, 100, shadow});
    if (shadow) s += le16(shadow_width) + bytes({0, 0, 0, 100});
    std::string ids = le16((uint16_t)styles.size());
    for (uint16_t id : styles) ids += le16(id);
    return ids + le16(0) + le16(0) + le16(0) + s;
}

// A box style (packet type 65): its ids, then sections of a 16-bit length (of the bytes after it), a
// flag byte and fields.
std::string section(uint8_t flag, const std::string& body) { return le16((uint16_t)(1 + body.size())) + std::string(1, (char)flag) + body; }

std::string box_style(int kind, const std::string& more = "", const std::vector<uint16_t>& ids = {})
{
    std::string s = le16((uint16_t)ids.size());
    for (uint16_t id : ids) s += le16(id);
    return s + le16(0) + section(0, bytes({0}) + le16((uint16_t)-kind)) + more;
}

std::string position(uint8_t anchor, uint8_t horizontal, uint16_t x, uint8_t vertical, uint16_t y, uint8_t wflag,
                     uint16_t w, uint8_t hflag, uint16_t h)
{
    return section(0, bytes({anchor, horizontal}) + le16(x) + bytes({0, 0, vertical}) + le16(y) + bytes({wflag}) +
                          le16(w) + bytes({hflag}) + le16(h));
}

// The box group's fixed data: 18 bytes, the override flags and the override sections.
std::string overrides(uint16_t flags, const std::string& sections) { return std::string(18, '\0') + le16(flags) + sections; }

std::string override_section(uint16_t items, const std::string& body) { return le16((uint16_t)(2 + body.size())) + le16(items) + body; }

// ---- boxes ------------------------------------------------------------------------------------------------

TEST(Wp6ImportBoxes, TextBoxWithCaptionKeepsBothTexts)
{
    // Packets: 1 the box style (a text box), 2 the box's text, 3 the caption's text. The box's own
    // caption section takes id 3, its content section id 2.
    std::string content = override_section(0x4000 | 0x2000, bytes({1}) + le16(4) + le16(0x8000) + bytes({1, 1}));
    std::string caption = override_section(0x8000 | 0x4000, bytes({1, 1, 7}));
    std::string group = wp6_group(0xDF, 1, overrides(0x2000 | 0x1000, content + caption), {1, 2, 3});
    Wp6Doc doc{"before" + group + "after", {{65, box_style(2)}, {8, wp6_subdoc("inside\x80words")}, {8, wp6_subdoc("Caption\x80here")}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    ASSERT_EQ(l.size(), 12u) << got;
    EXPECT_EQ(l[0], "TK_TEXT \"before\"");
    // The caption below the box (position 7) numbered 1, 2, 3: numbering byte 0x21.
    EXPECT_EQ(l[1].rfind("TK_DEF_TEXTBOX_OPTS numbering=33 ", 0), 0u) << got;
    EXPECT_EQ(l[2].rfind("TK_BOX_TEXT len=256 ", 0), 0u) << got;
    EXPECT_TRUE(has_field(l[2], "contents=0x10")) << l[2];
    EXPECT_EQ(l[3], "TK_MARK_CAPTION") << got;
    EXPECT_EQ(l[4], "TK_TEXT \"Caption here\"");
    EXPECT_EQ(l[5], "TK_TEXT \" \"");
    EXPECT_EQ(l[6], "TK_MARK_CAPTION");
    EXPECT_EQ(l[7], "TK_BOXTEXT rotation=8 char_count=12");
    EXPECT_EQ(l[8], "TK_TEXT \"inside words\"");
    EXPECT_EQ(l[9], "TK_BOXTEXT");
    EXPECT_EQ(l[10], "TK_BOX_TEXT");
    EXPECT_EQ(l[11], "TK_TEXT \"after\"");
}

TEST(Wp6ImportBoxes, PlaceAndSizeRules)
{
    // Measured from the margins (1200 and 9200 from the page's left edge), 2000 wide: the bases of
    // the left, centre and right alignments are 1200, 4100 and 7000.
    struct Case {
        const char* name;
        std::string style;
        std::string fixed;
        std::vector<const char*> fields;
    };
    std::string native = override_section(0x4000 | 0x2000, bytes({3}) + le16(8) + le16(0x4000) + le16(1200) + le16(600));
    std::string turned = override_section(0x4000 | 0x2000, bytes({3}) + le16(20) + le16(0x4000 | 0x1000 | 0x0400) + le16(1200) +
                                                             le16(600) + le32(0x18000) + le32(0x10000) + le32(90u << 16));
    const Case cases[] = {
        {"a page box off every horizontal alignment keeps its offset, from the page's left edge",
         box_style(2, section(0, "") + position(0, 0x01, 3000, 0, 0, 0, 2000, 0, 900)), "",
         {"anchor=0x11", "align=0x08", "h_offset=4200", "position_28=4200", "width=2000", "height=900"}},
        {"a page box whose offset lands on the centre is centred",
         box_style(2, section(0, "") + position(0, 0x01, 2900, 0, 0, 0, 2000, 0, 900)), "", {"anchor=0x11", "align=0x02"}},
        {"a page box left of its right alignment", box_style(2, section(0, "") + position(0, 0x05, 0xFDA8, 0, 0, 0, 2000, 0, 900)), "",
         {"anchor=0x11", "align=0x08", "position_28=6400"}},
        {"a paragraph box off its right alignment keeps its offset from the left margin",
         box_style(2, section(0, "") + position(1, 0x05, 0xFDA8, 0, 0, 0, 2000, 0, 900)), "",
         {"anchor=0x10", "h_offset=5200", "position_28=5200", "dbcs_text=#0000000000000000a0"}},
        {"character box keeps its offset from the margin", box_style(2, section(0, "") + position(1, 0x00, 2400, 0, 0, 0, 2000, 0, 900)),
         "", {"anchor=0x10"}},
        {"vertical: an offset onto the bottom is the bottom", box_style(2, section(0, "") + position(0, 0x00, 0, 0x01, 9600, 0, 2000, 0, 1200)), "",
         {"anchor=0x0d"}},
        {"vertical: an offset between alignments stays an offset from the top of the page",
         box_style(2, section(0, "") + position(0, 0x00, 0, 0x01, 9000, 0, 2000, 0, 1200)), "", {"anchor=0x11", "position_30=10200"}},
        {"vertical: an offset above the top margin", box_style(2, section(0, "") + position(0, 0x00, 0, 0x01, 0xFE0C, 0, 2000, 0, 1200)),
         "", {"anchor=0x11", "position_30=700"}},
        {"vertical: an offset from the centre", box_style(2, section(0, "") + position(0, 0x00, 0, 0x09, 100, 0, 2000, 0, 1200)), "",
         {"anchor=0x11", "position_30=6100"}},
        {"position overridden by the box", box_style(2, section(0, "") + position(0, 0x00, 0, 0, 0, 0, 2000, 0, 900)),
         overrides(0x4000, override_section(0x0800 | 0x0400, bytes({0}) + le16(4321) + bytes({0}) + le16(1234))),
         {"width=4321", "height=1234", "width_103=4321", "height_105=1234"}},
        {"image: the width follows the height", box_style(0, section(0, "") + position(0, 0x00, 0, 0, 0, 1, 0, 0, 300)),
         overrides(0x2000, native), {"width=600", "height=300", "unscaled_width=1200", "unscaled_height=600", "scale_x=100"}},
        {"image turned a quarter: the scales change places", box_style(0, section(0, "") + position(0, 0x00, 0, 0, 0, 0, 900, 0, 900)),
         overrides(0x2000, turned), {"carried_38=0x005a", "scale_x=100", "scale_y=150"}},
    };
    for (const Case& c : cases) {
        bool image = c.fixed.find(native) != std::string::npos || c.fixed.find(turned) != std::string::npos;
        Wp6Doc doc{wp6_group(0xDF, 1, c.fixed.empty() ? std::string(20, '\0') : c.fixed, {1, 2}),
                   {{65, c.style}, image ? Wp6Packet{64, le16(1) + le16(3)} : Wp6Packet{8, wp6_subdoc("t")}, {111, wp6_tiny_wpg()}}};
        std::string got = join(body_of(doc, DRV_PICTURES, true));
        size_t at = got.find("TK_BOX_");
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << got;
        std::string line = got.substr(at, got.find('\n', at) - at);
        for (const char* f : c.fields) EXPECT_TRUE(has_field(line, f)) << c.name << ": " << f << " in " << line;
    }
}

// The caption's number style, met in the caption's text, stands for the box's number: what it
// holds is passed over.
TEST(Wp6ImportBoxes, CaptionNumberStyleGivesTheBoxNumber)
{
    // Packets: 1 the box style, 2 the box's text, 3 the caption's text, 4 the caption's number style.
    std::string content = override_section(0x4000 | 0x2000, bytes({1}) + le16(4) + le16(0x8000) + bytes({1, 1}));
    std::string caption = override_section(0x8000 | 0x4000, bytes({3, 3, 7}));
    std::string group = wp6_group(0xDF, 1, overrides(0x2000 | 0x1000, content + caption), {1, 2, 3, 4});
    std::string number = wp6_group(0xDD, 10, le16(0) + bytes({0}), {4}) + "9" + wp6_group(0xDD, 11, le16(0) + bytes({0}), {4});
    std::string style = std::string(40, '\0');
    Wp6Doc doc{group, {{65, box_style(2)}, {8, wp6_subdoc("inside")}, {8, wp6_subdoc("Box\x80" + number + "\x80here")}, {48, style}}};
    std::string got = join(body_of(doc));
    EXPECT_NE(got.find("TK_MARK_CAPTION\nTK_TEXT \"Box \"\nTK_BOX_NUMBER\nTK_TEXT \" here\"\n"), std::string::npos) << got;
    // Outside a caption the same style is an ordinary style.
    std::string styled = wp6_group(0xDD, 10, le16(0) + bytes({0}), {1}) + "9" + wp6_group(0xDD, 11, le16(0) + bytes({0}), {1});
    Wp6Doc plain{"a" + styled, {{48, style}}};
    EXPECT_EQ(join(body_of(plain)).find("TK_BOX_NUMBER"), std::string::npos);
}

TEST(Wp6ImportBoxes, CaptionedImageWithoutPicturesAndItsCounter)
{
    // Packets: 1 the box style (a figure: its counter 3, an image, its caption 4 below it), 2 the
    // content naming the picture 5, 3 the box counter (one level, upper roman), 4 the caption.
    std::string counter = le16(129) + std::string(30, '\0') + bytes({1, 4, 0});
    std::string style = box_style(0, section(1, "") + position(0, 0, 0, 0, 0, 0, 2000, 0, 2000) + section(0, bytes({3, 0}) + le16(0)) +
                                         section(0x02, bytes({2})),
                                  {3, 4});
    std::string box = wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2});
    std::string method = wp6_group(0xD9, 0, bytes({0, 1}), {3});  // level 1 now upper letters
    Wp6Doc doc{box + method + box, {{65, style}, {64, le16(1) + le16(5)}, {17, counter}, {8, wp6_subdoc("Fig")}, {111, wp6_tiny_wpg()}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    // Without pictures: no picture, the box with content 0 and its caption; numbering 16 | 3, then 16 | 2.
    EXPECT_EQ(got.find("TK_DOC_PICTURE"), std::string::npos) << got;
    ASSERT_GE(l.size(), 12u) << got;
    EXPECT_EQ(l[0].rfind("TK_DEF_FIGURE_OPTS numbering=19 ", 0), 0u) << got;
    EXPECT_EQ(l[1].rfind("TK_BOX_FIGURE len=256 ", 0), 0u) << got;
    EXPECT_EQ(l[1].find("contents="), std::string::npos) << l[1];
    EXPECT_EQ(l[3], "TK_TEXT \"Fig\"");
    EXPECT_NE(got.find("TK_DEF_FIGURE_OPTS numbering=18 "), std::string::npos) << got;
}

TEST(Wp6ImportBoxes, InColumnsTheColumnIsTheReference)
{
    // Two columns, edges 1200, 4800, 5400, 9000. A box in the second column, 2600 from its left
    // edge and 1000 wide, is nearest to the column's right side.
    std::string columns = wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({2, 0}) + le16(0x8000) + bytes({1}) +
                                                 le16(600) + bytes({0}) + le16(0x8000));
    std::string place = section(0, bytes({0, 0x02}) + le16(2600) + bytes({2, 2, 0}) + le16(0) + bytes({0}) + le16(1000) +
                                       bytes({0}) + le16(500));
    Wp6Doc doc{columns + wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2}),
               {{65, box_style(2, section(0, "") + place)}, {8, wp6_subdoc("t")}}};
    std::string got = join(body_of(doc));
    size_t at = got.find("TK_BOX_TEXT ");
    ASSERT_NE(at, std::string::npos) << got;
    std::string line = got.substr(at, got.find('\n', at) - at);
    EXPECT_TRUE(has_field(line, "align=0x05")) << line;
    EXPECT_TRUE(has_field(line, "carried_32=#0101")) << line;
}

TEST(Wp6ImportBoxes, OptionsAndBorderDefinitionAreSentOnlyWhenTheyChange)
{
    // Packets: 1 the box style naming the border (packet 3), 2 the text, 3 the border, 4 a thick line style.
    std::string style = box_style(0, section(0, "") + section(0, "") + section(0, bytes({1, 0}) + le16(0)) + section(0, bytes({0})) +
                                         section(1, le16(0)),
                                  {3});
    std::string b = border({4, 4, 4, 4}, 0x0F, 0x02);
    std::string box = wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2});
    Wp6Doc doc{box + "x" + box, {{65, style}, {8, wp6_subdoc("t")}, {0, b}, {66, line_style(80)}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    ASSERT_GE(l.size(), 3u) << got;
    // The thick line's width and shading go into kind 5's slot; all four sides are thick lines.
    EXPECT_EQ(l[0].rfind("TK_DEF_PARA_BORDER", 0), 0u) << got;
    EXPECT_NE(l[0].find("500064"), std::string::npos) << l[0];
    EXPECT_EQ(l[1].rfind("TK_DEF_FIGURE_OPTS", 0), 0u) << got;
    EXPECT_TRUE(has_field(l[1], "border=0x5555")) << l[1];
    EXPECT_EQ(got.find("TK_DEF_PARA_BORDER", 1), std::string::npos) << got;
    EXPECT_EQ(got.find("TK_DEF_FIGURE_OPTS", got.find("TK_DEF_FIGURE_OPTS") + 1), std::string::npos) << got;
    EXPECT_EQ(std::count(l.begin(), l.end(), "TK_TEXT \"t\""), 2);
}

TEST(Wp6ImportBoxes, BoxInsideBoxTextAndGraphicsLines)
{
    // The inner box is dropped, its text with it; a graphics line gives its bracket.
    std::string inner = wp6_group(0xDF, 1, std::string(20, '\0'), {3});
    // The line's data: flags, alignment 5 (right), vertical position, level + 1, 0x02 (against the
    // margins), horizontal position, thickness, length.
    std::string line = wp6_group(0xDF, 3, std::string(14, '\0') + le16(16) + bytes({0, 5}) + le16(300) + bytes({1, 2}) +
                                              le16(700) + le16(20) + le16(6000) + le16(0) + le16(0));
    Wp6Doc doc{wp6_group(0xDF, 1, std::string(20, '\0'), {2}) + line,
               {{65, box_style(2)}, {8, wp6_subdoc("outer" + inner)}, {8, wp6_subdoc("inner")}}};
    std::string got = join(body_of(doc));
    EXPECT_NE(got.find("TK_TEXT \"outer\""), std::string::npos) << got;
    EXPECT_EQ(got.find("inner"), std::string::npos) << got;
    EXPECT_NE(got.find("TK_BOX_HLINE "), std::string::npos) << got;
    EXPECT_NE(got.find("align=0x01 width=6000 height=20 h_offset=700 v_offset=300"), std::string::npos) << got;
    EXPECT_NE(got.find("\nTK_BOX_HLINE\n"), std::string::npos) << got;
}

TEST(Wp6ImportBoxes, EmbeddedObjectComesBeforeItsPicture)
{
    std::string wpg = wp6_tiny_wpg();
    std::string marker("WPWin 6.0/OLE 1.0 Prefix Information Marker\0", 44);
    std::string object = marker + le32(2) + le16(0) + le16(0) + "OLEDATA";
    // Packets: 1 the content (the picture and the object), 2 the picture, 3 the object.
    Wp6Doc doc{"a" + wp6_group(0xDF, 0, std::string(20, '\0'), {1}), {{64, le16(2) + le16(2) + le16(3)}, {111, wpg}, {112, object}}};
    std::vector<std::string> l = body_of(doc, DRV_PICTURES | DRV_OBJECTS, true);
    std::string got = join(l);
    size_t obj = got.find("TK_DOC_OBJECT stream=26 count=1"), pic = got.find("TK_DOC_PICTURE stream=");
    ASSERT_NE(obj, std::string::npos) << got;
    ASSERT_NE(pic, std::string::npos) << got;
    EXPECT_LT(obj, pic);
    // The stream: name length + 1, the name, a zero, the data length and the data.
    EXPECT_NE(got.find("  | 0d00" "4f424a4543542023303030310" "0" "07000000" "4f4c4544415441"), std::string::npos)
        << got;
    EXPECT_NE(got.find("file_name=\"OBJECT #0001\""), std::string::npos) << got;
    EXPECT_NE(got.find("object_flag=0x0001"), std::string::npos) << got;
    // Without objects on the export side only the picture goes.
    std::string pictures = join(body_of(doc, DRV_PICTURES, true));
    EXPECT_EQ(pictures.find("TK_DOC_OBJECT"), std::string::npos);
    EXPECT_NE(pictures.find("TK_DOC_PICTURE"), std::string::npos);
}

// A picture box among a style's codes (between the style's start and the end of its codes) is the
// style's, not a place in the text: no picture goes, and what is left out is reported.
TEST(Wp6ImportBoxes, NoPictureInsideAStylesCodes)
{
    std::string box = wp6_group(0xDF, 0, std::string(20, '\0'), {1});
    std::string on = wp6_group(0xDD, 0, le16(0) + bytes({255}), {4}), codes_end = wp6_group(0xDD, 1, le16(0) + bytes({255}), {4});
    std::string off = wp6_group(0xDD, 2, le16(0) + bytes({255}), {4}), off_end = wp6_group(0xDD, 3, le16(0) + bytes({255}), {4});
    std::vector<Wp6Packet> packets = {{64, le16(1) + le16(2)}, {111, wp6_tiny_wpg()}, {8, wp6_subdoc("")}, {48, std::string(40, '\0')}};
    Wp6Run inside = run_doc(Wp6Doc{"a" + on + box + codes_end + "b" + off + off_end, packets}, DRV_PICTURES, true);
    EXPECT_EQ(inside.trace.find("TK_DOC_PICTURE"), std::string::npos) << inside.trace;
    ASSERT_EQ(inside.result.losses.size(), 1u) << inside.trace;
    EXPECT_EQ(inside.result.losses[0].kind, ST_OBJECT_FAILED);
    Wp6Run after = run_doc(Wp6Doc{"a" + on + codes_end + box + "b" + off + off_end, packets}, DRV_PICTURES, true);
    EXPECT_NE(after.trace.find("TK_DOC_PICTURE"), std::string::npos) << after.trace;
    EXPECT_TRUE(after.result.losses.empty());
}

// ---- borders ---------------------------------------------------------------------------------------------

TEST(Wp6ImportBorders, ParagraphAndPageBorders)
{
    // Packets: 1 a line style 20 wide, 2 a paragraph border with it on all sides, 3 a page border
    // with a shadow at the bottom right, 4 a border whose line style is missing.
    std::string group16 = std::string(16, '\0') + le16(0);
    Wp6Doc doc{wp6_group(0xD3, 15, group16, {2}) + wp6_group(0xD1, 16, group16, {3}) + wp6_group(0xD3, 15, group16, {4}),
               {{66, line_style(20)}, {0, border({1, 1, 1, 1}, 0x0F, 0x00)}, {0, border({1}, 0x01, 0x02, 3, 60)},
                {0, border({9}, 0x01, 0x02)}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    ASSERT_EQ(l.size(), 3u) << got;
    // Paragraph: kind 1 lines; the default spacings: 33 inside left, right and top, 33 below.
    EXPECT_EQ(l[0].rfind("TK_MARK_BORDER kind=1 ", 0), 0u) << l[0];
    EXPECT_NE(l[0].find("lines=#0121002c01000000640121002d01000000640121002e01000000640135002100000000"), std::string::npos)
        << l[0];
    EXPECT_TRUE(has_field(l[0], "flags_shading=0x01")) << l[0];
    // Page: a single line left, the shadowed right and bottom sides as kind 5 lines.
    EXPECT_EQ(l[1].rfind("TK_MARK_BORDER kind=3 ", 0), 0u) << l[1];
    EXPECT_NE(l[1].find("lines=#0132002c0100000064" "0533002d0100000064" "0034002e0100000000" "0535002f0100000064"),
              std::string::npos)
        << l[1];
    EXPECT_TRUE(has_field(l[1], "flags_shading=0x04")) << l[1];
    EXPECT_TRUE(has_field(l[1], "colour_56=0x003c")) << l[1];
    // A missing line style draws nothing.
    EXPECT_NE(l[2].find("lines=#0032002c01"), std::string::npos) << l[2];
}

TEST(Wp6ImportBorders, FillFromThePacketOrTheGroup)
{
    // Packet 1 a fill (black at 30 percent on white); the second border takes the group's own colours.
    std::string fill = headed({}, bytes({0, 0, 0, 0, 30, 255, 255, 255, 100, 7}));
    std::string own = std::string(16, '\0') + le16(0x4000) + le16(0) + le16(0x8000) + bytes({255, 0, 0, 50, 0, 0, 255, 100});
    Wp6Doc doc{wp6_group(0xD2, 3, std::string(16, '\0') + le16(0), {0, 1}) + wp6_group(0xD2, 3, own, {0, 1}), {{0, fill}}};
    std::vector<std::string> l = body_of(doc);
    ASSERT_EQ(l.size(), 2u) << join(l);
    EXPECT_EQ(l[0].rfind("TK_MARK_BORDER kind=2 colour_shade=#0000001effffff6407 ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("TK_MARK_BORDER kind=2 colour_shade=#ff0000320000ff6407 ", 0), 0u) << l[1];
}

TEST(Wp6ImportBorders, TableBorderAndFill)
{
    // The table's ids: 2 its border (thick lines left and right, single top and bottom), 5 its fill.
    auto column = [](uint16_t width) {
        return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) + bytes({0}) +
                                       le16(0) + le16(0) + bytes({0}));
    };
    std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'), {0, 1, 0, 0, 4}) + column(2000) +
                      wp6_group(0xD4, 43, "");
    std::string fill = headed({}, bytes({0, 0, 0, 0, 50, 255, 255, 255, 100, 0}));
    Wp6Doc doc{def + "cell" + bytes({0xBF}),
               {{0, border({2, 2, 3, 3}, 0x0F, 0x02)}, {66, line_style(80)}, {66, line_style(10)}, {0, fill}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    ASSERT_GE(l.size(), 2u) << got;
    EXPECT_EQ(l[0].rfind("TK_DEF_PARA_BORDER", 0), 0u) << got;
    EXPECT_EQ(l[1].rfind("TK_DEF_TABLE", 0), 0u) << got;
    // Default lines: top 1, left 5, bottom 1, right 5; black at 50 percent shades 50.
    EXPECT_TRUE(has_field(l[1], "shading=50")) << l[1];
    EXPECT_NE(l[1].find("2929"), std::string::npos) << l[1];
}

// ---- note options and bar codes -----------------------------------------------------------------------------

TEST(Wp6ImportNotes, OptionGroupsSendTheOptions)
{
    struct Case {
        const char* name;
        std::string group;
        std::vector<const char*> fields;
    };
    const Case cases[] = {
        {"space between footnotes", wp6_group(0xD1, 7, le16(300)), {"space_between=300", "flags=0x30"}},
        {"endnote keep-together", wp6_group(0xD1, 10, le16(900)), {"keep_together=900", "space_between=200"}},
        {"restart each page", wp6_group(0xD1, 11, bytes({1})), {"flags=0x34"}},
        {"not at the bottom", wp6_group(0xD1, 13, bytes({1})), {"flags=0x20"}},
        {"separator across the text", wp6_group(0xD1, 14, "", {1}), {"flags=0x50"}},
        {"marks as numbers", wp6_group(0xD9, 7, bytes({0, 5}) + le16('*') + le16('#') + le16(0)), {"flags=0x31", "mark_count=2"}},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{c.group, {{0, bytes({0, 0, 0, 0, 1})}}};
        std::vector<std::string> l = body_of(doc);
        ASSERT_EQ(l.size(), 1u) << c.name << "\n" << join(l);
        EXPECT_EQ(l[0].rfind(c.group[0] == '\xD1' && (c.group[1] == 8 || c.group[1] == 10) ? "TK_DEF_ENDNOTE_OPTS" : "TK_DEF_FOOTNOTE_OPTS", 0), 0u)
            << c.name << ": " << l[0];
        for (const char* f : c.fields) EXPECT_TRUE(has_field(l[0], f)) << c.name << ": " << f << " in " << l[0];
    }
}

// The initial codes send the note options of a document that has the footnote styles, unless
// their own codes set them.
TEST(Wp6ImportNotes, InitialCodesSendTheOptionsOfNoteStyles)
{
    auto style = [](uint8_t number, const std::string& codes) {
        std::string head = le16(0) + le16(0) + le32(40) + le32((uint32_t)codes.size()) + le32(0) + le32(0) + le32(0);
        head += std::string(3, '\0') + bytes({0x02}) + std::string(4, '\0') + bytes({number}) + std::string(7, '\0');
        return head + codes;
    };
    struct Case {
        const char* name;
        std::string codes;
        uint8_t second;  // the other style's system number
        int want;        // footnote option tokens
    };
    const Case cases[] = {
        {"footnote style, codes silent", "", 16, 1},
        {"footnote style, codes set them", wp6_group(0xD1, 7, le16(300)), 16, 1},
        {"no footnote style", "", 40, 0},
    };
    for (const Case& c : cases) {
        Wp6Run run = run_doc(Wp6Doc{"x", {{48, style(33, c.codes)}, {48, style(c.second, "")}}});
        std::vector<std::string> l = lines_of(run.trace);
        int n = 0;
        for (const std::string& line : l) n += line.rfind("TK_DEF_FOOTNOTE_OPTS", 0) == 0;
        EXPECT_EQ(n, c.want) << c.name << "\n" << run.trace;
        EXPECT_EQ(run.trace.find("TK_DEF_ENDNOTE_OPTS"), std::string::npos) << c.name;
    }
}

TEST(Wp6ImportBarcode, DigitsOfTheCode)
{
    std::string got = join(body_of(Wp6Doc{wp6_group(0xD4, 48, bytes({0}) + le16(10) + le32(0) + "12345") +
                                               wp6_group(0xD4, 48, bytes({0}) + le16(11) + le32(0) + "123456"),
                                           {}}));
    EXPECT_EQ(got, "TK_MARK_BARCODE len=5 data=\"12345\"\n") << got;
}

}  // namespace

namespace {

bool need_tool(const std::string& tool)
{
    if (have_tool(tool)) return true;
    if (getenv("CI")) ADD_FAILURE() << tool << " is missing";
    else printf("SKIPPED: %s is not installed\n", tool.c_str());
    return false;
}

// A document with a text box, its caption, a figure holding an embedded object and a bordered
// paragraph, through the RTF export: unrtf reads every word of the body, the box and the caption,
// LibreOffice every word of the body, and the RTF has all that wpd2text reads of the original.
TEST(Wp6BoxesThroughRtf, BoxTextAndCaptionWordsSurvive)
{
    std::string content = override_section(0x4000 | 0x2000, bytes({1}) + le16(4) + le16(0x8000) + bytes({1, 1}));
    std::string caption = override_section(0x8000 | 0x4000, bytes({1, 1, 7}));
    std::string text_box = wp6_group(0xDF, 1, overrides(0x2000 | 0x1000, content + caption), {1, 2, 3});
    std::string marker("WPWin 6.0/OLE 1.0 Prefix Information Marker\0", 44);
    std::string object = marker + le32(2) + le16(0) + le16(0) + "OLEDATA";
    std::string figure = wp6_group(0xDF, 0, std::string(20, '\0'), {4});
    std::string para_border = wp6_group(0xD3, 15, std::string(16, '\0') + le16(0), {7});
    std::string body = "Opening\x80paragraph\x80words\xCC" + text_box + "Middle\x80sentence\xCC" + figure + para_border +
                       "Closing\x80remarks\xCC";
    Wp6Doc doc{body, {{65, box_style(2)}, {8, wp6_subdoc("Boxed\x80text\x80inside")}, {8, wp6_subdoc("Caption\x80words")},
                      {64, le16(2) + le16(5) + le16(6)}, {111, wp6_tiny_wpg()}, {112, object},
                      {0, border({8, 8, 8, 8}, 0x0F, 0)}, {66, line_style(20)}}};
    std::string in = scratch6() + "/boxes.wpd", rtf = scratch6() + "/boxes.rtf";
    write_file(in, wp6_file(doc));
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "rtf_export", in, rtf));
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string written = read_file(rtf);
    // The RTF writer takes objects but no pictures: the figure, which shows nothing there, is left out.
    EXPECT_EQ(written.find("\\object"), std::string::npos) << written;
    const std::vector<std::string> want = {"Opening", "paragraph", "words", "Boxed", "text",    "inside",
                                           "Caption", "words",     "Middle", "sentence", "Closing", "remarks"};
    if (need_tool("unrtf")) {
        std::string text;
        run_command("unrtf --text '" + rtf + "' 2>/dev/null", &text);
        EXPECT_GE(word_share(want, words_of(text)), 1.0) << text;
    }
    if (need_tool("soffice")) {
        std::string dir = scratch6() + "/lo_boxes";
        run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
        std::string log;
        run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore "
                    "--infilter=\"Rich Text Format\" --convert-to txt:Text --outdir '" + dir + "/out' '" + rtf + "' 2>&1",
                    &log);
        ASSERT_EQ(log.find("Error"), std::string::npos) << log;
        // Its text output leaves out what is in frames: the body's words must all be there.
        std::string text = read_file(dir + "/out/boxes.txt");
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        const std::vector<std::string> body_words = {"Opening", "paragraph", "words", "Middle", "sentence", "Closing", "remarks"};
        EXPECT_GE(word_share(body_words, words_of(text)), 1.0) << text;
    }
    if (need_tool("wpd2text")) {
        // What the independent reader takes from the original is all in the RTF.
        std::string ref, text;
        run_command("wpd2text '" + in + "' 2>/dev/null", &ref);
        run_command("unrtf --text '" + rtf + "' 2>/dev/null", &text);
        EXPECT_GE(word_share(words_of(ref), words_of(text)), 0.97) << ref << "\n---\n" << text;
    }
}

// A page box placed off every horizontal alignment keeps its place through RTF and through the
// WordPerfect 6 writer, as the independent reader shows it (before, it moved to the centre).
TEST(Wp6BoxesThroughRtf, PageBoxOffEveryAlignmentKeepsItsPlace)
{
    std::string box = wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2});
    Wp6Doc doc{"Before\xCC" + box + "After\xCC",
               {{65, box_style(2, section(0, "") + position(0, 0x01, 3000, 0, 0, 0, 2000, 0, 900))}, {8, wp6_subdoc("Boxed")}}};
    std::string in = scratch6() + "/offbox.wpd", rtf = scratch6() + "/offbox.rtf", wpd = scratch6() + "/offbox_back.wpd";
    write_file(in, wp6_file(doc));
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "rtf_export", in, rtf));
    ASSERT_EQ(status_low(r.status), ST_OK);
    std::string written = read_file(rtf);
    // 4200 units from the page's left edge: 5040 twips.
    EXPECT_NE(written.find("\\phpg"), std::string::npos) << written;
    EXPECT_NE(written.find("\\posx5040"), std::string::npos) << written;
    r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", in, wpd));
    ASSERT_EQ(status_low(r.status), ST_OK);
    if (need_tool("wpd2raw")) {
        std::string raw;
        run_command("wpd2raw '" + wpd + "' 2>&1", &raw);
        size_t at = raw.find("openFrame(");
        ASSERT_NE(at, std::string::npos) << raw;
        std::string frame = raw.substr(at, raw.find('\n', at) - at);
        EXPECT_NE(frame.find("svg:x: 3.5000in"), std::string::npos) << frame;
    }
}

}  // namespace

namespace {

// The real table of the feature test: which sides of each cell have a line and which cells are
// shaded, as the row tokens carry them, agree with what wpd2raw reads.
TEST(Wp6CellBorders, RealTableAgreesWithWpd2raw)
{
    std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd";
    Wp6Run run = wp6_trace_file(src);
    ASSERT_EQ(run.status, ST_OK);
    std::vector<std::string> ours;
    for (const std::string& l : lines_of(run.trace)) {
        if (l.rfind("TK_TABLE_ROW ", 0) != 0) continue;
        size_t at = l.find("border=[");
        ASSERT_NE(at, std::string::npos) << l;
        for (int c = 0; c < 3; ++c) {
            unsigned v = (unsigned)strtoul(l.c_str() + at + 8 + 7 * c, nullptr, 16);
            std::string cell;
            cell += (v & 7) ? 'T' : '-';
            cell += ((v >> 3) & 7) ? 'L' : '-';
            cell += ((v >> 8) & 7) ? 'B' : '-';
            cell += ((v >> 11) & 7) ? 'R' : '-';
            cell += (v & 0x4000) ? 'S' : '-';
            ours.push_back(cell);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"TL--S", "TL---", "TL-RS", "TLB--", "TLB-S", "TLBR-"}));
    // Gutters: the columns' spacing of 100 less the single line (16); the rows' mean space above
    // (100 - 16) and below ((48 + 48 - 16) / 2).
    EXPECT_NE(run.trace.find("gutter_left=84 gutter_right=84 carried_12=[0x0054,0x0028]"), std::string::npos) << run.trace;
    if (!need_tool("wpd2raw")) return;
    std::string raw;
    run_command("wpd2raw '" + src + "' 2>/dev/null", &raw);
    std::vector<std::string> theirs;
    for (const std::string& l : lines_of(raw)) {
        if (l.find("openTableCell(") == std::string::npos) continue;
        auto lined = [&](const char* side) {
            size_t at = l.find(std::string("fo:border-") + side + ": ");
            return at != std::string::npos && l.compare(at + strlen(side) + 12, 8, "0.0000in") != 0;
        };
        std::string cell;
        cell += lined("top") ? 'T' : '-';
        cell += lined("left") ? 'L' : '-';
        cell += lined("bottom") ? 'B' : '-';
        cell += lined("right") ? 'R' : '-';
        cell += l.find("background-color: #ffffff") == std::string::npos ? 'S' : '-';
        theirs.push_back(cell);
    }
    EXPECT_EQ(ours, theirs);
}

// Built tables: the outer sides take the table border's lines, inner edges the inner line D
// carried by the cell right of or below them; a cell spanning two rows carries no bottom line in
// its first row and the continuing cell below its left, right and bottom lines.
TEST(Wp6CellBorders, DefaultsAndRowSpans)
{
    auto column = [](uint16_t width) {
        return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) + bytes({0}) +
                                       le16(0) + le16(0) + bytes({0}));
    };
    // Ids of the table: 1 its border (extra thick lines), 2 the inner line (single).
    std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'), {0, 1, 2}) + column(2000) +
                      column(2000) + wp6_group(0xD4, 43, "");
    std::string tall = wp6_group(0xD0, 11, le16(0) + bytes({0x85, 1, 2, 0x85}));       // row, spans 2 rows
    std::string below = wp6_group(0xD0, 11, le16(0) + bytes({0x85, 0x81, 1, 0x85}));  // continues it
    std::string body = def + tall + "a" + bytes({0xC6}) + "b" + below + "c" + bytes({0xC6}) + "d" + bytes({0xBF});
    Wp6Doc doc{body, {{0, border({3, 3, 3, 3}, 0x0F, 0x02)}, {66, line_style(20)}, {66, line_style(150)}}};
    std::vector<std::string> rows;
    for (const std::string& l : body_of(doc))
        if (l.rfind("TK_TABLE_ROW ", 0) == 0) rows.push_back(l.substr(l.find("border=[") + 8, 13));
    // Row 1: the tall cell has the border's top and left lines (kind 6) and no bottom line; the
    // second cell the border's top and right lines and D (kind 1) on its left. Row 2: the continuing
    // cell takes the tall cell's left line and, in the last row, the border's bottom line; the cell
    // beside it D on its left and top.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "0x0036,0x300e") << rows[0];
    EXPECT_EQ(rows[1], "0x0630,0x3609") << rows[1];
}

}  // namespace

namespace {

// Every failed allocation, write or read while boxes hand over their object and picture streams and
// tables work out their cell lines ends with a status and leaves no block and no stream behind.
TEST(Wp6BoxesDamage, FailingServicesAroundStreamsLeaveNothingBehind)
{
    std::string dir = std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect6/seeds/";
    std::vector<std::string> files = {dir + "embedded-object.wpd", dir + "boxes-through-rtf.wpd",
                                      std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd"};
    for (const std::string& src : files) {
        ConversionRequest clean = test_request("wordperfect6_import", "token_trace", src, scratch6() + "/d.trace");
        clean.export_flags_set = true;
        clean.export_flags = DRV_PICTURES | DRV_OBJECTS;
        ConversionResult all = run_conversion(clean);
        ASSERT_TRUE(conversion_succeeded(all.status)) << src;
        ASSERT_GT(all.allocations + all.writes + all.reads, 0u) << src;
        for (int kind = 0; kind < 3; ++kind) {
            uint32_t count = kind == 0 ? all.allocations : kind == 1 ? all.writes : all.reads;
            for (uint32_t n = 1; n <= count; n += count > 60 ? count / 60 : 1) {
                ConversionRequest rq = clean;
                if (kind == 0) rq.faults.fail_allocation = n;
                else if (kind == 1) rq.faults.fail_write = n;
                else rq.faults.fail_read = n;
                ConversionResult r = run_conversion(rq);
                EXPECT_EQ(r.leaked_blocks, 0u) << src << " " << kind << " " << n;
                EXPECT_EQ(r.bad_releases, 0u) << src << " " << kind << " " << n;
                EXPECT_EQ(r.streams_left, 0u) << src << " " << kind << " " << n;
            }
        }
    }
}

}  // namespace
