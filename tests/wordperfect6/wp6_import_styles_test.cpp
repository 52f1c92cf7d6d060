// wp6_import_styles_test.cpp - WordPerfect 6.x import of built documents: styles inside styles,
// outline definitions, the look-aheads at line and page starts, and the groups passed on as records
// (printer commands, links, drop capitals, platform font data).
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

std::string body_of(const Wp6Doc& doc, uint16_t flags = 0, bool flags_set = false)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc), flags, flags_set);
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    return join(body_lines(run.trace));
}

std::string wide16(const std::string& s)
{
    std::string out;
    for (char c : s) out += le16((uint8_t)c);
    return out + le16(0);
}

TEST(Wp6ImportMarks, RecordsPassedOn)
{
    std::string link_begin = wp6_group(0xD4, 58, le16(5) + le16(6) + bytes({1, 1, 1}) + le16(2) + bytes({'A', 0, 'B', 0}) +
                                                 le16(0) + le16(1) + le16(2) + le16(3) + le16(4) + le16(5) + le16(6), {1});
    std::string link_end = wp6_group(0xD4, 59, "", {1});
    std::string twos;  // the math definition's 80 bytes from its packet, in hexadecimal
    for (int i = 0; i < 80; ++i) twos += "02";
    std::string dde = bytes({0x20}) + le16(0) + le32(7) + le16(8) + wide16("Sheet");
    dde += std::string(9 + 256 - dde.size() + 0, '\0');
    dde = dde.substr(0, 9 + 256) + "Excel|Book|R1C1" + std::string(1, '\0');
    struct Case {
        const char* name;
        Wp6Doc doc;
        std::string want;
    } cases[] = {
        {"printer command in bytes", {wp6_group(0xD4, 21, bytes({1}), {1}), {{7, "<27>E<300>x<"}}}, "TK_MISC_PRINTER_CMD len=4 data=\"\\x1bEx<\"\n"},
        {"printer command in characters", {wp6_group(0xD4, 21, bytes({0}), {1}), {{7, wide16("ab")}}}, "TK_MISC_PRINTER_CMD len=2 kind=0x01 data=\"ab\"\n"},
        {"printer command of another form", {wp6_group(0xD4, 21, bytes({2}), {1}), {{7, "abc"}}}, ""},
        {"file link and its end", {link_begin + "data" + link_end, {{7, bytes({'f', 0, '.', 0, 'x', 0})}}},
         "TK_DEF_FILE_LINK carried_0=0x01 carried_1=0x01 carried_2=[0x0005,0x0006,0x0302,0x0001,0x0605,0x0004] "
         "file_name_length=3 file_name=\"f.x\" range_name_length=2 range_name=\"AB\"\nTK_TEXT \"data\"\n"
         "TK_DEF_LINK_END carried_0=0x01 carried_1=[0x0302,0x0001,0x0605,0x0004] file_name_length=3 file_name=\"f.x\"\n"},
        {"file link not sent", {wp6_group(0xD4, 58, le16(5) + le16(6) + bytes({0})) + "data" + link_end, {}}, "TK_TEXT \"data\"\n"},
        {"DDE link", {wp6_group(0xE1, 0, "", {1}) + "v" + wp6_group(0xE1, 1, ""), {{115, le16(1) + le16(2) + le16(0x9800) + le16(2)}, {116, dde}}},
         "TK_DEF_DDE_LINK flags=0x20 carried_3=0x00000007 carried_7=0x0008 link_name=\"Sheet\" "
         "link_text=\"Excel|Book|R1C1\"\nTK_TEXT \"v\"\nTK_DEF_DDE_END\n"},
        {"drop capital", {wp6_group(0xD3, 23, bytes({3}) + le16(1) + le16(2) + le16(3) + le16(4) + bytes({5, 6, 7, 8}) + le32(0x18000) + le32(0x2000000) + le16(9) + le16(10) + bytes({11})) + "Big", {}},
         "TK_MARK_DROP_CAP bytes=#030100020003000400050607088001ffff09000a000b\nTK_TEXT \"Big\"\n"},
        {"platform font data", {wp6_group(0xE1, 13, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})) + wp6_group(0xE1, 27, bytes({1})) + wp6_group(0xE1, 22, bytes({2}) + le16(1) + bytes({1, 2, 3, 4, 5})), {}},
         "TK_FONT_PLATFORM len=14 data=\"\\x02\\x00\\x00\\xa0\\x00\\x08\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\"\n"
         "TK_FONT_PLATFORM len=6 data=\"\\x00\\x00\\x00\\x80\\x00\\x00\"\n"
         "TK_FONT_PLATFORM len=14 data=\"\\x00\\x00\\x00\\x80H\\x00\\x01\\x00\\x01\\x00\\x01\\x02\\x03\\x04\"\n"},
        {"leading and line pitch coalesced", {wp6_group(0xD3, 7, le16(100)) + wp6_group(0xD3, 10, le16(0x8000) + le16(1)), {}},
         "TK_MISC_LEADING between_lines=100 after_return=250\n"},
        {"line numbering, then a new start", {wp6_group(0xD3, 18, std::string(7, '\0') + bytes({0x05}) + le16(600) + le16(0) + bytes({3})) +
                                                  "x" + wp6_group(0xD8, 9, bytes({0, 0}) + le16(20)), {}},
         "TK_SET_LINE_NUMBERING flags=0x83 position=600 start=1\nTK_TEXT \"x\"\n"
         "TK_SET_LINE_NUMBERING flags=0x83 position=600 start=20\n"}, 
        {"math definition", {wp6_group(0xD3, 16, le16(0) + std::string(24, '\x01'), {1}), {{7, std::string(80, '\x02')}}},
         "TK_DEF_MATH column_kinds=#010101010101010101010101010101010101010101010101 blocks=#" +
             twos + "\n"},
        {"page-number style shown by a page-number display",
         {wp6_group(0xD1, 24, "", {1}) + wp6_group(0xD4, 64, "") + "9" + wp6_group(0xD4, 65, ""),
          {{7, le16('-') + le16(0xF900 | ' ') + le16('-') + le16(0)}}},
         "TK_SET_PAGENUM_STYLE style=\"-\\x02-\"\nTK_DISP_PAGENUM\n"},
        {"bar code", {wp6_group(0xD4, 48, bytes({0}) + le16(10) + le32(0) + "12345"), {}}, "TK_MARK_BARCODE len=5 data=\"12345\"\n"},
    };
    for (const Case& c : cases) {
        std::string got = body_of(c.doc);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

}  // namespace

