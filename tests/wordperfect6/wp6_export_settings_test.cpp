// wp6_export_settings_test.cpp - WordPerfect 6.x export of settings, columns, boxes and fonts: the
// functions written for each, delayed page codes, and what the import and the readers get back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "wp6_test_util.h"

namespace {

// Inputs that showed the faults, each named for what it lost.
std::string fixture(const char* name) { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect6/export_fixtures/" + name; }

uint16_t u16(const std::string& s, size_t at)
{
    return at + 2 <= s.size() ? (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8) : 0;
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (uint32_t)u16(s, at + 2) << 16; }

struct Fn {
    uint8_t code, sub;
    std::vector<uint16_t> ids;
    std::string fixed;  // the non-deletable data
};

// The functions and single bytes of a document area, walked as a reader does.
std::vector<Fn> functions(const std::string& area, std::string* bytes = nullptr)
{
    std::vector<Fn> out;
    for (size_t i = 0; i < area.size();) {
        uint8_t b = (uint8_t)area[i];
        if (b >= 0xD0 && b <= 0xEF) {
            uint16_t size = u16(area, i + 2);
            if (size < 10 || i + size > area.size()) break;
            Fn f{b, (uint8_t)area[i + 1], {}, ""};
            size_t at = i + 4;
            uint8_t flags = (uint8_t)area[at++];
            if (flags & 0x80) {
                uint8_t n = (uint8_t)area[at++];
                for (uint8_t k = 0; k < n; ++k, at += 2) f.ids.push_back(u16(area, at));
            }
            uint16_t m = u16(area, at);
            f.fixed = area.substr(at + 2, m);
            out.push_back(f);
            if (bytes) *bytes += (char)b;
            i += size;
        } else if (b >= 0xF0) {
            static const uint8_t LENGTH[16] = {4, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8, 1};
            if (bytes) *bytes += (char)b;
            i += LENGTH[b - 0xF0];
        } else {
            if (bytes) *bytes += (char)b;
            ++i;
        }
    }
    return out;
}

std::string body_of(const std::string& file) { return file.size() >= 16 ? file.substr(u32(file, 4)) : ""; }

// Every packet of a type, in index order.
std::vector<std::string> packets_of(const std::string& file, uint8_t type)
{
    std::vector<std::string> out;
    uint32_t n = u16(file, 18);
    for (uint32_t i = 1; i < n; ++i) {
        size_t e = 16 + 14 * (size_t)i;
        if (e + 14 > file.size()) break;
        if ((uint8_t)file[e + 1] != type) continue;
        uint32_t length = u32(file, e + 6), offset = u32(file, e + 10);
        if (offset <= file.size() && length <= file.size() - offset) out.push_back(file.substr(offset, length));
    }
    return out;
}

const Fn* find_fn(const std::vector<Fn>& fns, uint8_t code, uint8_t sub)
{
    for (const Fn& f : fns)
        if (f.code == code && f.sub == sub) return &f;
    return nullptr;
}

std::string convert(const std::string& from, const std::string& in, const std::string& name, Status* status = nullptr)
{
    std::string out = scratch6() + "/" + name;
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request(from, "wordperfect6_export", in, out));
    if (status) *status = status_low(r.status);
    EXPECT_EQ(r.leaked_blocks, 0u) << in;
    return out;
}

std::string script_file(const std::string& text, const std::string& name)
{
    std::string in = scratch6() + "/" + name;
    write_file(in, text);
    return in;
}

std::map<std::string, int> setting_counts(const std::string& trace)
{
    std::map<std::string, int> out;
    for (const std::string& l : lines_of(trace)) {
        std::string code = l.substr(0, l.find(' '));
        if (code.compare(0, 7, "TK_SET_") == 0 || code.compare(0, 10, "TK_PAGEFMT") == 0 || code == "TK_DEF_FOOTNOTE_OPTS")
            ++out[code];
    }
    return out;
}

bool has_line(const std::string& trace, const std::string& line)
{
    for (const std::string& l : lines_of(trace))
        if (l == line) return true;
    return false;
}

// The settings of a document that a round trip lost: each comes back with its value.
TEST(Wp6ExportSettings, RoundTripKeepsTheSettingsOfTheirFunctions)
{
    Status s = 0;
    std::string out = convert("wordperfect6_import", fixture("settings_lost.wpd"), "tC6.wpd", &s);
    ASSERT_EQ(s, ST_OK);
    Wp6Run back = wp6_trace_file(out);
    ASSERT_EQ(back.status, ST_OK);
    for (const char* want : {"TK_SET_PAGE_NUMBER number=5", "TK_PAGEFMT_PAGENUM_POS position=6",
                             "TK_SET_UNDERLINE_MODE mode=0x01", "TK_SET_ADVANCE kind=2 amount=720",
                             "TK_SET_SPACING word_spacing=100 letter_spacing=110",
                             "TK_SET_JUSTIFY_LIMITS compression=60 expansion=400", "TK_SET_FORCE_PAGE",
                             "TK_SET_LANGUAGE code=\"FR\"", "TK_TEXT \"Hello\""})
        EXPECT_TRUE(has_line(back.trace, want)) << want << "\n" << back.trace;
    // Every corpus document: the settings tokens of the import come back, each kind as often or more
    // (an underline mode is one function per bit).
    std::string c = XLAT_CORPUS_DIR;
    for (const char* f : {"/wordperfect6/feature_test.wpd", "/wordperfect6/header_footer.wpd",
                          "/wordperfect6/testWordPerfect_6_61.wpd"}) {
        std::string again = convert("wordperfect6_import", c + f, "again6.wpd", &s);
        ASSERT_EQ(s, ST_OK) << f;
        Wp6Run first = wp6_trace_file(c + f), second = wp6_trace_file(again);
        std::map<std::string, int> a = setting_counts(first.trace), b = setting_counts(second.trace);
        for (const auto& kv : a) EXPECT_GE(b[kv.first], kv.second) << f << " " << kv.first;
        EXPECT_EQ(words_of(trace_text(second.trace)), words_of(trace_text(first.trace))) << f;
    }
}

// The functions each setting token becomes.
TEST(Wp6ExportSettings, EachSettingIsItsFunction)
{
    struct Case {
        const char* name;
        const char* script;
        uint8_t code, sub;
        std::string fixed;
    } cases[] = {
        {"underline mode: spaces", "TK_SET_UNDERLINE_MODE mode=0x03\n", 0xD4, 2, std::string(1, '\1')},
        {"underline mode: tabs", "TK_SET_UNDERLINE_MODE mode=0x03\n", 0xD4, 3, std::string(1, '\1')},
        {"footnote number", "TK_SET_FOOTNOTE_NUMBER number=6\n", 0xD8, 7, std::string("\0\7\0", 3)},
        {"endnote number", "TK_SET_ENDNOTE_NUMBER number=2\n", 0xD8, 8, std::string("\0\3\0", 3)},
        {"page number", "TK_SET_PAGE_NUMBER number=5\n", 0xD8, 2, std::string("\1\0\5\0", 4)},
        {"page-number method", "TK_SET_PAGE_NUMBER number=5 style=3\n", 0xD9, 2, std::string("\0\4", 2)},
        {"advance across", "TK_SET_ADVANCE kind=2 amount=720\n", 0xD4, 4, std::string("\0\xD0\x02", 3)},
        {"advance down", "TK_SET_ADVANCE kind=1 amount=300\n", 0xD4, 5, std::string("\1\x2C\x01", 3)},
        {"forced page", "TK_SET_FORCE_PAGE parity=1\n", 0xD3, 19, std::string(1, '\1')},
        {"word spacing", "TK_SET_SPACING word_spacing=100 letter_spacing=110\n", 0xD4, 35, std::string("\x64\0\x6E\0", 4)},
        {"justification limits", "TK_SET_JUSTIFY_LIMITS compression=60 expansion=400\n", 0xD4, 36,
         std::string("\x3C\0\x90\x01", 4)},
        {"language TK is TR", "TK_SET_LANGUAGE code=\"TK\"\n", 0xD4, 28, "TR"},
        // (in the initial codes, where it takes the place of the default justification)
        {"full justification of all lines", "TK_DOC_INITIAL_CODES\nTK_PAGEFMT_JUSTIFY mode=4\nTK_DOC_INITIAL_CODES\n", 0xD3, 5,
         std::string(1, '\5')},
        {"suppress", "TK_PAGEFMT_SUPPRESS bits=0xFF\n", 0xD1, 2, std::string(1, '\x3F')},
        {"page-number position", "TK_PAGEFMT_PAGENUM_POS position=6\n", 0xD1, 3,
         std::string("\0\0\1\0\0\x58\x02\6\0\0\0\0\0\0\0\0\0\0\0\x64\0\0", 22)},
        {"tab kind 5 is 17", "TK_PAGEFMT_TAB_SET pos=[1200,65535] kind=#50 base=0xFFFF\n", 0xD3, 4,
         std::string("\0\xFF\xFF\1\x11\xB0\x04", 7)},
        {"single line spacing", "TK_PAGEFMT_LINE_SPACING spacing=0x0180\n", 0xD3, 1, std::string("\0\x80\1\0", 4)},
    };
    for (const Case& c : cases) {
        std::string out = convert("token_script", script_file(std::string("TK_DOC_START\n") + c.script, "set.script"),
                                  "set.wpd");
        std::vector<Fn> fns = functions(body_of(read_file(out)));
        const Fn* f = find_fn(fns, c.code, c.sub);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->fixed, c.fixed) << c.name;
    }
}

