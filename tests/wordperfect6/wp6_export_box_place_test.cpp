// wp6_export_box_place_test.cpp - the WordPerfect 6.x export's boxes: the sections of the box
// function and the box style with lengths that count the bytes after them, and the place and size
// of each box as the independent reader and LibreOffice show them.
#include <gtest/gtest.h>

#include <regex>

#include "wp6_test_util.h"

namespace {

uint16_t u16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (uint32_t)u16(s, at + 2) << 16; }

std::string export_script(const std::string& script, const std::string& name)
{
    std::string in = scratch6() + "/" + name + ".script", out = scratch6() + "/" + name + ".wpd";
    write_file(in, script);
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request("token_script", "wordperfect6_export", in, out));
    EXPECT_EQ(status_low(r.status), ST_OK) << name;
    EXPECT_EQ(r.leaked_blocks, 0u);
    return out;
}

// The fixed data (after the prefix ids and the fixed-size word) of every DF function of the body.
std::vector<std::string> box_functions(const std::string& file)
{
    static const uint8_t FIXED[16] = {4, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8, 1};
    std::vector<std::string> out;
    size_t p = file.size() >= 16 ? u32(file, 4) : file.size();
    while (p < file.size()) {
        uint8_t c = (uint8_t)file[p];
        if (c >= 0xD0 && c <= 0xEF) {
            if (p + 4 > file.size()) break;
            uint16_t size = u16(file, p + 2);
            if (size < 4 || p + size > file.size()) break;
            if (c == 0xDF && (uint8_t)file[p + 1] <= 2) {
                size_t q = p + 5;
                if ((uint8_t)file[p + 4] & 0x80) q += 1 + 2u * (uint8_t)file[q];
                uint16_t fixed = u16(file, q);
                out.push_back(file.substr(q + 2, fixed));
            }
            p += size;
        } else {
            p += c >= 0xF0 ? FIXED[c - 0xF0] : 1;
        }
    }
    return out;
}

const char* const BOXES =
    "TK_DOC_START\nTK_TEXT \"Before\"\nTK_HARD_RETURN\n"
    "TK_BOX_TEXT number=0x0020 anchor=0x04 align=0x08 width=2880 height=1440 position_28=720 position_30=1440 "
    "contents=0x10\nTK_TEXT \"First\"\nTK_BOX_TEXT\nTK_TEXT \"Middle\"\nTK_HARD_RETURN\n"
    "TK_BOX_TEXT number=0x0040 anchor=0x04 align=0x08 width=4800 height=600 position_28=2400 position_30=300 "
    "contents=0x10\nTK_TEXT \"Second\"\nTK_BOX_TEXT\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";

// Each section of the box function holds a length of the bytes that follow it; the position
// section states the anchor, the horizontal and vertical place, the width and the height.
TEST(Wp6ExportBoxPlace, SectionLengthsCountTheBytesAfterThem)
{
    std::string file = read_file(export_script(BOXES, "sections"));
    std::vector<std::string> fns = box_functions(file);
    ASSERT_EQ(fns.size(), 2u);
    const std::string& d = fns[0];
    ASSERT_GE(d.size(), 20u);
    EXPECT_EQ(d.substr(0, 14), std::string(14, '\0'));
    uint16_t outer = u16(d, 14), inner = u16(d, 16);
    EXPECT_EQ(outer, d.size() - 16);
    EXPECT_EQ(inner, outer - 4);  // the inner block and the closing word 0
    uint16_t flags = u16(d, 18);
    EXPECT_EQ(flags, 0x4000 | 0x2000);  // position and content
    size_t p = 20;
    std::string position = d.substr(p + 2, u16(d, p));
    p += 2 + u16(d, p);
    std::string content = d.substr(p + 2, u16(d, p));
    p += 2 + u16(d, p);
    EXPECT_EQ(p, 18u + inner) << "the sections fill the inner block";
    // A paragraph box like the style's: its horizontal place against the page, its vertical place
    // like the style's but at its own offset, its own width and height.
    EXPECT_EQ(position, le16(0x3C00) + std::string(1, '\0') + le16(720) + "\x01\x01" + "\x01" + le16(1440) +
                            std::string(1, '\0') + le16(2880) + std::string(1, '\0') + le16(1440));
    EXPECT_EQ(content, le16(0x6000) + "\x01" + le16(4) + le16(0x8000) + "\x01\x01");
    // A box that keeps text from beside it says so in a wrap section of its own.
    std::string kept = read_file(export_script(
        "TK_DOC_START\nTK_BOX_TEXT anchor=0x04 align=0x88 width=2880 height=1440 contents=0x10\nTK_TEXT \"x\"\n"
        "TK_BOX_TEXT\n",
        "wrap"));
    std::vector<std::string> wrapped = box_functions(kept);
    ASSERT_EQ(wrapped.size(), 1u);
    const std::string& k = wrapped[0];
    ASSERT_GE(k.size(), 20u);
    EXPECT_EQ(u16(k, 18) & 0x0200, 0x0200);
    std::string wrap = le16(4) + le16(0x4000) + "\x0F\x06";
    EXPECT_EQ(k.substr(k.size() - 2 - wrap.size(), wrap.size()), wrap) << "the last section, before the closing word";
    // A box the source gave no size is sized by its contents: its width automatic (the style's
    // height is automatic already).
    std::string unsized = read_file(export_script(
        "TK_DOC_START\nTK_BOX_TEXT anchor=0x04 contents=0x10\nTK_TEXT \"x\"\nTK_BOX_TEXT\n", "unsized"));
    std::vector<std::string> u = box_functions(unsized);
    ASSERT_EQ(u.size(), 1u);
    ASSERT_GE(u[0].size(), 24u);
    EXPECT_EQ(u16(u[0], 18) & 0x4000, 0x4000);
    EXPECT_EQ(u16(u[0], 22) & 0x0C00, 0x0800);
    EXPECT_NE(u[0].find(std::string(1, '\1') + le16(3900)), std::string::npos);
    // The box style's sections are laid out alike: the first one, the kind, is two bytes and -2.
    std::string style = wp6_packet_data(file, 65);
    ASSERT_GE(style.size(), 2u + 2u * u16(style, 0) + 8u);
    size_t ids = 2 + 2u * u16(style, 0);
    EXPECT_EQ(u16(style, ids), style.size() - ids - 2);
    EXPECT_EQ(style.substr(ids + 2, 6), le16(4) + std::string(2, '\0') + le16((uint16_t)-2));
}

