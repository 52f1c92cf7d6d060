// page_defaults_test.cpp - the page defaults the engine gives every conversion, seen through the
// filters that read them: the WordPerfect 4.2 font table rows.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "test_support.h"
#include "token_records_page.h"

namespace {

std::string trace_of(const std::string& import, const std::string& document)
{
    std::string dir = scratch_dir("page_defaults");
    std::string in = dir + "/in", out = dir + "/out.trace";
    write_file(in, document);
    remove(out.c_str());
    ConversionResult r = run_conversion(test_request(import, "token_trace", in, out));
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    return read_file(out);
}

std::vector<std::string> font_lines(const std::string& trace)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(at, end - at);
        if (line.compare(0, 14, "TK_FONT_CHANGE") == 0) v.push_back(line);
        at = end + 1;
    }
    return v;
}

}  // namespace

// Fonts 1, 2, 3 and 8 of a 4.2 pitch-and-font change: the Courier rows give the point size and the
// fixed-pitch type bits (before, every row was zero: no size, and a face no writer could name).
TEST(PageDefaults, WordPerfect42FontRowsAreCourier)
{
    std::string doc;
    for (int font : {1, 2, 3, 8}) doc += bytes({0xCB, 0x0A, 0x01, 12, font, 0xCB}) + "x";
    std::vector<std::string> lines = font_lines(trace_of("wordperfect42_import", doc));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "TK_FONT_CHANGE char_width=100 type_bits=0x0080 point_size=600 family=0x30 "
                        "output_name=\"Courier New\"");
    EXPECT_EQ(lines[1], "TK_FONT_CHANGE char_width=100 type_bits=0x0080 point_size=500 family=0x30 "
                        "output_name=\"Courier New\"");
    EXPECT_EQ(lines[2], "TK_FONT_CHANGE char_width=100 type_bits=0x0080 point_size=400 family=0x30 "
                        "output_name=\"Courier New\"");
    EXPECT_EQ(lines[3], "TK_FONT_CHANGE char_width=100 type_bits=0x0080 point_size=600 family=0x30 "
                        "output_name=\"Courier New\"");
}

// A descriptor made from a row (no face name, as the 4.2 import puts it) resolves to Courier.
TEST(PageDefaults, AWordPerfect42RowResolvesToCourier)
{
    FontDescriptor fd;
    memset(&fd, 0, sizeof fd);
    fd.type_bits = 0x0080;
    fd.point_size = 600;
    EXPECT_EQ(status_low(host_services()->resolve_font(&fd)), ST_OK);
    EXPECT_EQ(font_family_number(fd.family), 3);
    EXPECT_STREQ(fd.output_name, "Courier New");
}
