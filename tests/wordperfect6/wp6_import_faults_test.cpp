// wp6_import_faults_test.cpp - WordPerfect 6.x import: the faults that damaged real documents, each
// with the input that showed it (faults/) or a built document of the same shape.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

std::string fault_file(const char* name) { return std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect6/faults/" + name; }

// The first word of each line: the token names.
std::vector<std::string> names_of(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(l.substr(0, l.find(' ')));
    return out;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

std::string column(uint16_t width)
{
    return wp6_group(0xD4, 44, bytes({0}) + le16(width) + le16(100) + le16(100) + le16(0) + le16(0) + bytes({0}) +
                                   le16(0) + le16(0) + bytes({0}));
}

std::string table(const std::vector<uint16_t>& widths, const std::string& cells)
{
    std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'));
    for (uint16_t w : widths) def += column(w);
    return def + wp6_group(0xD4, 43, "") + wp6_group(0xD0, 11, le16(0)) + cells + bytes({0xBF});
}

TEST(Wp6ImportFaults, NestedTextKeepsTheOuterTablesCells)
{
    const std::string inner = table({2000}, "inner");
    struct Case {
        const char* name;
        std::string cell_code;  // put in the first cell, its text in packet 1
        uint8_t packet_type;
        std::string packet;
    } cases[] = {
        {"footer", wp6_group(0xD6, 2, bytes({3}), {1}), 8, wp6_subdoc(inner)},
        {"header", wp6_group(0xD6, 0, bytes({3}), {1}), 8, wp6_subdoc(inner)},
        {"footnote", wp6_group(0xD7, 0, "", {1}) + wp6_group(0xD7, 1, ""), 8, wp6_subdoc(inner)},
        {"a table the footer never closes", wp6_group(0xD6, 2, bytes({3}), {1}), 8,
         wp6_subdoc(table({2000}, "open").substr(0, table({2000}, "open").size() - 1))},
    };
    for (const Case& c : cases) {
        std::string body = table({3000, 3000}, "A" + c.cell_code + bytes({0xC6}) + "B") + "after";
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{body, {{c.packet_type, c.packet}}}));
        ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
        std::vector<std::string> l = body_lines(run.trace);
        std::vector<std::string> n = names_of(l);
        // After the nested text: the outer table's second cell, its text, its end, then the body.
        ASSERT_GE(n.size(), 4u) << c.name;
        std::vector<std::string> tail(n.end() - 4, n.end());
        std::vector<std::string> want = {"TK_TABLE_CELL", "TK_TEXT", "TK_TABLE_OFF", "TK_TEXT"};
        EXPECT_EQ(tail, want) << c.name << "\n" << joined(l);
        EXPECT_NE(l[l.size() - 4].find("column=1"), std::string::npos) << c.name << "\n" << joined(l);
        unsigned offs = 0;
        for (const std::string& x : n) offs += x == "TK_TABLE_OFF";
        EXPECT_EQ(offs, 2u) << c.name << ": the inner table ends once, the outer once\n" << joined(l);
    }
}

TEST(Wp6ImportFaults, TableInAFooterInACellOfARealLayout)
{
    Wp6Run run = wp6_trace_file(fault_file("table-in-footer-in-cell.wpd"));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> l = body_lines(run.trace);
    ASSERT_GE(l.size(), 7u) << joined(l);
    std::vector<std::string> tail(l.end() - 7, l.end());
    EXPECT_EQ(tail[0], "TK_HF_FOOTER_A") << joined(l);
    EXPECT_EQ(tail[1], "TK_TEXT \"B\"") << joined(l);
    EXPECT_EQ(tail[2].substr(0, 23), "TK_TABLE_CELL column=1 ") << joined(l);
    EXPECT_EQ(tail[3], "TK_TEXT \"C\"") << joined(l);
    EXPECT_EQ(tail[4], "TK_TABLE_OFF") << joined(l);
}

TEST(Wp6ImportFaults, AStylesMarginsStayInItsDefinition)
{
    Wp6Run run = wp6_trace_file(fault_file("style-bottom-margin.wpd"), DRV_PICTURES | DRV_STYLES | DRV_OBJECTS, true);
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> l = body_lines(run.trace);
    std::string margins;
    for (const std::string& x : l)
        if (x.rfind("TK_PAGEFMT_TB_MARGINS", 0) == 0) margins = x;
    // The style's definition sets the bottom margin to 1000; the body sets only the top one.
    EXPECT_EQ(margins, "TK_PAGEFMT_TB_MARGINS top=600 bottom=1200") << joined(l);
}

