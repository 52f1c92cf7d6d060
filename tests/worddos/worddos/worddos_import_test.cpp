// worddos_import_test.cpp - Word for DOS import: the token traces of fixture documents (runs, a
// footnote, running heads, columns, side-by-side paragraphs, hidden codes), damaged and refused
// files, and failed reads and allocations.
#include <ctype.h>
#include <gtest/gtest.h>

#include <sstream>

#include "wd_test_util.h"

namespace {

std::string fixture(const char* name) { return read_file(wd_data("worddos", name)); }

struct TraceCase {
    const char* file;
    std::vector<std::string> lines;  // in this order, others between
};

const TraceCase k_traces[] = {
    {"runs.doc",
     {"TK_TEXT \"Plain words, \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_TEXT \"bold words\"",
      "TK_ATTR_OFF len=1 attr=ATTR_BOLD", "TK_ATTR_ON len=1 attr=ATTR_ITALIC", "TK_TEXT \"italic ones\"",
      "TK_ATTR_OFF len=1 attr=ATTR_ITALIC", "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE", "TK_HARD_RETURN",
      "TK_TEXT \"A centred paragraph.\"", "TK_TEXT \"A right paragraph.\"", "TK_TEXT \"A justified paragraph with a hyphen\"",
      "TK_HYPHEN", "TK_TEXT \"ated word.\""}},
    {"footnote.doc",
     {"TK_TEXT \"The text with a note\"", "TK_SET_FOOTNOTE_NUMBER", "TK_DEF_FOOTNOTE_OPTS", "TK_NOTE_FOOTNOTE len=3 number=0x0001",
      "TK_NOTE_NUMBER", "TK_TEXT \" The footnote text.\"", "TK_NOTE_FOOTNOTE len=3", "TK_TEXT \" after it.\"",
      "TK_TEXT \"The second paragraph.\""}},
    // Consecutive running-head paragraphs of one kind make one header.
    {"heads.doc",
     {"TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Header line of every page\"", "TK_HARD_RETURN",
      "TK_TEXT \"Second header line\"", "TK_HARD_RETURN", "TK_HF_HEADER_A len=8",
      "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Footer line of every page\"", "TK_HF_FOOTER_A len=8",
      "TK_TEXT \"Body text of the document.\"", "TK_TEXT \"More body text.\""}},
    // A first-page header is placed first and discontinued at the first page break.
    {"firstpage.doc",
     {"TK_HF_HEADER_A len=8 occurrence=2", "TK_TEXT \"Header of the first page only\"", "TK_HF_HEADER_A len=8",
      "TK_TEXT \"Body text under it.\"", "TK_TEXT \"Another body paragraph.\"", "TK_HARD_PAGE", "TK_HF_HEADER_A len=8",
      "TK_HF_HEADER_A len=8", "TK_TEXT \"The second page.\""}},
    // A bordered paragraph is a text box.
    {"frame.doc",
     {"TK_TEXT \"Text before the frame.\"", "TK_DEF_TEXTBOX_OPTS len=60 border=0x5555", "TK_BOX_TEXT len=369 number=0x0021",
      "TK_TEXT \"Framed text inside a border.\"", "TK_BOX_TEXT len=369", "TK_TEXT \"Text after the frame.\""}},
    // A first-line indent tabs through the stops up to its position; a hanging one releases the margin.
    {"indent.doc",
     {"TK_TAB len=5 kind=0x02 current=2700 target=2700", "TK_TAB len=5 kind=0x02 current=2700 target=2700",
      "TK_TEXT \"A first line indented by an inch.\"",
      "TK_TAB len=5 kind=0x80 current=1500 target=1500", "TK_TEXT \"A hanging paragraph.\""}},
    {"columns.doc",
     {"TK_DEF_COLUMNS len=98 count_flags=0x02 edges=[1500,4830,5365,8700]", "TK_COLUMNS_ON",
      "TK_TEXT \"Text set in two newspaper columns on the page.\"", "TK_TEXT \"Another paragraph in the columns.\""}},
    {"side.doc",
     {"TK_DEF_COLUMNS len=98 count_flags=0x42 edges=[1500,5100,5100,8700]", "TK_COLUMNS_ON",
      "TK_TEXT \"Left side paragraph.\"", "TK_HARD_PAGE", "TK_TEXT \"Right side paragraph.\"", "TK_HARD_RETURN",
      "TK_COLUMNS_END_EOL", "TK_TEXT \"Ordinary paragraph after them.\""}},
    {"hidden.doc",
     {"TK_GEN_MARK_BEGIN len=1", "TK_TEXT \"Contents entry\"", "TK_GEN_MARK_END len=1", "TK_TEXT \"Body with \"",
      "TK_GEN_INDEX_ENTRY len=128 heading=\"Heading\" subheading=\"Sub\"", "TK_TEXT \"an index entry.\"",
      "TK_TEXT \"Visible text \"", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \"secret note\"", "TK_MISC_COMMENT len=1",
      "TK_TEXT \" and more.\""}},
    // Codes this reader does not know stay hidden text; a contents entry inside its code is the
    // marked text; an include's name keeps its extension.
    {"codes.doc",
     {"TK_TEXT \"Before \"", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \".q.secret words;\"", "TK_MISC_COMMENT len=1",
      "TK_TEXT \" middle \"", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \".t.Short;Long citation\"",
      "TK_MISC_COMMENT len=1", "TK_TEXT \" after. \"", "TK_GEN_MARK_BEGIN len=1 kind=0x01",
      "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \"Chapter One\"", "TK_MISC_COMMENT len=1",
      "TK_GEN_MARK_END len=1 kind=0x01", "TK_TEXT \" more.\"", "TK_HARD_RETURN",
      "TK_GEN_SUBDOC_BEGIN len=110 value=0x01 file_name=\"C:\\\\DOCS\\\\PART.DOC\"", "TK_TEXT \"End.\""}},
    // Each block protect ends after the first paragraph not kept with the next, the last at the end.
    {"keep.doc",
     {"TK_BLOCK_PROTECT len=4", "TK_TEXT \"Kept together.\"", "TK_HARD_RETURN", "TK_BLOCK_PROTECT len=3 flags=0x01",
      "TK_BLOCK_PROTECT len=4", "TK_TEXT \"Kept with next.\"", "TK_HARD_RETURN", "TK_TEXT \"Plain.\"",
      "TK_HARD_RETURN", "TK_BLOCK_PROTECT len=3 flags=0x01", "TK_TEXT \"Also plain.\"", "TK_BLOCK_PROTECT len=4",
      "TK_TEXT \"Last kept with next.\"", "TK_BLOCK_PROTECT len=3 flags=0x01"}},
};

TEST(WordDosImport, FixturesGiveTheirTokens)
{
    for (const TraceCase& c : k_traces) {
        WdRun run = wd_trace_file("worddos_import", wd_data("worddos", c.file));
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.file;
        std::string missing;
        EXPECT_TRUE(wd_in_order(wd_body(run.trace), c.lines, &missing)) << c.file << ": no " << missing << "\n" << run.trace;
        // Every block protect that opens is closed.
        size_t opens = 0, closes = 0;
        for (const std::string& l : wd_body(run.trace)) {
            opens += l == "TK_BLOCK_PROTECT len=4";
            closes += l == "TK_BLOCK_PROTECT len=3 flags=0x01";
        }
        EXPECT_EQ(opens, closes) << c.file << "\n" << run.trace;
    }
}

// Font sizes are the runs' own: 10 points is 500 (the size readers show), not half of it.
TEST(WordDosImport, FontSizesAsTheRunsGiveThem)
{
    WdRun run = wd_trace_file("worddos_import", wd_data("worddos", "sizes.doc"));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(run.trace);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("TK_FONT_CHANGE", 0) == 0 || l.rfind("TK_TEXT", 0) == 0)
            lines.push_back(l.rfind("TK_TEXT", 0) == 0 ? l : l.substr(l.find("point_size="), 15));
    std::vector<std::string> want = {"point_size=500 ", "TK_TEXT \"Ten points, \"", "point_size=600 ",
                                     "TK_TEXT \"twelve points, \"", "point_size=900 ", "TK_TEXT \"eighteen points.\""};
    EXPECT_EQ(lines, want) << run.trace;
}

