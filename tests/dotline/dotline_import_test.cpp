// dotline_import_test.cpp - double-dot command-line import of built documents: text and control bytes,
// command lines, headers and footers, layout records, and files that must be refused.
#include <gtest/gtest.h>

#include "line_format_test_util.h"

namespace {

// Builds double-dot files in memory, imports them and checks the token trace. A test gives the
// text and, if it needs them, layout records; dot_build() adds the end mark and the trailer, whose
// sizes and padding must agree with the records for the import to accept the file. Most checks
// compare the body's tokens in exact order with the page setup filtered out, while the layout test
// looks for the page setup itself. The remaining tests cover damaged trailers and text longer than
// the reader's buffers.
struct Record {
    uint8_t page_lines = 66, lines_per_inch = 6, spacing = 0, ruler_start = 10, first = 7, last = 60, justify = 1;
    std::string ruler;  // 250 bytes: '\' at column 12, stops every 5, '/' at column 75
};

// Index 0 stands for column `start`, so column 12 is at index 2. The right margin is written last
// because it may fall on a stop: with right = 70 the '/' replaces the '+' there. Both margins must
// lie within the 250 columns from `start`.
std::string default_ruler(int left = 12, int right = 75, int start = 10)
{
    std::string r(250, '-');
    r[(size_t)(left - start)] = '\\';
    for (int c = 15; c <= 70; c += 5) r[(size_t)(c - start)] = '+';
    r[(size_t)(right - start)] = '/';
    return r;
}

// The text, then the trailer with these records, laid out as the format has it.
std::string dot_build(const std::string& text, std::vector<Record> records = {Record()}, bool trailer = true)
{
    // One 0x1A ends the text. Without a trailer the file stops here, which is the form the refusal
    // test needs.
    std::string f = text + "\x1A";
    if (!trailer) return f;
    f += std::string("\x1A") + "LAYOUT 000\r\n";
    // Writes at least one pad byte, then goes on to a 128-byte boundary, where the records must
    // start.
    do f += '\x1A'; while (f.size() % 128);
    // The length covers the 0x02, the count byte and 312 bytes a record: two records give 626,
    // none gives 2.
    f += le16((uint16_t)(records.size() * 312 + 2)) + "\x02" + std::string(1, (char)records.size());
    for (const Record& r : records) {
        std::string ruler = r.ruler.empty() ? default_ruler() : r.ruler;
        std::string b = le16(1) + le16(1) + bytes({0, r.page_lines, r.lines_per_inch, r.spacing, 0, 0, 0, r.ruler_start,
                                                   0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, r.first, r.last, 0, 0, 0, 0, 0, '?',
                                                   r.justify, 0, 0, 0, 0, 0, 0});
        // The record comes to 312 bytes only with a ruler of 250: 38 bytes before its length word,
        // 2 for that word, 250, then 2 and 20. A ruler of another size would contradict the length
        // written above.
        b += le16((uint16_t)ruler.size()) + ruler + bytes({r.first, 10}) + std::string(20, '\0');
        f += b;
    }
    size_t end = (f.size() + 127) / 128 * 128 + 2;
    f += std::string(end - f.size(), '\0') + std::string(126, '\x1A');
    return f;
}

// The body's tokens, the layout's page-format tokens left out.
std::vector<std::string> body(const std::string& trace)
{
    std::vector<std::string> out;
    // 11 is the length of "TK_PAGEFMT_". The default record yields page setup tokens that would
    // otherwise have to be repeated in the expected lists.
    for (const std::string& l : lines_of(trace))
        if (l.compare(0, 11, "TK_PAGEFMT_") != 0) out.push_back(l);
    return out;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

TEST(DotlineImport, TextAndControlBytesGiveTheirTokens)
{
    // The ruler starts at column 10 and the left margin is at 12, so two leading blanks belong to
    // the margin: three blanks before x leave one in the text, and the two before d after a soft
    // hyphen vanish. A paragraph end closes open attributes before its hard return, and not in the
    // reverse order of opening. Flush right goes to 9000, which is column 75 at 120 units. Of
    // three header numbers the first two become headers A and B, the third gives no tokens, and
    // the first used again sets A anew.
    const Case cases[] = {
        {"a paragraph of two lines", "one\r\ntwo\x14\r\n",
         {"TK_TEXT \"one\"", "TK_SOFT_RETURN", "TK_TEXT \"two\"", "TK_HARD_RETURN"}},
        {"an empty line is a paragraph end", "a\r\n\r\n", {"TK_TEXT \"a\"", "TK_SOFT_RETURN", "TK_HARD_RETURN"}},
        {"indentation up to the left margin", "   x\x14\r\n", {"TK_TEXT \" x\"", "TK_HARD_RETURN"}},
        {"overprinted line", "x\ry\n", {"TK_TEXT \"x\"", "TK_TEXT \"y\"", "TK_SOFT_RETURN", "TK_SET_ADVANCE amount=-200"}},
        {"attributes toggle, a paragraph end closes them", "\x12" "b\x12\x1F" "u\x1C\x1D\x14\r\n",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE",
          "TK_TEXT \"u\"", "TK_ATTR_ON attr=ATTR_STRIKEOUT", "TK_ATTR_ON attr=ATTR_SHADOW",
          "TK_ATTR_OFF attr=ATTR_STRIKEOUT", "TK_ATTR_OFF attr=ATTR_SHADOW", "TK_ATTR_OFF attr=ATTR_UNDERLINE",
          "TK_HARD_RETURN"}},
        {"up and down", "x\x18" "2\x19", {"TK_TEXT \"x\"", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"2\"",
                                       "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT"}},
        {"centred line", "  Title\x07\r\n", {"TK_TAB kind=0xe0 current=2400 target=5100", "TK_TEXT \"Title\"",
                                           "TK_END_ALIGN", "TK_SOFT_RETURN"}},
        {"hard space, hyphen, soft hyphen across the line end", std::string("a") + '\0' + "b-c\x16\r\n  d",
         {"TK_TEXT \"a\"", "TK_HARD_SPACE", "TK_TEXT \"b\"", "TK_HYPHEN", "TK_TEXT \"c\"", "TK_SOFT_HYPHEN_EOL",
          "TK_TEXT \"d\""}},
        {"a single dot starts text", ".x\x14\r\n", {"TK_TEXT \".x\"", "TK_HARD_RETURN"}},
        {"comment line", "...note this\r\nafter", {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"note this\"", "TK_MISC_COMMENT",
                                                  "TK_TEXT \"after\""}},
        {"printer command with a control byte", "..cmd\x1b" "E\r\n", {"TK_MISC_PRINTER_CMD len=4 data=\"<\\x1b>E\""}},
        {"page break and page number", "..page\r\n..pgno 300\r\n", {"TK_HARD_PAGE", "TK_SET_PAGE_NUMBER number=300"}},
        {"inserted file", "..PRINT name.txt\r\n", {"TK_GEN_SUBDOC len=8 value=0x01 file_name=\"name.txt\""}},
        {"unknown command lines are dropped", "..whatever x\r\ny", {"TK_TEXT \"y\""}},
        {"header centred", "..head01c Title\r\n",
         {"TK_HF_HEADER_A occurrence=1", "TK_TAB kind=0xe0 current=2400 target=5100", "TK_TEXT \" Title\"",
          "TK_END_ALIGN", "TK_HF_HEADER_A occurrence=1"}},
        {"header with the page number and parts", "..head02ml##|mid|right\r\n",
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"l\"", "TK_PAGE_NUMBER", "TK_TAB kind=0xe0 current=2400 target=5100",
          "TK_TEXT \"mid\"", "TK_END_ALIGN", "TK_TAB kind=0x60 current=4800 target=9000", "TK_TEXT \"right\"",
          "TK_END_ALIGN", "TK_HF_HEADER_A occurrence=1"}},
        {"odd-page footer flush right", "..foot60orPage\r\n",
         {"TK_HF_FOOTER_A occurrence=2", "TK_TAB kind=0x60 current=4800 target=9000", "TK_TEXT \"Page\"", "TK_END_ALIGN",
          "TK_HF_FOOTER_A occurrence=2"}},
        {"a third header number is dropped", "..head01lA\r\n..head02lB\r\n..head03lC\r\n..head01lD\r\n",
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"A\"", "TK_HF_HEADER_A occurrence=1", "TK_HF_HEADER_B occurrence=1",
          "TK_HARD_RETURN", "TK_TEXT \"B\"", "TK_HF_HEADER_B occurrence=1", "TK_HF_HEADER_A occurrence=1",
          "TK_TEXT \"D\"", "TK_HF_HEADER_A occurrence=1"}},
        {"empty header discontinues", "..head01l\r\n", {"TK_HF_HEADER_A", "TK_HF_HEADER_A"}},
    };
    for (const Case& c : cases) {
        // The file holds the one default record, so the columns and margins in the expected tokens
        // come from default_ruler().
        ConvOut r = trace_bytes("dotline_import", dot_build(c.text));
        EXPECT_EQ(r.status, ST_OK) << c.name;
        EXPECT_EQ(body(r.out), c.tokens) << c.name << "\n" << r.out;
    }
}