struct Frame {
    std::string width, height, x, y;
};

Frame frame_of(const std::string& properties)
{
    Frame f;
    std::smatch m;
    if (std::regex_search(properties, m, std::regex("svg:width: ([0-9.]+)in"))) f.width = m[1];
    if (std::regex_search(properties, m, std::regex("svg:height: ([0-9.]+)in"))) f.height = m[1];
    if (std::regex_search(properties, m, std::regex("svg:x: (-?[0-9.]+)in"))) f.x = m[1];
    if (std::regex_search(properties, m, std::regex("svg:y: (-?[0-9.]+)in"))) f.y = m[1];
    return f;
}

// The reader of the format and LibreOffice place and size the boxes as the tokens gave them
// (1200 units to the inch): before, every box came out with no size.
TEST(Wp6ExportBoxPlace, ReadersPlaceAndSizeTheBoxes)
{
    std::string out = export_script(BOXES, "place");
    if (have_tool("wpd2raw")) {
        std::string raw;
        run_command("wpd2raw '" + out + "' 2>&1", &raw);
        std::vector<Frame> frames;
        for (const std::string& l : lines_of(raw))
            if (l.find("openFrame(") != std::string::npos) frames.push_back(frame_of(l));
        ASSERT_EQ(frames.size(), 2u) << raw;
        EXPECT_EQ(frames[0].width, "2.4000");
        EXPECT_EQ(frames[0].height, "1.2000");
        EXPECT_EQ(frames[0].x, "0.6000");
        EXPECT_EQ(frames[0].y, "1.2000");
        EXPECT_EQ(frames[1].width, "4.0000");
        EXPECT_EQ(frames[1].height, "0.5000");
        EXPECT_EQ(frames[1].x, "2.0000");
        EXPECT_EQ(frames[1].y, "0.2500");
        EXPECT_EQ(raw.find("ERROR"), std::string::npos) << raw;
    } else if (getenv("CI")) {
        ADD_FAILURE() << "wpd2raw is missing";
    }
    if (have_tool("soffice") && have_tool("unzip")) {
        std::string dir = scratch6() + "/lo_place";
        run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
        std::string log, xml;
        run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore --convert-to odt "
                    "--outdir '" + dir + "/out' '" + out + "' 2>&1", &log);
        run_command("unzip -p '" + dir + "/out/place.odt' content.xml 2>&1", &xml);
        std::vector<std::string> frames;
        std::regex frame("<draw:frame [^>]*>");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), frame); it != std::sregex_iterator(); ++it)
            frames.push_back(it->str());
        ASSERT_EQ(frames.size(), 2u) << log << xml;
        EXPECT_NE(frames[0].find("svg:width=\"2.4in\" svg:height=\"1.2in\""), std::string::npos) << frames[0];
        EXPECT_NE(frames[0].find("svg:x=\"0.6in\" svg:y=\"1.2in\""), std::string::npos) << frames[0];
        EXPECT_NE(frames[1].find("svg:width=\"4in\" svg:height=\"0.5in\""), std::string::npos) << frames[1];
    } else if (getenv("CI")) {
        ADD_FAILURE() << "soffice or unzip is missing";
    }
}

}  // namespace

