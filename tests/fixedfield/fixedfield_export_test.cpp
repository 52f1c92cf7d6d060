// fixedfield_export_test.cpp - fixed-field header export: the header block byte for byte, the blocks,
// the body's bytes for token scripts, notes, and failures.
#include <gtest/gtest.h>

#include "filter_runs.h"

namespace {

FilterRun export_ff(const std::string& script, FaultPlan faults = FaultPlan())
{
    return run_script("fixedfield_export", script, faults);
}

const char* const SUMMARY = "TK_DOC_SUMMARY title=\"My title\" author=\"Ann\" typist=\"Tom\" abstract=\"Short\"\n";

// The header block's fields where the writer puts them (the test engine's date is 2026-04-03).
TEST(FixedFieldExport, HeaderBlockByteForByte)
{
    FilterRun run = export_ff(std::string(SUMMARY) +
                              "TK_PAGEFMT_PAGE_SIZE height=14040 width=9960\nTK_PAGEFMT_TB_MARGINS top=600 bottom=1800\n"
                              "TK_PAGEFMT_LR_MARGINS left=1800 right=1200\nTK_PAGEFMT_JUSTIFY mode=1\n"
                              "TK_PAGEFMT_LINE_HEIGHT height=150\nTK_TEXT \"x\"\n");
    ASSERT_EQ(run.status, ST_OK) << read_file(run_dir() + "/in.script.err");
    ASSERT_GE(run.text.size(), 1536u);
    const std::string& f = run.text;
    struct Field {
        size_t at;
        std::string bytes;
    };
    const Field fields[] = {
        {0, "6.0        "},
        {11, "My title" + std::string(27, ' ')},
        {46, "Ann" + std::string(17, ' ')},
        {66, "Tom" + std::string(17, ' ')},
        {86, "Short" + std::string(65, ' ')},
        {156, "04/03/26"},
        {164, bytes({':', 0, 0, 0x77, 0x70, 0}) + std::string(124, ' ') + bytes({0, 0}) + std::string(69, ' ')},
        {365, " 83  117   05   15   15  "},  // width, length, top, bottom, left column: x10 read as 4 digits
        {390, std::string(10, ' ') + "n      n" + bytes({0x66, 0x6F, 0x20, 0x20}) + "y8" + bytes({0, 0})},
        {416, std::string(96, ' ')},
        {512, bytes({0xB3, '1', 0xFA, '1'})},
    };
    for (const Field& fl : fields) EXPECT_EQ(hex(f.substr(fl.at, fl.bytes.size())), hex(fl.bytes)) << "at " << fl.at;
    // Each text block: a format line, the end mark, zeros to 512 bytes.
    for (size_t block : {512u, 1024u}) {
        size_t end = f.find('\xDE', block);
        ASSERT_LT(end, block + 512);
        EXPECT_EQ(f[end - 1], '\x11');
        EXPECT_EQ(f.substr(end + 1, block + 512 - end - 1), std::string(block + 511 - end, '\0'));
    }
    // The body starts with its format line, counted from the header's left margin column (15): the
    // ruler from column 18 has the stop of column 20 and ends at column 73 (83 across less 10).
    std::string line = f.substr(1536, f.find('\x11', 1536) + 1 - 1536);
    EXPECT_EQ(line.substr(0, 4), bytes({0xB3, '1', 0xFA, '1'}));
    EXPECT_EQ(line[4 + 20 - 18], '\x10');
    EXPECT_EQ(line.size(), 4u + (73 - 18) + 1);
    EXPECT_EQ(line.find('['), std::string::npos);
    EXPECT_EQ(f.substr(1536 + line.size()), "x\xDE");
}

// Values the header's fields cannot hold: a summary that comes after the header, long pages.
TEST(FixedFieldExport, HeaderEdges)
{
    FilterRun late = export_ff("TK_TEXT \"x\"\n" + std::string(SUMMARY));
    ASSERT_EQ(late.status, ST_OK);
    EXPECT_EQ(late.text.substr(0, 156), "6.0" + std::string(153, ' '));
    FilterRun empty = export_ff("");
    ASSERT_EQ(empty.status, ST_OK);
    EXPECT_EQ(empty.text.size(), 1537u);  // header, two blocks and the end mark: a file the reader takes
    EXPECT_EQ(empty.text.back(), '\xDE');
    // A page of fifty inches keeps its three digits (no byte-wide wrap).
    FilterRun long_page = export_ff("TK_PAGEFMT_PAGE_SIZE height=60000 width=10200\nTK_TEXT \"x\"\n");
    EXPECT_EQ(long_page.text.substr(370, 5), "500  ");
}

TEST(FixedFieldExport, TokensGiveTheirBytes)
{
    struct Case {
        const char* name;
        std::string script;
        std::string body;  // after the body's format line, up to the end mark
    };
    const Case cases[] = {
        {"text and hard return", "TK_TEXT \"ab\"\nTK_HARD_RETURN\nTK_TEXT \"c\"\n", "ab\x11" "c"},
        {"centred line", "TK_TAB kind=0xe0 current=0 target=0\nTK_TEXT \"T\"\nTK_HARD_RETURN\n", "T\x04"},
        {"tabs", "TK_TAB\nTK_TEXT \"a\"\nTK_TAB kind=0x40\nTK_TEXT \"1.5\"\nTK_TAB kind=0x48\nTK_TAB_CHAR\n",
         "\x10" "a\x1E" "1.5\x10\x10"},
        {"attributes", "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\n"
                       "TK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\n"
                       "TK_ATTR_ON attr=ATTR_SUBSCRIPT\nTK_ATTR_OFF attr=ATTR_SUBSCRIPT\nTK_ATTR_ON attr=ATTR_ITALIC\n",
         "\x13" "b\x13\xFE\xFE\x18\x19\x19\x18"},
        {"pages and hyphens", "TK_TEXT \"a\"\nTK_SOFT_PAGE\nTK_HARD_PAGE\nTK_HYPHEN\nTK_SOFT_HYPHEN\nTK_HARD_SPACE\n",
         "a \x7F\xC1-\xA9\xF0"},
        {"characters", "TK_EXT_CHAR number=0x41 set=0\nTK_EXT_CHAR number=5 set=4\n", "A\x01\xB6"},
        {"text bytes that would be codes", "TK_TEXT \"a\\x11\\xb8b\"\n", "a  b"},
        {"date and overstrike", "TK_DISP_DATE tmpl=\"3 1, 4\"\nTK_DISP_OVERSTRIKE len=2 data=\"o/\"\n", "&DATEo\x1B/"},
        {"paragraph spacing", "TK_MARK_PARA_SPACING before=400 after=200\nTK_TEXT \"p\"\nTK_HARD_RETURN\n",
         "\x11\x11p\x11\x11"},
        {"table cells and rows end lines", "TK_TABLE_CELL\nTK_TEXT \"a\"\nTK_TABLE_ROW\nTK_TEXT \"b\"\n", "\x11" "a\x11\x11" "b"},
        {"watermark and comment dropped", "TK_TEXT \"x\"\nTK_HF_WATERMARK_A\nTK_TEXT \"gone\"\nTK_HF_WATERMARK_A\n"
                                          "TK_MISC_COMMENT\nTK_TEXT \"gone\"\nTK_MISC_COMMENT\nTK_TEXT \"y\"\n", "xy"},
    };
    for (const Case& c : cases) {
        FilterRun run = export_ff(c.script);
        ASSERT_EQ(run.status, ST_OK) << c.name << read_file(run_dir() + "/in.script.err");
        EXPECT_TRUE(clean(run)) << c.name;
        ASSERT_GT(run.text.size(), 1537u) << c.name;
        size_t start = run.text.find('\x11', 1536) + 1;
        EXPECT_EQ(hex(run.text.substr(start, run.text.size() - 1 - start)), hex(c.body)) << c.name;
        EXPECT_EQ(run.text.back(), '\xDE') << c.name;
    }
}

// The first note's reference is 0xB8 and 1 in the body; the notes section after 0xD0 and a format line
// holds 0xB8, 1, the note's text and 0x11. A document without notes has no notes section.
TEST(FixedFieldExport, NotesGoToTheNotesSection)
{
    FilterRun run = export_ff("TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"one\"\nTK_NOTE_FOOTNOTE\n"
                              "TK_TEXT \"b\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"two\"\nTK_NOTE_FOOTNOTE\n");
    ASSERT_EQ(run.status, ST_OK);
    EXPECT_TRUE(clean(run));
    size_t start = run.text.find('\x11', 1536) + 1;
    std::string rest = run.text.substr(start);
    size_t notes = rest.find('\xD0');
    ASSERT_NE(notes, std::string::npos);
    EXPECT_EQ(rest.substr(0, notes), "a\xB8" "1b\xB8" "2");
    std::string section = rest.substr(rest.find('\x11', notes) + 1);
    EXPECT_EQ(section, "\xB8" "1one\x11\xB8" "2two\x11\xDE");
    FilterRun none = export_ff("TK_TEXT \"a\"\n");
    EXPECT_EQ(none.text.find('\xD0'), std::string::npos);
    // A note before any text: its reference still follows the header block.
    FilterRun first = export_ff("TK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"a\"\n");
    EXPECT_EQ(first.text.substr(0, 3), "6.0");
    EXPECT_EQ(first.text.substr(first.text.find('\x11', 1536) + 1, 3), "\xB8" "1a");
}

// A long header is cut to what its block holds; the body still starts at 1536.
TEST(FixedFieldExport, HeaderTextIsBoundedByItsBlock)
{
    FilterRun run = export_ff("TK_HF_HEADER_A occurrence=1\nTK_TEXT \"" + std::string(700, 'h') + "\"\nTK_HF_HEADER_A\n"
                              "TK_TEXT \"body\"\n");
    ASSERT_EQ(run.status, ST_OK);
    EXPECT_EQ(run.text[400], 'y');
    EXPECT_EQ(run.text[1023], '\xDE');
    EXPECT_EQ(run.text.substr(1536, 1), "\xB3");
    EXPECT_NE(run.text.find("body", 1536), std::string::npos);
}

TEST(FixedFieldExport, FailedWriteIsReturned)
{
    for (uint32_t n : {1u, 600u, 1540u}) {
        FaultPlan faults;
        faults.fail_write = n;
        FilterRun run = export_ff("TK_TEXT \"one\"\nTK_HARD_RETURN\nTK_TEXT \"two\"\n", faults);
        EXPECT_FALSE(conversion_succeeded(run.status)) << n;
        EXPECT_TRUE(clean(run)) << n;
    }
    FaultPlan no_memory;
    no_memory.fail_allocation = 2;
    FilterRun run = export_ff("TK_TEXT \"one\"\n", no_memory);
    EXPECT_FALSE(conversion_succeeded(run.status));
}

}  // namespace