TEST(DotlineImport, LayoutRecordsGiveThePageSetup)
{
    Record one;
    one.ruler = default_ruler(10, 75);
    one.first = 9;   // top margin 8 lines
    one.last = 58;   // text ends at line 58 of 66
    one.spacing = 1; // double spacing
    // With '/' at column 70 the right margin is the rest of the 10200-unit page: 10200 - 70 * 120
    // = 1800. The left one is 12 * 120 = 1440.
    std::string r2 = default_ruler(12, 70);
    // Index 1 is column 11, so this stop comes out first in the tab list, at 11 * 120 = 1320,
    // ahead of 1800 and 2400 from columns 15 and 20.
    r2[1] = '#';     // an outdent stop left of the margin
    r2[41] = '.';    // a decimal stop
    r2[56] = '@';    // the hyphenation zone starts
    Record two;
    two.ruler = r2;
    two.justify = 0;
    two.page_lines = 20;  // page fields of later records are not read
    // "..layout 2" picks the second record, counting from 1. There is no ninth, and the status
    // must still be ST_OK.
    ConvOut r = trace_bytes("dotline_import", dot_build("a\r\n..layout 2\r\nb\r\n..layout 9\r\n", {one, two}));
    ASSERT_EQ(r.status, ST_OK);
    std::vector<std::string> l = lines_of(r.out);
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_TB_MARGINS top=1600 bottom=1600")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LINE_SPACING spacing=512")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LR_MARGINS left=1440 right=1800")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_JUSTIFY")) << r.out;
    EXPECT_EQ(r.out.find("TK_PAGEFMT_PAGE_SIZE"), std::string::npos) << r.out;
    bool tabs = false;
    // Only the start of the list is compared, so the later stops, the decimal one among them, are
    // not checked here.
    for (const std::string& s : l) tabs |= s.find("pos=[1320,1800,2400,") != std::string::npos;
    EXPECT_TRUE(tabs) << r.out;
    // The outdented layout starts each paragraph with a margin release.
    EXPECT_TRUE(has_line(l, "TK_TAB kind=0x80 current=600 target=600")) << r.out;

    // No records: no layout tokens at all.
    r = trace_bytes("dotline_import", dot_build("text\r\n", {}));
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(r.out.find("TK_PAGEFMT_"), std::string::npos) << r.out;
}