namespace {

// A page box placed from the top of the page: the reader shows it at its offset from the page's
// top edge, whatever the top margin (before, one top margin too high).
TEST(Wp6ExportBoxPlace, PageBoxFromTheTopOfThePage)
{
    if (!have_tool("wpd2raw")) {
        if (getenv("CI")) ADD_FAILURE() << "wpd2raw is missing";
        return;
    }
    struct Case {
        const char* margins;
        const char* want;  // the frame's y against the page's content, then the content's top
        double content_top;
    } cases[] = {
        {"", "0.2000", 1.0},
        {"TK_PAGEFMT_TB_MARGINS top=600 bottom=1200\n", "0.7000", 0.5},
    };
    for (const Case& c : cases) {
        std::string out = export_script(std::string("TK_DOC_START\n") + c.margins +
                                            "TK_BOX_TEXT number=0x0020 anchor=0x11 align=0x08 width=2880 height=1440 "
                                            "position_28=720 position_30=1440 contents=0x10\nTK_TEXT \"Box\"\n"
                                            "TK_BOX_TEXT\nTK_TEXT \"After\"\nTK_HARD_RETURN\n",
                                        "pagetop");
        std::string raw;
        run_command("wpd2raw '" + out + "' 2>&1", &raw);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(raw, m, std::regex("openFrame\\(([^)]*)\\)"))) << raw;
        std::string frame = m[1];
        EXPECT_NE(frame.find("style:vertical-rel: page-content"), std::string::npos) << frame;
        Frame f = frame_of(frame);
        EXPECT_EQ(f.y, c.want) << frame;
        EXPECT_DOUBLE_EQ(atof(f.y.c_str()) + c.content_top, 1.2) << frame;
    }
}

}  // namespace

namespace {

// The border settings of a kind's options (four outside, four inside spacings) are the box
// function's border section, which the import reads back; options the source never gave write no
// border section.
TEST(Wp6ExportBoxPlace, BorderSpacingsOfTheOptionsComeBack)
{
    struct Case {
        const char* options;
        bool section;
        const char* back;  // in the options token read back; empty: no options token
    } cases[] = {
        {"TK_DEF_TEXTBOX_OPTS numbering=0x01 outside_spacing=[150,150,300,300] inside_spacing=[100,100,120,120]\n", true,
         "outside_spacing=[150,150,300,300] inside_spacing=[100,100,120,120]"},
        {"TK_DEF_TEXTBOX_OPTS numbering=0x01 outside_spacing=[200,200,200,200] inside_spacing=[0,0,50,0]\n", true,
         "inside_spacing=[0,0,50]"},
        {"TK_DEF_TEXTBOX_OPTS numbering=0x01 outside_spacing=[200,200,200,200]\n", false, ""},
        // Without options the box takes the kind's built-in box style (its border and shade), which
        // reads back as it is.
        {"", false, "shading=10 border=0x0055 outside_spacing=[200,200,200,200]"},
    };
    for (const Case& c : cases) {
        std::string out = export_script(std::string("TK_DOC_START\n") + c.options +
                                            "TK_BOX_TEXT contents=0x10\nTK_TEXT \"u\"\nTK_BOX_TEXT\nTK_TEXT \"after\"\n",
                                        "spacing");
        std::string file = read_file(out);
        std::vector<std::string> fns = box_functions(file);
        ASSERT_EQ(fns.size(), 1u) << c.options;
        ASSERT_GE(fns[0].size(), 20u);
        EXPECT_EQ((u16(fns[0], 18) & 0x0800) != 0, c.section) << c.options;
        Wp6Run back = wp6_trace_bytes(file, 0x2E3, true);
        ASSERT_EQ(back.status, ST_OK);
        size_t at = back.trace.find("TK_DEF_TEXTBOX_OPTS");
        if (*c.back) {
            ASSERT_NE(at, std::string::npos) << c.options << back.trace;
            EXPECT_NE(back.trace.substr(at, back.trace.find('\n', at) - at).find(c.back), std::string::npos)
                << c.options << back.trace;
        } else {
            EXPECT_EQ(at, std::string::npos) << c.options << back.trace;
        }
        EXPECT_NE(back.trace.find("TK_TEXT \"after\""), std::string::npos);
    }
}

// A text box's style names its box-text style among its ids: the border and fill after it are
// still read as the border and fill (before, each id was taken one place late and both were lost).
TEST(Wp6ExportBoxPlace, TextBoxStyleKeepsItsBorderAndFill)
{
    std::string out = export_script("TK_DOC_START\nTK_DEF_TEXTBOX_OPTS numbering=1 shading=20 border=0x1111\n"
                                    "TK_BOX_TEXT number=0x0020 anchor=0x02 align=0x20 width=1665 contents=0x10\n"
                                    "TK_TEXT \"Boxed\"\nTK_BOX_TEXT\nTK_TEXT \"after\"\n",
                                    "textbox_border");
    Wp6Run back = wp6_trace_bytes(read_file(out), 0x2E3, true);
    ASSERT_EQ(back.status, ST_OK);
    size_t at = back.trace.find("TK_DEF_TEXTBOX_OPTS");
    ASSERT_NE(at, std::string::npos) << back.trace;
    std::string opts = back.trace.substr(at, back.trace.find('\n', at) - at);
    EXPECT_NE(opts.find(" shading=20 "), std::string::npos) << opts;
    EXPECT_NE(opts.find(" border=0x1111"), std::string::npos) << opts;
}

}  // namespace
