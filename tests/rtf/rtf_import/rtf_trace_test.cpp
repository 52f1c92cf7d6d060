// rtf_trace_test.cpp - token traces of rtf_import's edge cases: each case an RTF text, the export
// side's flags and format, the trace lines that must appear in order and the tokens that must not.
#include <gtest/gtest.h>

#include "formats.h"
#include "rtf_test_util.h"

namespace {

// One parameter of the suite: an RTF text, what its trace must and must not hold, and the settings
// of the export side. It is an aggregate filled by position, so a case may stop after `absent` and
// get zero for the last two fields, and a new field belongs at the end with a default, or the
// existing initializers shift.
struct TraceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use letters
    // and digits only, as gtest demands of parameter names.
    const char* name;
    // Not owned. The text must outlive the call of cases(), so it is either a string literal or a
    // text stored through `keep`. It is turned into a std::string by its terminator, so a case
    // cannot hold a zero byte.
    const char* rtf;
    // Each entry is matched from the start of a line, so it may leave off trailing fields:
    // "TK_TABLE_ROW" also accepts a row line with row_flags and height. An entry that must pin a
    // whole text needs the closing quote, as in TK_TEXT "a".
    std::vector<std::string> in_order;
    // Searched over the whole trace, wherever the line stands. A short prefix covers a family, as
    // "TK_GEN_MARK" covers both the begin and the end token, and an open quote covers each text
    // that starts so: `TK_TEXT "1` rejects "1" and "12" alike.
    std::vector<std::string> absent;  // line prefixes that must not occur
    // Changes which tokens are expected of the same RTF: the heading style case expects
    // TK_DOC_STYLE_DEF under DRV_STYLES, while its twin with 0 lists TK_DOC_STYLE as absent and
    // expects just the style's on code with its bold.
    uint16_t export_flags = 0;
    // Also decides the tokens: the same hidden text is expected between TK_MISC_COMMENT tokens for
    // format 0 and between TK_MARK_HIDDEN tokens for FMT_WP6.
    uint16_t export_format = 0;
};

// gtest finds this by the argument's type and prints a failing parameter with it. Without it the
// report would show the struct as raw bytes.
std::ostream& operator<<(std::ostream& os, const TraceCase& c) { return os << c.name; }

// Needs no state of its own: each case runs one conversion and reads nothing but its parameter.
class RtfTrace : public ::testing::TestWithParam<TraceCase> {};

// Runs one case from text to trace and then judges the trace twice, first for the wanted lines in
// their order, then for the prefixes that must not occur. Both checks use the same run, and the
// failure messages carry the full trace so that a case can be corrected without a debugger.
TEST_P(RtfTrace, PutsTheTokens)
{
    const TraceCase& c = GetParam();
    RtfOptions o;
    // Set even when the case's flags are 0, so that zero is preset as a value. Otherwise a case
    // without capabilities would run with whatever flags the export record has without a preset.
    o.flags_set = true;
    o.export_flags = c.export_flags;
    o.export_format = c.export_format;
    RtfRun r = rtf_trace(c.rtf, o);
    // An assertion that ends the test here: after a failed conversion the trace may stop early,
    // and the checks on lines would only add noise to the real cause.
    ASSERT_EQ(r.status, ST_OK) << r.result.message << "\n" << r.output;
    // Checked in the shared body, so each case is also a test that the conversion gave its memory
    // back, including those that skip destinations or replay headers.
    EXPECT_EQ(r.result.leaked_blocks, 0u);
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, c.in_order, &missing)) << "missing: " << missing << "\n" << r.output;
    // Each prefix is a check of its own and does not stop the loop, so one run reports all
    // unwanted tokens of a case.
    for (const std::string& a : c.absent) EXPECT_EQ(count_prefix(r.lines, a), 0u) << a << "\n" << r.output;
}

// Shared by the cases built with `doc`. \f0 is what \plain falls back to, so its Times appears in
// traces that name no font. \f2 has a family but no name on purpose: the first case expects it as
// "tms rmn" with family 0x20, the family of \fswiss.
const char* const kFonts = "{\\fonttbl{\\f0\\froman Times;}{\\f1\\fswiss Arial;}{\\f2\\fswiss;}}";

