// block512_import_test.cpp - chained 512-byte-block import of built documents: the text bytes against
// the tokens they give, the header block's page setup, and documents that must be refused or end cleanly.
#include <gtest/gtest.h>

#include "block512_fixture.h"
#include "line_format_test_util.h"

namespace {

// The body's tokens: the summary and the page-format tokens of the header and format lines left out.
std::vector<std::string> body(const std::string& trace)
{
    std::vector<std::string> out;
    for (const std::string& l : lines_of(trace)) {
        // Both prefixes are matched by length, 14 and 11 characters, so any arguments may follow.
        // Tokens such as TK_FONT_CHANGE or TK_DEF_COLUMNS pass through, and a case that gives one
        // must list it.
        if (l.compare(0, 14, "TK_DOC_SUMMARY") == 0 || l.compare(0, 11, "TK_PAGEFMT_") == 0) continue;
        out.push_back(l);
    }
    return out;
}

// Puts `text` behind the default format line as the single page of a byte-wide document and
// converts it. That format line is 68 bytes, so up to 442 bytes of text stay in one block; longer
// text is chained over more.
ConvOut one_page(const std::string& text)
{
    B512Doc doc;
    doc.pages.push_back(b512_page_start() + text);
    return trace_bytes("block512_import", b512_build(doc));
}

// `text` follows the format line, and `tokens` is the whole list expected from body(), in order,
// so an extra token fails the row just as a missing one does.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
};

TEST(Block512Import, TextBytesGiveTheirTokens)
{
    // The level is the count of 0x0F bytes less one, with 0x80 set: two give 0x81, while nine
    // would give 8 but stop at 7, hence 0x87. One number and its punctuation are skipped, so "2."
    // onward stays text.
    const std::string nine_levels(9, '\x0F');
    // Literals are split where a hex digit follows a hex escape, since the compiler would take it
    // into the escape. The default ruler is all dots, with no tab stops, so the tab targets equal
    // the current position; the centring target 5100 is half the 10200 page width. After 0xFF 0x13
    // the bytes a, b and c are dropped and d is left.
    const Case cases[] = {
        {"characters and a hard return", "ab\xAE", {"TK_TEXT \"ab\"", "TK_HARD_RETURN"}},
        {"the hyphen is the ordinary one", "a-b", {"TK_TEXT \"a\"", "TK_HYPHEN", "TK_TEXT \"b\""}},
        {"date field in either case", "x&Date&", {"TK_TEXT \"x\"", "TK_DISP_DATE len=7 tmpl=\"%2/%1/4\""}},
        {"time and page fields", "&TIME&&page&", {"TK_DISP_DATE len=5 tmpl=\"8:9 0\"", "TK_PAGE_NUMBER"}},
        {"a field cut short stays text", "&DAT&x", {"TK_TEXT \"&DAT&x\""}},
        {"superscript up and down", "x\x18" "2\x19", {"TK_TEXT \"x\"", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"2\"",
                                                   "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT"}},
        {"subscript down and up", "\x19" "2\x18", {"TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_TEXT \"2\"",
                                                "TK_ATTR_OFF attr=ATTR_SUBSCRIPT"}},
        {"bold, strikeout, shadow, double underline toggle",
         "\xB2" "b\xB2\xC5\xC5\xC7\xC7\x17\x17",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_STRIKEOUT",
          "TK_ATTR_OFF attr=ATTR_STRIKEOUT", "TK_ATTR_ON attr=ATTR_SHADOW", "TK_ATTR_OFF attr=ATTR_SHADOW",
          "TK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE", "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE"}},
        {"underline on and any other escape off", "\xFF\x01u\xFF\x03",
         {"TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"u\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE"}},
        {"escape 0x13 drops three bytes", "\xFF\x13" "abcd", {"TK_TEXT \"d\""}},
        {"line drawing, folded codes too", "\xFF\x23\x88\x84\x01\xFF\x03",
         {"TK_EXT_CHAR set=3", "TK_EXT_CHAR number=1 set=3", "TK_EXT_CHAR number=9 set=3"}},
        {"the two special characters", "\x14\x15", {"TK_EXT_CHAR number=5 set=4", "TK_EXT_CHAR number=6 set=4"}},
        {"tabs, decimal tab, indent", "\xAF\xFE\x1A",
         {"TK_TAB current=2400 target=2400", "TK_TAB kind=0x40 current=2400 target=2400",
          "TK_INDENT current=2400 indent=2400"}},
        {"centring ends at the next 0x1D", "\x1DT\x1D", {"TK_TAB kind=0xe0 current=2400 target=5100", "TK_TEXT \"T\"",
                                                      "TK_END_ALIGN"}},
        {"centring ends at a hard return", "\x1DT\xAE", {"TK_TAB kind=0xe0 current=2400 target=5100", "TK_TEXT \"T\"",
                                                      "TK_END_ALIGN", "TK_HARD_RETURN"}},
        {"hard space, soft hyphen, hard page", "\xED\xF7\xC1", {"TK_HARD_SPACE", "TK_SOFT_HYPHEN_EOL", "TK_HARD_PAGE"}},
        {"ignored codes and control bytes", "a\xEB\xEF\x01\x02" "b", {"TK_TEXT \"a\"", "TK_TEXT \"b\""}},
        {"merge field name and its end", "\xC3" "name\xC3\xC3\xAE",
         {"TK_MERGE_FIELD", "TK_TEXT \"name\"", "TK_TEXT \"~\"", "TK_MERGE_END_FIELD", "TK_HARD_RETURN"}},
        {"merge end of record", "\xC3\x01", {"TK_MERGE_END_RECORD", "TK_HARD_PAGE"}},
        {"paragraph number level is clamped to 7", nine_levels + "1.2.3.4.5.6.7.8.9.x",
         {"TK_DISP_PARANUM level=0x87", "TK_TEXT \"2.3.4.5.6.7.8.9.x\""}},
        {"paragraph number text is skipped", "\x0F\x0F" "a)Text", {"TK_DISP_PARANUM level=0x81", "TK_TEXT \"Text\""}},
        {"comment", "\x13\xAEnote\xAE\x13\xAE" "after",
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"note\"", "TK_HARD_RETURN", "TK_MISC_COMMENT", "TK_TEXT \"after\""}},
        {"header with the page number", "\xD7\xAEHead #\xAE\xD7\xAE" "body",
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Head \"", "TK_PAGE_NUMBER", "TK_HARD_RETURN",
          "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"body\""}},
        {"empty header discontinues", "\xD7\xAE\xD7\xAE", {"TK_HF_HEADER_A", "TK_HF_HEADER_A"}},
        {"footer", "\x9F" "55\xAE" "Foot\xAE\x9F\xAE",
         {"TK_HARD_RETURN_SOFT_PAGE", "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"Foot\"", "TK_HARD_RETURN",
          "TK_HF_FOOTER_A occurrence=1"}},
        {"columns end, and a break in the last column ends the row", "\x04\x11",
         {"TK_COLUMNS_END_EOL", "TK_COLUMNS_END_EOL", "TK_COLUMNS_ON"}},
        {"pitch change to 12 per inch", "\x9E" "5",
         {"TK_FONT_CHANGE char_width=100 point_size=500 face_name=\"Courier\" family=0x30 output_name=\"Courier New\" flags=0x01"}},
    };
    // EXPECT instead of ASSERT lets the remaining rows run after a failure. The message prints the
    // full trace, with the tokens body() leaves out.
    for (const Case& c : cases) {
        ConvOut r = one_page(c.text);
        EXPECT_EQ(r.status, ST_OK) << c.name;
        EXPECT_EQ(body(r.out), c.tokens) << c.name << "\n" << r.out;
    }
}

