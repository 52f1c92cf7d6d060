// ww_trace_test.cpp - Word for Windows import: token traces of small built documents for the
// character attributes, paragraph settings, tables and the 1.x generation.
#include <gtest/gtest.h>

#include "formats.h"
#include "ww_test_util.h"

namespace {

// A document of one paragraph "Word" followed by "plain", with a character delta on "Word"
// and the paragraph codes given.
WwDoc one_paragraph(const std::string& chp, const std::string& codes, int generation = 2)
{
    WwDoc d;
    d.generation = generation;
    d.text = "Word plain\r\n";
    d.paras = {{(uint32_t)d.text.size(), 0, codes}};
    if (!chp.empty()) d.chars = {{0, 4, chp}};
    return d;
}

struct TraceCase {
    const char* name;
    WwDoc doc;
    std::vector<std::string> prefixes;
    std::vector<std::string> expected;
};

void run_cases(const std::vector<TraceCase>& cases, const char* filter = "winword2_import")
{
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WwRun run = ww_trace_bytes(filter, ww_file(c.doc));
        ASSERT_EQ(run.status, 0) << run.result.message;
        EXPECT_EQ(ww_only(run.trace, c.prefixes), c.expected);
        EXPECT_EQ(run.result.leaked_blocks, 0u);
    }
}

const std::vector<std::string> kAttr = {"TK_ATTR_", "TK_TEXT", "TK_SET_UNDERLINE_MODE"};

TEST(WwTrace, CharacterAttributes)
{
    // A character delta toggles the bits it has against the style; its selected fields replace.
    std::vector<TraceCase> cases = {
        {"bold", one_paragraph(bytes({0x01}), ""), kAttr,
         {"TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \"Word\"", "TK_ATTR_OFF len=1 attr=ATTR_BOLD", "TK_TEXT \" plain\""}},
        {"italic and caps", one_paragraph(bytes({0x42}), ""), kAttr,
         {"TK_ATTR_ON len=1 attr=ATTR_ITALIC", "TK_ATTR_ON len=1 attr=ATTR_ALL_CAPS", "TK_TEXT \"Word\"",
          "TK_ATTR_OFF len=1 attr=ATTR_ITALIC", "TK_ATTR_OFF len=1 attr=ATTR_ALL_CAPS", "TK_TEXT \" plain\""}},
        {"single underline", one_paragraph(bytes({0, 0, 0x08, 0, 0, 0, 0, 0, 0x00, 0x20}), ""), kAttr,
         {"TK_ATTR_ON len=1 attr=ATTR_UNDERLINE", "TK_TEXT \"Word\"", "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE", "TK_TEXT \" plain\""}},
        {"word underline", one_paragraph(bytes({0, 0, 0x08, 0, 0, 0, 0, 0, 0x00, 0x40}), ""), kAttr,
         {"TK_SET_UNDERLINE_MODE len=1", "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE", "TK_TEXT \"Word\"",
          "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE", "TK_SET_UNDERLINE_MODE len=1 mode=0x01", "TK_TEXT \" plain\""}},
        {"double underline", one_paragraph(bytes({0, 0, 0x08, 0, 0, 0, 0, 0, 0x00, 0x60}), ""), kAttr,
         {"TK_ATTR_ON len=1 attr=ATTR_DOUBLE_UNDERLINE", "TK_TEXT \"Word\"", "TK_ATTR_OFF len=1 attr=ATTR_DOUBLE_UNDERLINE",
          "TK_TEXT \" plain\""}},
        // Raised by 12 half points at 10 points is superscript; by 2 it is not.
        {"superscript", one_paragraph(bytes({0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 12}), ""), kAttr,
         {"TK_ATTR_ON len=1 attr=ATTR_SUPERSCRIPT", "TK_TEXT \"Word\"", "TK_ATTR_OFF len=1 attr=ATTR_SUPERSCRIPT",
          "TK_TEXT \" plain\""}},
        {"small raise", one_paragraph(bytes({0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 2}), ""), kAttr,
         {"TK_TEXT \"Word\"", "TK_TEXT \" plain\""}},
        {"colour red", one_paragraph(bytes({0, 0, 0x01, 0, 0, 0, 0, 0, 0x00, 0x06}), ""), {"TK_FONT_COLOR"},
         {"TK_FONT_COLOR len=4 red=255 shade=100", "TK_FONT_COLOR len=4 shade=100"}},
    };
    run_cases(cases);
}

