// atmarkup_import_test.cpp - at-sign markup import: fixtures in both languages, the start check,
// literals, brackets and their nesting, headings with their generated table of contents, lists,
// blocks, notes, deferred headers, strings, the generated index, long lines and deep nesting.
#include <regex>

#include "family_test_util.h"

namespace {

// Both `trace_of` and `convert_file` take this string as the name of the input format, so all the
// tests here go through the same importer.
const std::string FROM = "atmarkup_import";

// Puts each entry on its own line, so one `EXPECT_EQ` on two joined lists catches a missing, extra
// or misplaced token and prints the lists readably when they differ.
std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The trace of a body behind a command line, without the four start-up tokens every document
// begins with and without the record lengths.
std::vector<std::string> trace(const std::string& body, Status* status = nullptr)
{
    // The start line is 10 bytes: 0x0f, the eight characters of `device x`, and 0x0e. The block
    // boundary test counts on that length. The literal is split after `\x0f` because `d` and `e`
    // are hex digits and would otherwise be read as part of the escape.
    std::vector<std::string> all = trace_of(FROM, "\x0f" "device x\x0e" + body, 0, status);
    std::vector<std::string> out;
    // Static, so the pattern is compiled once and not on each call. It removes every match in a
    // line, so a body whose own text holds something like ` len=5` would lose that too.
    static const std::regex len(" len=[0-9]+");
    // With fewer than five tokens the loop body never runs and the result is empty, so a
    // conversion that stops early gives an empty list and not an out-of-range read.
    for (size_t i = 4; i < all.size(); i++) out.push_back(std::regex_replace(all[i], len, ""));
    return out;
}

// True when `wanted` occur in `got` in this order, each line beginning with its text.
::testing::AssertionResult in_order(const std::vector<std::string>& got, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    // For each wanted text, `at` moves forward to the first line that begins with it. Lines passed
    // over are ignored, so extra tokens between, before or after the wanted ones do not fail the
    // check. A wanted `TK_NOTE_FOOTNOTE` also matches `TK_NOTE_FOOTNOTE number=0x0001`.
    for (const std::string& w : wanted) {
        while (at < got.size() && got[at].compare(0, w.size(), w) != 0) at++;
        if (at == got.size()) return ::testing::AssertionFailure() << "missing \"" << w << "\" in\n" << joined(got);
        // Steps past the matched line, so a text wanted twice needs two separate lines in the
        // trace.
        at++;
    }
    return ::testing::AssertionSuccess();
}

// One table row: `what` labels a failure, `body` is the input without its command line, and
// `expected` holds either whole trace lines or only their beginnings, depending on how the test
// using it compares.
struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> expected;
};

