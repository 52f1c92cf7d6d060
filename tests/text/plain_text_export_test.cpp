// plain_text_export_test.cpp - token streams into plain_text_export: layout, the five variants,
// delimited data and merge codes, table grids, suppressed regions and failed writes.
#include <string.h>

#include <algorithm>

#include <sstream>
#include <vector>

#include "text_test_helpers.h"
#include "token_feed.h"
#include "token_records.h"

namespace {

TabData tab(uint8_t kind)
{
    TabData t{};
    t.kind = kind;
    return t;
}

TEST(PlainTextExport, LeftTabsMoveToTheNextStop)
{
    std::string dir = scratch_dir("pte-tabs");
    TokenFeed feed;
    feed.text("abc").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
    feed.text("abcde").record(TK_TAB, 0, tab(TAB_LEFT)).text("y").code(TK_HARD_RETURN);
    feed.text("abc").record(TK_TAB, 0, tab(TAB_LEFT | TAB_DOT_LEADER)).text("z").code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "abc  x\r\nabcde     y\r\nabc. z\r\n");
}

// The column a tab is measured from counts every text run before it, short or long, in one token
// or several: each line's tab goes to the next stop (every 5 columns) past its text.
TEST(PlainTextExport, TabsAfterRunsOfEveryLength)
{
    std::string dir = scratch_dir("pte-tab-runs");
    TokenFeed feed;
    std::string expected;
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t first : {length, (size_t)1, length / 2}) {
            if (first == 0 || first > length) continue;
            std::string text;
            for (size_t i = 0; i < length; ++i) text += (char)('a' + i % 26);
            feed.text(text.substr(0, first));
            if (first < length) feed.text(text.substr(first));
            feed.record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
            expected += text + std::string((length / 5 + 1) * 5 - length, ' ') + "x\r\n";
        }
    }
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, expected);
}

TEST(PlainTextExport, CentredAndFlushRightItems)
{
    std::string dir = scratch_dir("pte-align");
    JustifyRecord centre{JUSTIFY_CENTER}, left{JUSTIFY_LEFT};
    PageSizeRecord wide{};
    wide.width = 12240;  // 102 columns: a page of 110
    std::string item(20, 'c');
    TokenFeed feed;
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text(item).code(TK_HARD_RETURN);
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, left);
    feed.record(TK_TAB, 0, tab(TAB_FLUSH_RIGHT)).text("right").code(TK_END_ALIGN).code(TK_HARD_RETURN);
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE, wide);
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text(item).code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, std::string(27, ' ') + item + "\r\n" + std::string(70, ' ') + "right\r\n" +
                              std::string(40, ' ') + item + "\r\n");
}

// Every line measures its aligned text from its own start, whatever a tab on an earlier line left,
// and left justification ends centring before the line it starts is written.
TEST(PlainTextExport, AlignmentStartsAfreshOnEveryLine)
{
    JustifyRecord centre{JUSTIFY_CENTER}, left{JUSTIFY_LEFT};
    LeftRightMargins m{};
    m.left = 1500;
    m.right = 1500;
    std::string c37(37, ' ');
    struct Case {
        const char* name;
        TokenFeed feed;
        std::string expected;
    } cases[4];
    cases[0].name = "after a tab and a hard return";
    cases[0].feed.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
    cases[0].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text("Centred line").code(TK_HARD_RETURN);
    cases[0].expected = "ab   x\r\n" + std::string(31, ' ') + "Centred line\r\n";
    cases[1].name = "after a tab and a soft return";
    cases[1].feed.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_SOFT_RETURN);
    cases[1].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text("Index").code(TK_HARD_RETURN);
    cases[1].expected = "ab   x\r\n" + std::string(35, ' ') + "Index\r\n";
    cases[2].name = "left justification after a centred line, with a margin";
    cases[2].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, m);
    cases[2].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text("Centred line").code(TK_HARD_RETURN);
    cases[2].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, left).text("Left").code(TK_HARD_RETURN);
    cases[2].expected = std::string(30, ' ') + "Centred line\r\n  Left\r\n  ";
    cases[3].name = "centring stays on from line to line";
    cases[3].feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY, centre).text("A").code(TK_HARD_RETURN);
    cases[3].feed.text("B").code(TK_HARD_RETURN);
    cases[3].expected = c37 + "A\r\n" + c37 + "B\r\n";
    for (const Case& c : cases) {
        TextRun run = tokens_to_text(scratch_dir("pte-align-line"), FMT_TEXT, c.feed.bytes);
        ASSERT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output, c.expected) << c.name;
    }
}

