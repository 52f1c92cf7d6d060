// wp6_import_nested_test.cpp - text that wordperfect6_import converts inside a box or a note: the
// settings a box's text starts from, its width, the columns inside it, the picture's file name, and
// the note options a note's own number form brings in line.
#include <gtest/gtest.h>

#include <string.h>

#include "wp6_test_util.h"

namespace {

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

std::vector<std::string> body_of(const Wp6Doc& doc, uint16_t flags = 0, bool flags_set = false)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc), flags, flags_set);
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    return body_lines(run.trace);
}

// A box style section: a 16-bit length of the bytes after it, a flag byte and the fields.
std::string section(uint8_t flag, const std::string& body)
{
    return le16((uint16_t)(1 + body.size())) + std::string(1, (char)flag) + body;
}

// A box style of `kind` (0 figure .. 4 equation) whose position section gives the width w; an
// equation box holds an equation.
std::string box_style(int kind, uint16_t w)
{
    std::string content = kind == 4 ? section(0, bytes({4, 0}) + le16(0)) : "";
    std::string place = section(0, bytes({0, 0}) + le16(0) + bytes({0, 0, 0}) + le16(0) + bytes({0}) + le16(w) +
                                       bytes({0}) + le16(1000));
    return le16(0) + le16(0) + section(0, bytes({0}) + le16((uint16_t)-kind)) + section(0, "") + place + content;
}

std::string wchars(const std::string& s)
{
    std::string r;
    for (char c : s) r += le16((uint8_t)c);
    return r;
}

// A box's text starts from the document's defaults against the box kind's copy of the paragraph
// state; columns inside a box share the box's width, not the page's.
TEST(Wp6ImportNested, BoxTextStartsAgainstItsKindAndKeepsToTheBox)
{
    const std::string margins = wp6_group(0xD2, 0, le16(2400));  // left margin 2 in
    const std::string columns = wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({2, 0}) + le16(0x8000) +
                                                       bytes({1}) + le16(600) + bytes({0}) + le16(0x8000));
    const std::string centred_table =
        wp6_group(0xD4, 42, bytes({0, 2}) + le16(0) + std::string(6, '\0')) +
        wp6_group(0xD4, 44, bytes({0}) + le16(1000) + le16(100) + le16(100) + le16(0) + le16(0) + bytes({0}) + le16(0) +
                                le16(0) + bytes({0})) +
        wp6_group(0xD4, 43, "") + wp6_group(0xD0, 11, le16(0)) + "c" + bytes({0xBF});
    struct Case {
        const char* name;
        int kind;
        std::string before, text;
        const char* want;  // the first line after the box text starts, or of the column definition
        const char* in;    // the line to look for it in
    } cases[] = {
        {"text box: the margins of the defaults", 2, margins, "t", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200", "TK_PAGEFMT_LR_MARGINS"},
        {"columns inside an equation keep to its width", 4, "", columns + "t",
         "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,2400,3000,4200]", "TK_DEF_COLUMNS"},
        {"columns inside a text box share its width", 2, "", columns + "t",
         "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,2400,3000,4200]", "TK_DEF_COLUMNS"},
        // Centred in the box's 3000: 1200 + (3000 - 1000) / 2.
        {"a centred table inside a box takes the box's width", 2, "", centred_table + "t", "TK_DEF_TABLE flags=0x02 shading=10 column_count=1 left_edge=2200",
         "TK_DEF_TABLE"},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{c.before + wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2}) + "after",
                   {{65, box_style(c.kind, 3000)}, {8, wp6_subdoc(c.text)}}};
        std::vector<std::string> l = body_of(doc);
        std::string got = join(l);
        size_t box = got.find("TK_BOX_");
        ASSERT_NE(box, std::string::npos) << c.name << "\n" << got;
        size_t at = got.find(c.in, box);
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << got;
        EXPECT_EQ(got.compare(at, strlen(c.want), c.want), 0) << c.name << "\n" << got;
    }
}