TEST(AtMarkupImport, CommandsGiveTheirTokensInBothLanguages)
{
    // The doubled backslashes in the expected data are the trace's printed form of a byte:
    // `@char(27)` must come out as `\x1b`, while `@car(65)` gives the printable `A`. In the
    // bodies, `"\x02" "b"` and `"\x16" "abc"` are split because the letters after the escape are
    // hex digits.
    const std::vector<Case> cases = {
        {"literals", "a@@b @5 @ c", {"TK_TEXT \"a@b @5 @ c\""}},
        {"@char inside a parenthesised escape keeps the escape open", "@escape(f \"ab@char(27)cd\")after",
         {"TK_MISC_PRINTER_CMD kind=0x01 data=\"ab\\x1bcd\\x00\"", "TK_TEXT \"after\""}},
        {"and inside a bracketed one", "@escape[f \"ab@car(65)cd\"]after",
         {"TK_MISC_PRINTER_CMD kind=0x01 data=\"abAcd\\x00\"", "TK_TEXT \"after\""}},
        {"bold, only the closing bracket closes", "@b[a(b)c]",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a(b)c\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"names are case-blind", "@B(x)", {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"x\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"italic, English and French", "@i(a)@e{b}",
         {"TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_ITALIC", "TK_ATTR_ON attr=ATTR_ITALIC",
          "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_ITALIC"}},
        {"an empty bold argument", "@b()e", {"TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \"e\""}},
        {"italic inside bold", "@b(@i(x))",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"x\"", "TK_ATTR_OFF attr=ATTR_ITALIC",
          "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"an unknown command keeps its argument", "@unknown(kept)", {"TK_TEXT \"kept\""}},
        {"unknown environments carry nothing", "@begin(itemize)x@end(itemize)@debut(inconnu)y@fin(inconnu)",
         {"TK_TEXT \"xy\""}},
        {"footnote, English and French", "a@fnote(n1)b@noteb(n2)",
         {"TK_TEXT \"a\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \"n1\"", "TK_NOTE_FOOTNOTE",
          "TK_TEXT \"b\"", "TK_NOTE_FOOTNOTE number=0x0002", "TK_NOTE_NUMBER", "TK_TEXT \"n2\"", "TK_NOTE_FOOTNOTE"}},
        // A header before any text waits for the first paragraph; one in the text goes at once.
        {"headers", "@header(H1)one\n@entete(H2)two\n",
         {"TK_TEXT \"one\"", "TK_HARD_RETURN", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"H1\"", "TK_HF_HEADER_A",
          "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"H2\"", "TK_HF_HEADER_A", "TK_TEXT \"two\"", "TK_HARD_RETURN"}},
        {"control bytes", "\x02" "b\x0e\x15u\x0e\x09t\x1c\x1f" "w",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE",
          "TK_TEXT \"u\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TAB kind=0x02 current=1800 target=1800",
          "TK_TEXT \"t\"", "TK_HARD_SPACE", "TK_SOFT_RETURN", "TK_TEXT \"w\""}},
        {"page break", "a@newpage b", {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \" b\""}},
        {"a hyphen is the ordinary hyphen", "well-known", {"TK_TEXT \"well\"", "TK_HYPHEN", "TK_TEXT \"known\""}},
        {"a defined string and its reference", "@string(abc \"xyz\")\x16" "abc\x0e!", {"TK_TEXT \"xyz\"", "TK_TEXT \"!\""}},
        {"an undefined reference is a merge field", "\x16" "who\x0e", {"TK_MERGE_FIELD", "TK_TEXT \"who~\""}},
        {"a font of size 0 is refused, spacing outside a ruler passed over", "@size(0)x@spacing(0)", {"TK_TEXT \"x\""}},
        {"font names", "@font(bold)x",
         {"TK_FONT_CHANGE char_width=100 point_size=600 face_name=\"courier bold\"", "TK_TEXT \"x\""}},
    };
    for (const Case& c : cases) {
        Status st = 0;
        std::vector<std::string> got = trace(c.body, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        // This row goes by its label, so renaming it in the table means changing the text here
        // too, or it falls through to the exact comparison. Its expected lines need only begin the
        // real ones, which leaves room for further fields after the face name. The `std::string`
        // makes this a comparison of characters and not of pointers.
        if (c.what == std::string("font names")) {
            EXPECT_TRUE(in_order(got, c.expected)) << c.what;
            continue;
        }
        // An exact comparison of the whole trace after the start-up tokens, so each row must list
        // every token its body produces.
        EXPECT_EQ(joined(got), joined(c.expected)) << c.what;
    }
}

