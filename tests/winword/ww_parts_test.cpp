// ww_parts_test.cpp - Word for Windows import: style definitions, header texts ahead of their
// section's text, pictures as bitmap streams, and the field table.
#include <gtest/gtest.h>

#include <sstream>

#include "conv.h"
#include "ww_test_util.h"

namespace {

WwDoc heading_doc()
{
    WwDoc d;
    d.text = "Title line\r\nBody text.\r\n";
    d.styles = ww_style_sheet(2, {}, true);
    d.paras = {{12, 254, ""}, {(uint32_t)d.text.size(), 0, ""}};
    return d;
}

TEST(WwStyles, DefinitionsWithHeadingMarksOnlyForExportersThatTakeThem)
{
    WwOptions with;
    with.flags_set = true;
    with.export_flags = DRV_STYLES;
    WwRun run = ww_trace_bytes("winword2_import", ww_file(heading_doc()), with);
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto defs = ww_only(run.trace, {"TK_DOC_STYLE_DEF", "TK_GEN_MARK_BEGIN", "TK_GEN_MARK_END", "TK_DOC_STYLE_PART"});
    // HEADING 1 carries the level-0 marks around its sample; every definition is opened and closed.
    bool heading1 = false;
    for (size_t i = 0; i + 4 < defs.size(); ++i)
        if (defs[i].find("name=\"HEADING 1\"") != std::string::npos) {
            heading1 = true;
            EXPECT_EQ(defs[i + 1], "TK_GEN_MARK_BEGIN len=1");
            EXPECT_EQ(defs[i + 2], "TK_DOC_STYLE_PART2");
            EXPECT_EQ(defs[i + 3], "TK_GEN_MARK_END len=1");
            break;
        }
    EXPECT_TRUE(heading1);

    WwOptions without;
    without.flags_set = true;
    without.export_flags = 0;
    WwRun plain = ww_trace_bytes("winword2_import", ww_file(heading_doc()), without);
    ASSERT_EQ(plain.status, 0);
    EXPECT_TRUE(ww_only(plain.trace, {"TK_DOC_STYLE_DEF"}).empty());
    // The heading's paragraph takes the style's bold, underline and 12 points either way.
    auto attrs = ww_only(plain.trace, {"TK_ATTR_ON", "TK_TEXT"});
    ASSERT_GE(attrs.size(), 3u);
    EXPECT_EQ(attrs[0], "TK_ATTR_ON len=1 attr=ATTR_BOLD");
    EXPECT_EQ(attrs[1], "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE");
    EXPECT_EQ(attrs[2], "TK_TEXT \"Title line\"");
}

// With style definitions taken, each styled paragraph sits between its style on (with the
// style's own codes) and its style off; without them no style token is put at all.
TEST(WwStyles, StyledParagraphsBetweenStyleOnAndOff)
{
    WwDoc d;
    d.text = "Title line\r\nCentred one\r\nCentred two\r\nBody text.\r\n";
    d.paras = {{12, 254, ""}, {25, 1, ""}, {38, 1, ""}, {(uint32_t)d.text.size(), 0, ""}};
    for (const char* importer : {"winword2_import", "winword1_import"}) {
        SCOPED_TRACE(importer);
        d.generation = importer[7] == '1' ? 1 : 2;
        d.styles = ww_style_sheet(d.generation, {{"Centred", "", bytes({5, 1})}}, true);
        WwOptions with;
        with.flags_set = true;
        with.export_flags = DRV_STYLES;
        WwRun run = ww_trace_bytes(importer, ww_file(d), with);
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::string body = run.trace.substr(run.trace.rfind("TK_DOC_STYLE_DEF"));
        auto lines = ww_only(body, {"TK_STYLE_", "TK_TEXT", "TK_PAGEFMT_JUSTIFY"});
        const std::string on = "TK_STYLE_ON len=", off = "TK_STYLE_OFF len=28 number=", end = "TK_STYLE_CODES_END len=1";
        std::vector<std::string> expected = {
            on + "10 number=254 name=\"HEADING 1\" paragraph_style=0x01", end, "TK_TEXT \"Title line\"",
            off + "254 name=\"HEADING 1\" paragraph_style=0x01", end,
            // The style's own codes sit inside its style on; the second paragraph needs them no more.
            on + "8 number=1 name=\"Centred\" paragraph_style=0x01", "TK_PAGEFMT_JUSTIFY len=1 mode=2", end,
            "TK_TEXT \"Centred one\"", off + "1 name=\"Centred\" paragraph_style=0x01", end,
            on + "8 number=1 name=\"Centred\" paragraph_style=0x01", end, "TK_TEXT \"Centred two\"",
            off + "1 name=\"Centred\" paragraph_style=0x01", end,
            "TK_PAGEFMT_JUSTIFY len=1", "TK_TEXT \"Body text.\"",
        };
        EXPECT_EQ(lines, expected) << body;

        WwOptions without;
        without.flags_set = true;
        WwRun plain = ww_trace_bytes(importer, ww_file(d), without);
        ASSERT_EQ(plain.status, 0);
        // Style ons and offs go to every receiver; one that takes no styles still gets the
        // style's formatting as paragraph and character tokens.
        EXPECT_EQ(ww_only(plain.trace, {"TK_STYLE_"}), ww_only(body, {"TK_STYLE_"})) << plain.trace;
        EXPECT_EQ(ww_only(plain.trace, {"TK_PAGEFMT_JUSTIFY"}),
                  (std::vector<std::string>{"TK_PAGEFMT_JUSTIFY len=1 mode=2", "TK_PAGEFMT_JUSTIFY len=1"}));
        auto title = ww_only(plain.trace, {"TK_ATTR_ON", "TK_TEXT"});
        EXPECT_EQ(std::vector<std::string>(title.begin(), title.begin() + 3),
                  (std::vector<std::string>{"TK_ATTR_ON len=1 attr=ATTR_BOLD", "TK_ATTR_ON len=1 attr=ATTR_UNDERLINE",
                                            "TK_TEXT \"Title line\""}));
        // A receiver that takes styles has the heading's bold from the style.
        EXPECT_EQ(body.find("TK_ATTR_ON len=1 attr=ATTR_BOLD"), std::string::npos) << body;
    }
}

// At a style on, a receiver that takes styles has the style's characters from it: 2.x takes the
// style's hidden state too, 1.x keeps the hidden state emitted before, so its hidden paragraph
// still opens a comment. A receiver without styles gets the comment in both.
TEST(WwStyles, HiddenStyleAtTheStyleOn)
{
    WwDoc d;
    d.text = "Visible\r\nSecret words\r\nAfter\r\n";
    d.paras = {{9, 0, ""}, {23, 1, ""}, {(uint32_t)d.text.size(), 0, ""}};
    struct Case {
        int generation;
        bool styles;
        size_t comments;  // comment tokens: an open and a close, or none
    } cases[] = {{2, true, 0}, {1, true, 2}, {2, false, 2}, {1, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.generation) + (c.styles ? " styles" : " no styles"));
        d.generation = c.generation;
        d.styles = ww_style_sheet(c.generation, {{"Hidden", c.generation == 2 ? bytes({0x80, 0}) : bytes({0x80}), ""}});
        WwOptions o;
        o.flags_set = true;
        o.export_flags = c.styles ? DRV_STYLES : 0;
        WwRun run = ww_trace_bytes(c.generation == 1 ? "winword1_import" : "winword2_import", ww_file(d), o);
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::string body = c.styles ? run.trace.substr(run.trace.rfind("TK_DOC_STYLE_DEF")) : run.trace;
        EXPECT_EQ(ww_only(body, {"TK_MISC_COMMENT"}).size(), c.comments) << body;
        EXPECT_EQ(ww_words(ww_trace_text(body)), ww_words(d.text));
    }
}

