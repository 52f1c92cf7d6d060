// dca_loss_test.cpp - DCA from RTF and back: what the forms cannot hold is kept in its nearest form
// or reported (characters outside the EBCDIC tables, notes in the control-sequence form), headers
// that follow attributes and spacings before the first text, page numbers in the text, and a file
// cut inside a text unit.
#include <algorithm>
#include <gtest/gtest.h>

#include "conv.h"
#include "dca_test_util.h"

namespace {

struct Round {
    ConversionResult out;   // RTF to DCA
    TraceRun back;          // DCA to plain text
    std::string dca;
};

Round round_trip(const std::string& rtf, uint16_t format, const std::string& name)
{
    std::string dir = scratch_dir("dca_loss_" + name);
    write_file(dir + "/in.rtf", rtf);
    ConversionRequest rq = test_request("rtf_import", "dca_export", dir + "/in.rtf", dir + "/out.dca");
    rq.export_format = format;
    Round r;
    r.out = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.out.status)) << r.out.message;
    r.dca = read_file(dir + "/out.dca");
    r.back = dca_text_bytes(r.dca, format);
    return r;
}

const ConversionLoss* loss(const ConversionResult& r, const std::string& part)
{
    for (const ConversionLoss& l : r.losses)
        if (l.what.find(part) != std::string::npos) return &l;
    return nullptr;
}

}  // namespace

// Characters the EBCDIC tables lack become the nearest they hold (the letter without its accent,
// plain quotes and dashes, three dots) and are counted; characters the tables hold are not.
TEST(DcaExportCharacters, MissingCharactersAreReplacedAndCounted)
{
    struct Case {
        const char* name;
        std::string rtf;
        std::vector<std::string> words;
        uint32_t replaced;
    };
    const std::vector<Case> cases = {
        {"czech", "{\\rtf1\\ansi\\pard mo\\u382\\'3fe p\\u345\\'3fitel \\u269\\'3fesky\\par}", {"moze", "pritel", "cesky"}, 3},
        {"quotes", "{\\rtf1\\pard \\lquote single\\rquote  \\ldblquote double\\rdblquote  a\\endash b\\emdash c \\bullet  d \\'85 e\\par}",
         {"'single'", "\"double\"", "a-b-c", "*", "d", "...", "e"}, 8},
        {"latin-1 only", "{\\rtf1\\ansi\\pard caf\\'e9 na\\'efve\\par}", {}, 0},
    };
    for (uint16_t format : {80, 81}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(format));
            Round r = round_trip(c.rtf, format, c.name);
            ASSERT_TRUE(conversion_succeeded(r.back.status)) << r.back.result.message;
            std::vector<std::string> got = words_of(r.back.trace);
            for (const std::string& w : c.words)
                EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w << " in " << r.back.trace;
            const ConversionLoss* l = loss(r.out, "EBCDIC");
            if (c.replaced) {
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->kind, (Status)ST_CHARS_REPLACED);
                EXPECT_EQ(l->count, c.replaced);
            } else {
                EXPECT_EQ(l, nullptr);
            }
        }
    }
}

// The control-sequence form holds no notes: each one is counted; the fields form keeps them.
TEST(DcaExportNotes, ControlSequenceFormReportsItsNotes)
{
    const std::string rtf = "{\\rtf1\\ansi\\pard Text{\\chftn{\\footnote \\pard\\plain{\\chftn} The note.}} more"
                            "{\\chftn{\\footnote \\pard\\plain{\\chftn} Another.}}.\\par}";
    Round r81 = round_trip(rtf, 81, "note81");
    const ConversionLoss* l = loss(r81.out, "notes left out");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 2u);
    Round r80 = round_trip(rtf, 80, "note80");
    EXPECT_EQ(loss(r80.out, "notes left out"), nullptr);
    TraceRun t = dca_trace_bytes(r80.dca);
    EXPECT_NE(t.trace.find("The note."), std::string::npos) << t.trace;
}

// A header and footer defined before the first text stay in the primary unit when a colour, an
// attribute or a paragraph spacing comes before them.
TEST(DcaExportHeaders, HeadersAfterAttributesAndSpacingAreKept)
{
    const std::vector<std::string> leads = {"\\sa200", "\\b", "\\sb240\\i", "\\cf1"};
    for (const std::string& lead : leads) {
        SCOPED_TRACE(lead);
        std::string rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\pard" + lead +
                          "{\\header\\pard Header text\\par}{\\footer\\pard Footer text\\par}\\pard Body\\par}";
        std::string dir = scratch_dir("dca_loss_hf");
        write_file(dir + "/in.rtf", rtf);
        ConversionRequest rq = test_request("rtf_import", "dca_export", dir + "/in.rtf", dir + "/out.dca");
        rq.export_format = 80;
        ConversionResult c = run_conversion(rq);
        ASSERT_TRUE(conversion_succeeded(c.status)) << c.message;
        EXPECT_EQ(loss(c, "last page"), nullptr);
        TraceRun t = dca_trace_bytes(read_file(dir + "/out.dca"));
        ASSERT_TRUE(conversion_succeeded(t.status));
        std::vector<std::string> lines = trace_lines(t.trace);
        auto find = [&](const std::string& what) {
            return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; }) -
                   lines.begin();
        };
        long body = find("TK_TEXT \"Body\"");
        ASSERT_LT(body, (long)lines.size()) << t.trace;
        EXPECT_LT(find("TK_TEXT \"Header text\""), body) << t.trace;
        EXPECT_LT(find("TK_TEXT \"Footer text\""), body) << t.trace;
    }
}