namespace {

TEST(Wp6ImportLookahead, LineAndPageStarts)
{
    std::string cond = wp6_group(0xD4, 31, bytes({5}));
    std::string spacing = wp6_group(0xD3, 11, le16(240));
    struct Case {
        const char* name;
        std::string body;
        const char* want;
    } cases[] = {
        {"conditional end of page sent a line early", "a\xCC" "b" + cond + "c\xCC" "d",
         "TK_MISC_COND_EOP lines=5\nTK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\nTK_TEXT \"c\"\nTK_HARD_RETURN\n"
         "TK_TEXT \"d\"\n"},
        {"conditional end of page behind a table definition", "a\xCC" + wp6_group(0xD4, 42, std::string(10, '\0')) + cond,
         nullptr},
        {"a page break before a forced page", "a\xB4" + wp6_group(0xD3, 19, bytes({1})) + "b",
         "TK_TEXT \"a\"\nTK_DELETABLE_HARD_PAGE\nTK_SET_FORCE_PAGE parity=1\nTK_TEXT \"b\"\n"},
        {"a page break before a forced new page", "a\xB5" + wp6_group(0xD3, 19, bytes({2})) + "b",
         "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_TEXT \"b\"\n"},
        {"a forced new page alone sends nothing", "a" + wp6_group(0xD3, 19, bytes({2})) + "b",
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"an end-of-line group past its last sub-function is skipped", "a" + wp6_group(0xD0, 35, le16(0)) + "b",
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\n"},
        {"paragraph spacing again after a hard page", spacing + "x\xC7" "y",
         "TK_SET_ADVANCE kind=130 amount=240\nTK_TEXT \"x\"\nTK_HARD_PAGE\nTK_SET_ADVANCE kind=130 amount=240\n"
         "TK_TEXT \"y\"\n"},
        {"a new spacing on the next page is not repeated", spacing + "x\xC7" + spacing + "y",
         "TK_SET_ADVANCE kind=130 amount=240\nTK_TEXT \"x\"\nTK_HARD_PAGE\nTK_SET_ADVANCE kind=130 amount=240\n"
         "TK_TEXT \"y\"\n"},
    };
    for (const Case& c : cases) {
        std::string got = body_of(Wp6Doc{c.body, {}});
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            EXPECT_EQ(got.find("COND_EOP"), std::string::npos) << c.name << "\n" << got;
        }
    }
}

}  // namespace


