// amipro_test.cpp - Ami Pro import and export: the real Ami Pro 3.0 file against its body section
// and through RTF into LibreOffice, fixtures of the sections, escapes, codes, frames and tables,
// round trips through both filters and the WordPerfect 5.x samples through Ami Pro and back.
#include "amipro_format.h"
#include "family_test_util.h"

namespace {

const std::string FROM = "amipro_import", TO = "amipro_export";

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

std::string repeated(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// A document with the given sections before "[edoc]" and the given body.
std::string document(const std::string& sections, const std::string& body)
{
    return "[ver]\r\n\t4\r\n[sty]\r\n\r\n" + sections + "[edoc]\r\n" + body + "\r\n>\r\n";
}

std::vector<std::string> body_trace(const std::string& file, Status* status = nullptr)
{
    std::vector<std::string> lines = trace_of(FROM, file, 0, status);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], "TK_DOC_START");
        lines.erase(lines.begin());
    }
    return lines;
}

// The words of the body section as a reader sees them: the codes and style names left out.
std::string body_words(const std::string& file)
{
    size_t at = file.find("[edoc]");
    std::string body = file.substr(at + 6), text;
    int depth = 0;
    bool style = false;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '<') ++depth;
        else if (c == '>' && depth) --depth;
        else if (c == '>') break;
        else if (c == '@') style = !style;
        else if (!depth && !style) text += c;
        if (c == '>' || c == '<') text += ' ';
    }
    return text;
}

