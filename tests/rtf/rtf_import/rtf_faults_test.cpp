// rtf_faults_test.cpp - rtf_import on the inputs of faults a review found: text before the first
// \pard, information items the reader does not know, index entries, frames and their traces.
#include <gtest/gtest.h>

#include "conv.h"
#include "rtf_test_util.h"

namespace {

const std::string kData = std::string(XLAT_SOURCE_DIR) + "/tests/rtf/rtf_import/data/faults/";

size_t count_lines_with(const std::vector<std::string>& lines, const std::string& part)
{
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// Text inside a group before any \pard is document text: LibreOffice and unrtf show it.
TEST(RtfFaults, TextInAGroupBeforeTheFirstPardIsPut)
{
    RtfRun r = rtf_trace("{\\rtf1\\ansi{\\b Hello world}}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Hello world\"", "TK_ATTR_OFF"},
                               &missing))
        << missing << "\n" << r.output;
}

// A raw control byte in the text is passed over, as other readers do: in a text run a writer would
// take it for a code of its own (found by fuzzing: an Outlook message with a stray 0x01).
TEST(RtfFaults, RawControlBytesInTheTextArePassedOver)
{
    RtfRun r = rtf_trace(std::string("{\\rtf1\\pard Out\x01look \x1f" "caf\x02\x03\\'e9\\par}"));
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_TEXT \"Outlook caf\"", "TK_EXT_CHAR"}, &missing)) << missing << "\n" << r.output;
    for (const std::string& l : r.lines) EXPECT_EQ(l.find("\\x0"), std::string::npos) << l;
}

// A first run of escaped characters is not cut where the pending buffer would be full.
TEST(RtfFaults, LongEscapedFirstRunIsKeptWhole)
{
    std::string chars;
    for (int i = 0; i < 500; ++i) chars += "\\'e9";
    for (const char* shape : {"{\\rtf1\\ansi{%s}}", "{\\rtf1\\ansi %s}", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}{\\i %s}\\par}"}) {
        std::string rtf = shape;
        rtf.replace(rtf.find("%s"), 2, chars);
        RtfRun r = rtf_trace(rtf);
        ASSERT_EQ(r.status, ST_OK) << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_EXT_CHAR"), 500u) << shape;
    }
}

// What the tables and the information group hold never reaches the body.
TEST(RtfFaults, InformationItemsTheReaderDoesNotKnowStayOutOfTheBody)
{
    for (const char* f : {"info_company.rtf", "info_items.rtf"}) {
        RtfRun r = rtf_trace_file(kData + f);
        ASSERT_EQ(r.status, ST_OK) << f << "\n" << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_TEXT"), 1u) << f << "\n" << r.output;
        EXPECT_EQ(count_prefix(r.lines, "TK_TEXT \"body\""), 1u) << f << "\n" << r.output;
        EXPECT_EQ(count_lines_with(r.lines, "title=\"T\""), 1u) << f << "\n" << r.output;
    }
    RtfRun s = rtf_trace("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s1 Head;}{\\*\\cs2 Char;}}"
                         "{\\info{\\*\\company X}{\\doccomm C}{\\nofpages 3}}\\pard body\\par}");
    ASSERT_EQ(s.status, ST_OK) << s.output;
    EXPECT_EQ(count_prefix(s.lines, "TK_TEXT"), 1u) << s.output;
    EXPECT_EQ(count_prefix(s.lines, "TK_TEXT \"body\""), 1u) << s.output;
}

// A frame anchored to the page at position 0, wider than the margin: the margin stops at the edge.
TEST(RtfFaults, PageFrameAtPositionZeroClampsTheMarginAtZero)
{
    RtfRun r = rtf_trace_file(kData + "phpg_frame.rtf");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_PAGEFMT_LR_MARGINS right=1500", "TK_BOX_TEXT number=0x0021", "TK_TEXT \"text\""},
                               &missing))
        << missing << "\n" << r.output;
    EXPECT_EQ(count_lines_with(r.lines, "left=5"), 0u) << r.output;
}