namespace {

// A style group that names a packet that is no style ends the conversion with this status.
const Status NO_STYLE = 8;

// A style packet: one id, the code offset and four part lengths, kind and flag bytes, name and
// description, then the codes of the parts.
std::string style_packet(const std::string& name, uint8_t kind, const std::vector<std::string>& parts)
{
    std::string head = le16(1) + le16(0) + le16(0);
    uint32_t desc = 32 + (uint32_t)wide16(name).size();
    uint32_t at = desc + (uint32_t)wide16("About").size();
    std::string lengths, codes;
    for (unsigned i = 0; i < 4; ++i) {
        std::string p = i < parts.size() ? parts[i] : "";
        lengths += le32((uint32_t)p.size());
        codes += p;
    }
    return head + le32(at) + lengths + bytes({kind, 0}) + le16(0) + le16((uint16_t)desc) + wide16(name) +
           wide16("About") + codes;
}

std::string names_of(const std::string& trace)
{
    std::string out;
    for (const std::string& l : lines_of(trace)) {
        std::string n = l.substr(0, l.find(' '));
        out += n == "TK_TEXT" ? l : n;
        out += "\n";
    }
    return out;
}

std::string dd(uint8_t sub, uint16_t id, uint8_t ch = 255) { return wp6_group(0xDD, sub, bytes({0, 0, ch}), {id}); }
std::string dd(uint8_t sub) { return wp6_group(0xDD, sub, ""); }

const std::string BOLD_ON = bytes({0xF2, 12, 0xF2}), BOLD_OFF = bytes({0xF3, 12, 0xF3});

TEST(Wp6ImportStyles, StylesInTheText)
{
    std::string paired = style_packet("Char", 2, {BOLD_ON});
    std::string para = style_packet("Head", 3, {BOLD_ON, "", BOLD_OFF});
    std::string other = style_packet("Other", 2, {});
    // The paragraph style is of kind 3: when the text does not use it, it is defined after the body.
    const std::string late = "TK_DOC_STYLE_DEF\nTK_ATTR_ON\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF\nTK_HARD_RETURN\nTK_DOC_STYLE_DEF\n";
    std::string applied = wp6_group(0xD1, 22, "") + BOLD_ON + wp6_group(0xD1, 23, "");
    std::string para_run = dd(4, 2) + dd(5) + dd(6, 2) + dd(7) + "Title" + dd(8, 2);
    struct Case {
        const char* name;
        std::string body;
        const char* with_styles;  // the body's tokens for an export side that takes styles
        const char* without;      // and for one that does not
    } cases[] = {
        {"applied codes go before the style's token", dd(0, 1) + applied + dd(1) + "x" + dd(2, 1) + dd(3),
         "TK_ATTR_ON\nTK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"x\"\nTK_STYLE_OFF\nTK_STYLE_CODES_END\n",
         "TK_ATTR_ON\nTK_TEXT \"x\"\n"},
        // Style 3 opens inside style 1 but style 1 closes first: style 3 sends nothing.
        {"a style that does not nest", dd(0, 1) + dd(1) + "a" + dd(0, 3) + dd(1) + "b" + dd(2, 1) + dd(3) + "c" +
                                           dd(2, 3) + dd(3),
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"a\"\nTK_TEXT \"b\"\nTK_STYLE_OFF\nTK_STYLE_CODES_END\nTK_TEXT \"c\"\n",
         "TK_TEXT \"a\"\nTK_TEXT \"b\"\nTK_TEXT \"c\"\n"},
        {"a style inside another", dd(0, 1) + dd(1) + dd(0, 3) + dd(1) + "b" + dd(2, 3) + dd(3) + dd(2, 1) + dd(3),
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"b\"\nTK_STYLE_OFF\n"
         "TK_STYLE_CODES_END\nTK_STYLE_OFF\nTK_STYLE_CODES_END\n",
         "TK_TEXT \"b\"\n"},
        {"paragraph style, its end and closing", para_run + "\xCC" + dd(9),
         "TK_DOC_STYLE_DEF\nTK_ATTR_ON\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF\nTK_HARD_RETURN\nTK_DOC_STYLE_DEF\n"
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"Title\"\nTK_STYLE_OFF\nTK_HARD_RETURN\nTK_STYLE_CODES_END\n",
         "TK_TEXT \"Title\"\nTK_HARD_RETURN\n"},
        {"a hard page waits for the closing group", para_run + "\x8C\xC7\x8C" + dd(9) + "next",
         "TK_DOC_STYLE_DEF\nTK_ATTR_ON\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF\nTK_HARD_RETURN\nTK_DOC_STYLE_DEF\n"
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"Title\"\nTK_STYLE_OFF\nTK_STYLE_CODES_END\nTK_HARD_PAGE\n"
         "TK_TEXT \"next\"\n",
         "TK_TEXT \"Title\"\nTK_HARD_PAGE\nTK_TEXT \"next\"\n"},
        {"a second hard page goes out at once", para_run + "\x8C\xC7\xC7" + dd(9),
         "TK_DOC_STYLE_DEF\nTK_ATTR_ON\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF\nTK_HARD_RETURN\nTK_DOC_STYLE_DEF\n"
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"Title\"\nTK_STYLE_OFF\nTK_HARD_PAGE\nTK_STYLE_CODES_END\n"
         "TK_HARD_PAGE\n",
         "TK_TEXT \"Title\"\nTK_HARD_PAGE\nTK_HARD_PAGE\n"},
        {"a hard return ends a style that waits for its end", dd(4, 2) + dd(5) + dd(6, 2) + dd(7) + "T\xCC" "u",
         "TK_DOC_STYLE_DEF\nTK_ATTR_ON\nTK_DOC_STYLE_PART2\nTK_ATTR_OFF\nTK_HARD_RETURN\nTK_DOC_STYLE_DEF\n"
         "TK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"T\"\nTK_STYLE_OFF\nTK_STYLE_CODES_END\nTK_HARD_RETURN\n"
         "TK_TEXT \"u\"\n",
         "TK_TEXT \"T\"\nTK_HARD_RETURN\nTK_TEXT \"u\"\n"},
        {"closing groups without an opening one", dd(1) + dd(3) + dd(9) + dd(11) + "z", "TK_TEXT \"z\"\n",
         "TK_TEXT \"z\"\n"},
        {"a document style whose end is lost ends at a line end", dd(10, 0, '!') + BOLD_ON + "text\xCC" + dd(0, 1) +
                                                                          dd(1) + "x",
         "TK_HARD_RETURN\nTK_STYLE_ON\nTK_STYLE_CODES_END\nTK_TEXT \"x\"\n", "TK_HARD_RETURN\nTK_TEXT \"x\"\n"},
        {"an open style without a style passes its codes over", dd(10, 0, 5) + BOLD_ON + dd(11) + "z",
         "TK_TEXT \"z\"\n", "TK_TEXT \"z\"\n"},
    };
    for (const Case& c : cases) {
        std::string file = wp6_file(Wp6Doc{c.body, {{48, paired}, {48, para}, {48, other}}});
        for (bool styles : {true, false}) {
            Wp6Run run = wp6_trace_bytes(file, styles ? DRV_STYLES : 0, true);
            ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
            EXPECT_EQ(run.result.leaked_blocks, 0u);
            std::string want = c.without;
            if (styles) want = std::string(c.with_styles) + (strstr(c.with_styles, "STYLE_DEF") ? "" : late);
            EXPECT_EQ(names_of(join(body_lines(run.trace))), want)
                << c.name << (styles ? " (styles)" : "");
        }
    }
}

TEST(Wp6ImportStyles, TheNumberStyleOfANoteGivesItsNumber)
{
    // The note's text opens its number style (system style 36, character '$'), which holds the
    // number display and a period.
    std::string number = wp6_group(0xDA, 14, bytes({0})) + "1" + wp6_group(0xDA, 15, "");
    std::string text = dd(10, 0, '$') + bytes({0xF2, 5, 0xF2}) + number + "." + bytes({0xF3, 5, 0xF3}) + dd(11) +
                       "\x80Note\x80text";
    std::string body = "See" + wp6_group(0xD7, 0, bytes({0}) + le16(1), {1}) + wp6_group(0xD7, 1, "");
    for (bool styles : {true, false}) {
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{body, {{8, wp6_subdoc(text)}}}), styles ? DRV_STYLES : 0, true);
        ASSERT_EQ(run.status, ST_OK) << run.trace;
        std::string got = names_of(join(body_lines(run.trace)));
        EXPECT_EQ(got, "TK_TEXT \"See\"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \" Note text\"\nTK_NOTE_FOOTNOTE\n");
    }
}

