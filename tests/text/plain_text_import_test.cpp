// plain_text_import_test.cpp - text files through plain_text_import and back out as text: line ends,
// tabs, page breaks, the end of the text, word-wrapped lines, long lines and double-byte code pages.
#include <algorithm>

#include "text_test_helpers.h"

using namespace std::string_literals;

namespace {

struct LineCase {
    const char* name;
    std::string input;
    uint16_t import_format;
    uint16_t export_format;
    std::string expected;
};

// The token stream as the engine's trace command prints it.
std::string trace(const std::string& dir, const std::string& from, const std::string& input,
                  const std::string& options = "")
{
    write_file(dir + "/trace-input.bin", input);
    std::string out = dir + "/trace.txt";
    std::string command = std::string("XLAT_FILTER_PATH='") + XLAT_TEST_FILTER_DIR + "' '" + XLAT_TEST_BIN_DIR +
                          "/xlat' trace --from " + from + " " + options + " '" + dir + "/trace-input.bin' > '" + out + "'";
    // A NUL or Ctrl-Z ends the text: what follows it is reported (exit 3).
    bool cut = input.find('\0') != std::string::npos || input.find('\x1A') != std::string::npos;
    int rc = run_command(command);
    EXPECT_TRUE(rc == 0 || (cut && rc == 3)) << rc << ": " << command;
    return read_file(out);
}

struct TraceCase {
    const char* name;
    const char* from;
    std::string input;
    const char* options;
    std::string expected;
};

TEST(PlainTextImport, TokensOfTheInput)
{
    std::string dir = scratch_dir("pti-trace");
    const std::string justify = "TK_PAGEFMT_JUSTIFY\n";
    const TraceCase cases[] = {
        {"tab at column 3", "plain_text_import", "abc\tx", "",
         justify + "TK_TEXT \"abc\"\nTK_TAB len=1 current=960 target=960\nTK_TEXT \"x\"\n"},
        {"fragment: no justification, Ctrl-Z is a character", "plain_text_import", "a\x1a", "--fragment",
         "TK_TEXT \"a\"\nTK_EXT_CHAR number=26\n"},
        {"delimited record", "plain_text_import:163", "a,b\r\n", "",
         "TK_TEXT \"a\"\nTK_MERGE_END_FIELD\nTK_HARD_RETURN\nTK_TEXT \"b\"\nTK_MERGE_END_FIELD\nTK_HARD_RETURN\n"
         "TK_MERGE_END_RECORD\nTK_HARD_PAGE\n"},
        {"quoted comma, doubled quote", "plain_text_import:163", "\"x,\"\"y\"\"\"\r\n", "",
         "TK_TEXT \"x,\\\"y\\\"\"\nTK_MERGE_END_FIELD\nTK_HARD_RETURN\nTK_MERGE_END_RECORD\nTK_HARD_PAGE\n"},
        {"last record without a record delimiter", "plain_text_import:163", "a", "",
         "TK_TEXT \"a\"\nTK_MERGE_END_FIELD\nTK_HARD_RETURN\nTK_MERGE_END_RECORD\nTK_HARD_PAGE\n"},
        // Every byte 0x20..0x7E stays in the text run, '-' too.
        {"hyphen inside a word", "plain_text_import", "well-known", "", justify + "TK_TEXT \"well-known\"\n"},
        {"hyphens at the ends and doubled", "plain_text_import", "-a--", "", justify + "TK_TEXT \"-a--\"\n"},
        {"hyphen in a delimited field", "plain_text_import:163", "x-y", "",
         "TK_TEXT \"x-y\"\nTK_MERGE_END_FIELD\nTK_HARD_RETURN\nTK_MERGE_END_RECORD\nTK_HARD_PAGE\n"},
    };
    for (const TraceCase& c : cases) EXPECT_EQ(trace(dir, c.from, c.input, c.options), c.expected) << c.name;
}

TEST(PlainTextImport, TextRunsHoldAtMost2048Bytes)
{
    std::string dir = scratch_dir("pti-runs");
    std::string lines = trace(dir, "plain_text_import", std::string(2049, 'r'));
    EXPECT_EQ(lines, "TK_PAGEFMT_JUSTIFY\nTK_TEXT \"" + std::string(2048, 'r') + "\"\nTK_TEXT \"r\"\n");
}

// A run of printable bytes is taken eight at a time: every other byte, at every place within and
// after such a group, must end the run just as it does where it comes first.
TEST(PlainTextImport, PrintableRunsEndAtTheFirstOtherByte)
{
    std::string dir = scratch_dir("pti-run-ends");
    const std::string justify = "TK_PAGEFMT_JUSTIFY\n";
    for (int b : {0x00, 0x01, 0x1F, 0x7F, 0x80, 0xA0, 0xFF}) {
        std::string alone = trace(dir, "plain_text_import", std::string(1, (char)b) + "zzzzzzzzzzzzzzzzzzzz");
        ASSERT_EQ(alone.compare(0, justify.size(), justify), 0) << b;
        for (size_t k = 1; k <= 17; ++k) {
            std::string before(k, 'a');
            for (size_t i = 0; i < k; ++i) before[i] = (char)(0x20 + (i * 13 + (size_t)b) % 0x5F);
            std::string got = trace(dir, "plain_text_import", before + std::string(1, (char)b) + "zzzzzzzzzzzzzzzzzzzz");
            std::string quoted;
            for (char ch : before) {
                if (ch == '"' || ch == '\\') quoted += '\\';
                quoted += ch;
            }
            EXPECT_EQ(got, justify + "TK_TEXT \"" + quoted + "\"\n" + alone.substr(justify.size()))
                << "byte " << b << " after " << k << " printable bytes";
        }
    }
    // Printable bytes only: one run, the ends of the range included.
    std::string all;
    for (int b = 0x20; b <= 0x7E; ++b) all += (char)b;
    std::string got = trace(dir, "plain_text_import", all + all);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << got;
}

TEST(PlainTextImport, LineStructureIsKept)
{
    std::string dir = scratch_dir("pti-lines");
    const LineCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", FMT_TEXT, FMT_TEXT, "one\r\ntwo\r\n"},
        {"LF", "one\ntwo\n", FMT_TEXT, FMT_TEXT, "one\r\ntwo\r\n"},
        {"CR", "one\rtwo\r", FMT_TEXT, FMT_TEXT, "one\r\ntwo\r\n"},
        {"VT", "one\vtwo", FMT_TEXT, FMT_TEXT, "one\r\ntwo"},
        {"CR LF LF is two line ends", "a\r\n\nb\r\n", FMT_TEXT, FMT_TEXT, "a\r\n\r\nb\r\n"},
        {"CR as the last byte", "a\r", FMT_TEXT, FMT_TEXT, "a\r\n"},
        {"tab to the next stop", "abc\tx\nabcde\ty\n", FMT_TEXT, FMT_TEXT, "abc  x\r\nabcde     y\r\n"},
        {"form feed", "page one\fpage two\n", FMT_TEXT, FMT_TEXT, "page one\fpage two\r\n"},
        {"last line without a line end", "first\nlast words", FMT_TEXT, FMT_TEXT, "first\r\nlast words"},
        {"NUL ends the text", "kept\0dropped\n"s, FMT_TEXT, FMT_TEXT, "kept"},
        {"Ctrl-Z ends the text", "kept\n\x1a" "dropped", FMT_TEXT, FMT_TEXT, "kept\r\n"},
        {"unformatted keeps tabs", "a\tb\r\nc\fd", FMT_TEXT, FMT_TEXT_UNFORMATTED, "a\tb\r\nc\fd"},
        {"165 reads as plain text", "a\tb\n", FMT_TEXT_UNFORMATTED, FMT_TEXT_UNFORMATTED, "a\tb\r\n"},
        {"empty file", "", FMT_TEXT, FMT_TEXT, ""},
        {"CR at the end of a 512-byte block", std::string(511, 'a') + "\rb", FMT_TEXT, FMT_TEXT,
         std::string(511, 'a') + "\r\nb"},
        {"CR LF across a block boundary", std::string(511, 'a') + "\r\nb", FMT_TEXT, FMT_TEXT,
         std::string(511, 'a') + "\r\nb"},
    };
    for (const LineCase& c : cases) {
        TextRun run = text_to_text(dir, c.import_format, c.export_format, c.input);
        EXPECT_EQ(run.result.status, ST_OK) << c.name;
        EXPECT_EQ(run.output, c.expected) << c.name;
    }
}