// The only header and footer brackets are those of the heads; a note's text ends without a
// paragraph end of its own.
TEST(WordDosImport, HeadsAndNotesBracketsOnly)
{
    WdRun heads = wd_trace_file("worddos_import", wd_data("worddos", "heads.doc"));
    size_t n = 0;
    for (size_t at = 0; (at = heads.trace.find("TK_HF_HEADER_A", at)) != std::string::npos; at++) n++;
    EXPECT_EQ(n, 2u) << heads.trace;
    WdRun note = wd_trace_file("worddos_import", wd_data("worddos", "footnote.doc"));
    size_t open = note.trace.find("TK_NOTE_FOOTNOTE len=3 number"), close = note.trace.find("TK_NOTE_FOOTNOTE len=3\n");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(note.trace.substr(open, close - open).find("TK_HARD_RETURN"), std::string::npos) << note.trace;
}

// A code that only hidden text carries is not left as a comment: the contents code opens no comment.
TEST(WordDosImport, HiddenCodesOpenNoComment)
{
    WdRun run = wd_trace_file("worddos_import", wd_data("worddos", "hidden.doc"));
    std::vector<std::string> body = wd_body(run.trace);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body[0], "TK_GEN_MARK_BEGIN len=1") << run.trace;
}

// Words of letters and digits: hidden text and note marks, which wps2text shows, split alike.
std::map<std::string, int> letter_words(const std::string& text)
{
    std::map<std::string, int> out;
    std::string w;
    for (char c : text + " ") {
        if (isalnum((unsigned char)c)) {
            w += c;
        } else if (!w.empty()) {
            out[w]++;
            w.clear();
        }
    }
    return out;
}

