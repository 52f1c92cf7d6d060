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

}  // namespace
