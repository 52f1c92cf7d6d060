// rtf_export_destinations_test.cpp - rtf_export on notes and headers whose tokens arrive inside a
// table cell: the row stays whole, the destination is written where RTF allows it, and LibreOffice
// reads every cell.
#include <stdlib.h>

#include <vector>

#include "rtf_export_test_util.h"

namespace {

const char k_row_start[] =
    "TK_DEF_TABLE column_count=2 left_edge=600 width=[2504,5308] row_count=1\n"
    "TK_TABLE_ROW row_flags=0x03 height=336\n"
    "TK_TABLE_CELL col_span=0x01 row_span=1\n";
const char k_row_end[] =
    "TK_TABLE_CELL column=1 col_span=0x01 row_span=1\n"
    "TK_TEXT \"cell two\"\n"
    "TK_TABLE_OFF\n"
    "TK_TEXT \"after the table\"\n"
    "TK_HARD_RETURN\n";

// The text between `from` and the group that closes it, `from` included.
std::string group_at(const std::string& rtf, size_t from)
{
    int depth = 0;
    for (size_t i = from; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{') ++depth;
        if (rtf[i] == '}' && --depth == 0) return rtf.substr(from, i + 1 - from);
    }
    return rtf.substr(from);
}

// LibreOffice's text of each RTF, read in one start.
std::vector<std::string> libreoffice_texts(const std::string& name, const std::vector<std::string>& rtfs)
{
    std::string dir = scratch_dir(name + "_lo");
    std::string files;
    for (size_t i = 0; i < rtfs.size(); ++i) {
        write_file(dir + "/in" + std::to_string(i) + ".rtf", rtfs[i]);
        files += " in" + std::to_string(i) + ".rtf";
    }
    std::string out;
    run_command("cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                    "/lo-profile --headless --norestore --convert-to txt:Text --outdir " + dir + files + " 2>&1",
                &out);
    std::vector<std::string> texts;
    for (size_t i = 0; i < rtfs.size(); ++i) {
        std::string f = dir + "/in" + std::to_string(i) + ".txt";
        texts.push_back(file_exists(f) ? read_file(f) : std::string());
    }
    return texts;
}

// A footnote in a cell (with the table's end inside the note, as an import may put it) and a header
// or footer that begins in a cell: the note is one group in its cell, the header waits for the
// table's end, and the row holds both cells.
TEST(RtfExportDestinations, NoteAndHeaderInACellLeaveTheRowWhole)
{
    struct Case {
        const char* name;
        const char* inside;  // the tokens after the first cell's text
        const char* destination;
    } cases[] = {
        {"note", "TK_NOTE_FOOTNOTE number=0x0001\nTK_TABLE_OFF\nTK_NOTE_NUMBER\nTK_TEXT \" The note text.\"\n"
                 "TK_NOTE_FOOTNOTE\n",
         "{\\footnote"},
        {"footer", "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"footer words\"\nTK_HF_FOOTER_A\n", "{\\footer"},
        {"header_table", "TK_HF_HEADER_A occurrence=1\n"
                         "TK_DEF_TABLE column_count=1 left_edge=600 width=[2504] row_count=1\n"
                         "TK_TABLE_ROW row_flags=0x03 height=336\nTK_TABLE_CELL col_span=0x01 row_span=1\n"
                         "TK_TEXT \"header cell\"\nTK_TABLE_OFF\nTK_HF_HEADER_A\n",
         "{\\header"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        ConversionResult r = rtf_from_script(std::string("dest_") + c.name,
                                             std::string(k_row_start) + "TK_TEXT \"cell one\"\n" + c.inside + k_row_end, &rtf);
        ASSERT_EQ(r.status, ST_OK) << c.name << "\n" << rtf;
        std::string why;
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << c.name << ": " << why << "\n" << rtf;
        size_t one = rtf.find("cell one"), two = rtf.find("cell two"), row = rtf.find("\\row");
        size_t after = rtf.find("after the table"), dest = rtf.find(c.destination);
        ASSERT_NE(dest, std::string::npos) << c.name << "\n" << rtf;
        EXPECT_TRUE(one < two && two < row && row < after) << c.name << "\n" << rtf;
        EXPECT_EQ(count_of(rtf, "\\row"), c.name == std::string("header_table") ? 2 : 1) << c.name << "\n" << rtf;
        bool note = c.name == std::string("note");
        if (note) {
            EXPECT_EQ(group_at(rtf, dest).find("\\cell "), std::string::npos) << group_at(rtf, dest);
            EXPECT_TRUE(one < dest && dest < two) << rtf;
        } else {
            EXPECT_GT(dest, row) << c.name << "\n" << rtf;  // written after the table
        }
    }
}

TEST(RtfExportDestinations, LibreOfficeReadsTheCellsAroundANote)
{
    if (run_command("command -v soffice >/dev/null 2>&1") != 0) {
        if (getenv("CI")) FAIL() << "soffice is not installed";
        GTEST_SKIP() << "soffice is not installed";
    }
    std::vector<std::string> rtfs;
    for (const char* inside : {"TK_NOTE_FOOTNOTE number=0x0001\nTK_TABLE_OFF\nTK_NOTE_NUMBER\nTK_TEXT \" Note.\"\n"
                               "TK_NOTE_FOOTNOTE\n",
                               "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"footer words\"\nTK_HF_FOOTER_A\n"}) {
        std::string rtf;
        ConversionResult r =
            rtf_from_script("dest_lo", std::string(k_row_start) + "TK_TEXT \"cell one\"\n" + inside + k_row_end, &rtf);
        ASSERT_EQ(r.status, ST_OK);
        rtfs.push_back(rtf);
    }
    std::vector<std::string> texts = libreoffice_texts("dest_lo", rtfs);
    for (size_t i = 0; i < rtfs.size(); ++i) {
        EXPECT_NE(texts[i].find("cell one"), std::string::npos) << texts[i] << "\n" << rtfs[i];
        EXPECT_NE(texts[i].find("cell two\n"), std::string::npos) << texts[i] << "\n" << rtfs[i];
        EXPECT_NE(texts[i].find("after the table"), std::string::npos) << texts[i] << "\n" << rtfs[i];
    }
}

std::string rtf_to_rtf(const std::string& name, const std::string& rtf)
{
    std::string dir = scratch_dir(name);
    write_file(dir + "/in.rtf", rtf);
    ConversionResult r = run_conversion(test_request("rtf_import", "rtf_export", dir + "/in.rtf", dir + "/out.rtf"));
    EXPECT_EQ(status_low(r.status), ST_OK) << name << ": " << r.message;
    return file_exists(dir + "/out.rtf") ? read_file(dir + "/out.rtf") : std::string();
}

// Through RTF -> RTF: keep-with-next stays on the heading that has it (a table after it, or a
// paragraph), and an INCLUDE path keeps its backslashes round after round.
TEST(RtfExportDestinations, KeepWithNextAndIncludePathsSurviveRoundTrips)
{
    for (const char* rtf : {"{\\rtf1\\pard\\keepn Heading\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl A\\cell B\\cell"
                            "\\row\\trowd\\cellx2000\\cellx4000\\pard\\intbl C\\cell D\\cell\\row\\pard Body one\\par"
                            "\\pard Body two\\par}",
                            "{\\rtf1\\pard\\keepn Heading\\par\\pard Body one\\par\\pard Body two\\par}"}) {
        std::string out = rtf_to_rtf("keepn_round", rtf);
        EXPECT_EQ(count_of(out, "\\keepn"), 1) << out;
        EXPECT_EQ(count_of(out, "\\keep\\"), 1) << out;
        EXPECT_LT(out.find("\\keepn"), out.find("Heading")) << out;
    }
    std::string once = rtf_to_rtf("include_round1", "{\\rtf1\\pard A{\\field{\\*\\fldinst INCLUDE c:\\\\\\\\docs\\\\\\\\a.doc}"
                                                    "{\\fldrslt inc}}\\par}");
    std::string twice = rtf_to_rtf("include_round2", once);
    EXPECT_NE(once.find("INCLUDE c:\\\\\\\\docs\\\\\\\\a.doc"), std::string::npos) << once;
    EXPECT_NE(twice.find("INCLUDE c:\\\\\\\\docs\\\\\\\\a.doc"), std::string::npos) << twice;
}

}  // namespace
