// jis_wordstream_test.cpp - the JIS word-stream import end to end through the engine: fixtures of
// both header forms (made by make_jws.py from EUC-JP text) read into text that iconv decodes, and
// the format's edge cases as token traces.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "../japanese_test_util.h"
#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/japanese/jis_wordstream/data/";

struct JwsRun {
    uint16_t status;
    std::string output;
};

JwsRun convert(const std::string& file, uint16_t format, const std::string& to, int32_t out_cp = -1,
              int export_flags = -1)
{
    jp_test::Options o;
    o.import_format = format;
    o.out_code_page = out_cp;
    o.export_flags = export_flags;
    jp_test::Run r = jp_test::convert("jis_wordstream_import", to, k_data + file, o);
    return {r.status, r.output};
}

TEST(JisWordStream, BothHeaderFormsReadAsTheirText)
{
    for (auto f : {std::make_pair("sample647.jws", 647), std::make_pair("sample648.jws", 648)}) {
        SCOPED_TRACE(f.first);
        JwsRun text = convert(f.first, (uint16_t)f.second, "plain_text_export", 932);
        ASSERT_EQ(text.status, ST_OK);
        std::string dir = scratch_dir("jws-iconv");
        write_file(dir + "/t.txt", text.output);
        std::string utf8;
        ASSERT_EQ(run_command("iconv -f CP932 -t UTF-8 " + dir + "/t.txt", &utf8), 0);
        EXPECT_NE(utf8.find("日本語の文書です。"), std::string::npos) << utf8;
        EXPECT_NE(utf8.find("Bold and 下線。"), std::string::npos) << utf8;
        EXPECT_NE(utf8.find("ｶﾀｶﾅ and ABC"), std::string::npos) << utf8;

        // An attribute word follows the character it modifies; the attribute ends with it.
        std::string trace = convert(f.first, (uint16_t)f.second, "token_trace").output;
        EXPECT_NE(trace.find("TK_TEXT \"Bol\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"d\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"),
                  std::string::npos)
            << trace;
        EXPECT_NE(trace.find("TK_ATTR_ON attr=ATTR_UNDERLINE\nTK_EXT_CHAR"), std::string::npos);
    }
}

TEST(JisWordStream, EdgeCases)
{
    struct {
        const char* file;
        uint16_t status;
        std::vector<std::string> wanted;  // lines of the trace, in this order
    } cases[] = {
        {"empty647.jws", ST_OK, {"TK_DOC_START", "TK_PAGEFMT_PAGE_SIZE"}},
        // A text without its end word ends with the file, its last character kept; plain
        // characters that follow one another are one run.
        {"noend647.jws", ST_OK, {"TK_TEXT \"abc\"\n"}},
        // 0x0141 is A in superscript; 0x8001 a hard page; custom paper from the header, landscape.
        {"custom647.jws",
         ST_OK,
         {"TK_PAGEFMT_PAGE_SIZE len=73 height=14045 width=9930", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"A\"",
          "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_HARD_PAGE", "TK_TEXT \"x\""}},
        // A paper index outside the table and 0 characters a line fall back to A4 and the defaults.
        {"badpaper647.jws", ST_OK, {"paper_name=\"A4\"", "TK_TEXT \"y\""}},
        {"cut647.jws", ST_BAD_FORMAT, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        JwsRun r = convert(c.file, 647, "token_trace");
        ASSERT_EQ(r.status, c.status);
        size_t at = 0;
        for (const std::string& w : c.wanted) {
            size_t found = r.output.find(w, at);
            ASSERT_NE(found, std::string::npos) << "missing " << w << " in\n" << r.output;
            at = found + w.size();
        }
    }
    JwsRun landscape = convert("custom647.jws", 647, "token_trace");
    EXPECT_NE(landscape.output.find(" - \\xc0`,\\xc0\\xc0v5\\xc0\" landscape=1"), std::string::npos) << landscape.output;
}

}  // namespace

namespace {

// The words of the text stream the export wrote, from the header's text offset to the end word.
std::vector<uint16_t> text_words(const std::string& file)
{
    std::vector<uint16_t> w;
    if (file.size() < 72) return w;
    size_t at = (uint8_t)file[68] | (uint8_t)file[69] << 8;
    for (; at + 1 < file.size(); at += 2) w.push_back((uint16_t)((uint8_t)file[at] | (uint8_t)file[at + 1] << 8));
    return w;
}

std::string script_to(const std::string& script, uint16_t format)
{
    std::string dir = scratch_dir("jws-export");
    write_file(dir + "/in.txt", script);
    ConversionRequest rq = test_request("token_script", "jis_wordstream_export", dir + "/in.txt", dir + "/out.jws");
    rq.export_format = format;
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u);
    return read_file(dir + "/out.jws");
}

// A style word follows the character it styles: the style is defined on its first use, turned on
// before the character and off before the first character without it; a change of style turns the
// old one off first. Paragraph styles open in the text; in the settings region they are defined,
// holding what follows up to the region's end.
TEST(JisWordStream, StylesOnlyWhenTheExportTakesThem)
{
    std::string trace = convert("styles647.jws", 647, "token_trace", -1, DRV_STYLES).output;
    const char* wanted[] = {
        "TK_TEXT \"a\"", "TK_DOC_STYLE_DEF", "number=49", "TK_DOC_STYLE_PART2", "TK_DOC_STYLE_DEF",
        "TK_STYLE_ON", "number=49", "TK_STYLE_CODES_END", "TK_TEXT \"bc\"", "TK_STYLE_OFF",
        "number=49", "TK_STYLE_CODES_END", "TK_TEXT \"d\"", "TK_DOC_STYLE_DEF", "number=50", "TK_STYLE_ON",
        "number=50", "TK_STYLE_CODES_END", "TK_TEXT \"e\"", "TK_STYLE_OFF", "number=50", "TK_HARD_RETURN",
        "TK_STYLE_OPEN", "number=150", "TK_STYLE_CODES_END", "TK_TEXT \"Para\"", "TK_HARD_RETURN",
        "TK_DOC_STYLE_DEF", "number=151", "TK_TEXT \"x\"", "TK_DOC_STYLE_DEF", "TK_TEXT \"z\""};
    size_t at = 0;
    for (const char* w : wanted) {
        size_t found = trace.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing " << w << " after " << at << " in\n" << trace;
        at = found + 1;
    }

    std::string plain = convert("styles647.jws", 647, "token_trace", -1, 0).output;
    EXPECT_EQ(plain.find("STYLE"), std::string::npos) << plain;
    EXPECT_NE(plain.find("TK_TEXT \"abcde\""), std::string::npos) << plain;
}

TEST(JisWordStreamExport, TokensGiveTheirWords)
{
    struct {
        const char* what;
        uint16_t format;
        const char* script;
        std::vector<uint16_t> words;
    } cases[] = {
        {"bold A and B under 648", 648, "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"AB\"\nTK_ATTR_OFF attr=ATTR_BOLD\n",
         {0x0041, 0x9400, 0x0042, 0x9400, 0x8400}},
        {"an attribute off that is not on changes nothing", 647,
         "TK_ATTR_OFF attr=ATTR_BOLD\nTK_TEXT \"A\"\nTK_HARD_RETURN\n", {0x0041, 0x8000, 0x8400}},
        {"a header under 647", 647, "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"H\"\nTK_HF_HEADER_A\n",
         {0xB104, 0xC000, 0x0048, 0xB200, 0x8400}},
        {"superscript single-byte", 647, "TK_ATTR_ON attr=ATTR_SUPERSCRIPT\nTK_TEXT \"x\"\n", {0x0178, 0x8400}},
        {"a hard page", 647, "TK_HARD_PAGE\n", {0x8100, 0x8400}},
        {"a page number in a 647 footer carries its form word (the footer stands in the settings region)", 647,
         "TK_HF_FOOTER_A occurrence=1\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n", {0xB104, 0xC100, 0xB500, 0x0031, 0xB200, 0x8400}},
        {"a page number in a 648 footer needs none", 648, "TK_HF_FOOTER_A occurrence=1\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n",
         {0xB107, 0xFE02, 0x0000, 0x0000, 0xFE02, 0xB500, 0xB200, 0x8400}},
        {"table cells after text are tabs, rows and the table's end line ends", 647,
         "TK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"a\"\nTK_TABLE_CELL column=1\nTK_TEXT \"b\"\nTK_TABLE_ROW\nTK_TABLE_CELL\n"
         "TK_TEXT \"c\"\nTK_TABLE_OFF\nTK_TEXT \"d\"\n",
         {0x0061, 0x8200, 0x0062, 0x8000, 0x0063, 0x8000, 0x0064, 0x8400}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = script_to(c.script, c.format);
        ASSERT_EQ(out.size() >= (c.format == 647 ? 266u : 402u), true);
        EXPECT_EQ(text_words(out), c.words);
        // The header is the layout's template: its prefix and creator text.
        EXPECT_EQ(out.substr(7, 31), "Transcribulous Conversion (TVQ)");
        EXPECT_EQ((uint8_t)out[1], 0x4D);
    }
}

// A footer with a page number closes where it ends and the body after it is kept, as written now
// (the form word after 0xB500) and as files without that word have it (0xB500 straight before the
// region's end).
TEST(JisWordStream, APageNumberInAFooterLeavesTheBodyOutsideIt)
{
    std::string dir = scratch_dir("jws-footer-page");
    std::string written = script_to("TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"page \"\nTK_PAGE_NUMBER\nTK_HF_FOOTER_A\n"
                                    "TK_TEXT \"body text that must survive\"\nTK_HARD_RETURN\n",
                                    647);
    std::string bare = written;
    size_t form = bare.find(std::string("\x00\xB5\x31\x00", 4));
    ASSERT_NE(form, std::string::npos);
    bare.erase(form + 2, 2);
    for (const std::string& file : {written, bare}) {
        write_file(dir + "/in.jws", file);
        ConversionRequest rq = test_request("jis_wordstream_import", "token_trace", dir + "/in.jws", dir + "/out.trace");
        rq.import_format = 647;
        ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
        std::string trace = read_file(dir + "/out.trace");
        size_t open = trace.find("TK_HF_FOOTER_A len=8 occurrence=1"), number = trace.find("TK_PAGE_NUMBER"),
               close = trace.find("TK_HF_FOOTER_A len=8\n"), body = trace.find("TK_TEXT \"body text that must survive\"");
        ASSERT_NE(open, std::string::npos) << trace;
        EXPECT_LT(open, number) << trace;
        EXPECT_LT(number, close) << trace;
        EXPECT_LT(close, body) << trace;
        EXPECT_NE(body, std::string::npos) << trace;
        EXPECT_EQ(trace.find("TK_SET_PAGE_NUMBER"), std::string::npos) << trace;
    }
}

// The single-byte '-' reads back as a character of the text run, as every other single-byte
// character (before, it became the breakable-hyphen token).
TEST(JisWordStream, HyphenIsATextCharacter)
{
    std::string dir = scratch_dir("jws-hyphen");
    write_file(dir + "/in.jws", script_to("TK_TEXT \"e\"\nTK_HYPHEN\nTK_TEXT \"mail\"\n", 647));
    ConversionRequest rq = test_request("jis_wordstream_import", "token_trace", dir + "/in.jws", dir + "/out.trace");
    ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
    std::string trace = read_file(dir + "/out.trace");
    EXPECT_NE(trace.find("TK_TEXT \"e-mail\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("TK_HYPHEN"), std::string::npos) << trace;
}

TEST(JisWordStreamExport, RoundTripsKeepTextAndAttributes)
{
    std::string dir = scratch_dir("jws-roundtrip");
    for (uint16_t format : {647, 648}) {
        SCOPED_TRACE(format);
        std::string name = format == 647 ? "sample647.jws" : "sample648.jws";
        ConversionRequest rq = test_request("jis_wordstream_import", "jis_wordstream_export", k_data + name, dir + "/rt.jws");
        rq.import_format = rq.export_format = format;
        ASSERT_EQ(status_low(run_conversion(rq).status), ST_OK);
        ConversionRequest back = test_request("jis_wordstream_import", "token_trace", dir + "/rt.jws", dir + "/rt.trace");
        back.import_format = format;
        ASSERT_EQ(status_low(run_conversion(back).status), ST_OK);
        std::string before = convert(name, format, "token_trace").output, after = read_file(dir + "/rt.trace");
        // The text and its attributes come back as they were read from the original.
        auto body = [](const std::string& t) {
            std::string kept;
            size_t at = 0;
            while (at < t.size()) {
                size_t end = t.find('\n', at);
                std::string line = t.substr(at, end - at);
                if (line.rfind("TK_TEXT", 0) == 0 || line.rfind("TK_EXT_CHAR", 0) == 0 || line.rfind("TK_ATTR", 0) == 0 ||
                    line == "TK_HARD_RETURN")
                    kept += line + "\n";
                at = end == std::string::npos ? t.size() : end + 1;
            }
            return kept;
        };
        EXPECT_EQ(body(after), body(before));
    }

    // Text that iconv wrote in cp932 survives plain text -> word stream -> plain text.
    std::string text;
    ASSERT_EQ(run_command("printf '\\346\\227\\245\\346\\234\\254\\350\\252\\236 text \\357\\275\\266\\r\\n' | iconv -f UTF-8 -t CP932",
                          &text),
              0);
    write_file(dir + "/in.txt", text);
    ConversionRequest in = test_request("plain_text_import", "jis_wordstream_export", dir + "/in.txt", dir + "/p.jws");
    in.in_code_page = 932;
    in.export_format = 648;
    ASSERT_EQ(status_low(run_conversion(in).status), ST_OK);
    ConversionRequest out = test_request("jis_wordstream_import", "plain_text_export", dir + "/p.jws", dir + "/out.txt");
    out.import_format = 648;
    out.out_code_page = 932;
    ASSERT_EQ(status_low(run_conversion(out).status), ST_OK);
    EXPECT_EQ(read_file(dir + "/out.txt"), text);
}

}  // namespace

namespace {

// A write that fails anywhere in the text is the conversion's status, though later writes succeed.
TEST(JisWordStreamExport, AFailedWriteIsReported)
{
    std::string dir = scratch_dir("jws-fail");
    write_file(dir + "/in.txt", "TK_TEXT \"ABCDEFGH\"\nTK_HARD_RETURN\nTK_TEXT \"IJ\"\n");
    // The first write, one in the middle and the last of those a whole conversion makes.
    ConversionResult all = run_conversion(test_request("token_script", "jis_wordstream_export", dir + "/in.txt", dir + "/out.jws"));
    ASSERT_TRUE(conversion_succeeded(all.status));
    ASSERT_GT(all.writes, 2u);
    remove((dir + "/out.jws").c_str());
    for (uint32_t n : {1u, all.writes / 2, all.writes}) {
        ConversionRequest rq = test_request("token_script", "jis_wordstream_export", dir + "/in.txt", dir + "/out.jws");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << "write " << n;
        EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
        EXPECT_FALSE(file_exists(dir + "/out.jws"));
    }
}

}  // namespace

namespace {

// The writers of JIS text, each with the reader that reads its output back.
struct JisWriter {
    const char* exporter;
    int format;
    const char* importer;
};
const JisWriter k_jis_writers[] = {
    {"jis_wordstream_export", 647, "jis_wordstream_import"},
    {"jis_wordstream_export", 648, "jis_wordstream_import"},
    {"jwp_multifile_export", -1, "jwp_multifile_import"},
};

// The extended characters of a token trace, "set:number" each.
std::string ext_chars(const std::string& trace)
{
    std::string s;
    for (size_t at = trace.find("TK_EXT_CHAR"); at != std::string::npos; at = trace.find("TK_EXT_CHAR", at + 1)) {
        std::string line = trace.substr(at, trace.find('\n', at) - at);
        // A field of value 0 is not traced.
        size_t n = line.find("number="), set = line.find("set=");
        s += std::to_string(set == std::string::npos ? 0 : atoi(line.c_str() + set + 4)) + ":" +
             std::to_string(n == std::string::npos ? 0 : atoi(line.c_str() + n + 7)) + " ";
    }
    return s;
}

}  // namespace

// The Greek and Cyrillic letters that the JIS grid holds (rows 6 and 7) are written there and read
// back as the same neutral letters: the neutral Greek set has them among its accented letters, the
// Cyrillic set in the grid's order.
TEST(JisWordStreamExport, GreekAndCyrillicLettersComeBackAsThemselves)
{
    const int greek_capitals[24] = {0, 2, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 40, 42, 44, 46, 48, 50};
    std::string script = "TK_TEXT \"Before \"\n", want;
    auto add = [&](int set, int number) {
        script += "TK_EXT_CHAR number=" + std::to_string(number) + " set=" + std::to_string(set) + "\n";
        want += std::to_string(set) + ":" + std::to_string(number) + " ";
    };
    for (int c : greek_capitals) add(8, c), add(8, c + 1);
    for (int i = 0; i < 66; i++) add(10, i);
    script += "TK_TEXT \" after\"\nTK_HARD_RETURN\n";
    for (const JisWriter& w : k_jis_writers) {
        SCOPED_TRACE(std::string(w.exporter) + " " + std::to_string(w.format));
        jp_test::Options o;
        o.export_format = w.format;
        jp_test::Run out = jp_test::convert_script(script, w.exporter, o, "out.jtx");
        ASSERT_EQ(out.status, ST_OK);
        EXPECT_EQ(jp_test::losses_of(out), "");
        jp_test::Options back;
        back.import_format = w.format;
        back.scratch = "jp-back";
        EXPECT_EQ(ext_chars(jp_test::convert(w.importer, "token_trace", out.path, back).output), want);
    }
}

// An equation box has no place in these formats: its source stays in the text, and the box is
// reported as left out, once for each box.
TEST(JisWordStreamExport, EquationBoxesAreReportedWithTheirSourceKept)
{
    const std::string script = "TK_TEXT \"Before\"\nTK_HARD_RETURN\nTK_BOX_EQUATION number=1\nTK_TEXT \"x~=~1\"\n"
                               "TK_BOX_EQUATION\nTK_BOX_EQUATION number=2\nTK_TEXT \"y\"\nTK_BOX_EQUATION\nTK_TEXT \"After\"\n";
    for (const JisWriter& w : k_jis_writers) {
        SCOPED_TRACE(std::string(w.exporter) + " " + std::to_string(w.format));
        jp_test::Options o;
        o.export_format = w.format;
        jp_test::Run out = jp_test::convert_script(script, w.exporter, o, "out.jtx");
        ASSERT_EQ(out.status, ST_OK);
        EXPECT_EQ(jp_test::losses_of(out), "equation boxes (the format has none; their source is kept as text): 2\n");
        jp_test::Options back;
        back.import_format = w.format;
        back.scratch = "jp-back";
        std::string trace = jp_test::convert(w.importer, "token_trace", out.path, back).output;
        EXPECT_NE(trace.find("x~=~1"), std::string::npos) << trace;
        EXPECT_NE(trace.find("After"), std::string::npos) << trace;
    }
}

// An equation inside a text box leaves the text box open: its text stays in the box.
TEST(JisWordStreamExport, AnEquationInsideATextBoxLeavesTheBoxOpen)
{
    std::string file = script_to("TK_BOX_TEXT contents=0x10 width=2400 height=1200\nTK_TEXT \"a\"\nTK_BOX_EQUATION number=1\n"
                                 "TK_TEXT \"b\"\nTK_BOX_EQUATION\nTK_TEXT \"c\"\nTK_BOX_TEXT\nTK_TEXT \"d\"\n",
                                 647);
    std::vector<uint16_t> w = text_words(file);
    std::vector<uint16_t> from_a(std::find(w.begin(), w.end(), (uint16_t)'a'), w.end());
    std::vector<uint16_t> want = {'a', 'b', 'c', 0xB200, 'd'};
    ASSERT_GE(from_a.size(), want.size());
    EXPECT_EQ(std::vector<uint16_t>(from_a.begin(), from_a.begin() + 5), want);
}