// A style gives back the paragraph state in force before it at its closing group: what its codes
// and its text set ends with it (here the left margin, which the columns after it start from).
TEST(Wp6ImportStyles, AStyleGivesBackTheStateInForceBeforeIt)
{
    std::string paired = style_packet("Char", 2, {}), para = style_packet("Head", 3, {});
    std::string margin = wp6_group(0xD2, 0, le16(2400));
    std::string applied = wp6_group(0xD1, 22, "") + margin + wp6_group(0xD1, 23, "");
    std::string columns = wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({2, 0}) + le16(0x7FFF) + bytes({1}) +
                                                 le16(600) + bytes({0}) + le16(0x7FFF));
    struct Case {
        const char* name;
        std::string style;
    } cases[] = {
        {"paired style, its applied codes", dd(0, 1) + applied + dd(1) + "head" + dd(2, 1) + dd(3) + "\xCC"},
        {"paired style, its text", dd(0, 1) + dd(1) + margin + "head" + dd(2, 1) + dd(3) + "\xCC"},
        {"paragraph style, its text", dd(4, 2) + dd(5) + dd(6, 2) + dd(7) + margin + "head" + dd(8, 2) + "\xCC" + dd(9)},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{c.style + columns + "col", {{48, paired}, {48, para}}}),
                                     DRV_STYLES, true);
        ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
        EXPECT_NE(run.trace.find("left=2400"), std::string::npos) << c.name << "\n" << run.trace;
        EXPECT_NE(run.trace.find("TK_DEF_COLUMNS count_flags=0x02 edges=[1200,"), std::string::npos)
            << c.name << "\n" << run.trace;
    }
}