// A new note number is laid out as documents have it (one byte 0 and the number: "00 07 00" in
// settings_lost.wpd), so the import reads it back.
TEST(Wp6ExportSettings, NoteNumbersComeBack)
{
    std::string out = convert(
        "token_script",
        script_file("TK_DOC_START\nTK_SET_FOOTNOTE_NUMBER number=6\nTK_SET_ENDNOTE_NUMBER number=11\nTK_TEXT \"x\"\n", "nn.script"),
        "nn.wpd");
    Wp6Run back = wp6_trace_file(out);
    EXPECT_NE(back.trace.find("TK_SET_FOOTNOTE_NUMBER number=6\n"), std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("TK_SET_ENDNOTE_NUMBER number=11\n"), std::string::npos) << back.trace;
    std::string tc = fixture("settings_lost.wpd");
    {
        Status s = 0;
        std::string again = convert("wordperfect6_import", tc, "tC6.wpd", &s);
        ASSERT_EQ(s, ST_OK);
        std::string a = wp6_trace_file(tc).trace, b = wp6_trace_file(again).trace;
        size_t at = a.find("TK_SET_FOOTNOTE_NUMBER");
        ASSERT_NE(at, std::string::npos) << a;
        EXPECT_NE(b.find(a.substr(at, a.find('\n', at) - at)), std::string::npos) << b;
    }
}

