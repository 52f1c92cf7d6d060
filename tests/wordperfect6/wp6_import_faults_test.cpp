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

// Files of the shape that showed a fault, and the trace line each must give.
TEST(Wp6ImportFaults, BuiltFilesGiveWhatTheirBytesHold)
{
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        // The box style's own border items: 0x4000 holds two bytes, the outside spacings follow.
        {"box-style-border-items.wpd", "TK_DEF_USERBOX_OPTS numbering=1 outside_spacing=[75,75,75,75]"},
        // A comment inside a comment: its text stays in the outer one.
        {"edge-subdocs.wpd", "TK_MISC_COMMENT value=0x01\nTK_TEXT \"outer\"\nTK_TEXT \"inner\"\nTK_MISC_COMMENT\n"},
    };
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_file(fault_file(c.file));
        ASSERT_EQ(run.status, ST_OK) << c.file;
        EXPECT_NE(run.trace.find(c.want), std::string::npos) << c.file << "\n" << run.trace;
        EXPECT_EQ(run.result.leaked_blocks, 0u);
    }
}

// A file cut inside its packets or before its document area: what is there is converted, the cut
// is reported (36) rather than the conversion failing; the whole file reports nothing.
TEST(Wp6ImportFaults, FileCutInsideItsPacketsIsReported)
{
    Wp6Doc doc{"body text", {{8, wp6_subdoc("header")}, {8, std::string(200, 'p')}}};
    std::string file = wp6_file(doc);
    uint32_t body = (uint8_t)file[4] | (uint8_t)file[5] << 8;
    struct Case {
        uint32_t keep;
        bool cut;
    } cases[] = {{(uint32_t)file.size(), false}, {body, false}, {body - 1, true}, {body - 150, true}, {200, true}, {40, true}};
    for (const Case& c : cases) {
        Wp6Run run = wp6_trace_bytes(file.substr(0, c.keep));
        ASSERT_EQ(run.status, ST_OK) << c.keep;
        uint32_t cuts = 0;
        for (const ConversionLoss& l : run.result.losses)
            if (l.kind == ST_BAD_FORMAT) cuts += l.count;
        EXPECT_EQ(cuts, c.cut ? 1u : 0u) << c.keep;
        EXPECT_EQ(run.result.leaked_blocks, 0u);
    }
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

namespace {

// Writes a token script through the WordPerfect 6 export and reads the file back: the trace.
std::string round_trip(const std::string& script, const std::string& name)
{
    std::string in = scratch6() + "/" + name + ".script", out = scratch6() + "/" + name + ".wpd";
    write_file(in, script);
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request("token_script", "wordperfect6_export", in, out));
    EXPECT_EQ(status_low(r.status), ST_OK) << name;
    Wp6Run run = wp6_trace_file(out);
    EXPECT_EQ(run.status, ST_OK) << name << "\n" << run.trace;
    EXPECT_EQ(run.result.leaked_blocks, 0u) << name;
    return run.trace;
}

std::string line_with(const std::string& trace, const std::string& token)
{
    size_t at = trace.find(token + " ");
    return at == std::string::npos ? std::string() : trace.substr(at, trace.find('\n', at) - at);
}

}  // namespace

// A page box placed from the top of the page is written against the top margin; reading it back
// keeps its offset instead of moving it to the nearest of top, centre and bottom.
TEST(Wp6ImportFaults, APageBoxKeepsItsOffsetFromTheMargin)
{
    struct Case {
        const char* margins;
        const char* y;
    } cases[] = {
        {"", "1440"},
        {"TK_PAGEFMT_TB_MARGINS top=600 bottom=1200\n", "1440"},
        {"TK_PAGEFMT_TB_MARGINS top=2000 bottom=1200\n", "1440"},  // above the margin
    };
    for (const Case& c : cases) {
        std::string trace = round_trip(std::string("TK_DOC_START\n") + c.margins +
                                           "TK_BOX_TEXT number=0x0020 anchor=0x11 align=0x08 width=2880 height=1440 "
                                           "position_28=720 position_30=1440 contents=0x10\nTK_TEXT \"Box\"\n"
                                           "TK_BOX_TEXT\nTK_TEXT \"After\"\nTK_HARD_RETURN\n",
                                       "pagebox");
        std::string box = line_with(trace, "TK_BOX_TEXT");
        EXPECT_NE((box + " ").find(" anchor=0x11 "), std::string::npos) << c.margins << box;
        EXPECT_NE((box + " ").find(std::string(" position_30=") + c.y + " "), std::string::npos) << c.margins << box;
    }
}