TEST(PlainTextExport, LeftMarginStartsEveryLine)
{
    std::string dir = scratch_dir("pte-margin");
    LeftRightMargins m{};
    m.left = 1800;
    m.right = 1200;
    TokenFeed feed;
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, m).text("one").code(TK_HARD_RETURN).text("two");
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "     one\r\n     two");
}

TEST(PlainTextExport, UnformattedWritesTabsAndSpaces)
{
    std::string dir = scratch_dir("pte-unformatted");
    TokenFeed feed;
    feed.text("a").record(TK_TAB, 0, tab(TAB_LEFT)).text("b").record(TK_INDENT, 0, IndentData{}).text("c");
    feed.code(TK_SOFT_RETURN).text("d").code(30).code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT_UNFORMATTED, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "a\tb\tc d\r\n");
}

TEST(PlainTextExport, WordPerfectWrapperHasPrefixAndCharacterCodes)
{
    std::string dir = scratch_dir("pte-wp51");
    ExtCharData ch{35, 4};
    TokenFeed feed;
    feed.text("ab").record(TK_EXT_CHAR, 0, ch).code(TK_HARD_RETURN).text("c").code(TK_HARD_PAGE);
    TextRun run = tokens_to_text(dir, FMT_TEXT_WP51, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    std::string prefix("\xFFWPC\x42\0\0\0\x01\x0A\0\x01\0\0\0\0\xFB\xFF\x05\0\x32\0\0\0\0\0", 26);
    prefix += std::string(40, '\0');
    ASSERT_EQ(run.output.size(), 66u + 9u);
    EXPECT_EQ(run.output.substr(0, 66), prefix);
    EXPECT_EQ(run.output.substr(66), std::string("ab\xC0\x23\x04\xC0\nc\n"));
}

// Texts inside records carry extended characters as 0xC0, number, set, 0xC0: they are written as
// the character, in the output code page or as the WordPerfect character code.
TEST(PlainTextExport, RecordTextsWriteTheirExtendedCharacters)
{
    std::string dir = scratch_dir("pte-record-text");
    ReferenceRecord ref{};
    strcpy(ref.shown, "caf\xC0\x29\x01\xC0 p. 3");
    HyphAltCharData alt{};
    alt.normal = ext_char_word(1, 41);
    TokenFeed feed;
    feed.record(TK_GROUP_GEN, TK_GEN_REFERENCE, ref).record(TK_HYPH_ALT_CHAR, 0, alt);
    TextRun text = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(text.result.status, ST_OK);
    EXPECT_EQ(text.output, "caf\xE9 p. 3\xE9");
    TextRun wp = tokens_to_text(dir, FMT_TEXT_WP51, feed.bytes);
    ASSERT_EQ(wp.result.status, ST_OK);
    EXPECT_EQ(wp.output.substr(66), "caf\xC0\x29\x01\xC0 p. 3\xC0\x29\x01\xC0");
}

TEST(PlainTextExport, DateAndTabSet)
{
    std::string dir = scratch_dir("pte-date-tabs");
    DateFormat date{};
    strcpy(date.tmpl, "%1.%2.4 7:9 $3");  // the test engine's date: 3 April 2026, 12:05
    TabSetRecord tabs{};
    for (uint16_t& p : tabs.pos) p = TABSET_NO_STOP;
    tabs.pos[0] = 1800;  // from the page edge: 1800 - 10 columns of margin offset - 60 = column 4
    tabs.pos[1] = 3000;  // column 14
    tabs.base = TABSET_ABSOLUTE;
    TokenFeed feed;
    feed.record(TK_GROUP_DISP, TK_DISP_DATE, date).code(TK_HARD_RETURN);
    feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    feed.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").record(TK_TAB, 0, tab(TAB_LEFT)).text("y");
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "03.04.2026 12:5 Apr\r\nab  x         y");
}

