// fixedfield_import_test.cpp - fixed-field header import: the header block's fields, the text bytes,
// format lines, header and footer blocks and notes, as token traces of built files.
#include <gtest/gtest.h>

#include "ff_fixture.h"
#include "filter_runs.h"

namespace {

// The wanted lines stand together in the trace, in this order.
bool contains_run(const std::string& trace, const std::vector<std::string>& wanted)
{
    std::vector<std::string> lines = lines_of(trace);
    // The bound is written as a sum because lines.size() - wanted.size() would wrap around, being
    // unsigned, when the trace is shorter than the wanted run.
    for (size_t i = 0; i + wanted.size() <= lines.size(); ++i) {
        size_t k = 0;
        while (k < wanted.size() && lines[i + k] == wanted[k]) ++k;
        // Unlike has_sequence, a line in between breaks the match, so this also catches tokens
        // that should not have been put there.
        if (k == wanted.size()) return true;
    }
    return false;
}

// Every call writes the same input and trace files in run_dir(), so compare results through the
// returned text and not through path.
FilterRun trace_ff(const std::string& file) { return trace_bytes("fixedfield_import", file); }

// The body after the first format line (a plain ruler keeps the default margins).
std::string body(const std::string& text) { return ff_ruler(62) + text; }

// Each case changes a few fields of a default header and looks for the tokens that follow from
// them. Sizes come out in 1/1200 inch, so one column or one tenth of an inch is 120 units.
TEST(FixedFieldImport, HeaderFieldsGiveTheirTokens)
{
    struct Case {
        const char* name;
        FfHeader header;
        // Each entry has to begin some line of the trace, in any order; fields after the given
        // part are not compared.
        std::vector<std::string> wanted;
        // These may not occur anywhere in the trace, not even inside a line.
        std::vector<std::string> absent;
    };
    FfHeader plain;
    FfHeader a4 = plain;
    // Width 83 gives 83 * 120 = 9960 and length 117 gives 14040, the numbers wanted below.
    a4.width = " 83 ";
    a4.length = "117 ";
    FfHeader blanks = plain;
    // Blank fields are not read as zero: neither a page size nor margins may appear in the trace.
    blanks.width = blanks.length = blanks.top = blanks.bottom = "    ";
    FfHeader margins = plain;
    // 05 gives 5 * 120 = 600 and 20 gives 2400. The default of 10 on both sides puts no margin
    // token, as the plain case checks.
    margins.top = " 05 ";
    margins.bottom = " 20 ";
    FfHeader page = plain;
    page.first_page = "12 ";
    FfHeader zero_page = plain;
    zero_page.first_page = "0  ";
    FfHeader twelve = plain;
    // Twelve characters per inch make a character 1200 / 12 = 100 units wide; the default pitch
    // "fo" puts no font token.
    twelve.pitch = "12";
    FfHeader justified = plain;
    justified.justify = 'y';
    // Eight lines per inch give 1200 / 8 = 150 units; the default '6' puts no line height token.
    justified.height = '8';
    const Case cases[] = {
        {"letter page, one-inch margins, six lines", plain, {"TK_PAGEFMT_JUSTIFY"},
         {"TK_PAGEFMT_PAGE_SIZE", "TK_PAGEFMT_TB_MARGINS", "TK_SET_PAGE_NUMBER", "TK_FONT_CHANGE", "TK_PAGEFMT_LINE_HEIGHT"}},
        {"A4 in hundredths", a4, {"TK_PAGEFMT_PAGE_SIZE height=14040 width=9960 paper_type=1"}, {}},
        {"blank fields take the engine's page", blanks, {}, {"TK_PAGEFMT_PAGE_SIZE", "TK_PAGEFMT_TB_MARGINS"}},
        {"top and bottom margins", margins, {"TK_PAGEFMT_TB_MARGINS top=600 bottom=2400"}, {}},
        {"first page number", page, {"TK_SET_PAGE_NUMBER number=12"}, {}},
        {"page number 0 means 1", zero_page, {}, {"TK_SET_PAGE_NUMBER"}},
        {"twelve pitch", twelve, {"TK_FONT_CHANGE char_width=100 point_size=500 face_name=\"Courier\""}, {}},
        {"justified, eight lines per inch", justified, {"TK_PAGEFMT_JUSTIFY mode=1", "TK_PAGEFMT_LINE_HEIGHT height=150"}, {}},
    };
    for (const Case& c : cases) {
        FilterRun run = trace_ff(ff_file(c.header, body("x\xDE")));
        ASSERT_EQ(run.status, ST_OK) << c.name;
        EXPECT_TRUE(clean(run)) << c.name;
        // The summary has to be the first line of the trace. The blank after Title is there
        // because ff_file pads the title to 35 bytes and the reader keeps at least one of those
        // blanks.
        EXPECT_EQ(lines_of(run.text)[0].rfind("TK_DOC_SUMMARY title=\"Title ", 0), 0u) << c.name << "\n" << run.text;
        for (const std::string& w : c.wanted) {
            bool found = false;
            // rfind with position 0 can match only at the start of the line, which makes it a
            // prefix test.
            for (const std::string& line : lines_of(run.text)) found |= line.rfind(w, 0) == 0;
            EXPECT_TRUE(found) << c.name << ": " << w << "\n" << run.text;
        }
        for (const std::string& a : c.absent) EXPECT_EQ(run.text.find(a), std::string::npos) << c.name << ": " << a;
    }
}

// The eight date bytes hold only digits and '/': anything else is not this format, before any token.
TEST(FixedFieldImport, BadDateOrShortHeaderIsRefused)
{
    for (const char* date : {"12/1a/26", "        ", "12-15-26", "\x00\x00\x00\x00\x00\x00\x00\x00"}) {
        FfHeader h;
        // The length is given because the last date is eight zero bytes: built from the bare
        // pointer it would be an empty string, which ff_file pads with blanks, and the blank case
        // would simply run twice.
        h.date = std::string(date, 8);
        FilterRun run = trace_ff(ff_file(h, body("x\xDE")));
        EXPECT_EQ(run.status, ST_BAD_FORMAT) << date;
        EXPECT_EQ(run.result.message, "its header block holds no date where the format keeps it") << date;
        // The date has to be checked before the first token goes out, so that a refused file
        // leaves no partial trace.
        EXPECT_TRUE(run.text.empty()) << date << "\n" << run.text;
        EXPECT_TRUE(clean(run));
    }
    std::string whole = ff_file(FfHeader(), body("x\xDE"));
    // The date stands at 156 to 163 and the line height at 413. The cuts fall before the date,
    // inside it, in the blanks after it, and one byte short of the line height; 0 is the empty
    // file, with its own message.
    for (size_t cut : {0, 100, 160, 300, 413}) {
        FilterRun run = trace_ff(whole.substr(0, cut));
        EXPECT_EQ(run.status, ST_BAD_FORMAT) << cut;
        EXPECT_EQ(run.result.message, cut ? "it ends inside its header block" : "the file is empty") << cut;
        EXPECT_TRUE(clean(run));
    }
    // Another format's file is named by what it looks like.
    FilterRun pdf = trace_ff("%PDF-1.4\n" + std::string(600, ' '));
    // At 609 bytes this input is longer than the header fields need, so the short-header message
    // cannot be what refuses it.
    EXPECT_EQ(pdf.status, ST_BAD_FORMAT);
    EXPECT_EQ(pdf.result.message, "a PDF document");
    EXPECT_TRUE(clean(pdf));
}

// Each case puts its bytes after a plain ruler on a default header and expects the tokens as
// neighbouring lines, so a stray token between two of them fails the case.
TEST(FixedFieldImport, TextBytesGiveTheirTokens)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> wanted;
    };
    // Literals are split after a hex escape when a hex digit follows, since "\x04af" would be read
    // as one escape. The centred line's target 5100 is the middle between the margins, (1200 +
    // 9000) / 2. In the embedded record the byte 0x1D is the length 29: 23 bytes, the three of
    // "rec" that are kept, and three more; the cut record announces 255 bytes and has two.
    const Case cases[] = {
        {"centred line", "Title\x04" "after\xDE",
         {"TK_TAB kind=0xe0 current=2400 target=5100", "TK_TEXT \"Title\"", "TK_END_ALIGN", "TK_HARD_RETURN",
          "TK_TEXT \"after\""}},
        {"tab and hard line end", "a\x10" "b\x11" "c\xDE",
         {"TK_TEXT \"a\"", "TK_TAB current=2400 target=2400", "TK_TEXT \"b\"", "TK_HARD_RETURN", "TK_TEXT \"c\""}},
        {"bold and underline toggle", "\x13" "b\x13\xFEu\xFE\xDE",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE",
          "TK_TEXT \"u\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE"}},
        {"up starts superscript, down ends it", "x\x18" "2\x19" "y\xDE",
         {"TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_TEXT \"y\""}},
        {"down starts subscript, up ends it", "H\x19" "2\x18O\xDE",
         {"TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUBSCRIPT", "TK_TEXT \"O\""}},
        {"small, large, double underline", "\xAEs\xAE\xAFl\xAF\xCD" "d\xCD\xDE",
         {"TK_ATTR_ON attr=ATTR_SMALL", "TK_TEXT \"s\"", "TK_ATTR_OFF attr=ATTR_SMALL", "TK_ATTR_ON attr=ATTR_LARGE",
          "TK_TEXT \"l\"", "TK_ATTR_OFF attr=ATTR_LARGE", "TK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE", "TK_TEXT \"d\"",
          "TK_ATTR_OFF attr=ATTR_DOUBLE_UNDERLINE"}},
        {"overstrike of two characters", "ab\x1B/c\xDE",
         {"TK_TEXT \"a\"", "TK_DISP_OVERSTRIKE len=2 data=\"b/\"", "TK_TEXT \"c\""}},
        {"overstrike without a character before it is dropped", "\x1B/c\xDE", {"TK_TEXT \"/c\""}},
        {"overstrike before a byte that is no character keeps the one before, drops that byte", "ab\x1B\x11" "c\xDE",
         {"TK_TEXT \"abc\""}},
        {"&DATE in either case", "on &Date.\xDE", {"TK_TEXT \"on \"", "TK_DISP_DATE tmpl=\"3 1, 4\"", "TK_TEXT \".\""}},
        {"&TIME", "&time\xDE", {"TK_DISP_DATE tmpl=\"8:9 0\""}},
        {"&Dat and x stays text", "&Datx\xDE", {"TK_TEXT \"&Datx\""}},
        {"a field is not looked for past the line", "&DA\x11TE\xDE", {"TK_TEXT \"&DA\"", "TK_HARD_RETURN", "TK_TEXT \"TE\""}},
        {"decimal tab ends at the point", "\x1E" "12.5\xDE",
         {"TK_TAB kind=0x40 current=2400 target=2400", "TK_TEXT \"12\"", "TK_END_ALIGN", "TK_TEXT \".5\""}},
        {"indent, hard space, soft hyphen", "\x1A" "a\xF0" "b\xA9" "c\xDE",
         {"TK_INDENT current=2400 indent=2400", "TK_TEXT \"a\"", "TK_HARD_SPACE", "TK_TEXT \"b\"", "TK_SOFT_HYPHEN_EOL",
          "TK_TEXT \"c\""}},
        {"hyphen is the ordinary hyphen", "well-known\xDE", {"TK_TEXT \"well\"", "TK_HYPHEN", "TK_TEXT \"known\""}},
        {"special character", "\x14\xDE", {"TK_EXT_CHAR number=5 set=4"}},
        {"skipped bytes", "a\x15Z\x9FZ" "b\xDE", {"TK_TEXT \"a\"", "TK_TEXT \"b\""}},
        {"page breaks", "a\x7F" "b\xC1" "c\xDE", {"TK_TEXT \"a\"", "TK_SOFT_PAGE", "TK_TEXT \"b\"", "TK_HARD_PAGE"}},
        {"embedded record keeps its text", "a\x0A\x1D" + std::string(23, 'z') + "rec" + "zzz" + "b\xDE",
         {"TK_TEXT \"a\"", "TK_TEXT \"recb\""}},
        {"embedded record cut by the end of the file", "a\x0A\xFF" "zz", {"TK_TEXT \"a\""}},
        {"notes section ends the text", "a\xD0" "b", {"TK_TEXT \"a\""}},
    };
    for (const Case& c : cases) {
        FilterRun run = trace_ff(ff_file(FfHeader(), body(c.text)));
        // Some cases end without the 0xDE mark, so any successful status is accepted here and not
        // just ST_OK.
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        EXPECT_TRUE(clean(run)) << c.name;
        EXPECT_TRUE(contains_run(run.text, c.wanted)) << c.name << "\n" << run.text;
    }
}