// A style whose codes show a note's number is that note's number style wherever a note opens it;
// the document style is one only where nothing went before it.
TEST(Wp6ImportStyles, NoteNumberStylesAndTheDocumentStyle)
{
    std::string number = wp6_group(0xDA, 14, bytes({0})) + "1" + wp6_group(0xDA, 15, "");
    std::string shows = style_packet("Shows", 1, {number});
    std::string note_text = dd(10, 1, 'n') + number + "." + dd(11) + "\x80Note";
    std::string foot = "See" + wp6_group(0xD7, 0, bytes({0}) + le16(1), {2}) + wp6_group(0xD7, 1, "");
    std::string end = "See" + wp6_group(0xD7, 2, bytes({0}) + le16(1), {2}) + wp6_group(0xD7, 3, "");
    struct Case {
        const char* name;
        std::string body;
        const char* want;
    } cases[] = {
        {"a footnote opens the style that shows its number", foot,
         "TK_TEXT \"See\"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \" Note\"\nTK_NOTE_FOOTNOTE\n"},
        {"an endnote opens a footnote's number style", end,
         "TK_TEXT \"See\"\nTK_NOTE_ENDNOTE\nTK_NOTE_NUMBER\nTK_TEXT \".\"\nTK_TEXT \" Note\"\nTK_NOTE_ENDNOTE\n"},
        {"the document style after text", "x" + dd(10, 0, '!') + "kept" + dd(11), "TK_TEXT \"x\"\nTK_TEXT \"kept\"\n"},
        {"the document style after a line", "x\xCC" + dd(10, 0, '!') + "kept" + dd(11),
         "TK_TEXT \"x\"\nTK_HARD_RETURN\nTK_TEXT \"kept\"\n"},
        {"the document style first", dd(10, 0, '!') + "left out" + dd(11) + "y", "TK_TEXT \"y\"\n"},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{c.body, {{48, shows}, {8, wp6_subdoc(note_text)}}}), DRV_STYLES, true);
        ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
        std::string got = names_of(join(body_lines(run.trace)));
        // The definition of the style goes after the body; what the text gives is compared.
        EXPECT_EQ(got.substr(0, strlen(c.want)), c.want) << c.name << "\n" << run.trace;
    }
}

