// rtf_export_faults_test.cpp - rtf_export on the token streams of faults a review found: tables
// and headers that cross, objects with text, pictures it cannot take, hyphens.
#include "rtf_export_test_util.h"

namespace {

// The header's own text stays in the header, the row's in the row; nothing is written through
// a released list (the sanitizer build sees the write).
TEST(RtfExportFaults, HeaderOpenedInsideATableRowKeepsBothTexts)
{
    const std::string table = "TK_DEF_TABLE column_count=1 width=[7200]\nTK_TABLE_ROW\nTK_TABLE_CELL column=0\n";
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        {"off_in_header", table + "TK_TEXT \"cellword\"\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"headword\"\n"
                                  "TK_TABLE_OFF\nTK_HF_HEADER_A\nTK_TEXT \"bodyword\"\nTK_HARD_RETURN\n"},
        {"table_in_header", "TK_HF_HEADER_A occurrence=1\n" + table + "TK_TEXT \"headword\"\nTK_HF_HEADER_A\n" +
                                "TK_TEXT \"bodyword\"\nTK_HARD_RETURN\n" + table + "TK_TEXT \"cellword\"\nTK_TABLE_OFF\n"},
    };
    for (const Case& c : cases) {
        std::string rtf, why;
        ConversionResult r = rtf_from_script(std::string("rtfx_hdr_row_") + c.name, c.script, &rtf);
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << r.message;
        EXPECT_EQ(r.leaked_blocks + r.bad_releases, 0u) << c.name;
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << c.name << ": " << why << "\n" << rtf;
        size_t header = rtf.find("{\\header");
        ASSERT_NE(header, std::string::npos) << c.name << "\n" << rtf;
        size_t header_end = rtf.find('}', header);
        size_t head = rtf.find("headword");
        EXPECT_TRUE(head > header && head < header_end) << c.name << "\n" << rtf;
        EXPECT_EQ(count_of(rtf, "cellword"), 1) << c.name << "\n" << rtf;
        EXPECT_EQ(count_of(rtf, "bodyword"), 1) << c.name << "\n" << rtf;
        EXPECT_LT(rtf.find("cellword"), header > rtf.find("cellword") ? header : rtf.size()) << c.name;
    }
}

// The fuzzed file that found it, through both filters.
TEST(RtfExportFaults, HeaderInsideARowFromRtfConvertsCleanly)
{
    std::string dir = scratch_dir("rtfx_uaf");
    ConversionRequest rq = test_request("rtf_import", "rtf_export",
                                        std::string(XLAT_SOURCE_DIR) + "/tests/rtf/data/faults/header_in_row.rtf",
                                        dir + "/out.rtf");
    ConversionResult r = run_conversion(rq);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.bad_releases, 0u);
    std::string why, rtf = read_file(dir + "/out.rtf");
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why << "\n" << rtf;
}

}  // namespace