// Token lengths are in 1200ths of an inch, so a rate per inch becomes a size by division: 15
// characters give a width of 1200 / 15 = 80, and 8 lines give a height of 1200 / 8 = 150.
TEST(Block512Import, HeaderBlockGivesThePageSetup)
{
    B512Doc doc;
    doc.header[0] = "Title here";
    doc.header[20] = "An Author";
    doc.header[428] = le16(5);   // first page
    doc.header[436] = le16(2);   // full justification
    doc.header[440] = le16(7);   // 15 characters per inch
    doc.header[450] = "\x08";    // 8 lines per inch
    // Six lines give a top margin of 1200, so each margin line counts as 200 units, a sixth of an
    // inch, although the text lines set above are 150 high.
    doc.header[451] = le16(6);   // top margin lines
    doc.header[482] = "\x01";    // outline numbering
    doc.header[483] = "\x3C";    // 60 text lines
    doc.pages.push_back(b512_page_start() + "x");
    ConvOut r = trace_bytes("block512_import", b512_build(doc));
    ASSERT_EQ(r.status, ST_OK) << r.out;
    std::vector<std::string> l = lines_of(r.out);
    // Must stop the test on an empty trace, because l[0] is read next. The summary is expected as
    // the very first token.
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l[0].find("title=\"Title here\""), std::string::npos) << l[0];
    EXPECT_NE(l[0].find("author=\"An Author\""), std::string::npos) << l[0];
    EXPECT_TRUE(has_line(l, "TK_SET_PAGE_NUMBER number=5")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_JUSTIFY mode=1")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LINE_HEIGHT height=150")) << r.out;
    // 6 top lines and 60 text lines leave no room on an 11-inch page: the page grows to 66 lines.
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_TB_MARGINS top=1200")) << r.out;
    bool font = false, numbering = false;
    for (const std::string& s : l) {
        // The 40-character prefix ends at `point_size=`, so the value 500 is searched for
        // separately. With |= one matching line anywhere in the trace is enough.
        font |= s.compare(0, 40, "TK_FONT_CHANGE char_width=80 point_size=") == 0 && s.find("point_size=500") != std::string::npos;
        numbering |= s.compare(0, 14, "TK_DEF_PARANUM") == 0;
    }
    EXPECT_TRUE(font) << r.out;
    EXPECT_TRUE(numbering) << r.out;
}