TEST(Wp6ImportStyles, InitialCodesAreTheCodesOfSystemStyle33)
{
    // System style 33 (packet flag 0x02, number at +32) holds the initial codes; the settings packet
    // asks for the binding flag, which the bracket carries at its end.
    std::string initial = style_packet("", 1, {wp6_group(0xD2, 0, le16(1800))});
    initial[27] = 0x02;
    initial[32] = 33;
    initial[33] = 0;
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{"x", {{48, initial}, {2, bytes({0x01, 0, 0, 0, 0, 0})}}}));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> l = lines_of(run.trace);
    std::vector<std::string> names;
    for (const std::string& s : l) names.push_back(s.substr(0, s.find(' ')));
    std::vector<std::string> want = {"TK_DOC_START", "TK_DOC_INITIAL_CODES", "TK_PAGEFMT_LR_MARGINS", "TK_PAGEFMT_JUSTIFY",
                                     "TK_SET_SUB8", "TK_DOC_INITIAL_CODES", "TK_TEXT", "TK_DOC_BINDING"};
    EXPECT_EQ(names, want) << run.trace;
    EXPECT_NE(run.trace.find("left=1800"), std::string::npos);
}

TEST(Wp6ImportStyles, DefinitionsAndDamage)
{
    std::string kind3 = style_packet("Late", 3, {BOLD_ON});
    // A style whose codes hold a header made of the style packet itself.
    std::string self = style_packet("Self", 1, {wp6_group(0xD6, 0, bytes({3}), {1})});
    struct Case {
        const char* name;
        Wp6Doc doc;
        Status want;
        const char* in_trace;
    } cases[] = {
        {"a kind 3 style never applied is defined after the body", {"x", {{48, kind3}}}, ST_OK,
         "TK_TEXT \"x\"\nTK_DOC_STYLE_DEF name=\"Late\""},
        {"a style group naming a packet that is no style", {dd(0, 1) + "x", {{7, "abc"}}}, NO_STYLE, nullptr},
        {"a style group naming a packet that does not exist", {dd(4, 9) + "x", {}}, NO_STYLE, nullptr},
        {"a style that holds itself", {"x", {{48, self}}}, ST_TOO_DEEP, nullptr},
        // A header whose packet ends inside its last group keeps its text, and so does the body.
        {"a packet cut inside its last group",
         {wp6_group(0xD6, 0, bytes({3}), {1}) + "Body", {{8, wp6_subdoc("Head" + wp6_group(0xD4, 26, le16(1)).substr(0, 6))}}},
         ST_OK, "TK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body\""},
        {"a packet cut inside a fixed-length function",
         {wp6_group(0xD6, 0, bytes({3}), {1}) + "Body", {{8, wp6_subdoc("Head" + bytes({0xF0, 1}))}}},
         ST_OK, "TK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body\""},
    };
    // Codes without a prefix have no packets: their style groups name nothing, and the text stays.
    Wp6Run bare = wp6_trace_bytes(dd(0, 5) + "x" + dd(1), DRV_STYLES | DRV_NO_PREFIX, true);
    EXPECT_EQ(bare.status, ST_OK) << bare.trace;
    EXPECT_NE(bare.trace.find("TK_TEXT \"x\""), std::string::npos) << bare.trace;
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(wp6_file(c.doc), DRV_STYLES, true);
        EXPECT_EQ(run.status, c.want) << c.name << "\n" << run.trace;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        if (c.in_trace) {
            EXPECT_NE(run.trace.find(c.in_trace), std::string::npos) << c.name << "\n" << run.trace;
        }
    }
}

}  // namespace

