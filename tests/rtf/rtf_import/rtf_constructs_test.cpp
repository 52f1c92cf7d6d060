// rtf_constructs_test.cpp - rtf_import on constructs Word and other writers put in many files:
// groups inside field instructions, notes in table cells, nested tables, shape text boxes.
#include <gtest/gtest.h>

#include "conv.h"
#include "rtf_test_util.h"

namespace {

std::string texts_of(const std::vector<std::string>& lines)
{
    std::string t;
    for (const std::string& l : lines)
        if (l.rfind("TK_TEXT \"", 0) == 0) t += l.substr(9, l.size() - 10) + "|";
    return t;
}

// A formatted field instruction holds groups of its own: they belong to the instruction, and the
// result and everything after the field come through, in a paragraph or in a table cell.
TEST(RtfConstructs, GroupsInsideAFieldInstructionStayInTheInstruction)
{
    struct Case {
        const char* rtf;
        std::vector<std::string> wanted;
    } cases[] = {
        {"{\\rtf1\\ansi\\pard {\\field{\\*\\fldinst ref {\\b Product \\\\* charformat}}{\\fldrslt {\\b MS-DOS}}}"
         " after the field.\\par\\pard Rest of the document.\\par}",
         {"TK_TEXT \"Product ~\"", "TK_TEXT \"MS\"", "TK_TEXT \"DOS\"", "TK_TEXT \" after the field.\"",
          "TK_TEXT \"Rest of the document.\""}},
        {"{\\rtf1\\ansi\\trowd\\cellx3000\\cellx6000\\pard\\intbl {\\field\\fldedit\\fldlock{\\*\\fldinst ref "
         "{\\b\\fs32 Product \\\\* charformat}}{\\fldrslt {\\b\\fs32 MS}{\\b\\fs32 -DOS}}}{\\cell }\\pard\\intbl "
         "{two\\cell }\\pard\\intbl {\\row }\\pard Rest of the document.\\par}",
         {"TK_TEXT \"Product ~\"", "TK_TEXT \"MS\"", "TK_TEXT \"DOS\"", "TK_TEXT \"two\"", "TK_TABLE_OFF",
          "TK_TEXT \"Rest of the document.\""}},
    };
    for (const Case& c : cases) {
        RtfRun r = rtf_trace(c.rtf);
        ASSERT_EQ(r.status, ST_OK) << c.rtf << "\n" << r.output;
        std::string missing;
        EXPECT_TRUE(lines_in_order(r.lines, c.wanted, &missing)) << missing << "\n" << r.output;
        EXPECT_EQ(texts_of(r.lines).find('{'), std::string::npos) << r.output;
    }
}

// A note or annotation whose reference stands in a cell: its \pard neither ends nor opens the
// table; the row goes on after the note until its \row.
TEST(RtfConstructs, NoteInACellLeavesTheTableOpen)
{
    for (const char* dest : {"{\\footnote\\pard\\plain {\\super\\chftn}The note text.}",
                             "{\\*\\atnid X}{\\*\\annotation\\pard\\plain The note text.}"}) {
        std::string rtf = std::string("{\\rtf1\\ansi\\trowd\\cellx3000\\cellx6000\\pard\\intbl Cell one{\\super\\chftn}") +
                          dest + "\\cell\\pard\\intbl Cell two\\cell\\row\\pard After the table.\\par}";
        RtfRun r = rtf_trace(rtf);
        ASSERT_EQ(r.status, ST_OK) << r.output;
        std::string missing;
        EXPECT_TRUE(lines_in_order(r.lines, {"TK_TEXT \"Cell one\"", "TK_TEXT \"The note text.\"",
                                             "TK_TABLE_CELL column=1", "TK_TEXT \"Cell two\"", "TK_TABLE_OFF",
                                             "TK_TEXT \"After the table.\""},
                                   &missing))
            << missing << "\n" << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_TABLE_OFF"), 1u) << r.output;
    }
}

Status loss_kind(const RtfRun& r, const std::string& part)
{
    for (const ConversionLoss& l : r.result.losses)
        if (l.what.find(part) != std::string::npos) return l.kind;
    return 0;
}

// Text of nested tables (in the writers' form and with the text inside the nested properties) and
// of shape text boxes is kept, once, and what was flattened is reported; \super and \sub are
// superscript and subscript.
TEST(RtfConstructs, NestedTablesShapesAndSuperscriptsKeepTheirText)
{
    struct Case {
        const char* rtf;
        std::vector<std::string> wanted;
        const char* loss;  // part of the loss reported, or none
    } cases[] = {
        {"{\\rtf1\\ansi\\trowd\\cellx4000\\cellx8000\\pard\\intbl Outer one\\par\\itap2{\\*\\nesttableprops"
         "\\trowd\\cellx2000\\pard\\intbl\\itap2 Inner words\\nestcell\\nestrow}\\itap1 after the inner\\cell"
         "\\pard\\intbl Outer two\\cell\\row\\pard After the table.\\par}",
         {"TK_TEXT \"Outer one\"", "TK_TEXT \"Inner words\"", "TK_TEXT \"after the inner\"",
          "TK_TABLE_CELL column=1", "TK_TEXT \"Outer two\"", "TK_TABLE_OFF", "TK_TEXT \"After the table.\""},
         "nested tables"},
        {"{\\rtf1\\ansi\\trowd\\cellx4000\\cellx8000\\pard\\intbl Outer one\\par\\pard\\intbl\\itap2 Inner words"
         "\\nestcell{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}{\\nonesttables\\par}\\pard\\intbl after"
         "\\cell\\pard\\intbl Outer two\\cell\\row\\pard After the table.\\par}",
         {"TK_TEXT \"Outer one\"", "TK_TEXT \"Inner words\"", "TK_TEXT \"after\"", "TK_TABLE_CELL column=1",
          "TK_TEXT \"Outer two\"", "TK_TABLE_OFF", "TK_TEXT \"After the table.\""},
         "nested tables"},
        {"{\\rtf1\\pard Before {\\shp{\\*\\shpinst\\shpleft0\\shptop0{\\sp{\\sn shapeType}{\\sv 202}}"
         "{\\shptxt \\pard Boxed words\\par}}{\\shprslt{\\*\\do\\dobxcolumn{\\dptxbxtext\\pard Boxed words\\par}}}}"
         " after\\par}",
         {"TK_TEXT \"Before \"", "TK_TEXT \"Boxed words\"", "TK_TEXT \" after\""}, "text boxes"},
        {"{\\rtf1\\pard Before {\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 1}}}{\\shprslt"
         "{\\*\\do\\dobxcolumn{\\dptxbxtext\\pard Result words\\par}}}} after\\par}",
         {"TK_TEXT \"Before \"", "TK_TEXT \"Result words\"", "TK_TEXT \" after\""}, nullptr},
        {"{\\rtf1\\pard E = mc{\\super 2}, H{\\sub 2}O {\\super a\\nosupersub b}\\par}",
         {"TK_TEXT \"E = mc\"", "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT",
          "TK_TEXT \", H\"", "TK_ATTR_ON attr=ATTR_SUBSCRIPT", "TK_TEXT \"2\"", "TK_ATTR_OFF attr=ATTR_SUBSCRIPT",
          "TK_ATTR_ON attr=ATTR_SUPERSCRIPT", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_SUPERSCRIPT", "TK_TEXT \"b\""},
         nullptr},
    };
    for (const Case& c : cases) {
        RtfRun r = rtf_trace(c.rtf);
        ASSERT_EQ(r.status, ST_OK) << c.rtf << "\n" << r.output;
        std::string missing;
        EXPECT_TRUE(lines_in_order(r.lines, c.wanted, &missing)) << missing << "\n" << r.output;
        std::string texts = texts_of(r.lines);
        EXPECT_EQ(texts.find("shapeType"), std::string::npos) << texts;
        EXPECT_EQ(texts.find("words") , texts.rfind("words")) << "text kept twice: " << texts;
        if (c.loss) EXPECT_EQ(loss_kind(r, c.loss), ST_LEFT_OUT) << c.rtf;
        else EXPECT_TRUE(r.result.losses.empty()) << c.rtf << "\n" << r.result.losses[0].what;
    }
}

// An input that ends inside open groups: the document is finished and the cut is reported.
TEST(RtfConstructs, InputEndingInsideGroupsIsReportedAsCut)
{
    for (const char* rtf : {"{\\rtf1\\pard Before\\par", "{\\rtf1\\pard A{\\footnote\\pard note",
                            "{\\rtf1\\trowd\\cellx3000\\pard\\intbl cell\\cell"}) {
        RtfRun r = rtf_trace(rtf);
        ASSERT_EQ(r.status, ST_OK) << rtf << "\n" << r.output;
        EXPECT_EQ(loss_kind(r, "ends inside a group"), ST_BAD_FORMAT) << rtf;
    }
    RtfRun whole = rtf_trace("{\\rtf1\\pard Before\\par}");
    EXPECT_TRUE(whole.result.losses.empty());
}

// The reader's limits keep the rest of the document: groups nested past its depth are passed over,
// a style sheet past its numbers keeps its first definitions; both are reported.
TEST(RtfConstructs, LimitsKeepTheTextAndReportWhatTheyLeftOut)
{
    std::string deep = "{\\rtf1\\pard Before " + std::string(13000, '{') + "deep" + std::string(13000, '}') + " after\\par}";
    std::string styles = "{\\rtf1{\\stylesheet";
    for (int i = 0; i < 40000; ++i) styles += "{\\s" + std::to_string(i) + " S" + std::to_string(i) + ";}";
    styles += "}\\pard Before after\\par}";
    struct Case {
        std::string rtf;
        const char* loss;
    } cases[] = {{deep, "nested past"}, {styles, "repeat a style number"}};
    for (const Case& c : cases) {
        RtfRun r = rtf_trace(c.rtf);
        ASSERT_EQ(r.status, ST_OK) << c.loss;
        EXPECT_NE(r.output.find("after"), std::string::npos) << c.loss;
        EXPECT_NE(r.output.find("Before"), std::string::npos) << c.loss;
        EXPECT_EQ(loss_kind(r, c.loss), ST_LEFT_OUT) << c.loss;
    }
}

// A {\tc} entry's text stays in the entry (hidden, as the field's), a font name written \'hh is read
// as its bytes.
TEST(RtfConstructs, TocEntryTextAndHexFontNames)
{
    RtfRun tc = rtf_trace("{\\rtf1\\pard Intro{\\field{\\*\\fldinst {TC \"Chapter\" \\\\l 2}}{\\fldrslt }} more"
                          "{\\tc Second\\tcl3} end\\par}");
    ASSERT_EQ(tc.status, ST_OK) << tc.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(tc.lines, {"TK_GEN_MARK_BEGIN kind=0x02", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"Second\"",
                                          "TK_MISC_COMMENT", "TK_GEN_MARK_END kind=0x02", "TK_TEXT \" end\""},
                               &missing))
        << missing << "\n" << tc.output;
    RtfRun font = rtf_trace("{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72 "
                            "\\'96\\'be\\'92\\'a9;}{\\f1\\fswiss Ar\\'e9al;}}\\pard\\f0 x\\f1 y\\par}");
    ASSERT_EQ(font.status, ST_OK) << font.output;
    EXPECT_NE(font.output.find("face_name=\"\\x82l\\x82r \\x96\\xbe\\x92\\xa9\""), std::string::npos) << font.output;
    EXPECT_NE(font.output.find("face_name=\"Ar\\xe9al\""), std::string::npos) << font.output;
}