// Builds the table of cases once the two long tab set lines and the shared table row exist. Cases
// that need the common font table go through `doc` and `keep`; those with a font table of their
// own, or none, are plain literals. To add a case, keep the field order of TraceCase and store any
// text put together at run time through `keep`.
std::vector<TraceCase> cases()
{
    std::string fonts = kFonts;
    // Wraps a body as a whole document with the font table in front, since fonts must be declared
    // before the body selects them. The result is a temporary string, so its c_str() must not go
    // into a case directly.
    auto doc = [&](const std::string& body) { return "{\\rtf1\\ansi" + fonts + body + "}"; };
    // Static because the cases hold bare pointers into these strings and the tests run long after
    // cases() has returned. A local vector would leave each pointer dangling.
    static std::vector<std::string> texts;  // the case texts live as long as the suite
    // Stores a copy and hands out a pointer to the stored characters. The pointer holds good only
    // as long as the vector does not move its elements, which the reserve below sees to.
    auto keep = [&](const std::string& s) {
        texts.push_back(s);
        return texts.back().c_str();
    };
    // Must come before the first call of `keep`. A growing vector moves its strings, and a short
    // string such as the one of HeaderSpaceIsNotText may hold its characters inside the object, so
    // the pointer given out earlier would go stale. The table now stores 28 texts; a table of more
    // than 64 needs a larger number here.
    texts.reserve(64);
    // One row of three cells for the case about cells that reset their paragraph. \pard\intbl
    // comes again after each \cell and once more before \row, so the paragraph's tab stops are
    // reset four times in a row. Only the third cell is bold, which lets the trace show that the
    // attribute starts and ends inside its cell.
    const std::string row = "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl{\\plain\\f1 a}\\cell\\pard\\intbl"
                            "{\\plain\\f1 b}\\cell\\pard\\intbl{\\plain\\b\\f1 c}\\cell\\pard\\intbl\\row";
    // Both lines begin with their first stop, and the loop adds the other 39 entries. The 1915 is
    // \tx500 counted from the page edge with the default margin of 1800 twips: 2300 / 6 = 383 in
    // whole numbers, times 5 is 1915.
    std::string default_set = "TK_PAGEFMT_TAB_SET pos=[1500", one_stop = "TK_PAGEFMT_TAB_SET pos=[1915";
    // A tab set line shows 40 positions, used or not, so 39 passes complete the list.
    for (int i = 1; i < 40; i++) {
        // The default set has 19 stops, 600 units (half an inch) apart: i = 1 gives 2100 and i =
        // 18 gives 12300. From i = 19 on the entry is 65535, the filler of unused places, which
        // makes 21 of them.
        default_set += i < 19 ? "," + std::to_string(1500 + 600 * i) : std::string(",65535");
        one_stop += ",65535";
    }
    // 0x05dc is 1500, the left margin from which the stops are counted and also the first default
    // stop. The closing part makes the wanted line complete, so a set with one stop more or less
    // does not match.
    default_set += "] base=0x05dc";
    one_stop += "] base=0x05dc";
    // Lengths in the wanted lines are 1200 to the inch, RTF's twips 1440, and the numbers agree
    // with dividing by 6 in whole numbers and then multiplying by 5. With \trleft-108 and
    // \cellx2000 the cell is 2108 twips wide: 351 * 5 = 1755. Positions count from the page edge:
    // \li720 after a margin of 1800 is 2520 twips, so 2100. A font size is 25 per half point, so
    // \fs48 gives 1200 and the default 24 gives 600. Line spacing has 256 for a single line of
    // 240, so \sl360 gives 384.
    return {
        {"FontAndColourTables",
         keep(doc("{\\colortbl;\\red255\\green255\\blue255;\\red255\\green0\\blue0;\\red192\\green192\\blue192;}"
                  "\\pard\\plain\\f1\\fs20\\cf2 Red\\cf1  white\\cf3  grey\\f2  default\\par")),
         {"TK_DOC_START", "TK_FONT_CHANGE point_size=500 face_name=\"Times\" family=0x10",
          "TK_FONT_COLOR red=170", "TK_FONT_CHANGE point_size=500 face_name=\"Arial\" family=0x20",
          "TK_TEXT \"Red\"", "TK_FONT_COLOR red=255 green=255 blue=255", "TK_TEXT \" white\"",
          "TK_FONT_COLOR red=170 green=170 blue=170", "TK_TEXT \" grey\"",
          "TK_FONT_CHANGE point_size=500 face_name=\"tms rmn\" family=0x20", "TK_TEXT \" default\""},
         {}},
        // Runs each in a group of its own that names its font, as rtf_export writes them, through
        // more faces than the reader keeps: every change names its face, the one a group's close
        // gives back too, with a size or an attribute that changes with it.
        {"RunGroupsCycleThroughSixFaces",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Rm;}{\\f1\\fswiss Sa;}{\\f2\\fswiss Sb;}{\\f3\\fmodern Mc;}"
         "{\\f4\\fmodern Md;}{\\f12\\fdecor De;}}\\pard{\\plain \\f1 a}{\\plain \\f2 b}{\\plain \\f3 c}{\\plain \\f4 d}"
         "{\\plain \\f12 e}{\\plain \\f1 f}{\\plain \\b\\f2 g}{\\plain \\fs30\\f3 h}{\\plain \\f12 i}\\par}",
         {"TK_FONT_CHANGE point_size=600 face_name=\"Sa\" family=0x20 output_name=\"Sa\"", "TK_TEXT \"a\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\" family=0x10 output_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Sb\" family=0x20 output_name=\"Sb\"", "TK_TEXT \"b\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Mc\" family=0x30 output_name=\"Mc\"", "TK_TEXT \"c\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Md\" family=0x30 output_name=\"Md\"", "TK_TEXT \"d\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"De\" family=0x50 output_name=\"De\"", "TK_TEXT \"e\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Sa\" family=0x20 output_name=\"Sa\"", "TK_TEXT \"f\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"", "TK_ATTR_ON attr=ATTR_BOLD",
          "TK_FONT_CHANGE point_size=600 face_name=\"Sb\" family=0x20 output_name=\"Sb\"", "TK_TEXT \"g\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=750 face_name=\"Mc\" family=0x30 output_name=\"Mc\"", "TK_TEXT \"h\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"De\" family=0x50 output_name=\"De\"", "TK_TEXT \"i\"",
          "TK_FONT_CHANGE point_size=600 face_name=\"Rm\"", "TK_HARD_RETURN"},
         {}},
        {"BoldAndSizeRuns", keep(doc("\\pard\\plain A{\\b bold}B{\\fs48 big{\\i\\b both}}C\\b\\b0 D\\par")),
         {"TK_TEXT \"A\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"", "TK_ATTR_OFF attr=ATTR_BOLD",
          "TK_TEXT \"B\"", "TK_FONT_CHANGE point_size=1200 face_name=\"Times\" family=0x10", "TK_TEXT \"big\"",
          "TK_ATTR_ON attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"both\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_OFF attr=ATTR_ITALIC",
          "TK_FONT_CHANGE point_size=600 face_name=\"Times\" family=0x10", "TK_TEXT \"C\"", "TK_TEXT \"D\""},
         {}},
        {"IndentsWalkTheTabStops",
         keep(doc("{\\pard\\li720 Indented\\par}{\\pard\\fi-720\\li720 Hanging\\par}"
                  "{\\pard\\li720\\ri360 Both\\par}{\\pard Plain\\par}")),
         {"TK_INDENT current=2100 indent=2100", "TK_TEXT \"Indented\"", "TK_HARD_RETURN",
          "TK_INDENT current=2100 indent=2100", "TK_TAB kind=0x80 current=1500 target=1500", "TK_TEXT \"Hanging\"",
          "TK_PAGEFMT_LR_MARGINS left=2100 right=1800", "TK_TEXT \"Both\"",
          "TK_PAGEFMT_LR_MARGINS left=1500 right=1500", "TK_TEXT \"Plain\""},
         {}},
        {"TabSets",
         keep(doc("\\pard\\tx1440\\tqr\\tx2880\\tqc\\tldot\\tx4320 A\\tab B\\par\\pard\\tx1440\\tx1440 C\\par")),
         {"TK_PAGEFMT_TAB_SET pos=[2700,3900,5100,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] kind=#0250 base=0x05dc",
          "TK_TEXT \"A\"", "TK_TAB kind=0x02", "TK_TEXT \"B\"",
          "TK_PAGEFMT_TAB_SET pos=[2700,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,"
          "65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
          "TK_TEXT \"C\""},
         {}},
        {"TableRowsAndMergedCells",
         keep(doc("\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\intbl A\\cell B\\cell\\row"
                  "\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000\\pard\\intbl C\\cell D\\cell\\row"
                  "\\trowd\\trrh-400\\clmgf\\cellx1000\\clmrg\\cellx2000\\pard\\intbl M\\cell\\cell\\row"
                  "\\pard After\\par")),
         {"TK_DEF_TABLE shading=10 column_count=2 left_edge=1410 gutter_left=90 gutter_right=90 "
          "carried_12=[0x0028] left_edge_22=1410 width=[1755,1665]",
          "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TEXT \"A\"",
          "TK_TABLE_CELL column=1 col_span=0x01 row_span=1", "TK_TEXT \"B\"",
          "TK_TABLE_ROW row_flags=0x03 border_bytes=4", "TK_TEXT \"C\"", "TK_TEXT \"D\"", "TK_TABLE_OFF",
          "TK_DEF_TABLE shading=10 column_count=2 left_edge=1500 carried_12=[0x0028] left_edge_22=1500 width=[830,830]",
          "TK_TABLE_ROW row_flags=0x01 height=330 border_bytes=4", "TK_TABLE_CELL col_span=0x02 row_span=1",
          "TK_TEXT \"M\"", "TK_TABLE_OFF", "TK_TEXT \"After\""},
         {}},
        // A row of fewer cells whose boundaries begin as the last row's is another table, and so is
        // one of more cells again: the cells past the narrower row's count as cleared.
        {"TableRowNarrowsAndWidens",
         keep(doc("\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl A\\cell B\\cell C\\cell\\row"
                  "\\trowd\\cellx2000\\cellx4000\\pard\\intbl D\\cell E\\cell\\row"
                  "\\trowd\\cellx2000\\cellx4000\\pard\\intbl F\\cell G\\cell\\row"
                  "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl H\\cell I\\cell J\\cell\\row"
                  "\\pard After\\par")),
         {"TK_DEF_TABLE shading=10 column_count=3", "TK_TEXT \"C\"", "TK_TABLE_OFF",
          "TK_DEF_TABLE shading=10 column_count=2", "TK_TEXT \"D\"", "TK_TEXT \"G\"", "TK_TABLE_OFF",
          "TK_DEF_TABLE shading=10 column_count=3", "TK_TEXT \"H\"", "TK_TEXT \"J\"", "TK_TABLE_OFF",
          "TK_TEXT \"After\""},
         {}},
        {"HeadingStyleWithStyles",
         keep(doc("{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs32 heading 1;}}\\pard\\plain\\s1\\b\\fs32 Title\\par"
                  "\\pard\\plain Body\\par")),
         {"TK_DOC_STYLE_DEF name=\"heading 1\" type=0x01 number=1", "TK_ATTR_ON attr=ATTR_BOLD",
          "TK_GEN_MARK_BEGIN", "TK_DOC_STYLE_PART2", "TK_GEN_MARK_END", "TK_DOC_STYLE_DEF number=1",
          "TK_STYLE_ON number=1 name=\"heading 1\"", "TK_STYLE_CODES_END", "TK_TEXT \"Title\"",
          "TK_STYLE_OFF number=1 name=\"heading 1\"", "TK_STYLE_CODES_END", "TK_TEXT \"Body\""},
         {"TK_PAGEFMT_PAGE_SIZE"},
         DRV_STYLES},
        {"HeadingStyleWithoutStyles",
         keep(doc("{\\stylesheet{\\s0 Normal;}{\\s1\\b\\fs32 heading 1;}}\\pard\\plain\\s1\\b\\fs32 Title\\par")),
         {"TK_STYLE_ON number=1 name=\"heading 1\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_STYLE_CODES_END",
          "TK_TEXT \"Title\""},
         {"TK_DOC_STYLE", "TK_GEN_MARK"}},
        {"Footnotes",
         keep(doc("\\ftnbj\\pard text{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Note.} more\\par "
                  "Some text\\plain *{\\footnote *Own mark note} end\\par")),
         {"TK_TEXT \"text\"", "TK_SET_FOOTNOTE_NUMBER",
          "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 keep_together=600 flags=0x30 mark_count=1 "
          "numbering_chars=[0x0031] style_in_text=#c305c38dc405c4 style_in_note=#2020202020c305c38dc405c4",
          "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \" Note.\"", "TK_NOTE_FOOTNOTE",
          "TK_TEXT \" more\"", "TK_TEXT \"Some text\"", "TK_SET_FOOTNOTE_NUMBER",
          "TK_DEF_FOOTNOTE_OPTS spacing_in_notes=256 keep_together=600 flags=0x31 mark_count=1 "
          "numbering_chars=[0x002a] style_in_text=#c305c38dc405c4 style_in_note=#2020202020c305c38dc405c4",
          "TK_NOTE_FOOTNOTE flags=0x81 number=0x002a", "TK_TEXT \"Own mark note\"", "TK_NOTE_FOOTNOTE",
          "TK_TEXT \" end\""},
         {"TK_TEXT \"Some text *\"", "TK_NOTE_ENDNOTE"}},
        {"EndnotesPlacedAtTheSection",
         keep(doc("\\endnotes\\pard a{\\super\\chftn}{\\footnote{\\super\\chftn} n}\\sect\\pard b\\par")),
         {"TK_NOTE_ENDNOTE number=0x0001", "TK_NOTE_ENDNOTE", "TK_HARD_RETURN", "TK_GEN_ENDNOTE_PLACE"},
         {"TK_NOTE_FOOTNOTE"}},
        {"HeadersReplayFirstPageFirst",
         keep(doc("{\\headerf First \\chpgn\\par}{\\header Page \\chpgn\\par}\\pard Body one\\par Body two\\par")),
         {"TK_HF_HEADER_A occurrence=2", "TK_TEXT \"First \"", "TK_PAGE_NUMBER", "TK_HARD_RETURN",
          "TK_HF_HEADER_A", "TK_TEXT \"Body one\"", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Page \"",
          "TK_PAGE_NUMBER", "TK_HF_HEADER_A", "TK_HARD_RETURN", "TK_TEXT \"Body two\""},
         {}},
        {"TitlePageReplaysOnlyFirstPageLists",
         keep(doc("\\titlepg{\\footer Foot\\par}\\pard One\\par Two\\par")),
         {"TK_TEXT \"One\"", "TK_HF_FOOTER_A occurrence=1", "TK_TEXT \"Foot\"", "TK_HF_FOOTER_A", "TK_TEXT \"Two\""},
         {}},
        {"Fields",
         keep(doc("\\pard {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}|"
                  "{\\field{\\*\\fldinst MERGEFIELD Name}{\\fldrslt Name}}|"
                  "{\\field{\\*\\fldinst MERGEFIELD Last \\\\* MERGEFORMAT}}|"
                  "{\\field{\\*\\fldinst =2+2}{\\fldrslt 4}}|"
                  "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}|"
                  "{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\"}}|"
                  "{\\field{\\*\\fldinst SYMBOL 65}}|"
                  "{\\field{\\*\\fldinst DATE \\\\@ \"MMMM d, yyyy\"}{\\fldrslt today}}|"
                  "{\\field{\\*\\fldinst TIME}{\\fldrslt now}}|"
                  "{\\field{\\*\\fldinst INCLUDE other.doc}{\\fldrslt inc}}|"
                  "{\\field{\\*\\fldinst AUTONUMLGL}}{\\field{\\*\\fldinst AUTONUMLGL}}|"
                  "{\\field{\\*\\fldinst }{\\fldrslt empty}}\\par")),
         {"TK_PAGE_NUMBER", "TK_TEXT \"|\"", "TK_MERGE_FIELD", "TK_TEXT \"Name~\"", "TK_TEXT \"Name\"",
          "TK_MERGE_FIELD", "TK_TEXT \"Last ~\"", "TK_TEXT \"4\"", "TK_TEXT \"link\"",
          "TK_EXT_CHAR number=3 set=4", "TK_TEXT \"|\"", "TK_EXT_CHAR number=32", "TK_TEXT \"|\"",
          "TK_DISP_DATE tmpl=\"3 1, 4\"", "TK_TEXT \"|\"", "TK_DISP_DATE tmpl=\"8:90\"", "TK_TEXT \"|\"",
          "TK_GEN_SUBDOC_BEGIN len=10 value=0x01 file_name=\"other.doc\"", "TK_TEXT \"inc\"",
          "TK_GEN_SUBDOC_END len=10 value=0x01 file_name=\"other.doc\"",
          "TK_DEF_PARANUM level_chars=[0x0020,0x0031,0x0020,0x002e,0x0031,0x0020,0x002e,0x0031,0x0020,0x002e,"
          "0x0031,0x0020,0x002e,0x0031,0x0020,0x002e,0x0031,0x0020,0x002e,0x0031,0x0020,0x002e,0x0031,0x0020] "
          "level_flags=0xfe",
          "TK_DISP_PARANUM", "TK_DISP_PARANUM", "TK_TEXT \"|\"", "TK_TEXT \"empty\""},
         // A field the reader does not know (HYPERLINK) shows its result, never its instruction.
         {"TK_TEXT \"1", "TK_TEXT \"today", "TK_TEXT \"now", "TK_TEXT \"\\\"x"}},
        {"Bookmarks", keep(doc("\\pard {\\*\\bkmkstart mark1}marked{\\*\\bkmkend mark1}\\par")),
         {"TK_MARK_BOOKMARK len=5 flags=0x02 name=\"mark1\"", "TK_TEXT \"marked\"",
          "TK_MARK_BOOKMARK len=5 flags=0x04 name=\"mark1\""},
         {}},
        {"HiddenTextToComment", keep(doc("\\pard {\\v hidden} c\\par")),
         {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"hidden\"", "TK_MISC_COMMENT", "TK_TEXT \" c\""},
         {"TK_MARK_HIDDEN"}},
        {"HiddenTextToHiddenMarks", keep(doc("\\pard {\\v hidden} c\\par")),
         {"TK_MARK_HIDDEN", "TK_TEXT \"hidden\"", "TK_MARK_HIDDEN value=0x80", "TK_TEXT \" c\""},
         {"TK_MISC_COMMENT"},
         0, FMT_WP6},
        {"PictureWithoutCapability", keep(doc("\\pard before{\\pict\\wmetafile8\\picwgoal1440 0102}after\\par")),
         {"TK_TEXT \"before\"", "TK_TEXT \"after\""},
         {"TK_DOC_PICTURE", "TK_BOX_FIGURE"}},
        {"SectionColumnsPageNumbersLineNumbers",
         keep(doc("\\sectd\\cols2\\colsx720\\pgnucltr\\pgnstarts5\\linemod5\\pgnx10000\\pgny15000 \\pard two\\par")),
         {"TK_DEF_COLUMNS count_flags=0x02 edges=[1500,4800,5400,8700]", "TK_COLUMNS_ON",
          "TK_PAGEFMT_PAGENUM_POS position=5 value=200", "TK_SET_PAGE_NUMBER number=32773 style=0x03",
          "TK_SET_LINE_NUMBERING flags=0xa5 position=1275 start=1", "TK_TEXT \"two\""},
         {}},
        {"SpecialCharactersAndHyphens",
         keep(doc("\\pard a-b\\~c\\-d\\_e\\{\\}\\\\ \\bullet\\endash\\'e9\\par")),
         {"TK_TEXT \"a\"", "TK_HYPHEN", "TK_TEXT \"b\"", "TK_HARD_SPACE", "TK_TEXT \"c\"", "TK_SOFT_HYPHEN",
          "TK_TEXT \"d\"", "TK_TEXT \"-e\"", "TK_TEXT \"{\"",
          "TK_TEXT \"}\"", "TK_TEXT \"\\\\ \"", "TK_EXT_CHAR number=3 set=4", "TK_EXT_CHAR number=33 set=4",
          "TK_EXT_CHAR number=41 set=1"},
         {}},
        {"SymbolSigns",
         keep(doc("\\pard {\\field{\\*\\fldinst SYMBOL 210 \\\\f \"Symbol\"}}{\\field{\\*\\fldinst SYMBOL 211 \\\\f \"symbol\"}}"
                  "{\\field{\\*\\fldinst SYMBOL 226 \\\\f \"Symbol\"}}{\\field{\\*\\fldinst SYMBOL 227 \\\\f \"Symbol\"}}"
                  "{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Wingdings\"}}\\par")),
         // Each form of a sign maps to that sign: 22 is the registered sign, 23 the copyright sign.
         {"TK_EXT_CHAR number=22 set=4", "TK_EXT_CHAR number=23 set=4", "TK_EXT_CHAR number=22 set=4",
          "TK_EXT_CHAR number=23 set=4", "TK_EXT_CHAR number=32"},
         {}},
        {"HeaderSpaceIsNotText", keep("{\\rtf1 text\\par}"), {"TK_TEXT \"text\""}, {"TK_TEXT \" "}},
        {"HeldCharactersBecomeTokens", keep("{\\rtf1 {\\pca \\'82a-b}x}"),
         {"TK_EXT_CHAR number=41 set=1", "TK_TEXT \"a\"", "TK_HYPHEN", "TK_TEXT \"b\"", "TK_TEXT \"x\""},
         {}},
        {"UnknownDestinationSkipped", keep(doc("\\pard a{\\*\\unknownword {nested} text}b\\;c\\par")),
         {"TK_TEXT \"a\"", "TK_TEXT \"b;c\""},
         {"TK_TEXT \"nested", "TK_TEXT \" text"}},
        {"SideBySideParagraphs",
         keep(doc("\\pard\\sbys\\li0\\ri5000 Left column\\par\\pard\\sbys\\li5000\\ri0 Right column\\par"
                  "\\pard After\\par")),
         {"TK_DEF_COLUMNS count_flags=0x42 edges=[1500,4530,5665,8700]", "TK_COLUMNS_ON", "TK_TEXT \"Left column\"",
          "TK_HARD_PAGE", "TK_TEXT \"Right column\"", "TK_COLUMNS_END_EOL", "TK_TEXT \"After\"", "TK_HARD_RETURN"},
         {"TK_INDENT"}},
        {"FramedParagraphIsATextBox",
         keep(doc("{\\pard\\posx1440\\absw2880 text\\par}\\pard next\\par")),
         {"TK_DEF_TEXTBOX_OPTS numbering=1", "TK_BOX_TEXT number=0x0021 anchor=0x02 align=0x20 width=2400",
          "TK_TEXT \"text\"", "TK_HARD_RETURN", "TK_BOX_TEXT", "TK_TEXT \"next\""},
         {}},
        {"SpacingAndHyphenationValues",
         keep("{\\rtf1\\margl1440\\margr1440\\hyphhotz360\\pard\\sl360 a\\par\\pard\\sl-240 b\\par"
              "\\pard\\expnd60 c\\par\\pard\\fs0\\f300 d\\par}"),
         {"TK_PAGEFMT_HYPH_ZONE left_zone=5 right_zone=2", "TK_HYPHENATION_ON", "TK_PAGEFMT_LINE_SPACING spacing=384",
          "TK_TEXT \"a\"", "TK_PAGEFMT_LINE_SPACING spacing=256", "TK_TEXT \"b\"",
          "TK_SET_SPACING word_spacing=85 letter_spacing=85", "TK_TEXT \"c\"", "TK_FONT_CHANGE", "TK_TEXT \"d\""},
         {"TK_PAGEFMT_LR_MARGINS"}},
        {"DocumentInformation",
         keep(doc("{\\info{\\title A Title}{\\author Me}{\\creatim\\yr1994\\mo5\\dy12\\hr10\\min30}}\\pard x\\par")),
         {"TK_DOC_SUMMARY created=\"5-12-1994 10:30\" title=\"A Title\" author=\"Me\"", "TK_TEXT \"x\""},
         {}},
        // Groups of one kind after another and a \plain that changes nothing put no formats, but
        // every group or \plain that does change them still puts its tokens before its text.
        {"PlainGroupsInARow",
         "{\\rtf1\\ansi\\pard\\sl480 A{\\b B}{\\plain C}\\b D\\plain E{\\plain\\v hid}{\\plain F}{\\plain \\b G}\\par}",
         {"TK_PAGEFMT_LINE_SPACING spacing=512", "TK_TEXT \"A\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"B\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \"C\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"D\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TEXT \"E\"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"hid\"",
          "TK_MISC_COMMENT", "TK_TEXT \"F\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"G\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_HARD_RETURN"},
         {}},
        {"PlainGroupsAfterParagraphs",
         "{\\rtf1\\ansi{\\pard\\li720 {\\b One}\\par}{\\plain Two}{\\pard\\fi360\\li720 Three\\par}{\\plain\\b Four}\\par}",
         {"TK_INDENT current=2100 indent=2100", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"One\"",
          "TK_ATTR_OFF attr=ATTR_BOLD", "TK_HARD_RETURN", "TK_TEXT \"Two\"", "TK_INDENT current=2100 indent=2100",
          "TK_TAB current=2400 target=2400", "TK_TEXT \"Three\"", "TK_HARD_RETURN", "TK_ATTR_ON attr=ATTR_BOLD",
          "TK_TEXT \"Four\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_HARD_RETURN"},
         {}},
        {"PlainInAFieldInstruction",
         "{\\rtf1\\ansi\\pard A{\\field{\\*\\fldinst {\\plain HYPERLINK} \"x\"}{\\fldrslt {\\plain\\b link}}} B\\par}",
         {"TK_TEXT \"A\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"link\"", "TK_ATTR_OFF attr=ATTR_BOLD",
          "TK_TEXT \" B\"", "TK_HARD_RETURN"},
         {}},
        {"PlainGroupsAcrossSections",
         "{\\rtf1\\ansi\\pard{\\plain\\ul U}{\\plain\\ul0 V}{\\plain\\fs48 W}{\\plain X}\\sect\\sectd\\pgnrestart"
         "{\\plain Y}\\page{\\plain Z}\\par}",
         {"TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"U\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TEXT \"V\"",
          "TK_FONT_CHANGE point_size=1200", "TK_TEXT \"W\"", "TK_FONT_CHANGE point_size=600", "TK_TEXT \"X\"",
          "TK_HARD_RETURN", "TK_HARD_PAGE", "TK_SET_PAGE_NUMBER number=1", "TK_TEXT \"Y\"", "TK_HARD_PAGE",
          "TK_TEXT \"Z\"", "TK_HARD_RETURN"},
         {}},
        // Cells that reset their paragraph (\\cell\\pard\\intbl) put each cell, and the default tab
        // set only where the set put before is another one (after "Two", not after "One" or "Three").
        {"CellsResetTheirParagraphs",
         keep(doc("\\pard\\tx0\\tx720\\tx1440\\tx2160\\tx2880\\tx3600\\tx4320\\tx5040\\tx5760\\tx6480\\tx7200"
                  "\\tx7920\\tx8640\\tx9360\\tx10080\\tx10800\\tx11520\\tx12240\\tx12960{\\plain\\f1 One}\\par" +
                  row + row + "\\pard\\tx500{\\plain\\f1 Two}\\par" + row + "\\pard{\\plain\\f1 Three}\\par" + row)),
         {default_set, "TK_TEXT \"One\"", "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL",
          "TK_TEXT \"a\"", "TK_TABLE_CELL column=1", "TK_TEXT \"b\"", "TK_TABLE_CELL column=2",
          "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"c\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_TABLE_ROW", "TK_TABLE_CELL",
          "TK_TEXT \"a\"", "TK_TABLE_CELL column=1", "TK_TEXT \"b\"", "TK_TABLE_CELL column=2", "TK_TEXT \"c\"",
          "TK_TABLE_OFF", one_stop, "TK_TEXT \"Two\"", "TK_DEF_TABLE", "TK_TABLE_ROW",
          "TK_TABLE_CELL", default_set, "TK_TEXT \"a\"", "TK_TABLE_CELL column=1",
          "TK_TEXT \"b\"", "TK_TABLE_CELL column=2", "TK_TEXT \"c\"", "TK_TABLE_OFF", "TK_TEXT \"Three\"",
          "TK_DEF_TABLE", "TK_TABLE_ROW", "TK_TABLE_CELL", "TK_TEXT \"a\"", "TK_TABLE_CELL column=1", "TK_TEXT \"b\"",
          "TK_TABLE_CELL column=2", "TK_TEXT \"c\"", "TK_TABLE_OFF"},
         {}},
    };
}

