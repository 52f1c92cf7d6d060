// xywrite_export_test.cpp - command-text export: the byte forms tokens are written in, and round
// trips through both filters that keep the words of plain text and of real documents.
#include <stdio.h>

#include "family_test_util.h"

namespace {

// Module names as the conversion helpers take them. The byte tests go one way through TO, and the
// read-back tests feed that output to FROM.
const std::string TO = "xywrite_export";
const std::string FROM = "xywrite_import";

// Expected bytes are written with « and » for the command bytes 0xAE and 0xAF.
std::string xy(const std::string& text)
{
    // Works on the UTF-8 bytes of the literal, where « is C2 AB and » is C2 BB. So "«PG»" becomes
    // AE 'P' 'G' AF, four bytes in place of six.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // compare() cuts the length at the end of the string, so a last single byte is compared as
        // one byte and does not match. That also makes text[i + 1] below a valid index.
        if (text.compare(i, 2, "\xc2\xab") == 0 || text.compare(i, 2, "\xc2\xbb") == 0) {
            out += text[i + 1] == '\xab' ? '\xae' : '\xaf';
            // The pair is two bytes long and the loop steps by one. Without this extra step the
            // second byte would be copied to the output after the command byte.
            ++i;
        } else {
            // Bytes outside such pairs pass unchanged, so an expected string can mix commands with
            // raw tabs, line ends and an end byte.
            out += text[i];
        }
    }
    return out;
}

struct ByteCase {
    const char* what;
    // Token script, one token a line and each line ended by a newline. An empty script is allowed
    // and gives a stream without tokens.
    std::string script;
    std::string expected;  // the whole file without its end byte
};