// Styled paragraphs end with their style off, the paragraph's return inside it: a writer that
// takes styles and one that skips the style tokens both end each paragraph, and an independent
// reader of the file finds every paragraph on a line of its own.
TEST(WwStyles, StyledParagraphsStayParagraphsInEveryWriter)
{
    WwDoc d;
    d.text = "Chapter heading\r\nCentred words here\r\nCentred again\r\nPlain body text.\r\n";
    d.paras = {{17, 254, ""}, {37, 1, ""}, {52, 1, ""}, {(uint32_t)d.text.size(), 0, ""}};
    const std::vector<std::string> paragraphs = {"Chapter heading", "Centred words here", "Centred again", "Plain body text"};
    struct Writer {
        const char* exporter;
        const char* reader;  // command that prints the file's text
    } writers[] = {{"wordperfect5_export", "wpd2text"}, {"wordperfect6_export", "wpd2text"},
                   {"rtf_export", "unrtf --nopict --text"}, {"winword2_export", "antiword -w 0"},
                   {"plain_text_export", "cat"}};
    for (int generation : {1, 2})
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::to_string(generation) + " " + w.exporter);
            std::string tool = std::string(w.reader).substr(0, std::string(w.reader).find(' '));
            if (!ww_have_tool(tool)) {
                if (getenv("CI")) FAIL() << tool << " is not installed";
                continue;
            }
            d.generation = generation;
            d.styles = ww_style_sheet(generation, {{"Centred", "", bytes({5, 1})}}, true);
            std::string in = ww_scratch() + "/styled.doc", out = ww_scratch() + "/styled.out";
            write_file(in, ww_file(d));
            remove(out.c_str());
            ConversionResult r =
                run_conversion(test_request(generation == 1 ? "winword1_import" : "winword2_import", w.exporter, in, out));
            ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
            std::string text;
            ASSERT_EQ(run_command(std::string(w.reader) + " '" + out + "' 2>/dev/null", &text), 0);
            std::vector<std::string> lines;
            std::istringstream is(text);
            for (std::string l; std::getline(is, l);) {
                std::vector<std::string> words = ww_words(l);
                if (words.empty() || l.compare(0, 3, "###") == 0) continue;  // unrtf's own header lines
                std::string joined;
                for (const std::string& x : words) joined += (joined.empty() ? "" : " ") + x;
                lines.push_back(joined);
            }
            EXPECT_EQ(lines, paragraphs) << text;
        }
}