// An index definition names its heading styles first and its concordance file third; a list of
// two ids names the file second. Only a file-name packet is taken for the file, and the token's
// length counts its name.
TEST(Wp6ImportFaults, AnIndexDefinitionsConcordanceFileIsItsThirdId)
{
    auto name16 = [](const std::string& s) {
        std::string out;
        for (char ch : s) out += le16((uint8_t)ch);
        return out + le16(0);
    };
    std::string style = std::string(40, '\0');
    struct Case {
        const char* name;
        std::string ids;  // the list packet's count and ids (packet 1 is the list packet)
        const char* want;
    } cases[] = {
        {"four ids: the third", le16(4) + le16(2) + le16(3) + le16(4) + le16(0), "len=8 kind=0x11 numbering=#07 concordance=\"CONC.IDX\""},
        {"four ids, no file", le16(4) + le16(2) + le16(3) + le16(0) + le16(0), "kind=0x10 numbering=#07"},
        {"two ids: the second", le16(2) + le16(0) + le16(4), "len=8 kind=0x11 numbering=#07 concordance=\"CONC.IDX\""},
        {"two ids, a style second", le16(2) + le16(0) + le16(2), "kind=0x10 numbering=#07"},
    };
    for (const Case& c : cases) {
        std::string list = c.ids + bytes({2, 7, 2}) + le16(0);
        Wp6Doc doc{wp6_group(0xD3, 22, "", {1}) + "x", {{11, list}, {48, style}, {48, style}, {7, name16("CONC.IDX")}}};
        Wp6Run run = wp6_trace_bytes(wp6_file(doc));
        ASSERT_EQ(run.status, ST_OK) << c.name << "\n" << run.trace;
        EXPECT_EQ(line_with(run.trace, "TK_GEN_DEFINE"), std::string("TK_GEN_DEFINE ") + c.want) << c.name << "\n" << run.trace;
    }
}

// The binding the export adds to the initial codes does not come back as a letter-size page: the
// document keeps the one page size it had.
TEST(Wp6ImportFaults, ABindingCodeGivesNoPageSizeOfItsOwn)
{
    std::string src = fault_file("binding-without-page-size.wpd");
    Wp6Run first = wp6_trace_file(src);
    ASSERT_EQ(first.status, ST_OK) << first.trace;
    std::string out = scratch6() + "/binding.wpd";
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "wordperfect6_export", src, out));
    ASSERT_EQ(status_low(r.status), ST_OK);
    Wp6Run again = wp6_trace_file(out);
    ASSERT_EQ(again.status, ST_OK) << again.trace;
    for (const std::string& trace : {first.trace, again.trace}) {
        size_t n = 0;
        for (size_t at = trace.find("TK_PAGEFMT_PAGE_SIZE"); at != std::string::npos; at = trace.find("TK_PAGEFMT_PAGE_SIZE", at + 1)) ++n;
        EXPECT_EQ(n, 1u) << trace;
        EXPECT_EQ(trace.find("height=13200 width=10200"), std::string::npos) << trace;
        EXPECT_NE(trace.find("TK_DOC_BINDING"), std::string::npos) << trace;
        EXPECT_NE(trace.find("gutter=300"), std::string::npos) << trace;
    }
    // A binding on a page whose size nothing set, against its long edge, still says the page turns.
    std::string body = wp6_group(0xD1, 15, bytes({2}) + le16(300)) + "x";
    Wp6Run built = wp6_trace_bytes(wp6_file(Wp6Doc{body, {}}));
    ASSERT_EQ(built.status, ST_OK) << built.trace;
    EXPECT_NE(built.trace.find("TK_PAGEFMT_PAGE_SIZE height=13200 width=10200"), std::string::npos) << built.trace;
    EXPECT_NE(built.trace.find("form_flags=0x04"), std::string::npos) << built.trace;
    body = wp6_group(0xD1, 15, bytes({0}) + le16(300)) + "x";
    built = wp6_trace_bytes(wp6_file(Wp6Doc{body, {}}));
    ASSERT_EQ(built.status, ST_OK) << built.trace;
    EXPECT_EQ(built.trace.find("TK_PAGEFMT_PAGE_SIZE"), std::string::npos) << built.trace;
}

namespace {

// A file the import refuses says why, in the words xlat prints.
TEST(Wp6ImportFaults, RefusedFilesSayWhy)
{
    std::string prefix5 = "\xffWPC" + le32(16) + bytes({1, 10, 0, 1, 0, 0, 0, 0});
    std::string prefix6 = "\xffWPC" + le32(16) + bytes({1, 10, 2, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::string file;
        Status status;
        const char* reason;
    } cases[] = {
        {"a WordPerfect 5 document", prefix5 + "Text", ST_BAD_FORMAT, "a WordPerfect 5 document: use --from wordperfect5_import"},
        {"a WordPerfect macro", "\xffWPC" + le32(16) + bytes({1, 1, 2, 0, 0, 0, 0, 0}) + "x", ST_BAD_FORMAT,
         "a WordPerfect file that is no document"},
        {"plain text", "Some text, no prefix", ST_BAD_FORMAT, "no WordPerfect prefix"},
        {"an empty file", "", ST_BAD_FORMAT, "the file is empty"},
        {"a cut prefix", prefix6.substr(0, 9), ST_BAD_FORMAT, "it ends inside its 16-byte prefix"},
        {"a compound file without the document",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(22, '\0') + le16(9) + le16(6) +
             std::string(1024 - 34, '\0'),
         ST_BAD_FORMAT, "a compound file without a WordPerfect document"},
    };
    for (const Case& c : cases) {
        write_file(scratch6() + "/refused.wpd", c.file);
        ConversionResult r = run_conversion(
            test_request("wordperfect6_import", "rtf_export", scratch6() + "/refused.wpd", scratch6() + "/refused.rtf"));
        EXPECT_EQ(status_low(r.status), c.status) << c.name << ": " << r.message;
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.name << ": " << r.message;
        EXPECT_EQ(r.leaked_blocks, 0u) << c.name;
    }
}

}  // namespace