// The whole output is compared, so an extra command fails a case just as a wrong one does. The
// mode cases show how an attribute is switched off: the writer goes back to «MDNM» and then sets
// again what is still on. With bold and underline on, underline off gives «MDNM»«MDBO» and bold
// off gives «MDNM»«MDUL».
TEST(XyWriteExport, TokensGiveTheirBytes)
{
    // The position list ends at 65535, and kind holds one hex digit for each stop. Here the second
    // stop has digit 0 and so no letter: 3600 / 120 gives plain 30. In the later case #23 gives R
    // to the first stop and D to the second: 2400 / 120 is 20R and 3000 / 120 is 25D.
    const std::string off = "TK_PAGEFMT_TAB_SET pos=[600,3600,65535] kind=#10 base=0xffff\n";
    // The expected numbers can be worked out from the tokens. Line spacing counts 256 to a line,
    // so 384 gives 1.50, and leading 210 / 200 gives 1.05. A left margin of 1800 / 120 is column
    // 15, while the right margin is counted from the left edge of the page: 85 columns less 1200 /
    // 120 is 75. A top margin of 1200 / 200 is 6 lines. Page number 32782 is 0x8000 + 14, which
    // comes out as xiv or XIV by its style.
    const std::vector<ByteCase> cases = {
        {"an empty stream is the end byte alone", "", ""},
        {"hyphen and tilde in a text run are hex characters", "TK_TEXT \"a-b~c\"\n", "a\xff" "2Db\xff" "7Ec"},
        {"command bytes in a text run are hex characters", "TK_TEXT \"\\xae\\xaf\\x1a\\xff\\x0d\"\n",
         "\xff" "AE\xff" "AF\xff" "1A\xff" "FF\xff" "0D"},
        {"breakable and soft hyphens", "TK_TEXT \"a\"\nTK_HYPHEN\nTK_TEXT \"b\"\nTK_SOFT_HYPHEN\n", "a-b~"},
        {"bold then underline", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_ATTR_OFF attr=ATTR_UNDERLINE\n",
         xy("«MDBO»«MDBU»«MDNM»«MDBO»")},
        {"bold and underline on, then both off",
         "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_ATTR_OFF attr=ATTR_BOLD\n"
         "TK_ATTR_OFF attr=ATTR_UNDERLINE\n",
         xy("«MDBO»«MDBU»«MDNM»«MDUL»«MDNM»")},
        {"blink off when it was not on", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_ATTR_OFF attr=ATTR_BLINK\n",
         xy("«MDBO»«MDBU»«MDNM»«MDBU»")},
        {"superscript and bold, then underline off",
         "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_OFF attr=ATTR_UNDERLINE\n",
         xy("«MDSU»«MDBO»«MDNM»«MDBO»")},
        {"strikeout with bold and underline", "TK_ATTR_ON attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_STRIKEOUT\n",
         xy("«MDBO»«MDBU»«MDDL»")},
        {"a stop at the left margin is left out with its letter", off, xy("«RT0»«TS30»")},
        {"tab stops count 120 units a column", "TK_PAGEFMT_TAB_SET pos=[2400,3000,65535] kind=#23 base=0x04b0\n",
         xy("«RT1»«TS20R,25D»")},
        {"line spacing", "TK_PAGEFMT_LINE_SPACING spacing=384\n", xy("«LS1.50»")},
        {"leading", "TK_MISC_LEADING between_lines=0 after_return=210\n", xy("«LL1.05,0»")},
        {"left justification is «FL» alone", "TK_PAGEFMT_JUSTIFY mode=1\nTK_PAGEFMT_JUSTIFY\n", xy("«FL»«JU»«FL»")},
        {"margins in columns", "TK_PAGEFMT_LR_MARGINS left=1800 right=1200\n", xy("«LM15»«RM75»")},
        {"top and bottom margins in lines", "TK_PAGEFMT_TB_MARGINS top=1200 bottom=1200\n", xy("«TP6»«PL60,62,58»")},
        {"a page break is «PG» and a line end", "TK_TEXT \"a\"\nTK_HARD_PAGE\n", xy("a«PG»\r\n")},
        {"soft returns are blanks, once", "TK_TEXT \"a\"\nTK_SOFT_RETURN\nTK_TEXT \"b \"\nTK_SOFT_RETURN\n", "a b "},
        {"header with the page number", "TK_HF_HEADER_A occurrence=2\nTK_TEXT \"p \"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n",
         xy("«RHOp «PN»»")},
        {"footnote with its separator", "TK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n",
         xy("«FS1 ____________________»«FN1 n »")},
        {"an endnote is placed at the end", "TK_NOTE_ENDNOTE\nTK_TEXT \"e\"\nTK_NOTE_ENDNOTE\n", xy("«NF2»«FN2 e »«DF2»")},
        {"roman page numbers", "TK_SET_PAGE_NUMBER number=32782 style=0x01\nTK_SET_PAGE_NUMBER number=32782 style=0x03\n",
         xy("«SPxiv»«SPXIV»")},
        {"date with the time", "TK_DISP_DATE tmpl=\"3 1, 4 8:90\"\n", xy("«DAMmmm d, yyyy »«TM»")},
        {"paragraph number with the default styles",
         "TK_DISP_PARANUM level=0x80\n",
         xy("«DC1=I.,A.,1.,a.,(1),(a),(i),a)»«DC2=A.»«DC3=1.»«DC4=a.»«DC5=(1)»«DC6=(a)»«DC7=i)»«DC8=a)»«C1»  ")},
        {"hyphenation", "TK_HYPHENATION_ON\nTK_HYPHENATION_OFF\n", xy("«HYON»«HYOFF»")},
        {"a contents mark follows the text it marks, and the next soft line end is a line end",
         "TK_TEXT \"Intro \"\nTK_GEN_MARK_BEGIN kind=0x01\nTK_TEXT \"Heading\"\nTK_GEN_MARK_END kind=0x01\n"
         "TK_SOFT_RETURN\nTK_TEXT \"x\"\n",
         xy("Intro Heading«X2»\r\nx")},
        {"footnote layout, numbering and a short separator",
         "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 space_between=200 flags=0x30 left_margin=1200\n",
         xy("«FM1FT=1,LM=10,BF=1,LS=1,SC=1»«SF1,1»«FS1 ____________________»")},
        {"a table as parallel columns with cell breaks",
         "TK_DEF_TABLE column_count=2 width=[2400,3600]\nTK_TABLE_CELL\nTK_TEXT \"a\"\nTK_TABLE_CELL\nTK_TEXT \"b\"\n"
         "TK_TABLE_OFF\n",
         xy("«LM0»«CT0,21,31»a«CO1»b«EC»\r\n«LM10»")},
        {"a table after newspaper columns still breaks its cells",
         "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,3600,4800,7200]\nTK_COLUMNS_ON\nTK_TEXT \"c\"\nTK_COLUMNS_OFF\n"
         "TK_DEF_TABLE column_count=2 width=[2400,3600]\nTK_TABLE_CELL\nTK_TEXT \"a\"\nTK_TABLE_CELL\nTK_TEXT \"b\"\n"
         "TK_TABLE_OFF\n",
         xy("«RM20»«SN10,30,40,60»c«RM70»«SN10»«LM0»«CT0,21,31»a«CO1»b«EC»\r\n«LM10»")},
        {"a decimal-aligned item ends without switching hyphenation off",
         "TK_TAB kind=0x40\nTK_TEXT \"1.5\"\nTK_END_TAB_ALIGN\nTK_TAB kind=0x60\nTK_TEXT \"r\"\nTK_END_ALIGN\n",
         xy("\t1.5«LD »r")},
        {"generated text is dropped up to its end", "TK_GEN_DEFINE kind=0x01\nTK_TEXT \"gen\"\nTK_END_GENERATED\nTK_TEXT \"x\"\n",
         xy("x\r\n«T2«SRIX»«LD.»«SRPN»»")},
        {"reference and target", "TK_GEN_TARGET len=4 data=\"tgt\\x00\"\nTK_GEN_REFERENCE kind=0x01 target=\"tgt\"\n",
         xy("«LBtgt»«REFtgt»")},
    };
    for (const ByteCase& c : cases) {
        Converted out = script_to(TO, 0, c.script);
        // ASSERT leaves the test at the first script that does not convert, since its output would
        // mean nothing. The byte comparison below is an EXPECT, so one run can report several
        // differing cases.
        ASSERT_TRUE(conversion_succeeded(out.result.status)) << c.what << " " << status_name(out.result.status);
        // The end byte is added here once for the whole table. For the empty script the expected
        // file is therefore the single byte 0x1A.
        EXPECT_EQ(out.output, c.expected + "\x1a") << c.what;
    }
}