// The generator runs cases() when gtest registers the tests and copies the structs, but the copies
// still point at the texts kept in the static vector. The lambda names each test after its case,
// so a single one can be picked with a filter such as EdgeCases/RtfTrace.PutsTheTokens/TabSets.
INSTANTIATE_TEST_SUITE_P(EdgeCases, RtfTrace, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TraceCase>& i) { return std::string(i.param.name); });

// A picture reaches the export side as a stream of its decoded bytes, then as a figure box put twice.
TEST(RtfPicture, StreamHoldsTheDecodedBytes)
{
    // The flag is what lets the picture through: the case PictureWithoutCapability, with flags 0,
    // expects neither the picture stream nor the figure box.
    RtfOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES;
    std::string hex;
    std::string bytes;
    // Makes the picture twice in step, as hex digits for the RTF text and as the bytes those
    // digits stand for, so the expected stream does not depend on the reader's own decoding.
    for (int i = 0; i < 300; i++) {
        static const char digits[] = "0123456789abcdef";
        // 37 is odd, so the first 256 values of i give each byte value exactly once and the last
        // 44 repeat some. The sequence starts 0x0b, 0x30, 0x55. Zero and the values above 0x7f are
        // thus covered, which a reader that treats the data as text would spoil.
        int b = (i * 37 + 11) & 0xFF;
        hex += digits[b >> 4];
        // Every third byte has its low digit in upper case while the high digit stays lower case,
        // so the reader must take both cases, even mixed in one byte: i = 0 is written "0B".
        hex += (i % 3) ? digits[b & 15] : (char)toupper(digits[b & 15]);
        // Breaks the line after each 40 bytes, that is 80 digits, and so between two bytes. The
        // reader must skip the breaks: a break counted as data would change the stream's length
        // from 300.
        if (i % 40 == 39) hex += "\r\n";
        bytes.push_back((char)b);
    }
    // The goal size is in twips and sets the size of the box: 1440 by 720 becomes 1200 by 600 in
    // the figure line below. The texts x and y on either side show where in the stream the
    // picture's tokens fall.
    RtfRun r = rtf_trace("{\\rtf1\\pard x{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal1440\\pichgoal720 " + hex +
                             "}y\\par}",
                         o);
    ASSERT_EQ(r.status, ST_OK) << r.output;
    // Collects the hex dump that the trace prints under the picture line. The dump covers several
    // lines, so they are joined before the comparison.
    std::string dump;
    // True from the picture line to the first line that is not part of its dump, so dump lines
    // under any other token are not mixed in.
    bool in = false;
    for (const std::string& l : r.lines) {
        // 14 is the length of the name, so the line is recognised whatever its fields are, and the
        // next check then compares it in full. compare() from position 0 is also fine for lines
        // shorter than that: they are simply unequal.
        if (l.compare(0, 14, "TK_DOC_PICTURE") == 0) {
            EXPECT_EQ(l, "TK_DOC_PICTURE stream=300 count=1 format=729");
            in = true;
        } else if (in && l.compare(0, 4, "  | ") == 0) {
            // Drops the four characters of the dump's margin and keeps the digits.
            dump += l.substr(4);
        } else {
            in = false;
        }
    }
    // The dump is in lower case and without breaks, so the expected digits are built again from
    // the bytes. The text in `hex` has mixed case and line ends and could not be compared.
    std::string want;
    // Read as unsigned char because plain char may be signed: a byte such as 0x80 would then be
    // negative, and its shift by 4 would index in front of the digits.
    for (unsigned char c : bytes) {
        static const char digits[] = "0123456789abcdef";
        want += digits[c >> 4];
        want += digits[c & 15];
    }
    EXPECT_EQ(dump, want);
    std::string missing;
    // The order matters to a receiver: the stream of bytes comes first, then the box that shows
    // it, then the text that follows the picture. The box's opening line is given with all its
    // sizes, while the bare name after it stands for the closing token.
    EXPECT_TRUE(lines_in_order(r.lines,
                               {"TK_TEXT \"x\"", "TK_DOC_PICTURE stream=300 count=1 format=729",
                                "TK_BOX_FIGURE number=0x0021 anchor=0x02 width=1200 height=600 scale_x=100 "
                                "scale_y=100 contents=0x80 width_103=1200 height_105=600",
                                // The box closes with a zero record, as receivers that nest boxes need.
                                "TK_BOX_FIGURE",
                                "TK_TEXT \"y\""},
                               &missing))
        << missing << "\n" << r.output;
    // The picture's data passes through storage of its own, which the trace cases with flags 0 do
    // not reach, so the count of leaked blocks is checked here too.
    EXPECT_EQ(r.result.leaked_blocks, 0u);
}

