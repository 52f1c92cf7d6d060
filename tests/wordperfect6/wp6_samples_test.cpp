// wp6_samples_test.cpp - real WordPerfect 6.x documents: the import keeps the words that wpd2text
// reads from them, and what the export writes of them (and of 5.x and plain text) reads back in
// wpd2text, LibreOffice and our own import with the same words.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "wp6_test_util.h"

namespace {

std::vector<std::string> samples()
{
    std::string c = XLAT_CORPUS_DIR;
    return {c + "/wordperfect6/testWordPerfect_6_61.wpd", c + "/wordperfect6/feature_test.wpd",
            c + "/wordperfect6/header_footer.wpd", "/usr/share/doc/wp2latex/examples/chars6.wp"};
}

bool need(const std::string& tool)
{
    if (have_tool(tool)) return true;
    if (getenv("CI")) ADD_FAILURE() << tool << " is missing";
    else printf("SKIPPED: %s is not installed\n", tool.c_str());
    return false;
}

std::string reader_text(const std::string& command)
{
    std::string out;
    run_command(command + " 2>/dev/null", &out);
    return out;
}

// The text of a file as an import puts it: headers, footers and notes included.
std::string our_text(const std::string& import, const std::string& path)
{
    std::string out = scratch6() + "/ours.trace";
    ConversionRequest rq = test_request(import, "token_trace", path, out);
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << path << ": " << status_name(r.status);
    EXPECT_EQ(r.leaked_blocks, 0u) << path;
    return trace_text(read_file(out));
}

Status export_file(const std::string& import, const std::string& path, const std::string& out)
{
    ConversionRequest rq = test_request(import, "wordperfect6_export", path, out);
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(r.leaked_blocks, 0u) << path;
    return status_low(r.status);
}

// Words made of ASCII letters and digits only: readers differ in how they write the other characters.
std::vector<std::string> plain_words(const std::string& text)
{
    std::vector<std::string> out;
    for (const std::string& w : words_of(text)) {
        bool plain = true;
        for (unsigned char c : w) plain = plain && c < 0x80;
        if (plain) out.push_back(w);
    }
    return out;
}

TEST(Wp6Samples, ImportKeepsTheWordsWpd2textReads)
{
    if (!need("wpd2text")) return;
    for (const std::string& f : samples()) {
        if (!file_exists(f)) {
            if (f[0] == '/' && f.find("wp2latex") != std::string::npos && !need("wp2latex")) continue;
            continue;
        }
        std::vector<std::string> want = plain_words(reader_text("wpd2text '" + f + "'"));
        std::vector<std::string> got = plain_words(our_text("wordperfect6_import", f));
        EXPECT_GE(word_share(want, got), 0.99) << f;
        EXPECT_GE(word_share(got, want), 0.97) << f;
    }
}

TEST(Wp6Samples, FeatureTestCarriesItsFormatting)
{
    Wp6Run run = wp6_trace_file(std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd");
    ASSERT_EQ(run.status, ST_OK);
    for (const char* want : {"TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_ITALIC", "TK_ATTR_ON attr=ATTR_UNDERLINE",
                             "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_DEF_TABLE",
                             "TK_COLUMNS_ON", "TK_COLUMNS_OFF", "output_name=\"Arial\"", "point_size=900"})
        EXPECT_NE(run.trace.find(want), std::string::npos) << want;
}

TEST(Wp6Samples, ExportReadsBackInWpd2textAndOurImport)
{
    if (!need("wpd2text")) return;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const std::string& f : samples())
        if (file_exists(f)) inputs.push_back({"wordperfect6_import", f});
    inputs.push_back({"wordperfect5_import", std::string(XLAT_CORPUS_DIR) + "/wordperfect51/testWordPerfect_51_52.doc"});
    std::string plain = scratch6() + "/plain.txt";
    write_file(plain, "First line of plain text.\nSecond line, with commas; and more words.\n");
    inputs.push_back({"plain_text_import", plain});
    int n = 0;
    for (const auto& in : inputs) {
        std::string out = scratch6() + "/rt" + std::to_string(n++) + ".wpd";
        ASSERT_EQ(export_file(in.first, in.second, out), ST_OK) << in.second;
        std::vector<std::string> want = plain_words(our_text(in.first, in.second));
        EXPECT_GE(word_share(want, plain_words(reader_text("wpd2text '" + out + "'"))), 0.99) << in.second;
        EXPECT_GE(word_share(want, plain_words(our_text("wordperfect6_import", out))), 0.99) << in.second;
    }
}

TEST(Wp6Samples, ExportReadsBackInLibreOffice)
{
    if (!need("soffice")) return;
    std::string dir = scratch6() + "/lo";
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
    std::string src = std::string(XLAT_CORPUS_DIR) + "/wordperfect6/feature_test.wpd";
    std::string out = dir + "/feature.wpd";
    ASSERT_EQ(export_file("wordperfect6_import", src, out), ST_OK);
    std::string log;
    run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore "
                "--infilter=WordPerfect --convert-to txt:Text --outdir '" + dir + "/out' '" + out + "' 2>&1", &log);
    ASSERT_EQ(log.find("Error"), std::string::npos) << log;
    std::string text = read_file(dir + "/out/feature.txt");
    ASSERT_FALSE(text.empty()) << log;
    std::vector<std::string> want = plain_words(our_text("wordperfect6_import", src));
    EXPECT_GE(word_share(want, plain_words(text)), 0.97);
}

}  // namespace