// A long run with the bytes that need the hex form at offsets all across it (alone, side by side, at
// the run's start and end): every other byte goes out as it is, each of those as its hex form.
TEST(XyWriteExport, HexFormsAnywhereInALongRun)
{
    // The index below uses sizeof as the number of entries, which holds because the entries are
    // single bytes.
    const unsigned char special[] = {0x00, 0x09, 0x0A, 0x0D, 0x1A, '-', '~', 0xAE, 0xAF, 0xFF};
    std::string text, script = "TK_TEXT \"", expected;
    for (int i = 0; i < 200; ++i) {
        // i = 0 is a multiple of 13 and puts a special byte at the start of the run, and i == 199
        // puts one at its end. The range 60 to 63 makes four in a row, and the two remainders
        // scatter single ones between plain letters.
        bool mark = i % 13 == 0 || i % 17 == 16 || i == 199 || (i >= 60 && i < 64);
        // 7 and 10 share no factor, so neighbouring offsets pick different entries: 60 to 63 give
        // 0x00, 0xAE, 0x1A and 0x09. The multiples of 13 alone reach all ten entries. The other
        // bytes are capital letters, which need no hex form.
        unsigned char b = mark ? special[(i * 7) % sizeof special] : (unsigned char)('A' + i % 26);
        char esc[8];
        // Letters are escaped in the script as well, so no byte needs a case of its own here. The
        // escape takes four characters and the closing zero, which fits in esc.
        snprintf(esc, sizeof esc, "\\x%02x", b);
        script += esc;
        if (!mark) {
            expected += (char)b;
        } else {
            // The hex form is a 0xFF byte and two upper-case digits, so 0x1A becomes FF '1' 'A'.
            // esc can be used again because the script already holds its own copy of the escape.
            snprintf(esc, sizeof esc, "%02X", b);
            expected += std::string("\xff") + esc;
        }
    }
    // The quote is closed only after the loop, so the 200 bytes reach the writer as one text token
    // and not as many short ones.
    script += "\"\n";
    Converted out = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(out.result.status)) << status_name(out.result.status);
    EXPECT_EQ(out.output, expected + "\x1a");
}