// Sequences that the longer constructs give, checked in order.
TEST(AtMarkupImport, HeadingsListsBlocksAndGeneratedLists)
{
    // Entries here are beginnings of lines, and a tab list left open such as `pos=[200,400,600`
    // accepts whatever stops follow. In the ruler row the expected numbers fit 120 units a column
    // on a base of 1200: L10 gives 1200 + 10 * 120 = 2400, and T20,30 gives 3600 and 4800. The
    // quotation row adds 600 to each 1200 margin and then expects 1200 again.
    const std::vector<Case> cases = {
        {"a section after a chapter", "@chapter(Intro)\n@section(Methods)\nText\n",
         {"TK_SET_FORCE_PAGE", "TK_GEN_MARK_BEGIN kind=0x01", "TK_TEXT \"Chapter 1\"", "TK_TEXT \"Intro\"",
          "TK_GEN_MARK_END", "TK_DEF_PARANUM", "TK_PAGEFMT_TAB_SET pos=[200,400,600", "TK_GEN_MARK_BEGIN kind=0x01",
          "TK_DISP_PARANUM level=0x01", "TK_TEXT \"Methods\"", "TK_GEN_MARK_END", "TK_TEXT \"Text\"",
          "TK_TEXT \"Table of Contents\"", "TK_GEN_DEFINE kind=0x04", "TK_END_GENERATED"}},
        {"a French name anywhere makes the headings French", "@chapter(One)\nx@fin(rien)",
         {"TK_TEXT \"Chapter 1\"", "TK_TEXT \"Table des Matires\"", "TK_GEN_DEFINE kind=0x04"}},
        {"the index comes at the end", "@index(Term)text\n",
         {"TK_GEN_INDEX_ENTRY heading=\"Term\"", "TK_TEXT \"text\"", "TK_HARD_PAGE", "TK_TEXT \"Index\"",
          "TK_GEN_DEFINE kind=0x10", "TK_END_GENERATED"}},
        {"a quotation indents both margins and gives them back", "@begin(quotation)Q\n@end(quotation)after",
         {"TK_PAGEFMT_LR_MARGINS left=1800 right=1800", "TK_TEXT \"Q\"", "TK_PAGEFMT_LR_MARGINS left=1200 right=1200",
          "TK_TEXT \"after\""}},
        {"a custom mark switches the note options once", "x@fnote(a)y@snote(b)z@snote(c)",
         {"TK_NOTE_FOOTNOTE number=0x0001", "TK_DEF_FOOTNOTE_OPTS", "TK_NOTE_FOOTNOTE flags=0x81 number=0x002a",
          "TK_TEXT \"b\"", "TK_NOTE_FOOTNOTE flags=0x81", "TK_TEXT \"c\""}},
        {"bulleted items", "@bullets(One\n\nTwo)",
         {"TK_DEF_PARANUM level_chars=[0x0000,0x0401]", "TK_DISP_PARANUM", "TK_TEXT \"One\"", "TK_DISP_PARANUM",
          "TK_TEXT \"Two\""}},
        {"a figure holds its contents and caption", "@figure(inside@caption(cap))out",
         {"TK_DEF_FIGURE_OPTS", "TK_BOX_FIGURE", "TK_MARK_CAPTION", "TK_BOX_NUMBER", "TK_TEXT \"cap\"",
          "TK_MARK_CAPTION", "TK_TEXT \"inside\"", "TK_BOX_FIGURE", "TK_TEXT \"out\"", "TK_TEXT \"Figures\""}},
        {"a ruler line sets margins, justification and tabs", "\x0bL10,R70,JC,T20,30\nruled",
         {"TK_PAGEFMT_LR_MARGINS left=2400 right=600", "TK_PAGEFMT_JUSTIFY mode=2",
          "TK_PAGEFMT_TAB_SET pos=[3600,4800,5400",
          "TK_TEXT \"ruled\""}},
    };
    for (const Case& c : cases) {
        Status st = 0;
        std::vector<std::string> got = trace(c.body, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        EXPECT_TRUE(in_order(got, c.expected)) << c.what;
    }
}

TEST(AtMarkupImport, StartIsChecked)
{
    // These inputs go to `trace_of` directly, because `trace` would put a command line in front
    // and hide the start being tested.
    Status st = 0;
    // Markup alone is not accepted as a start, and neither is empty input; both must give
    // `ST_BAD_FORMAT`.
    trace_of(FROM, "@b(x)", 0, &st);
    EXPECT_EQ(status_low(st), ST_BAD_FORMAT);
    trace_of(FROM, "", 0, &st);
    EXPECT_EQ(status_low(st), ST_BAD_FORMAT);
    // Blank lines ahead of the command line are allowed and add nothing to the text.
    std::vector<std::string> lines = trace_of(FROM, "\r\n\r\n\x0f" "x\x0etext", 0, &st);
    EXPECT_TRUE(conversion_succeeded(st));
    EXPECT_EQ(trace_text(lines), "text ");
    // A ruler line opened by 0x0b is a valid start by itself, with no command line before it.
    lines = trace_of(FROM, "\x0bL10,R70\nruled", 0, &st);
    EXPECT_TRUE(conversion_succeeded(st));
    EXPECT_EQ(trace_text(lines), "ruled ");
}

TEST(AtMarkupImport, LongLinesAndDeepNestingAreSafe)
{
    Status st = 0;
    std::vector<std::string> lines = trace(std::string(3000, 'x') + "@b(" + std::string(3000, 'y') + ")", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    // A run of plain text is cut at 2048 bytes, so 3000 bytes cannot fit in one token and the
    // first must hold exactly 2048. `at` throws on an empty trace, which fails the test cleanly.
    EXPECT_EQ(lines.at(0), "TK_TEXT \"" + std::string(2048, 'x') + "\"");
    std::string deep;
    // Each round opens three arguments, so 200 rounds nest 600 deep, and the 200 `)))` close
    // exactly those 600. `after` therefore stands outside them all, and finding it shows that the
    // importer got back out of the nest.
    for (int i = 0; i < 200; ++i) deep += "@b(@fnote(@header(";
    deep += "core";
    for (int i = 0; i < 200; ++i) deep += ")))";
    lines = trace(deep + "\nafter", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_NE(trace_text(lines).find("after"), std::string::npos);
    // Each input ends in the middle of something: a bare at sign, an open bracket, an unclosed
    // quote, a control byte with nothing after it, or a command nested in another. Only the status
    // is checked, so the tokens given for such input are left open.
    for (const char* cut : {"@", "@b(", "@index(", "@header(x", "\x04", "\x0c", "@-", "@+(", "@\x0e", "@string(a \"",
                            "@figure(x@caption(", "@column(leftindent 1in", "\x0b" "L", "@escape(f \"@char("}) {
        trace(cut, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << cut << " " << status_name(st);
    }
}

// The input is read a block of 8192 bytes at a time and plain text taken in runs: a body gives the
// same tokens wherever the block boundary falls in it, a padding line before it moving the boundary.
TEST(AtMarkupImport, BodiesGiveTheSameTokensAcrossTheInputBlocks)
{
    // A new body must not depend on being first in the document, since it is compared with and
    // without a line of text before it. A header, for one, would not do: it is placed differently
    // when no text has come yet.
    const char* bodies[] = {"@word(a b c)d e", "q@b(ab)cd) x-y\x07z", "@column(leftindent 1in)x more",
                            "@leftindent(1 inch)x", "\x0b" "L10,R70,T20,30\nruled", "caf\x82 @i[a)b]c@@d",
                            "a\x02bold\x0e\tnext"};
    for (const char* body : bodies) {
        std::vector<std::string> alone = trace(body);
        // The offsets put the boundary inside names, arguments and control sequences. For the 15
        // bytes of `@word(a b c)d e`, 3 splits the name after `@wo`, while 21 and 40 leave the
        // whole body in the first block.
        for (size_t before : {1, 2, 3, 5, 8, 13, 21, 40}) {
            // The body starts `before` bytes ahead of the second block: the command line takes 10
            // bytes, the padding line its length and its line end.
            std::string pad(8192 - before - 11, 'p');
            // With `before` = 1 the padding is 8180 bytes, so 10 + 8180 + 1 = 8191 bytes precede
            // the body and only its first byte falls in the first block.
            std::vector<std::string> padded = trace(pad + "\n" + body);
            // Rounds up: 8180 bytes make four runs, and the line end is one more token, so five
            // are skipped.
            size_t skip = (pad.size() + 2047) / 2048 + 1;  // its runs of 2048 bytes and line end
            // Must stop the test here, because moving an iterator past the end of `padded` below
            // would be undefined.
            ASSERT_GE(padded.size(), skip);
            std::vector<std::string> tail(padded.begin() + (long)skip, padded.end());
            EXPECT_EQ(joined(tail), joined(alone)) << body << " at " << before;
        }
    }
}

TEST(AtMarkupImport, FixturesConvertToTextWithTheirWords)
{
    struct Fixture {
        const char* name;
        std::vector<std::string> words;
    };
    const Fixture fixtures[] = {{"both_languages.mss", {"bold", "text", "para", "one", "two", "intro", "rest", "kept"}},
                                {"french.mss", {"start", "texte", "avec", "italique", "et", "gras"}}};
    for (const Fixture& f : fixtures) {
        std::string path = std::string(XLAT_SOURCE_DIR) + "/tests/atmarkup/data/" + f.name;
        Converted text = convert_file("atm_text", FROM, "plain_text_export", path);
        // A failed conversion ends the whole test, so the fixtures after it are not tried.
        ASSERT_TRUE(conversion_succeeded(text.result.status)) << f.name;
        std::vector<std::string> got = words_of(text.output);
        // Each word must be present as a whole word; order, repeats and other words in the output
        // are not checked.
        for (const std::string& w : f.words)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << f.name << ": " << w << "\n" << text.output;
    }
}

// A report with chapters, notes, lists and blocks, through the RTF export and read by unrtf.
TEST(AtMarkupImport, ReportReadByUnrtfKeepsItsWords)
{
    std::string path = std::string(XLAT_SOURCE_DIR) + "/tests/atmarkup/data/report.mss";
    Converted rtf = convert_file("atm_report", FROM, "rtf_export", path);
    ASSERT_TRUE(conversion_succeeded(rtf.result.status));
    std::string dir = scratch_dir("atm_report_rtf");
    // `unrtf` is a separate program that reads from a path, so the converted output has to be on
    // disk before it is run.
    write_file(dir + "/report.rtf", rtf.output);
    std::string text;
    // Any non-zero result lands here, whether the program is absent or ran and failed. With `CI`
    // set in the environment that is a failure, so the check cannot drop out there unnoticed;
    // elsewhere the test is skipped.
    if (run_command("unrtf --text " + dir + "/report.rtf 2>/dev/null", &text) != 0) {
        if (getenv("CI")) FAIL() << "unrtf is needed";
        GTEST_SKIP() << "unrtf is not installed";
    }
    std::vector<std::string> got = words_of(text);
    for (const char* w : {"introduction", "paragraph", "bold", "italic", "background", "footnote", "well", "known",
                          "first", "second", "quoted", "centred", "control"})
        EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w << "\n" << text;
}

}  // namespace
