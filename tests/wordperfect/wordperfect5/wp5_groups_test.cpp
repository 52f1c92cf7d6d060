// wp5_groups_test.cpp - WordPerfect 5.x import, group decoders with look-ahead or tokens of their
// own: tables and their row count, links inside tables, boxes with captions; and damaged groups.
#include <gtest/gtest.h>

#include "wp5_test_util.h"

namespace {

// Table definition of n columns (old copy, new copy, trailing word).
std::string table_definition(uint16_t n)
{
    std::string def = bytes({0, 0}) + le16(n) + std::string(20, '\0');
    for (uint16_t i = 0; i < n; ++i) def += le16(1200);
    def += std::string(2 * n, '\0') + std::string(n, '\0');
    return wp5_group(0xD2, 11, def + def + le16(0));
}

std::string row()
{
    std::string r = bytes({0}) + le16(300) + bytes({0});
    return wp5_group(0xDC, 1, r + r + le16(0));
}

std::string cell(uint8_t column, const std::string& formula = "")
{
    std::string c = bytes({0, column, 1, 1, 0, 0, 0, 0}) + le16(0) + bytes({0});
    if (!formula.empty()) c += bytes({1, (int)formula.size()}) + formula;
    return wp5_group(0xDC, 0, c);
}

std::string table_end() { return wp5_group(0xDC, 2, std::string(11, '\0')); }

std::string file_link(const std::string& name)
{
    std::string c = le16(0) + bytes({7, 0}) + std::string(12, '\0');
    c += bytes({(int)name.size()}) + name + bytes({0}) + bytes({0});
    return wp5_group(0xD2, 13, c);
}

// A figure box: 115 bytes of fields, the caption length and caption codes, then the contents.
std::string figure(const std::string& caption, const std::string& contents)
{
    std::string fields(115, '\0');
    fields[0] = 0x20;
    return wp5_group(0xDA, 0, fields + le16((uint16_t)caption.size()) + caption + contents);
}

std::vector<std::string> body_trace(const std::string& body, Status* status = nullptr)
{
    Wp5Doc doc;
    doc.body = body;
    TraceRun run = wp5_trace_bytes(wp5_file(doc));
    if (status) *status = run.status;
    return trace_lines(run.trace);
}

TEST(Wp5Groups, TableRowsAreCountedAhead)
{
    std::vector<std::string> lines = body_trace(table_definition(2) + row() + cell(0) + "a" + cell(1) + "b" + row() +
                                                cell(0) + row() + cell(0) + table_end() + "after");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("column_count=2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("row_count=3"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].compare(0, 12, "TK_TABLE_ROW"), 0) << lines[1];  // reading goes on right after the definition
    EXPECT_EQ(lines.back(), "TK_TEXT \"after\"");

    // No end of table before the end of the file: the rows seen, and the conversion goes on.
    Status status = 0;
    lines = body_trace(table_definition(1) + row() + cell(0) + "x" + row() + cell(0) + "y", &status);
    EXPECT_TRUE(conversion_succeeded(status));
    EXPECT_NE(lines[0].find("row_count=2"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.back(), "TK_TEXT \"y\"");

    // A table inside a note ends with the note: the rows after the note are not its own.
    std::string note_table = table_definition(2) + row() + cell(0) + row() + cell(0);
    std::string note = wp5_group(0xD6, 0, bytes({0}) + le16(1) + bytes({0}) + le16(0xFFFF) + std::string(9, '\0') + note_table);
    lines = body_trace(note + row() + cell(0) + row() + cell(0) + row() + cell(0) + "z", &status);
    EXPECT_TRUE(conversion_succeeded(status));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("row_count=2"), std::string::npos) << lines[1];
}

TEST(Wp5Groups, LinkInsideTableIsFollowedByItsEnd)
{
    std::vector<std::string> lines = body_trace(table_definition(1) + row() + cell(0) + file_link("SHEET.WK1") +
                                                "1" + table_end());
    std::vector<std::string> links;
    for (const std::string& l : lines)
        if (l.compare(0, 11, "TK_DEF_FILE") == 0 || l.compare(0, 11, "TK_DEF_LINK") == 0) links.push_back(l);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_NE(links[0].find("file_name=\"SHEET.WK1\""), std::string::npos) << links[0];
    EXPECT_EQ(links[1], "TK_DEF_LINK_END carried_0=0x07 file_name_length=9 file_name=\"SHEET.WK1\"");
    // Outside a table a link is a link alone.
    lines = body_trace(file_link("A.WK1"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].compare(0, 16, "TK_DEF_FILE_LINK"), 0);
}

// An index heading longer than its field is cut to 62 characters, the subheading after it is still
// read, and the cut is reported.
TEST(Wp5Groups, OverlongIndexHeadingIsCutAndReported)
{
    for (size_t length : {62u, 100u}) {
        Wp5Doc doc;
        doc.body = wp5_group(0xD7, 3, std::string(length, 'H') + std::string(1, '\0') + "sub" + std::string(1, '\0')) + "after";
        TraceRun run = wp5_trace_bytes(wp5_file(doc));
        std::vector<std::string> lines = trace_lines(run.trace);
        ASSERT_EQ(lines.size(), 2u) << length;
        EXPECT_NE(lines[0].find("heading=\"" + std::string(62, 'H') + "\""), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("subheading=\"sub\""), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "TK_TEXT \"after\"");
        if (length == 62) {
            EXPECT_TRUE(run.result.losses.empty());
            continue;
        }
        ASSERT_EQ(run.result.losses.size(), 1u);
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_LEFT_OUT);
    }
}

TEST(Wp5Groups, FigureCaptionIsMarked)
{
    std::vector<std::string> lines = body_trace(figure("Fig 1", "inside"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].compare(0, 13, "TK_BOX_FIGURE"), 0) << lines[0];
    EXPECT_EQ(lines[1], "TK_MARK_CAPTION");
    EXPECT_EQ(lines[2], "TK_TEXT \"Fig 1\"");
    EXPECT_EQ(lines[3], "TK_MARK_CAPTION");
    EXPECT_EQ(lines[4], "TK_TEXT \"inside\"");
    EXPECT_EQ(lines[5], "TK_BOX_FIGURE");
}

TEST(Wp5Groups, CellFormulaIsDecoded)
{
    // 2 * 3 in the file's postfix form.
    std::vector<std::string> lines =
        body_trace(table_definition(1) + row() + cell(0, bytes({0xC3, 0xF0, 1, 1, 0xC4, 0xF0, 1, 1, 3})) + table_end());
    std::string c;
    for (const std::string& l : lines)
        if (l.compare(0, 13, "TK_TABLE_CELL") == 0) c = l;
    EXPECT_NE(c.find("formula_length=25"), std::string::npos) << c;
}

// Damaged groups: the document read so far is put, and the conversion ends with 36.
// A group whose length cannot hold its own trailer leaves no way to the next code: the conversion
// fails. Input that ends inside a code or group ends the document there: what came before is put,
// a bracket that was opened is closed, and the cut is reported as a loss.
TEST(Wp5Groups, DamagedGroupsEndTheDocument)
{
    struct {
        const char* name;
        std::string body;
        Status status;
        std::vector<std::string> last;  // the trace's last lines
    } cases[] = {
        {"length below 4", "ok" + bytes({0xD3, 1, 2, 0, 0, 0}), ST_BAD_FORMAT, {}},
        {"group cut inside its content", "ok" + wp5_group(0xD3, 1, bytes({1, 0})).substr(0, 5), ST_OK,
         {"TK_TEXT \"ok\""}},
        {"group whole, its trailer cut", "ok" + wp5_group(0xD3, 1, bytes({1, 0})).substr(0, 6), ST_OK,
         {"TK_TEXT \"ok\"", "TK_SET_UNDERLINE_MODE"}},
        {"length past the end of the file", "ok" + bytes({0xD0, 4, 0xF0, 0xFF}) + "abc", ST_OK, {"TK_TEXT \"ok\""}},
        {"fixed function cut short", "ok" + bytes({0xC1, 0x40, 1}), ST_OK, {"TK_TEXT \"ok\""}},
        {"merge field without its end", "ok" + bytes({0x06}) + "name", ST_OK, {"TK_TEXT \"ok\"", "TK_MERGE_FIELD"}},
        {"bracket cut short", "ok" + wp5_group(0xD9, 2, le16(10) + bytes({1}) + "comment").substr(0, 12), ST_OK,
         {"TK_TEXT \"ok\"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"comme\"", "TK_MISC_COMMENT"}},
        {"footnote cut in its text", "ok" + wp5_group(0xD6, 0, bytes({0, 1, 0, 0, 0, 0}) + std::string(9, '\0') + "in the note").substr(0, 25),
         ST_OK, {"TK_TEXT \"ok\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_TEXT \"in the\"", "TK_NOTE_FOOTNOTE"}},
        {"bracket whole, its trailer cut", "ok" + wp5_group(0xD9, 2, le16(10) + bytes({1}) + "comment").substr(0, 15),
         ST_OK, {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"comment\"", "TK_MISC_COMMENT"}},
    };
    for (auto& c : cases) {
        Wp5Doc doc;
        doc.body = c.body;
        TraceRun run = wp5_trace_bytes(wp5_file(doc));
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_GE(run.result.tokens, 1u) << c.name;  // "ok" was put before the damage
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.name;
        if (c.status != ST_OK) continue;
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_BAD_FORMAT) << c.name;
        std::vector<std::string> lines = trace_lines(run.trace);
        ASSERT_GE(lines.size(), c.last.size()) << c.name;
        std::vector<std::string> tail(lines.end() - (long)c.last.size(), lines.end());
        EXPECT_EQ(tail, c.last) << c.name;
    }
}

}  // namespace
