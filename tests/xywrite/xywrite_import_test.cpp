// xywrite_import_test.cpp - command-text import: the layout fixture's whole token trace, the
// format's edge cases as a table, the limits on names, numbers and nesting, and damaged input.
#include "family_test_util.h"

namespace {

const std::string FROM = "xywrite_import";
// The path ends in a slash, so a fixture is named by appending its file name directly.
// XLAT_SOURCE_DIR must come in as a string from the build.
const std::string DATA = std::string(XLAT_SOURCE_DIR) + "/tests/xywrite/data/";

// Test inputs are written with « and » for the command bytes 0xAE and 0xAF.
std::string xy(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // compare() clamps to the end of the string, so a last byte C2 with nothing after it does
        // not match, and text[i + 1] is read only once both bytes are known to be there.
        if (text.compare(i, 2, "\xc2\xab") == 0 || text.compare(i, 2, "\xc2\xbb") == 0) {
            out += text[i + 1] == '\xab' ? '\xae' : '\xaf';
            // Skips the second byte of the pair; the loop's own increment passes the first.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One string with a line per token lets a failed EXPECT_EQ print both traces as readable
// multi-line text instead of as two vectors.
std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// These two lines come first even for empty input, which yields nothing else. body() checks and
// removes them.
const std::vector<std::string> START = {"TK_DOC_START", "TK_PAGEFMT_JUSTIFY"};
// TB and LR are the margins in force when the input sets none. They appear once there is content
// to place, ahead of the first text, so most expected lists begin with them.
const std::string TB = "TK_PAGEFMT_TB_MARGINS top=300 bottom=300";
const std::string LR = "TK_PAGEFMT_LR_MARGINS left=300 right=300";

// The trace after the two tokens every conversion starts with.
std::vector<std::string> body(const std::string& input, Status* status = nullptr)
{
    std::vector<std::string> lines = trace_of(FROM, xy(input), 0, status);
    EXPECT_GE(lines.size(), 2u);
    // EXPECT_GE does not stop the function, so the size is tested again before begin() + 2 is
    // formed; on a shorter trace that iterator would lie past the end.
    if (lines.size() >= 2) {
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), START);
        lines.erase(lines.begin(), lines.begin() + 2);
    }
    return lines;
}

TEST(XyWriteImport, LayoutFixtureGivesItsTrace)
{
    // The list is compared whole and in order, starting tokens included, so an extra, missing or
    // moved token fails the test. Attributes close before the next plain text, and the footnote's
    // own text sits between two TK_NOTE_FOOTNOTE lines.
    const std::vector<std::string> expected = {
        "TK_DOC_START",
        "TK_PAGEFMT_JUSTIFY",
        "TK_PAGEFMT_TB_MARGINS top=300 bottom=300",
        "TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
        "TK_PAGEFMT_TB_MARGINS top=1200 bottom=300",
        "TK_PAGEFMT_TB_MARGINS top=1200 bottom=2400",
        "TK_PAGEFMT_TAB_SET pos=[1800,3600,5400,7200,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] kind=#0123 base=0x04b0",
        "TK_PAGEFMT_LINE_SPACING spacing=384",
        "TK_HF_HEADER_A occurrence=1",
        "TK_TEXT \"Report \"",
        "TK_PAGE_NUMBER",
        "TK_HF_HEADER_A",
        "TK_HF_FOOTER_B occurrence=2",
        "TK_TEXT \"Odd pages\"",
        "TK_HF_FOOTER_B",
        "TK_SET_PAGE_NUMBER number=3",
        "TK_TEXT \"Dated \"",
        "TK_DISP_DATE tmpl=\"3 1, 4\"",
        "TK_TEXT \" at \"",
        "TK_DISP_DATE tmpl=\"8:90\"",
        "TK_TEXT \".\"",
        "TK_HARD_RETURN",
        "TK_TEXT \"Plain \"",
        "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_TEXT \"bold\"",
        "TK_ATTR_OFF attr=ATTR_BOLD",
        "TK_TEXT \" and \"",
        "TK_ATTR_ON attr=ATTR_UNDERLINE",
        "TK_TEXT \"under\"",
        "TK_ATTR_OFF attr=ATTR_UNDERLINE",
        "TK_TEXT \" and \"",
        "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_ATTR_ON attr=ATTR_UNDERLINE",
        "TK_TEXT \"both\"",
        "TK_ATTR_OFF attr=ATTR_BOLD",
        "TK_ATTR_OFF attr=ATTR_UNDERLINE",
        "TK_TEXT \" x\"",
        "TK_ATTR_ON attr=ATTR_SUPERSCRIPT",
        "TK_TEXT \"2\"",
        "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT",
        "TK_TEXT \" H\"",
        "TK_ATTR_ON attr=ATTR_SUBSCRIPT",
        "TK_TEXT \"2\"",
        "TK_ATTR_OFF attr=ATTR_SUBSCRIPT",
        "TK_TEXT \"O \"",
        "TK_ATTR_ON attr=ATTR_STRIKEOUT",
        "TK_TEXT \"struck\"",
        "TK_ATTR_OFF attr=ATTR_STRIKEOUT",
        "TK_TEXT \".\"",
        "TK_HARD_RETURN",
        "TK_TEXT \"A claim\"",
        "TK_NOTE_FOOTNOTE",
        "TK_NOTE_NUMBER",
        "TK_TEXT \" See the \"",
        "TK_ATTR_ON attr=ATTR_BOLD",
        "TK_TEXT \"source\"",
        "TK_ATTR_OFF attr=ATTR_BOLD",
        "TK_TEXT \".\"",
        "TK_NOTE_FOOTNOTE",
        "TK_TEXT \" stands.\"",
        "TK_HARD_RETURN",
        "TK_TAB kind=0x02",
        "TK_TEXT \"Tabbed\"",
        "TK_TAB kind=0x02",
        "TK_TEXT \"columns\"",
        "TK_HYPHEN",
        "TK_TEXT \"and\"",
        "TK_SOFT_HYPHEN",
        "TK_TEXT \"parts\"",
        "TK_HARD_RETURN",
        "TK_PAGEFMT_JUSTIFY mode=2",
        "TK_TEXT \"Centred title\"",
        "TK_HARD_RETURN",
        "TK_PAGEFMT_JUSTIFY",
        "TK_TEXT \"Caf\"",
        "TK_EXT_CHAR number=41 set=1",
        "TK_TEXT \" cr\"",
        "TK_EXT_CHAR number=47 set=1",
        "TK_TEXT \"me, 100\"",
        "TK_HARD_SPACE",
        "TK_TEXT \"km\"",
        "TK_HARD_RETURN",
        "TK_TEXT \"New page \"",
        "TK_SET_PAGE_NUMBER number=32772 style=0x01",
        "TK_TEXT \"here\"",
        "TK_HARD_PAGE",
    };
    Status st = 0;
    std::vector<std::string> got = trace_of(FROM, read_file(DATA + "layout.xy"), 0, &st);
    // Asks for exactly ST_OK in the low part of the status. The table cases, nearly all without an
    // end byte, are held only to conversion_succeeded().
    EXPECT_EQ(status_low(st), ST_OK) << "the end byte ends the text: " << status_name(st);
    EXPECT_EQ(joined(got), joined(expected));
}

// One row of a table for run_cases(). The label is printed on failure, and the input is written
// with « and », since body() passes it through xy().
struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> expected;  // after the two starting tokens
};

