// ww_roundtrip_test.cpp - Word for Windows 1.x / 2.x written from RTF and read back by our import:
// colours, raised text, fonts and header sets past the tables' room, facing pages, headers opened
// inside a paragraph, cell shading and borders; and a fast-saved file whose text length runs far
// past its end.
#include <chrono>
#include <gtest/gtest.h>

#include "conv.h"
#include "ww_test_util.h"

namespace {

struct Out {
    std::string path;
    ConversionResult result;
};

Out convert(const std::string& from, const std::string& to, const std::string& input, const std::string& name)
{
    std::string in = ww_scratch() + "/" + name + (from == "token_script" ? ".tks" : ".rtf");
    Out o{ww_scratch() + "/" + name + ".doc", {}};
    write_file(in, input);
    remove(o.path.c_str());
    o.result = run_conversion(test_request(from, to, in, o.path));
    EXPECT_EQ(status_low(o.result.status), 0) << o.result.message;
    return o;
}

bool lost(const ConversionResult& r, const std::string& part)
{
    for (const ConversionLoss& l : r.losses)
        if (l.what.find(part) != std::string::npos) return true;
    return false;
}

uint16_t w16(const std::string& f, size_t at) { return (uint16_t)((uint8_t)f[at] | (uint8_t)f[at + 1] << 8); }
uint32_t w32(const std::string& f, size_t at) { return w16(f, at) | (uint32_t)w16(f, at + 2) << 16; }

size_t count_of(const std::string& s, const std::string& part)
{
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

const char* const kImport[2] = {"winword1_import", "winword2_import"};
const char* const kExport[2] = {"winword1_export", "winword2_export"};

}  // namespace

// Grey text was written as colour 8 (white) and read back invisible: grey keeps a dark form.
TEST(WwRoundTrip, GreyTextStaysGrey)
{
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red128\\green128\\blue128;\\red192\\green192\\blue192;"
                            "\\red128\\green0\\blue0;}\\pard a {\\cf1 darkgrey} {\\cf2 silver} {\\cf3 maroon} e\\par}";
    const std::string tok = "TK_TEXT \"a \"\nTK_FONT_COLOR red=127 green=127 blue=127 shade=100\nTK_TEXT \"darkgrey\"\n"
                            "TK_FONT_COLOR shade=100\nTK_TEXT \" b\"\nTK_HARD_RETURN\n";
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(kExport[v]);
        Out o = convert("rtf_import", kExport[v], rtf, "grey");
        WwRun back = ww_trace_file(kImport[v], o.path);
        ASSERT_EQ(back.status, 0) << back.result.message;
        std::vector<std::string> colours = ww_only(back.trace, {"TK_FONT_COLOR"});
        std::string all;
        for (const std::string& c : colours) all += c + "\n";
        EXPECT_EQ(all.find("red=255 green=255 blue=255"), std::string::npos) << all;
        EXPECT_NE(all.find("red=127 green=127 blue=127"), std::string::npos) << all;
        // Silver where the colour field has room for it (2.x), dark grey in 1.x.
        if (v == 1) {
            EXPECT_NE(all.find("red=192 green=192 blue=192"), std::string::npos) << all;
        }
        Out t = convert("token_script", kExport[v], tok, "darkgrey");
        WwRun tb = ww_trace_file(kImport[v], t.path);
        ASSERT_EQ(tb.status, 0);
        EXPECT_NE(tb.trace.find("red=127 green=127 blue=127"), std::string::npos) << tb.trace;
    }
}

// Raised and lowered text written by our export (30% of the size) or by Word (3 points) is read
// back as superscript and subscript.
TEST(WwRoundTrip, SuperscriptAndSubscriptComeBack)
{
    for (const char* size : {"\\fs20", "\\fs24"}) {
        std::string rtf = std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard") + size +
                          " a{\\up6 sup}c{\\dn6 sub}e {\\up12 up}f{\\dn12 dn}g\\par}";
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(std::string(kExport[v]) + " " + size);
            Out o = convert("rtf_import", kExport[v], rtf, "super");
            WwRun back = ww_trace_file(kImport[v], o.path);
            ASSERT_EQ(back.status, 0) << back.result.message;
            EXPECT_EQ(count_of(back.trace, "TK_ATTR_ON len=1 attr=ATTR_SUPERSCRIPT"), 2u) << back.trace;
            EXPECT_EQ(count_of(back.trace, "TK_ATTR_OFF len=1 attr=ATTR_SUPERSCRIPT"), 2u) << back.trace;
            EXPECT_EQ(count_of(back.trace, "TK_ATTR_ON len=1 attr=ATTR_SUBSCRIPT"), 2u) << back.trace;
            EXPECT_EQ(count_of(back.trace, "TK_ATTR_OFF len=1 attr=ATTR_SUBSCRIPT"), 2u) << back.trace;
        }
    }
}