// The picture's file name is the last part of the path its content packet holds, at most 20
// characters; an embedded object keeps its own name.
TEST(Wp6ImportNested, PictureFileNameFromTheContentPacket)
{
    struct Case {
        const char* name;
        std::string content;
        uint16_t flags;
        const char* want;
    } cases[] = {
        {"a DOS path", le16(1) + le16(2) + le16(1) + wchars("C:\\PICS\\LOGO.WPG") + le16(0), DRV_PICTURES, "LOGO.WPG"},
        {"a path with slashes", le16(1) + le16(2) + le16(1) + wchars("pics/a/chart.wpg") + le16(0), DRV_PICTURES, "chart.wpg"},
        {"a long name is cut at 20", le16(1) + le16(2) + le16(1) + wchars("abcdefghijklmnopqrstuvwxyz.wpg") + le16(0),
         DRV_PICTURES, "abcdefghijklmnopqrst"},
        {"no name", le16(1) + le16(2), DRV_PICTURES, ""},
        {"an object keeps its number", le16(2) + le16(2) + le16(3) + le16(1) + le16(0xA000) + wchars("X.WPG") + le16(0),
         DRV_PICTURES | DRV_OBJECTS, "OBJECT #0001"},
    };
    std::string marker("WPWin 6.0/OLE 1.0 Prefix Information Marker\0", 44);
    for (const Case& c : cases) {
        Wp6Doc doc{"a" + wp6_group(0xDF, 0, std::string(20, '\0'), {1}),
                   {{64, c.content}, {111, wp6_tiny_wpg()}, {112, marker + le32(2) + le16(0) + le16(0) + "OLE"}}};
        std::string got = join(body_of(doc, c.flags, true));
        std::string want = *c.want ? "file_name=\"" + std::string(c.want) + "\"" : "";
        if (*c.want) EXPECT_NE(got.find(want), std::string::npos) << c.name << "\n" << got;
        else EXPECT_EQ(got.find("file_name="), std::string::npos) << c.name << "\n" << got;
    }
}

// A style packet whose first code part holds `codes`.
std::string style_packet(const std::string& codes)
{
    std::string head = le16(0) + le16(0) + le32(40) + le32((uint32_t)codes.size()) + le32(0) + le32(0) + le32(0);
    head.resize(40, '\0');
    return head + codes;
}

// A note's number form in the note follows the style its text shows its number with: the note
// options go again when the form changes, and a note without one goes back to the number alone.
TEST(Wp6ImportNested, NoteNumberFormFollowsTheNoteText)
{
    const std::string num = wp6_group(0xDA, 14, "") + "1" + wp6_group(0xDA, 15, "");
    const std::string styled = wp6_group(0xDD, 10, le16(0) + bytes({'$'}), {3}) + num + "." +
                               wp6_group(0xDD, 11, le16(0) + bytes({'$'}), {3}) + "note";
    auto footnote = [](uint16_t id) { return wp6_group(0xD7, 0, "", {id}) + wp6_group(0xD7, 1, ""); };
    // Packets: 1 and 2 notes with the style, 3 the style (the number and a period), 4 a note
    // with a bare number.
    Wp6Doc doc{footnote(1) + "a" + footnote(2) + "b" + footnote(4) + "c",
               {{8, wp6_subdoc(styled)}, {8, wp6_subdoc(styled)}, {48, style_packet(num + ".")}, {8, wp6_subdoc(num + "x")}}};
    std::vector<std::string> l = body_of(doc);
    std::string got = join(l);
    std::vector<size_t> options, notes;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i].rfind("TK_DEF_FOOTNOTE_OPTS", 0) == 0) options.push_back(i);
        if (l[i].rfind("TK_NOTE_FOOTNOTE ", 0) == 0) notes.push_back(i);
    }
    ASSERT_EQ(notes.size(), 3u) << got;
    ASSERT_EQ(options.size(), 2u) << got;
    // The first note brings the form in (the number and "."), the second finds it so, the third
    // returns to the number alone.
    EXPECT_LT(options[0], notes[0]) << got;
    EXPECT_GT(options[1], notes[1]) << got;
    EXPECT_LT(options[1], notes[2]) << got;
    EXPECT_NE((l[options[0]] + " ").find("style_in_note=#8d2e "), std::string::npos) << l[options[0]];
    EXPECT_NE((l[options[1]] + " ").find("style_in_note=#8d "), std::string::npos) << l[options[1]];
}


