// ww_export_test.cpp - Word for Windows 2.x and 1.x export: documents of other formats written as
// Word files that antiword and LibreOffice read with the same words, and round trips through the
// import that keep the text and the bold runs.
#include <gtest/gtest.h>

#include "ww_test_util.h"

namespace {

struct Source {
    const char* import;
    std::string path;
};

std::vector<Source> sources()
{
    return {
        {"winword2_import", XLAT_CORPUS_DIR "/winword2/NEWSSLID.DOC"},
        {"wordperfect5_import", XLAT_CORPUS_DIR "/wordperfect51/testWordPerfect_51_52.doc"},
        {"plain_text_import", XLAT_SOURCE_DIR "/samples/letter.txt"},
    };
}

// ASCII words only: the plain-text writer and the readers give accented letters in different code pages.
std::string ascii_words(const std::string& text)
{
    std::string out;
    for (const std::string& w : ww_words(text)) {
        bool ascii = true;
        for (unsigned char c : w) ascii = ascii && c < 0x80;
        if (ascii) out += w + " ";
    }
    return out;
}

// The words the import puts, as the plain-text writer has them.
std::string source_text(const Source& s)
{
    std::string out = ww_scratch() + "/source.txt";
    ConversionResult r = run_conversion(test_request(s.import, "plain_text_export", s.path, out));
    return conversion_succeeded(r.status) ? ascii_words(read_file(out)) : "";
}

TEST(WwExport, AntiwordReadsTheWordsOfEverySource)
{
    WW_NEED_TOOL("antiword");
    for (const char* exporter : {"winword2_export", "winword1_export"})
        for (const Source& s : sources()) {
            SCOPED_TRACE(std::string(exporter) + " " + s.path);
            std::string text = source_text(s);
            ASSERT_FALSE(text.empty());
            std::string doc = ww_scratch() + "/out.doc";
            ConversionResult r = run_conversion(test_request(s.import, exporter, s.path, doc));
            ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
            EXPECT_EQ(r.leaked_blocks, 0u);
            std::string aw = ascii_words(ww_antiword(doc));
            EXPECT_GE(ww_word_survival(text, aw), 0.97);
            EXPECT_GE(ww_word_survival(aw, text), 0.97);
        }
}

TEST(WwExport, LibreOfficeReadsTheWordsOfEverySource)
{
    WW_NEED_TOOL("soffice");
    for (const Source& s : sources()) {
        SCOPED_TRACE(s.path);
        std::string text = source_text(s);
        std::string doc = ww_scratch() + "/out2.doc";
        ConversionResult r = run_conversion(test_request(s.import, "winword2_export", s.path, doc));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        EXPECT_GE(ww_word_survival(text, ascii_words(ww_libreoffice_text(doc, "MS WinWord 5"))), 0.97);
    }
}

TEST(WwExport, RoundTripsKeepTextAndBoldRuns)
{
    WwDoc d;
    d.text = "Plain start, bold middle and plain end.\r\nSecond line.\r\n";
    d.paras = {{41}, {(uint32_t)d.text.size()}};
    d.chars = {{13, 24, bytes({0x01})}};
    std::string src = ww_scratch() + "/bold.doc";
    write_file(src, ww_file(d));
    for (const char* g : {"2", "1"}) {
        SCOPED_TRACE(g);
        std::string out = ww_scratch() + "/bold_rt.doc";
        ConversionResult r = run_conversion(test_request("winword2_import", std::string("winword") + g + "_export", src, out));
        ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
        if (g[0] == '1') {
            std::string file = read_file(out);
            ASSERT_GE(file.size(), 384u);
            EXPECT_EQ((uint8_t)file[0] | (uint8_t)file[1] << 8, 0xA59B);
        }
        WwRun back = ww_trace_file(std::string("winword") + g + "_import", out);
        ASSERT_EQ(back.status, 0) << back.result.message;
        EXPECT_EQ(ww_words(ww_trace_text(back.trace)), ww_words(d.text));
        auto runs = ww_only(back.trace, {"TK_ATTR_", "TK_TEXT"});
        std::vector<std::string> expected = {"TK_TEXT \"Plain start, \"", "TK_ATTR_ON len=1 attr=ATTR_BOLD",
                                             "TK_TEXT \"bold middle\"", "TK_ATTR_OFF len=1 attr=ATTR_BOLD",
                                             "TK_TEXT \" and plain end.\"", "TK_TEXT \"Second line.\""};
        EXPECT_EQ(runs, expected);
    }
}

TEST(WwExport, WriteFailureIsReturned)
{
    ConversionRequest good = test_request("plain_text_import", "winword2_export", XLAT_SOURCE_DIR "/samples/letter.txt",
                                          ww_scratch() + "/fail.doc");
    uint32_t writes = run_conversion(good).writes;
    // The text and the tables go out a block at a time: a few writes, each one failed in turn.
    ASSERT_GE(writes, 3u);
    for (uint32_t n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        ConversionRequest rq = good;
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status));
        EXPECT_EQ(r.leaked_blocks, 0u);
    }
}

}  // namespace