// Both checks are non-fatal, so a failing row reports its label and the remaining rows still run.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        Status st = 0;
        std::vector<std::string> got = body(c.input, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        EXPECT_EQ(joined(got), joined(c.expected)) << c.what;
    }
}

// Margins are measured in steps of 120 units per column: LM=10 gives left=1200, and an indent of 5
// adds 600 to the default 300, giving 900. For the right margin, RM 80 ends the line at 9600,
// leaving 600 of a page 10200 wide. RM 120 ends it at 14400, beyond that page, so the width
// becomes 16800 and 2400 remains.
TEST(XyWriteImport, FormatEdgeCases)
{
    // Literals such as "\xff" "2D" are split because a C++ hex escape swallows all hex digits
    // after it. FF 2D gives a hyphen as plain text, whereas a typed hyphen gives TK_HYPHEN; FF 2d
    // gives $ (24 hex), not a hyphen. Roman page numbers set the top bit of a 16-bit number: iv is
    // 32768 + 4 = 32772, and the style tells lower from upper case. Line spacing is in 256ths of a
    // line, so 2.75 gives 704.
    run_cases({
        {"a stream with the end byte ends there", "ab\x1a«MDBO»cd", {TB, LR, "TK_TEXT \"ab\""}},
        {"only 0-9 and A-F are hex digits", "\xff" "2d\xff" "2D\xff" "41", {TB, LR, "TK_TEXT \"$-A\""}},
        {"FF before a command is a character and the command stays", "\xff«MDBO»a\xff" "4\r\n",
         {TB, LR, "TK_EXT_CHAR number=75 set=1", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a\"", "TK_EXT_CHAR number=75 set=1",
          "TK_TEXT \"4\"", "TK_HARD_RETURN"}},
        {"FF 20 is a hard space", "a\xff" "20b", {TB, LR, "TK_TEXT \"a\"", "TK_HARD_SPACE", "TK_TEXT \"b\""}},
        {"an unknown command is skipped with the commands inside it", "«ZZ a «MDBO» b»c",
         {TB, LR, "TK_TEXT \"c\""}},
        {"a lone CR is dropped, LF alone is a character", "a\rb\nc",
         {TB, LR, "TK_TEXT \"ab\"", "TK_EXT_CHAR number=10", "TK_TEXT \"c\""}},
        {"tab, hyphen and soft hyphen", "a\tb-c~d",
         {TB, LR, "TK_TEXT \"a\"", "TK_TAB kind=0x02", "TK_TEXT \"b\"", "TK_HYPHEN", "TK_TEXT \"c\"", "TK_SOFT_HYPHEN",
          "TK_TEXT \"d\""}},
        {"a word right before «X1» is marked whole", "ab«X1»",
         {TB, LR, "TK_GEN_MARK_BEGIN", "TK_TEXT \"ab\"", "TK_GEN_MARK_END"}},
        {"only the last word is marked", "a b«X1»",
         {TB, LR, "TK_TEXT \"a \"", "TK_GEN_MARK_BEGIN", "TK_TEXT \"b\"", "TK_GEN_MARK_END"}},
        {"marked text ends at its close", "«X2 Title» rest",
         {TB, LR, "TK_GEN_MARK_BEGIN kind=0x01", "TK_TEXT \" Title\"", "TK_GEN_MARK_END kind=0x01", "TK_TEXT \" rest\""}},
        {"«PG» makes the next line end a page break, once", "«PG»a\r\nb\r\n",
         {TB, LR, "TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \"b\"", "TK_HARD_RETURN"}},
        {"a header restores the justification before it", "«FC»x«RHA«FR»text»y",
         {TB, LR, "TK_PAGEFMT_JUSTIFY mode=2", "TK_TEXT \"x\"", "TK_HF_HEADER_A occurrence=1",
          "TK_PAGEFMT_JUSTIFY mode=3", "TK_TEXT \"text\"", "TK_HF_HEADER_A", "TK_PAGEFMT_JUSTIFY mode=2",
          "TK_TEXT \"y\""}},
        {"even-page header and odd-page footer", "«RHEe»«RFOo»",
         {TB, LR, "TK_HF_HEADER_A occurrence=4", "TK_TEXT \"e\"", "TK_HF_HEADER_A", "TK_HF_FOOTER_B occurrence=2",
          "TK_TEXT \"o\"", "TK_HF_FOOTER_B"}},
        {"lower-case roman page numbers", "«SP iv»", {TB, LR, "TK_SET_PAGE_NUMBER number=32772 style=0x01"}},
        {"upper-case roman page numbers", "«SP IV»", {TB, LR, "TK_SET_PAGE_NUMBER number=32772 style=0x03"}},
        {"decimal page numbers", "«SP 7»", {TB, LR, "TK_SET_PAGE_NUMBER number=7"}},
        {"line spacing as a decimal", "«LS 2.75»", {TB, LR, "TK_PAGEFMT_LINE_SPACING spacing=704"}},
        {"a wide right margin widens the page", "«RM 120»x",
         {TB, "TK_PAGEFMT_PAGE_SIZE height=13200 width=16800 paper_type=1 landscape=1",
          "TK_PAGEFMT_LR_MARGINS left=300 right=2400", "TK_TEXT \"x\""}},
        {"a narrow right margin keeps the letter page", "«RM 80»x",
         {TB, "TK_PAGEFMT_LR_MARGINS left=300 right=600", "TK_TEXT \"x\""}},
        {"a margin at the very end gives no token", "x«LM 20»", {TB, LR, "TK_TEXT \"x\""}},
        {"a page length at the very end gives no token", "x«FD 70»", {TB, LR, "TK_TEXT \"x\""}},
        {"a style item passes its separator", "«SS name,MD=BO,LM=10»",
         {TB, LR, "TK_DOC_STYLE_DEF name=\"name\" number=1", "TK_ATTR_ON attr=ATTR_BOLD",
          "TK_PAGEFMT_LR_MARGINS left=1200 right=300", "TK_DOC_STYLE_DEF"}},
        {"a style item without its separator turns no mode on", "«SS name,MDBO»",
         {TB, LR, "TK_DOC_STYLE_DEF name=\"name\" number=1", "TK_DOC_STYLE_DEF"}},
        {"«MD» modes: strikeout with underline, redline with superscript", "«MDDU»a«MDIS»b«MDNM»",
         {TB, LR, "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_ATTR_ON attr=ATTR_STRIKEOUT", "TK_TEXT \"a\"",
          "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_ATTR_OFF attr=ATTR_STRIKEOUT", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT",
          "TK_ATTR_ON attr=ATTR_REDLINE", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT",
          "TK_ATTR_OFF attr=ATTR_REDLINE"}},
        {"a note turns the modes off and on again around it", "«MDBO»a«FN1 n»b",
         {TB, LR, "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_NOTE_FOOTNOTE",
          "TK_NOTE_NUMBER", "TK_TEXT \" n\"", "TK_NOTE_FOOTNOTE", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\""}},
        {"indent and flush-right items", "«IP 0,5»a«LD »b«LD»c",
         {TB, LR, "TK_PAGEFMT_LR_MARGINS left=900 right=300", "TK_TAB kind=0x80", "TK_TEXT \"a\"", "TK_TAB kind=0x60",
          "TK_TEXT \"b\"", "TK_TAB kind=0x70", "TK_TEXT \"c\""}},
        {"underline mode and block protection", "«UL 0»«BB»«NB»",
         {TB, LR, "TK_SET_UNDERLINE_MODE mode=0x03", "TK_BLOCK_PROTECT flags=0x01", "TK_BLOCK_PROTECT"}},
    });
}

