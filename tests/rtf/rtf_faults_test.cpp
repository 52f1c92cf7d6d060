// rtf_faults_test.cpp - rtf_import on the inputs of faults a review found: text before the first
// \pard, information items the reader does not know, index entries, frames and their traces.
#include <gtest/gtest.h>

#include "rtf_test_util.h"

namespace {

const std::string kData = std::string(XLAT_SOURCE_DIR) + "/tests/rtf/data/faults/";

size_t count_lines_with(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// Text inside a group before any \pard is document text: LibreOffice and unrtf show it.
TEST(RtfFaults, TextInAGroupBeforeTheFirstPardIsPut)
{
    RtfRun r = rtf_trace("{\\rtf1\\ansi{\\b Hello world}}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Hello world\"", "TK_ATTR_OFF"},
                               &missing))
        << missing << "\n" << r.output;
}

// A first run of escaped characters is not cut where the pending buffer would be full.
TEST(RtfFaults, LongEscapedFirstRunIsKeptWhole)
{
    std::string chars;
    for (int i = 0; i < 500; ++i) chars += "\\'e9";
    for (const char* shape : {"{\\rtf1\\ansi{%s}}", "{\\rtf1\\ansi %s}", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}{\\i %s}\\par}"}) {
        std::string rtf = shape;
        rtf.replace(rtf.find("%s"), 2, chars);
        RtfRun r = rtf_trace(rtf);
        ASSERT_EQ(r.status, ST_OK) << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_EXT_CHAR"), 500u) << shape;
    }
}

// What the tables and the information group hold never reaches the body.
TEST(RtfFaults, InformationItemsTheReaderDoesNotKnowStayOutOfTheBody)
{
    for (const char* f : {"info_company.rtf", "info_items.rtf"}) {
        RtfRun r = rtf_trace_file(kData + f);
        ASSERT_EQ(r.status, ST_OK) << f << "\n" << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_TEXT"), 1u) << f << "\n" << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"body\""), 1u) << f << "\n" << r.output;
        EXPECT_EQ(count_lines_with(r.lines, "title=\"T\""), 1u) << f << "\n" << r.output;
    }
    RtfRun s = rtf_trace("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s1 Head;}{\\*\\cs2 Char;}}"
                         "{\\info{\\*\\company X}{\\doccomm C}{\\nofpages 3}}\\pard body\\par}");
    ASSERT_EQ(s.status, ST_OK) << s.output;
    EXPECT_EQ(count_prefix(s.lines, "TK_TEXT"), 1u) << s.output;
    EXPECT_EQ(count_prefix(s.lines, "TK_TEXT \"body\""), 1u) << s.output;
}

}  // namespace
