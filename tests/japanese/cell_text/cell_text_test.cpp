// cell_text_test.cpp - the cell-structured text import end to end: fixtures made by make_cells.py
// from Big5 text read back through the plain text export and iconv, and the record edge cases as
// token traces.
#include <gtest/gtest.h>
#include <stdio.h>

#include "../japanese_test_util.h"
#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/japanese/cell_text/data/";

struct CellRun {
    uint16_t status;
    std::string output;
};

CellRun convert(const std::string& file, const std::string& to, int32_t out_cp = -1)
{
    jp_test::Options o;
    o.out_code_page = out_cp;
    jp_test::Run r = jp_test::convert("cell_text_import", to, k_data + file, o);
    return {r.status, r.output};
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
        // cut inside its only record: the cells that are there are kept, the cut reported
        {"cut.cel", ST_OK, {"TK_TEXT \"abcdefgh\"\nTK_HARD_RETURN\n"}},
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
        bool cut_reported = false;
        for (const auto& loss : r.losses) cut_reported = cut_reported || loss.kind == ST_BAD_FORMAT;
        EXPECT_EQ(cut_reported, std::string(c.file) == "cut.cel");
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

// A file cut inside a record's head or inside its cells keeps the records before the cut, and the
// cut is reported: the conversion finishes, with the loss.
TEST(CellText, ACutFileKeepsTheRecordsBeforeTheCut)
{
    std::string first = std::string("\x02\x00\x00\x00\x04\x00\x00\x00", 8) + "\x01" "a" "\x01" "b";
    first.resize(32, '\0');
    std::string second = std::string("\x02\x00\x00\x00\x04\x00\x00\x00", 8) + "\x01" "c" "\x01" "d";
    second.resize(32, '\0');
    std::string whole = std::string(114, '\0') + first + second;
    struct {
        const char* what;
        size_t length;
        const char* trace;
    } cases[] = {
        {"inside the second record's head", 114 + 32 + 5, "TK_TEXT \"ab\"\nTK_HARD_RETURN\n"},
        {"inside the second record's cells", 114 + 32 + 10, "TK_TEXT \"ab\"\nTK_HARD_RETURN\nTK_TEXT \"c\"\nTK_HARD_RETURN\n"},
    };
    std::string dir = scratch_dir("cells-cut");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/in.cel", whole.substr(0, c.length));
        ConversionRequest rq = test_request("cell_text_import", "token_trace", dir + "/in.cel", dir + "/out");
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
        ASSERT_EQ(status_low(r.status), ST_OK);
        EXPECT_EQ(read_file(dir + "/out"), c.trace);
        ASSERT_EQ(r.losses.size(), 1u);
        EXPECT_EQ(r.losses[0].kind, ST_BAD_FORMAT);
    }
}

// One-byte cells of a record: a character byte each, after the attribute byte (bit 0 set).
std::string one_byte_cells(const std::string& text, uint8_t attr = 0)
{
    std::string out;
    for (char c : text) out += std::string(1, (char)(attr | 1)) + c;
    return out;
}

// A document of one record of `blocks` 16-byte blocks (enough for the cells when 0) whose cell
// area is `area` bytes (the cells' length when -1).
std::string one_record(const std::string& cells, int area = -1, unsigned blocks = 0)
{
    if (!blocks) blocks = (unsigned)(cells.size() + 8 + 15) / 16;
    uint16_t a = (uint16_t)(area < 0 ? cells.size() : (unsigned)area);
    std::string rec = {(char)blocks, 0, 0, 0, (char)(a & 0xFF), (char)(a >> 8), 0, 0};
    std::string body = cells;
    body.resize(blocks * 16 - 8, '\0');
    return std::string(114, '\0') + rec + body + "\xff\xff";
}