// Fonts past the font table's room fall back to the first font: reported, not silent.
TEST(WwRoundTrip, FontsPastTheTableAreReported)
{
    struct Case {
        int v;
        int fonts;
        bool reported;
    };
    for (const Case& c : std::vector<Case>{{1, 197, false}, {1, 230, true}, {0, 128, false}, {0, 140, true}}) {
        SCOPED_TRACE(std::string(kExport[c.v]) + " " + std::to_string(c.fonts));
        std::string table, body;
        for (int i = 0; i < c.fonts; ++i) {
            char name[16];
            snprintf(name, sizeof name, "Font%03d", i);
            table += "{\\f" + std::to_string(i) + "\\fswiss " + name + ";}";
            body += "{\\f" + std::to_string(i) + " w" + std::to_string(i) + "} ";
        }
        Out o = convert("rtf_import", kExport[c.v], "{\\rtf1\\ansi\\deff0{\\fonttbl" + table + "}\\pard " + body + "\\par}", "fonts");
        EXPECT_EQ(lost(o.result, "fonts past the format's"), c.reported);
    }
}

// Facing pages only where an even-page header asks for them: a title page or an odd-page header
// alone shows its header on every page.
TEST(WwRoundTrip, FacingPagesOnlyForEvenPageHeaders)
{
    struct Case {
        const char* name;
        std::string rtf;
        bool facing;
    };
    const std::vector<Case> cases = {
        {"title page", "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\titlepg{\\headerf \\pard First head\\par}{\\header \\pard Other head\\par}"
                       "{\\footerf \\pard First foot\\par}{\\footer \\pard Other foot\\par}\\pard One\\page Two\\page Three\\par}", false},
        {"right-page header", "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}{\\headerr \\pard Head text\\par}{\\footerr \\pard Foot text\\par}"
                              "\\pard Page one.\\page Page two.\\par}", false},
        {"left and right headers", "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\facingp{\\headerl \\pard Left head\\par}"
                                   "{\\headerr \\pard Right head\\par}\\pard Page one.\\page Page two.\\par}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Out o = convert("rtf_import", "winword2_export", c.rtf, "facing_hf");
        std::string f = read_file(o.path);
        ASSERT_GT(f.size(), 0x118u);
        uint32_t dop = w32(f, 0x112);
        ASSERT_LT(dop, f.size());
        EXPECT_EQ(((uint8_t)f[dop] & 0x01) != 0, c.facing);
    }
}

// Every section keeps its own header and footer: 80 sets were cut to 21, the last section showing
// the wrong one.
TEST(WwRoundTrip, EverySectionKeepsItsHeaderSet)
{
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\n";
    const int n = 80;
    for (int i = 0; i < n; ++i) {
        if (i) rtf += "\\sect\\sectd ";
        rtf += "{\\header \\pard\\plain Header " + std::to_string(i) + "\\par}{\\footer \\pard\\plain Footer " +
               std::to_string(i) + "\\par}\n\\pard\\plain Section " + std::to_string(i) + " body.\\par\n";
    }
    rtf += "}";
    Out o = convert("rtf_import", "winword2_export", rtf, "many_hdr");
    EXPECT_TRUE(o.result.losses.empty()) << o.result.losses[0].what;
    WwRun back = ww_trace_file("winword2_import", o.path);
    ASSERT_EQ(back.status, 0) << back.result.message;
    std::string text = ww_trace_text(back.trace);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        std::string h = "Header " + std::to_string(i) + "\n", b = "Section " + std::to_string(i) + " body.";
        size_t at = text.find(h), body = text.find(b);
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_NE(body, std::string::npos);
        EXPECT_LT(at, body);  // each section's header comes with it
        EXPECT_EQ(count_of(text, "Header " + std::to_string(i) + "\n"), 1u);
        EXPECT_NE(text.find("Footer " + std::to_string(i) + "\n"), std::string::npos);
    }
}