// A page-number style is a packet (type 98) that D1/24 names; the number's place is 0xF920.
TEST(Wp6ExportSettings, PageNumberStyleIsAPacketTheFunctionNames)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_SET_PAGENUM_STYLE style=\"-\\x02-\"\nTK_TEXT \"x\"\n", "ps.script"),
                              "ps.wpd");
    std::string file = read_file(out);
    std::vector<std::string> p = packets_of(file, 98);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], std::string("-\0\x20\xF9-\0\0\0", 8));
    std::vector<Fn> fns = functions(body_of(file));
    const Fn* f = find_fn(fns, 0xD1, 24);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->ids.size(), 1u);
    Wp6Run back = wp6_trace_file(out);
    EXPECT_NE(back.trace.find("TK_SET_PAGENUM_STYLE"), std::string::npos) << back.trace;
}

// A top and bottom margin in the middle of a page waits for the next page: D1/21 names a packet
// (type 8) that holds D1/0 and D1/1. At the top of the page they are written where they stand. A
// hard page inside text columns breaks the column (C9) until the last column.
TEST(Wp6ExportSettings, MidPageMarginsAreDelayedAndPagesInColumnsBreakColumns)
{
    std::string file = read_file(convert("token_script", fixture("midline_margins_in_columns.tok"), "e1.wpd"));
    std::string bytes;
    std::vector<Fn> fns = functions(body_of(file), &bytes);
    EXPECT_EQ(find_fn(fns, 0xD1, 0), nullptr) << "a mid-line margin is not written at once";
    const Fn* delayed = find_fn(fns, 0xD1, 21);
    ASSERT_NE(delayed, nullptr);
    ASSERT_EQ(delayed->ids.size(), 1u);
    EXPECT_EQ(delayed->fixed, le16(0) + le16(1));
    std::vector<std::string> texts = packets_of(file, 8);
    bool found = false;
    for (const std::string& t : texts)
        if (t.size() > 10 && t.substr(0, 6) == le16(1) + le32(10)) {
            std::vector<Fn> inner = functions(t.substr(10));
            const Fn* top = find_fn(inner, 0xD1, 0);
            const Fn* bottom = find_fn(inner, 0xD1, 1);
            if (top && bottom && top->fixed == le16(600) && bottom->fixed == le16(900)) found = true;
        }
    EXPECT_TRUE(found) << "the delayed packet holds the margins";
    // The import takes the delayed codes where they stand: the margins come back.
    Wp6Run back = wp6_trace_bytes(file, 0x2E3, true);
    ASSERT_EQ(back.status, ST_OK);
    EXPECT_NE(back.trace.find("TK_PAGEFMT_TB_MARGINS top=600 bottom=900"), std::string::npos) << back.trace;
    EXPECT_NE(bytes.find('\xC9'), std::string::npos) << "a column break";
    EXPECT_EQ(bytes.find('\xC7'), std::string::npos) << "no page break inside the columns";
    // Right after the document start nothing stands on the page: the margins go straight in.
    std::string top = read_file(convert(
        "token_script", script_file("TK_DOC_START\nTK_PAGEFMT_TB_MARGINS top=600 bottom=900\nTK_TEXT \"x\"\n", "tb.script"),
        "tb.wpd"));
    std::vector<Fn> at_top = functions(body_of(top));
    EXPECT_NE(find_fn(at_top, 0xD1, 0), nullptr);
    EXPECT_EQ(find_fn(at_top, 0xD1, 21), nullptr);
}

// Columns: the widths of columns and gutters are the differences of the edges, the left margin moves
// to the first edge when it differs and comes back with the off form.
TEST(Wp6ExportSettings, ColumnWidthsAreEdgeDifferences)
{
    Status s = 0;
    std::string file = read_file(convert("rtf_import", fixture("column_widths.rtf"), "cols6.wpd", &s));
    ASSERT_EQ(s, ST_OK);
    std::vector<Fn> fns = functions(body_of(file));
    const Fn* on = find_fn(fns, 0xD2, 2);
    ASSERT_NE(on, nullptr);
    // kind 0, word 0, word R, count 2, then (1, width) three times: 3600, 600, 3600
    EXPECT_EQ(on->fixed, std::string("\0\0\0\0\0\2", 6) + "\1" + le16(3600) + "\1" + le16(600) + "\1" + le16(3600));
    EXPECT_EQ(find_fn(fns, 0xD2, 0), nullptr) << "the first edge is the left margin";
    std::string moved = read_file(convert(
        "token_script",
        script_file("TK_DOC_START\nTK_DEF_COLUMNS count_flags=0x02 edges=[1800,4800,5400,9000]\nTK_COLUMNS_ON\n"
                    "TK_TEXT \"a\"\nTK_COLUMNS_OFF\nTK_TEXT \"b\"\n",
                    "moved.script"),
        "moved.wpd"));
    std::vector<Fn> m = functions(body_of(moved));
    std::vector<std::string> margins;
    for (const Fn& f : m)
        if (f.code == 0xD2 && f.sub == 0) margins.push_back(f.fixed);
    EXPECT_EQ(margins, std::vector<std::string>({le16(1800), le16(1200)}));
}