// Bold by property code in a piece modifier: set, toggle against a bold delta, clear.
TEST(WwTrace, BoldCodeSetToggleClear)
{
    struct Case {
        const char* name;
        std::string delta;
        uint8_t operand;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"set", "", 0x01, {"TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \"Word plain\""}},
        {"toggle off a bold run", bytes({0x01}), 0x81, {"TK_TEXT \"Word\"", "TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \" plain\""}},
        {"clear a bold run", bytes({0x01}), 0x00, {"TK_TEXT \"Word\"", "TK_TEXT \" plain\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwDoc d = one_paragraph(c.delta, "");
        d.pieces = {{0, (uint32_t)d.text.size(), (uint16_t)((60 << 1) | (c.operand << 8))}};
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> got = ww_only(run.trace, {"TK_ATTR_", "TK_TEXT"});
        // The last line ends the bold that the code left on at the end, if any.
        while (!got.empty() && got.back().compare(0, 11, "TK_ATTR_OFF") == 0) got.pop_back();
        EXPECT_EQ(got, c.expected);
    }
}

TEST(WwTrace, ParagraphSettings)
{
    const std::string left720 = bytes({17, 0xD0, 0x02});
    std::vector<TraceCase> cases = {
        {"indents", one_paragraph("", left720 + bytes({16, 0x68, 0x01, 19, 0x98, 0xFE})),
         {"TK_PAGEFMT_LR_MARGINS", "TK_SET_ADVANCE"},
         {"TK_PAGEFMT_LR_MARGINS len=8 left=1500 right=1500",  // the section's margins against the engine's
          "TK_PAGEFMT_LR_MARGINS len=8 left=2100 right=1800 left_indent=600 right_indent=300",
          "TK_SET_ADVANCE len=3 kind=130 amount=-300"}},
        {"centred", one_paragraph("", bytes({5, 1})), {"TK_PAGEFMT_JUSTIFY"}, {"TK_PAGEFMT_JUSTIFY len=1 mode=2"}},
        {"justified", one_paragraph("", bytes({5, 3})), {"TK_PAGEFMT_JUSTIFY"}, {"TK_PAGEFMT_JUSTIFY len=1 mode=1"}},
        {"double spacing", one_paragraph("", bytes({20, 0xE0, 0x01})), {"TK_PAGEFMT_LINE"},
         {"TK_PAGEFMT_LINE_SPACING len=2 spacing=512"}},
        {"exact 300", one_paragraph("", bytes({20, 0xD4, 0xFE})), {"TK_PAGEFMT_LINE"},
         {"TK_PAGEFMT_LINE_HEIGHT len=3 height=250"}},
        {"space before and after", one_paragraph("", bytes({21, 0xF0, 0x00, 22, 0x78, 0x00})), {"TK_MARK_PARA_SPACING"},
         {"TK_MARK_PARA_SPACING len=4 before=200 after=100"}},
    };
    run_cases(cases);
}

TEST(WwTrace, TabStopsAreSortedAndMerged)
{
    // Added at 1440, 720, 1440: the stops put are 720 and 1440 from the left margin of 1800.
    WwRun run = ww_trace_bytes("winword2_import",
                               ww_file(one_paragraph("", bytes({15, 10, 0, 3, 0xA0, 0x05, 0xD0, 0x02, 0xA0, 0x05, 0, 2, 0}))));
    ASSERT_EQ(run.status, 0);
    auto tabs = ww_only(run.trace, {"TK_PAGEFMT_TAB_SET"});
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_NE(tabs[0].find("pos=[2100,2700,3300,"), std::string::npos) << tabs[0];  // then default stops
    EXPECT_NE(tabs[0].find("kind=#20 "), std::string::npos) << tabs[0];  // 720 right, 1440 left
}

// A 3 x 2 table whose first row merges its first two cells; the second row has wider cells.
WwDoc table_doc()
{
    WwDoc d;
    // Row 1: cells "A" (merged over two) "" "C", row end; row 2: "D" "E" "F", row end; then text.
    d.text = "A\r\x07\r\x07" "C\r\x07\r\x07" "D\r\x07" "E\r\x07" "F\r\x07\r\x07" "After\r\n";
    std::string in_table = bytes({24, 1});
    auto row = [](bool merge) {
        std::string def;
        def += (char)3;  // cells; the second row is wider
        for (int i = 0; i <= 3; ++i) def += le16((uint16_t)((merge ? 1440 : 2000) * i));
        for (int i = 0; i < 3; ++i) {
            uint16_t flags = merge ? (i == 0 ? 1 : i == 1 ? 2 : 0) : 0;
            def += le16(flags) + le16(0x0009) + le16(0x0009) + le16(0x0009) + le16(0x0009);
        }
        std::string op = le16((uint16_t)(def.size() + 1)) + def;
        return bytes({24, 1, 25, 1}) + std::string(1, (char)152) + op;
    };
    uint32_t at = 0;
    auto para = [&](uint32_t len, const std::string& codes) {
        at += len;
        d.paras.push_back({at, 0, codes});
    };
    para(3, in_table);   // A
    para(2, in_table);   // merged cell
    para(3, in_table);   // C
    para(2, row(true));  // row end
    para(3, in_table);   // D
    para(3, in_table);   // E
    para(3, in_table);   // F
    para(2, row(false)); // row end
    para(7, "");         // After
    return d;
}

TEST(WwTrace, TableWithMergedCellAndNewDefinition)
{
    WwRun run = ww_trace_bytes("winword2_import", ww_file(table_doc()));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got = ww_only(run.trace, {"TK_DEF_TABLE", "TK_TABLE_", "TK_TEXT"});
    for (std::string& l : got)  // the definitions and rows are checked by their head
        if (l.compare(0, 12, "TK_DEF_TABLE") == 0 || l.compare(0, 12, "TK_TABLE_ROW") == 0) l = l.substr(0, l.find(' '));
    std::vector<std::string> expected = {
        "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL len=1072 col_span=0x02 row_span=1", "TK_TEXT \"A\"",
        "TK_TABLE_CELL len=1072 column=2 col_span=0x01 row_span=1", "TK_TEXT \"C\"",
        // The second row's cells are wider: a new definition.
        "TK_TABLE_OFF", "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL len=1072 col_span=0x01 row_span=1", "TK_TEXT \"D\"",
        "TK_TABLE_CELL len=1072 column=1 col_span=0x01 row_span=1", "TK_TEXT \"E\"",
        "TK_TABLE_CELL len=1072 column=2 col_span=0x01 row_span=1", "TK_TEXT \"F\"", "TK_TABLE_OFF", "TK_TEXT \"After\"",
    };
    EXPECT_EQ(got, expected);
}

// Rows whose ends share one stored record (the row codes taken again for the second), a cell of
// two paragraphs (a lone 13 inside it: the row read ahead goes on to the cell mark), then a row
// with other codes: the same definition stays, the other one replaces it.
TEST(WwTrace, RowsSharingTheirEndRecordAndACellOfTwoParagraphs)
{
    WwDoc d;
    d.text = "A\r\x07" "B1\rB2\r\x07" "C\r\x07\r\x07" "D\r\x07" "E\r\x07" "F\r\x07\r\x07" "G\r\x07\r\x07" "I\r\x07\r\x07"
             "After\r\n";
    std::string in_table = bytes({24, 1});
    auto row = [](bool merge) {
        std::string def;
        def += (char)3;  // cells; the last row's are wider
        for (int i = 0; i <= 3; ++i) def += le16((uint16_t)((merge ? 2000 : 1440) * i));
        for (int i = 0; i < 3; ++i) {
            uint16_t flags = merge ? (i == 0 ? 1 : i == 1 ? 2 : 0) : 0;
            def += le16(flags) + le16(0x0009) + le16(0x0009) + le16(0x0009) + le16(0x0009);
        }
        return bytes({24, 1, 25, 1}) + std::string(1, (char)152) + le16((uint16_t)(def.size() + 1)) + def;
    };
    uint32_t at = 0;
    for (uint32_t len : {3u, 3u, 4u, 3u}) d.paras.push_back({at += len, 0, in_table});  // A, B1, B2, C
    d.paras.push_back({at += 2, 0, row(false)});
    for (int i = 0; i < 3; ++i) d.paras.push_back({at += 3, 0, in_table});  // D, E, F
    d.paras.push_back({at += 2, 0, row(false)});
    d.paras.push_back({at += 3, 0, in_table});  // G, merged over two
    d.paras.push_back({at += 2, 0, in_table});
    d.paras.push_back({at += 3, 0, in_table});  // I
    d.paras.push_back({at += 2, 0, row(true)});
    d.paras.push_back({at += 7, 0, ""});
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got = ww_only(run.trace, {"TK_DEF_TABLE", "TK_TABLE_", "TK_TEXT"});
    for (std::string& l : got)
        if (l.compare(0, 12, "TK_DEF_TABLE") == 0 || l.compare(0, 12, "TK_TABLE_ROW") == 0) l = l.substr(0, l.find(' '));
    std::vector<std::string> expected = {
        "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL len=1072 col_span=0x01 row_span=1", "TK_TEXT \"A\"",
        "TK_TABLE_CELL len=1072 column=1 col_span=0x01 row_span=1", "TK_TEXT \"B1\"", "TK_TEXT \"B2\"",
        "TK_TABLE_CELL len=1072 column=2 col_span=0x01 row_span=1", "TK_TEXT \"C\"",
        // The second row's codes are the first one's record: the same definition.
        "TK_TABLE_ROW", "TK_TABLE_CELL len=1072 col_span=0x01 row_span=1", "TK_TEXT \"D\"",
        "TK_TABLE_CELL len=1072 column=1 col_span=0x01 row_span=1", "TK_TEXT \"E\"",
        "TK_TABLE_CELL len=1072 column=2 col_span=0x01 row_span=1", "TK_TEXT \"F\"",
        "TK_TABLE_OFF", "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL len=1072 col_span=0x02 row_span=1", "TK_TEXT \"G\"",
        "TK_TABLE_CELL len=1072 column=2 col_span=0x01 row_span=1", "TK_TEXT \"I\"", "TK_TABLE_OFF", "TK_TEXT \"After\"",
    };
    EXPECT_EQ(got, expected);
}

TEST(WwTrace, TableReadsAsLibreOfficeReadsIt)
{
    WW_NEED_TOOL("soffice");
    std::string path = ww_scratch() + "/table.doc";
    write_file(path, ww_file(table_doc()));
    std::vector<std::string> lo = ww_words(ww_libreoffice_text(path, "MS WinWord 5"));
    std::vector<std::string> ours = ww_words(ww_trace_text(ww_trace_file("winword2_import", path).trace));
    EXPECT_EQ(ours, lo);
}

// Twenty records of their own sizes on one page, read for the letters of a paragraph and again, in
// the same order, for the next one: the records kept by their delta share slots, and every letter
// of both paragraphs still takes its own size.
TEST(WwTrace, RecordsReadAgainKeepTheirOwnValues)
{
    const uint32_t kLetters = 20;
    for (int generation : {1, 2}) {
        SCOPED_TRACE(generation);
        WwDoc d;
        d.generation = generation;
        std::string letters;
        for (uint32_t i = 0; i < kLetters; ++i) letters += (char)('a' + i);
        d.text = letters + "\r\n" + letters + "\r\n";
        uint32_t second = kLetters + 2;
        d.paras = {{second}, {(uint32_t)d.text.size()}};
        for (uint32_t start : {0u, second})
            for (uint32_t i = 0; i < kLetters; ++i) {
                uint8_t size = (uint8_t)(16 + 2 * i);  // half points
                // Seven bytes: stored eight bytes apart, every eighth record shares a slot.
                std::string chp = generation == 1 ? bytes({0, 0x10, 0, 0, size, 0, 0}) : bytes({0, 0, 0x04, 0, 0, 0, size});
                d.chars.push_back({start + i, start + i + 1, chp});
            }
        WwRun run = ww_trace_bytes(generation == 1 ? "winword1_import" : "winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> lines = ww_only(run.trace, {"TK_FONT_CHANGE", "TK_TEXT"});
        // Each letter of both paragraphs under its own size: the size put last before its text.
        std::vector<std::string> sizes, expected;
        std::string size = "none";
        for (const std::string& l : lines) {
            size_t at = l.find("point_size=");
            if (at != std::string::npos) size = l.substr(at + 11, l.find(' ', at) - at - 11);
            else if (l.compare(0, 7, "TK_TEXT") == 0) sizes.push_back(l.substr(9, 1) + size);
        }
        for (int paragraph = 0; paragraph < 2; ++paragraph)
            for (uint32_t i = 0; i < kLetters; ++i) expected.push_back(std::string(1, (char)('a' + i)) + std::to_string((16 + 2 * i) * 25));
        EXPECT_EQ(sizes, expected);
    }
}

// ---- the 1.x generation -------------------------------------------------------------------------

TEST(Ww1Import, FixtureReadsAsAntiwordReadsIt)
{
    WwDoc d;
    d.generation = 1;
    d.text = "Hello from Word one.\r\nSecond paragraph, bold end.\r\n";
    d.paras = {{22}, {(uint32_t)d.text.size()}};
    d.chars = {{40, 48, bytes({0x01})}};
    std::string path = ww_scratch() + "/ww1.doc";
    write_file(path, ww_file(d));
    if (ww_have_tool("antiword")) {
        EXPECT_EQ(ww_words(ww_antiword(path)), ww_words(d.text));
    } else if (getenv("CI")) {
        ADD_FAILURE() << "antiword is not installed";
    }
    WwRun run = ww_trace_file("winword1_import", path);
    ASSERT_EQ(run.status, 0) << run.result.message;
    EXPECT_EQ(ww_words(ww_trace_text(run.trace)), ww_words(d.text));
    EXPECT_EQ(ww_only(run.trace, {"TK_ATTR_"}),
              (std::vector<std::string>{"TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_ATTR_OFF len=1 attr=ATTR_BOLD"}));
    // The 2.x import refuses the 1.x identifier, and the other way round.
    EXPECT_EQ(ww_trace_file("winword2_import", path).status, ST_BAD_FORMAT);
    EXPECT_EQ(ww_trace_bytes("winword1_import", ww_file(one_paragraph("", ""))).status, ST_BAD_FORMAT);
}

TEST(Ww1Import, JapaneseEditionKeepsDoubleByteCharacters)
{
    WwDoc d;
    d.generation = 1;
    d.text = "A\x93\xfa\x96\x7b B\r\n";  // "A", two cp932 characters, " B"
    d.paras = {{(uint32_t)d.text.size()}};
    WwOptions o;
    o.format = FMT_WFW1_DBCS;
    o.in_code_page = 932;
    WwRun run = ww_trace_bytes("winword1_import", ww_file(d), o);
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto ext = ww_only(run.trace, {"TK_EXT_CHAR", "TK_TEXT"});
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_EQ(ext[0], "TK_TEXT \"A\"");
    EXPECT_EQ(ext[1].compare(0, 11, "TK_EXT_CHAR"), 0);
    EXPECT_EQ(ext[2].compare(0, 11, "TK_EXT_CHAR"), 0);
    EXPECT_NE(ext[1], ext[2]);
    EXPECT_EQ(ext[3], "TK_TEXT \" B\"");
}

}  // namespace