// A header group after the first word of a paragraph leaves the paragraph whole: the section
// mark comes at its end.
TEST(WwRoundTrip, HeaderInsideAParagraphKeepsItWhole)
{
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Premier {\\header \\pard Head\\par}Line of Credit\\par"
                            "\\pard Second para.\\par}";
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(kExport[v]);
        Out o = convert("rtf_import", kExport[v], rtf, "midhdr");
        std::string f = read_file(o.path);
        EXPECT_NE(f.find("Premier Line of Credit\r"), std::string::npos);
        WwRun back = ww_trace_file(kImport[v], o.path);
        ASSERT_EQ(back.status, 0) << back.result.message;
        std::string text = ww_trace_text(back.trace);
        EXPECT_NE(text.find("Premier Line of Credit\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Head"), std::string::npos) << text;
        EXPECT_NE(text.find("Second para."), std::string::npos) << text;
    }
}

// A cell's own shading is written, not the table's; a last cell without a right border keeps its
// other borders (its descriptor is written whole).
TEST(WwRoundTrip, CellShadingAndLastCellBorders)
{
    const std::string shaded =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\pard Before.\\par"
        "\\trowd\\trgaph108\\trleft0\\cellx2000\\clshdng5000\\clbrdrt\\brdrs\\cellx4000\\pard\\intbl A\\cell B\\cell\\row"
        "\\pard After.\\par}";
    Out o = convert("rtf_import", "winword2_export", shaded, "cellshade");
    WwRun back = ww_trace_file("winword2_import", o.path);
    ASSERT_EQ(back.status, 0);
    std::vector<std::string> cells = ww_only(back.trace, {"TK_TABLE_CELL"});
    ASSERT_GE(cells.size(), 2u);
    EXPECT_NE(cells[1].find("fore_rgbp=#00000032"), std::string::npos) << cells[1];  // 50%

    const std::string borders = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard x\\par\\trowd\\trgaph108\\cellx2000\\clbrdrt\\brdrdb"
                                "\\clbrdrb\\brdrth\\cellx4000\\pard\\intbl A\\cell B\\cell\\row\\pard y\\par}";
    Out b = convert("rtf_import", "winword2_export", borders, "cellborder");
    std::string f = read_file(b.path);
    // The row's code 154: word length, count, edges, then 10 bytes for each of the two cells.
    size_t at = std::string::npos;
    for (size_t i = 0; i + 4 < f.size(); ++i)
        if ((uint8_t)f[i] == 154 && (uint8_t)f[i + 3] == 2) {
            at = i;
            break;
        }
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(w16(f, at + 1), 1u + 1u + 2u * 3u + 10u * 2u);
}

// A fast-saved file whose text length and pieces claim two thousand million characters: the text
// past the file's end is cut at once and reported.
TEST(WwRoundTrip, TextLengthPastTheFileIsCutAtOnce)
{
    std::string d = read_file(std::string(XLAT_SOURCE_DIR) + "/tests/winword/data/ww2_fast_saved.doc");
    ASSERT_GT(d.size(), 0x6F7u);
    const uint32_t n = 0x7FFFFFF0;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = (char)(v >> (8 * i));
    };
    put32(0x6e7 + 3, 0);
    put32(0x6e7 + 7, n - 19);
    put32(0x6e7 + 11, n - 13);
    put32(0x6e7 + 15, n);
    put32(0x34, n);
    std::string in = ww_scratch() + "/pieces_long.doc", out = ww_scratch() + "/pieces_long.txt";
    write_file(in, d);
    auto start = std::chrono::steady_clock::now();
    ConversionResult r = run_conversion(test_request("winword2_import", "plain_text_export", in, out));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(status_low(r.status), 0) << r.message;
    EXPECT_TRUE(lost(r, "past the end of the file"));
}