// Parallel columns end at the first token after the hard returns that follow their end: the count
// goes into the last column function, then a column break and the off form.
TEST(Wp6ExportSettings, ParallelColumnsEndAfterTheirReturns)
{
    std::string file = read_file(convert(
        "token_script",
        script_file("TK_DOC_START\nTK_DEF_COLUMNS count_flags=0x42 edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\n"
                    "TK_TEXT \"a\"\nTK_COLUMNS_OFF\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"b\"\n",
                    "par.script"),
        "par.wpd"));
    std::string bytes;
    std::vector<Fn> fns = functions(body_of(file), &bytes);
    std::vector<const Fn*> cols;
    for (const Fn& f : fns)
        if (f.code == 0xD2 && f.sub == 2) cols.push_back(&f);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ((uint8_t)cols[0]->fixed[0], 2) << "parallel kind";
    EXPECT_EQ(u16(cols[0]->fixed, 3), 2) << "the two returns";
    EXPECT_EQ((uint8_t)cols[1]->fixed[5], 1) << "the off form";
    size_t a = bytes.find('a'), brk = bytes.find('\xC9'), b = bytes.find('b');
    ASSERT_NE(brk, std::string::npos);
    EXPECT_LT(a, brk);
    EXPECT_LT(brk, b);
    EXPECT_EQ(bytes.find('\xCC'), std::string::npos) << "the returns are counted, not written";
}

// An equation box's text is the box's content, not body text; a box keeps its size, anchor and
// alignment through the import.
TEST(Wp6ExportBoxesPlace, BoxTextStaysInTheBoxAndTheBoxKeepsItsPlace)
{
    std::string out = convert("token_script", fixture("equation_text_in_body.tok"), "e2.wpd");
    std::string file = read_file(out);
    std::string bytes;
    functions(body_of(file), &bytes);
    EXPECT_EQ(bytes.find("x~=~"), std::string::npos) << "the equation is not in the body";
    Wp6Run back = wp6_trace_file(out);
    std::vector<std::string> l = body_lines(back.trace);
    auto at = std::find_if(l.begin(), l.end(), [](const std::string& s) { return s.compare(0, 15, "TK_BOX_EQUATION") == 0; });
    ASSERT_NE(at, l.end()) << back.trace;
    ASSERT_LE(at + 3, l.end());
    EXPECT_EQ(at[1], "TK_TEXT \"x~=~{1}over{2}\"") << back.trace;
    EXPECT_EQ(at[2], "TK_BOX_EQUATION") << back.trace;
    if (have_tool("wpd2text")) {
        std::string words;
        run_command("wpd2text '" + out + "' 2>&1", &words);
        EXPECT_EQ(words.find("over"), std::string::npos) << words;
        EXPECT_NE(words.find("After"), std::string::npos) << words;
    }
    const char* script =
        "TK_DOC_START\nTK_TEXT \"Hello\"\nTK_HARD_RETURN\n"
        "TK_BOX_FIGURE number=0x0020 anchor=0x00 align=0x02 width=2400 height=1800 contents=0x10\n"
        "TK_TEXT \"inbox\"\nTK_BOX_FIGURE\n"
        "TK_BOX_TEXT number=0x0020 anchor=0x02 align=0x89 width=3000 height=1200 contents=0x10\n"
        "TK_TEXT \"second\"\nTK_BOX_TEXT\n"
        "TK_BOX_TEXT number=0x0040 anchor=0x02 align=0x89 width=3000 height=1200 contents=0x10\n"
        "TK_TEXT \"third\"\nTK_BOX_TEXT\nTK_TEXT \"After\"\n";
    std::string boxes = convert("token_script", script_file(script, "boxes.script"), "boxes.wpd");
    Wp6Run again = wp6_trace_file(boxes);
    // Each box comes back with its number among the boxes of its kind (number << 5).
    EXPECT_NE(again.trace.find("TK_BOX_FIGURE len=256 number=0x0020 align=0x02 width=2400 height=1800 contents=0x10"),
              std::string::npos) << again.trace;
    EXPECT_NE(again.trace.find("TK_BOX_TEXT len=256 number=0x0020 anchor=0x02 align=0x89 width=3000 height=1200"),
              std::string::npos) << again.trace;
    EXPECT_NE(again.trace.find("TK_BOX_TEXT len=256 number=0x0040 anchor=0x02 align=0x89 width=3000 height=1200"),
              std::string::npos) << again.trace;
    // A text box's text starts with the box-text style (system style 34).
    std::string text;
    for (const std::string& p : packets_of(read_file(boxes), 8))
        if (p.find("second") != std::string::npos) text = p;
    ASSERT_FALSE(text.empty());
    std::vector<Fn> inner = functions(text.substr(10));
    ASSERT_FALSE(inner.empty());
    EXPECT_EQ(inner[0].code, 0xDD);
    EXPECT_EQ(inner[0].sub, 10);
    EXPECT_EQ(inner[0].fixed.substr(2), std::string(1, '\x22'));
    if (have_tool("wpd2text")) {
        std::string words;
        run_command("wpd2text '" + boxes + "' 2>&1", &words);
        EXPECT_EQ(words_of(words), std::vector<std::string>({"Hello", "inbox", "second", "third", "After"})) << words;
    }
}

