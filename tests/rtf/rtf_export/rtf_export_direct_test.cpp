// rtf_export_direct_test.cpp - a body that passes the size from which it is written straight into
// the output: the head comes into its reserved area at the end, with the fonts and colours met after
// the switch, the rest of the area holds line ends only, and the document reads back as the copied
// form (the same bytes without those line ends) does. A failed write anywhere fails the conversion.
#include <string.h>

#include "rtf_export_test_util.h"

namespace {

const int k_paragraphs = 27000;  // about 4.5 MB of RTF out: past the switch at 4 MB

// An RTF made here: many paragraphs in two faces, a few words bold or red, then a face and a colour
// used only at the end.
std::string long_document()
{
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}"
                      "{\\f2\\fmodern Late Mono Face;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n";
    char line[300];
    for (int i = 0; i < k_paragraphs; ++i) {
        const char* word = i % 10 == 0 ? "{\\b bold}" : i % 10 == 5 ? "{\\cf1 red}" : "plain";
        snprintf(line, sizeof line,
                 "\\pard\\plain\\f%d\\fs24 Paragraph %06d of the long document, with a %s word in a sentence "
                 "that goes on for a while so that the text, not the tokens, makes up most of it.\\par\r\n",
                 i % 2, i, word);
        rtf += line;
    }
    rtf += "\\pard\\plain {\\f2 Late face} and {\\cf2 late colour}.\\par\r\n}";
    return rtf;
}

struct Converted {
    ConversionResult result;
    std::string dir, rtf;
};

Converted convert_long(const std::string& name, const FaultPlan& faults = FaultPlan())
{
    Converted c;
    c.dir = scratch_dir(name);
    write_file(c.dir + "/in.rtf", long_document());
    ConversionRequest rq = test_request("rtf_import", "rtf_export", c.dir + "/in.rtf", c.dir + "/out.rtf");
    rq.faults = faults;
    c.result = run_conversion(rq);
    c.rtf = file_exists(c.dir + "/out.rtf") ? read_file(c.dir + "/out.rtf") : std::string();
    return c;
}

std::string trace_of(const std::string& dir, const std::string& name, const std::string& rtf)
{
    write_file(dir + "/" + name + ".rtf", rtf);
    ConversionResult r =
        run_conversion(test_request("rtf_import", "token_trace", dir + "/" + name + ".rtf", dir + "/" + name + ".txt"));
    EXPECT_TRUE(conversion_succeeded(r.status)) << name << ": " << r.message;
    return read_file(dir + "/" + name + ".txt");
}

TEST(RtfExportDirect, LongBodyGetsItsHeadInPlaceAndReadsBackAsTheCopiedForm)
{
    Converted c = convert_long("rtfx_direct");
    ASSERT_EQ(status_low(c.result.status), ST_OK) << c.result.message;
    EXPECT_EQ(c.result.leaked_blocks + c.result.bad_releases + c.result.streams_left, 0u);
    const std::string& rtf = c.rtf;
    ASSERT_GT(rtf.size(), 4u << 20);
    std::string why;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;
    EXPECT_EQ(count_of(rtf, "Paragraph "), k_paragraphs);
    EXPECT_EQ(count_of(rtf, "Late face"), 1);

    // The head: the opening, the tables, then nothing but line ends up to the body's first word.
    const std::string opening = "{\\rtf1\\ansi \\deff0{\\fonttbl";
    ASSERT_EQ(rtf.compare(0, opening.size(), opening), 0) << rtf.substr(0, 200);
    size_t sheet = rtf.find("{\\stylesheet");
    ASSERT_NE(sheet, std::string::npos);
    size_t head_end = rtf.find("}\r\n}", sheet);
    ASSERT_NE(head_end, std::string::npos);
    head_end += 4;
    size_t body = rtf.find_first_not_of("\r\n", head_end);
    ASSERT_NE(body, std::string::npos);
    EXPECT_GT(body - head_end, 60000u);  // the reserve, less the tables
    EXPECT_EQ(rtf[body], '\\') << rtf.substr(body, 80);
    std::string head = rtf.substr(0, head_end);
    EXPECT_NE(head.find("Late Mono Face;}"), std::string::npos) << head;  // met after the switch
    EXPECT_NE(head.find("\\red0\\green0\\blue170;}"), std::string::npos) << head;
    EXPECT_EQ(rtf.find("\\fonttbl", head_end), std::string::npos);

    // Without the line ends the file is what a body kept aside gives: the head then the body.
    std::string copied = head + rtf.substr(body);
    EXPECT_EQ(trace_of(c.dir, "direct", rtf), trace_of(c.dir, "copied", copied));
}

// A failed write before the switch, in the body written in place, or in the head written at the
// end fails the conversion, which keeps no output and leaves nothing allocated or open.
TEST(RtfExportDirect, FailedWritesOnEitherPathAreReturned)
{
    Converted whole = convert_long("rtfx_direct_count");
    ASSERT_EQ(status_low(whole.result.status), ST_OK) << whole.result.message;
    uint32_t w = whole.result.writes;
    ASSERT_GT(w, 100u);
    // Before the switch, in the reserve, in the copy of the body so far, in the body written in place,
    // in the head.
    for (uint32_t at : {1u, w / 4, w * 11 / 20, w * 7 / 10, w - 300, w - 2, w}) {
        FaultPlan faults;
        faults.fail_write = at;
        Converted c = convert_long("rtfx_direct_fail", faults);
        EXPECT_EQ(status_low(c.result.status), ST_WRITE_FAILED) << "write " << at << " of " << w;
        EXPECT_TRUE(c.rtf.empty()) << "write " << at;
        EXPECT_EQ(c.result.leaked_blocks + c.result.bad_releases + c.result.streams_left, 0u) << "write " << at;
    }
}

}  // namespace