std::vector<std::string> xy_trace(const std::string& bytes) { return trace_of(FROM, bytes); }

// The writer's forms read back as the tokens they came from.
TEST(XyWriteExport, WriterFormsReadBack)
{
    // The values are chosen to show up again in the trace: 32772 is 0x8000 + 4 and must return
    // with its high bit and its roman style, and level 0x81 must keep its low bit. The text "x-y"
    // and the separate TK_HYPHEN test that a literal hyphen and a breakable one stay apart in the
    // file.
    const std::string script =
        "TK_PAGEFMT_TAB_SET pos=[2400,3600,65535] kind=#10 base=0x04b0\n"
        "TK_HYPHENATION_ON\nTK_WIDOW_ORPHAN_OFF\nTK_DISP_PARANUM level=0x81\nTK_HARD_RETURN\n"
        "TK_TEXT \"x-y\"\nTK_HYPHEN\nTK_TEXT \"\\xae\"\nTK_HARD_SPACE\nTK_SET_PAGE_NUMBER number=32772 style=0x01\n"
        "TK_PAGEFMT_JUSTIFY mode=1\nTK_PAGEFMT_JUSTIFY\nTK_TEXT \"z\"\n";
    Converted out = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(out.result.status));
    std::vector<std::string> lines = xy_trace(out.output);
    // These are beginnings of lines, since the import may list more fields than the script gave.
    // The tab list ends in a comma for that reason: more entries follow the 65535. The text byte
    // 0xAE is expected back as TK_EXT_CHAR, not as text.
    for (const std::string& want :
         {std::string("TK_PAGEFMT_TAB_SET pos=[2400,3600,65535,"), std::string("TK_HYPHENATION_ON"),
          std::string("TK_WIDOW_ORPHAN_OFF"), std::string("TK_DISP_PARANUM level=0x81"), std::string("TK_TEXT \"x-y\""),
          std::string("TK_HYPHEN"), std::string("TK_EXT_CHAR"), std::string("TK_HARD_SPACE"),
          std::string("TK_SET_PAGE_NUMBER number=32772 style=0x01")}) {
        bool found = false;
        // compare() looks at the first want.size() characters of the line. The order of the tokens
        // plays no part in this check.
        for (const std::string& l : lines) found = found || l.compare(0, want.size(), want) == 0;
        EXPECT_TRUE(found) << want;
    }
    // Full justification, then left: the last justification read back is left.
    std::vector<std::string> just;
    for (const std::string& l : lines)
        if (l.compare(0, 18, "TK_PAGEFMT_JUSTIFY") == 0) just.push_back(l);
    // back() on an empty vector is undefined, so the test has to stop here if no justification was
    // read.
    ASSERT_FALSE(just.empty());
    // Compared in full, unlike the prefixes above: left justification has no mode field, and a
    // line with mode=1 must not pass.
    EXPECT_EQ(just.back(), "TK_PAGEFMT_JUSTIFY");
}

// Snaking columns go out as «SN» with the left and right edge of each column and come back so.
TEST(XyWriteExport, SnakingColumnsReadBack)
{
    const std::string script =
        "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\nTK_TEXT \"left\"\n"
        "TK_HARD_PAGE\nTK_TEXT \"right\"\nTK_COLUMNS_OFF\nTK_TEXT \"after\"\n";
    Converted out = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(out.result.status));
    // The edges are divided by 120: 1200, 4800, 5400 and 9000 give 10, 40, 45 and 75. «RM30» is
    // the width of the first column, 40 - 10. The end byte is part of the literal here, as xy()
    // lets it through.
    EXPECT_EQ(out.output, xy("«RM30»«SN10,40,45,75»left«PG»\r\nright«RM70»«SN10»after\x1a"));
    std::vector<std::string> lines = xy_trace(out.output);
    EXPECT_TRUE(has_line(lines, "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]"));
    EXPECT_TRUE(has_line(lines, "TK_COLUMNS_OFF"));
    // The page break and the column commands must add no words of their own, and "right" must
    // still follow "left".
    EXPECT_EQ(trace_text(lines), "left right after ");
}