// The initial font keeps its packet and size when it has no face name.
TEST(Wp6ExportFonts, InitialFontWithoutAFaceNameKeepsItsSize)
{
    std::string out = convert(
        "token_script", script_file("TK_DOC_START\nTK_DOC_INITIAL_FONT font.point_size=500\nTK_TEXT \"x\"\n", "if.script"),
        "if.wpd");
    std::string file = read_file(out);
    std::vector<std::string> p = packets_of(file, 37);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(u16(p[0], 0), 1);
    EXPECT_NE(u16(p[0], 2), 0);
    EXPECT_EQ(u16(p[0], 4), 500);
    Wp6Run back = wp6_trace_file(out);
    EXPECT_NE(back.trace.find("TK_DOC_INITIAL_FONT"), std::string::npos) << back.trace;
    EXPECT_NE(back.trace.find("font.point_size=500"), std::string::npos) << back.trace;
}

// A font change repeated writes no second descriptor packet; its first packet's use count rises.
TEST(Wp6ExportFonts, ARepeatedFontReusesItsPacket)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_FONT_CHANGE point_size=600 output_name=\"Arial\"\nTK_TEXT \"a\"\n"
                                          "TK_FONT_CHANGE point_size=900 output_name=\"Arial\"\nTK_TEXT \"b\"\n",
                                          "rf.script"),
                              "rf.wpd");
    std::string file = read_file(out);
    std::vector<std::string> p = packets_of(file, 85);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(u16(p[0], 22), 2 * (5 + 4)) << "one name and three empty ones, each with its zero";
    uint32_t n = u16(file, 18);
    for (uint32_t i = 1; i < n; ++i) {
        if ((uint8_t)file[16 + 14 * i + 1] == 85) {
            EXPECT_GE(u16(file, 16 + 14 * i + 2), 2) << "use count";
        }
    }
    Wp6Run back = wp6_trace_file(out);
    size_t change = back.trace.find("\nTK_FONT_CHANGE", back.trace.find("TK_FONT_CHANGE") + 1);
    ASSERT_NE(change, std::string::npos) << back.trace;
    EXPECT_NE(back.trace.substr(change, back.trace.find('\n', change + 1) - change).find(" point_size=900"), std::string::npos)
        << back.trace;
}

// Font packets are found again by their type and data, however many fonts came before: the first of
// seventy faces, named again at the end, gets no second packet; a face that differs only after the
// check value's reach is not taken for another.
TEST(Wp6ExportFonts, AFontIsFoundAgainAmongManyByItsData)
{
    std::string script = "TK_DOC_START\n";
    for (int i = 0; i < 70; ++i)
        script += "TK_FONT_CHANGE point_size=600 output_name=\"Face" + std::to_string(100 + i) + "\"\nTK_TEXT \"x\"\n";
    script += "TK_FONT_CHANGE point_size=600 output_name=\"Face100\"\nTK_TEXT \"y\"\n";
    script += "TK_FONT_CHANGE point_size=600 output_name=\"Face169\"\nTK_TEXT \"z\"\n";
    std::string file = read_file(convert("token_script", script_file(script, "many.script"), "many.wpd"));
    EXPECT_EQ(packets_of(file, 85).size(), 70u);
    uint32_t n = u16(file, 18);
    std::vector<uint16_t> uses;
    for (uint32_t i = 1; i < n; ++i)
        if ((uint8_t)file[16 + 14 * i + 1] == 85) uses.push_back(u16(file, 16 + 14 * i + 2));
    ASSERT_EQ(uses.size(), 70u);
    EXPECT_EQ(uses.front(), 2);
    EXPECT_EQ(uses.back(), 2);
    EXPECT_EQ(uses[1], 1);
}

}  // namespace

namespace {

// Without a prefix there is no packet: notes, headers and comments are left out and reported, and
// nothing of their packets lands in the document area; the body's text stays.
TEST(Wp6ExportBare, TextsThatNeedAPacketAreReportedNotWrittenIntoTheBody)
{
    std::string in = script_file(
        "TK_DOC_START\nTK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\n"
        "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"head\"\nTK_HF_HEADER_A\nTK_MISC_COMMENT value=3\nTK_TEXT \"com\"\n"
        "TK_MISC_COMMENT\nTK_TEXT \"b\"\n",
        "bare.script");
    std::string out = scratch6() + "/bare.bin";
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    rq.no_prefix = true;
    ConversionResult r = run_conversion(rq);
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string area = read_file(out);
    EXPECT_EQ(area, "ab") << "no index entry, no note or header function, no packet text";
    uint32_t left_out = 0;
    for (const ConversionLoss& l : r.losses)
        if (l.kind == ST_LEFT_OUT) left_out += l.count;
    EXPECT_EQ(left_out, 3u);
}

}  // namespace