// A text that ends with the end mark and has no notes returns success with the run put; without the
// mark the end of the file ends it.
TEST(FixedFieldImport, EndMarkAndEndOfFile)
{
    FilterRun marked = trace_ff(ff_file(FfHeader(), body("last\xDE" "after")));
    // With the mark present the status must be exactly ST_OK; the unmarked file below need only
    // succeed.
    EXPECT_EQ(marked.status, ST_OK);
    EXPECT_TRUE(contains_run(marked.text, {"TK_TEXT \"last\""}));
    // Bytes behind the mark are not text, even when they are printable.
    EXPECT_EQ(marked.text.find("after"), std::string::npos);
    FilterRun open = trace_ff(ff_file(FfHeader(), body("last")));
    EXPECT_TRUE(conversion_succeeded(open.status)) << status_name(open.status);
    EXPECT_TRUE(contains_run(open.text, {"TK_TEXT \"last\""})) << open.text;
}

// A column in a format line is worth 120 units from the page's left edge, and the right margin is
// the page width less the column where the ruler ends: (85 - 75) * 120 = 1200 for the plain ruler.
TEST(FixedFieldImport, FormatLinesGiveMarginsStopsAndColumns)
{
    struct Case {
        const char* name;
        // This is the whole format line; it stands in place of the ruler that body() would add.
        std::string line;
        std::vector<std::string> wanted;
    };
    // Columns from the left margin column (10): FA at 11, '1' at 12, the ruler from 13.
    std::string stops = "\xB3" "1\xFA" "1" + std::string(2, '\xFA') + "\x10" + std::string(4, '\xFA') + "\x10" +
                        std::string(54, '\xFA') + "\x11";
    // Seven fill bytes cover columns 13 to 19, so '[' falls on column 20 and the left margin is
    // 2400. The '2' after 0xB3 is the spacing, traced as 2 * 256 = 512.
    std::string indented = "\xB3" "2\xFA" "1" + std::string(7, '\xFA') + "[" + std::string(54, '\xFA') + "\x11";
    // The brackets fall on columns 33, 39 and 60, which gives the edges 3960, 4680 and 7200 after
    // the left margin's 1200. The last ']' also sets the right margin: (85 - 60) * 120 = 3000,
    // although the ruler runs on to column 75.
    std::string columns = "\xB3" "1N1" + std::string(20, '\xFA') + "]" + std::string(5, '\xFA') + "[" +
                          std::string(20, '\xFA') + "]" + std::string(14, '\xFA') + "\x11";
    // The wide ruler ends at column 125, beyond the 85 columns of the header's page. The page
    // grows to 140 columns, 16800 units, which leaves 15 columns or 1800 units on the right.
    const Case cases[] = {
        {"plain ruler to column 75", ff_ruler(62), {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200"}},
        {"stops at columns 15 and 20", stops,
         {"TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
          "TK_PAGEFMT_TAB_SET pos=[1800,2400,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535] base=0xffff"}},
        {"left margin at column 20, double spacing", indented,
         {"TK_PAGEFMT_LINE_SPACING spacing=512", "TK_PAGEFMT_LR_MARGINS left=2400 right=1200"}},
        {"a wide ruler widens the page", ff_ruler(112), {"TK_PAGEFMT_PAGE_SIZE height=13200 width=16800 paper_type=1",
                                                         "TK_PAGEFMT_LR_MARGINS left=1200 right=1800"}},
        {"two newspaper columns", columns,
         {"TK_DEF_COLUMNS count_flags=0x02 edges=[1200,3960,4680,7200]", "TK_PAGEFMT_LR_MARGINS left=1200 right=3000",
          "TK_COLUMNS_ON"}},
    };
    for (const Case& c : cases) {
        FilterRun run = trace_ff(ff_file(FfHeader(), c.line + "x\xDE"));
        EXPECT_EQ(run.status, ST_OK) << c.name;
        for (const std::string& w : c.wanted) {
            bool found = false;
            // The wanted strings are prefixes again and may come in any order, so other page
            // tokens can stand among them.
            for (const std::string& line : lines_of(run.text)) found |= line.rfind(w, 0) == 0;
            EXPECT_TRUE(found) << c.name << ": " << w << "\n" << run.text;
        }
    }
    // Column breaks move through the columns; the one in the last column starts the next page.
    FilterRun run = trace_ff(ff_file(FfHeader(), columns + "a\xDF" "b\xDF" "c\xDE"));
    // Both breaks are traced as TK_HARD_PAGE; the token alone does not tell a move to the next
    // column from a new page.
    EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \"b\"", "TK_HARD_PAGE", "TK_TEXT \"c\""}))
        << run.text;
}

