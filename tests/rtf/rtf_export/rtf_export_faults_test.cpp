// rtf_export_faults_test.cpp - rtf_export on the token streams of faults a review found: tables
// and headers that cross, objects with text, pictures it cannot take, hyphens.
#include <string.h>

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
                                        std::string(XLAT_SOURCE_DIR) + "/tests/rtf/rtf_import/data/faults/header_in_row.rtf",
                                        dir + "/out.rtf");
    ConversionResult r = run_conversion(rq);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.bad_releases, 0u);
    std::string why, rtf = read_file(dir + "/out.rtf");
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why << "\n" << rtf;
}

// A picture handed over is left out of the RTF and reported; a picture by reference is an IMPORT
// field, locked: a reader does not fetch the file it names on opening (the user updates it).
TEST(RtfExportFaults, PicturesAreReportedAndImportFieldsStayLocked)
{
    std::string rtf;
    ConversionResult r = rtf_from_script("rtfx_pictures",
                                         "TK_TEXT \"a\"\nTK_DOC_PICTURE stream=5 count=2 format=729\n  | 0100090000\n"
                                         "TK_BOX_FIGURE contents=0x80 file_name=\"pic.wmf\"\nTK_BOX_FIGURE\n"
                                         "TK_TEXT \"b\"\nTK_HARD_RETURN\n", &rtf);
    EXPECT_EQ(status_low(r.status), ST_OK) << r.message;
    ASSERT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(r.losses[0].kind, ST_OBJECT_FAILED);
    EXPECT_EQ(r.losses[0].count, 2u);
    EXPECT_EQ(r.losses[0].what, "pictures left out");
    EXPECT_EQ(count_of(rtf, "{\\field\\fldpriv\\fldlock {\\*\\fldinst IMPORT pic.wmf"), 1) << rtf;
    EXPECT_EQ(count_of(rtf, "\\flddirty"), 0) << rtf;
    std::string why;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;
}

// An object whose box holds text: its \result and \object groups close with the box.
TEST(RtfExportFaults, ObjectWithTextInItsBoxClosesItsGroups)
{
    for (const char* f : {"linked_object.rtf", "embedded_object.rtf"}) {
        std::string dir = scratch_dir("rtfx_object");
        ConversionRequest rq = test_request("rtf_import", "rtf_export",
                                            std::string(XLAT_SOURCE_DIR) + "/tests/rtf/rtf_import/data/faults/" + f, dir + "/out.rtf");
        ConversionResult r = run_conversion(rq);
        EXPECT_EQ(status_low(r.status), ST_OK) << f << ": " << r.message;
        ASSERT_EQ(r.losses.size(), 1u) << f;  // the result picture
        EXPECT_EQ(r.losses[0].what, "pictures left out");
        std::string why, rtf = read_file(dir + "/out.rtf");
        EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << f << ": " << why << "\n" << rtf;
        EXPECT_EQ(count_of(rtf, "{\\*\\objdata 0102}{\\result "), 1) << f << "\n" << rtf;
        EXPECT_EQ(count_of(rtf, "After text"), 1) << f << "\n" << rtf;
    }
}

