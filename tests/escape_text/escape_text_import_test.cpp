// escape_text_import_test.cpp - ECMA-48 escape-text import: the character tables of both shift states,
// the first page's layout, sequences, refusal of other files, and escape text made by other programs.
#include <gtest/gtest.h>

#include "filter_runs.h"

namespace {

// Stands in front of every document that should be accepted; the import refuses input that does
// not open with ESC [, as OtherFilesAreRefused shows.
const std::string START = "\x1b[1$K";

FilterRun trace_esc(const std::string& doc) { return trace_bytes("escape_text_import", doc); }

// The wanted lines stand together in the trace, in this order.
bool contains_run(const std::string& trace, const std::vector<std::string>& wanted)
{
    // Tries each starting line and compares forward until a line differs. The bound is written as
    // a sum because lines.size() - wanted.size() would wrap round for a trace shorter than the
    // wanted list. An empty list matches at once, so a test that expects no output must compare
    // the text itself.
    std::vector<std::string> lines = lines_of(trace);
    for (size_t i = 0; i + wanted.size() <= lines.size(); ++i) {
        size_t k = 0;
        while (k < wanted.size() && lines[i + k] == wanted[k]) ++k;
        if (k == wanted.size()) return true;
    }
    return false;
}

std::string ext(int number, int set)
{
    return "TK_EXT_CHAR number=" + std::to_string(number) + " set=" + std::to_string(set);
}

TEST(EscapeTextImport, UnshiftedTable)
{
    // The columns are byte, set, number, while ext takes the number first and then the set. The
    // rows with 4 and 255 are bytes that have no character but still give a token, unlike the
    // dropped bytes tested further down.
    const struct {
        int byte, set, number;
    } table[] = {
        {0xA1, 4, 7},  {0xA2, 4, 19}, {0xA3, 4, 11}, {0xA5, 4, 12}, {0xA7, 4, 6},  {0xAB, 4, 9},  {0xB6, 4, 5},
        {0xBB, 4, 10}, {0xBC, 4, 18}, {0xBD, 4, 17}, {0xBE, 4, 24}, {0xBF, 4, 8},  {0xD2, 4, 21}, {0xD3, 4, 22},
        {0xE3, 4, 15}, {0xEB, 4, 16}, {0xE1, 1, 36}, {0xE9, 1, 80}, {0xF1, 1, 37}, {0xF9, 1, 81}, {0xFB, 1, 23},
        {0xA4, 4, 255}, {0xB0, 4, 255},  // in 0xA1..0xBF without a character
    };
    for (const auto& e : table) {
        // The letters on both sides show that the byte ends one text run and that the next one
        // starts cleanly after it.
        FilterRun run = trace_esc(START + "a" + std::string(1, (char)e.byte) + "b");
        EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"a\"", ext(e.number, e.set), "TK_TEXT \"b\""})) << e.byte << "\n" << run.text;
    }
    // These bytes must leave "ab" as one run: they give no token and do not split the text around
    // them.
    for (int dropped : {0x7F, 0x80, 0xA0, 0xC0, 0xD0, 0xE2, 0xFE}) {
        FilterRun run = trace_esc(START + "a" + std::string(1, (char)dropped) + "b");
        EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"ab\""})) << dropped << "\n" << run.text;
    }
}