// A tab set seen before sets the same stops again: the ones a tab has settled since are unset
// again, and against new margins it sets new ones.
TEST(PlainTextExport, RepeatedTabSetsSetTheStopsAgain)
{
    TabSetRecord tabs{};
    for (uint16_t& p : tabs.pos) p = TABSET_NO_STOP;
    tabs.pos[0] = 1800;  // column 4 from the default margin offset of 10 columns, 14 from none
    tabs.pos[1] = 3000;  // column 14 from the default offset
    tabs.base = TABSET_ABSOLUTE;
    TabSetRecord dropped = tabs;
    dropped.pos[0] = 20;  // before the text's edge: dropped, 3000 takes its slot
    LeftRightMargins no_offset{};
    no_offset.left = 0;
    struct Case {
        const char* name;
        TokenFeed feed;
        const char* expected;
    };
    TabSetRecord other = tabs;
    other.pos[0] = 2400;  // column 9
    other.pos[1] = TABSET_NO_STOP;
    TokenFeed settled, margins, same, shifted, alternating;
    // A tab past the set stops settles stop 2 at column 24; set again, it is unset and settles at 19.
    settled.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    settled.text(std::string(20, 'a')).record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
    settled.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    settled.text(std::string(15, 'b')).record(TK_TAB, 0, tab(TAB_LEFT)).text("y");
    margins.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    margins.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
    margins.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, no_offset);
    margins.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    margins.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("y");
    same.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs).record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    same.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").record(TK_TAB, 0, tab(TAB_LEFT)).text("y");
    // A dropped position gives its slot to the next one, set once or twice.
    shifted.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, dropped);
    shifted.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, dropped);
    shifted.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x");
    alternating.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs).record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, other);
    alternating.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
    alternating.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, tabs);
    alternating.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("y").code(TK_HARD_RETURN);
    alternating.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_TAB_SET, other);
    alternating.text("abcdefg").record(TK_TAB, 0, tab(TAB_LEFT)).text("z");
    const Case cases[] = {
        {"settled stop", settled, "aaaaaaaaaaaaaaaaaaaa    x\r\nbbbbbbbbbbbbbbb    y"},
        {"new margins", margins, "ab  x\r\nab            y"},
        {"same set twice", same, "ab  x         y"},
        {"dropped position", shifted, "ab            x"},
        {"alternating sets", alternating, "ab       x\r\nab  y\r\nabcdefg  z"},
    };
    for (const Case& c : cases) {
        TextRun run = tokens_to_text(scratch_dir("pte-tab-sets"), FMT_TEXT, c.feed.bytes);
        ASSERT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output, c.expected) << c.name;
    }
}

// Every width of left margin starts every line: the short fills of a few columns and the long ones.
TEST(PlainTextExport, LeftMarginOfEveryWidth)
{
    for (int32_t width : {1, 2, 3, 4, 7, 8, 9, 16, 17, 63, 64, 65, 200}) {
        LeftRightMargins m{};
        m.left = (uint16_t)((width + 10) * 120);
        TokenFeed feed;
        feed.record(TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS, m).text("one").code(TK_HARD_RETURN);
        feed.text("two").code(TK_HARD_RETURN).code(TK_HARD_RETURN).text("four");
        TextRun run = tokens_to_text(scratch_dir("pte-margin-widths"), FMT_TEXT, feed.bytes);
        ASSERT_EQ(run.result.status, ST_OK) << width;
        std::string margin((size_t)width, ' ');
        EXPECT_EQ(run.output, margin + "one\r\n" + margin + "two\r\n" + margin + "\r\n" + margin + "four") << width;
    }
}

