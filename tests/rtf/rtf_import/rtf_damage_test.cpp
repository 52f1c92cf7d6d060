// rtf_damage_test.cpp - truncated, corrupted and oversized RTF: every conversion ends with a status
// or a partial document, within bounded time, with every block released.
#include <gtest/gtest.h>

#include <random>

#include "rtf_test_util.h"

namespace {

// Runs rtf_import on damaged RTF and checks the returned status and the counts of blocks not
// released. The early tests build a bad text in memory, by cutting or garbling sample files or
// from a table of short cases, and pass it through this helper. The two fault tests instead write
// a file and set a failing write or allocation on a ConversionRequest, which they give to
// run_conversion. The last test checks the order of tokens put when a document holds headers but
// no body text.
RtfRun traced(const std::string& rtf)
{
    RtfOptions o;
    o.flags_set = true;
    // An export side that does not take pictures has them left out, so damaged \pict data would be
    // tested less without these flags.
    o.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    return rtf_trace(rtf, o);
}

// Paths are relative to XLAT_SOURCE_DIR. A sample needs a closing brace well past byte 20, or the
// truncation loop has nothing to cut.
const char* const kSamples[] = {"tests/corpus/rtf/testRTF.rtf", "tests/rtf/rtf_import/data/pandoc_sample.rtf",
                                "tests/rtf/rtf_import/data/latex2rtf_sample.rtf", "tests/rtf/rtf_import/data/libreoffice_sample.rtf"};

// A document cut inside its groups ends there as writers that leave out the last braces mean it
// (status 0); a cut inside a hexadecimal pair or just after a backslash is damage (36).
TEST(RtfDamage, TruncatedSamplesEndAsDocumentsOrAsDamage)
{
    for (const char* s : kSamples) {
        std::string full = read_file(std::string(XLAT_SOURCE_DIR) + "/" + s);
        // Cuts stop short of the last closing brace, so each one leaves at least that brace out.
        size_t end = full.rfind('}');
        ASSERT_NE(end, std::string::npos);
        // Keeps the work to about 200 conversions a sample: 10000 bytes give a step of 51 and 196
        // cuts. The added 1 keeps the step above zero for a sample under 200 bytes.
        size_t step = full.size() / 200 + 1;
        // Starting at 20 also keeps cut.back() and cut.size() - 5 below within the string.
        for (size_t n = 20; n < end; n += step) {
            std::string cut = full.substr(0, n);
            RtfRun r = traced(cut);
            // Counts the backslashes that end the cut. An even number are escaped backslashes,
            // each complete; an odd number leaves the last one waiting for its character.
            size_t slashes = 0;
            while (slashes < cut.size() && cut[cut.size() - 1 - slashes] == '\\') slashes++;
            // True when the cut ends in \' or in \' and one digit. After a whole pair such as \'e9
            // the \' lies four bytes from the end, so neither compare finds it.
            bool in_pair = cut.size() >= 2 && (cut.compare(cut.size() - 2, 2, "\\'") == 0 ||
                                               (cut.size() >= 3 && cut.compare(cut.size() - 3, 2, "\\'") == 0));
            // Only cuts whose outcome is certain demand one status. Elsewhere both are allowed,
            // since the cut may fall between two digits of picture data, which is damage, or in
            // plain text, which is not.
            if (slashes % 2 == 1 || in_pair)
                EXPECT_EQ(r.status, ST_BAD_FORMAT) << s << " cut at " << n;
            else if (cut.back() == '}' || cut.compare(cut.size() - 5, 5, "\\par ") == 0)
                EXPECT_EQ(r.status, ST_OK) << s << " cut at " << n;
            else
                EXPECT_TRUE(r.status == ST_OK || r.status == ST_BAD_FORMAT) << s << " cut at " << n;
            ASSERT_EQ(r.result.leaked_blocks, 0u) << s << " cut at " << n;
        }
    }
}

// The status is not checked, because a random edit may leave a valid document or a broken one.
// Only the block counts must hold.
TEST(RtfDamage, CorruptedSamplesNeverCrashOrLeak)
{
    // The fixed seed makes a failing round repeatable. One generator serves all samples in turn,
    // so adding, removing or reordering samples changes the edits of those after them.
    std::mt19937 rng(20240607);
    for (const char* s : kSamples) {
        std::string full = read_file(std::string(XLAT_SOURCE_DIR) + "/" + s);
        for (int round = 0; round < 30; round++) {
            std::string bad = full;
            int edits = 1 + (int)(rng() % 8);
            for (int e = 0; e < edits; e++) {
                size_t at = rng() % bad.size();
                static const char picks[] = "{}\\'0123456789abcdef -;\"*";
                // Half of the edits write any byte, zero included, and half a character that RTF
                // syntax uses, so that groups, control words and numbers are hit often. The - 1
                // leaves out the string's closing zero.
                bad[at] = (rng() & 1) ? (char)(rng() & 0xFF) : picks[rng() % (sizeof picks - 1)];
            }
            RtfRun r = traced(bad);
            EXPECT_EQ(r.result.leaked_blocks, 0u) << s << " round " << round;
            EXPECT_EQ(r.result.bad_releases, 0u) << s << " round " << round;
        }
    }
}

struct BadCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A std::string, as one case holds a zero byte.
    std::string rtf;
    uint16_t status;
};

