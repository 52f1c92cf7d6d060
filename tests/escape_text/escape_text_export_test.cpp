// escape_text_export_test.cpp - ECMA-48 escape-text export: every sequence it writes is well-formed
// ECMA-48, the bytes of token scripts, the bounded header capture and the closing sequence.
#include <gtest/gtest.h>

#include "filter_runs.h"

namespace {

// "" when the text holds only characters, tabs, shift pairs and well-formed sequences: ESC '[', parameter
// bytes 0x30..0x3F (here decimal numbers without leading zeros and ';'), intermediates 0x20..0x2F and one
// final byte 0x40..0x7E; or ESC and one byte 0x40..0x5F. Else where and what is wrong.
std::string ecma48_fault(const std::string& s)
{
    // i stands at the start of a unit: a character, a shift pair or a whole sequence. Each branch
    // either returns a fault or moves i past its unit, so the loop ends.
    size_t i = 0, n = s.size();
    // The cast matters where char is signed: 0xFF would otherwise read as -1 and match none of the
    // comparisons below.
    auto at = [&](size_t k) { return (uint8_t)s[k]; };
    auto fault = [&](size_t k, const char* what) { return std::to_string(k) + ": " + what; };
    while (i < n) {
        uint8_t c = at(i);
        if (c == 0x1B) {
            if (i + 1 >= n) return fault(i, "ESC at the end");
            uint8_t d = at(i + 1);
            if (d == '[') {
                size_t j = i + 2;
                // Start of the parameter being read. It moves behind each ';', so a zero counts as
                // leading only when it opens its parameter and another digit follows: "0" and
                // "10;0" pass, "01" and "10;05" do not.
                size_t digits_at = j;
                // Takes the whole parameter range, not just digits and ';', so that a byte such as
                // '?' gets its own message instead of ending the loop and being reported as a bad
                // final byte.
                while (j < n && at(j) >= 0x30 && at(j) <= 0x3F) {
                    if (at(j) != ';' && (at(j) < '0' || at(j) > '9')) return fault(j, "parameter byte not a digit or ';'");
                    if (at(j) == ';') digits_at = j + 1;
                    else if (at(j) == '0' && j == digits_at && j + 1 < n && at(j + 1) >= '0' && at(j + 1) <= '9')
                        return fault(j, "leading zero");
                    ++j;
                }
                while (j < n && at(j) >= 0x20 && at(j) <= 0x2F) ++j;
                // Also catches a sequence cut off by the end of the text: for ESC "[1" j reaches
                // 3, which is n, and the length test comes first so that at(j) is not read there.
                if (j >= n || at(j) < 0x40 || at(j) > 0x7E) return fault(j, "no final byte");
                i = j + 1;
            } else if (d >= 0x40 && d <= 0x5F) {
                i += 2;
            } else {
                return fault(i + 1, "ESC before a byte that starts no sequence");
            }
        } else if (c == 0xFF) {
            // 0xFF counts as a shift only together with its second byte, 0x00 or 0xF1. This branch
            // must stand before the plain character test, whose c >= 0xA1 would accept a lone
            // 0xFF.
            if (i + 1 >= n || (at(i + 1) != 0x00 && at(i + 1) != 0xF1)) return fault(i, "shift without its table");
            i += 2;
        } else if (c == 0x09 || (c >= 0x20 && c <= 0x7E) || c >= 0xA1) {
            ++i;
        } else {
            return fault(i, "control byte outside a sequence");
        }
    }
    return "";
}

TEST(EscapeTextGrammar, CheckerFindsFaults)
{
    // The literals are split after "\x1b" where an E follows, because a hex escape takes in every
    // hex digit behind it. The zero byte is added as a std::string, since a literal converted from
    // const char* ends at its first zero.
    const struct {
        std::string text;
        bool good;
    } cases[] = {
        {"\x1b[1$Kab\x1b[12;3 N\x1b" "E\x1b[$H\xff\xf1!\xff", false},  // shift at the end
        {std::string("\x1b[1$Kab\x1b[12;3 N\x1b" "E\x1b[$H\xff\xf1!\xff") + std::string(1, '\0') + "a", true},
        {"\x1b[01m", false},
        {"\x1b[1", false},
        {"\x1b\x01", false},
        {"a\nb", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ecma48_fault(c.text).empty(), c.good) << c.text;
}

FilterRun export_esc(const std::string& script, FaultPlan faults = FaultPlan())
{
    return run_script("escape_text_export", script, faults);
}

const std::string START = "\x1b[1$K";
const std::string END = "\x1b[0$K";
// The document and page layout of a script without layout tokens.
const std::string LAYOUT = "\x1b[0 F\x1b[0 K\x1b[6$B\x1b[60$C\x1b[66$L\x1b[85$M\x1b[1$N\x1b[1$O"
                           "\x1b[10$@\x1b[75$A\x1b[0$\\\x1b[10;15;20;25;30;35;40;45;50;55;60;65;70 N"
                           "\x1b[10;15;20;25;30;35;40;45;50;55;60;65;70$G\x1b[1$J";

TEST(EscapeTextExport, TokensGiveTheirBytes)
{
    struct Case {
        const char* name;
        std::string script;
        std::string written;
    };
    // Positions are written in columns of 120 units. In the margin case left=2400 gives 2400 / 120
    // = 20, and right=1200 on a page 85 columns wide (10200 units) gives (10200 - 1200) / 120 =
    // 75. Superscript is ESC L and back ESC K, subscript the reverse, which is why the attribute
    // case ends in L K K L. Neighbouring shifted characters share one pair of shifts, closed
    // before the next unshifted output.
    const Case cases[] = {
        {"an empty document", "", START + END},
        {"layout tokens alone write nothing", "TK_PAGEFMT_LR_MARGINS left=2400 right=2400\nTK_HARD_RETURN\n", START + END},
        {"a line end is written when the next output needs it",
         "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\nTK_HARD_RETURN\n", START + LAYOUT + "a\x1b" "Eb" + END},
        {"two line ends", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"b\"\n",
         START + LAYOUT + "a\x1b" "E\x1b" "Eb" + END},
        {"a page end", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"b\"\n",
         START + LAYOUT + "a\x1b" "E\x1b[0$J\x1b[1$Jb" + END},
        {"margins change at the next line", "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=2400 right=1200\n"
                                            "TK_TEXT \"b\"\n",
         START + LAYOUT + "a\x1b[20$@\x1b[75$A\x1b" "Eb" + END},
        {"attributes", "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"b\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_ATTR_ON attr=ATTR_UNDERLINE\n"
                       "TK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_STRIKEOUT\nTK_ATTR_OFF attr=ATTR_STRIKEOUT\n"
                       "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_ATTR_OFF attr=ATTR_SUPERSCRIPT\nTK_ATTR_ON attr=ATTR_SUBSCRIPT\n"
                       "TK_ATTR_OFF attr=ATTR_SUBSCRIPT\n",
         START + LAYOUT + "\x1b[1mb\x1b[22m\x1b[4m\x1b[24m\x1b[9m\x1b[29m\x1bL\x1bK\x1bK\x1bL" + END},
        {"hyphens, hard space, tabs, indent", "TK_TEXT \"a\"\nTK_HYPHEN\nTK_SOFT_HYPHEN\nTK_HARD_SPACE\nTK_TAB\n"
                                               "TK_TAB kind=0x40\nTK_INDENT current=2400 indent=2400\n",
         START + LAYOUT + "a\x1b[$I\x1b[$a\x1b[$H\t\x1b[$`\x1b[20$F" + END},
        {"centred line", "TK_TAB kind=0xe0\nTK_TEXT \"T\"\nTK_END_ALIGN\nTK_HARD_RETURN\nTK_TEXT \"x\"\n",
         START + LAYOUT + "\x1b[6 FT\x1b[0 F\x1b" "Ex" + END},
        {"set 1 character 69 unshifted, then shifted", "TK_EXT_CHAR number=69 set=1\nTK_EXT_CHAR number=69 set=1\n"
                                                       "TK_TEXT \"a\"\n",
         START + LAYOUT + "\xff\xf1\xe1\xe1\xff" + std::string(1, '\0') + "a" + END},
        {"set 1 unshifted bytes, set 4, a character without a byte", "TK_EXT_CHAR number=26 set=1\nTK_EXT_CHAR number=36 set=1\n"
                                            "TK_EXT_CHAR number=5 set=4\nTK_EXT_CHAR number=99 set=7\n",
         START + LAYOUT + "\xff\xf1\x22\xff" + std::string(1, '\0') + "\xe1\xb6 " + END},
        {"text bytes that would be codes", "TK_TEXT \"a\\x1b\\xffb\"\n", START + LAYOUT + "a  b" + END},
        {"notes and comments are dropped", "TK_TEXT \"a\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"n\"\nTK_NOTE_FOOTNOTE\n"
                                           "TK_MISC_COMMENT\nTK_TEXT \"c\"\nTK_MISC_COMMENT\nTK_TEXT \"b\"\n",
         START + LAYOUT + "ab" + END},
    };
    for (const Case& c : cases) {
        FilterRun run = export_esc(c.script);
        // ASSERT leaves the whole test at the first case that does not convert, with the script's
        // error file in the message; the EXPECT checks below let the remaining cases run.
        ASSERT_EQ(run.status, ST_OK) << c.name << read_file(run_dir() + "/in.script.err");
        EXPECT_TRUE(clean(run)) << c.name;
        EXPECT_EQ(run.text, c.written) << c.name;
        EXPECT_EQ(ecma48_fault(run.text), "") << c.name;
    }
}

// Header and footer text before the first output is captured into at most 150 bytes; a mark (three
// '#', ESC E) goes in whole or not at all.
TEST(EscapeTextExport, HeaderCaptureIsBoundedPerByte)
{
    struct Case {
        const char* name;
        std::string script;
        std::string header;  // between ESC [1$] and ESC [0$]
    };
    // Lengths chosen around the limit of 150: after 149 bytes neither "###" (152) nor ESC E (151)
    // fits, but the single "x" still does; after 148 bytes ESC E fills the room exactly.
    const std::string h149(149, 'h'), h148(148, 'h');
    const Case cases[] = {
        {"plain", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_PAGE_NUMBER\nTK_HF_HEADER_A\n", "Head###"},
        {"long text is cut at 150 bytes", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"" + std::string(200, 'h') + "\"\nTK_HF_HEADER_A\n",
         std::string(150, 'h')},
        {"no room for the page number", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"" + h149 + "\"\nTK_PAGE_NUMBER\nTK_TEXT \"x\"\n"
                                        "TK_HF_HEADER_A\n",
         h149 + "x"},
        {"no room for a line end", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"" + h149 + "\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n", h149},
        {"a line end that fits", "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"" + h148 + "\"\nTK_HARD_RETURN\nTK_HF_HEADER_A\n",
         h148 + "\x1b" "E"},
    };
    for (const Case& c : cases) {
        // The body text gives the first output after the region, the point up to which header text
        // is captured.
        FilterRun run = export_esc(c.script + "TK_TEXT \"body\"\n");
        ASSERT_EQ(run.status, ST_OK) << c.name;
        size_t open = run.text.find("\x1b[1$]"), close = run.text.find("\x1b[0$]");
        // Both marks must be found before the substr below: npos + 5 wraps round to 4, and
        // unrelated bytes would be compared.
        ASSERT_NE(open, std::string::npos) << c.name;
        ASSERT_NE(close, std::string::npos) << c.name;
        // The opening mark is five bytes long, so the captured text starts at open + 5 and runs
        // for close - open - 5 bytes.
        EXPECT_EQ(run.text.substr(open + 5, close - open - 5), c.header) << c.name;
        EXPECT_NE(run.text.find("\x1b[1$D\x1b[10$P\x1b[75$Q\x1b[10$V\x1b[75$W\x1b[1$]"), std::string::npos) << c.name;
        EXPECT_EQ(ecma48_fault(run.text), "") << c.name;
    }
    // A centred footer gets its centring around it.
    FilterRun run = export_esc("TK_HF_FOOTER_A occurrence=1\nTK_TAB kind=0xe0\nTK_TEXT \"F\"\nTK_END_ALIGN\nTK_HF_FOOTER_A\n"
                               "TK_TEXT \"body\"\n");
    // The centring sequences stand outside the footer marks: ESC [6 F, the opening mark, the text,
    // the closing mark, ESC [0 F. The F directly behind the opening mark is the footer's text and
    // not part of a sequence.
    EXPECT_NE(run.text.find("\x1b[1$E\x1b[10$S\x1b[75$T\x1b[10$Y\x1b[75$Z\x1b[6 F\x1b[1$^F\x1b[0$^\x1b[0 F"), std::string::npos)
        << run.text;
}

// The closing sequence is written by the terminate callback before the state goes: a line end still due
// is not written, and a failed write there is returned.
TEST(EscapeTextExport, TerminateWritesBeforeReleasing)
{
    FilterRun run = export_esc("TK_TEXT \"a\"\nTK_HARD_RETURN\n");
    ASSERT_EQ(run.status, ST_OK);
    EXPECT_EQ(run.text, START + LAYOUT + "a" + END);
    EXPECT_TRUE(clean(run));
    // Fails an early, a middle and a later write in turn; each run must report failure and still
    // pass the same clean check as a successful one.
    for (uint32_t fail : {1u, 3u, 10u}) {
        FaultPlan faults;
        faults.fail_write = fail;
        FilterRun failed = export_esc("TK_TEXT \"abc\"\n", faults);
        EXPECT_FALSE(conversion_succeeded(failed.status)) << fail;
        EXPECT_TRUE(clean(failed)) << fail;
    }
    // The last write of the document is the closing sequence's.
    FilterRun probe = export_esc("TK_TEXT \"abc\"\n");
    FaultPlan last;
    // The number of the last write is taken from a run without faults, so it follows changes in
    // how the writer groups its output. This needs both runs to use the same script.
    last.fail_write = probe.result.writes;
    FilterRun failed = export_esc("TK_TEXT \"abc\"\n", last);
    EXPECT_FALSE(conversion_succeeded(failed.status)) << probe.result.writes;
    FaultPlan no_memory;
    no_memory.fail_allocation = 2;
    EXPECT_FALSE(conversion_succeeded(export_esc("TK_TEXT \"a\"\n", no_memory).status));
}

// What the writer makes of real documents is well-formed too.
TEST(EscapeTextGrammar, WordPerfectDocumentsWriteWellFormedText)
{
    for (const std::string& in : wp5_samples()) {
        FilterRun run = run_file("wordperfect5_import", in, "escape_text_export", "sample.esc");
        ASSERT_EQ(run.status, ST_OK) << in;
        EXPECT_TRUE(clean(run)) << in;
        EXPECT_EQ(ecma48_fault(run.text), "") << in;
        // START and END are five bytes each, which is the 5 in both substr calls; a longer
        // sequence would have to change them too.
        EXPECT_EQ(run.text.substr(0, 5), START);
        EXPECT_EQ(run.text.substr(run.text.size() - 5), END);
    }
}

}  // namespace
