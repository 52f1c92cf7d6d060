// wp5x_samples_test.cpp - WordPerfect 5.x export of real documents and of text, judged by readers
// that no one here wrote: wpd2text, wpd2raw, wp2latex, file and LibreOffice.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include "wp5x_test_util.h"

namespace {

const char* const SAMPLES[] = {"test5.wp",     "chars5.wp",   "equation5.wp",
                               "images5.wp",   "prn_test5.wp", "texchars.wp",
                               XLAT_CORPUS_DIR "/wordperfect51/testWordPerfect_51_52.doc"};

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Every sample read by the import and written again reads the same in wpd2text, keeps its bold,
// italic and underline spans in wpd2raw, and is a WordPerfect 5.1 document to `file`.
TEST(Wp5xSamples, RoundTripReadsTheSame)
{
    if (!have_tool("wpd2text") || !have_tool("wpd2raw")) GTEST_SKIP() << "libwpd-tools is not installed";
    for (const char* s : SAMPLES) {
        std::string in = sample_path(s);
        ExportRun run = export_file("wordperfect5_import", in, base_name(in) + ".wp");
        ASSERT_TRUE(conversion_succeeded(run.status)) << s << " " << status_name(run.status);
        EXPECT_EQ(run.result.leaked_blocks, 0u) << s;
        std::string theirs = tool_output("wpd2text '" + in + "'");
        ASSERT_FALSE(theirs.empty()) << s;
        EXPECT_EQ(tool_output("wpd2text '" + run.output + "'"), theirs) << s;
        EXPECT_EQ(raw_spans(run.output), raw_spans(in)) << s;
        if (have_tool("file")) {
            std::string kind = tool_output("file -b '" + run.output + "'");
            EXPECT_NE(kind.find("WordPerfect document"), std::string::npos) << s << ": " << kind;
            EXPECT_NE(kind.find("5.1"), std::string::npos) << s << ": " << kind;
        }
    }
}

// The encrypted sample is refused by the import: nothing is written and the status says why.
TEST(Wp5xSamples, EncryptedSampleIsNotWritten)
{
    ExportRun run = export_file("wordperfect5_import", sample_path("crypt5.wp"), "crypt5_out.wp");
    EXPECT_EQ(run.status, ST_PROTECTED);
    EXPECT_FALSE(file_exists(run.output));
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

// The double-byte edition, which libwpd does not read: wp2latex reads the same text from both.
TEST(Wp5xSamples, DoubleByteRoundTripReadsTheSameInWp2latex)
{
    if (!have_tool("wp2latex")) GTEST_SKIP() << "wp2latex is not installed";
    ExportOptions dbcs;
    dbcs.import_format = FMT_WP51_DBCS;
    dbcs.export_format = FMT_WP51_DBCS;
    dbcs.in_code_page = dbcs.out_code_page = 932;
    ExportRun run = export_file("wordperfect5_import", sample_path("FormTab5FE.wp"), "fe_out.wp", dbcs);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_EQ((uint8_t)run.bytes[9], 0x3A);  // the double-byte edition's file type
    std::string dir = scratch();
    run_command("cp '" + sample_path("FormTab5FE.wp") + "' '" + dir + "/fe_in.wp'");
    auto body = [&](const std::string& name) {
        run_command("cd '" + dir + "' && wp2latex " + name + ".wp -o " + name + ".tex >/dev/null 2>&1");
        std::string tex = read_file(dir + "/" + name + ".tex");
        size_t at = tex.find("\\begin{document}");
        return at == std::string::npos ? std::string() : tex.substr(at);
    };
    std::string theirs = body("fe_in");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(body("fe_out"), theirs);
}

const char PLAIN[] = "Conversion filters write WordPerfect.\nA second line follows here.\n\n"
                     "Another paragraph with 42 words, more or less.\n";

// Plain text into 5.1 opens in wp2latex and in LibreOffice with the same words; into 5.0 in wpd2text.
TEST(Wp5xSamples, PlainTextOpensInOtherReaders)
{
    std::string in = scratch() + "/plain.txt";
    write_file(in, PLAIN);
    std::vector<std::string> words = words_of(PLAIN);
    ExportRun run = export_file("plain_text_import", in, "plain.wp");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    if (have_tool("wp2latex")) {
        run_command("cd '" + scratch() + "' && wp2latex plain.wp -o plain.tex >/dev/null 2>&1");
        std::string tex = read_file(scratch() + "/plain.tex");
        size_t at = tex.find("\\begin{document}");
        ASSERT_NE(at, std::string::npos);
        std::vector<std::string> got = words_of(tex.substr(at));
        std::vector<std::string> markup = {"begin", "document", "flushleft", "end"};
        std::vector<std::string> text;
        for (const std::string& w : got)
            if (std::find(markup.begin(), markup.end(), w) == markup.end()) text.push_back(w);
        EXPECT_EQ(text, words);
    }
    if (have_tool("soffice")) {
        std::string lo = scratch() + "/lo";
        run_command("rm -rf '" + lo + "' && mkdir -p '" + lo + "' && soffice --headless --norestore "
                    "-env:UserInstallation=file:///tmp/lo-wp5x --convert-to txt:Text --infilter=\"WordPerfect\" "
                    "--outdir '" + lo + "' '" + run.output + "' >/dev/null 2>&1");
        std::string text = read_file(lo + "/plain.txt");
        ASSERT_FALSE(text.empty()) << "LibreOffice wrote nothing";
        EXPECT_EQ(words_of(text), words);
    } else {
        printf("LibreOffice is not installed: that reader is left out\n");
    }
    ExportOptions v50;
    v50.export_format = FMT_WP50;
    ExportRun old = export_file("plain_text_import", in, "plain50.wp", v50);
    ASSERT_TRUE(conversion_succeeded(old.status)) << status_name(old.status);
    EXPECT_EQ((uint8_t)old.bytes[11], 0);  // minor version 0
    if (have_tool("wpd2text")) {
        EXPECT_EQ(words_of(tool_output("wpd2text '" + old.output + "'")), words);
    }
}

// cp1252 text with accents, typographic quotes, dashes and the euro sign reads back in wpd2text
// as exactly those characters.
TEST(Wp5xSamples, CodePageCharactersReadBackExactly)
{
    if (!have_tool("wpd2text") || !have_tool("iconv")) GTEST_SKIP() << "wpd2text or iconv is not installed";
    const std::string text = "Caf\xe9 na\xefve \xfc" "ber Se\xf1or \x93quoted\x94 \x91single\x92 en\x96" "dash "
                             "em\x97" "dash \x80 12 \x85 \xc6\xd8\xc5 \xdf \xe0\xe8\xec\xf2\xf9 \xbf\xa1\n";
    std::string in = scratch() + "/cp1252.txt";
    write_file(in, text);
    ExportOptions cp;
    cp.in_code_page = 1252;
    ExportRun run = export_file("plain_text_import", in, "cp1252.wp", cp);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string want = tool_output("iconv -f CP1252 -t UTF-8 '" + in + "'");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(tool_output("wpd2text '" + run.output + "'"), want);
}

// RTF documents into 5.1: wpd2text reads them, and the words unrtf reads come in the same order.
TEST(Wp5xSamples, RtfDocumentsReadInWpd2text)
{
    if (!have_tool("wpd2text") || !have_tool("unrtf")) GTEST_SKIP() << "wpd2text or unrtf is not installed";
    const std::string rtf = std::string(XLAT_SOURCE_DIR) + "/tests/rtf/rtf_import/data/";
    for (std::string f : {rtf + "latex2rtf_sample.rtf", rtf + "libreoffice_sample.rtf", rtf + "pandoc_sample.rtf",
                          std::string(XLAT_CORPUS_DIR) + "/rtf/testRTF.rtf"}) {
        ExportRun run = export_file("rtf_import", f, base_name(f) + ".wp");
        ASSERT_TRUE(conversion_succeeded(run.status)) << f << " " << status_name(run.status);
        std::string out;
        EXPECT_EQ(run_command("wpd2text '" + run.output + "' 2>&1", &out), 0) << f;
        EXPECT_EQ(out.find("Exception"), std::string::npos) << f;
        std::vector<std::string> ours = words_of(out), theirs;
        // unrtf puts the document information before a line of dashes: only the text after it counts.
        std::string ref = tool_output("unrtf --text '" + f + "'");
        size_t dashes = ref.find("-----------------\n");
        if (dashes != std::string::npos) ref = ref.substr(dashes + 18);
        std::string kept;
        for (size_t at = 0, end; at < ref.size(); at = end + 1) {
            end = ref.find('\n', at);
            if (end == std::string::npos) end = ref.size();
            if (ref.compare(at, 3, "###") != 0) kept += ref.substr(at, end - at) + "\n";
        }
        theirs = words_of(kept);
        ASSERT_FALSE(theirs.empty()) << f;
        size_t k = 0;
        for (const std::string& w : ours)
            if (k < theirs.size() && w == theirs[k]) ++k;
        EXPECT_EQ(k, theirs.size()) << f << ": unrtf's word " << (k < theirs.size() ? theirs[k] : "") << " is missing";
    }
}

}  // namespace
