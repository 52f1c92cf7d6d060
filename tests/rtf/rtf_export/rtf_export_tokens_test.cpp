// rtf_export_tokens_test.cpp - rtf_export fed by token scripts through the engine: exact bytes, words,
// escaping of document text, bounds, and failed writes and allocations that end cleanly.
#include "rtf_export_test_util.h"

#include <vector>

namespace {

// Joins n copies of s. A count of zero or less never enters the loop and gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Returns what follows the header tables, so that searches in the body cannot match words of the
// font, colour or style tables. The closing braces of the Normal style and of the stylesheet group
// serve as the border.
std::string body_of(const std::string& rtf)
{
    size_t at = rtf.find("Normal;}\r\n}");
    // The marker is 11 characters long: seven for "Normal;", one brace, CR, LF and the brace that
    // closes the stylesheet. If the stylesheet text changes, the marker is not found and the whole
    // RTF comes back, so the searches silently widen to the tables. Change the marker and the 11
    // together.
    return at == std::string::npos ? rtf : rtf.substr(at + 11);
}

TEST(RtfExportTokens, EmptyStreamGivesTheHeaderTablesAndClosingBraceOnly)
{
    std::string rtf;
    ConversionResult r = rtf_from_script("rtfx_empty", "", &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    // The whole output is compared, byte for byte. The font table is empty because no body token
    // came, and of the last two braces the first closes the stylesheet and the second the
    // document. There is no \ansicpg here; AnotherCodePageIsNamedInTheHeader covers the case where
    // one is written.
    EXPECT_EQ(rtf,
              "{\\rtf1\\ansi \\deff0{\\fonttbl}{\\colortbl\r\n\\red0\\green0\\blue0;}\r\n"
              "{\\stylesheet{\\fs20 \\snext0 Normal;}\r\n}}");
    EXPECT_EQ(r.leaked_blocks, 0u);
    EXPECT_EQ(r.streams_left, 0u);
}

TEST(RtfExportTokens, FirstBodyTokenBringsCourierAsFontZero)
{
    std::string rtf;
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_courier", "TK_TEXT \"x\"\n", &rtf).status));
    // The text names no font, yet the table holds Courier as \f0. Compare the empty stream above,
    // where the table stays empty.
    EXPECT_NE(rtf.find("{\\fonttbl\r\n{\\f0\\fmodern Courier;}}"), std::string::npos) << rtf;
}

TEST(RtfExportTokens, IdenticalFontTokensGiveOneEntryAndFourFontsBreakBeforeTheFourth)
{
    std::string rtf;
    // The same token string is used twice in the script, so both font changes are identical in
    // each field and must share one table entry.
    const std::string arial = "TK_FONT_CHANGE family=0x20 output_name=\"Arial\" point_size=600\n";
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_font_once", arial + "TK_TEXT \"a\"\n" + arial +
                                                                           "TK_TEXT \"b\"\n", &rtf).status));
    // The font token is the first body token: Courier is font 0 before it.
    EXPECT_NE(rtf.find("{\\fonttbl\r\n{\\f0\\fmodern Courier;}{\\f1\\fswiss Arial;}}"), std::string::npos) << rtf;
    EXPECT_EQ(count_of(rtf, "Arial;}"), 1) << rtf;
    // The space after \f1 matters: the table entry reads \f1\fswiss, so only the uses in the body
    // are counted, one for each of the two font tokens.
    EXPECT_EQ(count_of(rtf, "\\f1 "), 2);

    std::string four;
    // Courier takes slot 0, so A to D become \f1 to \f4. The first line of the table holds
    // Courier, A and B, and the line end comes before C, which is the fourth entry counted from
    // Courier.
    for (const char* name : {"A", "B", "C", "D"})
        four += std::string("TK_FONT_CHANGE family=0x10 output_name=\"") + name + "\" point_size=500\n";
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_font_four", four + "TK_TEXT \"x\"\n", &rtf).status));
    EXPECT_NE(rtf.find("{\\fonttbl\r\n{\\f0\\fmodern Courier;}{\\f1\\froman A;}{\\f2\\froman B;}\r\n"
                       "{\\f3\\froman C;}{\\f4\\froman D;}}"),
              std::string::npos)
        << rtf;
}

