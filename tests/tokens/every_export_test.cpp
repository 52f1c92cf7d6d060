// every_export_test.cpp - nothing is lost in silence: every export, in each of its format codes,
// writes one small document of each kind of content the token stream carries. Its output is read
// back (by the matching import, into a token trace) and holds when every word and character of
// the source came back, or the conversion reported a loss; a loss reported for a document that
// came back whole is a false alarm and fails too.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "conv.h"
#include "test_support.h"

namespace {

struct Kind {
    const char* name;
    std::string script;               // token_script lines
    std::vector<std::string> words;   // each must come back
    std::vector<std::string> chars;   // "set:number" of extended characters that must come back
    const char* marker;               // "<picture>", "<equation>": a box that must come back; "" none
};

const std::string kDoc = "TK_DOC_START\nTK_FONT_CHANGE point_size=1200 face_name=\"Times New Roman\" output_name=\"Times New Roman\"\n";
const std::string kPara = "TK_HARD_RETURN\n";

std::string ext(int set, int number) { return "TK_EXT_CHAR number=" + std::to_string(number) + " set=" + std::to_string(set) + "\n"; }
std::string text(const std::string& t) { return "TK_TEXT \"" + t + "\"\n"; }

// A small Windows metafile, as picture data.
std::string metafile_lines()
{
    const int mf[] = {1, 0, 9, 0, 0, 3, 0x0C, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    std::string s = "  | ";
    char hexbyte[4];
    for (int b : mf) snprintf(hexbyte, sizeof hexbyte, "%02x", b), s += hexbyte;
    return s + "\n";
}

std::vector<Kind> kinds()
{
    std::vector<Kind> k;
    k.push_back({"words", kDoc + text("Alpha bravo charlie.") + kPara + text("Delta echo.") + kPara,
                 {"Alpha", "bravo", "charlie", "Delta", "echo"}, {}, ""});
    std::string attrs = kDoc + text("Plain ");
    for (const char* a : {"BOLD", "ITALIC", "UNDERLINE", "SUPERSCRIPT", "SUBSCRIPT"})
        attrs += std::string("TK_ATTR_ON attr=ATTR_") + a + "\n" + text(std::string("Word") + a) +
                 "TK_ATTR_OFF attr=ATTR_" + a + "\n" + text(" ");
    k.push_back({"attributes", attrs + kPara, {"Plain", "WordBOLD", "WordITALIC", "WordUNDERLINE", "WordSUPERSCRIPT",
                                               "WordSUBSCRIPT"}, {}, ""});
    // e acute, i diaeresis, sharp s; z caron, C caron, L stroke; Greek alpha, capital omega; Cyrillic
    // capital zhe, er; two CJK ideographs; the euro, the bullet, the ellipsis, typographic quotes.
    struct CharKind { const char* name; std::vector<std::pair<int, int>> chars; };
    const CharKind ck[] = {
        {"latin1", {{1, 41}, {1, 53}, {1, 23}}},
        {"central", {{1, 207}, {1, 98}, {1, 152}}},
        {"greek", {{8, 1}, {8, 50}}},
        {"cyrillic", {{10, 14}, {10, 35}}},
        {"cjk", {{54, 91}, {56, 153}}},
        {"symbols", {{4, 72}, {4, 3}, {4, 56}, {4, 32}, {4, 31}}},
    };
    for (const CharKind& c : ck) {
        std::string s = kDoc + text("Before ");
        std::vector<std::string> want;
        for (auto& p : c.chars) s += ext(p.first, p.second), want.push_back(std::to_string(p.first) + ":" + std::to_string(p.second));
        k.push_back({c.name, s + text(" after") + kPara, {"Before", "after"}, want, ""});
    }
    k.push_back({"table", kDoc + text("Before table.") + kPara +
                              "TK_DEF_TABLE column_count=3 left_edge=1500 width=[1665,1665,1665] row_count=2\n"
                              "TK_TABLE_ROW row_flags=0x03 height=336\nTK_TABLE_CELL col_span=0x01 row_span=1\n" + text("Aone") +
                              "TK_TABLE_CELL column=1 col_span=0x01 row_span=1\n" + text("Btwo") +
                              "TK_TABLE_CELL column=2 col_span=0x01 row_span=1\n" + text("Cthree") +
                              "TK_TABLE_ROW row_flags=0x03 height=336\nTK_TABLE_CELL col_span=0x02 row_span=1\n" + text("Merged") +
                              "TK_TABLE_CELL column=2 col_span=0x01 row_span=1\n" + text("Cfour") + "TK_TABLE_OFF\n" +
                              text("After table.") + kPara,
                 {"Before", "Aone", "Btwo", "Cthree", "Merged", "Cfour", "After"}, {}, ""});
    k.push_back({"header", kDoc + "TK_HF_HEADER_A occurrence=1\n" + text("Headerword") + kPara + "TK_HF_HEADER_A\n" +
                               text("Body text.") + kPara, {"Headerword", "Body"}, {}, ""});
    k.push_back({"footer", kDoc + "TK_HF_FOOTER_A occurrence=1\n" + text("Footerword") + kPara + "TK_HF_FOOTER_A\n" +
                               text("Body text.") + kPara, {"Footerword", "Body"}, {}, ""});
    k.push_back({"footnote", kDoc + text("Body") + "TK_NOTE_FOOTNOTE flags=0x81 number=0x0001\nTK_NOTE_NUMBER\n" +
                                 text(" Footnoteword here") + "TK_NOTE_FOOTNOTE\n" + text(". More text.") + kPara,
                 {"Body", "Footnoteword", "More"}, {}, ""});
    k.push_back({"endnote", kDoc + text("Body") + "TK_NOTE_ENDNOTE number=0x0001\nTK_NOTE_NUMBER\n" + text(" Endnoteword here") +
                                "TK_NOTE_ENDNOTE\n" + text(". More text.") + kPara,
                 {"Body", "Endnoteword", "More"}, {}, ""});
    k.push_back({"comment", kDoc + text("Body ") + "TK_MISC_COMMENT value=0x01\n" + text("Commentword") + "TK_MISC_COMMENT\n" +
                                text("text.") + kPara, {"Body", "Commentword", "text"}, {}, ""});
    k.push_back({"textbox", kDoc + text("Body.") + kPara + "TK_BOX_TEXT contents=0x10\n" + text("Boxword inside") + kPara +
                                "TK_BOX_TEXT\n" + text("After.") + kPara, {"Body", "Boxword", "After"}, {}, ""});
    k.push_back({"picture", kDoc + text("Before picture.") + kPara + "TK_DOC_PICTURE stream=24 count=1 format=729\n" +
                                metafile_lines() +
                                "TK_BOX_FIGURE width=1200 height=600 scale_x=100 scale_y=100 contents=0x80\nTK_BOX_FIGURE\n" +
                                text("After picture.") + kPara, {"Before", "After"}, {}, "<picture>"});
    k.push_back({"equation", kDoc + text("Before") + kPara + "TK_BOX_EQUATION number=1\n" + text("x~=~{1}over{2}") +
                                 "TK_BOX_EQUATION\n" + text("After") + kPara, {"Before", "After"}, {}, "<equation>"});
    k.push_back({"hidden", kDoc + text("Shown ") + "TK_MARK_HIDDEN value=0x00\n" + text("Hiddenword") +
                               "TK_MARK_HIDDEN value=0x80\n" + text(" shown.") + kPara, {"Shown", "Hiddenword", "shown"}, {}, ""});
    k.push_back({"pagenumber", kDoc + text("Page ") + "TK_PAGE_NUMBER\n" + text(" of text.") + kPara, {"Page", "text"}, {}, ""});
    k.push_back({"date", kDoc + text("Date ") + "TK_DISP_DATE tmpl=\"3 1, 4\"\n" + text(" text.") + kPara, {"Date", "text"}, {}, ""});
    k.push_back({"index", kDoc + text("Indexed") + "TK_GEN_INDEX_ENTRY heading=\"Indexword\"\n" + text("Indexword") +
                              text(" text.") + kPara, {"Indexed", "Indexword", "text"}, {}, ""});
    k.push_back({"contents", kDoc + "TK_GEN_MARK_BEGIN\n" + text("Contentsword") + "TK_GEN_MARK_END\n" + text("Heading text.") +
                                 kPara, {"Contentsword", "Heading"}, {}, ""});
    k.push_back({"bookmark", kDoc + text("Marked ") + "TK_MARK_BOOKMARK len=3 flags=0x02 name=\"bm1\"\n" + text("Bookword") +
                                 "TK_MARK_BOOKMARK len=3 flags=0x04 name=\"bm1\"\n" + text(" text.") + kPara,
                 {"Marked", "Bookword", "text"}, {}, ""});
    k.push_back({"breaks", kDoc + text("First section.") + "TK_HARD_PAGE\n" + text("Second page.") + kPara, {"First", "Second"}, {}, ""});
    k.push_back({"columns", kDoc + "TK_DEF_COLUMNS count_flags=0x02 edges=[1500,4800,5400,8700]\nTK_COLUMNS_ON\n" +
                                text("Colword one.") + "TK_HARD_PAGE\n" + text("Colword two.") + kPara + "TK_COLUMNS_OFF\n" +
                                text("Single again.") + kPara, {"one", "two", "Single"}, {}, ""});
    return k;
}

struct Export {
    const char* name;
    int format;        // -1: the filter's default
    const char* back;  // the import that reads it back; nullptr: the output's own bytes
    int back_format;
};

const Export kExports[] = {
    {"plain_text_export", 160, "plain_text_import", 160},
    {"plain_text_export", 162, "plain_text_import", 160},
    {"plain_text_export", 163, "plain_text_import", 163},
    {"plain_text_export", 164, "wordperfect5_import", 3},
    {"plain_text_export", 165, "plain_text_import", 160},
    {"plain_text_export", 166, "plain_text_import", 166},
    {"wordperfect5_export", 3, "wordperfect5_import", 3},
    {"wordperfect5_export", 2, "wordperfect5_import", 2},
    {"wordperfect5_export", 620, "wordperfect5_import", 620},
    {"wordperfect42_export", -1, "wordperfect42_import", -1},
    {"wordperfect6_export", 4, "wordperfect6_import", 4},
    {"rtf_export", -1, "rtf_import", -1},
    {"rtf_export", 641, "rtf_import", -1},
    {"dca_export", 80, "dca_import", 80},
    {"dca_export", 81, "dca_import", 81},
    {"winword2_export", -1, "winword2_import", -1},
    {"winword1_export", -1, "winword1_import", -1},
    {"winword1_export", 621, "winword1_import", 621},
    {"worddos_export", -1, "worddos_import", -1},
    {"wordstar_export", 34, "wordstar_import", 34},
    {"wordstar_export", 30, "wordstar_import", 30},
    {"wordstar_export", 33, "wordstar_import", 33},
    {"wordstar_export", 37, "wordstar_import", 37},
    {"amipro_export", -1, "amipro_import", -1},
    {"xywrite_export", -1, "xywrite_import", -1},
    {"block512_export", 102, "block512_import", 102},
    {"block512_export", 103, "block512_import", 103},
    {"dotline_export", -1, "dotline_import", -1},
    {"fixedfield_export", -1, "fixedfield_import", -1},
    {"typeheader_export", -1, "typeheader_import", -1},
    {"escape_text_export", -1, "escape_text_import", -1},
    {"jis_wordstream_export", 647, "jis_wordstream_import", 647},
    {"jis_wordstream_export", 648, "jis_wordstream_import", 648},
    {"jwp_multifile_export", -1, "jwp_multifile_import", -1},
    {"text_attribute_export", -1, nullptr, 0},
};

// What the writers still lose without a word, or fail on, as this test finds it: each line is an
// outcome the test expects until the writer is mended (then the line goes). A line that no longer
// happens fails the test as well, so the list stays true. Every writer keeps or reports every kind
// today: the list is empty, and any outcome the test finds fails it.
const std::vector<std::string> kKnownGaps = {};

// (export, kind) pairs whose content no reader here can show, and why: the test does not judge them.
struct Unreadable {
    const char* exporter;
    const char* kind;
    const char* why;
};
const Unreadable kUnreadable[] = {
    {"text_attribute_export", "latin1", "no import reads the attribute-text form back; its bytes are in the target code page"},
    {"text_attribute_export", "central", "as above"},
    {"text_attribute_export", "greek", "as above"},
    {"text_attribute_export", "cyrillic", "as above"},
    {"text_attribute_export", "cjk", "as above"},
    {"text_attribute_export", "symbols", "as above"},
    {"text_attribute_export", "picture", "as above"},
    {"text_attribute_export", "header", "the header and footer texts go to the .ATR companion, which no import reads back"},
    {"text_attribute_export", "footer", "as above"},
};

// The exports that take pictures; for the others an import leaves pictures out (and says so), so
// a picture handed to them anyway is not theirs to judge.
bool takes_pictures(const char* exporter)
{
    for (const char* e : {"wordperfect5_export", "wordperfect6_export", "winword2_export", "winword1_export"})
        if (std::string(e) == exporter) return true;
    return false;
}

const char* unreadable(const Export& e, const Kind& k)
{
    if (std::string(k.marker) == "<picture>" && !takes_pictures(e.name)) return "the export takes no pictures";
    for (const Unreadable& u : kUnreadable)
        if (std::string(u.exporter) == e.name && std::string(u.kind) == k.name) return u.why;
    return nullptr;
}

// The text of a token trace: its runs joined, each extended character as "<set:number>", and a
// line for each picture or box token.
std::string trace_text(const std::string& trace)
{
    std::string out;
    size_t pos = 0;
    while (pos < trace.size()) {
        size_t end = trace.find('\n', pos);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("TK_TEXT \"", 0) == 0) {
            for (size_t i = 9; i + 1 < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() - 1) ++i;
                out += line[i];
            }
        } else if (line.rfind("TK_EXT_CHAR", 0) == 0) {
            size_t n = line.find("number="), s = line.find("set=");
            if (n != std::string::npos && s != std::string::npos)
                out += "<" + std::to_string(atoi(line.c_str() + s + 4)) + ":" + std::to_string(atoi(line.c_str() + n + 7)) + ">";
        } else if (line.rfind("TK_DOC_PICTURE", 0) == 0 || line.rfind("TK_DOC_OBJECT", 0) == 0 ||
                   line.rfind("TK_BOX_FIGURE", 0) == 0 || line.rfind("TK_BOX_USER", 0) == 0) {
            out += "\n<picture>\n";
        } else if (line.rfind("TK_BOX_EQUATION", 0) == 0) {
            out += "\n<equation>\n";
        } else if (line.rfind("TK_HARD_RETURN", 0) == 0 || line.rfind("TK_SOFT_RETURN", 0) == 0) {
            out += " ";
        }
    }
    return out;
}