// Searches the full trace, since body() would drop the TK_PAGEFMT_ tokens checked here.
TEST(Block512Import, FormatLineGivesMarginsTabsAndColumns)
{
    // Left margin column 10: ruler bytes stand for columns 12 onward; tabs at 15 and 20, the
    // ruler ends at column 75 (right margin 1200 on a 10200 page).
    std::string ruler(63, '.');
    // Ruler byte i is column 12 + i, at 120 units a column: byte 3 is column 15, or 1800, and byte
    // 8 is column 20, or 2400. The end at 12 + 63 = 75 is 9000, which leaves 10200 - 9000 = 1200
    // on the right.
    ruler[3] = '\xAF';
    ruler[8] = '\xAF';
    B512Doc doc;
    doc.header[422] = le16(10);
    doc.pages.push_back(b512_page_start(ruler) + "x");
    ConvOut r = trace_bytes("block512_import", b512_build(doc));
    ASSERT_EQ(r.status, ST_OK);
    std::vector<std::string> l = lines_of(r.out);
    EXPECT_TRUE(has_line(l, "TK_PAGEFMT_LR_MARGINS left=1200 right=1200")) << r.out;
    bool tabs = false;
    // 65535 follows the last real stop. The comparison ends there, so the rest of the list is not
    // checked.
    for (const std::string& s : l) tabs |= s.compare(0, 40, "TK_PAGEFMT_TAB_SET pos=[1800,2400,65535,") == 0;
    EXPECT_TRUE(tabs) << r.out;

    // Newspaper columns: ']' at column 40, the count, a gutter of 2, two columns of 28.
    std::string cols(28, '.');
    // Column 40 is 40 * 120 = 4800, the first column's right edge. The gutter of 2 starts the
    // second at column 42, or 5040, and the same width of 3600 ends it at 8640.
    cols += "]2";
    B512Doc news;
    news.header[422] = le16(10);
    news.pages.push_back(b512_page_start(cols) + "x");
    r = trace_bytes("block512_import", b512_build(news));
    ASSERT_EQ(r.status, ST_OK);
    l = lines_of(r.out);
    EXPECT_TRUE(has_line(l, "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5040,8640]")) << r.out;
    EXPECT_TRUE(has_line(l, "TK_COLUMNS_ON")) << r.out;
}

TEST(Block512Import, PagesFollowTheLinkTable)
{
    // Two pages; the first spans two blocks and is continued out of order through the link table.
    B512Doc doc;
    // The page is 68 + 500 + 13 = 581 bytes, so it fills block 2 and goes on in block 3 after 442
    // of the a's. The words searched for lie wholly in block 3, so they show up only if the link
    // is followed; page two starts in block 4.
    doc.pages.push_back(b512_page_start() + std::string(500, 'a') + " second block");
    doc.pages.push_back(b512_page_start() + "page two");
    std::string file = b512_build(doc);
    ConvOut r = trace_bytes("block512_import", file);
    ASSERT_EQ(r.status, ST_OK);
    std::string text = trace_text(r.out);
    EXPECT_NE(text.find("second block"), std::string::npos);
    EXPECT_NE(text.find("page two"), std::string::npos);
    // A page that ends mid-paragraph goes on without a page break.
    EXPECT_EQ(r.out.find("TK_HARD_PAGE"), std::string::npos) << r.out;
}

// A page of long text spread over blocks out of their order: the runs split at 2048 bytes and at
// each hyphen as they always did, and no run takes in a block's link bytes.
TEST(Block512Import, LongTextSplitsWhereItAlwaysDid)
{
    std::string text;
    // Seven words make 47 bytes with one hyphen among them. With the format line the text needs 12
    // blocks, and the first block edge, after 442 bytes of text, falls inside a run, so a run cut
    // there would not match.
    for (int i = 0; text.size() < 6000; i++) text += i % 7 == 3 ? "well-known " : "words ";
    ConvOut r = one_page(text);
    ASSERT_EQ(r.status, ST_OK);
    std::vector<std::string> want;
    add_text_run_lines(want, text);
    EXPECT_EQ(body(r.out), want);
}

// One document that must fail, with both the status and the exact message it must give.
struct Refusal {
    const char* name;
    std::string file;
    Status status;
    const char* said;  // the refusal's words
};