namespace {

std::string range(const std::string& name, uint8_t kind, const std::string& values)
{
    std::string body = wide16(name) + std::string(1, (char)kind) + values;
    return le16((uint16_t)(body.size() + 2)) + body;
}

// A table of two columns whose fourth prefix id names its range names (packet `names`).
std::string named_table(uint16_t names, const std::string& cells)
{
    auto column = [](uint16_t width) {
        return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) +
                                       bytes({0}) + le16(0) + le16(0) + bytes({0}));
    };
    return wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'), {0, 0, 0, names}) + column(2000) +
           column(3000) + wp6_group(0xD4, 43, "") + wp6_group(0xD0, 11, le16(0)) + cells;
}

TEST(Wp6ImportTable, RangeNamesLiveWhileTheirTableIsOpen)
{
    std::string first = le16(0) + le16(1) + wide16("First") + range("Early", 4, le16(1) + le16(1));
    std::string second = le16(0) + le16(1) + wide16("Second") + range("Later", 4, le16(0) + le16(0));
    std::string both = named_table(1, "a" + bytes({0xC6}) + "b" + bytes({0xBF})) + "between" +
                       named_table(2, "c" + bytes({0xC6}) + "d" + bytes({0xBF}));
    std::string in = scratch6() + "/names2.wpd", out = scratch6() + "/names2_out.wpd";
    write_file(in, wp6_file(Wp6Doc{both, {{97, first}, {97, second}}}));
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", in, out));
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
    // The first table's list is gone at its end, so the second table hands over its own.
    std::string file = read_file(out);
    EXPECT_NE(file.find(range("Early", 4, le16(1) + le16(1))), std::string::npos);
    EXPECT_NE(file.find(range("Later", 4, le16(0) + le16(0))), std::string::npos);
    // A document that ends inside its table releases the list at the end.
    write_file(in, wp6_file(Wp6Doc{named_table(1, "a" + bytes({0xC6}) + "b"), {{97, first}}}));
    r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", in, out));
    EXPECT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
}

}  // namespace

namespace {

// An outline packet: eight level-style ids, flags, the description offset, the level texts.
std::string outline_packet(const std::vector<std::string>& levels, const std::string& name)
{
    std::string head = le16(8) + std::string(16, '\0') + bytes({0x20}) + le16(0xFFFF) + std::string(8, '\0');
    std::string names = wide16(name) + wide16("");
    uint32_t texts_at = (uint32_t)head.size() + 2 + 16 + (uint32_t)names.size();
    std::string offsets, texts;
    for (unsigned i = 0; i < 8; ++i) {
        offsets += le16(i < levels.size() ? (uint16_t)(texts_at + texts.size()) : 0);
        if (i < levels.size()) texts += wide16(levels[i]);
    }
    return head + le16((uint16_t)(49 + 2 * name.size())) + offsets + names + texts;
}

TEST(Wp6ImportOutline, LevelTextsGiveTheNumbering)
{
    std::string packet = outline_packet({"1.", "1.1", ".a)", "Part i", "*"}, "Mine");
    std::string def = wp6_group(0xD3, 14, "", {1});
    std::string numbers = wp6_group(0xD8, 6, bytes({2, 0}) + le16(3) + le16(5));
    struct Case {
        const char* name;
        std::string body;
        const char* want;
    } cases[] = {
        // Level 2 is compound (bit 1) and loses the prefix that equals the suffix of the level above;
        // the words of "Part i" are no style; "*" is a character alone.
        {"definition", def,
         "TK_DEF_PARANUM level_chars=[0x0020,0x0031,0x002e,0x0020,0x0031,0x0020,0x002e,0x0061,0x0029,0x0020,"
         "0x0069,0x0020,0x0000,0x002a] start=[65535,65535,65535,65535,65535,65535,65535,65535] level_flags=0x02 "
         "carried_66=#4d696e65\n"},
        {"with level numbers: one definition", def + numbers, "start=[3,5,65535,"},
        // An outline level's paragraph style after the definition switches outline mode on.
        {"an outline level in the text", def + dd(4, 2, 0) + "Top" + dd(5), "TK_MISC_OUTLINE_ON"},
        // So does a paragraph number outside styles.
        {"a paragraph number", def + wp6_group(0xD4, 50, bytes({0, 0, 1, 0})) + "1." + wp6_group(0xD4, 51, ""),
         "TK_MISC_OUTLINE_ON value=0x01\nTK_DISP_PARANUM level=0x01"},
    };
    for (const Case& c : cases) {
        std::string got = body_of(Wp6Doc{c.body, {{49, packet}, {48, style_packet("Level 1", 3, {})}}});
        if (c.body.size() == def.size() || c.body.size() == def.size() + numbers.size()) {
            EXPECT_EQ(lines_of(got).size(), 1u) << c.name << "\n" << got;
        }
        EXPECT_NE(got.find(c.want), std::string::npos) << c.name << "\n" << got;
    }
}

}  // namespace