// The rulings on the reader: the forms the writer puts read back as what it meant, names and
// numbers stay within their fields, and a generation mark ends at once.
TEST(XyWriteImport, RulingsOnLimitsAndRoundTripForms)
{
    // Digits past the second are dropped before scaling: 1.123456 counts as 1.12, and 1.12 * 256 =
    // 286.72 gives 286, where the full fraction would give 287. A paragraph level is 0x80 plus n -
    // 1, so C3 gives 0x82. Note spacing counts 200 units to a line, so FT=1.5 gives 300, while the
    // row that sets no spacing shows 200.
    run_cases({
        {"hyphenation on in both forms", "«HY1»«HYON»«HYOFF»«HY0»",
         {TB, LR, "TK_HYPHENATION_ON", "TK_HYPHENATION_ON", "TK_HYPHENATION_OFF", "TK_HYPHENATION_OFF"}},
        {"widow control off only for 0", "«WD0»«OP0»«WD2»«OP1»",
         {TB, LR, "TK_WIDOW_ORPHAN_OFF", "TK_WIDOW_ORPHAN_OFF", "TK_WIDOW_ORPHAN_ON", "TK_WIDOW_ORPHAN_ON"}},
        {"«IP0,0», as the writer ends an indent, brings the margins back", "«IP 5,5»a\r\n«IP0,0»b",
         {TB, LR, "TK_PAGEFMT_LR_MARGINS left=900 right=300", "TK_TEXT \"a\"", "TK_HARD_RETURN", LR, "TK_TEXT \"b\""}},
        {"«Cn» is the level plus one", "«C1»«C3»",
         {TB, LR, "TK_DISP_PARANUM level=0x80", "TK_DISP_PARANUM level=0x82"}},
        {"fractions keep two digits", "«LS 1.123456»«LS 0.5»",
         {TB, LR, "TK_PAGEFMT_LINE_SPACING spacing=286", "TK_PAGEFMT_LINE_SPACING spacing=128"}},
        {"a list generation point ends at once", "«T2»x",
         {TB, LR, "TK_GEN_DEFINE kind=0x01 numbering=#0101010101", "TK_END_GENERATED", "TK_TEXT \"x\""}},
        {"a reference name fills its 31 characters", "«REF " + std::string(100, 'r') + "»",
         {TB, LR, "TK_GEN_REFERENCE kind=0x01 target=\"" + std::string(31, 'r') + "\" shown=\"?\""}},
        {"the space between notes counts lines, as the writer puts it", "«FM1FT=1.5,BF=1,SC=1»",
         {TB, LR,
          "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 space_between=300 keep_together=600 flags=0x30 mark_count=1 "
          "numbering_chars=[0x0031] style_in_text=#c305c38dc405c4 style_in_note=#20202020c305c38dc405c4 "
          "left_margin=300 right_margin=300"}},
        {"the writer's note numbering form", "«SF1,a»",
         {TB, LR,
          "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 space_between=200 keep_together=600 flags=0x32 mark_count=1 "
          "numbering_chars=[0x0031] style_in_text=#c305c38dc405c4 style_in_note=#8d left_margin=300 right_margin=300"}},
    });
    Status st = 0;
    // A name of 3000 characters is too long for one token. The data is cut to 2045 bytes, and the
    // rest of the name must be dropped up to its », or it would leak into the text before x.
    std::vector<std::string> lines = body("«LB " + std::string(3000, 'n') + "»x", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    // Fatal, because lines[2] and lines[3] are indexed next.
    ASSERT_GE(lines.size(), 4u);
    // The prefix is 26 characters long and stops inside the word data, so the test fixes the
    // token's kind and length without spelling out the long name.
    EXPECT_EQ(lines[2].compare(0, 26, "TK_GEN_TARGET len=2045 dat"), 0) << lines[2].substr(0, 60);
    EXPECT_EQ(lines[3], "TK_TEXT \"x\"");
}

TEST(XyWriteImport, DamagedInputEndsCleanly)
{
    Status st = 0;
    std::vector<std::string> lines = trace_of(FROM, "", 0, &st);
    // Empty input gives the starting tokens and nothing more: with no content to place, the margin
    // tokens do not appear either.
    EXPECT_EQ(joined(lines), joined(START));
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);

    // Each string stops at a different point of a command: after its opening byte, inside its
    // name, number or list, after an FF escape with too few digits, or with unpaired command
    // bytes. The trace is thrown away; the requirement is that the reader comes back with a
    // successful status.
    for (const char* cut : {"«", "«L", "«LM", "«LM 1", "«FN1 text", "«RHA", "\xff", "\xff" "A", "«SS", "«SS a,LM=",
                            "«DA y", "«DA yy", "«X1", "«SP iv", "«TS 1,2C", "«CT 1,2/", "«FM1FT=1.", "«US", "«PS",
                            "«NS", "«C1 lab", "«REF", "«RED", "«MD", "«MDB", "«HYO", "a\r", "««««", "»»»"}) {
        trace_of(FROM, xy(cut), 0, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << cut << " " << status_name(st);
    }
    // A file ending inside a note or header still closes it.
    lines = body("«FN1 note«RHAhead", &st);
    // The inner item closes first: the header opened inside the note ends before the note does, so
    // the tokens stay properly nested even though neither » was present.
    EXPECT_EQ(joined(lines), joined({TB, LR, "TK_NOTE_FOOTNOTE", "TK_NOTE_NUMBER", "TK_TEXT \" note\"",
                                     "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"head\"", "TK_HF_HEADER_A",
                                     "TK_NOTE_FOOTNOTE"}));
}

TEST(XyWriteImport, DeepNestingAndLongRunsAreSafe)
{
    std::string deep;
    // A reader that called itself for each level would need 100000 stack frames here. Skipping an
    // unknown command therefore has to track depth without deep recursion.
    for (int i = 0; i < 100000; ++i) deep += "«ZZ ";
    deep += "core";
    // The closing count must equal the opening count; with one fewer, "after" would still be
    // inside the outermost unknown command and be skipped.
    for (int i = 0; i < 100000; ++i) deep += "»";
    Status st = 0;
    std::vector<std::string> lines = body(deep + "after", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    // "core" is gone because it lies inside unknown commands. The blank after the word comes from
    // trace_text(), not from the input.
    EXPECT_EQ(trace_text(lines), "after ");

    lines = body(std::string(5000, 'x'), &st);
    EXPECT_TRUE(conversion_succeeded(st));
    // Five lines are the two margin tokens plus three pieces of text, as 5000 splits into 2048 +
    // 2048 + 904. Being fatal, the check also guards the index below.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "TK_TEXT \"" + std::string(2048, 'x') + "\"");

    // Many styles and uses: the list stays bounded and is released at the end.
    std::string styles;
    // The style names s0 to s399 all differ, so none of them can count as a repeat of an earlier
    // one.
    for (int i = 0; i < 400; ++i) styles += "«SS s" + std::to_string(i) + ",FC»«NS»";
    lines = body(styles + "end", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    // Matches whole lines, so it counts the bare closing token of a definition; the opening one
    // also carries a name and number. 255 of the 400 styles are defined, and the surplus gives no
    // definition yet does not fail the conversion.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TK_DOC_STYLE_DEF"), 255);
}

// Keeps the matching lines in trace order, so a test can check the sequence of one kind of token
// without listing what stands between. A line shorter than the prefix simply does not match.
std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

TEST(XyWriteImport, StyleAndColumnFixtures)
{
    Status st = 0;
    std::vector<std::string> lines = trace_of(FROM, read_file(DATA + "styles.xy"), 0, &st);
    EXPECT_EQ(status_low(st), ST_OK);
    // The lengths count one byte more than the name: "Heading" has 7 letters and len=8, "Body" has
    // 4 and len=5. Going back to Heading must reuse number 1, not take a new one.
    EXPECT_EQ(joined(starting(lines, "TK_STYLE_OPEN")),
              joined({"TK_STYLE_OPEN len=8 number=1 name=\"Heading\"", "TK_STYLE_OPEN len=5 number=2 name=\"Body\"",
                      "TK_STYLE_OPEN len=8 number=1 name=\"Heading\""}));
    EXPECT_TRUE(has_line(lines, "TK_PAGEFMT_LR_MARGINS left=1200 right=300"));

    lines = trace_of(FROM, read_file(DATA + "columns.xy"), 0, &st);
    EXPECT_EQ(status_low(st), ST_OK);
    // These tokens may stand anywhere in the trace; their order is not checked. Column edges come
    // in left and right pairs: 1200 to 4800 and 5400 to 9000 are two columns of 3600 with a gap of
    // 600. The target's len=7 is its six letters plus the closing zero byte.
    for (const char* want : {"TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4800,5400,9000]",
                             "TK_DEF_COLUMNS count_flags=0x42 edges=[300,3660,3780,7140]", "TK_NOTE_ENDNOTE",
                             "TK_GEN_TARGET len=7 data=\"target\\x00\"",
                             "TK_GEN_REFERENCE kind=0x01 target=\"target\" shown=\"?\"", "TK_DISP_PARANUM level=0x81",
                             "TK_GEN_ENDNOTE_PLACE value=0x01"})
        EXPECT_TRUE(has_line(lines, want)) << want;
}

// The fixtures converted to RTF: unrtf, an independent reader, finds their words.
TEST(XyWriteImport, FixturesReadByUnrtf)
{
    // Stands first because everything below depends on running this program.
    REQUIRE_TOOL("unrtf");
    struct Fixture {
        const char* name;
        // Written in lower case because the search is exact and words_of() gives lower-case words:
        // the trace has "Dated", the list "dated". The word "me" is what follows an extended
        // character in the layout trace, so accented words are looked for by their plain part.
        std::vector<std::string> words;
    };
    const Fixture fixtures[] = {
        {"layout.xy", {"dated", "plain", "bold", "under", "both", "struck", "claim", "source", "stands", "tabbed",
                       "columns", "centred", "title", "me", "here"}},
        {"styles.xy", {"chapter", "one", "body", "text", "back", "heading"}},
        {"columns.xy", {"left", "column", "right", "cell", "two", "endnote", "body", "target", "item", "sub"}},
    };
    for (const Fixture& f : fixtures) {
        // A directory for each fixture keeps one out.rtf from overwriting another.
        std::string dir = scratch_dir(std::string("xy_unrtf_") + f.name);
        Converted rtf = convert_file("xy_rtf", FROM, "rtf_export", DATA + f.name);
        // Fatal, since reading the output of a failed conversion would say nothing useful; it ends
        // the test for the remaining fixtures too.
        ASSERT_TRUE(conversion_succeeded(rtf.result.status)) << f.name;
        write_file(dir + "/out.rtf", rtf.output);
        std::string text;
        // The path is quoted for the shell, and error output is discarded so that only the
        // converted text reaches the word search. A non-zero exit fails the test.
        ASSERT_EQ(run_command("unrtf --text '" + dir + "/out.rtf' 2>/dev/null", &text), 0) << f.name;
        std::vector<std::string> got = words_of(text);
        for (const std::string& w : f.words)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << f.name << ": " << w << "\n" << text;
    }
}

// Text read over many of the reader's blocks: runs, hyphens and line ends land where they stand,
// whatever block boundary falls inside a run, and no run passes the text token's size.
TEST(XyWriteImport, TextOverManyReadBlocksKeepsItsRuns)
{
    // input is what the reader gets; wanted is the text that must come back. Hyphens and line ends
    // are left out of wanted because they become tokens of their own.
    std::string input, wanted;
    size_t hyphens = 0;
    for (int i = 0; i < 3000; ++i) {
        // The number makes each word unique, so a lost, repeated or swapped piece shows up. Its
        // growing length, from 5 to 8 characters, also shifts where words fall against block
        // boundaries.
        std::string word = "word" + std::to_string(i);
        input += word;
        wanted += word;
        // True for 0, 7 and so on up to 2996, which makes 429 hyphens; the other words are
        // followed by a space.
        if (i % 7 == 0) {
            input += "-";
            ++hyphens;
        } else {
            input += " ";
            wanted += " ";
        }
        if (i % 50 == 0) input += "\r\n";
    }
    // One unbroken run far longer than a text token, so at least one token has to be filled to its
    // limit. The longest-run check at the end relies on this.
    input += std::string(10000, 'p');
    wanted += std::string(10000, 'p');
    Status st = 0;
    std::vector<std::string> lines = body(input, &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::string text = trace_text(lines);
    // Line ends may stand as blanks: the characters other than blanks come through in order.
    std::string got;
    // Blanks are removed from both sides because trace_text() can add some of its own, as the
    // "after " result above shows. What remains must agree character by character.
    for (char c : text)
        if (c != ' ') got += c;
    std::string want;
    for (char c : wanted)
        if (c != ' ') want += c;
    // Compares the start of got over the length of want, so the message gives both sizes to show
    // whether text was lost.
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << got.size() << " characters read, " << want.size() << " written";
    // std::count returns a signed type; the cast makes both sides unsigned for the comparison.
    EXPECT_EQ((size_t)std::count(lines.begin(), lines.end(), "TK_HYPHEN"), hyphens);
    size_t longest = 0;
    // The 10 taken off is the 9 characters up to and including the opening quote, plus the closing
    // quote. The input holds only letters, digits, blanks, hyphens and line ends, so the rest is
    // the length of the run itself.
    for (const std::string& l : lines)
        if (l.compare(0, 9, "TK_TEXT \"") == 0) longest = std::max(longest, l.size() - 10);
    // Equality checks both sides of the limit: no token exceeds 2048 characters, and at least one
    // reaches it, so long runs are not cut short at block boundaries throughout.
    EXPECT_EQ(longest, 2048u);
}

}  // namespace