namespace {

// Note options become the functions of what changed; the import reads the same options back.
TEST(Wp6ExportSettings, NoteOptionsComeBack)
{
    std::string out = convert(
        "token_script",
        script_file("TK_DOC_START\nTK_DEF_FOOTNOTE_OPTS space_between=300 keep_together=500 flags=0x26\nTK_TEXT \"x\"\n"
                    "TK_DEF_ENDNOTE_OPTS flags=0x01 mark_count=1 numbering_chars=[0x002a,0,0,0,0]\nTK_TEXT \"y\"\n",
                    "notes.script"),
        "notes.wpd");
    std::vector<Fn> fns = functions(body_of(read_file(out)));
    for (uint8_t sub : {11, 13, 7, 9}) EXPECT_NE(find_fn(fns, 0xD1, sub), nullptr) << (int)sub;
    const Fn* marks = find_fn(fns, 0xD9, 8);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks->fixed, std::string("\0\5", 2) + le16('*') + le16(0));
    Wp6Run back = wp6_trace_file(out);
    std::string foot, end;
    for (const std::string& l : lines_of(back.trace)) {
        if (l.compare(0, 20, "TK_DEF_FOOTNOTE_OPTS") == 0) foot = l;
        if (l.compare(0, 19, "TK_DEF_ENDNOTE_OPTS") == 0) end = l;
    }
    EXPECT_NE(foot.find("space_between=300 keep_together=500 flags=0x26"), std::string::npos) << back.trace;
    EXPECT_NE(end.find("flags=0x01 mark_count=1 numbering_chars=[0x002a]"), std::string::npos) << back.trace;
}

}  // namespace

namespace {

std::string bare_bytes(const std::string& script)
{
    std::string in = script_file("TK_DOC_START\n" + script, "bare2.script"), out = scratch6() + "/bare2.bin";
    remove(out.c_str());
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    rq.no_prefix = true;
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(status_low(r.status), ST_OK) << script;
    return read_file(out);
}

std::string de(uint8_t code) { return wp6_group(0xDE, code, "", {}, "", code > 47 ? 1 : 0); }

// Soft hyphens and 199, and what the merge scanner sees beyond text runs.
TEST(Wp6ExportCodes, HyphensMergeParametersAndTheScanner)
{
    struct Case {
        const char* name;
        std::string script, want;
    } cases[] = {
        {"a 199 takes back the soft hyphen written last", "TK_TEXT \"ab\"\nTK_SOFT_HYPHEN\nTK_TEXT \"c\"\nTK_HYPH_ALT_CHAR\n",
         std::string("ab\0c", 4)},
        {"a 199 with 0x02 drops the next soft hyphen", "TK_HYPH_ALT_CHAR flags=0x02\nTK_TEXT \"a\"\nTK_SOFT_HYPHEN\nTK_TEXT \"b\"\n",
         "ab"},
        {"command 78: the ';' of a '~' that a second one follows goes", "TK_MERGE_CMD_98\nTK_TEXT \"a~\"\nTK_HARD_RETURN\nTK_TEXT \"~b\"\n",
         de(78) + std::string("a\0\xCC", 3) + de(79) + "b"},
        {"command 78: other text keeps the ';'", "TK_MERGE_CMD_98\nTK_TEXT \"a~b~\"\n", de(78) + "a;b;" + de(79)},
        {"a '>' after a prompt turns it into 100 .. 101", "TK_MERGE_PROMPT\nTK_TEXT \"q~\"\nTK_MERGE_KEYBOARD\n",
         de(100) + "q" + de(101)},
        {"an extended character is a letter of a field's name",
         "TK_GROUP_MERGE sub=38\nTK_TEXT \"~\"\nTK_EXT_CHAR number=5 set=4\nTK_TEXT \"~\"\n",
         de(54) + de(55) + de(56) + "\xF0\x05\x04\xF0" + de(57) + de(55)},
    };
    for (const Case& c : cases) EXPECT_EQ(bare_bytes(c.script), c.want) << c.name;
}

}  // namespace

namespace {

// A table's header rows and its cells' default margins come back through the import.
TEST(Wp6ExportTablesRows, HeaderRowsAndCellMarginsComeBack)
{
    std::string out = convert(
        "token_script",
        script_file("TK_DOC_START\nTK_DEF_TABLE column_count=2 left_edge=1200 gutter_left=100 gutter_right=100 "
                    "carried_12=[150,60,1,0,0] width=[3000,3000] row_count=2\n"
                    "TK_TABLE_ROW row_flags=0x03 height=336\nTK_TABLE_CELL col_span=0x01 row_span=1\nTK_TEXT \"A\"\n"
                    "TK_TABLE_CELL column=1 col_span=0x01 row_span=1\nTK_TEXT \"B\"\n"
                    "TK_TABLE_ROW row_flags=0x03 height=336\nTK_TABLE_CELL col_span=0x01 row_span=1\nTK_TEXT \"C\"\n"
                    "TK_TABLE_OFF\n",
                    "rows.script"),
        "rows.wpd");
    Wp6Run back = wp6_trace_file(out);
    EXPECT_NE(back.trace.find("carried_12=[0x0096,0x003c,0x0001]"), std::string::npos) << back.trace;
}

}  // namespace