std::string format_name(const Export& e)
{
    return std::string(e.name) + (e.format >= 0 ? ":" + std::to_string(e.format) : "");
}

}  // namespace

TEST(EveryExport, KeepsEveryKindOfContentOrSaysWhatItLeftOut)
{
    std::string dir = scratch_dir("every-export");
    std::vector<Kind> all = kinds();
    std::string silent, alarms, failed;
    int judged = 0;
    for (const Export& e : kExports) {
        for (const Kind& k : all) {
            const char* why = unreadable(e, k);
            if (why) continue;
            std::string name = std::string(k.name) + "-" + e.name + std::to_string(e.format < 0 ? 0 : e.format);
            std::string script = dir + "/" + name + ".tok", out = dir + "/" + name + ".out", back = dir + "/" + name + ".trace";
            write_file(script, k.script);
            ConversionRequest rq = test_request("token_script", e.name, script, out);
            if (e.format >= 0) rq.export_format = (uint16_t)e.format;
            ConversionResult r = run_conversion(rq);
            if ((r.status & 0xFFFF) != 0) {
                failed += format_name(e) + " " + k.name + ": status " + std::to_string(r.status & 0xFFFF) + "\n";
                continue;
            }
            std::string got;
            if (e.back) {
                ConversionRequest rb = test_request(e.back, "token_trace", out, back);
                // The trace takes pictures, objects and styles, so that the import puts them.
                rb.export_flags_set = true;
                rb.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
                if (e.back_format >= 0) rb.import_format = (uint16_t)e.back_format;
                ConversionResult rr = run_conversion(rb);
                if ((rr.status & 0xFFFF) != 0) {
                    failed += format_name(e) + " " + k.name + ": read back by " + e.back + " failed, status " +
                              std::to_string(rr.status & 0xFFFF) + "\n";
                    continue;
                }
                got = trace_text(read_file(back));
            } else {
                got = read_file(out);
            }
            std::string missing;
            for (const std::string& w : k.words)
                if (got.find(w) == std::string::npos) missing += " " + w;
            for (const std::string& c : k.chars)
                if (got.find("<" + c + ">") == std::string::npos) missing += " <" + c + ">";
            if (*k.marker && got.find(k.marker) == std::string::npos) missing += std::string(" ") + k.marker;
            std::string losses;
            for (const ConversionLoss& l : r.losses) losses += " [" + l.what + ": " + std::to_string(l.count) + "]";
            ++judged;
            if (!missing.empty() && r.losses.empty())
                silent += format_name(e) + " " + k.name + ": lost" + missing + " with no loss reported\n";
            // (A report for the columns document may be about its layout, which the words do not show.)
            else if (missing.empty() && !r.losses.empty() && !*k.marker && std::string(k.name) != "columns")
                alarms += format_name(e) + " " + k.name + ": kept whole but reported" + losses + "\n";
        }
    }
    EXPECT_GT(judged, 600);
    std::string known, found;
    for (const std::string& g : kKnownGaps) known += g + "\n";
    found = failed + silent;
    EXPECT_EQ(found, known) << "a line only in the first: a writer lost something new; only in the second: a known gap is mended";
    EXPECT_EQ(alarms, "");
}