TEST(EscapeTextImport, ShiftedTable)
{
    // Two bytes may give the same character, such as 0xAD and 0xBD for 39 or 0xBC and 0xE5 for 71,
    // so the table cannot simply be turned round to get the writer's bytes.
    const struct {
        int byte, number;
    } table[] = {
        {0x21, 32}, {0x22, 26}, {0x23, 28}, {0x24, 76}, {0x27, 30}, {0x28, 34}, {0x2D, 38}, {0x30, 46}, {0x31, 40},
        {0x32, 42}, {0x33, 44}, {0x3E, 54}, {0x3F, 48}, {0x40, 50}, {0xA1, 33}, {0xA2, 27}, {0xA3, 29}, {0xA4, 77},
        {0xA7, 31}, {0xA8, 35}, {0xAD, 39}, {0xB0, 47}, {0xB1, 41}, {0xB2, 43}, {0xB5, 45}, {0xBC, 71}, {0xBD, 39},
        {0xC0, 51}, {0xC4, 53}, {0xCC, 57}, {0xCF, 65}, {0xD0, 59}, {0xD1, 61}, {0xD2, 83}, {0xD4, 63}, {0xDF, 73},
        {0xE0, 67}, {0xE1, 69}, {0xE5, 71},
        {0x20, 255}, {0x41, 255}, {0xA5, 255},  // in the ranges without a character
        // The writer's bytes past the ranges read back as its characters.
        {0x44, 52}, {0x4C, 56}, {0x4F, 64}, {0x50, 58}, {0x51, 60}, {0x52, 82}, {0x54, 62}, {0x5F, 72}, {0x60, 66},
        {0x61, 68}, {0x65, 70}, {0xBE, 55}, {0xBF, 49},
    };
    for (const auto& e : table) {
        // Shift in, one byte, shift out, then a letter: the "b" must come back as plain text,
        // which shows that the second pair restored the unshifted table.
        FilterRun run = trace_esc(START + "\xff\xf1" + std::string(1, (char)e.byte) + "\xff" + std::string(1, '\0') + "b");
        EXPECT_TRUE(contains_run(run.text, {ext(e.number, 1), "TK_TEXT \"b\""})) << e.byte << "\n" << run.text;
    }
    // Plain letters are no characters while shifted; another shift drops every byte.
    FilterRun run = trace_esc(START + "\xff\xf1\x21\x41" "BCxyz\xff" + std::string(1, '\0') + "A\xff\x07" "gone\xff" +
                              std::string(1, '\0') + "C");
    // Traced: 0x21 gives 32, 0x41 gives 255, and B, C, x, y and z give nothing. After the shift
    // back "A" is text, 0xFF 0x07 drops "gone", and the next shift back lets "C" join the same
    // run, hence "AC". B and C suit this because 0x44, the letter D, does have a character in the
    // shifted table.
    EXPECT_TRUE(contains_run(run.text, {ext(32, 1), ext(255, 1), "TK_TEXT \"AC\""})) << run.text;
}

TEST(EscapeTextImport, FirstPageLayout)
{
    struct Case {
        const char* name;
        std::string doc;
        std::vector<std::string> wanted;
    };
    // Lines count 200 units and columns 120, or 100 after ESC [1 K. In the setup case top is 3 *
    // 200 = 600, height 66 * 200 = 13200 and bottom (66 - 60) * 200 = 1200; width is 102 * 100 =
    // 10200, left 12 * 100 = 1200 and right 10200 - 90 * 100 = 1200. The later page start uses
    // 120: 20 * 120 = 2400.
    const Case cases[] = {
        {"the document start yields no token", START, {}},
        {"page end", START + "a\x1b[0$Jb", {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \"b\""}},
        {"first page start after the setup",
         START + "\x1b[2 F\x1b[1 K\x1b[3$B\x1b[60$C\x1b[66$L\x1b[102$M\x1b[5$N\x1b[1$O\x1b[12$@\x1b[90$A\x1b[1$\\\x1b[1$Jx",
         {"TK_PAGEFMT_TB_MARGINS top=600 bottom=1200", "TK_PAGEFMT_PAGE_SIZE height=13200 width=10200 paper_type=1",
          "TK_SET_PAGE_NUMBER number=5", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200", "TK_PAGEFMT_LINE_SPACING spacing=512",
          "TK_TEXT \"x\""}},
        {"a later page start only updates the line", START + "\x1b[1$Ja\x1b[0$J\x1b[20$@\x1b[1$Jb",
         {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_PAGEFMT_LR_MARGINS left=2400 right=1200", "TK_TEXT \"b\""}},
        {"defaults without setup", START + "\x1b[1$Jx",
         {"TK_PAGEFMT_TB_MARGINS top=1200 bottom=1200", "TK_PAGEFMT_PAGE_SIZE height=13200 width=10200 paper_type=1",
          "TK_SET_PAGE_NUMBER", "TK_TEXT \"x\""}},
    };
    for (const Case& c : cases) {
        FilterRun run = trace_esc(c.doc);
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name;
        EXPECT_TRUE(clean(run)) << c.name;
        // contains_run accepts an empty list for any trace, so the case without tokens compares
        // the whole text with "".
        if (c.wanted.empty()) EXPECT_EQ(run.text, "") << c.name;
        else EXPECT_TRUE(contains_run(run.text, c.wanted)) << c.name << "\n" << run.text;
    }
    // 12 pitch: the font change comes when its sequence does.
    FilterRun pitch = trace_esc(START + "\x1b[1 K");
    // There is no page start in this document, so the token cannot have been held back until one.
    EXPECT_TRUE(contains_run(pitch.text, {"TK_FONT_CHANGE char_width=100 point_size=500 face_name=\"Courier\" family=0x30 "
                                          "output_name=\"Courier New\""}))
        << pitch.text;
}