// Format 166 with lines 65 columns wide: a line end after 55 or more characters is soft, and the
// unformatted writer turns a soft line end into a space.
TEST(PlainTextImport, WrappedLinesNearTheMarginAreSoft)
{
    std::string dir = scratch_dir("pti-wrapped");
    std::string long_line(55, 'w'), short_line(54, 's');
    std::string input = long_line + "\n" + "next\n" + short_line + "\n" + "end\n";
    TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT_WRAPPED, "plain_text_export", FMT_TEXT_UNFORMATTED,
                                input, [](ConversionRequest& rq) { rq.line_width = 7800; });
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, long_line + " next\r\n" + short_line + "\r\nend\r\n");
}

TEST(PlainTextImport, FragmentKeepsCtrlZAsACharacter)
{
    std::string dir = scratch_dir("pti-fragment");
    TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, "a\x1a" "b",
                                [](ConversionRequest& rq) { rq.fragment = true; });
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, "a b");  // the writer turns a Ctrl-Z character into a space
}

// A tab after a very long line used to search the tab stops with 16-bit positions that wrapped and
// never reached the column; now the search ends and the tab comes after the text.
TEST(PlainTextImport, LongLineFollowedByTabFinishes)
{
    std::string dir = scratch_dir("pti-long-tab");
    for (size_t length : {5000u, 70000u}) {
        std::string line(length, 'x');
        TextRun run = text_to_text(dir, FMT_TEXT, FMT_TEXT, line + "\ty\nshort\tz\n");
        ASSERT_EQ(run.result.status, ST_OK) << length;
        EXPECT_EQ(run.output, line + " y\r\nshort     z\r\n") << length;
    }
}