// The note's number is the first its text shows; the number shown again later (empty, as a writer
// may leave it) does not replace it.
TEST(Wp6ImportNested, NoteNumberIsTheFirstShown)
{
    const std::string open = wp6_group(0xDA, 14, ""), close = wp6_group(0xDA, 15, "");
    struct Case {
        const char* name;
        std::string text;
        const char* want;
    } cases[] = {
        {"one number", open + "7" + close + "note", "TK_NOTE_FOOTNOTE number=0x0007"},
        {"shown again, empty", open + "7" + close + "note" + open + close, "TK_NOTE_FOOTNOTE number=0x0007"},
        {"a mark", open + "*" + close + "note", "TK_NOTE_FOOTNOTE flags=0x81 number=0x002a"},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{wp6_group(0xD7, 0, "", {1}) + wp6_group(0xD7, 1, "") + "a", {{8, wp6_subdoc(c.text)}}};
        std::string got = join(body_of(doc));
        EXPECT_NE(got.find(std::string(c.want) + "\n"), std::string::npos) << c.name << "\n" << got;
    }
}

// A packet that starts with its ids, its data length, a block of its own length and the rest's length.
std::string headed(const std::string& rest)
{
    return le16(0) + le16((uint16_t)(rest.size() + 8)) + le16(4) + bytes({0, 1, 0, 0}) + le16((uint16_t)rest.size()) + rest;
}

// A line style of one solid line `width` wide, black.
std::string line_style(uint16_t width)
{
    std::string item = bytes({0}) + le16(width) + le16(0) + bytes({0, 0, 0, 100}) + bytes({0, 0});
    return headed(bytes({0}) + le16(width) + bytes({1}) + le16((uint16_t)item.size()) + item);
}

// A border packet: line style `style` on every side, border flags 0, spacings 50.. inside and 300..
// outside.
std::string border_packet(uint16_t style = 1)
{
    std::string s = bytes({0x0F, 0x00}) + le16(7);
    for (int i = 0; i < 4; ++i) s += le16((uint16_t)(50 + i));
    for (int i = 0; i < 4; ++i) s += le16((uint16_t)(300 + i));
    s += bytes({0, 0, 0, 100, 0});
    return le16(4) + le16(style) + le16(style) + le16(style) + le16(style) + le16(0) + le16(0) + le16(0) + s;
}

// A group's own border items (flag 0x8000 of its flag word) override the border packet's, item by
// item: here only the left and right sides keep their lines, the border flags keep the spacings as
// given and the inside spacings are the group's.
TEST(Wp6ImportOwnBorder, GroupItemsOverrideThePacket)
{
    // (the border flags item 0x4000 is two bytes, as files hold it)
    std::string items = le16(0x8000 | 0x4000 | 0x1000) + bytes({0x03, 0x00, 0x02, 0x02}) + le16(10) + le16(11) + le16(12) + le16(13);
    std::string own = std::string(16, '\0') + le16(0x8000) + le16((uint16_t)items.size()) + items;
    std::string plain = std::string(16, '\0') + le16(0);
    struct Case {
        const char* name;
        std::string fixed;
        const char* lines;
    } cases[] = {
        // left, right, top, bottom: kind (modulo 7), inside, outside, colour; the packet's flags
        // give the paragraph's default spacings of 33
        {"the packet's border", plain, "lines=#0121002c01000000640121002d01000000640121002e0100000064013500210000000064 "},
        {"the group's own items", own, "lines=#010a002c0100000064010b002d0100000064000c002e0100000000000d002f01 "},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{wp6_group(0xD3, 15, c.fixed, {2}), {{66, line_style(20)}, {0, border_packet()}}};
        std::string got = join(body_of(doc));
        EXPECT_NE(got.find(c.lines), std::string::npos) << c.name << "\n" << got;
    }
    // A table's own items: no side keeps a line, so the table's default lines are none.
    auto table = [](const std::string& flags) {
        return wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0') + flags, {0, 2}) +
               wp6_group(0xD4, 44, bytes({0}) + le16(2000) + le16(100) + le16(100) + le16(0) + le16(0) + bytes({0}) + le16(0) +
                                       le16(0) + bytes({0})) +
               wp6_group(0xD4, 43, "") + "cell" + bytes({0xBF});
    };
    std::string none = le16(0x8000) + bytes({0x00, 0x00});
    std::string with = join(body_of(Wp6Doc{table(le16(0)), {{66, line_style(20)}, {0, border_packet()}}}));
    std::string without = join(body_of(Wp6Doc{table(le16(0x8000) + le16((uint16_t)none.size()) + none),
                                              {{66, line_style(20)}, {0, border_packet()}}}));
    // The default lines (+622) close the definition's record: single lines on all four sides, or none.
    EXPECT_NE(with.find("0909\n"), std::string::npos) << with;
    EXPECT_EQ(without.find("0909\n"), std::string::npos) << without;
}

