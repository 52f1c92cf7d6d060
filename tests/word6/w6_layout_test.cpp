// w6_layout_test.cpp - Word 6/7 import of page layout: where the page number stands, line numbers,
// the hyphenation zone, and framed text read back through RTF.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "w6_test_util.h"

namespace {

std::vector<std::string> lines_with(const std::string& trace, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

std::string u16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

// layout.doc with its section's codes changed: the page number's place, the line numbering mode
// and step. The WordDocument stream starts at the first sector, so its offsets are the file's
// plus 512.
std::string layout_with(uint16_t x, uint16_t y, bool facing, uint8_t line_mode, uint16_t step)
{
    std::string file = read_file(w6_data("layout.doc"));
    std::string codes = "\x94" + u16(15000) + "\x95" + u16(10000) + "\x98" + std::string(1, '\0') + "\x9a" + u16(5);
    size_t at = file.find(codes);
    if (at == std::string::npos) return "";
    std::string patched = "\x94" + u16(y) + "\x95" + u16(x) + "\x98" + std::string(1, (char)line_mode) + "\x9a" + u16(step);
    file.replace(at, patched.size(), patched);
    if (facing) {
        const uint8_t* fib = (const uint8_t*)file.data() + 512;
        uint32_t dop = fib[336] | fib[337] << 8 | fib[338] << 16 | (uint32_t)fib[339] << 24;
        file[512 + dop] = (char)(file[512 + dop] | 1);
    }
    return file;
}

// The page number by thirds across and halves down the page, to the outside edge on the right
// with facing pages.
TEST(W6Layout, PageNumberPositionByPlace)
{
    struct Case {
        uint16_t x, y;
        bool facing;
        int where;  // 0: none put
    };
    const Case cases[] = {
        {720, 720, false, 0},     {10000, 15000, false, 5}, {10000, 720, false, 1}, {6000, 15000, false, 6},
        {4560, 7920, false, 6},   {4559, 7919, false, 3},   {2000, 12000, false, 7}, {9121, 900, true, 4},
        {10000, 15000, true, 8},  {6000, 900, true, 2},
    };
    for (const Case& c : cases) {
        std::string file = layout_with(c.x, c.y, c.facing, 0, 5);
        ASSERT_FALSE(file.empty());
        W6Run run = w6_trace_bytes(file);
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> expected;
        if (c.where) expected.push_back("TK_PAGEFMT_PAGENUM_POS position=" + std::to_string(c.where) + " value=200");
        EXPECT_EQ(lines_with(run.trace, "TK_PAGEFMT_PAGENUM_POS"), expected) << c.x << "," << c.y;
    }
}

// Line numbers restart on each page (the default), count on through the section or the whole
// document, or are off without a step.
TEST(W6Layout, LineNumberingModes)
{
    struct Case {
        uint8_t mode;
        uint16_t step;
        const char* line;
    };
    const Case cases[] = {
        {0, 5, "TK_SET_LINE_NUMBERING flags=0xa5 position=1200 start=1"},
        {1, 5, "TK_SET_LINE_NUMBERING flags=0x85 position=1200 start=1"},
        {2, 10, "TK_SET_LINE_NUMBERING flags=0x8a position=1200 start=1"},
        {0, 40, "TK_SET_LINE_NUMBERING flags=0xbf position=1200 start=1"},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        W6Run run = w6_trace_bytes(layout_with(720, 720, false, c.mode, c.step));
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> expected;
        if (c.line) expected.push_back(c.line);
        EXPECT_EQ(lines_with(run.trace, "TK_SET_LINE_NUMBERING"), expected) << (int)c.mode << " " << c.step;
    }
}

// A half-inch zone on a 6-inch line, as shares of the line in 1/256; widow control from the document.
TEST(W6Layout, HyphenationZoneOfTheDocument)
{
    W6Run run = w6_trace_file(w6_data("layout.doc"));
    EXPECT_EQ(lines_with(run.trace, "TK_PAGEFMT_HYPH_ZONE"),
              std::vector<std::string>{"TK_PAGEFMT_HYPH_ZONE left_zone=12 right_zone=5"});
    EXPECT_EQ(lines_with(run.trace, "TK_WIDOW_ORPHAN"), std::vector<std::string>{"TK_WIDOW_ORPHAN_ON"});
    // The usual quarter inch is not told.
    W6Run plain = w6_trace_file(w6_data("plain.doc"));
    EXPECT_TRUE(lines_with(plain.trace, "TK_PAGEFMT_HYPH_ZONE").empty());
    EXPECT_TRUE(lines_with(plain.trace, "TK_WIDOW_ORPHAN").empty());
}

// frames.doc with its frame placed elsewhere: where its paragraphs' codes give the place.
std::string frames_at(int16_t x, int16_t y, uint16_t width)
{
    std::string file = read_file(w6_data("frames.doc"));
    std::string codes = "\x1a" + u16(2880) + "\x1b" + u16(1440) + "\x1c" + u16(2880);
    std::string placed = "\x1a" + u16((uint16_t)x) + "\x1b" + u16((uint16_t)y) + "\x1c" + u16(width);
    for (size_t at = 0; (at = file.find(codes, at)) != std::string::npos; at += codes.size()) file.replace(at, codes.size(), placed);
    return file;
}

// A frame at the column's edge, level with the text and of the text's width is no box; a placed,
// centred or narrowed one is, its place on the box record.
TEST(W6Layout, WhichFramesAreBoxed)
{
    struct Case {
        int16_t x, y;
        uint16_t width;
        const char* box;  // the opening box's place and width, or none
    };
    const Case cases[] = {
        {2880, 1440, 2880, "anchor=0x11 align=0x24 width=2400 h_offset=2400 v_offset=1200"},
        {0, 0, 0, nullptr},
        {0, 0, 1440, "anchor=0x01 align=0x24 width=1200"},
        {-4, 0, 0, "anchor=0x01 align=0x27 width=7200"},  // as wide as the text: no alignment
        {-4, 0, 1440, "anchor=0x01 align=0x26 width=1200"},
        {-8, -4, 1440, "anchor=0x05 align=0x25 width=1200"},
    };
    for (const Case& c : cases) {
        W6Run run = w6_trace_bytes(frames_at(c.x, c.y, c.width));
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> boxes = lines_with(run.trace, "TK_BOX_TEXT");
        if (!c.box) {
            EXPECT_TRUE(boxes.empty()) << run.trace;
            continue;
        }
        // The box closes before the note in the frame and opens again after it.
        ASSERT_EQ(boxes.size(), 4u) << run.trace;
        EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        EXPECT_EQ(boxes[1], "TK_BOX_TEXT");
        EXPECT_NE(boxes[2].find(c.box), std::string::npos) << boxes[2];
        EXPECT_EQ(boxes[3], "TK_BOX_TEXT");
    }
}

// The framed paragraphs and the note in the frame, through RTF: unrtf reads every word antiword
// reads from the document. (LibreOffice leaves a frame's text out of its text output, of the
// original as of our RTF.)
TEST(W6Layout, FramedTextThroughRtfAsUnrtfReadsIt)
{
    W6_REQUIRE_TOOL("unrtf");
    W6_REQUIRE_TOOL("antiword");
    std::string dir = scratch_dir("w6-layout");
    std::string rtf = dir + "/frames.rtf";
    ConversionResult r = run_conversion(test_request("winword6_import", "rtf_export", w6_data("frames.doc"), rtf));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string ours, theirs;
    ASSERT_EQ(run_command("unrtf --text '" + rtf + "' 2>/dev/null | grep -v '^###'", &ours), 0);
    ASSERT_EQ(run_command("antiword -t '" + w6_data("frames.doc") + "' 2>/dev/null", &theirs), 0);
    std::vector<std::string> want;
    for (const std::string& w : ascii_words(theirs))
        if (w != "1") want.push_back(w);  // antiword's note number
    std::vector<std::string> got;
    for (const std::string& w : ascii_words(ours))
        if (w != "1") got.push_back(w);
    std::sort(got.begin(), got.end());  // antiword puts the note at the end
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << ours;
}

}  // namespace
