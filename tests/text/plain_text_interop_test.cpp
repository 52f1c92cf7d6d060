// plain_text_interop_test.cpp - plain-text filter output read by independent programs: Python's csv
// module reads delimited data back, and wpd2text (libwpd) reads the WordPerfect 5.1 wrapper.
#include <stdlib.h>

#include "text_test_helpers.h"

namespace {

// The shell's own lookup decides: command -v exits with 0 when it finds the name. The name goes
// into the command line unquoted, so pass a plain word without spaces or shell characters.
bool tool_available(const std::string& command)
{
    return run_command("command -v " + command + " >/dev/null 2>&1") == 0;
}

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                                             \
    do {                                                                               \
        if (!tool_available(name)) {                                                   \
            if (getenv("CI")) FAIL() << name << " is not installed";                   \
            GTEST_SKIP() << name << " is not installed";                               \
        }                                                                              \
    } while (0)

// The rows put a comma, quotes, a line break, an empty field and a field of 5002 characters
// through the filters. The raw string leaves the backslashes for Python to interpret, and
// newline="" stops Python from translating the CR LF inside a field or at the end of a row.
const char* const k_make_csv = R"(
import csv, sys
rows = [
    ["name", "city", "note"],
    ["Okafor, Ada", "Lagos", 'said "yes" twice'],
    ["Lindqvist", "Zurich", "line one\r\nline two"],
    ["12", "", "3,4"],
    ["x" * 5000 + ",\"", "y", "z"],
]
with open(sys.argv[1], "w", newline="") as f:
    csv.writer(f).writerows(rows)
)";

// JSON puts all rows on one line with line breaks and quotes escaped, so two outputs match only if
// every row and field boundary matches.
const char* const k_read_csv = R"(
import csv, json, sys
with open(sys.argv[1], newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)";

// Parsed rows are compared, not bytes, so the exporter may quote a field differently from Python
// as long as csv.reader gets the same value back.
TEST(PlainTextInterop, CsvFieldsSurviveDelimitedRoundTrip)
{
    // FAIL and GTEST_SKIP return from the function they stand in, so the macro has to be used in
    // the test body itself, ahead of the first use of the tool.
    REQUIRE_TOOL("python3");
    std::string dir = scratch_dir("pt-csv");
    write_file(dir + "/make.py", k_make_csv);
    write_file(dir + "/read.py", k_read_csv);
    ASSERT_EQ(run_command("python3 '" + dir + "/make.py' '" + dir + "/source.csv'"), 0);
    std::string source = read_file(dir + "/source.csv");
    TextRun run = text_to_text(dir, FMT_TEXT_DELIMITED, FMT_TEXT_DELIMITED, source);
    ASSERT_EQ(run.result.status, ST_OK) << run.result.message;
    write_file(dir + "/result.csv", run.output);
    std::string expected, got;
    ASSERT_EQ(run_command("python3 '" + dir + "/read.py' '" + dir + "/source.csv'", &expected), 0);
    ASSERT_EQ(run_command("python3 '" + dir + "/read.py' '" + dir + "/result.csv'", &got), 0);
    EXPECT_EQ(got, expected);
    // Equal outputs would also come from two equally empty results, so this proves the source
    // really held the quoted field. json.dumps writes each inner quote as \", hence the
    // backslashes in the search text.
    EXPECT_NE(expected.find("said \\\"yes\\\" twice"), std::string::npos);
}

// Whitespace only sets a flag, and the space is written when the next word starts. " a \t b\n"
// gives "a b": the leading space is ignored because out is still empty, and the final newline's
// flag is never used.
std::string normalised_words(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
        }
    }
    return out;
}