// Runs of one-byte cells end where a cell differs, however near the record's end it is.
TEST(CellText, OneByteRunsEndWhereACellDiffers)
{
    const std::string size_word = "\xff\x91";
    struct {
        const char* what;
        std::string file;
        const char* trace;
    } cases[] = {
        {"cells up to the record's last byte", one_record(one_byte_cells("abcd")), "TK_TEXT \"abcd\"\n"},
        {"an attribute on and off", one_record(one_byte_cells("ab") + one_byte_cells("cd", 0x02) + one_byte_cells("ef")),
         "TK_TEXT \"ab\"\nTK_ATTR_ON len=1 attr=ATTR_UNDERLINE\nTK_TEXT \"cd\"\n"
         "TK_ATTR_OFF len=1 attr=ATTR_UNDERLINE\nTK_TEXT \"ef\"\n"},
        {"a size word after a cell", one_record(one_byte_cells("ab") + size_word + one_byte_cells("c")),
         "TK_TEXT \"a\"\nTK_ATTR_ON len=1 attr=ATTR_LARGE\nTK_TEXT \"b\"\nTK_ATTR_OFF len=1 attr=ATTR_LARGE\n"
         "TK_TEXT \"c\"\n"},
        {"a size word in the record's last bytes", one_record(one_byte_cells("abcdefghijk") + size_word, -1, 2),
         "TK_TEXT \"abcdefghij\"\nTK_ATTR_ON len=1 attr=ATTR_LARGE\nTK_TEXT \"k\"\nTK_ATTR_OFF len=1 attr=ATTR_LARGE\n"},
        {"a character byte of 0", one_record(one_byte_cells("ab") + std::string("\x01\x00", 2) + one_byte_cells("cd")),
         "TK_TEXT \"ab\"\n"},
        {"the cell area ending inside a cell", one_record(one_byte_cells("abcd"), 3), "TK_TEXT \"ab\"\n"},
        {"a two-byte cell", one_record(one_byte_cells("a") + std::string("\x00\xa4\x00\x40", 4) + one_byte_cells("b")),
         "TK_TEXT \"a\"\nTK_EXT_CHAR len=2 number=216 set=166\nTK_TEXT \"b\"\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = scratch_dir("cells-runs");
        write_file(dir + "/in.cel", c.file);
        ConversionRequest rq = test_request("cell_text_import", "token_trace", dir + "/in.cel", dir + "/out");
        ConversionResult r = run_conversion(rq);
        ASSERT_EQ(status_low(r.status), ST_OK);
        EXPECT_EQ(read_file(dir + "/out"), std::string(c.trace) + "TK_HARD_RETURN\n");
    }
}

// The readers of this family have no signature of their own: a file that starts with another
// format's signature is refused, in words that say what it is, rather than read as cells or text.
TEST(CellText, FilesOfOtherFormatsAreRefusedByTheHeaderlessReaders)
{
    const struct {
        std::string start;
        const char* looks_like;
    } signatures[] = {
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), "a compound file"},
        {"\xFFWPC\x10\x00\x00\x00\x01\x0a", "a WordPerfect 5 or 6 document"},
        {"{\\rtf1\\ansi hello}", "an RTF document"},
        {"PK\x03\x04\x14\x00", "a zip archive"},
        {"%PDF-1.4\n", "a PDF document"},
        {"[ver]\r\n\t4\r\n", "an Ami Pro document"},
    };
    std::string dir = scratch_dir("cells-foreign");
    for (const char* import : {"cell_text_import", "jwp_multifile_import", "jis_wordstream_import", "jwp_blockfile_import"})
        for (const auto& f : signatures) {
            SCOPED_TRACE(std::string(import) + " " + f.looks_like);
            write_file(dir + "/in.bin", f.start + std::string(2100, ' '));
            ConversionRequest rq = test_request(import, "token_trace", dir + "/in.bin", dir + "/out");
            ConversionResult r = run_conversion(rq);
            EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
            EXPECT_EQ(status_low(r.status), ST_BAD_FORMAT);
            EXPECT_NE(r.message.find(f.looks_like), std::string::npos) << r.message;
        }
}

// A file cut inside its fixed structure is refused in words that say where it ends.
TEST(CellText, CutFilesAreRefusedWithWhereTheyEnd)
{
    const struct {
        const char* import;
        const char* file;
        const char* why;
    } cases[] = {
        {"jis_wordstream_import", "jis_wordstream/data/cut647.jws", "it ends inside its header"},
        {"jwp_blockfile_import", "jwp_blockfile/data/short.jbf", "shorter than a block file's header and directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ConversionRequest rq = test_request(c.import, "token_trace", XLAT_SOURCE_DIR "/tests/japanese/" + std::string(c.file),
                                            scratch_dir("cells-cut") + "/out");
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(status_low(r.status), ST_BAD_FORMAT);
        EXPECT_NE(r.message.find(c.why), std::string::npos) << r.message;
    }
}

}  // namespace