// Outside the column variant, with no table options set, every cell starts a line and every row
// ends with a blank line.
TEST(PlainTextExport, TablesOutsideTheColumnVariant)
{
    std::string dir = scratch_dir("pte-table-text");
    TokenFeed feed;
    feed.record(TK_GROUP_DEF, TK_DEF_TABLE, TableDefinition{}).record(TK_GROUP_TABLE, TK_TABLE_ROW, TableRowRecord{});
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, TableCellRecord{}).text("a");
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, TableCellRecord{}).text("b");
    feed.record(TK_GROUP_TABLE, TK_TABLE_OFF, TableRowRecord{}).text("end");
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "\r\n\r\n\r\na\r\nb\r\n\r\nend");
}

struct DelimitedCase {
    const char* name;
    TokenFeed feed;
    std::string expected;
};

TEST(PlainTextExport, DelimitedFieldsAndRecords)
{
    std::string dir = scratch_dir("pte-delimited");
    auto field = [](TokenFeed& f, const std::string& text) -> TokenFeed& {
        if (!text.empty()) f.text(text);
        return f.byte_record(TK_GROUP_MERGE, TK_MERGE_END_FIELD, 0).code(TK_HARD_RETURN);
    };
    auto record_end = [](TokenFeed& f) -> TokenFeed& {
        return f.token(TK_GROUP_MERGE, TK_MERGE_END_RECORD).code(TK_HARD_PAGE);
    };
    std::vector<DelimitedCase> cases;
    {
        TokenFeed f;
        field(f, "12");
        field(f, "ab");
        record_end(f);
        cases.push_back({"digits stay bare, other text is quoted", f, "12,\"ab\"\r\n"});
    }
    {
        TokenFeed f;
        field(f, "");
        field(f, "x");
        record_end(f);
        cases.push_back({"an empty field is two quotes", f, "\"\",\"x\"\r\n"});
    }
    {
        TokenFeed f;
        field(f, "say \"hi\"");
        record_end(f);
        cases.push_back({"quotes inside a field are doubled", f, "\"say \"\"hi\"\"\"\r\n"});
    }
    {
        TokenFeed f;
        f.text("12").code(TK_HARD_RETURN).text("34");
        field(f, "");
        record_end(f);
        cases.push_back({"a line end inside a field is kept", f, "\"12\r\n34\"\r\n"});
    }
    {
        TokenFeed f;
        f.token(TK_GROUP_MERGE, TK_MERGE_CMD_98);
        field(f, "skipped");
        record_end(f);
        field(f, "kept");
        record_end(f);
        cases.push_back({"a skipped merge record writes nothing", f, "\"kept\"\r\n"});
    }
    {
        TokenFeed f;
        HeaderFooterRecord hf{};
        f.record(TK_GROUP_HF, TK_HF_HEADER_A, hf).text("header").token(TK_GROUP_MERGE, TK_MERGE_CMD_98);
        f.record(TK_GROUP_HF, TK_HF_HEADER_A, hf);
        field(f, "body");
        record_end(f);
        cases.push_back({"a merge skip inside a header ends with it", f, "\"body\"\r\n"});
    }
    {
        TokenFeed f;
        field(f, "a");
        f.text("b");
        cases.push_back({"the last field without an end is still ended", f, "\"a\",\"b\""});
    }
    for (const DelimitedCase& c : cases) {
        TextRun run = tokens_to_text(dir, FMT_TEXT_DELIMITED, c.feed.bytes);
        EXPECT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output, c.expected) << c.name;
    }
}