TEST(WwHeaders, HeaderTokensComeBeforeTheSectionsText)
{
    WwDoc d;
    d.text = "Body words.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.section_codes = {bytes({128, 0x02})};  // an every-page header
    d.header_texts = {"Running head\r\n\r\n"};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto lines = ww_only(run.trace, {"TK_HF_", "TK_TEXT", "TK_HARD_RETURN"});
    std::vector<std::string> expected = {
        // The paragraph ends that close a header text put nothing.
        "TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Running head\"",
        "TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Body words.\"", "TK_HARD_RETURN",
    };
    EXPECT_EQ(lines, expected);
}

// A header and a footer: each text in its own brackets, even when the second holds bytes (a tab,
// a hyphen) at which the first could be replayed.
TEST(WwHeaders, HeaderAndFooterKeepTheirOwnBrackets)
{
    WwDoc d;
    d.text = "Body words.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.section_codes = {bytes({128, 0x0A})};  // every-page header and footer
    d.header_texts = {"Head\tline\r\n\r\n", "Foot\tline-end\r\n\r\n"};
    for (const char* importer : {"winword2_import", "winword1_import"}) {
        SCOPED_TRACE(importer);
        d.generation = importer[7] == '1' ? 1 : 2;
        WwRun run = ww_trace_bytes(importer, ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        auto lines = ww_only(run.trace, {"TK_HF_", "TK_TEXT"});
        std::vector<std::string> expected = {
            "TK_HF_HEADER_A len=8 occurrence=1", "TK_TEXT \"Head\"", "TK_TEXT \"line\"", "TK_HF_HEADER_A len=8 occurrence=1",
            "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Foot\"", "TK_TEXT \"line\"", "TK_TEXT \"end\"",
            "TK_HF_FOOTER_A len=8 occurrence=1", "TK_TEXT \"Body words.\"",
        };
        EXPECT_EQ(lines, expected) << run.trace;
    }
}

// A 1-bit bitmap picture of 64 x 32 pixels: 8 bytes a row.
std::string bitmap_record()
{
    std::string header(58, '\0');
    std::string data(8 * 32, '\x55');
    header.replace(0, 4, le32((uint32_t)(58 + data.size())));
    header.replace(4, 2, le16(58));
    header.replace(6, 2, le16(99));
    header.replace(16, 2, le16(64));
    header.replace(18, 2, le16(32));
    header.replace(20, 2, le16(8));
    header[22] = 1;
    header[23] = 1;
    header.replace(28, 2, le16(1440));
    header.replace(30, 2, le16(720));
    header.replace(32, 2, le16(1000));
    header.replace(34, 2, le16(1000));
    return header + data;
}

TEST(WwPictures, BitmapBecomesAStreamThatIdentifyReads)
{
    WwDoc d;
    d.text = "See \x01 here.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.picture = bitmap_record();
    d.picture_cp = 4;
    WwOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES;
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d), o);
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto pic = ww_only(run.trace, {"TK_DOC_PICTURE"});
    ASSERT_EQ(pic.size(), 1u);
    EXPECT_NE(pic[0].find("format=730"), std::string::npos) << pic[0];
    EXPECT_EQ(ww_only(run.trace, {"TK_BOX_FIGURE"}).size(), 2u);  // the box, opened and closed
    // The stream's bytes follow the token as hex lines.
    std::string bmp;
    auto lines = ww_lines(run.trace);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 14, "TK_DOC_PICTURE") != 0) continue;
        for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 4, "  | ") == 0; ++k)
            for (size_t j = 4; j + 1 < lines[k].size(); j += 2) bmp += (char)strtol(lines[k].substr(j, 2).c_str(), nullptr, 16);
    }
    ASSERT_EQ(bmp.size(), 62u + 256u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    WW_NEED_TOOL("identify");
    std::string path = ww_scratch() + "/picture.bmp";
    write_file(path, bmp);
    std::string out;
    ASSERT_EQ(run_command("identify -format '%w %h' '" + path + "'", &out), 0);
    EXPECT_EQ(out, "64 32");
    EXPECT_EQ(ww_words(ww_trace_text(run.trace)), (std::vector<std::string>{"See", "here"}));
}