// Byte 400 other than 'n' makes the reader convert the header and footer blocks.
TEST(FixedFieldImport, HeaderAndFooterBlocks)
{
    FfHeader with = FfHeader();
    with.blocks = 'y';
    // In a header block '#' stands for the page number, and 0x11 ends a line as it does in the
    // body.
    FilterRun run = trace_ff(ff_file(with, body("body\xDE"), "Head #\x11" "two", "Foot"));
    ASSERT_EQ(run.status, ST_OK);
    // The same token line opens and closes the header, so the run has to end with it; a header
    // left open would fail here.
    EXPECT_TRUE(contains_run(run.text, {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Head \"", "TK_PAGE_NUMBER",
                                        "TK_HARD_RETURN", "TK_TEXT \"two\"", "TK_HF_HEADER_A occurrence=1"}))
        << run.text;
    EXPECT_TRUE(contains_run(run.text, {"TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"Foot\"", "TK_HF_FOOTER_A occurrence=1"}));
    EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"body\""}));
    // With 'n' the blocks are not read; an empty block puts nothing.
    FilterRun without = trace_ff(ff_file(FfHeader(), body("body\xDE"), "Head", "Foot"));
    // Both blocks hold text in this file, so nothing but the 'n' at byte 400 keeps them out of the
    // trace.
    EXPECT_EQ(without.text.find("TK_HF_"), std::string::npos);
    // Here the flag is 'y' but each block holds just its format line and the end mark, and not
    // even an opening token may appear.
    FilterRun empty = trace_ff(ff_file(with, body("body\xDE")));
    EXPECT_EQ(empty.text.find("TK_HF_"), std::string::npos) << empty.text;
    // A block without its end mark stops at the block's end.
    std::string file = ff_file(with, body("body\xDE"));
    file.replace(512, 512, ff_ruler(62) + std::string(512 - 64, 'h'));
    FilterRun unmarked = trace_ff(file);
    EXPECT_EQ(unmarked.status, ST_OK);
    EXPECT_TRUE(contains_run(unmarked.text, {"TK_TEXT \"body\""}));
}