TEST(EscapeTextImport, SequencesGiveTheirTokens)
{
    struct Case {
        const char* name;
        std::string doc;
        std::vector<std::string> wanted;
    };
    // A page start before each case puts its sequences behind the first page's layout tokens.
    // contains_run looks anywhere in the trace, so the cases need not list those tokens.
    const std::string layout = "\x1b[1$J";
    // Tabs go to the stop at column 15, 15 * 120 = 1800, and a centred line aims midway between
    // the margins, (1200 + 9000) / 2 = 5100. Stops that are not given are filled with 65535. In
    // the header case the bold sequence gives no token, since the closing header line must
    // directly follow "two". A region left open at the end of the file is still closed, and CR LF
    // counts as one line end.
    const Case cases[] = {
        {"bold, underline, strikeout", "\x1b[1ma\x1b[22m\x1b[4mb\x1b[24m\x1b[9mc\x1b[29m",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE",
          "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_ATTR_ON attr=ATTR_STRIKEOUT", "TK_TEXT \"c\"",
          "TK_ATTR_OFF attr=ATTR_STRIKEOUT"}},
        {"a reset ends what is on", "\x1b[1;4mab\x1b[0mc",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"ab\"", "TK_ATTR_OFF attr=ATTR_BOLD",
          "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TEXT \"c\""}},
        {"partial lines", "x\x1bL2\x1bKy\x1bKi\x1bL",
         {"TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_TEXT \"y\"",
          "TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_TEXT \"i\"", "TK_ATTR_OFF attr=ATTR_SUBSCRIPT"}},
        {"next line, tab, hyphens, hard space", "a\x1b" "Eb\tc\x1b[$Id\x1b[$ae\x1b[$Hf",
         {"TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_TEXT \"b\"", "TK_TAB current=1800 target=1800", "TK_TEXT \"c\"", "TK_HYPHEN",
          "TK_TEXT \"d\"", "TK_SOFT_HYPHEN", "TK_TEXT \"e\"", "TK_HARD_SPACE", "TK_TEXT \"f\""}},
        {"a hyphen character is the ordinary hyphen", "well-known", {"TK_TEXT \"well\"", "TK_HYPHEN", "TK_TEXT \"known\""}},
        {"decimal tab ends at the point", "\x1b[$`12.5",
         {"TK_TAB kind=0x40 current=1800 target=1800", "TK_TEXT \"12\"", "TK_END_ALIGN", "TK_TEXT \".5\""}},
        {"indent", "\x1b[20$Fx", {"TK_INDENT current=2400 indent=2400", "TK_TEXT \"x\""}},
        {"centred line", "\x1b[6 FT\x1b[0 F", {"TK_TAB kind=0xe0 current=4560 target=5100", "TK_TEXT \"T\"", "TK_END_ALIGN"}},
        {"tab stops", "\x1b[ 15;20 N",
         {"TK_PAGEFMT_TAB_SET pos=[1800,2400,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535] base=0xffff"}},
        {"header text", "\x1b[1$]Head ###\x1b" "Etwo\x1b[1m\x1b[0$]body",
         {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Head ###\"", "TK_HARD_RETURN", "TK_TEXT \"two\"",
          "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"body\""}},
        {"footer text cut by the end of the file", "\x1b[1$^Foot", {"TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"Foot\"",
                                                                    "TK_HF_FOOTER_A occurrence=1"}},
        {"unknown sequences and other programs' line ends", "a\x1b[?25lb\x1b[3Jc\r\nd\ne",
         {"TK_TEXT \"a\"", "TK_TEXT \"b\"", "TK_TEXT \"c\"", "TK_HARD_RETURN", "TK_TEXT \"d\"", "TK_HARD_RETURN", "TK_TEXT \"e\""}},
        {"parameters past forty are dropped", "\x1b[" + std::string(60 * 2, ';') + "1mx", {"TK_TEXT \"x\""}},
    };
    for (const Case& c : cases) {
        FilterRun run = trace_esc(START + layout + c.doc);
        EXPECT_TRUE(conversion_succeeded(run.status)) << c.name;
        EXPECT_TRUE(clean(run)) << c.name;
        EXPECT_TRUE(contains_run(run.text, c.wanted)) << c.name << "\n" << run.text;
    }
}

// Long lines: the runs split at 2048 bytes and at each hyphen, wherever the reader's blocks end; a
// full stop outside a decimal tab is text.
TEST(EscapeTextImport, LongTextSplitsWhereItAlwaysDid)
{
    std::string first, second;
    // Seven words take 6 * 6 + 12 = 48 bytes, so a hyphen comes every 48 bytes and this text
    // mainly tests the split at hyphens.
    for (int i = 0; first.size() < 9000; i++) first += i % 7 == 3 ? "well-known. " : "words ";
    // Both words are five bytes long and the loop stops at exactly 5000. Without a hyphen, length
    // alone splits this text, into 2048 + 2048 + 904 bytes, and the full stops must not split it
    // further.
    for (int i = 0; second.size() < 5000; i++) second += i % 3 ? "more " : "end. ";
    FilterRun run = trace_esc(START + first + "\r\n" + second);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> want;
    add_text_run_lines(want, first);
    want.push_back("TK_HARD_RETURN");
    add_text_run_lines(want, second);
    // The lines must stand together, so a split one byte early or late, or an extra token between
    // two runs, fails here.
    EXPECT_TRUE(contains_run(run.text, want)) << run.text;
    EXPECT_TRUE(clean(run));
}