TEST(XyWriteExport, ContentsMarkReadsBack)
{
    // In the file the mark «X2» stands after "Heading". The import therefore has to bring the
    // begin token out ahead of text that precedes the mark in the bytes.
    Converted out = script_to(TO, 0,
                              "TK_TEXT \"Intro \"\nTK_GEN_MARK_BEGIN kind=0x01\nTK_TEXT \"Heading\"\n"
                              "TK_GEN_MARK_END kind=0x01\nTK_HARD_RETURN\n");
    ASSERT_TRUE(conversion_succeeded(out.result.status));
    std::vector<std::string> lines = lines_from(xy_trace(out.output), "TK_TEXT");
    const std::vector<std::string> expected = {"TK_TEXT \"Intro \"", "TK_GEN_MARK_BEGIN kind=0x01",
                                               "TK_TEXT \"Heading\"", "TK_GEN_MARK_END kind=0x01", "TK_HARD_RETURN"};
    // The order matters as much as the content, so the lists are compared whole and not searched
    // for single tokens.
    EXPECT_EQ(lines, expected);
}

TEST(XyWriteExport, PlainTextRoundTripKeepsTheWords)
{
    // The sample holds characters that mean something else in the file: a bare '-' is a breakable
    // hyphen there and a bare '~' a soft one.
    const std::string text =
        "The quick brown fox - a well-known example - jumps over 12 lazy dogs.\r\n"
        "\r\n"
        "Second paragraph\twith a tab, a tilde ~ and brackets (like these) and 50% off.\r\n"
        "Symbols: a+b=c; x/y; \"quoted\" and 'single'.\r\n";
    Converted xyw = convert_bytes("xy_plain_out", "plain_text_import", TO, text);
    ASSERT_TRUE(conversion_succeeded(xyw.result.status));
    Converted back = convert_bytes("xy_plain_back", FROM, "plain_text_export", xyw.output);
    ASSERT_TRUE(conversion_succeeded(back.result.status)) << status_name(back.result.status);
    // Words are compared and not bytes, so blanks and line ends may differ after two conversions.
    EXPECT_EQ(words_of(back.output), words_of(text)) << back.output;
    // The literal hyphen must come back inside its word, and the tilde below as a character. Read
    // as a soft hyphen, the tilde would be lost.
    EXPECT_NE(back.output.find("well-known"), std::string::npos) << back.output;
    EXPECT_NE(back.output.find("~"), std::string::npos) << back.output;
}

// Returns true when unrtf exits with 0, and leaves what it printed in *text. The directory goes
// into the shell command between single quotes, so it may hold blanks but no single quote.
bool unrtf_text(const std::string& dir, const std::string& rtf, std::string* text)
{
    // The file name is fixed, so a second call with the same directory replaces the first
    // document. Callers take the text of one before they convert the next.
    write_file(dir + "/doc.rtf", rtf);
    // Standard error is dropped so that warnings do not get mixed into the words that are counted.
    return run_command("unrtf --text '" + dir + "/doc.rtf' 2>/dev/null", text) == 0;
}