// A field longer than the line buffer is written in order: delimiter, quote, every byte, quote.
TEST(PlainTextExport, DelimitedFieldLongerThanTheBuffer)
{
    std::string dir = scratch_dir("pte-long-field");
    std::string long_text;
    for (int i = 0; long_text.size() < 9000; ++i) long_text += "word" + std::to_string(i) + " \"q\", ";
    TokenFeed f;
    f.text("first").byte_record(TK_GROUP_MERGE, TK_MERGE_END_FIELD, 0).code(TK_HARD_RETURN);
    f.text(long_text).byte_record(TK_GROUP_MERGE, TK_MERGE_END_FIELD, 0).code(TK_HARD_RETURN);
    f.token(TK_GROUP_MERGE, TK_MERGE_END_RECORD).code(TK_HARD_PAGE);
    TextRun run = tokens_to_text(dir, FMT_TEXT_DELIMITED, f.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    std::string doubled;
    for (char c : long_text) doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
    EXPECT_EQ(run.output, "\"first\",\"" + doubled + "\"\r\n");
}

// Words of 1 to 17 bytes, and runs of up to the longest a text token holds, make up lines that end
// just before, at and past the end of the line buffer (4096 bytes) and span it twice: runs copied
// in place whole and runs that meet the buffer's end, and the line ends, all meet it somewhere,
// and every byte comes out once, in order.
TEST(PlainTextExport, WordRunsAndLineEndsAroundTheBufferEnd)
{
    std::string dir = scratch_dir("pte-word-runs");
    const uint16_t formats[] = {FMT_TEXT, FMT_TEXT_UNFORMATTED};
    const std::vector<size_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const std::vector<size_t> runs = {17, 18, 33, 700, 2047, 2048, 1};
    for (const std::vector<size_t>* sizes : {&words, &runs}) {
        for (uint16_t format : formats) {
            TokenFeed feed;
            std::string expected;
            size_t next = 0;
            for (size_t length : {4093u, 4094u, 4095u, 4096u, 4097u, 4111u, 8200u, 3u}) {
                std::string line;
                while (line.size() < length) {
                    size_t size = (*sizes)[next];
                    std::string word(size, (char)('a' + size % 26));
                    word.resize(std::min(word.size(), length - line.size()));
                    feed.text(word);
                    line += word;
                    next = (next + 1) % sizes->size();
                }
                feed.code(TK_HARD_RETURN);
                expected += line + "\r\n";
            }
            TextRun run = tokens_to_text(dir, format, feed.bytes);
            const char* what = sizes == &words ? "words" : "long runs";
            ASSERT_EQ(run.result.status, ST_OK) << format << " " << what;
            EXPECT_EQ(run.output, expected) << format << " " << what;
        }
    }
}

TEST(PlainTextExport, SuppressedRegionsWriteNothing)
{
    std::string dir = scratch_dir("pte-suppressed");
    HeaderFooterRecord hf{};
    CommentRecord comment{COMMENT_OPEN};
    TokenFeed feed;
    feed.text("before ").record(TK_GROUP_HF, TK_HF_HEADER_A, hf).text("header").code(TK_HARD_RETURN);
    feed.record(TK_GROUP_MISC, TK_MISC_COMMENT, comment).text("comment").record(TK_GROUP_MISC, TK_MISC_COMMENT, comment);
    feed.text("still header").record(TK_GROUP_HF, TK_HF_HEADER_A, hf).text("after").code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "before after\r\n");
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TableDefinition table_of(std::initializer_list<uint16_t> widths, uint16_t declared_columns = 0)
{
    TableDefinition d{};
    int i = 0;
    for (uint16_t w : widths) d.width[i++] = w;
    d.column_count = declared_columns ? declared_columns : (uint16_t)widths.size();
    return d;
}

TableCellRecord cell_at(uint8_t column, uint8_t span = 1)
{
    TableCellRecord c{};
    c.column = column;
    c.col_span = span;
    return c;
}

TEST(PlainTextExport, ColumnVariantLaysCellsSideBySide)
{
    std::string dir = scratch_dir("pte-grid");
    TokenFeed feed;
    feed.record(TK_GROUP_DEF, TK_DEF_TABLE, table_of({1200, 2400}));
    feed.record(TK_GROUP_TABLE, TK_TABLE_ROW, TableRowRecord{});
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, cell_at(0)).text("A1");
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, cell_at(1)).text("B1").code(TK_HARD_RETURN).text("B2");
    feed.record(TK_GROUP_TABLE, TK_TABLE_OFF, TableRowRecord{}).text("after").code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT_COLUMNS, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    std::vector<std::string> lines = split_lines(run.output);
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "A1" + std::string(10, ' ') + "B1" + std::string(20, ' '));
    EXPECT_EQ(lines[2], std::string(12, ' ') + "B2" + std::string(20, ' '));
    EXPECT_EQ(lines[3], "after");
}