// A drop capital's border (its second prefix id) and fill (its third) follow its font in the record:
// the fill at +474, the border's line entries from +483.
TEST(Wp6ImportOwnBorder, DropCapitalCarriesItsBorderAndFill)
{
    std::string values = bytes({3}) + le16(1) + le16(2) + le16(3) + le16(4) + bytes({5, 6, 7, 8}) + le32(0x18000) +
                         le32(0x2000000) + le16(9) + le16(10) + bytes({11});
    std::string fill = headed(bytes({0, 0, 0, 0, 30, 255, 255, 255, 100, 7}));
    Wp6Doc doc{wp6_group(0xD3, 23, values, {0, 2, 3}) + "Big", {{66, line_style(20)}, {0, border_packet()}, {0, fill}}};
    std::string got = join(body_of(doc));
    size_t at = got.find("TK_MARK_DROP_CAP bytes=#");
    ASSERT_NE(at, std::string::npos) << got;
    std::string hex = got.substr(at + 24, got.find('\n', at) - at - 24);
    ASSERT_GE(hex.size(), 2u * 483 + 72) << hex;
    EXPECT_EQ(hex.substr(2 * 474, 18), "0000001effffff6407") << hex;
    EXPECT_EQ(hex.substr(2 * 483, 72), "0132002c0100000064" "0133002d0100000064" "0134002e0100000064" "0135002f0100000064");
}

// Runs of text read eight bytes at a time give what the same bytes give one at a time (a 0 byte,
// which stands for nothing, between each keeps every run one byte long): every body byte, spaces,
// hyphens and control bytes among printable ones.
TEST(Wp6ImportText, RunsReadInBlocksGiveWhatSingleBytesGive)
{
    std::string body;
    for (int round = 0; round < 3; ++round)
        for (int b = 1; b <= 0x80; ++b) body += (char)b;
    const char* mixes[] = {"plain words\x80" "here\x80" "and\x80" "there", "a-b\x80" "c d\x7f" "e\x1f" "fghijklmnopq", "abcdefgh-ijklmnop"};
    for (const char* m : mixes)
        for (int i = 0; i < 5; ++i) body += m;
    std::string spaced;
    for (char c : body) spaced += std::string(1, c) + '\0';
    std::string blocks = join(body_of(Wp6Doc{body, {}})), singles = join(body_of(Wp6Doc{spaced, {}}));
    EXPECT_FALSE(blocks.empty());
    EXPECT_EQ(blocks, singles);
}

// A box style's own border items follow its border packet: here a shadow at the bottom right,
// drawn as heavy right and bottom sides.
TEST(Wp6ImportOwnBorder, BoxStyleItemsGiveTheShadow)
{
    std::string items = le16(0x8000 | 0x0400) + bytes({0x0F, 0x00}) + bytes({3}) + le16(60) + bytes({0, 0, 0, 100});
    std::string place = section(0, bytes({0, 0}) + le16(0) + bytes({0, 0, 0}) + le16(0) + bytes({0}) + le16(2000) +
                                       bytes({0}) + le16(1000));
    auto style = [&](const std::string& border) {
        return le16(1) + le16(3) + le16(0) + section(0, bytes({0}) + le16((uint16_t)-2)) + section(0, "") + place +
               section(0, "") + section(0, bytes({0})) + section(1, border);
    };
    struct Case {
        const char* name;
        std::string border;
        const char* want;
    } cases[] = {
        {"the packet's lines", le16(0), "border=0x1111"},
        {"the style's shadow", le16((uint16_t)items.size()) + items, "border=0x1515"},
    };
    for (const Case& c : cases) {
        Wp6Doc doc{wp6_group(0xDF, 1, std::string(20, '\0'), {1, 2}),
                   {{65, style(c.border)}, {8, wp6_subdoc("t")}, {0, border_packet(4)}, {66, line_style(20)}}};
        std::string got = join(body_of(doc));
        EXPECT_NE((got + " ").find(std::string(c.want) + " "), std::string::npos) << c.name << "\n" << got;
    }
}

}  // namespace