// Objects reach the export side through their boxes: an embedded object's result picture box carries
// the object flag and name, with or without the picture; a linked object's user box is closed.
TEST(RtfFaults, ObjectBoxesCarryTheObjectAndClose)
{
    const std::string emb = "{\\rtf1\\pard a{\\object\\objemb\\objw1440\\objh720{\\*\\objclass Paint}{\\*\\objdata 0102}"
                            "{\\result{\\pict\\wmetafile8\\picwgoal1440\\pichgoal720 0100090000}}} b\\par}";
    RtfOptions both;
    both.flags_set = true;
    both.export_flags = DRV_OBJECTS | DRV_PICTURES;
    RtfRun r = rtf_trace(emb, both);
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_DOC_OBJECT", "TK_DOC_PICTURE", "TK_BOX_FIGURE number=0x0021", "TK_BOX_FIGURE",
                                         "TK_TEXT \" b\""}, &missing)) << missing << "\n" << r.output;
    EXPECT_EQ(count_lines_with(r.lines, "contents=0x80 file_name=\"object1\" object_flag=0x0001"), 1u) << r.output;

    RtfOptions objects;
    objects.flags_set = true;
    objects.export_flags = DRV_OBJECTS;
    RtfRun o = rtf_trace(emb, objects);
    ASSERT_EQ(o.status, ST_OK) << o.output;
    EXPECT_EQ(count_lines_with(o.lines, "file_name=\"object1\" object_flag=0x0001"), 1u) << o.output;
    EXPECT_EQ(count_prefix(o.lines, "TK_BOX_FIGURE"), 2u) << o.output;
    EXPECT_EQ(count_prefix(o.lines, "TK_DOC_PICTURE"), 0u) << o.output;

    RtfRun l = rtf_trace_file(kData + "linked_object.rtf", both);
    ASSERT_EQ(l.status, ST_OK) << l.output;
    EXPECT_TRUE(lines_in_order(l.lines, {"TK_DOC_OBJECT", "TK_BOX_USER number=0x0021", "TK_DOC_PICTURE", "TK_BOX_USER",
                                         "TK_TEXT \"After text\""}, &missing)) << missing << "\n" << l.output;
    EXPECT_EQ(count_lines_with(l.lines, "file_name=\"Sheet\" object_flag=0x0001"), 1u) << l.output;

    // An object whose data are not sent (\objtime, \objsub): its boxes carry no object flag, since
    // no object stream stands behind them.
    for (const char* word : {"{\\*\\objtime\\yr1995}", "\\objsub"}) {
        std::string t = std::string("{\\rtf1\\pard a{\\object\\objemb") + word +
                        "{\\*\\objclass Paint}{\\*\\objdata 0102}{\\result{\\pict\\wmetafile8\\picwgoal1440 0100}}} b\\par}";
        RtfRun n = rtf_trace(t, both);
        ASSERT_EQ(n.status, ST_OK) << n.output;
        EXPECT_EQ(count_prefix(n.lines, "TK_DOC_OBJECT"), 0u) << word << "\n" << n.output;
        EXPECT_EQ(count_lines_with(n.lines, "object_flag"), 0u) << word << "\n" << n.output;
        EXPECT_EQ(count_prefix(n.lines, "TK_BOX_FIGURE"), 2u) << word << "\n" << n.output;
    }
}

// \bin data inside a picture are the picture's bytes; a picture the export side does not take is
// reported as left out.
TEST(RtfFaults, BinaryPictureDataReachTheStreamAndDroppedPicturesAreReported)
{
    const std::string rtf = std::string("{\\rtf1\\pard a{\\pict\\wmetafile8\\picwgoal1440\\pichgoal720\\bin5 ") +
                            std::string("\x01\x00\x09\x7d\x7b", 5) + "}b\\par}";
    RtfOptions pictures;
    pictures.flags_set = true;
    pictures.export_flags = DRV_PICTURES;
    RtfRun r = rtf_trace(rtf, pictures);
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_TEXT \"a\"", "TK_DOC_PICTURE", "  | 0100097d7b", "TK_BOX_FIGURE", "TK_TEXT \"b\""},
                               &missing)) << missing << "\n" << r.output;

    RtfOptions none;
    none.flags_set = true;
    RtfRun n = rtf_trace(rtf, none);
    EXPECT_EQ(n.status, ST_OK);
    ASSERT_EQ(n.result.losses.size(), 1u) << n.output;
    EXPECT_EQ(n.result.losses[0].kind, ST_OBJECT_FAILED);
    EXPECT_EQ(n.result.losses[0].what, "pictures left out");
    EXPECT_TRUE(lines_in_order(n.lines, {"TK_TEXT \"a\"", "TK_TEXT \"b\""}, &missing)) << n.output;
}