// Checks that the word for the kind of picture selects the format number in the token, with the
// same two data bytes for both kinds. The Windows metafile's 729 is covered by the test before.
TEST(RtfPicture, FormatsByKind)
{
    RtfOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES;
    // The stream's length is part of the wanted line. The \macpict data goes out as the two bytes
    // given, while \wbitmap0 gives 36, so 34 bytes are put beyond the picture's own data. \picw4
    // gives that bitmap a width.
    struct {
        const char* words;
        const char* line;
        size_t stream;
    } kinds[] = {{"\\macpict", "TK_DOC_PICTURE stream=2 count=1 format=736", 2},
                 {"\\wbitmap0\\picw4", "TK_DOC_PICTURE stream=36 count=1 format=735", 36}};
    for (auto& k : kinds) {
        // The space after the words ends the last control word, so 0102 is read as data. Without
        // it the digits would join the number of \picw4.
        RtfRun r = rtf_trace(std::string("{\\rtf1\\pard{\\pict") + k.words + " 0102}\\par}", o);
        ASSERT_EQ(r.status, ST_OK) << r.output;
        // Exactly one such line: the picture must be put, and put only once.
        EXPECT_EQ(count_prefix(r.lines, k.line), 1u) << k.words << "\n" << r.output;
    }
}

