// cell_text_test.cpp - the cell-structured text import end to end: fixtures made by make_cells.py
// from Big5 text read back through the plain text export and iconv, and the record edge cases as
// token traces.
#include <gtest/gtest.h>
#include <stdio.h>

#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/cell_text/data/";

struct CellRun {
    uint16_t status;
    std::string output;
};

CellRun convert(const std::string& file, const std::string& to, int32_t out_cp = -1)
{
    std::string dir = scratch_dir("cells");
    ConversionRequest rq = test_request("cell_text_import", to, k_data + file, dir + "/out");
    rq.out_code_page = out_cp;
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << file;
    CellRun run{status_low(r.status), file_exists(dir + "/out") ? read_file(dir + "/out") : ""};
    remove((dir + "/out").c_str());
    return run;
}

TEST(CellText, RecordsReadAsLinesOfText)
{
    CellRun text = convert("sample.cel", "plain_text_export", 950);
    ASSERT_EQ(text.status, ST_OK);
    std::string dir = scratch_dir("cells-iconv");
    write_file(dir + "/t.txt", text.output);
    std::string utf8;
    ASSERT_EQ(run_command("iconv -f BIG5 -t UTF-8 " + dir + "/t.txt", &utf8), 0);
    // Each record is a line; a character byte of 0 ends a record's cells.
    EXPECT_EQ(utf8, "中文文件 text。\r\n斜體大x-y\r\n\r\n結束\r\n") << utf8;
}

TEST(CellText, EdgeCases)
{
    struct {
        const char* file;
        uint16_t status;
        std::vector<std::string> wanted;  // in this order
    } cases[] = {
        {"sample.cel",
         ST_OK,
         {"TK_TEXT \" \"\nTK_ATTR_ON len=1 attr=ATTR_UNDERLINE\nTK_TEXT \"text\"\n", "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE\nTK_EXT_CHAR",
          "TK_HARD_RETURN\nTK_ATTR_ON len=1 attr=ATTR_ITALIC",
          // two size words after a cell: very large
          "TK_ATTR_OFF len=1 attr=ATTR_ITALIC\nTK_ATTR_ON len=1 attr=ATTR_VERY_LARGE\nTK_EXT_CHAR",
          // single-byte characters are one run; '-' is a text byte like the others
          "TK_ATTR_OFF len=1 attr=ATTR_VERY_LARGE\nTK_TEXT \"x-y\"\nTK_HARD_RETURN",
          // a record without cells is a hard return alone
          "TK_HARD_RETURN\nTK_EXT_CHAR"}},
        {"empty.cel", ST_OK, {}},
        {"large.cel", ST_OK, {"TK_HARD_RETURN\nTK_TEXT \"ok\"\nTK_HARD_RETURN"}},
        {"area.cel", ST_OK, {"TK_TEXT \"ab\"\nTK_HARD_RETURN\nTK_TEXT \"cd\""}},
        {"cut.cel", ST_BAD_FORMAT, {}},
        {"zero.cel", ST_BAD_STRUCTURE, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string dir = scratch_dir("cells-trace");
        ConversionRequest rq = test_request("cell_text_import", "token_trace", k_data + c.file, dir + "/out");
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
        ASSERT_EQ(status_low(r.status), c.status);
        if (c.status != ST_OK) continue;
        std::string trace = read_file(dir + "/out");
        if (c.wanted.empty()) {
            EXPECT_EQ(trace, "");
        }
        size_t at = 0;
        for (const std::string& w : c.wanted) {
            size_t found = trace.find(w, at);
            ASSERT_NE(found, std::string::npos) << "missing " << w << " in\n" << trace;
            at = found + w.size();
        }
    }
}

// A control byte in a cell is left out and reported; the text around it stays.
TEST(CellText, ControlByteCellIsLeftOutAndReported)
{
    std::string file(114, '\0');
    std::string cells = std::string("\x01" "a" "\x01\x01" "\x01" "b", 6);
    std::string rec = std::string("\x02\x00\x00\x00", 4) + std::string(1, (char)cells.size()) + std::string(3, '\0') + cells;
    rec.resize(32, '\0');
    file += rec + "\xff\xff";
    std::string dir = scratch_dir("cells-control");
    write_file(dir + "/in.cel", file);
    ConversionRequest rq = test_request("cell_text_import", "token_trace", dir + "/in.cel", dir + "/out");
    ConversionResult r = run_conversion(rq);
    ASSERT_EQ(status_low(r.status), ST_OK);
    EXPECT_EQ(read_file(dir + "/out"), "TK_TEXT \"ab\"\nTK_HARD_RETURN\n");
    ASSERT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(r.losses[0].kind, ST_LEFT_OUT);
}

}  // namespace