struct Refusal {
    const char* name;
    std::string file;
};

TEST(DotlineImport, FilesWithoutTheTrailerAreRefused)
{
    // The damaged files are copies of one valid file with a single change, so a refusal can only
    // come from that change. The text holds neither "LAYOUT" nor "000", so find() lands in the
    // trailer.
    std::string good = dot_build("text\r\n");
    std::string wrong_word = good;
    wrong_word.replace(wrong_word.find("LAYOUT"), 6, "LAYOFF");
    std::string wrong_digits = good;
    wrong_digits.replace(wrong_digits.find("000"), 3, "001");
    const Refusal cases[] = {
        {"empty file", ""},
        {"plain text", "Just some text.\r\nMore text.\r\n"},
        {"end mark without trailer", dot_build("text\r\n", {}, false)},
        {"wrong trailer word", wrong_word},
        {"wrong trailer digits", wrong_digits},
        {"trailer cut short", good.substr(0, good.find("LAYOUT") + 4)},
    };
    for (const Refusal& c : cases) {
        ConvOut r = trace_bytes("dotline_import", c.file);
        EXPECT_EQ(r.status, ST_BAD_FORMAT) << c.name;
        // Refusal must come before any token is written: a correct status after partial output
        // would fail here.
        EXPECT_EQ(r.out.find("TK_"), std::string::npos) << c.name;
    }
}