// A run is put when 1514 bytes are pending; a double-byte lead byte joins its trail under 932 only.
TEST(RtfText, RunLengthsAndLeadBytes)
{
    // Tries both sides of the limit in one text. The 1514 letters a fill one run exactly, and the
    // 1515 letters b must come out as a run of 1514 and a run of one. The \b between them ends the
    // first run whatever its length, so the two do not influence each other.
    RtfRun r = rtf_trace("{\\rtf1\\pard " + std::string(1514, 'a') + "\\b " + std::string(1515, 'b') + "\\par}");
    ASSERT_EQ(r.status, ST_OK);
    // The closing quote in the prefix fixes the length of the run. Without it a longer run of the
    // same letter would match as well.
    EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"" + std::string(1514, 'a') + "\""), 1u);
    EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"" + std::string(1514, 'b') + "\""), 1u);
    // The letter left over must still be put, as a text of its own.
    EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"b\""), 1u);

    // Holds two double-byte characters, the first as raw bytes 81 40, the second as the escapes
    // \'82\'a0, each followed by a plain letter, so both ways of writing a pair are tried. The C++
    // escape \x40 ends at the x because x is not a hex digit; a letter from a to f there would be
    // taken into it.
    std::string dbcs = "{\\rtf1\\pard \x81\x40x\\'82\\'a0y\\par}";
    RtfOptions o;
    o.in_code_page = 932;
    RtfRun j = rtf_trace(dbcs, o);
    ASSERT_EQ(j.status, ST_OK);
    // One token for each pair. Four bytes read singly would give another count, and the check on
    // "x" below shows that the trail byte 0x40 was not left over as an @ in the text.
    EXPECT_EQ(count_prefix(j.lines, "TK_EXT_CHAR"), 2u) << j.output;
    EXPECT_EQ(count_prefix(j.lines, "TK_TEXT \"x\""), 1u) << j.output;
    // The same bytes without a code page option, as the counterpart: no pairs are formed, so 0x40
    // is the letter @ and joins the x after it.
    RtfRun w = rtf_trace(dbcs);  // code page 1252: 0x81 is one character and 0x40 text
    EXPECT_EQ(count_prefix(w.lines, "TK_TEXT \"@x\""), 1u) << w.output;
    // The three bytes outside ASCII, 81, 82 and a0, each make a token of their own.
    EXPECT_EQ(count_prefix(w.lines, "TK_EXT_CHAR"), 3u) << w.output;
}