// \uN without a neutral character keeps its fallback and counts as replaced; in the information
// group \uN is the character, its fallback passed over.
TEST(RtfConstructs, UnicodeWithoutANeutralCharacterIsCountedAndInfoTextsDecodeIt)
{
    RtfRun r = rtf_trace("{\\rtf1\\ansi\\pard a\\u1575?\\u55357\\u56832?b\\u233?\\par}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    EXPECT_EQ(loss_kind(r, "fallback"), ST_CHARS_REPLACED) << r.output;
    RtfRun kept = rtf_trace("{\\rtf1\\ansi\\pard caf\\u233?\\par}");
    EXPECT_TRUE(kept.result.losses.empty()) << kept.output;
    RtfRun info = rtf_trace("{\\rtf1\\ansi{\\info{\\title Caf\\u233\\'e9 ok}}\\pard body\\par}");
    ASSERT_EQ(info.status, ST_OK) << info.output;
    EXPECT_EQ(info.output.find("u233"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(" ok"), std::string::npos) << info.output;
    size_t title = info.output.find("title=\"Caf\\xc0");
    ASSERT_NE(title, std::string::npos) << info.output;
    std::string item = info.output.substr(title, info.output.find('\n', title) - title);
    EXPECT_EQ(item.find("\\xc0", item.find("\\xc0") + 4), item.rfind("\\xc0")) << "one character: " << item;
    EXPECT_NE(item.find("\\xc0 ok\""), std::string::npos) << item;
}

}  // namespace