TEST(FixedFieldImport, NotesAreLookedUpInTheNotesSection)
{
    // A notes section is 0xD0, a format line, and then for each note 0xB8, its number, its text
    // and a closing 0x11. The first note has a line end of its own, so the reader cannot take the
    // first 0x11 it meets as the end of the note.
    std::string notes = "\xD0" + ff_ruler(62) + "\xB8" "1first\x11note\x11\xB8" "2second\x11\xDE";
    // The body has no end mark here; the 0xD0 that opens the notes section ends it.
    FilterRun run = trace_ff(ff_file(FfHeader(), body("a\xB8" "1b\xB8" "2c\xB8" "1d\xB8" "9e") + notes));
    ASSERT_EQ(run.status, ST_OK) << status_name(run.status);
    EXPECT_TRUE(clean(run));
    // The line end that closes each note separates it from the next; one inside a note is its own.
    const std::vector<std::string> first = {"TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"first\"", "TK_HARD_RETURN",
                                            "TK_TEXT \"note\"", "TK_NOTE_FOOTNOTE"};
    // The expected trace is built as one unbroken run, which checks that each note stands exactly
    // at its reference and that nothing else is put around it.
    std::vector<std::string> all = {"TK_TEXT \"a\""};
    all.insert(all.end(), first.begin(), first.end());
    all.push_back("TK_TEXT \"b\"");
    all.insert(all.end(), {"TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"second\"", "TK_NOTE_FOOTNOTE",
                           "TK_TEXT \"c\""});
    all.insert(all.end(), first.begin(), first.end());  // referenced twice, converted twice
    // The missing note puts no token, yet its reference still splits the text into two runs, "d"
    // and "e".
    all.insert(all.end(), {"TK_TEXT \"d\"", "TK_TEXT \"e\""});  // note 9 is missing: nothing
    EXPECT_TRUE(contains_run(run.text, all)) << run.text;
    // Without a notes section every note is missing and the text goes on.
    FilterRun none = trace_ff(ff_file(FfHeader(), body("a\xB8" "1b\xB8" "2c\xDE")));
    EXPECT_EQ(none.status, ST_OK);
    // The end mark is in place, so missing notes alone must not change the status from ST_OK.
    EXPECT_TRUE(contains_run(none.text, {"TK_TEXT \"a\"", "TK_TEXT \"b\"", "TK_TEXT \"c\""})) << none.text;
}