// Text from the document in every place it reaches the RTF: each case puts `bad` where a document
// text goes, and the RTF must keep its groups and show the text escaped.
TEST(RtfExportTokens, DocumentTextNeverInjectsControlWordsOrGroups)
{
    // Backslashes are halved twice on the way in, once by the C++ compiler and once by the script
    // reader, so four in this source are one in the document. The text has 25 characters and mixes
    // a stray closing brace, an opening one, control words and a starred destination, so an
    // unescaped copy would unbalance the groups or change the meaning of the RTF.
    const std::string bad = "x}{\\\\b \\\\par {\\\\*\\\\fldinst y}";  // as the script writes x}{\b \par {\*\fldinst y}
    struct Case {
        const char* name;
        std::string script;
        // How far a backslash grows depends on the place. In plain text, font names, titles and
        // index entries one becomes two. In a field instruction (INCLUDE, DDEAUTO, IMPORT) it is
        // doubled for the field syntax and again for RTF, so one becomes four. A bookmark name
        // cannot hold escapes, so each brace, space, backslash or star turns into one underscore
        // and the name keeps its 25 characters. Control bytes are dropped, which leaves "a" and
        // "b" side by side.
        const char* expect;  // the escaped form in the RTF
    } cases[] = {
        {"text", "TK_TEXT \"" + bad + "\"\nTK_HARD_RETURN\n", "x\\}\\{\\\\b \\\\par \\{\\\\*\\\\fldinst y\\}"},
        {"font", "TK_FONT_CHANGE output_name=\"" + bad + "\" point_size=600\nTK_TEXT \"a\"\n",
         "x\\}\\{\\\\b \\\\par \\{\\\\*\\\\fldinst y\\};}"},
        {"summary", "TK_DOC_SUMMARY title=\"" + bad + "\" author=\"" + bad + "\"\n",
         "{\\title x\\}\\{\\\\b \\\\par \\{\\\\*\\\\fldinst y\\}}"},
        {"index", "TK_GEN_INDEX_ENTRY heading=\"" + bad + "\" subheading=\"" + bad + "\"\nTK_HARD_RETURN\n",
         "{\\xe {\\v x\\}\\{\\\\b \\\\par \\{\\\\*\\\\fldinst y\\}\\:x\\}"},
        {"subdoc", "TK_GEN_SUBDOC value=1 file_name=\"" + bad + "\"\n",
         "INCLUDE x\\}\\{\\\\\\\\b \\\\\\\\par \\{\\\\\\\\*\\\\\\\\fldinst y\\}}"},
        {"dde", "TK_DEF_DDE_LINK flags=0x20 link_text=\"app|" + bad + "\"\nTK_TEXT \"r\"\nTK_DEF_DDE_END\n",
         "DDEAUTO app x\\}\\{\\\\\\\\b"},
        {"picture", "TK_BOX_FIGURE contents=0x80 file_name=\"p}{\\\\b\"\nTK_BOX_FIGURE\n", "IMPORT p\\}\\{\\\\\\\\b"},
        {"bookmark", "TK_MARK_BOOKMARK flags=0x02 name=\"" + bad + "\" len=29\nTK_TEXT \"z\"\n",
         "{\\*\\bkmkstart x___b__par_____fldinst_y_}"},
        {"control bytes", "TK_TEXT \"a\\x01\\x0d\\x0a\\x1b\\x7fb\"\n", "ab"},
    };
    // Both checks are needed. Balanced groups alone would accept text that was thrown away, and
    // the escaped form alone would accept a second, raw copy elsewhere that breaks the groups.
    for (const Case& c : cases) {
        std::string rtf, why;
        ConversionResult r = rtf_from_script("rtfx_inject", c.script, &rtf);
        // A failed ASSERT leaves the whole test, so the later cases do not run; the EXPECT lines
        // let the loop go on. The case name in each message tells which script was at work.
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << r.message;
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << c.name << ": " << why << "\n" << rtf;
        EXPECT_NE(rtf.find(c.expect), std::string::npos) << c.name << "\n" << rtf;
    }
}