// Text wider than its cell goes on in the cell's next line, at a blank where the line has one; it
// never runs into the next cell.
TEST(PlainTextExport, ColumnVariantWrapsInsideTheCell)
{
    std::string dir = scratch_dir("pte-grid-wrap");
    TokenFeed feed;
    feed.record(TK_GROUP_DEF, TK_DEF_TABLE, table_of({1200, 1200}));
    feed.record(TK_GROUP_TABLE, TK_TABLE_ROW, TableRowRecord{});
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, cell_at(0)).text("ABCDEFGHIJKLMNOP");
    feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, cell_at(1)).text("one two three four");
    feed.record(TK_GROUP_TABLE, TK_TABLE_OFF, TableRowRecord{}).text("after").code(TK_HARD_RETURN);
    TextRun run = tokens_to_text(dir, FMT_TEXT_COLUMNS, feed.bytes);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_TRUE(run.result.losses.empty());
    std::vector<std::string> lines = split_lines(run.output);
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[1], "ABCDEFGHIJ  one two   " + std::string(2, ' '));
    EXPECT_EQ(lines[2], "KLMNOP      three four" + std::string(2, ' '));
    EXPECT_EQ(lines[3], "after");
}

// A cell of 100 lines, in a narrow table where they fit and in tables whose widths, column count
// and cell index lie beyond what the grid can hold: nothing is read or written past the buffer.
TEST(PlainTextExport, ColumnVariantGridIsBounded)
{
    std::string dir = scratch_dir("pte-grid-bounds");
    struct GridCase {
        const char* name;
        TableDefinition def;
        uint8_t cell;
        bool all_lines_fit;
    } cases[] = {
        {"narrow", table_of({1200}), 0, true},
        {"wide columns", table_of({30000, 30000, 30000}), 2, false},
        {"column count beyond the record", table_of({1200, 1200}, 500), 200, false},
    };
    for (const GridCase& c : cases) {
        TokenFeed feed;
        feed.record(TK_GROUP_DEF, TK_DEF_TABLE, c.def).record(TK_GROUP_TABLE, TK_TABLE_ROW, TableRowRecord{});
        feed.record(TK_GROUP_TABLE, TK_TABLE_CELL, cell_at(c.cell, 31));
        for (int i = 0; i < 100; ++i) feed.text("L" + std::to_string(i)).code(TK_HARD_RETURN);
        feed.text(std::string(3000, 'z'));
        feed.record(TK_GROUP_TABLE, TK_TABLE_OFF, TableRowRecord{}).text("end");
        TextRun run = tokens_to_text(dir, FMT_TEXT_COLUMNS, feed.bytes);
        ASSERT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output.substr(run.output.size() - 3), "end") << c.name;
        // A cell longer than the row's grid goes on below it: nothing is left out.
        EXPECT_TRUE(run.result.losses.empty()) << c.name;
        // (A cell with no width of its own takes a line for each character.)
        size_t zs = 0, ls = 0;
        for (char ch : run.output) zs += ch == 'z', ls += ch == 'L';
        EXPECT_EQ(zs, 3000u) << c.name;
        EXPECT_EQ(ls, 100u) << c.name;
        if (c.all_lines_fit) {
            std::vector<std::string> lines = split_lines(run.output);
            ASSERT_GE(lines.size(), 102u);
            for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[1 + i].substr(0, 4).find("L" + std::to_string(i)), 0u) << i;
        }
    }
}