TEST(WwPictures, NoPictureTokensWithoutPictureSupport)
{
    WwDoc d;
    d.text = "See \x01 here.\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.picture = bitmap_record();
    d.picture_cp = 4;
    WwOptions o;
    o.flags_set = true;
    o.export_flags = 0;
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d), o);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(ww_only(run.trace, {"TK_DOC_PICTURE", "TK_BOX_"}).empty());
    EXPECT_EQ(run.result.streams_left, 0u);
}

// Fields typed by their keyword (no field table): what each puts in place of its text.
TEST(WwFields, KeywordFields)
{
    struct Case {
        const char* name;
        std::string field;  // instruction, and result after a separator
        std::vector<std::string> expected;
    };
    auto f = [](const std::string& instr, const std::string& result) {
        return std::string("\x13") + instr + (result.empty() ? "" : "\x14" + result) + "\x15";
    };
    std::vector<Case> cases = {
        {"date", f(" DATE ", "1/1/93"), {"TK_DISP_DATE len=64 tmpl=\"3 1, 4\""}},
        {"page", f(" PAGE ", ""), {"TK_PAGE_NUMBER"}},
        {"time keeps its result", f(" TIME ", "10:30"), {"TK_TEXT \"10:30\""}},
        {"symbol bullet", f("SYMBOL 183 \\f \"Symbol\"", ""), {"TK_EXT_CHAR len=2 number=3 set=4"}},
        {"toc without result", f(" TOC \\o ", ""), {"TK_GEN_DEFINE len=86 kind=0x04 numbering=#0404040404", "TK_END_GENERATED"}},
        {"tc with level", f(" TC \"Entry one\" \\l 2 ", ""),
         {"TK_GEN_MARK_BEGIN len=1 kind=0x01", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \"Entry one\"",
          "TK_MISC_COMMENT len=1", "TK_GEN_MARK_END len=1 kind=0x01"}},
        {"tc of list i, level 3 ORed into the kind", f(" TC \"Figure two\" \\f i \\l 3 ", ""),
         {"TK_GEN_MARK_BEGIN len=1 kind=0x22", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \"Figure two\"",
          "TK_MISC_COMMENT len=1", "TK_GEN_MARK_END len=1 kind=0x22"}},
        {"tc without quotes", f(" TC Plain entry \\l 1 ", ""),
         {"TK_GEN_MARK_BEGIN len=1", "TK_MISC_COMMENT len=1 value=0x01", "TK_TEXT \"Plain entry\"",
          "TK_MISC_COMMENT len=1", "TK_GEN_MARK_END len=1"}},
        {"xe", f(" XE \"Main:Sub\" ", ""), {"TK_GEN_INDEX_ENTRY len=128 heading=\"Main\" subheading=\"Sub\""}},
        {"include is carried, not opened", f(" INCLUDE C:\\\\DOCS\\\\PART.DOC ", ""),
         {"TK_GEN_SUBDOC len=17 value=0x01 file_name=\"C:\\\\DOCS\\\\PART.DOC\""}},
        {"autonum", f(" AUTONUM ", ""), {"TK_DEF_PARANUM", "TK_DISP_PARANUM len=81"}},
        {"dde link", f(" DDE Excel Sheet1 R1C1 ", "42"), {"TK_DEF_DDE_LINK", "TK_TEXT \"42\"", "TK_DEF_DDE_END len=2"}},
        // Buttons have no result: what they show is the instruction's text after the name.
        {"macro button", f(" MACROBUTTON Go Press here ", ""), {"TK_TEXT \"Press here\""}},
        {"goto button with empty result", f(" GOTOBUTTON mark Jump there ", " "), {"TK_TEXT \"Jump there\"", "TK_TEXT \" \""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WwDoc d;
        d.text = "x" + c.field + "y\r\n";
        d.paras = {{(uint32_t)d.text.size()}};
        d.chars = {{1, 1 + (uint32_t)c.field.size(), bytes({0x00, 0x02})}};
        WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
        ASSERT_EQ(run.status, 0) << run.result.message;
        std::vector<std::string> got;
        for (const std::string& l : ww_only(run.trace, {"TK_"})) {
            if (l == "TK_TEXT \"x\"" || l == "TK_TEXT \"y\"") continue;
            if (l.compare(0, 15, "TK_DEF_DDE_LINK") == 0) {
                EXPECT_NE(l.find("Excel|Sheet1|R1C1"), std::string::npos) << l;
                got.push_back("TK_DEF_DDE_LINK");
                continue;
            }
            if (l.compare(0, 14, "TK_DEF_DDE_END") == 0) {
                got.push_back(l);
                continue;
            }
            bool field_token = l.compare(0, 7, "TK_TEXT") == 0 || l.compare(0, 7, "TK_DISP") == 0 ||
                               l.compare(0, 6, "TK_GEN") == 0 || l.compare(0, 11, "TK_EXT_CHAR") == 0 ||
                               l == "TK_PAGE_NUMBER" || l == "TK_END_GENERATED" || l.compare(0, 15, "TK_MISC_COMMENT") == 0 ||
                               l.compare(0, 10, "TK_DEF_PAR") == 0;
            if (field_token) got.push_back(l.compare(0, 14, "TK_DEF_PARANUM") == 0 ? "TK_DEF_PARANUM" : l);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The stream bytes shown after the first line that starts with the prefix.
std::string stream_after(const std::string& trace, const std::string& prefix)
{
    std::string out;
    auto lines = ww_lines(trace);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, prefix.size(), prefix) != 0) continue;
        for (size_t k = i + 1; k < lines.size() && lines[k].compare(0, 4, "  | ") == 0; ++k)
            for (size_t j = 4; j + 1 < lines[k].size(); j += 2) out += (char)strtol(lines[k].substr(j, 2).c_str(), nullptr, 16);
        break;
    }
    return out;
}

std::string object_doc(const std::string& name)
{
    const char script[] =
        "TK_TEXT \"Before\"\nTK_DOC_OBJECT stream=34 count=1\n"
        "  | 06006f626a31000016000000010500000200000006000000" "5061696e740041424344\n"
        "TK_BOX_USER object_flag=1 width=1200 height=600\nTK_BOX_USER\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";
    std::string in = ww_scratch() + "/" + name + ".tks", out = ww_scratch() + "/" + name + ".doc";
    write_file(in, script);
    ConversionResult r = run_conversion(test_request("token_script", "winword2_export", in, out));
    EXPECT_TRUE(conversion_succeeded(r.status)) << r.message;
    return out;
}

// An EMBED field's object comes back as a stream named "object1" with the record's data, only
// for receivers that take objects; the text around it stays.
TEST(WwObjects, EmbedFieldBecomesAnObjectStream)
{
    std::string doc = object_doc("embed");
    WwOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES | DRV_OBJECTS;
    WwRun run = ww_trace_file("winword2_import", doc, o);
    ASSERT_EQ(run.status, 0) << run.result.message;
    EXPECT_EQ(run.result.streams_left, 0u);
    auto obj = ww_only(run.trace, {"TK_DOC_OBJECT"});
    ASSERT_EQ(obj.size(), 1u) << run.trace;
    std::string stream = stream_after(run.trace, "TK_DOC_OBJECT");
    ASSERT_EQ(stream.size(), 2u + 8u + 4u + 22u) << obj[0];
    EXPECT_EQ(stream.substr(0, 10), std::string("\x08\0object1\0", 10));
    EXPECT_EQ((uint8_t)stream[10], 22u);
    EXPECT_EQ(stream.substr(14 + 18, 4), "ABCD");
    EXPECT_EQ(ww_words(ww_trace_text(run.trace)), (std::vector<std::string>{"Before", "After"}));
    // The field starts a framed paragraph: the frame opens at the field as a text box. The object
    // would go with a picture of the field's result; this one has none.
    EXPECT_EQ(ww_only(run.trace, {"TK_BOX_TEXT"}).size(), 2u) << run.trace;
    EXPECT_TRUE(ww_only(run.trace, {"TK_BOX_FIGURE", "TK_BOX_USER"}).empty()) << run.trace;

    o.export_flags = DRV_PICTURES;
    WwRun plain = ww_trace_file("winword2_import", doc, o);
    ASSERT_EQ(plain.status, 0);
    EXPECT_TRUE(ww_only(plain.trace, {"TK_DOC_OBJECT"}).empty());
    EXPECT_EQ(plain.result.streams_left, 0u);
}

// Through RTF: the object is handed over and every word around it is read back by LibreOffice.
TEST(WwObjects, ObjectDocumentThroughRtfKeepsItsWords)
{
    WW_NEED_TOOL("soffice");
    std::string doc = object_doc("embed_src"), rtf = ww_scratch() + "/embed.rtf";
    ConversionResult r = run_conversion(test_request("winword2_import", "rtf_export", doc, rtf));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks + r.streams_left, 0u);
    EXPECT_EQ(ww_words(ww_libreoffice_text(rtf, "")), (std::vector<std::string>{"Before", "After"}));
}

// A record whose header claims more than the file holds is refused; the text stays.
TEST(WwObjects, ObjectLengthsBeyondTheFileAreRefused)
{
    std::string f = read_file(object_doc("embed_bad"));
    size_t rec = f.find(std::string("\x1e\0\0\0\x08\0\x03\0", 8));
    ASSERT_NE(rec, std::string::npos);
    for (uint32_t total : {0x7FFFFFF0u, 4u}) {
        SCOPED_TRACE(total);
        std::string g = f;
        g.replace(rec, 4, le32(total));
        WwOptions o;
        o.flags_set = true;
        o.export_flags = DRV_PICTURES | DRV_OBJECTS;
        WwRun run = ww_trace_bytes("winword2_import", g, o);
        ASSERT_EQ(run.status, 0) << run.result.message;
        EXPECT_TRUE(ww_only(run.trace, {"TK_DOC_OBJECT"}).empty());
        EXPECT_EQ(ww_words(ww_trace_text(run.trace)), (std::vector<std::string>{"Before", "After"}));
    }
}

// Framed paragraphs go into one text box, closed at the first paragraph outside the frame; a
// framed paragraph that starts with a picture leaves the box to the picture's figure.
TEST(WwFrames, FramedParagraphsFormATextBox)
{
    WwDoc d;
    d.text = "Boxed one\r\nBoxed two\r\nOutside\r\n";
    std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});  // 2880 from the left, 1440 wide
    d.paras = {{11, 0, frame}, {22, 0, frame}, {(uint32_t)d.text.size()}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> got;
    for (const std::string& l : ww_only(run.trace, {"TK_BOX_", "TK_DEF_TEXTBOX_OPTS", "TK_TEXT"}))
        got.push_back(l.substr(0, l.find(' ') == std::string::npos ? l.size() : l.find(' ')) +
                      (l.compare(0, 7, "TK_TEXT") == 0 ? l.substr(7) : ""));
    std::vector<std::string> expected = {"TK_DEF_TEXTBOX_OPTS", "TK_BOX_TEXT", "TK_TEXT \"Boxed one\"",
                                         "TK_TEXT \"Boxed two\"", "TK_BOX_TEXT", "TK_TEXT \"Outside\""};
    EXPECT_EQ(got, expected) << run.trace;
    auto box = ww_only(run.trace, {"TK_BOX_TEXT"});
    ASSERT_FALSE(box.empty());
    // The frame's 1440 twips and twice its distance from the text, in 1/1200 inch.
    EXPECT_NE(box[0].find("width=1233"), std::string::npos) << box[0];

    // 1.x: the same frame; one distance (51 twips there) on every side, inside the box too.
    d.generation = 1;
    WwRun v1 = ww_trace_bytes("winword1_import", ww_file(d));
    ASSERT_EQ(v1.status, 0) << v1.result.message;
    EXPECT_EQ(ww_only(v1.trace, {"TK_BOX_TEXT"}).size(), 2u) << v1.trace;
    auto opts = ww_only(v1.trace, {"TK_DEF_TEXTBOX_OPTS"});
    ASSERT_EQ(opts.size(), 1u);
    EXPECT_NE(opts[0].find("outside_spacing=[42,42,42,42] inside_spacing=[42,42,42,42]"), std::string::npos) << opts[0];
    EXPECT_EQ(ww_words(ww_trace_text(v1.trace)), (std::vector<std::string>{"Boxed", "one", "Boxed", "two", "Outside"}));

    WwDoc p;
    p.text = "\x01 caption\r\nOutside\r\n";
    p.paras = {{11, 0, frame}, {(uint32_t)p.text.size()}};
    p.picture = bitmap_record();
    p.picture_cp = 0;
    WwOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES;
    WwRun pic = ww_trace_bytes("winword2_import", ww_file(p), o);
    ASSERT_EQ(pic.status, 0) << pic.result.message;
    EXPECT_TRUE(ww_only(pic.trace, {"TK_BOX_TEXT", "TK_DEF_TEXTBOX_OPTS"}).empty()) << pic.trace;
    EXPECT_EQ(ww_only(pic.trace, {"TK_BOX_FIGURE"}).size(), 2u);
}