TEST(DotlineImport, LongLinesStayBounded)
{
    // A printer command of control bytes stops at the token buffer; a line past the line buffer
    // goes on in the next one.
    ConvOut r = trace_bytes("dotline_import", dot_build("..cmd" + std::string(3000, '\x02') + "\r\n" +
                                                       std::string(5000, 'w') + "\r\n"));
    ASSERT_EQ(r.status, ST_OK);
    // A control byte is stored as three characters, itself between '<' and '>'. 682 of them make
    // 2046; one more would make 2049, so the rest of the 3000 are dropped and no group is cut in
    // half.
    EXPECT_NE(r.out.find("TK_MISC_PRINTER_CMD len=2046"), std::string::npos);
    size_t ws = 0;
    for (char c : trace_text(r.out)) ws += c == 'w';
    // Unlike the printer command, text is not shortened: all 5000 letters must arrive, however
    // many tokens they are split into.
    EXPECT_EQ(ws, 5000u);
}

// Text read over many of the reader's blocks: runs, hyphens and line ends land where they stand,
// whatever block boundary falls inside a run or a CR LF, and no run passes the text token's size.
TEST(DotlineImport, TextOverManyReadBlocksKeepsItsRuns)
{
    // `wanted` leaves out hyphens and line ends, because those come back as tokens of their own
    // and not as text. The hyphens are counted instead: 429 for i = 0, 7, up to 2996.
    std::string input, wanted;
    size_t hyphens = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string word = "word" + std::to_string(i);
        input += word;
        wanted += word;
        if (i % 7 == 0) {
            input += "-";
            ++hyphens;
        } else {
            input += " ";
            wanted += " ";
        }
        // A line end after every 50 words, sometimes directly after a hyphen, as with word49. The
        // words and separators come to about 26,000 bytes.
        if (i % 50 == 49) input += "\r\n";
    }
    // This run is not added to `wanted`, so the comparison below covers only the beginning of the
    // text. It is checked separately at the end, where it must arrive whole in a single text
    // token.
    input += std::string(1900, 'p') + "\r\n";
    ConvOut r = trace_bytes("dotline_import", dot_build(input));
    ASSERT_EQ(r.status, ST_OK);
    std::string text = trace_text(r.out);
    // Line ends may stand as blanks: the characters other than blanks come through in order.
    std::string got;
    for (char c : text)
        if (c != ' ') got += c;
    std::string want;
    for (char c : wanted)
        if (c != ' ') want += c;
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << got.size() << " characters read, " << want.size() << " written";
    size_t found = 0;
    // The newline in the pattern keeps longer token names that begin the same way out of the
    // count.
    for (size_t at = r.out.find("TK_HYPHEN\n"); at != std::string::npos; at = r.out.find("TK_HYPHEN\n", at + 1)) ++found;
    EXPECT_EQ(found, hyphens);
    EXPECT_NE(r.out.find("TK_TEXT \"" + std::string(1900, 'p') + "\""), std::string::npos);
}

}  // namespace