// A failed write is reported: through put_token while tokens arrive, and by the terminate callback
// for the last buffered line. The target is then not created.
TEST(PlainTextExport, FailedWritesAreReported)
{
    std::string dir = scratch_dir("pte-write-fail");
    struct FailCase {
        const char* name;
        std::string input;
        uint16_t format;
    } cases[] = {
        {"lines", "first line\r\nsecond line\r\nthird", FMT_TEXT},
        {"last line only, written at the end", "no line end here", FMT_TEXT},
        {"delimited", "a,b\r\nc,\"d\"\r\n", FMT_TEXT_DELIMITED},
        {"wrapper prefix", "x\r\n", FMT_TEXT_WP51},
    };
    for (const FailCase& c : cases) {
        TextRun good = text_to_text(dir, c.format, c.format, c.input);
        ASSERT_EQ(good.result.status, ST_OK) << c.name;
        uint32_t total = good.result.writes;
        ASSERT_GT(total, 0u) << c.name;
        for (uint32_t n : {1u, (total + 1) / 2, total}) {
            TextRun bad = convert_bytes(dir, "plain_text_import", c.format, "plain_text_export", c.format, c.input,
                                        [n](ConversionRequest& rq) { rq.faults.fail_write = n; });
            EXPECT_EQ(bad.result.status, ST_WRITE_FAILED) << c.name << ", write " << n << " of " << total;
            EXPECT_FALSE(file_exists(dir + "/output.bin")) << c.name << ", write " << n;
        }
    }
}

TEST(PlainTextExport, AllocationFailureStopsAtTheEntryPoint)
{
    std::string dir = scratch_dir("pte-alloc-fail");
    for (uint32_t n : {1u, 2u}) {
        TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, "text\n",
                                    [n](ConversionRequest& rq) { rq.faults.fail_allocation = n; });
        EXPECT_NE(run.result.status, ST_OK) << n;
    }
}

// A line longer than the column count holds (2^23 - 1 columns) keeps its column there, whether
// it comes as words or as whole runs: a tab after it moves on from the saturated column (3 columns
// to the stop past it, where the 8388708th column would have 2), and the next line starts afresh.
TEST(PlainTextExport, ColumnSaturatesOnAVeryLongLine)
{
    const std::string word = "abcdefghijk ";
    const size_t words = 699059;  // 8388708 columns
    std::string line;
    line.reserve(word.size() * words);
    for (size_t i = 0; i < words; ++i) line += word;
    const std::string expected = line + "   x\r\nab   y\r\n";
    for (bool as_words : {true, false}) {
        TokenFeed feed;
        if (as_words)
            for (size_t i = 0; i < words; ++i) feed.text(word);
        else
            feed.text(line);
        feed.record(TK_TAB, 0, tab(TAB_LEFT)).text("x").code(TK_HARD_RETURN);
        feed.text("ab").record(TK_TAB, 0, tab(TAB_LEFT)).text("y").code(TK_HARD_RETURN);
        TextRun run = tokens_to_text(scratch_dir(as_words ? "pte-long-words" : "pte-long-runs"), FMT_TEXT, feed.bytes);
        ASSERT_EQ(run.result.status, ST_OK) << as_words;
        EXPECT_TRUE(run.output == expected) << as_words << ": " << run.output.size() << " bytes, ends "
                                            << run.output.substr(run.output.size() > 20 ? run.output.size() - 20 : 0);
    }
}

}  // namespace