TEST(Wp6ImportFaults, ColumnsKeepTheirFirstLeftEdge)
{
    Wp6Run run = wp6_trace_file(fault_file("columns-first-left-edge.wpd"));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::string def;
    for (const std::string& x : body_lines(run.trace))
        if (x.rfind("TK_DEF_COLUMNS", 0) == 0) def = x;
    // The file's columns: 0 wide, a gap of 3600, 600 wide, from the left margin at 1200.
    EXPECT_EQ(def, "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,1200,4800,5400]") << run.trace;
}

TEST(Wp6ImportFaults, ADocumentKeyOverAPlainIndexIsRead)
{
    Wp6Run run = wp6_trace_file(fault_file("document-key-plain-index.wpd"));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    EXPECT_NE(run.trace.find("TK_TEXT \"hi\""), std::string::npos) << run.trace;
}

TEST(Wp6ImportFaults, ABlackHeaderCellKeepsItsShadingAndACellItsFormula)
{
    // A header row of one black cell over two columns, then a row whose cell holds a formula.
    std::string black = le16(0) + bytes({0x86, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0x85, 2, 1});
    std::string formula = le16(0) + bytes({0x81}) + le16(8) + le16(3) + "A+B";
    std::string body = table({3000, 3000}, "").substr(0, table({3000, 3000}, "").size() - wp6_group(0xD0, 11, le16(0)).size() - 1) +
                       wp6_group(0xD0, 11, black) + "Head" + wp6_group(0xD0, 11, formula) + "5" + bytes({0xC6}) + "x" +
                       bytes({0xBF});
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{body, {}}));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> l = body_lines(run.trace);
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l[0].find("TK_DEF_TABLE shading=100 "), std::string::npos) << l[0];
    bool formula_seen = false;
    for (const std::string& x : l) formula_seen |= x.find("flags=0x20 ") != std::string::npos && x.find("formula=#412b42") != std::string::npos;
    EXPECT_TRUE(formula_seen) << joined(l);
    EXPECT_NE(l[2].find("col_span=0x02"), std::string::npos) << l[2];
}

TEST(Wp6ImportFaults, MergeCodesInsideACommandThatDropsItsContent)
{
    Wp6Run run = wp6_trace_file(fault_file("merge-code-in-command.wpd"));
    ASSERT_EQ(run.status, ST_OK) << run.trace;
    std::vector<std::string> l = body_lines(run.trace);
    ASSERT_FALSE(l.empty());
    // The 66 command's text ("dropped") goes, the merge code inside it stays.
    EXPECT_EQ(l[0], "TK_GROUP_MERGE sub=48") << joined(l);
    EXPECT_EQ(run.trace.find("dropped"), std::string::npos) << run.trace;
}

TEST(Wp6ImportFaults, MergeStatesOfAFieldCommand)
{
    auto m = [](uint8_t sub) { return wp6_group(0xDE, sub, ""); };
    struct Case {
        const char* name;
        std::string body;
        const char* want;
    } cases[] = {
        // A 54 command followed by a 9: sub-code 39; after its end the text up to the 9 goes.
        {"54 then 9", m(54) + "f" + m(55) + "gone" + m(9) + "b",
         "TK_GROUP_MERGE sub=39\nTK_TEXT \"f\"\nTK_TEXT \"~\"\nTK_TEXT \"~b\"\n"},
        // Followed by an 88: that state withdraws the 88's own token.
        {"54 then 88", m(54) + "f" + m(55) + m(88) + "x" + m(89) + "b",
         "TK_GROUP_MERGE sub=38\nTK_TEXT \"f\"\nTK_TEXT \"~\"\nTK_TEXT \"x\"\nTK_TEXT \"~b\"\n"},
        {"54 alone", m(54) + "f" + m(55) + "b", "TK_GROUP_MERGE sub=38\nTK_TEXT \"f\"\nTK_TEXT \"~b\"\n"},
        {"66 keeps its merge codes only", m(66) + "gone" + m(8) + "gone" + m(67) + "b", "TK_GROUP_MERGE sub=48\nTK_TEXT \"b\"\n"},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{c.body, {}}));
        EXPECT_TRUE(run.status == ST_OK || run.status == ST_END_OF_INPUT) << c.name << " " << run.status;
        EXPECT_EQ(joined(body_lines(run.trace)), c.want) << c.name;
    }
}

}  // namespace