// Index and contents entries: an XE field's instruction is never body text; an \xe group's heading
// has no spaces of its control words and reads \'hh as a character; a TC field marks its text.
TEST(RtfFaults, IndexAndContentsEntriesOfFieldsAndGroups)
{
    std::string missing;
    RtfRun f = rtf_trace_file(kData + "xe_field.rtf");
    ASSERT_EQ(f.status, ST_OK) << f.output;
    EXPECT_TRUE(lines_in_order(f.lines, {"TK_TEXT \"Widget\"", "TK_GEN_INDEX_ENTRY heading=\"Widget\"", "TK_TEXT \" is here.\""},
                               &missing)) << missing << "\n" << f.output;
    EXPECT_EQ(count_prefix(f.lines, "TK_TEXT"), 2u) << f.output;

    RtfRun g = rtf_trace_file(kData + "xe_group.rtf");
    ASSERT_EQ(g.status, ST_OK) << g.output;
    EXPECT_EQ(count_prefix(g.lines, "TK_GEN_INDEX_ENTRY heading=\"Caf\\xc0)\\x01\\xc0\""), 1u) << g.output;

    RtfRun t = rtf_trace("{\\rtf1\\pard a{\\field{\\*\\fldinst {TC \"Entr\\'e9\" \\\\l 2}}{\\fldrslt }}b"
                         "{\\field{\\*\\fldinst XE \"Main:Sub\"}{\\fldrslt }}c\\par}");
    ASSERT_EQ(t.status, ST_OK) << t.output;
    EXPECT_TRUE(lines_in_order(t.lines, {"TK_TEXT \"a\"", "TK_GEN_MARK_BEGIN kind=0x01", "TK_MISC_COMMENT value=0x01",
                                         "TK_TEXT \"Entr\"", "TK_EXT_CHAR number=41 set=1", "TK_MISC_COMMENT",
                                         "TK_GEN_MARK_END kind=0x01", "TK_TEXT \"b\"",
                                         "TK_GEN_INDEX_ENTRY heading=\"Main\" subheading=\"Sub\"", "TK_TEXT \"c\""},
                               &missing)) << missing << "\n" << t.output;
}

// A zero byte ends the input as the end of the file does: the text before it is put, the groups
// close, and what lies behind it is reported as not read.
TEST(RtfFaults, ZeroByteEndsTheDocumentNormally)
{
    RtfRun r = rtf_trace(std::string("{\\rtf1\\pard Hello{\\b bold\0 world}\\par}", 35));
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_TEXT \"Hello\"", "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"bold\"", "TK_ATTR_OFF"},
                               &missing)) << missing << "\n" << r.output;
    EXPECT_EQ(r.output.find("world"), std::string::npos);
    ASSERT_EQ(r.result.losses.size(), 1u);
    EXPECT_EQ(r.result.losses[0].kind, ST_BAD_FORMAT);
    RtfRun end = rtf_trace(std::string("{\\rtf1\\pard Hello\\par}\0", 23));
    EXPECT_EQ(end.status, ST_OK);
    EXPECT_TRUE(end.result.losses.empty());
}