TEST(AmiProImport, CorpusFileKeepsTheWordsOfItsBody)
{
    std::string file = read_file(corpus("amipro/testAmiPro30.sam"));
    Status st = 0;
    std::vector<std::string> lines = body_trace(file, &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(words_of(trace_text(lines)), words_of(body_words(file)));
    std::string t = joined(lines);
    // The title paragraph has the style "TOC 1": a contents mark of level 1 around it.
    EXPECT_NE(t.find("TK_GEN_MARK_BEGIN\nTK_TEXT \"Sluwe Sjaantje sloeg de slome slager\"\nTK_GEN_MARK_END\n"),
              std::string::npos) << t;
    EXPECT_NE(t.find("TK_PAGEFMT_PAGE_SIZE height=14030 width=9920"), std::string::npos) << t;
    EXPECT_NE(t.find("face_name=\"Roman 10cpi\""), std::string::npos) << t;
}

TEST(AmiProImport, CorpusFileReadsThroughRtfInLibreOffice)
{
    REQUIRE_TOOL("soffice");
    std::string dir = scratch_dir("ami_lo");
    ConversionResult r = run_conversion(test_request(FROM, "rtf_export", corpus("amipro/testAmiPro30.sam"), dir + "/ami.rtf"));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    std::string lo = libreoffice_text(dir, "ami.rtf");
    ASSERT_FALSE(lo.empty()) << "LibreOffice did not read the RTF";
    std::string own = body_words(read_file(corpus("amipro/testAmiPro30.sam")));
    EXPECT_GE(word_survival(own, lo), 0.99) << lo;
    EXPECT_GE(word_survival(lo, own), 0.99) << lo;
}

TEST(AmiProImport, StylesReachAnExportSideThatTakesThem)
{
    std::string file = read_file(corpus("amipro/testAmiPro30.sam"));
    Status st = 0;
    std::vector<std::string> with = trace_of(FROM, file, 0, &st, DRV_STYLES);
    EXPECT_TRUE(conversion_succeeded(st));
    std::string t = joined(with);
    EXPECT_NE(t.find("TK_DOC_STYLE_DEF len=79 name=\"Body Text\" type=0x01 number=1\nTK_FONT_CHANGE"), std::string::npos) << t;
    EXPECT_NE(t.find("name=\"TOC 1\""), std::string::npos) << t;
    std::vector<std::string> without = trace_of(FROM, file, 0, &st, DRV_PICTURES);
    EXPECT_EQ(joined(without).find("TK_DOC_STYLE_DEF"), std::string::npos);
    // The document text is the same either way.
    EXPECT_EQ(trace_text(lines_from(with, "TK_HARD_RETURN")), trace_text(lines_from(without, "TK_HARD_RETURN")));
}

TEST(AmiProImport, VersionAndProtectionAreChecked)
{
    // Refusals say why.
    const struct {
        const char* file;
        const char* said;
    } refused[] = {
        {"[ver]\r\n\t3\r\n[edoc]\r\ntext\r\n>", "its [ver] section names a version other than 4"},
        {"[sty]\r\n[ver]\r\n\t4\r\n[edoc]\r\ntext>", "it does not open with the [ver] section of an Ami Pro document"},
        {"Plain text, not Ami Pro.\r\n", "it does not open with the [ver] section of an Ami Pro document"},
        {"", "the file is empty"},
    };
    for (const auto& r : refused) {
        Converted c = convert_bytes("ami_refused", FROM, "token_trace", r.file);
        EXPECT_EQ(status_low(c.result.status), ST_BAD_FORMAT) << r.file;
        EXPECT_EQ(c.result.message, r.said) << r.file;
    }
    Status st = 0;
    trace_of(FROM, document("[lang]\r\n\t1\r\n[eprot]\r\n\t1\r\n", "secret"), 0, &st);
    EXPECT_EQ(status_low(st), ST_PROTECTED);
    // The end of the file without the closing '>' ends the body.
    std::vector<std::string> lines = body_trace("[ver]\r\n\t4\r\n[edoc]\r\nno end", &st);
    EXPECT_TRUE(conversion_succeeded(st));
    EXPECT_EQ(trace_text(lines), "no end ");
}

struct BodyCase {
    const char* what;
    std::string body;
    std::vector<std::string> expected;
};

TEST(AmiProImport, EscapesAndCodesGiveTheirTokens)
{
    const std::vector<BodyCase> cases = {
        {"escapes", "a<<b<;>c<[>d@@e", {"TK_TEXT \"a<b>c[d@@e\""}},
        {"a doubled @ at a paragraph start", "@@at", {"TK_TEXT \"@at\""}},
        {"character escapes", "<*!><\\i><*7>",
         {"TK_TEXT \" \"", "TK_EXT_CHAR number=41 set=1", "TK_SOFT_HYPHEN"}},
        {"attributes", "<+!>b<-!><+\">i<-\"><+#>u<-#>",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_ITALIC",
          "TK_TEXT \"i\"", "TK_ATTR_OFF attr=ATTR_ITALIC", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"u\"",
          "TK_ATTR_OFF attr=ATTR_UNDERLINE"}},
        {"line wrap and paragraph ends", "one \r\ntwo\r\n\r\nthree\r\n\r\n\r\nfour",
         {"TK_TEXT \"one two\"", "TK_HARD_RETURN", "TK_TEXT \"three\"", "TK_HARD_RETURN", "TK_HARD_RETURN",
          "TK_TEXT \"four\""}},
        {"footnote", "x<:Fin <+!>note<-!>>y",
         {"TK_TEXT \"x\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \"in \"",
          "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"note\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_NOTE_FOOTNOTE",
          "TK_TEXT \"y\""}},
        {"comment", "<:Nremark>", {"TK_MISC_COMMENT value=0x01", "TK_TEXT \"remark\"", "TK_MISC_COMMENT"}},
        {"header every page", "<:H<*->Head>", {"TK_HF_HEADER_A occurrence=1", "TK_TEXT \"Head\"", "TK_HF_HEADER_A"}},
        {"footer odd pages", "<:h<**>Foot>", {"TK_HF_FOOTER_B occurrence=2", "TK_TEXT \"Foot\"", "TK_HF_FOOTER_B"}},
        {"page break", "a<:p<* >>b", {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \"b\""}},
        {"the blank lines after a page break", "a<:p<* >>\r\n\r\n@@b\r\n\r\nc",
         {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \"@b\"", "TK_HARD_RETURN", "TK_TEXT \"c\""}},
        {"date", "<:Da>", {"TK_DISP_DATE len=5 tmpl=\"2/1/5\""}},
        {"page number with its start and text", "<:P1,1,5,page >",
         {"TK_SET_PAGE_NUMBER number=5", "TK_SET_PAGENUM_STYLE len=6 style=\"page \\x02\"", "TK_DISP_PAGENUM len=5 data=\"page \""}},
        {"page number in upper roman", "<:P1,I,3,>",
         {"TK_SET_PAGE_NUMBER number=3 style=0x03", "TK_SET_PAGENUM_STYLE len=1 style=\"\\x02\"", "TK_DISP_PAGENUM"}},
        {"the P attribute code is a tab of its own kind", "a<+P>b", {"TK_TEXT \"a\"", "TK_TAB kind=0x78", "TK_TEXT \"b\""}},
        {"bullet", "<:B<*4>>", {"TK_EXT_CHAR number=38 set=4"}},
        {"overstrike", "<:O+a+/>", {"TK_DISP_OVERSTRIKE len=2 data=\"a/\""}},
        {"line spacing", "<:S+-3>x", {"TK_PAGEFMT_LINE_SPACING spacing=512", "TK_TEXT \"x\""}},
        {"unknown codes are skipped with what they hold", "a<:Qz<+!>z>b<#x>c", {"TK_TEXT \"abc\""}},
        {"bookmarks, hidden ones skipped", "a<:Zmark1>b<:Z~x>c",
         {"TK_TEXT \"a\"", "TK_MARK_BOOKMARK len=6 flags=0x01 name=\"mark1\"", "TK_TEXT \"bc\""}},
        {"revision marks", "<:VS+>new<:VE+><:VS>old<:VE>",
         {"TK_ATTR_ON attr=ATTR_REDLINE", "TK_TEXT \"new\"", "TK_ATTR_OFF attr=ATTR_REDLINE",
          "TK_ATTR_ON attr=ATTR_STRIKEOUT", "TK_TEXT \"old\"", "TK_ATTR_OFF attr=ATTR_STRIKEOUT"}},
        {"a DDE link and its result", "<:eExcel,Sheet1,R1C1>42<:e>",
         {"TK_DEF_DDE_LINK len=265 flags=0x21 link_name=\"DDE_WP_A\" link_text=\"Excel|Sheet1|R1C1\"",
          "TK_TEXT \"42\"", "TK_DEF_DDE_END len=2"}},
        {"indents of a paragraph", "<:I720,0,0>a\r\n\r\n<:I0,0,720>b\r\n\r\n<:I0,720,0>c",
         {"TK_INDENT current=1200 indent=1800", "TK_TEXT \"a\"", "TK_HARD_RETURN", "TK_INDENT current=1200 indent=1800",
          "TK_TAB kind=0x80", "TK_TEXT \"b\"", "TK_HARD_RETURN", "TK_TAB kind=0x02", "TK_TAB kind=0x02", "TK_TEXT \"c\""}},
        {"codes inside a run of text", "ab<:S+-2>cd<:f0,,255,0,0>ef<:R1,1,1,720>gh",
         {"TK_TEXT \"ab\"", "TK_PAGEFMT_LINE_SPACING spacing=384", "TK_TEXT \"cd\"", "TK_FONT_COLOR red=255 shade=100",
          "TK_TEXT \"ef\"",
          "TK_PAGEFMT_TAB_SET pos=[1800" + repeated(",65535", 39) + "] base=0x04b0",
          "TK_TEXT \"gh\""}},
        {"a tab ruler with fewer stops than its count, then sent again", "<:R1,5,1,720>a<:R0>",
         {"TK_PAGEFMT_TAB_SET pos=[1800" + repeated(",65535", 39) + "] base=0x04b0", "TK_TEXT \"a\"",
          "TK_PAGEFMT_TAB_SET pos=[1800" + repeated(",65535", 39) + "] base=0x04b0"}},
        {"word underline", "<+$>w u<-$>",
         {"TK_SET_UNDERLINE_MODE", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"w u\"",
          "TK_SET_UNDERLINE_MODE mode=0x03", "TK_ATTR_OFF attr=ATTR_UNDERLINE"}},
        {"a hyphen in text is the breakable one", "well-known", {"TK_TEXT \"well\"", "TK_HYPHEN", "TK_TEXT \"known\""}},
        {"a column break ends its paragraph", "a<:c>b\r\n\r\nc", {"TK_TEXT \"ab\"", "TK_HARD_PAGE", "TK_TEXT \"c\""}},
    };
    for (const BodyCase& c : cases) {
        Status st = 0;
        std::vector<std::string> got = body_trace(document("", c.body), &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        EXPECT_EQ(joined(got), joined(c.expected)) << c.what;
    }
}

// A "[tag]" section as the word processor writes it, with the values that matter here.
std::string tag(const std::string& name, int align, int all, int first, int rest, int percent, int rule_flags,
                int outline, const std::string& bullet, int breaks = 4, int attrs = 32768)
{
    auto v = [](int x) { return "\t\t" + std::to_string(x) + "\r\n"; };
    std::string t = "[tag]\r\n\t" + name + "\r\n\t2\r\n\t[fnt]\r\n\t\tTms Rmn\r\n" + v(240) + v(0) + v(attrs) +
                    "\t[algn]\r\n" + v(align) + v(1) + v(all) + v(first) + v(rest) + "\t[spc]\r\n" + v(33) + v(273) +
                    v(1) + v(0) + v(0) + v(1) + v(percent) + "\t[brk]\r\n" + v(breaks) + "\t[line]\r\n" + v(rule_flags) +
                    v(0) + v(1) + v(0) + v(1) + v(20) + v(1) + v(10) + v(10) + v(1) + "\t[" AMI_STYLE_NUMBERING "]\r\n" + v(0) + v(outline) +
                    bullet + "\r\n" + v(0) + v(1) + v(0) + v(0) + v(2) + v(0) + v(0);
    return t;
}

// Styles carry numbering levels, bullets, indents, the spacing percentage and a rule below.
TEST(AmiProImport, StyleSheetNumberingBulletsIndentsAndRules)
{
    const std::string sheet = tag("Body Text", 8, 0, 0, 0, 100, 8, 0, "") +
                              tag("Number 2", 8, 0, 0, 0, 100, 8, 2, "\t\t(<*:>)") +
                              tag("Bullet", 8, 720, 0, 0, 100, 8, 0, "\t\t\x95<*4> ") +
                              tag("Hanging", 8, 0, 0, 720, 115, 8, 0, "") +
                              tag("First", 8, 0, 1200, 0, 100, 8, 0, "") + tag("Ruled", 8, 0, 0, 0, 100, 9, 0, "") +
                              tag("Break", 8, 0, 0, 0, 100, 8, 0, "", 5) +
                              tag("Words", 8, 0, 0, 0, 100, 8, 0, "", 4, 8);
    const std::vector<BodyCase> cases = {
        {"a numbered level", "@Number 2@one",
         {"TK_DISP_PARANUM level=0x81", "TK_INDENT current=1200 indent=1500", "TK_TEXT \"one\""}},
        {"a bullet between indents", "@Bullet@two",
         {"TK_INDENT current=1200 indent=1800", "TK_EXT_CHAR set=4", "TK_INDENT current=1200 indent=2100",
          "TK_TEXT \"two\""}},
        {"a hanging indent and a wider line", "@Hanging@three",
         {"TK_SET_SPACING word_spacing=115 letter_spacing=115", "TK_INDENT current=1200 indent=1800",
          "TK_TAB kind=0x80", "TK_TEXT \"three\""}},
        {"a first-line indent as tabs", "@First@four", {"TK_TAB", "TK_TEXT \"four\""}},
        {"a rule below the paragraph", "@Ruled@five\r\n\r\nsix",
         {"TK_TEXT \"five\"", "TK_HARD_RETURN", "TK_BOX_HLINE", "TK_BOX_HLINE", "TK_HARD_RETURN", "TK_TEXT \"six\""}},
        {"a page break after the paragraph, without the blank lines", "@Break@seven\r\n\r\n\r\n\r\neight",
         {"TK_TEXT \"seven\"", "TK_HARD_PAGE", "TK_TEXT \"eight\""}},
        {"a style's word underline", "@Words@w u\r\n\r\nplain",
         {"TK_SET_UNDERLINE_MODE", "TK_ATTR_ON attr=ATTR_UNDERLINE", "TK_TEXT \"w u\"", "TK_HARD_RETURN",
          "TK_SET_UNDERLINE_MODE mode=0x03", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TEXT \"plain\""}},
    };
    for (const BodyCase& c : cases) {
        Status st = 0;
        std::vector<std::string> got = body_trace(document(sheet, c.body), &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        std::string t = joined(got);
        // The numbered style changes the template's second level before the body.
        EXPECT_EQ(t.find("TK_DEF_PARANUM"), 0u) << c.what << "\n" << t;
        std::vector<std::string> kept;
        for (const std::string& l : got)
            if (l.compare(0, 14, "TK_DEF_PARANUM") && l.compare(0, 17, "TK_PAGEFMT_JUSTIF") && l.compare(0, 14, "TK_FONT_CHANGE"))
                kept.push_back(l.compare(0, 12, "TK_BOX_HLINE") ? l : "TK_BOX_HLINE");
        EXPECT_EQ(joined(kept), joined(c.expected)) << c.what;
    }
    std::vector<std::string> got = body_trace(document(sheet, "x"));
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got[0].find("level_chars=[0x0020,0x0049,0x002e,0x0028,0x0031,0x0029,0x0020,0x0031"), std::string::npos) << got[0];
}

const char FRAMES[] =
    "[frm]\r\n\t0\r\n\t590528\r\n\t100\r\n\t200\r\n\t[frmlay]\r\n\t\t1440\r\n\t[txt]\r\nIn the <+!>frame<-!>\r\n>\r\n"
    "[frm]\r\n\t1\r\n\t1638532\r\n\t[tbl]\r\n\t\t2\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[data]\r\n"
    "0,0,16\r\nA1\r\n>\r\n0,1,16\r\nB1\r\n>\r\n1,0,16\r\nA2\r\n>\r\n1,1,16\r\nB2\r\n>\r\n\t[e]\r\n"
    "[frm]\r\n\t2\r\n\t512\r\n\t0\r\n\t0\r\n\t[txt]\r\nLoose text\r\n>\r\n";

TEST(AmiProImport, AnchoredFramesAndTablesAreReadWhereTheyAreAnchored)
{
    Status st = 0;
    std::vector<std::string> got = body_trace(document(FRAMES, "before<:A0>mid<:t1>after"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::string t = joined(got);
    size_t box = t.find("TK_BOX_TEXT"), frame = t.find("TK_TEXT \"frame\""), mid = t.find("TK_TEXT \"mid\"");
    size_t table = t.find("TK_DEF_TABLE"), b2 = t.find("TK_TEXT \"B2\""), off = t.find("TK_TABLE_OFF");
    size_t after = t.find("TK_TEXT \"after\""), loose = t.find("TK_TEXT \"Loose text\"");
    ASSERT_NE(box, std::string::npos) << t;
    EXPECT_LT(box, frame);
    EXPECT_LT(frame, mid);
    EXPECT_LT(mid, table);
    EXPECT_LT(table, b2);
    EXPECT_LT(b2, off);
    EXPECT_LT(off, after);
    EXPECT_LT(after, loose) << "an unanchored text frame comes after the body";
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.compare(0, 13, "TK_TABLE_CELL") == 0; }), 4)
        << t;
    // An anchor inside its own frame is not followed again.
    std::string self = "[frm]\r\n\t0\r\n\t590528\r\n\t[txt]\r\nloop<:A0>\r\n>\r\n";
    got = body_trace(document(self, "<:A0><:A7><:t9>end"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(std::count(got.begin(), got.end(), "TK_TEXT \"loop\""), 1) << joined(got);
    // A frame of no known kind keeps the text it holds; one without text gives nothing.
    std::string other = "[frm]\r\n\t0\r\n\t524288\r\n\t[txt]\r\nkept\r\n>\r\n[frm]\r\n\t1\r\n\t524288\r\n";
    got = body_trace(document(other, "a<:A0>b<:A1>c"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(trace_text(got), "a kept b c ") << joined(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), "TK_BOX_TEXT"), 1) << joined(got);
}

// Column widths from "[w]", cells with spans, alignment and line styles, cells the file leaves
// out, and a table without cell data.
TEST(AmiProImport, TablesKeepTheirWidthsSpansBordersAndEmptyCells)
{
    const std::string tables =
        "[frm]\r\n\t0\r\n\t1638532\r\n\t[tbl]\r\n\t\t2\r\n\t\t3\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t\t0\r\n\t\t1\r\n"
        "\t[w]\r\n\t\t1,2880,0,0,0\r\n\t\t2,720,0,0,0\r\n\t[e]\r\n\t[data]\r\n"
        "1,0,16,0,0,0,0,1,0\r\nright <:f240,Arial,0,0,0>x<;>y\r\n>\r\n"
        "0,0,24,0,1,0,4369,1,1\r\nwide\r\n>\r\n\t[e]\r\n\t[tble]\r\n"
        "[frm]\r\n\t1\r\n\t1638532\r\n\t[tbl]\r\n\t\t1\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[tble]\r\n";
    Status st = 0;
    std::vector<std::string> got = body_trace(document(tables, "<:t0><:t1>end"), &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::vector<std::string> table;
    for (const std::string& l : got)
        if (l.compare(0, 8, "TK_TABLE") == 0 || l.compare(0, 12, "TK_DEF_TABLE") == 0 || l.compare(0, 7, "TK_TEXT") == 0)
            table.push_back(l);
    EXPECT_EQ(joined(table),
              joined({"TK_DEF_TABLE len=190 column_count=3 left_edge=1200 gutter_left=100 gutter_right=100 "
                      "carried_12=[0x0078] width=[1200,2400,600] col_align=#202020 row_count=2",
                      "TK_TABLE_ROW row_flags=0x03 height=401 border_bytes=6 border=[0x0909]",
                      "TK_TABLE_CELL flags=0x5b col_span=0x02 row_span=1 align=2", "TK_TEXT \"wide\"",
                      "TK_TABLE_CELL column=2 col_span=0x01 row_span=1",
                      "TK_TABLE_ROW row_flags=0x03 height=401 border_bytes=6",
                      "TK_TABLE_CELL flags=0x01 col_span=0x01 row_span=1 align=3", "TK_TEXT \"right \"",
                      "TK_TEXT \"x>y\"", "TK_TABLE_CELL column=1 col_span=0x01 row_span=1",
                      "TK_TABLE_CELL column=2 col_span=0x01 row_span=1", "TK_TABLE_OFF",
                      "TK_DEF_TABLE len=190 column_count=2 left_edge=1200 gutter_left=100 gutter_right=100 "
                      "carried_12=[0x0078] width=[1200,1200] col_align=#2020 row_count=1",
                      "TK_TABLE_ROW row_flags=0x03 height=401 border_bytes=4",
                      "TK_TABLE_CELL col_span=0x01 row_span=1", "TK_TABLE_CELL column=1 col_span=0x01 row_span=1",
                      "TK_TABLE_OFF", "TK_TEXT \"end\""}));
    // A far row number in a cell line gives its row, not thousands of empty ones before it.
    const std::string far =
        "[frm]\r\n\t0\r\n\t1638532\r\n\t[tbl]\r\n\t\t1\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[data]\r\n"
        "60000,1,8\r\nfar\r\n>\r\n0,0,8\r\nnear\r\n>\r\n\t[e]\r\n";
    got = body_trace(document(far, "<:t0>"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.compare(0, 12, "TK_TABLE_ROW") == 0; }), 2);
    EXPECT_LT(joined(got).find("near"), joined(got).find("far")) << joined(got);
    // A long table keeps the text of every cell.
    std::string big = "[frm]\r\n\t0\r\n\t1638532\r\n\t[tbl]\r\n\t\t3000\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[data]\r\n";
    for (int r = 0; r < 3000; ++r)
        for (int c = 0; c < 2; ++c) big += std::to_string(r) + "," + std::to_string(c) + ",8\r\nw" + std::to_string(r * 2 + c) + "\r\n>\r\n";
    got = body_trace(document(big + "\t[e]\r\n", "<:t0>"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.compare(0, 7, "TK_TEXT") == 0; }), 6000);
    EXPECT_EQ(got[got.size() - 2], "TK_TEXT \"w5999\"");
    // Through the export and back, spans, alignment and borders stay.
    const char* script =
        "TK_DEF_TABLE column_count=2 row_count=1 width=[1200,2400]\nTK_TABLE_ROW border_bytes=4 border=[0x0909,0x0101]\n"
        "TK_TABLE_CELL flags=0x01 align=2 col_span=1 row_span=2\nTK_TEXT \"c1\"\nTK_TABLE_CELL column=1 col_span=1 row_span=1\n"
        "TK_TEXT \"c2\"\nTK_TABLE_OFF\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    std::string t = joined(body_trace(ami.output, &st));
    for (const char* want : {"width=[1200,2400]", "border=[0x0909,0x0101]", "TK_TABLE_CELL flags=0x1b col_span=0x01 row_span=2 align=2",
                             "TK_TABLE_CELL flags=0x1b column=1 col_span=0x01 row_span=1"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t << "\n---\n" << ami.output;
}

TEST(AmiProImport, ATableInsideACellKeepsTheCellsOfBoth)
{
    // The outer table's second cell comes after a cell whose text anchors the inner table, whose
    // cell lines are out of order; the inner table is then anchored again in the body.
    const std::string tables =
        "[frm]\r\n\t0\r\n\t1638532\r\n\t[tbl]\r\n\t\t1\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[data]\r\n"
        "0,0,8\r\nA<:t1>B\r\n>\r\n0,1,8\r\nouter2\r\n>\r\n\t[e]\r\n"
        "[frm]\r\n\t1\r\n\t1638532\r\n\t[tbl]\r\n\t\t1\r\n\t\t2\r\n\t\t345\r\n\t\t0\r\n\t\t1440\r\n\t[data]\r\n"
        "0,1,8\r\ninner2\r\n>\r\n0,0,8\r\ninner1\r\n>\r\n\t[e]\r\n";
    Status st = 0;
    std::vector<std::string> got = body_trace(document(tables, "<:t0>mid<:t1>end"), &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::vector<std::string> order;
    for (const std::string& l : got)
        if (l.compare(0, 7, "TK_TEXT") == 0 || l == "TK_TABLE_OFF" || l.compare(0, 12, "TK_DEF_TABLE") == 0)
            order.push_back(l.compare(0, 12, "TK_DEF_TABLE") == 0 ? "TK_DEF_TABLE" : l);
    EXPECT_EQ(joined(order), joined({"TK_DEF_TABLE", "TK_TEXT \"A\"", "TK_DEF_TABLE", "TK_TEXT \"inner1\"",
                                     "TK_TEXT \"inner2\"", "TK_TABLE_OFF", "TK_TEXT \"B\"", "TK_TEXT \"outer2\"",
                                     "TK_TABLE_OFF", "TK_TEXT \"mid\"", "TK_DEF_TABLE", "TK_TEXT \"inner1\"",
                                     "TK_TEXT \"inner2\"", "TK_TABLE_OFF", "TK_TEXT \"end\""}));
}

// A page layout of two columns sets them before the body and ends them after it.
TEST(AmiProImport, PageLayoutColumns)
{
    std::string lay = "[lay]\r\n\tStandard\r\n\t514\r\n\t[rght]\r\n";
    for (int v : {15840, 12240, 1, 1440, 1440, 1, 1440, 1440, 0, 0, 0, 0, 0, 2, 2, 1440, 5760, 6480, 10800})
        lay += "\t\t" + std::to_string(v) + "\r\n";
    lay += "[elay]\r\n[l1]\r\n\t0\r\n";
    Status st = 0;
    std::string t = joined(body_trace(document(lay, "left and right"), &st));
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    size_t def = t.find("TK_DEF_COLUMNS"), on = t.find("TK_COLUMNS_ON"), text = t.find("TK_TEXT"), off = t.find("TK_COLUMNS_OFF");
    ASSERT_NE(def, std::string::npos) << t;
    EXPECT_NE(t.find("edges=[1200,4800,5400,9000"), std::string::npos) << t;
    EXPECT_LT(def, on);
    EXPECT_LT(on, text);
    EXPECT_LT(text, off) << t;
}

// A picture or object frame names an item embedded at the end of the file, found through the index
// section whose position the last ten bytes give.
std::string embedded_document(const std::string& extension, const std::string& data, const std::string& index_line,
                              const std::string& body = "before<:A0>after")
{
    std::string head = "[ver]\r\n\t4\r\n[sty]\r\n\r\n[frm]\r\n\t0\r\n\t537395200\r\n\t100\r\n\t200\r\n"
                       "\t[frmlay]\r\n\t\t1440\r\n\t\t2880\r\n\t[isfile]\r\n\t\t.X1\t\t." +
                       extension + "\r\n[edoc]\r\n" + body + "\r\n>\r\n";
    std::string file = head + data;
    size_t index = file.size();
    std::string line = index_line.empty() ? "1," + std::to_string(head.size()) + "," + std::to_string(data.size()) : index_line;
    file += "[em]\r\n\t" + line + "\r\n";
    char tail[11];
    snprintf(tail, sizeof tail, "%010zu", index);
    return file + tail;
}

TEST(AmiProImport, EmbeddedPicturesAndObjectsGoToExportsThatTakeThem)
{
    const std::string bmp = "BM-picture-bytes";
    Status st = 0;
    std::vector<std::string> got = body_trace(embedded_document("bmp", bmp, ""), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(joined(got), "TK_TEXT \"before\"\nTK_TEXT \"after\"\n") << "no picture without DRV_PICTURES";

    got = trace_of(FROM, embedded_document("bmp", bmp, ""), 0, &st, DRV_PICTURES);
    std::string t = joined(got);
    EXPECT_NE(t.find("stream=16 count=1 format=730\n  | 424d2d706963747572652d6279746573"),
              std::string::npos) << t;
    size_t box = t.find("TK_BOX_FIGURE len=400 align=0x20 width=2400 height=1200");
    EXPECT_NE(box, std::string::npos) << t;
    EXPECT_LT(t.find("TK_TEXT \"before\""), box);
    EXPECT_LT(box, t.find("TK_TEXT \"after\""));

    // An object stream starts with its name and length.
    got = trace_of(FROM, embedded_document("ole", "OBJ", ""), 0, &st, DRV_OBJECTS);
    t = joined(got);
    EXPECT_NE(t.find("TK_DOC_OBJECT"), std::string::npos) << t;
    EXPECT_NE(t.find("0900"  "4f626a6563742330" "00" "03000000" "4f424a"), std::string::npos) << t;
    EXPECT_NE(t.find("file_name=\"Object#0\""), std::string::npos) << t;

    // A length past the end of the file is cut to what exists; a missing item skips the frame.
    got = trace_of(FROM, embedded_document("bmp", bmp, "1,20,99999999"), 0, &st, DRV_PICTURES);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    got = trace_of(FROM, embedded_document("bmp", bmp, "7,20,5"), 0, &st, DRV_PICTURES);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(trace_text(got), "before after ");
}

// A picture frame anchored again shows its picture at each anchor, in a stream of its own, while
// the copies stay within the file's size; anchors past that are reported (before, a picture frame
// anchored again was always left out).
TEST(AmiProImport, APictureFrameAnchoredAgainIsShownAgain)
{
    const std::string bmp = "BM-picture-bytes";
    struct {
        int anchors;
        size_t losses;
    } cases[] = {{2, 0}, {400, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.anchors);
        std::string body = "before";
        for (int i = 0; i < c.anchors; ++i) body += "<:A0>";
        ConvertOptions o;
        o.flags_set = true;
        o.export_flags = DRV_PICTURES;
        Converted back = convert_bytes("ami_picture_twice", FROM, "token_trace", embedded_document("bmp", bmp, "", body + "after"), o);
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << back.result.message;
        size_t pictures = 0, boxes = 0;
        for (const std::string& l : split_lines(back.output)) {
            if (l.rfind("TK_DOC_PICTURE ", 0) == 0) ++pictures;
            if (l.rfind("TK_BOX_FIGURE len=400", 0) == 0) ++boxes;
        }
        if (c.losses) {
            EXPECT_GT(pictures, 1u);
            EXPECT_LT(pictures, (size_t)c.anchors);
        } else {
            EXPECT_EQ(pictures, 2u) << back.output;
        }
        EXPECT_EQ(boxes, 2 * pictures);  // the opening and the closing token
        EXPECT_EQ(back.result.losses.size(), c.losses);
        EXPECT_EQ(back.result.leaked_blocks, 0u);
    }
}

TEST(AmiProImport, HostileInputsEndCleanly)
{
    Status st = 0;
    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "<:F";
    nested += "core";
    for (int i = 0; i < 100; ++i) nested += ">";
    body_trace(document("", nested + "tail"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::vector<std::string> got = body_trace(document("", std::string(3000, 'x') + "<:f" + std::string(3000, '9') + ">"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(got.at(0), "TK_TEXT \"" + std::string(2048, 'x') + "\"");
    for (const char* cut : {"<", "<:", "<:F", "<:f240,", "<:R1,5,1", "<:H<", "<+", "@Style", "<:A", "<:t"}) {
        body_trace("[ver]\r\n\t4\r\n[edoc]\r\n" + std::string(cut), &st);
        EXPECT_TRUE(conversion_succeeded(st)) << cut << " " << status_name(st);
    }
    std::string tag = "[tag]\r\n\t" + std::string(300, 'N') + "\r\n\t[fnt]\r\n\t\t" + std::string(300, 'F') +
                      "\r\n\t\t999999999\r\n\t\t-5\r\n\t\t65535\r\n";
    body_trace(document(tag + tag, "@" + std::string(20, 'N') + "@x"), &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
}

// A control byte in the body is no character: it never enters a text run, and its loss is said.
// Font codes going back and forth between three faces: each font change is the record the face gives
// in a document of its own, however often and in whatever order the faces come again.
TEST(AmiProImport, AFaceMetAgainGivesTheSameFontRecord)
{
    const char* faces[] = {"Courier New", "Arial", "Times New Roman", "Courier New",
                           "Arial",       "Arial", "Times New Roman", "Courier New"};
    auto code = [](const char* face, int size) { return "<:f" + std::to_string(size) + ",0" + face + ",0,0,0>"; };
    auto font_lines = [](const std::vector<std::string>& lines) {
        std::vector<std::string> fonts;
        for (const std::string& l : lines)
            if (l.compare(0, 14, "TK_FONT_CHANGE") == 0) fonts.push_back(l);
        return fonts;
    };
    std::string body;
    std::vector<std::string> alone;
    for (size_t i = 0; i < sizeof faces / sizeof faces[0]; ++i) {
        int size = i % 2 ? 180 : 240;
        body += code(faces[i], size) + "w";
        std::vector<std::string> own = font_lines(body_trace(document("", code(faces[i], size) + "w")));
        ASSERT_EQ(own.size(), 1u) << faces[i];
        alone.push_back(own[0]);
    }
    EXPECT_EQ(font_lines(body_trace(document("", body))), alone);
}

// The reader takes lines, section names, numbers and code fields from its block of input where they
// lie in it and goes on in the next block where they cross its end: the same codes give the same
// tokens wherever they stand against the 8 KB blocks. One document puts them across the end of
// block after block, each time a byte further back.
TEST(AmiProImport, CodesAcrossTheInputBlocksGiveTheSameTokens)
{
    // Two sets of codes that differ in every value, so that each one changes what the other set.
    const std::string codes[2] = {"<:f300,0Arial,1,2,3>word<:Zmark1>x\r\n\r\n-12<:S+360>y<:Zend>",
                                  "<:f240,0Courier New,4,5,6>other<:Zmark22>z\r\n\r\n-34<:S+480>w<:Zend>"};
    // Each run of tokens from a font change up to the bookmark "end".
    auto runs = [](const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        std::string run;
        bool on = false;
        for (const std::string& l : lines) {
            if (l.compare(0, 14, "TK_FONT_CHANGE") == 0) on = true;
            if (on) run += l + "\n";
            if (on && l.find("name=\"end\"") != std::string::npos) {
                found.push_back(run);
                run.clear();
                on = false;
            }
        }
        return found;
    };
    std::vector<std::string> want[2];
    for (int k = 0; k < 2; ++k) {
        want[k] = runs(body_trace(document("", "lead\r\n\r\n" + codes[k])));
        ASSERT_EQ(want[k].size(), 1u);
    }
    const size_t block = 8192, reach = codes[1].size() + 2;
    const std::string head = document("", "");
    const size_t body_at = head.find("[edoc]\r\n") + 8;
    // In the body: the codes start `back` bytes before the end of block back + 1.
    std::string body;
    for (size_t back = 0; back <= reach; ++back) {
        size_t at = body_at + body.size() + 4;  // where the codes would start after a paragraph end
        size_t start = (back + 1) * block - back;
        ASSERT_LT(at, start);
        body += std::string(start - at, 'a') + "\r\n\r\n" + codes[back % 2];
    }
    std::vector<std::string> got = runs(body_trace(document("", body)));
    ASSERT_EQ(got.size(), reach + 1);
    for (size_t back = 0; back <= reach; ++back)
        EXPECT_EQ(got[back], want[back % 2][0]) << "codes " << back << " bytes before a block end";
    // In the head: sections whose line ends and following names cross the block ends.
    const size_t sections_at = head.find("[edoc]");
    std::string sections;
    for (size_t back = 0; back <= 24; ++back) {
        size_t at = sections_at + sections.size() + 9;  // "[junk]\r\n\t" before the line
        size_t end = (back + 1) * block - back;          // where its "\r\n" starts
        sections += "[junk]\r\n\t" + std::string(end - at, 'b') + "\r\n";
    }
    got = runs(body_trace(document(sections, "lead\r\n\r\n" + codes[0])));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], want[0][0]);
}

TEST(AmiProImport, ControlBytesStayOutOfTextRuns)
{
    Converted c = convert_bytes("ami_control", FROM, "token_trace", document("", std::string("ab\x01" "cd\x1f" "e")));
    EXPECT_EQ(status_low(c.result.status), ST_OK);
    std::vector<std::string> lines = split_lines(c.output);
    EXPECT_EQ(trace_text(lines), "abcde ");
    ASSERT_EQ(c.result.losses.size(), 1u);
    EXPECT_EQ(c.result.losses[0].kind, ST_LEFT_OUT);
    EXPECT_EQ(c.result.losses[0].count, 2u);
    for (const std::string& l : lines)
        if (l.compare(0, 7, "TK_TEXT") == 0) {
            EXPECT_EQ(l.find("\\x"), std::string::npos) << l;
        }
}

// Ami Pro written by the export and read back keeps text, attributes, notes, frames and tables.
TEST(AmiProExport, RoundTripsKeepTextNotesFramesAndTables)
{
    const char* script =
        "TK_TEXT \"Plain [text] with <marks> and @\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\n"
        "TK_ATTR_OFF attr=ATTR_BOLD\nTK_EXT_CHAR number=41 set=1\nTK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"note\"\n"
        "TK_NOTE_FOOTNOTE\nTK_HARD_RETURN\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\n"
        "TK_BOX_TEXT\nTK_TEXT \"boxed\"\nTK_BOX_TEXT\n"
        "TK_DEF_TABLE column_count=2 row_count=1\nTK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"c1\"\n"
        "TK_TABLE_CELL column=1\nTK_TEXT \"c2\"\nTK_TABLE_OFF\nTK_TEXT \"@last\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    EXPECT_EQ(ami.output.compare(0, 13, "[ver]\r\n\t4\r\n[s"), 0) << ami.output;
    Status st = 0;
    std::vector<std::string> got = body_trace(ami.output, &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st) << "\n" << ami.output;
    std::string t = joined(got);
    for (const char* want :
         {"TK_TEXT \"Plain [text] with <marks> and @\"\nTK_ATTR_ON attr=ATTR_BOLD\nTK_TEXT \"bold\"\nTK_ATTR_OFF attr=ATTR_BOLD\n",
          "TK_EXT_CHAR number=41 set=1\nTK_NOTE_FOOTNOTE number=0x0001\nTK_NOTE_NUMBER\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\n",
          "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\n", "TK_TEXT \"boxed\"\nTK_BOX_TEXT\n",
          "TK_TEXT \"c1\"\nTK_TABLE_CELL column=1 col_span=0x01 row_span=1 align=32\nTK_TEXT \"c2\"\nTK_TABLE_OFF\n", "TK_TEXT \"@last\"\n"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t << "\n---\n" << ami.output;
}

// Alignment and fonts hold from paragraph to paragraph through a round trip, and a change inside a
// paragraph is written where it happens.
TEST(AmiProExport, RoundTripsKeepAlignmentAndFonts)
{
    const char* script =
        "TK_PAGEFMT_JUSTIFY mode=2\nTK_FONT_CHANGE point_size=600 face_name=\"Arial\"\nTK_TEXT \"centred\"\nTK_HARD_RETURN\n"
        "TK_TEXT \"still\"\nTK_PAGEFMT_JUSTIFY mode=0\nTK_HARD_RETURN\nTK_TEXT \"left\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    Status st = 0;
    std::vector<std::string> got = body_trace(ami.output, &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st) << "\n" << ami.output;
    // Per text run: the alignment and face in force.
    std::string align = "?", face = "?", seen;
    for (const std::string& l : got) {
        if (l.compare(0, 18, "TK_PAGEFMT_JUSTIFY") == 0) align = l.find("mode=2") != std::string::npos ? "centre" : "left";
        if (l.compare(0, 14, "TK_FONT_CHANGE") == 0) face = l.find("Arial") != std::string::npos ? "Arial" : "other";
        if (l.compare(0, 7, "TK_TEXT") == 0) seen += l.substr(8) + " " + align + " " + face + "\n";
    }
    EXPECT_EQ(seen, "\"centred\" centre Arial\n\"still\" centre Arial\n\"left\" left Arial\n") << joined(got) << ami.output;
    EXPECT_NE(ami.output.find("<+B><:f240,0Arial,0,0,0>centred"), std::string::npos) << ami.output;
}

// Each paragraph's font code carries the size, face and colour in force: a colour, a relative size
// and a new face each change the code from where they stand, and it stays changed after them.
TEST(AmiProExport, FontCodesFollowTheirSizeFaceAndColour)
{
    const char* script =
        "TK_FONT_CHANGE point_size=600 face_name=\"Arial\"\nTK_TEXT \"a\"\nTK_HARD_RETURN\nTK_TEXT \"b\"\n"
        "TK_FONT_COLOR red=10 green=20 blue=30\nTK_TEXT \"c\"\nTK_HARD_RETURN\nTK_ATTR_ON attr=ATTR_LARGE\nTK_TEXT \"d\"\n"
        "TK_ATTR_OFF attr=ATTR_LARGE\nTK_TEXT \"e\"\nTK_HARD_RETURN\nTK_FONT_CHANGE point_size=500 face_name=\"Courier New\"\n"
        "TK_TEXT \"f\"\nTK_HARD_RETURN\nTK_TEXT \"g\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    size_t at = ami.output.find("[edoc]\r\n");
    ASSERT_NE(at, std::string::npos) << ami.output;
    EXPECT_EQ(ami.output.substr(at + 8),
              "<:f240,0Arial,0,0,0>a\r\n\r\n<:f240,0Arial,0,0,0>b<:f240,0Arial,10,20,30>c\r\n\r\n"
              "<:f288,0Arial,10,20,30>d<:f240,0Arial,10,20,30>e\r\n\r\n<:f200,0Courier New,10,20,30>f\r\n\r\n"
              "<:f200,0Courier New,10,20,30>g\r\n\r\n\r\n>\r\n");
}

// A row's border words with runs give each cell its own word: the line styles of every cell line.
TEST(AmiProExport, RowBorderRunsReachEachCell)
{
    struct Case {
        const char* border;
        const char* styles;  // the line-style field of the cells 0, 1 and 2
    } cases[] = {
        {"border_bytes=6 border=[0x0009,0x0001,0x0009]", "17 1 17"},
        {"border_bytes=6 border=[0x8002,0x0009,0x0001]", "17 17 1"},
        {"border_bytes=4 border=[0x0001,0x8002]", "1 0 0"},          // a run without its word
        {"border_bytes=6 border=[0x8000,0x0009,0x0001]", "1 0 0"},   // a run of no cells
        {"border_bytes=2 border=[0x0009]", "17 0 0"},
    };
    for (const Case& c : cases) {
        std::string script = std::string("TK_DEF_TABLE column_count=3 row_count=1\nTK_TABLE_ROW ") + c.border +
                             "\nTK_TABLE_CELL\nTK_TEXT \"x\"\nTK_TABLE_CELL column=1\nTK_TEXT \"y\"\n"
                             "TK_TABLE_CELL column=2\nTK_TEXT \"z\"\nTK_TABLE_OFF\n";
        Converted ami = script_to(TO, 0, script);
        ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
        std::string styles;
        for (int cell = 0; cell < 3; ++cell) {
            std::string head = "0," + std::to_string(cell) + ",";
            size_t at = ami.output.find("\n" + head);
            ASSERT_NE(at, std::string::npos) << c.border << "\n" << ami.output;
            std::string line = ami.output.substr(at + 1, ami.output.find('\r', at) - at - 1);
            // row, column, format, down, across, 0, line styles, 1, flag
            size_t comma = 0;
            for (int k = 0; k < 6; ++k) comma = line.find(',', comma) + 1;
            styles += (cell ? " " : "") + line.substr(comma, line.find(',', comma) - comma);
        }
        EXPECT_EQ(styles, c.styles) << c.border << "\n" << ami.output;
    }
}

// Bookmarks, DDE links, endnotes and widow and orphan control come back as they went.
TEST(AmiProExport, RoundTripsKeepBookmarksLinksAndDocumentOptions)
{
    const char* script =
        "TK_WIDOW_ORPHAN_ON\nTK_NOTE_ENDNOTE\nTK_TEXT \"end\"\nTK_NOTE_ENDNOTE\n"
        "TK_TEXT \"a\"\nTK_MARK_BOOKMARK len=6 flags=0x01 name=\"mark1\"\nTK_TEXT \"b\"\n"
        "TK_DEF_DDE_LINK flags=0x21 link_name=\"DDE_WP_A\" link_text=\"Excel|Sheet1|R1C1\"\nTK_TEXT \"42\"\nTK_DEF_DDE_END\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    Status st = 0;
    std::string t = joined(body_trace(ami.output, &st));
    for (const char* want : {"TK_TEXT \"a\"\nTK_MARK_BOOKMARK len=6 flags=0x01 name=\"mark1\"\nTK_TEXT \"b\"\n",
                             "link_text=\"Excel|Sheet1|R1C1\"\nTK_TEXT \"42\"\nTK_DEF_DDE_END", "TK_WIDOW_ORPHAN_ON",
                             "TK_NOTE_ENDNOTE number=0x0001\nTK_NOTE_NUMBER\nTK_TEXT \"end\"\nTK_NOTE_ENDNOTE"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t << "\n---\n" << ami.output;
}

// A header or footer inside a table, note or frame has no place there: its text is left out and
// reported, and everything after it is written.
TEST(AmiProExport, HeaderInsideATableOrNoteGoesToTheBodyAfterIt)
{
    const char* script =
        "TK_DEF_TABLE column_count=2 left_edge=600 width=[2504,5308] row_count=1\nTK_TABLE_ROW row_flags=0x03 height=336\n"
        "TK_TABLE_CELL col_span=0x01 row_span=1\nTK_HF_FOOTER_A occurrence=1\nTK_TEXT \"footer words\"\nTK_HF_FOOTER_A\n"
        "TK_TEXT \"cell one\"\nTK_TABLE_CELL column=1 col_span=0x01 row_span=1\nTK_TEXT \"cell two\"\nTK_TABLE_OFF\n"
        "TK_NOTE_FOOTNOTE number=0x0001\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"head\"\nTK_HF_HEADER_A\nTK_TEXT \"note\"\n"
        "TK_NOTE_FOOTNOTE\nTK_TEXT \"after the table\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    EXPECT_TRUE(ami.result.losses.empty());
    // Each goes out as its body code where the body goes on after the table or the note.
    EXPECT_NE(ami.output.find("<:t0>\r\n\r\n<:h<*.>footer words>"), std::string::npos) << ami.output;
    EXPECT_NE(ami.output.find("note\r\n\r\n>\r\n<:H<*->head>after the table"), std::string::npos) << ami.output;
    Status st = 0;
    std::vector<std::string> got = body_trace(ami.output, &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(words_of(trace_text(got)), words_of("cell one cell two footer words note head after the table")) << ami.output;
    std::string t = joined(got);
    EXPECT_NE(t.find("TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"footer words\"\nTK_HF_FOOTER_A"), std::string::npos) << t;
    EXPECT_NE(t.find("TK_HF_HEADER_A occurrence=1\nTK_TEXT \"head\"\nTK_HF_HEADER_A"), std::string::npos) << t;
}

// Tabs, numbered paragraphs, columns, paragraph spacing, dates, page numbers, footers and aligned
// lines come back through the import.
TEST(AmiProExport, RoundTripsKeepTabsNumberingColumnsAndDates)
{
    const char* script =
        "TK_PAGEFMT_TAB_SET pos=[2400,4800,65535] base=0x04b0\nTK_DISP_PARANUM level=0x80 text=\"1.\"\n"
        "TK_TEXT \"numbered item\"\nTK_HARD_RETURN\nTK_DISP_PARANUM level=0x81\nTK_TEXT \"second level\"\nTK_HARD_RETURN\n"
        "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4950,5250,9000]\nTK_COLUMNS_ON\nTK_TEXT \"in columns\"\nTK_HARD_RETURN\n"
        "TK_COLUMNS_OFF\nTK_MARK_PARA_SPACING before=400\nTK_TEXT \"spaced\"\nTK_HARD_RETURN\n"
        "TK_SET_PAGE_NUMBER number=7\nTK_DISP_DATE tmpl=\"3 1, 4\"\nTK_TEXT \" page \"\nTK_PAGE_NUMBER\nTK_HARD_RETURN\n"
        "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"foot\"\nTK_HF_FOOTER_A\nTK_TAB kind=0xe0\nTK_TEXT \"centred\"\nTK_END_ALIGN\n"
        "TK_HARD_RETURN\nTK_TEXT \"plain\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    // Columns switched on after the first paragraphs: the first page's layout has them from its top;
    // switched off before "spaced" on the same page, they hold to its end.
    ASSERT_EQ(ami.result.losses.size(), 2u);
    EXPECT_EQ(ami.result.losses[0].kind, ST_LEFT_OUT);
    EXPECT_EQ(ami.result.losses[1].kind, ST_LEFT_OUT);
    Status st = 0;
    std::vector<std::string> got = body_trace(ami.output, &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st) << "\n" << ami.output;
    std::string t = joined(got);
    for (const char* want :
         {"TK_DEF_COLUMNS len=98 count_flags=0x02 edges=[1200,4950,5250,9000]\nTK_COLUMNS_ON\n",
          "TK_DISP_PARANUM level=0x80\n", "TK_PAGEFMT_TAB_SET pos=[2400,4800,65535", "TK_TEXT \"numbered item\"",
          "TK_DISP_PARANUM level=0x81\n", "TK_MARK_PARA_SPACING before=400\n", "TK_TEXT \"spaced\"",
          "TK_DISP_DATE len=6 tmpl=\"3 1, 4\"\n", "TK_SET_PAGE_NUMBER number=7\n", "TK_DISP_PAGENUM",
          "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"foot\"\nTK_HF_FOOTER_A\n", "TK_PAGEFMT_JUSTIFY mode=2\n"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t << "\n---\n" << ami.output;
    // Paragraphs with values of their own have styles; those with the same values share one.
    EXPECT_NE(ami.output.find("[tag]\r\n\tStyle #1\r\n"), std::string::npos) << ami.output;
    EXPECT_NE(ami.output.find("[tag]\r\n\tTOC 3\r\n"), std::string::npos) << ami.output;
    EXPECT_NE(ami.output.find("<:h<*.>foot>"), std::string::npos) << ami.output;
    // The spacing of "spaced" does not stay for the next paragraph.
    size_t plain = t.find("TK_TEXT \"plain\"");
    ASSERT_NE(plain, std::string::npos);
    EXPECT_EQ(t.find("TK_MARK_PARA_SPACING", t.find("TK_TEXT \"spaced\"")), std::string::npos) << t;
}

// A file cut short inside its body keeps the text before the cut and reports it; the whole file
// reports nothing.
TEST(AmiProImport, AFileCutInsideItsBodyKeepsItsTextAndReportsTheCut)
{
    std::string whole = document("", "first paragraph\r\n\r\nsecond <+!>bold<-!> words\r\n\r\n");
    for (size_t cut : {whole.size(), whole.size() - 3, whole.find("bold") + 2, whole.find("<+!>") + 2}) {
        SCOPED_TRACE(cut);
        Converted c = convert_bytes("ami_cut", FROM, "token_trace", whole.substr(0, cut));
        ASSERT_TRUE(conversion_succeeded(c.result.status)) << status_name(c.result.status);
        EXPECT_NE(c.output.find("TK_TEXT \"first paragraph\""), std::string::npos) << c.output;
        bool cut_short = cut < whole.size();  // the closing '>' is missing
        ASSERT_EQ(c.result.losses.size(), cut_short ? 1u : 0u);
        if (cut_short) {
            EXPECT_EQ(c.result.losses[0].kind, ST_BAD_FORMAT);
        }
    }
}

// Columns end at the page break after they are switched off (with the four line ends that close
// them), begin at the page break before which they are switched on, and a change inside a later
// page is reported with the text after it.
TEST(AmiProExport, ColumnsChangeAtPageBreaks)
{
    const std::string page_two =
        "TK_TEXT \"page one plain\"\nTK_HARD_RETURN\nTK_HARD_PAGE\n"
        "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4950,5250,9000]\nTK_COLUMNS_ON\nTK_TEXT \"page two in columns\"\n"
        "TK_HARD_RETURN\n";
    struct {
        const char* what;
        std::string script;
        std::vector<std::string> wanted;  // in this order
        size_t losses;
    } cases[] = {
        {"columns off, then a page break", page_two + "TK_COLUMNS_OFF\nTK_HARD_PAGE\nTK_TEXT \"page three plain\"\nTK_HARD_RETURN\n",
         {"TK_HARD_PAGE\nTK_DEF_COLUMNS", "TK_COLUMNS_ON\n", "TK_TEXT \"page two in columns\"",
          "TK_HARD_PAGE\nTK_COLUMNS_OFF\nTK_TEXT \"page three plain\""},
         0},
        {"columns off at the end", page_two + "TK_COLUMNS_OFF\n", {"TK_COLUMNS_ON\n", "TK_TEXT \"page two in columns\""}, 0},
        {"columns off inside a page, text after them", page_two + "TK_COLUMNS_OFF\nTK_TEXT \"still in columns\"\n"
                                                               "TK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"plain\"\n",
         {"TK_TEXT \"still in columns\"", "TK_HARD_PAGE\nTK_COLUMNS_OFF\nTK_TEXT \"plain\""}, 1},
        {"columns on inside a later page", "TK_TEXT \"one\"\nTK_HARD_PAGE\nTK_TEXT \"two\"\nTK_HARD_RETURN\n"
                                           "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4950,5250,9000]\nTK_COLUMNS_ON\n"
                                           "TK_TEXT \"more\"\nTK_HARD_RETURN\n",
         {"TK_TEXT \"two\"", "TK_TEXT \"more\""}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Converted ami = script_to(TO, 0, c.script);
        ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
        EXPECT_EQ(ami.result.losses.size(), c.losses);
        if (std::string(c.what).rfind("columns off", 0) == 0) {
            EXPECT_NE(ami.output.find("in columns\r\n\r\n\r\n\r\n\r\n\r\n"), std::string::npos) << ami.output;
        }
        Status st = 0;
        std::string t = joined(body_trace(ami.output, &st));
        ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
        size_t at = 0;
        for (const std::string& w : c.wanted) {
            size_t found = t.find(w, at);
            ASSERT_NE(found, std::string::npos) << "missing " << w << " in\n" << t << "\n---\n" << ami.output;
            at = found + w.size();
        }
    }
}

// A table inside a header, footer, note or frame that is itself inside a table cell: its cells
// are text of what holds it and its end ends nothing else, so the outer table keeps its cells.
TEST(AmiProExport, ATableInsideAFooterInsideACellLeavesTheOuterTableWhole)
{
    const char* script =
        "TK_DEF_TABLE column_count=2 left_edge=600 width=[2504,5308] row_count=1\nTK_TABLE_ROW row_flags=0x03 height=336\n"
        "TK_TABLE_CELL col_span=0x01 row_span=1\nTK_HF_FOOTER_A occurrence=1\n"
        "TK_DEF_TABLE column_count=2 left_edge=600 width=[3000,3000] row_count=1\nTK_TABLE_ROW row_flags=0x03 height=336\n"
        "TK_TABLE_CELL col_span=0x01 row_span=1\nTK_TEXT \"footer cell\"\nTK_TABLE_CELL column=1 col_span=0x01 row_span=1\n"
        "TK_TEXT \"second\"\nTK_TABLE_OFF\nTK_HF_FOOTER_A\nTK_TABLE_CELL column=1 col_span=0x01 row_span=1\n"
        "TK_TEXT \"cell two\"\nTK_TABLE_OFF\nTK_TEXT \"after the table\"\nTK_HARD_RETURN\n"
        "TK_DEF_TABLE column_count=1 left_edge=600 width=[6096] row_count=1\nTK_TABLE_ROW row_flags=0x03 height=336\n"
        "TK_TABLE_CELL col_span=0x01 row_span=1\nTK_TEXT \"second table\"\nTK_TABLE_OFF\nTK_TEXT \"end\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    Status st = 0;
    std::string t = joined(body_trace(ami.output, &st));
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    size_t at = 0;
    for (const char* w :
         {"TK_TABLE_CELL column=1", "TK_TEXT \"cell two\"\nTK_TABLE_OFF",
          "TK_HF_FOOTER_A occurrence=1\nTK_TEXT \"footer cell\"\nTK_TAB kind=0x02\nTK_TEXT \"second\"\nTK_HF_FOOTER_A",
          "TK_TEXT \"after the table\"", "TK_TEXT \"second table\"\nTK_TABLE_OFF", "TK_TEXT \"end\""}) {
        size_t found = t.find(w, at);
        ASSERT_NE(found, std::string::npos) << "missing " << w << " in\n" << t << "\n---\n" << ami.output;
        at = found + strlen(w);
    }
    EXPECT_EQ(t.find("[frm]"), std::string::npos) << t;
}

// Empty paragraphs come back as many as they were, at the body's start and after text; a bullet
// the code page lacks is written whole as a bullet code, not reported; an overstrike is closed.
TEST(AmiProExport, EmptyParagraphsBulletsAndOverstrikesComeBackAsTheyWere)
{
    const char* script =
        "TK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_HARD_RETURN\n"
        "TK_EXT_CHAR number=0 set=4\nTK_TEXT \"b\"\nTK_HARD_RETURN\nTK_DISP_OVERSTRIKE len=2 data=\"o/\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    EXPECT_TRUE(ami.result.losses.empty());
    EXPECT_NE(ami.output.find("<:O+o+/><:O->"), std::string::npos) << ami.output;
    Status st = 0;
    std::vector<std::string> got = body_trace(ami.output, &st);
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    std::vector<std::string> kept;
    for (const std::string& l : got)
        if (l == "TK_HARD_RETURN" || l.rfind("TK_TEXT", 0) == 0 || l.rfind("TK_EXT_CHAR", 0) == 0 ||
            l.rfind("TK_DISP_OVERSTRIKE", 0) == 0)
            kept.push_back(l);
    EXPECT_EQ(joined(kept), "TK_HARD_RETURN\nTK_HARD_RETURN\nTK_TEXT \"a\"\nTK_HARD_RETURN\nTK_HARD_RETURN\nTK_HARD_RETURN\n"
                            "TK_HARD_RETURN\nTK_EXT_CHAR set=4\nTK_TEXT \"b\"\nTK_HARD_RETURN\n"
                            "TK_DISP_OVERSTRIKE len=2 data=\"o/\"\nTK_HARD_RETURN\n")
        << ami.output;
}

// Page values that change after the body has begun start a new layout at the next page break
// ("<:p</@>1>" and its "[lay]" section), which the import applies there; values set inside the
// initial codes still belong to the first layout; notes are written in the form "Footnote".
TEST(AmiProExport, LayoutsChangeAtPageBreaksAndNotesHaveTheirStyle)
{
    const char* script =
        "TK_DOC_INITIAL_CODES\nTK_COLUMNS_OFF\nTK_PAGEFMT_TB_MARGINS top=1800 bottom=1800\nTK_PAGEFMT_SUPPRESS bits=0x0c\n"
        "TK_DOC_INITIAL_CODES\nTK_TEXT \"first page\"\nTK_HARD_RETURN\nTK_PAGEFMT_LR_MARGINS left=2400 right=2400\n"
        "TK_PAGEFMT_PAGE_SIZE height=10200 width=13200 paper_type=1 landscape=1\nTK_HARD_PAGE\n"
        "TK_TEXT \"second\"\nTK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"note one\"\nTK_HARD_RETURN\nTK_TEXT \"note two\"\n"
        "TK_NOTE_FOOTNOTE\nTK_TEXT \" after\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_TEXT \"third\"\nTK_HARD_RETURN\n";
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    const std::string& out = ami.output;
    // The first layout has the initial codes' margins and the first page's suppression, the second
    // the later margins and its landscape page, its page numbers no longer suppressed.
    EXPECT_NE(out.find("[lay]\r\n\tStandard\r\n\t" + std::to_string(514 | 0x800) + "\r\n\t[rght]\r\n\t\t15840\r\n\t\t12240\r\n\t\t1\r\n\t\t1440\r\n"
                       "\t\t2160\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[lay]\r\n\t1\r\n\t" + std::to_string(514 | 0x04) + "\r\n\t[rght]\r\n\t\t12240\r\n"
                       "\t\t15840\r\n\t\t1\r\n\t\t2880\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("first page\r\n\r\n<:p</@>1>\r\n\r\nsecond<:F\r\n@Footnote@note one\r\n\r\n@Footnote@note two\r\n\r\n> after"),
              std::string::npos) << out;
    EXPECT_NE(out.find("<:p<* >>\r\n\r\nthird"), std::string::npos) << out;  // nothing changed: a plain break
    Status st = 0;
    std::string t = joined(body_trace(out, &st));
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    for (const char* want :
         {"TK_PAGEFMT_TB_MARGINS top=1800 bottom=1800\nTK_PAGEFMT_SUPPRESS bits=0x0c\n",
          "TK_TEXT \"first page\"\nTK_HARD_RETURN\nTK_HARD_PAGE\nTK_PAGEFMT_PAGE_SIZE height=10200 width=13200",
          "TK_PAGEFMT_LR_MARGINS left=2400 right=2400\nTK_TEXT \"second\"\n",
          "TK_NOTE_NUMBER\nTK_TEXT \"note one\"\nTK_HARD_RETURN\nTK_TEXT \"note two\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \" after\"",
          "TK_HARD_PAGE\nTK_TEXT \"third\""})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t;
}

// Page values that come after a page break belong to the page it starts: margins, columns and a
// page-number suppression go into the new layout. Values changed after the last break have no page
// to go to: the document is finished and they are reported. Every layout carries its four header
// and footer frames, empty (the headers themselves are body codes).
TEST(AmiProExport, PageValuesAfterABreakGoIntoItsLayout)
{
    const std::string before = "TK_TEXT \"one\"\nTK_HARD_RETURN\nTK_HARD_PAGE\n", after = "TK_TEXT \"two\"\nTK_HARD_RETURN\n";
    struct {
        const char* what;
        std::string script;
        std::string wanted;  // in the new layout, after its name
        size_t losses;
    } cases[] = {
        {"margins", before + "TK_PAGEFMT_LR_MARGINS left=2400 right=2400\n" + after,
         "\t1\r\n\t514\r\n\t[rght]\r\n\t\t15840\r\n\t\t12240\r\n\t\t1\r\n\t\t2880\r\n", 0},
        {"suppression", before + "TK_PAGEFMT_SUPPRESS bits=0x0c\n" + after, "\t1\r\n\t" + std::to_string(514 | 0x800) + "\r\n", 0},
        {"columns", before + "TK_DEF_COLUMNS count_flags=0x02 edges=[1200,4950,5250,9000]\nTK_COLUMNS_ON\n" + after,
         "\t1\r\n\t514\r\n\t[rght]\r\n\t\t15840\r\n\t\t12240\r\n\t\t1\r\n\t\t1440\r\n\t\t1440\r\n\t\t1\r\n\t\t1440\r\n"
         "\t\t1440\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t0\r\n\t\t2\r\n\t\t2\r\n\t\t1440\r\n\t\t5940\r\n",
         0},
        {"after the last break", before + after + "TK_PAGEFMT_LR_MARGINS left=2400 right=2400\nTK_TEXT \"three\"\n",
         "", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Converted ami = script_to(TO, 0, c.script);
        ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
        const std::string& out = ami.output;
        EXPECT_EQ(ami.result.losses.size(), c.losses);
        EXPECT_NE(out.find(c.losses ? "one\r\n\r\n<:p<* >>" : "one\r\n\r\n<:p</@>1>\r\n\r\ntwo"), std::string::npos) << out;
        if (!c.losses) {
            EXPECT_NE(out.find("[lay]\r\n" + c.wanted), std::string::npos) << out;
        }
        for (const char* part : {"[hlft]", "[hrght]", "[flft]", "[frght]"})
            EXPECT_NE(out.find("\t" + std::string(part) + "\r\n\t[lyfrm]\r\n\t\t1\r\n"), std::string::npos) << part;
        // The empty frames give no header tokens when the file is read back.
        Status st = 0;
        std::string t = joined(body_trace(out, &st));
        ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
        EXPECT_EQ(t.find("TK_HF_"), std::string::npos) << t;
        EXPECT_NE(t.find("TK_TEXT \"two\""), std::string::npos) << t;
    }
}

// Tab sets that follow one another before a paragraph's text all reach it, in their order, after
// its style.
TEST(AmiProExport, ConsecutiveTabSetsBeforeAParagraphKeepTheirOrder)
{
    Converted ami = script_to(TO, 0,
                              "TK_TEXT \"a\"\nTK_HARD_RETURN\nTK_PAGEFMT_TAB_SET pos=[2400,4800,65535] base=0x04b0\n"
                              "TK_PAGEFMT_TAB_SET pos=[3600,65535] base=0x04b0\nTK_TEXT \"b\"\nTK_HARD_RETURN\n");
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    EXPECT_NE(ami.output.find("<:R1,2,1,1440,1,4320><:R1,1,1,2880>b"), std::string::npos) << ami.output;
    Status st = 0;
    std::string t = joined(body_trace(ami.output, &st));
    ASSERT_TRUE(conversion_succeeded(st)) << status_name(st);
    size_t first = t.find("TK_PAGEFMT_TAB_SET pos=[2400,4800,65535"), second = t.find("TK_PAGEFMT_TAB_SET pos=[3600,65535");
    ASSERT_NE(first, std::string::npos) << t;
    ASSERT_NE(second, std::string::npos) << t;
    EXPECT_LT(first, second);
    EXPECT_LT(second, t.find("TK_TEXT \"b\""));
}

// A document with more frames than any fixed list would hold (3,000 anchored text frames) keeps every
// frame's text; the work the import does (reads and tokens) grows in step with the input.
TEST(AmiProImport, ManyFramesAreAllReadAndTheWorkGrowsInStep)
{
    auto document = [](int frames) {
        std::string script;
        for (int i = 0; i < frames; ++i)
            script += "TK_TEXT \"p" + std::to_string(i) + "\"\nTK_BOX_TEXT\nTK_TEXT \"f" + std::to_string(i) +
                      "\"\nTK_BOX_TEXT\nTK_HARD_RETURN\n";
        Converted ami = script_to(TO, 0, script);
        EXPECT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
        return ami.output;
    };
    std::string small = document(375), large = document(3000);
    Converted trace = convert_bytes("ami_frames", FROM, "token_trace", large);
    ASSERT_TRUE(conversion_succeeded(trace.result.status)) << trace.result.message;
    for (const char* want : {"TK_TEXT \"f0\"", "TK_TEXT \"f2047\"", "TK_TEXT \"f2048\"", "TK_TEXT \"f2999\""})
        EXPECT_NE(trace.output.find(want), std::string::npos) << want;
    Converted once = convert_bytes("ami_frames_1x", FROM, "token_trace", small);
    ASSERT_TRUE(conversion_succeeded(once.result.status));
    double reads = (double)trace.result.reads / once.result.reads, tokens = (double)trace.result.tokens / once.result.tokens;
    EXPECT_LT(reads, 8 * 1.5) << trace.result.reads << " reads against " << once.result.reads;
    EXPECT_LT(tokens, 8 * 1.5) << trace.result.tokens << " tokens against " << once.result.tokens;
}

// A frame anchored again and again is read again only while the repeated readings stay within the
// file's own size: a file of k frames' worth of text anchored 8k times does work in step with k
// (each anchor read again in full made it grow with k squared).
// A frame anchored twice is shown at both anchors; anchors past what the file holds are reported.
TEST(AmiProImport, AFrameAnchoredTwiceIsShownAtBothAnchors)
{
    Converted ami = script_to(TO, 0, "TK_TEXT \"body\"\nTK_BOX_TEXT\nTK_TEXT \"framed\"\nTK_BOX_TEXT\nTK_HARD_RETURN\n");
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    size_t at = ami.output.find("<:A0>");
    ASSERT_NE(at, std::string::npos);
    struct {
        int anchors;
        size_t shown;
        size_t losses;
    } cases[] = {{2, 2, 0}, {400, 0, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.anchors);
        std::string file = ami.output;
        std::string more;
        for (int i = 1; i < c.anchors; ++i) more += "text <:A0>";
        file.insert(at, more);
        Converted back = convert_bytes("ami_anchor_twice", FROM, "token_trace", file);
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << back.result.message;
        size_t n = 0;
        for (size_t p = back.output.find("TK_TEXT \"framed\""); p != std::string::npos; p = back.output.find("TK_TEXT \"framed\"", p + 1)) ++n;
        if (c.shown) {
            EXPECT_EQ(n, c.shown) << back.output;
        } else {
            EXPECT_LT(n, (size_t)c.anchors) << back.output;
        }
        EXPECT_EQ(back.result.losses.size(), c.losses);
    }
}

TEST(AmiProImport, AFrameAnchoredManyTimesIsReadOnce)
{
    auto document = [](int k) {
        std::string script = "TK_TEXT \"body\"\nTK_BOX_TEXT\n";
        for (int i = 0; i < 40 * k; ++i) script += "TK_TEXT \"frame words of the text frame " + std::to_string(i) + "\"\n";
        script += "TK_BOX_TEXT\nTK_HARD_RETURN\n";
        Converted ami = script_to(TO, 0, script);
        EXPECT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
        std::string file = ami.output;
        size_t at = file.find("<:A0>");
        EXPECT_NE(at, std::string::npos);
        std::string more;
        for (int i = 0; i < 8 * k; ++i) more += "<:A0>";
        if (at != std::string::npos) file.insert(at, more);
        return file;
    };
    Converted once = convert_bytes("ami_anchor_1x", FROM, "token_trace", document(1));
    Converted eight = convert_bytes("ami_anchor_8x", FROM, "token_trace", document(8));
    ASSERT_TRUE(conversion_succeeded(once.result.status)) << once.result.message;
    ASSERT_TRUE(conversion_succeeded(eight.result.status)) << eight.result.message;
    EXPECT_LT((double)eight.result.reads / once.result.reads, 8 * 1.5) << eight.result.reads << " against " << once.result.reads;
    EXPECT_LT((double)eight.result.tokens / once.result.tokens, 8 * 1.5) << eight.result.tokens << " against " << once.result.tokens;
    EXPECT_NE(eight.output.find("frame words of the text frame 319"), std::string::npos);
}

// Real documents through Ami Pro and back: the tab sets, text columns, numbers and dates their
// importer gives come back from the Ami Pro import (compared as traces), with their words.
TEST(AmiProExport, CorpusDocumentsKeepTabsColumnsNumbersAndDates)
{
    struct Doc {
        const char* path;
        const char* import;
    } docs[] = {
        {"wordperfect6/feature_test.wpd", "wordperfect6_import"}, {"wordperfect6/header_footer.wpd", "wordperfect6_import"},
        {"winword6/Word6_sections2.doc", "winword6_import"},     {"winword6/resume_57843.doc", "winword6_import"},
        {"rtf/testRTF.rtf", "rtf_import"},
    };
    auto count = [](const std::string& trace, const std::string& token) {
        size_t n = 0;
        for (size_t at = trace.find("\n" + token); at != std::string::npos; at = trace.find("\n" + token, at + 1)) ++n;
        return n;
    };
    for (const Doc& d : docs) {
        Converted source = convert_file("ami_corpus_src", d.import, "token_trace", corpus(d.path));
        ASSERT_TRUE(conversion_succeeded(source.result.status)) << d.path;
        Converted ami = convert_file("ami_corpus", d.import, TO, corpus(d.path));
        ASSERT_TRUE(conversion_succeeded(ami.result.status)) << d.path << " " << ami.result.message;
        Converted back = convert_bytes("ami_corpus_back", FROM, "token_trace", ami.output);
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << d.path;
        for (const char* token : {"TK_PAGEFMT_TAB_SET", "TK_DEF_COLUMNS", "TK_DISP_PARANUM", "TK_DISP_DATE"}) {
            size_t before = count(source.output, token), after = count(back.output, token);
            // Consecutive tab sets before one paragraph come back as the last of them; one page
            // layout holds the columns.
            if (before) EXPECT_GE(after, 1u) << d.path << " " << token;
            else EXPECT_EQ(after, 0u) << d.path << " " << token;
        }
        EXPECT_GE(word_survival(trace_text(split_lines(source.output)), trace_text(split_lines(back.output))), 0.97) << d.path;
    }
}

// A text frame keeps its position and size.
TEST(AmiProExport, TextFramesKeepTheirGeometry)
{
    Converted ami = script_to(TO, 0, "TK_TEXT \"a\"\nTK_BOX_TEXT width=3600 height=1200 h_offset=600 v_offset=1200\n"
                                     "TK_TEXT \"boxed\"\nTK_BOX_TEXT\nTK_HARD_RETURN\n");
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    Status st = 0;
    std::string t = joined(body_trace(ami.output, &st));
    EXPECT_NE(t.find("width=3600 height=1200 h_offset=600 v_offset=1200"), std::string::npos) << t;
    EXPECT_NE(t.find("TK_TEXT \"boxed\"\nTK_BOX_TEXT\n"), std::string::npos) << t;
}

// Word underline, revision marks and relative sizes come back through the import.
TEST(AmiProExport, RoundTripsKeepWordUnderlineRevisionsAndSizes)
{
    Converted ami = script_to(TO, 0,
                              "TK_SET_UNDERLINE_MODE mode=0x00\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"words\"\n"
                              "TK_ATTR_OFF attr=ATTR_UNDERLINE\nTK_ATTR_ON attr=ATTR_REDLINE\nTK_TEXT \"new\"\n"
                              "TK_ATTR_OFF attr=ATTR_REDLINE\nTK_ATTR_ON attr=ATTR_LARGE\nTK_TEXT \"big\"\n"
                              "TK_ATTR_OFF attr=ATTR_LARGE\nTK_HARD_RETURN\n");
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    Status st = 0;
    std::string t = joined(body_trace(ami.output, &st));
    for (const char* want : {"TK_SET_UNDERLINE_MODE\nTK_ATTR_ON attr=ATTR_UNDERLINE\nTK_TEXT \"words\"\n",
                             "TK_ATTR_ON attr=ATTR_REDLINE\nTK_TEXT \"new\"\nTK_ATTR_OFF attr=ATTR_REDLINE\n",
                             "point_size=720", "TK_TEXT \"big\"\nTK_FONT_CHANGE len=300 point_size=600"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n---\n" << t << "\n---\n" << ami.output;
}

// Text runs of lengths about the sixteen- and thirty-two-byte tests, with a byte that needs its
// escape at each position (or none): every run is written with its escapes where they stand.
TEST(AmiProExport, EscapedBytesAtEveryPlaceOfARunAreWritten)
{
    struct Special {
        const char* script;  // in the token script
        const char* written;
    };
    const Special specials[] = {{"<", "<<"}, {">", "<;>"}, {"[", "<[>"}, {"\\x01", "<*!>"}, {"\\xE9", "<\\i>"}};
    std::string script, want;
    for (int n : {1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97})
        for (int p = -1; p < n; ++p) {
            const Special& x = specials[(n + p + 1) % 5];
            std::string in, out;
            for (int i = 0; i < n; ++i) {
                char c = (char)('a' + (i + n) % 26);
                in += i == p ? std::string(x.script) : std::string(1, c);
                out += i == p ? std::string(x.written) : std::string(1, c);
            }
            script += "TK_TEXT \"" + in + "\"\nTK_HARD_RETURN\n";
            want += out + "\r\n\r\n";
        }
    Converted ami = script_to(TO, 0, script);
    ASSERT_TRUE(conversion_succeeded(ami.result.status)) << ami.result.message;
    size_t at = ami.output.find("[edoc]\r\n");
    ASSERT_NE(at, std::string::npos) << ami.output;
    EXPECT_EQ(ami.output.substr(at + 8), want + "\r\n>\r\n");
}

TEST(AmiProExport, EmptyStreamStillMakesADocument)
{
    Converted ami = script_to(TO, 0, "");
    ASSERT_TRUE(conversion_succeeded(ami.result.status));
    EXPECT_NE(ami.output.find("[edoc]\r\n\r\n>\r\n"), std::string::npos) << ami.output;
    Status st = 0;
    EXPECT_EQ(trace_text(body_trace(ami.output, &st)), "");
    EXPECT_TRUE(conversion_succeeded(st));
}

TEST(AmiProExport, WordPerfectSamplesKeepTheirWordsThroughAmiPro)
{
    std::vector<std::string> samples = {corpus("wordperfect51/testWordPerfect_51_52.doc")};
    for (const char* n : {"test5.wp", "chars5.wp", "equation5.wp", "prn_test5.wp", "texchars.wp", "FormTab5FE.wp"})
        samples.push_back(std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5/data/" + n);
    for (const std::string& path : samples) {
        Converted ref = convert_file("ami_wp_ref", "wordperfect5_import", "plain_text_export", path);
        ASSERT_TRUE(conversion_succeeded(ref.result.status)) << path;
        Converted ami = convert_file("ami_wp", "wordperfect5_import", TO, path);
        ASSERT_TRUE(conversion_succeeded(ami.result.status)) << path;
        Converted back = convert_bytes("ami_wp_back", FROM, "plain_text_export", ami.output);
        ASSERT_TRUE(conversion_succeeded(back.result.status)) << path;
        EXPECT_GE(word_survival(ref.output, back.output), 0.97) << path;
    }
}

// A body past a megabyte goes on in the output and the sections go ahead of it at the end,
// with empty lines after "[sty]" to fill the room the engine made for them: the document reads as
// the one a host without that room gets, where the body waits for the sections in a stream of its
// own.
// A failed write anywhere is reported.
TEST(AmiProExport, ALongBodyWrittenInPlaceGivesTheSameDocument)
{
    std::string dir = scratch_dir("ami_long");
    std::string script = "TK_HF_HEADER_A occurrence=1\nTK_TEXT \"Head\"\nTK_HF_HEADER_A\n";
    for (int i = 0; i < 20000; ++i) {
        script += "TK_TEXT \"Paragraph " + std::to_string(i) +
                  " of a long body, its words <kept> [whole] after the sections ahead of it.\"\nTK_HARD_RETURN\n";
        if (i % 5000 == 5)
            script += "TK_DEF_TABLE column_count=2 row_count=1\nTK_TABLE_ROW\nTK_TABLE_CELL\nTK_TEXT \"c1\"\n"
                      "TK_TABLE_CELL column=1\nTK_TEXT \"c2\"\nTK_TABLE_OFF\n";
        if (i == 12000) script += "TK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE\n";
    }
    write_file(dir + "/in.txt", script);
    remove((dir + "/out.sam").c_str());
    ConversionResult placed = run_conversion(test_request("token_script", TO, dir + "/in.txt", dir + "/out.sam"));
    ASSERT_TRUE(conversion_succeeded(placed.status)) << placed.message;
    EXPECT_EQ(placed.leaked_blocks, 0u);
    std::string in_place = read_file(dir + "/out.sam");

    ConversionRequest rq = test_request("token_script", TO, dir + "/in.txt", dir + "/aside.sam");
    rq.faults.no_room = true;
    ConversionResult aside = run_conversion(rq);
    ASSERT_TRUE(conversion_succeeded(aside.status)) << aside.message;
    std::string kept_aside = read_file(dir + "/aside.sam");

    const std::string version = "[ver]\r\n\t4\r\n[sty]\r\n\r\n";
    ASSERT_EQ(kept_aside.compare(0, version.size() + 7, version + "[files]"), 0);
    size_t files = in_place.find("\r\n[files]\r\n");
    ASSERT_NE(files, std::string::npos);
    ASSERT_EQ(in_place.compare(0, version.size(), version), 0);
    std::string pad = in_place.substr(version.size(), files + 2 - version.size());
    EXPECT_GE(pad.size(), 2u);
    EXPECT_EQ(pad.find_first_not_of("\r\n", pad.compare(0, 3, "\t\r\n") ? 0 : 3), std::string::npos) << hex(pad.substr(0, 8));
    EXPECT_EQ((in_place.find("[edoc]\r\n") + 8) % 4096, 0u);
    EXPECT_EQ(version + in_place.substr(files + 2), kept_aside);
    Status st_placed = 0, st_aside = 0;
    std::vector<std::string> trace = body_trace(in_place, &st_placed);
    EXPECT_EQ(trace, body_trace(kept_aside, &st_aside));
    EXPECT_TRUE(conversion_succeeded(st_placed));
    EXPECT_NE(trace_text(trace).find("Paragraph 19999 of a long body, its words <kept> [whole]"), std::string::npos);

    ASSERT_GT(placed.writes, 4u);
    remove((dir + "/out.sam").c_str());
    for (uint32_t n : {placed.writes / 2, placed.writes - 2, placed.writes - 1, placed.writes}) {
        ConversionRequest failing = test_request("token_script", TO, dir + "/in.txt", dir + "/out.sam");
        failing.faults.fail_write = n;
        ConversionResult r = run_conversion(failing);
        EXPECT_FALSE(conversion_succeeded(r.status)) << n;
        EXPECT_EQ(r.leaked_blocks, 0u) << n;
        EXPECT_FALSE(file_exists(dir + "/out.sam")) << n;
    }
}

TEST(AmiProExport, FailedWritesAreReported)
{
    std::string dir = scratch_dir("ami_fail");
    write_file(dir + "/in.txt", "TK_TEXT \"some text\"\nTK_HARD_RETURN\n");
    // The first write, one in the middle and the last of those a whole conversion makes.
    ConversionResult all = run_conversion(test_request("token_script", TO, dir + "/in.txt", dir + "/out.sam"));
    ASSERT_TRUE(conversion_succeeded(all.status));
    ASSERT_GT(all.writes, 2u);
    remove((dir + "/out.sam").c_str());
    for (uint32_t n : {1u, all.writes / 2, all.writes}) {
        ConversionRequest rq = test_request("token_script", TO, dir + "/in.txt", dir + "/out.sam");
        rq.faults.fail_write = n;
        ConversionResult r = run_conversion(rq);
        EXPECT_FALSE(conversion_succeeded(r.status)) << n;
        EXPECT_EQ(r.leaked_blocks, 0u);
    }
}

}  // namespace