TEST(PlainTextImport, ShiftJisRoundTripsByteForByte)
{
    std::string dir = scratch_dir("pti-sjis");
    write_file(dir + "/utf8.txt", "日本語のテキスト\r\nカタカナ ｶﾀｶﾅ and ASCII\r\n表示\r\n");
    ASSERT_EQ(run_command("iconv -f UTF-8 -t CP932 '" + dir + "/utf8.txt' > '" + dir + "/sjis.txt'"), 0);
    std::string sjis = read_file(dir + "/sjis.txt");
    ASSERT_GT(sjis.size(), 20u);
    TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, sjis,
                                [](ConversionRequest& rq) { rq.in_code_page = rq.out_code_page = 932; });
    ASSERT_EQ(run.result.status, ST_OK);
    EXPECT_EQ(run.output, sjis);
}

// Text iconv writes in each double-byte page the engine holds reads as its characters: written back
// in the same page it is the same bytes.
TEST(PlainTextImport, DoubleBytePagesRoundTripByteForByte)
{
    std::string dir = scratch_dir("pti-dbcs");
    const struct {
        int page;
        const char* iconv_name;
        const char* text;
    } pages[] = {
        {936, "GBK", "这是简体中文的测试文本。\r\n第二行 and ASCII\r\n"},
        {949, "CP949", "이것은 한국어 시험 문장입니다.\r\n둘째 줄 and ASCII\r\n"},
        {950, "BIG5", "這是繁體中文的測試文本。\r\n第二行 and ASCII\r\n"},
    };
    for (const auto& p : pages) {
        write_file(dir + "/utf8.txt", p.text);
        ASSERT_EQ(run_command(std::string("iconv -f UTF-8 -t ") + p.iconv_name + " '" + dir + "/utf8.txt' > '" + dir +
                              "/in.txt'"), 0) << p.page;
        std::string in = read_file(dir + "/in.txt");
        int page = p.page;
        TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, in,
                                    [page](ConversionRequest& rq) { rq.in_code_page = rq.out_code_page = page; });
        ASSERT_EQ(run.result.status, ST_OK) << p.page;
        EXPECT_EQ(run.output, in) << p.page;
    }
}