// GoogleTest prints a parameter with this operator; it gives the name alone, since some inputs run
// to thousands of braces.
std::ostream& operator<<(std::ostream& os, const BadCase& c) { return os << c.name; }

class RtfBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(RtfBadInput, EndsWithItsStatus)
{
    RtfRun r = traced(GetParam().rtf);
    EXPECT_EQ(r.status, GetParam().status) << r.output;
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

// NestingPastTheCap opens 12002 groups, the document's own and 12001 more, and closes them all.
// ZeroByteEndsInput gives its length, 10, because a string built from the literal alone would stop
// at the zero; the ten bytes take in the b behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfBadInput,
    ::testing::Values(BadCase{"NotRtf", "hello", ST_BAD_FORMAT}, BadCase{"OtherFirstWord", "{\\rtx1 a}", ST_BAD_FORMAT},
                      BadCase{"EmptyInput", "", ST_BAD_FORMAT}, BadCase{"UpperCaseHeader", "{\\RTF1 a\\par}", ST_OK},
                      BadCase{"BareHeader", "{\\rtf a\\par}", ST_OK},
                      BadCase{"HexPairCutShort", "{\\rtf1\\pard a\\'4", ST_BAD_FORMAT},
                      BadCase{"HexPairAtBrace", "{\\rtf1\\pard a\\'4}", ST_OK},
                      // The end of the input inside groups ends the document; inside a word's
                      // backslash, a hexadecimal pair or \\bin data it is damage.
                      BadCase{"WordAtTheEnd", "{\\rtf1\\pard\\b", ST_OK},
                      BadCase{"BackslashAtTheEnd", "{\\rtf1\\pard a\\", ST_BAD_FORMAT},
                      BadCase{"BinDataCutShort", "{\\rtf1{\\pict\\bin10 abc", ST_BAD_FORMAT},
                      BadCase{"FontTableOpen", "{\\rtf1{\\fonttbl{\\f0\\froman Tim", ST_OK},
                      BadCase{"ColourTableOpen", "{\\rtf1{\\colortbl;\\red1", ST_OK},
                      BadCase{"ColourTableStrangeWord", "{\\rtf1{\\colortbl;\\ctint128\\red0\\green0\\blue0;}x}",
                              ST_OK},
                      BadCase{"SkippedGroupOpen", "{\\rtf1{\\*\\unknown {abc", ST_OK},
                      BadCase{"FieldInstructionOpen", "{\\rtf1{\\field{\\*\\fldinst MERGEFIELD Na", ST_OK},
                      BadCase{"SymbolOpen", "{\\rtf1{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Sym", ST_OK},
                      BadCase{"IncludeOpen", "{\\rtf1{\\field{\\*\\fldinst INCLUDE abc", ST_OK},
                      BadCase{"BookmarkOpen", "{\\rtf1{\\*\\bkmkstart abc", ST_OK},
                      BadCase{"PictureOpen", "{\\rtf1{\\pict\\wmetafile8 0102", ST_OK},
                      BadCase{"PictureCutInPair", "{\\rtf1{\\pict\\wmetafile8 010", ST_BAD_FORMAT},
                      BadCase{"PicturePairAtBrace", "{\\rtf1{\\pict\\wmetafile8 010}x}", ST_OK},
                      BadCase{"InfoItemOpen", "{\\rtf1{\\info{\\title abc", ST_OK},
                      BadCase{"InfoHexAtBrace", "{\\rtf1{\\info{\\title a\\'4}}x}", ST_OK},
                      BadCase{"IndexEntryOpen", "{\\rtf1{\\xe abc", ST_OK},
                      BadCase{"EmptyStyleEntries", "{\\rtf1{\\stylesheet{}{}{\\s0 Normal;}{\\s1}}\\pard\\s1 x\\par}", ST_OK},
                      BadCase{"StyleTwice", "{\\rtf1{\\stylesheet{\\s3 a;}{\\s3 b;}}x}", ST_OK},  // reported
                      BadCase{"DeepNestingOpen", "{\\rtf1" + std::string(10000, '{') + "x", ST_OK},
                      BadCase{"NestingPastTheCap", "{\\rtf1" + std::string(12001, '{') + "x" + std::string(12002, '}'),
                              ST_OK},  // the deepest group is passed over, and reported
                      BadCase{"DeepNestingClosed", "{\\rtf1" + std::string(10000, '{') + "x" + std::string(10001, '}'),
                              ST_OK},
                      BadCase{"StrayClosingBrace", "{\\rtf1 a}} junk {", ST_OK},
                      BadCase{"ZeroByteEndsInput", std::string("{\\rtf1 a\0b}", 10), ST_OK}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// Oversized counts and texts stay inside their buffers; divisions by a zero width are skipped.
TEST(RtfDamage, BoundedBuffers)
{
    std::string many_tabs, many_cells, long_name(400, 'n'), long_text(5000, 't'), hidden(600, 'h');
    for (int i = 1; i <= 45; i++) many_tabs += "\\tx" + std::to_string(i * 100);
    // The merge, border and shading words stand before each \cellx because they describe the cell
    // which that word ends.
    for (int i = 1; i <= 80; i++) many_cells += "\\clmgf\\clmrg\\clbrdrb\\brdrs\\clcbpat1\\cellx" + std::to_string(i * 100);
    // Some entries aim at arithmetic rather than length: a 3600 paper less two margins of 1800
    // leaves no text width, \fs0 gives a font size of zero, and the 30-digit \b and 11-digit \mo
    // values do not fit in 32 bits.
    const std::string inputs[] = {
        "{\\rtf1\\pard" + many_tabs + " x\\par}",
        "{\\rtf1\\trowd" + many_cells + "\\pard\\intbl a\\cell b\\cell\\row\\pard z\\par}",
        "{\\rtf1{\\fonttbl{\\f0\\fswiss " + long_name + ";}}\\pard x\\par}",
        "{\\rtf1{\\stylesheet{\\s1 " + long_name + ";}}\\pard\\s1 x\\par}",
        "{\\rtf1{\\stylesheet{\\s300 big;}}\\pard\\s300 x\\par}",
        "{\\rtf1{" + long_text + "}\\pard x\\par}",
        "{\\rtf1\\pard{\\v " + hidden + "}\\par}",
        "{\\rtf1\\sectd\\cols30\\pard x\\par}",
        "{\\rtf1\\paperw3600\\margl1800\\margr1800\\hyphhotz360\\pard x\\par}",
        "{\\rtf1\\pard\\fs0\\expnd4 x\\par}",
        "{\\rtf1\\pard\\b123456789012345678901234567890 x\\par}",
        "{\\rtf1{\\info{\\title " + long_text + "}{\\creatim\\yr1111111111\\mo22222222222\\dy333333333}}x}",
        "{\\rtf1\\pard{\\*\\bkmkstart " + long_text + "}x\\par}",
        "{\\rtf1\\pard{\\field{\\*\\fldinst INCLUDE " + long_text + "}}\\par}",
        "{\\rtf1\\pard{\\field{\\*\\fldinst DDE a b c " + long_text + "}}\\par}",
        "{\\rtf1\\pard{\\field{\\*\\fldinst IMPORT " + long_text + "}}\\par}",
        "{\\rtf1\\pard{\\xe " + long_text + "\\:" + long_text + "}\\par}",
        "{\\rtf1\\pard" + [] {
            std::string s;
            for (int i = 0; i < 40; i++) s += "{\\tc\\tcf" + std::to_string(i) + " t}";
            return s;
        }() + "\\par}",
    };
    for (const std::string& in : inputs) {
        RtfRun r = traced(in);
        // Oversized input must still convert, not be refused. The messages are shortened because
        // some inputs hold thousands of characters.
        EXPECT_EQ(r.status, ST_OK) << in.substr(0, 80) << "\n" << r.output.substr(0, 2000);
        EXPECT_EQ(r.result.leaked_blocks, 0u) << in.substr(0, 80);
    }
}

// A failed write on the export side comes back as the conversion's status.
TEST(RtfDamage, FailedPutEndsTheConversion)
{
    std::string dir = scratch_dir("rtf-fault");
    write_file(dir + "/in.rtf", "{\\rtf1\\pard " + std::string(6000, 'a') + "\\par}");
    ConversionRequest rq = test_request("rtf_import", "token_trace", dir + "/in.rtf", dir + "/out.txt");
    rq.faults.fail_write = 1;
    ConversionResult r = run_conversion(rq);
    EXPECT_NE(status_low(r.status), ST_OK);
    // A convert callback returns this code when it reaches the end normally, so getting it here
    // would mean the failed write had been taken for the end of the document.
    EXPECT_NE(status_low(r.status), ST_END_OF_INPUT);
    EXPECT_EQ(r.leaked_blocks, 0u);
}

// Every allocation of a conversion failing in turn: the status comes back, nothing is left allocated.
TEST(RtfDamage, FailedAllocationsReleaseEverything)
{
    std::string dir = scratch_dir("rtf-alloc");
    // Fonts, a style, a header, a footer, nested groups and a picture stand in one short document,
    // so the failures below strike in varied places while the number of runs stays small.
    write_file(dir + "/in.rtf",
               "{\\rtf1{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Arial;}}{\\stylesheet{\\s1\\b heading 1;}}"
               "{\\header Head \\chpgn\\par}{\\footerf Foot\\par}\\pard\\s1 {{{x}}}\\par"
               "{\\pict\\wmetafile8 0102}\\par}");
    ConversionRequest base = test_request("rtf_import", "token_trace", dir + "/in.rtf", dir + "/out.txt");
    base.export_flags_set = true;
    base.export_flags = DRV_PICTURES | DRV_STYLES;
    // A run without faults comes first: it shows that the document converts, and its allocation
    // count sets the end of the loop below.
    ConversionResult whole = run_conversion(base);
    ASSERT_EQ(status_low(whole.status), ST_OK) << whole.message;
    // Without this check a count of zero would let the loop pass without testing anything.
    ASSERT_GT(whole.allocations, 5u);
    for (uint32_t n = 1; n <= whole.allocations; n++) {
        ConversionRequest rq = base;
        // Each run starts from a fresh copy of the request and fails one allocation, counted from
        // 1. Up to that point it repeats the whole run, so the failure is reached and must show in
        // the status.
        rq.faults.fail_allocation = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_NE(status_low(r.status), ST_OK) << "allocation " << n;
        EXPECT_EQ(r.leaked_blocks, 0u) << "allocation " << n;
        EXPECT_EQ(r.bad_releases, 0u) << "allocation " << n;
    }
}

// Header lists that no later text replays are put by the terminate callback.
TEST(RtfDamage, WaitingHeadersArePutAtTheEnd)
{
    // No body text follows the two groups, so nothing before the end of the input causes them to
    // be put.
    RtfRun r = traced("{\\rtf1{\\header Head\\par}{\\footerf Foot\\par}}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    // The footer is expected before the header although the input has them the other way round,
    // and each text must stand between the tokens of its own list.
    EXPECT_TRUE(lines_in_order(r.lines,
                               {"TK_HF_FOOTER_A occurrence=2", "TK_TEXT \"Foot\"", "TK_HF_FOOTER_A",
                                "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Head\"", "TK_HF_HEADER_A"},
                               &missing))
        << missing << "\n" << r.output;
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

}  // namespace
