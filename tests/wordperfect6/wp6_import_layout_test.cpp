// wp6_import_layout_test.cpp - WordPerfect 6.x import of page and paragraph layout: paper, labels,
// binding, columns and their breaks, tab sets, hyphens.
#include <gtest/gtest.h>

#include "wp6_test_util.h"

namespace {

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Converts a body that refers to no packets. The status is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value; a failed run still hands back its trace.
std::string trace_of(const std::string& body)
{
    Wp6Run run = wp6_trace_bytes(wp6_file(Wp6Doc{body, {}}));
    EXPECT_EQ(run.status, ST_OK) << run.trace;
    return run.trace;
}

// Gives 16-bit characters with a zero at the end, so "Label" takes 12 bytes while the trace
// reports name_length=5. The cast to uint8_t keeps characters from 0x80 up from being
// sign-extended.
std::string u16s(const std::string& s)
{
    std::string out;
    for (char c : s) out += le16((uint8_t)c);
    return out + le16(0);
}

// A column definition: kind, row spacing (16.16), two columns of equal share around a gap of 600.
std::string columns(uint8_t kind, uint32_t spacing)
{
    // Shares are fractions of 0x10000, so 0x8000 is half of what the gap leaves. Between the edges
    // 1200 and 9000 that is (7800 - 600) / 2 = 3600 each, hence the edges 1200, 4800, 5400 and
    // 9000 expected below.
    return wp6_group(0xD2, 2, bytes({kind}) + le32(spacing) + bytes({2, 0}) + le16(0x8000) + bytes({1}) + le16(600) +
                                  bytes({0}) + le16(0x8000));
}

struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;  // texts of the trace's lines, in this order
};
void run_cases(const Case* cases, size_t n);