// A fragment puts no page setup of its own.
TEST(RtfText, FragmentPutsNoDocumentSetup)
{
    RtfOptions o;
    o.fragment = true;
    // The text sets a paper width and a left margin that differ from the defaults, so a document
    // would have something to put. With the default values a missing token would prove little.
    RtfRun r = rtf_trace("{\\rtf1\\paperw10000\\margl1000\\pard x\\par}", o);
    ASSERT_EQ(r.status, ST_OK);
    EXPECT_EQ(count_prefix(r.lines, "TK_PAGEFMT_PAGE_SIZE"), 0u) << r.output;
    EXPECT_EQ(count_prefix(r.lines, "TK_PAGEFMT_LR_MARGINS"), 0u) << r.output;
    EXPECT_EQ(count_prefix(r.lines, "TK_DOC_BINDING"), 0u) << r.output;
    // The same text as a document, to show that the tokens above are missing because of the
    // fragment option and not because the words went unread. The width is 10000 / 6 = 1666, times
    // 5 is 8330; the height is not in the text and comes out as 13200, which is 11 inches.
    RtfRun d = rtf_trace("{\\rtf1\\paperw10000\\margl1000\\pard x\\par}");
    EXPECT_EQ(count_prefix(d.lines, "TK_PAGEFMT_PAGE_SIZE height=13200 width=8330"), 1u) << d.output;
}