// A page number in the body text is written: the page-number control in the fields form, the
// page's number in the control-sequence form.
TEST(DcaExportFields, PageNumberInTheTextIsWritten)
{
    const std::string rtf = "{\\rtf1\\ansi\\pard Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} here.\\par}";
    std::string dir = scratch_dir("dca_loss_page");
    write_file(dir + "/in.rtf", rtf);
    for (uint16_t format : {80, 81}) {
        SCOPED_TRACE(format);
        ConversionRequest rq = test_request("rtf_import", "dca_export", dir + "/in.rtf", dir + "/out.dca");
        rq.export_format = format;
        ConversionResult c = run_conversion(rq);
        ASSERT_TRUE(conversion_succeeded(c.status)) << c.message;
        std::string d = read_file(dir + "/out.dca");
        if (format == 80) {
            EXPECT_NE(d.find(std::string("\x2B\xD4\x02\x47", 4)), std::string::npos);
            TraceRun t = dca_trace_bytes(d);
            EXPECT_NE(t.trace.find("TK_PAGE_NUMBER"), std::string::npos) << t.trace;
        } else {
            EXPECT_NE(d.find(ebcdic("Page 1 here.")), std::string::npos);
        }
    }
}

// A file that ends inside a text unit keeps the text read so far and reports the cut.
TEST(DcaImportCut, FileEndingInsideATextUnitIsReported)
{
    std::string doc = dca_document(text_group("000001", text_unit(ebcdic("First words of the text and more words after them."))));
    size_t at = doc.find(ebcdic("and more"));
    ASSERT_NE(at, std::string::npos);
    TraceRun whole = dca_text_bytes(doc);
    ASSERT_TRUE(conversion_succeeded(whole.status));
    EXPECT_TRUE(whole.result.losses.empty());
    TraceRun cut = dca_text_bytes(doc.substr(0, at));
    ASSERT_TRUE(conversion_succeeded(cut.status)) << cut.result.message;
    EXPECT_NE(cut.trace.find("First words of the text"), std::string::npos) << cut.trace;
    const ConversionLoss* l = loss(cut.result, "ends inside a text unit");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, (Status)ST_BAD_FORMAT);
}

// Comments go between the comment sequences in both forms and read back as comments; hidden text
// and equation boxes, which DCA has no place for, are left out and reported, and the text around
// them is kept (an equation's source never lands in the text).
TEST(DcaExportRegions, CommentsAreWrittenHiddenTextAndEquationsReported)
{
    const std::string script =
        "TK_DOC_START\nTK_TEXT \"Body \"\nTK_MISC_COMMENT value=0x01\nTK_TEXT \"Commentword\"\n"
        "TK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \" bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\nTK_HARD_RETURN\nTK_HARD_PAGE\n"
        "TK_TEXT \"second\"\nTK_MISC_COMMENT\nTK_TEXT \"text.\"\nTK_HARD_RETURN\n"
        "TK_TEXT \"Shown \"\nTK_MARK_HIDDEN value=0x00\nTK_TEXT \"Hiddenword\"\nTK_MARK_HIDDEN value=0x80\n"
        "TK_TEXT \"shown.\"\nTK_HARD_RETURN\nTK_BOX_EQUATION number=1\nTK_TEXT \"x~=~{1}over{2}\"\nTK_BOX_EQUATION\n"
        "TK_TEXT \"After\"\nTK_HARD_RETURN\n";
    for (uint16_t format : {80, 81}) {
        SCOPED_TRACE(format);
        std::string dir = scratch_dir("dca_loss_regions" + std::to_string(format));
        write_file(dir + "/in.tks", script);
        ConversionRequest rq = test_request("token_script", "dca_export", dir + "/in.tks", dir + "/out.dca");
        rq.export_format = format;
        ConversionResult c = run_conversion(rq);
        ASSERT_EQ(c.status, (Status)ST_OK) << c.message;
        const ConversionLoss* hidden = loss(c, "hidden text");
        const ConversionLoss* equation = loss(c, "equation boxes");
        ASSERT_NE(hidden, nullptr);
        ASSERT_NE(equation, nullptr);
        EXPECT_EQ(hidden->count, 1u);
        EXPECT_EQ(equation->count, 1u);
        EXPECT_EQ(c.losses.size(), 2u);
        TraceRun t = dca_trace_bytes(read_file(dir + "/out.dca"), format);
        ASSERT_TRUE(conversion_succeeded(t.status)) << t.result.message;
        std::vector<std::string> lines = trace_lines(t.trace);
        std::vector<std::string> text;
        for (const std::string& l : lines)
            if (l.rfind("TK_TEXT", 0) == 0 || l.rfind("TK_MISC_COMMENT", 0) == 0) text.push_back(l);
        std::vector<std::string> want = {"TK_TEXT \"Body \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \"Commentword bold\"",
                                         "TK_TEXT \"second\"", "TK_MISC_COMMENT", "TK_TEXT \"text.\"",
                                         "TK_TEXT \"Shown shown.\"", "TK_TEXT \"After\""};
        EXPECT_EQ(text, want) << t.trace;
    }
}