TEST(Wp6ImportLayout, PaperLabelsBindingAndColumns)
{
    const std::string paper = wp6_group(0xD1, 17, bytes({0, 0, 0}) + le16(14031) + le16(9921) + bytes({5, 1, 1}) + u16s("A4 Paper"));
    const std::string binding = wp6_group(0xD1, 15, bytes({2}) + le16(300));
    const std::string flags = wp6_group(0xD1, 19, bytes({1}));
    // Width comes first here, 4000 and then 2000, whereas the paper group above gives its height
    // first.
    const std::string labels = wp6_group(0xD1, 18, le16(4000) + le16(2000) + bytes({1, 0}) + le16(1) + le16(2) + le16(3) +
                                                     le16(4) + le16(5) + le16(6) + le16(300) + le16(400) + le16(7) +
                                                     le16(8) + u16s("Label"));
    // A definition with a column count of 1 carries no widths or gaps; in the block protect case
    // it is what ends the columns.
    const std::string one_column = wp6_group(0xD2, 2, bytes({0}) + le32(0x10000) + bytes({1}));
    // In the newspaper cases the first 0xC8 moves from column one to column two, and the second
    // leaves the last column. The row is then closed, followed by one hard return per unit of
    // spacing (0x20000 gives two, 0x10000 one), and the columns open again for the text that
    // follows.
    const Case cases[] = {
        {"paper type, orientation and name", paper,
         {"TK_PAGEFMT_PAGE_SIZE height=14031 width=9921 paper_type=5 name_length=8 paper_name=\"A4 Paper\" landscape=1"}},
        {"binding edge and width, rotated against the edge; paper flag", paper + binding + flags,
         {"TK_PAGEFMT_PAGE_SIZE height=14031 width=9921 paper_type=5 name_length=8 paper_name=\"A4 Paper\" landscape=1 form_flags=0x0c",
          "TK_DOC_BINDING gutter=300"}},
        {"labels", labels, {"TK_PAGEFMT_PAGE_SIZE height=2000 width=4000 name_length=5 paper_name=\"Label\" form_flags=0x05"}},
        {"parallel columns with block protect", columns(3, 0x10000) + "a" + one_column,
         {"TK_COLUMNS_ON", "TK_BLOCK_PROTECT", "TK_TEXT \"a\"", "TK_COLUMNS_OFF", "TK_BLOCK_PROTECT flags=0x01"}},
        {"a full row of newspaper columns: two lines between rows", columns(0, 0x20000) + "a" + bytes({0xC8}) + "b" + bytes({0xC8}) + "c",
         {"TK_TEXT \"b\"", "TK_COLUMNS_OFF", "TK_HARD_RETURN", "TK_HARD_RETURN", "TK_COLUMNS_ON", "TK_TEXT \"c\""}},
        {"no reopening before a new definition", columns(0, 0x10000) + "a" + bytes({0xC8}) + "b" + bytes({0xC8}) + columns(0, 0x10000),
         {"TK_TEXT \"b\"", "TK_COLUMNS_OFF", "TK_HARD_RETURN", "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]"}},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// The repeat byte 0x83 with the distance 600 adds 3000, 3600 and 4200 after the stop at 2400, and
// 65535 follows the last one in the list.
TEST(Wp6ImportLayout, TabSetsAndTabs)
{
    // Absolute stops: a right-aligned one at 2400, then three more 600 apart that keep its kind.
    const std::string tabs = wp6_group(0xD3, 4, bytes({0}) + le16(0) + bytes({2, 1}) + le16(2400) + bytes({0x83}) + le16(600));
    // The tab stands at 2500, already past the stop at 2400, so its target is 3000. The default
    // stops 1200, 1800, 2400, 3000 lead to the same target, which is why both cases expect one
    // line.
    const std::string right_tab = wp6_group(0xE0, 0x90, "", {}, le16(2500) + le16(',') + le16('.') + bytes({1}) + le16(2500));
    const Case cases[] = {
        {"a run of stops 600 apart", tabs, {"TK_PAGEFMT_TAB_SET pos=[2400,3000,3600,4200,65535,"}},
        {"a run of stops keeps the kind before it", tabs, {"kind=#1111 base=0xffff"}},
        {"a right tab goes to the next stop", tabs + right_tab, {"TK_TAB kind=0x48 current=2500 target=3000"}},
        {"without a tab set, the default one: every 600 from 1200", right_tab, {"TK_TAB kind=0x48 current=2500 target=3000"}},
    };
    run_cases(cases, sizeof cases / sizeof cases[0]);
}

// The two names give flags that differ only in bit 0x80: 0x41 for "Table A", which counts as a
// default name, and 0xc1 for "Sales".
TEST(Wp6ImportLayout, ATableNamedByDefaultHasNoOwnName)
{
    for (const char* name : {"Table A", "Sales"}) {
        Wp6Doc doc;
        doc.packets.push_back({97, le16(0) + le16(0) + u16s(name)});
        // The fourth packet reference, 1, points to the name packet pushed above. Group 44
        // describes the single column, between groups 42 and 43.
        std::string def = wp6_group(0xD4, 42, bytes({0, 0}) + le16(0) + std::string(6, '\0'), {0, 0, 0, 1}) +
                          wp6_group(0xD4, 44, bytes({0}) + le16(2000) + le16(100) + le16(100) + le16(0) + le16(0) +
                                                  bytes({0}) + le16(0) + le16(0) + bytes({0})) +
                          wp6_group(0xD4, 43, "");
        doc.body = def + wp6_group(0xD0, 11, le16(0)) + "x" + bytes({0xBF});
        Wp6Run run = wp6_trace_bytes(wp6_file(doc));
        ASSERT_EQ(run.status, ST_OK) << run.trace;
        // The name is wrapped in a std::string because == on two char pointers would compare
        // addresses.
        const char* want = std::string(name) == "Sales" ? "column_flags=0xc1" : "column_flags=0x41";
        EXPECT_NE(run.trace.find(want), std::string::npos) << name << "\n" << run.trace;
    }
}

// Runs each case as a document of its own. The expected texts must turn up in order but need not
// be on adjacent lines, and each search starts after the previous match, so two expected
// TK_HARD_RETURN entries need two separate lines.
void run_cases(const Case* cases, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        std::string trace = trace_of(c.body);
        std::vector<std::string> lines = body_lines(trace);
        // The binding token is added as the last entry, so a case that expects it must list it
        // last. The trace has to contain one, since substr throws when rfind finds nothing.
        lines.push_back(trace.substr(trace.rfind("TK_DOC_BINDING")));
        size_t at = 0;
        for (const std::string& w : c.want) {
            size_t i = at;
            while (i < lines.size() && lines[i].find(w) == std::string::npos) ++i;
            EXPECT_LT(i, lines.size()) << c.name << ": no \"" << w << "\" after line " << at << "\n" << joined(lines);
            // A text that is not found leaves the position alone, so the remaining ones are still
            // looked for and reported.
            if (i < lines.size()) at = i + 1;
        }
    }
}

}  // namespace