// Real documents through their own import, this pair and rtf_export: unrtf finds nearly every word
// that it finds when the document goes to RTF directly.
TEST(XyWriteExport, RealDocumentsSurviveTheRoundTrip)
{
    REQUIRE_TOOL("unrtf");
    struct Doc {
        const char* import;
        const char* path;
    };
    const Doc docs[] = {{"rtf_import", "rtf/testRTF.rtf"}, {"wordperfect5_import", "wordperfect51/testWordPerfect_51_52.doc"}};
    for (const Doc& d : docs) {
        std::string dir = scratch_dir(std::string("xy_real_") + d.import);
        // The reference takes the same import and the same rtf_export as the round trip. What
        // those two or unrtf lose is missing on both sides, which leaves the loss of the XyWrite
        // pair to be measured.
        Converted direct = convert_file("xy_direct", d.import, "rtf_export", corpus(d.path));
        ASSERT_TRUE(conversion_succeeded(direct.result.status)) << d.path;
        Converted xyw = convert_file("xy_out", d.import, TO, corpus(d.path));
        ASSERT_TRUE(conversion_succeeded(xyw.result.status)) << d.path << " " << status_name(xyw.result.status);
        Converted back = convert_bytes("xy_back", FROM, "rtf_export", xyw.output);
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << d.path << " " << status_name(back.result.status);
        std::string want, got;
        ASSERT_TRUE(unrtf_text(dir, direct.output, &want));
        ASSERT_TRUE(unrtf_text(dir, back.output, &got));
        // The reference goes first: the result is the share of its words that are found in the
        // second text.
        double kept = word_survival(want, got);
        EXPECT_GE(kept, 0.95) << d.path << " kept " << kept;
        // The cast applies before the division, so the figure is cut to one decimal and not
        // rounded: 0.9876 becomes 987 and prints as 98.7.
        std::cout << d.path << ": " << (int)(kept * 1000) / 10.0 << "% of unrtf's words survive\n";
    }
}

// A write that fails stays the conversion's status, even when later writes succeed and when it is
// the end byte written at the terminate callback.
// The format holds ten cells a row: a 12-column table keeps its first ten and the command says what
// it left out (exit 3).
TEST(XyWriteExport, CellsPastTheTenthAreReportedThroughXlat)
{
    std::string script = "TK_DEF_TABLE column_count=12 row_count=2\n";
    // Each row gets columns 0 to 11, two more than are kept. Two rows make the 4 cells that the
    // message must name. The texts carry row and column, so a misplaced or missing cell can be
    // told from the output.
    for (int r = 0; r < 2; ++r) {
        script += "TK_TABLE_ROW\n";
        for (int c = 0; c < 12; ++c)
            script += "TK_TABLE_CELL column=" + std::to_string(c) + "\nTK_TEXT \"r" + std::to_string(r) + "c" + std::to_string(c) + "\"\n";
    }
    script += "TK_TABLE_OFF\nTK_TEXT \"after\"\nTK_HARD_RETURN\n";
    std::string dir = scratch_dir("xy_cells");
    write_file(dir + "/in.txt", script);
    std::string said;
    // This goes through the built command and not run_conversion, because the exit code and the
    // printed message are what is tested. 2>&1 brings standard error into the same string.
    int rc = run_command(std::string(XLAT_TEST_BIN_DIR) + "/xlat convert --from token_script --to xywrite_export " + dir +
                             "/in.txt " + dir + "/out.xy 2>&1",
                         &said);
    EXPECT_EQ(rc, 3) << said;
    EXPECT_NE(said.find("table cells past the 10th: 4"), std::string::npos) << said;
    std::string text = trace_text(trace_of("xywrite_import", read_file(dir + "/out.xy")));
    // r0c9 is the tenth cell, the last that fits. r1c9 shows that the count starts again with the
    // second row, and "after" that text behind the table is not dropped with the extra cells.
    for (const char* kept : {"r0c0", "r0c9", "r1c9", "after"}) EXPECT_NE(text.find(kept), std::string::npos) << kept << ": " << text;
}

// The input is tiny, so the chosen fault numbers fall at different points of a short run of
// writes.
TEST(XyWriteExport, FailedWritesAreReported)
{
    std::string dir = scratch_dir("xy_fail");
    write_file(dir + "/in.txt", "TK_TEXT \"some text\"\nTK_HARD_RETURN\n");
    for (uint32_t n : {1u, 5u, 12u}) {
        // The request is built anew for each number, so no fault setting carries over. The input
        // file is shared and the output path is reused.
        ConversionRequest rq = test_request("token_script", TO, dir + "/in.txt", dir + "/out.xy");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << n;
        // A conversion that stops on an error must still free its memory, so the block count is
        // checked on the failing path too.
        EXPECT_EQ(r.leaked_blocks, 0u);
    }
}

}  // namespace
