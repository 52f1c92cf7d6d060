// wp6_import_interop_test.cpp - WordPerfect 6.x import of the real documents, read back by
// LibreOffice: the original and our RTF export of it show the same tables (cells per row), column
// sections, headers and footers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "wp6_test_util.h"

namespace {

// When the tool is missing, the test fails only if CI is set in the environment. ADD_FAILURE does
// not stop the test, so the caller must return on false in both cases.
bool need_tool(const std::string& tool)
{
    if (have_tool(tool)) return true;
    if (getenv("CI")) ADD_FAILURE() << tool << " is missing";
    else printf("SKIPPED: %s is not installed\n", tool.c_str());
    return false;
}

// What LibreOffice's HTML shows of the layout.
struct Layout {
    std::vector<int> cells_per_row;
    std::vector<std::string> column_counts;
    int headers = 0, footers = 0;
};

Layout layout_of(const std::string& html)
{
    Layout l;
    // [\s\S] lets a row span several lines, which a plain dot would not, and the lazy *? ends the
    // match at the nearest </tr> so that neighbouring rows stay apart.
    std::regex row("<tr[\\s\\S]*?</tr>"), cell("<td"), cols("column-count: *([0-9]+)");
    for (std::sregex_iterator i(html.begin(), html.end(), row), e; i != e; ++i) {
        std::string r = i->str();
        // A row with three cells adds 3, and one without a <td adds 0. The row needs a named
        // string because the regex iterators point into it and do not own the text.
        l.cells_per_row.push_back((int)std::distance(std::sregex_iterator(r.begin(), r.end(), cell), std::sregex_iterator()));
    }
    for (std::sregex_iterator i(html.begin(), html.end(), cols), e; i != e; ++i) l.column_counts.push_back((*i)[1]);
    for (size_t at = html.find("title=\"header\""); at != std::string::npos; at = html.find("title=\"header\"", at + 1)) ++l.headers;
    for (size_t at = html.find("title=\"footer\""); at != std::string::npos; at = html.find("title=\"footer\"", at + 1)) ++l.footers;
    return l;
}

TEST(Wp6ImportInterop, RealDocumentsKeepTheirTablesColumnsAndHeaders)
{
    if (!need_tool("soffice")) return;
    const char* names[] = {"feature_test", "header_footer"};
    std::string dir = scratch6() + "/lo_layout";
    // Start from an empty directory, so HTML left by an earlier run cannot be read as this run's
    // result.
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
    std::string files;
    for (const char* n : names) {
        std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/" + n + ".wpd";
        // Both inputs are converted into one output directory and named after their base name;
        // without the prefixes the .wpd and the .rtf would end up as the same .html.
        std::string orig = dir + "/orig_" + n + ".wpd", ours = dir + "/ours_" + n + ".rtf";
        run_command("cp '" + src + "' '" + orig + "'");
        ConversionResult r = run_conversion(test_request("wordperfect6_import", "rtf_export", src, ours));
        ASSERT_EQ(status_low(r.status), ST_OK) << n << ": " << r.message;
        files += " '" + orig + "' '" + ours + "'";
    }
    std::string log;
    // A profile of its own keeps the run apart from the user's settings and from an instance
    // already open.
    run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore --convert-to html --outdir '" +
                    dir + "/out'" + files + " 2>&1",
                &log);
    ASSERT_EQ(log.find("Error"), std::string::npos) << log;
    for (const char* n : names) {
        // The original's layout is the expected value, so the lists must agree in order as well as
        // in content.
        Layout want = layout_of(read_file(dir + "/out/orig_" + n + ".html"));
        Layout got = layout_of(read_file(dir + "/out/ours_" + n + ".html"));
        EXPECT_EQ(got.cells_per_row, want.cells_per_row) << n;
        EXPECT_EQ(got.column_counts, want.column_counts) << n;
        EXPECT_EQ(got.headers, want.headers) << n;
        EXPECT_EQ(got.footers, want.footers) << n;
    }
    // The documents hold what is compared: a table, column sections, a header and a footer.
    Layout feature = layout_of(read_file(dir + "/out/orig_feature_test.html"));
    // Two empty layouts compare equal, so without these checks the loop above could pass having
    // compared nothing.
    EXPECT_FALSE(feature.cells_per_row.empty());
    EXPECT_FALSE(feature.column_counts.empty());
    EXPECT_EQ(layout_of(read_file(dir + "/out/orig_header_footer.html")).headers, 1);
}

}  // namespace