TEST(EscapeTextImport, OtherFilesAreRefused)
{
    // The message depends on how far the input gets: empty, a single ESC, then anything that does
    // not open with ESC [. The PDF would fit the last group too but must be named for what it is.
    const struct {
        std::string doc;
        const char* said;  // the refusal's words
    } cases[] = {
        {"", "the file is empty"},
        {"\x1b", "it ends after its first byte"},
        {"plain text", "it does not open with an escape sequence (ESC [)"},
        {"\x1b" "E", "it does not open with an escape sequence (ESC [)"},
        {"[1$K", "it does not open with an escape sequence (ESC [)"},
        {"%PDF-1.4\n", "a PDF document"},
    };
    for (const auto& c : cases) {
        const std::string& doc = c.doc;
        FilterRun run = trace_esc(doc);
        EXPECT_EQ(run.status, ST_BAD_FORMAT) << doc;
        EXPECT_EQ(run.result.message, c.said) << doc;
        // A refused file must leave no tokens behind, not even from a part already read.
        EXPECT_TRUE(run.text.empty()) << doc;
        EXPECT_TRUE(clean(run)) << doc;
    }
}

// Escape text that other programs make: printf's CSI attributes and a manual page that groff formats
// with SGR sequences, each behind the document's start sequence.
TEST(EscapeTextImport, ReadsEscapeTextOfOtherPrograms)
{
    std::string printed;
    // The doubled backslashes reach the shell as \033 and \n, which printf turns into ESC and a
    // line feed. The single quotes keep the shell from expanding $K.
    ASSERT_EQ(run_command("printf '\\033[1$KPlain \\033[1mbold\\033[22m and \\033[4munderlined\\033[24m words\\n"
                          "next line\\n'", &printed), 0);
    FilterRun run = trace_esc(printed);
    EXPECT_TRUE(contains_run(run.text, {"TK_TEXT \"Plain \"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"",
                                        "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \" and \"", "TK_ATTR_ON attr=ATTR_UNDERLINE",
                                        "TK_TEXT \"underlined\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TEXT \" words\"",
                                        "TK_HARD_RETURN", "TK_TEXT \"next line\"", "TK_HARD_RETURN"}))
        << run.text;

    // Skips only what follows; the printf checks above have already run, and a failure there still
    // counts.
    if (!need_tool("groff")) GTEST_SKIP() << "groff is not installed";
    std::string dir = run_dir();
    write_file(dir + "/page.man", ".TH DEMO 1\n.SH NAME\ndemo \\- shows \\fBbold\\fR and \\fIitalic\\fR words\n"
                                  ".SH DESCRIPTION\nA second paragraph with more words in it.\n");
    std::string man;
    // groff does not write the document's start sequence, so printf puts it in front of the output
    // of the same command.
    ASSERT_EQ(run_command("printf '\\033[1$K'; GROFF_SGR=1 groff -man -Tascii '" + dir + "/page.man' 2>/dev/null", &man), 0);
    // Without SGR sequences in the input the attribute check at the end would say nothing about
    // the import, so the test stops here.
    ASSERT_NE(man.find("\x1b[1m"), std::string::npos) << "groff wrote no SGR sequences";
    write_file(dir + "/page.esc", man);
    FilterRun text = run_file("escape_text_import", dir + "/page.esc", "plain_text_export", "page.txt");
    ASSERT_TRUE(conversion_succeeded(text.status)) << status_name(text.status);
    std::string plain;
    // The reference is the same page without escape sequences or overstriking: -P hands the
    // options -cbou on to groff's terminal driver.
    run_command("groff -man -Tascii -P-cbou '" + dir + "/page.man' 2>/dev/null", &plain);
    EXPECT_GE(word_share(words_of(plain), words_of(text.text)), 0.99) << text.text;
    // The page is converted a second time because the attributes have to be checked in a token
    // trace; the plain text served for comparing words.
    FilterRun trace = run_file("escape_text_import", dir + "/page.esc", "token_trace", "page.trace");
    // The wanted string has no closing quote, so the run may continue after "bold". The line break
    // inside it requires the text to follow directly after the attribute.
    EXPECT_NE(trace.text.find("TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold"), std::string::npos) << trace.text;
}

}  // namespace
