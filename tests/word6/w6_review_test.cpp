// w6_review_test.cpp - Word 6/7 import: section breaks that end paragraphs, character styles, and
// the property codes of sections, paragraphs, tables and fields read from small real-layout files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "formats.h"
#include "w6_test_util.h"

namespace {

// The body lines from the first that starts with `from`.
std::vector<std::string> after(const std::vector<std::string>& body, const std::string& from)
{
    auto it = std::find_if(body.begin(), body.end(), [&](const std::string& l) { return l.find(from) != std::string::npos; });
    return std::vector<std::string>(it, body.end());
}

bool has_line(const std::string& trace, const std::string& part)
{
    return trace.find(part) != std::string::npos;
}

// The paragraph after a new-page section break keeps its own properties.
TEST(W6Sections, FirstParagraphOfSectionIsStarted)
{
    W6Run run = w6_trace_file(w6_data("sections.doc"));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(run.trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> body = after(lines, "TK_HARD_PAGE");
    ASSERT_FALSE(body.empty()) << run.trace;
    auto centred = std::find(body.begin(), body.end(), "TK_TEXT \"Centred two.\"");
    ASSERT_NE(centred, body.end()) << run.trace;
    EXPECT_NE(std::find(body.begin(), centred, "TK_PAGEFMT_JUSTIFY mode=2"), centred) << run.trace;
}

// A table that starts a section keeps its first cell.
TEST(W6Sections, TableStartingSectionKeepsFirstCell)
{
    W6Run run = w6_trace_file(w6_data("sectiontable.doc"));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> body = after(w6_body(run.trace), "TK_DEF_TABLE");
    ASSERT_GE(body.size(), 4u) << run.trace;
    EXPECT_EQ(body[1].rfind("TK_TABLE_ROW", 0), 0u) << run.trace;
    EXPECT_EQ(body[2].rfind("TK_TABLE_CELL", 0), 0u) << run.trace;
    EXPECT_EQ(body[3], "TK_TEXT \"Cell one\"") << run.trace;
}

// A continuous section break ends its paragraph.
TEST(W6Sections, ContinuousBreakEndsParagraph)
{
    W6Run run = w6_trace_file(w6_data("continuous.doc"));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> body = w6_body(run.trace);
    auto one = std::find(body.begin(), body.end(), "TK_TEXT \"End of section one.\"");
    ASSERT_NE(one, body.end()) << run.trace;
    ASSERT_NE(one + 1, body.end());
    EXPECT_EQ(one[1], "TK_HARD_RETURN") << run.trace;
}

// A character style's bold comes with its run; an export side that takes styles also gets the
// style's start and end around it.
TEST(W6Styles, CharacterStyleRun)
{
    W6Run plain = w6_trace_file(w6_data("charstyle.doc"));
    ASSERT_EQ(plain.status, 0);
    std::vector<std::string> body = w6_body(plain.trace);
    auto styled = std::find(body.begin(), body.end(), "TK_TEXT \"styled\"");
    ASSERT_NE(styled, body.end()) << plain.trace;
    EXPECT_EQ(styled[-1], "TK_ATTR_ON attr=ATTR_BOLD") << plain.trace;
    EXPECT_EQ(styled[1], "TK_ATTR_OFF attr=ATTR_BOLD") << plain.trace;
    EXPECT_FALSE(has_line(plain.trace, "TK_STYLE_ON"));

    W6Options styles;
    styles.flags_set = true;
    styles.export_flags = 0x23;
    W6Run run = w6_trace_file(w6_data("charstyle.doc"), styles);
    ASSERT_EQ(run.status, 0);
    body = after(w6_body(run.trace), "TK_TEXT \"Plain \"");
    ASSERT_GE(body.size(), 8u) << run.trace;
    // The style's own codes (bold) between its TK_STYLE_ON and the codes' end; the plain run
    // after it turns bold off again.
    EXPECT_EQ(body[1], "TK_STYLE_ON len=4 number=1 name=\"Emph\"") << run.trace;
    EXPECT_EQ(body[2], "TK_ATTR_ON attr=ATTR_BOLD") << run.trace;
    EXPECT_EQ(body[3], "TK_STYLE_CODES_END");
    EXPECT_EQ(body[4], "TK_TEXT \"styled\"");
    EXPECT_EQ(body[5], "TK_STYLE_OFF len=4 number=1 name=\"Emph\"");
    EXPECT_EQ(body[6], "TK_STYLE_CODES_END");
    EXPECT_EQ(body[7], "TK_ATTR_OFF attr=ATTR_BOLD") << run.trace;
}

// A picture that cannot be copied (a failed write of its stream) is left out and reported: no
// failed write ends as a success with nothing said.
TEST(W6Pictures, FailedCopyIsReported)
{
    W6Options all;
    all.flags_set = true;
    all.export_flags = 0xFFFF;
    W6Run good = w6_trace_file(w6_data("picture.doc"), all);
    ASSERT_EQ(good.status, 0);
    ASSERT_TRUE(has_line(good.trace, "TK_DOC_PICTURE")) << good.trace;
    int reported = 0;
    for (uint32_t n = 1; n <= good.result.writes; n++) {
        W6Options o = all;
        o.faults.fail_write = n;
        W6Run run = w6_trace_file(w6_data("picture.doc"), o);
        if (run.status != 0) continue;
        bool lost = !has_line(run.trace, "TK_DOC_PICTURE");
        if (!lost) continue;
        ASSERT_EQ(run.result.losses.size(), 1u) << "write " << n;
        EXPECT_EQ(run.result.losses[0].kind, ST_OBJECT_FAILED);
        EXPECT_TRUE(has_line(run.trace, "TK_TEXT")) << "write " << n;
        reported++;
    }
    EXPECT_GT(reported, 0);
}

// Property codes the small files show, each as the lines it must put, in order.
struct CodeCase {
    const char* file;
    std::vector<std::string> lines;
};
const CodeCase k_code_cases[] = {
    {"pagebefore.doc", {"TK_TEXT \"One.\"", "TK_HARD_RETURN", "TK_HARD_PAGE", "TK_TEXT \"Two starts a page.\""}},
    {"underline.doc",
     {"TK_SET_UNDERLINE_MODE", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"words only\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE",
      "TK_SET_UNDERLINE_MODE mode=0x01", "TK_ATTR_ON attr=ATTR_DOUBLE_UNDERLINE"}},
    {"pageformat.doc", {"TK_SET_PAGE_NUMBER number=1 style=0x01", "TK_TEXT \"Roman numbers, no restart.\""}},
    {"endnoteflag.doc", {"TK_TEXT \"Sect A.\"", "TK_GEN_ENDNOTE_PLACE value=0x01", "TK_HARD_PAGE", "TK_TEXT \"Sect B.\""}},
    {"autonum.doc", {"TK_DISP_PARANUM len=3 text=\"1.\"", "TK_TEXT \" item one.\""}},
    {"iffield.doc",
     {"TK_TEXT \"Before \"", "TK_MISC_COMMENT value=0x01", "TK_TEXT \" IF 1 = 1 \\\"yes\\\" \\\"no\\\" \"", "TK_MISC_COMMENT",
      "TK_TEXT \"yes\"", "TK_TEXT \" after.\""}},
    {"uneven.doc", {"TK_DEF_COLUMNS count_flags=0x02 edges=[1500,3166,3583,8700] line_flags=0x03", "TK_COLUMNS_ON"}},
};

TEST(W6Codes, SmallFilesPutTheirCodes)
{
    for (const CodeCase& c : k_code_cases) {
        W6Run run = w6_trace_file(w6_data(c.file));
        EXPECT_EQ(run.status, 0) << c.file;
        std::vector<std::string> lines;
        std::istringstream in(run.trace);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        size_t at = 0;
        for (const std::string& want : c.lines) {
            auto it = std::find(lines.begin() + (long)at, lines.end(), want);
            if (it == lines.end()) {
                ADD_FAILURE() << c.file << ": no " << want << " (in order)\n" << run.trace;
                break;
            }
            at = (size_t)(it - lines.begin()) + 1;
        }
    }
}

// Characters 1..5, 8 and 19..21 in a run without the special mark are characters of the text:
// each becomes an extended character, none is dropped or read as a picture, note or field.
TEST(W6Text, ControlCharactersWithoutTheSpecialMark)
{
    std::string file = read_file(w6_data("plain.doc"));
    size_t at = file.find("Plain text in ");
    ASSERT_NE(at, std::string::npos);
    for (char ch : {'\x01', '\x02', '\x05', '\x08', '\x13', '\x15'}) {
        std::string patched = file;
        patched[at + 5] = ch;  // the blank after "Plain"
        W6Run run = w6_trace_bytes(patched);
        EXPECT_EQ(run.status, 0) << (int)ch;
        std::vector<std::string> body = w6_body(run.trace);
        auto plain = std::find(body.begin(), body.end(), "TK_TEXT \"Plain\"");
        ASSERT_NE(plain, body.end()) << (int)ch << run.trace;
        ASSERT_NE(plain + 1, body.end());
        EXPECT_EQ(plain[1].rfind("TK_EXT_CHAR", 0), 0u) << (int)ch << run.trace;
        ASSERT_NE(plain + 2, body.end());
        EXPECT_EQ(plain[2], "TK_TEXT \"text in \"") << (int)ch;
    }
}

// A linked picture of mapping mode 0 has no picture of its own: a figure box ten times the font
// size each way, lined on all four sides, and no picture stream.
TEST(W6Pictures, LinkWithoutPictureIsALinedSquare)
{
    std::string file = read_file(w6_data("picture.doc"));
    // The record's header: total length, header length 68, mapping mode 8.
    std::string head = std::string("\x44\x00\x08\x00", 4);
    size_t at = file.find(head);
    ASSERT_NE(at, std::string::npos);
    file[at + 2] = 0;  // mapping mode 0
    W6Options all;
    all.flags_set = true;
    all.export_flags = 0xFFFF;
    W6Run run = w6_trace_bytes(file, all);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(has_line(run.trace, "TK_DOC_PICTURE")) << run.trace;
    EXPECT_TRUE(has_line(run.trace, "TK_DEF_FIGURE_OPTS numbering=1 border=0x1111")) << run.trace;
    // 20 half points: 2000 twips, 1666 in 1/1200 inch.
    EXPECT_TRUE(has_line(run.trace, "width=1666")) << run.trace;
}

// An OLE 1 object whose data the file ends inside: it is left out, the text converts, and the
// input cut short is reported.
TEST(W6Objects, Ole1ObjectCutShortIsReported)
{
    std::string file = read_file(w6_data("object.doc"));
    std::string ole2 = std::string("\x75\x01\x4b\x01\x44\x04\x07\x00\x00\x00", 10);
    size_t at = file.find(ole2), text = file.find(" EMBED Test.Object ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(text, std::string::npos);
    ASSERT_GT(text, 512u);
    // An OLE 1 object whose record is the field's instruction text: its length runs past the stream.
    uint32_t offset = (uint32_t)(text - 512);
    for (size_t k = at; (k = file.find(ole2, k)) != std::string::npos; k += ole2.size()) {
        file[k + 3] = 0;
        for (int b = 0; b < 4; b++) file[k + 6 + b] = (char)(offset >> (8 * b));
    }
    W6Options all;
    all.flags_set = true;
    all.export_flags = 0xFFFF;
    W6Run run = w6_trace_bytes(file, all);
    EXPECT_TRUE(conversion_succeeded(run.result.status)) << run.result.message;
    EXPECT_FALSE(has_line(run.trace, "TK_DOC_OBJECT")) << run.trace;
    EXPECT_TRUE(has_line(run.trace, "TK_TEXT \" done.\"")) << run.trace;
    // The picture character of the field's result points at the same bytes: it is reported too.
    bool cut = false;
    for (const ConversionLoss& l : run.result.losses) cut = cut || l.kind == ST_BAD_FORMAT;
    EXPECT_TRUE(cut) << run.trace;
}

// An OLE 2 object without a class stream: its presentation is copied as it is stored, without a
// placeable header in front, and the object does not count as failed.
TEST(W6Objects, ObjectWithoutClassStream)
{
    std::string file = read_file(w6_data("object.doc"));
    // The directory entry's UTF-16 name "\x01CompObj" renamed, so that no such stream exists.
    std::string name = std::string("\x01\x00" "C\0o\0m\0p\0O\0b\0j\0", 16);
    size_t at = file.find(name);
    ASSERT_NE(at, std::string::npos);
    file[at + 14] = 'x';
    W6Options all;
    all.flags_set = true;
    all.export_flags = 0xFFFF;
    W6Run run = w6_trace_bytes(file, all);
    EXPECT_EQ(run.status, 0) << run.trace;
    size_t pic = run.trace.find("TK_DOC_PICTURE");
    ASSERT_NE(pic, std::string::npos) << run.trace;
    size_t bytes = run.trace.find("  | ", pic);
    ASSERT_NE(bytes, std::string::npos);
    EXPECT_NE(run.trace.substr(bytes + 4, 8), "d7cdc69a") << run.trace.substr(pic, 200);
    W6Run plain = w6_trace_file(w6_data("object.doc"), all);
    size_t p2 = plain.trace.find("TK_DOC_PICTURE");
    ASSERT_NE(p2, std::string::npos);
    EXPECT_EQ(plain.trace.substr(plain.trace.find("  | ", p2) + 4, 8), "d7cdc69a");
}

// A page break at the end of a framed paragraph is put at the next paragraph's start, after the
// paragraph's end rather than before it.
TEST(W6Text, PageBreakAtFramedParagraphEndWaits)
{
    std::string file = read_file(w6_data("frames.doc"));
    size_t at = file.find("Framed one.\r");
    ASSERT_NE(at, std::string::npos);
    file[at + 10] = '\x0c';
    W6Run run = w6_trace_bytes(file);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> body = w6_body(run.trace);
    auto one = std::find(body.begin(), body.end(), "TK_TEXT \"Framed one\"");
    ASSERT_NE(one, body.end()) << run.trace;
    ASSERT_GE(body.end() - one, 4);
    EXPECT_EQ(one[1], "TK_HARD_RETURN") << run.trace;
    EXPECT_EQ(one[2], "TK_HARD_PAGE") << run.trace;
    EXPECT_EQ(one[3], "TK_TEXT \"Framed two\"") << run.trace;
}

}  // namespace

namespace {

// A paragraph style's own codes go between its TK_STYLE_ON and the codes' end, told against
// the image in force: the heading's centring, indent, size and bold there; the style based on it
// adds only its italic. The text then follows without codes of its own.
TEST(W6Styles, ParagraphStyleCodesBetweenStyleOnAndCodesEnd)
{
    W6Options styles;
    styles.flags_set = true;
    styles.export_flags = DRV_STYLES;
    W6Run run = w6_trace_file(w6_data("styles.doc"), styles);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(run.trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> body = after(lines, "TK_STYLE_ON");
    ASSERT_GE(body.size(), 5u) << run.trace;
    EXPECT_EQ(body[1], "TK_PAGEFMT_JUSTIFY mode=2") << run.trace;
    EXPECT_EQ(body[2], "TK_PAGEFMT_LR_MARGINS left=2100 right=1500 left_indent=600") << run.trace;
    EXPECT_EQ(body[3].rfind("TK_PAGEFMT_TAB_SET", 0), 0u) << run.trace;
    ASSERT_GE(body.size(), 8u) << run.trace;
    EXPECT_EQ(body[4].rfind("TK_FONT_CHANGE point_size=1200 ", 0), 0u) << run.trace;
    EXPECT_EQ(body[5], "TK_ATTR_ON attr=ATTR_BOLD") << run.trace;
    EXPECT_EQ(body[6], "TK_STYLE_CODES_END") << run.trace;
    EXPECT_EQ(body[7], "TK_TEXT \"Heading text\"") << run.trace;
    std::vector<std::string> quote = after(body, "TK_STYLE_ON len=5 number=2");
    ASSERT_GE(quote.size(), 4u) << run.trace;
    EXPECT_EQ(quote[1], "TK_ATTR_ON attr=ATTR_ITALIC") << run.trace;
    EXPECT_EQ(quote[2], "TK_STYLE_CODES_END") << run.trace;
    EXPECT_EQ(quote[3], "TK_TEXT \"Quoted line\"") << run.trace;
}

// Text in a bold heading style stays bold in every export, those that take styles (the
// WordPerfect ones, read back by libwpd) and those that do not.
TEST(W6Styles, HeadingStyleBoldKeptInEveryExport)
{
    W6_REQUIRE_TOOL("wpd2raw");
    std::string dir = scratch_dir("w6_style_bold");
    for (const char* to : {"wordperfect6_export", "wordperfect5_export", "wordperfect42_export"}) {
        std::string out = dir + "/" + to + ".wp";
        ConversionResult r = run_conversion(test_request("winword6_import", to, w6_data("styles.doc"), out));
        ASSERT_EQ(r.status, 0) << to;
        std::string raw;
        ASSERT_EQ(run_command("wpd2raw '" + out + "'", &raw), 0) << to;
        // The heading, then the style based on it (bold from its base), then body text.
        struct Want {
            const char* text;
            bool bold;
        };
        for (const Want& want : {Want{"Heading text", true}, Want{"Quoted line", true}, Want{"Body", false}}) {
            size_t at = raw.find(std::string("insertText(text: ") + want.text + ")");
            ASSERT_NE(at, std::string::npos) << to << " " << want.text << raw;
            size_t span = raw.rfind("openSpan(", at);
            ASSERT_NE(span, std::string::npos) << to;
            EXPECT_EQ(raw.substr(span, at - span).find("fo:font-weight: bold") != std::string::npos, want.bold)
                << to << " " << want.text << raw;
        }
    }
}

}  // namespace
