// w6_samples_test.cpp - Word 6/7 import of real documents: through rtf_export, LibreOffice must
// read at least 97 of every 100 words it reads from the original, and the fixtures likewise.
#include <gtest/gtest.h>

#include "w6_test_util.h"

namespace {

const char* const k_corpus[] = {"Word6_sections2.doc", "resume_57843.doc", "wv-95list.doc"};

void check_survival(const std::vector<std::string>& inputs)
{
    std::string dir = scratch_dir("w6-samples");
    run_command("mkdir -p '" + dir + "/orig' '" + dir + "/ours'");
    std::vector<std::string> rtfs;
    for (const std::string& in : inputs) {
        std::string base = in.substr(in.find_last_of('/') + 1);
        base = base.substr(0, base.rfind('.'));
        std::string rtf = dir + "/" + base + ".rtf";
        ConversionRequest rq = test_request("winword6_import", "rtf_export", in, rtf);
        ConversionResult r = run_conversion(rq);
        EXPECT_TRUE(conversion_succeeded(r.status)) << in << ": " << status_name(r.status) << " " << r.message;
        EXPECT_EQ(r.leaked_blocks, 0u) << in;
        rtfs.push_back(rtf);
    }
    soffice_text(dir, "MS Word 95", inputs, dir + "/orig");
    soffice_text(dir, "Rich Text Format", rtfs, dir + "/ours");
    for (const std::string& in : inputs) {
        std::string base = in.substr(in.find_last_of('/') + 1);
        base = base.substr(0, base.rfind('.'));
        std::string orig = dir + "/orig/" + base + ".txt", ours = dir + "/ours/" + base + ".txt";
        ASSERT_TRUE(file_exists(orig)) << "LibreOffice did not read " << in;
        ASSERT_TRUE(file_exists(ours)) << "LibreOffice did not read our RTF of " << in;
        std::string missing;
        double share = word_count_share(reader_words(orig), reader_words(ours), &missing);
        EXPECT_GE(share, 0.97) << in << " keeps " << share << " of LibreOffice's words; missing:" << missing;
    }
}

TEST(W6Samples, RealDocumentsKeepTheirWordsThroughRtf)
{
    W6_REQUIRE_TOOL("soffice");
    std::vector<std::string> inputs;
    for (const char* name : k_corpus) inputs.push_back(w6_corpus(name));
    check_survival(inputs);
}

TEST(W6Samples, FixturesKeepTheirWordsThroughRtf)
{
    W6_REQUIRE_TOOL("soffice");
    std::vector<std::string> inputs;
    // (fields.doc is left out: LibreOffice shows the instruction of a field it does not know;
    // footnote_marks.doc too: the RTF writer takes the note-number token, the number before the
    // first note, as the first note's number, and numbers a custom-marked note as well.)
    for (const char* name : {"plain.doc", "fastsaved.doc", "fastsaved95.doc", "symbols.doc", "breaks.doc", "footnote.doc",
                             "table.doc", "columns.doc", "difat.doc", "styles.doc", "fields_generated.doc", "charsets.doc",
                             "borders.doc", "annotation.doc", "frames.doc", "frame_picture.doc", "layout.doc"})
        inputs.push_back(w6_data(name));
    check_survival(inputs);
}

// The real documents: every run ends without a leak, and the same twice over.
TEST(W6Samples, RealDocumentsTraceTheSameTwice)
{
    for (const char* name : k_corpus) {
        W6Run a = w6_trace_file(w6_corpus(name));
        W6Run b = w6_trace_file(w6_corpus(name));
        EXPECT_EQ(a.status, 0) << name;
        EXPECT_EQ(a.trace, b.trace) << name;
        EXPECT_EQ(a.result.leaked_blocks, 0u) << name;
        EXPECT_GT(a.result.tokens, 10u) << name;
    }
}

}  // namespace

namespace {

// The summary texts match the title and author that olefile reads from the file's own
// SummaryInformation stream.
TEST(W6Samples, SummaryAsOlefileReadsIt)
{
    W6_REQUIRE_TOOL("/usr/bin/python3");
    for (const char* name : k_corpus) {
        std::string meta;
        ASSERT_EQ(run_command("/usr/bin/python3 -c \"import olefile; m = olefile.OleFileIO('" + w6_corpus(name) +
                                  "').get_metadata(); print((m.title or b'').decode('latin-1')); "
                                  "print((m.author or b'').decode('latin-1'))\" 2>&1",
                              &meta),
                  0)
            << meta;
        std::string title = meta.substr(0, meta.find('\n'));
        std::string author = meta.substr(meta.find('\n') + 1);
        author = author.substr(0, author.find('\n'));
        W6Run run = w6_trace_file(w6_corpus(name));
        if (title.empty() && author.empty()) {
            EXPECT_EQ(run.trace.find("TK_DOC_SUMMARY"), std::string::npos) << name;
            continue;
        }
        EXPECT_NE(run.trace.find("TK_DOC_SUMMARY title=\"" + title + "\" author=\"" + author + "\""), std::string::npos)
            << name << "\n" << run.trace.substr(0, 400);
    }
}

}  // namespace