TEST(PlainTextInterop, WordPerfectWrapperReadsWithLibwpd)
{
    REQUIRE_TOOL("wpd2text");
    std::string dir = scratch_dir("pt-wpd");
    std::string letter = read_file(std::string(XLAT_SOURCE_DIR) + "/samples/letter.txt");
    ASSERT_FALSE(letter.empty());
    TextRun run = text_to_text(dir, FMT_TEXT, FMT_TEXT_WP51, letter);
    ASSERT_EQ(run.result.status, ST_OK);
    write_file(dir + "/letter.wp", run.output);
    std::string text;
    ASSERT_EQ(run_command("wpd2text '" + dir + "/letter.wp' 2>&1", &text), 0) << text;
    std::string words = normalised_words(text);
    // These phrases are tied to the wording of samples/letter.txt, so change both together. Table
    // rows match with single spaces because normalising removes the column spacing.
    for (const char* expected : {"Dear Ms. Okafor,", "Thank you for your letter of 3 March.",
                                 "Region Units Revenue", "North 1,204 $18,060",
                                 "We will send the signed contract by courier next week.", "Accents travel too: café, naïve, Zürich.",
                                 "Jonas Lindqvist"})
        EXPECT_NE(words.find(expected), std::string::npos) << expected << "\nin: " << words;
}

// A text file's hyphens are ordinary ones: through RTF, unrtf (which drops only the non-breaking
// hyphen \\_) reads the hyphenated words whole, and the text comes back out with them.
TEST(PlainTextInterop, HyphenatedWordsSurviveRtfReadByUnrtf)
{
    REQUIRE_TOOL("unrtf");
    std::string dir = scratch_dir("pt-hyphen");
    const std::string text = "a well-known word, a long-term plan - and x--y\n";
    write_file(dir + "/in.txt", text);
    ConversionResult r = run_conversion(test_request("plain_text_import", "rtf_export", dir + "/in.txt", dir + "/doc.rtf"));
    ASSERT_EQ(r.status, ST_OK) << r.message;
    // The raw RTF is searched because unrtf would drop a non-breaking hyphen without a trace.
    EXPECT_EQ(read_file(dir + "/doc.rtf").find("\\_"), std::string::npos);
    std::string out;
    ASSERT_EQ(run_command("unrtf --text '" + dir + "/doc.rtf' 2>/dev/null", &out), 0);
    // Normalising lets the sentence match even if unrtf wraps it or adds space around it.
    EXPECT_NE(normalised_words(out).find("a well-known word, a long-term plan - and x--y"), std::string::npos) << out;
    TextRun back = text_to_text(dir, FMT_TEXT, FMT_TEXT, text);
    ASSERT_EQ(back.result.status, ST_OK);
    EXPECT_EQ(back.output, "a well-known word, a long-term plan - and x--y\r\n");
}

// A UTF-8 text with a byte-order mark, in Greek, Cyrillic and Japanese besides Latin, converts to
// RTF and LibreOffice shows every character of it.
TEST(PlainTextInterop, UnicodeTextReachesLibreOfficeThroughRtf)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("pt-unicode-lo");
    const std::string text = "Gr\u00fc\u00dfe \u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u0438\u0440 \u65e5\u672c\u8a9e end";
    TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "rtf_export", 0, "\xEF\xBB\xBF" + text + "\r\n");
    ASSERT_EQ(run.result.status, ST_OK) << run.result.message;
    EXPECT_TRUE(run.result.losses.empty());
    write_file(dir + "/unicode.rtf", run.output);
    // The private profile keeps this run apart from the user's own LibreOffice settings. dir must
    // be absolute, since --outdir is resolved after the cd. The exit status is not checked; the
    // converted text decides the result.
    run_command("cd '" + dir + "' && soffice -env:UserInstallation=file://" + dir +
                "/lo-profile --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir '" + dir + "/lo' unicode.rtf 2>&1");
    std::string got = read_file(dir + "/lo/unicode.txt");
    if (got.compare(0, 3, "\xEF\xBB\xBF") == 0) got = got.substr(3);
    EXPECT_NE(got.find(text), std::string::npos) << got;
}

}  // namespace