namespace {

// A header's text starts with the group of its system style (39 for header A, 41 for footer A).
TEST(Wp6ExportHeaders, HeaderTextStartsWithItsSystemStyle)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\n"
                                          "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"Foot\"\nTK_HF_FOOTER_A\nTK_TEXT \"Body\"\n",
                                          "hf.script"),
                              "hf.wpd");
    std::map<std::string, uint8_t> letters;
    for (const std::string& p : packets_of(read_file(out), 8)) {
        if (p.size() <= 10) continue;
        std::vector<Fn> inner = functions(p.substr(10));
        if (!inner.empty() && inner[0].code == 0xDD && inner[0].sub == 10 && inner[0].fixed.size() == 3)
            letters[p.find("Head") != std::string::npos ? "head" : "foot"] = (uint8_t)inner[0].fixed[2];
    }
    EXPECT_EQ(letters["head"], 39);
    EXPECT_EQ(letters["foot"], 41);
    Wp6Run back = wp6_trace_file(out);
    EXPECT_NE(back.trace.find("TK_HF_HEADER_A occurrence=1 height=200\nTK_TEXT \"Head\"\nTK_HF_HEADER_A"), std::string::npos) << back.trace;
    if (have_tool("wpd2text")) {
        std::string words;
        run_command("wpd2text '" + out + "' 2>&1", &words);
        EXPECT_EQ(words_of(words), std::vector<std::string>({"Head", "Foot", "Body"})) << words;
    }
}

// What the export cannot write is reported, and the document is still written.
TEST(Wp6ExportHeaders, ABarCodeIsReportedAsLeftOut)
{
    std::string in = script_file("TK_DOC_START\nTK_TEXT \"a\"\nTK_MARK_BARCODE\nTK_TEXT \"b\"\n", "bc.script"),
                out = scratch6() + "/bc.wpd";
    ConversionResult r = run_conversion(test_request("token_script", "wordperfect6_export", in, out));
    ASSERT_EQ(status_low(r.status), ST_OK);
    ASSERT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(r.losses[0].kind, ST_LEFT_OUT);
    EXPECT_EQ(r.losses[0].what, "bar codes");
}

}  // namespace

namespace {

// A margin set inside a header belongs to the header's text: columns that start at the body's own
// margin afterwards need no margin of their own, and their end puts back the body's margin.
TEST(Wp6ExportFormatState, AHeadersMarginStaysInTheHeader)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_HF_HEADER_A occurrence=1\nTK_PAGEFMT_LR_MARGINS left=2400 right=2400\n"
                                          "TK_TEXT \"Head\"\nTK_HF_HEADER_A\nTK_TEXT \"Body\"\nTK_HARD_RETURN\n"
                                          "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\n"
                                          "TK_TEXT \"a\"\nTK_COLUMNS_OFF\nTK_TEXT \"b\"\n",
                                          "hm.script"),
                              "hm.wpd");
    std::vector<Fn> fns = functions(body_of(read_file(out)));
    EXPECT_EQ(find_fn(fns, 0xD2, 0), nullptr) << "no left margin in the body";
    Wp6Run back = wp6_trace_file(out);
    std::vector<std::string> body = body_lines(back.trace);
    size_t margins = 0;
    for (const std::string& l : body) margins += l.compare(0, 21, "TK_PAGEFMT_LR_MARGINS") == 0;
    EXPECT_EQ(margins, 1u) << back.trace;
}

// A document without an initial-codes style whose page size carries a binding offset: the binding
// stays in the page size's own function, and no second orientation function is made up for it.
// The round trip adds only the default justification to the (empty) initial codes, which the
// source's reading gives none, and the binding record's defaults, which the document packet gives.
TEST(Wp6ExportSettings, NoInitialCodesAreInventedForABindingOffset)
{
    Status s = 0;
    std::string in = fixture("binding_without_initial_codes.wpd");
    std::string out = convert("wordperfect6_import", in, "tF6.wpd", &s);
    ASSERT_EQ(s, ST_OK);
    std::vector<std::string> a = lines_of(wp6_trace_file(in).trace), b = lines_of(wp6_trace_file(out).trace);
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[1], "TK_DOC_INITIAL_CODES");
    EXPECT_EQ(b[2], "TK_PAGEFMT_JUSTIFY mode=1");
    b.erase(b.begin() + 2);
    ASSERT_EQ(a.size(), b.size()) << wp6_trace_file(out).trace;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].compare(0, 14, "TK_DOC_BINDING") != 0) {
            EXPECT_EQ(b[i], a[i]);
        }
    }
    EXPECT_NE(b.back().find("gutter=300"), std::string::npos) << b.back();
    std::string file = read_file(out);
    std::vector<Fn> fns = functions(body_of(file));
    int bindings = 0;
    for (const Fn& f : fns) bindings += f.code == 0xD1 && f.sub == 15;
    EXPECT_EQ(bindings, 1);
}