// The first paragraph puts its tab set, the default one too (every 720 twips from the margin);
// a fragment puts none of its own, and a second paragraph with the same stops none again.
TEST(RtfFaults, FirstParagraphPutsTheDefaultTabSet)
{
    RtfRun r = rtf_trace("{\\rtf1\\pard x\\par\\pard y\\par}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_PAGEFMT_TAB_SET", "TK_TEXT \"x\"", "TK_TEXT \"y\""}, &missing))
        << missing << "\n" << r.output;
    EXPECT_EQ(count_prefix(r.lines, "TK_PAGEFMT_TAB_SET pos=[1500,2100,2700,3300,"), 1u) << r.output;
    EXPECT_EQ(count_prefix(r.lines, "TK_PAGEFMT_TAB_SET"), 1u) << r.output;
    RtfOptions o;
    o.fragment = true;
    RtfRun f = rtf_trace("{\\rtf1\\pard x\\par}", o);
    EXPECT_EQ(count_prefix(f.lines, "TK_PAGEFMT_TAB_SET"), 0u) << f.output;
}

// Text in a Mac Japanese font (\fcharset78) is Shift-JIS: a lead and a trail byte make one character.
TEST(RtfFaults, MacJapaneseFontReadsAsShiftJis)
{
    RtfRun j = rtf_trace("{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil\\fcharset78 Osaka;}}"
                         "\\pard\\f1 \\'82\\'a0\\'82\\'a2\\par}");
    ASSERT_EQ(j.status, ST_OK) << j.output;
    RtfRun s = rtf_trace("{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil\\fcharset128 MS Mincho;}}"
                         "\\pard\\f1 \\'82\\'a0\\'82\\'a2\\par}");
    ASSERT_EQ(s.status, ST_OK) << s.output;
    EXPECT_EQ(count_prefix(j.lines, "TK_EXT_CHAR"), 2u) << j.output;
    std::vector<std::string> a, b;
    for (const std::string& l : j.lines)
        if (l.rfind("TK_EXT_CHAR", 0) == 0) a.push_back(l);
    for (const std::string& l : s.lines)
        if (l.rfind("TK_EXT_CHAR", 0) == 0) b.push_back(l);
    EXPECT_EQ(a, b) << j.output << "\n" << s.output;
}

// Words of the colour table other than \red, \green and \blue (tints, shades, theme colours) are
// passed over: they neither end the table nor count as colours.
TEST(RtfFaults, ColourTableSkipsTintsAndShades)
{
    RtfRun r = rtf_trace("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\ctint128\\cshade200\\cmaindarkone\\red0\\green255\\blue0;}"
                         "\\pard\\cf1 a\\cf2 b\\par}");
    ASSERT_EQ(r.status, ST_OK) << r.output;
    std::string missing;
    EXPECT_TRUE(lines_in_order(r.lines, {"TK_FONT_COLOR red=170", "TK_TEXT \"a\"", "TK_FONT_COLOR green=170", "TK_TEXT \"b\""},
                               &missing)) << missing << "\n" << r.output;
}

// Revision bars go in the binding record only when the document asks for revision marking: a
// plain document's binding carries its gutter alone, which readers do not take as marking on.
TEST(RtfFaults, BindingCarriesRevisionBarsOnlyWhenAsked)
{
    struct Case {
        const char* rtf;
        const char* binding;
    } cases[] = {
        {"{\\rtf1\\pard x\\par}", "TK_DOC_BINDING"},
        {"{\\rtf1\\facingp\\pard x\\par}", "TK_DOC_BINDING"},
        {"{\\rtf1\\gutter720\\pard x\\par}", "TK_DOC_BINDING gutter=600"},
        {"{\\rtf1\\revisions\\pard x\\par}", "TK_DOC_BINDING flags=0x06 carried_2=124"},
        {"{\\rtf1\\revbar1\\pard x\\par}", "TK_DOC_BINDING flags=0x04 carried_2=124"},
        {"{\\rtf1\\facingp\\revbar1\\pard x\\par}", "TK_DOC_BINDING flags=0x06 carried_2=124"},
    };
    for (const Case& c : cases) {
        RtfRun r = rtf_trace(c.rtf);
        ASSERT_EQ(r.status, ST_OK) << c.rtf;
        std::string found;
        for (const std::string& l : r.lines)
            if (l.rfind("TK_DOC_BINDING", 0) == 0) found = l;
        EXPECT_EQ(found, c.binding) << c.rtf << "\n" << r.output;
    }
}

}  // namespace