// The fixtures are real Word for DOS files: wps2text reads every word the import gives.
TEST(WordDosImport, FixturesAreReadByWps2text)
{
    WD_REQUIRE_TOOL("wps2text");
    for (const TraceCase& c : k_traces) {
        std::string text = wd_tool("wps2text '" + wd_data("worddos", c.file) + "'");
        WdRun run = wd_trace_file("worddos_import", wd_data("worddos", c.file));
        std::string ours;
        for (const std::string& l : wd_body(run.trace))
            if (l.rfind("TK_TEXT \"", 0) == 0) ours += l.substr(9, l.size() - 10);
            else if (l == "TK_HYPHEN") ours += "-";
            else ours += " ";
        std::string missing;
        EXPECT_GE(word_count_share(letter_words(ours), letter_words(text), &missing), 1.0) << c.file << ":" << missing;
    }
}

std::string with_word(std::string bytes, size_t at, uint16_t v)
{
    bytes[at] = (char)(v & 0xFF);
    bytes[at + 1] = (char)(v >> 8);
    return bytes;
}

TEST(WordDosImport, RefusedHeaders)
{
    const std::string good = fixture("runs.doc");
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t status;
        const char* why;  // the refusal's words
    } cases[] = {
        {"wrong ident", with_word(good, 0, 0x1234), ST_BAD_FORMAT, "not a Word for DOS document"},
        {"document type", with_word(good, 2, 1), ST_BAD_FORMAT, "not a document"},
        {"wrong tool", with_word(good, 4, 0xAB01), ST_BAD_FORMAT, "not a Word for DOS document"},
        {"header cut short", good.substr(0, 100), ST_BAD_FORMAT, "it ends inside its 128-byte header"},
        {"empty file", "", ST_BAD_FORMAT, "the file is empty"},
        {"read-only flag", with_word(good, 116, 0x0200), ST_PROTECTED, "the document is locked"},
        {"Word for Windows 2.x", with_word(good, 0, 0xA5DB), ST_BAD_FORMAT, "winword2_import reads it"},
        {"Word 6 container", with_word(good, 0, 0xCFD0), ST_BAD_FORMAT, "winword6_import reads Word 6/95"},
    };
    for (const Case& c : cases) {
        WdRun run = wd_trace_bytes("worddos_import", c.bytes);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.what;
        EXPECT_NE(run.result.message.find(c.why), std::string::npos) << c.what << ": " << run.result.message;
    }
}

// Damaged tables and counts: the text that is there still converts.
TEST(WordDosImport, DamagedTablesKeepTheText)
{
    const std::string good = fixture("footnote.doc");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text end past the file", with_word(good, 14, 0x7FFF)},
        {"property pages past the file", with_word(with_word(good, 18, 0x7000), 20, 0x7100)},
        {"note table past the file", with_word(good, 22, 0x7000)},
        {"section table far away", with_word(with_word(good, 24, 3), 26, 0x7FFF)},
        {"summary beyond", with_word(with_word(good, 28, 2), 106, 0x7FFF)},
        {"bookmark table claimed", with_word(good, 120, 0x7FFF)},
    };
    for (const Case& c : cases) {
        WdRun run = wd_trace_bytes("worddos_import", c.bytes);
        EXPECT_TRUE(run.status == 0 || run.status == ST_END_OF_INPUT) << c.what << ": " << run.status;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.what;
        EXPECT_NE(run.trace.find("The text with a note"), std::string::npos) << c.what;
    }
    // A page of run entries that claims 255 runs holds at most what fits.
    std::string many = good;
    for (size_t page = 1; page * 128 + 127 < many.size(); page++) many[page * 128 + 127] = (char)0xFF;
    WdRun run = wd_trace_bytes("worddos_import", many);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