// Text that opens with a byte-order mark (as Notepad writes it) reads as its characters: UTF-8 and
// both UTF-16 orders, a cut last unit and a lone surrogate included; without the mark bytes stay bytes.
TEST(PlainTextImport, ByteOrderMarkedUnicodeText)
{
    std::string dir = scratch_dir("pti-unicode");
    const std::string text = "Gr\u00fc\u00dfe \u2013 \u201cquoted\u201d caf\u00e9, well-known\r\nline\r\n";
    const std::string want = "Gr\xfc\xdf" "e \x96 \x93quoted\x94 caf\xe9, well-known\r\nline\r\n";
    const struct {
        const char* name;
        const char* iconv_name;
        std::string mark, tail;
    } forms[] = {
        {"UTF-8", "UTF-8", "\xEF\xBB\xBF", ""},
        {"UTF-16LE", "UTF-16LE", "\xFF\xFE", "x"},
        {"UTF-16BE", "UTF-16BE", "\xFE\xFF", std::string("\xD8\x01", 2)},
    };
    for (const auto& f : forms) {
        write_file(dir + "/utf8.txt", text);
        ASSERT_EQ(run_command(std::string("iconv -f UTF-8 -t ") + f.iconv_name + " '" + dir + "/utf8.txt' > '" + dir +
                              "/in.txt'"), 0) << f.name;
        std::string in = f.mark + read_file(dir + "/in.txt") + f.tail;
        TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, in,
                                    [](ConversionRequest& rq) { rq.in_code_page = 850; rq.out_code_page = 1252; });
        ASSERT_EQ(run.result.status, ST_OK) << f.name;
        EXPECT_EQ(run.output, want) << f.name;
    }
    TextRun plain = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, "\xEF\xBBx",
                                  [](ConversionRequest& rq) { rq.in_code_page = rq.out_code_page = 1252; });
    EXPECT_EQ(plain.output, "\xEF\xBBx");
}

// Byte-order-marked text is read through the Unicode page: Greek, Cyrillic and Japanese reach the
// stream, and RTF (which writes \\u) keeps them; a text page that lacks them says how many it replaced.
TEST(PlainTextImport, ByteOrderMarkedTextKeepsEveryScript)
{
    std::string dir = scratch_dir("pti-unicode-scripts");
    const std::string text = "Gr\u00fc\u00dfe \u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u0438\u0440 \u65e5\u672c end\r\n";
    const struct {
        const char* name;
        const char* iconv_name;
        std::string mark;
    } forms[] = {{"UTF-8", "UTF-8", "\xEF\xBB\xBF"}, {"UTF-16LE", "UTF-16LE", "\xFF\xFE"}, {"UTF-16BE", "UTF-16BE", "\xFE\xFF"}};
    for (const auto& f : forms) {
        write_file(dir + "/utf8.txt", text);
        ASSERT_EQ(run_command(std::string("iconv -f UTF-8 -t ") + f.iconv_name + " '" + dir + "/utf8.txt' > '" + dir +
                              "/in.txt'"), 0);
        std::string in = f.mark + read_file(dir + "/in.txt");
        TextRun rtf = convert_bytes(dir, "plain_text_import", FMT_TEXT, "rtf_export", 0, in);
        ASSERT_EQ(rtf.result.status, ST_OK) << f.name;
        EXPECT_TRUE(rtf.result.losses.empty()) << f.name << ": " << rtf.result.losses[0].what;
        for (const char* u : {"\\u913", "\\u952", "\\u1052", "\\u1080", "\\u26085", "\\u26412"})
            EXPECT_NE(rtf.output.find(u), std::string::npos) << f.name << " " << u << "\n" << rtf.output;
        TextRun txt = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, in);
        ASSERT_EQ(txt.result.status, ST_OK) << f.name;
        EXPECT_EQ(txt.output.substr(0, 6), "Gr\xfc\xdf" "e ") << f.name;
        ASSERT_EQ(txt.result.losses.size(), 1u) << f.name;
        EXPECT_EQ(txt.result.losses[0].kind, ST_CHARS_REPLACED);
        EXPECT_EQ(txt.result.losses[0].count, 10u) << f.name;  // 5 Greek, 3 Cyrillic, 2 Japanese
    }
}

// A lead byte as the last byte of the input stands alone; the conversion still ends normally.
TEST(PlainTextImport, LeadByteAtTheEndOfTheInput)
{
    std::string dir = scratch_dir("pti-lead-end");
    for (int page : {932, 934, 936, 938, 949, 950}) {
        TextRun run = convert_bytes(dir, "plain_text_import", FMT_TEXT, "plain_text_export", FMT_TEXT, "ab\x81",
                                    [page](ConversionRequest& rq) { rq.in_code_page = rq.out_code_page = page; });
        EXPECT_EQ(run.result.status, ST_OK) << page;
        EXPECT_EQ(run.output.substr(0, 2), "ab") << page;
    }
}

}  // namespace
