// jis_wordstream_test.cpp - the JIS word-stream import end to end through the engine: fixtures of
// both header forms (made by make_jws.py from EUC-JP text) read into text that iconv decodes, and
// the format's edge cases as token traces.
#include <gtest/gtest.h>
#include <stdio.h>

#include "test_support.h"

namespace {

const std::string k_data = XLAT_SOURCE_DIR "/tests/jis_wordstream/data/";

struct JwsRun {
    uint16_t status;
    std::string output;
};

JwsRun convert(const std::string& file, uint16_t format, const std::string& to, int32_t out_cp = -1)
{
    std::string dir = scratch_dir("jws");
    ConversionRequest rq = test_request("jis_wordstream_import", to, k_data + file, dir + "/out");
    rq.import_format = format;
    rq.out_code_page = out_cp;
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(r.leaked_blocks + r.bad_releases + r.streams_left, 0u) << file;
    JwsRun run{status_low(r.status), file_exists(dir + "/out") ? read_file(dir + "/out") : ""};
    remove((dir + "/out").c_str());
    return run;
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
        EXPECT_NE(trace.find("TK_TEXT \"l\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"d\"\nTK_ATTR_OFF attr=ATTR_BOLD\n"),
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
        // A text without its end word ends with the file, its last character kept.
        {"noend647.jws", ST_OK, {"TK_TEXT \"a\"", "TK_TEXT \"b\"", "TK_TEXT \"c\""}},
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