// Text read over many of the reader's blocks: words, hyphens and line ends land where they stand
// whatever block boundary falls inside a run, and a note found far past the reference, across many
// blocks, is still converted in its place.
TEST(FixedFieldImport, TextOverManyReadBlocksKeepsItsRunsAndNotes)
{
    // text is what goes into the file; words is the same without hyphens, blanks and line ends,
    // for the comparison at the end. The 3000 words make about 20,000 bytes.
    std::string text, words;
    size_t hyphens = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string word = "w." + std::to_string(i);
        text += word;
        words += word;
        // Words 0, 7, 14 and so on are followed by a hyphen, 429 in all, which the reader has to
        // turn into TK_HYPHEN and not leave in the text.
        if (i % 7 == 0) {
            text += "-";
            ++hyphens;
        } else {
            text += " ";
        }
        if (i % 40 == 39) text += "\x11";
    }
    std::string notes = "\xD0" + ff_ruler(62) + "\xB8" "1far note\x11\xDE";
    // The 30,000 blanks lie behind the end mark, so they are not text, but the search for the
    // notes section has to cross them. The note is about 50,000 bytes past its reference, and
    // reading must then resume right after that reference.
    FilterRun run = trace_ff(ff_file(FfHeader(), body("a\xB8" "1b " + text + "\xDE") + std::string(30000, ' ') + notes));
    ASSERT_EQ(run.status, ST_OK) << status_name(run.status);
    // The start is checked token by token: after the note the text goes on with "b w.0", and the
    // hyphen behind word 0 ends that run.
    EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"a\"", "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \"far note\"",
                                        "TK_NOTE_FOOTNOTE", "TK_TEXT \"b w.0\"", "TK_HYPHEN"}));
    std::string got;
    size_t found = 0;
    for (const std::string& l : lines_of(run.text)) {
        if (l == "TK_HYPHEN") ++found;
        // The prefix TK_TEXT and its opening quote are nine characters; the substr below drops
        // these and the closing quote, ten in all.
        if (l.compare(0, 9, "TK_TEXT \"") != 0) continue;
        for (char c : l.substr(9, l.size() - 10))
            if (c != ' ') got += c;
    }
    // A hyphen lost or read twice where two blocks meet would change this count.
    EXPECT_EQ(found, hyphens);
    // Blanks were left out of got, so "far note" appears here as farnote, between the a before the
    // reference and the b after it.
    std::string want = "afarnoteb" + words;  // the note's text stands at its reference
    // Comparing inside EXPECT_TRUE prints the two lengths on failure and not strings of some
    // 17,000 characters. Only the first want.size() characters are compared.
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << got.size() << " characters read, " << want.size() << " written";
}

}  // namespace