namespace {

// An outline packet as the writer lays it out: eight level-style ids, the flag byte, 0xFFFF, eight
// level bytes, the description's offset, eight level-text offsets, the name (or the built-in
// outline's style number) and the description.
std::string outline_packet(const std::vector<uint16_t>& levels, uint8_t flags, const std::string& name)
{
    std::string s = le16(8);
    for (unsigned i = 0; i < 8; ++i) s += le16(i < levels.size() ? levels[i] : 0);
    std::string tail = (flags & 0x02) ? std::string(1, name[0]) + std::string(1, '\0') : wide16(name);
    uint16_t d = (uint16_t)(47 + tail.size());
    s += bytes({flags}) + le16(0xFFFF) + std::string(8, '\1') + le16(d) + std::string(16, '\0');
    return s + tail + wide16("Desc");
}

// The lines of the style definitions sent before the initial codes.
std::string definitions(const Wp6Doc& doc)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(doc), DRV_STYLES, true);
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    size_t from = run.trace.find("TK_DOC_START\n"), to = run.trace.find("TK_DOC_INITIAL_CODES");
    return from == std::string::npos || to == std::string::npos ? "" : run.trace.substr(from + 13, to - from - 13);
}

}  // namespace

// An outline's level styles are defined before the body under the level names (0x7F, "a", the
// level digit, the outline's name): a level's own style packet with its codes, else the built-in
// level style; a built-in outline used once, or one without a name, defines none.
TEST(Wp6ImportOutline, LevelStylesOfAnOutline)
{
    std::string level1 = style_packet("L1", 2, {BOLD_ON});
    struct Case {
        const char* name;
        std::vector<Wp6Packet> packets;
        unsigned defs;       // definitions sent
        const char* first;   // the start of the first definition's line
        const char* inside;  // a line of the built-in level 2's codes
    } cases[] = {
        {"named, level 1 its own style", {{49, outline_packet({2}, 0x00, "Mine"), 2}, {48, level1}}, 8,
         "TK_DOC_STYLE_DEF name=\"\\x7fa1Mine\"", "TK_INDENT"},
        {"without a name", {{49, outline_packet({2}, 0x04, "Mine"), 2}, {48, level1}}, 1, "TK_DOC_STYLE_DEF name=\"L1\"", nullptr},
        {"built-in outline used once", {{49, outline_packet({}, 0x02, "\x2d"), 1}}, 0, nullptr, nullptr},
        {"built-in outline used twice", {{49, outline_packet({}, 0x02, "\x2d"), 2}}, 8,
         "TK_DOC_STYLE_DEF name=\"\\x7fa1Paragraph\"", "TK_DISP_PARANUM"},
        {"headings: marked and bold", {{49, outline_packet({}, 0x22, "\x31"), 2}}, 8,
         "TK_DOC_STYLE_DEF name=\"\\x7fa1Headings\"", "TK_GEN_MARK_BEGIN"},
    };
    for (const Case& c : cases) {
        std::string got = definitions(Wp6Doc{"text", c.packets});
        unsigned defs = 0;
        for (const std::string& l : lines_of(got))
            if (l.rfind("TK_DOC_STYLE_DEF ", 0) == 0) ++defs;
        EXPECT_EQ(defs, c.defs) << c.name << "\n" << got;
        if (c.first) {
            EXPECT_EQ(got.rfind(c.first, 0), 0u) << c.name << "\n" << got;
        }
        if (c.inside) {
            EXPECT_NE(got.find(std::string("\n") + c.inside), std::string::npos) << c.name << "\n" << got;
        }
    }
}
