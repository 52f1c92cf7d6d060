// page_defaults_test.cpp - the page defaults the engine gives every conversion, seen through the
// filters that read them: the WordPerfect 4.2 and DCA font table rows.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine.h"
#include "test_support.h"
#include "token_records_page.h"

namespace {

std::string trace_of(const std::string& import, const std::string& document, const std::string& written_by = "")
{
    std::string dir = scratch_dir("page_defaults");
    std::string in = dir + "/in", out = dir + "/out.trace";
    write_file(in, document);
    if (!written_by.empty()) {
        std::string script = dir + "/in.tok";
        rename(in.c_str(), script.c_str());
        ConversionResult w = run_conversion(test_request("token_script", written_by, script, in));
        EXPECT_TRUE(conversion_succeeded(w.status)) << w.message;
    }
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

// Typewriter fonts through a DCA document and back: the writer finds each in the DCA rows and
// writes its id (11, 85, 223, 159), the reader gives the row's descriptor back, its size included
// (before, every row was zero: each font came back at the reader's 512 without a size of its own).
TEST(PageDefaults, DcaFontRowsCarryTypewriterFontsThroughADcaDocument)
{
    struct {
        const char* font;  // the descriptor fields of the change
        const char* back;  // the change the reader puts
    } cases[] = {
        {"char_width=120 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=600",
         "metric_0=0x0258 char_width=120 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=600 style_bits=0x40"},
        {"char_width=100 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=500",
         "metric_0=0x01f4 char_width=100 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=500 style_bits=0x40"},
        {"char_width=80 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=400",
         "metric_0=0x0190 char_width=80 type_bits=0x0400 family_class=0x11 style_class=0x40 point_size=400 style_bits=0x40"},
        {"char_width=100 type_bits=0x1100 family_class=0x20 style_class=0x50 point_size=600",
         "metric_0=0x0258 char_width=100 type_bits=0x1100 family_class=0x20 style_class=0x50 point_size=600 style_bits=0x50"},
    };
    std::string script;
    for (const auto& c : cases) script += std::string("TK_FONT_CHANGE ") + c.font + "\nTK_TEXT \"x\"\nTK_HARD_RETURN\n";
    std::vector<std::string> lines = font_lines(trace_of("dca_import", script, "dca_export"));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(lines[i], std::string("TK_FONT_CHANGE ") + cases[i].back) << cases[i].font;
}
