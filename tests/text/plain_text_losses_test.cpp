// plain_text_losses_test.cpp - what the plain-text filters do not carry is said: text after a NUL,
// regions the export does not write, characters a WordPerfect 5.1 wrapper cannot hold; UTF-16
// delimited data and long table cells keep every word.
#include "text_test_helpers.h"

using namespace std::string_literals;

namespace {

std::string losses_of(const ConversionResult& r)
{
    std::string s;
    for (const ConversionLoss& l : r.losses) s += l.what + ": " + std::to_string(l.count) + "\n";
    return s;
}

std::string utf16le(const std::string& ascii)
{
    std::string s = "\xFF\xFE";
    for (char c : ascii) s += c, s += '\0';
    return s;
}

}  // namespace

// Delimited data in UTF-16 keeps its records: the byte-order mark is taken and its quotes and
// delimiters are matched as in 8-bit data.
TEST(PlainTextLosses, Utf16DelimitedDataKeepsEveryRecord)
{
    std::string dir = scratch_dir("ptl-csv16");
    std::string in = utf16le("name,city\r\nAnna,K") + "\xF6\0"s + utf16le("ln\r\n\"a,b\",x\r\n").substr(2);
    TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT_DELIMITED, "plain_text_export", FMT_TEXT_DELIMITED, in,
                                [](ConversionRequest& rq) { rq.out_code_page = 1252; });
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "\"name\",\"city\"\r\n\"Anna\",\"K\xF6ln\"\r\n\"a,b\",\"x\"\r\n");
    EXPECT_TRUE(run.result.losses.empty()) << losses_of(run.result);
}

// A NUL or Ctrl-Z ends the text; the bytes after it are reported, a padding of such bytes is not,
// and UTF-16 without a byte-order mark is named.
TEST(PlainTextLosses, BytesAfterTheEndOfTheTextAreReported)
{
    std::string dir = scratch_dir("ptl-nul");
    const struct {
        const char* name;
        std::string input;
        std::string text;
        std::string loss;  // empty: none
    } cases[] = {
        {"NUL then text", "a\0b\r\n"s, "a", "bytes after a NUL byte, which ends the text: 3\n"},
        {"Ctrl-Z then text", "a\x1A" "bc"s, "a", "bytes after a Ctrl-Z, which ends the text: 2\n"},
        {"Ctrl-Z padding", "a\r\n\x1A\x1A\x1A\0"s, "a\r\n", ""},
        {"UTF-16 without a mark", "H\0i\0 \0y\0o\0u\0"s, "H",
         "bytes after the first zero byte: the input looks like UTF-16 without a byte-order mark: 10\n"},
    };
    for (const auto& c : cases) {
        TextRun run = text_to_text(dir, FMT_TEXT, FMT_TEXT, c.input);
        ASSERT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output, c.text) << c.name;
        EXPECT_EQ(losses_of(run.result), c.loss) << c.name;
    }
}

// Headers, notes, comments and boxes are not written into plain text, in any variant: each kind
// that held text is counted; one without text, or a style definition, is not a loss.
TEST(PlainTextLosses, RegionsTheExportDoesNotWriteAreCounted)
{
    std::string dir = scratch_dir("ptl-regions");
    const std::string rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\stylesheet{\\s1 Heading;}}{\\header Head text\\par}"
        "Body {\\super\\chftn{\\footnote\\chftn Note text}} text{\\*\\annotation Comment words} more.\\par}";
    for (uint16_t format : {FMT_TEXT, FMT_TEXT_COLUMNS, FMT_TEXT_DELIMITED, FMT_TEXT_WP51, FMT_TEXT_UNFORMATTED}) {
        TextRun run = convert_bytes(dir, "rtf_import", 0, "plain_text_export", format, rtf);
        ASSERT_EQ(run.result.status, ST_OK) << format;
        std::string l = losses_of(run.result);
        EXPECT_NE(l.find("headers and footers left out: 1"), std::string::npos) << format << l;
        EXPECT_NE(l.find("footnotes and endnotes left out: 1"), std::string::npos) << format << l;
        EXPECT_NE(l.find("comments left out: 1"), std::string::npos) << format << l;
    }
    TextRun whole = convert_bytes(dir, "rtf_import", 0, "plain_text_export", FMT_TEXT,
                                  "{\\rtf1\\ansi{\\stylesheet{\\s1 Heading;}}{\\header }Body.\\par}");
    ASSERT_EQ(whole.result.status, ST_OK);
    EXPECT_TRUE(whole.result.losses.empty()) << losses_of(whole.result);
}

// Characters of sets WordPerfect 5.1 does not have are blanks in the wrapped variant, and counted.
TEST(PlainTextLosses, Wp51WrapperCountsCharactersItCannotHold)
{
    std::string dir = scratch_dir("ptl-wp51");
    TextRun run = text_to_text(dir, FMT_TEXT, FMT_TEXT_WP51, "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC end\r\n");
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(losses_of(run.result), "characters WordPerfect 5.1 has no set for, written as blanks: 2\n");
    EXPECT_EQ(run.output.find("\xC0"), std::string::npos);
}

// A cell longer than the row grid holds goes on below it: every word is kept.
TEST(PlainTextLosses, ALongCellInColumnsKeepsEveryWord)
{
    std::string dir = scratch_dir("ptl-bigcell");
    std::string words;
    for (int i = 0; i < 800; ++i) words += "w" + std::to_string(1000 + i) + " ";
    std::string rtf = "{\\rtf1\\ansi\\trowd\\cellx1440\\cellx4320 " + words + "\\cell second cell\\cell\\row}";
    TextRun run = convert_bytes(dir, "rtf_import", 0, "plain_text_export", FMT_TEXT_COLUMNS, rtf);
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_TRUE(run.result.losses.empty()) << losses_of(run.result);
    for (int i = 0; i < 800; ++i) EXPECT_NE(run.output.find("w" + std::to_string(1000 + i)), std::string::npos) << i;
    EXPECT_NE(run.output.find("second cell"), std::string::npos);
}