// Every cut of a file ends with a status and releases what it took.
TEST(WordDosImport, EveryTruncationEndsCleanly)
{
    for (const char* name : {"footnote.doc", "heads.doc", "hidden.doc"}) {
        const std::string good = fixture(name);
        for (size_t n = 0; n < good.size(); n += 37) {
            WdRun run = wd_trace_bytes("worddos_import", good.substr(0, n));
            EXPECT_EQ(run.result.leaked_blocks, 0u) << name << " cut at " << n;
            EXPECT_EQ(run.result.streams_left, 0u) << name << " cut at " << n;
        }
    }
}

TEST(WordDosImport, FailedReadsAndAllocationsEndCleanly)
{
    std::string path = wd_data("worddos", "footnote.doc");
    WdRun good = wd_trace_file("worddos_import", path);
    ASSERT_EQ(good.status, 0);
    for (uint32_t n = 1; n <= good.result.reads; n++) {
        WdOptions o;
        o.faults.fail_read = n;
        WdRun run = wd_trace_file("worddos_import", path, o);
        EXPECT_NE(run.status, 0) << "read " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "read " << n;
    }
    for (uint32_t n = 1; n <= good.result.allocations; n++) {
        WdOptions o;
        o.faults.fail_allocation = n;
        WdRun run = wd_trace_file("worddos_import", path, o);
        EXPECT_NE(run.status, 0) << "allocation " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "allocation " << n;
    }
}

// Hidden text goes to the WordPerfect 6 writer as hidden marks, to others as comments.
TEST(WordDosImport, HiddenTextByExportFormat)
{
    WdOptions o;
    o.export_format = 4;
    WdRun run = wd_trace_file("worddos_import", wd_data("worddos", "hidden.doc"), o);
    EXPECT_NE(run.trace.find("TK_MARK_HIDDEN len=1 value=0x01"), std::string::npos) << run.trace;
    EXPECT_EQ(run.trace.find("TK_MISC_COMMENT"), std::string::npos) << run.trace;
}

}  // namespace

namespace {

std::string le16s(uint32_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
std::string le32s(uint32_t v) { return le16s(v & 0xFFFF) + le16s(v >> 16); }

// A document with more bookmarks than a fixed table would hold: every one is put, each end with
// the name of the start that it ends.
TEST(WordDosImport, ManyBookmarksAllPut)
{
    std::string doc = fixture("runs.doc");
    ASSERT_EQ(doc.size() % 128, 0u);
    const uint32_t n = 700;
    // Table: flags, count, a word; n + 1 start positions; n (name, end) pairs and a word pair;
    // n + 1 end positions; a word; the names.
    std::string table = le16s(0x09) + le16s(n) + le16s(0);
    for (uint32_t i = 0; i < n; i++) table += le32s(0);
    table += le32s(0xFFFFFFFF);
    for (uint32_t i = 0; i < n; i++) table += le16s(i + 1) + le16s(i + 1);
    table += le32s(0);
    for (uint32_t i = 0; i < n; i++) table += le32s(5);
    table += le32s(0xFFFFFFFF);
    table += le16s(0);
    for (uint32_t i = 0; i < n; i++) {
        std::string name = "mark" + std::to_string(i + 1);
        table += (char)name.size() + name;
    }
    table.resize((table.size() + 127) / 128 * 128, '\0');
    uint32_t first = (uint32_t)(doc.size() / 128);
    doc += table;
    doc.replace(22, 2, le16s(first));                                   // bookmark table page
    doc.replace(120, 2, le16s((uint32_t)(doc.size() / 128)));          // and its end
    WdRun run = wd_trace_bytes("worddos_import", doc);
    ASSERT_EQ(run.status, 0) << run.trace;
    size_t starts = 0, ends = 0;
    for (size_t at = 0; (at = run.trace.find("TK_MARK_BOOKMARK", at)) != std::string::npos; at++)
        (run.trace.compare(run.trace.find("flags=", at), 10, "flags=0x02") == 0 ? starts : ends)++;
    EXPECT_EQ(starts, n);
    EXPECT_EQ(ends, n);
    EXPECT_NE(run.trace.find("flags=0x02 name=\"mark700\""), std::string::npos);
    EXPECT_NE(run.trace.find("flags=0x04 name=\"mark700\""), std::string::npos);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

}  // namespace