// A row's \trleft comes back as it was, negative (Word's -108) or positive, not off the page.
TEST(RtfExportFaults, RowIndentsSurviveRtfToRtf)
{
    std::string dir = scratch_dir("rtfx_trleft");
    write_file(dir + "/in.rtf", "{\\rtf1\\trowd\\trleft-108\\cellx1000\\pard\\intbl a\\cell\\row"
                                "\\trowd\\trleft720\\cellx3000\\pard\\intbl b\\cell\\row\\pard x\\par}");
    ConversionResult r = run_conversion(test_request("rtf_import", "rtf_export", dir + "/in.rtf", dir + "/out.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string rtf = read_file(dir + "/out.rtf");
    EXPECT_EQ(count_of(rtf, "\\trleft-108\r\n"), 1) << rtf;
    EXPECT_EQ(count_of(rtf, "\\trleft720\r\n"), 1) << rtf;
    EXPECT_EQ(count_of(rtf, "\\cellx3000"), 1) << rtf;
}

// The hyphen tokens: a breakable hyphen (169, as plain text import puts "-") is a plain "-", at a
// line or page end with a line break after it; the soft hyphens are "\-". Only the stream's own
// hyphen byte inside a run is the non-breaking U+2011.
TEST(RtfExportFaults, HyphenTokensAreWrittenAsTheirKinds)
{
    std::string rtf;
    ConversionResult r = rtf_from_script("rtfx_hyphens",
                                         "TK_TEXT \"well\"\nTK_HYPHEN\nTK_TEXT \"known\"\nTK_HYPHEN_EOL\nTK_TEXT \"a\"\n"
                                         "TK_HYPHEN_EOP\nTK_TEXT \"b\"\nTK_SOFT_HYPHEN\nTK_TEXT \"c\"\nTK_SOFT_HYPHEN_EOL\n"
                                         "TK_TEXT \"d\"\nTK_TEXT \"x-y\"\nTK_HARD_RETURN\n", &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_NE(rtf.find("well-known-\r\na-\r\nb\\-c\\-\r\ndx\\u8209-y"), std::string::npos) << rtf;
    EXPECT_EQ(count_of(rtf, "\\u8209-"), 1) << rtf;
}



// An advance is signed: up takes space before away (down to none), down adds it.
TEST(RtfExportFaults, AdvanceUpAndDownGiveTheSpaceBeforeTheyMean)
{
    struct Case {
        const char* name;
        const char* amounts;
        const char* want;
    } cases[] = {
        {"down", "TK_SET_ADVANCE kind=0 amount=100\n", "\\sb120"},
        {"up", "TK_SET_ADVANCE kind=0 amount=-100\n", nullptr},
        {"down_then_up", "TK_SET_ADVANCE kind=0 amount=200\nTK_SET_ADVANCE kind=0 amount=-100\n", "\\sb120"},
    };
    for (const Case& c : cases) {
        std::string rtf;
        ConversionResult r = rtf_from_script(std::string("rtfx_advance_") + c.name,
                                             std::string(c.amounts) + "TK_TEXT \"word\"\nTK_HARD_RETURN\n", &rtf);
        ASSERT_TRUE(conversion_succeeded(r.status)) << c.name << ": " << r.message;
        if (c.want) {
            EXPECT_NE(rtf.find(c.want), std::string::npos) << c.name << "\n" << rtf;
        }
        size_t sb = rtf.find("\\sb");
        while (sb != std::string::npos && !isdigit((unsigned char)rtf[sb + 3])) sb = rtf.find("\\sb", sb + 1);
        if (!c.want) {
            EXPECT_EQ(sb, std::string::npos) << c.name << "\n" << rtf;
        }
        if (sb != std::string::npos) {
            EXPECT_LT(atoi(rtf.c_str() + sb + 3), 1000) << c.name << "\n" << rtf;
        }
    }
}

// A page number is text on its line: the flush-right tab after it is a tab, not the paragraph's
// alignment (a WordPerfect 4.2 footer "page-number, flush right, name" ran together as "2WORDPERFECT").
TEST(RtfExportFaults, FlushRightAfterAPageNumberIsATab)
{
    for (const char* number : {"TK_PAGE_NUMBER", "TK_PAGE_NUMBER_ALT"}) {
        std::string rtf;
        ConversionResult r = rtf_from_script(
            std::string("rtfx_pgn_tab_") + number,
            std::string("TK_HF_FOOTER_A occurrence=1\n") + number + "\nTK_TAB kind=0x60\nTK_TEXT \"WORDPERFECT\"\n"
                "TK_END_ALIGN\nTK_HF_FOOTER_A\nTK_TEXT \"body\"\nTK_HARD_RETURN\n", &rtf);
        ASSERT_TRUE(conversion_succeeded(r.status)) << number << ": " << r.message;
        size_t footer = rtf.find("{\\footer");
        ASSERT_NE(footer, std::string::npos) << rtf;
        std::string f = rtf.substr(footer, rtf.find("WORDPERFECT", footer) + 11 - footer);
        EXPECT_NE(f.find("\\chpgn \\tab "), std::string::npos) << number << "\n" << f;
        EXPECT_EQ(f.find("\\qr"), std::string::npos) << number << "\n" << f;
    }
}

}  // namespace

// A contents mark whose text is hidden (the text of an RTF TC field) puts that text into the entry
// only: readers that show hidden text would show it in the body. A visible marked text stays in
// the body and the entry gets a copy. The entry's text is hidden text, so that reading the file
// back shows each text once: the entries' texts come back hidden inside their marks.
TEST(RtfExportFaults, HiddenContentsEntryTextGoesIntoTheEntryOnly)
{
    std::string rtf;
    ConversionResult r = rtf_from_script("rtfx_tc_hidden",
                                         "TK_TEXT \"a\"\nTK_GEN_MARK_BEGIN kind=0x01\nTK_MISC_COMMENT value=0x01\n"
                                         "TK_TEXT \"Entr\"\nTK_EXT_CHAR number=41 set=1\nTK_MISC_COMMENT\n"
                                         "TK_GEN_MARK_END kind=0x01\nTK_TEXT \"b\"\nTK_GEN_MARK_BEGIN kind=0x00\n"
                                         "TK_TEXT \"Shown\"\nTK_GEN_MARK_END kind=0x00\nTK_HARD_RETURN\n",
                                         &rtf);
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_NE(rtf.find("{\\tc {\\v Entr\\'e9}\\tcl2}"), std::string::npos) << rtf;
    EXPECT_EQ(count_of(rtf, "Entr"), 1) << rtf;
    EXPECT_EQ(count_of(rtf, "Shown"), 2) << rtf;
    std::string why;
    EXPECT_TRUE(rtf_groups_balanced(rtf, &why)) << why;

    std::string dir = scratch_dir("rtfx_tc_back");
    write_file(dir + "/doc.rtf", rtf);
    r = run_conversion(test_request("rtf_import", "token_trace", dir + "/doc.rtf", dir + "/trace.txt"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string trace = read_file(dir + "/trace.txt");
    const char* const order[] = {"TK_TEXT \"a\"", "TK_GEN_MARK_BEGIN kind=0x01", "TK_MISC_COMMENT value=0x01",
                                 "TK_TEXT \"Entr\"", "TK_MISC_COMMENT\n", "TK_GEN_MARK_END kind=0x01",
                                 "TK_TEXT \"bShown\"", "TK_GEN_MARK_BEGIN", "TK_MISC_COMMENT value=0x01",
                                 "TK_TEXT \"Shown\"", "TK_MISC_COMMENT\n", "TK_GEN_MARK_END"};
    size_t at = 0;
    for (const char* line : order) {
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
        at += strlen(line);
    }
    EXPECT_EQ(trace.find("TK_TEXT \" \""), std::string::npos) << trace;
}

// A font name that ends inside an extended-character mark (found by fuzzing the Word 2 import into
// this export): the name is escaped byte by byte and nothing past its end is read.
TEST(RtfExportFaults, FontNameEndingInsideACharacterMarkStaysInItsName)
{
    std::string rtf;
    ASSERT_TRUE(conversion_succeeded(
        rtf_from_script("rtfx_font_mark_end",
                        "TK_FONT_CHANGE family=0x20 output_name=\"Ab\\xc0\\x41\" point_size=600\nTK_TEXT \"x\"\n", &rtf)
            .status));
    EXPECT_NE(rtf.find("\\fswiss Ab\\'c0A;}"), std::string::npos) << rtf;
}