TEST(RtfExportTokens, OutsideFieldsAreWrittenButNeverMarkedToUpdate)
{
    std::string rtf;
    // Three kinds of field that point outside the document: a DDE link, a subdocument and a
    // picture on disk. Each must carry its own lock, hence the count of three below.
    const std::string script =
        "TK_DEF_DDE_LINK flags=0x20 link_text=\"Sheet|R1C1\"\nTK_TEXT \"5\"\nTK_DEF_DDE_END\nTK_HARD_RETURN\n"
        "TK_GEN_SUBDOC value=1 file_name=\"part.wp\"\nTK_HARD_RETURN\n"
        "TK_BOX_FIGURE contents=0x80 file_name=\"pic.wpg\"\nTK_BOX_FIGURE\n";
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_fields", script, &rtf).status));
    // An automatic link keeps its kind; the lock keeps it from updating when the file is opened.
    EXPECT_EQ(count_of(rtf, "\\flddirty"), 0) << rtf;
    EXPECT_EQ(count_of(rtf, "\\fldlock"), 3);
    // The bar that separates the parts of the link text becomes a space, so "Sheet|R1C1" is
    // written as two arguments after DDEAUTO.
    EXPECT_NE(rtf.find("{\\field\\fldlock{\\*\\fldinst DDEAUTO Sheet R1C1}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("INCLUDE part.wp}"), std::string::npos);
    // The field switch \* has its backslash escaped for RTF, so it stands as two in the output and
    // four in this literal.
    EXPECT_NE(rtf.find("IMPORT pic.wpg \\\\* mergeformat}"), std::string::npos);
}

// Line numbering turned off: the next section names no interval, so its lines are not numbered.
TEST(RtfExportTokens, LineNumberingTurnedOffLeavesTheNextSectionUnnumbered)
{
    std::string rtf;
    // The first numbering token switches numbering on and the second, which has no fields,
    // switches it off. The hard page lies between them, so the change falls at the start of a new
    // page and can be written as a new section.
    const std::string script = "TK_SET_LINE_NUMBERING flags=0xa1 position=1275 start=1\nTK_TEXT \"one\"\n"
                               "TK_HARD_RETURN\nTK_HARD_PAGE\nTK_SET_LINE_NUMBERING\nTK_TEXT \"two\"\nTK_HARD_RETURN\n";
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_lines", script, &rtf).status));
    // The trailing space keeps the search from stopping at \sectd, which resets section properties
    // and may stand earlier in the file. What is found is the end of the first section.
    size_t second = rtf.find("\\sect ");
    // This must stop the test: substr with npos as its start throws, so the checks on the second
    // half need a real position.
    ASSERT_NE(second, std::string::npos) << rtf;
    EXPECT_EQ(count_of(rtf.substr(0, second), "\\linemod1"), 1) << rtf;
    // The search word here has no digit, so that any interval at all is caught, not just the 1
    // that the first section uses.
    EXPECT_EQ(count_of(rtf.substr(second), "\\linemod"), 0) << rtf;
    EXPECT_NE(rtf.find("two", second), std::string::npos) << rtf;
}

TEST(RtfExportTokens, RowsKeepThirtyOneCellsAndFarColumnsBecomeSpaces)
{
    // Builds a list of 40 equal widths. That is more than the 31 cells a row may keep in the RTF,
    // so the excess has to be handled.
    std::string widths = "[";
    for (int i = 0; i < 40; ++i) widths += (i ? ",200" : "200");
    widths += "]";
    std::string script = "TK_DEF_TABLE column_count=40 width=" + widths + "\nTK_TABLE_ROW\n";
    // Fills cells 0 to 32 with texts that name their column. Cells 0 to 30 are the 31 that fit,
    // while 31 and 32 lie past the limit and must still show their text.
    for (int i = 0; i < 33; ++i) script += "TK_TABLE_CELL column=" + std::to_string(i) + "\nTK_TEXT \"c" + std::to_string(i) + "\"\n";
    // A second row with a single filled cell shows that its definition still has all the columns
    // kept, not just those that hold text.
    script += "TK_TABLE_ROW\nTK_TABLE_CELL column=0\nTK_TEXT \"d\"\nTK_TABLE_OFF\nTK_TEXT \"after\"\nTK_HARD_RETURN\n";
    std::string rtf, why;
    ConversionResult r = rtf_from_script("rtfx_cells", script, &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;
    EXPECT_EQ(count_of(rtf, "\\trowd"), 2);
    // Each of the two rows defines 31 cells, neither the 40 of the table definition nor the 33
    // that hold text.
    EXPECT_EQ(count_of(rtf, "\\cellx"), 2 * 31);
    EXPECT_NE(rtf.find("\\cellx240\r\n"), std::string::npos);  // 200/1200 inch = 240 twips
    // The text of columns 31 and 32 follows in the last cell kept, each after five spaces. The
    // line end in between is only a break in the file and adds nothing to the text.
    EXPECT_NE(rtf.find("c30     \r\nc31     c32"), std::string::npos) << rtf;
    EXPECT_LT(rtf.find("\\trowd"), rtf.find("c0"));  // the definition comes before the row's text
    // \trowd is not counted by this search, since its backslash is followed by a "t". Only the row
    // ends match, one for each row.
    EXPECT_EQ(count_of(rtf, "\\row"), 2);
}

// Texts far longer than a line, a row's text node or the writer's block arrive whole and in order:
// row texts that cross node boundaries, paragraphs that cross many lines, escapes at every place.
TEST(RtfExportTokens, LongTextsArriveWholeAcrossLinesRowNodesAndBlocks)
{
    // Numbers every word, so that a lost, doubled or swapped piece breaks the later search. Each
    // seventh word also carries braces and two backslashes: a5 is plain, and a6 is followed by {x}
    // and the backslashes. Seven shares no factor with the sizes of blocks and lines, so the
    // escapes fall at shifting places against their borders.
    auto words = [](const std::string& tag, int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += tag + std::to_string(i) + (i % 7 == 6 ? "{x}\\\\ " : " ");
        return t;
    };
    // The form expected in the RTF: a backslash goes before each brace and backslash. It is worked
    // out here apart from the writer, so the test does not rest on the code under test.
    auto escaped = [](const std::string& t) {
        std::string e;
        for (char c : t) e += c == '{' || c == '}' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return e;
    };
    // The form for the script: only backslashes and quotes are escaped, since braces mean nothing
    // there. It is applied after the text is cut into pieces, so no cut can split an escape.
    auto quoted = [](const std::string& t) {
        std::string q = "\"";
        for (char c : t) q += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
        return q + "\"";
    };
    std::string cell0 = words("a", 600), cell1 = words("b", 5), para = words("p", 6000);
    std::string script = "TK_DEF_TABLE column_count=2 width=[2400,2400]\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\n";
    // The 3315 characters of cell0 go in as five text tokens, four of 700 and one of 515. They
    // must come out as one unbroken cell text.
    for (size_t at = 0; at < cell0.size(); at += 700) script += "TK_TEXT " + quoted(cell0.substr(at, 700)) + "\n";
    script += "TK_TABLE_CELL column=1\nTK_TEXT " + quoted(cell1) + "\nTK_TABLE_OFF\n";
    for (size_t at = 0; at < para.size(); at += 2000) script += "TK_TEXT " + quoted(para.substr(at, 2000)) + "\n";
    script += "TK_HARD_RETURN\n";
    std::string rtf, why;
    ConversionResult r = rtf_from_script("rtfx_long_texts", script, &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;
    // Guards the test itself: if the word counts are lowered, the texts might no longer cross the
    // borders this test is about, and it would pass without proving anything. As it stands, cell0
    // has 3315 characters against 2048 and para has 39175 against 32768.
    ASSERT_GT(cell0.size(), 4u * 512u);  // several text nodes of a row
    ASSERT_GT(para.size(), 8u * 4096u);  // many lines and blocks
    // Lines end where the writer chooses; the text between the line ends is the document's.
    std::string flat;
    // Dropping CR and LF is harmless to the comparison, because the words built above contain
    // neither; all line ends in the body come from the writer.
    for (char c : body_of(rtf))
        if (c != '\r' && c != '\n') flat += c;
    // The end marker is part of the search, so nothing may stand between the last word and the end
    // of its cell or paragraph, and nothing may be missing from the middle.
    EXPECT_NE(flat.find(escaped(cell0) + "\\cell "), std::string::npos);
    EXPECT_NE(flat.find(escaped(cell1) + "\\cell "), std::string::npos);
    EXPECT_NE(flat.find(escaped(para) + "\\par"), std::string::npos);
}

TEST(RtfExportTokens, ColumnsWithoutPitchAndHugeCountsEnd)
{
    // All 48 edges have the same value, so the distance from one edge to the next is zero. Code
    // that divides by that distance or steps along it would fail or never finish.
    std::string edges = "[";
    for (int i = 0; i < 48; ++i) edges += (i ? ",1200" : "1200");
    edges += "]";
    // Both column definitions share these edges, but their count_flags differ in the two top bits,
    // so two kinds of columns meet the same bad numbers. The indent of 30000 and the 40 returns
    // add large distances and many lines. No exact bytes are asked for: the conversion has to
    // finish and keep its groups.
    std::string script = "TK_DEF_COLUMNS count_flags=0x1f edges=" + edges +
                         "\nTK_COLUMNS_ON\nTK_INDENT flags=0x01 indent=30000\nTK_TEXT \"x\"\nTK_HARD_RETURN\n"
                         "TK_COLUMNS_OFF\nTK_DEF_COLUMNS count_flags=0xdf edges=" + edges +
                         "\nTK_COLUMNS_ON\nTK_TEXT \"y\"\n" + repeat("TK_HARD_RETURN\n", 40) + "TK_COLUMNS_OFF\n";
    std::string rtf, why;
    ConversionResult r = rtf_from_script("rtfx_pitch", script, &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;
}

TEST(RtfExportTokens, BookmarkAndObjectLengthsStopAtWhatExists)
{
    // A bookmark whose length passes its record; an object stream that claims more than it holds.
    std::string script = "TK_MARK_BOOKMARK flags=0x02 name=\"1st-mark\" len=2000\nTK_TEXT \"t\"\n"
                         "TK_MARK_BOOKMARK flags=0x04 len=0\n"
                         "TK_DOC_OBJECT count=2 stream=9\n| ffff414243ffffff7f\n"
                         "TK_BOX_FIGURE width=1200 height=600 contents=0x80 file_name=\"o\" object_flag=1\n"
                         "TK_BOX_FIGURE\n"
                         "TK_BOX_FIGURE contents=0x80 file_name=\"p\" object_flag=1\nTK_BOX_FIGURE\n";
    std::string rtf, why;
    ConversionResult r = rtf_from_script("rtfx_lengths", script, &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why << "\n" << rtf;
    // The name starts with a digit, so an "A" is put in front, and the hyphen becomes an
    // underscore: 1st-mark gives A1st_mark. The stated length of 2000 must not pull anything else
    // into the name.
    EXPECT_NE(rtf.find("{\\*\\bkmkstart A1st_mark}"), std::string::npos) << rtf;
    // The second bookmark token has no name and a length of 0, so its end marker carries a made-up
    // name.
    EXPECT_NE(rtf.find("{\\*\\bkmkend BM_1_}"), std::string::npos);
    // Sizes go from 1200 to 1440 units an inch, so a width of 1200 gives 1440 and a height of 600
    // gives 720. The name ABC is held in the bytes 41 42 43 of the object stream. The script has
    // two figures flagged as objects, though those nine bytes are all the data there is.
    EXPECT_NE(rtf.find("\\objw1440\\objh720{\\*\\objname ABC"), std::string::npos) << rtf;
    EXPECT_EQ(r.leaked_blocks, 0u);
}

TEST(RtfExportTokens, ObjectDataIsHexWithALineEndAfterEvery36Bytes)
{
    std::string data;
    for (int i = 0; i < 40; ++i) data += "a5";
    // The stream has 47 bytes: seven ahead of the data and the 40 data bytes, whose count stands
    // among the seven as hex 28. Change the loop above and both numbers must follow.
    std::string script = "TK_DOC_OBJECT count=1 stream=47\n| 01004e28000000" + data +
                         "\nTK_BOX_FIGURE contents=0x80 file_name=\"n\" object_flag=1\nTK_BOX_FIGURE\n";
    std::string rtf;
    ASSERT_TRUE(conversion_succeeded(rtf_from_script("rtfx_object", script, &rtf).status));
    // 40 bytes give one full line of 72 hex digits, a line end, and the last four bytes as eight
    // digits. The group closes straight after them, with no line end behind a partial line.
    EXPECT_NE(rtf.find("{\\*\\objdata " + repeat("a5", 36) + "\r\n" + repeat("a5", 4) + "}{\\result "),
              std::string::npos)
        << rtf;
}

// A document with every kind of deferred and collected text, for the fault sweeps.
const char* const k_busy_script =
    "TK_FONT_CHANGE family=0x20 output_name=\"Arial\" point_size=600\n"
    "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"head\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n"
    "TK_TEXT \"body\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\nTK_HARD_RETURN\n"
    "TK_FONT_CHANGE family=0x10 output_name=\"Times\" point_size=500\n"
    "TK_DEF_TABLE column_count=2 width=[1200,1200]\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\nTK_TEXT \"a\"\n"
    "TK_TABLE_CELL column=1\nTK_TEXT \"b\"\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\nTK_TEXT \"c\"\nTK_TABLE_OFF\n"
    "TK_DOC_OBJECT count=1 stream=8\n| 01004e01000000ff\n"
    "TK_BOX_FIGURE contents=0x80 file_name=\"n\" object_flag=1\nTK_BOX_FIGURE\nTK_TEXT \"end\"\n";

TEST(RtfExportTokens, EveryFailedWriteEndsWithAStatusAndLeavesTheTargetAlone)
{
    std::string rtf;
    // A run without faults gives the number of writes, which sets the range of the sweep. The
    // sweep uses the same script, so a write number means the same place in each run.
    ConversionResult clean = rtf_from_script("rtfx_busy", k_busy_script, &rtf);
    ASSERT_TRUE(conversion_succeeded(clean.status)) << clean.message;
    // Makes sure the sweep goes past its dense first part; with fewer writes the wide steps would
    // hardly be used.
    ASSERT_GT(clean.writes, 100u);
    std::string dir = scratch_dir("rtfx_write_fail");
    write_file(dir + "/in.tks", k_busy_script);
    // Fails each of the first 40 writes in turn and then every 37th, so 40 is followed by 77 and
    // 114. This keeps the time down while it still reaches all stretches of the output.
    for (uint32_t n = 1; n <= clean.writes; n += (n < 40 ? 1 : 37)) {
        // The old content is put back before every run, so a run that damages the target cannot
        // affect the verdict on the next one.
        write_file(dir + "/out.rtf", "OLD");
        ConversionRequest rq = test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/out.rtf");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(status_low(r.status), ST_WRITE_FAILED) << "write " << n << ": " << r.message;
        // A failed conversion must not replace or shorten a file that was there before; the user
        // keeps the old one.
        EXPECT_EQ(read_file(dir + "/out.rtf"), "OLD") << "write " << n;
        EXPECT_EQ(r.leaked_blocks, 0u) << "write " << n;
        EXPECT_EQ(r.bad_releases, 0u) << "write " << n;
        EXPECT_EQ(r.streams_left, 0u) << "write " << n;
    }
    // The last write of all, in the copy of the body to the target.
    write_file(dir + "/out.rtf", "OLD");
    ConversionRequest rq = test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/out.rtf");
    // The wide steps of the sweep can pass over the last write, so it gets a run of its own. Here
    // only a failure of some kind is required, not ST_WRITE_FAILED in particular.
    rq.faults.fail_write = clean.writes;
    EXPECT_NE(status_low(run_conversion(rq).status), 0);
    EXPECT_EQ(read_file(dir + "/out.rtf"), "OLD");
}

TEST(RtfExportTokens, EveryFailedAllocationEndsWithAStatusAndReleasesWhatWasTaken)
{
    std::string rtf;
    ConversionResult clean = rtf_from_script("rtfx_busy_alloc", k_busy_script, &rtf);
    ASSERT_TRUE(conversion_succeeded(clean.status));
    // No step is skipped here: each allocation the clean run made is failed once. Whatever was
    // taken before number n has to be released, once each, so both the leaks and the bad releases
    // must stay at zero.
    for (uint32_t n = 1; n <= clean.allocations; ++n) {
        FaultPlan f;
        // A plan fails a single allocation, by number. The ones before it succeed, so every n
        // leaves a different set of blocks to clean up.
        f.fail_allocation = n;
        ConversionResult r = rtf_from_script("rtfx_alloc_fail", k_busy_script, &rtf, f);
        EXPECT_NE(status_low(r.status), 0) << "allocation " << n;
        EXPECT_EQ(r.leaked_blocks, 0u) << "allocation " << n;
        EXPECT_EQ(r.bad_releases, 0u) << "allocation " << n;
        EXPECT_EQ(r.streams_left, 0u) << "allocation " << n;
    }
}

// Behaviours of the writer, one script each: what the RTF must hold, and what it must not.
TEST(RtfExportTokens, TokensGiveTheirRtfWords)
{
    // Eleven stops that two of the cases below expect to be recognised as the default set and left
    // out of the RTF. The second of these puts a stop at 0 in front: substr(1) drops the opening
    // bracket so that "[0," can take its place.
    std::string stops = "[600,1200,1800,2400,3000,3600,4200,4800,5400,6000,65535]";
    struct Case {
        const char* name;
        std::string script;
        // Each string must be somewhere in the body, in no set order; where order matters it is
        // inside one string. Distances grow by 1440/1200: a left margin of 1800 gives 2160, a box
        // offset of 600 gives 720, and three columns of 1200 end at 1440, 2880 and 4320. Font
        // sizes are in half points, so a point_size of 1800 gives \fs72. Footnote numbers are
        // stored one lower: 4 gives \ftnstart5, and 0 writes nothing, as RTF starts at 1 by
        // itself.
        std::vector<std::string> want;
        // None of these may be in the body. A trailing space is part of the word: "\sect " rules
        // out a section break but still allows \sectd, and "\header " would not match \headerr.
        std::vector<std::string> never;
    } cases[] = {
        {"paragraph without changes", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\nTK_HARD_RETURN\n",
         {"\\pard \r\na\\par\r\nb\\par\r\n"}, {"\\sect "}},
        {"page break", "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_TEXT \"b\"\n", {"\\par \\pard\\page "}, {"\\sect "}},
        {"page break before a header", "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\n"
         "TK_HF_HEADER_A\nTK_TEXT \"b\"\nTK_HARD_RETURN\n", {"\\sect \\sectd ", "{\\header "}, {"\\page"}},
        {"header in the middle of the section's first page", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HF_HEADER_A occurrence=1\n"
         "TK_TEXT \"h\"\nTK_HF_HEADER_A\nTK_TEXT \"b\"\nTK_HARD_RETURN\n", {"a\\par\r\n", "\\sectd ", "{\\header ", "b\\par"},
         {"\\sect "}},
        {"header on a later page of the section", "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_TEXT \"b\"\nTK_HARD_RETURN\n"
         "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\nTK_HF_HEADER_A\nTK_TEXT \"c\"\nTK_HARD_RETURN\n",
         {"\\page ", "\\sect \\sectd \\sbknone", "{\\header "}, {}},
        {"page break, a tab set, then new margins", "TK_TEXT \"a\"\nTK_HARD_PAGE\nTK_PAGEFMT_TAB_SET pos=" + stops +
         "\nTK_PAGEFMT_LR_MARGINS left=1800 right=1800\nTK_TEXT \"b\"\nTK_HARD_RETURN\n", {"\\sect \\sectd \\marglsxn2160"},
         {"\\page"}},
        {"cell justification after the cell token", "TK_DEF_TABLE column_count=2 width=[2400,2400]\nTK_TABLE_ROW\n"
         "TK_TABLE_CELL column=0\nTK_TEXT \"l\"\nTK_TABLE_CELL column=1\nTK_PAGEFMT_JUSTIFY mode=2\nTK_TEXT \"c\"\n"
         "TK_PAGEFMT_JUSTIFY\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\nTK_PAGEFMT_JUSTIFY mode=3\nTK_TEXT \"r\"\n"
         "TK_PAGEFMT_JUSTIFY\nTK_TABLE_OFF\n",
         {"\\cell \\pard \\intbl \\qc \r\nc\r\n", "\\intbl \\qr \r\nr\r\n"}, {}},
        {"odd-page header", "TK_HF_HEADER_A occurrence=2\nTK_TEXT \"h\"\nTK_HF_HEADER_A\nTK_TEXT \"b\"\nTK_HARD_RETURN\n",
         {"\\titlepg", "\\facingp", "{\\headerr ", "{\\headerf "}, {}},
        {"footer of three lines", "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"1\"\nTK_HARD_RETURN\nTK_TEXT \"2\"\n"
         "TK_HARD_RETURN\nTK_TEXT \"3\"\nTK_HARD_RETURN\nTK_HF_FOOTER_A\nTK_TEXT \"b\"\nTK_HARD_RETURN\n",
         {"\\footery2400", "{\\footer "}, {}},
        {"extra large and back", "TK_ATTR_ON attr=ATTR_EXTRA_LARGE\nTK_TEXT \"a\"\nTK_ATTR_OFF attr=ATTR_EXTRA_LARGE\n"
         "TK_TEXT \"b\"\n", {"{\\plain \\fs48 a}{\\plain b"}, {}},
        {"attributes", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_ITALIC\nTK_ATTR_ON attr=ATTR_UNDERLINE\n"
         "TK_TEXT \"x\"\n", {"\\plain \\b\\i\\ul x"}, {}},
        {"justified until it ends", "TK_JUSTIFY_ON\nTK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\nTK_HARD_RETURN\n"
         "TK_JUSTIFY_OFF\nTK_TEXT \"c\"\nTK_HARD_RETURN\n", {"\\pard \\qj \r\na\\par\r\nb\\par\r\n\\pard \r\nc\\par"}, {}},
        {"centring at the start", "TK_TAB kind=0xc0\nTK_TEXT \"t\"\nTK_END_ALIGN\nTK_HARD_RETURN\n", {"\\qc "}, {"\\tab"}},
        {"centring after text", "TK_TEXT \"a\"\nTK_TAB kind=0xc0\nTK_TEXT \"t\"\n", {"a\\tab t"}, {"\\qc"}},
        {"default tab set", "TK_PAGEFMT_TAB_SET pos=" + stops + "\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {}, {"\\tx"}},
        {"default tab set from the left edge", "TK_PAGEFMT_TAB_SET pos=[0," + stops.substr(1) +
         "\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {}, {"\\tx"}},
        {"automatic DDE link", "TK_DEF_DDE_LINK flags=0x29 link_text=\"Excel|Sheet1|R1C1\"\nTK_DEF_DDE_END\n",
         {"{\\*\\fldinst DDEAUTO Excel Sheet1 R1C1}"}, {}},
        {"manual DDE link", "TK_DEF_DDE_LINK flags=0x19 link_text=\"Excel|Sheet1|R1C1\"\nTK_DEF_DDE_END\n",
         {"{\\*\\fldinst DDE Excel Sheet1 R1C1}"}, {}},
        {"bold large right-to-left run", "TK_ATTR_ON attr=ATTR_BOLD\nTK_FONT_CHANGE point_size=1800\nTK_TEXT \"a \"\n"
         "TK_EXT_CHAR number=8 set=9\nTK_EXT_CHAR number=5 set=9\nTK_HARD_RETURN\n",
         {"\\b\\f1\\fs72 a \\ab\\afs72 \\u1496?\\u1493?"}, {}},
        {"bold left-to-right run", "TK_ATTR_ON attr=ATTR_BOLD\nTK_EXT_CHAR number=0xe9 set=1\nTK_HARD_RETURN\n", {"\\b "},
         {"\\ab"}},
        {"page number centred at the top", "TK_PAGEFMT_PAGENUM_POS position=2\nTK_TEXT \"a\"\nTK_HARD_RETURN\n",
         {"\\pgnx6120\\pgny720"}, {}},
        {"force odd page", "TK_SET_FORCE_PAGE parity=1\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {"\\sbkodd"}, {}},
        {"force even page", "TK_SET_FORCE_PAGE parity=0\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {"\\sbkeven"}, {}},
        {"word spacing", "TK_SET_SPACING word_spacing=50\n", {"\\expnd-7 "}, {}},
        {"footnote", "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE number=1\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"b\"\n",
         {"{\\up6\\fs19 \\chftn {\\footnote ", "{\\plain \\up6\\fs19 \\chftn }", "n}}}\r\n"}, {}},
        {"box left open after an empty header and footer",
         "TK_HF_HEADER_A occurrence=1\nTK_HF_HEADER_A\nTK_HF_FOOTER_A occurrence=1\nTK_HF_FOOTER_A\n"
         "TK_BOX_TEXT len=400 contents=0x10\nTK_HARD_RETURN\nTK_TEXT \"kept\"\n",
         {"kept"}, {}},
        {"a left box keeps its offset from the margin",
         "TK_BOX_TEXT len=256 number=0x0001 anchor=0x01 align=0x00 width=2000 height=900 h_offset=600 contents=0x10\n"
         "TK_BOXTEXT rotation=8 char_count=1\nTK_TEXT \"x\"\nTK_BOXTEXT\nTK_BOX_TEXT\n",
         {"\\phmrg\\posx720\\"}, {"\\posxl"}},
        {"notes numbered from 5", "TK_SET_FOOTNOTE_NUMBER number=4\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {"\\ftnstart5"},
         {}},
        {"notes numbered from 1", "TK_SET_FOOTNOTE_NUMBER number=0\nTK_TEXT \"a\"\nTK_HARD_RETURN\n", {},
         {"\\ftnstart"}},
        {"summary", "TK_DOC_SUMMARY created=\"3/14/95 10:30\" title=\"Title   \" author=\"Ann\"\n",
         {"{\\info{\\title Title}{\\author Ann}{\\creatim\\mo3\\dy14\\yr1995}}\r\n"}, {}},
        {"index entry", "TK_GEN_INDEX_ENTRY heading=\"head\" subheading=\"sub\"\n", {"\\v {\\xe {\\v head\\:sub}} "}, {}},
        {"a reference keeps the text it shows", "TK_GEN_REFERENCE target=\"t1\" shown=\"Figure 3\"\n", {"Figure 3"}, {}},
        {"a paragraph number keeps its text", "TK_DISP_PARANUM level=1 text=\"2.1\"\n", {"{\\fldrslt 2.1}}"}, {}},
        {"list of authorities closes with a paragraph", "TK_GEN_DEFINE kind=48\nTK_END_GENERATED\n", {"\\par\r\n"},
         {"}}\r\n"}},
        {"table of contents", "TK_GEN_DEFINE kind=0\nTK_TEXT \"t\"\nTK_END_GENERATED\n",
         {"{\\field{\\*\\fldinst TOC \\\\f}{\\fldrslt t}}\r\n"}, {}},
        {"marked heading stays visible", "TK_GEN_MARK_BEGIN\nTK_TEXT \"Head\"\nTK_GEN_MARK_END kind=1\n",
         {"Head{\\tc {\\v Head}\\tcl2}"}, {}},
        {"short-form authority entry", "TK_GEN_TOA_ENTRY section=32\nTK_TEXT \"short\"\nTK_GEN_TOA_ENTRY\n"
         "TK_TEXT \"after\"\nTK_HARD_RETURN\n", {"short", "after"}, {}},
        {"full authority entry", "TK_GEN_TOA_ENTRY section=1\nTK_TEXT \"full\"\nTK_GEN_TOA_ENTRY\n"
         "TK_TEXT \"after\"\nTK_HARD_RETURN\n", {"after"}, {"full"}},
        {"box inside a header", "TK_PAGEFMT_LINE_SPACING spacing=512\nTK_TEXT \"a\"\nTK_HARD_RETURN\n"
         "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\nTK_BOX_TEXT\nTK_TEXT \"x\"\nTK_BOX_TEXT\nTK_HF_HEADER_A\n"
         "TK_TEXT \"after\"\nTK_HARD_RETURN\n", {"{\\header ", "\\pard \\sl480 \r\n{\\plain after\\par"}, {}},
        {"cell borders and spans",
         "TK_DEF_TABLE column_count=3 width=[1200,1200,1200]\nTK_TABLE_ROW border_bytes=6 border=[1,1,1]\n"
         "TK_TABLE_CELL column=0 col_span=3\nTK_TEXT \"w\"\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\nTK_TABLE_OFF\n",
         {"\\clmgf\\clbrdrt\\brdrs \\cellx1440", "\\clmrg\\clbrdrt\\brdrs \\cellx2880", "\\clmrg\\clbrdrt\\brdrs \\cellx4320",
          "w\r\n\\cell \\pard \\intbl \r\n\\cell \\pard \\intbl \r\n\\cell \\pard \\intbl \\row"},
         {}},
    };
    for (const Case& c : cases) {
        std::string rtf, why;
        ConversionResult r = rtf_from_script("rtfx_cases", c.script, &rtf);
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << r.message;
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << c.name << ": " << why << "\n" << rtf;
        // Only the body is searched, so the style and font tables can neither satisfy a wanted
        // word nor trip a forbidden one.
        std::string body = body_of(rtf);
        for (const std::string& w : c.want) EXPECT_NE(body.find(w), std::string::npos) << c.name << ": " << w << "\n" << body;
        for (const std::string& w : c.never) EXPECT_EQ(body.find(w), std::string::npos) << c.name << ": " << w << "\n" << body;
    }
}

TEST(RtfExportTokens, AnotherCodePageIsNamedInTheHeader)
{
    std::string dir = scratch_dir("rtfx_cp850");
    write_file(dir + "/in.tks", "TK_TEXT \"x\"\n");
    ConversionRequest rq = test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/out.rtf");
    // The helper rtf_from_script is not used here because the request itself needs another field
    // set before the run.
    rq.out_code_page = 850;
    ASSERT_TRUE(conversion_succeeded(run_conversion(rq).status));
    // rfind with a start of 0 can match only at the very front, so this is a "starts with" check:
    // the code page has to stand between \ansi and \deff0.
    EXPECT_EQ(read_file(dir + "/out.rtf").rfind("{\\rtf1\\ansi \\ansicpg850 \\deff0", 0), 0u);
}

// What the code page holds stays a hex escape; what it lacks is \\uN with a fallback (N negative
// above 32767); a reserved token the writer has nothing for is left out.
TEST(RtfExportTokens, CharactersOutsideTheCodePageAreUnicode)
{
    struct Case {
        int32_t page;
        const char* script;
        const char* rtf;
    } cases[] = {
        {1252, "TK_EXT_CHAR number=41 set=1\n", "\\'e9"},           // e acute
        {1252, "TK_EXT_CHAR number=0 set=8\n", "\\u913?"},           // Alpha
        {1252, "TK_EXT_CHAR number=1 set=10\n", "\\u1072?"},         // Cyrillic a
        {1252, "TK_EXT_CHAR number=159 set=1\n", "\\u328?"},         // n caron (1252 lacks it)
        {1250, "TK_EXT_CHAR number=159 set=1\n", "\\'f2"},           // ... 1250 holds it
        {1252, "TK_EXT_CHAR number=91 set=54\n", "\\u26085?"},       // a kanji
        {1252, "TK_EXT_CHAR number=216 set=166\n", "\\u19968?"},     // a Big5 hanzi
        {1252, "TK_EXT_CHAR number=94 set=90\n", "\\u-21504?"},      // hangul ga, U+AC00
        {1252, "TK_TEXT \"a\"\nCODE_127\nTK_TEXT \"b\"\n", "ab"},
    };
    for (const Case& c : cases) {
        std::string dir = scratch_dir("rtfx_unicode");
        write_file(dir + "/in.tks", c.script);
        ConversionRequest rq = test_request("token_script", "rtf_export", dir + "/in.tks", dir + "/out.rtf");
        rq.out_code_page = c.page;
        ConversionResult r = run_conversion(rq);
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.script << r.message;
        std::string rtf = read_file(dir + "/out.rtf");
        EXPECT_NE(rtf.find(c.rtf), std::string::npos) << c.script << "\n" << rtf;
    }
}

// Every token code and sub-code with a record of hostile bytes, twice (brackets open and close),
// around text (the rtfx_hostile test filter puts them): the conversion ends, the RTF keeps its
// groups, nothing leaks.
TEST(RtfExportTokens, HostileRecordsOfEveryTokenEndCleanly)
{
    // Three fills: all bits set; a mix where byte i is i * 37 + 11 cut to eight bits, which starts
    // 11, 48, 85 and goes through all 256 values because 37 is odd; and 0x80 and 0x7F in turn, the
    // two sides of the signed byte limit.
    for (int pattern = 0; pattern < 3; ++pattern) {
        std::string fill;
        for (int i = 0; i < 2048; ++i)
            fill += (char)(pattern == 0 ? 0xFF : pattern == 1 ? (i * 37 + 11) & 0xFF : (i & 1 ? 0x7F : 0x80));
        std::string dir = scratch_dir("rtfx_hostile");
        write_file(dir + "/fill.bin", fill);
        // The input filter here is rtfx_hostile, not token_script: the file holds only the fill
        // bytes, and the filter makes the tokens around them.
        ConversionResult r = run_conversion(test_request("rtfx_hostile", "rtf_export", dir + "/fill.bin", dir + "/out.rtf"));
        // Success is required, not just an orderly failure: odd field values have to be put up
        // with, and the RTF still has to be whole.
        ASSERT_TRUE(conversion_succeeded(r.status)) << "pattern " << pattern << ": " << r.message;
        std::string why;
        EXPECT_TRUE(rtf_groups_balanced(read_file(dir + "/out.rtf"), &why)) << "pattern " << pattern << ": " << why;
        EXPECT_EQ(r.leaked_blocks, 0u);
        EXPECT_EQ(r.bad_releases, 0u);
        EXPECT_EQ(r.streams_left, 0u);
    }
}

TEST(RtfExportTokens, TextCodesBetween32And127AreRejected)
{
    std::string rtf;
    // Plain characters come in through TK_TEXT, so a bare code of 65 in the token stream is an
    // error and ends the conversion. CODE_127 is accepted in the character cases above, so the
    // upper end of the range is not part of it.
    ConversionResult r = rtf_from_script("rtfx_bad_code", "CODE_65\n", &rtf);
    EXPECT_EQ(status_low(r.status), ST_BAD_TOKEN);
}

// The group of RTF that `word` opens ("{\\headerl "), to its closing brace; empty when there is none.
std::string group_of(const std::string& rtf, const std::string& word)
{
    // Takes the first match only. `word` has to start with the opening brace, since the count of
    // depth begins there, and should end with a space so that "{\header " does not match a
    // \headerr or \headerl group.
    size_t at = rtf.find(word);
    if (at == std::string::npos) return "";
    int depth = 0;
    for (size_t i = at; i < rtf.size(); ++i) {
        // Skips the character after a backslash, so escaped braces do not count. In {\header
        // a\}{b}} the depth goes 1, 2, 1, 0; the escaped brace is passed over, and the last one
        // ends the group.
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{') ++depth;
        if (rtf[i] == '}' && --depth == 0) return rtf.substr(at, i + 1 - at);
    }
    // The group never closed, so everything to the end is returned. The callers also check the
    // balance of groups, which reports that case.
    return rtf.substr(at);
}

// Headers A and B (and footers A and B) each on every page, odd pages or even pages: each kind of
// page gets every one that falls on it, A before B, and neither replaces the other.
TEST(RtfExportTokens, HeaderAndFooterKindsStayApart)
{
    // Builds one header or footer: the first token opens it and the same token, without fields,
    // closes it. As the case names show, occurrence 1 stands for every page, 2 for odd pages and 4
    // for even pages.
    auto hf = [](const char* kind, int occurrence, const char* text) {
        return std::string("TK_HF_") + kind + " occurrence=" + std::to_string(occurrence) + "\nTK_TEXT \"" + text +
               "\"\nTK_HARD_RETURN\nTK_HF_" + kind + "\n";
    };
    struct Group {
        const char* word;
        std::vector<const char*> texts;  // in this order; an empty list: no such group
    };
    struct Case {
        const char* name;
        std::string script;
        // As soon as one kind is limited to odd or even pages, text for every page has to be
        // written into both the \headerl and the \headerr group, and the plain \header group must
        // be absent. With A everywhere and B on even pages, Ahead is in both groups and Beven only
        // in the left one.
        std::vector<Group> groups;
    } cases[] = {
        {"A on every page, B on even pages", hf("HEADER_A", 1, "Ahead") + hf("HEADER_B", 4, "Beven"),
         {{"{\\headerr ", {"Ahead"}}, {"{\\headerl ", {"Ahead", "Beven"}}, {"{\\header ", {}}}},
        {"A on odd pages, B on even pages", hf("HEADER_A", 2, "Aodd") + hf("HEADER_B", 4, "Beven"),
         {{"{\\headerr ", {"Aodd"}}, {"{\\headerl ", {"Beven"}}, {"{\\header ", {}}}},
        {"A and B on every page", hf("HEADER_A", 1, "Afirst") + hf("HEADER_B", 1, "Bsecond"),
         {{"{\\header ", {"Afirst", "Bsecond"}}, {"{\\headerl ", {}}, {"{\\headerr ", {}}}},
        {"footer B before footer A in the stream", hf("FOOTER_B", 2, "Fbodd") + hf("FOOTER_A", 1, "Faall"),
         {{"{\\footerr ", {"Faall", "Fbodd"}}, {"{\\footerl ", {"Faall"}}, {"{\\footer ", {}}}},
        {"headers and footers beside each other", hf("HEADER_A", 1, "Hall") + hf("FOOTER_A", 4, "Feven"),
         {{"{\\headerr ", {"Hall"}}, {"{\\headerl ", {"Hall"}}, {"{\\footerl ", {"Feven"}}, {"{\\footerr ", {}}}},
    };
    for (const Case& c : cases) {
        std::string rtf, why;
        ConversionResult r = rtf_from_script("rtfx_hf_kinds", c.script + "TK_TEXT \"body\"\nTK_HARD_RETURN\n", &rtf);
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << r.message;
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << c.name << ": " << why << "\n" << rtf;
        // Becomes true when a case expects at least one left or right group, and so gives the
        // expected state of \facingp without a field for it in each case.
        bool odd_even = false;
        for (const Group& g : c.groups) {
            std::string group = group_of(rtf, g.word);
            // An empty list asks for the group to be absent. The continue also keeps such a group
            // from setting odd_even, since it says nothing about facing pages.
            if (g.texts.empty()) {
                EXPECT_EQ(group, "") << c.name << ": " << g.word << "\n" << rtf;
                continue;
            }
            // "erl " and "err " match the ends of both the header and the footer words; the plain
            // \header and \footer have a space straight after "er" and match neither.
            odd_even = odd_even || std::string(g.word).find("erl ") != std::string::npos ||
                       std::string(g.word).find("err ") != std::string::npos;
            size_t from = 0;
            for (const char* t : g.texts) {
                // Each search starts where the text before it was found, so A has to come before B
                // inside the group; for footers this holds even when B came first in the stream.
                size_t at = group.find(t, from);
                EXPECT_NE(at, std::string::npos) << c.name << ": " << g.word << " " << t << "\n" << rtf;
                // After a miss the old position stays, so the texts that follow are still looked
                // for and reported on their own.
                if (at != std::string::npos) from = at;
            }
        }
        // Odd and even headers are read only with facing pages.
        EXPECT_EQ(rtf.find("\\facingp") != std::string::npos, odd_even) << c.name << "\n" << rtf;
    }
}

}  // namespace