// What a text box's paragraphs set stays inside the box: the paragraph after it gets its own
// settings again. A box at the page's left edge moves the text's left margin until it ends.
TEST(WwFrames, TextBoxesScopeTheirParagraphSettings)
{
    std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});  // 2880 from the left, 1440 wide
    WwDoc d;
    d.text = "Boxed centred\r\nOutside centred\r\n";
    d.paras = {{15, 0, frame + bytes({5, 1})}, {(uint32_t)d.text.size(), 0, bytes({5, 1})}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    std::vector<std::string> expected = {"TK_BOX_TEXT", "TK_PAGEFMT_JUSTIFY len=1 mode=2", "TK_TEXT \"Boxed centred\"",
                                         "TK_BOX_TEXT", "TK_PAGEFMT_JUSTIFY len=1 mode=2", "TK_TEXT \"Outside centred\""};
    std::vector<std::string> got;
    for (const std::string& l : ww_only(run.trace, {"TK_BOX_TEXT", "TK_PAGEFMT_JUSTIFY", "TK_TEXT"}))
        got.push_back(l.compare(0, 11, "TK_BOX_TEXT") == 0 ? "TK_BOX_TEXT" : l);
    EXPECT_EQ(got, expected) << run.trace;

    // Page-relative (anchor bits 0x80), at x = 0, 720 wide: the left indent becomes the section's
    // 1800 less three times the 20-twip distance and the width, 1020 twips, until the box ends.
    WwDoc e;
    e.text = "Margin note\r\nBody text\r\n";
    e.paras = {{13, 0, bytes({29, 0x80, 26, 0, 0, 28, 0xD0, 0x02})}, {(uint32_t)e.text.size()}};
    WwRun edge = ww_trace_bytes("winword2_import", ww_file(e));
    ASSERT_EQ(edge.status, 0) << edge.result.message;
    got.clear();
    for (const std::string& l : ww_only(edge.trace, {"TK_BOX_TEXT", "TK_PAGEFMT_LR_MARGINS", "TK_TEXT"}))
        got.push_back(l.compare(0, 11, "TK_BOX_TEXT") == 0 ? "TK_BOX_TEXT" : l);
    expected = {"TK_PAGEFMT_LR_MARGINS len=8 left=1500 right=1500",
                "TK_PAGEFMT_LR_MARGINS len=8 left=2350 right=1500 left_indent=850",
                "TK_BOX_TEXT", "TK_TEXT \"Margin note\"", "TK_BOX_TEXT",
                "TK_PAGEFMT_LR_MARGINS len=8 left=1500 right=1500", "TK_TEXT \"Body text\""};
    EXPECT_EQ(got, expected) << edge.trace;
}