// The 1.x hyphenation zone lies at +28 of its document properties: written there and read back
// with the hyphenation-on token.
TEST(WwRoundTrip, Word1HyphenationZoneComesBack)
{
    const std::string script = "TK_PAGEFMT_HYPH_ZONE left_zone=12 right_zone=5\nTK_TEXT \"Words.\"\nTK_HARD_RETURN\n";
    Out o = convert("token_script", "winword1_export", script, "hyph1");
    std::string f = read_file(o.path);
    ASSERT_GT(f.size(), 0x10Cu);
    uint32_t dop = w32(f, 0x106);
    ASSERT_LT(dop + 30, f.size());
    EXPECT_NE(w16(f, dop + 28), 0u);
    WwRun back = ww_trace_file("winword1_import", o.path);
    ASSERT_EQ(back.status, 0) << back.result.message;
    std::vector<std::string> l = ww_only(back.trace, {"TK_PAGEFMT_HYPH_ZONE", "TK_HYPHENATION_ON"});
    ASSERT_EQ(l.size(), 2u) << back.trace;
    EXPECT_EQ(l[1], "TK_HYPHENATION_ON");
}

// The Japanese 1.x edition written and read back: its 18-byte character deltas and fonts after
// its seven built-in ones, on both sides.
TEST(WwRoundTrip, JapaneseEditionKeepsFontsAndAttributes)
{
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}\\pard\\f0\\fs24 Plain {\\b bold} "
                            "{\\i italic} {\\f1\\fs36 big arial} end.\\par}";
    std::string in = ww_scratch() + "/jp621.rtf", out = ww_scratch() + "/jp621.doc";
    write_file(in, rtf);
    ConversionRequest q = test_request("rtf_import", "winword1_export", in, out);
    q.export_format = 621;
    q.out_code_page = 932;
    ConversionResult r = run_conversion(q);
    ASSERT_EQ(status_low(r.status), 0) << r.message;
    WwOptions o;
    o.format = 621;
    o.in_code_page = 932;
    WwRun back = ww_trace_file("winword1_import", out, o);
    ASSERT_EQ(back.status, 0) << back.result.message;
    std::vector<std::string> fonts = ww_only(back.trace, {"TK_FONT_CHANGE"});
    std::string all;
    for (const std::string& f : fonts) all += f + "\n";
    EXPECT_NE(all.find("Times New Roman"), std::string::npos) << all;
    EXPECT_NE(all.find("Arial"), std::string::npos) << all;
    EXPECT_NE(all.find("point_size=900"), std::string::npos) << all;  // 18 points
    EXPECT_NE(all.find("point_size=600"), std::string::npos) << all;  // 12 points
    EXPECT_EQ(count_of(back.trace, "TK_ATTR_ON len=1 attr=ATTR_BOLD"), 1u) << back.trace;
    EXPECT_EQ(count_of(back.trace, "TK_ATTR_ON len=1 attr=ATTR_ITALIC"), 1u) << back.trace;
    EXPECT_NE(ww_trace_text(back.trace).find("Plain bold italic big arial end."), std::string::npos) << back.trace;
}

// Line numbering through both generations: the start code stores the first number less one, and
// numbering from 1 stores none.
TEST(WwRoundTrip, LineNumberingComesBack)
{
    for (int start : {1, 2, 5}) {
        const std::string script = "TK_SET_LINE_NUMBERING flags=0xA5 position=1200 start=" + std::to_string(start) +
                                   "\nTK_TEXT \"Numbered lines\"\nTK_HARD_RETURN\n";
        for (int v = 0; v < 2; ++v) {
            SCOPED_TRACE(std::string(kExport[v]) + " from " + std::to_string(start));
            Out o = convert("token_script", kExport[v], script, "linenum");
            WwRun back = ww_trace_file(kImport[v], o.path);
            ASSERT_EQ(back.status, 0) << back.result.message;
            std::vector<std::string> l = ww_only(back.trace, {"TK_SET_LINE_NUMBERING"});
            ASSERT_EQ(l.size(), 1u) << back.trace;
            EXPECT_EQ(l[0], "TK_SET_LINE_NUMBERING len=5 flags=0xa5 position=1200 start=" + std::to_string(start));
        }
    }
}