// Headers, notes and box texts start with the settings their kind's format record holds where the
// text around them differs: after the body's font change, tab set and hyphenation, each starts
// again with the document's font and no hyphenation (the records were taken at the end of the
// initial codes); the body after them keeps its own. Note options taken after the font change make
// the note's record hold that font: the note then starts with no font change.
TEST(Wp6ExportFormatState, SubDocumentsStartWithTheirFormatRecords)
{
    std::string numbered = read_file(fixture("subdocument_settings.tok"));
    numbered.replace(numbered.find("TK_NOTE_FOOTNOTE\n"), 17, "TK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\n");
    struct Case {
        std::string script;
        bool note_font;
        bool style_font = false;  // the note-text style (written for a note that starts with its number) holds the font
    } cases[] = {
        {read_file(fixture("subdocument_settings.tok")), true},
        {numbered, true, true},
        {"TK_DOC_START\nTK_DOC_INITIAL_CODES\nTK_FONT_CHANGE point_size=1200 output_name=\"Times New Roman\"\n"
         "TK_DOC_INITIAL_CODES\nTK_FONT_CHANGE point_size=1000 output_name=\"Arial\"\n"
         "TK_DEF_FOOTNOTE_OPTS space_between=200 keep_together=600 flags=0x30\nTK_TEXT \"b\"\n"
         "TK_NOTE_FOOTNOTE\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"c\"\n",
         false},
    };
    for (const Case& c : cases) {
        std::string out = convert("token_script", script_file(c.script, "records.script"), "records.wpd");
        Wp6Run back = wp6_trace_file(out);
        ASSERT_EQ(back.status, ST_OK);
        std::vector<std::string> lines = lines_of(back.trace);
        auto opening_of = [&](const std::string& text) {
            std::vector<std::string> before;
            size_t at = 0;
            while (at < lines.size() && lines[at] != "TK_TEXT \"" + text + "\"") ++at;
            EXPECT_LT(at, lines.size()) << text << back.trace;
            for (size_t i = at; i-- > 0;) {
                if (lines[i].compare(0, 7, "TK_TEXT") == 0) break;
                before.push_back(lines[i]);
            }
            return before;
        };
        auto has = [](const std::vector<std::string>& v, const std::string& start, const std::string& part) {
            for (const std::string& l : v)
                if (l.compare(0, start.size(), start) == 0 && l.find(part) != std::string::npos) return true;
            return false;
        };
        std::vector<std::string> in_note = opening_of("note");
        EXPECT_EQ(has(in_note, "TK_FONT_CHANGE", "face_name=\"Times New Roman\""), c.note_font) << back.trace;
        if (c.note_font) {
            EXPECT_TRUE(has(in_note, "TK_HYPHENATION_OFF", "")) << back.trace;
            for (const char* text : {"head", "box"}) {
                std::vector<std::string> o = opening_of(text);
                EXPECT_TRUE(has(o, "TK_FONT_CHANGE", "face_name=\"Times New Roman\"")) << text << back.trace;
                EXPECT_TRUE(has(o, "TK_HYPHENATION_OFF", "")) << text << back.trace;
            }
        }
        EXPECT_FALSE(has(opening_of("c"), "TK_FONT_CHANGE", "")) << "the body keeps its font\n" << back.trace;
        if (c.style_font) {
            bool found = false;
            for (const std::string& p : packets_of(read_file(out), 48))
                if (p.size() > 34 && u16(p, 32) == 36 + 0x80) found = p.substr(u16(p, 6)).find("\xD4\x1A") != std::string::npos;
            EXPECT_TRUE(found) << "the note-text style's codes hold the face";
        }
    }
}

// A paragraph-margin adjustment is put back to 0 when the margins change without one, so the later
// text does not keep the indent; a note starts without the indent of the text around it.
TEST(Wp6ExportFormatState, AParagraphIndentEndsAndNotesStartWithoutIt)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_PAGEFMT_LR_MARGINS left=1920 right=1200 left_indent=720\n"
                                          "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"b\"\n"
                                          "TK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=1200 right=1200\nTK_TEXT \"c\"\n",
                                          "indent.script"),
                              "indent.wpd");
    std::vector<Fn> fns = functions(body_of(read_file(out)));
    std::vector<std::string> adjust;
    for (const Fn& f : fns)
        if (f.code == 0xD3 && f.sub == 12) adjust.push_back(f.fixed);
    EXPECT_EQ(adjust, std::vector<std::string>({le16(720), le16(0)}));
    Wp6Run back = wp6_trace_file(out);
    std::vector<std::string> lines = lines_of(back.trace);
    std::string last_margins;
    for (const std::string& l : lines) {
        if (l.compare(0, 21, "TK_PAGEFMT_LR_MARGINS") == 0) last_margins = l;
        if (l == "TK_TEXT \"note\"" || l == "TK_TEXT \"c\"") {
            EXPECT_EQ(last_margins, "TK_PAGEFMT_LR_MARGINS left=1200 right=1200") << l;
        }
    }
}

// Without initial codes the initial font is the font every sub-document's record starts with.
TEST(Wp6ExportFormatState, TheInitialFontIsTheRecordsFont)
{
    std::string out = convert("token_script",
                              script_file("TK_DOC_START\nTK_DOC_INITIAL_FONT font.point_size=1000 font.output_name=\"Courier\"\n"
                                          "TK_FONT_CHANGE point_size=1000 output_name=\"Arial\"\nTK_TEXT \"a\"\n"
                                          "TK_NOTE_FOOTNOTE\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"b\"\n",
                                          "initial_font.script"),
                              "initial_font.wpd");
    std::vector<std::string> lines = lines_of(wp6_trace_file(out).trace);
    std::string font;
    for (const std::string& l : lines) {
        if (l.compare(0, 14, "TK_FONT_CHANGE") == 0) font = l;
        if (l == "TK_TEXT \"note\"") {
            EXPECT_NE(font.find("face_name=\"Courier\""), std::string::npos) << font;
        }
    }
}

}  // namespace