TEST(RtfObject, EmbeddedObjectStream)
{
    RtfOptions o;
    o.flags_set = true;
    // Both flags are needed: the object's data is wanted as one stream and the picture in its
    // \result as another.
    o.export_flags = DRV_OBJECTS | DRV_PICTURES;
    // The object and its result carry different data, 0102 and 0a0b, so the trace shows which of
    // the two ended up in which stream.
    RtfRun r = rtf_trace("{\\rtf1\\pard{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}"
                         "{\\result{\\pict\\wmetafile8 0a0b}}}\\par}",
                         o);
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    // The dump line has 32 digits for the 16 bytes of the stream. The last two bytes are the 0102
    // of \objdata, so 14 bytes are put in front of them. The object comes before the picture of
    // its result, which is a stream of just its two bytes.
    EXPECT_TRUE(lines_in_order(r.lines,
                               {"TK_DOC_OBJECT stream=16 count=1", "  | 08006f626a6563743100020000000102",
                                "TK_DOC_PICTURE stream=2 count=1 format=729"},
                               &missing))
        << missing << "\n" << r.output;
}

}  // namespace

// Keep with next: the block holds the kept paragraph and the one after it, and ends there.
TEST(RtfParagraph, KeepWithNextEndsWithTheParagraphItKeeps)
{
    // Three paragraphs are needed: the one that is kept, the one it is kept with, and a third to
    // show that the block does not run on. Only the first has \keepn, and the \pard of the second
    // clears it.
    RtfRun r = rtf_trace("{\\rtf1\\ansi\\pard\\keepn Heading\\par\\pard Body text\\par\\pard More\\par}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    // The token with flags=0x01 closes the block. It must follow the hard return of "Body text"
    // and precede "More"; closing it after "Heading" would leave nothing to hold the two
    // paragraphs together.
    EXPECT_TRUE(lines_in_order(r.lines,
                               {"TK_BLOCK_PROTECT", "TK_TEXT \"Heading\"", "TK_HARD_RETURN", "TK_TEXT \"Body text\"",
                                "TK_HARD_RETURN", "TK_BLOCK_PROTECT flags=0x01", "TK_TEXT \"More\""},
                               &missing))
        << missing << "\n" << r.output;
}

// The creation date is month, day, year and time in the stream whatever order its words come in,
// and the export writes it back in that order.
TEST(RtfDocument, CreationDateKeepsOneFieldOrder)
{
    // The same date with its words in two orders, which must give the same line. The revision date
    // after it has another year and month, so a reader that let \revtim write into the creation
    // date would show 2006 or 7.
    for (const char* date : {"\\yr2001\\mo2\\dy3\\hr4\\min5", "\\mo2\\min5\\dy3\\hr4\\yr2001"}) {
        // Adds the date words to each failure message in the loop body, since both passes fail at
        // the same place in the source.
        SCOPED_TRACE(date);
        RtfRun r = rtf_trace(std::string("{\\rtf1\\ansi{\\info{\\creatim") + date + "}{\\revtim\\yr2006\\mo7}}x\\par}");
        ASSERT_EQ(r.status, ST_OK) << r.output;
        // The closing quote is part of the search, so the created field must end after the time.
        // Day, month and minute stand without leading zeros, as in 2-3-2001 4:5.
        EXPECT_NE(r.output.find("TK_DOC_SUMMARY created=\"2-3-2001 4:5\""), std::string::npos) << r.output;
    }
    // The second half goes through files and the real export, because a trace shows the token but
    // not what a writer makes of it.
    std::string dir = scratch_dir("rtf-creatim");
    write_file(dir + "/in.rtf", "{\\rtf1\\ansi{\\info{\\creatim\\yr2001\\mo2\\dy3\\hr4\\min5}}x\\par}");
    ConversionResult c = run_conversion(test_request("rtf_import", "rtf_export", dir + "/in.rtf", dir + "/out.rtf"));
    ASSERT_EQ(status_low(c.status), ST_OK) << c.message;
    // The closing brace follows \yr2001 directly, so the group must hold the date alone: the hour
    // and minute of the source text are not expected in the exported file.
    EXPECT_NE(read_file(dir + "/out.rtf").find("{\\creatim\\mo2\\dy3\\yr2001}"), std::string::npos);
}

// Rows and cells that the writer wraps in groups of their own (latex2rtf) make one table, as the
// same rows without the groups do: the paragraph outside the groups does not end the table.
TEST(RtfTable, RowsInTheirOwnGroupsAreOneTable)
{
    // Each row is a group, and each cell's paragraph is a group inside it, so \row is read when
    // the cell's group and its \intbl have already ended. That is the state that could be taken
    // for the end of the table.
    const char* grouped =
        "{\\rtf1\\ansi{\\pard Before\\par}\n{\\trowd\\cellx1000\\cellx2000\n{\\pard\\intbl\\ql {A1}\\cell}\n"
        "{\\pard\\intbl {B1}\\cell}\n\\row}\n{\\trowd\\cellx1000\\cellx2000\n{\\pard\\intbl {A2}\\cell}\n"
        "{\\pard\\intbl {B2}\\cell}\n\\row}\n{\\pard After\\par}\n}";
    // The same two rows and four texts without the groups, as the reference for the comparison. A
    // change to the texts or cell edges of one must be made in the other.
    const char* plain =
        "{\\rtf1\\ansi\\pard Before\\par\n\\trowd\\cellx1000\\cellx2000\n\\pard\\intbl\\ql A1\\cell\\pard\\intbl B1\\cell"
        "\\row\n\\trowd\\cellx1000\\cellx2000\n\\pard\\intbl A2\\cell\\pard\\intbl B2\\cell\\row\n\\pard After\\par\n}";
    // Keeps the table's tokens and the texts and leaves out the rest, so the two forms may differ
    // in codes that do not touch the table. TK_TABLE covers the row, cell and off tokens by their
    // common start; TK_DEF_TABLE starts differently and needs its own test.
    auto table_lines = [](const RtfRun& r) {
        std::vector<std::string> out;
        for (const std::string& l : r.lines)
            if (l.compare(0, 8, "TK_TABLE") == 0 || l.compare(0, 12, "TK_DEF_TABLE") == 0 || l.compare(0, 7, "TK_TEXT") == 0)
                out.push_back(l);
        return out;
    };
    RtfRun g = rtf_trace(grouped), p = rtf_trace(plain);
    ASSERT_EQ(g.status, ST_OK) << g.output;
    ASSERT_EQ(p.status, ST_OK) << p.output;
    // Shows that the two agree, texts before and after the table included, but not that they are
    // right: if both split the table, they would still be equal. The two counts below settle that
    // on the grouped form.
    EXPECT_EQ(table_lines(g), table_lines(p)) << g.output << "\n---\n" << p.output;
    EXPECT_EQ(count_prefix(g.lines, "TK_TABLE_OFF"), 1u) << g.output;
    EXPECT_EQ(count_prefix(g.lines, "TK_DEF_TABLE"), 1u) << g.output;
}

// A paragraph whose stops settle to the default set, in a table cell or indented onto a default
// stop, puts the set once: a tab set equal to the one put before it changes nothing in a receiver
// and made every cell of a WordPerfect export carry two identical tab set codes.
TEST(RtfParagraph, NoTabSetRepeatsTheOneBeforeIt)
{
    // Three ways to reach the default set again: cells that each reset their paragraph, indented
    // paragraphs in a row, and indented paragraphs in groups, where the end of a group gives the
    // earlier stops back.
    const char* cases[] = {
        "{\\rtf1\\ansi\\pard Before\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl A\\cell B\\cell\\row"
        "\\trowd\\cellx2000\\cellx4000\\pard\\intbl C\\cell D\\cell\\row\\pard After\\par}",
        "{\\rtf1\\ansi\\pard\\li720 One\\par\\pard\\li720 Two\\par\\pard Three\\par}",
        "{\\rtf1\\ansi{\\pard\\li720 {\\b One}\\par}{\\pard\\li720 Two\\par}{\\pard\\li1440 Three\\par}}",
    };
    for (const char* rtf : cases) {
        RtfRun r = rtf_trace(rtf);
        ASSERT_EQ(r.status, ST_OK) << r.output;
        // Holds the last tab set line seen, whatever tokens came between, because a set stays in
        // force until the next one. It starts empty, so the first set cannot count as a repeat.
        std::string last;
        size_t sets = 0;
        for (const std::string& l : r.lines) {
            // 18 is the length of the name. Other lines are passed over without touching `last`.
            if (l.compare(0, 18, "TK_PAGEFMT_TAB_SET") != 0) continue;
            EXPECT_NE(l, last) << rtf << "\n" << r.output;
            last = l;
            sets++;
        }
        // Without this a reader that puts no tab set at all would pass, as the loop would have
        // compared nothing.
        EXPECT_GE(sets, 1u) << rtf << "\n" << r.output;
    }
}

// Paragraphs that take stops of their own, of a style, of their indents or of the default set, in
// groups and after them: each puts the tab set its stops make, and one that has the stops already
// put puts none (the settled stops are known again without comparing their entries).
TEST(RtfParagraph, TabSetsFollowTheirParagraphsThroughGroupsStylesAndIndents)
{
    // The text is one long literal cut at a fixed width, so some control words run over the cut:
    // \tx72 and the 0 on the next line are \tx720. An edit must keep both halves together. The
    // spaces after closing braces are text, which is why C and K are expected with a space in
    // front.
    const char* rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}}{\\stylesheet{\\s1\\tx1440\\tx2880 Tabbed;}}\\pard\\tx72"
        "0 A\\tab x\\par {\\pard\\tx1000 B\\par} C\\par \\pard\\s1 D\\par \\pard\\s1 E\\par \\pard F\\par \\pard\\t"
        "x720 G\\par \\pard\\li720\\fi-360 H\\par \\pard\\li720\\fi-360 I\\par {\\tx3000 J\\par} K\\par}";
    const std::vector<std::string> expected = {
        "TK_PAGEFMT_TAB_SET pos=[2100,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"A\"",
        "TK_TAB kind=0x02",
        "TK_TEXT \"x\"",
        "TK_PAGEFMT_TAB_SET pos=[2330,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"B\"",
        "TK_PAGEFMT_TAB_SET pos=[2100,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \" C\"",
        "TK_PAGEFMT_TAB_SET pos=[2700,3900,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65"
         "535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65"
         "535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_PAGEFMT_TAB_SET pos=[1500,2100,2700,3300,3900,4500,5100,5700,6300,6900,7500,8100,8700,9300,99"
         "00,10500,11100,11700,12300,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,655"
         "35,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"D\"",
        "TK_PAGEFMT_TAB_SET pos=[2700,3900,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65"
         "535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65"
         "535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_PAGEFMT_TAB_SET pos=[1500,2100,2700,3300,3900,4500,5100,5700,6300,6900,7500,8100,8700,9300,99"
         "00,10500,11100,11700,12300,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,655"
         "35,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"E\"",
        "TK_TEXT \"F\"",
        "TK_PAGEFMT_TAB_SET pos=[2100,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6"
         "5535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"G\"",
        "TK_PAGEFMT_TAB_SET pos=[1500,1800,2100,2700,3300,3900,4500,5100,5700,6300,6900,7500,8100,8700,93"
         "00,9900,10500,11100,11700,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6553"
         "5,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_INDENT current=2100 indent=2100",
        "TK_INDENT current=2100 indent=2100",
        "TK_TAB kind=0x80 current=1800 target=1800",
        "TK_TEXT \"H\"",
        "TK_INDENT current=2100 indent=2100",
        "TK_INDENT current=2100 indent=2100",
        "TK_TAB kind=0x80 current=1800 target=1800",
        "TK_TEXT \"I\"",
        "TK_PAGEFMT_TAB_SET pos=[1500,1800,2100,2700,3300,3900,4500,5100,5700,6300,6900,7500,8100,8700,93"
         "00,9900,10500,11100,11700,12300,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6553"
         "5,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_INDENT current=2100 indent=2100",
        "TK_INDENT current=2100 indent=2100",
        "TK_TAB kind=0x80 current=1800 target=1800",
        "TK_PAGEFMT_TAB_SET pos=[1500,1800,2100,2700,3300,3900,4000,4500,5100,5700,6300,6900,7500,8100,87"
         "00,9300,9900,10500,11100,11700,12300,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535"
         ",65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_TEXT \"J\"",
        "TK_PAGEFMT_TAB_SET pos=[1500,1800,2100,2700,3300,3900,4500,5100,5700,6300,6900,7500,8100,8700,93"
         "00,9900,10500,11100,11700,12300,65535,65535,65535,65535,65535,65535,65535,65535,65535,65535,6553"
         "5,65535,65535,65535,65535,65535,65535,65535,65535,65535] base=0x05dc",
        "TK_INDENT current=2100 indent=2100",
        "TK_INDENT current=2100 indent=2100",
        "TK_TAB kind=0x80 current=1800 target=1800",
        "TK_TEXT \" K\"",
    };
    // Runs without options, so the export flags are not preset here as they are in the table of
    // cases.
    RtfRun r = rtf_trace(rtf);
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::vector<std::string> got;
    // Keeps the tab sets, texts, indents and tabs in the order of the trace. The space after
    // "TK_TAB" is needed to keep out the TK_TABLE lines, which start the same way, and rfind with
    // position 0 looks at the start of the line only.
    for (const std::string& l : r.lines)
        if (l.rfind("TK_PAGEFMT_TAB_SET", 0) == 0 || l.rfind("TK_TEXT", 0) == 0 || l.rfind("TK_INDENT", 0) == 0 ||
            l.rfind("TK_TAB ", 0) == 0)
            got.push_back(l);
    // Compares whole lines and the whole list, unlike lines_in_order: a tab set put once too often
    // fails just as a missing one does, and each expected line needs all its fields.
    EXPECT_EQ(got, expected) << r.output;
}