TEST(Block512Import, BadDocumentsAreRefused)
{
    // Starts each case from a fresh one-page document and applies `change` before building, so
    // every case differs from a readable file in one respect. The `auto` parameter lets each
    // lambda be passed as it is.
    auto doc_with = [](auto change) {
        B512Doc d;
        d.pages.push_back(b512_page_start() + "text");
        change(d);
        return b512_build(d);
    };
    // The unchanged file is 1536 bytes: header, tables and one text block of 512 each. Cutting at
    // 300 ends inside the header, at 700 inside the tables, and at 512 exactly between them.
    std::string cut = doc_with([](B512Doc&) {});
    // Versions 1 to 3 are still built with byte-wide tables, so only the version byte is off. The
    // link cases alter entry 2, the sole text block: 2 points back to itself, and 40 is beyond the
    // file's blocks 0 to 2.
    std::vector<Refusal> cases = {
        {"empty file", "", ST_BAD_FORMAT, "the file is empty"},
        {"header cut short", cut.substr(0, 300), ST_BAD_FORMAT, "it ends inside its 512-byte header block"},
        {"tables cut short", cut.substr(0, 700), ST_BAD_FORMAT, "it ends inside its index and link tables"},
        {"no tables", cut.substr(0, 512), ST_BAD_FORMAT, "it ends before its index and link tables"},
        {"version 1", doc_with([](B512Doc& d) { d.version = 1; }), ST_BAD_FORMAT,
         "its version byte (1, 2 or 3) is not one of the format's"},
        {"version 2", doc_with([](B512Doc& d) { d.version = 2; }), ST_BAD_FORMAT,
         "its version byte (1, 2 or 3) is not one of the format's"},
        {"version 3", doc_with([](B512Doc& d) { d.version = 3; }), ST_BAD_FORMAT,
         "its version byte (1, 2 or 3) is not one of the format's"},
        {"first block without its format line", doc_with([](B512Doc& d) { d.pages[0] = "plain text"; }), ST_BAD_FORMAT,
         "its first text block does not open with a format line"},
        {"a link to the block itself", doc_with([](B512Doc& d) { d.link_override[2] = 2; }), ST_CORRUPT,
         "its chain of text blocks runs in a circle"},
        {"a link past the end", doc_with([](B512Doc& d) { d.link_override[2] = 40; }), ST_BAD_FORMAT,
         "its tables name a text block past the end of the file"},
    };
    for (const Refusal& c : cases) {
        ConvOut r = trace_bytes("block512_import", c.file);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.result.message, c.said) << c.name;
        // A refusal must also release whatever was allocated before the fault was found.
        EXPECT_EQ(r.result.leaked_blocks, 0u) << c.name;
    }
}

TEST(Block512Import, EdgesEndCleanly)
{
    // No pages: the header's tokens and no text.
    B512Doc none;
    // Only the header word says zero; the page's block and its index entry are still in the file,
    // so the test shows that the count decides what is read.
    none.page_count = 0;
    none.pages.push_back(b512_page_start() + "unread");
    ConvOut r = trace_bytes("block512_import", b512_build(none));
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.status;
    EXPECT_EQ(r.out.find("TK_TEXT"), std::string::npos) << r.out;

    // Word-wide tables read the same text.
    B512Doc word;
    // Any version above 3 makes the builder use word-wide tables and start text at block 4. The
    // first page is 68 + 600 + 4 = 672 bytes, so " end" is reached only through a word-wide link
    // to block 5.
    word.version = 4;
    word.pages.push_back(b512_page_start() + std::string(600, 'w') + " end");
    word.pages.push_back(b512_page_start() + "two");
    r = trace_bytes("block512_import", b512_build(word));
    EXPECT_EQ(r.status, ST_OK);
    EXPECT_NE(trace_text(r.out).find(" end"), std::string::npos);
    EXPECT_NE(trace_text(r.out).find("two"), std::string::npos);

    // A last block that the file does not fill to its end.
    B512Doc shortb;
    shortb.pages.push_back(b512_page_start() + "short");
    std::string file = b512_build(shortb);
    // Keeps 1024 + 2 + 68 + 5 = 1099 bytes, which ends the file right after "short" and leaves out
    // the block's zero padding.
    r = trace_bytes("block512_import", file.substr(0, 1024 + 2 + b512_page_start().size() + 5));
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.status;
    EXPECT_NE(trace_text(r.out).find("short"), std::string::npos);

    // Headers nested in comments in headers stop at a fixed depth.
    std::string nest;
    // Each turn opens a comment and then a header and closes neither, giving 400 opening codes in
    // a row.
    for (int i = 0; i < 200; i++) nest += "\x13\xAE\xD7\xAE";
    r = one_page(nest + "tail");
    // Checks only that the conversion succeeds, so the depth limit can change without breaking
    // this test.
    EXPECT_TRUE(conversion_succeeded(r.status));
}

}  // namespace