// A picture's border descriptors become its figure box's border lines.
TEST(WwPictures, PictureBorderReachesTheFigureOptions)
{
    WwDoc d;
    d.text = "\x01\r\n";
    d.paras = {{(uint32_t)d.text.size()}};
    d.picture = bitmap_record();
    d.picture.replace(46, 2, le16(0x0009));  // a single line above
    d.picture.replace(50, 2, le16(0x0009));  // and below
    d.picture_cp = 0;
    WwOptions o;
    o.flags_set = true;
    o.export_flags = DRV_PICTURES;
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d), o);
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto opts = ww_only(run.trace, {"TK_DEF_FIGURE_OPTS"});
    ASSERT_FALSE(opts.empty());
    EXPECT_NE(opts[0].find("border=0x0011"), std::string::npos) << opts[0];
}

// Through RTF: the framed paragraphs' words are read back by LibreOffice.
TEST(WwFrames, FramedParagraphsThroughRtfKeepTheirWords)
{
    WW_NEED_TOOL("soffice");
    WwDoc d;
    d.text = "Before\r\nBoxed one\r\nBoxed two\r\nOutside\r\n";
    std::string frame = bytes({26, 0x40, 0x0B, 28, 0xA0, 0x05});
    d.paras = {{8, 0, ""}, {19, 0, frame}, {30, 0, frame}, {(uint32_t)d.text.size()}};
    std::string doc = ww_scratch() + "/framed.doc", rtf = ww_scratch() + "/framed.rtf";
    write_file(doc, ww_file(d));
    ConversionResult r = run_conversion(test_request("winword2_import", "rtf_export", doc, rtf));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(ww_words(ww_libreoffice_text(rtf, "")),
              (std::vector<std::string>{"Before", "Boxed", "one", "Boxed", "two", "Outside"})) << read_file(rtf);
}

// A bordered paragraph puts its border; the next one without a border takes it away.
TEST(WwFrames, ParagraphBordersComeAndGo)
{
    WwDoc d;
    d.text = "Ruled\r\nPlain\r\n";
    // A single line above and below (kind 1 of the descriptor's second group).
    d.paras = {{7, 0, bytes({38, 0x09, 0x00, 40, 0x09, 0x00})}, {(uint32_t)d.text.size()}};
    WwRun run = ww_trace_bytes("winword2_import", ww_file(d));
    ASSERT_EQ(run.status, 0) << run.result.message;
    auto lines = ww_only(run.trace, {"TK_MARK_BORDER", "TK_TEXT"});
    ASSERT_EQ(lines.size(), 4u) << run.trace;
    EXPECT_EQ(lines[0].compare(0, 14, "TK_MARK_BORDER"), 0);
    EXPECT_EQ(lines[1], "TK_TEXT \"Ruled\"");
    EXPECT_EQ(lines[2].compare(0, 14, "TK_MARK_BORDER"), 0);
    EXPECT_EQ(lines[3], "TK_TEXT \"Plain\"");
    EXPECT_NE(lines[0], lines[2]);
}

}  // namespace
